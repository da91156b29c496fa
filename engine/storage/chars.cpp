// chars.cpp - code-page conversion, case, character types and narrowing
// through the session's table file; the fixed host-byte and PC mappings; the
// session-level character entry points.
#include <iconv.h>

#include <array>
#include <cstring>
#include <limits>

#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/handles.h"

namespace {

// Empty terminated string used whenever a null input is given.
constexpr VektWchar kEmptyWide[1] = {0};

bool isdbcs(const VektSession* s) { return Vekt_isdbcs(s->codePage); }

// First table page of a family. The table is indexed by whether the session's code page is
// double-byte.
unsigned base(const VektSession* s, VektTabFamily family) { return kVektTabBase[isdbcs(s)][family]; }

// Reads table entries, fetching a page only when the page number changes. The
// page stays valid until the next pool operation, so one cursor is used at a
// time.
class TabCursor {
 public:
  explicit TabCursor(VektSession* s) : s_(s) {}
  // Entry of v in the family; on failure 0 and a code.
  uint16_t entry(VektTabFamily family, uint32_t v, uint16_t* code) {
    // Each table page holds 2048 u16 entries. v >> 11 picks the page and v & 0x7FF the entry. For
    // example, v = 0x0915 is entry 0x115 of page base + 1, at byte 0x22A.
    const unsigned k = base(s_, family) + (v >> 11);
    // page_ starts at 0, which may be a real page number, so a missing data_ also forces a fetch.
    if (k != page_ || !data_) {
      data_ = Vekt_tabpage(s_, k, code);
      // After a failure the cursor forgets its page, so the next call fetches again.
      if (*code) {
        page_ = 0;
        data_ = nullptr;
        return 0;
      }
      page_ = k;
    }
    return Vekt_getu16(data_ + 2 * (v & 0x7FF));
  }

 private:
  VektSession* s_;
  unsigned page_ = 0;
  const uint8_t* data_ = nullptr;
};

VektWchar upperOf(VektSession* s, TabCursor& cur, VektWchar c, uint16_t* code) {
  *code = 0;
  // Below 0xDF only ASCII a-z change, by -0x20. Every other character there is returned unchanged
  // without reading the table.
  if (c < 0xDF) return (c >= 'a' && c <= 'z') ? static_cast<VektWchar>(c - 0x20) : c;
  // Single-byte sessions have no table entries at or past kVektTabSbcsLimit, so those characters
  // give the substitution character.
  if (!isdbcs(s) && c >= kVektTabSbcsLimit) return s->substChar;
  return cur.entry(VEKT_TAB_UPPER, c, code);
}

VektWchar lowerOf(VektSession* s, TabCursor& cur, VektWchar c, uint16_t* code) {
  *code = 0;
  // The shortcut bound for lower case is 0xC0; below it only ASCII A-Z change.
  if (c < 0xC0) return (c >= 'A' && c <= 'Z') ? static_cast<VektWchar>(c + 0x20) : c;
  if (!isdbcs(s) && c >= kVektTabSbcsLimit) return s->substChar;
  return cur.entry(VEKT_TAB_LOWER, c, code);
}

}  // namespace

// ---- Conversions ------------------------------------------------------------------

size_t Vekt_cpbytes(int codePage, size_t chars) {
  // Worst-case output bytes including the terminator. For 10 characters: 32 bytes on a shifted
  // page, 21 on another double-byte page, 11 on a single-byte page.
  if (Vekt_isshifted(codePage)) return 3 * chars + 2;
  if (Vekt_isdbcs(codePage)) return 2 * chars + 1;
  return chars + 1;
}

