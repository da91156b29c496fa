// Combining the results of operator nodes: set rules (AND, OR, AND-NOT) on
// hit lists and record bitmaps, the weighted rank merge, and the library
// variant. Nodes are built by hand on a search object over a small book of
// 12 topics with two records each (topic t holds records 2t and 2t + 1; the
// header topic holds record 1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "book_writer.h"
#include "lines_fixture.h"
#include "query/parser.h"
#include "search/combine.h"
#include "storage/frame.h"
#include "storage/searchrec.h"

namespace {

// Number of ordinary topics SetUp writes. SetUp checks that record r belongs to topic r / 2, and
// record 1 to topic 0, so records run from 1 to 25 and record 25 lies in topic 12.
constexpr unsigned kTopics = 12;

// Test-side form of a hit. Brace lists in the cases read topic, rank, position, weight, while
// VektHit is filled as topic, position, rank, weight (see addChild). Position and weight default
// to 0 when a case leaves them out.
struct Hit {
  uint32_t topic;
  uint16_t rank;
  uint32_t position = 0;
  uint16_t weight = 0;
  // Compares all four members, so an expected list must give exact positions and weights as well
  // as topics and ranks.
  bool operator==(const Hit& o) const {
    return topic == o.topic && rank == o.rank && position == o.position && weight == o.weight;
  }
};

// Lets gtest print whole hit vectors when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{t" << h.topic << " r" << h.rank << " p" << h.position << " w" << h.weight << "}";
}

// What a child node carries into the combination.
struct ChildSpec {
  // Given in list order. Each hit topic also sets that topic's bit and, unless records is given,
  // the record 2t of topic t.
  std::vector<Hit> hits;
  // Records of the hit bitmap; by default the first record of each hit topic.
  std::optional<std::vector<unsigned>> records;
  // When false the node gets no topic bitmap at all, not an empty one. Some cases need the combine
  // to meet a child with only a hit bitmap.
  bool topicBits = true;  // a topic bitmap of the hit topics
  // Copied into the node's borrowed flag. The hit bitmap is then freed by TearDown from
  // borrowedBlocks_ rather than through the node.
  bool borrowed = false;
};

// The node's results after combining.
struct Result {
  // Hits are copied out of the node, so comparisons never depend on the node's pointers staying
  // valid.
  std::vector<Hit> hits;
  // Kept apart from topics so that a missing bitmap (false) can be told from a present but empty
  // one.
  bool hasTopicBits = false;
  std::set<unsigned> topics;
  bool hasHitBits = false;
  std::set<unsigned> records;
};

