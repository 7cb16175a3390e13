// The bridge's mirror of platform orders: insert, the board's newest rows,
// one order's reload, status updates.
#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "app/engine.h"
#include "db/query.h"

namespace r = db::reactions;
using db::two_decimals;

namespace {

// The columns both reads fill, in the order read_mirror_row expects them.
constexpr const char* kColumnsBeforeOrderId = "transid,telsipid,storeId,";
// Both reads and read_mirror_row must keep these columns in one order, since the row is read by
// position.
constexpr const char* kColumnsAfterOrderId =
    "user_id,fullname,order_desc,order_note,totalPrice,discountedPrice,payment_desc,createdAt,"
    "recv_time,orderStatus,phoneNumber,adres,tarif,deliveryProvider,courierName,"
    "contactlessDelivery,ringDoorbell,saveGreen";

// Fills the mirror fields of an order from a row; `with_order_id` tells
// whether the orderId column sits between storeId and user_id.
void read_mirror_row(sql::ResultSet& rs, ORDER_CLASS& o, bool with_order_id) {
    // Columns count from 1 and c moves on after each read, so leaving out orderId shifts every
    // later column back by one while the order stays the same.
    unsigned c = 1;
    o.transid = rs.getInt64(c++);
    o.telsipid = static_cast<std::uint32_t>(rs.getInt(c++));
    o.storeId = rs.getInt64(c++);
    if (with_order_id)
        o.orderId = static_cast<std::uint32_t>(rs.getInt64(c++));
    o.client.userId = rs.getInt64(c++);
    o.client.FullName = rs.getString(c++).asStdString();
    o.order_desc = rs.getString(c++).asStdString();
    o.orderNote = rs.getString(c++).asStdString();
    o.uTotalPrice = static_cast<float>(rs.getDouble(c++));
    o.uDiscountedPrice = static_cast<float>(rs.getDouble(c++));
    o.paymentType = rs.getString(c++).asStdString();
    o.createdAt = rs.getInt64(c++);
    o.recv_time = rs.getString(c++).asStdString();
    o.orderStatus = rs.getInt(c++);
    o.client.telNo = rs.getInt64(c++);
    o.client.address = rs.getString(c++).asStdString();
    o.client.addressDirection = rs.getString(c++).asStdString();
    o.deliveryProvider = rs.getString(c++).asStdString();
    o.courierName = rs.getString(c++).asStdString();
    // The flags are stored as integers; any nonzero value reads as true.
    o.contactlessDelivery = rs.getInt(c++) != 0;
    o.ringDoorbell = rs.getInt(c++) != 0;
    o.saveGreen = rs.getInt(c++) != 0;
}

}  // namespace

int HTTP_ENGINE::INSERT_INTO_VELNAR_ORDER_TABLE(ORDER_CLASS& order) {
    // Ids, prices, the creation time and the phone number go into the statement as numbers, the
    // flags as 1 or 0; eight texts go through placeholders, the orderId column takes order.id and
    // order_desc takes order.description.
    const std::string statement =
        "INSERT INTO z_velnar (transid,telsipid,storeId,orderId,user_id,fullname,order_desc,"
        "order_note,totalPrice,discountedPrice,payment_desc,createdAt,phoneNumber,adres,tarif,"
        "deliveryProvider,courierName,contactlessDelivery,ringDoorbell,saveGreen) VALUES (" +
        std::to_string(order.transid) + "," + std::to_string(order.telsipid) + "," +
        std::to_string(order.storeId) + "," + std::to_string(order.id) + "," +
        std::to_string(order.client.userId) +
        ",CONVERT(? USING latin5),CONVERT(? USING latin5),CONVERT(? USING latin5)," +
        two_decimals(order.uTotalPrice) + "," + two_decimals(order.uDiscountedPrice) + ",?," +
        std::to_string(order.createdAt) + "," + std::to_string(order.client.telNo) +
        ",CONVERT(? USING latin5),CONVERT(? USING latin5),?,CONVERT(? USING latin5)," +
        (order.contactlessDelivery ? "1," : "0,") + (order.ringDoorbell ? "1," : "0,") +
        (order.saveGreen ? "1" : "0") + ")";
    return db::run(
        sqlObj, hWindow, r::INSERT_INTO_VELNAR_ORDER_TABLE,
        [&](db::Session& s) {
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(statement));
            db::TextBinds texts;
            texts.latin5(*ps, 1, order.client.FullName);
            texts.latin5(*ps, 2, order.description);
            texts.latin5(*ps, 3, order.orderNote);
            // Placeholders 4 and 7 stand without CONVERT in the statement, so payment type and
            // delivery provider are bound as plain strings.
            ps->setString(4, order.paymentType);
            texts.latin5(*ps, 5, order.client.address);
            texts.latin5(*ps, 6, order.client.addressDirection);
            ps->setString(7, order.deliveryProvider);
            texts.latin5(*ps, 8, order.courierName);
            ps->execute();
            return 10;
        },
        {}, {}, importTx);
}

