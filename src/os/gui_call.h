#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace os {

namespace detail {
// Queues `job` for the thread of `context` and wakes that thread's event loop.
// The job travels through our own lock, which ThreadSanitizer sees; Qt only
// carries a named call without arguments to a relay on that thread. A job
// whose context is gone by then is dropped, as Qt drops a queued call to a
// deleted object.
void post(QObject* context, std::function<void()> job);
}  // namespace detail

// Makes the relay that runs other threads' calls on this thread. Called on
// the window thread before any worker calls into it, so the relay is born on
// the thread that uses it (made later by a worker, its hand-over to the
// window thread would go through Qt's locks alone).
void prepare_calls_to_this_thread();

// Test hook: runs on the calling thread once its call is posted, as it starts
// waiting, so a test knows the caller is held by the window thread.
inline std::atomic<void (*)()> call_waiting_hook{nullptr};

// Runs `f` on the thread of `context` and waits for its result, like a
// blocking queued call, but gives up with `fallback` as soon as `give_up()`
// holds, so a stopping bridge never waits for a window thread that is itself
// waiting. The hand-over goes through our own locks rather than Qt's internal
// ones, which ThreadSanitizer cannot see. `f` must own what it uses: it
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
    detail::post(context, [call, f = std::move(f)]() mutable {
        R result = f();
        std::lock_guard lock(call->mutex);
        call->result = result;
        call->done = true;
        call->cv.notify_all();
    });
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
