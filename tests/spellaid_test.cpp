// The spelling aid and the synonym aid through Vekt_Splaid and Vekt_Synaid,
// the similarity score on hand-worked pairs, and the candidate area.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_postings.h"
#include "library_index.h"
#include "search/candarea.h"
#include "search/spellaid.h"

namespace {

using bookfix::counted;

using bookfix::wide;

// The counted words of an aid's out list.
std::vector<std::u16string> words(const VektWchar* list, unsigned count) {
  std::vector<std::u16string> out;
  for (unsigned k = 0, at = 0; k < count; ++k) {
    out.push_back(bookfix::str(list + at));
    at += list[at] + 2u;
  }
  return out;
}

TEST(Similar, HandWorkedScores) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int d, e, bestIn, score;
  };
  const Case cases[] = {
      // colour / color: m 5, t 4, err 1; v = 10 - (1 + 1) = 8; last letters agree.
      {u"colour", u"color", 1, 3, 0, 8 * 256 + 8 + 128},
      {u"color", u"color", 0, 3, 0, 10 * 256 + 10 + 128},
      // colr / color: m 4 (the tail counts r), t 3, err 1: v = 8 - 2 = 6.
      {u"colr", u"color", 1, 2, 0, 6 * 256 + 6 + 128},
      // colr / cold: m 4, t 3, err 1, d 0: v = 7; last letters differ.
      {u"colr", u"cold", 0, 2, 0, 7 * 256 + 6},
      // colr / cat: m 2, t 1, err 2: v = 4 - 3 = 1.
      {u"colr", u"cat", 1, 2, 0, 256 + 2},
      {u"colr", u"xyzzy", 1, 2, 0, 0},
      // Half the candidate's letters must match, rounded up for odd lengths:
      // ab / abxyz: m 2 < 3 gives 0; abc / abcyz: m 3, t 3, v = 6 - 3 = 3.
      {u"ab", u"abxyz", 3, 6, 0, 0},
      {u"abc", u"abcyz", 2, 6, 0, 3 * 256 + 6},
      // More than 1792 below the best: dropped.
      {u"colour", u"color", 1, 3, 2184 + 1792, 0},
      {u"colour", u"color", 1, 3, 2184 + 1791, 2184},
  };
  for (const Case& c : cases) {
    int best = c.bestIn;
    EXPECT_EQ(Vekt_similar(counted(c.a).data(), counted(c.b).data(), c.d, c.e, &best), c.score)
        << int(&c - cases);
    EXPECT_EQ(best, std::max(c.bestIn, c.score));
  }
}

class AidTest : public bookfix::BookTest {
 protected:
  void SetUp() override {
    BookTest::SetUp();
    useShippedTable();
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", u"Weather", {u"cold color cat dog", u"a big house"}));
    m.topics.push_back(testkit::makeTopic(u"2", u"Paint", {u"red colour"}));
    m.extraWords = {u"colt"};  // in the word list, in no line
    testkit::Book b = testkit::writeBook(m);
    testkit::addPostings(b);
    ASSERT_EQ(Vekt_Bopen(session_, save(b, "aid.bk").c_str(), &book_, nullptr), 0);
    open_.push_back(book_);
  }

  VektBook* book_ = nullptr;
  VektWchar list_[512] = {};
  uint8_t mark_[256] = {};
};

