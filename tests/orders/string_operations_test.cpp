#include "orders/string_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Cut = STRING_OPERATIONS::Cut;

struct StringCase {
    const char* src;
    const char* key;
    std::string expected;
};

TEST(GetStringEx, TakesTheTextThroughTheSecondQuote) {
    const std::string longValue = "\"" + std::string(300, 'x') + "\",\"k\":1";
    const StringCase cases[] = {
        {R"({"name":"ab","x":1})", "name", "\"ab\""},
        // The key is a plain substring: the longer key that comes first wins.
        {R"({"addressDirection":"B","address":"A"})", "address", "\"B\""},
        {R"({"addressDirection":"B","address":"A"})", "\"address\"", "\"A\""},
        // A non-string value runs on to the next key's quotes.
        {R"({"note":null,"options":[]})", "note", "null,\"options\""},
        {R"({"note": "x"})", "note", " \"x\""},
        // Escapes are not decoded; an escaped quote is part of the value.
        {R"({"n":"a\"b","m":1})", "n", R"("a\"b")"},
        {R"({"n":"\u00c7"})", "n", "\"\\u00c7\""},
        // The first colon after the key starts the value, wherever it is.
        {R"({"n" "x":"y"})", "n", "\"y\""},
        // A value that ends with the text is taken to the end.
        {R"({"n":"abc)", "n", "\"abc"},
        {R"({"n":)", "n", ""},
        {R"({"n":"a"})", "missing", ""},
        {R"({"n" "a"})", "n", ""},
        {longValue.c_str(), "k", "1"},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        EXPECT_EQ(ops.Get_String_Ex(c.src, c.key), c.expected) << c.src << " / " << c.key;
    }
}

TEST(GetStringEx, CutsLongValuesAt256Bytes) {
    STRING_OPERATIONS ops;
    const std::string value(300, 'v');
    const std::string got = ops.Get_String_Ex("{\"n\":\"" + value + "\",\"m\":1}", "n");
    EXPECT_EQ(got, "\"" + value.substr(0, 255));

    // A closing quote at the 256th byte still counts.
    const std::string fits(254, 'v');
    EXPECT_EQ(ops.Get_String_Ex("{\"n\":\"" + fits + "\"}", "n"), "\"" + fits + "\"");
}

TEST(GetString, StopsAtAndKeepsTheStopCharacter) {
    STRING_OPERATIONS ops;
    EXPECT_EQ(ops.Get_String(R"({"storeGroupId":"77","x":1})", "storeGroupId", ','), "\"77\",");
    EXPECT_EQ(ops.Get_String(R"({"active":true})", "active", ','), "true}");
    EXPECT_EQ(ops.Get_String(R"({"a":1})", "b", ','), "");
    const std::string value(300, '7');
    EXPECT_EQ(ops.Get_String("\"a\":" + value + ",", "a", ','), value.substr(0, 256));
}

TEST(GetNumbers, ReadIntegersUpToTheEndCharacter) {
    struct Case {
        const char* src;
        const char* key;
        std::uint32_t int32;
        std::int64_t int64;
    };
    const Case cases[] = {
        {R"({"totalPrice":250,"x":1})", "totalPrice", 250, 250},
        {R"({"id":"123","a":1})", "\"id\"", 123, 123},
        // The last member runs to the next comma, but the conversion stops at the brace.
        {R"({"amount":2},{"x":1})", "amount", 2, 2},
        {R"({"amount":2})", "amount", 0, 0},
        {R"({"a":null,"b":1})", "a", 0, 0},
        {R"({"a":12.5,"b":1})", "a", 12, 12},
        {R"({"a": -1,"b":1})", "a", 0xFFFFFFFFu, -1},
        {R"({"a":2147483647,"b":1})", "a", 2147483647u, 2147483647},
        {R"({"a":2147483648,"b":1})", "a", 2147483647u, 2147483648LL},
        {R"({"a":-2147483649,"b":1})", "a", 0x80000000u, -2147483649LL},
        {R"({"a":99999999999999999999,"b":1})", "a", 2147483647u, INT64_MAX},
        {R"({"a":-99999999999999999999,"b":1})", "a", 0x80000000u, INT64_MIN},
        {R"({"a":"1"2"3","b":1})", "a", 123, 123},
        {R"({"a":0x1F,"b":1})", "a", 0, 0},
        {R"({"b":1})", "a", 0, 0},
        {R"({"a" 5,"b":1})", "x", 0, 0},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        EXPECT_EQ(ops.Get_INT32(',', 20, c.src, c.key), c.int32) << c.src;
        EXPECT_EQ(ops.Get_INT64(',', 20, c.src, c.key), c.int64) << c.src;
    }
}

