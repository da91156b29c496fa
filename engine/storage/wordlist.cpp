// wordlist.cpp - the word list: B-tree descent, leaf items, exact and reverse
// lookups with the reverse-lookup cache, and the byte-to-character tables of
// host-encoded books.
//
// Node, entry, key and item lengths come from the file: each is checked
// against its page and its parent before a byte of it is read.
#include "storage/wordlist.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "storage/bytes.h"
#include "storage/chartab.h"

namespace {

// ---- Code tables ---------------------------------------------------------------

using CodeTable = std::array<uint16_t, 256>;
// One override of a code table: the byte and the character it is given, written over whatever the
// iconv step left there.
struct Fix {
  uint8_t byte;
  uint16_t ch;
};

// Bytes from..to of an EBCDIC code page through glibc's iconv data.
void fromIconv(CodeTable& t, const char* charset, unsigned from, unsigned to) {
  // When the system cannot convert from the charset, the table keeps what it had, which for the
  // callers here is kVektNoChar outside the fixes.
  iconv_t cd = iconv_open("UTF-16BE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (unsigned i = from; i <= to; ++i) {
    uint8_t out[8];
    // Only a conversion that gives exactly two output bytes is taken, assembled with out[0] as the
    // high byte; a byte whose result has any other length keeps its entry.
    if (Vekt_iconvbyte(cd, static_cast<uint8_t>(i), out, sizeof out) == 2)
      t[i] = static_cast<uint16_t>(out[0] << 8 | out[1]);
  }
  iconv_close(cd);
}

void apply(CodeTable& t, std::initializer_list<Fix> fixes) {
  // Fixes are written in list order, so a later fix for the same byte would win.
  for (const Fix& f : fixes) t[f.byte] = f.ch;
}

// Table 0: bytes 0x40 to 0xFE through IBM500, then the fixes, which also give characters to bytes
// below 0x40. Every byte that neither step fills, 0xFF included, stays kVektNoChar.
CodeTable makeTable0() {
  CodeTable t;
  t.fill(kVektNoChar);
  fromIconv(t, "IBM500", 0x40, 0xFE);
  apply(t, {{0xBF, 0x2502}, {0x01, 0x0001}, {0x04, 0x2666}, {0x09, 0x25CB}, {0x10, 0x25BA}, {0x14, 0x2191},
            {0x15, 0x2193}, {0x1B, 0x2510}, {0x1C, 0x250C}, {0x1E, 0x2514}, {0x1F, 0x2518}, {0x20, 0x00D7},
            {0x21, 0x2551}, {0x22, 0x2550}, {0x23, 0x2554}, {0x24, 0x2566}, {0x26, 0x2557}, {0x28, 0x2584},
            {0x29, 0x2580}, {0x2A, 0x2192}, {0x2B, 0x2190}, {0x2C, 0x253C}, {0x2D, 0x2500}, {0x2E, 0x2265},
            {0x2F, 0x2264}, {0x30, 0x2560}, {0x31, 0x256C}, {0x32, 0x2563}, {0x33, 0x255A}, {0x34, 0x2569},
            {0x35, 0x255D}, {0x36, 0xE936}, {0x37, 0x258C}, {0x38, 0x2588}, {0x39, 0x2590}, {0x3A, 0x25A0},
            {0x3B, 0x252C}, {0x3D, 0x251C}, {0x3E, 0x2534}, {0x3F, 0x2524}});
  return t;
}

CodeTable makeTable1() {
  CodeTable t;
  t.fill(kVektNoChar);
  const std::pair<unsigned, unsigned> ranges[] = {
      {0x40, 0x40}, {0x4A, 0x50}, {0x5A, 0x5E}, {0x60, 0x61}, {0x6A, 0x6F}, {0x79, 0x7F}, {0x81, 0x89},
      {0x91, 0x99}, {0xA1, 0xA9}, {0xC0, 0xC9}, {0xD0, 0xD9}, {0xE0, 0xE0}, {0xE2, 0xE9}, {0xF0, 0xF9}};
  // Only the listed ranges go through IBM037; bytes between them stay kVektNoChar unless a fix
  // below names them.
  for (auto [lo, hi] : ranges) fromIconv(t, "IBM037", lo, hi);
  apply(t, {{0x5F, 0x005E}, {0x71, 0x00AC}, {0x77, 0x00B0}, {0x8A, 0x2191}, {0x8B, 0x2193}, {0x8F, 0x2192},
            {0x9C, 0x00A4}, {0x9D, 0x25CB}, {0x9E, 0x00B1}, {0x9F, 0x2190}, {0xAD, 0x005B}, {0xB5, 0x25A0},
            {0xB6, 0x00D7}, {0xB8, 0x00F7}, {0xB9, 0x2666}, {0xBA, 0x25BC}, {0xBB, 0x25B2}, {0xBD, 0x005D},
            {0xBF, 0x2502}, {0x01, 0x0001}, {0x02, 0x0002}, {0x08, 0x2580}, {0x10, 0x25BA}, {0x18, 0x2588},
            {0x1B, 0x2510}, {0x1C, 0x250C}, {0x1E, 0x2514}, {0x1F, 0x2518}, {0x28, 0x2584}, {0x2B, 0x00A7},
            {0x2C, 0x253C}, {0x2D, 0x2500}, {0x31, 0x00B9}, {0x32, 0x00B2}, {0x33, 0x00B3}, {0x36, 0xE936},
            {0x3A, 0x00B6}, {0x3B, 0x252C}, {0x3D, 0x251C}, {0x3E, 0x2534}, {0x3F, 0x2524}});
  return t;
}

CodeTable makeTable2() {
  CodeTable t;
  t.fill(kVektNoChar);
  fromIconv(t, "IBM500", 0x40, 0xFE);
  // After the IBM500 fill these bytes are set back to kVektNoChar, and none of the fixes that
  // follow names them, so they read as no character.
  for (uint8_t none : {0x8F, 0x90, 0xA1, 0xB1, 0xB5, 0xB6, 0xBD, 0xBE, 0xE1}) t[none] = kVektNoChar;
  apply(t, {{0xB0, 0x0063}, {0xB4, 0x0040}, {0xBA, 0x005E}, {0xBF, 0x2551}, {0x01, 0x0001}, {0x04, 0x006F},
            {0x09, 0xFFEE}, {0x10, 0x25BA}, {0x14, 0xFFEA}, {0x15, 0xFFEC}, {0x1B, 0x2557}, {0x1C, 0x2554},
            {0x1E, 0x255A}, {0x1F, 0x255D}, {0x21, 0x2551}, {0x22, 0x2550}, {0x23, 0x2554}, {0x24, 0x2566},
            {0x26, 0x2557}, {0x28, 0x2584}, {0x29, 0x2580}, {0x2A, 0xFFEB}, {0x2B, 0xFFE9}, {0x2C, 0x256C},
            {0x2D, 0x2550}, {0x2E, 0x2265}, {0x2F, 0x2264}, {0x30, 0x2560}, {0x31, 0x256C}, {0x32, 0x2563},
            {0x33, 0x255A}, {0x34, 0x2569}, {0x35, 0x255D}, {0x36, 0xE936}, {0x37, 0x258C}, {0x38, 0x2588},
            {0x39, 0x2590}, {0x3A, 0xE93A}, {0x3B, 0x2566}, {0x3C, 0xE93C}, {0x3D, 0x2560}, {0x3E, 0x2569},
            {0x3F, 0x2563}});
  return t;
}

// ---- Word-list pages -------------------------------------------------------------

// A word-list page, kept in the pool; never released by the reader.
const uint8_t* wlpage(VektBook* b, unsigned page) {
  // Page 0 and pages beyond the file's page count are refused as a damaged tree before any read.
  // Pages are asked for as kept pages, which go to the pool's FIFO rather than the data ring.
  if (page == 0 || page > b->h.pageCount) fail(b, VEKT_E_NODELEVEL);
  uint16_t code = 0;
  const uint8_t* p = Vekt_pageget(b->h.session, &b->h, page, VEKT_BUF_KEPT, &code);
  if (code) fail(b, code);
  return p;
}

// Encoding 1 stores each character in two bytes read by Vekt_getu16; every other encoding stores
// one byte, mapped through the book's code table by storedChar.
unsigned unitBytes(const VektBook* b) { return b->encoding == 1 ? 2 : 1; }

VektWchar storedChar(const VektBook* b, const uint8_t* p) {
  return b->encoding == 1 ? Vekt_getu16(p) : b->codeTable[*p];
}

VektWchar* cur(VektBook* b) { return b->wl.word; }

void lowerWord(VektBook* b) {
  VektWchar* w = cur(b);
  for (unsigned i = 1; i <= w[0]; ++i) w[i] = Vekt_wllower(b, w[i]);
}

void upperWord(VektBook* b) {
  VektWchar* w = cur(b);
  for (unsigned i = 1; i <= w[0]; ++i) w[i] = Vekt_wlupper(b, w[i]);
}

// Appends n stored characters from p to the current word (12008 past 128).
void appendChars(VektBook* b, const uint8_t* p, unsigned n) {
  VektWchar* w = cur(b);
  if (w[0] + n > kVektWordMax) fail(b, VEKT_E_WORDLONG);
  for (unsigned i = 0; i < n; ++i) w[1 + w[0] + i] = storedChar(b, p + i * unitBytes(b));
  w[0] = static_cast<VektWchar>(w[0] + n);
}

// Applies (decode) or only counts (skip) the item at the cursor. Returns
// false at the entry end, or before a new-word item when stopAtNew is set.
bool item(VektBook* b, bool decode, bool stopAtNew) {
  // The item header packs a kind into its top two bits and a count c into the low six. Kinds 0 and
  // 2 change case: the whole word goes upper (0) or lower (2), then the c listed positions are
  // flipped back. Kind 1 keeps the first c characters and appends m new ones. Kind 3 replaces the
  // word with c characters. Bit 0x40 is set exactly for kinds 1 and 3, which begin a new family.
  VektWordCursor& wl = b->wl;
  if (wl.offset >= wl.entryEnd) return false;
  const uint8_t* p = wlpage(b, wl.page);
  const uint8_t* it = p + wl.offset;
  const uint8_t* end = p + wl.entryEnd;
  const unsigned kind = it[0] >> 6;
  const unsigned c = it[0] & 0x3F;
  // A stop here happens before the item is consumed, so the cursor stays on the new-word item and
  // the next call starts there.
  if ((it[0] & 0x40) && stopAtNew) return false;
  const unsigned ub = unitBytes(b);
  VektWchar* w = cur(b);
  unsigned size = 0;
  switch (kind) {
    case 0:
    case 2: {
      size = 1 + c;
      if (it + size > end) fail(b, VEKT_E_WORDLONG);
      if (decode) {
        kind == 0 ? upperWord(b) : lowerWord(b);
        for (unsigned i = 0; i < c; ++i) {
          const unsigned at = it[1 + i];
          // Positions at or beyond the current word length are ignored rather than refused.
          if (at < w[0]) w[1 + at] = kind == 0 ? Vekt_wllower(b, w[1 + at]) : Vekt_wlupper(b, w[1 + at]);
        }
      }
      break;
    }
    // Example with one-byte units: header 0x43 gives kind 1 and c = 3, and a second byte of 0x02
    // gives m = 2, so size is 2 + 2 = 4. The word keeps its first three characters and takes two
    // new ones.
    case 1: {
      if (it + 2 > end) fail(b, VEKT_E_WORDLONG);
      const unsigned m = it[1] & 0x3F;
      size = 2 + m * ub;
      // A kept prefix longer than the current word means a damaged item.
      if (it + size > end || c > w[0]) fail(b, VEKT_E_WORDLONG);
      w[0] = static_cast<VektWchar>(c);
      if (decode) lowerWord(b);
      // Even when only skipping, kinds 1 and 3 rebuild the characters (without the case step), so
      // a later prefix item has characters to keep.
      appendChars(b, it + 2, m);
      break;
    }
    default: {
      size = 1 + c * ub;
      if (it + size > end) fail(b, VEKT_E_WORDLONG);
      if (decode) lowerWord(b);
      appendChars(b, it + 1, c);
      break;
    }
  }
  // Every item is one word number; only kinds 1 and 3 (odd kind) move the family base to it.
  ++wl.wordNumber;
  if (kind & 1) wl.base = wl.wordNumber;
  wl.offset = static_cast<uint16_t>(wl.offset + size);
  return true;
}

// Compares an entry's key with a search key: units of `ub` bytes, unsigned,
// shorter first on a common part.
int keycmp(const uint8_t* ekey, unsigned elen, const uint8_t* key, unsigned klen, unsigned ub) {
  // Example: keys "ab" and "abc" agree on two units, then the shorter entry key sorts first and
  // the result is -1.
  const unsigned n = elen < klen ? elen : klen;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned a = ub == 2 ? Vekt_getu16(ekey + 2 * i) : ekey[i];
    const unsigned k = ub == 2 ? Vekt_getu16(key + 2 * i) : key[i];
    if (a != k) return a < k ? -1 : 1;
  }
  return elen == klen ? 0 : (elen < klen ? -1 : 1);
}

}  // namespace

