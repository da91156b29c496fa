// Books from the test kit's writers answer what a reader types: words with
// inner or edge punctuation, written piece by piece, are found by exact
// search and highlighted whole; the sample PDF's book answers searches.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_pdf.h"
#include "book_postings.h"
#include "book_relations.h"
#include "book_v3.h"
#include "index_catalog.h"

namespace {

const VektWchar* wide(const std::u16string& s) { return reinterpret_cast<const VektWchar*>(s.c_str()); }

std::u16string text(const VektWchar* terminated) {
  std::u16string s;
  for (; *terminated; ++terminated) s += static_cast<char16_t>(*terminated);
  return s;
}

struct Found {
  int result = -1;
  std::vector<std::u16string> topics;  // ids, in book order
  std::set<std::u16string> marked;     // runs of marked characters on the hit lines
};

class TypeableWords : public bookfix::BookTest {
 public:
  void SetUp() override {
    BookTest::SetUp();
    useShippedTable();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  }

  VektBook* bopen(const std::string& path, const uint32_t* range = nullptr) {
    VektBook* b = nullptr;
    EXPECT_EQ(Vekt_Bopen(session_, path.c_str(), &b, range), 0);
    if (b) open_.push_back(b);
    return b;
  }

#ifdef TAVIK_SAMPLE_PDFS
  // The shipped sample's book, opened as the plug-in opens it: the PDF at the
  // index stream's offset. Null when the PDF carries no index.
  VektBook* openSample() {
    const std::string pdf = std::string(TAVIK_BINARY_DIR) + "/samples/gpl3.pdf";
    const std::optional<testkit::pdf::IndexPlace> place = testkit::pdf::locateIndex(pdf);
    if (!place) return nullptr;
    const uint32_t range[2] = {static_cast<uint32_t>(place->dataOffset),
                               static_cast<uint32_t>(place->length)};
    return bopen(pdf, range);
  }
#endif

  // Runs a book-order search and walks every hit topic and hit line through
  // the entry points, as the plug-in does.
  Found search(VektBook* b, const std::u16string& query, uint8_t mode = 1, uint8_t where = 0x0C) {
    VektQuery q{};
    q.text = wide(query);
    q.mode = mode;
    q.where = where;
    q.combine = 1;
    const VektTopicFilter none{0, nullptr};
    uint16_t count = 0;
    VektSearch* s = nullptr;
    Found f;
    f.result = Vekt_Search(b, &q, &none, 0, &count, &s, 0, nullptr, u'#', nullptr, nullptr);
    if (!s) return f;
    for (uint16_t restart = 1; Vekt_Nxtht(b, s, restart, 1) == 0; restart = 0) {
      VektWchar id[VEKT_VALUE_UNITS];
      EXPECT_EQ(Vekt_Gettpcid(b, id), 0);
      f.topics.push_back(text(id));
      // Each hit line of the topic: read it, mark it, collect the runs.
      while (true) {
        VektWchar line[257];
        if (Vekt_Getln(b, s, line, 0) != 0) break;
        uint8_t mask[VEKT_MASK_BYTES];
        if (Vekt_Htmsk(b, s, mask, 0) == 0) {
          std::u16string run;
          for (unsigned i = 1; i <= mask[0] + 1u; ++i) {
            if (i <= mask[0] && mask[i] == 1) {
              run += static_cast<char16_t>(line[i]);
            } else if (!run.empty()) {
              f.marked.insert(run);
              run.clear();
            }
          }
        }
        if (Vekt_Nxthl(b, s, 1) != 0) break;
      }
    }
    EXPECT_EQ(Vekt_Srchclose(b, s), 0);
    return f;
  }
};

// The writer's own conventions through the engine: text lines render as
// printed, and each typed word finds its topic and is marked whole.
TEST_F(TypeableWords, WordsWithPunctuationAreFoundAsTyped) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Prompt", {u"Set PROMPT_COMMAND before each prompt."}));
  m.topics.push_back(
      testkit::makeTopic(u"2", u"Input", {u"A here-document feeds input; see file.txt, then stop."}));
  m.topics.push_back(testkit::makeTopic(
      u"3", u"Direction", {u"Text runs left-to-right here.", u"Don't use --help with C++ (or C)."}));
  m.topics.push_back(
      testkit::makeTopic(u"4", u"Apart", {u"PROMPT _ COMMAND and file . txt and left to right"}));
  m.topics.push_back(testkit::makeTopic(u"5", u"15. Disclaimer of Warranty.", {u"No warranty."}));
  testkit::Book book = testkit::writeBook(m);
  testkit::addPostings(book);
  VektBook* b = bopen(save(book));
  ASSERT_NE(b, nullptr);

