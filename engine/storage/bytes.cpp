/*
 * Implements the byte readers declared in bytes.h: header offsets checked against the page, record
 * length prefixes with an optional bound, 2- or 3-byte word ids, and the counted and terminated
 * 16-bit string routines.
 */
#include "storage/bytes.h"

const uint8_t* Vekt_hdrptr(const uint8_t* headerPage, const uint8_t* field) {
  const uint16_t offset = Vekt_getu16(field);
  // Offsets of 4096 or more lie outside the page and give null. 0x0FFF gives the page's last byte.
  return offset < 4096 ? headerPage + offset : nullptr;
}

unsigned Vekt_getlen(const uint8_t*& cursor) {
  const unsigned b0 = *cursor++;
  if (b0 < 240) return b0;
  // For example, the bytes F1 23 give ((0xF1 - 240) << 8) | 0x23 = 0x123, which is 291.
  return (b0 - 240) << 8 | *cursor++;
}

bool Vekt_getlen(const uint8_t*& cursor, const uint8_t* end, unsigned& length) {
  if (cursor >= end) return false;
  // A two-byte prefix also needs its second byte before `end`.
  if (*cursor >= 240 && cursor + 1 >= end) return false;
  length = Vekt_getlen(cursor);
  return true;
}

unsigned Vekt_putwid(uint8_t* out, uint32_t id) {
  // For example, 0x012345 is written as 01 23 45, and 0x1234 as 12 34.
  if (id > 0xFFFF) {
    out[0] = static_cast<uint8_t>(id >> 16);
    out[1] = static_cast<uint8_t>(id >> 8);
    out[2] = static_cast<uint8_t>(id);
    return 3;
  }
  out[0] = static_cast<uint8_t>(id >> 8);
  out[1] = static_cast<uint8_t>(id);
  return 2;
}

uint16_t Vekt_wstrlen(const VektWchar* s) {
  uint16_t n = 0;
  while (s[n]) ++n;
  return n;
}

VektWchar* Vekt_wstrcpy(VektWchar* dst, const VektWchar* src) {
  VektWchar* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

VektWchar* Vekt_cwstrcpy(VektWchar* dst, const VektWchar* src) {
  const unsigned count = src[0];
  for (unsigned i = 0; i <= count; ++i) dst[i] = src[i];
  // dst needs count + 2 units: the count unit, the characters and the terminator.
  dst[count + 1] = 0;
  return dst;
}

VektWchar* Vekt_wstrncpyz(VektWchar* dst, const VektWchar* src, unsigned n) {
  for (unsigned i = 0; i < n; ++i) dst[i] = src[i];
  dst[n] = 0;
  return dst;
}

int Vekt_wstrcmp(const VektWchar* a, const VektWchar* b) { return Vekt_wstrncmp(a, b, 0); }

int Vekt_wstrncmp(const VektWchar* a, const VektWchar* b, unsigned n) {
  // With n == 0, the walk runs until a difference or a shared terminator.
  for (unsigned i = 0; n == 0 || i < n; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

uint16_t Vekt_wdecval(const VektWchar* s, unsigned n) {
  uint16_t value = 0;
  for (unsigned i = 0; i < n; ++i) value = static_cast<uint16_t>(value * 10 + s[i] - '0');
  return value;
}
