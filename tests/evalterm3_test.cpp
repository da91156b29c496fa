// Version 3 term evaluation and ranking: the same queries over a version 1/2
// book and a version 3 book written from the same topics give the same hit
// topics, but for a phrase across a sentence end inside a line, which only
// the version 1/2 book finds (the version 3 positions put a gap of 2 after
// the sentence end); group weights, matching and ranks worked by hand; mode 4
// region weights and where-flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "book_postings.h"
#include "book_v3.h"
#include "search/evalterm3.h"
#include "term_fixture.h"
#include "v3_fixture.h"

namespace {

const VektWchar* w(const std::u16string& s) { return reinterpret_cast<const VektWchar*>(s.c_str()); }

// Topics of a small cookery book; no word begins with a tag prefix.
testkit::BookModel cookery() {
  const struct {
    const char16_t* title;
    std::vector<std::u16string> paragraphs;
  } topics[] = {
      {u"Apples", {u"red apple pie . green pear"}},
      {u"Pears", {u"green pear tart", u"red wine"}},
      {u"Wine", {u"red wine and cheese . apple cider"}},
      {u"Cheese", {u"blue cheese", u"old cheese and bread"}},
      {u"Bread", {u"fresh bread . red apple"}},
      {u"Tea", {u"green tea", u"black tea and cake"}},
      {u"Cake", {u"apple cake . lemon cake"}},
      {u"Lemon", {u"lemon tart and lemon cake"}},
  };
  testkit::BookModel m;
  unsigned n = 0;
  for (const auto& t : topics)
    m.topics.push_back(testkit::makeTopic(std::u16string(1, char16_t(u'1' + n++)), t.title, t.paragraphs));
  return m;
}

struct Result {
  int code = -1;
  uint16_t count = 0;
  std::vector<unsigned> topics;
  std::vector<uint16_t> ranks;
  std::vector<uint32_t> positions;
};

// The book of v3_fixture.h, offsets worked by hand there.
using v3fix::offsetModel;

// Raw occurrence lists of words of offsetModel, by word.
testkit::V3Options lists(VektBook*, const testkit::Book& probe,
                         const std::vector<std::pair<std::u16string, std::vector<uint32_t>>>& words) {
  testkit::V3Options o;
  for (const auto& [word, positions] : words)
    o.rawLists[probe.id(word)] = testkit::enc::positionList(positions);
  return o;
}

class EvalTerm3Test : public termfix::TermTest {
 public:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  }
  VektBook* v2(const testkit::BookModel& m) {
    testkit::Book book = testkit::writeBook(m);
    testkit::addPostings(book);
    return openWithHeader(book);
  }
  // twoByteIds > 0: words past that many get 3-byte ids (a second word
  // list); kPastTheRange: 65,280 more words than the topics use, so that the
  // writer moves the last of them and "wine" to 3-byte ids by itself.
  static constexpr unsigned kPastTheRange = ~0u;
  VektBook* v3(const testkit::BookModel& model, const testkit::V3Options& vo = {}, unsigned twoByteIds = 0) {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    testkit::BookModel m = model;
    if (twoByteIds == kPastTheRange) {
      for (unsigned i = 0; i < 0xFF00; ++i) {
        std::u16string w = u"v";
        for (unsigned v = i, k = 0; k < 4; ++k, v /= 26) w += char16_t(u'a' + v % 26);
        m.extraWords.push_back(w);
      }
    } else {
      o.twoByteIds = twoByteIds;
    }
    v3book_ = testkit::writeBook(m, o);
    v3layout_ = testkit::addOccurrences(v3book_, vo);
    return openWithHeader(v3book_);
  }
  // Runs a query; the search object goes to *keep when given (the caller
  // closes it), else it is closed here.
  Result run(VektBook* b, const std::u16string& q, uint8_t mode, uint8_t rank,
             const std::vector<VektHistEntry>& history = {}, VektSearch** keep = nullptr) {
    VektQuery query{};
    query.text = w(q);
    query.mode = mode;
    query.where = where_;
    query.rank = rank;
    query.combine = 1;
    Result r;
    VektSearch* s = nullptr;
    r.code = Vekt_Search(b, &query, nullptr, 0, &r.count, &s, static_cast<uint16_t>(history.size()),
                         history.empty() ? nullptr : history.data(), u'h', nullptr, nullptr);
    if (s) {
      for (unsigned i = 0; i < s->hitCount; ++i) {
        r.topics.push_back(s->hits[i].topic & 0xFFFF);
        r.ranks.push_back(s->hits[i].rank);
        r.positions.push_back(s->hits[i].position);
      }
      if (keep)
        *keep = s;
      else
        Vekt_Srchclose(b, s);
    }
    return r;
  }
  uint8_t where_ = 255;  // where-flags of run()
  testkit::Book v3book_;
  testkit::V3Layout v3layout_;
};

