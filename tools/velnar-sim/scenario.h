#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

// A pending order is listed by the pending-orders call while it carries this
// word; approving it or setting another status takes it off the list.
inline constexpr const char* kPendingStatus = "WAITING_FOR_APPROVAL";

struct MenuItem {
    std::int64_t id = 0;
    std::int64_t menuId = 0;
    std::int64_t productId = 0;
    std::string productName;
    std::string productDescription;
    std::int64_t defaultPrimaryPrice = 0;  // hundredths, as the platform sends prices
    std::string status = "ACTIVE";
};

struct Menu {
    std::int64_t id = 0;
    std::string name;
    std::vector<MenuItem> items;
};

struct Store {
    std::int64_t storeId = 0;
    std::int64_t warehouseId = 0;
    std::int64_t storeGroupId = 0;
    std::string storeName;
    std::string apiKey;
    bool active = true;
    bool integrationIsActive = true;
    std::vector<Menu> menus;
    // Served verbatim instead of the generated replies, for odd-reply tests.
    std::optional<std::string> menuReply;
    std::optional<std::string> detailReply;
};

struct Order {
    std::int64_t id = 0;
    std::int64_t storeId = 0;
    std::string json;  // the exact bytes the pending-orders reply carries
    std::string status = kPendingStatus;
};

struct Scenario {
    std::vector<Store> stores;
    std::vector<Order> orders;  // all stores, in the order they are listed
};

// Throws std::runtime_error naming the offending entry; the message never
// holds an API key.
Scenario parse_scenario(const std::string& text);

// One order entry as the scenario and the add-order control call give it:
// {"id"?, "status"?, and one of "order" (object), "json" (text), "jsonHex"}.
Order parse_order(const nlohmann::ordered_json& entry, std::int64_t storeId,
                  const std::string& where);

// The bytes a hex field (such as "jsonHex") spells; throws std::runtime_error
// naming the field and `where` when it is not hex.
std::string from_hex(const std::string& hex, const std::string& field, const std::string& where);

}  // namespace sim
