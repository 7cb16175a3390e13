#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text conversion between the platform's UTF-8, the UTF-16 the board and the
// ticket draw with, and the POS's 8-bit Windows-1254 (stored as latin5).
//
// Every conversion takes the size of the buffer the text has to fit: the
// result never holds more units or bytes than that, and it is cut between
// characters, so it never ends in half a UTF-8 sequence or a lone surrogate.
namespace os {

inline constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart.
std::u16string utf8_to_utf16(std::string_view utf8, std::size_t max_units = kNoLimit);

// A lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16, std::size_t max_bytes = kNoLimit);

// One byte per character; a character the code page cannot hold becomes '?'
// (a surrogate pair is one character and gives one '?').
std::string utf16_to_cp1254(std::u16string_view utf16, std::size_t max_bytes = kNoLimit);

// Every byte has a character: the five bytes the code page leaves unassigned
// map to the C1 control of the same value, so any byte text survives a round trip.
std::u16string cp1254_to_utf16(std::string_view cp1254, std::size_t max_units = kNoLimit);

}  // namespace os
