// Postings, the comma-group filter and the version 1/2 term evaluation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "book_postings.h"
#include "search/postings.h"
#include "search/ranking.h"
#include "search/searchobj.h"
#include "term_fixture.h"

namespace {

using bookfix::framed;
using testkit::RawPosting;

// Collects the record numbers whose bits are set, in ascending order. Bits go most significant
// first within each byte: record r sits in byte r / 8 under mask 0x80 >> (r % 8). For example,
// record 9 is byte 1, mask 0x40. Record 0 is the top bit of byte 0 and is scanned like any other.
std::vector<unsigned> setRecords(const uint8_t* map, unsigned bytes) {
  std::vector<unsigned> out;
  for (unsigned r = 0; r < bytes * 8; ++r)
    if (map[r / 8] & (0x80 >> (r & 7))) out.push_back(r);
  return out;
}

// Both ends are included, so range(1, 3) gives {1, 2, 3}. When from is greater than to, the result
// is empty.
std::vector<unsigned> range(unsigned from, unsigned to) {
  std::vector<unsigned> out;
  for (unsigned r = from; r <= to; ++r) out.push_back(r);
  return out;
}

// Builds the map that setRecords reads, so the two round-trip. Duplicate records only OR the same
// bit again. A record at or past bytes * 8 makes at() throw std::out_of_range instead of writing
// past the map.
std::vector<uint8_t> mapOf(unsigned bytes, const std::vector<unsigned>& records) {
  std::vector<uint8_t> m(bytes, 0);
  for (unsigned r : records) m.at(r / 8) |= static_cast<uint8_t>(0x80 >> (r & 7));
  return m;
}

// Topic t of `sizes` holds sizes[t - 1] records, each one text line "a"
// (the first also a heading and a title). Record 1 is the header topic's.
testkit::BookModel sizedModel(const std::vector<unsigned>& sizes) {
  testkit::BookModel m;
  for (size_t t = 0; t < sizes.size(); ++t) {
    // Each topic is named by one character counted up from '1', and it gets sizes[t] paragraphs
    // that are all the text "a".
    std::vector<std::u16string> paragraphs(sizes[t], u"a");
    m.topics.push_back(testkit::makeTopic(std::u16string(1, char16_t(u'1' + t)), u"t", paragraphs));
  }
  return m;
}

// Adds to the term fixture a way to open each saved book under a name of its own, and a wrapper
// that runs Vekt_postings inside the book's error frame.
class PostingsTest : public termfix::TermTest {
 public:
  VektBook* openBook(const testkit::Book& book) {
    // serial_ grows on every call, so each case saves a distinct file instead of overwriting a
    // book another case still has open. The result may be null, which is why callers assert on it.
    return open(save(book, "p" + std::to_string(serial_++) + ".bk"));
  }

  // Runs Vekt_postings on a fresh map (pre-set records first): the result, and
  // the records set in the map.
  int post(VektBook* b, uint16_t id, std::vector<unsigned>* records,
           const std::vector<unsigned>& preset = {}) {
    // The map is sized to the book's record map, so any bitmap check in Vekt_postings sees the
    // real length, and the preset records are already set when the call begins.
    std::vector<uint8_t> map = mapOf(b->recMapBytes, preset);
    int count = 0;
    const int r = framed(b, [&] { count = Vekt_postings(session_, b, id, map.data()); });
    // records may be null when only the result code matters, as in the damage cases.
    if (records) *records = setRecords(map.data(), b->recMapBytes);
    // A non-zero code from framed wins over count, because a failing call may leave count at 0,
    // which is also a valid "no records" answer.
    return r ? r : count;
  }

