// The substitute platform service, spoken to over real TLS. Request bodies are
// encrypted by the openssl command, a reference independent of both the
// service's code and the bridge's.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/sim_server.h"
#include "support/test_env.h"
#ifdef _WIN32
#include "support/openssl_ref.h"
#endif

namespace {

using testsim::Reply;
using testsim::SimServer;

// Two stores; the first one's orders include a text that is not JSON (an
// escaped quote and a brace inside a string, an unclosed array) and an id
// beyond 32 bits; the second one's order holds a byte that is not UTF-8.
const std::string kScenario = R"({
  "stores": [
    {"storeId": 123, "warehouseId": 4560, "storeGroupId": 77, "storeName": "Test Dürüm",
     "apiKey": "key-123-Kq7TtW0pXy", "active": true,
     "menus": [
       {"id": 5, "name": "Kebaplar", "items": [
         {"productId": 7100001, "productName": "Adana Kebap", "productDescription": "Acılı", "defaultPrimaryPrice": 12550},
         {"productId": 7100002, "productName": "Urfa, Kebap", "defaultPrimaryPrice": 12000}]},
       {"id": 6, "name": "İçecekler", "items": [
         {"productId": 7100005, "productName": "Ayran", "defaultPrimaryPrice": 2500}]}],
     "orders": [
       {"json": "{\"id\":1001,\"customerFullName\":\"Ali Er\",\"products\":[]}"},
       {"id": 1002, "json": "{\"id\":1002,\"orderNote\":\"a}b \\\"q\\\" ş\",\"x\":[{]}"},
       {"order": {"id": 4294967303, "customerFullName": "Büyük Numara"}}]},
    {"storeId": 456, "warehouseId": 7890, "storeGroupId": 88, "storeName": "Pideci",
     "apiKey": "key-456-Zr3LmN8vBc", "active": false,
     "orders": [{"id": 2001, "jsonHex": "7b226964223a323030312c226e616d65223a22dd227d"}]}
  ]
})";

// Turns each byte into two lowercase hex digits, high half first, so a 32-byte key becomes the 64
// digits that openssl's -K option takes; for example the byte 0xdd gives "dd". Only the
// non-Windows branch of openssl_encrypt calls it, hence [[maybe_unused]].
[[maybe_unused]] std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The byte is read as unsigned char so that c >> 4 stays within 0..15 for bytes of 0x80 and
    // above; a negative char would index outside digits.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// AES-256-ECB with PKCS#7, Base64 on one line, by the openssl command. The
// key is the throwaway one of this test's service.
std::string openssl_encrypt(const std::string& key, const std::string& plain) {
#ifdef _WIN32
    // No Windows openssl command under Wine: the Linux one, by the shared
    // reference (the same enc call).
    return opensslref::encrypt_b64(key, plain);
#else
    // popen opens the command for reading only, so the plain text reaches openssl through a file
    // named by -in, written in binary mode so its bytes pass unchanged.
    testenv::TempDir dir;
    const std::string in = dir.str() + "/plain";
    std::ofstream(in, std::ios::binary) << plain;
    // ECB needs no IV, and openssl enc pads with PKCS#7 by default. -base64 -A gives Base64 on one
    // line, which matters because the service refuses Base64 that holds a line break. The path is
    // single-quoted for the shell.
    const std::string cmd =
        "openssl enc -aes-256-ecb -K " + hex(key) + " -base64 -A -in '" + in + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void. On a failed popen the loop below is skipped and an empty string is returned.
    EXPECT_NE(p, nullptr);
    std::string out;
    char buf[512];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose yields the command's exit status, so a failing openssl marks the test failed and
    // prints the command; -1 stands in when no pipe was opened.
    EXPECT_EQ(p ? ::pclose(p) : -1, 0) << cmd;
    return out;
#endif
}

// The envelope as the bridge writes it.
std::string envelope(const std::string& base64) {
    // A single "value" member with CRLF line ends and a one-space indent. The Base64 text goes in
    // unescaped, since Base64 has no quote or backslash; "abc=" gives {\r\n "value": "abc="\r\n}.
    return "{\r\n \"value\": \"" + base64 + "\"\r\n}";
}