// Builds one book and one search object per test. Tests then add term and operator nodes directly
// with Vekt_addnode and run a combine on a chosen operator node.
class CombineTest : public linefix::LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    testkit::BookModel m;
    for (unsigned t = 1; t <= kTopics; ++t) {
      // Each topic gets a one-character id counting up from 'A' + 1. Every topic has the same two
      // paragraphs, which yields the two records per topic checked below.
      const std::u16string id(1, char16_t('A' + t));
      m.topics.push_back(testkit::makeTopic(id, u"Title", {u"one two", u"three four"}));
    }
    book_ = writeBook(m);
    for (unsigned r = 1; r <= book_.layout.records.size(); ++r)
      ASSERT_EQ(book_.layout.records[r - 1].topic, r == 1 ? 0u : r / 2) << "record " << r;
    b_ = open(book_);
    ASSERT_NE(b_, nullptr);
    // Vekt_Srchinit must succeed, because s_ is what every node is added to.
    ASSERT_EQ(Vekt_Srchinit(b_, &s_), 0);
  }

  // All node blocks are calloc'd here or left by a combine, so they are freed node by node.
  // Borrowed hit bitmaps are skipped so that each block is freed exactly once, from
  // borrowedBlocks_.
  void TearDown() override {
    for (int16_t i = 0; i < s_->nodeCount; ++i) {
      VektNode& n = s_->nodes[i];
      std::free(n.hits);
      std::free(n.topicBits);
      if (!n.borrowed) std::free(n.hitBits);
      // The pointers are cleared so that Vekt_Srchclose is handed nodes that point at no freed
      // block.
      n.hits = nullptr;
      n.topicBits = nullptr;
      n.hitBits = nullptr;
    }
    for (uint8_t* p : borrowedBlocks_) std::free(p);
    EXPECT_EQ(Vekt_Srchclose(b_, s_), 0);
    LineTest::TearDown();
  }

  // Topic t's first record is 2t, e.g. topic 9 gives record 18. This is the record a child gets
  // for each hit topic by default.
  static unsigned firstRecord(unsigned topic) { return 2 * topic; }
  unsigned recBytes() const { return b_->recMapBytes; }
  // One byte more than topicCount / 8, so the last topic fits even when the count is a multiple of
  // 8.
  unsigned topicBytes() const { return b_->topicCount / 8 + 1; }

  // Sets bits most significant first: item n sets 0x80 >> (n & 7) in byte n / 8. For example,
  // record 10 sets 0x20 in byte 1. The block is zeroed by calloc and the caller frees it with
  // free.
  static uint8_t* bitmap(unsigned bytes, const std::vector<unsigned>& items) {
    auto* p = static_cast<uint8_t*>(std::calloc(bytes, 1));
    for (unsigned n : items) p[n / 8] |= uint8_t(0x80 >> (n & 7));
    return p;
  }
  // Inverse of bitmap: scans all bytes * 8 positions and returns the set numbers in order.
  static std::set<unsigned> items(const uint8_t* p, unsigned bytes) {
    std::set<unsigned> out;
    for (unsigned n = 0; n < bytes * 8; ++n)
      if (p[n / 8] & (0x80 >> (n & 7))) out.insert(n);
    return out;
  }

  // Adds a term node and gives it calloc'd blocks in the engine's layout. Hit fields are reordered
  // into VektHit, and hitCount is narrowed to 16 bits. A hit bitmap is always allocated, all zero
  // when there are no hits.
  int16_t addChild(const ChildSpec& c) {
    const int16_t i = Vekt_addnode(session_, b_->frame, s_);
    VektNode& n = s_->nodes[i];
    n.type = VEKT_NODE_TERM;
    if (!c.hits.empty()) {
      n.hits = static_cast<VektHit*>(std::calloc(c.hits.size(), sizeof(VektHit)));
      for (size_t k = 0; k < c.hits.size(); ++k)
        n.hits[k] = VektHit{c.hits[k].topic, c.hits[k].position, c.hits[k].rank, c.hits[k].weight};
    }
    n.hitCount = static_cast<uint16_t>(c.hits.size());
    std::vector<unsigned> topics, records;
    for (const Hit& h : c.hits) {
      topics.push_back(h.topic);
      records.push_back(firstRecord(h.topic));
    }
    // An explicit record list replaces the default records entirely. The topic bitmap still
    // follows the hit topics, whatever records says.
    if (c.records) records = *c.records;
    if (c.topicBits) n.topicBits = bitmap(topicBytes(), topics);
    n.hitBits = bitmap(recBytes(), records);
    n.borrowed = c.borrowed ? 1 : 0;
    // The test keeps the borrowed block so it can still read it after the combine has let go of
    // it, and can free it itself.
    if (c.borrowed) borrowedBlocks_.push_back(n.hitBits);
    return i;
  }

  // Links the children through next in the order given; the first one goes in child. Order matters
  // for AND-NOT: the first child is kept and the second is excluded.
  int16_t addOp(uint16_t type, const std::vector<int16_t>& kids) {
    const int16_t i = Vekt_addnode(session_, b_->frame, s_);
    s_->nodes[i].type = type;
    s_->nodes[i].child = kids.empty() ? -1 : kids[0];
    for (size_t k = 0; k + 1 < kids.size(); ++k) s_->nodes[kids[k]].next = kids[k + 1];
    return i;
  }

  // Children are added before their operator, so their node indices are lower than the operator's.
  int16_t op(uint16_t type, const std::vector<ChildSpec>& kids) {
    std::vector<int16_t> idx;
    for (const ChildSpec& c : kids) idx.push_back(addChild(c));
    return addOp(type, idx);
  }

  enum class Way { Set, Merge, Library };

  // Runs one combine inside Vekt_framed on the book's frame under the label "Test". The hits and
  // bits flags are passed through unchanged. The -1 return is reached only for a Way outside the
  // three listed.
  int run(Way way, int16_t node, bool hits = true, bool bits = true) {
    return Vekt_framed(b_->frame, "Test", [&] {
      switch (way) {
        case Way::Set: return Vekt_combine(session_, b_, s_, node, hits, bits);
        case Way::Merge: return Vekt_rankmerge(session_, b_, s_, node, hits, bits);
        case Way::Library: return Vekt_libcombine(session_, b_, s_, node, hits, bits);
      }
      return -1;
    });
  }

  // Reads the node after a combine. The hit list is read only when its pointer is set, and each
  // bitmap is decoded only when present.
  Result result(int16_t node) const {
    const VektNode& n = s_->nodes[node];
    Result r;
    for (unsigned k = 0; n.hits && k < n.hitCount; ++k)
      r.hits.push_back(Hit{n.hits[k].topic, n.hits[k].rank, n.hits[k].position, n.hits[k].weight});
    r.hasTopicBits = n.topicBits != nullptr;
    if (n.topicBits) r.topics = items(n.topicBits, topicBytes());
    r.hasHitBits = n.hitBits != nullptr;
    if (n.hitBits) r.records = items(n.hitBits, recBytes());
    return r;
  }

  // Every child's blocks are gone after combining.
  void expectConsumed(int16_t node, bool topicsToo = true) const {
    // Walks the child chain through next until the negative end mark.
    for (int16_t c = s_->nodes[node].child; c >= 0; c = s_->nodes[c].next) {
      EXPECT_EQ(s_->nodes[c].hits, nullptr) << "child " << c;
      EXPECT_EQ(s_->nodes[c].hitBits, nullptr) << "child " << c;
      if (topicsToo) {
        EXPECT_EQ(s_->nodes[c].topicBits, nullptr) << "child " << c;
      }
    }
  }

  testkit::Book book_;
  VektBook* b_ = nullptr;
  VektSearch* s_ = nullptr;
  // Borrowed hit bitmaps, owned by the test and freed once in TearDown.
  std::vector<uint8_t*> borrowedBlocks_;
};

