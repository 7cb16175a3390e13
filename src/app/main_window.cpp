#include "app/main_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>

#include "app/globals.h"
#include "app/order_sound.h"
#include "board/board_globals.h"
#include "os/gui_call.h"

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(httpEngine, httpEngineACKAPA, paintObj, parent) {}

MainWindow::MainWindow(HTTP_ENGINE& board, HTTP_ENGINE& openClose, PaintX& painter, QWidget* parent)
    : QWidget(parent), board_(board), openClose_(openClose), painter_(painter) {
    os::prepare_calls_to_this_thread();
    setWindowTitle(QStringLiteral("VezaraZiriz"));
    setGeometry(0, 0, kWidth, kHeight);
    // The painter covers the whole client area; nothing is erased separately.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The pointer over the cards holds them in place: its moves are followed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void MainWindow::set_header_notice(const std::string& text) {
    header_notice_ = text;
    // Start-up waits before it starts the tick: the clock must not stand still.
    if (!text.empty() && !repaint_timer_.isActive())
        start_repaint_timer();
    update();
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
    // An imported order: heard, and flagged by the window manager when the
    // board is not the active window; the sender goes on at once.
    if (message == os::kMessageOrderImported) {
        ++orders_notified_;
        if (sound_)
            sound_->play();
        if (!isActiveWindow()) {
            QApplication::alert(this);
            ++alerts_;
        }
    }
    return 0;
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    painter_.Paint(p, size(), board_);
    if (!header_notice_.empty()) {
        // Where the platform's health line goes; while start-up waits there is none.
        const BoardFont& f = fontsObj.fntSegoe14;
        const int x = painter_.clockRight() + 16;
        // It replaces whatever the board said there (a standby line, a health
        // line), rather than being drawn over it.
        p.fillRect(QRect(x, 0, std::max(0, width() - x), 31),
                   colors.color(COLOROBJECT::GrayTeaGreen));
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
    // The pointer rests where it pressed. A dialog this click opened took it
    // away meanwhile (its leave let go of the cards) and no move brings it
    // back when the dialog closes; a tap comes without a move before it. In
    // both the cards hold still under the pointer from here on.
    const bool over = painter_.over_cards(po);
    if (over != painter_.holding()) {
        painter_.set_holding(over);
        update();
    }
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
    // The page keys, the arrows, Home and End scroll the cards; other keys do nothing.
    event->accept();
    switch (event->key()) {
        case Qt::Key_PageDown:
            painter_.page_cards(1);
            break;
        case Qt::Key_PageUp:
            painter_.page_cards(-1);
            break;
        case Qt::Key_Down:
            painter_.scroll_cards(1);
            break;
        case Qt::Key_Up:
            painter_.scroll_cards(-1);
            break;
        case Qt::Key_Home:
            painter_.scroll_to_top();
            break;
        case Qt::Key_End:
            painter_.scroll_cards(1 << 20);
            break;
        default:
            return;
    }
    update();
}

void MainWindow::wheelEvent(QWheelEvent* event) {
    event->accept();
    // Three cards per notch; a touchpad's small steps add up.
    wheel_rest_ += event->angleDelta().y();
    const int notches = wheel_rest_ / 120;
    if (notches == 0)
        return;
    wheel_rest_ -= notches * 120;
    painter_.scroll_cards(-3 * notches);
    update();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const bool over = painter_.over_cards(event->position().toPoint());
    if (over != painter_.holding()) {
        painter_.set_holding(over);
        update();
    }
}

void MainWindow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (painter_.holding()) {
        painter_.set_holding(false);
        update();
    }
}
