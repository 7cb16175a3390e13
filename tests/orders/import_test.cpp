// Importing parsed orders into the POS tables, against the real database.
#include <gtest/gtest.h>

#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <unordered_set>

#include "app/engine.h"
#include "db/query.h"
#include "db/sql_variables.h"
#include "os/message_box.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using testenv::hex;

class Import : public ::testing::Test {
  protected:
    void SetUp() override {
        testdb::reload_schema();
        testdb::exec(
            "SET NAMES utf8mb4;"
            "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
            "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,unitcost,depart,sku) VALUES"
            " (5001,'Adana Kebap','Porsiyon',180,70,3,'700101'),"
            " (5002,'Ayran','Adet',15,4,1,'0700501'),"
            " (5003,'Künefe','Adet',62.5,20,2,'700310')");
        engine.init(testdb::settings());
        engine.READ_SEHIR();
        engine.READ_STOK_TANIM_PELMORA();
    }

    ORDER_CLASS parsed_order(std::uint32_t orderNo, std::uint32_t telsipNo, std::int64_t transid) {
        ORDER_CLASS order;
        order.strOrderJson = testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json");
        order.storeId = 1201;
        order.transid = transid;
        order.orderId = orderNo;
        order.telsipid = telsipNo;
        order.Parse_Order();
        engine.SET_ITEMS_STOCKINFO(order);
        return order;
    }

    std::string count(const std::string& table, std::int64_t transid) {
        return testdb::column("oturum", "SELECT COUNT(*) FROM " + table +
                                            " WHERE transid=" + std::to_string(transid))[0];
    }

    HTTP_ENGINE engine;
    os::MessageBoxRecorder boxes;
};

TEST_F(Import, AccountCodesSkipTheOnesTaken) {
    struct Case {
        int crcode;
        std::vector<int> taken;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {57, {106258, 106259}, 106260},
        {57, {}, 106258},
        {57, {106259}, 106258},
        {0, {10621, 10622}, 10623},
    };
    for (const Case& c : cases) {
        testdb::exec("DELETE FROM cari.accounts; UPDATE cari.counters SET value=" +
                     std::to_string(c.crcode) + " WHERE name='cari_code'");
        for (int code : c.taken) {
            testdb::exec("INSERT INTO cari.accounts (carikod,baslik,velnar_user_id) VALUES (" +
                         std::to_string(code) + ",'x',1)");
        }
        EXPECT_EQ(engine.GET_a_CARI_ID(), c.expected) << c.crcode;
    }
}

// The code as the full read of every account finds it: all codes loaded,
// then the candidates "1062" followed by n+1, n+2, ... tried one by one.
std::uint32_t code_by_full_scan(HTTP_ENGINE& engine) {
    if (engine.READ_CARI_IDS() < 0)
        return 0;
    // The codes read, looked up as IF_CARIKOD_EXISTS does, in a hash set:
    // its linear search per candidate makes a 100,000-code trial quadratic.
    const std::unordered_set<std::uint32_t> read(engine.VcCariCodes.begin(),
                                                 engine.VcCariCodes.end());
    std::int64_t n = engine.GET_CARI_SIRANO();
    std::int32_t candidate = 0, previous = -1;
    do {
        ++n;
        const long long value = std::stoll("1062" + std::to_string(n));  // stops at '-'
        candidate = value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
        if (candidate == previous)
            break;
        previous = candidate;
    } while (read.count(static_cast<std::uint32_t>(candidate)) > 0);
    return static_cast<std::uint32_t>(candidate);
}

