#pragma once

#include <string_view>

class ORDER_CLASS;

// The ticket draws an order's customer, note, address and directions as
// Windows-1254, the way order parsing leaves them (its option texts are read
// back from the database as UTF-8 on both paths). An order read back from the
// mirror holds those four as UTF-8: this puts them into the ticket's
// encoding, so a copy prints what the first ticket did.
void mirror_texts_to_ticket_encoding(ORDER_CLASS& order);

// True for a note that says nothing: empty, blank, or what the field scanner
// makes of a JSON null (the word null, possibly followed by the next key's name).
bool is_empty_note(std::u16string_view note);
