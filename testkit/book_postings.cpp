/*
 * Builds and lays out posting lists: which records hold each word id. recordsById scans every
 * record's lines for token ids. addPostings merges each family's members into its base and encodes
 * every list in a chosen or smallest form. It then packs the encoded lists into pages.
 * addRawPostings appends those pages and writes a directory of first ids, either into page 1 or
 * onto a page of its own, and stores its place in header bytes 26-29. Books using encoding 1 are
 * refused.
 */
#include "book_postings.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace testkit {

namespace {

[[noreturn]] void fail(const std::string& why) { throw std::invalid_argument("book postings: " + why); }

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putAt(Book& b, uint16_t page, uint16_t offset, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), b.bytes.begin() + static_cast<long>(b.at(page, offset)));
}

unsigned prefixSize(unsigned n, bool longForm) { return n < 240 && !longForm ? 1 : 2; }

// For every id, the records whose lines hold it, ascending (index: the id).
// Record by record, so each list grows in order and no record is visited
// twice.
std::vector<std::vector<uint16_t>> recordsById(const Book& b) {
    const Layout& lay = b.layout;
    // One list per 16-bit id; ids are stored masked with 0xFFFF.
    std::vector<std::vector<uint16_t>> out(0x10000);
    std::vector<uint32_t> ids;
    uint32_t codeIds[256] = {};
    for (unsigned f = 0; f < lay.n1; ++f)
        codeIds[f] = b.u16(1, static_cast<uint16_t>(lay.codeTableOffset + 2 * f));
    // A prefix that runs past end reads as length 0, which ends the record or line instead of
    // throwing.
    auto length = [&](size_t& i, size_t end) -> size_t {
        if (i >= end) return 0;
        unsigned b0 = b.bytes[i++];
        if (b0 < 240) return b0;
        if (i >= end) return 0;
        return (b0 - 240) << 8 | b.bytes[i++];
    };
    for (size_t r = 0; r < lay.records.size(); ++r) {
        const RecordPlace& rp = lay.records[r];
        size_t i = b.at(rp.page, rp.offset);
        // A record's length prefix is read within at most 4096 bytes of its start and never past
        // the image.
        const size_t recEnd = std::min(i + 4096, b.bytes.size());
        const size_t len = length(i, recEnd);
        const size_t end = std::min(i + len, b.bytes.size());
        ids.clear();
        while (i < end) {
            const size_t lineLen = length(i, end);
            const size_t lineEnd = std::min(i + lineLen, end);
            while (i < lineEnd) {
                const uint8_t t = b.bytes[i];
                // With n1 10, byte 03 is code entry 3; a byte of 10 or more starts a two-byte id,
                // so 12 34 is 0x1234.
                if (t < lay.n1) {
                    ids.push_back(codeIds[t]);
                    ++i;
                } else if (i + 1 < lineEnd) {
                    ids.push_back(uint32_t(t) << 8 | b.bytes[i + 1]);
                    i += 2;
                } else {
                    ++i;  // a torn token of a raw line
                }
            }
            i = lineEnd;
        }
        // Sorting and removing duplicates lists a record once per id, however often the word
        // occurs in it.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        // Records are numbered from 1 in layout order.
        for (uint32_t id : ids) out[id & 0xFFFF].push_back(static_cast<uint16_t>(r + 1));
    }
    return out;
}

// Byte sizes of the three forms, worked out without encoding them. The
// complement's is only worked out when its lower bound (one byte per missing
// record) could beat `best`.
size_t gapsSize(const std::vector<uint16_t>& records) {
    size_t n = 0;
    unsigned prev = 0;
    for (uint16_t r : records) {
        const unsigned gap = r - prev;
        // Matches putGap: an escape byte per full 3328, then a 1- or 2-byte remainder; gap 3400
        // costs 1 + 1 = 2 bytes.
        n += gap / 3328 + (gap % 3328 < 240 ? 1 : 2);
        prev = r;
    }
    return n;
}

size_t bitmapSize(const std::vector<uint16_t>& records) {
    // A marker byte, then bytes up to the one holding the highest record: a highest record of 20
    // needs 1 + 2 + 1 = 4 bytes.
    return records.empty() ? 1 : 1 + records.back() / 8 + 1u;
}

// Calls f(record) for each record 1..recordCount that records lacks.
template <class F>
void eachMissing(const std::vector<uint16_t>& records, unsigned recordCount, F&& f) {
    size_t k = 0;
    for (unsigned r = 1; r <= recordCount; ++r) {
        while (k < records.size() && records[k] < r) ++k;
        if (k < records.size() && records[k] == r) continue;
        f(r);
    }
}

size_t complementSize(const std::vector<uint16_t>& records, unsigned recordCount) {
    // The starting 1 counts the 254 marker.
    size_t n = 1;
    unsigned prev = 0;
    eachMissing(records, recordCount, [&](unsigned r) {
        const unsigned gap = r - prev;
        n += gap / 3328 + (gap % 3328 < 240 ? 1 : 2);
        prev = r;
    });
    return n;
}

