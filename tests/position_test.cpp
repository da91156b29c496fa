// Reading position: topics, records spanning text pages, line and text-line
// counters, saved positions, reflow marks, and damaged text pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lines_fixture.h"
#include "storage/position.h"

namespace {

using linefix::LineTest;
using testkit::Book;
using testkit::BookModel;
using testkit::BookOptions;

// Records (two to a text page):
//   1 header topic                               text page 1
//   2 topic 1: SH1, ST1 First topic, " Para one" text page 1
//   3 topic 1: " Para two"                       text page 2
//   4 topic 1: " Para three"                     text page 2
//     topic 2: no records
//   5 topic 3: SH3, ST1 Third, " Alpha"          text page 3
//   6 topic 3: czRESUME, " Beta"                 text page 3
//   7 topic 4: ST1 Late, " Body", SH4            text page 4
// So T1 = 1, 3, 5, 7 and T2 = 2, 5, 5, 7.
BookModel sampleModel() {
  BookModel m;
  m.header = testkit::headerTopic({u"CTITLE=Sample book"});
  m.topics.push_back(testkit::makeTopic(u"1", u"First topic", {u"Para one", u"Para two", u"Para three"}));
  m.topics.push_back(testkit::Topic{});
  testkit::Topic t3 = testkit::makeTopic(u"3", u"Third", {u"Alpha"});
  t3.records.push_back({{testkit::taggedLine({u"czRESUME"}), testkit::textLine(u"Beta")}});
  m.topics.push_back(t3);
  testkit::Topic t4;
  t4.records.push_back(
      {{testkit::titleLine(u"Late"), testkit::textLine(u"Body"), testkit::headingLine(u"4")}});
  m.topics.push_back(t4);
  return m;
}

Book sampleBook(unsigned chainPart = 0) {
  BookOptions o;
  o.recordsPerPage = 2;
  o.chainPartEntries = chainPart;
  return testkit::writeBook(sampleModel(), o);
}

class PositionTest : public LineTest {};

TEST_F(PositionTest, SizesAndTopicOfRecord) {
  VektBook* b = open(sampleBook());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Vekt_Szbook(b), 7);
  const struct {
    uint16_t topic;
    int records;
  } sizes[] = {{0, 1}, {1, 3}, {2, 0}, {3, 2}, {4, 1}, {5, 0}, {0xFFFF, 0}};
  for (const auto& c : sizes) EXPECT_EQ(Vekt_Sztopic(b, c.topic), c.records) << "topic " << c.topic;
  // Record 5 is the first of topic 3; the empty topic 2 shares that number
  // but holds no record.
  const struct {
    uint16_t record;
    int topic;
  } owners[] = {{1, 0}, {2, 1}, {4, 1}, {5, 3}, {6, 3}, {7, 4}};
  for (const auto& c : owners) EXPECT_EQ(Vekt_Szqrytpc(b, c.record), c.topic) << "record " << c.record;
}

TEST_F(PositionTest, WalkTopicAcrossTextPages) {
  for (unsigned chainPart : {0u, 2u}) {
    SCOPED_TRACE(chainPart ? "chained T1/T2" : "single-part tables");
    VektBook* b = open(sampleBook(chainPart));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
    EXPECT_EQ(Vekt_Qrytopic(b), 1);
    EXPECT_EQ(Vekt_Qryline(b), 1);
    EXPECT_EQ(Vekt_Qtxtline(b), 1);
    EXPECT_EQ(Vekt_Szpos(b), 2);
    const struct {
      const char16_t* text;
      int line, textLine, record;
    } walk[] = {
        {u"SH1", 2, 1, 2},       {u"ST1 First topic", 3, 1, 2}, {u" Para one", 4, 2, 2},
        {u" Para two", 5, 3, 3}, {u" Para three", 6, 4, 4},
    };
    for (const auto& w : walk) {
      EXPECT_EQ(getln(b), w.text);
      EXPECT_EQ(Vekt_Qryline(b), w.line) << "after " << testing::PrintToString(std::u16string(w.text));
      EXPECT_EQ(Vekt_Qtxtline(b), w.textLine);
      EXPECT_EQ(Vekt_Szpos(b), w.record);
    }
    EXPECT_EQ(getln(b), u"<1>");
    EXPECT_EQ(getln(b), u"<1>");
    EXPECT_EQ(Vekt_Loctopic(b, 3), 0);
    EXPECT_EQ(rest(b), (std::vector<std::u16string>{u"SH3", u"ST1 Third", u" Alpha", u"CZRESUME", u" Beta"}));
  }
}

