#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "menu/pelmora_stok.h"

// The stock codes taken while new stock definitions are made, for lookups by
// hash instead of list scans. New codes come from one family, 6066 followed
// by a number n, and each search starts at its own n and walks upwards past
// the taken ones; the index remembers the runs of taken codes it walked, so
// later searches jump over them. Codes only ever become taken while it is
// open, which keeps every jump valid.
class StockCodeIndex {
  public:
    // Indexes the codes of the stocks; a second open starts afresh.
    void open(const std::vector<PELMORA_STOK>& stocks);
    void close();
    bool is_open() const { return open_; }

    bool taken(std::int64_t code) const { return taken_.contains(code); }
    void take(std::int64_t code) { taken_.insert(code); }

    // The smallest n from `from` on whose family code is not taken.
    std::int64_t first_free(std::int64_t from);

    // 6066 followed by the decimal digits of n (n >= 0).
    static std::int64_t family_code(std::int64_t n);

  private:
    std::unordered_set<std::int64_t> taken_;
    // n -> m: every family code from n up to, not including, m was taken.
    std::unordered_map<std::int64_t, std::int64_t> skip_;
    std::vector<std::int64_t> walked_;
    bool open_ = false;
};
