// PDFs that carry a book: catalog entries, the index stream's bytes in the
// file, the outline a reader walks, the page text, the broken variants, the
// embedding tool and the demo's sample.
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_pdf.h"
#include "index_catalog.h"
#include "license_topics.h"
#include "topics_file.h"

namespace fs = std::filesystem;
using namespace testkit::pdf;

namespace {

// A small document with three levels, a topic that runs over two pages and
// a title with an apostrophe and a hyphen.
SourceDocument fixtureDocument() {
  SourceDocument doc;
  doc.title = "Fixture book";
  SourceTopic kiwi{"1.1.1", "Part Kiwi", {}};
  for (int k = 0; k < 30; ++k) kiwi.paragraphs.push_back("kiwi line " + std::to_string(k));
  doc.topics = {
      {"1", "Chapter One", {"Alpha beta gamma.", "Second paragraph, caf\xC3\xA9 here."}},
      {"1.1", "Section Apple", {"apple text"}},
      kiwi,
      {"1.2", "Users' Rights - Anti-Circumvention", {"Rights text (1) here."}},
      {"2", "Chapter Two", {"Closing words."}},
  };
  return doc;
}

// Page layout worked by hand from the conventions: page 0 holds lines 0-4 of
// topic 1, the title of 1.1 at line 5, of 1.1.1 at line 8 and its paragraphs
// 0-22 on lines 9, 11, ..., 53; paragraphs 23-29 take lines 0-12 of page 1,
// 1.2's title is on line 14 and 2's title on line 18.
struct Expected {
  const char* id;
  const char* title;
  int firstPage;
  int lastPage;
  double titleY;
};
const Expected kExpected[] = {
    {"1", "Chapter One", 0, 0, 720},   {"1.1", "Section Apple", 0, 0, 660},
    {"1.1.1", "Part Kiwi", 0, 1, 624}, {"1.2", "Users' Rights - Anti-Circumvention", 1, 1, 552},
    {"2", "Chapter Two", 1, 1, 516},
};

class TempDir {
 public:
  TempDir() {
    path_ = fs::path(testing::TempDir()) /
            ("pdf_fixtures_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
  static inline int counter_ = 0;
};

// The QPDF object reads from its own copy of the bytes.
std::unique_ptr<QPDF> openPdf(const std::vector<uint8_t>& bytes) {
  auto pdf = std::make_unique<QPDF>();
  auto* copy = new Buffer(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy->getBuffer());
  pdf->processInputSource(std::make_shared<BufferInputSource>("fixture", copy, true));
  return pdf;
}

std::unique_ptr<QPDF> openPdf(const std::string& path) {
  auto pdf = std::make_unique<QPDF>();
  pdf->processFile(path.c_str());
  return pdf;
}

std::vector<uint8_t> rawData(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> b = stream.getRawStreamData();
  return {b->getBuffer(), b->getBuffer() + b->getSize()};
}

std::vector<uint8_t> decodedData(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> b = stream.getStreamData(qpdf_dl_all);
  return {b->getBuffer(), b->getBuffer() + b->getSize()};
}

int pageIndex(QPDF& pdf, QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i].getObjGen() == page.getObjGen()) return static_cast<int>(i);
  return -1;
}

struct Mark {
  std::string title;
  int depth;
  int page;
};

// Outline in pre-order, the order a reader takes for "the next bookmark".
void walk(QPDF& pdf, std::vector<QPDFOutlineObjectHelper> items, int depth, std::vector<Mark>& out) {
  for (QPDFOutlineObjectHelper& item : items) {
    // qpdf resolves named destinations but leaves a dictionary's /D to us.
    QPDFObjectHandle dest = item.getDest();
    if (dest.isDictionary()) dest = dest.getKey("/D");
    int page = dest.isArray() && dest.getArrayNItems() > 0 ? pageIndex(pdf, dest.getArrayItem(0)) : -1;
    out.push_back({item.getTitle(), depth, page});
    walk(pdf, item.getKids(), depth + 1, out);
  }
}

std::vector<Mark> outline(QPDF& pdf) {
  QPDFOutlineDocumentHelper helper(pdf);
  std::vector<Mark> marks;
  walk(pdf, helper.getTopLevelOutlines(), 0, marks);
  return marks;
}

// Words of a page with the baseline-ish box top of each (poppler).
struct PageWord {
  std::string text;
  double top;
};
std::vector<std::vector<PageWord>> pageWords(const std::string& path) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  std::vector<std::vector<PageWord>> out;
  if (!doc) return out;
  for (int p = 0; p < doc->pages(); ++p) {
    std::unique_ptr<poppler::page> page(doc->create_page(p));
    out.emplace_back();
    for (const poppler::text_box& box : page->text_list()) {
      poppler::byte_array u = box.text().to_utf8();
      out.back().push_back({std::string(u.begin(), u.end()), box.bbox().top()});
    }
  }
  return out;
}

std::vector<uint8_t> fileSlice(const std::vector<uint8_t>& file, uint64_t offset, uint64_t length) {
  if (offset > file.size() || length > file.size() - offset) return {};
  return {file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + length)};
}

// A PDF that someone else made: one page, a compressed content stream, object
// streams, as qpdf writes by default.
std::string foreignPdf(const TempDir& dir) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
  page.replaceKey("/Contents", pdf.newStream(std::string(200, ' ') + "0 0 m 100 100 l S\n"));
  page = pdf.makeIndirectObject(page);
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  std::string path = dir.file("foreign.pdf");
  QPDFWriter w(pdf, path.c_str());
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
  return path;
}

}  // namespace

// ----- the book PDF ------------------------------------------------------------

TEST(BookPdf, CatalogHoldsTheBookAsAnIndirectUnfilteredStreamAndTheLevelAsAString) {
  PdfOptions opt;
  opt.levelText = "7";
  BookPdf made = writeBookPdf(fixtureDocument(), opt);
  auto pdf = openPdf(made.pdf);
  QPDFObjectHandle catalog = pdf->getRoot();

  ASSERT_TRUE(catalog.hasKey("/dovkTessarinIndex"));
  QPDFObjectHandle index = catalog.getKey("/dovkTessarinIndex");
  EXPECT_TRUE(index.isIndirect());
  ASSERT_TRUE(index.isStream());
  EXPECT_FALSE(index.getDict().hasKey("/Filter"));
  EXPECT_EQ(index.getDict().getKey("/Length").getIntValue(), static_cast<long long>(made.book.bytes.size()));
  EXPECT_EQ(rawData(index), made.book.bytes);

  QPDFObjectHandle level = catalog.getKey("/dovkFIXLEVEL");
  ASSERT_TRUE(level.isString());
  EXPECT_EQ(level.getStringValue(), "7");
}

TEST(BookPdf, IndexStreamDataLiesInTheFileAtTheLocatedOffset) {
  TempDir dir;
  BookPdf made = writeBookPdf(fixtureDocument());
  std::string path = dir.file("book.pdf");
  made.savePdf(path);

  std::optional<IndexPlace> place = locateIndex(path);
  ASSERT_TRUE(place.has_value());
  EXPECT_FALSE(place->filtered);
  EXPECT_EQ(place->length, made.book.bytes.size());
  EXPECT_GT(place->dataOffset, 0u);

  std::vector<uint8_t> file = readFileBytes(path);
  EXPECT_EQ(fileSlice(file, place->dataOffset, place->length), made.book.bytes);

  // Searching the file's bytes finds the book once, at the same place,
  // right after the stream keyword and its line end.
  auto hit = std::search(file.begin(), file.end(), made.book.bytes.begin(), made.book.bytes.end());
  ASSERT_NE(hit, file.end());
  EXPECT_EQ(static_cast<uint64_t>(hit - file.begin()), place->dataOffset);
  EXPECT_EQ(std::search(hit + 1, file.end(), made.book.bytes.begin(), made.book.bytes.end()), file.end());
  std::string before(hit - 8, hit);
  EXPECT_TRUE(before.ends_with("stream\n") || before.ends_with("stream\r\n")) << before;
}

