// The viewer host's page and word layer: words of a page with their
// attribute bits and quadrilaterals, text conversions, page views and when
// their changes are notified, the selection, page labels, actions, and a
// page rendered with its highlight boxes.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host.h"
#include "host_testing.h"
#include "page_views.h"
#include "page_words.h"

namespace ht = tavik::host::testing;
using tavik::host::ViewerHost;

namespace {

template <class Entry, class... Args>
auto call(ViewerHost& host, Args... args) {
  return reinterpret_cast<typename Entry::Fn>(host.table(Entry::table)[Entry::selector])(args...);
}

// Three pages of Courier 10 pt lines (WinAnsi bytes), one (x 72, baseline)
// per line; page labels i, ii, 1; a named destination "third" for page 3
// and an outline entry whose GoTo action leads there.
std::string writeWordsPdf() {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
  const std::vector<std::vector<std::string>> pages = {
      {"A self-contained file.txt, C++ and dash--", "hyphen-", "ated caf\xE9 \x92quoted\x92"},
      {"second page"},
      {"third page"}};
  QPDFPageDocumentHelper helper(pdf);
  for (const auto& lines : pages) {
    std::string content = "BT /F1 10 Tf 12 TL 72 700 Td\n";
    for (const std::string& line : lines) content += "(" + line + ") Tj T*\n";
    content += "ET\n";
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    helper.addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFObjectHandle root = pdf.getRoot();
  std::vector<QPDFObjectHandle> all = pdf.getAllPages();
  root.replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /r >> 2 << /S /D >>] >>"));
  QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle third = QPDFObjectHandle::parse("<< /D [ /Fit ] >>");
  third.getKey("/D").insertItem(0, all[2]);
  dests.replaceKey("/third", third);
  root.replaceKey("/Dests", pdf.makeIndirectObject(dests));
  QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
  QPDFObjectHandle entry =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Third) /A << /S /GoTo /D /third >> >>"));
  entry.replaceKey("/Parent", outlines);
  outlines.replaceKey("/First", entry);
  outlines.replaceKey("/Last", entry);
  root.replaceKey("/Outlines", outlines);
  const std::string path = ht::tempPdfPath("tavik-words");
  QPDFWriter writer(pdf, path.c_str());
  writer.setStaticID(true);
  writer.write();
  return path;
}

struct Doc {
  std::string path = writeWordsPdf();
  ViewerHost host;
  HostAVDoc av = host.openDocument(path);
  HostPDDoc pd = tavik::host::pdDocOf(av);
  ~Doc() { std::remove(path.c_str()); }
};

