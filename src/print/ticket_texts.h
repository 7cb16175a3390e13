#pragma once

#include <string_view>

class ORDER_CLASS;

// The ticket draws an order's 8-bit texts (customer, note, address,
// directions, option texts) as Windows-1254, the way order parsing leaves
// them. An order read back from the mirror holds them as UTF-8: this puts
// them into the ticket's encoding, so a copy prints what the first ticket did.
void mirror_texts_to_ticket_encoding(ORDER_CLASS& order);

// True for a note that says nothing: empty, blank, or what the field scanner
// makes of a JSON null (the word null, possibly followed by the next key's name).
bool is_empty_note(std::u16string_view note);
