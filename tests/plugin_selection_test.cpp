// Selecting a result through the real dialog in the viewer host: the topic is
// found in the outline by the titles along its id, the view goes to its first
// hit page, its hit words become the document's selection page by page, and
// the page list moves between hit pages.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "book_pdf.h"
#include "dialog_user.h"
#include "host.h"
#include "host_testing.h"
#include "index_catalog.h"
#include "loaded_viewer.h"
#include "page_views.h"
#include "search_record.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
namespace pdf = testkit::pdf;
using tavik::host::DialogUser;
using tavik::host::ViewerHost;

namespace {

constexpr const char* kSearchItem = "dovk:ZARVOTAVIKSearch";

// Topics for the outline's ways of naming a child: a hyphen and an
// apostrophe in titles, three levels, a level the book does not know (4.9),
// and a first part that is only there as "5.0". Topic 2 runs over eight
// pages with "zinnia" on its third, fifth and seventh.
pdf::SourceDocument gardenDocument() {
  pdf::SourceDocument doc;
  doc.title = "Garden Notes";
  doc.topics.push_back({"1",
                        "Tomatoes",
                        {"Tomatoes need warm soil and some water in the evening, and water again at dawn.",
                         "A self-contained bed keeps its notes in file.txt beside the shed.",
                         "The caf\xC3\xA9 next door grows na\xC3\xAFve herbs."}});
  pdf::SourceTopic longTopic{"2", "Watering the Beds", {}};
  for (int j = 0; j < 190; ++j) {
    const bool zinnia = j == 59 || j == 113 || j == 167;
    longTopic.paragraphs.push_back("Row " + std::to_string(j) +
                                   (zinnia ? " of zinnia is watered." : " of the border is weeded."));
  }
  doc.topics.push_back(longTopic);
  doc.topics.push_back({"3", "Tools", {"A spade, a rake and a hose are all a small garden needs."}});
  doc.topics.push_back({"3.1", "Gardener's Spades", {"A border spade is narrow."}});
  doc.topics.push_back({"3.1.1", "Self-contained Forks", {"A fork with four tines lifts potatoes."}});
  doc.topics.push_back({"4", "Beds", {"Beds are dug in autumn."}});
  doc.topics.push_back({"4.9.1", "Raised Beds", {"Raised beds drain quickly."}});
  doc.topics.push_back({"5.0", "Compost", {"Compost needs air."}});
  doc.topics.push_back({"5.1", "Worms", {"Worms turn leaves into soil."}});
  return doc;
}

// A PDF with the book of bookSource embedded and the pages and outline of
// pageSource (the same document unless a test wants them to differ).
pdf::BookPdf writeSearchablePdf(const pdf::SourceDocument& pageSource, const pdf::SourceDocument& bookSource,
                                const std::string& path, pdf::DestStyle dest = pdf::DestStyle::Array) {
  pdf::PdfOptions options;
  options.dest = dest;
  pdf::BookPdf made = pdf::writeBookPdf(pageSource, options);
  const std::string plain = path + ".plain.pdf";
  made.savePdf(plain);
  pdf::embedBook(plain, pdf::writeSourceBook(bookSource, options).bytes, path);
  std::remove(plain.c_str());
  return made;
}

struct Scene {
  fs::path folder;
  Scene() {
    folder = fs::path(ht::tempPdfPath("tavik-selection")).replace_extension();
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  }
  ~Scene() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }
};

struct Viewer : LoadedViewer {
  // Opens the PDF, runs the search command, and searches (Exact when asked).
  HostAVDoc open(const std::string& pdfPath) {
    HostAVDoc doc = host.openDocument(pdfPath);
    EXPECT_NE(doc, nullptr);
    EXPECT_TRUE(host.executeMenuItem(kSearchItem));
    return doc;
  }
  void search(const std::string& query, bool exact = false) {
    if (exact) user.choose("Exact");
    user.typeQuery(query);
    EXPECT_TRUE(user.press("Search"));
  }
};

std::vector<std::string> selectedTexts(HostAVDoc doc) {
  auto sel = tavik::host::selectionOf(doc);
  return sel ? sel->texts : std::vector<std::string>{};
}
int selectedPage(HostAVDoc doc) {
  auto sel = tavik::host::selectionOf(doc);
  return sel ? sel->page : -1;
}

