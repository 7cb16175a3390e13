/*
 * Checks the text conversions between CP1254, UTF-8 and UTF-16 against glibc's iconv.
 * iconv_convert produces raw reference bytes, and from_utf16le turns its UTF-16LE output into a
 * u16string that can be compared directly. The tests cover every single byte of the code page and
 * '?' for characters it lacks. They also cover U+FFFD for ill-formed UTF-8 and lone surrogates,
 * length caps that drop a whole character rather than split it, and random well-formed text in
 * both directions.
 */
#include "os/text_codec.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// glibc's iconv as an independent reference; returns false when it refuses the input.
bool iconv_convert(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
        return false;
    }
    // iconv takes non-const char** pointers and advances them, so it works on a copy.
    std::string src = in;
    // Four output bytes per input byte plus slack covers the pairs used here. CP1254 to UTF-16LE
    // doubles the size, and UTF-32LE input never grows.
    out.assign(in.size() * 4 + 16, '\0');
    char* inp = src.data();
    std::size_t inleft = src.size();
    char* outp = out.data();
    std::size_t outleft = out.size();
    // iconv lowers outleft by the bytes it wrote, so the resize below keeps only the written
    // output. It returns (size_t)-1 on unassigned or invalid input, which makes the function
    // return false.
    const std::size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    out.resize(out.size() - outleft);
    return rc != static_cast<std::size_t>(-1);
}

std::u16string from_utf16le(const std::string& bytes) {
    std::u16string out;
    // Bytes are paired low first; for example 5F 01 gives 0x015F. An odd final byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                            static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    }
    return out;
}

TEST(Cp1254, EveryAssignedByteMatchesTheReference) {
    // These are the listed bytes iconv refuses for this code page; each must still decode.
    const std::string unassigned = "\x81\x8d\x8e\x8f\x90\x9d\x9e";
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::u16string wide = os::cp1254_to_utf16(byte);
        // Every byte, assigned or not, must decode to exactly one UTF-16 unit.
        ASSERT_EQ(wide.size(), 1u);
        std::string reference;
        if (iconv_convert("UTF-16LE", "CP1254", byte, reference)) {
            EXPECT_EQ(wide, from_utf16le(reference)) << "byte " << b;
        } else {
            // Bytes the code page leaves unassigned stand for the C1 control of their value.
            EXPECT_NE(unassigned.find(static_cast<char>(b)), std::string::npos) << "byte " << b;
            EXPECT_EQ(wide[0], static_cast<char16_t>(b));
        }
        // Encoding the decoded unit must give back the same byte for all 256 values, so no byte is
        // lost in a round trip.
        EXPECT_EQ(os::utf16_to_cp1254(wide), byte) << "byte " << b;
    }
}

TEST(Cp1254, TurkishLettersSurviveAndOthersBecomeQuestionMarks) {
    const std::u16string turkish = os::utf8_to_utf16("ÇĞİÖŞÜ çğıöşü €’");
    EXPECT_EQ(os::utf16_to_cp1254(turkish),
              "\xc7\xd0\xdd\xd6\xde\xdc \xe7\xf0\xfd\xf6\xfe\xfc \x80\x92");
    // No best fit: a letter the code page lacks is not turned into a similar one.
    EXPECT_EQ(os::utf16_to_cp1254(u"\u0101\u4e2d\U0001F600x"), "???x");
    // Both lone surrogates become '?'. The array ends in 0 so it is read as a terminated string.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(os::utf16_to_cp1254(lone), "a?b?");
    // The count caps both conversions at two of the three characters.
    EXPECT_EQ(os::utf16_to_cp1254(u"\u015f\u015f\u015f", 2), "\xfe\xfe");
    EXPECT_EQ(os::cp1254_to_utf16("\xfe\xfe\xfe", 2), u"\u015f\u015f");
}

TEST(Utf8ToUtf16, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        // The standard's example: one U+FFFD per maximal ill-formed subpart.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"ab\xC5", u"ab\uFFFD"},                            // cut at the end
        {"\xE2\x82", u"\uFFFD"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::utf8_to_utf16(c.in), c.out);
    }
    // A lone low surrogate followed by a lone high surrogate gives two U+FFFD, each encoded in
    // UTF-8 as EF BF BD.
    const char16_t lone[] = {u'a', 0xDC00, 0xD800, 0};
    EXPECT_EQ(os::utf16_to_utf8(lone), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Utf16, LimitsNeverSplitACharacter) {
    // The cap counts UTF-16 units. U+1F600 needs two, so "ab" plus it fits in 4. A cap of 3 drops
    // the pair whole rather than keep a lone high surrogate.
    EXPECT_EQ(os::utf8_to_utf16("ab\xF0\x9F\x98\x80", 3), u"ab");
    EXPECT_EQ(os::utf8_to_utf16("ab\xF0\x9F\x98\x80", 4), u"ab\U0001F600");
    EXPECT_EQ(os::utf8_to_utf16("ab\xF0\x9F\x98\x80", 0), u"");
    // The cap counts UTF-8 bytes: U+015F needs 2, U+20AC needs 3 and U+1F600 needs 4, so each fits
    // only from 1 + its length upward.
    EXPECT_EQ(os::utf16_to_utf8(u"a\u015f", 2), "a");
    EXPECT_EQ(os::utf16_to_utf8(u"a\u015f", 3), "a\xC5\x9F");
    EXPECT_EQ(os::utf16_to_utf8(u"a\u20AC", 3), "a");
    EXPECT_EQ(os::utf16_to_utf8(u"a\U0001F600", 4), "a");
    EXPECT_EQ(os::utf16_to_utf8(u"a\U0001F600", 5), "a\xF0\x9F\x98\x80");
}

// Random well-formed text against the reference, all planes included.
TEST(Utf8Utf16, WellFormedTextMatchesTheReference) {
    // A fixed seed makes a failing round reproducible.
    std::mt19937 rng(1254);
    std::uniform_int_distribution<std::uint32_t> plane(0, 3), any(0, 0x10FFFF);
    for (int round = 0; round < 200; ++round) {
        std::string utf32;
        for (int i = 0; i < 40; ++i) {
            // One draw in four spans every plane. The rest fall below 0x800, giving one- and
            // two-byte UTF-8 characters.
            std::uint32_t cp = plane(rng) == 0 ? any(rng) : any(rng) % 0x800;
            // Surrogate code points are not characters, and iconv refuses them, so they are
            // replaced by U+015F.
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0x15F;
            }
            // Each code point is stored as four little-endian bytes for the UTF-32LE reference
            // input.
            for (int k = 0; k < 4; ++k) {
                utf32.push_back(static_cast<char>(cp >> (8 * k)));
            }
        }
        std::string utf8, utf16;
        ASSERT_TRUE(iconv_convert("UTF-8", "UTF-32LE", utf32, utf8));
        ASSERT_TRUE(iconv_convert("UTF-16LE", "UTF-32LE", utf32, utf16));
        EXPECT_EQ(os::utf8_to_utf16(utf8), from_utf16le(utf16));
        EXPECT_EQ(os::utf16_to_utf8(from_utf16le(utf16)), utf8);
    }
}

}  // namespace
