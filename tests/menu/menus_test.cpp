// Cutting the platform's menu replies into menus and items, without a server.
#include <gtest/gtest.h>

#include <vector>

#include "app/engine.h"
#include "os/text_codec.h"
#include "support/test_env.h"

namespace {

std::string fixture(const char* name) {
    return testenv::read_file(std::filesystem::path(PELMORA_FIXTURES_DIR) / name);
}

// One item's text in the shape the platform sends.
std::string item(int id, std::int64_t productId, const std::string& name, bool status = true) {
    return "{\"id\":" + std::to_string(id) +
           ",\"menuId\":5,\"productId\":" + std::to_string(productId) + ",\"productName\":\"" +
           name + "\",\"productDescription\":\"d" + std::to_string(id) +
           "\",\"defaultPrimaryPrice\":100" + (status ? ",\"status\":1}" : "}");
}

// A whole reply with one menu holding the given items, closed by }]}, as the cutter needs.
std::string reply(const std::vector<std::string>& items) {
    std::string text =
        "{\"data\":{\"menuHeaderInfos\":[{\"id\":5,\"name\":\"M\"}],"
        "\"foodMenuItemDetailsDTOs\":[";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    return text + "]},\"success\":true}";
}

struct Parsed {
    std::vector<MENU_STRUCT> menus;
    std::vector<STOCK_DEFINITION> items;
};

Parsed parse(const std::vector<std::string>& replies) {
    HTTP_ENGINE engine;
    for (const std::string& r : replies) {
        RESTAURANT store;
        store.strMenuReply = r;
        engine.VcRESTAURANTS.push_back(store);
    }
    engine.FILLUP_VELNAR_STOCK_ITEMS();
    return {engine.VcMenus, engine.VcMenuItems};
}

std::vector<std::int64_t> product_ids(const Parsed& p) {
    std::vector<std::int64_t> ids;
    for (const auto& i : p.items) ids.push_back(i.productId);
    return ids;
}

TEST(MenuParsing, OneBlockHoldsAllMenusWhenTheItemsFollowTheHeaders) {
    const Parsed p = parse({fixture("menu_flat.json")});
    ASSERT_EQ(p.menus.size(), 1u);
    EXPECT_EQ(p.menus[0].id, 11u);  // the first header of the block
    EXPECT_EQ(p.menus[0].name, "\"Dürümler\"");
    EXPECT_EQ(p.menus[0].strHeader.rfind("\"id\":11,", 0), 0u);

    ASSERT_EQ(p.items.size(), 3u);
    const STOCK_DEFINITION& adana = p.items[0];
    EXPECT_EQ(adana.id, 11001u);
    EXPECT_EQ(adana.menuId, 11u);
    EXPECT_EQ(adana.productId, 7100101);
    // The scanner keeps the quotation marks and the cleaning turns them into spaces.
    EXPECT_EQ(adana.productName, " Adana Kebap ");
    EXPECT_EQ(adana.productDescription, " Acılı  bol soğanlı ");
    EXPECT_FLOAT_EQ(adana.defaultPrimaryPrice, 12550.0f);
    EXPECT_TRUE(adana.sku.empty());  // filled by the comparison with the POS

    // Apostrophe, hyphen, comma and semicolon blanked, letters kept.
    EXPECT_EQ(p.items[1].productName, " Ali s Dürüm   Büyük  Acısız ");
    EXPECT_EQ(p.items[1].productDescription, " Lavaş  közlenmiş biber ");
    EXPECT_FLOAT_EQ(p.items[1].defaultPrimaryPrice, 999.0f);
    EXPECT_EQ(p.items[2].menuId, 12u);
    EXPECT_EQ(p.items[2].productName, " Ayran ");
}

TEST(MenuParsing, EachMenuIsABlockUpToItsClosingAndTheLastUnclosedOneIsLost) {
    const Parsed p = parse({fixture("menu_nested.json")});
    // The third menu ends in }]}] and no }]}, follows it anywhere.
    ASSERT_EQ(p.menus.size(), 2u);
    EXPECT_EQ(p.menus[0].id, 21u);
    EXPECT_EQ(p.menus[0].name, "\"Pideler\"");
    EXPECT_EQ(p.menus[1].id, 22u);
    EXPECT_EQ(p.menus[1].name, "\"Tatlılar\"");
    EXPECT_EQ(product_ids(p), (std::vector<std::int64_t>{7200001, 7200002, 7200101}));
    EXPECT_EQ(p.items[0].productDescription, "  ");  // "" read with its quotes
}

TEST(MenuParsing, RepliesWithoutTheExpectedStructureGiveFewerMenusAndItems) {
    struct Case {
        const char* what;
        std::string reply;
        std::size_t menus;
        std::vector<std::int64_t> products;
    };
    const Case cases[] = {
        {"no menuHeaderInfos",
         "{\"data\":{\"foodMenuItemDetailsDTOs\":[" + item(1, 71, "a") + "]},\"x\":1}",
         0,
         {}},
        {"no }]}, after the item list",
         "{\"menuHeaderInfos\":[{\"id\":5}],\"foodMenuItemDetailsDTOs\":[" + item(1, 71, "a") +
             "]}",
         0,
         {}},
        {"empty reply (menu never arrived)", "", 0, {}},
        {"three items, each with status",
         reply({item(1, 71, "a"), item(2, 72, "b"), item(3, 73, "c")}),
         1,
         {71, 72, 73}},
        // From b's start the first status is c's, and no quoted id follows it.
        {"an item without status ends the scan after it",
         reply({item(1, 71, "a"), item(2, 72, "b", false), item(3, 73, "c")}),
         1,
         {71, 72}},
        {"the last item without status",
         reply({item(1, 71, "a"), item(2, 72, "b", false)}),
         1,
         {71, 72}},
        {"no productName in the item list",
         "{\"menuHeaderInfos\":[{\"id\":5}],\"foodMenuItemDetailsDTOs\":[{\"id\":1,"
         "\"productId\":71,\"status\":1}]},\"x\":1}",
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse({c.reply});
        EXPECT_EQ(p.menus.size(), c.menus);
        EXPECT_EQ(product_ids(p), c.products);
    }
}

TEST(MenuParsing, AKeyMissingFromAnItemIsReadFromTheNextItemThatHasIt) {
    // Field reads take the first occurrence after the item start, wherever it lies.
    const std::string a =
        "{\"id\":1,\"menuId\":5,\"productId\":71,\"productName\":\"a\",\"status\":1}";
    const std::string b =
        "{\"id\":2,\"menuId\":5,\"productId\":72,\"productName\":\"b\",\"status\":1}";
    const std::string c =
        "{\"id\":3,\"menuId\":5,\"productId\":73,\"productName\":\"c\",\"productDescription\":"
        "\"late\",\"defaultPrimaryPrice\":4200,\"status\":1}";
    const Parsed p = parse({reply({a, b, c, a})});
    ASSERT_EQ(p.items.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.items[i].productDescription, " late ") << i;
        EXPECT_FLOAT_EQ(p.items[i].defaultPrimaryPrice, 4200.0f) << i;
    }
    // After the last description, none is found any more.
    EXPECT_EQ(p.items[3].productDescription, "");
    EXPECT_FLOAT_EQ(p.items[3].defaultPrimaryPrice, 0.0f);
}

TEST(MenuParsing, TheSameProductOnTwoStoresIsListedTwice) {
    const std::string r = reply({item(1, 7100001, "Ayran")});
    const Parsed p = parse({r, r});
    EXPECT_EQ(p.menus.size(), 2u);
    EXPECT_EQ(product_ids(p), (std::vector<std::int64_t>{7100001, 7100001}));
}

TEST(MenuParsing, LongNamesAreCutWithoutBreakingACharacter) {
    // 300 bytes of ş: the scanner cuts at 256 bytes, inside a letter.
    std::string name;
    for (int i = 0; i < 150; ++i) name += "ş";
    const Parsed p = parse({reply({item(1, 71, name)})});
    ASSERT_EQ(p.items.size(), 1u);
    const std::string& got = p.items[0].productName;
    EXPECT_LE(got.size(), 299u);
    EXPECT_EQ(got.substr(0, 3), " ş");
    // The half letter becomes one replacement character, never a stray byte.
    EXPECT_EQ(got.substr(got.size() - 3), "\xEF\xBF\xBD");
    EXPECT_EQ(os::utf16_to_utf8(os::utf8_to_utf16(got)), got);
}

TEST(MenuParsing, BlocksAreAppendedAndTheHeaderOfTheLastMenuInABlockWins) {
    HTTP_ENGINE engine;
    // The first item list closes with }], not }]},, so its block runs on to the second menu's end.
    const std::string text =
        "{\"menuHeaderInfos\":[{\"id\":31,\"name\":\"Ilk\",\"foodMenuItemDetailsDTOs\":[" +
        item(1, 71, "a") +
        "],\"n\":0},{\"id\":32,\"name\":\"Ikinci\",\"foodMenuItemDetailsDTOs\":[" +
        item(2, 72, "b") + "]},{\"x\":1}]}";
    EXPECT_EQ(engine.CUT_and_SPARE_MENUS(text), 1);
    EXPECT_EQ(engine.CUT_and_SPARE_MENUS(text), 2);
    MENU_STRUCT& menu = engine.VcMenus[0];
    engine.CUT_MENU_HEADER(menu);
    engine.Parse_MENU_HEADER(menu);
    // The last stretch runs from the quoted id after the first item list (the
    // first item's) to the second item list, so its first id is the item's.
    EXPECT_EQ(menu.strHeader.rfind("\"id\":1,", 0), 0u);
    EXPECT_EQ(menu.id, 1u);
    EXPECT_EQ(menu.name, "\"Ikinci\"");
    // The second menu's own id starts an item, read from the item after it;
    // that item's status then ends the scan, so the item itself is passed over.
    engine.Parse_MENU_ITEMS(menu);
    std::vector<std::int64_t> ids;
    for (const auto& i : engine.VcMenuItems) ids.push_back(i.productId);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{71, 72}));
    EXPECT_EQ(engine.VcMenuItems[1].id, 32u);
}

}  // namespace
