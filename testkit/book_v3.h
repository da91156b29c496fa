// Version 3 structures for version 1.3 books written by the book writer:
// position offsets, the offset table, the key directory with its leaf pages,
// each word's occurrence record and the group directory, laid into the
// written book afterwards.
//
//   testkit::BookOptions o;  o.version = testkit::BookVersion::v1_3;
//   testkit::Book b = testkit::writeBook(model, o);
//   testkit::V3Layout v = testkit::addOccurrences(b);
//   v.positions.at(b.id(u"hello"))             // offsets where "hello" occurs
//
// Position offsets (one count through the whole book, from 1):
//  * Line classes come from a line's first token: its id (a 1-byte code
//    through the code table) inside the tag range of " ", "si", "st", "sr"
//    or "sh" (Layout::tagRanges, tried in that order) gives 8, 1, 3, 12 or
//    16; anything else is a control line (0). An empty line (no tokens)
//    is a text line (8).
//  * Header range 1 .. H: line i of the header topic (counted over its
//    records) is offset i, every token of it posted there; H = those lines.
//  * Index range H+1 .. L1, then title range L1+1 .. L3, then text range
//    L3+1 .. L8, each walked over records 1 .. R in book order. A record's
//    value in a range is the offset reached before its first line. Steps:
//      index range: class 1 +3;   title range: class 3 or 16 +3;
//      text range:  class 8 +1 and then its token gaps, class 3 +2,
//                   class 12 +3, class 16 +2, others 0.
//    The tokens of an index, title or heading line are posted at the offset
//    after its step (in their own range); a reference line's tokens at the
//    offset after its step in the text range; a text line's token i at the
//    line's offset plus the gaps of tokens 0 .. i-1. Gap of a token: 0,
//    except for ".", "?", "!" and the class-254 marker (the third marker
//    word, first 2-byte id + 2): 1 when it is the line's last token, 0 when
//    the next token is the first marker word (first 2-byte id), else 2.
//    Title lines are not posted in the text range.
//  * A family's base is posted at every offset of its members (as the
//    version 1/2 postings do); every other id at its own.
// Structures (big-endian; pages appended after the book's last page):
//  * Offset table: chained pages {u16 count, u16 next, 16-byte entries
//    {u32 title value, u32 index value, u32 text value, u32 0}}, one entry
//    per record, at most 255 a page (options.offsetEntriesPerPage caps it);
//    header 138-139 its first page.
//  * Occurrence records, in ascending id order, packed one after another over
//    pages without page heads (a record may cross a page end): presence
//    bitmap 0x40 (group 1 of a one-document book), the list's byte length as
//    a variable-length value, then the position list.
//  * Position lists: from position 0, each item a variable-length step
//    (delta - 1 in 1 to 3 bytes, first byte below 0xE0) or a bit run
//    (0xE0 | (bytes - 1), then the bits of previous + 1, + 2 ...). A run is
//    chosen where it is shorter than the steps it replaces (dense
//    occurrences, at least two of them, at most 32 bytes), and it ends with
//    the byte of its last occurrence.
//  * Key leaf pages (consecutive, header 98-99 the first): {u16 count,
//    u16 0, 8-byte entries {3-byte id field (a 2-byte id then 0, or a
//    3-byte id), 0, u16 page, u16 offset of the occurrence record}}, at
//    most 511 a page (options.leafEntries caps it). Only ids with
//    occurrences are listed.
//  * Key directory: chained parts {u16 count, u16 next page, 3-byte keys},
//    key k the first id of leaf page k (fields as in the leaf entries); the
//    first part in the header page at Layout::page1End (header 94-95),
//    further parts at byte 0 of own pages (options.keyPartEntries caps each
//    part; 0 = all in the first part).
//  * Group directory: entries 0 and 1, 12 bytes each {u16 H, u16 L1, u32 L3,
//    u32 L8}; entry 0 is zeros, entry 1 the book's ranges (its bytes 8-11,
//    L8, are the position count). First part in the header page (header
//    92-93), options.groupPartEntries caps each part (1: entry 1 lies in a
//    second part at byte 0 of its own page).
//  * Header 122-133: H, L1, L3, L8. Books with 3-byte ids (book_writer.h)
//    have their lines read and their ids keyed with 3 bytes.
// Damaging: the layout names every place; Book::putByte/putU16/putU32 break
// one field; options.rawLists replaces the position list of an id with the
// bytes given (its count is their length).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "book_writer.h"

namespace testkit {

struct V3Options {
    unsigned offsetEntriesPerPage = 0;                  // 0 = 255
    unsigned leafEntries = 0;                           // 0 = 511
    unsigned keyPartEntries = 0;                        // 0 = one part
    unsigned groupPartEntries = 0;                      // 0 = one part
    uint16_t occurrenceStart = 0;                       // first byte of the first occurrence record
    std::map<uint32_t, std::vector<uint8_t>> rawLists;  // id -> position-list bytes
};

struct OccPlace {
    uint16_t page = 0;  // locator: the record's first byte
    uint16_t offset = 0;
    uint32_t length = 0;  // bytes of the position list
};

struct V3Layout {
    uint16_t h = 0;  // last offset of each range
    uint16_t l1 = 0;
    uint32_t l3 = 0;
    uint32_t l8 = 0;
    std::vector<uint16_t> offsetPages;  // offset-table pages, in chain order
    // Per record r (index r - 1): its value in the index, title, text range.
    std::vector<uint32_t> indexValue, titleValue, textValue;
    std::vector<uint16_t> leafPages;
    std::vector<uint32_t> keys;          // first id of each leaf page
    uint16_t keyDirOffset = 0;           // first part, in page 1
    std::vector<uint16_t> keyPartPages;  // pages of further parts
    uint16_t groupDirOffset = 0;
    std::vector<uint16_t> groupPartPages;
    std::map<uint32_t, std::vector<uint32_t>> positions;  // id -> ascending offsets
    std::map<uint32_t, OccPlace> places;                  // id -> occurrence record
    // Per offset of the text range: the record and token it was given to
    // (first token only), for tests of the offset walk.
    struct Spot {
        uint16_t record;
        uint16_t line;  // 1-based line of the record
        int16_t token;  // 0-based token of the line; -1 for a whole line
    };
    std::map<uint32_t, Spot> spots;
};

// Lays the version 3 structures into a version 1.3 book. Throws
// std::invalid_argument for another version or a structure without room.
V3Layout addOccurrences(Book& book, const V3Options& options = {});

namespace enc {
// Variable-length value of 1 to 3 bytes (below 0x80, 0x80 | hi, 0xC0 | hi).
void putVint(std::vector<uint8_t>& out, uint32_t v);
// Position list of ascending offsets (each above the one before, above 0).
std::vector<uint8_t> positionList(const std::vector<uint32_t>& positions);
}  // namespace enc

}  // namespace testkit
