// The word list: families of case variants found by text and by number in
// each word encoding, every tree shape at its entry boundaries, the one-byte
// code cache, the list's error codes, and damaged lists under the sanitizers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "book_fixture.h"
#include "storage/bytes.h"

using namespace bookfix;
using testkit::BookOptions;
using testkit::BookVersion;

namespace {

std::array<uint8_t, 3> idBytes(uint32_t id) {
  if (id > 0xFFFF)
    return {static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  return {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0};
}

class WordList : public BookTest {
 public:
  // The word of an id, or the code it raised.
  std::u16string byId(VektBook* b, uint32_t id, int* result = nullptr) {
    const auto bytes = idBytes(id);
    std::u16string text;
    const int r = framed(b, [&] { text = str(Vekt_wordbyid(b, bytes.data())); });
    if (result) *result = r;
    return text;
  }

  int find(VektBook* b, std::u16string_view w, VektWordRef* ref) {
    const auto word = counted(w);
    int found = -1;
    const int r = framed(b, [&] { found = Vekt_wordfind(b, word.data(), ref); });
    return r ? r : found;
  }
};

struct Encoding {
  const char* name;
  BookVersion version;
  uint16_t codePage;
  unsigned walkOffset;   // where "Walk" stands in its family
  unsigned upperOffset;  // where "WALK" stands
};

// Variants sort by their stored units: in the host code pages lower-case
// letters come before capitals, in UCS-2 after them.
const Encoding kEncodings[] = {
    {"1.2 / 500", BookVersion::v1_2, 500, 1, 2},
    {"1.0 / 351", BookVersion::v1_0, 351, 1, 2},
    {"1.3 / UCS-2", BookVersion::v1_3, 500, 2, 1},
};

TEST_F(WordList, FamilyFoundByTextAndByNumber) {
  for (const auto& e : kEncodings) {
    SCOPED_TRACE(e.name);
    testkit::BookModel m;
    m.topics.push_back(testkit::makeTopic(u"1", u"Paths", {u"walk Walk WALK walker wall"}));
    BookOptions o;
    o.version = e.version;
    o.codePage = e.codePage;
    const auto book = testkit::writeBook(m, o);
    VektBook* b = open(book);
    ASSERT_NE(b, nullptr);

    const uint32_t walk = book.id(u"walk");
    EXPECT_EQ(book.id(u"Walk"), walk + e.walkOffset);
    EXPECT_EQ(book.id(u"WALK"), walk + e.upperOffset);
    // "walker" follows "walk" with a kind-3 item (the whole word kept),
    // "wall" follows "walker" with a kind-1 item (three characters kept).
    EXPECT_EQ(book.id(u"walker"), walk + 3);
    EXPECT_EQ(book.id(u"wall"), walk + 4);

    struct Case {
      std::u16string word;
      int result;
      uint32_t first, exact, count;
    } cases[] = {
        {u"walk", 0, walk, walk, 3},
        {u"Walk", 0, walk, walk + e.walkOffset, 3},
        {u"WALK", 0, walk, walk + e.upperOffset, 3},
        {u"wALK", 0, walk, 0, 3},
        {u"walker", 0, walk + 3, walk + 3, 1},
        {u"WALKER", 0, walk + 3, 0, 1},
        {u"wall", 0, walk + 4, walk + 4, 1},
        {u"wal", 1, 0, 0, 0},
        {u"walks", 1, 0, 0, 0},
        {u"zzzz", 1, 0, 0, 0},
        {u"", 1, 0, 0, 0},
        {u"\u0001", 0, 256, 256, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.word.begin(), c.word.end()));
      VektWordRef ref{};
      EXPECT_EQ(find(b, c.word, &ref), c.result);
      if (c.result == 0) {
        EXPECT_EQ(ref.first, c.first);
        EXPECT_EQ(ref.exact, c.exact);
        EXPECT_EQ(ref.count, c.count);
      }
    }

    // Every number of the list, the one-byte code of " " included.
    for (const auto& w : book.layout.words) EXPECT_EQ(byId(b, w.id), w.text) << w.id;
    const uint8_t code0 = 0;
    std::u16string blank;
    EXPECT_EQ(framed(b, [&] { blank = str(Vekt_wordbyid(b, &code0)); }), 0);
    EXPECT_EQ(blank, u" ");
    // Asked again after other lookups, the cached code's text still stands.
    EXPECT_EQ(byId(b, walk + 4), u"wall");
    EXPECT_EQ(framed(b, [&] { blank = str(Vekt_wordbyid(b, &code0)); }), 0);
    EXPECT_EQ(blank, u" ");
    close(b);
  }
}

// Families "w" + two letters, some with a longer relative (kind-3 items) and
// some with a capitalised variant.
testkit::BookModel manyWords(std::vector<std::u16string>* words) {
  testkit::BookModel m;
  for (unsigned i = 0; i < 60; ++i) {
    std::u16string w = u"w";
    w += char16_t(u'a' + i / 26);
    w += char16_t(u'a' + i % 26);
    words->push_back(w);
    if (i % 4 == 0) words->push_back(w + u"xy");
    if (i % 5 == 0) words->push_back(u"W" + w.substr(1));
  }
  m.extraWords = *words;
  return m;
}

TEST_F(WordList, EveryTreeShapeAtEntryBoundaries) {
  const std::vector<std::vector<uint8_t>> shapes = {{0},
                                                    {3, 0},
                                                    {1, 0},
                                                    {2, 1, 0},
                                                    {3, 2, 1, 0},
                                                    {5, 4, 3, 0},
                                                    {4, 3, 1, 0},
                                                    // Level-3 child pages that carry level 3 or 5 again.
                                                    {3, 3, 0},
                                                    {3, 3, 3, 1, 0},
                                                    {3, 5, 4, 3, 0}};
  for (const auto& e : kEncodings) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(e.name) + " levels " + std::to_string(shape.size()) + " root " +
                   std::to_string(shape[0]));
      std::vector<std::u16string> words;
      BookOptions o;
      o.version = e.version;
      o.codePage = e.codePage;
      o.treeLevels = shape;
      o.familiesPerLeafEntry = 2;
      o.entriesPerNode = 2;
      const auto book = testkit::writeBook(manyWords(&words), o);
      ASSERT_GT(book.layout.leafEntries.size(), 10u);
      VektBook* b = open(save(book, "tree"));
      ASSERT_NE(b, nullptr);
      for (const auto& entry : book.layout.leafEntries) {
        EXPECT_EQ(byId(b, entry.firstId), entry.key);  // the key itself, no item decoded
        EXPECT_EQ(byId(b, entry.lastId), book.layout.words.at(entry.lastId - 256).text);
      }
      for (const auto& w : words) {
        VektWordRef ref{};
        ASSERT_EQ(find(b, w, &ref), 0) << std::string(w.begin(), w.end());
        EXPECT_EQ(ref.exact, book.id(w));
        EXPECT_EQ(byId(b, book.id(w)), w);
      }
      // Words between and around the entries' keys are not there.
      for (std::u16string_view absent : {u"w", u"wabz", u"wcz", u"waaxz", u"a", u"z"}) {
        VektWordRef ref{};
        EXPECT_EQ(find(b, absent, &ref), 1) << std::string(absent.begin(), absent.end());
      }
      close(b);
    }
  }
}

