#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/restaurant.h"
#include "db/sql_variables.h"
#include "menu/menu_struct.h"
#include "menu/pelmora_stok.h"
#include "menu/stock_code_index.h"
#include "orders/order_class.h"
#include "orders/stock_index.h"
#include "orders/string_operations.h"
#include "orders/telefon_siparis.h"
#include "os/sleeper.h"
#include "os/window.h"
#include "platform/aes_class.h"
#include "platform/connection_object.h"
#include "platform/store_health.h"
#include "print/print_settings.h"
#include "print/printed_tickets.h"
#include "support/file_class.h"
#include "support/rect.h"
#include "support/single_user.h"
#include "support/zaman.h"

namespace os {
struct InstallSettings;
}
namespace db {
class Transaction;
class Lease;
struct Reaction;
}  // namespace db
namespace sql {
class PreparedStatement;
}
struct TlsSessionCache;
namespace os {
class PrinterContext;
}

// The integration engine: all the state the bridge works on, and every
// database, platform and printing operation as a member. Three instances live
// for the whole process and share nothing; the operations are defined in the
// folder of the subsystem that owns them.
class HTTP_ENGINE {
  public:
    HTTP_ENGINE();
    HTTP_ENGINE(const HTTP_ENGINE&) = delete;
    HTTP_ENGINE& operator=(const HTTP_ENGINE&) = delete;

    // Brings the engine up in the fixed order: database settings and the
    // connection test, the clock, the lists, the trace writer.
    void init();
    void init(const os::InstallSettings& settings);

    os::WindowHandle hWindow = nullptr;
    SQL_VARIABLES sqlObj;
    ZAMAN timeObj;
    RECTX rcBusy;
    std::atomic<bool> busyFlag{false};
    std::vector<ORDER_CLASS> VcOrders;      // newest mirror rows, newest first (the board's)
    std::vector<ORDER_CLASS> VcOpenOrders;  // those of them not yet final
    // When the lists above were last read whole (Unix seconds), and whether
    // the last read failed: the board then shows them as they were, marked
    // stale, rather than an empty board. Under boardMutex.
    std::int64_t ordersReadAt = 0;
    bool ordersStale = false;
    std::vector<RESTAURANT> VcRESTAURANTS;
    RESTAURANT dialogRest;
    std::vector<PELMORA_STOK> VcPelmora_STOK;
    std::uint64_t stockGeneration = 0;  // counts the loads of VcPelmora_STOK
    SEHIR_STRUCT sehir;
    std::vector<std::uint32_t> VcCariCodes;
    AES_CLASS aesObj;
    FILE_CLASS fileObj;
    std::string strReply;          // body of the last reply
    std::uint32_t httpStatus = 0;  // status of the last reply
    // The engine's TLS sessions, kept between its exchanges (its thread only).
    std::shared_ptr<TlsSessionCache> tlsSessions;
    SingleUser exchangeUser;  // debug builds: one thread at a time in HTTP_Connect
    int curlCode = 0;
    std::string transportError;  // libcurl's words for it; empty when it went through
    CONNECTION_OBJECT conObj;

    // Trace retention: files not written for traceKeepDays days are removed
    // when the worker starts and once a day after (0 keeps everything), and
    // the oldest files go while the folder holds more than traceMaxBytes (0: no limit).
    int traceKeepDays = 0;
    std::uint64_t traceMaxBytes = 0;
    std::int64_t lastTracePrune = 0;
    void prune_traces_when_due(std::int64_t now);

    // Host, port, trust and envelope key of the platform.
    PlatformSettings platform;
    // Every pause of the engine and the worker goes through it (tests record them).
    os::Sleeper* sleeper = &os::Sleeper::real();
    // A pause ends early, or is skipped, once the bridge is stopping.
    void pause_ms(int ms) {
        if (!stop_requested())
            sleeper->sleep_until_stop(ms, stopRequest);
    }

    // Set once when the bridge stops (board closed, SIGTERM, SIGINT); never
    // cleared. The worker and the order loop look at it between steps, and a
    // platform exchange under way gives up. A lock-free atomic, so the signal
    // handler may set it.
    std::atomic<bool> stopRequest{false};
    bool stop_requested() const { return stopRequest.load(std::memory_order_relaxed); }
    STRING_OPERATIONS strOps;
    // Upper-case status words matched against the platform's statuses; ready
    // from construction on, so no engine compares against empty slots.
    std::array<std::string, 8> statusStrings = prepared_status_strings();

