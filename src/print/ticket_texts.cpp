/*
 * Converts an order's customer name, note, address and directions from UTF-8 to Windows-1254 in
 * place, and decides whether a note carries nothing. The note check trims blanks, then accepts an
 * empty text, or the word null followed by blanks and one run of ASCII word characters.
 */
#include "print/ticket_texts.h"

#include "orders/order_class.h"
#include "os/text_codec.h"

namespace {

bool blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool word_char(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

void to_cp1254(std::string& text) {
    text = os::utf16_to_cp1254(os::utf8_to_utf16(text));
}

}  // namespace

void mirror_texts_to_ticket_encoding(ORDER_CLASS& order) {
    to_cp1254(order.client.FullName);
    to_cp1254(order.orderNote);
    to_cp1254(order.client.address);
    to_cp1254(order.client.addressDirection);
}

bool is_empty_note(std::u16string_view note) {
    std::u16string_view s = trimmed(note);
    if (s.empty())
        return true;
    // The test is case-sensitive, so "Null" or "NULL" stays a real note.
    if (s.substr(0, 4) != u"null")
        return false;
    s.remove_prefix(4);
    if (s.empty())
        return true;
    // The scanner runs on to the next key: "null  options" is a null, "nullable" a word.
    if (!blank(s.front()))
        return false;
    s = trimmed(s);
    // A key with a space or hyphen inside it, as in "null a b", makes the note real.
    for (char16_t c : s)
        if (!word_char(c))
            return false;
    return true;
}
