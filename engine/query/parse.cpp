// parse.cpp - query text to node tree: the node array, the parser's actions,
// history references and caller expansions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "query/parser.h"
#include "storage/bookformat.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/session.h"

namespace {

// Longest term word in units; a longer word gives VEKT_E_QWORDLONG in Vekt_addword, Vekt_addsplit
// and Vekt_expand.
constexpr unsigned kMaxWordLen = 60;
constexpr unsigned kMaxTermWords = 64;
constexpr uint16_t kAltStep = 20;

// Marks term word `index` (from 0) of a term when it is a single ',' or '.'.
void markPunct(uint8_t comma[8], uint8_t period[8], unsigned index, const VektWchar* chars, unsigned length) {
  if (length != 1) return;
  if (chars[0] == u',') setBit(comma, index);
  if (chars[0] == u'.') setBit(period, index);
}

// Appends one term word to the lexer's collection: 0 or 12206.
int collect(VektParseCtx* ctx, const VektSym& tok, const VektWchar* chars, unsigned length, uint8_t flags,
            uint8_t inLength, bool wild) {
  VektSearch* s = ctx->search;
  VektLexState* L = ctx->lex;
  // Two limits of 64: words in the whole query (queryWords) and slots of the current term (next);
  // two terms of 40 words fail at the 65th word overall.
  if (s->queryWords >= kMaxTermWords || L->next >= kMaxTermWords) return VEKT_E_QWORDS;
  s->queryWords++;
  const unsigned index = L->next++;
  L->count++;
  VektTermWord& w = L->words[index];
  w = VektTermWord{};
  w.group = L->group;
  w.flags = flags;
  w.start = static_cast<uint8_t>(tok.tokStart);
  w.end = static_cast<uint8_t>(tok.tokEnd);
  w.plain = tok.plain;
  w.length = static_cast<uint8_t>(length);
  w.inLength = inLength;
  w.chars = chars;
  // Only plain words, read straight from the query text, can be history references; copied words
  // (wildcards, quotes) get -1.
  w.hist = tok.plain ? Vekt_histref(ctx->session, s, chars, length) : -1;
  // A wildcard word of a single unit, a lone '*' or '?', is flagged apart from words that merely
  // contain one.
  if (wild) w.flags |= length == 1 ? VEKT_TW_LONEWILD : VEKT_TW_WILD;
  markPunct(L->commaMap, L->periodMap, index, chars, length);
  return 0;
}

// Same choice as Vekt_lexchars, but read from the saved token, since the lexer may already have
// moved past it.
const VektWchar* tokChars(const VektParseCtx* ctx, const VektSym& tok) {
  return tok.plain ? ctx->search->query + tok.tokStart : ctx->search->work + tok.copyStart;
}

}  // namespace

// Rewrites the parser generator's "memory exhausted" message into a stack-overflow message; any
// other message passes unchanged.
const char* Vekt_yymsg(const char* message) {
  if (std::strcmp(message, "memory exhausted") == 0)
    return "YACC stack overflow; consider increasing \"YYMAXDEPTH\"";
  return message;
}

void yyerror(VektParseCtx*, const char* message) {
  std::fprintf(stderr, "yyerror: %s:", message);
  std::fflush(stderr);
}

int Vekt_addword(VektParseCtx* ctx, const VektSym& tok) {
  if (tok.tokLen > kMaxWordLen) return VEKT_E_QWORDLONG;
  return collect(ctx, tok, tokChars(ctx, tok), tok.tokLen, 0, static_cast<uint8_t>(tok.inLen), tok.wild != 0);
}