uint16_t Vekt_cp2uni(VektSession* s, VektWchar* out, size_t outUnits, const char* in) {
  // With no room even for the terminator, nothing is written.
  if (outUnits == 0) return kVektTooLong;
  if (!in) in = "";
  TabCursor cur(s);
  uint16_t code = 0;
  size_t n = 0;
  // Writes one character when it fits with the terminator.
  auto put = [&](VektWchar c) {
    // For example, outUnits = 4 holds three characters and the terminator; a fourth character
    // fails with kVektTooLong.
    if (n + 1 >= outUnits) {
      code = kVektTooLong;
      return false;
    }
    out[n++] = c;
    return true;
  };
  const auto* p = reinterpret_cast<const uint8_t*>(in);
  const int cp = s->codePage;
  // On shifted pages SO starts a double-byte run and SI ends it. Inside a run, each byte pair
  // forms one 16-bit table index.
  if (Vekt_isshifted(cp)) {
    bool run = false;
    while (*p) {
      const uint8_t b = *p++;
      uint32_t v = b;
      if (!run) {
        if (b == kVektSO) {
          run = true;
          continue;
        }
      } else {
        if (b == kVektSI) {
          run = false;
          continue;
        }
        // A lone byte just before the end of the input gives one substitution character and ends
        // the conversion.
        if (!*p) {  // half a pair before the terminator
          put(s->substChar);
          break;
        }
        v = uint32_t(b) << 8 | *p++;
      }
      const VektWchar c = cur.entry(VEKT_TAB_FROMCP, v, &code);
      if (code || !put(c)) break;
    }
  } else if (Vekt_isdbcs(cp)) {
    while (*p) {
      const uint8_t b = *p++;
      uint32_t v = b;
      // Lead bytes join with the byte that follows them into one 16-bit table index.
      if (Vekt_isleadbyte(cp, b)) {
        if (!*p) {  // a lead byte without its trail byte
          put(s->substChar);
          break;
        }
        v = uint32_t(b) << 8 | *p++;
      }
      const VektWchar c = cur.entry(VEKT_TAB_FROMCP, v, &code);
      if (code || !put(c)) break;
    }
  } else {
    while (*p) {
      const VektWchar c = cur.entry(VEKT_TAB_FROMCP, *p++, &code);
      if (code || !put(c)) break;
    }
  }
  // The output is terminated even after a failure, holding the characters converted so far; put
  // keeps n below outUnits.
  out[n] = 0;
  return code;
}

uint16_t Vekt_uni2cp(VektSession* s, char* out, size_t outBytes, const VektWchar* in) {
  if (outBytes == 0) return kVektTooLong;
  if (!in) in = kEmptyWide;
  TabCursor cur(s);
  uint16_t code = 0;
  size_t n = 0;
  const int cp = s->codePage;
  const bool dbcs = Vekt_isdbcs(cp);
  const bool shifted = Vekt_isshifted(cp);
  const auto substByte = static_cast<char>(s->substChar & 0xFF);
  bool run = false;  // inside SO ... SI
  for (; *in; ++in) {
    const VektWchar c = *in;
    // On single-byte pages, characters past the table limit, and table entries of 0x1A, both
    // become the low byte of the substitution character.
    if (!dbcs) {
      char b = substByte;
      if (c < kVektTabSbcsLimit) {
        const uint16_t e = cur.entry(VEKT_TAB_TOCP, c, &code);
        if (code) break;
        b = static_cast<char>(e & 0xFF);
        if (b == 0x1A) b = substByte;
      }
      // A character mapping to byte 0 ends the output early, with no error code.
      if (b == 0) break;  // a 0 byte ends the output
      // n + 2 keeps room for this byte and the terminator.
      if (n + 2 > outBytes) {
        code = kVektTooLong;
        break;
      }
      out[n++] = b;
      continue;
    }
    const uint16_t e = cur.entry(VEKT_TAB_TOCP, c, &code);
    if (code) break;
    // Table entries above 0xFF are double-byte pairs.
    if (e > 0xFF) {
      // Room for the pair, a shift byte before it, and SI and the terminator
      // behind it.
      const size_t need = 2 + (shifted && !run ? 1 : 0) + (shifted ? 1 : 0);
      if (n + need + 1 > outBytes) {
        code = kVektTooLong;
        break;
      }
      if (shifted && !run) {
        out[n++] = static_cast<char>(kVektSO);
        run = true;
      }
      out[n++] = static_cast<char>(e >> 8);
      out[n++] = static_cast<char>(e & 0xFF);
    } else {
      if (e == 0) break;
      // A single byte that follows a double-byte run must first be preceded by SI.
      const size_t need = 1 + (run ? 1 : 0);
      if (n + need + 1 > outBytes) {
        code = kVektTooLong;
        break;
      }
      if (run) {
        out[n++] = static_cast<char>(kVektSI);
        run = false;
      }
      out[n++] = static_cast<char>(e);
    }
  }
  // Both space checks above kept a byte free for this closing SI.
  if (run) out[n++] = static_cast<char>(kVektSI);  // room was kept for it
  out[n] = 0;
  return code;
}

