#pragma once

#include <atomic>

#include "os/window.h"

// Stands in for the board window where only the handle matters (box owners,
// repaint requests counted).
struct FakeWindow : os::Window {
    std::atomic<int> repaints{0};
    std::atomic<int> messages{0};
    void request_repaint(bool) override { ++repaints; }
    long send_message(unsigned) override {
        ++messages;
        return 0;
    }
};
