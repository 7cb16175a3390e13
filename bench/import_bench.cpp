// Order import end to end: 200 pending orders on the substitute platform
// service (loopback HTTPS) imported into the real POS database, polled 20 at a
// time with the worker's pauses off. Next to the per-order time it measures,
// in the same run, the floor of the database pattern: the round trips one
// import makes, counted by the server's own status counters, priced at the
// cost of a bare connect plus one statement on the same server. It also
// measures the CPU time of parsing and stock matching, and times each step of
// the import to show where the time goes.
//
// Needs the private MariaDB of scripts/test.sh or bench/import_bench.sh
// (PELMORA_TEST_DB_* in the environment). Run a Release build.
#include <benchmark/benchmark.h>
#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/worker.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "support/fake_window.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOrders = 200;
constexpr int kPerPoll = 20;  // the pending-orders request asks for 20
constexpr int kMaxPolls = kOrders / kPerPoll + 5;
constexpr int kStocks = 2000;
constexpr std::int64_t kStore = 1201;
constexpr std::int64_t kFirstOrderId = 91000000;
constexpr std::int64_t kFirstNewUserId = 6000000;
// The pipeline's transaction id base (reference + this).
constexpr std::int64_t kTransidBase = 1410065408;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

std::string scenario() {
    return R"({"stores":[{"storeId":1201,"warehouseId":880101,"storeGroupId":5501,
        "storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7","active":true,
        "integrationIsActive":true,"orders":[]}]})";
}

// The 20 realistic orders of the pending-reply fixture (5 to 11 products,
// 3 to 19 options each), cut out the way the pipeline cuts them.
const std::vector<std::string>& template_orders() {
    static const std::vector<std::string> orders = [] {
        const std::string reply =
            testenv::read_file(PELMORA_FIXTURES_DIR "/pending_20_orders.json");
        STRING_OPERATIONS ops;
        std::string list;
        ops.JSON_PARSE_PARANTHESIS("pendingOrderDetailsDTOS", reply, list, '[');
        std::vector<std::string> texts;
        ops.JSON_PARSE_PARANTHESIS(list, '{', texts);
        if (texts.size() != kPerPoll)
            throw std::runtime_error("the fixture does not split into 20 orders");
        return texts;
    }();
    return orders;
}

// Order k of the run: fixture order k % 20 under a new platform id. With
// `newCustomer` every order also comes from a customer the POS does not know;
// otherwise the 20 fixture customers order ten times each (the first order of
// each creates the account).
std::string order_text(int k, bool newCustomer) {
    static const std::regex id("^\\{\"id\":[0-9]+");
    static const std::regex user("\"userId\":[0-9]+");
    std::string text = std::regex_replace(template_orders()[k % kPerPoll], id,
                                          "{\"id\":" + std::to_string(kFirstOrderId + k),
                                          std::regex_constants::format_first_only);
    if (newCustomer) {
        text = std::regex_replace(text, user, "\"userId\":" + std::to_string(kFirstNewUserId + k),
                                  std::regex_constants::format_first_only);
    }
    return text;
}

// A stock list of realistic size; its skus cover every product and option of
// the fixture orders (700100..700601), so every line finds its stock.
std::string stock_insert() {
    std::string insert =
        "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,unitcost,kdv,depart,sku) VALUES ";
    for (int i = 0; i < kStocks; ++i) {
        insert += (i ? ",(" : "(") + std::to_string(10000 + i) + ",'Kuzu Şiş Dürüm " +
                  std::to_string(i) + "','Adet',149.50,61.25,10,1,'" + std::to_string(699500 + i) +
                  "')";
    }
    return insert;
}

void prepare_database(const testsim::SimServer& sim) {
    testdb::reload_schema();
    testdb::exec(
        "SET NAMES utf8mb4;"
        "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
        "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,"
        "storeGroupId,storeId,restName,domain) VALUES ('" +
        sim.apiKey(kStore) + "','s',880101,5501,1201,'Lezzet Durağı','d');" + stock_insert());
}

// ---------------------------------------------------------------------------
// Round trips, counted by the server

