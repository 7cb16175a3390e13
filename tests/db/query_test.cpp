#include "db/query.h"

#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>
#include <gtest/gtest.h>

#include <thread>

#include "db/db_health.h"
#include "db/sql_variables.h"
#include "os/message_box.h"
#include "support/fake_window.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

namespace r = db::reactions;

class QueryPattern : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::reload_schema(); }
    void SetUp() override { sqlObj.init(testdb::settings()); }

    int run(const db::Reaction& reaction, const std::string& statement,
            const std::function<int()>& counted = {}) {
        return db::run(
            sqlObj, &window, reaction,
            [&](db::Session& s) {
                db::execute_no_rows(s, statement);
                return 5;  // rows came back
            },
            counted);
    }

    SQL_VARIABLES sqlObj;
    FakeWindow window;
    os::MessageBoxRecorder boxes;
};

TEST_F(QueryPattern, StatementWithoutRowsGivesTheRanResultAndNoBox) {
    const std::string insert =
        "INSERT INTO oturum.telsip (velnar_gurme_id, crkod) VALUES (12345, 7)";
    EXPECT_EQ(run(r::INSERT_TELSIP, insert), 10);
    EXPECT_EQ(run(r::INSERT_ORDER_ITEMS,
                  "UPDATE oturum.telsip SET crkod = 8 WHERE velnar_gurme_id = 12345"),
              1);
    EXPECT_EQ(run(r::UPDATE_ORDER_STATUS, "CALL oturum.GETTELSIPNO(@n)"), 0);
    EXPECT_EQ(run(r::READ_DEPARTMANLAR, "DO 1", [] { return 3; }), 3);
    EXPECT_EQ(run(r::INSERT_ORDER_ITEMS, "SELECT 1"), 5);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(testdb::column("oturum", "SELECT crkod FROM telsip WHERE velnar_gurme_id = 12345"),
              std::vector<std::string>{"8"});
}

struct ErrorCase {
    db::Reaction reaction;
    bool boxed;
    bool owned_by_window;
};

TEST_F(QueryPattern, DatabaseErrorShowsTheOperationsBoxAndGivesItsErrorResult) {
    const ErrorCase cases[] = {
        {r::INSERT_TELSIP, true, false},    {r::Read_Order_Items, true, true},
        {r::READ_SEHIR, true, false},       {r::Read_Tornabel_Settings, true, false},
        {r::IF_ORDER_EXISTS, false, false}, {r::INSERT_ADRESS, false, false},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.reaction.caption);
        boxes.clear();
        EXPECT_EQ(run(c.reaction, "SELECT no_such_column FROM oturum.telsip"),
                  c.reaction.error_result);
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), c.boxed ? 1u : 0u);
        if (!c.boxed)
            continue;
        EXPECT_EQ(shown[0].caption, c.reaction.caption);
        EXPECT_EQ(shown[0].flags, c.reaction.flags);
        EXPECT_EQ(shown[0].owner, c.owned_by_window ? &window : nullptr);
        EXPECT_NE(shown[0].text.find("no_such_column"), std::string::npos) << shown[0].text;
    }
}

TEST_F(QueryPattern, RefusedConnectionIsReportedLikeAnyDatabaseError) {
    sqlObj.password = "not-the-password";
    EXPECT_EQ(run(r::READ_STOK_TANIM_PELMORA, "SELECT 1"), -1);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Read_Defined_Stocks_VELNAR()");
    EXPECT_NE(shown[0].text.find("Access denied"), std::string::npos);
    EXPECT_EQ(shown[0].text.find("not-the-password"), std::string::npos);
}

// What the board reads of the database: a refused statement still reached
// the server; a connection that could not be made did not, until the next
// statement that gets through.
TEST_F(QueryPattern, TheDatabasesReachabilityFollowsEachOperation) {
    EXPECT_FALSE(db::db_health(sqlObj).failing());
    EXPECT_EQ(run(r::READ_SEHIR, "SELECT no_such_column FROM oturum.telsip"),
              r::READ_SEHIR.error_result);
    EXPECT_FALSE(db::db_health(sqlObj).failing());
    const std::string host = sqlObj.hostName;
    sqlObj.hostName = "tcp://127.0.0.1:1";  // nothing listens there
    sqlObj.connection_failed(SQL_VARIABLES::Use::Operations, 2013);
    EXPECT_EQ(run(r::READ_SEHIR, "SELECT 1"), r::READ_SEHIR.error_result);
    const db::DbHealth down = db::db_health(sqlObj);
    EXPECT_TRUE(down.failing());
    EXPECT_NE(down.reason.find("connect"), std::string::npos) << down.reason;
    sqlObj.hostName = host;
    EXPECT_EQ(run(r::READ_SEHIR, "SELECT 1"), 5);
    EXPECT_FALSE(db::db_health(sqlObj).failing());
}

