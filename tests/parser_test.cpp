// Query grammar: node trees, spans, term-word flags, limits and error reports.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/bytes.h"
#include "storage/session.h"

#include "query_fixture.h"

using namespace queryfix;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// The exact text the parser prints to stderr on a syntax error; each case compares the whole
// captured stream against it, so any extra output fails the test.
const char kSyntax[] = "yyerror: syntax error:";
const char kOverflow[] = "yyerror: YACC stack overflow; consider increasing \"YYMAXDEPTH\":";

// Joins n copies of s with sep only between copies, so repeat(u"a", 3, u" | ") gives "a | a | a"
// and any n of zero or less gives an empty string.
std::u16string repeat(const std::u16string& s, int n, const std::u16string& sep = u"") {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += (i ? sep : u"") + s;
  return out;
}

class ParserTest : public QuerySession {
 protected:
  struct Result {
    int code;
    std::string tree;
    std::string err;
  };
  // Parses into the holder's search; the tree is printed on success.
  Result parse(SearchHolder& h, const std::u16string& q, int version = 2) {
    h.setQuery(q);
    // Capture has to start before Vekt_parse so that a yyerror message lands in err instead of the
    // test log.
    CaptureStderr();
    const int code = Vekt_parse(session_, h.frame, h.s, version);
    std::string err = GetCapturedStderr();
    // The tree is printed only for code 0, so a failed case compares an empty tree.
    return {code, code == 0 ? tree(h.s, h.s->root) : "", err};
  }
  // A fresh holder per call keeps one query's nodes and settings out of the next one. Tests that
  // need to inspect nodes or preset history and expansions pass their own holder.
  Result parse(const std::u16string& q, int version = 2) {
    SearchHolder h(session_);
    return parse(h, q, version);
  }
};

struct TreeCase {
  std::u16string query;
  const char* tree;
};

TEST_F(ParserTest, PrecedenceAssociativityPhrasesAndCommaGroups) {
  // The cases show the grammar's rules. '|' binds looser than '&' and '!', which share one level
  // and group to the left. Blanks join words into one term and commas split it into groups. Quotes
  // make operator characters plain words, and wildcards print in braces.
  const TreeCase cases[] = {
      {u"a", "[a]"},
      {u"a | b & c", "OR([a],AND([b],[c]))"},
      {u"a & b | c", "OR(AND([a],[b]),[c])"},
      {u"a & b ! c", "AND([a],NOT([b],[c]))"},
      {u"a ! b & c", "AND(NOT([a],[b]),[c])"},
      {u"a | b | c", "OR(OR([a],[b]),[c])"},
      {u"a & b & c", "AND(AND([a],[b]),[c])"},
      {u"a ! b ! c", "NOT(NOT([a],[b]),[c])"},
      {u"(a | b) & c", "AND(OR([a],[b]),[c])"},
      {u"a & (b | c)", "AND([a],OR([b],[c]))"},
      {u"((a))", "[a]"},
      {u"a b , c d", "[a b, c d]"},
      {u"a b , c | d", "OR([a b, c],[d])"},
      {u"a,b,c", "[a, b, c]"},
      {u"new york , big apple ! travel", "NOT([new york, big apple],[travel])"},
      {u"ab* | x?y", "OR([ab{*}],[x{?}y])"},
      {u"'&' | '('", "OR([&],[(])"},
  };
  for (const auto& c : cases) {
    const Result r = parse(c.query);
    EXPECT_EQ(r.code, 0) << narrow(c.query);
    EXPECT_EQ(r.tree, c.tree) << narrow(c.query);
    // A successful parse must also print nothing to stderr.
    EXPECT_EQ(r.err, "") << narrow(c.query);
  }
}

