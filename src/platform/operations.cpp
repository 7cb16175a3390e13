// The platform operations: each builder fills the engine's request
// descriptor, each entry operation sends it and files the reply.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/engine.h"
#include "orders/order_class.h"

namespace {

constexpr const char* kAgent = "PelmoraPos_1.0";
constexpr const char* kAccept = "application/json";
constexpr const char* kContentType = "Content-Type: application/json\r\n";
// Stands where a trace record would otherwise show an API key.
constexpr const char* kKeyMask = "********";

// printf-style formatting into a std::string. The first try writes into 256 bytes; if snprintf
// reports a longer result, a second try writes into exactly n + 1 bytes. The final resize drops
// the NUL, and a negative result from an encoding error gives an empty string.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    std::string out(256, '\0');
    int n = std::snprintf(out.data(), out.size(), pattern, args...);
    if (n >= static_cast<int>(out.size())) {
        out.resize(static_cast<std::size_t>(n) + 1);
        n = std::snprintf(out.data(), out.size(), pattern, args...);
    }
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

// Domain, path, verb, accept type and content type, one per line.
std::string request_head(const CONNECTION_OBJECT& c) {
    // The leading part of every trace record; callers follow it with the masked key rather than
    // the real header, so the key itself never reaches a trace file.
    return c.domain + "\r\n" + c.target_URL + "\r\n" + c.actionVERB + "\r\n" + c.Accept_Types +
           "\r\n" + c.CONTENT_TYPE + "\r\n";
}

}  // namespace

void HTTP_ENGINE::send_and_trace_reply(const char* trace_file) {
    // Sends the prepared request, then appends whatever strReply holds afterwards to the named
    // trace file with a timestamp.
    HTTP_Connect(conObj);
    fileObj.Write_File_APPEND_With_TIMESTAMP(fileObj.trace_path(trace_file), strReply);
}

const char* HTTP_ENGINE::status_name(std::int32_t orderStatus) {
    // Only 1050, 1075, 1100 and 1225 have words of their own; every other code, 1025 included, is
    // sent as Approved.
    switch (orderStatus) {
        case 1050:
            return "Prepared";
        case 1075:
            return "Delivery";
        case 1100:
            return "Completed";
        case 1225:
            return "Rejected";
        default:
            return "Approved";
    }
}

void HTTP_ENGINE::prepare_request(const std::string& key, const char* path, const char* verb) {
    // conObj is the one descriptor every operation here fills, so it is reset first; otherwise a
    // body, plain body or Base64 from the previous request would be sent again with this one.
    conObj.Reset();
    conObj.pszAgent = kAgent;
    conObj.domain = platform.API_HOST;
    conObj.port = platform.API_PORT;
    conObj.Accept_Types = kAccept;
    conObj.CONTENT_TYPE = kContentType;
    conObj.target_URL = path;
    conObj.actionVERB = verb;
    // A header line with no line end, carrying the store's or the order's own key.
    conObj.Header_APIKEY = "XApiKey: " + key;
}

std::string HTTP_ENGINE::seal_body(const std::string& plain) {
    // A key that is not 32 bytes gives empty Base64, and the envelope then wraps an empty value.
    // The Base64 is returned so that callers can put it in their trace.
    const std::string b64 = aesObj.Do_Rijndael_Encryption(platform.AES_KEY, plain);
    conObj.strJSONBody = AES_CLASS::wrap(b64);
    return b64;
}

void HTTP_ENGINE::Prep_Get_Pending_Orders(RESTAURANT& store) {
    prepare_request(store.xApikey, "Order/PendingOrdersWithStores", "POST");
    // Pages of 20 orders starting at the store's pendingOffset; both bodies stay on the descriptor
    // for the trace written after the reply.
    conObj.strPlainBody = format("{ \"storeIds\": [%" PRId64 "],  \"offset\":%d , \"limit\":20}",
                                 store.storeId, store.pendingOffset);
    conObj.strEncryptedBody = seal_body(conObj.strPlainBody);
}

void HTTP_ENGINE::GET_PENDING_ORDERS(RESTAURANT& store) {
    Prep_Get_Pending_Orders(store);
    HTTP_Connect(conObj);
    // Health is recorded before the marker check, so failed and unexpected replies count as polls
    // as well.
    note_pending_poll(store);
    // The list is emptied and the raw reply kept on every poll; the trace below is written only
    // when the reply carries the pending-orders marker.
    store.VcPendingOrders.clear();
    store.strPendingReply = strReply;
    if (strReply.find("pendingOrderDetailsDTOS") == std::string::npos)
        return;
    timeObj.GET_SYS_TIME();
    const std::string record = request_head(conObj) + kKeyMask + "\r\n\nBody : \r\n\n" +
                               conObj.strPlainBody + "\r\n\n Encrypted Body : \r\n\n" +
                               conObj.strEncryptedBody + "\r\n ----------------- \r\n" + strReply;
    // One trace file per warehouse and per date from GET_SYS_TIME, so a day's polls of one store
    // collect in one file.
    fileObj.Write_File_APPEND_With_TIMESTAMP(
        fileObj.trace_path(format("get_pending_orders_of_%" PRId64 "___%s.txt", store.warehouseId,
                                  timeObj.szDate.c_str())),
        record);
}