// Where the view scrolls for a word: the top of its box, from the page top.
int scrollOf(HostAVDoc doc, int page, const std::string& word) {
  for (const auto& w : tavik::host::pageWords(tavik::host::pdDocOf(doc), page)) {
    if (w.text == word) return static_cast<int>(std::lround(pdf::kPageHeight - w.top));
  }
  return -1;
}

const pdf::TopicPlace& placeOf(const pdf::BookPdf& made, const std::string& id) {
  for (const auto& t : made.topics) {
    if (t.id == id) return t;
  }
  throw std::runtime_error("no topic " + id);
}

// Each topic is found by the titles along its id in every style of
// destination; the view goes to its title and the title word is highlighted.
TEST(ResultSelection, TopicsAreFoundByTheTitlesAlongTheirIds) {
  struct Case {
    std::string query, id, titleWord;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"tines", "3.1.1", "Self-", {}},  // hyphen in the title; three levels
      {"narrow", "3.1", "Gardener's", {}},
      {"drain", "4.9.1", "Raised", {"PDF ERROR: Invalid Topic ID encountered"}},
      {"leaves", "5.1", "Worms", {}},
      {"autumn", "4", "Beds", {}},
  };
  for (pdf::DestStyle style : {pdf::DestStyle::Array, pdf::DestStyle::GoToAction, pdf::DestStyle::NamedDests,
                               pdf::DestStyle::NameTree}) {
    SCOPED_TRACE(static_cast<int>(style));
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      const pdf::BookPdf made =
          writeSearchablePdf(gardenDocument(), gardenDocument(), scene.path("g.pdf"), style);
      Viewer v;
      HostAVDoc doc = v.open(scene.path("g.pdf"));
      for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::size_t boxesBefore = v.user.messageBoxes().size();
        v.search(c.query, true);
        const int page = placeOf(made, c.id).firstPage;
        EXPECT_EQ(tavik::host::viewState(doc).first, page);
        EXPECT_EQ(tavik::host::viewState(doc).scrollY, scrollOf(doc, page, c.titleWord));
        EXPECT_EQ(selectedPage(doc), page);
        std::vector<std::string> shown;
        for (std::size_t i = boxesBefore; i < v.user.messageBoxes().size(); ++i) {
          shown.push_back(v.user.messageBoxes()[i].caption + ": " + v.user.messageBoxes()[i].message);
        }
        EXPECT_EQ(shown, c.boxes);
        EXPECT_FALSE(v.user.pagesShown());
      }
      EXPECT_EQ(tavik::host::liveWordFinders(v.host), 0);
      EXPECT_EQ(tavik::host::acquiredPages(v.host), 0);
      EXPECT_EQ(tavik::host::registeredDrawingProcs(v.host), 0);
    });
  }
}

// The dialog or its document closes while the walk's "Invalid Topic ID
// encountered" box is up: the walk ends there, with nothing shown and no
// further box or alert.
TEST(ResultSelection, ClosingUnderTheOutlineWalksBox) {
  for (const bool byDocument : {true, false}) {
    SCOPED_TRACE(byDocument ? "document closed" : "close box");
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      writeSearchablePdf(gardenDocument(), gardenDocument(), scene.path("g.pdf"));
      Viewer v;
      HostAVDoc doc = v.open(scene.path("g.pdf"));
      v.user.whileMessageBoxUp([&](const tavik::host::MessageBoxShown&) {
        if (byDocument) {
          v.host.closeDocument(doc);
        } else {
          v.user.closeBox();
        }
      });
      v.search("drain", true);
      DialogUser::settle();
      ASSERT_EQ(v.user.messageBoxes().size(), 1u);
      EXPECT_EQ(v.user.messageBoxes()[0].message, "Invalid Topic ID encountered");
      EXPECT_EQ(v.user.dialog(), nullptr);
      EXPECT_TRUE(v.host.alerts().empty());
      EXPECT_EQ(v.host.liveHostWindows(), 0);
      EXPECT_EQ(tavik::host::liveWordFinders(v.host), 0);
      EXPECT_EQ(tavik::host::acquiredPages(v.host), 0);
      if (!byDocument) {
        EXPECT_FALSE(tavik::host::selectionOf(doc).has_value());
      }
    });
  }
}

