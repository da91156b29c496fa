// The search entry: Vekt_Search outcomes, ranking and the 400-topic cut,
// topic filters, modes, history references and the quick search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "book_postings.h"
#include "book_v3.h"
#include "query_fixture.h"
#include "search/evaluate.h"
#include "term_fixture.h"

namespace {

using bookfix::framed;

const VektWchar* w(const std::u16string& s) { return reinterpret_cast<const VektWchar*>(s.c_str()); }
// Literals live for the whole run, so history entries may point at them.
const VektWchar* w(const char16_t* s) { return reinterpret_cast<const VektWchar*>(s); }

std::vector<unsigned> topicsOf(const VektSearch* s) {
  std::vector<unsigned> out;
  if (!s) return out;
  for (unsigned i = 0; i < s->hitCount; ++i) out.push_back(s->hits[i].topic & 0xFFFF);
  return out;
}

std::vector<unsigned> seq(unsigned from, unsigned to) {
  std::vector<unsigned> out;
  for (unsigned t = from; t <= to; ++t) out.push_back(t);
  return out;
}

struct Params {
  uint8_t mode = 3;
  uint8_t rank = 0;
  uint8_t keepCommon = 0;
  uint8_t combine = 1;
  const VektTopicFilter* filter = nullptr;
  uint16_t hitLimit = 0;
  std::vector<VektHistEntry> history;
  uint16_t marker = u'h';
};

struct Outcome {
  int result = -1;
  uint16_t count = 0xFFFF;
  VektSearch* search = reinterpret_cast<VektSearch*>(1);  // must be overwritten
  std::vector<unsigned> topics;
};

class SearchTest : public termfix::TermTest {
 public:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  }
  void TearDown() override {
    for (VektSearch* s : keep_) Vekt_Srchclose(s->book, s);
    TermTest::TearDown();
  }

  VektBook* openBook(const testkit::BookModel& m, const testkit::BookOptions& o = {},
                     testkit::Book* written = nullptr) {
    testkit::Book book = testkit::writeBook(m, o);
    if (o.version == testkit::BookVersion::v1_3)
      testkit::addOccurrences(book);
    else
      testkit::addPostings(book);
    if (written) *written = book;
    VektBook* b = nullptr;
    EXPECT_EQ(Vekt_Bopen(session_, save(book, "s" + std::to_string(serial_++) + ".bk").c_str(), &b, nullptr),
              0);
    if (b) open_.push_back(b);
    return b;
  }

  // Five topics: 1 "alpha beta", 2 "beta gamma", 3 "alpha gamma", 4 "delta",
  // 5 "alpha".
  VektBook* small(const testkit::BookOptions& o = {}, testkit::Book* written = nullptr) {
    testkit::BookModel m;
    const char16_t* texts[] = {u"alpha beta", u"beta gamma", u"alpha gamma", u"delta", u"alpha"};
    for (unsigned t = 0; t < 5; ++t)
      m.topics.push_back(testkit::makeTopic(std::u16string(1, char16_t(u'1' + t)), u"t", {texts[t]}));
    return openBook(m, o, written);
  }

  // Runs a search; the search object it leaves is freed at tear-down.
  Outcome search(VektBook* b, const std::u16string& q, const Params& p = {}) {
    VektQuery query{};
    query.text = w(q);
    query.mode = p.mode;
    query.where = 255;
    query.rank = p.rank;
    query.combine = p.combine;
    query.keepCommon = p.keepCommon;
    Outcome r;
    uint16_t extra1 = 7;
    uint32_t extra2 = 7;
    r.result = Vekt_Search(b, &query, p.filter, p.hitLimit, &r.count, &r.search,
                           static_cast<uint16_t>(p.history.size()),
                           p.history.empty() ? nullptr : p.history.data(), p.marker, &extra1, &extra2);
    EXPECT_EQ(extra1, 0);
    EXPECT_EQ(extra2, 0u);
    r.topics = topicsOf(r.search);
    if (r.search) keep_.push_back(r.search);
    return r;
  }

  // Frees a search the test keeps no longer.
  void release(VektSearch* s) {
    std::erase(keep_, s);
    EXPECT_EQ(Vekt_Srchclose(s->book, s), 0);
  }

  std::vector<VektSearch*> keep_;
  unsigned serial_ = 0;
};

