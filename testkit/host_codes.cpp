/*
 * Maps single bytes of host code pages 500 and 351 to UTF-16 units and back again. Each forward
 * table is filled once, on first use: single bytes go through an iconv converter, and then a fixed
 * list of exceptions is laid over the result. The reverse tables are built from those forward
 * tables, so the two directions agree. hostTable is the one gate for code-page numbers, and every
 * other function reaches it, so any page other than 500 or 351 throws std::invalid_argument.
 */
#include "host_codes.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace testkit {
namespace {

// One byte through iconv to a UTF-16BE unit; kNoChar when iconv has none.
class IconvByte {
public:
    // iconv_open signals failure with (iconv_t)-1 rather than null. Throwing here makes a missing
    // converter fail the table build instead of leaving every byte unmapped.
    explicit IconvByte(const char* from) : cd_(iconv_open("UTF-16BE", from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from);
    }
    ~IconvByte() { iconv_close(cd_); }
    // Copying is deleted because two copies would both close the same descriptor in their
    // destructors.
    IconvByte(const IconvByte&) = delete;
    IconvByte& operator=(const IconvByte&) = delete;

    char16_t operator()(uint8_t b) {
        // Resetting the converter before each byte keeps any shift state from one call out of the
        // next, so each byte converts as if it stood alone.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        char out[8];
        char* ip = &in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        // Only an output of exactly two bytes, one UTF-16BE unit, is kept. A byte that iconv
        // rejects, one that produces nothing, and one that yields a surrogate pair all become
        // kNoChar.
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op - out != 2) return kNoChar;
        // The two output bytes are joined big-endian: 0x00 then 0xE9 give U+00E9.
        return static_cast<char16_t>((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]));
    }

private:
    iconv_t cd_;
};

using Table = std::array<char16_t, 256>;
using Fix = std::pair<uint8_t, char16_t>;

void apply(Table& t, std::initializer_list<Fix> fixes) {
    // Each fix overwrites whatever the slot held, including iconv's result, so the exception lists
    // win over iconv.
    for (auto [b, c] : fixes) t[b] = c;
}

Table make500() {
    Table t;
    t.fill(kNoChar);
    IconvByte conv("IBM500");
    // Only 0x40..0xFE come from iconv. Bytes 0x00..0x3F and 0xFF keep kNoChar unless the list
    // below names them.
    for (int b = 0x40; b <= 0xFE; ++b) t[b] = conv(static_cast<uint8_t>(b));
    apply(t, {{0xBF, 0x2502}, {0x01, 0x0001}, {0x04, 0x2666}, {0x09, 0x25CB}, {0x10, 0x25BA}, {0x14, 0x2191},
              {0x15, 0x2193}, {0x1B, 0x2510}, {0x1C, 0x250C}, {0x1E, 0x2514}, {0x1F, 0x2518}, {0x20, 0x00D7},
              {0x21, 0x2551}, {0x22, 0x2550}, {0x23, 0x2554}, {0x24, 0x2566}, {0x26, 0x2557}, {0x28, 0x2584},
              {0x29, 0x2580}, {0x2A, 0x2192}, {0x2B, 0x2190}, {0x2C, 0x253C}, {0x2D, 0x2500}, {0x2E, 0x2265},
              {0x2F, 0x2264}, {0x30, 0x2560}, {0x31, 0x256C}, {0x32, 0x2563}, {0x33, 0x255A}, {0x34, 0x2569},
              {0x35, 0x255D}, {0x36, 0xE936}, {0x37, 0x258C}, {0x38, 0x2588}, {0x39, 0x2590}, {0x3A, 0x25A0},
              {0x3B, 0x252C}, {0x3D, 0x251C}, {0x3E, 0x2534}, {0x3F, 0x2524}});
    return t;
}

