// lines.h - decoding, marking and rendering the line under the reading
// position, and the line moves and control-value searches built on them.
//
// A line is rendered as a counted wide string (count, at most 255
// characters, a 0 unit): buffers for it hold kVektLineUnits units. Words
// whose first character is below 4 carry a spacing marker there, which
// decides the blanks around them and is never shown.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"

constexpr unsigned kVektLineChars = 255;                 // longest rendered line
constexpr unsigned kVektLineUnits = kVektLineChars + 2;  // count, characters, 0
constexpr int kVektTokenLimit = 254;                     // last token index of a line

// Decodes the line at the cursor into `tokens` (limit + 1 entries at most;
// 12018 beyond), marking the tokens that the search's id list wants when
// `allowMark` is set and the line's class fits the search's where-flags.
// Clears the position's hit tokens and line-matched flag, moves past the line
// and counts it. The token count, or -1 when the record is used up.
int Vekt_decline(VektBook* b, VektSearch* search, VektToken* tokens, int limit, bool allowMark);
// Marks the book's decoded tokens again (line matching across lines).
void Vekt_markhits(VektBook* b, VektSearch* search);
void Vekt_marktoken(VektBook* b, VektSearch* search, bool last, VektToken* token);
// Decodes the next line of the topic into the book's token array, marking
// hits of the records set in the search's hit bitmap: 0, or 1 at the end.
int Vekt_deccur(VektBook* b, VektSearch* search);
// Renders the next line into `line` (kVektLineUnits units), using at most
// maxTokens tokens (0: all), and classifies it: 0, or 1 at the end of the
// topic (line untouched).
int Vekt_rdline(VektBook* b, VektSearch* search, VektWchar* line, unsigned maxTokens);

// Goes to `record` and decodes its first content line into the book's token
// array (position copied to `save`, when given, before the line): the token
// count, or -1 when the record has no content line or does not exist.
int Vekt_gorecord(VektBook* b, VektSearch* search, unsigned record, VektPosition* save);
// Goes to text line n of the topic and decodes it into `tokens`: the token
// count, or -1 when the topic has no such text line.
int Vekt_gotxtline(VektBook* b, VektSearch* search, unsigned n, VektToken* tokens);

// Control value: the rest of the first line before the topic's first text
// line whose start matches `key` (0-terminated wide text, any case): 0 with
// the value in out (kVektLineUnits - 1 units), 1 none (position kept).
int Vekt_ctlvalue(VektBook* b, VektSearch* search, const VektWchar* key, VektWchar* out);
// The rest of the next line whose start matches `key`, searched up to the
// next text line, or to the topic's end when `onwards` is set: 0 or 1.
int Vekt_prfxline(VektBook* b, VektSearch* search, const VektWchar* key, VektWchar* out, bool onwards);
// The text after the first blank that follows `key` on a matching line,
// searched up to the next text line: 0 or 1 (back at the text line where the
// search began).
int Vekt_csumline(VektBook* b, VektSearch* search, const VektWchar* key, VektWchar* out);
// Positions so that the next line read is line n (Vekt_setline) or so that
// the text-line counter is n (Vekt_settxtline), with one more line following:
// 0, or 1 with the position kept.
int Vekt_setline(VektBook* b, unsigned n);
int Vekt_settxtline(VektBook* b, unsigned n);
// Positions before the topic's last line / before the line on which its last
// text line is read.
void Vekt_lastline(VektBook* b);
void Vekt_lasttxtline(VektBook* b);

// Whether a search with these where-flags looks at lines of class cls.
bool Vekt_classfits(uint8_t cls, uint8_t where);