// ---- Set combination on hit lists and bitmaps ---------------------------------

struct SetCase {
  const char* name;
  uint16_t type;
  // Each child reads as ChildSpec{hits, records, topicBits, borrowed}.
  std::vector<ChildSpec> kids;
  std::vector<Hit> hits;
  std::optional<std::set<unsigned>> topics;  // nullopt: no topic bitmap
  std::set<unsigned> records;
};

TEST_F(CombineTest, SetRulesOnHitListsAndBitmaps) {
  // First case, traced. Topics 5 and 9 are common. Topic 5 has ranks 20 and 50, so the rank is 50.
  // Position 2 comes from the rank-20 child, and weight 17 from the rank-50 child. Topic 9 has
  // ranks 300 and 100, so the rank is 300, with position 8 (rank 100) and weight 13. Records are
  // 2t: 10 and 18.
  const std::vector<SetCase> cases = {
      {"AND keeps the common topics, the larger rank, the better child's position",
       VEKT_NODE_AND,
       {{{{2, 10, 1, 11}, {5, 20, 2, 12}, {9, 300, 3, 13}}},
        {{{5, 50, 7, 17}, {9, 100, 8, 18}, {12, 5, 9, 19}}}},
       {{5, 50, 2, 17}, {9, 300, 8, 13}},
       std::set<unsigned>{5, 9},
       {10, 18}},
      {"AND of three children",
       VEKT_NODE_AND,
       {{{{1, 1, 1}, {3, 1, 1}, {5, 1, 1}, {7, 1, 1}}},
        {{{3, 2, 2}, {5, 2, 2}, {7, 9, 2}}},
        {{{5, 3, 3}, {7, 3, 3}, {9, 3, 3}}}},
       {{5, 3, 1}, {7, 9, 1}},
       std::set<unsigned>{5, 7},
       {10, 14}},
      {"AND keeps every hit record of the children in the common topics",
       VEKT_NODE_AND,
       {{{{2, 1, 1}, {5, 1, 1}}, std::vector<unsigned>{4, 10, 11}},
        {{{5, 2, 2}, {7, 2, 2}}, std::vector<unsigned>{11, 14}}},
       {{5, 2, 1}},
       std::set<unsigned>{5},
       {10, 11}},
      {"AND with a child without topics has none",
       VEKT_NODE_AND,
       {{{{2, 1, 1}, {5, 1, 1}}}, {{}}},
       {},
       std::nullopt,
       {}},
      {"AND whose children do not meet has none",
       VEKT_NODE_AND,
       {{{{2, 1, 1}, {5, 1, 1}}}, {{{3, 1, 1}, {6, 1, 1}}}},
       {},
       std::nullopt,
       {}},
      {"OR keeps every topic with the smaller rank",
       VEKT_NODE_OR,
       {{{{2, 10, 1, 1}, {5, 40, 2, 2}}}, {{{5, 30, 5, 4}, {7, 60, 6, 8}}}},
       {{2, 10, 1, 1}, {5, 30, 5, 6}, {7, 60, 6, 8}},
       std::set<unsigned>{2, 5, 7},
       {4, 10, 14}},
      {"OR with an empty child",
       VEKT_NODE_OR,
       {{{}}, {{{3, 10, 1, 1}}}},
       {{3, 10, 1, 1}},
       std::set<unsigned>{3},
       {6}},
      {"OR takes the position from a child with the topic even for ranks above 0x7FFF",
       VEKT_NODE_OR,
       {{{{4, 0x9000, 44, 0}}}, {{{6, 0xA000, 66, 0}}}},
       {{4, 0x8000, 44, 0}, {6, 0x8000, 66, 0}},
       std::set<unsigned>{4, 6},
       {8, 12}},
      {"AND-NOT keeps the first child's other entries unchanged",
       VEKT_NODE_NOT,
       {{{{2, 10, 1, 11}, {5, 20, 2, 12}, {9, 30, 3, 13}}, std::vector<unsigned>{4, 5, 10, 18, 19}},
        {{{5, 1, 9, 1}}}},
       {{2, 10, 1, 11}, {9, 30, 3, 13}},
       std::set<unsigned>{2, 9},
       {4, 5, 18, 19}},
      {"AND-NOT without a second child's topics keeps all",
       VEKT_NODE_NOT,
       {{{{2, 10, 1, 11}}}, {{}}},
       {{2, 10, 1, 11}},
       std::set<unsigned>{2},
       {4}},
      {"AND-NOT that excludes everything has no topics",
       VEKT_NODE_NOT,
       {{{{5, 10, 1, 1}, {7, 10, 1, 1}}}, {{{2, 1, 1}, {5, 1, 1}, {7, 1, 1}}}},
       {},
       std::nullopt,
       {}},
  };
  // Second set of traces. In the OR case, topic 5 takes rank 30, position 5 from that child, and
  // weight 2 + 4 = 6. In the AND-NOT case, records 10 and 11 of topic 5 are dropped, leaving 4, 5,
  // 18 and 19. Ranks 0x9000 and 0xA000 both come back as 0x8000.
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int16_t node = op(c.type, c.kids);
    ASSERT_EQ(run(Way::Set, node), 0);
    const Result r = result(node);
    EXPECT_EQ(r.hits, c.hits);
    EXPECT_EQ(r.hasTopicBits, c.topics.has_value());
    if (c.topics) {
      EXPECT_EQ(r.topics, *c.topics);
    }
    // Even a combine that leaves no topics must leave a hit bitmap, though it may be empty.
    ASSERT_TRUE(r.hasHitBits);
    EXPECT_EQ(r.records, c.records);
    expectConsumed(node);
    // The node owns its list; the work copy no longer points at it.
    EXPECT_EQ(s_->hits, nullptr);
  }
}

