// The stores' menus: fetched once at start-up and cut into items by plain
// text search. The cutting rules decide which items are found, so they are
// kept exactly, quirks included; no JSON reader takes their place.
#include <string>
#include <string_view>

#include "app/engine.h"
#include "os/text_codec.h"

namespace {

constexpr std::string_view kHeaderInfos = "menuHeaderInfos";
constexpr std::string_view kItemList = "foodMenuItemDetailsDTOs";
constexpr std::string_view kQuotedItemList = "\"foodMenuItemDetailsDTOs\"";
constexpr std::string_view kQuotedId = "\"id\"";
constexpr std::string_view kQuotedProductId = "\"productId\"";
constexpr std::string_view kQuotedProductName = "\"productName\"";
constexpr std::string_view kStatus = "status";
constexpr std::string_view kBlockEnd = "}]},";
constexpr std::size_t npos = std::string_view::npos;

// Names and descriptions are held in buffers of 300 units and bytes.
constexpr std::size_t kMenuTextLimit = 299;

bool contains(const std::string& text, std::string_view key) {
    return text.find(key) != std::string::npos;
}

// Blanks the punctuation that must not reach a statement, the quotation
// marks the scanner keeps among it.
std::string clean_menu_text(const STRING_OPERATIONS& strOps, const std::string& utf8) {
    std::u16string wide = os::utf8_to_utf16(utf8, kMenuTextLimit);
    strOps.Check_PUNCTW_CC(wide);
    return os::utf16_to_utf8(wide, kMenuTextLimit);
}

// The first occurrence of a key at or after a position, for positions that
// only move forward: a position found stays the answer until the scan passes
// it, and a key found nowhere is not searched for again. A block whose items
// lack a key is thus read in one pass, with the same answers a fresh search
// from each item would give.
class KeyCursor {
  public:
    KeyCursor(std::string_view text, std::string_view key) : text_(text), key_(key) {}

    std::size_t at_or_after(std::size_t from) {
        const bool still_first = searched_ && from >= from_ && (found_ == npos || found_ >= from);
        if (!still_first)
            found_ = text_.find(key_, from);
        searched_ = true;
        from_ = from;
        return found_;
    }

    // The text from the key's first occurrence at or after `from`: the scanner
    // finds the key at its start, as it would searching from `from`. Empty
    // (a missing key to the scanner) when there is none.
    std::string_view from_key(std::size_t from) {
        const std::size_t at = at_or_after(from);
        return at == npos ? std::string_view() : text_.substr(at);
    }

    std::string_view key() const { return key_; }

  private:
    std::string_view text_;
    std::string_view key_;
    std::size_t from_ = 0;
    std::size_t found_ = npos;
    bool searched_ = false;
};

}  // namespace

int HTTP_ENGINE::Get_ALL_RESTAURANTS_MENUS() {
    // Runs before the worker exists, so the list entries are worked on directly.
    for (RESTAURANT& store : VcRESTAURANTS) {
        Get_REST_MENU_EX(store);
        pause_ms(1000);
    }
    FILLUP_VELNAR_STOCK_ITEMS();
    return static_cast<int>(VcRESTAURANTS.size());
}

void HTTP_ENGINE::Get_REST_MENU_EX(RESTAURANT& store) {
    Prep_Get_REST_MENU_EX(store);
    HTTP_Connect(conObj);
    // Only a reply that looks like a menu replaces what the store holds.
    if (contains(strReply, kHeaderInfos) && contains(strReply, kItemList) &&
        contains(strReply, "productName")) {
        store.menuLoaded = true;
        store.strMenuReply = strReply;
    }
    fileObj.Write_File_TRUNC_With_TIMESTAMP(
        fileObj.trace_path("menu_of_store_" + std::to_string(store.warehouseId) + ".txt"),
        strReply);
}

