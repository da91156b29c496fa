// Lines: rendering with the spacing markers, the length and token limits,
// line classes, hit marking, control values and prefix searches, records and
// text lines by number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lines_fixture.h"
#include "storage/position.h"
#include "storage/searchrec.h"
#include "text/lines.h"

namespace {

using namespace std::string_literals;
using linefix::LineTest;
using testkit::Book;
using testkit::BookModel;
using testkit::BookOptions;
using testkit::Word;

// ---- Rendering ------------------------------------------------------------------------

struct RenderCase {
  const char* what;
  std::vector<Word> words;
  std::u16string text;
};

// Marker words 0-3 need a book whose word list stores any character: a
// version 1.3 book, with markers built on U+0000 so that every other word
// sorts after them.
BookOptions v3Options() {
  BookOptions o;
  o.version = testkit::BookVersion::v1_3;
  o.markerWords = {u"\0"s, u"\0\0"s, u"\0\0\0"s};
  o.oneByteWords = {u" ", u"a"};
  return o;
}

const std::vector<RenderCase>& renderCases() {
  static const std::vector<RenderCase> cases = {
      {"plain words", {u" ", u"one", u"two"}, u" one two"},
      {"marker 0 joins both sides", {u" ", u"one", u"\0s"s, u"two"}, u" onestwo"},
      {"marker 1 with text joins before", {u" ", u"one", u"\1x", u"two"}, u" onex two"},
      {"marker 1 alone joins both sides", {u" ", u"one", u"\1", u"two"}, u" onetwo"},
      {"marker 2 joins after", {u" ", u"one", u"\2(", u"two"}, u" one (two"},
      {"marker 3 changes nothing", {u" ", u"one", u"\3x", u"two"}, u" one x two"},
      {"word ending in a blank", {u" ", u"ab ", u"cd"}, u" ab cd"},
      {"marker 0 at line start",
       {u"\0"
        u"1"s,
        u"2"},
       u"1 2"},
      {"marker 1 at line start",
       {u"\1"
        u"1",
        u"2"},
       u"1 2"},
      {"marker 2 at line start",
       {u"\2"
        u"1",
        u"2"},
       u"12"},
      {"v3 heading loses its dot", {u"sh.7"}, u"SH7"},
      {"capital heading keeps its dot", {u"SH.8", u"x"}, u"SH.8 x"},
      {"control keyword in capitals", {u"key=val", u"more"}, u"KEY=val more"},
      {"keyword ends at a blank", {u"key", u"val=x"}, u"KEY val=x"},
  };
  return cases;
}

class LinesTest : public LineTest {};

TEST_F(LinesTest, RendersSpacingMarkers) {
  BookModel m;
  testkit::Topic t;
  testkit::Record r;
  for (const auto& c : renderCases()) r.lines.push_back(testkit::taggedLine(c.words));
  t.records.push_back(r);
  m.topics.push_back(t);
  VektBook* b = open(testkit::writeBook(m, v3Options()));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  for (const auto& c : renderCases()) EXPECT_EQ(getln(b), c.text) << c.what;
  EXPECT_EQ(getln(b), u"<1>");
}

TEST_F(LinesTest, EmptyWordCountsAsMarker3) {
  BookOptions o = v3Options();
  o.markerWords = {u"", u"\0"s, u"\0\0"s};
  BookModel m;
  m.topics.push_back({{{{testkit::taggedLine({u""}), testkit::taggedLine({u" ", u"one", u"", u"two"})}}}});
  VektBook* b = open(testkit::writeBook(m, o));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  EXPECT_EQ(getln(b), u" ");
  EXPECT_EQ(b->renderedLength, 1);
  EXPECT_EQ(Vekt_Qtxtline(b), 2);
  EXPECT_EQ(getln(b), u" one  two");
}

TEST_F(LinesTest, TokenOffsetsFollowTheRenderedText) {
  BookModel m;
  m.topics.push_back({{{{testkit::taggedLine({u" ", u"one", u"\0s"s, u"two"})}}}});
  m.topics.push_back({{{{testkit::taggedLine({u"sh.7", u"x"})}}}});
  VektBook* b = open(testkit::writeBook(m, v3Options()));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  EXPECT_EQ(getln(b), u" onestwo");
  const struct { int offset, length; } spans[] = {{0, 1}, {1, 3}, {4, 1}, {5, 3}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b->tokens[i].charOffset, spans[i].offset) << i;
    EXPECT_EQ(b->tokens[i].charLength, spans[i].length) << i;
  }
  EXPECT_EQ(b->renderedLength, 8);
  ASSERT_EQ(Vekt_Loctopic(b, 2), 0);
  EXPECT_EQ(getln(b), u"SH7 x");
  EXPECT_EQ(b->tokens[0].charLength, 3);
  EXPECT_EQ(b->tokens[1].charOffset, 4);
}

