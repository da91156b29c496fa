// Opening and closing books: the file checks in their order with their exact
// error lines, the header values, chained tables, text pages, dates, the
// line classes, and that nothing is kept after a close or a failed open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "book_fixture.h"
#include "storage/bytes.h"

using namespace bookfix;
using testkit::BookOptions;
using testkit::BookVersion;

namespace {

testkit::BookModel smallModel(unsigned topics = 2) {
  testkit::BookModel m;
  for (unsigned t = 1; t <= topics; ++t) {
    // The id is the single character u'0' + t, so t = 1 gives u"1" and t = 3 gives u"3"; counts
    // above nine would give characters past '9'.
    const std::u16string id = std::u16string(1, char16_t(u'0' + t));
    m.topics.push_back(testkit::makeTopic(id, u"Walking", {u"walk the walk"}));
  }
  return m;
}

// Counts the entries of /proc/self/fd, so it only works on Linux. The iterator holds a descriptor
// of its own while it runs, which adds the same one to every count, so comparing two counts still
// shows a leak.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The ofstream is a temporary, so the file is truncated, written and closed before the function
// returns, and the next open sees every byte.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What a text-mode transfer makes of a book: '/' in its PC form, and a line
// end after every 4096-byte block.
std::vector<uint8_t> textModeCopy(testkit::Book book) {
  // The book is taken by value, so these writes change only the copy. Byte 70 is the same byte the
  // "date separators damaged" case breaks, and byte 73 is changed too.
  book.putByte(1, 70, 0x2F);
  book.putByte(1, 73, 0x2F);
  std::vector<uint8_t> out;
  // Each step copies a full 4096-byte block, so the book's size must be a whole number of blocks.
  // The result grows by two bytes per block: a two-page book of 8192 bytes becomes 8196.
  for (size_t at = 0; at < book.bytes.size(); at += 4096) {
    out.insert(out.end(), book.bytes.begin() + at, book.bytes.begin() + at + 4096);
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

class BookOpen : public BookTest {};

// name feeds SCOPED_TRACE, make writes the file and returns its path, and may fill range with
// {offset, length} for a book inside a larger file. result is the code Vektqbopen must return.
struct OpenCase {
  const char* name;
  std::function<std::string(BookOpen&, const testkit::Book&, std::vector<uint32_t>& range)> make;
  int result;
};

TEST_F(BookOpen, ChecksInOrderWithTheirErrorLines) {
  const testkit::Book good = testkit::writeBook(smallModel());
  // The range case below cuts 4096 bytes off the claimed length, which needs at least two pages to
  // leave one.
  ASSERT_GE(good.layout.pageCount, 2);
  const OpenCase cases[] = {
      {"good", [](BookOpen& t, const testkit::Book& b, auto&) { return t.save(b); }, 0},
      {"one byte more",
       [](BookOpen& t, const testkit::Book& b, auto&) {
         // The file must be exactly as long as its pages. One byte more or one byte less is
         // refused with the same code.
         auto bytes = b.bytes;
         bytes.push_back(0);
         writeBytes(t.file("more"), bytes);
         return t.file("more");
       },
       -12021},
      {"one byte less",
       [](BookOpen& t, const testkit::Book& b, auto&) {
         auto bytes = b.bytes;
         bytes.pop_back();
         writeBytes(t.file("less"), bytes);
         return t.file("less");
       },
       -12021},
      {"version F4",
       [](BookOpen& t, testkit::Book b, auto&) {
         // Byte 19 of page 1 is the last of the four version bytes, " 1.2" in a default book.
         b.putByte(1, 19, 0xF4);
         return t.save(b, "f4");
       },
       -12012},
      {"version 1.2 with code page 0",
       [](BookOpen& t, const testkit::Book&, auto&) {
         BookOptions o;
         // A zero code page field is refused here with version 1.2, while HeaderValues opens a 1.1
         // book with the same zero field and reports encoding 351.
         o.codePageField = 0;
         return t.save(testkit::writeBook(smallModel(), o), "cp0");
       },
       -12004},
      {"date separators damaged",
       [](BookOpen& t, testkit::Book b, auto&) {
         b.putByte(1, 70, 0x4B);
         return t.save(b, "date");
       },
       -12021},
      {"missing file", [](BookOpen& t, const testkit::Book&, auto&) { return t.file("nothing"); }, -12003},
      {"path of 300 bytes",
       [](BookOpen& t, const testkit::Book& b, auto&) {
         // The padded path names book.bk in dir_, so the expected 0 relies on save(b) having
         // written that file there.
         t.save(b);
         // Each "/." adds two bytes until the length reaches 292, and "/book.bk" adds eight. A
         // 20-byte dir_ gives 292 + 8 = 300, and an odd-length dir_ gives 301.
         std::string p = t.dir_;
         while (p.size() < 300 - 8) p += "/.";
         return p + "/book.bk";
       },
       0},
      {"at offset 1000 inside a larger file",
       [](BookOpen& t, const testkit::Book& b, auto& range) {
         const auto r = b.saveEmbedded(t.file("container"), 1000, 777);
         // The open is given the book's own offset and length inside the container, not the
         // container's size.
         range = {r.offset, r.length};
         return t.file("container");
       },
       0},
      {"range shorter than the pages the header claims",
       [](BookOpen& t, const testkit::Book& b, auto& range) {
         const auto r = b.saveEmbedded(t.file("container2"), 1000, 8192);
         // The length is one page short of what the header claims, so the pages would run past the
         // range.
         range = {r.offset, r.length - 4096};
         return t.file("container2");
       },
       -12021},
      {"text-mode copy",
       [](BookOpen& t, const testkit::Book& b, auto&) {
         // The copy is both longer and has bytes 70 and 73 changed, yet it yields -12020 rather
         // than the -12021 of the size and date checks. The line-end check therefore has to run
         // before those checks.
         writeBytes(t.file("text"), textModeCopy(b));
         return t.file("text");
       },
       -12020},
      {"text-mode copy inside a larger file",
       [](BookOpen& t, const testkit::Book& b, auto& range) {
         const auto copy = textModeCopy(b);
         // The 0x5A filler before the copy gives the container a first 1000 bytes that are not
         // part of the book. The range then covers the copy exactly, so the check must also work
         // at an offset.
         std::vector<uint8_t> bytes(1000 + copy.size(), 0x5A);
         std::memcpy(bytes.data() + 1000, copy.data(), copy.size());
         writeBytes(t.file("text2"), bytes);
         range = {1000, static_cast<uint32_t>(copy.size())};
         return t.file("text2");
       },
       -12020},
      {"more than 240 one-byte codes",
       [](BookOpen& t, testkit::Book b, auto&) {
         // Byte 20 is N1, the count of one-byte codes; 241 is one more than the 240 allowed.
         b.putByte(1, 20, 241);
         return t.save(b, "n1");
       },
       -12021},
      {"one-byte-code table outside the header page",
       [](BookOpen& t, testkit::Book b, auto&) {
         // The table offset at byte 34 is moved to 4095, where no table entry fits inside the
         // 4096-byte header page.
         b.putU16(1, 34, 4095);
         return t.save(b, "tab");
       },
       -12021},
      {"no pages",
       [](BookOpen& t, testkit::Book b, auto& range) {
         // The u16 at byte 22 of page 1 is zeroed; this case expects a book with no pages to be
         // refused.
         b.putU16(1, 22, 0);
         const auto r = b.saveEmbedded(t.file("nopages"), 100);
         range = {r.offset, r.length};
         return t.file("nopages");
       },
       -12021},
  };

  VektBook* warm = open(good);  // the pool's first buffers exist from here on
  close(warm);
  // Slots and descriptors are counted after the warm-up, so a one-time allocation does not look
  // like a leak.
  const unsigned slots = session_->nextAppend;
  const size_t fds = openDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> range;
    const std::string path = c.make(*this, good, range);
    // b starts as a bogus non-null pointer, so the check below proves that a failed open writes
    // nullptr rather than leaving the handle untouched.
    VektBook* b = reinterpret_cast<VektBook*>(this);
    testing::internal::CaptureStderr();
    // With no range, nullptr tells the open to treat the whole file as the book.
    const int r = Vektqbopen(session_, path.c_str(), &b, range.empty() ? nullptr : range.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    if (c.result == 0) {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(err, "");
      EXPECT_EQ(Vekt_Close(b), 0);
    } else {
      EXPECT_EQ(b, nullptr);
      // The error line must match byte for byte, with no trailing newline, and its number is the
      // negative code the open returns.
      EXPECT_EQ(err, "VEKT Error: Vektqbopen : " + std::to_string(c.result));
    }
    // Failed opens give back their handle page and close their file.
    EXPECT_EQ(session_->nextAppend, slots);
    EXPECT_EQ(openDescriptors(), fds);
  }
}

TEST_F(BookOpen, HeaderValues) {
  struct Case {
    const char* name;
    BookVersion version;
    uint16_t codePage;
    // An empty field leaves the writer's default in place, while 0 writes a zero code page field.
    std::optional<uint16_t> field;
    uint16_t bookVersion;
    uint16_t encoding;
  } cases[] = {
      {"1.0", BookVersion::v1_0, 351, {}, 1, 351},
      {"1.1 / 500", BookVersion::v1_1, 500, {}, 1, 500},
      {"1.1 with code page 0", BookVersion::v1_1, 351, 0, 1, 351},
      {"1.2 / 351", BookVersion::v1_2, 351, {}, 2, 351},
      {"1.2 / 500", BookVersion::v1_2, 500, {}, 2, 500},
      {"1.3", BookVersion::v1_3, 500, {}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookOptions o;
    o.version = c.version;
    o.codePage = c.codePage;
    o.codePageField = c.field;
    const auto book = testkit::writeBook(smallModel(), o);
    VektBook* b = open(book);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->version, c.bookVersion);
    EXPECT_EQ(b->encoding, c.encoding);
    // Header topic and two topics of one record each, all on one text page
    // after the header page; the word list's root fits in page 1.
    EXPECT_EQ(b->h.pageCount, 2u);
    EXPECT_EQ(b->recordCount, 3);
    EXPECT_EQ(b->topicCount, 2);
    EXPECT_EQ(b->firstTextPage, 2);
    EXPECT_EQ(b->t1Count, 1);
    // For three records this gives (3 + 8) / 8 = 1 byte.
    EXPECT_EQ(b->recMapBytes, (3 + 8) / 8);
    EXPECT_EQ(b->n1, 1);
    // The second id range starts at N1 × 256: one one-byte code gives 256, as ten give 2560 in
    // LineClassesOfOneByteCodes. It ends at 256 + words - 1.
    EXPECT_EQ(b->firstId2, 256u);
    EXPECT_EQ(b->lastId2, 256u + book.layout.words.size() - 1);
    EXPECT_EQ(b->docCount, 1);
    EXPECT_EQ(b->docBitmap[0], 0xFF);
    EXPECT_EQ(b->pos.topic, 0xFFFF);
    EXPECT_EQ(b->cachePage[0], 514);
    // framed runs the lambda and returns the code it ended with, 0 when no lookup failed. The
    // first T1 entry is 1, and the first two T2 entries are 2 and 3.
    EXPECT_EQ(framed(b,
                     [&] {
                       EXPECT_EQ(Vekt_tblget(b, b->t1Offset, 1), 1);
                       EXPECT_EQ(Vekt_tblget(b, b->t2Offset, 1), 2);
                       EXPECT_EQ(Vekt_tblget(b, b->t2Offset, 2), 3);
                     }),
              0);
    close(b);
  }
}

TEST_F(BookOpen, BlocksBeforePageOne) {
  BookOptions o;
  // One block before page 1, so the writer's byte 1 holds 1.
  o.blocksBefore = 1;
  const auto book = testkit::writeBook(smallModel(), o);
  ASSERT_EQ(book.bytes[1], 1);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->h.blocksBefore, 1u);
  EXPECT_EQ(b->header[70], 0x61);  // the header page was read from byte 4096
  uint8_t* page2 = Vekt_Getpage(session_, b, 2);
  ASSERT_NE(page2, nullptr);
  // Page n is read from (n - 1 + blocksBefore) × 4096, so page 2 comes from (2 - 1 + 1) × 4096 =
  // 8192.
  EXPECT_EQ(std::memcmp(page2, &book.bytes[2 * 4096], 4096), 0);
  // Each Getpage is paired with a Relpage, and Relpage returns 0 here.
  EXPECT_EQ(Vekt_Relpage(session_, b, 2), 0);
}

TEST_F(BookOpen, EmbeddedBookReadsItsOwnPages) {
  const auto book = testkit::writeBook(smallModel());
  const auto r = book.saveEmbedded(file("pdf"), 1000, 300);
  const uint32_t range[2] = {r.offset, r.length};
  VektBook* b = open(file("pdf"), range);
  ASSERT_NE(b, nullptr);
  uint8_t* page2 = Vekt_Getpage(session_, b, 2);
  ASSERT_NE(page2, nullptr);
  // Page 2 starts 4096 bytes into the book itself, not into the container. The 1000-byte offset
  // must be added by the open's range, not by the caller.
  EXPECT_EQ(std::memcmp(page2, &book.bytes[4096], 4096), 0);
  EXPECT_EQ(Vekt_Relpage(session_, b, 2), 0);
}

TEST_F(BookOpen, OpenAndCloseAHundredTimesKeepsNothing) {
  const std::string path = save(testkit::writeBook(smallModel()));
  VektBook* first = open(path);
  close(first);
  const unsigned slots = session_->nextAppend;
  const size_t fds = openDescriptors();
  for (int i = 0; i < 100; ++i) {
    VektBook* b = nullptr;
    ASSERT_EQ(Vektqbopen(session_, path.c_str(), &b, nullptr), 0);
    // Setlexpath keeps a copy, so each close must also free it for the counts below to stay equal.
    ASSERT_EQ(Vekt_Setlexpath(b, "/some/folder"), 0);
    ASSERT_EQ(Vekt_Close(b), 0);
  }
  EXPECT_EQ(session_->nextAppend, slots);
  EXPECT_EQ(openDescriptors(), fds);
}

TEST_F(BookOpen, ClosingTwiceIsRefused) {
  VektBook* b = open(testkit::writeBook(smallModel()));
  close(b);
  testing::internal::CaptureStderr();
  // A second close on the same handle fails with -12001. Its error line has an empty name and the
  // positive number, unlike the open's line.
  EXPECT_EQ(Vekt_Close(b), -12001);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error:  : 12001");
}

TEST_F(BookOpen, SetlexpathKeepsACopy) {
  VektBook* b = open(testkit::writeBook(smallModel()));
  std::string folder = "/dic/one";
  EXPECT_EQ(Vekt_Setlexpath(b, folder.c_str()), 0);
  // Changing the caller's string after the call leaves lexPath as it was, and a second call
  // replaces the kept path.
  folder[1] = 'X';
  EXPECT_STREQ(b->lexPath, "/dic/one");
  EXPECT_EQ(Vekt_Setlexpath(b, "/dic/two"), 0);
  EXPECT_STREQ(b->lexPath, "/dic/two");
}

// ---- Chained tables and text pages ---------------------------------------------------

// Header topic and three topics of one record each, one record per text page:
// T1 is 1, 2, 3, 4.
testkit::Book fourPages(unsigned partEntries) {
  // One record per text page, with partEntries T1 entries per chained part. Zero keeps the whole
  // table in the header page, as RecordsToTextPagesByTableOne shows by writing it there.
  BookOptions o;
  o.recordsPerPage = 1;
  o.chainPartEntries = partEntries;
  return testkit::writeBook(smallModel(3), o);
}

TEST_F(BookOpen, ChainedTableAcrossParts) {
  const auto book = fourPages(1);
  ASSERT_EQ(book.layout.t1.pages.size(), 4u);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  for (unsigned i = 1; i <= 4; ++i)
    EXPECT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_tblget(b, b->t1Offset, i), i); }), 0) << i;
  testing::internal::CaptureStderr();
  EXPECT_EQ(framed(b, [&] { Vekt_tblget(b, b->t1Offset, 5); }), -12016);
  // Entry 5 is past the four entries and entry 0 is before the first; both fail with -12016, and
  // each failure writes its own error line.
  EXPECT_EQ(framed(b, [&] { Vekt_tblget(b, b->t1Offset, 0); }), -12016);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Test : -12016VEKT Error: Test : -12016");
  // Binary search over the chain.
  EXPECT_EQ(framed(b,
                   [&] {
                     // Vekt_tblfind(table, count, key) returns the index of the last entry not
                     // above key. Key 3 gives 3; key 9 is above every entry and gives 4; key 0 is
                     // below entry 1 and gives 0, as does a count of 0.
                     EXPECT_EQ(Vekt_tblfind(b, b->t1Offset, 4, 3), 3u);
                     EXPECT_EQ(Vekt_tblfind(b, b->t1Offset, 4, 9), 4u);
                     EXPECT_EQ(Vekt_tblfind(b, b->t1Offset, 4, 0), 0u);
                     EXPECT_EQ(Vekt_tblfind(b, b->t1Offset, 0, 3), 0u);
                   }),
            0);
}