// The code found through the index is the one the full read finds, over
// random sets of taken codes: runs from the first candidate on, gaps, whole
// ranges of one length taken, duplicates, negative and very large sequence
// numbers, and codes that are no candidate at all.
TEST_F(Import, AccountCodeThroughTheIndexIsTheOneTheFullReadFinds) {
    std::mt19937 random(20261215);
    const std::int64_t edges[] = {-7,    -2,    -1,     0,      1,      8,       9,
                                  10,    57,    98,     99,     998,    999,     9999,
                                  99998, 99999, 999990, 999998, 999999, 1000000, 2000000000};
    const auto code = [](std::int64_t n) { return std::stoll("1062" + std::to_string(n)); };
    for (int trial = 0; trial < 150; ++trial) {
        std::uniform_int_distribution<int> pick(0, std::size(edges) - 1);
        const std::int64_t crcode = trial % 3 == 2
                                        ? std::uniform_int_distribution<int>(0, 5000)(random)
                                        : edges[pick(random)];
        std::vector<long long> taken;
        const std::int64_t first = std::max<std::int64_t>(crcode + 1, 0);
        // A run of taken candidates from the first one on, maybe to the end
        // of its length, with gaps punched into it.
        const int run = std::uniform_int_distribution<int>(0, 40)(random);
        for (std::int64_t n = first; n < first + run; ++n)
            if (random() % 7 != 0 || trial % 2 == 0)
                taken.push_back(code(n));
        if (random() % 3 == 0) {
            std::int64_t last = 9;
            while (last < first) last = last * 10 + 9;
            for (std::int64_t n = first; n <= last && n < first + 100000; ++n)
                taken.push_back(code(n));
        }
        for (int i = 0; i < 5; ++i) {
            const std::int64_t n = first + std::uniform_int_distribution<int>(0, 60)(random);
            taken.push_back(code(n));
            if (random() % 2)
                taken.push_back(code(n));  // the code is no key: two accounts may share it
        }
        for (long long other : {1062LL, 10620LL, 106299LL, 2147483647LL, 5LL})
            if (random() % 4 == 0)
                taken.push_back(other);
        // Codes past the 32-bit range are no account code of the POS.
        std::erase_if(taken, [](long long c) { return c > INT32_MAX; });
        testdb::exec("DELETE FROM cari.accounts; UPDATE cari.counters SET value=" +
                     std::to_string(crcode) + " WHERE name='cari_code'");
        for (std::size_t at = 0; at < taken.size(); at += 5000) {
            std::string insert =
                "INSERT INTO cari.accounts (carikod,baslik,velnar_user_id) VALUES ";
            for (std::size_t i = at; i < std::min(taken.size(), at + 5000); ++i)
                insert += (i > at ? ",(" : "(") + std::to_string(taken[i]) + ",'x',1)";
            testdb::exec(insert);
        }
        const std::uint32_t expected = code_by_full_scan(engine);
        ASSERT_EQ(engine.GET_a_CARI_ID(), expected)
            << "trial " << trial << ", sequence " << crcode << ", " << taken.size() << " taken";
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Import, NewCustomerGetsAnAccountPhoneAndAddress) {
    testdb::exec("UPDATE cari.counters SET value=57 WHERE name='cari_code'");
    ORDER_CLASS order = parsed_order(4711, 77, 1410065908);
    ASSERT_EQ(engine.IF_CARI_EXISTS(order.client), 0);
    EXPECT_EQ(engine.INSERT_CARI(order.client), 0);
    EXPECT_EQ(engine.INSERT_TELEFON(order.client), 1);
    EXPECT_EQ(engine.INSERT_ADRESS(order.client), 1);
    EXPECT_EQ(order.client.carikod, 106258u);
    EXPECT_EQ(
        testdb::column("cari", "SELECT HEX(baslik) FROM accounts WHERE velnar_user_id=5550123"),
        std::vector<std::string>{hex(order.client.FullName)});
    EXPECT_EQ(testdb::column("cari", "SELECT tel FROM telefon WHERE carikod=106258"),
              std::vector<std::string>{std::to_string(order.client.telNo)});
    EXPECT_EQ(testdb::column("cari", "SELECT HEX(adres) FROM adres WHERE carikod=106258").size(),
              1u);

    // Found again by the platform user id, with its code and title.
    CLIENT again = order.client;
    again.carikod = 0;
    EXPECT_EQ(engine.IF_CARI_EXISTS(again), 1);
    EXPECT_EQ(again.carikod, 106258u);

    CLIENT nameless;
    nameless.userId = 5;
    EXPECT_EQ(engine.INSERT_CARI(nameless), -2);
    CLIENT nobody;
    nobody.FullName = "x";
    EXPECT_EQ(engine.INSERT_CARI(nobody), -3);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Import, AllFiveRowsOfAnOrder) {
    ORDER_CLASS order = parsed_order(4711, 77, 1410065908);
    ASSERT_EQ(order.VcItems.size(), 3u);
    EXPECT_EQ(engine.PROCESS_ORDER(order), 5);
    EXPECT_TRUE(boxes.boxes().empty());

    EXPECT_EQ(
        testdb::column("oturum",
                       "SELECT CONCAT_WS(',',transid,ordtype,orderid,telsipid,user) FROM orders"),
        std::vector<std::string>{"1410065908,10,4711,77,6609"});
    EXPECT_EQ(testdb::column("oturum",
                             "SELECT CONCAT_WS(',',transid,sipid,shrcode,odendi,odemtip,odemnot,"
                             "velnar_gurme,velnar_gurme_id) FROM telsip"),
              std::vector<std::string>{"1410065908,77,34,0.00,4,ONLINE_CARD_PAYMENT,1,98765432"});
    EXPECT_EQ(testdb::column("oturum", "SELECT HEX(baslik) FROM telsip"),
              std::vector<std::string>{hex(order.client.FullName)});
    // Matched lines carry POS prices; the unmatched soup keeps its platform price only.
    EXPECT_EQ(
        testdb::column("oturum",
                       "SELECT CONCAT_WS(',',adsno,orderid,itemid,itemidx,stcode,adet,qua,prc,"
                       "tutar,cost) FROM orderitems ORDER BY itemid"),
        (std::vector<std::string>{"77,4711,1,47111,5001,1,1.00,180.00,180.00,70.00",
                                  "77,4711,2,47112,0,1,2.00,0.00,45.00,0.00",
                                  "77,4711,3,47113,5003,1,1.00,62.50,62.50,20.00"}));
    EXPECT_EQ(
        testdb::column("oturum", "SELECT COUNT(*) FROM orddetails WHERE transid=1410065908")[0],
        std::to_string(order.VcItemDetails.size()));
    EXPECT_EQ(
        testdb::column("oturum", "SELECT stcode FROM orddetails WHERE itemid=0 ORDER BY Id")[0],
        "5002");  // the Ayran option, sku 0700501 read as a number
    EXPECT_EQ(testdb::column("oturum",
                             "SELECT CONCAT_WS(',',telsipid,storeId,orderId,user_id,totalPrice,"
                             "discountedPrice,payment_desc,orderStatus,contactlessDelivery,"
                             "ringDoorbell,saveGreen) FROM z_velnar"),
              std::vector<std::string>{
                  "77,1201,98765432,5550123,287.50,258.75,ONLINE_CARD_PAYMENT,1000,1,0,1"});

    // Read back and named from the stock list, as the ticket shows them.
    EXPECT_EQ(engine.Read_Order_Items(order), 3);
    engine.GET_SET_ITEM_STOCK_INFO(order.VcItems);
    std::u16string names;
    for (const auto& line : order.VcItems) names += line.wStname + u"|";
    EXPECT_NE(names.find(u"Adana Kebap|"), std::u16string::npos);
    EXPECT_NE(names.find(u"Künefe|"), std::u16string::npos);
    EXPECT_EQ(engine.Read_Order_Item_Details(order), static_cast<int>(order.VcItemDetails.size()));
}

TEST_F(Import, DatabaseErrorLeavesNoRowOfTheOrderAndARetryImportsItOnce) {
    // The POS refuses this one order's mirror row.
    testdb::exec_one(
        "CREATE TRIGGER oturum.refuse_marked BEFORE INSERT ON oturum.z_velnar FOR EACH ROW "
        "BEGIN IF NEW.orderId = 98765432 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
        "'mirror row refused'; END IF; END");
    ORDER_CLASS order = parsed_order(4711, 77, 1410065908);
    EXPECT_EQ(engine.PROCESS_ORDER(order), 0);
    for (const char* table : {"orders", "telsip", "z_velnar", "orderitems", "orddetails"}) {
        EXPECT_EQ(count(table, 1410065908), "0") << table;
    }
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "INSERT_INTO_VELNAR_ORDER_TABLE()");
    EXPECT_NE(shown[0].text.find("mirror row refused"), std::string::npos);

    testdb::exec("DROP TRIGGER oturum.refuse_marked");
    ORDER_CLASS retry = parsed_order(4712, 78, 1410065909);
    EXPECT_EQ(engine.IF_ORDER_EXISTS(retry), 0);
    EXPECT_EQ(engine.IF_TELSIP_EXISTS(retry), 0);
    EXPECT_EQ(engine.PROCESS_ORDER(retry), 5);
    EXPECT_EQ(engine.IF_ORDER_EXISTS(retry), 1);
    EXPECT_EQ(engine.IF_TELSIP_EXISTS(retry), 1);
    for (const char* table : {"orders", "telsip", "z_velnar"}) {
        EXPECT_EQ(testdb::column("oturum", std::string("SELECT COUNT(*) FROM ") + table)[0], "1")
            << table;
    }
}

