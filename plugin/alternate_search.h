// The search command on a PDF without an index: the no-index alert (the
// viewer's own search, continue, or submit for indexing), the indexing notice,
// and opening a web page through the web-link plug-in.
#pragma once

#include <cstdint>

#include "search_record.h"

void dovkAlternateSearch(SearchInformation* record, std::uint8_t offerSubmission);
void internalUseOnly(SearchInformation* record);

enum class WebLinkOutcome { Opened, NoWebLink, NotOpened };

// Asks the web-link plug-in (its table looked up anew) to open url.
WebLinkOutcome dovkOpenWebLink(const char* url);

// The indexing upload page.
extern const char* const kIndexingUploadUrl;
