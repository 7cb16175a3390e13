// The floor's prices on their own: a bare connect plus one statement, and one
// statement on an open connection; and two of the import's own operations.
#include <benchmark/benchmark.h>
#include <cppconn/connection.h>
#include <cppconn/statement.h>

#include <memory>

#include "figures.h"
#include "floor.h"
#include "import_run.h"

namespace importbench {
namespace {

void BM_ConnectSelect1(benchmark::State& state) {
    SQL_VARIABLES sqlObj;
    sqlObj.init(testdb::settings());
    FloorCosts c = figures.standalone.value_or(FloorCosts{});
    c.statementsPerConnect = statements_per_connect(sqlObj);
    const auto start = Clock::now();
    for (auto _ : state) connect_select1(sqlObj);
    c.connectSelect = seconds_since(start) / static_cast<double>(state.iterations());
    figures.standalone = c;
    state.counters["round trips besides the handshake"] = c.statementsPerConnect;
}
BENCHMARK(BM_ConnectSelect1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Select1OnOpenConnection(benchmark::State& state) {
    SQL_VARIABLES sqlObj;
    sqlObj.init(testdb::settings());
    std::unique_ptr<sql::Connection> con = sqlObj.connect();
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    const auto start = Clock::now();
    for (auto _ : state) select1(*stmt);
    FloorCosts c = figures.standalone.value_or(FloorCosts{});
    c.select1 = seconds_since(start) / static_cast<double>(state.iterations());
    figures.standalone = c;
}
BENCHMARK(BM_Select1OnOpenConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Two of the import's own operations alone: a read (connection, schema,
// SELECT) and a counter draw (connection, schema, CALL that updates and
// commits, SELECT of the out variable).
void BM_SingleOperation(benchmark::State& state) {
    const bool counter = state.range(0) == 1;
    prepare_database(sim());
    HTTP_ENGINE engine;
    engine.init(testdb::settings());
    ORDER_CLASS order;
    order.strOrderJson = order_text(0, false);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (counter)
            benchmark::DoNotOptimize(engine.GET_TELSIP_SIRANO());
        else
            benchmark::DoNotOptimize(engine.IF_ORDER_EXISTS(order));
    }
    const double each = seconds_since(start) / static_cast<double>(state.iterations());
    (counter ? figures.counterDraw : figures.existsCheck) = each;
    state.SetLabel(counter ? "GET_TELSIP_SIRANO" : "IF_ORDER_EXISTS");
}
BENCHMARK(BM_SingleOperation)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace importbench
