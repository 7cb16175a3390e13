// The controls tests use to steer the service: under /__sim/, a path the
// bridge never asks for, without API key or envelope.
#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

HttpReply answer(int status, const Json& body) {
    return {status, body.dump(-1, ' ', false)};
}

HttpReply bad(const std::string& message) {
    return answer(400, Json{{"error", message}});
}

// The largest reply body a fault may make.
constexpr std::int64_t kMaxBody = std::int64_t{64} << 20;

}  // namespace

HttpReply Platform::control(const HttpRequest& req) {
    const std::string what = route_of(req.path).substr(6);  // after "__sim/"
    Json body = Json::object();
    if (req.verb == "POST" && !req.body.empty()) {
        body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return bad("the control body must be a JSON object");
    }
    const auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        if (!body.contains(key) || !body[key].is_number_integer())
            return std::nullopt;
        return body[key].get<std::int64_t>();
    };
    const auto flag = [&](const char* key) -> std::optional<bool> {
        if (!body.contains(key))
            return false;
        if (!body[key].is_boolean())
            return std::nullopt;
        return body[key].get<bool>();
    };

    // Answers once every request the fault set up last was to meet has met
    // it, after "withinMs" at the latest, or when the service stops: the
    // count left, as GET /__sim/fault says it.
    if (req.verb == "POST" && what == "fault/taken") {
        const auto within = integer("withinMs");
        if (!within || *within < 0)
            return bad("give \"withinMs\"");
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(*within),
                       [this] { return stopping_ || fault_.count <= 0; });
        return answer(200, Json{{"count", std::max(fault_.count, 0)}});
    }

    // Answers once the service holds "atLeast" orders (the demo's arrivals
    // add them over time), after "withinMs" at the latest, or when the
    // service stops: how many it holds.
    if (req.verb == "POST" && what == "orders/wait") {
        const auto atLeast = integer("atLeast");
        const auto within = integer("withinMs");
        if (!atLeast || !within || *within < 0)
            return bad("give \"atLeast\" and \"withinMs\"");
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(*within), [&] {
            return stopping_ || static_cast<std::int64_t>(state_.orders.size()) >= *atLeast;
        });
        return answer(200, Json{{"orders", state_.orders.size()}});
    }

    std::lock_guard lock(mutex_);
    if (req.verb == "GET" && what == "state") {
        Json stores = Json::array();
        for (const auto& s : state_.stores)
            stores.push_back(Json{{"storeId", s.storeId}, {"active", s.active}});
        Json orders = Json::array();
        for (const auto& o : state_.orders)
            orders.push_back(Json{{"id", o.id}, {"storeId", o.storeId}, {"status", o.status}});
        return answer(200, Json{{"stores", stores}, {"orders", orders}});
    }
    // How many requests the fault set up last has still to meet: a test
    // waits for 0 to know its fault was taken.
    if (req.verb == "GET" && what == "fault")
        return answer(200, Json{{"count", std::max(fault_.count, 0)}});
    if (req.verb != "POST")
        return answer(404, Json{{"error", "no such control"}});

    if (what == "release") {
        // Stalled replies go out now: a test holds a request exactly as long
        // as it needs, whatever the machine's speed.
        ++releases_;
        wake_.notify_all();
        return answer(200, Json{{"ok", true}});
    }
    if (what == "reset") {
        state_ = initial_;
        fault_ = Fault{};
        alternate_ = false;
        wake_.notify_all();  // no fault left to wait for
        return answer(200, Json{{"ok", true}});
    }
    if (what == "orders") {
        const auto storeId = integer("storeId");
        bool known = false;
        for (const auto& s : state_.stores) known = known || (storeId && s.storeId == *storeId);
        if (!known)
            return bad("\"storeId\" must name a store of the scenario");
        Order order;
        try {
            order = parse_order(body, *storeId, "added order");
        } catch (const std::runtime_error& e) {
            return bad(e.what());
        }
        for (const auto& o : state_.orders)
            if (o.id == order.id)
                return bad("order id " + std::to_string(order.id) + " exists already");
        state_.orders.push_back(order);
        return answer(200, Json{{"id", order.id}});
    }
    if (what == "orders/status") {
        const auto id = integer("id");
        if (!id || !body.contains("status") || !body["status"].is_string())
            return bad("give \"id\" and \"status\"");
        for (auto& o : state_.orders)
            if (o.id == *id) {
                o.status = body["status"].get<std::string>();
                return answer(200, Json{{"ok", true}});
            }
        return answer(404, Json{{"error", "no order " + std::to_string(*id)}});
    }
    if (what == "fault") {
        Fault f;
        f.count = static_cast<int>(integer("count").value_or(1));
        f.stallMs = static_cast<int>(integer("stallMs").value_or(0));
        f.status = static_cast<int>(integer("status").value_or(0));
        if (body.contains("route")) {
            if (!body["route"].is_string())
                return bad("\"route\" must be a string");
            f.route = route_of(body["route"].get<std::string>());
        }
        if (body.contains("body")) {
            if (!body["body"].is_string())
                return bad("\"body\" must be a string");
            f.body = body["body"].get<std::string>();
        } else if (body.contains("bodyHex")) {  // any bytes, UTF-8 or not
            if (!body["bodyHex"].is_string())
                return bad("\"bodyHex\" must be a string");
            try {
                f.body = from_hex(body["bodyHex"].get<std::string>(), "bodyHex", "fault");
            } catch (const std::runtime_error& e) {
                return bad(e.what());
            }
        } else if (f.status != 0) {
            f.body = R"({"success":false,"message":"injected failure","data":null})";
        }
        // A body sent many times over in one reply: a very large answer
        // without a very large control request.
        if (body.contains("repeat")) {
            const auto times = integer("repeat");
            if (!times || *times < 1 ||
                *times * static_cast<std::int64_t>(f.body.size()) > kMaxBody)
                return bad("\"repeat\" is 1 or more, and the body it makes at most 64 MB");
            std::string whole;
            whole.reserve(f.body.size() * static_cast<std::size_t>(*times));
            for (std::int64_t i = 0; i < *times; ++i) whole += f.body;
            f.body = std::move(whole);
        }
        if (f.count < 0 || f.stallMs < 0 || (f.status != 0 && (f.status < 100 || f.status > 599)))
            return bad("count and stallMs must not be negative; status is 0 or 100 to 599");
        const auto serve = flag("serve");
        const auto cut = flag("cut");
        if (!serve || !cut)
            return bad("\"serve\" and \"cut\" are true or false");
        f.serve = *serve;
        f.cut = *cut;
        if (body.contains("cutAt")) {
            const auto at = integer("cutAt");
            if (!at || *at < 0)
                return bad("\"cutAt\" must be a byte offset, 0 or more");
            f.cut = true;
            f.cutAt = static_cast<std::size_t>(*at);
        }
        if (f.serve && f.status == 0)
            return bad("\"serve\" needs a \"status\" to answer with once served");
        if (f.status == 0 && f.stallMs == 0 && !f.cut && f.count > 0)
            return bad("a fault needs a status, a stall or a cut");
        fault_ = f;
        return answer(200, Json{{"ok", true}});
    }
    if (what == "certificate") {
        const auto on = flag("alternate");
        if (!on || !body.contains("alternate"))
            return bad("give \"alternate\": true or false");
        if (!alternateOffered_)
            return bad("velnar-sim was started without --alt-cert and --alt-key");
        alternate_ = *on;
        return answer(200, Json{{"alternate", *on}});
    }
    return answer(404, Json{{"error", "no such control"}});
}

}  // namespace sim