TEST_F(ParserTest, TermWordsCarryGroupsOffsetsAndFlags) {
  SearchHolder h(session_);
  ASSERT_EQ(parse(h, u"a b , c d").code, 0);
  const VektNode& t = h.s->nodes[h.s->root];
  ASSERT_EQ(t.type, VEKT_NODE_TERM);
  ASSERT_EQ(t.wordCount, 4);
  // Groups count the comma groups from 1, and start and end are offsets into the query with end
  // exclusive. In "a b , c d", c covers 6 to 7 because the blank, comma and blank take 3 to 5.
  const struct { uint8_t group, start, end; } want[] = {{1, 0, 1}, {1, 2, 3}, {2, 6, 7}, {2, 8, 9}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.words[i].group, want[i].group) << i;
    EXPECT_EQ(t.words[i].start, want[i].start) << i;
    EXPECT_EQ(t.words[i].end, want[i].end) << i;
    EXPECT_EQ(t.words[i].plain, 1) << i;
    EXPECT_EQ(t.words[i].hist, -1) << i;
  }
  // The term's span covers the whole text, including the comma between its groups: 0 plus 9 units.
  EXPECT_EQ(t.start, 0);
  EXPECT_EQ(t.length, 9);

  SearchHolder w(session_);
  // A word with a wildcard loses its plain mark, a "*" standing alone gets its own flag, and an
  // ordinary word carries no flags.
  ASSERT_EQ(parse(w, u"ab* * x").code, 0);
  const VektNode& wt = w.s->nodes[w.s->root];
  ASSERT_EQ(wt.wordCount, 3);
  EXPECT_EQ(wt.words[0].flags, VEKT_TW_WILD);
  EXPECT_EQ(wt.words[0].plain, 0);
  EXPECT_EQ(wt.words[1].flags, VEKT_TW_LONEWILD);
  EXPECT_EQ(wt.words[2].flags, 0);
}

TEST_F(ParserTest, SpansCoverParenthesesAndOperators) {
  SearchHolder h(session_);
  ASSERT_EQ(parse(h, u"(a)").code, 0);
  // The span of a parenthesised term includes both parentheses, so "(a)" is 3 units long.
  EXPECT_EQ(h.s->nodes[h.s->root].start, 0);
  EXPECT_EQ(h.s->nodes[h.s->root].length, 3);

  SearchHolder o(session_);
  ASSERT_EQ(parse(o, u"x | (a & b)").code, 0);
  const VektNode& root = o.s->nodes[o.s->root];
  EXPECT_EQ(root.start, 0);
  EXPECT_EQ(root.length, 11);
  // An operator's operands form a list that runs through child and then next. Here the AND starts
  // at the '(' at offset 4 and runs 7 units, through the ')' at offset 10.
  const VektNode& right = o.s->nodes[o.s->nodes[root.child].next];
  EXPECT_EQ(right.type, VEKT_NODE_AND);
  EXPECT_EQ(right.start, 4);
  EXPECT_EQ(right.length, 7);
}

TEST_F(ParserTest, SplitWordsDependOnTheBookVersion) {
  SearchHolder v2(session_);
  // With version 2, "e-mail" splits into e, -, mail. Every piece keeps the source span 0 to 6, and
  // only the first carries FIRST and the full source length in inLength.
  ASSERT_EQ(parse(v2, u"e-mail", 2).code, 0);
  EXPECT_EQ(tree(v2.s, v2.s->root), "[e - mail]");
  const VektNode& t = v2.s->nodes[v2.s->root];
  EXPECT_EQ(t.words[0].flags, VEKT_TW_SPLIT | VEKT_TW_FIRST);
  EXPECT_EQ(t.words[1].flags, VEKT_TW_SPLIT);
  EXPECT_EQ(t.words[2].flags, VEKT_TW_SPLIT);
  EXPECT_EQ(t.words[0].inLength, 6);
  EXPECT_EQ(t.words[2].inLength, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.words[i].start, 0);
    EXPECT_EQ(t.words[i].end, 6);
  }

  SearchHolder v3(session_);
  // Version 3 keeps the hyphenated word whole and unflagged.
  ASSERT_EQ(parse(v3, u"e-mail x", 3).code, 0);
  EXPECT_EQ(tree(v3.s, v3.s->root), "[e-mail x]");
  EXPECT_EQ(v3.s->nodes[v3.s->root].words[0].flags, 0);

  SearchHolder wild(session_);
  // A wildcard in the first piece adds WILD to the split flags of that piece.
  ASSERT_EQ(parse(wild, u"e*-mail", 2).code, 0);
  const VektNode& wt = wild.s->nodes[wild.s->root];
  ASSERT_EQ(wt.wordCount, 3);
  EXPECT_EQ(wordText(wt.words[0]), "e{*}");
  EXPECT_EQ(wt.words[0].flags, VEKT_TW_SPLIT | VEKT_TW_FIRST | VEKT_TW_WILD);
}

