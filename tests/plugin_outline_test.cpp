// Outline shapes that decide where a selected topic starts and ends, on
// manual pages of our own that groff typesets with their running head and
// foot and a bookmark per heading: sibling topics of one title spread over
// two pages, a parent stored as "3.0" titled like its children, sibling ids
// of every shape (letters in either case, numbers of any size, other
// characters, an empty last part), a list tag that reads as the next title,
// a bookmark whose title the page does not print, and bookmarks that lose
// their destinations; the same outline with its entries out of page order;
// and a shorter page whose outline gains a stray bookmark without a
// destination. Each case names the printed lines whose words the selected
// topic must highlight, and nothing else.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
#include "topics_file.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
namespace pdf = testkit::pdf;

namespace {

struct Heading {
  std::string id, title;
  int level;         // 1 a section (.SH), 2 a subsection (.SS)
  bool printed;      // false: a bookmark at a paragraph, no heading
  std::string text;  // one sentence
  bool newPage = false;
  // A list entry after the text (.TP): a tag longer than the indent, on a
  // line of its own, and its text.
  std::string tag = {}, tagText = {};
};

// Page 1: DESCRIPTION with "Example", "Planting"; page 2: two more
// "Example", then "Options" stored as 3.0 with three "Options" below it;
// page 3: lettered ids below a list tag that reads as the next section's
// title, and a bookmark "Notes" that only its parent's heading prints;
// pages 4 and 5: pairs of sibling subsections of one title whose ids no
// reading of numbers and letters puts in book order; page 6 (the last):
// three "Bugs", the last two to lose their destinations.
std::vector<Heading> plotManual() {
  return {
      {"1", "NAME", 1, true, "plot lays out a garden plot."},
      {"2", "DESCRIPTION", 1, true, "Plot draws the beds of a garden and the rows in them."},
      {"2.1", "Example", 2, true, "Sow the carrots in rows."},
      {"2.2", "Planting", 2, true, "Plant the bulbs in rows."},
      {"2.3", "Example", 2, true, "Sow the beans in rows.", true},
      {"2.4", "Example", 2, true, "Sow the peas in rows."},
      {"3.0", "Options", 1, true, "Every bed takes water."},
      {"3.1", "Options", 2, true, "Water the roses daily."},
      {"3.2", "Options", 2, true, "Water the lilies daily."},
      {"3.3", "Options", 2, true, "Water the tulips daily."},
      {"4", "Tips", 1, true, "A few tips for the plot.", true, "Schedule", "tells when each step is done."},
      {"4.a", "Tip", 2, true, "Keep the spade sharp."},
      {"4.b", "Tip", 2, true, "Keep the spade dry."},
      {"5", "Schedule", 1, true, "The steps of a season."},
      {"5.1", "Step", 2, true, "Dig the beds at dusk."},
      {"5.1a", "Step", 2, true, "Rake the beds at dusk."},
      {"5.2", "Step", 2, true, "Sow the beds at dusk."},
      {"6", "Notes", 1, true, "Every plot keeps notes."},
      {"6.1", "Notes", 2, false, "Roses take water at dusk."},
      {"7", "Seeds", 1, true, "Seeds keep best in a cool shed.", true},
      {"7.A", "Seed", 2, true, "Soak the seeds overnight."},
      {"7.B", "Seed", 2, true, "Dry the seeds overnight."},
      {"8", "Beds", 1, true, "Each bed is dug in spring."},
      {"8.1", "Bed", 2, true, "Rake the first bed at noon."},
      {"8.1a", "Bed", 2, true, "Rake the second bed at noon."},
      {"8.1ab", "Bed", 2, true, "Rake the third bed at noon."},
      {"8.1_", "Bed", 2, true, "Rake the fourth bed at noon."},
      {"9", "Tools", 1, true, "Tools hang in the shed."},
      {"9.1", "Tool", 2, true, "Oil the hoe in winter."},
      {"9.", "Tool", 2, true, "Oil the rake in winter."},
      {"10", "Herbs", 1, true, "Herbs grow by the door.", true},
      {"10.1", "Herb", 2, true, "Cut the mint in June."},
      {"10.a", "Herb", 2, true, "Cut the sage in June."},
      {"11", "Trees", 1, true, "Trees shade the beds."},
      {"11.1", "Tree", 2, true, "Prune the apple in March."},
      {"11.999999999", "Tree", 2, true, "Prune the pear in March."},
      {"12", "Vines", 1, true, "Vines climb the fence."},
      {"12.9", "Vine", 2, true, "Tie the hops in April."},
      {"12.1500", "Vine", 2, true, "Tie the grapes in April."},
      {"13", "Weeds", 1, true, "Weeds come back every year."},
      {"13.1", "Weed", 2, true, "Pull the nettles in August."},
      {"13.12345678901", "Weed", 2, true, "Pull the thistles in August."},
      {"14", "Bugs", 1, true, "A bed may dry out.", true},
      {"14.1", "Bugs", 2, true, "Prune the hedges."},
      {"14.2", "Bugs", 2, true, "Feed the hedges."},
  };
}

void typesetManual(const std::vector<Heading>& headings, const fs::path& roffPath, const fs::path& out) {
  std::ofstream roff(roffPath);
  roff << ".TH PLOT 1 \"December 2026\" \"plot 1.0\" \"User Commands\"\n";
  for (const Heading& h : headings) {
    if (h.newPage) roff << ".bp\n";
    if (h.printed)
      roff << (h.level == 1 ? ".SH " : ".SS ") << h.title << "\n";
    else
      roff << ".PP\n";
    roff << ".pdfbookmark " << h.level << " " << h.title << "\n" << h.text << "\n";
    if (!h.tag.empty()) roff << ".TP\n.B " << h.tag << "\n" << h.tagText << "\n";
  }
  roff.close();
  const std::string command = "groff -mpdf -man -Tpdf '" + roffPath.string() + "' > '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("groff failed");
}

std::string topicsFile(const std::vector<Heading>& headings) {
  std::string topics = "plot manual\n";
  for (const Heading& h : headings) {
    topics += "\n@" + h.id + " " + h.title + "\n" + h.text + "\n";
    if (!h.tag.empty()) topics += "\n" + h.tag + " " + h.tagText + "\n";
  }
  return topics;
}

// The entries of a parent's outline level, relinked in the given order.
void relink(QPDFObjectHandle parent, const std::vector<QPDFObjectHandle>& kids) {
  parent.replaceKey("/First", kids.front());
  parent.replaceKey("/Last", kids.back());
  for (std::size_t k = 0; k < kids.size(); ++k) {
    QPDFObjectHandle entry = kids[k];
    entry.replaceKey("/Parent", parent);
    if (k > 0)
      entry.replaceKey("/Prev", kids[k - 1]);
    else
      entry.removeKey("/Prev");
    if (k + 1 < kids.size())
      entry.replaceKey("/Next", kids[k + 1]);
    else
      entry.removeKey("/Next");
  }
}

std::vector<QPDFObjectHandle> handles(const std::vector<QPDFOutlineObjectHelper>& kids) {
  std::vector<QPDFObjectHandle> out;
  for (const QPDFOutlineObjectHelper& kid : kids) out.push_back(kid.getObjectHandle());
  return out;
}

void dropDestination(QPDFObjectHandle entry) {
  entry.removeKey("/Dest");
  entry.removeKey("/A");
}

// What a user may do to groff's PDF with qpdf: the entries below the last
// section lose their destinations; with outOfOrder, "Planting" moves after
// the second "Example" (an outline out of page order).
void editOutline(const fs::path& in, const fs::path& out, bool outOfOrder) {
  QPDF q;
  q.processFile(in.c_str());
  QPDFOutlineDocumentHelper outline(q);
  for (QPDFOutlineObjectHelper& top : outline.getTopLevelOutlines()) {
    std::vector<QPDFOutlineObjectHelper> kids = top.getKids();
    if (top.getTitle() == "Bugs") {
      for (QPDFOutlineObjectHelper& kid : kids) dropDestination(kid.getObjectHandle());
    }
    if (outOfOrder && top.getTitle() == "DESCRIPTION") {
      if (kids.size() != 4 || kids[1].getTitle() != "Planting")
        throw std::runtime_error("unexpected outline");
      relink(top.getObjectHandle(), handles({kids[0], kids[2], kids[1], kids[3]}));
    }
  }
  QPDFWriter writer(q, out.c_str());
  writer.write();
}

// Page 1: "Intro" with two subsections "Harvest"; page 2 (the last):
// "Usage" and "Notes", with notesTwice a subsection "Notes" below it. July is
// also named on page 2 (in Notes), where the edited outline sends the first
// "Harvest", which the search shows first.
std::vector<Heading> orchardManual(bool notesTwice) {
  std::vector<Heading> headings = {
      {"1", "Intro", 1, true, "The orchard grows figs and plums."},
      {"1.1", "Harvest", 2, true, "Pick the figs in July."},
      {"1.2", "Harvest", 2, true, "Pick the plums in July."},
      {"2", "Usage", 1, true, "Cut the mango in slices.", true},
      {"3", "Notes", 1, true, "A ripe mango smells sweet in July."},
  };
  if (notesTwice) headings.push_back({"3.1", "Notes", 2, true, "Dry the mango stones."});
  return headings;
}

// What a user may do to the orchard page's outline with qpdf: a stray
// bookmark "Notes" without a destination goes first (or, with
// strayAfterIntro, right after "Intro" and its subsections); the first
// "Harvest" is sent to the last page and the second loses its destination.
void editOrchardOutline(const fs::path& in, const fs::path& out, bool strayAfterIntro) {
  QPDF q;
  q.processFile(in.c_str());
  QPDFOutlineDocumentHelper outline(q);
  std::vector<QPDFOutlineObjectHelper> tops = outline.getTopLevelOutlines();
  if (tops.size() != 3 || tops[0].getTitle() != "Intro" || tops[0].getKids().size() != 2)
    throw std::runtime_error("unexpected outline");
  QPDFObjectHandle first = tops[0].getKids()[0].getObjectHandle();
  dropDestination(first);
  first.replaceKey("/Dest",
                   QPDFObjectHandle::newArray({q.getAllPages().back(), QPDFObjectHandle::newName("/Fit")}));
  dropDestination(tops[0].getKids()[1].getObjectHandle());
  QPDFObjectHandle stray = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
  stray.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Notes"));
  std::vector<QPDFObjectHandle> order = handles(tops);
  order.insert(order.begin() + (strayAfterIntro ? 1 : 0), stray);
  QPDFObjectHandle root = q.getRoot().getKey("/Outlines");
  relink(root, order);
  if (root.hasKey("/Count") && root.getKey("/Count").isInteger())
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(root.getKey("/Count").getIntValue() + 1));
  QPDFWriter writer(q, out.c_str());
  writer.write();
}