// AND-NOT of two equal children removes topics 3 and 5, so the parent AND finds no common topic
// with topics 3, 5 and 8.
TEST_F(CombineTest, AndNotThatExcludesEverythingEmptiesTheParentAnd) {
  const int16_t a = addChild({{{3, 1, 1}, {5, 1, 1}}});
  const int16_t b = addChild({{{3, 1, 1}, {5, 1, 1}}});
  const int16_t n = addOp(VEKT_NODE_NOT, {a, b});
  const int16_t c = addChild({{{3, 1, 1}, {5, 1, 1}, {8, 1, 1}}});
  const int16_t p = addOp(VEKT_NODE_AND, {n, c});
  // The inner operator is combined first, because the parent reads its children's results.
  ASSERT_EQ(run(Way::Set, n), 0);
  ASSERT_EQ(run(Way::Set, p), 0);
  const Result r = result(p);
  EXPECT_TRUE(r.hits.empty());
  EXPECT_FALSE(r.hasTopicBits);
  EXPECT_TRUE(r.records.empty());
  expectConsumed(p);
}

// Traced by hand. The OR gives topic 6 rank 20 at position 2. The AND with c gives topic 4 rank 50
// with position 2 from the rank-30 child, and topic 6 rank 20 with position 3 from c's rank 10.
// Topic 9 is dropped. AND-NOT d then removes topic 4, leaving record 12.
TEST_F(CombineTest, NestedOperatorsCombineBottomUp) {
  // (a | b) & c, then that AND-NOT d.
  const int16_t a = addChild({{{2, 40, 1, 0}, {6, 40, 1, 0}}});
  const int16_t b = addChild({{{4, 30, 2, 0}, {6, 20, 2, 0}}});
  const int16_t orNode = addOp(VEKT_NODE_OR, {a, b});
  const int16_t c = addChild({{{4, 50, 3, 0}, {6, 10, 3, 0}, {9, 10, 3, 0}}});
  const int16_t andNode = addOp(VEKT_NODE_AND, {orNode, c});
  const int16_t d = addChild({{{4, 1, 4, 0}}});
  const int16_t notNode = addOp(VEKT_NODE_NOT, {andNode, d});
  ASSERT_EQ(run(Way::Set, orNode), 0);
  ASSERT_EQ(run(Way::Set, andNode), 0);
  EXPECT_EQ(result(andNode).hits, (std::vector<Hit>{{4, 50, 2, 0}, {6, 20, 3, 0}}));
  ASSERT_EQ(run(Way::Set, notNode), 0);
  const Result r = result(notNode);
  EXPECT_EQ(r.hits, (std::vector<Hit>{{6, 20, 3, 0}}));
  EXPECT_EQ(r.topics, (std::set<unsigned>{6}));
  EXPECT_EQ(r.records, (std::set<unsigned>{12}));
}