// ---- Outcomes of the entry -------------------------------------------------------

TEST_F(SearchTest, EntryOutcomes) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  const std::u16string fits = u"alpha" + std::u16string(250, u' ');
  const std::u16string tooLong = fits + u" ";
  struct Case {
    std::u16string query;
    uint8_t mode;
    int result;
    bool object;
    std::vector<unsigned> topics;
  } cases[] = {
      {u"alpha", 3, 0, true, {1, 3, 5}},
      {u"alpha & gamma", 3, 0, true, {3}},
      {u"alpha | delta", 3, 0, true, {1, 3, 4, 5}},
      {u"alpha ! beta", 3, 0, true, {3, 5}},
      {u"(alpha | beta) & gamma", 1, 0, true, {2, 3}},
      {u" ( ) * ? , | & ! ", 3, 1, true, {}},
      {u"", 3, 1, true, {}},
      {fits, 3, 0, true, {1, 3, 5}},
      {tooLong, 3, 12207, false, {}},
      {u"zzz", 3, 0, false, {}},
      {u"alpha & delta", 3, 0, false, {}},
      {u"alpha &", 3, 12204, false, {}},
      {u"alpha", 0, 12204, false, {}},
      {u"alpha", 6, 12204, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query.begin(), c.query.begin() + std::min<size_t>(c.query.size(), 30)) +
                 " mode " + std::to_string(c.mode));
    Params p;
    p.mode = c.mode;
    testing::internal::CaptureStderr();
    const Outcome r = search(b, c.query, p);
    // Only the parser reports; a refused mode or length prints nothing.
    const bool parsed = c.result == 12204 && c.mode >= 1 && c.mode <= 5;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), parsed ? "yyerror: syntax error:" : "");
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.search != nullptr, c.object);
    EXPECT_EQ(r.topics, c.topics);
    EXPECT_EQ(r.count, c.result == 0 ? c.topics.size() : 0u);
    if (r.search && c.result == 0) {
      // Positioned before the first hit.
      EXPECT_EQ(r.search->rankCursor, 0u);
      EXPECT_EQ(r.search->seqCursor, 0u);
      EXPECT_NE(r.search->hitBits, nullptr);
    }
  }
}

TEST_F(SearchTest, ModesThatMustAgree) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  // Mode 4 on a version 2 book is mode 3; mode 2 ignores keep-common-words.
  struct {
    Params a, b;
  } cases[] = {
      {{.mode = 4, .rank = 1}, {.mode = 3, .rank = 1}},
      {{.mode = 4, .rank = 0}, {.mode = 3, .rank = 0}},
      {{.mode = 2, .rank = 1, .keepCommon = 1}, {.mode = 2, .rank = 1, .keepCommon = 0}},
  };
  for (const auto& c : cases) {
    const Outcome x = search(b, u"alpha | gamma", c.a);
    const Outcome y = search(b, u"alpha | gamma", c.b);
    ASSERT_EQ(x.result, 0);
    ASSERT_EQ(y.result, 0);
    ASSERT_EQ(x.topics, y.topics);
    for (unsigned i = 0; i < x.search->hitCount; ++i)
      EXPECT_EQ(x.search->hits[i].rank, y.search->hits[i].rank) << i;
    EXPECT_EQ(x.search->mode, y.search->mode);
  }
}

