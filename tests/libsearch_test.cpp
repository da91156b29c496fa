// The library search over a library index of three member books and over
// addendum books, through Vekt_Libsearch; the index scoring on hand-worked
// books.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "book_fixture.h"
#include "book_postings.h"
#include "book_v3.h"
#include "library/libindex.h"
#include "library/libsearch.h"
#include "library_index.h"
#include "query/parser.h"
#include "search/evalterm3.h"
#include "search/searchobj.h"
#include "v3_fixture.h"

// Allocation faults by their place in a call. A probe run numbers every
// allocation the call makes and keeps a copy of each block of one size as it
// is freed; the test picks out the block it means by what the block held,
// and a second run of the same call fails the allocation of that number. A
// size alone does not name a step: a path built from the working folder or
// the user's folders can take any size.
namespace allocfault {

struct Kept {
  void* block;
  unsigned number;
  bool freed;
  unsigned char bytes[64];
};

bool live = false;        // counting: between begin() and end()
unsigned number = 0;      // allocations since begin()
unsigned failNumber = 0;  // the allocation to fail (0: none)
size_t keepSize = 0;      // probe: blocks of this size are copied when freed
Kept kept[256];
unsigned keptCount = 0;

void probe(size_t size) {
  keepSize = std::min(size, sizeof kept[0].bytes);
  keptCount = 0;
  failNumber = 0;
}
void failAt(unsigned n) {
  keepSize = 0;
  failNumber = n;
}
void off() { keepSize = 0, failNumber = 0; }
void begin() { number = 0, live = keepSize != 0 || failNumber != 0; }
void end() { live = false; }

// The number of the first block of the probed size whose bytes, as freed,
// `held` accepts; 0 when none.
template <class Held>
unsigned numberOf(Held held) {
  for (unsigned i = 0; i < keptCount; ++i)
    if (kept[i].freed && held(kept[i].bytes)) return kept[i].number;
  return 0;
}

void noteFree(void* p) {
  if (keepSize == 0 || !p) return;
  for (unsigned i = keptCount; i-- > 0;)
    if (kept[i].block == p && !kept[i].freed) {
      std::memcpy(kept[i].bytes, p, keepSize);
      kept[i].freed = true;
      return;
    }
}

}  // namespace allocfault

