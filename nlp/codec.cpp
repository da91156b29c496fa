/*
 * Converts text between a named character set and UTF-32 through two iconv descriptors per Codec,
 * one for each direction, both passed to run. run grows its output buffer whenever iconv reports
 * E2BIG. decode unpacks the little-endian UTF-32 bytes into char32_t values, and encode packs them
 * back the same way. charsetOfCodePage asks iconv which name it accepts for a code page number,
 * and upper and lower map case over ASCII and Latin-1 letters.
 */
#include "codec.h"

#include <cerrno>
#include <stdexcept>

namespace morvane {

namespace {
constexpr const char* kUtf32 = "UTF-32LE";

// Opens a descriptor only to learn whether iconv accepts the name, then closes it at once.
bool iconvKnows(const std::string& charset) {
  iconv_t cd = iconv_open(kUtf32, charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}
}  // namespace

Codec::Codec(const std::string& charset) {
  toUtf32_ = iconv_open(kUtf32, charset.c_str());
  if (toUtf32_ == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("character set not known: " + charset);
  // A constructor that throws gets no destructor call, so the first descriptor is closed by hand
  // if this one fails.
  fromUtf32_ = iconv_open(charset.c_str(), kUtf32);
  if (fromUtf32_ == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(toUtf32_);
    throw std::runtime_error("character set not known: " + charset);
  }
}

Codec::~Codec() {
  iconv_close(toUtf32_);
  iconv_close(fromUtf32_);
}

std::optional<std::string> Codec::run(iconv_t cd, std::string_view in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  // Starts at four bytes per input byte plus 16; 10 input bytes give 56. On E2BIG the buffer
  // doubles, and dst is rebuilt from the count already written.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) continue;
    // EILSEQ and EINVAL mean bad or cut-off input, so the whole conversion yields nothing.
    if (errno != E2BIG) return std::nullopt;  // invalid or incomplete input
    std::size_t used = out.size() - dstLeft;
    out.resize(out.size() * 2);
    dst = out.data() + used;
    dstLeft = out.size() - used;
  }
  // Flush any final shift sequence (stateful double-byte code pages).
  for (;;) {
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) return std::nullopt;
    std::size_t used = out.size() - dstLeft;
    out.resize(out.size() * 2);
    dst = out.data() + used;
    dstLeft = out.size() - used;
  }
  // Trims the unused tail, leaving only the bytes iconv wrote.
  out.resize(out.size() - dstLeft);
  return out;
}

std::optional<std::u32string> Codec::decode(std::string_view bytes) {
  auto raw = run(toUtf32_, bytes);
  if (!raw) return std::nullopt;
  std::u32string text;
  text.reserve(raw->size() / 4);
  // A trailing group of fewer than four bytes is dropped.
  for (std::size_t i = 0; i + 3 < raw->size(); i += 4) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>((*raw)[i + k])); };
    text.push_back(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
  }
  return text;
}

std::optional<std::string> Codec::encode(std::u32string_view text) {
  std::string raw;
  raw.reserve(text.size() * 4);
  for (char32_t c : text)
    for (int k = 0; k < 4; ++k) raw.push_back(static_cast<char>((c >> (8 * k)) & 0xFF));
  return run(fromUtf32_, raw);
}

std::string charsetOfCodePage(unsigned codePage) {
  if (codePage == 0) return {};
  // The first name iconv accepts wins; 437 tries "IBM437", then "CP437", then "IBM-437".
  for (const char* prefix : {"IBM", "CP", "IBM-"}) {
    std::string name = prefix + std::to_string(codePage);
    if (iconvKnows(name)) return name;
  }
  return {};
}

char32_t upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  // Latin-1 lower-case letters 0xE0 to 0xFE, except the division sign 0xF7, move down by 0x20;
  // 0xDF and 0xFF have no upper-case partner here and stay.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

char32_t lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  // The multiplication sign 0xD7 sits among the capitals and is left as it is.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

std::u32string upper(std::u32string_view s) {
  std::u32string r(s);
  for (auto& c : r) c = upper(c);
  return r;
}

std::u32string lower(std::u32string_view s) {
  std::u32string r(s);
  for (auto& c : r) c = lower(c);
  return r;
}

}  // namespace morvane
