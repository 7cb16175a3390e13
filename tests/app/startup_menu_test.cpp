// The real program's start against the test database and the substitute
// platform service: the stores' menus become stock definitions once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/bridge_process.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

constexpr const char* kBoardUp = "board up after";
constexpr const char* kMenuPath = "/Menu/GetMenuDetailsByStoreAndStoreGroupId";

class StartupMenus : public ::testing::Test {
  protected:
    void SetUp() override {
        testdb::reload_schema();
        // The sample's stores, and the POS products the sample already knows.
        testdb::exec(
            sim.sample_stores_sql() +
            "INSERT INTO stocks.stckdef (stcode,`type`,stname,unit,kdv,sellp1,sku) VALUES"
            " (1001,1,'Tavuk Dürüm','ad',8,95,'7100001'),(1002,1,'Et Dürüm','ad',8,145,'7100002'),"
            " (1003,1,'Kıymalı Pide','ad',8,120,'7100003'),"
            " (1004,1,'Kaşarlı Sucuklu Pide','ad',8,150,'7100004'),"
            " (1005,1,'Ayran','ad',8,25,'7100005'),(1006,1,'Şalgam Suyu','ad',8,30,'7100006')");
    }

    std::map<std::string, std::string> env() {
        auto e = testbridge::test_environment(trace.str());
        e.merge(sim.bridge_environment());
        return e;
    }

    // Starts the bridge, waits for the board and closes it again.
    std::string start_once() {
        testbridge::BridgeProcess bridge(PELMORAVELNAR_EXE, env());
        EXPECT_TRUE(bridge.started());
        EXPECT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
        EXPECT_EQ(bridge.stop(), 0) << bridge.output();
        return bridge.output();
    }

    // How often the server was asked for the POS stock list while `run` ran
    // (its general log, kept in a table for the while).
    static int stock_list_reads(const std::function<void()>& run) {
        testdb::exec("TRUNCATE mysql.general_log; SET GLOBAL log_output='TABLE', general_log=1");
        run();
        testdb::exec("SET GLOBAL general_log=0");
        return std::stoi(testdb::column("mysql",
                                        "SELECT COUNT(*) FROM general_log WHERE argument LIKE "
                                        "'SELECT stcode,model,stname,%FROM stckdef%'")
                             .at(0));
    }

    static std::vector<std::string> created() {
        return testdb::column("stocks",
                              "SELECT CONCAT_WS('|',stcode,sku) FROM stckdef WHERE `type`=333 "
                              "ORDER BY stcode");
    }

    testsim::SimServer sim{testsim::SimServer::sample_scenario()};
    testenv::TempDir trace;
};

TEST_F(StartupMenus, TheFirstStartCreatesTheMissingProductsAndTheSecondNothing) {
    std::string first;
    // Read once, and once more after the missing products were made; the
    // other engines get a copy.
    EXPECT_EQ(stock_list_reads([&] { first = start_once(); }), 2);
    // 16 menu items on two stores; six are known and Ayran is on both menus.
    const std::vector<std::string> expected{"60662|7100101", "60663|7100102", "60664|7100103",
                                            "60665|7100104", "60666|7100201", "60667|7100202",
                                            "60668|7100203", "60669|7100204", "606610|7100205"};
    EXPECT_EQ(created(), expected);
    // The definitions as read again after creating them.
    EXPECT_NE(first.find("2 stores, 15 stock definitions"), std::string::npos) << first;
    EXPECT_EQ(first.find("[EXECUTE_INSERT_REST_QUERY]"), std::string::npos) << first;

    // The menus are fetched before the worker asks for any order.
    const auto requests = sim.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, kMenuPath);
    EXPECT_EQ(requests[1].target, kMenuPath);
    for (std::size_t i = 2; i < requests.size(); ++i) EXPECT_NE(requests[i].target, kMenuPath);
    EXPECT_TRUE(
        std::filesystem::exists(trace.path() / "dedudodadoraz" / "menu_of_store_880202.txt"));

    std::string second;
    EXPECT_EQ(stock_list_reads([&] { second = start_once(); }), 1);  // nothing missing
    EXPECT_EQ(created(), expected);
    EXPECT_NE(second.find("2 stores, 15 stock definitions"), std::string::npos) << second;
    EXPECT_FALSE(std::filesystem::exists(trace.path() / "dedudodadoraz" / "sql_insert_hata.txt"));
}

TEST_F(StartupMenus, ARefusedInsertIsReportedAndTheStartGoesOn) {
    testdb::exec(
        "CREATE TRIGGER stocks.no_new_stock BEFORE INSERT ON stocks.stckdef FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no new stock today'");
    const std::string out = start_once();
    EXPECT_NE(out.find("[EXECUTE_INSERT_REST_QUERY] no new stock today"), std::string::npos) << out;
    EXPECT_NE(out.find("2 stores, 6 stock definitions"), std::string::npos) << out;
    EXPECT_TRUE(created().empty());
    const std::string traced =
        testenv::read_file(trace.path() / "dedudodadoraz" / "sql_insert_hata.txt");
    EXPECT_EQ(traced.rfind("INSERT INTO stckdef (", 0), 0u) << traced;
    EXPECT_NE(traced.find("\n sql e.what() : \nno new stock today"), std::string::npos) << traced;
}

}  // namespace
