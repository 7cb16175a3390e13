// Order rows and lines: matching to POS stock, the inserts, the read-backs.
#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstdio>
#include <memory>

#include "app/engine.h"
#include "db/query.h"
#include "orders/stock_index.h"
#include "os/text_codec.h"

namespace r = db::reactions;
using db::two_decimals;

namespace {

// Codes up to this one are the platform's own and never stand for a POS stock.
constexpr std::int64_t kHighestUnmatchedCode = 6066;
// Every insert below writes this as ordtype, and line_filter reads back only rows carrying it, so
// the two must always agree.
constexpr int kOrderType = 10;

// Picks one order's lines by its telsipid, stored in the adsno column. The text ends the statement
// with ';', so it can only go at the very end of a query.
std::string line_filter(std::uint32_t telsipid) {
    return " WHERE (ordtype=" + std::to_string(kOrderType) +
           " AND adsno=" + std::to_string(telsipid) + ");";
}

}  // namespace

// Every stock lookup in this file goes through here, so the index is refreshed against
// VcPelmora_STOK and stockGeneration before any caller reads it.
const StockIndex& HTTP_ENGINE::stock_index() {
    stockIndex->refresh(VcPelmora_STOK, stockGeneration);
    return *stockIndex;
}

// Copies only the six POS stock fields into the order line. The sku, quantities, tutar, itemId and
// itemIdx that parsing filled stay as they were. Always returns 0.
int HTTP_ENGINE::SET_ITEM_INFO(PELMORA_STOK& A, const PELMORA_STOK& B) {
    A.depart = B.depart;
    A.kdv = B.kdv;
    A.stcode = B.stcode;
    A.sellp1 = B.sellp1;
    A.unit = B.unit;
    A.unitcost = B.unitcost;
    return 0;
}

// Matches lines by the number in their sku. A product line takes department, VAT, stock code,
// price, unit and cost from the stock. An option line takes only the stock code. A line with no
// match keeps what it had, so an option's stcode stays 0.
int HTTP_ENGINE::SET_ITEMS_STOCKINFO(ORDER_CLASS& order) {
    const StockIndex& index = stock_index();
    for (PELMORA_STOK& line : order.VcItems) {
        const std::int64_t code = StockIndex::sku_number(line.sku);
        // For example, a sku of "6066" is skipped without a lookup, while "7001" is looked up.
        if (code <= kHighestUnmatchedCode)
            continue;
        if (const PELMORA_STOK* stock = index.by_sku(code))
            SET_ITEM_INFO(line, *stock);
    }
    for (ITEMDETAIL& detail : order.VcItemDetails) {
        const std::int64_t code = StockIndex::sku_number(detail.sku);
        if (code <= kHighestUnmatchedCode)
            continue;
        if (const PELMORA_STOK* stock = index.by_sku(code))
            detail.stcode = stock->stcode;
    }
    return 0;
}

// Runs in the import's transaction (importTx), so this row is committed or rolled back together
// with the lines and the outbox row.
int HTTP_ENGINE::INSERT_INTO_ORDER_TABLE(ORDER_CLASS& order) {
    const std::string statement =
        "INSERT INTO `orders` (transid,ordtype,orderid,telsipid,user) VALUES(" +
        std::to_string(order.transid) + "," + std::to_string(kOrderType) + "," +
        std::to_string(static_cast<std::int32_t>(order.orderId)) + "," +
        std::to_string(static_cast<std::int32_t>(order.telsipid)) + ",6609);";
    return db::run(
        sqlObj, hWindow, r::INSERT_INTO_ORDER_TABLE,
        [&](db::Session& s) {
            db::execute_no_rows(s, statement);
            return 10;
        },
        {}, {}, importTx);
}

int HTTP_ENGINE::INSERT_ORDER_ITEMS(ORDER_CLASS& order) {
    // With no product lines, the function returns before any SQL is built or sent.
    if (order.VcItems.empty())
        return -5;
    std::string statement =
        "INSERT INTO `orderitems` "
        "(transid,ordtype,adsno,orderid,itemid,itemidx,stcode,adet,qua,prc,tutar,cost) VALUES";
    for (std::size_t i = 0; i < order.VcItems.size(); ++i) {
        const PELMORA_STOK& l = order.VcItems[i];
        statement += "\n(" + std::to_string(order.transid) + "," + std::to_string(kOrderType) +
                     "," + std::to_string(static_cast<std::int32_t>(order.telsipid)) + "," +
                     std::to_string(static_cast<std::int32_t>(order.orderId)) + "," +
                     std::to_string(l.itemId) + "," + std::to_string(l.itemIdx) + "," +
                     std::to_string(l.stcode) + ",1," + two_decimals(l.qua) + "," +
                     two_decimals(l.sellp1) + "," + two_decimals(l.tutar) + "," +
                     two_decimals(l.unitcost) + ")";
        // A comma goes only between tuples. With two lines the tail reads "(…),\n(…)\n;".
        if (i + 1 < order.VcItems.size())
            statement += ",";
        statement += "\n";
    }
    statement += ";";
    return db::run(
        sqlObj, hWindow, r::INSERT_ORDER_ITEMS,
        [&](db::Session& s) {
            db::execute_no_rows(s, statement);
            return 5;
        },
        {}, {}, importTx);
}

