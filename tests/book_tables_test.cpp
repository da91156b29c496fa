// The test kit's relation, variant and partner tables, byte by byte.
#include <gtest/gtest.h>

#include "book_tables.h"

namespace {

using testkit::Book;
using testkit::BookModel;
using testkit::BookTables;

// Builds a book from just the given extra words, plus the words the writer adds itself. The
// version decides whether table fields are 2 or 3 bytes wide.
Book written(const std::vector<testkit::Word>& words, testkit::BookVersion v = testkit::BookVersion::v1_2) {
  BookModel m;
  m.extraWords = words;
  testkit::BookOptions o;
  o.version = v;
  return testkit::writeBook(m, o);
}

// A relation table small enough to fit goes into the free space left on page 1 rather than onto a
// new page.
TEST(BookTables, RelationTableStartsInPage1SortedByA) {
  Book b = written({u"ant", u"bee", u"cat"});
  // page1End is the first free byte of page 1. The table is expected to start exactly there.
  const uint16_t free1 = b.layout.page1End;
  const uint16_t pages = b.layout.pageCount;
  BookTables t;
  // Pairs are (A, B). They are given out of A order, and ant has two pairs in the order cat, bee.
  t.relations = {{u"cat", u"ant"}, {u"ant", u"cat"}, {u"ant", u"bee"}};
  const auto lay = testkit::addTables(b, t);
  ASSERT_EQ(lay.relation.pages, (std::vector<uint16_t>{1}));
  EXPECT_EQ(lay.relation.offsets[0], free1);
  // Page 1 byte 64 holds the table's offset on page 1.
  EXPECT_EQ(b.u16(1, 64), free1);
  EXPECT_EQ(b.u16(1, free1), 3);      // count
  EXPECT_EQ(b.u16(1, free1 + 2), 0);  // no next part
  // Sorted by A; the pairs of one A keep their order.
  const uint16_t expected[] = {uint16_t(b.id(u"ant")), uint16_t(b.id(u"cat")), uint16_t(b.id(u"ant")),
                               uint16_t(b.id(u"bee")), uint16_t(b.id(u"cat")), uint16_t(b.id(u"ant"))};
  // Entries start 4 bytes after the table head, at 2 bytes per id and 4 bytes per pair. The sort
  // is stable, so the pairs (ant, cat) and (ant, bee) keep their given order.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b.u16(1, free1 + 4 + 2 * i), expected[i]) << i;
  // No page is added. Instead page1End advances by the 4-byte head plus 3 pairs * 4 bytes = 16.
  EXPECT_EQ(b.layout.pageCount, pages);
  EXPECT_EQ(b.layout.page1End, free1 + 4 + 12);
}

TEST(BookTables, ChainedPartsVariantAndPartnerPages) {
  Book b = written({u"ant", u"bee", u"cat", u"beecat"});
  const uint16_t pages = b.layout.pageCount;
  BookTables t;
  t.relations = {{u"ant", u"bee"}, {u"bee", u"cat"}, {u"cat", u"ant"}};
  t.variants = {{u"beecat", u"bee", u"cat"}};
  t.partners = {{u"cat", u"ant"}};
  // With at most 2 pairs per part, the three relations become a part of 2 on page 1 and a part of
  // 1 on a new page.
  t.partEntries = 2;
  const auto lay = testkit::addTables(b, t);
  // The first part stays on page 1, and its continuation is appended as page pages+1.
  ASSERT_EQ(lay.relation.pages, (std::vector<uint16_t>{1, uint16_t(pages + 1)}));
  EXPECT_EQ(lay.relation.partCounts, (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(b.u16(1, lay.relation.offsets[0] + 2), pages + 1);  // next part
  EXPECT_EQ(b.u16(pages + 1, 0), 1);
  // After sorting by A, (cat, ant) is the last pair, so it is the one that moves to the
  // continuation page, at byte 4.
  EXPECT_EQ(b.u16(pages + 1, 4), b.id(u"cat"));
  // Page 1 byte 86 points to the variant page. Each variant entry holds three ids: the word, then
  // its two parts.
  EXPECT_EQ(b.u16(1, 86), pages + 2);
  EXPECT_EQ(b.u16(pages + 2, 0), 1);
  EXPECT_EQ(b.u16(pages + 2, 4), b.id(u"beecat"));
  EXPECT_EQ(b.u16(pages + 2, 6), b.id(u"bee"));
  EXPECT_EQ(b.u16(pages + 2, 8), b.id(u"cat"));
  // Page 1 byte 88 points to the partner page, which is appended after the variant page.
  EXPECT_EQ(b.u16(1, 88), pages + 3);
  EXPECT_EQ(b.u16(pages + 3, 4), b.id(u"cat"));
  EXPECT_EQ(b.u16(pages + 3, 6), b.id(u"ant"));
  EXPECT_EQ(b.layout.pageCount, pages + 3);
  // Three pages were appended, and byte 22 records the new last page as pages+3.
  EXPECT_EQ(b.u16(1, 22), pages + 3);
  EXPECT_EQ(b.bytes.size(), size_t(pages + 3) * 4096);
}

// A version 1.3 book widens each table field to 3 bytes.
TEST(BookTables, Version3FieldsAndRefusals) {
  Book b = written({u"ant", u"bee"}, testkit::BookVersion::v1_3);
  BookTables t;
  t.relations = {{u"ant", u"bee"}};
  t.v3Relations = {{u"bee", u"ant"}};
  const auto lay = testkit::addTables(b, t);
  // at is the relation table's offset, expected to be on page 1.
  const uint16_t at = lay.relation.offsets[0];
  // 3-byte fields, 2-byte ids left-aligned.
  EXPECT_EQ(b.u16(1, at + 4), b.id(u"ant"));
  // The third byte of each field is 0, because these words have 2-byte ids. The second field
  // therefore starts at at + 7, not at + 6.
  EXPECT_EQ(b.byte(1, at + 6), 0);
  EXPECT_EQ(b.u16(1, at + 7), b.id(u"bee"));
  EXPECT_EQ(b.byte(1, at + 9), 0);
  // Page 1 byte 180 holds the page of the version 1.3 relation table. Its entries start at byte 4
  // of that page, with the same 3-byte fields.
  const uint16_t v3 = b.u16(1, 180);
  EXPECT_EQ(v3, lay.v3Relation.pages[0]);
  EXPECT_EQ(b.u16(v3, 4), b.id(u"bee"));
  EXPECT_EQ(b.u16(v3, 7), b.id(u"ant"));

  // old is a version 1.2 book, which has no place for a v3Relations table, so that table is
  // refused there.
  Book old = written({u"ant"});
  BookTables v3only;
  v3only.v3Relations = {{u"ant", u"ant"}};
  EXPECT_THROW(testkit::addTables(old, v3only), std::invalid_argument);
  BookTables missing;
  // "zebra" is not a word of the book, so the pair is refused with invalid_argument.
  missing.relations = {{u"ant", u"zebra"}};
  EXPECT_THROW(testkit::addTables(old, missing), std::invalid_argument);
}

}  // namespace
