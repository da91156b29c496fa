/*
 * Turns a manifest's text into a Manifest, one line at a time, failing with BadManifest on the
 * first fault. Blank lines and lines starting with '#' are skipped, and the first other line must
 * be the header. Each later line is a key and a value: most keys may appear once, while irregular
 * and exclude-mark add to lists. Required and paired fields are checked only after the last line.
 */
#include "manifest.h"

#include "codec.h"

namespace morvane {

namespace {

// Also strips '\r', so lines ending in CRLF parse the same as LF lines; a line of only blanks
// gives an empty view.
std::string_view trim(std::string_view s) {
  const char* ws = " \t\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// An empty field counts as unset, which works because requirePath never lets an empty value
// through.
void setOnce(std::string& field, std::string_view value, std::string_view key) {
  if (!field.empty()) throw BadManifest("repeated key: " + std::string(key));
  field = value;
}

// Checks only for a leading '/': "en/en.aff" is refused, while "/x/../y" passes.
std::string_view requirePath(std::string_view value, std::string_view key) {
  if (value.empty() || value.front() != '/') throw BadManifest(std::string(key) + " needs an absolute path");
  return value;
}

}  // namespace

Manifest parseManifest(std::string_view text) {
  if (text.size() > kMaxManifestSize) throw BadManifest("manifest too large");
  if (text.find('\0') != std::string_view::npos) throw BadManifest("manifest holds a NUL byte");

  Codec utf8("UTF-8");
  Manifest m;
  bool sawHeader = false;
  std::size_t pos = 0;
  // The <= also reads a last line that has no '\n'; "a\n" yields a final empty line at pos ==
  // size, which is skipped.
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;

    auto split = line.find_first_of(" \t");
    std::string_view key = line.substr(0, split);
    // A key with nothing after it gets an empty value, which the checks below refuse.
    std::string_view value = split == std::string_view::npos ? std::string_view{} : trim(line.substr(split));

    if (!sawHeader) {
      if (key != "morvane-dictionary" || value != "1") throw BadManifest("missing header line");
      sawHeader = true;
      m.version = 1;
    } else if (key == "affix") {
      setOnce(m.affix, requirePath(value, key), key);
    } else if (key == "words") {
      setOnce(m.words, requirePath(value, key), key);
    } else if (key == "thesaurus-index") {
      setOnce(m.thesaurusIndex, requirePath(value, key), key);
    } else if (key == "thesaurus-data") {
      setOnce(m.thesaurusData, requirePath(value, key), key);
    } else if (key == "irregular") {
      m.irregular.emplace_back(requirePath(value, key));
    } else if (key == "wordnet") {
      setOnce(m.wordnet, requirePath(value, key), key);
    } else if (key == "exclude-mark") {
      auto mark = utf8.decode(value);
      if (value.empty() || !mark) throw BadManifest("exclude-mark needs a UTF-8 text");
      m.excludeMarks.push_back(*mark);
    } else {
      throw BadManifest("unknown key: " + std::string(key));
    }
  }
  if (!sawHeader) throw BadManifest("empty manifest");
  if (m.affix.empty() || m.words.empty()) throw BadManifest("affix and words are required");
  // One thesaurus file without the other is refused.
  if (m.thesaurusIndex.empty() != m.thesaurusData.empty())
    throw BadManifest("thesaurus-index and thesaurus-data go together");
  return m;
}

}  // namespace morvane
