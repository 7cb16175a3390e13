// Finding the menu items the POS lacks and the stock codes they get, without a database.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/engine.h"

namespace {

STOCK_DEFINITION menu_item(std::int64_t productId, const std::string& name = "x",
                           float price = 100) {
    STOCK_DEFINITION d;
    d.productId = productId;
    d.productName = name;
    d.defaultPrimaryPrice = price;
    return d;
}

PELMORA_STOK pos_stock(std::int64_t stcode, const std::string& sku) {
    PELMORA_STOK s;
    s.stcode = stcode;
    s.set_sku(sku);
    return s;
}

std::vector<std::string> skus(const std::vector<STOCK_DEFINITION>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.sku);
    return out;
}

TEST(MissingStock, OnlyTheExactDecimalTextOfTheProductCodeMatches) {
    struct Case {
        const char* posSku;
        bool created;
    };
    const Case cases[] = {
        {"1234567", false}, {"01234567", true}, {"1234567 ", true}, {" 1234567", true}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("POS sku '") + c.posSku + "'");
        HTTP_ENGINE engine;
        engine.VcPelmora_STOK.push_back(pos_stock(1, c.posSku));
        std::vector<STOCK_DEFINITION> items{menu_item(1234567)};
        EXPECT_EQ(engine.COMPARE_FIND_OLMAYAN_STOK(items), c.created ? 1 : 0);
        EXPECT_EQ(items[0].sku, "1234567");  // written into the caller's list too
    }
}

TEST(MissingStock, EachMissingProductIsListedOnceInMenuOrder) {
    HTTP_ENGINE engine;
    engine.VcPelmora_STOK = {pos_stock(1, "7100001"), pos_stock(2, "-5")};
    std::vector<STOCK_DEFINITION> items{
        menu_item(7100009, "first"), menu_item(7100001), menu_item(-5), menu_item(7100003),
        menu_item(7100009, "again"), menu_item(-6),      menu_item(0)};
    EXPECT_EQ(engine.COMPARE_FIND_OLMAYAN_STOK(items), 4);
    EXPECT_EQ(skus(engine.VcMissingItems),
              (std::vector<std::string>{"7100009", "7100003", "-6", "0"}));
    EXPECT_EQ(engine.VcMissingItems[0].productName, "first");  // the first one counts
    // A second comparison rebuilds the list rather than adding to it.
    EXPECT_EQ(engine.COMPARE_FIND_OLMAYAN_STOK(items), 4);
    EXPECT_EQ(engine.VcMissingItems.size(), 4u);
}

// Codes for positions 1..n the way the insert hands them out, with or without the index.
std::vector<std::int64_t> codes_for(HTTP_ENGINE& engine, int n, bool indexed) {
    if (indexed)
        engine.open_stock_code_run();
    else
        engine.VcStockCodes.clear();
    std::vector<std::int64_t> codes;
    for (int ix = 1; ix <= n; ++ix) codes.push_back(engine.GET_A_UNIQUE_STOKCODE(ix));
    if (indexed)
        engine.close_stock_code_run();
    return codes;
}

TEST(MissingStock, CodesSkipThoseTakenInThePosAndThoseGivenEarlier) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "literal");
        HTTP_ENGINE engine;
        engine.VcPelmora_STOK = {pos_stock(60663, "9"), pos_stock(1001, "8")};
        EXPECT_EQ(codes_for(engine, 3, indexed), (std::vector<std::int64_t>{60662, 60664, 60665}));
        EXPECT_EQ(engine.VcStockCodes, (std::vector<std::int64_t>{60662, 60664, 60665}));
        // Each code is reserved as a placeholder stock, so later searches see it.
        ASSERT_EQ(engine.VcPelmora_STOK.size(), 5u);
        EXPECT_EQ(engine.VcPelmora_STOK[2].stcode, 60662);
        EXPECT_TRUE(engine.VcPelmora_STOK[2].sku.empty());
        EXPECT_TRUE(engine.IF_STOKKOD_EXISTS(60664));
        EXPECT_FALSE(engine.IF_STOKKOD_EXISTS(60667));  // free, and now reserved
        EXPECT_TRUE(engine.IF_STOKKOD_EXISTS(60667));
    }
    // Position 9 tries 6066 followed by 10 first.
    HTTP_ENGINE engine;
    EXPECT_EQ(engine.GET_A_UNIQUE_STOKCODE(9), 606610);
    EXPECT_EQ(engine.GET_A_UNIQUE_STOKCODE(0), 60661);
}