VektWchar Vekt_cp2unichar(VektSession* s, unsigned cpChar, uint16_t* code) {
  *code = 0;
  // Single-byte sessions give the substitution character for values above 0xFF; the index is
  // masked to 16 bits.
  if (!isdbcs(s) && cpChar > 0xFF) return s->substChar;
  TabCursor cur(s);
  return cur.entry(VEKT_TAB_FROMCP, cpChar & 0xFFFF, code);
}

uint16_t Vekt_uni2cpchar(VektSession* s, VektWchar c, uint16_t* code) {
  *code = 0;
  if (!isdbcs(s) && c >= kVektTabSbcsLimit) return s->substChar;
  TabCursor cur(s);
  return cur.entry(VEKT_TAB_TOCP, c, code);
}

VektWchar Vekt_charupper(VektSession* s, VektWchar c, uint16_t* code) {
  TabCursor cur(s);
  return upperOf(s, cur, c, code);
}

VektWchar Vekt_charlower(VektSession* s, VektWchar c, uint16_t* code) {
  TabCursor cur(s);
  return lowerOf(s, cur, c, code);
}

uint16_t Vekt_chartype(VektSession* s, VektWchar c, uint16_t* code) {
  *code = 0;
  if (!isdbcs(s) && c >= kVektTabSbcsLimit) return VEKT_CT_OTHER;
  TabCursor cur(s);
  return cur.entry(VEKT_TAB_TYPE, c, code);
}

namespace {

template <class Change>
uint16_t changeCounted(VektSession* s, VektWchar* out, const VektWchar* in, Change change) {
  TabCursor cur(s);
  const VektWchar count = in[0];
  out[0] = count;
  for (unsigned i = 1; i <= count; ++i) {
    uint16_t code = 0;
    const VektWchar c = change(cur, in[i], &code);
    if (code) return code;
    out[i] = c;
  }
  return 0;
}

template <class Change>
void changeTerminated(VektSession* s, VektWchar* text, Change change) {
  TabCursor cur(s);
  for (; *text; ++text) {
    uint16_t code = 0;
    const VektWchar c = change(cur, *text, &code);
    if (code) return;
    *text = c;
  }
}

}  // namespace

uint16_t Vekt_upperw(VektSession* s, VektWchar* out, const VektWchar* in) {
  return changeCounted(s, out, in, [s](TabCursor& cur, VektWchar c, uint16_t* code) {
    *code = 0;
    // U+00DF is kept as it is; upperOf alone would look it up in the table.
    return c == 0xDF ? c : upperOf(s, cur, c, code);
  });
}

uint16_t Vekt_lowerw(VektSession* s, VektWchar* out, const VektWchar* in) {
  return changeCounted(s, out, in,
                       [s](TabCursor& cur, VektWchar c, uint16_t* code) { return lowerOf(s, cur, c, code); });
}

void Vekt_upperz(VektSession* s, VektWchar* text) {
  changeTerminated(s, text,
                   [s](TabCursor& cur, VektWchar c, uint16_t* code) { return upperOf(s, cur, c, code); });
}

