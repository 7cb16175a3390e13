// Fetching the stores' menus from the substitute platform service over TLS.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/engine.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

// Instead of sleeping, it records each requested pause, so the test can check the pauses without
// waiting for them.
struct RecordingSleeper : os::Sleeper {
    std::vector<int> pauses;
    void sleep_ms(int ms) override { pauses.push_back(ms); }
};

class MenuFetch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The trace base folder is set before a fresh FILE_CLASS is assigned to the engine, so
        // traces land in the temporary folder that menu_trace reads.
        FILE_CLASS::set_base_folder(trace.str());
        engine.fileObj = FILE_CLASS();
        // The engine's host, port and certificate settings come from the simulated server, so no
        // real service is contacted.
        engine.platform = sim.platform_settings();
        engine.sleeper = &sleeper;
        // The sample's two stores as the POS registry lists them.
        for (auto [storeId, warehouseId, groupId] :
             {std::tuple{700001, 880101, 5501}, std::tuple{700002, 880202, 5502}}) {
            RESTAURANT r;
            r.storeId = storeId;
            r.warehouseId = warehouseId;
            r.storeGroupId = groupId;
            // Each store gets the key the simulator issued for its storeId, and the simulator
            // records that store in each request as keyStore.
            r.xApikey = sim.apiKey(storeId);
            engine.VcRESTAURANTS.push_back(r);
        }
    }

    // Each store's trace is named by warehouseId; for example, 880101 gives
    // dedudodadoraz/menu_of_store_880101.txt.
    std::string menu_trace(std::int64_t warehouseId) {
        return testenv::read_file(trace.path() / "dedudodadoraz" /
                                  ("menu_of_store_" + std::to_string(warehouseId) + ".txt"));
    }

    testsim::SimServer sim{testsim::SimServer::sample_scenario()};
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    RecordingSleeper sleeper;
};

TEST_F(MenuFetch, EveryStoresMenuIsFetchedTracedAndCutIntoItems) {
    EXPECT_EQ(engine.Get_ALL_RESTAURANTS_MENUS(), 2);
    // There is one recorded pause of 1000 ms per store fetched.
    EXPECT_EQ(sleeper.pauses, (std::vector<int>{1000, 1000}));

    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const RESTAURANT& store = engine.VcRESTAURANTS[i];
        EXPECT_EQ(requests[i].verb, "POST");
        EXPECT_EQ(requests[i].target, "/Menu/GetMenuDetailsByStoreAndStoreGroupId");
        EXPECT_EQ(requests[i].keyStore, store.storeId);
        // The body is plain JSON; for the first store it is
        // {"storeId":700001,"storeGroupId":5501}.
        EXPECT_EQ(requests[i].plain, "{\"storeId\":" + std::to_string(store.storeId) +
                                         ",\"storeGroupId\":" + std::to_string(store.storeGroupId) +
                                         "}");
        EXPECT_TRUE(store.menuLoaded);
        ASSERT_FALSE(store.strMenuReply.empty());
        // The trace holds the reply and one time stamp, nothing older.
        const std::string traced = menu_trace(store.warehouseId);
        // The exact size check means the trace holds this reply plus one trailer of kTrailerSize
        // bytes, so anything left from an earlier write would fail here.
        ASSERT_EQ(traced.size(), store.strMenuReply.size() + FILE_CLASS::kTrailerSize);
        EXPECT_EQ(traced.substr(0, store.strMenuReply.size()), store.strMenuReply);
    }

    std::vector<std::int64_t> products;
    for (const auto& item : engine.VcMenuItems) products.push_back(item.productId);
    // Items of both stores follow in fetch order, and product 7100005 appears twice because both
    // menus list it.
    EXPECT_EQ(products,
              (std::vector<std::int64_t>{7100001, 7100002, 7100101, 7100102, 7100103, 7100005,
                                         7100006, 7100104, 7100003, 7100004, 7100201, 7100202,
                                         7100203, 7100204, 7100005, 7100205}));
    ASSERT_EQ(engine.VcMenus.size(), 2u);
    // The menu name keeps its quotation marks from the reply text.
    EXPECT_EQ(engine.VcMenus[0].name, "\"Dürümler\"");
    const STOCK_DEFINITION& adana = engine.VcMenuItems[2];
    EXPECT_EQ(adana.productName, " Adana Dürüm (Acılı) ");
    EXPECT_EQ(adana.productDescription, " Zırh kıyması  közlenmiş biber ");
    EXPECT_FLOAT_EQ(adana.defaultPrimaryPrice, 15500.0f);
    EXPECT_EQ(adana.menuId, 11u);
}

TEST_F(MenuFetch, AReplyThatIsNoMenuLeavesTheStoreAsItWasButIsTraced) {
    RESTAURANT& store = engine.VcRESTAURANTS[0];
    store.strMenuReply = "earlier";

    // An error body from the platform.
    sim.fail_next(1, 500, std::string("{\"menuHeaderInfos\":[],\"foodMenuItemDetailsDTOs\":[]}"));
    // A 500 status fails the fetch even though the body looks like a menu.
    engine.Get_REST_MENU_EX(store);
    EXPECT_FALSE(store.menuLoaded);
    EXPECT_EQ(store.strMenuReply, "earlier");
    // The failed reply body is still written as the trace.
    EXPECT_EQ(menu_trace(store.warehouseId).rfind("{\"menuHeaderInfos\":[]", 0), 0u);

    // No exchange at all: the trace is rewritten with an empty record.
    engine.platform.API_PORT = static_cast<std::uint16_t>(testdb::closed_port());
    // With a closed port there is no reply at all, and the earlier strMenuReply is kept.
    engine.Get_REST_MENU_EX(store);
    EXPECT_FALSE(store.menuLoaded);
    EXPECT_EQ(store.strMenuReply, "earlier");
    EXPECT_EQ(menu_trace(store.warehouseId).size(), FILE_CLASS::kTrailerSize);

    // A store without a menu contributes nothing; the other one still does.
    engine.FILLUP_VELNAR_STOCK_ITEMS();
    EXPECT_TRUE(engine.VcMenuItems.empty());  // "earlier" holds no menu
    engine.platform.API_PORT = static_cast<std::uint16_t>(sim.port());
    // After the port is restored, only the second store gets a real menu, which holds 8 items.
    engine.Get_REST_MENU_EX(engine.VcRESTAURANTS[1]);
    engine.FILLUP_VELNAR_STOCK_ITEMS();
    EXPECT_EQ(engine.VcMenuItems.size(), 8u);
}

}  // namespace