// The server's global counters that tell round trips: connections, and
// Questions, which on this server counts every command a client sends except
// prepares and statement closes: queries, executes, long-data packets and
// quits (checked against the general log: a bare connect + SELECT 1 counts 5,
// the driver's three set-up statements, the SELECT and the quit).
//
// They are read over one connection kept open for the whole program, so a
// reading adds the same to them every time (its own SELECT) and never a
// connection or a quit of its own. A connection's quit reaches the server
// after the client has moved on: a reading waits until the server has
// finished the connections the measured step closed, or their quits would
// land in the next step's figures (that was the source of negative
// statement counts and of absurd ratios for steps without any).
using Status = std::map<std::string, long long>;

// The pseudo-counter that numbers the readings.
constexpr const char* kReadings = "~READINGS";

sql::Connection& status_connection() {
    static const std::unique_ptr<sql::Connection> con = [] {
        SQL_VARIABLES sqlObj;
        sqlObj.init(testdb::settings());
        return sqlObj.connect();
    }();
    return *con;
}

Status read_once() {
    static long long readings = 0;
    Status s;
    std::unique_ptr<sql::Statement> stmt(status_connection().createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(
        "SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
        " WHERE VARIABLE_NAME IN ('CONNECTIONS','QUESTIONS','THREADS_CONNECTED')"
        " OR VARIABLE_NAME LIKE 'COM\\_%'"));
    while (rs->next()) s[rs->getString(1)] = std::stoll(rs->getString(2));
    s[kReadings] = ++readings;
    return s;
}

// The connections open on the server while nothing is measured: this
// program's reader (and whatever else keeps one open).
long long idle_connections() {
    static const long long idle = read_once()["THREADS_CONNECTED"];
    return idle;
}

Status operator-(const Status& after, const Status& before);
const Status& reading_overhead();

// Whether `b`, read right after `a`, differs from it by one reading alone.
bool quiet_between(const Status& a, const Status& b) {
    Status d = b - a;
    d.erase(kReadings);
    d.erase("THREADS_CONNECTED");
    return d == reading_overhead();
}

// Waits (at most 200 ms) until no more connections are open than when idle,
// then until two readings in a row differ by nothing but themselves: the
// server folds a closed connection's counters into its totals a moment after
// the connection is gone.
Status read_status() {
    const long long atMost = idle_connections();
    Status s = read_once();
    for (int i = 0; i < 200 && s["THREADS_CONNECTED"] > atMost; ++i) {
        ::usleep(1000);
        s = read_once();
    }
    for (int i = 0; i < 50; ++i) {
        const Status next = read_once();
        if (quiet_between(s, next))
            return next;
        s = next;
        ::usleep(200);
    }
    return s;
}

Status operator-(const Status& after, const Status& before) {
    Status d;
    for (const auto& [name, value] : after) {
        const auto it = before.find(name);
        const long long delta = value - (it == before.end() ? 0 : it->second);
        if (delta != 0)
            d[name] = delta;
    }
    return d;
}

long long get(const Status& s, const char* name) {
    const auto it = s.find(name);
    return it == s.end() ? 0 : it->second;
}

// What one reading itself adds to the counters (its own SELECT), taken off
// every measured difference once per reading made in between.
const Status& reading_overhead() {
    static const Status overhead = [] {
        const Status a = read_once();
        Status d = read_once() - a;
        d.erase(kReadings);
        return d;
    }();
    return overhead;
}

// Round trips between two readings, the readings' own taken off. A round
// trip is a command that waits for the server's answer: a connection (its
// handshake), a query, a prepare, an execute. Long-data packets (the latin5
// texts travel as blobs), statement closes and quits get no answer.
struct RoundTrips {
    double connections = 0;
    double statements = 0;  // commands that wait for an answer, besides the handshake
    double unanswered = 0;  // long data, closes, quits
    Status commands;        // Com_* with a difference

