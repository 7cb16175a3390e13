// Where the time goes: the same import with each step of the pipeline's
// per-order loop timed (wall, and CPU of this process) or its round trips
// counted on its own. The loop below makes exactly the calls of
// Parse_and_Process_ORDERS, in its order.
#include <benchmark/benchmark.h>

#include <optional>

#include "figures.h"
#include "floor.h"
#include "import_run.h"
#include "poll_timing.h"

namespace importbench {
namespace {

// One probe either times or counts, as `counting` says. Its arrays are indexed by Step and add up
// over every order, poll and run it sees, so callers divide by runs and kOrders.
struct StepProbe {
    bool counting = false;  // count round trips instead of timing
    std::array<double, kStepCount> wall{};
    std::array<double, kStepCount> cpu{};
    std::array<RoundTrips, kStepCount> trips{};

    template <typename F>
    void operator()(Step step, F&& f) {
        // The two read_status calls bracket f, and each waits for the server to settle. between()
        // takes the readings' own SELECTs off, so what remains is f's traffic. No wall or CPU time
        // is recorded in this mode.
        if (counting) {
            const Status before = read_status();
            f();
            trips[step] += RoundTrips::between(before, read_status());
        } else {
            const double cpuStart = process_cpu_seconds();
            const auto start = Clock::now();
            f();
            wall[step] += seconds_since(start);
            cpu[step] += process_cpu_seconds() - cpuStart;
        }
    }
};

// Same store step as ImportRun::poll_once, but with each part of the per-order loop wrapped in the
// probe. It returns false when the poll brought no orders, which ends run_polls.
bool poll_stepwise(ImportRun& run, StepProbe& probe) {
    HTTP_ENGINE& engine = run.engine;
    RESTAURANT& rest = run.rest;
    rest.Reset();
    rest = engine.VcRESTAURANTS[0];
    // A poll fetches up to 20 orders at once, so this step's per-order figure is a twentieth of a
    // poll.
    probe(kPoll, [&] {
        engine.GET_PENDING_ORDERS(rest);
        engine.Retrieve_ORDER_STRINGS(rest);
    });
    if (rest.VcPendingOrders.empty())
        return false;
    for (ORDER_CLASS& order : rest.VcPendingOrders) {
        bool known = false;
        probe(kExists, [&] {
            known = engine.IF_ORDER_EXISTS(order) > 0 || engine.IF_TELSIP_EXISTS(order) > 0;
        });
        if (known)
            continue;
        order.storeId = rest.storeId;
        order.xApikey = rest.xApikey;
        bool drawn = false;
        probe(kNumbers, [&] { drawn = engine.draw_order_numbers(order); });
        // A failed draw or a PROCESS_ORDER result of 2 or less drops the order from the rest of
        // the loop. check() then finds fewer than 200 orders, approvals or notifications and skips
        // the benchmark.
        if (!drawn)
            continue;
        probe(kParseMatch, [&] {
            order.Parse_Order();
            engine.SET_ITEMS_STOCKINFO(order);
        });
        int n = 0;
        probe(kProcess, [&] { n = engine.PROCESS_ORDER(order); });
        if (n <= 2)
            continue;
        probe(kReadBack, [&] {
            engine.Read_Order_Items(order);
            engine.Read_Order_Item_Details(order);
            engine.GET_SET_ITEM_STOCK_INFO(order.VcItems);
            engine.GET_SET_ITEM_OPTION_STOCK_INFO(order.VcItemDetails);
        });
        // print_approve_and_record, step by step.
        int ticket = 0;
        probe(kTicket, [&] { ticket = engine.PRINT_ORDER(order, 0); });
        std::string failure;
        bool confirmed = false;
        // insert() yields false for an id already in approvalsThisCycle. send is then false, and
        // the && keeps send_approval from being called, yet the record is still written with send
        // and confirmed false.
        const bool send = engine.approvalsThisCycle.insert(order.id).second;
        probe(kApprove, [&] { confirmed = send && engine.send_approval(order, failure); });
        probe(kRecord, [&] {
            engine.record_ticket_and_approval(order.id, ticket, send, confirmed, failure);
        });
        // One notification per imported order; check() requires window.messages to reach kOrders.
        engine.hWindow->send_message(os::kMessageOrderImported);
    }
    engine.pause_ms(1000);
    return true;
}

// Arg 0 imports 20 customers ten times each, arg 1 a new customer per order. The three timed runs
// average the times, while the round trips come from the one counting run after the loop.
void BM_Import200Steps(benchmark::State& state) {
    const bool newCustomers = state.range(0) == 1;
    Figures::Steps result;
    StepProbe timer;
    std::optional<FloorSampler> sampler;
    double wall = 0;
    int runs = 0;
    for (auto _ : state) {
        ImportRun run(newCustomers);
        // Created at the first run and kept, so the prices of every run's between-poll samples add
        // up in one sampler.
        if (!sampler)
            sampler.emplace(run.engine.sqlObj);
        const PollTimes t = run_polls([&] { return poll_stepwise(run, timer); },
                                      [&] { sampler->sample(kSampleConnects, kSampleSelects); });
        // Only the polls' wall time is reported: set-up, check() and the sampling between polls
        // stay outside.
        state.SetIterationTime(t.wall);
        if (const std::string fault = run.check(); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
        wall += t.wall;
        ++runs;
    }
    // Once more, counting each step's round trips (the readings make this run slow).
    StepProbe counter;
    counter.counting = true;
    {
        ImportRun run(newCustomers);
        run_polls([&] { return poll_stepwise(run, counter); }, [] {});
        if (const std::string fault = run.check(); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
    }
    // For example, three runs with 1.2 s of polls in all give 1.2 / 3 / 200 = 2 ms per order.
    result.perOrder = wall / runs / kOrders;
    result.costs = sampler->costs();
    for (int s = 0; s < kStepCount; ++s) {
        result.wall[s] = timer.wall[s] / runs / kOrders;
        result.cpu[s] = timer.cpu[s] / runs / kOrders;
        // From the single counting run, divided by 200. Command counts stay totals.
        result.trips[s] = counter.trips[s].per(kOrders);
        state.counters[std::string("ms/order ") + kStepNames[s]] = result.wall[s] * 1e3;
    }
    figures.steps[customers_label(newCustomers)] = result;
    state.SetLabel(customers_label(newCustomers));
    state.counters["ms/order"] = result.perOrder * 1e3;
    // The import's database time against its floor, both from these runs.
    const RoundTrips db = result.db_trips();
    const double dbFloor = result.costs.floor(db);
    state.counters["statements/order"] = db.statements;
    state.counters["commits/order"] = db.commits;
    state.counters["round trip us"] = result.costs.select1 * 1e6;
    state.counters["commit us"] = result.costs.commit * 1e6;
    state.counters["db steps floor ms/order"] = dbFloor * 1e3;
    state.counters["db steps ms/order"] = result.db_time() * 1e3;
    // Above 1 means the database steps took longer than their counted round trips at the prices
    // sampled in these runs.
    state.counters["db steps/floor"] = result.db_time() / dbFloor;
}
BENCHMARK(BM_Import200Steps)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace importbench