TEST_F(WordList, NumbersOutsideTheList) {
  std::vector<std::u16string> words;
  for (BookVersion v : {BookVersion::v1_1, BookVersion::v1_2}) {
    BookOptions o;
    o.version = v;
    o.treeLevels = {3, 0};
    o.familiesPerLeafEntry = 2;
    const auto book = testkit::writeBook(manyWords(&words), o);
    VektBook* b = open(save(book, "numbers"));
    ASSERT_NE(b, nullptr);
    int r = 0;
    testing::internal::CaptureStderr();
    byId(b, book.layout.lastId + 1, &r);
    // Version 2 knows its last 2-byte id; version 1 finds the number missing
    // from the last entry.
    EXPECT_EQ(r, v == BookVersion::v1_2 ? -12011 : -12007);
    byId(b, 0xFFFF, &r);
    EXPECT_EQ(r, v == BookVersion::v1_2 ? -12011 : -12007);
    testing::internal::GetCapturedStderr();
    close(b);
  }
}

TEST_F(WordList, OneByteCodeErrors) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Paths", {u"walk"}));
  BookOptions o;
  o.oneByteWords = {u" ", u"walk", u"paths"};
  o.highestCachedCode = 1;
  auto book = testkit::writeBook(m, o);
  struct Case {
    const char* name;
    std::function<void(testkit::Book&)> damage;
    uint8_t code;
    int result;
    std::u16string text;
  } cases[] = {
      {"cacheable", [](testkit::Book&) {}, 1, 0, u"walk"},
      {"above the highest cacheable code", [](testkit::Book&) {}, 2, -12009, u""},
      {"table entry is itself a one-byte code",
       [&](testkit::Book& bk) { bk.putU16(1, bk.layout.codeTableOffset + 2, 0x0105); }, 1, -12010, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto damaged = book;
    c.damage(damaged);
    VektBook* b = open(save(damaged, "codes"));
    ASSERT_NE(b, nullptr);
    std::u16string text;
    testing::internal::CaptureStderr();
    EXPECT_EQ(framed(b, [&] { text = str(Vekt_wordbyid(b, &c.code)); }), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, c.text);
    if (c.result) {
      EXPECT_EQ(err, "VEKT Error: Test : " + std::to_string(c.result));
    }
    close(b);
  }
}

