// Double-byte queries: runs of double-byte letters set off by blanks and
// compound words split through the book's compound table.
#include <gtest/gtest.h>

#include <functional>

#include "book_compound.h"
#include "book_writer.h"
#include "query_fixture.h"
#include "storage/book.h"
#include "storage/bytes.h"

using namespace queryfix;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Words of the fixture book. Compounds: NIHONGO = NIHON + GO,
// GAKKO2 = NIHONGO + GAKKO (so it splits into three leaves).
const std::u16string kNihon = u"\u65E5\u672C";
const std::u16string kGo = u"\u8A9E";
const std::u16string kNihongo = kNihon + kGo;
const std::u16string kGakko = u"\u5B66\u6821";
const std::u16string kSchool = kNihongo + kGakko;
const std::u16string kLoop = u"\u8F2A";  // compound of itself and kGo

// A chain of ten compounds whose leaves are eleven kana.
std::u16string chainWord(int k) { return std::u16string(1, char16_t(0x4E00 + k)) + u"\u4E8C"; }
std::u16string leaf(int k) { return std::u16string(1, char16_t(0x3041 + 2 * k)); }

class DbcsQueryTest : public QuerySession {
 protected:
  void SetUp() override {
    openSession(932);
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", u"First", {u"hello world"}));
    m.extraWords = {kNihon, kGo, kNihongo, kGakko, kSchool, kLoop};
    for (int k = 0; k < 10; ++k) m.extraWords.push_back(chainWord(k));
    for (int k = 0; k < 11; ++k) m.extraWords.push_back(leaf(k));
    testkit::BookOptions opt;
    opt.version = testkit::BookVersion::v1_3;
    testkit::Book b = testkit::writeBook(m, opt);

    // Entries {compound, first part, second part}, spread over two pages.
    std::vector<testkit::CompoundEntry> entries = {
        {kSchool, kNihongo, kGakko},
        {kLoop, kLoop, kGo},
    };
    for (int k = 0; k < 10; ++k)
      entries.push_back({chainWord(k), leaf(k), k < 9 ? chainWord(k + 1) : leaf(10)});
    entries.push_back({kNihongo, kNihon, kGo});  // on the second page
    const auto table = testkit::addCompounds(b, entries, static_cast<unsigned>(entries.size() - 1));
    ASSERT_EQ(table.pages.size(), 2u);
    const uint16_t first = table.pages[0], second = table.pages[1];
    auto put = [&](uint16_t page, unsigned offset, uint16_t v) {
      b.putU16(page, static_cast<uint16_t>(offset), v);
    };
    corrupt(put, first, second);
    const std::string path = (dir_ / "dbcs.bk").string();
    b.save(path);
    ASSERT_EQ(Vektqbopen(session_, path.c_str(), &book_, nullptr), 0);
  }
  void TearDown() override {
    if (book_) Vekt_Close(book_);
    QuerySession::TearDown();
  }
  using PutU16 = std::function<void(uint16_t page, unsigned offset, uint16_t value)>;
  // Lets a test break the compound table before the book is saved.
  virtual void corrupt(const PutU16&, uint16_t /*first*/, uint16_t /*second*/) {}

  struct Result {
    int code;
    std::u16string query;
    int16_t split;
    std::string err;
  };
  Result rewrite(const std::u16string& q, int flag = 0) {
    SearchHolder h(session_);
    h.setQuery(q);
    h.s->split = 7;
    CaptureStderr();
    const int code =
        Vekt_framed(book_->frame, "Vekt_Search", [&] { return Vekt_dbcsquery(session_, book_, h.s, flag); });
    const std::string err = GetCapturedStderr();
    return {code, u16(h.s->query, Vekt_wstrlen(h.s->query)), h.s->split, err};
  }

  VektBook* book_ = nullptr;
};

