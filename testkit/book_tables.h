// Relation, version 3 relation, variant and partner tables for books written
// by the book writer. The tables name words by their exact text; they are laid
// into a written book afterwards:
//
//   testkit::Book b = testkit::writeBook(model);
//   testkit::BookTables t;
//   t.relations = {{u"walk", u"walked"}};   // walk relates to walked
//   testkit::addTables(b, t);
//
// Layout (all values big-endian; a part is {u16 count, u16 next page, entries}):
//  * Relation table: entries {A, B}, 4 bytes (2-byte ids) in versions 1.0-1.2,
//    6 bytes (3-byte fields, a 2-byte id left-aligned: hi, lo, 0; a 3-byte id
//    whole) in 1.3;
//    sorted by A's id (pairs of one A keep their order). The first part lies
//    in page 1 at Layout::page1End (header bytes 64-65 hold its offset) and
//    holds at most what fits there; further parts fill pages of their own.
//    With no pairs the header offset stays 0 (no table), unless
//    emptyRelationTable asks for a first part of count 0 and next page 0.
//  * Version 3 relation table (1.3 books only): 6-byte entries as above,
//    sorted by A, from offset 0 of the page in header bytes 180-181.
//  * Variant table: entries {key, line-end part, line-start part}, 6 bytes,
//    sorted by key, from offset 0 of the page in header bytes 86-87.
//  * Partner table: entries {a, b}, 4 bytes, in the order given, from offset 0
//    of the page in header bytes 88-89. Variant and partner entries hold
//    2-byte ids only: a word with a 3-byte id is refused there.
//  * Pages of the tables are appended after the book's last page, in the order
//    relation, version 3 relation, variant, partner; P grows to match.
//  * partEntries (0 = as many as fit) caps the entries of every part, so that
//    small fixtures can chain. TablesLayout tells where each part went, so a
//    test can damage a field with Book::putU16.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "book_writer.h"

namespace testkit {

struct VariantEntry {
    Word key;        // the word written whole
    Word lineEnd;    // its part before the line break
    Word lineStart;  // its part after the line break
};

struct BookTables {
    std::vector<std::pair<Word, Word>> relations;    // A relates to B
    std::vector<std::pair<Word, Word>> v3Relations;  // version 1.3 books only
    std::vector<VariantEntry> variants;
    std::vector<std::pair<Word, Word>> partners;
    unsigned partEntries = 0;
    bool emptyRelationTable = false;
};

// Where the parts of one table went.
struct TablePlace {
    std::vector<uint16_t> pages;       // page of each part (1: the header page)
    std::vector<uint16_t> offsets;     // byte of each part in its page
    std::vector<uint16_t> partCounts;  // entries of each part
};

struct TablesLayout {
    TablePlace relation, v3Relation, variant, partner;
};

// Lays the tables into the book (header fields, page 1 room, new pages) and
// updates its layout's page count. Throws std::invalid_argument for a word
// the book lacks, a version 3 table in an older book, or a first relation
// part that page 1 has no room for.
TablesLayout addTables(Book& book, const BookTables& tables);

}  // namespace testkit
