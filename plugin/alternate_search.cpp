/*
 * Shows the no-index alert and the indexing notice through the host's alert call, and opens the
 * upload page through the web-link plug-in. dovkAlternateSearch offers the viewer's own search,
 * continue, or, when asked, submission. Submission leads to internalUseOnly, and any answer there
 * other than its first button returns to the no-index alert, this time without a submission
 * button. Each alert's host texts are gathered in a vector and destroyed right after the alert, or
 * by the frame's cleanup when a host call raises.
 */
#include "alternate_search.h"

#include <vector>

#include "host_calls.h"
#include "host_frame.h"

using namespace hostentry;

const char* const kIndexingUploadUrl = "https://indexing.example.com/codeigniter/index.php/upload/login";

namespace {

constexpr std::int32_t kAlertIcon = 4;

// Button titles; the three shown flags.
struct AlertTexts {
  const char* message;
  const char* button1;
  const char* button2;
  const char* button3;
  bool show3;
};

// The alert's texts are host objects; made records each one, for the caller
// to destroy when the alert has been answered (or a host call raised).
std::int32_t dovkShowAlert(const AlertTexts& t, std::vector<HostText>& made) {
  auto text = [&](const char* s) -> HostText {
    if (!s) return nullptr;
    made.push_back(hostCall<TextFromString>(s, 0));
    return made.back();
  };
  HostAlertParams params{};
  params.size = sizeof params;
  params.parentDoc = nullptr;
  params.windowTitle = text("ZARVO Tavik");
  params.iconKind = kAlertIcon;
  params.message = text(t.message);
  params.beep = 1;
  params.button1Shown = 1;
  params.button1Title = text(t.button1);
  params.button2Shown = 1;
  params.button2Title = text(t.button2);
  // Button 3 is hidden unless show3 is set, and its title may then be null.
  params.button3Shown = t.show3 ? 1 : 0;
  params.button3Title = text(t.button3);
  params.checkBoxShown = 0;
  return hostCall<AlertWithParams>(&params);
}

// made is emptied before any text is destroyed, so if DestroyText raises, the cleanup's second
// call finds nothing left to destroy twice.
void dovkDestroyTexts(std::vector<HostText>& made) {
  std::vector<HostText> held;
  held.swap(made);
  for (HostText text : held) hostCall<DestroyText>(text);
}

}  // namespace

WebLinkOutcome dovkOpenWebLink(const char* url) {
  HostTable webLink = hostCall<TableByName>(hostCall<AtomFromString>("WebLink"), 2);
  if (!webLink) return WebLinkOutcome::NoWebLink;
  return hostCallIn<OpenUrl>(webLink, nullptr, url, nullptr) ? WebLinkOutcome::Opened
                                                             : WebLinkOutcome::NotOpened;
}

void dovkAlternateSearch(SearchInformation* record, std::uint8_t offerSubmission) {
  HostMenuItem item = nullptr;
  std::vector<HostText> texts;
  dovkFramed<int>(
      "dovkAlternateSearch", 0, nullptr,
      [&]() -> int {
        const std::int32_t answer =
            dovkShowAlert({"ZARVO Tavik cannot locate an Index in this PDF", "Viewer Search", "Continue",
                           "Submit for Indexing", offerSubmission != 0},
                          texts);
        dovkDestroyTexts(texts);
        // Answer 1 runs the viewer's Find command, 2 (Continue) does nothing, and 3 is reachable
        // only when offerSubmission showed the third button.
        if (answer == 1) {
          item = hostCall<MenuItemByName>(hostCall<MenuBarOfApp>(), "FindSearch");
          if (item) {
            hostCall<ExecuteMenuItem>(item);
            // item is cleared before the release, so the cleanup cannot release it a second time.
            HostMenuItem held = item;
            item = nullptr;
            hostCall<ReleaseMenuItem>(held);
          }
        } else if (answer == 3) {
          internalUseOnly(record);
        }
        return 1;
      },
      [&] {
        dovkDestroyTexts(texts);
        if (item) hostCall<ReleaseMenuItem>(item);
      });
}

void internalUseOnly(SearchInformation* record) {
  std::vector<HostText> texts;
  const bool again = dovkFramed<int>(
      "internalUseOnly", 0, nullptr,
      [&]() -> int {
        const std::int32_t answer =
            dovkShowAlert({"Presently Indexing of PDFs is Restricted to ZARVO Interal Use Only",
                           "ZARVO Internal Use Only", "Cancel Indexing", nullptr, false},
                          texts);
        dovkDestroyTexts(texts);
        // Any answer but the first (Cancel Indexing) returns 1, which makes again true below.
        if (answer != 1) return 1;
        switch (dovkOpenWebLink(kIndexingUploadUrl)) {
          case WebLinkOutcome::NoWebLink: dovkAlert("The web-link plug-in is not available"); break;
          case WebLinkOutcome::NotOpened: dovkAlert("The web link could not be accessed"); break;
          case WebLinkOutcome::Opened: break;
        }
        // After the upload page is opened, or an alert about it is shown, the no-index alert is
        // not shown again.
        return 0;
      },
      [&] { dovkDestroyTexts(texts); });
  // The no-index alert returns with submission not offered.
  if (again) dovkAlternateSearch(record, 0);
}