TEST(HostWords, WordsAttributesAndTexts) {
  Doc d;
  ASSERT_NE(d.av, nullptr);
  struct Expected {
    std::string text;  // Windows-1252, as the word finder gives it
    std::uint16_t group0, group1;
  };
  const std::vector<Expected> expected = {{"A", 0, 0},
                                          {"self-", 0x200, 0},
                                          {"contained", 0, 0},
                                          {"file", 0x200, 0},
                                          {".", 0x200, 0},
                                          {"txt,", 0, 0},
                                          {"C++", 0, 0},
                                          {"and", 0, 0},
                                          {"dash--", 0x200 | 0x800, 0x8000},
                                          {"hyphen-", 0x200, 0x8000},
                                          {"ated", 0, 0},
                                          {"caf\xE9", 0, 0},
                                          {"\x92", 0x200, 0},  // the quote opens: a word of its own
                                          {"quoted\x92", 0, 0x8000}};
  HostWordFinder finder = call<hostentry::NewWordFinder>(d.host, d.pd, 0);
  std::int32_t count = -1;
  call<hostentry::AcquirePageWords>(d.host, finder, 0, static_cast<HostWord**>(nullptr),
                                    static_cast<void*>(nullptr), 0, &count);
  ASSERT_EQ(count, static_cast<std::int32_t>(expected.size()));
  for (std::int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    HostWord w = call<hostentry::WordByIndex>(d.host, finder, i);
    char text[80] = {};
    call<hostentry::WordText>(d.host, w, text, 79);
    EXPECT_EQ(std::string(text), expected[static_cast<std::size_t>(i)].text);
    EXPECT_EQ(call<hostentry::WordAttributes>(d.host, w, 0), expected[static_cast<std::size_t>(i)].group0);
    EXPECT_EQ(call<hostentry::WordAttributes>(d.host, w, 1), expected[static_cast<std::size_t>(i)].group1);
  }
  EXPECT_EQ(call<hostentry::WordByIndex>(d.host, finder, count), nullptr);

  // "C++" begins 27 characters of 6 points into the line at 72.
  HostQuad quad{};
  ASSERT_TRUE(call<hostentry::WordQuad>(d.host, call<hostentry::WordByIndex>(d.host, finder, 6), 0, &quad));
  EXPECT_NEAR(quad.topLeftX / 65536.0, 72 + 27 * 6, 0.5);
  EXPECT_NEAR(quad.topRightX / 65536.0, 72 + 30 * 6, 0.5);
  EXPECT_GT(quad.topLeftY / 65536.0, 700);     // above the baseline
  EXPECT_LT(quad.bottomLeftY / 65536.0, 700);  // the descent below it
  std::int32_t x = 0, y = 0;
  HostPageView view = call<hostentry::PageViewOfDoc>(d.host, d.av);
  call<hostentry::QuadToViewPoint>(d.host, view, &quad, &x, &y);
  EXPECT_EQ(x, 234);
  EXPECT_EQ(y, static_cast<std::int32_t>(std::lround(792 - quad.topLeftY / 65536.0)));

  // Word text into the encoding of bookmark titles: quotes move, Latin-1 stays.
  const char in[] = "\x92quoted\x92 caf\xE9";
  char out[sizeof in] = {};
  call<hostentry::WordTextToPdfDoc>(d.host, in, out, static_cast<std::int32_t>(sizeof in - 1));
  EXPECT_EQ(std::string(out), "\x90quoted\x90 caf\xE9");

  call<hostentry::ReleasePageWords>(d.host, finder, 0);
  EXPECT_EQ(call<hostentry::WordByIndex>(d.host, finder, 0), nullptr);
  EXPECT_EQ(tavik::host::liveWordFinders(d.host), 1);
  call<hostentry::DestroyWordFinder>(d.host, finder);
  EXPECT_EQ(tavik::host::liveWordFinders(d.host), 0);
}