// Runs with hits = false, so only bitmaps are combined and the node's hit list stays empty.
TEST_F(CombineTest, BitmapsOnlyWithoutHitLists) {
  struct Case {
    const char* name;
    uint16_t type;
    std::vector<unsigned> a, b;
    std::set<unsigned> records, topics;
  };
  // AND case traced. The first child's records 4, 10, 11 and 18 lie in topics 2, 5 and 9. The
  // second child's 11, 14 and 19 lie in topics 5, 7 and 9. The common topics 5 and 9 keep the
  // records of either child in them: 10, 11, 18 and 19.
  const std::vector<Case> cases = {
      {"AND: records of both in topics both hold",
       VEKT_NODE_AND,
       {4, 10, 11, 18},
       {11, 14, 19},
       {10, 11, 18, 19},
       {5, 9}},
      {"OR: records of either", VEKT_NODE_OR, {4, 10}, {11, 14}, {4, 10, 11, 14}, {}},
      {"AND-NOT: first child's records in topics the second lacks",
       VEKT_NODE_NOT,
       {4, 5, 10, 18},
       {11},
       {4, 5, 18},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Topic bitmaps that agree with the records, as term evaluation leaves them.
    auto topicsOf = [](const std::vector<unsigned>& recs) {
      std::vector<Hit> hits;
      std::set<unsigned> seen;
      for (unsigned r : recs)
        if (seen.insert(r / 2).second) hits.push_back({r / 2, 1});
      return hits;
    };
    const int16_t node = op(c.type, {{topicsOf(c.a), c.a}, {topicsOf(c.b), c.b}});
    ASSERT_EQ(run(Way::Set, node, /*hits=*/false), 0);
    const Result r = result(node);
    EXPECT_EQ(r.records, c.records);
    // Topic bitmaps are checked only for AND. The OR and AND-NOT cases compare records alone.
    if (c.type == VEKT_NODE_AND) {
      EXPECT_EQ(r.topics, c.topics);
    }
    EXPECT_TRUE(r.hits.empty());
  }
}

TEST_F(CombineTest, BorrowedHitBitmapIsNeverFreed) {
  // A history reuse: the borrowed child has a hit bitmap of an earlier
  // search and no topic bitmap. TearDown frees the borrowed blocks itself, so
  // a merge that freed one shows up as a double free under the sanitizers.
  for (Way way : {Way::Set, Way::Merge}) {
    // The same shape is run once for the set combine and once for the rank merge, each on fresh
    // nodes in the same search.
    SCOPED_TRACE(way == Way::Set ? "set" : "merge");
    // The borrowed child's records default to 4 and 10, from topics 2 and 5.
    ChildSpec hist{{{2, 10, 1, 0}, {5, 10, 1, 0}}};
    hist.topicBits = false;
    hist.borrowed = true;
    const int16_t node = op(VEKT_NODE_AND, {hist, {{{5, 20, 2, 0}, {7, 20, 2, 0}}}});
    const int16_t histNode = s_->nodes[node].child;
    uint8_t* block = s_->nodes[histNode].hitBits;
    ASSERT_EQ(run(way, node), 0);
    // The node lets go of the borrowed block, but the block itself must stay intact for the test
    // to read and free.
    EXPECT_EQ(s_->nodes[histNode].hitBits, nullptr);
    EXPECT_EQ(items(block, recBytes()), (std::set<unsigned>{4, 10}));  // still readable
    const Result r = result(node);
    if (way == Way::Set) {
      // Its topics come from its hit bitmap, so the AND finds topic 5.
      EXPECT_EQ(r.hits, (std::vector<Hit>{{5, 20, 1, 0}}));
      EXPECT_EQ(r.records, (std::set<unsigned>{10}));
    } else {
      // The merge keeps topics 2, 5 and 7 of both children and ORs their records together: 4, 10
      // and 14.
      EXPECT_EQ(r.hits.size(), 3u);
      EXPECT_EQ(r.records, (std::set<unsigned>{4, 10, 14}));
    }
  }
}

// ---- Rank merge ------------------------------------------------------------------

struct MergeCase {
  const char* name;
  uint16_t type;
  std::vector<ChildSpec> kids;
  std::vector<Hit> hits;  // weights are 0
};

TEST_F(CombineTest, RankMergeValues) {
  const std::vector<MergeCase> cases = {
      // Topic 4: a = 200, 200 x 0.75 + 300 x 0.25 = 225.
      // Topic 6: a = (100 + 32767) / 2 = 16433, 16433 x 0.75 + 100 x 0.25 = 12349.75.
      {"AND", VEKT_NODE_AND, {{{{4, 100, 1}, {6, 100, 2}}}, {{{4, 300, 3}}}}, {{4, 225, 1}, {6, 12349, 2}}},
      // Topic 4: 200 x 0.25 + 100 x 0.75 = 125.
      // Topic 6: 16433 x 0.25 + 100 x 0.75 = 4183.25.
      {"OR", VEKT_NODE_OR, {{{{4, 100, 1}, {6, 100, 2}}}, {{{4, 300, 3}}}}, {{4, 125, 1}, {6, 4183, 2}}},
      // Topic 4: c = 32767 - 300 = 32467, a = (100 + 32467) / 2 = 16283,
      //          16283 x 0.75 + 32467 x 0.25 = 20329.
      // Topic 6: a = 100 / 2 = 50, 50 x 0.75 + 100 x 0.25 = 62.5.
      // Topic 8 of the second child only is not kept.
      {"AND-NOT",
       VEKT_NODE_NOT,
       {{{{4, 100, 1}, {6, 100, 2}}}, {{{4, 300, 3}, {8, 5, 4}}}},
       {{4, 20329, 1}, {6, 62, 2}}},
      // A topic found by one of three children: the missing ranks add up
      // beyond 16 bits. (32766 + 2 x 32767) / 3 = 32766; 32766 x 0.75 +
      // 32766 x 0.25 = 32766.
      {"AND of three, large ranks", VEKT_NODE_AND, {{{{1, 0x7FFE, 1}}}, {{}}, {{}}}, {{1, 32766, 1}}},
      // (10 + 2 x 32767) / 3 = 21848; 21848 x 0.25 + 10 x 0.75 = 5469.5.
      {"OR of three, large ranks", VEKT_NODE_OR, {{{{3, 10, 7}}}, {{}}, {{}}}, {{3, 5469, 7}}},
      // All three have topic 2: (30000 x 3) / 3 = 30000, worst 30000.
      {"AND of three, all present",
       VEKT_NODE_AND,
       {{{{2, 30000, 1}}}, {{{2, 30000, 2}}}, {{{2, 30000, 3}}}},
       {{2, 30000, 1}}},
      // Position from the child with the best rank.
      {"AND position of the better child", VEKT_NODE_AND, {{{{5, 400, 1}}}, {{{5, 40, 9}}}}, {{5, 265, 9}}},
  };
  // The expected ranks drop any fraction, so 12349.75 is checked as 12349. A missing rank enters
  // the averages as 32767. A rank merge must never leave a topic bitmap, and every child block
  // must be gone afterwards.
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int16_t node = op(c.type, c.kids);
    ASSERT_EQ(run(Way::Merge, node), 0);
    const Result r = result(node);
    EXPECT_EQ(r.hits, c.hits);
    EXPECT_FALSE(r.hasTopicBits);
    expectConsumed(node);
  }
}