  // Shared with TermEvalTest, which builds its own file names from it.
  unsigned serial_ = 0;
};

// ---- Vekt_postings on raw posting pages ------------------------------------

constexpr unsigned kBigRecords = 3400;

// The loop adds kBigRecords - 1 records, and the header topic's record brings the layout to
// exactly kBigRecords, which the tests below assert before relying on it.
testkit::Book bigBook() {
  testkit::BookModel m;
  testkit::Topic t;
  for (unsigned i = 1; i < kBigRecords; ++i) t.records.push_back(testkit::Record{{testkit::textLine(u"a")}});
  m.topics.push_back(std::move(t));
  return testkit::writeBook(m);
}

// One raw-page case. pages holds one inner vector per posting page. inHeader puts the directory on
// the header page instead of a page of its own. preset lists the records set in the map before the
// call. count and records are the expected return value and map contents.
struct RawCase {
  const char* name;
  std::vector<std::vector<RawPosting>> pages;
  bool inHeader;
  std::vector<unsigned> preset;
  uint16_t id;
  int count;
  std::vector<unsigned> records;
};

TEST_F(PostingsTest, RawPostingsDecode) {
  const testkit::Book base = bigBook();
  ASSERT_EQ(base.layout.records.size(), kBigRecords);
  // all holds records 1 to 3400. allBut3 drops the element at index 2, which is record 3.
  std::vector<unsigned> all = range(1, kBigRecords);
  std::vector<unsigned> allBut3 = all;
  allBut3.erase(allBut3.begin() + 2);
  // Page one holds only id 0x1000, and page two holds 0x2000 and 0x2003. That leaves ids below,
  // between, inside and past the entries for the lookup cases.
  const std::vector<std::vector<RawPosting>> twoPages = {
      {{0x1000, {5}}},
      {{0x2000, {7}}, {0x2003, {9, 1}}},
  };
  // With a preset record, the expected count stays the posting's own count (kBigRecords - 1),
  // while the map shows all records. The return value therefore counts what the posting lists, not
  // the bits set in the map.
  const std::vector<RawCase> cases = {
      {"254 without values: every record", {{{0x1000, {254}}}}, true, {}, 0x1000, kBigRecords, all},
      {"255 40 01: records 1 and 15", {{{0x1000, {255, 0x40, 0x01}}}}, true, {}, 0x1000, 2, {1, 15}},
      {"05 FD 02: records 5 and 3335", {{{0x1000, {0x05, 0xFD, 0x02}}}}, true, {}, 0x1000, 2, {5, 3335}},
      {"two-byte gap F0 F0: record 240", {{{0x1000, {0xF0, 0xF0, 0x01}}}}, true, {}, 0x1000, 2, {240, 241}},
      {"254 with a value", {{{0x1000, {254, 3}}}}, true, {}, 0x1000, kBigRecords - 1, allBut3},
      {"pre-set bits survive a 254 posting", {{{0x1000, {254, 3}}}}, true, {3}, 0x1000, kBigRecords - 1, all},
      {"pre-set bits survive a gap list", {{{0x1000, {5}}}}, true, {9}, 0x1000, 1, {5, 9}},
      {"id below the first directory entry", twoPages, true, {}, 0x0FFF, 0, {}},
      {"id of the first entry", twoPages, true, {}, 0x1000, 1, {5}},
      {"id in the second entry", twoPages, true, {}, 0x2003, 2, {9, 10}},
      {"id between the entries' ids", twoPages, true, {}, 0x1001, 0, {}},
      {"id missing inside a page", twoPages, true, {}, 0x2001, 0, {}},
      {"id past the last record", twoPages, true, {}, 0x2004, 0, {}},
      {"directory on its own page", twoPages, false, {}, 0x2003, 2, {9, 10}},
      {"directory on its own page, first entry", twoPages, false, {}, 0x1000, 1, {5}},
      {"two-byte record length", {{{0x1000, {3}, true}, {0x1001, {4}, true}}}, true, {}, 0x1001, 1, {4}},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a copy of the base book, so raw pages added for one case never reach
    // the next.
    testkit::Book book = base;
    testkit::addRawPostings(book, c.pages, c.inHeader);
    VektBook* b = openBook(book);
    ASSERT_NE(b, nullptr);
    std::vector<unsigned> got;
    EXPECT_EQ(post(b, c.id, &got, c.preset), c.count);
    EXPECT_EQ(got, c.records);
    close(b);
  }
}

// damage edits the book's bytes after addRawPostings has placed the pages, using the returned
// layout to find offsets. code is the negative value expected from post.
struct DamageCase {
  const char* name;
  std::vector<std::vector<RawPosting>> pages;
  bool inHeader;
  std::function<void(testkit::Book&, const testkit::PostingsLayout&)> damage;
  uint16_t id;
  int code;
};

TEST_F(PostingsTest, DamagedPostingsRaiseACode) {
  const testkit::Book base = bigBook();
  // One bit per record from 0 to kBigRecords rounds up to (3400 + 8) / 8 = 426 bytes. Record 3400
  // falls in byte 425.
  const unsigned mapBytes = (kBigRecords + 8) / 8;
  // Two ids on one page: 0x1000 lists {5} and 0x1001 lists {6, 1}. The damage cases edit this page
  // in place.
  const std::vector<std::vector<RawPosting>> plain = {{{0x1000, {5}}, {0x1001, {6, 1}}}};
  // A leading 255, as the Bitmap encoder writes, followed by 427 data bytes, one more than the map
  // has. The last byte carries a set bit so that the extra byte is not empty.
  std::vector<uint8_t> longMap(1 + mapBytes + 1, 0);
  longMap[0] = 255;
  longMap.back() = 0x80;
  std::vector<uint8_t> fullMap(1 + mapBytes, 0);
  fullMap[0] = 255;
  fullMap.back() = 0x40;  // record 3401, one past the record count
  // For cases whose posting bytes are already bad as written, no further edits are needed.
  const auto none = [](testkit::Book&, const testkit::PostingsLayout&) {};
  const std::vector<DamageCase> cases = {
      {"used length 5000", plain, true,
       [](testkit::Book& b, const testkit::PostingsLayout& l) { b.putU16(l.pages[0], 2, 5000); }, 0x1001,
       -VEKT_E_PAGELEN},
      {"a record length past the used length", plain, true,
       [](testkit::Book& b, const testkit::PostingsLayout& l) {
         // Overwrites the length byte of id 0x1001's record with 200, which runs past the page's
         // used length.
         b.putByte(l.pages[0], l.places.at(0x1001).offset, 200);
       },
       0x1001, -VEKT_E_RECWALK},
      {"a two-byte length torn by the used length", plain, true,
       [](testkit::Book& b, const testkit::PostingsLayout& l) {
         const auto& p = l.places.at(0x1001);
         b.putByte(l.pages[0], p.offset, 0xF0);
         // The used length is cut to one byte past the record start, so the byte 0xF0 begins there
         // but its second byte lies beyond the used length.
         b.putU16(l.pages[0], 2, static_cast<uint16_t>(p.offset + 1));
       },
       0x1001, -VEKT_E_RECWALK},
      {"a gap beyond the record count", {{{0x1000, {0xFD, 0xF0, 0x80}}}}, true, none, 0x1000, -VEKT_E_DECODE},
      {"a 254 value beyond the record count",
       {{{0x1000, {254, 0xFD, 0xFD, 0x01}}}},
       true,
       none,
       0x1000,
       -VEKT_E_DECODE},
      {"a two-byte gap torn by the record end",
       {{{0x1000, {0x05, 0xF1}}}},
       true,
       none,
       0x1000,
       -VEKT_E_DECODE},
      {"a record without its id delta", plain, true,
       [](testkit::Book& b, const testkit::PostingsLayout& l) { b.putByte(l.pages[0], 4, 0); }, 0x1000,
       -VEKT_E_DECODE},
      {"a bitmap longer than the map", {{{0x1000, longMap}}}, true, none, 0x1000, -VEKT_E_DECODE},
      {"a bitmap bit beyond the record count", {{{0x1000, fullMap}}}, true, none, 0x1000, -VEKT_E_DECODE},
      {"a directory count beyond the header page", plain, true,
       [](testkit::Book& b, const testkit::PostingsLayout& l) { b.putU16(1, l.directoryOffset, 0xFFFF); },
       0x1001, -VEKT_E_CHAIN},
      {"a directory count beyond its own page", plain, false,
       [](testkit::Book& b, const testkit::PostingsLayout& l) { b.putU16(l.directoryPage, 0, 819); }, 0x1001,
       -VEKT_E_CHAIN},
      {"a directory offset at the header page's end", plain, true,
       [](testkit::Book& b, const testkit::PostingsLayout&) { b.putU16(1, 26, 4095); }, 0x1001,
       -VEKT_E_CHAIN},
      {"a directory naming a page past the book", plain, true,
       [](testkit::Book& b, const testkit::PostingsLayout& l) { b.putU16(1, l.directoryOffset + 4, 0xFFF0); },
       0x1001, -VEKT_E_MAPHIGH},
  };
  // The damage cases are expected to fail; none of them is expected to crash or return a count.
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Book book = base;
    const testkit::PostingsLayout lay = testkit::addRawPostings(book, c.pages, c.inHeader);
    c.damage(book, lay);
    VektBook* b = openBook(book);
    ASSERT_NE(b, nullptr);
    // The failing call may print diagnostics. They are captured and thrown away to keep the test
    // output quiet.
    testing::internal::CaptureStderr();
    EXPECT_EQ(post(b, c.id, nullptr), c.code);
    testing::internal::GetCapturedStderr();
    close(b);
  }
}

