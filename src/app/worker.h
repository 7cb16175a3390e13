#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "os/window.h"

class HTTP_ENGINE;
class RESTAURANT;

// One polling cycle: busy on, store details, each store's pending orders,
// busy off, rest. `rest` is the working copy a store is fetched into. Once the
// engine is asked to stop, the steps and stores still ahead are left out.
void run_polling_cycle(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow);

// The worker thread of the program: cycles on httpEngine until it is asked to stop.
unsigned long THREAD_MAIN(void* param);

// Runs the cycle on its own thread until the engine's stop request is set.
class PollingWorker {
  public:
    PollingWorker(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow);
    // Asks the worker to stop and waits for it without serving anything: on
    // the window thread call stop() with a `serve` first.
    ~PollingWorker();
    PollingWorker(const PollingWorker&) = delete;
    PollingWorker& operator=(const PollingWorker&) = delete;

    void start();

    // Sets the engine's stop request and waits at most `limit` for the worker
    // to end, calling `serve` between short waits: the window thread passes
    // one that handles its events, since the worker may be waiting for it.
    // Returns whether the worker ended; if it did not, it is left running
    // (the process is about to end).
    bool stop(std::chrono::milliseconds limit, const std::function<void()>& serve = {});
    int cycles_done() const { return cycles_; }

  private:
    void finished();

    HTTP_ENGINE& engine_;
    RESTAURANT& rest_;
    os::WindowHandle window_;
    std::atomic<int> cycles_{0};
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::thread thread_;
};
