// End to end on a PDF that groff typeset from a Debian manual page, with a
// real outline (groff's pdfmark bookmarks, one per section) and a book of
// the page's sections embedded by our test kit: selecting a topic highlights
// exactly its hit words on each of its pages, the page list moves between
// them, and the highlight drawn on the rendered page lies on those words.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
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
using tavik::host::DialogUser;
using tavik::host::ViewerHost;

namespace {

const std::string kManPage = "/usr/share/man/man1/ls.1.gz";
const std::vector<std::string> kSections = {"NAME",           "SYNOPSIS",  "DESCRIPTION", "AUTHOR",
                                            "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"};

// A word cut at the first punctuation mark that ends a hit word (closing
// quotation marks included).
std::string cutAtPunctuation(const std::string& text) {
  std::string cut = text.substr(0, text.find_first_of(",.;:?!)('\""));
  for (const char* mark : {"\xE2\x80\x99", "\xE2\x80\x9D"}) cut = cut.substr(0, cut.find(mark));
  return cut;
}

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

// The topics file of the manual page: its sections as groff prints them to a
// terminal (lines long enough that nothing is hyphenated), one topic each.
std::string topicsOfManPage() {
  std::istringstream text(run("zcat " + kManPage + " | groff -man -Tutf8 -P-cbou -rLL=3000n 2>/dev/null"));
  std::string topics = "ls manual\n", line;
  int id = 0;
  while (std::getline(text, line)) {
    if (!line.empty() && line[0] != ' ') {
      auto it = std::find(kSections.begin(), kSections.end(), line);
      if (it != kSections.end()) topics += "\n@" + std::to_string(++id) + " " + line + "\n";
      continue;  // header and footer lines
    }
    if (id == 0) continue;
    const std::size_t start = line.find_first_not_of(' ');
    topics += start == std::string::npos ? "\n" : line.substr(start) + "\n";
  }
  return topics;
}

// groff typesets the page to PDF with a bookmark for each section.
void typeset(const std::string& out) {
  const std::string command =
      "zcat " + kManPage +
      " | sed -E 's/^\\.SH (.*)$/.SH \\1\\n.pdfbookmark 1 \\1/' | groff -mpdf -man -Tpdf > '" + out +
      "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("groff failed");
}

// Pages (from 0) the outline's entries lead to, by title.
std::map<std::string, int> outlinePages(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  QPDFOutlineDocumentHelper outline(q);
  const auto pages = q.getAllPages();
  std::map<std::string, int> out;
  for (auto& entry : outline.getTopLevelOutlines()) {
    QPDFObjectHandle dest = entry.getDest();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (dest.isArray() && dest.getArrayItem(0).getObjGen() == pages[i].getObjGen()) {
        out[entry.getTitle()] = static_cast<int>(i);
      }
    }
  }
  return out;
}

// The words of a topic that read as the hit word once cut at the first
// punctuation mark (an option's leading dashes aside): page -> word
// indexes. The topic runs from the line that starts with its title to the
// line that starts with the next one.
std::map<int, std::vector<int>> wordsOfTopic(HostPDDoc doc, int firstPage, int lastPage,
                                             const std::string& title, const std::string& nextTitle,
                                             const std::string& hit) {
  std::map<int, std::vector<int>> out;
  bool inside = false;
  for (int p = firstPage; p <= lastPage; ++p) {
    const auto words = tavik::host::pageWords(doc, p);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const bool lineStart = i == 0 || (words[i - 1].group1 & 0x8000);
      const std::string first = title.substr(0, title.find(' '));
      const std::string next = nextTitle.substr(0, nextTitle.find(' '));
      if (lineStart && words[i].text == first && !inside)
        inside = true;
      else if (lineStart && !next.empty() && words[i].text == next && inside)
        return out;
      if (!inside) continue;
      const std::string cut = cutAtPunctuation(words[i].text);
      const std::size_t letters = cut.find_first_not_of('-');  // an option's dashes ("--directory")
      if (cut == hit || (letters != std::string::npos && cut.substr(letters) == hit)) {
        out[p].push_back(static_cast<int>(i));
      }
    }
  }
  return out;
}

wxImage loadPng(const std::string& path) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return image;
}

