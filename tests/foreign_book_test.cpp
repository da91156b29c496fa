// A book laid out as another indexer may write it (garbage in every byte the
// reader does not use, two-byte length prefixes on short records and lines,
// no postings) reads exactly as the clean book it came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_foreign.h"
#include "book_writer.h"
#include "lines_fixture.h"

namespace {

using testkit::makeTopic;

class ForeignBook : public linefix::LineTest {
 protected:
  // Everything a reader of the book sees: its values and date, every line of
  // every topic, and each topic found again by its id.
  std::vector<std::u16string> readAll(const testkit::Book& book) {
    std::vector<std::u16string> out;
    VektBook* b = nullptr;
    const int opened = tryOpen(book, &b);
    out.push_back(u"open " + std::u16string(1, char16_t(u'0' - opened % 10)));
    if (opened != 0 || !b) return out;
    const VektBookInfo* info = Vekt_Binfo(b);
    for (const char* v : {info->title, info->author, info->docnum, b->lexName})
      out.push_back(v ? std::u16string(v, v + std::char_traits<char>::length(v)) : u"(none)");
    VektWchar date[18];
    EXPECT_EQ(Vekt_Datetime(b, date), 0);
    out.push_back(linefix::wide(date));
    for (unsigned t = 0; t <= b->topicCount; ++t) {
      EXPECT_EQ(Vekt_Loctopic(b, uint16_t(t)), 0);
      for (int n = 0; n < 50; ++n) {
        VektWchar line[VEKT_LINE_UNITS];
        if (Vekt_Getln(b, nullptr, line, 0) != 0) break;
        out.push_back(std::u16string(reinterpret_cast<const char16_t*>(line + 1), line[0]));
      }
    }
    for (const char16_t* id : {u"1", u"2", u"2.1", u"9"}) {
      const std::u16string text(id);
      std::vector<VektWchar> w(text.begin(), text.end());
      w.push_back(0);
      const int r = Vekt_Settpcid(b, w.data());
      out.push_back(u"id " + text + u" -> " +
                    (r == 0 ? std::u16string(1, char16_t(u'0' + Vekt_Qrytopic(b))) : u"none"));
    }
    return out;
  }
};

TEST_F(ForeignBook, ReadsAsTheCleanBook) {
  testkit::BookModel m;
  m.header = testkit::headerTopic({u"CTITLE=Field notes", u"CAUTHOR=Ann Lee", u"CDOCNUM=SC-42"});
  m.topics = {makeTopic(u"1", u"First", {u"a line of text", u"x"}),
              makeTopic(u"2", u"Second", {std::u16string(60, u'w') + u" long word", u"short"}),
              makeTopic(u"2.1", u"Inner", {u"the last one"})};
  testkit::BookOptions o;
  o.blocksBefore = 1;
  const testkit::Book clean = testkit::writeBook(m, o);
  const testkit::Book foreign = testkit::foreignLayout(clean, 7);
  ASSERT_NE(foreign.bytes, clean.bytes);
  ASSERT_EQ(foreign.bytes[0], 0);
  ASSERT_EQ(foreign.bytes[1], 1) << "N";
  const std::vector<std::u16string> expected = readAll(clean);
  ASSERT_GT(expected.size(), 15u);
  EXPECT_EQ(expected[0], u"open 0");
  EXPECT_EQ(expected[1], u"Field notes");
  EXPECT_EQ(expected.back(), u"id 9 -> none");
  EXPECT_EQ(expected[expected.size() - 2], u"id 2.1 -> 3");
  EXPECT_EQ(readAll(foreign), expected);
}

}  // namespace
