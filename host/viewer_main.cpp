// tavik-viewer: the viewer host stand-in. Loads the plug-ins of its build,
// shows in a readable transcript what they added, opens the PDF files named
// on the command line, and unloads the plug-ins again. With --search, a
// stand-in user runs the plug-in's search command on each document, types
// the query, presses Search and reads the result titles; a picture of each
// highlighted page goes into the pictures folder (by default "demo" in the
// build). Exits non-zero when a plug-in did not start or a document
// could not be opened.
//
//   tavik-viewer [--plugins FOLDER] [--pictures FOLDER] [--search QUERY] [FILE.pdf ...]
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "dialog_user.h"
#include "host.h"
#include "page_views.h"

namespace fs = std::filesystem;
using tavik::host::DialogUser;
using tavik::host::ViewerHost;

namespace {

fs::path selfPath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

// The plug-ins start wxWidgets, which needs an X display: without one, run
// again under a virtual display when xvfb-run is there.
void ensureDisplay(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if ((display && *display) || std::getenv("TAVIK_VIEWER_UNDER_XVFB")) return;
  std::string self = selfPath().string();
  if (self.empty()) return;
  setenv("TAVIK_VIEWER_UNDER_XVFB", "1", 1);
  std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                             const_cast<char*>("-screen 0 1280x1024x24"), self.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::cerr << "tavik-viewer: no X display and no xvfb-run; the plug-ins cannot start their windows\n";
}

void printMenu(ViewerHost& host, const std::string& menu) {
  std::cout << "  menu " << menu << ":";
  for (const auto& item : host.menuItems(menu)) std::cout << " [" << item.title << "]";
  std::cout << "\n";
}

// Whether the PDF carries a book, as the plug-in will find it: the catalog's
// index stream and its level text.
std::string indexOf(const std::string& path) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    QPDFObjectHandle catalog = pdf.getRoot();
    if (!catalog.getKey("/dovkTessarinIndex").isStream()) return "no index";
    QPDFObjectHandle level = catalog.getKey("/dovkFIXLEVEL");
    return "an index" + (level.isString() ? " (level " + level.getUTF8Value() + ")" : std::string());
  } catch (const std::exception&) {
    return "no readable catalog";
  }
}

std::string selectionLine(HostAVDoc doc) {
  auto sel = tavik::host::selectionOf(doc);
  if (!sel) return "  nothing highlighted";
  std::string line =
      "  highlighted on page " + tavik::host::pageLabel(tavik::host::pdDocOf(doc), sel->page) + ":";
  for (const std::string& t : sel->texts) line += " " + t;
  return line;
}

// What the user sees of the first result, selected by the search: the view's
// page, the topic's pages and hit pages, and the highlighted words and a
// picture of each hit page in the pictures folder.
void showSelection(ViewerHost& host, DialogUser& user, const fs::path& pictures) {
  HostAVDoc doc = host.activeDocument();
  if (!doc) return;
  const auto view = tavik::host::viewState(doc);
  host.note("  result 1 selected; the view shows page " +
            tavik::host::pageLabel(tavik::host::pdDocOf(doc), view.first));
  std::vector<std::string> hitPages = user.pageLabels();
  auto first = tavik::host::selectionOf(doc);
  if (!user.pagesShown() || hitPages.empty()) {
    hitPages.clear();
    if (first) hitPages.push_back(tavik::host::pageLabel(tavik::host::pdDocOf(doc), first->page));
  }
  std::string pages;
  for (const std::string& p : hitPages) pages += " " + p;
  host.note("  pages with hits:" + (pages.empty() ? std::string(" none") : pages));
  // A picture of a page with its highlight boxes, named after the document.
  auto picture = [&](int page) {
    const fs::path png = pictures / (fs::path(host.documentPath(tavik::host::pdDocOf(doc))).stem().string() +
                                     "-page-" + std::to_string(page + 1) + ".png");
    try {
      // A folder that cannot be made is told by the picture it was for.
      std::error_code made;
      fs::create_directories(pictures, made);
      if (made) throw std::runtime_error("cannot write " + png.string() + ": " + made.message());
      const auto boxes = tavik::host::renderPage(doc, page, png.string());
      host.note("  page " + tavik::host::pageLabel(tavik::host::pdDocOf(doc), page) + " with " +
                std::to_string(boxes.size()) + " highlight box(es): " + png.string());
    } catch (const std::exception& e) {
      host.note("  the page could not be rendered: " + std::string(e.what()));
    }
  };
  if (user.pagesShown()) {
    // Each hit page as the user picks it from the page list, with its picture.
    for (const std::string& label : hitPages) {
      user.choosePage(label);
      host.note(selectionLine(doc));
      if (auto sel = tavik::host::selectionOf(doc)) picture(sel->page);
    }
    if (!hitPages.empty()) user.choosePage(hitPages.front());
  } else {
    host.note(selectionLine(doc));
    if (first) picture(first->page);
  }
}