// A damaged record that the walk does not reach does not matter.
TEST_F(PostingsTest, WalkStopsBeforeLaterRecords) {
  testkit::Book book = bigBook();
  // The bytes of id 0x1001 would not decode on their own. Looking up 0x1000 stops at its own
  // record, so they are never read.
  const auto lay = testkit::addRawPostings(book, {{{0x1000, {5}}, {0x1001, {0xFD, 0xFD}}}});
  (void)lay;
  VektBook* b = openBook(book);
  std::vector<unsigned> got;
  EXPECT_EQ(post(b, 0x1000, &got), 1);
  EXPECT_EQ(got, std::vector<unsigned>{5});
}

// ---- The writer's postings read back --------------------------------------

// Records: 1 header; topic 1: 2 {heading, title, "the big cat"}, 3 "a dog";
// topic 2: 4 {heading, title, "dog days"}, 5 "the Cat and the dog";
// topic 3: 6 {heading, title, "no pets"}.
testkit::BookModel petModel() {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Cats", {u"the big cat", u"a dog"}));
  m.topics.push_back(testkit::makeTopic(u"2", u"Dogs", {u"dog days", u"the Cat and the dog"}));
  m.topics.push_back(testkit::makeTopic(u"3", u"Birds", {u"no pets"}));
  return m;
}

// Each form is written by the test kit's writer and read back through Vekt_postings. Both sides
// must agree on the layout for every word of the pet model.
TEST_F(PostingsTest, WriterPostingsReadBackInEveryForm) {
  struct FormCase {
    const char* name;
    testkit::PostingOptions options;
  };
  // smallest and the last three options leave form at its default. Only the directory placement,
  // the ids per page or the length width change.
  testkit::PostingOptions gaps, complement, bitmap, smallest, ownPage, paged, longLengths;
  gaps.form = testkit::PostingForm::Gaps;
  complement.form = testkit::PostingForm::Complement;
  bitmap.form = testkit::PostingForm::Bitmap;
  ownPage.directoryInHeader = false;
  // Two ids per posting page spreads the model over several pages, so the lookup must pick the
  // right directory entry.
  paged.idsPerPage = 2;
  paged.directoryInHeader = false;
  longLengths.longLengths = true;
  // Two-byte record lengths are combined with three ids per page, so more than one page is also
  // crossed here.
  longLengths.idsPerPage = 3;
  const std::vector<FormCase> cases = {{"gaps", gaps},
                                       {"complement", complement},
                                       {"bitmap", bitmap},
                                       {"smallest", smallest},
                                       {"directory on its own page", ownPage},
                                       {"two ids per page", paged},
                                       {"two-byte lengths", longLengths}};
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh book each time, because addPostings adds pages to the book it is given.
    testkit::Book book = testkit::writeBook(petModel());
    const testkit::PostingsLayout lay = testkit::addPostings(book, c.options);
    VektBook* b = openBook(book);
    ASSERT_NE(b, nullptr);
    std::vector<unsigned> got;
    // Worked out from the model: a base lists its whole family.
    const std::vector<std::pair<std::u16string, std::vector<unsigned>>> expected = {
        {u"cat", {2, 5}},        {u"Cat", {5}},       {u"dog", {3, 4, 5}}, {u"the", {2, 5}},
        {u" ", {2, 3, 4, 5, 6}}, {u"ST1", {2, 4, 6}}, {u"SH2", {4}},       {u"LQATUS", {1}}};
    for (const auto& [word, records] : expected) {
      SCOPED_TRACE(std::string(word.begin(), word.end()));
      // book.id gives the word's id in the written book. It is narrowed to the 16 bits that
      // Vekt_postings takes.
      EXPECT_EQ(post(b, static_cast<uint16_t>(book.id(word)), &got), static_cast<int>(records.size()));
      EXPECT_EQ(got, records);
    }
    // Every posted id reads back as written; ids without one give nothing.
    for (const auto& w : book.layout.words) {
      // lay.records holds the records the writer posted for each id. Ids it lacks must return 0
      // with an empty map.
      auto it = lay.records.find(w.id);
      // Converted to a vector so it compares with setRecords' ascending output. This relies on the
      // stored records iterating in ascending order.
      const std::vector<unsigned> want = it == lay.records.end()
                                             ? std::vector<unsigned>{}
                                             : std::vector<unsigned>(it->second.begin(), it->second.end());
      EXPECT_EQ(post(b, static_cast<uint16_t>(w.id), &got), static_cast<int>(want.size()));
      EXPECT_EQ(got, want);
    }
    close(b);
  }
}

