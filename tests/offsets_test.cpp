// Version 3 position offsets: the writer's ranges and offset table, range
// classes, offset to record, record to offset, and offset to line.
#include <gtest/gtest.h>

#include "book_fixture.h"
#include "book_v3.h"
#include "storage/offsets.h"
#include "text/offsetline.h"
#include "v3_fixture.h"

namespace {

using bookfix::framed;

using v3fix::v3Options;

testkit::BookModel smallModel() { return v3fix::offsetModel(); }

class OffsetsTest : public bookfix::BookTest {
 public:
  VektBook* openSmall(const testkit::V3Options& vo = {}) {
    book_ = testkit::writeBook(smallModel(), v3Options());
    layout_ = testkit::addOccurrences(book_, vo);
    return openWithHeader(book_);
  }
  testkit::Book book_;
  testkit::V3Layout layout_;
};

TEST_F(OffsetsTest, WriterLaysRangesAndValuesAsWorkedByHand) {
  VektBook* b = openSmall();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(layout_.h, 1);
  EXPECT_EQ(layout_.l1, 4);
  EXPECT_EQ(layout_.l3, 16u);
  EXPECT_EQ(layout_.l8, 30u);
  EXPECT_EQ(layout_.indexValue, (std::vector<uint32_t>{1, 1, 1, 4}));
  EXPECT_EQ(layout_.titleValue, (std::vector<uint32_t>{4, 4, 10, 16}));
  EXPECT_EQ(layout_.textValue, (std::vector<uint32_t>{16, 16, 23, 28}));
  EXPECT_EQ(layout_.positions.at(book_.id(u"alpha")), (std::vector<uint32_t>{4, 21}));
  EXPECT_EQ(layout_.positions.at(book_.id(u"gamma")), (std::vector<uint32_t>{23}));
  EXPECT_EQ(layout_.positions.at(book_.id(u"epsilon")), (std::vector<uint32_t>{29}));
  // The engine reads the same ranges from the header.
  EXPECT_EQ(b->rangeEnd0, 1);
  EXPECT_EQ(b->rangeEnd1, 4);
  EXPECT_EQ(b->rangeEnd3, 16u);
  EXPECT_EQ(b->rangeEnd8, 30u);
}

TEST_F(OffsetsTest, RangeClasses) {
  VektBook* b = openSmall();
  ASSERT_NE(b, nullptr);
  const struct {
    uint32_t offset;
    int result;
    uint8_t cls;
  } cases[] = {{0, 0, 32}, {1, 0, 32}, {2, 0, 1},
               {4, 0, 1},  {5, 0, 3},  {16, 0, 3},
               {17, 0, 8}, {30, 0, 8}, {31, VEKT_E_OFFTOPIC, 0}};
  for (const auto& c : cases) {
    uint8_t cls = 0;
    EXPECT_EQ(Vekt_offclass(b, c.offset, &cls), c.result) << c.offset;
    if (c.result == 0) {
      EXPECT_EQ(cls, c.cls) << c.offset;
    }
  }
}

TEST_F(OffsetsTest, OffsetToRecordInAscendingAndFallingOrder) {
  VektBook* b = openSmall({.offsetEntriesPerPage = 3});  // records 4 on a second page
  ASSERT_NE(b, nullptr);
  VektSearch* s = scanState();
  // In call order: the walk resumes while offsets grow and restarts when one
  // falls or the range changes.
  const struct {
    uint32_t offset;
    int32_t record;
  } cases[] = {
      {1, 0},            // header
      {4, 3},            // index entry of record 3
      {7, 2},  {10, 2},  // a record's own value belongs to the record before
      {13, 3}, {16, 3}, {21, 2}, {23, 2},
      {28, 3}, {29, 4}, {30, 4},  // above the last value, within the range: the last record
      {21, 2},                    // smaller than the last asked: restart
      {5, 2},                     // title range again
  };
  for (const auto& c : cases) {
    int32_t r = -2;
    EXPECT_EQ(framed(b, [&] { r = Vekt_offrec(b, s, c.offset); }), 0);
    EXPECT_EQ(r, c.record) << c.offset;
  }
  EXPECT_EQ(framed(b, [&] { Vekt_offrec(b, s, 31); }), -VEKT_E_OFFRANGE);
}

TEST_F(OffsetsTest, RecordToOffset) {
  VektBook* b = openSmall({.offsetEntriesPerPage = 2});
  ASSERT_NE(b, nullptr);
  uint32_t v = 0;
  const struct {
    unsigned record;
    uint8_t cls;
    uint32_t value;
  } cases[] = {
      {3, 1, 1}, {3, 3, 10}, {3, 8, 23}, {4, 8, 28}, {1, 3, 4}, {5, 8, kVektNoOffset}, {0, 8, kVektNoOffset}};
  for (const auto& c : cases) {
    EXPECT_EQ(framed(b, [&] { v = Vekt_recoffset(b, c.record, c.cls); }), 0);
    EXPECT_EQ(v, c.value) << c.record << "/" << int(c.cls);
  }
  EXPECT_EQ(framed(b, [&] { Vekt_recoffset(b, 2, 32); }), -VEKT_E_NORECOFFSET);
  // A table whose chain ends before the record.
  book_.putU16(layout_.offsetPages[0], 2, 0);
  close(b);
  b = openWithHeader(book_);
  EXPECT_EQ(framed(b, [&] { Vekt_recoffset(b, 4, 8); }), -VEKT_E_CHAIN);
  EXPECT_EQ(framed(b, [&] { Vekt_offrec(b, scanState(), 29); }), 0);  // ends at record 2
}

TEST_F(OffsetsTest, OffsetToLineAndToken) {
  VektBook* b = openSmall();
  ASSERT_NE(b, nullptr);
  VektSearch* s = scanState();
  struct Case {
    unsigned record, topic;
    uint32_t offset;
    int result;
    uint8_t cls;
    uint32_t reached;
    int tokens;
  };
  const Case cases[] = {
      {2, 1, 21, 0, 8, 23, 5},               // the line's first tokens; the walk adds all gaps
      {2, 1, 23, 0, 8, 23, 5},               // gamma, after the full stop's gap of 2
      {2, 1, 22, VEKT_E_OFFTOPIC, 0, 0, 0},  // between two tokens
      {3, 2, 13, 0, 16, 13, 1},              // heading line in the title range
      {3, 2, 16, 0, 3, 16, 2},               // title line
      {3, 2, 4, 0, 1, 4, 2},                 // index-entry line
      {3, 2, 28, 0, 8, 28, 2},               // a line without sentence ends: one offset
      {4, 2, 29, 0, 8, 30, 3},               // ending with a full stop: two
      {3, 1, 25, VEKT_E_OFFREC, 0, 0, 0},    // record not in the topic
      {2, 9, 21, VEKT_E_NOPOS, 0, 0, 0},     // no such topic
      {4, 2, 31, VEKT_E_OFFTOPIC, 0, 0, 0},  // beyond the text range
  };
  for (const Case& c : cases) {
    int r = -1;
    EXPECT_EQ(framed(b, [&] { r = Vekt_offword(b, s, c.record, c.topic, c.offset); }), 0);
    EXPECT_EQ(r, c.result) << c.offset;
    if (r != 0 || c.result != 0) continue;
    EXPECT_EQ(b->pos.cls, c.cls) << c.offset;
    EXPECT_EQ(b->pos.posOffset, c.reached) << c.offset;
    EXPECT_EQ(b->tokenCount, c.tokens) << c.offset;
    EXPECT_EQ(b->pos.record, c.record) << c.offset;
  }
}

TEST_F(OffsetsTest, TokenGapsAndResumedLineWalk) {
  VektBook* b = openSmall();
  ASSERT_NE(b, nullptr);
  VektSearch* s = scanState();
  int r = -1;
  ASSERT_EQ(framed(b, [&] { r = Vekt_offword(b, s, 2, 1, 21); }), 0);
  ASSERT_EQ(r, 0);
  std::vector<int> gaps;
  for (int i = 0; i < b->tokenCount; ++i) gaps.push_back(Vekt_tokgap(b, i));
  EXPECT_EQ(gaps, (std::vector<int>{0, 0, 0, 2, 0}));
  // Line counters stay those of the topic: heading, title, text line read.
  EXPECT_EQ(b->pos.line, 4);
  // Record 4 of topic 2 after record 3: walked record by record.
  ASSERT_EQ(framed(b, [&] { r = Vekt_offword(b, s, 4, 2, 29); }), 0);
  ASSERT_EQ(r, 0);
  gaps.clear();
  for (int i = 0; i < b->tokenCount; ++i) gaps.push_back(Vekt_tokgap(b, i));
  EXPECT_EQ(gaps, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(b->pos.line, 6);  // topic 2: heading, title, SI, text, then record 4's line
}

// A book of the most records a book can have (65,535): offsets past the
// last record's value give the last record, also when the walk resumes at
// the end of the table. The writer stops at 65,534 records (the header topic
// and 65,533 of one topic); the header says 65,535 and the offset table gets
// the entry of a last record that is never read, holding the last record's
// second offset.
TEST_F(OffsetsTest, OffsetsPastTheLastOfTheMostRecords) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"t", std::vector<std::u16string>(65533, u"a .")));
  book_ = testkit::writeBook(m, v3Options());
  layout_ = testkit::addOccurrences(book_);
  ASSERT_EQ(layout_.textValue.size(), 65534u);
  // Record 65,534's line " a ." takes its value + 1 and + 2, the range's end.
  const uint32_t last = layout_.textValue.back();
  ASSERT_EQ(layout_.l8, last + 2);
  const uint16_t page = layout_.offsetPages.back();
  const uint16_t count = book_.u16(page, 0);
  ASSERT_EQ(count, 65534 - 256 * 255);
  const auto entry = static_cast<uint16_t>(4 + 16 * count);
  book_.putU32(page, entry, layout_.l3);
  book_.putU32(page, static_cast<uint16_t>(entry + 4), layout_.l1);
  book_.putU32(page, static_cast<uint16_t>(entry + 8), last + 1);
  book_.putU16(page, 0, static_cast<uint16_t>(count + 1));
  book_.putU16(1, 54, 65535);
  VektBook* b = openWithHeader(book_);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->recordCount, 65535);
  VektSearch* s = scanState();
  // In call order; the last two resume where the walk ended.
  const struct {
    uint32_t offset;
    int32_t record;
  } cases[] = {{last, 65533}, {last + 1, 65534}, {last + 2, 65535}, {last + 2, 65535}};
  for (const auto& c : cases) {
    int32_t r = -2;
    EXPECT_EQ(framed(b, [&] { r = Vekt_offrec(b, s, c.offset); }), 0);
    EXPECT_EQ(r, c.record) << c.offset - last;
  }
}

}  // namespace
