// Hit list, topic weights, rank arithmetic and the ranking of candidate
// topics of version 1/2 books.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "search/ranking.h"
#include "search/searchobj.h"
#include "storage/position.h"

namespace {

using bookfix::framed;

class RankTest : public bookfix::BookTest {
 public:
  void SetUp() override {
    BookTest::SetUp();
    // The real code page 850 table: the upper-case test needs its case pages.
    useShippedTable();
  }

  // Opens a book with its header topic (line classes come from it); closed
  // at tear-down.
  VektBook* open(const testkit::Book& book, const std::string& name = "book.bk") {
    VektBook* b = nullptr;
    EXPECT_EQ(Vekt_Bopen(session_, save(book, name).c_str(), &b, nullptr), 0);
    if (b) open_.push_back(b);
    return b;
  }

  void TearDown() override {
    for (VektSearch* s : searches_) {
      s->termWords = nullptr;  // the test's own arrays
      Vekt_Srchclose(s->book, s);
    }
    BookTest::TearDown();
  }

  VektSearch* search(VektBook* b) {
    VektSearch* s = nullptr;
    EXPECT_EQ(Vekt_Srchinit(b, &s), 0);
    Vekt_srchbook(s, b);
    searches_.push_back(s);
    return s;
  }

  static void setQuery(VektSearch* s, std::u16string_view q) {
    std::memset(s->query, 0, sizeof s->query);
    for (size_t i = 0; i < q.size(); ++i) s->query[i] = q[i];
  }

