// Book writer: encoders against hand-worked byte strings, one hand-checked
// image of the smallest version 1.2 book, and structural checks of larger
// books through a small independent decoder of the word list.
#include "book_writer.h"
#include "host_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace testkit;
using Bytes = std::vector<uint8_t>;

namespace {

// Formats the bytes as two-digit uppercase hex separated by single spaces. An empty vector gives
// "". Every byte comparison in this file goes through this text, so a failure message shows both
// strings.
std::string hex(const Bytes& b) {
  std::ostringstream s;
  for (size_t i = 0; i < b.size(); ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    s << (i ? " " : "") << buf;
  }
  return s.str();
}

// ----- host code tables ---------------------------------------------------------

TEST(WriterHostCodes, TablesHoldCodePageAndFormatExceptions) {
  // Each case gives a host code page, a byte, and the character hostTable maps that byte to.
  struct Case {
    uint16_t cp;
    uint8_t byte;
    char16_t ch;
  };
  // The cases include ordinary letters and punctuation, format-specific exceptions for some
  // control bytes, and bytes that map to kNoChar (no character) in each of the two code pages.
  const Case cases[] = {
      {500, 0x40, u' '},    {500, 0x81, u'a'},    {500, 0xC1, u'A'},    {500, 0x4F, u'!'},
      {500, 0x5A, u']'},    {500, 0x4A, u'['},    {500, 0x7A, u':'},    {500, 0x61, u'/'},
      {500, 0xF0, u'0'},    {500, 0xBF, 0x2502},  {500, 0x01, 0x0001},  {500, 0x20, 0x00D7},
      {500, 0x36, 0xE936},  {500, 0x02, kNoChar}, {500, 0xFF, kNoChar}, {500, 0x00, kNoChar},
      {351, 0x40, u' '},    {351, 0x5A, u'!'},    {351, 0x4A, 0x00A2},  {351, 0x5F, u'^'},
      {351, 0xAD, u'['},    {351, 0xBD, u']'},    {351, 0x02, 0x0002},  {351, 0xB9, 0x2666},
      {351, 0x41, kNoChar}, {351, 0xE1, kNoChar}, {351, 0x80, kNoChar}, {351, 0xFF, kNoChar},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hostTable(c.cp)[c.byte], c.ch) << "code page " << c.cp << " byte " << int(c.byte);
  // Only code pages with a table are accepted. Asking for 437 throws instead of returning an empty
  // table.
  EXPECT_THROW(hostTable(437), std::invalid_argument);
}

TEST(WriterHostCodes, WordsGoToHostBytesAndBack) {
  // toHost replaces each character with its host byte. For example, "A!" differs between 500 (C1
  // 4F) and 351 (C1 5A) only in the '!' byte.
  EXPECT_EQ(hex(toHost(500, u"lqatus")), "93 98 81 A3 A4 A2");
  EXPECT_EQ(hex(toHost(500, u"A!")), "C1 4F");
  EXPECT_EQ(hex(toHost(351, u"A!")), "C1 5A");
  EXPECT_EQ(hex(toHost(500, u"\u00D7")), "20");
  // fromHost inverts toHost for characters the code page holds, including 'ë' and the digits.
  EXPECT_EQ(fromHost(500, toHost(500, u"Zoë 12/3")), u"Zoë 12/3");
  // U+0002 maps to no byte in code page 500 (its byte 0x02 is kNoChar there), and U+0100 is not in
  // code page 351, so both throw.
  EXPECT_THROW(toHost(500, u"\u0002"), std::invalid_argument);
  EXPECT_THROW(toHost(351, u"\u0100"), std::invalid_argument);
}

// ----- encoders ---------------------------------------------------------------------

// A character the encoding lacks is named by its code in hex.
TEST(WriterEncoders, UnstorableCharacterIsNamedByItsCode) {
  // Returns the thrown message, or a sentinel when nothing is thrown, so that EXPECT_EQ compares
  // the whole text rather than only the exception type.
  auto message = [](auto f) {
    try {
      f();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(message([] { enc::storeWord(500, u"a\u201C"); }),
            "book writer: word \"a\\u201C\" cannot be stored in encoding 500");
  EXPECT_EQ(message([] { hostByte(351, u'\u00E9'); }), "character U+00E9 has no byte in host code page 351");
  // Code points beyond U+FFFF get as many hex digits as they need.
  EXPECT_EQ(enc::codePointName(0x1F600), "U+1F600");
  BookOptions v10, v13, cp351;
  v10.version = BookVersion::v1_0;
  v13.version = BookVersion::v1_3;
  cp351.codePage = 351;
  // Default options give encoding 500, the default code page.
  EXPECT_EQ(enc::wordEncoding(BookOptions{}), 500);
  // A version 1.0 book stores words in 351 even though its code page option is still the default.
  EXPECT_EQ(enc::wordEncoding(v10), 351);
  EXPECT_EQ(enc::wordEncoding(cp351), 351);
  // Version 1.3 gives encoding 1, the two-byte character form that TreeReader::ch reads as UCS-2.
  EXPECT_EQ(enc::wordEncoding(v13), 1);
  // A character beyond U+FFFF is stored by no encoding, though its low 16
  // bits may be a storable character (U+10041 is not "A").
  struct Storable {
    uint16_t encoding;
    char32_t c;
    bool stored;
  };
  const Storable storable[] = {
      {500, U'\u00E9', true},      {500, U'\u201C', false},   {1, U'\u201C', true},
      {1, U'\U0001F600', false},   {500, U'A', true},         {500, U'\U00010041', false},
      {351, U'\U00010041', false}, {1, U'\U00010041', false},
  };
  // canStore takes a char32_t, so a code point above U+FFFF is judged whole, not by its low 16
  // bits.
  for (const Storable& c : storable)
    EXPECT_EQ(enc::canStore(c.encoding, c.c), c.stored) << enc::codePointName(c.c) << " in " << c.encoding;
}

// Lengths below 240 take one byte. From 240 up to 4095 they take two bytes: F0 plus the high bits,
// then the low byte. For example, 256 gives F1 00. TreeReader::node decodes this as ((lead - 240)
// << 8) | next.
TEST(WriterEncoders, LengthPrefix) {
  struct Case {
    unsigned n;
    bool longForm;
    const char* bytes;
  };
  const Case cases[] = {{0, false, "00"},      {5, false, "05"},       {239, false, "EF"},
                        {240, false, "F0 F0"}, {4095, false, "FF FF"}, {5, true, "F0 05"},
                        {256, false, "F1 00"}};
  for (const auto& c : cases) {
    Bytes b;
    // longForm forces the two-byte form even for a short length, as 5 gives F0 05.
    enc::putLength(b, c.n, c.longForm);
    EXPECT_EQ(hex(b), c.bytes) << c.n;
  }
  Bytes b;
  // 4096 would need a lead byte past FF, so it is refused.
  EXPECT_THROW(enc::putLength(b, 4096), std::invalid_argument);
}

// An item's first byte holds a kind in its top two bits and, in its low six bits, the count of
// position bytes that follow. Kind 2 starts from the lower-case base and raises the listed
// positions. Kind 0 starts from the upper-cased base and lowers them. The cases show the writer
// choosing the kind that needs fewer positions, and choosing kind 2 on a tie.
TEST(WriterEncoders, CaseVariantItems) {
  struct Case {
    const char16_t* base;
    const char16_t* variant;
    const char* bytes;
  };
  const Case cases[] = {
      {u"walk", u"Walk", "81 00"},     // kind 2: lower case, raise position 0
      {u"walk", u"WALK", "00"},        // kind 0: upper case, nothing lowered
      {u"walk", u"wALK", "01 00"},     // kind 0: upper case, lower position 0
      {u"walk", u"WaLk", "82 00 02"},  // tie of two positions: kind 2
      {u"a1b", u"A1B", "00"},          // digits have no case
      {u"\u00e9t\u00e9", u"\u00c9t\u00e9", "81 00"},
  };
  // For "WaLk", kind 2 raises positions 0 and 2 while kind 0 would lower positions 1 and 3, so the
  // two tie and the item is 82 00 02.
  for (const auto& c : cases) EXPECT_EQ(hex(enc::variantItem(c.base, c.variant)), c.bytes);
  // "talk" differs from "walk" in more than case, and "Walks" differs in length, so neither can be
  // a case variant.
  EXPECT_THROW(enc::variantItem(u"walk", u"talk"), std::invalid_argument);
  EXPECT_THROW(enc::variantItem(u"walk", u"Walks"), std::invalid_argument);
}

// A new-word item builds the family's next base from the previous word. Kind 3 (C0 plus n) appends
// n characters to the whole lower-cased previous word. Kind 1 (40 plus keep) keeps that many
// lower-cased leading characters, then a byte gives the count of characters added. Both 6-bit
// fields cap at 63.
TEST(WriterEncoders, NewWordItems) {
  struct Case {
    uint16_t encoding;
    std::u16string prev, word;
    const char* bytes;  // nullptr: no single item
  };
  std::u16string a70(70, u'a');
  // Character bytes follow the encoding: one host byte for 500 and 351, or two big-endian bytes
  // for encoding 1 (0073 for 's').
  const Case cases[] = {
      {500, u"walk", u"walking", "C3 89 95 87"},  // kind 3: append "ing"
      {500, u"WALK", u"walking", "C3 89 95 87"},  // the kept part is lower-cased
      {500, u"walking", u"war", "42 01 99"},      // kind 1: keep "wa", add "r"
      {500, u"walk", u"zoo", "40 03 A9 96 96"},   // kind 1, keep nothing
      {1, u"walk", u"walks", "C1 00 73"},         // UCS-2 characters
      {1, u"ab", u"b\u4e00", "40 02 00 62 4E 00"},
      {351, u"a", u"a!", "C1 5A"},
      {500, a70 + u"b", a70 + u"c", "7F 08 81 81 81 81 81 81 81 83"},  // keeps at most 63
      {500, u"a", u"b" + std::u16string(63, u'x'), nullptr},           // 64 to append
      {500, u"walk", u"walk", nullptr},
  };
  for (const auto& c : cases) {
    auto item = enc::newWordItem(c.encoding, c.prev, c.word);
    if (!c.bytes) {
      EXPECT_FALSE(item.has_value());
    } else {
      ASSERT_TRUE(item.has_value());
      EXPECT_EQ(hex(*item), c.bytes);
    }
  }
}

// ----- the smallest version 1.2 book, worked out by hand ------------------------------

TEST(WriterImage, SmallestVersion12BookByteForByte) {
  // With an empty model, the book holds only the header topic and the writer's own words. The
  // image below is the full expected file.
  Book b = writeBook(BookModel{});  // header topic "LQATUS" only, code page 500

  // Two 4096-byte pages: the header page, then one text page. Every byte not set by put is
  // expected to be zero.
  Bytes want(2 * 4096, 0);
  auto put = [&](size_t at, std::initializer_list<uint8_t> v) {
    std::copy(v.begin(), v.end(), want.begin() + at);
  };
  // Header page.
  put(16, {0x40, 0xF1, 0x4B, 0xF2});  // " 1.2"
  put(20, {0x01, 0x00, 0x00, 0x02});  // N1 1, N2 0, P 2
  put(34, {0x00, 0xB6});              // 1-byte-code table at 182
  put(38, {0x00, 0xC2});              // root at 194
  put(44, {0x00, 0x06});              // X: 6 words
  put(52, {0x00, 0xB8, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00,
           0xBE});  // T1 at 184, R 1, 1 text page at page 2, T2 at 190
  put(68, {0xF0, 0xF1, 0x61, 0xF0, 0xF2, 0x61, 0xF2, 0xF6});  // 01/02/26
  put(76, {0x01, 0xF4});                                      // code page 500
  put(78, {0xF0, 0xF3, 0x7A, 0xF0, 0xF4, 0x7A, 0xF0, 0xF5});  // 03:04:05
  put(182, {0x01, 0x03});                                     // code 0 = " " (id 0103)
  put(184, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01});             // T1: 1 entry, no next, record 1
  put(190, {0x00, 0x00, 0x00, 0x00});                         // T2: empty
  // Root: level 0, length 25, one leaf entry of 20 bytes: id 0100, key
  // U+0001; then "\1\1" (C1 01), "\1\1\1" (C1 01), " " (40 01 40),
  // "lqatus" (40 06 ...), its variant "LQATUS" (00).
  put(194, {0x00, 0x00, 0x00, 0x19, 0x14, 0x01, 0x00, 0x01, 0x01, 0xC1, 0x01, 0xC1, 0x01,
            0x40, 0x01, 0x40, 0x40, 0x06, 0x93, 0x98, 0x81, 0xA3, 0xA4, 0xA2, 0x00});
  // Text page: used length 8, record {line {LQATUS = 0105}}.
  put(4096, {0x00, 0x00, 0x00, 0x08, 0x03, 0x02, 0x01, 0x05});

  // Fails at the first differing byte, so the message points to the single field that went wrong.
  ASSERT_EQ(b.bytes.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(b.bytes[i], want[i]) << "first difference at byte " << i;

  // The ids are 0100 to 0102 for the three markers, 0103 for " ", 0104 for "lqatus" and 0105 for
  // its variant "LQATUS".
  EXPECT_EQ(b.id(u"LQATUS"), 0x0105u);
  // " " is written as its one-byte code 00 from the code table at byte 182. Other words are
  // written as their 2-byte ids.
  EXPECT_EQ(hex(b.token(u" ")), "00");
  EXPECT_EQ(hex(b.token(u"LQATUS")), "01 05");
  EXPECT_EQ(b.layout.rootOffset, 194);
  EXPECT_EQ(b.layout.records.size(), 1u);
  EXPECT_EQ(b.layout.records[0].page, 2);
  // The record starts after the text page's 4-byte head. Its length of 3 does not include the
  // record's own length byte (03 02 01 05 in the image).
  EXPECT_EQ(b.layout.records[0].offset, 4);
  EXPECT_EQ(b.layout.records[0].length, 3);
}

// ----- an independent decoder of the written word list ------------------------------

struct Decoded {
  std::vector<std::pair<uint32_t, std::u16string>> words;
  // This records which levels are passed through, so that expectTreeMatchesWords can check where
  // each descent starts and that it ends at level 0.
  std::vector<std::vector<uint8_t>> levelPaths;  // levels met on the way to each leaf entry
  // Problems found are appended as text, and an empty string means the tree decoded cleanly.
  // Decoding goes on after an error, so several problems can be reported at once.
  std::string error;
};

// Rebuilds the whole word list from the bytes alone, starting at the root named at page 1 byte 38.
// It uses its own reading of the length prefix, the node nesting and the leaf items, so that
// writer output can be checked without trusting the writer's layout.
class TreeReader {
 public:
  // The layout's word encoding decides whether ch reads one host byte or two bytes per character.
  explicit TreeReader(const Book& b) : b_(b), enc_(b.layout.encoding) {}

  Decoded run() {
    // A node's byte 0 is its level and bytes 2-3 its length counted from the node's own start.
    // Entries follow from byte 4. For the smallest book, the root at 194 has length 0x19, so its
    // entries end at 219.
    uint16_t root = b_.u16(1, 38);
    node(1, root + 4, root + b_.u16(1, root + 2), b_.byte(1, root), {});
    return std::move(out_);
  }

 private:
  const Book& b_;
  uint16_t enc_;
  Decoded out_;

  // Reads one key or item character at at and advances at past it.
  char16_t ch(uint16_t page, size_t& at) {
    if (enc_ == 1) {
      char16_t c = b_.u16(page, static_cast<uint16_t>(at));
      at += 2;
      return c;
    }
    return hostTable(enc_)[b_.byte(page, static_cast<uint16_t>(at++))];
  }

  // Each entry is: a length prefix, a 2-byte id, a key-length byte, the key characters, then a
  // body that runs to the end of the entry. A level-0 body is a family's items. A level-3 body
  // names a child page whose node starts at byte 0. Any other level nests a node one level lower
  // on the same page.
  void node(uint16_t page, size_t from, size_t to, uint8_t level, std::vector<uint8_t> path) {
    path.push_back(level);
    size_t at = from;
    while (at < to) {
      size_t len = b_.byte(page, static_cast<uint16_t>(at++));
      // A lead byte of 240 or more starts a two-byte length, as encoded by putLength.
      if (len >= 240) len = ((len - 240) << 8) | b_.byte(page, static_cast<uint16_t>(at++));
      size_t end = at + len;
      // Only 2 id bytes are read here. This matches how the tests call expectTreeMatchesWords,
      // which is only on books without 3-byte ids.
      uint32_t id = b_.u16(page, static_cast<uint16_t>(at));
      at += 2;
      size_t n = b_.byte(page, static_cast<uint16_t>(at++));
      std::u16string key;
      for (size_t i = 0; i < n; ++i) key += ch(page, at);
      // Ids must rise from one leaf entry to the next. out_.words also holds the previous family's
      // variants, so a family's first id must exceed its predecessor's last.
      if (!out_.words.empty() && out_.words.back().first >= id && level == 0)
        out_.error += "ids out of order; ";
      if (level == 0) {
        out_.levelPaths.push_back(path);
        leaf(page, at, end, id, key);
      } else if (level == 3) {
        uint16_t child = b_.u16(page, static_cast<uint16_t>(at));
        // A child page gives its own level in byte 0, so a level-3 node can lead to another
        // level-3 page (the shape {3, 3, 0}).
        uint8_t cl = b_.byte(child, 0);
        if (cl > 5) out_.error += "child page above level 5; ";
        // More than 16 level-3 steps on one path are taken as a page cycle, and that branch is not
        // entered, so a bad child link cannot recurse without end.
        if (std::count(path.begin(), path.end(), 3) > 16) {
          out_.error += "level-3 pages loop; ";
        } else {
          node(child, 4, b_.u16(child, 2), cl, path);
        }
      } else {
        node(page, at, end, static_cast<uint8_t>(level - 1), path);
      }
      // Jumping to the length-derived end, rather than trusting the body's reads, keeps the walk
      // aligned with the entries.
      at = end;
    }
    // The entries must end exactly at the node length from the node head.
    if (at != to) out_.error += "node length mismatch; ";
  }

  static std::u16string lowerW(std::u16string w) { return enc::lower(w); }
  static std::u16string upperW(std::u16string w) { return enc::upper(w); }

  // Emits the key as the family's first word with the entry's id, then one word per item with the
  // id one higher each time. base is the current base word: case items (kinds 0 and 2) derive from
  // it and leave it alone, while new-word items (kinds 1 and 3) replace it.
  void leaf(uint16_t page, size_t at, size_t end, uint32_t id, std::u16string word) {
    out_.words.emplace_back(id, word);
    std::u16string base = word;
    while (at < end) {
      uint8_t item = b_.byte(page, static_cast<uint16_t>(at++));
      unsigned c = item & 0x3F;
      switch (item >> 6) {
        case 0:
        case 2: {
          bool up = (item >> 6) == 2;
          // Kind 2 starts from the base and raises the listed positions. Kind 0 starts from the
          // upper-cased base and lowers them.
          word = up ? base : upperW(base);
          for (unsigned i = 0; i < c; ++i) {
            uint8_t p = b_.byte(page, static_cast<uint16_t>(at++));
            word[p] = up ? enc::upper(word.substr(p, 1))[0] : enc::lower(word.substr(p, 1))[0];
          }
          break;
        }
        case 1: {
          // The second byte, masked to 6 bits, is the number of characters to add after the kept,
          // lower-cased prefix of c characters.
          unsigned m = b_.byte(page, static_cast<uint16_t>(at++)) & 0x3F;
          word = lowerW(word.substr(0, c));
          for (unsigned i = 0; i < m; ++i) word += ch(page, at);
          base = word;
          break;
        }
        case 3:
          // Kind 3 keeps the whole previous word, lower-cased, so it also works right after a case
          // variant.
          word = lowerW(word);
          for (unsigned i = 0; i < c; ++i) word += ch(page, at);
          base = word;
          break;
      }
      out_.words.emplace_back(++id, word);
    }
    // The items must use up the entry exactly. An overrun means an item count or length was
    // misread.
    if (at != end) out_.error += "leaf entry overrun; ";
  }
};

// Word i is "w" followed by the base-26 letters of i, lowest first. For example, i = 27 gives
// "wbb" and i = 0 gives "w". Every third word also gets an upper-case variant and every fifth a
// capitalized one, so families have variant items of both kinds.
BookModel manyWords(size_t n) {
  BookModel m;
  for (size_t i = 0; i < n; ++i) {
    std::u16string w = u"w";
    for (size_t v = i; v; v /= 26) w += static_cast<char16_t>(u'a' + v % 26);
    m.extraWords.push_back(w);
    if (i % 3 == 0) m.extraWords.push_back(enc::upper(w));
    if (i % 5 == 0) m.extraWords.push_back(u"W" + w.substr(1));
  }
  // 127 characters is the longest word the writer accepts (128 is refused below).
  m.extraWords.push_back(std::u16string(127, u'z'));
  // The two words share 100 characters, more than the 63 that kind 1 can keep, which forces the
  // capped new-word item.
  m.extraWords.push_back(std::u16string(100, u'z') + u"y");  // shares 100 characters
  return m;
}

// The decoded (id, text) list must match layout.words entry by entry and in the same order.
void expectTreeMatchesWords(const Book& b) {
  Decoded d = TreeReader(b).run();
  EXPECT_EQ(d.error, "");
  ASSERT_EQ(d.words.size(), b.layout.words.size());
  for (size_t i = 0; i < d.words.size(); ++i) {
    EXPECT_EQ(d.words[i].first, b.layout.words[i].id) << i;
    EXPECT_TRUE(d.words[i].second == b.layout.words[i].text) << "word " << i;
  }
  for (const auto& p : d.levelPaths) {
    // Every descent starts at the shape's root level and ends at a leaf, whatever page it passes
    // through.
    EXPECT_EQ(p.front(), b.layout.treeLevels.front());
    EXPECT_EQ(p.back(), 0);
  }
}

TEST(WriterWordList, EveryTreeShapeDecodesToTheSameWords) {
  // Each shape lists node levels from the root down to the leaves. Level 3 is where the tree moves
  // onto word pages, and some shapes pass through it more than once.
  const std::vector<std::vector<uint8_t>> shapes = {{0},          {3, 0},         {1, 0},       {2, 1, 0},
                                                    {3, 2, 1, 0}, {5, 4, 3, 0},   {4, 3, 1, 0}, {3, 1, 0},
                                                    {3, 3, 0},    {3, 5, 4, 3, 0}};
  for (BookVersion v : {BookVersion::v1_2, BookVersion::v1_3})
    for (const auto& shape : shapes) {
      SCOPED_TRACE(::testing::Message() << "shape " << hex(shape) << " version " << int(v));
      BookOptions o;
      o.version = v;
      o.treeLevels = shape;
      // Tiny families per leaf entry and few entries per node make even a small word list need
      // every level of a deep shape.
      o.familiesPerLeafEntry = 3;
      o.entriesPerNode = 3;
      Book b = writeBook(manyWords(shape.size() > 2 ? 120 : 40), o);
      EXPECT_EQ(b.layout.treeLevels, shape);
      expectTreeMatchesWords(b);
      // Word pages exist exactly when the shape contains a level-3 step.
      bool paged = std::find(shape.begin(), shape.end(), 3) != shape.end();
      EXPECT_EQ(b.layout.wordPages.empty(), !paged);
      // Every leaf entry starts a family: its key is a base word.
      for (const auto& e : b.layout.leafEntries) {
        EXPECT_EQ(e.key, enc::lower(e.key));
        EXPECT_EQ(b.id(e.key), e.firstId);
        uint8_t lenByte = b.byte(e.page, e.offset);
        // The id sits after the entry's length prefix, which is two bytes when its lead byte is
        // 240 or more.
        size_t at = e.offset + (lenByte >= 240 ? 2 : 1);
        EXPECT_EQ(b.u16(e.page, static_cast<uint16_t>(at)), e.firstId);
      }
    }
}

// Without a treeLevels option, the writer keeps the whole list as a root on page 1 while it fits,
// and otherwise moves to a level-3 root over leaf pages.
TEST(WriterWordList, AutomaticShapeMovesToLeafPagesWhenPageOneIsFull) {
  Book small = writeBook(manyWords(20));
  EXPECT_EQ(small.layout.treeLevels, (std::vector<uint8_t>{0}));
  Book big = writeBook(manyWords(3000));
  EXPECT_EQ(big.layout.treeLevels, (std::vector<uint8_t>{3, 0}));
  // 3000 words (plus their variants) need several leaf pages.
  EXPECT_GT(big.layout.wordPages.size(), 3u);
  expectTreeMatchesWords(big);
}

// Families are ordered by their lower-case base's stored code units, and variants by their stored
// units within the family. The order therefore depends on the encoding.
TEST(WriterWordList, FamiliesAreSortedByStoredUnits) {
  BookModel m;
  m.extraWords = {u"war", u"WALK", u"walking", u"Walk", u"Zed"};
  struct Case {
    BookVersion v;
    std::vector<std::u16string> order;  // from id N1*256 + 3 on
  };
  // Code page 500 stores 'a' as 81 and 'A' as C1, so "Walk" < "WALK"; UCS-2
  // stores 0061 and 0041, so "WALK" < "Walk". Blank sorts first in both.
  const Case cases[] = {
      {BookVersion::v1_2,
       {u" ", u"lqatus", u"LQATUS", u"walk", u"Walk", u"WALK", u"walking", u"war", u"zed", u"Zed"}},
      {BookVersion::v1_3,
       {u" ", u"lqatus", u"LQATUS", u"walk", u"WALK", u"Walk", u"walking", u"war", u"zed", u"Zed"}},
  };
  for (const auto& c : cases) {
    BookOptions o;
    o.version = c.v;
    Book b = writeBook(m, o);
    // layout.words also holds the three marker words, which come before the ordered list.
    ASSERT_EQ(b.layout.words.size(), 3 + c.order.size());
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(b.id(c.order[i]), 0x103u + i);
    // The marker words take the first ids, 0100 to 0102.
    EXPECT_EQ(b.id(u"\u0001"), 0x100u);
    EXPECT_EQ(b.id(u"\u0001\u0001\u0001"), 0x102u);
    // Variants name their base.
    EXPECT_EQ(b.layout.words[b.id(u"WALK") - 0x100].base, b.id(u"walk"));
    // Page 1 byte 44 counts every word, markers included.
    EXPECT_EQ(b.u16(1, 44), b.layout.words.size());
  }
}

// The one-byte words get codes 0, 1 and 2 in the order given.
TEST(WriterWordList, OneByteCodesAndCacheLimit) {
  BookModel m;
  m.topics.push_back(makeTopic(u"1", u"T", {u"the cat and the dog"}));
  BookOptions o;
  o.oneByteWords = {u" ", u"the", u"and"};
  o.highestCachedCode = 1;
  Book b = writeBook(m, o);
  // Byte 20 is N1. With three one-byte codes taken, 2-byte ids start at N1 * 256 = 0x300, as
  // firstId shows.
  EXPECT_EQ(b.byte(1, 20), 3);
  // Page 1 byte 36 holds the highestCachedCode option.
  EXPECT_EQ(b.u16(1, 36), 1);
  EXPECT_EQ(b.layout.firstId, 0x300u);
  // The code table holds one 2-byte id per code, so code 1's id is at offset + 2.
  EXPECT_EQ(b.u16(1, b.layout.codeTableOffset + 2), b.id(u"the"));
  // The text line: " " the cat and the dog -> 00 01 <cat> 02 01 <dog>.
  const auto& r = b.layout.records[1];
  Bytes want = {0x01, static_cast<uint8_t>(b.id(u"cat") >> 8), static_cast<uint8_t>(b.id(u"cat")), 0x02,
                0x01, static_cast<uint8_t>(b.id(u"dog") >> 8), static_cast<uint8_t>(b.id(u"dog"))};
  // Record: heading line, title line, text line; find the text line at its end.
  size_t end = r.offset + 1 + r.length;
  Bytes got(b.bytes.begin() + static_cast<long>(b.at(r.page, 0) + end - 9),
            b.bytes.begin() + static_cast<long>(b.at(r.page, 0) + end));
  // Line length 08, then " " as code 00. "the" appears as code 01 both times, and cat and dog as
  // 2-byte ids.
  EXPECT_EQ(hex(got), "08 00 " + hex(want));
}

// ----- text pages, T1, T2 ---------------------------------------------------------------

TEST(WriterTextPages, RecordsPerPageAndChainedTables) {
  // Each makeTopic with two paragraphs yields two records. Topics are named "1" to "4".
  BookModel m;
  for (int t = 1; t <= 4; ++t)
    m.topics.push_back(makeTopic(std::u16string(1, static_cast<char16_t>(u'0' + t)), u"Title",
                                 {u"one", u"two"}));  // 2 records each
  // An empty topic is inserted at index 2, so the model holds five topics and the empty one has no
  // records.
  m.topics.insert(m.topics.begin() + 2, Topic{});     // topic 3 is empty
  BookOptions o;
  // Two records per text page and two entries per table part make both T1 and T2 span several
  // pages.
  o.recordsPerPage = 2;
  o.chainPartEntries = 2;
  Book b = writeBook(m, o);
  const Layout& l = b.layout;
  // Records: 1 header, 2-3 topic 1, 4-5 topic 2, (topic 3 none), 6-7, 8-9.
  EXPECT_EQ(l.records.size(), 9u);
  EXPECT_EQ(b.u16(1, 54), 9);
  // These are the first record of each of the five text pages (1, 3, 5, 7 and 9 at two per page).
  EXPECT_EQ(l.t1.entries, (std::vector<uint16_t>{1, 3, 5, 7, 9}));
  // These are the first record of each model topic. The empty topic has none, so it shares the
  // next topic's 6.
  EXPECT_EQ(l.t2.entries, (std::vector<uint16_t>{2, 4, 6, 6, 8}));
  EXPECT_EQ(l.textPageCount, 5);
  // Five entries in parts of two give parts of 2, 2 and 1. The first part is on page 1 and the
  // others on appended pages.
  EXPECT_EQ(l.t1.partCounts, (std::vector<uint16_t>{2, 2, 1}));
  EXPECT_EQ(l.t2.partCounts, (std::vector<uint16_t>{2, 2, 1}));
  // Continuation pages follow the text pages: T1 on 7, 8; T2 on 9, 10.
  EXPECT_EQ(l.t1.pages, (std::vector<uint16_t>{1, 7, 8}));
  EXPECT_EQ(l.t2.pages, (std::vector<uint16_t>{1, 9, 10}));
  // Header and text pages take pages 1 to 6, and the four continuation pages 7 to 10.
  EXPECT_EQ(l.pageCount, 10);
  EXPECT_EQ(b.bytes.size(), 10u * 4096);
  // Walk T2 through the bytes: {count, next, entries}.
  std::vector<uint16_t> walked;
  // Page 1 byte 60 holds T2's offset on page 1. Continuation parts start at byte 0 of their page.
  uint16_t page = 1, off = b.u16(1, 60);
  // The guard caps the walk at 10 parts, so a bad next link fails the comparison instead of
  // hanging.
  for (int guard = 0; guard < 10; ++guard) {
    uint16_t n = b.u16(page, off), next = b.u16(page, off + 2);
    // Entry i (counted from 1) is at off + 2 + 2*i, which is just after the 4-byte count and next
    // head.
    for (uint16_t i = 1; i <= n; ++i) walked.push_back(b.u16(page, static_cast<uint16_t>(off + 2 + 2 * i)));
    if (!next) break;
    page = next, off = 0;
  }
  EXPECT_EQ(walked, l.t2.entries);
  EXPECT_EQ(b.u16(1, 62), 5);
  // Text page heads: used length at byte 2, records from byte 4.
  for (uint16_t p = 0; p < l.textPageCount; ++p) {
    // Text pages start at page 2, and the used length counts the 4-byte head, so it lies above 4
    // and at most at 4096.
    uint16_t used = b.u16(static_cast<uint16_t>(2 + p), 2);
    EXPECT_GT(used, 4);
    EXPECT_LE(used, 4096);
  }
  // The record at index 2 is record 3, the first record on page 3 when there are two per page. Its
  // topic number is 1.
  EXPECT_EQ(l.records[2].page, 3);
  EXPECT_EQ(l.records[2].topic, 1);
  EXPECT_EQ(l.records[3].topic, 2);
}

TEST(WriterTextPages, LinesCarryTagsAndHeadingsByVersion) {
  BookModel m;
  m.topics.push_back(makeTopic(u"2.1", u"Intro", {u"Text"}));
  for (BookVersion v : {BookVersion::v1_2, BookVersion::v1_3}) {
    BookOptions o;
    o.version = v;
    Book b = writeBook(m, o);
    const auto& r = b.layout.records[1];
    // The heading word's form depends on the version: "sh.2.1" in 1.3 and "SH2.1" in earlier
    // versions.
    std::u16string sh = v == BookVersion::v1_3 ? u"sh.2.1" : u"SH2.1";
    // Record: [SH][ST1 Intro][" " Text]
    auto tok = [&](std::u16string_view w) { return b.token(w); };
    Bytes body;
    // Builds one line as its token bytes preceded by their length.
    auto line = [&](std::initializer_list<std::u16string_view> words) {
      Bytes t;
      for (auto w : words) {
        auto x = tok(w);
        t.insert(t.end(), x.begin(), x.end());
      }
      body.push_back(static_cast<uint8_t>(t.size()));
      body.insert(body.end(), t.begin(), t.end());
    };
    line({sh});
    line({u"ST1", u"Intro"});
    line({u" ", u"Text"});
    Bytes got(b.bytes.begin() + static_cast<long>(b.at(r.page, r.offset)),
              b.bytes.begin() + static_cast<long>(b.at(r.page, r.offset) + 1 + r.length));
    // The record itself starts with the total length of its lines, which comes before the lines.
    body.insert(body.begin(), static_cast<uint8_t>(body.size()));
    EXPECT_EQ(hex(got), hex(body));
    // ST1 is written as the upper-case variant of the family st1, so it takes the next id.
    EXPECT_EQ(b.id(u"ST1"), b.id(u"st1") + 1);
  }
}

// A 1.3 book whose words past the fourth get 3-byte ids: header fields, the
// second list's root page and a line's tokens, byte for byte.
TEST(WriterThreeByteIds, HeaderSecondListAndTokensByteForByte) {
  BookModel m;
  m.topics.push_back(makeTopic(u"1", u"Cab", {u"cab cat"}));
  BookOptions o;
  o.version = BookVersion::v1_3;
  // Only the first four words keep 2-byte ids. Every later word gets 0x30 followed by its position
  // among the 3-byte words.
  o.twoByteIds = 4;  // the markers and " "
  o.threeByteLead = 0x30;
  const Book b = writeBook(m, o);
  // Words: \1 \1\1 \1\1\1 " " | cab Cab cat lqatus LQATUS sh.1 st1 ST1.
  EXPECT_EQ(b.id(u" "), 0x103u);
  EXPECT_EQ(b.id(u"cab"), 0x300000u);
  EXPECT_EQ(b.id(u"Cab"), 0x300001u);
  EXPECT_EQ(b.id(u"ST1"), 0x300007u);
  EXPECT_EQ(b.layout.lastId3, 0x300007u);
  EXPECT_EQ(hex(Bytes(b.bytes.begin() + 8, b.bytes.begin() + 12)), "00 00 00 01");
  // Page 1 byte 21 holds the lead byte of the 3-byte ids.
  EXPECT_EQ(b.byte(1, 21), 0x30);
  // X (byte 44) counts only the words with 2-byte ids.
  EXPECT_EQ(b.u16(1, 44), 4);  // X counts the 2-byte ids
  const uint16_t root = b.layout.root3Page;
  // Page 1 byte 50 names the page of the second list's root.
  EXPECT_EQ(b.u16(1, 50), root);
  EXPECT_EQ(root, b.layout.pageCount);  // after the text pages, the last page
  // Root leaf node at byte 0: level 0, its length, then the first entry:
  // length prefix, id 30 00 00, key "cab" in UCS-2, then the items Cab
  // (kind 2 raising position 0: 81 00) and cat (kind 1 keeping 2, one
  // character: 42 01 00 74).
  const size_t at = b.at(root, 0);
  EXPECT_EQ(b.bytes[at], 0);
  // The slice starts at byte 5 of the node, just after the first entry's length prefix.
  EXPECT_EQ(
      hex(Bytes(b.bytes.begin() + static_cast<long>(at) + 5, b.bytes.begin() + static_cast<long>(at) + 20)),
      "30 00 00 03 00 63 00 61 00 62 81 00 42 01 00");
  // The text line " cab cat": " " as its 1-byte code, then two 3-byte ids.
  EXPECT_EQ(hex(b.token(u"cat")), "30 00 02");
  const RecordPlace& r = b.layout.records[1];
  const Bytes rec(b.bytes.begin() + static_cast<long>(b.at(r.page, r.offset)),
                  b.bytes.begin() + static_cast<long>(b.at(r.page, r.offset) + 1 + r.length));
  // Line length 07, then code 00, then two 3-byte ids (3 + 3 + 1 = 7).
  EXPECT_EQ(hex(Bytes(rec.end() - 8, rec.end())), "07 00 30 00 00 30 00 02");
}

// ----- prose: words cut as the query lexer cuts them ----------------------------------

TEST(WriterProse, PiecesAsTheQueryLexerCutsAWord) {
  struct Case {
    std::u16string word;
    std::vector<Word> pieces;
  };
  const std::u16string a130(130, u'a');
  const Case cases[] = {
      {u"PROMPT_COMMAND", {u"PROMPT", u"_", u"COMMAND"}},
      {u"here-document,", {u"here", u"-", u"document", u","}},
      {u"left-to-right", {u"left", u"-", u"to", u"-", u"right"}},
      {u"file.txt", {u"file", u".", u"txt"}},
      {u"(1)", {u"(", u"1", u")"}},
      {u"a--b", {u"a", u"--", u"b"}},  // a separator run ends the word
      {u"e-", {u"e", u"-"}},
      {u"...", {u"..."}},
      {u"-->", {u"--", u">"}},
      {u"caf\u00e9s", {u"caf\u00e9s"}},             // Latin-1 letters are word characters
      {u"2\u00d73", {u"2", u"\u00d7", u"3"}},       // the multiplication sign is not
      {u"x\u00bdy", {u"x", u"\u00bd", u"y"}},       // nor is a fraction
      {u"\u0001", {u"\u0001"}},                     // a marker word stays as it is
      {a130, {std::u16string(127, u'a'), u"aaa"}},  // pieces end at 127 characters
  };
  // The narrowing to std::string is only there to label a failure.
  for (const Case& c : cases)
    EXPECT_EQ(indexPieces(c.word), c.pieces) << std::string(c.word.begin(), c.word.end());
}

// Title and text words are split into pieces, with the joiner, the first marker word, between
// pieces of one word. The heading word and tagged lines are not split.
TEST(WriterProse, TextAndTitleWordsAreWrittenPieceByPieceWithTheJoiner) {
  BookModel m;
  m.topics.push_back(makeTopic(u"3.15", u"15. Warranty", {u"see file.txt now"}));
  Topic whole;
  whole.records.push_back(Record{{taggedLine({u" ", u"e-mail"})}});
  m.topics.push_back(whole);
  auto recordHex = [](const Book& b, size_t r) {
    const auto& rp = b.layout.records[r];
    return hex(Bytes(b.bytes.begin() + static_cast<long>(b.at(rp.page, rp.offset)),
                     b.bytes.begin() + static_cast<long>(b.at(rp.page, rp.offset) + 1 + rp.length)));
  };
  auto lines = [](const Book& b, std::initializer_list<std::initializer_list<std::u16string_view>> ls) {
    Bytes body;
    for (const auto& words : ls) {
      Bytes t;
      for (auto w : words) {
        auto x = b.token(w);
        t.insert(t.end(), x.begin(), x.end());
      }
      body.push_back(static_cast<uint8_t>(t.size()));
      body.insert(body.end(), t.begin(), t.end());
    }
    body.insert(body.begin(), static_cast<uint8_t>(body.size()));
    return hex(body);
  };
  const std::u16string_view J = u"\u0001";
  Book b = writeBook(m);
  // Id 256 is N1 * 256 with N1 = 1, the first marker word.
  ASSERT_EQ(b.id(J), 256u);  // the joiner is the first marker word, id N1 * 256
  // "15." becomes 15 J . and "file.txt" becomes file J . J txt, so a joiner token sits between
  // each pair of pieces.
  EXPECT_EQ(recordHex(b, 1), lines(b, {{u"SH3.15"},
                                       {u"ST1", u"15", J, u".", u"Warranty"},
                                       {u" ", u"see", u"file", J, u".", J, u"txt", u"now"}}));
  EXPECT_EQ(recordHex(b, 2), lines(b, {{u" ", u"e-mail"}}));  // tagged lines: word for word
  // Because the word is split, "file.txt" as a whole is never a word of the book.
  EXPECT_THROW(b.id(u"file.txt"), std::out_of_range);

  BookOptions v13;
  v13.version = BookVersion::v1_3;
  Book w = writeBook(m, v13);  // a 1.3 book keeps prose words whole
  EXPECT_EQ(recordHex(w, 1),
            lines(w, {{u"sh.3.15"}, {u"ST1", u"15.", u"Warranty"}, {u" ", u"see", u"file.txt", u"now"}}));

  // A first marker word that cannot join refuses a word of several pieces.
  BookOptions emptyFirst;
  // With an empty first marker there is no joiner, so the writer refuses a book only when some
  // word would split into several pieces.
  emptyFirst.markerWords = {u"", u"\u0001", u"\u0001\u0001"};
  EXPECT_THROW(writeBook(m, emptyFirst), std::invalid_argument);
  BookModel plain;
  plain.topics.push_back(makeTopic(u"1", u"Plain", {u"no pieces here"}));
  EXPECT_NO_THROW(writeBook(plain, emptyFirst));
}

// ----- header fields --------------------------------------------------------------------

TEST(WriterHeader, VersionCodePageAndDateFields) {
  struct Case {
    BookVersion v;
    uint16_t cp;
    uint8_t digit;
    uint16_t field76;
    uint16_t encoding;
  };
  // The digit is the version digit in the header's " 1.x", and field76 is what page 1 byte 76
  // holds. The cases show that version 1.0 and 1.3 books write 0 there while 1.1 and 1.2 write the
  // code page, and that a 1.0 book always uses 351.
  const Case cases[] = {{BookVersion::v1_0, 500, 0xF0, 0, 351},
                        {BookVersion::v1_1, 351, 0xF1, 351, 351},
                        {BookVersion::v1_1, 500, 0xF1, 500, 500},
                        {BookVersion::v1_2, 351, 0xF2, 351, 351},
                        {BookVersion::v1_3, 500, 0xF3, 0, 1}};
  for (const auto& c : cases) {
    BookOptions o;
    o.version = c.v;
    o.codePage = c.cp;
    o.date = "12/31/99";
    o.time = "23:59:58";
    Book b = writeBook(BookModel{}, o);
    EXPECT_EQ(hex(Bytes(b.bytes.begin() + 16, b.bytes.begin() + 20)), "40 F1 4B " + hex({c.digit}));
    EXPECT_EQ(b.u16(1, 76), c.field76);
    EXPECT_EQ(b.layout.encoding, c.encoding);
    // The date and time are stored as host bytes: digits F0 to F9, '/' as 61 and ':' as 7A, even
    // for the UCS-2 1.3 book.
    EXPECT_EQ(hex(Bytes(b.bytes.begin() + 68, b.bytes.begin() + 76)), "F1 F2 61 F3 F1 61 F9 F9");
    EXPECT_EQ(hex(Bytes(b.bytes.begin() + 78, b.bytes.begin() + 86)), "F2 F3 7A F5 F9 7A F5 F8");
  }
  BookOptions o;
  o.version = BookVersion::v1_1;
  o.codePage = 351;
  // An explicit codePageField overrides the value written at byte 76.
  o.codePageField = 0;
  EXPECT_EQ(writeBook(BookModel{}, o).u16(1, 76), 0);
}

TEST(WriterHeader, Version13TagRanges) {
  BookModel m;
  m.topics.push_back(makeTopic(u"1", u"Intro", {u"simple"}));
  m.extraWords = {u"SIX", u"sh.9"};
  BookOptions o;
  o.version = BookVersion::v1_3;
  Book b = writeBook(m, o);
  // Words from 0103: " ", intro, Intro, lqatus, LQATUS, sh.1, sh.9, simple, six, SIX, st1, ST1
  struct Case {
    uint16_t at;
    std::u16string first, last;
  };
  const Case cases[] = {
      {140, u" ", u" "}, {148, u"simple", u"SIX"}, {156, u"st1", u"ST1"}, {172, u"sh.1", u"sh.9"}};
  for (const auto& c : cases) {
    EXPECT_EQ(b.u16(1, c.at + 2), b.id(c.first)) << c.at;
    EXPECT_EQ(b.u16(1, c.at + 6), b.id(c.last)) << c.at;
    EXPECT_EQ(b.u16(1, c.at), 0);
  }
  // No word starts with "SR", so both of those ranges stay zero.
  EXPECT_EQ(b.u16(1, 164 + 2), 0);  // "SR": none
  EXPECT_EQ(b.u16(1, 168 + 2), 0);
  // Version 1.2 books leave those bytes to the reader's prefix scan.
  o.version = BookVersion::v1_2;
  Book b2 = writeBook(m, o);
  // A 1.2 book leaves byte 142 at zero. The layout still computes the range the reader would find
  // by its prefix scan.
  EXPECT_EQ(b2.u16(1, 142), 0);
  // In code page 500, '.' (4B) sorts below '1' (F1), so the family sh.9 comes before sh1, and SH1,
  // a variant of sh1, ends the range.
  EXPECT_EQ(b2.layout.tagRanges[4].first, b2.id(u"sh.9"));  // '.' is 4B, '1' F1 in code page 500
  EXPECT_EQ(b2.layout.tagRanges[4].last, b2.id(u"SH1"));
}

// ----- placement: blocks before page 1, embedding, corruption helpers -------------------

TEST(WriterPlacement, BlocksBeforePageOneAndEmbedding) {
  BookOptions o;
  // Two blank 4096-byte blocks come before page 1, so the file is four blocks long.
  o.blocksBefore = 2;
  Book b = writeBook(BookModel{}, o);
  EXPECT_EQ(b.bytes.size(), 4u * 4096);
  // The first two bytes are the big-endian count of leading blocks. Every other byte of the lead
  // blocks stays zero.
  EXPECT_EQ(b.bytes[0], 0);
  EXPECT_EQ(b.bytes[1], 2);
  // b.at accounts for the leading blocks, so page 1 starts at block 2.
  EXPECT_EQ(b.at(1, 16), 2u * 4096 + 16);
  EXPECT_EQ(b.byte(1, 19), 0xF2);
  EXPECT_EQ(std::count(b.bytes.begin() + 2, b.bytes.begin() + 2 * 4096, 0), 2 * 4096 - 2);

  auto path = (std::filesystem::temp_directory_path() / "book_writer_embed.bin").string();
  // The book is written after 1000 fill bytes and followed by 77 more, all 0xEE. The returned
  // range locates the book inside the file.
  BookRange r = b.saveEmbedded(path, 1000, 77, 0xEE);
  EXPECT_EQ(r.offset, 1000u);
  EXPECT_EQ(r.length, b.bytes.size());
  std::ifstream f(path, std::ios::binary);
  Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(all.size(), 1000 + b.bytes.size() + 77);
  EXPECT_EQ(all[999], 0xEE);
  EXPECT_EQ(all.back(), 0xEE);
  EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), all.begin() + 1000));
  std::filesystem::remove(path);
}

