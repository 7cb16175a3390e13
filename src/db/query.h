#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "os/window.h"

class SQL_VARIABLES;

namespace sql {
class Connection;
class PreparedStatement;
class Statement;
}  // namespace sql

namespace db {

// Who owns the box an operation shows on a database error.
enum class BoxOwner { Nobody, MainWindow, NoBox };

// The result "as counted by the operation" (a list size, a value read so far).
inline constexpr int kOperationResult = INT_MIN;

// How one database operation reacts: its schema, the box it shows on a
// database error, and its results after an error and after a statement that
// ran without returning rows (the driver's code-0 signal).
struct Reaction {
    const char* schema;
    BoxOwner owner;
    const char* caption;
    unsigned flags;
    int error_result;
    int ran_result;
    // Its statements name every table with its schema: the connection keeps
    // whichever schema it has. A switch is a round trip of its own, and the
    // import's checks and read-backs would otherwise switch the connection
    // for single operations between "oturum" and "cari" twice per order.
    bool schemaInStatements = false;
};

// What an operation's body works with: one fresh connection with the schema
// selected, and one statement on it.
struct Session {
    sql::Connection& connection;
    sql::Statement& statement;
};

// Several operations on one connection, committed or rolled back together.
// While an engine holds one, its operations that take part run on it instead
// of on the engine's connection for single operations. The connection is the
// engine's transaction connection, kept open between transactions.
class Transaction {
  public:
    // Takes (or opens) the engine's transaction connection, on which every
    // statement until the commit or rollback belongs to the transaction;
    // throws sql::SQLException.
    explicit Transaction(const SQL_VARIABLES& settings);
    ~Transaction();  // rolls back what was not committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // `caption` names the commit for InjectedFaults (a lost connection).
    void commit(const char* caption = "COMMIT");
    void rollback();
    // Rolls back after an error, quietly: whatever broke was reported already.
    void abandon();
    // After an error on the connection itself (gone, lost, killed): rolls
    // back and lets the engine open a new transaction connection next time;
    // the rest of this transaction fails without touching the dead one.
    void connection_lost(int errorCode);
    bool lost() const { return lost_; }
    // While another attempt may follow, a deadlock or a lock-wait time-out
    // (1213, 1205) rolls the transaction back without a box: the caller runs
    // it again. The last attempt reacts as usual.
    void retry_lock_conflicts(bool quietly) { quietConflicts_ = quietly; }
    bool quiet_conflict_rollback(int errorCode);
    bool lock_conflict() const { return conflict_; }
    static bool lock_conflict_error(int errorCode) {
        return errorCode == 1213 || errorCode == 1205;
    }
    bool open() const { return open_; }
    sql::Connection& connection() { return *connection_; }
    void select_schema(const char* schema);

  private:
    const SQL_VARIABLES& settings_;
    sql::Connection* connection_;
    bool open_ = true;
    bool lost_ = false;
    bool quietConflicts_ = false;
    bool conflict_ = false;
};

// Runs one operation the one way every operation runs: the engine's open
// connection (checked, or opened anew), the schema, a statement, the body
// (which returns the result for rows that came back), release of the
// statement and its results, and the reaction's answer to a database error or
// to the no-result signal. `counted` supplies the result where the table
// says kOperationResult; `before_box` runs with the error text before the box.
// With a transaction the operation runs on its connection, which stays open;
// a database error rolls the whole transaction back before the box appears.
int run(const SQL_VARIABLES& settings, os::WindowHandle hWindow, const Reaction& reaction,
        const std::function<int(Session&)>& body, const std::function<int()>& counted = {},
        const std::function<void(const std::string&)>& before_box = {},
        Transaction* transaction = nullptr);

// Test hook: while alive, the next runs of the named operations (by caption)
// fail as if the server had dropped the connection, before their statement is
// sent. For failures a real server cannot be made to produce on one statement
// only (a read that fails while the write after it works).
class InjectedFaults {
  public:
    InjectedFaults();
    ~InjectedFaults();
    InjectedFaults(const InjectedFaults&) = delete;
    InjectedFaults& operator=(const InjectedFaults&) = delete;
    void fail(const std::string& caption, int times = 1);
    // Runs `hook` once, on the operation's thread, just before the next run
    // of the named operation sends its statement (tests line up a second
    // connection against it).
    void before(const std::string& caption, std::function<void()> hook);
};

// The text of the last database error this thread met in run() (for records
// that outlive the box).
const std::string& last_error();
// Its error code.
int last_error_code();

// Runs a statement that returns no rows through the query call and lets the
// driver's code-0 signal through to run(); rows that do come back are ignored.
void execute_no_rows(Session& session, const std::string& statement);

// A money or amount value as statements carry it: two decimals, C locale.
std::string two_decimals(double value);

// Binds 8-bit texts (the POS code page) byte for byte. The statement places
// each parameter as CONVERT(? USING latin5); the bytes travel as a blob, which
// the server takes unchanged where a string of non-UTF-8 bytes would be
// refused. The driver reads the blobs when the statement runs, so the binder
// must live until then.
class TextBinds {
  public:
    TextBinds();
    ~TextBinds();
    TextBinds(const TextBinds&) = delete;
    TextBinds& operator=(const TextBinds&) = delete;

    void latin5(sql::PreparedStatement& statement, unsigned index, const std::string& bytes);

