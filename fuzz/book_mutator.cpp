#include "book_mutator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace fuzz {

namespace {

constexpr std::size_t kPage = 4096;

// Header fields (offset, size in bytes) that the engine reads.
struct Field {
  uint16_t offset;
  uint8_t size;
};
constexpr Field kFields[] = {{8, 4},   {20, 1},  {21, 1},  {22, 2},  {26, 2},  {28, 2},  {34, 2},
                             {36, 2},  {38, 2},  {44, 2},  {50, 2},  {52, 2},  {54, 2},  {56, 2},
                             {58, 2},  {60, 2},  {62, 2},  {64, 2},  {76, 2},  {86, 2},  {88, 2},
                             {90, 2},  {92, 2},  {94, 2},  {98, 2},  {122, 2}, {124, 2}, {126, 4},
                             {130, 4}, {138, 2}, {140, 4}, {144, 4}, {148, 4}, {152, 4}, {156, 4},
                             {160, 4}, {164, 4}, {168, 4}, {172, 4}, {176, 4}, {180, 2}};
// Header fields that name a page.
constexpr uint16_t kPageFields[] = {28, 50, 58, 86, 88, 90, 98, 138, 180};
// Chained tables: where the first part lies (a header field holding its
// offset in the header page, or its page), and the header's entry count.
struct Chain {
  uint16_t field;
  uint16_t countField;  // 0: none
  bool page;            // the field names a page (the part at its byte 0)
};
constexpr Chain kChains[] = {{52, 56, false},
                             {60, 62, false},
                             {64, 0, false},
                             // Version 3: group directory, key directory, offset table.
                             {92, 0, false},
                             {94, 0, false},
                             {138, 0, true}};

struct Image {
  uint8_t* d;
  std::size_t size;
  std::mt19937& rng;

  unsigned below(unsigned n) { return n ? unsigned(rng() % n) : 0; }
  std::size_t header() const {
    std::size_t n = size >= 2 ? (std::size_t(d[0]) << 8 | d[1]) : 0;
    return n * kPage + kPage <= size ? n * kPage : 0;
  }
  unsigned get16(std::size_t at) const { return at + 1 < size ? unsigned(d[at]) << 8 | d[at + 1] : 0; }
  void put16(std::size_t at, unsigned v) {
    if (at + 1 >= size) return;
    d[at] = uint8_t(v >> 8);
    d[at + 1] = uint8_t(v);
  }
  void put(std::size_t at, unsigned v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
      if (at + i < size) d[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
  }
  unsigned pages() const { return get16(header() + 22); }
  // Byte offset of page p (from 1), or size when it lies outside the image.
  std::size_t pageAt(unsigned p) const {
    std::size_t at = header() + (std::size_t(p) - 1) * kPage;
    return p && at + 4 <= size ? at : size;
  }
  // A value worth trying for a field that held `old`.
  unsigned value(unsigned old, unsigned bytes) {
    const unsigned P = pages();
    const unsigned pick[] = {
        0,    1,      2,      4,      5, 0xFF,  0x100,         0xF0,    0xF1,    182,     4095,
        4096, 0x7FFF, 0x8000, 0xFFFF, P, P + 1, P ? P - 1 : 0, old + 1, old - 1, old + 2, old ^ 0x80};
    switch (below(4)) {
      case 0: return unsigned(rng()) & (bytes == 1 ? 0xFF : bytes == 2 ? 0xFFFF : 0xFFFFFFFF);
      case 1: return old + below(33) - 16;
      default: return pick[below(unsigned(std::size(pick)))];
    }
  }

  void headerField() {
    const Field& f = kFields[below(unsigned(std::size(kFields)))];
    std::size_t at = header() + f.offset;
    unsigned old = 0;
    for (unsigned i = 0; i < f.size && at + i < size; ++i) old = old << 8 | d[at + i];
    put(at, value(old, f.size), f.size);
  }

  void version() {
    static const uint8_t kVersions[] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4};
    std::size_t at = header() + 16;
    put(at, 0x40F14B00u | kVersions[below(unsigned(std::size(kVersions)))], 4);
    if (below(2)) put16(at + 60, below(2) ? 351 : 500);
  }

  void blocksBefore() {
    // Moves page 1 to another block count, or breaks the count.
    unsigned n = get16(0);
    if (below(3) == 0) {
      put16(0, value(n, 2));
    } else if (n && n * kPage < size && below(2)) {  // drop the blocks before page 1
      std::memmove(d, d + n * kPage, size - n * kPage);
      size -= n * kPage;
      put16(0, 0);
    }
  }

