// Print layout: the seven ticket regions read once per engine at start-up.
#include "print/print_settings.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

#include "app/engine.h"
#include "db/query.h"
#include "os/text_codec.h"

// Copies the four font fields into a fresh PrinterFont and replaces whatever font the region held
// before. Until this runs, hFont stays empty and the ticket's select passes no font for the
// region.
int PRINT_REGION_SRTUCT::Create_FONT() {
    os::PrinterFont font;
    font.face = fontface;
    font.height = fontheight;
    font.width = fontwidth;
    font.weight = fontweight;
    hFont = std::move(font);
    return 0;
}

// The constructor calls this, so every region has its table name before READ_PRINT_SETTINGS builds
// its query from tableName.
void PRINT_SETTING_OBJECT::SET_TABLE_NAME() {
    title.tableName = "title_print_settings";
    header.tableName = "header_print_settings";
    urun_miktar.tableName = "urun_miktar_print_settings";
    item.tableName = "item_print_settings";
    toplam_tutar.tableName = "toplam_tutar_print_settings";
    address.tableName = "address_print_settings";
    detay.tableName = "detay_print_settings";
}

// Zeroes the id and empties the three texts. READ_DEPARTMANLAR calls it on each new row before
// filling it.
void DEPARTMANCLASS::RESET() {
    departid = 0;
    name.clear();
    printer.clear();
    printerCopy.clear();
}

int HTTP_ENGINE::READ_PRINT_SETTINGS(PRINT_REGION_SRTUCT& prntRegion) {
    // The table name is one of the seven fixed ones, never outside input.
    const std::string query =
        "SELECT xpo_header,ypo_header,fontface,fontheight,fontwidth,fontweight,dy,deviceWidth "
        "FROM " +
        prntRegion.tableName + ";";
    // When db::run gives -1, every field keeps what it had and no font is made. A table with no
    // rows still gives 0, so Create_FONT then runs on the old fields.
    const int result =
        db::run(sqlObj, hWindow, db::reactions::READ_PRINT_SETTINGS, [&](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(query));
            // Only the first row is read, and any further rows are ignored.
            if (rs->next()) {
                prntRegion.xpo_header = rs->getInt(1);
                prntRegion.ypo_header = rs->getInt(2);
                // The driver hands the face over as UTF-8.
                prntRegion.fontface = os::utf8_to_utf16(rs->getString(3).asStdString(),
                                                        PRINT_REGION_SRTUCT::kFontfaceUnits);
                prntRegion.fontheight = rs->getInt(4);
                prntRegion.fontwidth = rs->getInt(5);
                prntRegion.fontweight = rs->getInt(6);
                prntRegion.dy = rs->getInt(7);
                prntRegion.deviceWidth = rs->getInt(8);
            }
            return 0;
        });
    if (result == -1)
        return -1;  // no font: the ticket keeps the current one for this region
    prntRegion.Create_FONT();
    return 0;
}

int HTTP_ENGINE::READ_ALL_PRINT_REGION_SETTINGS() {
    // Reads the seven regions in ticket order and drops each result, so an unreadable table leaves
    // only its own region unchanged. The return value is always 1.
    for (PRINT_REGION_SRTUCT* region :
         {&printSettings.title, &printSettings.header, &printSettings.urun_miktar,
          &printSettings.item, &printSettings.toplam_tutar, &printSettings.address,
          &printSettings.detay})
        READ_PRINT_SETTINGS(*region);
    return 1;
}
