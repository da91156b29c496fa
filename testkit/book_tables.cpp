/*
 * Encodes relation, version 3 relation, variant and partner tables as chains of parts and writes
 * them into a written book. addTables turns word texts into ids and builds fixed-size entries with
 * putField. It hands each table to one Appender, which splits the entries into parts, appends the
 * pages the parts need and links them through each part's next-page field. Only the relation table
 * starts in page 1 and advances Layout::page1End; the others start on fresh pages whose numbers go
 * into header fields. Tables are written in a fixed order, so their pages follow one another in
 * that order.
 */
#include "book_tables.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <string>

namespace testkit {

namespace {

// Every refusal is std::invalid_argument with this prefix.
[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument("book tables: " + why); }

// Writes the low 16 bits big-endian; higher bits are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A 2-byte id in a 3-byte field: left-aligned; a 3-byte id fills it.
void putField(std::vector<uint8_t>& out, uint32_t id, bool wide) {
    // Examples: id 0x1234 in a wide field gives 12 34 00, id 0x012345 gives 01 23 45; in a narrow
    // field 0x1234 gives 12 34 and 0x012345 is refused.
    if (id > 0xFFFF && !wide) fail("a 3-byte word id does not fit a 2-byte field");
    if (id > 0xFFFF) out.push_back(static_cast<uint8_t>(id >> 16));
    put16(out, id & 0xFFFF);
    if (wide && id <= 0xFFFF) out.push_back(0);
}

uint32_t idOf(const Book& b, const Word& w) {
    auto it = b.wordIds.find(w);
    if (it == b.wordIds.end()) fail("the book has no word of this text");
    return it->second;
}

// Splits entries (each entrySize bytes) into parts: the first holds at most
// firstRoom entries, the others fill a page; cap limits every part.
std::vector<size_t> split(size_t entries, size_t entrySize, size_t firstRoom, unsigned cap) {
    // Every part after the first has a page of its own, less its 4-byte head.
    const size_t pageRoom = (kPageSize - 4) / entrySize;
    std::vector<size_t> parts;
    size_t left = entries;
    size_t room = firstRoom;
    // The do-while yields one part even for zero entries, which is how an empty relation table
    // gets its count-0 part. Example: 5 entries, ample room and cap 2 give parts 2, 2, 1; a
    // firstRoom of 0 gives a first part of 0 entries, then full pages.
    do {
        size_t n = std::min(left, room);
        if (cap) n = std::min<size_t>(n, cap);
        parts.push_back(n);
        left -= n;
        room = pageRoom;
    } while (left > 0);
    return parts;
}

class Appender {
public:
    explicit Appender(Book& b) : b_(b) {}

    // Writes a chained table whose first part goes at (firstPage, firstOffset)
    // when firstPage is 1, or on a new page otherwise.
    TablePlace write(const std::vector<std::vector<uint8_t>>& entries, size_t entrySize, bool inPage1,
                     unsigned cap) {
        TablePlace place;
        // Bytes of page 1 taken once the first part's 4-byte head is counted.
        const size_t used = size_t(b_.layout.page1End) + 4;
        if (inPage1 && used > kPageSize) fail("page 1 has no room for the relation table");
        const size_t firstRoom = (kPageSize - (inPage1 ? used : 4)) / entrySize;
        auto parts = split(entries.size(), entrySize, firstRoom, cap);
        // Every part's page is settled before any bytes are written, so that each head can name
        // the page of the part after it.
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k == 0 && inPage1) {
                place.pages.push_back(1);
                place.offsets.push_back(b_.layout.page1End);
            } else {
                place.pages.push_back(b_.appendPage());
                place.offsets.push_back(0);
            }
            place.partCounts.push_back(static_cast<uint16_t>(parts[k]));
        }
        size_t e = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            std::vector<uint8_t> bytes;
            put16(bytes, parts[k]);
            // The last part's next page is 0, ending the chain.
            put16(bytes, k + 1 < parts.size() ? place.pages[k + 1] : 0);
            for (size_t i = 0; i < parts[k]; ++i, ++e)
                bytes.insert(bytes.end(), entries[e].begin(), entries[e].end());
            std::copy(bytes.begin(), bytes.end(),
                      b_.bytes.begin() + static_cast<long>(b_.at(place.pages[k], place.offsets[k])));
        }
        // Moving page1End past the first part keeps later writers of page 1 from overlapping it.
        if (inPage1)
            b_.layout.page1End = static_cast<uint16_t>(b_.layout.page1End + 4 + parts[0] * entrySize);
        return place;
    }

private:
    Book& b_;
};

std::vector<std::vector<uint8_t>> pairEntries(const Book& b, std::vector<std::pair<Word, Word>> pairs,
                                              bool wide, bool sorted) {
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (const auto& [a, c] : pairs) ids.emplace_back(idOf(b, a), idOf(b, c));
    // Stable sort by A only, so pairs of one A keep the order given.
    if (sorted)
        std::stable_sort(ids.begin(), ids.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::vector<uint8_t>> out;
    for (const auto& [a, c] : ids) {
        std::vector<uint8_t> e;
        putField(e, a, wide);
        putField(e, c, wide);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

TablesLayout addTables(Book& book, const BookTables& t) {
    TablesLayout lay;
    // Encoding 1 is a version 1.3 book, whose relation entries are 6 bytes with 3-byte fields.
    const bool v3 = book.layout.encoding == 1;
    const unsigned cap = t.partEntries;
    Appender app(book);
    if (!t.relations.empty() || t.emptyRelationTable) {
        const size_t size = v3 ? 6 : 4;
        lay.relation = app.write(pairEntries(book, t.relations, v3, true), size, true, cap);
        // Header bytes 64-65 get the page-1 offset of the first part.
        book.putU16(1, 64, lay.relation.offsets[0]);
    }
    if (!t.v3Relations.empty()) {
        if (!v3) fail("a version 3 relation table needs a version 1.3 book");
        // Version 3 relation entries always use 3-byte fields and start on a page of their own,
        // named in header bytes 180-181.
        lay.v3Relation = app.write(pairEntries(book, t.v3Relations, true, true), 6, false, cap);
        book.putU16(1, 180, lay.v3Relation.pages[0]);
    }
    if (!t.variants.empty()) {
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> ids;
        for (const auto& v : t.variants)
            ids.emplace_back(idOf(book, v.key), idOf(book, v.lineEnd), idOf(book, v.lineStart));
        std::stable_sort(ids.begin(), ids.end(),
                         [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
        std::vector<std::vector<uint8_t>> entries;
        for (const auto& [k, e, s] : ids) {
            std::vector<uint8_t> bytes;
            // Narrow fields: a word with a 3-byte id is refused here.
            putField(bytes, k, false);
            putField(bytes, e, false);
            putField(bytes, s, false);
            entries.push_back(std::move(bytes));
        }
        lay.variant = app.write(entries, 6, false, cap);
        book.putU16(1, 86, lay.variant.pages[0]);
    }
    if (!t.partners.empty()) {
        // Partner pairs are not sorted and keep the order given.
        lay.partner = app.write(pairEntries(book, t.partners, false, false), 4, false, cap);
        book.putU16(1, 88, lay.partner.pages[0]);
    }
    return lay;
}

}  // namespace testkit
