#pragma once

#include <QApplication>
#include <QStringList>
#include <initializer_list>

namespace dialogtest {

// The GUI application of the test program (offscreen platform), with the
// palette's and the font sets' fonts made.
QApplication& app();

// Texts of the test as the dialogs show them.
inline QStringList texts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* s : list) out << QString::fromUtf8(s);
    return out;
}

}  // namespace dialogtest
