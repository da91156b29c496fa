// Header topic: the lexicon name, the book values of Vekt_Binfo, the build
// date and time, and opens that fail on the header topic.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lines_fixture.h"

namespace {

using linefix::LineTest;
using testkit::Book;
using testkit::BookModel;
using testkit::BookOptions;

// Builds a one-topic book whose header topic holds the given lines and lexicon word. The default
// word yields the lexicon name "QATUS".
Book bookWithHeader(const std::vector<std::u16string>& lines, std::u16string_view lexWord = u"LQATUS",
                    const BookOptions& o = {}) {
  BookModel m;
  m.header = testkit::headerTopic(lines, lexWord);
  m.topics.push_back(testkit::makeTopic(u"1", u"Only", {u"Text"}));
  return testkit::writeBook(m, o);
}

// Counts this process's open file descriptors by listing /proc/self/fd, so a failed open can be
// shown to leave no file behind.
size_t openFiles() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Maps a null value to nullopt, so an absent book value compares against an empty optional instead
// of building a string from null.
std::optional<std::string> text(const char* p) { return p ? std::optional<std::string>(p) : std::nullopt; }

class HeaderTopicTest : public LineTest {
 protected:
  // Opens a book that must fail: the code, with nothing handed out or left open.
  int openFails(const Book& book, std::string* err = nullptr) {
    const size_t files = openFiles();
    // The out pointer starts non-null, so the check below proves a failed open writes nullptr back
    // rather than leaving the old value.
    VektBook* b = reinterpret_cast<VektBook*>(1);
    testing::internal::CaptureStderr();
    const int r = Vekt_Bopen(session_, save(book).c_str(), &b, nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    EXPECT_EQ(b, nullptr);
    // An equal descriptor count before and after shows the failed open closed every file it
    // opened.
    EXPECT_EQ(openFiles(), files);
    return r;
  }
};

// The lexicon name is "QAT" followed by the uppercased word with its leading 'L' and the next
// three characters removed. For example, "LABCDE" drops "ABC" and keeps "DE", giving "QATDE".
// Words of four characters or fewer give plain "QAT", and up to 19 characters may follow the 'L'.
TEST_F(HeaderTopicTest, LexiconName) {
  const struct {
    const char16_t* word;
    const char* name;
  } ok[] = {
      {u"LQATUS", "QATUS"},
      {u"LABCDE", "QATDE"},
      {u"LAB", "QAT"},
      {u"LUS", "QAT"},
      {u"L", "QAT"},
      {u"LENG", "QAT"},
      {u"Lqatfren", "QATFREN"},                          // the keyword is shown in capitals
      {u"L1234567890123456789", "QAT4567890123456789"},  // 19 characters
  };
  for (const auto& c : ok) {
    VektBook* b = open(bookWithHeader({}, c.word));
    ASSERT_NE(b, nullptr) << c.name;
    ASSERT_NE(b->lexName, nullptr);
    EXPECT_STREQ(b->lexName, c.name);
  }
  // Not an 'L' line, a name too long for a dictionary name, characters that
  // have no place in a file name.
  for (const char16_t* word : {u"XQATUS", u"L12345678901234567890", u"LAB-C", u"LAB.C", u"L\u00e9T"}) {
    std::string err;
    EXPECT_EQ(openFails(bookWithHeader({}, word), &err), -12002)
        << testing::PrintToString(std::u16string(word));
    EXPECT_EQ(err, "VEKT Error: Vekt_Bopen : -12002");
  }
  // A header topic without a line.
  BookModel m;
  // A header topic with no line at all fails the same way as a bad lexicon word.
  m.header = testkit::Topic{};
  m.topics.push_back(testkit::makeTopic(u"1", u"Only", {u"Text"}));
  EXPECT_EQ(openFails(testkit::writeBook(m)), -12002);
}

// Later CTITLE and CLANGUAGE lines replace earlier ones, and the first CVERSION is kept. CBLDVERS
// wins over CVERSION in either order. Authors are joined by two blanks, and reading stops at
// CDOCNUM. Only CREFLOW values of "ON" or "on" set reflow.
TEST_F(HeaderTopicTest, BookValues) {
  const std::u16string w50(50, u'w'), x50(50, u'x'), y40(40, u'y');
  auto words = [](const std::u16string& w, int n) {
    std::u16string s;
    for (int i = 0; i < n; ++i) s += (i ? u" " : u"") + w;
    return s;
  };
  // a and b are four 50-character words with three blanks: 203 bytes each. c is three 40s plus two
  // blanks: 122 bytes. Joined, a and b make 408 bytes, and adding c would make 532, past 512. So c
  // is skipped, while "Dee" still fits: 408+2+3 = 413.
  const std::u16string a = words(w50, 4), b = words(x50, 4), c = words(y40, 3);  // 203, 203, 122 bytes
  const struct {
    const char* what;
    std::vector<std::u16string> lines;
    std::optional<std::string> title, version, author, docnum, language;
    uint32_t reflow;
  } cases[] = {
      {"second title kept", {u"CTITLE=First", u"CTITLE=Second one"}, "Second one", {}, {}, {}, {}, 0},
      {"CBLDVERS after CVERSION", {u"CVERSION=1.0", u"CBLDVERS=2.5"}, {}, "2.5", {}, {}, {}, 0},
      {"CBLDVERS before CVERSION", {u"CBLDVERS=2.5", u"CVERSION=1.0"}, {}, "2.5", {}, {}, {}, 0},
      {"first CVERSION kept", {u"CVERSION=1.0", u"CVERSION=3.0"}, {}, "1.0", {}, {}, {}, 0},
      {"three authors", {u"CAUTHOR=Ann", u"CAUTHOR=Bo B", u"CAUTHOR=Cy"}, {}, {}, "Ann  Bo B  Cy", {}, {}, 0},
      {"author past 512 bytes skipped",
       {u"CAUTHOR=" + a, u"CAUTHOR=" + b, u"CAUTHOR=" + c, u"CAUTHOR=Dee"},
       {},
       {},
       std::string(a.begin(), a.end()) + "  " + std::string(b.begin(), b.end()) + "  Dee",
       {},
       {},
       0},
      {"reading stops at CDOCNUM",
       {u"CDOCNUM=SC34-1", u"CTITLE=Late", u"CREFLOW=ON"},
       {},
       {},
       {},
       "SC34-1",
       {},
       0},
      {"CREFLOW=ON", {u"CREFLOW=ON"}, {}, {}, {}, {}, {}, 1},
      {"CREFLOW=on", {u"CREFLOW=on"}, {}, {}, {}, {}, {}, 1},
      {"CREFLOW=On is not recognised", {u"CREFLOW=On"}, {}, {}, {}, {}, {}, 0},
      {"later language replaces",
       {u"CLANGUAGE=DE", u"CLANGUAGE=ENGLISH", u"CUNKNOWN=x"},
       {},
       {},
       {},
       {},
       "ENGLISH",
       0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    VektBook* bk = open(bookWithHeader(k.lines));
    ASSERT_NE(bk, nullptr);
    const VektBookInfo* info = Vekt_Binfo(bk);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(text(info->title), k.title);
    EXPECT_EQ(text(info->version), k.version);
    EXPECT_EQ(text(info->author), k.author);
    EXPECT_EQ(text(info->docnum), k.docnum);
    EXPECT_EQ(text(info->language), k.language);
    EXPECT_EQ(info->reflow, k.reflow);
    // Every case uses the same build stamp, so only the per-case values differ.
    EXPECT_EQ(text(info->datetime), "01/02/26 03:04:05");
  }
}

// The same header lines must read alike in four book versions, each with its own code page.
// "ztext=dropped" is no known field and shows up in no value.
TEST_F(HeaderTopicTest, EveryFieldInEveryVersion) {
  const struct {
    testkit::BookVersion version;
    uint16_t codePage;
  } kinds[] = {{testkit::BookVersion::v1_0, 351},
               {testkit::BookVersion::v1_1, 351},
               {testkit::BookVersion::v1_2, 500},
               {testkit::BookVersion::v1_3, 500}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(int(k.version));
    BookOptions o;
    o.version = k.version;
    o.codePage = k.codePage;
    VektBook* b = open(bookWithHeader({u"CLANGUAGE=ENGLISH", u"CVERSION=1.3", u"CTITLE=Sample book",
                                       u"CSTITLE=Sub title", u"CCOPYRIGHT=(c) 2026 Nobody", u"CSECURITY=none",
                                       u"CDATE=2026-01-02", u"CAUTHOR=Ann", u"ztext=dropped", u"CDOCNUM=42"},
                                      u"LQATUS", o));
    ASSERT_NE(b, nullptr);
    const VektBookInfo* i = Vekt_Binfo(b);
    EXPECT_STREQ(i->language, "ENGLISH");
    EXPECT_STREQ(i->version, "1.3");
    EXPECT_STREQ(i->title, "Sample book");
    EXPECT_STREQ(i->subtitle, "Sub title");
    EXPECT_STREQ(i->copyright, "(c) 2026 Nobody");
    EXPECT_STREQ(i->security, "none");
    EXPECT_STREQ(i->date, "2026-01-02");
    EXPECT_STREQ(i->author, "Ann");
    EXPECT_STREQ(i->docnum, "42");
    EXPECT_STREQ(i->datetime, "01/02/26 03:04:05");
    EXPECT_EQ(i->reflow, 0u);
    EXPECT_STREQ(b->lexName, "QATUS");
    // The book reads on as usual after the header topic.
    ASSERT_EQ(Vekt_Loctopic(b, 1), 0);
    EXPECT_EQ(rest(b), (std::vector<std::u16string>{u"SH1", u"ST1 Only", u" Text"}));
    VektWchar id[VEKT_VALUE_UNITS];
    // Reads the value of the topic's "SH" control line, which is the topic id "1".
    EXPECT_EQ(Vekt_Getctl(b, nullptr, "SH", id), 0);
    EXPECT_EQ(linefix::wide(id), u"1");
  }
}

// The book is stored inside a larger file. The {offset, length} pair passed to Vekt_Bopen says
// where in that file the book lies.
TEST_F(HeaderTopicTest, OpensInsideAContainerAndRefusesBadCalls) {
  const Book book = bookWithHeader({u"CTITLE=Embedded"});
  const std::string path = dir_ + "/container.pdf";
  const testkit::BookRange range = book.saveEmbedded(path, 5000, 300);
  const uint32_t r[2] = {range.offset, range.length};
  VektBook* b = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, path.c_str(), &b, r), 0);
  open_.push_back(b);
  EXPECT_STREQ(Vekt_Binfo(b)->title, "Embedded");