    static RoundTrips between(const Status& before, const Status& after) {
        Status d = after - before;
        const long long readings = get(d, kReadings);
        for (const auto& [name, value] : reading_overhead()) d[name] -= value * readings;
        RoundTrips r;
        const long long quits = get(d, "CONNECTIONS");  // every connection is closed again
        const long long longData = get(d, "COM_STMT_SEND_LONG_DATA");
        r.connections = static_cast<double>(get(d, "CONNECTIONS"));
        r.statements = static_cast<double>(get(d, "QUESTIONS") - longData - quits +
                                           get(d, "COM_STMT_PREPARE"));
        r.unanswered = static_cast<double>(longData + get(d, "COM_STMT_CLOSE") + quits);
        for (const auto& [name, value] : d)
            if (value != 0 && name.rfind("COM_", 0) == 0)
                r.commands[name] = value;
        return r;
    }

    RoundTrips& operator+=(const RoundTrips& o) {
        connections += o.connections;
        statements += o.statements;
        unanswered += o.unanswered;
        for (const auto& [name, value] : o.commands) commands[name] += value;
        return *this;
    }
    RoundTrips per(double n) const {
        RoundTrips r = *this;
        r.connections /= n;
        r.statements /= n;
        r.unanswered /= n;
        return r;  // commands stay totals; print_commands divides them
    }
};

// ---------------------------------------------------------------------------
// The floor's prices, measured on the same server

struct FloorCosts {
    double connectSelect = 0;         // s: SQL_VARIABLES::connect() + SELECT 1 + close
    double select1 = 0;               // s: SELECT 1 on an open connection
    double statementsPerConnect = 0;  // round trips of one connect + SELECT 1 besides the handshake

    // Every connection at the price of connect + SELECT 1; every statement
    // beyond what those already hold (the driver's set-up and the SELECT) at
    // the price of a SELECT 1 on an open connection.
    double floor(const RoundTrips& t) const {
        return t.connections * connectSelect + further(t) * select1;
    }
    double further(const RoundTrips& t) const {
        return std::max(0.0, t.statements - t.connections * statementsPerConnect);
    }
};

void connect_select1(const SQL_VARIABLES& sqlObj) {
    std::unique_ptr<sql::Connection> con = sqlObj.connect();
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery("SELECT 1"));
    rs->next();
    benchmark::DoNotOptimize(rs->getInt(1));
}

void select1(sql::Statement& stmt) {
    std::unique_ptr<sql::ResultSet> rs(stmt.executeQuery("SELECT 1"));
    rs->next();
    benchmark::DoNotOptimize(rs->getInt(1));
}

// Round trips of one connect + SELECT 1, as the server counts them.
double statements_per_connect(const SQL_VARIABLES& sqlObj) {
    constexpr int kConnects = 20;
    const Status before = read_status();
    for (int i = 0; i < kConnects; ++i) connect_select1(sqlObj);
    const RoundTrips t = RoundTrips::between(before, read_status());
    return t.statements / t.connections;
}

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------------------
// Figures shared with the summary printed after the run

enum Step { kPoll, kExists, kNumbers, kParseMatch, kProcess, kReadBack, kApprove, kStepCount };
constexpr std::array<const char*, kStepCount> kStepNames = {
    "poll + cut (1/20 poll)", "existence checks", "three counter draws",  "parse + match",
    "PROCESS_ORDER",          "read-backs",       "APPROVE_ORDER (HTTPS)"};
constexpr bool kDatabaseStep[kStepCount] = {false, true, true, false, true, true, false};

struct Figures {
    std::optional<FloorCosts> standalone;  // the two floor benchmarks on their own
    std::optional<double> existsCheck;     // s: IF_ORDER_EXISTS alone
    std::optional<double> counterDraw;     // s: GET_TELSIP_SIRANO alone
    std::optional<double> parseMatchCpu;   // s CPU per order

    struct Import {
        double perOrder = 0;     // s wall
        double cpuPerOrder = 0;  // s CPU of this process
        int polls = 0;
        RoundTrips trips;  // per order
        FloorCosts costs;  // sampled between the polls
    };
    std::map<std::string, Import> imports;

