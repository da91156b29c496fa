// Query lexer: token kinds, positions, lengths and copies.
#include <gtest/gtest.h>

#include "query_fixture.h"

using namespace queryfix;

namespace {

// Every token of the text, as "kind@start+length" with the word's characters
// in brackets ("~" before them when they are the work-text copy).
std::string lexAll(VektSession* s, const std::u16string& text, bool opsQuotes = true,
                   bool skipBlanks = true) {
  // Exactly sized, so that the sanitizer build catches any read beyond the
  // terminator.
  std::vector<VektWchar> input(text.begin(), text.end());
  input.push_back(0);
  std::vector<VektWchar> work(text.size() + 1, 0xBEEF);
  VektLexState st;
  Vekt_lexinit(&st, input.data(), work.data(), opsQuotes, skipBlanks);
  std::string out;
  for (int guard = 0; guard < 300; ++guard) {
    const int tok = Vekt_lex(s, &st);
    if (tok == VEKT_TOK_END) return out;
    if (!out.empty()) out += " ";
    switch (tok) {
      case VEKT_TOK_AND: out += "&"; break;
      case VEKT_TOK_OR: out += "|"; break;
      case VEKT_TOK_NOT: out += "!"; break;
      case VEKT_TOK_LPAREN: out += "("; break;
      case VEKT_TOK_RPAREN: out += ")"; break;
      case VEKT_TOK_COMMA: out += ","; break;
      case VEKT_TOK_BLANK: out += "_"; break;
      case VEKT_TOK_BADQUOTE: out += "BADQUOTE"; break;
      case VEKT_TOK_WORD:
      case VEKT_TOK_WORDX:
        out += tok == VEKT_TOK_WORD ? "W@" : "X@";
        out += std::to_string(st.tokStart) + "+" + std::to_string(st.tokLen);
        out += st.plain ? "[" : "~[";
        out += narrow(u16(Vekt_lexchars(&st), st.tokLen)) + "]";
        if (st.wildToken) out += "*";
        break;
      default: out += "?" + std::to_string(tok);
    }
  }
  return out + " (no end)";
}

struct LexCase {
  const char16_t* text;
  const char* tokens;
};

class LexerTest : public QuerySession {};

TEST_F(LexerTest, TokensWithOperatorsAndQuotes) {
  const LexCase cases[] = {
      {u"a & b", "W@0+1[a] & W@4+1[b]"},
      {u"a &b", "W@0+1[a] W@2+1[&] W@3+1[b]"},
      {u"a&b", "X@0+3[a&b]"},
      {u"(a|b)", "( X@1+3[a|b] )"},
      {u"(a | b)", "( W@1+1[a] | W@5+1[b] )"},
      {u"a | b ! c", "W@0+1[a] | W@4+1[b] ! W@8+1[c]"},
      {u"a & ", "W@0+1[a] &"},
      {u"ab*", "W@0+3~[ab{*}]*"},
      {u"x?y", "W@0+3~[x{?}y]*"},
      {u"*", "W@0+1~[{*}]*"},
      {u"*ab c", "W@0+3~[{*}ab]* W@4+1[c]"},
      {u"'&'", "W@0+1~[&]"},
      {u"''", "W@0+1~[']"},
      {u"'(''('", "W@0+2~[((]"},
      {u"'&' b", "W@0+1~[&] W@4+1[b]"},
      {u"'&'x", "W@0+1~[&] W@3+1[x]"},
      {u"'&", "BADQUOTE"},
      {u"'!x", "BADQUOTE W@2+1[x]"},
      {u"a'b'c", "X@0+3~[abc]"},
      {u"don''t", "X@0+5~[don't]"},
      {u"a-", "W@0+1[a] W@1+1[-]"},
      {u"--", "W@0+2[--]"},
      {u"a -- b", "W@0+1[a] W@2+2[--] W@5+1[b]"},
      {u"e-mail", "X@0+6[e-mail]"},
      {u"   a    b  ", "W@3+1[a] W@8+1[b]"},
      {u"a,b", "W@0+1[a] , W@2+1[b]"},
      {u",,", ", ,"},
      {u"a(b", "W@0+1[a] ( W@2+1[b]"},
      {u"caf\u00e9 42", "W@0+4[caf<00E9>] W@5+2[42]"},
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lexAll(session_, c.text), c.tokens) << narrow(c.text);
}

// A quote at the very end, or followed by one character, must not make the
// lexer read past the terminator (the sanitizer build checks the reads).
TEST_F(LexerTest, QuotesAtTheEndOfTheText) {
  const LexCase cases[] = {
      {u"'", "W@0+1[']"},
      {u"a'", "W@0+1[a] W@1+1[']"},
      {u"'x", "W@0+1~[x]"},
      {u"a'x", "W@0+1[a] W@1+1~[x]"},
      {u"ab'x'", "W@0+2[ab] W@2+1~[x]"},
      {u"'&'", "W@0+1~[&]"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexAll(session_, c.text), c.tokens) << narrow(c.text);
}

TEST_F(LexerTest, OperatorsAndQuotesOff) {
  const LexCase cases[] = {
      {u"a (b) 'c' *", "W@0+1[a] W@2+1[(] W@3+1[b] W@4+1[)] W@6+1['] W@7+1[c] W@8+1['] W@10+1[*]"},
      {u"a(b", "X@0+3[a(b]"},
      {u"a  b", "W@0+1[a] _ W@3+1[b]"},
      {u"a & b", "W@0+1[a] W@2+1[&] W@4+1[b]"},
      {u"ab*c", "X@0+4[ab*c]"},
      {u"x'y", "X@0+3[x'y]"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexAll(session_, c.text, false, false), c.tokens) << narrow(c.text);
}

TEST_F(LexerTest, OperatorWordsCompareWithoutCaseAndNeedABlankOrTheEnd) {
  ASSERT_EQ(Vekt_Setops(session_, "and", "or", "not"), 0);
  const LexCase cases[] = {
      {u"a AND b", "W@0+1[a] & W@6+1[b]"},  {u"a Or b NOT c", "W@0+1[a] | W@5+1[b] ! W@11+1[c]"},
      {u"android", "W@0+7[android]"},       {u"a and", "W@0+1[a] &"},
      {u"'and' x", "W@0+3~[and] W@6+1[x]"}, {u"'and", "BADQUOTE"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexAll(session_, c.text), c.tokens) << narrow(c.text);
}

TEST_F(LexerTest, TokenFieldsOfAWord) {
  const std::u16string text = u"ab* next";
  std::vector<VektWchar> work(text.size() + 1);
  VektLexState st;
  Vekt_lexinit(&st, w(text), work.data(), true, true);
  ASSERT_EQ(Vekt_lex(session_, &st), VEKT_TOK_WORD);
  EXPECT_EQ(st.tokStart, 0);
  EXPECT_EQ(st.tokLen, 3);
  EXPECT_EQ(st.inLen, 3);
  EXPECT_EQ(st.tokEnd, 3);
  EXPECT_EQ(st.wildToken, 1);
  EXPECT_EQ(st.plain, 0);
  EXPECT_EQ(work[0], u'a');
  EXPECT_EQ(work[1], u'b');
  EXPECT_EQ(work[2], 0xE800);
  EXPECT_EQ(st.in, 4);  // the one blank behind the word is taken with it

  // A quoted element: three query characters, one word character.
  const std::u16string quoted = u"'('";
  Vekt_lexinit(&st, w(quoted), work.data(), true, true);
  ASSERT_EQ(Vekt_lex(session_, &st), VEKT_TOK_WORD);
  EXPECT_EQ(st.tokLen, 1);
  EXPECT_EQ(st.inLen, 3);
}

TEST_F(LexerTest, RunsInsideAWordWithSeparators) {
  const std::u16string text = u"ab-c*d.e";
  std::vector<VektWchar> work(text.size() + 1);
  VektLexState st;
  Vekt_lexinit(&st, w(text), work.data(), true, true);
  ASSERT_EQ(Vekt_lex(session_, &st), VEKT_TOK_WORDX);
  ASSERT_EQ(st.tokLen, 8);
  struct Run {
    uint16_t pos, len;
    uint8_t wild;
  } const runs[] = {{0, 2, 0}, {2, 1, 0}, {3, 3, 1}, {6, 1, 0}, {7, 1, 0}};
  for (const auto& r : runs) {
    uint16_t len = 0;
    Vekt_wordrun(session_, &st, r.pos, &len);
    EXPECT_EQ(len, r.len) << r.pos;
    EXPECT_EQ(st.wildRun, r.wild) << r.pos;
  }
}

TEST_F(LexerTest, UnsetOperatorWordsMatchNothing) {
  // A session whose operator words were never set must not stall the lexer.
  for (auto& op : session_->ops) op[0] = 0;
  EXPECT_EQ(lexAll(session_, u"a & b"), "W@0+1[a] W@2+1[&] W@4+1[b]");
}

}  // namespace

namespace {

// Whether a word goes on past a separator: a quote ahead continues it when a
// quoted character follows, and does not when a second quote follows (that
// pair is an apostrophe element of its own).
TEST_F(LexerTest, QuoteAheadOfASeparator) {
  const LexCase cases[] = {
      {u"a-'b'c", "X@0+4~[a-bc]"},
      {u"a-''b", "W@0+1[a] W@1+1[-] W@2+1~['] W@4+1[b]"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexAll(session_, c.text), c.tokens) << narrow(c.text);
}

}  // namespace