// Every plain form is replaced, so that each block is freed as it was taken.
void* operator new(size_t size) {
  using namespace allocfault;
  if (live && ++number == failNumber) {
    failNumber = 0;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (live && keepSize != 0 && size == keepSize && keptCount < std::size(kept))
    kept[keptCount++] = {p, number, false, {}};
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  allocfault::noteFree(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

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
    for (unsigned d = 0; d < models.size(); ++d)
      paths_.push_back(book(models[d], "member" + std::to_string(d + 1)));
    pathPtrs_ = {nullptr, paths_[0].c_str(), paths_[1].c_str(), paths_[2].c_str()};
    useIndex(indexPath_, 3, ids_, cands_, groups_, pathPtrs_.data());
    library_.indexCount = 1;
    library_.index = &index_;
  }

  // Points the library's one index at `path` with `members` member books and
  // the caller's tables (one slot more than members: slot 0 is unused).
  void useIndex(const std::string& path, uint16_t members, uint16_t* ids, uint16_t* cands, uint16_t* groups,
                const char* const* paths) {
    index_.path = path.c_str();
    index_.consider = members;
    index_.idTable = ids;
    index_.candTable = cands;
    index_.groupTable = groups;
    index_.pathTable = paths;
    index_.tableSize = static_cast<uint16_t>(members + 1);
    index_.groupSize = static_cast<uint16_t>(members + 1);
  }

  // A version 1.2 book with postings, as the candidate and addendum books.
  std::string book(const testkit::BookModel& m, const std::string& name) {
    testkit::Book b = testkit::writeBook(m);
    testkit::addPostings(b);
    return save(b, name + ".bk");
  }

  // One addendum book, id 202: "the sea and its tides".
  void addTides() {
    tidesPath_ = book(member(u"Tides", {u"the sea and its tides"}), "tides");
    tides_ = VektLibBook{0, tidesPath_.c_str(), 202, nullptr};
    library_.addCount = 1;
    library_.addenda = &tides_;
  }

  // A session of the double-byte code page 932 (the build's table) in place
  // of the fixture's.
  void useDoubleByteSession() {
    Vekt_Sessclose(session_);
    session_ = nullptr;
    const std::string pattern = std::string(TAVIK_BINARY_DIR) + "/tables/oxaw*.tab";
    ASSERT_EQ(Vekt_Sessopen(200, 932, pattern.c_str(), 0, &session_), 0);
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  }

  // Runs the query: the result; ids_out the books in order.
  int run(std::u16string_view text, std::vector<uint16_t>* out, uint8_t option = 0, uint8_t where = 0x0E,
          uint8_t mode = 3) {
    const auto q = wide(text);
    VektQuery query{};
    query.text = q.data();
    query.mode = mode;
    query.where = where;
    query.rank = 1;
    query.combine = 1;
    query.library = option;
    uint16_t count = 0xEEEE, ids[16] = {}, extra = 7;
    uint32_t extra2 = 7;
    testing::internal::CaptureStderr();
    allocfault::begin();
    const int r = Vekt_Libsearch(session_, &query, &library_, &count, ids, 16, &extra, &extra2);
    allocfault::end();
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

  // Ten members: member d's text is "shared" and a word of its own (member 8
  // alone holds "yak"); member 9 has the title Harbour, member 3 the word in
  // its text. Index group d is index book d, id 100 + d. The index's path.
  std::string useTenMembers() {
    const char16_t* own[] = {u"ant", u"bee", u"cat harbour", u"dog", u"elk",
                             u"fox", u"gnu", u"yak",         u"owl", u"emu"};
    std::vector<testkit::BookModel> members;
    for (unsigned d = 0; d < 10; ++d)
      members.push_back(member(d == 8 ? u"Harbour" : u"Tome", {u"shared " + std::u16string(own[d])}));
    tenPath_ = save(testkit::writeLibraryIndex(members).book, "ten.bki");
    tenPaths_.assign(11, nullptr);
    for (uint16_t d = 0; d <= 10; ++d) {
      tenIds_[d] = static_cast<uint16_t>(100 + d);
      tenGroups_[d] = d;
    }
    useIndex(tenPath_, 10, tenIds_, tenCands_, tenGroups_, tenPaths_.data());
    return tenPath_;
  }

  std::string tenPath_;
  std::vector<const char*> tenPaths_;
  uint16_t tenIds_[11] = {}, tenCands_[11] = {}, tenGroups_[11] = {};
  std::string indexPath_;
  std::vector<std::string> paths_;
  std::vector<const char*> pathPtrs_;
  uint16_t ids_[4] = {0, 101, 102, 103};
  uint16_t cands_[4] = {};
  uint16_t groups_[4] = {0, 1, 2, 3};
  VektLibIndex index_{};
  VektLibrary library_{};
  std::string printed_;
  std::string tidesPath_;
  VektLibBook tides_{};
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

// Members whose prose words carry punctuation, as manual pages do: the
// index holds the words the member books hold, cut as queries are cut, so
// its candidates are the books that answer and its spelling aid offers
// words as typed.
TEST_F(LibSearchTest, IndexHoldsTheMembersWordsCutAsQueries) {
  const std::vector<testkit::BookModel> pages = {
      member(u"tar", {u"tar stores files in an archive.",
                      u"Filter the archive through gzip, or compress; see the directory)."}),
      member(u"gzip", {u"gzip reduces the size of files (Archive: see tar)."}),
      member(u"cpio", {u"cpio copies files into an archive, or compress-ed ones."})};
  indexPath_ = save(testkit::writeLibraryIndex(pages).book, "pages.bki");
  index_.path = indexPath_.c_str();
  for (unsigned d = 0; d < pages.size(); ++d) {
    paths_[d] = book(pages[d], "page" + std::to_string(d + 1));
    pathPtrs_[d + 1] = paths_[d].c_str();
  }
  const struct {
    std::u16string query;
    std::vector<uint16_t> books;
  } cases[] = {
      {u"compress & gzip", {101}}, {u"archive", {101, 102, 103}},  {u"directory", {101}},
      {u"compress", {101, 103}},   {u"tar & archive", {101, 102}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query.begin(), c.query.end()));
    std::vector<uint16_t> got;
    ASSERT_EQ(run(c.query, &got), 0);
    EXPECT_EQ(sorted(got), c.books);
  }
  // The spelling aid offers the words, not the words with their punctuation.
  for (const char16_t* typed : {u"compres", u"directry"}) {
    const auto text = wide(typed);
    uint16_t count = 0;
    VektWchar list[512] = {};
    uint8_t mark[256] = {};
    ASSERT_EQ(Vekt_Libsplaid(session_, text.data(), 2, &library_, &count, list, 512, mark), 0);
    std::vector<std::u16string> offered;
    for (unsigned k = 0, at = 0; k < count; ++k, at += list[at] + 2u)
      offered.emplace_back(reinterpret_cast<const char16_t*>(list + at + 1), list[at]);
    const std::u16string want = typed[0] == u'c' ? u"compress" : u"directory";
    EXPECT_NE(std::find(offered.begin(), offered.end(), want), offered.end());
    for (const std::u16string& o : offered)
      EXPECT_TRUE(std::all_of(o.begin(), o.end(), testkit::isWordChar)) << std::string(o.begin(), o.end());
  }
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

// Weights side by side for the phrase "the sea": member 1, not at hand,
// keeps its index weight (one text match x group weight 3 div 2 books = 1);
// member 3 is opened and the addendum searched, each weighing the sum of its
// hits' weights div 160. One phrase hit each, on a text line: gain 192 div
// (1 + 8) = 21, term weight 1 + floor(log2(records div 1)) = 2 (3 and 2
// records), topic weight 1 (member 3: 3 records div 2) and 2 (addendum: 2
// div 1): 42 and 84, both 0 after the division, so member 1 comes first.
TEST_F(LibSearchTest, OpenedAndAddendumBooksWeighTheirHitsDiv160) {
  pathPtrs_[1] = nullptr;
  addTides();
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"the sea", &got), 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 101);
  EXPECT_EQ(sorted({got[1], got[2]}), (std::vector<uint16_t>{103, 202}));
}

// A double-byte session rewrites and parses the query again for every book
// it opens.
TEST_F(LibSearchTest, DoubleByteSessionParsesForEachBook) {
  useDoubleByteSession();
  addTides();
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"sea & rivers", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{101, 103}));
  ASSERT_EQ(run(u"tides | lakes", &got), 0);
  EXPECT_EQ(sorted(got), (std::vector<uint16_t>{102, 202}));
}

