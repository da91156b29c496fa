// Search objects: creation defaults, reset, free, and the entry points that
// create and close them on an open book.
#include <gtest/gtest.h>

#include <cstring>

#include "search/searchobj.h"
#include "storage/bytes.h"

#include "book_writer.h"
#include "query_fixture.h"

using namespace queryfix;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

class SearchObjTest : public QuerySession {};

TEST_F(SearchObjTest, ANewSearchHasItsDefaults) {
  SearchHolder h(session_);
  VektSearch* s = h.s;
  EXPECT_EQ(s->mark, 0xFEDCBA98u);
  EXPECT_EQ(s->mode, 3);
  EXPECT_EQ(s->where, 255);
  EXPECT_EQ(s->filterCount, 0);
  EXPECT_EQ(s->filterBits, nullptr);
  EXPECT_EQ(s->root, -1);
  EXPECT_EQ(s->nodes, nullptr);
  EXPECT_EQ(s->idCount, 0);
  ASSERT_NE(s->ids, nullptr);
  // The id block is checked in bytes, so its capacity times the entry size must come to exactly
  // 6000 whatever size VektIdEntry has.
  EXPECT_EQ(s->idCap * sizeof(VektIdEntry), 6000u);
  EXPECT_EQ(s->idWordStart, 0u);
  EXPECT_EQ(s->variantsOk, 1);
  EXPECT_EQ(s->partnersOk, 1);
  EXPECT_EQ(s->hitBits, nullptr);
  EXPECT_EQ(s->hits, nullptr);
  // The id list is zeroed.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s->ids);
  // The zero check spans the same 6000 bytes, and ASSERT stops at the first nonzero byte and
  // reports its index.
  for (size_t i = 0; i < 6000; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(SearchObjTest, ParametersAreCopiedFromTheQueryRecord) {
  SearchHolder h(session_);
  const std::u16string text = u"walk | run";
  const VektExpansion exp[1] = {{0, 0, 0, nullptr}};
  VektQuery q{};
  q.text = w(text);
  q.expansionCount = 1;
  q.expansions = exp;
  q.mode = 5;
  q.where = 0x0C;
  q.rank = 1;
  q.combine = 1;
  q.keepCommon = 1;
  q.library = 7;
  // A zero return means the parameters were accepted.
  EXPECT_EQ(Vekt_setparms(h.s, &q), 0);
  EXPECT_EQ(h.s->mode, 5);
  EXPECT_EQ(h.s->where, 0x0C);
  EXPECT_EQ(h.s->rank, 1);
  EXPECT_EQ(h.s->combine, 1);
  EXPECT_EQ(h.s->keepCommon, 1);
  EXPECT_EQ(h.s->libOption, 7);
  EXPECT_EQ(h.s->expCount, 1);
  // Compared by pointer: the search keeps the caller's expansion array itself, so exp must stay
  // alive while the search uses it.
  EXPECT_EQ(h.s->exps, exp);
  EXPECT_EQ(u16(h.s->query, Vekt_wstrlen(h.s->query)), text);
}

TEST_F(SearchObjTest, AnOverLongQueryIsKeptTooLongButNeverOverflowsItsField) {
  SearchHolder h(session_);
  const std::u16string text(1000, u'x');
  VektQuery q{};
  q.text = w(text);
  Vekt_setparms(h.s, &q);
  // A 1000-character text is cut to 256 characters in the field, yet parsing with argument 2 still
  // answers VEKT_E_QLONG, so the cut does not hide the over-long query.
  EXPECT_EQ(Vekt_wstrlen(h.s->query), 256u);
  EXPECT_EQ(Vekt_parse(session_, h.frame, h.s, 2), VEKT_E_QLONG);
}

TEST_F(SearchObjTest, ResetKeepsTheTreeAndTheIdBlock) {
  SearchHolder h(session_);
  h.setQuery(u"a | b c");
  ASSERT_EQ(Vekt_parse(session_, h.frame, h.s, 2), 0);
  // Both pointers are saved before the reset to show it keeps the same id block and node array
  // instead of replacing them.
  VektIdEntry* ids = h.s->ids;
  VektNode* nodes = h.s->nodes;
  h.s->idCount = 5;
  // These three blocks are really allocated so the reset has live buffers to drop; the checks
  // below only show they come back null.
  h.s->hitBits = static_cast<uint8_t*>(std::calloc(1, 16));
  h.s->hits = static_cast<VektHit*>(std::calloc(400, sizeof(VektHit)));
  h.s->rankIndex = static_cast<uint16_t*>(std::calloc(10, sizeof(uint16_t)));
  h.s->variantsOk = 0;
  EXPECT_EQ(Vekt_resetsrch(h.s), 0);
  EXPECT_EQ(h.s->ids, ids);
  EXPECT_EQ(h.s->nodes, nodes);
  EXPECT_EQ(h.s->idCount, 0);
  EXPECT_EQ(h.s->hitBits, nullptr);
  EXPECT_EQ(h.s->hits, nullptr);
  EXPECT_EQ(h.s->rankIndex, nullptr);
  EXPECT_EQ(h.s->variantsOk, 1);
  // The same tree can be walked again.
  EXPECT_EQ(tree(h.s, h.s->root), "OR([a],[b c])");
}

TEST_F(SearchObjTest, TermResetHonoursTheDoubleByteFlag) {
  SearchHolder h(session_);
  h.s->idCount = 9;
  h.s->hitCount = 4;
  h.s->partnersOk = 0;
  h.s->dbcs = 1;
  // With dbcs set, the term reset leaves variantsOk at 0, while partnersOk returns to 1 and both
  // counts to 0.
  Vekt_termreset(h.s);
  EXPECT_EQ(h.s->idCount, 0);
  EXPECT_EQ(h.s->hitCount, 0);
  EXPECT_EQ(h.s->variantsOk, 0);
  EXPECT_EQ(h.s->partnersOk, 1);
  h.s->dbcs = 0;
  // With dbcs cleared, the same call turns variantsOk back to 1.
  Vekt_termreset(h.s);
  EXPECT_EQ(h.s->variantsOk, 1);
}

TEST_F(SearchObjTest, FreeingTwiceAnswersOneWithoutTouchingTheObject) {
  VektFrame frame;
  VektSearch* s = nullptr;
  ASSERT_EQ(Vekt_newsrch(session_, &s, frame), 0);
  EXPECT_EQ(Vekt_freesrch(s), 0);
  // The second free and every later call on the dead handle answer 1.
  EXPECT_EQ(Vekt_freesrch(s), 1);  // freed memory is not read (sanitizer build)
  EXPECT_EQ(Vekt_resetsrch(s), 1);
  EXPECT_EQ(Vekt_freesrch2(s), 1);
  VektSearch notASearch{};
  // A zero-filled VektSearch lacks the mark a new search carries, so it is refused with 1 as well.
  EXPECT_EQ(Vekt_freesrch(&notASearch), 1);
}

TEST_F(SearchObjTest, FreeSrch2LeavesTheSharedNodeArray) {
  SearchHolder owner(session_);
  owner.setQuery(u"a & b");
  ASSERT_EQ(Vekt_parse(session_, owner.frame, owner.s, 2), 0);
  VektNode& root = owner.s->nodes[owner.s->root];
  root.topicBits = static_cast<uint8_t*>(std::calloc(1, 8));
  uint8_t rootBits[4] = {};
  // hitBits points at a stack array, not a heap block, yet freesrch2 still leaves it null.
  root.hitBits = rootBits;

  VektFrame frame;
  VektSearch* borrower = nullptr;
  ASSERT_EQ(Vekt_newsrch(session_, &borrower, frame), 0);
  // The borrower shares the owner's node array; freesrch2 clears the root's bit pointers but keeps
  // the nodes, so the owner's tree still walks.
  borrower->nodes = owner.s->nodes;
  borrower->nodeCount = owner.s->nodeCount;
  borrower->nodeCap = owner.s->nodeCap;
  borrower->root = owner.s->root;
  EXPECT_EQ(Vekt_freesrch2(borrower), 0);
  EXPECT_EQ(root.topicBits, nullptr);
  EXPECT_EQ(root.hitBits, nullptr);
  EXPECT_EQ(tree(owner.s, owner.s->root), "AND([a],[b])");
}

// A failed parse leaves nodes that no root reaches; freeing the search must
// still give back their words (the leak check of the sanitizer build).
TEST_F(SearchObjTest, FreeingAfterAFailedParseLosesNothing) {
  SearchHolder h(session_);
  // The trailing '&' has no right operand, so parsing fails after the word nodes are built.
  h.setQuery(u"a b & c d &");
  CaptureStderr();
  EXPECT_EQ(Vekt_parse(session_, h.frame, h.s, 2), VEKT_E_SYNTAX);
  GetCapturedStderr();
  EXPECT_EQ(h.s->root, -1);
  // At least two nodes remain counted with no root; the holder's cleanup must still release them.
  EXPECT_GE(h.s->nodeCount, 2);
}

class SearchEntryTest : public QuerySession {
 protected:
  void SetUp() override {
    QuerySession::SetUp();
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", u"First", {u"hello world"}));
    // The book is written into the fixture's folder and opened in SetUp; a failed open stops the
    // test there.
    const std::string path = (dir_ / "book.bk").string();
    testkit::writeBook(m).save(path);
    ASSERT_EQ(Vektqbopen(session_, path.c_str(), &book_, nullptr), 0);
  }
  void TearDown() override {
    // book_ stays null when the open fails, so the close is guarded.
    if (book_) Vekt_Close(book_);
    QuerySession::TearDown();
  }
  VektBook* book_ = nullptr;
};

TEST_F(SearchEntryTest, SrchinitAndSrchcloseTwice) {
  VektSearch* s = nullptr;
  // Captured so the test can show that the init and both closes, the refused one included, print
  // nothing.
  CaptureStderr();
  ASSERT_EQ(Vekt_Srchinit(book_, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->book, book_);
  EXPECT_EQ(s->mode, 3);
  EXPECT_EQ(s->root, -1);
  EXPECT_EQ(Vekt_Srchclose(book_, s), 0);
  EXPECT_EQ(Vekt_Srchclose(book_, s), 1);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(SearchEntryTest, SeveralSearchesOnOneBook) {
  VektSearch* s = nullptr;
  ASSERT_EQ(Vekt_Srchinit(book_, &s), 0);
  VektSearch* other = nullptr;
  ASSERT_EQ(Vekt_Srchinit(book_, &other), 0);
  // The searches are closed in the reverse order of their creation, and each close answers 0.
  EXPECT_EQ(Vekt_Srchclose(book_, other), 0);
  EXPECT_EQ(Vekt_Srchclose(book_, s), 0);
}

}  // namespace