void Vekt_lowerz(VektSession* s, VektWchar* text) {
  changeTerminated(s, text,
                   [s](TabCursor& cur, VektWchar c, uint16_t* code) { return lowerOf(s, cur, c, code); });
}

size_t Vekt_wstrlen2(const VektWchar* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Counts the characters the text converts to and returns 2 bytes for each, with no terminator
// counted.
size_t Vekt_widebytes(VektSession* s, const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const int cp = s->codePage;
  size_t chars = 0;
  if (Vekt_isshifted(cp)) {
    bool run = false;
    while (*p) {
      const uint8_t b = *p++;
      // SO toggles into a run only outside one, and SI toggles out only inside one. Inside a run,
      // each character takes two bytes.
      if (b == (run ? kVektSI : kVektSO)) {
        run = !run;
        continue;
      }
      if (run && *p) ++p;
      ++chars;
    }
  } else if (Vekt_isdbcs(cp)) {
    while (*p) {
      if (Vekt_isleadbyte(cp, *p++) && *p) ++p;
      ++chars;
    }
  } else {
    chars = std::strlen(text);
  }
  return 2 * chars;
}

uint16_t Vekt_narrow(VektSession* s, VektWchar* out, const VektWchar* in, bool* changed) {
  *changed = false;
  // Single-byte sessions copy the text unchanged. memmove allows out and in to overlap.
  if (!isdbcs(s)) {
    std::memmove(out, in, (Vekt_wstrlen2(in) + 1) * sizeof(VektWchar));
    return 0;
  }
  TabCursor cur(s);
  uint16_t code = 0;
  size_t n = 0;
  for (; *in; ++in) {
    const VektWchar c = *in;
    const VektWchar half = cur.entry(VEKT_TAB_NARROW, c, &code);
    if (code) break;
    if (half != c) *changed = true;
    out[n++] = half;
    // Vekt_soundmark may add a second unit after a character, so out can end up longer than in.
    if (const VektWchar mark = Vekt_soundmark(c)) out[n++] = mark;
  }
  out[n] = 0;
  return code;
}

// ---- Host bytes of host-encoded books ---------------------------------------------

namespace {

// Reverse of an EBCDIC code page for U+0000..U+00FF, from glibc's iconv
// data: the byte of each character, -1 where the code page has none.
std::array<int16_t, 256> reverseOf(const char* charset) {
  std::array<int16_t, 256> rev;
  rev.fill(-1);
  iconv_t cd = iconv_open("UTF-16BE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return rev;
  for (unsigned b = 0; b < 256; ++b) {
    uint8_t out[8];
    if (Vekt_iconvbyte(cd, static_cast<uint8_t>(b), out, sizeof out) == 2 && out[0] == 0 && rev[out[1]] < 0)
      rev[out[1]] = static_cast<int16_t>(b);
  }
  iconv_close(cd);
  return rev;
}

// The published code pages' bytes of U+0000..U+00FF.
const std::array<int16_t, 256>& cp500() {
  // Built once, on first use.
  static const std::array<int16_t, 256> rev = reverseOf("IBM500");
  return rev;
}
const std::array<int16_t, 256>& cp037() {
  static const std::array<int16_t, 256> rev = reverseOf("IBM037");
  return rev;
}

// The byte of c (below U+0100) in a reverse table, 0xFF where there is none.
uint8_t publishedByte(const std::array<int16_t, 256>& rev, VektWchar c) {
  // Only the low byte of c indexes the table.
  const int b = rev[c & 0xFF];
  return b < 0 ? 0xFF : static_cast<uint8_t>(b);
}

struct CharByte {
  VektWchar c;
  uint8_t b;
};

// Box drawing, arrows and symbols of code page 500 books.
constexpr CharByte kHost500Symbols[] = {
    {0x2190, 0x2B}, {0x2191, 0x14}, {0x2192, 0x2A}, {0x2193, 0x15}, {0x2264, 0x2F}, {0x2265, 0x2E},
    {0x2500, 0x2D}, {0x2502, 0xBF}, {0x250C, 0x1C}, {0x2510, 0x1B}, {0x2514, 0x1E}, {0x2518, 0x1F},
    {0x251C, 0x3D}, {0x2524, 0x3F}, {0x252C, 0x3B}, {0x2534, 0x3E}, {0x253C, 0x2C}, {0x2550, 0x22},
    {0x2551, 0x21}, {0x2554, 0x23}, {0x2557, 0x26}, {0x255A, 0x33}, {0x255D, 0x35}, {0x2560, 0x30},
    {0x2563, 0x32}, {0x2566, 0x24}, {0x2569, 0x34}, {0x256C, 0x31}, {0x2580, 0x29}, {0x2584, 0x28},
    {0x2588, 0x38}, {0x258C, 0x37}, {0x2590, 0x39}, {0x25A0, 0x3A}, {0x25BA, 0x10}, {0x25CB, 0x09},
    {0x2666, 0x04},
};
// The same for the 037-based code page.
constexpr CharByte kHost037Symbols[] = {
    {0x2190, 0x9F}, {0x2191, 0x8A}, {0x2192, 0x8F}, {0x2193, 0x8B}, {0x2500, 0x2D}, {0x2502, 0xBF},
    {0x250C, 0x1C}, {0x2510, 0x1B}, {0x2514, 0x1E}, {0x2518, 0x1F}, {0x251C, 0x3D}, {0x2524, 0x3F},
    {0x252C, 0x3B}, {0x2534, 0x3E}, {0x253C, 0x2C}, {0x2580, 0x08}, {0x2584, 0x28}, {0x2588, 0x18},
    {0x25A0, 0xB5}, {0x25B2, 0xBB}, {0x25BA, 0x10}, {0x25BC, 0xBA}, {0x25CB, 0x9D}, {0x2666, 0xB9},
};
// U+007F..U+00DF of the 037-based code page; the rest of that range is 0xFF.
constexpr CharByte kHost037Latin[] = {
    {0x0082, 0x4A}, {0x0084, 0x9C}, {0x0086, 0x6A}, {0x0087, 0x2B}, {0x008C, 0x71},
    {0x0090, 0x77}, {0x0091, 0x9E}, {0x0092, 0x32}, {0x0093, 0x33}, {0x0096, 0x3A},
    {0x0099, 0x31}, {0x00B7, 0xB6}, {0x00C7, 0xB8},
};

template <size_t N>
int findByte(const CharByte (&table)[N], VektWchar c) {
  for (const CharByte& e : table)
    if (e.c == c) return e.b;
  return -1;
}

// The order of the tests matters: U+00D7 is caught before the published range. Printable ASCII and
// A1..FE come from the published table. 1 and 4 pass through, and E900..E93F map to bytes
// 0x00..0x3F. Control characters, 80..A0 and anything above U+2666 give 0x00. Everything else is
// looked up among the symbols, giving 0xFF when absent.
uint8_t host500(VektWchar c) {
  if (c == 0x00D7) return 0x20;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE)) return publishedByte(cp500(), c);
  if (c == 0x0001 || c == 0x0004) return static_cast<uint8_t>(c);
  if (c >= 0xE900 && c <= 0xE93F) return static_cast<uint8_t>(c - 0xE900);
  if (c < 0x20 || (c >= 0x80 && c <= 0xA0) || c > 0x2666) return 0x00;
  const int b = findByte(kHost500Symbols, c);
  return b < 0 ? 0xFF : static_cast<uint8_t>(b);
}

uint8_t host037(VektWchar c) {
  if (c >= 0x20 && c <= 0x7E) {
    if (c == '[') return 0xAD;
    if (c == ']') return 0xBD;
    if (c == '^') return 0x5F;
    return publishedByte(cp037(), c);
  }
  if (c >= 0x7F && c <= 0xDF) {
    const int b = findByte(kHost037Latin, c);
    return b < 0 ? 0xFF : static_cast<uint8_t>(b);
  }
  if (c >= 0xE0 && c <= 0xFF) return 0xFF;
  if (c >= 0xE900 && c <= 0xE93F) return static_cast<uint8_t>(c - 0xE900);
  if (c == 0x0001 || c == 0x0002) return static_cast<uint8_t>(c);
  if (c < 0x20 || c > 0x2666) return 0xFF;
  const int b = findByte(kHost037Symbols, c);
  return b < 0 ? 0xFF : static_cast<uint8_t>(b);
}

}  // namespace

