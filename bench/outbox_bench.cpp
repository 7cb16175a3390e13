// The ticket worker's round, once a second on the tills' server, beside a
// year of past orders: 0, 100,000 and 300,000 orders imported before, every
// one printed, approved and delivered (nothing waits). Its figures: the time
// of one round, the statements it sends, and the rows the server reads for
// it (the handler counters); then how long pruning takes to bring the
// outbox down to its retention, and what is left.
//
// The outbox fills up as the arguments grow (rows are only added), so the
// arguments run in order, once each (bench/run.sh does not interleave this
// program).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "app/engine.h"
#include "os/sleeper.h"
#include "support/test_db.h"

namespace {

struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

constexpr std::int64_t kFirstId = 90000000;
// One past order every 100 s: 300,000 of them span about a year.
constexpr int kSecondsApart = 100;

int g_filled = -1;  // past orders in the outbox; -1 before the first fill

std::string order_text() {
    std::ifstream in(PELMORA_FIXTURES_DIR "/order_three_products.json", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

long long status_sum(const char* like) {
    long long sum = 0;
    for (const std::string& v :
         testdb::column("information_schema",
                        std::string("SELECT VARIABLE_VALUE FROM GLOBAL_STATUS WHERE VARIABLE_NAME "
                                    "LIKE '") +
                            like + "'"))
        sum += std::stoll(v);
    return sum;
}

// Past orders up to `count`, in the mirror (delivered) and the outbox
// (printed and approved), each with the order's text as the import kept it.
void fill_past_orders(HTTP_ENGINE& engine, int count) {
    if (g_filled < 0) {
        testdb::reload_schema();
        engine.CREATE_OUTBOX_TABLE();
        g_filled = 0;
    }
    // As a hex literal: the text holds quotes and semicolons.
    static const std::string hex = [] {
        std::string out;
        for (unsigned char c : order_text()) {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }();
    // In slices: one statement per 20,000 rows keeps the transaction small.
    for (int from = g_filled + 1; from <= count; from += 20000) {
        const int to = std::min(count, from + 19999);
        const std::string seq = "seq_" + std::to_string(from) + "_to_" + std::to_string(to);
        testdb::exec(
            "INSERT INTO oturum.z_velnar (transid,telsipid,storeId,orderId,orderStatus,"
            "recv_time) SELECT seq, seq, 1201, " +
            std::to_string(kFirstId) + "+seq, 1110, NOW() - INTERVAL seq*" +
            std::to_string(kSecondsApart) + " SECOND FROM oturum." + seq);
        testdb::exec(
            "INSERT INTO oturum.z_velnar_outbox (orderId,storeId,transid,importedAt,posOrderNo,"
            "telsipid,orderJson,approvalState,approvedAt,ticketState,printedAt,ticketAttempts,"
            "approvalAttempts) SELECT " +
            std::to_string(kFirstId) + "+seq, 1201, seq, NOW() - INTERVAL seq*" +
            std::to_string(kSecondsApart) + " SECOND, seq, seq, X'" + hex +
            "', 1, NOW() - INTERVAL seq*" + std::to_string(kSecondsApart) +
            " SECOND, 1, NOW() - INTERVAL seq*" + std::to_string(kSecondsApart) +
            " SECOND, 1, 1 FROM oturum." + seq);
    }
    g_filled = count;
}

void BM_TicketRound(benchmark::State& state) {
    NoPauses no_pauses;
    HTTP_ENGINE engine;
    engine.init(testdb::settings());
    engine.sleeper = &no_pauses;
    fill_past_orders(engine, static_cast<int>(state.range(0)));
    engine.ticket_round();  // the connection opened, the pages it needs read once
    for (auto _ : state) engine.ticket_round();

    // Counted apart from the timing: what one round asks of the server.
    constexpr int kCounted = 20;
    const long long queries = status_sum("QUESTIONS");
    const long long rows = status_sum("HANDLER_READ%");
    for (int i = 0; i < kCounted; ++i) engine.ticket_round();
    // Each status read is a question of its own, and reads its own rows.
    const long long ownRows = status_sum("HANDLER_READ%");
    state.counters["statements/round"] =
        static_cast<double>(status_sum("QUESTIONS") - queries - 2) / kCounted;
    state.counters["rows read/round"] = static_cast<double>(ownRows - rows) / kCounted;
    state.counters["past orders"] = static_cast<double>(state.range(0));

    // Pruning down to the retention, as the worker does it, a batch a round
    // (after the last argument only: the outbox is filled anew after it).
    if (state.range(0) < 300000)
        return;
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (engine.prune_outbox(true) == HTTP_ENGINE::kOutboxPruneBatch) ++rounds;
    state.counters["prune s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["prune batches"] = rounds + 1;
    state.counters["rows left"] =
        std::stod(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox").at(0));
    g_filled = -1;  // the next fill starts again
}
BENCHMARK(BM_TicketRound)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