// The words highlighted for a query in the first topic: page words are cut
// at punctuation, joined at "-", and compared with accented letters.
TEST(ResultSelection, HitWordsAreHighlightedAsPrinted) {
  struct Case {
    std::string query;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"water", {"water", "water"}},  // two lines, each a hit
      {"evening", {"evening,"}},
      {"contained", {"contained"}},
      {"self-contained", {"self-", "contained"}},
      {"file", {"file"}},
      {"txt", {"txt"}},
      {"caf\xC3\xA9", {"caf\xC3\xA9"}},
      {"na\xC3\xAFve", {"na\xC3\xAFve"}},
      {"tomatoes", {"Tomatoes", "Tomatoes"}},  // the title line and the text
  };
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    writeSearchablePdf(gardenDocument(), gardenDocument(), scene.path("g.pdf"));
    Viewer v;
    HostAVDoc doc = v.open(scene.path("g.pdf"));
    ASSERT_TRUE(v.user.choose("Exact any case"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query);
      const std::size_t boxes = v.user.messageBoxes().size();
      v.search(c.query);
      for (std::size_t i = boxes; i < v.user.messageBoxes().size(); ++i) {
        ADD_FAILURE() << v.user.resultTitles()[0] << ": " << v.user.messageBoxes()[i].message;
      }
      const auto titles = v.user.resultTitles();
      const auto tomatoes = std::find(titles.begin(), titles.end(), "Tomatoes");
      ASSERT_NE(tomatoes, titles.end());
      ASSERT_TRUE(v.user.selectResult(static_cast<int>(tomatoes - titles.begin())));
      EXPECT_EQ(selectedTexts(doc), c.words);
    }
  });
}

// A topic over eight pages with hits on three: the page list holds their
// labels, choosing one goes there, and each view selects the first hit page
// it shows.
TEST(ResultSelection, PageListAndViewsMoveBetweenHitPages) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    const pdf::BookPdf made = writeSearchablePdf(gardenDocument(), gardenDocument(), scene.path("g.pdf"));
    made.savePdf(scene.path("other.pdf"));  // the same pages without a book
    Viewer v;
    HostAVDoc otherDoc = v.host.openDocument(scene.path("other.pdf"));
    ASSERT_NE(otherDoc, nullptr);
    HostAVDoc doc = v.open(scene.path("g.pdf"));
    // Which pages print "zinnia", read from the pages themselves.
    std::vector<int> zinniaPages;
    for (int p = 0; p < made.pageCount; ++p) {
      for (const auto& w : tavik::host::pageWords(tavik::host::pdDocOf(doc), p)) {
        if (w.text == "zinnia") {
          zinniaPages.push_back(p);
          break;
        }
      }
    }
    ASSERT_EQ(zinniaPages, (std::vector<int>{2, 4, 6}));

    v.search("zinnia", true);
    EXPECT_EQ(v.user.resultTitles(), (std::vector<std::string>{"Watering the Beds"}));
    EXPECT_TRUE(v.user.pagesShown());
    EXPECT_EQ(v.user.pageLabels(), (std::vector<std::string>{"3", "5", "7"}));
    // The first hit page is not the title's: the view shows its first word.
    EXPECT_EQ(tavik::host::viewState(doc).first, 2);
    EXPECT_EQ(tavik::host::viewState(doc).scrollY, scrollOf(doc, 2, "Row"));
    EXPECT_EQ(selectedPage(doc), 2);
    EXPECT_EQ(selectedTexts(doc), (std::vector<std::string>{"zinnia"}));

    ASSERT_TRUE(v.user.choosePage("7"));
    EXPECT_EQ(tavik::host::viewState(doc).first, 6);
    EXPECT_EQ(selectedPage(doc), 6);

    struct View {
      int first, last, selected;  // -1: the selection stays
    };
    const View views[] = {{3, 5, 4}, {1, 3, 2}, {7, 8, -1}, {0, 1, -1}, {0, 9, -1}, {6, 6, 6}, {2, 2, 2}};
    for (const View& view : views) {
      SCOPED_TRACE(std::to_string(view.first) + "-" + std::to_string(view.last));
      tavik::host::showPages(v.host, doc, 4, 4);  // a known selection first
      ASSERT_EQ(selectedPage(doc), 4);
      tavik::host::showPages(v.host, doc, view.first, view.last);
      EXPECT_EQ(selectedPage(doc), view.selected < 0 ? 4 : view.selected);
    }

    // Scrolling another document leaves this one's selection alone.
    tavik::host::showPages(v.host, doc, 4, 4);
    tavik::host::showPages(v.host, otherDoc, 2, 2);
    EXPECT_EQ(selectedPage(doc), 4);
    EXPECT_FALSE(tavik::host::selectionOf(otherDoc).has_value());
    tavik::host::showPages(v.host, doc, 2, 2);

    // After a reset the rows are gone: views change nothing.
    ASSERT_TRUE(v.user.press("Reset"));
    tavik::host::showPages(v.host, doc, 4, 4);
    EXPECT_EQ(selectedPage(doc), 2);  // the last selection stays
    EXPECT_EQ(tavik::host::liveWordFinders(v.host), 0);
    EXPECT_EQ(tavik::host::acquiredPages(v.host), 0);
  });
}

