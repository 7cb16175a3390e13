#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <atomic>
#include <thread>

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

TEST(MainWindow, WorkerNotificationWaitsForTheWindowThread) {
    app();
    MainWindow w;
    w.show();
    std::atomic<long> result{-1};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        w.request_repaint(true);
        result = w.send_message(1152);
        returned = true;
    });
    // The worker stays blocked until this thread runs its event loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    for (int i = 0; i < 200 && !returned; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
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

}  // namespace