// The directory takes the header page when it has room and a page of its own
// when not, by itself; either way every posting reads back.
TEST_F(PostingsTest, WriterMovesTheDirectoryWhenTheHeaderPageIsFull) {
  testkit::BookModel m;
  for (unsigned i = 0; i < 250; ++i) {
    std::u16string w = u"w";
    // Appends the base-26 digits of i, least significant first, so all 250 words differ. For
    // example, i = 0 gives "w" and i = 27 gives "wbb".
    for (unsigned v = i; v; v /= 26) w += static_cast<char16_t>(u'a' + v % 26);
    m.topics.push_back(testkit::makeTopic(u"t" + w, u"x", {w}));
  }
  const testkit::Book written = testkit::writeBook(m);
  testkit::PostingOptions onePerPage;
  // One id per page gives the most posting pages, and so the most directory entries.
  onePerPage.idsPerPage = 1;
  // 250 words, 250 headings (each a family of two: "sh..." and "SH...")
  // and a few more: a page of each, five directory bytes each, more than
  // page 1 has left.
  testkit::Book full = written;
  const testkit::PostingsLayout own = testkit::addPostings(full, onePerPage);
  // The directory needs 4 bytes plus 5 per page. The assertion checks that this exceeds what page
  // 1 has left after page1End, so the writer has to move the directory.
  ASSERT_GT(4 + 5 * own.pages.size(), testkit::kPageSize - written.layout.page1End);
  EXPECT_NE(own.directoryPage, 1);
  // Offset 26 of page 1 holds the directory's offset there. It is 0 when the directory lives
  // elsewhere, and offset 28 then names its page.
  EXPECT_EQ(full.u16(1, 26), 0);
  EXPECT_EQ(full.u16(1, 28), own.directoryPage);
  testkit::Book roomy = written;
  // With default options the directory fits on page 1, and offset 26 points at it.
  const testkit::PostingsLayout header = testkit::addPostings(roomy);
  EXPECT_EQ(header.directoryPage, 1);
  EXPECT_EQ(roomy.u16(1, 26), header.directoryOffset);

  // Both placements must give the same read-back.
  for (const testkit::Book* book : {&full, &roomy}) {
    VektBook* b = openBook(*book);
    ASSERT_NE(b, nullptr);
    std::vector<unsigned> got;
    // Topic i's first record is 2 + i: {heading, title, its word}.
    for (unsigned i : {0u, 1u, 249u}) {
      std::u16string w = u"w";
      for (unsigned v = i; v; v /= 26) w += static_cast<char16_t>(u'a' + v % 26);
      EXPECT_EQ(post(b, static_cast<uint16_t>(book->id(w)), &got), 1);
      EXPECT_EQ(got, std::vector<unsigned>{2 + i});
    }
    close(b);
  }
}

// Each model is beyond one of the writer's limits. addPostings must refuse it with
// std::invalid_argument whose message names the limit. Any other exception escapes and fails the
// test.
TEST(PostingLimits, PostingsPastTheFormatsLimitsNameTheLimit) {
  // 33001 records (the header's, then paragraph i in record i + 2), "a" in
  // records 3, 5, ..., 33001: the bitmap, 255 and bytes 0 to 33001 / 8, is
  // its smallest form (the gap and complement lists take 16500 bytes), 4127
  // bytes, more than a posting holds.
  testkit::BookModel half;
  std::vector<std::u16string> paragraphs;
  // Odd i gives "a", and paragraph i sits in record i + 2. That puts "a" in records 3, 5, ...
  // 33001, which is 16500 records.
  for (unsigned i = 0; i < 33000; ++i) paragraphs.push_back(i % 2 ? u"a" : u"b");
  half.topics.push_back(testkit::makeTopic(u"1", u"x", paragraphs));
  // One id a page: more posting pages than a directory lists (818).
  testkit::BookModel many;
  // 820 distinct words, each in its own topic and also listed in extraWords. With one id per page,
  // this needs more posting pages than a directory can list.
  for (unsigned i = 0; i < 820; ++i) {
    std::u16string w = u"w";
    for (unsigned v = i; v; v /= 26) w += static_cast<char16_t>(u'a' + v % 26);
    many.extraWords.push_back(w);
    many.topics.push_back(testkit::makeTopic(u"1", u"x", {w}));
  }
  const testkit::PostingOptions defaults;
  testkit::PostingOptions onePerPage;
  onePerPage.idsPerPage = 1;
  struct Case {
    const char* what;
    testkit::BookModel m;
    testkit::PostingOptions o;
    std::string message;
  };
  const Case cases[] = {
      {"a posting over 4089 bytes", half, defaults,
       "the word \"a\" (16500 of 33001 records) takes 4127 bytes in its smallest form; a posting holds at "
       "most 4089"},
      {"more than 818 posting pages", many, onePerPage, "a posting directory lists at most 818"},
  };
  for (const Case& c : cases) {
    testkit::Book book = testkit::writeBook(c.m);
    try {
      testkit::addPostings(book, c.o);
      // Reached only when addPostings returns normally.
      ADD_FAILURE() << c.what << " written";
    } catch (const std::invalid_argument& e) {
      // Only a substring is matched, so the message may carry more text around the limit.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(PostingEncoders, FormsAsWorkedOut) {
  using testkit::PostingForm;
  using V = std::vector<uint8_t>;
  // The cases check encoder output byte for byte. The Gaps, Bitmap and Complement cases fix the
  // form; Smallest lets the encoder choose.
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Gaps, {5, 3335}, 3400), (V{0x05, 0xFD, 0x02}));
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Gaps, {3328}, 3400), (V{0xFD, 0x00}));
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Gaps, {300}, 3400), (V{0xF1, 0x2C}));
  // Record 1 is mask 0x80 >> 1 = 0x40 in byte 0, and record 15 is 0x80 >> 7 = 0x01 in byte 1,
  // following the same bit layout setRecords reads.
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Bitmap, {1, 15}, 20), (V{255, 0x40, 0x01}));
  // The only record of 4 left out is 3, so the complement lists 3 after the 254.
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Complement, {1, 2, 4}, 4), (V{254, 3}));
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Smallest, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 12),
            (V{254, 11, 1}));
  // The smallest form, worked out by hand: the odd records of 16 are 8 gaps
  // or 9 complement bytes but a 3-byte bitmap; records 1..300 but 2 and 290
  // are 298 gaps but a 4-byte complement (288 is a two-byte value); 2, 4, 6
  // are 3 gaps but 2 bitmap bytes; a tie keeps the gap list (3, 5 of 6: gaps
  // 3 2, bitmap 255 14).
  std::vector<uint16_t> odd, most;
  for (uint16_t r = 1; r <= 15; r += 2) odd.push_back(r);
  for (uint16_t r = 1; r <= 300; ++r)
    if (r != 2 && r != 290) most.push_back(r);
  // Odd records 1, 3, 5 and 7 set masks 0x40, 0x10, 0x04 and 0x01, giving 0x55. Records 9 to 15
  // repeat the pattern in the second byte.
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Smallest, odd, 16), (V{255, 0x55, 0x55}));
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Smallest, most, 300), (V{254, 2, 0xF1, 0x20}));
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Gaps, most, 300).size(), 298u);
  // Records 2, 4 and 6 are 0x20 | 0x08 | 0x02 = 0x2A in the single byte that 6 records need.
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Smallest, {2, 4, 6}, 6), (V{255, 0x2A}));
  EXPECT_EQ(testkit::enc::postingBytes(PostingForm::Smallest, {3, 5}, 6), (V{3, 2}));
}

