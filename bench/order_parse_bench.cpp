// Cost of turning a pending-orders reply into parsed order records: the split
// into one record per order, and the parse of every order.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orders/order_class.h"
#include "orders/string_operations.h"

namespace {

std::string load_reply() {
    std::ifstream in(PELMORA_FIXTURES_DIR "/pending_20_orders.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string& reply() {
    static const std::string text = load_reply();
    return text;
}

// The pipeline's split: cut the order list out of the reply, then one record
// per top-level order object.
std::vector<ORDER_CLASS> split(const STRING_OPERATIONS& ops, const std::string& text) {
    std::string list;
    ops.JSON_PARSE_PARANTHESIS("pendingOrderDetailsDTOS", text, list, '[');
    std::vector<std::string> orderTexts;
    ops.JSON_PARSE_PARANTHESIS(list, '{', orderTexts);
    std::vector<ORDER_CLASS> orders;
    for (std::string& orderText : orderTexts) {
        ORDER_CLASS order;
        order.Reset();
        order.strOrderJson = std::move(orderText);
        orders.push_back(std::move(order));
    }
    return orders;
}

void parse_all(std::vector<ORDER_CLASS>& orders) {
    std::uint32_t orderNo = 4711;
    for (ORDER_CLASS& order : orders) {
        order.orderId = orderNo++;
        order.Parse_Order();
    }
}

// Items are orders: items_per_second reads as orders parsed per second.
void report(benchmark::State& state, std::size_t orders) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply().size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * orders));
}

void BM_SplitPendingReply(benchmark::State& state) {
    STRING_OPERATIONS ops;
    std::size_t count = 0;
    for (auto _ : state) {
        auto orders = split(ops, reply());
        count = orders.size();
        benchmark::DoNotOptimize(orders.data());
    }
    if (count != 20) {
        state.SkipWithError("the fixture does not split into 20 orders");
    }
    report(state, count);
}
BENCHMARK(BM_SplitPendingReply);

void BM_ParseOrders(benchmark::State& state) {
    STRING_OPERATIONS ops;
    const std::vector<ORDER_CLASS> split_orders = split(ops, reply());
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ORDER_CLASS> orders = split_orders;
        state.ResumeTiming();
        parse_all(orders);
        lines = 0;
        for (const ORDER_CLASS& order : orders) {
            lines += order.VcItems.size() + order.VcItemDetails.size();
        }
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines/reply"] = static_cast<double>(lines);
    report(state, split_orders.size());
}
BENCHMARK(BM_ParseOrders);

void BM_SplitAndParse(benchmark::State& state) {
    STRING_OPERATIONS ops;
    std::size_t count = 0;
    for (auto _ : state) {
        auto orders = split(ops, reply());
        parse_all(orders);
        count = orders.size();
        benchmark::DoNotOptimize(orders.data());
    }
    report(state, count);
}
BENCHMARK(BM_SplitAndParse);

// The naive peer: a general JSON library reading the same reply into its
// document, without taking any value out of it.
void BM_JsonLibraryParse(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(reply());
        benchmark::DoNotOptimize(doc.size());
    }
    report(state, 20);
}
BENCHMARK(BM_JsonLibraryParse);

}  // namespace

BENCHMARK_MAIN();