// A typeset manual with its book, its outline edited by `edit`.
std::string manualPdf(const fs::path& folder, const std::string& name, const std::vector<Heading>& headings,
                      const std::function<void(const fs::path&, const fs::path&)>& edit) {
  const fs::path typeset = folder / (name + "-groff.pdf"), edited = folder / (name + "-edited.pdf");
  const fs::path out = folder / (name + ".pdf");
  typesetManual(headings, folder / (name + ".1"), typeset);
  edit(typeset, edited);
  const pdf::SourceDocument source = pdf::topicsDocument(topicsFile(headings));
  if (source.topics.size() != headings.size()) throw std::runtime_error("topics file misread");
  pdf::embedBook(edited.string(), pdf::writeSourceBook(source).bytes, out.string());
  return out.string();
}

std::string plotPdf(const fs::path& folder, bool outOfOrder) {
  return manualPdf(folder, outOfOrder ? "plot-reordered" : "plot", plotManual(),
                   [&](const fs::path& in, const fs::path& out) { editOutline(in, out, outOfOrder); });
}

std::string orchardPdf(const fs::path& folder, bool strayAfterIntro) {
  return manualPdf(
      folder, strayAfterIntro ? "orchard-stray-second" : "orchard", orchardManual(!strayAfterIntro),
      [&](const fs::path& in, const fs::path& out) { editOrchardOutline(in, out, strayAfterIntro); });
}

