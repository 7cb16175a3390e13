#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/worker.h"
#include "board/paintx.h"
#include "board_fixture.h"
#include "os/message_box.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using namespace boardtest;

// Generation g of the engine's lists: g % 5 + 1 stores and 3 * (g % 5) + 2
// orders, all tagged with g, so a paint shows whether it copied one
// generation whole.
void replace_lists(HTTP_ENGINE& engine, int g) {
    std::vector<RESTAURANT> stores;
    for (int i = 0; i <= g % 5; ++i)
        stores.push_back(store(i + 1, "Şube " + std::to_string(g), g % 3 - 1));
    std::vector<ORDER_CLASS> orders;
    for (int i = 0; i < 3 * (g % 5) + 2; ++i) {
        ORDER_CLASS o = order(static_cast<std::uint32_t>(g), 1, 1000 + 25 * (i % 5));
        o.client.FullName = "Müşteri " + std::to_string(g);
        orders.push_back(std::move(o));
    }
    StoreHealth h;
    h.storeId = 1;
    h.storeName = "Şube " + std::to_string(g);
    h.lastSuccess = 1765700000 + g;
    // The worker builds its lists first and holds the lock only to swap them in.
    std::lock_guard lock(engine.boardMutex);
    engine.VcRESTAURANTS.swap(stores);
    engine.VcOrders.swap(orders);
    engine.storeHealth[1] = std::move(h);
}

// The worker replaces the lists in a loop while the painter paints in a loop:
// every paint sees one generation whole, and ThreadSanitizer sees no race.
TEST(BoardRace, PainterNeverReadsListsTheWorkerIsReplacing) {
    app();
    HTTP_ENGINE engine;
    engine.rcBusy.set(5, 5, 29, 29);
    PaintX painter;
    replace_lists(engine, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> generations{0};
    std::thread worker([&] {
        for (int g = 1; !stop && g < 200000; ++g) {
            engine.busyFlag = (g & 1) != 0;
            replace_lists(engine, g);
            generations = g;
        }
    });
    int paints = 0;
    while (paints < 150 || generations < 50) {
        painter.render(QSize(kW, kH), engine);
        ++paints;
        const int g = static_cast<int>(painter.VcBoardOrders.at(0).orderId);
        ASSERT_EQ(painter.VcBoardRESTAURANTS.size(), static_cast<std::size_t>(g % 5 + 1));
        ASSERT_EQ(painter.VcBoardOrders.size(), static_cast<std::size_t>(3 * (g % 5) + 2));
        for (const ORDER_CLASS& o : painter.VcBoardOrders)
            ASSERT_EQ(o.orderId, static_cast<std::uint32_t>(g));
        ASSERT_EQ(painter.VcBoardRESTAURANTS[0].restName, "Şube " + std::to_string(g));
        if (paints > 5000)
            break;
    }
    stop = true;
    worker.join();
    EXPECT_GE(generations.load(), 50);
}

// The intake worker and the status sync's worker, each on its own engine,
// cycle while the board paints. Nothing answers them (a closed port for the
// platform and the database), so their cycles are short and many; under
// ThreadSanitizer no report, and in debug builds no engine is entered by two
// threads at once.
TEST(BoardRace, TwoWorkersAndThePainter) {
    app();
    testenv::use_private_settings_store();
    os::InstallSettings settings;
    settings.DB_PORT = testdb::closed_port();
    settings.API_HOST = "127.0.0.1";
    settings.API_PORT = testdb::closed_port();
    settings.AES_KEY = std::string(32, 'k');
    testenv::TempDir trace;
    settings.TRACE_BASE = trace.str();
    struct NoPauses : os::Sleeper {
        void sleep_ms(int) override { std::this_thread::yield(); }
    } no_pauses;
    os::MessageBoxRecorder boxes;  // the failed reads' boxes, answered at once

    HTTP_ENGINE intake;
    HTTP_ENGINE sync;
    for (HTTP_ENGINE* e : {&intake, &sync}) {
        e->init(settings);
        e->sleeper = &no_pauses;
    }
    replace_lists(intake, 3);
    {
        std::lock_guard lock(intake.boardMutex);
        intake.VcOpenOrders = intake.VcOrders;
    }
    RESTAURANT rest;
    PollingWorker intakeWorker(intake, rest, nullptr);
    PollingWorker syncWorker(sync, [&] { run_status_sync_round(sync, intake); });
    intakeWorker.start();
    syncWorker.start();
    PaintX painter;
    for (int paints = 0;
         paints < 100 || intakeWorker.cycles_done() < 5 || syncWorker.cycles_done() < 5; ++paints) {
        painter.render(QSize(kW, kH), intake);
        if (paints > 20000)
            break;
    }
    EXPECT_TRUE(intakeWorker.stop(std::chrono::minutes(3)));
    EXPECT_TRUE(syncWorker.stop(std::chrono::minutes(3)));
    EXPECT_GE(intakeWorker.cycles_done(), 5);
    EXPECT_GE(syncWorker.cycles_done(), 5);
}

}  // namespace
