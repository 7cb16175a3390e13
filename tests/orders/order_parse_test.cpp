#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orders/order_class.h"
#include "os/text_codec.h"

namespace {

// Expected stored text: the UTF-8 literal in Windows-1254.
std::string cp(const char* utf8) {
    return os::utf16_to_cp1254(os::utf8_to_utf16(utf8));
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(PELMORA_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ORDER_CLASS parsed(const std::string& json, std::uint32_t orderId = 4711) {
    ORDER_CLASS order;
    order.orderId = orderId;
    order.strOrderJson = json;
    EXPECT_EQ(order.Parse_Order(), 0);
    return order;
}

TEST(ParseOrder, ReadsAFullOrder) {
    const ORDER_CLASS order = parsed(read_fixture("order_three_products.json"));

    EXPECT_EQ(order.id, 98765432);
    EXPECT_EQ(order.client.userId, 5550123);
    EXPECT_EQ(order.client.phoneNumber, "905321112233");
    EXPECT_EQ(order.client.telNo, 905321112233LL);
    EXPECT_EQ(order.description, cp(" Servis: 2 kişilik "));
    EXPECT_FLOAT_EQ(order.uTotalPrice, 287.5f);
    EXPECT_FLOAT_EQ(order.uDiscountedPrice, 258.75f);
    EXPECT_TRUE(order.contactlessDelivery);
    EXPECT_FALSE(order.ringDoorbell);
    EXPECT_TRUE(order.saveGreen);
    EXPECT_EQ(order.orderNote, cp(" Zili çalmayın  bebek uyuyor! "));
    // Turkish letters reach the POS as Windows-1254 bytes.
    EXPECT_EQ(order.client.FullName,
              " Ay\xfe"
              "e Y\xfdlmaz ");
    EXPECT_EQ(order.client.wFullName, u" Ay\u015fe Y\u0131lmaz ");
    EXPECT_EQ(order.client.address, cp(" Caferağa Mah. Moda Cad. No:12 D:4 "));
    EXPECT_EQ(order.client.addressDirection, cp(" Köşedeki eczanenin üstü  3. kat "));
    EXPECT_EQ(order.client.wAddressDirection,
              u" K\u00f6\u015fedeki eczanenin \u00fcst\u00fc  3. kat ");
    // The approval's time, not the order's own createdAt that comes first.
    EXPECT_EQ(order.createdAt, 1733140123);
    EXPECT_EQ(order.deliveryProvider, "VELNAR_COURIER");
    EXPECT_EQ(order.paymentType, "ONLINE_CARD_PAYMENT");
    EXPECT_EQ(order.courierName, cp(" Mehmet Öztürk "));
    EXPECT_EQ(order.VcProductStrings.size(), 3u);

    struct Line {
        std::int32_t itemId, itemIdx;
        const char* sku;
        float tutar;
        std::int32_t adet;
    };
    const Line lines[] = {
        {1, 47111, "700101", 180.0f, 1},
        {2, 47112, "700205", 45.0f, 2},
        {3, 47113, "700310", 62.5f, 1},
    };
    ASSERT_EQ(order.VcItems.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const PELMORA_STOK& item = order.VcItems[i];
        EXPECT_EQ(item.itemId, lines[i].itemId);
        EXPECT_EQ(item.itemIdx, lines[i].itemIdx);
        EXPECT_EQ(item.sku, lines[i].sku);
        EXPECT_FLOAT_EQ(item.tutar, lines[i].tutar);
        EXPECT_EQ(item.adet, lines[i].adet);
        EXPECT_FLOAT_EQ(item.qua, static_cast<float>(lines[i].adet));
        EXPECT_EQ(item.stcode, 0);
    }

    struct Detail {
        std::int32_t itemId, itemIdx;
        const char* sku;
        const char* text;
    };
    const Detail details[] = {
        // Each product's note line first, with the product position; then its options.
        {1, 47111, "", "  Acısız olsun "},
        {0, 47111, "700501", " İçecek Seçimi   Ayran "},
        {0, 47111, "700502", " Ekstra   Közlenmiş Biber "},
        // A null note runs on into the next key.
        {2, 47112, "", " null  options "},
        // No note key: the note line is the blank after the appended label.
        {3, 47113, "", " "},
        // A list of names gives its text up to the second quote, bracket included.
        {0, 47113, "700610", " Porsiyon  [ Tek "},
    };
    ASSERT_EQ(order.VcItemDetails.size(), std::size(details));
    for (std::size_t i = 0; i < std::size(details); ++i) {
        const ITEMDETAIL& d = order.VcItemDetails[i];
        EXPECT_EQ(d.itemId, details[i].itemId) << i;
        EXPECT_EQ(d.itemIdx, details[i].itemIdx) << i;
        EXPECT_EQ(d.sku, details[i].sku) << i;
        EXPECT_EQ(d.urunnot, cp(details[i].text)) << i;
        EXPECT_EQ(d.wUrunnot, os::utf8_to_utf16(details[i].text)) << i;
        EXPECT_EQ(d.mik, 0.0f);
        EXPECT_EQ(d.prc, 0.0f);
    }
}

TEST(ParseOrder, TakesEachKeyAtItsFirstOccurrence) {
    struct Case {
        const char* json;
        std::string ORDER_CLASS::*field;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"orderNote":null,"customerFullName":"Ali Er"})", &ORDER_CLASS::orderNote,
         "null  customerFullName "},
        // The escaped quotes are part of the text; the filter blanks them and their backslashes.
        {R"({"description":"Kapı \"arka\" taraf","x":1})", &ORDER_CLASS::description,
         " Kap\xfd   arka   taraf "},
        {R"({"orderNote":"Kat: 3 / Daire: 5 (arka) #2","x":1})", &ORDER_CLASS::orderNote,
         " Kat: 3 / Daire: 5 (arka) #2 "},
        {R"({"deliveryProvider":"\"VELNAR-GO\"","x":1})", &ORDER_CLASS::deliveryProvider,
         "VELNARGO"},
        {R"({"paymentType":null,"x":1})", &ORDER_CLASS::paymentType, "nullx"},
        {R"({"courierName":"Kurye 😀","x":1})", &ORDER_CLASS::courierName, " Kurye ? "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.json).*c.field, c.expected) << c.json;
    }

    struct ClientCase {
        const char* json;
        std::string CLIENT::*field;
        std::string expected;
    };
    const ClientCase clientCases[] = {
        {R"({"customerFullName":"Ali Er"})", &CLIENT::FullName, " Ali Er "},
        {R"({"customerFullName":"Dr. Ali"})", &CLIENT::FullName, " Dr  Ali "},
        {R"({"customerFullName":"O'Brien \"Bob\"","x":1})", &CLIENT::FullName, " O Brien   Bob   "},
        {R"({"customerFullName":"Ali [Er] {x}","x":1})", &CLIENT::FullName, " Ali  Er  {x} "},
        {R"({"address":"Blok [A] {2}","x":1})", &CLIENT::address, " Blok [A] {2} "},
        // `address` is found inside the longer key that comes first.
        {R"({"addressDirection":"B","address":"A"})", &CLIENT::address, " B "},
        {R"({"addressDirection":"B","address":"A"})", &CLIENT::addressDirection, " B "},
        {R"({"phoneNumber":"0 (532) 111-22-33"})", &CLIENT::phoneNumber, "05321112233"},
    };
    for (const auto& c : clientCases) {
        EXPECT_EQ(parsed(c.json).client.*c.field, c.expected) << c.json;
    }
}