    struct Steps {
        double perOrder = 0;
        std::array<double, kStepCount> wall{};       // s per order
        std::array<double, kStepCount> cpu{};        // s per order
        std::array<RoundTrips, kStepCount> trips{};  // per order
        FloorCosts costs;                            // sampled between the polls
    };
    std::map<std::string, Steps> steps;
    std::optional<double> workerCyclePerOrder;
};
Figures figures;

// ---------------------------------------------------------------------------
// The import set-up: one substitute service for the whole program, a fresh
// database, engine and order set for every run.

testsim::SimServer& sim() {
    static testsim::SimServer server{scenario()};
    return server;
}

struct ImportRun {
    explicit ImportRun(bool newCustomers) {
        prepare_database(sim());
        sim().reset();
        for (int k = 0; k < kOrders; ++k) sim().add_order(kStore, order_text(k, newCustomers));
        approvalsBefore = approvals();
        engine.init(sim().install_settings(trace.str()));
        engine.sleeper = &noPauses;
        engine.hWindow = &window;
        // Tickets are laid out in full but go to a recording printer: the
        // spooler's time is the print system's, not the import's.
        engine.printerName = u"Paket_Servis";
        engine.READ_SEHIR();
        engine.READ_VELNAR_RESTAURANTS();
        engine.READ_STOK_TANIM_PELMORA();
        if (engine.VcRESTAURANTS.size() != 1 || engine.VcPelmora_STOK.size() != kStocks)
            throw std::runtime_error("store or stock list not read");
    }

    static std::size_t approvals() {
        std::size_t n = 0;
        for (const auto& r : sim().requests())
            if (r.target == "Order/UpdateOrderStatus")
                ++n;
        return n;
    }

    // One store step of the worker: poll, cut, import. False when the poll
    // brought nothing.
    bool poll_once() {
        rest.Reset();
        rest = engine.VcRESTAURANTS[0];
        engine.GET_PENDING_ORDERS(rest);
        engine.Retrieve_ORDER_STRINGS(rest);
        if (rest.VcPendingOrders.empty())
            return false;
        engine.Parse_and_Process_ORDERS(rest);
        engine.pause_ms(1000);
        return true;
    }

    // Empty when every order landed once in every table and was approved once.
    std::string check() const {
        for (const char* table : {"telsip", "orders", "z_velnar"}) {
            const auto n = testdb::column(
                "oturum", std::string("SELECT COUNT(DISTINCT transid) FROM ") + table)[0];
            if (n != std::to_string(kOrders))
                return std::string(table) + " holds " + n + " orders";
        }
        if (testdb::column("oturum", "SELECT COUNT(*) FROM orderitems")[0] == "0")
            return "no order lines";
        if (const auto n = approvals() - approvalsBefore; n != kOrders)
            return std::to_string(n) + " approvals";
        if (!boxes.boxes().empty())
            return "box " + boxes.boxes()[0].caption + ": " + boxes.boxes()[0].text;
        if (window.messages != kOrders)
            return std::to_string(window.messages.load()) + " notifications";
        return {};
    }

    os::MessageBoxRecorder boxes;
    os::PrinterRecorder tickets;
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    NoPauses noPauses;
    FakeWindow window;
    RESTAURANT rest;
    std::size_t approvalsBefore = 0;
};

const char* customers_label(bool newCustomers) {
    return newCustomers ? "a new customer every order" : "20 customers, 10 orders each";
}

// ---------------------------------------------------------------------------
// The floor's prices on their own: a bare connect plus one statement, and one
// statement on an open connection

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

// ---------------------------------------------------------------------------
// CPU: parsing and stock matching of one order against 2,000 stocks

void BM_ParseAndMatch(benchmark::State& state) {
    HTTP_ENGINE engine;  // no database: only the stock list and its index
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
        std::uint32_t orderNo = 4711;
        for (ORDER_CLASS& order : orders) {
            order.orderId = orderNo++;
            order.Parse_Order();
            engine.SET_ITEMS_STOCKINFO(order);
        }
        matched = 0;
        for (const ORDER_CLASS& order : orders)
            for (const PELMORA_STOK& line : order.VcItems) matched += line.stcode != 0;
        benchmark::DoNotOptimize(matched);
    }
    if (matched == 0)
        state.SkipWithError("no line matched a stock");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPerPoll);
    state.counters["matched lines/20 orders"] = static_cast<double>(matched);
}
BENCHMARK(BM_ParseAndMatch)->Unit(benchmark::kMicrosecond);

