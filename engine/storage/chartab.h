// chartab.h - the session's character-table file and code-page conversion.
//
// Inside the engine all text is wide (UTF-16). The session code page is
// converted, cased, typed and narrowed through the character-table file that
// opens with the session; host-encoded books use the fixed mapping of
// Vekt_unihostchr.
//
// Internal functions report failures through a 16-bit code (0 = fine) and
// never raise: the book entry point that called them raises.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

#include "storage/session.h"

// ---- Table-file layout -------------------------------------------------------
// Pages of 4096 bytes, page k (from 1) at byte (k - 1) * 4096, each page 2048
// big-endian 16-bit entries. The entry of the 16-bit value v in a family lies
// in page base + (v >> 11), at entry v & 0x7FF.
enum VektTabFamily : unsigned {
  VEKT_TAB_TOCP = 0,    // wide to code page
  VEKT_TAB_FROMCP = 1,  // code page to wide
  VEKT_TAB_UPPER = 2,
  VEKT_TAB_LOWER = 3,
  VEKT_TAB_TYPE = 4,
  VEKT_TAB_NARROW = 5,  // half-width forms; double-byte files only
};
constexpr unsigned kVektTabEntries = 2048;
// First page of each family: [0] single-byte file, [1] double-byte file.
constexpr unsigned kVektTabBase[2][6] = {{1, 7, 13, 19, 25, 0}, {1, 33, 65, 97, 129, 161}};
constexpr unsigned kVektTabPages[2] = {30, 192};
// A single-byte file covers the characters below this one.
constexpr uint32_t kVektTabSbcsLimit = 0x3000;
// Direct page-map slots of the table file.
constexpr unsigned kVektTabDirect = 1498;

// What an output that does not fit its buffer (or an input longer than an
// entry point holds) reports.
constexpr uint16_t kVektTooLong = VEKT_E_QLONG;

constexpr uint8_t kVektSO = 0x0E;  // shift out: a double-byte run starts
constexpr uint8_t kVektSI = 0x0F;  // shift in: the run ends

// Handle of the open character-table file; lives in a handle page of the pool.
struct VektTableFile {
  VektHandle h;  // must stay first
  uint64_t fileSize = 0;
  uint16_t direct[kVektTabDirect] = {};  // direct page-map slots
};

// Double-byte session code page.
constexpr bool Vekt_isdbcs(int codePage) {
  switch (codePage) {
    case 932:
    case 933:
    case 935:
    case 937:
    case 938:
    case 939:
    case 942:
    case 948:
    case 949:
    case 950:
    case 1381: return true;
    default: return false;
  }
}

// SO/SI shifted double-byte code page.
constexpr bool Vekt_isshifted(int codePage) {
  return codePage == 933 || codePage == 935 || codePage == 937 || codePage == 939;
}

// A byte that forms one character with the byte after it (lead-byte code pages).
constexpr bool Vekt_isleadbyte(int codePage, uint8_t b) {
  switch (codePage) {
    case 932:
    case 942: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 938:
    case 948: return b >= 0x81 && b <= 0xFC;
    case 949: return b >= 0x8F && b <= 0xFE;
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1381: return b >= 0x8C && b <= 0xFE;
    default: return false;
  }
}

// The half-width sound mark that narrowing writes behind a voiced (U+FF9E) or
// semi-voiced (U+FF9F) katakana; 0 for every other character.
constexpr VektWchar Vekt_soundmark(VektWchar c) {
  switch (c) {
    case 0x30AC:
    case 0x30AE:
    case 0x30B0:
    case 0x30B2:
    case 0x30B4:
    case 0x30B6:
    case 0x30B8:
    case 0x30BA:
    case 0x30BC:
    case 0x30BE:
    case 0x30C0:
    case 0x30C2:
    case 0x30C5:
    case 0x30C7:
    case 0x30C9:
    case 0x30D0:
    case 0x30D3:
    case 0x30D6:
    case 0x30D9:
    case 0x30DC:
    case 0x30F4:
    case 0x30FE: return 0xFF9E;
    case 0x30D1:
    case 0x30D4:
    case 0x30D7:
    case 0x30DA:
    case 0x30DD: return 0xFF9F;
    default: return 0;
  }
}

// ---- The table file -------------------------------------------------------------

