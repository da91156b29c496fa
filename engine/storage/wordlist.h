// wordlist.h - the book's word list: a B-tree of word families sorted by word,
// looked up by text (exact lookup), by word number (reverse lookup) and
// walked in order (wildcard scans). The walk state is the book's VektWordCursor.
#pragma once

#include <cstdint>

#include "storage/book.h"

// Result of an exact lookup or a wildcard match: one family of case variants.
struct VektWordRef {
  uint32_t first = 0;  // number of the family's base word
  uint32_t exact = 0;  // the member spelled exactly as asked; 0 when none is
  uint32_t count = 0;  // base and variants
};

constexpr uint16_t kVektNoChar = 0xFFFF;
constexpr uint16_t kVektCacheEmpty = 514;  // first free byte of an empty cache page

// Byte-to-wide code tables: 0 (code page 500, single-byte sessions), 1 (code
// page 351), 2 (code page 500, double-byte sessions). 256 entries each.
const uint16_t* Vekt_codetable(int which);

// Chooses the book's code table for its encoding and the session code page;
// raises 12004 for an encoding other than 1, 351 and 500.
void Vekt_setcodetab(VektBook* b, unsigned encoding, int sessionCodePage);

// Descends to the leaf entry of a key. kind 1: key is a word number as 3
// bytes (the first `width` of them count); kind 2: key is `keyLen` wide
// characters. 0 positioned (cursor on the entry, key not yet decoded), 1 the
// key lies before the list's first entry.
int Vekt_idxseek(VektBook* b, int kind, const void* key, unsigned keyLen);
// Decodes the key word of the leaf entry at the cursor; raises 12008.
void Vekt_idxword(VektBook* b);
// Decodes the next item: 1 decoded, 0 at the entry end (or a new word when
// newWords is false: nothing consumed).
int Vekt_idxnext(VektBook* b, bool newWords);
// Consumes n items (n = -1: the current family's case variants); 1, or 0 at
// the entry end.
int Vekt_idxskip(VektBook* b, int n);
// Advances from the entry's key to word number `wanted`; raises 12007.
const VektWchar* Vekt_idxgoto(VektBook* b, uint32_t wanted);

// Exact lookup of a counted wide word: 0 found (out filled), 1 not found.
int Vekt_wordfind(VektBook* b, const VektWchar* word, VektWordRef* out);
// 0 when two counted wide strings are equal, else 1.
int Vekt_wordcmp(const VektWchar* a, const VektWchar* b);
// Reverse lookup of the id at `id` (its token bytes: 1-byte code, 2- or 3-byte
// id): the word's counted wide text, valid until the next word-list operation
// (a cached 1-byte code's until the book closes). Raises 12009-12011.
const VektWchar* Vekt_wordbyid(VektBook* b, const uint8_t* id);

// One character's case and host byte as the word list uses them.
VektWchar Vekt_wllower(VektBook* b, VektWchar c);
VektWchar Vekt_wlupper(VektBook* b, VektWchar c);
uint8_t Vekt_wlhostchr(const VektBook* b, VektWchar c);

// ---- Wildcard word scan (wildcard.cpp) ------------------------------------------
// Pattern characters: U+E800 a run of any characters, U+E801 one character.
constexpr VektWchar kVektWildRun = 0xE800;
constexpr VektWchar kVektWildOne = 0xE801;
constexpr unsigned kVektPatElems = 128;

struct VektPatElem {
  uint16_t ch = 0;    // a pattern character, or kVektWildOne
  uint8_t flags = 0;  // 0x01 a run follows; 0x02 the pattern begins with a run (element 0)
};

struct VektPattern {
  VektPatElem el[kVektPatElems];
  uint8_t hasRun = 0;  // 1 when the pattern holds a run
  int16_t count = 0;   // elements (characters other than runs)
  int16_t last = -1;   // index of the last element; -1 for runs only
};

// What a scan keeps between its steps: the pattern as asked and its two
// compiled forms.
struct VektScan {
  VektWchar copy[1 + kVektPatElems + 1] = {};  // counted
  VektPattern lower;
  VektPattern asked;
};

// Compiles a counted pattern (characters beyond the element room are ignored).
void Vekt_patcompile(const VektWchar* pattern, VektPattern* out);
// 0 match, 1 no match (try the next word), -1 no later word can match. Sets
// the search's scan-on flag when later words may still match.
int Vekt_patmatch(VektBook* b, VektSearch* search, const VektWchar* word, const VektPattern& pat);
// Positions the list on the first candidate of a pattern: 0 positioned, 1 the
// list is exhausted.
int Vekt_wordscanfirst(VektBook* b, VektSearch* search, const VektWchar* pattern, VektScan* scan);
// One step of a scan: with a pattern it starts, without it continues. 0 a
// matching family in out (out->count and out->exact only with exactCase), 1
// none. Drive it while it gives 0 or the search's scan-on flag is set.
int Vekt_wordscan(VektBook* b, VektSearch* search, const VektWchar* pattern, VektWordRef* out, bool exactCase,
                  VektScan* scan);