TEST(WriterPlacement, CorruptionHelpersWriteOneFieldBigEndian) {
  BookOptions o;
  o.blocksBefore = 1;
  Book b = writeBook(BookModel{}, o);
  Bytes before = b.bytes;
  // With one leading block, page 2 starts at 2 * 4096. 4097 is written as 10 01.
  b.putU16(2, 2, 4097);
  b.putByte(1, 19, 0xF4);
  b.putU32(1, 140, 0x01020304);
  EXPECT_EQ(b.bytes[2 * 4096 + 2], 0x10);
  EXPECT_EQ(b.bytes[2 * 4096 + 3], 0x01);
  EXPECT_EQ(b.bytes[4096 + 19], 0xF4);
  EXPECT_EQ(hex(Bytes(b.bytes.begin() + 4096 + 140, b.bytes.begin() + 4096 + 144)), "01 02 03 04");
  size_t changed = 0;
  for (size_t i = 0; i < b.bytes.size(); ++i) changed += b.bytes[i] != before[i];
  // Exactly 2 + 1 + 4 bytes changed, which confirms that each helper writes only its own field.
  EXPECT_EQ(changed, 2u + 1u + 4u);
  // Pages count from 1 and must lie inside the book, so page 0 and a page past the end both throw
  // out_of_range.
  EXPECT_THROW(b.putByte(4, 0, 1), std::out_of_range);
  EXPECT_THROW(b.putByte(0, 0, 1), std::out_of_range);
}

