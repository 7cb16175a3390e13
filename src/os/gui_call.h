#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace os {

// Test hook: runs on the calling thread once its call is posted, as it starts
// waiting, so a test knows the caller is held by the window thread.
inline std::atomic<void (*)()> call_waiting_hook{nullptr};

// Runs `f` on the thread of `context` and waits for its result, like a
// blocking queued call, but gives up with `fallback` as soon as `give_up()`
// holds, so a stopping bridge never waits for a window thread that is itself
// waiting. The hand-over goes through our own lock rather than Qt's internal
// semaphore, which ThreadSanitizer cannot see. `f` must own what it uses: it
// may still run after the caller gave up.
template <class R, class F>
R call_and_wait(QObject* context, F f, R fallback, const std::function<bool()>& give_up) {
    struct Call {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        R result;
    };
    if (give_up && give_up())
        return fallback;
    auto call = std::make_shared<Call>();
    call->result = fallback;
    QMetaObject::invokeMethod(
        context,
        [call, f = std::move(f)]() mutable {
            R result = f();
            std::lock_guard lock(call->mutex);
            call->result = result;
            call->done = true;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    if (void (*hook)() = call_waiting_hook.load())
        hook();
    std::unique_lock lock(call->mutex);
    while (!call->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return call->done; })) {
        if (give_up && give_up())
            return fallback;
    }
    return call->result;
}

}  // namespace os