  std::vector<VektSearch*> searches_;
};

// A book of 1000 records: the header topic's record, a topic of 10 records,
// one of 989 records and an empty topic at the end.
testkit::Book thousandRecords() {
  testkit::BookModel m;
  std::vector<std::u16string> ten(10, u"some words"), rest(989, u"more words");
  m.topics.push_back(testkit::makeTopic(u"1", u"Small", ten));
  m.topics.push_back(testkit::makeTopic(u"2", u"Large", rest));
  m.topics.push_back(testkit::Topic{});
  return testkit::writeBook(m);
}

// ---- L(x) --------------------------------------------------------------------

TEST(BitLength, Table) {
  const struct {
    uint32_t x;
    unsigned l;
  } cases[] = {{0, 1},   {1, 1},   {2, 2},   {3, 2},     {4, 3},      {7, 3},      {8, 4},
               {100, 7}, {255, 8}, {256, 9}, {4000, 12}, {65535, 16}, {65536, 17}, {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(Vekt_bitlen(c.x), c.l) << c.x;
}

// ---- Topic weight --------------------------------------------------------------

TEST_F(RankTest, TopicWeightFromTheTopicsShareOfRecords) {
  VektBook* b = open(thousandRecords());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->recordCount, 1000);
  VektSearch* s = search(b);
  s->gain[1] = 9;
  s->gain[64] = 9;

  // 1000 / 10 = 100 -> 1 + floor(log2 100) = 7.
  ASSERT_EQ(framed(b, [&] { Vekt_topicweight(session_, b, s, 1); }), 0);
  EXPECT_EQ(s->topicWeight, 7);
  EXPECT_EQ(s->pendingHit.topic, 1u);
  EXPECT_EQ(s->pendingHit.position, 0u);
  EXPECT_EQ(s->pendingHit.rank, 0x7FFF);
  EXPECT_EQ(s->gain[1], 0);
  EXPECT_EQ(s->gain[64], 0) << "group 64 is a group too";

  // 1000 / 989 = 1 -> weight 1.
  ASSERT_EQ(framed(b, [&] { Vekt_topicweight(session_, b, s, 2); }), 0);
  EXPECT_EQ(s->topicWeight, 1);

  // A topic without records divides by one record instead of zero.
  ASSERT_EQ(framed(b, [&] { Vekt_topicweight(session_, b, s, 3); }), 0);
  EXPECT_EQ(s->topicWeight, 10);  // L(1000)
}

// ---- Hit list ------------------------------------------------------------------

TEST_F(RankTest, RankInitResetsTheTermsState) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"One", {u"text"}));
  VektBook* b = open(testkit::writeBook(m));
  ASSERT_NE(b, nullptr);
  VektSearch* s = search(b);

  VektTermWord words[3] = {};
  words[0].group = 1, words[0].weight = 3;
  words[1].group = 1;
  words[2].group = 2, words[2].weight = 5;
  s->termWords = words;
  s->termWordCount = 3;
  s->maxGroup = 2;
  std::memset(b->lineCache[0], 0x5A, kVektLineCache);
  std::memset(b->lineCache[1], 0x5A, kVektLineCache);
  std::memset(s->groupsHit, 0xFF, sizeof s->groupsHit);
  s->topicWeight = 9;
  s->hitCount = 17;
  s->phrase.lineClass = 8;

  const struct {
    std::u16string query;
    int16_t upper;
  } cases[] = {{u"big cat", 0}, {u"Big cat", 1}, {u"big, \u00c9t\u00e9", 1}, {u"\u00e9t\u00e9 12", 0}};
  for (const auto& c : cases) {
    setQuery(s, c.query);
    uint16_t best = 0;
    ASSERT_EQ(framed(b, [&] { best = Vekt_rankinit(session_, b, s); }), 0);
    EXPECT_EQ(best, 5);
    EXPECT_EQ(s->hasUpper, c.upper) << std::string(c.query.begin(), c.query.end());
  }
  EXPECT_EQ(s->topicWeight, 1);
  EXPECT_EQ(s->hitCount, 0);
  EXPECT_EQ(s->phrase.lineClass, 0);
  EXPECT_EQ(s->phrasePtr, &s->phrase);
  EXPECT_EQ(s->pendingPtr, &s->pendingHit);
  for (uint8_t g : s->groupsHit) EXPECT_EQ(g, 0);
  for (int c = 0; c < 2; ++c)
    for (unsigned i = 0; i < kVektLineCache; ++i) ASSERT_EQ(b->lineCache[c][i], 0) << c << " " << i;
  ASSERT_NE(s->hits, nullptr);
  EXPECT_EQ(s->hitCap, 400u);
  EXPECT_EQ(s->hitEnd, 0u);

  // No word with a weight: 0.
  words[0].weight = words[2].weight = 0;
  uint16_t best = 9;
  ASSERT_EQ(framed(b, [&] { best = Vekt_rankinit(session_, b, s); }), 0);
  EXPECT_EQ(best, 0);
}

TEST_F(RankTest, HitListGrowsPast400AndPast65535Entries) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"One", {u"text"}));
  VektBook* b = open(testkit::writeBook(m));
  ASSERT_NE(b, nullptr);
  VektSearch* s = search(b);
  ASSERT_EQ(framed(b, [&] { Vekt_rankinit(session_, b, s); }), 0);
  for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(s->hits[i].topic, 0u);

  auto add = [&](uint32_t i) {
    s->pendingHit = VektHit{i, i + 1, static_cast<uint16_t>(i & 0x7FFF), static_cast<uint16_t>(i)};
    return framed(b, [&] { Vekt_hitadd(session_, s); });
  };
  for (uint32_t i = 0; i < 401; ++i) ASSERT_EQ(add(i), 0);
  EXPECT_EQ(s->hitCap, 800u);
  EXPECT_EQ(s->hitEnd, 401u);
  EXPECT_EQ(s->hitCount, 401);
  EXPECT_EQ(s->hits[399].topic, 399u);
  EXPECT_EQ(s->hits[400].position, 401u);
  EXPECT_EQ(s->hits[401].topic, 0u) << "new room is zeroed";

  // Where a 16-bit entry count would wrap (65200 + 400), the list goes on.
  for (uint32_t i = 401; i < 65700; ++i) ASSERT_EQ(add(i), 0);
  EXPECT_EQ(s->hitEnd, 65700u);
  EXPECT_GE(s->hitCap, 65700u);
  EXPECT_EQ(s->hitCount, 65535) << "the count stops instead of wrapping";
  for (uint32_t i = 0; i < 65700; i += 997) ASSERT_EQ(s->hits[i].topic, i);
  EXPECT_EQ(s->hits[65699].weight, static_cast<uint16_t>(65699));

  // A new term empties the block in place.
  VektHit* block = s->hits;
  const uint32_t cap = s->hitCap;
  s->rankCursor = 12;
  ASSERT_EQ(framed(b, [&] { Vekt_hitsinit(session_, s, b->frame); }), 0);
  EXPECT_EQ(s->hits, block);
  EXPECT_EQ(s->hitCap, cap);
  EXPECT_EQ(s->hitEnd, 0u);
  EXPECT_EQ(s->rankCursor, 0u);
  EXPECT_EQ(s->hits[65699].topic, 0u);
}