TEST_F(BookOpen, DamagedChainsEndWithACode) {
  const auto good = fourPages(1);
  // In a chain part page, the u16 at offset 0 is the part's entry count and the one at offset 2 is
  // its link to the next part page.
  const uint16_t second = good.layout.t1.pages[1];
  const uint16_t t1 = good.layout.t1.headerOffset;
  struct Case {
    const char* name;
    std::function<void(testkit::Book&)> damage;
  } cases[] = {
      {"link back to itself with an empty part",
       [&](testkit::Book& b) {
         b.putU16(second, 0, 0);
         b.putU16(second, 2, second);
       }},
      {"link back to the header page", [&](testkit::Book& b) { b.putU16(second, 2, 1); }},
      {"link past the last page", [&](testkit::Book& b) { b.putU16(second, 2, 999); }},
      {"part count leaving its page", [&](testkit::Book& b) { b.putU16(second, 0, 2047); }},
      {"first part at the end of the header page", [&](testkit::Book& b) { b.putU16(1, 52, 4094); }},
      {"first part count leaving the header page", [&](testkit::Book& b) { b.putU16(1, t1, 3000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::Book book = good;
    c.damage(book);
    // The open still succeeds, because the damage is only found when the chain is walked to reach
    // entry 4.
    VektBook* b = open(save(book, "chain"));
    ASSERT_NE(b, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(framed(b, [&] { Vekt_tblget(b, b->t1Offset, 4); }), -12016);
    testing::internal::GetCapturedStderr();
    close(b);
  }
}

// The entries before a damaged link are still found, before and after a
// lookup past it has failed; the lookup past it fails every time.
TEST_F(BookOpen, EntriesBeforeADamagedLinkStayReadable) {
  testkit::Book book = fourPages(1);
  const uint16_t third = book.layout.t1.pages[2];
  book.putU16(third, 2, 999);  // part 3 links past the last page
  VektBook* b = open(save(book, "chain3"));
  ASSERT_NE(b, nullptr);
  // A second round proves that the failed lookups leave nothing behind that breaks the entries
  // before the damage.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (unsigned i = 1; i <= 3; ++i)
      EXPECT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_tblget(b, b->t1Offset, i), i); }), 0) << i;
    // With a count of 3 the search ends inside part 3 and never follows its broken link, so it
    // succeeds.
    EXPECT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_tblfind(b, b->t1Offset, 3, 9), 3u); }), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(framed(b, [&] { Vekt_tblget(b, b->t1Offset, 4); }), -12016);
    EXPECT_EQ(framed(b, [&] { Vekt_tblfind(b, b->t1Offset, 4, 9); }), -12016);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VEKT Error: Test : -12016VEKT Error: Test : -12016");
  }
  close(b);
}