TEST_F(WordList, CacheFillsToItsEnd) {
  // 30 one-byte codes of 100 characters each take 202 bytes of the cache
  // page apiece: 17 fit from byte 514 on (the next would end past 4093).
  testkit::BookModel m;
  BookOptions o;
  o.oneByteWords = {u" "};
  for (unsigned i = 1; i < 30; ++i) {
    std::u16string w = u"c";
    w += char16_t(u'a' + i / 26);
    w += char16_t(u'a' + i % 26);
    w += std::u16string(97, u'q');
    o.oneByteWords.push_back(w);
  }
  o.oneByteWords[0] = u"b" + std::u16string(99, u'q');
  VektBook* b = open(testkit::writeBook(m, o));
  ASSERT_NE(b, nullptr);
  for (int round = 0; round < 2; ++round)
    for (unsigned f = 0; f < 30; ++f) {
      const uint8_t code = static_cast<uint8_t>(f);
      std::u16string text;
      ASSERT_EQ(framed(b, [&] { text = str(Vekt_wordbyid(b, &code)); }), 0);
      EXPECT_EQ(text, o.oneByteWords[f]) << f;
      EXPECT_EQ(b->cachePage[1 + f] != 0, f < 17) << f;
    }
  EXPECT_EQ(b->cachePage[0], 514 + 17 * 202);
}

