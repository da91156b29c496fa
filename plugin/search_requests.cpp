#include "search_requests.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr std::string_view kMarker = "&dovk=ZARVOTavik";
constexpr std::string_view kRequestKey = "&SEARCHREQUEST=";

// The escapes a request's search text may carry, decoded in this order: the
// percent sign last, so that "%2520" stays "%20".
constexpr const char* kEscapes[][2] = {
    {"%20", " "},  {"%21", "!"}, {"%26", "&"}, {"%7c", "|"},  {"%7C", "|"}, {"%3f", "?"}, {"%3F", "?"},
    {"%28", "("},  {"%29", ")"}, {"%27", "'"}, {"%22", "\""}, {"%2f", "/"}, {"%2F", "/"}, {"%5c", "\\"},
    {"%5C", "\\"}, {"%2b", "+"}, {"%2B", "+"}, {"%23", "#"},  {"%3d", "="}, {"%3D", "="}, {"%60", "`"},
    {"%3b", ";"},  {"%3B", ";"}, {"%3c", "<"}, {"%3C", "<"},  {"%3e", ">"}, {"%3E", ">"}, {"%25", "%"},
};

bool occursFrom(std::string_view text, std::size_t start, std::string_view key) {
  return text.find(key, start) != std::string_view::npos;
}

}  // namespace

// Replacing the leftmost occurrence and searching again from the start is
// the same as appending the text to the result one character at a time and
// replacing an occurrence as soon as it ends the result (the result never
// holds one before that); the replacement's characters are then appended as
// if they came next. This keeps the work proportional to the text's length.
std::string dovkUrlSubstitute(std::string text, const char* sought, const char* replacement) {
  const std::string_view s(sought ? sought : "");
  const std::string_view r(replacement ? replacement : "");
  if (s.empty() || text.find(s) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::string pending;  // replacement characters still to append, last first
  std::size_t next = 0;
  while (!pending.empty() || next < text.size()) {
    if (!pending.empty()) {
      out.push_back(pending.back());
      pending.pop_back();
    } else {
      out.push_back(text[next++]);
    }
    if (out.size() >= s.size() && std::string_view(out).substr(out.size() - s.size()) == s) {
      out.resize(out.size() - s.size());
      pending.append(r.rbegin(), r.rend());
    }
  }
  return out;
}

std::string dovkDecodeSearchText(std::string value) {
  value = dovkUrlSubstitute(std::move(value), "+", " ");
  if (value.find('%') == std::string::npos) return value;
  for (const auto& escape : kEscapes) value = dovkUrlSubstitute(std::move(value), escape[0], escape[1]);
  return value;
}

std::int32_t dovkUrlSearch(const char* text, SearchInformation* record) {
  if (!text || !record) return 0;
  const std::string_view request(text);
  const std::size_t marker = request.find(kMarker);
  if (marker == std::string_view::npos) return 0;
  const std::size_t start = marker + kMarker.size();
  try {
    const std::size_t key = request.find(kRequestKey, start);
    if (key != std::string_view::npos) {
      // The value runs to the next "&" after its first character, or to the
      // end of the text (line ends included).
      const std::size_t value = key + kRequestKey.size();
      std::size_t end = value + 1 < request.size() ? request.find('&', value + 1) : std::string_view::npos;
      if (end == std::string_view::npos) end = request.size();
      std::string decoded = dovkDecodeSearchText(std::string(request.substr(value, end - value)));
      char* term = static_cast<char*>(std::malloc(decoded.size() + 1));
      if (!term) throw std::bad_alloc();
      std::memcpy(term, decoded.c_str(), decoded.size() + 1);
      std::free(record->searchTerm);
      record->searchTerm = term;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the earlier search text stays; the request still counts.
  }
  record->searchType = 3;
  if (occursFrom(request, start, "&TYPE=EXACTN")) {
    record->searchType = 2;
  } else if (occursFrom(request, start, "&TYPE=EXACTW")) {
    record->searchType = 1;
  } else if (occursFrom(request, start, "&TYPE=FUZZY")) {
    record->searchType = 3;
  }
  std::uint8_t scope = 0;
  if (occursFrom(request, start, "&SEARCHTOPIC=TOPIC")) scope |= 4;
  if (occursFrom(request, start, "&SEARCHTEXT=TEXT")) scope |= 8;
  record->searchScope = scope;  // "&SEARCHINDEX=INDEX" asks for nothing more
  record->rankByImportance = occursFrom(request, start, "&RANK=RANK") ? 1 : 0;
  return 1;
}
