/*
 * Reads a scenario's JSON text into Stores and Orders, checking each field's type. A bad field
 * fails with a runtime_error whose message names the path of the offending entry, such as
 * "stores[2].orders[0]". parse_scenario walks the stores in order and hands each menu to
 * parse_menu and each order entry to parse_order. Sets of store ids, API keys and order ids span
 * the whole document, so a duplicate anywhere fails. Orders from all stores go into one list in
 * reading order, each tagged with its store's id.
 */
#include "scenario.h"

#include <set>
#include <stdexcept>

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// Prefixes every message with "scenario: " and the location, so callers catch one exception type
// for all bad input.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("scenario: " + where + ": " + what);
}

// Only integer JSON numbers pass: 5.0 or "5" fails.
std::int64_t need_int(const Json& obj, const char* key, const std::string& where) {
    if (!obj.contains(key) || !obj[key].is_number_integer())
        fail(where, std::string("\"") + key + "\" must be an integer");
    return obj[key].get<std::int64_t>();
}

std::string need_text(const Json& obj, const char* key, const std::string& where) {
    if (!obj.contains(key) || !obj[key].is_string())
        fail(where, std::string("\"") + key + "\" must be a string");
    return obj[key].get<std::string>();
}

// Absent gives the fallback; a present value must be a JSON boolean, so 1 or "true" fails.
bool opt_bool(const Json& obj, const char* key, bool fallback, const std::string& where) {
    if (!obj.contains(key))
        return fallback;
    if (!obj[key].is_boolean())
        fail(where, std::string("\"") + key + "\" must be true or false");
    return obj[key].get<bool>();
}

// An absent key gives nullopt, but a present non-string, null included, fails.
std::optional<std::string> opt_text(const Json& obj, const char* key, const std::string& where) {
    if (!obj.contains(key))
        return std::nullopt;
    return need_text(obj, key, where);
}

}  // namespace

// Two digits make each byte, high digit first, in either case: "4A" gives the byte 74. An empty
// string gives empty output.
std::string from_hex(const std::string& hex, const std::string& field, const std::string& where) {
    auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // fail never returns, so the lambda needs no value after it.
        fail(where, "\"" + field + "\" holds a character that is not a hex digit");
    };
    // Checked before the loop, which keeps hex[i + 1] inside the string.
    if (hex.size() % 2 != 0)
        fail(where, "\"" + field + "\" has an odd number of digits");
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return out;
}

namespace {

Menu parse_menu(const Json& m, const std::string& where) {
    if (!m.is_object())
        fail(where, "must be an object");
    Menu menu;
    menu.id = need_int(m, "id", where);
    menu.name = need_text(m, "name", where);
    if (m.contains("items")) {
        if (!m["items"].is_array())
            fail(where, "\"items\" must be an array");
        std::size_t k = 0;
        for (const auto& it : m["items"]) {
            const std::string w = where + ".items[" + std::to_string(k) + "]";
            if (!it.is_object())
                fail(w, "must be an object");
            MenuItem item;
            // Item ids only need to be unique within the reply; derive one when
            // the scenario does not care.
            item.id = it.contains("id") ? need_int(it, "id", w)
                                        : menu.id * 1000 + static_cast<std::int64_t>(k) + 1;
            // Always the enclosing menu's id; an item cannot point elsewhere.
            item.menuId = menu.id;
            item.productId = need_int(it, "productId", w);
            item.productName = need_text(it, "productName", w);
            item.productDescription = opt_text(it, "productDescription", w).value_or("");
            item.defaultPrimaryPrice = need_int(it, "defaultPrimaryPrice", w);
            item.status = opt_text(it, "status", w).value_or("ACTIVE");
            menu.items.push_back(std::move(item));
            ++k;
        }
    }
    return menu;
}

}  // namespace

