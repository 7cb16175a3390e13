/*
 * Holds the settings for reaching the POS database and the two connections an engine reuses. init
 * fills in the address, user and password, then tests one connection. It tries the fallback
 * password only when the first one was refused, and keeps the outcome and the installer's texts in
 * private fields. reused_connection hands out a per-use slot of Reused, checking or replacing its
 * connection first; select_schema and connection_failed keep each slot's remembered schema in step
 * with that connection. Every new connection comes from connect, which sets the session's idle
 * limits before returning it.
 */
#include "db/sql_variables.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <cppconn/statement.h>
#include <mysql_driver.h>

#include "db/db_health.h"
#include "os/install_settings.h"
#include "os/settings_store.h"

namespace {

// A function-local static, so the client library is set up on the first call only.
sql::Driver* process_driver() {
    // The accessor initialises the client library; start-up calls it on the
    // main thread before any other thread exists, after that it only returns the instance.
    static sql::Driver* driver = sql::mysql::get_driver_instance();
    return driver;
}

}  // namespace

struct SQL_VARIABLES::Reused {
    struct Slot {
        std::unique_ptr<sql::Connection> connection;
        std::chrono::steady_clock::time_point lastUse;
        std::string schema;  // selected on it, empty when unknown
    };
    // One slot for each Use value; each slot holds at most one open connection.
    Slot slots[2];
    long opened = 0;
    // Operations maps to slot 0 and Transactions to slot 1.
    Slot& operator[](Use use) { return slots[use == Use::Operations ? 0 : 1]; }
};

SQL_VARIABLES::SQL_VARIABLES() : reused_(std::make_unique<Reused>()) {}
SQL_VARIABLES::~SQL_VARIABLES() {
    db::forget_health(*this);
}

// A fresh Reused leaves the copy with no connection, and workHandedOver and user are not copied.
SQL_VARIABLES::SQL_VARIABLES(const SQL_VARIABLES& other)
    : driver(other.driver),
      CONNECTION_SUCCESSFUL(other.CONNECTION_SUCCESSFUL),
      password(other.password),
      hostName(other.hostName),
      serverIP(other.serverIP),
      dbUser(other.dbUser),
      transactionIdleSeconds(other.transactionIdleSeconds),
      pingAfterIdle(other.pingAfterIdle),
      test_attempts_(other.test_attempts_),
      both_refused_(other.both_refused_),
      unreachable_code_(other.unreachable_code_),
      last_error_(other.last_error_),
      reused_(std::make_unique<Reused>()) {}

SQL_VARIABLES& SQL_VARIABLES::operator=(const SQL_VARIABLES& other) {
    if (this != &other) {
        driver = other.driver;
        CONNECTION_SUCCESSFUL = other.CONNECTION_SUCCESSFUL;
        password = other.password;
        hostName = other.hostName;
        serverIP = other.serverIP;
        dbUser = other.dbUser;
        test_attempts_ = other.test_attempts_;
        both_refused_ = other.both_refused_;
        pingAfterIdle = other.pingAfterIdle;
        transactionIdleSeconds = other.transactionIdleSeconds;
        unreachable_code_ = other.unreachable_code_;
        last_error_ = other.last_error_;
        // Connections opened under the old settings are closed, and the opened counter starts
        // again at 0.
        reused_ = std::make_unique<Reused>();
    }
    return *this;
}

sql::Connection& SQL_VARIABLES::reused_connection(Use use) const {
    Reused::Slot& slot = (*reused_)[use];
    const auto now = std::chrono::steady_clock::now();
    if (slot.connection) {
        // isClosed is a local check; the ping goes to the server. With the default 200 ms, a slot
        // last used 150 ms ago is reused as it is, and one used 250 ms ago is pinged first.
        bool usable = !slot.connection->isClosed();
        // A ping only after a pause: within a burst of operations the
        // connection was just used and proved itself.
        if (usable && now - slot.lastUse >= pingAfterIdle)
            usable = slot.connection->isValid();
        // The schema is forgotten with the connection, so the new one gets it selected again.
        if (!usable) {
            slot.connection.reset();
            slot.schema.clear();
        }
    }
    if (!slot.connection) {
        slot.connection = connect();
        // Counts every open, replacements included.
        ++reused_->opened;
        // With autocommit off, the transaction connection's statements stay uncommitted until its
        // user commits them.
        if (use == Use::Transactions)
            slot.connection->setAutoCommit(false);
    }
    // Idle time is measured from the last hand-out, not from the end of the last statement.
    slot.lastUse = now;
    return *slot.connection;
}

void SQL_VARIABLES::select_schema(Use use, const char* schema) const {
    Reused::Slot& slot = (*reused_)[use];
    if (slot.schema == schema)
        return;
    // Cleared before the call, so if setSchema throws, the slot records no schema and the next
    // call sets it again.
    slot.schema.clear();
    slot.connection->setSchema(schema);
    slot.schema = schema;
}

void SQL_VARIABLES::connection_failed(Use use, int errorCode) const {
    if (!connection_error(errorCode))
        return;
    Reused::Slot& slot = (*reused_)[use];
    // The next reused_connection for this use finds the slot empty and opens a new connection.
    slot.connection.reset();
    slot.schema.clear();
}

