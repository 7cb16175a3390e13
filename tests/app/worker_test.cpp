#include "app/worker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/engine.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

struct RecordingSleeper : os::Sleeper {
    std::vector<int> pauses;
    void sleep_ms(int ms) override { pauses.push_back(ms); }
};

// Notes the engine's busy flag at every repaint request.
struct BusyWatcher : os::Window {
    explicit BusyWatcher(HTTP_ENGINE& e) : engine(e) {}
    HTTP_ENGINE& engine;
    std::vector<bool> busy_at_repaint;
    void request_repaint(bool) override { busy_at_repaint.push_back(engine.busyFlag); }
    long send_message(unsigned) override { return 0; }
};

class WorkerCycle : public ::testing::Test {
  protected:
    void SetUp() override {
        FILE_CLASS::set_base_folder(trace.str());
        engine.fileObj = FILE_CLASS();
        engine.sleeper = &sleeper;
        engine.hWindow = &window;
        // Nothing listens here: every exchange fails fast.
        engine.platform.API_HOST = "127.0.0.1";
        engine.platform.API_PORT = static_cast<std::uint16_t>(testdb::closed_port());
        engine.platform.AES_KEY = std::string(32, 'k');
    }
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    RecordingSleeper sleeper;
    BusyWatcher window{engine};
    BusyWatcher mainWindow{engine};
    RESTAURANT rest;
};

TEST_F(WorkerCycle, WithoutStoresOnlyTheBusyFlagAndTheRest) {
    run_polling_cycle(engine, rest, &mainWindow);
    EXPECT_EQ(sleeper.pauses, std::vector<int>{5000});
    EXPECT_EQ(window.busy_at_repaint, (std::vector<bool>{true, false}));
    EXPECT_EQ(mainWindow.busy_at_repaint, std::vector<bool>{false});
    EXPECT_FALSE(engine.busyFlag);
}

TEST_F(WorkerCycle, FailedExchangesLeaveEveryStoreAsItWasAndTheCycleGoesOn) {
    RESTAURANT a, b;
    a.storeId = 1;
    a.warehouseId = 11;
    a.activeState = 100;
    a.integrationActive = true;
    b.storeId = 2;
    b.warehouseId = 22;
    engine.VcRESTAURANTS = {a, b};
    rest.strPendingReply = "from an earlier store";

    run_polling_cycle(engine, rest, &mainWindow);

    EXPECT_EQ(sleeper.pauses, (std::vector<int>{1000, 1000, 1000, 1000, 5000}));
    EXPECT_EQ(engine.VcRESTAURANTS[0].activeState, 100);
    EXPECT_TRUE(engine.VcRESTAURANTS[0].integrationActive);
    EXPECT_EQ(engine.VcRESTAURANTS[0].detail.active, "");
    EXPECT_EQ(rest.storeId, 2);  // the last store polled
    EXPECT_EQ(rest.strPendingReply, "");
    EXPECT_EQ(engine.strReply, "");
    // Empty detail replies are still traced, one file per store and day.
    engine.timeObj.GET_SYS_TIME();
    for (int w : {11, 22}) {
        const auto file =
            trace.path() / "dedudodadoraz" /
            ("get_rest_detail_of_" + std::to_string(w) + "___" + engine.timeObj.szDate + ".txt");
        EXPECT_EQ(testenv::read_file(file).size(), 83u) << file;
    }
}

// Asks the engine to stop at its first pause.
struct StopAtFirstPause : os::Sleeper {
    explicit StopAtFirstPause(HTTP_ENGINE& e) : engine(e) {}
    HTTP_ENGINE& engine;
    std::vector<int> pauses;
    void sleep_ms(int ms) override {
        pauses.push_back(ms);
        engine.stopRequest = true;
    }
};

TEST_F(WorkerCycle, StopRequestLeavesOutTheStoresAndStepsStillAhead) {
    RESTAURANT a, b;
    a.storeId = 1;
    b.storeId = 2;
    engine.VcRESTAURANTS = {a, b};
    StopAtFirstPause stopper(engine);
    engine.sleeper = &stopper;
    run_polling_cycle(engine, rest, &mainWindow);
    // The first store's detail, then nothing: no second store, no pending
    // orders, no mirror refresh or status sync, no rest.
    EXPECT_EQ(stopper.pauses, std::vector<int>{1000});
    EXPECT_EQ(rest.storeId, 0);
    EXPECT_FALSE(engine.busyFlag);
    EXPECT_EQ(window.busy_at_repaint, (std::vector<bool>{true, false}));
}

