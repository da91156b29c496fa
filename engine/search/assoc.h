// assoc.h - references and associations (the entry points are in vekt.h).
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"

// Positions before the line "SR" + id (searched to each topic's end): 0, or
// 1 when no such line exists.
int Vekt_followref(VektBook* b, VektSearch* s, const VektWchar* id);
// Collects the associated lines of a lower-case word / phrase (0-terminated)
// into the book's candidate area (kind 'L'); *count the lines kept.
void Vekt_assocwords(VektBook* b, VektSearch* s, const VektWchar* word, uint16_t flags, int16_t* count);
void Vekt_assocphrase(VektBook* b, VektSearch* s, const VektWchar* phrase, uint16_t flags, int16_t* count);
// Match score of the line in the book's token array: 6 to 8.
int Vekt_assocscore(VektBook* b, const VektSearch* s, unsigned tokens, unsigned marked);
