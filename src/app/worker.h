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

// One round of the status sync on its own engine: a copy of the board
// engine's open orders (taken under its board lock), each asked about with
// its pause, then the rest before the next round. New orders never wait for it.
void run_status_sync_round(HTTP_ENGINE& sync, HTTP_ENGINE& board);

// One round of the ticket worker on its own engine: the print jobs the
// spooler took followed to their end, then the waiting tickets whose back-off
// is over printed again (until one fails), the outbox's finished rows pruned
// when due, the counts handed to the board engine, and a short rest. New
// orders never wait for it.
inline constexpr int kTicketRoundMs = 1000;
void run_ticket_round(HTTP_ENGINE& tickets, HTTP_ENGINE& board);

// The worker thread of the program: cycles on httpEngine until it is asked to stop.
unsigned long THREAD_MAIN(void* param);

// Runs the cycle on its own thread until the engine's stop request is set.
class PollingWorker {
  public:
    PollingWorker(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow);
    // Runs `cycle` instead of the polling cycle (the status sync's worker).
    PollingWorker(HTTP_ENGINE& engine, std::function<void()> cycle);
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
    std::function<void()> cycle_;
    std::atomic<int> cycles_{0};
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::thread thread_;
};
