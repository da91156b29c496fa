// Topics by id and tag lines: Vekt_Settpcid, Vekt_Gettpcid and Vekt_findtag
// on version 1.2 books, with and without postings (without them a heading is
// found by testing the topics in turn, which is where a prefix test would
// take "1.20" for "1.2").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_postings.h"
#include "book_writer.h"
#include "lines_fixture.h"
#include "search/topicid.h"
#include "storage/searchrec.h"
#include "vekt.h"

namespace {

using testkit::Record;
using testkit::Topic;

const VektWchar* w(const std::u16string& s) { return reinterpret_cast<const VektWchar*>(s.c_str()); }

const std::u16string kLong60 = u"9.abcdefghijklmnopqrstuvwxyz.abcdefghijklmnopqrstuvwxyz.abcd";
const std::u16string kLong70 = kLong60 + u"efghijklmn";

// Topics: 1 "1", 2 "1.2", 3 "1.20", 4 "2" (with a reference line "SR1.2"
// after its text), 5 a 60-character id, 6 no heading at all.
testkit::BookModel sampleModel() {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"One", {u"alpha"}));
  m.topics.push_back(testkit::makeTopic(u"1.2", u"One two", {u"beta"}));
  m.topics.push_back(testkit::makeTopic(u"1.20", u"One twenty", {u"gamma"}));
  Topic two = testkit::makeTopic(u"2", u"Two", {u"delta"});
  two.records.push_back(Record{{testkit::textLine(u"more"), testkit::taggedLine({u"SR1.2"})}});
  m.topics.push_back(two);
  m.topics.push_back(testkit::makeTopic(kLong60, u"Long", {u"epsilon"}));
  m.topics.push_back(Topic{{Record{{testkit::titleLine(u"No id"), testkit::textLine(u"zeta")}}}});
  return m;
}

class TopicIdTest : public linefix::LineTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The book, with postings when the test's parameter says so.
  VektBook* openModel(const testkit::BookModel& m) {
    testkit::Book book = testkit::writeBook(m);
    if (GetParam()) testkit::addPostings(book);
    return open(book);
  }

  static std::u16string id(VektBook* b) {
    VektWchar out[VEKT_VALUE_UNITS];
    const int r = Vekt_Gettpcid(b, out);
    if (r != 0) return u"<" + toU16(std::to_string(r)) + u">";
    return linefix::wide(out);
  }
};

TEST_P(TopicIdTest, SettpcidGoesToLineOneOfTheTopic) {
  VektBook* b = openModel(sampleModel());
  ASSERT_NE(b, nullptr);
  struct Case {
    std::u16string id;
    int topic;
    std::u16string firstLine;
  };
  const std::vector<Case> cases = {
      {u"1.2", 2, u"SH1.2"},      {u"1.20", 3, u"SH1.20"},
      {u"1", 1, u"SH1"},          {u"2", 4, u"SH2"},
      {u"LAST", 6, u"ST1 No id"}, {u"Last", 6, u"ST1 No id"},
      {u"first", 1, u"SH1"},      {u"header", 0, u"LQATUS"},
      {u"HEADER", 0, u"LQATUS"},  {kLong60, 5, u"SH" + kLong60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id.begin(), c.id.end()));
    // Start somewhere inside another topic.
    ASSERT_EQ(Vekt_Loctopic(b, 3), 0);
    getln(b);
    getln(b);
    ASSERT_EQ(Vekt_Settpcid(b, w(c.id)), 0);
    EXPECT_EQ(Vekt_Qrytopic(b), c.topic);
    EXPECT_EQ(Vekt_Qryline(b), 1);
    EXPECT_EQ(getln(b), c.firstLine);
  }
}

TEST_P(TopicIdTest, NotFoundLeavesThePositionAlone) {
  VektBook* b = openModel(sampleModel());
  ASSERT_NE(b, nullptr);
  for (const std::u16string& missing : {std::u16string(), std::u16string(u"3"), std::u16string(u"1.201"),
                                        std::u16string(u"1."), std::u16string(u"headers")}) {
    SCOPED_TRACE(std::string(missing.begin(), missing.end()));
    ASSERT_EQ(Vekt_Loctopic(b, 2), 0);
    getln(b);
    const VektPosition before = savpos(b);
    EXPECT_EQ(Vekt_Settpcid(b, w(missing)), 1);
    EXPECT_TRUE(samePos(savpos(b), before));
    EXPECT_EQ(getln(b), u"ST1 One two");
  }
}

