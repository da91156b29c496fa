// Library indexes written by the test kit: opening in both modes, the header
// checks, the occurrence groups of the member books and the relation
// directory.
#include <gtest/gtest.h>

#include <cstring>

#include "book_fixture.h"
#include "library/libindex.h"
#include "library_index.h"
#include "query/termids.h"
#include "storage/bytes.h"
#include "storage/librelated.h"
#include "storage/occlists.h"
#include "v3_fixture.h"

namespace {

using bookfix::framed;

testkit::BookModel member(std::u16string_view id, std::u16string_view title,
                          const std::vector<std::u16string>& paragraphs) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(id, title, paragraphs));
  return m;
}

// Three members: 1 about ships, 2 the hand-worked offset book, 3 about rivers.
std::vector<testkit::BookModel> shelf() {
  return {member(u"1", u"Ships", {u"sailing ships cross the sea"}), v3fix::offsetModel(),
          member(u"1", u"Rivers", {u"rivers reach the sea", u"alpha rivers"})};
}

class LibIndexTest : public bookfix::BookTest {
 protected:
  // Opens an index that must open; closed at tear-down.
  VektBook* openIndex(const testkit::LibraryIndex& li, uint8_t option = 'N') {
    VektBook* b = nullptr;
    EXPECT_EQ(
        Vekt_Bkiopen(session_, save(li.book, "lib" + std::to_string(saved_++) + ".bki").c_str(), option, &b),
        0);
    if (b) open_.push_back(b);
    return b;
  }

  // Opens an index that must fail: what was printed.
  std::string refused(const testkit::Book& book, uint8_t option = 'N') {
    const std::string path = save(book, "bad" + std::to_string(saved_++) + ".bki");
    VektBook* b = reinterpret_cast<VektBook*>(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vekt_Bkiopen(session_, path.c_str(), option, &b), 1);
    EXPECT_EQ(b, nullptr);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(LibIndexTest, OpensInEitherModeWithItsLexiconAndBooks) {
  struct Case {
    testkit::BookVersion version;
    uint8_t option;
    std::u16string lexicon;
    const char* name;
    uint16_t mode;
    uint16_t encoding;
  };
  const Case cases[] = {
      {testkit::BookVersion::v1_3, 'N', u"QIMGERM", "QIMGERM", 1, 1},
      {testkit::BookVersion::v1_3, 1, u"", "QIMENGL", 2, 1},
      {testkit::BookVersion::v1_2, 'N', u"QIMFREN", "QIMFREN", 1, 500},
  };
  for (const Case& c : cases) {
    testkit::LibraryOptions o;
    o.version = c.version;
    o.lexicon = c.lexicon;
    o.date = "12/31/25";
    o.time = "23:59:58";
    VektBook* b = openIndex(testkit::writeLibraryIndex(shelf(), o), c.option);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_STREQ(b->lexName, c.name);
    EXPECT_EQ(b->libKind, c.mode);
    EXPECT_EQ(b->encoding, c.encoding);
    EXPECT_EQ(b->language, 255);
    EXPECT_EQ(Vekt_bkicount(b, 0), 3u);
    EXPECT_EQ(Vekt_bkicount(b, 1), 0u);
    EXPECT_EQ(b->topicCount, 3);
    EXPECT_EQ(b->n1, 128);  // both modes: the writer gives the index 128 codes
    // The book-selection bitmap is D / 8 + 1 bytes, zeroed.
    EXPECT_EQ(b->docBitmap[0], 0);
    VektWchar when[18];
    ASSERT_EQ(Vekt_BKIDate(b, when), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(when)), u"12/31/25 23:59:58");
  }
}

TEST_F(LibIndexTest, IndexReadAsABookOfItsOwn) {
  const testkit::LibraryIndex li = testkit::writeLibraryIndex(shelf());
  VektBook* b = openIndex(li);
  ASSERT_NE(b, nullptr);
  // Every member word is in the index's own word list, under the writer's id.
  for (const char16_t* w : {u"sailing", u"gamma", u"rivers"}) {
    const std::u16string word(w);
    VektWordRef ref;
    ASSERT_EQ(Vekt_wordfind(b, bookfix::counted(word).data(), &ref), 0);
    EXPECT_EQ(ref.exact, li.book.id(word));
  }
}

// Group g of "alpha" walks member g's offsets: member 2 is the hand-worked
// book (index line 4, text 21), member 3 has it in its second text line.
TEST_F(LibIndexTest, OccurrenceGroupsAreTheMembersLists) {
  const testkit::LibraryIndex li = testkit::writeLibraryIndex(shelf());
  VektBook* b = openIndex(li);
  ASSERT_NE(b, nullptr);
  const uint32_t alpha = li.book.id(u"alpha");
  auto walk = [&](unsigned g) {
    VektOccCursor c{};
    c.id[0] = static_cast<uint8_t>(alpha >> 8);
    c.id[1] = static_cast<uint8_t>(alpha);
    std::vector<uint32_t> got;
    EXPECT_EQ(framed(b,
                     [&] {
                       EXPECT_EQ(Vekt_occdir(b, &c), 0);
                       Vekt_occinit(b, g, &c);
                       for (Vekt_occnext(b, &c); c.position != kVektOccEnd; Vekt_occnext(b, &c))
                         got.push_back(c.position);
                     }),
              0);
    return got;
  };
  EXPECT_TRUE(walk(1).empty());
  EXPECT_EQ(walk(2), (std::vector<uint32_t>{4, 21}));
  // Member 3: header 1; titles sh 4, ST 7; text sh 9, ST 11, " rivers reach
  // the sea" 12, " alpha rivers" 13.
  EXPECT_EQ(walk(3), (std::vector<uint32_t>{13}));

  // Entry 2 of the group directory: member 2's ranges (header 1, index 4,
  // titles 16, text 30).
  uint8_t e[12];
  ASSERT_EQ(framed(b, [&] { Vekt_dirent8(b, 2, e); }), 0);
  EXPECT_EQ(Vekt_getu16(e), 1);
  EXPECT_EQ(Vekt_getu16(e + 2), 4);
  EXPECT_EQ(Vekt_getu32(e + 4), 16u);
  EXPECT_EQ(Vekt_getu32(e + 8), 30u);
  // The selection sum counts the list bytes of the selected books only:
  // book 3's list is the one step 12 (one byte).
  VektOccCursor c{};
  c.id[0] = static_cast<uint8_t>(alpha >> 8);
  c.id[1] = static_cast<uint8_t>(alpha);
  uint32_t total = 0, groups = 0;
  b->docBitmap[0] = 0x10;  // book 3 only
  ASSERT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_occselsum(b, &c, &total, &groups, false), 0); }), 0);
  EXPECT_EQ(groups, 1u);
  EXPECT_EQ(total, 1u);
}