// How a text box is cut into page words: after a hyphen or slash inside a
// word, around other punctuation between word characters; names, commands
// and options stay whole as they are typed.
TEST(HostWords, TextBoxesAreCutIntoWordsAsTyped) {
  struct Case {
    std::u32string box;
    std::vector<std::u32string> words;
  };
  const std::vector<Case> cases = {
      {U"self-contained", {U"self-", U"contained"}},
      {U"file.txt,", {U"file", U".", U"txt,"}},
      {U"--login", {U"--login"}},
      {U"--no-check-certificate", {U"--no-", U"check-", U"certificate"}},
      {U"--sort=WORD", {U"--sort", U"=", U"WORD"}},
      {U"PROMPT_COMMAND,", {U"PROMPT_COMMAND,"}},
      {U"PROMPT_*", {U"PROMPT_*"}},
      {U"find|xargs", {U"find|xargs"}},
      {U"Don\u2019t", {U"Don\u2019t"}},
      {U"\u2018find|xargs\u2019", {U"\u2018", U"find|xargs\u2019"}},
      {U"\u2018find|xargs\u2018", {U"\u2018", U"find|xargs", U"\u2018"}},
      // groff prints 'damp' with right quotation marks on both sides.
      {U"\u2019damp\u2019,", {U"\u2019", U"damp\u2019,"}},
      {U"\u2019\u2019dry\u2019\u2019", {U"\u2019\u2019", U"dry\u2019\u2019"}},
      {U"\u2019--sort\u2019", {U"\u2019", U"--sort\u2019"}},
      {U"\u2019", {U"\u2019"}},
      {U"(overrides", {U"(", U"overrides"}},
      {U"--header='Accept-Charset:", {U"--header", U"='", U"Accept-", U"Charset:"}},
      {U"[--all]", {U"[", U"--all]"}},
      {U"(1),", {U"(", U"1),"}},
      {U"()", {U"()"}},
      {U"\u201C--sort\u201D", {U"\u201C", U"--sort\u201D"}},
      // groff prints \(la and \(ra as these angle brackets.
      {U"\u2329owner@example.org\u232A.", {U"\u2329", U"owner", U"@", U"example", U".", U"org\u232A."}},
      {U"\u27E8FILE\u27E9...", {U"\u27E8", U"FILE\u27E9..."}},
      // A closing angle bracket between words is punctuation, not a letter.
      {U"\u27E8src\u27E9\u27E8dst\u27E9", {U"\u27E8", U"src", U"\u27E9\u27E8", U"dst\u27E9"}},
      // Quotes and angle brackets whose closing form narrows to no
      // punctuation: the closing mark is split off as well.
      {U"\u201Eso\u201C", {U"\u201E", U"so", U"\u201C"}},
      {U"\u201Eso\u201C,", {U"\u201E", U"so", U"\u201C,"}},
      {U"\u201Aso\u2018", {U"\u201A", U"so", U"\u2018"}},
      {U"\u2039so\u203A.", {U"\u2039", U"so", U"\u203A."}},
      {U"(\u2039so\u203A)", {U"(\u2039", U"so", U"\u203A)"}},
      {U"\u201EEnde.\u201C", {U"\u201E", U"Ende.\u201C"}},
      {U"<so>", {U"<", U"so", U">"}},
      {U"<local-commit>", {U"<", U"local-", U"commit", U">"}},
      {U"--input-files=<path>", {U"--input-", U"files", U"=<", U"path", U">"}},
      {U"[<file>...]", {U"[<", U"file", U">...]"}},
      {U"<src><dst>", {U"<", U"src", U"><", U"dst", U">"}},
      {U"vector<int>", {U"vector", U"<", U"int", U">"}},
      {U"<<EOF", {U"<<", U"EOF"}},
      {U"<remote>/<branch>", {U"<", U"remote", U">/", U"<", U"branch", U">"}},
      {U"refs/heads/<branch>.", {U"refs/", U"heads/", U"<", U"branch", U">."}},
      {U"\u201E0\u201C-Wert", {U"\u201E", U"0", U"\u201C-", U"Wert"}},
      // A closing ” ’ or ⟩ before a join stays with its word.
      {U"\u201C0\u201D-Wert", {U"\u201C", U"0\u201D-", U"Wert"}},
      {U"\u2018none\u2019/default", {U"\u2018", U"none\u2019/", U"default"}},
      {U"\u27E8a\u27E9-b", {U"\u27E8", U"a\u27E9-", U"b"}},
      // Guillemets pointing either way (German »so«, French «so», Swiss
      // ›so‹), each a word of its own.
      {U"\u00BBZombie\u00AB", {U"\u00BB", U"Zombie", U"\u00AB"}},
      {U"\u00BBZombie\u00AB,", {U"\u00BB", U"Zombie", U"\u00AB,"}},
      {U"\u00ABso\u00BB.", {U"\u00AB", U"so", U"\u00BB."}},
      {U"\u203Aso\u2039", {U"\u203A", U"so", U"\u2039"}},
      {U"\u00ABWicht\u00BB-child", {U"\u00AB", U"Wicht", U"\u00BB-", U"child"}},
      {U"\u00BB", {U"\u00BB"}},
      // A shell variable's "$" before its name.
      {U"$SYSTEMD_PAGER,", {U"$", U"SYSTEMD_PAGER,"}},
      {U"${HOME}/bin", {U"${", U"HOME}/", U"bin"}},
      {U"PATH=$HOME", {U"PATH", U"=$", U"HOME"}},
      {U"$$", {U"$$"}},
      {U"$?", {U"$?"}},
      {U"and/(or)", {U"and/", U"(", U"or)"}},
      // Angle brackets as operators and arrows.
      {U"2>&1", {U"2", U">&", U"1"}},
      {U"2>/dev/null", {U"2", U">/", U"dev/", U"null"}},
      {U"a<b", {U"a", U"<", U"b"}},
      {U"->", {U"->"}},
      {U"-->", {U"-->"}},
      {U"a->b", {U"a-", U">b"}},
      {U"<=", {U"<="}},
      {U"<>", {U"<>"}},
      {U"=>", {U"=>"}},
      {U"dash--", {U"dash--"}},
      {U"--", {U"--"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::size_t> starts = tavik::host::wordCuts(c.box);
    std::vector<std::u32string> words;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      words.push_back(
          c.box.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : c.box.size()) - starts[k]));
    }
    EXPECT_EQ(words, c.words) << c.words.front().size();
  }
}

