// A written book's image: word ids and tokens by text, fields by page and
// offset, appended pages and files.
#include "book_writer.h"

#include "book_bytes.h"

#include <fstream>
#include <stdexcept>

namespace testkit {

using detail::fail;
using detail::set16;
using detail::set32;
using detail::show;

// ----- Book ------------------------------------------------------------------------------

uint32_t Book::id(std::u16string_view word) const {
    auto it = wordIds.find(Word(word));
    if (it != wordIds.end()) return it->second;
    throw std::out_of_range("book has no word " + show(word));
}

std::vector<uint8_t> Book::token(std::u16string_view word) const {
    // The 1-byte code table lists the ids of the coded words.
    uint32_t wid = id(word);
    // A word among the first n1 entries of the code table in page 1 is a one-byte token, its index
    // in that table.
    for (unsigned f = 0; f < layout.n1; ++f)
        if (u16(1, static_cast<uint16_t>(layout.codeTableOffset + 2 * f)) == wid)
            return {static_cast<uint8_t>(f)};
    if (wid > 0xFFFF)
        return {static_cast<uint8_t>(wid >> 16), static_cast<uint8_t>(wid >> 8), static_cast<uint8_t>(wid)};
    // Any other id is written big-endian: 0x1234 gives 12 34, and an id above 0xFFFF takes three
    // bytes.
    return {static_cast<uint8_t>(wid >> 8), static_cast<uint8_t>(wid)};
}

size_t Book::at(uint16_t page, uint16_t offset) const {
    if (page == 0 || offset >= kPageSize) throw std::out_of_range("no page 0 / offset past the page");
    // blocksBefore blocks precede page 1 and pages count from 1; with one block, page 2 at offset
    // 10 is byte 2 * kPageSize + 10.
    size_t i = (static_cast<size_t>(layout.blocksBefore) + page - 1) * kPageSize + offset;
    if (i >= bytes.size()) throw std::out_of_range("page past the book");
    return i;
}

uint16_t Book::u16(uint16_t page, uint16_t offset) const {
    size_t i = at(page, offset);
    // The second at() throws for a field that starts on the image's last byte.
    return static_cast<uint16_t>((bytes.at(i) << 8) | bytes.at(i + 1));
}

void Book::putByte(uint16_t page, uint16_t offset, uint8_t v) { bytes.at(at(page, offset)) = v; }

void Book::putU16(uint16_t page, uint16_t offset, uint16_t v) {
    size_t i = at(page, offset);
    // Checks the second byte before set16 writes through a raw pointer.
    bytes.at(i + 1);
    set16(&bytes[i], v);
}

uint16_t Book::appendPage() {
    // Page numbers are 16-bit, so 65535 is the last one a page can take.
    if (layout.pageCount == 0xFFFF) fail("the book has 65535 pages, the most a book may have");
    bytes.resize(bytes.size() + kPageSize, 0);
    layout.pageCount = static_cast<uint16_t>(layout.pageCount + 1);
    // Header bytes 22-23 hold the page count and are kept in step; the new page is all zeros.
    putU16(1, 22, layout.pageCount);
    return layout.pageCount;
}

void Book::putU32(uint16_t page, uint16_t offset, uint32_t v) {
    size_t i = at(page, offset);
    // Checks the last of the four bytes before set32 writes through a raw pointer.
    bytes.at(i + 3);
    set32(&bytes[i], v);
}

namespace {
void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // One check of the stream's state covers a failed open as well as a failed write.
    if (!f) throw std::runtime_error("cannot write " + path);
}
}  // namespace

void Book::save(const std::string& path) const { writeFile(path, bytes); }

// Writes offset fill bytes, then the image, then tail fill bytes; the result gives the offset and
// the book's size so a reader can be pointed at that range.
BookRange Book::saveEmbedded(const std::string& path, uint32_t offset, uint32_t tail, uint8_t fill) const {
    std::vector<uint8_t> all(offset, fill);
    all.insert(all.end(), bytes.begin(), bytes.end());
    all.insert(all.end(), tail, fill);
    writeFile(path, all);
    return {offset, static_cast<uint32_t>(bytes.size())};
}

}  // namespace testkit
