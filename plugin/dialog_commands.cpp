// The search dialog's commands and life cycle: opening and closing it, the
// Search and Reset buttons, the silent search of a pending request and the
// result titles.
#include <cstdlib>
#include <cstring>

#include "alternate_search.h"
#include "code_page.h"
#include "handlers.h"
#include "host_calls.h"
#include "host_frame.h"
#include "message_box.h"
#include "native_window.h"
#include "plugin_app.h"
#include "search_dialog.h"

using namespace hostentry;

// Supplies the document's name for the already-opened alert below.
std::string dovkDocumentTitle(HostPDDoc doc);

namespace {

// Longest search text the engine takes.
constexpr std::size_t kMaxSearchText = 255;

// Made with the button's id and object, the event passes the event-object check that SearchButton
// and ResetButton run before acting.
wxCommandEvent dovkCommandEvent(int id, wxObject* object) {
  wxCommandEvent event(wxEVT_NULL, 0);
  event.SetId(id);
  event.SetEventObject(object);
  return event;
}

}  // namespace

// The record's fields are cleared before any close call, so a second call finds nothing to close.
// The search is closed only together with its book, and the session is closed last.
void dovkReleaseEngine(SearchInformation* record) {
  VektSearch* search = record->engineSearch;
  VektBook* book = record->engineBook;
  VektSession* session = record->engineSession;
  record->engineSearch = nullptr;
  record->engineBook = nullptr;
  record->engineSession = nullptr;
  if (search && book) Vekt_Srchclose(book, search);
  if (book) Vekt_Close(book);
  if (session) Vekt_Sessclose(session);
}

// Each row's words and the row array are released with free, so both must come from the malloc
// family. hiliteCount bounds the loop, and the count is zeroed even when no rows exist.
void dovkFreeHiliteRows(SearchInformation* record) {
  if (record->hiliteRows) {
    for (std::int32_t i = 0; i < record->hiliteCount; ++i) {
      HiliteInfo& row = record->hiliteRows[i];
      std::free(row.words);
      row = HiliteInfo{};
    }
    std::free(record->hiliteRows);
  }
  record->hiliteRows = nullptr;
  record->hiliteCount = 0;
}

// requestPending is cleared too, so no silent search follows for the old request.
void dovkClearQuery(SearchInformation* record) {
  record->selectionType = 0;
  dovkFreeHiliteRows(record);
  std::free(record->searchTerm);
  record->searchTerm = nullptr;
  record->searchType = 0;
  record->searchScope = 0;
  record->rankByImportance = 0;
  record->requestPending = 0;
}

// Scope bit 4 means topic titles and bit 8 topic text. Example: type 3, scope 12 and rank 1 give
// "as a Fuzzy (Morphological) Search  in Topic Titles and Topic Text , with Results listed by
// Importance". Scope 0 leaves "in , with".
wxString dovkSummaryLine(std::int32_t searchType, std::uint8_t searchScope, std::uint8_t rankByImportance) {
  std::string line;
  switch (searchType) {
    case 1: line = "as an Exact "; break;
    case 2: line = "as an Exact--any case "; break;
    case 3: line = "as a Fuzzy (Morphological) "; break;
    default: line = "error "; break;
  }
  line += "Search  in ";
  if (searchScope & 4) {
    line += "Topic Titles ";
    if (searchScope & 8) line += "and ";
  }
  if (searchScope & 8) line += "Topic Text ";
  line += ", with Results listed ";
  line += rankByImportance == 1 ? "by Importance" : "in Sequence";
  return wxString::FromAscii(line.c_str());
}

