#include "orders/string_operations.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "os/c_number.h"

namespace {

// Longest value text the string readers return.
constexpr std::size_t kValueLimit = 256;
// Characters after the colon that Get_BOOLEAN looks at.
constexpr std::size_t kBooleanWindow = 9;

// Position right after the first ':' at or after the first occurrence of target.
std::optional<std::size_t> value_start(std::string_view src, std::string_view target) {
    const std::size_t match = src.find(target);
    if (match == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t colon = src.find(':', match);
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return colon + 1;
}

// The text a number reader converts: up to endChar, quotes left out, cut to
// buffSize + 9 characters. Empty when the key or endChar is missing.
std::optional<std::string> number_text(char endChar, int buffSize, std::string_view src,
                                       std::string_view target) {
    const auto start = value_start(src, target);
    if (!start) {
        return std::nullopt;
    }
    const std::size_t end = src.find(endChar, *start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t limit = static_cast<std::size_t>(std::max(0, buffSize) + 9);
    std::string text;
    for (std::size_t i = *start; i < end && text.size() < limit; ++i) {
        if (src[i] != '"') {
            text.push_back(src[i]);
        }
    }
    return text;
}

bool opens(char C, char& open, char& close) {
    if (C == '[') {
        open = '[';
        close = ']';
        return true;
    }
    if (C == '{') {
        open = '{';
        close = '}';
        return true;
    }
    return false;
}

// One past the bracket that balances the one at `from`; npos when the text
// ends first. Only the selected pair counts, and only outside strings: a
// bracket a customer typed into a name or note is text, not structure. A
// quote opens and closes a string; inside one a backslash takes the next
// character with it, so an escaped quote does not end it.
std::size_t block_end(std::string_view s, std::size_t from, char open, char close) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == open) {
            ++depth;
        } else if (c == close) {
            if (--depth == 0) {
                return i + 1;
            }
        }
    }
    return std::string_view::npos;
}

bool blanked_cc(char16_t c) {
    switch (c) {
        case u'"':
        case u'%':
        case u'\'':
        case u'*':
        case u',':
        case u'-':
        case u';':
        case u'=':
        case u'?':
        case u'\\':
        case u'`':
        case u'\u2019':
            return true;
        default:
            return false;
    }
}

bool blanked_bb(char16_t c) {
    switch (c) {
        case u'#':
        case u'(':
        case u')':
        case u'.':
        case u'/':
        case u':':
        case u'@':
        case u'[':
        case u']':
        case u'^':
        case u'_':
            return true;
        default:
            return blanked_cc(c);
    }
}

}  // namespace

STRING_OPERATIONS::Cut STRING_OPERATIONS::JSON_PARSE_PARANTHESIS(std::string_view tag,
                                                                 std::string_view Last,
                                                                 std::string& trgstr,
                                                                 char C) const {
    const std::size_t match = Last.find(tag);
    if (match == std::string_view::npos) {
        return Cut::KeyMissing;
    }
    char open = 0, close = 0;
    if (!opens(C, open, close)) {
        return Cut::NoBracket;
    }
    const std::size_t from = Last.find(open, match);
    if (from == std::string_view::npos) {
        return Cut::NoBracket;
    }
    const std::size_t end = block_end(Last, from, open, close);
    trgstr.assign(Last.substr(from, end == std::string_view::npos ? end : end - from));
    return Cut::Cut;
}

void STRING_OPERATIONS::JSON_PARSE_PARANTHESIS(std::string_view str, char C,
                                               std::vector<std::string>& VcStr) const {
    VcStr.clear();
    char open = 0, close = 0;
    if (!opens(C, open, close)) {
        return;
    }
    std::size_t from = str.find(open);
    while (from != std::string_view::npos) {
        const std::size_t end = block_end(str, from, open, close);
        if (end == std::string_view::npos) {
            return;
        }
        VcStr.emplace_back(str.substr(from, end - from));
        from = str.find(open, end);
    }
}

std::string STRING_OPERATIONS::Get_String_Ex(std::string_view Src, std::string_view target) const {
    const auto start = value_start(Src, target);
    if (!start) {
        return {};
    }
    const std::string_view window = Src.substr(*start, kValueLimit);
    // The second quote ends the value; once the first has opened a string, an
    // escaped character (\" included) belongs to the value.
    int quotes = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        if (window[i] == '"') {
            if (++quotes == 2) {
                return std::string(window.substr(0, i + 1));
            }
        } else if (window[i] == '\\' && quotes == 1) {
            ++i;
        }
    }
    return std::string(window);
}