uint8_t Vekt_unihostchr(int bookCodePage, VektWchar c) {
  // Every code page other than 500 uses the 037-based mapping.
  return bookCodePage == 500 ? host500(c) : host037(c);
}

void Vekt_uni2host(int bookCodePage, uint8_t* out, size_t outBytes, const VektWchar* in) {
  if (outBytes == 0) return;
  size_t n = 0;
  // The output is cut off at outBytes - 1 bytes and always terminated.
  for (; *in && n + 1 < outBytes; ++in) out[n++] = Vekt_unihostchr(bookCodePage, *in);
  out[n] = 0;
}

// ---- PC bytes ----------------------------------------------------------------------

namespace {

char pcByte(VektWchar c) {
  // Characters below U+0100 pass through as their low byte. The listed box characters become '_',
  // '|' or ' ', the two symbols become 0xB0, the remaining box ranges become '|', and everything
  // else becomes 0xA8.
  if (c < 0x100) return static_cast<char>(c);
  switch (c) {
    case 0x2500:
    case 0x2501:
    case 0x2504:
    case 0x2505:
    case 0x2508:
    case 0x2509:
    case 0x254C:
    case 0x254D:
    case 0x2550:
    case 0x257C:
    case 0x257E: return '_';
    case 0x2502:
    case 0x2503:
    case 0x2506:
    case 0x2507:
    case 0x250A:
    case 0x250B:
    case 0x254E:
    case 0x254F:
    case 0x2575:
    case 0x2579:
    case 0x257F: return '|';
    case 0x250C:
    case 0x2510:
    case 0x252C: return ' ';
    case 0x25BA:
    case 0x2666: return static_cast<char>(0xB0);
    default: break;
  }
  if ((c >= 0x250D && c <= 0x250F) || (c >= 0x2511 && c <= 0x252B) || (c >= 0x252D && c <= 0x254B) ||
      (c >= 0x2551 && c <= 0x256C))
    return '|';
  return static_cast<char>(0xA8);
}

// Latin-1 bytes of code page 850's bytes 0x80..0xFF; 0 where the character is
// not in Latin-1.
constexpr uint8_t kPc850Latin[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x00,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xC1, 0xC2, 0xC0, 0xA9, 0x00, 0x00, 0x00, 0x00, 0xA2, 0xA5, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE3, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x00, 0xCD, 0xCE, 0xCF, 0x00, 0x00, 0x00, 0x00, 0xA6, 0xCC, 0x00,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x00, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x00, 0xA0,
};

}  // namespace