TEST(LibraryHitList, GrowsFromEmptyWithoutWrapping) {
  VektHitList list;
  for (uint32_t i = 0; i < 66000; ++i) ASSERT_EQ(Vekt_hitadd2(nullptr, &list, VektHit{i, 1, 7, 3}), 0);
  EXPECT_EQ(list.count, 66000u);
  EXPECT_EQ(list.end, 66000u);
  EXPECT_EQ(list.cap, 66000u);
  EXPECT_EQ(list.hits[0].topic, 0u);
  EXPECT_EQ(list.hits[65535].topic, 65535u);
  EXPECT_EQ(list.hits[65999].rank, 7);
  std::free(list.hits);
}

// ---- Rank arithmetic -------------------------------------------------------------

TEST(RankArithmetic, ScoreSumsGroupGainsTimesTermWeightsAndCaps) {
  std::vector<uint8_t> raw(sizeof(VektSearch), 0);
  auto* s = reinterpret_cast<VektSearch*>(raw.data());
  // Groups 1 {a, b}, 2 {c}, 3 {d, e, f}: weights sit on each group's first word.
  VektTermWord w[6] = {};
  const uint8_t groups[6] = {1, 1, 2, 3, 3, 3};
  const uint8_t weights[6] = {3, 9, 2, 5, 9, 9};
  for (int i = 0; i < 6; ++i) w[i].group = groups[i], w[i].weight = weights[i];
  s->termWords = w;
  s->termWordCount = 6;
  s->maxGroup = 3;

  const struct {
    uint16_t g1, g2, g3;
    uint16_t score;
  } cases[] = {
      {0, 0, 0, 0},
      {19, 0, 0, 57},    // 19 x 3
      {19, 24, 0, 105},  // + 24 x 2
      {10, 20, 30, 30 + 40 + 150},
      {1000, 1000, 0, 4000},  // 5000 capped
      {4000, 4000, 4000, 4000},
  };
  for (const auto& c : cases) {
    s->gain[1] = c.g1, s->gain[2] = c.g2, s->gain[3] = c.g3;
    EXPECT_EQ(Vekt_topicscore(s), c.score) << c.g1 << " " << c.g2 << " " << c.g3;
  }

  // The walk ends with the term words even when the highest group says more.
  s->maxGroup = 5;
  s->gain[4] = s->gain[5] = 100;
  s->gain[1] = 1, s->gain[2] = 0, s->gain[3] = 0;
  EXPECT_EQ(Vekt_topicscore(s), 3);
}