TEST_P(TopicIdTest, LongIdCountsWithItsFirstSixtyCharactersAndStaysIntact) {
  VektBook* b = openModel(sampleModel());
  ASSERT_NE(b, nullptr);
  std::u16string asked = kLong70;
  ASSERT_EQ(Vekt_Settpcid(b, w(asked)), 0);
  EXPECT_EQ(Vekt_Qrytopic(b), 5);
  EXPECT_EQ(asked, kLong70);
  EXPECT_EQ(asked.size(), 70u);
}

TEST_P(TopicIdTest, WholeIdWhenTheLongerIdComesFirst) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1.20", u"Twenty", {u"a"}));
  m.topics.push_back(testkit::makeTopic(u"1.2", u"Two", {u"b"}));
  m.topics.push_back(testkit::makeTopic(u"A.b", u"Letters", {u"c"}));
  VektBook* b = openModel(m);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Vekt_Settpcid(b, w(u"1.2")), 0);
  EXPECT_EQ(Vekt_Qrytopic(b), 2);
  ASSERT_EQ(Vekt_Settpcid(b, w(u"1.20")), 0);
  EXPECT_EQ(Vekt_Qrytopic(b), 1);
  // Ids are compared without regard to case.
  ASSERT_EQ(Vekt_Settpcid(b, w(u"a.B")), 0);
  EXPECT_EQ(Vekt_Qrytopic(b), 3);
}

TEST_P(TopicIdTest, GettpcidReportsTheIdAndKeepsThePosition) {
  VektBook* b = openModel(sampleModel());
  ASSERT_NE(b, nullptr);
  struct Case {
    uint16_t topic;
    std::u16string id;
  };
  for (const Case& c :
       std::vector<Case>{{0, u"HEADER"}, {2, u"1.2"}, {3, u"1.20"}, {5, kLong60}, {6, u"<1>"}}) {
    SCOPED_TRACE(c.topic);
    ASSERT_EQ(Vekt_Loctopic(b, c.topic), 0);
    getln(b);
    const VektPosition before = savpos(b);
    EXPECT_EQ(id(b), c.id);
    EXPECT_TRUE(samePos(savpos(b), before));
  }
}

TEST_P(TopicIdTest, FindtagForOtherTags) {
  VektBook* b = openModel(sampleModel());
  ASSERT_NE(b, nullptr);
  VektSearch* s = nullptr;
  ASSERT_EQ(Vekt_Srchinit(b, &s), 0);
  auto findtag = [&](char16_t letter, const std::u16string& id, bool onwards) {
    return Vekt_framed(b->frame, "Test", [&] { return Vekt_findtag(b, s, letter, w(id), onwards); });
  };
  ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
  const VektPosition before = savpos(b);
  // The reference line stands after the topic's first text line.
  EXPECT_EQ(findtag('R', u"1.2", false), 1);
  EXPECT_TRUE(samePos(savpos(b), before));
  EXPECT_EQ(findtag('R', u"1.20", true), 1);
  if (GetParam()) {
    // Found through the postings of "SR1.2", positioned behind that line.
    EXPECT_EQ(findtag('R', u"1.2", true), 0);
    EXPECT_EQ(Vekt_Qrytopic(b), 4);
    EXPECT_EQ(getln(b), u"<1>");
  } else {
    // Without postings only headings are looked for topic by topic.
    EXPECT_EQ(findtag('R', u"1.2", true), 1);
    EXPECT_TRUE(samePos(savpos(b), before));
  }
  EXPECT_EQ(Vekt_Srchclose(b, s), 0);
}

TEST_P(TopicIdTest, DamagedTextPageIsReportedByTheEntries) {
  testkit::BookOptions options;
  options.recordsPerPage = 1;
  testkit::Book book = testkit::writeBook(sampleModel(), options);
  if (GetParam()) testkit::addPostings(book);
  // Record 3, topic 2's only record, lies on a text page of its own, which
  // now claims more bytes than a page holds.
  ASSERT_EQ(book.layout.records[2].topic, 2);
  book.putU16(book.layout.records[2].page, 2, 9999);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Settpcid(b, w(u"1.2")), -VEKT_E_PAGELEN);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Settpcid : -12013");
}

INSTANTIATE_TEST_SUITE_P(Postings, TopicIdTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "with" : "without";
                         });

}  // namespace
