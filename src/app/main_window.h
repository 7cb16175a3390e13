#pragma once

#include <QBasicTimer>
#include <QWidget>
#include <atomic>

#include "os/window.h"

// The board window. The worker reaches it only through the os::Window calls,
// which are safe from any thread.
class MainWindow : public QWidget, public os::Window {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    void request_repaint(bool erase_background) override;
    long send_message(unsigned message) override;

    // The bridge is stopping: from now on send_message returns at once, so a
    // worker never waits for a window thread that is waiting for it.
    void stop_serving_worker() { stopping_ = true; }

    // Starts the board's repaint tick.
    void start_repaint_timer();

    static constexpr int kRepaintPeriodMs = 1500;
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 740;

    // How many window messages 1152 were handled (the worker waits for each).
    int orders_notified() const { return orders_notified_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    long window_message(unsigned message);

    QBasicTimer repaint_timer_;
    int orders_notified_ = 0;
    std::atomic<bool> stopping_{false};
};