TEST_F(QueryPattern, ErrorTextReachesTheHookBeforeTheBox) {
    std::vector<std::string> order;
    const int result = db::run(
        sqlObj, nullptr, r::EXECUTE_INSERT_REST_QUERY,
        [](db::Session& s) {
            db::execute_no_rows(s, "INSERT INTO nowhere VALUES (1)");
            return 0;
        },
        {}, [&](const std::string& text) { order.push_back("trace:" + text.substr(0, 5)); });
    EXPECT_EQ(result, -1);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

}  // namespace

namespace {

TEST_F(QueryPattern, BoundLatin5TextsAreStoredByteForByte) {
    // Windows-1254 bytes of "Şükrü'nün \"köşe\"; DROP TABLE x; -- \ ığ" as the parser prepares
    // them.
    const std::string name =
        "\xDE\xFCkr\xFC'n\xFCn \"k\xF6\xFE"
        "e\"; DROP TABLE x; -- \\ \xFD\xF0";
    const int result = db::run(sqlObj, nullptr, r::INSERT_TELSIP, [&](db::Session& s) {
        std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
            "INSERT INTO telsip (velnar_gurme_id, baslik) VALUES (777, CONVERT(? USING latin5))"));
        db::TextBinds texts;
        texts.latin5(*ps, 1, name);
        ps->execute();
        return 10;
    });
    EXPECT_EQ(result, 10);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(
        testdb::column("oturum", "SELECT HEX(baslik) FROM telsip WHERE velnar_gurme_id = 777"),
        std::vector<std::string>{testenv::hex(name)});
}

}  // namespace

namespace {

TEST_F(QueryPattern, OperationsInATransactionStandOrFallTogether) {
    auto insert = [&](db::Transaction& tx, int id) {
        return db::run(
            sqlObj, nullptr, r::INSERT_TELSIP,
            [&](db::Session& s) {
                db::execute_no_rows(
                    s, "INSERT INTO telsip (velnar_gurme_id) VALUES (" + std::to_string(id) + ")");
                return 10;
            },
            {}, {}, &tx);
    };
    const std::string count =
        "SELECT COUNT(*) FROM telsip WHERE velnar_gurme_id BETWEEN 900 AND 999";
    {
        db::Transaction tx(sqlObj);
        EXPECT_EQ(insert(tx, 901), 10);
        EXPECT_EQ(insert(tx, 902), 10);
        tx.rollback();
    }
    {
        db::Transaction tx(sqlObj);
        EXPECT_EQ(insert(tx, 903), 10);
    }  // never committed: rolled back when it ends
    EXPECT_EQ(testdb::column("oturum", count), std::vector<std::string>{"0"});
    {
        db::Transaction tx(sqlObj);
        EXPECT_EQ(insert(tx, 904), 10);
        EXPECT_EQ(insert(tx, 905), 10);
        tx.commit();
    }
    EXPECT_EQ(testdb::column("oturum", count), std::vector<std::string>{"2"});
    EXPECT_TRUE(boxes.boxes().empty());
}

// The engine's connection stays open between operations and transactions.
TEST_F(QueryPattern, OneConnectionServesManyOperationsAndTransactions) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(run(r::READ_SEHIR, "SELECT 1"), 5);
    for (int i = 0; i < 5; ++i) {
        db::Transaction tx(sqlObj);
        EXPECT_EQ(db::run(
                      sqlObj, &window, r::INSERT_TELSIP,
                      [](db::Session& s) {
                          db::execute_no_rows(
                              s, "INSERT INTO telsip (velnar_gurme_id) VALUES (778001)");
                          return 0;
                      },
                      {}, {}, &tx),
                  10);
        tx.commit();
    }
    EXPECT_EQ(sqlObj.connections_opened(), 2);  // one for operations, one for transactions
    EXPECT_EQ(
        testdb::column("oturum", "SELECT COUNT(*) FROM telsip WHERE velnar_gurme_id=778001")[0],
        "5");
    EXPECT_TRUE(boxes.boxes().empty());
}