TEST(RankArithmetic, RankIsScaledInverseOfScoreTimesTopicWeightAndSaturates) {
  const struct {
    uint32_t score, weight;
    uint16_t rank;
  } cases[] = {
      {4000, 2, 80},                    // 640000 / 8000
      {4000, 16, 10},                   // the best a term can get
      {19, 7, 4812},                    // 640000 / 133
      {20, 1, 32000}, {19, 1, 0x7FFE},  // 33684 would pass 0x7FFF
      {1, 1, 0x7FFE},                   // 640000 does not fit 16 bits
      {0, 5, 0x7FFE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Vekt_scorerank(c.score, c.weight), c.rank) << c.score << " x " << c.weight;
}

// ---- Closing a topic -------------------------------------------------------------

TEST_F(RankTest, TopicDoneDividesTheRankByTheGroupsWithHits) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"One", {u"text"}));
  VektBook* b = open(testkit::writeBook(m));
  ASSERT_NE(b, nullptr);
  VektSearch* s = search(b);
  VektTermWord words[3] = {};
  for (auto& w : words) w.group = 1;
  s->termWords = words;
  s->termWordCount = 3;
  ASSERT_EQ(framed(b, [&] { Vekt_rankinit(session_, b, s); }), 0);

  const struct {
    uint32_t position;
    uint16_t rank;
    uint16_t g1, g2, g3, g4;
    bool appended;
    uint16_t stored;
  } cases[] = {
      {5, 300, 10, 0, 7, 0, true, 150},  // two groups with hits
      {5, 300, 10, 3, 7, 0, true, 100},
      {5, 300, 10, 0, 0, 9, true, 300},  // group 4 lies beyond the term's words
      {5, 301, 0, 0, 0, 0, true, 301},   // no group gain: not divided
      {0, 300, 10, 0, 7, 0, false, 0},   // no phrase position: nothing appended
  };
  uint32_t expected = 0;
  for (const auto& c : cases) {
    s->pendingHit = VektHit{4, c.position, c.rank, 77};
    s->gain[1] = c.g1, s->gain[2] = c.g2, s->gain[3] = c.g3, s->gain[4] = c.g4;
    ASSERT_EQ(framed(b, [&] { Vekt_topicdone(session_, b, s); }), 0);
    if (c.appended) ++expected;
    ASSERT_EQ(s->hitEnd, expected) << c.position << " " << c.rank;
    if (c.appended) {
      const VektHit& h = s->hits[expected - 1];
      EXPECT_EQ(h.topic, 4u);
      EXPECT_EQ(h.position, c.position);
      EXPECT_EQ(h.rank, c.stored);
      EXPECT_EQ(h.weight, 77);
    }
  }
  EXPECT_EQ(s->hitCount, 4);
}

// ---- Ranking candidate topics ------------------------------------------------------

// Records: 1 the header topic's; topic 1: 2 {SH1, "ST1 big cat", " the dog
// sleeps"}; topic 2: 3 {SH2, "ST1 Second", " a big cat sleeps on the warm
// mat"}, 4 {" the big cat again"}; topic 3: 5 {SH3, "ST1 Third", " the big
// dog"}. The query is the one group "big cat" in mode 3, both ids asked forms
// (match weight 1), the group's term weight 2.
//
// Worked by hand:
//  topic 1: the title phrase: average weight 1, f = 1 + 3 = 4, gain 192 / 4 =
//           48, score 48 x 2 = 96; topic weight L(5 / 1) = 3; rank 640000 /
//           288 = 2222 (one group with hits); hit weight 288; line 2.
//  topic 2: record 3's text phrase: f = 1 + 8 = 9, gain 21, score 42; topic
//           weight L(5 / 2) = 2; rank 640000 / 84 = 7619; hit weight 84; line 3.
//  topic 3: only "big": no phrase, no hit.
class RankBookTest : public RankTest {
 public:
  void SetUp() override {
    RankTest::SetUp();
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", u"big cat", {u"the dog sleeps"}));
    m.topics.push_back(
        testkit::makeTopic(u"2", u"Second", {u"a big cat sleeps on the warm mat", u"the big cat again"}));
    m.topics.push_back(testkit::makeTopic(u"3", u"Third", {u"the big dog"}));
    book_ = testkit::writeBook(m);
    b_ = open(book_);
    ASSERT_NE(b_, nullptr);
    ASSERT_EQ(b_->recordCount, 5);
    ASSERT_EQ(b_->topicCount, 3);
  }