PostingForm smallestForm(const std::vector<uint16_t>& records, unsigned recordCount) {
    PostingForm form = PostingForm::Gaps;
    size_t best = gapsSize(records);
    const size_t present = std::min<size_t>(records.size(), recordCount);
    // Each missing record costs at least one byte, so the complement is sized only if that bound
    // beats the gaps.
    if (1 + (recordCount - present) < best) {
        const size_t c = complementSize(records, recordCount);
        if (c < best) form = PostingForm::Complement, best = c;
    }
    // Only a strictly smaller size wins, so on a tie gaps beats complement and complement beats
    // bitmap.
    if (bitmapSize(records) < best) form = PostingForm::Bitmap;
    return form;
}

}  // namespace

namespace enc {

void putGap(std::vector<uint8_t>& out, unsigned gap) {
    // The two-byte form's first byte stays at most 240 + 12 = 252 for a remainder below 3328,
    // leaving 253 free as the escape; gap 7000 gives 253, 253, F1 58.
    while (gap >= 3328) {
        out.push_back(253);
        gap -= 3328;
    }
    putLength(out, gap);
}

std::vector<uint8_t> postingBytes(PostingForm form, const std::vector<uint16_t>& records,
                                  unsigned recordCount) {
    if (form == PostingForm::Smallest) form = smallestForm(records, recordCount);
    std::vector<uint8_t> out;
    if (form == PostingForm::Bitmap) {
        out.push_back(255);
        // An empty bitmap is just the marker.
        if (records.empty()) return out;
        out.resize(1 + records.back() / 8 + 1u, 0);
        // Bits run from the high bit down: record 10 sets mask 0x20 in byte 2.
        for (uint16_t r : records) out[1 + r / 8] |= static_cast<uint8_t>(0x80 >> (r & 7));
        return out;
    }
    unsigned prev = 0;
    auto gap = [&](unsigned r) {
        putGap(out, r - prev);
        prev = r;
    };
    if (form == PostingForm::Complement) {
        out.push_back(254);
        eachMissing(records, recordCount, gap);
    } else {
        for (uint16_t r : records) gap(r);
    }
    return out;
}

}  // namespace enc

PostingsLayout addRawPostings(Book& book, const std::vector<std::vector<RawPosting>>& pages,
                              bool directoryInHeader) {
    if (book.layout.encoding == 1) fail("postings are for version 1.0-1.2 books");
    PostingsLayout lay;
    // The directory is a 4-byte head {u16 page count, u16 0}, then 5 bytes per page {u16 page, u16
    // first id, byte 0}.
    const size_t dirSize = 4 + 5 * pages.size();
    if (directoryInHeader) {
        if (book.layout.page1End + dirSize > kPageSize) fail("page 1 has no room for the directory");
        lay.directoryPage = 1;
        lay.directoryOffset = book.layout.page1End;
        // page1End moves past the directory so later header tables do not overwrite it.
        book.layout.page1End = static_cast<uint16_t>(book.layout.page1End + dirSize);
    } else {
        if (dirSize > kPageSize) fail("the directory does not fit its page");
        lay.directoryPage = book.appendPage();
        lay.directoryOffset = 0;
    }
    std::vector<uint8_t> dir;
    put16(dir, pages.size());
    put16(dir, 0);
    for (const auto& records : pages) {
        if (records.empty()) fail("a posting page without records");
        const uint16_t pageNo = book.appendPage();
        std::vector<uint8_t> page = {0, 0, 0, 0};
        // Starting prev at the first id gives the page's first record a delta of 0.
        uint32_t prev = records.front().id;
        for (const RawPosting& rec : records) {
            if (rec.id < prev || rec.id > 0xFFFF) fail("posting ids must ascend and be 2-byte ids");
            std::vector<uint8_t> body;
            enc::putLength(body, rec.id - prev);
            const uint16_t bytesAt = static_cast<uint16_t>(body.size());
            body.insert(body.end(), rec.bytes.begin(), rec.bytes.end());
            const uint16_t offset = static_cast<uint16_t>(page.size());
            enc::putLength(page, static_cast<unsigned>(body.size()), rec.longLength);
            const uint16_t prefix = static_cast<uint16_t>(page.size() - offset);
            page.insert(page.end(), body.begin(), body.end());
            if (page.size() > kPageSize) fail("a posting page overflows");
            // A record starting on a fresh page with delta 0 has its posting bytes at 4 + 1 + 1 =
            // 6.
            lay.places[rec.id] = {pageNo, offset, static_cast<uint16_t>(body.size()),
                                  static_cast<uint16_t>(offset + prefix + bytesAt)};
            prev = rec.id;
        }
        page[2] = static_cast<uint8_t>(page.size() >> 8);
        page[3] = static_cast<uint8_t>(page.size());
        putAt(book, pageNo, 0, page);
        put16(dir, pageNo);
        put16(dir, records.front().id);
        dir.push_back(0);
        lay.pages.push_back(pageNo);
        lay.firstIds.push_back(static_cast<uint16_t>(records.front().id));
    }
    putAt(book, lay.directoryPage, lay.directoryOffset, dir);
    // A directory in page 1 is named by its offset, with bytes 28-29 left 0; one on its own page
    // is named by its page number, with bytes 26-27 left 0.
    book.putU16(1, 26, directoryInHeader ? lay.directoryOffset : 0);
    book.putU16(1, 28, directoryInHeader ? 0 : lay.directoryPage);
    return lay;
}