// ---- Vekt_groupfilter on hand-made bitmaps ----------------------------------

struct GroupWord {
  // The records the word's map holds; df is the frequency handed to the filter; flags are the
  // word's flags before the call.
  std::vector<unsigned> records;
  int16_t df;
  uint8_t flags = 0;
};

struct GroupCase {
  // mode and keepCommon go into the search. candidates are the records expected in the group map.
  // needed is the usable value expected on every word. weight is the first word's expected weight,
  // and flags are each word's flags after the filter.
  const char* name;
  std::vector<unsigned> topics;  // topic sizes; record count 1 + their sum
  std::vector<GroupWord> words;
  uint8_t mode;
  uint8_t keepCommon;
  std::vector<unsigned> candidates;
  uint8_t needed;
  uint8_t weight;
  std::vector<uint8_t> flags;  // after the filter
};

TEST_F(PostingsTest, GroupFilter) {
  // Book A: topic 1 records 2-12, topic 2 13-20, topic 3 21-40. Book B: topic
  // 1 records 2-9, topic 2 10-40. Both have 40 records: one candidate weighs
  // L(40) = 6, two L(20) = 5.
  const std::vector<unsigned> a = {11, 8, 20}, bb = {8, 31};
  // G, C and W abbreviate the flags in the expected columns.
  const uint8_t G = VEKT_TW_GROUP, C = VEKT_TW_COMMON, W = VEKT_TW_LONEWILD;
  // Twelve records out of 40, more than an eighth (5). The "an eighth" case below gives df 5,
  // exactly 40 / 8, and expects no common flag.
  std::vector<unsigned> common = range(29, 39);
  common.push_back(3);
  const std::vector<GroupCase> cases = {
      {"pair in one topic: the rarer word's record", a, {{{9}, 1}, {{10}, 2}}, 1, 0, {9}, 2, 6, {G, G}},
      {"pair across a topic start: nothing", bb, {{{9}, 1}, {{10}, 2}}, 1, 0, {}, 2, 1, {G, G}},
      {"pair across a bitmap byte: records 7 and 8", a, {{{8, 30}, 2}, {{7}, 1}}, 1, 0, {7}, 2, 6, {G, G}},
      {"pair across a byte, later record rarer", a, {{{7, 30}, 2}, {{8}, 1}}, 1, 0, {8}, 2, 6, {G, G}},
      {"one record and one pair", a, {{{5, 25}, 2}, {{5, 26, 33}, 3}}, 2, 0, {5, 25}, 2, 5, {G, G}},
      {"a word that is nowhere", a, {{{5}, 1}, {{}, 0}}, 1, 0, {}, 2, 1, {G, G}},
      {"one word", a, {{{3, 20, 33}, 3}}, 3, 0, {3, 20, 33}, 1, 4, {0}},
      {"common word ignored in mode 3", a, {{{3, 20}, 2}, {common, 12}}, 3, 0, {3, 20}, 1, 5, {G, G | C}},
      {"common word kept on request", a, {{{3, 20}, 2}, {common, 12, C}}, 3, 1, {3}, 2, 6, {G, G}},
      {"common word kept in mode 1", a, {{{3, 20}, 2}, {common, 12}}, 1, 0, {3}, 2, 6, {G, G}},
      {"an eighth of the records is not common",
       a,
       {{{3}, 1}, {{3, 4, 5, 6, 7}, 5}},
       3,
       0,
       {3},
       2,
       6,
       {G, G}},
      {"a * b: the wildcard is not needed",
       a,
       {{{12}, 1}, {{}, 41, W}, {{12}, 1}},
       1,
       0,
       {12},
       2,
       6,
       {G, G | W | C, G}},
  };
  // The two books are opened once and shared by every case. They are keyed by the address of their
  // size list.
  std::map<const std::vector<unsigned>*, VektBook*> books;
  for (const auto* sizes : {&a, &bb}) {
    testkit::Book book = testkit::writeBook(sizedModel(*sizes));
    ASSERT_EQ(book.layout.records.size(), 40u);
    books[sizes] = openBook(book);
  }
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares contents with a: book A for its cases, book B for the rest.
    VektBook* b = books.at(c.topics == a ? &a : &bb);
    VektSearch* s = nullptr;
    ASSERT_EQ(Vekt_Srchinit(b, &s), 0);
    std::vector<VektTermWord> tw(c.words.size());
    std::vector<std::vector<uint8_t>> maps;
    std::vector<uint8_t*> ptrs;
    for (size_t i = 0; i < c.words.size(); ++i) {
      tw[i] = VektTermWord{};
      // All words go in group 1, so the filter treats them as one comma group.
      tw[i].group = 1;
      tw[i].df = c.words[i].df;
      tw[i].flags = c.words[i].flags;
      maps.push_back(mapOf(b->recMapBytes, c.words[i].records));
    }
    for (auto& m : maps) ptrs.push_back(m.data());
    s->termWords = tw.data();
    s->termWordCount = static_cast<uint8_t>(tw.size());
    s->mode = c.mode;
    s->keepCommon = c.keepCommon;
    // The group map starts with every bit set. Expecting only the candidates afterwards shows that
    // the filter clears the records it drops.
    std::vector<uint8_t> group(b->recMapBytes, 0xFF);
    int count = -1;
    EXPECT_EQ(framed(b,
                     [&] {
                       // Words from index 0 up to tw.size() are filtered against the maps in ptrs,
                       // in the same order.
                       count = Vekt_groupfilter(session_, b, s, ptrs.data(), 0,
                                                static_cast<unsigned>(tw.size()), group.data());
                     }),
              0);
    EXPECT_EQ(count, static_cast<int>(c.candidates.size()));
    EXPECT_EQ(setRecords(group.data(), b->recMapBytes), c.candidates);
    EXPECT_EQ(tw[0].weight, c.weight);
    for (size_t i = 0; i < tw.size(); ++i) {
      EXPECT_EQ(tw[i].usable, c.needed) << "word " << i;
      EXPECT_EQ(tw[i].flags, c.flags[i]) << "word " << i;
    }
    // The word array is the test's vector, so the search is detached from it before
    // Vekt_Srchclose.
    s->termWords = nullptr;
    Vekt_Srchclose(b, s);
  }
}