TEST_F(ParserTest, PunctuationWordsAreMarkedInTheirOwnTerm) {
  SearchHolder h(session_);
  // The quoted ',' and the bare '.' are words of the right-hand term; 'x' alone is the left term.
  ASSERT_EQ(parse(h, u"x | a ',' b . c").code, 0);
  const VektNode& root = h.s->nodes[h.s->root];
  const VektNode& left = h.s->nodes[root.child];
  const VektNode& right = h.s->nodes[left.next];
  EXPECT_EQ(tree(h.s, h.s->root), "OR([x],[a , b . c])");
  const uint8_t none[8] = {};
  EXPECT_EQ(std::memcmp(left.commaMap, none, 8), 0);
  EXPECT_EQ(std::memcmp(left.periodMap, none, 8), 0);
  // Each map gives one bit to a word, starting at 0x80 for word 1. The ',' is word 2 (0x80 >> 1 =
  // 0x40) and the '.' is word 4 (0x80 >> 3 = 0x10). Eight bytes give a bit to each of up to 64
  // words.
  EXPECT_EQ(right.commaMap[0], 0x40);   // word 2
  EXPECT_EQ(right.periodMap[0], 0x10);  // word 4
}

struct ErrorCase {
  std::u16string query;
  int code;
  const char* err;
};

TEST_F(ParserTest, ErrorsAndLimits) {
  // Words may be 60 units long; one more gives VEKT_E_QWORDLONG, even when the word is part of a
  // hyphenated word.
  const std::u16string w60(60, u'w'), w61(61, u'w');
  // The limits shown here are these. A query holds at most 64 words across all its terms, so 33 +
  // 32 fails, as do 63 words plus the 3 pieces of "a-b". There can be at most 50 comma groups, and
  // the query must be shorter than 256 units. Empty and all-blank queries are syntax errors. An
  // unclosed quote gives VEKT_E_QUOTE without printing anything.
  const ErrorCase cases[] = {
      {u"! a", VEKT_E_SYNTAX, kSyntax},
      {u"a !", VEKT_E_SYNTAX, kSyntax},
      {u"a ,", VEKT_E_SYNTAX, kSyntax},
      {u", a", VEKT_E_SYNTAX, kSyntax},
      {u"(a) b", VEKT_E_SYNTAX, kSyntax},
      {u"a (b)", VEKT_E_SYNTAX, kSyntax},
      {u"()", VEKT_E_SYNTAX, kSyntax},
      {u"(a", VEKT_E_SYNTAX, kSyntax},
      {u"a , , b", VEKT_E_SYNTAX, kSyntax},
      {u"", VEKT_E_SYNTAX, kSyntax},
      {u"   ", VEKT_E_SYNTAX, kSyntax},
      {u"'&", VEKT_E_QUOTE, ""},
      {u"a | '|", VEKT_E_QUOTE, ""},
      {w60, 0, ""},
      {w61, VEKT_E_QWORDLONG, ""},
      {u"x " + w61 + u"-y", VEKT_E_QWORDLONG, ""},
      {repeat(u"a", 64, u" "), 0, ""},
      {repeat(u"a", 65, u" "), VEKT_E_QWORDS, ""},
      {repeat(u"a", 33, u" | ") + u" & " + repeat(u"b", 32, u" "), VEKT_E_QWORDS, ""},
      {repeat(u"a", 63, u" ") + u" a-b", VEKT_E_QWORDS, ""},
      {repeat(u"a", 50, u","), 0, ""},
      {repeat(u"a", 51, u","), VEKT_E_SYNTAX, kOverflow},
      {std::u16string(127, u'(') + u"a" + std::u16string(127, u')'), 0, ""},
      // Each open parenthesis holds one more entry: a full stack of 150
      // entries already counts as an overflow.
      {u"(" + repeat(u"a", 49, u",") + u")", 0, ""},
      {u"(" + repeat(u"a", 50, u",") + u")", VEKT_E_SYNTAX, kOverflow},
      {std::u16string(256, u'a'), VEKT_E_QLONG, ""},
  };
  for (const auto& c : cases) {
    const Result r = parse(c.query);
    EXPECT_EQ(r.code, c.code) << narrow(c.query);
    EXPECT_EQ(r.err, c.err) << narrow(c.query);
  }
}