// Splits the token into runs with Vekt_wordrun, each a term word; a separator becomes a one-unit
// word. Example "ab-c": "ab" (FIRST, with the token's inLen), "-", "c" (inLength 0), so the
// token's input length is counted once.
int Vekt_addsplit(VektParseCtx* ctx, const VektSym& tok) {
  if (tok.tokLen > kMaxWordLen) return VEKT_E_QWORDLONG;
  // Measure the runs on a view of this token (the lexer may have moved on).
  static_assert(sizeof(VektLexState) < 4096);
  VektLexState view;
  // Only the fields Vekt_wordrun and Vekt_lexchars read are set on this view: text, work, plain,
  // tokStart, copyStart and tokLen.
  Vekt_lexinit(&view, ctx->search->query, ctx->search->work, true, true);
  view.plain = tok.plain;
  view.tokStart = tok.tokStart;
  view.copyStart = tok.copyStart;
  view.tokLen = tok.tokLen;
  const VektWchar* chars = tokChars(ctx, tok);
  uint16_t pos = 0;
  while (pos < tok.tokLen) {
    uint16_t len = 0;
    Vekt_wordrun(ctx->session, &view, pos, &len);
    const bool first = pos == 0;
    const uint8_t flags = static_cast<uint8_t>(VEKT_TW_SPLIT | (first ? VEKT_TW_FIRST : 0));
    if (int code = collect(ctx, tok, chars + pos, len, flags, first ? static_cast<uint8_t>(tok.inLen) : 0,
                           view.wildRun != 0))
      return code;
    pos = static_cast<uint16_t>(pos + len);
  }
  return 0;
}

// Makes an operator node whose children are exactly left and right, spanning from left's start to
// right's end.
int16_t Vekt_newopnode(VektParseCtx* ctx, uint16_t type, const VektSym& left, const VektSym& right) {
  VektSearch* s = ctx->search;
  // Vekt_addnode may move s->nodes, so the node reference is taken only after it.
  const int16_t n = Vekt_addnode(ctx->session, *ctx->frame, s);
  VektNode& node = s->nodes[n];
  node.type = type;
  node.child = left.node;
  node.start = static_cast<uint8_t>(left.start);
  node.length = static_cast<uint8_t>(right.end - left.start);
  s->nodes[left.node].next = right.node;
  s->nodes[right.node].next = -1;
  return n;
}

// Moves the words collected by the lexer into a term node, in frame memory, then clears the
// collection and resets the group to 1 for the next term.
int16_t Vekt_newtermnode(VektParseCtx* ctx, uint16_t start, uint16_t end) {
  VektSearch* s = ctx->search;
  VektLexState* L = ctx->lex;
  const int16_t n = Vekt_addnode(ctx->session, *ctx->frame, s);
  auto* words = static_cast<VektTermWord*>(
      Vekt_alloc(ctx->session, *ctx->frame, size_t(L->count) * sizeof(VektTermWord)));
  VektNode& node = s->nodes[n];
  node.type = VEKT_NODE_TERM;
  node.start = static_cast<uint8_t>(start);
  node.length = static_cast<uint8_t>(end - start);
  node.wordCount = L->count;
  node.words = words;
  std::memcpy(words, L->words, size_t(L->count) * sizeof(VektTermWord));
  std::memcpy(node.commaMap, L->commaMap, 8);
  std::memcpy(node.periodMap, L->periodMap, 8);
  L->count = 0;
  L->next = 0;
  std::memset(L->words, 0, sizeof L->words);
  std::memset(L->commaMap, 0, 8);
  std::memset(L->periodMap, 0, 8);
  L->group = 1;
  return n;
}

// A word is a history reference when its lowered first unit equals histMarker and every other unit
// is a digit; with marker 'h', "h12" gives 12 and "h" alone gives -1.
int16_t Vekt_histref(VektSession* session, const VektSearch* s, const VektWchar* chars, unsigned length) {
  if (s->histCount == 0 || length < 2) return -1;
  if (static_cast<int16_t>(Vekt_lexlower(session, chars[0])) != s->histMarker) return -1;
  unsigned value = 0;
  for (unsigned i = 1; i < length; ++i) {
    if (chars[i] < u'0' || chars[i] > u'9') return -1;
    // A number that does not fit the field is kept as 0, which no history
    // entry has, so the check refuses it instead of wrapping.
    if (value <= INT16_MAX) value = value * 10 + (chars[i] - u'0');
  }
  // Once value passes INT16_MAX it stops growing: "h40000" reaches 40000 and comes back as 0.
  return value > INT16_MAX ? 0 : static_cast<int16_t>(value);
}

