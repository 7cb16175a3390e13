#include "app/main_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <cstdint>

#include "app/globals.h"
#include "board/board_globals.h"
#include "os/gui_call.h"

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(httpEngine, httpEngineACKAPA, paintObj, parent) {}

MainWindow::MainWindow(HTTP_ENGINE& board, HTTP_ENGINE& openClose, PaintX& painter, QWidget* parent)
    : QWidget(parent), board_(board), openClose_(openClose), painter_(painter) {
    setWindowTitle(QStringLiteral("VezaraZiriz"));
    setGeometry(0, 0, kWidth, kHeight);
    // The painter covers the whole client area; nothing is erased separately.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MainWindow::start_repaint_timer() {
    repaint_timer_.start(kRepaintPeriodMs, this);
}

void MainWindow::request_repaint(bool) {
    // Called from the worker: the queued call names the slot, so nothing the
    // worker allocated is read by our code on the window thread (the hand-over
    // happens inside Qt's own post-event queue).
    QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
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
    painter_.Paint(p, size(), board_);
    if (!header_notice_.empty()) {
        // Where the platform's health line goes; while start-up waits there is none.
        const BoardFont& f = fontsObj.fntSegoe14;
        const int x = painter_.clockRight() + 16;
        p.setFont(f.font);
        p.setPen(colors.color(COLOROBJECT::Cardinal));
        p.drawText(QRect(x, 12, std::max(0, width() - x - 4), 30), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(f.font).elidedText(QString::fromStdString(header_notice_),
                                                   Qt::ElideRight, std::max(0, width() - x - 4)));
    }
    ++paints_;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !(event->buttons() & Qt::LeftButton))
        return;
    // Client coordinates travel as two signed 16-bit halves.
    const QPoint pos = event->position().toPoint();
    const QPoint po(static_cast<std::int16_t>(pos.x()), static_cast<std::int16_t>(pos.y()));
    last_click_ = dispatch_board_click(painter_, openClose_, po, dialogs, [this] { update(); });
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click does nothing (the first already acted).
    event->accept();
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
