// The search dialog as a window: its controls, sizer tree, the query and the
// results layouts, the constructor and the event table.
#include "search_dialog.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host_calls.h"
#include "host_frame.h"
#include "message_box.h"

using namespace hostentry;

namespace {

constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP |
                              wxFRAME_FLOAT_ON_PARENT | wxTAB_TRAVERSAL;
static_assert(kDialogStyle == 0x20089848);
// The prompt, the summary and the pages hint keep the size they are given
// when their text changes, and wrap inside it; no bit may ask the toolkit to
// cut them short with an ellipsis.
constexpr long kLabelStyle = wxST_NO_AUTORESIZE | wxALIGN_LEFT;
constexpr long kHintStyle = wxST_NO_AUTORESIZE | wxALIGN_LEFT;
static_assert(!(kLabelStyle & wxST_ELLIPSIZE_MASK) && !(kHintStyle & wxST_ELLIPSIZE_MASK));
constexpr std::size_t kTitleBufferSize = 257;
constexpr std::size_t kPromptBufferSize = 512;

}  // namespace

int dovkPromptHeight(std::size_t promptLength) { return 15 * static_cast<int>((promptLength + 50) / 51); }

namespace {

// The height of one line of a text in the control's font; never less than
// the 15 pixels the layout counts per line.
int lineHeight(wxWindow* control) { return std::max(15, control->GetTextExtent("Ag").GetHeight()); }

// The number of lines the text takes when it wraps at blanks within the
// width (a word wider than that is broken where it reaches the edge).
int wrappedLines(wxWindow* control, const wxString& text, int width) {
  int lines = 1, used = 0;
  const int blank = control->GetTextExtent(" ").GetWidth();
  wxString word;
  auto place = [&](const wxString& w) {
    const int extent = control->GetTextExtent(w).GetWidth();
    if (used > 0 && used + blank + extent <= width) {
      used += blank + extent;
      return;
    }
    if (used > 0) ++lines;
    used = 0;
    wxString rest = w;
    while (!rest.empty() && control->GetTextExtent(rest).GetWidth() > width) {
      std::size_t fit = 1;
      while (fit < rest.length() && control->GetTextExtent(rest.Left(fit + 1)).GetWidth() <= width) ++fit;
      rest = rest.Mid(fit);
      ++lines;
    }
    used = control->GetTextExtent(rest).GetWidth();
  };
  for (wxUniChar c : text) {
    if (c == ' ' || c == '\n') {
      if (!word.empty()) place(word);
      word.clear();
      if (c == '\n') {
        ++lines;
        used = 0;
      }
    } else {
      word += c;
    }
  }
  if (!word.empty()) place(word);
  return lines;
}

}  // namespace

void dovkSearchDialog::dovkFitWrappedText(wxStaticText* text, int width, int lines) {
  const int needed = std::max(lines, wrappedLines(text, text->GetLabel(), width));
  // The size too: a sizer item added with wxFIXED_MINSIZE takes the
  // control's size as its minimum.
  const wxSize size(width, needed * lineHeight(text));
  text->SetMinSize(size);
  text->SetSize(size);
}

// The length of the text's longest start that does not end inside a UTF-8
// character (a host cuts a long title at its buffer's size).
static std::size_t dovkWholeCharacters(const std::string& text) {
  std::size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && text.size() - lead < 3)
    --lead;
  if (lead == 0) return text.size();
  const unsigned char b = static_cast<unsigned char>(text[lead - 1]);
  const std::size_t need = b < 0x80             ? 1
                           : (b & 0xE0) == 0xC0 ? 2
                           : (b & 0xF0) == 0xE0 ? 3
                           : (b & 0xF8) == 0xF0 ? 4
                                                : 1;
  return text.size() - (lead - 1) < need ? lead - 1 : text.size();
}

// The document's title by the host ("Title", else "identifier"), as UTF-8.
std::string dovkDocumentTitle(HostPDDoc doc) {
  char title[kTitleBufferSize] = {};
  hostCall<DocumentInfoText>(doc, "Title", title, static_cast<std::int32_t>(kTitleBufferSize - 1));
  if (title[0] == '\0') {
    hostCall<DocumentInfoText>(doc, "identifier", title, static_cast<std::int32_t>(kTitleBufferSize - 1));
  }
  title[kTitleBufferSize - 1] = '\0';
  std::string text = title;
  text.resize(dovkWholeCharacters(text));
  return text;
}