// Sets the session's code page and substitution character, builds the table
// file's name from the pattern (its first '*' replaced by the code page in
// decimal, the number appended when there is no '*') and opens it. Returns 0
// or a code: 12105 when the file cannot be opened (its path may have any
// length), pool codes.
uint16_t Vekt_tabpath(VektSession* s, int codePage, const char* pattern);
// Opens the file at `path` and creates its VektTableFile in a handle page,
// recorded in s->tableSlot. 0, 12105 or a pool code.
uint16_t Vekt_tabopen(VektSession* s, const char* path);
// Page k of the table file as a kept page (4096 bytes), valid until the next
// pool operation. Null and a code (12104 no table file, 12117 beyond the file,
// 12302 short read, pool codes) on failure.
const uint8_t* Vekt_tabpage(VektSession* s, unsigned k, uint16_t* code);
// Closes the table file: drains the FIFO, frees its pages, closes the file.
// 0, 12104 when none is open, or a pool code.
uint16_t Vekt_tabclose(VektSession* s);

// ---- Conversions ------------------------------------------------------------------

// Code page to wide text into out, which holds outUnits units (terminator
// included). The output is always terminated. A lead byte without its trail
// byte (the string ends) gives the substitution character. Returns 0, a page
// code, or kVektTooLong when the text has more than outUnits - 1 characters
// (the characters that fit are written).
uint16_t Vekt_cp2uni(VektSession* s, VektWchar* out, size_t outUnits, const char* in);
// Wide text to the code page into out, which holds outBytes bytes (terminator
// included). The output is always terminated and a double-byte run always
// closed by SI. Returns 0, a page code, or kVektTooLong when the text does not
// fit (what fits is written). Vekt_cpbytes gives the size that always fits.
uint16_t Vekt_uni2cp(VektSession* s, char* out, size_t outBytes, const VektWchar* in);
// Bytes that the code-page form of `chars` characters can take, terminator
// included: chars + 1 single-byte, 2 * chars + 1 lead-byte, 3 * chars + 2 shifted.
size_t Vekt_cpbytes(int codePage, size_t chars);

// One character. The code comes back through `code`; on failure the result is 0.
VektWchar Vekt_cp2unichar(VektSession* s, unsigned cpChar, uint16_t* code);
uint16_t Vekt_uni2cpchar(VektSession* s, VektWchar c, uint16_t* code);
VektWchar Vekt_charupper(VektSession* s, VektWchar c, uint16_t* code);
VektWchar Vekt_charlower(VektSession* s, VektWchar c, uint16_t* code);
uint16_t Vekt_chartype(VektSession* s, VektWchar c, uint16_t* code);

// Counted wide strings (count unit, then the characters; no terminator is
// written): out receives count + 1 units and may be `in`. A failed lookup
// stops at that character. Vekt_upperw keeps U+00DF unchanged.
uint16_t Vekt_upperw(VektSession* s, VektWchar* out, const VektWchar* in);
uint16_t Vekt_lowerw(VektSession* s, VektWchar* out, const VektWchar* in);
// 0-terminated wide strings in place; a failed lookup leaves that character
// and the rest as they are.
void Vekt_upperz(VektSession* s, VektWchar* text);
void Vekt_lowerz(VektSession* s, VektWchar* text);
// Length of a 0-terminated wide string in units.
size_t Vekt_wstrlen2(const VektWchar* text);
// Bytes of the wide form of a code-page string, terminator not counted: 2 per
// character, a lead-byte pair or a pair inside SO and SI counting as one
// character, SO and SI themselves not at all.
size_t Vekt_widebytes(VektSession* s, const char* text);

// Half-width forms into out (no overlap with in), which must hold
// 2 * wstrlen(in) + 1 units in a double-byte session, wstrlen(in) + 1 in a
// single-byte one (a plain copy there). *changed tells whether any character
// changed. Returns 0 or a page code (out terminated).
uint16_t Vekt_narrow(VektSession* s, VektWchar* out, const VektWchar* in, bool* changed);

// Wide character to the byte of a host-encoded book (code page 500, or any
// other value for the 037-based code page 351).
uint8_t Vekt_unihostchr(int bookCodePage, VektWchar c);
// Wide string to host bytes, 0-terminated; out holds outBytes bytes (longer
// text is cut there).
void Vekt_uni2host(int bookCodePage, uint8_t* out, size_t outBytes, const VektWchar* in);

// Wide string to PC bytes (box drawing as ASCII), 0-terminated, out holds
// outBytes bytes (longer text is cut). A null input writes nothing.
void Vekt_uni2pc(char* out, size_t outBytes, const VektWchar* in);
// Code page 850 to Latin-1, in place.
void Vekt_pc2latin(char* text);

// Converts the single byte `byte` through an open iconv descriptor; the
// number of bytes written to out (at most cap), 0 when it does not convert.
size_t Vekt_iconvbyte(iconv_t cd, uint8_t byte, uint8_t* out, size_t cap);
