// Several workstations on one POS database: copies of the real program,
// each reaching the database through a loopback relay that can be cut, the
// holder of the lease killed or cut off while orders arrive.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "report.h"
#include "support/bridge_process.h"
#include "support/db_link.h"
#include "support/test_db.h"
#include "world.h"

namespace faults {

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(std::ceil(p * v.size())) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Two (three with --long) copies of the real program on one POS database, one
// service and one print queue, each under a name and workstation of its own,
// each reaching the database through a link of its own. Orders come at 30 a
// minute; the copy holding the lease is killed with SIGKILL now and then (and
// started again; the first time while it prints a ticket), and once cut from the database for 15 s
// (30 s in the long form), long past the time the server waits for a silent lock connection.
}  // namespace

int run_workstations(int scale, const std::string& traceBase) {
    World w(traceBase);
    // PELMORA_FAULT_WORKSTATIONS=2 or 3 chooses the number of copies.
    const int copies =
        std::clamp(std::stoi(getenv_or("PELMORA_FAULT_WORKSTATIONS", scale > 1 ? "3" : "2")), 2, 3);
    const int orders = 15 * scale;  // one every 2 s
    const int kills = scale > 1 ? 10 : 2;
    const auto cutFor = std::chrono::seconds(scale > 1 ? 30 : 15);
    const int dbPort = testdb::server().port;
    std::vector<std::unique_ptr<testdb::CuttableLink>> links;
    std::vector<std::unique_ptr<testbridge::BridgeProcess>> bridges(copies);
    std::vector<std::string> outputs(copies);
    const auto name = [](int i) { return "ws" + std::to_string(i + 1); };
    const auto start = [&](int i) {
        std::filesystem::create_directories(traceBase + "/" + name(i));
        auto env = testbridge::test_environment(traceBase + "/" + name(i));
        env.merge(w.sim.bridge_environment());
        env["PELMORA_WORKSTATION"] = name(i);
        env["PELMORA_DB_PORT"] = std::to_string(links[i]->port());
        if (bridges[i])
            outputs[i] += bridges[i]->output();
        bridges[i] = std::make_unique<testbridge::BridgeProcess>(
            PELMORAVELNAR_EXE, env, "pelmoravelnar-" + name(i) + "-" + std::to_string(::getpid()));
        return bridges[i]->started();
    };
    for (int i = 0; i < copies; ++i) {
        links.push_back(std::make_unique<testdb::CuttableLink>(dbPort));
        if (!start(i))
            throw std::runtime_error("copy " + name(i) + " did not start");
    }
    for (int i = 0; i < copies; ++i)
        if (!bridges[i]->wait_for_output("board up after", std::chrono::seconds(90)))
            throw std::runtime_error("copy " + name(i) + " did not come up");

    // Who holds the lease, as the server says (-1 nobody).
    const auto holder = [&] {
        const auto held = testdb::lease_holder();
        for (int i = 0; i < copies && held; ++i)
            if (*held == name(i))
                return i;
        return -1;
    };
    const auto imported = [] {
        return std::stoi(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox").at(0));
    };
    using Clock = std::chrono::steady_clock;
    const auto seconds_since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    for (int i = 0; i < 600 && holder() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::mt19937 random(std::random_device{}());
    // The moments of the faults, in orders offered: spread out, at random.
    std::vector<int> faultAt;
    const int faults = kills + 1;  // the kills and one cut
    for (int k = 0; k < faults; ++k)
        faultAt.push_back((k + 1) * orders / (faults + 1) +
                          std::uniform_int_distribution<int>(-1, 1)(random));
    const int cutIndex = (kills + 1) / 2;

    std::vector<double> toLease, toOrder;
    std::int64_t next = 66000000;
    auto nextOffer = Clock::now();
    // Offers due orders, and keeps the open ones few as in the soak.
    const auto keep_offering = [&] {
        if (Clock::now() < nextOffer || static_cast<int>(w.offered.size()) >= orders)
            return;
        w.offer(next++);
        if (w.offered.size() > 20)
            w.sim.set_order_status(w.offered[w.offered.size() - 21], "Delivered");
        nextOffer += std::chrono::seconds(2);
    };
    std::size_t fault = 0;
    while (static_cast<int>(w.offered.size()) < orders) {
        keep_offering();
        if (fault < faultAt.size() && static_cast<int>(w.offered.size()) >= faultAt[fault]) {
            const int h = holder();
            if (h >= 0) {
                const bool cut = static_cast<int>(fault) == cutIndex;
                // The first kill is aimed at a ticket being printed: the
                // holder dies the moment it has claimed one, before its job
                // reaches the printer, and the next holder must print it.
                bool printing = false;
                for (const auto until = Clock::now() + std::chrono::seconds(60);
                     fault == 0 && !printing && Clock::now() < until;) {
                    keep_offering();
                    printing = testdb::column("oturum",
                                              "SELECT COUNT(*) FROM z_velnar_outbox WHERE "
                                              "ticketState=" +
                                                  std::to_string(HTTP_ENGINE::kTicketPrinting))
                                   .at(0) != "0";
                }
                const int before = imported();
                const auto t0 = Clock::now();
                if (cut)
                    links[h]->cut(true);
                else
                    ::kill(bridges[h]->pid(), SIGKILL);
                ++w.faults;
                // Until another copy holds the lease and has taken an order
                // (a generous bound), orders still coming meanwhile.
                double lease = -1, order = -1;
                while (seconds_since(t0) < 90 && order < 0) {
                    keep_offering();
                    const int now = holder();
                    if (lease < 0 && now >= 0 && now != h)
                        lease = seconds_since(t0);
                    if (lease >= 0 && imported() > before)
                        order = seconds_since(t0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                std::printf(
                    "workstations: %s %s%s: lease taken after %.1f s, next order after %.1f s\n",
                    cut ? "cut" : "killed", name(h).c_str(),
                    printing ? " while it printed a ticket" : "", lease, order);
                std::fflush(stdout);
                toLease.push_back(lease < 0 ? 90 : lease);
                toOrder.push_back(order < 0 ? 90 : order);
                if (cut) {
                    // The rest of the cut offers nothing: its orders would
                    // use up the run before the faults after it are made.
                    // The pace picks up again once the link is back.
                    while (Clock::now() - t0 < cutFor)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    nextOffer = std::max(nextOffer, Clock::now());
                    links[h]->cut(false);
                } else {
                    bridges[h]->wait_exit(std::chrono::seconds(10));
                    start(h);
                }
                ++fault;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The last orders, the waiting tickets (a ticket whose printer died with
    // its bridge waits for its claim to go stale) and approvals.
    for (int i = 0; i < 4 * 150; ++i) {
        const Counts c = count(w);
        if (c.imported == c.offered && c.neverApproved == 0 && tickets_waiting() == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    bool stopped = true;
    int boxes = 0;
    for (int i = 0; i < copies; ++i) {
        stopped = bridges[i]->stop(std::chrono::seconds(60)) == 0 && stopped;
        outputs[i] += bridges[i]->output();
        std::istringstream lines(outputs[i]);
        for (std::string line; std::getline(lines, line);) boxes += !line.empty() && line[0] == '[';
        std::fprintf(stderr, "workstations: %s's output:\n%s\n", name(i).c_str(),
                     outputs[i].c_str());
    }
    if (w.faults != faults)
        std::fprintf(stderr, "workstations: %d of %d faults made before the last order\n",
                     w.faults, faults);
    Counts c = outcome(w, stopped);
    print_row(copies == 2 ? "two workstations, holder killed" : "three workstations, holder killed",
              c);
    std::printf(
        "workstations: %d copies, %d orders at 30/min, %d faults (%d kill -9, one %d s cut); "
        "holder gone to lease taken p50 %.1f s p95 %.1f s, to next order taken p50 %.1f s "
        "p95 %.1f s; %d orders approved twice; %d message boxes\n",
        copies, orders, w.faults, kills, static_cast<int>(cutFor.count()), percentile(toLease, 0.5),
        percentile(toLease, 0.95), percentile(toOrder, 0.5), percentile(toOrder, 0.95),
        c.approvedTwice, boxes);
    return c.ok() && c.approvedTwice == 0 && boxes == 0 && w.faults == faults &&
                   percentile(toOrder, 0.95) <= 10
               ? 0
               : 1;
}

}  // namespace faults
