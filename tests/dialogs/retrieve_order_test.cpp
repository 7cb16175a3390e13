// Reading one stored order back for the details dialog: the phone-order
// record, the mirror row, the payment text, the lines and the store's name.
#include "dialog_world.h"
#include "os/text_codec.h"

namespace {

using namespace dialogtest;

// Ties every member the tests compare into one tuple of references, so a single EXPECT_EQ checks a
// whole record against a default-built TELEFON_SIPARIS; a member left out of this list is not
// covered by the reset checks.
auto fields(const TELEFON_SIPARIS& t) {
    return std::tie(t.Id, t.transid, t.sipid, t.crkod, t.baslik, t.shrcode, t.smtcode, t.binadi,
                    t.binano, t.kat, t.kapi, t.zil, t.adrdet, t.tel, t.odemtip, t.odemnot, t.time,
                    t.velnar_gurme_id);
}

class Retrieve : public ::testing::Test, protected DialogWorld {
  protected:
    void SetUp() override { setup_world(); }
    // Builds an order carrying only kOrder as its id, which is the key RETRIEVE_ORDER looks the
    // mirror row up by; every other field keeps its default.
    ORDER_CLASS stored() {
        ORDER_CLASS o;
        o.orderId = static_cast<std::uint32_t>(kOrder);
        return o;
    }
    // Returns the first value of the query's first column in the oturum schema; at(0) throws on an
    // empty result, so a missing row fails the test instead of comparing against nothing.
    std::string db(const std::string& query) { return testdb::column("oturum", query).at(0); }
};

// Every column of the phone-order row lands in its own field.
TEST_F(Retrieve, PhoneOrderRecordColumnByColumn) {
    // SET NAMES utf8mb4 makes the Turkish letters go in as UTF-8, so they compare byte for byte
    // with the literals below; velnar_gurme_id 55501 is the value the order id is set to.
    testdb::exec(
        "SET NAMES utf8mb4;"
        "INSERT INTO oturum.telsip (Id,transid,sipid,crkod,baslik,shrcode,smtcode,binadi,binano,"
        "kat,kapi,zil,adrdet,tel,odendi,odemtip,odemnot,`time`,velnar_gurme,velnar_gurme_id) "
        "VALUES (7001,1410065433,4321,120034,'Şule Çağlar',34,12,'Moda Apt',17,3,"
        "'Caferağa Mah. No:5','Çağlar','Köşedeki bina',905321112233,0,4,'CASH_ON_DELIVERY',"
        "'2026-12-14 10:11:12',1,55501)");
    ORDER_CLASS o;
    o.orderId = 55501;
    TELEFON_SIPARIS t;
    // A stale title proves the call overwrites the record's fields rather than keeping what was
    // there.
    t.baslik = "left over";
    // The result is the sipid of the row found, 4321 here; with no row it is 0.
    EXPECT_EQ(events.Retrieve_TELSIP(t, o), 4321);
    EXPECT_EQ(t.Id, 7001);
    EXPECT_EQ(t.transid, 1410065433);
    EXPECT_EQ(t.sipid, 4321);
    EXPECT_EQ(t.crkod, 120034);
    EXPECT_EQ(t.baslik, "Şule Çağlar");
    EXPECT_EQ(t.shrcode, 34);
    EXPECT_EQ(t.smtcode, 12);
    EXPECT_EQ(t.binadi, "Moda Apt");
    EXPECT_EQ(t.binano, 17);
    EXPECT_EQ(t.kat, 3);
    EXPECT_EQ(t.kapi, "Caferağa Mah. No:5");
    EXPECT_EQ(t.zil, "Çağlar");
    EXPECT_EQ(t.adrdet, "Köşedeki bina");
    EXPECT_EQ(t.tel, 905321112233);
    EXPECT_EQ(t.odemtip, 4);
    EXPECT_EQ(t.odemnot, "CASH_ON_DELIVERY");
    EXPECT_EQ(t.time, "2026-12-14 10:11:12");
    EXPECT_EQ(t.velnar_gurme_id, 55501);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Retrieve, NoPhoneOrderRowGivesTheResetRecord) {
    ORDER_CLASS o;
    o.orderId = 12345;
    TELEFON_SIPARIS t;
    // Non-default values, so the final comparison proves the call resets the record, not merely
    // that a fresh record stayed fresh.
    t.Id = 9;
    t.sipid = 8;
    t.baslik = "x";
    t.time = "y";
    t.velnar_gurme_id = 7;
    EXPECT_EQ(events.Retrieve_TELSIP(t, o), 0);
    EXPECT_EQ(fields(t), fields(TELEFON_SIPARIS{}));
}

// The imported order comes back whole from one orderId.
TEST_F(Retrieve, EveryFieldOfAStoredOrderComesBack) {
    ORDER_CLASS o = stored();
    // xApikey is not read from the mirror row; setting it first shows RETRIEVE_ORDER leaves it
    // alone.
    o.xApikey = "kept";
    TELEFON_SIPARIS t;
    EXPECT_EQ(events.RETRIEVE_ORDER(t, o), 0);
    EXPECT_TRUE(boxes.boxes().empty());

    // Fields compared with db() are read back from the same mirror row, so they hold whatever the
    // fixture stored; only the constants below pin exact values.
    EXPECT_EQ(std::to_string(o.transid), db("SELECT transid FROM z_velnar"));
    EXPECT_EQ(std::to_string(o.telsipid), db("SELECT telsipid FROM z_velnar"));
    EXPECT_NE(o.telsipid, 0u);
    EXPECT_EQ(o.orderId, 98765432u);
    EXPECT_EQ(o.xApikey, "kept");
    EXPECT_EQ(o.storeId, 1201);
    EXPECT_EQ(o.client.userId, 5550123);
    // Texts come back as the import stored them, the parser's blanks included.
    EXPECT_EQ(o.client.FullName, " Ayşe Yılmaz ");
    EXPECT_EQ(o.order_desc, " Servis: 2 kişilik ");
    EXPECT_EQ(o.orderNote, db("SELECT order_note FROM z_velnar"));
    EXPECT_NE(o.orderNote.find("bebek uyuyor"), std::string::npos);
    EXPECT_FLOAT_EQ(o.uTotalPrice, 287.5f);
    EXPECT_FLOAT_EQ(o.uDiscountedPrice, 258.75f);
    EXPECT_EQ(o.paymentType, db("SELECT payment_desc FROM z_velnar"));
    EXPECT_EQ(std::to_string(o.createdAt), db("SELECT createdAt FROM z_velnar"));
    EXPECT_EQ(o.recv_time, db("SELECT recv_time FROM z_velnar"));
    EXPECT_EQ(std::to_string(o.orderStatus), db("SELECT orderStatus FROM z_velnar"));
    EXPECT_EQ(std::to_string(o.client.telNo), db("SELECT phoneNumber FROM z_velnar"));
    EXPECT_EQ(o.client.address, " Caferağa Mah. Moda Cad. No:12 D:4 ");
    EXPECT_EQ(o.client.addressDirection, db("SELECT tarif FROM z_velnar"));
    EXPECT_NE(o.client.addressDirection.find("Köşedeki eczanenin üstü"), std::string::npos);
    EXPECT_EQ(o.deliveryProvider, db("SELECT deliveryProvider FROM z_velnar"));
    EXPECT_EQ(o.courierName, " Mehmet Öztürk ");
    EXPECT_TRUE(o.contactlessDelivery);
    EXPECT_FALSE(o.ringDoorbell);
    EXPECT_TRUE(o.saveGreen);
    EXPECT_EQ(o.paymentMethod, u"Online Kredi / Banka Kartı");
    EXPECT_EQ(o.storeName, "Lezzet Durağı");
    ASSERT_EQ(o.VcItems.size(), 3u);
    EXPECT_EQ(o.VcItems[0].wStname, u"Adana Kebap");
    EXPECT_EQ(o.VcItems[1].wStname, u"Mercimek Çorbası");
    EXPECT_FLOAT_EQ(o.VcItems[1].qua, 2.0f);
    EXPECT_FLOAT_EQ(o.VcItems[1].sellp1, 45.0f);
    EXPECT_EQ(o.VcItems[2].wStname, u"Künefe");
    // The count covers the whole orddetails table, so this holds only while the world stores
    // details of this one order.
    EXPECT_EQ(std::to_string(o.VcItemDetails.size()), db("SELECT COUNT(*) FROM orddetails"));
    EXPECT_FALSE(o.VcItemDetails.empty());
    // The phone-order record of the same order.
    EXPECT_EQ(t.sipid, static_cast<std::int32_t>(o.telsipid));
    EXPECT_EQ(t.transid, o.transid);
    EXPECT_EQ(t.baslik, o.client.FullName);
    EXPECT_EQ(t.odemtip, 4);
    EXPECT_EQ(t.odemnot, o.paymentType);
    EXPECT_EQ(t.velnar_gurme_id, kOrder);
}

TEST_F(Retrieve, EachPaymentTypeGivesItsText) {
    // Only the exact upper-case codes map to a text; lower case, a trailing blank, a longer name
    // or an empty code give an empty text, while paymentType still keeps the raw code.
    const std::pair<const char*, const char*> cases[] = {
        {"ONLINE_CARD_PAYMENT", "Online Kredi / Banka Kartı"},
        {"CASH_ON_DELIVERY", "Nakit"},
        {"MONEY_PAY", "MoneyPay ile Öde"},
        {"GARANTI_PAY", "Garanti Pay"},
        {"BKM", "BKM Express"},
        {"CREDIT_CARD_ON_DELIVERY", "Kapıda Kredi/Banka Kartı"},
        {"MULTINET_ON_DELIVERY", "Multinet"},
        {"SODEXO_ON_DELIVERY", "Sodexo"},
        {"METROPOL_ON_DELIVERY", "Metropol"},
        {"PAYE_ON_DELIVERY", "Paye"},
        {"TICKET_ON_DELIVERY", "Ticket"},
        {"cash_on_delivery", ""},
        {"CASH_ON_DELIVERY ", ""},
        {"BKM_EXPRESS", ""},
        {"", ""},
    };
    for (const auto& [code, text] : cases) {
        // Rewrites payment_desc on every mirror row; the code is pasted inside quotes unescaped,
        // which works because no case contains a quote.
        testdb::exec(std::string("UPDATE oturum.z_velnar SET payment_desc='") + code + "'");
        ORDER_CLASS o = stored();
        // A stale text shows that an unknown code clears paymentMethod to empty rather than
        // keeping the old value.
        o.paymentMethod = u"left over";
        TELEFON_SIPARIS t;
        events.RETRIEVE_ORDER(t, o);
        EXPECT_EQ(o.paymentType, code);
        // Streaming the code names the failing case in the test output.
        EXPECT_EQ(o.paymentMethod, os::utf8_to_utf16(text)) << code;
    }
}

// An orderId with no mirror row leaves the mirror fields as they were.
TEST_F(Retrieve, AnUnknownOrderKeepsItsFields) {
    ORDER_CLASS o;
    o.orderId = 4242;
    o.client.FullName = "board";
    o.orderStatus = 1050;
    o.uTotalPrice = 1.5f;
    TELEFON_SIPARIS t;
    // An unknown id returns 0 just as success does; only the unchanged fields and the reset
    // phone-order record tell the two apart.
    EXPECT_EQ(events.RETRIEVE_ORDER(t, o), 0);
    EXPECT_EQ(o.client.FullName, "board");
    EXPECT_EQ(o.orderStatus, 1050);
    EXPECT_FLOAT_EQ(o.uTotalPrice, 1.5f);
    EXPECT_EQ(fields(t), fields(TELEFON_SIPARIS{}));
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