// Plain bodies in the bridge's templates.
std::string pending_body(long long storeId) {
    // The uneven spacing is kept as the template has it. pending_body(123) gives { "storeIds":
    // [123],  "offset":0 , "limit":20}.
    return "{ \"storeIds\": [" + std::to_string(storeId) + "],  \"offset\":0 , \"limit\":20}";
}
std::string approve_body(long long orderId, long long storeId) {
    return "{ \"orderId\": " + std::to_string(orderId) +
           ", \"orderStatus\": \"Approved\", \"storeId\":" + std::to_string(storeId) +
           ", \"cancelReason\":null }";
}
// orderId is unsigned, so callers pass the id already cut to 32 bits: the order 4294967303 is 2^32
// + 7 and is named here as 7.
std::string status_body(unsigned orderId, const std::string& name, long long storeId) {
    return "{ \"orderId\": " + std::to_string(orderId) + ", \"orderStatus\": \"" + name +
           "\", \"storeId\":" + std::to_string(storeId) + ", \"cancelReason\":null }";
}
// Used for both closing and opening a store; the service checks the warehouse against the store's
// own, so store_body(123, 9999) is refused.
std::string store_body(long long storeId, long long warehouseId) {
    return "{\n\"storeId\": " + std::to_string(storeId) +
           ",\n\"warehouseId\": " + std::to_string(warehouseId) + "\n}";
}
std::string menu_body(long long storeId, long long groupId) {
    return "{\"storeId\":" + std::to_string(storeId) +
           ",\"storeGroupId\":" + std::to_string(groupId) + "}";
}
// Like status_body, the order id is the 32-bit form.
std::string summary_body(unsigned orderId, long long userId) {
    return "{ \"orderId\": " + std::to_string(orderId) + ", \"userId\":" + std::to_string(userId) +
           "  }";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets its own service, built from kScenario in the constructor. The helpers add the
// chosen store's API key to every request and turn plain JSON into an encrypted envelope, so a
// test can name a store and a plain body and leave the wire format to the fixture.
class SimTest : public ::testing::Test {
  protected:
    explicit SimTest(const std::string& scenario = kScenario) : sim(scenario) {}

    // Each call looks up the key of the given store, so headers(456) speaks as store 456;
    // Content-Type is sent on every request.
    std::vector<std::string> headers(long long storeId) const {
        return {"Content-Type: application/json", "XApiKey: " + sim.apiKey(storeId)};
    }
    // The path of a POST: plain JSON, encrypted with the service's AES key by openssl, Base64,
    // wrapped in the envelope, then sent with the store's key.
    Reply post(long long storeId, const std::string& target, const std::string& plain) const {
        return sim.request("POST", target, headers(storeId),
                           envelope(openssl_encrypt(sim.aesKey(), plain)));
    }
    // The detail route is a GET and carries no body, so nothing is encrypted.
    Reply detail(long long storeId) const {
        return sim.request("GET", "/Store/GetStoreDetail", headers(storeId), "");
    }
    // Always asks as user 1.
    Reply summary(long long storeId, unsigned orderId) const {
        return post(storeId, "Order/GetSummarizedOrder", summary_body(orderId, 1));
    }
    Reply pending(long long storeId) const {
        return post(storeId, "Order/PendingOrdersWithStores", pending_body(storeId));
    }

    SimServer sim;
};

// A known route gives 200 with or without its leading slash, a known route with the wrong verb
// 405, and an unknown path 404.
TEST_F(SimTest, RoutesByPathWithOrWithoutItsLeadingSlash) {
    struct Case {
        const char* verb;
        const char* target;
        long status;
    };
    const Case cases[] = {
        {"GET", "/Store/GetStoreDetail", 200},
        {"GET", "Store/GetStoreDetail", 200},
        {"POST", "/Store/GetStoreDetail", 405},
        {"GET", "/Store/GetStoreDetails", 404},
        {"GET", "/", 404},
        {"POST", "Order/Nothing", 404},
    };
    for (const auto& c : cases) {
        // GET requests go without a body; the others get a validly encrypted "{}" so that only the
        // route or verb can decide the status.
        const std::string body =
            std::string(c.verb) == "GET" ? "" : envelope(openssl_encrypt(sim.aesKey(), "{}"));
        const Reply r = sim.request(c.verb, c.target, headers(123), body);
        // An HTTP error status is still a completed transfer, so curl reports CURLE_OK for the 404
        // and 405 cases too.
        EXPECT_EQ(r.curlCode, CURLE_OK) << c.target;
        EXPECT_EQ(r.status, c.status) << c.verb << " " << c.target;
    }
    // The helper sends the target without a leading slash; the next line sends the same route with
    // one.
    EXPECT_EQ(pending(123).status, 200);
    EXPECT_EQ(post(123, "/Order/PendingOrdersWithStores", pending_body(123)).status, 200);
}

// A missing or malformed key is answered with 401, a valid key of another store with 403, and
// neither kind of request closes the store.
TEST_F(SimTest, RefusesAMissingOrUnknownKeyAndChangesNothing) {
    // The body is validly encrypted for the right store and warehouse, so the key alone decides
    // each refusal.
    const std::string closeBody = envelope(openssl_encrypt(sim.aesKey(), store_body(123, 4560)));
    const std::string key = sim.apiKey(123);
    struct Case {
        const char* name;
        std::vector<std::string> headers;
    };
    // The key must match exactly: case, length and a single header all count. "XApiKey;" is curl's
    // form for sending the header with an empty value.
    const Case cases[] = {
        {"no key", {"Content-Type: application/json"}},
        {"unknown key", {"XApiKey: key-999-unknown"}},
        {"key in other case", {"XApiKey: " + std::string("KEY-123-Kq7TtW0pXy")}},
        {"key cut short", {"XApiKey: " + key.substr(0, key.size() - 1)}},
        {"key plus a character", {"XApiKey: " + key + "x"}},
        {"empty key", {"XApiKey;"}},
        {"two keys", {"XApiKey: " + key, "XApiKey: " + key}},
    };
    for (const auto& c : cases) {
        const Reply r = sim.request("POST", "/Store/DeActivateStore", c.headers, closeBody);
        EXPECT_EQ(r.status, 401) << c.name;
        EXPECT_TRUE(contains(r.body, "\"success\":false")) << c.name << ": " << r.body;
    }
    // These are the seven refused requests only, since no other request has gone out yet; none was
    // matched to a store and none was decrypted, so the key is checked before the body is opened.
    for (const auto& rec : sim.requests()) {
        EXPECT_FALSE(rec.keyStore.has_value()) << rec.seq;
        EXPECT_FALSE(rec.plain.has_value()) << "refused before decrypting";
    }
    EXPECT_TRUE(contains(detail(123).body, "\"active\":true"));

    // The other store's key is a valid key, but not for this store.
    const Reply other = sim.request("POST", "/Store/DeActivateStore", headers(456), closeBody);
    // The key is known but belongs to store 456, so the refusal is 403 rather than 401.
    EXPECT_EQ(other.status, 403);
    EXPECT_TRUE(contains(detail(123).body, "\"active\":true"));
}

// Store 456's own key is used throughout, so every refusal comes from the body; the store starts
// closed, so a body that wrongly got through would show as an open store.
TEST_F(SimTest, RefusesBodiesThatDoNotDecrypt) {
    const std::string plain = store_body(456, 7890);
    const std::string good = openssl_encrypt(sim.aesKey(), plain);
    // 32 characters, the key length AES-256 needs, so openssl accepts it and produces a
    // well-formed envelope that the service cannot open.
    const std::string otherKey = "0123456789abcdefghijklmnopqrstuv";
    struct Case {
        const char* name;
        std::string body;
    };
    // Twenty Base64 characters decode to 15 bytes (20 / 4 × 3), one short of a 16-byte AES block;
    // "not Base64" replaces the first four characters with asterisks.
    const Case cases[] = {
        {"empty body", ""},
        {"plain JSON, not an envelope", plain},
        {"not JSON", "value=" + good},
        {"value not a string", "{\"value\": 5}"},
        {"a second member", "{\"value\": \"" + good + "\", \"x\": 1}"},
        {"not Base64", envelope("****" + good.substr(4))},
        {"Base64 with a line break", envelope(good.substr(0, 8) + "\n" + good.substr(8))},
        {"Base64 cut short", envelope(good.substr(0, good.size() - 4))},
        {"15 bytes of ciphertext", envelope("AAAAAAAAAAAAAAAAAAAA")},
        {"encrypted with another key", envelope(openssl_encrypt(otherKey, plain))},
        {"decrypts, but not to JSON", envelope(openssl_encrypt(sim.aesKey(), "hello"))},
    };
    for (const auto& c : cases) {
        const Reply r = sim.request("POST", "/Store/ActivateStore", headers(456), c.body);
        EXPECT_EQ(r.status, 400) << c.name;
    }
    const auto recs = sim.requests();
    // One record per case, in the order sent, so record i belongs to case i. Each names store 456,
    // because the key is matched before decryption, keeps the body byte for byte, even the empty
    // one, and gives a non-empty reason.
    ASSERT_EQ(recs.size(), std::size(cases));
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].keyStore, 456) << cases[i].name;
        EXPECT_EQ(recs[i].body, cases[i].body) << cases[i].name;
        ASSERT_TRUE(recs[i].decryptError.has_value()) << cases[i].name;
        EXPECT_FALSE(recs[i].decryptError->empty()) << cases[i].name;
    }
    EXPECT_TRUE(contains(detail(456).body, "\"active\":false")) << "no refused body opened it";

    // The correct envelope on the same route and key then opens the store, which shows that the
    // refusals above were about the body alone.
    const Reply r = sim.request("POST", "/Store/ActivateStore", headers(456), envelope(good));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(contains(detail(456).body, "\"active\":true"));
}

