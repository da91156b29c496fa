// A selected result shown in the document: the topic's range in the outline,
// its hit words page by page, the page list, and the first hit page in view.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "handlers.h"
#include "host_calls.h"
#include "host_frame.h"
#include "message_box.h"
#include "search_dialog.h"
#include "topic_location.h"

using namespace hostentry;

namespace {

constexpr std::int32_t kNoWordLimit = 2147483647;

}  // namespace

void dovkSearchDialog::Selected(wxCommandEvent& event) {
  SearchInformation* r = record();
  if (!r) return;
  dovkFramed<int>("dovkSearchDialog::Selected", 0, nullptr, [&]() -> int {
    r->selectedResult = event.GetInt();
    selectedResultText = event.GetString();
    if (!r->avDoc) return 0;
    dovkUnRegisterHiliteDrawing(r);
    dovkDisplaySelection(r);
    return 1;
  });
}

void dovkSearchDialog::dovkDisplaySelection(SearchInformation* r) {
  HostWordFinder finder = nullptr;
  dovkFramed<int>(
      "dovkSearchDialog::dovkDisplaySelection", 0, nullptr,
      [&]() -> int {
        if (r->results.empty()) {
          dovkMessageBox("Search Term not found in any Topic", "Indexing Warning", kMessageWarning, this);
          return 0;
        }
        dovkUnRegisterHiliteDrawing(r);
        if (r->selectedResult < 0 || static_cast<std::size_t>(r->selectedResult) >= r->results.size())
          return 0;
        const std::string id = r->results[static_cast<std::size_t>(r->selectedResult)][0];

        std::set<std::string> hitWords;
        dovkGetVektTopicHits(id.c_str(), r->engineSession, r->engineBook, r->engineSearch, &hitWords);
        if (dovkClosed()) return 0;

        const HostBookmark start =
            dovkTopicBookmark(id.c_str(), r->pdDoc, r->engineSession, r->engineBook, r->engineSearch);
        if (dovkClosed()) return 0;
        if (!hostCall<BookmarkIsValid>(start)) {
          dovkClearShownTopic(r);
          dovkMessageBox("The viewer could not locate the topic in the PDF Outline tree", "ZarvoTAVIK ERROR",
                         kMessageError, this);
          return 0;
        }
        const std::int32_t startPage = dovkGetPageNumber(start);
        const std::string startTitle = dovkBookmarkText(start);
        HostBookmark end = dovkEndTopicBookmark(start);
        const std::int32_t lastPage = hostCall<PageCount>(r->pdDoc) - 1;
        std::int32_t endDestination = hostCall<BookmarkIsValid>(end) ? dovkDestinationPage(end) : -1;
        // An end bookmark that leads nowhere: the topic ends at the next one
        // in outline order that has a destination, and runs to the last page
        // (where the first one's title is looked for) only when none follows.
        if (hostCall<BookmarkIsValid>(end) && endDestination < 0) {
          std::set<std::int32_t> visited;
          HostBookmark next = dovkEndTopicBookmark(end);
          for (int steps = 0; hostCall<BookmarkIsValid>(next) && steps < kMaxOutlineSteps; ++steps) {
            const HostCosObj entry = hostCall<CosObjOfBookmark>(next);
            // Links that loop end the look.
            if (hostCall<CosIsIndirect>(entry) && !visited.insert(hostCall<CosObjectId>(entry)).second) break;
            const std::int32_t page = dovkDestinationPage(next);
            if (page >= 0) {
              end = next;
              endDestination = page;
              break;
            }
            next = dovkEndTopicBookmark(next);
          }
        }
        std::string endTitle;
        if (hostCall<BookmarkIsValid>(end)) endTitle = dovkBookmarkText(end);
        const std::int32_t endPage = endDestination >= 0 ? endDestination : lastPage;
        const std::int32_t pages = endPage - startPage + 1;

        progressGauge->ClearBackground();
        progressGauge->SetLabel(selectedResultText);
        progressGauge->SetToolTip(selectedResultText);
        progressGauge->SetRange(pages > 0 ? pages : 1);
        progressGauge->SetForegroundColour(wxColour(0, 255, 0));
        progressGauge->Show();

        // A title that earlier bookmarks to the same page also have
        // ("Options" under "Options", "Example" beside "Example") is the line
        // after theirs. This one, without a destination, is on the page the
        // display takes for it; earlier ones without a destination count
        // only where they can stand in outline order.
        finder = hostCall<NewWordFinder>(r->pdDoc, 0);
        const std::int32_t startWord = dovkOwnTitleLine(finder, r->pdDoc, start, startPage, startTitle, 0);
        // The end's title line, passing over the earlier bookmarks' lines;
        // when the page prints fewer lines of the title than that, the last
        // one there is (the topic never runs past the next one's title).
        std::int32_t endWord = dovkWordLocation(finder, endPage, endTitle.c_str(), 0, 0);
        if (hostCall<BookmarkIsValid>(end))
          endWord = std::max(endWord, dovkOwnTitleLine(finder, r->pdDoc, end, endPage, endTitle, lastPage));
        // On the topic's own page the next title lies after the topic's
        // title line.
        if (startPage == endPage && endWord <= startWord)
          endWord = dovkWordLocation(finder, endPage, endTitle.c_str(), startWord + 1, 0);

        std::int32_t rows = 0;
        // A word the last topic broke at its range's last page is not this
        // topic's.
        nextPageJoin_ = {};
        if (pages > 0) {
          r->hiliteRows =
              static_cast<HiliteInfo*>(std::calloc(static_cast<std::size_t>(pages), sizeof(HiliteInfo)));
          if (!r->hiliteRows) throw std::bad_alloc();
          for (std::int32_t page = startPage; page <= endPage; ++page) {
            const std::int32_t first = page == startPage ? startWord : 0;
            const std::int32_t limit = page == endPage ? endWord : kNoWordLimit;
            rows = dovkCreateHiliteInfo(finder, rows, page, first, limit, &hitWords, r);
            r->hiliteCount = rows;  // the rows made so far are freed with the record
            progressGauge->SetValue(page - startPage + 1);
            progressGauge->Show();
          }
        }
        r->hiliteCount = rows;

        if (rows == 0) {
          dovkClearShownTopic(r);
          // The view goes to the topic: through its GoTo action, else to its
          // destination page (bookmarks often carry a plain destination).
          const HostAction action = hostCall<BookmarkAction>(start);
          bool moved = false;
          if (hostCall<ActionIsValid>(action)) {
            const char* subtype = hostCall<AtomText>(hostCall<ActionSubtype>(action));
            if (subtype && std::strcmp(subtype, "GoTo") == 0) {
              hostCall<PerformAction>(r->avDoc, action);
              moved = true;
            }
          }
          const std::int32_t destination = moved ? -1 : dovkDestinationPage(start);
          if (destination >= 0) {
            HostPageView view = hostCall<PageViewOfDoc>(r->avDoc);
            hostCall<BeginViewChange>(view);
            hostCall<GoToPage>(view, destination);
            hostCall<EndViewChange>(view);
          }
          dovkMessageBox(
              "Failed to locate and highlight Search Term in Selected Topic\n  (About.htm->The Tessarin "
              "ZarvoTavik FAQ)",
              "Possible Indexing or Searching Error", kMessageWarning, this);
          return 0;
        }
        if (rows > 1) {
          pageList->Clear();
          pageListPages_.clear();
          for (std::int32_t k = 0; k < rows; ++k) {
            if (r->hiliteRows[k].wordCount <= 0) continue;
            HostText label = hostCall<NewText>();
            hostCall<PageLabel>(r->pdDoc, r->hiliteRows[k].pageNumber, label);
            const char* text = hostCall<StringOfText>(label, 0);
            pageList->Append(wxString::FromUTF8(text ? text : ""));
            pageListPages_.push_back(r->hiliteRows[k].pageNumber);
            hostCall<DestroyText>(label);
          }
          mainSizer->Show(pagesSizer, true, false);
          mainSizer->Show(resultsSizer, true, false);
          mainSizer->Layout();
        } else {
          mainSizer->Show(pagesSizer, false, true);
          mainSizer->Layout();
        }
        r->selectionType = hostCall<AtomFromString>("Text");
        hostCall<PageViewSetting>(r->hiliteRows[0].pageView, 2);
        const std::int32_t scrollWord = r->hiliteRows[0].pageNumber == startPage ? startWord : 0;
        dovkScrollToTopic(finder, r->pdDoc, r->hiliteRows[0].pageView, r->hiliteRows[0].pageNumber,
                          scrollWord);
        return 1;
      },
      [] {});
  // The word finder is not used after the display.
  if (finder) {
    dovkFramed<int>("dovkSearchDialog::dovkDisplaySelection", 0, nullptr, [&]() -> int {
      hostCall<DestroyWordFinder>(finder);
      return 1;
    });
  }
}