// With 24 2-byte ids the cookery words from "old" on get 3-byte ids.
constexpr unsigned kSplit = 24;

// The cookery book's words on both sides of the split, so that every table
// below runs over both kinds of ids.
TEST_F(EvalTerm3Test, CookeryWordsOfBothKindsOfIds) {
  ASSERT_NE(v3(cookery(), {}, kSplit), nullptr);
  for (const char16_t* word : {u"and", u"apple", u"Apples", u"cake", u"cheese", u"lemon", u"LQATUS"})
    EXPECT_LE(v3book_.id(word), 0xFFFFu) << std::string(word, word + 3);
  for (const char16_t* word : {u"old", u"pear", u"red", u"tea", u"sh.5", u"ST1"})
    EXPECT_GE(v3book_.id(word), 0x10000u * v3book_.layout.n2) << std::string(word, word + 3);
}

class EvalTerm3Ids : public EvalTerm3Test, public testing::WithParamInterface<unsigned> {};
INSTANTIATE_TEST_SUITE_P(TwoAndThreeByteIds, EvalTerm3Ids,
                         testing::Values(0u, kSplit, EvalTerm3Test::kPastTheRange));

TEST_F(EvalTerm3Test, VocabularyPastTheTwoByteRange) {
  ASSERT_NE(v3(cookery(), {}, kPastTheRange), nullptr);
  EXPECT_EQ(v3book_.layout.n2, 0xFF);
  EXPECT_LE(v3book_.id(u"tea"), 0xFEFFu);
  EXPECT_GE(v3book_.id(u"wine"), 0xFF0000u);
  EXPECT_GE(v3book_.id(u"Wine"), 0xFF0000u);
}

// No phrase below spans a sentence end inside a line: there the versions
// differ (PhraseAcrossASentenceEndOnlyInAVersion2Book).
TEST_P(EvalTerm3Ids, SameHitTopicsAsAVersion2BookOfTheSameTopics) {
  VektBook* old = v2(cookery());
  VektBook* now = v3(cookery(), {}, GetParam());
  ASSERT_NE(old, nullptr);
  ASSERT_NE(now, nullptr);
  // The history holds an earlier search of "apple" on each book.
  static const char16_t kHistory[] = u"apple";
  auto earlier = [&](VektBook* b) {
    VektQuery query{};
    query.text = reinterpret_cast<const VektWchar*>(kHistory);
    query.mode = 3;
    query.where = 255;
    query.combine = 1;
    VektSearch* s = nullptr;
    uint16_t count = 0;
    EXPECT_EQ(Vekt_Search(b, &query, nullptr, 0, &count, &s, 0, nullptr, u'h', nullptr, nullptr), 0);
    return std::vector<VektHistEntry>{{reinterpret_cast<const VektWchar*>(kHistory), s}};
  };
  const std::vector<VektHistEntry> oldHistory = earlier(old), nowHistory = earlier(now);
  // Topics in mode 3 (fuzzy, window 5); mode 1 (exact case, adjacent words)
  // finds the same unless `exact` says otherwise.
  struct Case {
    std::u16string query;
    std::vector<unsigned> topics;
    std::optional<std::vector<unsigned>> exact;
  };
  const Case cases[] = {
      {u"apple", {1, 3, 5, 7}},
      {u"red apple", {1, 5}},  // a phrase
      {u"apple & red", {1, 3, 5}},
      {u"apple | lemon", {1, 3, 5, 7, 8}},
      {u"cake ! lemon", {6}},
      {u"lemon cake", {7, 8}},
      {u"apple cake", {7}},
      {u"red, tart", {1, 2, 3, 5, 8}},  // two comma groups
      {u"appl*", {1, 3, 5, 7}},         // a wildcard
      {u"pea*", {1, 2}},                // a wildcard in the 3-byte list
      {u"green pear", {1, 2}},          // a phrase across both kinds of ids
      {u"cheese & red", {3}},
      {u"red wine", {2, 3}},  // beside the words past the 2-byte range
      {u"pears", {2}, {{}}},  // a title word, capitalised in the text
      {u"Pears", {2}},
      {u"cheese bread", {4}, {{}}},  // three words apart
      {u"tea cake", {6}, {{}}},
      {u"zzz", {}},
      {u"h1", {1, 3, 5, 7}},  // a history reference
  };
  for (const Case& c : cases)
    for (uint8_t mode : {1, 3})
      for (uint8_t rank : {0, 1}) {
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()) + " mode " + std::to_string(mode) +
                     " rank " + std::to_string(rank));
        const bool hist = c.query[0] == u'h';
        const Result a = run(old, c.query, mode, rank, hist ? oldHistory : std::vector<VektHistEntry>{});
        const Result b = run(now, c.query, mode, rank, hist ? nowHistory : std::vector<VektHistEntry>{});
        EXPECT_EQ(b.code, a.code);
        EXPECT_EQ(b.count, a.count);
        std::vector<unsigned> sorted = b.topics;
        std::sort(sorted.begin(), sorted.end());
        const std::vector<unsigned> expected = mode == 1 && c.exact ? *c.exact : c.topics;
        EXPECT_EQ(sorted, expected);
        if (!rank) {
          EXPECT_EQ(b.topics, a.topics);  // book order
        } else {
          std::vector<unsigned> other = a.topics;
          std::sort(other.begin(), other.end());
          EXPECT_EQ(sorted, other);
        }
      }
  Vekt_Srchclose(old, oldHistory[0].search);
  Vekt_Srchclose(now, nowHistory[0].search);
}

