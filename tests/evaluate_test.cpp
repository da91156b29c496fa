// Query evaluation: hit-list orders, node copy and move, flattening, history
// compatibility, the miss list, and what a failed evaluation leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "book_postings.h"
#include "query/parser.h"
#include "search/evaluate.h"
#include "term_fixture.h"

namespace {

using bookfix::framed;

const VektWchar* w(const char16_t* s) { return reinterpret_cast<const VektWchar*>(s); }

std::u16string text(const VektWchar* p, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(p), n);
}

// ---- Hit-list orders ----------------------------------------------------------------

struct Hits {
  std::vector<std::pair<uint32_t, uint16_t>> entries;  // {topic, rank}
};

std::vector<std::pair<uint32_t, uint16_t>> sorted(const Hits& in, uint16_t byTopic) {
  VektNode node{};
  node.hitCount = static_cast<uint16_t>(in.entries.size());
  node.hits = static_cast<VektHit*>(std::calloc(in.entries.size() + 1, sizeof(VektHit)));
  for (size_t i = 0; i < in.entries.size(); ++i)
    node.hits[i] = VektHit{in.entries[i].first, uint32_t(i), in.entries[i].second, 0};
  VektHit* original = node.hits;
  std::vector<VektHit> before(original, original + in.entries.size());
  // Not in place: the node gets a sorted copy, the old block is untouched.
  static VektBook fake;  // only its frame is used
  Vekt_framed(fake.frame, "Test", [&] {
    Vekt_sorthits(nullptr, &fake, &node, byTopic, 0);
    return 0;
  });
  EXPECT_NE(node.hits, original);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(original[i].topic, before[i].topic);
  std::vector<std::pair<uint32_t, uint16_t>> out;
  for (unsigned i = 0; i < node.hitCount; ++i) out.push_back({node.hits[i].topic, node.hits[i].rank});
  std::free(original);
  std::free(node.hits);
  return out;
}

TEST(HitOrder, ByImportanceThenTopicAndByTopic) {
  struct {
    Hits in;
    std::vector<std::pair<uint32_t, uint16_t>> byRank, byTopic;
  } cases[] = {
      {{{{9, 300}, {2, 100}, {5, 100}, {7, 0x7FFF}}},
       {{2, 100}, {5, 100}, {9, 300}, {7, 0x7FFF}},
       {{2, 100}, {5, 100}, {7, 0x7FFF}, {9, 300}}},
      // Ranks compare unsigned: 0x8001 is worse than 0x7FFF.
      {{{{1, 0x8001}, {3, 0x7FFF}, {2, 0x7FFF}}},
       {{2, 0x7FFF}, {3, 0x7FFF}, {1, 0x8001}},
       {{1, 0x8001}, {2, 0x7FFF}, {3, 0x7FFF}}},
      // Topics compare as unsigned 32-bit words.
      {{{{0x80000001u, 5}, {4, 5}}}, {{4, 5}, {0x80000001u, 5}}, {{4, 5}, {0x80000001u, 5}}},
      {{{}}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted(c.in, 0), c.byRank);
    EXPECT_EQ(sorted(c.in, 1), c.byTopic);
  }
}

TEST(FreeHeld, FreesBlockAndHolder) {
  void** holder = static_cast<void**>(std::malloc(sizeof(void*)));
  *holder = std::malloc(32);
  Vekt_freeheld(holder);  // the sanitizer build reports a leak otherwise
  Vekt_freeheld(nullptr);
}

// ---- Trees: a session with the operator words and a small book --------------------