TEST(GetNumbers, ReadAtMostBuffSizePlusNineCharacters) {
    STRING_OPERATIONS ops;
    // 29 characters fit with a size hint of 20; the digits after them are dropped.
    const std::string zeros(28, '0');
    EXPECT_EQ(ops.Get_INT64(',', 20, "\"a\":" + zeros + "7,", "a"), 7);
    EXPECT_EQ(ops.Get_INT64(',', 20, "\"a\":" + zeros + "07,", "a"), 0);
    EXPECT_EQ(ops.Get_INT64(',', 12, "\"a\":" + std::string(20, '0') + "7,", "a"), 7);
    EXPECT_EQ(ops.Get_INT64(',', 12, "\"a\":" + std::string(21, '0') + "7,", "a"), 0);
    // Quotes are left out before counting.
    EXPECT_EQ(ops.Get_INT64(',', 20, "\"a\":\"\"\"\"" + zeros + "7,", "a"), 7);
}

TEST(GetNumbers, ReadFloats) {
    STRING_OPERATIONS ops;
    EXPECT_FLOAT_EQ(ops.Get_FLOAT(',', 20, R"({"a":12.5,"b":1})", "a"), 12.5f);
    EXPECT_FLOAT_EQ(ops.Get_FLOAT(',', 20, R"({"a":"-1.25e2","b":1})", "a"), -125.0f);
    EXPECT_FLOAT_EQ(ops.Get_FLOAT(',', 20, R"({"a":null,"b":1})", "a"), 0.0f);
    EXPECT_FLOAT_EQ(ops.Get_FLOAT(',', 20, R"({"a":1.5})", "a"), 0.0f);
    EXPECT_EQ(ops.Get_FLOAT(',', 20, R"({"a":1e300,"b":1})", "a"), INFINITY);
    EXPECT_EQ(ops.Get_FLOAT(',', 20, R"({"a":-1e39,"b":1})", "a"), -INFINITY);
}

TEST(GetBoolean, LooksAtNineCharactersAfterTheColon) {
    const StringCase cases[] = {
        {R"("ringDoorbell":true,)", "ringDoorbell", "1"},
        {R"("ringDoorbell": false,)", "ringDoorbell", "0"},
        {R"("ringDoorbell":null,)", "ringDoorbell", "0"},
        {R"("ringDoorbell":"true",)", "ringDoorbell", "1"},
        {R"("ringDoorbell":    true,)", "ringDoorbell", "1"},
        {R"("ringDoorbell":      true,)", "ringDoorbell", "0"},  // "true" ends past the window
        {R"("a":truefalse,)", "a", "0"},                         // false is tested first
        {R"("a":true,"b":false)", "a", "1"},  // the next key lies past the window
        {R"("a":true)", "b", "0"},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        EXPECT_EQ(std::to_string(ops.Get_BOOLEAN(c.src, c.key)), c.expected) << c.src;
    }
}

TEST(JsonParseParanthesis, CutsTheBlockAfterTheTag) {
    STRING_OPERATIONS ops;
    std::string out = "untouched";
    EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("products", R"({"products":[{"a":[1]},{"b":2}],"x":1})",
                                         out, '['),
              Cut::Cut);
    EXPECT_EQ(out, R"([{"a":[1]},{"b":2}])");

    EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("o", R"({"o":{"a":[1,{"b":2}]},"x":1})", out, '{'),
              Cut::Cut);
    EXPECT_EQ(out, R"({"a":[1,{"b":2}]})");

    // Brackets inside strings do not count; the other kind is ignored.
    EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("p", R"({"p":["a]b",1]})", out, '['), Cut::Cut);
    EXPECT_EQ(out, R"(["a]b",1])");

    // An unclosed block runs to the end of the text.
    EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("p", R"({"p":[{"a":1},{"b":)", out, '['), Cut::Cut);
    EXPECT_EQ(out, R"([{"a":1},{"b":)");

    out = "untouched";
    EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("q", R"({"p":[1]})", out, '['), Cut::KeyMissing);
    EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("p", R"([1],{"p":2})", out, '['), Cut::NoBracket);
    EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("p", R"({"p":[1]})", out, '('), Cut::NoBracket);
    EXPECT_EQ(out, "untouched");
}