// Records the CPU time per order of the run above (google benchmark gives it
// to reporters only), so the summary can set it against the import.
class CpuCapture : public benchmark::ConsoleReporter {
  public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_name.function_name == "BM_ParseAndMatch" && !run.error_occurred &&
                run.iterations > 0) {
                figures.parseMatchCpu =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations) / kPerPoll;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// ---------------------------------------------------------------------------
// Timing an import poll by poll. Between the polls, outside the timed part,
// the floor's prices are sampled, so that floor and import see the same
// machine at the same moments (other work on a shared machine moves both).

struct PollTimes {
    double wall = 0;
    double cpu = 0;  // of this process (libcurl may resolve on a thread)
    int polls = 0;
};

// Runs `poll` until it brings nothing (the last, empty poll counts, as in the
// worker), timing only the polls; `between` runs after each one, untimed.
template <typename Poll, typename Between>
PollTimes run_polls(Poll&& poll, Between&& between) {
    PollTimes t;
    while (t.polls < kMaxPolls) {
        const double cpuStart = process_cpu_seconds();
        const auto start = Clock::now();
        const bool more = poll();
        t.wall += seconds_since(start);
        t.cpu += process_cpu_seconds() - cpuStart;
        ++t.polls;
        between();
        if (!more)
            break;
    }
    return t;
}

// Accumulates samples of the floor's two prices.
class FloorSampler {
  public:
    explicit FloorSampler(const SQL_VARIABLES& sqlObj) : sqlObj_(sqlObj) {
        costs_.statementsPerConnect = statements_per_connect(sqlObj_);
    }

    void sample(int connects, int selects) {
        auto start = Clock::now();
        for (int i = 0; i < connects; ++i) connect_select1(sqlObj_);
        connectTime_ += seconds_since(start);
        connects_ += connects;
        std::unique_ptr<sql::Connection> con = sqlObj_.connect();
        std::unique_ptr<sql::Statement> stmt(con->createStatement());
        start = Clock::now();
        for (int i = 0; i < selects; ++i) select1(*stmt);
        selectTime_ += seconds_since(start);
        selects_ += selects;
    }

    FloorCosts costs() const {
        FloorCosts c = costs_;
        c.connectSelect = connectTime_ / connects_;
        c.select1 = selectTime_ / selects_;
        return c;
    }

  private:
    const SQL_VARIABLES& sqlObj_;
    FloorCosts costs_;
    double connectTime_ = 0, selectTime_ = 0;
    int connects_ = 0, selects_ = 0;
};

// Per poll: 20 connects and 60 statements, about as many as the poll's import makes.
constexpr int kSampleConnects = 20;
constexpr int kSampleSelects = 60;

// ---------------------------------------------------------------------------
// The import of 200 orders, as the worker does it (its pauses off): the time
// of the polls, the round trips the server counted during them, and the
// floor's prices sampled between them.

