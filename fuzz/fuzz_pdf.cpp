// A whole PDF opened in the viewer host with the plug-in loaded: the plug-in
// takes the document over and locates its index (catalog key and level, the
// embedded stream in place or by copy); then the book it found goes the
// engine's road, the outline is walked with its destinations, actions and
// named destinations as the host reads them, and the document is closed.
// Last, a user searches from the plug-in's search dialog and selects the
// first result (the topic is located in the outline, its hit words are
// highlighted page by page) and moves through its page list (the document's
// page labels).
//
// Input: two option bytes, then the PDF file.
//   byte 0  bit 0: opened from a URL (the index is copied); bit 1: the URL
//           carries a search request
//   byte 1  selects the book road's searches and the dialog's: bits 0-2 the
//           query, bits 3-4 the type of search, bit 5 the order by
//           importance, bit 6 titles only, bit 7 every page label is chosen
// Runs under an X display (xvfb-run): the plug-in starts wxWidgets.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "book_road.h"
#include "dialog_user.h"
#include "fuzz_support.h"
#include "host.h"
#include "search_record.h"
#include "vekt.h"

using tavik::host::DialogUser;
using tavik::host::ViewerHost;

namespace {

template <class Entry, class... Args>
auto call(ViewerHost& host, Args... args) {
  return reinterpret_cast<typename Entry::Fn>(host.table(Entry::table)[Entry::selector])(args...);
}

struct Pdf {
  ViewerHost& host;
  HostAVDoc doc;
  SearchInformation* record;
  std::uint8_t selector;
  std::size_t dialogAlerts = 0;  // alerts shown while the user was at the dialog
};

// The index the plug-in located, as the rest of the plug-in takes it: a
// document has one when the length is non-zero and the path set. The range
// is the stream's as the PDF states it and may reach past the file's end;
// the engine must refuse such a book.
void indexedBook(Pdf& pdf) {
  const SearchInformation& r = *pdf.record;
  if (r.indexLength == 0 || !r.indexPath) return;
  VektSession* session = fuzz::openSession(850);
  const std::uint32_t range[2] = {std::uint32_t(r.indexOffset), std::uint32_t(r.indexLength)};
  VektBook* book = nullptr;
  int o = Vekt_Bopen(session, r.indexPath, &book, range);
  fuzz::expectDocumented(o, "Vekt_Bopen");
  if (o == 0) {
    fuzz::Road road{book, pdf.selector, false};
    fuzz::walkBook(road);
    fuzz::expectDocumented(Vekt_Close(book), "Vekt_Close");
  }
  if (Vekt_Sessclose(session) != 0) fuzz::fault("Vekt_Sessclose failed");
}

// The page a destination names: an array [page ...], or a name or string
// looked up in the catalog's name tree of destinations.
void destination(Pdf& pdf, HostCosObj dest, HostCosObj catalog) {
  using namespace hostentry;
  ViewerHost& h = pdf.host;
  std::int32_t type = call<CosType>(h, dest);
  if (type == kCosDict) {  // a destination dictionary or an action: its /D
    if (!call<DictHasKey>(h, dest, "D")) return;
    dest = call<DictGet>(h, dest, "D");
    type = call<CosType>(h, dest);
  }
  if (type == kCosString) {
    std::int32_t length = 0;
    // The key is host memory; freed also when a look-up below throws.
    std::unique_ptr<char, std::function<void(char*)>> key(
        call<StringBytes>(h, dest, &length), [&h](char* p) { call<HostFree>(h, static_cast<void*>(p)); });
    if (!key) return;
    if (call<CosType>(h, catalog) == kCosDict && call<DictHasKey>(h, catalog, "Names")) {
      HostCosObj names = call<DictGet>(h, catalog, "Names");
      if (call<CosType>(h, names) == kCosDict && call<DictHasKey>(h, names, "Dests")) {
        HostNameTree tree = call<NameTreeOf>(h, call<DictGet>(h, names, "Dests"));
        HostCosObj found{};
        if (call<NameTreeLookup>(h, tree, key.get(), length, &found)) dest = found;
      }
    }
    key.reset();
    type = call<CosType>(h, dest);
    if (type == kCosDict && call<DictHasKey>(h, dest, "D")) {
      dest = call<DictGet>(h, dest, "D");
      type = call<CosType>(h, dest);
    }
  }
  if (type == kCosArray) call<PageNumberOfPageObject>(h, call<ArrayElement>(h, dest, 0));
}

void outline(Pdf& pdf) {
  using namespace hostentry;
  ViewerHost& h = pdf.host;
  HostPDDoc pd = call<DocumentOfView>(h, pdf.doc);
  HostCosObj catalog = call<CatalogOfCosDoc>(h, call<CosDocOfDocument>(h, pd));
  HostBookmark root = call<OutlineRoot>(h, pd);
  if (!root.word0 || !call<BookmarkIsValid>(h, root)) return;
  // Depth first, bounded: a damaged outline may loop.
  HostBookmark stack[64];
  int depth = 0, visited = 0;
  stack[depth++] = call<FirstChildBookmark>(h, root);
  while (depth > 0 && visited < 400) {
    HostBookmark b = stack[--depth];
    if (!b.word0 || !call<BookmarkIsValid>(h, b)) continue;
    ++visited;
    char title[256];
    std::int32_t n = call<BookmarkTitle>(h, b, title, std::int32_t(sizeof title));
    if (n < 0 || n >= std::int32_t(sizeof title) || title[n] != 0)
      fuzz::fault("a bookmark title of %d bytes in a buffer of %zu", int(n), sizeof title);
    HostBookmark again = call<ChildBookmarkByTitle>(h, root, title, n, 0);
    (void)again;
    HostCosObj item = call<CosObjOfBookmark>(h, b);
    if (call<CosType>(h, item) == kCosDict) {
      for (const char* key : {"Dest", "A"})
        if (call<DictHasKey>(h, item, key)) destination(pdf, call<DictGet>(h, item, key), catalog);
    }
    call<ParentBookmark>(h, b);
    if (depth + 2 <= int(std::size(stack))) {
      stack[depth++] = call<NextSiblingBookmark>(h, b);
      stack[depth++] = call<FirstChildBookmark>(h, b);
    }
  }
}

void answerMessageBoxes(ViewerHost& h);

// The document's page count; 0 when the host cannot tell.
std::size_t pageCount(Pdf& pdf) {
  using namespace hostentry;
  try {
    const std::int32_t n = call<PageCount>(pdf.host, call<DocumentOfView>(pdf.host, pdf.doc));
    return n > 0 ? std::size_t(n) : 0;
  } catch (...) {
    return 0;
  }
}

// The user at the search dialog. The dialog user answers the message boxes
// while it lives; they are answered at once with OK again after it.
void searchDialog(Pdf& pdf) {
  struct AnswerAfter {
    ViewerHost& h;
    ~AnswerAfter() { answerMessageBoxes(h); }
  } answerAfter{pdf.host};
  DialogUser user(pdf.host);
  // Each action shows at most the reports of one search and one display: a
  // host exception alerted once in each function that meets it, and once for
  // each page of the topic whose highlighting meets one.
  struct Counted {  // also when the action ends by an exception
    Pdf& pdf;
    const char* what;
    std::size_t before = pdf.host.alerts().size();
    std::size_t pages = pageCount(pdf);
    ~Counted() {
      const auto& alerts = pdf.host.alerts();
      const std::size_t shown = alerts.size() - before;
      pdf.dialogAlerts += shown;
      std::size_t pageAlerts = 0;
      for (std::size_t i = before; i < alerts.size(); ++i)
        if (alerts[i].find(" dovkSearchDialog::dovkCreateHiliteInfo\n") != std::string::npos) ++pageAlerts;
      // A topic spans at least one page, also in a document without any.
      if (shown - pageAlerts <= 8 && pageAlerts <= std::max<std::size_t>(pages, 1)) return;
      for (std::size_t i = before; i < alerts.size(); ++i) std::printf("alert: %s\n", alerts[i].c_str());
      fuzz::fault("%zu alerts for one %s in a document of %zu pages", shown, what, pages);
    }
  };
  const auto act = [&pdf](const char* what, auto&& action) {
    Counted counted{pdf, what};
    return action();
  };
  // Words of the seed topics (fuzz/seeds_main.cpp), so that seeds reach hits.
  static const char* const kQueries[] = {"fox",         "printer & cable", "print*",        "zinnia",
                                         "quick brown", "reference | row", "zinnia & !fox", "weeded"};
  static const char* const kTypes[] = {"Exact", "Exact any case", "Fuzzy", "Exact"};
  const std::uint8_t s = pdf.selector;
  // A document without an index shows the no-index alert instead.
  if (!act("search command", [&] { return pdf.host.executeMenuItem("dovk:ZARVOTAVIKSearch"); }) ||
      !user.dialogShown())
    return;
  user.choose(kTypes[(s >> 3) & 3]);
  if (s & 0x20) user.choose("List Topics by Importance");
  if (s & 0x40) user.check("Topic Text", false);
  user.typeQuery(kQueries[s & 7]);
  if (!act("search", [&] { return user.press("Search"); }) || !user.dialogShown()) return;
  if (user.resultTitles().empty()) return;
  if (!act("result selection", [&] { return user.selectResult(0); }))
    fuzz::fault("the first of %zu results cannot be selected", user.resultTitles().size());
  if (!user.dialogShown() || !user.pagesShown()) return;
  const std::vector<std::string> labels = user.pageLabels();
  // Another page than the first hit's, back to the first; or every page.
  std::vector<std::string> chosen;
  if (s & 0x80)
    chosen = labels;
  else if (labels.size() > 1)
    chosen = {labels.back(), labels.front()};
  for (const std::string& label : chosen) {
    if (!user.dialogShown()) break;
    act("page choice", [&] { return user.choosePage(label); });
  }
}

struct PdfStep {
  const char* name;
  void (*run)(Pdf&);
};

const PdfStep kPdfRoad[] = {
    {"the located index's book", indexedBook},
    {"outline, destinations and named destinations", outline},
    {"a search from the dialog, its first result and its pages", searchDialog},
};

// Where the plug-in copies an index from a document opened from a URL.
fuzz::ScratchFile& copyFile() {
  static fuzz::ScratchFile copy("index-copy.pdf");
  return copy;
}

// A document with a search request opens the search dialog, whose message
// boxes would wait for a user: they are answered at once with OK.
int answerOk(const char*, const char*, long, void*) { return 0x4; /* wxOK */ }

void answerMessageBoxes(ViewerHost& h) {
  for (const tavik::host::PluginInfo& p : h.plugins()) {
    void* handle = dlopen(p.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) continue;
    using SetHandler = void (*)(int (*)(const char*, const char*, long, void*), void*);
    auto set = reinterpret_cast<SetHandler>(dlsym(handle, "dovkSetMessageBoxHandler"));
    dlclose(handle);  // drops only the reference RTLD_NOLOAD took
    if (set) set(&answerOk, nullptr);
    return;
  }
  fuzz::fault("the plug-in takes no message-box handler");
}

// The theme's images (check marks, radio dots, arrows) are SVG files that
// GTK reads again for every new widget, through the sanitizers and
// libFuzzer's comparison hooks: more time than the rest of a dialog's
// creation. The plug-in's dialogs are laid out the same without them.
void plainTheme() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "* { -gtk-icon-source: none; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  g_object_unref(css);
}