TEST(ParseOrder, NumbersAndFlags) {
    ORDER_CLASS order = parsed(
        R"({"totalPrice":12550,"discountedPrice":"-100","phoneNumber":null,"createdAt":5000,)"
        R"("ringDoorbell":null,"saveGreen": true,"contactlessDelivery":false})");
    EXPECT_FLOAT_EQ(order.uTotalPrice, 125.5f);
    EXPECT_FLOAT_EQ(order.uDiscountedPrice, 4294967196.0f / 100.0f);  // the unsigned value
    EXPECT_EQ(order.client.phoneNumber, "");
    EXPECT_EQ(order.client.telNo, 0);
    EXPECT_EQ(order.createdAt, 0);  // no orderApproval text
    EXPECT_FALSE(order.ringDoorbell);
    EXPECT_TRUE(order.saveGreen);
    EXPECT_FALSE(order.contactlessDelivery);

    order = parsed(R"({"phoneNumber":")" + std::string(30, '9') + R"(","x":1})");
    EXPECT_EQ(order.client.telNo, INT64_MAX);
}

// The float nearest to kurus / 100, from the exact decimal text: one rounding.
float lira_once(std::uint32_t kurus) {
    const std::string text = std::to_string(kurus / 100) + "." +
                             std::string(kurus % 100 < 10 ? "0" : "") + std::to_string(kurus % 100);
    return std::strtof(text.c_str(), nullptr);
}