// The user's search on the active document, and what the dialog shows.
void search(ViewerHost& host, DialogUser& user, const std::string& query, const fs::path& pictures) {
  if (!host.executeMenuItem("dovk:ZARVOTAVIKSearch")) return;
  host.note("  " + user.describe());
  if (!user.dialog()) return;
  host.note("user types \"" + query + "\"");
  user.typeQuery(query);
  user.press("Search");
  host.note("  " + user.describe());
  const auto titles = user.resultTitles();
  for (std::size_t i = 0; i < titles.size(); ++i)
    host.note("  result " + std::to_string(i + 1) + ": " + titles[i]);
  if (!titles.empty()) showSelection(host, user, pictures);
  user.closeBox();
  host.note("  " + user.describe());
}

}  // namespace

int main(int argc, char** argv) {
  ensureDisplay(argc, argv);
  const fs::path buildDir = selfPath().parent_path().parent_path();
  fs::path pluginsDir = buildDir / "plug_ins";
  fs::path pictures = buildDir / "demo";
  std::vector<std::string> files;
  std::optional<std::string> query;
  bool filesOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (filesOnly) {
      files.push_back(a);
    } else if (a == "--") {
      filesOnly = true;
    } else if (a == "--plugins" && i + 1 < argc) {
      pluginsDir = argv[++i];
    } else if (a == "--pictures" && i + 1 < argc) {
      pictures = argv[++i];
    } else if (a == "--search" && i + 1 < argc) {
      query = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::cout
          << "usage: tavik-viewer [--plugins FOLDER] [--pictures FOLDER] [--search QUERY] [FILE.pdf ...]\n";
      return 0;
    } else {
      files.push_back(a);
    }
  }

  tavik::host::HostConfig config = tavik::host::defaultConfig();
  config.launchUrls = true;
  ViewerHost host(config);
  host.echoTo(&std::cout);
  std::cout << "== loading plug-ins\n";
  int started = host.loadPlugins(pluginsDir.string());

  std::cout << "== user interface after start-up (" << started << " plug-in(s) started)\n";
  for (const std::string& menu : host.menuNames()) printMenu(host, menu);
  std::cout << "  tool bar File:";
  for (const auto& b : host.toolButtons("File")) std::cout << " [" << b.name << ": " << b.helpText << "]";
  std::cout << "\n";
  for (const auto& p : host.howToPanels()) {
    std::cout << "  How-To panel " << p.name << ": page " << p.page << ", title \"" << p.title << "\"\n";
  }
  std::cout << "  notifications registered:";
  for (const auto& r : host.registrations()) std::cout << " " << r.notification;
  std::cout << "\n";
  std::cout << "  search command enabled without a document: "
            << (host.menuItemEnabled("dovk:ZARVOTAVIKSearch").value_or(false) ? "yes" : "no") << "\n";
  host.buildContextMenu("Page");

  std::unique_ptr<DialogUser> user;
  if (query && started > 0) {
    try {
      user = std::make_unique<DialogUser>(host);
    } catch (const std::exception& e) {
      std::cout << "tavik-viewer: " << e.what() << "\n";
    }
  }
  int unopened = 0;
  for (const std::string& f : files) {
    std::cout << "== document " << f << "\n";
    HostAVDoc doc = host.openDocument(f);
    if (!doc) {
      ++unopened;
      continue;
    }
    std::cout << "  the document carries " << indexOf(f) << "\n";
    std::cout << "  search command enabled: "
              << (host.menuItemEnabled("dovk:ZARVOTAVIKSearch").value_or(false) ? "yes" : "no") << "\n";
    if (user) search(host, *user, *query, pictures);
    host.closeDocument(doc);
    DialogUser::settle();
  }
  user.reset();

  std::cout << "== unloading\n";
  host.unloadPlugins();
  for (const std::string& menu : host.menuNames()) printMenu(host, menu);
  std::cout << "  tool bar File:";
  for (const auto& b : host.toolButtons("File")) std::cout << " [" << b.name << "]";
  std::cout << "\n";
  // Plain alerts and those with buttons (the no-index alert among them).
  std::cout << "== alerts shown: " << host.alerts().size() + host.paramAlerts().size() << "\n";
  const bool allStarted = started == static_cast<int>(host.plugins().size()) && started > 0;
  return allStarted && unopened == 0 ? 0 : 1;
}