TEST_F(ParserTest, AFullLengthQueryEndingInAWildcardWord) {
  // 4 words of 60 characters and blanks (244 units), then an 11-unit word
  // ending in '*': 255 units in all, the last copied behind the query.
  const std::u16string q = repeat(std::u16string(60, u'w'), 4, u" ") + u" abcdefghij*";
  // Four 60-unit words plus three blanks make 243 units; the blank before the last word brings it
  // to 244, and the last word's 11 units make 255.
  ASSERT_EQ(q.size(), 255u);
  SearchHolder h(session_);
  const Result r = parse(h, q);
  ASSERT_EQ(r.code, 0);
  const VektNode& t = h.s->nodes[h.s->root];
  ASSERT_EQ(t.wordCount, 5);
  EXPECT_EQ(wordText(t.words[4]), "abcdefghij{*}");
  EXPECT_EQ(t.words[4].flags, VEKT_TW_WILD);
  EXPECT_EQ(t.words[4].start, 244);
  // The stored query stays zero-terminated right after its 255 units.
  EXPECT_EQ(h.s->query[255], 0);
}

TEST_F(ParserTest, TheNodeArrayGrowsUnderTheTree) {
  // 64 terms joined by 63 operators: 127 nodes. A second parse into the same
  // search appends another 127, which grows the array past 200 midway.
  const std::u16string q = repeat(u"a", 64, u" | ");
  SearchHolder h(session_);
  ASSERT_EQ(parse(h, q).code, 0);
  // 64 terms and 63 OR nodes make 127 nodes.
  EXPECT_EQ(h.s->nodeCount, 127);
  const std::string first = tree(h.s, h.s->root);
  const Result again = parse(h, q);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(h.s->nodeCount, 254);
  // After the second parse the array holds 254 nodes in a capacity of 400.
  EXPECT_EQ(h.s->nodeCap, 400);
  // The root now points into the second batch of nodes. The printed tree still matches, because
  // node indices do not show in the text.
  EXPECT_EQ(again.tree, first);
  // Left association nests the 63 ORs from the left, so the text opens with ORs inside ORs.
  EXPECT_EQ(again.tree.substr(0, 9), "OR(OR(OR(");
}