TEST(BookPdf, OutlineNestsByIdPathAndEachBookmarkGoesToItsTopicsPage) {
  BookPdf made = writeBookPdf(fixtureDocument());
  auto pdf = openPdf(made.pdf);
  EXPECT_EQ(made.pageCount, 2);
  EXPECT_EQ(pdf->getAllPages().size(), 2u);

  std::vector<Mark> marks = outline(*pdf);
  const std::vector<Mark> expected = {
      {"Chapter One", 0, 0}, {"Section Apple", 1, 0},
      {"Part Kiwi", 2, 0},   {"Users' Rights - Anti-Circumvention", 1, 1},
      {"Chapter Two", 0, 1},
  };
  ASSERT_EQ(marks.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(marks[i].title, expected[i].title);
    EXPECT_EQ(marks[i].depth, expected[i].depth);
    EXPECT_EQ(marks[i].page, expected[i].page);
  }

  // The places reported agree with the hand-worked layout, and the
  // destination's top is just above the title's baseline.
  ASSERT_EQ(made.topics.size(), std::size(kExpected));
  QPDFOutlineDocumentHelper helper(*pdf);
  QPDFOutlineObjectHelper rights = helper.getTopLevelOutlines()[0].getKids()[1];
  QPDFObjectHandle dest = rights.getDest();
  ASSERT_TRUE(dest.isArray());
  EXPECT_EQ(dest.getArrayItem(1).getName(), "/XYZ");
  EXPECT_DOUBLE_EQ(dest.getArrayItem(3).getNumericValue(), 552 + kFontSize);
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    SCOPED_TRACE(kExpected[i].id);
    EXPECT_EQ(made.topics[i].id, kExpected[i].id);
    EXPECT_EQ(made.topics[i].firstPage, kExpected[i].firstPage);
    EXPECT_EQ(made.topics[i].lastPage, kExpected[i].lastPage);
    EXPECT_DOUBLE_EQ(made.topics[i].titleY, kExpected[i].titleY);
  }
}

TEST(BookPdf, EveryDestinationStyleLeadsToTheSamePages) {
  struct Case {
    DestStyle style;
    const char* name;
  };
  const Case cases[] = {{DestStyle::Array, "array"},
                        {DestStyle::GoToAction, "goto"},
                        {DestStyle::NamedDests, "dests"},
                        {DestStyle::NameTree, "tree"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfOptions opt;
    opt.dest = c.style;
    BookPdf made = writeBookPdf(fixtureDocument(), opt);
    auto pdf = openPdf(made.pdf);
    std::vector<Mark> marks = outline(*pdf);
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks[2].page, 0);
    EXPECT_EQ(marks[3].page, 1);
    EXPECT_EQ(marks[4].page, 1);

    QPDFOutlineDocumentHelper helper(*pdf);
    QPDFObjectHandle item = helper.getTopLevelOutlines()[1].getObjectHandle();
    QPDFObjectHandle catalog = pdf->getRoot();
    switch (c.style) {
      case DestStyle::Array: EXPECT_TRUE(item.getKey("/Dest").isArray()); break;
      case DestStyle::GoToAction:
        EXPECT_FALSE(item.hasKey("/Dest"));
        EXPECT_EQ(item.getKey("/A").getKey("/S").getName(), "/GoTo");
        EXPECT_TRUE(item.getKey("/A").getKey("/D").isArray());
        break;
      case DestStyle::NamedDests:
        ASSERT_TRUE(item.getKey("/Dest").isName());
        EXPECT_TRUE(catalog.getKey("/Dests").getKey(item.getKey("/Dest").getName()).getKey("/D").isArray());
        break;
      case DestStyle::NameTree:
        EXPECT_TRUE(item.getKey("/Dest").isString());
        EXPECT_TRUE(catalog.getKey("/Names").getKey("/Dests").getKey("/Names").isArray());
        break;
    }
  }
}