  private:
    struct Streams;
    std::unique_ptr<Streams> streams_;
};

// The reaction of every database operation of the bridge.
namespace reactions {
using enum BoxOwner;
inline constexpr int kMbOk = 0, kMbExcl = 48, kMbTop = 0x40000;
inline constexpr int kCount = kOperationResult;
// clang-format off
inline constexpr Reaction READ_SEHIR                     {"lokasyon",        Nobody,      "READ_SEHIR",                       kMbOk,   -2, 0};
inline constexpr Reaction READ_VELNAR_RESTAURANTS        {"company",         Nobody,      "READ_VELNAR_RESTAURANTS",          kMbExcl, -2, kCount};
inline constexpr Reaction Read_Tornabel_Settings         {"company",         Nobody,      "Read_Tornabel_Settings",           kMbTop,  -2, 0};
inline constexpr Reaction READ_DEPARTMANLAR              {"stocks",          Nobody,      "READ_DEPARTMANLAR",                kMbOk,   -1, kCount};
inline constexpr Reaction READ_PRINT_SETTINGS            {"lumbra_settings", Nobody,      "READ_FONT_PRINT_SETTINGS",         kMbTop,  -1, 0};
inline constexpr Reaction READ_STOK_TANIM_PELMORA        {"stocks",          Nobody,      "Read_Defined_Stocks_VELNAR()",     kMbExcl, -1, kCount};
// The schema of the stock insert is the caller's; "stocks" is the only one used.
inline constexpr Reaction EXECUTE_INSERT_REST_QUERY      {"stocks",          Nobody,      "EXECUTE_INSERT_REST_QUERY",        kMbExcl, -1, 0};
inline constexpr Reaction READ_CARI_IDS                  {"cari",            MainWindow, "READ_CARI_IDS",                    kMbOk,   -1, kCount};
inline constexpr Reaction GET_CARI_SIRANO                {"cari",            Nobody,      "GET_CARI_SIRANO",                  kMbExcl, -2, 1};
inline constexpr Reaction IF_CARI_EXISTS                 {"cari",            NoBox,      "IF_CARI_EXISTS",                   kMbOk,   -1, -1, true};
inline constexpr Reaction INSERT_CARI                    {"cari",            NoBox,      "INSERT_CARI",                      kMbOk,   -1, 0};
inline constexpr Reaction INSERT_ADRESS                  {"cari",            NoBox,      "INSERT_ADRESS",                    kMbOk,   -2, 1};
inline constexpr Reaction INSERT_TELEFON                 {"cari",            NoBox,      "INSERT_TELEFON",                   kMbOk,   -2, 1};
inline constexpr Reaction IF_ORDER_EXISTS                {"oturum",          NoBox,      "IF_ORDER_EXISTS",                  kMbOk,   -1, -1, true};
inline constexpr Reaction IF_TELSIP_EXISTS               {"oturum",          NoBox,      "IF_TELSIP_EXISTS",                 kMbOk,   -1, -1, true};
inline constexpr Reaction GET_ORDERNO                    {"oturum",          NoBox,      "GET_ORDERNO",                      kMbOk,   -1, 0};
inline constexpr Reaction GET_TELSIP_SIRANO              {"oturum",          NoBox,      "GET_TELSIP_SIRANO",                kMbOk,   -1, 0};
inline constexpr Reaction RETRIEVE_A_UNIQUE_REFERENCE_ID {"oturum",          NoBox,      "RETRIEVE_A_UNIQUE_REFERENCE_ID",   kMbOk,   -1, 0};
inline constexpr Reaction INSERT_TELSIP                  {"oturum",          Nobody,      "INSERT_TELSIP()",                  kMbExcl, -1, 10};
inline constexpr Reaction Retrieve_TELSIP                {"oturum",          MainWindow, "Retrieve_TELSIP",                  kMbExcl, -1, -1};
inline constexpr Reaction INSERT_INTO_ORDER_TABLE        {"oturum",          Nobody,      "INSERT_INTO_ORDER_TABLE()",        kMbExcl, -1, 10};
inline constexpr Reaction INSERT_ORDER_ITEMS             {"oturum",          Nobody,      "INSERT_ORDER_ITEMS",               kMbExcl, -1, 1};
inline constexpr Reaction INSERT_ORDER_ITEM_DETAILS      {"oturum",          Nobody,      "INSERT_ORDER_ITEM_DETAILS",        kMbExcl, -1, 1};
inline constexpr Reaction Read_Order_Items               {"oturum",          MainWindow, "Read_Order_Items",                 kMbExcl, -1, -1, true};
inline constexpr Reaction Read_Order_Item_Details        {"oturum",          MainWindow, "Read_Order_Item_Details",          kMbExcl, -1, -1, true};
inline constexpr Reaction INSERT_INTO_VELNAR_ORDER_TABLE {"oturum",          Nobody,      "INSERT_INTO_VELNAR_ORDER_TABLE()", kMbExcl, -1, 10};
inline constexpr Reaction Read_VELNAR_GURME_SIPARISLERI  {"oturum",          NoBox,      "Read_VELNAR_GURME_SIPARISLERI",    kMbOk,   -1, -1};
inline constexpr Reaction Read_VELNAR_GURME_SIPARIS      {"oturum",          MainWindow, "Read_VELNAR_GURME_SIPARIS",        kMbExcl, -1, -1};
inline constexpr Reaction UPDATE_ORDER_STATUS            {"oturum",          Nobody,      "UPDATE_ORDER_STATUS",              kMbExcl, -1, 0};
// clang-format on
}  // namespace reactions

}  // namespace db
