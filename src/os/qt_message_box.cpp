#include "os/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include "os/message_box.h"

namespace os {
namespace {

bool has_screen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

int show_box(WindowHandle owner, const std::string& text, const std::string& caption,
             unsigned flags) {
    QWidget* parent = dynamic_cast<QWidget*>(owner);
    QMessageBox box((flags & kMbIconExclamation) == kMbIconExclamation ? QMessageBox::Warning
                                                                       : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    parent);
    if (flags & kMbTopmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    return kIdOk;
}

}  // namespace

void install_qt_message_boxes() {
    set_message_box_handler([](WindowHandle owner, const std::string& text,
                               const std::string& caption, unsigned flags) {
        if (!has_screen())
            return write_box_to_stderr(owner, text, caption, flags);
        if (QThread::currentThread() == qApp->thread())
            return show_box(owner, text, caption, flags);
        // From the worker: the box lives on the GUI thread and the worker waits for it.
        int answer = kIdOk;
        QMetaObject::invokeMethod(
            qApp, [&] { answer = show_box(owner, text, caption, flags); },
            Qt::BlockingQueuedConnection);
        return answer;
    });
}

}  // namespace os
