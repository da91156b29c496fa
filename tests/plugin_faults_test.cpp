// Host faults along the plug-in's road: the viewer host makes each host call
// of a step raise in turn. Each time the plug-in shows exactly one exception
// alert, naming one of the step's operations and carrying the host's error
// text, releases every host object it acquired, and still does the step
// right when it is run again. The road is a table of steps: opening, the
// search command, Help, a search with its first result's display, another
// result, the page list, About, a page-view change, closing, unloading.
//
// What is not made to raise: the exception frames themselves (push, pop,
// error code and text), the alert that reports the raise, and the freeing of
// host memory; a host raises through them, not in them. A call made with no frame pushed (the enabled
// procedures run without one) raises to the host, which notes it; the
// plug-in then shows nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "book_pdf.h"
#include "dialog_user.h"
#include "host.h"
#include "host_testing.h"
#include "page_views.h"
#include "search_record.h"

using tavik::host::HostConfig;
using tavik::host::ViewerHost;
namespace ht = tavik::host::testing;

namespace {

constexpr std::int32_t kFaultCode = 0x40000123;
const std::string kFaultText = "host fault for the sweep";
const std::string kExceptionAlert = "ZarvoTavik Error\nException Raised in ";

SearchInformation* recordOf(const ViewerHost& host) {
  return host.registrations().empty() ? nullptr
                                      : static_cast<SearchInformation*>(host.registrations()[0].clientData);
}

// A PDF typeset by the test kit with its book in the catalog (level "1"):
// a one-page first topic, and a second topic over several pages whose word
// "dog" is printed on two of them, so that its page list has two labels.
std::string writeIndexedPdf() {
  testkit::pdf::SourceDocument doc;
  doc.title = "Sweep sample";
  doc.topics.push_back({"1", "First topic", {"The quick brown fox"}});
  testkit::pdf::SourceTopic second{"2", "Second topic", {}};
  for (int row = 0; row < 36; ++row)
    second.paragraphs.push_back(row == 1 || row == 34 ? "A dog sleeps." : "Row " + std::to_string(row) + ".");
  doc.topics.push_back(second);
  std::string path = ht::tempPdfPath("tavik-sweep");
  testkit::pdf::writeBookPdf(doc).savePdf(path);
  return path;
}

struct Road {
  ViewerHost& host;
  std::string pdf;
  std::string copy;  // where the plug-in copies the index of a document from the web
  HostAVDoc doc = nullptr;
  std::vector<tavik::host::ItemInfo> contextMenu;

