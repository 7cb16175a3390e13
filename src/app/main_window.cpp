#include "app/main_window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QThread>
#include <QTimerEvent>

#include "os/gui_call.h"

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("VezaraZiriz"));
    setGeometry(0, 0, kWidth, kHeight);
    // The painter covers the whole client area; nothing is erased separately.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MainWindow::start_repaint_timer() {
    repaint_timer_.start(kRepaintPeriodMs, this);
}

void MainWindow::request_repaint(bool) {
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

long MainWindow::send_message(unsigned message) {
    if (QThread::currentThread() == thread())
        return window_message(message);
    return os::call_and_wait<long>(
        this, [this, message] { return stopping_ ? 0L : window_message(message); }, 0L,
        [this] { return stopping_.load(); });
}

long MainWindow::window_message(unsigned message) {
    // An imported order: nothing to do but let the sender go on.
    if (message == os::kMessageOrderImported)
        ++orders_notified_;
    return 0;
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

void MainWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() == repaint_timer_.timerId()) {
        update();
        return;
    }
    QWidget::timerEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Key presses have no effect on the board.
    event->accept();
}
