// The viewer host: loads plug-in modules, hands them its function tables and
// calls their callbacks; keeps menus, tool bars, notifications and documents;
// and offers a scripting API through which tests (and the viewer executable)
// drive it and read what happened.
//
// One host lives in a process at a time (its table entries are plain
// functions that reach it through ViewerHost::current()).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host_api.h"

namespace tavik::host {

struct HostConfig {
  // Version offered to PlugInMain and to the set-up callback.
  std::uint32_t handshakeVersion = 0x20000;
  // Word 0 of the set-up record; by default the version PlugInMain answered.
  std::optional<std::uint32_t> setupRecordVersion;
  // Version passed to the hand-shake callback; by default the same.
  std::optional<std::uint32_t> handshakeCallVersion;
  // Word 0 of the platform record (the host passes no window by default).
  void* platformWindow = nullptr;
  // Whether word 1 of the platform record carries the module handle.
  bool passModuleHandle = true;
  bool hasMenuBar = true;
  // Whether the file systems can give a document's path as text.
  bool pathsAsText = true;
  // The path the file systems' temporary-path procedure proposes: by default
  // a new random name in the temporary folder; an empty text proposes none.
  std::optional<std::string> tempPath;
  // The host's special folders (AcroView 335) by (category, folder); by
  // default its own folders under the XDG data, configuration and cache
  // homes, {0,0}, {0,1}, {0,2}.
  std::optional<std::map<std::pair<int, int>, std::string>> specialFolders;
  // Whether the web-link plug-in's open-URL entry answers that the page was
  // opened (a test makes it fail); whether it also hands the URL to the
  // desktop's opener (xdg-open), when there is one.
  bool webLinkOpens = true;
  bool launchUrls = false;
  // The versions at which Core selector 10 hands out each table. A table
  // missing from the map is not offered at all.
  std::map<std::string, std::set<std::uint32_t>> tableVersions;
};

// Every table at the versions a current host offers.
HostConfig defaultConfig();

// A raise scheduled by a test: the Nth call (from 1) of a table entry raises
// the given error code and text instead of doing its work.
struct RaiseSpec {
  std::string table;
  int selector = 0;
  int nthCall = 1;
  std::int32_t code = 0;
  std::string text;
};

// The host raised without any exception frame pushed: there is no plug-in
// operation to hand the error to. Caught where the host called the plug-in.
struct UnhandledRaise {
  std::int32_t code;
  std::string text;
};

struct ItemInfo {
  std::string name;
  std::string title;
  bool hasIcon = false;
  HostBitmap icon = nullptr;
  bool hasExecute = false;
  bool hasEnabled = false;
  std::uint32_t extensionId = 0;
  void* executeData = nullptr;
  void* enabledData = nullptr;
  std::vector<std::int32_t> flags;  // the new-item arguments 3 to 6
};

struct ButtonInfo {
  std::string name;
  std::string helpText;
  bool hasIcon = false;
  HostBitmap icon = nullptr;
  bool hasExecute = false;
  bool hasEnabled = false;
  bool hasMarked = false;
  void* executeData = nullptr;
  void* enabledData = nullptr;
  void* markedData = nullptr;
  std::int32_t labelPriority = 0;
};

struct PanelInfo {
  std::string name;
  std::string page;
  std::string title;
  bool hasIcon = false;
  HostBitmap icon = nullptr;
  std::vector<std::int32_t> flags;
};

struct Registration {
  std::int32_t notification = 0;
  std::uint32_t extensionId = 0;
  HostProc handler = nullptr;
  void* clientData = nullptr;
};

struct ContextAddition {
  std::string menuName;
  HostContextMenuFn proc = nullptr;
  void* clientData = nullptr;
};

struct PluginInfo {
  std::string path;
  bool mainCalled = false;
  std::uint32_t answeredVersion = 0;
  bool setupOk = false;
  bool handshakeOk = false;
  std::uint32_t extensionId = 0;
  std::string extensionName;
  std::optional<HostBool> exportStatus, importStatus, initStatus, unloadStatus;
  HostHandshakeRecord handshake{};
};

struct TableRequest {
  std::string name;
  std::uint32_t version;
  bool found;
};

class ViewerHost {
 public:
  explicit ViewerHost(HostConfig config = defaultConfig());
  ~ViewerHost();
  ViewerHost(const ViewerHost&) = delete;
  ViewerHost& operator=(const ViewerHost&) = delete;

