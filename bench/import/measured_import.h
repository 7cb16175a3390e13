// The import of 200 orders as the worker makes them (its pauses off), shared by
// the benchmarks that import: each iteration a fresh run, its polls timed, the
// round trips the server counted during them, and the floor's prices sampled
// between them (outside the timed part).
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "figures.h"

namespace importbench {

// Per order, over every iteration of `state`; nullopt when a run went wrong
// (the benchmark is then skipped with the fault).
std::optional<Figures::Import> measure_imports(benchmark::State& state, bool newCustomers,
                                               int accounts = 0);

// The counters every import benchmark shows.
void count_import(benchmark::State& state, const Figures::Import& result);

}  // namespace importbench
