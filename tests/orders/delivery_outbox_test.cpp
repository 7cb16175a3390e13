// No order lost between the POS and the platform: approvals that did not land
// are sent again, known orders never hide new ones, nothing is imported twice.
#include <cppconn/connection.h>
#include <cppconn/statement.h>

#include "db/query.h"
#include "orders/intake_fixture.h"

namespace {

using namespace intake;

constexpr const char* kApprove = "Order/UpdateOrderStatus";

class Outbox : public Intake {
  protected:
    // Approvals the platform accepted (2xx and not a fault), per order id.
    std::map<std::string, int> accepted() {
        std::map<std::string, int> out;
        for (const auto& r : sim.requests()) {
            if (r.target != kApprove || !r.plain || r.injected || r.status / 100 != 2)
                continue;
            const std::size_t at = r.plain->find("\"orderId\": ") + 11;
            ++out[r.plain->substr(at, r.plain->find(',', at) - at)];
        }
        return out;
    }
    int approvals_sent() {
        int n = 0;
        for (const auto& r : sim.requests()) n += r.target == kApprove;
        return n;
    }
    std::string outbox(std::int64_t id) {
        return outbox_row(id, "storeId,approvalState,approvalAttempts");
    }
};

TEST_F(Outbox, RefusedApprovalIsSentAgainOnTheNextPollAndNeverAfterItLanded) {
    sim.add_order(kStore, order_with_id(98765432));
    sim.fail_next(1, 500, std::nullopt, kApprove);
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(outbox(98765432), "1201,2,1");  // failed once
    EXPECT_NE(
        testdb::column("oturum", "SELECT approvalFailure FROM z_velnar_outbox")[0].find("HTTP 500"),
        std::string::npos);
    EXPECT_TRUE(accepted().empty());

    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(outbox(98765432), "1201,1,2");  // confirmed at the second attempt
    EXPECT_EQ(accepted(), (std::map<std::string, int>{{"98765432", 1}}));

    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(approvals_sent(), 2);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "1");
    EXPECT_EQ(window.messages, 1);  // announced once, at the import
}

// The platform's refusal is recorded whatever its bytes: a text cut at the
// column's 255 bytes inside a letter, or one that is no UTF-8 at all, would
// make the server refuse the row and leave the approval "sending".
TEST_F(Outbox, ARefusalIsRecordedWhateverTheBytesOfItsText) {
    const std::string letters = "\xc5\x9f\xc5\x9f\xc5\x9f";  // "şşş"
    const struct {
        const char* name;
        std::string body, recorded;
    } cases[] = {
        // "HTTP 500 " and 245 bytes: the first letter would end at byte 256.
        {"cut inside a letter", std::string(245, 'x') + letters,
         "HTTP 500 " + std::string(245, 'x')},
        {"not UTF-8", "no \xff\xfe bytes \xc5",
         "HTTP 500 no \xef\xbf\xbd\xef\xbf\xbd bytes \xef\xbf\xbd"},
    };
    sim.add_order(kStore, order_with_id(98765432));
    int attempts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.fail_next(1, 500, c.body, kApprove);
        run_polling_cycle(engine, rest, nullptr);
        EXPECT_EQ(outbox(98765432), "1201,2," + std::to_string(++attempts));  // failed, counted
        EXPECT_EQ(testdb::column("oturum", "SELECT approvalFailure FROM z_velnar_outbox")[0],
                  c.recorded);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// Twenty orders whose approvals keep failing fill the first page of the
// pending list; the five new orders behind them are on the next page.
TEST_F(Outbox, KnownOrdersFillingAPageDoNotHideNewOnes) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 20; ++i) ids.push_back(98765000 + i);
    for (auto id : ids) sim.add_order(kStore, order_with_id(id));
    sim.fail_next(40, 503, std::nullopt, kApprove);  // this cycle's and the next one's
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_TRUE(accepted().empty());
    for (int i = 0; i < 5; ++i) {
        ids.push_back(98766000 + i);
        sim.add_order(kStore, order_with_id(ids.back()));
    }

    run_polling_cycle(engine, rest, nullptr);
    run_polling_cycle(engine, rest, nullptr);

    const auto ok = accepted();
    EXPECT_EQ(ok.size(), 25u);
    for (auto id : ids) EXPECT_EQ(ok.count(std::to_string(id)), 1u) << id;
    for (const auto& [id, n] : ok) EXPECT_EQ(n, 1) << id;
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "25");
    // The pages differ in their offset only.
    std::set<std::string> bodies;
    for (const auto& r : sim.requests())
        if (r.target == "Order/PendingOrdersWithStores" && r.plain)
            bodies.insert(*r.plain);
    EXPECT_EQ(bodies,
              (std::set<std::string>{R"({ "storeIds": [1201],  "offset":0 , "limit":20})",
                                     R"({ "storeIds": [1201],  "offset":20 , "limit":20})"}));
}

