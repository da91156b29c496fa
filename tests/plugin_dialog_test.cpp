// The search dialog through the viewer host: the user opens a PDF that
// carries a book, chooses the search command, types a query and presses
// Search; the real dialog lists the hit topics. Requests by URL and by file,
// the close box, a second document, and the no-index alert.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "book_pdf.h"
#include "book_postings.h"
#include "book_writer.h"
#include "demo_script_fixture.h"
#include "dialog_user.h"
#include "host.h"
#include "host_testing.h"
#include "index_catalog.h"
#include "page_views.h"
#include "search_record.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
using tavik::host::DialogUser;
using tavik::host::HostConfig;
using tavik::host::ViewerHost;

namespace {

constexpr const char* kSearchItem = "dovk:ZARVOTAVIKSearch";

// A small garden book: "water" is frequent in "Watering the Beds", once in
// "Tomatoes", and absent from "Tools"; "spade" only in "Tools".
testkit::pdf::SourceDocument gardenDocument() {
  testkit::pdf::SourceDocument doc;
  doc.title = "Garden Notes";
  doc.topics = {
      {"1", "Tomatoes", {"Tomatoes need warm soil, sun and some water in the evening."}},
      {"2",
       "Watering the Beds",
       {"Water the beds early. Water deeply and water rarely.",
        "Rain water is the best water for every bed."}},
      {"3", "Tools", {"A spade, a rake and a hose are all a small garden needs."}},
  };
  return doc;
}

// The PDF the way a user gets it: the book with its postings embedded.
void writeSearchablePdf(const testkit::pdf::SourceDocument& doc, const std::string& path) {
  testkit::pdf::BookPdf made = testkit::pdf::writeBookPdf(doc);
  testkit::addPostings(made.book);
  const std::string plain = path + ".plain.pdf";
  made.savePdf(plain);
  testkit::pdf::embedBook(plain, made.book.bytes, path);
  std::remove(plain.c_str());
}

SearchInformation* recordOf(const ViewerHost& host) {
  return host.registrations().empty() ? nullptr
                                      : static_cast<SearchInformation*>(host.registrations()[0].clientData);
}

bool transcriptHas(const ViewerHost& host, const std::string& text) {
  for (const std::string& line : host.transcript()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Every test runs in a fresh process with its own working folder.
struct Scene {
  fs::path folder;
  std::string pdf;
  Scene() {
    folder = fs::path(ht::tempPdfPath("tavik-dialog")).replace_extension();
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    pdf = (folder / "Garden.Notes.pdf").string();
    writeSearchablePdf(gardenDocument(), pdf);
  }
  ~Scene() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path workingFolder() const { return folder / "data" / "ZARVO" / "dovkZarvoTavik"; }
};

// A viewer with the plug-in loaded and a stand-in user at its dialog; made
// inside the fresh process, after the scene. Unloads the plug-in at its end.
struct Viewer {
  ViewerHost host;
  DialogUser user;
  SearchInformation* r;
  explicit Viewer(HostConfig config = tavik::host::defaultConfig())
      : host(std::move(config)), user(loaded(host)), r(recordOf(host)) {}
  ~Viewer() { host.unloadPlugins(); }
  // Opens a PDF and chooses the search command on it.
  HostAVDoc openAndSearch(const std::string& pdf) {
    HostAVDoc doc = host.openDocument(pdf);
    EXPECT_NE(doc, nullptr);
    EXPECT_TRUE(host.executeMenuItem(kSearchItem));
    return doc;
  }
  static ViewerHost& loaded(ViewerHost& h) {
    if (h.loadPlugins(TAVIK_PLUGIN_DIR) != 1) throw std::runtime_error("the plug-in did not start");
    return h;
  }
};

void expectDefaults(const DialogUser& user) {
  EXPECT_EQ(user.mode(), "query");
  EXPECT_EQ(user.query(), "");
  EXPECT_EQ(user.selectedChoice("Type of Search:"), "Fuzzy");
  EXPECT_EQ(user.selectedChoice("How to show results:"), "List Topics by Importance");
  EXPECT_TRUE(user.checked("Topic Titles"));
  EXPECT_TRUE(user.checked("Topic Text"));
  EXPECT_TRUE(user.shown("Indexed Words"));
  EXPECT_FALSE(user.checked("Indexed Words"));
  EXPECT_FALSE(user.enabled("Indexed Words"));
}

TEST(SearchDialog, SearchListsTheHitTopicsByImportanceAndInSequence) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    Viewer v;
    auto& [host, user, r] = v;
    HostAVDoc doc = v.openAndSearch(scene.pdf);
    ASSERT_TRUE(user.dialogShown());
    expectDefaults(user);
    EXPECT_EQ(user.prompt(), "Search 'Garden Notes' for:");
    const std::vector<std::int32_t> frame = host.windowFrame(doc);
    EXPECT_EQ(user.dialog()->GetPosition(), wxPoint(frame[0], frame[1]));
    EXPECT_EQ(host.liveHostWindows(), 1);

    user.typeQuery("water");
    ASSERT_TRUE(user.press("Search"));
    EXPECT_EQ(user.mode(), "results");
    EXPECT_EQ(user.resultTitles(), (std::vector<std::string>{"Watering the Beds", "Tomatoes"}));
    EXPECT_EQ(user.selectedResult(), 0);
    EXPECT_EQ(user.summary(),
              "as a Fuzzy (Morphological) Search  in Topic Titles and Topic Text , with Results listed by "
              "Importance");
    EXPECT_TRUE(user.messageBoxes().empty());
    ASSERT_EQ(r->results.size(), 2u);
    EXPECT_EQ(r->results[0][0], "2");
    EXPECT_EQ(r->results[1][0], "1");
    ASSERT_NE(r->engineSession, nullptr);
    ASSERT_NE(r->engineBook, nullptr);
    EXPECT_NE(r->engineSearch, nullptr);
    EXPECT_EQ(r->requestPending, 1);
    EXPECT_STREQ(r->searchTerm, "water");

    // A second search reuses the session and the book.
    VektSession* session = r->engineSession;
    VektBook* book = r->engineBook;
    user.typeQuery("water");
    ASSERT_TRUE(user.choose("Exact"));
    ASSERT_TRUE(user.choose("List Topics by Sequence"));
    ASSERT_TRUE(user.check("Topic Titles", false));
    ASSERT_TRUE(user.press("Search"));
    // Exact, text only: the lower-case word, in book order.
    EXPECT_EQ(user.resultTitles(), (std::vector<std::string>{"Tomatoes", "Watering the Beds"}));
    EXPECT_EQ(user.summary(), "as an Exact Search  in Topic Text , with Results listed in Sequence");
    EXPECT_EQ(r->engineSession, session);
    EXPECT_EQ(r->engineBook, book);

    ASSERT_TRUE(user.press("Reset"));
    expectDefaults(user);
    EXPECT_EQ(r->engineSession, nullptr);
    EXPECT_EQ(r->engineBook, nullptr);
    EXPECT_EQ(r->engineSearch, nullptr);
    EXPECT_TRUE(r->results.empty());
  });
}