void Vekt_uni2pc(char* out, size_t outBytes, const VektWchar* in) {
  // A null input or zero size leaves `out` untouched.
  if (!in || outBytes == 0) return;
  size_t n = 0;
  for (; *in && n + 1 < outBytes; ++in) out[n++] = pcByte(*in);
  out[n] = 0;
}

void Vekt_pc2latin(char* text) {
  for (auto* p = reinterpret_cast<uint8_t*>(text); *p; ++p) {
    const uint8_t b = *p;
    // ASCII bytes stay as they are. Listed line bytes become '|', ' ' or '_', and 0xFF is kept.
    if (b < 0x80) continue;
    switch (b) {
      case 0xB3:
      case 0xB4:
      case 0xC0:
      case 0xC1:
      case 0xC3:
      case 0xC5:
      case 0xD9: *p = '|'; continue;
      case 0xBF:
      case 0xC2:
      case 0xDA: *p = ' '; continue;
      case 0xC4: *p = '_'; continue;
      case 0xFF:  // the no-break space stays as it is
        continue;
      default: break;
    }
    // The table is indexed from 0x80, so byte 0x81 reads kPc850Latin[1]. A zero entry leaves the
    // byte unchanged.
    if (kPc850Latin[b - 0x80]) *p = static_cast<char>(kPc850Latin[b - 0x80]);
  }
}