  testing::internal::CaptureStderr();
  // Both calls fail with -12003: one has nowhere to return the book, and the other names a file
  // that does not exist. In the missing-file case the out pointer is still cleared.
  EXPECT_EQ(Vekt_Bopen(session_, path.c_str(), nullptr, r), -12003);
  VektBook* none = reinterpret_cast<VektBook*>(1);
  EXPECT_EQ(Vekt_Bopen(session_, (dir_ + "/missing.bk").c_str(), &none, nullptr), -12003);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "VEKT Error: Vekt_Bopen : -12003VEKT Error: Vekt_Bopen : -12003");
}

// Each title line is "CTITLE=" plus 100+1+99 characters, so 207 bytes.
TEST_F(HeaderTopicTest, ValuesFillSeveralBlocks) {
  // Twelve titles of 207 bytes and eight joined authors: several 1024-byte
  // blocks, each value whole in one of them.
  std::vector<std::u16string> lines;
  for (int i = 0; i < 12; ++i)
    lines.push_back(u"CTITLE=" + std::u16string(100, u'a' + i) + u" " + std::u16string(99, u'q'));
  for (int i = 0; i < 8; ++i) lines.push_back(u"CAUTHOR=" + std::u16string(40, u'a' + i));
  VektBook* b = open(bookWithHeader(lines));
  ASSERT_NE(b, nullptr);
  const VektBookInfo* info = Vekt_Binfo(b);
  // Each title replaces the one before, so the kept title is the twelfth, built from 'a'+11 = 'l'.
  EXPECT_EQ(text(info->title), std::string(100, 'l') + " " + std::string(99, 'q'));
  std::string author;
  for (int i = 0; i < 8; ++i) author += (i ? "  " : "") + std::string(40, char('a' + i));
  EXPECT_EQ(text(info->author), author);  // 8 * 40 + 7 * 2 = 334 bytes
  int blocks = 0;
  for (const VektValueBlock* v = b->valFirst; v; v = v->next) ++blocks;
  // No value is split across blocks, so this many bytes needs at least three 1024-byte blocks in
  // the list from valFirst.
  EXPECT_GE(blocks, 3);
}