  struct QueryWord {
    std::u16string text;
    uint8_t group;
    uint8_t weight;  // the group's term weight, on its first word
  };

  // A search on one term with the given candidate records, reset for
  // ranking. Every word is looked up as its asked form (match weight 1) and
  // every word of a group is needed.
  VektSearch* term(uint8_t rank, const std::vector<QueryWord>& query,
                   const std::vector<unsigned>& candidates) {
    VektSearch* s = search(b_);
    s->mode = 3;
    s->rank = rank;
    std::u16string text;
    for (const QueryWord& q : query) text += (text.empty() ? u"" : u" ") + q.text;
    setQuery(s, text);
    words_.assign(query.size(), VektTermWord{});
    std::vector<std::pair<uint32_t, uint8_t>> ids;
    for (size_t i = 0; i < query.size(); ++i) {
      VektTermWord& w = words_[i];
      w.group = query[i].group;
      w.weight = query[i].weight;
      w.hist = -1;
      for (const QueryWord& q : query) w.usable = static_cast<uint8_t>(w.usable + (q.group == w.group));
      s->maxGroup = std::max(s->maxGroup, w.group);
      ids.emplace_back(book_.id(query[i].text), static_cast<uint8_t>(i));
    }
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) {
      VektIdEntry& e = s->ids[i];
      e = VektIdEntry{};
      e.id[0] = static_cast<uint8_t>(ids[i].first >> 8);
      e.id[1] = static_cast<uint8_t>(ids[i].first);
      e.wanted = 1;
      e.wordIndex = ids[i].second;
      e.flags = 0x81;
    }
    s->ids[ids.size()] = VektIdEntry{};
    s->idCount = static_cast<uint16_t>(ids.size());
    s->termWords = words_.data();
    s->termWordCount = static_cast<uint8_t>(words_.size());
    uint16_t best = 0;
    EXPECT_EQ(framed(b_, [&] { best = Vekt_rankinit(session_, b_, s); }), 0);
    EXPECT_EQ(best, 2);
    s->hitBits = static_cast<uint8_t*>(std::calloc(b_->recMapBytes, 1));
    for (unsigned r : candidates) s->hitBits[r / 8] |= static_cast<uint8_t>(0x80 >> (r & 7));
    return s;
  }

  VektSearch* bigCat(uint8_t rank, const std::vector<unsigned>& candidates) {
    return term(rank, {{u"big", 1, 2}, {u"cat", 1, 0}}, candidates);
  }

  // Runs the ranking: its result, or the negative code it raised.
  int rank(VektSearch* s) {
    topics_.assign(b_->topicCount / 8 + 1, 0);
    int result = 0;
    const int raised = framed(b_, [&] { result = Vekt_ranktopics(session_, b_, s, topics_.data()); });
    return raised != 0 ? raised : result;
  }

  static std::vector<unsigned> bits(const uint8_t* map, unsigned last) {
    std::vector<unsigned> out;
    for (unsigned n = 0; n <= last; ++n)
      if (map[n / 8] & (0x80 >> (n & 7))) out.push_back(n);
    return out;
  }

  static std::vector<std::vector<uint32_t>> hits(const VektSearch* s) {
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t i = 0; i < s->hitEnd; ++i)
      out.push_back({s->hits[i].topic, s->hits[i].position, s->hits[i].rank, s->hits[i].weight});
    return out;
  }

  testkit::Book book_;
  VektBook* b_ = nullptr;
  std::vector<VektTermWord> words_;
  std::vector<uint8_t> topics_;
};

using Hits = std::vector<std::vector<uint32_t>>;
using Bits = std::vector<unsigned>;

TEST_F(RankBookTest, RankedTitleHitBeforeTextHitAndOneWordOnlyDropped) {
  VektSearch* s = bigCat(1, {2, 3, 5});
  ASSERT_EQ(rank(s), 0);
  EXPECT_EQ(hits(s), (Hits{{1, 2, 2222, 288}, {2, 3, 7619, 84}}));
  EXPECT_EQ(s->hitCount, 2);
  EXPECT_EQ(bits(topics_.data(), 3), (Bits{1, 2}));
  EXPECT_EQ(bits(s->hitBits, 5), (Bits{2, 3})) << "record 5 held no phrase";
}