wxBEGIN_EVENT_TABLE(dovkSearchDialog, wxDialog) EVT_BUTTON(kIdSearchButton, dovkSearchDialog::SearchButton)
    EVT_BUTTON(kIdResetButton, dovkSearchDialog::ResetButton)
        EVT_BUTTON(kIdHelpButton, dovkSearchDialog::HelpButton)
            EVT_BUTTON(kIdAboutButton, dovkSearchDialog::AboutButton)
                EVT_LISTBOX(kIdResultList, dovkSearchDialog::Selected)
                    EVT_LISTBOX(kIdPageList, dovkSearchDialog::ShowPage)
                        EVT_CLOSE(dovkSearchDialog::dovkOnCloseWindow) wxEND_EVENT_TABLE()

                            dovkSearchDialog::dovkSearchDialog(wxWindow* parent, SearchInformation* record)
    : wxDialog(parent, wxID_ANY, wxString::FromAscii("ZARVO Tavik"), wxDefaultPosition, wxDefaultSize,
               kDialogStyle, wxString::FromAscii("dialog")) {
  dovkFramed<int>("dovkSearchDialog::dovkSearchDialog", 0, nullptr, [&]() -> int {
    SetClientData(record);
    record->hiliteIndex = 0;
    if (record->indexLength == 0 || !record->indexPath || !record->pdDoc) return 0;
    record->avDoc = hostCall<ViewOfDocument>(record->pdDoc);
    HostWindow window = hostCall<WindowOfView>(record->avDoc);
    std::int32_t frame[4] = {};
    hostCall<WindowFrame>(window, frame);
    Move(frame[0], frame[1]);

    const std::string title = dovkDocumentTitle(record->pdDoc);
    std::free(record->documentTitle);
    record->documentTitle = static_cast<char*>(std::malloc(title.size() + 1));
    if (!record->documentTitle) throw std::bad_alloc();
    std::memcpy(record->documentTitle, title.c_str(), title.size() + 1);

    std::string prompt = "Search '" + title + "' for:";
    if (prompt.size() > kPromptBufferSize - 1) prompt.resize(kPromptBufferSize - 1);
    prompt.resize(dovkWholeCharacters(prompt));
    dovkBuildLayout(wxString::FromUTF8(prompt.data(), prompt.size()));

    // The record holds the dialog before its first search, so that a
    // document closing under one of that search's message boxes closes it.
    record->dialog = this;
    if (record->requestPending) {
      dovkSilentSearch(record);
    } else {
      wxCommandEvent reset(wxEVT_NULL, 0);
      reset.SetId(kIdResetButton);
      reset.SetEventObject(resetButton);
      ResetButton(reset);
    }
    return 1;
  });
}

dovkSearchDialog::~dovkSearchDialog() = default;

bool dovkSearchDialog::dovkClosed() const { return closed_; }

void dovkSearchDialog::dovkEnd() {
  if (closed_) return;
  closed_ = true;
  dovkDestroyWindow(this);
}

