#include "os/sleeper.h"

#include <chrono>
#include <thread>

namespace os {
namespace {

struct RealSleeper : Sleeper {
    void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

Sleeper& Sleeper::real() {
    static RealSleeper instance;
    return instance;
}

}  // namespace os
