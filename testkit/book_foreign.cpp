// book_foreign.cpp - see book_foreign.h.
#include "book_foreign.h"

#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace testkit {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::invalid_argument(std::string("foreignLayout: ") + what);
}

// Reads a length prefix at p[at] (one byte below 240, else two).
unsigned readLength(const std::vector<uint8_t>& p, size_t& at, size_t end) {
    if (at >= end) fail("length prefix past its bounds");
    unsigned n = p[at++];
    if (n >= 240) {
        if (at >= end) fail("length prefix past its bounds");
        // In the two-byte form, the first byte less 240 is the high part: F1 2C reads as 300.
        n = ((n - 240) << 8) | p[at++];
    }
    return n;
}

}  // namespace

Book foreignLayout(const Book& clean, uint32_t seed) {
    // All changes go to a copy; clean stays as it is.
    Book b = clean;
    const Layout& lay = b.layout;
    // With no block before page 1, bytes 0-1 belong to page 1 itself, and the junk below starts at
    // byte 2.
    if (lay.blocksBefore == 0) fail("header bytes 0-1 hold N when no block precedes page 1");
    // Bytes 26-27 and 28-29 are where addRawPostings records the postings directory; either one
    // nonzero means postings are present.
    if (b.u16(1, 26) != 0 || b.u16(1, 28) != 0) fail("the book has postings");
    std::mt19937 rng(seed);
    auto junk = [&](size_t at, size_t n) {
        // OR-ing in 1 keeps every junk byte nonzero, and a given seed always yields the same
        // bytes.
        for (size_t i = 0; i < n; ++i) b.bytes.at(at + i) = static_cast<uint8_t>(rng() | 1);
    };

    // Blocks before page 1, after N.
    junk(2, static_cast<size_t>(lay.blocksBefore) * kPageSize - 2);

    // Header bytes never read.
    const bool v3 = b.byte(1, 19) == 0xF3;
    std::vector<std::pair<uint16_t, uint16_t>> unread = {{0, 8},  {12, 4}, {24, 2}, {30, 4},   {40, 4},
                                                         {46, 4}, {66, 2}, {96, 2}, {100, 22}, {134, 4}};
    // When header byte 19 is 0xF3, bytes 8-11 keep their values.
    if (!v3) unread.push_back({8, 4});
    for (auto [offset, n] : unread) junk(b.at(1, offset), n);
    junk(b.at(1, lay.page1End), kPageSize - lay.page1End);

    // Text pages: long-form prefixes, then garbage around the records.
    Layout& out = b.layout;
    for (uint16_t t = 0; t < lay.textPageCount; ++t) {
        const uint16_t page = static_cast<uint16_t>(lay.firstTextPage + t);
        const size_t base = b.at(page, 0);
        // The old page is copied first, since fresh is written back over the same bytes.
        const std::vector<uint8_t> old(b.bytes.begin() + static_cast<long>(base),
                                       b.bytes.begin() + static_cast<long>(base + kPageSize));
        // Bytes 2-3 of a text page hold its used length, big-endian.
        const size_t used = (size_t(old[2]) << 8) | old[3];
        std::vector<uint8_t> fresh(4, 0);
        size_t at = 4;
        while (at < used) {
            const size_t start = at;
            const unsigned length = readLength(old, at, used);
            const size_t end = at + length;
            if (end > used) fail("record past the used length");
            std::vector<uint8_t> body;
            while (at < end) {
                const unsigned n = readLength(old, at, end);
                if (at + n > end) fail("line past its record");
                // Every line prefix is rewritten in its two-byte form, so a 5-byte line's 05
                // becomes F0 05, and the record grows by one byte per short prefix.
                enc::putLength(body, n, true);
                body.insert(body.end(), old.begin() + static_cast<long>(at),
                            old.begin() + static_cast<long>(at + n));
                at += n;
            }
            // A record is matched by the old offset of its length prefix, then given its new
            // offset and body length so that layout stays true.
            for (auto& rp : out.records)
                if (rp.page == page && rp.offset == start) {
                    rp.offset = static_cast<uint16_t>(fresh.size());
                    rp.length = static_cast<uint16_t>(body.size());
                }
            enc::putLength(fresh, static_cast<unsigned>(body.size()), true);
            fresh.insert(fresh.end(), body.begin(), body.end());
        }
        // The added prefix bytes can push a nearly full page past its size.
        if (fresh.size() > kPageSize) fail("a text page overflows with long prefixes");
        fresh[2] = static_cast<uint8_t>(fresh.size() >> 8);
        fresh[3] = static_cast<uint8_t>(fresh.size());
        std::copy(fresh.begin(), fresh.end(), b.bytes.begin() + static_cast<long>(base));
        // The page's bytes 0-1 are junked only after the copy, which wrote zeros there.
        junk(base, 2);
        junk(base + fresh.size(), kPageSize - fresh.size());
    }
    return b;
}

}  // namespace testkit
