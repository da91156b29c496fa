// Byte-level helpers shared by the book writer's modules (book_writer.cpp,
// book_encoding.cpp, book_model.cpp, book_image.cpp); not for fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testkit::detail {

[[noreturn]] inline void fail(const std::string& why) { throw std::invalid_argument("book writer: " + why); }

inline std::string show(std::u16string_view w) {
    std::string s;
    for (char16_t c : w) {
        if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
            s += code;
        }
    }
    return '"' + s + '"';
}

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A word id as the word list and lines write it: 3 bytes above 0xFFFF.
inline void putId(std::vector<uint8_t>& out, uint32_t id) {
    if (id > 0xFFFF) out.push_back(static_cast<uint8_t>(id >> 16));
    put16(out, id & 0xFFFF);
}

inline void set16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void set32(uint8_t* p, uint32_t v) {
    set16(p, v >> 16);
    set16(p + 2, v & 0xFFFF);
}

inline unsigned lengthPrefixSize(size_t n) { return n < 240 ? 1 : 2; }

inline bool startsWith(std::u16string_view w, std::u16string_view p) { return w.substr(0, p.size()) == p; }

}  // namespace testkit::detail
