// Stopping the bridge from the window thread while the worker waits for that
// thread: the worker's order notification and a worker's message box, with an
// order from the substitute platform service imported into the test database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/engine.h"
#include "app/main_window.h"
#include "app/shutdown.h"
#include "app/worker.h"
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
              const auto until = std::chrono::steady_clock::now() + limit;
              while (!done_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(10ms);
              if (!done_) {
                  std::fprintf(stderr, "the stop did not come back: deadlock\n");
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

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
    void TearDown() override { os::allow_message_boxes_again(); }

    static bool box_open() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    }

    // Starts the worker and lets it run into its blocking call: the window
    // thread serves nothing meanwhile, as when it is busy elsewhere.
    void stop_while_worker_waits() {
        Watchdog watchdog(60s);  // covers the worker's destructor too
        PollingWorker worker(engine, rest, &board);
        worker.start();
        std::this_thread::sleep_for(2s);
        request_bridge_stop({&engine}, &board);
        EXPECT_TRUE(finish_worker(worker, 10s));
        EXPECT_FALSE(box_open());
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
    stop_while_worker_waits();
    // The order was imported before the stop; the notification was not handled.
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "1");
    EXPECT_EQ(board.orders_notified(), 0);
}

TEST_F(StopWhileWorkerWaits, ForItsMessageBox) {
    testdb::exec_one(
        "CREATE TRIGGER oturum.refuse BEFORE INSERT ON oturum.orderitems FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'lines refused'");
    stop_while_worker_waits();
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "0");
}

}  // namespace