std::string repeat(const std::string& part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

// Searches that list nothing: a message box or none, then the defaults. A
// text of 255 characters is searched; one of 256 is refused before.
TEST(SearchDialog, SearchesThatListNothingReturnToTheDefaults) {
  struct Case {
    std::string query;
    std::vector<std::string> boxes;  // caption: message
  };
  const std::vector<Case> cases = {
      {"zucchini",
       {"Indexing Information: ZarvoTAVIK failed to locate any Topics containing the Search Term"}},
      {"&", {}},
      {"", {"Search Error: Missing search term"}},
      {std::string(256, 'w'), {"Search Error: The search text is longer than 255 characters"}},
      {repeat("zzzz ", 51),
       {"Indexing Information: ZarvoTAVIK failed to locate any Topics containing the Search Term"}},
  };
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    Viewer v;
    auto& [host, user, r] = v;
    v.openAndSearch(scene.pdf);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query.substr(0, 20));
      const std::size_t before = user.messageBoxes().size();
      user.choose("Exact");
      user.typeQuery(c.query);
      ASSERT_TRUE(user.press("Search"));
      std::vector<std::string> shown;
      for (std::size_t i = before; i < user.messageBoxes().size(); ++i) {
        shown.push_back(user.messageBoxes()[i].caption + ": " + user.messageBoxes()[i].message);
      }
      EXPECT_EQ(shown, c.boxes);
      expectDefaults(user);
      EXPECT_EQ(r->engineSession, nullptr);
      EXPECT_EQ(r->engineBook, nullptr);
      EXPECT_EQ(r->engineSearch, nullptr);
      EXPECT_EQ(r->requestPending, 0);
    }
    // A search after those opens a new session and book and lists again.
    user.typeQuery("spade");
    ASSERT_TRUE(user.press("Search"));
    EXPECT_EQ(user.resultTitles(), std::vector<std::string>{"Tools"});
  });
}

TEST(SearchDialog, CloseBoxSecondCommandAndSecondDocument) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    const std::string second = (scene.folder / "second.pdf").string();
    fs::copy_file(scene.pdf, second);
    Viewer v;
    auto& [host, user, r] = v;
    v.openAndSearch(scene.pdf);
    user.typeQuery("water");
    ASSERT_TRUE(user.press("Search"));
    ASSERT_EQ(user.mode(), "results");

    // A second command while the dialog exists: the alert, nothing else.
    ASSERT_TRUE(host.pressToolButton("dovkZARVOtavik"));
    ASSERT_FALSE(host.alerts().empty());
    EXPECT_EQ(host.alerts().back(),
              "The ZarvoTavik Search Dialog for\nGarden Notes\nhas already been opened");
    EXPECT_EQ(user.mode(), "results");

    // The close box, then the command again: the defaults.
    ASSERT_TRUE(user.closeBox());
    EXPECT_EQ(user.dialog(), nullptr);
    EXPECT_EQ(r->dialog, nullptr);
    EXPECT_EQ(r->engineBook, nullptr);
    EXPECT_EQ(host.liveHostWindows(), 0);
    ASSERT_TRUE(host.executeMenuItem(kSearchItem));
    ASSERT_TRUE(user.dialogShown());
    expectDefaults(user);
    user.typeQuery("water");
    ASSERT_TRUE(user.press("Search"));
    ASSERT_NE(r->engineBook, nullptr);

    // A second PDF while the dialog is open: the first's state is cleaned up,
    // the dialog closed; the record describes the second.
    HostAVDoc secondDoc = host.openDocument(second);
    ASSERT_NE(secondDoc, nullptr);
    DialogUser::settle();
    EXPECT_EQ(user.dialog(), nullptr);
    EXPECT_EQ(r->dialog, nullptr);
    EXPECT_EQ(r->engineBook, nullptr);
    EXPECT_EQ(r->engineSession, nullptr);
    EXPECT_EQ(host.liveHostWindows(), 0);
    ASSERT_NE(r->indexPath, nullptr);
    EXPECT_EQ(std::string(r->indexPath), second);
    ASSERT_TRUE(host.executeMenuItem(kSearchItem));
    EXPECT_EQ(user.prompt(), "Search 'Garden Notes' for:");
    host.closeDocument(secondDoc);
    DialogUser::settle();
    EXPECT_EQ(user.dialog(), nullptr);
  });
}

// The dialog closes while one of its message boxes is up (its document
// closes, or the user clicks the close box): the search ends quietly.
TEST(SearchDialog, ClosingUnderAMessageBox) {
  struct Case {
    std::string query;
    bool byDocument;
  };
  const std::vector<Case> cases = {
      {"zucchini", true}, {"zucchini", false}, {"", true}, {std::string(300, 'w'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 10) + (c.byDocument ? " document" : " close box"));
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      Viewer v;
      auto& [host, user, r] = v;
      HostAVDoc doc = v.openAndSearch(scene.pdf);
      user.whileMessageBoxUp([&](const tavik::host::MessageBoxShown&) {
        if (c.byDocument) {
          host.closeDocument(doc);
        } else {
          user.closeBox();
        }
      });
      user.typeQuery(c.query);
      ASSERT_TRUE(user.press("Search"));
      EXPECT_EQ(user.messageBoxes().size(), 1u);
      EXPECT_EQ(user.dialog(), nullptr);
      EXPECT_EQ(r->dialog, nullptr);
      EXPECT_EQ(r->engineBook, nullptr);
      EXPECT_EQ(r->engineSession, nullptr);
      EXPECT_EQ(host.liveHostWindows(), 0);
      EXPECT_TRUE(host.alerts().empty());
    });
  }
}

