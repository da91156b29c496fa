// mktable - writes the character-table file of a code page.
//
//   mktable CODEPAGE ICONV-NAME OUTPUT
//
// The conversion families come from glibc's iconv converter ICONV-NAME, case
// and character types from the C.UTF-8 locale, and the half-width forms of
// double-byte files from the Unicode decomposition data of ICU: a character
// whose decomposition is <wide> X narrows to X, a character X that a <narrow>
// character H decomposes to narrows to H, and a katakana that decomposes to a
// base plus a sound mark narrows to the base's half-width form (or the base)
// when the engine writes that mark behind it (Vekt_soundmark).
#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "storage/chartab.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "mktable: %s\n", what.c_str());
  std::exit(1);
}

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      die(std::string("no iconv converter from ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in` from a fresh state, flushing the final shift state. Nothing
  // when the input is invalid, incomplete or not fully converted.
  std::optional<std::vector<uint8_t>> run(const std::vector<uint8_t>& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> src(in.begin(), in.end());
    char out[32];
    char* inp = src.data();
    size_t inLeft = src.size();
    char* outp = out;
    size_t outLeft = sizeof out;
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
      return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    return std::vector<uint8_t>(out, outp);
  }

 private:
  iconv_t cd_;
};

struct Table {
  bool dbcs;
  std::vector<uint16_t> entries;  // all pages, entry by entry

  uint16_t& at(VektTabFamily family, uint32_t v) {
    const unsigned page = kVektTabBase[dbcs][family] + (v >> 11);
    return entries[(page - 1) * kVektTabEntries + (v & 0x7FF)];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: mktable CODEPAGE ICONV-NAME OUTPUT");
  const int codePage = std::atoi(argv[1]);
  const char* charset = argv[2];
  const char* output = argv[3];
  if (!std::setlocale(LC_ALL, "C.UTF-8")) die("the C.UTF-8 locale is not available");

  const bool dbcs = Vekt_isdbcs(codePage);
  const bool shifted = Vekt_isshifted(codePage);
  const uint32_t limit = dbcs ? 0x10000 : kVektTabSbcsLimit;  // characters the file covers
  const uint16_t subst = dbcs ? 0xFFFD : 0xFFFF;              // "no character"
  Table t{dbcs, std::vector<uint16_t>(size_t(kVektTabPages[dbcs]) * kVektTabEntries)};

  Converter encoder(charset, "UTF-16LE");
  Converter decoder("UTF-16LE", charset);
  auto encode = [&](uint32_t c) {
    return encoder.run({static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  };
  auto decode = [&](const std::vector<uint8_t>& bytes) -> std::optional<uint16_t> {
    auto wide = decoder.run(bytes);
    if (!wide || wide->size() != 2) return std::nullopt;
    const uint16_t c = static_cast<uint16_t>((*wide)[0] | (*wide)[1] << 8);
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
    return c;
  };

  // Wide to code page. A character the code page lacks gets the substitute:
  // 0x1A in single-byte files (the engine writes its own substitution byte for
  // it), the code page's own SUB control in double-byte files.
  uint16_t sub = 0x1A;
  if (dbcs) {
    auto b = encode(0x1A);
    if (!b || b->size() != 1) die("no SUB control in this code page");
    sub = (*b)[0];
  }
  std::vector<bool> representable(limit);
  for (uint32_t c = 0; c < limit; ++c) {
    uint16_t entry = sub;
    if (c < 0xD800 || c > 0xDFFF) {
      if (auto b = encode(c)) {
        std::vector<uint8_t>& bytes = *b;
        if (shifted && bytes.size() >= 3 && bytes.front() == kVektSO) {
          bytes.erase(bytes.begin());
          if (bytes.back() == kVektSI) bytes.pop_back();
        }
        if (bytes.size() == 1) {
          entry = bytes[0];
          representable[c] = true;
        } else if (bytes.size() == 2 && dbcs) {
          entry = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
          representable[c] = true;
        }
      }
    }
    t.at(VEKT_TAB_TOCP, c) = entry;
  }

  // Code page to wide.
  for (unsigned b = 0; b < 256; ++b) {
    std::optional<uint16_t> c;
    if (!(dbcs && Vekt_isleadbyte(codePage, static_cast<uint8_t>(b))) &&
        !(shifted && (b == kVektSO || b == kVektSI)))
      c = decode({static_cast<uint8_t>(b)});
    t.at(VEKT_TAB_FROMCP, b) = c.value_or(subst);
  }
  if (dbcs) {
    for (unsigned lead = 1; lead < 256; ++lead) {
      if (!shifted && !Vekt_isleadbyte(codePage, static_cast<uint8_t>(lead))) continue;
      for (unsigned trail = 0; trail < 256; ++trail) {
        const uint32_t v = lead << 8 | trail;
        std::optional<uint16_t> c;
        const auto isShift = [](unsigned b) { return b == 0 || b == kVektSO || b == kVektSI; };
        if (shifted && (isShift(lead) || isShift(trail)))
          c = std::nullopt;  // never a pair inside a run
        else if (shifted)
          c = decode({kVektSO, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), kVektSI});
        else
          c = decode({static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)});
        t.at(VEKT_TAB_FROMCP, v) = c.value_or(subst);
      }
    }
    for (uint32_t v = 256; v < 0x10000; ++v)
      if (t.at(VEKT_TAB_FROMCP, v) == 0) t.at(VEKT_TAB_FROMCP, v) = subst;
  }

  // Case: the locale's simple mappings, except that a character of the code
  // page keeps its case when the other case is not in the code page (so that
  // case changes never turn text into substitution bytes).
  auto caseOf = [&](uint32_t c, wint_t mapped) -> uint16_t {
    if ((c >= 0xD800 && c <= 0xDFFF) || mapped > 0xFFFF) return static_cast<uint16_t>(c);
    if (representable[c] && (mapped >= limit || !representable[mapped])) return static_cast<uint16_t>(c);
    return static_cast<uint16_t>(mapped);
  };
  for (uint32_t c = 0; c < limit; ++c) {
    t.at(VEKT_TAB_UPPER, c) = caseOf(c, std::towupper(static_cast<wint_t>(c)));
    t.at(VEKT_TAB_LOWER, c) = caseOf(c, std::towlower(static_cast<wint_t>(c)));
  }

  // Character types: 0x02 letter, 0x04 digit, 0x08 blank, 0x10 other; in
  // double-byte files a letter or digit whose code-page form is two bytes is
  // also 0x20, a double-byte letter.
  for (uint32_t c = 0; c < limit; ++c) {
    uint16_t type = 0x10;
    if (c < 0xD800 || c > 0xDFFF) {
      const wint_t w = static_cast<wint_t>(c);
      if (std::iswdigit(w))
        type = 0x04;
      else if (std::iswalpha(w))
        type = 0x02;
      else if (std::iswspace(w) || std::iswblank(w))
        type = 0x08;
      if (dbcs && (type & 0x06) && representable[c] && t.at(VEKT_TAB_TOCP, c) > 0xFF) type |= 0x20;
    }
    t.at(VEKT_TAB_TYPE, c) = type;
  }

  // Half-width forms (double-byte files).
  if (dbcs) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&err);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err)) die("no Unicode normalisation data");
    auto decomposition = [&](const UNormalizer2* n, uint32_t c) {
      UChar buf[8];
      UErrorCode e = U_ZERO_ERROR;
      const int32_t len = unorm2_getRawDecomposition(n, static_cast<UChar32>(c), buf, 8, &e);
      std::vector<uint16_t> d;
      if (U_SUCCESS(e) && len > 0) d.assign(buf, buf + len);
      return d;
    };
    for (uint32_t c = 0; c < 0x10000; ++c) t.at(VEKT_TAB_NARROW, c) = static_cast<uint16_t>(c);
    for (uint32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const int kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
      const std::vector<uint16_t> d = decomposition(nfkc, c);
      if (d.size() != 1) continue;
      if (kind == U_DT_WIDE) t.at(VEKT_TAB_NARROW, c) = d[0];
      if (kind == U_DT_NARROW) t.at(VEKT_TAB_NARROW, d[0]) = static_cast<uint16_t>(c);
    }
    for (uint32_t c = 0; c < 0x10000; ++c) {
      const VektWchar mark = Vekt_soundmark(static_cast<VektWchar>(c));
      if (!mark) continue;
      const std::vector<uint16_t> d = decomposition(nfc, c);
      if (d.size() != 2 || t.at(VEKT_TAB_NARROW, d[1]) != mark) continue;
      t.at(VEKT_TAB_NARROW, c) = t.at(VEKT_TAB_NARROW, d[0]);
    }
  }

  std::vector<uint8_t> bytes(t.entries.size() * 2);
  for (size_t i = 0; i < t.entries.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(t.entries[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(t.entries[i]);
  }
  const std::string temp = std::string(output) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) die(std::string("cannot write ") + temp + ": " + std::strerror(errno));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) die(std::string("cannot write ") + temp);
  if (std::rename(temp.c_str(), output) != 0) die(std::string("cannot create ") + output);
  return 0;
}
