// The library search over a library index of three member books and over
// addendum books, through Vekt_Libsearch; the index scoring on hand-worked
// books.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "book_fixture.h"
#include "book_postings.h"
#include "library/libindex.h"
#include "library/libsearch.h"
#include "library_index.h"
#include "query/parser.h"
#include "search/searchobj.h"

namespace {

testkit::BookModel member(std::u16string_view title, const std::vector<std::u16string>& paragraphs) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", title, paragraphs));
  return m;
}

// Members: 1 ships (sea once, rivers once), 2 lakes (neither), 3 rivers
// (title Rivers, rivers twice in the text, sea once).
std::vector<testkit::BookModel> shelf() {
  return {member(u"Ships", {u"sailing ships cross the sea and rivers"}),
          member(u"Lakes", {u"lakes lie still"}),
          member(u"Rivers", {u"rivers reach the sea", u"alpha rivers"})};
}

using bookfix::wide;

class LibSearchTest : public bookfix::BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    useShippedTable();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
    indexPath_ = save(testkit::writeLibraryIndex(shelf()).book, "shelf.bki");
    const auto models = shelf();
    for (unsigned d = 0; d < models.size(); ++d) paths_.push_back(book(models[d], "member" + std::to_string(d + 1)));
    pathPtrs_ = {nullptr, paths_[0].c_str(), paths_[1].c_str(), paths_[2].c_str()};
    index_.path = indexPath_.c_str();
    index_.consider = 3;
    index_.idTable = ids_;
    index_.candTable = cands_;
    index_.groupTable = groups_;
    index_.pathTable = pathPtrs_.data();
    index_.tableSize = 4;
    index_.groupSize = 4;
    library_.indexCount = 1;
    library_.index = &index_;
  }

  // A version 1.2 book with postings, as the candidate and addendum books.
  std::string book(const testkit::BookModel& m, const std::string& name) {
    testkit::Book b = testkit::writeBook(m);
    testkit::addPostings(b);
    return save(b, name + ".bk");
  }

  // Runs the query: the result; ids_out the books in order.
  int run(std::u16string_view text, std::vector<uint16_t>* out, uint8_t option = 0, uint8_t where = 0x0E) {
    const auto q = wide(text);
    VektQuery query{};
    query.text = q.data();
    query.mode = 3;
    query.where = where;
    query.rank = 1;
    query.combine = 1;
    query.library = option;
    uint16_t count = 0xEEEE, ids[16] = {}, extra = 7;
    uint32_t extra2 = 7;
    testing::internal::CaptureStderr();
    const int r = Vekt_Libsearch(session_, &query, &library_, &count, ids, 16, &extra, &extra2);
    printed_ = testing::internal::GetCapturedStderr();
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(extra2, 0u);
    out->assign(ids, ids + (count <= 16 ? count : 0));
    return r;
  }

  static std::vector<uint16_t> sorted(std::vector<uint16_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::string indexPath_;
  std::vector<std::string> paths_;
  std::vector<const char*> pathPtrs_;
  uint16_t ids_[4] = {0, 101, 102, 103};
  uint16_t cands_[4] = {};
  uint16_t groups_[4] = {0, 1, 2, 3};
  VektLibIndex index_{};
  VektLibrary library_{};
  std::string printed_;
};

TEST_F(LibSearchTest, OneWordRanksFromTheIndexAlone) {
  // "rivers": book 3 scores title 5 + two text lines = 7, book 1 one text
  // line = 1; group weight 3 books div 2 that scored = 1.
  // The books on disk are not read: remove them.
  for (const auto& p : paths_) std::remove(p.c_str());
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"rivers", &got), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{103, 101}));
  // The candidate table: the k-th scored book's index-book number.
  EXPECT_EQ(cands_[1], 1);
  EXPECT_EQ(cands_[3], 3);
  // Where-flags without titles: both score 1 and 2 -> 3 first still.
  ASSERT_EQ(run(u"rivers", &got, 0, 0x08), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{103, 101}));
  // "sea": one text line in each of books 1 and 3: equal weights, either order.
  ASSERT_EQ(run(u"sea", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{101, 103}));
  // A word no book holds.
  ASSERT_EQ(run(u"mountains", &got), 0);
  EXPECT_TRUE(got.empty());
}

TEST_F(LibSearchTest, SelectionLeavesBooksOut) {
  const uint8_t onlyFirst = 0x40;  // book 1
  index_.selection = &onlyFirst;
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"rivers", &got), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{101}));
}

TEST_F(LibSearchTest, OperatorQueriesOpenTheCandidateBooks) {
  // Member 1 on disk no longer holds "sea": the index names it, the book
  // itself does not confirm it.
  paths_[0] = book(member(u"Ships", {u"sailing ships cross rivers"}), "changed1");
  pathPtrs_[1] = paths_[0].c_str();
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"sea & rivers", &got), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{103}));
  // So does a phrase (a comma group of several words), without an operator.
  ASSERT_EQ(run(u"the sea", &got), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{103}));
  // The one-word query takes the index's word for it.
  ASSERT_EQ(run(u"sea", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{101, 103}));
  // A book not at hand is taken from the index.
  pathPtrs_[1] = nullptr;
  ASSERT_EQ(run(u"sea & rivers", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{101, 103}));
}