// The server ends a killed connection on its own thread: until it is off the
// process list, the client may not have seen it go.
void wait_until_gone(int connectionId) {
    const std::string query = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                              std::to_string(connectionId);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (testdb::column("oturum", query) != std::vector<std::string>{"0"}) {
        ASSERT_LT(std::chrono::steady_clock::now(), until)
            << "connection " << connectionId << " still there 3 minutes after KILL";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Killed from the server's side between two operations: the next one finds
// out by its ping, opens a new connection and runs once, without a box.
TEST_F(QueryPattern, KilledConnectionIsReopenedByTheNextOperation) {
    const auto connection_id = [&] {
        return db::run(sqlObj, &window, r::READ_SEHIR, [](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery("SELECT CONNECTION_ID()"));
            return rs->next() ? static_cast<int>(rs->getInt64(1)) : -100;
        });
    };
    const int first = connection_id();
    ASSERT_GT(first, 0);
    EXPECT_EQ(connection_id(), first);
    // A pause of 200 ms makes the next operation ping; here every one does,
    // so no pause is needed however slow the machine.
    EXPECT_EQ(sqlObj.pingAfterIdle, std::chrono::milliseconds(200));
    sqlObj.pingAfterIdle = std::chrono::milliseconds(0);
    testdb::exec("KILL " + std::to_string(first));
    wait_until_gone(first);
    const int second = connection_id();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(sqlObj.connections_opened(), 2);
    EXPECT_TRUE(boxes.boxes().empty());

    // Killed and used at once (no pause, so no ping): the statement fails as
    // any lost connection does, and is not sent again; the one after that
    // runs on a new connection.
    sqlObj.pingAfterIdle = std::chrono::hours(1);
    testdb::exec("KILL " + std::to_string(second));
    wait_until_gone(second);
    EXPECT_EQ(connection_id(), r::READ_SEHIR.error_result);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "READ_SEHIR");
    EXPECT_GT(connection_id(), second);
}

// The server dropped the transaction's connection after its last statement:
// the commit must say so, or an order would be approved that the database
// never kept. The next transaction runs on a new connection.
TEST_F(QueryPattern, CommitOnAConnectionTheServerKilledIsAnError) {
    const std::string count = "SELECT COUNT(*) FROM telsip WHERE velnar_gurme_id=778101";
    {
        db::Transaction tx(sqlObj);
        std::unique_ptr<sql::Statement> st(tx.connection().createStatement());
        st->execute("INSERT INTO oturum.telsip (velnar_gurme_id) VALUES (778101)");
        std::unique_ptr<sql::ResultSet> rs(st->executeQuery("SELECT CONNECTION_ID()"));
        ASSERT_TRUE(rs->next());
        testdb::exec("KILL CONNECTION " + std::to_string(rs->getInt64(1)));
        try {
            tx.commit();
            ADD_FAILURE() << "the commit reported success on a killed connection";
        } catch (const sql::SQLException& e) {
            EXPECT_TRUE(SQL_VARIABLES::connection_error(e.getErrorCode())) << e.getErrorCode();
            // What the import's failure count reads: an outage, no order's fault.
            EXPECT_EQ(db::last_error_code(), e.getErrorCode());
        }
    }
    EXPECT_EQ(testdb::column("oturum", count), std::vector<std::string>{"0"});
    {
        db::Transaction tx(sqlObj);
        std::unique_ptr<sql::Statement> st(tx.connection().createStatement());
        st->execute("INSERT INTO oturum.telsip (velnar_gurme_id) VALUES (778101)");
        tx.commit();
    }
    EXPECT_EQ(testdb::column("oturum", count), std::vector<std::string>{"1"});
    EXPECT_EQ(sqlObj.connections_opened(), 2);
}

// A bridge cut off in the middle of a transaction must not keep its locks:
// the server ends a connection that falls silent inside a transaction. One
// resting between operations holds nothing and stays, silent for longer, so
// the next operation runs on it instead of on a new connection.
TEST_F(QueryPattern, OnlyAConnectionSilentInsideATransactionIsEnded) {
    sqlObj.transactionIdleSeconds = 1;
    const auto connection_id = [](sql::Connection& c) {
        std::unique_ptr<sql::Statement> st(c.createStatement());
        std::unique_ptr<sql::ResultSet> rs(st->executeQuery("SELECT CONNECTION_ID()"));
        return rs->next() ? static_cast<int>(rs->getInt64(1)) : -100;
    };
    const auto operation_connection = [&] {
        return db::run(sqlObj, &window, r::READ_SEHIR,
                       [&](db::Session& s) { return connection_id(s.connection); });
    };
    const int resting = operation_connection();
    ASSERT_GT(resting, 0);
    {
        db::Transaction tx(sqlObj);
        std::unique_ptr<sql::Statement> st(tx.connection().createStatement());
        st->execute("INSERT INTO oturum.telsip (velnar_gurme_id) VALUES (778201)");
        wait_until_gone(connection_id(tx.connection()));
        EXPECT_THROW(tx.commit(), sql::SQLException);
    }
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip WHERE velnar_gurme_id=778201"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(operation_connection(), resting);
    EXPECT_EQ(sqlObj.connections_opened(), 2);
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
