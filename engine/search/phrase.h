// phrase.h - phrase and proximity matching of decoded lines (version 1/2
// ranking, and the highlighting of every version), and the book's two line
// caches.
//
// A term is one or more comma groups, each a phrase of term words. For every
// token that carries a wanted id of the current id list, the matcher tries to
// complete the token's group forward from it within a window of tokens that
// depends on the search mode (mode 3: 5, mode 4: 4096, modes 1, 2 and 5: 1,
// and those also demand query order), continuing into the next text line when
// the phrase reaches a text line's end. It marks each token with the term
// word it matched (255 = none) and keeps one pending phrase per search, the
// best so far (lowest score), which it completes when the reading passes its
// end token.
//
// Costs of a candidate word x at a token q, with p the word expected before:
//   flag weight of its id entry + |x - p - 1| + 2 x gap (+2 when x moves)
// Flag weights (lower is better): 0x01 -> 1; 0x02 -> 4 when the query holds
// upper case, else 1; 0x04 -> 5; else 16. A group word that matched nothing
// weighs 32. A completed group gives
//   f = average weight + class of the line, gain = 192 / f,
//   score = f x 256 / the group's term weight.
//
// Line caches: the previous-line cache (lineCache[0]) keeps the line matched
// before the current one, the next-line cache (lineCache[1]) a line read
// ahead; each holds a whole position, a token count and 256 tokens with
// their marks.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"
#include "storage/session.h"

// One line cache, laid out in the book's kVektLineCache-byte blocks.
// The tokens' id-list indexes and marks belong to the term they were matched
// for: `owner` and `term` name that search and its term words, and another
// term never takes the cached line as it stands.
struct VektLineCache {
  VektPosition pos;
  int16_t tokenCount;
  VektToken tokens[kVektTokens];
  const VektSearch* owner;
  const VektTermWord* term;
};
static_assert(sizeof(VektLineCache) <= kVektLineCache, "a line cache must fit its block");

enum : int { VEKT_CACHE_PREV = 0, VEKT_CACHE_NEXT = 1 };

inline VektLineCache* Vekt_linecache(VektBook* b, int which) {
  return reinterpret_cast<VektLineCache*>(b->lineCache[which]);
}

// Whether the cache was filled for the search's current term.
inline bool Vekt_cacheours(const VektLineCache* c, const VektSearch* s) {
  return c->owner == s && c->term == s->termWords;
}
inline void Vekt_cacheown(VektLineCache* c, const VektSearch* s) {
  c->owner = s;
  c->term = s->termWords;
}

// Term-word flag set by the split-word match: every part of the split word
// was found.
constexpr uint8_t VEKT_TW_SPLITDONE = 0x80;

// Token kinds.
enum : int16_t {
  VEKT_KIND_JOINER = -1,  // spacing marker 255: glues its neighbours
  VEKT_KIND_TAG = 0,      // the line's tag (a word that begins with a blank)
  VEKT_KIND_WORD = 1,
  VEKT_KIND_MARK2 = 2,      // spacing marker 253
  VEKT_KIND_MARK1JOIN = 3,  // spacing marker 254 before a joiner
  VEKT_KIND_SENTENCE = 8,   // spacing marker 254, sentence-end code, ".", "?", "!"
};

// Tokens that a window of the mode spans.
unsigned Vekt_phrasewindow(unsigned mode);

// Matches the book's current line once (the position's line-matched flag makes
// a second call do nothing): marks its tokens and completes, replaces or
// leaves pending the search's phrase. A line without hit tokens completes a
// pending phrase and marks nothing.
void Vekt_matchline(VektSession* session, VektBook* book, VektSearch* search);

// Tries the group of id-list entry `entry` from token `token` of the current
// line. Result: the term word the token holds in the pending phrase, or -1.
int16_t Vekt_phrasematch(VektSession* session, uint16_t token, int16_t entry, VektBook* book,
                         VektSearch* search);

// The term word of the pending phrase placed at a token of the current line,
// or -1.
int16_t Vekt_phrasepos(VektBook* book, VektSearch* search, int token);

// For a split word's first part w at token t (tokens up to end): the index of
// its last part when every part matches the following tokens (w then gets
// VEKT_TW_SPLITDONE); else 0.
uint16_t Vekt_splitmatch(VektBook* book, VektSearch* search, const VektToken* t, const VektToken* end,
                         unsigned w);

// Kind of the token at t (tokens up to end): VEKT_KIND_*.
int16_t Vekt_tokkind(VektBook* book, const VektToken* t, const VektToken* end);

// Match weight of an id-list entry's flags.
uint16_t Vekt_flagweight(const VektSearch* search, uint8_t flags);

// Completes the pending phrase: it may become the pending hit's best phrase;
// counts it for the record and its group's first word; sets the hit bits of
// the records it spans outside the current one.
void Vekt_phrasedone(VektBook* book, VektSearch* search);

// Drops the pending phrase, re-marking its tokens (on the previous-line cache
// and the current line up to token - 1) as single words. Raises 12201 when
// the phrase starts neither on the current line nor on the cached previous
// one.
void Vekt_markspan(VektSession* session, VektBook* book, VektSearch* search, uint16_t token);

// Re-marks one token as a single word (its best wanted entry whose word is
// not in a multi-word group); a token not marked is left alone. A mark
// counts a hit of the topic and sets the record's hit bit when the record
// lies before the current one.
void Vekt_marktok(VektBook* book, VektSearch* search, VektToken* token, uint16_t record);

// Mode 4 of a version 3 book counts a comma group where its words lie
// within a window of position offsets, not by phrases: the hits of a line
// are then its tokens (the tag never) that carry a wanted id of the current
// term, each marked with its term word of the lowest match weight. The
// tokens must have been re-marked against the term's ids first
// (Vekt_markhits). 1 when a token is marked.
int Vekt_markwords(VektBook* book, VektSearch* search);

// Term-word marks of the book's current line for highlighting (the line
// decoded and its tokens re-marked): from a cache that matched it, else by
// matching it with the text line before and after. 1 when a token is marked.
int Vekt_cachemarks(VektSession* session, VektBook* book, VektSearch* search);

// Decodes the next content line of `record` into the book (the current line
// going to the previous-line cache first), taking it from the next-line cache
// when that holds it. The book's token count is -1 once the record is used up.
void Vekt_loadrec(VektSession* session, VektBook* book, VektSearch* search, uint16_t record);

// Copy the book's position, token count and tokens into a cache (which then
// belongs to the search's current term) and back.
void Vekt_cachesave(VektBook* book, VektLineCache* cache, const VektSearch* search);
void Vekt_cacherest(VektBook* book, const VektLineCache* cache);

// Matches the text line before the current one (unless the previous-line
// cache shows it was matched just before), so that a phrase that crosses
// into the current line is found.
void Vekt_prevline(VektSession* session, VektBook* book, VektSearch* search);
// When the pending phrase started on a text line, moves to the next text
// line and matches it (the reading position stays there).
void Vekt_nextline(VektSession* session, VektBook* book, VektSearch* search);
