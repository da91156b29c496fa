// Text conversion between a named character set and UTF-32, and the case
// mapping the library needs.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// One character set, both ways, through iconv. Not copyable; one per user.
class Codec {
 public:
  // Throws std::runtime_error when iconv does not know the character set.
  explicit Codec(const std::string& charset);
  ~Codec();
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Nothing when the bytes are not valid in the character set.
  std::optional<std::u32string> decode(std::string_view bytes);
  // Nothing when a character has no encoding in the character set.
  std::optional<std::string> encode(std::u32string_view text);

 private:
  std::optional<std::string> run(iconv_t cd, std::string_view in);
  iconv_t toUtf32_;
  iconv_t fromUtf32_;
};

// The iconv name of a host code page number, or empty when iconv knows none.
std::string charsetOfCodePage(unsigned codePage);

// Case mapping over the Latin-1 range, which is all a single-byte host code
// page can carry; other characters are left as they are.
char32_t upper(char32_t c);
char32_t lower(char32_t c);
std::u32string upper(std::u32string_view s);
std::u32string lower(std::u32string_view s);

}  // namespace morvane
