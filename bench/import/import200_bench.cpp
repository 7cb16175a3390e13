// The import of 200 orders, as the worker does it (its pauses off): the time
// of the polls, the round trips the server counted during them, and the
// floor's prices sampled between them.
#include <benchmark/benchmark.h>

#include <optional>

#include "figures.h"
#include "floor.h"
#include "import_run.h"
#include "poll_timing.h"

namespace importbench {
namespace {

void BM_Import200(benchmark::State& state) {
    const bool newCustomers = state.range(0) == 1;
    Figures::Import result;
    PollTimes total;
    RoundTrips trips;
    std::optional<FloorSampler> sampler;
    int runs = 0;
    for (auto _ : state) {
        ImportRun run(newCustomers);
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
    figures.imports[customers_label(newCustomers)] = result;
    state.SetLabel(customers_label(newCustomers));
    state.counters["ms/order"] = result.perOrder * 1e3;
    state.counters["floor ms/order"] = result.costs.floor(result.trips) * 1e3;
    state.counters["polls"] = result.polls;
    state.counters["connections/order"] = result.trips.connections;
    state.counters["statements/order"] = result.trips.statements;
    state.counters["commits/order"] = result.trips.commits;
    state.counters["round trip us"] = result.costs.select1 * 1e6;
    state.counters["commit us"] = result.costs.commit * 1e6;
}
BENCHMARK(BM_Import200)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace importbench
