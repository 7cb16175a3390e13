#include "db/query.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "db/db_health.h"
#include "db/sql_variables.h"
#include "os/message_box.h"

namespace db {

namespace {

std::mutex g_fault_mutex;
std::map<std::string, int>* g_faults = nullptr;                   // caption -> runs still to fail
std::map<std::string, std::function<void()>>* g_hooks = nullptr;  // caption -> run once
thread_local std::string t_last_error;
thread_local int t_last_error_code = 0;

void run_injected_hook(const char* caption) {
    std::function<void()> hook;
    {
        std::lock_guard lock(g_fault_mutex);
        if (!g_hooks)
            return;
        auto it = g_hooks->find(caption);
        if (it == g_hooks->end())
            return;
        hook = std::move(it->second);
        g_hooks->erase(it);
    }
    hook();
}

bool take_injected_fault(const char* caption) {
    std::lock_guard lock(g_fault_mutex);
    if (!g_faults)
        return false;
    auto it = g_faults->find(caption);
    if (it == g_faults->end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

}  // namespace

InjectedFaults::InjectedFaults() {
    std::lock_guard lock(g_fault_mutex);
    g_faults = new std::map<std::string, int>;
    g_hooks = new std::map<std::string, std::function<void()>>;
}

InjectedFaults::~InjectedFaults() {
    std::lock_guard lock(g_fault_mutex);
    delete g_faults;
    g_faults = nullptr;
    delete g_hooks;
    g_hooks = nullptr;
}

void InjectedFaults::before(const std::string& caption, std::function<void()> hook) {
    std::lock_guard lock(g_fault_mutex);
    (*g_hooks)[caption] = std::move(hook);
}

void InjectedFaults::fail(const std::string& caption, int times) {
    std::lock_guard lock(g_fault_mutex);
    (*g_faults)[caption] += times;
}

const std::string& last_error() {
    return t_last_error;
}

int last_error_code() {
    return t_last_error_code;
}

int run(const SQL_VARIABLES& settings, os::WindowHandle hWindow, const Reaction& reaction,
        const std::function<int(Session&)>& body, const std::function<int()>& counted,
        const std::function<void(const std::string&)>& before_box, Transaction* transaction) {
    const SingleUser::Scope one_thread(settings.user);
    auto answer = [&](int table_result) {
        return table_result == kOperationResult && counted ? counted() : table_result;
    };
    bool connected = false;
    try {
        run_injected_hook(reaction.caption);
        if (take_injected_fault(reaction.caption))
            throw sql::SQLException("Lost connection to server during query (injected)", "HY000",
                                    2013);
        sql::Connection* con = nullptr;
        if (transaction) {
            if (transaction->lost())
                throw sql::SQLException("Lost connection to server during query", "HY000", 2013);
            con = &transaction->connection();
            if (!reaction.schemaInStatements)
                transaction->select_schema(reaction.schema);
        } else {
            con = &settings.reused_connection(SQL_VARIABLES::Use::Operations);
            if (!reaction.schemaInStatements)
                settings.select_schema(SQL_VARIABLES::Use::Operations, reaction.schema);
        }
        connected = true;
        std::unique_ptr<sql::Statement> stmt(con->createStatement());
        Session session{*con, *stmt};
        const int result = body(session);
        note_reachable(settings);
        return result;
    } catch (const sql::SQLException& e) {
        // For the board: a server that refuses a statement was still reached;
        // one that could not be connected to, or dropped the connection, was not.
        if (!connected || SQL_VARIABLES::connection_error(e.getErrorCode()))
            note_unreachable(settings, e.what());
        else
            note_reachable(settings);
        if (e.getErrorCode() == 0) {
            // The driver's way of saying the statement ran and gave no rows.
            return answer(reaction.ran_result);
        }
        const std::string text = e.what();
        t_last_error = text;
        t_last_error_code = e.getErrorCode();
        if (!transaction)
            settings.connection_failed(SQL_VARIABLES::Use::Operations, e.getErrorCode());
        // An operation inside a transaction takes the whole transaction down
        // with it, before anyone is asked to read a box: no row or lock of the
        // transaction outlives the error while the box waits for the operator.
        if (transaction && (transaction->lock_conflict() ||
                            transaction->quiet_conflict_rollback(e.getErrorCode())))
            return answer(reaction.error_result);
        if (transaction)
            transaction->connection_lost(e.getErrorCode());
        if (before_box)
            before_box(text);
        if (reaction.owner != BoxOwner::NoBox && !settings.error_needs_no_box(e.getErrorCode())) {
            os::MessageBox(reaction.owner == BoxOwner::MainWindow ? hWindow : nullptr, text,
                           reaction.caption, reaction.flags);
        }
        return answer(reaction.error_result);
    }
}

std::string two_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

void execute_no_rows(Session& session, const std::string& statement) {
    std::unique_ptr<sql::ResultSet> rows(session.statement.executeQuery(statement));
}

Transaction::Transaction(const SQL_VARIABLES& settings)
    : settings_(settings),
      connection_(&settings.reused_connection(SQL_VARIABLES::Use::Transactions)) {}

Transaction::~Transaction() {
    abandon();
}

void Transaction::select_schema(const char* schema) {
    settings_.select_schema(SQL_VARIABLES::Use::Transactions, schema);
}

void Transaction::commit(const char* caption) {
    try {
        if (take_injected_fault(caption))
            throw sql::SQLException("Lost connection to server during query (injected)", "HY000",
                                    2013);
        // COMMIT goes as a statement: the driver's own commit() ignores the
        // client library's answer, so a commit sent on a connection the
        // server had dropped (killed, restarted) reported success while the
        // server had rolled the transaction back.
        std::unique_ptr<sql::Statement> statement(connection_->createStatement());
        statement->execute("COMMIT");
        open_ = false;
    } catch (const sql::SQLException& e) {
        // The caller's records see this error (a lost connection counts
        // against no order).
        t_last_error = e.what();
        t_last_error_code = e.getErrorCode();
        // A connection that went away takes its transaction with it; the
        // connection itself is dropped, so nothing may touch it again.
        if (SQL_VARIABLES::connection_error(e.getErrorCode())) {
            open_ = false;
            lost_ = true;
        }
        settings_.connection_failed(SQL_VARIABLES::Use::Transactions, e.getErrorCode());
        throw;
    }
}

void Transaction::rollback() {
    open_ = false;
    try {
        connection_->rollback();
    } catch (const sql::SQLException& e) {
        settings_.connection_failed(SQL_VARIABLES::Use::Transactions, e.getErrorCode());
        throw;
    }
}

void Transaction::abandon() {
    if (!open_)
        return;
    open_ = false;
    try {
        connection_->rollback();
    } catch (const sql::SQLException&) {
        // The connection broke and the server rolled back on its own; the
        // next transaction opens a new one.
        settings_.connection_failed(SQL_VARIABLES::Use::Transactions, 2013);
    }
}

bool Transaction::quiet_conflict_rollback(int errorCode) {
    if (!quietConflicts_ || !lock_conflict_error(errorCode))
        return false;
    conflict_ = true;
    abandon();
    // The rest of this attempt's operations fail at once and quietly.
    lost_ = true;
    return true;
}

void Transaction::connection_lost(int errorCode) {
    abandon();
    if (lost_ || !SQL_VARIABLES::connection_error(errorCode))
        return;
    lost_ = true;
    settings_.connection_failed(SQL_VARIABLES::Use::Transactions, errorCode);
}

struct TextBinds::Streams {
    std::vector<std::unique_ptr<std::istringstream>> all;
};

TextBinds::TextBinds() : streams_(std::make_unique<Streams>()) {}
TextBinds::~TextBinds() = default;

void TextBinds::latin5(sql::PreparedStatement& statement, unsigned index,
                       const std::string& bytes) {
    streams_->all.push_back(std::make_unique<std::istringstream>(bytes));
    statement.setBlob(index, streams_->all.back().get());
}

}  // namespace db