TEST_F(LinesTest, LengthAndTokenLimits) {
  const Word a127(127, u'a'), b126(126, u'b'), b127(127, u'b'), c126(126, u'c');
  std::vector<uint8_t> tokens255(1, 0), tokens256(1, 0);
  tokens255.insert(tokens255.end(), 254, 1);  // " " then 254 times "a"
  tokens256.insert(tokens256.end(), 255, 1);
  BookModel m;
  testkit::Record r;
  r.lines = {testkit::taggedLine({u" ", a127, b126}),                  // 255 characters
             testkit::taggedLine({u" ", b126, u"\0"s + c126, u"ef"}),  // 255, marker 0 joins
             testkit::taggedLine({u" ", a127, b127}),                  // 256
             testkit::rawLine(tokens255),
             testkit::rawLine(tokens255),
             testkit::rawLine(tokens256),
             testkit::textLine(u"after")};
  m.topics.push_back({{r}});
  VektBook* b = open(testkit::writeBook(m, v3Options()));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  EXPECT_EQ(getln(b), u" " + a127 + u" " + b126);
  EXPECT_EQ(getln(b), u" " + b126 + c126 + u"ef");
  testing::internal::CaptureStderr();
  EXPECT_EQ(getln(b), u"<-12017>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Getln : -12017");
  // 255 tokens decode; only the first three are rendered.
  EXPECT_EQ(getln(b, 3), u" a a");
  EXPECT_EQ(b->tokenCount, 255);
  testing::internal::CaptureStderr();
  EXPECT_EQ(getln(b), u"<-12017>");  // all 255: " a a ... a" is 508 characters
  EXPECT_EQ(getln(b, 1), u"<-12018>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "VEKT Error: Vekt_Getln : -12017VEKT Error: Vekt_Getln : -12018");
  // A line too long to show was consumed; one with too many tokens stays
  // ahead until a line move passes it.
  EXPECT_EQ(Vekt_Qryline(b), 6);
  EXPECT_EQ(Vekt_Setln(b, 7), 0);
  EXPECT_EQ(getln(b), u" after");
}

TEST_F(LinesTest, ClassesFromTheRenderedText) {
  BookModel m;
  testkit::Record r;
  r.lines = {
      testkit::titleLine(u"Title"), testkit::headingLine(u"5"),       testkit::taggedLine({u"SI1", u"entry"}),
      testkit::textLine(u"Text"),   testkit::controlLine(u"key=1 x"), testkit::taggedLine({u"SR9"})};
  m.topics.push_back({{r}});
  VektBook* b = open(testkit::writeBook(m));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  const struct {
    const char16_t* text;
    int cls, textLine;
  } lines[] = {
      {u"ST1 Title", 3, 1}, {u"SH5", 3, 1},  // a heading keeps the class before it
      {u"SI1 entry", 1, 1}, {u" Text", 8, 2}, {u"KEY=1 x", 0, 2}, {u"SR9", 0, 2},
  };
  for (const auto& l : lines) {
    EXPECT_EQ(getln(b), l.text);
    EXPECT_EQ(b->pos.cls, l.cls) << testing::PrintToString(std::u16string(l.text));
    EXPECT_EQ(Vekt_Qtxtline(b), l.textLine);
  }
}

// ---- Hit marking ----------------------------------------------------------------------

class MarkTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    BookModel m;
    m.topics.push_back({{{{testkit::taggedLine({u" ", u"one", u"two", u"three", u"four", u"two", u"a"})}},
                         {{testkit::titleLine(u"two two")}}}});
    BookOptions o;
    o.oneByteWords = {u" ", u"a"};
    book_ = testkit::writeBook(m, o);
    b_ = open(book_);
    ASSERT_NE(b_, nullptr);
    ASSERT_EQ(Vekt_Srchinit(b_, &s_), 0);
    s_->hitBits = static_cast<uint8_t*>(std::calloc(b_->recMapBytes, 1));
  }
  void TearDown() override {
    EXPECT_EQ(Vekt_Srchclose(b_, s_), 0);
    LineTest::TearDown();
  }

  void want(const std::u16string& word, uint8_t wanted, uint8_t flags) {
    const uint32_t id = book_.id(word);
    s_->ids[0] = VektIdEntry{{uint8_t(id >> 8), uint8_t(id), 0}, wanted, 0, flags};
    s_->idCount = 1;
  }
  void hitRecord(unsigned r) { s_->hitBits[r / 8] |= static_cast<uint8_t>(0x80 >> (r & 7)); }

  // Indices of the marked tokens of the next line.
  std::vector<int> marked() {
    EXPECT_NE(getln(b_, 0, s_)[0], u'<');
    std::vector<int> out;
    for (int i = 0; i < b_->tokenCount; ++i)
      if (b_->tokens[i].idIndex >= 0) out.push_back(i);
    EXPECT_EQ(b_->pos.hitTokens, static_cast<int>(out.size()));
    return out;
  }

  Book book_;
  VektBook* b_ = nullptr;
  VektSearch* s_ = nullptr;
};

