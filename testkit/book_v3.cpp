/*
 * Builds the version 1.3 occurrence structures of a written book from the book's own bytes.
 * parseRecords reads every record back into lines of token ids, each line classed by the tag
 * ranges. Walk numbers those lines and tokens into four successive offset ranges and collects each
 * id's offsets. addOccurrences merges family members into their bases and then appends, in this
 * order, the offset table pages, the occurrence stream and the key leaf pages. It then writes the
 * key and group directories into page 1 and the range values into the header. Each step uses
 * numbers the one before produced, so the steps must keep this order.
 */
#include "book_v3.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace testkit {

namespace {

[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument("book v3: " + why); }

// Big-endian unsigned value of `bytes` bytes appended to out.
void putBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    // Example: 0x0102 in 2 bytes gives 01 02, in 4 bytes 00 00 01 02; bits above the given width
    // are dropped.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A 3-byte id field: a 2-byte id then 0, or a 3-byte id.
void putIdField(std::vector<uint8_t>& out, uint32_t id) {
    // Example: id 0x1234 gives 12 34 00, id 0x012345 gives 01 23 45.
    if (id > 0xFFFF) return putBE(out, id, 3);
    putBE(out, id, 2);
    out.push_back(0);
}

void writeAt(Book& b, uint16_t page, uint16_t offset, const std::vector<uint8_t>& bytes) {
    // Overwrites in place at b.at(page, offset); the image is not grown here, so the page must
    // already be appended.
    std::copy(bytes.begin(), bytes.end(), b.bytes.begin() + static_cast<long>(b.at(page, offset)));
}

// The token ids of one line and its class.
struct ParsedLine {
    std::vector<uint32_t> ids;
    // 0 when the first id falls in no tag range; 8 for an empty line.
    uint8_t cls = 0;
};

// Reads length-prefixed spans (records, lines) and tokens out of the image,
// never past `end`.
struct SpanReader {
    const std::vector<uint8_t>& bytes;
    size_t at;
    size_t end;
    // One byte below 240 is the value; a lead of 240 or more joins the next byte, so F1 02 gives
    // 258. A value past the span is cut to what remains, and a missing byte gives 0.
    size_t prefixed() {  // a length prefix: its value, kept inside the span
        if (at >= end) return 0;
        size_t n = bytes[at++];
        if (n >= 240) n = at < end ? (n - 240) << 8 | bytes[at++] : 0;
        return std::min(n, end - at);
    }
};

// Lines of every record, record r at index r - 1.
std::vector<std::vector<ParsedLine>> parseRecords(const Book& b) {
    const Layout& lay = b.layout;
    // Class of each of the five tag ranges, in order; Walk places class 1 lines in the index
    // range, 3 and 16 in the title range, and 8 and 12 in the text range.
    static const uint8_t kClasses[5] = {8, 1, 3, 12, 16};
    auto classOf = [&](uint32_t id) -> uint8_t {
        for (size_t k = 0; k < 5; ++k) {
            const TagRange& t = lay.tagRanges[k];
            // A range with first 0 is unused; the first matching range wins.
            if (t.first != 0 && id >= t.first && id <= t.last) return kClasses[k];
        }
        return 0;
    };
    std::vector<std::vector<ParsedLine>> out;
    for (const RecordPlace& place : lay.records) {
        const size_t first = b.at(place.page, place.offset);
        // A record is read no further than one page from its start, nor past the image.
        SpanReader rec{b.bytes, first, std::min(first + kPageSize, b.bytes.size())};
        const size_t recLength = rec.prefixed();
        rec.end = rec.at + recLength;
        std::vector<ParsedLine> lines;
        while (rec.at < rec.end) {
            SpanReader line{b.bytes, rec.at, rec.end};
            const size_t lineLength = line.prefixed();
            line.end = line.at + lineLength;
            ParsedLine parsed;
            for (size_t i = line.at; i < line.end;) {
                const uint8_t lead = b.bytes[i];
                // Example: lead 5, when n1 is above 5, is a one-byte code whose id is the u16 in
                // page 1 at codeTableOffset + 10.
                if (lead < lay.n1) {
                    parsed.ids.push_back(b.u16(1, static_cast<uint16_t>(lay.codeTableOffset + 2 * lead)));
                    i += 1;
                } else if (lay.n2 && lead >= lay.n2) {
                    // A 3-byte token cut off by the line end adds no id.
                    if (i + 2 < line.end)
                        parsed.ids.push_back(uint32_t(lead) << 16 | uint32_t(b.bytes[i + 1]) << 8 |
                                             b.bytes[i + 2]);
                    i += 3;
                } else {
                    if (i + 1 < line.end) parsed.ids.push_back(uint32_t(lead) << 8 | b.bytes[i + 1]);
                    i += 2;  // a torn last token of a raw line is dropped
                }
            }
            // An empty line is a text line: it takes its offset like any other.
            if (lineLength == 0)
                parsed.cls = 8;
            else if (!parsed.ids.empty())
                parsed.cls = classOf(parsed.ids.front());
            // A class 0 line is kept so that later lines keep their line numbers in spots.
            lines.push_back(std::move(parsed));
            rec.at = line.end;
        }
        out.push_back(std::move(lines));
    }
    return out;
}

// Offsets of every id and the record values of the three ranges.
struct Walk {
    const Book& b;
    V3Layout& v;
    // Every offset each id is posted at, sorted and without duplicates.
    std::map<uint32_t, std::set<uint32_t>> at;  // id -> offsets
    // Ids of ".", "?" and "!", as far as the book has them.
    std::set<uint32_t> sentenceEnds;