// Common words are dropped only by the fuzzy modes 3 and 4, unless the caller
// keeps them; modes 1, 2 and 5 drop none whatever the caller asks, so mode 5
// drops them even with the option set. In this book of 15 records (the
// header topic's one and one a topic) "rare" lies in 2 (topics 1 and 2) and
// "the" in 13 (topics 2 to 14): more than 4 x 2 and more than 15 / 8, so
// "the" is common. Dropped, the phrase "rare the"
// needs "rare" alone and topic 1 ("a rare bird") holds it; kept, only topic
// 2 holds the two words in order. Mode 4 on this version 1.2 book is mode 3.
TEST_F(SearchTest, KeepCommonWordsHoldsInModesThreeAndFourOnly) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Birds", {u"a rare bird"}));
  m.topics.push_back(testkit::makeTopic(u"2", u"Stones", {u"rare the stone"}));
  for (char16_t t = u'c'; t <= u'n'; ++t)
    m.topics.push_back(testkit::makeTopic(std::u16string(1, t), u"Notes", {u"the note"}));
  VektBook* b = openBook(m);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->recordCount, 15);
  const struct {
    uint8_t mode, keepCommon;
    std::vector<unsigned> topics;  // sorted
  } cases[] = {
      {3, 0, {1, 2}}, {3, 1, {2}}, {4, 0, {1, 2}}, {4, 1, {2}}, {5, 0, {1, 2}},
      {5, 1, {1, 2}}, {1, 0, {2}}, {1, 1, {2}},    {2, 0, {2}}, {2, 1, {2}},
  };
  for (uint8_t rank : {0, 1})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "mode " << int(c.mode) << " keep " << int(c.keepCommon) << " rank " << int(rank));
      const Outcome r = search(b, u"rare the", {.mode = c.mode, .rank = rank, .keepCommon = c.keepCommon});
      ASSERT_EQ(r.result, 0);
      std::vector<unsigned> topics = r.topics;
      std::sort(topics.begin(), topics.end());
      EXPECT_EQ(topics, c.topics);
      if (c.mode == 3 || c.mode == 4 || c.keepCommon == 0) continue;
      // The option set gives the very hits of the option clear.
      const Outcome clear = search(b, u"rare the", {.mode = c.mode, .rank = rank});
      ASSERT_EQ(clear.topics, r.topics);
      for (unsigned i = 0; i < r.search->hitCount; ++i)
        EXPECT_EQ(r.search->hits[i].rank, clear.search->hits[i].rank) << i;
    }
}

// A double-byte session (the build's code page 932 table) runs mode 4 on a
// version 1.2 book as mode 3 too: "red apple" is a phrase of words at most 5
// apart, so topic 1 holds it and topic 2 (7 apart) does not, where mode 4's
// window of 4096 would take both.
class SearchDbcs : public SearchTest {
 public:
  void SetUp() override {
    SearchTest::SetUp();
    Vekt_Sessclose(session_);
    session_ = nullptr;
    const std::string pattern = std::string(TAVIK_TABLE_DIR) + "/oxaw*.tab";
    ASSERT_EQ(Vekt_Sessopen(200, 932, pattern.c_str(), 0, &session_), 0);
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  }
};

TEST_F(SearchDbcs, ModeFourOnAVersion2BookIsModeThree) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"t", {u"red apple pie"}));
  m.topics.push_back(testkit::makeTopic(u"2", u"t", {u"red one two three four five six apple"}));
  VektBook* b = openBook(m);
  ASSERT_NE(b, nullptr);
  for (uint8_t rank : {0, 1}) {
    SCOPED_TRACE(int(rank));
    const Outcome four = search(b, u"red apple", {.mode = 4, .rank = rank});
    const Outcome three = search(b, u"red apple", {.mode = 3, .rank = rank});
    ASSERT_EQ(four.result, 0);
    EXPECT_EQ(four.topics, (std::vector<unsigned>{1}));
    EXPECT_EQ(three.topics, four.topics);
    ASSERT_NE(four.search, nullptr);
    EXPECT_EQ(four.search->mode, 3);
    EXPECT_EQ(four.search->hits[0].rank, three.search->hits[0].rank);
    EXPECT_EQ(four.search->hits[0].position, three.search->hits[0].position);
  }
}

// Any combine flag other than 1 merges ranks: every topic of every child
// stays, and one that both children of an AND found ranks first.
TEST_F(SearchTest, RankMergeKeepsEveryTopic) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  Params p;
  p.combine = 0;
  p.rank = 1;
  Outcome r = search(b, u"alpha & gamma", p);
  ASSERT_EQ(r.result, 0);
  ASSERT_EQ(r.topics.size(), 4u);
  EXPECT_EQ(r.topics[0], 3u);
  std::sort(r.topics.begin(), r.topics.end());
  EXPECT_EQ(r.topics, (std::vector<unsigned>{1, 2, 3, 5}));
  p.rank = 0;
  EXPECT_EQ(search(b, u"alpha & gamma", p).topics, (std::vector<unsigned>{1, 2, 3, 5}));
}