// Two documents: the record describes the one opened last; when that one
// closes (no dialog open), the search command on the other searches the
// other's own index, and a web PDF's temporary index copy goes with it.
TEST(SearchDialog, TheCommandSearchesTheDocumentItIsGiven) {
  enum Second { Indexed, WithoutIndex, FromTheWeb };
  for (Second second : {Indexed, WithoutIndex, FromTheWeb}) {
    SCOPED_TRACE(second);
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      const std::string other = (scene.folder / "Other.pdf").string();
      if (second == WithoutIndex) {
        ht::writePdf(other, {});
      } else {
        fs::copy_file(scene.pdf, other);
      }
      const std::string unrelated = (scene.folder / "unrelated.pdf").string();
      ht::writePdf(unrelated, {});
      Viewer v;
      auto& [host, user, r] = v;
      HostAVDoc unrelatedDoc = host.openDocument(unrelated);
      HostAVDoc first = host.openDocument(scene.pdf);
      HostAVDoc secondDoc =
          host.openDocument(other, second == FromTheWeb ? "https://docs.example/other.pdf" : "");
      ASSERT_NE(secondDoc, nullptr);
      const std::string copy = second == FromTheWeb && r->indexPath ? r->indexPath : "";
      EXPECT_EQ(copy.empty(), second != FromTheWeb);
      // Another document closing leaves the record as it is.
      host.closeDocument(unrelatedDoc);
      EXPECT_EQ(r->pdDoc, tavik::host::pdDocOf(secondDoc));
      EXPECT_EQ(r->indexPath != nullptr, second != WithoutIndex);
      if (!copy.empty()) {
        EXPECT_TRUE(fs::exists(copy));
      }
      host.closeDocument(secondDoc);
      EXPECT_EQ(r->pdDoc, nullptr);
      EXPECT_EQ(r->indexPath, nullptr);
      if (!copy.empty()) {
        EXPECT_FALSE(fs::exists(copy));
      }

      ASSERT_EQ(host.activeDocument(), first);
      ASSERT_TRUE(host.executeMenuItem(kSearchItem));
      EXPECT_TRUE(host.alerts().empty());
      EXPECT_TRUE(host.paramAlerts().empty());
      ASSERT_TRUE(user.dialogShown());
      EXPECT_EQ(user.prompt(), "Search 'Garden Notes' for:");
      EXPECT_EQ(r->pdDoc, tavik::host::pdDocOf(first));
      user.typeQuery("spade");
      ASSERT_TRUE(user.press("Search"));
      EXPECT_EQ(user.resultTitles(), std::vector<std::string>{"Tools"});
      EXPECT_TRUE(user.messageBoxes().empty());
    });
  }
}

// What the dialog held when the host was first told of it (AcroView 445,
// before the dialog is shown).
struct BeforeShown {
  bool seen = false;
  bool shown = true;
  std::string mode;
  std::vector<std::string> titles;
};

// Also minimises the document's window just before the plug-in first asks
// for it (the user minimised the viewer while the PDF was loading).
void watchBeforeShown(ViewerHost& host, DialogUser& user, BeforeShown& before) {
  host.onCall([&](HostTableId table, int selector) {
    if (table == HostTableId::AcroView && selector == 50 && host.callCount("AcroView", 50) == 1) {
      host.setMinimised(host.activeDocument(), true);
    }
    if (before.seen || table != HostTableId::AcroView || selector != 445) return;
    before.seen = true;
    before.shown = user.dialogShown();
    before.mode = user.mode();
    before.titles = user.resultTitles();
  });
}

TEST(SearchRequests, UrlRequestOpensTheDialogWithItsResults) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    Viewer v;
    auto& [host, user, r] = v;
    BeforeShown before;
    watchBeforeShown(host, user, before);
    ASSERT_NE(host.openDocument(scene.pdf,
                                "https://docs.example/garden.pdf?&dovk=ZARVOTavik&SEARCHREQUEST=Tools"
                                "&TYPE=EXACTW&SEARCHTOPIC=TOPIC"),
              nullptr);
    ASSERT_TRUE(before.seen);
    EXPECT_FALSE(before.shown);
    // The plug-in restored the minimised window before it opened the dialog.
    ASSERT_NE(host.activeDocument(), nullptr);
    EXPECT_FALSE(host.minimised(host.activeDocument()));
    EXPECT_TRUE(transcriptHas(host, "host: Garden.Notes.pdf minimised"));
    EXPECT_EQ(before.mode, "results");
    EXPECT_EQ(before.titles, std::vector<std::string>{"Tools"});
    ASSERT_TRUE(user.dialogShown());
    EXPECT_TRUE(user.messageBoxes().empty());
    EXPECT_EQ(user.query(), "Tools");
    EXPECT_EQ(user.selectedChoice("Type of Search:"), "Exact");
    EXPECT_EQ(user.summary(), "as an Exact Search  in Topic Titles , with Results listed in Sequence");
    EXPECT_EQ(r->requestPending, 1);
    // The temporary copy of a web PDF's index goes with the document.
    ASSERT_NE(r->indexPath, nullptr);
    const std::string copy = r->indexPath;
    EXPECT_TRUE(fs::exists(copy));
    host.closeDocument(host.activeDocument());
    DialogUser::settle();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(user.dialog(), nullptr);
  });
}

TEST(SearchRequests, RequestFileBesideTheDocument) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    fs::create_directories(scene.workingFolder());
    const fs::path request = scene.workingFolder() / "Garden.Notes.dovk";
    std::ofstream(request) << "&dovk=ZARVOTavik&SEARCHREQUEST=spade&TYPE=FUZZY&SEARCHTEXT=TEXT&RANK=RANK";
    Viewer v;
    ViewerHost& host = v.host;
    DialogUser& user = v.user;
    ASSERT_NE(host.openDocument(scene.pdf), nullptr);
    EXPECT_FALSE(fs::exists(request));
    ASSERT_TRUE(user.dialogShown());
    EXPECT_EQ(user.resultTitles(), std::vector<std::string>{"Tools"});
    EXPECT_EQ(user.selectedChoice("Type of Search:"), "Fuzzy");
    EXPECT_FALSE(user.dialog() && user.checked("Topic Titles"));
    EXPECT_EQ(user.summary(),
              "as a Fuzzy (Morphological) Search  in Topic Text , with Results listed by Importance");
    EXPECT_EQ(host.unreleasedPaths(), 0);
  });
}

// The garden PDF whose book lists "Tools" without its title line: listing
// it shows a "VEKT Warning".
void writeUntitledToolsPdf(const std::string& path) {
  testkit::BookModel model = testkit::pdf::bookModel(gardenDocument());
  auto& lines = model.topics[2].records[0].lines;
  lines.erase(lines.begin() + 1);
  testkit::Book book = testkit::writeBook(model);
  testkit::addPostings(book);
  const std::string plain = path + ".plain.pdf";
  testkit::pdf::writeBookPdf(gardenDocument()).savePdf(plain);
  testkit::pdf::embedBook(plain, book.bytes, path);
  std::remove(plain.c_str());
}