TEST(JsonParseParanthesis, SplitsTopLevelBlocks) {
    struct Case {
        const char* src;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"([{"a":{"b":1}},{"c":2}])", {R"({"a":{"b":1}})", R"({"c":2})"}},
        // The brace inside the string is text.
        {R"([{"n":"a}b"},{"c":2}])", {R"({"n":"a}b"})", R"({"c":2})"}},
        // An unclosed last block is dropped.
        {R"([{"a":1},{"b":{"c":2})", {R"({"a":1})"}},
        {R"([1,2])", {}},
        {"", {}},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        std::vector<std::string> out = {"stale"};
        ops.JSON_PARSE_PARANTHESIS(c.src, '{', out);
        EXPECT_EQ(out, c.expected) << c.src;
    }
}

// Customers type brackets and quotes into names, notes and addresses; inside
// a string they are text, and a backslash takes the next character with it.
TEST(JsonParseParanthesis, SkipsTheContentsOfStrings) {
    struct Case {
        const char* src;
        char bracket;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"p":[{"n":"a]b"},{"n":"c[d"}],"x":1})", '[', R"([{"n":"a]b"},{"n":"c[d"}])"},
        {R"({"p":{"n":"}","m":"{{"},"x":1})", '{', R"({"n":"}","m":"{{"})"},
        // An escaped quote does not end the string, so the bracket after it is text.
        {R"({"p":["a\"]",1],"x":1})", '[', R"(["a\"]",1])"},
        {R"({"p":["\\\"]\\",1],"x":1})", '[', R"(["\\\"]\\",1])"},
        // An escaped backslash does not escape the quote after it.
        {R"({"p":["a\\",1],"x":"]"})", '[', R"(["a\\",1])"},
        {R"({"p":["a\\\\"],"x":"]"})", '[', R"(["a\\\\"])"},
        // Outside a string a backslash is nothing special.
        {R"({"p":[1\],"x":1})", '[', R"([1\])"},
        // A string that never closes takes the rest of the text with it.
        {R"({"p":["a],"x":1}]})", '[', R"(["a],"x":1}]})"},
        {R"({"p":["a\"],"x":1})", '[', R"(["a\"],"x":1})"},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(ops.JSON_PARSE_PARANTHESIS("p", c.src, out, c.bracket), Cut::Cut) << c.src;
        EXPECT_EQ(out, c.expected) << c.src;
    }
}

TEST(JsonParseParanthesis, SplitSkipsTheContentsOfStrings) {
    struct Case {
        const char* src;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"([{"n":"{"},{"c":"}}"},{"d":"]"}])", {R"({"n":"{"})", R"({"c":"}}"})", R"({"d":"]"})"}},
        {R"([{"n":"\"}"},{"c":2}])", {R"({"n":"\"}"})", R"({"c":2})"}},
        {R"([{"n":"a\\"},{"c":"\\\\"}])", {R"({"n":"a\\"})", R"({"c":"\\\\"})"}},
        // A last block whose string never closes is dropped like any unclosed one.
        {R"([{"a":1},{"b":"}]})", {R"({"a":1})"}},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        std::vector<std::string> out = {"stale"};
        ops.JSON_PARSE_PARANTHESIS(c.src, '{', out);
        EXPECT_EQ(out, c.expected) << c.src;
    }
}

TEST(GetStringEx, AnEscapedQuoteDoesNotEndTheValue) {
    const StringCase cases[] = {
        {R"({"n":"O'Brien \"Bob\"","m":1})", "n", R"("O'Brien \"Bob\"")"},
        {R"({"n":"\"","m":1})", "n", R"("\"")"},
        // An escaped backslash leaves the quote after it to end the value.
        {R"({"n":"a\\","m":1})", "n", R"("a\\")"},
        {R"({"n":"a\\\"b","m":1})", "n", R"("a\\\"b")"},
        // Before the opening quote a backslash escapes nothing.
        {R"({"n":\"a","m":1})", "n", R"(\"a")"},
        // A non-string value still runs on to the next key's quotes.
        {R"({"n":null,"m\"x":1})", "n", R"(null,"m\"x")"},
        // A value that ends with a backslash is taken to the end of the text.
        {R"({"n":"ab\)", "n", R"("ab\)"},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        EXPECT_EQ(ops.Get_String_Ex(c.src, c.key), c.expected) << c.src;
    }

    // The 256-byte limit still holds, escapes counted as the bytes they are.
    std::string escaped;
    for (int i = 0; i < 150; ++i) escaped += "\\\"";
    const std::string got = ops.Get_String_Ex("{\"n\":\"" + escaped + "\",\"m\":1}", "n");
    EXPECT_EQ(got, "\"" + escaped.substr(0, 255));
}

TEST(GetString, StillStopsAtTheFirstStopCharacter) {
    STRING_OPERATIONS ops;
    EXPECT_EQ(ops.Get_String(R"({"s":"a\",b","x":1})", "s", ','), R"("a\",)");
}

