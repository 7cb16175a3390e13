// The platform client against the substitute service over real TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/engine.h"
#include "app/worker.h"
#include "support/openssl_ref.h"
#include "support/raw_tls_server.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

// Records each requested pause instead of sleeping, so tests run fast and can check the pause
// sequence.
struct RecordingSleeper : os::Sleeper {
    std::vector<int> pauses;
    void sleep_ms(int ms) override { pauses.push_back(ms); }
};

// Store 123 is active with one menu and one pending order; store 456 is inactive with no orders.
// Each store has its own API key.
const std::string kScenario = R"({"stores":[
  {"storeId":123,"warehouseId":4560,"storeGroupId":77,"storeName":"Köşe Dürüm",
   "apiKey":"key-123-Kq7TtW0pXy","active":true,"integrationIsActive":true,
   "menus":[{"id":5,"name":"Kebaplar","items":[{"productId":7100001,"productName":"Adana","defaultPrimaryPrice":12550}]}],
   "orders":[{"order":{"id":1001,"customerFullName":"Ali Er","products":[]}}]},
  {"storeId":456,"warehouseId":7890,"storeGroupId":88,"storeName":"Pideci",
   "apiKey":"key-456-Zr3LmN8vBc","active":false,"integrationIsActive":true,"orders":[]}]})";

class Platform : public ::testing::Test {
  protected:
    void SetUp() override { configure(engine, sim); }

    // Points an engine at a service and shares the fixture's trace folder and sleeper, so several
    // engines can be compared in one test.
    void configure(HTTP_ENGINE& e, const testsim::SimServer& s) {
        FILE_CLASS::set_base_folder(trace.str());
        e.fileObj = FILE_CLASS();
        e.platform = s.platform_settings();
        e.sleeper = &sleeper;
    }

    // Builds the store row the scenario describes. Store 123 gets 4560 and 77, and any other id
    // gets 7890 and 88, each with the key the service issued for that id.
    RESTAURANT store(std::int64_t id) {
        RESTAURANT r;
        r.storeId = id;
        r.warehouseId = id == 123 ? 4560 : 7890;
        r.storeGroupId = id == 123 ? 77 : 88;
        r.xApikey = sim.apiKey(id);
        return r;
    }

    testsim::SimServer sim{kScenario};
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    RecordingSleeper sleeper;
};