Order parse_order(const Json& entry, std::int64_t storeId, const std::string& where) {
    if (!entry.is_object())
        fail(where, "must be an object");
    Order order;
    order.storeId = storeId;
    // Counts the forms present: an entry with both "order" and "json" gives 2 and fails, as does
    // one with none.
    const int forms =
        int(entry.contains("order")) + int(entry.contains("json")) + int(entry.contains("jsonHex"));
    if (forms != 1)
        fail(where, "give exactly one of \"order\", \"json\" or \"jsonHex\"");

    std::optional<std::int64_t> idFromText;
    if (entry.contains("order")) {
        if (!entry["order"].is_object())
            fail(where, "\"order\" must be an object");
        // ordered_json keeps the members in the scenario's order, as written.
        order.json = entry["order"].dump(-1, ' ', false);
        if (entry["order"].contains("id") && entry["order"]["id"].is_number_integer())
            idFromText = entry["order"]["id"].get<std::int64_t>();
    } else {
        order.json = entry.contains("json")
                         ? need_text(entry, "json", where)
                         : from_hex(need_text(entry, "jsonHex", where), "jsonHex", where);
        // Parsed without exceptions: text that is not JSON is still kept as the order's bytes, it
        // just supplies no id.
        const auto doc = Json::parse(order.json, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc.contains("id") &&
            doc["id"].is_number_integer())
            idFromText = doc["id"].get<std::int64_t>();
    }
    // The entry's own "id" wins over one in the text: {"id": 5, "order": {"id": 9}} gives order 5.
    if (entry.contains("id"))
        order.id = need_int(entry, "id", where);
    else if (idFromText)
        order.id = *idFromText;
    else
        fail(where, "no \"id\": give one beside the order text");
    // Without a status the order keeps kPendingStatus and is listed as pending.
    if (entry.contains("status"))
        order.status = need_text(entry, "status", where);
    return order;
}

Scenario parse_scenario(const std::string& text) {
    Json doc;
    try {
        // Parse errors are rethrown as runtime_error, matching every other failure here.
        doc = Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("scenario: not JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("stores") || !doc["stores"].is_array())
        fail("top level", "needs an array \"stores\"");

    Scenario sc;
    std::set<std::int64_t> storeIds;
    std::set<std::string> keys;
    std::set<std::int64_t> orderIds;
    std::size_t s = 0;
    for (const auto& st : doc["stores"]) {
        const std::string where = "stores[" + std::to_string(s++) + "]";
        if (!st.is_object())
            fail(where, "must be an object");
        Store store;
        store.storeId = need_int(st, "storeId", where);
        store.warehouseId = need_int(st, "warehouseId", where);
        store.storeGroupId = need_int(st, "storeGroupId", where);
        store.storeName = need_text(st, "storeName", where);
        store.apiKey = need_text(st, "apiKey", where);
        store.active = opt_bool(st, "active", true, where);
        store.integrationIsActive = opt_bool(st, "integrationIsActive", true, where);
        store.menuReply = opt_text(st, "menuReply", where);
        store.detailReply = opt_text(st, "detailReply", where);
        // The message names the field only, never the key's value.
        if (store.apiKey.empty())
            fail(where, "\"apiKey\" is empty");
        // The failure comes before menus and orders are read, so a duplicate store's entries are
        // never checked.
        if (!storeIds.insert(store.storeId).second)
            fail(where, "storeId " + std::to_string(store.storeId) + " appears twice");
        // Says only that the key repeats, keeping its value out of the message.
        if (!keys.insert(store.apiKey).second)
            fail(where, "its apiKey is already another store's");

        if (st.contains("menus")) {
            if (!st["menus"].is_array())
                fail(where, "\"menus\" must be an array");
            std::size_t m = 0;
            for (const auto& menu : st["menus"])
                store.menus.push_back(
                    parse_menu(menu, where + ".menus[" + std::to_string(m++) + "]"));
        }
        if (st.contains("orders")) {
            if (!st["orders"].is_array())
                fail(where, "\"orders\" must be an array");
            std::size_t o = 0;
            for (const auto& entry : st["orders"]) {
                const std::string w = where + ".orders[" + std::to_string(o++) + "]";
                Order order = parse_order(entry, store.storeId, w);
                // Order ids must be unique across all stores, not just within one.
                if (!orderIds.insert(order.id).second)
                    fail(w, "order id " + std::to_string(order.id) + " appears twice");
                sc.orders.push_back(std::move(order));
            }
        }
        sc.stores.push_back(std::move(store));
    }
    return sc;
}

}  // namespace sim
