// Stopping the bridge from the window thread while the worker waits for that
// thread: the worker's order notification and a worker's message box, with an
// order from the substitute platform service imported into the test database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/engine.h"
#include "app/main_window.h"
#include "app/shutdown.h"
#include "app/worker.h"
#include "os/gui_call.h"
#include "os/message_box.h"
#include "os/qt_message_box.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

int argc = 1;
char arg0[] = "shutdown_test";
char* argv[] = {arg0, nullptr};

constexpr std::int64_t kStore = 1201;

struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

// A deadlocked stop would hang the test program for ever; this turns it into a failure.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "the stop did not come back: deadlock\n");
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;  // under mutex_
    std::thread thread_;
};

// The worker's blocking calls into the window thread, counted as they start waiting.
class CallsWaiting {
  public:
    static void note() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        cv_.notify_all();
    }
    static void reset() {
        std::lock_guard lock(mutex_);
        count_ = 0;
    }
    // Whether a call is waiting, or was, within the limit.
    static bool wait_for_one(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [] { return count_ > 0; });
    }

  private:
    static inline std::mutex mutex_;
    static inline std::condition_variable cv_;
    static inline int count_ = 0;
};

// Who waits for the worker: the window thread handling its events (the
// program's own stop), or a thread serving nothing (the worker's destructor,
// a window thread busy elsewhere). Either way no call of the worker may hold it.
enum class Serve { Events, Nothing };

class StopWhileWorkerWaits : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        os::install_qt_message_boxes();
        os::show_boxes_without_screen(true);
    }

    void SetUp() override {
        os::allow_message_boxes_again();
        CallsWaiting::reset();
        os::call_waiting_hook = &CallsWaiting::note;
        testdb::load_one_store(sim.apiKey(kStore));
        std::string order = testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json");
        sim.add_order(kStore, order);
        const os::InstallSettings settings = sim.install_settings(trace.str());
        engine.init(settings);
        engine.sleeper = &no_pauses;
        engine.hWindow = &board;
        engine.READ_SEHIR();
        engine.READ_VELNAR_RESTAURANTS();
        engine.READ_STOK_TANIM_PELMORA();
        board.show();
    }
    void TearDown() override {
        os::call_waiting_hook = nullptr;
        os::allow_message_boxes_again();
    }

    static bool box_open() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    }

    static void serve_events() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    // Waits until the worker is held by its blocking call into the window
    // thread, which serves nothing meanwhile, then stops the bridge.
    void stop_while_worker_waits(Serve serve) {
        Watchdog watchdog(240s);  // covers the worker's destructor too
        PollingWorker worker(engine, rest, &board);
        worker.start();
        const bool waiting = CallsWaiting::wait_for_one(120s);
        EXPECT_TRUE(waiting) << "the worker never called into the window";
        request_bridge_stop({&engine}, &board);
        if (serve == Serve::Events) {
            EXPECT_TRUE(finish_worker(worker, 60s));
        } else {
            const bool ended = worker.stop(60s);
            EXPECT_TRUE(ended) << "the worker's call did not give up after the stop";
            if (!ended)
                worker.stop(60s, &serve_events);  // let it go, so the test can end
            // The call it left behind finds the bridge stopping and does nothing.
            serve_events();
        }
        EXPECT_FALSE(box_open());
    }

    void order_notification(Serve serve) {
        stop_while_worker_waits(serve);
        // The order was imported before the stop; the notification was not handled.
        EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "1");
        EXPECT_EQ(board.orders_notified(), 0);
    }

    void message_box(Serve serve) {
        testdb::exec_one(
            "CREATE TRIGGER oturum.refuse BEFORE INSERT ON oturum.orderitems FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'lines refused'");
        stop_while_worker_waits(serve);
        EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "0");
    }

    testsim::SimServer sim{R"({"stores":[{"storeId":1201,"warehouseId":880101,
        "storeGroupId":5501,"storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7",
        "active":true,"integrationIsActive":true,"orders":[]}]})"};
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    NoPauses no_pauses;
    MainWindow board;
    RESTAURANT rest;
};

TEST_F(StopWhileWorkerWaits, ForTheOrderNotification) {
    order_notification(Serve::Events);
}

TEST_F(StopWhileWorkerWaits, ForItsMessageBox) {
    message_box(Serve::Events);
}

TEST_F(StopWhileWorkerWaits, ForTheOrderNotificationWithNothingServed) {
    order_notification(Serve::Nothing);
}

TEST_F(StopWhileWorkerWaits, ForItsMessageBoxWithNothingServed) {
    message_box(Serve::Nothing);
}

// A call into the window that only the window thread can end (like Qt's
// blocking queued call): the stop gets the worker out by serving it.
TEST_F(StopWhileWorkerWaits, TheStopServesACallThatCannotGiveUp) {
    Watchdog watchdog(240s);
    int served = 0;  // on the window thread only
    PollingWorker worker(
        engine, [&] { os::call_and_wait<int>(&board, [&served] { return ++served; }, 0, {}); });
    worker.start();
    ASSERT_TRUE(CallsWaiting::wait_for_one(120s));
    request_bridge_stop({&engine}, &board);
    const bool ended = finish_worker(worker, 60s);
    EXPECT_TRUE(ended) << "the window thread did not serve the worker while waiting for it";
    if (!ended)
        worker.stop(60s, &serve_events);
    EXPECT_EQ(served, 1);
}

}  // namespace
