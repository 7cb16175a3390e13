// One board paint at a busy site's scale: 300 recent orders and 50 stores
// into a 1024 x 740 image, next to a bare fill of the same image (the floor
// of any paint) and the copy taken under the board lock (what the worker may
// wait for). Stores carry a 20 KB menu reply each, as they do after start-up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <mutex>

#include "app/engine.h"
#include "board/paintx.h"

namespace {

constexpr int kStores = 50;
constexpr int kOrders = 300;
const QSize kClient(1024, 740);

void fill_engine(HTTP_ENGINE& engine) {
    const std::int32_t statuses[] = {1000, 1025, 1050, 1075, 1100, 1110, 1225, 0};
    std::vector<RESTAURANT> stores;
    for (int i = 0; i < kStores; ++i) {
        RESTAURANT s;
        s.storeId = 100 + i;
        s.storeGroupId = 7000 + i;
        s.warehouseId = 9000 + i;
        s.restName = "Şube " + std::to_string(i) + " Kadıköy Moda Caddesi";
        s.activeState = (i % 3 == 0) ? 0 : 100;
        s.menuLoaded = i % 7 != 0;
        s.strMenuReply.assign(20000, 'm');
        stores.push_back(std::move(s));
    }
    std::vector<ORDER_CLASS> orders;
    for (int i = 0; i < kOrders; ++i) {
        ORDER_CLASS o;
        o.orderId = 900000 + i;
        o.telsipid = 1000 + i;
        o.storeId = 100 + i % kStores;
        o.orderStatus = statuses[i % 8];
        o.client.FullName = "Müşteri Şükrü Çağlayan " + std::to_string(i);
        o.uDiscountedPrice = 100.0f + i;
        o.createdAt = 1765700000 + 60 * i;
        orders.push_back(std::move(o));
    }
    std::lock_guard lock(engine.boardMutex);
    engine.VcRESTAURANTS = std::move(stores);
    engine.VcOrders = std::move(orders);
    engine.rcBusy.set(5, 5, 29, 29);
    for (int i = 0; i < kStores; ++i) {
        StoreHealth h;
        h.storeId = 100 + i;
        h.storeName = "Şube";
        h.lastSuccess = 1765700000;
        engine.storeHealth[h.storeId] = h;
    }
}

void BM_PaintBoard(benchmark::State& state) {
    HTTP_ENGINE engine;
    fill_engine(engine);
    PaintX painter;
    painter.selectedOrder.orderId = 900003;
    for (auto _ : state) {
        const QImage& img = painter.render(kClient, engine);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["cards"] = 31;
}
BENCHMARK(BM_PaintBoard)->Unit(benchmark::kMillisecond);

// The window's step: paint, then copy the buffer to the widget's surface.
void BM_PaintAndShow(benchmark::State& state) {
    HTTP_ENGINE engine;
    fill_engine(engine);
    PaintX painter;
    QImage screen(kClient, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&screen);
        painter.Paint(p, kClient, engine);
    }
}
BENCHMARK(BM_PaintAndShow)->Unit(benchmark::kMillisecond);

void BM_BareFill(benchmark::State& state) {
    QImage img(kClient, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        p.fillRect(QRect(QPoint(0, 0), kClient), QColor(202, 218, 186));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_BareFill)->Unit(benchmark::kMillisecond);

// How long a paint holds the board lock: the copy of both lists.
void BM_CopyUnderLock(benchmark::State& state) {
    HTTP_ENGINE engine;
    fill_engine(engine);
    std::vector<RESTAURANT> stores;
    std::vector<ORDER_CLASS> orders;
    for (auto _ : state) {
        std::lock_guard lock(engine.boardMutex);
        stores = engine.VcRESTAURANTS;
        orders = engine.VcOrders;
        benchmark::DoNotOptimize(orders.data());
    }
}
BENCHMARK(BM_CopyUnderLock)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
