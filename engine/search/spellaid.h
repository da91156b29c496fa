// spellaid.h - the spelling aid (the book's words that look like the word at
// the cursor and that a search finds, best first) and the synonym aid.
//
// Similarity of a word a (length n) and a list word b: matched letters m,
// letters in order t, errors err; allowed length difference and errors by n
// (3, 5, 12, 20, 28, 64 and 2, 3, 6, 10, 16, 64: the entries not above n).
//   score = 256 x (2m - (3d/2 + err)) + 2t (+ 128 when the last letters agree)
// Candidates more than 1792 below the best are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/book.h"
#include "storage/searchrec.h"

constexpr unsigned kVektAidWordMax = 60;  // longest word at the cursor

// The word at the cursor index of a wide text: its length (0: none) with the
// counted word in word (kVektAidWordMax + 2 units); mark (1 + text length
// bytes) gets the text length, then 1 under the word's characters. *wild:
// the word holds a wildcard; *code 12208 for an unclosed quote.
unsigned Vekt_wordat(VektSession* session, const VektWchar* text, int cursor, int* wild, int* code,
                     VektWchar* word, uint8_t* mark);
// Similarity score of counted words a and b (0: not similar); *best is
// raised to a higher score.
int Vekt_similar(const VektWchar* a, const VektWchar* b, int d, int e, int* best);
// 0, 1 (both begin with a capital) or 2 (both begin with two).
int Vekt_capsbonus(VektSession* session, const VektWchar* candidate, const VektWchar* word);
// Collects the similar words into the book's candidate area: 0 or a code;
// *count grows by the words kept. library: no filtering by search.
int Vekt_similarwords(VektSession* session, VektBook* b, const VektWchar* text, int cursor, unsigned mode,
                      bool library, uint16_t* count, uint8_t* mark);
// The word and its synonyms, one entry at a time.
struct VektSynList {
  std::vector<VektWchar> page;  // the synonyms, counted one after another, 0 at the end
  size_t at = 0;
  VektWchar entry[kVektWordMax + 2] = {};
};
// Loads the book's lexicon and asks it for the synonyms of the counted word
// (none without a lexicon); the first entry, the word itself, counted.
const VektWchar* Vekt_synfirst(VektSession* session, VektBook* b, const VektWchar* word, VektSynList* list);
// The next synonym, counted (those longer than a list word are passed
// over); null after the last, when the list's room is given up.
const VektWchar* Vekt_synnext(VektSynList* list);
// Collects the word at the cursor and its synonyms (those without a blank or
// a hyphen, repeats once): 0, or 12208 for an unclosed quote.
int Vekt_synonymwords(VektSession* session, VektBook* b, const VektWchar* text, int cursor, uint16_t* count,
                      uint8_t* mark);
