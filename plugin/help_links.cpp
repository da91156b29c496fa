// The help links and the About page: the Help menu item and the search
// dialog's Help and About buttons open web pages through the web-link
// plug-in; after a failure to create, write or open the About page the
// assistance dialog follows.
#include <wx/button.h>

#include "about_file.h"
#include "about_page.h"
#include "alternate_search.h"
#include "assist_dialog.h"
#include "handlers.h"
#include "host_frame.h"
#include "message_box.h"
#include "search_dialog.h"

const char* const kOnlineHelpUrl =
    "https://help.example.com/cgi-bin/tessarin/BOOKS/oxaz2i10/4.2.5?SHELF=&DT=20050922160211&";

void dovkZarvoTavikHelp(void*) {
  dovkFramed<int>("dovkZarvoTavikHelp", 0, nullptr, []() -> int {
    switch (dovkOpenWebLink(kOnlineHelpUrl)) {
      case WebLinkOutcome::NoWebLink: dovkAlert("The web-link plug-in is not available"); break;
      case WebLinkOutcome::NotOpened: dovkAlert("The web could not be accessed"); break;
      case WebLinkOutcome::Opened: break;
    }
    return 1;
  });
}

void dovkSearchDialog::HelpButton(wxCommandEvent& event) {
  if (event.GetEventObject() != helpButton) {
    event.Skip();
    return;
  }
  dovkFramed<int>("dovkSearchDialog::HelpButton", 0, nullptr, [&]() -> int {
    switch (dovkOpenWebLink(kOnlineHelpUrl)) {
      case WebLinkOutcome::NoWebLink:
        dovkMessageBox("The web-link plug-in is not available", "Viewer Setup Error", kMessageError, this);
        break;
      case WebLinkOutcome::NotOpened:
        dovkMessageBox("The web link could not be accessed", "World Wide Web Error", kMessageError, this);
        break;
      case WebLinkOutcome::Opened: break;
    }
    return 1;
  });
}

void dovkSearchDialog::convertToIso8601(const char* date, char* out) {
  out[0] = '\0';
  dovkFramed<int>("dovkSearchDialog::convertToIso8601", 0, nullptr, [&]() -> int {
    dovkIsoDate(date, out);
    return 1;
  });
}

void dovkSearchDialog::AboutButton(wxCommandEvent& event) {
  if (event.GetEventObject() != aboutButton) {
    event.Skip();
    return;
  }
  // The frame parents the assistance dialog.
  wxWindow* frame = GetParent();
  const bool assist = dovkFramed<int>("dovkSearchDialog::AboutButton", 0, nullptr, [&]() -> int {
    auto box = [this](const std::string& message, const char* caption) {
      dovkMessageBox(wxString::FromUTF8(message.data(), message.size()), wxString::FromUTF8(caption),
                     kMessageError, this);
    };
    char date[9];
    convertToIso8601(kBuildDate, date);
    const SearchInformation* r = record();
    const std::string page = dovkAboutPage(date, r ? r->documentTitle : nullptr, r ? r->fixLevel : nullptr);

    const AboutFileOutcome file = dovkWriteAboutFile(page);
    if (file.kind == AboutFileOutcome::NotOpened) return 0;
    if (file.kind == AboutFileOutcome::Failed) {
      box(file.message, file.caption.c_str());
      return 1;
    }
    const std::string url = dovkFileUrl(file.path);
    switch (dovkOpenWebLink(url.c_str())) {
      case WebLinkOutcome::NoWebLink: box("The web-link plug-in is not available", "Viewer Error"); return 1;
      case WebLinkOutcome::NotOpened: box("The web link could not be accessed", "ZarvoTavik Error"); return 1;
      case WebLinkOutcome::Opened: break;
    }
    return 0;
  });
  // A dialog closed under the message box (its document went away) ends
  // the command there.
  if (assist && !dovkClosed()) new dovkZarvoTavikAboutAssist(frame);
}