// The document of a pending request closes under a message box of the
// request's search: no dialog stays open for it, its temporary index copy is
// deleted, and no request stays pending for the next document.
TEST(SearchRequests, DocumentClosingUnderAMessageBoxOfTheRequestsSearch) {
  struct Case {
    const char* name;
    const char* query;
    bool untitledTools;
    bool fromTheWeb;
    const char* caption;
  };
  const std::vector<Case> cases = {
      {"no topic, URL request", "zucchini", false, true, "Indexing Information"},
      {"topic without title, request file", "spade", true, false, "VEKT Warning"},
      {"topic without title, URL request", "spade", true, true, "VEKT Warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      if (c.untitledTools) writeUntitledToolsPdf(scene.pdf);
      const std::string request =
          std::string("&dovk=ZARVOTavik&SEARCHREQUEST=") + c.query + "&SEARCHTEXT=TEXT";
      if (!c.fromTheWeb) {
        fs::create_directories(scene.workingFolder());
        std::ofstream(scene.workingFolder() / "Garden.Notes.dovk") << request;
      }
      Viewer v;
      auto& [host, user, r] = v;
      std::string copy;
      user.whileMessageBoxUp([&](const tavik::host::MessageBoxShown&) {
        if (r->indexPath && r->indexOffset == 0) copy = r->indexPath;
        host.closeDocument(host.activeDocument());
      });
      host.openDocument(scene.pdf, c.fromTheWeb ? "https://docs.example/garden.pdf?" + request : "");
      DialogUser::settle();
      ASSERT_EQ(user.messageBoxes().size(), 1u);
      EXPECT_EQ(user.messageBoxes()[0].caption, c.caption);
      EXPECT_EQ(user.dialog(), nullptr);
      EXPECT_EQ(r->dialog, nullptr);
      // The dialog ended with its document: no host window was made for it.
      EXPECT_EQ(host.callCount("AcroView", 445), 0);
      EXPECT_EQ(host.liveHostWindows(), 0);
      EXPECT_EQ(r->requestPending, 0);
      EXPECT_EQ(r->engineBook, nullptr);
      EXPECT_EQ(copy.empty(), !c.fromTheWeb);
      if (!copy.empty()) {
        EXPECT_FALSE(fs::exists(copy));
      }
      EXPECT_TRUE(host.alerts().empty());

      // The next PDF, without an index, opens quietly.
      user.whileMessageBoxUp(nullptr);
      const std::string plain = (scene.folder / "plain.pdf").string();
      ht::writePdf(plain, {});
      ASSERT_NE(host.openDocument(plain), nullptr);
      EXPECT_TRUE(host.paramAlerts().empty());
      EXPECT_EQ(user.dialog(), nullptr);
    });
  }
}

// Request files that are no request: too large, a folder, or beside a
// document without an index (neither read nor deleted).
TEST(SearchRequests, RequestFilesThatAreNoRequest) {
  enum Kind { TooLarge, Folder, NoIndex };
  for (Kind kind : {TooLarge, Folder, NoIndex}) {
    SCOPED_TRACE(kind);
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      std::string pdf = scene.pdf;
      if (kind == NoIndex) {
        pdf = (scene.folder / "Garden.Notes.pdf").string();
        ht::writePdf(pdf, {});
      }
      fs::create_directories(scene.workingFolder());
      const fs::path request = scene.workingFolder() / "Garden.Notes.dovk";
      const std::string text = "&dovk=ZARVOTavik&SEARCHREQUEST=spade";
      if (kind == Folder) {
        fs::create_directories(request);
      } else {
        std::ofstream(request) << (kind == TooLarge ? text + std::string(64 * 1024, ' ') : text);
      }
      Viewer v;
      auto& [host, user, r] = v;
      ASSERT_NE(host.openDocument(pdf), nullptr);
      EXPECT_EQ(r->requestPending, 0);
      EXPECT_EQ(user.dialog(), nullptr);
      EXPECT_EQ(fs::exists(request), kind != TooLarge);
    });
  }
}