std::string STRING_OPERATIONS::Get_String(std::string_view Src, std::string_view target,
                                          char C) const {
    const auto start = value_start(Src, target);
    if (!start) {
        return {};
    }
    const std::string_view window = Src.substr(*start, kValueLimit);
    const std::size_t stop = window.find(C);
    return std::string(stop == std::string_view::npos ? window : window.substr(0, stop + 1));
}

std::uint32_t STRING_OPERATIONS::Get_INT32(char endChar, int buffSize, std::string_view Src,
                                           std::string_view target) const {
    const auto text = number_text(endChar, buffSize, Src, target);
    if (!text) {
        return 0;
    }
    // A 32-bit conversion saturates at the 32-bit range, whatever long holds here.
    const long long wide = c_strtoll(*text);
    const auto value = static_cast<std::int32_t>(std::clamp<long long>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::uint32_t>(value);
}

std::int64_t STRING_OPERATIONS::Get_INT64(char endChar, int buffSize, std::string_view Src,
                                          std::string_view target) const {
    const auto text = number_text(endChar, buffSize, Src, target);
    if (!text) {
        return 0;
    }
    return c_strtoll(*text);
}

float STRING_OPERATIONS::Get_FLOAT(char endChar, int buffSize, std::string_view Src,
                                   std::string_view target) const {
    const auto text = number_text(endChar, buffSize, Src, target);
    if (!text) {
        return 0.0f;
    }
    const double value = c_strtod(*text);
    // Narrowing rounds to nearest, and from half an ulp past the largest float
    // on it gives infinity, as the FPU does; the cast alone would be undefined.
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    if (value >= kRoundsToInfinity) {
        return std::numeric_limits<float>::infinity();
    }
    if (value <= -kRoundsToInfinity) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

int STRING_OPERATIONS::Get_BOOLEAN(std::string_view Src, std::string_view target) const {
    const auto start = value_start(Src, target);
    if (!start) {
        return 0;
    }
    const std::string_view window = Src.substr(*start, kBooleanWindow);
    if (window.find("false") != std::string_view::npos) {
        return 0;
    }
    return window.find("true") != std::string_view::npos ? 1 : 0;
}

std::string STRING_OPERATIONS::Set_Only_DIGITS(std::string_view src) const {
    std::string out;
    for (char c : src) {
        if (c >= '0' && c <= '9') {
            out.push_back(c);
        }
    }
    return out;
}

std::string STRING_OPERATIONS::Check_PUNCT(std::string_view src) const {
    std::string out;
    out.reserve(src.size());
    for (char c : src) {
        switch (static_cast<unsigned char>(c)) {
            case '"':
            case '%':
            case '\'':
            case '*':
            case ',':
            case '-':
            case ';':
            case '=':
            case '?':
            case '[':
            case '\\':
            case ']':
            case '`':
            case 0x92:  // right single quotation mark in Windows-1254
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::u16string STRING_OPERATIONS::Check_PUNCTW_CC(std::u16string& src) const {
    std::replace_if(src.begin(), src.end(), blanked_cc, u' ');
    return src;
}

std::u16string STRING_OPERATIONS::Check_PUNCTW_BB(std::u16string& src) const {
    std::replace_if(src.begin(), src.end(), blanked_bb, u' ');
    return src;
}

int STRING_OPERATIONS::Divide_String_X(std::u16string_view wstrng, int CharsPerLINE) {
    VcLines.clear();
    if (CharsPerLINE <= 0) {
        return 0;  // no width, no lines (and no endless loop)
    }
    const auto width = static_cast<std::size_t>(CharsPerLINE);
    for (std::size_t pp = 0; pp < wstrng.size(); pp += width) {
        const std::size_t length = std::min(width, wstrng.size() - pp);
        Push_String(static_cast<int>(pp), static_cast<int>(length), wstrng, CharsPerLINE);
    }
    return 0;
}

int STRING_OPERATIONS::Push_String(int pp, int cpyLngth, std::u16string_view SRC, int LEN) {
    if (pp < 0 || cpyLngth <= 0 || static_cast<std::size_t>(pp) >= SRC.size()) {
        return 0;
    }
    const long long longest = std::min<long long>(cpyLngth, static_cast<long long>(LEN) + 2);
    if (longest <= 0) {
        return 0;
    }
    VcLines.emplace_back(
        SRC.substr(static_cast<std::size_t>(pp), static_cast<std::size_t>(longest)));
    return 0;
}