// Mode 4 weighs regions of version 3 books only: a version 1.2 book, opened
// as a candidate or searched as an addendum, runs it as mode 3, whose
// phrases span at most 5 words (a single-byte session searches every book in
// mode 3 anyway, so the double-byte one shows it). The index holds "red
// apple" for both members, but member 1 on disk and addendum 201 hold the
// words 7 apart, which mode 4's window of 4096 would take as the phrase.
TEST_F(LibSearchTest, ModeFourOnAVersion2BookIsModeThree) {
  useDoubleByteSession();
  indexPath_ = save(
      testkit::writeLibraryIndex({member(u"Pies", {u"red apple pie"}), member(u"Tarts", {u"red apple tart"})})
          .book,
      "fruit.bki");
  index_.path = indexPath_.c_str();
  index_.consider = 2;
  const testkit::BookModel apart = member(u"Pies", {u"red one two three four five six apple"});
  paths_ = {book(apart, "pies"), book(member(u"Tarts", {u"red apple tart"}), "tarts")};
  pathPtrs_ = {nullptr, paths_[0].c_str(), paths_[1].c_str()};
  const std::string far = book(apart, "far"), near = book(member(u"Cakes", {u"red apple cake"}), "near");
  VektLibBook second{0, near.c_str(), 202, nullptr};
  VektLibBook first{0, far.c_str(), 201, &second};
  library_.addCount = 2;
  library_.addenda = &first;
  for (uint8_t mode : {3, 4}) {
    SCOPED_TRACE(int(mode));
    std::vector<uint16_t> got;
    ASSERT_EQ(run(u"red apple", &got, 0, 0x0E, mode), 0);
    EXPECT_EQ(sorted(got), (std::vector<uint16_t>{102, 202}));
  }
}

