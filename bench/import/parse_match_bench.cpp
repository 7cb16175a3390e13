// CPU: parsing and stock matching of one order against 2,000 stocks
#include <benchmark/benchmark.h>

#include <vector>

#include "import_run.h"

namespace importbench {
namespace {

// Each iteration times parsing and stock matching of the 20 fixture orders. The copy from `fresh`
// is made with timing paused, so each timed pass starts from orders that hold only their JSON
// text.
void BM_ParseAndMatch(benchmark::State& state) {
    HTTP_ENGINE engine;  // no database: only the stock list and its index
    // The skus run from 699500 to 701499, which covers the fixture's 700100 to 700601, so each
    // order line can find its stock.
    for (int i = 0; i < kStocks; ++i) {
        PELMORA_STOK stock;
        stock.stcode = 10000 + i;
        stock.set_stname("Kuzu Şiş Dürüm " + std::to_string(i));
        stock.set_unit("Adet");
        stock.set_sku(std::to_string(699500 + i));
        stock.sellp1 = 149.5f;
        stock.unitcost = 61.25f;
        stock.depart = 1;
        engine.VcPelmora_STOK.push_back(stock);
    }
    ++engine.stockGeneration;
    std::vector<ORDER_CLASS> fresh(kPerPoll);
    for (int k = 0; k < kPerPoll; ++k) {
        fresh[k].Reset();
        fresh[k].strOrderJson = order_text(k, false);
    }
    std::size_t matched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ORDER_CLASS> orders = fresh;
        state.ResumeTiming();
        // Numbering restarts at 4711 in each iteration, which gives the 20 orders distinct ids,
        // the same set every time.
        std::uint32_t orderNo = 4711;
        for (ORDER_CLASS& order : orders) {
            order.orderId = orderNo++;
            order.Parse_Order();
            engine.SET_ITEMS_STOCKINFO(order);
        }
        // Reset in each iteration, so after the loop `matched` holds the last iteration's count; a
        // line counts when matching left it with a nonzero stcode.
        matched = 0;
        for (const ORDER_CLASS& order : orders)
            for (const PELMORA_STOK& line : order.VcItems) matched += line.stcode != 0;
        benchmark::DoNotOptimize(matched);
    }
    if (matched == 0)
        state.SkipWithError("no line matched a stock");
    // The items are orders, 20 per iteration, so the reported rate is orders parsed and matched
    // per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPerPoll);
    state.counters["matched lines/20 orders"] = static_cast<double>(matched);
}
BENCHMARK(BM_ParseAndMatch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace importbench