// ---- Entry points -------------------------------------------------------------------

namespace {

bool liveSession(const VektSession* s) {
  // A session counts only if it is non-null, registered as live and carries the session mark.
  return s && Vekt_islive(VektKind::Session, s) && s->mark == kVektSessionMark;
}

// Prints the code with the entry's name; the result carries the entry's sign.
int report(VektSession* s, uint16_t code, const char* name, bool negative) {
  Vekt_errprint(s, code, name);
  // Each entry point picks its own sign convention; the code is printed either way.
  return negative ? -static_cast<int>(code) : code;
}

}  // namespace

int Vekt_Xincpy(VektSession* session, VektWchar* out, const char* in) {
  constexpr const char* kName = "Vekt_Xincpy";
  if (!liveSession(session)) {
    // `out` is emptied, so a caller never reads stale text after a session failure.
    out[0] = 0;
    return report(session, VEKT_E_SESSION, kName, true);
  }
  if (const uint16_t code = Vekt_cp2uni(session, out, VEKT_WIDE_UNITS, in))
    return report(session, code, kName, true);
  return 0;
}

int Vekt_Xoutcpy(VektSession* session, char* out, const VektWchar* in) {
  constexpr const char* kName = "Vekt_Xoutcpy";
  out[0] = 0;
  if (!liveSession(session)) return report(session, VEKT_E_SESSION, kName, false);
  // A null input gives an empty result and success.
  if (!in) return 0;
  const size_t chars = Vekt_wstrlen2(in);
  if (chars > VEKT_TEXT_CHARS) return report(session, kVektTooLong, kName, false);
  // The byte limit is computed from the actual length, so `out` must hold Vekt_cpbytes of that
  // many characters.
  if (const uint16_t code = Vekt_uni2cp(session, out, Vekt_cpbytes(session->codePage, chars), in))
    return report(session, code, kName, false);
  return 0;
}

namespace {

template <class Change>
int caseText(VektSession* s, char* out, const char* in, const char* name, Change change) {
  if (!liveSession(s)) {
    out[0] = 0;
    return report(s, VEKT_E_SESSION, name, true);
  }
  VektWchar wide[VEKT_CASE_CHARS + 1];
  uint16_t code = Vekt_cp2uni(s, wide, VEKT_CASE_CHARS + 1, in);
  if (code) {
    out[0] = 0;
    return report(s, code, name, true);
  }
  {
    // The block ends this cursor before Vekt_uni2cp creates its own, so only one cursor is active
    // at a time.
    TabCursor cur(s);
    for (VektWchar* p = wide; *p; ++p) {
      const VektWchar c = change(cur, *p, &code);
      if (code) {
        *p = 0;  // the text stops at the character that failed
        break;
      }
      *p = c;
    }
  }
  const uint16_t back = Vekt_uni2cp(s, out, Vekt_cpbytes(s->codePage, Vekt_wstrlen2(wide)), wide);
  if (!code) code = back;
  return code ? report(s, code, name, true) : 0;
}

}  // namespace

int Vekt_Tolower(VektSession* session, char* out, const char* in) {
  return caseText(session, out, in, "Vekt_Tolower", [session](TabCursor& cur, VektWchar c, uint16_t* code) {
    return lowerOf(session, cur, c, code);
  });
}

int Vekt_Toupper(VektSession* session, char* out, const char* in) {
  return caseText(session, out, in, "Vekt_Toupper", [session](TabCursor& cur, VektWchar c, uint16_t* code) {
    return upperOf(session, cur, c, code);
  });
}