// The three tables are built once, on the first call, as function-local statics. Any index other
// than 1 or 2 gives table 0.
const uint16_t* Vekt_codetable(int which) {
  static const CodeTable t0 = makeTable0();
  static const CodeTable t1 = makeTable1();
  static const CodeTable t2 = makeTable2();
  return which == 1 ? t1.data() : which == 2 ? t2.data() : t0.data();
}

void Vekt_setcodetab(VektBook* b, unsigned encoding, int sessionCodePage) {
  // Encoding 351 always takes table 1. Encodings 1 and 500 take table 2 for the listed session
  // code pages and table 0 otherwise; any other encoding fails. An encoding-1 book still gets a
  // table, though storedChar does not read it.
  if (encoding == 351) {
    b->codeTable = Vekt_codetable(1);
  } else if (encoding == 1 || encoding == 500) {
    switch (sessionCodePage) {
      case 932:
      case 938:
      case 942:
      case 948:
      case 949:
      case 950:
      case 1381: b->codeTable = Vekt_codetable(2); break;
      default: b->codeTable = Vekt_codetable(0);
    }
  } else {
    fail(b, VEKT_E_ENCODING);
  }
}

// Kind 2 seeks a word of keyLen characters, first converted into the list's stored form; kind 1
// seeks a 3-byte id key copied as it is. Result 0 leaves the cursor on the items of the leaf entry
// found; result 1 means not found.
int Vekt_idxseek(VektBook* b, int kind, const void* key, unsigned keyLen) {
  // The key in the list's stored form.
  uint8_t kb[2 * 256];
  unsigned klen = 0;
  const unsigned ub = unitBytes(b);
  const auto* wkey = static_cast<const VektWchar*>(key);
  if (kind == 2) {
    // kb holds 256 characters at two bytes each, so a longer word is reported not found.
    if (keyLen > 256) return 1;
    klen = keyLen;
    for (unsigned i = 0; i < keyLen; ++i) {
      if (ub == 2)
        Vekt_putu16(kb + 2 * i, wkey[i]);
      else
        kb[i] = Vekt_wlhostchr(b, wkey[i]);
    }
  } else {
    std::memcpy(kb, key, 3);
  }

  // Without a second tree, ids are 2 bytes wide and the search starts on page 1 at the book's root
  // offset.
  unsigned width = 2, page = 1, offset = b->rootOffset;
  // A version 3 book with has3 keeps 3-byte ids in a second tree. An id key whose first byte
  // reaches n2, or a word sorting at or after first3, goes to that tree's root at offset 0 of
  // root3Page.
  if (b->version == 3 && b->has3) {
    bool second = false;
    if (kind == 1) {
      second = kb[0] >= b->n2;
    } else {
      // Vekt_wstrcmp needs a terminated copy; keyLen is at most 256 here, so t has room for the
      // terminator.
      VektWchar t[257];
      std::memcpy(t, wkey, keyLen * sizeof(VektWchar));
      t[keyLen] = 0;
      second = Vekt_wstrcmp(t, b->first3) >= 0;
    }
    if (second) width = 3, page = b->root3Page, offset = 0;
  }
  b->wl.idWidth = static_cast<uint16_t>(width);
  // In a version 2 book a 2-byte id above lastId2 is not found without any page read; for example
  // bytes 0x01 0x2C give 300, above a lastId2 of 299.
  if (b->version == 2 && kind == 1 && width == 2 && (uint32_t(kb[0]) << 8 | kb[1]) > b->lastId2) return 1;

  const uint8_t* p = wlpage(b, page);
  if (offset + kVektNodeEntries > kVektPageSize) fail(b, VEKT_E_NODELEVEL);
  unsigned level = p[offset + kVektNodeLevel];
  unsigned end = offset + Vekt_getu16(p + offset + kVektNodeEnd);
  unsigned pos = offset + kVektNodeEntries;
  if (level > 5) fail(b, VEKT_E_NODELEVEL);
  if (end < pos || end > kVektPageSize) fail(b, VEKT_E_NODELEVEL);

  // Pages the descent has entered: a level-3 child page may carry any level,
  // so a page met again means the tree loops.
  std::vector<unsigned> visited{page};
  for (;;) {
    // Last entry not above the key.
    unsigned keptStart = 0, keptEnd = 0;
    // Entries are sorted, so the scan keeps the last entry whose key is not above the search key
    // and stops at the first greater key or at an equal one.
    while (pos < end) {
      const uint8_t* c = p + pos;
      unsigned len = 0;
      if (!Vekt_getlen(c, p + end, len)) fail(b, VEKT_E_WORDLONG);
      const unsigned es = static_cast<unsigned>(c - p);
      const unsigned ee = es + len;
      // An entry must at least hold its id and the byte that follows it.
      if (ee > end || len < width + 1) fail(b, VEKT_E_WORDLONG);
      int cmp;
      if (kind == 1) {
        // Id keys compare the entry's leading width bytes; with width 2 the third key byte plays
        // no part.
        cmp = std::memcmp(p + es, kb, width);
      } else {
        const unsigned n = p[es + width];
        if (es + width + 1 + n * ub > ee) fail(b, VEKT_E_WORDLONG);
        cmp = keycmp(p + es + width + 1, n, kb, klen, ub);
      }
      if (cmp > 0) break;
      keptStart = es, keptEnd = ee;
      if (cmp == 0) break;
      pos = ee;
    }
    // A key below the first entry of a node is not found.
    if (!keptEnd) return 1;

    // At a leaf, the entry's leading id is the number of its first word. The cursor is placed just
    // behind the id, where Vekt_idxword reads that word.
    if (level == 0) {
      VektWordCursor& wl = b->wl;
      wl.page = static_cast<uint16_t>(page);
      uint32_t id = 0;
      for (unsigned i = 0; i < width; ++i) id = id << 8 | p[keptStart + i];
      wl.wordNumber = wl.base = id;
      wl.offset = static_cast<uint16_t>(keptStart + width);
      wl.entryEnd = static_cast<uint16_t>(keptEnd);
      return 0;
    }
    const unsigned keyChars = p[keptStart + width];
    const unsigned data = keptStart + width + 1 + keyChars * ub;
    if (data > keptEnd) fail(b, VEKT_E_WORDLONG);
    // Level 3 entries name a child page in two bytes after their key; at other levels the children
    // sit inside the entry itself, so the descent narrows to the entry's data and drops one level.
    if (level == 3) {
      if (data + 2 > keptEnd) fail(b, VEKT_E_WORDLONG);
      page = Vekt_getu16(p + data);
      // The same page met twice would loop the descent, so it is refused as damage.
      if (std::find(visited.begin(), visited.end(), page) != visited.end()) fail(b, VEKT_E_NODELEVEL);
      visited.push_back(page);
      p = wlpage(b, page);
      const unsigned child = p[kVektNodeLevel];
      if (child > 5) fail(b, VEKT_E_NODELEVEL);
      level = child;
      end = Vekt_getu16(p + kVektNodeEnd);
      pos = kVektNodeEntries;
      if (end < pos || end > kVektPageSize) fail(b, VEKT_E_NODELEVEL);
    } else {
      --level;
      pos = data;
      end = keptEnd;
    }
  }
}