// The quick open reads no header values: every field is null, reflow stays 0 despite CREFLOW=ON,
// and no lexicon name is set.
TEST_F(HeaderTopicTest, QuickOpenHasNoValues) {
  VektBook* b = nullptr;
  ASSERT_EQ(Vektqbopen(session_, save(bookWithHeader({u"CTITLE=T", u"CREFLOW=ON"})).c_str(), &b, nullptr), 0);
  open_.push_back(b);
  const VektBookInfo* i = Vekt_Binfo(b);
  for (const char* p : {i->language, i->version, i->title, i->subtitle, i->copyright, i->security, i->date,
                        i->author, i->docnum, i->datetime})
    EXPECT_EQ(p, nullptr);
  EXPECT_EQ(i->reflow, 0u);
  EXPECT_EQ(b->lexName, nullptr);
}

TEST_F(HeaderTopicTest, BuildDateAndTime) {
  const struct {
    const char* date;
    const char* time;
    const char16_t* text;
  } cases[] = {
      {"01/02/26", "03:04:05", u"01/02/26 03:04:05"},
      {"12/31/99", "23:59:58", u"12/31/99 23:59:58"},
      {" 7/04/26", "10:00:00", u"07/04/26 10:00:00"},  // a blank first digit becomes '0'
  };
  for (const auto& c : cases) {
    BookOptions o;
    o.date = c.date;
    o.time = c.time;
    VektBook* b = open(bookWithHeader({}, u"LQATUS", o));
    ASSERT_NE(b, nullptr);
    // Four guard units follow the 18 the call may use. out[18] staying 0xBEEF shows the call
    // writes at most 17 characters and a terminator.
    VektWchar out[18 + 4];
    std::fill(std::begin(out), std::end(out), VektWchar(0xBEEF));
    EXPECT_EQ(Vekt_Datetime(b, out), 0);
    EXPECT_EQ(linefix::wide(out), c.text);
    EXPECT_EQ(out[18], 0xBEEF);
    const std::u16string t(c.text);
    EXPECT_EQ(text(Vekt_Binfo(b)->datetime), std::string(t.begin(), t.end()));
  }
  // A zero byte in the first position reads as a blank, so '0' as well.
  Book zero = bookWithHeader({});
  zero.putByte(1, 68, 0);
  VektBook* b = open(zero);
  ASSERT_NE(b, nullptr);
  VektWchar out[18];
  EXPECT_EQ(Vekt_Datetime(b, out), 0);
  EXPECT_EQ(linefix::wide(out), u"01/02/26 03:04:05");
}