TEST_F(Import, HostileTextsAreStoredByteForByte) {
    ORDER_CLASS order = parsed_order(4711, 77, 1410065908);
    const std::string nasty = "O'Brien \"x\"; DROP TABLE telsip; -- \\' \xFE\xFD";
    order.client.FullName = nasty;
    order.client.address = nasty + " adres";
    order.orderNote = nasty + " not";
    order.VcItemDetails.at(0).urunnot = nasty + " satir";
    EXPECT_EQ(engine.PROCESS_ORDER(order), 5);
    EXPECT_EQ(testdb::column("oturum", "SELECT HEX(baslik) FROM telsip")[0], hex(nasty));
    EXPECT_EQ(testdb::column("oturum", "SELECT HEX(kapi) FROM telsip")[0], hex(nasty + " adres"));
    EXPECT_EQ(testdb::column("oturum", "SELECT HEX(order_note) FROM z_velnar")[0],
              hex(nasty + " not"));
    EXPECT_EQ(
        testdb::column("oturum", "SELECT HEX(urunnot) FROM orddetails ORDER BY Id LIMIT 1")[0],
        hex(nasty + " satir"));
}

TEST_F(Import, OrderWithoutLinesStillCountsItsThreeRows) {
    ORDER_CLASS order = parsed_order(4711, 77, 1410065908);
    order.VcItems.clear();
    order.VcItemDetails.clear();
    EXPECT_EQ(engine.INSERT_ORDER_ITEMS(order), -5);
    EXPECT_EQ(engine.INSERT_ORDER_ITEM_DETAILS(order), -5);
    EXPECT_EQ(engine.PROCESS_ORDER(order), 3);
    EXPECT_EQ(count("z_velnar", 1410065908), "1");
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Import, SequenceNumbersAreNewAtEveryCall) {
    const std::int64_t r1 = engine.RETRIEVE_A_UNIQUE_REFERENCE_ID();
    const std::int64_t r2 = engine.RETRIEVE_A_UNIQUE_REFERENCE_ID();
    EXPECT_GT(r1, 0);
    EXPECT_NE(r1, r2);
    EXPECT_NE(engine.GET_ORDERNO(), engine.GET_ORDERNO());
    EXPECT_NE(engine.GET_TELSIP_SIRANO(), engine.GET_TELSIP_SIRANO());
    testdb::exec("DROP PROCEDURE oturum.GETTELSIPNO");
    EXPECT_EQ(engine.GET_TELSIP_SIRANO(), 0xFFFFFFFFu);
    EXPECT_TRUE(boxes.boxes().empty());  // the sequence calls report by result only
}

