// libindex.h - opening a library index: a book-like file whose word index
// covers many member books, one occurrence group per member.
//
// Header page (big-endian; the bytes read):
//   4-6 version F1 4B F2 / F3 (EBCDIC "1.2" / "1.3"), else 24
//   8-15 date mm/dd/yy (EBCDIC; bytes 10 and 13 0x61; both 0x2F: 207;
//        anything else 208), 16-23 time, 24-25 host code page (1.2 in a
//        double-byte session; else 500; 1.3 is UCS-2), 26-27 page count,
//   32 N1, 34-35 1-byte code table, 36-37 highest cacheable code, 38-39
//   word-list root (mode 1), 44-45 X, 46-47 T1, 48-49 records, 50-51 first
//   text page, 52-53 T1 entries, 54-55 T2, 56-57 topics, 64-65 word-list
//   root (mode 2), 88-89 relation directory, 90-91 first relation leaf page,
//   94-95 3-byte relation table page, 96-97 group directory, 98-99 books + 1,
//   112-113 key directory, 116-117 first key leaf page.
// The header topic's control line "BKILEXIS=" names the lexicon (empty:
// "QIMENGL"); an index without it is not opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "storage/book.h"

// Library modes of an open index (VektBook::libKind).
enum : uint16_t { VEKT_LIB_OWN = 1, VEKT_LIB_SEARCH = 2 };

// Pointer into the header page at the big-endian offset that header bytes
// field and field + 1 hold; raises 12021 when `bytes` bytes from there do not
// lie behind the header's fields within the page (offset 0: the page itself).
const uint8_t* Vekt_bkiptr(VektBook* b, unsigned field, unsigned bytes);
// Reads and checks the header page into the book; raises 24, 207, 208, and
// 12021 (a table outside the page), 12217 (a group directory that lacks an
// entry for one of its books).
void Vekt_rdbkihdr(VektBook* b);
// Opens a library index under the caller's frame: option 'N' keeps mode 1,
// any other non-zero option reads it in mode 2. Raises on failure (the
// record given back); 1 when the index lacks its "BKILEXIS=" line.
int Vekt_openbki(VektSession* s, const char* path, VektBook** out, uint8_t option, VektFrame& frame);
// Reads lines of an open text file until one begins with prefix: the rest of
// that line (in line, `length` bytes at most, terminator included) without
// its trailing blanks, line feeds and carriage returns; null at the end of
// the file. A line longer than the buffer is read in pieces.
char* Vekt_prefixline(char* line, size_t length, const char* prefix, FILE* file);
// Selector 0: the index's book count; 1: the second library field; else 0.
unsigned Vekt_bkicount(const VektBook* b, unsigned selector);
