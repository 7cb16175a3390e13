// How long a new order waits: from the moment the substitute service lists it
// to the moment its approval arrives there, with no open orders and with 200
// being synchronised. Every pause of the bridge is scaled by the same factor
// in every run, so the figures compare layouts, not pause lengths.
//   layout 0: the intake cycle asks about every open order itself, as the
//             bridge first did (the status sync inside the intake cycle)
//   layout 1: the status sync on its own engine and worker
// And the same beside a kitchen printer: a real queue of the private print
// scheduler (CUPS_SERVER, scripts/cups.sh) that takes jobs, or that refuses
// them for the whole run with 50 tickets already waiting, at one and at five
// stores; the tickets' retries either in the intake cycle, every waiting
// ticket on every cycle (as before), or on the ticket worker with its back-off.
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

#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/engine.h"
#include "app/worker.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "os/text_codec.h"
#include "print/qt_printer_context.h"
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

// Offers `orders` new orders round the stores at the pace of a busy evening
// and times each from its listing to its approval on the service.
std::vector<double> time_new_orders(testsim::SimServer& sim, int stores, int orders,
                                    std::int64_t firstId);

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
        const std::vector<double> waited = time_new_orders(sim, 1, kOrders, 98000000);
        intakeWorker->stop(std::chrono::seconds(60));
        if (ownSyncWorker)
            syncWorker.stop(std::chrono::seconds(60));
        latencies.insert(latencies.end(), waited.begin(), waited.end());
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

std::string store_scenario(int stores) {
    std::string list;
    for (int i = 0; i < stores; ++i) {
        const std::string id = std::to_string(kStore + i);
        list += std::string(i ? "," : "") + R"({"storeId":)" + id +
                R"(,"warehouseId":880101,"storeGroupId":5501,"storeName":"Şube )" + id +
                R"(","apiKey":"key-)" + id +
                R"(-Tq9xLm2Vb7","active":true,"integrationIsActive":true,"orders":[]})";
    }
    return R"({"stores":[)" + list + "]}";
}