TEST_F(CombineTest, RankMergeHitBitmaps) {
  {
    // Record 11 lies in topic 5, which the second child holds, yet it stays. The merge copies the
    // first child's records rather than removing the excluded topics.
    SCOPED_TRACE("AND-NOT copies the first child's records");
    const int16_t node = op(VEKT_NODE_NOT, {{{{2, 1, 1}, {5, 1, 1}}, std::vector<unsigned>{4, 11}},
                                            {{{5, 1, 1}}, std::vector<unsigned>{10}}});
    ASSERT_EQ(run(Way::Merge, node), 0);
    EXPECT_EQ(result(node).records, (std::set<unsigned>{4, 11}));
  }
  {
    // Even for AND, the records are the union 4 and 15, although the two children share no topic.
    SCOPED_TRACE("OR of all records; no hit list without hit lists");
    const int16_t node = op(
        VEKT_NODE_AND, {{{{2, 1, 1}}, std::vector<unsigned>{4}}, {{{7, 1, 1}}, std::vector<unsigned>{15}}});
    ASSERT_EQ(run(Way::Merge, node, /*hits=*/false), 0);
    const Result r = result(node);
    EXPECT_EQ(r.records, (std::set<unsigned>{4, 15}));
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(s_->nodes[node].hits, nullptr);
    expectConsumed(node);
  }
}