// Reads the entry's first word: a length byte, then n stored units. It must follow a successful
// Vekt_idxseek, since it replaces the current word instead of applying an item.
void Vekt_idxword(VektBook* b) {
  VektWordCursor& wl = b->wl;
  const uint8_t* p = wlpage(b, wl.page);
  if (wl.offset >= wl.entryEnd) fail(b, VEKT_E_WORDLONG);
  const unsigned n = p[wl.offset];
  if (n + 1 > kVektWordMax || wl.offset + 1u + n * unitBytes(b) > wl.entryEnd) fail(b, VEKT_E_WORDLONG);
  wl.word[0] = 0;
  appendChars(b, p + wl.offset + 1, n);
  wl.offset = static_cast<uint16_t>(wl.offset + 1 + n * unitBytes(b));
}

// With newWords false the step stops before a new-word item, so it moves only within the current
// family.
int Vekt_idxnext(VektBook* b, bool newWords) { return item(b, true, !newWords) ? 1 : 0; }

// A negative n skips to the end of the current family and gives 1 when the entry still holds items
// (the next family begins there). A count n gives 0 when the entry ends first.
int Vekt_idxskip(VektBook* b, int n) {
  if (n < 0) {
    while (item(b, false, true)) {
    }
    return b->wl.offset < b->wl.entryEnd ? 1 : 0;
  }
  for (int i = 0; i < n; ++i)
    if (!item(b, false, false)) return 0;
  return 1;
}