TEST_F(MarkTest, FlagsDecideWhichTokensAreHits) {
  // Tokens: 0 " ", 1 one, 2 two, 3 three, 4 four, 5 two, 6 a (one byte).
  const struct {
    const char* what;
    const char16_t* word;
    uint8_t wanted, flags, where;
    bool hit;
    std::vector<int> marks;
  } cases[] = {
      {"plain entry", u"two", 1, 0x00, 0x08, true, {2, 5}},
      {"near the line start only", u"two", 1, 0x08, 0x08, true, {2}},
      {"one byte before the line end", u"two", 1, 0x18, 0x08, true, {5}},
      {"either place allowed by 0x20", u"two", 1, 0x28, 0x08, true, {2, 5}},
      {"not wanted", u"two", 0, 0x00, 0x08, true, {}},
      {"the tag is never marked", u" ", 1, 0x00, 0x08, true, {}},
      {"one-byte code by its table id", u"a", 1, 0x00, 0x08, true, {6}},
      {"text lines not searched", u"two", 1, 0x00, 0x04, true, {}},
      {"record without hits", u"two", 1, 0x00, 0x08, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    want(c.word, c.wanted, c.flags);
    s_->where = c.where;
    s_->hitBits[0] = 0;
    if (c.hit) hitRecord(2);
    ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
    EXPECT_EQ(marked(), c.marks);
  }
  // A title line is marked when titles are searched.
  want(u"two", 1, 0);
  s_->where = 0x04;
  hitRecord(3);
  ASSERT_EQ(Vekt_Setln(b_, 2), 0);
  s_->carryHold = 1;
  EXPECT_EQ(marked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(s_->carryHold, 0);  // reading a line for the caller clears it
}

TEST_F(MarkTest, RemarkingCarriesALineEndToTheNextLineOnly) {
  want(u"two", 1, 0x18);
  s_->where = 0x08;
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  ASSERT_EQ(getln(b_), u" one two three four two a");
  // Token 5 is within the last two: marked, and the carry is set.
  Vekt_markhits(b_, s_);
  EXPECT_EQ(b_->tokens[5].idIndex, 0);
  EXPECT_EQ(b_->tokens[2].idIndex, -1);
  EXPECT_EQ(s_->lineCarry, 1);
  // A carry-dependent entry: not on the line that set the carry.
  want(u"two", 1, 0x08);
  b_->pos.hitTokens = 0;
  Vekt_markhits(b_, s_);
  EXPECT_EQ(b_->tokens[2].idIndex, -1);
  EXPECT_EQ(b_->pos.hitTokens, 0);
  // On the next line (the title "two two") it marks one token, the first it
  // meets, each time the line is marked.
  ASSERT_NE(getln(b_).find(u"two two"), std::u16string::npos);
  for (int k = 0; k < 2; ++k) {
    b_->pos.hitTokens = 0;
    Vekt_markhits(b_, s_);
    EXPECT_EQ(b_->tokens[1].idIndex, 0);
    EXPECT_EQ(b_->tokens[2].idIndex, -1);
    EXPECT_EQ(b_->pos.hitTokens, 1);
  }
}

TEST_F(MarkTest, WordOfAnIdListEntry) {
  want(u"three", 1, 0);
  VektWchar out[VEKT_WORD_UNITS];
  EXPECT_EQ(Vekt_nxtspcl(b_, s_, 0, out, 0), 0);
  EXPECT_EQ(linefix::wide(out), u"three");
  EXPECT_EQ(Vekt_nxtspcl(b_, s_, 1, out, 0), 1);
  EXPECT_EQ(Vekt_nxtspcl(b_, nullptr, 0, out, 0), 1);
}

// ---- Control values and prefixes ---------------------------------------------------------

class ControlTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    BookModel m;
    // Topic 1: heading, title, a control line, text, then a late control line.
    m.topics.push_back({{{{testkit::headingLine(u"12"), testkit::titleLine(u"Alpha beta"),
                           testkit::controlLine(u"xkey=abc def")}},
                         {{testkit::textLine(u"Body"), testkit::controlLine(u"late=1")}},
                         {{testkit::textLine(u"More")}}}});
    // Topic 2: its heading comes after its first text line.
    m.topics.push_back(
        {{{{testkit::titleLine(u"Late"), testkit::textLine(u"Body"), testkit::headingLine(u"4")}}}});
    BookOptions o;
    o.recordsPerPage = 1;
    b_ = open(testkit::writeBook(m, o));
    ASSERT_NE(b_, nullptr);
  }

  std::u16string value(int (*entry)(VektBook*, VektSearch*, const char*, VektWchar*), const char* key) {
    VektWchar out[VEKT_VALUE_UNITS];
    std::fill(std::begin(out), std::end(out), VektWchar(0xBEEF));
    const int r = entry(b_, nullptr, key, out);
    if (r != 0) {
      EXPECT_EQ(out[0], 0);
      return u"<" + toU16(std::to_string(r)) + u">";
    }
    return linefix::wide(out);
  }

  VektBook* b_ = nullptr;
};