// Another document takes the search record over while the result's rows
// are shown: the dialog closes, the rows are freed, and views of the first
// document change its selection no more; the second is searched anew.
TEST(ResultSelection, AnotherDocumentTakesTheRecordWhileRowsAreShown) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    writeSearchablePdf(gardenDocument(), gardenDocument(), scene.path("g.pdf"));
    fs::copy_file(scene.path("g.pdf"), scene.path("second.pdf"));
    Viewer v;
    auto* r = static_cast<SearchInformation*>(v.host.registrations()[0].clientData);
    HostAVDoc doc = v.open(scene.path("g.pdf"));
    v.search("zinnia", true);
    ASSERT_EQ(r->hiliteCount, 3);
    ASSERT_EQ(selectedPage(doc), 2);

    HostAVDoc second = v.host.openDocument(scene.path("second.pdf"));
    ASSERT_NE(second, nullptr);
    DialogUser::settle();
    EXPECT_EQ(v.user.dialog(), nullptr);
    EXPECT_EQ(r->hiliteRows, nullptr);
    EXPECT_EQ(r->hiliteCount, 0);
    EXPECT_EQ(r->selectionType, 0);
    EXPECT_EQ(r->engineSearch, nullptr);
    EXPECT_EQ(r->pdDoc, tavik::host::pdDocOf(second));
    tavik::host::showPages(v.host, doc, 4, 4);
    EXPECT_EQ(selectedPage(doc), 2);
    tavik::host::showPages(v.host, second, 4, 4);
    EXPECT_FALSE(tavik::host::selectionOf(second).has_value());

    ASSERT_TRUE(v.host.executeMenuItem(kSearchItem));
    v.search("zinnia", true);
    EXPECT_EQ(selectedPage(second), 2);
    tavik::host::showPages(v.host, second, 4, 4);
    EXPECT_EQ(selectedPage(second), 4);
    EXPECT_EQ(selectedPage(doc), 2);
    EXPECT_EQ(tavik::host::liveWordFinders(v.host), 0);
    EXPECT_EQ(tavik::host::acquiredPages(v.host), 0);
  });
}

// A book that does not fit its PDF: a topic the outline lacks, and a topic
// whose pages hold none of its hit words.
TEST(ResultSelection, TopicsThePdfDoesNotShow) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    pdf::SourceDocument pages = gardenDocument();
    pages.topics[2].paragraphs = {"A hoe and a trowel."};  // Tools: no spade on its page
    pages.topics[6].title = "Beds on Legs";                // 4.9.1 is "Raised Beds" in the book
    const pdf::BookPdf made =
        writeSearchablePdf(pages, gardenDocument(), scene.path("g.pdf"), pdf::DestStyle::GoToAction);
    Viewer v;
    HostAVDoc doc = v.open(scene.path("g.pdf"));

    tavik::host::showPages(v.host, doc, 0, 0);
    v.search("rake", true);
    ASSERT_EQ(v.user.resultTitles(), (std::vector<std::string>{"Tools"}));
    EXPECT_EQ(tavik::host::viewState(doc).first, placeOf(made, "3").firstPage);  // the bookmark's GoTo action
    ASSERT_FALSE(v.user.messageBoxes().empty());
    EXPECT_EQ(v.user.messageBoxes().back().caption, "Possible Indexing or Searching Error");
    EXPECT_EQ(v.user.messageBoxes().back().message,
              "Failed to locate and highlight Search Term in Selected Topic\n  (About.htm->The Tessarin "
              "ZarvoTavik FAQ)");
    EXPECT_FALSE(tavik::host::selectionOf(doc).has_value());

    v.search("drain", true);
    ASSERT_EQ(v.user.resultTitles(), (std::vector<std::string>{"Raised Beds"}));
    ASSERT_FALSE(v.user.messageBoxes().empty());
    EXPECT_EQ(v.user.messageBoxes().back().caption, "ZarvoTAVIK ERROR");
    EXPECT_EQ(v.user.messageBoxes().back().message,
              "The viewer could not locate the topic in the PDF Outline tree");
    EXPECT_EQ(tavik::host::liveWordFinders(v.host), 0);
  });
}