// An empty line is a text line and takes an offset: hits after one are found
// in both versions, where the empty line opens a record or sits between two
// lines of text.
TEST_F(EvalTerm3Test, EmptyLinesBeforeHitsGiveTheSameTopicsInBothVersions) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Apples", {u"green pear"}));
  m.topics[0].records[0].lines.push_back(testkit::rawLine({}));
  m.topics[0].records[0].lines.push_back(testkit::textLine(u"red apple pie"));
  m.topics.push_back(testkit::makeTopic(u"2", u"Pears", {u"pear tart"}));
  m.topics[1].records.push_back({{testkit::rawLine({}), testkit::textLine(u"red apple")}});
  m.topics.push_back(testkit::makeTopic(u"3", u"Cake", {u"lemon cake"}));
  VektBook* old = v2(m);
  VektBook* now = v3(m);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(now, nullptr);
  const struct {
    std::u16string query;
    std::vector<unsigned> topics;
  } cases[] = {
      {u"apple", {1, 2}},        {u"red apple", {1, 2}}, {u"apple pie", {1}},
      {u"pear & apple", {1, 2}}, {u"cake", {3}},
  };
  for (const auto& c : cases)
    for (uint8_t mode : {1, 3})
      for (uint8_t rank : {0, 1}) {
        SCOPED_TRACE(std::string(c.query.begin(), c.query.end()) + " mode " + std::to_string(mode) +
                     " rank " + std::to_string(rank));
        for (VektBook* b : {old, now}) {
          const Result r = run(b, c.query, mode, rank);
          EXPECT_EQ(r.code, 0);
          std::vector<unsigned> sorted = r.topics;
          std::sort(sorted.begin(), sorted.end());
          EXPECT_EQ(sorted, c.topics) << (b == old ? "version 1.2" : "version 3");
        }
      }
}