// A version 1.3 book keeps mode 4 in a double-byte library search, and mode
// 4 over a book there only asks in which region the term's first match lies:
// the book lists no hit. Addendum 201 (version 1.3) and 202 (version 1.2)
// both hold "red apple": mode 3 finds both, mode 4 the version 1.2 book
// alone, which runs it as mode 3.
TEST_F(LibSearchTest, ModeFourStaysOnAVersion3BookAndListsNoHit) {
  useDoubleByteSession();
  library_.indexCount = 0;
  testkit::Book v3 = testkit::writeBook(member(u"Pies", {u"red apple pie"}), v3fix::v3Options());
  testkit::addOccurrences(v3);
  const std::string pies = save(v3, "pies3.bk"), cakes = book(member(u"Cakes", {u"red apple cake"}), "cakes");
  VektLibBook second{0, cakes.c_str(), 202, nullptr};
  VektLibBook first{0, pies.c_str(), 201, &second};
  library_.addCount = 2;
  library_.addenda = &first;
  const struct {
    uint8_t mode;
    std::vector<uint16_t> books;  // sorted
  } cases[] = {{3, {201, 202}}, {4, {202}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    std::vector<uint16_t> got;
    ASSERT_EQ(run(u"red apple", &got, 0, 0x0E, c.mode), 0);
    EXPECT_EQ(sorted(got), c.books);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
  }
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
  EXPECT_EQ(Vekt_Libsearch(session_, nullptr, &library_, &count, nullptr, 0, nullptr, nullptr),
            VEKT_E_SYNTAX);
}

// Ten members, so that groups 8 to 10 lie in the selection's second byte.
TEST_F(LibSearchTest, TenMembersAcrossTheSelectionBytes) {
  useTenMembers();
  struct Case {
    const char16_t* query;
    std::vector<uint8_t> selection;  // empty: all
    uint8_t where;
    std::vector<uint16_t> ids;  // in order when not sorted
    bool anyOrder;
  };
  const std::vector<uint16_t> all = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
  const Case cases[] = {
      {u"yak", {}, 0x0E, {108}, false},
      {u"emu", {}, 0x0E, {110}, false},
      // Every book the index considers is a hit: as many hits as books.
      {u"shared", {}, 0x0E, all, true},
      {u"yak", {0x00, 0x80}, 0x0E, {108}, false},
      {u"yak", {0x7F, 0x7F}, 0x0E, {}, false},
      {u"shared", {0x10, 0x80}, 0x0E, {103, 108}, true},
      {u"shared", {0x00, 0x40}, 0x0E, {109}, false},
      // Titles only, text only, both (title 5 before text 1).
      {u"harbour", {}, 0x04, {109}, false},
      {u"harbour", {}, 0x08, {103}, false},
      {u"harbour", {}, 0x0C, {109, 103}, false},
  };
  for (const Case& c : cases) {
    index_.selection = c.selection.empty() ? nullptr : c.selection.data();
    std::vector<uint16_t> got;
    ASSERT_EQ(run(c.query, &got, 0, c.where), 0) << int(&c - cases);
    EXPECT_EQ(c.anyOrder ? sorted(got) : got, c.ids) << int(&c - cases);
  }
}

// A term of several comma groups merges the groups' book lists by book
// number. The index's considered books are numbered 1 to "books to
// consider" in selection order, and the merge takes them all: the last
// considered one too, and none beyond it.
TEST_F(LibSearchTest, CommaGroupMergeTakesTheLastConsideredBook) {
  useTenMembers();
  struct Case {
    const char16_t* query;
    uint16_t consider;
    std::vector<uint8_t> selection;  // empty: all
    std::vector<uint16_t> ids;       // sorted
  };
  const Case cases[] = {
      {u"ant, dog", 4, {}, {101, 104}},  // dog: member 4, the last considered
      {u"dog, ant", 4, {}, {101, 104}},
      {u"ant, elk", 4, {}, {101}},  // elk: member 5, not considered
      {u"dog", 4, {}, {104}},
      // Members 2, 5 and 9 selected: member 9 is the third and last considered.
      {u"bee, owl", 3, {0x24, 0x40}, {102, 109}},
      {u"bee, owl, elk", 3, {0x24, 0x40}, {102, 105, 109}},
      {u"bee, owl", 2, {0x24, 0x40}, {102}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)) + " of " +
                 std::to_string(c.consider));
    index_.consider = c.consider;
    index_.selection = c.selection.empty() ? nullptr : c.selection.data();
    std::vector<uint16_t> got;
    ASSERT_EQ(run(c.query, &got), 0);
    EXPECT_EQ(sorted(got), c.ids);
  }
}

// Weights of a merged term on the three members, worked by hand: lakes
// scores in member 2 only (title 5 + text 1 = 6, group weight 3 books div 1
// = 3: 18); rivers in members 3 (7) and 1 (1), group weight 3 div 2 = 1.
// Member 3, the last considered book, comes second.
TEST_F(LibSearchTest, MergedGroupsSumTheirWeightsPerBook) {
  for (const auto& p : paths_) std::remove(p.c_str());  // taken from the index alone
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"lakes, rivers", &got), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{102, 103, 101}));
}