// A header topic that fails to read makes the open fail, with no book handed out and no file left
// open.
TEST_F(HeaderTopicTest, DamagedHeaderTopicClosesTheBook) {
  const Book good = bookWithHeader({u"CTITLE=Sample"});
  const auto& rec = good.layout.records[0];  // the header topic's record
  // Its second line ("CTITLE=Sample") claims more bytes than the record holds.
  Book bad = good;
  // The record has one byte before its first line, and each line starts with a one-byte length. So
  // the second line starts one past the first line's prefix plus that line's length.
  const uint16_t firstLine = static_cast<uint16_t>(rec.offset + 1);
  const uint16_t secondLine = static_cast<uint16_t>(firstLine + 1 + good.byte(rec.page, firstLine));
  // 0xEF is 239, the largest one-byte length, far more than this short record holds.
  bad.putByte(rec.page, secondLine, 0xEF);
  std::string err;
  EXPECT_EQ(openFails(bad, &err), -12019);
  EXPECT_EQ(err, "VEKT Error: Vekt_Bopen : -12019");
  // Its text page's used length is damaged.
  Book badPage = good;
  // A damaged used length on the page fails with -12013, a different code from the overlong line's
  // -12019.
  badPage.putU16(rec.page, 2, 3);
  EXPECT_EQ(openFails(badPage), -12013);
  // The session is still sound: a good book opens.
  EXPECT_NE(open(good), nullptr);
}

}  // namespace