TEST(ThirdPartyPdf, SelectedTopicsHighlightTheirHitWordsOnTheirPages) {
  if (!fs::exists(kManPage)) GTEST_SKIP() << "no " << kManPage;
  TAVIK_IN_FRESH_PROCESS({
    const fs::path folder = fs::path(ht::tempPdfPath("tavik-groff")).replace_extension();
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    const std::string typesetPdf = (folder / "ls-groff.pdf").string();
    const std::string pdfPath = (folder / "ls.pdf").string();
    typeset(typesetPdf);
    const pdf::SourceDocument source = pdf::topicsDocument(topicsOfManPage());
    ASSERT_EQ(source.topics.size(), kSections.size());
    pdf::embedBook(typesetPdf, pdf::writeSourceBook(source).bytes, pdfPath);
    const auto pages = outlinePages(pdfPath);
    ASSERT_EQ(pages.size(), kSections.size());

    LoadedViewer v;
    HostAVDoc doc = v.host.openDocument(pdfPath);
    ASSERT_NE(doc, nullptr);
    HostPDDoc pd = tavik::host::pdDocOf(doc);
    ASSERT_TRUE(v.host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    v.user.choose("Exact");
    v.user.typeQuery("directory");
    ASSERT_TRUE(v.user.press("Search"));
    const auto titles = v.user.resultTitles();

    // A topic on one page and one over several.
    for (const std::string& topic : {std::string("NAME"), std::string("DESCRIPTION")}) {
      SCOPED_TRACE(topic);
      const auto it = std::find(titles.begin(), titles.end(), topic);
      ASSERT_NE(it, titles.end());
      ASSERT_TRUE(v.user.selectResult(static_cast<int>(it - titles.begin())));
      const std::string next = kSections[static_cast<std::size_t>(
          std::find(kSections.begin(), kSections.end(), topic) - kSections.begin() + 1)];
      const auto expected = wordsOfTopic(pd, pages.at(topic), pages.at(next), topic, next, "directory");
      ASSERT_FALSE(expected.empty());

      std::map<int, std::vector<int>> shown;
      if (expected.size() > 1) {
        EXPECT_TRUE(v.user.pagesShown());
        std::vector<std::string> labels;
        for (const auto& [page, words] : expected) labels.push_back(std::to_string(page + 1));
        EXPECT_EQ(v.user.pageLabels(), labels);
        for (const std::string& label : labels) {
          ASSERT_TRUE(v.user.choosePage(label));
          EXPECT_EQ(tavik::host::viewState(doc).first + 1, std::stoi(label));
          auto sel = tavik::host::selectionOf(doc);
          ASSERT_TRUE(sel.has_value());
          shown[sel->page] = sel->words;
        }
      } else {
        EXPECT_FALSE(v.user.pagesShown());
        auto sel = tavik::host::selectionOf(doc);
        ASSERT_TRUE(sel.has_value());
        shown[sel->page] = sel->words;
      }
      EXPECT_EQ(shown, expected);
    }
    EXPECT_TRUE(v.user.messageBoxes().empty());

    // The highlight on the rendered page: every pixel it changes lies in a
    // selected word's box, and every selected word has changed pixels.
    auto sel = tavik::host::selectionOf(doc);
    ASSERT_TRUE(sel.has_value());
    const double dpi = 144, scale = dpi / 72;
    const std::string lit = (folder / "lit.png").string(), plain = (folder / "plain.png").string();
    tavik::host::renderPage(doc, sel->page, lit, dpi);
    reinterpret_cast<hostentry::ClearSelection::Fn>(v.host.table(HostTableId::AcroView)[60])(doc, 1);
    tavik::host::renderPage(doc, sel->page, plain, dpi);
    const wxImage a = loadPng(lit), b = loadPng(plain);
    ASSERT_TRUE(a.IsOk() && b.IsOk());
    ASSERT_EQ(a.GetSize(), b.GetSize());
    const auto words = tavik::host::pageWords(pd, sel->page);
    const double height = a.GetHeight() / scale;  // groff's paper is not Letter
    std::vector<int> changedInWord(sel->words.size(), 0);
    int outside = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
      for (int x = 0; x < a.GetWidth(); ++x) {
        if (a.GetRed(x, y) == b.GetRed(x, y) && a.GetGreen(x, y) == b.GetGreen(x, y) &&
            a.GetBlue(x, y) == b.GetBlue(x, y))
          continue;
        bool in = false;
        for (std::size_t k = 0; k < sel->words.size(); ++k) {
          const auto& w = words[static_cast<std::size_t>(sel->words[k])];
          if (x >= w.left * scale - 1 && x <= w.right * scale + 1 && y >= (height - w.top) * scale - 1 &&
              y <= (height - w.bottom) * scale + 1) {
            in = true;
            ++changedInWord[k];
          }
        }
        outside += in ? 0 : 1;
      }
    }
    EXPECT_EQ(outside, 0);
    for (int n : changedInWord) EXPECT_GT(n, 0);
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
}

// A manual page of our own, typeset by groff with a bookmark per section
// (level 2 for a subsection), and the same sections as a book. Its words and
// titles are the ones ordinary typesetting makes hard: names with "_" and
// "|", options with one or two leading dashes (printed with hyphens, and
// once with real minus signs), words hyphenated at line ends and one at a
// page's foot, an apostrophe printed as a right quotation mark, a grave
// accent printed as an opening one, an em dash that the bookmark writes as a
// hyphen, a joined word with an apostrophe before its hyphen, a subsection
// with the title of its section and two sibling subsections with one title
// (each on one page), a line that starts with the next title's words and
// goes on, a section that starts at the foot of a page and ends near the top
// of the next one, and the outline's last section. The manual has no running
// heads, so the word broken at a page's foot ends its page. After
// typesetting, one bookmark loses its destination and the pages get the
// labels 3, 1, 3, A (a range without a start number, letters). In the book,
// one section's title line holds its tag and a blank, no title.
struct Section {
  std::string id, roffTitle, title;
  int level;
  std::vector<std::string> roff;  // body lines
};

// Filler prose; brokenAt puts "self-contained" before that word.
std::string fieldParagraph(int p, int brokenAt = -1) {
  static const char* const kWords[] = {"the", "bed",      "of",    "every", "plant",  "in",
                                       "a",   "row",      "and",   "each",  "border", "that",
                                       "a",   "gardener", "keeps", "near",  "water"};
  std::string out;
  for (int k = 0; k < 70; ++k) {
    if (k == brokenAt) out += " self-contained";
    out += (out.empty() ? "" : " ") + std::string(kWords[(p * 7 + k * k * 3 + k) % 17]);
    if (k % 9 == 4) out += " requires";
  }
  return out + ".";
}

const std::string kTendHeader = "TEND 1 \"December 2026\" \"tend 1.0\" \"User Commands\"";

std::vector<Section> gardenManual() {
  std::vector<std::string> description;
  for (int p = 0; p < 29; ++p) {
    if (p) description.push_back(".PP");
    description.push_back(fieldParagraph(p, p == 11 ? 34 : -1));  // groff breaks it at page 1's foot
  }
  std::vector<std::string> panic = {"A bed that dies is dug again in spring; don't panic."};
  for (int p = 0; p < 2; ++p) {
    panic.push_back(".PP");
    panic.push_back(fieldParagraph(100 + p));
  }
  panic.push_back(".PP");
  panic.push_back("Weeds come back each spring too; never panic.");
  return {
      {"1", "NAME", "NAME", 1, {"tend \\- look after a garden from the shell"}},
      {"2", "DESCRIPTION", "DESCRIPTION", 1, description},
      {"3",
       "Options",
       "Options",
       1,
       {".TP", ".B \\-\\-login", "reads the gardener's login plan before the beds.", ".TP",
        ".B \\-\\-no\\-check\\-certificate", "fetches the seed catalogue without checking its certificate.",
        ".TP", ".BI \\-\\-sort= WORD", "sort the beds by WORD."}},
      {"3.1", "Options", "Options", 2, {"Options may be given in any order; the last wins."}},
      {"4",
       "\\-\\-sort and \\-\\-color",
       "--sort and --color",
       1,
       {"With both, the beds are sorted and coloured; sort comes first."}},
      {"5",
       "ENVIRONMENT",
       "ENVIRONMENT",
       1,
       {"Exit status of the last bed is kept in TEND_STATUS.", ".TP", ".B PROMPT_COMMAND",
        "is run before each bed is tended.", ".TP", ".B POSIXLY_CORRECT", "makes tend strict.", ".TP",
        ".B PROMPT_*", "variables are passed on; try find|xargs to list them."}},
      {"6",
       "Exit status",
       "Exit status",
       1,
       {"Exit status is 0 when every bed was tended, and 1 when a bed was dry; do not panic."}},
      {"7", "Don't Panic", "Don't Panic", 1, panic},
      {"8", "Go", "Go", 1, {"Go waters every bed at once (twice in summer); do not panic."}},
      {"9", "FILES", "FILES", 1, {"The plan.txt file keeps the last watering time."}},
      {"10",
       "Simple `find|xargs` approach",
       "Simple `find|xargs` approach",
       1,
       {"Lists the beds of a plan."}},
      {"11", "Watering \\(em a schedule", "Watering - a schedule", 1, {"Lists the beds to water at dawn."}},
      {"12", "EXAMPLES", "EXAMPLES", 1, {"Two ways to end the \"day\"."}},
      {"12.1", "Example", "Example", 2, {"Water the roses at dusk."}},
      {"12.2", "Example", "Example", 2, {"Water the lilies at dusk."}},
      {"13",
       "TESTS",
       "TESTS",
       1,
       {".TP", ".B \\-name", "matches each bed by its name.", ".TP", ".B \\-v",
        "tells each bed as it is tended."}},
      {"14", "HISTORY", "HISTORY", 1, {"Before 1.0, \\(mi\\(milogin read the plan twice."}},
      {"15", "NOTES", "NOTES", 1, {"Beds marked don't-care get no care at all."}},
      {"16", "AUTHOR", "AUTHOR", 1, {"Written by a gardener."}},
      {"17", "SEE ALSO", "SEE ALSO", 1, {"water(1), weed(1), and the cookies.txt of the seed shop."}},
  };
}

// The text of a roff body line as the book holds it; a request that
// prints no text of its own (.TP, .PP, .bp) has none.
std::string plainOf(const std::string& line) {
  std::string text = line;
  if (text.rfind(".BI ", 0) == 0) {
    text = text.substr(4);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  } else if (text.rfind(".B ", 0) == 0) {
    text = text.substr(3);
  } else if (text.rfind(".", 0) == 0) {
    return "";
  }
  for (const char* dash : {"\\-", "\\(mi", "\\(em"}) {
    for (std::size_t at; (at = text.find(dash)) != std::string::npos;)
      text.replace(at, std::strlen(dash), "-");
  }
  return text;
}

// groff sets the manual page: `th` is its .TH line's arguments; without
// runningLines the page head and foot are left out; `pageMacros` follow
// (requests of the page's own on where its head and foot go and what they
// print).
void typesetManual(const std::string& th, bool runningLines, const std::vector<Section>& sections,
                   const std::string& roffPath, const std::string& out, const std::string& pageMacros = "") {
  std::ofstream roff(roffPath);
  roff << ".TH " << th << "\n";
  if (!runningLines) roff << ".de PT\n..\n.de BT\n..\n";
  roff << pageMacros;
  for (const Section& s : sections) {
    roff << (s.level == 1 ? ".SH " : ".SS ") << s.roffTitle << "\n.pdfbookmark " << s.level << " " << s.title
         << "\n";
    for (const std::string& line : s.roff) roff << line << "\n";
  }
  roff.close();
  const std::string command = "groff -mpdf -man -Tpdf '" + roffPath + "' > '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("groff failed");
}

// The sections as a topics file. A line that ends in "\c" goes on with the
// next line of text, whatever page it is printed on.
std::string manualTopics(const std::string& title, const std::vector<Section>& sections) {
  std::string topics = title + "\n";
  for (const Section& s : sections) {
    topics += "\n@" + s.id + " " + s.title + "\n";
    std::string pending;
    for (const std::string& line : s.roff) {
      const std::string text = plainOf(line);
      if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\c") == 0) {
        pending += text.substr(0, text.size() - 2);
        continue;
      }
      if (!pending.empty() && text.empty()) continue;
      topics += pending + text + "\n";
      pending.clear();
    }
    if (!pending.empty()) topics += pending + "\n";
  }
  return topics;
}

// The bookmark titled lostTitle loses its destination; page labels 3, 1, 3, A.
void editTypesetPdf(const std::string& in, const std::string& out, const std::string& lostTitle) {
  QPDF q;
  q.processFile(in.c_str());
  QPDFOutlineDocumentHelper outline(q);
  for (auto& entry : outline.getTopLevelOutlines()) {
    if (entry.getTitle() == lostTitle) {
      QPDFObjectHandle dict = entry.getObjectHandle();
      dict.removeKey("/Dest");
      dict.removeKey("/A");
    }
  }
  q.getRoot().replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /D /St 3 >> 1 << /S /D >> "
                                                                "2 << /S /D /St 3 >> 3 << /S /A >>] >>"));
  QPDFWriter writer(q, out.c_str());
  writer.write();
}

// The topic with that id in the result list, selected.
bool selectTopic(const ViewerHost& host, DialogUser& user, const std::string& id) {
  const auto* record = static_cast<const SearchInformation*>(host.registrations().at(0).clientData);
  for (std::size_t k = 0; k < record->results.size(); ++k) {
    if (record->results[k][0] == id) return user.selectResult(static_cast<int>(k));
  }
  return false;
}

// The words of a page that are lines apart: those printed at the height
// of `line`.
bool onLineOf(const tavik::host::WordInfo& w, const tavik::host::WordInfo& line) {
  return std::fabs(w.bottom - line.bottom) < (line.top - line.bottom) / 2;
}

// The indexes of a page's words of text. With runningLines, the page's
// first and last lines as printed (its top and bottom lines, wherever the
// word finder puts their words) are its running head and foot, and left out.
std::vector<int> textWordsOf(HostPDDoc doc, int page, bool runningLines) {
  const auto words = tavik::host::pageWords(doc, page);
  std::vector<int> out;
  if (words.empty()) return out;
  const auto [lowest, highest] = std::minmax_element(
      words.begin(), words.end(), [](const auto& a, const auto& b) { return a.bottom < b.bottom; });
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!runningLines || !(onLineOf(words[i], *lowest) || onLineOf(words[i], *highest)))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