// The search command on a PDF without an index: the alerts and where each
// answer leads.
TEST(NoIndexAlert, AnswersLeadToTheViewerSearchTheNoticeOrTheWebLink) {
  struct Case {
    const char* name;
    std::vector<int> answers;
    bool webLinkPresent;
    bool webLinkOpens;
    std::vector<std::size_t> buttonsShown;  // per parameterised alert
    std::vector<std::string> notes;         // plain alerts
    bool viewerSearch;
    bool urlOpened;
  };
  const std::vector<Case> cases = {
      {"continue", {2}, true, true, {3}, {}, false, false},
      {"viewer search", {1}, true, true, {3}, {}, true, false},
      {"submit, cancel, continue", {3, 2, 2}, true, true, {3, 2, 2}, {}, false, false},
      {"upload page", {3, 1}, true, true, {3, 2}, {}, false, true},
      {"no web link", {3, 1}, false, true, {3, 2}, {"The web-link plug-in is not available"}, false, false},
      {"web link fails", {3, 1}, true, false, {3, 2}, {"The web link could not be accessed"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAVIK_IN_FRESH_PROCESS({
      ht::TempFile pdf(ht::tempPdfPath("tavik-noindex"));
      ht::writePdf(pdf.path, {});
      HostConfig config = tavik::host::defaultConfig();
      if (!c.webLinkPresent) config.tableVersions.erase("WebLink");
      config.webLinkOpens = c.webLinkOpens;
      Viewer v(config);
      ViewerHost& host = v.host;
      DialogUser& user = v.user;
      ASSERT_NE(host.openDocument(pdf.path), nullptr);
      const int texts = host.liveTexts();
      for (int a : c.answers) host.queueAlertAnswer(a);
      ASSERT_TRUE(host.executeMenuItem(kSearchItem));
      EXPECT_EQ(user.dialog(), nullptr);
      std::vector<std::size_t> buttons;
      for (const auto& alert : host.paramAlerts()) {
        ASSERT_GE(alert.size(), 2u);
        EXPECT_EQ(alert[0], "ZARVO Tavik");
        buttons.push_back(alert.size() - 2);
      }
      EXPECT_EQ(buttons, c.buttonsShown);
      ASSERT_FALSE(host.paramAlerts().empty());
      EXPECT_EQ(host.paramAlerts()[0][1], "ZARVO Tavik cannot locate an Index in this PDF");
      EXPECT_EQ(host.alerts(), c.notes);
      EXPECT_EQ(transcriptHas(host, "execute \"Search\" (FindSearch)"), c.viewerSearch);
      EXPECT_EQ(!host.openedUrls().empty(), c.urlOpened);
      if (c.urlOpened) {
        EXPECT_EQ(host.openedUrls()[0], "https://indexing.example.com/codeigniter/index.php/upload/login");
      }
      EXPECT_EQ(host.unreleasedItems(), 0);
      // The alerts' texts are given back once answered.
      EXPECT_EQ(host.liveTexts(), texts);
    });
  }
}

// The height GTK's label needs for the control's text, wrapped in the
// control's width and font as the label wraps it.
int gtkWrappedHeight(wxStaticText* text) {
  GtkLabel* label = GTK_LABEL(text->GetHandle());
  PangoLayout* layout = pango_layout_copy(gtk_label_get_layout(label));
  pango_layout_set_width(layout, text->GetSize().GetWidth() * PANGO_SCALE);
  pango_layout_set_wrap(layout, gtk_label_get_line_wrap_mode(label));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return height;
}

// The prompt grows a line for every started 51 characters of its text (the
// title and 14 more); the results area is never smaller than the type, where
// and order boxes it replaces.
TEST(SearchDialogLayout, PromptHeightAndResultsArea) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    Viewer v;
    ViewerHost& host = v.host;
    DialogUser& user = v.user;
    // One line for each started block of 51 characters of the prompt (one
    // more where a word that fills a line is broken), as high as a line of
    // its font (15 pixels at the least), and as wide as its widest block.
    const std::vector<std::pair<int, int>> heights = {{37, 1}, {38, 2}, {88, 2}, {89, 3}};
    for (const auto& [length, lines] : heights) {
      SCOPED_TRACE(length);
      testkit::pdf::SourceDocument doc = gardenDocument();
      doc.title = std::string(static_cast<std::size_t>(length), 'T');
      const std::string pdf = (scene.folder / ("title" + std::to_string(length) + ".pdf")).string();
      writeSearchablePdf(doc, pdf);
      HostAVDoc opened = host.openDocument(pdf);
      ASSERT_NE(opened, nullptr);
      ASSERT_TRUE(host.executeMenuItem(kSearchItem));
      wxWindow* prompt = user.control("Search '" + doc.title + "' for:");
      ASSERT_NE(prompt, nullptr);
      const int line = std::max(15, prompt->GetTextExtent("Ag").GetHeight());
      EXPECT_GE(prompt->GetSize().GetHeight(), lines * line);
      EXPECT_LE(prompt->GetSize().GetHeight(), (lines + 1) * line);
      const wxString text = prompt->GetLabel();
      for (std::size_t from = 0; from < text.length(); from += 51) {
        EXPECT_GE(prompt->GetSize().GetWidth(), prompt->GetTextExtent(text.Mid(from, 51)).GetWidth());
      }

      const wxRect type = user.control("Type of Search:")->GetRect();
      const wxRect order = user.control("How to show results:")->GetRect();
      user.typeQuery("water");
      ASSERT_TRUE(user.press("Search"));
      ASSERT_EQ(user.mode(), "results");
      const wxSize size = user.dialog()->GetClientSize();
      EXPECT_GE(size.GetWidth(), order.GetRight() - type.GetLeft());
      EXPECT_GE(size.GetHeight(), order.GetBottom() - type.GetTop());
      host.closeDocument(opened);
      DialogUser::settle();
    }

    // Each text the dialog shows (prompt, summary, red pages hint) wraps,
    // and is as tall as GTK needs for its wrapped lines: none is cut short.
    auto expectWholeTexts = [&](std::size_t shown) {
      std::size_t texts = 0;
      for (wxWindow* child : user.dialog()->GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (!text || !text->IsShown()) continue;
        SCOPED_TRACE(text->GetLabel().utf8_string());
        ++texts;
        EXPECT_FALSE(text->IsEllipsized());
        EXPECT_TRUE(text->GetWindowStyleFlag() & wxST_NO_AUTORESIZE);
        EXPECT_GE(text->GetSize().GetHeight(), gtkWrappedHeight(text));
      }
      EXPECT_EQ(texts, shown);
    };

    // A title longer than the host's 256-byte buffer, cut there inside a
    // two-byte character: the prompt holds the whole characters before the
    // cut.
    testkit::pdf::SourceDocument doc = gardenDocument();
    std::string cafes;
    for (int k = 0; k < 50; ++k) cafes += " caf\xC3\xA9";  // six bytes each
    doc.title = "Ubers" + cafes;                           // byte 256 is the first of an e acute
    const std::string pdf = (scene.folder / "long-title.pdf").string();
    writeSearchablePdf(doc, pdf);
    HostAVDoc longTitle = host.openDocument(pdf);
    ASSERT_NE(longTitle, nullptr);
    ASSERT_TRUE(host.executeMenuItem(kSearchItem));
    const std::string prompt = "Search 'Ubers" + cafes.substr(0, 41 * 6) + " caf' for:";
    ASSERT_NE(user.control(prompt), nullptr);
    expectWholeTexts(1);
    host.closeDocument(longTitle);
    DialogUser::settle();

    // A first result with hits on several pages shows the summary and the
    // pages hint too.
    doc = gardenDocument();
    doc.title = "Notes on the watering of beds in a small garden through the year";
    for (int row = 0; row < 150; ++row) {
      doc.topics[1].paragraphs.push_back("Row " + std::to_string(row) + " is given rain water.");
    }
    const std::string pages = (scene.folder / "pages.pdf").string();
    writeSearchablePdf(doc, pages);
    ASSERT_NE(host.openDocument(pages), nullptr);
    ASSERT_TRUE(host.executeMenuItem(kSearchItem));
    user.typeQuery("water");
    ASSERT_TRUE(user.press("Search"));
    ASSERT_FALSE(user.resultTitles().empty());
    ASSERT_EQ(user.resultTitles().front(), "Watering the Beds");
    ASSERT_TRUE(user.pagesShown());
    DialogUser::settle();
    expectWholeTexts(3);
  });
}

// A host raise at any call of the dialog's road: one alert naming the
// operation, the wait cursor gone, the road usable again.
TEST(SearchDialogRaises, EachHostCallReportsOnceAndLeavesNoWaitCursor) {
  struct Case {
    HostTableId table;
    int selector;
    const char* operation;
  };
  const std::vector<Case> cases = {
      {HostTableId::AcroView, 12, "dovkOpenNonModalDialog"},
      {HostTableId::AcroView, 48, "dovkOpenNonModalDialog"},
      {HostTableId::AcroView, 50, "dovkOpenNonModalDialog"},
      {HostTableId::AcroView, 190, "dovkOpenNonModalDialog"},
      {HostTableId::AcroView, 358, "dovkSearchDialog::dovkSearchDialog"},
      {HostTableId::AcroView, 446, "dovkSearchDialog::dovkSearchDialog"},
      {HostTableId::PDModel, 104, "dovkSearchDialog::dovkSearchDialog"},
      {HostTableId::AcroView, 445, "dovkOpenNonModalDialog"},
      {HostTableId::AcroView, 511, "dovkOpenNonModalDialog"},
      {HostTableId::AcroView, 184, "dovkCloseNonModalDialog"},
      {HostTableId::AcroView, 488, nullptr},  // the plug-in folder, found at each search
  };
  for (const Case& c : cases) {
    const std::string table = hostTableInfo(c.table).name;
    SCOPED_TRACE(table + " " + std::to_string(c.selector));
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      Viewer v;
      ViewerHost& host = v.host;
      DialogUser& user = v.user;
      ASSERT_NE(host.openDocument(scene.pdf), nullptr);
      // The enabled procedure asks for the active document first.
      const int nth = host.callCount(table, c.selector) + 1 + (c.selector == 12 ? 1 : 0);
      host.raiseAt({table, c.selector, nth, 0x40000077, "injected"});
      host.executeMenuItem(kSearchItem);
      // No dialog, or one the user sees.
      if (user.dialog()) {
        EXPECT_TRUE(user.dialogShown());
      }
      if (user.dialog()) {
        user.typeQuery("water");
        user.press("Search");
        EXPECT_FALSE(user.dialog()->GetCursor().IsOk());
        user.closeBox();
      }
      ASSERT_EQ(host.alerts().size(), 1u);
      EXPECT_NE(host.alerts()[0].find("Exception Raised in "), std::string::npos);
      if (c.operation) {
        EXPECT_NE(host.alerts()[0].find(std::string("Exception Raised in ") + c.operation + "\ninjected"),
                  std::string::npos)
            << host.alerts()[0];
      }
      EXPECT_EQ(host.frameDepth(), 0);
      if (c.selector != 184) {
        EXPECT_EQ(host.liveHostWindows(), 0);
      }
      // The road works again.
      if (user.dialog()) user.closeBox();
      DialogUser::settle();
      ASSERT_TRUE(host.executeMenuItem(kSearchItem));
      user.typeQuery("spade");
      ASSERT_TRUE(user.press("Search"));
      EXPECT_EQ(user.resultTitles(), std::vector<std::string>{"Tools"});
    });
  }
}

