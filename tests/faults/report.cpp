// Counting what became of every order offered, and printing its row.
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/test_db.h"

namespace faults {

namespace {

std::map<std::int64_t, int> count_by(const std::string& query) {
    std::map<std::int64_t, int> out;
    for (const std::string& row : testdb::column("oturum", query)) ++out[std::stoll(row)];
    return out;
}

}  // namespace

Counts count(World& w) {
    Counts c;
    c.faults = w.faults;
    c.offered = static_cast<int>(w.offered.size());
    const auto mirror = count_by("SELECT orderId FROM z_velnar");
    const auto headers = count_by("SELECT velnar_gurme_id FROM telsip");
    std::map<std::int64_t, int> approved;
    for (const auto& r : w.sim.requests()) {
        // What the platform did, whatever reply the bridge then got.
        if (r.target != kApprove || !r.plain || r.platformStatus() / 100 != 2)
            continue;
        static const std::regex orderId("\"orderId\": ?(-?[0-9]+)");
        std::smatch m;
        if (std::regex_search(*r.plain, m, orderId))
            ++approved[std::stoll(m[1])];
    }
    for (std::int64_t id : w.offered) {
        const int n = mirror.contains(id) ? mirror.at(id) : 0;
        const int h = headers.contains(id) ? headers.at(id) : 0;
        if (n > 0 && h > 0)
            ++c.imported;
        if (n == 0 && h == 0)
            ++c.lost;
        c.duplicates += std::max(n - 1, 0) + std::max(h - 1, 0);
        if (n > 0 && !approved.contains(id))
            ++c.neverApproved;
        if (n > 0 && approved.contains(id) && approved.at(id) > 1)
            ++c.approvedTwice;
    }
    for (const auto& [id, times] : approved)
        if (!mirror.contains(id))
            ++c.approvedNotImported;
    // A header without lines, a mirror row without its phone order (or the
    // other way round), rows under order id 0.
    const auto number = [](const std::string& q) {
        return std::stoi(testdb::column("oturum", q).at(0));
    };
    c.halfWritten =
        number(
            "SELECT COUNT(*) FROM telsip t WHERE NOT EXISTS (SELECT 1 FROM orderitems i"
            " WHERE i.transid = t.transid)") +
        number(
            "SELECT COUNT(*) FROM z_velnar v WHERE NOT EXISTS (SELECT 1 FROM telsip t"
            " WHERE t.velnar_gurme_id = v.orderId)") +
        number(
            "SELECT COUNT(*) FROM telsip t WHERE NOT EXISTS (SELECT 1 FROM z_velnar v"
            " WHERE v.orderId = t.velnar_gurme_id)") +
        number(
            "SELECT COUNT(*) FROM z_velnar v WHERE NOT EXISTS (SELECT 1 FROM orders o"
            " WHERE o.transid = v.transid)") +
        number(
            "SELECT COUNT(*) FROM z_velnar v WHERE NOT EXISTS (SELECT 1 FROM"
            " z_velnar_outbox b WHERE b.orderId = v.orderId)") +
        number(
            "SELECT (SELECT COUNT(*) FROM orders WHERE orderid = 0) + (SELECT COUNT(*) FROM"
            " orderitems WHERE orderid = 0) + (SELECT COUNT(*) FROM orddetails WHERE"
            " orderid = 0) + (SELECT COUNT(*) FROM z_velnar WHERE orderId = 0) +"
            " (SELECT COUNT(*) FROM telsip WHERE velnar_gurme_id = 0)");
    return c;
}

// Tickets the bridge still means to print (not taken by the scheduler yet).
int tickets_waiting() {
    return std::stoi(
        testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox WHERE ticketState <> " +
                                     std::to_string(HTTP_ENGINE::kTicketDone))
            .at(0));
}

bool settled(World& w) {
    const Counts c = count(w);
    return c.imported == c.offered && c.neverApproved == 0 && tickets_waiting() == 0;
}

// Fault-free cycles until every offered order is in, approved and its ticket
// printed, or the outer bound (what is not settled then is counted).
void drain(World& w) {
    const auto until = std::chrono::steady_clock::now() + kOuterBound;
    do {
        w.cycle();
        if (settled(w))
            return;
    } while (std::chrono::steady_clock::now() < until);
    std::fprintf(stderr, "fault_driver: orders not settled after %lld s of fault-free cycles\n",
                 static_cast<long long>(kOuterBound.count()));
}