TEST_F(Import, MirrorReadsSplitOpenOrdersAndUpdateStatuses) {
    RESTAURANT store;
    store.storeId = 1201;
    store.xApikey = "key-1201";
    engine.VcRESTAURANTS = {store};
    std::string rows;
    const int statuses[] = {1000, 1025, 1030, 1050, 1075, 1100, 1110, 1225};
    for (int i = 0; i < 8; ++i) {
        rows += std::string(i ? "," : "") + "(" + std::to_string(900 + i) + "," +
                std::to_string(i % 2 ? 1201 : 9999) + "," + std::to_string(70000 + i) + "," +
                std::to_string(statuses[i]) + ")";
    }
    testdb::exec("INSERT INTO oturum.z_velnar (telsipid,storeId,orderId,orderStatus) VALUES " +
                 rows);
    EXPECT_EQ(engine.Read_VELNAR_GURME_SIPARISLERI(300), 8);
    ASSERT_EQ(engine.VcOpenOrders.size(), 5u);
    EXPECT_EQ(engine.VcOrders.front().orderId, 70007u);  // newest first
    EXPECT_EQ(engine.VcOpenOrders.front().orderStatus, 1075);
    EXPECT_EQ(engine.VcOpenOrders.back().orderStatus, 1000);
    EXPECT_EQ(engine.VcOpenOrders.front().xApikey, "");  // store 9999 is not configured
    EXPECT_EQ(engine.VcOpenOrders[1].xApikey, "key-1201");

    ORDER_CLASS o = engine.VcOpenOrders.back();
    EXPECT_EQ(engine.Read_VELNAR_GURME_SIPARISLERI(3), 3);
    EXPECT_EQ(engine.VcOrders.back().orderId, 70005u);
    EXPECT_TRUE(engine.VcOpenOrders.empty());

    o.orderStatus = 1100;
    EXPECT_EQ(engine.UPDATE_ORDER_STATUS(o), 0);
    o.telsipid = 1;  // both numbers must match
    o.orderStatus = 1225;
    EXPECT_EQ(engine.UPDATE_ORDER_STATUS(o), 0);
    EXPECT_EQ(testdb::column("oturum", "SELECT orderStatus FROM z_velnar WHERE orderId=70000"),
              std::vector<std::string>{"1100"});
    EXPECT_EQ(engine.Read_VELNAR_GURME_SIPARISLERI(300), 8);
    EXPECT_EQ(engine.VcOpenOrders.size(), 4u);
}

