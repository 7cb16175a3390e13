// Costs of the database pattern against a real MariaDB on loopback: the
// start-up connection test, one operation (connect, schema, query, release),
// and loading a stock table of realistic size.
#include <benchmark/benchmark.h>

#include "app/engine.h"
#include "db/query.h"
#include "os/message_box.h"
#include "support/test_db.h"

namespace {

void BM_ConnectionTest(benchmark::State& state) {
    const os::InstallSettings settings = testdb::settings();
    for (auto _ : state) {
        SQL_VARIABLES sqlObj;
        sqlObj.init(settings);
        benchmark::DoNotOptimize(sqlObj.CONNECTION_SUCCESSFUL);
    }
}
BENCHMARK(BM_ConnectionTest)->Unit(benchmark::kMillisecond);

void BM_ConnectionTestWithFallback(benchmark::State& state) {
    os::InstallSettings settings = testdb::settings();
    settings.DB_FALLBACK_PASSWORD = settings.DB_PASSWORD;
    settings.DB_PASSWORD = "refused";
    for (auto _ : state) {
        SQL_VARIABLES sqlObj;
        sqlObj.init(settings);
        benchmark::DoNotOptimize(sqlObj.CONNECTION_SUCCESSFUL);
    }
}
BENCHMARK(BM_ConnectionTestWithFallback)->Unit(benchmark::kMillisecond);

void BM_ReadStockDefinitions(benchmark::State& state) {
    testdb::reload_schema();
    std::string insert = "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,sku) VALUES ";
    for (int i = 0; i < state.range(0); ++i) {
        insert += (i ? ",(" : "(") + std::to_string(1000 + i) + ",'Kuzu Şiş Dürüm " +
                  std::to_string(i) + "','Adet',149.5,'" + std::to_string(7100000 + i) + "')";
    }
    testdb::exec("SET NAMES utf8mb4;" + insert);
    HTTP_ENGINE engine;
    engine.init(testdb::settings());
    for (auto _ : state) benchmark::DoNotOptimize(engine.READ_STOK_TANIM_PELMORA());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadStockDefinitions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
