// Hit walking and highlight masks: ranked and book-order walks over hit
// topics, next and previous hit lines, masks and line explanations, on books
// written by the test kit. Searches are built here as the search entry leaves
// them (node tree, id list slices per term node, hit bitmap and hit list), so
// that every case names its hits exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "book_postings.h"
#include "book_writer.h"
#include "hang_watch.h"
#include "lines_fixture.h"
#include "query/parser.h"
#include "search/evaluate.h"
#include "search/hitwalk.h"
#include "storage/position.h"
#include "storage/searchrec.h"
#include "text/lines.h"

namespace {

using testkit::makeTopic;

// A query tree: an operator with children, or a term (one comma group per
// inner vector, each a phrase of words).
struct Q {
  uint16_t type = VEKT_NODE_TERM;
  std::vector<std::vector<std::u16string>> groups;
  std::vector<Q> kids;
};

Q term(std::vector<std::u16string> phrase) { return Q{VEKT_NODE_TERM, {std::move(phrase)}, {}}; }
Q op(uint16_t type, std::vector<Q> kids) { return Q{type, {}, std::move(kids)}; }

struct Hit {
  unsigned topic;
  unsigned line;  // line of the best phrase
  uint16_t rank;
};

class HitWalkTest : public linefix::LineTest {
 protected:
  void TearDown() override {
    for (VektSearch* s : searches_) EXPECT_EQ(Vekt_Srchclose(b_, s), 0);
    LineTest::TearDown();
  }

  void make(const std::vector<testkit::Topic>& topics, bool postings = false) {
    testkit::BookModel m;
    m.topics = topics;
    book_ = testkit::writeBook(m);
    if (postings) testkit::addPostings(book_);
    b_ = open(book_);
    ASSERT_NE(b_, nullptr);
  }

  // Record number of the k-th record (from 1) of a topic.
  unsigned rec(unsigned topic, unsigned k = 1) const {
    unsigned seen = 0;
    for (size_t i = 0; i < book_.layout.records.size(); ++i)
      if (book_.layout.records[i].topic == topic && ++seen == k) return unsigned(i + 1);
    ADD_FAILURE() << "no record " << k << " in topic " << topic;
    return 0;
  }

  // A search as the search entry leaves it: the tree, each term node's ids
  // (exact forms, flag 0x01) as its own sorted slice of the id list, the hit
  // bitmap of `records` and the hit list `hits`, cursors before the first hit.
  VektSearch* search(const Q& q, const std::vector<unsigned>& records, const std::vector<Hit>& hits,
                     uint8_t rank = 1, uint8_t mode = 3) {
    VektSearch* s = nullptr;
    EXPECT_EQ(Vekt_Srchinit(b_, &s), 0);
    if (!s) return nullptr;
    searches_.push_back(s);
    s->mode = mode;
    s->rank = rank;
    queryAt_ = 0;
    s->root = node(s, q);
    VektNode& root = s->nodes[s->root];
    root.hitBits = static_cast<uint8_t*>(std::calloc(b_->recMapBytes, 1));
    for (unsigned r : records) root.hitBits[r / 8] |= uint8_t(0x80 >> (r & 7));
    root.hits = static_cast<VektHit*>(std::calloc(hits.size() + 1, sizeof(VektHit)));
    for (size_t i = 0; i < hits.size(); ++i)
      root.hits[i] = VektHit{hits[i].topic, hits[i].line, hits[i].rank, 1};
    root.hitCount = uint16_t(hits.size());
    Vekt_setcursor(b_->h.session, s);
    return s;
  }

  int16_t node(VektSearch* s, const Q& q) {
    int16_t n = -1;
    EXPECT_EQ(frame(b_, [&] { n = Vekt_addnode(b_->h.session, b_->frame, s); }), 0);
    s->nodes[n].type = q.type;
    if (q.type != VEKT_NODE_TERM) {
      int16_t prev = -1;
      for (const Q& k : q.kids) {
        const int16_t c = node(s, k);
        if (prev < 0)
          s->nodes[n].child = c;
        else
          s->nodes[prev].next = c;
        prev = c;
      }
      return n;
    }
    std::vector<std::u16string> words;
    std::vector<uint8_t> groupOf;
    for (size_t g = 0; g < q.groups.size(); ++g)
      for (const auto& w : q.groups[g]) words.push_back(w), groupOf.push_back(uint8_t(g + 1));
    auto* tw = static_cast<VektTermWord*>(std::calloc(words.size(), sizeof(VektTermWord)));
    std::vector<VektIdEntry> ids;
    for (size_t i = 0; i < words.size(); ++i) {
      std::copy(words[i].begin(), words[i].end(), s->query + queryAt_);
      tw[i].group = groupOf[i];
      tw[i].start = uint8_t(queryAt_);
      tw[i].end = uint8_t(queryAt_ + words[i].size());
      tw[i].plain = 1;
      tw[i].length = tw[i].inLength = uint8_t(words[i].size());
      tw[i].chars = s->query + queryAt_;
      tw[i].weight = 1;
      tw[i].hist = -1;
      if (q.groups[groupOf[i] - 1].size() > 1) tw[i].flags |= VEKT_TW_GROUP;
      queryAt_ += unsigned(words[i].size()) + 1;
      const uint32_t id = book_.id(words[i]);
      VektIdEntry e{};
      e.id[0] = uint8_t(id >> 8), e.id[1] = uint8_t(id), e.wanted = 1, e.wordIndex = uint8_t(i),
      e.flags = idFlags_;
      ids.push_back(e);
    }
    // Needed words: the whole group, counted on its first word.
    for (size_t i = 0; i < words.size(); ++i)
      if (i == 0 || groupOf[i] != groupOf[i - 1])
        tw[i].usable = uint8_t(std::count(groupOf.begin(), groupOf.end(), groupOf[i]));
    std::stable_sort(ids.begin(), ids.end(), [](const VektIdEntry& a, const VektIdEntry& c) {
      return std::memcmp(a.id, c.id, 3) < 0;
    });
    VektNode& nd = s->nodes[n];
    nd.words = tw;
    nd.wordCount = uint8_t(words.size());
    nd.idOffset = int16_t(s->idCount);
    nd.idCount = uint16_t(ids.size());
    std::copy(ids.begin(), ids.end(), s->ids + s->idCount);
    s->idCount = uint16_t(s->idCount + ids.size());
    return n;
  }

