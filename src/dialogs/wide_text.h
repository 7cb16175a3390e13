#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "os/text_codec.h"

namespace dialogs {

// UTF-8 text as the dialogs show it, cut to `max_units` UTF-16 units.
inline QString wide(const std::string& utf8, std::size_t max_units) {
    const std::u16string w = os::utf8_to_utf16(utf8, max_units);
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

inline QString wide(const std::u16string& w) {
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

}  // namespace dialogs