TEST_F(BookOpen, RecordsToTextPagesByTableOne) {
  auto book = fourPages(0);
  // T1 of 1, 40, 95 (three text pages).
  const uint16_t t1 = book.layout.t1.headerOffset;
  // The count goes at T1's offset and the three entries from t1 + 4, in the header page, since
  // fourPages(0) has no chained parts.
  book.putU16(1, t1, 3);
  book.putU16(1, t1 + 4, 1);
  book.putU16(1, t1 + 6, 40);
  book.putU16(1, t1 + 8, 95);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  struct {
    unsigned record, page;
  } cases[] = {{1, 1}, {39, 1}, {40, 2}, {94, 2}, {95, 3}, {500, 3}, {0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_tblfind(b, b->t1Offset, 3, c.record), c.page); }), 0)
        << c.record;
}

TEST_F(BookOpen, TextPageUsedLength) {
  struct {
    uint16_t used;
    int result;
  } cases[] = {{4, -12013}, {5, 0}, {4096, 0}, {4097, -12013}, {0, -12013}};
  const auto good = testkit::writeBook(smallModel());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    auto book = good;
    // The u16 at byte 2 of text page 2 is its used length. Values from 5 to 4096 are accepted,
    // while 0, 4 and 4097 are refused with -12013.
    book.putU16(2, 2, c.used);
    VektBook* b = open(save(book, "used"));
    ASSERT_NE(b, nullptr);
    testing::internal::CaptureStderr();
    unsigned used = 0;
    EXPECT_EQ(framed(b, [&] { Vekt_textpage(b, 2, &used); }), c.result);
    testing::internal::GetCapturedStderr();
    if (c.result == 0) {
      EXPECT_EQ(used, c.used);
    }
    close(b);
  }
}