  std::u16string line() { return getln(b_); }
  unsigned topic() { return unsigned(Vekt_Qrytopic(b_)); }

  // Reads the next line, then its mask with `marker` over `mask`.
  int mask(VektSearch* s, uint8_t* m, uint16_t marker, std::u16string* text = nullptr) {
    VektWchar l[VEKT_LINE_UNITS];
    EXPECT_EQ(Vekt_Getln(b_, s, l, 0), 0);
    if (text) *text = std::u16string(reinterpret_cast<const char16_t*>(l + 1), l[0]);
    return Vekt_Htmsk(b_, s, m, marker);
  }

  // Mask bytes 1..length as a string: '.' for 0, else the digit.
  static std::string marks(const uint8_t* m) {
    std::string out;
    for (unsigned i = 1; i <= m[0]; ++i) out += m[i] ? char('0' + m[i]) : '.';
    return out;
  }

  testkit::Book book_;
  VektBook* b_ = nullptr;
  std::vector<VektSearch*> searches_;
  unsigned queryAt_ = 0;
  uint8_t idFlags_ = 0x01;  // flags of the ids the built searches hold

 public:
  template <class F>
  static int frame(VektBook* b, F&& f) {
    return Vekt_framed(b->frame, "Test", [&] {
      f();
      return 0;
    });
  }
};

// Four topics; "fox" occurs in topics 1 (its second record, line 4), 2 (line
// 3) and 3 (its third record, line 5); topic 4 has none.
class FoxBook : public HitWalkTest {
 protected:
  void SetUp() override {
    HitWalkTest::SetUp();
    make({makeTopic(u"1", u"One", {u"plain words only", u"a red fox runs"}),
          makeTopic(u"2", u"Two", {u"the fox"}),
          makeTopic(u"3", u"Three", {u"nothing", u"still nothing", u"fox at last"}),
          makeTopic(u"4", u"Four", {u"no match here"})});
  }
  std::vector<unsigned> foxRecords() { return {rec(1, 2), rec(2), rec(3, 3)}; }
  // Ranked: topic 3 first, then 1, then 2.
  std::vector<Hit> foxHits() { return {{3, 5, 10}, {1, 4, 20}, {2, 3, 30}}; }
  VektSearch* fox(uint8_t rank = 1) { return search(term({u"fox"}), foxRecords(), foxHits(), rank); }
};

TEST_F(FoxBook, RankedWalkGivesEachTopicInRankOrderThenOneAndRestarts) {
  VektSearch* s = fox();
  std::vector<unsigned> topics;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Vekt_Nxtht(b_, s, 0, 0), 0);
    topics.push_back(topic());
    EXPECT_EQ(Vekt_Qryline(b_), 1);
  }
  EXPECT_EQ(topics, (std::vector<unsigned>{3, 1, 2}));
  EXPECT_EQ(Vekt_Nxtht(b_, s, 0, 0), 1);
  EXPECT_EQ(Vekt_Nxtht(b_, s, 0, 0), 1) << "the walk stays at its end until restarted";
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 0), 0);
  EXPECT_EQ(topic(), 3u);
}

TEST_F(FoxBook, BookOrderWalkGivesTopicsInOrderThenOneThenStartsAgain) {
  VektSearch* s = fox(0);
  std::vector<int> results;
  std::vector<unsigned> topics;
  for (int i = 0; i < 5; ++i) {
    results.push_back(Vekt_Nxtht(b_, s, 0, 0));
    topics.push_back(results.back() == 0 ? topic() : 0);
  }
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 1, 0}));
  EXPECT_EQ(topics, (std::vector<unsigned>{1, 2, 3, 0, 1}));
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 0), 0) << "restart";
  EXPECT_EQ(topic(), 1u);
}