// A host exception at each call of the selection: one alert that names the
// operation, no frame left pushed, no word finder left, and the next
// selection works.
TEST(ResultSelectionRaises, EachHostCallReportsOnce) {
  struct Case {
    HostTableId table;
    int selector;
    const char* operation;
  };
  const std::vector<Case> cases = {
      {HostTableId::PDModel, 82, "dovkSearchDialog::dovkTopicBookmark"},
      {HostTableId::PDModel, 42, "dovkSearchDialog::dovkChildTopicBookmark"},
      {HostTableId::PDModel, 63, "dovkSearchDialog::dovkGetPageNumber"},
      {HostTableId::PDModel, 55, "dovkSearchDialog::dovkDisplaySelection"},
      {HostTableId::PDModel, 99, "dovkSearchDialog::dovkDisplaySelection"},
      {HostTableId::PDModel, 231, "dovkSearchDialog::dovkWordLocation"},
      {HostTableId::PDModel, 116, "dovkSearchDialog::dovkWordLocation"},
      {HostTableId::PDModel, 237, "dovkSearchDialog::dovkWordLocation"},
      {HostTableId::AcroView, 49, "dovkSearchDialog::dovkCreateHiliteInfo"},
      {HostTableId::PDModel, 514, "dovkSearchDialog::dovkDisplaySelection"},
      {HostTableId::AcroView, 115, "dovkSearchDialog::dovkScrollToTopic"},
      {HostTableId::AcroView, 439, "dovkSearchDialog::dovkScrollToTopic"},
      {HostTableId::AcroView, 219, "dovkAVPageViewDidChangeEx"},
      {HostTableId::AcroView, 397, "dovkAVPageViewDidChangeEx"},
      {HostTableId::PDModel, 227, "dovkAVAppRegisterForPageViewDrawingProc"},
      {HostTableId::AcroView, 58, "dovkAVAppRegisterForPageViewDrawingProc"},
      {HostTableId::PDModel, 515, "dovkSearchDialog::ShowPage"},
  };
  for (const Case& c : cases) {
    const std::string table = hostTableInfo(c.table).name;
    SCOPED_TRACE(table + " " + std::to_string(c.selector));
    TAVIK_IN_FRESH_PROCESS({
      Scene scene;
      const pdf::BookPdf made = writeSearchablePdf(gardenDocument(), gardenDocument(), scene.path("g.pdf"));
      Viewer v;
      HostAVDoc doc = v.open(scene.path("g.pdf"));
      const bool onPageList = c.selector == 515;
      if (onPageList) v.search("zinnia", true);
      v.host.raiseAt({table, c.selector, v.host.callCount(table, c.selector) + 1, 0x40000077, "injected"});
      if (onPageList) {
        ASSERT_TRUE(v.user.choosePage("5"));
      } else {
        v.search("zinnia", true);
      }
      ASSERT_EQ(v.host.alerts().size(), 1u);
      EXPECT_NE(v.host.alerts()[0].find(std::string("Exception Raised in ") + c.operation + "\ninjected"),
                std::string::npos)
          << v.host.alerts()[0];
      EXPECT_EQ(v.host.frameDepth(), 0);
      EXPECT_EQ(tavik::host::liveWordFinders(v.host), 0);
      EXPECT_EQ(tavik::host::registeredDrawingProcs(v.host), 0);

      v.search("tines", true);
      EXPECT_EQ(selectedPage(doc), placeOf(made, "3.1.1").firstPage);
      EXPECT_EQ(v.host.alerts().size(), 1u);
    });
  }
}

// The plug-in's count of book topics whose heads it has read.
long topicHeadReads(const ViewerHost& host) {
  for (const tavik::host::PluginInfo& p : host.plugins()) {
    void* handle = dlopen(p.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) continue;
    auto reads = reinterpret_cast<long (*)()>(dlsym(handle, "dovkTopicHeadReads"));
    dlclose(handle);
    if (reads) return reads();
  }
  ADD_FAILURE() << "the plug-in counts no topic reads";
  return -1;
}

