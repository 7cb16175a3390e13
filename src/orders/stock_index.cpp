/*
 * Indexes a stock list by numeric sku and by stock code, mapping each key to the position of its
 * first stock, so lookups answer as an in-order scan would; refresh must run before the lookups.
 */
#include "orders/stock_index.h"

#include <cstdlib>

#include "menu/pelmora_stok.h"

std::int64_t StockIndex::sku_number(const std::string& sku) {
    // strtoll saturates instead of overflowing, and stops at the first non-digit.
    return std::strtoll(sku.c_str(), nullptr, 10);
}

void StockIndex::refresh(const std::vector<PELMORA_STOK>& stocks, std::uint64_t generation) {
    // Rebuilds unless list address, generation and size all match, so records appended to the same
    // list still force a rebuild.
    if (list_ == &stocks && generation_ == generation && size_ == stocks.size())
        return;
    list_ = &stocks;
    generation_ = generation;
    size_ = stocks.size();
    sku_.clear();
    stcode_.clear();
    sku_.reserve(size_);
    stcode_.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        sku_.try_emplace(sku_number(stocks[i].sku), i);  // keeps the first
        stcode_.try_emplace(stocks[i].stcode, i);
    }
}

const PELMORA_STOK* StockIndex::by_sku(std::int64_t code) const {
    const auto it = sku_.find(code);
    return it == sku_.end() ? nullptr : &(*list_)[it->second];
}

const PELMORA_STOK* StockIndex::by_stcode(std::int64_t stcode) const {
    const auto it = stcode_.find(stcode);
    return it == stcode_.end() ? nullptr : &(*list_)[it->second];
}