// Mode 4 without ranking marks the records of every position where a comma
// group matches: all its words within one position step, in either order.
TEST_F(EvalTerm3Test, GroupsMatchWithinTheirWindow) {
  const testkit::Book probe = testkit::writeBook(offsetModel(), v3fix::v3Options());
  struct Case {
    const char* what;
    std::u16string query;
    std::vector<std::pair<std::u16string, std::vector<uint32_t>>> positions;
    std::vector<unsigned> topics;
  };
  const Case cases[] = {
      {"same position", u"alpha beta", {{u"alpha", {21}}, {u"beta", {21}}}, {1}},
      {"one step, either order", u"alpha beta", {{u"alpha", {22}}, {u"beta", {21}}}, {1}},
      {"two steps apart", u"alpha beta", {{u"alpha", {21}}, {u"beta", {23}}}, {}},
      {"a later pair", u"alpha beta", {{u"alpha", {21, 28}}, {u"beta", {29}}}, {2}},
      {"three words over three positions",
       u"alpha beta gamma",
       {{u"alpha", {28}}, {u"beta", {29}}, {u"gamma", {30}}},
       {}},
      {"three words over two positions",
       u"alpha beta gamma",
       {{u"alpha", {28}}, {u"beta", {29}}, {u"gamma", {29}}},
       {2}},
      {"either of two comma groups", u"alpha, gamma", {{u"alpha", {21}}, {u"gamma", {28}}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VektBook* b = v3(offsetModel(), lists(nullptr, probe, c.positions));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(run(b, c.query, 4, 0).topics, c.topics);
  }
}

// The weight of a group: T = L(N / 8), j = L(the rarest usable word's total
// list bytes); T - j when j < T, else 1. N is patched to 80000 (T = 14).
TEST_F(EvalTerm3Test, GroupWeightFromTheRarestWord) {
  const testkit::Book probe = testkit::writeBook(offsetModel(), v3fix::v3Options());
  // A step to 21, then empty 32-byte bit runs (33 bytes each) as padding.
  auto padded = [](unsigned runs) {
    std::vector<uint8_t> bytes = {20};
    for (unsigned i = 0; i < runs; ++i) {
      bytes.push_back(0xFF);
      bytes.insert(bytes.end(), 32, 0);
    }
    return bytes;
  };
  const struct {
    unsigned runs;
    size_t total;
    uint8_t weight;
  } cases[] = {
      {3, 100, 7},      // L(100) = 7
      {600, 19801, 1},  // L(19801) = 15, not below 14
  };
  for (const auto& c : cases) {
    testkit::V3Options vo;
    vo.rawLists[probe.id(u"alpha")] = padded(c.runs);
    ASSERT_EQ(vo.rawLists.begin()->second.size(), c.total);
    VektBook* b = v3(offsetModel(), vo);
    v3book_.putU32(1, static_cast<uint16_t>(v3layout_.groupDirOffset + 4 + 12 + 8), 80000);
    b = openWithHeader(v3book_);
    ASSERT_NE(b, nullptr);
    VektSearch* s = nullptr;
    const Result r = run(b, u"alpha", 3, 1, {}, &s);
    EXPECT_EQ(r.topics, (std::vector<unsigned>{1}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nodes[s->root].words[0].weight, c.weight) << c.total;
    Vekt_Srchclose(b, s);
  }
}

// Mode 4 ranks by region: index entries weigh 8, titles 5, text 1.
// Records: 1 header; 2 topic 1 {sh.1, ST1 alpha, " beta"}; 3 topic 2 {sh.2,
// ST1 Second, SIx alpha, " alpha gamma"}; 4 topic 3 {sh.3, ST1 Third,
// " alpha"}. Offsets by hand: index entry 4 (record 3); titles 7, 10
// (record 2), 13, 16, 19, 22; text: record 2's line 27, record 3's 32,
// record 4's 37. alpha: 4, 10, 32, 37.
// Gains: topic 1: 5; topic 2: 8 + 1 = 9; topic 3: 1. Three topics have a
// gain: w = L(3) - L(3) + 1 = 1. Topic weights L(4 / 1) = 3.
// rank = (4000 / s) x 16 / 3: topic 2 444 x 16 / 3 = 2368; topic 1
// 800 x 16 / 3 = 4266; topic 3 4000 x 16 / 3 = 21333. A topic's position is
// its first in its best region.
testkit::BookModel regions() {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"alpha", {u"beta"}));
  testkit::Topic t2 = testkit::makeTopic(u"2", u"Second", {u"alpha gamma"});
  t2.records[0].lines.insert(t2.records[0].lines.begin() + 2, testkit::taggedLine({u"SIx", u"alpha"}));
  m.topics.push_back(t2);
  m.topics.push_back(testkit::makeTopic(u"3", u"Third", {u"alpha"}));
  return m;
}

TEST_F(EvalTerm3Test, RegionWeightsOfModeFourWorkedByHand) {
  VektBook* b = v3(regions());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(v3layout_.positions.at(v3book_.id(u"alpha")), (std::vector<uint32_t>{4, 10, 32, 37}));
  VektSearch* s = nullptr;
  const Result r = run(b, u"alpha", 4, 1, {}, &s);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.topics, (std::vector<unsigned>{2, 1, 3}));
  EXPECT_EQ(r.ranks, (std::vector<uint16_t>{2368, 4266, 21333}));
  EXPECT_EQ(r.positions, (std::vector<uint32_t>{4, 10, 37}));
  // The hit walk goes to the line of each topic's best position, and the
  // mask marks the word there.
  ASSERT_NE(s, nullptr);
  const struct {
    int topic;
    const char16_t* line;
  } walk[] = {{2, u"SIx alpha"}, {1, u"alpha"}, {3, u" alpha"}};
  for (const auto& w : walk) {
    ASSERT_EQ(Vekt_Nxtht(b, s, 0, 1), 0);
    EXPECT_EQ(Vekt_Qrytopic(b), w.topic);
    VektWchar line[VEKT_LINE_UNITS];
    ASSERT_EQ(Vekt_Getln(b, s, line, 0), 0);
    const std::u16string text(reinterpret_cast<const char16_t*>(line + 1), line[0]);
    const size_t at = text.find(u"alpha");
    ASSERT_NE(at, std::u16string::npos) << std::string(text.begin(), text.end());
    uint8_t mask[VEKT_MASK_BYTES] = {};
    EXPECT_EQ(Vekt_Htmsk(b, s, mask, 0), 0);
    for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(mask[i + 1], i >= at && i < at + 5 ? 1 : 0) << i;
  }
  EXPECT_EQ(Vekt_Nxtht(b, s, 0, 1), 1);
  Vekt_Srchclose(b, s);
}

