#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "board/paintx.h"
#include "board_fixture.h"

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

}  // namespace