TEST_F(Platform, EveryOperationSendsExactlyItsRequest) {
    RESTAURANT a = store(123);
    ORDER_CLASS order;
    order.id = 1001;
    order.orderId = 1001;
    order.storeId = 123;
    order.xApikey = a.xApikey;
    // With status 1050, SET_ORDER_STATUS sends "Prepared", while APPROVE_ORDER still sends
    // "Approved".
    order.orderStatus = 1050;
    order.client.userId = 42;

    engine.GET_PENDING_ORDERS(a);
    engine.APPROVE_ORDER(order);
    engine.SET_ORDER_STATUS(order);
    engine.CLOSE_REST(a);
    engine.OPEN_REST(a);
    engine.GET_Rest_DETAIL(a);
    // The menu and summary builders only fill conObj, so HTTP_Connect sends them; the other calls
    // send on their own. Ten calls therefore make eight requests.
    engine.Prep_Get_REST_MENU_EX(a);
    engine.HTTP_Connect(engine.conObj);
    engine.Prep_Get_Summarized_Order(order);
    engine.HTTP_Connect(engine.conObj);

    struct Want {
        const char* verb;
        const char* target;
        const char* plain;
    };
    const Want want[] = {
        {"POST", "Order/PendingOrdersWithStores",
         "{ \"storeIds\": [123],  \"offset\":0 , \"limit\":20}"},
        {"POST", "Order/UpdateOrderStatus",
         "{ \"orderId\": 1001, \"orderStatus\": \"Approved\", \"storeId\":123, "
         "\"cancelReason\":null }"},
        {"POST", "Order/UpdateOrderStatus",
         "{ \"orderId\": 1001, \"orderStatus\": \"Prepared\", \"storeId\":123, "
         "\"cancelReason\":null }"},
        {"POST", "/Store/DeActivateStore", "{\n\"storeId\": 123,\n\"warehouseId\": 4560\n}"},
        {"POST", "/Store/ActivateStore", "{\n\"storeId\": 123,\n\"warehouseId\": 4560\n}"},
        {"GET", "/Store/GetStoreDetail", nullptr},
        {"POST", "/Menu/GetMenuDetailsByStoreAndStoreGroupId",
         "{\"storeId\":123,\"storeGroupId\":77}"},
        {"POST", "Order/GetSummarizedOrder", "{ \"orderId\": 1001, \"userId\":42  }"},
    };
    const auto got = sim.requests();
    // ASSERT stops the test here, so the loop cannot index past want.
    ASSERT_EQ(got.size(), std::size(want));
    std::set<int> ports;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].target);
        const testsim::RecordedRequest& r = got[i];
        EXPECT_EQ(r.verb, want[i].verb);
        EXPECT_EQ(r.target, want[i].target);
        EXPECT_EQ(r.version, "HTTP/1.1");
        // The service matched the key to store 123 for order requests too, since the order carries
        // that store's key.
        EXPECT_EQ(r.keyStore, std::optional<std::int64_t>(123));
        std::vector<std::string> names;
        for (const auto& [name, value] : r.headers) names.push_back(name);
        std::vector<std::string> expected = {"Accept", "Content-Type", "Host", "User-Agent",
                                             "XApiKey"};
        // Content-Length is expected only when a body is sent; the GET has none.
        if (want[i].plain)
            expected.insert(expected.begin() + 1, "Content-Length");
        EXPECT_EQ(names, expected);
        EXPECT_EQ(r.header("Accept"), std::vector<std::string>{"application/json"});
        EXPECT_EQ(r.header("Content-Type"), std::vector<std::string>{"application/json"});
        EXPECT_EQ(r.header("User-Agent"), std::vector<std::string>{"PelmoraPos_1.0"});
        if (want[i].plain) {
            ASSERT_TRUE(r.plain.has_value()) << r.decryptError.value_or("");
            EXPECT_EQ(*r.plain, want[i].plain);
            EXPECT_EQ(r.body.substr(0, 5), "\x7B\x0D\x0A\x20\x22");
            EXPECT_EQ(r.body.substr(r.body.size() - 4), "\x22\x0D\x0A\x7D");
            // The independent reference agrees with what went over the wire.
            EXPECT_EQ(opensslref::decrypt_b64(sim.aesKey(), opensslref::unwrap(r.body)),
                      want[i].plain);
        } else {
            EXPECT_EQ(r.body, "");
        }
        // The client port tells connections apart.
        ports.insert(r.remotePort);
    }
    EXPECT_EQ(ports.size(), got.size());  // a new connection for every exchange
}

TEST_F(Platform, RepliesOfEveryKindArriveWhole) {
    RESTAURANT a = store(123);
    // The detail request is prepared once and sent four times, each time meeting one injected
    // reply.
    engine.Prep_GET_Rest_DETAIL(a);

    sim.fail_next(1, 200, "");
    // HTTP_Connect returns 1 for a 200 with an empty body and 3 for a body with status 200 or 500.
    // It returns 0 for a 404 with no body.
    EXPECT_EQ(engine.HTTP_Connect(engine.conObj), 1);
    EXPECT_EQ(engine.strReply, "");

    sim.fail_next(1, 500, "{\"error\":\"boom\"}");
    EXPECT_EQ(engine.HTTP_Connect(engine.conObj), 3);
    EXPECT_EQ(engine.httpStatus, 500u);
    EXPECT_EQ(engine.strReply, "{\"error\":\"boom\"}");

    std::string big;
    // Over 70000 bytes of two-byte UTF-8 characters, so a reply joined wrongly across reads would
    // not compare equal.
    for (int i = 0; big.size() < 70000; ++i)
        big += "{\"n\":" + std::to_string(i) + ",\"ş\":\"ğü\"},";
    sim.fail_next(1, 200, big);
    EXPECT_EQ(engine.HTTP_Connect(engine.conObj), 3);
    EXPECT_EQ(engine.strReply, big);

    sim.fail_next(1, 404, "");
    EXPECT_EQ(engine.HTTP_Connect(engine.conObj), 0);
}