// ---- Library variant ---------------------------------------------------------------

TEST_F(CombineTest, LibraryCombine) {
  {
    // The library combine runs with bits = false. Its output has no topic bitmap in any of the
    // three blocks.
    SCOPED_TRACE("AND-NOT takes every hit of the first child, weight := rank");
    const int16_t node = op(VEKT_NODE_NOT, {{{{2, 10, 1, 0}, {5, 20, 1, 0}}}, {{{5, 1, 1}}}});
    ASSERT_EQ(run(Way::Library, node, true, false), 0);
    const Result r = result(node);
    // The excluded topic 5 is still present. Each weight is set to its hit's rank, e.g. 20 for
    // topic 5.
    EXPECT_EQ(r.hits, (std::vector<Hit>{{2, 10, 1, 10}, {5, 20, 1, 20}}));
    EXPECT_FALSE(r.hasTopicBits);
  }
  {
    // Neither child has a topic bitmap, yet topic 5 is found. The rank is the larger one, 30, and
    // position 1 comes from the first child.
    SCOPED_TRACE("AND without the meeting test, no topic bitmap kept");
    const int16_t node = op(VEKT_NODE_AND, {{{{2, 10, 1, 0}, {5, 20, 1, 0}}, std::nullopt, false},
                                            {{{5, 30, 2, 0}}, std::nullopt, false}});
    ASSERT_EQ(run(Way::Library, node, true, false), 0);
    const Result r = result(node);
    EXPECT_EQ(r.hits, (std::vector<Hit>{{5, 30, 1, 0}}));
    EXPECT_FALSE(r.hasTopicBits);
  }
  {
    SCOPED_TRACE("OR");
    const int16_t node =
        op(VEKT_NODE_OR, {{{{2, 10, 1, 3}}, std::nullopt, false}, {{{1, 30, 2, 4}}, std::nullopt, false}});
    ASSERT_EQ(run(Way::Library, node, true, false), 0);
    // The OR output is in topic order, topic 1 before topic 2, although the children were given
    // the other way round. Each hit keeps its own position and weight.
    EXPECT_EQ(result(node).hits, (std::vector<Hit>{{1, 30, 2, 4}, {2, 10, 1, 3}}));
    EXPECT_FALSE(result(node).hasTopicBits);
  }
}

