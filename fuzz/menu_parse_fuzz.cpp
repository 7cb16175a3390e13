// Cutting a menu reply of any shape into items and making their stock rows:
// no crash, every text within its buffer and whole characters only, and no
// byte of the reply in a statement's text except the digits of numbers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/engine.h"
#include "os/text_codec.h"

namespace {

// Traps on a broken property, so the fuzzer records the input as a crash.
void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Counts text as whole when a UTF-8 to UTF-16 to UTF-8 round trip returns it byte for byte.
bool whole_utf8(const std::string& text) {
    return os::utf16_to_utf8(os::utf8_to_utf16(text)) == text;
}

// (code,333,'6066',CONVERT(? USING latin5),CONVERT(? USING latin5),'ad','TL',8.00,price,'sku')
bool only_numbers_spliced(const std::string& row) {
    // Everything between the code and the price is fixed text, so the reply can only reach a row
    // as the code before it and the price and sku after it.
    const std::string middle =
        ",333,'6066',CONVERT(? USING latin5),CONVERT(? USING latin5),'ad','TL',8.00,";
    const std::size_t at = row.find(middle);
    if (row.empty() || row.front() != '(' || at == std::string::npos ||
        row.substr(row.size() - 2) != "')")
        return false;
    // For the row "(12" + middle + "4.5,'77')", code is "12", tail is "4.5,'77", and the split at
    // ",'" leaves price "4.5" and sku "77".
    const std::string code = row.substr(1, at - 1);
    const std::string tail = row.substr(at + middle.size(), row.size() - 2 - at - middle.size());
    const std::size_t quote = tail.find(",'");
    if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos ||
        quote == std::string::npos)
        return false;
    return tail.substr(0, quote).find_first_not_of("-0123456789.") == std::string::npos &&
           tail.substr(quote + 2).find_first_not_of("-0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once and never freed, so its state lasts across inputs; each input resets the store
    // list, the menu reply and the stock list before parsing.
    static HTTP_ENGINE* engine = new HTTP_ENGINE;
    engine->VcRESTAURANTS.assign(1, RESTAURANT());
    engine->VcRESTAURANTS[0].strMenuReply.assign(reinterpret_cast<const char*>(data), size);
    engine->VcPelmora_STOK.clear();
    engine->FILLUP_VELNAR_STOCK_ITEMS();

    for (const MENU_STRUCT& menu : engine->VcMenus) {
        // A menu block is cut out of the reply, so it is never longer than the input, and its
        // header lies inside the block.
        check(menu.strMenuBlock.size() <= size &&
              menu.strHeader.size() <= menu.strMenuBlock.size());
        check(menu.name.size() <= 256);
    }
    for (const STOCK_DEFINITION& item : engine->VcMenuItems) {
        check(item.productName.size() <= 299 && whole_utf8(item.productName));
        check(item.productDescription.size() <= 299 && whole_utf8(item.productDescription));
    }

    // The missing items come from comparing the parsed items with VcPelmora_STOK, which is empty
    // here; their rows are built between opening and closing a stock code run, numbered from 1.
    engine->COMPARE_FIND_OLMAYAN_STOK(engine->VcMenuItems);
    engine->open_stock_code_run();
    int ix = 0;
    for (STOCK_DEFINITION& item : engine->VcMissingItems) {
        check(item.sku.size() <= STOCK_DEFINITION::kSkuBytes);
        check(only_numbers_spliced(engine->PREP_INSERT_OLMAYAN_STOK(item, ++ix)));
        // After a row is built the names may reach 1024 bytes, more than the 299 checked right
        // after parsing.
        check(item.productName.size() <= 1024 && item.productDescription.size() <= 1024);
    }
    engine->close_stock_code_run();
    return 0;
}