TEST_F(FoxBook, ToFirstHitPutsTheNextLineReadOnTheHitLine) {
  struct Case {
    uint8_t rank;
    std::vector<std::u16string> lines;  // first line read in each hit topic
  };
  for (const Case& c : {Case{1, {u" fox at last", u" a red fox runs", u" the fox"}},
                        Case{0, {u" a red fox runs", u" the fox", u" fox at last"}}}) {
    SCOPED_TRACE(int(c.rank));
    VektSearch* s = fox(c.rank);
    std::vector<std::u16string> got;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Vekt_Nxtht(b_, s, i == 0, 1), 0);
      got.push_back(line());
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(Vekt_Nxtht(b_, s, 0, 1), 1);
  }
}

TEST_F(FoxBook, NextHitLineMovesOnAndStaysInTheTopicWhenAsked) {
  VektSearch* s = fox(0);
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 1), 0);
  EXPECT_EQ(line(), u" a red fox runs");
  const VektPosition after = savpos(b_);
  EXPECT_EQ(Vekt_Nxthl(b_, s, 1), 1) << "no further hit line in topic 1";
  EXPECT_TRUE(samePos(savpos(b_), after));
  ASSERT_EQ(Vekt_Nxthl(b_, s, 0), 0);
  EXPECT_EQ(topic(), 2u);
  EXPECT_EQ(line(), u" the fox");
  ASSERT_EQ(Vekt_Nxthl(b_, s, 0), 0);
  EXPECT_EQ(topic(), 3u);
  EXPECT_EQ(line(), u" fox at last");
  const VektPosition end = savpos(b_);
  EXPECT_EQ(Vekt_Nxthl(b_, s, 0), 1);
  EXPECT_TRUE(samePos(savpos(b_), end));
}

TEST_F(FoxBook, PreviousHitLine) {
  VektSearch* s = fox(0);
  // At the first hit line of the first hit topic: nothing earlier.
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 1), 0);
  const VektPosition first = savpos(b_);
  EXPECT_EQ(Vekt_Prevhl(b_, s, 0), 1);
  EXPECT_TRUE(samePos(savpos(b_), first));
  EXPECT_EQ(line(), u" a red fox runs");

  // From topic 3's hit line back to topic 2's; only in topic 3: none.
  ASSERT_EQ(Vekt_Nxtht(b_, s, 0, 1), 0);
  ASSERT_EQ(Vekt_Nxtht(b_, s, 0, 1), 0);
  ASSERT_EQ(topic(), 3u);
  const VektPosition third = savpos(b_);
  EXPECT_EQ(Vekt_Prevhl(b_, s, 1), 1);
  EXPECT_TRUE(samePos(savpos(b_), third));
  ASSERT_EQ(Vekt_Prevhl(b_, s, 0), 0);
  EXPECT_EQ(topic(), 2u);
  EXPECT_EQ(line(), u" the fox");

  // A topic outside the search's filter is passed over.
  uint8_t bits[1] = {0x80 >> 1 | 0x80 >> 3};  // topics 1 and 3
  s->filterCount = 4;
  s->filterBits = bits;
  ASSERT_EQ(Vekt_Loctopic(b_, 3), 0);
  ASSERT_EQ(Vekt_Stxtln(b_, 3), 0);  // before " fox at last"
  ASSERT_EQ(Vekt_Prevhl(b_, s, 0), 0);
  EXPECT_EQ(topic(), 1u);
  EXPECT_EQ(line(), u" a red fox runs");
  s->filterBits = nullptr;
  s->filterCount = 0;
}

TEST_F(FoxBook, PreviousHitLineAfterReadingTheHitLineFindsItAgainBeforeIt) {
  VektSearch* s = fox(0);
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 1), 0);
  ASSERT_EQ(Vekt_Nxthl(b_, s, 0), 0) << "the line after the position is the hit line itself";
  ASSERT_EQ(line(), u" a red fox runs");
  ASSERT_EQ(Vekt_Nxthl(b_, s, 0), 0);
  ASSERT_EQ(line(), u" the fox");
  ASSERT_EQ(Vekt_Prevhl(b_, s, 1), 0);
  EXPECT_EQ(line(), u" the fox");
}

TEST_F(FoxBook, ASearchWithoutHitsWalksAsNoHits) {
  VektSearch* empty = nullptr;
  ASSERT_EQ(Vekt_Srchinit(b_, &empty), 0);
  searches_.push_back(empty);
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  const VektPosition at = savpos(b_);
  for (uint16_t rank : {0, 1}) {
    empty->rank = uint8_t(rank);
    EXPECT_EQ(Vekt_Nxtht(b_, empty, 1, 1), 1);
    EXPECT_EQ(Vekt_Nxthl(b_, empty, 0), 1);
    EXPECT_EQ(Vekt_Prevhl(b_, empty, 0), 1);
    uint16_t kind = 9, match = 9;
    EXPECT_EQ(Vekt_Expln(b_, empty, 0, &kind, &match), 1);
  }
  EXPECT_TRUE(samePos(savpos(b_), at));
  uint8_t m[VEKT_MASK_BYTES];
  std::memset(m, 0xEE, sizeof m);
  std::u16string text;
  EXPECT_EQ(mask(empty, m, 0, &text), 1);
  EXPECT_EQ(m[0], text.size());
  EXPECT_EQ(marks(m), std::string(text.size(), '.'));

  // A search that is not live answers the same.
  VektSearch* gone = nullptr;
  ASSERT_EQ(Vekt_Srchinit(b_, &gone), 0);
  ASSERT_EQ(Vekt_Srchclose(b_, gone), 0);
  EXPECT_EQ(Vekt_Nxtht(b_, gone, 1, 0), 1);
  EXPECT_EQ(Vekt_Nxthl(b_, nullptr, 0), 1);
}

