// occlists.cpp - version 3 key directory, occurrence records, position-list
// cursors and the group directory.
#include "storage/occlists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "storage/bytes.h"
#include "storage/searchrec.h"

namespace {

// Page 0 or a page past the book raises VEKT_E_CHAIN before any read, and a nonzero code from
// Vekt_pageget is raised as it stands.
uint8_t* keptPage(VektBook* b, unsigned page) {
  if (page == 0 || page > b->h.pageCount) fail(b, VEKT_E_CHAIN);
  uint16_t code = 0;
  uint8_t* p = Vekt_pageget(b->h.session, &b->h, page, VEKT_BUF_KEPT, &code);
  if (code) fail(b, code);
  return p;
}

// A byte stream over pages: the position carries into the next page at 4096
// without touching that page until a byte of it is read.
struct Stream {
  VektBook* b;
  uint32_t page;
  uint32_t offset;
  uint8_t byte() {
    uint8_t v = 0;
    Vekt_pagebytes(b, &v, static_cast<uint16_t>(page), offset, 1);
    skip(1);
    return v;
  }
  void skip(uint32_t n) {
    offset += n;
    page += offset / kVektPageSize;
    offset %= kVektPageSize;
    if (page > 0xFFFF) fail(b, VEKT_E_CHAIN);
  }
  // One variable-length value, read byte by byte.
  uint32_t vint(uint32_t* length) {
    // Uses the same coding as Vekt_getvint, but fetches each byte on its own, so a value split
    // across a page end is read whole; *length gets 1, 2 or 3.
    const uint8_t b0 = byte();
    if (b0 < 0x80) return *length = 1, b0;
    if (b0 < 0xC0) return *length = 2, uint32_t(b0 & 0x3F) << 8 | byte();
    const uint32_t hi = uint32_t(b0 & 0x3F) << 16;
    const uint32_t mid = uint32_t(byte()) << 8;
    return *length = 3, hi | mid | byte();
  }
};

// Entry n of a chained directory of 12-byte entries whose first part lies at
// firstPart of the given header page; false when the chain ends before it.
bool groupEntry(VektBook* b, const uint8_t* header, uint16_t firstPart, unsigned n,
                uint8_t out[kVektGroupEntry]) {
  if (firstPart == 0 || firstPart > kVektPageSize - kVektPartEntries) return false;
  const uint8_t* part = header + firstPart;
  unsigned room = kVektPageSize - firstPart, walked = 0;
  for (;;) {
    const unsigned count = Vekt_getu16(part + kVektPartCount), next = Vekt_getu16(part + kVektPartNext);
    // The product is widened to 64 bits so a huge count cannot wrap the check.
    if (kVektPartEntries + uint64_t(kVektGroupEntry) * count > room) fail(b, VEKT_E_DIRCHAIN);
    if (n < count) {
      std::memcpy(out, part + kVektPartEntries + kVektGroupEntry * n, kVektGroupEntry);
      return true;
    }
    // n becomes an index into the following parts: counts 3 and 5 with n 4 give entry 1 of the
    // second part.
    n -= count;
    if (next == 0) return false;
    if (next > b->h.pageCount || ++walked > b->h.pageCount) fail(b, VEKT_E_DIRCHAIN);
    part = keptPage(b, next);
    room = kVektPageSize;
  }
}

void endList(VektOccCursor* c) {
  c->position = kVektOccEnd;
  c->bytesLeft = 0;
  c->bitByte = 0;
  c->bitsLeft = 0;
  c->runLeft = 255;
}

}  // namespace

unsigned Vekt_getvint(const uint8_t* p, uint32_t* value) {
  // Reads up to three bytes from p without bounds; for example, 0x81 0x02 gives (1 << 8) | 2 = 258
  // with length 2.
  if (p[0] < 0x80) return *value = p[0], 1;
  if (p[0] < 0xC0) return *value = uint32_t(p[0] & 0x3F) << 8 | p[1], 2;
  *value = uint32_t(p[0] & 0x3F) << 16 | uint32_t(p[1]) << 8 | p[2];
  return 3;
}

void Vekt_pagebytes(VektBook* b, uint8_t* dst, uint16_t page, uint32_t offset, unsigned n) {
  // An offset beyond one page is folded first: page 7 with offset 5000 becomes page 8 with offset
  // 904.
  uint32_t pg = page + offset / kVektPageSize;
  offset %= kVektPageSize;
  while (n > 0) {
    const uint8_t* p = keptPage(b, pg);
    const unsigned take = std::min<unsigned>(n, kVektPageSize - offset);
    std::memcpy(dst, p + offset, take);
    dst += take;
    n -= take;
    ++pg;
    offset = 0;
  }
}