// The demo on a PDF made by someone else: groff typesets the ls manual page,
// our tool embeds a book of it; the viewer's stand-in user searches it
// through the dialog and the transcript lists the result titles.
TEST(SearchDemo, ViewerSearchesAThirdPartyPdfThroughTheDialog) {
  const std::string manPage = "/usr/share/man/man1/ls.1.gz";
  if (!fs::exists(manPage)) GTEST_SKIP() << "no " << manPage;
  Scene scene;
  const std::string typeset = (scene.folder / "ls-groff.pdf").string();
  ASSERT_EQ(std::system(("zcat " + manPage + " | groff -man -Tpdf > " + typeset).c_str()), 0);
  testkit::pdf::SourceDocument doc;
  doc.title = "ls manual";
  doc.topics = {
      {"1", "NAME", {"ls - list directory contents"}},
      {"2", "SYNOPSIS", {"ls OPTION FILE"}},
      {"3",
       "DESCRIPTION",
       {"List information about the files, the current directory by default.",
        "Sort entries alphabetically when no sort option is given."}},
  };
  testkit::pdf::BookPdf made = testkit::pdf::writeBookPdf(doc);
  testkit::addPostings(made.book);
  const std::string pdf = (scene.folder / "ls manual.pdf").string();
  testkit::pdf::embedBook(typeset, made.book.bytes, pdf);

  auto [out, status] =
      ht::runViewer("--pictures '" + scene.folder.string() + "' --search directory -- '" + pdf + "'");
  EXPECT_EQ(status, 0) << out;
  const char* expected[] = {
      "the document carries an index (level 1)",
      "search dialog (query mode): query \"\"",
      "user types \"directory\"",
      "user presses Search",
      "search dialog (results mode): query \"directory\"; as a Fuzzy (Morphological) Search  in Topic Titles "
      "and "
      "Topic Text , with Results listed by Importance; 2 result(s)",
      "result 1: ",
      "result 2: ",
      "search dialog: none",
  };
  ht::expectInOrder(out, {std::begin(expected), std::end(expected)});
  // One hit each: the one-line topic weighs more than the longer one.
  EXPECT_NE(out.find("result 1: NAME"), std::string::npos) << out;
  EXPECT_NE(out.find("result 2: DESCRIPTION"), std::string::npos) << out;
}

// The demo as the README shows it (the sample, "warranty"): the transcript
// names the picture of the first highlighted page, written into the
// pictures folder (made when missing) and into nothing else. A name planted
// there beforehand, a link or a second name of another user's file, is
// replaced, never written through.
TEST(SearchDemo, PictureOfTheFirstHighlightedPage) {
  Scene scene;
  const fs::path pictures = scene.folder / "pictures";
  const fs::path picture = pictures / "gpl3-page-10.png";
  const std::string demo = "--pictures '" + pictures.string() + "' --search warranty -- '" +
                           std::string(TAVIK_BINARY_DIR) + "/samples/gpl3.pdf'";
  auto expectPicture = [&](const std::string& out) {
    EXPECT_NE(out.find("page 10 with 4 highlight box(es): " + picture.string() + "\n"), std::string::npos)
        << out;
    struct stat st {};
    ASSERT_EQ(::lstat(picture.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    std::ifstream in(picture, std::ios::binary);
    std::string signature(8, '\0');
    in.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    // Nothing else left there (no staged copy).
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 1);
  };
  auto [out, status] = ht::runViewer(demo);
  EXPECT_EQ(status, 0) << out;
  expectPicture(out);

  enum Planted { Link, SecondName };
  for (const Planted planted : {Link, SecondName}) {
    SCOPED_TRACE(planted == Link ? "a link" : "a second name of another user's file");
    const fs::path victim = scene.folder / "victim.txt";
    std::ofstream(victim) << "precious";
    fs::remove(picture);
    if (planted == Link) {
      fs::create_symlink(victim, picture);
    } else {
      fs::create_hard_link(victim, picture);
      if (::geteuid() == 0 && ::chown(victim.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
    }
    auto [again, againStatus] = ht::runViewer(demo);
    EXPECT_EQ(againStatus, 0) << again;
    expectPicture(again);
    std::ifstream in(victim, std::ios::binary);
    const std::string kept(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(kept == "precious") << "written through: " << kept.size() << " bytes";
    fs::remove(victim);
  }
}

// A first result with hits on two pages ("license": pages 8 and 9 of the
// sample) gives a picture of each, in page-list order, and no other.
TEST(SearchDemo, APictureOfEveryHitPage) {
  Scene scene;
  const fs::path pictures = scene.folder / "pictures";
  auto [out, status] = ht::runViewer("--pictures '" + pictures.string() + "' --search license -- '" +
                                     std::string(TAVIK_BINARY_DIR) + "/samples/gpl3.pdf'");
  EXPECT_EQ(status, 0) << out;
  ht::expectInOrder(out, {"  pages with hits: 8 9\n", "  highlighted on page 8: License licensed License,\n",
                          "  page 8 with 3 highlight box(es): " + (pictures / "gpl3-page-8.png").string() + "\n",
                          "  highlighted on page 9: ",
                          "  page 9 with 18 highlight box(es): " + (pictures / "gpl3-page-9.png").string() + "\n"});
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(pictures)) made.push_back(entry.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"gpl3-page-8.png", "gpl3-page-9.png"}));
}

// The picture is an ordinary file of the user's: its mode is what the umask
// leaves of rw-rw-rw-, so that a picture made as root opens for the desktop
// user.
TEST(SearchDemo, PictureModeFollowsTheUmask) {
  Scene scene;
  const fs::path picture = scene.folder / "gpl3-page-10.png";
  auto octal = [](mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return std::string(text);
  };
  struct Case {
    mode_t umask;
    const char* mode;
  };
  for (const Case c : {Case{022, "0644"}, Case{027, "0640"}, Case{077, "0600"}, Case{002, "0664"}}) {
    SCOPED_TRACE("umask " + octal(c.umask));
    fs::remove(picture);
    const mode_t before = ::umask(c.umask);
    auto [out, status] = ht::runViewer("--pictures '" + scene.folder.string() + "' --search warranty -- '" +
                                       DemoProject::sample().string() + "'");
    ::umask(before);
    EXPECT_EQ(status, 0) << out;
    struct stat st {};
    ASSERT_EQ(::lstat(picture.c_str(), &st), 0) << out;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(octal(st.st_mode & 07777), c.mode);
  }
}

// When the picture cannot take its name (a folder stands there), the viewer
// says so and leaves no staged copy behind.
TEST(SearchDemo, PictureThatCannotTakeItsNameLeavesNothingBehind) {
  Scene scene;
  const fs::path pictures = scene.folder / "pictures";
  const fs::path picture = pictures / "gpl3-page-10.png";
  fs::create_directories(picture);
  std::ofstream(picture / "kept.txt") << "kept";
  auto [out, status] = ht::runViewer("--pictures '" + pictures.string() + "' --search warranty -- '" +
                                     DemoProject::sample().string() + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(
      out.find("the page could not be rendered: cannot write " + picture.string() + ": Is a directory\n"),
      std::string::npos)
      << out;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(pictures)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"gpl3-page-10.png"});
  EXPECT_TRUE(fs::is_directory(picture));
  EXPECT_EQ(std::distance(fs::directory_iterator(picture), fs::directory_iterator()), 1);
}