TEST(CodeTables, BytesToCharacters) {
  struct Case {
    int table;
    uint8_t byte;
    uint16_t ch;
  } cases[] = {
      // 0: code page 500, single-byte sessions.
      {0, 0x81, u'a'},
      {0, 0xC1, u'A'},
      {0, 0x4F, u'!'},
      {0, 0x5A, u']'},
      {0, 0x40, u' '},
      {0, 0xBF, 0x2502},
      {0, 0xFF, 0xFFFF},
      {0, 0x20, 0x00D7},
      {0, 0x05, 0xFFFF},
      {0, 0x01, 0x0001},
      {0, 0x36, 0xE936},
      {0, 0x3C, 0xFFFF},
      // 1: code page 351, bytes of 037 in the listed ranges only.
      {1, 0x81, u'a'},
      {1, 0x5A, u'!'},
      {1, 0x4A, 0x00A2},
      {1, 0x5F, u'^'},
      {1, 0xAD, u'['},
      {1, 0xBD, u']'},
      {1, 0x41, 0xFFFF},
      {1, 0xE1, 0xFFFF},
      {1, 0xB6, 0x00D7},
      {1, 0x02, 0x0002},
      // 2: code page 500, double-byte sessions.
      {2, 0x81, u'a'},
      {2, 0xB0, u'c'},
      {2, 0xB4, u'@'},
      {2, 0xBF, 0x2551},
      {2, 0x8F, 0xFFFF},
      {2, 0xE1, 0xFFFF},
      {2, 0x04, u'o'},
      {2, 0x3C, 0xE93C},
      {2, 0xFF, 0xFFFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Vekt_codetable(c.table)[c.byte], c.ch) << c.table << " " << int(c.byte);
}

TEST_F(WordList, CodeTableChoice) {
  VektBook* b = open(testkit::writeBook(testkit::BookModel{}));
  ASSERT_NE(b, nullptr);
  struct {
    unsigned encoding;
    int sessionCodePage;
    int table;  // -1: refused
  } cases[] = {{351, 850, 1}, {351, 932, 1}, {500, 850, 0},  {1, 850, 0}, {500, 932, 2},
               {1, 1381, 2},  {500, 933, 0}, {437, 850, -1}, {0, 850, -1}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const int r = framed(b, [&] { Vekt_setcodetab(b, c.encoding, c.sessionCodePage); });
    testing::internal::GetCapturedStderr();
    if (c.table < 0) {
      EXPECT_EQ(r, -12004) << c.encoding;
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(b->codeTable, Vekt_codetable(c.table)) << c.encoding << " " << c.sessionCodePage;
    }
  }
}

// A version 3 book with a second list of 3-byte ids from lead byte 80 on, in
// a page of its own: "zzz" (80 00 00), then "zzzz" (kind 3, one character
// appended) and its variant "ZZZZ" (kind 0, all upper case).
testkit::Book withSecondList(testkit::Book book) {
  const uint16_t page = static_cast<uint16_t>(book.layout.pageCount + 1);
  book.bytes.resize(book.bytes.size() + 4096);
  book.putU16(1, 22, page);
  book.putByte(1, 11, 1);     // 3-byte ids in use
  book.putByte(1, 21, 0x80);  // N2
  book.putU16(1, 50, page);   // root of the second list
  const std::vector<uint8_t> entry = {0x80, 0x00, 0x00, 3, 0, 'z', 0, 'z', 0, 'z', 0xC1, 0, 'z', 0x00};
  std::vector<uint8_t> node = {0, 0, 0, 0, static_cast<uint8_t>(entry.size())};
  node.insert(node.end(), entry.begin(), entry.end());
  node[3] = static_cast<uint8_t>(node.size());
  std::copy(node.begin(), node.end(), book.bytes.begin() + (page - 1) * 4096);
  return book;
}

TEST_F(WordList, SecondListOfThreeByteIds) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Paths", {u"walk"}));
  BookOptions o;
  o.version = BookVersion::v1_3;
  const auto book = withSecondList(testkit::writeBook(m, o));
  VektBook* b = open(save(book, "v3"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(b->first3)), u"zzz");
  struct Case {
    std::u16string word;
    int result;
    uint32_t first, exact, count;
    uint16_t width;  // of the list the lookup went to
  } cases[] = {
      {u"zzz", 0, 0x800000, 0x800000, 1, 3},  // the second list's first word is in it
      {u"zzzz", 0, 0x800001, 0x800001, 2, 3},
      {u"ZZZZ", 0, 0x800001, 0x800002, 2, 3},
      {u"walk", 0, book.id(u"walk"), book.id(u"walk"), 1, 2},
      {u"zz", 1, 0, 0, 0, 2},
      {u"zzzzz", 1, 0, 0, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word.begin(), c.word.end()));
    VektWordRef ref{};
    EXPECT_EQ(find(b, c.word, &ref), c.result);
    EXPECT_EQ(b->wl.idWidth, c.width);
    if (c.result == 0) {
      EXPECT_EQ(ref.first, c.first);
      EXPECT_EQ(ref.exact, c.exact);
      EXPECT_EQ(ref.count, c.count);
    }
  }
  struct {
    uint8_t id[3];
    int result;
    std::u16string text;
  } byNumber[] = {{{0x80, 0, 0}, 0, u"zzz"},
                  {{0x80, 0, 2}, 0, u"ZZZZ"},
                  {{0x80, 0, 3}, -12007, u""},
                  {{0x7F, 0xFF, 0}, -12007, u""}};
  for (const auto& c : byNumber) {
    std::u16string text;
    testing::internal::CaptureStderr();
    EXPECT_EQ(framed(b, [&] { text = str(Vekt_wordbyid(b, c.id)); }), c.result);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, c.text);
  }
  const auto walk = idBytes(book.id(u"walk"));
  EXPECT_EQ(byId(b, book.id(u"walk")), u"walk");
  EXPECT_EQ(Vekt_getwid(b, walk.data()), book.id(u"walk"));
}

