#pragma once

// A one-use count-down latch on a mutex and a condition variable, for tests
// that line threads up. std::latch waits through libstdc++'s atomic wait,
// which in the MinGW-w64 GCC 12 runtime (no futex there: a fallback waiter)
// was seen to sleep on after the count reached zero: a test under Wine hung
// in latch::wait while the thread it waited for had arrived and ended.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace testenv {

class Latch {
  public:
    explicit Latch(std::ptrdiff_t count) : count_(count) {}
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    void count_down() {
        std::lock_guard lock(mutex_);
        if (count_ > 0 && --count_ == 0)
            zero_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        zero_.wait(lock, [this] { return count_ == 0; });
    }
    void arrive_and_wait() {
        count_down();
        wait();
    }

  private:
    std::mutex mutex_;
    std::condition_variable zero_;
    std::ptrdiff_t count_;
};

}  // namespace testenv