// ---- Dates ---------------------------------------------------------------------

TEST_F(BookOpen, DateAndTimeText) {
  struct Case {
    const char* name;
    uint16_t codePage;
    std::array<uint8_t, 16> bytes;  // date then time, EBCDIC
    std::u16string text;
  } cases[] = {
      {"plain",
       500,
       {0xF1, 0xF2, 0x61, 0xF3, 0xF1, 0x61, 0xF9, 0xF9, 0xF2, 0xF3, 0x7A, 0xF5, 0xF9, 0x7A, 0xF5, 0xF8},
       u"12/31/99 23:59:58"},
      {"zero bytes are blanks, the first one a zero",
       500,
       {0x00, 0xF5, 0x61, 0xF0, 0xF7, 0x61, 0xF2, 0xF6, 0x00, 0xF9, 0x7A, 0xF0, 0xF5, 0x7A, 0xF0, 0xF0},
       u"05/07/26  9:05:00"},
      {"a blank first",
       351,
       {0x40, 0xF5, 0x61, 0xF0, 0xF7, 0x61, 0xF2, 0xF6, 0xF0, 0xF9, 0x7A, 0xF0, 0xF5, 0x7A, 0xF0, 0xF0},
       u"05/07/26 09:05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookOptions o;
    o.codePage = c.codePage;
    VektBook* b = open(save(testkit::writeBook(smallModel(), o), "date"));
    ASSERT_NE(b, nullptr);
    // Seventeen characters and a terminator fill the 18 slots. The 0xEE fill shows that
    // Vekt_fmtdatetime writes its own terminator, since the u16string below reads up to it.
    VektWchar out[18];
    std::memset(out, 0xEE, sizeof out);
    Vekt_fmtdatetime(b, c.bytes.data(), c.bytes.data() + 8, out);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), c.text);
    close(b);
  }
}

