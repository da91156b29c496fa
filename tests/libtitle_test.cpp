// The library search's title bonus on books whose header topic holds a title
// and a short title, and the scaling of the region result.
#include <gtest/gtest.h>

#include <vector>

#include "book_fixture.h"
#include "library/libsearch.h"
#include "query/parser.h"
#include "search/searchobj.h"

namespace {

using bookfix::wide;

class LibTitleTest : public bookfix::BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    useShippedTable();
    ctx_.session = session_;
  }
  void TearDown() override {
    Vekt_freesrch(ctx_.search);
    BookTest::TearDown();
  }

  VektBook* bookWith(const std::vector<std::u16string>& controlLines) {
    testkit::BookModel m;
    m.header = testkit::headerTopic(controlLines);
    // The titles' words are the book's own words: its first topic is titled
    // after it.
    m.topics.push_back(testkit::makeTopic(
        u"1", u"Rivers of the north", {u"lakes lie still", u"ships cross the sea", u"a north-rivers guide"}));
    return openWithHeader(testkit::writeBook(m));
  }

  // The library search's object after it searched the book: the query
  // parsed by the version 2 rules and evaluated on the book, which leaves the
  // query's ids in the search.
  void prepare(VektBook* b, std::u16string_view text) {
    const auto q = wide(text);
    VektQuery query{};
    query.text = q.data();
    query.mode = 3;
    query.where = 0x0E;
    query.rank = 1;
    query.combine = 1;
    Vekt_newsrch(session_, &ctx_.search, ctx_.frame);
    VektSearch* s = ctx_.search;
    ASSERT_EQ(Vekt_setparms(s, &query), 0);
    ASSERT_EQ(Vekt_parse(session_, ctx_.frame, s, 2), 0);
    s->rank = 1;
    s->library = 1;
    ASSERT_EQ(Vekt_libsearch1(session_, b, &ctx_, 1), 0);
    // The query's (first) term is the current one, as its evaluation set it.
    int16_t n = s->root;
    while (s->nodes[n].type != VEKT_NODE_TERM) n = s->nodes[n].child;
    s->termWords = s->nodes[n].words;
    s->termWordCount = s->nodes[n].wordCount;
    s->maxGroup = s->nodes[n].words[s->nodes[n].wordCount - 1].group;
    ASSERT_GT(s->idCount, 0);
  }

  VektLibCtx ctx_;
};

TEST_F(LibTitleTest, QueryWordsInTheTitlesAddTheBonus) {
  struct Case {
    const char* name;
    std::vector<std::u16string> header;
    std::u16string query;
    unsigned region;
  };
  const Case cases[] = {
      {"title", {u"CTITLE=Rivers of the north", u"CSTITLE=Lakes"}, u"north", 32},
      {"short title", {u"CTITLE=Lakes", u"CSTITLE=The north"}, u"north", 32},
      {"both", {u"CTITLE=Rivers of the north", u"CSTITLE=The north"}, u"north", 64},
      {"in the text only", {u"CTITLE=Rivers of the north", u"CSTITLE=The north"}, u"ships", 0},
      {"another control value", {u"CAUTHOR=The north"}, u"north", 0},
      {"phrase in the title", {u"CTITLE=Rivers of the north"}, u"the north", 32},
      {"phrase half in the title", {u"CTITLE=Rivers of the north"}, u"north sea", 0},
      // The first word is written joined to its key: its piece is found,
      // but no token of the line is the query's word.
      {"word joined to the key", {u"CTITLE=Rivers of the north"}, u"rivers", 0},
      {"word inside a longer token", {u"CTITLE=Guide to north-rivers"}, u"north", 0},
      {"second term word", {u"CTITLE=Rivers of the north"}, u"sea, north", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VektBook* b = bookWith(c.header);
    ASSERT_NE(b, nullptr);
    prepare(b, c.query);
    ctx_.search->region = 0;
    Vekt_libtitle(session_, b, &ctx_);
    EXPECT_EQ(ctx_.search->region, c.region);
    Vekt_freesrch(ctx_.search);
    ctx_.search = nullptr;
    close(b);
  }
}

TEST_F(LibTitleTest, TitleWordsAreLookedUpPieceByPiece) {
  VektBook* b = bookWith({u"CTITLE=Sea/rivers of the north"});
  ASSERT_NE(b, nullptr);
  prepare(b, u"rivers");
  EXPECT_EQ(Vekt_libtitlewords(session_, b, ctx_.search, wide(u"sea/rivers").data()), 1);
  EXPECT_EQ(Vekt_libtitlewords(session_, b, ctx_.search, wide(u"sea rivers").data()), 1);
  EXPECT_EQ(Vekt_libtitlewords(session_, b, ctx_.search, wide(u"searivers").data()), 0);
  EXPECT_EQ(Vekt_libtitlewords(session_, b, ctx_.search, wide(u"north").data()), 0);
  EXPECT_EQ(Vekt_libtitlewords(session_, b, ctx_.search, wide(u"").data()), 0);
  EXPECT_EQ(Vekt_libtitlewords(session_, b, ctx_.search, wide(u"  ,, ").data()), 0);
}

TEST(LibTitleScale, ScalesByRecordsAndDf) {
  // region := ((16 - (L(records) - L(df) + 1)) x (17 - L(records)) x region) div 10,
  // L the bit length with L(0) = 0.
  struct Case {
    unsigned records;
    int16_t df;
    uint16_t region;
    uint16_t want;
  };
  const Case cases[] = {
      {100, 5, 32, 352},                                // L 7 and 3: 11 x 10 x 32 = 3520
      {100, 0, 32, 256},                                // L(0) = 0: 8 x 10 x 32 = 2560
      {1, 1, 5, 120},                                   // 15 x 16 x 5 = 1200
      {0, 0, 1, 25},                                    // 15 x 17 x 1 = 255
      {1000, 1000, 32, 336},                            // L 10 and 10: 15 x 7 x 32 = 3360
      {1000, 3, 7, 34},                                 // L 10 and 2: 7 x 7 x 7 = 343
      {100, 5, 0, 0},        {1, 30000, 2000, 0xFFFF},  // 29 x 16 x 2000 = 928000: kept at the top
      {40000, 0, 32, 0},                                // L 16: (16 - 17) x 1 x 32 is below 0: kept at 0
      {100, -1, 32, 256},                               // a df below 0 counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    std::vector<uint8_t> mem(sizeof(VektSearch), 0);
    auto* s = reinterpret_cast<VektSearch*>(mem.data());
    VektTermWord words[2]{};
    words[0].df = c.df;
    words[1].df = 9999;  // only the first term word counts
    s->termWords = words;
    s->termWordCount = 2;
    s->region = c.region;
    Vekt_libtitlescale(s, c.records);
    EXPECT_EQ(s->region, c.want);
  }
  // Without term words the df is 0.
  std::vector<uint8_t> mem(sizeof(VektSearch), 0);
  auto* s = reinterpret_cast<VektSearch*>(mem.data());
  s->region = 32;
  Vekt_libtitlescale(s, 100);
  EXPECT_EQ(s->region, 256);
}

}  // namespace