class EvalTest : public termfix::TermTest {
 public:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
    testkit::BookModel m;
    const char16_t* texts[] = {u"alpha beta", u"beta gamma", u"alpha gamma", u"delta", u"alpha"};
    for (unsigned t = 0; t < 5; ++t)
      m.topics.push_back(testkit::makeTopic(std::u16string(1, char16_t(u'1' + t)), u"t", {texts[t]}));
    testkit::Book book = testkit::writeBook(m);
    testkit::addPostings(book);
    ASSERT_EQ(Vekt_Bopen(session_, save(book, "eval.bk").c_str(), &b_, nullptr), 0);
    open_.push_back(b_);
  }
  void TearDown() override {
    for (VektSearch* s : searches_) Vekt_Srchclose(b_, s);
    TermTest::TearDown();
  }

  VektSearch* newSearch() {
    VektSearch* s = nullptr;
    EXPECT_EQ(Vekt_Srchinit(b_, &s), 0);
    searches_.push_back(s);
    return s;
  }
  void release(VektSearch* s) {
    std::erase(searches_, s);
    EXPECT_EQ(Vekt_Srchclose(b_, s), 0);
  }

  // A parsed tree, not evaluated.
  VektSearch* parsed(const char16_t* q) {
    VektSearch* s = newSearch();
    VektQuery query{};
    query.text = w(q);
    query.mode = 3;
    query.where = 255;
    query.combine = 1;
    Vekt_setparms(s, &query);
    int r = -1;
    EXPECT_EQ(framed(b_, [&] { r = Vekt_parse(session_, b_->frame, s, 2); }), 0);
    EXPECT_EQ(r, 0);
    return s;
  }

  // The search body on a search that stays the test's (also with no hits).
  VektSearch* run(const char16_t* q, int* result, uint8_t mode = 3,
                  const std::vector<VektHistEntry>* history = nullptr,
                  const VektTopicFilter* filter = nullptr, uint16_t hitLimit = 0) {
    VektSearch* s = newSearch();
    if (history) {
      s->histCount = static_cast<uint16_t>(history->size());
      s->hist = history->data();
      s->histMarker = u'h';
    }
    VektQuery query{};
    query.text = w(q);
    query.mode = mode;
    query.where = 255;
    query.combine = 1;
    uint16_t hits = 0;
    const int raised =
        framed(b_, [&] { *result = Vekt_runsearch(session_, b_, s, &query, filter, hitLimit, &hits); });
    if (raised) *result = raised;
    return s;
  }

  // The tree as text: a term is its words joined by blanks, an operator
  // "&(...)", "|(...)", "!(...)" over its children.
  static std::string show(const VektSearch* s, int16_t n) {
    const VektNode& node = s->nodes[n];
    std::string out;
    if (node.type == VEKT_NODE_TERM) {
      for (unsigned i = 0; i < node.wordCount; ++i) {
        if (i) out += ' ';
        for (unsigned k = 0; k < node.words[i].length; ++k) out += char(node.words[i].chars[k]);
      }
      return out;
    }
    out += node.type == VEKT_NODE_AND ? "&(" : node.type == VEKT_NODE_OR ? "|(" : "!(";
    for (int16_t c = node.child; c >= 0; c = s->nodes[c].next) {
      if (c != node.child) out += ",";
      out += show(s, c);
    }
    return out + ")";
  }

  VektBook* b_ = nullptr;
  std::vector<VektSearch*> searches_;
};

TEST_F(EvalTest, FlattenMergesNestedOperatorsOfOneType) {
  struct {
    const char16_t* query;
    std::string before, after;
  } cases[] = {
      {u"a & b & c", "&(&(a,b),c)", "&(c,a,b)"},
      {u"a & (b & c)", "&(a,&(b,c))", "&(a,b,c)"},
      {u"(a | b) | (c | d)", "|(|(a,b),|(c,d))", "|(a,b,c,d)"},
      {u"a | b & c", "|(a,&(b,c))", "|(a,&(b,c))"},
      {u"(a & b & c) ! d", "!(&(&(a,b),c),d)", "!(&(c,a,b),d)"},
      {u"a", "a", "a"},
  };
  for (const auto& c : cases) {
    VektSearch* s = parsed(c.query);
    EXPECT_EQ(show(s, s->root), c.before);
    Vekt_flatten(s, s->root);
    EXPECT_EQ(show(s, s->root), c.after);
  }
}

