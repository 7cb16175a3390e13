// What a ticket costs the worker: the layout alone (recording printer), and
// the whole print call on a real queue of a private scheduler (CUPS_SERVER,
// see scripts/cups.sh) up to the spooler's answer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "os/text_codec.h"
#include "print/qt_printer_context.h"

namespace {

void region(PRINT_REGION_SRTUCT& r, int x, int y, int h, int w, int dy) {
    r.xpo_header = x;
    r.ypo_header = y;
    r.fontface = u"DejaVu Sans";
    r.fontheight = h;
    r.fontweight = w;
    r.dy = dy;
    r.Create_FONT();
}

// A ticket of ten products with two options each, a note and an address.
void prepare(HTTP_ENGINE& engine, ORDER_CLASS& order) {
    PRINT_SETTING_OBJECT& ps = engine.printSettings;
    region(ps.title, 20, 10, 40, 700, 46);
    region(ps.header, 10, 150, 26, 400, 30);
    region(ps.urun_miktar, 10, 20, 24, 700, 28);
    region(ps.item, 10, 6, 28, 700, 32);
    region(ps.toplam_tutar, 10, 20, 28, 700, 34);
    region(ps.address, 10, 30, 26, 400, 32);
    region(ps.detay, 40, 0, 24, 400, 28);
    order.client.FullName = os::utf16_to_cp1254(u"Ayşe Gül Yıldırım");
    order.client.address = os::utf16_to_cp1254(std::u16string(90, u'ş'));
    order.orderNote = os::utf16_to_cp1254(std::u16string(80, u'ç'));
    order.paymentType = "CASH_ON_DELIVERY";
    for (int i = 0; i < 10; ++i) {
        PELMORA_STOK p;
        p.wStname = u"Kaşarlı Sucuklu Pide";
        p.qua = 1.5f;
        p.itemIdx = i;
        order.VcItems.push_back(p);
        for (int k = 0; k < 2; ++k) {
            ITEMDETAIL d;
            d.wStockName = u"Acılı Ezme";
            d.itemIdx = i;
            order.VcItemDetails.push_back(d);
        }
    }
}

void BM_TicketLayout(benchmark::State& state) {
    os::PrinterRecorder printers;
    HTTP_ENGINE engine;
    ORDER_CLASS order;
    prepare(engine, order);
    engine.printerName = u"Recorded";
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.PRINT_ORDER(order, 0));
        printers.clear();
    }
}
BENCHMARK(BM_TicketLayout);

void BM_TicketOnAFileQueue(benchmark::State& state) {
    const char* server = std::getenv("CUPS_SERVER");
    if (!server) {
        state.SkipWithError("CUPS_SERVER not set: start scripts/cups.sh first");
        return;
    }
    static int argc = 1;
    static char name[] = "ticket_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    install_qt_printer_context();
    const std::string dir = std::filesystem::path(server).parent_path().string();
    const std::string queue = "Bench_" + std::to_string(::getpid());
    const std::string file = "/tmp/pelmora-ticket-bench-" + std::to_string(::getpid()) + ".pdf";
    std::system((std::string(PELMORA_CUPS_SCRIPT) + " add-file " + dir + " " + queue + " " + file +
                 " 2>/dev/null")
                    .c_str());
    os::MessageBoxRecorder boxes;
    HTTP_ENGINE engine;
    ORDER_CLASS order;
    prepare(engine, order);
    engine.printerName = os::utf8_to_utf16(queue);
    for (auto _ : state) {
        if (engine.PRINT_ORDER(order, 0) != 10) {
            state.SkipWithError(engine.lastPrintFailure.c_str());
            break;
        }
    }
    std::system(("lpadmin -x " + queue).c_str());
    std::filesystem::remove(file);
}
BENCHMARK(BM_TicketOnAFileQueue)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
