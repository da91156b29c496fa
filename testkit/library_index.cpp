/*
 * Builds a library index in stages, each using the results of the one before. First comes a base
 * book written from all members' records. Then each member is written as a version 1.3 book, and
 * its occurrence lists are remapped onto the base book's word ids. Occurrence records and key leaf
 * pages are appended, then chained relation leaf pages, and the directories are placed in page 1
 * after the base tables. Last, a 182-byte library header is written over page 1's start, copying
 * several values from the base book's own header, which is why those bytes are read beforehand.
 * LibraryLayout records every place written.
 */
#include "library_index.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "book_v3.h"

namespace testkit {

namespace {

[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument("library index: " + why); }

// Writes the low `bytes` bytes of v, most significant first. putBE(out, 0x01F4, 2) appends 01 F4,
// and with 4 it appends 00 00 01 F4; bits above the width are dropped.
void putBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A 2-byte id in a 3-byte field: the id, then 0.
void putIdField(std::vector<uint8_t>& out, uint32_t id) {
    // Only the low 16 bits of id are stored: 0x12345 becomes 23 45 and then the 00.
    putBE(out, id, 2);
    out.push_back(0);
}

void writeAt(Book& b, uint16_t page, uint16_t offset, const std::vector<uint8_t>& bytes) {
    // The bounds check runs before the copy, so a structure that overflows throws without touching
    // the book.
    if (size_t(offset) + bytes.size() > kPageSize) fail("a structure does not fit its page");
    std::copy(bytes.begin(), bytes.end(), b.bytes.begin() + static_cast<long>(b.at(page, offset)));
}

uint8_t ebcdic(char c) {
    // "01/02/26" becomes F0 F1 61 F0 F2 61 F2 F6.
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
    if (c == '/') return 0x61;
    if (c == ':') return 0x7A;
    if (c == '.') return 0x4B;
    return static_cast<uint8_t>(c);  // any other byte as given (damage)
}

// Packs byte streams one after another over appended pages without heads;
// the place of each stream's first byte is returned.
struct Packer {
    Book& b;
    uint16_t page = 0;
    // Starting offset at kPageSize makes the first add append a fresh page rather than write into
    // page 0.
    uint16_t offset = kPageSize;
    std::pair<uint16_t, uint16_t> add(const std::vector<uint8_t>& data) {
        // A stream that ended exactly at a page end leaves offset at kPageSize, so the next stream
        // begins at offset 0 of a new page.
        if (offset == kPageSize) page = b.appendPage(), offset = 0;
        const std::pair<uint16_t, uint16_t> start{page, offset};
        for (uint8_t v : data) {
            // Streams run on without gaps, so a record may continue on the page appended next.
            if (offset == kPageSize) page = b.appendPage(), offset = 0;
            b.putByte(page, offset++, v);
        }
        return start;
    }
};

}  // namespace

LibraryIndex writeLibraryIndex(const std::vector<BookModel>& members, const LibraryOptions& options) {
    if (options.version != BookVersion::v1_2 && options.version != BookVersion::v1_3)
        fail("a library index is version 1.2 or 1.3");
    // Besides the count range, the member count also sizes each occurrence bitmap at members / 8 +
    // 1 bytes.
    if (members.empty() || members.size() > 4000) fail("1 to 4000 member books");
    const unsigned d = static_cast<unsigned>(members.size());

    BookModel model;
    std::vector<std::u16string> control;
    if (options.lexiconLine) control.push_back(u"BKILEXIS=" + options.lexicon);
    model.header = headerTopic(control);
    for (const BookModel& m : members) {
        Topic t;
        // Every record of every topic of the member goes into one topic, in order, so topic d of
        // the index carries member d's text.
        for (const Topic& mt : m.topics)
            for (const Record& r : mt.records) t.records.push_back(r);
        model.topics.push_back(std::move(t));
    }
    // The members' words: prose cut as their version cuts it.
    const bool cut = options.members != BookVersion::v1_3;
    BookOptions bo;
    bo.version = options.version;
    bo.cutProse = cut;
    // 128 one-byte codes, as library search reads the index: " " and filler
    // words that no line uses.
    for (unsigned i = 1; i < 128; ++i) {
        std::u16string filler = u"zq000";
        // The three digits come from i: 42 gives zq042, 7 gives zq007.
        filler[2] = static_cast<char16_t>(u'0' + i / 100);
        filler[3] = static_cast<char16_t>(u'0' + i / 10 % 10);
        filler[4] = static_cast<char16_t>(u'0' + i % 10);
        bo.oneByteWords.push_back(filler);
    }
    bo.date = options.date;
    bo.time = options.time;
    // The base book's word list supplies the ids that the occurrence records, leaves and relations
    // all use.
    LibraryIndex out{writeBook(model, bo), {}};
    Book& book = out.book;
    LibraryLayout& lay = out.layout;
    lay.books = static_cast<uint16_t>(d);

    // The base book's header values, before page 1's first 182 bytes become
    // the library header.
    std::vector<uint8_t> base(book.bytes.begin() + static_cast<long>(book.at(1, 0)),
                              book.bytes.begin() + static_cast<long>(book.at(1, 0)) + 182);
    // Reads a big-endian pair from the saved header: bytes 01 F4 at `at` give 500.
    auto u16 = [&](unsigned at) { return static_cast<uint16_t>(base[at] << 8 | base[at + 1]); };

    // Positions of every member, by index id.
    for (unsigned g = 1; g <= d; ++g) {
        BookOptions mo;
        mo.version = BookVersion::v1_3;
        mo.cutProse = cut;
        // Cutting prose the same way as the base book makes the member's words match index words
        // by text.
        Book mb = writeBook(members[g - 1], mo);
        V3Layout v3 = addOccurrences(mb);
        lay.ranges.push_back({v3.h, v3.l1, v3.l3, v3.l8});
        for (const auto& [id, offsets] : v3.positions) {
            if (offsets.empty()) continue;
            // The member's id is turned back into its word text through the member's own layout
            // (ids counted from firstId) and looked up in the base book. Words the base book lacks
            // are dropped.
            const Word& text = mb.layout.words.at(id - mb.layout.firstId).text;
            auto it = book.wordIds.find(text);
            if (it != book.wordIds.end()) lay.positions[it->second][g] = offsets;
        }
    }

    // Occurrence records, then the key leaf pages.
    Packer packer{book};
    std::vector<std::pair<uint32_t, std::pair<uint16_t, uint16_t>>> located;
    // positions is a std::map, so records come out in ascending index id, and `located` keeps that
    // order for the leaf keys.
    for (const auto& [id, groups] : lay.positions) {
        // These bytes hold bits for groups 0..d. With d = 10 that is 2 bytes, group 9 sets 0x40 in
        // byte 1, and group 0 is never set.
        std::vector<uint8_t> rec(d / 8 + 1, 0);
        std::vector<std::vector<uint8_t>> lists;
        for (const auto& [g, offsets] : groups) {
            rec[g / 8] = static_cast<uint8_t>(rec[g / 8] | (0x80 >> (g % 8)));
            lists.push_back(enc::positionList(offsets));
        }
        // The counts are the byte lengths of the encoded lists, one per present group in ascending
        // group order, and all of them precede the lists.
        for (const auto& l : lists) enc::putVint(rec, static_cast<uint32_t>(l.size()));
        for (const auto& l : lists) rec.insert(rec.end(), l.begin(), l.end());
        located.push_back({id, packer.add(rec)});
    }
    // Zero means 511 and larger values are capped at 511. A full leaf is 4 + 8 × 511 = 4092 bytes.
    const unsigned perLeaf = options.leafEntries ? std::min(options.leafEntries, 511u) : 511u;
    std::vector<uint8_t> keyDir;
    for (size_t i = 0; i < located.size(); i += perLeaf) {
        const size_t n = std::min<size_t>(perLeaf, located.size() - i);
        std::vector<uint8_t> leaf;
        putBE(leaf, static_cast<uint32_t>(n), 2);
        putBE(leaf, 0, 2);
        for (size_t k = i; k < i + n; ++k) {
            putIdField(leaf, located[k].first);
            leaf.push_back(0);
            putBE(leaf, located[k].second.first, 2);
            putBE(leaf, located[k].second.second, 2);
        }
        const uint16_t page = book.appendPage();
        writeAt(book, page, 0, leaf);
        lay.leafPages.push_back(page);
        // Key k is the first id on leaf page k. With no occurrences at all, there are no leaves
        // and the directory part is only its head.
        putIdField(keyDir, located[i].first);
    }

    // Relation leaf pages, chained.
    std::vector<std::pair<uint32_t, uint32_t>> rel;
    for (const auto& [w, r] : options.relations) rel.push_back({book.id(w), book.id(r)});
    // A stable sort keeps relations that share a first id in the order options.relations gives
    // them.
    std::stable_sort(rel.begin(), rel.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // Zero means 682. A full leaf is 4 + 6 × 682 = 4096 bytes.
    const unsigned perRel = options.relationEntries ? std::min(options.relationEntries, 682u) : 682u;
    std::vector<uint8_t> relDir;
    for (size_t i = 0; i < rel.size(); i += perRel) {
        // All relation pages are appended before any is filled, so each leaf can store the next
        // page's number; the last leaf stores 0.
        lay.relLeafPages.push_back(book.appendPage());
        putIdField(relDir, rel[i].first);
    }
    for (size_t p = 0; p < lay.relLeafPages.size(); ++p) {
        const size_t i = p * perRel, n = std::min<size_t>(perRel, rel.size() - i);
        std::vector<uint8_t> leaf;
        putBE(leaf, static_cast<uint32_t>(n), 2);
        putBE(leaf, p + 1 < lay.relLeafPages.size() ? lay.relLeafPages[p + 1] : 0, 2);
        for (size_t k = i; k < i + n; ++k) {
            putIdField(leaf, rel[k].first);
            putIdField(leaf, rel[k].second);
        }
        writeAt(book, lay.relLeafPages[p], 0, leaf);
    }

    // Directories in page 1, after the base book's tables.
    uint16_t at = book.layout.page1End;
    // Writes {count, 0, entries} at the running offset in page 1, advances past it, and returns
    // where it began, so the directories sit back to back in call order.
    auto part = [&](const std::vector<uint8_t>& entries, unsigned count) {
        std::vector<uint8_t> bytes;
        putBE(bytes, count, 2);
        putBE(bytes, 0, 2);
        bytes.insert(bytes.end(), entries.begin(), entries.end());
        writeAt(book, 1, at, bytes);
        const uint16_t placed = at;
        at = static_cast<uint16_t>(at + bytes.size());
        return placed;
    };
    lay.keyDirOffset = part(keyDir, static_cast<unsigned>(lay.leafPages.size()));
    // The 12 zero bytes (2 + 2 + 4 + 4) are group entry 0, which is why the count is d + 1.
    std::vector<uint8_t> groups(12, 0);
    for (const auto& r : lay.ranges) {
        putBE(groups, r[0], 2);
        putBE(groups, r[1], 2);
        putBE(groups, r[2], 4);
        putBE(groups, r[3], 4);
    }
    lay.groupDirOffset = part(groups, d + 1);
    // Without relations, relDirOffset stays 0 and no relation part is written.
    if (!rel.empty()) lay.relDirOffset = part(relDir, static_cast<unsigned>(lay.relLeafPages.size()));

    // The library header.
    std::vector<uint8_t> h(182, 0);
    auto put = [&](unsigned offset, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) h[offset + k] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - k)));
    };
    put(0, u16(0), 2);  // N, when page 1 is block 0
    // The version bytes are the EBCDIC codes ebcdic() uses for '1', '.' and the final digit.
    h[4] = 0xF1;
    h[5] = 0x4B;
    h[6] = options.version == BookVersion::v1_2 ? 0xF2 : 0xF3;
    // Date and time are only checked here, after every page was built. Failing throws, so no
    // partial index is returned.
    if (options.date.size() != 8 || options.time.size() != 8) fail("date and time are 8 characters");
    for (unsigned k = 0; k < 8; ++k) h[8 + k] = ebcdic(options.date[k]);
    for (unsigned k = 0; k < 8; ++k) h[16 + k] = ebcdic(options.time[k]);
    put(24, options.version == BookVersion::v1_2 ? 500 : 0, 2);
    put(26, book.layout.pageCount, 2);
    h[32] = base[20];
    put(34, u16(34), 2);
    put(36, u16(36), 2);
    put(38, u16(38), 2);
    put(44, u16(44), 2);
    // From here the base values are not copied offset for offset: base 52-53 goes to 46-47, 58-59
    // to 50-51, and so on as paired below.
    put(46, u16(52), 2);
    put(48, u16(54), 2);
    put(50, u16(58), 2);
    put(52, u16(56), 2);
    put(54, u16(60), 2);
    put(56, u16(62), 2);
    put(64, u16(38), 2);
    put(88, lay.relDirOffset, 2);
    put(90, lay.relLeafPages.empty() ? 0 : lay.relLeafPages.front(), 2);
    put(96, lay.groupDirOffset, 2);
    put(98, d + 1, 2);
    put(112, lay.keyDirOffset, 2);
    put(116, lay.leafPages.empty() ? 0 : lay.leafPages.front(), 2);
    if (book.layout.blocksBefore != 0) fail("a library index starts its file");
    // This overwrites page 1's first 182 bytes, so `base` had to be copied before any of them
    // changed.
    writeAt(book, 1, 0, h);
    return out;
}

}  // namespace testkit
