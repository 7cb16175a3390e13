// From a store's pending-orders reply to imported, printed and approved orders.
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>
#include <optional>
#include <random>

#include "app/engine.h"
#include "db/query.h"
#include "orders/platform_id.h"
#include "os/message_box.h"

namespace {

// Added to the POS reference number to make the transaction id.
constexpr std::int64_t kTransidBase = 1410065408;  // 0x540BE400

// The three counters drawn together (no box: the order waits for the next poll).
constexpr db::Reaction kDrawNumbers{"oturum", db::BoxOwner::NoBox, "DRAW_ORDER_NUMBERS", 0, -1, -1};

}  // namespace

std::string HTTP_ENGINE::Retrieve_ORDER_STRINGS(RESTAURANT& store) {
    store.VcPendingOrders.clear();
    std::string list;
    strOps.JSON_PARSE_PARANTHESIS("pendingOrderDetailsDTOS", store.strPendingReply, list, '[');
    strOps.JSON_PARSE_PARANTHESIS(list, '{', store.VcOrderStrings);
    const std::string trace =
        fileObj.trace_path("orders_of_" + std::to_string(store.storeId) + ".txt");
    for (const std::string& text : store.VcOrderStrings) {
        ORDER_CLASS order;
        order.Reset();
        order.strOrderJson = text;
        fileObj.Write_File_APPEND_With_TIMESTAMP(trace, text);
        store.VcPendingOrders.push_back(std::move(order));
    }
    return {};
}

void HTTP_ENGINE::poll_pending_orders(RESTAURANT& store) {
    // Orders whose approval never landed stay in the pending list; when a
    // whole page of them is known, the new orders behind them are on the next.
    store.pendingOffset = 0;
    for (int page = 0; page < kMaxPendingPages && !stop_requested(); ++page) {
        GET_PENDING_ORDERS(store);
        // A reply that came in while stopping is not imported: the orders
        // stay pending on the platform for the next start.
        if (stop_requested())
            break;
        Retrieve_ORDER_STRINGS(store);
        Parse_and_Process_ORDERS(store);
        const int listed = static_cast<int>(store.VcPendingOrders.size());
        if (listed < kPendingPageSize || store.knownPending < listed)
            break;
        store.pendingOffset += kPendingPageSize;
    }
}

int HTTP_ENGINE::Parse_and_Process_ORDERS(RESTAURANT& store) {
    store.knownPending = 0;
    for (ORDER_CLASS& order : store.VcPendingOrders) {
        // A bridge that lost its lease leaves the rest to the one that has it.
        if (stop_requested() || !begin_order_work())
            break;
        order.storeId = store.storeId;
        order.xApikey = store.xApikey;
        // Known orders (mirror row or phone-order row) are not imported again;
        // a failed check is no proof, the import checks once more. A known
        // order still waiting on the platform whose approval never landed is
        // approved again.
        if (IF_ORDER_EXISTS(order) > 0 || IF_TELSIP_EXISTS(order) > 0) {
            ++store.knownPending;
            order.id = platform_order_id(order);
            if (!approvalsThisCycle.contains(order.id) && approval_due(order.id))
                approve_and_record(order);
            continue;
        }

        if (parkedOrders.contains(platform_order_id(order))) {
            ++store.knownPending;
            continue;
        }

        // An order whose numbers could not be drawn stays new: the next poll
        // draws them again.
        if (!draw_order_numbers(order))
            continue;

        order.Parse_Order();
        SET_ITEMS_STOCKINFO(order);

        const int written = PROCESS_ORDER(order);
        if (written == kImportedBefore)
            ++store.knownPending;
        else if (written == 0)
            record_import_failure(order);
        if (written <= 2)
            continue;

        Read_Order_Items(order);
        Read_Order_Item_Details(order);
        GET_SET_ITEM_STOCK_INFO(order.VcItems);
        GET_SET_ITEM_OPTION_STOCK_INFO(order.VcItemDetails);
        print_approve_and_record(order);
        if (hWindow)
            hWindow->send_message(os::kMessageOrderImported);
    }
    return 0;
}