int HTTP_ENGINE::Read_VELNAR_GURME_SIPARISLERI(int Max) {
    std::vector<ORDER_CLASS> orders, open;
    // The board sees the new lists whole or not at all. After an error the
    // last whole read stays, marked stale: a server that went away must not
    // empty the board (nor would a part of the list be any truer).
    auto publish = [&] {
        // Swapping both lists under boardMutex lets the board see them whole; because publish runs
        // inside the session, its row count becomes the session's result.
        std::lock_guard lock(boardMutex);
        VcOrders = std::move(orders);
        VcOpenOrders = std::move(open);
        ordersReadAt = std::time(nullptr);
        ordersStale = false;
        return static_cast<int>(VcOrders.size());
    };
    const int result =
        db::run(sqlObj, hWindow, r::Read_VELNAR_GURME_SIPARISLERI, [&](db::Session& s) {
            orders.clear();  // a session tried again starts over
            open.clear();
            // Newest rows come first by Id; a negative Max becomes a very large unsigned limit.
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
                std::string("SELECT ") + kColumnsBeforeOrderId + "orderId," + kColumnsAfterOrderId +
                " FROM z_velnar ORDER BY Id DESC LIMIT " +
                std::to_string(static_cast<unsigned>(Max))));
            // One order is reused and Reset for each row, so no field of the previous row carries
            // over before it is copied into the lists.
            ORDER_CLASS order;
            while (rs->next()) {
                order.Reset();
                read_mirror_row(*rs, order, true);
                // The API key comes from the first restaurant with the same storeId; when none
                // matches, the key stays empty.
                for (const RESTAURANT& store : VcRESTAURANTS) {
                    if (store.storeId == order.storeId) {
                        order.xApikey = store.xApikey;
                        break;
                    }
                }
                // Statuses below 1100 go to the open list as well as to the full one.
                if (order.orderStatus < 1100)
                    open.push_back(order);
                orders.push_back(order);
            }
            return publish();
        });
    // Only a negative result sets the stale mark; ordersReadAt then still tells when the kept
    // lists were read.
    if (result < 0) {
        std::lock_guard lock(boardMutex);
        ordersStale = true;
    }
    return result;
}

// The query selects no orderId column, so the row is read without it; when no row matches, the
// order is left as it was and 0 is still returned.
int HTTP_ENGINE::Read_VELNAR_GURME_SIPARIS(ORDER_CLASS& order) {
    return db::run(sqlObj, hWindow, r::Read_VELNAR_GURME_SIPARIS, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            std::string("SELECT ") + kColumnsBeforeOrderId + kColumnsAfterOrderId +
            " FROM oturum.z_velnar WHERE z_velnar.orderId = " + std::to_string(order.orderId) +
            ";"));
        if (rs->next()) {
            // Clears most mirror fields before the row fills them again; orderId, id, the key and
            // the store name stay.
            order.Reset_Buffers();
            read_mirror_row(*rs, order, false);
        }
        return 0;
    });
}

// Only the row matching both telsipid and orderId gets the new status.
int HTTP_ENGINE::UPDATE_ORDER_STATUS(ORDER_CLASS& order) {
    return db::run(sqlObj, hWindow, r::UPDATE_ORDER_STATUS, [&](db::Session& s) {
        db::execute_no_rows(
            s,
            "UPDATE oturum.z_velnar SET z_velnar.orderStatus=" + std::to_string(order.orderStatus) +
                " WHERE ( z_velnar.telsipid=" + std::to_string(order.telsipid) +
                " AND  z_velnar.orderId=" + std::to_string(order.orderId) + " ) ;");
        return 0;
    });
}

// The mirror row is looked up by order.orderId after Retrieve_TELSIP, and the stock lookups take
// the item lists after the item reads; no result is checked and 0 is always returned.
int HTTP_ENGINE::RETRIEVE_ORDER(TELEFON_SIPARIS& telsipX, ORDER_CLASS& order) {
    Retrieve_TELSIP(telsipX, order);
    Read_VELNAR_GURME_SIPARIS(order);
    FIND_SET_PAYMENT_METHOD(order);
    Read_Order_Items(order);
    Read_Order_Item_Details(order);
    GET_SET_ITEM_STOCK_INFO(order.VcItems);
    GET_SET_ITEM_OPTION_STOCK_INFO(order.VcItemDetails);
    // storeName is left unchanged when no restaurant carries the order's storeId.
    for (const RESTAURANT& store : VcRESTAURANTS) {
        if (store.storeId == order.storeId) {
            order.storeName = store.restName;
            break;
        }
    }
    return 0;
}

// Before each order the loop checks for a stop request and asks begin_order_work, ending at the
// first refusal.
void HTTP_ENGINE::sync_open_order_statuses() {
    // The open list is the worker's own: the board paints from VcOrders.
    for (std::size_t j = 0; j < VcOpenOrders.size() && !stop_requested() && begin_order_work();
         ++j) {
        ORDER_CLASS& order = VcOpenOrders[j];
        Prep_Get_Summarized_Order(order);
        HTTP_Connect(conObj);
        // The summary reply is taken from strReply after HTTP_Connect, kept on the order and
        // appended to a trace file named by orderId.
        order.summaryReply = strReply;
        fileObj.Write_File_APPEND_With_TIMESTAMP(
            fileObj.trace_path("order_summary_" + std::to_string(order.orderId) + ".txt"),
            strReply);
        // Only a positive result from the parse writes the status to the mirror.
        if (Parse_and_Process_SUMMARIZED_STAT(order) > 0)
            UPDATE_ORDER_STATUS(order);
        // One second passes between orders.
        pause_ms(1000);
    }
}
