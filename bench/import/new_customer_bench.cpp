// A new customer's import as the POS's customer base grows: 200 orders, each
// from a customer the POS does not know, with 1,000 and with 200,000 accounts
// in the POS beforehand. Finding the next free account code must not read
// the accounts: the two should cost the same.
#include <benchmark/benchmark.h>

#include <string>

#include "figures.h"
#include "measured_import.h"

namespace importbench {
namespace {

void BM_NewCustomerAccounts(benchmark::State& state) {
    const int accounts = static_cast<int>(state.range(0));
    const auto result = measure_imports(state, true, accounts);
    if (!result)
        return;
    figures.newCustomerByAccounts[accounts] = *result;
    state.SetLabel(std::to_string(accounts) + " accounts");
    count_import(state, *result);
}
BENCHMARK(BM_NewCustomerAccounts)
    ->Arg(1000)
    ->Arg(200000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace importbench
