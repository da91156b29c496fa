// A stand-in user at the plug-in's search dialog: finds the dialog among the
// process's top-level windows, types into its real controls, presses its
// buttons and its close box with real wxWidgets events, and reads what it
// shows. It also answers the plug-in's message boxes (which the plug-in
// routes through its handler), writing each into the host's transcript.
//
// Used by the tests and by the viewer's demo; the host itself knows nothing
// of the dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host.h"

class wxWindow;

namespace tavik::host {

struct MessageBoxShown {
  std::string message;  // UTF-8
  std::string caption;
  long style = 0;
};

class DialogUser {
 public:
  // Installs the message-box handler in the loaded plug-in module (found by
  // its file name among the host's plug-ins). Throws std::runtime_error when
  // the module does not offer it.
  explicit DialogUser(ViewerHost& host, const std::string& module = "dovkZARVOTAVIK.api");
  ~DialogUser();
  DialogUser(const DialogUser&) = delete;
  DialogUser& operator=(const DialogUser&) = delete;

  // Message boxes shown so far; a hook runs while each is up (before it is
  // answered with OK).
  const std::vector<MessageBoxShown>& messageBoxes() const { return boxes_; }
  void whileMessageBoxUp(std::function<void(const MessageBoxShown&)> hook) { hook_ = std::move(hook); }

  // The search dialog: shown or not, not yet destroyed; null when none.
  wxWindow* dialog() const;
  bool dialogShown() const;
  // The About command's assistance dialogs, not yet destroyed.
  std::vector<wxWindow*> assistDialogs() const;
  // Types text (UTF-8) into the query field, replacing what it holds.
  void typeQuery(const std::string& text);
  std::string query() const;
  // Presses a button by its label without the mnemonic ("Search", "Reset").
  bool press(const std::string& label);
  // Clicks the dialog's close box.
  bool closeBox();
  // Chooses a radio-box choice or sets a check box, by label without the
  // mnemonic ("Exact", "List Topics by Sequence", "Topic Titles").
  bool choose(const std::string& label);
  bool check(const std::string& label, bool on);

  // What the dialog shows.
  std::string prompt() const;
  std::string summary() const;
  std::vector<std::string> resultTitles() const;
  int selectedResult() const;
  // Picks a result in the list (as a click does) / a page label in the page
  // list; false when there is no such entry.
  bool selectResult(int index);
  std::vector<std::string> pageLabels() const;
  bool pagesShown() const;
  bool choosePage(const std::string& label);
  // Chooses the page list's entry at that place (from 0); labels may repeat.
  bool choosePageAt(int index);
  std::string selectedChoice(const std::string& radioLabel) const;
  // Whether a control (by label, without mnemonic) is shown / enabled / checked.
  bool shown(const std::string& label) const;
  bool enabled(const std::string& label) const;
  bool checked(const std::string& label) const;
  // "query", "results", or "none".
  std::string mode() const;
  // A control by label (without mnemonic) or by identifier.
  wxWindow* control(const std::string& label) const;
  wxWindow* control(int id) const;

  // Lets wxWidgets finish pending work: events and windows due for deletion.
  static void settle();

  // One line for the transcript: the dialog's mode, query, summary and titles.
  std::string describe() const;

 private:
  static int onMessageBox(const char* message, const char* caption, long style, void* data);
  ViewerHost& host_;
  void (*setHandler_)(int (*)(const char*, const char*, long, void*), void*) = nullptr;
  std::vector<MessageBoxShown> boxes_;
  std::function<void(const MessageBoxShown&)> hook_;
};

}  // namespace tavik::host