std::vector<double> time_new_orders(testsim::SimServer& sim, int stores, int orders,
                                    std::int64_t firstId) {
    std::map<std::int64_t, Clock::time_point> offered;
    std::map<std::int64_t, double> waited;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap_ms(50, 250);
    auto next_offer = Clock::now();
    std::int64_t next_id = firstId;
    const auto deadline = Clock::now() + std::chrono::seconds(180);
    while (static_cast<int>(waited.size()) < orders && Clock::now() < deadline) {
        if (static_cast<int>(offered.size()) < orders && Clock::now() >= next_offer) {
            sim.add_order(kStore + (next_id % stores), order_with_id(next_id));
            offered[next_id++] = Clock::now();
            next_offer = Clock::now() + std::chrono::milliseconds(gap_ms(random));
        }
        const auto now = Clock::now();
        const auto doc = nlohmann::json::parse(sim.state());
        for (const auto& o : doc["orders"]) {
            const std::int64_t id = o["id"].get<std::int64_t>();
            const auto it = offered.find(id);
            if (it != offered.end() && !waited.count(id) && o["status"] == "APPROVED")
                waited[id] = std::chrono::duration<double, std::milli>(now - it->second).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<double> out;
    for (const auto& [id, ms] : waited) out.push_back(ms);
    return out;
}

int run_shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

constexpr int kWaitingTickets = 50;

void BM_NewOrderLatencyPrinter(benchmark::State& state) {
    const int stores = static_cast<int>(state.range(0));
    const bool refusing = state.range(1) == 1;
    const bool ticketWorker = state.range(2) == 1;
    const char* server = std::getenv("CUPS_SERVER");
    if (!server) {
        state.SkipWithError("CUPS_SERVER not set: start scripts/cups.sh first");
        return;
    }
    static int argc = 1;
    static char name[] = "intake_latency_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    install_qt_printer_context();
    static std::atomic<int> queues{0};
    const std::string queue =
        "Latency_" + std::to_string(::getpid()) + "_" + std::to_string(++queues);
    const std::string file = "/tmp/pelmora-latency-bench-" + queue + ".pdf";
    run_shell(std::string(PELMORA_CUPS_SCRIPT) + " add-file " +
              std::filesystem::path(server).parent_path().string() + " " + queue + " " + file);

    testsim::SimServer sim(store_scenario(stores));
    testdb::load_one_store(sim.apiKey(kStore));
    for (int i = 1; i < stores; ++i)
        testdb::exec(
            "SET NAMES utf8mb4;INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,"
            "warehouseId,storeGroupId,storeId,restName,domain) VALUES ('" +
            sim.apiKey(kStore + i) + "','s',880101,5501," + std::to_string(kStore + i) +
            ",'Şube','d')");
    testenv::TempDir trace;
    const os::InstallSettings settings = sim.install_settings(trace.str());
    ScaledPauses pauses;
    os::MessageBoxRecorder boxes;
    HTTP_ENGINE intake, sync, tickets;
    for (HTTP_ENGINE* e : {&intake, &sync, &tickets}) {
        e->init(settings);
        e->sleeper = &pauses;
    }
    tickets.ticketsPrintedThisRun = intake.ticketsPrintedThisRun;
    for (HTTP_ENGINE* e : {&intake, &tickets}) {
        e->printerName = os::utf8_to_utf16(queue);
        e->READ_SEHIR();
        e->READ_VELNAR_RESTAURANTS();
        e->READ_STOK_TANIM_PELMORA();
    }
    intake.CREATE_OUTBOX_TABLE();
    if (refusing)
        run_shell("cupsreject " + queue);

    // The tickets waiting before the clock starts (printed at once by a
    // healthy queue, so both runs start from the same database).
    for (int i = 0; i < kWaitingTickets; ++i)
        sim.add_order(kStore + (i % stores), order_with_id(60000 + i));
    RESTAURANT rest;
    for (int cycle = 0; cycle < 50; ++cycle) {
        run_polling_cycle(intake, rest, nullptr);
        if (testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox").at(0) ==
            std::to_string(kWaitingTickets))
            break;
    }
    const std::string waiting =
        testdb::column("oturum",
                       "SELECT COUNT(*) FROM z_velnar_outbox WHERE ticketState IN (0,2,3)")
            .at(0);

    auto intakeWorker = ticketWorker ? std::make_unique<PollingWorker>(intake, rest, nullptr)
                                     : std::make_unique<PollingWorker>(intake, [&] {
                                           run_polling_cycle(intake, rest, nullptr);
                                           intake.print_waiting_tickets(true);  // as before
                                       });
    PollingWorker syncWorker(sync, [&] { run_status_sync_round(sync, intake); });
    PollingWorker ticketsWorker(tickets, [&] { run_ticket_round(tickets, intake); });
    std::vector<double> latencies;
    for (auto _ : state) {
        intakeWorker->start();
        syncWorker.start();
        if (ticketWorker)
            ticketsWorker.start();
        latencies = time_new_orders(sim, stores, kOrders, 98000000);
        intakeWorker->stop(std::chrono::seconds(60));
        syncWorker.stop(std::chrono::seconds(60));
        if (ticketWorker)
            ticketsWorker.stop(std::chrono::seconds(60));
        state.SetIterationTime(0.001 * std::accumulate(latencies.begin(), latencies.end(), 0.0) /
                               std::max<std::size_t>(1, latencies.size()));
        if (static_cast<int>(latencies.size()) < kOrders)
            state.SkipWithError("not every order was approved within 180 s");
    }
    const auto attempts =
        testdb::column("oturum", "SELECT COALESCE(SUM(ticketAttempts),0) FROM z_velnar_outbox");
    run_shell("cupsaccept " + queue);
    run_shell("lpadmin -x " + queue);
    std::filesystem::remove(file);
    if (!latencies.empty()) {
        state.counters["p50 ms"] = percentile(latencies, 0.50);
        state.counters["p95 ms"] = percentile(latencies, 0.95);
        state.counters["orders"] = static_cast<double>(latencies.size());
        state.counters["waiting at start"] = std::stod(waiting);
        state.counters["print attempts"] = std::stod(attempts.at(0));
        state.counters["intake cycles"] = intakeWorker->cycles_done();
        if (ticketWorker)
            state.counters["ticket rounds"] = ticketsWorker.cycles_done();
    }
}
// Arguments: stores, queue (0 takes jobs, 1 refuses them), tickets' retries
// (0 in the intake cycle as before, 1 the ticket worker).
BENCHMARK(BM_NewOrderLatencyPrinter)
    ->ArgsProduct({{1, 5}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