// Keys are ascending, so counting stops at the first key above id: keys 10, 20 and 30 give -1 for
// id 5, 1 for id 25 and 2 for id 40.
int Vekt_dirfind(VektBook* b, uint32_t id, uint16_t firstPart) {
  if (firstPart == 0 || firstPart > kVektPageSize - kVektPartEntries) return -1;
  const uint8_t* part = b->header + firstPart;
  unsigned room = kVektPageSize - firstPart, walked = 0;
  VektPageHold held;
  int keys = 0;
  for (;;) {
    const unsigned count = Vekt_getu16(part + kVektPartCount), next = Vekt_getu16(part + kVektPartNext);
    if (kVektPartEntries + uint64_t(kVektKeyBytes) * count > room) fail(b, VEKT_E_CHAIN);
    for (unsigned i = 0; i < count; ++i) {
      if (Vekt_getwid(b, part + kVektPartEntries + kVektKeyBytes * i) > id) return keys - 1;
      ++keys;
    }
    if (next == 0) return keys - 1;
    if (next > b->h.pageCount || ++walked > b->h.pageCount) fail(b, VEKT_E_CHAIN);
    held = Vekt_holdpage(b->h.session, &b->h, next, b->frame);
    part = held.data();
    room = kVektPageSize;
  }
}

int Vekt_occdir(VektBook* b, VektOccCursor* c) {
  // Works in two steps: the key directory picks the leaf page (keyDirPage + slot), then a binary
  // search on that page looks for the exact id.
  if (b->keyDirOffset == 0) return VEKT_E_NOTFOUND;
  const uint32_t id = Vekt_getwid(b, c->id);
  const int slot = Vekt_dirfind(b, id, b->keyDirOffset);
  if (slot < 0) return VEKT_E_NOTFOUND;
  const unsigned page = unsigned(b->keyDirPage) + unsigned(slot);
  if (b->keyDirPage == 0 || page > b->h.pageCount) fail(b, VEKT_E_CHAIN);
  VektPageHold leaf = Vekt_holdpage(b->h.session, &b->h, page, b->frame);
  const uint8_t* p = leaf.data();
  const unsigned count = Vekt_getu16(p + kVektPartCount);
  if (kVektPartEntries + uint64_t(kVektKeyLeafEntry) * count > kVektPageSize) fail(b, VEKT_E_CHAIN);
  int low = 0, high = int(count) - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const uint8_t* e = p + kVektPartEntries + kVektKeyLeafEntry * mid;
    const uint32_t v = Vekt_getwid(b, e);
    if (v < id) {
      low = mid + 1;
    } else if (v > id) {
      high = mid - 1;
    } else {
      c->locPage = Vekt_getu16(e + kVektKeyLeafPage);
      c->locOffset = Vekt_getu16(e + kVektKeyLeafOffset);
      // A locator page of 0 passes this check; the record readers treat page 0 as no record.
      if (c->locOffset >= kVektPageSize || c->locPage > b->h.pageCount) fail(b, VEKT_E_CHAIN);
      return 0;
    }
  }
  return 1;
}

int Vekt_occopen(VektBook* b, uint16_t page, uint16_t offset, uint32_t* length, uint16_t* readPage,
                 uint16_t* readOffset) {
  if (page == 0) return 1;
  Stream in{b, page, offset};
  // Skipping one byte takes the presence bitmap to be one byte long, as D / 8 + 1 gives for any D
  // below 8; the first count then follows it.
  in.skip(1);
  uint32_t n = 0;
  *length = in.vint(&n);
  if (*length == 0) {
    *readPage = *readOffset = 0;
  } else {
    *readPage = static_cast<uint16_t>(in.page);
    *readOffset = static_cast<uint16_t>(in.offset);
  }
  return 0;
}

int Vekt_occlocate(VektBook* b, VektOccCursor* c, uint32_t* length) {
  // The locator and decode state are reset first, so each early return leaves locator 0 and no
  // active run.
  c->locPage = c->locOffset = 0;
  c->runLeft = 255;
  c->bitByte = 0;
  c->bitsLeft = 0;
  *length = 0;
  if (b->keyDirOffset == 0) return 1;
  if (Vekt_occdir(b, c) != 0) return 1;
  Vekt_occopen(b, c->locPage, c->locOffset, length, &c->readPage, &c->readOffset);
  if (*length == 0) {
    endList(c);
    return 1;
  }
  c->position = 0;
  c->bytesLeft = *length;
  return 0;
}

