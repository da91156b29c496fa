// Search requests: the marker, the keys after it, and the decoding of the
// search text, checked against a record that starts with sentinel values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "search_requests.h"

namespace {

// Each table case runs dovkUrlSearch on a text against a Record whose fields start at sentinel
// values, so a field the call leaves alone still reads its sentinel, and the case lists the
// expected return value and all four fields. The separate tests cover a null text, a second call
// that replaces the term, dovkUrlSubstitute restarting its scan, and a text over a megabyte long.
constexpr std::int32_t kTypeSentinel = 77;
constexpr std::uint8_t kScopeSentinel = 0xEE;
constexpr std::uint8_t kRankSentinel = 0xDD;
constexpr const char* kTermSentinel = "earlier term";

// The record owns its term through strdup, and the destructor frees whatever searchTerm holds when
// the test ends, including a term the call put there.
struct Record {
  SearchInformation info;
  Record() {
    info.searchTerm = strdup(kTermSentinel);
    info.searchType = kTypeSentinel;
    info.searchScope = kScopeSentinel;
    info.rankByImportance = kRankSentinel;
  }
  ~Record() { std::free(info.searchTerm); }
};

// Most cases append their keys after this marker, since keys placed before it are ignored (see
// KeysBeforeMarker).
const std::string M = "&dovk=ZARVOTavik";

struct Case {
  const char* name;
  std::string text;
  std::int32_t result;
  std::optional<std::string> term;  // nullopt: the earlier term stays
  std::int32_t type;
  std::uint8_t scope;
  std::uint8_t rank;
};

// Lets gtest print a failing parameter as its case name rather than as the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Requests : public ::testing::TestWithParam<Case> {};

// An expected value equal to a sentinel means the call must leave that field alone. The ASSERT_NE
// stops the test before a null term could be turned into a std::string.
TEST_P(Requests, FillTheRecord) {
  const Case& c = GetParam();
  Record r;
  EXPECT_EQ(dovkUrlSearch(c.text.c_str(), &r.info), c.result);
  ASSERT_NE(r.info.searchTerm, nullptr);
  // A case with nullopt expects the record to keep the earlier term.
  EXPECT_EQ(std::string(r.info.searchTerm), c.term.value_or(kTermSentinel));
  EXPECT_EQ(r.info.searchType, c.type);
  EXPECT_EQ(r.info.searchScope, c.scope);
  EXPECT_EQ(r.info.rankByImportance, c.rank);
}

// Worked example from Full: EXACTW sets type 1, SEARCHTEXT sets scope 8 and RANK sets rank 1.
// ScopeTopic gives 4 even though SEARCHINDEX is present, and ScopeBoth gives 12, which is 8 and 4
// together.
const Case kCases[] = {
    // Not a request: nothing changes.
    {"Empty", "", 0, std::nullopt, kTypeSentinel, kScopeSentinel, kRankSentinel},
    {"PlainUrl", "https://docs.example/manual.pdf?SEARCHREQUEST=x&TYPE=EXACTW", 0, std::nullopt,
     kTypeSentinel, kScopeSentinel, kRankSentinel},
    {"MarkerCaseMatters", "x&dovk=zarvotavik&SEARCHREQUEST=a", 0, std::nullopt, kTypeSentinel, kScopeSentinel,
     kRankSentinel},
    // The full request.
    {"Full",
     "https://h/doc.pdf#" + M + "&SEARCHREQUEST=open+file%2Fsave&TYPE=EXACTW&SEARCHTEXT=TEXT&RANK=RANK", 1,
     "open file/save", 1, 8, 1},
    // Marker alone: type fuzzy, scope 0, no rank, term kept.
    {"MarkerOnly", M, 1, std::nullopt, 3, 0, 0},
    // Keys before the marker do not count.
    {"KeysBeforeMarker", "&TYPE=EXACTW&RANK=RANK&SEARCHREQUEST=before" + M, 1, std::nullopt, 3, 0, 0},
    {"ValueBeforeMarkerIgnored", "&SEARCHREQUEST=before" + M + "&SEARCHREQUEST=after", 1, "after", 3, 0, 0},
    // Type precedence: EXACTN, then EXACTW, then FUZZY, whatever the order.
    {"FuzzyThenExactW", M + "&TYPE=FUZZY&TYPE=EXACTW", 1, std::nullopt, 1, 0, 0},
    {"ExactWThenExactN", M + "&TYPE=EXACTW&TYPE=EXACTN", 1, std::nullopt, 2, 0, 0},
    {"FuzzyOnly", M + "&TYPE=FUZZY", 1, std::nullopt, 3, 0, 0},
    {"LongerKeyCounts", M + "&TYPE=EXACTNESS", 1, std::nullopt, 2, 0, 0},
    {"UnknownType", M + "&TYPE=exactw", 1, std::nullopt, 3, 0, 0},
    // Scope bits.
    {"ScopeTopic", M + "&SEARCHTOPIC=TOPIC&SEARCHINDEX=INDEX", 1, std::nullopt, 3, 4, 0},
    {"ScopeBoth", M + "&SEARCHTEXT=TEXT&SEARCHTOPIC=TOPIC", 1, std::nullopt, 3, 12, 0},
    // The value's extent.
    {"EmptyAtEnd", M + "&SEARCHREQUEST=", 1, "", 3, 0, 0},
    {"ValueIsNextKey", M + "&SEARCHREQUEST=&TYPE=FUZZY", 1, "&TYPE=FUZZY", 3, 0, 0},
    {"ValueEndsAtAmpersand", M + "&SEARCHREQUEST=a b&RANK=RANK", 1, "a b", 3, 0, 1},
    {"LineEndKept", M + "&TYPE=EXACTN&SEARCHREQUEST=word\r\n", 1, "word\r\n", 2, 0, 0},
    // Decoding.
    {"PlusAndEncodedPlus", M + "&SEARCHREQUEST=a+b%2Bc", 1, "a b+c", 3, 0, 0},
    {"EscapedPercentTwice", M + "&SEARCHREQUEST=%2525", 1, "%", 3, 0, 0},
    {"EscapedPercentThenDigits", M + "&SEARCHREQUEST=%2520", 1, "%20", 3, 0, 0},
    {"UnlistedEscapesKept", M + "&SEARCHREQUEST=%2C%3A%40%41", 1, "%2C%3A%40%41", 3, 0, 0},
    {"BarsBothCases", M + "&SEARCHREQUEST=%7c%7C", 1, "||", 3, 0, 0},
    {"BackslashesBothCases", M + "&SEARCHREQUEST=%5c%5C", 1, "\\\\", 3, 0, 0},
    {"Operators", M + "&SEARCHREQUEST=%22a%20b%22%26%28c%7Cd%29%21e", 1, "\"a b\"&(c|d)!e", 3, 0, 0},
    {"AllOthers", M + "&SEARCHREQUEST=%3f%3F%27%2f%23%3d%3D%60%3b%3B%3c%3C%3e%3E", 1, "?\?'/#==`;;<<>>", 3, 0,
     0},
    {"MadeUpEscape", M + "&SEARCHREQUEST=%%2541", 1, "%%41", 3, 0, 0},
    {"NoPercentOnlyPlus", M + "&SEARCHREQUEST=a+%", 1, "a %", 3, 0, 0},
};

// Test names come from Case::name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, Requests, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Requests, NullTextChangesNothing) {
  Record r;
  // A null text returns 0 and leaves the sentinels in place.
  EXPECT_EQ(dovkUrlSearch(nullptr, &r.info), 0);
  EXPECT_STREQ(r.info.searchTerm, kTermSentinel);
  EXPECT_EQ(r.info.searchType, kTypeSentinel);
}

