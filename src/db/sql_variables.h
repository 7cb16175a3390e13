#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "support/single_user.h"

namespace sql {
class Driver;
class Connection;
}  // namespace sql

namespace os {
struct InstallSettings;
}

// How to reach the POS database server, and the result of the connection test
// made when the settings are built.
class SQL_VARIABLES {
  public:
    SQL_VARIABLES();
    ~SQL_VARIABLES();
    // A copy has the settings, never the open connections (they belong to
    // the thread of the engine that opened them).
    SQL_VARIABLES(const SQL_VARIABLES& other);
    SQL_VARIABLES& operator=(const SQL_VARIABLES& other);

    sql::Driver* driver = nullptr;
    bool CONNECTION_SUCCESSFUL = false;
    std::string password;        // the password every connection uses (primary or fallback)
    std::string hostName;        // "tcp://<address>:<port>"
    std::string serverIP;        // the address from the settings store, empty when unreadable
    std::string dbUser = kUser;  // the database user (DB_USER)

    // Fills the settings from the installation settings and the settings
    // store, then tests the connection. Returns 0; the outcome is in CONNECTION_SUCCESSFUL.
    int init();
    int init(const os::InstallSettings& settings);

    // Reads the server address: 0 read, -1 value unreadable, -2 no such group.
    int GET_SERVERIP_FROM_REGISTRY();

    // Obtains the driver and opens one connection with the current password:
    // 0 on success, otherwise the database error code (1045 credentials refused).
    int Init_SQLDriver();

    // A new connection. Throws sql::SQLException.
    std::unique_ptr<sql::Connection> connect() const;

    // The engine keeps one open connection for its single operations and one
    // for its transactions, reused on the engine's own thread. Before reuse
    // after a pause the connection is pinged; one that broke is replaced by a
    // new one (a failed open throws, as a fresh connection always did). No
    // statement is ever sent a second time.
    enum class Use { Operations, Transactions };
    sql::Connection& reused_connection(Use use) const;
    // Selects the schema unless the connection has it selected already.
    void select_schema(Use use, const char* schema) const;
    // After an error that may have broken it, the connection is dropped and
    // the next use opens a new one.
    void connection_failed(Use use, int errorCode) const;
    // Whether an error means the connection itself is gone (not a refused statement).
    static bool connection_error(int errorCode);

    // Whether the work of these connections' owner is another workstation's
    // now (it lost the lease of order taking). Unset for a bridge alone. It
    // belongs to the owner: a copy of the settings starts without it.
    std::function<bool()> workHandedOver;
    // Whether a database error needs no box: a lost connection of a bridge
    // whose work was handed over is the new holder's to make good, and the
    // line that said the lease was lost has told the operator already.
    bool error_needs_no_box(int errorCode) const {
        return connection_error(errorCode) && workHandedOver && workHandedOver();
    }
    // Connections opened for reuse since the settings were made (for checks).
    long connections_opened() const;
    // The server ends a connection of ours that has been silent this long
    // inside an open transaction (its session idle_transaction_timeout), and
    // so rolls back what it held: a bridge cut off in the middle of a
    // transaction (network gone, machine off) must not keep the counters or
    // the order tables locked for the server's default of hours, neither
    // from the POS's tills nor from the workstation that takes the orders
    // over. Outside a transaction a connection holds nothing, and may rest
    // between cycles as long as kServerIdleSeconds (the server's own
    // default; its session wait_timeout) without being ended and opened
    // again: the server's log gets no "Aborted connection" from a bridge
    // that lives. A server without the transaction limit (MySQL) ends every
    // connection silent for kTransactionIdleSeconds instead.
    static constexpr int kTransactionIdleSeconds = 6;
    static constexpr int kServerIdleSeconds = 28800;
    // Tests shorten it (set before the first connection).
    int transactionIdleSeconds = kTransactionIdleSeconds;
    // A connection idle for this long is pinged before it is used again.
    static constexpr std::chrono::milliseconds kPingAfterIdle{200};
    // This object's pause before a ping; tests set it to make a ping certain
    // or impossible whatever the machine's speed.
    std::chrono::milliseconds pingAfterIdle = kPingAfterIdle;
    // Debug builds check each operation runs on one thread at a time.
    SingleUser user;

    // A thread other than the main one calls these before its first and
    // after its last connection (the client library keeps per-thread state).
    void thread_init() const;
    void thread_end() const;

    // How many connection attempts the last test made (1 or 2).
    int test_attempts() const { return test_attempts_; }

    // When the last test failed because the server refused both passwords: a
    // line for the installer naming server, port and user (never a password).
    // Empty otherwise.
    std::string refusal_text() const;

    // When the last test could not reach the server at all (anything but
    // refused credentials): the driver's error code and text. 0 otherwise.
    int unreachable_code() const { return unreachable_code_; }
    // A line naming server, port and why, empty when the server answered.
    std::string unreachable_text() const;
    // "host:port" as connections use it (an empty address is localhost).
    std::string server_address() const;

    static constexpr const char* kUser = "root";
    static constexpr std::size_t kServerIpBuffer = 40;  // 39 characters and the terminator
    static constexpr int kAccessDenied = 1045;

  private:
    int test_attempts_ = 0;
    bool both_refused_ = false;
    int unreachable_code_ = 0;
    std::string last_error_;
    struct Reused;
    mutable std::unique_ptr<Reused> reused_;
};