// Equal region weights keep a topic's lower position. Records: 1 header;
// 2 topic 1 {sh.1, ST1 One, " beta alpha"}; 3 topic 1 {" alpha"}; 4 topic 2
// {sh.2, ST1 Two, SIx alpha, SIy alpha, " gamma"}. Offsets by hand: index
// entries 4, 7; titles 10, 13, 16, 19; text: record 2 heading 21, title 23,
// line 24; record 3 line 25; record 4 heading 27, title 29, line 30. alpha:
// 4, 7 (topic 2), 24, 25 (topic 1). Gains: topic 1 1 + 1 = 2, topic 2
// 8 + 8 = 16; w = L(2) - L(2) + 1 = 1; topic weights L(4 / 2) = 2 and
// L(4 / 1) = 3; ranks (4000 / 16) x 16 / 3 = 1333 and (4000 / 2) x 16 / 2 =
// 16000.
TEST_F(EvalTerm3Test, ModeFourTiesKeepTheLowerPosition) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"One", {u"beta alpha", u"alpha"}));
  testkit::Topic t2 = testkit::makeTopic(u"2", u"Two", {u"gamma"});
  t2.records[0].lines.insert(t2.records[0].lines.begin() + 2, {testkit::taggedLine({u"SIx", u"alpha"}),
                                                               testkit::taggedLine({u"SIy", u"alpha"})});
  m.topics.push_back(t2);
  VektBook* b = v3(m);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(v3layout_.positions.at(v3book_.id(u"alpha")), (std::vector<uint32_t>{4, 7, 24, 25}));
  const Result r = run(b, u"alpha", 4, 1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.topics, (std::vector<unsigned>{2, 1}));
  EXPECT_EQ(r.ranks, (std::vector<uint16_t>{1333, 16000}));
  EXPECT_EQ(r.positions, (std::vector<uint32_t>{4, 24}));
}

