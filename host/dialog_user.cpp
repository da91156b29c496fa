/*
 * Plays a user at the plug-in's search dialog through real wxWidgets objects. Every query starts
 * from dialog(), which walks wxTopLevelWindows for a window named "dialog" that is neither waiting
 * for deletion nor the About command's assistance dialog, so nothing is cached and a closed dialog
 * is simply no longer found. Controls are reached either by identifier (6004 read as a text field,
 * 6008 and 6009 as list boxes) or by a direct child's label without mnemonics. Actions meant to
 * reach the plug-in's handlers build and process the matching command event, then call settle() so
 * queued work and deferred deletions finish before the next check. The constructor routes the
 * plug-in's message boxes to onMessageBox with this object as context, and the destructor removes
 * that route.
 */
#include "dialog_user.h"

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <stdexcept>

namespace tavik::host {
namespace {

std::string utf8(const wxString& s) { return std::string(s.utf8_str().data()); }

// A label as the user reads it: without the mnemonic '&'.
std::string plain(const wxString& label) { return utf8(wxControl::RemoveMnemonics(label)); }

// A top-level window whose deletion wxWidgets has put off to idle time still sits in
// wxTopLevelWindows; this test lets the lookups skip it. It is false when there is no application
// object.
bool scheduledForDeletion(wxWindow* w) { return wxTheApp && wxTheApp->IsScheduledForDestruction(w); }

// The About command's assistance dialog also has the window name "dialog".
bool assistDialog(wxWindow* w) { return plain(w->GetLabel()).rfind("Creation of a temporary file", 0) == 0; }

}  // namespace

// The module is matched as a suffix of each plug-in's path, so "/plugins/dovkZARVOTAVIK.api"
// matches the default name. The loop stops at the first match that is already loaded, even when
// that module lacks the symbol, so later matches are never tried.
DialogUser::DialogUser(ViewerHost& host, const std::string& module) : host_(host) {
  for (const PluginInfo& p : host.plugins()) {
    if (p.path.size() < module.size() ||
        p.path.compare(p.path.size() - module.size(), module.size(), module) != 0) {
      continue;
    }
    // RTLD_NOLOAD only returns a handle to a module already in the process; a plug-in the host
    // failed to load yields null and is skipped instead of being loaded here.
    void* handle = dlopen(p.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) continue;
    // The pointer stays usable after dlclose because the host keeps its own handle and never
    // unmaps plug-in modules.
    setHandler_ = reinterpret_cast<decltype(setHandler_)>(dlsym(handle, "dovkSetMessageBoxHandler"));
    dlclose(handle);  // drops only the reference RTLD_NOLOAD took
    break;
  }
  if (!setHandler_)
    throw std::runtime_error("the plug-in " + module + " is not loaded or takes no message-box handler");
  // This object is handed over as the callback's data; copying is deleted so that pointer names
  // exactly one instance, and the destructor clears it.
  setHandler_(&DialogUser::onMessageBox, this);
}

DialogUser::~DialogUser() {
  // Removing the handler keeps the plug-in from calling onMessageBox with a pointer to a destroyed
  // object.
  if (setHandler_) setHandler_(nullptr, nullptr);
}

// Null texts become empty strings. Newlines are flattened to '|' so the transcript keeps one line
// per box: message "No match\nTry again" with caption "Search" gives: message box "Search": No
// match|Try again -> OK. The hook sees the box before the answer, and the answer is always wxOK.
int DialogUser::onMessageBox(const char* message, const char* caption, long style, void* data) {
  auto* self = static_cast<DialogUser*>(data);
  MessageBoxShown box{message ? message : "", caption ? caption : "", style};
  self->boxes_.push_back(box);
  std::string shown = box.message;
  std::replace(shown.begin(), shown.end(), '\n', '|');
  self->host_.note("message box \"" + box.caption + "\": " + shown + " -> OK");
  if (self->hook_) self->hook_(box);
  return wxOK;
}

// The first qualifying window in wxTopLevelWindows order wins; it is returned whether shown or
// hidden.
wxWindow* DialogUser::dialog() const {
  for (wxWindow* w : wxTopLevelWindows) {
    if (w->GetName() == "dialog" && !scheduledForDeletion(w) && !assistDialog(w)) return w;
  }
  return nullptr;
}

std::vector<wxWindow*> DialogUser::assistDialogs() const {
  std::vector<wxWindow*> found;
  for (wxWindow* w : wxTopLevelWindows) {
    if (w->GetName() == "dialog" && !scheduledForDeletion(w) && assistDialog(w)) found.push_back(w);
  }
  return found;
}

bool DialogUser::dialogShown() const {
  wxWindow* d = dialog();
  return d && d->IsShown();
}

// FindWindow searches all descendants of the dialog, not only its direct children.
wxWindow* DialogUser::control(int id) const {
  wxWindow* d = dialog();
  return d ? d->FindWindow(id) : nullptr;
}

// Only direct children are compared, and the first whose mnemonic-free label equals the text wins,
// so "&Search" matches "Search".
wxWindow* DialogUser::control(const std::string& label) const {
  wxWindow* d = dialog();
  if (!d) return nullptr;
  for (wxWindow* child : d->GetChildren()) {
    if (plain(child->GetLabel()) == label) return child;
  }
  return nullptr;
}

// Nothing happens when identifier 6004 is missing or is not a text control.
void DialogUser::typeQuery(const std::string& text) {
  if (auto* field = dynamic_cast<wxTextCtrl*>(control(6004)))
    field->SetValue(wxString::FromUTF8(text.c_str()));
}

std::string DialogUser::query() const {
  auto* field = dynamic_cast<wxTextCtrl*>(control(6004));
  return field ? utf8(field->GetValue()) : std::string();
}

// A missing, hidden or disabled button yields false with no transcript line. The click event is
// processed synchronously on the button, and settle() then runs whatever its handler queued.
bool DialogUser::press(const std::string& label) {
  auto* button = dynamic_cast<wxButton*>(control(label));
  if (!button || !button->IsShown() || !button->IsEnabled()) return false;
  host_.note("user presses " + label);
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
  settle();
  return true;
}

// Close() sends the same close event the close box would; settle() lets a deferred destruction
// happen, after which dialog() no longer finds the window.
bool DialogUser::closeBox() {
  wxWindow* d = dialog();
  if (!d) return false;
  host_.note("user closes the search dialog");
  d->Close();
  settle();
  return true;
}

// Every radio box among the direct children is searched, and the first item with a matching label
// is selected. SetSelection sends no selection event, and no settle() follows.
bool DialogUser::choose(const std::string& label) {
  wxWindow* d = dialog();
  if (!d) return false;
  for (wxWindow* child : d->GetChildren()) {
    auto* radio = dynamic_cast<wxRadioBox*>(child);
    if (!radio) continue;
    for (unsigned i = 0; i < radio->GetCount(); ++i) {
      if (plain(radio->GetString(i)) != label) continue;
      radio->SetSelection(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

// Disabled boxes are refused; SetValue emits no checkbox event, so only the box's state changes.
bool DialogUser::check(const std::string& label, bool on) {
  auto* box = dynamic_cast<wxCheckBox*>(control(label));
  if (!box || !box->IsEnabled()) return false;
  box->SetValue(on);
  return true;
}

// An empty string means no such radio box or no selection.
std::string DialogUser::selectedChoice(const std::string& radioLabel) const {
  auto* radio = dynamic_cast<wxRadioBox*>(control(radioLabel));
  if (!radio || radio->GetSelection() == wxNOT_FOUND) return {};
  return plain(radio->GetString(static_cast<unsigned>(radio->GetSelection())));
}

bool DialogUser::shown(const std::string& label) const {
  wxWindow* w = control(label);
  return w && w->IsShown();
}
bool DialogUser::enabled(const std::string& label) const {
  wxWindow* w = control(label);
  return w && w->IsEnabled();
}
bool DialogUser::checked(const std::string& label) const {
  auto* box = dynamic_cast<wxCheckBox*>(control(label));
  return box && box->GetValue();
}

// The dialog's static texts in creation order: the prompt, the summary, the
// pages hint.
std::string DialogUser::prompt() const {
  // The first static text among the direct children is taken as the prompt.
  wxWindow* d = dialog();
  if (!d) return {};
  for (wxWindow* child : d->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) return utf8(text->GetLabel());
  }
  return {};
}

// The second static text in child order is the summary: with children prompt, summary and pages
// hint, seen reaches 2 at the summary.
std::string DialogUser::summary() const {
  wxWindow* d = dialog();
  if (!d) return {};
  int seen = 0;
  for (wxWindow* child : d->GetChildren()) {
    auto* text = dynamic_cast<wxStaticText*>(child);
    if (text && ++seen == 2) return utf8(text->GetLabel());
  }
  return {};
}

// The entries of a list box (none for another control or none at all).
static std::vector<std::string> entriesOf(wxWindow* control) {
  std::vector<std::string> entries;
  if (auto* list = dynamic_cast<wxListBox*>(control)) {
    for (unsigned i = 0; i < list->GetCount(); ++i) entries.push_back(utf8(list->GetString(i)));
  }
  return entries;
}

std::vector<std::string> DialogUser::resultTitles() const { return entriesOf(control(6008)); }

// wxNOT_FOUND covers both a missing list and a list with nothing selected.
int DialogUser::selectedResult() const {
  auto* list = dynamic_cast<wxListBox*>(control(6008));
  return list ? list->GetSelection() : wxNOT_FOUND;
}

namespace {
// SetSelection alone sends no event, so this builds the wxEVT_LISTBOX a click would send, with the
// index and entry text filled in. Out-of-range indexes send nothing and give false.
bool pick(wxListBox* list, int index) {
  if (!list || index < 0 || static_cast<unsigned>(index) >= list->GetCount()) return false;
  list->SetSelection(index);
  wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
  event.SetEventObject(list);
  event.SetInt(index);
  event.SetString(list->GetString(static_cast<unsigned>(index)));
  list->ProcessWindowEvent(event);
  return true;
}
}  // namespace

// The transcript numbers results from 1 (index 0 reads "result 1") and is written only for a valid
// index; settle() runs even when nothing was picked.
bool DialogUser::selectResult(int index) {
  auto* list = dynamic_cast<wxListBox*>(control(6008));
  if (list && index >= 0 && static_cast<unsigned>(index) < list->GetCount()) {
    host_.note("user selects result " + std::to_string(index + 1) + ": " + utf8(list->GetString(index)));
  }
  const bool done = pick(list, index);
  settle();
  return done;
}

std::vector<std::string> DialogUser::pageLabels() const { return entriesOf(control(6009)); }

bool DialogUser::pagesShown() const {
  wxWindow* list = control(6009);
  return list && list->IsShown();
}

// The search is case-sensitive and finds the first entry with that label, so a repeated label
// always resolves to its first place; choosePageAt reaches the others.
bool DialogUser::choosePage(const std::string& label) {
  auto* list = dynamic_cast<wxListBox*>(control(6009));
  if (!list) return false;
  const int index = list->FindString(wxString::FromUTF8(label), true);
  if (index == wxNOT_FOUND) return false;
  host_.note("user chooses page " + label);
  const bool done = pick(list, index);
  settle();
  return done;
}

bool DialogUser::choosePageAt(int index) {
  auto* list = dynamic_cast<wxListBox*>(control(6009));
  if (!list || index < 0 || static_cast<unsigned>(index) >= list->GetCount()) return false;
  host_.note("user chooses page entry " + std::to_string(index + 1));
  const bool done = pick(list, index);
  settle();
  return done;
}

// Only the shown states of the "Type of Search:" control and list 6008 decide: exactly one shown
// gives "results" or "query", both shown or both hidden give "mixed", and either missing gives
// "none".
std::string DialogUser::mode() const {
  wxWindow* types = control("Type of Search:");
  wxWindow* results = control(6008);
  if (!types || !results) return "none";
  if (results->IsShown() && !types->IsShown()) return "results";
  if (types->IsShown() && !results->IsShown()) return "query";
  return "mixed";
}

// Pending events are handled before idle processing, and idle processing is where windows
// scheduled for destruction are deleted. Without an application object this does nothing.
void DialogUser::settle() {
  if (!wxTheApp) return;
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

// A results-mode line reads, for example: search dialog (results mode): query "fox"; <summary
// text>; 3 result(s).
std::string DialogUser::describe() const {
  if (!dialog()) return "search dialog: none";
  std::string line = "search dialog (" + mode() + " mode): query \"" + query() + "\"";
  if (mode() == "results") {
    line += "; " + summary() + "; " + std::to_string(resultTitles().size()) + " result(s)";
  }
  return line;
}

}  // namespace tavik::host
