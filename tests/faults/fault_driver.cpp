// The fault driver: the real polling cycle against the private database and
// the substitute service that tests/faults/run.sh starts, with faults
// injected, and one table row per scenario of what became of every order.
//   fault_driver db|platform|hostile|print [--scale N]
// The database scenario kills and restarts the server of PELMORA_FAULT_DB_DIR
// (started by run.sh with scripts/mariadb.sh on a fixed port). Kitchen tickets
// go to the print queue PELMORA_FAULT_PRINT_QUEUE of the private scheduler in
// PELMORA_FAULT_CUPS_DIR (scripts/cups.sh; CUPS_SERVER names its socket).
#include <cups/cups.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include "app/engine.h"
#include "app/worker.h"
#include "os/message_box.h"
#include "print/qt_printer_context.h"
#include "support/bridge_process.h"
#include "support/fake_window.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

constexpr std::int64_t kStore = 1201;
constexpr const char* kApprove = "Order/UpdateOrderStatus";
constexpr const char* kPending = "Order/PendingOrdersWithStores";
constexpr const char* kSummary = "Order/GetSummarizedOrder";

// The cycle's pauses, really slept but scaled down: the faults meet the
// cycle at its real steps without waiting its real seconds.
struct ScaledSleeper : os::Sleeper {
    void sleep_ms(int ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms / 50, 200)));
    }
};

std::string getenv_or(const char* name, const std::string& fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string scenario() {
    return R"({"stores":[{"storeId":1201,"warehouseId":880101,"storeGroupId":5501,
        "storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7","active":true,
        "integrationIsActive":true,"orders":[]}]})";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("fixture lacks " + from);
    return text.replace(at, from.size(), to);
}

std::string order_json(std::int64_t id) {
    return replaced(testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json"),
                    "{\"id\":98765432,", "{\"id\":" + std::to_string(id) + ",");
}

std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The kitchen printer: a queue of the private scheduler. The scheduler keeps
// every job and its document (the ticket as Qt sent it, in <dir>/spool as
// scripts/cups.sh lays it out), so what came out is counted from the
// scheduler's side, not from the bridge's own records.
struct PrintQueue {
    std::string name = getenv_or("PELMORA_FAULT_PRINT_QUEUE");
    std::string dir = getenv_or("PELMORA_FAULT_CUPS_DIR");

    bool usable() const { return !name.empty() && !dir.empty(); }