// Selecting a topic of a long outline looks only at the bookmarks of its
// title and its own place: 2,000 first-level topics of titles of their own,
// "lantern" in the first and the last. The last one's selection makes a
// handful of destination and title look-ups and outline steps, not some for
// every bookmark; the book's topic heads are read once for the search, not
// again at the next selection.
TEST(ResultSelection, ASelectionsOutlineWorkDoesNotGrowWithTheOutline) {
  TAVIK_IN_FRESH_PROCESS({
    constexpr int kTopics = 2000;
    pdf::SourceDocument doc;
    doc.title = "Many Rows";
    for (int k = 1; k <= kTopics; ++k) {
      const std::string n = std::to_string(k);
      doc.topics.push_back(
          {n,
           "Row " + n,
           {"Row " + n + (k == 1 || k == kTopics ? " holds the lantern." : " holds the spade.")}});
    }
    Scene scene;
    const pdf::BookPdf made = writeSearchablePdf(doc, doc, scene.path("rows.pdf"));
    Viewer v;
    HostAVDoc shown = v.open(scene.path("rows.pdf"));
    v.user.choose("List Topics by Sequence");
    v.search("lantern", true);
    const auto* record = static_cast<const SearchInformation*>(v.host.registrations().at(0).clientData);
    ASSERT_EQ(record->results.size(), 2u);
    ASSERT_EQ(record->results[1][0], std::to_string(kTopics));
    const int lastPage = placeOf(made, std::to_string(kTopics)).firstPage;
    struct Counts {
      int destinations, titles, steps;
      long heads;
    };
    auto counts = [&] {
      return Counts{
          v.host.callCount("PDModel", 141), v.host.callCount("PDModel", 55),
          v.host.callCount("PDModel", 49) + v.host.callCount("PDModel", 50) + v.host.callCount("PDModel", 52),
          topicHeadReads(v.host)};
    };
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      const Counts before = counts();
      ASSERT_TRUE(v.user.selectResult(1));
      const Counts after = counts();
      EXPECT_EQ(selectedPage(shown), lastPage);
      EXPECT_EQ(selectedTexts(shown), std::vector<std::string>{"lantern."});
      EXPECT_LE(after.destinations - before.destinations, 4);
      EXPECT_LE(after.titles - before.titles, 4);
      EXPECT_LE(after.steps - before.steps, 6);
      // Once, as far as the topic: then never again in this search.
      EXPECT_LE(after.heads - before.heads, pass == 0 ? kTopics - 1 : 0);
      ASSERT_TRUE(v.user.selectResult(0));
      EXPECT_EQ(topicHeadReads(v.host), after.heads);
    }
    EXPECT_TRUE(v.user.messageBoxes().empty());
  });
}

// Outline links that loop end the walks: a sibling chain that comes back
// to itself (while a title is fitted) and a parent link that does (while
// the successor of a topic is looked for).
TEST(ResultSelection, LoopingOutlineLinksEndTheWalks) {
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    const pdf::BookPdf made = writeSearchablePdf(gardenDocument(), gardenDocument(), scene.path("plain.pdf"));
    {
      QPDF q;
      q.processFile(scene.path("plain.pdf").c_str());
      std::function<void(QPDFOutlineObjectHelper&)> edit = [&](QPDFOutlineObjectHelper& item) {
        QPDFObjectHandle h = item.getObjectHandle();
        if (item.getTitle() == "Raised Beds") {
          h.replaceKey("/Title", QPDFObjectHandle::newString("Raised Bedz"));  // no exact title, no fit
          h.replaceKey("/Next", h);
        }
        if (item.getTitle() == "Worms") h.replaceKey("/Parent", h);
        for (auto& kid : item.getKids()) edit(kid);
      };
      QPDFOutlineDocumentHelper outline(q);
      for (auto& item : outline.getTopLevelOutlines()) edit(item);
      const std::string out = scene.path("g.pdf");  // the writer keeps the name
      QPDFWriter w(q, out.c_str());
      w.write();
    }
    Viewer v;
    HostAVDoc doc = v.open(scene.path("g.pdf"));
    v.search("drain", true);
    ASSERT_FALSE(v.user.messageBoxes().empty());
    EXPECT_EQ(v.user.messageBoxes().back().message,
              "The viewer could not locate the topic in the PDF Outline tree");

    const std::size_t boxes = v.user.messageBoxes().size();
    v.search("leaves", true);
    EXPECT_EQ(v.user.messageBoxes().size(), boxes);
    EXPECT_EQ(selectedPage(doc), placeOf(made, "5.1").firstPage);
    EXPECT_EQ(selectedTexts(doc), (std::vector<std::string>{"leaves"}));
  });
}

