/*
 * Holds the taken codes and the jumps over runs of taken family numbers, but only between open and
 * close; first_free follows jumps and steps past taken codes, then points every number it walked
 * straight at the free one it found.
 */
#include "menu/stock_code_index.h"

void StockCodeIndex::open(const std::vector<PELMORA_STOK>& stocks) {
    taken_.clear();
    skip_.clear();
    taken_.reserve(stocks.size() * 2);
    for (const PELMORA_STOK& stock : stocks) taken_.insert(stock.stcode);
    open_ = true;
}

void StockCodeIndex::close() {
    open_ = false;
    taken_ = {};
    skip_ = {};
    walked_ = {};
}

std::int64_t StockCodeIndex::first_free(std::int64_t from) {
    // Every step moves to a larger n and only finitely many codes are taken,
    // so the walk ends.
    std::int64_t n = from;
    walked_.clear();
    for (;;) {
        if (const auto jump = skip_.find(n); jump != skip_.end()) {
            walked_.push_back(n);
            n = jump->second;
        } else if (taken_.contains(family_code(n))) {
            walked_.push_back(n);
            ++n;
        } else {
            break;
        }
    }
    for (std::int64_t w : walked_) skip_[w] = n;
    return n;
}

std::int64_t StockCodeIndex::family_code(std::int64_t n) {
    std::int64_t scale = 10;
    while (scale <= n) scale *= 10;
    return 6066 * scale + n;
}