// A phrase across a sentence end inside a line: a version 1.2 book matches
// its words token by token, so "again . every" is found there; in a version
// 3 book the sentence end's gap of 2 puts "every" two positions after
// "again" and ".", beyond a comma group's window of 1, so it is not. Each
// follows its own position rules, and this is where the two versions of the
// same text list different topics. A phrase that ends at the sentence end,
// or leaves it out, is the same on both.
TEST_F(EvalTerm3Test, PhraseAcrossASentenceEndOnlyInAVersion2Book) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"One", {u"say it again ! every time"}));
  m.topics.push_back(testkit::makeTopic(u"2", u"Two", {u"say it again . every time"}));
  VektBook* old = v2(m);
  VektBook* now = v3(m);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(now, nullptr);
  const struct {
    const char16_t* query;
    std::vector<unsigned> v2, v3;
  } cases[] = {
      {u"again '!' every", {1}, {}},  // the quoted '!' is the word, not NOT
      {u"again . every", {2}, {}},   {u"again '!'", {1}, {1}},
      {u"again .", {2}, {2}},        {u"again every", {}, {}},
  };
  for (const auto& c : cases)
    for (uint8_t mode : {1, 3}) {
      SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)) + " mode " +
                   std::to_string(mode));
      EXPECT_EQ(run(old, c.query, mode, 0).topics, c.v2);
      EXPECT_EQ(run(now, c.query, mode, 0).topics, c.v3);
    }
}

// Where-flags narrower than all classes (the dialog's check boxes give
// titles 0x04 and text 0x08; index entries are 0x02), on the book above:
// alpha in topic 1's title (10), topic 2's index entry (4) and text (32),
// topic 3's text (37). A version 1.2 book in mode 3 and the version 3 book
// in modes 3 and 4 list the topics with a hit in the classes let in; mode 4
// ranks each by its best position let in, and every listed topic is walked
// to a line where the mask marks alpha.
TEST_F(EvalTerm3Test, WhereFlagsNarrowerThanAllClasses) {
  VektBook* old = v2(regions());
  VektBook* now = v3(regions());
  ASSERT_NE(old, nullptr);
  ASSERT_NE(now, nullptr);
  const struct {
    uint8_t where;
    std::vector<unsigned> topics;
    std::vector<uint32_t> positions;  // of mode 4, by topic
  } cases[] = {
      {0x04, {1}, {10}},       {0x08, {2, 3}, {32, 37}}, {0x02, {2}, {4}}, {0x0C, {1, 2, 3}, {10, 32, 37}},
      {0x0A, {2, 3}, {4, 37}},
  };
  const struct {
    VektBook* b;
    uint8_t mode;
  } runs[] = {{old, 3}, {now, 3}, {now, 4}};
  for (const auto& c : cases)
    for (const auto& on : runs)
      for (uint8_t rank : {0, 1}) {
        SCOPED_TRACE("where " + std::to_string(c.where) + (on.b == old ? " v1.2" : " v3") + " mode " +
                     std::to_string(on.mode) + " rank " + std::to_string(rank));
        where_ = c.where;
        VektSearch* s = nullptr;
        const Result r = run(on.b, u"alpha", on.mode, rank, {}, &s);
        ASSERT_EQ(r.code, 0);
        std::vector<std::pair<unsigned, uint32_t>> found;
        for (size_t i = 0; i < r.topics.size(); ++i) found.emplace_back(r.topics[i], r.positions[i]);
        std::sort(found.begin(), found.end());
        std::vector<unsigned> topics;
        for (const auto& f : found) topics.push_back(f.first);
        EXPECT_EQ(topics, c.topics);
        if (on.mode == 4 && rank && topics == c.topics) {
          for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].second, c.positions[i]) << found[i].first;
        }
        if (!s) continue;
        for (size_t i = 0; i < r.topics.size(); ++i) {
          ASSERT_EQ(Vekt_Nxtht(on.b, s, 0, 1), 0) << r.topics[i];
          EXPECT_EQ(unsigned(Vekt_Qrytopic(on.b)), r.topics[i]);
          VektWchar line[VEKT_LINE_UNITS];
          ASSERT_EQ(Vekt_Getln(on.b, s, line, 0), 0);
          const std::u16string text(reinterpret_cast<const char16_t*>(line + 1), line[0]);
          const size_t at = text.find(u"alpha");
          ASSERT_NE(at, std::u16string::npos) << std::string(text.begin(), text.end());
          uint8_t mask[VEKT_MASK_BYTES] = {};
          EXPECT_EQ(Vekt_Htmsk(on.b, s, mask, 0), 0) << std::string(text.begin(), text.end());
          EXPECT_EQ(mask[at + 1], 1);
        }
        EXPECT_EQ(Vekt_Nxtht(on.b, s, 0, 1), 1);
        Vekt_Srchclose(on.b, s);
      }
}

