// bookfile.cpp - the book file's layout: header page, chained tables, text
// pages, word ids, dates and times, and the text-mode transfer test.
//
// Every number read from the file is outside input: offsets, counts and links
// are checked against the page before they are followed.
#include <iconv.h>

#include <array>
#include <bitset>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/book.h"
#include "storage/bookformat.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/wordlist.h"

namespace {

// Host (EBCDIC) byte -> PC byte, as a text-mode transfer rewrites a file:
// code page 500 to 850 where both have the character, other bytes unchanged.
const std::array<uint8_t, 256>& hostToPc() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    iconv_t cd = iconv_open("CP850", "IBM500");
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    for (unsigned i = 0; i < 256; ++i) {
      uint8_t out[4];
      if (Vekt_iconvbyte(cd, static_cast<uint8_t>(i), out, sizeof out) == 1) t[i] = out[0];
    }
    iconv_close(cd);
    return t;
  }();
  return table;
}

// Position of a PC byte in the host-to-PC table (the host byte it came from).
uint8_t pcToHost(uint8_t pc) {
  const auto& t = hostToPc();
  for (unsigned i = 0; i < 256; ++i)
    if (t[i] == pc) return static_cast<uint8_t>(i);
  return pc;
}

// Start of a chained-table part whose 4-byte head and `count` entries must
// lie inside the page.
const uint8_t* partAt(VektBook* b, const uint8_t* page, unsigned offset) {
  if (offset + kVektPartEntries > kVektPageSize) fail(b, VEKT_E_CHAIN);
  const uint8_t* part = page + offset;
  if (offset + kVektPartEntries + 2u * Vekt_getu16(part + kVektPartCount) > kVektPageSize)
    fail(b, VEKT_E_CHAIN);
  return part;
}

}  // namespace

bool Vekt_chkxfer(VektBook* b, uint64_t size) {
  FILE* f = b->h.file;
  if (!f) return false;
  if (size == 0 && fseeko(f, 0, SEEK_END) == 0) {
    const off_t end = ftello(f);
    size = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  uint8_t nb[2] = {};
  if (fseeko(f, static_cast<off_t>(b->h.offset), SEEK_SET) != 0 || std::fread(nb, 1, 2, f) != 2) return false;
  // A text-mode copy turned every 4096-byte block into 4098 bytes (a line end
  // added) and every host byte into its PC form.
  const unsigned n = unsigned(pcToHost(nb[0])) << 8 | pcToHost(nb[1]);
  if (uint64_t(n) + 1 >= size / 4098) return false;
  uint8_t test[kVektPageSize];
  const uint64_t at = b->h.offset + uint64_t(n) * 4098;
  if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(test, 1, sizeof test, f) != sizeof test)
    return false;
  return test[kVektHdrDateSep1] == kVektDateSepPc && test[kVektHdrDateSep2] == kVektDateSepPc;
}