TEST_F(LibSearchTest, OptionNineStopsAtTheFirstBookWithHits) {
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"sea & rivers", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{101, 103}));
  ASSERT_EQ(run(u"sea & rivers", &got, 9), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{101}));
}

TEST_F(LibSearchTest, AddendumBooks) {
  const std::string tides = book(member(u"Tides", {u"the sea and its tides"}), "tides");
  VektLibBook second{0xEEEE, tides.c_str(), 202, nullptr};
  const std::string gone = file("gone.bk");
  VektLibBook first{0xEEEE, gone.c_str(), 201, &second};
  library_.addCount = 2;
  library_.addenda = &first;
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"sea", &got), 0);
  EXPECT_EQ(first.status, VEKT_E_OPEN);
  EXPECT_EQ(second.status, 0xEEEE);  // written only on failure
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{101, 103, 202}));
  // Without the index, the addenda alone.
  library_.indexCount = 0;
  ASSERT_EQ(run(u"tides", &got), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{202}));
  // The count bounds the list.
  library_.addCount = 1;
  ASSERT_EQ(run(u"tides", &got), 0);
  EXPECT_TRUE(got.empty());
}

// A double-byte session rewrites and parses the query again for every book
// it opens.
TEST_F(LibSearchTest, DoubleByteSessionParsesForEachBook) {
  Vekt_Sessclose(session_);
  session_ = nullptr;
  // The build's code page 932 table.
  const std::string pattern = std::string(TAVIK_BINARY_DIR) + "/tables/oxaw*.tab";
  ASSERT_EQ(Vekt_Sessopen(200, 932, pattern.c_str(), 0, &session_), 0);
  ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  const std::string tides = book(member(u"Tides", {u"the sea and its tides"}), "tides");
  VektLibBook addendum{0, tides.c_str(), 202, nullptr};
  library_.addCount = 1;
  library_.addenda = &addendum;
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"sea & rivers", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{101, 103}));
  ASSERT_EQ(run(u"tides | lakes", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{102, 202}));
}

TEST_F(LibSearchTest, NothingToSearchAndAMissingIndex) {
  library_.indexCount = 0;
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"sea", &got), 0);
  EXPECT_TRUE(got.empty());

  library_.indexCount = 1;
  const std::string gone = file("gone.bki");
  index_.path = gone.c_str();
  ASSERT_EQ(run(u"sea", &got), 0);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(index_.status, VEKT_E_LIBBOOK);
  EXPECT_NE(printed_.find("Error processing search index " + gone + " -- xopen failed\n"), std::string::npos)
      << printed_;
}

TEST_F(LibSearchTest, RefusedCalls) {
  std::vector<uint16_t> got;
  EXPECT_EQ(run(u"sea &", &got), VEKT_E_SYNTAX);
  uint16_t count = 9;
  VektQuery q{};
  EXPECT_EQ(Vekt_Libsearch(nullptr, &q, &library_, &count, nullptr, 0, nullptr, nullptr), VEKT_E_SESSION);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Vekt_Libsearch(session_, nullptr, &library_, &count, nullptr, 0, nullptr, nullptr), VEKT_E_SYNTAX);
}

// Index scores worked by hand: 20 text lines of "tide" score 17 (the walk
// stops at the 17th match); a title and three text lines score 5 + 3.
TEST_F(LibSearchTest, IndexScoresStopAtTheSeventeenthMatch) {
  std::vector<std::u16string> twenty(20, u"tide"), three(3, u"tide");
  const std::string path =
      save(testkit::writeLibraryIndex({member(u"Waves", twenty), member(u"Tide", three)}).book, "tide.bki");
  VektLibCtx ctx;
  ctx.session = session_;
  ASSERT_EQ(Vekt_newsrch(session_, &ctx.search, ctx.frame), 0);
  const auto q = wide(u"tide");
  VektQuery query{};
  query.text = q.data();
  query.mode = 3;
  query.where = 0x0E;
  query.rank = 1;
  ASSERT_EQ(Vekt_setparms(ctx.search, &query), 0);
  ASSERT_EQ(Vekt_parse(session_, ctx.frame, ctx.search, 2), 0);
  Vekt_libwalk(&ctx, ctx.search->root);
  VektBook* index = nullptr;
  uint16_t cands[3] = {}, groups[3] = {0, 7, 8};
  VektLibIndex li{};
  li.consider = 2;
  li.candTable = cands;
  li.groupTable = groups;
  li.groupSize = 3;
  const int r = Vekt_framed(ctx.frame, "Test", [&] {
    EXPECT_EQ(Vekt_openbki(session_, path.c_str(), &index, 1, ctx.frame), 0);
    index->docBitmap[0] = 0xFF;
    return Vekt_Bkisearch(session_, index, &ctx, ctx.search, &li);
  });
  EXPECT_EQ(r, 0);
  ASSERT_EQ(ctx.lists.size(), 2u);
  ASSERT_EQ(ctx.lists[1].size(), 2u);
  EXPECT_EQ(ctx.lists[1][0].score, 17);
  EXPECT_EQ(ctx.lists[1][1].score, 8);
  EXPECT_EQ(ctx.lists[1][1].book, 2u);
  EXPECT_EQ(cands[1], 7);
  EXPECT_EQ(cands[2], 8);
  ctx.search->termWords = nullptr;
  Vekt_freesrch(ctx.search);
  if (index) Vekt_Close(index);
}

}  // namespace
