// A search request as the plug-in receives it: a document's URL, or the
// bytes of a request file (followed by two zero bytes, as the plug-in reads
// it), decoded into the search record (plugin/search_requests.*). The
// substitution the decoding is built on is also checked against its plain
// definition (replace the leftmost occurrence, search again from the start).
//
// Input: one option byte, then the text.
//   bit 0: request-file text (else the query part of a URL)
//   bit 1: also substitute: the text is split at its first two 0x01 bytes
//          into text, sought and replacement
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "search_requests.h"

namespace {

// The plain definition, for texts short enough; nullopt-like false when it
// runs too long to compare.
bool plainSubstitute(std::string text, const std::string& sought, const std::string& replacement,
                     std::string* out) {
  for (int steps = 0; steps < 4096; ++steps) {
    const std::size_t at = text.find(sought);
    if (at == std::string::npos) {
      *out = text;
      return true;
    }
    text.replace(at, sought.size(), replacement);
    if (text.size() > 4096) return false;
  }
  return false;
}

void checkSubstitute(const std::string& all) {
  const std::size_t a = all.find('\x01');
  const std::size_t b = a == std::string::npos ? a : all.find('\x01', a + 1);
  if (b == std::string::npos) return;
  const std::string text = all.substr(0, a).substr(0, 200);
  // sought and replacement are C strings: they end at a zero byte.
  const std::string sought = all.substr(a + 1, b - a - 1).c_str();
  const std::string replacement = all.substr(b + 1).c_str();
  // As the decoding uses it: a non-empty sought text and a shorter
  // replacement in which it does not occur. (With a longer one, replacing
  // from the start again may never end: "ab" -> "baa" in "ab".)
  if (sought.empty() || replacement.size() >= sought.size() || replacement.find(sought) != std::string::npos)
    return;
  const std::string got = dovkUrlSubstitute(text, sought.c_str(), replacement.c_str());
  std::string want;
  if (plainSubstitute(text, sought, replacement, &want) && got != want)
    fuzz::fault("dovkUrlSubstitute(\"%s\", \"%s\", \"%s\") gave \"%s\", not \"%s\"", text.c_str(),
                sought.c_str(), replacement.c_str(), got.c_str(), want.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Options opt{data, size};
  const std::uint8_t flags = opt.byte();
  std::vector<char> text;
  if (flags & 1) {  // the request file's bytes and two zero bytes
    text.assign(opt.data, opt.data + opt.size);
    text.push_back(0);
    text.push_back(0);
  } else {  // a URL the host hands over as text
    const std::string head = "https://docs.example/manual.pdf?";
    text.assign(head.begin(), head.end());
    text.insert(text.end(), opt.data, opt.data + opt.size);
    text.push_back(0);
  }
  SearchInformation record;
  record.searchTerm = static_cast<char*>(std::malloc(4));
  std::memcpy(record.searchTerm, "old", 4);
  const std::int32_t r = dovkUrlSearch(text.data(), &record);
  const bool marked = std::strstr(text.data(), "&dovk=ZARVOTavik") != nullptr;
  if (r != (marked ? 1 : 0))
    fuzz::fault("dovkUrlSearch returned %d for a text %s the marker", int(r), marked ? "with" : "without");
  if (r == 1) {
    if (record.searchType < 1 || record.searchType > 3) fuzz::fault("search type %d", int(record.searchType));
    if (record.searchScope & ~0x0C) fuzz::fault("search scope %d", int(record.searchScope));
    if (record.rankByImportance > 1) fuzz::fault("rank flag %d", int(record.rankByImportance));
    if (!record.searchTerm) fuzz::fault("the search text was lost");
    if (std::strlen(record.searchTerm) > std::strlen(text.data())) fuzz::fault("the decoded text grew");
  } else if (std::strcmp(record.searchTerm, "old") != 0 || record.searchType != 0) {
    fuzz::fault("dovkUrlSearch changed the record for a text without the marker");
  }
  std::free(record.searchTerm);
  if (flags & 2) checkSubstitute(std::string(reinterpret_cast<const char*>(opt.data), opt.size));
  return 0;
}