void Vekt_rdhdr(VektBook* b) {
  VektSession* s = b->h.session;
  uint16_t code = 0;
  uint8_t* hp = Vekt_pageget(s, &b->h, 1, VEKT_BUF_WORK, &code);
  if (code) fail(b, code);
  b->header = hp;

  if (hp[kVektHdrDateSep1] != kVektDateSep || hp[kVektHdrDateSep2] != kVektDateSep) {
    fail(b, Vekt_chkxfer(b, b->rangeLength) ? VEKT_E_TEXTMODE : VEKT_E_SHORT);
  }

  const uint8_t* version = hp + kVektHdrVersion;
  if (version[0] != kVektVersionBlank || version[1] != kVektVersionOne || version[2] != kVektVersionDot)
    fail(b, VEKT_E_VERSION);
  const uint16_t cpField = Vekt_getu16(hp + kVektHdrCodePage);
  unsigned encoding = 0;
  switch (version[3]) {
    case 0xF0:
      b->version = 1;
      encoding = 351;
      break;
    case 0xF1:
      b->version = 1;
      encoding = cpField ? cpField : 351;
      break;
    case 0xF2:
      b->version = 2;
      encoding = cpField;
      break;
    case 0xF3:
      b->version = 3;
      encoding = 1;
      break;
    default: fail(b, VEKT_E_VERSION);
  }
  Vekt_setcodetab(b, encoding, s->codePage);
  b->encoding = static_cast<uint16_t>(encoding);

  b->n1 = hp[kVektHdrN1];
  if (b->n1 > kVektMaxN1) fail(b, VEKT_E_SHORT);
  b->n2 = hp[kVektHdrN2];
  const uint16_t pages = Vekt_getu16(hp + kVektHdrPageCount);
  b->postDirOffset = Vekt_getu16(hp + kVektHdrPostDirOffset);
  b->postDirPage = Vekt_getu16(hp + kVektHdrPostDirPage);
  const uint16_t tabOffset = Vekt_getu16(hp + kVektHdrCodeTab1);
  if (b->n1 && (tabOffset < kVektHdrFieldsEnd || tabOffset + 2u * b->n1 > kVektPageSize))
    fail(b, VEKT_E_SHORT);
  b->codeTab1 = hp + tabOffset;
  b->maxCacheCode = Vekt_getu16(hp + kVektHdrMaxCacheCode);
  b->rootOffset = Vekt_getu16(hp + kVektHdrWordRoot);
  b->x = Vekt_getu16(hp + kVektHdrX);
  b->lastId2 = uint32_t(b->x) + uint32_t(b->n1) * 256 - 1;
  b->root3Page = Vekt_getu16(hp + kVektHdrRoot3Page);
  b->t1Offset = Vekt_getu16(hp + kVektHdrT1Offset);
  b->recordCount = Vekt_getu16(hp + kVektHdrRecordCount);
  b->t1Count = Vekt_getu16(hp + kVektHdrT1Count);
  b->firstTextPage = Vekt_getu16(hp + kVektHdrFirstTextPage);
  b->t2Offset = Vekt_getu16(hp + kVektHdrT2Offset);
  b->topicCount = Vekt_getu16(hp + kVektHdrTopicCount);
  b->relChainOffset = Vekt_getu16(hp + kVektHdrRelChain);
  b->variantPage = Vekt_getu16(hp + kVektHdrVariantPage);
  b->partnerPage = Vekt_getu16(hp + kVektHdrPartnerPage);
  b->compoundPage = Vekt_getu16(hp + kVektHdrCompoundPage);
  b->recMapBytes = static_cast<uint16_t>((uint32_t(b->recordCount) + 8) / 8);
  b->firstId2 = uint32_t(b->n1) << 8;
  if (b->version == 3) {
    b->has3 = Vekt_getu32(hp + kVektHdrThreeByteIds);
    b->groupDirOffset = Vekt_getu16(hp + kVektHdrGroupDirOffset);
    b->keyDirOffset = Vekt_getu16(hp + kVektHdrKeyDirOffset);
    b->keyDirPage = Vekt_getu16(hp + kVektHdrKeyDirPage);
    b->rangeEnd0 = Vekt_getu16(hp + kVektHdrRangeEnd0);
    b->rangeEnd1 = Vekt_getu16(hp + kVektHdrRangeEnd1);
    b->rangeEnd3 = Vekt_getu32(hp + kVektHdrRangeEnd3);
    b->rangeEnd8 = Vekt_getu32(hp + kVektHdrRangeEnd8);
    b->offTablePage = Vekt_getu16(hp + kVektHdrOffTablePage);
    b->v3RelPage = Vekt_getu16(hp + kVektHdrV3RelPage);
  }
  b->h.pageCount = pages;
  b->h.writeFlag = 0;

  if (b->version == 3 && b->has3) {
    // The first word of the 3-byte-id list decides which list a word is in.
    const uint8_t id[3] = {b->n2, 0, 0};
    const VektWchar* w = Vekt_wordbyid(b, id);
    std::memcpy(b->first3, w + 1, w[0] * sizeof(VektWchar));
    b->first3[w[0]] = 0;
  }
}