TEST_F(Platform, FailedExchangeNeverLeavesAnOldReply) {
    RESTAURANT a = store(123);
    engine.GET_PENDING_ORDERS(a);
    ASSERT_NE(engine.strReply.find("pendingOrderDetailsDTOS"), std::string::npos);
    // A port with nothing listening makes the next exchange fail.
    engine.platform.API_PORT = static_cast<std::uint16_t>(testdb::closed_port());
    engine.GET_PENDING_ORDERS(a);
    // The failed poll clears the engine's reply, the store's pending reply and its order list,
    // instead of keeping what the first poll left.
    EXPECT_EQ(engine.strReply, "");
    EXPECT_EQ(a.strPendingReply, "");
    EXPECT_TRUE(a.VcPendingOrders.empty());
}

TEST_F(Platform, UntrustedOrMisnamedServersAreRefusedBeforeAnythingIsSent) {
    RESTAURANT a = store(123);
    {
        HTTP_ENGINE strict;
        configure(strict, sim);
        strict.platform.API_CA_FILE = "";  // the system store does not know the test CA
        strict.Prep_GET_Rest_DETAIL(a);
        // 0 means refused. The strict engine still talks to sim, so the empty request list below
        // covers it too.
        EXPECT_EQ(strict.HTTP_Connect(strict.conObj), 0);
        EXPECT_EQ(strict.strReply, "");
    }
    testsim::SimServer misnamed(kScenario, {.wrongNameCertificate = true});
    HTTP_ENGINE e;
    configure(e, misnamed);
    e.Prep_GET_Rest_DETAIL(a);
    EXPECT_EQ(e.HTTP_Connect(e.conObj), 0);
    // Both refusals happened in the TLS handshake, before any request reached either service.
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(misnamed.requests().empty());
}

TEST_F(Platform, StalledServerIsGivenUp) {
    // The 8000 ms stall is far beyond the 1000 ms limit, so the exchange is abandoned and the
    // detail stays unparsed.
    engine.platform.stall_timeout_ms = 1000;
    sim.stall_next(1, 8000);
    RESTAURANT a = store(123);
    engine.GET_Rest_DETAIL(a);
    EXPECT_EQ(engine.strReply, "");
    EXPECT_EQ(a.detail.active, "");
}

TEST_F(Platform, StoppingGivesUpAnExchangeUnderWay) {
    // The server answers only after 20 s (within the stall time-out, so only
    // the stop can end the exchange early); the stop comes once the request
    // is under way, held by the service.
    sim.stall_next(1, 20000);
    // An exception escaping a std::thread would end the program, so it is kept as text. The stop
    // is set either way, so the exchange still ends early.
    std::string stopperError;
    std::thread stopper([&] {
        try {
            sim.wait_fault_taken();
        } catch (const std::exception& e) {
            stopperError = e.what();
        }
        engine.stopRequest = true;
    });
    RESTAURANT a = store(123);
    // Blocks until the stop flag set by the other thread ends the exchange.
    engine.GET_Rest_DETAIL(a);
    stopper.join();
    EXPECT_EQ(stopperError, "");
    EXPECT_EQ(engine.strReply, "");
    // Status 0 shows that no reply was read at all.
    EXPECT_EQ(engine.httpStatus, 0u);
    EXPECT_EQ(a.detail.active, "");
}

TEST_F(Platform, StoppingStillLetsAnApprovalOrStoreSwitchFinish) {
    // The stop is already set before either call.
    engine.stopRequest = true;
    RESTAURANT a = store(123);
    ORDER_CLASS order;
    order.orderId = 1001;
    order.storeId = 123;
    order.xApikey = a.xApikey;
    // Each of the next two replies is held for 1500 ms.
    sim.stall_next(2, 1500);  // slow, but they arrive
    // Each reply came back: neither exchange was given up.
    engine.APPROVE_ORDER(order);
    EXPECT_NE(engine.httpStatus, 0u);
    engine.CLOSE_REST(a);
    EXPECT_NE(engine.httpStatus, 0u);
    const auto got = sim.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "Order/UpdateOrderStatus");
    EXPECT_EQ(got[1].target, "/Store/DeActivateStore");
}

