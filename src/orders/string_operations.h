#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The platform's replies are read by plain text search, never into a JSON
// tree: which text lands in which field is decided by these rules, quirks
// included (a key found inside a longer key, quotes kept). Callers and stored
// data rely on them; keep them as they are. What customers type inside a
// string, brackets and escaped quotes, is text to them and never structure.
class STRING_OPERATIONS {
  public:
    // Outcome of cutting a bracketed block out of a text.
    enum class Cut { KeyMissing, NoBracket, Cut };

    // Lines left by Divide_String_X for the caller to print.
    std::vector<std::u16string> VcLines;

    // Cuts the first [..] or {..} block at or after `tag` into trgstr; the
    // target is untouched unless the outcome is Cut. Brackets inside strings
    // do not count. An unclosed block runs to the end of the text.
    Cut JSON_PARSE_PARANTHESIS(std::string_view tag, std::string_view Last, std::string& trgstr,
                               char C) const;

    // Splits `str` into its consecutive balanced blocks opened by C, brackets
    // inside strings not counted; an unclosed last block is dropped.
    void JSON_PARSE_PARANTHESIS(std::string_view str, char C,
                                std::vector<std::string>& VcStr) const;

    // The value text up to and including its second quote, at most 256 bytes;
    // an escaped quote inside the string is part of the value.
    std::string Get_String_Ex(std::string_view Src, std::string_view target) const;

    // The value text up to and including the first C, at most 256 bytes.
    std::string Get_String(std::string_view Src, std::string_view target, char C) const;

    // Numbers up to endChar, quotes left out, at most buffSize + 9 characters
    // read; 0 when the key or endChar is missing. Integers saturate.
    std::uint32_t Get_INT32(char endChar, int buffSize, std::string_view Src,
                            std::string_view target) const;
    std::int64_t Get_INT64(char endChar, int buffSize, std::string_view Src,
                           std::string_view target) const;
    float Get_FLOAT(char endChar, int buffSize, std::string_view Src,
                    std::string_view target) const;

    // 1 when the 9 characters after the colon hold "true" and not "false".
    int Get_BOOLEAN(std::string_view Src, std::string_view target) const;

    std::string Set_Only_DIGITS(std::string_view src) const;

    // Removes the characters that must not reach a statement or a ticket.
    std::string Check_PUNCT(std::string_view src) const;
    // Blank the same kind of characters in place, keeping the length.
    std::u16string Check_PUNCTW_CC(std::u16string& src) const;
    std::u16string Check_PUNCTW_BB(std::u16string& src) const;

    // Cuts a text into lines of CharsPerLINE units into VcLines.
    int Divide_String_X(std::u16string_view wstrng, int CharsPerLINE);
    int Push_String(int pp, int cpyLngth, std::u16string_view SRC, int LEN);
};
