// Message boxes as the operator meets them: who they block, and how a stop
// closes them. Real QMessageBoxes, shown under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "app/main_window.h"
#include "os/message_box.h"
#include "os/qt_message_box.h"

namespace {

using namespace std::chrono_literals;

// Outer bound of every wait here; each ends as soon as its event comes.
constexpr std::chrono::milliseconds kOuterBound = 3min;

// Runs `f` on a thread of its own; finished() waits for it up to the bound.
class Asker {
  public:
    explicit Asker(std::function<void()> f)
        : future_(done_.get_future()), thread_([this, f = std::move(f)] {
              f();
              done_.set_value();
          }) {}
    ~Asker() { thread_.join(); }
    bool finished(std::chrono::milliseconds limit = kOuterBound) {
        return future_.wait_for(limit) == std::future_status::ready;
    }

  private:
    std::promise<void> done_;
    std::future<void> future_;  // taken before the thread starts
    std::thread thread_;
};

// Calls the stop as the window thread comes to the first call queued on
// the application object, before that call runs.
struct StopAtFirstQueuedCall : QObject {
    bool stopped = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall && !stopped) {
            stopped = true;
            os::cancel_message_boxes();
        }
        return false;
    }
};

int argc = 1;
char arg0[] = "message_box_test";
char* argv[] = {arg0, nullptr};

class Boxes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        os::install_qt_message_boxes();
        os::show_boxes_without_screen(true);
    }
    void TearDown() override { os::allow_message_boxes_again(); }

    static QMessageBox* open_box() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        }
        return nullptr;
    }

    // Handles events until `done` holds or the limit passed (an outer bound).
    static bool serve_until(const std::function<bool()>& done,
                            std::chrono::milliseconds limit = kOuterBound) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
};

// What the test saw while a box asked for by another thread was up.
struct Seen {
    bool box = false;
    Qt::WindowModality modality = Qt::NonModal;
    bool blocks_application = false;  // the box is the application's modal window
    bool asker_waiting = false;
};

TEST_F(Boxes, BoxWithoutOwnerBlocksNoWindowAndOwnedBoxBlocksOnlyTheBoard) {
    MainWindow board;
    board.show();
    struct Case {
        os::WindowHandle owner;
        Qt::WindowModality modality;
    };
    for (const Case& c : {Case{nullptr, Qt::NonModal}, Case{&board, Qt::WindowModal}}) {
        SCOPED_TRACE(c.owner ? "owned by the board" : "without owner");
        std::atomic<int> answer{-1};
        std::thread asker([&] {
            answer =
                os::MessageBox(c.owner, "Lost connection", "READ_SEHIR", os::kMbIconExclamation);
        });
        Seen seen;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            QMessageBox* box = open_box();
            if (!box)
                return;
            probe.stop();
            seen.box = true;
            seen.modality = box->windowModality();
            seen.blocks_application = QGuiApplication::modalWindow() != nullptr &&
                                      QGuiApplication::modalWindow() == box->windowHandle() &&
                                      box->windowModality() == Qt::ApplicationModal;
            seen.asker_waiting = answer == -1;
            // The operator answers.
            box->button(QMessageBox::Ok)->click();
        });
        probe.start();
        EXPECT_TRUE(serve_until([&] { return answer != -1; }));
        asker.join();
        ASSERT_TRUE(seen.box);
        EXPECT_EQ(seen.modality, c.modality);
        EXPECT_FALSE(seen.blocks_application);
        EXPECT_TRUE(seen.asker_waiting);
        EXPECT_EQ(answer, os::kIdOk);
    }
}

TEST_F(Boxes, StopClosesTheOpenBoxAndLaterBoxesReturnAtOnce) {
    // A box on the window thread, in its own event loop, when the stop comes.
    QTimer stop;
    stop.setInterval(10);
    QObject::connect(&stop, &QTimer::timeout, &stop, [&] {
        if (open_box()) {
            stop.stop();
            os::cancel_message_boxes();
        }
    });
    stop.start();
    EXPECT_EQ(os::MessageBox(nullptr, "text", "caption", os::kMbOk), 0);
    EXPECT_EQ(open_box(), nullptr);

    // From another thread, with nobody serving the window thread: it must not
    // wait (were it waiting for this thread, it would never end).
    std::atomic<bool> returned{false};
    std::atomic<int> answer{-1};
    {
        Asker asker([&] {
            answer = os::MessageBox(nullptr, "later", "caption", os::kMbOk);
            returned = true;
        });
        EXPECT_TRUE(asker.finished()) << "no answer within 3 minutes without the window thread";
        // Let it go in any case, so a failure does not hang the test.
        serve_until([&] { return returned.load(); });
    }
    EXPECT_EQ(answer, 0);
}

TEST_F(Boxes, StopAnswersABoxAskedForBeforeItAndHandledAfter) {
    // The worker's request is queued on the window thread; the stop comes
    // before the window thread gets to it.
    std::atomic<int> answer{-1};
    StopAtFirstQueuedCall stopper;
    qApp->installEventFilter(&stopper);
    std::thread asker([&] { answer = os::MessageBox(nullptr, "queued", "caption", os::kMbOk); });
    EXPECT_TRUE(serve_until([&] { return answer != -1; }));
    asker.join();
    qApp->removeEventFilter(&stopper);
    EXPECT_TRUE(stopper.stopped) << "the request reached the window thread";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(open_box(), nullptr);
}

TEST(BoardStop, NotificationAfterTheStopDoesNotWaitForTheWindowThread) {
    if (!QApplication::instance())
        new QApplication(argc, argv);
    MainWindow board;
    board.stop_serving_worker();
    std::atomic<bool> returned{false};
    {
        Asker worker([&] {
            board.send_message(os::kMessageOrderImported);
            returned = true;
        });
        EXPECT_TRUE(worker.finished()) << "no return within 3 minutes without the window thread";
        const auto until = std::chrono::steady_clock::now() + kOuterBound;
        while (!returned && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(board.orders_notified(), 0);
}

}  // namespace
