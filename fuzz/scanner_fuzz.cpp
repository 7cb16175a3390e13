// Every reader of the field scanner over arbitrary text and keys: no crash, no
// read past the text, and results within the documented limits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orders/string_operations.h"
#include "os/text_codec.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Brackets inside strings are text: a quote opens and closes a string, and
// inside one a backslash takes the next character with it. A whole block
// reaches depth 0 only at its last byte, outside any string.
bool balanced(const std::string& block, char open, char close) {
    long depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0 && i + 1 != block.size()) {
            return false;
        }
    }
    return depth == 0 && !inString && block.front() == open && block.back() == close;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string key = in.ConsumeRandomLengthString(24);
    const char stop = in.ConsumeBool() ? ',' : in.ConsumeIntegral<char>();
    const char bracket = in.ConsumeBool() ? '[' : '{';
    const int buffSize = in.ConsumeIntegralInRange<int>(-4, 40);
    const int width = in.ConsumeIntegralInRange<int>(0, 80);
    const std::string src = in.ConsumeRemainingBytesAsString();

    STRING_OPERATIONS ops;
    check(ops.Get_String_Ex(src, key).size() <= 256);
    check(ops.Get_String(src, key, stop).size() <= 256);
    ops.Get_INT32(stop, buffSize, src, key);
    ops.Get_INT64(stop, buffSize, src, key);
    ops.Get_FLOAT(stop, buffSize, src, key);
    const int flag = ops.Get_BOOLEAN(src, key);
    check(flag == 0 || flag == 1);

    std::string block;
    if (ops.JSON_PARSE_PARANTHESIS(key, src, block, bracket) == STRING_OPERATIONS::Cut::Cut) {
        check(!block.empty() && block.front() == bracket && block.size() <= src.size());
        // A block cut short of the end of the text is a whole one.
        const bool toTheEnd = src.size() >= block.size() &&
                              src.compare(src.size() - block.size(), block.size(), block) == 0;
        check(toTheEnd || balanced(block, bracket, bracket == '[' ? ']' : '}'));
    }
    std::vector<std::string> blocks;
    ops.JSON_PARSE_PARANTHESIS(src, bracket, blocks);
    std::size_t total = 0;
    for (const std::string& b : blocks) {
        check(balanced(b, bracket, bracket == '[' ? ']' : '}'));
        total += b.size();
    }
    check(total <= src.size());

    check(ops.Set_Only_DIGITS(src).size() <= src.size());
    check(ops.Check_PUNCT(src).size() <= src.size());
    std::u16string wide = os::utf8_to_utf16(src, 600);
    const std::size_t units = wide.size();
    check(ops.Check_PUNCTW_CC(wide).size() == units);
    check(ops.Check_PUNCTW_BB(wide).size() == units);
    ops.Divide_String_X(wide, width);
    std::size_t lineUnits = 0;
    for (const std::u16string& line : ops.VcLines) {
        check(!line.empty() && line.size() <= static_cast<std::size_t>(width));
        lineUnits += line.size();
    }
    check(lineUnits == (width > 0 ? units : 0));
    return 0;
}