// The page words that spell `word` (one word, with or without an option's
// leading dashes, or several that the page breaks at a hyphen, with the
// hyphen that ends a line or a page left out when it does not belong to the
// word), between the line that reads `from` (after `skip` earlier ones) and
// the next that reads `to` (an empty `to`: the document's end). Lines are
// compared with the typographic single quotes (and the grave accent that
// prints as one) read as plain apostrophes, and em dashes as hyphens. With
// runningLines, each page's head and foot are no part of its text.
std::map<int, std::vector<int>> wordsSpelling(HostPDDoc doc, int pages, const std::string& from, int skip,
                                              const std::string& to, const std::string& word,
                                              bool runningLines = false) {
  auto plainMarks = [](std::string text) {
    static const std::pair<const char*, const char*> kPlain[] = {
        {"\xE2\x80\x98", "'"}, {"\xE2\x80\x99", "'"}, {"`", "'"}, {"\xE2\x80\x94", "-"}};
    for (const auto& [mark, plain] : kPlain) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, std::strlen(mark), plain);
    }
    return text;
  };
  // An option's leading dashes may stand before the word.
  auto spells = [&](const std::string& text) {
    std::string cut = cutAtPunctuation(text);
    if (cut.size() > 1 && (cut.back() == '-' || cut.back() == '/') && cut[cut.size() - 2] != '-') {
      cut.pop_back();  // a part of a word the page breaks at the hyphen
    }
    const std::size_t letters = cut.find_first_not_of('-');
    return cut == word || (letters > 0 && letters != std::string::npos && cut.substr(letters) == word);
  };
  struct PageWord {
    int page, index;
    tavik::host::WordInfo word;
  };
  std::vector<PageWord> words;  // the document's words of text, page after page
  for (int p = 0; p < pages; ++p) {
    const std::vector<int> text = textWordsOf(doc, p, runningLines);
    const auto all = tavik::host::pageWords(doc, p);
    for (int index : text) words.push_back({p, index, all[static_cast<std::size_t>(index)]});
  }
  std::map<int, std::vector<int>> out;
  bool inside = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || words[i - 1].page != words[i].page || (words[i - 1].word.group1 & 0x8000)) {
      std::string line;
      for (std::size_t j = i; j < words.size() && words[j].page == words[i].page; ++j) {
        line += (j > i && !(words[j - 1].word.group0 & 0x200) ? " " : "") +
                words[j].word.text;  // pieces of one word join
        if (words[j].word.group1 & 0x8000) break;
      }
      line = plainMarks(line);
      if (!inside && line == plainMarks(from) && skip-- == 0)
        inside = true;
      else if (inside && !to.empty() && line == plainMarks(to))
        return out;
    }
    if (!inside) continue;
    std::string plain, hyphened;
    for (std::size_t j = i; j < words.size(); ++j) {
      std::string part = words[j].word.text;
      hyphened += part;
      if ((words[j].word.group1 & 0x8000) && j + 1 < words.size() && !part.empty() && part.back() == '-')
        part.pop_back();
      plain += part;
      if (spells(hyphened) || spells(plain)) {
        for (std::size_t k = i; k <= j; ++k) out[words[k].page].push_back(words[k].index);
        i = j;
        break;
      }
      // Only the pieces of one word join: a word cut from the next one, or
      // broken at a hyphen where its line ends.
      if (!(words[j].word.group0 & 0x200)) break;
      if (word.rfind(plain, 0) != 0 && word.rfind(hyphened, 0) != 0) break;
    }
  }
  return out;
}

TEST(ThirdPartyPdf, TypesetWordsAndTitlesAreLocatedAndHighlighted) {
  TAVIK_IN_FRESH_PROCESS({
    const fs::path folder = fs::path(ht::tempPdfPath("tavik-tend")).replace_extension();
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    const std::vector<Section> sections = gardenManual();
    const std::string typeset = (folder / "tend-groff.pdf").string(),
                      edited = (folder / "tend-edited.pdf").string();
    const std::string pdfPath = (folder / "tend.pdf").string();
    typesetManual(kTendHeader, false, sections, (folder / "tend.1").string(), typeset);
    editTypesetPdf(typeset, edited, "FILES");
    const pdf::SourceDocument source = pdf::topicsDocument(manualTopics("tend manual", sections));
    ASSERT_EQ(source.topics.size(), sections.size());
    testkit::BookModel model = pdf::bookModel(source);
    const auto author =
        std::find_if(sections.begin(), sections.end(), [](const Section& s) { return s.title == "AUTHOR"; });
    model.topics[static_cast<std::size_t>(author - sections.begin())].records[0].lines[1] =
        testkit::taggedLine({u"ST1 "});  // the title line's tag and blank, no title
    pdf::embedBook(edited, pdf::writeSourceBook(model, source.lexiconWord).bytes, pdfPath);

    LoadedViewer v;
    HostAVDoc doc = v.host.openDocument(pdfPath);
    ASSERT_NE(doc, nullptr);
    HostPDDoc pd = tavik::host::pdDocOf(doc);
    const int pages = 4;
    ASSERT_EQ(tavik::host::pageLabel(pd, pages - 1), "A");
    // groff broke "self-contained" at the first page's foot, and printed
    // "\(mi" as real minus signs.
    ASSERT_EQ(tavik::host::pageWords(pd, 0).back().text, "self-");
    ASSERT_EQ(tavik::host::pageWords(pd, 1).front().text, "contained");
    const std::unique_ptr<poppler::document> text(poppler::document::load_from_file(pdfPath));
    ASSERT_TRUE(text);
    const poppler::byte_array lastPage =
        std::unique_ptr<poppler::page>(text->create_page(pages - 1))->text().to_utf8();
    ASSERT_NE(std::string(lastPage.begin(), lastPage.end()).find("\u2212\u2212login"), std::string::npos);
    ASSERT_TRUE(v.host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    v.user.choose("Exact");

    auto search = [&](const std::string& query) {
      v.user.typeQuery(query);
      return v.user.press("Search");
    };

    struct Case {
      std::string query, id, nextTitle, hit;
      std::vector<std::string> labels;  // the page list, when shown
    };
    const std::vector<Case> cases = {
        // A word after a dash that stands alone ("tend - look"): the dash is
        // not highlighted.
        {"look", "1", "DESCRIPTION", "look", {}},
        // A word in straight double quotes.
        {"day", "12", "Example", "day", {}},
        // Several hit pages whose labels repeat; words hyphenated at line ends.
        {"requires", "2", "Options", "requires", {"3", "1", "3"}},
        // A word hyphenated at a page's foot: a piece on each page; its
        // second part alone.
        {"self-contained", "2", "Options", "self-contained", {"3", "1"}},
        {"contained", "2", "Options", "contained", {}},
        // Names and options as typed, with "_", "|" and leading dashes.
        {"--login", "3", "Options", "--login", {}},
        {"--no-check-certificate", "3", "Options", "--no-check-certificate", {}},
        // Their words alone: with the option's dashes, and one part of the
        // words the option joins.
        {"login", "3", "Options", "login", {}},
        {"check", "3", "Options", "check", {}},
        // An option typed whole with the pieces the page cuts it into.
        {"--sort=WORD", "3", "Options", "--sort=WORD", {}},
        // Options with a single dash, typed with it and without.
        {"-name", "13", "HISTORY", "-name", {}},
        {"name", "13", "HISTORY", "name", {}},
        {"-v", "13", "HISTORY", "-v", {}},
        // An option printed with minus signs.
        {"--login", "14", "NOTES", "--login", {}},
        {"PROMPT_COMMAND", "5", "Exit status", "PROMPT_COMMAND", {}},
        {"POSIXLY_CORRECT", "5", "Exit status", "POSIXLY_CORRECT", {}},
        {"find|xargs", "5", "Exit status", "find|xargs", {}},
        // A title with grave accents that print as quotation marks; its hit
        // word between them, and a word the topic above on its page also has.
        {"find|xargs", "10", "Watering - a schedule", "find|xargs", {}},
        {"plan", "10", "Watering - a schedule", "plan", {}},
        // A title whose em dash the bookmark holds as a hyphen, below a topic
        // with the same word.
        {"Lists", "11", "EXAMPLES", "Lists", {}},
        // A title of dashes found on its page: "--sort" of the options above
        // it is not the topic's, its own "--sort" and "sort" are.
        {"sort", "4", "ENVIRONMENT", "sort", {}},
        // A title with an apostrophe that the page prints as a quotation mark;
        // the topic runs from a page's foot to the next page, where the next
        // title lies before the place the topic started on its first page.
        {"panic", "7", "Go", "panic", {"3", "A"}},
        // The next bookmark has no destination: the topic runs on to the
        // last page, where its next title ends it.
        {"bed", "8", "FILES", "bed", {}},
        // A word after an opening parenthesis.
        {"twice", "8", "FILES", "twice", {}},
        // The outline's last topic runs to the document's end.
        {"weed", "17", "", "weed", {}},
        // A section whose subsection has the same title ends there, and the
        // subsection starts at the second line of that title.
        {"Options", "3", "Options", "Options", {}},
        {"Options", "3.1", "--sort and --color", "Options", {}},
        // Sibling subsections with one title: each at its own line.
        {"dusk", "12.1", "Example", "dusk", {}},
        {"dusk", "12.2", "TESTS", "dusk", {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query + " in " + c.id);
      ASSERT_TRUE(search(c.query));
      ASSERT_TRUE(selectTopic(v.host, v.user, c.id));
      const auto section =
          std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.id == c.id; });
      // Earlier sections of the same title: the topic starts at the line after theirs.
      const int earlier = static_cast<int>(std::count_if(
          sections.begin(), section, [&](const Section& s) { return s.title == section->title; }));
      const auto expected = wordsSpelling(pd, pages, section->title, earlier, c.nextTitle, c.hit);
      ASSERT_FALSE(expected.empty());
      if (c.query == "requires") {  // groff broke some of them at line ends
        int broken = 0;
        for (const auto& [page, indexes] : expected) {
          for (int i : indexes)
            broken += tavik::host::pageWords(pd, page)[static_cast<std::size_t>(i)].text == "re-";
        }
        ASSERT_GT(broken, 0);
      }
      EXPECT_EQ(v.user.pagesShown(), !c.labels.empty());
      if (!c.labels.empty()) {
        EXPECT_EQ(v.user.pageLabels(), c.labels);
      }
      EXPECT_EQ(shownPages(v.user, doc), expected);
      EXPECT_TRUE(v.user.messageBoxes().empty());
    }

    // A word joined at its hyphen is cut at the apostrophe before it
    // ("don't-care" reads "don"): its later piece is no hit of its own; the
    // same word standing alone is.
    ASSERT_TRUE(search("care"));
    ASSERT_TRUE(selectTopic(v.host, v.user, "15"));
    const auto lastWords = tavik::host::pageWords(pd, pages - 1);
    std::vector<int> joinedCare, aloneCare;
    for (std::size_t i = 1; i < lastWords.size(); ++i) {
      if (lastWords[i].text == "care")
        (lastWords[i - 1].text == "don\u2019t-" ? joinedCare : aloneCare).push_back(static_cast<int>(i));
    }
    ASSERT_EQ(joinedCare.size(), 1u);
    ASSERT_EQ(aloneCare.size(), 1u);
    auto sel = tavik::host::selectionOf(doc);
    ASSERT_TRUE(sel.has_value());
    EXPECT_EQ(sel->page, pages - 1);
    EXPECT_EQ(sel->words, aloneCare);

    // A topic whose title value is only its first two characters is listed
    // under its id.
    ASSERT_TRUE(v.user.choose("List Topics by Sequence"));
    ASSERT_TRUE(search("gardener"));
    ASSERT_NE(v.user.resultTitles().front(), "16");
    const auto* record = static_cast<const SearchInformation*>(v.host.registrations().at(0).clientData);
    const auto listed = std::find_if(record->results.begin(), record->results.end(),
                                     [](const auto& result) { return result[0] == "16"; });
    ASSERT_NE(listed, record->results.end());
    EXPECT_EQ((*listed)[1], "16");
    const auto titles = v.user.resultTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "16"), titles.end());
    EXPECT_TRUE(v.user.messageBoxes().empty());

    // A hit word that the page cuts into pieces of one word is highlighted on
    // those pieces.
    ASSERT_TRUE(search("cookies.txt"));
    ASSERT_EQ(v.user.resultTitles(), std::vector<std::string>{"SEE ALSO"});
    EXPECT_TRUE(v.user.messageBoxes().empty());
    sel = tavik::host::selectionOf(doc);
    ASSERT_TRUE(sel.has_value());
    EXPECT_EQ(sel->page, pages - 1);
    std::vector<std::string> selected;
    for (const int i : sel->words) selected.push_back(tavik::host::pageWords(pd, sel->page)[i].text);
    EXPECT_EQ(selected, (std::vector<std::string>{"cookies", ".", "txt"}));

    // A hit word that is only a character the page cuts its words at is
    // listed but not highlighted: the view goes to the first topic's
    // bookmark page, and the previous topic's page list and highlight leave
    // the screen.
    ASSERT_TRUE(search("requires"));
    ASSERT_TRUE(v.user.pagesShown());
    ASSERT_TRUE(search("'('"));
    ASSERT_EQ(v.user.resultTitles(), (std::vector<std::string>{"Go", "SEE ALSO"}));
    ASSERT_EQ(v.user.messageBoxes().size(), 1u);
    EXPECT_EQ(v.user.messageBoxes()[0].caption, "Possible Indexing or Searching Error");
    EXPECT_FALSE(v.user.pagesShown());
    EXPECT_TRUE(v.user.pageLabels().empty());
    EXPECT_FALSE(tavik::host::selectionOf(doc).has_value());
    EXPECT_EQ(tavik::host::viewState(doc).first, pages - 1);

    std::error_code ec;
    fs::remove_all(folder, ec);
  });
}