TEST_F(DbcsQueryTest, RunsAreSetOffAndCompoundsSplit) {
  const std::u16string sp = u" ";
  struct {
    std::u16string query, want;
  } const cases[] = {
      {kGakko, kGakko},                     // not a compound: unchanged
      {kNihon, kNihon},                     // a part only
      {u"abc" + kGakko, u"abc " + kGakko},  // blank before a run after Latin
      {kGakko + u"abc", kGakko + u" abc"},  // and after it
      {kGakko + u"*", kGakko + u"*"},       // wildcards stay attached
      {u"?" + kGakko, u"?" + kGakko},
      {kGakko + u"\uFF0A", kGakko + u"\uFF0A"},  // full-width too
      {kGakko + u" | " + kNihon, kGakko + u" | " + kNihon},
      {kNihongo, kNihon + sp + kGo},               // found on the table's second page
      {kSchool, kNihon + sp + kGo + sp + kGakko},  // a part that is itself a compound
      {u"x" + kSchool + u"y", u"x " + kNihon + sp + kGo + sp + kGakko + u" y"},
      {u"a\u3000b", u"a\u3000b"},  // U+3000 never joins a run
      {kGakko + u"\u3000" + kGakko, kGakko + u"\u3000" + kGakko},
      {u"plain latin", u"plain latin"},
  };
  for (const auto& c : cases) {
    const Result r = rewrite(c.query);
    EXPECT_EQ(r.code, 0) << narrow(c.query);
    EXPECT_EQ(narrow(r.query), narrow(c.want)) << narrow(c.query);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(DbcsQueryTest, TheSplitFlagIsSetOnlyWhenAsked) {
  EXPECT_EQ(rewrite(kSchool, 0).split, 0);
  EXPECT_EQ(rewrite(kSchool, 1).split, 1);
  EXPECT_EQ(rewrite(kGakko, 1).split, 0);
}

TEST_F(DbcsQueryTest, TooManyPartsAndSelfReferenceRaise12206) {
  const Result eleven = rewrite(chainWord(0));
  EXPECT_EQ(eleven.code, -VEKT_E_QWORDS);
  EXPECT_EQ(eleven.err, "VEKT Error: Vekt_Search : -12206");
  // Ten leaves are fine.
  std::u16string ten;
  for (int k = 1; k <= 10; ++k) ten += (k > 1 ? u" " : u"") + leaf(k);
  const Result r = rewrite(chainWord(1));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(narrow(r.query), narrow(ten));

  const Result loop = rewrite(kLoop);
  EXPECT_EQ(loop.code, -VEKT_E_QWORDS);
}

TEST_F(DbcsQueryTest, AnOverLongResultIsRefused) {
  std::u16string q;
  for (int i = 0; i < 42; ++i) q += u"a" + kSchool;  // 252 units, 378 after the rewrite
  ASSERT_EQ(q.size(), 252u);
  const Result r = rewrite(q);
  EXPECT_EQ(r.code, VEKT_E_QLONG);
  EXPECT_EQ(r.query.size(), 256u);

  SearchHolder h(session_);
  h.setQuery(q);
  Vekt_dbcsquery(session_, book_, h.s, 0);
  EXPECT_EQ(Vekt_parse(session_, h.frame, h.s, 3), VEKT_E_QLONG);
}

TEST_F(DbcsQueryTest, ARewrittenQueryParsesAsAPhrase) {
  SearchHolder h(session_);
  h.setQuery(kSchool + u"*");
  ASSERT_EQ(Vekt_dbcsquery(session_, book_, h.s, 0), 0);
  ASSERT_EQ(Vekt_parse(session_, h.frame, h.s, 3), 0);
  EXPECT_EQ(tree(h.s, h.s->root), "[" + narrow(kNihon) + " " + narrow(kGo) + " " + narrow(kGakko) + "{*}]");
}

// Damaged compound tables give a code, never a hang or a read off the page.
class LoopingTable : public DbcsQueryTest {
  void corrupt(const PutU16& put, uint16_t, uint16_t second) override { put(second, 2, second); }
};
class OverfullTable : public DbcsQueryTest {
  void corrupt(const PutU16& put, uint16_t first, uint16_t) override { put(first, 0, 0xFFFF); }
};

TEST_F(LoopingTable, AChainThatRevisitsAPageIsRefused) {
  // kGakko is in no entry, so the lookup walks the whole chain.
  const Result r = rewrite(kGakko);
  EXPECT_EQ(r.code, -VEKT_E_CHAIN);
  EXPECT_EQ(r.err, "VEKT Error: Vekt_Search : -12016");
}

TEST_F(OverfullTable, AnEntryCountBeyondThePageIsRefused) { EXPECT_EQ(rewrite(kGakko).code, -VEKT_E_CHAIN); }

}  // namespace