TEST_F(ParserTest, HistoryReferences) {
  const std::u16string texts[] = {u"a & b", u"c"};
  const VektHistEntry hist[] = {{w(texts[0]), nullptr}, {w(texts[1]), nullptr}};
  // Once a history is set, a reference must be a term of its own, and a plain word such as "x" is
  // refused as well. Numbers must run from 1 to histCount, so #0, #3 and #99999 give
  // VEKT_E_HISTNUM.
  const ErrorCase cases[] = {
      {u"#1 | #2", 0, ""},
      {u"(#2 ! #1)", 0, ""},
      {u"#3", VEKT_E_HISTNUM, ""},
      {u"#0", VEKT_E_HISTNUM, ""},
      {u"#99999", VEKT_E_HISTNUM, ""},
      {u"#1 x", VEKT_E_HISTREF, ""},
      {u"#1 , #2", VEKT_E_HISTREF, ""},
      {u"x", VEKT_E_HISTREF, ""},
      {u"#", VEKT_E_HISTREF, ""},
      {u"#1a", VEKT_E_HISTREF, ""},
      {u"#1 | ", VEKT_E_SYNTAX, kSyntax},
  };
  for (const auto& c : cases) {
    SearchHolder h(session_);
    // Each case gets a new holder, so the two history entries are set again every time.
    h.s->histCount = 2;
    h.s->hist = hist;
    h.s->histMarker = u'#';
    const Result r = parse(h, c.query);
    EXPECT_EQ(r.code, c.code) << narrow(c.query);
    EXPECT_EQ(r.err, c.err) << narrow(c.query);
  }

  // The marker is compared in lower case; the numbers land in the words.
  SearchHolder h(session_);
  h.s->histCount = 2;
  h.s->hist = hist;
  h.s->histMarker = u'h';
  // The marker is set as 'h', so the "H" in "H2" matches only because the comparison is done in
  // lower case.
  ASSERT_EQ(parse(h, u"H2 & h1").code, 0);
  const VektNode& root = h.s->nodes[h.s->root];
  EXPECT_EQ(h.s->nodes[root.child].words[0].hist, 2);
  EXPECT_EQ(h.s->nodes[h.s->nodes[root.child].next].words[0].hist, 1);

  // Without a history nothing is a reference.
  SearchHolder none(session_);
  // The holder has no history set, so "#1" parses as an ordinary word and its hist stays -1.
  ASSERT_EQ(parse(none, u"#1").code, 0);
  EXPECT_EQ(none.s->nodes[none.s->root].words[0].hist, -1);
}

TEST_F(ParserTest, Expansions) {
  // One-word alternatives become extra forms of the word; several words
  // make the term an OR of itself and a copy with the word replaced.
  const std::u16string alts = std::u16string(u"walker") + u'\0' + u"electronic  mail" + u'\0';
  // The first field matches the number of zero-terminated alternatives in alts, and the second
  // matches the offset of "walk" in the query.
  const VektExpansion exps[] = {{2, 4, 0, w(alts)}};
  SearchHolder h(session_);
  h.expCount = 1;
  h.exps = exps;
  ASSERT_EQ(parse(h, u"x | walk on").code, 0);
  // The double blank in "electronic  mail" collapses to one in the copy.
  EXPECT_EQ(tree(h.s, h.s->root), "OR([x],OR([walk on],[electronic mail on]))");
  ASSERT_EQ(h.s->altCount, 1);
  EXPECT_EQ(h.s->alts[0].start, 4);
  EXPECT_EQ(narrow(u16(h.s->alts[0].chars, h.s->alts[0].length)), "walker");
  const VektNode& root = h.s->nodes[h.s->root];
  const VektNode& rewritten = h.s->nodes[h.s->nodes[root.child].next];
  EXPECT_EQ(rewritten.type, VEKT_NODE_OR);
  // The new OR takes the place of the original term as the last operand, so its next stays -1, and
  // it keeps that term's span of 4 to 11.
  EXPECT_EQ(rewritten.next, -1);
  EXPECT_EQ(rewritten.start, 4);
  EXPECT_EQ(rewritten.length, 7);
  const VektNode& copy = h.s->nodes[h.s->nodes[rewritten.child].next];
  ASSERT_EQ(copy.wordCount, 3);
  // Both words that replace "walk" take its offset 4, and "on" keeps its own offset 9.
  EXPECT_EQ(copy.words[0].start, 4);
  EXPECT_EQ(copy.words[1].start, 4);
  EXPECT_EQ(copy.words[2].start, 9);

  // A root term is replaced in place.
  const std::u16string two = std::u16string(u"big apple") + u'\0';
  const VektExpansion rootExp[] = {{1, 0, 0, w(two)}};
  SearchHolder r(session_);
  r.expCount = 1;
  r.exps = rootExp;
  // "nyc" is at offset 0, matching the 0 in the second field.
  ASSERT_EQ(parse(r, u"nyc , ny").code, 0);
  EXPECT_EQ(tree(r.s, r.s->root), "OR([nyc, ny],[big apple, ny])");
}