// Amounts from 167,772.16 lira on (2^24 kuruş) no longer fit a float exactly;
// each must still be the float nearest to the amount sent, not one step off.
TEST(ParseOrder, AmountsAreRoundedOnceFromKurus) {
    std::vector<std::uint32_t> amounts = {
        16777216u,  16777217u,  16777219u,  16777221u,   16777299u, 33554431u, 33554433u,
        100000001u, 123456789u, 987654321u, 2147483647u, 12550u,    1u,        0u,
    };
    for (std::uint32_t k = 16777216u; k < 16777216u + 2000u; ++k) amounts.push_back(k);
    for (std::uint32_t k = 1u << 30; k < (1u << 30) + 500u; ++k) amounts.push_back(k);

    int wrong = 0;
    for (std::uint32_t k : amounts) {
        const std::string n = std::to_string(k);
        const ORDER_CLASS order =
            parsed(R"({"totalPrice":)" + n + R"(,"discountedPrice":)" + n +
                   R"(,"products":[{"price":)" + n + R"(,"amount":1,"x":0}]})");
        const float expected = lira_once(k);
        ASSERT_EQ(order.VcItems.size(), 1u);
        if (order.uTotalPrice != expected || order.uDiscountedPrice != expected ||
            order.VcItems[0].tutar != expected) {
            ++wrong;
            ADD_FAILURE() << k << ": total " << order.uTotalPrice << ", discounted "
                          << order.uDiscountedPrice << ", line " << order.VcItems[0].tutar
                          << ", nearest " << expected;
        }
        if (wrong > 10)
            break;
    }

    // A negative amount arrives as its unsigned 32-bit value.
    const ORDER_CLASS order = parsed(R"({"totalPrice":-1,"x":1})");
    EXPECT_EQ(order.uTotalPrice, lira_once(4294967295u));
}

TEST(ParseOrder, TextsAreCutToTheirLimits) {
    std::string letters;
    for (int i = 0; i < 300; ++i) {
        letters += "\u015f";
    }
    const std::string hundred = letters.substr(0, 200);
    const ORDER_CLASS order =
        parsed(R"({"customerFullName":")" + hundred + R"(","courierName":")" + hundred +
               R"(","orderNote":")" + letters + R"(","description":")" + std::string(600, 'd') +
               R"(","x":1})");
    EXPECT_EQ(order.client.wFullName.size(), 79u);
    EXPECT_EQ(order.client.FullName, " " + std::string(78, '\xfe'));
    EXPECT_EQ(order.courierName, " " + std::string(48, '\xfe'));
    EXPECT_EQ(order.description, " " + std::string(255, 'd'));
    // The 256-byte scan ends inside a letter; its first half becomes U+FFFD and then '?'.
    EXPECT_EQ(order.orderNote, " " + std::string(127, '\xfe') + "?");
}

