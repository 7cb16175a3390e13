#include "round_trips.h"

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "db/sql_variables.h"
#include "support/test_db.h"

namespace importbench {

namespace {

// The pseudo-counter that numbers the readings.
constexpr const char* kReadings = "~READINGS";

sql::Connection& status_connection() {
    static const std::unique_ptr<sql::Connection> con = [] {
        SQL_VARIABLES sqlObj;
        sqlObj.init(testdb::settings());
        auto con = sqlObj.connect();
        // Kept for the whole run between readings: the server's usual idle
        // limit, not the bridge's short one.
        std::unique_ptr<sql::Statement>(con->createStatement())
            ->execute("SET SESSION wait_timeout=28800");
        return con;
    }();
    return *con;
}

Status read_once() {
    static long long readings = 0;
    Status s;
    std::unique_ptr<sql::Statement> stmt(status_connection().createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(
        "SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
        " WHERE VARIABLE_NAME IN ('CONNECTIONS','QUESTIONS','THREADS_CONNECTED',"
        "'INNODB_LOG_WRITES')"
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

// The connections open at the last settled reading: the reader's, and those
// the measured code keeps open between its steps (the engine's two reused
// connections). A connection opened and closed since then is gone once the
// count is back at this; one opened and kept raises it for the next reading.
long long& settled_connections() {
    static long long settled = idle_connections();
    return settled;
}

}  // namespace

// Waits (at most 200 ms) until no more connections are open than at the last
// settled reading, then until two readings in a row differ by nothing but
// themselves: the server folds a closed connection's counters into its totals
// a moment after the connection is gone. Measured against the connections the
// bridge keeps open, not against none: a wait for those to close ran out its
// 200 ms at every reading, and the run counting each step's round trips (some
// 3,600 readings) took over twelve minutes for each kind of customer.
Status read_status() {
    const long long atMost = settled_connections();
    Status s = read_once();
    for (int i = 0; i < 200 && s["THREADS_CONNECTED"] > atMost; ++i) {
        ::usleep(1000);
        s = read_once();
    }
    for (int i = 0; i < 50; ++i) {
        const Status next = read_once();
        if (quiet_between(s, next)) {
            settled_connections() = next.at("THREADS_CONNECTED");
            return next;
        }
        s = next;
        ::usleep(200);
    }
    return s;
}

namespace {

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
// every measured difference once per reading made in between. The least
// each counter grew over a few readings in a row: counters only grow, so
// whatever else reached the server during one of them (a connection's late
// quit, a log write of its own) is left out. Taken from one pair only, such
// a stray count was taken off every reading of the whole program: statement
// counts came out negative, and no reading ever looked settled, so each
// waited its full bound.
const Status& reading_overhead() {
    static const Status overhead = [] {
        constexpr int kPairs = 8;
        Status least;
        Status a = read_once();
        for (int i = 0; i < kPairs; ++i) {
            const Status b = read_once();
            Status d = b - a;
            a = b;
            if (i == 0) {
                least = d;
                continue;
            }
            for (auto& [name, value] : least) {
                const auto it = d.find(name);
                value = std::min(value, it == d.end() ? 0 : it->second);
            }
        }
        least.erase(kReadings);
        least.erase("THREADS_CONNECTED");  // a level, not a count
        std::erase_if(least, [](const auto& entry) { return entry.second == 0; });
        return least;
    }();
    return overhead;
}

}  // namespace

RoundTrips RoundTrips::between(const Status& before, const Status& after) {
    Status d = after - before;
    const long long readings = get(d, kReadings);
    for (const auto& [name, value] : reading_overhead()) d[name] -= value * readings;
    RoundTrips r;
    const long long quits = get(d, "CONNECTIONS");  // every connection is closed again
    const long long longData = get(d, "COM_STMT_SEND_LONG_DATA");
    r.connections = static_cast<double>(get(d, "CONNECTIONS"));
    r.statements =
        static_cast<double>(get(d, "QUESTIONS") - longData - quits + get(d, "COM_STMT_PREPARE"));
    r.unanswered = static_cast<double>(longData + get(d, "COM_STMT_CLOSE") + quits);
    r.commits = static_cast<double>(get(d, "INNODB_LOG_WRITES"));
    for (const auto& [name, value] : d)
        if (value != 0 && name.rfind("COM_", 0) == 0)
            r.commands[name] = value;
    return r;
}

}  // namespace importbench
