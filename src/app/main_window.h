#pragma once

#include <QBasicTimer>
#include <QWidget>
#include <atomic>
#include <string>

#include "board/click_dispatch.h"
#include "os/window.h"

class HTTP_ENGINE;
class OrderSound;
class PaintX;

// The board window. The worker reaches it only through the os::Window calls,
// which are safe from any thread.
class MainWindow : public QWidget, public os::Window {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    // The board painted from `board`; store squares hand their store to `openClose`.
    MainWindow(HTTP_ENGINE& board, HTTP_ENGINE& openClose, PaintX& painter,
               QWidget* parent = nullptr);

    void request_repaint(bool erase_background) override;
    long send_message(unsigned message) override;

    // The bridge is stopping: from now on send_message returns at once, so a
    // worker never waits for a window thread that is waiting for it.
    void stop_serving_worker() { stopping_ = true; }

    // A line of the start-up's own in the header strip, right of the clock
    // (UTF-8, red), in place of the board's own line there; empty takes it
    // away. The clock keeps moving meanwhile. Window thread only.
    void set_header_notice(const std::string& text);
    const std::string& header_notice() const { return header_notice_; }

    // Starts the board's repaint tick.
    void start_repaint_timer();

    static constexpr int kRepaintPeriodMs = 1500;
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 740;

    // How many window messages 1152 were handled (the worker waits for each).
    int orders_notified() const { return orders_notified_; }

    // The two dialogs the board's clicks open; empty hooks open nothing.
    BoardDialogs dialogs;
    // What the last left click did, and how many paints the window has done.
    BoardClick last_click() const { return last_click_; }
    int paints() const { return paints_; }

    // Sounds on each imported order (none when empty or turned off).
    void set_order_sound(OrderSound* sound) { sound_ = sound; }
    // How often the window asked to be flagged because an order came in while
    // it was not the active window.
    int alerts() const { return alerts_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    long window_message(unsigned message);

    HTTP_ENGINE& board_;
    HTTP_ENGINE& openClose_;
    PaintX& painter_;
    QBasicTimer repaint_timer_;
    int orders_notified_ = 0;
    BoardClick last_click_ = BoardClick::Nothing;
    int paints_ = 0;
    std::string header_notice_;
    int alerts_ = 0;
    int wheel_rest_ = 0;
    OrderSound* sound_ = nullptr;
    std::atomic<bool> stopping_{false};
};