TEST_F(SimTest, ApprovalAndStatusChangesShowInLaterSummaries) {
    // Returns "id status" from the first "data":{"id":N,"status":"..." in a summary reply, or "no
    // data in" followed by the reply, so a mismatch prints what came back. It expects id and
    // status as the first two members of data, in that order.
    const auto summaryStatus = [&](unsigned orderId) {
        const Reply r = summary(123, orderId);
        EXPECT_EQ(r.status, 200) << r.body;
        // static, so the pattern is compiled once for all calls.
        static const std::regex idAndStatus(R"re("data":\{"id":(\d+),"status":"([^"]*)")re");
        std::smatch m;
        if (!std::regex_search(r.body, m, idAndStatus))
            return "no data in " + r.body;
        return m[1].str() + " " + m[2].str();
    };
    EXPECT_EQ(summaryStatus(1001), "1001 WAITING_FOR_APPROVAL");
    const std::string before = pending(123).body;
    EXPECT_TRUE(contains(before, "\"id\":1001")) << before;
    // Store 123 has three orders in kScenario, all waiting at the start.
    EXPECT_TRUE(contains(before, "\"totalCount\":3")) << before;

    // After approval, order 1001 shows as APPROVED and leaves the pending list, which drops from 3
    // to 2.
    EXPECT_EQ(post(123, "Order/UpdateOrderStatus", approve_body(1001, 123)).status, 200);
    EXPECT_EQ(summaryStatus(1001), "1001 APPROVED");
    const std::string after = pending(123).body;
    EXPECT_FALSE(contains(after, "\"id\":1001")) << "approved orders leave the pending list";
    EXPECT_TRUE(contains(after, "\"totalCount\":2")) << after;

    // Status changes and summaries carry the id cut to 32 bits; the reply
    // names the full id.
    EXPECT_EQ(summaryStatus(7), "4294967303 WAITING_FOR_APPROVAL");
    // The approval names the full id as a long long, while the status changes in the loop use its
    // 32-bit form, 7.
    EXPECT_EQ(post(123, "Order/UpdateOrderStatus", approve_body(4294967303LL, 123)).status, 200);
    // Each status is sent in mixed case and expected back upper-cased; the list ends with
    // Approved, so a status can be set again after Rejected.
    for (const char* name : {"Prepared", "Delivery", "Completed", "Rejected", "Approved"}) {
        EXPECT_EQ(post(123, "Order/UpdateOrderStatus", status_body(7, name, 123)).status, 200);
        std::string word = name;
        // toupper gets an unsigned char value, because passing a negative char to it is undefined.
        for (auto& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(summaryStatus(7), "4294967303 " + word);
    }

    struct Refused {
        const char* name;
        long long store;
        std::string body;
        long status;
    };
    // Each case names the store whose key is sent, the body and the status expected; a 400, 403 or
    // 404 must leave order 1002 waiting, as checked after the loop.
    const Refused refused[] = {
        {"unknown status name", 123, status_body(1002, "Cooking", 123), 400},
        {"status name in other case", 123, status_body(1002, "approved", 123), 400},
        {"unknown order", 123, approve_body(999, 123), 404},
        {"order of the other store", 456, approve_body(1002, 456), 404},
        {"storeId not the key's", 123, approve_body(1002, 456), 403},
        {"no orderId", 123, "{ \"orderStatus\": \"Approved\", \"storeId\":123 }", 400},
    };
    for (const auto& c : refused)
        EXPECT_EQ(post(c.store, "Order/UpdateOrderStatus", c.body).status, c.status) << c.name;
    EXPECT_EQ(summaryStatus(1002), "1002 WAITING_FOR_APPROVAL");
    // A summary of an unknown order and of another store's order is answered with 404 in the same
    // way.
    EXPECT_EQ(summary(123, 999).status, 404);
    EXPECT_EQ(summary(456, 1002).status, 404) << "another store's order is not found";

    // reset puts every order back to its starting status: 1001 and the large id both wait again.
    sim.reset();
    EXPECT_EQ(summaryStatus(1001), "1001 WAITING_FOR_APPROVAL");
    EXPECT_EQ(summaryStatus(7), "4294967303 WAITING_FOR_APPROVAL");
}

TEST_F(SimTest, CloseAndOpenChangeTheDetailActiveFlag) {
    // Returns a string rather than a bool so that a failure prints the whole detail reply.
    const auto active = [&]() {
        const std::string body = detail(123).body;
        if (contains(body, "\"active\":true"))
            return std::string("true");
        if (contains(body, "\"active\":false"))
            return std::string("false");
        return "neither: " + body;
    };
    EXPECT_EQ(active(), "true");
    EXPECT_EQ(post(123, "/Store/DeActivateStore", store_body(123, 4560)).status, 200);
    EXPECT_EQ(active(), "false");
    // Closing a closed store still answers 200 and leaves it closed.
    EXPECT_EQ(post(123, "/Store/DeActivateStore", store_body(123, 4560)).status, 200);
    EXPECT_EQ(active(), "false") << "closing twice leaves it closed";
    EXPECT_EQ(post(123, "/Store/ActivateStore", store_body(123, 4560)).status, 200);
    EXPECT_EQ(active(), "true");

    // A warehouse that is not the store's is refused with 403 and a body without warehouseId with
    // 400; neither changes the flag, which stays true.
    EXPECT_EQ(post(123, "/Store/DeActivateStore", store_body(123, 9999)).status, 403)
        << "a warehouse that is not the store's";
    EXPECT_EQ(post(123, "/Store/DeActivateStore", "{\"storeId\": 123}").status, 400);
    EXPECT_EQ(active(), "true");

    // The detail carries every key the bridge reads, "id" first.
    const std::string d = detail(123).body;
    // The first place the letters id occur must be just inside "id":123, after its opening quote.
    // If that key starts at position 1, find("id") returns 2; any earlier key with lowercase id in
    // its name would fail this.
    EXPECT_EQ(d.find("id"), d.find("\"id\":123") + 1) << d;
    for (const char* key : {"\"integrationIsActive\":true", "\"warehouseId\":4560",
                            "\"storeGroupId\":77", "\"storeName\":\"Test Dürüm\""})
        EXPECT_TRUE(contains(d, key)) << key << " in " << d;
    // The state dump lists stores and orders in scenario order, with the large id kept whole; the
    // close and open above left store 123 active.
    EXPECT_EQ(sim.state(),
              R"({"stores":[{"storeId":123,"active":true},{"storeId":456,"active":false}],)"
              R"("orders":[{"id":1001,"storeId":123,"status":"WAITING_FOR_APPROVAL"},)"
              R"({"id":1002,"storeId":123,"status":"WAITING_FOR_APPROVAL"},)"
              R"({"id":4294967303,"storeId":123,"status":"WAITING_FOR_APPROVAL"},)"
              R"({"id":2001,"storeId":456,"status":"WAITING_FOR_APPROVAL"}]})");
}

// The order texts from the scenario are placed in the reply exactly as given, not parsed or
// rewritten: the escaped quotes, the brace inside a string and the unclosed array all come back
// unchanged, and totalCount is 3.
TEST_F(SimTest, PendingRepliesCarryTheOrderTextsByteForByte) {
    const std::string store123 = pending(123).body;
    EXPECT_EQ(store123,
              R"({"success":true,"message":null,"data":{"storeId":123,"pendingOrderDetailsDTOS":[)"
              R"({"id":1001,"customerFullName":"Ali Er","products":[]},)"
              R"({"id":1002,"orderNote":"a}b \"q\" ş","x":[{]},)"
              R"({"id":4294967303,"customerFullName":"Büyük Numara"})"
              R"(],"totalCount":3}})");
    const std::string store456 = pending(456).body;
    // The reply keeps the single byte \xdd as it is, neither replaced nor escaped.
    EXPECT_TRUE(contains(store456, "[{\"id\":2001,\"name\":\"\xdd\"}]"))
        << "a byte that is not UTF-8";

    // offset and limit pick from the listed orders.
    const Reply page = post(123, "Order/PendingOrdersWithStores",
                            "{ \"storeIds\": [123],  \"offset\":1 , \"limit\":1}");
    EXPECT_TRUE(contains(page.body, "[{\"id\":1002,")) << page.body;
    EXPECT_TRUE(contains(page.body, "\"totalCount\":1")) << page.body;
    // Asking for store 456's orders with store 123's key is refused with 403; a body without
    // storeIds gets 400.
    EXPECT_EQ(post(123, "Order/PendingOrdersWithStores", pending_body(456)).status, 403);
    EXPECT_EQ(post(123, "Order/PendingOrdersWithStores", "{ \"offset\":0 }").status, 400);

    // Added orders are listed after the others; an order set back to the
    // pending word is listed again.
    sim.add_order(123, R"({"id":1003,"note":"yeni"})");
    sim.set_order_status(1001, "APPROVED");
    EXPECT_TRUE(contains(pending(123).body,
                         R"([{"id":1002,"orderNote":"a}b \"q\" ş","x":[{]},)"
                         R"({"id":4294967303,"customerFullName":"Büyük Numara"},)"
                         R"({"id":1003,"note":"yeni"}])"));
    // Setting 1001 back to WAITING_FOR_APPROVAL lists it again, in its first place.
    sim.set_order_status(1001, "WAITING_FOR_APPROVAL");
    EXPECT_TRUE(contains(pending(123).body, R"([{"id":1001,)"));
}

