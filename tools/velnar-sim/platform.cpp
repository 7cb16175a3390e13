/*
 * Answers each API request: it matches the path and verb against the route table, finds the store
 * from the XApiKey header, and opens the encrypted body with the AES key. It then checks that the
 * body is UTF-8 JSON, reads or changes the live Scenario and builds the reply. One mutex guards
 * the live state, the armed fault and the cut random generator. The condition variable wakes tests
 * waiting for orders or for a fault to be taken, and ends stalls on shut-down. Facts about each
 * request go into the Outcome for the record.
 */
#include "platform.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "replies.h"

namespace sim {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
// A body opened with another key decrypts to random bytes, which are not;
// the platform then says it could not decrypt, whatever the padding said.
bool well_formed_utf8(const std::string& text) {
    // Example: "é" is C3 A9. The lead gives cp 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at
    // least 0x80. An overlong C0 80 decodes to 0 and fails the minimum. ED A0 80 decodes to 0xD800
    // and fails as a surrogate. A stray continuation byte (80..BF) or a byte F8..FF matches no
    // lead.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        unsigned min = 0, cp = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is refused.
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

using Json = nlohmann::json;

// One value per route; Detail is the only one answered without opening a body.
enum class Op { Pending, UpdateStatus, Close, Open, Detail, Menu, Summary };

struct Route {
    const char* path;  // without its leading '/'
    const char* verb;
    Op op;
};

// Paths are compared exactly and case-sensitively, after one leading '/' is removed. A known path
// asked with another verb gets 405.
constexpr Route kRoutes[] = {
    {"Order/PendingOrdersWithStores", "POST", Op::Pending},
    {"Order/UpdateOrderStatus", "POST", Op::UpdateStatus},
    {"Store/DeActivateStore", "POST", Op::Close},
    {"Store/ActivateStore", "POST", Op::Open},
    {"Store/GetStoreDetail", "GET", Op::Detail},
    {"Menu/GetMenuDetailsByStoreAndStoreGroupId", "POST", Op::Menu},
    {"Order/GetSummarizedOrder", "POST", Op::Summary},
};

// The status names the bridge sends, and the words later summaries report.
const std::map<std::string, std::string> kStatusWords = {
    {"Approved", "APPROVED"},   {"Prepared", "PREPARED"}, {"Delivery", "DELIVERY"},
    {"Completed", "COMPLETED"}, {"Rejected", "REJECTED"},
};

// Every refusal is an error_reply body carrying the given status.
HttpReply refuse(int status, const std::string& message) {
    return {status, error_reply(message)};
}

// Reads an integer member of the decrypted body; refuses anything else.
std::optional<std::int64_t> int_member(const Json& body, const char* key) {
    // A missing member, a string "5" and a float 5.0 all give nullopt; callers then refuse or fall
    // back to a default.
    if (!body.contains(key) || !body[key].is_number_integer())
        return std::nullopt;
    return body[key].get<std::int64_t>();
}

HttpReply missing(const char* key) {
    return refuse(400, std::string("\"") + key + "\" is missing or not an integer");
}

}  // namespace

// Removes one leading '/' only, so "//x" becomes "/x".
std::string route_of(const std::string& path) {
    return !path.empty() && path.front() == '/' ? path.substr(1) : path;
}

// serve changes only state_; initial_ keeps the scenario as it was given, restored state included.
Platform::Platform(Scenario scenario, std::string aesKey)
    : initial_(std::move(scenario)), state_(initial_), aesKey_(std::move(aesKey)) {}

// "/__sim/x" and "__sim/x" both count; "/__sim" alone does not.
bool Platform::is_control(const std::string& path) {
    return route_of(path).rfind("__sim/", 0) == 0;
}

// Ids are compared in full across every store; a duplicate is refused with false and nothing is
// added.
bool Platform::add_order(Order order) {
    std::lock_guard lock(mutex_);
    for (const auto& o : state_.orders)
        if (o.id == order.id)
            return false;
    state_.orders.push_back(std::move(order));
    wake_.notify_all();  // a test waiting for orders to arrive
    return true;
}

Scenario Platform::snapshot() {
    std::lock_guard lock(mutex_);
    return state_;
}

// An empty route matches any API path. The count falls under the lock, so each concurrent request
// takes at most one use. With count 2, the first request leaves 1, the second leaves 0 and wakes
// waiters, and the third gets nothing. The caller receives a copy.
std::optional<Fault> Platform::take_fault(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (fault_.count <= 0 || (!fault_.route.empty() && route_of(path) != fault_.route))
        return std::nullopt;
    if (--fault_.count == 0)
        wake_.notify_all();  // a test waiting for its fault to be taken
    return fault_;
}

// cutAt is capped at length - 1 (cutAt 100 on a 40-byte body gives 39), so at least one byte is
// always withheld. Random draws are made under the lock because handler threads share the
// generator.
std::size_t Platform::cut_point(const Fault& fault, std::size_t length) {
    if (length == 0)
        return 0;
    if (fault.cutAt)
        return std::min(*fault.cutAt, length - 1);
    std::lock_guard lock(mutex_);
    return std::uniform_int_distribution<std::size_t>(0, length - 1)(cutRandom_);
}

void Platform::seed_cuts(std::uint32_t seed) {
    std::lock_guard lock(mutex_);
    cutRandom_.seed(seed);
}

// Waits until ms pass, shut_down is called or releases_ moves. Wake-ups from add_order or
// take_fault fail the predicate and go back to waiting.
void Platform::stall(int ms) {
    std::unique_lock lock(mutex_);
    const long releases = releases_;
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [&] { return stopping_ || releases_ != releases; });
}