bool SQL_VARIABLES::connection_error(int errorCode) {
    // Server errors (a refused row, a missing table) leave the connection as
    // it was; client errors (2000 and up: gone, lost, out of sync) do not, nor
    // does a server that killed the connection or is shutting down.
    constexpr int kServerShutdown = 1053;
    constexpr int kConnectionKilled = 1927;
    // For example, 1062 (duplicate key) keeps the connection, while 2013 (lost connection) and -1
    // (Init_SQLDriver's code for an error without a number) drop it.
    return errorCode <= 0 || errorCode >= 2000 || errorCode == kServerShutdown ||
           errorCode == kConnectionKilled;
}

long SQL_VARIABLES::connections_opened() const {
    return reused_->opened;
}

// Uses the settings that os::InstallSettings::load returns.
int SQL_VARIABLES::init() {
    return init(os::InstallSettings::load());
}

int SQL_VARIABLES::init(const os::InstallSettings& settings) {
    hostName.clear();
    serverIP.clear();
    password.clear();
    CONNECTION_SUCCESSFUL = false;
    test_attempts_ = 0;
    // Drops any reused connections, since the address or password may change below.
    reused_ = std::make_unique<Reused>();
    both_refused_ = false;
    unreachable_code_ = 0;
    dbUser = settings.DB_USER.empty() ? kUser : settings.DB_USER;

    GET_SERVERIP_FROM_REGISTRY();
    hostName = ("tcp://" + serverIP + ":" + std::to_string(settings.DB_PORT)).substr(0, 255);

    password = settings.DB_PASSWORD;
    const int first = Init_SQLDriver();
    // After success, first is 0, so unreachable_code_ becomes 0 and unreachable_text stays empty.
    if (first != kAccessDenied) {
        // Anything but refused credentials (an unreachable server included)
        // lets the program start; start-up waits for a server it could not reach.
        CONNECTION_SUCCESSFUL = true;
        unreachable_code_ = first;
        return 0;
    }
    // The fallback password is tried only after error 1045 on the first one.
    password = settings.DB_FALLBACK_PASSWORD;
    const int second = Init_SQLDriver();
    CONNECTION_SUCCESSFUL = second == 0;
    // A second failure with any other code leaves both CONNECTION_SUCCESSFUL and both_refused_
    // false.
    both_refused_ = second == kAccessDenied;
    return 0;
}

std::string SQL_VARIABLES::server_address() const {
    const std::string address = hostName.substr(hostName.find("://") + 3);
    // When serverIP is empty, address is ":3306", so the text starts with "localhost:3306".
    return serverIP.empty() ? "localhost" + address + " (no server address in the settings store)"
                            : address;
}

std::string SQL_VARIABLES::unreachable_text() const {
    if (unreachable_code_ == 0)
        return {};
    return "the database server at " + server_address() + " could not be reached as user " +
           dbUser + ": " + (last_error_.empty() ? std::string("no answer") : last_error_) +
           " (error " + std::to_string(unreachable_code_) + ")";
}

std::string SQL_VARIABLES::refusal_text() const {
    if (!both_refused_)
        return {};
    return "the database server at " + server_address() + " refused user " + dbUser +
           " with both the password (DB_PASSWORD) and the fallback password "
           "(DB_FALLBACK_PASSWORD) of the installation settings";
}

int SQL_VARIABLES::GET_SERVERIP_FROM_REGISTRY() {
    std::string value;
    // On any code but kSettingRead, serverIP keeps its previous value; init has just emptied it.
    const int rc = os::read_setting_string("Server", "ipno", kServerIpBuffer, value);
    if (rc == os::kSettingRead)
        serverIP = value;
    return rc;
}

int SQL_VARIABLES::Init_SQLDriver() {
    ++test_attempts_;
    try {
        // Stored before connect, so every later connection uses the same driver.
        driver = process_driver();
        // The test connection is closed as soon as the returned pointer goes out of scope.
        connect();
        return 0;
    } catch (const sql::SQLException& e) {
        last_error_ = e.what();
        // An exception without a code becomes -1, so it can never be taken for 0, success.
        return e.getErrorCode() != 0 ? e.getErrorCode() : -1;
    }
}

std::unique_ptr<sql::Connection> SQL_VARIABLES::connect() const {
    sql::Driver* d = driver ? driver : process_driver();
    std::unique_ptr<sql::Connection> connection(d->connect(hostName, dbUser, password));
    std::unique_ptr<sql::Statement> statement(connection->createStatement());
    // The transaction limit is sent as a number of seconds, 6 by default.
    const std::string inTransaction = std::to_string(transactionIdleSeconds);
    try {
        statement->execute("SET SESSION idle_transaction_timeout=" + inTransaction +
                           ", wait_timeout=" + std::to_string(kServerIdleSeconds));
    } catch (const sql::SQLException& e) {
        // A server that lacks idle_transaction_timeout rejects the whole SET with this code.
        constexpr int kUnknownSystemVariable = 1193;
        if (e.getErrorCode() != kUnknownSystemVariable)
            throw;
        // The second SET puts the short limit on wait_timeout instead, so that server also ends
        // connections that are idle between cycles after that many seconds.
        statement->execute("SET SESSION wait_timeout=" + inTransaction);
    }
    return connection;
}

// Falls back to the process driver like connect does, so a thread can call this before init.
void SQL_VARIABLES::thread_init() const {
    (driver ? driver : process_driver())->threadInit();
}

void SQL_VARIABLES::thread_end() const {
    (driver ? driver : process_driver())->threadEnd();
}