// With history on, every term in the tree must be one history word numbered 1 to histCount; the
// first failure in child order is returned.
int Vekt_histcheck(const VektSearch* s, int16_t n) {
  if (n < 0 || n >= s->nodeCount) return VEKT_E_HISTREF;
  const VektNode& node = s->nodes[n];
  if (node.type == VEKT_NODE_TERM) {
    if (node.wordCount != 1 || node.words[0].hist == -1) return VEKT_E_HISTREF;
    if (node.words[0].hist < 1 || node.words[0].hist > s->histCount) return VEKT_E_HISTNUM;
    return 0;
  }
  for (int16_t c = node.child; c >= 0; c = s->nodes[c].next)
    if (int code = Vekt_histcheck(s, c)) return code;
  return 0;
}

namespace {

// The first term node, in tree order, that holds a word starting at `start`.
int16_t findTerm(const VektSearch* s, int16_t n, uint8_t start) {
  // Depth-first through children in list order, so the leftmost matching term wins.
  if (n < 0 || n >= s->nodeCount) return -1;
  const VektNode& node = s->nodes[n];
  if (node.type == VEKT_NODE_TERM) {
    for (unsigned i = 0; i < node.wordCount; ++i)
      if (node.words[i].start == start) return n;
    return -1;
  }
  for (int16_t c = node.child; c >= 0; c = s->nodes[c].next) {
    const int16_t found = findTerm(s, c, start);
    if (found >= 0) return found;
  }
  return -1;
}

// Appends to the heap-grown alternative list, 20 entries at a time (capacity 0, 20, 40, ...);
// s->alts changes only once realloc has succeeded.
void addAlt(VektSession* session, const VektFrame& frame, VektSearch* s, const VektAltWord& w) {
  if (s->altCount >= s->altCap) {
    // The count is 16-bit: a list that would need more is refused as memory.
    if (s->altCap > UINT16_MAX - kAltStep) Vekt_raise(session, VEKT_E_NOMEM, frame);
    const size_t cap = size_t(s->altCap) + kAltStep;
    auto* grown = static_cast<VektAltWord*>(std::realloc(s->alts, cap * sizeof(VektAltWord)));
    if (!grown) Vekt_raise(session, VEKT_E_NOMEM, frame);
    s->alts = grown;
    s->altCap = static_cast<uint16_t>(cap);
  }
  s->alts[s->altCount++] = w;
}

}  // namespace

// Replaces term t by an OR of an unchanged copy and a new term in which each word starting at
// `start` becomes all altCount alternatives; 3 words with one match and 4 alternatives give 6
// words.
int Vekt_expandnode(VektSession* session, const VektFrame& frame, VektSearch* s, int16_t t, uint8_t start,
                    const VektAltWord* alt, unsigned altCount) {
  unsigned total = 0;
  for (unsigned i = 0; i < s->nodes[t].wordCount; ++i)
    total += s->nodes[t].words[i].start == start ? altCount : 1;
  if (total > kMaxTermWords) return VEKT_E_QWORDS;

  // Both nodes are added before references are taken, since each Vekt_addnode may move the array.
  const int16_t a = Vekt_addnode(session, frame, s);
  const int16_t b = Vekt_addnode(session, frame, s);
  auto* words = static_cast<VektTermWord*>(Vekt_alloc(session, frame, total * sizeof(VektTermWord)));
  VektNode& orig = s->nodes[t];
  VektNode& nb = s->nodes[b];
  nb.type = VEKT_NODE_TERM;
  nb.start = orig.start;
  nb.length = orig.length;
  nb.words = words;
  unsigned k = 0;
  for (unsigned i = 0; i < orig.wordCount; ++i) {
    const VektTermWord& w = orig.words[i];
    if (w.start != start) {
      words[k++] = w;
      continue;
    }
    for (unsigned j = 0; j < altCount; ++j) {
      VektTermWord& r = words[k++];
      r = VektTermWord{};
      r.group = w.group;
      r.start = w.start;
      r.end = w.end;
      // Alternatives are plain words with their own length as input length and no history
      // reference.
      r.plain = 1;
      r.length = static_cast<uint8_t>(alt[j].length);
      r.inLength = r.length;
      r.chars = alt[j].chars;
      r.hist = -1;
    }
  }
  nb.wordCount = static_cast<uint8_t>(k);
  // Comma and period maps are rebuilt for the new word order; Vekt_addnode left them clear.
  for (unsigned i = 0; i < k; ++i) markPunct(nb.commaMap, nb.periodMap, i, words[i].chars, words[i].length);

  // The unchanged copy takes over the original's words; the original becomes
  // the OR node in the same place of the tree.
  VektNode& na = s->nodes[a];
  // The original's sibling link is kept so the OR node stays at the same place in its parent's
  // child list.
  const int16_t next = orig.next;
  na = orig;
  na.next = b;
  nb.next = -1;
  orig = VektNode{};
  orig.type = VEKT_NODE_OR;
  orig.next = next;
  orig.child = a;
  orig.idOffset = -1;
  orig.start = na.start;
  orig.length = na.length;
  return 0;
}