// Split parts share their rarest part's frequency; the scan follows the first
// part of the rarest run.
TEST_F(PostingsTest, GroupFilterSplitWordFrequencies) {
  // Book A again, with 40 records. Only frequencies are checked, so the maps stay empty.
  VektBook* b = openBook(testkit::writeBook(sizedModel({11, 8, 20})));
  VektSearch* s = nullptr;
  ASSERT_EQ(Vekt_Srchinit(b, &s), 0);
  const uint8_t S = VEKT_TW_SPLIT, F = VEKT_TW_FIRST;
  std::vector<VektTermWord> tw(5);
  // Word 1 starts a split run that words 2 and 3 continue. Word 4 starts a new run, and word 0 is
  // not split.
  const uint8_t flags[5] = {0, S | F, S, S, S | F};
  // The first run has frequencies 9, 2 and 7, so all three are expected to take its smallest, 2.
  // Word 4 keeps 6, and word 0 keeps 4.
  const int16_t dfs[5] = {4, 9, 2, 7, 6};
  for (int i = 0; i < 5; ++i) {
    tw[i] = VektTermWord{};
    tw[i].group = 1;
    tw[i].flags = flags[i];
    tw[i].df = dfs[i];
  }
  s->termWords = tw.data();
  s->termWordCount = 5;
  s->mode = 1;
  std::vector<std::vector<uint8_t>> maps(5, std::vector<uint8_t>(b->recMapBytes, 0));
  std::vector<uint8_t*> ptrs;
  for (auto& m : maps) ptrs.push_back(m.data());
  std::vector<uint8_t> group(b->recMapBytes);
  EXPECT_EQ(framed(b, [&] { Vekt_groupfilter(session_, b, s, ptrs.data(), 0, 5, group.data()); }), 0);
  EXPECT_EQ(tw[0].df, 4);
  EXPECT_EQ(tw[1].df, 2);
  EXPECT_EQ(tw[2].df, 2);
  EXPECT_EQ(tw[3].df, 2);
  EXPECT_EQ(tw[4].df, 6);  // a new split word starts its own run
  s->termWords = nullptr;
  Vekt_Srchclose(b, s);
}

// ---- Prefilter and term evaluation on a built book ---------------------------

class TermEvalTest : public PostingsTest {
 public:
  // Keeps the written book in book_ so cases can look up word ids. The opened book is recorded in
  // open_.
  VektBook* petBook(const testkit::PostingOptions& options = {}) {
    book_ = testkit::writeBook(petModel());
    testkit::addPostings(book_, options);
    VektBook* b = nullptr;
    EXPECT_EQ(
        Vekt_Bopen(session_, save(book_, "pets" + std::to_string(serial_++) + ".bk").c_str(), &b, nullptr),
        0);
    if (b) open_.push_back(b);
    return b;
  }

  // A search on the term whose comma groups are given, word by word.
  VektSearch* term(VektBook* b, unsigned mode, const std::vector<std::vector<std::u16string>>& groups) {
    VektSearch* s = nullptr;
    EXPECT_EQ(Vekt_Srchinit(b, &s), 0);
    // texts_ owns the characters that each word's chars points into. It is cleared on every call,
    // so only the latest term's words stay valid.
    texts_.clear();
    for (const auto& g : groups)
      for (const auto& w : g) texts_.push_back(w);
    words_.assign(texts_.size(), VektTermWord{});
    size_t i = 0;
    // Positions are laid out as if the words were joined by one separator. For {{"cat", "dog"}},
    // cat spans 0 to 3 and dog spans 4 to 7.
    uint8_t start = 0;
    for (size_t g = 0; g < groups.size(); ++g)
      for (size_t k = 0; k < groups[g].size(); ++k, ++i) {
        VektTermWord& tw = words_[i];
        // Groups are numbered from 1 in the order given; maxGroup below records how many there
        // are.
        tw.group = static_cast<uint8_t>(g + 1);
        tw.start = start;
        tw.length = static_cast<uint8_t>(texts_[i].size());
        tw.end = static_cast<uint8_t>(start + tw.length);
        tw.inLength = tw.length;
        tw.chars = reinterpret_cast<const VektWchar*>(texts_[i].data());
        tw.hist = -1;
        // A word that is exactly "*" gets the lone-wildcard flag, like W in the group filter
        // cases.
        if (texts_[i] == u"*") tw.flags = VEKT_TW_LONEWILD;
        start = static_cast<uint8_t>(tw.end + 1);
      }
    // The reset comes first, and the mode and word array are set after it.
    Vekt_termreset(s);
    s->mode = static_cast<uint8_t>(mode);
    s->termWords = words_.data();
    s->termWordCount = static_cast<uint8_t>(words_.size());
    s->maxGroup = static_cast<uint8_t>(groups.size());
    return s;
  }

