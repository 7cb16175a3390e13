/*
 * Runs the timed import once per benchmark iteration and condenses the runs into one
 * Figures::Import. Each iteration builds a fresh ImportRun, reports its poll time as manual time,
 * and between polls adds the server-counted round trips and samples the floor's prices.
 * count_import then turns a result into benchmark counters.
 */
#include "measured_import.h"

#include "floor.h"
#include "import_run.h"
#include "poll_timing.h"

namespace importbench {

std::optional<Figures::Import> measure_imports(benchmark::State& state, bool newCustomers,
                                               int accounts) {
    PollTimes total;
    RoundTrips trips;
    std::optional<FloorSampler> sampler;
    int runs = 0;
    for (auto _ : state) {
        ImportRun run(newCustomers, accounts);
        // The sampler is created once and kept, so its samples accumulate over all iterations.
        if (!sampler)
            sampler.emplace(run.engine.sqlObj);
        RoundTrips runTrips;
        Status before = read_status();
        const PollTimes t = run_polls([&] { return run.poll_once(); },
                                      [&] {
                                          // The counters are read again after sampling, so the
                                          // sampler's own statements stay out of runTrips.
                                          runTrips += RoundTrips::between(before, read_status());
                                          sampler->sample(kSampleConnects, kSampleSelects);
                                          before = read_status();
                                      });
        state.SetIterationTime(t.wall);
        if (const std::string fault = run.check(); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            // A failed check ends the benchmark with an error and no figures, so the times of a
            // wrong import are never recorded.
            return std::nullopt;
        }
        total.wall += t.wall;
        total.cpu += t.cpu;
        // Polls and round trips come from the last run only, while wall and CPU time are summed
        // over runs.
        total.polls = t.polls;
        trips = runTrips;
        ++runs;
    }
    Figures::Import result;
    // Averages over runs and orders: for example, 5 runs of 2 s each give 10 / 5 / 200 = 10 ms per
    // order.
    result.perOrder = total.wall / runs / kOrders;
    result.cpuPerOrder = total.cpu / runs / kOrders;
    result.polls = total.polls;
    result.trips = trips.per(kOrders);
    result.costs = sampler->costs();
    return result;
}

void count_import(benchmark::State& state, const Figures::Import& result) {
    state.counters["ms/order"] = result.perOrder * 1e3;
    // The floor prices each order's counted round trips at the costs sampled during the run.
    state.counters["floor ms/order"] = result.costs.floor(result.trips) * 1e3;
    state.counters["statements/order"] = result.trips.statements;
    state.counters["commits/order"] = result.trips.commits;
}

}  // namespace importbench