// A printed word: the page (from 0), the line it stands on (its words joined
// by blanks), and the word as printed.
struct PrintedWord {
  int page;
  std::string line, word;
};

// Page -> index of each printed word on its page.
std::map<int, std::vector<int>> wordIndexes(HostPDDoc doc, const std::vector<PrintedWord>& printed) {
  std::map<int, std::vector<int>> out;
  for (const PrintedWord& p : printed) {
    const auto words = tavik::host::pageWords(doc, p.page);
    int found = -1;
    for (std::size_t start = 0, end; start < words.size(); start = end) {
      std::string line;
      for (end = start; end < words.size();) {
        line += (end > start ? " " : "") + words[end].text;
        if (words[end++].group1 & 0x8000) break;
      }
      if (line != p.line) continue;
      for (std::size_t i = start; i < end; ++i) {
        if (words[i].text == p.word) found = static_cast<int>(i);
      }
    }
    if (found < 0) {
      ADD_FAILURE() << "no line \"" << p.line << "\" on page " << p.page;
      continue;
    }
    out[p.page].push_back(found);
  }
  return out;
}

struct Case {
  std::string query, id;
  std::vector<PrintedWord> expected;
  // Message boxes (caption: message) that the search's display of its first
  // result shows; none at the selection.
  std::vector<std::string> searchBoxes = {};
};

