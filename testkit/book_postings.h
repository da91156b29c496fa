// Postings for version 1.0-1.2 books written by the book writer: for every
// word id, the records that contain it, laid into the written book afterwards.
//
//   testkit::Book b = testkit::writeBook(model);
//   testkit::addTables(b, tables);              // optional, before or after
//   testkit::PostingsLayout p = testkit::addPostings(b);
//
// What is posted: every token of every line of every record (tag tokens,
// the header topic and 1-byte codes included, the latter under the id the
// 1-byte-code table gives them). A variant lists its own records; a family's
// base lists the records of every member of its family. An id that occurs
// nowhere (and whose family occurs nowhere) has no posting.
//
// Layout (big-endian):
//  * Directory {u16 count, u16 0, count entries {u16 page, u16 first id,
//    1 byte 0}}, one entry per posting page in ascending id order. In the
//    header page at Layout::page1End (header bytes 26-27 its offset, 28-29 0)
//    when it has room there, else at byte 0 of a page of its own (28-29 that
//    page, 26-27 0). One page is all it may take: at most 818 posting pages.
//  * Posting pages {u16 0, u16 used length, records}; a record is a length
//    prefix L and L bytes: the id delta from the previous record (the first
//    record of a page: delta 0 from the directory's first id), then the
//    posting bytes:
//      gap list     the record numbers as gaps from 0; a gap of 3328 or more
//                   is written as a byte 253 per 3328 and then the rest
//      complement   254, then the records 1..R that lack the id, as gaps
//      bitmap       255, then the record bitmap (record r at byte r / 8,
//                   mask 0x80 >> (r & 7)) up to its last non-zero byte
//    Values and lengths use the length-prefix coding (one byte below 240, else
//    (240 + (n >> 8), n & 0xFF)). PostingForm::Smallest works out the size of
//    each form and encodes only the smallest (the gap list on a tie, then
//    the complement). A posting takes at most 4089 bytes (a page less its
//    head, a two-byte length and the id delta); a word in so many records
//    that every form is larger is refused, naming the word.
//  * Pages are appended after the book's last page (the directory's page
//    first); P grows to match.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "book_writer.h"

namespace testkit {

enum class PostingForm : uint8_t { Smallest, Gaps, Complement, Bitmap };

struct PostingOptions {
    PostingForm form = PostingForm::Smallest;  // for every id
    std::map<Word, PostingForm> formOf;        // per word (exact text)
    bool directoryInHeader = true;             // when it has room; else (or when
                                               // false) on a page of its own
    unsigned idsPerPage = 0;                   // 0 = as many as fit
    bool longLengths = false;                  // two-byte length prefixes throughout
};

// One posting record given as its posting bytes (what follows the id delta).
struct RawPosting {
    uint32_t id = 0;
    std::vector<uint8_t> bytes;
    bool longLength = false;  // two-byte length prefix
};

struct PostingPlace {
    uint16_t page = 0;     // posting page
    uint16_t offset = 0;   // byte of the record's length prefix
    uint16_t length = 0;   // bytes after the prefix
    uint16_t bytesAt = 0;  // byte of the posting bytes (after the delta)
};

struct PostingsLayout {
    uint16_t directoryPage = 0;  // 1: the header page
    uint16_t directoryOffset = 0;
    std::vector<uint16_t> pages;  // posting page of each directory entry
    std::vector<uint16_t> firstIds;
    std::map<uint32_t, PostingPlace> places;            // by id
    std::map<uint32_t, std::vector<uint16_t>> records;  // by id, as posted (addPostings)
};

// Posts every id of the book. Throws std::invalid_argument, naming the limit,
// for a version 1.3 book, a posting over 4089 bytes, or more than 818
// posting pages.
PostingsLayout addPostings(Book& book, const PostingOptions& options = {});

// Lays the given postings out as they stand: pages[i] becomes posting page i,
// its records in the order given (ids ascending within and across pages), the
// first one with delta 0. For fixtures of unusual or damaged postings.
PostingsLayout addRawPostings(Book& book, const std::vector<std::vector<RawPosting>>& pages,
                              bool directoryInHeader = true);

// Encoders of posting bytes: a gap value, and the posting of ascending record
// numbers in a form (Smallest picks the shortest, gap list on a tie).
namespace enc {
void putGap(std::vector<uint8_t>& out, unsigned gap);
std::vector<uint8_t> postingBytes(PostingForm form, const std::vector<uint16_t>& records,
                                  unsigned recordCount);
}  // namespace enc

}  // namespace testkit