    Walk(const Book& book, V3Layout& layout) : b(book), v(layout) {
        for (const char16_t* w : {u".", u"?", u"!"}) {
            auto it = b.wordIds.find(w);
            if (it != b.wordIds.end()) sentenceEnds.insert(it->second);
        }
    }

    void post(const ParsedLine& line, uint32_t offset) {
        for (uint32_t id : line.ids) at[id].insert(offset);
    }

    // Steps added after a text token: 0 unless it is a sentence end or id firstId + 2; then 1 at
    // the line's end, 0 when firstId follows, else 2. Example: line ids a, b, ".", c starting at
    // offset 10 put a, b and "." at 10 and c at 12.
    unsigned gap(const std::vector<uint32_t>& ids, size_t i) const {
        const uint32_t first = b.layout.firstId;
        if (!sentenceEnds.count(ids[i]) && ids[i] != first + 2) return 0;
        if (i + 1 == ids.size()) return 1;
        if (ids[i + 1] == first) return 0;
        return 2;
    }

    void run(const std::vector<std::vector<ParsedLine>>& recs) {
        const Layout& lay = b.layout;
        // f counts offsets across all four ranges; each range starts where the previous one ended.
        uint32_t f = 0;
        for (size_t r = 0; r < recs.size(); ++r) {
            // Header range: every line of each record with topic 0 takes the next offset. Example:
            // two such lines take 1 and 2, so h is 2.
            if (lay.records[r].topic != 0) continue;
            for (const auto& line : recs[r]) post(line, ++f);
        }
        // The header and index ranges must fit 16-bit header fields; l3 and l8 have 32 bits.
        if (f > 0xFFFF) fail("header range beyond 16 bits");
        v.h = static_cast<uint16_t>(f);
        v.indexValue.resize(recs.size());
        v.titleValue.resize(recs.size());
        v.textValue.resize(recs.size());
        for (size_t r = 0; r < recs.size(); ++r) {
            // indexValue[r] is the offset before the record's first index line; each index line
            // then takes three steps. Example: with h 2, one index line is posted at 5 and l1 is
            // 5.
            v.indexValue[r] = f;
            for (const auto& line : recs[r])
                if (line.cls == 1) post(line, f += 3);
        }
        if (f > 0xFFFF) fail("index range beyond 16 bits");
        v.l1 = static_cast<uint16_t>(f);
        for (size_t r = 0; r < recs.size(); ++r) {
            v.titleValue[r] = f;
            for (const auto& line : recs[r])
                if (line.cls == 3 || line.cls == 16) post(line, f += 3);
        }
        v.l3 = f;
        for (size_t r = 0; r < recs.size(); ++r) {
            v.textValue[r] = f;
            for (size_t l = 0; l < recs[r].size(); ++l) {
                const ParsedLine& line = recs[r][l];
                const auto rec = static_cast<uint16_t>(r + 1);
                const auto lineNo = static_cast<uint16_t>(l + 1);
                switch (line.cls) {
                    // Text lines take one step for the line, then the tokens as gap() spaces them,
                    // each recorded in spots by record and line (both from 1) and token index
                    // (from 0).
                    case 8:
                        ++f;
                        for (size_t i = 0; i < line.ids.size(); ++i) {
                            at[line.ids[i]].insert(f);
                            v.spots.emplace(f, V3Layout::Spot{rec, lineNo, static_cast<int16_t>(i)});
                            f += gap(line.ids, i);
                        }
                        break;
                    // Title lines take two steps here but are not posted again.
                    case 3:
                    case 16: f += 2; break;
                    // Class 12 lines take three steps and post all their ids at that one offset,
                    // with token index -1 in spots.
                    case 12:
                        f += 3;
                        post(line, f);
                        v.spots.emplace(f, V3Layout::Spot{rec, lineNo, -1});
                        break;
                    // Other classes take no offset in the text range.
                    default: break;
                }
            }
        }
        v.l8 = f;
    }
};

// Chained parts of fixed-size entries: the first at (1, firstOffset), further
// ones at byte 0 of pages of their own. Returns the pages of further parts.
std::vector<uint16_t> writeChain(Book& b, uint16_t firstOffset,
                                 const std::vector<std::vector<uint8_t>>& entries, unsigned perPart) {
    // perPart 0 puts every entry in one part; an empty list still gives one part with count 0.
    if (perPart == 0) perPart = static_cast<unsigned>(entries.size());
    std::vector<std::vector<std::vector<uint8_t>>> parts;
    for (size_t i = 0; i < entries.size(); i += perPart)
        parts.emplace_back(entries.begin() + static_cast<long>(i),
                           entries.begin() + static_cast<long>(std::min(entries.size(), i + perPart)));
    if (parts.empty()) parts.emplace_back();
    std::vector<uint16_t> pages;
    // Pages for later parts are appended before any part is written, so each head can name its
    // successor.
    for (size_t p = 1; p < parts.size(); ++p) pages.push_back(b.appendPage());
    for (size_t p = 0; p < parts.size(); ++p) {
        std::vector<uint8_t> bytes;
        putBE(bytes, static_cast<uint32_t>(parts[p].size()), 2);
        putBE(bytes, p + 1 < parts.size() ? pages[p] : 0, 2);
        for (const auto& e : parts[p]) bytes.insert(bytes.end(), e.begin(), e.end());
        const uint16_t page = p == 0 ? 1 : pages[p - 1];
        const uint16_t offset = p == 0 ? firstOffset : 0;
        // Each part, head included, must fit between its offset and the page end.
        if (offset + bytes.size() > kPageSize) fail("a directory part does not fit its page");
        writeAt(b, page, offset, bytes);
    }
    return pages;
}

}  // namespace

