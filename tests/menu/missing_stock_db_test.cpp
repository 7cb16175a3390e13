// Creating the missing stock definitions in the real POS database.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/engine.h"
#include "os/message_box.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

STOCK_DEFINITION menu_item(std::int64_t productId, const std::string& name,
                           const std::string& description, float price) {
    STOCK_DEFINITION d;
    d.productId = productId;
    d.productName = name;
    d.productDescription = description;
    d.defaultPrimaryPrice = price;
    return d;
}

// The columns the insert writes, one text per created row (type 333), by code.
std::vector<std::string> created_rows() {
    return testdb::column(
        "stocks",
        "SELECT CONCAT_WS('|',stcode,`type`,model,HEX(specs2),HEX(CONVERT(stname USING latin5)),"
        "unit,curr,kdv,sellp1,sku) FROM stckdef WHERE `type`=333 ORDER BY stcode");
}

long long statements_executed() {
    return std::stoll(testdb::column("stocks",
                                     "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                     "WHERE VARIABLE_NAME='COM_STMT_EXECUTE'")
                          .at(0));
}

class MissingStockDb : public ::testing::Test {
  protected:
    void SetUp() override {
        testdb::reload_schema();
        os::InstallSettings settings = testdb::settings();
        settings.TRACE_BASE = trace.str();
        engine.init(settings);
    }

    // What start-up does once the menus are read: reload, compare, create, reload.
    int sync(const std::vector<STOCK_DEFINITION>& menu) {
        engine.READ_STOK_TANIM_PELMORA();
        engine.VcMenuItems = menu;
        const int missing = engine.COMPARE_FIND_OLMAYAN_STOK(engine.VcMenuItems);
        EXPECT_EQ(engine.INSERT_OLMAYAN_STOK(), 0);
        engine.READ_STOK_TANIM_PELMORA();
        return missing;
    }

    std::filesystem::path error_trace() const {
        return trace.path() / "dedudodadoraz" / "sql_insert_hata.txt";
    }

    testenv::TempDir trace;
    HTTP_ENGINE engine;
    os::MessageBoxRecorder boxes;
};

TEST_F(MissingStockDb, CreatedRowsHoldTheirBytesAndASecondRunCreatesNothing) {
    testdb::exec(
        "INSERT INTO stocks.stckdef (stcode,stname,sku) VALUES (60663,'Ayran','1234567'),"
        "(5,'Kola','01234567')");
    // Names as the menu reading leaves them: quotation marks already turned into spaces.
    const std::vector<STOCK_DEFINITION> menu{
        menu_item(1234567, " Ayran ", " 300 ml ", 2500),
        menu_item(7100101, " Kaşarlı \u2013 Ali'nin ", " Acılı ", 12550),
        menu_item(7100102, " Su ", "", 999),
        menu_item(7100102, " Su ", " other store ", 1000),  // the same product on a second store
        menu_item(7100103, " Çay ", " İnce belli ", 0),
    };
    EXPECT_EQ(sync(menu), 3);
    // Ka, ş, arl, ı, space, dash blanked, space, Ali, apostrophe blanked, nin: latin5 bytes.
    const std::string kasarli = "204B61FE61726CFD202020416C69206E696E20";
    EXPECT_EQ(created_rows(),
              (std::vector<std::string>{
                  "60662|333|6066|204163FD6CFD20|" + kasarli + "|ad|TL|8.00|125.50|7100101",
                  "60664|333|6066||20537520|ad|TL|8.00|9.99|7100102",
                  "60665|333|6066|20DD6E63652062656C6C6920|20C7617920|ad|TL|8.00|0.00|7100103",
              }));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(error_trace()));
    // The reload brought the new definitions in and dropped the placeholders.
    EXPECT_EQ(engine.VcPelmora_STOK.size(), 5u);

    // The next start finds every product and writes nothing.
    const long long before = statements_executed();
    EXPECT_EQ(sync(menu), 0);
    EXPECT_EQ(statements_executed(), before);
    EXPECT_EQ(created_rows().size(), 3u);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(error_trace()));
}