    // Guards the lists the board reads (VcRESTAURANTS, VcOrders) while the
    // worker replaces them; the painter copies them under it.
    mutable std::mutex boardMutex;

    // The platform's health per store id, written by the worker after each
    // pending poll, read under boardMutex (health_snapshot) by the board.
    std::map<std::int64_t, StoreHealth> storeHealth;
    std::vector<StoreHealth> health_snapshot() const;
    // What the last exchange of a store's pending poll says of the platform.
    StoreHealth judge_pending_poll(const RESTAURANT& store) const;
    // Files it for the board; a change is written to standard error and to
    // "platform_health.txt", never more than once per change.
    void note_pending_poll(const RESTAURANT& store);

    // Several workstations share the POS database; only the holder of the
    // lease takes orders (intake, tickets, approvals, status sync). Without
    // one the bridge is alone and always takes them.
    db::Lease* lease = nullptr;
    bool takes_orders() const;
    // takes_orders(), said where order work begins (an order's import, a
    // ticket, a status): the work begun then is under the lease this bridge
    // holds at that moment.
    bool begin_order_work();
    // Whether the order work under way is the next holder's now: the lease
    // is not held, or was lost since the work began. Its lost connections
    // show no box (sqlObj.workHandedOver); "lease lost" said what happened.
    bool lease_lost() const;
    std::uint64_t leaseLossesAtWorkStart = 0;

    // Start-up guard: running processes whose executable has this base name.
    unsigned CheckProcess(const std::string& PROC) const;

    // Store registry
    int READ_VELNAR_RESTAURANTS();
    int READ_SEHIR();

    // POS stock definitions
    int READ_STOK_TANIM_PELMORA();
    // Another engine's definitions, as it read them (start-up reads the
    // list once for the engines that match order lines).
    void share_stock_definitions(const HTTP_ENGINE& from);

    // Menus of the platform, read once at start-up
    std::vector<MENU_STRUCT> VcMenus;
    std::vector<STOCK_DEFINITION> VcMenuItems;  // all stores, in the order found
    int Get_ALL_RESTAURANTS_MENUS();
    void Get_REST_MENU_EX(RESTAURANT& store);
    int FILLUP_VELNAR_STOCK_ITEMS();
    int CUT_and_SPARE_MENUS(std::string src);
    int CUT_MENU_HEADER(MENU_STRUCT& menu);
    int Parse_MENU_HEADER(MENU_STRUCT& menu);
    int Parse_MENU_ITEMS(MENU_STRUCT& menu);

    // Stock definitions for menu items the POS does not know yet
    std::vector<STOCK_DEFINITION> VcMissingItems;
    std::vector<std::int64_t> VcStockCodes;  // codes handed out in this run
    std::string strInsertQuery;
    int COMPARE_FIND_OLMAYAN_STOK(std::vector<STOCK_DEFINITION>& items);
    int INSERT_OLMAYAN_STOK();
    std::string SQL_INSERT_OLMAYAN_STOK_HEADER();
    std::string PREP_INSERT_OLMAYAN_STOK(STOCK_DEFINITION& stok, int ix);
    std::int64_t GET_A_UNIQUE_STOKCODE(int dw);
    bool IF_STOKKOD_EXISTS(std::int64_t code);
    // Runs one statement; `texts` are bound in order to its CONVERT(? USING latin5) places.
    int EXECUTE_INSERT_REST_QUERY(std::string schema, std::string& xStr,
                                  const std::vector<std::string>& texts = {});
    // While a run is open, taken stock codes are looked up in an index of
    // VcPelmora_STOK and VcStockCodes instead of scanning them; opening one
    // empties VcStockCodes. Nothing else may change those lists meanwhile.
    void open_stock_code_run();
    void close_stock_code_run();
    StockCodeIndex stockCodeIndex;

    // Order status vocabulary and the order summary
    static constexpr std::size_t kStatusSlotChars = 31;
    static std::array<std::string, 8> prepared_status_strings();
    int Prep_Status_Strings();
    int Determine_STATUS(std::string_view text) const;
    int Parse_and_Process_SUMMARIZED_STAT(ORDER_CLASS& order);

    // Platform transport: one HTTPS exchange; 0 nothing exchanged, 1 status
    // 200 without body, 3 a body arrived (in strReply).
    int HTTP_Connect(CONNECTION_OBJECT& request);