int HTTP_ENGINE::FILLUP_VELNAR_STOCK_ITEMS() {
    VcMenuItems.clear();
    VcMenus.clear();
    for (const RESTAURANT& store : VcRESTAURANTS) CUT_and_SPARE_MENUS(store.strMenuReply);
    for (MENU_STRUCT& menu : VcMenus) {
        CUT_MENU_HEADER(menu);
        Parse_MENU_HEADER(menu);
        Parse_MENU_ITEMS(menu);
    }
    return 0;
}

int HTTP_ENGINE::CUT_and_SPARE_MENUS(std::string src) {
    const std::size_t infos = src.find(kHeaderInfos);
    if (infos == npos)
        return static_cast<int>(VcMenus.size());
    // Each pass moves past the block's end, so the loop ends with the text.
    std::size_t start = src.find(kQuotedId, infos);
    while (start != npos) {
        const std::size_t list = src.find(kItemList, start);
        if (list == npos)
            break;
        const std::size_t end = src.find(kBlockEnd, list);
        if (end == npos)
            break;
        MENU_STRUCT menu;
        menu.strMenuBlock = src.substr(start, end - start);
        VcMenus.push_back(std::move(menu));
        start = src.find(kQuotedId, end);
    }
    return static_cast<int>(VcMenus.size());
}

int HTTP_ENGINE::CUT_MENU_HEADER(MENU_STRUCT& menu) {
    const std::string& block = menu.strMenuBlock;
    menu.strHeader.clear();
    std::size_t id = block.find(kQuotedId);
    std::size_t list = id == npos ? npos : block.find(kItemList, id);
    // A block holding several menus keeps the header of its last one.
    while (id != npos && list != npos) {
        menu.strHeader = block.substr(id, list - id);
        id = block.find(kQuotedId, list);
        list = id == npos ? npos : block.find(kItemList, id);
    }
    return 0;
}

int HTTP_ENGINE::Parse_MENU_HEADER(MENU_STRUCT& menu) {
    menu.id = strOps.Get_INT32(',', 12, menu.strHeader, "id");
    menu.name = strOps.Get_String_Ex(menu.strHeader, "name");
    return 0;
}

int HTTP_ENGINE::Parse_MENU_ITEMS(MENU_STRUCT& menu) {
    const std::string_view block = menu.strMenuBlock;
    const std::size_t list = block.find(kQuotedItemList);
    if (list == npos)
        return 0;
    const std::string_view rest = block.substr(list);
    if (rest.find(kQuotedId) == npos || rest.find(kQuotedProductId) == npos ||
        rest.find(kQuotedProductName) == npos)
        return 0;

    KeyCursor id(block, "id"), menuId(block, "menuId"), productId(block, "productId"),
        productName(block, "productName"), productDescription(block, "productDescription"),
        price(block, "defaultPrimaryPrice");
    // Every item starts further on than the one before, so the loop ends with the block.
    std::size_t item = block.find(kQuotedId, list);
    while (item != npos) {
        STOCK_DEFINITION def;
        def.id = strOps.Get_INT32(',', 12, id.from_key(item), id.key());
        def.menuId = strOps.Get_INT32(',', 12, menuId.from_key(item), menuId.key());
        def.productId = strOps.Get_INT64(',', 20, productId.from_key(item), productId.key());
        def.productName = strOps.Get_String_Ex(productName.from_key(item), productName.key());
        def.productDescription =
            strOps.Get_String_Ex(productDescription.from_key(item), productDescription.key());
        def.defaultPrimaryPrice = strOps.Get_FLOAT(',', 20, price.from_key(item), price.key());
        def.productName = clean_menu_text(strOps, def.productName);
        def.productDescription = clean_menu_text(strOps, def.productDescription);
        VcMenuItems.push_back(std::move(def));

        const std::size_t status = block.find(kStatus, item);
        if (status == npos)
            break;
        item = block.find(kQuotedId, status);
    }
    return 0;
}
