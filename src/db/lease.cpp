/*
 * Keeps a named server lock on a connection of its own, beaten by a keeper thread from start()
 * until stop(). Each beat either checks that the lock still sits on this connection and extends
 * confirmedUntil_, or reconnects, tries GET_LOCK without waiting and reads who holds it.
 * connection_, holding_ and retryAfter_ belong to the beating thread; held_, confirmedUntil_ and
 * holder_ are shared with readers under mutex_. Any SQL error drops the connection and, if the
 * lock was held, counts a loss.
 */
#include "db/lease.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include "db/sql_variables.h"
#include "os/host.h"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;

// Created on each new lock connection; one row per lock name, overwritten by each taker, tells the
// others who holds it and since when.
constexpr const char* kLeaseTable =
    "CREATE TABLE IF NOT EXISTS oturum.z_velnar_lease ("
    " lockName VARCHAR(64) NOT NULL,"
    " workstation VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL DEFAULT '',"
    " since BIGINT NOT NULL DEFAULT 0,"  // Unix seconds of the server's clock
    " PRIMARY KEY (lockName)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

}  // namespace

std::string workstation_name(const std::string& configured) {
    // A configured name wins; an empty host name becomes "?", so the result is never empty.
    if (!configured.empty())
        return configured;
    const std::string host = os::host_name();
    return host.empty() ? "?" : host;
}

Lease::Lease(const SQL_VARIABLES& settings, std::string workstation, std::string lockName)
    : settings_(settings), workstation_(std::move(workstation)), lockName_(std::move(lockName)) {}

Lease::~Lease() {
    stop();
}

void Lease::start() {
    keeper_ = std::thread([this] {
        settings_.thread_init();
        for (;;) {
            beat();
            std::unique_lock lock(wakeMutex_);
            // The predicate ends the loop only once stop() has set stopping_; a spurious wake-up
            // just beats again.
            if (wake_.wait_for(lock, kBeat, [this] { return stopping_; }))
                break;
        }
        // Handed back on this thread, which owns the connection.
        give_back();
        settings_.thread_end();
    });
}

void Lease::stop() {
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Without a keeper, as when tests beat by hand, the lock is given back on the calling thread.
    if (keeper_.joinable()) {
        keeper_.join();
    } else {
        give_back();
    }
    holding_ = false;
    connectionId_ = 0;
    std::lock_guard lock(mutex_);
    held_ = false;
    if (holder_ && holder_->ours)
        holder_.reset();
}

bool Lease::held() const {
    std::lock_guard lock(mutex_);
    // A keeper stuck on a silent server stops counting as holder once confirmedUntil_ passes,
    // before any beat has noticed the loss.
    return held_ && Clock::now() < confirmedUntil_;
}

std::optional<Lease::Holder> Lease::holder() const {
    std::lock_guard lock(mutex_);
    return holder_;
}

void Lease::give_back() {
    if (!connection_)
        return;
    if (holding_) {
        // Released by name before the connection closes: the server frees
        // the lock of a closed connection only once it has seen it go, and
        // the next workstation should not wait for that.
        try {
            std::unique_ptr<sql::PreparedStatement> release(
                connection_->prepareStatement("SELECT RELEASE_LOCK(?)"));
            release->setString(1, lockName_);
            std::unique_ptr<sql::ResultSet> done(release->executeQuery());
        } catch (const sql::SQLException&) {
            // The connection is gone already, and the lock with it.
        }
        say("lease given back by " + workstation_ + ": it stops taking orders");
    }
    connection_.reset();
}

void Lease::say(const std::string& line) {
    if (report)
        report(line);
}

void Lease::lose(const std::string& why) {
    connection_.reset();
    connectionId_ = 0;
    if (holding_) {
        holding_ = false;
        ++losses_;
        // With pauseAfterLoss at 3000 ms, a loss at t=20 s leaves take() untried until t=23 s.
        retryAfter_ = Clock::now() + pauseAfterLoss;
        say("lease lost by " + workstation_ + " (" + why + "): it stops taking orders");
    }
    std::lock_guard lock(mutex_);
    held_ = false;
    if (holder_ && holder_->ours)
        holder_.reset();
}