    // Platform operations: builders fill conObj, entry operations send and file the reply.
    void Prep_Get_Pending_Orders(RESTAURANT& store);
    void GET_PENDING_ORDERS(RESTAURANT& store);
    void Prep_Approve_ORder(ORDER_CLASS& order);
    void APPROVE_ORDER(ORDER_CLASS& order);
    void Prep_Change_Order_Status(ORDER_CLASS& order);
    void SET_ORDER_STATUS(ORDER_CLASS& order);
    void Prep_CLOSE_REST(RESTAURANT& store);
    void CLOSE_REST(RESTAURANT& store);
    void Prep_OPEN_REST(RESTAURANT& store);
    void OPEN_REST(RESTAURANT& store);
    void Prep_GET_Rest_DETAIL(RESTAURANT& store);
    void Prep_Get_REST_MENU_EX(RESTAURANT& store);
    void Prep_Get_Summarized_Order(ORDER_CLASS& order);
    // The name a status change sends for an order's status code.
    static const char* status_name(std::int32_t orderStatus);

    // Store detail refresh
    int Get_ALL_RESTAURANT_DETAILS();
    void GET_Rest_DETAIL(RESTAURANT& store);
    void Get_REPLY_DETAILS(RESTAURANT& store, const std::string& reply);

    // Customer accounts
    int IF_CARI_EXISTS(CLIENT& client);
    // kCodesUnknown: the taken codes could not be read, no account was made.
    int INSERT_CARI(CLIENT& cari);
    static constexpr int kCodesUnknown = -4;
    // 0 when the taken codes could not be read.
    std::uint32_t GET_a_CARI_ID();
    int GET_CARI_SIRANO();
    int READ_CARI_IDS();
    bool IF_CARIKOD_EXISTS(std::int32_t crkod) const;
    int INSERT_ADRESS(CLIENT& client);
    int INSERT_TELEFON(CLIENT& client);

    // Phone orders and sequence numbers
    int IF_ORDER_EXISTS(ORDER_CLASS& order);
    int IF_TELSIP_EXISTS(ORDER_CLASS& order);
    std::int64_t RETRIEVE_A_UNIQUE_REFERENCE_ID();
    std::uint32_t GET_ORDERNO();
    std::uint32_t GET_TELSIP_SIRANO();
    // The three numbers of a new order (transid, orderId, telsipid) drawn in
    // one short transaction of their own, committed before the import starts
    // so no lock of the POS's counters is held while the order is written.
    // False when they could not be drawn (nothing is spent then).
    bool draw_order_numbers(ORDER_CLASS& order);
    int INSERT_TELSIP(ORDER_CLASS& order);
    int Retrieve_TELSIP(TELEFON_SIPARIS& telsipx, ORDER_CLASS& order);
    int FIND_SET_PAYMENT_METHOD(ORDER_CLASS& order);

    // Order rows and lines
    int SET_ITEMS_STOCKINFO(ORDER_CLASS& order);
    int SET_ITEM_INFO(PELMORA_STOK& A, const PELMORA_STOK& B);
    int INSERT_INTO_ORDER_TABLE(ORDER_CLASS& order);
    int INSERT_ORDER_ITEMS(ORDER_CLASS& order);
    int INSERT_ORDER_ITEM_DETAILS(ORDER_CLASS& order);
    int Read_Order_Items(ORDER_CLASS& order);
    int Read_Order_Item_Details(ORDER_CLASS& order);
    int GET_SET_ITEM_STOCK_INFO(std::vector<PELMORA_STOK>& Vitem);
    int GET_SET_ITEM_OPTION_STOCK_INFO(std::vector<ITEMDETAIL>& VcOpt);

    // The platform order mirror
    int INSERT_INTO_VELNAR_ORDER_TABLE(ORDER_CLASS& order);
    int Read_VELNAR_GURME_SIPARISLERI(int Max);
    int Read_VELNAR_GURME_SIPARIS(ORDER_CLASS& order);
    int UPDATE_ORDER_STATUS(ORDER_CLASS& order);
    int RETRIEVE_ORDER(TELEFON_SIPARIS& telsipX, ORDER_CLASS& order);