    struct Job {
        int id = 0;
        ipp_jstate_t state = IPP_JSTATE_PENDING;
    };
    // The queue's jobs from job `first` on. Asked with a first job id, since
    // without one the scheduler answers with at most 500 jobs.
    std::vector<Job> jobs(int first = 1) const {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", name.c_str());
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", first);
        static const char* const wanted[] = {"job-id", "job-state"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      std::size(wanted), nullptr, wanted);
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            ippDelete(response);
            throw std::runtime_error("the print scheduler lists no jobs: " +
                                     std::string(cupsLastErrorString()));
        }
        // One group of attributes per job, the groups apart by a nameless
        // separator.
        std::vector<Job> out;
        Job job;
        const auto close_group = [&] {
            if (job.id > 0)
                out.push_back(job);
            job = Job{};
        };
        for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
            const char* attr = ippGetName(a);
            if (!attr || ippGetGroupTag(a) != IPP_TAG_JOB)
                close_group();
            else if (std::string_view(attr) == "job-id")
                job.id = ippGetInteger(a, 0);
            else if (std::string_view(attr) == "job-state")
                job.state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
        }
        close_group();
        ippDelete(response);
        return out;
    }
    int last_job() const {
        int last = 0;
        for (const Job& j : jobs()) last = std::max(last, j.id);
        return last;
    }
    // Until no job waits or prints, at most `seconds`; false if some still do.
    bool wait_idle(int after, int seconds = 30) const {
        for (int i = 0; i < seconds * 20; ++i) {
            bool busy = false;
            for (const Job& j : jobs(after + 1)) busy = busy || j.state < IPP_JSTATE_STOPPED;
            if (!busy)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The text of every ticket that came out (a completed job) after job `after`.
    std::vector<std::string> printed_since(int after) const {
        std::vector<std::string> out;
        for (const Job& j : jobs(after + 1)) {
            if (j.id <= after || j.state != IPP_JSTATE_COMPLETED)
                continue;
            char document[64];
            std::snprintf(document, sizeof document, "/spool/d%05d-001", j.id);
            out.push_back(run_command("pdftotext -layout '" + dir + document + "' - 2>/dev/null"));
        }
        return out;
    }
    void command(const std::string& what) const {
        const std::string cmd = what + " '" + name + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error(cmd + " failed");
    }
};

// One store on the service, the POS database, the engine that polls and the
// one that syncs statuses.
struct World {
    explicit World(const std::string& traceBase) : traceBase_(traceBase) {
        testdb::reload_schema();
        firstJob = queue.last_job();
        testdb::exec(
            "SET NAMES utf8mb4;"
            "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
            "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,sku) VALUES "
            "(5001,'Adana Kebap','Porsiyon',180,'700101'),"
            "(5002,'Mercimek Çorbası','Porsiyon',45,'700205'),"
            "(5003,'Künefe','Porsiyon',62.5,'700310');"
            "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,storeGroupId,"
            "storeId,restName,domain) VALUES ('" +
            sim.apiKey(kStore) + "','s',880101,5501,1201,'Lezzet Durağı','d')");
        set_up_ticket_printer();
        for (HTTP_ENGINE* e : {&engine, &sync}) {
            e->init(settings());
            e->sleeper = &sleeper;
            e->hWindow = &window;
            // A stalled reply is given up after 1.5 s instead of minutes.
            e->platform.total_timeout_ms = 1500;
            e->platform.connect_timeout_ms = 1500;
        }
        engine.READ_SEHIR();
        engine.READ_VELNAR_RESTAURANTS();
        // The ticket's layout and printer, read as the program's start-up does.
        engine.READ_ALL_PRINT_REGION_SETTINGS();
        engine.READ_DEPARTMANLAR();
        if (engine.Get_Tornabel_Printer() != 1)
            throw std::runtime_error("the engine found no ticket printer");
        engine.READ_STOK_TANIM_PELMORA();
        // For the secrets check of run.sh: what must appear in no output.
        const std::string secrets = getenv_or("PELMORA_FAULT_SECRETS_FILE");
        if (!secrets.empty()) {
            std::ofstream out(secrets, std::ios::app);
            out << sim.aesKey() << '\n' << sim.apiKey(kStore) << '\n';
            ::chmod(secrets.c_str(), 0600);
        }
    }

    os::InstallSettings settings() const {
        os::InstallSettings s = testdb::settings();
        s.TRACE_BASE = traceBase_;
        s.API_HOST = sim.hostName();
        s.API_PORT = sim.port();
        s.API_CA_FILE = sim.caFile();
        s.AES_KEY = sim.aesKey();
        return s;
    }

    // The delivery department's printer is the fault queue; a layout whose
    // lines pdftotext reads back apart.
    void set_up_ticket_printer() const {
        if (!queue.usable())
            throw std::runtime_error("PELMORA_FAULT_PRINT_QUEUE and _CUPS_DIR are needed");
        std::string sql =
            "SET NAMES utf8mb4;INSERT INTO stocks.depart (departid,name,printer) VALUES "
            "(1,'Mutfak','Mutfak_Yazici'),(2,'Paket Tornabel','" +
            queue.name + "');";
        const struct {
            const char* table;
            int x, y, height, weight, dy;
        } regions[] = {{"title", 20, 10, 40, 700, 46},        {"header", 10, 150, 26, 400, 30},
                       {"urun_miktar", 10, 20, 24, 700, 28},  {"item", 10, 6, 28, 700, 32},
                       {"toplam_tutar", 10, 20, 28, 700, 34}, {"address", 10, 30, 26, 400, 32},
                       {"detay", 40, 0, 24, 400, 28}};
        for (const auto& r : regions)
            sql += "INSERT INTO lumbra_settings." + std::string(r.table) +
                   "_print_settings (xpo_header,ypo_header,fontface,fontheight,fontweight,dy) "
                   "VALUES (" +
                   std::to_string(r.x) + "," + std::to_string(r.y) + ",'DejaVu Sans'," +
                   std::to_string(r.height) + "," + std::to_string(r.weight) + "," +
                   std::to_string(r.dy) + ");";
        testdb::exec(sql);
    }

    void offer(std::int64_t id, const std::string& json = "") {
        sim.add_order_bytes(kStore, id, json.empty() ? order_json(id) : json);
        offered.push_back(id);
    }

    void cycle() {
        run_polling_cycle(engine, rest, &window);
        run_status_sync_round(sync, engine);
    }

    std::string traceBase_;
    PrintQueue queue;
    int firstJob = 0;  // the scheduler's jobs up to this one are not this world's
    testsim::SimServer sim{scenario()};
    ScaledSleeper sleeper;
    FakeWindow window;
    HTTP_ENGINE engine;
    HTTP_ENGINE sync;
    RESTAURANT rest;
    os::MessageBoxRecorder boxes;
    std::vector<std::int64_t> offered;
    int faults = 0;
};

std::map<std::int64_t, int> count_by(const std::string& query) {
    std::map<std::int64_t, int> out;
    for (const std::string& row : testdb::column("oturum", query)) ++out[std::stoll(row)];
    return out;
}

struct Counts {
    int faults = 0, offered = 0, imported = 0, duplicates = 0, lost = 0, halfWritten = 0,
        neverApproved = 0, approvedNotImported = 0;
    // Per imported order, its tickets out of the printer; tickets of no
    // imported order; whether the scheduler finished its jobs.
    int ticketsOnce = 0, ticketsTwice = 0, ticketsNever = 0, strayTickets = 0;
    bool ticketsCounted = false, printerIdle = true;
    bool stayedUp = true;
    bool ok() const {
        return lost == 0 && duplicates == 0 && halfWritten == 0 && neverApproved == 0 &&
               approvedNotImported == 0 && stayedUp && imported == offered && ticketsCounted &&
               ticketsTwice == 0 && ticketsNever == 0 && strayTickets == 0 && printerIdle;
    }
    std::string tickets() const {
        if (!ticketsCounted)
            return "not counted";
        std::string t = std::to_string(ticketsOnce) + "/" + std::to_string(ticketsTwice) + "/" +
                        std::to_string(ticketsNever);
        if (strayTickets > 0)
            t += " +" + std::to_string(strayTickets) + " stray";
        if (!printerIdle)
            t += " busy";
        return t;
    }
};

Counts count(World& w) {
    Counts c;
    c.faults = w.faults;
    c.offered = static_cast<int>(w.offered.size());
    const auto mirror = count_by("SELECT orderId FROM z_velnar");
    const auto headers = count_by("SELECT velnar_gurme_id FROM telsip");
    std::map<std::int64_t, int> approved;
    for (const auto& r : w.sim.requests()) {
        // What the platform did, whatever reply the bridge then got.
        if (r.target != kApprove || !r.plain || r.platformStatus() / 100 != 2)
            continue;
        static const std::regex orderId("\"orderId\": ?(-?[0-9]+)");
        std::smatch m;
        if (std::regex_search(*r.plain, m, orderId))
            ++approved[std::stoll(m[1])];
    }
    for (std::int64_t id : w.offered) {
        const int n = mirror.contains(id) ? mirror.at(id) : 0;
        const int h = headers.contains(id) ? headers.at(id) : 0;
        if (n > 0 && h > 0)
            ++c.imported;
        if (n == 0 && h == 0)
            ++c.lost;
        c.duplicates += std::max(n - 1, 0) + std::max(h - 1, 0);
        if (n > 0 && !approved.contains(id))
            ++c.neverApproved;
    }
    for (const auto& [id, times] : approved)
        if (!mirror.contains(id))
            ++c.approvedNotImported;
    // A header without lines, a mirror row without its phone order (or the
    // other way round), rows under order id 0.
    const auto number = [](const std::string& q) {
        return std::stoi(testdb::column("oturum", q).at(0));
    };
    c.halfWritten =
        number(
            "SELECT COUNT(*) FROM telsip t WHERE NOT EXISTS (SELECT 1 FROM orderitems i"
            " WHERE i.transid = t.transid)") +
        number(
            "SELECT COUNT(*) FROM z_velnar v WHERE NOT EXISTS (SELECT 1 FROM telsip t"
            " WHERE t.velnar_gurme_id = v.orderId)") +
        number(
            "SELECT COUNT(*) FROM telsip t WHERE NOT EXISTS (SELECT 1 FROM z_velnar v"
            " WHERE v.orderId = t.velnar_gurme_id)") +
        number(
            "SELECT COUNT(*) FROM z_velnar v WHERE NOT EXISTS (SELECT 1 FROM orders o"
            " WHERE o.transid = v.transid)") +
        number(
            "SELECT COUNT(*) FROM z_velnar v WHERE NOT EXISTS (SELECT 1 FROM"
            " z_velnar_outbox b WHERE b.orderId = v.orderId)") +
        number(
            "SELECT (SELECT COUNT(*) FROM orders WHERE orderid = 0) + (SELECT COUNT(*) FROM"
            " orderitems WHERE orderid = 0) + (SELECT COUNT(*) FROM orddetails WHERE"
            " orderid = 0) + (SELECT COUNT(*) FROM z_velnar WHERE orderId = 0) +"
            " (SELECT COUNT(*) FROM telsip WHERE velnar_gurme_id = 0)");
    return c;
}

// Tickets the bridge still means to print (not taken by the scheduler yet).
int tickets_waiting() {
    return std::stoi(
        testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox WHERE ticketState <> " +
                                     std::to_string(HTTP_ENGINE::kTicketDone))
            .at(0));
}

