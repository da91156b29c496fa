// Version 3 occurrence lists: the position-list coding, reads across page
// ends, the key and group directories, cursors, and paged record lists.
#include <gtest/gtest.h>

#include <cstring>

#include "book_fixture.h"
#include "book_v3.h"
#include "storage/bytes.h"
#include "storage/occlists.h"
#include "storage/reclists.h"

namespace {

using bookfix::framed;

testkit::BookModel wordsModel() {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"First", {u"alpha beta", u"gamma alpha"}));
  m.topics.push_back(testkit::makeTopic(u"2", u"Second", {u"delta alpha . epsilon beta"}));
  return m;
}

class OccListsTest : public bookfix::BookTest {
 public:
  VektBook* write(const testkit::V3Options& vo = {}, testkit::BookModel m = wordsModel()) {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    book_ = testkit::writeBook(m, o);
    layout_ = testkit::addOccurrences(book_, vo);
    return open(save(book_, "occ" + std::to_string(serial_++) + ".bk"));
  }
  // Every position of a word's list through a started cursor; nullopt when
  // no cursor starts.
  std::optional<std::vector<uint32_t>> walk(VektBook* b, uint32_t id) {
    VektOccCursor c{};
    c.id[0] = static_cast<uint8_t>(id >> 8);
    c.id[1] = static_cast<uint8_t>(id);
    std::vector<uint32_t> out;
    int started = -1;
    EXPECT_EQ(framed(b,
                     [&] {
                       uint32_t length = 0;
                       started = Vekt_occlocate(b, &c, &length);
                       if (started != 0) return;
                       for (int guard = 0; guard < 10000; ++guard) {
                         Vekt_occnext(b, &c);
                         if (c.position == kVektOccEnd) break;
                         out.push_back(c.position);
                       }
                     }),
              0);
    if (started != 0) return std::nullopt;
    return out;
  }
  testkit::Book book_;
  testkit::V3Layout layout_;
  int serial_ = 0;
};

TEST(PositionCoding, VariableLengthValues) {
  const struct {
    std::vector<uint8_t> bytes;
    unsigned length;
    uint32_t value;
  } cases[] = {{{0x00}, 1, 0},
               {{0x7F}, 1, 127},
               {{0x80, 0x00}, 2, 0},
               {{0xBF, 0xFF}, 2, 0x3FFF},
               {{0xC0, 0x00, 0x00}, 3, 0},
               {{0xC1, 0x02, 0x03}, 3, 0x10203}};
  for (const auto& c : cases) {
    uint32_t v = 99;
    EXPECT_EQ(Vekt_getvint(c.bytes.data(), &v), c.length);
    EXPECT_EQ(v, c.value);
  }
}

TEST(PositionCoding, WriterChoosesRunsWhereDense) {
  using testkit::enc::positionList;
  EXPECT_EQ(positionList({1, 2, 3, 4, 5, 6, 7, 8}), (std::vector<uint8_t>{0xE0, 0xFF}));
  EXPECT_EQ(positionList({100, 300}), (std::vector<uint8_t>{0x63, 0x80, 0xC7}));
  EXPECT_EQ(positionList({5, 7}), (std::vector<uint8_t>{0x04, 0x01}));  // a run saves nothing
}

// Hand-made lists decoded through the engine: each case is the list bytes
// of the word "alpha" and the positions they stand for.
TEST_F(OccListsTest, DecodesTheCodingOfHandMadeLists) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> positions;
  };
  const Case cases[] = {
      {"step 0x00", {0x00}, {1}},
      {"step 0x7F", {0x7F}, {128}},
      {"two-byte 0x80 0x00", {0x80, 0x00}, {1}},
      {"three-byte 0xC0 0 0", {0xC0, 0x00, 0x00}, {1}},
      {"run after 10, then a step", {0x09, 0xE0, 0xA0, 0x00}, {10, 11, 13, 14}},
      {"run ending in 0 bits", {0xE0, 0xC0, 0x01}, {1, 2, 4}},
      {"two-byte run", {0xE1, 0x00, 0x01, 0x00}, {16, 17}},
      {"run longer than the list", {0x00, 0xE3, 0x80}, {1}},
      {"step cut by the count", {0x02, 0x80}, {3}},
  };
  for (const Case& c : cases) {
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    testkit::Book probe = testkit::writeBook(wordsModel(), o);
    VektBook* b = write({.rawLists = {{probe.id(u"alpha"), c.bytes}}});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(walk(b, book_.id(u"alpha")), c.positions) << c.what;
    close(b);
  }
}