    // The pending-order pipeline
    std::string Retrieve_ORDER_STRINGS(RESTAURANT& store);
    int Parse_and_Process_ORDERS(RESTAURANT& store);
    // The number of the five rows written; kImportedBefore when the check
    // inside the transaction found the order in the POS already.
    int PROCESS_ORDER(ORDER_CLASS& order);
    static constexpr int kImportedBefore = -10;
    // A deadlock or lock-wait time-out (1213, 1205) undoes the whole import,
    // which is run again up to this many times after a short random pause,
    // with no box and no count against the order; only the last one is
    // reported as usual.
    static constexpr int kLockConflictRetries = 3;
    // A pending reply holds at most this many orders; when all of them are
    // known the next page is asked for, up to kMaxPendingPages in one cycle.
    static constexpr int kPendingPageSize = 20;
    static constexpr int kMaxPendingPages = 5;
    // Fetches, splits and processes a store's pending orders, page by page.
    void poll_pending_orders(RESTAURANT& store);

    // The delivery outbox (the bridge's own table): one row per imported
    // order, written with the order's rows; the approval's fate after each send.
    static const char* const kOutboxTableDefinition;
    static constexpr int kApprovalNotSent = 0, kApprovalConfirmed = 1, kApprovalFailed = 2,
                         kApprovalSettled = 3;
    int CREATE_OUTBOX_TABLE();
    int INSERT_DELIVERY_OUTBOX(ORDER_CLASS& order);
    // 1 when the order's mirror or phone-order row exists, read with locks
    // inside the import's transaction; 0 none; -1 a database error.
    int IMPORT_DUPLICATE_CHECK(ORDER_CLASS& order);
    // Due: never sent, refused, or being sent by a bridge gone silent; or
    // answered 2xx at least approvalRecheckSeconds ago while the platform
    // still lists the order as pending (a 2xx the platform did not act on).
    // Never once the mirror shows a status other than the import's.
    bool approval_due(std::int64_t platformOrderId);
    // How long a confirmed approval of an order still listed as pending is
    // trusted before it is sent again (tests shorten it).
    int approvalRecheckSeconds = 60;
    void record_approval(std::int64_t platformOrderId, bool confirmed, const std::string& failure);

    // Claims on the outbox: a ticket or an approval is taken by one bridge
    // only. The state moves to "printing"/"sending by this bridge" in one
    // statement, and only if the row still shows the state and claim count
    // the caller read; the claim count grows with every claim, so a row
    // claimed and given back in between is not taken on an old reading.
    struct OutboxClaim {
        int state = 0;
        int claims = 0;
    };
    static constexpr int kApprovalSending = 4;
    // A claim older than this whose bridge never recorded the outcome (it
    // died or lost the database) may be taken over.
    static constexpr int kStaleClaimSeconds = 60;
    // The SQL condition under which another bridge's claim on `column`
    // ("o.ticket", "approval") may be taken over: it is stale, or it was made
    // by another process no later than the second this bridge took the
    // lease, at least kHandedOverClaimSeconds ago. Claims are made by the
    // lease holder, and the one before this bridge had stopped trusting its
    // lease (killed, or cut off) before this one could take it: whatever it
    // claimed then and has not finished within that time, it will not finish.
    static constexpr int kHandedOverClaimSeconds = 10;
    std::string claim_given_up(const std::string& column) const;
    // Who claims: unique to this engine in this run.
    std::string claimOwner = next_claim_owner();
    static std::string next_claim_owner();
    // True when this bridge won the row's ticket (or approval).
    bool claim_ticket(std::int64_t platformOrderId, OutboxClaim seen);
    bool claim_approval(std::int64_t platformOrderId, OutboxClaim seen);
    // The approval's state and claim count now; nullopt when the row is
    // missing, is being sent by a bridge (not stale), was confirmed less than
    // approvalRecheckSeconds ago, or the read failed.
    std::optional<OutboxClaim> claimable_approval(std::int64_t platformOrderId);

    // Approves (at most once per cycle, and only when this bridge wins the
    // claim) and records the answer; true when confirmed. `seen` is the
    // approval as the caller knows it (a fresh import's); otherwise read here.
    bool approve_and_record(ORDER_CLASS& order, std::optional<OutboxClaim> seen = std::nullopt);
    // Sends the approval; true when the platform answered 2xx, else why not.
    bool send_approval(ORDER_CLASS& order, std::string& failure);
    // A freshly imported order's ticket and approval, both claimed by this
    // engine in the import's transaction: printed, sent, and their outcomes
    // recorded together in one commit.
    void print_approve_and_record(ORDER_CLASS& order);
    // After the platform took this bridge's approval: 1025 into the mirror
    // row (true when it was written) and into the board's lists.
    bool mirror_own_approval(std::int64_t platformOrderId);
    void show_own_approval(std::int64_t platformOrderId);
    // Its last step: the ticket's result and, when `sent`, the approval's.
    void record_ticket_and_approval(std::int64_t platformOrderId, int ticket, bool sent,
                                    bool confirmed, const std::string& failure);
    // Platform ids approved in the current cycle; the worker empties it per cycle.
    std::set<std::int64_t> approvalsThisCycle;

