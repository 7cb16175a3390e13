/*
 * Tests how stock definitions are loaded from stocks.stckdef into VcPelmora_STOK.
 * READ_STOK_TANIM_PELMORA returns the row count, or -1 with exactly one message box when the query
 * fails. The PELMORA_STOK setters cut text to fixed sizes without splitting a multibyte character.
 * Each fixture test starts with a reloaded schema and a freshly initialised engine.
 */
#include <gtest/gtest.h>

#include "app/engine.h"
#include "os/message_box.h"
#include "support/test_db.h"

namespace {

class StockDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reloading before init gives every test empty tables, which the empty-list test relies
        // on.
        testdb::reload_schema();
        engine.init(testdb::settings());
    }
    HTTP_ENGINE engine;
    // Records the message boxes shown during the test, so tests can check that none or exactly one
    // appeared.
    os::MessageBoxRecorder boxes;
};

TEST_F(StockDefinitions, EmptyTableGivesAnEmptyList) {
    EXPECT_EQ(engine.READ_STOK_TANIM_PELMORA(), 0);
    EXPECT_TRUE(engine.VcPelmora_STOK.empty());
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(StockDefinitions, RowsArriveInTableOrderWithFieldsCutSafely) {
    // 58 letters then a character outside the basic plane: it would need units 59 and 60.
    const std::string longName = std::string(58, 'A') + "😀" + "Ş";
    // utf8mb4 lets the four-byte emoji be stored. The third row repeats code 1001 to show that
    // duplicates are kept.
    testdb::exec(
        "SET NAMES utf8mb4;"
        "INSERT INTO stocks.stckdef (stcode,model,stname,unit,kdv,unitcost,sellp1,depart,sku) "
        "VALUES"
        " (1001,'M1','Adana Dürüm','Adet',10,12.5,99.9,3,'7100001'),"
        " (1002,'','" +
        longName +
        "','Porsiyon',1,0,45,1,''),"
        " (1001,'','Aynı kod ikinci satır','Ad',20,0,1,2,'7100001');");
    EXPECT_EQ(engine.READ_STOK_TANIM_PELMORA(), 3);
    ASSERT_EQ(engine.VcPelmora_STOK.size(), 3u);

    const PELMORA_STOK& first = engine.VcPelmora_STOK[0];
    EXPECT_EQ(first.stcode, 1001);
    EXPECT_EQ(first.model, "M1");
    EXPECT_EQ(first.stname, "Adana Dürüm");
    EXPECT_EQ(first.wStname, u"Adana Dürüm");
    EXPECT_EQ(first.unit, "Adet");
    EXPECT_FLOAT_EQ(first.kdv, 10.0f);
    EXPECT_FLOAT_EQ(first.unitcost, 12.5f);
    EXPECT_FLOAT_EQ(first.sellp1, 99.9f);
    EXPECT_EQ(first.depart, 3);
    EXPECT_EQ(first.sku, "7100001");

    const PELMORA_STOK& longOne = engine.VcPelmora_STOK[1];
    EXPECT_EQ(longOne.stname, longName);
    EXPECT_EQ(longOne.wStname, std::u16string(58, u'A'));  // never half a surrogate pair
    // "Porsiyon" keeps only its first 4 bytes.
    EXPECT_EQ(longOne.unit, "Pors");
    EXPECT_EQ(longOne.sku, "");

    EXPECT_EQ(engine.VcPelmora_STOK[2].stcode, 1001);  // duplicates stay, in table order

    // A second load replaces the list.
    EXPECT_EQ(engine.READ_STOK_TANIM_PELMORA(), 3);
    // The size is 3, not 6, so the earlier rows were cleared before the reload.
    EXPECT_EQ(engine.VcPelmora_STOK.size(), 3u);
}

TEST_F(StockDefinitions, DatabaseErrorKeepsNothingAndSaysSo) {
    testdb::exec("DROP TABLE stocks.stckdef");
    EXPECT_EQ(engine.READ_STOK_TANIM_PELMORA(), -1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Read_Defined_Stocks_VELNAR()");
    EXPECT_EQ(boxes.boxes()[0].flags, 48u);
}

TEST(PelmoraStok, ResetAndCopy) {
    PELMORA_STOK s;
    s.stcode = 9;
    s.set_stname("Künefe");
    s.set_sku(std::string(60, '7'));
    s.set_unit("Kğ");
    // A 60-byte sku is cut to 49 bytes. "Kğ" is 3 bytes, so it fits the unit whole.
    EXPECT_EQ(s.sku.size(), 49u);
    EXPECT_EQ(s.unit, "Kğ");
    s.set_unit("ABKğ");  // 4 bytes would end inside the ğ
    EXPECT_EQ(s.unit, "ABK");
    PELMORA_STOK copy = s;
    EXPECT_EQ(copy.wStname, u"Künefe");
    s.Reset();
    EXPECT_EQ(s.stcode, 0);
    EXPECT_TRUE(s.stname.empty() && s.wStname.empty() && s.sku.empty() && s.unit.empty());
    // The copy keeps 9 after Reset, so it does not share state with s.
    EXPECT_EQ(copy.stcode, 9);
}

}  // namespace