// The two calls replace the term in turn. The final check shows that the caller's text is not
// rewritten in place.
TEST(Requests, ReplacedTermIsANewString) {
  Record r;
  const std::string text = M + "&SEARCHREQUEST=first";
  ASSERT_EQ(dovkUrlSearch(text.c_str(), &r.info), 1);
  EXPECT_STREQ(r.info.searchTerm, "first");
  ASSERT_EQ(dovkUrlSearch((M + "&SEARCHREQUEST=second").c_str(), &r.info), 1);
  EXPECT_STREQ(r.info.searchTerm, "second");
  EXPECT_EQ(text, M + "&SEARCHREQUEST=first");
}

// Replacing from the start again after each replacement also replaces what
// a replacement makes up with its neighbours.
TEST(Requests, SubstituteRestartsFromTheStart) {
  // Trace of the first check: "%252525" becomes "%2525", then "%25", then "%", rescanning from the
  // start each time. In the same way, "aab" becomes "ab" and then "b".
  EXPECT_EQ(dovkUrlSubstitute("%252525", "%25", "%"), "%");
  EXPECT_EQ(dovkUrlSubstitute("aab", "ab", "b"), "b");
  EXPECT_EQ(dovkUrlSubstitute("xaabby", "ab", ""), "xy");
  EXPECT_EQ(dovkUrlSubstitute("no match", "%", "x"), "no match");
  EXPECT_EQ(dovkUrlSubstitute("a+b+", "+", " "), "a b ");
}

// A megabyte of hostile escapes decodes without quadratic work.
TEST(Requests, LongHostileRequestDecodes) {
  std::string value;
  // That is 100,000 copies of a five-byte escape (500,000 bytes) plus 500,000 plus signs, so with
  // the marker and key the text passes one million bytes. Each escape takes two decoding passes to
  // reach "%", and each "+" becomes a space.
  for (int i = 0; i < 100000; ++i) value += "%2525";  // each decodes to "%"
  std::string tail(500000, '+');
  Record r;
  const std::string text = M + "&SEARCHREQUEST=" + value + tail;
  ASSERT_GT(text.size(), 1000000u);
  ASSERT_EQ(dovkUrlSearch(text.c_str(), &r.info), 1);
  const std::string term = r.info.searchTerm;
  EXPECT_EQ(term, std::string(100000, '%') + std::string(500000, ' '));
}

}  // namespace