// The same with the worker still cycling (a stopped worker leaves the
// engine's stop request set, so the engine cycles no more).
void drain_running(World& w) {
    const auto until = std::chrono::steady_clock::now() + kOuterBound;
    while (!settled(w)) {
        if (std::chrono::steady_clock::now() >= until) {
            std::fprintf(stderr, "fault_driver: orders not settled %lld s after the faults\n",
                         static_cast<long long>(kOuterBound.count()));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// Per imported order, how many of its tickets came out of the printer: the
// scheduler's completed jobs of this world, each told apart by the phone
// order number printed on it ("Tel Sip No", telsip.sipid), which names one POS
// phone order and so one platform order. Waits for the scheduler to finish first.
void count_tickets(World& w, Counts& c) {
    c.printerIdle = w.queue.wait_idle(w.firstJob);
    std::map<std::string, std::int64_t> orderOfPhoneOrder;
    for (const std::string& row :
         testdb::column("oturum", "SELECT CONCAT(sipid, ' ', velnar_gurme_id) FROM telsip")) {
        std::istringstream in(row);
        std::string phoneOrder;
        std::int64_t order = 0;
        in >> phoneOrder >> order;
        orderOfPhoneOrder[phoneOrder] = order;
    }
    static const std::regex phoneOrderLine("Tel Sip No\\s*:\\s*([0-9]+)");
    std::map<std::int64_t, int> tickets;
    for (const std::string& text : w.queue.printed_since(w.firstJob)) {
        std::smatch m;
        const auto it = std::regex_search(text, m, phoneOrderLine)
                            ? orderOfPhoneOrder.find(m[1].str())
                            : orderOfPhoneOrder.end();
        if (it == orderOfPhoneOrder.end()) {
            ++c.strayTickets;
            static const std::regex posOrderLine("Order Id\\s*:\\s*([0-9]+)");
            std::smatch p;
            std::fprintf(stderr,
                         "fault_driver: a ticket of no phone order: Tel Sip No %s, Order Id %s\n",
                         m.empty() ? "?" : m[1].str().c_str(),
                         std::regex_search(text, p, posOrderLine) ? p[1].str().c_str() : "?");
        } else
            ++tickets[it->second];
    }
    const auto mirror = count_by("SELECT orderId FROM z_velnar");
    std::set<std::int64_t> imported;
    for (std::int64_t id : w.offered) {
        if (!mirror.contains(id) || !imported.insert(id).second)
            continue;
        const int n = tickets.contains(id) ? tickets.at(id) : 0;
        (n == 0 ? c.ticketsNever : n == 1 ? c.ticketsOnce : c.ticketsTwice) += 1;
        if (n != 1)
            std::fprintf(stderr, "fault_driver: order %lld: its ticket came out %d times\n",
                         static_cast<long long>(id), n);
    }
    for (const auto& [id, n] : tickets)
        if (!imported.contains(id))
            c.strayTickets += n;
    c.ticketsCounted = true;
}

// What became of every order and ticket, once a world's faults are over.
Counts outcome(World& w, bool stayedUp) {
    Counts c = count(w);
    c.stayedUp = stayedUp;
    count_tickets(w, c);
    return c;
}

void print_row(const std::string& name, const Counts& c) {
    std::printf("| %-34s | %6d | %7d | %8d | %10d | %4d | %12d | %14d | %21s | %19s | %9s |\n",
                name.c_str(), c.faults, c.offered, c.imported, c.duplicates, c.lost, c.halfWritten,
                c.neverApproved, std::to_string(c.approvedNotImported).c_str(), c.tickets().c_str(),
                c.stayedUp ? "yes" : "NO");
    std::fflush(stdout);
}

void print_header() {
    std::printf("| %-34s | %6s | %7s | %8s | %10s | %4s | %12s | %14s | %21s | %19s | %9s |\n",
                "scenario", "faults", "offered", "imported", "duplicates", "lost", "half-written",
                "never approved", "approved not imported", "tickets 1x/2x/never", "stayed up");
    std::printf("|%s|\n", std::string(205, '-').c_str());
}

}  // namespace faults