void HTTP_ENGINE::Prep_Approve_ORder(ORDER_CLASS& order) {
    prepare_request(order.xApikey, "Order/UpdateOrderStatus", "POST");
    // The status word here is always Approved, whatever order.orderStatus holds, and the id comes
    // from order.id rather than order.orderId.
    const std::string plain =
        format("{ \"orderId\": %" PRId64 ", \"orderStatus\": \"Approved\", \"storeId\":%" PRId64
               ", \"cancelReason\":null }",
               order.id, order.storeId);
    const std::string b64 = seal_body(plain);
    fileObj.Write_File_APPEND_With_TIMESTAMP(fileObj.trace_path("approve_order.txt"),
                                             request_head(conObj) + "XApiKey: " + kKeyMask +
                                                 "\r\n\nBody : \r\n\n" + plain +
                                                 "\r\n\n Encrypted Body : \r\n\n" + b64);
}

void HTTP_ENGINE::APPROVE_ORDER(ORDER_CLASS& order) {
    Prep_Approve_ORder(order);
    send_and_trace_reply("approve_recv_data.txt");
}

void HTTP_ENGINE::Prep_Change_Order_Status(ORDER_CLASS& order) {
    prepare_request(order.xApikey, "Order/UpdateOrderStatus", "POST");
    const std::string plain =
        format("{ \"orderId\": %u, \"orderStatus\": \"%s\", \"storeId\":%" PRId64
               ", \"cancelReason\":null }",
               order.orderId, status_name(order.orderStatus), order.storeId);
    // Traced before sealing, so this record holds the plain body only, not its Base64.
    fileObj.Write_File_APPEND_With_TIMESTAMP(
        fileObj.trace_path("prepare_order.txt"),
        request_head(conObj) + "XApiKey: " + kKeyMask + "\r\n\nBody : \r\n\n" + plain);
    seal_body(plain);
}

void HTTP_ENGINE::SET_ORDER_STATUS(ORDER_CLASS& order) {
    Prep_Change_Order_Status(order);
    send_and_trace_reply("set_order_recieved.txt");
}

void HTTP_ENGINE::prepare_store_switch(RESTAURANT& store, const char* path) {
    prepare_request(store.xApikey, path, "POST");
    // Activation and deactivation send the same storeId and warehouseId body and differ only in
    // path; these paths start with a slash, unlike the order paths.
    seal_body(format("{\n\"storeId\": %" PRId64 ",\n\"warehouseId\": %" PRId64 "\n}", store.storeId,
                     store.warehouseId));
}

void HTTP_ENGINE::Prep_CLOSE_REST(RESTAURANT& store) {
    prepare_store_switch(store, "/Store/DeActivateStore");
}

void HTTP_ENGINE::Prep_OPEN_REST(RESTAURANT& store) {
    prepare_store_switch(store, "/Store/ActivateStore");
}

void HTTP_ENGINE::CLOSE_REST(RESTAURANT& store) {
    Prep_CLOSE_REST(store);
    send_and_trace_reply("deactivate_store.txt");
}

void HTTP_ENGINE::OPEN_REST(RESTAURANT& store) {
    Prep_OPEN_REST(store);
    send_and_trace_reply("activate_store.txt");
}

void HTTP_ENGINE::Prep_GET_Rest_DETAIL(RESTAURANT& store) {
    // A GET with no body: Reset left strJSONBody empty and nothing seals one.
    prepare_request(store.xApikey, "/Store/GetStoreDetail", "GET");
}

void HTTP_ENGINE::Prep_Get_REST_MENU_EX(RESTAURANT& store) {
    prepare_request(store.xApikey, "/Menu/GetMenuDetailsByStoreAndStoreGroupId", "POST");
    seal_body(format("{\"storeId\":%" PRId64 ",\"storeGroupId\":%" PRId64 "}", store.storeId,
                     store.storeGroupId));
}

void HTTP_ENGINE::Prep_Get_Summarized_Order(ORDER_CLASS& order) {
    prepare_request(order.xApikey, "Order/GetSummarizedOrder", "POST");
    // Names the order by orderId together with its client's userId.
    seal_body(
        format("{ \"orderId\": %u, \"userId\":%" PRId64 "  }", order.orderId, order.client.userId));
}