TEST_F(BookOpen, LibraryIndexDateFromPageOne) {
  // A library index keeps its date at bytes 8-15 of page 1 (its time at
  // 16-23, which in a book is the version field: " 1.2" then N1, N2, P).
  auto book = testkit::writeBook(smallModel());
  const uint8_t date[8] = {0xF1, 0xF2, 0x61, 0xF3, 0xF1, 0x61, 0xF9, 0xF9};
  // Only bytes 8 to 15 are written, so the version field in bytes 16 to 19 stays as the writer put
  // it.
  for (unsigned i = 0; i < 8; ++i) book.putByte(1, static_cast<uint16_t>(8 + i), date[i]);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  VektWchar out[18] = {};
  ASSERT_EQ(Vekt_BKIDate(b, out), 0);
  // Thirteen characters: the eight of the date, a blank, then the four version bytes " 1.2" read
  // as the time.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), 13), u"12/31/99  1.2");
}

// ---- Tag ranges, special ids and line classes -------------------------------------------

TEST_F(BookOpen, LineClassesOfOneByteCodes) {
  for (BookVersion v : {BookVersion::v1_2, BookVersion::v1_3}) {
    SCOPED_TRACE(int(v));
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", u"Walk", {u"walk ."}));
    m.extraWords = {u"?", u"!"};
    BookOptions o;
    o.version = v;
    // The ten entries become one-byte codes in this order, and classes[c] below is indexed by each
    // entry's position in the list.
    o.oneByteWords = {u" ",      u".",   u"?", u"ST1",          u"walk",
                      u"\u0001", u"SH1", u"!", u"\u0001\u0001", u"\u0001\u0001\u0001"};
    const auto book = testkit::writeBook(m, o);
    VektBook* b = open(book);
    ASSERT_NE(b, nullptr);
    VektSearch* search = scanState();
    ASSERT_EQ(framed(b, [&] { Vekt_initclass(b, search); }), 0);

    const uint8_t v3 = v == BookVersion::v1_3;
    const uint8_t expected[] = {
        8, 252, 252, 3, 0, 255, 16, 252, uint8_t(v3 ? 253 : 254), uint8_t(v3 ? 254 : 253)};
    for (unsigned c = 0; c < std::size(expected); ++c) EXPECT_EQ(b->classes[c], expected[c]) << c;
    EXPECT_EQ(b->periodId, book.id(u"."));
    EXPECT_EQ(b->questionId, book.id(u"?"));
    EXPECT_EQ(b->exclamId, book.id(u"!"));
    EXPECT_EQ(b->tagFirst[VEKT_TAG_TEXT], book.id(u" "));
    EXPECT_EQ(b->tagLast[VEKT_TAG_TEXT], book.id(u" "));
    // A tag range spans whole families: the lower-case base to the last variant.
    EXPECT_EQ(b->tagFirst[VEKT_TAG_ST], book.id(u"st1"));
    EXPECT_EQ(b->tagLast[VEKT_TAG_ST], book.id(u"ST1"));
    EXPECT_EQ(b->tagFirst[VEKT_TAG_SH], book.id(v3 ? u"sh.1" : u"sh1"));  // "sh.1" heads 1.3 topics
    EXPECT_EQ(b->tagLast[VEKT_TAG_SH], book.id(u"SH1"));
    if (!v3) {  // version 3 books carry their ranges in the header
      EXPECT_EQ(b->tagFirst[VEKT_TAG_SI], 0u);
      EXPECT_EQ(b->tagLast[VEKT_TAG_SI], 0u);
    }
    // SR has no one-byte code in this book, so its range stays 0.
    EXPECT_EQ(b->tagFirst[VEKT_TAG_SR], 0u);
    EXPECT_EQ(b->firstId2, 10u * 256);  // ten one-byte codes
    close(b);
  }
}

}  // namespace