// Returns -5 with no detail lines. Otherwise it builds one multi-row insert with exactly one
// placeholder per row, for urunnot. The server converts that text to latin5.
int HTTP_ENGINE::INSERT_ORDER_ITEM_DETAILS(ORDER_CLASS& order) {
    if (order.VcItemDetails.empty())
        return -5;
    std::string statement =
        "INSERT INTO `orddetails` (transid,ordtype,adsno,orderid,itemid,itemidx,stcode,mik,urunnot,"
        "prc,tutar) VALUES";
    for (std::size_t i = 0; i < order.VcItemDetails.size(); ++i) {
        const ITEMDETAIL& d = order.VcItemDetails[i];
        statement += (i ? ",(" : "(") + std::to_string(order.transid) + "," +
                     std::to_string(kOrderType) + "," +
                     std::to_string(static_cast<std::int32_t>(order.telsipid)) + "," +
                     std::to_string(static_cast<std::int32_t>(order.orderId)) + "," +
                     std::to_string(d.itemId) + "," + std::to_string(d.itemIdx) + "," +
                     std::to_string(d.stcode) + "," + two_decimals(d.mik) +
                     ",CONVERT(? USING latin5)," + two_decimals(d.prc) + "," +
                     two_decimals(static_cast<double>(d.mik) * static_cast<double>(d.prc)) + ")";
    }
    statement += ";";
    return db::run(
        sqlObj, hWindow, r::INSERT_ORDER_ITEM_DETAILS,
        [&](db::Session& s) {
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(statement));
            db::TextBinds texts;
            for (std::size_t i = 0; i < order.VcItemDetails.size(); ++i) {
                // Bind index i+1 lines up with row i only because each row carries a single '?'.
                texts.latin5(*ps, static_cast<unsigned>(i + 1), order.VcItemDetails[i].urunnot);
            }
            return ps->execute() ? 5 : 1;
        },
        {}, {}, importTx);
}

int HTTP_ENGINE::Read_Order_Items(ORDER_CLASS& order) {
    // The list is cleared before the query runs, so a failed read leaves it empty rather than
    // stale.
    order.VcItems.clear();
    return db::run(sqlObj, hWindow, r::Read_Order_Items, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT adsno,orderid,itemid,itemidx,stcode,adet,qua,prc,tutar,`status`  FROM "
            "oturum.orderitems  " +
            line_filter(order.telsipid)));
        PELMORA_STOK line;
        while (rs->next()) {
            // The line object is reused for every row. Resetting it first keeps fields not read
            // here, such as sku and unit, from carrying over from the previous row.
            line.Reset();
            line.adsno = rs->getInt(1);
            line.orderid = rs->getInt(2);
            line.itemId = rs->getInt(3);
            line.itemIdx = rs->getInt(4);
            line.stcode = rs->getInt64(5);
            line.adet = rs->getInt(6);
            line.qua = static_cast<float>(rs->getDouble(7));
            line.sellp1 = static_cast<float>(rs->getDouble(8));
            line.tutar = static_cast<float>(rs->getDouble(9));
            line.status = rs->getInt(10);
            order.VcItems.push_back(line);
        }
        return static_cast<int>(order.VcItems.size());
    });
}

int HTTP_ENGINE::Read_Order_Item_Details(ORDER_CLASS& order) {
    order.VcItemDetails.clear();
    return db::run(sqlObj, hWindow, r::Read_Order_Item_Details, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT orderid,itemid,itemidx,stcode,mik,stkcd,urunnot,prc,tutar  FROM "
            "oturum.orddetails  " +
            line_filter(order.telsipid)));
        ITEMDETAIL detail;
        while (rs->next()) {
            detail.Reset();
            detail.orderid = rs->getInt(1);
            detail.itemId = rs->getInt(2);
            detail.itemIdx = rs->getInt(3);
            detail.stcode = rs->getInt64(4);
            detail.mik = static_cast<float>(rs->getDouble(5));
            detail.stkcd = rs->getInt64(6);
            // urunnot comes back as the stored bytes. sku and wStockName stay empty until
            // GET_SET_ITEM_OPTION_STOCK_INFO fills the name.
            detail.urunnot = rs->getString(7).asStdString();
            detail.prc = static_cast<float>(rs->getDouble(8));
            detail.tutar = static_cast<float>(rs->getDouble(9));
            order.VcItemDetails.push_back(detail);
        }
        return static_cast<int>(order.VcItemDetails.size());
    });
}

int HTTP_ENGINE::GET_SET_ITEM_STOCK_INFO(std::vector<PELMORA_STOK>& Vitem) {
    const StockIndex& index = stock_index();
    for (PELMORA_STOK& line : Vitem) {
        // Matches on stcode. A line whose stock is not found keeps its name, unit and department
        // unchanged. The name is copied whole here, unlike the option lines below.
        if (const PELMORA_STOK* stock = index.by_stcode(line.stcode)) {
            line.wStname = stock->wStname;
            line.unit = stock->unit;
            line.depart = stock->depart;
        }
    }
    return 0;
}

int HTTP_ENGINE::GET_SET_ITEM_OPTION_STOCK_INFO(std::vector<ITEMDETAIL>& VcOpt) {
    const StockIndex& index = stock_index();
    for (ITEMDETAIL& detail : VcOpt) {
        // A stcode of 0 marks an option that matched no stock, so no lookup is made for it.
        if (detail.stcode == 0)
            continue;
        if (const PELMORA_STOK* stock = index.by_stcode(detail.stcode)) {
            // The name is cut to 59 units so it still fits the fixed 60-unit buffer with its
            // terminator.
            detail.wStockName = stock->wStname.substr(0, ITEMDETAIL::kWStockNameUnits);
            detail.unit = stock->unit;
        }
    }
    return 0;
}