void BM_Import200(benchmark::State& state) {
    const bool newCustomers = state.range(0) == 1;
    Figures::Import result;
    PollTimes total;
    RoundTrips trips;
    std::optional<FloorSampler> sampler;
    int runs = 0;
    for (auto _ : state) {
        ImportRun run(newCustomers);
        if (!sampler)
            sampler.emplace(run.engine.sqlObj);
        RoundTrips runTrips;
        Status before = read_status();
        const PollTimes t = run_polls([&] { return run.poll_once(); },
                                      [&] {
                                          runTrips += RoundTrips::between(before, read_status());
                                          sampler->sample(kSampleConnects, kSampleSelects);
                                          before = read_status();
                                      });
        state.SetIterationTime(t.wall);
        if (const std::string fault = run.check(); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
        total.wall += t.wall;
        total.cpu += t.cpu;
        total.polls = t.polls;
        trips = runTrips;
        ++runs;
    }
    result.perOrder = total.wall / runs / kOrders;
    result.cpuPerOrder = total.cpu / runs / kOrders;
    result.polls = total.polls;
    result.trips = trips.per(kOrders);
    result.costs = sampler->costs();
    figures.imports[customers_label(newCustomers)] = result;
    state.SetLabel(customers_label(newCustomers));
    state.counters["ms/order"] = result.perOrder * 1e3;
    state.counters["floor ms/order"] = result.costs.floor(result.trips) * 1e3;
    state.counters["polls"] = result.polls;
    state.counters["connections/order"] = result.trips.connections;
    state.counters["statements/order"] = result.trips.statements;
}
BENCHMARK(BM_Import200)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Where the time goes: the same import with each step of the pipeline's
// per-order loop timed (wall, and CPU of this process) or its round trips
// counted on its own. The loop below makes exactly the calls of
// Parse_and_Process_ORDERS, in its order.

struct StepProbe {
    bool counting = false;  // count round trips instead of timing
    std::array<double, kStepCount> wall{};
    std::array<double, kStepCount> cpu{};
    std::array<RoundTrips, kStepCount> trips{};

    template <typename F>
    void operator()(Step step, F&& f) {
        if (counting) {
            const Status before = read_status();
            f();
            trips[step] += RoundTrips::between(before, read_status());
        } else {
            const double cpuStart = process_cpu_seconds();
            const auto start = Clock::now();
            f();
            wall[step] += seconds_since(start);
            cpu[step] += process_cpu_seconds() - cpuStart;
        }
    }
};

bool poll_stepwise(ImportRun& run, StepProbe& probe) {
    HTTP_ENGINE& engine = run.engine;
    RESTAURANT& rest = run.rest;
    rest.Reset();
    rest = engine.VcRESTAURANTS[0];
    probe(kPoll, [&] {
        engine.GET_PENDING_ORDERS(rest);
        engine.Retrieve_ORDER_STRINGS(rest);
    });
    if (rest.VcPendingOrders.empty())
        return false;
    for (ORDER_CLASS& order : rest.VcPendingOrders) {
        bool known = false;
        probe(kExists, [&] {
            known = engine.IF_ORDER_EXISTS(order) > 0 || engine.IF_TELSIP_EXISTS(order) > 0;
        });
        if (known)
            continue;
        order.storeId = rest.storeId;
        order.xApikey = rest.xApikey;
        std::int64_t reference = -1;
        std::uint32_t orderNo = 0, telsipNo = 0;
        probe(kNumbers, [&] {
            reference = engine.RETRIEVE_A_UNIQUE_REFERENCE_ID();
            orderNo = engine.GET_ORDERNO();
            telsipNo = engine.GET_TELSIP_SIRANO();
        });
        if (reference == -1 || orderNo == 0xFFFFFFFFu || telsipNo == 0xFFFFFFFFu)
            continue;
        order.transid = reference + kTransidBase;
        order.orderId = orderNo;
        order.telsipid = telsipNo;
        probe(kParseMatch, [&] {
            order.Parse_Order();
            engine.SET_ITEMS_STOCKINFO(order);
        });
        int n = 0;
        probe(kProcess, [&] { n = engine.PROCESS_ORDER(order); });
        if (n <= 2)
            continue;
        probe(kReadBack, [&] {
            engine.Read_Order_Items(order);
            engine.Read_Order_Item_Details(order);
            engine.GET_SET_ITEM_STOCK_INFO(order.VcItems);
            engine.GET_SET_ITEM_OPTION_STOCK_INFO(order.VcItemDetails);
        });
        probe(kApprove, [&] { engine.APPROVE_ORDER(order); });
        engine.hWindow->send_message(os::kMessageOrderImported);
    }
    engine.pause_ms(1000);
    return true;
}

void BM_Import200Steps(benchmark::State& state) {
    const bool newCustomers = state.range(0) == 1;
    Figures::Steps result;
    StepProbe timer;
    std::optional<FloorSampler> sampler;
    double wall = 0;
    int runs = 0;
    for (auto _ : state) {
        ImportRun run(newCustomers);
        if (!sampler)
            sampler.emplace(run.engine.sqlObj);
        const PollTimes t = run_polls([&] { return poll_stepwise(run, timer); },
                                      [&] { sampler->sample(kSampleConnects, kSampleSelects); });
        state.SetIterationTime(t.wall);
        if (const std::string fault = run.check(); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
        wall += t.wall;
        ++runs;
    }
    // Once more, counting each step's round trips (the readings make this run slow).
    StepProbe counter;
    counter.counting = true;
    {
        ImportRun run(newCustomers);
        run_polls([&] { return poll_stepwise(run, counter); }, [] {});
        if (const std::string fault = run.check(); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            return;
        }
    }
    result.perOrder = wall / runs / kOrders;
    result.costs = sampler->costs();
    for (int s = 0; s < kStepCount; ++s) {
        result.wall[s] = timer.wall[s] / runs / kOrders;
        result.cpu[s] = timer.cpu[s] / runs / kOrders;
        result.trips[s] = counter.trips[s].per(kOrders);
        state.counters[std::string("ms/order ") + kStepNames[s]] = result.wall[s] * 1e3;
    }
    figures.steps[customers_label(newCustomers)] = result;
    state.SetLabel(customers_label(newCustomers));
    state.counters["ms/order"] = result.perOrder * 1e3;
    double db = 0, dbFloor = 0;
    for (int s = 0; s < kStepCount; ++s) {
        if (kDatabaseStep[s]) {
            db += result.wall[s];
            dbFloor += result.costs.floor(result.trips[s]);
        }
    }
    state.counters["db steps ms/order"] = db * 1e3;
    state.counters["db steps floor ms/order"] = dbFloor * 1e3;
}
BENCHMARK(BM_Import200Steps)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// For comparison only: the same 200 orders through whole worker cycles. A
// cycle also refreshes the store details, reloads the mirror and asks the
// platform about every open order, so it costs more than the import alone
// and grows with the number of open orders.
void BM_Import200WorkerCycles(benchmark::State& state) {
    for (auto _ : state) {
        ImportRun run(false);
        const auto start = Clock::now();
        int cycles = 0;
        while (cycles < kMaxPolls) {
            run_polling_cycle(run.engine, run.rest, nullptr);
            ++cycles;
            if (testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0] ==
                std::to_string(kOrders))
                break;
        }
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        figures.workerCyclePerOrder = elapsed / kOrders;
        state.counters["cycles"] = cycles;
        state.counters["ms/order"] = elapsed / kOrders * 1e3;
    }
}
BENCHMARK(BM_Import200WorkerCycles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The summary

void print_trips(const RoundTrips& t) {
    std::printf("%5.2f connections, %5.2f statements", t.connections, t.statements);
}

void print_commands(const RoundTrips& t) {
    std::printf("   server's command counts per order:");
    for (const auto& [name, value] : t.commands)
        std::printf(" %s %.2f", name.c_str() + 4, static_cast<double>(value) / kOrders);
    std::printf("\n");
}

void print_summary() {
    const Figures& f = figures;
    std::printf("\n==== Order import: per-order time against the database floor ====\n");
    if (f.standalone) {
        std::printf(
            "on their own: connect + SELECT 1 + close %.1f us (%.0f round trips besides"
            " the handshake), SELECT 1 on an open connection %.1f us\n",
            f.standalone->connectSelect * 1e6, f.standalone->statementsPerConnect,
            f.standalone->select1 * 1e6);
    }
    if (f.existsCheck && f.counterDraw)
        std::printf("on their own: IF_ORDER_EXISTS %.1f us, GET_TELSIP_SIRANO %.1f us\n",
                    *f.existsCheck * 1e6, *f.counterDraw * 1e6);
    if (f.parseMatchCpu)
        std::printf("parse + match, CPU per order (2,000 stocks): %.1f us\n",
                    *f.parseMatchCpu * 1e6);

    for (const auto& [label, imp] : f.imports) {
        const double floor = imp.costs.floor(imp.trips);
        std::printf("\n-- %d orders, %s: %d polls\n", kOrders, label.c_str(), imp.polls);
        std::printf("per-order wall time      %7.3f ms (CPU of the bridge process %.3f ms)\n",
                    imp.perOrder * 1e3, imp.cpuPerOrder * 1e3);
        std::printf("round trips per order    ");
        print_trips(imp.trips);
        std::printf(" (+ %.2f packets without answer: long data, closes, quits)\n",
                    imp.trips.unanswered);
        print_commands(imp.trips);
        std::printf("prices (between the polls) connect + SELECT 1 %.1f us, SELECT 1 %.1f us\n",
                    imp.costs.connectSelect * 1e6, imp.costs.select1 * 1e6);
        std::printf(
            "floor                    %.2f x %.1f us + %.2f further statements x %.1f us"
            " = %.3f ms\n",
            imp.trips.connections, imp.costs.connectSelect * 1e6, imp.costs.further(imp.trips),
            imp.costs.select1 * 1e6, floor * 1e3);
        std::printf("whole import / floor     %.2fx (target 1.3x)\n", imp.perOrder / floor);
        if (f.parseMatchCpu)
            std::printf(
                "parse + match CPU share  %.2f %% of the per-order time (target under 2 %%)\n",
                *f.parseMatchCpu / imp.perOrder * 100);

        const auto steps = f.steps.find(label);
        if (steps == f.steps.end())
            continue;
        const Figures::Steps& st = steps->second;
        const FloorCosts& c = st.costs;
        std::printf(
            "steps, per order (stepwise runs: %.3f ms/order; prices between their polls:"
            " connect + SELECT 1 %.1f us, SELECT 1 %.1f us):\n",
            st.perOrder * 1e3, c.connectSelect * 1e6, c.select1 * 1e6);
        std::printf("   %-24s %8s %6s %8s %23s %8s %7s\n", "", "wall ms", "share", "CPU ms",
                    "connections statements", "floor ms", "/floor");
        double db = 0, dbFloor = 0, allFloor = 0;
        for (int s = 0; s < kStepCount; ++s) {
            const double stepFloor = c.floor(st.trips[s]);
            std::printf("   %-24s %8.3f %5.1f%% %8.3f %11.2f %11.2f %8.3f", kStepNames[s],
                        st.wall[s] * 1e3, st.wall[s] / st.perOrder * 100, st.cpu[s] * 1e3,
                        st.trips[s].connections, st.trips[s].statements, stepFloor * 1e3);
            // The database floor says nothing about steps without a database round trip.
            if (kDatabaseStep[s] && stepFloor > 0)
                std::printf(" %6.2fx", st.wall[s] / stepFloor);
            std::printf("\n");
            allFloor += stepFloor;
            if (kDatabaseStep[s]) {
                db += st.wall[s];
                dbFloor += stepFloor;
            }
        }
        const double https = st.wall[kApprove] + st.wall[kPoll];
        std::printf(
            "approval (HTTPS): %.3f ms = %.1f %% of the per-order time; with the poll's"
            " share %.1f %%\n",
            st.wall[kApprove] * 1e3, st.wall[kApprove] / st.perOrder * 100,
            https / st.perOrder * 100);
        std::printf(
            "database steps: %.3f ms = %.2fx their floor; whole: %.2fx the floor;"
            " whole without the HTTPS exchanges: %.2fx\n",
            db * 1e3, db / dbFloor, st.perOrder / allFloor, (st.perOrder - https) / allFloor);
        if (f.parseMatchCpu)
            std::printf("parse + match CPU share (stepwise): %.2f %%\n",
                        *f.parseMatchCpu / st.perOrder * 100);
    }
    if (f.workerCyclePerOrder)
        std::printf(
            "\nthrough whole worker cycles (store details, mirror reload, status sync of"
            " every open order): %.3f ms/order\n",
            *f.workerCyclePerOrder * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    // The library's --benchmark_color reaches only its own reporter (and takes
    // the flag out of argv): this one colours a terminal only, unless told not to.
    bool colour = ::isatty(STDOUT_FILENO) != 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--benchmark_color=false")
            colour = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        testdb::server();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    CpuCapture reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary();
    benchmark::Shutdown();
    return 0;
}
