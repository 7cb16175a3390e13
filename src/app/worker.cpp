#include "app/worker.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "app/engine.h"
#include "app/globals.h"

namespace {

// While another workstation takes the orders this one keeps its board alive
// (the stores' squares, the recent orders from the mirror) and looks at the
// lease often, so it starts taking orders soon after the holder is gone.
void run_standby_cycle(HTTP_ENGINE& engine, os::WindowHandle mainWindow) {
    if (!engine.stop_requested())
        engine.Get_ALL_RESTAURANT_DETAILS();
    if (!engine.stop_requested())
        engine.Read_VELNAR_GURME_SIPARISLERI(300);
    if (engine.hWindow)
        engine.hWindow->request_repaint(true);
    if (mainWindow)
        mainWindow->request_repaint(true);
    for (int i = 0; i < 20 && !engine.stop_requested() && !engine.takes_orders(); ++i)
        engine.pause_ms(250);
}

}  // namespace

void run_polling_cycle(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow) {
    if (!engine.begin_order_work()) {
        run_standby_cycle(engine, mainWindow);
        return;
    }
    engine.busyFlag = true;
    engine.approvalsThisCycle.clear();
    engine.prune_traces_when_due(std::time(nullptr));
    if (engine.hWindow)
        engine.hWindow->request_repaint(true);

    // Tickets that wait to be printed again are the ticket worker's: a
    // printer that refuses never holds up the next new order.
    if (!engine.stop_requested())
        engine.Get_ALL_RESTAURANT_DETAILS();

    // The store count is read again before every store.
    for (std::size_t i = 0; !engine.stop_requested(); ++i) {
        {
            std::lock_guard lock(engine.boardMutex);
            if (i >= engine.VcRESTAURANTS.size())
                break;
            rest.Reset();
            rest = engine.VcRESTAURANTS[i];
        }
        engine.poll_pending_orders(rest);
        engine.pause_ms(1000);
    }

    // The board's recent orders; their statuses are brought in line by the
    // status sync's own worker, so a long list of open orders never holds up
    // the next new order.
    if (!engine.stop_requested())
        engine.Read_VELNAR_GURME_SIPARISLERI(300);

    engine.busyFlag = false;
    if (engine.hWindow)
        engine.hWindow->request_repaint(true);
    if (mainWindow)
        mainWindow->request_repaint(true);
    engine.pause_ms(5000);
}

namespace {

// Something no operation expected (memory ran out, a library threw) must not
// end the bridge: the cycle is given up, said once, and the next one starts
// after the usual rest.
void report_cycle_failure(HTTP_ENGINE& engine, const std::string& what) {
    const std::string line = "polling cycle abandoned after an unexpected error: " + what;
    std::fprintf(stderr, "pelmoravelnar: %s\n", line.c_str());
    engine.fileObj.Write_File_APPEND_With_TIMESTAMP(engine.fileObj.trace_path("worker_errors.txt"),
                                                    line);
    engine.busyFlag = false;
    try {
        engine.pause_ms(5000);
    } catch (...) {
        // The rest itself failed: go on without it.
    }
}

void run_cycles(HTTP_ENGINE& engine, const std::function<void()>& cycle, std::atomic<int>* cycles) {
    engine.sqlObj.thread_init();
    while (!engine.stop_requested()) {
        try {
            cycle();
        } catch (const std::exception& e) {
            report_cycle_failure(engine, e.what());
        } catch (...) {
            report_cycle_failure(engine, "an exception of unknown type");
        }
        if (cycles)
            ++*cycles;
    }
    engine.sqlObj.thread_end();
}

}  // namespace

void run_status_sync_round(HTTP_ENGINE& sync, HTTP_ENGINE& board) {
    // The statuses are the holder's to bring in line.
    if (!sync.begin_order_work()) {
        sync.pause_ms(1000);
        return;
    }
    {
        std::lock_guard lock(board.boardMutex);
        sync.VcOpenOrders = board.VcOpenOrders;
    }
    sync.sync_open_order_statuses();
    sync.pause_ms(5000);
}

void run_ticket_round(HTTP_ENGINE& tickets, HTTP_ENGINE& board) {
    // The tickets are the holder's to print.
    if (!tickets.begin_order_work()) {
        tickets.pause_ms(1000);
        return;
    }
    tickets.ticket_round();
    if (!tickets.stop_requested())
        tickets.prune_outbox();
    if (&tickets != &board) {
        int waiting = 0, unknown = 0;
        std::vector<HTTP_ENGINE::UnprintedTicket> unprinted;
        {
            std::lock_guard lock(tickets.boardMutex);
            waiting = tickets.ticketsNotPrinted;
            unknown = tickets.ticketsUnknown;
            unprinted = tickets.unprintedTickets;
        }
        std::lock_guard lock(board.boardMutex);
        board.ticketsNotPrinted = waiting;
        board.ticketsUnknown = unknown;
        board.unprintedTickets = std::move(unprinted);
    }
    tickets.pause_ms(kTicketRoundMs);
}

unsigned long THREAD_MAIN(void*) {
    run_cycles(
        httpEngine, [] { run_polling_cycle(httpEngine, rest, WINDOW); }, nullptr);
    return 0;
}

PollingWorker::PollingWorker(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow)
    : PollingWorker(
          engine, [&engine, &rest, mainWindow] { run_polling_cycle(engine, rest, mainWindow); }) {}

PollingWorker::PollingWorker(HTTP_ENGINE& engine, std::function<void()> cycle)
    : engine_(engine), cycle_(std::move(cycle)) {}

PollingWorker::~PollingWorker() {
    engine_.stopRequest = true;
    if (thread_.joinable())
        thread_.join();
}

void PollingWorker::start() {
    thread_ = std::thread([this] {
        run_cycles(engine_, cycle_, &cycles_);
        finished();
    });
}

void PollingWorker::finished() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended_cv_.notify_all();
}

bool PollingWorker::stop(std::chrono::milliseconds limit, const std::function<void()>& serve) {
    engine_.stopRequest = true;
    if (!thread_.joinable())
        return true;
    // Short waits, so a worker waiting for the window thread is served soon.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (ended_cv_.wait_for(lock, kSlice, [this] { return ended_; }))
                break;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        if (serve)
            serve();
    }
    thread_.join();
    return true;
}