TEST_F(SimTest, MenuReplyHasTheShapeTheMenuCutterNeeds) {
    const Reply r = post(123, "/Menu/GetMenuDetailsByStoreAndStoreGroupId", menu_body(123, 77));
    ASSERT_EQ(r.status, 200) << r.body;
    // The checks below are on the text of the reply, by position, since that layout is what the
    // menu cutter relies on.
    const std::string& m = r.body;
    const auto headers = m.find("\"menuHeaderInfos\"");
    const auto items = m.find("\"foodMenuItemDetailsDTOs\"");
    ASSERT_NE(headers, std::string::npos);
    ASSERT_NE(items, std::string::npos);
    // "menuHeaderInfos" must come before the first menu's id 5, and that id before the item list.
    EXPECT_LT(headers, m.find("\"id\":5")) << "the first menu's id follows the headers";
    EXPECT_LT(m.find("\"id\":5"), items);
    // The item list is closed by }]}, and every item ends with "status".
    const auto close = m.find("}]},", items);
    ASSERT_NE(close, std::string::npos) << m;
    EXPECT_EQ(m.find("]", items), close + 1) << "the first ] after the items closes them";
    const std::string list = m.substr(items, close - items);
    std::size_t count = 0;
    // Walks the items one {"id": at a time. Each item's "status" must come before the next item
    // starts; for the last item next is npos, the largest value, so that check always holds.
    for (auto at = list.find("{\"id\":"); at != std::string::npos;
         at = list.find("{\"id\":", at + 1)) {
        const auto status = list.find("\"status\"", at);
        ASSERT_NE(status, std::string::npos);
        const auto next = list.find("{\"id\":", at + 1);
        EXPECT_LT(status, next) << "item " << count << " has its own status";
        // A key missing from an item makes find return npos, which is not less than status, so the
        // test fails.
        for (const char* key : {"\"menuId\"", "\"productId\"", "\"productName\"",
                                "\"productDescription\"", "\"defaultPrimaryPrice\""})
            EXPECT_LT(list.find(key, at), status) << key << " in item " << count;
        ++count;
    }
    // Two items in menu 5 and one in menu 6, three in all.
    EXPECT_EQ(count, 3u);
    // Urfa's comma survives, its missing description is served as an empty string, and Ayran
    // carries the id of its own menu, 6.
    for (const char* part : {"\"productId\":7100001,\"productName\":\"Adana Kebap\"",
                             "\"productName\":\"Urfa, Kebap\",\"productDescription\":\"\"",
                             "\"defaultPrimaryPrice\":12550", "\"menuId\":6,\"productId\":7100005"})
        EXPECT_TRUE(contains(m, part)) << part;

    // Group 88 is store 456's, so store 123 may not ask for it.
    EXPECT_EQ(post(123, "/Menu/GetMenuDetailsByStoreAndStoreGroupId", menu_body(123, 88)).status,
              403);
}