// Searches each query, selects the topic and compares what it highlights.
void runCases(const std::string& pdfPath, const std::vector<Case>& cases) {
  LoadedViewer v;
  HostAVDoc doc = v.host.openDocument(pdfPath);
  ASSERT_NE(doc, nullptr);
  HostPDDoc pd = tavik::host::pdDocOf(doc);
  ASSERT_EQ(tavik::host::pageWords(pd, 1).front().text, "PLOT");  // groff's running head
  ASSERT_TRUE(v.host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
  ASSERT_TRUE(v.user.choose("Exact"));
  const auto* record = static_cast<const SearchInformation*>(v.host.registrations().at(0).clientData);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " in " + c.id);
    const std::size_t boxes = v.user.messageBoxes().size();
    v.user.typeQuery(c.query);
    ASSERT_TRUE(v.user.press("Search"));
    std::vector<std::string> searchBoxes;
    for (std::size_t k = boxes; k < v.user.messageBoxes().size(); ++k)
      searchBoxes.push_back(v.user.messageBoxes()[k].caption + ": " + v.user.messageBoxes()[k].message);
    EXPECT_EQ(searchBoxes, c.searchBoxes);
    const std::size_t boxesAtSearch = v.user.messageBoxes().size();
    int entry = -1;
    for (std::size_t k = 0; k < record->results.size(); ++k) {
      if (record->results[k][0] == c.id) entry = static_cast<int>(k);
    }
    ASSERT_GE(entry, 0) << "the topic is not listed";
    ASSERT_TRUE(v.user.selectResult(entry));
    EXPECT_EQ(shownPages(v.user, doc), wordIndexes(pd, c.expected));
    // None at the selection.
    for (std::size_t k = boxesAtSearch; k < v.user.messageBoxes().size(); ++k)
      ADD_FAILURE() << v.user.messageBoxes()[k].caption << ": " << v.user.messageBoxes()[k].message;
  }
}

