// The test kit's compound table, byte by byte.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "book_compound.h"

namespace {

using testkit::Book;
using testkit::CompoundEntry;

// Builds a book whose extra words are exactly the five words the compounds name, so that b.id can
// look each one up. The version only changes the word encoding here: both versions give the same
// 2-byte compound layout that the first test checks.
Book written(testkit::BookVersion v = testkit::BookVersion::v1_2) {
  testkit::BookModel m;
  m.extraWords = {u"ant", u"bee", u"antbee", u"antbeecat", u"cat"};
  testkit::BookOptions o;
  o.version = v;
  return testkit::writeBook(m, o);
}

// The bytes of a page from offset 0, n bytes long.
std::vector<uint8_t> pageBytes(const Book& b, uint16_t page, size_t n) {
  // b.at(page, 0) is the absolute byte index of the page's first byte. The casts to long are for
  // iterator arithmetic. n must stay inside the book's bytes.
  const size_t at = b.at(page, 0);
  return {b.bytes.begin() + static_cast<long>(at), b.bytes.begin() + static_cast<long>(at + n)};
}

// Writes each value as two big-endian bytes and drops anything above 16 bits. For example, be({2,
// 0x0103}) gives 00 02 01 03, which is the form page fields take.
std::vector<uint8_t> be(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// Both versions are run because the compound pages are expected to be identical apart from how
// words are stored.
TEST(BookCompound, PagesChainInTheOrderGiven) {
  for (auto v : {testkit::BookVersion::v1_2, testkit::BookVersion::v1_3}) {
    Book b = written(v);
    // The page count is taken before the add, so the compound pages are expected to be numbered
    // P+1 onward, after every existing page.
    const uint16_t P = b.layout.pageCount;
    const uint32_t ant = b.id(u"ant"), bee = b.id(u"bee"), cat = b.id(u"cat"), ab = b.id(u"antbee"),
                   abc = b.id(u"antbeecat");
    // Not sorted: the later compound first; and a self-reference kept as given.
    const auto place = testkit::addCompounds(
        b, {{u"antbeecat", u"antbee", u"cat"}, {u"antbee", u"ant", u"bee"}, {u"cat", u"cat", u"ant"}}, 2);
    // The limit of 2 entries per page splits the three compounds into a part of 2 on page P+1 and
    // a part of 1 on page P+2.
    ASSERT_EQ(place.pages, (std::vector<uint16_t>{uint16_t(P + 1), uint16_t(P + 2)}));
    EXPECT_EQ(place.offsets, (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(place.partCounts, (std::vector<uint16_t>{2, 1}));
    // Page 1 byte 90 holds the first compound page, and page 1 byte 22 tracks the last page
    // number. Both must move with the append.
    EXPECT_EQ(b.u16(1, 90), P + 1);
    EXPECT_EQ(b.u16(1, 22), P + 2);
    EXPECT_EQ(b.layout.pageCount, P + 2);
    // The book grows by whole 4096-byte pages, so its size stays pageCount * 4096.
    EXPECT_EQ(b.bytes.size(), size_t(P + 2) * 4096);

    // The part layout is: count, next page, then three ids per entry (the compound, then its two
    // parts), in the order given. That is 4 + 2 * 6 = 16 bytes. The next field chains to P+2.
    EXPECT_EQ(pageBytes(b, P + 1, 16), be({2, uint32_t(P + 2), abc, ab, cat, ab, ant, bee}));
    // The last part's next field is 0, which ends the chain. The entry cat = cat + ant is written
    // unchanged.
    EXPECT_EQ(pageBytes(b, P + 2, 10), be({1, 0, cat, cat, ant}));
    // The rest of both pages stays zero.
    for (uint16_t page : {uint16_t(P + 1), uint16_t(P + 2)})
      for (unsigned off = page == P + 1 ? 16 : 10; off < 4096; ++off)
        ASSERT_EQ(b.byte(page, off), 0) << page << ":" << off;
  }
}

// 682 is (4096 - 4) / 6, the number of entries that fit after the 4-byte count and next header.
TEST(BookCompound, APageHolds682EntriesAndAnEmptyListOnePageOfNone) {
  Book b = written();
  const uint16_t P = b.layout.pageCount;
  const uint32_t ab = b.id(u"antbee"), ant = b.id(u"ant"), bee = b.id(u"bee");
  // 683 entries with the default part size force exactly one entry onto a second page.
  std::vector<CompoundEntry> many(683, {u"antbee", u"ant", u"bee"});
  many.back() = {u"antbeecat", u"antbee", u"cat"};
  const auto place = testkit::addCompounds(b, many);
  // The first part is full at 682 entries, and the single leftover entry starts the next page.
  EXPECT_EQ(place.partCounts, (std::vector<uint16_t>{682, 1}));
  EXPECT_EQ(b.u16(P + 1, 0), 682);
  EXPECT_EQ(b.u16(P + 1, 2), P + 2);
  // 4 + 682 * 6 = 4096: the last entry fills the page to its end.
  EXPECT_EQ(b.u16(P + 1, 4090), ab);
  EXPECT_EQ(b.u16(P + 1, 4092), ant);
  EXPECT_EQ(b.u16(P + 1, 4094), bee);
  EXPECT_EQ(pageBytes(b, P + 2, 10), be({1, 0, b.id(u"antbeecat"), ab, b.id(u"cat")}));

  Book e = written();
  const uint16_t Q = e.layout.pageCount;
  // An empty list still writes one page, with count 0 and next 0, and points byte 90 at it.
  const auto none = testkit::addCompounds(e, {});
  EXPECT_EQ(none.pages, (std::vector<uint16_t>{uint16_t(Q + 1)}));
  EXPECT_EQ(none.partCounts, (std::vector<uint16_t>{0}));
  EXPECT_EQ(e.u16(1, 90), Q + 1);
  EXPECT_EQ(pageBytes(e, Q + 1, 4), be({0, 0}));
  EXPECT_EQ(e.layout.pageCount, Q + 1);
}

// Each refused call must throw before any byte or the page count changes.
TEST(BookCompound, RefusalsLeaveTheBookAsItWas) {
  Book b = written();
  const std::vector<uint8_t> before = b.bytes;
  const uint16_t P = b.layout.pageCount;
  // The second entry names "dog", which is not a word of the book, so the whole list is refused
  // even though the first entry is valid.
  EXPECT_THROW(testkit::addCompounds(b, {{u"antbee", u"ant", u"bee"}, {u"antbee", u"ant", u"dog"}}),
               std::invalid_argument);
  EXPECT_EQ(b.bytes, before);
  EXPECT_EQ(b.layout.pageCount, P);

  // This call succeeds and leaves a compound table in the book.
  testkit::addCompounds(b, {{u"antbee", u"ant", u"bee"}});
  const std::vector<uint8_t> once = b.bytes;
  // A second call is refused even though all three of its words exist in the book. The bytes from
  // the first call stay as they were.
  EXPECT_THROW(testkit::addCompounds(b, {{u"antbeecat", u"antbee", u"cat"}}), std::invalid_argument);
  EXPECT_EQ(b.bytes, once);
}

}  // namespace
