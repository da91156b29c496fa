// Search requests: a text (a request file's bytes or a document's URL) that
// carries the marker "&dovk=ZARVOTavik" and, after it, the search text, its
// type, scope and order, which go into the search record.
#pragma once

#include <cstdint>
#include <string>

#include "search_record.h"

// Returns 1 when text holds the marker and then has written searchType,
// searchScope and rankByImportance, and searchTerm (decoded, a new malloc'ed
// string; the earlier one freed) when "&SEARCHREQUEST=" follows the marker.
// Returns 0 and changes nothing for a null text or one without the marker.
// Keeps and changes nothing of text. Time grows with the text's length only.
std::int32_t dovkUrlSearch(const char* text, SearchInformation* record);

// text with every occurrence of sought replaced by replacement, searching
// again from the start after each replacement (so that text a replacement
// makes up with its neighbours is replaced too). sought must be non-empty and
// must not occur in replacement.
std::string dovkUrlSubstitute(std::string text, const char* sought, const char* replacement);

// The search text of a request as the record receives it: "+" to blank, then,
// when a "%" is left, the request's escapes in their fixed order.
std::string dovkDecodeSearchText(std::string value);
