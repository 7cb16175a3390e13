// How long a new order waits: from the moment the substitute service lists it
// to the moment its approval arrives there, with no open orders and with 200
// being synchronised. Every pause of the bridge is scaled by the same factor
// in every run, so the figures compare layouts, not pause lengths.
//   layout 0: the intake cycle asks about every open order itself, as the
//             bridge first did (the status sync inside the intake cycle)
//   layout 1: the status sync on its own engine and worker
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <regex>
#include <thread>

#include "app/engine.h"
#include "app/worker.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScale = 50;  // 1000 ms pauses become 20 ms
constexpr int kOrders = 100;
constexpr std::int64_t kStore = 1201;

struct ScaledPauses : os::Sleeper {
    void sleep_ms(int ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / kScale));
    }
};

std::string order_with_id(std::int64_t id) {
    std::string json = testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json");
    return std::regex_replace(json, std::regex("^\\{\"id\":98765432"),
                              "{\"id\":" + std::to_string(id));
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

void BM_NewOrderLatency(benchmark::State& state) {
    const int open = static_cast<int>(state.range(0));
    const bool ownSyncWorker = state.range(1) == 1;
    testsim::SimServer sim(R"({"stores":[{"storeId":1201,"warehouseId":880101,
        "storeGroupId":5501,"storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7",
        "active":true,"integrationIsActive":true,"orders":[]}]})");
    testdb::load_one_store(sim.apiKey(kStore));
    // The open orders: approved on the platform and in the mirror.
    std::string rows;
    for (int i = 0; i < open; ++i) {
        const std::int64_t id = 70000 + i;
        sim.add_order(kStore, order_with_id(id), "APPROVED");
        rows += std::string(i ? "," : "") + "(" + std::to_string(500 + i) + ",1201," +
                std::to_string(id) + ",1025)";
    }
    if (open > 0)
        testdb::exec("INSERT INTO oturum.z_velnar (telsipid,storeId,orderId,orderStatus) VALUES " +
                     rows);

    testenv::TempDir trace;
    const os::InstallSettings settings = sim.install_settings(trace.str());
    ScaledPauses pauses;
    os::MessageBoxRecorder boxes;
    os::PrinterRecorder tickets;
    HTTP_ENGINE intake, sync;
    for (HTTP_ENGINE* e : {&intake, &sync}) {
        e->init(settings);
        e->sleeper = &pauses;
    }
    intake.printerName = u"Paket_Servis";
    intake.READ_SEHIR();
    intake.READ_VELNAR_RESTAURANTS();
    intake.READ_STOK_TANIM_PELMORA();
    intake.CREATE_OUTBOX_TABLE();
    intake.Read_VELNAR_GURME_SIPARISLERI(300);

    RESTAURANT rest;
    auto intakeWorker = ownSyncWorker ? std::make_unique<PollingWorker>(intake, rest, nullptr)
                                      : std::make_unique<PollingWorker>(intake, [&] {
                                            run_polling_cycle(intake, rest, nullptr);
                                            intake.sync_open_order_statuses();  // the former layout
                                        });
    PollingWorker syncWorker(sync, [&] { run_status_sync_round(sync, intake); });

    std::vector<double> latencies;
    for (auto _ : state) {
        intakeWorker->start();
        if (ownSyncWorker)
            syncWorker.start();
        std::map<std::int64_t, Clock::time_point> offered;
        std::map<std::int64_t, double> waited;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gap_ms(50, 250);
        auto next_offer = Clock::now();
        std::int64_t next_id = 98000000;
        const auto deadline = Clock::now() + std::chrono::seconds(180);
        while (static_cast<int>(waited.size()) < kOrders && Clock::now() < deadline) {
            if (static_cast<int>(offered.size()) < kOrders && Clock::now() >= next_offer) {
                sim.add_order(kStore, order_with_id(next_id));
                offered[next_id++] = Clock::now();
                next_offer = Clock::now() + std::chrono::milliseconds(gap_ms(random));
            }
            const auto now = Clock::now();
            const auto doc = nlohmann::json::parse(sim.state());
            for (const auto& o : doc["orders"]) {
                const std::int64_t id = o["id"].get<std::int64_t>();
                const auto it = offered.find(id);
                if (it != offered.end() && !waited.count(id) && o["status"] == "APPROVED")
                    waited[id] =
                        std::chrono::duration<double, std::milli>(now - it->second).count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        intakeWorker->stop(std::chrono::seconds(60));
        if (ownSyncWorker)
            syncWorker.stop(std::chrono::seconds(60));
        for (const auto& [id, ms] : waited) latencies.push_back(ms);
        state.SetIterationTime(0.001 * std::accumulate(latencies.begin(), latencies.end(), 0.0) /
                               std::max<std::size_t>(1, latencies.size()));
        if (static_cast<int>(waited.size()) < kOrders)
            state.SkipWithError("not every order was approved within 180 s");
    }
    if (!latencies.empty()) {
        state.counters["p50 ms"] = percentile(latencies, 0.50);
        state.counters["p95 ms"] = percentile(latencies, 0.95);
        state.counters["orders"] = static_cast<double>(latencies.size());
    }
}
// Arguments: open orders, layout (0 former, 1 own sync worker).
BENCHMARK(BM_NewOrderLatency)
    ->Args({0, 1})
    ->Args({200, 1})
    ->Args({0, 0})
    ->Args({200, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
