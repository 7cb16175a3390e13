/*
 * Feeds Get_REPLY_DETAILS canned store-detail replies and checks what it writes into a RESTAURANT.
 * It checks the open state (100 or 0) and the integration flag. It also checks each field as the
 * raw text the scanner cuts, with its trailing comma and quotes. Each case starts from a fresh
 * engine and store, so earlier results cannot leak into it.
 */
#include <gtest/gtest.h>

#include "app/engine.h"

namespace {

struct DetailCase {
    const char* name;
    const char* reply;
    std::int32_t state_before;
    bool integration_before;
    std::int32_t state_after;
    bool integration_after;
    const char* active_text;
};

// With no "active" key, an empty reply or a null value, both the state and the flag keep their
// prior values, even when "integrationIsActive" is false.
const DetailCase kCases[] = {
    {"open",
     R"({"integrationIsActive":true,"id":42,"warehouseId":9,"storeGroupId":7,"storeName":"Köşe","active":true,"x":1})",
     0, false, 100, true, "true,"},
    {"closed", R"({"integrationIsActive":false,"id":42,"active":false,"x":1})", 100, false, 0,
     false, "false,"},
    {"no active key keeps the state", R"({"integrationIsActive":false,"id":42})", 100, true, 100,
     true, ""},
    {"empty reply", "", 100, true, 100, true, ""},
    {"neither word", R"({"active":null,"x":1})", 100, false, 100, false, "null,"},
};

TEST(StoreDetail, ReplyDecidesOpenStateAndIntegration) {
    for (const DetailCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HTTP_ENGINE engine;
        RESTAURANT store;
        store.activeState = c.state_before;
        store.integrationActive = c.integration_before;
        store.detail.storeName = "left over";
        engine.Get_REPLY_DETAILS(store, c.reply);
        EXPECT_EQ(store.activeState, c.state_after);
        EXPECT_EQ(store.integrationActive, c.integration_after);
        EXPECT_EQ(store.detail.active, c.active_text);
    }
}

// The fields are also found inside a "data" wrapper.
TEST(StoreDetail, RawTextsAsTheScannerCutsThem) {
    HTTP_ENGINE engine;
    RESTAURANT store;
    store.warehouseId = 555;
    engine.Get_REPLY_DETAILS(
        store,
        R"({"data":{"integrationIsActive":true,"id":42,"warehouseId":9,"storeGroupId":7,"storeName":"Köşe Dürüm","active":true}})");
    EXPECT_EQ(store.detail.integrationIsActive, "true,");
    EXPECT_EQ(store.detail.id, "42,");
    EXPECT_EQ(store.detail.warehouseId, "9,");
    EXPECT_EQ(store.detail.storeGroupId, "7,");
    EXPECT_EQ(store.detail.storeName, "\"Köşe Dürüm\",");
    EXPECT_EQ(store.warehouseId, 555);  // the database's own ids stay
}

}  // namespace