// For each expansion, its count alternatives lie back to back as 0-terminated texts; one word
// joins the alternative list, several expand the term holding exp.start, and none are skipped.
int Vekt_expand(VektSession* session, const VektFrame& frame, VektSearch* s) {
  VektWchar scratch[kVektQueryMax + 1];
  for (unsigned e = 0; e < s->expCount; ++e) {
    const VektExpansion& exp = s->exps[e];
    const VektWchar* text = exp.alternatives;
    for (unsigned j = 0; text && j < exp.count; ++j) {
      unsigned len = 0;
      // Reading stops after kVektQueryMax units, so the scratch area of kVektQueryMax + 1 units is
      // enough for the lexer's copies.
      while (text[len]) {
        if (++len > kVektQueryMax) return VEKT_E_QLONG;
      }
      VektLexState L;
      Vekt_lexinit(&L, text, scratch, false, false);
      VektAltWord words[kMaxTermWords];
      unsigned count = 0;
      for (int tok; (tok = Vekt_lex(session, &L)) != VEKT_TOK_END;) {
        if (tok != VEKT_TOK_WORD && tok != VEKT_TOK_WORDX) continue;
        if (L.tokLen > kMaxWordLen) return VEKT_E_QWORDLONG;
        if (count >= kMaxTermWords) return VEKT_E_QWORDS;
        words[count] = VektAltWord{};
        words[count].start = exp.start;
        words[count].length = static_cast<uint8_t>(L.tokLen);
        // With operators and quotes off the lexer never copies, so these characters point into the
        // expansion text itself.
        words[count].chars = Vekt_lexchars(&L);
        ++count;
      }
      if (count == 1) {
        addAlt(session, frame, s, words[0]);
      } else if (count > 1) {
        // A term with no word at exp.start is left alone.
        const int16_t t = findTerm(s, s->root, exp.start);
        if (t >= 0)
          if (int code = Vekt_expandnode(session, frame, s, t, exp.start, words, count)) return code;
      }
      // The next alternative starts past this one's terminator.
      text += len + 1;
    }
  }
  return 0;
}

// Sets up the node array on first use, maps full-width signs, checks length, runs the parser, then
// applies expansions and the history check in that order.
int Vekt_parse(VektSession* session, const VektFrame& frame, VektSearch* s, int version) {
  VektLexState L;
  Vekt_lexinit(&L, s->query, s->work, true, true);
  if (!s->nodes) {
    s->nodes = static_cast<VektNode*>(Vekt_alloc(session, frame, 200 * sizeof(VektNode)));
    s->nodeCap = 200;
    s->nodeCount = 0;
  }
  std::memset(s->work, 0, sizeof s->work);
  s->queryWords = 0;

  if (Vekt_isdbcs(session->codePage)) {
    // Full-width operator, quote and wildcard signs become their ASCII forms in place, so the
    // lexer treats them as syntax.
    static const VektWchar kFull[][2] = {{0xFF01, u'!'}, {0xFF06, u'&'}, {0xFF07, u'\''},
                                         {0xFF08, u'('}, {0xFF09, u')'}, {0xFF0A, u'*'},
                                         {0xFF0C, u','}, {0xFF1F, u'?'}, {0xFF5C, u'|'}};
    for (VektWchar* p = s->query; *p; ++p)
      for (const auto& m : kFull)
        if (*p == m[0]) *p = m[1];
  }

  // The mapping is one unit for one unit, so the length check sees the same length either way.
  if (Vekt_wstrlen(s->query) > kVektQueryMax) return VEKT_E_QLONG;

  VektParseCtx ctx{session, &frame, s, &L, version, 0};
  const int r = yyparse(&ctx);
  // An error code in the context takes precedence over the parser's own result.
  if (ctx.code) return ctx.code;
  if (r != 0) return VEKT_E_SYNTAX;

  if (s->expCount > 0 && s->exps)
    if (int code = Vekt_expand(session, frame, s)) return code;
  if (s->histCount > 0) return Vekt_histcheck(s, s->root);
  return 0;
}

