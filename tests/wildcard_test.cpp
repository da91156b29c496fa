// Wildcard scans over a small word list: which families each pattern gives,
// in list order, where the walk stops, and the exact-case members.
#include <gtest/gtest.h>

#include "book_fixture.h"

using namespace bookfix;
using testkit::BookOptions;
using testkit::BookVersion;

namespace {

constexpr char16_t kRun = 0xE800;  // "*" as the query lexer hands it over
constexpr char16_t kOne = 0xE801;  // "?"

// Query spelling to engine pattern.
std::u16string pat(std::u16string_view q) {
  std::u16string p;
  for (char16_t c : q) p += c == u'*' ? kRun : c == u'?' ? kOne : c;
  return p;
}

struct Found {
  std::vector<VektWordRef> refs;
  std::u16string stoppedAt;  // the word under the cursor when the scan ended
  int result = 0;
};

class Wildcard : public BookTest {
 public:
  Found scan(VektBook* b, std::u16string_view query, bool exact = false, bool prefix = false) {
    Found found;
    VektSearch* s = scanState();
    s->prefixMode = prefix ? 1 : 0;
    VektScan state;
    const auto pattern = counted(pat(query));
    found.result = framed(b, [&] {
      VektWordRef ref{};
      s->scanOn = 0;
      int r = Vekt_wordscan(b, s, pattern.data(), &ref, exact, &state);
      for (int steps = 0; steps < 1000; ++steps) {
        if (r == 0)
          found.refs.push_back(ref);
        else if (!s->scanOn)
          break;
        s->scanOn = 0;
        r = Vekt_wordscan(b, s, nullptr, &ref, exact, &state);
      }
    });
    found.stoppedAt = str(b->wl.word);
    return found;
  }
};

const std::vector<std::u16string> kWords = {u"a", u"ab",  u"abc", u"abd", u"acb", u"axxb",
                                            u"b", u"bab", u"ca",  u"cab", u"Abc", u"ABD"};

// The ids of words of a written book, in the order given.
std::vector<uint32_t> idsOf(const testkit::Book& book, std::initializer_list<std::u16string_view> words) {
  std::vector<uint32_t> out;
  for (auto w : words) out.push_back(book.id(w));
  return out;
}

// The family bases a scan gives, in order.
std::vector<uint32_t> firstIds(const Found& f) {
  std::vector<uint32_t> out;
  for (const auto& r : f.refs) out.push_back(r.first);
  return out;
}

TEST_F(Wildcard, PatternsGiveTheirFamiliesInOrder) {
  for (BookVersion v : {BookVersion::v1_2, BookVersion::v1_3}) {
    SCOPED_TRACE(int(v));
    testkit::BookModel m;
    m.extraWords = kWords;
    BookOptions o;
    o.version = v;
    const auto book = testkit::writeBook(m, o);
    VektBook* b = open(book);
    ASSERT_NE(b, nullptr);
    auto ids = [&](std::initializer_list<std::u16string_view> words) { return idsOf(book, words); };

    struct Case {
      const char* query;
      bool prefix;
      std::vector<uint32_t> families;
      std::u16string stoppedAt;  // empty: not checked
    } cases[] = {
        // Markers and the blank come first; the header topic gave "lqatus".
        {"*", false,
         ids({u"\u0001", u"\u0001\u0001", u"\u0001\u0001\u0001", u" ", u"a", u"ab", u"abc", u"abd", u"acb",
              u"axxb", u"b", u"bab", u"ca", u"cab", u"lqatus"}),
         u""},
        {"ab", true, ids({u"ab", u"abc", u"abd"}), u"acb"},
        {"ab*", false, ids({u"ab", u"abc", u"abd"}), u"acb"},
        {"ab", false, ids({u"ab"}), u"abc"},
        {"ca", false, ids({u"ca"}), u"cab"},
        {"?", false, ids({u"\u0001", u" ", u"a", u"b"}), u""},
        {"a*b", false, ids({u"ab", u"acb", u"axxb"}), u"b"},
        {"*ab", false, ids({u"ab", u"bab", u"cab"}), u""},
        {"a?c*", false, ids({u"abc"}), u""},
        {"a??", false, ids({u"abc", u"abd", u"acb"}), u""},
        {"zz*", false, {}, u""},
        {"b*", false, ids({u"b", u"bab"}), u"ca"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.query);
      const Found f = scan(b, pat(std::u16string(c.query, c.query + std::strlen(c.query))), false, c.prefix);
      EXPECT_EQ(f.result, 0);
      EXPECT_EQ(firstIds(f), c.families);
      if (!c.stoppedAt.empty()) {
        EXPECT_EQ(f.stoppedAt, c.stoppedAt);
      }
    }
    close(b);
  }
}

// A book whose words from "abd" on have 3-byte ids. A scan keeps to the list
// it starts in: the list of the pattern's fixed beginning (none: the main
// list); it does not go on from the main list's last word into the 3-byte
// list, so "*" and "ab*" end with the main list, while a pattern beginning
// at or after "abd" scans the 3-byte list.
TEST_F(Wildcard, ScanKeepsToTheListItStartsIn) {
  testkit::BookModel m;
  m.extraWords = kWords;
  BookOptions o;
  o.version = BookVersion::v1_3;
  const auto probe = testkit::writeBook(m, o);
  o.twoByteIds = probe.id(u"abd") - probe.layout.firstId;
  const auto book = testkit::writeBook(m, o);
  ASSERT_EQ(book.id(u"abd"), 0x10000u * book.layout.n2);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  auto ids = [&](std::initializer_list<std::u16string_view> words) { return idsOf(book, words); };
  const struct {
    const char* query;
    bool prefix;
    std::vector<uint32_t> families;
  } cases[] = {
      {"*", false, ids({u"\u0001", u"\u0001\u0001", u"\u0001\u0001\u0001", u" ", u"a", u"ab", u"abc"})},
      {"ab*", false, ids({u"ab", u"abc"})},
      {"ab", true, ids({u"ab", u"abc"})},
      {"abd*", false, ids({u"abd"})},
      {"b*", false, ids({u"b", u"bab"})},
      {"c?b", false, ids({u"cab"})},
      {"a??", false, ids({u"abc"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Found f = scan(b, pat(std::u16string(c.query, c.query + std::strlen(c.query))), false, c.prefix);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(firstIds(f), c.families);
  }
  close(b);
}

TEST_F(Wildcard, ExactCaseMembers) {
  testkit::BookModel m;
  m.extraWords = kWords;
  const auto book = testkit::writeBook(m);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  const Found f = scan(b, u"AB*", true);
  ASSERT_EQ(f.refs.size(), 3u);
  struct {
    uint32_t first, exact, count;
  } expected[] = {{book.id(u"ab"), 0, 1}, {book.id(u"abc"), 0, 2}, {book.id(u"abd"), book.id(u"ABD"), 2}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.refs[i].first, expected[i].first) << i;
    EXPECT_EQ(f.refs[i].exact, expected[i].exact) << i;
    EXPECT_EQ(f.refs[i].count, expected[i].count) << i;
  }
  const Found g = scan(b, u"Ab?", true);
  ASSERT_EQ(g.refs.size(), 2u);
  EXPECT_EQ(g.refs[0].exact, book.id(u"Abc"));
  EXPECT_EQ(g.refs[1].exact, 0u);
}

TEST_F(Wildcard, HostBookComparesHostBytes) {
  // U+0004 and U+2666 are both byte 04 of code page 500.
  testkit::BookModel m;
  m.extraWords = {u"\u2666x", u"y"};
  const auto book = testkit::writeBook(m);
  VektBook* b = open(book);
  ASSERT_NE(b, nullptr);
  const Found f = scan(b, u"\u0004x");
  ASSERT_EQ(f.refs.size(), 1u);
  EXPECT_EQ(f.refs[0].first, book.id(u"\u2666x"));
}

TEST_F(Wildcard, CompiledPattern) {
  struct Case {
    const char* query;
    std::vector<std::pair<char16_t, uint8_t>> elements;
    uint8_t hasRun;
    int16_t count, last;
  } cases[] = {
      {"ab", {{u'a', 0}, {u'b', 0}}, 0, 2, 1},
      {"*", {{0, 2}}, 1, 0, -1},
      {"*ab", {{u'a', 2}, {u'b', 0}}, 1, 2, 1},
      {"a*b", {{u'a', 1}, {u'b', 0}}, 1, 2, 1},
      {"a?c*", {{u'a', 0}, {kOne, 0}, {u'c', 1}}, 1, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto p = counted(pat(std::u16string(c.query, c.query + std::strlen(c.query))));
    VektPattern out;
    Vekt_patcompile(p.data(), &out);
    for (size_t i = 0; i < c.elements.size(); ++i) {
      EXPECT_EQ(out.el[i].ch, c.elements[i].first) << i;
      EXPECT_EQ(out.el[i].flags, c.elements[i].second) << i;
    }
    EXPECT_EQ(out.hasRun, c.hasRun);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.last, c.last);
  }
}

}  // namespace