  void done(VektBook* b, VektSearch* s) {
    s->termWords = nullptr;
    Vekt_Srchclose(b, s);
  }

  // Runs id gathering, id sorting and the prefilter inside one frame. It returns the prefilter's
  // candidate count, and the frame's code is expected to be 0.
  uint16_t prefilter(VektBook* b, VektSearch* s) {
    uint16_t c = 0;
    EXPECT_EQ(framed(b,
                     [&] {
                       Vekt_termids(b, s);
                       Vekt_sortids(b, s);
                       c = Vekt_prefilter(session_, b, s);
                     }),
              0);
    return c;
  }

  std::vector<std::u16string> texts_;
  std::vector<VektTermWord> words_;
};

TEST_F(TermEvalTest, PrefilterBuildsTheCandidates) {
  VektBook* b = petBook();
  ASSERT_NE(b, nullptr);
  struct Case {
    const char* name;
    unsigned mode;
    std::vector<std::vector<std::u16string>> groups;
    uint16_t count;
    std::vector<unsigned> candidates;
    std::vector<int16_t> df;
    std::vector<uint8_t> weight;  // of each group's first word, in word order
  };
  // In a missing word's case, "zebra" has frequency 0. Its group then holds no candidates, even
  // though "cat" is found.
  const std::vector<Case> cases = {
      // The base's posting covers "Cat" too: records 2 and 5; L(6 / 2) = 2.
      {"one word", 2, {{u"cat"}}, 2, {2, 5}, {2}, {2}},
      // "cat" 2, 5; "dog" 3, 4, 5: record 5 holds both, 2 and 3 pair up in
      // topic 1 (record 2 is the rarer word's).
      {"one group", 2, {{u"cat", u"dog"}}, 2, {2, 5}, {2, 3}, {2, 0}},
      {"two groups", 2, {{u"cat"}, {u"dog"}}, 5, {2, 3, 4, 5}, {2, 3}, {2, 2}},
      // A word the book lacks: no candidates, weight 1.
      {"a missing word", 2, {{u"cat", u"zebra"}}, 0, {}, {2, 0}, {1, 0}},
      // The lone wildcard has no ids: frequency record count + 1.
      {"a * b", 1, {{u"the", u"*", u"cat"}}, 2, {2, 5}, {2, 7, 2}, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VektSearch* s = term(b, c.mode, c.groups);
    EXPECT_EQ(prefilter(b, s), c.count);
    ASSERT_NE(s->hitBits, nullptr);
    EXPECT_EQ(setRecords(s->hitBits, b->recMapBytes), c.candidates);
    for (size_t i = 0; i < c.df.size(); ++i) {
      EXPECT_EQ(words_[i].df, c.df[i]) << "word " << i;
      // A weight of 0 in the table means that word's weight is not checked.
      if (c.weight[i]) {
        EXPECT_EQ(words_[i].weight, c.weight[i]) << "word " << i;
      }
    }
    done(b, s);
  }
}

TEST_F(TermEvalTest, PrefilterRecomputesOnEveryEvaluation) {
  VektBook* b = petBook();
  VektSearch* s = term(b, 2, {{u"cat", u"dog"}});
  EXPECT_EQ(prefilter(b, s), 2);
  // Clearing the id count makes the second prefilter gather ids again. The frequencies, equal to a
  // single evaluation's, show nothing was added twice.
  s->idCount = 0;
  EXPECT_EQ(prefilter(b, s), 2);  // no frequency is counted twice
  EXPECT_EQ(words_[0].df, 2);
  EXPECT_EQ(words_[1].df, 3);
  done(b, s);
}

// A word's bitmap gathers the postings of its family's base and of its
// line-split parts (variant table), not those of its case variants.
TEST_F(TermEvalTest, WordBitmapReadsBasesAndSplitParts) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Post", {u"send email", u"by e", u"mail today", u"Email"}));
  book_ = testkit::writeBook(m);
  testkit::BookTables tables;
  // The variant entry ties "email" to the line-split parts "e" and "mail", so their postings join
  // the base's.
  tables.variants = {{u"email", u"e", u"mail"}};
  testkit::addTables(book_, tables);
  testkit::addPostings(book_);
  VektBook* b = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, save(book_, "mail.bk").c_str(), &b, nullptr), 0);
  open_.push_back(b);
  // Records: 2 {heading, title, "send email"}, 3 "by e", 4 "mail today",
  // 5 "Email". The base "email" lists 2 and 5, "e" 3, "mail" 4.
  VektSearch* s = term(b, 2, {{u"email"}});
  EXPECT_EQ(prefilter(b, s), 4);
  EXPECT_EQ(setRecords(s->hitBits, b->recMapBytes), (std::vector<unsigned>{2, 3, 4, 5}));
  EXPECT_EQ(words_[0].df, 4);
  done(b, s);
}