TEST_F(AidTest, SpellingAidGivesFoundWordsBestFirst) {
  // "colr" (4 letters: length difference 1, 2 errors): cold 1798, color
  // 1670, cat 258; colt scores as cold but no search finds it; colour is
  // two letters longer. The best (1798 div 512 = 3) ends the scan after 'c'.
  const auto text = wide(u"red colr");
  uint16_t count = 0;
  ASSERT_EQ(Vekt_Splaid(book_, text.data(), 5, 3, &count, list_, 512, mark_), 0);
  EXPECT_EQ(words(list_, count), (std::vector<std::u16string>{u"cold", u"color", u"cat"}));
  EXPECT_EQ(mark_[0], 8);
  EXPECT_EQ(std::vector<uint8_t>(mark_ + 1, mark_ + 9), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
  // The out list's room bounds what is written.
  ASSERT_EQ(Vekt_Splaid(book_, text.data(), 5, 3, &count, list_, 13, mark_), 0);
  EXPECT_EQ(words(list_, count), (std::vector<std::u16string>{u"cold", u"color"}));
}

// Words at the steps of the allowance tables: 3 letters allow a length
// difference of 1, 5 letters 2, 12 letters 3 (the entries not above the
// length). Scores (all letters of the word in order, no error):
//   cat 1670, cats 1286 (v = 6 - 1);  house 2698, housing 1032 (m 4, one
//   error: v = 8 - (3 + 1));  conservation 6296, conservationist 5144
//   (v = 24 - 4).
// In mode 1 each case variant of a word comes too, with the capitals bonus
// against the word as typed: PARI against paris 1800 (v = 8 - 1), PARIS
// 1802, Paris 1801.
TEST_F(AidTest, AllowanceStepsAndCaseVariants) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(
      u"1", u"Words",
      {u"cat cats", u"house housing", u"conservation conservationist", u"Paris PARIS paris"}));
  testkit::Book b = testkit::writeBook(m);
  testkit::addPostings(b);
  VektBook* book = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, save(b, "steps.bk").c_str(), &book, nullptr), 0);
  open_.push_back(book);
  struct Case {
    const char16_t* word;
    uint16_t mode;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {u"cat", 3, {u"cat", u"cats"}},
      {u"house", 3, {u"house", u"housing"}},
      {u"conservation", 3, {u"conservation", u"conservationist"}},
      {u"PARI", 1, {u"PARIS", u"Paris", u"paris"}},
      {u"PARI", 3, {u"paris"}},
  };
  for (const Case& c : cases) {
    const auto text = wide(c.word);
    uint16_t count = 0;
    ASSERT_EQ(Vekt_Splaid(book, text.data(), 0, c.mode, &count, list_, 512, mark_), 0) << int(&c - cases);
    EXPECT_EQ(words(list_, count), c.expected) << int(&c - cases);
  }
}

