#include "os/qt_message_box.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "os/gui_call.h"
#include "os/message_box.h"

namespace os {
namespace {

std::atomic<bool> g_show_without_screen{false};
// The boxes open now, innermost last; touched on the GUI thread only.
std::vector<QPointer<QMessageBox>> g_open_boxes;

bool has_screen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

int show_box(WindowHandle owner, const std::string& text, const std::string& caption,
             unsigned flags) {
    // Asked for before the stop, handled after it.
    if (message_boxes_cancelled()) {
        write_box_to_stderr(owner, text, caption, flags);
        return 0;
    }
    QWidget* parent = dynamic_cast<QWidget*>(owner);
    const bool yes_no = (flags & 0xF) == kMbYesNo;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if ((flags & 0xF0) == kMbIconExclamation)
        icon = QMessageBox::Warning;
    else if ((flags & 0xF0) == kMbIconQuestion)
        icon = QMessageBox::Question;
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, parent);
    if (yes_no) {
        box.addButton(QStringLiteral("Evet"), QMessageBox::YesRole);
        // Hayır is the safe answer: Esc and the close box give it.
        box.setEscapeButton(box.addButton(QStringLiteral("Hayır"), QMessageBox::NoRole));
        box.setDefaultButton(qobject_cast<QPushButton*>(box.escapeButton()));
    } else {
        box.addButton(QMessageBox::Ok);
    }
    if (flags & kMbTopmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Not exec(): it makes every box application-modal, and a database
    // error on the worker would freeze the board until the box is closed.
    box.setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    g_open_boxes.emplace_back(&box);
    box.show();
    if (!has_screen()) {
        // Nobody sees it (tests show boxes without a screen): say when its own
        // event loop runs, so whoever reads the output knows the box waits.
        QMetaObject::invokeMethod(
            &loop,
            [caption] {
                std::fprintf(stderr, "message box waiting: [%s]\n", caption.c_str());
                std::fflush(stderr);
            },
            Qt::QueuedConnection);
    }
    loop.exec();
    std::erase(g_open_boxes, QPointer<QMessageBox>(&box));
    if (message_boxes_cancelled())
        return 0;
    if (yes_no)
        return box.buttonRole(box.clickedButton()) == QMessageBox::YesRole ? kIdYes : kIdNo;
    return kIdOk;
}

void close_open_boxes() {
    const auto open = g_open_boxes;
    for (const QPointer<QMessageBox>& box : open)
        if (box)
            box->done(0);
}

}  // namespace

void show_boxes_without_screen(bool show) {
    g_show_without_screen = show;
}

void install_qt_message_boxes() {
    // Boxes asked for by a worker run on this (the window) thread.
    prepare_calls_to_this_thread();
    set_message_box_handler([](WindowHandle owner, const std::string& text,
                               const std::string& caption, unsigned flags) {
        if (!has_screen()) {
            if (!g_show_without_screen)
                return write_box_to_stderr(owner, text, caption, flags);
            write_box_to_stderr(owner, text, caption, flags);
        }
        if (QThread::currentThread() == qApp->thread())
            return show_box(owner, text, caption, flags);
        // From the worker: the box lives on the GUI thread and the worker waits for it.
        return call_and_wait<int>(
            qApp, [owner, text, caption, flags] { return show_box(owner, text, caption, flags); },
            0, &message_boxes_cancelled);
    });
    set_open_box_closer([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &close_open_boxes, Qt::AutoConnection);
    });
}

}  // namespace os
