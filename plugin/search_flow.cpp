// One press of Search through the engine: the session and book (opened or
// reused), the query, and the hit topics listed by id and title.
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host_frame.h"
#include "index_location.h"
#include "message_box.h"
#include "search_dialog.h"

namespace {

constexpr int kPoolKb = 200;
constexpr int kCodePage = 850;
constexpr std::uint16_t kHitLimit = 10;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using HeapPath = std::unique_ptr<char, FreeDeleter>;

// The dialog's cursor while a search runs: the wait cursor, the kept one
// back on every way out.
class WaitCursor {
 public:
  explicit WaitCursor(wxWindow* window) : window_(window), kept_(window->GetCursor()) {
    window_->SetCursor(wxCursor(wxCURSOR_WAIT));
  }
  ~WaitCursor() { window_->SetCursor(kept_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  wxWindow* window_;
  wxCursor kept_;
};

}  // namespace

void dovkSearchDialog::dovkSearchDiiData(SearchInformation* r) {
  dovkFramed<int>("dovkSearchDialog::dovkSearchDiiData", 0, nullptr, [&]() -> int {
    if (r->indexLength == 0 || !r->indexPath) {
      dovkMessageBox("An attempt was made to search a PDF with no DII data", "PDF File Warning",
                     kMessageWarning, this);
      return 0;
    }
    WaitCursor wait(this);
    if (!r->searchTerm || r->searchTerm[0] == '\0') {
      dovkMessageBox("Missing search term", "Search Error", kMessageError, this);
      return 0;
    }
    HeapPath tablePattern(fullyQualifiedFileName(1, "/oxaw*.tab"));
    if (!tablePattern) {
      dovkMessageBox("ZarvoTAVIK failed to access fully-qualified tab file name", "ZarvoTAVIK Error",
                     kMessageError, this);
      return 0;
    }
    VektSession* session = r->engineSession;
    VektBook* book = r->engineBook;
    if (!session || !book) {
      session = nullptr;
      book = nullptr;
      if (openVektSession(tablePattern.get(), r, &session, &book) != 0) return 0;
      // A session without its book (or the reverse) is of no further use.
      dovkReleaseEngine(r);
      r->engineSession = session;
      r->engineBook = book;
    }
    VektQuery query{};
    query.mode = static_cast<std::uint8_t>(r->searchType & 0xFF);
    query.where = r->searchScope;
    query.rank = r->rankByImportance;

    HeapPath dictionaryFolder(fullyQualifiedFileName(1, ""));
    Vekt_Setlexpath(book, dictionaryFolder ? dictionaryFolder.get() : "");

    VektSearch* search = nullptr;
    const std::int32_t n = searchVekt(session, book, &search, r->searchTerm, &query);
    if (n != 0) {
      // The previous search's object is not used again.
      if (r->engineSearch && r->engineSearch != search) Vekt_Srchclose(book, r->engineSearch);
      r->engineSearch = search;
      // What selections kept of the book and the outline is read anew.
      dovkForgetOutline();
      displaySearchResults(session, book, search, n, r);
      // Its document closed under one of the listing's message boxes: the
      // clean-up has cleared the request.
      if (dovkGoneUnder(book, r->pdDoc)) return 0;
      r->requestPending = 1;
    } else {
      if (search) Vekt_Srchclose(book, search);
      dovkMessageBox("ZarvoTAVIK failed to locate any Topics containing the Search Term",
                     "Indexing Information", kMessageInfo, this);
    }
    return 1;
  });
}

std::int32_t dovkSearchDialog::openVektSession(const char* tablePattern, SearchInformation* r,
                                               VektSession** session, VektBook** book) {
  std::int32_t result = 0;
  dovkFramed<int>("dovkSearchDialog::openVektSession", 0, nullptr, [&]() -> int {
    const std::uint32_t range[2] = {static_cast<std::uint32_t>(r->indexOffset),
                                    static_cast<std::uint32_t>(r->indexLength)};
    *session = nullptr;
    *book = nullptr;
    if (Vekt_Sessopen(kPoolKb, kCodePage, tablePattern, 0, session) != 0) {
      if (*session) Vekt_Sessclose(*session);
      *session = nullptr;
      result = -1;
      return 0;
    }
    if (Vekt_Bopen(*session, r->indexPath, book, range) != 0) {
      Vekt_Sessclose(*session);
      *session = nullptr;
      *book = nullptr;
      result = -1;
      return 0;
    }
    return 1;
  });
  return result;
}

std::int32_t dovkSearchDialog::searchVekt(VektSession* session, VektBook* book, VektSearch** search,
                                          const char* text, VektQuery* query) {
  std::int32_t result = 0;
  dovkFramed<int>("dovkSearchDialog::searchVekt", 0, nullptr, [&]() -> int {
    VektWchar wide[VEKT_WIDE_UNITS] = {};
    Vekt_Xincpy(session, wide, text);
    if (Vekt_Setops(session, "&", "|", "!") != 0) {
      result = -1;
      return 0;
    }
    query->text = wide;
    query->expansionCount = 0;
    query->expansions = nullptr;
    query->combine = 1;
    query->keepCommon = 0;
    const VektTopicFilter filter{0, nullptr};
    std::uint16_t hitCount = 0;
    std::uint16_t extra1 = 0;
    std::uint32_t extra2 = 0;
    Vekt_Loctopic(book, 0);
    const int r =
        Vekt_Search(book, query, &filter, kHitLimit, &hitCount, search, 0, nullptr, 0, &extra1, &extra2);
    query->text = nullptr;  // the buffer ends here
    result = r == 0 ? static_cast<std::int32_t>(hitCount) : -1;
    return 1;
  });
  return result;
}

void dovkSearchDialog::displaySearchResults(VektSession* session, VektBook* book, VektSearch* search,
                                            std::int32_t count, SearchInformation* r) {
  dovkFramed<int>("dovkSearchDialog::displaySearchResults", 0, nullptr, [&]() -> int {
    r->engineSession = session;
    VektWchar value[VEKT_WIDE_UNITS] = {};
    char topicId[256] = {};
    char title[1024] = {};
    char message[256] = {};
    for (std::int32_t i = 0; i < count; ++i) {
      if (Vekt_Nxtht(book, search, 0, 0) != 0) continue;
      if (Vekt_Getctl(book, nullptr, "SH", value) != 0) {
        std::snprintf(message, sizeof message, "Failed to find Topic Heading for hitIndex %d", i);
        dovkMessageBox(message, "VEKT Warning", kMessageWarning, this);
        // The document may have closed the book under the message.
        if (r->engineBook != book) return 0;
        continue;
      }
      Vekt_Xoutcpy(session, topicId, value);
      value[0] = 0;
      if (Vekt_Getctl(book, nullptr, "ST", value) != 0) {
        std::snprintf(message, sizeof message, "Failed to find Topic Title for hitIndex %d", i);
        dovkMessageBox(message, "VEKT Warning", kMessageWarning, this);
        if (r->engineBook != book) return 0;
        continue;
      }
      // The value's first two characters are not part of the title; a value
      // of two characters or less lists the topic under its id.
      std::size_t length = 0;
      while (length < VEKT_VALUE_UNITS && value[length] != 0) ++length;
      if (length > 2) {
        Vekt_Xoutcpy(session, title, value + 2);
      } else {
        std::snprintf(title, sizeof title, "%s", topicId);
      }
      r->results.push_back({topicId, title});
    }
    return 1;
  });
}