TEST_F(PositionTest, LoctopicTable) {
  VektBook* b = open(sampleBook());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  const VektPosition atStart = savpos(b);

  // The current topic at line 1: nothing changes, the cursor included.
  EXPECT_EQ(Vekt_Loctopic(b, 1), 0);
  EXPECT_TRUE(samePos(savpos(b), atStart));

  // Refused topics keep the position, also part-way through a topic.
  EXPECT_EQ(getln(b), u"SH1");
  const VektPosition moved = savpos(b);
  for (uint16_t t : {uint16_t(0x8000), uint16_t(0xFFFF), uint16_t(5)}) {
    EXPECT_EQ(Vekt_Loctopic(b, t), 1) << t;
    EXPECT_TRUE(samePos(savpos(b), moved)) << t;
  }
  // Rewinding the current topic from line 2.
  EXPECT_EQ(Vekt_Loctopic(b, 1), 0);
  EXPECT_TRUE(samePos(savpos(b), atStart));

  // The empty topic: positioned, but without a record or a line.
  EXPECT_EQ(Vekt_Loctopic(b, 2), 0);
  EXPECT_EQ(Vekt_Qrytopic(b), 2);
  EXPECT_EQ(Vekt_Szpos(b), 0);
  EXPECT_EQ(getln(b), u"<1>");
  EXPECT_EQ(Vekt_Setln(b, 1), 1);
  EXPECT_EQ(Vekt_Reflow(b), 1);

  // Topic 0 is the header topic.
  EXPECT_EQ(Vekt_Loctopic(b, 0), 0);
  EXPECT_EQ(getln(b), u"LQATUS");
  EXPECT_EQ(getln(b), u"CTITLE=Sample book");
  EXPECT_EQ(getln(b), u"<1>");
}

TEST_F(PositionTest, SetlnAndStxtlnMoveBothWays) {
  VektBook* b = open(sampleBook());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);

  // One past the topic's last line: refused, position unchanged.
  const VektPosition start = savpos(b);
  EXPECT_EQ(Vekt_Setln(b, 6), 1);
  EXPECT_EQ(Vekt_Setln(b, 0), 1);
  EXPECT_TRUE(samePos(savpos(b), start));

  EXPECT_EQ(Vekt_Setln(b, 5), 0);
  EXPECT_EQ(Vekt_Qryline(b), 5);
  EXPECT_EQ(getln(b), u" Para three");
  // Backwards into the record before (its start is kept) and across the
  // text-page boundary to the topic's first record.
  EXPECT_EQ(Vekt_Setln(b, 4), 0);
  EXPECT_EQ(getln(b), u" Para two");
  EXPECT_EQ(Vekt_Setln(b, 2), 0);
  EXPECT_EQ(Vekt_Qtxtline(b), 1);
  EXPECT_EQ(getln(b), u"ST1 First topic");

  // Text lines: counter n with a line following.
  EXPECT_EQ(Vekt_Stxtln(b, 3), 0);
  EXPECT_EQ(Vekt_Qtxtline(b), 3);
  EXPECT_EQ(getln(b), u" Para three");
  EXPECT_EQ(Vekt_Stxtln(b, 2), 0);
  EXPECT_EQ(Vekt_Qtxtline(b), 2);
  EXPECT_EQ(getln(b), u" Para two");
  const VektPosition here = savpos(b);
  EXPECT_EQ(Vekt_Stxtln(b, 5), 1);
  EXPECT_EQ(Vekt_Stxtln(b, 0), 1);
  EXPECT_TRUE(samePos(savpos(b), here));

  // Last line, and the line on which the last text line is read.
  EXPECT_EQ(Vekt_Lastln(b), 0);
  EXPECT_EQ(rest(b), std::vector<std::u16string>{u" Para three"});
  EXPECT_EQ(Vekt_Lasttln(b), 0);
  EXPECT_EQ(Vekt_Qtxtline(b), 3);
  EXPECT_EQ(rest(b), std::vector<std::u16string>{u" Para three"});
  // Topic 4 ends with a heading after its only text line.
  ASSERT_EQ(Vekt_Loctopic(b, 4), 0);
  EXPECT_EQ(Vekt_Lastln(b), 0);
  EXPECT_EQ(rest(b), std::vector<std::u16string>{u"SH4"});
  EXPECT_EQ(Vekt_Lasttln(b), 0);
  EXPECT_EQ(rest(b), (std::vector<std::u16string>{u"ST1 Late", u" Body", u"SH4"}));
}