bool HTTP_ENGINE::draw_order_numbers(ORDER_CLASS& order) {
    // One commit for the three counters instead of one each; the
    // transaction ends before the order is parsed, so the POS's own tills
    // never wait on the bridge for a number.
    std::optional<db::Transaction> transaction;
    try {
        transaction.emplace(sqlObj);
    } catch (const sql::SQLException&) {
        return false;
    }
    std::int64_t numbers[3] = {};
    const int drawn = db::run(
        sqlObj, hWindow, kDrawNumbers,
        [&](db::Session& s) {
            s.statement.execute(" CALL RETRIEVE_A_UNIQUE_REFERENCE_ID(@REFERENCE_ID); ");
            s.statement.execute(" CALL GET_ORDERNO_AND_INCREASE(@orderNo); ");
            s.statement.execute(" CALL GETTELSIPNO(@sirano); ");
            std::unique_ptr<sql::ResultSet> rs(
                s.statement.executeQuery("SELECT @REFERENCE_ID, @orderNo, @sirano"));
            if (!rs->next())
                return 0;
            // A procedure that left its variable unset gave 0, as on its own.
            for (int i = 0; i < 3; ++i) numbers[i] = rs->isNull(i + 1) ? 0 : rs->getInt64(i + 1);
            return 1;
        },
        {}, {}, &*transaction);
    if (drawn != 1)
        return false;
    try {
        transaction->commit();
    } catch (const sql::SQLException&) {
        transaction->abandon();
        return false;
    }
    order.transid = numbers[0] + kTransidBase;
    order.orderId = static_cast<std::uint32_t>(numbers[1]);
    order.telsipid = static_cast<std::uint32_t>(numbers[2]);
    return true;
}

int HTTP_ENGINE::PROCESS_ORDER(ORDER_CLASS& order) {
    // A deadlock or a lock wait that ran out is the other transaction's bad
    // luck as much as ours: the same rows, under the same numbers, are
    // written again after a short random pause, so two importers that met
    // do not meet again in step.
    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        const int n = import_once(order, attempt == kLockConflictRetries);
        if (n != kLockConflict)
            return n;
        pause_ms(std::uniform_int_distribution<int>(20, 200)(random));
        if (stop_requested())
            return 0;
    }
}

int HTTP_ENGINE::import_once(ORDER_CLASS& order, bool lastTry) {
    // The rows of an order are written together or not at all: an order left
    // half-written would be skipped by every later poll and never printed or
    // approved. At the first error the transaction is rolled back before any
    // box is shown (see db::run).
    std::optional<db::Transaction> transaction;
    try {
        transaction.emplace(sqlObj);
    } catch (const sql::SQLException& e) {
        if (!sqlObj.error_needs_no_box(e.getErrorCode()))
            os::MessageBox(nullptr, e.what(), "PROCESS_ORDER", os::kMbIconExclamation);
        return 0;
    }
    transaction->retry_lock_conflicts(!lastTry);
    // The engine's operations take part while importTx points here; it is
    // cleared on every way out, so no later operation lands in a dead transaction.
    importTx = &*transaction;
    struct Leave {
        db::Transaction*& tx;
        ~Leave() { tx = nullptr; }
    } leave{importTx};
    const auto failed = [&] { return transaction->lock_conflict() ? kLockConflict : 0; };

    // Checked again under lock: the check before drawing the numbers may have
    // failed while the server was away, and a duplicate must never be written.
    const int seen = IMPORT_DUPLICATE_CHECK(order);
    if (seen != 0) {
        transaction->abandon();
        return seen > 0 ? kImportedBefore : failed();
    }

    // The customer's account is written on connections of its own, outside
    // the order's transaction: a returning customer keeps it either way.
    // A new customer whose code could not be drawn safely waits for the next poll.
    if (IF_CARI_EXISTS(order.client) == 0) {
        if (INSERT_CARI(order.client) == kCodesUnknown) {
            transaction->abandon();
            return 0;
        }
        INSERT_TELEFON(order.client);
        INSERT_ADRESS(order.client);
    }

    int (HTTP_ENGINE::*const inserts[])(ORDER_CLASS&) = {
        &HTTP_ENGINE::INSERT_INTO_ORDER_TABLE,        &HTTP_ENGINE::INSERT_TELSIP,
        &HTTP_ENGINE::INSERT_INTO_VELNAR_ORDER_TABLE, &HTTP_ENGINE::INSERT_ORDER_ITEMS,
        &HTTP_ENGINE::INSERT_ORDER_ITEM_DETAILS,
    };
    int n = 0;
    for (auto insert : inserts) {
        const int result = (this->*insert)(order);
        if (result > 0)
            ++n;
        // A database error (the transaction is rolled back already); -5 only means no lines.
        if (result == -1)
            return failed();
    }
    // The outbox row goes with the order's rows, or neither goes.
    if (INSERT_DELIVERY_OUTBOX(order) != 1)
        return failed();
    try {
        transaction->commit();
    } catch (const sql::SQLException& e) {
        transaction->abandon();
        if (!lastTry && db::Transaction::lock_conflict_error(e.getErrorCode()))
            return kLockConflict;
        if (!sqlObj.error_needs_no_box(e.getErrorCode()))
            os::MessageBox(nullptr, e.what(), "PROCESS_ORDER", os::kMbIconExclamation);
        return 0;
    }
    return n;
}
