#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class PELMORA_STOK;

// Lookups into the POS stock list by numeric sku and by stock code, giving
// the same answer as a scan of the list in order: the first stock wins.
class StockIndex {
  public:
    // Rebuilds when the list is not the one indexed last (another load or
    // appended records); cheap to call before every lookup batch.
    void refresh(const std::vector<PELMORA_STOK>& stocks, std::uint64_t generation);

    // The first stock whose sku reads as this code, or null.
    const PELMORA_STOK* by_sku(std::int64_t code) const;
    // The first stock with this stock code, or null.
    const PELMORA_STOK* by_stcode(std::int64_t stcode) const;

    // A sku text as a number: leading blanks and a sign allowed, digits up to
    // the first other character, 0 when there are none.
    static std::int64_t sku_number(const std::string& sku);

  private:
    const std::vector<PELMORA_STOK>* list_ = nullptr;
    std::uint64_t generation_ = ~0ull;
    std::size_t size_ = 0;
    std::unordered_map<std::int64_t, std::size_t> sku_;
    std::unordered_map<std::int64_t, std::size_t> stcode_;
};