TEST_F(ParserTest, ExpansionLimits) {
  const std::u16string threeWords = std::u16string(u"p q r") + u'\0';
  const std::u16string longWord = std::u16string(61, u'z') + u'\0';
  const VektExpansion tooMany[] = {{1, 0, 0, w(threeWords)}};
  const VektExpansion tooLong[] = {{1, 0, 0, w(longWord)}};
  struct {
    const VektExpansion* exp;
    std::u16string query;
    int code;
  } const cases[] = {
      {tooMany, repeat(u"a", 62, u" "), 0},              // 64 words after the rewrite
      {tooMany, repeat(u"a", 63, u" "), VEKT_E_QWORDS},  // 65
      {tooLong, u"a", VEKT_E_QWORDLONG},
  };
  for (const auto& c : cases) {
    SearchHolder h(session_);
    h.expCount = 1;
    h.exps = c.exp;
    EXPECT_EQ(parse(h, c.query).code, c.code) << narrow(c.query);
  }
}

TEST_F(ParserTest, FullWidthPunctuationInADoubleByteSession) {
  // The session is reopened with code page 932, under which the full-width '|', '&', '(' and '*'
  // act as operators.
  Vekt_Sessclose(session_);
  session_ = nullptr;
  openSession(932);
  SearchHolder h(session_);
  std::u16string q = u"a\uFF06b";  // full-width '&' between words
  q = u"(a \uFF5C b) \uFF06 c\uFF0A";
  const Result r = parse(h, q);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.tree, "AND(OR([a],[b]),[c{*}])");
}

// Any text gives a tree or one of the query codes: no crash, no hang, no read
// outside the texts (sanitizer build), with and without a history and
// expansions.
TEST_F(ParserTest, RandomQueriesNeverCrash) {
  const char16_t alphabet[] = u"ab#1 ''&|!(),*?.-\uFF08\u00e9";
  // sizeof counts the array's closing zero as well, which the subtraction drops, so no query
  // contains a zero unit.
  const size_t letters = sizeof alphabet / sizeof alphabet[0] - 1;
  const std::u16string histText = u"x";
  const VektHistEntry hist[] = {{w(histText), nullptr}};
  const std::u16string alts = std::u16string(u"p q") + u'\0' + u"r" + u'\0';
  const VektExpansion exps[] = {{2, 0, 0, w(alts)}, {2, 2, 0, w(alts)}};
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed makes every run produce the same queries;
  // its upper bits are used.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::u16string q;
    // Every tenth round draws a length of up to 299 units, past the 255-unit limit.
    const unsigned len = next() % (round % 10 == 0 ? 300 : 40);
    for (unsigned i = 0; i < len; ++i) q += alphabet[next() % letters];
    SearchHolder h(session_);
    // The rounds cycle through plain, history and expansions, and the version alternates between 2
    // and 3.
    if (round % 3 == 1) {
      h.s->histCount = 1;
      h.s->hist = hist;
      h.s->histMarker = u'#';
    }
    if (round % 3 == 2) {
      h.exps = exps;
      h.expCount = 2;
    }
    const Result r = parse(h, q, round % 2 ? 3 : 2);
    // Any nonzero code inside the VEKT_E_SYNTAX to VEKT_E_HISTNUM range counts as a query code.
    EXPECT_TRUE(r.code == 0 || (r.code >= VEKT_E_SYNTAX && r.code <= VEKT_E_HISTNUM))
        << r.code << " " << narrow(q);
  }
}

