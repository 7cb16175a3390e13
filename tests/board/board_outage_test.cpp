// The board through a database outage: the last cards read stay, marked
// stale, and the header says the database is away, not that the bridge
// stands by (the lease goes with the server).
#include <gtest/gtest.h>

#include <ctime>
#include <mutex>

#include "board/health_line.h"
#include "board/paintx.h"
#include "board_fixture.h"
#include "db/lease.h"
#include "os/message_box.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using namespace boardtest;

TEST(BoardOutage, TheLastCardsStayStaleAndTheHeaderLeadsWithTheDatabase) {
    app();
    testenv::use_private_settings_store();
    os::InstallSettings settings;
    settings.DB_PORT = testdb::closed_port();  // the server has stopped
    testenv::TempDir trace;
    settings.TRACE_BASE = trace.str();
    os::MessageBoxRecorder boxes;
    HTTP_ENGINE engine;
    engine.init(settings);
    engine.rcBusy.set(5, 5, 29, 29);
    // What the last read before the outage left, a minute ago.
    const std::int64_t readAt = std::time(nullptr) - 60;
    publish(engine, {store(1, "Moda")}, {order(3, 1, 1000), order(2, 1, 1025), order(1, 1, 1050)});
    {
        std::lock_guard lock(engine.boardMutex);
        engine.ordersReadAt = readAt;
    }
    // The lease went with the server: not held, nobody known to hold it.
    db::Lease lease(engine.sqlObj, "KASA-1", "pelmora.test.outage");
    lease.beat();
    ASSERT_FALSE(lease.held());
    engine.lease = &lease;
    PaintX painter;
    const QImage before = painter.render(QSize(kW, kH), engine).copy();
    const RECTX approved = painter.VcBoardOrders.at(1).rcStatusButton;
    ASSERT_EQ(px(before, approved.right - 3, approved.top + 2), rgb(255, 255, 0));

    EXPECT_EQ(engine.Read_VELNAR_GURME_SIPARISLERI(300), -1);
    const QImage& during = painter.render(QSize(kW, kH), engine);
    EXPECT_TRUE(painter.cards_stale());
    ASSERT_EQ(painter.VcBoardOrders.size(), 3u);
    EXPECT_EQ(painter.waiting_approval(), 1);
    EXPECT_EQ(painter.open_orders(), 3);
    // Where it was, faded: neither its yellow nor the bare board.
    ASSERT_EQ(painter.VcBoardOrders.at(1).rcStatusButton.top, approved.top);
    const QColor faded = px(during, approved.right - 3, approved.top + 2);
    EXPECT_NE(faded, rgb(255, 255, 0));
    EXPECT_NE(faded, rgb(202, 218, 186));
    ASSERT_TRUE(painter.header_line());
    const std::string& words = painter.header_line()->text;
    EXPECT_EQ(words.rfind("veritabanına ulaşılamıyor (", 0), 0u) << words;
    EXPECT_NE(words.find("itibarıyla), son okuma " + clock_text(readAt)), std::string::npos)
        << words;
    EXPECT_EQ(words.find("Beklemede"), std::string::npos) << words;
    EXPECT_TRUE(painter.header_line()->failing);
}

}  // namespace