TEST_F(AidTest, WordAtTheCursor) {
  struct Case {
    const char16_t* text;
    int cursor;
    const char16_t* word;  // null: none
    int code;
  };
  // The word is the one whose characters hold the cursor: right after a
  // word (on the blank behind it) there is none, but at the text's end the
  // cursor is taken as its last character.
  const Case cases[] = {
      {u"red colr", 0, u"red", 0},  {u"red colr", 99, u"colr", 0},         {u"red colr", -1, nullptr, 0},
      {u"red col*", 5, nullptr, 0}, {u"red '&", 5, nullptr, VEKT_E_QUOTE}, {u"red colr", 2, u"red", 0},
      {u"red colr", 3, nullptr, 0}, {u"red colr", 8, u"colr", 0},          {u"red colr", 7, u"colr", 0},
  };
  for (const Case& c : cases) {
    const auto text = wide(c.text);
    VektWchar word[kVektAidWordMax + 2];
    int wild = 0, code = 0;
    const unsigned n = Vekt_wordat(session_, text.data(), c.cursor, &wild, &code, word, mark_);
    EXPECT_EQ(code, c.code) << c.cursor;
    if (c.word) {
      EXPECT_EQ(bookfix::str(word), std::u16string(c.word));
      EXPECT_EQ(n, std::u16string(c.word).size());
    } else {
      EXPECT_TRUE(n == 0 || wild) << c.cursor;
    }
  }
  // No word: count 0, result 0.
  uint16_t count = 9;
  const auto text = wide(u"red col*");
  EXPECT_EQ(Vekt_Splaid(book_, text.data(), 5, 3, &count, list_, 512, mark_), 0);
  EXPECT_EQ(count, 0);
  // The aid with the cursor right after a word: after the last one it looks
  // that word up; after "red", before the blank, it has no word to look up.
  const auto typed = wide(u"red colr");
  ASSERT_EQ(Vekt_Splaid(book_, typed.data(), 8, 3, &count, list_, 512, mark_), 0);
  EXPECT_EQ(words(list_, count), (std::vector<std::u16string>{u"cold", u"color", u"cat"}));
  count = 9;
  ASSERT_EQ(Vekt_Splaid(book_, typed.data(), 3, 3, &count, list_, 512, mark_), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(std::vector<uint8_t>(mark_, mark_ + 9), (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AidTest, UnclosedQuoteIsReported) {
  const auto text = wide(u"red '&");
  uint16_t count = 9;
  EXPECT_EQ(Vekt_Splaid(book_, text.data(), 5, 3, &count, list_, 512, mark_), VEKT_E_QUOTE);
  EXPECT_EQ(count, 0);
  count = 9;
  EXPECT_EQ(Vekt_Synaid(book_, text.data(), 5, &count, list_, 512, mark_), VEKT_E_QUOTE);
  EXPECT_EQ(count, 0);
  count = 9;
  EXPECT_EQ(Vekt_Libsyn(session_, text.data(), 5, 0, &count, list_, 512, mark_), VEKT_E_QUOTE);
  EXPECT_EQ(count, 0);
}

TEST_F(AidTest, SynonymsFromTheLinguisticLibrary) {
  const auto text = wide(u"a Big house");
  uint16_t count = 0;
  // Without a dictionary: the word alone, in lower case.
  ASSERT_EQ(Vekt_Synaid(book_, text.data(), 3, &count, list_, 512, mark_), 0);
  EXPECT_EQ(words(list_, count), (std::vector<std::u16string>{u"big"}));

  Vekt_Setlexpath(book_, TAVIK_PLUGIN_DIR);
  ASSERT_EQ(Vekt_Synaid(book_, text.data(), 3, &count, list_, 512, mark_), 0);
  const auto got = words(list_, count);
  ASSERT_GT(got.size(), 2u);
  EXPECT_EQ(got[0], u"big");
  EXPECT_NE(std::find(got.begin(), got.end(), u"large"), got.end());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].find_first_of(u" -"), std::u16string::npos) << i;
    for (size_t k = 0; k < i; ++k) EXPECT_NE(got[i], got[k]);
  }
  // A word that holds a hyphen is not offered itself; the thesaurus gives
  // full-grown: adult, big, fully grown (a blank), grown, grownup, mature.
  const auto hyphen = wide(u"full-grown");
  ASSERT_EQ(Vekt_Synaid(book_, hyphen.data(), 0, &count, list_, 512, mark_), 0);
  EXPECT_EQ(words(list_, count),
            (std::vector<std::u16string>{u"adult", u"big", u"grown", u"grownup", u"mature"}));
}