void Vekt_occgroups(VektBook* b, uint16_t page, uint16_t offset, bool all, unsigned g, uint32_t* selSum,
                    uint32_t* sumG, uint32_t* countBytes, uint32_t* selGroups, bool stopFirst) {
  *selSum = *sumG = *countBytes = *selGroups = 0;
  if (page == 0) return;
  const unsigned d = b->docCount;
  // Two streams run over the same record: bitmap reads the presence bytes, while counts starts
  // past them. With D 10, the bitmap is 2 bytes and the counts begin 2 bytes after the locator.
  Stream bitmap{b, page, offset};
  Stream counts{b, page, offset};
  counts.skip(d / 8 + 1);
  uint8_t bits = 0;
  for (unsigned i = 0; i <= d; ++i) {
    if (i % 8 == 0) bits = bitmap.byte();
    if (!bitOf(&bits, i % 8)) continue;
    uint32_t n = 0;
    const uint32_t v = counts.vint(&n);
    *countBytes += n;
    const bool selected = all || d == 1 || (b->docBitmap && bitOf(b->docBitmap, i));
    // Only groups below g add to the sums; groups from g on are still walked for countBytes.
    if (i < g && selected) {
      *selSum += v;
      ++*selGroups;
      if (stopFirst) return;
    } else if (i == g) {
      *sumG += v;
    }
  }
}

int Vekt_occselsum(VektBook* b, VektOccCursor* c, uint32_t* total, uint32_t* groups, bool stopFirst) {
  *total = *groups = 0;
  if (Vekt_occdir(b, c) != 0) return 1;
  uint32_t sumG = 0, countBytes = 0;
  // g is D + 1, one past the last group, so every selected group is summed and sumG stays 0.
  // Because all is false, selection follows the document bitmap unless D is 1.
  Vekt_occgroups(b, c->locPage, c->locOffset, false, unsigned(b->docCount) + 1, total, &sumG, &countBytes,
                 groups, stopFirst);
  if (*total == 0) {
    c->locPage = c->locOffset = 0;
    return 1;
  }
  return 0;
}

int Vekt_occtotal(VektBook* b, VektOccCursor* c, uint32_t* total, uint32_t* groups) {
  return Vekt_occselsum(b, c, total, groups, false);
}

void Vekt_occinit(VektBook* b, unsigned g, VektOccCursor* c) {
  uint32_t before = 0, sumG = 0, countBytes = 0, groups = 0;
  // With all set, before sums the lengths of every present group's list below g, whatever the
  // selection; the start is found by skipping these.
  Vekt_occgroups(b, c->locPage, c->locOffset, true, g, &before, &sumG, &countBytes, &groups, false);
  c->runLeft = 255;
  c->bitByte = 0;
  c->bitsLeft = 0;
  c->bytesLeft = sumG;
  if (sumG == 0) {
    c->readPage = c->readOffset = 0;
    c->position = kVektOccEnd;
    return;
  }
  // For example, with D 10, present groups 2, 5 and 7 with one-byte counts 4, 6 and 3, and g 5:
  // the list starts 2 + 3 + 4 = 9 bytes after the locator, and bytesLeft is 6.
  Stream at{b, c->locPage, c->locOffset};
  at.skip(unsigned(b->docCount) / 8 + 1);
  at.skip(countBytes);
  at.skip(before);
  c->readPage = static_cast<uint16_t>(at.page);
  c->readOffset = static_cast<uint16_t>(at.offset);
  c->position = 0;
}

void Vekt_occbytes(VektBook* b, VektOccCursor* c, uint8_t* dst, unsigned n) {
  Vekt_pagebytes(b, dst, c->readPage, c->readOffset, n);
  Stream at{b, c->readPage, c->readOffset};
  at.skip(n);
  c->readPage = static_cast<uint16_t>(at.page);
  c->readOffset = static_cast<uint16_t>(at.offset);
  c->bytesLeft -= n;
}