int Vekt_Uninarrow(VektSession* session, VektWchar* out, const VektWchar* in) {
  constexpr const char* kName = "Vekt_Uninarrow";
  if (!liveSession(session)) {
    out[0] = 0;
    return report(session, VEKT_E_SESSION, kName, true);
  }
  bool changed = false;
  if (const uint16_t code = Vekt_narrow(session, out, in ? in : kEmptyWide, &changed))
    return report(session, code, kName, true);
  // Returns 1 when narrowing changed any character, 0 when none changed.
  return changed ? 1 : 0;
}

namespace {

// One-character entry points: the value, or the code with the entry's sign.
template <class Fn>
int oneChar(VektSession* s, const char* name, bool negative, Fn fn) {
  if (!liveSession(s)) return report(s, VEKT_E_SESSION, name, negative);
  uint16_t code = 0;
  // The value comes back as an unsigned 16-bit number, so it is never negative on success.
  const uint16_t value = fn(&code);
  return code ? report(s, code, name, negative) : value;
}

}  // namespace

int Vekt_Unitype(VektSession* session, uint16_t c) {
  return oneChar(session, "Vekt_Unitype", true,
                 [&](uint16_t* code) { return Vekt_chartype(session, c, code); });
}

int Vekt_Uniupper(VektSession* session, uint16_t c) {
  return oneChar(session, "Vekt_Uniupper", false,
                 [&](uint16_t* code) { return Vekt_charupper(session, c, code); });
}

int Vekt_Unilower(VektSession* session, uint16_t c) {
  return oneChar(session, "Vekt_Xoutchar", false,
                 [&](uint16_t* code) { return Vekt_charlower(session, c, code); });
}

int Vekt_Xinchar(VektSession* session, uint16_t c) {
  return oneChar(session, "Vekt_Xinchar", false,
                 [&](uint16_t* code) { return Vekt_cp2unichar(session, c, code); });
}

int Vekt_Xoutchar(VektSession* session, uint16_t c) {
  return oneChar(session, "Vekt_Xoutchar", false,
                 [&](uint16_t* code) { return Vekt_uni2cpchar(session, c, code); });
}

namespace {

// Compares the lower-case forms of both strings unit by unit, up to `limit` units. The result
// comes from the last pair compared, so a limit of 0 gives 0. A lookup failure is reported as a
// negative code.
int compareBlind(VektSession* s, const VektWchar* a, const VektWchar* b, size_t limit, const char* name) {
  if (!liveSession(s)) return report(s, VEKT_E_SESSION, name, true);
  TabCursor cur(s);
  VektWchar x = 0;
  VektWchar y = 0;
  for (size_t i = 0; i < limit; ++i) {
    uint16_t code = 0;
    x = lowerOf(s, cur, a[i], &code);
    if (!code) y = lowerOf(s, cur, b[i], &code);
    if (code) return report(s, code, name, true);
    // Either string ending stops the walk, so neither is read past its end.
    if (x != y || a[i] == 0 || b[i] == 0) break;
  }
  return x > y ? 1 : (x < y ? -1 : 0);
}

}  // namespace

int CmnUniCmpi(VektSession* session, const VektWchar* a, const VektWchar* b) {
  return compareBlind(session, a, b, std::numeric_limits<size_t>::max(), "CmnUniCmpi");
}

int VektUniCmpni(VektSession* session, const VektWchar* a, const VektWchar* b, unsigned n) {
  return compareBlind(session, a, b, n, "VektUniCmpni");
}

size_t Vekt_iconvbyte(iconv_t cd, uint8_t byte, uint8_t* out, size_t cap) {
  // The conversion state is reset first, so each byte converts on its own. The result is the
  // number of bytes produced, or 0 on error.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in = static_cast<char>(byte);
  char* ip = &in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = cap;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 0;
  return cap - ol;
}