// A refused approval goes out again while the order still waits, and never
// once its status moved on: a late approval could overturn it.
TEST_F(Outbox, ApprovalIsSentAgainOnlyWhileTheOrderStillWaits) {
    struct Case {
        std::int64_t id;
        int status;    // as the status sync writes it; the platform still lists the order
        int accepted;  // approvals the platform took
        const char* outbox;
    };
    const Case cases[] = {
        {98765432, 1050, 0, "1201,3,1"},  // prepared: settled, never sent again
        {98765433, 1000, 1, "1201,1,2"},  // still waiting: confirmed at the second attempt
    };
    for (const Case& c : cases) sim.add_order(kStore, order_with_id(c.id));
    sim.fail_next(2, 500, std::nullopt, kApprove);
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(approvals_sent(), 2);
    for (const Case& c : cases) {
        testdb::exec("UPDATE oturum.z_velnar SET orderStatus=" + std::to_string(c.status) +
                     " WHERE orderId=" + std::to_string(c.id));
    }
    for (int i = 0; i < 3; ++i) run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(approvals_sent(), 3);  // the two refused ones and one sent again
    const auto ok = accepted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto it = ok.find(std::to_string(c.id));
        EXPECT_EQ(it == ok.end() ? 0 : it->second, c.accepted);
        EXPECT_EQ(outbox(c.id), c.outbox);
    }
}

// A 2xx the platform did not act on leaves the order listed as pending: once
// the confirmation is older than the recheck interval the order is approved
// again, and the platform takes it. Ten kinds of broken 2xx reply.
TEST_F(Outbox, OrderStillListedAfterABrokenTwoHundredIsApprovedAgain) {
    struct Case {
        const char* kind;
        int status;
        std::string body;
        long repeat = 1;
        std::optional<long> cutAt = std::nullopt;
    };
    const Case cases[] = {
        {"empty", 200, ""},
        {"garbage", 200, "<html><body>502 Bad Gateway</body></html>"},
        {"data null", 200, R"({"success":true,"message":null,"data":null})"},
        {"json null", 200, "null"},
        {"empty object", 200, "{}"},
        {"truncated", 200, R"({"success":true,"data":{"orderId":98765432,"orderStatus":"APP)", 1,
         24},
        {"10 MB", 200, std::string(1024, ' '), 10 * 1024},
        {"no content", 204, ""},
        {"accepted, not done", 202, R"({"success":true,"message":"queued","data":null})"},
        {"success false", 200, R"({"success":false,"message":"Order not found","data":null})"},
    };
    // While a confirmation is fresh, a listed order is not approved again.
    engine.approvalRecheckSeconds = 3600;
    std::int64_t id = 98765500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        sim.add_order(kStore, order_with_id(++id));
        sim.answer_next_without_acting(1, c.status, c.body, kApprove, c.repeat, c.cutAt);
        const int before = approvals_sent();
        run_polling_cycle(engine, rest, nullptr);
        sim.wait_fault_taken();
        EXPECT_EQ(approvals_sent(), before + 1);  // the new order's; none sent again
    }
    EXPECT_TRUE(accepted().empty());
    const auto pending = [&] {
        int n = 0;
        for (std::int64_t k = 98765501; k <= id; ++k)
            n +=
                sim.state().find("{\"id\":" + std::to_string(k) +
                                 ",\"storeId\":1201,\"status\":\"APPROVED\"}") == std::string::npos;
        return n;
    };
    ASSERT_EQ(pending(), 10);

    engine.approvalRecheckSeconds = 0;
    run_polling_cycle(engine, rest, nullptr);
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(pending(), 0) << sim.state();
    EXPECT_EQ(approvals_sent(), 20);
    const auto ok = accepted();
    EXPECT_EQ(ok.size(), 10u);
    for (std::int64_t k = 98765501; k <= id; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ok.count(std::to_string(k)), 1u);
        EXPECT_EQ(outbox(k), "1201,1,2");  // each attempt recorded in the row
    }
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "10");
    EXPECT_TRUE(boxes.boxes().empty());
}