TEST_F(FoxBook, RankedHitThatCannotBeFoundAgain) {
  // Topic 9 does not exist: returned, not raised.
  VektSearch* s = search(term({u"fox"}), foxRecords(), {{9, 3, 10}});
  EXPECT_EQ(Vekt_Nxtht(b_, s, 1, 0), VEKT_E_NOPOS);

  // The hit's line holds no fox any more: raised.
  VektSearch* t = search(term({u"fox"}), foxRecords(), {{4, 3, 10}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Nxtht(b_, t, 1, 1), -VEKT_E_HITLOST);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Nxtht : -12202");
  // Without "to first hit" the topic is positioned all the same.
  EXPECT_EQ(Vekt_Nxtht(b_, t, 1, 0), 0);
  EXPECT_EQ(topic(), 4u);
}

TEST_F(FoxBook, ExplainGivesTheKindOfTheHitLine) {
  struct Case {
    const char* name;
    Q q;
    std::vector<unsigned> records;
    std::vector<Hit> hits;
    uint16_t sequential;
    uint16_t kind;
  };
  const std::vector<Case> cases = {
      {"text, ranked", term({u"fox"}), {rec(3, 3)}, {{3, 5, 10}}, 0, VEKT_LINEKIND_TEXT},
      {"text, sequential", term({u"fox"}), {rec(3, 3)}, {{3, 5, 10}}, 1, VEKT_LINEKIND_TEXT},
      {"title", term({u"Three"}), {rec(3)}, {{3, 2, 10}}, 0, VEKT_LINEKIND_TITLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VektSearch* s = search(c.q, c.records, c.hits);
    ASSERT_EQ(Vekt_Loctopic(b_, 3), 0);
    ASSERT_EQ(Vekt_Setln(b_, 1), 0);
    const VektPosition at = savpos(b_);
    uint16_t kind = 9, match = 9;
    ASSERT_EQ(Vekt_Expln(b_, s, c.sequential, &kind, &match), 0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(match, 1) << "exact forms only";
    EXPECT_TRUE(samePos(savpos(b_), at));
    // A topic without a hit line.
    ASSERT_EQ(Vekt_Loctopic(b_, 4), 0);
    EXPECT_EQ(Vekt_Expln(b_, s, c.sequential, &kind, &match), 1);
  }
}

// The 20-character line " ab fives wxyzabcdef": characters 4 to 8 are
// "fives", 1 and 2 "ab".
class MaskBook : public HitWalkTest {
 protected:
  void SetUp() override {
    HitWalkTest::SetUp();
    make({makeTopic(u"1", u"One", {u"ab fives wxyzabcdef", u"only ab here", u"ab and cd"}),
          makeTopic(u"2", u"Two", {u"fives elsewhere"})});
  }
  // Positions before the 20-character line.
  void toLine() {
    ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
    ASSERT_EQ(Vekt_Setln(b_, 3), 0);
  }
};

TEST_F(MaskBook, MarkerZeroClearsTheLineAndMarksTheHitWordWithOne) {
  VektSearch* s = search(term({u"fives"}), {rec(1)}, {{1, 3, 10}});
  toLine();
  uint8_t m[VEKT_MASK_BYTES];
  std::memset(m, 0xEE, sizeof m);
  std::u16string text;
  ASSERT_EQ(mask(s, m, 0, &text), 0);
  ASSERT_EQ(text, u" ab fives wxyzabcdef");
  EXPECT_EQ(m[0], 20);
  EXPECT_EQ(marks(m), "....11111...........");
  EXPECT_EQ(m[21], 0xEE) << "nothing past the line is written";
  EXPECT_EQ(Vekt_Qryline(b_), 4) << "the mask does not move the position";
}

TEST_F(MaskBook, MarkerSevenKeepsEarlierMarks) {
  VektSearch* s = search(term({u"fives"}), {rec(1)}, {{1, 3, 10}});
  toLine();
  uint8_t m[VEKT_MASK_BYTES];
  std::memset(m, 3, sizeof m);
  ASSERT_EQ(mask(s, m, 7, nullptr), 0);
  EXPECT_EQ(m[0], 20);
  EXPECT_EQ(marks(m), "33337777733333333333");
}

TEST_F(MaskBook, ClearHitBitGivesOneAndWritesOnlyLengthAndClearing) {
  VektSearch* s = search(term({u"fives"}), {rec(2)}, {{2, 3, 10}});  // record of the line not set
  toLine();
  uint8_t m[VEKT_MASK_BYTES];
  std::memset(m, 0xEE, sizeof m);
  EXPECT_EQ(mask(s, m, 0, nullptr), 1);
  EXPECT_EQ(m[0], 20);
  EXPECT_EQ(marks(m), "....................");
  std::memset(m, 0xEE, sizeof m);
  toLine();
  EXPECT_EQ(mask(s, m, 7, nullptr), 1);
  EXPECT_EQ(m[0], 20);
  EXPECT_EQ(m[1], 0xEE) << "a marker above 0 clears nothing";
}

TEST_F(MaskBook, MarksFollowTheQueryTree) {
  struct Case {
    const char* name;
    Q q;
    std::vector<std::string> masks;  // the topic's three text lines, "" = no hits
  };
  const std::vector<Case> cases = {
      {"term", term({u"ab"}), {".11.................", "......11.....", ".11......."}},
      {"phrase", term({u"ab", u"fives"}), {".11.11111...........", "", ""}},
      {"phrase in query order only (mode 1)", term({u"fives", u"ab"}), {"", "", ""}},
      {"or", op(VEKT_NODE_OR, {term({u"fives"}), term({u"cd"})}), {"....11111...........", "", "........11"}},
      {"and",
       op(VEKT_NODE_AND, {term({u"ab"}), term({u"wxyzabcdef"})}),
       {".11.......1111111111", "......11.....", ".11......."}},
      {"and not: only the first part",
       op(VEKT_NODE_NOT, {term({u"ab"}), term({u"fives"})}),
       {".11.................", "......11.....", ".11......."}},
      {"and not: a line of the second part alone",
       op(VEKT_NODE_NOT, {term({u"cd"}), term({u"ab"})}),
       {"", "", "........11"}},
      {"and not under or",
       op(VEKT_NODE_OR, {op(VEKT_NODE_NOT, {term({u"cd"}), term({u"ab"})}), term({u"wxyzabcdef"})}),
       {"..........1111111111", "", "........11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t mode = std::string(c.name).find("mode 1") != std::string::npos ? 1 : 3;
    VektSearch* s = search(c.q, {rec(1), rec(1, 2), rec(1, 3)}, {{1, 3, 10}}, 1, mode);
    toLine();
    for (size_t i = 0; i < c.masks.size(); ++i) {
      uint8_t m[VEKT_MASK_BYTES];
      std::memset(m, 0xEE, sizeof m);
      const int r = mask(s, m, 0, nullptr);
      EXPECT_EQ(r, c.masks[i].empty() ? 1 : 0) << "line " << i;
      EXPECT_EQ(marks(m), c.masks[i].empty() ? std::string(m[0], '.') : c.masks[i]) << "line " << i;
    }
  }
}

TEST_F(MaskBook, AndNotLineOfTheExcludedTermAloneIsNoHitLine) {
  // "fives AND NOT ab": topic 2's line holds fives alone; topic 1's first
  // line holds both, the second ab alone.
  VektSearch* s = search(op(VEKT_NODE_NOT, {term({u"fives"}), term({u"ab"})}), {rec(1), rec(1, 2), rec(2)},
                         {{2, 3, 10}}, 0);
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  ASSERT_EQ(Vekt_Setln(b_, 4), 0);  // before " only ab here"
  EXPECT_EQ(Vekt_Nxthl(b_, s, 1), 1);
  ASSERT_EQ(Vekt_Setln(b_, 1), 0);
  ASSERT_EQ(Vekt_Nxthl(b_, s, 0), 0);
  uint8_t m[VEKT_MASK_BYTES];
  std::u16string text;
  ASSERT_EQ(mask(s, m, 0, &text), 0);
  EXPECT_EQ(text, u" ab fives wxyzabcdef");
  EXPECT_EQ(marks(m), "....11111...........");
  ASSERT_EQ(Vekt_Nxthl(b_, s, 0), 0);
  EXPECT_EQ(topic(), 2u);
  EXPECT_EQ(line(), u" fives elsewhere");
}

TEST_F(HitWalkTest, WhereFlagsKeepOtherLineClassesUnmarked) {
  // A search of titles only: "One" is marked in the title, not elsewhere.
  make({makeTopic(u"1", u"Big", {u"a big cat"})});
  VektSearch* s = search(term({u"big"}), {rec(1)}, {{1, 2, 10}});
  s->where = 0x04;
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  EXPECT_EQ(Vekt_Nxthl(b_, s, 1), 1) << "the title reads Big, not big";
  VektSearch* t = search(term({u"Big"}), {rec(1)}, {{1, 2, 10}});
  t->where = 0x08;
  ASSERT_EQ(Vekt_Setln(b_, 1), 0);
  EXPECT_EQ(Vekt_Nxthl(b_, t, 1), 1) << "a title hit in a text-only search";
  t->where = 0x04;
  ASSERT_EQ(Vekt_Nxthl(b_, t, 1), 0);
  EXPECT_EQ(line(), u"ST1 Big");
}

}  // namespace

namespace {

// Two searches marking one line with different markers: the second must not
// take the first one's marks. The book keeps the marks of the line matched
// last (and its two line caches) without saying which search made them, so
// this fails until the book records that; kept disabled until then.
TEST_F(MaskBook, TwoSearchesMarkOneLine) {
  VektSearch* a = search(term({u"fives"}), {rec(1)}, {{1, 3, 10}});
  VektSearch* b = search(term({u"ab"}), {rec(1)}, {{1, 3, 10}});
  toLine();
  uint8_t m[VEKT_MASK_BYTES];
  ASSERT_EQ(mask(a, m, 0, nullptr), 0);
  ASSERT_EQ(Vekt_Htmsk(b_, b, m, 7), 0);
  EXPECT_EQ(marks(m), ".77.11111...........");
}

// The same walks on searches made by the search entry from the book's
// postings.
class SearchedBook : public HitWalkTest {
 protected:
  void SetUp() override {
    HitWalkTest::SetUp();
    // Queries go through the session's real code-page 850 table.
    ASSERT_EQ(Vekt_Sessclose(session_), 0);
    session_ = nullptr;
    const std::string pattern = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
    ASSERT_EQ(Vekt_Sessopen(200, 850, pattern.c_str(), 0, &session_), 0);
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
    make(topics(), true);
  }

  virtual std::vector<testkit::Topic> topics() {
    return {makeTopic(u"1", u"One", {u"plain words only", u"a red fox runs"}),
            makeTopic(u"2", u"Two", {u"the fox"}),
            makeTopic(u"3", u"Three", {u"nothing", u"still nothing", u"fox at last"}),
            makeTopic(u"4", u"Four", {u"no match here"})};
  }

  // Runs a query in exact mode; the search is freed at tear-down.
  VektSearch* run(const std::u16string& text, uint8_t rank, uint16_t* count) {
    std::vector<VektWchar> q(text.begin(), text.end());
    q.push_back(0);
    VektQuery query{};
    query.text = q.data();
    query.mode = 1;
    query.where = 0x0E;
    query.rank = rank;
    query.combine = 1;
    VektTopicFilter filter{0, nullptr};
    VektSearch* s = nullptr;
    uint16_t extra1 = 9;
    uint32_t extra2 = 9;
    EXPECT_EQ(Vekt_Search(b_, &query, &filter, 0, count, &s, 0, nullptr, '#', &extra1, &extra2), 0);
    if (s) searches_.push_back(s);
    return s;
  }

  // Every hit topic with its first hit line and that line's mask; with
  // allLines also the topic's further hit lines, from the hit-line walk.
  std::vector<std::string> walk(VektSearch* s, bool allLines = false) {
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i) {
      const int r = Vekt_Nxtht(b_, s, i == 0, 1);
      if (r == 1) return out;
      EXPECT_EQ(r, 0);
      if (r != 0) return out;
      int lines = 0;
      do {
        uint8_t m[VEKT_MASK_BYTES];
        std::u16string text;
        EXPECT_EQ(mask(s, m, 0, &text), 0);
        out.push_back(std::to_string(topic()) + ":" + std::string(text.begin(), text.end()) + "|" + marks(m));
      } while (allLines && ++lines < 10 && Vekt_Nxthl(b_, s, 1) == 0);
    }
    ADD_FAILURE() << "the walk does not end";
    return out;
  }
};

TEST_F(SearchedBook, WalksAndMasksOfSearches) {
  struct Case {
    std::u16string query;
    uint8_t rank;
    std::vector<std::string> walk;  // sorted by topic for a ranked search
  };
  const std::vector<Case> cases = {
      {u"fox",
       0,
       {"1: a red fox runs|.......111.....", "2: the fox|.....111", "3: fox at last|.111........"}},
      {u"red fox", 0, {"1: a red fox runs|...111.111....."}},
      {u"fox ! red", 0, {"2: the fox|.....111", "3: fox at last|.111........"}},
      {u"fox ! red", 1, {"2: the fox|.....111", "3: fox at last|.111........"}},
      {u"runs | last", 1, {"1: a red fox runs|...........1111", "3: fox at last|........1111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query.begin(), c.query.end()) + (c.rank ? " ranked" : ""));
    uint16_t count = 0;
    VektSearch* s = run(c.query, c.rank, &count);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count, c.walk.size());
    std::vector<std::string> got = walk(s);
    if (c.rank) std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.walk);
    // After its last topic a ranked walk stays at its end; a book-order walk
    // starts again.
    EXPECT_EQ(Vekt_Nxtht(b_, s, 0, 0), c.rank ? 1 : 0);
  }
}

TEST_F(SearchedBook, RankedSearchRestartsAtItsBestTopic) {
  uint16_t count = 0;
  VektSearch* s = run(u"fox", 1, &count);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(count, 3);
  std::vector<int> results;
  std::vector<unsigned> topics;
  for (int i = 0; i < 4; ++i) {
    results.push_back(Vekt_Nxtht(b_, s, 0, 0));
    if (results.back() == 0) topics.push_back(topic());
  }
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 1}));
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 0), 0);
  EXPECT_EQ(topic(), topics.front());
  std::sort(topics.begin(), topics.end());
  EXPECT_EQ(topics, (std::vector<unsigned>{1, 2, 3}));
}