TEST_F(ParserTest, RecordListsFillWorkPagesInOrder) {
  // 144-byte records: 28 fit a page ((28 + 1) * 144 + 4 > 4096).
  VektFrame frame;
  uint16_t head = 0;
  uint8_t record[144];
  std::vector<uint8_t*> stored;
  const int r = Vekt_framed(frame, "test", [&] {
    for (int i = 0; i < 30; ++i) {
      // Each record is filled with its 1-based number, so stored[29][143] == 30 shows that the
      // last copy holds the last record.
      std::memset(record, i + 1, sizeof record);
      stored.push_back(static_cast<uint8_t*>(Vekt_listadd12(session_, frame, &head, record, sizeof record)));
    }
    return 0;
  });
  ASSERT_EQ(r, 0);
  ASSERT_NE(head, 0);
  uint16_t code = 0;
  const uint8_t* first = Vekt_bufaddr(session_, head, &code);
  uint16_t count = 0, next = 0;
  // Each page opens with a 16-bit record count and a 16-bit handle to the next page, which is why
  // the records start at offset 4.
  std::memcpy(&count, first, 2);
  std::memcpy(&next, first + 2, 2);
  EXPECT_EQ(count, 28);
  ASSERT_NE(next, 0);
  const uint8_t* second = Vekt_bufaddr(session_, next, &code);
  std::memcpy(&count, second, 2);
  EXPECT_EQ(count, 2);
  // Records sit back to back from offset 4, and the 29th starts a new page.
  EXPECT_EQ(stored[0], first + 4);
  EXPECT_EQ(stored[27], first + 4 + 27 * 144);
  EXPECT_EQ(stored[28], second + 4);
  EXPECT_EQ(stored[29][143], 30);
  Vekt_buffree(session_, next, &code);
  Vekt_buffree(session_, head, &code);
}

class ExpndStrTest : public QuerySession {};

TEST_F(ExpndStrTest, WritesHistoryReferencesOut) {
  // (t253) is 255 units and fits. "#1 | #1" would need 513 units and "#2 | #2" 507, so both give
  // VEKT_E_QLONG.
  const std::u16string t1 = u"a & b", t2 = u"c", t253(253, u'k'), t250(250, u'k');
  const VektHistEntry hist[] = {{w(t1), nullptr}, {w(t2), nullptr}};
  const VektHistEntry big[] = {{w(t253), nullptr}, {w(t250), nullptr}};
  struct {
    const VektHistEntry* hist;
    std::u16string query;
    int code;
    std::string out;
  } const cases[] = {
      {hist, u"#1 | #2", 0, "(a & b) | (c)"},
      {hist, u"(#2!#1)", VEKT_E_HISTREF, ""},  // "!" without blanks is part of the word
      {hist, u"(#2 ! #1) | #2", 0, "((c) ! (a & b)) | (c)"},
      {hist, u"#3", VEKT_E_HISTNUM, ""},
      {hist, u"#1 x", VEKT_E_HISTREF, ""},
      {hist, u"#1 |", VEKT_E_SYNTAX, ""},
      {big, u"#1", 0, "(" + std::string(253, 'k') + ")"},
      {big, u"#1 | #1", VEKT_E_QLONG, ""},
      {big, u"#2 | #2", VEKT_E_QLONG, ""},
  };
  for (const auto& c : cases) {
    VektWchar out[256];
    // The output is filled with 0xBEEF so that a missing terminator would show up in
    // Vekt_wstrlen's result.
    std::fill(std::begin(out), std::end(out), 0xBEEF);
    CaptureStderr();
    const int code = Vekt_ExpndStr(session_, w(c.query), out, 2, c.hist, u'#');
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(code, c.code) << narrow(c.query);
    if (c.code == 0) {
      EXPECT_EQ(narrow(u16(out, Vekt_wstrlen(out))), c.out) << narrow(c.query);
    }
    // Only a syntax error prints a message; every other failure stays silent.
    EXPECT_EQ(err, c.code == VEKT_E_SYNTAX ? kSyntax : "") << narrow(c.query);
  }
}

TEST_F(ExpndStrTest, RefusesAQueryTooLongToHold) {
  const std::u16string q(300, u'a');
  VektWchar out[256] = {};
  // A 300-unit query is refused with VEKT_E_QLONG even when there is no history to expand.
  EXPECT_EQ(Vekt_ExpndStr(session_, w(q), out, 0, nullptr, u'#'), VEKT_E_QLONG);
}

}  // namespace