// The cursor only moves forward. It skips d - 1 items and decodes the last; for example, from word
// 100, asking for 103 skips two items and decodes the third.
const VektWchar* Vekt_idxgoto(VektBook* b, uint32_t wanted) {
  if (wanted < b->wl.wordNumber) fail(b, VEKT_E_WORDBEHIND);
  const uint32_t d = wanted - b->wl.wordNumber;
  if (d != 0) {
    if (d - 1 != 0) {
      // Each item takes at least one byte, so an entry cannot hold more.
      if (d - 1 > kVektPageSize) fail(b, VEKT_E_WORDBEHIND);
      Vekt_idxskip(b, static_cast<int>(d - 1));
    }
    if (!Vekt_idxnext(b, true)) fail(b, VEKT_E_WORDBEHIND);
  }
  return b->wl.word;
}

// Tests only for equality, with 0 for the same length and units and 1 otherwise, so it gives no
// order.
int Vekt_wordcmp(const VektWchar* a, const VektWchar* b) {
  if (a[0] != b[0]) return 1;
  return std::memcmp(a + 1, b + 1, a[0] * sizeof(VektWchar)) == 0 ? 0 : 1;
}

int Vekt_wordfind(VektBook* b, const VektWchar* word, VektWordRef* out) {
  const unsigned n = word[0];
  if (n > kVektWordMax) return 1;
  VektWchar w0[1 + kVektWordMax + 1];
  w0[0] = static_cast<VektWchar>(n);
  for (unsigned i = 1; i <= n; ++i) w0[i] = Vekt_wllower(b, word[i]);

  if (Vekt_idxseek(b, 2, w0 + 1, n)) return 1;
  Vekt_idxword(b);
  // Families are walked by their base words, lower-case, within the single entry found; a word
  // whose family lies in a later entry is not found here.
  while (Vekt_wordcmp(cur(b), w0) != 0) {
    if (!Vekt_idxskip(b, -1)) return 1;
    Vekt_idxnext(b, true);
  }
  VektWordRef r;
  r.first = r.exact = b->wl.base;
  // The exact-case form is looked for only among the family's own items; exact becomes 0 when the
  // family has none.
  while (Vekt_wordcmp(cur(b), word) != 0) {
    if (!Vekt_idxnext(b, false)) {
      r.exact = 0;
      break;
    }
    ++r.exact;
  }
  Vekt_idxskip(b, -1);
  // After skipping to the family's end, the word number is its last member; for example, base 40
  // and members up to 42 give a count of 3.
  r.count = b->wl.wordNumber - r.first + 1;
  *out = r;
  return 0;
}

