#include "os/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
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
    box.exec();
    if (yes_no)
        return box.buttonRole(box.clickedButton()) == QMessageBox::YesRole ? kIdYes : kIdNo;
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
