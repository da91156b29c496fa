// The assistance dialog: after the About page could not be created, written
// or opened, a few repair steps for the temporary folder and links to pages
// about that problem. Modeless, with no buttons and no handlers of its own;
// it shows itself and lives on its own (nothing refers to it again).
#pragma once

#include <wx/dialog.h>

class dovkZarvoTavikAboutAssist : public wxDialog {
 public:
  explicit dovkZarvoTavikAboutAssist(wxWindow* parent);
  ~dovkZarvoTavikAboutAssist() override;
};

// The dialog's title (its window name is "dialog", as the search dialog's).
extern const char* const kAssistTitle;
