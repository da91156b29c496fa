// Library index writer: one book-like file whose word index covers several
// member books at once, written from the members' text models.
//
//   std::vector<testkit::BookModel> members = {a, b, c};
//   testkit::LibraryIndex li = testkit::writeLibraryIndex(members);
//   li.book.save(path);                          // opened by Vekt_Bkiopen
//   li.layout.positions.at(li.book.id(u"hello")) // group -> offsets
//
// Conventions:
//  * The index is written by the book writer (version 1.3, UCS-2 words, or
//    1.2 with code page 500: options.version): a header topic whose control
//    line is "BKILEXIS=" + options.lexicon (options.lexiconLine false: no
//    such line), then topic d = member book d, holding every record of the
//    member's topics in order, its prose words cut or kept whole as the
//    members' version (options.members) writes them. Its word list is so
//    the union of the members' words; the same list serves both library modes (header bytes 38-39 and
//    64-65 name the same root; N1 is 128, " " and the filler words zq001 ..
//    zq127, so that its ids are the same in both modes; 2-byte ids in 3-byte
//    fields).
//  * Positions: each member is written as a version 1.3 book of the same
//    words and given its occurrence lists (book_v3.h); group d of an index word holds the
//    member's offsets of the same word, so group d's ranges and offsets are
//    those of member d alone. Entry d of the group directory is member d's
//    {H, L1, L3, L8}; entry 0 is zeros.
//  * Occurrence records (ascending id, packed over pages without page heads):
//    presence bitmap of D / 8 + 1 bytes (group d: bit 0x80 >> (d % 8) of
//    byte d / 8), one variable-length count per present group, the lists.
//  * Key leaf pages {u16 count, u16 0, 8-byte entries {id (2 bytes, then
//    0), 0, u16 page, u16 offset}}, at most options.leafEntries (default 511)
//    a page; key directory in page 1, one part {u16 count, u16 0, 3-byte
//    keys}, key k the first id of leaf page k.
//  * Relation directory: options.relations (word, related word) by id; leaf
//    pages {u16 count, u16 next leaf page (0: last), 6-byte entries {id,
//    0, related id, 0}} sorted by the first id, at most
//    options.relationEntries (default 682) a page; keys in page 1 as for the
//    key directory. No relations: header bytes 88-91 stay 0.
//  * Page 1 bytes 0-181 are the library header (every field of the format's
//    table; unused bytes 0); from byte 182 the base book's tables (1-byte
//    codes, T1, T2, word-list root), then the key directory, the group
//    directory and the relation directory. Version and date in EBCDIC.
// Damaging: layout names every place; Book::putByte/putU16/putU32 break one
// field, options.date writes any date text (e.g. with '/' turned into 0x2F).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "book_writer.h"

namespace testkit {

struct LibraryOptions {
    BookVersion version = BookVersion::v1_3;  // v1_2 or v1_3
    // The member books' version: the index holds their words, prose cut as
    // a 1.0-1.2 book cuts it, or whole as a 1.3 book keeps it.
    BookVersion members = BookVersion::v1_2;
    std::u16string lexicon = u"QIMENGL";  // the "BKILEXIS=" value
    bool lexiconLine = true;
    std::vector<std::pair<Word, Word>> relations;  // word -> related word
    unsigned leafEntries = 0;                      // 0 = 511
    unsigned relationEntries = 0;                  // 0 = 682
    std::string date = "01/02/26";
    std::string time = "03:04:05";
};

struct LibraryLayout {
    uint16_t books = 0;         // D
    uint16_t keyDirOffset = 0;  // in page 1
    uint16_t groupDirOffset = 0;
    uint16_t relDirOffset = 0;  // 0 = no relations
    std::vector<uint16_t> leafPages;
    std::vector<uint16_t> relLeafPages;
    // Per group d (index d - 1): {H, L1, L3, L8} of member d.
    std::vector<std::array<uint32_t, 4>> ranges;
    // Index word id -> group -> ascending offsets.
    std::map<uint32_t, std::map<unsigned, std::vector<uint32_t>>> positions;
};

struct LibraryIndex {
    Book book;
    LibraryLayout layout;
};

// Throws std::invalid_argument for members or options it cannot write.
LibraryIndex writeLibraryIndex(const std::vector<BookModel>& members, const LibraryOptions& options = {});

}  // namespace testkit