bool settled(World& w) {
    const Counts c = count(w);
    return c.imported == c.offered && c.neverApproved == 0 && tickets_waiting() == 0;
}

// Fault-free cycles until every offered order is in, approved and its ticket
// printed, or a bound.
void drain(World& w, int cycles = 20) {
    for (int i = 0; i < cycles; ++i) {
        w.cycle();
        if (settled(w))
            return;
    }
}

// The same with the worker still cycling (a stopped worker leaves the
// engine's stop request set, so the engine cycles no more).
void drain_running(World& w, int seconds = 30) {
    for (int i = 0; i < seconds * 4; ++i) {
        if (settled(w))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// Per imported order, how many of its tickets came out of the printer: the
// scheduler's completed jobs of this world, each told apart by the phone
// order number printed on it ("Tel Sip No", telsip.sipid), which names one POS
// phone order and so one platform order. Waits for the scheduler to finish first.
void count_tickets(World& w, Counts& c) {
    c.printerIdle = w.queue.wait_idle(w.firstJob);
    std::map<std::string, std::int64_t> orderOfPhoneOrder;
    for (const std::string& row :
         testdb::column("oturum", "SELECT CONCAT(sipid, ' ', velnar_gurme_id) FROM telsip")) {
        std::istringstream in(row);
        std::string phoneOrder;
        std::int64_t order = 0;
        in >> phoneOrder >> order;
        orderOfPhoneOrder[phoneOrder] = order;
    }
    static const std::regex phoneOrderLine("Tel Sip No\\s*:\\s*([0-9]+)");
    std::map<std::int64_t, int> tickets;
    for (const std::string& text : w.queue.printed_since(w.firstJob)) {
        std::smatch m;
        const auto it = std::regex_search(text, m, phoneOrderLine)
                            ? orderOfPhoneOrder.find(m[1].str())
                            : orderOfPhoneOrder.end();
        if (it == orderOfPhoneOrder.end()) {
            ++c.strayTickets;
            static const std::regex posOrderLine("Order Id\\s*:\\s*([0-9]+)");
            std::smatch p;
            std::fprintf(stderr,
                         "fault_driver: a ticket of no phone order: Tel Sip No %s, Order Id %s\n",
                         m.empty() ? "?" : m[1].str().c_str(),
                         std::regex_search(text, p, posOrderLine) ? p[1].str().c_str() : "?");
        } else
            ++tickets[it->second];
    }
    const auto mirror = count_by("SELECT orderId FROM z_velnar");
    std::set<std::int64_t> imported;
    for (std::int64_t id : w.offered) {
        if (!mirror.contains(id) || !imported.insert(id).second)
            continue;
        const int n = tickets.contains(id) ? tickets.at(id) : 0;
        (n == 0 ? c.ticketsNever : n == 1 ? c.ticketsOnce : c.ticketsTwice) += 1;
    }
    for (const auto& [id, n] : tickets)
        if (!imported.contains(id))
            c.strayTickets += n;
    c.ticketsCounted = true;
}

// What became of every order and ticket, once a world's faults are over.
Counts outcome(World& w, bool stayedUp = true) {
    Counts c = count(w);
    c.stayedUp = stayedUp;
    count_tickets(w, c);
    return c;
}

void print_row(const std::string& name, const Counts& c) {
    std::printf("| %-34s | %6d | %7d | %8d | %10d | %4d | %12d | %14d | %21s | %19s | %9s |\n",
                name.c_str(), c.faults, c.offered, c.imported, c.duplicates, c.lost, c.halfWritten,
                c.neverApproved, std::to_string(c.approvedNotImported).c_str(), c.tickets().c_str(),
                c.stayedUp ? "yes" : "NO");
    std::fflush(stdout);
}

void print_header() {
    std::printf("| %-34s | %6s | %7s | %8s | %10s | %4s | %12s | %14s | %21s | %19s | %9s |\n",
                "scenario", "faults", "offered", "imported", "duplicates", "lost", "half-written",
                "never approved", "approved not imported", "tickets 1x/2x/never", "stayed up");
    std::printf("|%s|\n", std::string(205, '-').c_str());
}

// --- database ---------------------------------------------------------------

struct Database {
    std::string dir = getenv_or("PELMORA_FAULT_DB_DIR");
    std::string script = getenv_or("PELMORA_FAULT_MARIADB_SH");

    pid_t pid() const {
        std::ifstream in(dir + "/mysqld.pid");
        pid_t p = 0;
        in >> p;
        return p;
    }
    void kill9() const {
        const pid_t p = pid();
        if (p <= 0)
            throw std::runtime_error("no server pid in " + dir);
        ::kill(p, SIGKILL);
        for (int i = 0; i < 200 && ::kill(p, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void stop() const { run("stop"); }
    void start() const { run("start"); }
    void run(const std::string& what) const {
        const std::string cmd = "bash '" + script + "' " + what + " '" + dir + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("mariadb.sh " + what + " failed");
    }
};

// Kills every connection but the one that asks: the engine's connections.
int kill_other_connections() {
    const auto ids = testdb::column(
        "information_schema",
        "SELECT ID FROM PROCESSLIST WHERE ID <> CONNECTION_ID() AND COMMAND <> 'Daemon'"
        " AND USER = 'root'");
    for (const std::string& id : ids) {
        try {
            testdb::exec("KILL CONNECTION " + id);
        } catch (const std::exception&) {
            // gone already
        }
    }
    return static_cast<int>(ids.size());
}

// One scenario with the worker cycling on its own: `inject` offers the
// orders and the faults; then the orders drain, the worker stops and the
// scenario's row is printed. Whether the row is sound.
bool with_worker(const std::string& traceBase, const std::string& name,
                 const std::function<void(World&)>& inject) {
    World w(traceBase);
    PollingWorker worker(w.engine, w.rest, &w.window);
    worker.start();
    inject(w);
    drain_running(w);
    const bool stopped = worker.stop(std::chrono::seconds(30));
    const Counts c = outcome(w, stopped);
    print_row(name, c);
    return c.ok();
}

int run_database(int scale, const std::string& traceBase) {
    Database db;
    if (db.dir.empty() || db.script.empty()) {
        std::fprintf(stderr, "fault_driver: PELMORA_FAULT_DB_DIR and _MARIADB_SH are needed\n");
        return 2;
    }
    std::mt19937 rng(std::random_device{}());
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(rng); };
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    bool ok = true;
    std::int64_t next = 61000000;

    // kill -9 at random moments while orders come in.
    ok = with_worker(traceBase, "db: kill -9 and restart",
                     [&](World& w) {
                         for (int k = 0; k < 12 * scale; ++k) {
                             for (int i = 0; i < 3; ++i) w.offer(next++);
                             pause(between(0, 400));
                             db.kill9();
                             ++w.faults;
                             pause(between(0, 300));
                             db.start();
                         }
                         pause(500);
                     }) &&
         ok;
    // The server away for longer than a cycle (the cycle's rest is 10 s, here 0.2 s).
    ok = with_worker(traceBase, "db: stopped 3 s (> one cycle)",
                     [&](World& w) {
                         for (int k = 0; k < 2 * scale; ++k) {
                             for (int i = 0; i < 3; ++i) w.offer(next++);
                             pause(between(0, 200));
                             db.stop();
                             ++w.faults;
                             for (int i = 0; i < 3; ++i) w.offer(next++);
                             pause(3000);
                             db.start();
                             pause(500);
                         }
                     }) &&
         ok;
    // Connections killed from a second session.
    ok = with_worker(traceBase, "db: connections killed (KILL)",
                     [&](World& w) {
                         for (int k = 0; k < 10 * scale; ++k) {
                             for (int i = 0; i < 2; ++i) w.offer(next++);
                             pause(between(0, 150));
                             w.faults += kill_other_connections();
                         }
                         pause(300);
                     }) &&
         ok;
    return ok ? 0 : 1;
}

// --- platform ---------------------------------------------------------------

struct PlatformFault {
    const char* name;
    enum Kind { Reply, Stall, Cut } kind;
    int status = 0;
    std::string body;
};

int run_platform(int scale, const std::string& traceBase) {
    // A 2xx with a broken body is a reply that broke on its way back: the
    // platform acted on the request first. A 500 acted on nothing; a stalled
    // reply comes after the bridge gave up; a reset cuts the reply at a
    // random byte after the platform acted.
    const std::vector<PlatformFault> faults = {
        {"500", PlatformFault::Reply, 500, R"({"success":false,"message":"boom","data":null})"},
        {"empty body", PlatformFault::Reply, 200, ""},
        {"truncated", PlatformFault::Reply, 200,
         R"({"success":true,"message":null,"data":[{"id":6100)"},
        {"10 MB", PlatformFault::Reply, 200,
         R"({"success":true,"data":")" + std::string(10 << 20, 'x') + "\"}"},
        {"garbage", PlatformFault::Reply, 200, "<html>\x01\x02 not json at all ]]}}"},
        {"stall past time-out", PlatformFault::Stall, 0, ""},
        {"reset at a random byte", PlatformFault::Cut, 0, ""},
    };
    const std::vector<std::pair<const char*, const char*>> routes = {
        {"pending poll", kPending}, {"approval", kApprove}, {"summaries", kSummary}};
    bool ok = true;
    std::int64_t next = 62000000;
    for (const auto& [routeName, route] : routes) {
        World w(traceBase);
        for (int round = 0; round < scale; ++round) {
            for (const PlatformFault& f : faults) {
                for (int i = 0; i < 2; ++i) w.offer(next++);
                switch (f.kind) {
                    case PlatformFault::Stall:
                        w.sim.stall_next(2, 3000, route);
                        break;
                    case PlatformFault::Cut:
                        w.sim.cut_next(2, route);
                        break;
                    case PlatformFault::Reply:
                        w.sim.fail_next(2, f.status, f.body, route, f.status / 100 == 2);
                        break;
                }
                w.faults += 2;
                // Move an earlier order on, so the status sync has summaries to ask for.
                if (w.offered.size() > 2)
                    w.sim.set_order_status(w.offered[w.offered.size() - 3], "PREPARING");
                for (int i = 0; i < 3; ++i) w.cycle();
            }
        }
        drain(w);
        const Counts c = outcome(w);
        print_row(std::string("platform: ") + routeName, c);
        ok = ok && c.ok();
    }
    // The platform's certificate stops verifying for a while (a name that is
    // not the platform's) and comes back; every handshake in between is a
    // full one, so none gets through.
    {
        World w(traceBase);
        bool certificateHeld = true;
        for (int round = 0; round < 2 * scale; ++round) {
            for (int i = 0; i < 2; ++i) w.offer(next++);
            w.cycle();
            w.sim.use_alternate_certificate(true);
            ++w.faults;
            const std::size_t before = w.sim.requests().size();
            for (int i = 0; i < 3; ++i) w.offer(next++);
            for (int i = 0; i < 3; ++i) w.cycle();
            // Not one exchange may get past a certificate of another name.
            if (w.sim.requests().size() != before)
                certificateHeld = false;
            w.sim.use_alternate_certificate(false);
            w.cycle();
        }
        drain(w);
        const Counts c = outcome(w);
        print_row("platform: certificate off and back", c);
        if (!certificateHeld)
            std::printf("platform: requests got through while the certificate was another's\n");
        ok = ok && c.ok() && certificateHeld;
    }
    return ok ? 0 : 1;
}

// --- hostile orders -----------------------------------------------------------

struct HostileText {
    const char* name;
    std::string json;  // as it stands inside the JSON string
};

// The texts an order can carry, and where each lands.
struct Place {
    const char* name;
    const char* member;  // the fixture's member, up to its text
    const char* original;
    const char* query;  // %ID% is the platform order id
};

const HostileText kHostile[] = {
    {"quotes", R"(O'Brien \"Q\" `b`)"},
    {"backslashes", R"(a\\b\\\\c\\)"},
    {"brackets", "[x]{y}<z>(w)"},
    {"sql", "'; DROP TABLE telsip; --"},
    {"nul", R"(a\u0000b)"},
    {"10 kB", std::string(10240, 'K')},
    {"emoji", "pide \xF0\x9F\x8D\x95 ok"},
    {"lone surrogate", R"(x\ud800y)"},
    {"invalid UTF-8",
     "a\xC3(b\xFF\xFE"
     "c\xE2\x82"},
    {"turkish", "Şişli ığüöç İ"},
};

const Place kPlaces[] = {
    {"name", R"("customerFullName":")", R"("customerFullName":"Ayşe Yılmaz")",
     "SELECT fullname FROM z_velnar WHERE orderId = %ID%"},
    {"note", R"("orderNote":")", R"("orderNote":"Zili çalmayın; bebek uyuyor!")",
     "SELECT order_note FROM z_velnar WHERE orderId = %ID%"},
    {"address", R"("address":")", R"("address":"Caferağa Mah. Moda Cad. No:12 D:4")",
     "SELECT adres FROM z_velnar WHERE orderId = %ID%"},
    {"phone-order address", R"("address":")", nullptr,
     "SELECT kapi FROM telsip WHERE velnar_gurme_id = %ID%"},
    {"product note", R"("note":")", R"("note":"Acısız olsun")",
     "SELECT d.urunnot FROM orddetails d JOIN z_velnar v ON v.transid = d.transid"
     " WHERE v.orderId = %ID% AND d.itemid = 1 ORDER BY d.id LIMIT 1"},
};