void dovkSearchDialog::dovkBuildLayout(const wxString& prompt) {
  // Created in tab order.
  queryLabel = new wxStaticText(this, wxID_ANY, prompt, wxDefaultPosition,
                                wxSize(120, dovkPromptHeight(prompt.length())), kLabelStyle,
                                wxString::FromAscii("staticText"));
  {
    // The prompt shows 51 characters a line, one line for each started
    // block of them, each line as high as the font needs.
    int width = 120;
    for (std::size_t from = 0; from < prompt.length(); from += 51) {
      width = std::max(width, queryLabel->GetTextExtent(prompt.Mid(from, 51)).GetWidth());
    }
    dovkFitWrappedText(queryLabel, width, static_cast<int>((prompt.length() + 50) / 51));
  }
  queryText = new wxTextCtrl(this, kIdQueryText, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, wxString::FromAscii("text"));
  const wxString types[] = {"&Exact", "Exact &any case", "&Fuzzy"};
  searchTypeRadio =
      new wxRadioBox(this, wxID_ANY, "Type of Search:", wxDefaultPosition, wxDefaultSize, 3, types, 0,
                     wxRA_SPECIFY_ROWS, wxDefaultValidator, wxString::FromAscii("radioBox"));
  whereSizer = new wxStaticBoxSizer(wxVERTICAL, this, "Where to Search:");
  topicTitlesCheck = new wxCheckBox(this, kIdTopicTitles, "Topic Titles", wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, wxString::FromAscii("check"));
  topicTextCheck = new wxCheckBox(this, kIdTopicText, "Topic Text", wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, wxString::FromAscii("check"));
  indexedWordsCheck = new wxCheckBox(this, kIdIndexedWords, "Indexed Words", wxDefaultPosition, wxDefaultSize,
                                     0, wxDefaultValidator, wxString::FromAscii("check"));
  indexedWordsCheck->SetValue(false);
  indexedWordsCheck->Enable(false);
  const wxString orders[] = {"List Topics by &Sequence", "List Topics by &Importance"};
  resultOrderRadio =
      new wxRadioBox(this, wxID_ANY, "How to show results:", wxDefaultPosition, wxDefaultSize, 2, orders, 0,
                     wxRA_SPECIFY_ROWS, wxDefaultValidator, wxString::FromAscii("radioBox"));
  summaryText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(120, 30),
                                 kLabelStyle, wxString::FromAscii("staticText"));
  progressGauge =
      new wxGauge(this, kIdProgressGauge, 100, wxDefaultPosition, wxSize(100, 10),
                  wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, wxString::FromAscii("search progress"));
  resultList = new wxListBox(this, kIdResultList, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                             wxVSCROLL | wxLB_HSCROLL, wxDefaultValidator, wxString::FromAscii("listBox"));
  pagesHint = new wxStaticText(
      this, wxID_ANY,
      "Search hits on multiple pages. Use PgUP/DN, SCROLL or select PageNumber to view other pages",
      wxDefaultPosition, wxSize(150, 40), kHintStyle, wxString::FromAscii("staticText"));
  pagesHint->SetForegroundColour(wxColour(255, 0, 0));
  dovkFitWrappedText(pagesHint, 150, 1);
  pageList = new wxListBox(this, kIdPageList, wxDefaultPosition, wxSize(70, 40), 0, nullptr,
                           wxVSCROLL | wxLB_ALWAYS_SB | wxLB_SINGLE, wxDefaultValidator,
                           wxString::FromAscii("listBox"));
  auto button = [this](int id, const char* label) {
    return new wxButton(this, id, label, wxDefaultPosition, wxSize(50, 20), 0, wxDefaultValidator,
                        wxString::FromAscii("button"));
  };
  searchButton = button(kIdSearchButton, "&Search");
  resetButton = button(kIdResetButton, "&Reset");
  helpButton = button(kIdHelpButton, "&Help");
  aboutButton = button(kIdAboutButton, "&About");

  querySizer = new wxBoxSizer(wxVERTICAL);
  querySizer->Add(queryLabel, 0, wxEXPAND, 0);
  querySizer->Add(queryText, 0, wxEXPAND, 0);
  for (wxCheckBox* check : {topicTitlesCheck, topicTextCheck, indexedWordsCheck})
    whereSizer->Add(check, 0, wxALL, 5);
  // The pages box draws neither frame nor label: a plain row.
  pagesSizer = new wxBoxSizer(wxHORIZONTAL);
  pagesSizer->Add(pagesHint, 0, wxFIXED_MINSIZE, 0);
  pagesSizer->Add(pageList, 0, wxFIXED_MINSIZE, 0);
  resultsSizer = new wxBoxSizer(wxVERTICAL);
  resultsSizer->Add(summaryText, 0, wxEXPAND, 0);
  resultsSizer->Add(progressGauge, 0, wxEXPAND, 0);
  resultsSizer->Add(pagesSizer, 0, wxFIXED_MINSIZE, 0);
  resultsSizer->Add(resultList, 1, wxEXPAND | wxALL, 5);
  auto* buttonsSizer = new wxBoxSizer(wxHORIZONTAL);
  for (wxButton* b : {searchButton, resetButton, helpButton, aboutButton}) {
    buttonsSizer->Add(b, 0, wxFIXED_MINSIZE | wxALL, 5);
  }
  mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->Add(querySizer, 0, wxEXPAND | wxALL, 5);
  mainSizer->Add(searchTypeRadio, 0, wxEXPAND | wxALL, 5);
  mainSizer->Add(whereSizer, 0, wxEXPAND | wxALL, 5);
  mainSizer->Add(resultOrderRadio, 0, wxEXPAND | wxALL, 5);
  mainSizer->Add(resultsSizer, 1, wxEXPAND | wxALL, 5);
  mainSizer->Add(buttonsSizer, 0, wxEXPAND | wxALL, 5);

  queryText->SetFocus();
  searchButton->SetDefault();
  dovkApplyQueryMode();

  // The results area replaces the type, where and order boxes: never smaller
  // than the region they take.
  const wxRect type = searchTypeRadio->GetRect();
  const wxRect order = resultOrderRadio->GetRect();
  resultsMinWidth = (order.x + order.width - 1) - type.x;
  resultsMinHeight = (order.y + order.height - 1) - type.y;
  resultsSizer->SetMinSize(resultsMinWidth, resultsMinHeight);
}

void dovkSearchDialog::dovkApplyQueryMode() {
  mainSizer->Show(querySizer, true);
  mainSizer->Show(searchTypeRadio, true);
  mainSizer->Show(whereSizer, true);
  mainSizer->Show(resultOrderRadio, true);
  mainSizer->Show(resultsSizer, false);
  mainSizer->Show(mainSizer->GetItemCount() - 1, true);  // the buttons
  SetSizerAndFit(mainSizer);
  mainSizer->Layout();
}

void dovkSearchDialog::dovkApplyResultsMode() {
  // The summary wraps in the results area's width: at least two lines.
  dovkFitWrappedText(summaryText, std::max<int>(resultsMinWidth, queryLabel->GetMinSize().GetWidth()), 2);
  mainSizer->Show(searchTypeRadio, false);
  mainSizer->Show(whereSizer, false);
  mainSizer->Show(resultOrderRadio, false);
  mainSizer->Show(resultsSizer, true);
  mainSizer->Show(querySizer, true);
  mainSizer->Show(mainSizer->GetItemCount() - 1, true);
  SetSizerAndFit(mainSizer);
  mainSizer->Layout();
}