// No memory for the final list of books: 1013, with the ranking failure
// printed under the index's name. The allocation that fails is the final
// list's, found by what it holds (nine books, in the order the search
// writes them), whatever else the search allocates of its size.
TEST_F(LibSearchTest, RankingFailureIsPrinted) {
  const std::string path = useTenMembers();
  const uint8_t allButFirst[] = {0x3F, 0xE0};
  index_.selection = allButFirst;
  std::vector<uint16_t> nine;
  ASSERT_EQ(run(u"shared", &nine), 0);
  ASSERT_EQ(nine.size(), 9u);

  // The same search again, numbering its allocations.
  allocfault::probe(9 * sizeof(VektLibPair));
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"shared", &got), 0);
  ASSERT_EQ(got, nine);
  const unsigned finalList = allocfault::numberOf([&](const unsigned char* bytes) {
    VektLibPair pairs[9];
    std::memcpy(pairs, bytes, sizeof pairs);
    for (unsigned i = 0; i < 9; ++i)
      if (pairs[i].id != nine[i]) return false;
    return true;
  });
  ASSERT_NE(finalList, 0u) << "no block held the final list";

  allocfault::failAt(finalList);
  const int r = run(u"shared", &got);
  const bool reached = allocfault::failNumber == 0;
  allocfault::off();
  EXPECT_TRUE(reached) << "the search made fewer allocations than when it was probed";
  EXPECT_EQ(r, VEKT_E_NOMEM);
  EXPECT_TRUE(got.empty());
  EXPECT_NE(printed_.find("Error ranking book hits? " + path + " -- failed\n"), std::string::npos)
      << printed_;
  ASSERT_EQ(run(u"shared", &got), 0);
  EXPECT_EQ(got, nine);
}

// A version 3 book's term that the library search evaluates in mode 4 is
// only asked in which region its first match lies: 8 index entries, 4
// titles, 1 text, each only when the where-flags let that class in; else
// the region result stays. On the book of v3_fixture.h: alpha at 4 (index
// entry) and 21 (text), "first" at 10 (title), delta at 28 (text).
TEST_F(LibSearchTest, ModeFourRegionOfABookFollowsTheWhereFlags) {
  testkit::Book v3 = testkit::writeBook(v3fix::offsetModel(), v3fix::v3Options());
  testkit::addOccurrences(v3);
  VektBook* b = openWithHeader(v3);
  ASSERT_NE(b, nullptr);
  constexpr uint16_t kUntouched = 77;
  const struct {
    const char16_t* query;
    uint8_t where;
    uint16_t region;
  } cases[] = {
      {u"alpha", 0x0E, 8}, {u"alpha", 0x02, 8},          {u"alpha", 0x04, 4},
      {u"alpha", 0x08, 1}, {u"alpha", 0x01, kUntouched}, {u"first", 0x02, kUntouched},
      {u"first", 0x04, 4}, {u"delta", 0x04, kUntouched}, {u"delta", 0x0E, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)) + " where " +
                 std::to_string(c.where));
    const auto q = wide(c.query);
    VektQuery query{};
    query.text = q.data();
    query.mode = 4;
    query.where = c.where;
    query.rank = 1;
    query.combine = 1;
    VektSearch* s = nullptr;
    int evaluated = -1;
    // The term set up as the evaluation sets up its work copy for a term.
    ASSERT_EQ(bookfix::framed(b,
                              [&] {
                                Vekt_newsrch(session_, &s, b->frame);
                                Vekt_srchbook(s, b);
                                Vekt_setparms(s, &query);
                                ASSERT_EQ(Vekt_parse(session_, b->frame, s, 3), 0);
                                const VektNode& term = s->nodes[s->root];
                                ASSERT_EQ(term.type, VEKT_NODE_TERM);
                                Vekt_termreset(s);
                                s->termWords = term.words;
                                s->termWordCount = term.wordCount;
                                s->maxGroup = term.words[term.wordCount - 1].group;
                                s->library = 1;
                                s->region = kUntouched;
                                uint16_t hits = 0;
                                evaluated = Vekt_evalterm3(session_, b, s, 0, &hits);
                              }),
              0);
    EXPECT_EQ(evaluated, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->region, c.region);
    s->termWords = nullptr;  // the node's
    Vekt_freesrch(s);
  }
}