TEST_F(OccListsTest, WrittenListsReadBackThroughChainedDirectories) {
  // Two ids per leaf page, one key per directory part, the statistics
  // record in the group directory's second part, lists crossing a page end.
  VektBook* b = write({.offsetEntriesPerPage = 2,
                       .leafEntries = 2,
                       .keyPartEntries = 1,
                       .groupPartEntries = 1,
                       .occurrenceStart = 4090});
  ASSERT_NE(b, nullptr);
  ASSERT_GT(layout_.leafPages.size(), 3u);
  for (const auto& [id, positions] : layout_.positions) EXPECT_EQ(walk(b, id), positions) << id;
  uint8_t stats[12] = {};
  ASSERT_EQ(framed(b, [&] { Vekt_dirstats(b, stats); }), 0);
  EXPECT_EQ(Vekt_getu32(stats + 8), layout_.l8);
  EXPECT_EQ(Vekt_getu32(stats + 4), layout_.l3);
  uint8_t entry[12] = {};
  EXPECT_EQ(framed(b, [&] { Vekt_dirent12(b, 2, entry); }), -VEKT_E_DIRCHAIN);
  EXPECT_EQ(framed(b, [&] { Vekt_dirent8(b, 1, entry); }), -VEKT_E_DIRCHAIN);  // no library index
}

TEST_F(OccListsTest, ReadsAcrossAPageEnd) {
  VektBook* b = write({.occurrenceStart = 4090});
  ASSERT_NE(b, nullptr);
  const uint16_t page = layout_.places.begin()->second.page;
  uint8_t got[10] = {};
  ASSERT_EQ(framed(b, [&] { Vekt_pagebytes(b, got, page, 4090, 10); }), 0);
  const size_t at = book_.at(page, 4090);
  EXPECT_EQ(0, std::memcmp(got, &book_.bytes[at], 10));  // 6 of this page, 4 of the next
  EXPECT_EQ(book_.at(static_cast<uint16_t>(page + 1), 0), at + 6);
}

TEST_F(OccListsTest, LookupsThatFindNothing) {
  VektBook* b = write({.leafEntries = 2});
  ASSERT_NE(b, nullptr);
  VektOccCursor c{};
  // Below the first key.
  c.id[0] = 0x01;
  c.id[1] = 0x00;
  int r = -1;
  ASSERT_EQ(framed(b, [&] { r = Vekt_occdir(b, &c); }), 0);
  EXPECT_EQ(r, VEKT_E_NOTFOUND);
  ASSERT_EQ(framed(b, [&] { r = Vekt_dirfind(b, 0x100, b->keyDirOffset); }), 0);
  EXPECT_EQ(r, -1);
  // A word of the list that occurs nowhere has no leaf entry: no cursor.
  testkit::BookModel m = wordsModel();
  m.extraWords = {u"zeta"};
  close(b);
  b = write({}, m);
  EXPECT_EQ(walk(b, book_.id(u"zeta")), std::nullopt);
  // The same for a book without occurrence lists.
  book_.putU16(1, 94, 0);
  close(b);
  b = open(save(book_, "nolists.bk"));
  EXPECT_EQ(walk(b, book_.id(u"alpha")), std::nullopt);
}