TEST_F(SimTest, RecordKeepsEachRequestExactlyAndNoSecret) {
    const std::string plain = pending_body(123);
    const std::string sent = envelope(openssl_encrypt(sim.aesKey(), plain));
    ASSERT_EQ(sim.request("POST", "Order/PendingOrdersWithStores", headers(123), sent).status, 200);
    ASSERT_EQ(detail(456).status, 200);
    // A syntactically valid envelope whose value holds bytes that are not UTF-8; it is refused
    // with 400 but still recorded.
    const std::string odd = "{\"value\": \"\xff\xfe\"}";
    ASSERT_EQ(sim.request("POST", "Order/UpdateOrderStatus", headers(123), odd).status, 400);
    // state() goes to a control route, which is not recorded, so three records remain.
    sim.state();  // controls are not recorded

    const auto recs = sim.requests();
    ASSERT_EQ(recs.size(), 3u);
    const auto& p = recs[0];
    // Sequence numbers start at 1.
    EXPECT_EQ(p.seq, 1);
    EXPECT_EQ(p.verb, "POST");
    EXPECT_EQ(p.target, "Order/PendingOrdersWithStores");
    EXPECT_EQ(p.version, "HTTP/1.1");
    EXPECT_EQ(p.body, sent);
    EXPECT_EQ(p.plain, plain);
    EXPECT_FALSE(p.decryptError.has_value());
    EXPECT_EQ(p.keyStore, 123);
    EXPECT_EQ(p.status, 200);
    EXPECT_FALSE(p.injected);
    // Header lookup ignores case: the request sent Content-Type, and content-type finds it. The
    // key's value is recorded only as asterisks, and Content-Length matches the envelope's length.
    EXPECT_EQ(p.header("content-type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(p.header("XApiKey"), std::vector<std::string>{"********"});
    EXPECT_EQ(p.header("Content-Length"), std::vector<std::string>{std::to_string(sent.size())});
    // No name that the server itself adds appears among the headers, only the ones the client
    // sent.
    for (const auto& [name, value] : p.headers)
        EXPECT_NE(name, "REMOTE_ADDR") << "only headers that were sent";

    EXPECT_EQ(recs[1].verb, "GET");
    EXPECT_EQ(recs[1].target, "/Store/GetStoreDetail");
    EXPECT_EQ(recs[1].body, "");
    EXPECT_EQ(recs[1].keyStore, 456);
    // A GET body is not decrypted, so there is no plain text.
    EXPECT_FALSE(recs[1].plain.has_value());
    EXPECT_GT(p.remotePort, 0);
    EXPECT_GT(recs[1].remotePort, 0);

    EXPECT_EQ(recs[2].body, odd) << "bytes that are not UTF-8 come back exactly";
    EXPECT_EQ(recs[2].status, 400);

    // The record says whose key came; neither key itself is in the file.
    const std::string file = testenv::read_file(sim.recordFile());
    // The record file holds neither the AES key nor either store's API key.
    EXPECT_FALSE(contains(file, sim.aesKey()));
    EXPECT_FALSE(contains(file, sim.apiKey(123)));
    EXPECT_FALSE(contains(file, sim.apiKey(456)));
}

TEST_F(SimTest, FaultsFailOrStallTheNextReplies) {
    // The next two requests get the injected 500 and body instead of being served, so the close
    // does not happen.
    sim.fail_next(2, 500, R"({"error":"boom"})");
    const std::string close = store_body(123, 4560);
    for (int i = 0; i < 2; ++i) {
        const Reply r = post(123, "/Store/DeActivateStore", close);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, R"({"error":"boom"})");
    }
    EXPECT_TRUE(contains(detail(123).body, "\"active\":true")) << "failed requests change nothing";
    // Three records: the two injected replies, then the detail request, which was served normally.
    auto recs = sim.requests();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_TRUE(recs[0].injected);
    EXPECT_TRUE(recs[1].injected);
    EXPECT_FALSE(recs[2].injected);

    // An empty string as the body gives a 200 with no body at all.
    sim.fail_next(1, 200, std::string());
    const Reply empty = detail(123);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "") << "a 200 with no body at all";

    // A stalled reply outlasts the client's time-out; the one after is served.
    // Should a busy machine keep the request from the service within the
    // time-out, the stall waits for the next one, which still gets its reply.
    sim.stall_next(1, 60000);
    // The client gives up after 3000 ms against a 60000 ms stall, so curl reports a time-out.
    const Reply cut = sim.request("GET", "/Store/GetStoreDetail", headers(123), "", 3000);
    EXPECT_EQ(cut.curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(detail(123).status, 200);
    // Stopping the service does not wait for the stalled reply (the fixture's
    // destructor would otherwise hang for a minute).
}

// A cut reply: the platform acts, the header and the first bytes of the body
// arrive, then the connection is reset. Given cut points and random ones.
TEST_F(SimTest, CutRepliesEndInATransportErrorAfterThePlatformActed) {
    // Depending on when the reset reaches curl, the cut shows as a receive error or as a partial
    // transfer; both count.
    const auto cutShort = [](const Reply& r) {
        return r.curlCode == CURLE_RECV_ERROR || r.curlCode == CURLE_PARTIAL_FILE;
    };
    const std::string ok = R"({"success":true,"message":null})";

    // The next request to this route gets the first 5 bytes of its body, then a reset; its own
    // reply is ok, so 5 bytes are {"suc. The approval still takes effect.
    sim.cut_next(1, "Order/UpdateOrderStatus", 5);
    const Reply approve = post(123, "Order/UpdateOrderStatus", approve_body(1001, 123));
    EXPECT_TRUE(cutShort(approve)) << "curl " << approve.curlCode;
    EXPECT_EQ(approve.body, ok.substr(0, 5));
    EXPECT_TRUE(contains(sim.state(), R"({"id":1001,"storeId":123,"status":"APPROVED"})"))
        << "the approval took effect: " << sim.state();

    // At byte 0 nothing of the body comes; past the end, all but its last byte.
    const std::string full = detail(123).body;
    // An empty route matches any route. Cut at 0, the status line arrives (200) but no body.
    sim.cut_next(1, "", 0);
    const Reply none = detail(123);
    EXPECT_TRUE(cutShort(none)) << "curl " << none.curlCode;
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "");
    // A point past the end of the body is held to one byte short of it, so the record's cut is
    // full.size() - 1.
    sim.cut_next(1, "", 1 << 30);
    const Reply most = detail(123);
    EXPECT_TRUE(cutShort(most)) << "curl " << most.curlCode;
    EXPECT_EQ(most.body, full.substr(0, full.size() - 1));

    // Random points, each inside the body; the route limits the fault.
    const std::string list = pending(123).body;
    // No cut point given: each of the next four replies on this route is cut at some point inside
    // its body; other routes are not affected.
    sim.cut_next(4, "Order/PendingOrdersWithStores");
    EXPECT_EQ(detail(123).curlCode, CURLE_OK) << "another route is not cut";
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) {
        const Reply r = pending(123);
        EXPECT_TRUE(cutShort(r)) << "curl " << r.curlCode;
        // Each cut body must be a prefix of the full list reply.
        EXPECT_EQ(list.compare(0, r.body.size(), r.body), 0) << "a prefix of the reply";
        got.push_back(r.body);
    }
    EXPECT_EQ(pending(123).body, list) << "the fault is used up";

    const auto recs = sim.requests();
    // Eleven requests: approve, full detail, two cut details, the full list, the uncut detail,
    // four cut lists and the last full list.
    ASSERT_EQ(recs.size(), 11u);
    EXPECT_FALSE(recs[0].injected) << "a cut reply was served";
    EXPECT_EQ(recs[0].status, 200);
    EXPECT_EQ(recs[0].cut, 5);
    EXPECT_EQ(recs[2].cut, 0);
    // The cut of 1 << 30 was recorded as one byte short of the body.
    EXPECT_EQ(recs[3].cut, static_cast<long>(full.size()) - 1);
    EXPECT_FALSE(recs[5].cut.has_value());
    for (int i = 0; i < 4; ++i) {
        const auto& r = recs[6 + i];
        ASSERT_TRUE(r.cut.has_value());
        EXPECT_LT(*r.cut, static_cast<long>(list.size()));
        // The bytes that arrive match the recorded cut point exactly.
        EXPECT_EQ(static_cast<long>(got[i].size()), *r.cut) << "exactly the bytes sent arrive";
    }
    EXPECT_FALSE(recs[10].cut.has_value());
}