// Only the word's own entries with a base or part flag are read, and the
// frequency stops at the largest i16 instead of wrapping.
TEST_F(TermEvalTest, TermLinesSelectsEntriesAndHoldsTheFrequency) {
  VektBook* b = petBook();
  VektSearch* s = term(b, 2, {{u"dog", u"cat"}});
  // Ids come from the written book, and each is split below into a high and a low byte for the
  // entry.
  const uint16_t dog = static_cast<uint16_t>(book_.id(u"dog")), cat = static_cast<uint16_t>(book_.id(u"cat"));
  const struct {
    uint16_t id;
    uint8_t word, flags;
  } entries[] = {{dog, 0, 0x80}, {dog, 0, 0x08}, {cat, 1, 0x80}, {cat, 0, 0x03}, {dog, 0, 0x9B}};
  s->idCount = 0;
  for (const auto& e : entries) {
    VektIdEntry& x = s->ids[s->idCount++];
    x = VektIdEntry{{static_cast<uint8_t>(e.id >> 8), static_cast<uint8_t>(e.id), 0}, 1, e.word, e.flags};
  }
  // The map starts all set, yet ends with dog's records only, so Vekt_termlines overwrites the map
  // instead of adding to it.
  std::vector<uint8_t> map(b->recMapBytes, 0xFF);
  words_[0].df = 0;
  EXPECT_EQ(framed(b, [&] { Vekt_termlines(session_, b, s, 0, map.data()); }), 0);
  EXPECT_EQ(setRecords(map.data(), b->recMapBytes), (std::vector<unsigned>{3, 4, 5}));
  // Each of the three readings adds dog's 3 records: 3 × 3 = 9.
  EXPECT_EQ(words_[0].df, 9);  // three readings of "dog"
  // 32760 + 9 would be 32769, past the i16 maximum, so the frequency holds at 32767.
  words_[0].df = 32760;
  EXPECT_EQ(framed(b, [&] { Vekt_termlines(session_, b, s, 0, map.data()); }), 0);
  EXPECT_EQ(words_[0].df, 32767);
  done(b, s);
}

TEST_F(TermEvalTest, HitLimitRule) {
  VektBook* b = petBook();
  // One set byte is enough here; whether a filter counts at all depends on filterCount.
  std::vector<uint8_t> filter = {0xFF};
  struct Case {
    const char* name;
    uint16_t filterCount;
    uint16_t limit;
    int16_t library;
    int result;
    uint16_t hits;
  };
  // "dog" has 3 candidate records in topics 1 and 2.
  const std::vector<Case> cases = {
      {"filtered, over the limit", 4, 2, 0, VEKT_E_HITLIMIT, 3},
      {"limit 0: no limit", 4, 0, 0, 0, 2},
      {"limit equal to the candidates", 4, 3, 0, 0, 2},
      {"no filter", 0, 2, 0, 0, 2},
      {"library mode", 4, 2, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VektSearch* s = term(b, 2, {{u"dog"}});
    s->filterCount = c.filterCount;
    s->filterBits = filter.data();
    s->library = c.library;
    // One bit per topic in the same most-significant-first layout, so topics 1 and 2 are 0x80 >> 1
    // | 0x80 >> 2 = 0x60.
    std::vector<uint8_t> topics(b->topicCount / 8 + 1, 0);
    // An odd start value shows that hits is written on every path.
    uint16_t hits = 0xABCD;
    int r = -1;
    EXPECT_EQ(framed(b, [&] { r = Vekt_evalterm(session_, b, s, c.limit, &hits, topics.data()); }), 0);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(hits, c.hits);
    if (c.result == 0) {
      EXPECT_EQ(s->hitCount, 2);
      EXPECT_EQ(topics[0], 0x60) << "topics 1 and 2";
    } else {
      EXPECT_EQ(topics[0], 0) << "nothing ranked";
    }
    done(b, s);
  }
}

TEST_F(TermEvalTest, TermWithoutIds) {
  VektBook* b = petBook();
  // "zebra" yields no ids. The term still succeeds, with an allocated but empty hit map and no
  // hits.
  VektSearch* s = term(b, 2, {{u"zebra"}});
  std::vector<uint8_t> topics(b->topicCount / 8 + 1, 0);
  uint16_t hits = 7;
  int r = -1;
  EXPECT_EQ(framed(b, [&] { r = Vekt_evalterm(session_, b, s, 0, &hits, topics.data()); }), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(hits, 0);
  ASSERT_NE(s->hitBits, nullptr);
  EXPECT_TRUE(setRecords(s->hitBits, b->recMapBytes).empty());
  EXPECT_EQ(s->hitCount, 0);
  done(b, s);
}

// Ranked and in book order, a word found in two topics gives them both; the
// hit bitmap keeps the records in which a phrase was found.
TEST_F(TermEvalTest, EvaluatesThroughTheRanking) {
  VektBook* b = petBook();
  for (uint8_t rank : {0, 1}) {
    SCOPED_TRACE(rank ? "ranked" : "book order");
    VektSearch* s = term(b, 2, {{u"dog"}});
    s->rank = rank;
    std::vector<uint8_t> topics(b->topicCount / 8 + 1, 0);
    uint16_t hits = 0;
    int r = -1;
    EXPECT_EQ(framed(b, [&] { r = Vekt_evalterm(session_, b, s, 0, &hits, topics.data()); }), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(topics[0], 0x60);
    std::set<uint32_t> found;
    // The low 16 bits of each hit's topic field are compared as the topic number.
    for (unsigned i = 0; i < s->hitCount; ++i) found.insert(s->hits[i].topic & 0xFFFF);
    EXPECT_EQ(found, (std::set<uint32_t>{1, 2}));
    done(b, s);
  }
}

// Damaged postings reach the caller as a code and leak nothing.
TEST_F(TermEvalTest, DamagedPostingFailsTheTerm) {
  book_ = testkit::writeBook(petModel());
  const testkit::PostingsLayout lay = testkit::addPostings(book_);
  // The same value 5000 at byte 2 of the first posting page as in the damage cases, now in a book
  // the writer built.
  book_.putU16(lay.pages[0], 2, 5000);
  VektBook* b = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, save(book_, "bad.bk").c_str(), &b, nullptr), 0);
  open_.push_back(b);
  VektSearch* s = term(b, 2, {{u"cat", u"dog"}});
  std::vector<uint8_t> topics(b->topicCount / 8 + 1, 0);
  uint16_t hits = 0;
  testing::internal::CaptureStderr();
  // The code comes back through the frame, so Vekt_evalterm's own return value is not used.
  const int r = framed(b, [&] { Vekt_evalterm(session_, b, s, 0, &hits, topics.data()); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, -VEKT_E_PAGELEN);
  done(b, s);
}

}  // namespace