TEST_F(SearchTest, TopicFilter) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  const uint8_t onlyOneAndFive[1] = {0x40 | 0x04};  // topics 1 and 5
  const VektTopicFilter filter{6, onlyOneAndFive};
  const VektTopicFilter belowFive{5, onlyOneAndFive};  // topic 5 is not below the count
  const VektTopicFilter none{0, nullptr};
  const VektTopicFilter countNoBits{6, nullptr};
  struct {
    const VektTopicFilter* filter;
    std::vector<unsigned> topics;
  } cases[] = {
      {&filter, {1, 5}},    {&belowFive, {1}},         {&none, {1, 3, 5}},
      {nullptr, {1, 3, 5}}, {&countNoBits, {1, 3, 5}},
  };
  for (const auto& c : cases) {
    Params p;
    p.filter = c.filter;
    const Outcome r = search(b, u"alpha", p);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.topics, c.topics);
  }
}

// A filtered term with more candidate records than the limit stops the
// search with 12215 and hands out its candidate total, so that the caller
// can choose a new limit: alpha lies in 3 records, delta in 1. Without a
// filter the limit does not apply.
TEST_F(SearchTest, OverTheHitLimitTheCountIsTheTermsTotal) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  const uint8_t all[1] = {0x7C};  // topics 1 to 5
  const VektTopicFilter filter{6, all};
  const struct {
    const char16_t* query;
    const VektTopicFilter* filter;
    uint16_t limit;
    int result;
    uint16_t count;
  } cases[] = {
      {u"alpha", &filter, 2, 12215, 3},
      {u"alpha", &filter, 3, 0, 3},
      {u"delta & alpha", &filter, 2, 12215, 3},  // the second term's total
      {u"delta | (gamma & alpha)", &filter, 2, 12215, 3},
      {u"alpha", nullptr, 2, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)));
    Params p;
    p.filter = c.filter;
    p.hitLimit = c.limit;
    const Outcome r = search(b, c.query, p);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.search == nullptr, c.result != 0);
  }
}

TEST_F(SearchTest, DamagedTextPageIsRaisedAndLeavesTheObject) {
  testkit::BookOptions o;
  o.recordsPerPage = 1;
  testkit::Book book;
  VektBook* good = small(o, &book);
  ASSERT_NE(good, nullptr);
  // Topic 1's record has a text page of its own; break its used length.
  const uint16_t page = book.layout.records.at(1).page;
  ASSERT_EQ(book.layout.records.at(1).topic, 1);
  book.putU16(page, 2, 4097);
  VektBook* b = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, save(book, "damaged.bk").c_str(), &b, nullptr), 0);
  open_.push_back(b);
  testing::internal::CaptureStderr();
  const Outcome r = search(b, u"alpha");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Search : -12013");
  EXPECT_EQ(r.result, -12013);
  ASSERT_NE(r.search, nullptr);  // the caller frees it
  EXPECT_EQ(r.search->hitCount, 0);
  EXPECT_EQ(r.search->hits, nullptr);
  // The book stays usable.
  EXPECT_EQ(search(b, u"delta").topics, std::vector<unsigned>{4});
}

// ---- Ranking and the cut --------------------------------------------------------

// 450 topics with "alpha" once each: topics 1-150 hold 4 records, 151-450
// one. A one-record topic weighs more (bit length of the book's records over
// the topic's: 10 against 8), so it ranks better; equal ranks go by topic.
TEST_F(SearchTest, RankedKeepsTheBest400InRankThenTopicOrder) {
  testkit::BookModel m;
  for (unsigned t = 1; t <= 450; ++t) {
    std::vector<std::u16string> paragraphs{u"alpha"};
    if (t <= 150) paragraphs.insert(paragraphs.end(), 3, u"x");
    const std::string id = std::to_string(t);
    m.topics.push_back(testkit::makeTopic(std::u16string(id.begin(), id.end()), u"t", paragraphs));
  }
  VektBook* b = openBook(m);
  ASSERT_NE(b, nullptr);

  Params ranked;
  ranked.rank = 1;
  const Outcome r = search(b, u"alpha", ranked);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.count, 400);
  std::vector<unsigned> expected = seq(151, 450);
  const auto firstBig = seq(1, 100);
  expected.insert(expected.end(), firstBig.begin(), firstBig.end());
  EXPECT_EQ(r.topics, expected);
  ASSERT_EQ(r.topics.size(), 400u);
  EXPECT_LT(r.search->hits[0].rank, r.search->hits[399].rank);
  EXPECT_EQ(r.search->hits[0].rank, r.search->hits[299].rank);

  const Outcome u = search(b, u"alpha");
  ASSERT_EQ(u.result, 0);
  EXPECT_EQ(u.count, 450);
  EXPECT_EQ(u.topics, seq(1, 450));
}