// Walking hit topics and lines and the highlight masks give the same answers
// on both versions of the book (for phrases that span no sentence end).
TEST_P(EvalTerm3Ids, HitWalkAndMasksAsOnAVersion2Book) {
  VektBook* books[2] = {v2(cookery()), v3(cookery(), {}, GetParam())};
  for (const char16_t* q : {u"apple", u"red apple", u"lemon cake | tea", u"cake ! lemon", u"green pear"})
    for (uint8_t rank : {0, 1}) {
      SCOPED_TRACE(std::string(q, q + std::char_traits<char16_t>::length(q)) + " rank " +
                   std::to_string(rank));
      std::vector<std::u16string> walked[2];
      for (int v = 0; v < 2; ++v) {
        VektBook* b = books[v];
        VektSearch* s = nullptr;
        run(b, q, 3, rank, {}, &s);
        ASSERT_NE(s, nullptr);
        for (int guard = 0; guard < 20 && Vekt_Nxtht(b, s, 0, 1) == 0; ++guard) {
          std::u16string topic = u"topic " + std::u16string(1, char16_t(u'0' + Vekt_Qrytopic(b))) + u":";
          VektWchar line[VEKT_LINE_UNITS];
          for (int n = 0; n < 20 && Vekt_Nxthl(b, s, 1) == 0 && Vekt_Getln(b, s, line, 0) == 0; ++n) {
            uint8_t mask[VEKT_MASK_BYTES] = {};
            Vekt_Htmsk(b, s, mask, 0);
            topic += u" [";
            for (unsigned i = 1; i <= line[0]; ++i)
              topic += mask[i] ? char16_t(line[i] - u'a' + u'A') : char16_t(line[i]);
            topic += u"]";
          }
          walked[v].push_back(topic);
        }
        Vekt_Srchclose(b, s);
      }
      EXPECT_FALSE(walked[0].empty());
      EXPECT_EQ(walked[1], walked[0]);
    }
}

// Headings of a version 3 book are found through the occurrences of their
// tag word "sh." + id.
TEST_P(EvalTerm3Ids, TopicIdsThroughOccurrenceLists) {
  VektBook* b = v3(cookery(), {}, GetParam());
  ASSERT_NE(b, nullptr);
  auto id = [](const char16_t* s) { return reinterpret_cast<const VektWchar*>(s); };
  const struct {
    const char16_t* id;
    int result;
    int topic;
  } cases[] = {{u"5", 0, 5}, {u"1", 0, 1}, {u"8", 0, 8}, {u"9", 1, -1}, {u"LAST", 0, 8}, {u"", 1, -1}};
  for (const auto& c : cases) {
    ASSERT_EQ(Vekt_Loctopic(b, 3), 0);
    EXPECT_EQ(Vekt_Settpcid(b, id(c.id)), c.result);
    EXPECT_EQ(Vekt_Qrytopic(b), c.topic < 0 ? 3 : c.topic);
  }
  VektWchar out[VEKT_LINE_UNITS] = {};
  ASSERT_EQ(Vekt_Loctopic(b, 6), 0);
  EXPECT_EQ(Vekt_Gettpcid(b, out), 0);
  EXPECT_EQ(out[0], u'6');
  // A heading word whose occurrence list is lost is not found.
  const uint32_t sh5 = v3book_.id(u"sh.5");
  const testkit::OccPlace place = v3layout_.places.at(sh5);
  v3book_.putByte(place.page, static_cast<uint16_t>(place.offset + 1), 0);  // a list of length 0
  b = openWithHeader(v3book_);
  EXPECT_EQ(Vekt_Settpcid(b, id(u"5")), 1);
  EXPECT_EQ(Vekt_Settpcid(b, id(u"4")), 0);
}