// Hit positions are offsets only in version 3 books: a version 1/2 search
// set to mode 4 walks its hit lines by line number.
TEST_F(FoxBook, RegionWeightedHitLineOfAVersion2BookIsALineNumber) {
  VektSearch* s = fox();
  s->mode = 4;
  EXPECT_EQ(Vekt_Nxtht(b_, s, 1, 1), 0);
  uint16_t kind = 0, match = 0;
  EXPECT_EQ(Vekt_Expln(b_, s, 0, &kind, &match), 0);
  EXPECT_EQ(Vekt_Nxtht(b_, s, 1, 0), 0);
}

TEST_F(HitWalkTest, RankedHitOnATopicWithoutRecords) {
  make({makeTopic(u"1", u"One", {u"fox"}), testkit::Topic{}, makeTopic(u"3", u"Three", {u"fox"})});
  VektSearch* s = search(term({u"fox"}), {rec(1), rec(3)}, {{2, 3, 5}, {3, 3, 10}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Nxtht(b_, s, 1, 1), -VEKT_E_HITLOST) << "a topic without records has no hit line";
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 0), 0);
  EXPECT_EQ(topic(), 2u);
  ASSERT_EQ(Vekt_Nxtht(b_, s, 0, 1), 0);
  EXPECT_EQ(topic(), 3u);
  EXPECT_EQ(line(), u" fox");
}