  // A part of a chained table: its count, its next-page link or an entry.
  void chain() {
    const Chain& c = kChains[below(unsigned(std::size(kChains)))];
    const std::size_t h = header();
    const unsigned first = c.page ? get16(h + c.field) : 1;
    std::size_t at = c.page ? pageAt(first) : h + get16(h + c.field);
    std::vector<std::size_t> parts;
    std::vector<unsigned> partPages = {first};
    for (int i = 0; i < 64 && at + 4 <= size; ++i) {
      parts.push_back(at);
      unsigned next = get16(at + 2);
      if (!next || std::count(partPages.begin(), partPages.end(), next)) break;
      partPages.push_back(next);
      at = pageAt(next);
    }
    if (parts.empty()) return headerField();
    std::size_t k = below(unsigned(parts.size()));
    std::size_t part = parts[k];
    switch (below(4)) {
      case 0: put16(part, value(get16(part), 2)); break;
      case 1: {
        const unsigned own = partPages[k];
        const unsigned links[] = {0, 1, own, own + 1, pages(), pages() + 1, value(get16(part + 2), 2)};
        put16(part + 2, links[below(unsigned(std::size(links)))]);
        break;
      }
      case 2:
        if (c.countField) {
          put16(h + c.countField, value(get16(h + c.countField), 2));
          break;
        }
        [[fallthrough]];
      default: {
        std::size_t e = part + 4 + 2 * below(get16(part) + 2);
        put16(e, below(2) ? value(get16(e), 2) : get16(e + 2));
      }
    }
  }

  // A page the header names: its head (a text page's used length, a table's
  // count and link) or a run inside it.
  void namedPage() {
    const std::size_t h = header();
    const uint16_t field = kPageFields[below(unsigned(std::size(kPageFields)))];
    unsigned p = get16(h + field);
    if (field == 58) p += below(4);  // a later text page
    std::size_t at = pageAt(p);
    if (at >= size) return headerField();
    std::size_t off = below(3) ? 2 * below(4) : below(unsigned(kPage));
    if (below(2))
      put16(at + off, value(get16(at + off), 2));
    else if (at + off < size)
      d[at + off] = uint8_t(value(d[at + off], 1));
  }

  // A record's length prefix on a text page: walked from the page's start.
  void record() {
    const std::size_t h = header();
    std::size_t at = pageAt(get16(h + 58) + below(std::max(1u, get16(h + 56))));
    if (at >= size) return headerField();
    std::size_t used = std::min<std::size_t>(get16(at + 2), kPage);
    std::size_t pos = at + 4, end = at + used;
    unsigned steps = below(12);
    for (unsigned i = 0; i < steps && pos < end && pos + 1 < size; ++i) {
      unsigned b0 = d[pos];
      std::size_t len = b0 < 240 ? b0 + 1 : ((b0 - 240) << 8 | d[pos + 1]) + 2;
      if (below(3) == 0) {  // step into the record's first line
        pos += b0 < 240 ? 1 : 2;
        continue;
      }
      pos += len;
    }
    if (pos + 1 >= size) return;
    switch (below(3)) {
      case 0: d[pos] = uint8_t(value(d[pos], 1)); break;
      case 1:
        d[pos] = uint8_t(240 + below(16));
        d[pos + 1] = uint8_t(rng());
        break;
      default: d[pos + 1] = uint8_t(value(d[pos + 1], 1));
    }
  }

  // Adds or removes whole pages, keeping P in step or not.
  std::size_t resize(std::size_t maxSize) {
    const std::size_t h = header();
    unsigned P = pages();
    if (below(2) && size >= h + 2 * kPage) {
      size -= kPage * (1 + below(unsigned(std::min<std::size_t>(3, (size - h) / kPage - 1))));
      if (below(4)) put16(h + 22, P - 1);
    } else if (size + kPage <= maxSize) {
      std::size_t from = h + kPage * below(std::max(1u, unsigned((size - h) / kPage)));
      std::memcpy(d + size, d + std::min(from, size - std::min(size, kPage)), std::min(size, kPage));
      size += kPage;
      if (below(4)) put16(h + 22, P + 1);
    }
    return size;
  }
};

}  // namespace

std::size_t mutateBookImage(uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  if (size < 2 * kPage || rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  Image im{data, size, rng};
  const unsigned count = 1 + im.below(3);
  for (unsigned i = 0; i < count; ++i) {
    switch (im.below(12)) {
      case 0:
      case 1:
      case 2: im.headerField(); break;
      case 3: im.version(); break;
      case 4: im.blocksBefore(); break;
      case 5:
      case 6:
      case 7: im.chain(); break;
      case 8:
      case 9: im.namedPage(); break;
      case 10: im.record(); break;
      default: im.resize(maxSize);
    }
  }
  return im.size;
}

std::size_t mutateOptionsAndBook(uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                                 std::size_t optionBytes) {
  if (size < optionBytes + 1 || maxSize <= optionBytes) return LLVMFuzzerMutate(data, size, maxSize);
  if (seed % 16 == 0) {  // the options
    data[((seed >> 4) & 0xFF) % optionBytes] ^= uint8_t(1u << ((seed >> 12) & 7));
    return size;
  }
  return optionBytes + mutateBookImage(data + optionBytes, size - optionBytes, maxSize - optionBytes, seed);
}

}  // namespace fuzz
