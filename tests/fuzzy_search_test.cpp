// Fuzzy searches through the linguistic library, end to end: an English book
// with postings, its lexicon named by its header topic and found in the
// plug-in's folder, searched with Vekt_Search. A fuzzy search finds the true
// forms of a word the book lacks, and not the unrelated words that the
// dictionary's affix flags build from a short base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_postings.h"
#include "term_fixture.h"

namespace {

class FuzzySearch : public termfix::TermTest {
 public:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
    testkit::BookModel m;
    m.header = testkit::headerTopic({}, u"LXYZUS");  // lexicon QATUS: US English
    const char16_t* texts[] = {u"a goth", u"she goes home", u"the tee box", u"a tooth ached",
                               u"my bed", u"it is so",      u"two women"};
    for (unsigned t = 0; t < std::size(texts); ++t)
      m.topics.push_back(testkit::makeTopic(std::u16string(1, char16_t(u'1' + t)), u"t", {texts[t]}));
    testkit::Book written = testkit::writeBook(m);
    testkit::addPostings(written);
    ASSERT_EQ(Vekt_Bopen(session_, save(written, "fuzzy.bk").c_str(), &book_, nullptr), 0);
    ASSERT_STREQ(book_->lexName, "QATUS");
    ASSERT_EQ(Vekt_Setlexpath(book_, TAVIK_PLUGIN_DIR), 0);
  }
  void TearDown() override {
    if (book_) {
      EXPECT_EQ(Vekt_Close(book_), 0);
    }
    TermTest::TearDown();
  }

  // Topics a search finds, in book order.
  std::vector<unsigned> topics(const std::u16string& q, uint8_t mode) {
    VektQuery query{};
    query.text = reinterpret_cast<const VektWchar*>(q.c_str());
    query.mode = mode;
    query.where = 255;
    query.combine = 1;
    uint16_t count = 0, extra1 = 0;
    uint32_t extra2 = 0;
    VektSearch* s = nullptr;
    EXPECT_EQ(Vekt_Search(book_, &query, nullptr, 0, &count, &s, 0, nullptr, u'h', &extra1, &extra2), 0);
    std::vector<unsigned> out;
    if (!s) return out;
    for (unsigned i = 0; i < s->hitCount; ++i) out.push_back(s->hits[i].topic & 0xFFFF);
    EXPECT_EQ(Vekt_Srchclose(book_, s), 0);
    return out;
  }

  VektBook* book_ = nullptr;
};

TEST_F(FuzzySearch, FindsTrueFormsOnly) {
  const struct {
    const char16_t* query;
    std::vector<unsigned> fuzzy;  // topics of a fuzzy search (mode 3)
  } cases[] = {
      {u"went", {2}},   // goes, not goth
      {u"teeth", {4}},  // tooth, not tee
      {u"be", {6}},     // is, not bed
      {u"woman", {7}},  // women: a rule the exception lists leave out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)));
    EXPECT_EQ(topics(c.query, 3), c.fuzzy);
    // None of these words is in the book: an exact search finds nothing.
    EXPECT_EQ(topics(c.query, 1), std::vector<unsigned>{});
  }
}

}  // namespace
