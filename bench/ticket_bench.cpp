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
#include "support/sample_ticket.h"

namespace {

// The ticket tests' sample order with ten products of two options each.
void prepare(HTTP_ENGINE& engine, ORDER_CLASS& order) {
    // Fills the engine's print settings from the sample-ticket helper and replaces the whole
    // order, so both benchmarks start from the same ticket.
    sampleticket::print_settings(engine.printSettings);
    order = sampleticket::order(10, 2);
}

// Times PRINT_ORDER with a PrinterRecorder alive for the whole run and printerName set to a
// recorded name, so no job reaches a spooler.
void BM_TicketLayout(benchmark::State& state) {
    os::PrinterRecorder printers;
    HTTP_ENGINE engine;
    ORDER_CLASS order;
    prepare(engine, order);
    engine.printerName = u"Recorded";
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.PRINT_ORDER(order, 0));
        // Clearing after each call keeps what the recorder holds from growing, so later iterations
        // cost the same as the first.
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
    // QGuiApplication keeps references to argc and argv, so they and the application are static:
    // one application per process, made on the first run and reused by any later run.
    static int argc = 1;
    static char name[] = "ticket_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    install_qt_printer_context();
    // The script gets the folder that holds the CUPS_SERVER path (for /run/x/cups.sock it is
    // /run/x) and a queue and output file named after the process id, so parallel runs never share
    // either.
    const std::string dir = std::filesystem::path(server).parent_path().string();
    const std::string queue = "Bench_" + std::to_string(::getpid());
    const std::string file = "/tmp/pelmora-ticket-bench-" + std::to_string(::getpid()) + ".pdf";
    if (std::system((std::string(PELMORA_CUPS_SCRIPT) + " add-file " + dir + " " + queue + " " +
                     file + " 2>/dev/null")
                        .c_str()) != 0) {
        state.SkipWithError("the benchmark's print queue could not be added");
        return;
    }
    os::MessageBoxRecorder boxes;
    HTTP_ENGINE engine;
    ORDER_CLASS order;
    prepare(engine, order);
    engine.printerName = os::utf8_to_utf16(queue);
    for (auto _ : state) {
        // Any result other than 10 ends the run and reports the engine's lastPrintFailure text.
        if (engine.PRINT_ORDER(order, 0) != 10) {
            state.SkipWithError(engine.lastPrintFailure.c_str());
            break;
        }
    }
    // The queue and its file are removed after the loop, also when it stopped early; the status of
    // the removal is ignored.
    [[maybe_unused]] const int removed = std::system(("lpadmin -x " + queue).c_str());
    std::filesystem::remove(file);
}
// A fixed twenty iterations keep the number of jobs sent to the queue fixed.
BENCHMARK(BM_TicketOnAFileQueue)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