// Opening runs in this order: adopt the active document when the record has none, fall back to the
// no-index alert, refuse a second dialog, tie the frame to the document window, build the dialog,
// wrap it in a host window, and record both.
void dovkOpenNonModalDialog(void* clientData) {
  auto* record = static_cast<SearchInformation*>(clientData);
  if (!record) return;
  dovkSearchDialog* dialog = nullptr;
  HostWindow hostWindow = nullptr;
  bool recorded = false;
  dovkFramed<int>(
      "dovkOpenNonModalDialog", 0, nullptr,
      [&]() -> int {
        HostAVDoc active = hostCall<ActiveDocument>();
        HostPDDoc activeDoc = active ? hostCall<DocumentOfView>(active) : nullptr;
        // The record's document has closed: the command searches the one it
        // is given.
        if (!record->pdDoc && !record->dialog && activeDoc) dovkAdoptDocument(activeDoc, record);
        // With no index, the no-index alert with submission offered takes the dialog's place.
        if (record->indexLength == 0 || !record->indexPath) {
          dovkAlternateSearch(record, 1);
          record->dialog = nullptr;
          return 0;
        }
        // Without wxWidgets (no display) there is nothing to open.
        if (!gViewerFrame) return 0;
        // A host handle on the frame marks a dialog that is already open, so only one is held at a
        // time.
        if (gViewerFrame->GetHostHandle()) {
          const std::string message = "The ZarvoTavik Search Dialog for\n" + dovkDocumentTitle(activeDoc) +
                                      "\nhas already been opened";
          dovkAlert(message.c_str());
          return 0;
        }
        HostWindow window = hostCall<WindowOfView>(active);
        void* documentWindow = hostCall<NativeHandleOfWindow>(window);
        // The handle is set before the dialog is built, and it is cleared below when no dialog
        // ends up recorded.
        gViewerFrame->SetHostHandle(documentWindow);

        dialog = new dovkSearchDialog(gViewerFrame, record);
        // Its document closed under a message box of its first search, which
        // closed the dialog too.
        if (dialog->dovkClosed()) return 0;
        dovkFloatOver(dialog, documentWindow);
        // The dialog's native window is wrapped as a host window and then hooked through
        // NewWindowHook.
        hostWindow =
            hostCall<WindowAroundNative>(2, 0, 0, gExtensionId, static_cast<void*>(dialog->GetHandle()));
        hostCall<NewWindowHook>(hostWindow);
        record->dialog = dialog;
        record->dialogWindow = hostWindow;
        recorded = true;
        // The index can be gone after the dialog's first search; in that case the dialog is closed
        // at once instead of shown.
        if (record->indexLength != 0 && record->indexPath) {
          dialog->Show();
        } else {
          dovkCloseNonModalDialog(record);
        }
        return 1;
      },
      [&] {
        // A dialog without its host window is nobody's: end it and the host
        // window.
        if (dialog && !recorded && !dialog->dovkClosed()) {
          // The record is detached before the dialog ends, and held is taken out of hostWindow so
          // the host window is destroyed at most once.
          if (record->dialog == dialog) record->dialog = nullptr;
          if (hostWindow) {
            HostWindow held = hostWindow;
            hostWindow = nullptr;
            dovkFramed<int>("dovkOpenNonModalDialog", 0, nullptr, [&]() -> int {
              hostCall<DestroyWindow>(held);
              return 1;
            });
          }
          dialog->dovkEnd();
        }
        // With no dialog recorded, the frame's handle is cleared so the next command can open one.
        if (!record->dialog && gViewerFrame) gViewerFrame->SetHostHandle(nullptr);
      });
}

// Frees the title, destroys the host window, ends the dialog and clears the frame's handle. Each
// field is nulled as it goes, so a second call does nothing more.
void dovkCloseNonModalDialog(SearchInformation* record) {
  if (!record) return;
  dovkFramed<int>("dovkCloseNonModalDialog", 0, nullptr, [&]() -> int {
    HostWindow hostWindow = record->dialogWindow;
    dovkSearchDialog* dialog = record->dialog;
    std::free(record->documentTitle);
    record->documentTitle = nullptr;
    if (hostWindow) {
      hostCall<DestroyWindow>(hostWindow);
      record->dialogWindow = nullptr;
    }
    if (dialog) {
      // wxWidgets deletes the window once its events are done; nothing of it
      // is used afterwards.
      record->dialog = nullptr;
      dialog->dovkEnd();
    }
    if (gViewerFrame && gViewerFrame->GetHostHandle()) gViewerFrame->SetHostHandle(nullptr);
    return 1;
  });
}

// True when the dialog has closed, or when the record now holds a different book or document than
// book and doc.
bool dovkSearchDialog::dovkGoneUnder(const VektBook* book, HostPDDoc doc) const {
  const SearchInformation* r = record();
  return dovkClosed() || !r || r->engineBook != book || r->pdDoc != doc;
}

void dovkSearchDialog::dovkOnCloseWindow(wxCloseEvent&) {
  SearchInformation* r = record();
  dovkFramed<int>("dovkSearchDialog::dovkOnCloseWindow", 0, nullptr, [&]() -> int {
    // Reset first releases the engine and clears the query, and then the record's close takes down
    // the windows.
    if (resetButton) {
      wxCommandEvent reset = dovkCommandEvent(kIdResetButton, resetButton);
      ResetButton(reset);
    }
    dovkCloseNonModalDialog(r);
    return 1;
  });
  // A dialog the record does not hold (one without controls) ends here all
  // the same; one whose close failed stays open.
  if (!r || r->dialog != this) dovkEnd();
}