TEST_F(MissingStockDb, ARefusedStatementIsTracedReportedAndLeavesNoRow) {
    // A code the engine's list does not know yet is taken by the time it inserts.
    testdb::exec("ALTER TABLE stocks.stckdef ADD UNIQUE KEY uq_stcode (stcode)");
    engine.READ_STOK_TANIM_PELMORA();
    testdb::exec("INSERT INTO stocks.stckdef (stcode,stname,sku) VALUES (60663,'Elsewhere','')");
    engine.VcMenuItems = {menu_item(7100201, " Şiş ", " Kuzu ", 20000),
                          menu_item(7100202, " Pilav ", "", 4000)};
    EXPECT_EQ(engine.COMPARE_FIND_OLMAYAN_STOK(engine.VcMenuItems), 2);
    EXPECT_EQ(engine.INSERT_OLMAYAN_STOK(), 0);

    ASSERT_EQ(boxes.boxes().size(), 1u);
    const os::RecordedBox box = boxes.boxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "EXECUTE_INSERT_REST_QUERY");
    EXPECT_EQ(box.flags, 48u);
    EXPECT_NE(box.text.find("Duplicate entry '60663'"), std::string::npos) << box.text;

    EXPECT_EQ(testenv::read_file(error_trace()),
              "INSERT INTO stckdef (stcode,type,model,specs2,stname,unit,curr,kdv,sellp1,sku) "
              "VALUES\n"
              "(60662,333,'6066',CONVERT(? USING latin5),CONVERT(? USING "
              "latin5),'ad','TL',8.00,200.00,'7100201'),\n"
              "(60663,333,'6066',CONVERT(? USING latin5),CONVERT(? USING "
              "latin5),'ad','TL',8.00,40.00,'7100202');\n"
              "-- values bound, in order:\n"
              "-- 1: ' Kuzu '\n"
              "-- 2: ' \xDE"
              "i\xFE '\n"
              "-- 3: ''\n"
              "-- 4: ' Pilav '\n"
              "\n sql e.what() : \n" +
                  box.text);
    // One statement: the row that did not clash is not in either.
    EXPECT_TRUE(created_rows().empty());
}

TEST_F(MissingStockDb, TheStatementRunnerAnswersAsTheQueryPatternSays) {
    std::string good = "INSERT INTO depart (departid,name) VALUES (7,CONVERT(? USING latin5))";
    EXPECT_EQ(engine.EXECUTE_INSERT_REST_QUERY("stocks", good, {"Mutfak \xFE"}), 0);
    EXPECT_EQ(testdb::column("stocks", "SELECT HEX(CONVERT(name USING latin5)) FROM depart"),
              std::vector<std::string>{"4D757466616B20FE"});
    std::string bad = "INSERT INTO no_such_table VALUES (1)";
    EXPECT_EQ(engine.EXECUTE_INSERT_REST_QUERY("stocks", bad), -1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(testenv::read_file(error_trace()).rfind(bad, 0), 0u);
}

TEST_F(MissingStockDb, MoreRowsThanOneStatementCanBindGoInAsFewStatementsAsHoldThem) {
    // Two texts per row and at most 65,535 placeholders: 32,767 rows per statement.
    constexpr int kRows = 32768;
    std::vector<STOCK_DEFINITION> menu;
    menu.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        menu.push_back(menu_item(8000000 + i, " Ürün " + std::to_string(i), " ş ", 100));
    engine.READ_STOK_TANIM_PELMORA();
    engine.VcMenuItems = menu;
    EXPECT_EQ(engine.COMPARE_FIND_OLMAYAN_STOK(engine.VcMenuItems), kRows);
    const long long before = statements_executed();
    EXPECT_EQ(engine.INSERT_OLMAYAN_STOK(), 0);
    EXPECT_EQ(statements_executed() - before, 2);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(testdb::column("stocks",
                             "SELECT CONCAT_WS('|',COUNT(*),COUNT(DISTINCT stcode),"
                             "COUNT(DISTINCT sku)) FROM stckdef"),
              std::vector<std::string>{"32768|32768|32768"});
    // The last row, alone in the second statement, has its own texts.
    EXPECT_EQ(testdb::column("stocks",
                             "SELECT CONCAT_WS('|',stcode,HEX(CONVERT(stname USING latin5)),"
                             "HEX(specs2)) FROM stckdef WHERE sku='8032767'"),
              std::vector<std::string>{"606632769|20DC72FC6E203332373637|20FE20"});
}

}  // namespace