TEST_F(PositionTest, SaveRestoreAndRefusedCopies) {
  VektBook* b = open(sampleBook());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  ASSERT_EQ(Vekt_Setln(b, 4), 0);
  const VektPosition saved = savpos(b);
  EXPECT_EQ(rest(b).size(), 2u);
  EXPECT_EQ(Vekt_Respos(b, &saved), 0);
  EXPECT_EQ(getln(b), u" Para two");

  ASSERT_EQ(Vekt_Respos(b, &saved), 0);
  const struct {
    const char* what;
    void (*damage)(VektPosition&);
    int code;
  } bad[] = {
      {"record end past the page", [](VektPosition& p) { p.recordEnd = 4000; }, -12015},
      {"cursor inside the page head", [](VektPosition& p) { p.cursor = 2; }, -12014},
      {"cursor past the record", [](VektPosition& p) { p.cursor = static_cast<uint16_t>(p.recordEnd + 1); },
       -12014},
      {"page past the book", [](VektPosition& p) { p.textPage = 60000; }, -12117},
      {"header page as text page", [](VektPosition& p) { p.textPage = 1; }, -12013},
  };
  for (const auto& c : bad) {
    VektPosition p = saved;
    c.damage(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vekt_Respos(b, &p), c.code) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Respos : " + std::to_string(c.code))
        << c.what;
    EXPECT_TRUE(samePos(savpos(b), saved)) << c.what;
  }
  EXPECT_EQ(getln(b), u" Para two");
}

TEST_F(PositionTest, ReflowReturnsToTheMarkOnce) {
  VektBook* b = open(sampleBook());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Loctopic(b, 3), 0);
  const VektPosition start = savpos(b);
  EXPECT_EQ(Vekt_Reflow(b), 1);
  EXPECT_TRUE(samePos(savpos(b), start));

  // Read through the marker line by rendering it.
  EXPECT_EQ(rest(b).size(), 5u);
  EXPECT_EQ(Vekt_Reflow(b), 0);
  EXPECT_EQ(Vekt_Qryline(b), 4);
  EXPECT_EQ(Vekt_Qtxtline(b), 2);
  EXPECT_EQ(Vekt_Reflow(b), 1);  // the mark is gone
  EXPECT_EQ(getln(b), u"CZRESUME");

  // Read through it by a line move: the mark is the end of the record before.
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  ASSERT_EQ(Vekt_Loctopic(b, 3), 0);
  ASSERT_EQ(Vekt_Setln(b, 5), 0);
  EXPECT_EQ(Vekt_Reflow(b), 0);
  EXPECT_EQ(Vekt_Qryline(b), 4);
  EXPECT_EQ(Vekt_Szpos(b), 5);
  EXPECT_EQ(rest(b), (std::vector<std::u16string>{u"CZRESUME", u" Beta"}));
}

TEST_F(PositionTest, IdSearchFindsTheFirstOfARun) {
  VektBook* b = open(sampleBook());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->n1, 1);
  // Six-byte entries, id in the first three bytes.
  const uint8_t ids[][6] = {{1, 5, 0}, {1, 5, 0}, {1, 5, 0}, {1, 7, 0}, {2, 0, 0}};
  const struct {
    uint8_t key[3];
    int last;
    int index;
  } cases[] = {
      {{1, 5, 0}, 4, 0},  {{1, 7, 0}, 4, 3},   {{2, 0, 0}, 4, 4}, {{1, 6, 0}, 4, -1},
      {{0, 0, 0}, 4, -1}, {{1, 5, 0}, -1, -1}, {{1, 5, 9}, 4, 0},  // 2-byte ids: third byte ignored
  };
  for (const auto& c : cases)
    EXPECT_EQ(Vekt_idsearch(b, ids, 6, c.last, c.key), c.index)
        << int(c.key[0]) << "," << int(c.key[1]) << "," << int(c.key[2]) << " last " << c.last;
  // One-byte codes compare by their first byte only.
  const uint8_t a[3] = {0, 1, 2}, c[3] = {0, 9, 9};
  EXPECT_EQ(Vekt_idcmp(b, a, c), 0);
  const uint8_t d[3] = {1, 2, 0}, e[3] = {1, 3, 0};
  EXPECT_EQ(Vekt_idcmp(b, d, e), -1);
  EXPECT_EQ(Vekt_idcmp(b, e, d), 1);
}