// A one-page PDF with one line of Courier text.
void writeLinePdf(const std::string& path, const std::string& line) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
      "/BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >> >>"));
  page.replaceKey("/Contents",
                  QPDFObjectHandle::newStream(&pdf, "BT /F1 10 Tf 72 700 Td (" + line + ") Tj ET\n"));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
}

std::vector<std::string> finderWords(ViewerHost& host, HostPDDoc pd) {
  HostWordFinder finder = call<hostentry::NewWordFinder>(host, pd, 0);
  std::int32_t count = 0;
  call<hostentry::AcquirePageWords>(host, finder, 0, static_cast<HostWord**>(nullptr),
                                    static_cast<void*>(nullptr), 0, &count);
  std::vector<std::string> words;
  for (std::int32_t i = 0; i < count; ++i) {
    char text[80] = {};
    call<hostentry::WordText>(host, call<hostentry::WordByIndex>(host, finder, i), text, 79);
    words.emplace_back(text);
  }
  call<hostentry::DestroyWordFinder>(host, finder);
  return words;
}

// A document's page words are read once while it is open; a file opened
// again after it changed gives its new words.
TEST(HostWords, WordsFollowTheFileEachTimeItIsOpened) {
  const std::string path = ht::tempPdfPath("tavik-reopened");
  ViewerHost host;
  writeLinePdf(path, "first words");
  HostAVDoc av = host.openDocument(path);
  ASSERT_NE(av, nullptr);
  HostPDDoc pd = tavik::host::pdDocOf(av);
  const std::vector<std::string> first = {"first", "words"};
  EXPECT_EQ(finderWords(host, pd), first);
  EXPECT_EQ(finderWords(host, pd), first);
  host.closeDocument(av);

  writeLinePdf(path, "other text here");
  av = host.openDocument(path);
  ASSERT_NE(av, nullptr);
  pd = tavik::host::pdDocOf(av);
  EXPECT_EQ(finderWords(host, pd), (std::vector<std::string>{"other", "text", "here"}));
  ASSERT_EQ(tavik::host::pageWords(pd, 0).size(), 3u);
  EXPECT_EQ(tavik::host::pageWords(pd, 0)[2].text, "here");
  host.closeDocument(av);
  std::remove(path.c_str());
}

// Page-view changes reach the plug-ins when they end, never from a
// selection change.
std::vector<std::int32_t> gNotifiedFirst;
void onViewChanged(HostPageView view, std::int16_t, const std::int32_t*, void* data) {
  gNotifiedFirst.push_back(call<hostentry::FirstVisiblePage>(*static_cast<ViewerHost*>(data), view));
}

TEST(HostPageViews, ChangesAreNotifiedWhenTheyEnd) {
  Doc d;
  gNotifiedFirst.clear();
  d.host.addRegistration(
      {kNotifyAVPageViewDidChangeEx, 0, reinterpret_cast<HostProc>(&onViewChanged), &d.host});
  HostPageView view = call<hostentry::PageViewOfDoc>(d.host, d.av);
  call<hostentry::BeginViewChange>(d.host, view);
  call<hostentry::GoToPage>(d.host, view, 1);
  call<hostentry::ScrollTo>(d.host, view, 10, 20);
  EXPECT_TRUE(gNotifiedFirst.empty());
  call<hostentry::EndViewChange>(d.host, view);
  EXPECT_EQ(gNotifiedFirst, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(tavik::host::viewState(d.av).scrollY, 20);

  call<hostentry::GoToPage>(d.host, view, 99);  // clamped to the last page, notified at once
  EXPECT_EQ(gNotifiedFirst, (std::vector<std::int32_t>{1, 2}));

  HostPage page = call<hostentry::AcquirePage>(d.host, d.pd, 0);
  const HostWordSpan spans[] = {{1, 1}, {5, 2}};
  HostSelection sel = call<hostentry::WordHighlightSelection>(d.host, page, spans, 2);
  call<hostentry::SetSelection>(d.host, d.av, d.host.atom("Text"), sel, static_cast<HostBool>(1));
  call<hostentry::ReleasePage>(d.host, page);
  EXPECT_EQ(tavik::host::acquiredPages(d.host), 0);
  // A page released more often than it was taken is the plug-in's fault.
  EXPECT_THROW(call<hostentry::ReleasePage>(d.host, page), tavik::host::UnhandledRaise);
  EXPECT_EQ(tavik::host::acquiredPages(d.host), 0);
  auto shown = tavik::host::selectionOf(d.av);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->page, 0);
  EXPECT_EQ(shown->words, (std::vector<int>{1, 5, 6}));
  EXPECT_EQ(shown->texts, (std::vector<std::string>{"self-", "txt,", "C++"}));
  EXPECT_EQ(call<hostentry::ClearSelection>(d.host, d.av, static_cast<HostBool>(1)), 1);
  EXPECT_FALSE(tavik::host::selectionOf(d.av).has_value());
  EXPECT_EQ(gNotifiedFirst.size(), 2u);
  // A change that changes nothing (nested too) is not notified.
  call<hostentry::BeginViewChange>(d.host, view);
  call<hostentry::BeginViewChange>(d.host, view);
  call<hostentry::EndViewChange>(d.host, view);
  call<hostentry::EndViewChange>(d.host, view);
  EXPECT_EQ(gNotifiedFirst.size(), 2u);

  tavik::host::showPages(d.host, d.av, 0, 1);
  EXPECT_EQ(gNotifiedFirst.size(), 3u);
  EXPECT_EQ(call<hostentry::LastVisiblePage>(d.host, view), 1);
}