// Without --pictures the picture goes into the demo folder of the viewer's
// own build, wherever the viewer is started from.
TEST(SearchDemo, PictureWithoutAFolderGoesIntoTheBuildsDemoFolder) {
  Scene scene;
  const std::string stem = "tavik-default-pictures-" + std::to_string(::getpid());
  const fs::path pdf = scene.folder / (stem + ".pdf");
  fs::copy_file(DemoProject::sample(), pdf);
  const fs::path picture = fs::canonical(TAVIK_BINARY_DIR) / "demo" / (stem + "-page-10.png");
  fs::remove(picture);
  const fs::path elsewhere = scene.folder / "elsewhere";
  auto [out, status] =
      runIn(elsewhere, "'" + std::string(TAVIK_BINARY_DIR) + "/host/tavik-viewer' --search warranty -- '" +
                           pdf.string() + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("page 10 with 4 highlight box(es): " + picture.string() + "\n"), std::string::npos)
      << out;
  EXPECT_TRUE(fs::is_regular_file(picture));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(picture);
}

// ./tavik demo reads a relative path from the folder it is typed in, the
// sample from the project's build wherever it is typed, and a path relative
// to the project's folder only from there.
TEST(DemoScript, ReadsThePdfFromTheFolderItIsTypedIn) {
  DemoProject project;
  const fs::path pdfs = project.folder / "pdfs";
  fs::create_directories(pdfs);
  fs::copy_file(DemoProject::sample(), pdfs / "manual.pdf");
  const fs::path elsewhere = project.folder / "elsewhere";
  struct Case {
    const char* name;
    fs::path at;
    std::string args, document;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"a file in the folder", pdfs, "manual.pdf warranty", "manual.pdf", true},
      {"a path below the folder", project.folder, "pdfs/manual.pdf warranty", "pdfs/manual.pdf", true},
      {"an absolute path", elsewhere, "'" + (pdfs / "manual.pdf").string() + "' warranty",
       (pdfs / "manual.pdf").string(), true},
      {"the sample, from elsewhere", elsewhere, "", (project.root / "build/samples/gpl3.pdf").string(), true},
      {"the sample, from the project root", project.root, "build/samples/gpl3.pdf warranty",
       "build/samples/gpl3.pdf", true},
      {"the project's path, from elsewhere", pdfs, "build/samples/gpl3.pdf warranty",
       "build/samples/gpl3.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, status] = project.demo(c.at, c.args);
    if (c.opens) {
      EXPECT_EQ(status, 0) << out;
      ht::expectInOrder(out, {"== document " + c.document + "\n", "  result 1: 15. Disclaimer of Warranty.\n",
                              "  highlighted on page 10: Warranty. WARRANTY WARRANTY WARRANTIES\n",
                              "  page 10 with 4 highlight box(es): "});
    } else {
      EXPECT_NE(status, 0) << out;
      EXPECT_NE(out.find("host: cannot open " + c.document + ": "), std::string::npos) << out;
    }
  }
  fs::remove(fs::canonical(TAVIK_BINARY_DIR) / "demo" / "manual-page-10.png");
}

// ./tavik demo searches the query it is given, an empty one too, which the
// dialog answers with its message for a missing search term; only a query
// left out is "warranty".
TEST(DemoScript, SearchesTheQueryGivenEvenAnEmptyOne) {
  DemoProject project;
  const std::string sample = "'" + DemoProject::sample().string() + "'";
  struct Case {
    const char* name;
    std::string args;
    std::vector<std::string> shown;
    bool lists;
  };
  const std::vector<Case> cases = {
      {"left out", sample, {"user types \"warranty\"\n", "  result 1: 15. Disclaimer of Warranty.\n"}, true},
      {"empty",
       sample + " ''",
       {"user types \"\"\n", "message box \"Search Error\": Missing search term -> OK\n",
        "  search dialog (query mode): query \"\"\n"},
       false},
      {"a word", sample + " patent", {"user types \"patent\"\n", "  result 1: "}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, status] = project.demo(project.folder, c.args);
    EXPECT_EQ(status, 0) << out;
    ht::expectInOrder(out, c.shown);
    EXPECT_EQ(resultTitles(out).empty(), !c.lists) << out;
  }
}