// Answered 2xx and still listed, but the status sync has since seen the
// order move on (the operator prepared it): a late approval could overturn
// that, so none goes out however long the order stays listed.
TEST_F(Outbox, OrderWhoseStatusMovedOnIsNeverApprovedAgain) {
    sim.add_order(kStore, order_with_id(98765432));
    sim.answer_next_without_acting(1, 200, "", kApprove);
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(outbox(98765432), "1201,1,1");
    testdb::exec("UPDATE oturum.z_velnar SET orderStatus=1050 WHERE orderId=98765432");
    engine.approvalRecheckSeconds = 0;
    for (int i = 0; i < 3; ++i) run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(approvals_sent(), 1);
    EXPECT_EQ(outbox(98765432), "1201,1,1");
}

// The outbox row belongs to the order's transaction.
TEST_F(Outbox, NoOutboxRowWithoutTheOrderAndTheStartupDefinitionMatchesTheSchema) {
    sim.add_order(kStore, order_with_id(98765432));
    testdb::exec_one(
        "CREATE TRIGGER oturum.refuse BEFORE INSERT ON oturum.orddetails FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'details refused'");
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(outbox(98765432), "none");
    testdb::exec("DROP TRIGGER oturum.refuse");

    const auto fixture =
        testdb::column("oturum",
                       "SELECT CONCAT_WS(' ',COLUMN_NAME,COLUMN_TYPE,IS_NULLABLE,"
                       "COLUMN_DEFAULT,CHARACTER_SET_NAME,COLUMN_KEY) FROM "
                       "information_schema.COLUMNS WHERE TABLE_SCHEMA='oturum' AND "
                       "TABLE_NAME='z_velnar_outbox' ORDER BY ORDINAL_POSITION");
    const std::string indexesQuery =
        "SELECT CONCAT_WS(' ',INDEX_NAME,SEQ_IN_INDEX,COLUMN_NAME) FROM "
        "information_schema.STATISTICS WHERE TABLE_SCHEMA='oturum' AND "
        "TABLE_NAME='z_velnar_outbox' ORDER BY INDEX_NAME,SEQ_IN_INDEX";
    const auto indexes = testdb::column("oturum", indexesQuery);
    testdb::exec("DROP TABLE oturum.z_velnar_outbox");
    EXPECT_EQ(engine.CREATE_OUTBOX_TABLE(), 0);
    EXPECT_EQ(engine.CREATE_OUTBOX_TABLE(), 0);  // there already: nothing happens
    EXPECT_EQ(testdb::column("oturum", indexesQuery), indexes);
    // An outbox made before it was indexed gets its indexes at the next start.
    testdb::exec(
        "ALTER TABLE oturum.z_velnar_outbox DROP INDEX ix_ticket_round,"
        " DROP INDEX ix_imported");
    EXPECT_EQ(engine.CREATE_OUTBOX_TABLE(), 0);
    EXPECT_EQ(testdb::column("oturum", indexesQuery), indexes);
    EXPECT_EQ(indexes.size(), 4u);  // the order, the ticket worker's two columns, the import time
    EXPECT_EQ(testdb::column("oturum",
                             "SELECT CONCAT_WS(' ',COLUMN_NAME,COLUMN_TYPE,IS_NULLABLE,"
                             "COLUMN_DEFAULT,CHARACTER_SET_NAME,COLUMN_KEY) FROM "
                             "information_schema.COLUMNS WHERE TABLE_SCHEMA='oturum' "
                             "AND TABLE_NAME='z_velnar_outbox' ORDER BY "
                             "ORDINAL_POSITION"),
              fixture);
    EXPECT_EQ(fixture.size(), 25u);  // approval and ticket state, their claims, the print job

    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(outbox(98765432), "1201,1,1");
    EXPECT_TRUE(boxes.boxes().size() == 1u);  // the refused details, once
}