namespace {

// Entries of the chained table at headerOffset, read part by part without
// raising: the read stops at the chain's end or at the first part that a
// lookup would refuse (or could not read), leaving later entries to it.
void loadChain(VektBook* b, VektChainCache& c) {
  c.loaded = true;
  std::vector<uint16_t> entries;
  auto take = [&](const uint8_t* page, unsigned offset) {
    if (offset + kVektPartEntries > kVektPageSize) return false;
    const uint8_t* part = page + offset;
    const unsigned count = Vekt_getu16(part + kVektPartCount);
    if (offset + kVektPartEntries + 2 * count > kVektPageSize) return false;
    for (unsigned i = 0; i < count; ++i) entries.push_back(Vekt_getu16(part + kVektPartEntries + 2 * i));
    return true;
  };
  if (take(b->header, c.headerOffset)) {
    std::vector<bool> seen(size_t(b->h.pageCount) + 1);
    uint16_t next = Vekt_getu16(b->header + c.headerOffset + kVektPartNext);
    while (next != 0 && next <= b->h.pageCount && next != 1 && !seen[next]) {
      seen[next] = true;
      uint16_t code = 0;
      const uint8_t* page = Vekt_pageget(b->h.session, &b->h, next, VEKT_BUF_DATA, &code);
      if (code) break;
      const bool whole = take(page, 0);
      const uint16_t link = Vekt_getu16(page + kVektPartNext);
      Vekt_pagerel(b->h.session, &b->h, next, &code);
      if (!whole) break;
      next = link;
    }
  }
  if (entries.empty()) return;
  c.entries = static_cast<uint16_t*>(std::malloc(entries.size() * sizeof(uint16_t)));
  if (!c.entries) return;  // no room: every lookup walks the chain
  std::memcpy(c.entries, entries.data(), entries.size() * sizeof(uint16_t));
  c.count = static_cast<uint32_t>(entries.size());
}

// The book's cache of the table at headerOffset, loaded on first use; null
// when both caches serve other tables.
const VektChainCache* chainCache(VektBook* b, uint16_t headerOffset) {
  for (VektChainCache& c : b->chains) {
    if (c.loaded && c.headerOffset == headerOffset) return &c;
    if (!c.loaded) {
      c.headerOffset = headerOffset;
      loadChain(b, c);
      return &c;
    }
  }
  return nullptr;
}

}  // namespace

uint16_t Vekt_tblget(VektBook* b, uint16_t headerOffset, unsigned n) {
  const VektChainCache* c = chainCache(b, headerOffset);
  if (c && n >= 1 && n <= c->count) return c->entries[n - 1];
  // Past what the copy holds: walk the chain as stored.
  if (n == 0) fail(b, VEKT_E_CHAIN);
  const uint8_t* part = partAt(b, b->header, headerOffset);
  VektPageHold held;
  std::optional<std::bitset<65536>> seen;  // pages of the chain, once a link is followed
  while (Vekt_getu16(part + kVektPartCount) < n) {
    n -= Vekt_getu16(part + kVektPartCount);
    const uint16_t next = Vekt_getu16(part + kVektPartNext);
    if (!seen) seen.emplace().set(1);
    if (next == 0 || next > b->h.pageCount || seen->test(next)) fail(b, VEKT_E_CHAIN);
    seen->set(next);
    held = Vekt_holdpage(b->h.session, &b->h, next, b->frame);
    part = partAt(b, held.data(), 0);
  }
  return Vekt_getu16(part + kVektPartEntries + 2 * (n - 1));
}

unsigned Vekt_tblfind(VektBook* b, uint16_t headerOffset, unsigned count, unsigned key) {
  if (count == 0) return 0;
  int low = 1, high = static_cast<int>(count), middle = 0;
  bool below = false;
  while (low <= high) {
    middle = (low + high) / 2;
    const unsigned entry = Vekt_tblget(b, headerOffset, static_cast<unsigned>(middle));
    if (key < entry) {
      high = middle - 1;
      below = true;
    } else if (key > entry) {
      low = middle + 1;
      below = false;
    } else {
      return static_cast<unsigned>(middle);
    }
  }
  return static_cast<unsigned>(below ? middle - 1 : middle);
}

VektPageHold Vekt_textpage(VektBook* b, unsigned page, unsigned* used) {
  VektPageHold held = Vekt_holdpage(b->h.session, &b->h, page, b->frame);
  const unsigned u = Vekt_getu16(held.data() + kVektTextUsed);
  if (u < 5 || u > kVektPageSize) fail(b, VEKT_E_PAGELEN);
  *used = u;
  return held;
}

unsigned Vekt_widlen(const VektBook* b, const uint8_t* p) {
  if (b->version == 3) return (b->libKind || (b->has3 && p[0] >= b->n2)) ? 3 : 2;
  return b->wl.idWidth == 2 ? 2 : 3;
}

uint32_t Vekt_getwid(const VektBook* b, const uint8_t* p) {
  if (Vekt_widlen(b, p) == 3) return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return uint32_t(p[0]) << 8 | p[1];
}

void Vekt_fmtdatetime(const VektBook* b, const uint8_t* date, const uint8_t* time, VektWchar out[18]) {
  auto put = [&](const uint8_t* in, VektWchar* o) {
    for (int i = 0; i < 8; ++i) {
      const VektWchar c = in[i] ? b->codeTable[in[i]] : VektWchar(' ');
      o[i] = c;
    }
  };
  put(date, out);
  out[8] = ' ';
  put(time, out + 9);
  out[17] = 0;
  if (out[0] == ' ') out[0] = '0';
}