// Page labels as another reader (poppler) shows them for the two pages of
// the fixture document.
TEST(BookPdf, PageLabelRangesAreReadAsLabelsOfTheirPages) {
  struct Case {
    const char* name;
    std::vector<PageLabelRange> ranges;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {"none", {}, {"1", "2"}},
      {"roman then decimal with prefix and start", {{0, 'r', "", 1}, {1, 'D', "A-", 7}}, {"i", "A-7"}},
      {"upper roman, letters", {{0, 'R', "", 4}, {1, 'a', "", 28}}, {"IV", "bb"}},
      {"prefix alone", {{0, 0, "Cover", 1}, {1, 'A', "App ", 1}}, {"Cover", "App A"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfOptions opt;
    opt.pageLabels = c.ranges;
    BookPdf made = writeBookPdf(fixtureDocument(), opt);
    ASSERT_EQ(made.pageCount, 2);
    EXPECT_EQ(openPdf(made.pdf)->getRoot().hasKey("/PageLabels"), !c.ranges.empty());
    const std::string path = dir.file("labels.pdf");
    made.savePdf(path);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    ASSERT_TRUE(doc);
    std::vector<std::string> labels;
    for (int p = 0; p < doc->pages(); ++p) {
      std::unique_ptr<poppler::page> page(doc->create_page(p));
      poppler::byte_array u = page->label().to_utf8();
      labels.emplace_back(u.begin(), u.end());
    }
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(BookPdf, PagesShowTheTopicsWordsWithEachTitleOnALineOfItsOwn) {
  TempDir dir;
  BookPdf made = writeBookPdf(fixtureDocument());
  std::string path = dir.file("book.pdf");
  made.savePdf(path);
  std::vector<std::vector<PageWord>> pages = pageWords(path);
  ASSERT_EQ(pages.size(), 2u);

  auto texts = [](const std::vector<PageWord>& ws) {
    std::vector<std::string> t;
    for (const PageWord& w : ws) t.push_back(w.text);
    return t;
  };
  std::vector<std::string> p0 = texts(pages[0]), p1 = texts(pages[1]);
  const std::vector<std::string> head = {"Chapter", "One",        "Alpha",       "beta", "gamma.",
                                         "Second",  "paragraph,", "caf\xC3\xA9", "here."};
  ASSERT_GE(p0.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(p0.begin(), p0.begin() + static_cast<long>(head.size())), head);
  // The title is alone on its line: its words share one height, the next
  // word is lower.
  EXPECT_EQ(pages[0][0].top, pages[0][1].top);
  EXPECT_GT(pages[0][2].top, pages[0][1].top);

  EXPECT_NE(std::find(p0.begin(), p0.end(), "22"), p0.end());  // "kiwi line 22" on page 0
  auto kiwi23 = std::find(p1.begin(), p1.end(), "23");
  ASSERT_NE(kiwi23, p1.end());
  EXPECT_EQ(*(kiwi23 - 1), "line");
  for (const char* w : {"Users'", "Rights", "-", "Anti-Circumvention", "(1)", "Closing", "words."})
    EXPECT_NE(std::find(p1.begin(), p1.end(), w), p1.end()) << w;
}

TEST(BookPdf, BookIndexesPrintedWordsPieceByPieceWithPostings) {
  BookPdf made = writeBookPdf(fixtureDocument());
  const testkit::Book& book = made.book;
  // Words with inner or edge punctuation are there as their pieces.
  for (const char16_t* w : {u"gamma", u".", u"paragraph", u",", u"caf\u00e9", u"(", u"1", u")", u"Users",
                            u"'", u"Anti", u"-", u"Circumvention", u"Closing", u"words", u"Chapter"})
    EXPECT_NO_THROW(book.id(w)) << std::string(w, w + std::char_traits<char16_t>::length(w));
  for (const char16_t* w : {u"gamma.", u"paragraph,", u"(1)", u"words.", u"Users'", u"Anti-Circumvention"})
    EXPECT_THROW(book.id(w), std::out_of_range);
  // The book is complete: the directory's place is in the header, and the
  // postings list the record of "Alpha" (topic 1's first record, record 2).
  EXPECT_NE(book.u16(1, 26) | book.u16(1, 28), 0);
  ASSERT_TRUE(made.postings.records.count(book.id(u"Alpha")));
  EXPECT_EQ(made.postings.records.at(book.id(u"Alpha")), std::vector<uint16_t>{2});
  PdfOptions raw;
  raw.postings = false;
  const testkit::Book rawBook = writeBookPdf(fixtureDocument(), raw).book;
  EXPECT_EQ(rawBook.u16(1, 26) | rawBook.u16(1, 28), 0);
  EXPECT_LT(rawBook.bytes.size(), book.bytes.size());

  // Five topics; the header topic holds the lexicon word and the title.
  uint16_t lastTopic = 0;
  for (const testkit::RecordPlace& r : book.layout.records) lastTopic = std::max(lastTopic, r.topic);
  EXPECT_EQ(lastTopic, 5);
  testkit::BookModel model = bookModel(fixtureDocument());
  ASSERT_FALSE(model.header.records.empty());
  EXPECT_EQ(model.header.records[0].lines[0].words, std::vector<std::u16string>{u"LQATENGL"});
  EXPECT_EQ(model.header.records[0].lines[1].words,
            (std::vector<std::u16string>{u"CTITLE=Fixture", u"book"}));

  // Topic 1.1.1: its first record {heading, title, paragraph 0}, then one
  // record per further paragraph.
  const testkit::Topic& kiwi = model.topics[2];
  ASSERT_EQ(kiwi.records.size(), 30u);
  ASSERT_EQ(kiwi.records[0].lines.size(), 3u);
  EXPECT_EQ(kiwi.records[0].lines[0].kind, testkit::Line::Kind::Heading);
  EXPECT_EQ(kiwi.records[0].lines[0].words, std::vector<std::u16string>{u"1.1.1"});
  EXPECT_EQ(kiwi.records[0].lines[1].words, (std::vector<std::u16string>{u"ST1", u"Part", u"Kiwi"}));
  EXPECT_EQ(kiwi.records[0].lines[2].words, (std::vector<std::u16string>{u" ", u"kiwi", u"line", u"0"}));
}

TEST(BookPdf, LongParagraphsAreCutIntoRecordsOfBoundedLines) {
  SourceDocument doc;
  doc.title = "Long";
  std::string para;
  for (int i = 0; i < 25 * 7; ++i) para += "abcdefghi ";  // 7 words a line: 25 printed lines
  doc.topics = {{"1", "Long", {para}}};
  testkit::BookModel model = bookModel(doc);
  ASSERT_EQ(model.topics[0].records.size(), 2u);
  EXPECT_EQ(model.topics[0].records[0].lines.size(), 2u + kLinesPerRecord);
  EXPECT_EQ(model.topics[0].records[1].lines.size(), 25u - kLinesPerRecord);
  EXPECT_NO_THROW(writeBookPdf(doc));

  // Lines dense with pieces fill a text page before 20 lines: four words of
  // 8 letters and 7 dots a line are 1 + 4 x 29 tokens, counted at 2 bytes
  // each and 2 for the length, 236 bytes; 17 lines take 4012 of a record's
  // 4088, 18 would not fit.
  std::string dense;
  for (int i = 0; i < 20 * 4; ++i) dense += "a.b.c.d.e.f.g.h ";
  doc.topics = {{"1", "Dense", {"first", dense}}};
  model = bookModel(doc);
  ASSERT_EQ(model.topics[0].records.size(), 3u);
  EXPECT_EQ(model.topics[0].records[1].lines.size(), 17u);
  EXPECT_EQ(model.topics[0].records[2].lines.size(), 3u);
  EXPECT_NO_THROW(writeBookPdf(doc));
}

TEST(BookPdf, RefusesDocumentsItCannotLayOut) {
  struct Case {
    const char* name;
    std::vector<SourceTopic> topics;
  };
  const Case cases[] = {
      {"no topics", {}},
      {"empty id", {{"", "T", {}}}},
      {"duplicate id", {{"1", "A", {}}, {"1", "B", {}}}},
      {"blank title", {{"1", "   ", {}}}},
  };
  for (const Case& c : cases) {
    SourceDocument doc;
    doc.title = "x";
    doc.topics = c.topics;
    EXPECT_THROW(writeBookPdf(doc), std::invalid_argument) << c.name;
  }
}

// ----- text helpers --------------------------------------------------------------

TEST(BookPdfText, IndexWordsAreThePiecesOfThePrintedWords) {
  struct Case {
    const char* line;
    std::vector<std::u16string> words;
  };
  const Case cases[] = {
      {"(1) assert copyright,", {u"(", u"1", u")", u"assert", u"copyright", u","}},
      {"--  ;", {u"--", u";"}},
      {"don't self-contained.", {u"don", u"'", u"t", u"self", u"-", u"contained", u"."}},
      {"<https://fsf.org/>", {u"<", u"https", u":", u"//", u"fsf", u".", u"org", u"/", u">"}},
      {"caf\xC3\xA9.", {u"caf\u00e9", u"."}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(indexWords(c.line), c.words) << c.line;
}

TEST(BookPdfText, WrapKeepsLinesWithinTheColumns) {
  std::string nine;
  for (int i = 0; i < 16; ++i) nine += "abcdefghi  ";
  std::vector<std::string> lines = wrapParagraph(nine);
  ASSERT_EQ(lines.size(), 3u);  // 7 words take 69 columns, 8 would take 79
  EXPECT_EQ(lines[0].size(), 69u);
  EXPECT_EQ(lines[2], "abcdefghi abcdefghi");

  std::string accents;
  for (int i = 0; i < kColumns; ++i) accents += "\xC3\xA9";  // 78 characters, 156 bytes: one line
  EXPECT_EQ(wrapParagraph(accents + " x").size(), 2u);
  EXPECT_EQ(wrapParagraph(std::string(100, 'w') + " short"),
            (std::vector<std::string>{std::string(100, 'w'), "short"}));
}

TEST(BookPdfText, ParentsFollowIdPaths) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<int> parents;
  };
  const Case cases[] = {
      {{"1", "1.1", "1.1.1", "1.2", "2"}, {-1, 0, 1, 0, -1}},
      {{"3.0", "3.1", "3.1.2", "4"}, {-1, 0, 1, -1}},  // "3.0" stands in for "3"
      {{"2.5"}, {-1}},
      {{"1", "1.2.3"}, {-1, 0}},  // a missing level is skipped
      {{"10", "1.1"}, {-1, -1}},  // prefixes end at a dot
  };
  for (const Case& c : cases) {
    std::vector<SourceTopic> topics;
    for (const std::string& id : c.ids) topics.push_back({id, "t", {}});
    EXPECT_EQ(topicParents(topics), c.parents) << c.ids.back();
  }
}

TEST(TopicsFile, TitleTopicsAndParagraphs) {
  const std::string text =
      "\n  \nMy Manual\r\n@1 First part\nOne line\n  goes on.\n\nSecond  paragraph.\n"
      "@1.1 Sub part\n@@home is a word\n\n\n@2 Last\n";
  SourceDocument doc = topicsDocument(text);
  EXPECT_EQ(doc.title, "My Manual");
  ASSERT_EQ(doc.topics.size(), 3u);
  EXPECT_EQ(doc.topics[0].id, "1");
  EXPECT_EQ(doc.topics[0].title, "First part");
  EXPECT_EQ(doc.topics[0].paragraphs,
            (std::vector<std::string>{"One line   goes on.", "Second  paragraph."}));
  EXPECT_EQ(doc.topics[1].id, "1.1");
  EXPECT_EQ(doc.topics[1].paragraphs, std::vector<std::string>{"@home is a word"});
  EXPECT_EQ(doc.topics[2].title, "Last");
  EXPECT_TRUE(doc.topics[2].paragraphs.empty());

  for (const char* bad : {"", "  \n", "Title only\n", "Title\ntext first\n@1 T\n", "Title\n@ T\n",
                          "Title\n@1\n", "Title\n@1   \n"})
    EXPECT_THROW(topicsDocument(bad), std::runtime_error) << bad;
}

// What a terminal shows of a manual page in a UTF-8 locale: typographic marks
// that the book's code page 500 lacks are read as their plain counterparts,
// in the document's title, the topics' titles and their text.
TEST(TopicsFile, TypographicMarksAreReadAsTheirPlainCounterparts) {
  struct Case {
    const char* typed;  // UTF-8, as the terminal shows it
    const char* plain;  // as the book stores it
  };
  const Case cases[] = {
      {"\u201Cword\u201D \u201Elow\u201F", "\"word\" \"low\""},             // double quotation marks
      {"\u2018word\u2019 it\u2019s \u201Alow\u201B", "'word' it's 'low'"},  // single quotation marks
      {"self\u2010contained non\u2011breaking 555\u20121234", "self-contained non-breaking 555-1234"},
      {"dash \u2013 en, \u2014 em, \u2015 bar, \u2212 minus", "dash - en, - em, - bar, - minus"},
      {"\u27E8file\u27E9 \u2329url\u232A \u3008cjk\u3009 \u2039one\u203A", "<file> <url> <cjk> <one>"},
      {"caf\u00E9 \u00ABguillemets\u00BB \u00A9",
       "caf\u00E9 \u00ABguillemets\u00BB \u00A9"},  // code page 500 has these
      {"80\u00D724 \u00F7 \u00B1", "80\u00D724 \u00F7 \u00B1"},  // also the times sign, at a control byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const SourceDocument doc =
        topicsDocument(std::string(c.typed) + "\n@1 " + c.typed + "\n" + c.typed + "\n" + c.typed + "\n");
    EXPECT_EQ(doc.title, c.plain);
    ASSERT_EQ(doc.topics.size(), 1u);
    EXPECT_EQ(doc.topics[0].title, c.plain);
    EXPECT_EQ(doc.topics[0].paragraphs, std::vector<std::string>{std::string(c.plain) + " " + c.plain});
  }
  // A UCS-2 book stores them as they are.
  const std::string typed = "\u201Cword\u201D \u27E8file\u27E9 self\u2010contained";
  EXPECT_EQ(topicsDocument("T\n@1 " + typed + "\n", "t.txt", 1).topics[0].title, typed);
}

// The book of a topics file with typographic marks is the book of the same
// file typed with plain ones, word for word.
TEST(TopicsFile, TypographicMarksMakeTheBookOfTheirPlainForms) {
  const std::string typed =
      "Marks\n@1 \u201CQuoted\u201D \u2014 title\nThe \u201Ctally\u201D and the \u2018count\u2019 of a "
      "self\u2010contained file,\nmailed to \u27E8owner@example.org\u27E9 \u2013 or not.\n";
  const std::string plain =
      "Marks\n@1 \"Quoted\" - title\nThe \"tally\" and the 'count' of a self-contained file,\n"
      "mailed to <owner@example.org> - or not.\n";
  const testkit::Book book = writeSourceBook(topicsDocument(typed));
  EXPECT_EQ(book.bytes, writeSourceBook(topicsDocument(plain)).bytes);
  for (const char16_t* word : {u"tally", u"\"", u"'", u"-", u"<", u">", u"contained"})
    EXPECT_NO_THROW(book.id(word)) << "a word of the book: U+" << std::hex << static_cast<unsigned>(word[0]);
}

// A character that the book cannot store and that has no plain counterpart
// stops the reader, which names the file, the line, the topic and the
// character's code.
TEST(TopicsFile, UnstorableCharacterIsNamedWithItsPlace) {
  struct Case {
    std::string text;
    uint16_t encoding;
    std::string message;
  };
  const Case cases[] = {
      {"T\n@1 One\ntext\n\n@2 Two\nsnow \u2603 man\n", 500,
       "man.txt, line 6, topic 2: U+2603 cannot be stored in the book's code page 500"},
      {"T\n@1 One\n\u2022 item\n", 500, "man.txt, line 3, topic 1: U+2022 cannot be stored"},
      {"T\n@3.1 Bullet \u2022 title\n", 500, "man.txt, line 2, topic 3.1: U+2022 cannot be stored"},
      {"\n\u2603 manual\n@1 One\n", 500, "man.txt, line 2, the document's title: U+2603 cannot be stored"},
      {"T\n@1 One\nsmile \U0001F600\n", 500, "man.txt, line 3, topic 1: U+1F600 cannot be stored"},
      {"T\n@1 One\nbeyond \U00010041\n", 500, "man.txt, line 3, topic 1: U+10041 cannot be stored"},
      {"T\n@1 One\nover\xC0\xAFlong\n", 500,
       "man.txt, line 3, topic 1: U+FFFD (or bytes that are not UTF-8) cannot be stored"},
      {"T\n@1 One\nword\xEF\xBB\xBF\n", 500, "man.txt, line 3, topic 1: U+FEFF cannot be stored"},
      // Kept by the engine's host table at control bytes, where no query
      // of the plug-in and no page word reaches them.
      {"T\n@1 One\na \u2192 b\n", 500,
       "man.txt, line 3, topic 1: U+2192 cannot be stored in the book's code page 500"},
      {"T\n@1 One\nback\u2190 up\u2191\n", 500, "man.txt, line 3, topic 1: U+2190 cannot be stored"},
      {"T\n@1 One\nup\u2191\n", 500, "man.txt, line 3, topic 1: U+2191 cannot be stored"},
      {"T\n@2 n \u2265 1\n", 500, "man.txt, line 2, topic 2: U+2265 cannot be stored"},
      {"\u2264 T\n@1 One\n", 500, "man.txt, line 1, the document's title: U+2264 cannot be stored"},
      {"T\n@1 One\n\u2502 cell \u2502\n", 500, "man.txt, line 3, topic 1: U+2502 cannot be stored"},
      {"T\n@1 One\nbox\u25A0\n", 500, "man.txt, line 3, topic 1: U+25A0 cannot be stored"},
      {"T\n@1 One\nuse\uE936\n", 500, "man.txt, line 3, topic 1: U+E936 cannot be stored"},
      {"T\n@1 One\nctl\x01\n", 500, "man.txt, line 3, topic 1: U+0001 cannot be stored"},
      {"T\n@1 One\na \u2192 b\n", 351,
       "man.txt, line 3, topic 1: U+2192 cannot be stored in the book's code page 351"},
      {"T\n@1 One\nbad \xE2\x80 byte\n", 500,
       "man.txt, line 3, topic 1: U+FFFD (or bytes that are not UTF-8) cannot be stored"},
      {"T\n@1 One\n\u00E9t\u00E9 \u0161\n", 351,
       "man.txt, line 3, topic 1: U+00E9 cannot be stored in the "
       "book's code page 351"},
      {"T\n@1 One\nsmile \U0001F600\n", 1,
       "man.txt, line 3, topic 1: U+1F600 cannot be stored in the book's UCS-2"},
  };
  for (const Case& c : cases) {
    try {
      topicsDocument(c.text, "man.txt", c.encoding);
      ADD_FAILURE() << c.text << " read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

// UTF-8 as the standard has it: an overlong form, an encoded surrogate, a
// code past U+10FFFF and a cut sequence are no characters; each of their
// bytes reads as U+FFFD.
TEST(TopicsFile, Utf8IsDecodedAsTheStandardHasIt) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> decoded;
  };
  const char32_t bad = 0xFFFD;
  const Case cases[] = {
      {"a/", {U'a', U'/'}},
      {"\xC3\xA9\xE2\x80\x9C", {0xE9, 0x201C}},
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", {0x1F600, 0x10FFFF}},
      {"\xC0\xAF", {bad, bad}},           // "/" in two bytes
      {"\xE0\x80\xAF", {bad, bad, bad}},  // "/" in three
      {"\xF0\x80\x80\xAF", {bad, bad, bad, bad}},
      {"\xF0\x82\x80\x99", {bad, bad, bad, bad}},  // U+2019 (read as "'") in four
      {"\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}},  // U+FFFF in four
      {"\xE0\x9F\xBF", {bad, bad, bad}},            // U+07FF in three
      {"\xC1\xBF", {bad, bad}},                      // U+007F in two
      {"\xF0\x90\x80\x80\xE0\xA0\x80\xC2\x80", {0x10000, 0x800, 0x80}},  // the least of each
      {"\xED\xA0\x80", {bad, bad, bad}},           // U+D800
      {"\xF4\x90\x80\x80", {bad, bad, bad, bad}},  // U+110000
      {"\xE2\x80", {bad, bad}},
  };
  for (const Case& c : cases) EXPECT_EQ(codePoints(c.bytes), c.decoded) << testing::PrintToString(c.bytes);
}

// A byte-order mark opens a file as editors write it; elsewhere it is a
// character like any other (refused above).
TEST(TopicsFile, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string text = "My Manual\n@1 First part\nOne line.\n";
  const SourceDocument marked = topicsDocument("\xEF\xBB\xBF" + text);
  EXPECT_EQ(marked.title, "My Manual");
  EXPECT_EQ(writeSourceBook(marked).bytes, writeSourceBook(topicsDocument(text)).bytes);
  EXPECT_EQ(topicsDocument("\xEF\xBB\xBF\n\n" + text).title, "My Manual");
}

// Each part of a topics file at the longest the engine reads: the book opens
// (the document's title is a line of its header topic) and the topic's lines
// read back as written. One character more, or a word cut at its
// punctuation into one piece more, is refused with the file, the line, the
// topic and the limit: written without the reader's check, the writer
// refuses such a part or the engine does (a line too long, -12017; with too
// many words, -12018).
class TopicsFileLimits : public bookfix::BookTest {
 public:
  // The result of opening the book and reading topic 1, or the writer's
  // refusal as 1.
  int engineReads(const SourceDocument& doc) {
    testkit::Book book;
    try {
      book = writeSourceBook(doc);
    } catch (const std::invalid_argument&) {
      return 1;
    }
    VektBook* b = nullptr;
    const int opened = Vekt_Bopen(session_, save(book, "past.bk").c_str(), &b, nullptr);
    if (opened != 0) return opened;
    open_.push_back(b);
    int read = Vekt_Loctopic(b, 1);
    VektWchar line[257];
    while (read == 0) read = Vekt_Getln(b, nullptr, line, 0);
    close(b);
    return read == 1 ? 0 : read;
  }
};

TEST_F(TopicsFileLimits, PartsTheEngineReadsAreWrittenAndLongerOnesRefused) {
  useShippedTable();
  // n characters, letters and full stops by turns: n pieces, n - 1 joiners.
  auto cut = [](size_t n) {
    std::string w;
    for (size_t i = 0; i < n; ++i) w += i % 2 ? '.' : 'a';
    return w;
  };
  struct Parts {
    std::string document = "Limits", id = "1", title = "Title", word = "word";
    std::string shown;  // the title as its line reads, where blanks make it differ
  };
  struct Case {
    const char* name;
    Parts at, past;
    std::string refusal;
    int engine;  // what the engine, or the writer (1), makes of the longer part
  };
  Parts docTitle, docTitlePast, docWord, docWordPast, docLater, docLaterPast, id, idPast, title, titlePast,
      titleBlanks, titleBlanksPast, titleBlankAfter, titleBlankAfterPast, titleCut, titleCutPast, word, wordPast,
      wordCut, wordCutPast;
  // "CTITLE=" and 248 characters; its first word and "CTITLE=" are one word.
  docTitle.document = std::string(120, 'D') + " " + std::string(60, 'E') + " " + std::string(66, 'F');
  docTitlePast.document = docTitle.document + "F";
  docWord.document = std::string(120, 'D');
  docWordPast.document = std::string(121, 'D');
  // A word after the first is one of its own: 127 characters.
  docLater.document = "Manual " + std::string(127, 'E') + " " + std::string(100, 'F');
  docLaterPast.document = "Manual " + std::string(128, 'E') + " " + std::string(100, 'F');
  id.id = std::string(125, '7');  // "SH" and the id: one word
  idPast.id = std::string(126, '7');
  title.title = std::string(200, 'T') + " " + std::string(50, 'U');  // "ST1 " and 251
  titlePast.title = title.title + "U";
  // Blanks run together: 251 characters as the line holds the title.
  titleBlanks.title = std::string(125, 'T') + "  " + std::string(125, 'U');
  titleBlanks.shown = std::string(125, 'T') + " " + std::string(125, 'U');
  titleBlanksPast.title = std::string(126, 'T') + "  " + std::string(125, 'U');
  titleBlankAfter.title = std::string(251, 'T') + " ";
  titleBlankAfter.shown = std::string(251, 'T');
  titleBlankAfterPast.title = std::string(252, 'T') + " ";
  titleCut.title = cut(127);  // the tag and 253 words
  titleCutPast.title = cut(128);
  word.word = std::string(254, 'w');  // " " and the word
  wordPast.word = std::string(255, 'w');
  wordCut.word = cut(127);
  wordCutPast.word = cut(128);
  const std::string topicOfPastId = "t.txt, line 2, topic " + idPast.id + ": ";
  const Case cases[] = {
      {"document's title", docTitle, docTitlePast,
       "t.txt, line 1, the document's title: a title of 249 characters; the engine reads at most 248",
       -VEKT_E_LINELONG},
      {"word of the document's title", docWord, docWordPast,
       "t.txt, line 1, the document's title: a word of 121 characters; the engine reads at most 120", 1},
      {"later word of the document's title", docLater, docLaterPast,
       "t.txt, line 1, the document's title: a word of 128 characters; the engine reads at most 127", 1},
      {"topic id", id, idPast, topicOfPastId + "an id of 126 characters; the engine reads at most 125", 1},
      {"topic title", title, titlePast,
       "t.txt, line 2, topic 1: a title of 252 characters; the engine reads at most 251", -VEKT_E_LINELONG},
      {"topic title with a double blank", titleBlanks, titleBlanksPast,
       "t.txt, line 2, topic 1: a title of 252 characters; the engine reads at most 251", -VEKT_E_LINELONG},
      {"topic title followed by a blank", titleBlankAfter, titleBlankAfterPast,
       "t.txt, line 2, topic 1: a title of 252 characters; the engine reads at most 251", -VEKT_E_LINELONG},
      {"topic title cut at its punctuation", titleCut, titleCutPast,
       "t.txt, line 2, topic 1: a title stored as 255 words (cut at its punctuation, with joiners); the "
       "engine reads at most 254",
       1},
      {"word of the text", word, wordPast,
       "t.txt, line 3, topic 1: a word of 255 characters; the engine reads at most 254", -VEKT_E_LINELONG},
      {"word of the text cut at its punctuation", wordCut, wordCutPast,
       "t.txt, line 3, topic 1: a word stored as 255 words (cut at its punctuation, with joiners); the "
       "engine reads at most 254",
       1},
  };
  auto file = [](const Parts& p) { return p.document + "\n@" + p.id + " " + p.title + "\n" + p.word + "\n"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceDocument at;
    try {
      at = topicsDocument(file(c.at), "t.txt");
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    const testkit::Book book = writeSourceBook(at);
    VektBook* b = nullptr;
    ASSERT_EQ(Vekt_Bopen(session_, save(book).c_str(), &b, nullptr), 0);
    open_.push_back(b);
    EXPECT_EQ(std::string(Vekt_Binfo(b)->title), c.at.document);
    ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
    std::vector<std::u16string> lines;
    VektWchar line[257];
    int read = 0;
    while ((read = Vekt_Getln(b, nullptr, line, 0)) == 0) lines.push_back(bookfix::str(line));
    EXPECT_EQ(read, 1);
    const std::string& shown = c.at.shown.empty() ? c.at.title : c.at.shown;
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"SH" + utf8ToU16(c.at.id), u"ST1 " + utf8ToU16(shown),
                                                  u" " + utf8ToU16(c.at.word)}));
    close(b);
    try {
      topicsDocument(file(c.past), "t.txt");
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
    SourceDocument past;
    past.title = c.past.document;
    past.topics = {{c.past.id, c.past.title, {c.past.word}}};
    EXPECT_EQ(engineReads(past), c.engine);
  }
}

// ----- catalog variants and embedding -----------------------------------------------

TEST(IndexCatalog, VariantsAreWhatTheyClaim) {
  TempDir dir;
  std::vector<uint8_t> book = writeBookPdf(fixtureDocument()).book.bytes;
  struct Case {
    const char* name;
    IndexForm form;
    bool hasKey, indirect, stream, filtered;
    long long length;  // -1: not a stream
  };
  const long long n = static_cast<long long>(book.size());
  const Case cases[] = {
      {"plain", IndexForm::Plain, true, true, true, false, n},
      {"compressed", IndexForm::Compressed, true, true, true, true, -2},
      {"direct", IndexForm::Direct, true, false, false, false, -1},
      {"indirect not stream", IndexForm::IndirectNotStream, true, true, false, false, -1},
      {"empty stream", IndexForm::EmptyStream, true, true, true, false, 0},
      {"none", IndexForm::None, false, false, false, false, -1},
  };
  std::string source = foreignPdf(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = dir.file(std::string(c.name) + ".pdf");
    embedBook(source, book, out, "1", c.form);
    auto pdf = openPdf(out);
    QPDFObjectHandle catalog = pdf->getRoot();
    ASSERT_EQ(catalog.hasKey("/dovkTessarinIndex"), c.hasKey);
    std::optional<IndexPlace> place = locateIndex(out);
    if (!c.hasKey) {
      EXPECT_FALSE(place.has_value());
      continue;
    }
    QPDFObjectHandle v = catalog.getKey("/dovkTessarinIndex");
    EXPECT_EQ(v.isIndirect(), c.indirect);
    EXPECT_EQ(v.isStream(), c.stream);
    EXPECT_EQ(place.has_value(), c.indirect && c.stream);
    if (!c.stream) continue;
    EXPECT_EQ(v.getDict().hasKey("/Filter"), c.filtered);
    EXPECT_EQ(place->filtered, c.filtered);
    if (c.filtered) {
      EXPECT_EQ(v.getDict().getKey("/Filter").getName(), "/FlateDecode");
      EXPECT_EQ(decodedData(v), book);  // decodes to the book
      EXPECT_NE(rawData(v), book);
      EXPECT_LT(place->length, book.size());
    } else {
      EXPECT_EQ(static_cast<long long>(place->length), c.length);
      EXPECT_EQ(fileSlice(readFileBytes(out), place->dataOffset, place->length), rawData(v));
    }
  }
}

TEST(IndexCatalog, LevelFormsAreWhatTheyClaim) {
  std::vector<uint8_t> book(100, 0x41);
  struct Case {
    LevelForm form;
    bool present, isString, isName;
  };
  for (const Case& c : {Case{LevelForm::String, true, true, false}, Case{LevelForm::Name, true, false, true},
                        Case{LevelForm::None, false, false, false}}) {
    QPDF pdf;
    pdf.emptyPDF();
    attachIndex(pdf, book, IndexForm::Plain, c.form, "FIX2");
    auto back = openPdf(writePdf(pdf));
    QPDFObjectHandle catalog = back->getRoot();
    ASSERT_EQ(catalog.hasKey("/dovkFIXLEVEL"), c.present);
    if (!c.present) continue;
    QPDFObjectHandle v = catalog.getKey("/dovkFIXLEVEL");
    EXPECT_EQ(v.isString(), c.isString);
    EXPECT_EQ(v.isName(), c.isName);
    EXPECT_EQ(c.isString ? v.getStringValue() : v.getName(), c.isString ? "FIX2" : "/FIX2");
  }
}

TEST(IndexCatalog, EmbeddingKeepsTheForeignPdfAndReplacesAnEarlierIndex) {
  TempDir dir;
  std::string source = foreignPdf(dir);
  std::vector<uint8_t> first(5000, 0x11), second(9000, 0x22);
  second[0] = 0x01;
  std::string once = dir.file("once.pdf"), twice = dir.file("twice.pdf");
  embedBook(source, first, once);
  embedBook(once, second, twice, "3");

  auto pdf = openPdf(twice);
  EXPECT_EQ(pdf->getAllPages().size(), 1u);
  QPDFObjectHandle page = pdf->getAllPages()[0];
  QPDFObjectHandle contents = page.getKey("/Contents");
  EXPECT_EQ(contents.getDict().getKey("/Filter").getName(), "/FlateDecode");  // left as it was
  EXPECT_EQ(pdf->getRoot().getKey("/dovkFIXLEVEL").getStringValue(), "3");

  std::optional<IndexPlace> place = locateIndex(twice);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(fileSlice(readFileBytes(twice), place->dataOffset, place->length), second);
  std::vector<uint8_t> file = readFileBytes(twice);
  EXPECT_EQ(std::search(file.begin(), file.end(), first.begin(), first.end()),
            file.end());  // old book dropped
}

TEST(IndexCatalog, EncryptedInputIsRefused) {
  TempDir dir;
  QPDF pdf;
  pdf.emptyPDF();
  std::string path = dir.file("locked.pdf");
  QPDFWriter w(pdf, path.c_str());
  w.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  std::vector<uint8_t> book(64, 1);
  EXPECT_THROW(embedBook(path, book, dir.file("out.pdf")), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
}

TEST(IndexCatalog, EmbedToolWritesTheBookAndReportsBadUse) {
  TempDir dir;
  const std::string tool = std::string(TAVIK_BINARY_DIR) + "/testkit/pdf/tavik-embed";
  ASSERT_TRUE(fs::exists(tool));
  std::string source = foreignPdf(dir);
  std::vector<uint8_t> book = writeBookPdf(fixtureDocument()).book.bytes;
  std::string bookPath = dir.file("book.bin"), out = dir.file("out.pdf");
  writeFileBytes(bookPath, book);

  auto run = [&](const std::string& args) {
    int rc = std::system((tool + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(run(source + " " + bookPath + " " + out + " L5"), 0);
  std::optional<IndexPlace> place = locateIndex(out);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(fileSlice(readFileBytes(out), place->dataOffset, place->length), book);
  EXPECT_EQ(openPdf(out)->getRoot().getKey("/dovkFIXLEVEL").getStringValue(), "L5");

  // From a topics file: the book the PDF maker would write, with postings
  // unless asked for a raw one.
  const std::string topics = dir.file("topics.txt");
  const std::string topicsText = "Manual\n@1 Intro\nSet PROMPT_COMMAND here.\n";
  writeFileBytes(topics, std::vector<uint8_t>(topicsText.begin(), topicsText.end()));
  for (bool raw : {false, true}) {
    ASSERT_EQ(run(std::string(raw ? "--no-postings " : "") + "--topics " + source + " " + topics + " " + out),
              0);
    place = locateIndex(out);
    ASSERT_TRUE(place.has_value());
    PdfOptions options;
    options.postings = !raw;
    EXPECT_EQ(fileSlice(readFileBytes(out), place->dataOffset, place->length),
              writeSourceBook(topicsDocument(topicsText), options).bytes);
  }
  EXPECT_EQ(run("--topics " + source + " " + bookPath + " " + out), 1);  // a book is no topics file

  // What a terminal shows of a manual page is taken; a character the book
  // cannot store is named with its place in the file.
  const std::string shown = dir.file("shown.txt");
  const std::string shownText = "Manual\n@1 Intro\nThe \u201Ctally\u201D \u2014 self\u2010made.\n";
  writeFileBytes(shown, std::vector<uint8_t>(shownText.begin(), shownText.end()));
  ASSERT_EQ(run("--topics " + source + " " + shown + " " + out), 0);
  place = locateIndex(out);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(fileSlice(readFileBytes(out), place->dataOffset, place->length),
            writeSourceBook(topicsDocument("Manual\n@1 Intro\nThe \"tally\" - self-made.\n")).bytes);
  const std::string bullets = dir.file("bullets.txt");
  const std::string bulletsText = "Manual\n@1 Intro\n\u2022 one\n";
  writeFileBytes(bullets, std::vector<uint8_t>(bulletsText.begin(), bulletsText.end()));
  const std::string errors = dir.file("errors.txt");
  const int rc = std::system(
      (tool + " --topics " + source + " " + bullets + " " + dir.file("b.pdf") + " 2>" + errors).c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
  const std::vector<uint8_t> said = readFileBytes(errors);
  EXPECT_EQ(
      std::string(said.begin(), said.end()),
      "tavik-embed: " + bullets + ", line 3, topic 1: U+2022 cannot be stored in the book's code page 500\n");
  EXPECT_FALSE(fs::exists(dir.file("b.pdf")));
  EXPECT_EQ(run("--no-postings " + source + " " + bookPath + " " + out), 2);

  EXPECT_EQ(run(source + " " + bookPath), 2);
  EXPECT_EQ(run("--index=bogus " + source + " " + bookPath + " " + out), 2);
  EXPECT_EQ(run("--level-as=number " + source + " " + bookPath + " " + out), 2);
  EXPECT_EQ(run(dir.file("missing.pdf") + " " + bookPath + " " + dir.file("x.pdf")), 1);
  EXPECT_EQ(run(source + " " + dir.file("missing.bin") + " " + dir.file("y.pdf")), 1);
}

// tavik-embed run as a user runs it: the exit status and what it said on the
// standard error stream.
struct ToolRun {
  int status = -1;
  std::string said;
};

// Runs the tool in a child process, with a limit on the size of the files
// it writes when one is given (and SIGXFSZ ignored, so that a write past
// it fails rather than ending the process).
ToolRun runEmbed(const std::vector<std::string>& args, const std::string& errors, rlim_t fileSizeLimit = 0) {
  const std::string tool = std::string(TAVIK_BINARY_DIR) + "/testkit/pdf/tavik-embed";
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
    if (fileSizeLimit) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      // As a shell leaves it: a write past the limit raises SIGXFSZ.
      signal(SIGXFSZ, SIG_DFL);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  const std::vector<uint8_t> said = readFileBytes(errors);
  run.said.assign(said.begin(), said.end());
  return run;
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Topics files as editors and terminals write them: a byte-order mark is
// skipped; a part longer than the engine reads and bytes that are not UTF-8
// stop the tool with the file, the line, the topic and what is wrong, and no
// PDF is written.
TEST(IndexCatalog, EmbedToolNamesThePlaceOfWhatTheBookCannotHold) {
  TempDir dir;
  const std::string source = foreignPdf(dir), topics = dir.file("topics.txt"), out = dir.file("out.pdf"),
                    errors = dir.file("errors.txt");
  const std::string longId = std::string(130, '7');
  struct Case {
    const char* name;
    std::string text;
    std::string said;  // empty: the book is written
  };
  const Case cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBFManual\n@1 Intro\nSome text.\n", ""},
      {"a word of 300 characters", "Manual\n@1 Intro\nA " + std::string(300, 'x') + " word.\n",
       "line 3, topic 1: a word of 300 characters; the engine reads at most 254"},
      {"a title of 260 characters", "Manual\n@1 " + std::string(260, 'T') + "\nText.\n",
       "line 2, topic 1: a title of 260 characters; the engine reads at most 251"},
      {"an id of 130 characters", "Manual\n@" + longId + " Intro\nText.\n",
       "line 2, topic " + longId + ": an id of 130 characters; the engine reads at most 125"},
      {"an overlong \"/\"", "Manual\n@1 Intro\nand\xC0\xAFor\n",
       "line 3, topic 1: U+FFFD (or bytes that are not UTF-8) cannot be stored in the book's code page 500"},
      {"an overlong \"\u2019\" in four bytes", "Manual\n@1 Intro\nit\xF0\x82\x80\x99s\n",
       "line 3, topic 1: U+FFFD (or bytes that are not UTF-8) cannot be stored in the book's code page 500"},
      {"a document's title whose second word has 125 characters",
       "Manual " + std::string(125, 'M') + "\n@1 Intro\nText.\n", ""},
      {"an arrow", "Manual\n@1 Intro\nname \u2192 value\n",
       "line 3, topic 1: U+2192 cannot be stored in the book's code page 500"},
      {"a title of 251 characters with a double blank",
       "Manual\n@1 " + std::string(125, 'T') + "  " + std::string(125, 'U') + "\nText.\n", ""},
      {"a title of 251 characters and a blank", "Manual\n@1 " + std::string(251, 'T') + " \nText.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(topics, std::vector<uint8_t>(c.text.begin(), c.text.end()));
    fs::remove(out);
    const ToolRun run = runEmbed({"--topics", source, topics, out}, errors);
    if (c.said.empty()) {
      EXPECT_EQ(run.status, 0) << run.said;
      if (run.status != 0) continue;
      const std::optional<IndexPlace> place = locateIndex(out);
      ASSERT_TRUE(place.has_value());
      const size_t mark = c.text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
      EXPECT_EQ(fileSlice(readFileBytes(out), place->dataOffset, place->length),
                writeSourceBook(topicsDocument(c.text.substr(mark))).bytes);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.said, "tavik-embed: " + topics + ", " + c.said + "\n");
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// The result of opening the book in a PDF as the plug-in does: a session of
// code page 850 with the shipped table, Vekt_Bopen over the index stream.
int pluginOpens(const std::string& pdf) {
  const std::optional<IndexPlace> place = locateIndex(pdf);
  if (!place) return -1;
  VektSession* session = nullptr;
  const std::string tables = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
  if (Vekt_Sessopen(200, 850, tables.c_str(), 0, &session) != 0) {
    if (session) Vekt_Sessclose(session);
    return -2;
  }
  const uint32_t range[2] = {static_cast<uint32_t>(place->dataOffset), static_cast<uint32_t>(place->length)};
  VektBook* book = nullptr;
  const int opened = Vekt_Bopen(session, pdf.c_str(), &book, range);
  if (book) Vekt_Close(book);
  Vekt_Sessclose(session);
  return opened;
}

// Without --topics the second file is a book: one that the engine cannot
// open is refused, named with the engine's code (and a word on --topics when
// it reads as text), and nothing is written; a book is written and opens in
// the PDF as the plug-in opens it.
TEST(IndexCatalog, EmbedToolRefusesAFileTheEngineCannotOpenAsABook) {
  TempDir dir;
  const std::string source = foreignPdf(dir), given = dir.file("given"), out = dir.file("out.pdf"),
                    errors = dir.file("errors.txt");
  const std::vector<uint8_t> book = writeSourceBook(topicsDocument("Manual\n@1 Intro\nSome text.\n")).bytes;
  ASSERT_GE(book.size(), 2u * testkit::kPageSize);
  std::vector<uint8_t> otherVersion = book, cut = book;
  otherVersion[16 + 3] = 0xF9;  // " 1.9" in EBCDIC
  cut.resize(cut.size() - testkit::kPageSize);
  const std::string topicsText = "Manual\n@1 Intro\nSome \u201Ctext\u201D.\n";
  const std::string text = " (Vekt_Bopen: -12021); it reads as text: a topics file is given with --topics";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string said;  // after the file's name; empty: written
  };
  const Case cases[] = {
      {"a book", book, ""},
      {"a topics file", std::vector<uint8_t>(topicsText.begin(), topicsText.end()),
       ": not a book the engine opens" + text},
      {"a topics file of more than a page", std::vector<uint8_t>(3 * testkit::kPageSize, 'x'),
       ": not a book the engine opens" + text},
      {"an empty file", {}, ": not a book the engine opens (Vekt_Bopen: -12021)"},
      {"a book of another version", otherVersion, ": not a book the engine opens (Vekt_Bopen: -12012)"},
      {"a book without its last page", cut, ": not a book the engine opens (Vekt_Bopen: -12021)"},
  };
  writeFileBytes(errors, {});
  writeFileBytes(given, {});
  const auto names = folderNames(dir.file(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(given, c.bytes);
    fs::remove(out);
    const ToolRun run = runEmbed({source, given, out}, errors);
    if (c.said.empty()) {
      EXPECT_EQ(run.status, 0) << run.said;
      EXPECT_EQ(pluginOpens(out), 0);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.said, "tavik-embed: " + given + c.said + "\n");
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(folderNames(dir.file("")), names);
    }
  }
}

// A write that fails part-way, here at a file-size limit of 8 KB, leaves no
// piece of the PDF: no file where there was none, an existing one as it was,
// and nothing beside them. A file written whole takes the mode a new file
// gets, or keeps the one it had.
TEST(IndexCatalog, EmbedToolLeavesNothingOfAFailedWrite) {
  TempDir dir;
  const std::string source = foreignPdf(dir), topics = dir.file("topics.txt"),
                    errors = dir.file("errors.txt");
  const std::string text = "Manual\n@1 Intro\nSome text of the manual.\n";
  writeFileBytes(topics, std::vector<uint8_t>(text.begin(), text.end()));
  // link.pdf names real.pdf: the file it names is written, and the link stays.
  const std::string fresh = dir.file("fresh.pdf"), kept = dir.file("kept.pdf"), real = dir.file("real.pdf"),
                    link = dir.file("link.pdf");
  const std::vector<uint8_t> before = {'o', 'l', 'd'};
  writeFileBytes(kept, before);
  writeFileBytes(real, before);
  fs::create_symlink("real.pdf", link);
  writeFileBytes(errors, {});
  const auto names = folderNames(dir.file(""));
  for (const std::string& out : {fresh, kept, link}) {
    SCOPED_TRACE(out);
    const ToolRun run = runEmbed({"--topics", source, topics, out}, errors, 8192);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.said, "tavik-embed: cannot write " + out + ": File too large\n");
    EXPECT_EQ(folderNames(dir.file("")), names);
  }
  EXPECT_EQ(readFileBytes(kept), before);
  EXPECT_EQ(readFileBytes(real), before);
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real.pdf");

  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  ASSERT_EQ(chmod(real.c_str(), 0604), 0);
  for (const auto& [out, mode] :
       {std::pair{fresh, 0666 & ~mask}, std::pair{kept, mode_t{0640}}, std::pair{link, mode_t{0604}}}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(runEmbed({"--topics", source, topics, out}, errors).status, 0);
    EXPECT_TRUE(locateIndex(out).has_value());
    EXPECT_EQ(fs::status(out).permissions(), static_cast<fs::perms>(mode));
  }
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real.pdf");
  EXPECT_TRUE(locateIndex(real).has_value());
  std::vector<std::string> written = names;
  written.push_back("fresh.pdf");
  std::sort(written.begin(), written.end());
  EXPECT_EQ(folderNames(dir.file("")), written);
}

// ----- the licence sample ---------------------------------------------------------

TEST(LicenseTopics, SplitsALicenceShapedText) {
  // Our own text in the licence's shape.
  std::string text =
      "            SAMPLE LICENCE\n   Version 9\n\n"
      "                 Preamble\n\n  Why we wrote it.\n\n  And more.\n\n"
      "          TERMS AND CONDITIONS\n\n";
  for (int s = 0; s <= 17; ++s)
    text += "  " + std::to_string(s) + ". Section " + std::to_string(s) + ".\n\n  Body of " +
            std::to_string(s) + ".\n    " + std::to_string(s + 1) + ".  not a heading\n\n";
  text += "          END OF TERMS AND CONDITIONS\n\n   How to Apply These Terms to Yours\n\n  Do this.\n";

  SourceDocument doc = licenseDocument(text);
  EXPECT_EQ(doc.title, "SAMPLE LICENCE");
  ASSERT_EQ(doc.topics.size(), 4u + 18u);
  EXPECT_EQ(doc.topics[0].id, "1");
  EXPECT_EQ(doc.topics[0].paragraphs, std::vector<std::string>{"Version 9"});
  EXPECT_EQ(doc.topics[1].title, "Preamble");
  EXPECT_EQ(doc.topics[1].paragraphs, (std::vector<std::string>{"Why we wrote it.", "And more."}));
  EXPECT_EQ(doc.topics[2].id, "3");
  EXPECT_EQ(doc.topics[2].title, "TERMS AND CONDITIONS");
  EXPECT_EQ(doc.topics[3].id, "3.0");
  EXPECT_EQ(doc.topics[3].title, "0. Section 0.");
  EXPECT_EQ(doc.topics[3].paragraphs, std::vector<std::string>{"Body of 0. 1. not a heading"});
  EXPECT_EQ(doc.topics[20].id, "3.17");
  EXPECT_EQ(doc.topics[20].paragraphs.back(), "END OF TERMS AND CONDITIONS");
  EXPECT_EQ(doc.topics[21].id, "4");
  EXPECT_EQ(doc.topics[21].title, "How to Apply These Terms to Yours");

  // A text that lacks a section is not taken.
  std::string cut = text;
  cut.replace(cut.find("  9. Section 9."), 15, "  nine");
  EXPECT_THROW(licenseDocument(cut), std::runtime_error);
  EXPECT_THROW(licenseDocument(""), std::runtime_error);
}

#ifdef TAVIK_SAMPLE_PDFS
TEST(LicenseSample, BuildMadeTheSamplePdfWithItsBook) {
  const std::string dir = std::string(TAVIK_BINARY_DIR) + "/samples/";
  std::string pdfPath = dir + "gpl3.pdf";
  ASSERT_TRUE(fs::exists(pdfPath));
  std::vector<uint8_t> book = readFileBytes(dir + "gpl3.book");
  ASSERT_GT(book.size(), 0u);
  EXPECT_EQ(book.size() % testkit::kPageSize, 0u);

  std::optional<IndexPlace> place = locateIndex(pdfPath);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(fileSlice(readFileBytes(pdfPath), place->dataOffset, place->length), book);

  auto pdf = openPdf(pdfPath);
  EXPECT_TRUE(pdf->getRoot().getKey("/dovkFIXLEVEL").isString());
  std::vector<Mark> marks = outline(*pdf);
  std::vector<std::string> top, terms;
  for (const Mark& m : marks) {
    if (m.depth == 0)
      top.push_back(m.title);
    else if (m.depth == 1)
      terms.push_back(m.title);
    EXPECT_LE(m.depth, 1);
  }
  EXPECT_EQ(top, (std::vector<std::string>{"GNU GENERAL PUBLIC LICENSE", "Preamble", "TERMS AND CONDITIONS",
                                           "How to Apply These Terms to Your New Programs"}));
  ASSERT_EQ(terms.size(), 18u);
  EXPECT_EQ(terms.front(), "0. Definitions.");
  EXPECT_EQ(terms[3], "3. Protecting Users' Legal Rights From Anti-Circumvention Law.");
  EXPECT_EQ(terms.back(), "17. Interpretation of Sections 15 and 16.");
  // Outline order is page order.
  for (size_t i = 1; i < marks.size(); ++i) EXPECT_GE(marks[i].page, marks[i - 1].page) << marks[i].title;

  // The page that a section's bookmark names shows its heading.
  std::vector<std::vector<PageWord>> pages = pageWords(pdfPath);
  auto defs =
      std::find_if(marks.begin(), marks.end(), [](const Mark& m) { return m.title == "0. Definitions."; });
  ASSERT_NE(defs, marks.end());
  ASSERT_LT(static_cast<size_t>(defs->page), pages.size());
  const std::vector<PageWord>& words = pages[static_cast<size_t>(defs->page)];
  bool found = false;
  for (size_t i = 0; i + 1 < words.size(); ++i)
    found = found || (words[i].text == "0." && words[i + 1].text == "Definitions.");
  EXPECT_TRUE(found);
}

TEST(LicenseSample, BuildMadeTheCatalogVariants) {
  struct Case {
    const char* file;
    bool hasKey, indirect, stream, filtered, levelIsName;
    long long length;  // -1: not checked
  };
  const Case cases[] = {
      {"gpl3-compressed.pdf", true, true, true, true, false, -1},
      {"gpl3-direct.pdf", true, false, false, false, false, -1},
      {"gpl3-indirect-dict.pdf", true, true, false, false, false, -1},
      {"gpl3-empty.pdf", true, true, true, false, false, 0},
      {"gpl3-none.pdf", false, false, false, false, false, -1},
      {"gpl3-levelname.pdf", true, true, true, false, true, -1},
  };
  const std::string dir = std::string(TAVIK_BINARY_DIR) + "/samples/";
  std::vector<uint8_t> book = readFileBytes(dir + "gpl3.book");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto pdf = openPdf(dir + c.file);
    QPDFObjectHandle catalog = pdf->getRoot();
    EXPECT_EQ(catalog.getKey("/dovkFIXLEVEL").isName(), c.levelIsName);
    EXPECT_EQ(catalog.getKey("/dovkFIXLEVEL").isString(), !c.levelIsName);
    ASSERT_EQ(catalog.hasKey("/dovkTessarinIndex"), c.hasKey);
    if (!c.hasKey) continue;
    QPDFObjectHandle v = catalog.getKey("/dovkTessarinIndex");
    EXPECT_EQ(v.isIndirect(), c.indirect);
    ASSERT_EQ(v.isStream(), c.stream);
    if (!c.stream) continue;
    EXPECT_EQ(v.getDict().hasKey("/Filter"), c.filtered);
    if (c.length >= 0)
      EXPECT_EQ(v.getDict().getKey("/Length").getIntValue(), c.length);
    else
      EXPECT_EQ(decodedData(v), book);
  }
}
#endif