// ----- refusals ----------------------------------------------------------------------------

TEST(WriterRefusals, ModelsTheWriterWillNotWrite) {
  struct Case {
    const char* what;
    BookModel m;
    BookOptions o;
  };
  // These helpers build models that add one line to the header record or one extra word.
  auto withLine = [](Line l) {
    BookModel m;
    m.header.records[0].lines.push_back(std::move(l));
    return m;
  };
  auto withWord = [](std::u16string w) {
    BookModel m;
    m.extraWords.push_back(std::move(w));
    return m;
  };
  BookOptions v13;
  v13.version = BookVersion::v1_3;
  BookOptions badMarker;
  badMarker.markerWords[1] = u"x";
  BookOptions badCp;
  badCp.codePage = 850;
  BookOptions badShape;
  badShape.treeLevels = {2, 0};
  BookOptions noRoom;
  noRoom.treeLevels = {0};
  BookOptions tooManyCodes;
  tooManyCodes.oneByteWords.assign(241, u" ");
  BookOptions emptySecondMarker;
  emptySecondMarker.markerWords = {u"\u0001", u"", u"\u0001\u0001"};
  BookOptions threeIn12;
  threeIn12.twoByteIds = 4;
  BookOptions markersThree = v13;
  markersThree.twoByteIds = 2;
  BookOptions codeThree = v13;
  codeThree.twoByteIds = 4;
  codeThree.oneByteWords = {u" ", u"zz"};
  BookOptions noneLeft = v13;
  noneLeft.twoByteIds = 1000;
  BookOptions leadTooLow = v13;
  leadTooLow.twoByteIds = 4;
  // Lead byte 1 would overlap the 2-byte ids, whose lead bytes start at 1.
  leadTooLow.threeByteLead = 1;  // 2-byte ids begin at lead byte 1
  // Each case is refused with invalid_argument, and the label names the reason in the failure
  // message.
  const Case cases[] = {
      {"control line like a heading", withLine(controlLine(u"SHOW=1")), {}},
      {"control line like a reflow marker", withLine(controlLine(u"CZONE")), {}},
      {"control line like an index entry", withLine(controlLine(u"si")), {}},
      {"word of 128 characters", withWord(std::u16string(128, u'a')), {}},
      {"character outside code page 500", withWord(u"\u0102x"), {}},
      {"word sorting between the markers", withWord(std::u16string{u'\u0001', u'\0'}), v13},
      {"marker word not below 4", BookModel{}, badMarker},
      {"host code page 850", BookModel{}, badCp},
      {"level 2 nesting level 0", BookModel{}, badShape},
      {"root too large for page 1", manyWords(3000), noRoom},
      {"241 one-byte codes", BookModel{}, tooManyCodes},
      {"empty word without an empty first marker", withLine(taggedLine({u" ", u""})), {}},
      {"empty marker word other than the first", BookModel{}, emptySecondMarker},
      {"3-byte ids in a version 1.2 book", withWord(u"zz"), threeIn12},
      {"marker words with 3-byte ids", withWord(u"zz"), markersThree},
      {"one-byte word with a 3-byte id", withWord(u"zz"), codeThree},
      {"no word left for 3-byte ids", withWord(u"zz"), noneLeft},
      {"2-byte ids reaching the lead byte of 3-byte ids", withWord(u"zz"), leadTooLow},
  };
  for (const auto& c : cases) EXPECT_THROW(writeBook(c.m, c.o), std::invalid_argument) << c.what;
  // The tag helpers may open with those words.
  EXPECT_NO_THROW(writeBook(withLine(taggedLine({u"czone"}))));
  EXPECT_NO_THROW(writeBook(withLine(controlLine(u"CTITLE=Sample book"))));
  // The first marker word may be empty; it is then the book's first word.
  BookOptions emptyFirst;
  emptyFirst.markerWords = {u"", u"\u0001", u"\u0001\u0001"};
  Book withEmpty = writeBook(withLine(taggedLine({u" ", u""})), emptyFirst);
  // With an empty first marker, the empty word is the book's first word and keys its first leaf
  // entry.
  EXPECT_EQ(withEmpty.id(u""), withEmpty.layout.firstId);
  EXPECT_EQ(withEmpty.layout.leafEntries.at(0).key, u"");
}

