// lexer.cpp - the query lexer.
//
// The input is a 0-terminated text; the lexer never reads past its
// terminator. Word copies (needed once a word holds a wildcard or a quoted
// element) go to the work area, at most one unit per input unit consumed.
#include "query/lexer.h"

#include <cstring>

#include "storage/chartab.h"
#include "storage/session.h"

namespace {

constexpr unsigned kTypeWord = 0x02 | 0x04;
constexpr unsigned kTypeBlank = 0x08;

bool isWild(VektWchar c) { return c == u'*' || c == u'?'; }
bool isParenComma(VektWchar c) { return c == u'(' || c == u')' || c == u','; }

bool isBlank(VektSession* s, VektWchar c) { return c != 0 && (Vekt_lextype(s, c) & kTypeBlank); }
bool isWordChar(VektSession* s, VektWchar c) { return c != 0 && (Vekt_lextype(s, c) & kTypeWord); }

// Length of the quoted element at pos (a quote): 2 for an apostrophe pair,
// else 3, cut short at the terminator.
uint16_t elementLength(const VektWchar* t, uint16_t pos) {
  if (t[pos + 1] == 0) return 1;
  if (t[pos + 1] == kVektQuote) return 2;
  if (t[pos + 2] == 0) return 2;
  return 3;
}

// Copies the plain word so far into the work area and stops being plain.
void unplain(VektLexState* st, uint16_t upTo) {
  if (!st->plain) return;
  for (uint16_t i = st->tokStart; i < upTo; ++i) st->work[st->out++] = st->text[i];
  st->plain = 0;
}

void put(VektLexState* st, VektWchar c) {
  if (!st->plain) st->work[st->out++] = c;
}

// One blank behind a word is part of the word's token.
void eatBlank(VektSession* s, VektLexState* st) {
  if (isBlank(s, st->text[st->in])) ++st->in;
}

// A word starting at the cursor.
int lexWord(VektSession* s, VektLexState* st) {
  const VektWchar* t = st->text;
  uint16_t p = st->in;
  bool inner = false;  // a separator or quoted element stayed inside
  st->tokLen = 0;
  for (;;) {
    const VektWchar c = t[p];
    if (c == 0) break;
    if (c == kVektQuote && st->opsQuotes) {
      int stop = 0;
      Vekt_lexquote(s, st, &p, &stop);
      if (stop) break;
      inner = true;
      continue;
    }
    if (isWild(c) && st->opsQuotes) {
      st->wildToken = 1;
      unplain(st, p);
      put(st, c == u'*' ? kVektQueryAny : kVektQueryOne);
      st->tokLen++;
      ++p;
      continue;
    }
    if (isParenComma(c) || c == kVektQuote || isWild(c)) {
      if (st->opsQuotes || !Vekt_wordahead(s, st, static_cast<uint16_t>(p + 1))) break;
      inner = true;
    } else if (isWordChar(s, c)) {
      // stays
    } else if (isBlank(s, c)) {
      break;
    } else {
      if (!Vekt_wordahead(s, st, static_cast<uint16_t>(p + 1))) break;
      inner = true;
    }
    put(st, c);
    st->tokLen++;
    ++p;
  }
  st->tokEnd = p;
  st->inLen = static_cast<uint16_t>(p - st->tokStart);
  st->in = p;
  eatBlank(s, st);
  return inner ? VEKT_TOK_WORDX : VEKT_TOK_WORD;
}

}  // namespace

int Vekt_lexquote(VektSession* s, VektLexState* st, uint16_t* pos, int* stop) {
  const VektWchar* t = st->text;
  const uint16_t p = *pos;
  const uint16_t len = elementLength(t, p);
  *stop = len < 2 || !Vekt_wordahead(s, st, static_cast<uint16_t>(p + len));
  if (*stop) return 0;
  unplain(st, p);
  st->work[st->out++] = t[p + 1];
  st->tokLen++;
  *pos = static_cast<uint16_t>(p + len);
  return 0;
}

int Vekt_lexquoted(VektSession* s, VektLexState* st) {
  const VektWchar* t = st->text;
  const uint16_t q = st->in;
  uint16_t opLen = 0;
  int opTok = 0;
  if (Vekt_keyword(s, t + q + 1, &opLen, &opTok)) {
    const uint16_t close = static_cast<uint16_t>(q + 1 + opLen);
    if (t[close] != kVektQuote) {
      // A quoted operator word without its closing quote.
      st->tokLen = opLen;
      st->inLen = static_cast<uint16_t>(1 + opLen);
      st->in = st->tokEnd = close;
      return VEKT_TOK_BADQUOTE;
    }
    const VektWchar after = t[close + 1];
    if (after == 0 || isBlank(s, after)) {
      st->plain = 0;
      for (uint16_t i = 0; i < opLen; ++i) st->work[st->out++] = t[q + 1 + i];
      st->tokLen = opLen;
      st->in = st->tokEnd = static_cast<uint16_t>(close + 1);
      st->inLen = static_cast<uint16_t>(st->in - q);
      eatBlank(s, st);
      return VEKT_TOK_WORD;
    }
  }
  const VektWchar x = t[q + 1];
  if (x == 0) {
    // A quote that ends the text stands for itself.
    st->tokLen = st->inLen = 1;
    st->in = st->tokEnd = static_cast<uint16_t>(q + 1);
    return VEKT_TOK_WORD;
  }
  st->plain = 0;
  uint16_t p = q;
  st->tokLen = 0;
  do {
    p = static_cast<uint16_t>(p + elementLength(t, p));
    st->work[st->out++] = x;
    st->tokLen++;
  } while (t[p] == kVektQuote && t[p + 1] == x);
  st->in = st->tokEnd = p;
  st->inLen = static_cast<uint16_t>(p - q);
  eatBlank(s, st);
  return VEKT_TOK_WORD;
}