// "big cat, dog" (group 2's term weight 1), by hand:
//  topic 1: title phrase (gain 48, score 512 as a phrase) and " the dog
//           sleeps" (f = 1 + 8 = 9, gain 21, phrase score 2304): topic score
//           48 x 2 + 21 x 1 = 117; rank 640000 / (117 x 3) = 1823, over two
//           groups with hits 911; hit weight 351; the title's line 2.
//  topic 2: only group 1 as before: 7619.
//  topic 3: " the big dog": group 2 alone: score 21; 640000 / 63 = 10158; line 3.
TEST_F(RankBookTest, TwoCommaGroupsRankByBothAndDivideByGroupsWithHits) {
  VektSearch* s = term(1, {{u"big", 1, 2}, {u"cat", 1, 0}, {u"dog", 2, 1}}, {2, 3, 5});
  ASSERT_EQ(rank(s), 0);
  EXPECT_EQ(hits(s), (Hits{{1, 2, 911, 351}, {2, 3, 7619, 84}, {3, 3, 10158, 63}}));
  EXPECT_EQ(bits(topics_.data(), 3), (Bits{1, 2, 3}));
  EXPECT_EQ(bits(s->hitBits, 5), (Bits{2, 3, 5}));
}

TEST_F(RankBookTest, BookOrderStopsAtTheFirstPhraseOfATopic) {
  VektSearch* s = bigCat(0, {2, 3, 4, 5});
  ASSERT_EQ(rank(s), 0);
  ASSERT_EQ(s->hitEnd, 2u);
  EXPECT_EQ(s->hits[0].topic, 1u);
  EXPECT_EQ(s->hits[0].position, 2u);
  EXPECT_EQ(s->hits[1].topic, 2u);
  EXPECT_EQ(s->hits[1].position, 3u);
  EXPECT_EQ(bits(topics_.data(), 3), (Bits{1, 2}));
  // Record 4 was never read: its candidate bit stays.
  EXPECT_EQ(bits(s->hitBits, 5), (Bits{2, 3, 4}));
}

TEST_F(RankBookTest, TopicFilterSkipsTopicsAndClearsTheirRecords) {
  VektSearch* s = bigCat(1, {2, 3, 5});
  const uint8_t filter[1] = {0x20};  // topic 2 only; topic 3 is not below the count
  s->filterCount = 3;
  s->filterBits = filter;
  ASSERT_EQ(rank(s), 0);
  EXPECT_EQ(hits(s), (Hits{{2, 3, 7619, 84}}));
  EXPECT_EQ(bits(topics_.data(), 3), (Bits{2}));
  EXPECT_EQ(bits(s->hitBits, 5), (Bits{3}));
  s->filterBits = nullptr;
}

TEST_F(RankBookTest, ReadingPositionIsRestored) {
  VektSearch* s = bigCat(1, {2, 3, 5});
  ASSERT_EQ(framed(b_,
                   [&] {
                     ASSERT_EQ(Vekt_settopic(b_, 3), 0);
                     ASSERT_EQ(Vekt_nextrec(b_), 0);
                   }),
            0);
  const VektPosition before = b_->pos;
  ASSERT_EQ(rank(s), 0);
  EXPECT_EQ(std::memcmp(&b_->pos, &before, sizeof before), 0);
}

TEST_F(RankBookTest, DamagedLineRaisesAndRestoresThePosition) {
  // Record 3's first line claims more bytes than the record holds.
  const testkit::RecordPlace& rec = book_.layout.records[2];
  ASSERT_LT(rec.length, 240);
  book_.putByte(rec.page, static_cast<uint16_t>(rec.offset + 1), 0xEF);
  close(b_);
  b_ = open(book_, "damaged.bk");
  ASSERT_NE(b_, nullptr);
  VektSearch* s = bigCat(1, {2, 3});
  ASSERT_EQ(framed(b_, [&] { ASSERT_EQ(Vekt_settopic(b_, 1), 0); }), 0);
  const VektPosition before = b_->pos;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rank(s), -VEKT_E_DECODE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(&b_->pos, &before, sizeof before), 0);
}

