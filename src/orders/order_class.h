#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "menu/pelmora_stok.h"
#include "orders/string_operations.h"
#include "support/rect.h"
#include "support/zaman.h"

// The customer of an order.
class CLIENT {
  public:
    CLIENT() { Reset(); }

    std::uint32_t carikod = 0;  // POS account code
    std::int64_t userId = 0;    // platform user id
    std::string baslik;         // account title found by the customer lookup
    std::string phoneNumber;    // digits only
    std::int64_t telNo = 0;
    std::string FullName;              // Windows-1254 after parsing
    std::u16string wFullName;          // working copy while parsing
    std::string address;               // Windows-1254 after parsing
    std::string addressDirection;      // Windows-1254 after parsing
    std::u16string wAddress;           // working copy while parsing
    std::u16string wAddressDirection;  // working copy while parsing

    // Everything but the account title, which the lookup refills before use.
    void Reset();

    // The fixed buffers of 80 and 256 units, less their terminators.
    static constexpr std::size_t kWFullNameUnits = 79;
    static constexpr std::size_t kWAddressUnits = 255;
};

// A note or option line of an order: each product owns one note line, first,
// then one line per option.
class ITEMDETAIL {
  public:
    ITEMDETAIL() { Reset(); }

    std::int32_t orderid = 0;
    std::int32_t itemId = 0;   // product position on the note line, 0 on option lines
    std::int32_t itemIdx = 0;  // links the line to its product line
    std::string sku;           // option's platform product id, at most kSkuBytes
    std::int64_t stcode = 0;   // matched POS stock, 0 when none
    std::int64_t stkcd = 0;    // as read back
    float mik = 0;
    float prc = 0;
    float tutar = 0;
    std::string urunnot;        // Windows-1254 after parsing
    std::u16string wUrunnot;    // working copy while parsing, at most kWUrunnotUnits
    std::u16string wStockName;  // matched stock's name, at most kWStockNameUnits
    std::string unit;           // matched stock's unit, at most kUnitBytes

    void Reset();

    // The fixed buffers of 50 and 5 bytes, 512 and 60 units, less their terminators.
    static constexpr std::size_t kSkuBytes = 49;
    static constexpr std::size_t kUnitBytes = 4;
    static constexpr std::size_t kWUrunnotUnits = 511;
    static constexpr std::size_t kWStockNameUnits = 59;
};

// One platform order, from the JSON text of the pending-orders reply to the
// printed ticket. Copies carry everything, lists included.
class ORDER_CLASS : public ZAMAN {
  public:
    ORDER_CLASS() { Reset(); }

    RECTX rcOrder;
    RECTX rcStatusButton;
    RECTX rcRejectButton;
    RECTX rcDetailsButton;
    std::int64_t transid = 0;
    std::uint32_t telsipid = 0;
    // While importing: the POS order number. Read back from the mirror: the
    // platform order id, cut to 32 bits.
    std::uint32_t orderId = 0;
    std::string strOrderJson;  // UTF-8
    std::string description;   // Windows-1254
    std::string strProducts;   // UTF-8
    std::string summaryReply;  // UTF-8
    std::vector<std::string> VcProductStrings;
    std::vector<PELMORA_STOK> VcItems;
    std::vector<ITEMDETAIL> VcItemDetails;
    CLIENT client;
    bool MARKED = false;
    std::int64_t id = 0;  // platform order id
    std::int64_t storeId = 0;
    std::string xApikey;
    std::string storeName;  // UTF-8
    std::string order_desc;
    std::string orderNote;       // Windows-1254
    std::int64_t createdAt = 0;  // seconds since 1970
    std::int32_t orderStatus = 0;
    bool contactlessDelivery = false;
    bool ringDoorbell = false;
    bool saveGreen = false;
    std::u16string paymentMethod;
    std::string paymentType;       // UTF-8, punctuation removed
    std::string deliveryProvider;  // UTF-8, punctuation removed
    std::string courierName;       // Windows-1254
    float uTotalPrice = 0;         // lira
    float uDiscountedPrice = 0;    // lira
    STRING_OPERATIONS strOps;

    // Empties the record but leaves the time part and the two line lists:
    // whatever fills the lists clears them first.
    void Reset();
    // Empties what the single-order mirror read-back fills again.
    void Reset_Buffers();
    // Puts the four rectangles off the board so no hit test matches them.
    void Reset_RECT();

    void Set_STATUS_Button(std::int32_t left, std::int32_t top);
    void Set_REJECT_Button(std::int32_t left, std::int32_t top);
    void Set_Details_Button(std::int32_t left, std::int32_t top);

    // Reads strOrderJson into the fields, the customer and the lines.
    int Parse_Order();
    int Parse_ITEMS();
    int Parse_OPTIONS(const std::string& options, std::vector<ITEMDETAIL>& details,
                      std::int32_t itemId, std::int32_t itemIdx);
};