Table make351() {
    Table t;
    t.fill(kNoChar);
    IconvByte conv("IBM037");
    const std::pair<int, int> ranges[] = {
        {0x40, 0x40}, {0x4A, 0x50}, {0x5A, 0x5E}, {0x60, 0x61}, {0x6A, 0x6F}, {0x79, 0x7F}, {0x81, 0x89},
        {0x91, 0x99}, {0xA1, 0xA9}, {0xC0, 0xC9}, {0xD0, 0xD9}, {0xE0, 0xE0}, {0xE2, 0xE9}, {0xF0, 0xF9}};
    // Bytes outside these ranges stay kNoChar unless the fixes name them, even where iconv could
    // map them.
    for (auto [lo, hi] : ranges)
        for (int b = lo; b <= hi; ++b) t[b] = conv(static_cast<uint8_t>(b));
    apply(t, {{0x5F, 0x005E}, {0x71, 0x00AC}, {0x77, 0x00B0}, {0x8A, 0x2191}, {0x8B, 0x2193}, {0x8F, 0x2192},
              {0x9C, 0x00A4}, {0x9D, 0x25CB}, {0x9E, 0x00B1}, {0x9F, 0x2190}, {0xAD, 0x005B}, {0xB5, 0x25A0},
              {0xB6, 0x00D7}, {0xB8, 0x00F7}, {0xB9, 0x2666}, {0xBA, 0x25BC}, {0xBB, 0x25B2}, {0xBD, 0x005D},
              {0xBF, 0x2502}, {0x01, 0x0001}, {0x02, 0x0002}, {0x08, 0x2580}, {0x10, 0x25BA}, {0x18, 0x2588},
              {0x1B, 0x2510}, {0x1C, 0x250C}, {0x1E, 0x2514}, {0x1F, 0x2518}, {0x28, 0x2584}, {0x2B, 0x00A7},
              {0x2C, 0x253C}, {0x2D, 0x2500}, {0x31, 0x00B9}, {0x32, 0x00B2}, {0x33, 0x00B3}, {0x36, 0xE936},
              {0x3A, 0x00B6}, {0x3B, 0x252C}, {0x3D, 0x251C}, {0x3E, 0x2534}, {0x3F, 0x2524}});
    return t;
}

}  // namespace

const std::array<char16_t, 256>& hostTable(uint16_t codePage) {
    // Function-local statics are built on the first call, and the language makes that
    // initialization happen once even under concurrent first calls. If a build throws, the next
    // call tries again.
    static const Table t500 = make500();
    static const Table t351 = make351();
    if (codePage == 500) return t500;
    if (codePage == 351) return t351;
    throw std::invalid_argument("no host table for code page " + std::to_string(codePage));
}

namespace {
// Reverse of a table: wide character -> lowest byte that maps to it, -1 none.
using Reverse = std::array<int16_t, 0x10000>;
Reverse makeReverse(const Table& t) {
    Reverse r;
    r.fill(-1);
    // Walking from 255 down lets a lower byte overwrite a higher one that holds the same
    // character. If 0x20 and 0x90 both held one character, its entry ends as 0x20.
    for (int b = 255; b >= 0; --b)
        if (t[b] != kNoChar) r[t[b]] = static_cast<int16_t>(b);
    return r;
}
}  // namespace

uint8_t hostByte(uint16_t codePage, char16_t c) {
    static const Reverse r500 = makeReverse(hostTable(500));
    static const Reverse r351 = makeReverse(hostTable(351));
    // For any other code page, hostTable throws inside the comma expression, so r500 is never
    // returned for it.
    const Reverse& r = codePage == 500 ? r500 : codePage == 351 ? r351 : (hostTable(codePage), r500);
    if (r[c] >= 0) return static_cast<uint8_t>(r[c]);
    char code[8];
    // Since c is at most 0xFFFF, "U+" plus four hex digits plus the terminator needs 7 bytes and
    // fits the buffer.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    throw std::invalid_argument("character " + std::string(code) + " has no byte in host code page " +
                                std::to_string(codePage));
}

std::vector<uint8_t> toHost(uint16_t codePage, std::u16string_view text) {
    std::vector<uint8_t> out;
    // Each UTF-16 unit yields one byte. The first unit without a byte throws, and no partial
    // vector is returned.
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(hostByte(codePage, c));
    return out;
}

std::u16string fromHost(uint16_t codePage, std::span<const uint8_t> bytes) {
    const auto& t = hostTable(codePage);
    std::u16string out;
    // Unmapped bytes come out as kNoChar rather than throwing, so only an unknown code page makes
    // this fail.
    for (uint8_t b : bytes) out.push_back(t[b]);
    return out;
}

}  // namespace testkit
