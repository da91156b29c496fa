// candarea.h - the candidate area of the aids: scored texts kept in
// descending score order (equal scores in order of arrival).
//
// Layout of the 5,120 bytes:
//   0 kind ('S' words, 'L' positions); 1 head; 2 tail; 3 next free entry
//   (255 fresh; also the read cursor); 4 best entry; 5-6 best score; 7-8
//   free offset (10 fresh)
//   10 on: texts ('S': u16 count, the units, a 0 unit; else the bytes)
//   3584 + 6 i, entry i (1 to 255): previous, next, u16 score, u16 text
//   offset. Entries are taken from 255 downward; a text fits while the free
//   offset plus its size stays below the slot of its entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"

constexpr unsigned kVektCandBytes = 5120;
constexpr unsigned kVektCandTable = 3584;
constexpr uint16_t kVektCandWindow = 1792;  // scores this far below the best are dropped

struct VektCandPage {
  uint8_t bytes[kVektCandBytes];
  uint16_t added;  // entries added since the area was made fresh
};

// The book's area (created on first use); fresh: cleared to the header of
// `kind`. Raises 1013.
void Vekt_candinit(VektSession* session, VektBook* b, uint8_t kind, bool fresh);
// Adds a text of `length` units ('S') or bytes (other kinds) with its score:
// 1 added; 0 a repeat ('S'), no free entry or no room.
int Vekt_candadd(VektBook* b, const void* text, unsigned length, uint16_t score, uint8_t kind);
void Vekt_candrewind(VektBook* b);
// n = 0 the head, else the n-th entry from the read cursor: the counted word
// into out (kVektWordMax + 2 units) for 'S', the saved position made the
// book's reading position for 'L'; 1 when there is none.
int Vekt_candnext(VektBook* b, unsigned n, VektWchar* out);
// Copies at most n words of the list, from its head, into out (counted, each
// followed by a 0 unit), never past outUnits units: the words copied.
unsigned Vekt_candcopy(const VektBook* b, VektWchar* out, size_t outUnits, unsigned n);
// Keeps the entries within the score window of `best` that a search in
// `mode` finds (keepFirst 2: the head stays untested); result the entries kept.
unsigned Vekt_candfilter(VektSession* session, VektBook* b, uint8_t mode, int keepFirst, uint16_t best);
// 1 when a search for the counted word (as given, with its first letter in
// upper case, or all in upper case) finds a hit.
int Vekt_candtest(VektSession* session, VektBook* b, uint8_t mode, const VektWchar* word);