TEST_F(RankBookTest, TopicTableBeyondTheRecordsStaysInsideTheBitmap) {
  // T2 gives topic 3 a first record far beyond the book's five: topic 2 then
  // runs to the last record, topic 3 has none.
  const uint16_t at = static_cast<uint16_t>(book_.layout.t2.headerOffset + 4 + 2 * 2);
  ASSERT_EQ(book_.u16(1, at), book_.layout.t2.entries[2]);
  book_.putU16(1, at, 60000);
  close(b_);
  b_ = open(book_, "t2.bk");
  ASSERT_NE(b_, nullptr);
  VektSearch* s = bigCat(1, {2, 3, 5});
  testing::internal::CaptureStderr();
  const int r = rank(s);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(r, 0);
  // Topic 2 holds records 3 to 5 now: weight L(5 / 3) = 1, rank 640000 / 42.
  EXPECT_EQ(hits(s), (Hits{{1, 2, 2222, 288}, {2, 3, 15238, 42}}));
  EXPECT_EQ(bits(topics_.data(), 3), (Bits{1, 2}));
  EXPECT_EQ(bits(s->hitBits, 5), (Bits{2, 3})) << "record 5, read with topic 2, held no phrase";
}

TEST_F(RankBookTest, TopicsOutOfOrderAreRankedTopicByTopic) {
  // T2 {4, 2, 5}: topic 1 starts after topic 2 and so has no records; topic 2
  // runs over records 2 to 4 (topic 1's record 2 included), topic 3 is
  // record 5.
  const uint16_t at = static_cast<uint16_t>(book_.layout.t2.headerOffset + 4);
  book_.putU16(1, at, 4);
  book_.putU16(1, at + 2, 2);
  close(b_);
  b_ = open(book_, "t2order.bk");
  ASSERT_NE(b_, nullptr);
  VektSearch* s = bigCat(1, {2, 3, 5});
  ASSERT_EQ(rank(s), 0);
  std::vector<uint32_t> topics;
  for (const auto& h : hits(s)) topics.push_back(h[0]);
  EXPECT_EQ(topics, (std::vector<uint32_t>{2}));
  EXPECT_EQ(bits(topics_.data(), 3), (Bits{2}));
  EXPECT_EQ(bits(s->hitBits, 5), (Bits{2, 3})) << "record 5 held no phrase";
}

TEST_F(RankTest, TopicThatCannotBePositionedGives12218) {
  // Topics 1 .. 32767 are empty; topic 32768 lies beyond what a topic
  // number can address.
  testkit::BookModel m;
  m.topics.resize(32767);
  m.topics.push_back(testkit::makeTopic(u"9", u"far", {u"away"}));
  VektBook* b = open(testkit::writeBook(m));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->topicCount, 32768);
  VektSearch* s = search(b);
  ASSERT_EQ(framed(b, [&] { Vekt_rankinit(session_, b, s); }), 0);
  s->hitBits = static_cast<uint8_t*>(std::calloc(b->recMapBytes, 1));
  s->hitBits[0] = 0x20;  // record 2, topic 32768's
  const VektPosition before = b->pos;
  std::vector<uint8_t> topics(b->topicCount / 8 + 1, 0);
  int result = -1;
  ASSERT_EQ(framed(b, [&] { result = Vekt_ranktopics(session_, b, s, topics.data()); }), 0);
  EXPECT_EQ(result, VEKT_E_NOPOS);
  EXPECT_EQ(s->hitEnd, 0u);
  EXPECT_EQ(std::memcmp(&b->pos, &before, sizeof before), 0);
}

}  // namespace
