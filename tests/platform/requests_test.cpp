// What each builder puts in the request descriptor, and the trace records the
// builders write, without a server.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/engine.h"
#include "support/openssl_ref.h"
#include "support/test_env.h"

namespace {

const std::string kKey = "K7mQ2xV9pL4sT8wZ1nB6cR3yH5jD0fGa";

class Builders : public ::testing::Test {
  protected:
    // Ids such as 9000000001 and 4000000001 exceed the signed 32-bit range, so the expected bodies
    // show whether the builders print them without truncation.
    void SetUp() override {
        FILE_CLASS::set_base_folder(trace.str());
        engine.fileObj = FILE_CLASS();
        engine.platform.API_HOST = "api.velnar.test";
        engine.platform.API_PORT = 8443;
        engine.platform.AES_KEY = kKey;
        store.storeId = 123;
        store.warehouseId = 9000000001;
        store.storeGroupId = 77;
        store.xApikey = "store-key-123";
        order.id = 5000000000123;
        order.orderId = 4000000001u;
        order.storeId = 123;
        order.xApikey = "order-key-456";
        order.client.userId = 8800000001;
    }
    // Strips the envelope and decrypts it with the OpenSSL reference and the same key, giving back
    // the plaintext the builder encrypted.
    std::string sent_plain() {
        return opensslref::decrypt_b64(kKey, opensslref::unwrap(engine.conObj.strJSONBody));
    }
    // Trace files land in a fixed subfolder of the temporary base folder.
    std::string trace_file(const std::string& name) {
        return testenv::read_file(trace.path() / "dedudodadoraz" / name);
    }

    testenv::TempDir trace;
    HTTP_ENGINE engine;
    RESTAURANT store;
    ORDER_CLASS order;
};

// One builder per row; plain is the JSON that must come out of the decrypted envelope.
struct Expected {
    const char* name;
    std::function<void(HTTP_ENGINE&, RESTAURANT&, ORDER_CLASS&)> build;
    const char* verb;
    const char* path;
    const char* key;
    const char* plain;  // nullptr: no body
};

TEST_F(Builders, EveryOperationFillsItsRequest) {
    // The approve body carries order.id, while the status change and summary carry orderId. The
    // store operations take warehouseId, and the menu takes storeGroupId.
    const Expected cases[] = {
        {"pending", [](auto& e, auto& s, auto&) { e.Prep_Get_Pending_Orders(s); }, "POST",
         "Order/PendingOrdersWithStores", "store-key-123",
         "{ \"storeIds\": [123],  \"offset\":0 , \"limit\":20}"},
        {"approve", [](auto& e, auto&, auto& o) { e.Prep_Approve_ORder(o); }, "POST",
         "Order/UpdateOrderStatus", "order-key-456",
         "{ \"orderId\": 5000000000123, \"orderStatus\": \"Approved\", \"storeId\":123, "
         "\"cancelReason\":null }"},
        {"status",
         [](auto& e, auto&, auto& o) {
             // Code 1075 must be written as "Delivery" in the body.
             o.orderStatus = 1075;
             e.Prep_Change_Order_Status(o);
         },
         "POST", "Order/UpdateOrderStatus", "order-key-456",
         "{ \"orderId\": 4000000001, \"orderStatus\": \"Delivery\", \"storeId\":123, "
         "\"cancelReason\":null }"},
        {"close", [](auto& e, auto& s, auto&) { e.Prep_CLOSE_REST(s); }, "POST",
         "/Store/DeActivateStore", "store-key-123",
         "{\n\"storeId\": 123,\n\"warehouseId\": 9000000001\n}"},
        {"open", [](auto& e, auto& s, auto&) { e.Prep_OPEN_REST(s); }, "POST",
         "/Store/ActivateStore", "store-key-123",
         "{\n\"storeId\": 123,\n\"warehouseId\": 9000000001\n}"},
        {"detail", [](auto& e, auto& s, auto&) { e.Prep_GET_Rest_DETAIL(s); }, "GET",
         "/Store/GetStoreDetail", "store-key-123", nullptr},
        {"menu", [](auto& e, auto& s, auto&) { e.Prep_Get_REST_MENU_EX(s); }, "POST",
         "/Menu/GetMenuDetailsByStoreAndStoreGroupId", "store-key-123",
         "{\"storeId\":123,\"storeGroupId\":77}"},
        {"summary", [](auto& e, auto&, auto& o) { e.Prep_Get_Summarized_Order(o); }, "POST",
         "Order/GetSummarizedOrder", "order-key-456",
         "{ \"orderId\": 4000000001, \"userId\":8800000001  }"},
    };
    // Rows share one engine, store and order, so the status set by one row stays for the later
    // rows.
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        // A stale body shows whether a builder without a body, such as the detail GET, clears it.
        engine.conObj.strJSONBody = "left over";
        c.build(engine, store, order);
        const CONNECTION_OBJECT& r = engine.conObj;
        EXPECT_EQ(r.actionVERB, c.verb);
        EXPECT_EQ(r.target_URL, c.path);
        EXPECT_EQ(r.domain, "api.velnar.test");
        EXPECT_EQ(r.port, 8443);
        EXPECT_EQ(r.pszAgent, "PelmoraPos_1.0");
        EXPECT_EQ(r.Accept_Types, "application/json");
        EXPECT_EQ(r.CONTENT_TYPE, "Content-Type: application/json\r\n");
        // Pending and store calls use the store's key; order calls use the order's key.
        EXPECT_EQ(r.Header_APIKEY, std::string("XApiKey: ") + c.key);
        if (c.plain) {
            EXPECT_EQ(sent_plain(), c.plain);
        } else {
            EXPECT_EQ(r.strJSONBody, "");
        }
    }
}

