// The conversions over arbitrary bytes: limits kept, never half a character
// at the end, and well-formed text surviving the round trip.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/text_codec.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

bool ends_in_lone_high_surrogate(const std::u16string& s) {
    return !s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(0, 600);
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    // UTF-8 in: everything decodes, within the limit.
    const std::u16string wide = os::utf8_to_utf16(bytes);
    const std::u16string cut = os::utf8_to_utf16(bytes, limit);
    check(cut.size() <= limit && !ends_in_lone_high_surrogate(cut));
    check(wide.compare(0, cut.size(), cut) == 0);

    // Decoded text is well formed, so it encodes back without loss, and
    // encoding it again reproduces the same bytes.
    const std::string utf8 = os::utf16_to_utf8(wide);
    check(os::utf8_to_utf16(utf8) == wide);
    const std::string utf8Cut = os::utf16_to_utf8(wide, limit);
    check(utf8Cut.size() <= limit && utf8.compare(0, utf8Cut.size(), utf8Cut) == 0);
    check(os::utf8_to_utf16(utf8Cut) == wide.substr(0, os::utf8_to_utf16(utf8Cut).size()));

    // The same bytes as UTF-16, lone surrogates included.
    std::u16string raw;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        raw.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                            static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    }
    const std::string fromRaw = os::utf16_to_utf8(raw, limit);
    check(fromRaw.size() <= limit);
    check(os::utf16_to_utf8(os::utf8_to_utf16(fromRaw)) == fromRaw);

    // Windows-1254: one byte per character, every byte text survives.
    const std::string narrow = os::utf16_to_cp1254(raw, limit);
    check(narrow.size() <= limit && narrow.size() <= raw.size());
    check(os::utf16_to_cp1254(os::cp1254_to_utf16(bytes)) == bytes);
    check(os::cp1254_to_utf16(bytes, limit).size() == std::min(limit, bytes.size()));
    return 0;
}