// The host lives as long as the process: the plug-in is loaded once, and
// unloaded at exit (its unload ends wxWidgets).
struct LoadedHost {
  ViewerHost* host;
  LoadedHost() {
    tavik::host::HostConfig config = tavik::host::defaultConfig();
    config.tempPath = copyFile().path();
    host = new ViewerHost(config);
    if (host->loadPlugins(TAVIK_PLUGIN_DIR) != 1) fuzz::fault("the plug-in does not load");
    answerMessageBoxes(*host);
    plainTheme();
  }
  ~LoadedHost() {
    host->unloadPlugins();
    delete host;
  }
};

ViewerHost& host() {
  static LoadedHost loaded;
  return *loaded.host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file("document.pdf");
  ViewerHost& h = host();
  fuzz::Options opt{data, size};
  const std::uint8_t flags = opt.byte();
  const std::uint8_t selector = opt.byte();
  file.write(opt.data, opt.size);
  std::string url;
  if (flags & 1) {
    url = "https://docs.example/manual.pdf";
    if (flags & 2) url += "?&dovk=ZARVOTavik&SEARCHREQUEST=fox+%26+dog&TYPE=EXACTW&RANK=RANK";
  }
  const int pathsBefore = h.unreleasedPaths();
  const std::size_t alertsBefore = h.alerts().size();
  HostAVDoc doc = nullptr;
  std::size_t dialogAlerts = 0;
  try {
    doc = h.openDocument(file.path(), url);
  } catch (const tavik::host::UnhandledRaise&) {
    fuzz::fault("a host exception escaped the plug-in while the document opened");
  }
  if (doc) {
    auto* record = static_cast<SearchInformation*>(h.registrations().at(0).clientData);
    Pdf pdf{h, doc, record, selector};
    for (const PdfStep& step : kPdfRoad) {
      try {
        step.run(pdf);
      } catch (const tavik::host::UnhandledRaise&) {
        // The host refused something of a damaged document: not the plug-in's.
      } catch (const std::exception&) {
      }
    }
    dialogAlerts = pdf.dialogAlerts;
    h.closeDocument(doc);
  }
  if (h.unreleasedPaths() != pathsBefore)
    fuzz::fault("the plug-in keeps %d host paths", h.unreleasedPaths() - pathsBefore);
  // Opening shows at most two reports (an exception alert and its fixed
  // sentence) in each of its two steps; more would be an alert per object.
  // The dialog's are bounded per action above.
  if (h.alerts().size() > alertsBefore + dialogAlerts + 4)
    fuzz::fault("%zu alerts for one document", h.alerts().size() - alertsBefore - dialogAlerts);
  std::remove(copyFile().path().c_str());
  return 0;
}
