// The database scenarios: the server killed with kill -9 and restarted,
// stopped for longer than a cycle, its connections killed from a second
// session; the worker cycling on its own meanwhile.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/worker.h"
#include "driver.h"
#include "report.h"
#include "support/test_db.h"

namespace faults {

namespace {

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
        // Gone once the kernel has taken it down (the restart needs its port
        // and data folder); not our child, so asked, not waited for.
        const auto until = std::chrono::steady_clock::now() + kOuterBound;
        while (::kill(p, 0) == 0) {
            if (std::chrono::steady_clock::now() >= until)
                throw std::runtime_error("the killed server " + std::to_string(p) +
                                         " is still there");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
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
    const auto tickets = w.ticket_worker();
    inject(w);
    drain_running(w);
    const bool stopped = worker.stop(kOuterBound) && tickets->stop(kOuterBound);
    const Counts c = outcome(w, stopped);
    print_row(name, c);
    return c.ok();
}

}  // namespace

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

}  // namespace faults