#include "hostile_expected.inc"

int run_hostile(int scale, const std::string& traceBase, bool printActual) {
    World w(traceBase);
    const auto tableCount = [] {
        return testdb::column("information_schema",
                              "SELECT COUNT(*) FROM TABLES WHERE TABLE_SCHEMA='oturum'")
            .at(0);
    };
    const std::string tablesBefore = tableCount();
    std::int64_t next = 63000000;
    std::map<std::string, std::int64_t> idOf;
    for (int round = 0; round < scale; ++round) {
        for (const HostileText& h : kHostile) {
            std::string json = order_json(next);
            for (const Place& p : kPlaces)
                if (p.original)
                    json = replaced(json, p.original, p.member + h.json + "\"");
            if (round == 0)
                idOf[h.name] = next;
            w.offer(next++, json);
            ++w.faults;
        }
    }
    drain(w);
    const std::string tables = tableCount();
    int mismatches = 0;
    for (const HostileText& h : kHostile) {
        for (const Place& p : kPlaces) {
            std::string q = p.query;
            q = std::regex_replace(q, std::regex("%ID%"), std::to_string(idOf[h.name]));
            const auto rows = testdb::column("oturum", "SELECT HEX((" + q + "))");
            const std::string actual = rows.empty() ? "<none>" : rows[0];
            const std::string key = std::string(h.name) + "/" + p.name;
            const auto it = kExpectedHex.find(key);
            const std::string expected = it == kExpectedHex.end() ? "<missing>" : it->second;
            if (printActual)
                std::printf("    {\"%s\", \"%s\"},\n", key.c_str(), actual.c_str());
            else if (actual != expected) {
                ++mismatches;
                std::printf("hostile %s: stored %s, expected %s\n", key.c_str(),
                            actual.substr(0, 120).c_str(), expected.substr(0, 120).c_str());
            }
        }
    }
    const Counts c = outcome(w);
    print_row("hostile: " + std::to_string(std::size(kHostile) * std::size(kPlaces)) +
                  " texts hex-checked",
              c);
    std::printf(
        "hostile: %d of %zu stored texts differ from the expected table; oturum holds"
        " %s tables (%s before)\n",
        mismatches, std::size(kHostile) * std::size(kPlaces), tables.c_str(), tablesBefore.c_str());
    return c.ok() && mismatches == 0 && tables == tablesBefore ? 0 : 1;
}