// Books written with 3-byte ids: every word of both lists is found by text
// and by number, in every tree shape of the second list, and a word between
// the lists or past the second one is not.
TEST_F(WordList, WrittenSecondListInEveryTreeShape) {
  const std::vector<std::vector<uint8_t>> shapes = {{0}, {3, 0}, {2, 1, 0}, {3, 3, 0}, {5, 4, 3, 0}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE("levels " + std::to_string(shape.size()) + " root " + std::to_string(shape[0]));
    std::vector<std::u16string> words;
    BookOptions o;
    o.version = BookVersion::v1_3;
    o.treeLevels = shape;
    o.familiesPerLeafEntry = 2;
    o.entriesPerNode = 2;
    const testkit::BookModel model = manyWords(&words);
    const auto probe = testkit::writeBook(model, o);
    o.twoByteIds = probe.id(u"wbk") - probe.layout.firstId;  // "wbk" is the first 3-byte id
    const auto book = testkit::writeBook(model, o);
    ASSERT_EQ(book.id(u"wbk"), 0x10000u * book.layout.n2);
    EXPECT_EQ(book.layout.lastId, book.id(u"wbk") - 0x10000u * book.layout.n2 + probe.id(u"wbk") - 1);
    VektBook* b = open(save(book, "second"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(b->first3)), u"wbk");
    std::map<uint32_t, std::u16string> text;
    for (const auto& w : book.layout.words) text[w.id] = w.text;
    for (const auto& entry : book.layout.leafEntries) {
      EXPECT_EQ(byId(b, entry.firstId), entry.key);
      EXPECT_EQ(byId(b, entry.lastId), text.at(entry.lastId));
    }
    for (const auto& w : words) {
      VektWordRef ref{};
      ASSERT_EQ(find(b, w, &ref), 0) << std::string(w.begin(), w.end());
      EXPECT_EQ(ref.exact, book.id(w));
      EXPECT_EQ(byId(b, book.id(w)), w);
      EXPECT_EQ(b->wl.idWidth, book.id(w) > 0xFFFF ? 3 : 2);
    }
    for (std::u16string_view absent : {u"wbjz", u"wbkz", u"wcz", u"a", u"z"}) {
      VektWordRef ref{};
      EXPECT_EQ(find(b, absent, &ref), 1) << std::string(absent.begin(), absent.end());
    }
    close(b);
  }
}

