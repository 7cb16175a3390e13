// Order intake end to end: the substitute platform service over TLS, the real
// POS database, the worker's cycle.
#include "orders/intake_fixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace intake;

TEST_F(Intake, NewOrdersAreImportedApprovedAndAnnouncedOnce) {
    for (std::int64_t id : {98765432, 98765433, 98765434}) sim.add_order(kStore, order_with_id(id));
    // The second one came in before (its mirror row exists).
    testdb::exec("INSERT INTO oturum.z_velnar (orderId,telsipid) VALUES (98765433,1)");

    run_polling_cycle(engine, rest, nullptr);

    EXPECT_EQ(testdb::column("oturum", "SELECT velnar_gurme_id FROM telsip ORDER BY Id"),
              (std::vector<std::string>{"98765432", "98765434"}));
    const auto transids =
        testdb::column("oturum", "SELECT transid - 1410065408 FROM telsip ORDER BY Id");
    ASSERT_EQ(transids.size(), 2u);
    EXPECT_NE(transids[0], transids[1]);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(DISTINCT orderid) FROM orders")[0], "2");
    EXPECT_EQ(testdb::column("cari", "SELECT COUNT(*) FROM accounts")[0], "1");  // one customer
    const auto approved = approvals();
    ASSERT_EQ(approved.size(), 2u);
    EXPECT_NE(approved[0].find("\"orderId\": 98765432,"), std::string::npos);
    EXPECT_NE(approved[1].find("\"orderId\": 98765434,"), std::string::npos);
    EXPECT_EQ(window.messages, 2);
    EXPECT_TRUE(boxes.boxes().empty());
    // Every pending order is traced, known ones too.
    const std::string orders_trace =
        testenv::read_file(trace.path() / "dedudodadoraz" / "orders_of_1201.txt");
    EXPECT_NE(orders_trace.find("98765433"), std::string::npos);

    // The next poll finds nothing new.
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "2");
    EXPECT_EQ(approvals().size(), 2u);
    EXPECT_EQ(window.messages, 2);
}

// Once the platform took the bridge's own approval the order is approved on
// the board and in the mirror, without waiting for the status sync; a
// refused approval leaves it waiting until one is taken.
TEST_F(Intake, AnApprovalThePlatformTookIsShownAtOnce) {
    const auto status = [&](std::int64_t id) {
        const auto mirror = testdb::column(
            "oturum", "SELECT orderStatus FROM z_velnar WHERE orderId=" + std::to_string(id));
        std::string card = "none";
        std::lock_guard lock(engine.boardMutex);
        for (const ORDER_CLASS& o : engine.VcOrders)
            if (o.orderId == id)
                card = std::to_string(o.orderStatus);
        return (mirror.empty() ? "none" : mirror[0]) + "," + card;
    };
    constexpr std::int64_t kRefused = 98765432, kTaken = 98765433;
    sim.add_order(kStore, order_with_id(kRefused));
    sim.add_order(kStore, order_with_id(kTaken));
    // The first approval is refused, the second goes through.
    sim.fail_next(1, 500, std::nullopt, "Order/UpdateOrderStatus");
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(approvals().size(), 1u);  // the refused one is not the platform's
    EXPECT_EQ(status(kTaken), "1025,1025");
    EXPECT_EQ(status(kRefused), "1000,1000");

    // Sent again on the next poll and taken: approved from then on.
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(approvals().size(), 2u);
    EXPECT_EQ(status(kRefused), "1025,1025");
    EXPECT_EQ(status(kTaken), "1025,1025");
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Intake, RefusedRowLeavesTheOrderNewAndTheNextPollImportsItOnce) {
    sim.add_order(kStore, order_with_id(98765432));
    testdb::exec_one(
        "CREATE TRIGGER oturum.refuse BEFORE INSERT ON oturum.orderitems FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'lines refused'");
    run_polling_cycle(engine, rest, nullptr);
    for (const char* table : {"orders", "telsip", "z_velnar", "orderitems", "orddetails"}) {
        EXPECT_EQ(testdb::column("oturum", std::string("SELECT COUNT(*) FROM ") + table)[0], "0")
            << table;
    }
    EXPECT_TRUE(approvals().empty());
    EXPECT_EQ(window.messages, 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "INSERT_ORDER_ITEMS");

    testdb::exec("DROP TRIGGER oturum.refuse");
    run_polling_cycle(engine, rest, nullptr);
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "1");
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM orderitems")[0], "3");
    EXPECT_EQ(approvals().size(), 1u);
    EXPECT_EQ(window.messages, 1);
}

// The status sync runs on an engine and a worker of its own, from the open
// orders the intake's mirror reload published.
TEST_F(Intake, PlatformStatusComesBackIntoTheMirror) {
    HTTP_ENGINE sync;
    sync.init(engine_settings());
    sync.sleeper = &no_pauses;
    const auto round = [&] {
        run_polling_cycle(engine, rest, nullptr);
        run_status_sync_round(sync, engine);
    };
    const auto summaries = [&] {
        int n = 0;
        for (const auto& r : sim.requests()) n += r.target == "Order/GetSummarizedOrder";
        return n;
    };
    sim.add_order(kStore, order_with_id(98765432));
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(summaries(), 0);  // the intake asks nothing about open orders
    run_status_sync_round(sync, engine);
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1025");

    round();  // unchanged: nothing written, still asked
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1025");
    EXPECT_EQ(summaries(), 2);

    sim.set_order_status(98765432, "Delivered");
    round();
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1110");
    round();
    EXPECT_TRUE(engine.VcOpenOrders.empty());  // final: no longer asked about
    EXPECT_EQ(summaries(), 3);
    EXPECT_EQ(engine.VcOrders.size(), 1u);
    const std::string summary =
        testenv::read_file(trace.path() / "dedudodadoraz" / "order_summary_98765432.txt");
    EXPECT_NE(summary.find("\"data\""), std::string::npos);
}

// A new order is imported and approved within one intake cycle however many
// open orders the status sync is working through meanwhile.
TEST_F(Intake, NewOrderDoesNotWaitForTheStatusSync) {
    std::string rows;
    for (int i = 0; i < 200; ++i)
        rows += std::string(i ? "," : "") + "(" + std::to_string(500 + i) + ",1201," +
                std::to_string(70000 + i) + ",1025)";
    testdb::exec("INSERT INTO oturum.z_velnar (telsipid,storeId,orderId,orderStatus) VALUES " +
                 rows);
    engine.Read_VELNAR_GURME_SIPARISLERI(300);
    ASSERT_EQ(engine.VcOpenOrders.size(), 200u);

    // The sync's pauses are real but short: a round takes 200 x 5 ms at least.
    struct ShortPauses : os::Sleeper {
        void sleep_ms(int ms) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms / 200));
        }
    } short_pauses;
    HTTP_ENGINE sync;
    sync.init(engine_settings());
    sync.sleeper = &short_pauses;
    PollingWorker syncWorker(sync, [&] { run_status_sync_round(sync, engine); });
    syncWorker.start();
    while (sim.requests().empty()) std::this_thread::yield();

    sim.add_order(kStore, order_with_id(98765432));
    run_polling_cycle(engine, rest, nullptr);
    // Approved in that one cycle, while the sync is still on its first round.
    EXPECT_EQ(approvals().size(), 1u);
    int summaries = 0;
    for (const auto& r : sim.requests()) summaries += r.target == "Order/GetSummarizedOrder";
    EXPECT_LT(summaries, 200);
    EXPECT_TRUE(syncWorker.stop(std::chrono::minutes(3)));
}

}  // namespace