// ---- History (marker h: in the code page 850 table '#' is no word character)
// -------------------------------------------------------------------

TEST_F(SearchTest, HistoryReferenceGivesTheEarlierTopics) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  for (uint8_t rank : {0, 1}) {
    SCOPED_TRACE(int(rank));
    Params p;
    p.rank = rank;
    const Outcome a = search(b, u"alpha", p);
    const Outcome g = search(b, u"gamma", p);
    const Outcome d = search(b, u"delta", p);
    ASSERT_EQ(a.result, 0);
    p.history = {{w(u"alpha"), a.search}, {w(u"gamma"), g.search}, {w(u"delta"), d.search}};
    struct {
      std::u16string query;
      uint16_t marker;
      std::vector<unsigned> topics;  // in topic order
    } cases[] = {
        {u"h1", u'h', {1, 3, 5}},   {u"h1 & h2", u'h', {3}},        {u"h1 | h3", u'h', {1, 3, 4, 5}},
        {u"h1 ! h2", u'h', {1, 5}}, {u"(h2 | h3) & h1", u'h', {3}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
      Params q = p;
      q.marker = c.marker;
      Outcome r = search(b, c.query, q);
      ASSERT_EQ(r.result, 0);
      std::sort(r.topics.begin(), r.topics.end());
      EXPECT_EQ(r.topics, c.topics);
    }
    // A lone reference keeps the earlier search's entries as they were.
    const Outcome same = search(b, u"h1", p);
    ASSERT_EQ(same.result, 0);
    ASSERT_EQ(same.topics, a.topics);
    for (unsigned i = 0; i < a.search->hitCount; ++i) {
      EXPECT_EQ(same.search->hits[i].rank, a.search->hits[i].rank) << i;
      EXPECT_EQ(same.search->hits[i].position, a.search->hits[i].position) << i;
    }
    // History errors.
    EXPECT_EQ(search(b, u"h4", p).result, 12210);
    EXPECT_EQ(search(b, u"h1 beta", p).result, 12209);
  }
}

// A history reference on either side of AND and AND-NOT, ranked and unranked,
// over earlier searches ranked or not, on version 1/2 postings and version 3
// occurrence lists. A word beside a reference is refused (12209): with a
// history every term must be one reference, so a word is combined through a
// history entry of its own.
TEST_F(SearchTest, HistoryReferenceCombinedWithAnEarlierWordSearch) {
  for (bool v3 : {false, true}) {
    testkit::BookOptions o;
    if (v3) o.version = testkit::BookVersion::v1_3;
    VektBook* b = small(o);
    ASSERT_NE(b, nullptr);
    for (uint8_t rank : {0, 1}) {
      for (uint8_t earlierRank : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << "v3 " << v3 << " rank " << int(rank) << " earlier " << int(earlierRank));
        Params e;
        e.rank = earlierRank;
        const Outcome a = search(b, u"alpha", e);
        const Outcome g = search(b, u"gamma", e);
        ASSERT_EQ(a.result, 0);
        ASSERT_EQ(g.result, 0);
        Params p;
        p.rank = rank;
        p.history = {{w(u"alpha"), a.search}};
        const Outcome mixed = search(b, u"h1 & gamma", p);
        EXPECT_EQ(mixed.result, 12209);
        EXPECT_EQ(mixed.count, 0);
        p.history.push_back({w(u"gamma"), g.search});
        const struct {
          const char16_t* query;
          std::vector<unsigned> topics;
        } cases[] = {
            {u"h1 & h2", {3}},
            {u"h2 & h1", {3}},
            {u"h1 ! h2", {1, 5}},
            {u"h2 ! h1", {2}},
        };
        for (const auto& c : cases) {
          SCOPED_TRACE(std::string(c.query, c.query + 7));
          Outcome r = search(b, c.query, p);
          ASSERT_EQ(r.result, 0);
          EXPECT_EQ(r.count, c.topics.size());
          std::sort(r.topics.begin(), r.topics.end());
          EXPECT_EQ(r.topics, c.topics);
        }
      }
    }
  }
}