// The platform acts and then the fault's reply goes out instead of its own:
// what a broken reply to a request that took effect looks like.
TEST_F(SimTest, ServeFirstActsAndThenSendsTheFaultsReply) {
    // Each case is a status and body that the fault sends in place of the platform's own reply.
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"empty 200", 200, ""},
        {"truncated 200", 200, R"({"success":tr)"},
        {"502 from a proxy", 502, "<html>Bad Gateway</html>"},
        {"10 MB 200", 200, std::string(10u << 20, 'x')},
    };
    // open starts true and flips before each case, so the first case closes the store, the second
    // opens it, and so on; each detail then shows that the platform acted.
    bool open = true;
    for (const auto& c : cases) {
        sim.fail_next(1, c.status, c.body, "", true);
        open = !open;
        const Reply r = post(123, open ? "/Store/ActivateStore" : "/Store/DeActivateStore",
                             store_body(123, 4560));
        EXPECT_EQ(r.curlCode, CURLE_OK) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        // == rather than EXPECT_EQ, so a failure prints only the size rather than a 10 MB body.
        EXPECT_TRUE(r.body == c.body) << c.name << ": " << r.body.size() << " bytes";
        EXPECT_TRUE(contains(detail(123).body, open ? "\"active\":true" : "\"active\":false"))
            << c.name << ": the platform acted";
    }
    // A request the platform refuses keeps its own status in the record.
    sim.fail_next(1, 200, std::nullopt, "Order/UpdateOrderStatus", true);
    EXPECT_EQ(post(123, "Order/UpdateOrderStatus", approve_body(999, 123)).status, 200);

    const auto recs = sim.requests();
    // Each case made two requests, the post and a detail, so records 2i and 2i+1 belong to case i;
    // the ninth record, index 8, is the approval.
    ASSERT_EQ(recs.size(), 9u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_FALSE(recs[2 * i].injected) << cases[i].name;
        EXPECT_EQ(recs[2 * i].status, cases[i].status) << cases[i].name;
        // status is what was sent, servedStatus what the platform produced, and the detail after
        // each post has no servedStatus, since the fault covers one request only.
        EXPECT_EQ(recs[2 * i].servedStatus, 200) << cases[i].name;
        EXPECT_EQ(recs[2 * i].platformStatus(), 200) << cases[i].name;
        EXPECT_FALSE(recs[2 * i + 1].servedStatus.has_value()) << "only the next request";
    }
    EXPECT_EQ(recs[8].status, 200);
    EXPECT_EQ(recs[8].servedStatus, 404);
    EXPECT_EQ(recs[8].platformStatus(), 404);

    // "serve" without a status to send is refused.
    const Reply bad = sim.request("POST", "/__sim/fault", {"Content-Type: application/json"},
                                  R"({"count":1,"serve":true})");
    EXPECT_EQ(bad.status, 400);
}