TEST_F(Builders, StatusChangeNamesTheStatusAndUnknownCodesSendApproved) {
    // Among these codes only 1025, 1050, 1075, 1100 and 1225 get their own word. 1110, 1030, 0 and
    // -1 all fall back to "Approved".
    const std::pair<int, const char*> names[] = {
        {1025, "Approved"},  {1050, "Prepared"}, {1075, "Delivery"},
        {1100, "Completed"}, {1225, "Rejected"}, {1110, "Approved"},
        {1030, "Approved"},  {0, "Approved"},    {-1, "Approved"},
    };
    for (const auto& [code, name] : names) {
        order.orderStatus = code;
        engine.Prep_Change_Order_Status(order);
        EXPECT_NE(sent_plain().find(std::string("\"orderStatus\": \"") + name + "\""),
                  std::string::npos)
            << code;
    }
}

TEST_F(Builders, RequestTracesHideTheKey) {
    engine.Prep_Approve_ORder(order);
    const std::string b64 = opensslref::unwrap(engine.conObj.strJSONBody);
    const std::string approve = trace_file("approve_order.txt");
    // The final 83 bytes are left out of the comparison. Before them come the host, path and verb,
    // then the headers with the key masked as asterisks, then the plain body and the encrypted
    // base64.
    EXPECT_EQ(approve.substr(0, approve.size() - 83),
              "api.velnar.test\r\nOrder/UpdateOrderStatus\r\nPOST\r\napplication/json\r\n"
              "Content-Type: application/json\r\n\r\nXApiKey: ********\r\n\nBody : \r\n\n"
              "{ \"orderId\": 5000000000123, \"orderStatus\": \"Approved\", \"storeId\":123, "
              "\"cancelReason\":null }\r\n\n Encrypted Body : \r\n\n" +
                  b64);

    order.orderStatus = 1050;
    // Status 1050 is traced to prepare_order.txt, not to approve_order.txt.
    engine.Prep_Change_Order_Status(order);
    const std::string prepare = trace_file("prepare_order.txt");
    // With the same cut, the compared part ends at the plain body.
    EXPECT_EQ(prepare.substr(0, prepare.size() - 83),
              "api.velnar.test\r\nOrder/UpdateOrderStatus\r\nPOST\r\napplication/json\r\n"
              "Content-Type: application/json\r\n\r\nXApiKey: ********\r\n\nBody : \r\n\n"
              "{ \"orderId\": 4000000001, \"orderStatus\": \"Prepared\", \"storeId\":123, "
              "\"cancelReason\":null }");
    // Neither the order's API key nor the envelope key may appear in the trace.
    EXPECT_EQ(approve.find("order-key-456"), std::string::npos);
    EXPECT_EQ(approve.find(kKey), std::string::npos);
}

}  // namespace
