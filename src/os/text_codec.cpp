/*
 * Converts text between UTF-8, UTF-16 and the single-byte Windows-1254 code page, with UTF-16 as
 * the hub. Each UTF-16 reading goes through next_utf16, and both code-page directions share the
 * one 128-entry table for bytes 0x80 to 0xFF. Every public conversion stops appending once the
 * next whole character would pass the caller's unit or byte limit, so the output is a prefix of
 * the full conversion that ends on a character boundary. Malformed input never stops a conversion:
 * it becomes U+FFFD, or '?' when the target is the code page.
 */
#include "os/text_codec.h"

#include <array>
#include <cstdint>

namespace os {
namespace {

// The value each ill-formed UTF-8 subpart and each lone surrogate decodes to; it lies in the BMP,
// so it always takes exactly one UTF-16 unit.
constexpr char16_t kReplacement = 0xFFFD;

// Windows-1254, bytes 0x80 to 0xFF. Unassigned bytes carry their own value.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF,  // F8
};

// ASCII passes straight through; anything else is found by linear search of the table, and its
// index is offset by 0x80. For example, U+20AC sits at index 0 and gives byte 0x80, and U+011E at
// index 0x50 gives 0xD0. A code point not in the table, including U+FFFD and everything above the
// BMP, gives '?'.
char to_cp1254(char32_t ch) {
    if (ch < 0x80) {
        return static_cast<char>(ch);
    }
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
        if (kHighHalf[i] == ch) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

bool is_high_surrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Reads one character at i and advances i; a lone surrogate reads as U+FFFD.
char32_t next_utf16(std::u16string_view s, std::size_t& i) {
    // The low half is consumed only when it directly follows a high half, so a high half followed
    // by an ordinary unit leaves that unit for the next call.
    const char16_t u = s[i++];
    if (is_high_surrogate(u) && i < s.size() && is_low_surrogate(s[i])) {
        const char16_t low = s[i++];
        // Combines the halves into one code point, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
    }
    // Reached by a low half with no high half before it, or by a high half at the end of input or
    // before anything but a low half.
    if (is_high_surrogate(u) || is_low_surrogate(u)) {
        return kReplacement;
    }
    return u;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view utf8, std::size_t max_units) {
    std::u16string out;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    // Each round decodes one character; the limit is checked against units already written, so a
    // BMP character always fits once a round has started.
    while (i < n && out.size() < max_units) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        char32_t cp = kReplacement;
        if (lead < 0x80) {
            cp = lead;
            ++i;
        } else {
            // Well-formed sequences per the Unicode standard's table: the
            // second byte's range depends on the lead, the rest are 80..BF.
            int tail = 0;
            // Bounds for the next tail byte: the lead checks below narrow them for the first tail
            // byte only, and the loop resets them to 80..BF after it.
            std::uint8_t lo = 0x80, hi = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                tail = 1;
                cp = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                tail = 2;
                cp = lead & 0x0F;
                // E0 needs a second byte of at least A0, which rejects overlong forms of
                // characters below U+0800; ED with a cap of 9F keeps out the surrogate range
                // D800..DFFF.
                if (lead == 0xE0)
                    lo = 0xA0;
                if (lead == 0xED)
                    hi = 0x9F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                tail = 3;
                cp = lead & 0x07;
                // F0 needs at least 90, which rejects overlong forms below U+10000; F4 with a cap
                // of 8F keeps results at or below U+10FFFF.
                if (lead == 0xF0)
                    lo = 0x90;
                if (lead == 0xF4)
                    hi = 0x8F;
            }
            ++i;
            // C0, C1, F5..FF and a stray continuation byte 80..BF start no sequence, so that
            // single already-consumed byte gives one U+FFFD.
            if (tail == 0) {
                cp = kReplacement;
            }
            for (int k = 0; k < tail; ++k) {
                const auto b = i < n ? static_cast<std::uint8_t>(utf8[i]) : 0;
                // A missing or out-of-range tail byte is not consumed, so E2 82 41 gives U+FFFD
                // then 'A', and a sequence cut off at the end of input gives a single U+FFFD.
                if (i >= n || b < lo || b > hi) {
                    // The offending byte starts the next character.
                    cp = kReplacement;
                    break;
                }
                // Appends six payload bits per tail byte, e.g. E2 82 AC builds 0x02, then 0x82,
                // then 0x20AC.
                cp = (cp << 6) | (b & 0x3F);
                lo = 0x80;
                hi = 0xBF;
                ++i;
            }
        }
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // A supplementary character needs two units, and the conversion ends rather than split
            // the pair; the loop condition keeps this subtraction from wrapping.
            if (max_units - out.size() < 2) {
                break;  // a pair that does not fit would leave a lone surrogate
            }
            // Splits into a pair, e.g. 0x1F600 minus 0x10000 is 0xF600, whose top ten bits 0x3D
            // give D83D and whose low ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16, std::size_t max_bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < utf16.size()) {
        const char32_t cp = next_utf16(utf16, i);
        char buf[4];
        std::size_t len = 0;
        // Picks the shortest form for the code point's range, e.g. U+20AC gives E2 82 AC; a U+FFFD
        // from a lone surrogate takes the three-byte branch.
        if (cp < 0x80) {
            buf[len++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            buf[len++] = static_cast<char>(0xC0 | (cp >> 6));
            buf[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buf[len++] = static_cast<char>(0xE0 | (cp >> 12));
            buf[len++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buf[len++] = static_cast<char>(0xF0 | (cp >> 18));
            buf[len++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buf[len++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        // A character whose 1 to 4 bytes no longer fit ends the conversion, even if shorter later
        // characters would fit, so the result stays a prefix. out.size() never exceeds max_bytes,
        // so this subtraction cannot wrap.
        if (max_bytes - out.size() < len) {
            break;
        }
        out.append(buf, len);
    }
    return out;
}

std::string utf16_to_cp1254(std::u16string_view utf16, std::size_t max_bytes) {
    std::string out;
    std::size_t i = 0;
    // Exactly one byte per decoded character, so checking the written size before each step is
    // enough; a surrogate pair is consumed whole by next_utf16 and gives a single byte.
    while (i < utf16.size() && out.size() < max_bytes) {
        out.push_back(to_cp1254(next_utf16(utf16, i)));
    }
    return out;
}

std::u16string cp1254_to_utf16(std::string_view cp1254, std::size_t max_units) {
    std::u16string out;
    for (std::size_t i = 0; i < cp1254.size() && out.size() < max_units; ++i) {
        const auto b = static_cast<std::uint8_t>(cp1254[i]);
        // Bytes below 0x80 are ASCII; the rest index the table by b - 0x80. For example, 0x80
        // gives U+20AC, and the unassigned 0x81 gives U+0081, which to_cp1254 maps back to 0x81.
        out.push_back(b < 0x80 ? char16_t{b} : kHighHalf[b - 0x80]);
    }
    return out;
}

}  // namespace os
