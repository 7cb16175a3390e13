/*
 * Supplies the sleeper that really sleeps as one function-local static; the base sleep_until_stop
 * sleeps the whole time, while the real one waits in slices of at most 20 ms and checks the stop
 * flag before each.
 */
#include "os/sleeper.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace os {
namespace {

struct RealSleeper : Sleeper {
    void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Short slices: a stopping bridge waits at most one slice for a pause.
    void sleep_until_stop(int ms, const std::atomic<bool>& stop) override {
        constexpr auto kSlice = std::chrono::milliseconds(20);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop.load(std::memory_order_relaxed)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                return;
            // The last slice is cut to what remains, so 50 ms sleeps 20, 20 and then 10.
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(kSlice, until - now));
        }
    }
};

}  // namespace

void Sleeper::sleep_until_stop(int ms, const std::atomic<bool>&) {
    sleep_ms(ms);
}

Sleeper& Sleeper::real() {
    static RealSleeper instance;
    return instance;
}

}  // namespace os
