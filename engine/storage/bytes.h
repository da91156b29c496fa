// bytes.h - big-endian numbers, record length prefixes, word ids and 16-bit
// strings: the small readers that every file-reading module builds on.
#pragma once

#include <cstdint>

#include "vekt.h"

inline uint16_t Vekt_getu16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void Vekt_putu16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline uint32_t Vekt_getu32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Bitmaps number their bits from the most significant bit of byte 0: bit n is
// 0x80 >> (n & 7) of byte n / 8.
inline bool bitOf(const uint8_t* map, unsigned n) { return (map[n >> 3] & (0x80u >> (n & 7))) != 0; }
inline void setBit(uint8_t* map, unsigned n) { map[n >> 3] |= static_cast<uint8_t>(0x80u >> (n & 7)); }
inline void clearBit(uint8_t* map, unsigned n) { map[n >> 3] &= static_cast<uint8_t>(~(0x80u >> (n & 7))); }

inline uint16_t Vekt_bswap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }
inline uint32_t Vekt_bswap32(uint32_t v) { return __builtin_bswap32(v); }

// Address inside the 4096-byte header page at the big-endian offset held by
// the 16-bit field `field`; null when that offset lies outside the page.
const uint8_t* Vekt_hdrptr(const uint8_t* headerPage, const uint8_t* field);

// Record length prefix: a first byte below 240 is the length (one byte);
// otherwise ((b0 - 240) << 8) | b1 (two bytes), so lengths reach 4095.
// Moves the cursor past the prefix. The caller guarantees two readable bytes.
unsigned Vekt_getlen(const uint8_t*& cursor);
// The same, bounded: false (cursor unchanged) when the prefix passes `end`.
bool Vekt_getlen(const uint8_t*& cursor, const uint8_t* end, unsigned& length);

// Writes a word id: three bytes big-endian above 0xFFFF, else two. Returns the
// number of bytes written.
unsigned Vekt_putwid(uint8_t* out, uint32_t id);

// 16-bit strings (units compared unsigned).
uint16_t Vekt_wstrlen(const VektWchar* s);
VektWchar* Vekt_wstrcpy(VektWchar* dst, const VektWchar* src);
// Copies a counted string (count unit and units) and terminates it.
VektWchar* Vekt_cwstrcpy(VektWchar* dst, const VektWchar* src);
// Copies n units and terminates (dst holds n + 1 units).
VektWchar* Vekt_wstrncpyz(VektWchar* dst, const VektWchar* src, unsigned n);
// 1, 0 or -1.
int Vekt_wstrcmp(const VektWchar* a, const VektWchar* b);
// As Vekt_wstrcmp over at most n units; n = 0 compares whole strings.
int Vekt_wstrncmp(const VektWchar* a, const VektWchar* b, unsigned n);
// Value of n decimal digit units, value * 10 + unit - '0' in 16 bits, unchecked.
uint16_t Vekt_wdecval(const VektWchar* s, unsigned n);