// Runs the cases on the PDF that `pdf` writes into a folder of its own,
// which the viewer also takes for its data; the folder is removed after.
void runCasesIn(const std::string& stem, const std::function<std::string(const fs::path&)>& pdf,
                const std::vector<Case>& cases) {
  const fs::path folder = fs::path(ht::tempPdfPath(stem)).replace_extension();
  fs::create_directories(folder / "data");
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  runCases(pdf(folder), cases);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Runs the cases on a typeset manual of these headings, its outline edited
// by `edit`, in a folder of its own named after it.
void runManualCases(const std::string& name, const std::vector<Heading>& headings,
                    const std::function<void(const fs::path&, const fs::path&)>& edit,
                    const std::vector<Case>& cases) {
  runCasesIn(
      "tavik-outline-" + name, [&](const fs::path& folder) { return manualPdf(folder, name, headings, edit); },
      cases);
}

TEST(OutlineRules, EachBookmarkOfARepeatedTitleTakesItsOwnLine) {
  const std::vector<Case> cases = {
      // Three sibling topics of one title, the first on page 1, the others
      // on page 2: each at its own line.
      {"rows", "2.1", {{0, "Sow the carrots in rows.", "rows."}}},
      {"rows", "2.3", {{1, "Sow the beans in rows.", "rows."}}},
      {"rows", "2.4", {{1, "Sow the peas in rows.", "rows."}}},
      // The parent "3.0" and its three children have one title.
      {"daily", "3.1", {{1, "Water the roses daily.", "daily."}}},
      {"daily", "3.2", {{1, "Water the lilies daily.", "daily."}}},
      {"daily", "3.3", {{1, "Water the tulips daily.", "daily."}}},
      // Ids whose last part is a letter, or a number and a letter.
      {"spade", "4.a", {{2, "Keep the spade sharp.", "spade"}}},
      // The next title, "Schedule", is also a list tag above the topic: the
      // topic ends at the heading after its own title line.
      {"spade", "4.b", {{2, "Keep the spade dry.", "spade"}}},
      {"dusk", "5.1", {{2, "Dig the beds at dusk.", "dusk."}}},
      {"dusk", "5.1a", {{2, "Rake the beds at dusk.", "dusk."}}},
      {"dusk", "5.2", {{2, "Sow the beds at dusk.", "dusk."}}},
      // Two bookmarks "Notes" on a page that prints the title once: the
      // second starts at that line, not at the page's top.
      {"dusk", "6.1", {{2, "Roses take water at dusk.", "dusk."}}},
      // Sibling ids of every shape take the bookmarks of their title in
      // the book's order: upper-case letters; a number with two letters,
      // or with another character; an empty last part ("9." under "9").
      {"overnight", "7.A", {{3, "Soak the seeds overnight.", "overnight."}}},
      {"overnight", "7.B", {{3, "Dry the seeds overnight.", "overnight."}}},
      {"noon", "8.1a", {{3, "Rake the second bed at noon.", "noon."}}},
      {"noon", "8.1ab", {{3, "Rake the third bed at noon.", "noon."}}},
      {"noon", "8.1_", {{3, "Rake the fourth bed at noon.", "noon."}}},
      {"winter", "9.1", {{3, "Oil the hoe in winter.", "winter."}}},
      {"winter", "9.", {{3, "Oil the rake in winter.", "winter."}}},
      // A letter after a number, numbers of any size, far apart or of ten
      // and more digits: each after the sibling before it in the book.
      {"June", "10.a", {{4, "Cut the sage in June.", "June."}}},
      {"March", "11.999999999", {{4, "Prune the pear in March.", "March."}}},
      {"April", "12.9", {{4, "Tie the hops in April.", "April."}}},
      {"April", "12.1500", {{4, "Tie the grapes in April.", "April."}}},
      {"August", "13.12345678901", {{4, "Pull the thistles in August.", "August."}}},
      // The next bookmark has the topic's title and no destination: the
      // topic ends at that bookmark's line.
      {"dry", "14", {{5, "A bed may dry out.", "dry"}}},
      // A topic without a destination (taken from the first page on), ended
      // by another one of its title without a destination: it runs to that
      // one's line.
      {"hedges", "14.1", {{5, "Prune the hedges.", "hedges."}}},
  };
  TAVIK_IN_FRESH_PROCESS(runCasesIn(
      "tavik-outline", [](const fs::path& folder) { return plotPdf(folder, false); }, cases));
}

// "Planting" (page 1) moved between the two "Example" of page 2: it runs to
// the second one's line, over the first one's text.
TEST(OutlineRules, AnOutlineOutOfPageOrderEndsATopicAtItsNextBookmarksLine) {
  const std::vector<Case> cases = {
      {"rows", "2.2", {{0, "Plant the bulbs in rows.", "rows."}, {1, "Sow the beans in rows.", "rows."}}},
  };
  TAVIK_IN_FRESH_PROCESS(runCasesIn(
      "tavik-outline-order", [](const fs::path& folder) { return plotPdf(folder, true); }, cases));
}

// A stray "Notes" without a destination, first in the outline, can stand
// only before "Intro" on page 1: "Usage" ends at the first of the two
// "Notes" lines of page 2. A second "Harvest" without a destination starts
// where page 1 prints the title first, since the first "Harvest" leads to
// the last page.
TEST(OutlineRules, ABookmarkWithoutADestinationCountsOnlyWhereItCanStand) {
  const std::vector<Case> cases = {
      {"mango", "2", {{1, "Cut the mango in slices.", "mango"}}},
      // The search first shows 1.1, whose bookmark leads to page 2: it ends
      // there at Usage's title line, the next bookmark with a destination,
      // so none of the July of page 2 (Notes') is its.
      {"July",
       "1.2",
       {{0, "Pick the figs in July.", "July."}, {0, "Pick the plums in July.", "July."}},
       {"Possible Indexing or Searching Error: Failed to locate and highlight Search Term in Selected Topic\n"
        "  (About.htm->The Tessarin ZarvoTavik FAQ)"}},
  };
  TAVIK_IN_FRESH_PROCESS(runCasesIn(
      "tavik-outline-stray", [](const fs::path& folder) { return orchardPdf(folder, false); }, cases));
}

// The stray "Notes" right after "Intro" may stand on page 2, before the
// "Notes" that page prints only once: "Usage" still ends at that line.
TEST(OutlineRules, ATopicEndsAtTheNextTitleLineItsPagePrints) {
  const std::vector<Case> cases = {
      {"mango", "2", {{1, "Cut the mango in slices.", "mango"}}},
  };
  TAVIK_IN_FRESH_PROCESS(runCasesIn(
      "tavik-outline-stray-second", [](const fs::path& folder) { return orchardPdf(folder, true); }, cases));
}

// What a user may do to a first-level outline with qpdf: the entry at
// `lose` (when not negative) loses its destination, and a stray entry with
// strayTitle and no destination goes in at strayAt (when not negative).
void editTopLevel(const fs::path& in, const fs::path& out, int lose, const std::string& strayTitle,
                  int strayAt) {
  QPDF q;
  q.processFile(in.c_str());
  QPDFOutlineDocumentHelper outline(q);
  std::vector<QPDFObjectHandle> order = handles(outline.getTopLevelOutlines());
  if (lose >= static_cast<int>(order.size()) || strayAt > static_cast<int>(order.size()))
    throw std::runtime_error("unexpected outline");
  if (lose >= 0) dropDestination(order[static_cast<std::size_t>(lose)]);
  if (strayAt >= 0) {
    QPDFObjectHandle stray = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    stray.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(strayTitle));
    order.insert(order.begin() + strayAt, stray);
    QPDFObjectHandle root = q.getRoot().getKey("/Outlines");
    relink(root, order);
    if (root.hasKey("/Count") && root.getKey("/Count").isInteger())
      root.replaceKey("/Count", QPDFObjectHandle::newInteger(root.getKey("/Count").getIntValue() + 1));
  }
  QPDFWriter writer(q, out.c_str());
  writer.write();
}