// The flag is set under the lock and notified afterwards. Any stall that begins later returns at
// once, because the predicate is checked before waiting.
void Platform::shut_down() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

// Expects the caller to hold mutex_, since it returns a pointer into state_. The header name
// matches in any case. Two XApiKey headers give nullptr and so 401, even if both name the same
// store.
Store* Platform::store_by_key(const HttpRequest& req) {
    const std::string* key = nullptr;
    for (const auto& [name, value] : req.headers) {
        if (strcasecmp(name.c_str(), "XApiKey") != 0)
            continue;
        if (key)
            return nullptr;  // two keys: which store is meant is anyone's guess
        key = &value;
    }
    if (!key)
        return nullptr;
    for (auto& store : state_.stores)
        if (store.apiKey == *key)
            return &store;
    return nullptr;
}

// Example: an order with id 5,000,000,000 has low 32 bits 705,032,704, so a request with 705032704
// finds it in the second loop. An order whose own id is 705032704 wins through the first loop. Ids
// below 0 or above 2^32 - 1 skip the second loop.
Order* Platform::find_order(std::int64_t storeId, std::int64_t orderId) {
    // Approvals send the full id, status changes and summaries the id cut to
    // 32 bits: take an exact match first, then one on the low 32 bits.
    for (auto& o : state_.orders)
        if (o.storeId == storeId && o.id == orderId)
            return &o;
    if (orderId < 0 || orderId > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    for (auto& o : state_.orders)
        if (o.storeId == storeId &&
            static_cast<std::uint32_t>(o.id) == static_cast<std::uint32_t>(orderId))
            return &o;
    return nullptr;
}

HttpReply Platform::serve(const HttpRequest& req, Outcome& out) {
    const std::string path = route_of(req.path);
    const Route* route = nullptr;
    bool pathKnown = false;
    // The loop does not stop at a path match, so pathKnown is set even when this path's verb
    // differs.
    for (const auto& r : kRoutes) {
        if (path != r.path)
            continue;
        pathKnown = true;
        if (req.verb == r.verb)
            route = &r;
    }
    if (!route)
        return pathKnown ? refuse(405, "Method not allowed") : refuse(404, "Not found");

    // Held to the end, because store and order pointers point into state_ and the replies read it.
    std::lock_guard lock(mutex_);
    Store* store = store_by_key(req);
    if (!store)
        return refuse(401, "Invalid API key");
    // Recorded as soon as the key is known, even if the request is refused later.
    out.keyStore = store->storeId;

    if (route->op == Op::Detail)
        return {200, detail_reply(*store)};

    Decrypted dec = open_envelope(aesKey_, req.body);
    if (dec.ok && !well_formed_utf8(dec.plain)) {
        dec.ok = false;
        dec.error = "decrypted bytes are not UTF-8 (another key?)";
    }
    // The client gets only a general 400; the specific reason goes to the record.
    if (!dec.ok) {
        out.decryptError = dec.error;
        return refuse(400, "Request body could not be decrypted");
    }
    out.plain = dec.plain;
    // Parsing with exceptions off returns a discarded value on bad JSON.
    const Json body = Json::parse(dec.plain, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        out.decryptError = "decrypted body is not a JSON object";
        return refuse(400, "Request body is not a JSON object");
    }

    const auto notYours = [] { return refuse(403, "Store does not belong to this API key"); };
    switch (route->op) {
        case Op::Pending: {
            // [] is refused with 400; any entry that is not the key's store, such as [own, other],
            // gives 403.
            if (!body.contains("storeIds") || !body["storeIds"].is_array() ||
                body["storeIds"].empty())
                return refuse(400, "\"storeIds\" must be a non-empty array");
            for (const auto& id : body["storeIds"])
                if (!id.is_number_integer() || id.get<std::int64_t>() != store->storeId)
                    return notYours();
            // Non-integer values fall back to the defaults. With 5 pending orders, offset 2 and
            // limit 2 list the 3rd and 4th, in state order.
            const std::int64_t offset = int_member(body, "offset").value_or(0);
            const std::int64_t limit = int_member(body, "limit").value_or(20);
            if (offset < 0 || limit < 0)
                return refuse(400, "\"offset\" and \"limit\" must not be negative");
            std::vector<const Order*> listed;
            std::int64_t seen = 0;
            for (const auto& o : state_.orders) {
                if (o.storeId != store->storeId || o.status != kPendingStatus)
                    continue;
                if (seen++ >= offset && static_cast<std::int64_t>(listed.size()) < limit)
                    listed.push_back(&o);
            }
            return {200, pending_reply(*store, listed)};
        }
        case Op::UpdateStatus: {
            const auto orderId = int_member(body, "orderId");
            const auto storeId = int_member(body, "storeId");
            if (!orderId)
                return missing("orderId");
            if (!storeId)
                return missing("storeId");
            if (!body.contains("orderStatus") || !body["orderStatus"].is_string())
                return refuse(400, "\"orderStatus\" must be a string");
            // Only the five names in kStatusWords are accepted, so "Pending" gets 400. Any order
            // may move to any of them, whatever its current status.
            const auto word = kStatusWords.find(body["orderStatus"].get<std::string>());
            if (word == kStatusWords.end())
                return refuse(400, "Unknown orderStatus");
            if (*storeId != store->storeId)
                return notYours();
            Order* order = find_order(store->storeId, *orderId);
            if (!order)
                return refuse(404, "Order not found");
            // After this, the order is no longer pending, so Op::Pending stops listing it.
            order->status = word->second;
            return {200, ok_reply()};
        }
        case Op::Close:
        case Op::Open: {
            const auto storeId = int_member(body, "storeId");
            const auto warehouseId = int_member(body, "warehouseId");
            if (!storeId)
                return missing("storeId");
            if (!warehouseId)
                return missing("warehouseId");
            if (*storeId != store->storeId || *warehouseId != store->warehouseId)
                return notYours();
            // Succeeds even if the store is already in that state.
            store->active = route->op == Op::Open;
            return {200, ok_reply()};
        }
        case Op::Menu: {
            const auto storeId = int_member(body, "storeId");
            const auto groupId = int_member(body, "storeGroupId");
            if (!storeId)
                return missing("storeId");
            if (!groupId)
                return missing("storeGroupId");
            if (*storeId != store->storeId || *groupId != store->storeGroupId)
                return notYours();
            return {200, menu_reply(*store)};
        }
        case Op::Summary: {
            const auto orderId = int_member(body, "orderId");
            if (!orderId)
                return missing("orderId");
            // No storeId is read; ownership comes from the key's store, so another store's order
            // gets 404 rather than 403.
            const Order* order = find_order(store->storeId, *orderId);
            if (!order)
                return refuse(404, "Order not found");
            return {200, summary_reply(*order)};
        }
        // Detail has already been answered above.
        case Op::Detail:
            break;
    }
    return refuse(500, "unhandled route");
}

}  // namespace sim
