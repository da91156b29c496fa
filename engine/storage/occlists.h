// occlists.h - version 3 occurrence lists: the key directory and its leaf
// pages, each word's occurrence record, the position-list cursor and the
// group directory.
//
// Book structures (big-endian):
//   key directory   chained parts {u16 count, u16 next page, 3-byte keys};
//                   the first part in the header page at header bytes
//                   94-95 (0: no occurrence lists), further parts at byte 0
//                   of their own pages. Key k is the lowest id that leaf
//                   page (header bytes 98-99 + k) holds.
//   leaf page       {u16 count, 2 unused, 8-byte entries {3-byte id field,
//                   unused, u16 page, u16 offset}} ascending by id.
//   occurrence      one byte stream from its locator, continuing at byte 0
//   record          of the next page at each page end: presence bitmap
//                   (D / 8 + 1 bytes, groups 0 .. D), one variable-length
//                   count per present group, then the position lists.
//   position list   from position 0, items: a variable-length step v (first
//                   byte below 0xE0; next = previous + v + 1) or a bit run
//                   0xE0 | (n - 1) and n bytes whose 1 bits, most significant
//                   first, stand for previous + 1, + 2 ...
//   group directory chained parts of 12-byte entries from header bytes 92-93
//                   {u16, u16, u32, u32: the last offsets of the header,
//                   index-entry, title and text ranges}; entry 1 is the
//                   statistics record (bytes 8-11: the position count).
// Variable-length value: b0 < 0x80 is b0; b0 < 0xC0 is (b0 & 0x3F) << 8 | b1;
// else (b0 & 0x3F) << 16 | b1 << 8 | b2.
//
// Everything read is checked: a list whose coding runs past the bytes its
// count announces ends there; locators, parts and counts that leave their
// page or the book raise 12016 (key directory, leaf pages, locators) or
// 12217 (group directory).
#pragma once

#include <cstdint>

#include "storage/book.h"

struct VektSearch;

constexpr uint32_t kVektOccEnd = 0xFFFFFFFF;  // position of an exhausted cursor

// One cursor over one word id's position list (24 bytes; the run counter
// sits beside the id to keep the record packed).
struct VektOccCursor {
  uint8_t id[3];       // as in the search's id list
  uint8_t runLeft;     // bytes of the bit run still to read; 255 = no run
  uint16_t locOffset;  // the word's occurrence record
  uint16_t locPage;
  uint16_t readOffset;  // next unread byte of the list
  uint16_t readPage;
  uint32_t bytesLeft;  // bytes of the list not yet read
  uint32_t position;   // 0 before the first item, kVektOccEnd when exhausted
  uint8_t bitByte;     // rest of the current bit byte, next bit on top
  uint8_t reserved;
  uint16_t bitsLeft;  // bits of the bit byte not yet consumed
};
static_assert(sizeof(VektOccCursor) == 24, "cursors fill 170 to a list page");

struct VektCursorList;

// Appends a copy of a cursor to a group's list; result its number (from 1).
// Raises 1013 when the list cannot grow.
uint32_t Vekt_cursoradd(VektBook* b, VektCursorList* list, const VektOccCursor& c);
// Cursor n (from 1) of a list, or null beyond its end.
VektOccCursor* Vekt_cursorat(const VektCursorList* list, uint32_t n);
// Frees a list's cursors and empties it.
void Vekt_cursorfree(VektCursorList* list);

// Decodes one variable-length value at p; result its length, 1 to 3.
unsigned Vekt_getvint(const uint8_t* p, uint32_t* value);
// Copies n bytes from (page, offset) on, continuing at byte 0 of the next
// page whenever a page ends. Pages are taken as kept pages.
void Vekt_pagebytes(VektBook* b, uint8_t* dst, uint16_t page, uint32_t offset, unsigned n);
// Number of keys not above id in the key directory whose first part lies at
// firstPart in the header page, minus 1 (-1: below the first key).
int Vekt_dirfind(VektBook* b, uint32_t id, uint16_t firstPart);
// Sets the cursor's locator from its id: 0; 1 the leaf page lacks the id;
// 12200 no key directory or the id lies below the first key.
int Vekt_occdir(VektBook* b, VektOccCursor* c);
// Quick start of a cursor on a one-document book's list: 0 started (length
// out, position 0); 1 no list (not found, or length 0: position end).
int Vekt_occlocate(VektBook* b, VektOccCursor* c, uint32_t* length);
// First count of the record at a locator and where its list starts: 0; 1
// for a locator page of 0.
int Vekt_occopen(VektBook* b, uint16_t page, uint16_t offset, uint32_t* length, uint16_t* readPage,
                 uint16_t* readOffset);
// Walks the presence bitmap and the counts of the record at a locator:
// groups below g that are selected (all, or a one-document book, or in the
// book's document bitmap) add their count to *selSum and 1 to *selGroups
// (stopFirst: the walk ends after the first); group g's count goes to *sumG;
// *countBytes gets the bytes of all counts walked. Locator page 0: all 0.
void Vekt_occgroups(VektBook* b, uint16_t page, uint16_t offset, bool all, unsigned g, uint32_t* selSum,
                    uint32_t* sumG, uint32_t* countBytes, uint32_t* selGroups, bool stopFirst);
// Occurrences over the selected groups: 0 with the total; 1 none (the
// locator is cleared for a total of 0).
int Vekt_occtotal(VektBook* b, VektOccCursor* c, uint32_t* total, uint32_t* groups);
int Vekt_occselsum(VektBook* b, VektOccCursor* c, uint32_t* total, uint32_t* groups, bool stopFirst);
// Starts a located cursor on group g's list (position end when it is empty).
void Vekt_occinit(VektBook* b, unsigned g, VektOccCursor* c);
// Reads n bytes of the list at the read position and moves past them.
void Vekt_occbytes(VektBook* b, VektOccCursor* c, uint8_t* dst, unsigned n);
// Moves the cursor to its next position (kVektOccEnd when exhausted).
void Vekt_occnext(VektBook* b, VektOccCursor* c);
// Advances every cursor of term word `word` (its first cursor and count in
// the search's word records, the cursors in its group's list) past x; the
// smallest position above x, or kVektOccEnd.
uint32_t Vekt_occseek(VektBook* b, VektSearch* s, unsigned word, uint32_t x, const VektCursorList* list);
// Entry n of the book's group directory (12 bytes into out); raises 12217
// when the chain ends before it.
void Vekt_dirent12(VektBook* b, unsigned n, uint8_t out[kVektGroupEntry]);
// Entry n of a library index's group directory (its header bytes 96-97);
// raises 12217 likewise (also for a book that is no library index).
void Vekt_dirent8(VektBook* b, unsigned n, uint8_t out[kVektGroupEntry]);
// The statistics record (entry 1 of the group directory); raises 12221 when
// the directory ends before it.
void Vekt_dirstats(VektBook* b, uint8_t out[kVektGroupEntry]);
