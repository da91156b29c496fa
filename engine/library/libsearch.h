// libsearch.h - one query over many books: the library index ranks its
// member books (opening the best of them when the query needs a closer
// look), every addendum book is searched in turn, and all books come out by
// weight.
//
//   index score   per comma group g and selected book d (at most "books to
//                 consider"): the first 17 matches of g in book d, each by
//                 its region: header 32 (where 0x01), index entries 8
//                 (0x02), titles 5 (0x04), text 1 (0x08)
//   group weight  running book number div the books that scored in g
//   book weight   library level: sum of score x group weight over a term's
//                 groups, terms combined by the query's operators; a book
//                 searched itself: (sum of its hits' weights) div 160
#pragma once

#include <cstdint>
#include <vector>

#include "storage/book.h"
#include "storage/searchrec.h"

// One book that scored for a comma group of the index.
struct VektLibNode {
  uint32_t book;   // running book number
  uint16_t group;  // index group (member book d)
  uint16_t score;
};

// A library search's state, from start to end of Vekt_Libsearch.
struct VektLibCtx {
  VektSession* session = nullptr;
  VektSearch* search = nullptr;
  VektFrame frame;
  std::vector<VektHit> final;       // {book number, 1, weight, hit weight}
  uint32_t running = 0;             // running book number
  uint32_t firstAddendum = 0;
  uint32_t statistic = 0;
  // Term words of the whole query, comma groups numbered over the query.
  std::vector<VektTermWord> words;
  unsigned groups = 0;
  std::vector<uint16_t> termFirst, termLast;  // comma groups of each term
  bool flagged80 = false;
  bool simple = true;     // no comma group holds more than one word
  bool hasOperator = false;
  uint8_t commaMap[8] = {};
  uint8_t periodMap[8] = {};
  std::vector<std::vector<VektLibNode>> lists;  // by comma group, from 1
  std::vector<uint16_t> weights;                // by comma group
  unsigned term = 0;                            // term counter of the level walk
  VektWchar query[kVektQueryMax + 2] = {};      // the query as asked (double-byte re-parse)
};

// Collects the term words of the tree (depth first, in query order).
void Vekt_libwalk(VektLibCtx* ctx, int16_t node);
// Index search: 0, or 12200 when the index holds none of the terms.
int Vekt_Bkisearch(VektSession* session, VektBook* index, VektLibCtx* ctx, VektSearch* search,
                   VektLibIndex* li);
// Scores the selected books of the index, group by group: the sum of their
// last text positions.
uint32_t Vekt_bkibooks(VektSession* session, VektBook* index, VektLibCtx* ctx, VektSearch* search,
                       VektLibIndex* li);
// Region weight of a match at p against the current book's ranges.
unsigned Vekt_regionweight(const VektBook* index, uint8_t where, uint32_t p);
// Takes over or verifies the candidate books (option o).
void Vekt_libbooks(VektSession* session, VektLibCtx* ctx, VektLibIndex* li, uint8_t option);
// Double-byte sessions: the query as asked, rewritten for the book and
// parsed again by its version's rules (12204 when that fails).
void Vekt_libparse(VektLibCtx* ctx, VektBook* book);
// Searches one book with the parsed query: 0 or a code.
int Vekt_libsearch1(VektSession* session, VektBook* book, VektLibCtx* ctx, uint32_t bookNumber);
// 1 when a's weight is below b's, 0 when equal, else -1.
int Vekt_cmpbookwt(uint16_t a, uint16_t b);

// Title bonus (not used by Vekt_Libsearch): for the header topic's "CTITLE"
// and "CSTITLE" values, when a word of the value is an id that the search
// wants, the value's line is matched against the search's current term (its
// term words and id list, as the book's evaluation left them); each line on
// which a comma group of the term is complete adds 32 to the search's region
// result. Nothing else of the search changes; the book is left in topic 0.
void Vekt_libtitle(VektSession* session, VektBook* book, VektLibCtx* ctx);
// 1 when a word of the 0-terminated text (split at characters whose type has
// 0x08, 0x10 or 0x20) is a word of the book whose id the search wants.
int Vekt_libtitlewords(VektSession* session, VektBook* book, const VektSearch* search,
                       const VektWchar* text);
// Scales the region result by the book's size and the first term word's df:
//   region := ((16 - (L(records) - L(df) + 1)) x (17 - L(records)) x region) div 10
// with L the bit length, L(0) = 0 here; kept within 0..0xFFFF.
void Vekt_libtitlescale(VektSearch* search, unsigned records);
