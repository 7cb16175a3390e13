// The kitchen printer refusing jobs for a while, then taking them again.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/worker.h"
#include "driver.h"
#include "report.h"
#include "support/test_db.h"
#include "support/test_env.h"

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

// What the bridge said about the tickets of this world (from `from` on in
// "tickets.txt"): per order, each failure with its reason, and each reprint.
struct Said {
    int failures = 0, reprints = 0, repeated = 0;  // repeated: the same failure said twice running
};
Said what_was_said(World& w, std::size_t from) {
    std::string text;
    try {
        text = testenv::read_file(w.engine.fileObj.trace_path("tickets.txt"));
    } catch (const std::exception&) {
        return {};
    }
    static const std::regex failed(
        R"(ticket of order (\d+) not printed since \S+ \S+?(?: \(-?\d+\))?: (.*?)(?: \(print job \d+\); it is printed again)?\r?$)");
    static const std::regex again(R"(ticket of order (\d+) printed again)");
    Said said;
    std::map<std::string, std::string> last;  // order -> the failure said last
    std::istringstream in(text.size() > from ? text.substr(from) : std::string());
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, failed)) {
            ++said.failures;
            said.repeated += last[m[1]] == m[2].str();
            last[m[1]] = m[2];
        } else if (std::regex_search(line, m, again)) {
            ++said.reprints;
            last.erase(m[1]);
        }
    }
    return said;
}

std::size_t tickets_said_size(World& w) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(w.engine.fileObj.trace_path("tickets.txt"), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

}  // namespace

// Orders come in while the ticket queue refuses jobs for a while (rejecting
// them, then paused, in turn) and accepts them again: every order is imported
// and approved once, and every ticket comes out once after the queue
// accepts, from the ticket worker's retries of refused tickets; each
// ticket's failure is said once per change, and its reprint once.
int run_print(int scale, const std::string& traceBase) {
    World w(traceBase);
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    std::int64_t next = 64000000;
    int refusingPeriods = 0;
    const std::size_t saidBefore = tickets_said_size(w);
    PollingWorker worker(w.engine, w.rest, &w.window);
    worker.start();
    const auto tickets = w.ticket_worker();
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
    const bool stopped = worker.stop(kOuterBound) && tickets->stop(kOuterBound);
    const Counts c = outcome(w, stopped);
    print_row("print: queue refuses, then accepts", c);
    const auto attempts =
        testdb::column("oturum", "SELECT COALESCE(SUM(ticketAttempts), 0) FROM z_velnar_outbox");
    const int failedTickets = std::stoi(
        testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox WHERE ticketAttempts > 1")
            .at(0));
    const Said said = what_was_said(w, saidBefore);
    std::printf(
        "print: tickets waited at the end of %d of %d refusal periods; %s print attempts for %d "
        "orders; %d failure lines and %d reprint lines in tickets.txt for %d tickets printed "
        "again, %d of them the same failure said again\n",
        refusingPeriods, w.faults, attempts.at(0).c_str(), c.offered, said.failures, said.reprints,
        failedTickets, said.repeated);
    // A period that refused nothing would prove nothing; a failure is said
    // once per change and each reprint once.
    const bool oncePerChange = said.repeated == 0 && said.reprints == failedTickets;
    return c.ok() && refusingPeriods == w.faults && oncePerChange ? 0 : 1;
}

}  // namespace faults
