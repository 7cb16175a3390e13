/*
 * Reset zeroes every number and empties every text of a PELMORA_STOK; the setters cut incoming
 * texts to the header's limits, and set_stname fills stname and its UTF-16 copy together.
 */
#include "menu/pelmora_stok.h"

#include "os/text_codec.h"

namespace {

// Cuts a text to a byte limit between characters, so a UTF-8 letter is never halved.
std::string cut_between_characters(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

void PELMORA_STOK::Reset() {
    stcode = 0;
    kdv = 0;
    model.clear();
    adsno = orderid = status = itemId = itemIdx = adet = 0;
    qua = tutar = unitcost = sellp1 = 0;
    stname.clear();
    wStname.clear();
    unit.clear();
    sku.clear();
    depart = 0;
}

void PELMORA_STOK::set_stname(const std::string& utf8) {
    stname = utf8;
    wStname = os::utf8_to_utf16(utf8, kWStnameUnits);
}

void PELMORA_STOK::set_unit(const std::string& text) {
    unit = cut_between_characters(text, kUnitBytes);
}

void PELMORA_STOK::set_sku(const std::string& text) {
    sku = cut_between_characters(text, kSkuBytes);
}
