// The kitchen printer refusing jobs for a while, then taking them again.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/worker.h"
#include "driver.h"
#include "report.h"
#include "support/test_db.h"

namespace faults {

namespace {

// Whether a ticket waits, refused by the queue, once the orders offered so
// far are imported; asked often, up to the outer bound.
bool wait_for_refused_ticket(World& w) {
    const auto until = std::chrono::steady_clock::now() + kOuterBound;
    while (std::chrono::steady_clock::now() < until) {
        if (count(w).imported == static_cast<int>(w.offered.size()) && tickets_waiting() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "fault_driver: no ticket was refused within %lld s\n",
                 static_cast<long long>(kOuterBound.count()));
    return false;
}

}  // namespace

// Orders come in while the ticket queue refuses jobs for a while (rejecting
// them, then paused, in turn) and accepts them again: every order is imported
// and approved once, and every ticket comes out once after the queue
// accepts, from the cycle's retries of refused tickets.
int run_print(int scale, const std::string& traceBase) {
    World w(traceBase);
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    std::int64_t next = 64000000;
    int refusingPeriods = 0;
    PollingWorker worker(w.engine, w.rest, &w.window);
    worker.start();
    for (int k = 0; k < 2 * scale; ++k) {
        for (int i = 0; i < 2; ++i) w.offer(next++);
        pause(400);
        const bool reject = k % 2 == 0;
        w.queue.command(reject ? "cupsreject" : "cupsdisable");
        ++w.faults;
        for (int i = 0; i < 3; ++i) {
            w.offer(next++);
            pause(300);
        }
        // Until the queue has refused a ticket of this period (the orders
        // come in on the worker's cycles, whatever their pace).
        refusingPeriods += wait_for_refused_ticket(w);
        w.queue.command(reject ? "cupsaccept" : "cupsenable");
    }
    drain_running(w);
    const Counts c = outcome(w, worker.stop(kOuterBound));
    print_row("print: queue refuses, then accepts", c);
    const auto attempts =
        testdb::column("oturum", "SELECT COALESCE(SUM(ticketAttempts), 0) FROM z_velnar_outbox");
    std::printf(
        "print: tickets waited at the end of %d of %d refusal periods; %s print attempts for %d "
        "orders\n",
        refusingPeriods, w.faults, attempts.at(0).c_str(), c.offered);
    // A period that refused nothing would prove nothing.
    return c.ok() && refusingPeriods == w.faults ? 0 : 1;
}

}  // namespace faults