// A manual page with the running head and foot that groff prints on every
// page: "POND(1) User Commands POND(1)" on top, "pond 1.0 December 2026 N"
// at the foot. Its long paragraphs say one sentence over and over, each
// saying on a line of its own that ends inside a word, where groff breaks
// the word at the hyphen it holds (the man macros hyphenate no word at a
// page's foot, so a word broken there is broken at its own hyphen); every
// page end inside such a paragraph falls inside that word too. The number
// of sayings puts the page ends where the cases want them (A4, groff's
// default paper; pages counted from 1, as the page list labels them):
// - page 1 to 4: "well-" "kept" (page 2 and 3 are all sayings, so their
//   first lines of text, and their last ones, look alike); DESCRIPTION ends
//   in "kept." at page 4's top, and FILES follows;
// - page 4 to 5: "sun" "flower", two words;
// - page 5 to 6: "pond" "." "conf-" "sample."; page 6 is the last, short
//   page.
// DESCRIPTION opens with a word in single quotes, which groff prints as
// ’damp’.
const std::string kPondHeader = "POND 1 \"December 2026\" \"pond 1.0\" \"User Commands\"";

// `opening` and `sentence`, then `times` more sayings that each start with
// `next`, and `closing`.
std::string sayings(const std::string& opening, const std::string& sentence, const std::string& next,
                    int times, const std::string& closing) {
  std::string text = opening + sentence;
  for (int k = 0; k < times; ++k) text += next + sentence;
  return text + closing;
}

// A saying that groff sets on a line of its own, broken after its "well-".
const std::string kKeptSaying =
    " beds by the pond stay green all summer long, and the paths that run between them are always well-";

std::vector<Section> pondManual() {
  const std::string kept = sayings("Kept", kKeptSaying, "kept", 157, "kept.");
  const std::string sun = sayings(
      "Flower",
      " beds on the south side of the pond are planted in long rows, and every one of them faces the sun ",
      "flower", 48, "flower beds.");
  const std::string sample = sayings(
      "Sample",
      " plans for a new bed by the pond are copied from the plans that the gardener keeps in pond.conf-",
      "sample", 50, "sample.");
  return {
      {"1", "NAME", "NAME", 1, {"pond \\- keep a garden pond"}},
      {"2",
       "DESCRIPTION",
       "DESCRIPTION",
       1,
       {"Set the pump to 'damp' for ferns; don't let it run dry, and log each \"day\".", ".PP", kept}},
      {"3", "FILES", "FILES", 1, {"The well-kept plan of the beds is pond.conf."}},
      {"4", "SUNFLOWERS", "SUNFLOWERS", 1, {"A sunflower stands alone.", ".PP", sun}},
      {"5", "SAMPLES", "SAMPLES", 1, {sample}},
      {"6", "AUTHOR", "AUTHOR", 1, {"Written by a gardener."}},
  };
}

// A manual with the pond's .TH line (the pond manual unless other sections
// are given) as groff sets it, with its book, open in the viewer; `edit`,
// when given, changes groff's PDF first.
struct PondViewer {
  fs::path folder = fs::path(ht::tempPdfPath("tavik-pond")).replace_extension();
  std::vector<Section> sections;
  std::string pdfPath = (folder / "pond.pdf").string();
  std::unique_ptr<LoadedViewer> v;
  HostAVDoc doc = nullptr;
  HostPDDoc pd = nullptr;

