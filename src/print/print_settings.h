#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/printer_context.h"

// One region of the kitchen ticket: where its text goes, how far a line
// advances, and its font, from the region's settings table.
struct PRINT_REGION_SRTUCT {
    std::string tableName;
    std::int32_t xpo_header = 0;
    std::int32_t ypo_header = 0;
    std::u16string fontface;  // at most kFontfaceUnits
    std::int32_t fontheight = 0;
    std::int32_t fontwidth = 0;
    std::int32_t fontweight = 0;
    std::int32_t dy = 0;
    std::int32_t deviceWidth = 0;  // read, never used on the ticket
    // The font made from the four font fields; none until first made.
    std::optional<os::PrinterFont> hFont;

    static constexpr std::size_t kFontfaceUnits = 63;

    // Replaces the region's font with one made from its fields; returns 0.
    int Create_FONT();
};

// The seven regions of the ticket, each with its own table.
struct PRINT_SETTING_OBJECT {
    PRINT_SETTING_OBJECT() { SET_TABLE_NAME(); }

    PRINT_REGION_SRTUCT title;
    PRINT_REGION_SRTUCT header;
    PRINT_REGION_SRTUCT urun_miktar;
    PRINT_REGION_SRTUCT item;
    PRINT_REGION_SRTUCT toplam_tutar;
    PRINT_REGION_SRTUCT address;
    PRINT_REGION_SRTUCT detay;

    void SET_TABLE_NAME();
};

// A POS department and its printer.
struct DEPARTMANCLASS {
    DEPARTMANCLASS() { RESET(); }

    std::int32_t departid = 0;
    std::u16string name;         // at most kTextUnits
    std::u16string printer;      // as the print spooler knows it
    std::u16string printerCopy;  // the printer column read again; the search copies this

    static constexpr std::size_t kTextUnits = 254;
    static constexpr std::size_t kTextBytes = 254;  // of UTF-8, before conversion

    void RESET();
};