TEST(MissingStock, TheIndexHandsOutExactlyTheCodesOfTheListScan) {
    // A crowded POS: many codes of the 6066 family taken, and duplicates.
    std::mt19937 random(6066);
    std::vector<PELMORA_STOK> pos;
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t n = std::uniform_int_distribution<int>(1, 800)(random);
        std::int64_t scale = 10;
        while (scale <= n) scale *= 10;
        pos.push_back(pos_stock(i % 3 ? 6066 * scale + n : i, ""));
    }
    HTTP_ENGINE literal, indexed;
    literal.VcPelmora_STOK = pos;
    indexed.VcPelmora_STOK = pos;
    const auto expected = codes_for(literal, 600, false);
    EXPECT_EQ(codes_for(indexed, 600, true), expected);
    EXPECT_EQ(indexed.VcPelmora_STOK.size(), literal.VcPelmora_STOK.size());
}

TEST(MissingStock, ARowBindsItsTextsAndWritesItsNumbers) {
    struct Case {
        float price;
        const char* sellp1;
    };
    for (const Case& c : {Case{12550, "125.50"}, Case{999, "9.99"}, Case{0, "0.00"},
                          Case{5, "0.05"}, Case{-250, "-2.50"}}) {
        SCOPED_TRACE(c.sellp1);
        HTTP_ENGINE engine;
        STOCK_DEFINITION item = menu_item(7100101, "x", c.price);
        EXPECT_EQ(engine.PREP_INSERT_OLMAYAN_STOK(item, 1),
                  std::string("(60662,333,'6066',CONVERT(? USING latin5),CONVERT(? USING "
                              "latin5),'ad','TL',8.00,") +
                      c.sellp1 + ",'7100101')");
    }
}

// Prices from 167,772.16 on: a float quotient has steps of 1/64 there and
// would write a neighbouring cent. Every price here is a whole float.
TEST(MissingStock, LargePricesAreWrittenToTheCent) {
    struct Case {
        float price;
        const char* sellp1;
    };
    for (const Case& c : {Case{16777213, "167772.13"}, Case{16777215, "167772.15"},
                          Case{16777216, "167772.16"}, Case{16777218, "167772.18"},
                          Case{33554430, "335544.30"}, Case{1073741824, "10737418.24"}}) {
        SCOPED_TRACE(c.sellp1);
        HTTP_ENGINE engine;
        STOCK_DEFINITION item = menu_item(7100101, "x", c.price);
        EXPECT_EQ(engine.PREP_INSERT_OLMAYAN_STOK(item, 1),
                  std::string("(60662,333,'6066',CONVERT(? USING latin5),CONVERT(? USING "
                              "latin5),'ad','TL',8.00,") +
                      c.sellp1 + ",'7100101')");
    }
}

TEST(MissingStock, TextsAreCleanedIntoThePosCodePage) {
    HTTP_ENGINE engine;
    // en dash, apostrophe, ş; then the other marks the second pass blanks.
    STOCK_DEFINITION item = menu_item(1, " Kaşarlı \u2013 Ali'nin ");
    item.productDescription = "a\u2014b\u201Dc\u2019d\"e%f*g=h?i\\j`k;l,m-n \u20AC \u4E2D";
    engine.PREP_INSERT_OLMAYAN_STOK(item, 1);
    EXPECT_EQ(item.productName,
              " Ka\xFE"
              "arl\xFD   Ali nin ");
    // The euro sign exists in the code page; a character it cannot hold becomes '?'.
    EXPECT_EQ(item.productDescription, "a b c d e f g h i j k l m n \x80 ?");
}

TEST(MissingStock, ANonNumberPriceDoesNotReachTheStatementText) {
    HTTP_ENGINE engine;
    STOCK_DEFINITION item = menu_item(7, "x", std::numeric_limits<float>::infinity());
    EXPECT_NE(engine.PREP_INSERT_OLMAYAN_STOK(item, 1).find(",8.00,0.00,'7')"), std::string::npos);
}

}  // namespace
