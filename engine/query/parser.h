// parser.h - the query parser: query text to node tree.
#pragma once

#include <cstdint>
#include <vector>

#include "query/lexer.h"
#include "storage/frame.h"
#include "storage/searchrec.h"
#include "vekt.h"

// Value of a grammar symbol: a node index and the symbol's span in the query;
// for word tokens also what the lexer said about the token.
struct VektSym {
  int16_t node;
  uint16_t start;
  uint16_t end;
  // Word tokens.
  uint16_t tokStart;
  uint16_t copyStart;
  uint16_t tokLen;
  uint16_t inLen;
  uint16_t tokEnd;
  uint8_t plain;
  uint8_t wild;
};

struct VektParseCtx {
  VektSession* session;
  const VektFrame* frame;
  VektSearch* search;
  VektLexState* lex;
  int version;  // index version of the book (3: words with separators stay whole)
  int code;     // code set by an action that stopped the parse
};

// Appends one zeroed node to the search's node array (growing it by 200);
// result its index. Raises 1013 on the frame; the search stays with its owner.
int16_t Vekt_addnode(VektSession* session, const VektFrame& frame, VektSearch* search);

// Parses the search's query into its node array and sets the root. Result 0,
// or 12204 to 12210; 1013 is raised on the frame (the search stays with its
// owner).
int Vekt_parse(VektSession* session, const VektFrame& frame, VektSearch* search, int version);

// Generated parser: 0 accepted; 1 syntax error or code set in ctx; 2 stack overflow.
int yyparse(VektParseCtx* ctx);
// Writes "yyerror: <message>:" (no line end) to stderr.
void yyerror(VektParseCtx* ctx, const char* message);
// Lexer adapter of the generated parser.
int Vekt_yylex(VektSym* value, VektParseCtx* ctx);
// The parser's messages, as they are printed.
const char* Vekt_yymsg(const char* message);

// Actions.
int Vekt_addword(VektParseCtx* ctx, const VektSym& word);
int Vekt_addsplit(VektParseCtx* ctx, const VektSym& word);
int16_t Vekt_newopnode(VektParseCtx* ctx, uint16_t type, const VektSym& left, const VektSym& right);
int16_t Vekt_newtermnode(VektParseCtx* ctx, uint16_t start, uint16_t end);

// History: the reference number of a plain word (-1 none, 0 out of range);
// the check of a tree against the history (0, 12209, 12210).
int16_t Vekt_histref(VektSession* session, const VektSearch* search, const VektWchar* chars, unsigned length);
int Vekt_histcheck(const VektSearch* search, int16_t node);

// Caller expansions: 0, 12205, 12206, 12207; 1013 raised.
int Vekt_expand(VektSession* session, const VektFrame& frame, VektSearch* search);
// Makes term node `node` an OR of its unchanged copy and a copy in which every
// word starting at `start` is replaced by the alternative's words: 0 or 12206.
int Vekt_expandnode(VektSession* session, const VektFrame& frame, VektSearch* search, int16_t node,
                    uint8_t start, const VektAltWord* words, unsigned count);

// Appends a record of `size` bytes (1 to 4092) to a chain of work pages
// ({u16 count, u16 next slot, records}, host byte order) whose first slot is
// *head (0 = empty list); a page takes a record while (count + 1) * size + 4
// stays within 4096 bytes. Returns the stored record; pool failures raise.
void* Vekt_listadd12(VektSession* session, const VektFrame& frame, uint16_t* head, const void* record,
                     unsigned size);

// ---- Double-byte queries ----------------------------------------------------
// Sets every run of double-byte letters of the search's query apart with
// blanks and replaces a run that the book knows as a compound word by its
// parts. `flag` 1 makes a split set the search's split flag. Result 0, or
// 12207 when the rewritten text would pass 255 units (the query then holds
// its first 256 units, which the parser refuses with 12207 as well). 12206
// and page codes are raised on the book's frame.
int Vekt_dbcsquery(VektSession* session, VektBook* book, VektSearch* search, int flag);
// 1 and the parts of the run separated by blanks in `out` when the run is a
// compound word of the book; else 0.
int Vekt_dbcssplit(VektSession* session, VektBook* book, VektSearch* search, const VektWchar* run,
                   unsigned length, std::vector<VektWchar>& out);
// Appends the leaf parts of compound `id` to parts (at most 10; 12206 is
// raised beyond, and on a table that nests deeper than 10 levels or loops);
// 1 when id is not a compound.
int Vekt_compsplit(VektSession* session, VektBook* book, VektSearch* search, uint16_t id, uint16_t parts[10],
                   unsigned* count);
// 1 and the two parts when `id` is in the book's compound table, else 0.
int Vekt_compfind(VektSession* session, VektBook* book, VektSearch* search, uint16_t id, uint16_t* first,
                  uint16_t* second);