  SearchInformation& record() { return *recordOf(host); }
  bool dialogOpen() { return record().dialog != nullptr; }
  std::unique_ptr<tavik::host::DialogUser> dialogUser;
  tavik::host::DialogUser& user() {
    if (!dialogUser) dialogUser = std::make_unique<tavik::host::DialogUser>(host);
    return *dialogUser;
  }
  void open(const std::string& url = "") { doc = host.openDocument(pdf, url); }
  // The document open with its search dialog.
  void openDialog() {
    open();
    host.executeMenuItem("dovk:ZARVOTAVIKSearch");
  }
  // ... and a search done from it (its first result shown).
  void searched(const std::string& query) {
    openDialog();
    user().typeQuery(query);
    user().press("Search");
  }
  void close() {
    if (doc) host.closeDocument(doc);
    doc = nullptr;
    std::remove(copy.c_str());
  }
};

struct Step {
  const char* name;
  std::function<void(Road&)> before;    // clean set-up the step starts from
  std::function<void(Road&)> run;       // the step; its host calls raise in turn
  std::function<void(Road&)> after;     // back to where the road started
  std::function<bool(Road&)> worked;    // after a clean run: the step did its work
  std::vector<std::string> operations;  // operations that may report a raise
  std::vector<std::string> sentences;   // fixed sentences that may follow
  bool ends = false;                    // ends the plug-in's life (unload)
  int parts = 1;  // processes that share the sweep: fault k raises in part k % parts
};

void nothing(Road&) {}

const std::vector<std::string> kOpenOperations = {
    "dovkPDDocDidOpen",    "isSpecialFolderFile",    "recoverDiiData",    "dovkWriteIndexToTempFile",
    "recoverDovkFixLevel", "fullyQualifiedFileName", "getPluginDirectory"};
// The search command opens the search dialog over the document's window.
const std::vector<std::string> kDialogOperations = {
    "dovkOpenNonModalDialog", "dovkSearchDialog::dovkSearchDialog", "dovkCloseNonModalDialog"};
// A search from the dialog: the engine's road, the listing of its results and
// the display of the first one (its topic in the outline, its hit words, the
// highlighting of its page).
const std::vector<std::string> kSearchOperations = {"dovkSearchDialog::SearchButton",
                                                    "dovkSearchDialog::dovkSearchDiiData",
                                                    "dovkSearchDialog::openVektSession",
                                                    "dovkSearchDialog::searchVekt",
                                                    "dovkSearchDialog::displaySearchResults",
                                                    "dovkSearchDialog::dovkRecoverTopicTitles",
                                                    "dovkSearchDialog::ResetButton",
                                                    "getPluginDirectory",
                                                    "dovkSearchDialog::Selected",
                                                    "dovkSearchDialog::dovkDisplaySelection",
                                                    "dovkSearchDialog::dovkTopicBookmark",
                                                    "dovkSearchDialog::dovkChildTopicBookmark",
                                                    "dovkSearchDialog::dovkBestFitChildTopicBookmark",
                                                    "dovkSearchDialog::dovkEndTopicBookmark",
                                                    "dovkSearchDialog::dovkGetPageNumber",
                                                    "dovkSearchDialog::pruneStringBlanks",
                                                    "dovkSearchDialog::dovkGetVektTopicHits",
                                                    "dovkSearchDialog::dovkWordLocation",
                                                    "dovkSearchDialog::dovkCreateHiliteInfo",
                                                    "dovkSearchDialog::dovkScrollToTopic",
                                                    "dovkSearchDialog::ShowPage",
                                                    "dovkAVPageViewDidChangeEx",
                                                    "dovkAVAppRegisterForPageViewDrawingProc",
                                                    "dovkUnRegisterHiliteDrawing"};
const std::vector<std::string> kOpenSentences = {
    "ZarvoTavik Error \n Error discarding 'special' PDdoc",
    "ZarvoTavik Error\nFailed to open PDDoc and obtain DII data"};

std::vector<Step> road() {
  return {
      {"open a PDF whose index is read in place", nothing, [](Road& r) { r.open(); },
       [](Road& r) { r.close(); },
       [](Road& r) {
         return r.record().indexPath && r.record().indexPath == r.pdf && r.record().indexLength > 0 &&
                r.record().fixLevel && std::string(r.record().fixLevel) == "1";
       },
       kOpenOperations, kOpenSentences},
      {"open a PDF from the web, whose index is copied", nothing,
       [](Road& r) { r.open("https://docs.example/sweep.pdf"); }, [](Road& r) { r.close(); },
       [](Road& r) {
         return r.record().indexPath && r.record().indexPath == r.copy && r.record().indexOffset == 0 &&
                r.record().indexLength > 0;
       },
       kOpenOperations, kOpenSentences},
      {"search command from the Edit menu",
       [](Road& r) { r.open(); },
       [](Road& r) { r.host.executeMenuItem("dovk:ZARVOTAVIKSearch"); },
       [](Road& r) { r.close(); },
       [](Road& r) { return r.host.menuItemEnabled("dovk:ZARVOTAVIKSearch") == true && r.dialogOpen(); },
       kDialogOperations,
       {}},
      {"search command from the tool button",
       [](Road& r) { r.open(); },
       [](Road& r) { r.host.pressToolButton("dovkZARVOtavik"); },
       [](Road& r) { r.close(); },
       [](Road& r) { return r.host.toolButtonEnabled("dovkZARVOtavik") == true && r.dialogOpen(); },
       kDialogOperations,
       {}},
      {"page context menu and its search entry",
       [](Road& r) { r.open(); },
       [](Road& r) {
         r.contextMenu = r.host.buildContextMenu("Page");
         r.host.executeContextMenuItem("dovk:pgContextZARVOTAVIKSearch");
       },
       [](Road& r) { r.close(); },
       [](Road& r) {
         for (const auto& item : r.contextMenu)
           if (item.name == "dovk:pgContextZARVOTAVIKSearch") return true;
         return false;
       },
       {"dovkAVContextMenuAdditionProc", "dovkOpenNonModalDialog", "dovkSearchDialog::dovkSearchDialog",
        "dovkCloseNonModalDialog"},
       {"failed to insert ZARVOTAVIK-Search menu entry in Page context menu"}},
      {"help command",
       [](Road& r) { r.open(); },
       [](Road& r) { r.host.executeMenuItem("dovk:ZARVOTAVIKHelp"); },
       [](Road& r) { r.close(); },
       [](Road&) { return true; },
       {"dovkZarvoTavikHelp"},
       {}},
      {"a search from the dialog and the display of its first result",
       [](Road& r) { r.openDialog(); },
       [](Road& r) {
         r.user().typeQuery("fox");
         r.user().press("Search");
       },
       [](Road& r) { r.close(); },
       [](Road& r) {
         const std::vector<std::string> titles = r.user().resultTitles();
         return titles.size() == 1 && titles[0] == "First topic";
       },
       kSearchOperations,
       {},
       false,
       4},
      {"choosing another result in the list",
       [](Road& r) { r.searched("fox | dog"); },
       [](Road& r) { r.user().selectResult(1); },
       [](Road& r) { r.close(); },
       [](Road& r) {
         return r.user().selectedResult() == 1 && r.user().resultTitles().size() == 2 &&
                r.user().pageLabels().size() == 2;
       },
       kSearchOperations,
       {},
       false,
       4},
      {"another page from the page list",
       [](Road& r) { r.searched("dog"); },
       [](Road& r) {
         const std::vector<std::string> labels = r.user().pageLabels();
         if (!labels.empty()) r.user().choosePage(labels.back());
       },
       [](Road& r) { r.close(); },
       [](Road& r) {
         // Page labels are page numbers from 1 here (the PDF has no /PageLabels).
         const std::vector<std::string> labels = r.user().pageLabels();
         return labels.size() == 2 && labels[0] != labels[1] &&
                tavik::host::viewState(r.doc).first == std::stoi(labels[1]) - 1;
       },
       kSearchOperations,
       {}},
      {"About from the dialog",
       [](Road& r) { r.openDialog(); },
       [](Road& r) { r.user().press("About"); },
       [](Road& r) { r.close(); },
       [](Road& r) { return r.user().assistDialogs().empty(); },
       {"dovkSearchDialog::AboutButton", "dovkSearchDialog::convertToIso8601"},
       {}},
      {"page view changes",
       [](Road& r) { r.open(); },
       [](Road& r) {
         const std::int32_t range[2] = {0, 1};
         r.host.notify(kNotifyAVPageViewDidChangeEx, [&](HostProc h, void* data) {
           reinterpret_cast<HostPageViewDidChangeExFn>(h)(nullptr, 1, range, data);
         });
       },
       [](Road& r) { r.close(); },
       [](Road&) { return true; },
       {},
       {}},
      {"close the document",
       [](Road& r) { r.open(); },
       [](Road& r) { r.close(); },
       nothing,
       [](Road& r) { return r.host.activeDocument() == nullptr && r.record().pdDoc == nullptr; },
       {"dovkAVDocWillClose"},
       {}},
      {"unload",
       nothing,
       [](Road& r) { r.host.unloadPlugins(); },
       nothing,
       [](Road& r) { return r.host.unloaded() && r.host.plugins()[0].unloadStatus == 1; },
       {"PluginUnload"},
       {"Failed to cleanly unload ZarvoTavik plugin"},
       true},
  };
}

template <class Entry>
bool is(HostTableId table, int selector) {
  return table == Entry::table && selector == Entry::selector;
}

// The calls a raise goes through, not into.
bool reportsRaises(HostTableId table, int selector) {
  using namespace hostentry;
  return is<PushExceptionFrame>(table, selector) || is<PopExceptionFrame>(table, selector) ||
         is<ExceptionErrorCode>(table, selector) || is<ErrorText>(table, selector) ||
         is<AlertNote>(table, selector) || is<HostFree>(table, selector);
}

bool listed(const std::vector<std::string>& list, const std::string& s) {
  for (const std::string& x : list)
    if (x == s) return true;
  return false;
}

struct Held {
  int items, menus, paths;
};
Held held(const ViewerHost& h) { return {h.unreleasedItems(), h.unreleasedMenus(), h.unreleasedPaths()}; }

// A host whose temporary-path proposal is a fresh name, with the plug-in loaded.
struct LoadedRoad {
  std::string copy = ht::tempPdfPath("tavik-sweep-copy");
  ViewerHost host{config()};
  Road road{host, writeIndexedPdf(), copy};
  HostConfig config() {
    HostConfig c = tavik::host::defaultConfig();
    c.tempPath = copy;
    return c;
  }
  LoadedRoad() { EXPECT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1); }
  ~LoadedRoad() {
    road.close();
    std::remove(road.pdf.c_str());
    if (!host.unloaded()) host.unloadPlugins();
  }
};