// The real sleeper, with the rest made longer than the stop's outer bound:
// only a stop that cuts the rest short lets the worker end within it.
struct LongRealRest : os::Sleeper {
    std::promise<int> resting;  // the length of the rest the cycle asked for
    bool told = false;
    void sleep_ms(int ms) override { os::Sleeper::real().sleep_ms(ms); }
    void sleep_until_stop(int ms, const std::atomic<bool>& stop) override {
        if (!told) {
            told = true;
            resting.set_value(ms);
        }
        os::Sleeper::real().sleep_until_stop(60 * 60 * 1000, stop);
    }
};

TEST(PollingWorker, StopCutsTheRestShort) {
    // The stop comes during the rest of the first cycle.
    HTTP_ENGINE engine;
    LongRealRest sleeper;
    engine.sleeper = &sleeper;
    auto resting = sleeper.resting.get_future();
    RESTAURANT rest;
    PollingWorker worker(engine, rest, nullptr);
    worker.start();
    ASSERT_EQ(resting.wait_for(std::chrono::minutes(3)), std::future_status::ready)
        << "the worker did not come to its rest within 3 minutes";
    EXPECT_EQ(resting.get(), 5000);
    EXPECT_TRUE(worker.stop(std::chrono::minutes(3)));
}

TEST(PollingWorker, StopsAfterTheCycleUnderWay) {
    HTTP_ENGINE engine;
    RecordingSleeper sleeper;
    engine.sleeper = &sleeper;
    RESTAURANT rest;
    PollingWorker worker(engine, rest, nullptr);
    worker.start();
    while (worker.cycles_done() < 3) std::this_thread::yield();
    EXPECT_TRUE(worker.stop(std::chrono::minutes(3)));
    EXPECT_GE(worker.cycles_done(), 3);
    EXPECT_FALSE(engine.busyFlag);
}

// The first rest throws, as a failed allocation would anywhere in a cycle:
// the worker says so once, rests, and goes on cycling.
struct ThrowsOnce : os::Sleeper {
    std::mutex mutex;
    int calls = 0;
    void sleep_ms(int) override {
        std::lock_guard lock(mutex);
        if (++calls == 1)
            throw std::length_error("basic_string::_M_create");
    }
};

TEST(PollingWorker, AnUnexpectedErrorEndsOnlyTheCycleAndIsSaidOnce) {
    testenv::TempDir trace;
    FILE_CLASS::set_base_folder(trace.str());
    HTTP_ENGINE engine;
    engine.fileObj = FILE_CLASS();
    ThrowsOnce sleeper;
    engine.sleeper = &sleeper;
    RESTAURANT rest;
    PollingWorker worker(engine, rest, nullptr);
    testing::internal::CaptureStderr();
    worker.start();
    while (worker.cycles_done() < 3) std::this_thread::yield();
    EXPECT_TRUE(worker.stop(std::chrono::minutes(3)));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "pelmoravelnar: polling cycle abandoned after an unexpected error: "
              "basic_string::_M_create\n");
    EXPECT_NE(testenv::read_file(trace.path() / "dedudodadoraz" / "worker_errors.txt")
                  .find("basic_string::_M_create"),
              std::string::npos);
    EXPECT_FALSE(engine.busyFlag);
}

// With a keep period set, the worker clears old traces when it starts and
// then once a day, not every cycle.
TEST(TraceRetention, OncePerDayFromTheFirstCycle) {
    testenv::TempDir trace;
    FILE_CLASS::set_base_folder(trace.str());
    HTTP_ENGINE engine;
    engine.fileObj = FILE_CLASS();
    engine.traceKeepDays = 2;
    const std::int64_t day = 86400, start = 1765700000;
    const auto old_file = [&](const char* name) {
        const std::string path = engine.fileObj.trace_path(name);
        engine.fileObj.Write_File_APPEND_With_TIMESTAMP(path, "x");
#ifdef _WIN32
        std::filesystem::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(
                      static_cast<std::time_t>(start - 5 * day))));
#else
        const timespec times[2] = {{start - 5 * day, 0}, {start - 5 * day, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
        return path;
    };
    const std::string a = old_file("a.txt");
    engine.prune_traces_when_due(start);
    EXPECT_FALSE(std::filesystem::exists(a));
    const std::string b = old_file("b.txt");
    engine.prune_traces_when_due(start + day - 1);  // not a day later yet
    EXPECT_TRUE(std::filesystem::exists(b));
    engine.prune_traces_when_due(start + day);
    EXPECT_FALSE(std::filesystem::exists(b));
}

}  // namespace