TEST(SetOnlyDigits, KeepsDigitsInOrder) {
    STRING_OPERATIONS ops;
    EXPECT_EQ(ops.Set_Only_DIGITS("+90 (532) 111-22-33"), "905321112233");
    EXPECT_EQ(ops.Set_Only_DIGITS("\"null,\""), "");
    EXPECT_EQ(ops.Set_Only_DIGITS("\xd9\xa3 1"), "1");  // only ASCII digits count
}

// Which characters each filter takes out, per the filter table.
TEST(PunctuationFilters, MatchTheTableOverAllAscii) {
    const std::string punct = "\"%'*,-;=?[\\]`";
    const std::u16string cc = u"\"%'*,-;=?\\`";
    const std::u16string bb = u"\"#%'()*,-./:;=?@[\\]^_`";
    STRING_OPERATIONS ops;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const char narrow = static_cast<char>(c);
        const bool removed = punct.find(narrow) != std::string::npos;
        EXPECT_EQ(ops.Check_PUNCT(std::string(1, narrow)), removed ? "" : std::string(1, narrow))
            << "char " << narrow;
        std::u16string one(1, c);
        EXPECT_EQ(ops.Check_PUNCTW_CC(one), cc.find(c) != std::u16string::npos ? u" " : one)
            << "char " << narrow;
        one.assign(1, c);
        EXPECT_EQ(ops.Check_PUNCTW_BB(one), bb.find(c) != std::u16string::npos ? u" " : one)
            << "char " << narrow;
    }
}

TEST(PunctuationFilters, HandleTheRightQuoteAndKeepLetters) {
    STRING_OPERATIONS ops;
    EXPECT_EQ(ops.Check_PUNCT("Ali\x92s \xfe\xf0\xfd"), "Alis \xfe\xf0\xfd");
    std::u16string text = u"Ali\u2019s \u015f\u011f\u0131 \u2018";
    EXPECT_EQ(ops.Check_PUNCTW_CC(text), u"Ali s \u015f\u011f\u0131 \u2018");
    EXPECT_EQ(text, u"Ali s \u015f\u011f\u0131 \u2018");  // changed in place
    text = u"Ali\u2019s \u015e";
    EXPECT_EQ(ops.Check_PUNCTW_BB(text), u"Ali s \u015e");
}

TEST(PunctuationFilters, Examples) {
    STRING_OPERATIONS ops;
    std::u16string text = u"\"Ali's - 5, kat\"";
    EXPECT_EQ(ops.Check_PUNCTW_CC(text), u" Ali s   5  kat ");
    text = u"Dr. Ali (Can)";
    EXPECT_EQ(ops.Check_PUNCTW_BB(text), u"Dr  Ali  Can ");
    EXPECT_EQ(ops.Check_PUNCT("\"ONLINE_CARD_PAYMENT\""), "ONLINE_CARD_PAYMENT");
}

TEST(DivideStringX, CutsFixedWidthLines) {
    struct Case {
        std::u16string text;
        int width;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        {u"abcdefghij", 4, {u"abcd", u"efgh", u"ij"}},
        {u"abcdefgh", 4, {u"abcd", u"efgh"}},
        {u" ab cd", 3, {u" ab", u" cd"}},
        {u"", 4, {}},
        {u"abc", 0, {}},
    };
    STRING_OPERATIONS ops;
    for (const auto& c : cases) {
        ops.VcLines = {u"stale"};
        EXPECT_EQ(ops.Divide_String_X(c.text, c.width), 0);
        EXPECT_EQ(ops.VcLines, c.lines);
    }
}

TEST(PushString, AppendsAtMostTwoUnitsMoreThanTheWidth) {
    STRING_OPERATIONS ops;
    ops.Push_String(1, 10, u"abcdefghijkl", 4);
    ops.Push_String(10, 10, u"abcdefghijkl", 4);
    ops.Push_String(12, 1, u"abcdefghijkl", 4);
    ops.Push_String(0, 0, u"abc", 4);
    EXPECT_EQ(ops.VcLines, (std::vector<std::u16string>{u"bcdefg", u"kl"}));
}

TEST(StringOperations, CopiesCarryTheLines) {
    STRING_OPERATIONS ops;
    ops.Divide_String_X(u"abcdef", 3);
    STRING_OPERATIONS copy = ops;
    ops.Divide_String_X(u"x", 3);
    EXPECT_EQ(copy.VcLines, (std::vector<std::u16string>{u"abc", u"def"}));
}

}  // namespace