namespace {

TEST_F(BookOpen, WordIdsAtTokenPositions) {
  VektBook* b = open(testkit::writeBook(smallModel()));
  ASSERT_NE(b, nullptr);
  const uint8_t token[3] = {0x81, 0x05, 0x07};
  // The first two token bytes are read high byte first: 0x81, 0x05 gives 0x8105.
  EXPECT_EQ(Vekt_getwid(b, token), 0x8105u);
  b->wl.idWidth = 3;  // the 3-byte list of a library index was descended last
  // With a width of 3 the third byte is read as well, giving 0x810507.
  EXPECT_EQ(Vekt_getwid(b, token), 0x810507u);
  b->wl.idWidth = 2;
  // Version 3 with 3-byte ids: lead bytes from N2 on start a 3-byte id.
  b->version = 3;
  b->has3 = 1;
  b->n2 = 0x81;
  // The lead byte 0x81 is not below N2 = 0x81, so a 3-byte id is read. With N2 = 0x82 it is below,
  // and only two bytes are read.
  EXPECT_EQ(Vekt_getwid(b, token), 0x810507u);
  b->n2 = 0x82;
  EXPECT_EQ(Vekt_getwid(b, token), 0x8105u);
  // The fields are put back, so the close in the fixture sees the book as it was opened.
  b->version = 2;
  b->has3 = 0;
}

TEST_F(BookOpen, WordIdOfMarkersAndPunctuation) {
  testkit::BookModel m = smallModel();
  m.extraWords = {u"."};
  const auto book = testkit::writeBook(m);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  struct {
    const char* text;
    uint32_t id;
  } cases[] = {{"\x01", 256},
               {"\x01\x01", 257},
               {"\x01\x01\x01", 258},
               {".", book.id(u".")},
               {"walk", book.id(u"walk")},
               {"Walk", 0},
               {"?", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(framed(b, [&] { EXPECT_EQ(Vekt_wordid(b, c.text), c.id) << c.text; }), 0);
}

TEST_F(BookOpen, ExclamationMarkOfACodePage500Session) {
  // In a code page 500 session the "!" is asked for as its byte 4F.
  std::vector<uint8_t> table(30 * 4096);
  // Every entry c of page 6, at 6 × 4096 + 2c, gets c in its low byte. Only entry 0x4F is then set
  // to '!'.
  for (unsigned c = 0; c < 256; ++c) table[6 * 4096 + 2 * c + 1] = static_cast<uint8_t>(c);
  table[6 * 4096 + 2 * 0x4F + 1] = '!';
  {
    FILE* f = std::fopen(file("oxaw500.tab").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(table.data(), 1, table.size(), f);
    std::fclose(f);
  }
  VektSession* s500 = nullptr;
  // The table file is found through the wildcard pattern for the session's code page 500.
  ASSERT_EQ(Vekt_Sessopen(200, 500, file("oxaw*.tab").c_str(), 0, &s500), 0);
  testkit::BookModel m = smallModel();
  m.extraWords = {u"!"};
  BookOptions o;
  o.oneByteWords = {u" ", u"!"};
  const auto book = testkit::writeBook(m, o);
  const std::string path = save(book);
  VektBook* b = nullptr;
  ASSERT_EQ(Vektqbopen(s500, path.c_str(), &b, nullptr), 0);
  // A zero-filled buffer of VektSearch's size serves as the scan state that the fixture's
  // scanState gives in other tests.
  std::vector<uint8_t> search(sizeof(VektSearch));
  ASSERT_EQ(framed(b, [&] { Vekt_initclass(b, reinterpret_cast<VektSearch*>(search.data())); }), 0);
  EXPECT_EQ(b->exclamId, book.id(u"!"));
  // The "!" is the second one-byte code, so it takes index 1 of classes.
  EXPECT_EQ(b->classes[1], 252);
  EXPECT_EQ(Vekt_Close(b), 0);
  // The book is closed before the session it was opened in.
  EXPECT_EQ(Vekt_Sessclose(s500), 0);
}

}  // namespace