// Damaged text pages and tables: each gives its code, printed with the entry's
// name, and the book stays usable.
TEST_F(PositionTest, DamagedPagesGiveTheirCodes) {
  const Book good = sampleBook();
  const auto& rec = good.layout.records;  // record r at r - 1
  const uint16_t page2 = rec[2].page;     // records 3 and 4
  const uint16_t rec4End = static_cast<uint16_t>(rec[3].offset + 1 + rec[3].length);
  const struct {
    const char* what;
    void (*damage)(Book&, uint16_t, uint16_t, uint16_t);
    const char* entry;
    int code;
    int okLines;  // lines of topic 1 read before the failure
  } cases[] = {
      {"used length 4", [](Book& b, uint16_t p, uint16_t, uint16_t) { b.putU16(p, 2, 4); }, "Vekt_Getln",
       -12013, 3},
      {"used length 4097", [](Book& b, uint16_t p, uint16_t, uint16_t) { b.putU16(p, 2, 4097); },
       "Vekt_Getln", -12013, 3},
      {"used length ends before record 4",
       [](Book& b, uint16_t p, uint16_t r4, uint16_t) { b.putU16(p, 2, r4); }, "Vekt_Getln", -12014, 4},
      {"used length cuts record 4",
       [](Book& b, uint16_t p, uint16_t, uint16_t end) { b.putU16(p, 2, static_cast<uint16_t>(end - 1)); },
       "Vekt_Getln", -12015, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Book bad = good;
    c.damage(bad, page2, rec[3].offset, rec4End);
    VektBook* b = open(bad);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
    for (int i = 0; i < c.okLines; ++i) EXPECT_NE(getln(b)[0], u'<');
    VektWchar line[VEKT_LINE_UNITS];
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vekt_Getln(b, nullptr, line, 0), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("VEKT Error: ") + c.entry + " : " + std::to_string(c.code));
    EXPECT_EQ(line[0], 0);
    // Still usable: another topic reads.
    ASSERT_EQ(Vekt_Loctopic(b, 4), 0);
    EXPECT_EQ(getln(b), u"ST1 Late");
  }

  // A used length of 4096 is accepted.
  {
    Book b4096 = good;
    b4096.putU16(page2, 2, 4096);
    VektBook* b = open(b4096);
    ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
    EXPECT_EQ(rest(b).size(), 5u);
  }
  // A line longer than its record.
  {
    Book longLine = good;
    longLine.putByte(rec[1].page, static_cast<uint16_t>(rec[1].offset + 1), 0xEF);
    VektBook* b = open(longLine);
    ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
    VektWchar line[VEKT_LINE_UNITS];
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vekt_Getln(b, nullptr, line, 0), -12019);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Getln : -12019");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vekt_Setln(b, 2), -12019);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Setln : -12019");
  }
  // More topics than T2 has entries.
  {
    Book shortT2 = good;
    shortT2.putU16(1, 62, 9);
    VektBook* b = open(shortT2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vekt_Loctopic(b, 6), -12016);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Loctopic : -12016");
    EXPECT_EQ(Vekt_Loctopic(b, 1), 0);
  }
}

// Any byte of the text pages or of the header's text layout damaged: every
// entry ends with a result, never reads outside a page and never loops.
TEST_F(PositionTest, DamagedTextBytesNeverCrash) {
  const Book good = sampleBook();
  std::vector<std::pair<uint16_t, uint16_t>> spots;  // page, offset
  for (uint16_t i = 0; i < good.layout.textPageCount; ++i) {
    const uint16_t page = static_cast<uint16_t>(good.layout.firstTextPage + i);
    const uint16_t used = good.u16(page, 2);
    for (uint16_t off = 2; off < used; ++off) spots.emplace_back(page, off);
  }
  // The header fields of the text layout: T1, record count, text pages, T2,
  // topic count.
  for (uint16_t off = 52; off < 64; ++off) spots.emplace_back(1, off);
  ASSERT_GT(spots.size(), 40u);
  testing::internal::CaptureStderr();
  int opened = 0;
  for (auto [page, off] : spots)
    for (uint8_t v : {0x00, 0x01, 0x7F, 0xEF, 0xF0, 0xFF}) {
      Book bad = good;
      bad.putByte(page, off, v);
      VektBook* b = nullptr;
      const int r = tryOpen(bad, &b);
      ASSERT_LE(r, 0);
      if (!b) continue;
      ++opened;
      for (uint16_t t = 0; t <= 5; ++t) {
        const int lt = Vekt_Loctopic(b, t);
        ASSERT_LE(lt, 1);
        std::u16string last;
        int n = 0;
        for (; n < 40; ++n) {
          last = getln(b);
          if (last[0] == u'<') break;
        }
        ASSERT_LT(n, 40) << "topic " << t << " does not end";
        VektWchar out[VEKT_VALUE_UNITS];
        ASSERT_LE(Vekt_Getctl(b, nullptr, "SH", out), 1);
        ASSERT_LE(Vekt_Lasttln(b), 0);
        ASSERT_LE(Vekt_Setln(b, 3), 1);
        ASSERT_LE(Vekt_Stxtln(b, 2), 1);
        ASSERT_LE(Vekt_Szqrytpc(b, static_cast<uint16_t>(t + 2)), 7);
      }
      Vekt_Close(b);
      std::erase(open_, b);
    }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(opened, 0);
}

}  // namespace