TEST(ParseOrder, ProductsAndTheirLines) {
    struct Case {
        const char* json;
        std::size_t items;
        std::size_t details;
    };
    const Case cases[] = {
        {R"({"products":null,"x":1})", 0, 0},
        {R"({"x":1})", 0, 0},
        {R"({"products":[]})", 0, 0},
        {R"({"products":[{"productId":1,"amount":1}]})", 1, 1},
        // An unclosed array still gives its closed products.
        {R"({"products":[{"productId":1,"amount":1},{"productId":2,"amo)", 1, 1},
        {R"({"products":[{"options":[{"headerName":"A","itemNames":"B","productId":9},)"
         R"({"headerName":"C","itemNames":"D","productId":8}]}]})",
         1, 3},
        // Brackets and escaped quotes in product notes are text.
        {R"({"products":[{"productId":1,"note":"a]b","amount":1},{"productId":2,"amount":1}]})", 2,
         2},
        {R"({"products":[{"productId":1,"note":"a}{b","amount":1},{"productId":2,"amount":1}]})", 2,
         2},
        {R"({"products":[{"productId":1,"note":"\"]}","options":[{"headerName":"A]",)"
         R"("itemNames":"B","productId":9}],"amount":1},{"productId":2,"amount":1}]})",
         2, 3},
    };
    for (const auto& c : cases) {
        const ORDER_CLASS order = parsed(c.json);
        EXPECT_EQ(order.VcItems.size(), c.items) << c.json;
        EXPECT_EQ(order.VcItemDetails.size(), c.details) << c.json;
    }
}

TEST(ParseItems, ProductKeysAreSearchedFromTheStartOfTheProduct) {
    // The option comes first, so its productId and price are the product's.
    ORDER_CLASS order = parsed(
        R"({"products":[{"options":[{"headerName":"A","itemNames":"B","productId":9,"price":100}],)"
        R"("productId":1,"price":500,"amount":2}]})");
    ASSERT_EQ(order.VcItems.size(), 1u);
    EXPECT_EQ(order.VcItems[0].sku, "9");
    EXPECT_FLOAT_EQ(order.VcItems[0].tutar, 1.0f);
    // The product's last member has no comma after it in the cut product text.
    EXPECT_EQ(order.VcItems[0].adet, 0);
    EXPECT_EQ(order.VcItems[0].qua, 0.0f);
}

TEST(ParseOptions, ReadsNamesAndIdsForwardFromEachHeader) {
    ORDER_CLASS order;
    std::vector<ITEMDETAIL> details;
    // The second option has its names before its header: it takes the third's.
    const std::string options = R"([{"headerName":"H1","itemNames":"N1","productId":11,"x":0},)"
                                R"({"itemNames":"N2","productId":22,"headerName":"H2","x":0},)"
                                R"({"headerName":"H3","itemNames":"N3","productId":33,"x":0}])"
                                "\n note: \"not\"";
    order.Parse_OPTIONS(options, details, 5, 47115);
    struct Expected {
        std::int32_t itemId;
        const char* sku;
        const char* text;
    };
    const Expected expected[] = {
        {5, "", " \"not\""},
        {0, "11", "\"H1\"-\"N1\""},
        {0, "33", "\"H2\"-\"N3\""},
        {0, "33", "\"H3\"-\"N3\""},
    };
    ASSERT_EQ(details.size(), std::size(expected));
    for (std::size_t i = 0; i < details.size(); ++i) {
        EXPECT_EQ(details[i].itemId, expected[i].itemId) << i;
        EXPECT_EQ(details[i].itemIdx, 47115) << i;
        EXPECT_EQ(details[i].sku, expected[i].sku) << i;
        EXPECT_EQ(details[i].urunnot, expected[i].text) << i;
    }

    // Readers past the last option find nothing, and a header within 24 bytes of
    // the previous one is passed over.
    details.clear();
    order.Parse_OPTIONS(R"(headerName:"A" headerName:"B")", details, 1, 1);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[1].urunnot, "\"A\"-");
    EXPECT_EQ(details[1].sku, "0");
}

TEST(ParseItems, ItemIdxJoinsTheOrderNumberAndThePosition) {
    ORDER_CLASS order;
    order.VcProductStrings.assign(48, "{}");
    order.orderId = 21474836;
    order.Parse_ITEMS();
    ASSERT_EQ(order.VcItems.size(), 48u);
    EXPECT_EQ(order.VcItems[0].itemIdx, 214748361);
    EXPECT_EQ(order.VcItems[46].itemIdx, 2147483647);  // "2147483647" just fits
    EXPECT_EQ(order.VcItems[47].itemIdx, 2147483647);  // beyond: saturated
    // A POS order number read as a signed number keeps its sign.
    order.orderId = 0xFFFFFFFFu;
    order.Parse_ITEMS();
    EXPECT_EQ(order.VcItems[1].itemIdx, -12);
}

}  // namespace