TEST_F(LibIndexTest, HeaderChecks) {
  const testkit::LibraryIndex li = testkit::writeLibraryIndex(shelf());
  struct Case {
    const char* what;
    unsigned offset;
    uint8_t value;
    const char* printed;  // empty: nothing printed
  };
  const Case cases[] = {
      {"version 1.4", 6, 0xF4, "VEKT Error: Vekt_Bkiopen : -24"},
      {"version 2.3", 4, 0xF2, "VEKT Error: Vekt_Bkiopen : -24"},
      {"one separator in PC form", 10, 0x2F, "VEKT Error: Vekt_Bkiopen : -208"},
      {"damaged date", 13, 0x40, "VEKT Error: Vekt_Bkiopen : -208"},
      {"more books than the group directory", 99, 5, "VEKT Error: Vekt_Bkiopen : -12217"},
      {"no book count", 98, 0, ""},
  };
  for (const Case& c : cases) {
    testkit::Book bad = li.book;
    bad.putByte(1, static_cast<uint16_t>(c.offset), c.value);
    if (c.offset == 98) bad.putByte(1, 99, 0);
    const std::string printed = refused(bad);
    if (*c.printed) {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
    }
  }
  // Both date separators turned into the PC '/' only make 207.
  testkit::Book pc = li.book;
  pc.putByte(1, 10, 0x2F);
  pc.putByte(1, 13, 0x2F);
  EXPECT_NE(refused(pc).find(": -207"), std::string::npos);
}

TEST_F(LibIndexTest, RefusedFiles) {
  const testkit::LibraryIndex li = testkit::writeLibraryIndex(shelf());
  // A file shorter than its page count.
  testkit::Book shortBook = li.book;
  shortBook.bytes.resize(shortBook.bytes.size() - 4096);
  refused(shortBook);
  // A page count above the file's pages.
  testkit::Book longer = li.book;
  longer.putU16(1, 26, static_cast<uint16_t>(li.book.layout.pageCount + 1));
  refused(longer);
  // No "BKILEXIS=" line; a lexicon name that is not letters and digits.
  testkit::LibraryOptions none;
  none.lexiconLine = false;
  refused(testkit::writeLibraryIndex(shelf(), none).book);
  testkit::LibraryOptions path;
  path.lexicon = u"QIM/ENGL";
  refused(testkit::writeLibraryIndex(shelf(), path).book);
  // Option 0 names no mode; a missing file.
  refused(li.book, 0);
  VektBook* b = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Bkiopen(session_, file("missing.bki").c_str(), 'N', &b), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(Vekt_Bkiopen(nullptr, file("missing.bki").c_str(), 'N', &b), 1);
}

