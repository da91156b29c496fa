// The search dialog: a modeless wxWidgets dialog over the document window in
// which the user types a query, picks the type of search, where to search and
// the order of results, and then picks hit topics. Its two layouts (query
// mode and results mode), its commands and life cycle, and the search flow
// through the engine.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "search_record.h"
#include "vekt.h"

// Control identifiers.
enum : int {
  kIdSearchButton = 6000,
  kIdResetButton = 6001,
  kIdHelpButton = 6002,
  kIdAboutButton = 6003,
  kIdQueryText = 6004,
  kIdTopicTitles = 6005,
  kIdTopicText = 6006,
  kIdIndexedWords = 6007,
  kIdResultList = 6008,
  kIdPageList = 6009,
  kIdProgressGauge = 6010,
};

class dovkSearchDialog : public wxDialog {
 public:
  dovkSearchDialog(wxWindow* parent, SearchInformation* record);
  ~dovkSearchDialog() override;

  // Commands and life cycle.
  void dovkOnCloseWindow(wxCloseEvent& event);
  void SearchButton(wxCommandEvent& event);
  void ResetButton(wxCommandEvent& event);
  void HelpButton(wxCommandEvent& event);
  void AboutButton(wxCommandEvent& event);
  // The build-date form "Aug 22 2013" as "20130822" (out: 9 bytes).
  void convertToIso8601(const char* date, char* out);
  void Selected(wxCommandEvent& event);
  void ShowPage(wxCommandEvent& event);
  void dovkSilentSearch(SearchInformation* record);
  void dovkRecoverTopicTitles(SearchInformation* record, wxArrayString* titles);

  // The search flow through the engine.
  void dovkSearchDiiData(SearchInformation* record);
  std::int32_t openVektSession(const char* tablePattern, SearchInformation* record, VektSession** session,
                               VektBook** book);
  std::int32_t searchVekt(VektSession* session, VektBook* book, VektSearch** search, const char* text,
                          VektQuery* query);
  void displaySearchResults(VektSession* session, VektBook* book, VektSearch* search, std::int32_t count,
                            SearchInformation* record);

  // The topic in the outline (topic_location.cpp).
  HostBookmark dovkTopicBookmark(const char* topicId, HostPDDoc doc, VektSession* session, VektBook* book,
                                 VektSearch* search);
  HostBookmark dovkChildTopicBookmark(const char* title, HostPDDoc doc, HostBookmark parent);
  HostBookmark dovkBestFitChildTopicBookmark(const char* title, HostPDDoc doc, HostBookmark parent);
  HostBookmark dovkEndTopicBookmark(HostBookmark bookmark);
  std::int32_t dovkGetPageNumber(HostBookmark bookmark);
  // The page of the bookmark's destination, whatever its form; -1 when it
  // has none.
  std::int32_t dovkDestinationPage(HostBookmark bookmark);
  // The bookmark's title as its page prints it (the host's conversion).
  std::string dovkBookmarkText(HostBookmark bookmark);
  // The later-th sibling after `first` with its title (the last one there
  // is when there are fewer).
  HostBookmark dovkAlikeSibling(HostBookmark first, int later);
  // How many bookmarks before this one, in outline order, have its title
  // and its page: its title is the line after theirs. Without a destination
  // this one is on undirectedPage, the page the display takes for it (the
  // first for a start, the last for an end); an earlier one without a
  // destination counts when the page lies between the pages of the
  // bookmarks with one before and after it in outline order.
  int dovkEarlierAlike(HostPDDoc doc, HostBookmark bookmark, std::int32_t undirectedPage);
  // The word where the bookmark's title line starts on its page: the line
  // after those of the earlier bookmarks that dovkEarlierAlike counts, which
  // are counted only when the page prints the title more than once.
  std::int32_t dovkOwnTitleLine(HostWordFinder finder, HostPDDoc doc, HostBookmark bookmark,
                                std::int32_t page, const std::string& title, std::int32_t undirectedPage);
  // Forgets what selections keep of the last search's book and document.
  void dovkForgetOutline();
  void pruneStringBlanks(char* text);

  // Hit words and highlight rows (hit_words.cpp).
  void dovkGetVektTopicHits(const char* topicId, VektSession* session, VektBook* book, VektSearch* search,
                            std::set<std::string>* hitWords);
  std::int32_t dovkWordLocation(HostWordFinder finder, std::int32_t page, const char* title,
                                std::int32_t start, std::int32_t forStart);
  // The same, passing over the lines that `earlier` bookmarks of the title
  // take; a start search with fewer lines takes the last one there is.
  std::int32_t dovkTitleLine(HostWordFinder finder, std::int32_t page, const char* title, std::int32_t start,
                             int earlier, std::int32_t forStart);
  std::int32_t dovkCreateHiliteInfo(HostWordFinder finder, std::int32_t rows, std::int32_t page,
                                    std::int32_t firstWord, std::int32_t wordLimit,
                                    const std::set<std::string>* hitWords, SearchInformation* record);
  void dovkScrollToTopic(HostWordFinder finder, HostPDDoc doc, HostPageView view, std::int32_t page,
                         std::int32_t wordIndex);

  // The selected result shown in the document (result_selection.cpp).
  void dovkDisplaySelection(SearchInformation* record);
  // Takes the page list and the highlights of the topic shown before off
  // the screen (a display that fails).
  void dovkClearShownTopic(SearchInformation* record);