// The alternate certificate: every new handshake presents it, also for a
// client that holds a session it resumed just before (a resumed handshake
// sends no certificate, so that client would never notice), until it is
// switched off; a session made under it is not resumed after that.
TEST(SimCertificates, AlternateCertificateFailsVerificationUntilSwitchedBack) {
    SimServer sim(kScenario);
    // A curl share handle that shares TLS sessions, so later requests made with it can resume a
    // session; it is released by curl_share_cleanup.
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> share(curl_share_init(),
                                                                 &curl_share_cleanup);
    ASSERT_TRUE(share);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    const std::vector<std::string> h = {"XApiKey: " + sim.apiKey(123)};
    const auto detail = [&](bool shared) {
        return sim.request("GET", "/Store/GetStoreDetail", h, "", testsim::kRequestLimitMs,
                           shared ? share.get() : nullptr);
    };

    // The first request makes a full handshake and the second, through the same share handle,
    // resumes it.
    ASSERT_EQ(detail(true).status, 200);
    ASSERT_EQ(detail(true).status, 200);
    auto recs = sim.requests();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_FALSE(recs[0].tlsResumed);
    ASSERT_TRUE(recs[1].tlsResumed) << "the client resumes its session";

    // While the alternate is on, the resuming client and a fresh one both fail verification before
    // any HTTP; the status is 0 and nothing reaches the record.
    sim.use_alternate_certificate(true);
    for (int i = 0; i < 2; ++i) {
        const Reply r = detail(true);
        EXPECT_EQ(r.curlCode, CURLE_PEER_FAILED_VERIFICATION) << "resuming client, try " << i;
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(detail(false).curlCode, CURLE_PEER_FAILED_VERIFICATION) << "a new client";
    EXPECT_EQ(sim.requests().size(), 2u) << "nothing went out while it was on";

    // A client that checks no names gets through, and keeps that session.
    const auto unchecked = [&] {
        return sim.request("GET", "/Store/GetStoreDetail", h, "", testsim::kRequestLimitMs,
                           share.get(), false);
    };
    // These two requests are records 2 and 3; the second is not resumed, though the share handle
    // holds the session from the first.
    ASSERT_EQ(unchecked().status, 200);
    ASSERT_EQ(unchecked().status, 200);
    recs = sim.requests();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_FALSE(recs[3].tlsResumed) << "no resumption while the alternate is on";

    // Switched back: records 4 and 5 are the two checked clients; record 6 does not resume the
    // session made under the alternate, and record 7 resumes the new one.
    sim.use_alternate_certificate(false);
    const Reply back = detail(true);
    EXPECT_EQ(back.curlCode, CURLE_OK);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(detail(false).status, 200);
    ASSERT_EQ(unchecked().status, 200);
    ASSERT_EQ(unchecked().status, 200);
    recs = sim.requests();
    ASSERT_EQ(recs.size(), 8u);
    EXPECT_FALSE(recs[6].tlsResumed) << "a session made under the alternate is not resumed";
    EXPECT_TRUE(recs[7].tlsResumed) << "sessions resume again";

    // Turned on and then reset: the reset turns it off again.
    sim.use_alternate_certificate(true);
    sim.reset();
    EXPECT_EQ(detail(false).status, 200) << "a reset switches it off";
}

TEST(SimCertificates, ANameNotOnTheCertificateIsRefused) {
    // The service presents a certificate whose names do not cover the host, so the handshake fails
    // and no request is recorded.
    SimServer sim(kScenario, SimServer::Options{.wrongNameCertificate = true});
    const Reply r =
        sim.request("GET", "/Store/GetStoreDetail", {"XApiKey: " + sim.apiKey(123)}, "");
    EXPECT_EQ(r.curlCode, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sim.requests().empty()) << "nothing was sent";
}

// The sample scenario serves the two stores of the sample POS data, with
// their keys and ids, and menus whose product codes partly match its stock.
TEST(SimSample, ServesTheStoresOfTheSamplePosData) {
    // The sample SQL fixture supplies the stores' key, warehouse, group, store id and name, and
    // the seven-digit codes of its stock.
    const std::string sql =
        testenv::read_file(std::string(PELMORA_FIXTURES_DIR) + "/sample_data.sql");
    const std::regex row(R"(\('([^']+)',\s*'[^']*',\s*(\d+), (\d+), (\d+), '([^']+)')");
    // Each match refers into sql, which lives to the end of the test, so the stored matches stay
    // valid.
    std::vector<std::smatch> stores;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), row); it != std::sregex_iterator();
         ++it)
        stores.push_back(*it);
    // The sample data holds exactly two stores.
    ASSERT_EQ(stores.size(), 2u);
    std::vector<std::string> skus;
    // A quoted seven-digit code followed by a closing bracket counts as a stock code.
    const std::regex sku(R"('(\d{7})'\))");
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), sku); it != std::sregex_iterator();
         ++it)
        skus.push_back((*it)[1]);
    ASSERT_FALSE(skus.empty());

    SimServer sim(SimServer::sample_scenario());
    for (const auto& s : stores) {
        // The capture groups map in the order of the row pattern: key, warehouse, group, store id,
        // then the name in s[5].
        const std::string key = s[1], warehouse = s[2], group = s[3], store = s[4];
        const std::vector<std::string> h = {"Content-Type: application/json", "XApiKey: " + key};
        const Reply d = sim.request("GET", "/Store/GetStoreDetail", h, "");
        ASSERT_EQ(d.status, 200) << "the key of store " << store;
        EXPECT_TRUE(contains(d.body, "\"id\":" + store + ","));
        EXPECT_TRUE(contains(d.body, "\"warehouseId\":" + warehouse + ","));
        EXPECT_TRUE(contains(d.body, "\"storeGroupId\":" + group + ","));
        EXPECT_TRUE(contains(d.body, "\"storeName\":\"" + std::string(s[5]) + "\""));

        const auto encrypted = [&](const std::string& plain) {
            return envelope(openssl_encrypt(sim.aesKey(), plain));
        };
        const Reply p = sim.request("POST", "Order/PendingOrdersWithStores", h,
                                    encrypted(pending_body(std::stoll(store))));
        // Each store has at least one pending order, and the orders carry the keys checked below.
        EXPECT_TRUE(contains(p.body, "\"pendingOrderDetailsDTOS\":[{\"id\":")) << store;
        for (const char* key : {"\"customerFullName\"", "\"orderApproval\"", "\"products\":[{",
                                "\"headerName\"", "\"itemNames\"", "\"orderNote\""})
            EXPECT_TRUE(contains(p.body, key)) << key << " in the orders of " << store;

        const Reply m = sim.request("POST", "/Menu/GetMenuDetailsByStoreAndStoreGroupId", h,
                                    encrypted(menu_body(std::stoll(store), std::stoll(group))));
        ASSERT_EQ(m.status, 200);
        int matched = 0;
        int unmatched = 0;
        const std::regex product("\"productId\":(\\d+),\"productName\"");
        // Counts the menu's product ids that are among the stock codes and those that are not;
        // both counts must be above zero, so the codes match the stock only in part.
        for (auto it = std::sregex_iterator(m.body.begin(), m.body.end(), product);
             it != std::sregex_iterator(); ++it)
            (std::find(skus.begin(), skus.end(), (*it)[1].str()) != skus.end() ? matched
                                                                               : unmatched)++;
        EXPECT_GT(matched, 0) << store;
        EXPECT_GT(unmatched, 0) << store;
    }
}

}  // namespace