// Both checks before the import fail (the server was away for them) while the
// order's rows exist; the server is back for the import, which looks again.
TEST_F(Outbox, FailedExistenceChecksDoNotImportAnOrderTwice) {
    sim.add_order(kStore, order_with_id(98765432));
    sim.fail_next(1, 500, std::nullopt, kApprove);  // it stays pending on the platform
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "1");

    db::InjectedFaults faults;
    faults.fail("IF_ORDER_EXISTS");
    faults.fail("IF_TELSIP_EXISTS");
    run_polling_cycle(engine, rest, nullptr);
    for (const char* table : {"orders", "telsip", "z_velnar", "z_velnar_outbox"})
        EXPECT_EQ(testdb::column("oturum", std::string("SELECT COUNT(*) FROM ") + table)[0], "1")
            << table;
    EXPECT_EQ(window.messages, 1);
    EXPECT_TRUE(boxes.boxes().empty());

    run_polling_cycle(engine, rest, nullptr);  // and the approval lands after all
    EXPECT_EQ(accepted(), (std::map<std::string, int>{{"98765432", 1}}));
}

// An order the database refuses every time: three tries with their boxes,
// then it is parked, without boxes or POS numbers spent, until a restart.
TEST_F(Outbox, OrderRefusedThreeTimesIsParkedUntilTheNextStart) {
    sim.add_order(kStore, order_with_id(98765432));
    testdb::exec_one(
        "CREATE TRIGGER oturum.refuse BEFORE INSERT ON oturum.orderitems FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'lines refused'");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(boxes.boxes().size(), 3u);
    const auto counters = [] {
        return testdb::column("oturum", "SELECT GROUP_CONCAT(value ORDER BY name) FROM counters");
    };
    const auto spent = counters();
    for (int i = 0; i < 2; ++i) run_polling_cycle(engine, rest, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.boxes().size(), 3u);
    EXPECT_EQ(counters(), spent);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("order 98765432 of store 1201 parked after 3 failed imports"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("lines refused"), std::string::npos);
    {
        std::lock_guard lock(engine.boardMutex);
        EXPECT_EQ(engine.parkedOrderCount, 1);
    }
    EXPECT_NE(testenv::read_file(trace.path() / "dedudodadoraz" / "import_failures.txt")
                  .find("parked after 3"),
              std::string::npos);

    // The operator mends the cause and restarts the bridge.
    testdb::exec("DROP TRIGGER oturum.refuse");
    HTTP_ENGINE restarted;
    restarted.init(engine_settings());
    restarted.sleeper = &no_pauses;
    restarted.READ_SEHIR();
    restarted.READ_VELNAR_RESTAURANTS();
    restarted.READ_STOK_TANIM_PELMORA();
    EXPECT_EQ(restarted.CREATE_OUTBOX_TABLE(), 0);
    run_polling_cycle(restarted, rest, nullptr);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM orderitems")[0], "3");
    EXPECT_EQ(accepted(), (std::map<std::string, int>{{"98765432", 1}}));
}

