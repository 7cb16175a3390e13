// Finding the menu items the POS lacks and handing out their stock codes, at a
// chain's scale: 20,000 menu items against 20,000 POS stocks, half of the
// items missing. The engine's hashed search is timed next to the plain list
// scans it replaces, on the same data; both must give the same items and codes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/engine.h"
#include "menu/stock_code_index.h"

namespace {

constexpr int kPosStocks = 20000;
constexpr int kMenuItems = 20000;

struct Data {
    std::vector<PELMORA_STOK> pos;
    std::vector<STOCK_DEFINITION> menu;
};

// Every even menu item is a POS product, every odd one a new product.
// `earlier` POS stocks hold the codes an earlier start handed out (6066
// followed by 2, 3, ...), which every search of this start has to pass over.
// A few codes of the family were also made by hand, scattered.
Data make_data(int earlier) {
    Data d;
    d.pos.reserve(kPosStocks);
    for (int i = 0; i < kPosStocks; ++i) {
        PELMORA_STOK s;
        s.stcode = i < earlier ? StockCodeIndex::family_code(2 + i) : 100000 + i;
        s.set_stname("Stok " + std::to_string(i));
        s.set_sku(std::to_string(7000000 + i));
        d.pos.push_back(s);
    }
    const int by_hand[] = {3, 7, 20, 100, 101, 102, 1000, 9999};
    for (int k = 0; k < 8; ++k)
        d.pos[static_cast<std::size_t>(earlier + 100 * k + 1)].stcode =
            StockCodeIndex::family_code(earlier + by_hand[k]);
    d.menu.reserve(kMenuItems);
    for (int i = 0; i < kMenuItems; ++i) {
        STOCK_DEFINITION item;
        item.productId = i % 2 == 0 ? 7000000 + (i * 7) % kPosStocks : 9000000 + i;
        item.productName = " Ürün " + std::to_string(item.productId) + " ";
        item.defaultPrimaryPrice = 12550;
        d.menu.push_back(item);
    }
    return d;
}

// A first start: nothing of the family in the POS but a few codes made by hand.
const Data& first_start() {
    static const Data d = make_data(0);
    return d;
}

// A later start: the POS already holds 10,000 codes from the first one.
const Data& later_start() {
    static const Data d = make_data(10000);
    return d;
}

struct Outcome {
    std::vector<std::string> skus;  // the missing items, in order
    std::vector<std::int64_t> codes;
};

// The rules written out as plain scans of the lists, step by step.
Outcome literal(std::vector<STOCK_DEFINITION>& items, std::vector<PELMORA_STOK>& pos) {
    std::vector<STOCK_DEFINITION> missing;
    for (STOCK_DEFINITION& item : items) {
        char text[50];
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(item.productId));
        item.sku = text;
        bool known = false;
        for (const PELMORA_STOK& s : pos)
            if (s.sku == item.sku) {
                known = true;
                break;
            }
        if (known)
            continue;
        bool listed = false;
        for (const STOCK_DEFINITION& m : missing)
            if (m.sku == item.sku) {
                listed = true;
                break;
            }
        if (!listed)
            missing.push_back(item);
    }
    Outcome out;
    std::vector<std::int64_t> handed;
    for (std::size_t ix = 1; ix <= missing.size(); ++ix) {
        std::int64_t dw = static_cast<std::int64_t>(ix);
        for (;;) {
            ++dw;
            const std::int64_t code = std::stoll("6066" + std::to_string(dw));
            bool taken = false;
            for (const PELMORA_STOK& s : pos)
                if (s.stcode == code) {
                    taken = true;
                    break;
                }
            for (std::int64_t h : handed)
                if (h == code) {
                    taken = true;
                    break;
                }
            if (taken)
                continue;
            PELMORA_STOK placeholder;
            placeholder.stcode = code;
            pos.push_back(placeholder);
            handed.push_back(code);
            out.codes.push_back(code);
            break;
        }
    }
    for (const STOCK_DEFINITION& m : missing) out.skus.push_back(m.sku);
    return out;
}

// The engine's own operations: comparison, then a code for every missing item.
Outcome indexed(HTTP_ENGINE& engine, std::vector<STOCK_DEFINITION>& items) {
    engine.COMPARE_FIND_OLMAYAN_STOK(items);
    engine.open_stock_code_run();
    Outcome out;
    const int n = static_cast<int>(engine.VcMissingItems.size());
    out.codes.reserve(static_cast<std::size_t>(n));
    for (int ix = 1; ix <= n; ++ix) out.codes.push_back(engine.GET_A_UNIQUE_STOKCODE(ix));
    engine.close_stock_code_run();
    for (const STOCK_DEFINITION& m : engine.VcMissingItems) out.skus.push_back(m.sku);
    return out;
}

void run_indexed(benchmark::State& state, const Data& data) {
    HTTP_ENGINE engine;
    engine.VcPelmora_STOK = data.pos;
    std::vector<STOCK_DEFINITION> items = data.menu;
    std::size_t missing = 0;
    for (auto _ : state) {
        engine.VcPelmora_STOK.resize(kPosStocks);  // drop the last run's placeholders
        const Outcome out = indexed(engine, items);
        missing = out.codes.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["missing"] = static_cast<double>(missing);
}

void BM_FirstStart_Indexed(benchmark::State& state) {
    run_indexed(state, first_start());
}

void BM_FirstStart_ListScans(benchmark::State& state) {
    std::vector<PELMORA_STOK> pos = first_start().pos;
    std::vector<STOCK_DEFINITION> items = first_start().menu;
    std::size_t missing = 0;
    for (auto _ : state) {
        pos.resize(kPosStocks);
        const Outcome out = literal(items, pos);
        missing = out.codes.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["missing"] = static_cast<double>(missing);
}

// The list scans would take hours here: each of the 10,000 searches passes
// the 10,000 codes of the earlier start, each pass a scan of 30,000 records.
void BM_LaterStart_Indexed(benchmark::State& state) {
    run_indexed(state, later_start());
}

BENCHMARK(BM_FirstStart_Indexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStart_ListScans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStart_Indexed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The speed counts only if the answers are the same.
    {
        std::vector<PELMORA_STOK> pos = first_start().pos;
        std::vector<STOCK_DEFINITION> items = first_start().menu;
        const Outcome expected = literal(items, pos);
        HTTP_ENGINE engine;
        engine.VcPelmora_STOK = first_start().pos;
        items = first_start().menu;
        const Outcome got = indexed(engine, items);
        if (got.skus != expected.skus || got.codes != expected.codes ||
            engine.VcPelmora_STOK.size() != pos.size()) {
            std::fprintf(stderr, "menu_bench: indexed and list-scan results differ\n");
            return 1;
        }
        std::fprintf(stderr,
                     "menu_bench: identical results: %zu missing items, codes %lld .. %lld\n",
                     got.skus.size(), static_cast<long long>(got.codes.front()),
                     static_cast<long long>(got.codes.back()));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
