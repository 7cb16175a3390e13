// The import of 200 orders, as the worker does it (its pauses off): the time
// of the polls, the round trips the server counted during them, and the
// floor's prices sampled between them.
#include <benchmark/benchmark.h>

#include "figures.h"
#include "import_run.h"
#include "measured_import.h"

namespace importbench {
namespace {

void BM_Import200(benchmark::State& state) {
    const bool newCustomers = state.range(0) == 1;
    const auto result = measure_imports(state, newCustomers);
    if (!result)
        return;
    figures.imports[customers_label(newCustomers)] = *result;
    state.SetLabel(customers_label(newCustomers));
    count_import(state, *result);
    state.counters["polls"] = result->polls;
    state.counters["connections/order"] = result->trips.connections;
    state.counters["round trip us"] = result->costs.select1 * 1e6;
    state.counters["commit us"] = result->costs.commit * 1e6;
}
BENCHMARK(BM_Import200)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace importbench