// The box of a refused row waits for the operator; the order's rows and
// locks must be gone before it appears, or the POS stalls behind them.
TEST_F(Import, RolledBackBeforeTheBoxAppears) {
    testdb::exec_one(
        "CREATE TRIGGER oturum.refuse BEFORE INSERT ON oturum.orddetails FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'details refused'");
    std::vector<std::string> seen;
    boxes.while_shown([&](const os::RecordedBox&) {
        for (const char* table : {"orders", "telsip", "z_velnar", "orderitems"}) {
            // Blocked by a row lock, this would fail after one second.
            try {
                seen.push_back(testdb::column(
                    "oturum", std::string("SET STATEMENT innodb_lock_wait_timeout=1 FOR "
                                          "SELECT COUNT(*) FROM ") +
                                  table + " FOR UPDATE")[0]);
            } catch (const std::exception& e) {
                seen.push_back(e.what());
            }
        }
    });
    ORDER_CLASS order = parsed_order(4711, 77, 1410065908);
    EXPECT_EQ(engine.PROCESS_ORDER(order), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "INSERT_ORDER_ITEM_DETAILS");
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "0", "0", "0"}));
}

// The checks before the import found nothing (they failed while the server
// was away); the order's rows are there all the same. The import looks again
// inside its transaction and writes nothing.
TEST_F(Import, OrderFoundInsideTheTransactionIsNotWrittenTwice) {
    ORDER_CLASS first = parsed_order(4711, 77, 1410065908);
    ASSERT_EQ(engine.PROCESS_ORDER(first), 5);
    ORDER_CLASS again = parsed_order(4712, 78, 1410065909);
    EXPECT_EQ(engine.PROCESS_ORDER(again), HTTP_ENGINE::kImportedBefore);
    for (const char* table : {"orders", "telsip", "z_velnar", "z_velnar_outbox"}) {
        EXPECT_EQ(testdb::column("oturum", std::string("SELECT COUNT(*) FROM ") + table)[0], "1")
            << table;
    }
    EXPECT_EQ(count("orderitems", 1410065909), "0");
    // Only the phone-order row left behind (a mirror row lost by hand) is enough.
    testdb::exec("DELETE FROM oturum.z_velnar");
    ORDER_CLASS third = parsed_order(4713, 79, 1410065910);
    EXPECT_EQ(engine.PROCESS_ORDER(third), HTTP_ENGINE::kImportedBefore);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "1");
    EXPECT_TRUE(boxes.boxes().empty());
}

