/*
 * Prices the floor of the database pattern on the test server. connect_select1 and select1 are the
 * two unit operations. statements_per_connect reads the server's counters around twenty connects
 * to learn what a bare connect sends, and time_commits times COMMITs after a one-row write.
 * FloorSampler::sample runs all three, adding times and counts to running totals that costs()
 * later divides into averages per operation.
 */
#include "floor.h"

#include <benchmark/benchmark.h>
#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

#include "import_run.h"

namespace importbench {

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
    // Each connect sends exactly one SELECT 1 of its own, so anything beyond one per connection is
    // the driver's own traffic; for example, 60 counted statements over 20 connections gives 3.
    return t.statements / t.connections;
}

double time_commits(const SQL_VARIABLES& sqlObj, int commits) {
    std::unique_ptr<sql::Connection> con = sqlObj.connect();
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    stmt->execute("CREATE DATABASE IF NOT EXISTS bench_floor");
    stmt->execute(
        "CREATE TABLE IF NOT EXISTS bench_floor.commits (id INT PRIMARY KEY, n BIGINT NOT NULL)"
        " ENGINE=InnoDB");
    // INSERT IGNORE leaves an existing row 1 untouched, so repeated calls keep updating the same
    // single row.
    stmt->execute("INSERT IGNORE INTO bench_floor.commits VALUES (1, 0)");
    // With autocommit off, the UPDATE stays open until the explicit COMMIT, and only that COMMIT
    // is timed.
    con->setAutoCommit(false);
    double total = 0;
    for (int i = 0; i < commits; ++i) {
        stmt->execute("UPDATE bench_floor.commits SET n=n+1 WHERE id=1");
        const auto start = Clock::now();
        stmt->execute("COMMIT");
        total += seconds_since(start);
    }
    return total / commits;
}

void FloorSampler::sample(int connects, int selects, int commits) {
    auto start = Clock::now();
    for (int i = 0; i < connects; ++i) connect_select1(sqlObj_);
    connectTime_ += seconds_since(start);
    connects_ += connects;
    // The selects run on a connection opened after the timed connects, so its own connect time
    // stays out of selectTime_.
    std::unique_ptr<sql::Connection> con = sqlObj_.connect();
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    start = Clock::now();
    for (int i = 0; i < selects; ++i) select1(*stmt);
    selectTime_ += seconds_since(start);
    selects_ += selects;
    if (commits > 0) {
        // time_commits returns seconds per commit; multiplying back by the count gives a total
        // that adds up with earlier samples before costs() divides by commits_.
        commitTime_ += time_commits(sqlObj_, commits) * commits;
        commits_ += commits;
    }
}

}  // namespace importbench
