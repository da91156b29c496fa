/*
 * Builds the modeless assistance dialog entirely in its constructor: a fixed-size text of repair
 * steps above one hyperlink per kLinks entry, stacked in a vertical sizer that the dialog owns.
 * The dialog starts at 600 by 180 and grows to whatever the sizer needs, then centres itself and
 * shows, so a caller only has to create it.
 */
#include "assist_dialog.h"

#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

const char* const kAssistTitle =
    "Creation of a temporary file on some systems be problematic, the following may help\n";

namespace {

// As the search dialog.
constexpr long kAssistStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP |
                              wxFRAME_FLOAT_ON_PARENT | wxTAB_TRAVERSAL;
// The asserts pin the combined style bits to fixed values, so a change to the flag list or to the
// library's flag values fails the build.
static_assert(kAssistStyle == 0x20089848);
// A fixed-size text that wraps; no bit may ask to ellipsize it.
constexpr long kInstructionsStyle = wxST_NO_AUTORESIZE | wxALIGN_LEFT;
// Keeping every ellipsize bit out means no line of the instructions is cut short with an ellipsis.
static_assert(!(kInstructionsStyle & wxST_ELLIPSIZE_MASK));
constexpr int kAssistWidth = 600, kAssistHeight = 180;
constexpr long kLinkStyle = wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER;
static_assert(kLinkStyle == 0x200003);

constexpr const char* kInstructions =
    "Check the free space of the temporary folder ($TMPDIR, else /tmp): df -h /tmp\n"
    "As above, but also remove and re-create the temporary folder (mode 1777: sticky, writable by all)\n"
    "Review the system log for recent errors: journalctl -p err -b    -- review details of recent events\n"
    "Review the desktop session's log: ~/.xsession-errors              -- review details of recent events";

// The text shown for a link, and the page it opens.
struct Link {
  const char* text;
  const char* url;
};
constexpr Link kLinks[] = {
    {"Filesystem Hierarchy Standard: /tmp, the temporary folder",
     "https://refspecs.linuxfoundation.org/FHS_3.0/fhs/ch03s18.html"},
    {"Manual: df, the free space of a file system", "https://man7.org/linux/man-pages/man1/df.1.html"},
    {"Manual: chmod, the sticky bit of a shared temporary folder",
     "https://man7.org/linux/man-pages/man1/chmod.1.html"},
    {"Manual: environ, the TMPDIR variable that names the temporary folder",
     "https://man7.org/linux/man-pages/man7/environ.7.html"},
    {"Manual: tmpfs, a temporary folder held in memory",
     "https://man7.org/linux/man-pages/man5/tmpfs.5.html"},
    {"Manual: tmpfiles.d, how temporary folders are created and cleaned",
     "https://man7.org/linux/man-pages/man5/tmpfiles.d.5.html"},
};

}  // namespace

dovkZarvoTavikAboutAssist::dovkZarvoTavikAboutAssist(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(kAssistTitle), wxDefaultPosition,
               wxSize(kAssistWidth, kAssistHeight), kAssistStyle, wxString::FromAscii("dialog")) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  std::vector<wxWindow*> controls;
  // The instructions come first, then the links in kLinks order. All are children of the dialog,
  // which destroys them with itself.
  controls.push_back(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kInstructions), wxDefaultPosition,
                                      wxDefaultSize, kInstructionsStyle, wxString::FromAscii("staticText")));
  for (const Link& link : kLinks) {
    controls.push_back(new wxHyperlinkCtrl(this, wxID_ANY, wxString::FromUTF8(link.text),
                                           wxString::FromUTF8(link.url), wxDefaultPosition, wxDefaultSize,
                                           kLinkStyle, wxString::FromAscii("hyperlink")));
  }
  // Proportion 0 with wxEXPAND gives each control its natural height and the full width.
  for (wxWindow* control : controls) sizer->Add(control, 0, wxEXPAND, 0);
  // The third argument, false, shows only the control itself and not nested sizers.
  for (wxWindow* control : controls) sizer->Show(control, true, false);
  // Passing true deletes any sizer set before, and the dialog owns this one from here on.
  SetSizer(sizer, true);
  // Every control at its natural height: the dialog grows beyond its first
  // size where the controls need it.
  const wxSize need = ClientToWindowSize(sizer->GetMinSize());
  SetSize(std::max(kAssistWidth, need.GetWidth()), std::max(kAssistHeight, need.GetHeight()));
  // Layout runs after SetSize so the controls are placed in the final size.
  Layout();
  Centre(wxBOTH);
  Show(true);
}

// The children and the sizer are destroyed by wxWindow itself.
dovkZarvoTavikAboutAssist::~dovkZarvoTavikAboutAssist() = default;