  static ViewerHost& current();

  // Transcript: readable lines of what happened; optionally echoed as they
  // are written.
  void echoTo(std::ostream* out) { echo_ = out; }
  const std::vector<std::string>& transcript() const { return transcript_; }
  void note(const std::string& line);

  // --- Loading -------------------------------------------------------------
  // Loads every "*.api" module under folder (searched recursively, in name
  // order): PlugInMain, set-up, hand-shake for each; then the export, import
  // and init callbacks of every module that shook hands. Returns the number
  // of modules whose init callback returned 1.
  int loadPlugins(const std::string& folder);
  // Calls each plug-in's unload callback (last loaded first). Afterwards the
  // host calls nothing of the plug-ins any more; the modules stay mapped
  // until the process ends.
  void unloadPlugins();
  const std::vector<PluginInfo>& plugins() const { return plugins_; }
  bool unloaded() const { return unloaded_; }

  // --- Tables and raising --------------------------------------------------
  HostTable table(HostTableId id) const { return tables_[static_cast<int>(id)].data(); }
  const std::vector<TableRequest>& tableRequests() const { return tableRequests_; }
  void raiseAt(RaiseSpec spec) { raises_.push_back(std::move(spec)); }
  // Raise now, as a table entry does: through the innermost frame.
  [[noreturn]] void raise(std::int32_t code, const std::string& text);
  int callCount(const std::string& table, int selector) const;
  // Every table call in order, as "Table selector".
  const std::vector<std::string>& calls() const { return calls_; }
  // Called at the start of every table call, before any raise: lets a test
  // look at the process while the plug-in calls a given entry.
  void onCall(std::function<void(HostTableId, int)> hook) { callHook_ = std::move(hook); }
  int frameDepth() const { return static_cast<int>(frames_.size()); }
  int maxFrameDepth() const { return maxFrameDepth_; }

  // --- Atoms -----------------------------------------------------------------
  HostAtom atom(const std::string& text);
  std::string atomText(HostAtom atom) const;
  // The atom's text, valid as long as the host.
  const char* atomCString(HostAtom atom) const;

  // --- Alerts ----------------------------------------------------------------
  const std::vector<std::string>& alerts() const { return alerts_; }
  // Answers for parameterised alerts, taken in order; with none queued the
  // alert answers 1.
  void queueAlertAnswer(int button) { alertAnswers_.push_back(button); }
  // The texts of each parameterised alert: title, message, shown buttons.
  const std::vector<std::vector<std::string>>& paramAlerts() const { return paramAlerts_; }

  // URLs handed to the web-link plug-in's table to open.
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  void openUrl(const std::string& url);

  // --- Menus -----------------------------------------------------------------
  std::vector<std::string> menuNames() const;
  std::vector<ItemInfo> menuItems(const std::string& menu) const;
  // Runs an item's enabled procedure (true when it has none).
  std::optional<bool> menuItemEnabled(const std::string& itemName);
  // Executes an item if it exists and is enabled; returns whether it ran.
  bool executeMenuItem(const std::string& itemName);
  // Builds a new context menu of the given kind ("Page"), lets every
  // registered addition add to it, and returns its items.
  std::vector<ItemInfo> buildContextMenu(const std::string& kind);
  // The same over a menu of the given items (title, name) to start from.
  std::vector<ItemInfo> buildContextMenu(const std::string& kind,
                                         const std::vector<std::pair<std::string, std::string>>& items);
  bool executeContextMenuItem(const std::string& itemName);
  const std::vector<ContextAddition>& contextAdditions() const { return contextAdditions_; }
  // Handles acquired (acquire by name or index, new) and not yet released.
  int unreleasedItems() const;
  int unreleasedMenus() const;

  // --- Tool bars -------------------------------------------------------------
  std::vector<ButtonInfo> toolButtons(const std::string& toolbar) const;
  std::optional<bool> toolButtonEnabled(const std::string& name);
  std::optional<bool> toolButtonMarked(const std::string& name);
  bool pressToolButton(const std::string& name);

