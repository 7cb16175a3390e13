#pragma once

#include <QGuiApplication>
#include <string>

namespace testenv {

// The test program's one Qt application without widgets, made at the first
// call and kept to the end (the tests' Qt objects may outlive a suite).
inline QGuiApplication& gui_app(const char* name) {
    static int argc = 1;
    static std::string arg0 = name;
    static char* argv[] = {arg0.data(), nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

}  // namespace testenv