// ./tavik test runs the tests of the normal build, then those of a build
// configured with the sanitizers on, under the sanitizer settings, then the
// fuzz targets of a sanitizer build. Stand-ins log what cmake and ctest are
// asked; the fuzz targets print that they are done.
TEST(DemoScript, TestRunsTheSanitizerBuildWithTheSanitizersOn) {
  DemoProject project;
  const fs::path ctestLog = project.folder / "ctest.log";
  project.command("ctest", "echo \"$* ASAN_OPTIONS=${ASAN_OPTIONS-}\" >> '" + ctestLog.string() + "'");
  project.command("xvfb-run", "[ \"$1\" = -a ] && shift\n[ \"$1\" = -s ] && shift 2\nexec \"$@\"");
  fs::create_directories(project.root / "build-fuzz" / "fuzz");
  for (const char* target : {"book", "query", "table", "library", "request", "pdf"}) {
    const fs::path fuzzer = project.root / "build-fuzz" / "fuzz" / (std::string("fuzz_") + target);
    std::ofstream(fuzzer) << "#!/bin/sh\necho '#2\tDONE   cov: 1'\n";
    fs::permissions(fuzzer, fs::perms::owner_all);
  }
  auto [out, status] = project.type(project.root, "./tavik test");
  EXPECT_EQ(status, 0) << out;

  // Each configuration of a build folder, and what is built there.
  std::map<std::string, std::string> configured, built;
  for (const std::string& call : project.cmakeCalls()) {
    std::smatch m;
    if (std::regex_search(call, m, std::regex(R"(^-S \. -B (\S+) (.*)$)"))) configured[m[1]] = m[2];
    if (std::regex_search(call, m, std::regex(R"(^--build (\S+) .*--target (.*)$)"))) built[m[1]] = m[2];
  }
  const std::string sanitize = "-DTAVIK_SANITIZE=ON";
  EXPECT_EQ(configured["build"].find(sanitize), std::string::npos) << configured["build"];
  EXPECT_NE(configured["build-asan"].find(sanitize), std::string::npos) << configured["build-asan"];
  EXPECT_NE(configured["build-fuzz"].find(sanitize), std::string::npos) << configured["build-fuzz"];
  EXPECT_EQ(built["build"], "all");
  EXPECT_EQ(built["build-asan"], "tavik_tests");
  EXPECT_EQ(built["build-fuzz"], "fuzz_targets");

  // ctest runs in each test build, the sanitizer one under the settings.
  std::ifstream in(ctestLog);
  std::vector<std::string> runs;
  for (std::string line; std::getline(in, line);) runs.push_back(line);
  ASSERT_EQ(runs.size(), 2u) << out;
  EXPECT_EQ(runs[0].rfind("--test-dir build ", 0), 0u) << runs[0];
  EXPECT_EQ(runs[1].rfind("--test-dir build-asan ", 0), 0u) << runs[1];
  EXPECT_NE(runs[1].find("ASAN_OPTIONS=abort_on_error=1:detect_leaks=1"), std::string::npos) << runs[1];
}

// The demo builds what it runs and reads, and no test program: the viewer
// host, the plug-in, the linguistic library with its dictionaries, the
// character tables, the sample PDFs and tavik-embed, each a target of the
// build.
TEST(DemoScript, BuildsOnlyWhatTheDemoRuns) {
  DemoProject project;
  auto [out, status] = project.demo(project.folder, "");
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> targets;
  for (const std::string& call : project.cmakeCalls()) {
    if (call.rfind("--build build ", 0) != 0) continue;
    std::istringstream words(call.substr(call.find("--target ") + 9));
    for (std::string w; words >> w;) targets.push_back(w);
  }
  std::sort(targets.begin(), targets.end());
  const std::vector<std::string> expected = {"chartables",           "dovkZARVOTAVIK", "morvane",
                                             "morvane_dictionaries", "sample_pdfs",    "tavik-embed",
                                             "tavik-viewer"};
  EXPECT_EQ(targets, expected) << out;
  // Each is a target of this build (a Makefile or Ninja build).
  std::ifstream makefile(std::string(TAVIK_BINARY_DIR) + "/Makefile"),
      ninja(std::string(TAVIK_BINARY_DIR) + "/build.ninja");
  const std::string rules((std::istreambuf_iterator<char>(makefile.is_open() ? makefile : ninja)), {});
  for (const std::string& t : expected) {
    EXPECT_TRUE(rules.find("\n" + t + ": ") != std::string::npos ||
                rules.find("\nbuild " + t + ": phony") != std::string::npos)
        << t;
  }
}

// A demo with nothing to build starts at once: the build folder is
// configured when it is new or its options changed, not at every run, and
// the installed packages are asked for in one call.
TEST(DemoScript, ConfiguresOnlyANewFolderAndAsksForThePackagesOnce) {
  DemoProject project;
  const fs::path dpkgLog = project.folder / "dpkg.log", aptLog = project.folder / "apt.log";
  // A configure run leaves a cache behind, as cmake does.
  project.command("cmake", "echo \"$*\" >> '" + project.cmakeLog.string() +
                               "'\n[ \"$1\" = -S ] && mkdir -p \"$4\" && touch \"$4/CMakeCache.txt\"\nexit 0");
  // Two of the three packages are installed.
  project.command("dpkg-query", "echo \"$*\" | tr '\\n' ' ' >> '" + dpkgLog.string() +
                                    "'\necho >> '" + dpkgLog.string() + "'\nprintf 'pkg-one ii \\npkg-three ii \\n'");
  project.command("apt-get", "echo \"$*\" >> '" + aptLog.string() + "'");
  project.command("sudo", "exec \"$@\"");
  std::ofstream(project.root / "tools" / "debian-packages.txt") << "# list\npkg-one\npkg-two\n\npkg-three\n";
  auto lines = [](const fs::path& log) {
    std::ifstream in(log);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  };
  auto configureRuns = [&] {
    int n = 0;
    for (const std::string& call : project.cmakeCalls()) n += call.rfind("-S . -B build ", 0) == 0;
    return n;
  };

  // The runs differ in nothing but CI (set or not, whatever the test's own
  // environment has).
  const std::string script = "'" + (project.root / "tavik").string() + "' demo";
  for (int run = 1; run <= 2; ++run) {
    auto [out, status] = project.type(project.folder, "env -u CI " + script);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(configureRuns(), 1) << "run " << run << "\n" << out;
    EXPECT_EQ(lines(dpkgLog).size(), static_cast<std::size_t>(run)) << out;
    EXPECT_NE(out.find("tavik: installing pkg-two\n"), std::string::npos) << out;
  }
  const std::vector<std::string> asked = lines(dpkgLog);
  EXPECT_NE(asked[0].find("pkg-one pkg-two pkg-three"), std::string::npos) << asked[0];
  std::vector<std::string> installs;
  for (const std::string& line : lines(aptLog))
    if (line.find("install") != std::string::npos) installs.push_back(line);
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_NE(installs[0].find(" pkg-two"), std::string::npos) << installs[0];
  EXPECT_EQ(installs[0].find("pkg-one"), std::string::npos) << installs[0];

  // Other options (a CI run keeps line tables only) configure the folder again.
  auto [out, status] = project.type(project.folder, "env CI=true " + script);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(configureRuns(), 2) << out;
}

}  // namespace