// A member book of `titles` topics with the title `title` and no text, then
// one topic with the text lines.
testkit::BookModel titledMember(std::u16string_view title, unsigned titles,
                                const std::vector<std::u16string>& lines) {
  testkit::BookModel m;
  for (unsigned t = 1; t <= titles; ++t) {
    const std::string id = std::to_string(t);
    m.topics.push_back(testkit::makeTopic(std::u16string(id.begin(), id.end()), title));
  }
  m.topics.push_back(testkit::makeTopic(u"0", u"Sea", lines));
  return m;
}

// `titles` topics titled Tide, `lines` text lines "tide".
testkit::BookModel tides(unsigned titles, unsigned lines) {
  return titledMember(u"Tide", titles, std::vector<std::u16string>(lines, u"tide"));
}

// Index scores worked by hand. The walk of a book's matches (titles before
// text) ends only where the 17th match adds a weight: 20 text lines score 17;
// 17 titles and 5 text lines score 5 with text alone (the 17th match, a
// title, adds nothing, so all 5 lines count) and 17 x 5 with titles too;
// with 16 titles the 17th match is the first text line, which adds 1 and
// ends the walk.
TEST_F(LibSearchTest, IndexScoresStopAtTheSeventeenthMatchWhenItWeighs) {
  const struct {
    unsigned titles, lines;
    uint8_t where;
    uint16_t score;
  } cases[] = {
      {0, 20, 0x08, 17}, {0, 20, 0x0E, 17}, {1, 3, 0x0E, 8},   {17, 5, 0x08, 5}, {18, 5, 0x08, 5},
      {17, 5, 0x0C, 85}, {16, 5, 0x08, 1},  {16, 5, 0x0C, 81}, {17, 0, 0x08, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.titles << " titles, " << c.lines << " lines, where "
                                    << int(c.where));
    // Member 2, one text line, shows the member of interest's place in the list.
    const std::string path =
        save(testkit::writeLibraryIndex({tides(c.titles, c.lines), tides(0, 1)}).book, "tide.bki");
    VektLibCtx ctx;
    ctx.session = session_;
    ASSERT_EQ(Vekt_newsrch(session_, &ctx.search, ctx.frame), 0);
    const auto q = wide(u"tide");
    VektQuery query{};
    query.text = q.data();
    query.mode = 3;
    query.where = c.where;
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
    const size_t scored = c.score ? 2 : 1;
    ASSERT_EQ(ctx.lists[1].size(), scored);
    if (c.score) {
      EXPECT_EQ(ctx.lists[1][0].book, 1u);
      EXPECT_EQ(ctx.lists[1][0].score, c.score);
      EXPECT_EQ(cands[1], 7);
    }
    EXPECT_EQ(ctx.lists[1][scored - 1].book, 2u);
    EXPECT_EQ(ctx.lists[1][scored - 1].score, 1);
    EXPECT_EQ(cands[2], 8);
    ctx.search->termWords = nullptr;
    Vekt_freesrch(ctx.search);
    if (index) Vekt_Close(index);
  }
}

// The same walk decides the order of the books: searching text alone, a
// member with "wolf" in 17 titles and 5 text lines weighs 5 and comes before
// one with "wolf" in 3 text lines (group weight 2 books div 2 = 1 for both).
TEST_F(LibSearchTest, TitlesOutsideTheWhereFlagsDoNotCutTheTextShort) {
  const std::vector<testkit::BookModel> members = {
      titledMember(u"Wolf", 17, std::vector<std::u16string>(5, u"the wolf runs")),
      member(u"Forest", {u"a wolf", u"the wolf howls", u"wolf tracks"})};
  indexPath_ = save(testkit::writeLibraryIndex(members).book, "wolves.bki");
  index_.path = indexPath_.c_str();
  index_.consider = 2;
  pathPtrs_ = {nullptr, nullptr, nullptr};  // taken from the index alone
  std::vector<uint16_t> got;
  ASSERT_EQ(run(u"wolf", &got, 0, 0x08), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{101, 102}));
  // Titles too: 17 x 5 against 3.
  ASSERT_EQ(run(u"wolf", &got, 0, 0x0C), 0);
  EXPECT_EQ(got, (std::vector<uint16_t>{101, 102}));
}

}  // namespace