PostingsLayout addPostings(Book& book, const PostingOptions& options) {
    if (book.layout.encoding == 1) fail("postings are for version 1.0-1.2 books");
    const unsigned recordCount = static_cast<unsigned>(book.layout.records.size());
    std::vector<std::vector<uint16_t>> posted = recordsById(book);
    std::vector<PostingForm> formById(0x10000, options.form);
    for (const auto& [word, form] : options.formOf) {
        auto it = book.wordIds.find(word);
        // Words the book lacks are ignored.
        if (it != book.wordIds.end()) formById[it->second & 0xFFFF] = form;
    }
    // A family's base lists the records of every member: members have
    // consecutive ids after their base.
    const std::vector<WordInfo>& words = book.layout.words;
    for (size_t i = 0; i < words.size();) {
        size_t j = i + 1;
        while (j < words.size() && words[j].base == words[i].id) ++j;
        if (j > i + 1) {
            std::vector<uint16_t>& base = posted[words[i].id & 0xFFFF];
            for (size_t k = i + 1; k < j; ++k) {
                const auto& member = posted[words[k].id & 0xFFFF];
                base.insert(base.end(), member.begin(), member.end());
            }
            std::sort(base.begin(), base.end());
            base.erase(std::unique(base.begin(), base.end()), base.end());
        }
        i = j;
    }

    std::vector<std::vector<RawPosting>> pages;
    size_t used = 0;
    std::map<uint32_t, std::vector<uint16_t>> lists;
    // Ids are visited in ascending order, so each delta within a page is positive.
    for (uint32_t id = 0; id < posted.size(); ++id) {
        std::vector<uint16_t>& list = posted[id];
        if (list.empty()) continue;
        RawPosting rec{id, enc::postingBytes(formById[id], list, recordCount), options.longLengths};
        // The 1 counts a zero delta prefix, as the record would carry at the start of a page,
        // since it must fit there if nowhere else.
        const unsigned firstBody = 1 + static_cast<unsigned>(rec.bytes.size());
        const unsigned firstSize = prefixSize(firstBody, rec.longLength) + firstBody;
        if (firstBody > 4095 || 4 + firstSize > kPageSize) {
            std::string word = "id " + std::to_string(id);
            for (const WordInfo& w : words)
                if (w.id == id) {
                    word = "the word \"";
                    for (char16_t c : w.text) word += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
                    word += '"';
                }
            // A page of 4096 bytes less its 4-byte head, a 2-byte length and the id delta.
            fail("the posting of " + word + " (" + std::to_string(list.size()) + " of " +
                 std::to_string(recordCount) + " records) takes " + std::to_string(rec.bytes.size()) +
                 " bytes in its smallest form; a posting holds at most 4089");
        }
        bool fresh = pages.empty() || (options.idsPerPage && pages.back().size() >= options.idsPerPage);
        const unsigned delta = pages.empty() ? 0 : id - pages.back().back().id;
        // putLength cannot write a delta above 4095; a new page resets the delta to 0.
        if (delta > 4095) fresh = true;
        size_t size = 0;
        if (!fresh) {
            const unsigned body = prefixSize(delta, false) + static_cast<unsigned>(rec.bytes.size());
            size = prefixSize(body, rec.longLength) + body;
            fresh = used + size > kPageSize;
        }
        if (fresh) {
            pages.emplace_back();
            // The new page holds its 4-byte head and this record in its first-on-page size.
            used = 4 + firstSize;
        } else {
            used += size;
        }
        pages.back().push_back(std::move(rec));
        lists.emplace(id, std::move(list));
    }
    // The directory goes into the header page when it has room, else onto a
    // page of its own; one page is all a directory may take.
    const size_t dirSize = 4 + 5 * pages.size();
    // With 4096-byte pages, (4096 - 4) / 5 = 818 pages is the most a directory can list.
    if (dirSize > kPageSize)
        fail("the postings take " + std::to_string(pages.size()) +
             " pages; a posting directory lists at most " + std::to_string((kPageSize - 4) / 5));
    // A directory asked for in the header goes onto its own page when page 1 lacks room.
    const bool inHeader = options.directoryInHeader && book.layout.page1End + dirSize <= kPageSize;
    PostingsLayout lay = addRawPostings(book, pages, inHeader);
    lay.records = std::move(lists);
    return lay;
}

}  // namespace testkit