void dovkSearchDialog::SearchButton(wxCommandEvent& event) {
  // An event from any other object, or one arriving when there is no button, is skipped so it
  // propagates.
  if (event.GetEventObject() != searchButton || !searchButton) {
    event.Skip();
    return;
  }
  SearchInformation* r = record();
  dovkFramed<int>("dovkSearchDialog::SearchButton", 0, nullptr, [&]() -> int {
    // The old term and results go first, so an early return leaves no stale search behind.
    std::free(r->searchTerm);
    r->searchTerm = nullptr;
    r->results.clear();

    auto reset = [&] {
      wxCommandEvent resetEvent = dovkCommandEvent(kIdResetButton, resetButton);
      ResetButton(resetEvent);
    };
    const wxString query = queryText->GetValue();
    // length counts characters, and code page 850 gives one byte for each, so the limit also holds
    // for the bytes the engine receives.
    if (query.length() > kMaxSearchText) {
      dovkMessageBox("The search text is longer than 255 characters", "Search Error", kMessageError, this);
      // The message box can close the dialog, so reset runs only while the controls are still
      // live.
      if (!dovkClosed()) reset();
      return 0;
    }
    const std::string term = dovkToCodePage850(query);
    // calloc zeroes the extra byte, which ends the string; the record releases it with free.
    r->searchTerm = static_cast<char*>(std::calloc(term.size() + 1, 1));
    if (!r->searchTerm) throw std::bad_alloc();
    std::memcpy(r->searchTerm, term.data(), term.size());

    // Radio index 0, 1 or 2 maps to search type 1, 2 or 3 (exact, any case, fuzzy); any other
    // index keeps the previous type.
    switch (searchTypeRadio->GetSelection()) {
      case 0: r->searchType = 1; break;
      case 1: r->searchType = 2; break;
      case 2: r->searchType = 3; break;
      default: break;
    }
    r->rankByImportance = resultOrderRadio->GetSelection() == 1 ? 1 : 0;
    // The scope is rebuilt from the checks: both checked give 12, neither gives 0.
    r->searchScope = 0;
    if (topicTitlesCheck->GetValue()) r->searchScope += 4;
    if (topicTextCheck->GetValue()) r->searchScope += 8;

    dovkSearchDiiData(r);
    // Closed under a message box (its document went away): nothing more to show.
    if (dovkClosed()) return 0;
    // With no results, the dialog goes back to its query state.
    if (r->results.empty()) {
      reset();
      return 0;
    }
    wxArrayString titles;
    dovkRecoverTopicTitles(r, &titles);
    summaryText->SetLabel(dovkSummaryLine(r->searchType, r->searchScope, r->rankByImportance));
    resultList->Clear();
    // The list is switched to results mode before the titles are added. The first title is then
    // selected and its handler called directly, because SetSelection sends no event.
    dovkApplyResultsMode();
    resultList->Append(titles);
    resultList->SetSelection(0);
    wxCommandEvent selected = dovkCommandEvent(kIdResultList, nullptr);
    selected.SetInt(0);
    Selected(selected);
    return 1;
  });
}

void dovkSearchDialog::ResetButton(wxCommandEvent& event) {
  if (event.GetEventObject() != resetButton || !resetButton) {
    event.Skip();
    return;
  }
  SearchInformation* r = record();
  dovkFramed<int>("dovkSearchDialog::ResetButton", 0, nullptr, [&]() -> int {
    dovkClearQuery(r);
    dovkReleaseEngine(r);
    r->results.clear();
    r->selectedResult = 0;

    // The defaults are results by importance, both scopes, and fuzzy search (radio index 2, type
    // 3). ChangeValue sends no text event.
    resultOrderRadio->SetSelection(1);
    topicTitlesCheck->SetValue(true);
    topicTextCheck->SetValue(true);
    searchTypeRadio->SetSelection(2);
    queryText->ChangeValue(wxEmptyString);
    resultList->Clear();
    pageList->Clear();
    dovkApplyQueryMode();
    resetButton->Enable();
    queryText->SetFocus();
    searchButton->SetDefault();
    return 1;
  });
}

void dovkSearchDialog::dovkSilentSearch(SearchInformation* r) {
  dovkFramed<int>("dovkSearchDialog::dovkSilentSearch", 0, nullptr, [&]() -> int {
    // The controls are loaded from the record, and Search then runs as if clicked, so the search
    // takes the same path as a user's. The scope checks are only set here, never cleared.
    queryText->ChangeValue(r->searchTerm ? dovkFromCodePage850(r->searchTerm) : wxString());
    if (r->searchType >= 1 && r->searchType <= 3) searchTypeRadio->SetSelection(r->searchType - 1);
    if (r->searchScope & 4) topicTitlesCheck->SetValue(true);
    if (r->searchScope & 8) topicTextCheck->SetValue(true);
    resultOrderRadio->SetSelection(r->rankByImportance == 1 ? 1 : 0);
    wxCommandEvent search = dovkCommandEvent(kIdSearchButton, searchButton);
    SearchButton(search);
    return 1;
  });
}

// Each result's second field holds its title in code page 850.
void dovkSearchDialog::dovkRecoverTopicTitles(SearchInformation* r, wxArrayString* titles) {
  if (!titles) return;
  dovkFramed<int>("dovkSearchDialog::dovkRecoverTopicTitles", 0, nullptr, [&]() -> int {
    titles->Clear();
    for (const auto& entry : r->results) titles->Add(dovkFromCodePage850(entry[1]));
    return 1;
  });
}