namespace enc {

void putVint(std::vector<uint8_t>& out, uint32_t v) {
    // Example: 5 gives 05, 300 gives 81 2C, 0x4000 gives C0 40 00; the top bits of the first byte
    // mark the width.
    if (v < 0x80) {
        out.push_back(static_cast<uint8_t>(v));
    } else if (v < 0x4000) {
        out.push_back(static_cast<uint8_t>(0x80 | v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    } else if (v < 0x400000) {
        out.push_back(static_cast<uint8_t>(0xC0 | v >> 16));
        putBE(out, v & 0xFFFF, 2);
    } else {
        fail("value beyond 22 bits");
    }
}

// Each position is coded either as a step (its gap from the previous one less one, in putVint
// form) or inside a bitmap run: a head 0xE0 | (bytes - 1), then bits where bit n marks position
// prev + 1 + n.
std::vector<uint8_t> positionList(const std::vector<uint32_t>& positions) {
    std::vector<uint8_t> out;
    auto stepBytes = [](uint32_t delta) -> unsigned { return delta < 0x80 ? 1 : delta < 0x4000 ? 2 : 3; };
    uint32_t prev = 0;
    size_t i = 0;
    while (i < positions.size()) {
        // The densest worthwhile run from here: the prefix of the next
        // positions (within 256 bits) whose run saves most over steps.
        size_t bestEnd = i;
        long bestSaving = 0;
        unsigned steps = 0;
        uint32_t p = prev;
        // Candidate runs reach at most 256 past prev, so a run takes at most 32 bytes and its size
        // fits the head's low five bits; a run must cover two positions or more and save bytes.
        // Example: prev 0 and positions 1-4 cost 4 bytes as steps but 2 as the run E0 F0.
        for (size_t j = i; j < positions.size() && positions[j] - prev <= 256; ++j) {
            steps += stepBytes(positions[j] - p - 1);
            p = positions[j];
            const unsigned runBytes = 1 + (positions[j] - prev + 7) / 8;
            const long saving = long(steps) - long(runBytes);
            if (j > i && saving > bestSaving) {
                bestSaving = saving;
                bestEnd = j + 1;
            }
        }
        if (bestEnd > i) {
            const unsigned bytes = (positions[bestEnd - 1] - prev + 7) / 8;
            std::vector<uint8_t> bits(bytes, 0);
            for (size_t j = i; j < bestEnd; ++j) {
                const uint32_t n = positions[j] - prev - 1;
                bits[n / 8] |= static_cast<uint8_t>(0x80 >> (n % 8));
            }
            out.push_back(static_cast<uint8_t>(0xE0 | (bytes - 1)));
            out.insert(out.end(), bits.begin(), bits.end());
            prev = positions[bestEnd - 1];
            i = bestEnd;
        } else {
            if (positions[i] <= prev) fail("positions must ascend");
            const uint32_t delta = positions[i] - prev - 1;
            if (delta >= 0x200000) fail("step beyond 21 bits");
            putVint(out, delta);
            prev = positions[i++];
        }
    }
    return out;
}

}  // namespace enc

V3Layout addOccurrences(Book& book, const V3Options& options) {
    if (book.layout.encoding != 1) fail("version 3 structures are for version 1.3 books");
    V3Layout v;
    Walk walk(book, v);
    walk.run(parseRecords(book));

    // A family's base takes every member's offsets.
    for (const WordInfo& w : book.layout.words)
        if (w.base != w.id) {
            auto it = walk.at.find(w.id);
            if (it != walk.at.end()) walk.at[w.base].insert(it->second.begin(), it->second.end());
        }
    for (const auto& [id, set] : walk.at) v.positions[id].assign(set.begin(), set.end());
    // Ids with a raw list get a positions entry even when never posted, so the stream below gives
    // them a record.
    for (const auto& [id, raw] : options.rawLists) v.positions.try_emplace(id);

    // Offset table.
    {
        // 255 entries per offset table page unless the options ask for fewer.
        const unsigned per = options.offsetEntriesPerPage ? options.offsetEntriesPerPage : 255;
        if (per > 255) fail("offset table pages hold at most 255 entries");
        const size_t n = book.layout.records.size();
        // At least one page, even for a book without records.
        const size_t pages = std::max<size_t>(1, (n + per - 1) / per);
        // All pages are appended first so each head can link to the next.
        for (size_t p = 0; p < pages; ++p) v.offsetPages.push_back(book.appendPage());
        for (size_t p = 0; p < pages; ++p) {
            std::vector<uint8_t> bytes;
            const size_t first = p * per, last = std::min(n, first + per);
            putBE(bytes, static_cast<uint32_t>(last - first), 2);
            putBE(bytes, p + 1 < pages ? v.offsetPages[p + 1] : 0, 2);
            // Each record's entry is 16 bytes: title, index and text values, then four zero bytes.
            for (size_t r = first; r < last; ++r) {
                putBE(bytes, v.titleValue[r], 4);
                putBE(bytes, v.indexValue[r], 4);
                putBE(bytes, v.textValue[r], 4);
                putBE(bytes, 0, 4);
            }
            writeAt(book, v.offsetPages[p], 0, bytes);
        }
        // Header bytes 138-139 name the first offset table page.
        book.putU16(1, 138, v.offsetPages[0]);
    }

    // Occurrence records, packed over pages without heads.
    {
        std::vector<uint8_t> stream;
        std::vector<std::pair<uint32_t, size_t>> starts;
        for (const auto& [id, pos] : v.positions) {
            auto raw = options.rawLists.find(id);
            const std::vector<uint8_t> list =
                raw != options.rawLists.end() ? raw->second : enc::positionList(pos);
            // An id whose list encodes to nothing and has no raw list gets no record and no place.
            if (list.empty() && raw == options.rawLists.end()) continue;
            starts.emplace_back(id, options.occurrenceStart + stream.size());
            // Each record is the byte 0x40, the list length in putVint form, then the list.
            stream.push_back(0x40);
            enc::putVint(stream, static_cast<uint32_t>(list.size()));
            stream.insert(stream.end(), list.begin(), list.end());
            // length counts the list only, not its head.
            v.places[id].length = static_cast<uint32_t>(list.size());
        }
        const size_t total = options.occurrenceStart + stream.size();
        const uint16_t first = book.appendPage();
        // Enough pages follow the first to hold occurrenceStart plus the stream; records cross
        // page ends freely.
        for (size_t k = kPageSize; k < total; k += kPageSize) book.appendPage();
        const size_t base = book.at(first, 0) + options.occurrenceStart;
        std::copy(stream.begin(), stream.end(), book.bytes.begin() + static_cast<long>(base));
        for (const auto& [id, at] : starts) {
            // Stream offsets map to page and byte by kPageSize. Example: offset kPageSize + 3 lies
            // at page first + 1, byte 3.
            v.places[id].page = static_cast<uint16_t>(first + at / kPageSize);
            v.places[id].offset = static_cast<uint16_t>(at % kPageSize);
        }
    }

    // Key leaf pages and the key directory.
    {
        const unsigned per = options.leafEntries ? options.leafEntries : 511;
        if (per > 511) fail("leaf pages hold at most 511 entries");
        // Taken from places, so only ids that got a record reach the leaves.
        std::vector<std::pair<uint32_t, OccPlace>> ids(v.places.begin(), v.places.end());
        const size_t pages = std::max<size_t>(1, (ids.size() + per - 1) / per);
        for (size_t p = 0; p < pages; ++p) v.leafPages.push_back(book.appendPage());
        std::vector<std::vector<uint8_t>> keys;
        for (size_t p = 0; p < pages; ++p) {
            std::vector<uint8_t> bytes;
            const size_t first = p * per, last = std::min(ids.size(), first + per);
            putBE(bytes, static_cast<uint32_t>(last - first), 2);
            putBE(bytes, 0, 2);
            // Each leaf entry is 8 bytes: the 3-byte id field, a 0 byte, then the page and offset
            // of the id's record.
            for (size_t i = first; i < last; ++i) {
                putIdField(bytes, ids[i].first);
                bytes.push_back(0);
                putBE(bytes, ids[i].second.page, 2);
                putBE(bytes, ids[i].second.offset, 2);
            }
            writeAt(book, v.leafPages[p], 0, bytes);
            // A leaf's key is its first id; with no ids at all the single leaf gets key 0.
            const uint32_t key = first < ids.size() ? ids[first].first : 0;
            v.keys.push_back(key);
            keys.emplace_back();
            putIdField(keys.back(), key);
        }
        v.keyDirOffset = book.layout.page1End;
        const unsigned perPart = options.keyPartEntries;
        const size_t firstPart = perPart ? std::min<size_t>(perPart, keys.size()) : keys.size();
        // page1End moves past the first key part, so the group directory below starts after it.
        book.layout.page1End = static_cast<uint16_t>(book.layout.page1End + 4 + 3 * firstPart);
        v.keyPartPages = writeChain(book, v.keyDirOffset, keys, perPart);
        // Header bytes 94-95 hold the key directory's offset in page 1, and 98-99 the first leaf
        // page.
        book.putU16(1, 94, v.keyDirOffset);
        book.putU16(1, 98, v.leafPages[0]);
    }

    // Group directory: entry 0 zeros, entry 1 the book's ranges.
    {
        // The stats entry is 12 bytes: h and l1 in 2 bytes each, l3 and l8 in 4.
        std::vector<uint8_t> stats;
        putBE(stats, v.h, 2);
        putBE(stats, v.l1, 2);
        putBE(stats, v.l3, 4);
        putBE(stats, v.l8, 4);
        std::vector<std::vector<uint8_t>> entries = {std::vector<uint8_t>(12, 0), stats};
        v.groupDirOffset = book.layout.page1End;
        const unsigned perPart = options.groupPartEntries;
        const size_t firstPart = perPart ? std::min<size_t>(perPart, 2) : 2;
        book.layout.page1End = static_cast<uint16_t>(book.layout.page1End + 4 + 12 * firstPart);
        v.groupPartPages = writeChain(book, v.groupDirOffset, entries, perPart);
        // Header bytes 92-93 hold the group directory's offset in page 1.
        book.putU16(1, 92, v.groupDirOffset);
    }

    // Header bytes 122-133 repeat the range values: h and l1 in two bytes each, then l3 and l8 in
    // four.
    book.putU16(1, 122, v.h);
    book.putU16(1, 124, v.l1);
    book.putU32(1, 126, v.l3);
    book.putU32(1, 130, v.l8);
    return v;
}

}  // namespace testkit