TEST_F(EvalTest, NodeCopyIsDeepAndSurvivesItsSource) {
  VektSearch* src = parsed(u"alpha beta , gamma | delta");
  src->nodes[0].idOffset = 3;  // the term "alpha beta , gamma"
  src->nodes[0].hitCount = 9;  // results are never copied
  src->nodes[0].hits = nullptr;
  VektSearch* dst = parsed(u"x");
  const int16_t before = dst->nodeCount;
  int16_t copy = -1;
  ASSERT_EQ(framed(b_, [&] { copy = Vekt_nodecopy(session_, b_, src->root, src, dst, 10); }), 0);
  EXPECT_EQ(dst->nodeCount, before + 3);
  EXPECT_EQ(show(dst, copy), "|(alpha beta gamma,delta)");
  const VektNode& term = dst->nodes[dst->nodes[copy].child];
  EXPECT_EQ(term.idOffset, 13);
  EXPECT_EQ(term.hitCount, 0);
  EXPECT_EQ(term.words[2].group, 2);
  EXPECT_NE(term.words, src->nodes[0].words);
  EXPECT_EQ(dst->nodes[copy].next, -1);
  // -1 and nodes of no known type copy nothing.
  int16_t none = 5;
  ASSERT_EQ(framed(b_, [&] { none = Vekt_nodecopy(session_, b_, -1, src, dst, 0); }), 0);
  EXPECT_EQ(none, 0);
  // The copy's words do not point into the source's texts.
  release(src);
  EXPECT_EQ(show(dst, copy), "|(alpha beta gamma,delta)");
}

TEST_F(EvalTest, NodeMoveKeepsTheTargetsSibling) {
  VektNode target{};
  target.next = 7;
  target.type = VEKT_NODE_TERM;
  VektNode source{};
  source.type = VEKT_NODE_OR;
  source.next = 2;
  source.child = 4;
  source.start = 3;
  source.length = 9;
  Vekt_nodemove(&target, &source);
  EXPECT_EQ(target.type, VEKT_NODE_OR);
  EXPECT_EQ(target.child, 4);
  EXPECT_EQ(target.start, 3);
  EXPECT_EQ(target.length, 9);
  EXPECT_EQ(target.next, 7);
}

TEST_F(EvalTest, HistoryCompatibility) {
  int r = -1;
  VektSearch* mine = run(u"alpha", &r);
  ASSERT_EQ(r, 0);
  struct {
    const char* what;
    void (*change)(VektSearch*);
    bool match;
  } cases[] = {
      {"same", [](VektSearch*) {}, true},
      {"mode", [](VektSearch* h) { h->mode = 1; }, false},
      {"combine", [](VektSearch* h) { h->combine = 0; }, false},
      {"keep common", [](VektSearch* h) { h->keepCommon = 1; }, false},
      {"where", [](VektSearch* h) { h->where = 0x08; }, false},
      {"rank", [](VektSearch* h) { h->rank = 1; }, false},
      {"filter", [](VektSearch* h) { h->filterCount = 3; }, false},
      {"expansions", [](VektSearch* h) { h->expCount = 1; }, false},
  };
  for (const auto& c : cases) {
    VektSearch* h = run(u"alpha", &r);
    ASSERT_EQ(r, 0);
    c.change(h);
    EXPECT_EQ(Vekt_histmatch(h, b_, mine), c.match) << c.what;
    h->filterCount = 0;
    h->expCount = 0;
  }
  VektSearch* other = run(u"alpha", &r);
  EXPECT_FALSE(Vekt_histmatch(other, nullptr, mine)) << "another book";
  EXPECT_FALSE(Vekt_histmatch(mine, b_, mine)) << "itself";
  EXPECT_FALSE(Vekt_histmatch(nullptr, b_, mine)) << "no search";
  // A freed search is recognised without being read (the sanitizer build
  // reports a read of freed memory otherwise).
  release(other);
  EXPECT_FALSE(Vekt_histmatch(other, b_, mine)) << "freed";
}

