// Ticket layout and printer, read from the POS database as start-up reads them.
#include <gtest/gtest.h>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/text_codec.h"
#include "support/test_db.h"

namespace {

// Each test starts from a freshly loaded schema, so tables dropped or filled by one test do not
// reach the next.
class PrintSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        testdb::reload_schema();
        engine.init(testdb::settings());
    }
    // `SET NAMES utf8mb4` lets Turkish letters such as İ and Ş reach the name column unchanged.
    // The letter-case tests depend on this.
    void departments(const std::string& rows) {
        testdb::exec(
            "SET NAMES utf8mb4; INSERT INTO stocks.depart (departid,name,printer) VALUES " + rows);
    }
    HTTP_ENGINE engine;
    os::MessageBoxRecorder boxes;
};

// Listed in the same order as the regions compared at the `regions` array below, so index i pairs
// a table with its region.
constexpr const char* kRegionTables[] = {"title_print_settings",        "header_print_settings",
                                         "urun_miktar_print_settings",  "item_print_settings",
                                         "toplam_tutar_print_settings", "address_print_settings",
                                         "detay_print_settings"};

TEST_F(PrintSetup, SevenRegionsEachFromTheFirstRowOfItsTable) {
    int n = 0;
    for (const char* table : kRegionTables) {
        ++n;
        // Each table gets two rows. The first holds values derived from n; the second is all 99s,
        // which the reader must ignore. For example urun_miktar (n = 3) gives x 3, y 30, face
        // "Face3", height 23, width 3 and dy 33.
        testdb::exec(
            "INSERT INTO lumbra_settings." + std::string(table) +
            " (xpo_header,ypo_header,fontface,fontheight,fontwidth,fontweight,dy,deviceWidth)"
            " VALUES (" +
            std::to_string(n) + "," + std::to_string(10 * n) + ",'Face" + std::to_string(n) + "'," +
            std::to_string(20 + n) + "," + std::to_string(n) + ",700," + std::to_string(30 + n) +
            ",576),(99,99,'Second',99,99,99,99,99)");
    }
    EXPECT_EQ(engine.READ_ALL_PRINT_REGION_SETTINGS(), 1);
    const PRINT_SETTING_OBJECT& ps = engine.printSettings;
    const PRINT_REGION_SRTUCT* regions[] = {
        &ps.title, &ps.header, &ps.urun_miktar, &ps.item, &ps.toplam_tutar, &ps.address, &ps.detay};
    for (int i = 0; i < 7; ++i) {
        const PRINT_REGION_SRTUCT& r = *regions[i];
        const int k = i + 1;
        EXPECT_EQ(r.tableName, kRegionTables[i]);
        EXPECT_EQ(r.xpo_header, k);
        EXPECT_EQ(r.ypo_header, 10 * k);
        EXPECT_EQ(r.dy, 30 + k);
        EXPECT_EQ(r.deviceWidth, 576);
        ASSERT_TRUE(r.hFont.has_value()) << i;
        EXPECT_EQ(r.hFont->face, u"Face" + os::utf8_to_utf16(std::to_string(k)));
        EXPECT_EQ(r.hFont->height, 20 + k);
        EXPECT_EQ(r.hFont->width, k);
        EXPECT_EQ(r.hFont->weight, 700);
        // The charset is not in any table, yet every region ends up with 162.
        EXPECT_EQ(r.hFont->charset, 162);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// The header table is left empty: it reads as 0 with a default-constructed font. The title's
// 64-character face comes back cut to 63 characters.
TEST_F(PrintSetup, AnEmptyTableGivesZerosAndADefaultFontALongFaceIsCut) {
    testdb::exec(
        "INSERT INTO lumbra_settings.title_print_settings (fontface,fontheight) VALUES ('" +
        std::string(64, 'F') + "',40)");
    EXPECT_EQ(engine.READ_PRINT_SETTINGS(engine.printSettings.header), 0);
    EXPECT_EQ(engine.printSettings.header.hFont, os::PrinterFont{});
    EXPECT_EQ(engine.READ_PRINT_SETTINGS(engine.printSettings.title), 0);
    EXPECT_EQ(engine.printSettings.title.fontface, std::u16string(63, u'F'));
}

// Reading all regions still returns 1. Only the dropped table's region is left without a font; the
// regions read after it still get theirs, and the failure shows one box naming the table.
TEST_F(PrintSetup, AMissingTableShowsItsBoxAndLeavesNoFont) {
    testdb::exec("DROP TABLE lumbra_settings.item_print_settings");
    EXPECT_EQ(engine.READ_ALL_PRINT_REGION_SETTINGS(), 1);
    EXPECT_FALSE(engine.printSettings.item.hFont.has_value());
    EXPECT_TRUE(engine.printSettings.detay.hFont.has_value());
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "READ_FONT_PRINT_SETTINGS");
    EXPECT_NE(shown[0].text.find("item_print_settings"), std::string::npos);
}

// The first department whose name contains "tornabel" in any ASCII letter case gives the printer.
// "Torna bel" does not match. A matching department with an empty printer still counts as found. A
// printer name longer than 127 characters is cut to 127. With no match, the printer name is set to
// empty rather than kept.
TEST_F(PrintSetup, PrinterOfTheFirstDepartmentNamingTornabel) {
    struct Case {
        std::string rows;
        std::u16string printer;
        int found;
    };
    const std::string longName(200, 'P');
    const std::vector<Case> cases = {
        {"(1,'Mutfak','P1'),(2,'TORNABEL SİPARİŞ','P2')", u"P2", 1},
        {"(1,'Tornabel A','First'),(2,'tornabel B','Second')", u"First", 1},
        {"(1,'Mutfak','P1'),(2,'Tornabel','')", u"", 1},
        {"(1,'Tornabel','" + longName + "')", std::u16string(127, u'P'), 1},
        {"(1,'Mutfak','P1'),(2,'Bar','P2')", u"", 0},
        {"(1,'','P1'),(2,'Torna bel','P2')", u"", 0},
    };
    for (const Case& c : cases) {
        testdb::exec("TRUNCATE stocks.depart");
        departments(c.rows);
        // Set before each case, so an empty expected name shows the name was overwritten rather
        // than left as it was.
        engine.printerName = u"stale";
        ASSERT_GE(engine.READ_DEPARTMANLAR(), 1) << c.rows;
        EXPECT_EQ(engine.Get_Tornabel_Printer(), c.found) << c.rows;
        EXPECT_EQ(engine.printerName, c.printer) << c.rows;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// Lower-casing changes only A–Z, so "İ" and "Ş" stay upper case. Every department the search
// passes is lower-cased, not only the one that matches.
TEST_F(PrintSetup, OnlyAsciiLettersAreLowerCasedAndStayThatWay) {
    departments("(1,'Mutfak','P1'),(2,'TORNABEL SİPARİŞ','P2')");
    EXPECT_EQ(engine.READ_DEPARTMANLAR(), 2);
    EXPECT_EQ(engine.VcDepartments[1].departid, 2);
    EXPECT_EQ(engine.VcDepartments[1].printer, u"P2");
    EXPECT_EQ(engine.VcDepartments[1].printerCopy, u"P2");
    EXPECT_EQ(engine.Get_Tornabel_Printer(), 1);
    EXPECT_EQ(engine.VcDepartments[1].name, u"tornabel sİparİŞ");
    EXPECT_EQ(engine.VcDepartments[0].name, u"mutfak");  // walked past, lower-cased too
}

// With both tables gone, each reader returns its own error code and shows one box, in the order
// the readers are called.
TEST_F(PrintSetup, ReadErrorsShowTheirBoxes) {
    testdb::exec("DROP TABLE stocks.depart; DROP TABLE company.settings_tornabel");
    EXPECT_EQ(engine.READ_DEPARTMANLAR(), -1);
    EXPECT_EQ(engine.Read_Tornabel_Settings(), -2);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "READ_DEPARTMANLAR");
    EXPECT_EQ(shown[1].caption, "Read_Tornabel_Settings");
    EXPECT_EQ(shown[1].flags, 0x40000u);
}

TEST_F(PrintSetup, TornabelSettingIsReadAndNothingElse) {
    testdb::exec("INSERT INTO company.settings_tornabel (mutfaktan_yazdir) VALUES (1)");
    EXPECT_EQ(engine.Read_Tornabel_Settings(), 0);
    EXPECT_TRUE(engine.mutfaktanYazdir);
}

}  // namespace
