// Costs of the database pattern against a real MariaDB on loopback: the
// start-up connection test, one operation (connect, schema, query, release),
// and loading a stock table of realistic size; each next to its floor, a bare
// connect and a plain SELECT on the same server.
#include <benchmark/benchmark.h>
#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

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

// The floor of the connection test and of every operation: the driver's
// connect, one SELECT 1, close.
void BM_BareConnectSelect1(benchmark::State& state) {
    SQL_VARIABLES sqlObj;
    sqlObj.init(testdb::settings());
    for (auto _ : state) {
        std::unique_ptr<sql::Connection> con = sqlObj.connect();
        std::unique_ptr<sql::Statement> stmt(con->createStatement());
        std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery("SELECT 1"));
        rs->next();
        benchmark::DoNotOptimize(rs->getInt(1));
    }
}
BENCHMARK(BM_BareConnectSelect1)->Unit(benchmark::kMillisecond);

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

void fill_stocks(int count) {
    testdb::reload_schema();
    std::string insert = "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,sku) VALUES ";
    for (int i = 0; i < count; ++i) {
        insert += (i ? ",(" : "(") + std::to_string(1000 + i) + ",'Kuzu Şiş Dürüm " +
                  std::to_string(i) + "','Adet',149.5,'" + std::to_string(7100000 + i) + "')";
    }
    testdb::exec("SET NAMES utf8mb4;" + insert);
}

void BM_ReadStockDefinitions(benchmark::State& state) {
    fill_stocks(static_cast<int>(state.range(0)));
    HTTP_ENGINE engine;
    engine.init(testdb::settings());
    for (auto _ : state) benchmark::DoNotOptimize(engine.READ_STOK_TANIM_PELMORA());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadStockDefinitions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor of the stock read: the same SELECT on one connection, every value
// fetched as text, nothing kept.
void BM_PlainSelectStocks(benchmark::State& state) {
    fill_stocks(static_cast<int>(state.range(0)));
    SQL_VARIABLES sqlObj;
    sqlObj.init(testdb::settings());
    for (auto _ : state) {
        std::unique_ptr<sql::Connection> con = sqlObj.connect();
        con->setSchema("stocks");
        std::unique_ptr<sql::Statement> stmt(con->createStatement());
        std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(
            "SELECT stcode,model,stname,unit,kdv,unitcost,sellp1,depart,sku FROM stckdef"));
        std::size_t bytes = 0;
        while (rs->next())
            for (unsigned c = 1; c <= 9; ++c) bytes += rs->getString(c).length();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainSelectStocks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