TEST_F(SearchTest, HistoryBlocksAreNotSharedFreeInEitherOrder) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  for (bool earlierFirst : {true, false}) {
    const Outcome a = search(b, u"alpha | delta");
    ASSERT_EQ(a.result, 0);
    Params p;
    p.history = {{w(u"alpha | delta"), a.search}};
    const Outcome r = search(b, u"h1", p);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.topics, (std::vector<unsigned>{1, 3, 4, 5}));
    EXPECT_NE(r.search->hits, a.search->hits);
    EXPECT_NE(r.search->hitBits, a.search->hitBits);
    if (earlierFirst) {
      release(a.search);
      release(r.search);
    } else {
      release(r.search);
      release(a.search);
    }
  }
}

TEST_F(SearchTest, IncompatibleOrFreedHistoryRunsTheTextAgain) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  // An exact-case search of "Alpha" finds nothing; the fuzzy reference runs
  // the text again in its own mode and finds the topics of "alpha".
  Params exact;
  exact.mode = 1;
  const Outcome a = search(b, u"alpha | Delta", exact);
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.topics, (std::vector<unsigned>{1, 3, 5}));
  Params p;
  p.mode = 2;
  p.history = {{w(u"alpha | Delta"), a.search}};
  Outcome r = search(b, u"h1", p);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.topics, (std::vector<unsigned>{1, 3, 4, 5}));

  // A history entry whose search was freed is never read.
  const Outcome g = search(b, u"gamma");
  ASSERT_EQ(g.result, 0);
  VektSearch* stale = g.search;
  release(stale);
  Params q;
  q.history = {{w(u"gamma"), stale}};
  r = search(b, u"h1", q);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.topics, (std::vector<unsigned>{2, 3}));
}

// A reference to a large tree, copied or parsed again twice, grows the node
// array past its first 200 nodes while the tree is being evaluated.
TEST_F(SearchTest, HistoryTreesGrowTheNodeArray) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  std::u16string big = u"alpha";
  for (int i = 0; i < 59; ++i) big += u" | a";
  ASSERT_LE(big.size(), 255u);
  const Outcome a = search(b, big);
  ASSERT_EQ(a.result, 0);
  ASSERT_GT(a.search->nodeCount, 100);
  for (VektSearch* earlier : {a.search, static_cast<VektSearch*>(nullptr)}) {
    Params p;
    p.history = {{w(big), earlier}};
    const Outcome r = search(b, u"h1 | h1", p);
    ASSERT_EQ(r.result, 0);
    EXPECT_GT(r.search->nodeCount, 200);
    EXPECT_EQ(r.topics, (std::vector<unsigned>{1, 3, 5}));
  }
}

// With a table in which '#' is a word character, "#1" is a reference.
TEST_F(SearchTest, HashMarkerWithATableThatMakesItAWordCharacter) {
  ASSERT_EQ(Vekt_Sessclose(session_), 0);
  session_ = nullptr;
  std::filesystem::create_directories(file("hash"));
  queryfix::writeTable(file("hash/oxaw850.tab"), false);
  ASSERT_EQ(Vekt_Sessopen(200, 850, file("hash/oxaw*.tab").c_str(), 0, &session_), 0);
  ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  const Outcome a = search(b, u"alpha");
  ASSERT_EQ(a.result, 0);
  Params p;
  p.marker = u'#';
  p.history = {{w(u"alpha"), a.search}};
  const Outcome r = search(b, u"#1", p);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.topics, (std::vector<unsigned>{1, 3, 5}));
}

TEST_F(SearchTest, MarkerIsComparedWithoutCase) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  const Outcome a = search(b, u"alpha");
  ASSERT_EQ(a.result, 0);
  for (uint16_t marker : {u'h', u'H'}) {
    Params p;
    p.marker = marker;
    p.history = {{w(u"alpha"), a.search}};
    const Outcome r = search(b, u"h1", p);
    EXPECT_EQ(r.result, 0) << char(marker);
    EXPECT_EQ(r.topics, (std::vector<unsigned>{1, 3, 5}));
  }
}

