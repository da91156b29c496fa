// References and associations through Vekt_Reflink, Vekt_Associate,
// Vekt_Assocmw and Vekt_Nxtassoc on a book with message, gloss,
// length-reference, index-entry and reference lines.
#include <gtest/gtest.h>

#include "book_fixture.h"
#include "book_postings.h"
#include "library_index.h"
#include "text/lines.h"

namespace {

using testkit::taggedLine;
using testkit::textLine;

using bookfix::wide;

class AssocTest : public bookfix::BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    useShippedTable();
    testkit::BookModel m;
    testkit::Topic disks = testkit::makeTopic(u"1", u"Disks", {u"the disk is full"});
    disks.records.push_back({{taggedLine({u"SRMSG1", u"disk", u"full"})}});
    disks.records.push_back({{taggedLine({u"SIx", u"disk"})}});
    disks.records.push_back({{taggedLine({u"SRLEN", u"Disk", u"size"})}});
    disks.records.push_back({{taggedLine({u"SRGLS", u"tape"})}});
    m.topics.push_back(disks);
    testkit::Topic refs = testkit::makeTopic(u"2", u"Refs", {u"see below", u"more text"});
    refs.records.back().lines.push_back(taggedLine({u"SR42"}));
    m.topics.push_back(refs);
    testkit::Book b = testkit::writeBook(m);
    testkit::addPostings(b);
    ASSERT_EQ(Vekt_Bopen(session_, save(b, "assoc.bk").c_str(), &book_, nullptr), 0);
    open_.push_back(book_);
  }

  // The next line read from the book's position.
  std::u16string nextLine() {
    VektWchar line[kVektLineUnits];
    int r = 1;
    EXPECT_EQ(bookfix::framed(book_, [&] { r = Vekt_rdline(book_, nullptr, line, 0); }), 0);
    return r == 0 ? bookfix::str(line) : u"";
  }

  VektBook* book_ = nullptr;
  uint8_t mark_[256] = {};
};

TEST_F(AssocTest, WordAssociationsByKindAndMatch) {
  // SRLEN with "Disk" (another case): 80 + 7; SRMSG with "disk": 40 + 8;
  // the index entry: 10 + 8. The text line and the gloss without the word
  // are not associated.
  const auto text = wide(u"copy disk");
  int16_t count = 0;
  const VektPosition before = book_->pos;
  ASSERT_EQ(Vekt_Associate(book_, text.data(), 99, 0x0F, &count, mark_), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::memcmp(&book_->pos, &before, sizeof before), 0);
  EXPECT_EQ(mark_[0], 9);
  EXPECT_EQ(mark_[6], 1);
  const std::u16string expected[] = {u"SRLEN Disk size", u"SRMSG1 disk full", u"SIx disk"};
  for (const auto& line : expected) {
    ASSERT_EQ(Vekt_Nxtassoc(book_, 0), 0);
    EXPECT_EQ(nextLine(), line);
  }
  EXPECT_EQ(Vekt_Nxtassoc(book_, 0), 1);

  // Only index entries.
  ASSERT_EQ(Vekt_Associate(book_, text.data(), 6, 0x08, &count, mark_), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(Vekt_Nxtassoc(book_, 0), 0);
  EXPECT_EQ(nextLine(), u"SIx disk");
}

// Two index entries that differ only in how the word matches: the word as
// asked (id flag 0x01) scores 10 + 8, another case (0x02) 10 + 7, so the
// later line comes first.
TEST_F(AssocTest, AskedCaseBeforeAnotherCase) {
  testkit::BookModel m;
  testkit::Topic t = testkit::makeTopic(u"1", u"Tapes", {u"the tape"});
  t.records.push_back({{taggedLine({u"SIa", u"Tape"})}});
  t.records.push_back({{taggedLine({u"SIb", u"tape"})}});
  m.topics.push_back(t);
  testkit::Book b = testkit::writeBook(m);
  testkit::addPostings(b);
  VektBook* other = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, save(b, "cases.bk").c_str(), &other, nullptr), 0);
  open_.push_back(other);
  std::swap(book_, other);
  const auto text = wide(u"tape");
  int16_t count = 0;
  ASSERT_EQ(Vekt_Associate(book_, text.data(), 0, 0x08, &count, mark_), 0);
  EXPECT_EQ(count, 2);
  for (const char16_t* line : {u"SIb tape", u"SIa Tape"}) {
    ASSERT_EQ(Vekt_Nxtassoc(book_, 0), 0);
    EXPECT_EQ(nextLine(), line);
  }
  std::swap(book_, other);
}

TEST_F(AssocTest, NoAssociation) {
  int16_t count = 9;
  struct Case {
    const char16_t* text;
    uint16_t flags;
    int result;
  };
  const Case cases[] = {
      {u"tape", 0x0B, 1},   // only in a gloss line, glosses not chosen
      {u"dis*", 0x0F, 1},   // a wildcard word
      {u"below", 0x0F, 1},  // only in text lines
      {u"'&", 0x0F, VEKT_E_QUOTE},
  };
  ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  for (const Case& c : cases) {
    const auto text = wide(c.text);
    EXPECT_EQ(Vekt_Associate(book_, text.data(), 0, c.flags, &count, mark_), c.result) << int(&c - cases);
    EXPECT_EQ(count, 0);
  }
  // With the gloss chosen, "tape" is found.
  const auto tape = wide(u"tape");
  ASSERT_EQ(Vekt_Associate(book_, tape.data(), 0, 0x04, &count, mark_), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(AssocTest, PhraseAssociations) {
  int16_t count = 0;
  const auto phrase = wide(u"Disk Full");
  ASSERT_EQ(Vekt_Assocmw(book_, phrase.data(), 0x0F, &count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(Vekt_Nxtassoc(book_, 0), 0);
  EXPECT_EQ(nextLine(), u"SRMSG1 disk full");
  EXPECT_EQ(Vekt_Nxtassoc(book_, 0), 1);
  const auto none = wide(u"disk tape");  // no line holds both
  EXPECT_EQ(Vekt_Assocmw(book_, none.data(), 0x0F, &count), 1);
  EXPECT_EQ(count, 0);
}

TEST_F(AssocTest, ReferenceLinks) {
  // The reference line comes after the topic's first text line.
  const auto id = wide(u"42");
  ASSERT_EQ(Vekt_Reflink(book_, id.data()), 0);
  EXPECT_EQ(nextLine(), u"SR42");
  const auto missing = wide(u"43");
  EXPECT_EQ(Vekt_Reflink(book_, missing.data()), 1);
}

TEST_F(AssocTest, RefusedOnALibraryIndex) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Disks", {u"the disk"}));
  VektBook* index = nullptr;
  ASSERT_EQ(Vekt_Bkiopen(session_, save(testkit::writeLibraryIndex({m}).book, "a.bki").c_str(), 'N', &index),
            0);
  open_.push_back(index);
  const auto id = wide(u"42");
  int16_t count = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Reflink(index, id.data()), -VEKT_E_LIBINDEX);
  EXPECT_EQ(Vekt_Assocmw(index, id.data(), 0x0F, &count), -VEKT_E_LIBINDEX);
  EXPECT_EQ(Vekt_Nxtassoc(index, 0), -VEKT_E_LIBINDEX);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("VEKT Error: Vekt_Reflink : -12307"),
            std::string::npos);
}

}  // namespace