TEST_F(Platform, UnusableKeyMeansNothingWithABodyIsSent) {
    // A 9-character key cannot build an envelope, so a request with a body is not sent at all.
    engine.platform.AES_KEY = "too-short";
    RESTAURANT a = store(123);
    engine.GET_PENDING_ORDERS(a);
    EXPECT_EQ(engine.strReply, "");
    engine.GET_Rest_DETAIL(a);  // no body, no envelope: still fine
    // Only the bodiless detail request reached the service.
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0].target, "/Store/GetStoreDetail");
}

TEST_F(Platform, WorkerCycleRefreshesDetailsAndFetchesOrdersIntoItsCopy) {
    engine.VcRESTAURANTS = {store(123), store(456)};
    // Store 456 starts marked open, so the refresh must turn it to 0 from the reply.
    engine.VcRESTAURANTS[1].activeState = 100;
    RESTAURANT rest;
    // The cycle refreshes every store's detail and polls orders into the separate copy rest, which
    // ends up holding the last store, 456.
    run_polling_cycle(engine, rest, nullptr);

    EXPECT_EQ(engine.VcRESTAURANTS[0].activeState, 100);
    EXPECT_TRUE(engine.VcRESTAURANTS[0].integrationActive);
    EXPECT_EQ(engine.VcRESTAURANTS[1].activeState, 0);       // "active": false
    EXPECT_EQ(engine.VcRESTAURANTS[0].strPendingReply, "");  // orders land in the copy only
    EXPECT_EQ(rest.storeId, 456);
    // The pauses are recorded, not slept: four of 1000 ms, then one of 5000 ms.
    EXPECT_EQ(sleeper.pauses, (std::vector<int>{1000, 1000, 1000, 1000, 5000}));

    // Closing on the platform shows at the next refresh.
    engine.CLOSE_REST(engine.VcRESTAURANTS[0]);
    sleeper.pauses.clear();
    // The second cycle reads the detail again, now with "active": false.
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(engine.VcRESTAURANTS[0].activeState, 0);
}

TEST_F(Platform, NoKeyReachesAnyTraceFile) {
    RESTAURANT a = store(123);
    ORDER_CLASS order;
    order.id = order.orderId = 1001;
    order.storeId = 123;
    order.xApikey = a.xApikey;
    engine.GET_PENDING_ORDERS(a);
    engine.APPROVE_ORDER(order);
    engine.SET_ORDER_STATUS(order);
    engine.OPEN_REST(a);
    engine.CLOSE_REST(a);
    engine.GET_Rest_DETAIL(a);
    int files = 0;
    // Walks every file under the trace folder, subfolders included.
    for (const auto& f : std::filesystem::recursive_directory_iterator(trace.path())) {
        if (!f.is_regular_file())
            continue;
        ++files;
        const std::string text = testenv::read_file(f.path());
        EXPECT_EQ(text.find(a.xApikey), std::string::npos) << f.path();
        EXPECT_EQ(text.find(sim.aesKey()), std::string::npos) << f.path();
    }
    // The six calls must leave at least seven files.
    EXPECT_GE(files, 7);
    // Refreshes szDate so the file name is built from the current date.
    engine.timeObj.GET_SYS_TIME();
    // The pending trace is named after the warehouse id, 4560, and the date.
    const std::string pending =
        testenv::read_file(trace.path() / "dedudodadoraz" /
                           ("get_pending_orders_of_4560___" + engine.timeObj.szDate + ".txt"));
    // rfind at position 0 is a starts-with test. This trace masks the key line as asterisks,
    // without the XApiKey prefix.
    EXPECT_EQ(
        pending.rfind(sim.hostName() +
                          "\r\nOrder/PendingOrdersWithStores\r\nPOST\r\n"
                          "application/json\r\nContent-Type: application/json\r\n\r\n********"
                          "\r\n\nBody : \r\n\n{ \"storeIds\": [123],  \"offset\":0 , \"limit\":20}"
                          "\r\n\n Encrypted Body : \r\n\n",
                      0),
        0u);
}