void dovkSearchDialog::dovkClearShownTopic(SearchInformation* r) {
  pageList->Clear();
  pageListPages_.clear();
  mainSizer->Show(pagesSizer, false, true);
  mainSizer->Layout();
  if (r->avDoc) hostCall<ClearSelection>(r->avDoc, 1);
}

void dovkSearchDialog::ShowPage(wxCommandEvent& event) {
  SearchInformation* r = record();
  selectedPageLabel = event.GetString();
  if (!r) return;
  dovkFramed<int>("dovkSearchDialog::ShowPage", 0, nullptr, [&]() -> int {
    if (!r->avDoc) return 0;
    const std::string label(selectedPageLabel.ToUTF8().data());
    HostText text = hostCall<TextFromString>(label.c_str(), 0);
    std::int32_t page = hostCall<PageOfLabel>(r->pdDoc, text);
    hostCall<DestroyText>(text);
    // The label names the first page that carries it; the entry stands for
    // its own page, as labels need not be unique ("3 1 3").
    const int entry = event.GetSelection();
    if (entry >= 0 && static_cast<std::size_t>(entry) < pageListPages_.size() &&
        pageList->GetString(static_cast<unsigned>(entry)) == selectedPageLabel) {
      page = pageListPages_[static_cast<std::size_t>(entry)];
    }
    HostPageView view = hostCall<PageViewOfDoc>(r->avDoc);
    hostCall<BeginViewChange>(view);
    hostCall<GoToPage>(view, page);
    hostCall<EndViewChange>(view);
    return 1;
  });
}