namespace {

const VektWchar* byNumber(VektBook* b, const uint8_t* id) {
  // The id width follows the first byte, as in Vekt_idxseek; for example, 2-byte id 0x01 0x2C
  // seeks that entry and moves on to word 300.
  const unsigned width = (b->version == 3 && b->has3 && id[0] >= b->n2) ? 3 : 2;
  const uint8_t key[3] = {id[0], id[1], static_cast<uint8_t>(width == 3 ? id[2] : 0)};
  if (Vekt_idxseek(b, 1, key, 3)) fail(b, VEKT_E_WORDNOTFOUND);
  Vekt_idxword(b);
  const uint32_t wanted =
      width == 3 ? uint32_t(id[0]) << 16 | uint32_t(id[1]) << 8 | id[2] : uint32_t(id[0]) << 8 | id[1];
  return Vekt_idxgoto(b, wanted);
}

}  // namespace

// A first byte at or above n1 is a word number. Below it is a code f, which is resolved through
// codeTab1 and copied into the cache page. Unit 0 of the cache holds the next free byte offset,
// and unit 1 + f holds the byte offset of f's length-prefixed copy, 0 while f is uncached.
const VektWchar* Vekt_wordbyid(VektBook* b, const uint8_t* id) {
  if (id[0] >= b->n1) return byNumber(b, id);

  const unsigned f = id[0];
  uint16_t* cache = b->cachePage;
  auto* bytes = reinterpret_cast<uint8_t*>(cache);
  if (cache[1 + f]) return reinterpret_cast<const VektWchar*>(bytes + cache[1 + f]);
  if (f > b->maxCacheCode) fail(b, VEKT_E_CODEHIGH);
  // Table entries are 2-byte ids; one whose first byte reaches N2 of a book
  // with 3-byte ids is read as that id with a zero third byte.
  const uint8_t tid[3] = {b->codeTab1[2 * f], b->codeTab1[2 * f + 1], 0};
  // The table entry must itself be a word number, so one code cannot lead to another.
  if (tid[0] < b->n1) fail(b, VEKT_E_CODECHAIN);
  const VektWchar* w = byNumber(b, tid);
  const unsigned c = w[0];
  const unsigned next = cache[0];
  // A copy that would pass byte 4093, or a free offset below kVektCacheEmpty, is not cached, and
  // the cursor's word is returned instead. Example: a next of 300 and 5 characters copy 12 bytes
  // to 300 to 311, and next becomes 312.
  if (next + 2 * c > 4093 || next < kVektCacheEmpty) return w;
  std::memcpy(bytes + next, w, (c + 1) * sizeof(VektWchar));
  cache[1 + f] = static_cast<uint16_t>(next);
  cache[0] = static_cast<uint16_t>(next + 2 * c + 2);
  return reinterpret_cast<const VektWchar*>(bytes + next);
}