// Two workstations import one order at once, each on its own connections. A
// third connection holds the first import at its last write, with the
// order's rows written but not committed; the second import makes its check
// meanwhile. That check must wait for the first import and see its rows, so
// the order is written once and the second import ends quietly.
TEST_F(Import, TwoImportsOfOneOrderAtOnceWriteItOnce) {
    using namespace std::chrono_literals;
    HTTP_ENGINE second;
    second.init(testdb::settings());
    second.READ_SEHIR();
    second.READ_STOK_TANIM_PELMORA();
    ORDER_CLASS a = parsed_order(4711, 77, 1410065908);
    ORDER_CLASS b = parsed_order(4712, 78, 1410065909);

    std::unique_ptr<sql::Connection> holder = engine.sqlObj.connect();
    holder->setAutoCommit(false);
    std::unique_ptr<sql::Statement> hold(holder->createStatement());
    // Another till's session, which the server lets idle as long as it likes.
    hold->execute("SET SESSION wait_timeout=28800, idle_transaction_timeout=0");
    // Until its rollback no insert into the outbox gets past.
    const std::unique_ptr<sql::ResultSet> held(
        hold->executeQuery("SELECT orderId FROM oturum.z_velnar_outbox FOR UPDATE"));

    // The imports held: at the outbox insert, or at the check that waits for
    // the first import's rows (the server lists what each connection runs).
    // Only the outbox insert counts for the first: its own check passes by.
    int outbox_only = 1;
    const auto imports_held = [&outbox_only] {
        return std::stoi(testdb::column(
            "information_schema",
            std::string("SELECT COUNT(*) FROM PROCESSLIST WHERE INFO LIKE "
                        "'INSERT INTO z_velnar_outbox%'") +
                (outbox_only
                     ? ""
                     : " OR INFO LIKE 'SELECT orderId FROM z_velnar WHERE %FOR UPDATE'"))[0]);
    };
    const auto until_waiting = [&](int n) {
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (imports_held() < n) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    const auto import_on_own_thread = [](HTTP_ENGINE& e, ORDER_CLASS& order, int& result) {
        return std::thread([&e, &order, &result] {
            e.sqlObj.thread_init();
            result = e.PROCESS_ORDER(order);
            e.sqlObj.thread_end();
        });
    };
    int first = -100;
    int again = -100;
    std::thread first_import = import_on_own_thread(engine, a, first);
    EXPECT_TRUE(until_waiting(1)) << "the first import never reached its last write";
    outbox_only = 0;
    std::thread second_import = import_on_own_thread(second, b, again);
    EXPECT_TRUE(until_waiting(2)) << "the second import never waited";
    holder->rollback();
    first_import.join();
    second_import.join();

    EXPECT_EQ(first, 5);
    EXPECT_EQ(again, HTTP_ENGINE::kImportedBefore);
    for (const char* table : {"orders", "telsip", "z_velnar", "z_velnar_outbox"}) {
        EXPECT_EQ(testdb::column("oturum", std::string("SELECT COUNT(*) FROM ") + table)[0], "1")
            << table;
    }
    EXPECT_EQ(count("orderitems", 1410065909), "0");
    for (const os::RecordedBox& box : boxes.boxes())
        ADD_FAILURE() << box.caption << ": " << box.text;
}

// Without the list of taken codes, a new customer could get another's code.
TEST_F(Import, UnreadableTakenCodesMakeNoAccountAndTheOrderWaits) {
    testdb::exec(
        "UPDATE cari.counters SET value=57 WHERE name='cari_code';"
        "INSERT INTO cari.accounts (carikod,baslik,velnar_user_id) VALUES (106258,'Eski',1)");
    {
        db::InjectedFaults faults;
        faults.fail("READ_CARI_IDS");
        ORDER_CLASS order = parsed_order(4711, 77, 1410065908);
        EXPECT_EQ(engine.PROCESS_ORDER(order), 0);
        EXPECT_EQ(testdb::column("cari", "SELECT COUNT(*) FROM accounts")[0], "1");
        EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM telsip")[0], "0");
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].caption, "READ_CARI_IDS");
    }
    ORDER_CLASS next_poll = parsed_order(4712, 78, 1410065909);
    EXPECT_EQ(engine.PROCESS_ORDER(next_poll), 5);
    EXPECT_EQ(testdb::column("cari", "SELECT carikod FROM accounts ORDER BY carikod"),
              (std::vector<std::string>{"106258", "106259"}));
    EXPECT_EQ(testdb::column("oturum", "SELECT crkod FROM telsip")[0], "106259");
}

