// position.h - the book's reading position: topics, records and lines.
//
// A topic is a run of records (T2 gives each topic's first record); a record
// lies whole inside one text page (T1 gives each text page's first record)
// and holds lines, each a length prefix and its token bytes. The position
// says which record and line comes next and counts the lines and text lines
// of the topic read so far. Every step takes its text page from the pool and
// gives it back before it returns; every offset it follows is checked against
// its page, record and line first (12013, 12014, 12015, 12019).
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/book.h"
#include "storage/session.h"

// Whole-position copies.
inline void Vekt_posget(const VektBook* b, VektPosition* out) { *out = b->pos; }
inline void Vekt_posset(VektBook* b, const VektPosition* in) { b->pos = *in; }
inline void Vekt_poscopy(VektPosition* to, const VektPosition* from) { *to = *from; }

// The record is used up: its cursor is set and has reached its end.
inline bool Vekt_exhausted(const VektPosition& p) { return p.cursor != 0 && p.cursor >= p.recordEnd; }

// The current record's text page, held for the call, with the position's
// cursor and record end checked against it: 12013 used length outside
// 5..4096, 12015 a record end past the used length, 12014 a cursor outside
// the record. The position must hold a text page.
struct VektRecView {
  VektPageHold page;
  const uint8_t* data = nullptr;
  unsigned used = 0;
};
VektRecView Vekt_recview(VektBook* b);

// One line at `at` inside the record: its token bytes lie at [start, end).
// Raises 12019 when its prefix or its bytes pass the record end.
struct VektLineSpan {
  unsigned start = 0;
  unsigned end = 0;
};
VektLineSpan Vekt_linespan(VektBook* b, const uint8_t* page, unsigned at, unsigned recordEnd);

// Bytes of the token that starts with *p: 1 for a one-byte code, 3 for a
// 3-byte id, else 2.
unsigned Vekt_toklen(const VektBook* b, const uint8_t* p);
// Class of a line from its token bytes: 8 for an empty line, else its first
// token's class; raises 12019 when the first token passes the line's end.
uint8_t Vekt_lineclass(VektBook* b, const uint8_t* tokens, unsigned length);

// A reflow marker word: its text begins with "cz" in any case.
inline bool Vekt_isreflow(const VektWchar* counted) {
  return counted[0] >= 2 && (counted[1] | 0x20) == 'c' && (counted[2] | 0x20) == 'z';
}

// First record of a topic: 1 for topic 0, record count + 1 past the last topic.
unsigned Vekt_topicrec(VektBook* b, unsigned topic);
// The topic that holds a record (0 for the header topic's records).
unsigned Vekt_rectopic(VektBook* b, unsigned record);
// Whether every topic's first record comes from the book's copy of T2 and
// none lies before the one of the topic before it (so a record's topic is
// found by Vekt_rectopic and topics never overlap). Worked out once per book.
bool Vekt_topicsordered(VektBook* b);

// Sets the position's text page and record to the page that holds `record`
// and that page's first record: 0, or 1 (both cleared) when the record does
// not exist.
int Vekt_recpage(VektBook* b, unsigned record);
// Places the position at the start of `record` (cursor and record end); topic,
// line counters and class stay. 0, or 1 when the record does not exist (text
// page and record cleared).
int Vekt_seekrec(VektBook* b, unsigned record);

// Positions on line 1 of a topic: 0; 1 for a topic with its top bit set or
// past the last topic (position kept). A topic without records gives 0 with
// record 0 and text page 0. The current topic at line 1 changes nothing.
int Vekt_settopic(VektBook* b, unsigned topic);

// Reads (skips) one line, counting it: 0, or 1 at the end of the topic.
int Vekt_nextrec(VektBook* b);
// Moves to the next record of the topic, counting the text lines of the rest
// of the current one: 1 moved, 0 the topic has no further record.
int Vekt_nextrecx(VektBook* b);
// Skips lines of the current record: every control line, and n content lines
// (n = -1: all). The class of the next unread line, or 0 when the record is
// used up.
int Vekt_skiprecs(VektBook* b, int n);

// Class of the 2- or 3-byte id at `id` (token bytes) from the tag ranges.
uint8_t Vekt_idclass(VektBook* b, const uint8_t* id);
// -1, 0 or 1: ids compared as up to three bytes as the book and its word list
// use them.
int Vekt_idcmp(const VektBook* b, const uint8_t* a, const uint8_t* c);
// Binary search of `key` in an array of entries (entrySize bytes each, the id
// in their first three bytes) sorted by Vekt_idcmp, indices 0..last: the first
// index of the run of equal ids, or -1.
int Vekt_idsearch(const VektBook* b, const void* array, size_t entrySize, int last, const uint8_t* key);
