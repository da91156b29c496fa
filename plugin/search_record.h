// The plug-in's one search record: per-document and per-search state of the
// most recently opened PDF, the client data of every procedure the plug-in
// registers with the host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host_api.h"
#include "vekt.h"

class dovkSearchDialog;

// One hit word of a page, as the host's word-highlight selection reads it.
struct WordHilite {
  std::uint16_t wordIndex;  // the word's index on its page
  std::uint16_t wordSpan;   // words to highlight from there: always 1
};

// One page of the shown result that holds hit words.
static_assert(sizeof(WordHilite) == 4, "the host reads two adjacent 16-bit fields");

struct HiliteInfo {
  HostPageView pageView;
  std::int32_t pageNumber;  // as the host numbers pages, from 0
  std::int32_t wordCount;
  WordHilite* words;  // malloc'ed, zero-filled, ascending by word index
};

struct SearchInformation {
  HostAVDoc avDoc = nullptr;
  HostPDDoc pdDoc = nullptr;
  HostAtom selectionType = 0;
  std::int32_t hiliteCount = 0;
  HiliteInfo* hiliteRows = nullptr;  // malloc'ed, zero-filled
  char* indexPath = nullptr;         // malloc'ed
  std::int32_t indexOffset = 0;
  std::int32_t indexLength = 0;  // 0: the document has no index
  char* fixLevel = nullptr;      // host memory
  char* searchTerm = nullptr;    // malloc'ed
  std::int32_t searchType = 0;   // 1 exact, 2 exact in any case, 3 fuzzy
  std::uint8_t searchScope = 0;  // 4 topic titles, 8 topic text
  std::uint8_t rankByImportance = 0;
  std::int32_t requestPending = 0;
  VektSession* engineSession = nullptr;
  VektBook* engineBook = nullptr;
  VektSearch* engineSearch = nullptr;
  std::vector<std::array<std::string, 2>> results;  // topic id, topic title
  std::int32_t selectedResult = 0;
  dovkSearchDialog* dialog = nullptr;
  HostWindow dialogWindow = nullptr;
  char* documentTitle = nullptr;  // malloc'ed
  std::int32_t hiliteIndex = 0;

  SearchInformation() = default;
  SearchInformation(const SearchInformation&) = delete;
  SearchInformation& operator=(const SearchInformation&) = delete;
};

// The record; lives from load to process end.
extern SearchInformation searchInformation;

// Resets the record's per-document and query fields to their load values
// (nothing is freed) with rankByImportance 1. Returns 1, or 0 after a host
// exception.
HostBool dovkInitializeSearchInfo(SearchInformation* record);
