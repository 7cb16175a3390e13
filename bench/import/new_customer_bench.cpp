// A new customer's import as the POS's customer base grows: 200 orders, each
// from a customer the POS does not know, with 1,000 and with 200,000 accounts
// in the POS beforehand. Finding the next free account code must not read
// the accounts: the two should cost the same.
#include <benchmark/benchmark.h>

#include <optional>

#include "figures.h"
#include "floor.h"
#include "import_run.h"
#include "poll_timing.h"

namespace importbench {
namespace {

void BM_NewCustomerAccounts(benchmark::State& state) {
    const int accounts = static_cast<int>(state.range(0));
    Figures::Import result;
    PollTimes total;
    RoundTrips trips;
    std::optional<FloorSampler> sampler;
    int runs = 0;
    for (auto _ : state) {
        ImportRun run(true, accounts);
        if (!sampler)
            sampler.emplace(run.engine.sqlObj);
        RoundTrips runTrips;
        Status before = read_status();
        const PollTimes t = run_polls([&] { return run.poll_once(); },
                                      [&] {
                                          runTrips += RoundTrips::between(before, read_status());
                                          sampler->sample(kSampleConnects, kSampleSelects);
                                          before = read_status();
                                      });
        state.SetIterationTime(t.wall);
        if (const std::string fault = run.check(); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
        total.wall += t.wall;
        total.cpu += t.cpu;
        total.polls = t.polls;
        trips = runTrips;
        ++runs;
    }
    result.perOrder = total.wall / runs / kOrders;
    result.cpuPerOrder = total.cpu / runs / kOrders;
    result.polls = total.polls;
    result.trips = trips.per(kOrders);
    result.costs = sampler->costs();
    figures.newCustomerByAccounts[accounts] = result;
    state.SetLabel(std::to_string(accounts) + " accounts");
    state.counters["ms/order"] = result.perOrder * 1e3;
    state.counters["floor ms/order"] = result.costs.floor(result.trips) * 1e3;
    state.counters["statements/order"] = result.trips.statements;
    state.counters["commits/order"] = result.trips.commits;
}
BENCHMARK(BM_NewCustomerAccounts)
    ->Arg(1000)
    ->Arg(200000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace importbench
