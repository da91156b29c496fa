// lexer.h - the query lexer: cuts a wide query text into the tokens of the
// query language.
//
// Characters: word characters have type 0x02 or 0x04, blanks type 0x08, all
// others are separators. The quote character is the apostrophe: 'x' stands for
// the character x taken literally, '' for one apostrophe. A quote that is the
// last character of the text is a word of its own (the apostrophe). Wildcards
// inside words are stored in the copy as U+E800 ('*') and U+E801 ('?').
#pragma once

#include <cstdint>

#include "storage/searchrec.h"
#include "vekt.h"

enum VektTokKind : int {
  VEKT_TOK_END = 0,
  VEKT_TOK_AND = 1,
  VEKT_TOK_LPAREN = 2,
  VEKT_TOK_NOT = 3,
  VEKT_TOK_OR = 4,
  VEKT_TOK_COMMA = 5,
  VEKT_TOK_RPAREN = 6,
  VEKT_TOK_WORD = 7,
  VEKT_TOK_WORDX = 8,
  VEKT_TOK_BLANK = 9,
  VEKT_TOK_BADQUOTE = 10,
};

constexpr VektWchar kVektQuote = u'\'';
constexpr VektWchar kVektQueryAny = 0xE800;
constexpr VektWchar kVektQueryOne = 0xE801;

struct VektLexState {
  uint8_t group;           // current comma group (1 at the start of every term)
  uint16_t in;             // input cursor (index into text)
  uint16_t out;            // copy cursor (index into work)
  uint8_t next;            // next free entry of words
  VektTermWord words[64];  // term words of the current term
  uint8_t commaMap[8];     // words that are a single ','
  uint8_t periodMap[8];    // words that are a single '.'
  uint8_t count;           // term words collected for the current term
  uint8_t wildToken;       // the current token holds a wildcard
  uint8_t wildRun;         // the run measured last holds a wildcard
  uint8_t skipBlanks;
  uint8_t plain;          // the word is the query text itself (no copy)
  uint8_t opsQuotes;      // operators, quotes and wildcards recognised
  uint16_t tokStart;      // token start in text
  uint16_t copyStart;     // copy start in work
  uint16_t tokLen;        // characters of the word
  uint16_t inLen;         // characters of the text the token took
  uint16_t tokEnd;        // token end in text
  const VektWchar* text;  // 0-terminated input
  VektWchar* work;        // copies; room for as many units as text has
};

// Points the state at a text and its copy area and clears it.
void Vekt_lexinit(VektLexState* st, const VektWchar* text, VektWchar* work, bool opsQuotes, bool skipBlanks);

// The next token; for words the token fields of the state describe it.
int Vekt_lex(VektSession* session, VektLexState* st);
// 1 when text at p begins with the AND, OR or NOT word (tried in that order,
// without regard to case); gives its length and token.
int Vekt_keyword(VektSession* session, const VektWchar* p, uint16_t* length, int* token);
// 1 when a word continues at position pos of the text.
int Vekt_wordahead(VektSession* session, const VektLexState* st, uint16_t pos);
// A quoted element at *pos inside a word: when a word follows it, its
// character joins the word and *pos moves past it; else *stop is set and the
// word ends before the quote.
int Vekt_lexquote(VektSession* session, VektLexState* st, uint16_t* pos, int* stop);
// A token that begins with a quote at the cursor.
int Vekt_lexquoted(VektSession* session, VektLexState* st);
// The character that follows the quote at the cursor.
void Vekt_quotechar(const VektLexState* st, VektWchar* out);
// Length of the run of word characters and wildcards at index pos of the
// current word (1 for a separator character); notes whether it holds a wildcard.
int Vekt_wordrun(VektSession* session, VektLexState* st, uint16_t pos, uint16_t* length);
// Clears the skip-blanks and operators-and-quotes flags.
void Vekt_lexreset(VektLexState* st);

// The characters of the current word token (the text or the copy).
inline const VektWchar* Vekt_lexchars(const VektLexState* st) {
  return st->plain ? st->text + st->tokStart : st->work + st->copyStart;
}

// Character type and lower case as the lexer sees them.
unsigned Vekt_lextype(VektSession* session, VektWchar c);
VektWchar Vekt_lexlower(VektSession* session, VektWchar c);