TEST(HostPageViews, LabelsAndGoToActions) {
  Doc d;
  struct Case {
    int page;
    std::string label;
  };
  for (const Case& c : {Case{0, "i"}, Case{1, "ii"}, Case{2, "1"}}) {
    HostText text = call<hostentry::NewText>(d.host);
    call<hostentry::PageLabel>(d.host, d.pd, c.page, text);
    EXPECT_STREQ(call<hostentry::StringOfText>(d.host, text, 0), c.label.c_str());
    EXPECT_EQ(call<hostentry::PageOfLabel>(d.host, d.pd, text), c.page);
    call<hostentry::DestroyText>(d.host, text);
  }
  // The outline entry's action goes through the named destination to page 3.
  HostBookmark entry =
      call<hostentry::FirstChildBookmark>(d.host, call<hostentry::OutlineRoot>(d.host, d.pd));
  HostAction action = call<hostentry::BookmarkAction>(d.host, entry);
  ASSERT_TRUE(call<hostentry::ActionIsValid>(d.host, action));
  EXPECT_STREQ(call<hostentry::AtomText>(d.host, call<hostentry::ActionSubtype>(d.host, action)), "GoTo");
  call<hostentry::PerformAction>(d.host, d.av, action);
  EXPECT_EQ(tavik::host::viewState(d.av).first, 2);
  EXPECT_FALSE(
      call<hostentry::ActionIsValid>(d.host, call<hostentry::BookmarkAction>(d.host, HostBookmark{0, 0})));
}

// The rendered page carries a highlight box over each selected word, inside
// the word's box.
TEST(HostRender, HighlightBoxesLieOnTheSelectedWords) {
  Doc d;
  HostPage page = call<hostentry::AcquirePage>(d.host, d.pd, 0);
  const HostWordSpan spans[] = {{2, 1}, {11, 1}};
  call<hostentry::SetSelection>(d.host, d.av, d.host.atom("Text"),
                                call<hostentry::WordHighlightSelection>(d.host, page, spans, 2),
                                static_cast<HostBool>(1));
  call<hostentry::ReleasePage>(d.host, page);
  const std::string png = d.path + ".png";
  const auto boxes = tavik::host::renderPage(d.av, 0, png, 144);
  const auto words = tavik::host::pageWords(d.pd, 0);
  ASSERT_EQ(boxes.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& w = words[k == 0 ? 2 : 11];
    EXPECT_NEAR(boxes[k].left, w.left * 2, 1);
    EXPECT_NEAR(boxes[k].right, w.right * 2, 1);
    EXPECT_NEAR(boxes[k].top, (792 - w.top) * 2, 1);
    EXPECT_NEAR(boxes[k].bottom, (792 - w.bottom) * 2, 1);
  }
  std::ifstream in(png, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::remove(png.c_str());
  EXPECT_TRUE(tavik::host::renderPage(d.av, 1, png, 72).empty());  // nothing selected there
  std::remove(png.c_str());
}

}  // namespace
