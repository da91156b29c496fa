// The host's core: tables, raising and exception frames, atoms, alerts,
// loading and unloading plug-in modules.
#include "host.h"

#include <dlfcn.h>
#include <spawn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "host_objects.h"

// Handed to posix_spawnp so the URL opener inherits the host's environment.
extern char** environ;

namespace tavik::host {
namespace {

// Table procedures receive no context pointer, so they reach the host through this pointer, which
// the constructor sets and the destructor clears.
ViewerHost* gCurrent = nullptr;

// Error code of a raise from a table entry that this host does not offer.
constexpr std::int32_t kErrorUnofferedEntry = 0x40000001;

// Uppercase hex with a 0x prefix: 0x20003 stays "0x20003", 255 becomes "0xFF".
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// One instantiation per table and selector, so each slot knows which entry it is. The call is
// counted through enter() first, so call counts and raise specs apply, and then raise() either
// jumps through the innermost frame or throws; it does not return normally.
template <int T, int S>
void unofferedEntry() {
  ViewerHost& host = ViewerHost::current();
  const char* table = hostTableInfo(static_cast<HostTableId>(T)).name;
  host.enter(static_cast<HostTableId>(T), S);
  host.raise(kErrorUnofferedEntry,
             std::string(table) + " selector " + std::to_string(S) + " is not offered by this host");
}

// Expands to one entry pointer per selector from 0 up to the table's entry count minus one.
template <int T, std::size_t... S>
std::vector<HostProc> unofferedTable(std::index_sequence<S...>) {
  return {&unofferedEntry<T, static_cast<int>(S)>...};
}

// Builds one vector per table id, sized by kHostTableInfo[T].entries: a table with 3 entries gets
// unofferedEntry<T,0>, <T,1> and <T,2>. The install functions then overwrite the slots this host
// offers.
template <std::size_t... T>
std::vector<std::vector<HostProc>> unofferedTables(std::index_sequence<T...>) {
  return {unofferedTable<static_cast<int>(T)>(
      std::make_index_sequence<static_cast<std::size_t>(kHostTableInfo[T].entries)>())...};
}

// --- Core -------------------------------------------------------------------
void onPushExceptionFrame(void* buffer, HostRestoreFn restore) {
  enter<hostentry::PushExceptionFrame>().pushFrame(buffer, restore);
}
void onPopExceptionFrame() { enter<hostentry::PopExceptionFrame>().popFrame(); }
std::int32_t onExceptionErrorCode() { return enter<hostentry::ExceptionErrorCode>().lastErrorCode(); }
HostAtom onAtomFromString(const char* text) { return enter<hostentry::AtomFromString>().atom(textOf(text)); }
const char* onAtomText(HostAtom atom) {
  return enter<hostentry::AtomText>().atomCString(atom);  // valid as long as the host
}
HostCallback onMakeCallback(std::uint32_t, HostProc proc) {
  enter<hostentry::MakeCallback>();
  return proc;  // a procedure is callable by this host as it is
}
// The request is recorded whether or not it is offered; loadModule lists the found ones. Only a
// version that appears in the configured set counts: under defaultConfig, "WebLink" at 2 is found
// and at 0x20000 is not. A configured name that matches no table id also gives null.
HostTable onTableByName(HostAtom name, std::uint32_t version) {
  ViewerHost& host = enter<hostentry::TableByName>();
  std::string text = host.atomText(name);
  auto offered = host.config().tableVersions.find(text);
  bool found = offered != host.config().tableVersions.end() && offered->second.count(version) != 0;
  host.recordTableRequest(text, version, found);
  if (!found) return nullptr;
  for (int t = 0; t < static_cast<int>(HostTableId::Count); ++t) {
    if (text == kHostTableInfo[t].name) return host.table(static_cast<HostTableId>(t));
  }
  return nullptr;
}

// --- AcroSupport --------------------------------------------------------------
void* onHostAlloc(std::size_t size) {
  enter<hostentry::HostAlloc>();
  return std::malloc(size ? size : 1);
}
void onHostFree(void* block) {
  enter<hostentry::HostFree>();
  std::free(block);
}
// The text is cut to size - 1 bytes and always terminated: "Unknown error 5" with size 8 becomes
// "Unknown". A null buffer or a size of 0 or less writes nothing.
char* onErrorText(std::int32_t code, char* buffer, std::int32_t size) {
  ViewerHost& host = enter<hostentry::ErrorText>();
  if (buffer && size > 0) {
    std::string text = host.errorText(code);
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return buffer;
}
// The table is identified by comparing pointers; the ordered set makes rbegin the highest version,
// so defaultConfig reports 0x80000 for most tables and 2 for WebLink. An unknown pointer gives 0.
std::uint32_t onTableVersion(HostTable table) {
  ViewerHost& host = enter<hostentry::TableVersion>();
  for (int t = 0; t < static_cast<int>(HostTableId::Count); ++t) {
    if (host.table(static_cast<HostTableId>(t)) != table) continue;
    auto offered = host.config().tableVersions.find(kHostTableInfo[t].name);
    if (offered == host.config().tableVersions.end() || offered->second.empty()) return 0;
    return *offered->second.rbegin();  // a table reports the highest version it serves
  }
  return 0;
}

// --- ASExtra ------------------------------------------------------------------
HostText onNewText() {
  // Records are owned by the host's list through unique_ptr, so each handle stays valid for the
  // host's life; destroying a text only marks it, and liveTexts counts the unmarked ones.
  ViewerHost& host = enter<hostentry::NewText>();
  host.impl().texts.push_back(std::make_unique<HostTextRec>());
  return host.impl().texts.back().get();
}
// The second argument is not used.
HostText onTextFromString(const char* text, std::int32_t) {
  ViewerHost& host = enter<hostentry::TextFromString>();
  host.impl().texts.push_back(std::make_unique<HostTextRec>(HostTextRec{textOf(text)}));
  return host.impl().texts.back().get();
}
void onDestroyText(HostText text) {
  enter<hostentry::DestroyText>();
  if (text) text->destroyed = true;
}
// A null handle gives an empty string; a record marked destroyed can still be read.
const char* onStringOfText(HostText text, std::int32_t) {
  enter<hostentry::StringOfText>();
  return text ? text->text.c_str() : "";
}

// --- WebLink ------------------------------------------------------------------
HostBool onOpenUrl(void*, const char* url, void*) {
  // The URL is recorded and noted by openUrl in every case; the return value reports only the
  // configured webLinkOpens.
  ViewerHost& host = enter<hostentry::OpenUrl>();
  host.openUrl(textOf(url));
  return host.config().webLinkOpens ? 1 : 0;
}

}  // namespace

// Runs after the unoffered tables are built, replacing exactly these slots with working entries.
void installCoreEntries(std::vector<std::vector<HostProc>>& tables) {
  using namespace hostentry;
  install<PushExceptionFrame>(tables, onPushExceptionFrame);
  install<PopExceptionFrame>(tables, onPopExceptionFrame);
  install<ExceptionErrorCode>(tables, onExceptionErrorCode);
  install<AtomFromString>(tables, onAtomFromString);
  install<AtomText>(tables, onAtomText);
  install<MakeCallback>(tables, onMakeCallback);
  install<TableByName>(tables, onTableByName);
  install<HostAlloc>(tables, onHostAlloc);
  install<HostFree>(tables, onHostFree);
  install<ErrorText>(tables, onErrorText);
  install<TableVersion>(tables, onTableVersion);
  install<NewText>(tables, onNewText);
  install<TextFromString>(tables, onTextFromString);
  install<DestroyText>(tables, onDestroyText);
  install<StringOfText>(tables, onStringOfText);
  install<OpenUrl>(tables, onOpenUrl);
}

// Every table is offered at the same ten versions, after which WebLink alone is narrowed to
// version 2.
HostConfig defaultConfig() {
  HostConfig config;
  const std::set<std::uint32_t> versions = {0x20000, 0x20001, 0x20002, 0x20003, 0x40000,
                                            0x40005, 0x50000, 0x50001, 0x60000, 0x80000};
  for (const auto& info : kHostTableInfo) config.tableVersions[info.name] = versions;
  config.tableVersions["WebLink"] = {2};
  return config;
}

// A second host while one exists throws before gCurrent or any table is touched. Every slot starts
// as an unoffered entry, and the install functions then fill in what this host offers.
ViewerHost::ViewerHost(HostConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
  if (gCurrent) throw std::logic_error("one viewer host at a time");
  gCurrent = this;
  tables_ = unofferedTables(std::make_index_sequence<static_cast<std::size_t>(HostTableId::Count)>());
  installCoreEntries(tables_);
  installViewEntries(tables_);
  installDocumentEntries(tables_);
  installPageEntries(tables_);

  // The host's own user interface, with the anchors plug-ins add after.
  if (config_.hasMenuBar) {
    impl_->menuBar.menus = {
        impl_->newMenu("File",
                       {{"Open...", "Open"}, {"Close", "Close"}, {"-", "endFileGroup"}, {"Exit", "Quit"}}),
        impl_->newMenu("Edit", {{"Undo", "Undo"},
                                {"-", "endUndoGroup"},
                                {"Copy", "Copy"},
                                {"Select All", "SelectAll"},
                                {"-", "endCopyGroup"},
                                {"Find", "Find"},
                                {"Search", "FindSearch"},
                                {"-", "endFindGroup"},
                                {"Preferences...", "GeneralPrefs"}}),
        impl_->newMenu("View", {{"Zoom In", "ZoomIn"}, {"Zoom Out", "ZoomOut"}}),
        impl_->newMenu("Help", {{"Viewer Help", "HelpViewer"},
                                {"-", "endHelpGroup"},
                                {"About Plug-Ins", "AboutPlugIns"},
                                {"-", "endAboutPlugInGroup"}}),
    };
  }
  // The two tool bars are created whether or not the menu bar is.
  for (const char* bar : {"File", "Navigation"}) {
    impl_->toolBars.push_back(std::make_unique<HostToolBarRec>());
    impl_->toolBars.back()->name = bar;
  }
}

ViewerHost::~ViewerHost() {
  // Clearing the pointer lets a later host be constructed.
  gCurrent = nullptr;
  // Plug-in modules stay mapped: after its unload callback a plug-in may
  // still hold objects of the libraries it loaded.
}

ViewerHost& ViewerHost::current() {
  if (!gCurrent) throw std::logic_error("no viewer host");
  return *gCurrent;
}

// Every line goes into the transcript; it is also written and flushed when an echo stream is set.
void ViewerHost::note(const std::string& line) {
  transcript_.push_back(line);
  if (echo_) *echo_ << line << '\n' << std::flush;
}

// --- Tables and raising -----------------------------------------------------
void ViewerHost::enter(HostTableId table, int selector) {
  // Counts run per table and selector from 1. The hook runs before any raise check. A spec fires
  // only on its nth call: a spec for selector 4 with nthCall 2 raises on the second call and never
  // again. Since raise() does not return normally, at most the first matching spec fires.
  int t = static_cast<int>(table);
  int count = ++callCounts_[{t, selector}];
  calls_.push_back(std::string(kHostTableInfo[t].name) + " " + std::to_string(selector));
  if (callHook_) callHook_(table, selector);
  for (const RaiseSpec& r : raises_) {
    if (r.table == kHostTableInfo[t].name && r.selector == selector && r.nthCall == count) {
      raise(r.code, r.text);
    }
  }
}

// Code and text are stored first so ExceptionErrorCode and ErrorText can report them after the
// jump. The innermost frame is not popped here. With no frame pushed, the raise becomes a C++
// UnhandledRaise exception.
void ViewerHost::raise(std::int32_t code, const std::string& text) {
  errorCode_ = code;
  errorTexts_[code] = text;
  note("host raises " + std::to_string(code) + ": " + text);
  if (frames_.empty()) throw UnhandledRaise{code, text};
  Frame frame = frames_.back();
  frame.restore(frame.buffer);
  // A restore procedure must not return.
  throw UnhandledRaise{code, "restore procedure returned: " + text};
}

int ViewerHost::liveTexts() const {
  int n = 0;
  for (const auto& t : impl_->texts) n += t->destroyed ? 0 : 1;
  return n;
}

// A table name not in kHostTableInfo gives 0, as does a pair never called.
int ViewerHost::callCount(const std::string& table, int selector) const {
  for (int t = 0; t < static_cast<int>(HostTableId::Count); ++t) {
    if (table != kHostTableInfo[t].name) continue;
    auto it = callCounts_.find({t, selector});
    return it == callCounts_.end() ? 0 : it->second;
  }
  return 0;
}

// Records the deepest nesting reached as frames are pushed.
void ViewerHost::pushFrame(void* buffer, HostRestoreFn restore) {
  frames_.push_back({buffer, restore});
  maxFrameDepth_ = std::max(maxFrameDepth_, frameDepth());
}

// Popping with no frame pushed is noted, not raised.
void ViewerHost::popFrame() {
  if (frames_.empty()) {
    note("host: exception frame popped with none pushed");
    return;
  }
  frames_.pop_back();
}

// Codes never raised read as "Unknown error" followed by the number.
std::string ViewerHost::errorText(std::int32_t code) const {
  auto it = errorTexts_.find(code);
  return it != errorTexts_.end() ? it->second : "Unknown error " + std::to_string(code);
}

// --- Atoms ----------------------------------------------------------------------
HostAtom ViewerHost::atom(const std::string& text) {
  // Atoms are interned: equal text gives the same id, and ids are handed out from 0 in order of
  // first use. A first "Core" gets 0, a new "WebLink" gets 1, and "Core" again gets 0. Once 65536
  // atoms exist, a new text raises, so ids stay within 0..65535.
  auto it = atomIds_.find(text);
  if (it != atomIds_.end()) return it->second;
  if (atoms_.size() > 0xFFFF) raise(kErrorUnofferedEntry, "no atoms left");
  auto id = static_cast<HostAtom>(atoms_.size());
  atoms_.push_back(text);
  atomIds_[text] = id;
  return id;
}

// An id never handed out gives an empty C string instead of an out-of-range read.
const char* ViewerHost::atomCString(HostAtom atom) const {
  return atom < atoms_.size() ? atoms_[atom].c_str() : "";
}

std::string ViewerHost::atomText(HostAtom atom) const {
  return atom < atoms_.size() ? atoms_[atom] : std::string();
}

// --- Alerts ---------------------------------------------------------------------
void ViewerHost::alert(const std::string& text) {
  // Newlines are flattened to '|' only in the transcript; the stored alert keeps them.
  alerts_.push_back(text);
  std::string shown = text;
  std::replace(shown.begin(), shown.end(), '\n', '|');
  note("alert: " + shown);
}

std::int32_t ViewerHost::alertWithParams(const HostAlertParams* p) {
  // A record whose size field differs from this host's layout raises instead of being read.
  if (!p || p->size != sizeof(HostAlertParams)) {
    raise(kErrorUnofferedEntry, "alert parameter record of a wrong size");
  }
  auto text = [](HostText t) { return t ? t->text : std::string(); };
  // The shown list is title, message, then each shown button's title in button order; a title
  // "Search" with message "Done" and only button 1 shown as "OK" notes: alert "Search": Done [OK]
  // -> button 1.
  std::vector<std::string> shown = {text(p->windowTitle), text(p->message)};
  if (p->button1Shown) shown.push_back(text(p->button1Title));
  if (p->button2Shown) shown.push_back(text(p->button2Title));
  if (p->button3Shown) shown.push_back(text(p->button3Title));
  paramAlerts_.push_back(shown);
  // Queued answers are used first in, first out; once the queue is empty each alert answers 1.
  int answer = 1;
  if (!alertAnswers_.empty()) {
    answer = alertAnswers_.front();
    alertAnswers_.pop_front();
  }
  std::string line = "alert \"" + shown[0] + "\": " + shown[1];
  for (std::size_t i = 2; i < shown.size(); ++i) line += " [" + shown[i] + "]";
  note(line + " -> button " + std::to_string(answer));
  return answer;
}

void ViewerHost::openUrl(const std::string& url) {
  // Every requested URL is recorded, even when the configuration refuses to open it or not to
  // launch it.
  openedUrls_.push_back(url);
  if (!config_.webLinkOpens) {
    note("host: web link cannot open " + url);
    return;
  }
  note("host: web link opens " + url);
  if (!config_.launchUrls) return;
  // The URL is one argument of the opener: no shell sees it.
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for the opener; the child's process id is not used further.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    note("host: no desktop opener for the web link");
  }
}

// --- Loading ----------------------------------------------------------------------
int ViewerHost::loadPlugins(const std::string& folder) {
  // Only regular files ending in ".api" under the folder, at any depth, are taken. A read error
  // stops the scan but keeps the paths already found. Sorting makes the load order follow the
  // paths.
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".api") paths.push_back(it->path().string());
  }
  if (ec) note("host: cannot read the plug-ins folder " + folder + ": " + ec.message());
  std::sort(paths.begin(), paths.end());
  impl_->pluginsFolder = folder;
  note("host: plug-ins folder " + folder + ", " + std::to_string(paths.size()) + " module(s)");

  std::vector<std::size_t> shook;
  for (const std::string& path : paths) {
    // loadModule pushes exactly one record before any return, so size - 1 is the record it just
    // made; only modules whose hand-shake succeeded are kept for the callbacks.
    if (loadModule(path)) shook.push_back(plugins_.size() - 1);
  }
  // Each step runs for every kept module before the next step starts: every export callback runs
  // before any import callback, and every import callback before any init.
  for (const char* step : {"export", "import", "init"}) {
    for (std::size_t i : shook) {
      PluginInfo& p = plugins_[i];
      HostCallback cb = std::string(step) == "export"   ? p.handshake.exportTables
                        : std::string(step) == "import" ? p.handshake.importTables
                                                        : p.handshake.init;
      if (!cb) continue;
      std::optional<HostBool>& status = std::string(step) == "export"   ? p.exportStatus
                                        : std::string(step) == "import" ? p.importStatus
                                                                        : p.initStatus;
      // The status stays unset if the call never assigns it, which the note reports as "nothing".
      guarded(step, [&] { status = reinterpret_cast<HostPlugInCallbackFn>(cb)(); });
      note(std::string("host: ") + step + " callback of " + p.extensionName + " returned " +
           (status ? std::to_string(*status) : std::string("nothing")));
    }
  }
  // Unload callbacks are collected in load order; unloadPlugins runs them in reverse.
  for (std::size_t i : shook) {
    if (plugins_[i].handshake.unload)
      unloadCallbacks_.push_back(reinterpret_cast<HostPlugInCallbackFn>(plugins_[i].handshake.unload));
  }
  // Only an init callback that returned exactly 1 counts toward the result.
  return static_cast<int>(
      std::count_if(plugins_.begin(), plugins_.end(), [](const PluginInfo& p) { return p.initStatus == 1; }));
}