  // Lines read back exactly as they were printed, whatever their punctuation.
  ASSERT_EQ(Vekt_Loctopic(b, 2), 0);
  std::vector<std::u16string> lines;
  VektWchar line[257];
  while (Vekt_Getln(b, nullptr, line, 0) == 0) lines.push_back(bookfix::str(line));
  EXPECT_EQ(lines.back(), u" A here-document feeds input; see file.txt, then stop.");
  const std::vector<std::u16string> printed = {
      u"(see <https://fsf.org/>) \"quoted\" 50% off!", u"a--b -- c... x=1,y=2 [opt] {x} ~/.bashrc",
      u"\u00ab caf\u00e9s \u00bb \u00bd 2\u00d73 -", u"'single' it's C++/C#"};
  testkit::BookModel shown;
  shown.topics.push_back(testkit::makeTopic(u"1", u"Shown", printed));
  testkit::Book shownBook = testkit::writeBook(shown);
  testkit::addPostings(shownBook);
  VektBook* sb = bopen(save(shownBook, "shown.bk"));
  ASSERT_NE(sb, nullptr);
  ASSERT_EQ(Vekt_Loctopic(sb, 1), 0);
  lines.clear();
  while (Vekt_Getln(sb, nullptr, line, 0) == 0) lines.push_back(bookfix::str(line));
  ASSERT_EQ(lines.size(), 2 + printed.size());  // heading, title, the text lines
  EXPECT_EQ(lines[1], u"ST1 Shown");
  for (size_t i = 0; i < printed.size(); ++i) EXPECT_EQ(lines[2 + i], u" " + printed[i]);

