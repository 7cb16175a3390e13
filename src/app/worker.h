#pragma once

#include <atomic>
#include <thread>

#include "os/window.h"

class HTTP_ENGINE;
class RESTAURANT;

// One polling cycle: busy on, store details, each store's pending orders,
// busy off, rest. `rest` is the working copy a store is fetched into.
void run_polling_cycle(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow);

// The worker thread of the program: cycles on httpEngine for ever.
unsigned long THREAD_MAIN(void* param);

// Runs the cycle on its own thread until asked to stop (the program never
// asks; tests do). Stopping waits for the cycle under way to finish.
class PollingWorker {
  public:
    PollingWorker(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow);
    ~PollingWorker();
    PollingWorker(const PollingWorker&) = delete;
    PollingWorker& operator=(const PollingWorker&) = delete;

    void start();
    void stop();
    int cycles_done() const { return cycles_; }

  private:
    HTTP_ENGINE& engine_;
    RESTAURANT& rest_;
    os::WindowHandle window_;
    std::atomic<bool> stop_{false};
    std::atomic<int> cycles_{0};
    std::thread thread_;
};