// Behind a front end that offers HTTP/2, the order paths (sent without a
// leading slash) would be refused; the client must stay on HTTP/1.1. An empty
// key still sends its header line, with nothing after the colon.
TEST_F(Platform, SpeaksHttp11ToAnHttp2FrontEndAndKeepsAnEmptyKeyHeader) {
    // A raw TLS server that offers HTTP/2 in ALPN and records each exchange.
    testtls::RawTlsServer front({.offerHttp2 = true});
    engine.platform.API_HOST = "localhost";
    engine.platform.API_PORT = static_cast<std::uint16_t>(front.port());
    engine.platform.API_CA_FILE = front.caFile();

    ORDER_CLASS order;
    order.orderId = 1001;
    order.storeId = 123;
    order.xApikey = "";  // a mirror row whose store is not configured
    engine.Prep_Get_Summarized_Order(order);
    // The server replies "{}", which counts as a body, so HTTP_Connect returns 3.
    EXPECT_EQ(engine.HTTP_Connect(engine.conObj), 3);
    EXPECT_EQ(engine.strReply, "{}");

    const auto got = front.exchanges();
    ASSERT_EQ(got.size(), 1u);
    // The client must not settle on h2 even when the server offers it.
    EXPECT_NE(got[0].alpn, "h2");
    const std::string& req = got[0].request;
    EXPECT_EQ(req.substr(0, req.find("\r\n")), "POST Order/GetSummarizedOrder HTTP/1.1");
    // Adding 2 keeps the line break that ends the last header, so the search can anchor XApiKey at
    // a line end.
    const std::string head = req.substr(0, req.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\nXApiKey:\r\n"), std::string::npos)
        << head;
}

// Every exchange is a new connection with the peer verified, but an engine's
// later exchanges resume its TLS session; another engine's never do.
TEST_F(Platform, AnEnginesLaterExchangesResumeItsTlsSession) {
    testtls::RawTlsServer server({});
    // Redirects an engine to the raw server, trusting that server's CA.
    const auto point_at = [&](HTTP_ENGINE& e) {
        e.platform.API_HOST = "localhost";
        e.platform.API_PORT = static_cast<std::uint16_t>(server.port());
        e.platform.API_CA_FILE = server.caFile();
    };
    point_at(engine);
    RESTAURANT a = store(123);
    for (int i = 0; i < 3; ++i) {
        // The first exchange makes a full handshake; the second and third resume that session.
        engine.Prep_GET_Rest_DETAIL(a);
        EXPECT_EQ(engine.HTTP_Connect(engine.conObj), 3);
    }
    // A second engine, configured from the same fixture, must not reuse the first engine's
    // session.
    HTTP_ENGINE other;
    configure(other, sim);
    point_at(other);
    other.Prep_GET_Rest_DETAIL(a);
    EXPECT_EQ(other.HTTP_Connect(other.conObj), 3);
    HTTP_ENGINE measuring;
    configure(measuring, sim);
    point_at(measuring);
    // With resumption switched off, both exchanges make full handshakes.
    measuring.platform.resume_tls_sessions = false;
    for (int i = 0; i < 2; ++i) {
        measuring.Prep_GET_Rest_DETAIL(a);
        EXPECT_EQ(measuring.HTTP_Connect(measuring.conObj), 3);
    }

    const auto got = server.exchanges();
    ASSERT_EQ(got.size(), 6u);
    std::vector<bool> resumed;
    for (const auto& ex : got) resumed.push_back(ex.resumed);
    // Three exchanges come from engine, one from other and two from measuring, in that order.
    EXPECT_EQ(resumed, (std::vector<bool>{false, true, true, false, false, false}));
}

}  // namespace
