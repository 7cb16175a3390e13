// Brackets and quotes that customers type into the texts of an order must not
// cost anyone their order: four pending orders, the second carrying one such
// character in one of its texts, all reach the POS once, whole.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "orders/intake_fixture.h"

namespace {

using intake::kStore;
constexpr std::int64_t kFirstId = 98765441;
constexpr std::int64_t kHostileId = kFirstId + 1;  // the second of the four

// A text of the order and where it lands in the POS.
struct Field {
    const char* name;
    const char* original;  // the member as it stands in the fixture order
    const char* key;       // the member with the hostile value, up to its text
    const char* query;     // the stored text of the hostile order
    bool bbFilter;         // blanked by the stricter filter (the customer's name)
    const char* prefix;    // what the reader puts before the text after filtering
};
void PrintTo(const Field& f, std::ostream* os) {
    *os << f.name;
}

const Field kFields[] = {
    {"name", R"("customerFullName":"Ayşe Yılmaz")", R"("customerFullName":")",
     "SELECT fullname FROM z_velnar WHERE orderId = 98765442", true, " "},
    {"note", R"("orderNote":"Zili çalmayın; bebek uyuyor!")", R"("orderNote":")",
     "SELECT order_note FROM z_velnar WHERE orderId = 98765442", false, " "},
    {"address", R"("address":"Caferağa Mah. Moda Cad. No:12 D:4")", R"("address":")",
     "SELECT adres FROM z_velnar WHERE orderId = 98765442", false, " "},
    {"directions", R"("addressDirection":"Köşedeki eczanenin üstü, 3. kat")",
     R"("addressDirection":")", "SELECT tarif FROM z_velnar WHERE orderId = 98765442", false, " "},
    {"description", R"("description":"Servis: 2 kişilik")", R"("description":")",
     "SELECT order_desc FROM z_velnar WHERE orderId = 98765442", false, " "},
    // The product's note reaches its note line after the label's blank.
    {"productNote", R"("note":"Acısız olsun")", R"("note":")",
     "SELECT d.urunnot FROM orddetails d JOIN z_velnar v ON v.transid = d.transid"
     " WHERE v.orderId = 98765442 AND d.itemid = 1",
     false, "  "},
};

// The character as JSON text, and how each filter leaves it.
struct Hostile {
    const char* name;
    const char* json;
    const char* keptByCc;
    const char* keptByBb;
};
void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.json;
}

const Hostile kHostile[] = {
    {"openBracket", "[", "[", " "},
    {"closeBracket", "]", "]", " "},
    {"openBrace", "{", "{", "{"},
    {"closeBrace", "}", "}", "}"},
    {"escapedQuote", R"(\")", "  ", "  "},
    // An escaped backslash right before the closing quote must not escape it.
    {"escapedBackslash", R"(\\)", "  ", "  "},
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string order_text(std::int64_t id) {
    return replaced(testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json"),
                    "{\"id\":98765432,", "{\"id\":" + std::to_string(id) + ",");
}

class HostileTextIntake : public ::testing::TestWithParam<std::tuple<Field, Hostile>>,
                          protected intake::IntakeWorld {
  protected:
    void SetUp() override {
        setup(
            "(5001,'Adana Kebap','Porsiyon',180,'700101'),"
            "(5002,'Mercimek Çorbası','Porsiyon',45,'700205'),"
            "(5003,'Künefe','Porsiyon',62.5,'700310')");
    }

    // The platform order ids of the approvals the service received, in order.
    std::vector<std::string> approved_ids() const {
        static const std::regex orderId("\"orderId\": (-?[0-9]+),");
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) {
            std::smatch m;
            if (r.target == "Order/UpdateOrderStatus" && r.plain &&
                std::regex_search(*r.plain, m, orderId))
                out.push_back(m[1]);
        }
        return out;
    }
};

TEST_P(HostileTextIntake, AllFourOrdersAreImportedOnceAndWhole) {
    const auto& [field, hostile] = GetParam();
    // The character inside the text and as its last character, right before
    // the closing quote.
    const std::string text = std::string("Ali ") + hostile.json + " Er " + hostile.json;
    for (std::int64_t id = kFirstId; id < kFirstId + 4; ++id) {
        std::string json = order_text(id);
        if (id == kHostileId)
            json = replaced(json, field.original, field.key + text + "\"");
        sim.add_order(kStore, json);
    }

    // A second poll must neither import nor approve anything again.
    run_polling_cycle(engine, rest, nullptr);
    run_polling_cycle(engine, rest, nullptr);

    const std::vector<std::string> ids = {"98765441", "98765442", "98765443", "98765444"};
    EXPECT_EQ(testdb::column("oturum", "SELECT velnar_gurme_id FROM telsip ORDER BY Id"), ids);
    EXPECT_EQ(testdb::column("oturum", "SELECT orderId FROM z_velnar ORDER BY Id"), ids);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM orders")[0], "4");

    // Each order with its three lines, six note and option lines and its totals.
    const auto summary = testdb::column(
        "oturum",
        "SELECT CONCAT_WS(' ', v.orderId, v.totalPrice, v.discountedPrice, v.phoneNumber,"
        " (SELECT COUNT(*) FROM orderitems i WHERE i.transid = v.transid),"
        " (SELECT GROUP_CONCAT(CONCAT(i.qua, ' x ', i.tutar) ORDER BY i.itemid)"
        "  FROM orderitems i WHERE i.transid = v.transid),"
        " (SELECT COUNT(*) FROM orddetails d WHERE d.transid = v.transid))"
        " FROM z_velnar v ORDER BY v.Id");
    std::vector<std::string> whole;
    for (const std::string& id : ids)
        whole.push_back(id +
                        " 287.50 258.75 905321112233 3 1.00 x 180.00,2.00 x 45.00,1.00 x 62.50 6");
    EXPECT_EQ(summary, whole);

    // The text comes through whole, the character filtered like any other.
    const std::string kept = field.bbFilter ? hostile.keptByBb : hostile.keptByCc;
    EXPECT_EQ(
        testdb::column("oturum", field.query),
        std::vector<std::string>{field.prefix + std::string("Ali ") + kept + " Er " + kept + " "});

    EXPECT_EQ(approved_ids(), ids);
    EXPECT_EQ(window.messages, 4);
    EXPECT_TRUE(boxes.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryTextAndCharacter, HostileTextIntake,
                         ::testing::Combine(::testing::ValuesIn(kFields),
                                            ::testing::ValuesIn(kHostile)),
                         [](const ::testing::TestParamInfo<HostileTextIntake::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