TEST_F(SearchTest, QuickSearch) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  Params ranked;
  ranked.rank = 1;
  const Outcome a = search(b, u"alpha", ranked);
  const Outcome d = search(b, u"delta", ranked);
  const Outcome g = search(b, u"gamma");
  ASSERT_EQ(a.result, 0);
  const VektHistEntry history[] = {{w(u"alpha"), a.search}, {w(u"delta"), d.search}, {w(u"gamma"), g.search}};
  struct {
    std::u16string query;
    uint16_t count;
    int result;
    uint8_t rank;
    std::vector<unsigned> topics;  // sorted
  } cases[] = {
      {u"h1 | h2", 3, 0, 1, {1, 3, 4, 5}}, {u"h1 & h3", 3, 0, 0, {3}},    {u"h1", 3, 12224, 0, {}},
      {u"h1 | h2", 0, 12223, 0, {}},       {u"h1 | h4", 3, 12210, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
    VektSearch* s = nullptr;
    uint8_t rank = 9;
    uint16_t hits = 0;
    int result = -1;
    EXPECT_EQ(
        framed(b, [&] { result = Vekt_qsearch(b, w(c.query), &rank, &hits, &s, c.count, history, u'h'); }),
        0);
    EXPECT_EQ(result, c.result);
    if (result == 0) {
      EXPECT_EQ(rank, c.rank);
      std::vector<unsigned> topics = topicsOf(s);
      std::sort(topics.begin(), topics.end());
      EXPECT_EQ(topics, c.topics);
      EXPECT_EQ(hits, c.topics.size());
    }
    if (s) {
      EXPECT_EQ(Vekt_freesrch(s), 0);
    }
  }
}

}  // namespace

namespace {

// A search still open when its book closes is freed with the book; closing
// the search first and the book afterwards works as before. The leak checker
// of the sanitizer build sees what either order leaves behind.
TEST_F(SearchTest, ClosingABookFreesItsSearchesInEitherOrder) {
  for (bool bookFirst : {true, false}) {
    SCOPED_TRACE(bookFirst ? "book closed first" : "searches closed first");
    VektBook* b = small();
    ASSERT_NE(b, nullptr);
    const Outcome hits = search(b, u"alpha", Params{.rank = 1});
    ASSERT_EQ(hits.result, 0);
    ASSERT_NE(hits.search, nullptr);
    std::erase(keep_, hits.search);
    VektSearch* empty = nullptr;
    ASSERT_EQ(Vekt_Srchinit(b, &empty), 0);
    std::erase(open_, b);
    if (bookFirst) {
      EXPECT_EQ(Vekt_Close(b), 0);
      EXPECT_EQ(Vekt_Srchclose(b, hits.search), 1);
      EXPECT_EQ(Vekt_Srchclose(b, empty), 1);
    } else {
      EXPECT_EQ(Vekt_Srchclose(b, hits.search), 0);
      EXPECT_EQ(Vekt_Srchclose(b, empty), 0);
      EXPECT_EQ(Vekt_Close(b), 0);
      EXPECT_EQ(Vekt_Srchclose(b, hits.search), 1);
    }
  }
}

// Without a place for the search object nothing is made, so nothing leaks.
TEST_F(SearchTest, ANullOutPointerIsRefused) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  VektQuery query{};
  query.text = w(u"alpha");
  query.mode = 3;
  query.where = 255;
  uint16_t count = 9;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Search(b, &query, nullptr, 0, &count, nullptr, 0, nullptr, 0, nullptr, nullptr), -12204);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Search : -12204");
  EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

// Consecutive '*' act as one, wherever they stand in the word.
TEST_F(SearchTest, RepeatedRunWildcardsActAsOne) {
  VektBook* b = small();
  ASSERT_NE(b, nullptr);
  const struct {
    std::u16string query;
    std::vector<unsigned> topics;
  } cases[] = {
      {u"al*a", {1, 3, 5}}, {u"al**a", {1, 3, 5}}, {u"**pha", {1, 3, 5}}, {u"alp***", {1, 3, 5}},
      {u"g**m*a", {2, 3}},  {u"*e**a", {1, 2, 4}}, {u"a**x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
    const Outcome r = search(b, c.query);
    EXPECT_EQ(r.result, 0);
    std::vector<unsigned> topics = r.topics;
    std::sort(topics.begin(), topics.end());
    EXPECT_EQ(topics, c.topics);
  }
}

}  // namespace
