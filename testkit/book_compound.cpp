/*
 * Appends a compound table to a written book. Every entry's three words are first resolved to
 * 16-bit ids, the entries are split into per-page counts, and one page is appended per count. Each
 * page gets its count, a link to the next page and its entries. Header bytes 90-91 are set last to
 * the first page. Every check that can throw runs before the first page is appended, so a failed
 * call leaves the book as it was.
 */
#include "book_compound.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace testkit {

namespace {

[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument("compound table: " + why); }

constexpr unsigned kEntrySize = 6;
// With 4096-byte pages, (4096 - 4) / 6 = 682 entries fit after the 4-byte head of count and next
// page.
constexpr unsigned kPageEntries = (kPageSize - 4) / kEntrySize;

uint16_t idOf(const Book& b, const Word& w) {
    auto it = b.wordIds.find(w);
    if (it == b.wordIds.end()) fail("the book has no word of this text");
    if (it->second > 0xFFFF) fail("a word id does not fit 16 bits");
    return static_cast<uint16_t>(it->second);
}

}  // namespace

TablePlace addCompounds(Book& book, const std::vector<CompoundEntry>& entries, unsigned partEntries) {
    // A nonzero first-page field in header bytes 90-91 means a table is already present.
    if (book.u16(1, 90) != 0) fail("the book already has one");
    // Resolve every word before the book is touched.
    std::vector<std::array<uint16_t, 3>> ids;
    for (const auto& e : entries)
        ids.push_back({idOf(book, e.compound), idOf(book, e.first), idOf(book, e.second)});

    const unsigned perPage = partEntries ? std::min(partEntries, kPageEntries) : kPageEntries;
    std::vector<uint16_t> counts;
    // The loop runs at least once, so an empty list still yields one count of 0; 5 entries with
    // partEntries 2 give counts 2, 2, 1.
    for (size_t left = ids.size(); counts.empty() || left > 0;) {
        const size_t n = std::min<size_t>(left, perPage);
        counts.push_back(static_cast<uint16_t>(n));
        left -= n;
    }
    // Page numbers are 16-bit, so the book's pages plus the new ones must stay within 0xFFFF.
    if (size_t(book.layout.pageCount) + counts.size() > 0xFFFF) fail("too many pages");

    TablePlace place;
    for (uint16_t n : counts) {
        place.pages.push_back(book.appendPage());
        place.offsets.push_back(0);
        place.partCounts.push_back(n);
    }
    size_t e = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        const uint16_t page = place.pages[k];
        book.putU16(page, 0, counts[k]);
        // Each page links to the next one appended; the last page links to 0, which ends the
        // chain.
        book.putU16(page, 2, k + 1 < counts.size() ? place.pages[k + 1] : 0);
        for (unsigned i = 0; i < counts[k]; ++i, ++e)
            for (unsigned f = 0; f < 3; ++f)
                book.putU16(page, static_cast<uint16_t>(4 + i * kEntrySize + f * 2), ids[e][f]);
    }
    book.putU16(1, 90, place.pages[0]);
    return place;
}

}  // namespace testkit
