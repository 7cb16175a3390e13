#include "replies.h"

#include <nlohmann/json.hpp>

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

std::string text(const Json& j) {
    // UTF-8 stays as it is, the way the platform sends Turkish text.
    return j.dump(-1, ' ', false);
}

}  // namespace

std::string ok_reply() {
    return text(Json{{"success", true}, {"message", nullptr}});
}

std::string error_reply(const std::string& message) {
    return text(Json{{"success", false}, {"message", message}, {"data", nullptr}});
}

std::string pending_reply(const Store& store, const std::vector<const Order*>& orders) {
    // Order texts go in byte for byte, so the reply is joined by hand.
    std::string out = R"({"success":true,"message":null,"data":{"storeId":)" +
                      std::to_string(store.storeId) + R"(,"pendingOrderDetailsDTOS":[)";
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (i > 0)
            out += ',';
        out += orders[i]->json;
    }
    out += R"(],"totalCount":)" + std::to_string(orders.size()) + "}}";
    return out;
}

std::string detail_reply(const Store& store) {
    if (store.detailReply)
        return *store.detailReply;
    // "id" leads so that a plain search for it cannot land inside a name.
    Json data{{"id", store.storeId},
              {"integrationIsActive", store.integrationIsActive},
              {"active", store.active},
              {"warehouseId", store.warehouseId},
              {"storeGroupId", store.storeGroupId},
              {"storeName", store.storeName},
              {"workingHours", nullptr}};
    return text(Json{{"success", true}, {"message", nullptr}, {"data", data}});
}

std::string summary_reply(const Order& order) {
    Json data{{"id", order.id}, {"status", order.status}, {"storeId", order.storeId}};
    return text(Json{{"success", true}, {"message", nullptr}, {"data", data}});
}

std::string menu_reply(const Store& store) {
    if (store.menuReply)
        return *store.menuReply;
    // The categories come first, then one flat item list whose entries point
    // back with "menuId". Each item ends with "status", and "data" is not the
    // last member, so the item list closes with the characters }]}, that the
    // bridge's menu cutter looks for.
    Json headers = Json::array();
    Json items = Json::array();
    for (const auto& menu : store.menus) {
        headers.push_back(Json{{"id", menu.id}, {"name", menu.name}});
        for (const auto& it : menu.items)
            items.push_back(Json{{"id", it.id},
                                 {"menuId", it.menuId},
                                 {"productId", it.productId},
                                 {"productName", it.productName},
                                 {"productDescription", it.productDescription},
                                 {"defaultPrimaryPrice", it.defaultPrimaryPrice},
                                 {"status", it.status}});
    }
    Json data{{"storeId", store.storeId},
              {"storeGroupId", store.storeGroupId},
              {"menuHeaderInfos", headers},
              {"foodMenuItemDetailsDTOs", items}};
    return text(Json{{"data", data}, {"success", true}, {"message", nullptr}});
}

}  // namespace sim