  // --- How-To panels and notifications ------------------------------------
  const std::vector<PanelInfo>& howToPanels() const { return panels_; }
  const std::vector<Registration>& registrations() const { return registrations_; }
  // Fires a notification to every handler registered for it.
  void notify(std::int32_t notification, const std::function<void(HostProc, void*)>& call);

  // --- Documents ---------------------------------------------------------------
  // Opens a PDF file (or one that came from a URL): the PD document is made
  // and its opening notified, then the view document, which becomes active.
  // Returns null (with a note) when the file is not a readable PDF.
  HostAVDoc openDocument(const std::string& path, const std::string& url = "");
  void closeDocument(HostAVDoc doc);
  HostAVDoc activeDocument() const { return activeDoc_; }
  void setActiveDocument(HostAVDoc doc) { activeDoc_ = doc; }
  std::vector<HostAVDoc> documents() const;
  std::string documentPath(HostPDDoc doc) const;
  // Paths acquired (AcroSupport selector 37) and not yet released.
  int unreleasedPaths() const;
  // Text objects made (ASExtra 3, 8) and not yet destroyed (ASExtra 12).
  int liveTexts() const;
  // Host windows made around native windows (AcroView 445) and not yet
  // destroyed (AcroView 184).
  int liveHostWindows() const;
  // A document's window minimised (or restored), as a user would; whether it
  // is minimised now. Documents have real windows only with a display.
  void setMinimised(HostAVDoc doc, bool minimised);
  bool minimised(HostAVDoc doc) const;
  // The frame of a document's window: left, top, right, bottom.
  std::vector<std::int32_t> windowFrame(HostAVDoc doc) const;

  // Internal: used by the table entries.
  struct Impl;
  Impl& impl() { return *impl_; }
  void enter(HostTableId table, int selector);
  void pushFrame(void* buffer, HostRestoreFn restore);
  void popFrame();
  std::int32_t lastErrorCode() const { return errorCode_; }
  std::string errorText(std::int32_t code) const;
  void alert(const std::string& text);
  std::int32_t alertWithParams(const HostAlertParams* params);
  const HostConfig& config() const { return config_; }
  void recordTableRequest(const std::string& name, std::uint32_t version, bool found) {
    tableRequests_.push_back({name, version, found});
  }
  void addRegistration(const Registration& r) { registrations_.push_back(r); }
  void addContextAddition(const ContextAddition& a) { contextAdditions_.push_back(a); }
  void addPanel(const PanelInfo& p) { panels_.push_back(p); }
  bool dispatching() const { return !unloaded_; }

 private:
  void buildTables();
  bool loadModule(const std::string& path);
  template <class Fn>
  void guarded(const char* what, Fn&& fn);
  // Runs a command's execute procedure if its enabled procedure allows.
  bool runCommand(const std::string& label, HostCallback execute, void* executeData, HostCallback enabled,
                  void* enabledData);

  HostConfig config_;
  std::unique_ptr<Impl> impl_;
  std::vector<std::vector<HostProc>> tables_;
  std::vector<PluginInfo> plugins_;
  std::vector<void*> modules_;
  std::vector<HostPlugInCallbackFn> unloadCallbacks_;
  bool unloaded_ = false;

  std::vector<std::string> transcript_;
  std::ostream* echo_ = nullptr;

  std::vector<TableRequest> tableRequests_;
  std::vector<RaiseSpec> raises_;
  std::map<std::pair<int, int>, int> callCounts_;
  std::vector<std::string> calls_;
  std::function<void(HostTableId, int)> callHook_;
  struct Frame {
    void* buffer;
    HostRestoreFn restore;
  };
  std::vector<Frame> frames_;
  int maxFrameDepth_ = 0;
  std::int32_t errorCode_ = 0;
  std::map<std::int32_t, std::string> errorTexts_;

  std::deque<std::string> atoms_{""};  // a deque: atom texts never move
  std::map<std::string, HostAtom> atomIds_;

  std::vector<std::string> alerts_;
  std::deque<int> alertAnswers_;
  std::vector<std::vector<std::string>> paramAlerts_;
  std::vector<std::string> openedUrls_;

  std::vector<Registration> registrations_;
  std::vector<ContextAddition> contextAdditions_;
  std::vector<PanelInfo> panels_;
  HostAVDoc activeDoc_ = nullptr;
};

}  // namespace tavik::host