TEST_F(HitWalkTest, ExplainNamesEveryLineKindAndTheMatchKind) {
  testkit::Topic t = makeTopic(u"1", u"Title words", {u"text words"});
  t.records.push_back({{testkit::taggedLine({u"SIentry", u"index", u"words"}),
                        testkit::taggedLine({u"SRref", u"reference", u"words"})}});
  make({t});
  struct Case {
    std::u16string word;
    uint8_t flags;
    uint16_t kind, match;
  };
  for (const Case& c :
       {Case{u"Title", 0x01, VEKT_LINEKIND_TITLE, 1}, Case{u"text", 0x01, VEKT_LINEKIND_TEXT, 1},
        Case{u"index", 0x01, VEKT_LINEKIND_INDEX, 1}, Case{u"reference", 0x01, VEKT_LINEKIND_REFERENCE, 1},
        Case{u"text", 0x04, VEKT_LINEKIND_TEXT, 3}}) {
    SCOPED_TRACE(std::string(c.word.begin(), c.word.end()) + " flags " + std::to_string(c.flags));
    idFlags_ = c.flags;
    VektSearch* s = search(term({c.word}), {rec(1), rec(1, 2)}, {{1, 1, 10}}, 0);
    ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
    uint16_t kind = 9, match = 9;
    ASSERT_EQ(Vekt_Expln(b_, s, 1, &kind, &match), 0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(match, c.match);
  }
}

// A mask asked right after a hit-line step, before the line is read, matches
// the line the step stood before while the position still names the line
// before it. The walks over the topic afterwards still end on their lines.
TEST_F(HitWalkTest, WalksEndAfterAMaskAskedBeforeTheLineIsRead) {
  make({makeTopic(u"1", u"One", {u"are here", u"one two three are"})});
  struct Case {
    const char* name;
    std::function<int(VektSearch*)> walk;
    std::u16string next;  // the line read after it
  };
  const Case cases[] = {
      {"Vekt_Expln",
       [&](VektSearch* s) {
         line();
         uint16_t kind = 0, match = 0;
         const int r = Vekt_Expln(b_, s, 1, &kind, &match);
         EXPECT_EQ(kind, VEKT_LINEKIND_TEXT);
         return r;
       },
       u""},
      {"Vekt_Nxtht",
       [&](VektSearch* s) {
         line();
         return Vekt_Nxtht(b_, s, 1, 1);
       },
       u" are here"},
      {"Vekt_Nxthl",
       [&](VektSearch* s) {
         EXPECT_EQ(Vekt_Loctopic(b_, 1), 0);
         return Vekt_Nxthl(b_, s, 0);
       },
       u" are here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VektSearch* s = search(term({u"are"}), {rec(1), rec(1, 2)}, {{1, 3, 10}}, 0);
    ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 1), 0);
    EXPECT_EQ(line(), u" are here");
    ASSERT_EQ(Vekt_Nxthl(b_, s, 0), 0);
    uint8_t m[VEKT_MASK_BYTES];
    hangwatch::where = c.name;
    const hangwatch::HangWatch watch(120);
    Vekt_Htmsk(b_, s, m, 0);
    EXPECT_EQ(c.walk(s), 0);
    if (!c.next.empty()) {
      EXPECT_EQ(line(), c.next);
    }
  }
}

