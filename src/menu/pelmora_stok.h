#pragma once

#include <cstdint>
#include <string>

// A POS stock definition, and also one line of an imported order.
class PELMORA_STOK {
  public:
    PELMORA_STOK() { Reset(); }

    std::int64_t stcode = 0;
    float kdv = 0;
    std::string model;
    std::int32_t adsno = 0;
    std::int32_t orderid = 0;
    std::int32_t status = 0;
    std::int32_t itemId = 0;
    std::int32_t itemIdx = 0;
    std::int32_t adet = 0;
    float qua = 0;
    float tutar = 0;
    float unitcost = 0;
    std::string stname;      // UTF-8
    std::u16string wStname;  // stname for drawing, at most kWStnameUnits
    std::string unit;        // at most kUnitBytes
    std::string sku;         // the platform product code as decimal text, at most kSkuBytes
    float sellp1 = 0;
    std::int32_t depart = 0;

    void Reset();

    // Sets stname and wStname together.
    void set_stname(const std::string& utf8);
    void set_unit(const std::string& text);
    void set_sku(const std::string& text);

    // The fixed buffers of 60 units, 5 and 50 bytes, less their terminators.
    static constexpr std::size_t kWStnameUnits = 59;
    static constexpr std::size_t kUnitBytes = 4;
    static constexpr std::size_t kSkuBytes = 49;
};
