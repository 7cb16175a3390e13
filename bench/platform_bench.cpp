// One HTTPS exchange with the substitute service on loopback, and one worker
// cycle over two stores with the pauses taken out.
#include <benchmark/benchmark.h>

#include "app/engine.h"
#include "app/worker.h"
#include "support/sim_server.h"
#include "support/test_env.h"

namespace {

struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

const std::string kScenario = R"({"stores":[
  {"storeId":123,"warehouseId":4560,"storeGroupId":77,"storeName":"Köşe Dürüm",
   "apiKey":"key-123-Kq7TtW0pXy","active":true,"orders":[]},
  {"storeId":456,"warehouseId":7890,"storeGroupId":88,"storeName":"Pideci",
   "apiKey":"key-456-Zr3LmN8vBc","active":false,"orders":[]}]})";

struct Setup {
    testsim::SimServer sim{kScenario};
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    NoPauses no_pauses;

    Setup() {
        FILE_CLASS::set_base_folder(trace.str());
        engine.fileObj = FILE_CLASS();
        engine.platform = sim.platform_settings();
        engine.sleeper = &no_pauses;
        for (std::int64_t id : {123, 456}) {
            RESTAURANT r;
            r.storeId = id;
            r.warehouseId = id * 10;
            r.xApikey = sim.apiKey(id);
            engine.VcRESTAURANTS.push_back(r);
        }
    }
};

void BM_OneExchange(benchmark::State& state) {
    Setup s;
    s.engine.Prep_GET_Rest_DETAIL(s.engine.VcRESTAURANTS[0]);
    for (auto _ : state) benchmark::DoNotOptimize(s.engine.HTTP_Connect(s.engine.conObj));
}
BENCHMARK(BM_OneExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of an exchange: a bare libcurl request for the same reply on a
// fresh TLS connection (the bridge opens one per exchange too).
// The same exchange with a full TLS handshake every time, as before the
// engines kept their sessions: the peer to BM_OneExchange.
void BM_OneExchangeFullHandshake(benchmark::State& state) {
    Setup s;
    s.engine.platform.resume_tls_sessions = false;
    s.engine.Prep_GET_Rest_DETAIL(s.engine.VcRESTAURANTS[0]);
    for (auto _ : state) benchmark::DoNotOptimize(s.engine.HTTP_Connect(s.engine.conObj));
}
BENCHMARK(BM_OneExchangeFullHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareCurlExchange(benchmark::State& state) {
    Setup s;
    const std::vector<std::string> headers = {"XApiKey: " + s.sim.apiKey(123)};
    for (auto _ : state) {
        const testsim::Reply r = s.sim.request("GET", "/Store/GetStoreDetail", headers, "");
        if (r.status != 200) {
            state.SkipWithError("the service did not answer 200");
            break;
        }
    }
}
BENCHMARK(BM_BareCurlExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptedExchange(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.engine.Prep_Get_Pending_Orders(s.engine.VcRESTAURANTS[0]);
        benchmark::DoNotOptimize(s.engine.HTTP_Connect(s.engine.conObj));
    }
}
BENCHMARK(BM_EncryptedExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

// Details and pending orders of two stores; the mirror reload fails at once
// (no database here), which leaves the platform's share of a cycle.
void BM_WorkerCycleWithoutPauses(benchmark::State& state) {
    Setup s;
    RESTAURANT rest;
    const std::size_t before = s.sim.requests().size();
    for (auto _ : state) run_polling_cycle(s.engine, rest, nullptr);
    // How many exchanges a cycle makes, to set it against their floor.
    state.counters["exchanges/cycle"] = static_cast<double>(s.sim.requests().size() - before) /
                                        static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorkerCycleWithoutPauses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