TEST_F(ControlTest, GetctlSearchesBeforeTheFirstTextLine) {
  const struct {
    uint16_t topic;
    const char* key;
    const char16_t* value;
  } cases[] = {
      {1, "SH", u"12"},         {1, "ST", u"1 Alpha beta"}, {1, "st", u"1 Alpha beta"},
      {1, "XKEY=", u"abc def"}, {1, "xkey", u"=abc def"},   {1, "ST1 Alpha", u"<1>"},
      {1, "", u"SH12"},         {1, "late", u"<1>"},        {1, " Body", u"<1>"},
      {1, "SHX", u"<1>"},       {2, "SH", u"<1>"},          {2, "ST", u"1 Late"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.topic) + " " + c.key);
    ASSERT_EQ(Vekt_Loctopic(b_, c.topic), 0);
    ASSERT_EQ(Vekt_Setln(b_, 2), 0);
    const VektPosition before = savpos(b_);
    EXPECT_EQ(value(Vekt_Getctl, c.key), c.value);
    if (std::u16string(c.value) == u"<1>") {
      EXPECT_TRUE(samePos(savpos(b_), before));
    }
  }
  // On success the position is behind the matching line.
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  EXPECT_EQ(value(Vekt_Getctl, "ST"), u"1 Alpha beta");
  EXPECT_EQ(getln(b_), u"XKEY=abc def");
  EXPECT_EQ(b_->renderedLength, 12);
}