TEST_F(EvalTest, MissList) {
  int r = -1;
  // History: entry 1 a live search that found "alpha", entry 2 the text of
  // a search that found nothing and was freed by the entry.
  VektSearch* alpha = run(u"alpha", &r);
  ASSERT_EQ(r, 0);
  const std::vector<VektHistEntry> history = {{w(u"alpha"), alpha}, {w(u"zzz"), nullptr}};
  struct Miss {
    std::u16string text;
    uint16_t kind;
    bool operator==(const Miss&) const = default;
  };
  struct {
    const char16_t* query;
    uint8_t mode;
    const std::vector<VektHistEntry>* history;
    std::vector<Miss> misses;
  } cases[] = {
      {u"alpha & zzz", 3, nullptr, {{u"zzz", 1}}},
      {u"alpha & delta", 3, nullptr, {{u"alpha & delta", 3}}},
      {u"zzz | yyy", 3, nullptr, {{u"zzz", 1}, {u"yyy", 1}}},
      {u"alpha ! alpha", 3, nullptr, {{u"alpha ! alpha", 3}}},
      {u"zzz ! alpha", 3, nullptr, {{u"zzz", 1}}},
      {u"beta alpha , zzz", 1, nullptr, {{u"beta alpha", 2}, {u"zzz", 1}}},
      {u"alpha", 3, nullptr, {}},
      {u"h1 & h2", 3, &history, {{u"zzz", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)));
    VektSearch* s = run(c.query, &r, c.mode, c.history);
    ASSERT_EQ(r, 0);
    VektMiss list[8];
    uint16_t count = 0;
    EXPECT_EQ(Vekt_misses(session_, s, list, 8, &count, s->root), 0);
    std::vector<Miss> got;
    for (unsigned i = 0; i < count; ++i) got.push_back({text(list[i].text, list[i].length), list[i].kind});
    EXPECT_EQ(got, c.misses);
  }
  // The list never grows past its room.
  VektSearch* s = run(u"zzz | yyy", &r);
  VektMiss one[1];
  uint16_t count = 0;
  Vekt_misses(session_, s, one, 1, &count, s->root);
  EXPECT_EQ(count, 1);
}

TEST_F(EvalTest, FailedEvaluationStopsAndFreesEveryNodesResults) {
  // Filter: every topic; limit 2 candidate records. "delta" (1 record)
  // passes, "alpha" (3 records) fails the limit after "delta" was done.
  const uint8_t all[1] = {0x7C};
  const VektTopicFilter filter{6, all};
  int r = -1;
  VektSearch* s = run(u"delta | alpha", &r, 3, nullptr, &filter, 2);
  EXPECT_EQ(r, 12215);
  for (int16_t i = 0; i < s->nodeCount; ++i) {
    EXPECT_EQ(s->nodes[i].hitBits, nullptr) << i;
    EXPECT_EQ(s->nodes[i].hits, nullptr) << i;
    EXPECT_EQ(s->nodes[i].topicBits, nullptr) << i;
  }
  EXPECT_EQ(s->hits, nullptr);
  EXPECT_EQ(s->hitCount, 0);
  // The first term failing stops the evaluation before the second.
  s = run(u"alpha & delta", &r, 3, nullptr, &filter, 2);
  EXPECT_EQ(r, 12215);
  EXPECT_EQ(s->idCount, 0);
}

TEST_F(EvalTest, EvaluationCanRunAgainOnTheSameSearch) {
  int r = -1;
  VektSearch* s = run(u"alpha | delta", &r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(s->hitCount, 4);
  // Former results are freed before the tree is evaluated again.
  int again = -1;
  ASSERT_EQ(framed(b_,
                   [&] {
                     Vekt_parse(session_, b_->frame, s, 2);
                     again = Vekt_evalquery(session_, b_, 0, s->root, s);
                     Vekt_setcursor(session_, s);
                   }),
            0);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(s->hitCount, 4);
}

// A version 3 book whose header names no occurrence lists holds no word.
TEST_F(EvalTest, VersionThreeBookWithoutOccurrenceListsFindsNothing) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"t", {u"alpha"}));
  testkit::BookOptions o;
  o.version = testkit::BookVersion::v1_3;
  VektBook* b = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, save(testkit::writeBook(m, o), "v3.bk").c_str(), &b, nullptr), 0);
  open_.push_back(b);
  VektQuery query{};
  query.text = w(u"alpha");
  query.mode = 3;
  query.where = 255;
  query.combine = 1;
  uint16_t hits = 9;
  VektSearch* s = reinterpret_cast<VektSearch*>(1);
  EXPECT_EQ(Vekt_Search(b, &query, nullptr, 0, &hits, &s, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(hits, 0);
}

}  // namespace