// Imports that fail because the connection was lost are an outage, not the
// order's fault: however often it happens, the order is not parked and comes
// in once the server answers again.
TEST_F(Outbox, LostConnectionsDuringImportsNeverParkTheOrder) {
    sim.add_order(kStore, order_with_id(98765432));
    {
        db::InjectedFaults faults;
        faults.fail("INSERT_TELSIP()", 4);
        testing::internal::CaptureStderr();
        for (int i = 0; i < 4; ++i) run_polling_cycle(engine, rest, nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("parked"), std::string::npos) << said;
    }
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "0");
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(testdb::column("oturum", "SELECT velnar_gurme_id FROM telsip"),
              std::vector<std::string>{"98765432"});
    EXPECT_EQ(accepted(), (std::map<std::string, int>{{"98765432", 1}}));
}

// Another session holds the order's outbox row in an open transaction: every
// attempt of the import, the last one included, runs into a real lock-wait
// time-out. Waiting on another till is nobody's fault: nothing counts towards
// parking, and the order comes in once the other session lets go.
TEST_F(Outbox, LockWaitsNeverCountTowardsParkingAnOrder) {
    sim.add_order(kStore, order_with_id(98765432));
    std::unique_ptr<sql::Connection> holder = engine.sqlObj.connect();
    std::unique_ptr<sql::Statement> st(holder->createStatement());
    // Another till's session, which the server lets idle as long as it likes.
    st->execute("SET SESSION wait_timeout=28800, idle_transaction_timeout=0");
    st->execute("START TRANSACTION");
    st->execute("INSERT INTO oturum.z_velnar_outbox (orderId) VALUES (98765432)");
    std::unique_ptr<sql::Statement> own(
        engine.sqlObj.reused_connection(SQL_VARIABLES::Use::Transactions).createStatement());
    own->execute("SET SESSION innodb_lock_wait_timeout=1");
    const auto lockWaits = [] {
        return std::stol(testdb::column("information_schema",
                                        "SELECT VARIABLE_VALUE FROM GLOBAL_STATUS WHERE "
                                        "VARIABLE_NAME='INNODB_ROW_LOCK_WAITS'")
                             .at(0));
    };
    const long waitsBefore = lockWaits();
    testing::internal::CaptureStderr();
    for (int i = 0; i < HTTP_ENGINE::kImportAttemptsBeforeParking; ++i)
        run_polling_cycle(engine, rest, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GE(lockWaits() - waitsBefore,
              HTTP_ENGINE::kImportAttemptsBeforeParking * (HTTP_ENGINE::kLockConflictRetries + 1));
    EXPECT_EQ(said.find("parked"), std::string::npos) << said;
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_import_failures")[0], "0");
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "0");

    st->execute("ROLLBACK");
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(testdb::column("oturum", "SELECT velnar_gurme_id FROM telsip"),
              std::vector<std::string>{"98765432"});
    EXPECT_EQ(accepted(), (std::map<std::string, int>{{"98765432", 1}}));
}

// The engine's connections killed from another session right after an
// import: the next import fails on the dead transaction connection, the one
// after it opens a new one instead of failing on the dead one again.
TEST_F(Outbox, KilledTransactionConnectionIsReplacedAfterItsFirstError) {
    sim.add_order(kStore, order_with_id(98765432));
    run_polling_cycle(engine, rest, nullptr);
    for (const std::string& id :
         testdb::column("information_schema",
                        "SELECT ID FROM PROCESSLIST WHERE ID <> CONNECTION_ID() AND USER = 'root'"
                        " AND COMMAND <> 'Daemon'"))
        testdb::exec("KILL CONNECTION " + id);
    sim.add_order(kStore, order_with_id(98765433));
    run_polling_cycle(engine, rest, nullptr);
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(testdb::column("oturum", "SELECT velnar_gurme_id FROM telsip ORDER BY Id"),
              (std::vector<std::string>{"98765432", "98765433"}));
}

}  // namespace