// A topic filter, the hit limit of a filtered term (total list bytes above
// hitLimit x 5 / 8), and a position that the offset table no longer leads to.
TEST_F(EvalTerm3Test, FilterHitLimitAndPositionErrors) {
  VektBook* b = v3(cookery());
  ASSERT_NE(b, nullptr);
  const uint32_t total = v3layout_.places.at(v3book_.id(u"apple")).length;
  const auto limit = static_cast<uint16_t>((total * 8 + 4) / 5);  // the least with limit x 5 / 8 >= total
  static const uint8_t kOdd[2] = {0x54, 0x00};                    // topics 1, 3, 5
  const VektTopicFilter odd{9, kOdd};
  uint16_t count = 0;
  auto search = [&](VektBook* book, const VektTopicFilter* filter, uint16_t limit,
                    std::vector<unsigned>* topics) {
    VektQuery query{};
    const std::u16string q = u"apple";
    query.text = w(q);
    query.mode = 3;
    query.where = 255;
    query.combine = 1;
    count = 0xEEEE;
    VektSearch* s = nullptr;
    const int r = Vekt_Search(book, &query, filter, limit, &count, &s, 0, nullptr, u'h', nullptr, nullptr);
    if (s) {
      for (unsigned i = 0; i < s->hitCount; ++i) topics->push_back(s->hits[i].topic);
      Vekt_Srchclose(book, s);
    }
    return r;
  };
  std::vector<unsigned> topics;
  EXPECT_EQ(search(b, &odd, 0, &topics), 0);
  EXPECT_EQ(topics, (std::vector<unsigned>{1, 3, 5}));
  topics.clear();
  EXPECT_EQ(search(b, &odd, limit, &topics), 0);
  EXPECT_EQ(topics, (std::vector<unsigned>{1, 3, 5}));
  topics.clear();
  EXPECT_EQ(search(b, &odd, static_cast<uint16_t>(limit - 1), &topics), VEKT_E_HITLIMIT);
  EXPECT_TRUE(topics.empty());
  EXPECT_EQ(count, total);  // the total the limit was measured against
  // Record 2 (topic 1) starts three offsets early: its line is not found.
  const uint16_t field = 4 + 16 * 1 + 8;
  v3book_.putU32(v3layout_.offsetPages[0], field, v3layout_.textValue[1] - 3);
  b = openWithHeader(v3book_);
  EXPECT_EQ(search(b, nullptr, 0, &topics), VEKT_E_OFFTOPIC);
  EXPECT_TRUE(topics.empty());
}

// A word in 1,500 topics: the rank records of one term outgrow what the
// 200 KB pool could hold (28 to a page), and the search still ranks them.
TEST_F(EvalTerm3Test, ManyHitTopicsOnTheSessionPool) {
  testkit::BookModel m;
  for (unsigned t = 1; t <= 1500; ++t) {
    const std::string id = std::to_string(t);
    m.topics.push_back(
        testkit::makeTopic(std::u16string(id.begin(), id.end()), u"t", {t % 2 ? u"alpha beta" : u"alpha"}));
  }
  VektBook* b = v3(m, {});
  ASSERT_NE(b, nullptr);
  const Result ranked = run(b, u"alpha", 3, 1);
  EXPECT_EQ(ranked.code, 0);
  EXPECT_EQ(ranked.count, 400);
  const Result all = run(b, u"alpha", 3, 0);
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.count, 1500);
}

// "w*" over a book of 8,000 words that begin with w: one cursor per word,
// more than the 200 KB pool's pages could hold (170 to a page), and the
// search still answers with the topics a version 1.2 book of the same text
// gives. Of topics 1 to 400 every fifth holds none of the words, the others
// 25 each.
TEST_F(EvalTerm3Test, AWideWildcardOnTheSessionPool) {
  testkit::BookModel m;
  std::vector<unsigned> withWords;
  unsigned word = 0;
  for (unsigned t = 1; t <= 400; ++t) {
    std::u16string text = u"plain";
    if (t % 5 != 0) {
      withWords.push_back(t);
      for (unsigned k = 0; k < 25; ++k, ++word) {
        text += u" w";
        for (unsigned v = word, i = 0; i < 3; ++i, v /= 26) text += char16_t(u'a' + v % 26);
      }
    }
    const std::string id = std::to_string(t);
    m.topics.push_back(testkit::makeTopic(std::u16string(id.begin(), id.end()), u"t", {text}));
  }
  ASSERT_EQ(word, 8000u);
  VektBook* old = v2(m);
  VektBook* now = v3(m);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(now, nullptr);
  for (uint8_t rank : {0, 1}) {
    SCOPED_TRACE(int(rank));
    const Result a = run(old, u"w*", 3, rank);
    const Result b = run(now, u"w*", 3, rank);
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(b.code, 0);
    EXPECT_EQ(b.count, 320);
    std::vector<unsigned> sorted = b.topics;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, withWords);
  }
}

}  // namespace
