#include <benchmark/benchmark.h>

#include "app/worker.h"
#include "figures.h"
#include "import_run.h"

namespace importbench {
namespace {

// For comparison only: the same 200 orders through whole worker cycles. A
// cycle also refreshes the store details, reloads the mirror and asks the
// platform about every open order, so it costs more than the import alone
// and grows with the number of open orders.
void BM_Import200WorkerCycles(benchmark::State& state) {
    for (auto _ : state) {
        ImportRun run(false);
        const auto start = Clock::now();
        int cycles = 0;
        while (cycles < kMaxPolls) {
            run_polling_cycle(run.engine, run.rest, nullptr);
            ++cycles;
            if (testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0] ==
                std::to_string(kOrders))
                break;
        }
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        figures.workerCyclePerOrder = elapsed / kOrders;
        state.counters["cycles"] = cycles;
        state.counters["ms/order"] = elapsed / kOrders * 1e3;
    }
}
BENCHMARK(BM_Import200WorkerCycles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace importbench