    // An order the database refuses every time would cost a box and fresh POS
    // numbers on every poll: after this many failed imports it is parked (not
    // tried again) until the bridge restarts. Counted outside the import's
    // transaction, in the bridge's own table.
    static constexpr int kImportAttemptsBeforeParking = 3;
    static const char* const kImportFailuresTableDefinition;
    void record_import_failure(ORDER_CLASS& order);
    std::set<std::int64_t> parkedOrders;  // the worker's
    int parkedOrderCount = 0;             // for the board, under boardMutex

    // Kitchen tickets: layout, printer, the ticket itself
    PRINT_SETTING_OBJECT printSettings;
    std::vector<DEPARTMANCLASS> VcDepartments;
    std::u16string printerName;  // the ticket printer; empty when none was found
    static constexpr std::size_t kPrinterNameUnits = 127;
    int READ_PRINT_SETTINGS(PRINT_REGION_SRTUCT& prntRegion);
    int READ_ALL_PRINT_REGION_SETTINGS();
    int READ_DEPARTMANLAR();
    int Get_Tornabel_Printer();
    int Read_Tornabel_Settings();
    bool mutfaktanYazdir = false;  // read, never acted on
    static constexpr int kTicketPrinted = 10, kTicketRefused = -2, kTicketNoPrinter = -3;
    int PRINT_ORDER(ORDER_CLASS& order, int KOPYA_NUSHA);
    int PRINT_ORDER_HEADER(os::PrinterContext& hDC, ORDER_CLASS& Order, int yy);
    int PRINT_Order_ITEMS(os::PrinterContext& hPrinterDC, int yPos, ORDER_CLASS& Order);
    // The ticket; `tell_operator` false prints without a box on failure (the
    // worker's quiet retries, which the board's health line reports instead).
    int print_ticket(ORDER_CLASS& order, int KOPYA_NUSHA, bool tell_operator);
    std::string lastPrintFailure;  // why the last ticket was not printed
    int lastPrintJob = 0;          // the scheduler's job of the last ticket it took; 0 none

    // Ticket state in the outbox: to print, printed, failed, being printed,
    // sent (the spooler took it, its job is followed), unknown (its job's end
    // was not seen within kJobFollowSeconds). A failed ticket (or one left
    // "to print" by a stop) is printed again while its order is not final and
    // younger than kTicketRetryHours; a printed one never again.
    static constexpr int kTicketToPrint = 0, kTicketDone = 1, kTicketFailed = 2,
                         kTicketPrinting = 3, kTicketSent = 4, kTicketUnknown = 5;
    static constexpr int kTicketRetryHours = 2;
    // A job the spooler took is followed this long for its end (completed,
    // or aborted or cancelled, which is a failed ticket).
    static constexpr int kJobFollowSeconds = 120;
    // The retries' back-off per ticket: 10 s after its first failure,
    // doubling up to 5 minutes.
    static constexpr int kTicketBackOffFirstSeconds = 10, kTicketBackOffMaxSeconds = 300;
    // A failure's text as the outbox's and the import failures' columns
    // keep it (VARCHAR(255), utf8mb4): well-formed UTF-8, an ill-formed byte
    // becoming U+FFFD, of at most kFailureTextBytes bytes cut between
    // characters. The server refuses the row of a text cut inside a letter.
    static constexpr std::size_t kFailureTextBytes = 255;
    static std::string failure_text(const std::string& why);
    // What became of a ticket claimed by this engine (or by `owner`):
    // `seenFailure` and `failingSince` are what the row held before (empty
    // when it had not failed), so a failure is said once per change, and a
    // ticket printed after failing is said once. Whether the row took it
    // (inside the pipeline's transaction: once that commits).
    // With `approval`, the same statement records the approval's outcome as
    // well, wherever the approval is still claimed by this engine; without
    // the ticket's claim it records neither (the caller records the approval
    // on its own then).
    struct ApprovalOutcome {
        bool confirmed = false;
        std::string failure;
    };
    bool record_ticket(std::int64_t platformOrderId, int result,
                       const std::string& seenFailure = {}, const std::string& failingSince = {},
                       const std::string& owner = {},
                       const ApprovalOutcome* approval = nullptr);
    // A line to standard error and to "tickets.txt".
    void say_ticket(const std::string& line);
    // One step of the ticket worker: the waiting tickets that are due, each
    // tried once, until one fails (the queue refuses the others as well);
    // `everyTicket` tries all of them whatever their back-off and failures
    // (what the intake cycle did before the tickets had a worker of their
    // own; kept for the benchmark's comparison). Returns how many printed.
    int print_waiting_tickets(bool everyTicket = false);
    // The jobs the spooler took, followed to their end; returns how many ended.
    int follow_sent_tickets();
    // The tickets the worker has to look at: waiting to be printed, and
    // handed to the print system (followed). Sets the board's counts;
    // nullopt when the read failed (the last counts stand).
    struct TicketCounts {
        int waiting = 0;
        int followed = 0;
    };
    std::optional<TicketCounts> count_waiting_tickets();
    // One round of the ticket worker, without its pause: one indexed count
    // first, and only when it finds something, the jobs followed and the
    // waiting tickets printed.
    void ticket_round();

