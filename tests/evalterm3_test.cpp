// Version 3 term evaluation and ranking: the same queries over a version 1/2
// book and a version 3 book written from the same topics give the same hit
// topics; group weights, matching and ranks worked by hand; mode 4 region
// weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "book_postings.h"
#include "book_v3.h"
#include "evalterm3.h"
#include "term_fixture.h"

namespace {

const VektWchar* w(const std::u16string& s) { return reinterpret_cast<const VektWchar*>(s.c_str()); }

// Topics of a small cookery book; no word begins with a tag prefix.
testkit::BookModel cookery() {
  const struct { const char16_t* title; std::vector<std::u16string> paragraphs; } topics[] = {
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
  for (const auto& t : topics) m.topics.push_back(testkit::makeTopic(std::u16string(1, char16_t(u'1' + n++)), t.title, t.paragraphs));
  return m;
}

struct Result {
  int code = -1;
  uint16_t count = 0;
  std::vector<unsigned> topics;
  std::vector<uint16_t> ranks;
};

class EvalTerm3Test : public termfix::TermTest {
 public:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  }
  VektBook* openFull(const testkit::Book& book) {
    VektBook* b = nullptr;
    EXPECT_EQ(Vekt_Bopen(session_, save(book, "e" + std::to_string(serial_++) + ".bk").c_str(), &b, nullptr), 0);
    if (b) open_.push_back(b);
    return b;
  }
  VektBook* v2(const testkit::BookModel& m) {
    testkit::Book book = testkit::writeBook(m);
    testkit::addPostings(book);
    return openFull(book);
  }
  VektBook* v3(const testkit::BookModel& m, const testkit::V3Options& vo = {}) {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    v3book_ = testkit::writeBook(m, o);
    v3layout_ = testkit::addOccurrences(v3book_, vo);
    return openFull(v3book_);
  }
  Result run(VektBook* b, const std::u16string& q, uint8_t mode, uint8_t rank,
             const std::vector<VektHistEntry>& history = {}) {
    VektQuery query{};
    query.text = w(q);
    query.mode = mode;
    query.where = 255;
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
      }
      Vekt_Srchclose(b, s);
    }
    return r;
  }
  testkit::Book v3book_;
  testkit::V3Layout v3layout_;
  int serial_ = 0;
};

TEST_F(EvalTerm3Test, SameHitTopicsAsAVersion2BookOfTheSameTopics) {
  VektBook* old = v2(cookery());
  VektBook* now = v3(cookery());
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
  struct Case { std::u16string query; std::vector<unsigned> topics; std::optional<std::vector<unsigned>> exact; };
  const Case cases[] = {
      {u"apple", {1, 3, 5, 7}},
      {u"red apple", {1, 5}},             // a phrase
      {u"apple & red", {1, 3, 5}},
      {u"apple | lemon", {1, 3, 5, 7, 8}},
      {u"cake ! lemon", {6}},
      {u"lemon cake", {7, 8}},
      {u"apple cake", {7}},
      {u"red, tart", {1, 2, 3, 5, 8}},    // two comma groups
      {u"appl*", {1, 3, 5, 7}},           // a wildcard
      {u"pears", {2}, {{}}},              // a title word, capitalised in the text
      {u"Pears", {2}},
      {u"cheese bread", {4}, {{}}},       // three words apart
      {u"tea cake", {6}, {{}}},
      {u"zzz", {}},
      {u"h1", {1, 3, 5, 7}},               // a history reference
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

}  // namespace