TEST_F(AidTest, CandidateAreaOrderAndRoom) {
  ASSERT_EQ(bookfix::framed(book_, [&] { Vekt_candinit(session_, book_, 'S', true); }), 0);
  const std::u16string a = u"alpha", b = u"beta", c = u"gamma";
  auto add = [&](const std::u16string& w, uint16_t score) {
    return Vekt_candadd(book_, reinterpret_cast<const VektWchar*>(w.data()), unsigned(w.size()), score, 'S');
  };
  EXPECT_EQ(add(a, 5), 1);
  EXPECT_EQ(add(b, 9), 1);
  EXPECT_EQ(add(c, 5), 1);  // equal scores keep their order of arrival
  EXPECT_EQ(add(a, 7), 0);  // a repeat
  VektWchar out[64];
  EXPECT_EQ(Vekt_candcopy(book_, out, 64, 10), 3u);
  EXPECT_EQ(words(out, 3), (std::vector<std::u16string>{u"beta", u"alpha", u"gamma"}));
  // The area fills without writing past its entry table: 255 entries at most.
  Vekt_candinit(session_, book_, 'S', true);
  unsigned added = 0;
  for (unsigned k = 0; k < 400; ++k) added += unsigned(add(u"w" + std::u16string(1, char16_t(0x100 + k)), 1));
  EXPECT_LE(added, 255u);
  EXPECT_GT(added, 200u);
  // A text fits while it ends below its entry's slot (entry e at 3584 + 6e,
  // handed out from 255 down; a word of n letters takes 2n + 4 bytes from
  // offset 10). 39 words of 60 letters end at 10 + 39 x 124 = 4846; entry
  // 216's slot is 4880: 16 letters (36 bytes) would end past it, 15 letters
  // (34 bytes) exactly at it, and neither fits; 14 letters (32 bytes) end at
  // 4878 and fit; then entry 215's slot, 4874, lies below the free offset
  // and nothing fits.
  Vekt_candinit(session_, book_, 'S', true);
  for (unsigned k = 0; k < 39; ++k) ASSERT_EQ(add(std::u16string(59, u'a') + char16_t(0x100 + k), 1), 1) << k;
  EXPECT_EQ(add(std::u16string(16, u'b'), 1), 0);
  EXPECT_EQ(add(std::u16string(15, u'c'), 1), 0);  // ends exactly at the slot
  EXPECT_EQ(add(std::u16string(14, u'd'), 1), 1);
  EXPECT_EQ(add(u"e", 1), 0);
  VektWchar all[4096];
  EXPECT_EQ(Vekt_candcopy(book_, all, 4096, 100), 40u);
}

}  // namespace

namespace {

TEST_F(AidTest, SynonymsOfALanguageWithoutABook) {
  const auto text = wide(u"big");
  uint16_t count = 9;
  EXPECT_EQ(Vekt_Libsyn(session_, text.data(), 0, 99, &count, list_, 512, mark_), VEKT_E_LIBLEX);
  EXPECT_EQ(count, 0);
  // The dictionary is looked for in the working folder.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(TAVIK_PLUGIN_DIR);
  const int r = Vekt_Libsyn(session_, text.data(), 0, 0, &count, list_, 512, mark_);
  std::filesystem::current_path(here);
  ASSERT_EQ(r, 0);
  const auto got = words(list_, count);
  ASSERT_GT(got.size(), 2u);
  EXPECT_EQ(got[0], u"big");
  EXPECT_NE(std::find(got.begin(), got.end(), u"large"), got.end());
}

TEST_F(AidTest, SpellingAidOverALibraryIndex) {
  auto member = [](std::u16string_view title, std::u16string text) {
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", title, {text}));
    return m;
  };
  const std::string path = save(testkit::writeLibraryIndex({member(u"Ships", u"ships cross rivers"),
                                                            member(u"Lakes", u"reach the lake")})
                                    .book,
                                "aid.bki");
  VektLibIndex li{};
  li.path = path.c_str();
  li.consider = 2;
  VektLibrary lib{};
  lib.indexCount = 1;
  lib.index = &li;
  // "rivrs": rivers scores 2184 (m 5, t 4, one error); reach has three
  // errors; no search checks the index's words.
  const auto text = wide(u"rivrs");
  uint16_t count = 0;
  ASSERT_EQ(Vekt_Libsplaid(session_, text.data(), 2, &lib, &count, list_, 512, mark_), 0);
  EXPECT_EQ(words(list_, count), (std::vector<std::u16string>{u"rivers"}));
  const std::string gone = file("gone.bki");
  li.path = gone.c_str();
  EXPECT_EQ(Vekt_Libsplaid(session_, text.data(), 2, &lib, &count, list_, 512, mark_), VEKT_E_LIBBOOK);
  EXPECT_EQ(count, 0);
  lib.indexCount = 0;
  EXPECT_EQ(Vekt_Libsplaid(session_, text.data(), 2, &lib, &count, list_, 512, mark_), VEKT_E_LIBBOOK);
}

}  // namespace