    // The outbox keeps a row per order for as long as it may still be
    // needed: kOutboxRetentionDays after the import, and past that for as
    // long as the order's approval may still be sent (approval_due). The
    // ticket worker deletes the rest, kOutboxPruneBatch rows a round while
    // there are more, then again after kOutboxPruneEverySeconds. The mirror
    // and the POS tables keep every order.
    static constexpr int kOutboxRetentionDays = 7;
    static constexpr int kOutboxPruneBatch = 1000;
    static constexpr std::int64_t kOutboxPruneEverySeconds = 3600;
    // Deletes one batch of finished rows when due (at once with `now`);
    // returns how many went, -1 on a database error.
    int prune_outbox(bool now = false);
    std::int64_t nextOutboxPrune = 0;  // Unix seconds; 0: at the first round
    int ticketsNotPrinted = 0;         // for the board, under boardMutex
    int ticketsUnknown = 0;            // for the board, under boardMutex
    // The orders whose tickets wait, oldest first, and since when each (Unix
    // seconds: its first failure, or its import while never tried): the board
    // marks their cards and names them. For the board, under boardMutex.
    struct UnprintedTicket {
        std::int64_t orderId = 0;
        std::int64_t since = 0;
    };
    std::vector<UnprintedTicket> unprintedTickets;
    static constexpr int kUnprintedListed = 100;  // at most this many are listed
    // Tickets printed in this run whose state may not have reached the
    // database: shared by the engines of one bridge (intake, ticket worker),
    // bounded to the retry window.
    std::shared_ptr<PrintedTickets> ticketsPrintedThisRun = std::make_shared<PrintedTickets>();
    std::uint64_t ticketSuccessesSeen = 0;  // the ticket worker's last look at it

    // Status sync of the open orders (one worker step).
    void sync_open_order_statuses();

  private:
    // One attempt at the import's transaction; kLockConflict when it lost a
    // deadlock or a lock wait and another attempt may follow.
    int import_once(ORDER_CLASS& order, bool lastTry);
    static constexpr int kLockConflict = -11;
    const StockIndex& stock_index();
    // Set while an order's rows are written together.
    db::Transaction* importTx = nullptr;
    // What became of a claimed ticket or approval (`what`): the outbox row
    // takes `set` (its parameters filled by `bind`, from 1) only while it is
    // still in `claimedState` under `owner`'s claim. In the pipeline's
    // transaction when there is one. The rows changed (1 or 0).
    int record_claimed(const db::Reaction& reaction, const std::string& what, int claimedState,
                       std::int64_t platformOrderId, const std::string& owner,
                       const std::string& set,
                       const std::function<void(sql::PreparedStatement&)>& bind);
    std::unique_ptr<StockIndex> stockIndex = std::make_unique<StockIndex>();

    void prepare_request(const std::string& key, const char* path, const char* verb);
    std::string seal_body(const std::string& plain);  // returns the Base64 text
    // Sends conObj and appends the reply, whatever it is, to a trace file.
    void send_and_trace_reply(const char* trace_file);
    void prepare_store_switch(RESTAURANT& store, const char* path);
};