// A book of 65535 records, the most a book can have: the book-order walk
// past its last record must end, not start over. The writer stops at 65534
// records; the header's record count says 65535 (the last record is never
// read).
TEST_F(HitWalkTest, BookOrderWalkEndsInABookOfTheMostRecords) {
  std::vector<std::u16string> paragraphs(65532, u"x");
  paragraphs.front() = u"fox";
  paragraphs.back() = u"fox";
  testkit::BookModel m;
  m.topics = {makeTopic(u"1", u"One", {u"fox"}), makeTopic(u"2", u"Two", paragraphs)};
  book_ = testkit::writeBook(m);
  ASSERT_EQ(book_.layout.records.size(), 65534u);
  book_.putU16(1, 54, 65535);
  b_ = open(book_);
  ASSERT_NE(b_, nullptr);
  ASSERT_EQ(b_->recordCount, 65535);
  VektSearch* s = search(term({u"fox"}), {rec(1), 65534}, {{1, 3, 10}, {2, 3, 20}}, 0);
  std::vector<int> results;
  for (int i = 0; i < 4; ++i) results.push_back(Vekt_Nxtht(b_, s, 0, i == 1));
  EXPECT_EQ(results, (std::vector<int>{0, 0, 1, 0}));
  ASSERT_EQ(Vekt_Nxtht(b_, s, 1, 0), 0);
  ASSERT_EQ(Vekt_Nxtht(b_, s, 0, 1), 0);
  EXPECT_EQ(topic(), 2u);
  EXPECT_EQ(line(), u" fox") << "the topic's last record";
  EXPECT_EQ(Vekt_Nxtht(b_, s, 0, 1), 1);
}

}  // namespace