// A vocabulary past what 2-byte ids below lead byte 0xFF hold: the writer
// moves the rest to 3-byte ids from 0xFF0000 by itself.
TEST_F(WordList, VocabularyPastTheTwoByteRange) {
  testkit::BookModel m;
  for (unsigned i = 0; i < 0xFF00; ++i) {
    std::u16string w = u"v";
    for (unsigned v = i, k = 0; k < 4; ++k, v /= 26) w += char16_t(u'a' + v % 26);
    m.extraWords.push_back(w);
  }
  BookOptions o;
  o.version = BookVersion::v1_3;
  const auto book = testkit::writeBook(m, o);
  ASSERT_EQ(book.layout.n2, 0xFF);
  EXPECT_EQ(book.layout.lastId, 0xFEFFu);
  EXPECT_EQ(book.layout.firstId3, 0xFF0000u);
  // 3 markers, " " and the header topic's two words: 0xFF06 words in all.
  EXPECT_EQ(book.layout.lastId3, 0xFF0000u + 0xFF06 - (0xFF00 - 0x100) - 1);
  VektBook* b = open(save(book, "wide"));
  ASSERT_NE(b, nullptr);
  for (const std::u16string& w : {m.extraWords.front(), m.extraWords[12345], m.extraWords.back()}) {
    VektWordRef ref{};
    ASSERT_EQ(find(b, w, &ref), 0);
    EXPECT_EQ(ref.exact, book.id(w));
    EXPECT_EQ(byId(b, book.id(w)), w);
  }
  EXPECT_EQ(byId(b, 0xFEFF), book.layout.words.at(0xFEFF - 0x100).text);
  EXPECT_EQ(byId(b, 0xFF0000), book.layout.words.at(0xFF00 - 0x100).text);
  // Version 1.2 books have no 3-byte ids: the same vocabulary is refused.
  o.version = BookVersion::v1_2;
  EXPECT_THROW(testkit::writeBook(m, o), std::invalid_argument);
}

// A one-byte code whose table entry names a 3-byte id (a damaged table or
// lead byte): the two bytes of the entry and a zero third byte are looked up.
TEST_F(WordList, OneByteCodeNamingAThreeByteId) {
  testkit::BookModel m;
  m.topics.push_back(testkit::makeTopic(u"1", u"Paths", {u"walk"}));
  BookOptions o;
  o.version = BookVersion::v1_3;
  auto book = withSecondList(testkit::writeBook(m, o));
  book.putU16(1, book.layout.codeTableOffset, 0x8000);
  VektBook* b = open(save(book, "v3code"));
  ASSERT_NE(b, nullptr);
  const uint8_t code = 0;
  std::u16string text;
  EXPECT_EQ(framed(b, [&] { text = str(Vekt_wordbyid(b, &code)); }), 0);
  EXPECT_EQ(text, u"zzz");
}

// ---- Damaged lists ---------------------------------------------------------------------

