// Encoders of the book writer (book_writer.h, namespace enc): case mapping,
// length prefixes, stored units of words and word-list items.
#include "book_writer.h"

#include "book_bytes.h"
#include "host_codes.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace testkit {

namespace {

using detail::fail;
using detail::put16;
using detail::show;
using detail::startsWith;

char16_t lowerChar(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 0x20;
    // Latin-1 capitals 0xC0-0xDE, except the multiplication sign 0xD7, lower by adding 0x20; 0xDF
    // lies outside the range and stays as it is.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
}

char16_t upperChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 0x20;
    // The mirror of lowerChar: 0xE0-0xFE, except the division sign 0xF7, rise by subtracting 0x20,
    // and 0xFF stays.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    return c;
}

}  // namespace

// ----- encoders -------------------------------------------------------------------

namespace enc {

Word lower(std::u16string_view w) {
    Word r(w);
    for (auto& c : r) c = lowerChar(c);
    return r;
}

Word upper(std::u16string_view w) {
    Word r(w);
    for (auto& c : r) c = upperChar(c);
    return r;
}

void putLength(std::vector<uint8_t>& out, unsigned n, bool longForm) {
    // The long form keeps 4 bits of n in its first byte (240 + n >> 8 ≤ 255), hence the 4095 cap;
    // 300 gives F1 2C, and 5 with longForm gives F0 05.
    if (n > 4095) fail("length " + std::to_string(n) + " above 4095");
    if (n < 240 && !longForm) {
        out.push_back(static_cast<uint8_t>(n));
        return;
    }
    out.push_back(static_cast<uint8_t>(240 + (n >> 8)));
    out.push_back(static_cast<uint8_t>(n & 0xFF));
}

std::vector<uint8_t> storeWord(uint16_t encoding, std::u16string_view w) {
    // Encoding 1 stores each UTF-16 unit as two big-endian bytes.
    if (encoding == 1) {
        std::vector<uint8_t> out;
        for (char16_t c : w) put16(out, c);
        return out;
    }
    try {
        // Any other encoding goes through toHost; its invalid_argument is rethrown naming the
        // word, and fail never returns.
        return toHost(encoding, w);
    } catch (const std::invalid_argument&) {
        fail("word " + show(w) + " cannot be stored in encoding " + std::to_string(encoding));
    }
}

// Versions 1.1 and 1.2 take the options' code page; 1.3 ends the switch and gets encoding 1.
uint16_t wordEncoding(const BookOptions& options) {
    switch (options.version) {
        case BookVersion::v1_0: return 351;
        case BookVersion::v1_1:
        case BookVersion::v1_2: return options.codePage;
        case BookVersion::v1_3: break;
    }
    return 1;
}

bool canStore(uint16_t encoding, char32_t c) {
    // Encoding 1 holds any unit up to 0xFFFF; nothing above it is stored.
    if (encoding == 1) return c <= 0xFFFF;
    if (c > 0xFFFF) return false;
    try {
        // Only whether hostByte throws matters; the byte it returns is discarded.
        hostByte(encoding, static_cast<char16_t>(c));
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

char16_t plainCounterpart(char32_t c) {
    static const std::pair<char32_t, char16_t> kPlain[] = {
        {0x2018, u'\''}, {0x2019, u'\''}, {0x201A, u'\''}, {0x201B, u'\''},  // single quotation marks
        {0x2039, u'<'},  {0x203A, u'>'},                                     // single angle quotation marks
        {0x201C, u'"'},  {0x201D, u'"'},  {0x201E, u'"'},  {0x201F, u'"'},   // double quotation marks
        {0x2010, u'-'},  {0x2011, u'-'},  {0x2012, u'-'},  {0x2013, u'-'},   // hyphens, figure and en dash
        {0x2014, u'-'},  {0x2015, u'-'},  {0x2212, u'-'},                    // em dash, bar, minus sign
        {0x2329, u'<'},  {0x232A, u'>'},  {0x27E8, u'<'},  {0x27E9, u'>'},   // angle brackets
        {0x3008, u'<'},  {0x3009, u'>'},
    };
    for (const auto& [typographic, plain] : kPlain)
        if (typographic == c) return plain;
    // 0 stands for a character with no plain counterpart in the table.
    return 0;
}

std::string codePointName(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

std::vector<uint8_t> variantItem(std::u16string_view base, std::u16string_view variant) {
    // base is expected in lower case: the variant must lower to exactly base.
    if (base.size() != variant.size() || lower(variant) != base)
        fail(show(variant) + " is not a case variant of " + show(base));
    // Kind 0: start from the upper case and lower positions; kind 2: start from
    // the lower case and raise positions. Either must rebuild the variant.
    std::vector<uint8_t> lowered, raised;
    bool kind0 = true, kind2 = true;
    for (size_t i = 0; i < base.size(); ++i) {
        char16_t up = upperChar(base[i]);
        if (variant[i] != up) {
            if (lowerChar(up) == variant[i])
                lowered.push_back(static_cast<uint8_t>(i));
            else
                kind0 = false;
        }
        if (variant[i] != base[i]) {
            if (upperChar(base[i]) == variant[i])
                raised.push_back(static_cast<uint8_t>(i));
            else
                kind2 = false;
        }
    }
    // The count shares the first byte with the kind bit, leaving 6 bits, so at most 63 positions.
    if (lowered.size() > 63) kind0 = false;
    if (raised.size() > 63) kind2 = false;
    if (!kind0 && !kind2) fail("no case item turns " + show(base) + " into " + show(variant));
    // Both kinds usable with equal counts picks kind 2; base "abc", variant "Abc" gives raised {0}
    // and lowered {1, 2}, so kind 2 and bytes 0x81 0x00.
    bool useKind2 = kind2 && (!kind0 || raised.size() <= lowered.size());
    const auto& pos = useKind2 ? raised : lowered;
    std::vector<uint8_t> out(1 + pos.size());
    // Bit 7 holds the kind (set for kind 2), the low six bits hold the count, and one byte per
    // position follows.
    out[0] = static_cast<uint8_t>((useKind2 ? 0x80 : 0x00) | pos.size());
    std::copy(pos.begin(), pos.end(), out.begin() + 1);
    return out;
}

std::optional<std::vector<uint8_t>> newWordItem(uint16_t encoding, std::u16string_view prev,
                                                std::u16string_view word) {
    // The previous word is compared in lower case, so prev "Abc" and word "abcde" take the append
    // form: 0xC2 then the stored "de".
    Word kept = lower(prev);
    std::vector<uint8_t> out;
    // The append form covers only a word that extends the lowered prev by 1 to 63 characters.
    if (word.size() > kept.size() && startsWith(word, kept) && word.size() - kept.size() <= 63) {
        out.push_back(static_cast<uint8_t>(0xC0 | (word.size() - kept.size())));
        auto chars = storeWord(encoding, word.substr(kept.size()));
        out.insert(out.end(), chars.begin(), chars.end());
        return out;
    }
    size_t common = 0;
    while (common < kept.size() && common < word.size() && kept[common] == word[common]) ++common;
    // prev "abc" and word "ab" share all of the word, so no item can express it.
    if (common == word.size()) return std::nullopt;  // word is no successor of prev
    size_t keep = std::min<size_t>(common, 63);
    size_t add = word.size() - keep;
    if (add > 63) return std::nullopt;
    // prev "abd" and word "abc" give common 2: bytes 0x42 0x01, then the stored "c".
    out.push_back(static_cast<uint8_t>(0x40 | keep));
    out.push_back(static_cast<uint8_t>(add));
    auto chars = storeWord(encoding, word.substr(keep));
    out.insert(out.end(), chars.begin(), chars.end());
    return out;
}

}  // namespace enc

}  // namespace testkit