namespace {

// Phrases that cross a line end, the two lines in records of their own.
class SplitPhraseBook : public SearchedBook {
 protected:
  std::vector<testkit::Topic> topics() override {
    using testkit::textLine;
    auto topic = [](std::u16string id, std::u16string first, std::vector<std::u16string> second) {
      testkit::Topic t = makeTopic(id, u"T" + id, {first});
      testkit::Record r;
      for (const auto& line : second) r.lines.push_back(textLine(line));
      t.records.push_back(r);
      return t;
    };
    return {// Only the second record holds the query's rarer word.
            topic(u"1", u"a big", {u"cat sat", u"plain words"}),
            // Both records are candidates; the second holds no phrase of its own.
            topic(u"2", u"cat x big", {u"cat sat"}),
            // The line read ahead for the crossing phrase holds a whole one.
            topic(u"3", u"cat x big", {u"cat and big cat"}), topic(u"4", u"no big", {u"cat here"}),
            topic(u"5", u"big", {u"bun"})};
  }

  // The hit lines as the walks reach them, without asking for masks.
  std::vector<std::string> linesWalked(VektSearch* s) {
    std::vector<std::string> out;
    for (int i = 0; i < 10 && Vekt_Nxtht(b_, s, i == 0, 1) == 0; ++i) {
      do {
        const std::u16string text = line();
        out.push_back(std::to_string(topic()) + ":" + std::string(text.begin(), text.end()));
      } while (Vekt_Nxthl(b_, s, 1) == 0);
    }
    return out;
  }

  static std::vector<std::string> byTopic(std::vector<std::string> v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const std::string& a, const std::string& c) { return a[0] < c[0]; });
    return v;
  }
};

// Both lines of a crossing phrase are hit lines, in either walk, and each
// shows its own part of it; highlighting leaves the hit records as they were.
TEST_F(SplitPhraseBook, BothLinesOfACrossingPhraseAreHitLinesAndMarked) {
  const std::vector<std::string> expected = {"1: a big|...111",         "1: cat sat|.111....",
                                             "2: cat x big|.......111", "2: cat sat|.111....",
                                             "3: cat x big|.......111", "3: cat and big cat|.111.....111.111",
                                             "4: no big|....111",       "4: cat here|.111....."};
  std::vector<std::string> unmasked;
  for (const std::string& l : expected) unmasked.push_back(l.substr(0, l.find('|')));
  for (uint8_t rank : {0, 1}) {
    SCOPED_TRACE(rank ? "ranked" : "book order");
    uint16_t count = 0;
    VektSearch* s = run(u"big cat", rank, &count);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(byTopic(linesWalked(s)), unmasked);
    EXPECT_EQ(byTopic(walk(s, true)), expected);
    EXPECT_EQ(byTopic(linesWalked(s)), unmasked);
  }
}

// A term matches a line only with its own words: an earlier term's look-ahead
// into the next line must not lend its ids to a later one, in either order.
TEST_F(SplitPhraseBook, ATermDoesNotUseTheLinesAnotherTermReadAhead) {
  const std::vector<std::string> expected = {"1: cat sat|.111....",
                                             "2: cat x big|.111......",
                                             "2: cat sat|.111....",
                                             "3: cat x big|.111......",
                                             "3: cat and big cat|.111.........111",
                                             "4: cat here|.111.....",
                                             "5: big|.111",
                                             "5: bun|.111"};
  for (const std::u16string q : {u"big dog, cat | big bun", u"big bun | big dog, cat"}) {
    SCOPED_TRACE(std::string(q.begin(), q.end()));
    uint16_t count = 0;
    VektSearch* s = run(q, 0, &count);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(walk(s, true), expected);
  }
}

}  // namespace
