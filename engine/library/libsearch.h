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
  std::vector<VektHit> final;  // {book number, 1, weight, hit weight}
  uint32_t running = 0;        // running book number
  uint32_t firstAddendum = 0;
  uint32_t statistic = 0;
  // Term words of the whole query, comma groups numbered over the query.
  std::vector<VektTermWord> words;
  unsigned groups = 0;
  std::vector<uint16_t> termFirst, termLast;  // comma groups of each term
  bool flagged80 = false;
  bool simple = true;  // no comma group holds more than one word
  bool hasOperator = false;
  uint8_t commaMap[8] = {};
  uint8_t periodMap[8] = {};
  std::vector<std::vector<VektLibNode>> lists;  // by comma group, from 1
  std::vector<uint16_t> weights;                // by comma group
  unsigned term = 0;                            // term counter of the level walk
  VektWchar query[kVektQueryMax + 2] = {};      // the query as asked (double-byte re-parse)
  // Term words of the tree parsed again for the current book (double-byte).
  std::vector<VektTermWord> bookWords;
  unsigned bookGroups = 0;
};

// A candidate book of the index: its running book number (k for the index's
// k-th scored book), its library-level rank and hit weight, its file (null:
// not at hand).
struct VektLibCand {
  uint32_t book;
  uint16_t rank;
  uint16_t weight;
  const char* path;
};

// One book of the final list.
struct VektLibPair {
  uint16_t id;
  uint16_t weight;
};

// Collects the term words of the tree (depth first, in query order) for the
// index search, notes whether it holds an operator, and numbers the comma
// groups over the whole query.
void Vekt_libwalk(VektLibCtx* ctx, int16_t node);
// One term node's words for Vekt_libwalk: its comma groups follow those
// collected so far (the term's first and last group are kept), its comma and
// period demands go to the context's maps.
void Vekt_libterm(VektLibCtx* ctx, int16_t node);
// The same walk over a tree parsed again for one book, into bookWords.
void Vekt_libwalk2(VektLibCtx* ctx, int16_t node);
void Vekt_libterm2(VektLibCtx* ctx, int16_t node);
// Index search: 0, or 12200 when the index holds none of the terms.
int Vekt_Bkisearch(VektSession* session, VektBook* index, VektLibCtx* ctx, VektSearch* search,
                   VektLibIndex* li);
// Scores the selected books of the index, group by group: the sum of their
// last text positions.
uint32_t Vekt_bkibooks(VektSession* session, VektBook* index, VektLibCtx* ctx, VektSearch* search,
                       VektLibIndex* li);
// Region weight of a match at p against the current book's ranges.
unsigned Vekt_regionweight(const VektBook* index, uint8_t where, uint32_t p);
// Sets up comma group g over the selected books: a cursor for each wanted id
// with occurrences there, the word's df their total. 0, or 1 when the group
// cannot match (no plain word, or a usable word none of whose ids occurs).
int Vekt_bkigroupinit(VektSession* session, VektBook* index, VektSearch* search, unsigned g);
// Starts every cursor of group g on member d's lists, with d's four range
// limits (its group-directory entry) as the region limits: d's last text
// position.
uint32_t Vekt_bkidocinit(VektSession* session, VektBook* index, VektSearch* search, unsigned g, unsigned d);
// The group's next match above p within the current member's lists
// (kVektOccEnd: none).
uint32_t Vekt_bkinext(VektSession* session, VektBook* index, VektSearch* search, uint32_t p, unsigned g);
// Appends a scored book to comma group g's book list.
void Vekt_libgrpnode(VektLibCtx* ctx, unsigned g, const VektLibNode& node);
// The first and last comma group of a term.
void Vekt_libtermrange(const VektLibCtx* ctx, unsigned term, unsigned* first, unsigned* last);
// A term's book list into the search's hit list: one hit per book, its rank
// score x group weight (summed over the term's groups by Vekt_libmerge).
void Vekt_libtermlist(VektLibCtx* ctx, unsigned term);
// Merges the book lists of groups first to last by book number, books 1 to
// the running book number (the last considered book included).
void Vekt_libmerge(VektLibCtx* ctx, unsigned first, unsigned last);
// Library-level evaluation of the tree, books standing for topics: terms
// give their book lists, operators combine them (hit lists only).
void Vekt_libnode(VektLibCtx* ctx, VektBook* level, int16_t node);
// The candidate books: the library-level hits of the query, in book order;
// the group lists are freed. *code 12214 when there are more hits than books.
std::vector<VektLibCand> Vekt_libcands(VektLibCtx* ctx, VektLibIndex* li, int* code);
// Takes over or verifies the candidate books (option o).
void Vekt_libbooks(VektSession* session, VektLibCtx* ctx, VektLibIndex* li, uint8_t option);
// Double-byte sessions: the query as asked, rewritten for the book and
// parsed again by its version's rules (12204 when that fails), its term
// words collected into bookWords. Every book is parsed anew: the rewrite
// depends on the book's words and compounds.
void Vekt_libparse(VektLibCtx* ctx, VektBook* book);
// Searches one book with the parsed query: 0 or a code.
int Vekt_libsearch1(VektSession* session, VektBook* book, VektLibCtx* ctx, uint32_t bookNumber);
// 1 when a's weight is below b's, 0 when equal, else -1.
int Vekt_cmpbookwt(uint16_t a, uint16_t b);
// Book id of a final-list book: an index book's from the id table through
// the candidate table, an addendum book's from its entry (0: none).
uint16_t Vekt_libmapidx(const VektLibCtx* ctx, const VektLibIndex* li, uint32_t book);
uint16_t Vekt_libmapbook(const VektLibCtx* ctx, const VektLibrary* library, uint32_t book);
// Release: the group lists; the final list, the search and the context (the
// way out of a search that ended); both (a search that stopped midway).
void Vekt_libfree(VektLibCtx* ctx);
void Vekt_libclose(VektLibCtx* ctx);
void Vekt_libabort(VektLibCtx* ctx);

// Title bonus (not used by Vekt_Libsearch): for the header topic's "CTITLE"
// and "CSTITLE" values, when a word of the value is an id that the search
// wants, the value's line is matched against the search's current term (its
// term words and id list, as the book's evaluation left them); each line on
// which a comma group of the term is complete adds 32 to the search's region
// result. Nothing else of the search changes; the book is left in topic 0.
void Vekt_libtitle(VektSession* session, VektBook* book, VektLibCtx* ctx);
// 1 when a word of the 0-terminated text (split at characters whose type has
// 0x08, 0x10 or 0x20) is a word of the book whose id the search wants.
int Vekt_libtitlewords(VektSession* session, VektBook* book, const VektSearch* search, const VektWchar* text);
// Scales the region result by the book's size and the first term word's df:
//   region := ((16 - (L(records) - L(df) + 1)) x (17 - L(records)) x region) div 10
// with L the bit length, L(0) = 0 here; kept within 0..0xFFFF.
void Vekt_libtitlescale(VektSearch* search, unsigned records);