  struct Case {
    std::u16string query;
    uint8_t mode;
    std::vector<std::u16string> topics;
    std::set<std::u16string> marked;
  };
  const Case cases[] = {
      {u"PROMPT_COMMAND", 1, {u"1"}, {u"PROMPT_COMMAND"}},
      {u"prompt_command", 2, {u"1"}, {u"PROMPT_COMMAND"}},
      {u"here-document", 1, {u"2"}, {u"here-document"}},
      {u"file.txt", 1, {u"2"}, {u"file.txt"}},
      {u"left-to-right", 1, {u"3"}, {u"left-to-right"}},
      {u"prompt.", 1, {u"1"}, {u"prompt."}},      // a word with its full stop
      {u"PROMPT", 1, {u"1", u"4"}, {u"PROMPT"}},  // a piece alone is a word
      {u"txt", 1, {u"2", u"4"}, {u"txt"}},
      {u"Warranty", 1, {u"5"}, {u"Warranty"}},  // in the title "15. Disclaimer of Warranty."
      {u"--help", 1, {u"3"}, {u"--help"}},
      {u"C++", 1, {u"3"}, {u"C++"}},
      // The apostrophe quotes in a query: Don't is read as the phrase Don t,
      // which the line's Don ' t holds (a piece after a joiner costs nothing).
      {u"Don't", 1, {u"3"}, {u"Don", u"t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
    Found f = search(b, c.query, c.mode);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.topics, c.topics);
    EXPECT_EQ(f.marked, c.marked);
  }
}

// A PDF made elsewhere (here by qpdf, one empty page) gets a book made from
// a topics file by the embedding tool; the book answers what is typed.
TEST_F(TypeableWords, BookEmbeddedFromATopicsFileAnswersSearches) {
  QPDF made;
  made.emptyPDF();
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
  page.replaceKey("/Contents", made.newStream(std::string("0 0 m 100 100 l S\n")));
  QPDFPageDocumentHelper(made).addPage(QPDFPageObjectHelper(made.makeIndirectObject(page)), false);
  const std::string foreign = file("foreign.pdf"), topics = file("topics.txt"), out = file("out.pdf");
  QPDFWriter(made, foreign.c_str()).write();
  const std::string text =
      "Shell manual\n@1 PROMPT_COMMAND\nIf set, the value is run before each prompt.\n"
      "@2 Here Documents\nA here-document feeds lines to a command.\n"
      "@3 Lists\nCommands run one after another.\n";
  testkit::pdf::writeFileBytes(topics, std::vector<uint8_t>(text.begin(), text.end()));
  const std::string tool = std::string(TAVIK_BINARY_DIR) + "/testkit/pdf/tavik-embed";
  ASSERT_EQ(std::system((tool + " --topics " + foreign + " " + topics + " " + out).c_str()), 0);

  std::optional<testkit::pdf::IndexPlace> place = testkit::pdf::locateIndex(out);
  ASSERT_TRUE(place.has_value());
  const uint32_t range[2] = {static_cast<uint32_t>(place->dataOffset), static_cast<uint32_t>(place->length)};
  VektBook* b = bopen(out, range);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(search(b, u"PROMPT_COMMAND").topics, std::vector<std::u16string>{u"1"});
  EXPECT_EQ(search(b, u"prompt.").topics, std::vector<std::u16string>{u"1"});
  Found here = search(b, u"here-document");
  EXPECT_EQ(here.topics, std::vector<std::u16string>{u"2"});
  EXPECT_EQ(here.marked, std::set<std::u16string>{u"here-document"});
  // The tool relates the forms of the book's words: fuzzy "commands" reaches
  // "command" (topic 2) and its capitals in PROMPT_COMMAND (topic 1).
  EXPECT_EQ(search(b, u"commands", 2).topics, std::vector<std::u16string>{u"3"});
  Found forms = search(b, u"commands", 3);
  EXPECT_EQ(forms.topics, (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_EQ(forms.marked, (std::set<std::u16string>{u"COMMAND", u"command", u"Commands"}));
}

// Books of both versions with the relation table an indexer writes (three
// pairs: walked and walks to walk, mice to mouse): a form finds its base's
// topics besides its own and marks the forms in them; a base marks its
// forms in its own records; exact search marks only the word typed.
TEST_F(TypeableWords, RelationTablesOfBothVersionsServeFuzzySearches) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Walks", {u"she walked home"}));
  m.topics.push_back(testkit::makeTopic(u"2", u"Mice", {u"two mice and a mouse"}));
  m.topics.push_back(testkit::makeTopic(u"3", u"Far", {u"a walker can walk far"}));
  testkit::FormDictionary& english =
      testkit::FormDictionary::shared(testkit::dictionaryPath(TAVIK_DICTIONARY_DIR, u"LQATENGL"));
  using Topics = std::vector<std::u16string>;
  using Marks = std::set<std::u16string>;
  const struct {
    std::u16string query;
    uint8_t mode;
    Topics topics;
    Marks marked;
  } cases[] = {
      {u"walked", 3, {u"1", u"3"}, {u"Walks", u"walked", u"walk"}},  // not walker: another word
      {u"walked", 1, {u"1"}, {u"walked"}},
      {u"mice", 3, {u"2"}, {u"Mice", u"mice", u"mouse"}},
      {u"mouse", 3, {u"2"}, {u"Mice", u"mice", u"mouse"}},
      {u"mouse", 1, {u"2"}, {u"mouse"}},
  };
  for (testkit::BookVersion version : {testkit::BookVersion::v1_2, testkit::BookVersion::v1_3}) {
    const bool v3 = version == testkit::BookVersion::v1_3;
    SCOPED_TRACE(v3 ? "version 3" : "version 1.2");
    testkit::BookOptions o;
    o.version = version;
    testkit::Book book = testkit::writeBook(m, o);
    EXPECT_EQ(testkit::addWordRelations(book, english).relation.partCounts, std::vector<uint16_t>{3});
    if (v3)
      testkit::addOccurrences(book);
    else
      testkit::addPostings(book);
    VektBook* b = bopen(save(book, v3 ? "forms3.bk" : "forms2.bk"));
    ASSERT_NE(b, nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.query.begin(), c.query.end()) + " mode " + std::to_string(c.mode));
      const Found found = search(b, c.query, c.mode, 0x0C);
      EXPECT_EQ(found.result, 0);
      EXPECT_EQ(found.topics, c.topics);
      EXPECT_EQ(found.marked, c.marked);
    }
  }
}

