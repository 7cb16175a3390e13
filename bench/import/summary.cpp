// The summary: each figure next to its floor, after the benchmarks.
#include <cstdio>
#include <set>
#include <string>

#include "figures.h"
#include "import_run.h"

namespace importbench {

// Filled by whichever benchmarks ran and read by print_summary afterwards. A benchmark left out by
// a filter leaves its part empty or unset.
Figures figures;

namespace {

void print_trips(const RoundTrips& t) {
    std::printf("%5.2f connections, %5.2f statements (%4.2f of them commits)", t.connections,
                t.statements, t.commits);
}

// RoundTrips::between stores only names that start with "COM_", so skipping 4 characters drops
// that prefix. The values are totals, divided by kOrders here: COM_STMT_EXECUTE at 2400 prints
// "STMT_EXECUTE 12.00".
void print_commands(const RoundTrips& t) {
    std::printf("   server's command counts per order:");
    for (const auto& [name, value] : t.commands)
        std::printf(" %s %.2f", name.c_str() + 4, static_cast<double>(value) / kOrders);
    std::printf("\n");
}

}  // namespace

void print_summary() {
    const Figures& f = figures;
    std::printf("\n==== Order import: per-order time against the database floor ====\n");
    if (f.standalone) {
        std::printf(
            "on their own: connect + SELECT 1 + close %.1f us (%.0f round trips besides"
            " the handshake), SELECT 1 on an open connection %.1f us\n",
            f.standalone->connectSelect * 1e6, f.standalone->statementsPerConnect,
            f.standalone->select1 * 1e6);
    }
    // Both are needed: BM_SingleOperation's two arguments fill one each.
    if (f.existsCheck && f.counterDraw)
        std::printf("on their own: IF_ORDER_EXISTS %.1f us, GET_TELSIP_SIRANO %.1f us\n",
                    *f.existsCheck * 1e6, *f.counterDraw * 1e6);
    if (f.parseMatchCpu)
        std::printf("parse + match, CPU per order (2,000 stocks): %.1f us\n",
                    *f.parseMatchCpu * 1e6);

    // Either benchmark may have run without the other (a filter).
    std::set<std::string> labels;
    // A std::set gives one section per label, in sorted order: "20 customers, 10 orders each"
    // comes before "a new customer every order", since '2' sorts before 'a'.
    for (const auto& [label, imp] : f.imports) labels.insert(label);
    for (const auto& [label, st] : f.steps) labels.insert(label);
    for (const std::string& label : labels) {
        // Without BM_Import200 figures for this label, only the heading is printed and the step
        // table follows.
        if (const auto found = f.imports.find(label); found == f.imports.end()) {
            std::printf("\n-- %d orders, %s\n", kOrders, label.c_str());
        } else {
            const Figures::Import& imp = found->second;
            // The trips are per order and the prices were sampled between the same runs' polls.
            const double floor = imp.costs.floor(imp.trips);
            std::printf("\n-- %d orders, %s: %d polls\n", kOrders, label.c_str(), imp.polls);
            std::printf("per-order wall time      %7.3f ms (CPU of the bridge process %.3f ms)\n",
                        imp.perOrder * 1e3, imp.cpuPerOrder * 1e3);
            std::printf("round trips per order    ");
            print_trips(imp.trips);
            std::printf(" (+ %.2f packets without answer: long data, closes, quits)\n",
                        imp.trips.unanswered);
            print_commands(imp.trips);
            std::printf(
                "prices (between the polls) connect + SELECT 1 %.1f us, SELECT 1 %.1f us,"
                " COMMIT after a write %.1f us\n",
                imp.costs.connectSelect * 1e6, imp.costs.select1 * 1e6, imp.costs.commit * 1e6);
            // The factors of each term are printed, while the total comes from floor() itself.
            std::printf(
                "floor                    %.2f x %.1f us + %.2f statements x %.1f us"
                " + %.2f commits x %.1f us = %.3f ms\n",
                imp.trips.connections, imp.costs.connectSelect * 1e6, imp.costs.plain(imp.trips),
                imp.costs.select1 * 1e6, imp.trips.commits, imp.costs.commit * 1e6, floor * 1e3);
            // For example, 3.0 ms per order against a 2.5 ms floor prints 1.20x.
            std::printf("whole import / floor     %.2fx (target 1.3x)\n", imp.perOrder / floor);
            // Sets the CPU time of BM_ParseAndMatch against this import's wall time: 40 us over 3
            // ms prints 1.33 %.
            if (f.parseMatchCpu)
                std::printf(
                    "parse + match CPU share  %.2f %% of the per-order time (target under 2 %%)\n",
                    *f.parseMatchCpu / imp.perOrder * 100);
        }

        const auto steps = f.steps.find(label);
        if (steps == f.steps.end())
            continue;
        const Figures::Steps& st = steps->second;
        const FloorCosts& c = st.costs;
        std::printf(
            "steps, per order (stepwise runs: %.3f ms/order; prices between their polls:"
            " connect + SELECT 1 %.1f us, SELECT 1 %.1f us):\n",
            st.perOrder * 1e3, c.connectSelect * 1e6, c.select1 * 1e6);
        // The 31-wide heading spans the three round-trip columns of each row: 11, 1, 11, 1 and 7
        // characters.
        std::printf("   %-24s %8s %6s %8s %31s %8s %7s\n", "", "wall ms", "share", "CPU ms",
                    "connections statements commits", "floor ms", "/floor");
        double db = 0, dbFloor = 0, allFloor = 0;
        // allFloor adds up every step's floor, while db and dbFloor take only the steps that
        // kDatabaseStep marks.
        for (int s = 0; s < kStepCount; ++s) {
            const double stepFloor = c.floor(st.trips[s]);
            std::printf("   %-24s %8.3f %5.1f%% %8.3f %11.2f %11.2f %7.2f %8.3f", kStepNames[s],
                        st.wall[s] * 1e3, st.wall[s] / st.perOrder * 100, st.cpu[s] * 1e3,
                        st.trips[s].connections, st.trips[s].statements, st.trips[s].commits,
                        stepFloor * 1e3);
            // The database floor says nothing about steps without a database round trip.
            if (kDatabaseStep[s] && stepFloor > 0)
                std::printf(" %6.2fx", st.wall[s] / stepFloor);
            std::printf("\n");
            allFloor += stepFloor;
            if (kDatabaseStep[s]) {
                db += st.wall[s];
                dbFloor += stepFloor;
            }
        }
        // The import's database time against its floor, every figure from
        // the same runs: the round trips counted by the server, the prices
        // sampled between the polls.
        const RoundTrips dbTrips = st.db_trips();
        // The import's database figures as a whole, from db_trips() and db_time() of the same
        // stepwise runs.
        std::printf("the import's database time against its floor (%s):\n", label.c_str());
        std::printf(
            "   statements per import   %.2f (%.2f of them commits), connections opened %.2f\n",
            dbTrips.statements, dbTrips.commits, dbTrips.connections);
        std::printf("   round trip              %.1f us (SELECT 1 on an open connection)\n",
                    c.select1 * 1e6);
        std::printf("   commit cost             %.1f us (COMMIT after a one-row write)\n",
                    c.commit * 1e6);
        std::printf(
            "   floor                   %.2f other statements x %.1f us + %.2f commits x %.1f us"
            " + %.2f connections x %.1f us = %.3f ms\n",
            c.plain(dbTrips), c.select1 * 1e6, dbTrips.commits, c.commit * 1e6, dbTrips.connections,
            c.connectSelect * 1e6, c.floor(dbTrips) * 1e3);
        std::printf("   database time           %.3f ms per import\n", st.db_time() * 1e3);
        std::printf("   ratio                   %.2fx (target 1.3x)\n",
                    st.db_time() / c.floor(dbTrips));
        // The poll and the approval are the steps that go over HTTPS. For example, 0.5 ms and 0.2
        // ms out of 3.5 ms per order print 14.3 % and 20.0 %.
        const double https = st.wall[kApprove] + st.wall[kPoll];
        std::printf(
            "approval (HTTPS): %.3f ms = %.1f %% of the per-order time; with the poll's"
            " share %.1f %%\n",
            st.wall[kApprove] * 1e3, st.wall[kApprove] / st.perOrder * 100,
            https / st.perOrder * 100);
        // The last ratio subtracts both HTTPS steps from the per-order time before dividing by the
        // floor of all steps.
        std::printf(
            "database steps: %.3f ms = %.2fx their floor; whole: %.2fx the floor;"
            " whole without the HTTPS exchanges: %.2fx\n",
            db * 1e3, db / dbFloor, st.perOrder / allFloor, (st.perOrder - https) / allFloor);
        if (f.parseMatchCpu)
            std::printf("parse + match CPU share (stepwise): %.2f %%\n",
                        *f.parseMatchCpu / st.perOrder * 100);
    }
    // The map is keyed by account count, in ascending order, so begin() is the fewest accounts and
    // rbegin() the most.
    if (!f.newCustomerByAccounts.empty()) {
        std::printf("\n-- a new customer every order, by the accounts already in the POS\n");
        for (const auto& [accounts, imp] : f.newCustomerByAccounts) {
            std::printf("%7d accounts: %7.3f ms/order, floor %.3f ms (%.2fx); ", accounts,
                        imp.perOrder * 1e3, imp.costs.floor(imp.trips) * 1e3,
                        imp.perOrder / imp.costs.floor(imp.trips));
            print_trips(imp.trips);
            std::printf("\n");
        }
        const auto few = f.newCustomerByAccounts.begin();
        const auto many = f.newCustomerByAccounts.rbegin();
        // Printed only when two different counts ran; with a single one, begin() and rbegin() are
        // the same entry. For example, 2.4 ms at 200000 against 2.0 ms at 1000 prints 1.20x.
        if (few->first != many->first)
            std::printf("%d accounts against %d: %.2fx (target 1.2x)\n", many->first, few->first,
                        many->second.perOrder / few->second.perOrder);
    }
    // Set by BM_Import200WorkerCycles from its run's elapsed time divided by 200.
    if (f.workerCyclePerOrder)
        std::printf(
            "\nthrough whole worker cycles (store details, mirror reload, status sync of"
            " every open order): %.3f ms/order\n",
            *f.workerCyclePerOrder * 1e3);
}

}  // namespace importbench