// The format's limits, each refused with a message that names it; a book at
// the limit is written.
TEST(WriterRefusals, BooksPastTheFormatsLimitsNameTheLimit) {
  auto paragraphs = [](size_t n) {
    BookModel m;
    // One topic with n paragraphs gives n + 1 records, counting the header topic's record.
    m.topics.push_back(makeTopic(u"1", u"T", std::vector<std::u16string>(n, u"a")));
    return m;
  };
  auto words = [](size_t n) {
    BookModel m;
    for (size_t i = 0; i < n; ++i) {
      std::u16string w = u"w";
      for (size_t v = i; v; v /= 26) w += static_cast<char16_t>(u'a' + v % 26);
      m.extraWords.push_back(w);
    }
    return m;
  };
  auto prose = [](int n, std::u16string w) {
    std::u16string text;
    for (int i = 0; i < n; ++i) text += w + u" ";
    BookModel m;
    m.topics.push_back(Topic{{Record{{textLine(text)}}}});
    return m;
  };
  BookModel topics;
  // Empty topics add no records, so only the topic count reaches its limit.
  topics.topics.resize(65536);  // empty topics: no records
  BookModel bigRecord;
  Record r;
  // Each line holds 110 distinct words of the form "x" plus two letters, each a 2-byte id. 20 such
  // lines add up to more than the 4092 bytes a text page holds.
  for (int l = 0; l < 20; ++l) {
    std::u16string text;
    for (int k = 0; k < 110; ++k)
      text += u"x" + std::u16string(1, static_cast<char16_t>(u'a' + k % 26)) +
              std::u16string(1, static_cast<char16_t>(u'a' + k / 26)) + u" ";
    r.lines.push_back(textLine(text));
  }
  bigRecord.topics.push_back(Topic{{r}});
  struct Case {
    const char* what;
    BookModel m;
    std::string message;
  };
  // Records: the header topic's, the topic's first {heading, title, "a"},
  // then one per further paragraph. Words: three markers, " ", "lqatus",
  // "LQATUS" and the extra words; ids run from 256 to 65535.
  const Case cases[] = {
      {"65536 topics", topics, "65536 topics; a book holds at most 65535"},
      {"65535 records", paragraphs(65534), "65535 records; a book holds at most 65534"},
      {"65281 words", words(65275),
       "65281 words; with 1 one-byte codes its 2-byte word ids hold at most 65280"},
      {"a record of 20 lines of 110 two-byte words", bigRecord, "a text page holds at most 4092"},
      // " " then 52 words a.b of 5 pieces and joiners: 261 words.
      {"a prose line of 261 words", prose(52, u"a.b"),
       "261 words (pieces and joiners); a line holds at most 255"},
  };
  for (const Case& c : cases) {
    try {
      writeBook(c.m);
      ADD_FAILURE() << c.what << " written";
    } catch (const std::invalid_argument& e) {
      // Only part of the message must match, so it can carry more detail around the limit it
      // names.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // 65533 paragraphs give 65534 records, exactly the limit.
  Book most = writeBook(paragraphs(65533));
  EXPECT_EQ(most.layout.records.size(), 65534u);
  Book full = writeBook(words(65274));
  // 65274 plus 6 words fill ids 256 to 65535.
  EXPECT_EQ(full.layout.lastId, 65535u);
  // Each "a" is one token, so " " plus 254 words is 255 tokens, exactly the line limit. Each "a.b"
  // instead becomes 5 tokens.
  EXPECT_NO_THROW(writeBook(prose(254, u"a")));  // " " and 254 words: 255
}

}  // namespace