void Vekt_occnext(VektBook* b, VektOccCursor* c) {
  if (c->position == kVektOccEnd) return;
  for (;;) {
    // runLeft 255 means no bit run is active, so the next byte is an item head.
    if (c->runLeft == 255) {
      if (c->bytesLeft == 0) return endList(c);
      uint8_t head[3] = {};
      Vekt_occbytes(b, c, head, 1);
      if (head[0] >= 0xE0) {
        // A run head keeps its byte count less one in the low 5 bits: 0xE2 gives runLeft 3, and
        // the largest run is 32 bytes.
        c->runLeft = static_cast<uint8_t>((head[0] & 0x1F) + 1);
        // A run announcing more bytes than the list holds ends the list.
        if (c->bytesLeft < c->runLeft) return endList(c);
        Vekt_occbytes(b, c, &c->bitByte, 1);
        c->bitsLeft = 8;
      } else {
        // The extra bytes follow the variable-length coding: none below 0x80, one below 0xC0, and
        // two from 0xC0 to 0xDF.
        const unsigned extra = head[0] < 0x80 ? 0 : head[0] < 0xC0 ? 1 : 2;
        if (c->bytesLeft < extra) return endList(c);
        if (extra) Vekt_occbytes(b, c, head + 1, extra);
        uint32_t v = 0;
        Vekt_getvint(head, &v);
        // A step moves by v + 1: from position 10, v 0 gives 11 and v 5 gives 16. The sum is
        // computed in 64 bits so that kVektOccEnd can be tested.
        const uint64_t next = uint64_t(c->position) + v + 1;
        if (next >= kVektOccEnd) return endList(c);
        c->position = static_cast<uint32_t>(next);
        return;
      }
    }
    // Inside a bit run: the next 1 bit, counting the 0 bits before it.
    uint32_t step = 1;
    // step counts zero bits and carries across run bytes: from position 10, bits 0 0 1 give step 3
    // and position 13.
    while (c->runLeft > 0 && !(c->bitByte & 0x80)) {
      while (c->bitsLeft > 0 && !(c->bitByte & 0x80)) {
        ++step;
        --c->bitsLeft;
        c->bitByte = static_cast<uint8_t>(c->bitByte << 1);
      }
      // A spent byte uses up one run byte; the next one is loaded only while the run has bytes
      // left.
      if (c->bitsLeft == 0) {
        --c->runLeft;
        if (c->runLeft > 0) {
          Vekt_occbytes(b, c, &c->bitByte, 1);
          c->bitsLeft = 8;
        }
      }
    }
    if (c->runLeft > 0) {
      const uint64_t next = uint64_t(c->position) + step;
      if (next >= kVektOccEnd) return endList(c);
      c->position = static_cast<uint32_t>(next);
      --c->bitsLeft;
      c->bitByte = static_cast<uint8_t>(c->bitByte << 1);
      return;
    }
    // Zero bits counted after the last 1 bit are dropped, so the next item steps from the last
    // position.
    c->runLeft = 255;  // the run ended without a further occurrence
  }
}

uint32_t Vekt_cursoradd(VektBook* b, VektCursorList* list, const VektOccCursor& c) {
  // The array doubles, starting from 16. A failed realloc leaves items untouched before
  // VEKT_E_NOMEM is raised, and growth may move the array, so pointers from Vekt_cursorat do not
  // survive this call.
  if (list->count == list->cap) {
    const uint32_t cap = list->cap ? list->cap * 2 : 16;
    auto* grown = static_cast<VektOccCursor*>(std::realloc(list->items, size_t(cap) * sizeof(VektOccCursor)));
    if (!grown) fail(b, VEKT_E_NOMEM);
    list->items = grown;
    list->cap = cap;
  }
  list->items[list->count++] = c;
  return list->count;
}

VektOccCursor* Vekt_cursorat(const VektCursorList* list, uint32_t n) {
  return n >= 1 && n <= list->count ? &list->items[n - 1] : nullptr;
}

void Vekt_cursorfree(VektCursorList* list) {
  std::free(list->items);
  *list = VektCursorList{};
}

uint32_t Vekt_occseek(VektBook* b, VektSearch* s, unsigned word, uint32_t x, const VektCursorList* list) {
  uint32_t best = kVektOccEnd;
  // An x of kVektOccEnd returns at once: no position can exceed it, so the advance loop would
  // never end.
  if (!s->wordRecs || x == kVektOccEnd) return best;
  const VektWordRec& w = s->wordRecs[word];
  for (unsigned k = 0; k < w.cursorCount; ++k) {
    VektOccCursor* c = Vekt_cursorat(list, uint32_t(w.firstCursor) + k);
    // A word's cursors are numbered consecutively from firstCursor; the first missing one ends the
    // scan.
    if (!c) break;
    while (c->position <= x) Vekt_occnext(b, c);
    best = std::min(best, c->position);
  }
  return best;
}

void Vekt_dirent12(VektBook* b, unsigned n, uint8_t out[kVektGroupEntry]) {
  if (!groupEntry(b, b->header, b->groupDirOffset, n, out)) fail(b, VEKT_E_DIRCHAIN);
}

void Vekt_dirent8(VektBook* b, unsigned n, uint8_t out[kVektGroupEntry]) {
  // A null libHeader means the book is no library index; the chain starts at the offset stored at
  // kVektBkiGroupDir.
  if (!b->libHeader || !groupEntry(b, b->libHeader, Vekt_getu16(b->libHeader + kVektBkiGroupDir), n, out))
    fail(b, VEKT_E_DIRCHAIN);
}

void Vekt_dirstats(VektBook* b, uint8_t out[kVektGroupEntry]) {
  // Performs the same lookup as Vekt_dirent12 for entry 1, but raises VEKT_E_OCCSTATS for a short
  // chain.
  if (!groupEntry(b, b->header, b->groupDirOffset, 1, out)) fail(b, VEKT_E_OCCSTATS);
}