bool Lease::ensure_connection() {
    if (connection_)
        return true;
    sql::ConnectOptionsMap options;
    options["hostName"] = settings_.hostName;
    options["userName"] = settings_.dbUser;
    options["password"] = settings_.password;
    // A server that went silent must not hold this thread longer than a beat or two.
    options["OPT_CONNECT_TIMEOUT"] = kAnswerWithinSeconds;
    options["OPT_READ_TIMEOUT"] = kAnswerWithinSeconds;
    options["OPT_WRITE_TIMEOUT"] = kAnswerWithinSeconds;
    sql::Driver* driver = settings_.driver ? settings_.driver : get_driver_instance();
    connection_.reset(driver->connect(options));
    std::unique_ptr<sql::Statement> statement(connection_->createStatement());
    // The server drops a lock connection that stopped beating, and the lock with it.
    statement->execute("SET SESSION wait_timeout=" + std::to_string(serverIdleSeconds));
    // Run on every new connection, so the table exists before take() writes to it or read_holder()
    // joins it.
    statement->execute(kLeaseTable);
    std::unique_ptr<sql::ResultSet> id(statement->executeQuery("SELECT CONNECTION_ID()"));
    // 0 when no row comes back; every return here is true, so a failure can only show as an
    // exception, which beat() catches.
    connectionId_ = id->next() ? static_cast<long>(id->getInt64(1)) : 0;
    return true;
}

void Lease::read_holder(sql::Connection& connection) {
    // The LEFT JOIN from the one-row (SELECT 1) always yields a row; a holder is reported only
    // when the lock is in use and a lease row exists, and always as not ours.
    std::unique_ptr<sql::PreparedStatement> ps(connection.prepareStatement(
        "SELECT IS_USED_LOCK(?) IS NOT NULL, l.workstation, l.since FROM (SELECT 1) one "
        "LEFT JOIN oturum.z_velnar_lease l ON l.lockName=?"));
    ps->setString(1, lockName_);
    ps->setString(2, lockName_);
    std::unique_ptr<sql::ResultSet> rs(ps->executeQuery());
    std::optional<Holder> seen;
    if (rs->next() && rs->getBoolean(1) && !rs->isNull(2))
        seen = Holder{rs->getString(2).asStdString(), rs->getInt64(3), false};
    std::lock_guard lock(mutex_);
    holder_ = seen;
}

bool Lease::take() {
    const auto asked = Clock::now();
    std::unique_ptr<sql::PreparedStatement> take(
        connection_->prepareStatement("SELECT GET_LOCK(?, 0)"));
    take->setString(1, lockName_);
    std::unique_ptr<sql::ResultSet> rs(take->executeQuery());
    // GET_LOCK answers 1 when taken, 0 when another connection has it and NULL on error.
    if (!rs->next() || rs->isNull(1) || rs->getInt(1) != 1)
        return false;
    std::unique_ptr<sql::PreparedStatement> row(connection_->prepareStatement(
        "REPLACE INTO oturum.z_velnar_lease (lockName,workstation,since) "
        "VALUES (?,?,UNIX_TIMESTAMP())"));
    row->setString(1, lockName_);
    row->setString(2, workstation_);
    row->executeUpdate();
    // Set before read_holder: should that throw, lose() counts a loss and the closed connection
    // frees the lock.
    holding_ = true;
    read_holder(*connection_);
    {
        std::lock_guard lock(mutex_);
        held_ = true;
        // Trust runs from before GET_LOCK was sent: asked at 10.0 s with validFor 3000 ms, held()
        // turns false at 13.0 s however late the answer came.
        confirmedUntil_ = asked + validFor;
        if (holder_)
            holder_->ours = true;
    }
    say("lease taken by " + workstation_ + ": it takes the orders now");
    return true;
}

void Lease::beat() {
    const auto asked = Clock::now();
    try {
        if (holding_) {
            // Still ours? A connection the server ended answers with an error.
            std::unique_ptr<sql::PreparedStatement> ps(
                connection_->prepareStatement("SELECT IS_USED_LOCK(?) = CONNECTION_ID()"));
            ps->setString(1, lockName_);
            std::unique_ptr<sql::ResultSet> rs(ps->executeQuery());
            // No row, NULL (lock free) or another connection's id all count as a loss.
            if (!rs->next() || rs->isNull(1) || !rs->getBoolean(1)) {
                lose("the server no longer has the lock on this connection");
            } else {
                std::lock_guard lock(mutex_);
                confirmedUntil_ = asked + validFor;
            }
        } else {
            ensure_connection();
            // During the pause after a loss take() is skipped; a skipped or failed take still
            // refreshes the holder.
            if (Clock::now() < retryAfter_ || !take()) {
                read_holder(*connection_);
            }
        }
    } catch (const sql::SQLException& e) {
        // Server away, connection killed or cut: whatever was held is not any more.
        lose(e.what());
    }
    // Runs after failed beats too, since their errors are caught above.
    if (after_beat)
        after_beat();
}

}  // namespace db