// --- the real program over time -----------------------------------------------

// What the kernel says of a process: resident memory, open descriptors, threads.
struct ProcessFigures {
    long rssKb = -1;
    int fds = -1;
    int threads = -1;
};

ProcessFigures figures_of(pid_t pid) {
    ProcessFigures f;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            f.rssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("Threads:", 0) == 0)
            f.threads = std::atoi(line.c_str() + 8);
    }
    std::error_code ec;
    int fds = 0;
    for (auto it = std::filesystem::directory_iterator(base + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++fds;
    f.fds = ec ? -1 : fds;
    return f;
}

// The installed program itself, started as an operator's session starts it,
// with an order every 2 s for 60 s (10 minutes with --long): what it holds
// once the first orders are in, and at the end.
int run_soak(int scale, const std::string& traceBase) {
    World w(traceBase);
    // The program writes its traces into an existing folder only.
    std::filesystem::create_directories(traceBase + "/soak");
    auto env = testbridge::test_environment(traceBase + "/soak");
    env.merge(w.sim.bridge_environment());
    // A name of its own: another bridge on the machine (a demo, another
    // run of this suite) neither stops it nor is stopped by it.
    testbridge::BridgeProcess bridge(PELMORAVELNAR_EXE, env,
                                     "pelmoravelnar-faults-" + std::to_string(::getpid()));
    if (!bridge.started() || !bridge.wait_for_output("board up after", std::chrono::seconds(60))) {
        std::fprintf(stderr, "fault_driver soak: the program did not come up:\n%s\n",
                     bridge.output().c_str());
        return 1;
    }
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const auto imported = [] {
        return std::stoi(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar").at(0));
    };
    std::int64_t next = 65000000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * scale);
    ProcessFigures first;
    bool measured = false;
    while (std::chrono::steady_clock::now() < deadline) {
        w.offer(next++);
        // Earlier orders are delivered on the platform, so the open orders
        // stay about as many as a busy kitchen has.
        if (w.offered.size() > 20)
            w.sim.set_order_status(w.offered[w.offered.size() - 21], "Delivered");
        if (!measured && imported() >= 10) {
            first = figures_of(bridge.pid());
            measured = true;
        }
        pause(2000);
    }
    // The last orders come in on the program's next cycles (it rests 10 s).
    for (int i = 0; i < 120; ++i) {
        const Counts c = count(w);
        if (c.imported == c.offered && c.neverApproved == 0)
            break;
        pause(500);
    }
    const ProcessFigures last = figures_of(bridge.pid());
    const int code = bridge.stop(std::chrono::seconds(60));
    // Into the driver's error output, which the secrets check reads too.
    std::fprintf(stderr, "soak: the program's output:\n%s\n", bridge.output().c_str());
    // The program prints on the world's queue, as its settings in the database say.
    const Counts c = outcome(w, code == 0);
    print_row("real program, " + std::to_string(60 * scale) + " s, 30 orders/min", c);
    std::printf(
        "soak: resident %ld kB -> %ld kB, descriptors %d -> %d, threads %d -> %d (after the"
        " first 10 orders and at the end); exit status %d\n",
        first.rssKb, last.rssKb, first.fds, last.fds, first.threads, last.threads, code);
    // Noise: a descriptor or thread under way at one of the readings, and
    // the allocator's own growth.
    const bool steady = measured && last.fds <= first.fds + 2 &&
                        last.threads <= first.threads + 2 && last.rssKb <= first.rssKb + 16 * 1024;
    if (!steady)
        std::printf("soak: the program grew beyond noise\n");
    return c.ok() && steady ? 0 : 1;
}

// --- kitchen printer -----------------------------------------------------------

// Orders come in while the ticket queue refuses jobs for a while (rejecting
// them, then paused, in turn) and accepts them again: every order is imported
// and approved once, and every ticket comes out once after the queue
// accepts, from the cycle's retries of refused tickets.
int run_print(int scale, const std::string& traceBase) {
    World w(traceBase);
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    std::int64_t next = 64000000;
    int refusingPeriods = 0;
    PollingWorker worker(w.engine, w.rest, &w.window);
    worker.start();
    for (int k = 0; k < 2 * scale; ++k) {
        for (int i = 0; i < 2; ++i) w.offer(next++);
        pause(400);
        const bool reject = k % 2 == 0;
        w.queue.command(reject ? "cupsreject" : "cupsdisable");
        ++w.faults;
        for (int i = 0; i < 3; ++i) {
            w.offer(next++);
            pause(300);
        }
        pause(1000);  // several cycles with the queue refusing
        refusingPeriods += tickets_waiting() > 0;
        w.queue.command(reject ? "cupsaccept" : "cupsenable");
    }
    drain_running(w);
    const Counts c = outcome(w, worker.stop(std::chrono::seconds(30)));
    print_row("print: queue refuses, then accepts", c);
    const auto attempts =
        testdb::column("oturum", "SELECT COALESCE(SUM(ticketAttempts), 0) FROM z_velnar_outbox");
    std::printf(
        "print: tickets waited at the end of %d of %d refusal periods; %s print attempts for %d "
        "orders\n",
        refusingPeriods, w.faults, attempts.at(0).c_str(), c.offered);
    // A period that refused nothing would prove nothing.
    return c.ok() && refusingPeriods == w.faults ? 0 : 1;
}

#include "workstations.inc"

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: fault_driver db|platform|hostile|print|soak|header [--scale N]\n");
        return 2;
    }
    const std::string what = argv[1];
    int scale = 1;
    bool printActual = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--scale" && i + 1 < argc)
            scale = std::max(1, std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--print-actual")
            printActual = true;
    }
    const std::string traceBase = getenv_or("PELMORA_FAULT_TRACE_BASE", "");
    if (traceBase.empty() && what != "header") {
        std::fprintf(stderr, "fault_driver: PELMORA_FAULT_TRACE_BASE is needed\n");
        return 2;
    }
    // Tickets are drawn by Qt: a GUI application, on no screen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    install_qt_printer_context();
    try {
        if (what == "header") {
            print_header();
            return 0;
        }
        if (what == "db")
            return run_database(scale, traceBase);
        if (what == "platform")
            return run_platform(scale, traceBase);
        if (what == "hostile")
            return run_hostile(scale, traceBase, printActual);
        if (what == "soak")
            return run_soak(scale, traceBase);
        if (what == "print")
            return run_print(scale, traceBase);
        if (what == "workstations")
            return run_workstations(scale, traceBase);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fault_driver %s: %s\n", what.c_str(), e.what());
        std::printf("| %-34s | the driver stopped: %s\n", what.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "fault_driver: no scenario %s\n", what.c_str());
    return 2;
}