void Vekt_lexinit(VektLexState* st, const VektWchar* text, VektWchar* work, bool opsQuotes, bool skipBlanks) {
  std::memset(st, 0, sizeof *st);
  st->group = 1;
  st->text = text;
  st->work = work;
  st->opsQuotes = opsQuotes;
  st->skipBlanks = skipBlanks;
}

void Vekt_lexreset(VektLexState* st) {
  st->skipBlanks = 0;
  st->opsQuotes = 0;
}

int Vekt_keyword(VektSession* s, const VektWchar* p, uint16_t* length, int* token) {
  static const int kTokens[3] = {VEKT_TOK_AND, VEKT_TOK_OR, VEKT_TOK_NOT};
  for (int k = 0; k < 3; ++k) {
    const VektWchar* op = s->ops[k];
    uint16_t n = 0;
    // An unset (empty) operator word matches nothing.
    while (n < 12 && op[n] && p[n] && Vekt_lexlower(s, p[n]) == Vekt_lexlower(s, op[n])) ++n;
    if (n > 0 && (n == 12 || op[n] == 0)) {
      *length = n;
      *token = kTokens[k];
      return 1;
    }
  }
  return 0;
}

int Vekt_wordahead(VektSession* s, const VektLexState* st, uint16_t pos) {
  const VektWchar c = st->text[pos];
  if (c == 0) return 0;
  if (isWordChar(s, c)) return 1;
  if (st->opsQuotes) {
    if (isWild(c)) return 1;
    if (c == kVektQuote && st->text[pos + 1] != kVektQuote) return 1;
  }
  return 0;
}

void Vekt_quotechar(const VektLexState* st, VektWchar* out) { *out = st->text[st->in + 1]; }

int Vekt_wordrun(VektSession* s, VektLexState* st, uint16_t pos, uint16_t* length) {
  const VektWchar* w = Vekt_lexchars(st);
  st->wildRun = 0;
  uint16_t n = 0;
  while (pos + n < st->tokLen) {
    const VektWchar c = w[pos + n];
    if (c == kVektQueryAny || c == kVektQueryOne)
      st->wildRun = 1;
    else if (!isWordChar(s, c))
      break;
    ++n;
  }
  if (n == 0) n = 1;  // a separator character is a run of its own
  *length = n;
  return 0;
}

int Vekt_lex(VektSession* s, VektLexState* st) {
  const VektWchar* t = st->text;
  for (;;) {
    st->wildToken = 0;
    st->plain = 1;
    const VektWchar c = t[st->in];
    if (c == 0) return VEKT_TOK_END;
    st->tokStart = st->in;
    st->copyStart = st->out;
    st->tokLen = st->inLen = 0;
    if (st->opsQuotes) {
      int tok = 0;
      if (c == u'(') tok = VEKT_TOK_LPAREN;
      if (c == u')') tok = VEKT_TOK_RPAREN;
      if (c == u',') tok = VEKT_TOK_COMMA;
      if (tok) {
        st->tokLen = st->inLen = 1;
        st->tokEnd = ++st->in;
        return tok;
      }
      uint16_t len = 0;
      if (Vekt_keyword(s, t + st->in, &len, &tok)) {
        const VektWchar after = t[st->in + len];
        if (after == 0 || isBlank(s, after)) {
          st->tokLen = st->inLen = len;
          st->in = st->tokEnd = static_cast<uint16_t>(st->in + len);
          return tok;
        }
      }
      if (c == kVektQuote) return Vekt_lexquoted(s, st);
    }
    if ((st->opsQuotes && isWild(c)) || isWordChar(s, c)) return lexWord(s, st);
    // A run of one repeated character.
    uint16_t n = 0;
    while (t[st->in + n] == c) ++n;
    st->tokLen = st->inLen = n;
    st->in = st->tokEnd = static_cast<uint16_t>(st->in + n);
    if (isBlank(s, c)) {
      if (st->skipBlanks) continue;
      return VEKT_TOK_BLANK;
    }
    eatBlank(s, st);
    return VEKT_TOK_WORD;
  }
}

unsigned Vekt_lextype(VektSession* s, VektWchar c) {
  uint16_t code = 0;
  const uint16_t type = Vekt_chartype(s, c, &code);
  // A character whose table page cannot be read counts as a separator.
  return code ? 0x10 : type;
}

VektWchar Vekt_lexlower(VektSession* s, VektWchar c) {
  uint16_t code = 0;
  const VektWchar lower = Vekt_charlower(s, c, &code);
  return code ? c : lower;
}