// Runs the step with its fault-th host call raising (0: none). Returns how
// many host calls the step made, and whether the raise happened inside an
// exception frame.
struct Outcome {
  int calls = 0;
  bool raised = false;
  bool framed = false;
  bool releaseRaised = false;  // the raising call was the release of a path or menu object
};

Outcome runStep(const Step& step, Road& r, int fault) {
  Outcome out;
  step.before(r);
  r.host.onCall([&](HostTableId table, int selector) {
    if (reportsRaises(table, selector)) return;
    if (++out.calls != fault) return;
    out.raised = true;
    out.framed = r.host.frameDepth() > 0;
    out.releaseRaised = is<hostentry::ReleasePath>(table, selector) ||
                        is<hostentry::ReleaseMenuItem>(table, selector) ||
                        is<hostentry::ReleaseMenu>(table, selector);
    r.host.raise(kFaultCode, kFaultText);
  });
  step.run(r);
  r.host.onCall(nullptr);
  return out;
}

// The checks after the fault-th call raised.
void checkFault(const Step& step, Road& r, int fault, const Outcome& o,
                const std::vector<std::string>& alerts, const Held& before) {
  SCOPED_TRACE(std::string(step.name) + ", host call " + std::to_string(fault) + " raising");
  ASSERT_TRUE(o.raised);
  int exceptionAlerts = 0;
  for (const std::string& a : alerts) {
    if (a.rfind(kExceptionAlert, 0) == 0) {
      ++exceptionAlerts;
      std::string rest = a.substr(kExceptionAlert.size());
      std::string operation = rest.substr(0, rest.find('\n'));
      EXPECT_TRUE(listed(step.operations, operation)) << "alert names " << operation;
      EXPECT_EQ(rest.substr(rest.find('\n') + 1), kFaultText);
    } else {
      EXPECT_TRUE(listed(step.sentences, a)) << "unexpected alert: " << a;
    }
  }
  EXPECT_EQ(exceptionAlerts, o.framed ? 1 : 0);
  EXPECT_EQ(r.host.frameDepth(), 0);
  step.after(r);
  // Everything acquired is given back once: only an object whose own
  // release raised may stay held (the clean-up may also try it again).
  const Held now = held(r.host);
  const int kept = now.items + now.menus + now.paths - before.items - before.menus - before.paths;
  EXPECT_GE(kept, 0) << "host objects released twice after the fault";
  EXPECT_LE(kept, o.releaseRaised ? 1 : 0) << "host objects kept after the fault";
}