namespace {
constexpr int16_t kNodeStep = 200;
}  // namespace

// Hands out the next node index, growing the array by 200 zeroed nodes when full; the new node has
// no children, no sibling and idOffset -1.
int16_t Vekt_addnode(VektSession* session, const VektFrame& frame, VektSearch* s) {
  if (s->nodeCount >= s->nodeCap) {
    // Node indices are 16-bit; a tree that would need more is refused as
    // exhausted memory.
    if (s->nodeCap > INT16_MAX - kNodeStep) Vekt_raise(session, VEKT_E_NOMEM, frame);
    const int16_t cap = static_cast<int16_t>(s->nodeCap + kNodeStep);
    auto* grown = static_cast<VektNode*>(std::realloc(s->nodes, size_t(cap) * sizeof(VektNode)));
    if (!grown) Vekt_raise(session, VEKT_E_NOMEM, frame);
    std::memset(grown + s->nodeCap, 0, size_t(kNodeStep) * sizeof(VektNode));
    s->nodes = grown;
    s->nodeCap = cap;
  }
  const int16_t n = s->nodeCount++;
  VektNode& node = s->nodes[n];
  node = VektNode{};
  node.next = node.child = -1;
  node.idOffset = -1;
  return n;
}

// Appends a copy of a fixed-size record to the chain of work pages starting at *head, adding a
// page when the last is full, and returns where the copy lies.
void* Vekt_listadd12(VektSession* session, const VektFrame& frame, uint16_t* head, const void* record,
                     unsigned size) {
  // A record must be nonzero and fit on a page after the entries header.
  if (size == 0 || size + kVektPartEntries > kVektPageSize) Vekt_raise(session, VEKT_E_NOMEM, frame);
  uint16_t code = 0;
  auto fail = [&] { Vekt_raise(session, code ? code : unsigned(VEKT_E_NOMEM), frame); };
  uint16_t* link = head;
  uint8_t* page = nullptr;
  while (*link) {
    page = Vekt_bufaddr(session, *link, &code);
    if (code || !page) fail();
    // link ends at the last page's next field (or at head for an empty chain), where a new page
    // gets linked.
    link = reinterpret_cast<uint16_t*>(page + kVektPartNext);
  }
  uint16_t count = 0;
  if (page) std::memcpy(&count, page + kVektPartCount, sizeof count);
  // With records of size 12 and c already stored, the page takes one more only while (c + 1) * 12
  // + kVektPartEntries is at most kVektPageSize.
  if (!page || (count + 1u) * size + kVektPartEntries > kVektPageSize) {
    const uint16_t slot = Vekt_bufget(session, VEKT_BUF_WORK, &code);
    if (code || !slot) fail();
    page = Vekt_bufaddr(session, slot, &code);
    if (code || !page) fail();
    // A new page starts zeroed, so its count and next link are 0.
    std::memset(page, 0, kVektPageSize);
    *link = slot;
    count = 0;
  }
  uint8_t* stored = page + kVektPartEntries + size_t(count) * size;
  std::memcpy(stored, record, size);
  ++count;
  std::memcpy(page + kVektPartCount, &count, sizeof count);
  return stored;
}
