/*
 * Checks how the engine reads the store list from company.z_velnar_gourmet into VcRESTAURANTS and
 * the city from lokasyon.sehir, and how the RESTAURANT record resets and copies. Each test starts
 * from a freshly reloaded schema and a newly initialised engine. A message-box recorder captures
 * every box, so a failed read is checked through its caption, flags and owner.
 */
#include <gtest/gtest.h>

#include "app/engine.h"
#include "os/message_box.h"
#include "support/test_db.h"

namespace {

class StoreRegistry : public ::testing::Test {
  protected:
    // The schema is reloaded before every test, not once per suite, because some tests drop tables
    // that the next test needs.
    void SetUp() override {
        testdb::reload_schema();
        engine.init(testdb::settings());
    }
    HTTP_ENGINE engine;
    os::MessageBoxRecorder boxes;
};

const char* const kTurkishName = "Çınaraltı Köşe Dürüm — Şişli";

TEST_F(StoreRegistry, ReadsEveryRowInTableOrderWithUtf8Names) {
    // SET NAMES utf8mb4 makes the Turkish names reach the server as UTF-8, so the values read back
    // compare equal to the literals. Both rows share storeId 5551.
    testdb::exec(
        "SET NAMES utf8mb4;"
        "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,storeGroupId,storeId,"
        "restName,domain) VALUES"
        " ('key-a','secret-a',9000000001,77,5551,'" +
        std::string(kTurkishName) +
        "','a.test'),"
        " ('key-b','secret-b',9000000002,77,5551,'İkinci Şube','b.test');");
    EXPECT_EQ(engine.READ_VELNAR_RESTAURANTS(), 2);
    ASSERT_EQ(engine.VcRESTAURANTS.size(), 2u);
    const RESTAURANT& a = engine.VcRESTAURANTS[0];
    EXPECT_EQ(a.xApikey, "key-a");
    EXPECT_EQ(a.SecretKey, "secret-a");
    EXPECT_EQ(a.warehouseId, 9000000001);
    EXPECT_EQ(a.storeGroupId, 77);
    EXPECT_EQ(a.storeId, 5551);
    EXPECT_EQ(a.restName, kTurkishName);
    EXPECT_EQ(a.domain, "a.test");
    EXPECT_EQ(a.rcOpenClose, RECTX{});
    EXPECT_EQ(engine.VcRESTAURANTS[1].storeId, 5551);  // same store twice: both kept
    EXPECT_EQ(engine.VcRESTAURANTS[1].restName, "İkinci Şube");

    // Reading again replaces the list rather than growing it.
    EXPECT_EQ(engine.READ_VELNAR_RESTAURANTS(), 2);
    EXPECT_EQ(engine.VcRESTAURANTS.size(), 2u);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(StoreRegistry, EmptyTableAndMissingTable) {
    EXPECT_EQ(engine.READ_VELNAR_RESTAURANTS(), 0);
    EXPECT_TRUE(boxes.boxes().empty());

    testdb::exec("DROP TABLE company.z_velnar_gourmet");
    // A missing table gives -2 and one ownerless box with flags 48, and it leaves the list empty.
    EXPECT_EQ(engine.READ_VELNAR_RESTAURANTS(), -2);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "READ_VELNAR_RESTAURANTS");
    EXPECT_EQ(shown[0].flags, 48u);
    EXPECT_EQ(shown[0].owner, nullptr);
    EXPECT_TRUE(engine.VcRESTAURANTS.empty());
}

TEST_F(StoreRegistry, CityIsTheFirstRow) {
    EXPECT_EQ(engine.READ_SEHIR(), 0);
    EXPECT_EQ(engine.sehir.shrcode, 0);
    testdb::exec(
        "INSERT INTO lokasyon.sehir (shrcode,name) VALUES "
        "(34,'İSTANBUL'),(6,'ANKARA'),(1,'ADANA')");
    EXPECT_EQ(engine.READ_SEHIR(), 0);
    EXPECT_EQ(engine.sehir.shrcode, 34);

    // The failed read still returns -2 and shows a box with flags 0, and it leaves the earlier
    // city code 34 in place.
    testdb::exec("DROP TABLE lokasyon.sehir");
    EXPECT_EQ(engine.READ_SEHIR(), -2);
    EXPECT_EQ(engine.sehir.shrcode, 34);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "READ_SEHIR");
    EXPECT_EQ(boxes.boxes()[0].flags, 0u);
}

TEST(RestaurantRecord, ResetKeepsTheSecretKeyAndCopiesCarryEverything) {
    RESTAURANT r;
    EXPECT_EQ(r.rcRest, RECTX{});
    r.storeId = 5;
    r.SecretKey = "kept";
    r.restName = "Köşe";
    r.VcOrderStrings = {"{}", "{\"a\":1}"};
    r.rcMenu.set(1, 2, 3, 4);
    r.SELECTED = true;

    RESTAURANT copy = r;
    EXPECT_EQ(copy.VcOrderStrings, r.VcOrderStrings);
    EXPECT_EQ(copy.rcMenu, r.rcMenu);
    EXPECT_TRUE(copy.SELECTED);

    // Reset clears the fields but keeps SecretKey and VcOrderStrings. Assignment replaces both of
    // them.
    r.Reset();
    EXPECT_EQ(r.SecretKey, "kept");
    EXPECT_EQ(r.VcOrderStrings.size(), 2u);
    EXPECT_EQ(r.storeId, 0);
    EXPECT_EQ(r.restName, "");
    EXPECT_FALSE(r.SELECTED);
    EXPECT_EQ(r.rcMenu, RECTX{});

    RESTAURANT other;
    other.SecretKey = "replaced";
    r = other;
    EXPECT_EQ(r.SecretKey, "replaced");
    EXPECT_TRUE(r.VcOrderStrings.empty());
}

}  // namespace