TEST_F(WordList, DamagedNodesGiveTheirCodes) {
  std::vector<std::u16string> words;
  BookOptions o;
  o.treeLevels = {3, 0};
  o.familiesPerLeafEntry = 2;
  const auto good = testkit::writeBook(manyWords(&words), o);
  const uint16_t root = good.layout.rootOffset;
  const uint16_t child = good.layout.wordPages.at(0);
  struct Case {
    const char* name;
    std::function<void(testkit::Book&)> damage;
    int result;
  } cases[] = {
      {"root level 6", [&](testkit::Book& b) { b.putByte(1, root, 6); }, -12006},
      {"child page naming itself",
       [&](testkit::Book& b) {
         // Child entry: length, 2-byte id, key length, key bytes, then the
         // page that a level-3 node names.
         const auto n = static_cast<uint16_t>(good.layout.leafEntries[0].key.size());
         b.putByte(child, 0, 3);
         b.putU16(child, static_cast<uint16_t>(8 + n), child);
       },
       -12006},
      {"child level 6", [&](testkit::Book& b) { b.putByte(child, 0, 6); }, -12006},
      {"root longer than its page", [&](testkit::Book& b) { b.putU16(1, root + 2, 0xFFFF); }, -12006},
      {"root shorter than its head", [&](testkit::Book& b) { b.putU16(1, root + 2, 2); }, -12006},
      {"root at the end of the header page", [&](testkit::Book& b) { b.putU16(1, 38, 4094); }, -12006},
      {"child page past the book",
       [&](testkit::Book& b) {
         // Root entry: length, 2-byte id, key length, key bytes, child page.
         const auto n = static_cast<uint16_t>(good.layout.leafEntries[0].key.size());
         ASSERT_EQ(b.u16(1, static_cast<uint16_t>(root + 8 + n)), child);
         b.putU16(1, static_cast<uint16_t>(root + 8 + n), 999);
       },
       -12006},
      {"entry longer than its node", [&](testkit::Book& b) { b.putByte(1, root + 4, 0xEF); }, -12008},
      {"child entry longer than its node", [&](testkit::Book& b) { b.putByte(child, 4, 0xFE); }, -12008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto book = good;
    c.damage(book);
    VektBook* b = open(save(book, "damaged"));
    ASSERT_NE(b, nullptr);
    VektWordRef ref{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(find(b, words[0], &ref), c.result);
    testing::internal::GetCapturedStderr();
    close(b);
  }
}

TEST_F(WordList, RandomDamageNeverCrashes) {
  std::vector<std::u16string> words;
  BookOptions o;
  o.treeLevels = {3, 1, 0};
  o.familiesPerLeafEntry = 3;
  o.oneByteWords = {u" ", u"wab"};
  const auto good = testkit::writeBook(manyWords(&words), o);
  std::vector<std::pair<uint16_t, uint16_t>> spans = {{1, 0}};
  for (uint16_t p : good.layout.wordPages) spans.push_back({p, 0});
  std::mt19937 rng(12345);
  int opened = 0;  // most damage leaves the header readable, so the lookups run
  for (int round = 0; round < 300; ++round) {
    auto book = good;
    for (int k = 0; k < 3; ++k) {
      const auto [page, from] = spans[rng() % spans.size()];
      const uint16_t off = static_cast<uint16_t>(page == 1 ? 20 + rng() % 1200 : rng() % 400);
      book.putByte(page, off, static_cast<uint8_t>(rng()));
    }
    const std::string path = save(book, "fuzz");
    VektBook* b = nullptr;
    testing::internal::CaptureStderr();
    if (Vektqbopen(session_, path.c_str(), &b, nullptr) == 0) {
      ++opened;
      for (const auto& w : words) {
        VektWordRef ref{};
        const int r = find(b, w, &ref);
        EXPECT_TRUE(r == 0 || r == 1 || (r <= -12001 && r >= -12302)) << r;
        int br = 0;
        byId(b, good.id(w), &br);
      }
      const uint8_t code = 1;
      framed(b, [&] { Vekt_wordbyid(b, &code); });
      // The tag ranges walk the list with wildcard scans; "*" walks all of it.
      framed(b, [&] { Vekt_initclass(b, scanState()); });
      int steps = 0;
      framed(b, [&] {
        VektSearch* s = scanState();
        VektScan state;
        VektWordRef ref{};
        const VektWchar all[] = {1, 0xE800, 0};
        s->scanOn = 0;
        int r = Vekt_wordscan(b, s, all, &ref, true, &state);
        while ((r == 0 || s->scanOn) && ++steps < 5000) {
          s->scanOn = 0;
          r = Vekt_wordscan(b, s, nullptr, &ref, true, &state);
        }
      });
      EXPECT_LT(steps, 5000);
      EXPECT_EQ(Vekt_Close(b), 0);
    }
    testing::internal::GetCapturedStderr();
  }
  EXPECT_GT(opened, 150);
}

}  // namespace
