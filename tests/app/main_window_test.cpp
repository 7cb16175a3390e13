#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/engine.h"
#include "board/paintx.h"

namespace {

int argc = 1;
char arg0[] = "main_window_test";
char* argv[] = {arg0, nullptr};

QApplication& app() {
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

TEST(MainWindow, HasTheBoardsTitleAndSize) {
    app();
    MainWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VezaraZiriz"));
    EXPECT_EQ(w.geometry(), QRect(0, 0, 1024, 740));
}

// Calls the worker queues for the window thread, seen as that thread comes to
// them: whom they were for and whether the worker had returned by then.
struct QueuedCallWatch : QObject {
    explicit QueuedCallWatch(const std::atomic<bool>& r) : returned(r) {}
    const std::atomic<bool>& returned;
    std::vector<std::pair<std::string, bool>> calls;
    bool eventFilter(QObject* receiver, QEvent* e) override {
        if (e->type() != QEvent::MetaCall)
            return false;
        const std::string to = receiver->metaObject()->className();
        if (to == "MainWindow" || to == "os::detail::GuiCallRelay")
            calls.emplace_back(to, returned.load());
        return false;
    }
};

TEST(MainWindow, WorkerNotificationWaitsForTheWindowThread) {
    app();
    MainWindow w;
    w.show();
    std::atomic<long> result{-1};
    std::atomic<bool> returned{false};
    QueuedCallWatch watch(returned);
    app().installEventFilter(&watch);
    std::thread worker([&] {
        w.request_repaint(true);
        result = w.send_message(1152);
        returned = true;
    });
    // The worker stays blocked until this thread runs its event loop: when
    // the window thread comes to the notification, it has not returned.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!returned && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(returned) << "the notification got no answer within 3 minutes";
    worker.join();
    app().removeEventFilter(&watch);
    // The repaint comes to the window; the notification through the relay
    // that runs the worker's calls on the window thread.
    using Call = std::pair<std::string, bool>;
    EXPECT_EQ(watch.calls,
              (std::vector<Call>{{"MainWindow", false}, {"os::detail::GuiCallRelay", false}}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(w.orders_notified(), 1);
}

TEST(MainWindow, KeysChangeNothingAndClosingEndsTheEventLoop) {
    app();
    MainWindow w;
    w.show();
    for (int key : {Qt::Key_F1, Qt::Key_Escape, Qt::Key_Q}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier);
        QApplication::sendEvent(&w, &press);
        EXPECT_TRUE(w.isVisible());
    }
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(w.isVisible());
}

// A board with one store and two orders, painted once.
struct BoardWindow {
    HTTP_ENGINE engine;
    HTTP_ENGINE ackapa;
    PaintX painter;
    MainWindow w{engine, ackapa, painter};
    int details = 0;
    int openClose = 0;

    BoardWindow() {
        app();
        RESTAURANT s;
        s.storeId = 1;
        s.restName = "Moda";
        s.activeState = 100;
        ORDER_CLASS a, b;
        a.orderId = 11;
        b.orderId = 12;
        {
            std::lock_guard lock(engine.boardMutex);
            engine.VcRESTAURANTS = {s};
            engine.VcOrders = {a, b};
        }
        w.dialogs = {[this] { ++details; }, [this] { ++openClose; }};
        w.show();
        // The first paint comes once the window is exposed.
        for (int i = 0; i < 200 && w.paints() == 0; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_GT(w.paints(), 0);
    }

    void send(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent e(type, QPointF(p), QPointF(w.mapToGlobal(p)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
};

TEST(MainWindowBoard, PaintsTheBoardFromItsEngine) {
    BoardWindow b;
    EXPECT_EQ(b.w.grab().toImage().pixelColor(1, 400), QColor(202, 218, 186));
    EXPECT_EQ(b.w.grab().toImage().pixelColor(10, 400), QColor(176, 196, 222));
    ASSERT_EQ(b.painter.VcBoardOrders.size(), 2u);
    EXPECT_EQ(b.painter.VcBoardRESTAURANTS.at(0).rcOpenClose.left, 1024 / 4 + 1 - 26);
}

TEST(MainWindowBoard, LeftClicksRunTheDispatchOtherButtonsDoNot) {
    BoardWindow b;
    const RECTX det = b.painter.VcBoardOrders[1].rcDetailsButton;
    b.send(QEvent::MouseButtonPress, QPoint(det.left + 3, det.top + 3), Qt::RightButton);
    EXPECT_EQ(b.details, 0);
    b.send(QEvent::MouseButtonPress, QPoint(det.left + 3, det.top + 3));
    EXPECT_EQ(b.w.last_click(), BoardClick::Details);
    EXPECT_EQ(b.details, 1);
    EXPECT_EQ(b.painter.selectedOrder.orderId, 12u);
    EXPECT_EQ(b.openClose, 0);
    b.send(QEvent::MouseButtonPress, QPoint(700, 600));
    EXPECT_EQ(b.w.last_click(), BoardClick::Nothing);
    EXPECT_EQ(b.painter.selectedOrder.orderId, 0u);
}

// The second click of a double click does nothing: the dialog opens once.
TEST(MainWindowBoard, DoubleClickOnAStoreSquareOpensTheDialogOnce) {
    BoardWindow b;
    const RECTX sq = b.painter.VcBoardRESTAURANTS.at(0).rcOpenClose;
    const QPoint p(sq.left + 5, sq.top + 5);
    b.send(QEvent::MouseButtonPress, p);
    b.send(QEvent::MouseButtonRelease, p);
    b.send(QEvent::MouseButtonDblClick, p);
    b.send(QEvent::MouseButtonRelease, p);
    EXPECT_EQ(b.openClose, 1);
    EXPECT_EQ(b.ackapa.dialogRest.storeId, 1);
    EXPECT_TRUE(b.ackapa.dialogRest.SELECTED);
}

// While start-up waits for the database its notice takes the place of the
// board's own header line (here a long failing store), not a place over it,
// and the clock keeps moving: the window repaints on its own.
TEST(MainWindowBoard, TheStartupNoticeReplacesTheHeaderLineAndTheClockMoves) {
    BoardWindow b;
    StoreHealth failing;
    failing.storeId = 1;
    failing.storeName = "Moda";
    failing.failingSince = 1765700000;
    failing.failure = StoreHealth::Failure::Connection;
    failing.reason = std::string(200, 'x');
    {
        std::lock_guard lock(b.engine.boardMutex);
        b.engine.storeHealth[1] = failing;
        b.engine.VcOrders.clear();  // none read yet while start-up waits
    }
    const QImage healthy = b.w.grab().toImage();
    const int x = b.painter.clockRight() + 16;
    const auto lastInk = [&](const QImage& img) {
        int last = -1;
        for (int px = x; px < img.width(); ++px)
            for (int py = 0; py < 31; ++py)
                if (img.pixelColor(px, py) != QColor(202, 218, 186))
                    last = px;
        return last;
    };
    ASSERT_GT(lastInk(healthy), 900);  // the board's line runs to the right edge
    b.w.set_header_notice("veritabanı bekleniyor: 127.0.0.1:3306");
    const QImage waiting = b.w.grab().toImage();
    EXPECT_GT(lastInk(waiting), x);
    EXPECT_LT(lastInk(waiting), x + 400);
    // The notice's own request for a paint, then the tick's; the guard wakes
    // the wait now and then, so a tick that never comes ends it at the bound.
    const int start = b.w.paints();
    QTimer guard;
    guard.start(std::chrono::seconds(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (b.w.paints() < start + 2 && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_GE(b.w.paints(), start + 2);
}

TEST(MainWindowBoard, RepaintsEveryFifteenHundredMilliseconds) {
    BoardWindow b;
    EXPECT_EQ(MainWindow::kRepaintPeriodMs, 1500);
    b.w.start_repaint_timer();
    QApplication::processEvents();
    const int start = b.w.paints();
    // Nothing else asks for a paint, so two more come only from the timer;
    // the loop sleeps in the event wait until the timer's event.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (b.w.paints() < start + 2 && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_GE(b.w.paints(), start + 2);
}

}  // namespace
