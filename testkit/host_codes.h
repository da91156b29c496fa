// Host (EBCDIC) code pages of books: the byte-to-character tables by which a
// reader turns the words, dates and times of a host-encoded book into wide
// characters, and the reverse mapping the book writer uses to store them.
//
// Both tables are built at first use from glibc's iconv data ("IBM500" for
// code page 500, "IBM037" for the 037-based code page 351), with the
// book format's own exceptions laid over them:
//   500: iconv IBM500 for bytes 0x40..0xFE, except 0xBF = U+2502; 0xFF none;
//        below 0x40 only the box-drawing/arrow exceptions and 0x01 = U+0001.
//   351: iconv IBM037 for 40, 4A-50, 5A-5E, 60-61, 6A-6F, 79-7F, 81-89,
//        91-99, A1-A9, C0-C9, D0-D9, E0, E2-E9, F0-F9, plus the exceptions
//        (5F '^', AD '[', BD ']', box drawing, 01 U+0001, 02 U+0002, ...).
// Unmapped bytes hold 0xFFFF.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

inline constexpr char16_t kNoChar = 0xFFFF;

// Byte-to-wide table of host code page 500 or 351; any other value throws
// std::invalid_argument.
const std::array<char16_t, 256>& hostTable(uint16_t codePage);

// Host byte of a wide character: the byte whose table entry is c (the lowest
// such byte when several are). Throws std::invalid_argument when c has none.
uint8_t hostByte(uint16_t codePage, char16_t c);

// Whole strings, through the two functions above.
std::vector<uint8_t> toHost(uint16_t codePage, std::u16string_view text);
std::u16string fromHost(uint16_t codePage, std::span<const uint8_t> bytes);

}  // namespace testkit