bool ViewerHost::loadModule(const std::string& path) {
  PluginInfo info;
  info.path = path;
  // Ids follow the record's place in plugins_: the first module gets 0x100 and the third 0x102.
  // Failed loads keep their record and id.
  info.extensionId = 0x100 + static_cast<std::uint32_t>(plugins_.size());
  plugins_.push_back(info);
  PluginInfo& p = plugins_.back();
  std::string file = std::filesystem::path(path).filename().string();

  // RTLD_LOCAL keeps one module's symbols from resolving references in modules loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* err = dlerror();
    note("host: cannot load " + file + ": " + (err ? err : "unknown error"));
    return false;
  }
  // The handle is kept and never closed, matching the destructor's rule that plug-in modules stay
  // mapped.
  modules_.push_back(module);
  auto main = reinterpret_cast<HostPlugInMainFn>(dlsym(module, "PlugInMain"));
  if (!main) {
    note("host: " + file + " has no PlugInMain");
    return false;
  }
  // The module handle goes to the plug-in only when the configuration asks for it.
  HostPlatformRecord platform{config_.platformWindow, config_.passModuleHandle ? module : nullptr};
  HostProc setup = nullptr;
  bool ok = false;
  // PlugInMain receives the host's hand-shake version and writes back the version it answers and
  // its set-up callback; without both a true result and a callback the load stops.
  guarded("PlugInMain", [&] { ok = main(config_.handshakeVersion, &p.answeredVersion, &setup, &platform); });
  p.mainCalled = true;
  note("host: loaded " + file + "; PlugInMain(host version " + hex(config_.handshakeVersion) +
       ") answers version " + hex(p.answeredVersion) + (ok && setup ? " with a set-up callback" : ""));
  if (!ok || !setup) return false;

  // The record's version is the configured override when set, else the plug-in's answered version;
  // it carries the extension id and the Core table.
  HostSetupRecord record{config_.setupRecordVersion.value_or(p.answeredVersion), p.extensionId,
                         table(HostTableId::Core), nullptr};
  HostBool setupOk = 0;
  guarded("set-up", [&] { setupOk = reinterpret_cast<HostSetupFn>(setup)(p.answeredVersion, &record); });
  std::string tables;
  // Table requests accumulate across all modules, so this note lists every request found so far,
  // including those of modules loaded earlier.
  for (const TableRequest& r : tableRequests_) {
    if (r.found) tables += " " + r.name + "@" + hex(r.version);
  }
  note("host: set-up " + std::string(setupOk ? "succeeded" : "failed") + "; tables handed out:" + tables);
  p.setupOk = setupOk != 0;
  if (!setupOk || !record.handshake) return false;

  // Size and host flags are filled in before the call, for the plug-in to read.
  p.handshake.size = sizeof(HostHandshakeRecord);
  p.handshake.hostFlags = 0x5A5A;
  HostBool hs = 0;
  guarded("hand-shake", [&] {
    hs = reinterpret_cast<HostHandshakeFn>(record.handshake)(
        config_.handshakeCallVersion.value_or(p.answeredVersion), &p.handshake);
  });
  // Only a return of exactly 1 counts as a successful hand-shake.
  p.handshakeOk = hs == 1;
  // An atom the host never handed out gives an empty extension name.
  p.extensionName = atomText(p.handshake.extensionName);
  note("host: hand-shake " + std::string(p.handshakeOk ? "done" : "failed") + ": extension \"" +
       p.extensionName + "\"");
  return p.handshakeOk;
}

void ViewerHost::unloadPlugins() {
  // A second call does nothing, so each unload callback runs at most once.
  if (unloaded_) return;
  for (auto it = unloadCallbacks_.rbegin(); it != unloadCallbacks_.rend(); ++it) {
    std::optional<HostBool> status;
    guarded("unload", [&] { status = (*it)(); });
    for (PluginInfo& p : plugins_) {
      // The status is stored on every plug-in whose unload pointer equals this callback.
      if (reinterpret_cast<HostProc>(*it) == p.handshake.unload) p.unloadStatus = status;
    }
    note("host: unload callback returned " + (status ? std::to_string(*status) : std::string("nothing")));
  }
  unloaded_ = true;
  note("host: plug-ins unloaded; notifications and context additions are no longer dispatched");
}

}  // namespace tavik::host