// [Intro p1, Notes p1, Usage p2, Notes (no destination), Tips p2, Notes p3]:
// a topic whose next bookmark leads nowhere ends at the next one that leads
// somewhere, here Tips' title line on Usage's own page; Tips is not cut.
TEST(OutlineRules, AnEndBookmarkWithoutADestinationEndsTheTopicAtTheNextOneWithOne) {
  const std::vector<Heading> headings = {
      {"1", "Intro", 1, true, "The orchard grows figs."},
      {"2", "Notes", 1, true, "Figs keep a week."},
      {"3", "Usage", 1, true, "Cut the mango in slices.", true},
      {"4", "Tips", 1, true, "Keep the mango cool."},
      {"5", "Notes", 1, true, "A ripe plum smells sweet.", true},
  };
  const std::vector<Case> cases = {
      {"mango", "3", {{1, "Cut the mango in slices.", "mango"}}},
      {"mango", "4", {{1, "Keep the mango cool.", "mango"}}},
  };
  TAVIK_IN_FRESH_PROCESS(runManualCases(
      "undirected-end", headings,
      [](const fs::path& in, const fs::path& out) { editTopLevel(in, out, -1, "Notes", 3); }, cases));
}

// [Intro p1, Options p2, Example (no destination), Files p3, Example p3],
// page 3 printing both "Example" headings: the first stands between the
// pages around it, on page 3, so the second Example starts at the second
// "Example" line of page 3 and Files ends there.
TEST(OutlineRules, ABookmarkWithoutADestinationAfterTheFirstOneWithOneCountsOnItsPage) {
  const std::vector<Heading> headings = {
      {"1", "Intro", 1, true, "The shed holds the tools."},
      {"2", "Options", 1, true, "Options change the plot.", true},
      {"3", "Example", 1, true, "Hang the lantern by the gate.", true},
      {"4", "Files", 1, true, "Files list the lantern oil."},
      {"5", "Example", 1, true, "Hang the lantern by the door."},
  };
  const std::vector<Case> cases = {
      {"lantern", "5", {{2, "Hang the lantern by the door.", "lantern"}}},
      {"lantern", "4", {{2, "Files list the lantern oil.", "lantern"}}},
  };
  TAVIK_IN_FRESH_PROCESS(runManualCases(
      "undirected-after", headings,
      [](const fs::path& in, const fs::path& out) { editTopLevel(in, out, 2, "", -1); }, cases));
}

// First-level topics of one title: two "NOTES" sections, and between them a
// "3.0" NOTES that stands for a first part 3 the book lacks, with a
// subsection. Each takes the bookmark of its place among them.
TEST(OutlineRules, FirstLevelTopicsOfOneTitleTakeTheirOwnBookmarks) {
  const std::vector<Heading> headings = {
      {"1", "NAME", 1, true, "notes keeps lists."},
      {"2", "NOTES", 1, true, "The first list names the lantern."},
      {"3.0", "NOTES", 1, true, "The second list names the lantern.", true},
      {"3.1", "Details", 2, true, "The details name the lantern."},
      {"4", "NOTES", 1, true, "The last list names the lantern.", true},
  };
  const std::vector<Case> cases = {
      {"lantern", "2", {{0, "The first list names the lantern.", "lantern."}}},
      {"lantern", "3.1", {{1, "The details name the lantern.", "lantern."}}},
      {"lantern", "4", {{2, "The last list names the lantern.", "lantern."}}},
  };
  TAVIK_IN_FRESH_PROCESS(runManualCases(
      "first-level", headings, [](const fs::path& in, const fs::path& out) { fs::copy_file(in, out); },
      cases));
}

}  // namespace
