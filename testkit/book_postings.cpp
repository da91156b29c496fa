#include "book_postings.h"

#include <algorithm>
#include <set>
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

// The ids of the tokens of every record, record r at index r - 1.
std::vector<std::set<uint32_t>> recordIds(const Book& b) {
    const Layout& lay = b.layout;
    std::vector<std::set<uint32_t>> out(lay.records.size());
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
        const size_t recEnd = std::min(i + 4096, b.bytes.size());
        const size_t len = length(i, recEnd);
        const size_t end = std::min(i + len, b.bytes.size());
        while (i < end) {
            const size_t lineLen = length(i, end);
            const size_t lineEnd = std::min(i + lineLen, end);
            while (i < lineEnd) {
                const uint8_t t = b.bytes[i];
                if (t < lay.n1) {
                    out[r].insert(b.u16(1, static_cast<uint16_t>(lay.codeTableOffset + 2 * t)));
                    ++i;
                } else if (i + 1 < lineEnd) {
                    out[r].insert(uint32_t(t) << 8 | b.bytes[i + 1]);
                    i += 2;
                } else {
                    ++i;  // a torn token of a raw line
                }
            }
            i = lineEnd;
        }
    }
    return out;
}

}  // namespace

namespace enc {

void putGap(std::vector<uint8_t>& out, unsigned gap) {
    while (gap >= 3328) {
        out.push_back(253);
        gap -= 3328;
    }
    putLength(out, gap);
}

std::vector<uint8_t> postingBytes(PostingForm form, const std::vector<uint16_t>& records, unsigned recordCount) {
    if (form == PostingForm::Smallest) {
        auto best = postingBytes(PostingForm::Gaps, records, recordCount);
        for (PostingForm f : {PostingForm::Complement, PostingForm::Bitmap}) {
            auto other = postingBytes(f, records, recordCount);
            if (other.size() < best.size()) best = std::move(other);
        }
        return best;
    }
    std::vector<uint8_t> out;
    if (form == PostingForm::Bitmap) {
        out.push_back(255);
        std::vector<uint8_t> map((recordCount + 8) / 8, 0);
        for (uint16_t r : records) map.at(r / 8) |= static_cast<uint8_t>(0x80 >> (r & 7));
        while (!map.empty() && map.back() == 0) map.pop_back();
        out.insert(out.end(), map.begin(), map.end());
        return out;
    }
    std::vector<uint16_t> list;
    if (form == PostingForm::Complement) {
        out.push_back(254);
        std::set<uint16_t> has(records.begin(), records.end());
        for (unsigned r = 1; r <= recordCount; ++r)
            if (!has.count(static_cast<uint16_t>(r))) list.push_back(static_cast<uint16_t>(r));
    } else {
        list = records;
    }
    unsigned prev = 0;
    for (uint16_t r : list) {
        putGap(out, r - prev);
        prev = r;
    }
    return out;
}

}  // namespace enc

PostingsLayout addRawPostings(Book& book, const std::vector<std::vector<RawPosting>>& pages, bool directoryInHeader) {
    if (book.layout.encoding == 1) fail("postings are for version 1.0-1.2 books");
    PostingsLayout lay;
    const size_t dirSize = 4 + 5 * pages.size();
    if (directoryInHeader) {
        if (book.layout.page1End + dirSize > kPageSize) fail("page 1 has no room for the directory");
        lay.directoryPage = 1;
        lay.directoryOffset = book.layout.page1End;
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
    book.putU16(1, 26, directoryInHeader ? lay.directoryOffset : 0);
    book.putU16(1, 28, directoryInHeader ? 0 : lay.directoryPage);
    return lay;
}

PostingsLayout addPostings(Book& book, const PostingOptions& options) {
    if (book.layout.encoding == 1) fail("postings are for version 1.0-1.2 books");
    const unsigned recordCount = static_cast<unsigned>(book.layout.records.size());
    const auto perRecord = recordIds(book);
    std::map<uint32_t, std::set<uint16_t>> own;
    for (size_t r = 0; r < perRecord.size(); ++r)
        for (uint32_t id : perRecord[r]) own[id].insert(static_cast<uint16_t>(r + 1));
    std::map<uint32_t, uint32_t> baseOf;
    std::map<uint32_t, PostingForm> formById;
    for (const WordInfo& w : book.layout.words) {
        baseOf[w.id] = w.base;
        auto f = options.formOf.find(w.text);
        if (f != options.formOf.end()) formById[w.id] = f->second;
    }
    std::map<uint32_t, std::set<uint16_t>> posted = own;
    for (const auto& [id, recs] : own) {
        auto b = baseOf.find(id);
        if (b != baseOf.end() && b->second != id) posted[b->second].insert(recs.begin(), recs.end());
    }

    std::vector<std::vector<RawPosting>> pages;
    size_t used = 0;
    std::map<uint32_t, std::vector<uint16_t>> lists;
    for (const auto& [id, recs] : posted) {
        std::vector<uint16_t> list(recs.begin(), recs.end());
        auto f = formById.find(id);
        RawPosting rec{id, enc::postingBytes(f != formById.end() ? f->second : options.form, list, recordCount),
                       options.longLengths};
        const unsigned firstBody = 1 + static_cast<unsigned>(rec.bytes.size());
        const unsigned firstSize = prefixSize(firstBody, rec.longLength) + firstBody;
        if (firstBody > 4095 || 4 + firstSize > kPageSize) fail("a posting does not fit a page");
        bool fresh = pages.empty() || (options.idsPerPage && pages.back().size() >= options.idsPerPage);
        const unsigned delta = pages.empty() ? 0 : id - pages.back().back().id;
        if (delta > 4095) fresh = true;
        size_t size = 0;
        if (!fresh) {
            const unsigned body = prefixSize(delta, false) + static_cast<unsigned>(rec.bytes.size());
            size = prefixSize(body, rec.longLength) + body;
            fresh = used + size > kPageSize;
        }
        if (fresh) {
            pages.emplace_back();
            used = 4 + firstSize;
        } else {
            used += size;
        }
        pages.back().push_back(std::move(rec));
        lists[id] = std::move(list);
    }
    PostingsLayout lay = addRawPostings(book, pages, options.directoryInHeader);
    lay.records = std::move(lists);
    return lay;
}

}  // namespace testkit
