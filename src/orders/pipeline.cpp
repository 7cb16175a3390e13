// From a store's pending-orders reply to imported, printed and approved orders.
#include <cppconn/exception.h>

#include <optional>

#include "app/engine.h"
#include "db/query.h"
#include "os/message_box.h"

namespace {

// Added to the POS reference number to make the transaction id.
constexpr std::int64_t kTransidBase = 1410065408;  // 0x540BE400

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

int HTTP_ENGINE::Parse_and_Process_ORDERS(RESTAURANT& store) {
    for (ORDER_CLASS& order : store.VcPendingOrders) {
        if (stop_requested())
            break;
        // Known orders (mirror row or phone-order row) are skipped; a failed check is no proof.
        if (IF_ORDER_EXISTS(order) > 0 || IF_TELSIP_EXISTS(order) > 0)
            continue;
        order.storeId = store.storeId;
        order.xApikey = store.xApikey;

        // An order whose numbers could not be drawn stays new: the next poll
        // draws them again. The counters themselves are spent either way.
        const std::int64_t reference = RETRIEVE_A_UNIQUE_REFERENCE_ID();
        const std::uint32_t orderNo = GET_ORDERNO();
        const std::uint32_t telsipNo = GET_TELSIP_SIRANO();
        if (reference == -1 || orderNo == 0xFFFFFFFFu || telsipNo == 0xFFFFFFFFu)
            continue;
        order.transid = reference + kTransidBase;
        order.orderId = orderNo;
        order.telsipid = telsipNo;

        order.Parse_Order();
        SET_ITEMS_STOCKINFO(order);

        if (PROCESS_ORDER(order) <= 2)
            continue;

        Read_Order_Items(order);
        Read_Order_Item_Details(order);
        GET_SET_ITEM_STOCK_INFO(order.VcItems);
        GET_SET_ITEM_OPTION_STOCK_INFO(order.VcItemDetails);
        // The kitchen ticket is printed here.
        APPROVE_ORDER(order);
        if (hWindow)
            hWindow->send_message(os::kMessageOrderImported);
    }
    return 0;
}

int HTTP_ENGINE::PROCESS_ORDER(ORDER_CLASS& order) {
    if (IF_CARI_EXISTS(order.client) == 0) {
        INSERT_CARI(order.client);
        INSERT_TELEFON(order.client);
        INSERT_ADRESS(order.client);
    }

    // The five rows of an order are written together or not at all: an order
    // left half-written would be skipped by every later poll and never
    // printed or approved.
    std::optional<db::Transaction> transaction;
    try {
        transaction.emplace(sqlObj);
    } catch (const sql::SQLException& e) {
        os::MessageBox(nullptr, e.what(), "PROCESS_ORDER", os::kMbIconExclamation);
        return 0;
    }
    importTx = &*transaction;
    int (HTTP_ENGINE::*const inserts[])(ORDER_CLASS&) = {
        &HTTP_ENGINE::INSERT_INTO_ORDER_TABLE,        &HTTP_ENGINE::INSERT_TELSIP,
        &HTTP_ENGINE::INSERT_INTO_VELNAR_ORDER_TABLE, &HTTP_ENGINE::INSERT_ORDER_ITEMS,
        &HTTP_ENGINE::INSERT_ORDER_ITEM_DETAILS,
    };
    int n = 0;
    bool failed = false;
    for (auto insert : inserts) {
        const int result = (this->*insert)(order);
        if (result > 0)
            ++n;
        // A database error (the transaction is already rolled back); -5 only means no lines.
        if (result == -1) {
            failed = true;
            break;
        }
    }
    importTx = nullptr;
    if (failed)
        return 0;
    try {
        transaction->commit();
    } catch (const sql::SQLException& e) {
        os::MessageBox(nullptr, e.what(), "PROCESS_ORDER", os::kMbIconExclamation);
        return 0;
    }
    return n;
}