TEST_F(LibIndexTest, RelatedIdsThroughTheRelationDirectory) {
  testkit::LibraryOptions o;
  // Two entries a leaf page, so that "sea"'s run crosses into a third page.
  o.relationEntries = 2;
  o.relations = {{u"ships", u"sailing"}, {u"sea", u"rivers"}, {u"sea", u"ships"},
                 {u"sea", u"gamma"},     {u"sea", u"delta"},  {u"rivers", u"sea"}};
  const testkit::LibraryIndex li = testkit::writeLibraryIndex(shelf(), o);
  ASSERT_GE(li.layout.relLeafPages.size(), 3u);
  VektBook* b = openIndex(li);
  ASSERT_NE(b, nullptr);
  auto related = [&](std::u16string_view w, unsigned cap = kVektRelList) {
    std::vector<uint32_t> list(cap + 1, 0xDEAD);
    EXPECT_EQ(framed(b, [&] { Vekt_bkirelated(b, list.data(), cap, li.book.id(w)); }), 0);
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < cap && list[i]; ++i) out.push_back(list[i]);
    EXPECT_EQ(list[cap], 0xDEADu);  // never written past its capacity
    return out;
  };
  const auto id = [&](std::u16string_view w) { return li.book.id(w); };
  EXPECT_EQ(related(u"ships"), (std::vector<uint32_t>{id(u"sailing")}));
  EXPECT_EQ(related(u"sea"),
            (std::vector<uint32_t>{id(u"rivers"), id(u"ships"), id(u"gamma"), id(u"delta")}));
  EXPECT_EQ(related(u"sea", 3), (std::vector<uint32_t>{id(u"rivers"), id(u"ships")}));
  EXPECT_EQ(related(u"rivers"), (std::vector<uint32_t>{id(u"sea")}));
  EXPECT_TRUE(related(u"alpha").empty());  // no entry
  EXPECT_TRUE(related(u"Ships").empty());  // a case variant has relations of its own
  // The term-id lookup's forward relations of a library index come from here.
  std::vector<uint32_t> fwd(kVektRelList);
  ASSERT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_relfwd(b, fwd.data(), id(u"rivers")), 0); }), 0);
  EXPECT_EQ(fwd[0], id(u"sea"));
  EXPECT_EQ(fwd[1], 0u);

  // A leaf link that points outside the book is refused, never followed.
  testkit::Book bad = li.book;
  for (uint16_t p : li.layout.relLeafPages) bad.putU16(p, 2, 0xFFF0);
  VektBook* d = nullptr;
  ASSERT_EQ(Vekt_Bkiopen(session_, save(bad, "badrel.bki").c_str(), 'N', &d), 0);
  open_.push_back(d);
  std::vector<uint32_t> list(kVektRelList);
  testing::internal::CaptureStderr();
  EXPECT_EQ(framed(d, [&] { Vekt_bkirelated(d, list.data(), kVektRelList, li.book.id(u"sea")); }),
            -VEKT_E_CHAIN);
  testing::internal::GetCapturedStderr();
}

TEST_F(LibIndexTest, NoRelationDirectoryGivesAnEmptyList) {
  const testkit::LibraryIndex li = testkit::writeLibraryIndex(shelf());
  EXPECT_EQ(li.layout.relDirOffset, 0);
  VektBook* b = openIndex(li);
  ASSERT_NE(b, nullptr);
  uint32_t list[4] = {7, 7, 7, 7};
  ASSERT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_bkirelated(b, list, 4, li.book.id(u"sea")), 0u); }), 0);
  EXPECT_EQ(list[0], 0u);
}

TEST_F(LibIndexTest, PrefixLines) {
  const std::string path = file("list.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("BOOK=one  \r\nPATH=/a/b \nBOOK=two\nBOOK", f);
  std::fclose(f);
  f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  std::vector<std::string> got;
  while (const char* rest = Vekt_prefixline(line, sizeof line, "BOOK=", f)) got.push_back(rest);
  std::fclose(f);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
