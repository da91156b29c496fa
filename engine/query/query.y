/* query.y - grammar of the query language. */
%define api.pure full
%parse-param {VektParseCtx* ctx}
%lex-param {VektParseCtx* ctx}
%define api.value.type {VektSym}

%code requires {
#include "query/parser.h"
}

%code {
// The parser stack holds 150 entries and never grows.
#define YYINITDEPTH 150
#define YYMAXDEPTH 150
#define YY_(Message) Vekt_yymsg(Message)
#define yylex Vekt_yylex
}

%token AND OR NOT LPAREN RPAREN COMMA WORD WORDX BADQUOTE

%left OR
%left AND
%left NOT

%%

query
  : expr                      { ctx->search->root = $1.node; }
  ;

expr
  : LPAREN expr RPAREN        { $$ = $2;
                                VektNode& n = ctx->search->nodes[$2.node];
                                n.start = static_cast<uint8_t>($1.start);
                                n.length = static_cast<uint8_t>($3.end - $1.start);
                                $$.start = $1.start; $$.end = $3.end; }
  | expr OR expr              { $$ = $1; $$.end = $3.end; $$.node = Vekt_newopnode(ctx, VEKT_NODE_OR, $1, $3); }
  | expr AND expr             { $$ = $1; $$.end = $3.end; $$.node = Vekt_newopnode(ctx, VEKT_NODE_AND, $1, $3); }
  | expr NOT expr             { $$ = $1; $$.end = $3.end; $$.node = Vekt_newopnode(ctx, VEKT_NODE_NOT, $1, $3); }
  | termlist                  { $$ = $1; $$.node = Vekt_newtermnode(ctx, $1.start, $1.end); }
  ;

termlist
  : phrase                    { $$ = $1; }
  | phrase COMMA { ctx->lex->group++; } termlist
                              { $$ = $1; $$.end = $4.end; }
  ;

phrase
  : word                      { $$ = $1; }
  | word phrase               { $$ = $1; $$.end = $2.end; }
  ;

word
  : WORD                      { $$ = $1; if ((ctx->code = Vekt_addword(ctx, $1))) YYABORT; }
  | WORDX                     { $$ = $1;
                                ctx->code = ctx->version == 3 ? Vekt_addword(ctx, $1) : Vekt_addsplit(ctx, $1);
                                if (ctx->code) YYABORT; }
  | BADQUOTE                  { $$ = $1; ctx->code = VEKT_E_QUOTE; YYABORT; }
  ;

%%

int Vekt_yylex(VektSym* value, VektParseCtx* ctx) {
  VektLexState* st = ctx->lex;
  const int tok = Vekt_lex(ctx->session, st);
  *value = VektSym{};
  value->node = -1;
  value->start = st->tokStart;
  value->end = static_cast<uint16_t>(st->tokStart + st->tokLen);
  value->tokStart = st->tokStart;
  value->copyStart = st->copyStart;
  value->tokLen = st->tokLen;
  value->inLen = st->inLen;
  value->tokEnd = st->tokEnd;
  value->plain = st->plain;
  value->wild = st->wildToken;
  switch (tok) {
    case VEKT_TOK_AND: return AND;
    case VEKT_TOK_OR: return OR;
    case VEKT_TOK_NOT: return NOT;
    case VEKT_TOK_LPAREN: return LPAREN;
    case VEKT_TOK_RPAREN: return RPAREN;
    case VEKT_TOK_COMMA: return COMMA;
    case VEKT_TOK_WORD: return WORD;
    case VEKT_TOK_WORDX: return WORDX;
    case VEKT_TOK_BADQUOTE: return BADQUOTE;
    case VEKT_TOK_END: return YYEOF;
    default: return YYUNDEF;
  }
}