#ifdef TAVIK_SAMPLE_PDFS
// The shipped sample, opened as the plug-in opens it: the PDF at the index
// stream's offset.
TEST_F(TypeableWords, SamplePdfAnswersSearches) {
  VektBook* b = openSample();
  ASSERT_NE(b, nullptr);

  Found titles = search(b, u"warranty", 2, 0x04);
  EXPECT_EQ(titles.topics, std::vector<std::u16string>{u"3.15"});
  ASSERT_EQ(Vekt_Settpcid(b, wide(u"3.15")), 0);
  VektWchar title[VEKT_VALUE_UNITS];
  ASSERT_EQ(Vekt_Getctl(b, nullptr, "ST1", title), 0);
  EXPECT_EQ(text(title), u" 15. Disclaimer of Warranty.");

  // In the text, counted in the licence by hand: the preamble, sections 0,
  // 4, 6, 7, 15 and 17 and the part on how to apply the terms say
  // "warranty" ("warranties" is another word); the hyphenated word of
  // section 3's title is found as typed.
  Found text = search(b, u"warranty", 2, 0x08);
  EXPECT_EQ(text.topics,
            (std::vector<std::u16string>{u"2", u"3.0", u"3.4", u"3.6", u"3.7", u"3.15", u"3.17", u"4"}));
  EXPECT_EQ(text.marked, (std::set<std::u16string>{u"warranty", u"WARRANTY"}));
  Found anti = search(b, u"Anti-Circumvention", 1, 0x04);
  EXPECT_EQ(anti.topics, std::vector<std::u16string>{u"3.3"});
  EXPECT_EQ(anti.marked, std::set<std::u16string>{u"Anti-Circumvention"});
}

// The sample's book relates each inflected form to its base, as an indexer
// writes it. A fuzzy search marks the other forms of a word the book holds:
// a base finds its own records and marks its forms there; a form also finds
// its base's records. Exact searches mark only the word as typed (or its
// case variants). Forms counted in the licence by hand; titles and text.
TEST_F(TypeableWords, SamplePdfFuzzySearchesMarkInflectedForms) {
  VektBook* b = openSample();
  ASSERT_NE(b, nullptr);
  using Marks = std::set<std::u16string>;
  const Marks warranty = {u"warranty", u"Warranty", u"WARRANTY", u"warranties", u"WARRANTIES"};
  const Marks program = {u"program", u"Program", u"PROGRAM", u"programs", u"Programs", u"PROGRAMS"};
  Marks programming = program;
  programming.insert(u"programming");  // only in section 1, which has "programs" but no "program"
  const struct {
    std::u16string query;
    uint8_t mode;
    Marks marked;
  } cases[] = {
      {u"warranty", 3, warranty},
      {u"warranties", 3, warranty},
      {u"warranty", 1, {u"warranty"}},
      {u"warranty", 2, {u"warranty", u"Warranty", u"WARRANTY"}},
      {u"WARRANTIES", 1, {u"WARRANTIES"}},
      {u"program", 3, program},
      {u"programming", 3, programming},
      {u"program", 1, {u"program"}},
      {u"conveys",
       3,
       {u"convey", u"Convey", u"conveys", u"CONVEYS", u"conveyed", u"conveying", u"Conveying"}},
      {u"conveys", 1, {u"conveys"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query.begin(), c.query.end()) + " mode " + std::to_string(c.mode));
    const Found found = search(b, c.query, c.mode, 0x0C);
    EXPECT_EQ(found.result, 0);
    EXPECT_EQ(found.marked, c.marked);
  }
  // "warranties" is in section 0 alone; fuzzy adds the topics of "warranty".
  EXPECT_EQ(search(b, u"warranties", 1, 0x0C).topics, std::vector<std::u16string>{u"3.0"});
  EXPECT_EQ(search(b, u"warranties", 3, 0x0C).topics,
            (std::vector<std::u16string>{u"2", u"3.0", u"3.4", u"3.6", u"3.7", u"3.15", u"3.17", u"4"}));
  // "programming" (section 1) finds the topics of "program" besides its own.
  std::vector<std::u16string> withSection1 = search(b, u"program", 2, 0x0C).topics;
  EXPECT_EQ(search(b, u"program", 3, 0x0C).topics, withSection1);
  withSection1.insert(std::find(withSection1.begin(), withSection1.end(), u"3.2"), u"3.1");
  EXPECT_EQ(search(b, u"programming", 3, 0x0C).topics, withSection1);
}
#endif

}  // namespace