// Bookmark titles that use typographic quotes and dashes where the book's
// titles have plain ones, each after a sibling that only the wildcard fit
// would take (a decoy to the same page, whose title the page does not
// print): every topic is found by the look-up and the retry that match its
// bookmark exactly, and its hit word is highlighted.
TEST(ResultSelection, TypographicBookmarkTitlesAreMatchedExactlyBeforeAnyFit) {
  struct Case {
    std::string id, bookTitle, pdfTitle, decoyTitle, word;  // titles of the PDF in PDFDocEncoding
  };
  const std::vector<Case> cases = {
      {"2", "Gardener's Year", "Gardener\x90s Year", "Gardener`s Year", "roses"},    // first look-up
      {"3", "Don't Panic", "Don't Panic", "Don.t Panic", "frost"},                   // the apostrophe retry
      {"4", "Sow - Reap", "Sow \x84 Reap", "Sow + Reap", "barley"},                  // em dash, first look-up
      {"5", "Rake - Hoe", "Rake - Hoe", "Rake ~ Hoe", "hoes"},                       // the hyphen retry
      {"6", "Rock - Paper", "Rock \x85 Paper", "Rock ~ Paper", "stones"},            // the en dash retry
      {"7", "Say \"Hi\" Twice", "Say \x8DHi\x8E Twice", "Say 'Hi' Twice", "robin"},  // paired quotes
  };
  TAVIK_IN_FRESH_PROCESS({
    Scene scene;
    pdf::SourceDocument doc;
    doc.title = "Garden Year";
    pdf::SourceTopic first{"1", "Moss", {}};
    for (int j = 0; j < 120; ++j)
      first.paragraphs.push_back("Moss row " + std::to_string(j) + " is left alone.");
    doc.topics.push_back(first);
    for (const Case& c : cases) doc.topics.push_back({c.id, c.bookTitle, {"Here the " + c.word + " grow."}});
    const pdf::BookPdf made = writeSearchablePdf(doc, doc, scene.path("plain.pdf"));
    {
      QPDF q;
      q.processFile(scene.path("plain.pdf").c_str());
      QPDFObjectHandle outlines = q.getRoot().getKey("/Outlines");
      std::vector<QPDFObjectHandle> items;
      for (QPDFObjectHandle h = outlines.getKey("/First"); h.isDictionary(); h = h.getKey("/Next"))
        items.push_back(h);
      for (QPDFObjectHandle& item : items) {
        const std::string title = item.getKey("/Title").getUTF8Value();
        const auto c =
            std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.bookTitle == title; });
        if (c == cases.end()) continue;
        item.replaceKey("/Title", QPDFObjectHandle::newString(c->pdfTitle));
        QPDFObjectHandle decoy = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        decoy.replaceKey("/Title", QPDFObjectHandle::newString(c->decoyTitle));
        decoy.replaceKey("/Parent", outlines);
        decoy.replaceKey("/Dest", item.getKey("/Dest"));  // a decoy's range holds no hit
        QPDFObjectHandle prev = item.getKey("/Prev");
        decoy.replaceKey("/Next", item);
        item.replaceKey("/Prev", decoy);
        if (prev.isDictionary()) {
          decoy.replaceKey("/Prev", prev);
          prev.replaceKey("/Next", decoy);
        } else {
          outlines.replaceKey("/First", decoy);
        }
      }
      if (outlines.getKey("/Count").isInteger()) {
        outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(outlines.getKey("/Count").getIntValue() +
                                                                   static_cast<long long>(cases.size())));
      }
      const std::string out = scene.path("g.pdf");
      QPDFWriter w(q, out.c_str());
      w.write();
    }
    Viewer v;
    HostAVDoc doc2 = v.open(scene.path("g.pdf"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bookTitle);
      ASSERT_NE(placeOf(made, c.id).firstPage, 0);
      v.search(c.word, true);
      EXPECT_EQ(selectedPage(doc2), placeOf(made, c.id).firstPage);
      EXPECT_EQ(selectedTexts(doc2), (std::vector<std::string>{c.word}));
    }
    EXPECT_TRUE(v.user.messageBoxes().empty());
  });
}

}  // namespace
