#pragma once

#include <cstdint>
#include <string>

// One menu of a store, as cut out of the platform's menu reply.
struct MENU_STRUCT {
    std::string strMenuBlock;  // the stretch of the reply that belongs to this menu
    std::string strHeader;     // the block's text before its item list
    std::uint32_t id = 0;
    std::string name;  // as the scanner reads it, quotation marks included
};

// One item of a platform menu, and later the stock definition made for it.
struct STOCK_DEFINITION {
    std::int64_t productId = 0;  // the platform's product code
    std::string sku;             // productId as decimal text, at most kSkuBytes
    std::uint32_t id = 0;
    std::uint32_t menuId = 0;
    // UTF-8 as read from the menu; the 8-bit POS code page once the stock
    // insert has cleaned them.
    std::string productName;
    std::string productDescription;
    float defaultPrimaryPrice = 0;  // hundredths of a lira, as the platform sends it

    // The fixed sku buffer of 50 bytes, less its terminator.
    static constexpr std::size_t kSkuBytes = 49;
};