// ---- Topic tests -------------------------------------------------------------------

TEST_F(CombineTest, TopicTests) {
  struct Case {
    const char* name;
    std::vector<ChildSpec> kids;
    // Expected returns of Vekt_topicsmeet and Vekt_topicsdiff, 0 or -1, for an AND node over the
    // children.
    int meet, diff;
  };
  // As the cases show, meet is 0 only when both of two children have topic bitmaps that share a
  // topic. Diff is -1 when the first child has no topic the second lacks, as when both hold only
  // topic 12, or when the first has no topic bitmap.
  const std::vector<Case> cases = {
      {"share a topic, first has another", {{{{2, 1}, {12, 1}}}, {{{12, 1}}}}, 0, 0},
      {"share the last topic only", {{{{12, 1}}}, {{{12, 1}}}}, 0, -1},
      {"disjoint", {{{{2, 1}}}, {{{3, 1}}}}, -1, 0},
      {"second without topic bitmap", {{{{2, 1}}}, {{{2, 1}}, std::nullopt, false}}, -1, 0},
      {"first without topic bitmap", {{{{2, 1}}, std::nullopt, false}, {{{2, 1}}}}, -1, -1},
      {"one child", {{{{2, 1}}}}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int16_t node = op(VEKT_NODE_AND, c.kids);
    const uint16_t bytes = static_cast<uint16_t>(topicBytes());
    EXPECT_EQ(Vekt_topicsmeet(node, s_, bytes), c.meet);
    EXPECT_EQ(Vekt_topicsdiff(node, s_, bytes), c.diff);
  }
}

TEST_F(CombineTest, TopicMask) {
  // Records 1, 4, 5 and 25 lie in topics 0, 2, 2 and 12, which gives the expected mask {0, 2, 12}.
  uint8_t* hitBits = bitmap(recBytes(), {1, 4, 5, 25});
  uint8_t* m = nullptr;
  ASSERT_EQ(Vekt_framed(b_->frame, "Test",
                        [&] {
                          m = Vekt_topicmask(session_, b_, hitBits);
                          return 0;
                        }),
            0);
  EXPECT_EQ(items(m, topicBytes()), (std::set<unsigned>{0, 2, 12}));
  // The mask returned by Vekt_topicmask is owned by the caller here and freed with free.
  std::free(m);
  std::free(hitBits);
}

}  // namespace