  explicit PondViewer(const std::function<void(QPDF&)>& edit = {})
      : PondViewer(pondManual(), true, "", edit) {}
  PondViewer(std::vector<Section> manual, bool runningLines, const std::string& pageMacros,
             const std::function<void(QPDF&)>& edit = {}, const std::string& th = kPondHeader)
      : sections(std::move(manual)) {
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    std::string typeset = (folder / "pond-groff.pdf").string();
    typesetManual(th, runningLines, sections, (folder / "pond.1").string(), typeset, pageMacros);
    if (edit) {
      QPDF q;
      q.processFile(typeset.c_str());
      edit(q);
      typeset = (folder / "pond-edited.pdf").string();
      QPDFWriter writer(q, typeset.c_str());
      writer.write();
    }
    pdf::embedBook(typeset,
                   pdf::writeSourceBook(pdf::topicsDocument(manualTopics("pond manual", sections))).bytes,
                   pdfPath);
    v = std::make_unique<LoadedViewer>();
    doc = v->host.openDocument(pdfPath);
    if (doc) pd = tavik::host::pdDocOf(doc);
  }
  // A document that plain troff typesets from `roff` (with the pdf macros),
  // with the book of `topics`.
  PondViewer(const std::string& roff, const std::string& topics) {
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    const std::string source = (folder / "doc.tr").string(), typeset = (folder / "doc-groff.pdf").string();
    std::ofstream(source) << roff;
    const std::string command = "groff -mpdf -Tpdf '" + source + "' > '" + typeset + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("groff failed");
    pdf::embedBook(typeset, pdf::writeSourceBook(pdf::topicsDocument(topics)).bytes, pdfPath);
    v = std::make_unique<LoadedViewer>();
    doc = v->host.openDocument(pdfPath);
    if (doc) pd = tavik::host::pdDocOf(doc);
  }
  ~PondViewer() {
    v.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Searches for the query and selects the topic with that id.
  bool select(const std::string& query, const std::string& id) {
    v->user.typeQuery(query);
    return v->user.press("Search") && selectTopic(v->host, v->user, id);
  }
  std::string text(int page, int index) const {
    return tavik::host::pageWords(pd, page)[static_cast<std::size_t>(index)].text;
  }
};

// A word in single quotes, which groff prints as ’damp’, is highlighted
// without its quotes; an apostrophe inside a word and a closing quote stay
// with their words.
TEST(ThirdPartyPdf, AWordInSingleQuotesIsHighlighted) {
  TAVIK_IN_FRESH_PROCESS({
    PondViewer pond;
    ASSERT_NE(pond.doc, nullptr);
    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    ASSERT_TRUE(pond.select("damp", "2"));
    EXPECT_TRUE(pond.v->user.messageBoxes().empty());
    const auto sel = tavik::host::selectionOf(pond.doc);
    ASSERT_TRUE(sel.has_value());
    EXPECT_EQ(sel->page, 0);
    EXPECT_EQ(sel->texts, std::vector<std::string>{"damp\u2019"});
    // The opening quote is a word of its own; "don’t" is one word.
    const auto words = tavik::host::pageWords(pond.pd, 0);
    ASSERT_EQ(sel->words.size(), 1u);
    ASSERT_GT(sel->words[0], 0);
    EXPECT_EQ(words[static_cast<std::size_t>(sel->words[0] - 1)].text, "\u2019");
    EXPECT_TRUE(
        std::any_of(words.begin(), words.end(), [](const auto& w) { return w.text == "don\u2019t"; }));
  });
}

// A word broken at a page's foot is highlighted on both pages, across the
// running foot and head between its pieces; nothing else is joined across
// a page end.
TEST(ThirdPartyPdf, AWordBrokenAtAPageFootIsJoinedAcrossTheRunningFootAndHead) {
  TAVIK_IN_FRESH_PROCESS({
    PondViewer pond;
    ASSERT_NE(pond.doc, nullptr);
    const int pages = 6;
    const std::unique_ptr<poppler::document> text(poppler::document::load_from_file(pond.pdfPath));
    ASSERT_TRUE(text);
    ASSERT_EQ(text->pages(), pages);
    std::vector<std::vector<int>> textWords;  // each page's words of text
    for (int p = 0; p < pages; ++p) textWords.push_back(textWordsOf(pond.pd, p, true));
    auto firstText = [&](int page) { return textWords[static_cast<std::size_t>(page)].front(); };
    auto lastText = [&](int page) { return textWords[static_cast<std::size_t>(page)].back(); };
    // The page ends are where the manual wants them: groff broke the words
    // there.
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(p);
      ASSERT_EQ(pond.text(p, lastText(p)), "well-");
      ASSERT_EQ(pond.text(p + 1, firstText(p + 1)), p < 2 ? "kept" : "kept.");
    }
    ASSERT_EQ(pond.text(3, firstText(3) + 1), "FILES");
    ASSERT_EQ(pond.text(3, lastText(3)), "sun");
    ASSERT_EQ(pond.text(4, firstText(4)), "flower");
    ASSERT_EQ(pond.text(4, lastText(4)), "conf-");
    ASSERT_EQ(pond.text(4, lastText(4) - 1), ".");
    ASSERT_EQ(pond.text(4, lastText(4) - 2), "pond");
    ASSERT_EQ(pond.text(5, firstText(5)), "sample.");
    // The first lines of text of page 2 and 3 read alike, and so do their
    // last ones.
    auto lineText = [&](int page, int from) {
      const auto words = tavik::host::pageWords(pond.pd, page);
      std::string line;
      for (std::size_t i = static_cast<std::size_t>(from); i < words.size(); ++i) {
        line += words[i].text + " ";
        if (words[i].group1 & 0x8000) break;
      }
      return line;
    };
    auto lastLineStart = [&](int page) {
      const auto words = tavik::host::pageWords(pond.pd, page);
      int i = lastText(page);
      while (i > 0 && !(words[static_cast<std::size_t>(i - 1)].group1 & 0x8000)) --i;
      return i;
    };
    ASSERT_EQ(lineText(1, firstText(1)), lineText(2, firstText(2)));
    ASSERT_EQ(lineText(1, lastLineStart(1)), lineText(2, lastLineStart(2)));

    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    struct Case {
      std::string query, id, title, nextTitle;
      std::vector<std::string> labels;  // the page list, when shown
    };
    const std::vector<Case> cases = {
        // The broken word on both sides of three page ends; the topic ends
        // with it.
        {"well-kept", "2", "DESCRIPTION", "FILES", {"1", "2", "3", "4"}},
        // The topic that starts after it on the same page takes none of it.
        {"well-kept", "3", "FILES", "SUNFLOWERS", {}},
        // Two words at a page end are not joined.
        {"sunflower", "4", "SUNFLOWERS", "SAMPLES", {}},
        // The part after the hyphen, at the top of the last page, part of
        // whose foot the word finder reads before its text.
        {"sample", "5", "SAMPLES", "AUTHOR", {"5", "6"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query + " in " + c.id);
      ASSERT_TRUE(pond.select(c.query, c.id));
      const auto expected = wordsSpelling(pond.pd, pages, c.title, 0, c.nextTitle, c.query, true);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(pond.v->user.pagesShown(), !c.labels.empty());
      if (!c.labels.empty()) {
        EXPECT_EQ(pond.v->user.pageLabels(), c.labels);
      }
      const auto shown = shownPages(pond.v->user, pond.doc);
      EXPECT_EQ(shown, expected);
      EXPECT_TRUE(pond.v->user.messageBoxes().empty());
      auto isShown = [&](int page, int index) {
        const auto it = shown.find(page);
        return it != shown.end() && std::count(it->second.begin(), it->second.end(), index) > 0;
      };
      if (c.id == "2") {
        for (int p = 0; p < 3; ++p) {
          EXPECT_TRUE(isShown(p, lastText(p))) << p;
          EXPECT_TRUE(isShown(p + 1, firstText(p + 1))) << p + 1;
        }
      } else if (c.id == "3") {
        EXPECT_FALSE(isShown(3, firstText(3)));
      } else if (c.id == "4") {
        EXPECT_FALSE(isShown(3, lastText(3)));
        EXPECT_EQ(shown.count(4), 0u);
      } else if (c.id == "5") {
        EXPECT_TRUE(isShown(5, firstText(5)));
        EXPECT_FALSE(isShown(4, lastText(4)));
      }
    }
  });
}

// A topic whose range ends on a page whose last word groff broke at its foot
// (its next bookmark leads to that page, though its title is printed at the
// next page's top, as some tools place a bookmark) leaves the rest of the
// word unread; the next topic shown on that next page does not take it.
TEST(ThirdPartyPdf, AWordLeftBrokenAtARangesEndIsNotTheNextTopics) {
  TAVIK_IN_FRESH_PROCESS({
    // FILES leads to page 3, whose foot breaks "well-" "kept." (page 4).
    PondViewer pond([](QPDF& q) {
      const auto pages = QPDFPageDocumentHelper(q).getAllPages();
      for (auto& entry : QPDFOutlineDocumentHelper(q).getTopLevelOutlines()) {
        if (entry.getTitle() != "FILES") continue;
        QPDFObjectHandle dict = entry.getObjectHandle();
        dict.removeKey("/A");
        dict.replaceKey("/Dest", QPDFObjectHandle::parse("[null /XYZ null null null]"));
        dict.getKey("/Dest").setArrayItem(0, pages.at(2).getObjectHandle());
      }
    });
    ASSERT_NE(pond.doc, nullptr);
    const int firstOfPage4 = textWordsOf(pond.pd, 3, true).front();
    ASSERT_EQ(pond.text(3, firstOfPage4), "kept.");
    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    // DESCRIPTION now runs to page 3's end, its last word part of well-kept.
    ASSERT_TRUE(pond.select("well-kept | sunflower", "2"));
    auto shown = shownPages(pond.v->user, pond.doc);
    ASSERT_EQ(shown.count(2), 1u);
    EXPECT_EQ(shown.count(3), 0u);
    // SUNFLOWERS starts on page 4, below "kept.": only its own words.
    ASSERT_TRUE(selectTopic(pond.v->host, pond.v->user, "4"));
    shown = shownPages(pond.v->user, pond.doc);
    const auto expected = wordsSpelling(pond.pd, 6, "SUNFLOWERS", 0, "SAMPLES", "sunflower", true);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(shown.count(3), 1u);
    EXPECT_EQ(std::count(shown[3].begin(), shown[3].end(), firstOfPage4), 0);
    EXPECT_TRUE(pond.v->user.messageBoxes().empty());
  });
}

// A manual with the pond's running head and foot whose pages end where
// `.bp` ends them, each section over two or more page ends. Most pages end
// in a word that ends in "/" or "-" but is no broken word, and the next
// page starts with "well-kept" or "--sort=WORD"; OPTIONS breaks words at the
// feet of pages 9, 10 and 11, where the page numbers grow a digit; the last
// page ends in a path.
std::vector<Section> pageEndsManual() {
  // Two page ends that each follow `ending`.
  auto twoEnds = [](const std::string& id, const std::string& title, const std::string& ending) {
    return Section{id,
                   title,
                   title,
                   1,
                   {"The plans of the beds are kept " + ending, ".bp", "well-kept beds are listed " + ending,
                    ".bp", "\\-\\-sort=WORD sorts the beds by name."}};
  };
  return {
      {"1", "NAME", "NAME", 1, {"pond \\- keep a garden pond"}},
      twoEnds("2", "BEDS", "by the pond"),
      twoEnds("3", "CONFIGURATION", "in /etc/pond/"),
      twoEnds("4", "WEB SITE", "at https://pond.example.org/"),
      twoEnds("5", "FIELDS", "by cut \\-f 2-"),
      {"6",
       "OPTIONS",
       "OPTIONS",
       1,
       {"The paths between the beds are always well-\\c", ".bp",
        "kept, and the beds are tidied with \\-\\-no-\\c", ".bp",
        "sort=WORD so that they stay in the order planted at nine o'clock-\\c", ".bp",
        "work starts at the pond."}},
      twoEnds("7", "WATERING", "both pre-"),
      {"8", "FILES", "FILES", 1, {"Defaults are kept in /usr/"}},
  };
}

// Words of text of a page (numbered from 1), from the page's first one
// (0, 1, ...) or from its last (-1, -2, ...), as printed.
struct Seen {
  int page, from;
  std::vector<std::string> words;
};
struct PageEndCase {
  std::string query, id;
  std::vector<Seen> seen;  // all that the topic shows
};

// Searches for the case's query and selects its topic: the words the topic
// shows are the case's, and the selection brings no message and no alert.
// The search shows its first result first: only what the chosen topic
// shows counts.
void expectShown(PondViewer& pond, bool runningLines, const PageEndCase& c) {
  SCOPED_TRACE(c.query + " in " + c.id);
  std::map<int, std::vector<int>> expected;
  for (const Seen& seen : c.seen) {
    const std::vector<int> text = textWordsOf(pond.pd, seen.page - 1, runningLines);
    const int first = seen.from >= 0 ? seen.from : static_cast<int>(text.size()) + seen.from;
    for (std::size_t k = 0; k < seen.words.size(); ++k) {
      const int index = text.at(static_cast<std::size_t>(first) + k);
      ASSERT_EQ(pond.text(seen.page - 1, index), seen.words[k]);
      expected[seen.page - 1].push_back(index);
    }
  }
  pond.v->user.typeQuery(c.query);
  ASSERT_TRUE(pond.v->user.press("Search"));
  const std::size_t boxes = pond.v->user.messageBoxes().size(), alerts = pond.v->host.alerts().size();
  ASSERT_TRUE(selectTopic(pond.v->host, pond.v->user, c.id));
  EXPECT_EQ(shownPages(pond.v->user, pond.doc), expected);
  EXPECT_EQ(pond.v->user.messageBoxes().size(), boxes);
  EXPECT_EQ(pond.v->host.alerts().size(), alerts);
}

// A page end joins a word that ends in "/" or "-" with the next page's
// first words only to add the pieces of a word broken there: what the next
// page's words are without the join, they stay.
TEST(ThirdPartyPdf, APageEndThatBreaksNoWordKeepsTheNextPagesHighlights) {
  TAVIK_IN_FRESH_PROCESS({
    PondViewer pond(pageEndsManual(), true, "");
    ASSERT_NE(pond.doc, nullptr);
    // The last word of text of each page (page 14 is the last).
    const std::vector<std::string> pageEnds = {"pond",          "pond", "pond/", "pond/", "org/",
                                               "org/",          "2-",   "2-",    "well-", "--no-",
                                               "o\u2019clock-", "pre-", "pre-",  "/usr/"};
    const int pages = static_cast<int>(pageEnds.size());
    ASSERT_EQ(std::unique_ptr<poppler::document>(poppler::document::load_from_file(pond.pdfPath))->pages(),
              pages);
    for (int p = 0; p < pages; ++p) {
      ASSERT_EQ(pond.text(p, textWordsOf(pond.pd, p, true).back()), pageEnds[static_cast<std::size_t>(p)])
          << p + 1;
    }
    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    const std::vector<PageEndCase> cases = {
        // After a plain word, and after each ending that breaks no word.
        {"well-kept", "2", {{2, 0, {"well-", "kept"}}}},
        {"--sort=WORD", "2", {{3, 0, {"--sort", "=", "WORD"}}}},
        {"well-kept", "3", {{4, 0, {"well-", "kept"}}}},  // a path
        {"--sort=WORD", "3", {{5, 0, {"--sort", "=", "WORD"}}}},
        {"well-kept", "4", {{6, 0, {"well-", "kept"}}}},  // a URL
        {"--sort=WORD", "4", {{7, 0, {"--sort", "=", "WORD"}}}},
        {"well-kept", "5", {{8, 0, {"well-", "kept"}}}},  // a range
        {"--sort=WORD", "5", {{9, 0, {"--sort", "=", "WORD"}}}},
        {"well-kept", "7", {{13, 0, {"well-", "kept"}}}},  // a suspended hyphen
        {"--sort=WORD", "7", {{14, 0, {"--sort", "=", "WORD"}}}},
        // Words broken at the foot of page 9 and 10, as the page numbers grow
        // a digit; one the page cuts at "=" too.
        {"well-kept", "6", {{9, -1, {"well-"}}, {10, 0, {"kept,"}}}},
        {"--no-sort=WORD", "6", {{10, -1, {"--no-"}}, {11, 0, {"sort", "=", "WORD"}}}},
        // Broken after an apostrophe, which cuts the joined word: the next
        // page's word is still a hit of its own.
        {"work", "6", {{12, 0, {"work"}}}},
        // The last page ends in a path: there is no page to join.
        {"Defaults", "8", {{14, -5, {"Defaults"}}}},
    };
    for (const PageEndCase& c : cases) expectShown(pond, true, c);
  });
}

// Pages without a running head or foot whose last lines are alike: page 1
// and 2 end in the same line of text, and page 3 and 4 in lines that differ
// in two numbers. Each of pages 1 to 3 breaks "well-kept" at its last line's
// start, at the height where the next page prints the line alike; page 2
// starts with "well-kept".
std::vector<Section> repeatedLinesManual() {
  // A line of text that ends in "well-", and the page's last line, at the
  // same height on every page.
  auto pageEnd = [](const std::string& text, const std::string& lastLine) {
    return std::vector<std::string>{text + " well-\\c", ".sp |9.5i", lastLine};
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const std::string repeated = "kept, as the list of beds says.";
  return {
      {"1", "NAME", "NAME", 1, {"pond \\- keep a garden pond"}},
      {"2", "BEDS", "BEDS", 1,
       join({pageEnd("Each bed by the pond is weeded, and its edges are", repeated),
             {".bp"},
             pageEnd("well-kept beds are listed first; the paths between them are", repeated),
             {".bp"}})},
      {"3", "HEDGES", "HEDGES", 1,
       join({pageEnd("The roses are pruned in spring, and the hedges are", "kept in bed 3 of row 3"),
             {".bp", "The lilies are planted in autumn.", ".sp |9.5i", "kept in bed 4 of row 4"}})},
  };
}

// A line of text is no running foot because the next page repeats it: only
// a line with the page number, one more on the next page, is; a word broken
// before such a line of text is joined on its page, not across the page end.
TEST(ThirdPartyPdf, ALineOfTextRepeatedAtTwoPageFeetIsNoRunningFoot) {
  TAVIK_IN_FRESH_PROCESS({
    PondViewer pond(repeatedLinesManual(), false, "");
    ASSERT_NE(pond.doc, nullptr);
    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    const std::vector<PageEndCase> cases = {
        // Page 1 and 2 end in the same line; page 2 starts with the word.
        {"well-kept",
         "2",
         {{1, -8, {"well-", "kept,"}}, {2, 0, {"well-", "kept"}}, {2, -8, {"well-", "kept,"}}}},
        // Page 3 and 4 end in lines alike but for two numbers.
        {"well-kept", "3", {{3, -8, {"well-", "kept"}}}},
    };
    for (const PageEndCase& c : cases) expectShown(pond, false, c);
  });
}

// The pond's running head, and its foot a little more than a line below
// the last line of text (the man macros leave three), with the page number
// in a smaller size; BEDS says the pond's saying over and over, so that the
// page end breaks "well-kept" too.
std::vector<Section> closeFootManual() {
  return {{"1", "NAME", "NAME", 1, {"pond \\- keep a garden pond"}},
          {"2",
           "BEDS",
           "BEDS",
           1,
           {"The beds are the gardener's.", ".PP", sayings("Kept", kKeptSaying, "kept", 70, "kept.")}}};
}
const std::string kCloseFoot = R"(.ch an-footer -0.65i
.de BT
.tl '\\*[an-extra2]'\\*[an-extra1]'\\s-2\\*[an-page-string]\\s+2'
..
)";

// The running foot is the words printed on its line, the smaller page
// number among them, and not the line of text above it: the word broken at
// the page's foot is joined across.
TEST(ThirdPartyPdf, ARunningFootCloseToTheTextIsFoundWithoutIt) {
  TAVIK_IN_FRESH_PROCESS({
    PondViewer pond(closeFootManual(), true, kCloseFoot);
    ASSERT_NE(pond.doc, nullptr);
    const int pages = 2;
    ASSERT_EQ(std::unique_ptr<poppler::document>(poppler::document::load_from_file(pond.pdfPath))->pages(),
              pages);
    // Page 1's foot: its page number sits a little off the line of its other
    // words, which lie less than one and a half lines of text below the
    // last one.
    const auto words = tavik::host::pageWords(pond.pd, 0);
    const std::vector<int> text = textWordsOf(pond.pd, 0, true);
    const auto& lastText = words[static_cast<std::size_t>(text.back())];
    ASSERT_EQ(lastText.text, "well-");
    const auto lineAbove = std::find_if(text.rbegin(), text.rend(), [&](int i) {
      return words[static_cast<std::size_t>(i)].bottom > lastText.top;
    });
    ASSERT_NE(lineAbove, text.rend());
    const double lineSpacing = words[static_cast<std::size_t>(*lineAbove)].bottom - lastText.bottom;
    const auto number =
        std::find_if(words.rbegin(), words.rend(), [](const auto& w) { return w.text == "1"; });
    const auto december =
        std::find_if(words.begin(), words.end(), [](const auto& w) { return w.text == "December"; });
    ASSERT_NE(number, words.rend());
    ASSERT_NE(december, words.end());
    ASSERT_NE(number->bottom, december->bottom);
    ASSERT_LT(lastText.bottom - december->bottom, 1.5 * lineSpacing);
    ASSERT_EQ(pond.text(1, textWordsOf(pond.pd, 1, true).front()), "kept");

    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    ASSERT_TRUE(pond.select("well-kept", "2"));
    const auto expected = wordsSpelling(pond.pd, pages, "BEDS", 0, "", "well-kept", true);
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(expected.at(0).back(), text.back());
    ASSERT_EQ(expected.at(1).front(), textWordsOf(pond.pd, 1, true).front());
    EXPECT_EQ(shownPages(pond.v->user, pond.doc), expected);
    EXPECT_TRUE(pond.v->user.messageBoxes().empty());
  });
}

// Pages with a running head that carries the page number, as a troff page
// trap prints it, and no running foot. Most pages end in the same two lines
// of text at the same height, "Every verse of the song is a self-" and
// "contained tune, la la.": page 1 and 2 in SONG, page 2 starting with that
// line too; page 3 (the end of SONG, then FROGS, the whole of it) and page
// 4. Page 4 and 5, in FENCES, end in lines that differ. SONG's last line, at
// page 3's top right under the head, starts with "well-kept".
std::vector<Section> songManual() {
  const std::string tune = "contained tune, la la.", song = "contained song, lo lo.";
  auto pageEnd = [](const std::string& lastLine) {
    return std::vector<std::string>{".sp |9i", "Every verse of the song is a self-\\c", ".br", lastLine};
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  return {
      {"1", "NAME", "NAME", 1, {"pond \\- sing by a garden pond"}},
      {"2", "SONG", "SONG", 1,
       join({{"The pond has a song of its own."},
             pageEnd(tune),
             {".bp", tune + " The frogs sing it at night."},
             pageEnd(tune),
             {".bp", "well-kept beds line the pond."}})},
      {"3", "FROGS", "FROGS", 1, join({{"The frogs sing by the water."}, pageEnd(tune), {".bp"}})},
      {"4", "FENCES", "FENCES", 1,
       join({{"The fences keep the frogs in."},
             pageEnd(tune),
             {".bp", song + " The fences stand."},
             pageEnd(song)})},
  };
}

// A line of text that two pages end in is no running foot because the head
// carries the page number: only a line that is shown to be one itself is
// skipped. And the head's words are never part of a hit. Each shape of
// head: its macro and the number of words it prints.
struct NumberedHead {
  std::string name, macro;
  int words;
};
// Test listings name the shape, not the record's bytes.
void PrintTo(const NumberedHead& head, std::ostream* out) { *out << head.name; }
class NumberedHeadPages : public ::testing::TestWithParam<NumberedHead> {};

TEST_P(NumberedHeadPages, ALineOfTextRepeatedAtTwoPageFeetIsNoRunningFoot) {
  const NumberedHead& head = GetParam();
  TAVIK_IN_FRESH_PROCESS({
    PondViewer pond(songManual(), false, head.macro);
    ASSERT_NE(pond.doc, nullptr);
    ASSERT_EQ(std::unique_ptr<poppler::document>(poppler::document::load_from_file(pond.pdfPath))->pages(),
              5);
    // Page 2 starts with the line that page 1 ends in, right under the head.
    ASSERT_EQ(pond.text(1, head.words), "contained");
    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    const std::vector<PageEndCase> cases = {
        // Page 1 and 2 end alike: each its own word, none at page 2's top.
        {"self-contained", "2", {{1, -5, {"self-", "contained"}}, {2, -5, {"self-", "contained"}}}},
        // A topic of one page that ends as the next page does.
        {"self-contained", "3", {{3, -5, {"self-", "contained"}}}},
        // The control: page 4 and 5 end in lines that differ.
        {"self-contained", "4", {{4, -5, {"self-", "contained"}}, {5, -5, {"self-", "contained"}}}},
        // Its first piece as printed, which the joined word holds.
        {"self-", "4", {{4, -5, {"self-"}}, {5, -5, {"self-"}}}},
        // Right under the head (a "-" ends "- 3 -"): the word alone.
        {"well-kept", "2", {{3, head.words, {"well-", "kept"}}}},
    };
    for (const PageEndCase& c : cases) expectShown(pond, false, c);
  });
}

INSTANTIATE_TEST_SUITE_P(
    ThirdPartyPdf, NumberedHeadPages,
    ::testing::Values(NumberedHead{"DashedNumberCentred", ".de PT\n.tl ''- % -''\n..\n", 3},
                      NumberedHead{"PageNumberAtTheLeft", ".de PT\n.tl 'Page %'''\n..\n", 2},
                      NumberedHead{"PageNumberCentred", ".de PT\n.tl ''Page %''\n..\n", 2},
                      NumberedHead{"NumberAloneAtTheLeft", ".de PT\n.tl '%'''\n..\n", 1}),
    [](const auto& info) { return info.param.name; });

// A document of pages that plain troff sets line by line (no filling, 12
// points a line, pages of 11 inches) under a page trap of its own: at the
// page's top the requests `head`, an inch above its foot those of `foot`
// (either may print nothing); `setup` comes before the text. Each line of
// `text` is printed as it stands, but "@ID TITLE" opens a topic (its
// bookmark and its title line), a request (".sp |9i", ".bp") is passed on,
// and a line that ends in "-@" prints its "-" and is one word with the next
// in the topics file, as a typesetter breaks a word. Lines of text make one
// paragraph of the topics file up to an empty line. Returns the roff and the
// topics file.
std::pair<std::string, std::string> trappedDocument(const std::string& head, const std::string& foot,
                                                    const std::string& setup,
                                                    const std::vector<std::string>& text) {
  std::string roff = ".pl 11i\n.po 1i\n.ll 6.5i\n.ps 10\n.vs 12p\n.hy 0\n.de hd\n" + head + "..\n.de fo\n" +
                     foot + "'bp\n..\n.wh 0 hd\n.wh -1i fo\n.nf\n" + setup;
  std::string topics = "trapped document\n", paragraph;
  bool joined = false;
  auto flush = [&] {
    if (!paragraph.empty()) topics += paragraph + "\n";
    paragraph.clear();
    joined = false;
  };
  for (std::string line : text) {
    if (line.rfind("@", 0) == 0) {
      flush();
      const std::string title = line.substr(line.find(' ') + 1);
      roff += ".pdfbookmark 1 " + title + "\n" + title + "\n";
      topics += "\n" + line + "\n";
    } else if (line.rfind(".", 0) == 0) {
      roff += line + "\n";
    } else if (line.empty()) {
      flush();
      roff += "\n";
    } else {
      const bool joins = line.size() > 2 && line.compare(line.size() - 2, 2, "-@") == 0;
      if (joins) line.pop_back();
      roff += line + "\n";
      if (joins) line.pop_back();
      paragraph += (paragraph.empty() || joined ? "" : " ") + line;
      joined = joins;
    }
  }
  flush();
  return {roff, topics};
}

// The pages' words with that text.
std::map<int, std::vector<int>> wordsReading(HostPDDoc doc, const std::vector<int>& pages,
                                             const std::string& text) {
  std::map<int, std::vector<int>> out;
  for (int page : pages) {
    const auto words = tavik::host::pageWords(doc, page);
    for (std::size_t i = 0; i < words.size(); ++i)
      if (words[i].text == text) out[page].push_back(static_cast<int>(i));
  }
  return out;
}

// Lines of text at a page's top or foot that look like a running head or
// foot, one topic a page: the line that opens every page carries a number
// one more on each page, or the line that closes every page repeats (after
// a gap) opposite such a head. The topic's own text holds them: their words
// are highlighted.
struct TextLike {
  std::string name, head, foot, query;
  std::vector<std::string> text;
};
void PrintTo(const TextLike& c, std::ostream* out) { *out << c.name; }
class TextLikeRunningLines : public ::testing::TestWithParam<TextLike> {};

TEST_P(TextLikeRunningLines, AreHighlightedAsText) {
  const TextLike& c = GetParam();
  TAVIK_IN_FRESH_PROCESS({
    const auto [roff, topics] = trappedDocument(c.head, c.foot, "", c.text);
    PondViewer doc(roff, topics);
    ASSERT_NE(doc.doc, nullptr);
    ASSERT_EQ(std::unique_ptr<poppler::document>(poppler::document::load_from_file(doc.pdfPath))->pages(), 3);
    ASSERT_TRUE(doc.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    doc.v->user.choose("Exact");
    for (int page = 0; page < 3; ++page) {
      SCOPED_TRACE(page + 1);
      const auto expected = wordsReading(doc.pd, {page}, c.query);
      ASSERT_EQ(expected.at(page).size(), 1u);
      ASSERT_TRUE(doc.select(c.query, std::to_string(page + 1)));
      EXPECT_EQ(shownPages(doc.v->user, doc.doc), expected);
      EXPECT_TRUE(doc.v->user.messageBoxes().empty());
    }
  });
}

// Three exercises, one a page, each page opening with its title.
std::vector<std::string> exercisePages(const std::string& word) {
  std::vector<std::string> text;
  for (int p = 1; p <= 3; ++p) {
    const std::string n = std::to_string(p);
    text.insert(text.end(), {"@" + n + " " + word + " " + n, "Name the plants of bed " + n + " by the pond,",
                             "and the month each one flowers.", ".bp"});
  }
  text.pop_back();
  return text;
}

// Three rounds, one a page, each page closing with the keeper's line.
std::vector<std::string> keeperPages() {
  std::vector<std::string> text;
  for (int p = 1; p <= 3; ++p) {
    const std::string n = std::to_string(p);
    text.insert(text.end(), {"@" + n + " Round " + n, "The ducks were counted on round " + n + ".", "",
                             ".sp |9i", "Signed by the keeper", ".bp"});
  }
  text.pop_back();
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    ThirdPartyPdf, TextLikeRunningLines,
    ::testing::Values(TextLike{"ExerciseOpensEachPage", "'sp 1i\n", "'sp 0.5i\n.tl ''- % -''\n", "Exercise",
                               exercisePages("Exercise")},
                      TextLike{"DayOpensEachPageWithoutFoot", "'sp 1i\n", "", "Day", exercisePages("Day")},
                      TextLike{"ClosingLineUnderPageHead", "'sp 0.5i\n.tl 'Page %'''\n'sp 0.5i\n", "",
                               "keeper", keeperPages()}),
    [](const auto& info) { return info.param.name; });

// The pond manual's running head "POND(1) Garden Manual POND(1)" over three
// pages, and a topic over all three whose text says "Manual" once on the
// second page and once on the third: only the text's words are highlighted,
// on the last page too.
TEST(ThirdPartyPdf, AWordOfTheRunningHeadIsNoHitOnAnyPage) {
  TAVIK_IN_FRESH_PROCESS({
    const std::vector<Section> manual = {
        {"1", "NAME", "NAME", 1, {"pond \\- keep a garden pond"}},
        {"2",
         "BEDS",
         "BEDS",
         1,
         {"The beds are dug in spring.", ".bp", "The Manual of beds lists them all.", ".bp",
          "Each bed is in the Manual too."}},
    };
    PondViewer pond(manual, true, "", {}, "POND 1 \"December 2026\" \"pond 1.0\" \"Garden Manual\"");
    ASSERT_NE(pond.doc, nullptr);
    ASSERT_EQ(std::unique_ptr<poppler::document>(poppler::document::load_from_file(pond.pdfPath))->pages(),
              3);
    const auto all = wordsReading(pond.pd, {0, 1, 2}, "Manual");
    for (int page = 0; page < 3; ++page) ASSERT_EQ(all.at(page).size(), page == 0 ? 1u : 2u) << page;
    ASSERT_TRUE(pond.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    pond.v->user.choose("Exact");
    ASSERT_TRUE(pond.select("Manual", "2"));
    // The text's word: the second on page 2, the sixth on page 3.
    const std::map<int, std::vector<int>> expected = {{1, {textWordsOf(pond.pd, 1, true).at(1)}},
                                                      {2, {textWordsOf(pond.pd, 2, true).at(5)}}};
    ASSERT_EQ(pond.text(1, expected.at(1).front()), "Manual");
    ASSERT_EQ(pond.text(2, expected.at(2).front()), "Manual");
    EXPECT_EQ(shownPages(pond.v->user, pond.doc), expected);
    EXPECT_TRUE(pond.v->user.messageBoxes().empty());
  });
}

// A word broken at a page's foot ("haven-" | "vastas", at the foot of page
// 1 and 2) across a running head and foot of each shape: its head and foot
// requests, and what goes before the text.
struct BrokenAcross {
  std::string name, head, foot, setup;
};
void PrintTo(const BrokenAcross& c, std::ostream* out) { *out << c.name; }
class WordBrokenAcrossRunningLines : public ::testing::TestWithParam<BrokenAcross> {};

TEST_P(WordBrokenAcrossRunningLines, IsHighlightedOnBothPages) {
  const BrokenAcross& c = GetParam();
  TAVIK_IN_FRESH_PROCESS({
    std::vector<std::string> text = {"@1 Harbour notes"};
    for (int p = 1; p <= 3; ++p) {
      const std::string n = std::to_string(p);
      // Lines as wide as the page, under the head's right part too.
      if (p > 1)
        text.insert(text.end(),
                    {".bp", "vastas of pier " + n +
                                " stay calm while the ferrymen count the barrels of salted herring."});
      text.insert(text.end(), {"The boats of pier " + n +
                                   " are moored at the long quay where the ferrymen mend their old nets",
                               ".sp |9i"});
      text.push_back(p < 3 ? "and the boats rest in the haven-@" : "and the boats rest.");
    }
    const auto [roff, topics] = trappedDocument(c.head, c.foot, c.setup, text);
    PondViewer doc(roff, topics);
    ASSERT_NE(doc.doc, nullptr);
    ASSERT_EQ(std::unique_ptr<poppler::document>(poppler::document::load_from_file(doc.pdfPath))->pages(), 3);
    std::map<int, std::vector<int>> expected = wordsReading(doc.pd, {0, 1}, "haven-");
    const auto second = wordsReading(doc.pd, {1, 2}, "vastas");
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    for (const auto& [page, words] : second) {
      expected[page].insert(expected[page].end(), words.begin(), words.end());
      std::sort(expected[page].begin(), expected[page].end());
    }
    ASSERT_TRUE(doc.v->host.executeMenuItem("dovk:ZARVOTAVIKSearch"));
    doc.v->user.choose("Exact");
    ASSERT_TRUE(doc.select("havenvastas", "1"));
    EXPECT_EQ(shownPages(doc.v->user, doc.doc), expected);
    EXPECT_TRUE(doc.v->user.messageBoxes().empty());
  });
}

// An unnumbered head over a foot of the page number alone, one and two
// lines (12 and 24 points) above the text; "- N -" from page 2 on; roman
// page numbers in the head and in the foot.
const std::string kNumberAloneFoot = "'sp 0.5i\n.tl ''%''\n";
INSTANTIATE_TEST_SUITE_P(
    ThirdPartyPdf, WordBrokenAcrossRunningLines,
    ::testing::Values(
        BrokenAcross{"UnnumberedHeadOneLineAbove", "'sp 72p\n.tl 'Pondbook''Draft'\n", kNumberAloneFoot, ""},
        BrokenAcross{"UnnumberedHeadTwoLinesAbove", "'sp 60p\n.tl 'Pondbook''Draft'\n'sp 12p\n",
                     kNumberAloneFoot, ""},
        BrokenAcross{"NumberedHeadFromPageTwo",
                     "'sp 0.5i\n.ie \\\\n%>1 .tl ''- % -''\n.el 'sp 1v\n'sp 0.5i\n", "", ""},
        BrokenAcross{"RomanNumberedHead", "'sp 0.5i\n.tl ''- % -''\n'sp 0.5i\n", "", ".af % i\n"},
        BrokenAcross{"RomanNumberedFoot", "'sp 0.5i\n.tl 'Harbour''Notes'\n'sp 0.5i\n",
                     "'sp 0.5i\n.tl ''- % -''\n", ".af % I\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