TEST_F(ControlTest, GetprfxStopsAtTheNextTextLineUnlessOnwards) {
  VektWchar out[VEKT_VALUE_UNITS];
  ASSERT_EQ(Vekt_Loctopic(b_, 2), 0);
  const VektPosition start = savpos(b_);
  EXPECT_EQ(Vekt_Getprfx(b_, nullptr, "SH", out, 0), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_TRUE(samePos(savpos(b_), start));
  EXPECT_EQ(Vekt_Getprfx(b_, nullptr, "SH", out, 1), 0);
  EXPECT_EQ(linefix::wide(out), u"4");
  EXPECT_EQ(getln(b_), u"<1>");

  // From the middle of topic 1: the control line after the first text line.
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  ASSERT_EQ(Vekt_Stxtln(b_, 2), 0);
  EXPECT_EQ(Vekt_Getprfx(b_, nullptr, "LATE=", out, 0), 0);
  EXPECT_EQ(linefix::wide(out), u"1");
  EXPECT_EQ(Vekt_Getprfx(b_, nullptr, "XKEY", out, 1), 1);
}

TEST_F(ControlTest, GetcsumTakesTheTextAfterTheKeyWord) {
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  EXPECT_EQ(value(Vekt_Getcsum, "ST"), u"Alpha beta");
  // No blank behind the key: nothing, and back at the text line it began on.
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  EXPECT_EQ(value(Vekt_Getcsum, "SH"), u"<1>");
  EXPECT_EQ(Vekt_Qryline(b_), 1);
  EXPECT_EQ(Vekt_Qtxtline(b_), 1);
  // The search ends with the first text line read.
  EXPECT_EQ(value(Vekt_Getcsum, "More"), u"<1>");
  EXPECT_EQ(Vekt_Qtxtline(b_), 1);
}

// ---- Records and text lines by number -------------------------------------------------------

TEST_F(ControlTest, GoToRecordsAndTextLines) {
  // Records: 1 header, 2-4 topic 1, 5 topic 2.
  VektPosition save{};
  EXPECT_EQ(Vekt_gorecord(b_, nullptr, 3, &save), 2);  // " Body": tag and word
  EXPECT_EQ(save.record, 3);
  EXPECT_EQ(b_->pos.topic, 1);
  EXPECT_EQ(b_->pos.cls, 8);
  EXPECT_EQ(b_->pos.textLine, 2);
  // Record 2 opens with its heading (a content line).
  EXPECT_EQ(Vekt_gorecord(b_, nullptr, 2, nullptr), 1);
  EXPECT_EQ(b_->pos.cls, 16);
  EXPECT_EQ(Vekt_gorecord(b_, nullptr, 5, nullptr), 2);  // topic 2's title
  EXPECT_EQ(b_->pos.topic, 2);
  EXPECT_EQ(Vekt_gorecord(b_, nullptr, 6, nullptr), -1);
  EXPECT_EQ(Vekt_gorecord(b_, nullptr, 0, nullptr), -1);

  VektToken tokens[kVektTokens];
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  EXPECT_EQ(Vekt_gotxtline(b_, nullptr, 2, tokens), 2);  // " More" is text line 2
  EXPECT_EQ(Vekt_Szpos(b_), 4);
  EXPECT_EQ(Vekt_gotxtline(b_, nullptr, 1, tokens), 2);  // back to " Body"
  EXPECT_EQ(Vekt_Szpos(b_), 3);
  EXPECT_EQ(Vekt_Qtxtline(b_), 2);
  EXPECT_EQ(Vekt_gotxtline(b_, nullptr, 3, tokens), -1);
}

TEST_F(LinesTest, RecordOfControlLinesOnlyHasNoContent) {
  BookModel m;
  m.topics.push_back({{{{testkit::controlLine(u"only=1"), testkit::controlLine(u"also=2")}}}});
  VektBook* b = open(testkit::writeBook(m));
  ASSERT_NE(b, nullptr);
  b->pos.hitTokens = 5;
  EXPECT_EQ(Vekt_gorecord(b, nullptr, 2, nullptr), -1);
  EXPECT_EQ(b->pos.hitTokens, 0);
}

}  // namespace

namespace {

// A line-start part of a variant-table entry (0x08 without 0x10) counts in
// the first four tokens of a line only (the tag and three words): index 3
// is still the line start, index 4 is not.
TEST_F(MarkTest, LineStartPartEndsBeforeTokenFour) {
  const struct {
    const char16_t* word;
    std::vector<int> marks;
  } cases[] = {{u"three", {3}}, {u"four", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word, c.word + std::char_traits<char16_t>::length(c.word)));
    want(c.word, 1, 0x08);
    s_->where = 0x08;
    s_->hitBits[0] = 0;
    hitRecord(2);
    ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
    EXPECT_EQ(marked(), c.marks);
  }
}

}  // namespace
