// The real program stopped by SIGTERM and SIGINT while a message box holds a
// thread, and refusing to start without libcurl. Boxes are real boxes here,
// shown under the offscreen platform, where only a stop can close them.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "os/sleeper.h"
#include "support/bridge_process.h"
#include "support/child_process.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Bridge = testbridge::BridgeProcess;

constexpr const char* kBoardUp = "board up after";
// An outer bound for anything the bridge does here, however busy the machine.
constexpr auto kLimit = std::chrono::seconds(120);
constexpr std::int64_t kStore = 1201;
constexpr std::int64_t kSecondStore = 1202;

class StopSignals : public ::testing::Test {
  protected:
    void SetUp() override { testdb::load_one_store(sim.apiKey(kStore)); }

    std::map<std::string, std::string> env() {
        auto e = testbridge::test_environment(trace.str());
        e.merge(sim.bridge_environment());
        e["PELMORA_TEST_SHOW_BOXES"] = "1";
        return e;
    }

    testsim::SimServer sim{R"({"stores":[{"storeId":1201,"warehouseId":880101,
        "storeGroupId":5501,"storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7",
        "active":true,"integrationIsActive":true,"orders":[]},{"storeId":1202,
        "warehouseId":880202,"storeGroupId":5502,"storeName":"Çınaraltı",
        "apiKey":"key-1202-Pz4wKd8Rn3","active":true,"integrationIsActive":true,"orders":[]}]})"};
    testenv::TempDir trace;
    // Run as a private copy under a name of its own (BridgeProcess), so a
    // bridge running elsewhere on this machine does not refuse it.
    std::string exe = PELMORAVELNAR_EXE;
};

TEST_F(StopSignals, EndAStartUpBoxAndTheProgram) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        auto e = env();
        e["PELMORA_AES_KEY"] = "too short";  // the start-up box about the key
        Bridge bridge(exe, e);
        ASSERT_TRUE(bridge.wait_for_output("message box waiting: [AES_KEY]", kLimit))
            << bridge.output();
        EXPECT_EQ(bridge.stop(kLimit, sig), 0) << bridge.output();
    }
}

TEST_F(StopSignals, EndAWorkersBoxAndTheProgram) {
    sim.add_order(kStore, testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json"));
    testdb::exec_one(
        "CREATE TRIGGER oturum.refuse BEFORE INSERT ON oturum.orderitems FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'lines refused'");
    Bridge bridge(exe, env());
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp, kLimit)) << bridge.output();
    ASSERT_TRUE(bridge.wait_for_output("[INSERT_ORDER_ITEMS] lines refused", kLimit))
        << bridge.output();
    ASSERT_TRUE(bridge.wait_for_output("message box waiting: [INSERT_ORDER_ITEMS]", kLimit))
        << bridge.output();
    EXPECT_EQ(bridge.stop(kLimit), 0) << bridge.output();
}

TEST_F(StopSignals, WithNothingOpenTheWorkersRestEndsWithTheStop) {
    // Nothing holds a thread; the worker has asked for the store's orders and
    // rests (between stores, then between cycles) when the stop comes.
    Bridge bridge(exe, env());
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp, kLimit)) << bridge.output();
    const auto polled = [&] {
        for (const auto& r : sim.requests())
            if (r.path.find("PendingOrdersWithStores") != std::string::npos)
                return true;
        return false;
    };
    // The service records each request as it comes: each one wakes the wait.
    ASSERT_TRUE(testenv::wait_for_change(sim.recordFile().parent_path(), polled, kLimit))
        << bridge.output();
    EXPECT_EQ(bridge.stop(kLimit), 0) << bridge.output();
}

// The real pause returns once the stop is asked for, however long it was to be:
// a ten-minute pause is cut short within the outer bound.
TEST(RealPause, EndsWhenTheStopIsAskedFor) {
    std::atomic<bool> stop{false};
    std::promise<void> ended;
    std::future<void> pause_over = ended.get_future();
    std::thread pausing([&] {
        os::Sleeper::real().sleep_until_stop(600'000, stop);
        ended.set_value();
    });
    stop = true;
    const bool over = pause_over.wait_for(kLimit) == std::future_status::ready;
    EXPECT_TRUE(over) << "the pause went on after the stop";
    if (over)
        pausing.join();
    else
        pausing.detach();  // the program ends long before it would
}

TEST_F(StopSignals, TwoStoresAndAWorkerCycleThenTheStop) {
    // Built with ThreadSanitizer (scripts/tsan.sh) this is the start-up race
    // check: the board's first lists are read while the worker starts
    // replacing them, and a report ends the program with status 66.
    testdb::exec(
        "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,storeGroupId,"
        "storeId,restName,domain) VALUES ('" +
        sim.apiKey(kSecondStore) +
        "','s',880202,5502,1202,'Çınaraltı','d');"
        "INSERT INTO oturum.z_velnar (orderId,telsipid,storeId) VALUES (501,1,1201)");
    Bridge bridge(exe, env());
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    EXPECT_NE(bridge.output().find("2 stores, 1 stock definitions, 1 recent orders"),
              std::string::npos)
        << bridge.output();
    // A whole cycle, lists replaced, once the first store's detail is asked for again.
    const auto details = [&] {
        int n = 0;
        for (const auto& r : sim.requests())
            n += r.path.find("GetStoreDetail") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(testenv::wait_for_change(sim.recordFile().parent_path(),
                                         [&] { return details() >= 3; }, kLimit))
        << details() << " detail requests";
    // Under ThreadSanitizer a report ends the bridge with status 66.
    EXPECT_EQ(bridge.stop(kLimit), 0) << bridge.output();
}

TEST_F(StopSignals, LibcurlIsSetUpFirstAndAFailureRefusesTheStart) {
    auto e = env();
    e["LD_PRELOAD"] = CURL_INIT_PROBE;
    {
        Bridge bridge(exe, e);
        ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
        // Before Qt or the database driver started a thread of their own.
        EXPECT_NE(bridge.output().find("curl_global_init with 1 threads, before Qt's application"),
                  std::string::npos)
            << bridge.output();
        EXPECT_EQ(bridge.stop(), 0);
    }
    e["PELMORA_TEST_CURL_INIT_FAILS"] = "1";
    e.erase("PELMORA_TEST_SHOW_BOXES");
    Bridge bridge(exe, e);
    EXPECT_EQ(bridge.wait_exit(), 1);
    EXPECT_NE(bridge.output().find("[libcurl] libcurl could not be set up (Failed initialization)"),
              std::string::npos)
        << bridge.output();
    EXPECT_EQ(bridge.output().find(kBoardUp), std::string::npos);
}

}  // namespace
