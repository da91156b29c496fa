// End to end on a PDF that groff typeset from a Debian manual page, with a
// real outline (groff's pdfmark bookmarks, one per section) and a book of
// the page's sections embedded by our test kit: selecting a topic highlights
// exactly its hit words on each of its pages, the page list moves between
// them, and the highlight drawn on the rendered page lies on those words.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "topics_file.h"

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
namespace pdf = testkit::pdf;
using tavik::host::DialogUser;
using tavik::host::ViewerHost;

namespace {

const std::string kManPage = "/usr/share/man/man1/ls.1.gz";
const std::vector<std::string> kSections = {"NAME",   "SYNOPSIS",       "DESCRIPTION", "AUTHOR",
                                            "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"};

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
  const std::string command = "zcat " + kManPage +
                              " | sed -E 's/^\\.SH (.*)$/.SH \\1\\n.pdfbookmark 1 \\1/' | groff -mpdf -man -Tpdf > '" +
                              out + "' 2>/dev/null";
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
// punctuation mark: page -> word indexes. The topic runs from the line that
// starts with its title to the line that starts with the next one.
std::map<int, std::vector<int>> wordsOfTopic(HostPDDoc doc, int firstPage, int lastPage, const std::string& title,
                                             const std::string& nextTitle, const std::string& hit) {
  std::map<int, std::vector<int>> out;
  bool inside = false;
  for (int p = firstPage; p <= lastPage; ++p) {
    const auto words = tavik::host::pageWords(doc, p);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const bool lineStart = i == 0 || (words[i - 1].group1 & 0x8000);
      const std::string first = title.substr(0, title.find(' '));
      const std::string next = nextTitle.substr(0, nextTitle.find(' '));
      if (lineStart && words[i].text == first && !inside) inside = true;
      else if (lineStart && !next.empty() && words[i].text == next && inside) return out;
      if (!inside) continue;
      const std::string cut = words[i].text.substr(0, words[i].text.find_first_of(" ,.;:?!)('"));
      if (cut == hit) out[p].push_back(static_cast<int>(i));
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
        if (a.GetRed(x, y) == b.GetRed(x, y) && a.GetGreen(x, y) == b.GetGreen(x, y) && a.GetBlue(x, y) == b.GetBlue(x, y)) continue;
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

}  // namespace