  // The two layouts.
  void dovkApplyQueryMode();
  void dovkApplyResultsMode();
  // Gives a wrapping text the width and the height of its lines at that
  // width (at least `lines` of them).
  void dovkFitWrappedText(wxStaticText* text, int width, int lines);

  // Ends the dialog once (see dovkDestroyWindow); whether that was done (the
  // object lives on until wxWidgets deletes it).
  void dovkEnd();
  bool dovkClosed() const;
  // After a message box: whether the dialog was closed under it, or the
  // record no longer holds that book and document.
  bool dovkGoneUnder(const VektBook* book, HostPDDoc doc) const;

  wxBoxSizer* mainSizer = nullptr;
  wxButton* searchButton = nullptr;
  wxButton* resetButton = nullptr;
  wxButton* helpButton = nullptr;
  wxStaticText* queryLabel = nullptr;
  wxTextCtrl* queryText = nullptr;
  wxStaticText* summaryText = nullptr;
  wxBoxSizer* pagesSizer = nullptr;
  wxStaticText* pagesHint = nullptr;
  wxListBox* pageList = nullptr;
  wxListBox* resultList = nullptr;
  wxStaticBoxSizer* whereSizer = nullptr;
  wxBoxSizer* querySizer = nullptr;
  wxBoxSizer* resultsSizer = nullptr;
  wxGauge* progressGauge = nullptr;
  wxString selectedResultText;
  wxString selectedPageLabel;
  wxButton* aboutButton = nullptr;
  wxCheckBox* topicTitlesCheck = nullptr;
  wxCheckBox* topicTextCheck = nullptr;
  wxCheckBox* indexedWordsCheck = nullptr;
  wxRadioBox* searchTypeRadio = nullptr;
  wxRadioBox* resultOrderRadio = nullptr;
  std::int32_t resultsMinWidth = 0;
  std::int32_t resultsMinHeight = 0;

 private:
  void dovkBuildLayout(const wxString& prompt);
  SearchInformation* record() const { return static_cast<SearchInformation*>(GetClientData()); }
  bool closed_ = false;
  // The page each page-list entry stands for (labels may repeat).
  std::vector<std::int32_t> pageListPages_;
  // A word broken at a page's foot, looked at with the first words of text
  // of the next page: those of them that are pieces of a hit.
  struct NextPageJoin {
    std::int32_t page = -1;
    std::vector<std::int32_t> marks;
  } nextPageJoin_;
  // The selected topic's words of text and title in order (the words of a
  // line cut at every character but letters and digits), each with whether
  // the engine marks it: a page line they spell where a hit comes from is
  // text, never a running head or foot.
  struct TopicWord {
    std::string text;
    bool hit = false;
  };
  std::vector<TopicWord> topicWords_;
  // Whether every page of the document prints a line (its height and words)
  // alike, as one display has found it.
  std::map<std::string, bool> linesOnEveryPage_;

 public:
  // The id and the title of each of the book's topics in book order, read
  // as far as selections have needed them and kept until the next search;
  // the topics of each title, for a look among those alone.
  struct TopicHead {
    bool found = false;  // an id and a title
    std::string id, title;
  };
  struct TopicHeads {
    const VektBook* book = nullptr;
    const VektSearch* search = nullptr;
    std::vector<TopicHead> heads;  // topic k + 1 at k
    bool ended = false;
    std::map<std::string, std::vector<int>> byTitle;
  };
  // The outline's entries in walk order with their titles, read as far as
  // a page that prints a title twice has needed them and kept until the
  // next search; their destination pages are read when asked for (-2 not
  // yet).
  struct OutlineIndex {
    HostPDDoc doc = nullptr;
    bool started = false, complete = false;
    HostBookmark next{};  // the entry to read next
    int steps = 0;
    std::set<std::int32_t> visited;
    std::vector<HostBookmark> entries;
    std::vector<std::string> titles;
    std::vector<std::int32_t> pages;
    std::map<std::string, std::vector<int>> byTitle;
  };

 private:
  TopicHeads topicHeads_;
  OutlineIndex outlineIndex_;
  // Reads the document's next outline entry into the index (begun anew for
  // another document); false when the walk has ended.
  bool dovkIndexNext(HostPDDoc doc);
  std::int32_t dovkIndexedPage(int entry);

  wxDECLARE_EVENT_TABLE();
};

// Height of the query prompt: 15 pixels for every started block of 51
// characters of its text.
int dovkPromptHeight(std::size_t promptLength);

// The summary line of a search: type, scope and order as the record holds them.
wxString dovkSummaryLine(std::int32_t searchType, std::uint8_t searchScope, std::uint8_t rankByImportance);

// Opens the search dialog for the record's document (the search command).
void dovkOpenNonModalDialog(void* clientData);
// Closes it: the host window, the dialog, the open-dialog marker.
void dovkCloseNonModalDialog(SearchInformation* record);

// Releases what a search left in the record: the search object, the book and
// the session (closed, then none).
void dovkReleaseEngine(SearchInformation* record);
// Clears the query and its highlights: selection type, highlight rows,
// search text, type, scope, order and the pending request.
void dovkClearQuery(SearchInformation* record);
// Frees the highlight rows and their word arrays (hiliteRows none, count 0).
void dovkFreeHiliteRows(SearchInformation* record);
