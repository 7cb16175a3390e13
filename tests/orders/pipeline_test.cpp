// Order intake end to end: the substitute platform service over TLS, the real
// POS database, the worker's cycle.
#include "orders/intake_fixture.h"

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

TEST_F(Intake, PlatformStatusComesBackIntoTheMirror) {
    sim.add_order(kStore, order_with_id(98765432));
    run_polling_cycle(engine, rest, nullptr);
    // Imported, approved, and the sync of the same cycle saw the approval.
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1025");
    const auto summaries_before = sim.requests().size();

    run_polling_cycle(engine, rest, nullptr);  // unchanged: nothing written
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1025");
    EXPECT_GT(sim.requests().size(), summaries_before);

    sim.set_order_status(98765432, "Delivered");
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar")[0], "1110");
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_TRUE(engine.VcOpenOrders.empty());  // final: no longer asked about
    EXPECT_EQ(engine.VcOrders.size(), 1u);
    const std::string summary =
        testenv::read_file(trace.path() / "dedudodadoraz" / "order_summary_98765432.txt");
    EXPECT_NE(summary.find("\"data\""), std::string::npos);
}

}  // namespace
