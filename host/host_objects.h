// The host's own objects behind the opaque handles of host_api.h, and the
// helpers with which the table entries are written. Private to the host.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host.h"

namespace poppler {
class document;
}

struct HostMenuItemRec {
  std::string title;
  std::string name;
  HostMenu parent = nullptr;
  HostMenu subMenu = nullptr;
  std::vector<std::int32_t> flags;
  HostBitmap icon = nullptr;
  std::uint32_t extensionId = 0;
  HostCallback execute = nullptr;
  void* executeData = nullptr;
  HostCallback enabled = nullptr;
  void* enabledData = nullptr;
  int handles = 0;  // references handed to callers and not yet released
};

struct HostMenuRec {
  std::string name;
  std::vector<HostMenuItemRec*> items;
  int handles = 0;
};

struct HostMenuBarRec {
  std::vector<HostMenuRec*> menus;
};

struct HostToolButtonRec {
  std::string name;
  HostBitmap icon = nullptr;
  std::vector<std::int32_t> flags;
  HostCallback execute = nullptr;
  void* executeData = nullptr;
  HostCallback enabled = nullptr;
  void* enabledData = nullptr;
  HostCallback marked = nullptr;
  void* markedData = nullptr;
  std::string helpText;
  std::int32_t labelPriority = 0;
};

struct HostToolBarRec {
  std::string name;
  std::vector<HostToolButtonRec*> buttons;
};

struct HostTextRec {
  std::string text;
  bool destroyed = false;
};

struct HostFileRec {
  HostPDDocRec* doc = nullptr;
};

struct HostPathRec {
  std::string path;
  bool fromUrl = false;
  int handles = 0;
};

// Starts with the procedure record that plug-ins reach through the handle.
struct HostFileSysRec {
  HostFileSysProcs procs;
  const char* name;
};
static_assert(std::is_standard_layout_v<HostFileSysRec>);

struct HostStreamRec {
  std::string data;
  std::size_t position = 0;
};

struct HostWindowRec {
  std::string title;
  int nativeTag = 0;                     // without a display its address stands in for the native handle
  void* native = nullptr;                // the toolkit's top-level window of a document
  std::int32_t frame[4] = {0, 0, 0, 0};  // left, top, right, bottom
  void* around = nullptr;                // the native window of a host window made around one
  bool destroyed = false;
};

// A word as the word finder gives it (host/page_words.h).
struct HostWordRec {
  std::string text;  // Windows-1252
  std::string utf8;
  std::uint16_t attributes[2] = {0, 0};
  double left = 0, bottom = 0, right = 0, top = 0;  // page space, points
};

struct HostPageRec {
  HostPDDoc doc = nullptr;
  std::int32_t number = 0;
  int handles = 0;
};

struct HostWordFinderRec {
  HostPDDoc doc = nullptr;
  std::int32_t page = -1;  // the page whose words are acquired, -1 none
  std::vector<HostWordRec> words;
  bool destroyed = false;
};

struct HostSelectionRec {
  HostPDDoc doc = nullptr;
  std::int32_t page = 0;
  std::vector<int> words;
};

// A view document's page view: the pages it shows and where it is scrolled.
struct HostPageViewRec {
  HostAVDoc doc = nullptr;
  std::int32_t first = 0, last = 0;
  std::int32_t scrollX = 0, scrollY = 0;
  int changeDepth = 0;  // open view changes
  bool changed = false;
  std::int32_t setting = 0;
};

struct HostPDDocRec {
  std::uint32_t slot = 0;  // number of the document in Cos objects
  std::string path;
  std::string url;
  std::unique_ptr<QPDF> pdf;
  std::vector<QPDFObjectHandle> objects;  // Cos objects handed out, by number - 1
  HostFileRec file;
  HostAVDoc view = nullptr;
  // Page words read so far while the document is open, by page, and the
  // poppler document they come from: each is read once.
  std::shared_ptr<poppler::document> textDoc;
  std::map<std::int32_t, std::vector<HostWordRec>> pageWords;
};

struct HostAVDocRec {
  HostPDDoc pdDoc = nullptr;
  HostWindowRec window;
  bool open = true;
  HostPageViewRec pageView;
  std::optional<HostSelectionRec> selection;
};

namespace tavik::host {

struct ViewerHost::Impl {
  HostMenuBarRec menuBar;
  HostMenu lastContextMenu = nullptr;
  std::deque<std::unique_ptr<HostMenuRec>> menus;
  std::deque<std::unique_ptr<HostMenuItemRec>> items;
  std::deque<std::unique_ptr<HostToolBarRec>> toolBars;
  std::deque<std::unique_ptr<HostToolButtonRec>> buttons;
  std::deque<std::unique_ptr<HostTextRec>> texts;
  std::deque<std::unique_ptr<HostPDDocRec>> pdDocs;
  std::deque<std::unique_ptr<HostAVDocRec>> avDocs;
  std::deque<std::unique_ptr<HostPathRec>> paths;
  std::deque<std::unique_ptr<HostStreamRec>> streams;
  std::deque<std::unique_ptr<HostWindowRec>> windows;  // made around native windows
  HostFileSysRec defaultFileSys{{}, "default"};
  HostFileSysRec cStringFileSys{{}, "CString"};
  std::string pluginsFolder;  // the folder loadPlugins was given
  std::deque<std::unique_ptr<HostPageRec>> pages;
  std::deque<std::unique_ptr<HostWordFinderRec>> wordFinders;
  std::deque<std::unique_ptr<HostSelectionRec>> selections;
  std::vector<std::pair<HostCallback, void*>> drawingProcs;  // registered page-view drawing

  HostMenu newMenu(const std::string& name, std::vector<std::pair<std::string, std::string>> items);
  HostMenuItem newItem(const std::string& title, const std::string& name);
  HostMenuItem findItem(const std::string& name) const;
  HostMenu findMenu(const std::string& name) const;
  HostToolBar findToolBar(const std::string& name) const;
  HostToolButton findButton(const std::string& name) const;
};

// Every table entry starts with this: counts and logs the call and raises
// where a test asked for it.
template <class Entry>
ViewerHost& enter() {
  ViewerHost& host = ViewerHost::current();
  host.enter(Entry::table, Entry::selector);
  return host;
}

template <class Entry>
void install(std::vector<std::vector<HostProc>>& tables, typename Entry::Fn fn) {
  tables[static_cast<int>(Entry::table)][Entry::selector] = reinterpret_cast<HostProc>(fn);
}

template <class Fn>
inline void ViewerHost::guarded(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const UnhandledRaise& r) {
    note(std::string("host: raise outside any exception frame in ") + what + ": " + r.text);
  } catch (const std::exception& e) {
    note(std::string("host: ") + what + " failed: " + e.what());
  }
}

inline std::string textOf(const char* s) { return s ? std::string(s) : std::string(); }

// The Cos layer of host_docs.cpp: the document of a Cos object, the qpdf
// object behind one (null for word 1 == 0), and handing one out.
HostPDDocRec* docOfCos(ViewerHost& host, HostCosObj obj);
QPDFObjectHandle objectOf(ViewerHost& host, HostCosObj obj);
HostCosObj handOut(HostPDDocRec* d, QPDFObjectHandle h);

void installCoreEntries(std::vector<std::vector<HostProc>>& tables);
void installViewEntries(std::vector<std::vector<HostProc>>& tables);
void installDocumentEntries(std::vector<std::vector<HostProc>>& tables);
void installPageEntries(std::vector<std::vector<HostProc>>& tables);

}  // namespace tavik::host
