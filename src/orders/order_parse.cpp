#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "os/c_number.h"
#include "orders/order_class.h"
#include "os/text_codec.h"

namespace {

// Numbers in order texts always use the ',' end mark and a size hint of 20.
constexpr char kEnd = ',';
constexpr int kSize = 20;

// Limits of the customer texts: UTF-16 working copy, then the stored bytes.
struct TextLimits {
    std::size_t units;
    std::size_t bytes;
};
constexpr TextLimits kDescription{509, 299};
constexpr TextLimits kOrderNote{509, 299};
constexpr TextLimits kFullName{CLIENT::kWFullNameUnits, 79};
constexpr TextLimits kAddress{CLIENT::kWAddressUnits, 299};
constexpr TextLimits kCourierName{49, 49};
constexpr TextLimits kLineText{255, 511};

enum class Filter { CC, BB };

// A scanned UTF-8 value (quotes still on) made fit for the POS: decoded,
// punctuation blanked (the quotes become spaces), encoded to Windows-1254.
// The filtered UTF-16 text is left in `wide` for the callers that keep it.
std::string prepare_text(const STRING_OPERATIONS& ops, std::string_view utf8, TextLimits limits,
                         Filter filter, std::u16string& wide) {
    wide = os::utf8_to_utf16(utf8, limits.units);
    if (filter == Filter::CC) {
        ops.Check_PUNCTW_CC(wide);
    } else {
        ops.Check_PUNCTW_BB(wide);
    }
    return os::utf16_to_cp1254(wide, limits.bytes);
}

std::string prepare_text(const STRING_OPERATIONS& ops, std::string_view utf8, TextLimits limits,
                         Filter filter) {
    std::u16string scratch;
    return prepare_text(ops, utf8, limits, filter, scratch);
}

// Decimal text read back as a number, saturating like the C conversions.
template <typename T>
T read_decimal(const std::string& digits) {
    const long long value = c_strtoll(digits);
    return static_cast<T>(
        std::clamp<long long>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The platform sends kuruş; the record keeps lira. Divided in double, which
// holds every 32-bit count exactly, and rounded to float once: a float
// division would round the count first and be off by a step from 2^24 on.
float to_lira(std::uint32_t kurus) {
    return static_cast<float>(kurus / 100.0);
}

}  // namespace

int ORDER_CLASS::Parse_Order() {
    const std::string_view json = strOrderJson;

    id = strOps.Get_INT64(kEnd, kSize, json, "\"id\"");
    client.userId = strOps.Get_INT64(kEnd, kSize, json, "\"userId\"");
    client.phoneNumber = strOps.Set_Only_DIGITS(strOps.Get_String_Ex(json, "\"phoneNumber\""));
    client.telNo = read_decimal<std::int64_t>(client.phoneNumber);

    description =
        prepare_text(strOps, strOps.Get_String_Ex(json, "description"), kDescription, Filter::CC);
    uTotalPrice = to_lira(strOps.Get_INT32(kEnd, kSize, json, "totalPrice"));
    uDiscountedPrice = to_lira(strOps.Get_INT32(kEnd, kSize, json, "discountedPrice"));
    contactlessDelivery = strOps.Get_BOOLEAN(json, "contactlessDelivery") != 0;
    ringDoorbell = strOps.Get_BOOLEAN(json, "ringDoorbell") != 0;
    saveGreen = strOps.Get_BOOLEAN(json, "saveGreen") != 0;
    orderNote =
        prepare_text(strOps, strOps.Get_String_Ex(json, "orderNote"), kOrderNote, Filter::CC);
    client.FullName = prepare_text(strOps, strOps.Get_String_Ex(json, "customerFullName"),
                                   kFullName, Filter::BB, client.wFullName);
    client.address = prepare_text(strOps, strOps.Get_String_Ex(json, "address"), kAddress,
                                  Filter::CC, client.wAddress);
    client.addressDirection = prepare_text(strOps, strOps.Get_String_Ex(json, "addressDirection"),
                                           kAddress, Filter::CC, client.wAddressDirection);

    // The time that counts is the approval's, not the first createdAt of the text.
    const std::size_t approval = json.find("orderApproval");
    createdAt = approval == std::string_view::npos
                    ? 0
                    : strOps.Get_INT64(kEnd, kSize, json.substr(approval), "createdAt") / 1000;

    deliveryProvider = strOps.Check_PUNCT(strOps.Get_String_Ex(json, "deliveryProvider"));
    courierName =
        prepare_text(strOps, strOps.Get_String_Ex(json, "courierName"), kCourierName, Filter::CC);
    paymentType = strOps.Check_PUNCT(strOps.Get_String_Ex(json, "paymentType"));

    VcProductStrings.clear();
    if (strOps.JSON_PARSE_PARANTHESIS("products", json, strProducts, '[') !=
        STRING_OPERATIONS::Cut::NoBracket) {
        strOps.JSON_PARSE_PARANTHESIS(strProducts, '{', VcProductStrings);
    }
    Parse_ITEMS();
    return 0;
}

int ORDER_CLASS::Parse_ITEMS() {
    VcItems.clear();
    VcItemDetails.clear();

    std::int32_t k = 0;
    for (const std::string& product : VcProductStrings) {
        ++k;
        PELMORA_STOK line;
        line.itemId = k;
        line.itemIdx = read_decimal<std::int32_t>(
            std::to_string(static_cast<std::int32_t>(orderId)) + std::to_string(k));

        const std::int64_t productId = strOps.Get_INT64(kEnd, kSize, product, "productId");
        const std::uint32_t price = strOps.Get_INT32(kEnd, kSize, product, "price");
        const std::uint32_t amount = strOps.Get_INT32(kEnd, kSize, product, "amount");
        line.set_sku(std::to_string(productId));
        line.tutar = to_lira(price);
        line.adet = static_cast<std::int32_t>(amount);
        line.qua = static_cast<float>(amount);

        const std::string note = strOps.Get_String_Ex(product, "note");
        std::string options;
        strOps.JSON_PARSE_PARANTHESIS("options", product, options, '[');
        options += "\n note: ";
        options += note;
        Parse_OPTIONS(options, VcItemDetails, line.itemId, line.itemIdx);

        VcItems.push_back(std::move(line));
    }

    for (ITEMDETAIL& detail : VcItemDetails) {
        detail.urunnot =
            prepare_text(strOps, detail.urunnot, kLineText, Filter::CC, detail.wUrunnot);
    }
    return 0;
}

int ORDER_CLASS::Parse_OPTIONS(const std::string& options, std::vector<ITEMDETAIL>& details,
                               std::int32_t itemId, std::int32_t itemIdx) {
    const std::string_view text = options;

    ITEMDETAIL noteLine;
    noteLine.itemId = itemId;
    noteLine.itemIdx = itemIdx;
    noteLine.urunnot = strOps.Get_String_Ex(text, "note");
    details.push_back(std::move(noteLine));

    // Each option's names and product id are read forward from its header.
    constexpr std::size_t kStep = 24;
    std::size_t match = text.find("headerName");
    while (match != std::string_view::npos) {
        const std::string_view rest = text.substr(match);
        ITEMDETAIL optionLine;
        optionLine.itemIdx = itemIdx;
        const std::string header = strOps.Get_String_Ex(rest, "headerName");
        const std::string names = strOps.Get_String_Ex(rest, "itemNames");
        const std::int64_t product = strOps.Get_INT64(kEnd, kSize, rest, "productId");
        optionLine.sku = std::to_string(product);
        optionLine.urunnot = header + "-" + names;
        details.push_back(std::move(optionLine));

        if (text.size() - match < kStep) {
            break;
        }
        match = text.find("headerName", match + kStep);
    }
    return 0;
}
