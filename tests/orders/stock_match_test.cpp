/*
 * Exercises HTTP_ENGINE::SET_ITEMS_STOCKINFO. It matches order lines and option details against
 * the engine's stock list by numeric SKU, copying stcode and sellp1 and leaving the line's own sku
 * and tutar unchanged.
 */
#include <gtest/gtest.h>

#include "app/engine.h"

namespace {

// sellp1 mirrors stcode, so the copied price shows which entry matched.
PELMORA_STOK stock(std::int64_t stcode, const std::string& sku) {
    PELMORA_STOK s;
    s.stcode = stcode;
    s.set_sku(sku);
    s.sellp1 = static_cast<float>(stcode);
    return s;
}

TEST(StockMatching, FirstStockWithTheSameNumericSkuAboveTheReservedCodes) {
    HTTP_ENGINE engine;
    engine.VcPelmora_STOK = {stock(1, "6066"),   stock(2, "6067"),     stock(3, "0123456"),
                             stock(4, "123456"), stock(5, " 777777x"), stock(6, "")};
    struct Case {
        const char* sku;
        std::int64_t stcode;
    };
    // "6066" stays unmatched although stcode 1 carries it. "123456" and "00123456" hit "0123456"
    // (stcode 3) before "123456" (stcode 4). " 777777x" matches "777777".
    const Case cases[] = {
        {"6066", 0}, {"6067", 2}, {"123456", 3},  {"00123456", 3}, {"777777", 5},
        {"", 0},     {"abc", 0},  {"-123456", 0}, {"999999", 0},
    };
    ORDER_CLASS order;
    for (const Case& c : cases) {
        PELMORA_STOK line;
        line.set_sku(c.sku);
        line.tutar = 9;
        order.VcItems.push_back(line);
        ITEMDETAIL option;
        option.sku = c.sku;
        order.VcItemDetails.push_back(option);
    }
    engine.SET_ITEMS_STOCKINFO(order);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sku);
        EXPECT_EQ(order.VcItems[i].stcode, cases[i].stcode);
        EXPECT_EQ(order.VcItems[i].sellp1, static_cast<float>(cases[i].stcode));
        EXPECT_EQ(order.VcItems[i].sku, cases[i].sku);  // the line keeps its own
        EXPECT_EQ(order.VcItems[i].tutar, 9);
        EXPECT_EQ(order.VcItemDetails[i].stcode, cases[i].stcode);
    }

    // A new load of the list is seen at once.
    engine.VcPelmora_STOK = {stock(8, "999999")};
    // The list is replaced and the counter raised together; the lookup must then find stcode 8.
    ++engine.stockGeneration;
    ORDER_CLASS again;
    PELMORA_STOK line;
    line.set_sku("999999");
    again.VcItems.push_back(line);
    engine.SET_ITEMS_STOCKINFO(again);
    EXPECT_EQ(again.VcItems[0].stcode, 8);
}

}  // namespace