// Afterwards the step works again, with no alert.
void checkUsable(const Step& step, Road& r, int fault) {
  SCOPED_TRACE(std::string(step.name) + ", run again after host call " + std::to_string(fault) + " raised");
  const std::size_t alerts = r.host.alerts().size();
  runStep(step, r, 0);
  EXPECT_TRUE(step.worked(r));
  EXPECT_EQ(r.host.alerts().size(), alerts);
  step.after(r);
}

std::vector<std::string> newAlerts(const ViewerHost& h, std::size_t from) {
  return std::vector<std::string>(h.alerts().begin() + static_cast<std::ptrdiff_t>(from), h.alerts().end());
}

// One test per step, or per part of a step whose host calls are many (each
// fault re-runs the whole step), so that each stays well inside its time.
struct SweepPart {
  std::size_t step;
  int part;
};
std::vector<SweepPart> sweepParts() {
  std::vector<SweepPart> parts;
  const std::vector<Step> steps = road();
  for (std::size_t i = 0; i < steps.size(); ++i)
    for (int k = 0; k < steps[i].parts; ++k) parts.push_back({i, k});
  return parts;
}

class HostFaultSweep : public ::testing::TestWithParam<int> {};

TEST_P(HostFaultSweep, EveryHostCallOfTheStepRaisesInTurn) {
  const SweepPart part = sweepParts()[static_cast<std::size_t>(GetParam())];
  const Step step = road()[part.step];
  // The faults of this part: every parts-th host call, from its own on.
  auto mine = [&](int fault) { return fault % step.parts == part.part; };
  if (!step.ends) {
    TAVIK_IN_FRESH_PROCESS({
      LoadedRoad loaded;
      Road& r = loaded.road;
      // A first run does what the plug-in does once per process (such as
      // registering its drawing procedure); the second is the one counted.
      runStep(step, r, 0);
      step.after(r);
      Outcome clean = runStep(step, r, 0);
      EXPECT_TRUE(step.worked(r)) << step.name;
      step.after(r);
      EXPECT_TRUE(step.operations.empty() || clean.calls > 0) << step.name;
      for (int fault = 1; fault <= clean.calls; ++fault) {
        if (!mine(fault)) continue;
        const Held before = held(r.host);
        const std::size_t from = r.host.alerts().size();
        Outcome o = runStep(step, r, fault);
        checkFault(step, r, fault, o, newAlerts(r.host, from), before);
        checkUsable(step, r, fault);
      }
    });
    return;
  }
  // A step that ends the plug-in's life: each fault in a process of its own.
  const std::string countFile = ht::tempPdfPath("tavik-sweep-count");
  ht::TempFile remove(countFile);
  TAVIK_IN_FRESH_PROCESS({
    LoadedRoad loaded;
    Outcome clean = runStep(step, loaded.road, 0);
    EXPECT_TRUE(step.worked(loaded.road));
    std::ofstream(countFile) << clean.calls;
  });
  int calls = 0;
  std::ifstream(countFile) >> calls;
  EXPECT_GT(calls, 0);
  for (int fault = 1; fault <= calls; ++fault) {
    if (!mine(fault)) continue;
    TAVIK_IN_FRESH_PROCESS({
      LoadedRoad loaded;
      Road& r = loaded.road;
      const Held before = held(r.host);
      Outcome o = runStep(step, r, fault);
      checkFault(step, r, fault, o, newAlerts(r.host, 0), before);
      EXPECT_TRUE(r.host.unloaded());
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Road, HostFaultSweep, ::testing::Range(0, static_cast<int>(sweepParts().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const SweepPart part = sweepParts()[static_cast<std::size_t>(info.param)];
                           const Step step = road()[part.step];
                           std::string name;
                           for (char c : std::string(step.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           if (step.parts > 1) name += "_part" + std::to_string(part.part + 1);
                           return name;
                         });

}  // namespace