// Every order's operations and its transaction run on the engine's two open
// connections; none is opened per order.
TEST_F(Import, OrdersAreWrittenOnTheEnginesOpenConnections) {
    const long before = engine.sqlObj.connections_opened();
    for (std::uint32_t i = 0; i < 5; ++i) {
        ORDER_CLASS order = parsed_order(4711 + i, 77 + i, 1410065908 + i);
        order.strOrderJson.replace(order.strOrderJson.find("98765432"), 8,
                                   std::to_string(98765432 + i));
        order.id = 98765432 + i;
        ASSERT_EQ(engine.PROCESS_ORDER(order), 5) << i;
        engine.Read_Order_Items(order);
    }
    EXPECT_LE(engine.sqlObj.connections_opened() - before, 2);
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar")[0], "5");
}

// A schema switch is a round trip: the checks, the customer's look-up and the
// read-backs name their schemas, so a returning customer's order switches
// neither of the engine's connections.
TEST_F(Import, AReturningCustomersOrderSwitchesNoSchema) {
    const auto switches = [&] {
        long long n = 0;
        for (auto use : {SQL_VARIABLES::Use::Operations, SQL_VARIABLES::Use::Transactions}) {
            std::unique_ptr<sql::Statement> st(
                engine.sqlObj.reused_connection(use).createStatement());
            std::unique_ptr<sql::ResultSet> rs(
                st->executeQuery("SHOW SESSION STATUS LIKE 'Com_change_db'"));
            n += rs->next() ? std::stoll(rs->getString(2)) : 0;
        }
        return n;
    };
    long long before = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The first order makes the customer's account.
        if (i == 1)
            before = switches();
        ORDER_CLASS order = parsed_order(4711 + i, 77 + i, 1410065908 + i);
        order.strOrderJson.replace(order.strOrderJson.find("98765432"), 8,
                                   std::to_string(98765432 + i));
        order.id = 98765432 + i;
        ASSERT_EQ(engine.IF_ORDER_EXISTS(order), 0);
        ASSERT_EQ(engine.IF_TELSIP_EXISTS(order), 0);
        ASSERT_EQ(engine.PROCESS_ORDER(order), 5) << i;
        EXPECT_EQ(engine.Read_Order_Items(order), 3);
        EXPECT_GT(engine.Read_Order_Item_Details(order), 0);
    }
    EXPECT_EQ(switches() - before, 0);
    EXPECT_EQ(testdb::column("cari", "SELECT COUNT(*) FROM accounts")[0], "1");
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