TEST_F(OccListsTest, GroupsTotalsAndCursorStartOfAOneDocumentBook) {
  VektBook* b = write();
  ASSERT_NE(b, nullptr);
  const uint32_t alpha = book_.id(u"alpha");
  const testkit::OccPlace& place = layout_.places.at(alpha);
  VektOccCursor c{};
  c.id[0] = static_cast<uint8_t>(alpha >> 8);
  c.id[1] = static_cast<uint8_t>(alpha);
  uint32_t total = 0, groups = 0;
  int r = -1;
  ASSERT_EQ(framed(b, [&] { r = Vekt_occtotal(b, &c, &total, &groups); }), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(total, place.length);
  EXPECT_EQ(groups, 1u);
  // Started on group 1, the cursor walks the whole list.
  ASSERT_EQ(framed(b, [&] { Vekt_occinit(b, 1, &c); }), 0);
  EXPECT_EQ(c.bytesLeft, place.length);
  EXPECT_EQ(c.readPage, place.page);
  EXPECT_EQ(c.readOffset, place.offset + 2);  // bitmap byte, one count byte
  std::vector<uint32_t> got;
  ASSERT_EQ(framed(b,
                   [&] {
                     for (Vekt_occnext(b, &c); c.position != kVektOccEnd; Vekt_occnext(b, &c))
                       got.push_back(c.position);
                   }),
            0);
  EXPECT_EQ(got, layout_.positions.at(alpha));
  // Group 0 holds nothing.
  ASSERT_EQ(framed(b, [&] { Vekt_occinit(b, 0, &c); }), 0);
  EXPECT_EQ(c.position, kVektOccEnd);
}

TEST_F(OccListsTest, DamagedDirectoriesRaise) {
  struct Case {
    const char* what;
    uint16_t headerField;
    int code;
  };
  VektBook* b = write({.groupPartEntries = 1});
  ASSERT_NE(b, nullptr);
  close(b);
  // Group directory: a first part that does not fit its page; a chain that
  // ends before the statistics record.
  testkit::Book broken = book_;
  broken.putU16(1, layout_.groupDirOffset, 0x4000);
  b = open(save(broken, "g1.bk"));
  uint8_t out[12];
  EXPECT_EQ(framed(b, [&] { Vekt_dirstats(b, out); }), -VEKT_E_DIRCHAIN);
  broken = book_;
  broken.putU16(1, layout_.groupDirOffset + 2, 0);
  b = open(save(broken, "g2.bk"));
  EXPECT_EQ(framed(b, [&] { Vekt_dirstats(b, out); }), -VEKT_E_OCCSTATS);
  // Key directory: a part count beyond its page; a leaf page past the book.
  broken = book_;
  broken.putU16(1, layout_.keyDirOffset, 0x2000);
  b = open(save(broken, "k1.bk"));
  EXPECT_EQ(framed(b, [&] { Vekt_dirfind(b, 0x200, b->keyDirOffset); }), -VEKT_E_CHAIN);
  broken = book_;
  broken.putU16(1, 98, 0xFFF0);
  b = open(save(broken, "k2.bk"));
  VektOccCursor c{};
  const uint32_t alpha = book_.id(u"alpha");
  c.id[0] = static_cast<uint8_t>(alpha >> 8);
  c.id[1] = static_cast<uint8_t>(alpha);
  EXPECT_EQ(framed(b, [&] { Vekt_occdir(b, &c); }), -VEKT_E_CHAIN);
}

TEST_F(OccListsTest, PagedRecordListsHold170CursorsAPage) {
  uint16_t head = 0;
  VektFrame frame;
  frame.set("Test");
  VektSession* s = session_;
  for (uint32_t i = 1; i <= 171; ++i) {
    VektOccCursor c{};
    c.position = i;
    EXPECT_EQ(Vekt_listadd(s, frame, &head, &c, sizeof c), i);
  }
  ASSERT_NE(head, 0);
  uint16_t code = 0;
  const uint8_t* first = Vekt_bufaddr(s, head, &code);
  EXPECT_EQ(Vekt_getu16(first), 170);  // record 170 is page 1's last
  const uint16_t second = Vekt_getu16(first + 2);
  ASSERT_NE(second, 0);
  EXPECT_EQ(Vekt_getu16(Vekt_bufaddr(s, second, &code)), 1);  // 171 opens page 2
  for (uint32_t n : {1u, 170u, 171u})
    EXPECT_EQ(static_cast<VektOccCursor*>(Vekt_listget(s, head, n, sizeof(VektOccCursor)))->position, n);
  EXPECT_EQ(Vekt_listget(s, head, 172, sizeof(VektOccCursor)), nullptr);
  EXPECT_EQ(Vekt_listget(s, head, 0, sizeof(VektOccCursor)), nullptr);
  Vekt_listfree(s, &head);
  EXPECT_EQ(head, 0);
}

}  // namespace
