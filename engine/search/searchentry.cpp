// searchentry.cpp - the search entry: one call runs a query against an open
// book and leaves a search object positioned before its first hit; and the
// expansion of a query's history references into their texts.
#include <cstdlib>
#include <cstring>

#include "query/lexer.h"
#include "query/parser.h"
#include "search/evaluate.h"
#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/handles.h"
#include "text/lexicon.h"

namespace {

// Whether the code-page text holds a token: a character other than the blank
// and the delimiters * ? , | & ! ( ).
bool hasToken(const char* text) {
  for (const char* p = text; *p; ++p)
    if (!std::strchr(" *?,|&!()", *p)) return true;
  return false;
}

void setHistory(VektSession* session, VektSearch* s, uint16_t count, const VektHistEntry* history,
                uint16_t marker) {
  s->histCount = history ? count : 0;
  s->hist = history;
  s->histMarker = static_cast<int16_t>(Vekt_lexlower(session, marker));
}

}  // namespace

void Vekt_setcursor(VektSession*, VektSearch* s) {
  // The hit list and bitmap move from the root node to the search, which
  // frees them from now on.
  VektNode& root = s->nodes[s->root];
  s->hitBits = root.hitBits;
  s->hits = root.hits;
  s->hitEnd = root.hits ? root.hitCount : 0;
  s->hitCap = s->hitEnd;
  s->hitCount = root.hits ? root.hitCount : 0;
  root.hitBits = nullptr;
  root.hits = nullptr;
  s->phrasePtr = &s->phrase;
  s->pendingPtr = &s->pendingHit;
  if (s->hitCount) {
    s->seqCursor = 0;
    s->rankCursor = 0;
  }
  // Marks of an earlier term must not show in the walk.
  if (s->book)
    for (uint8_t* cache : s->book->lineCache)
      if (cache) std::memset(cache, 0, kVektLineCache);
}

int Vekt_runsearch(VektSession* session, VektBook* b, VektSearch* s, const VektQuery* q,
                   const VektTopicFilter* filter, uint16_t hitLimit, uint16_t* hitCount) {
  Vekt_setparms(s, q);
  if (s->mode < 1 || s->mode > 5) return VEKT_E_SYNTAX;
  if (!Vekt_isdbcs(session->codePage)) Vekt_lexload(session, b);  // a missing lexicon is no error
  if (s->mode == 4 && b->version != 3) s->mode = 3;
  if (s->mode == 1 || s->mode == 2 || s->mode == 5) s->keepCommon = 0;
  // No filter record, or one without a count or a bitmap: every topic.
  if (filter && filter->count && filter->bits) {
    s->filterCount = filter->count;
    s->filterBits = filter->bits;
  } else {
    s->filterCount = 0;
    s->filterBits = nullptr;
  }

  if (Vekt_isdbcs(session->codePage))
    if (int r = Vekt_dbcsquery(session, b, s, 0)) return r;
  if (int r = Vekt_parse(session, b->frame, s, b->version)) return r;
  if (int r = Vekt_evalquery(session, b, hitLimit, s->root, s)) {
    // Over the hit limit the caller learns the candidate total, to choose a
    // new limit by.
    if (r == VEKT_E_HITLIMIT && hitCount) *hitCount = s->nodes[s->root].hitCount;
    return r;
  }
  Vekt_setcursor(session, s);
  if (hitCount) *hitCount = s->hitCount;
  return 0;
}

int Vekt_Search(VektBook* b, const VektQuery* query, const VektTopicFilter* filter, uint16_t hitLimit,
                uint16_t* hitCount, VektSearch** out, uint16_t historyCount, const VektHistEntry* history,
                uint16_t marker, uint16_t* extra1, uint32_t* extra2) {
  VektSearch* s = nullptr;
  if (out) *out = nullptr;
  if (hitCount) *hitCount = 0;
  const int r = Vekt_framed(b->frame, "Vekt_Search", [&]() -> int {
    VektSession* session = b->h.session;
    // Without a place for the search object its result could never be freed.
    if (!out) Vekt_raise(session, VEKT_E_SYNTAX, b->frame);
    if (extra1) *extra1 = 0;
    if (extra2) *extra2 = 0;

    const VektWchar* text = query ? query->text : nullptr;
    unsigned len = 0;
    while (text && text[len])
      if (++len > kVektQueryMax) return VEKT_E_QLONG;

    Vekt_newsrch(session, &s, b->frame);
    Vekt_srchbook(s, b);
    if (out) *out = s;

    // Only delimiters and blanks: no query to run.
    char scratch[VEKT_XOUT_BYTES];
    scratch[0] = 0;
    if (text) Vekt_check(session, Vekt_uni2cp(session, scratch, sizeof scratch, text), b->frame);
    if (!hasToken(scratch)) return VEKT_SOFT;

    setHistory(session, s, historyCount, history, marker);
    s->quick = 0;
    uint16_t hits = 0;
    const int rr = Vekt_runsearch(session, b, s, query, filter, hitLimit, &hits);
    if (rr != 0 || hits == 0) {
      Vekt_freesrch(s);
      s = nullptr;
      if (out) *out = nullptr;
      if (rr == VEKT_E_HITLIMIT && hitCount) *hitCount = hits;
      return rr;
    }
    if (hitCount) *hitCount = hits;
    return 0;
  });
  return r;
}

int Vekt_qsearch(VektBook* b, const VektWchar* query, uint8_t* rankOut, uint16_t* hitCount, VektSearch** out,
                 uint16_t historyCount, const VektHistEntry* history, uint16_t marker) {
  if (!history || historyCount == 0) return VEKT_E_NOHISTORY;
  VektSession* session = b->h.session;
  VektSearch* s = nullptr;
  Vekt_newsrch(session, &s, b->frame);
  Vekt_srchbook(s, b);
  *out = s;
  unsigned len = 0;
  while (query && len < kVektQueryMax + 1 && query[len]) ++len;
  if (len) std::memcpy(s->query, query, len * sizeof(VektWchar));
  s->query[len] = 0;
  setHistory(session, s, historyCount, history, marker);
  s->quick = 1;
  s->combine = 1;

  if (int r = Vekt_parse(session, b->frame, s, 3)) return r;
  if (s->queryWords == 1) return VEKT_E_ONEWORD;

  // The quick search takes the parameters of the first live search of this
  // book that the query refers to, so that a reference reuses results only
  // when they were made the same way; the others run their text again.
  for (int16_t i = 0; i < s->nodeCount; ++i) {
    const VektNode& n = s->nodes[i];
    if (n.type != VEKT_NODE_TERM || n.wordCount != 1 || !n.words) continue;
    const int16_t h = n.words[0].hist;
    if (h < 1 || h > s->histCount) continue;
    const VektSearch* e = s->hist[h - 1].search;
    if (!e || e == s || !Vekt_islive(VektKind::Search, e) || e->mark != kVektSearchMark || e->book != b)
      continue;
    s->mode = e->mode;
    s->where = e->where;
    s->keepCommon = e->keepCommon;
    break;
  }
  s->rank = Vekt_allranked(s->root, s) ? 1 : 0;
  if (rankOut) *rankOut = s->rank;
  if (int r = Vekt_evalquery(session, b, 0, s->root, s)) return r;
  Vekt_setcursor(session, s);
  if (hitCount) *hitCount = s->hitCount;
  return 0;
}

int Vekt_ExpndStr(VektSession* session, const VektWchar* query, VektWchar* out, uint16_t historyCount,
                  const VektHistEntry* history, uint16_t marker) {
  VektFrame frame;
  VektSearch* s = nullptr;
  const int r = Vekt_framed(frame, "Vekt_ExpndStr", [&]() -> int {
    Vekt_newsrch(session, &s, frame);
    s->histCount = historyCount;
    s->hist = history;
    s->histMarker = static_cast<int16_t>(Vekt_lexlower(session, marker));
    unsigned n = 0;
    while (query[n]) {
      if (++n > kVektQueryMax) return VEKT_E_QLONG;
    }
    std::memcpy(s->query, query, (n + 1) * sizeof(VektWchar));
    if (int code = Vekt_parse(session, frame, s, 3)) return code;

    unsigned used = 0;
    out[0] = 0;
    auto append = [&](const VektWchar* text, unsigned len) -> bool {
      if (used + len > kVektQueryMax) return false;
      std::memcpy(out + used, text, len * sizeof(VektWchar));
      used += len;
      out[used] = 0;
      return true;
    };
    auto append1 = [&](char16_t c) {
      const VektWchar unit = c;
      return append(&unit, 1);
    };
    VektLexState L;
    Vekt_lexinit(&L, s->query, s->work, true, true);
    for (int tok; (tok = Vekt_lex(session, &L)) != VEKT_TOK_END;) {
      if (used == kVektQueryMax) return VEKT_E_QLONG;
      bool fits = true;
      switch (tok) {
        case VEKT_TOK_LPAREN: fits = append1(u'('); break;
        case VEKT_TOK_RPAREN: fits = append1(u')'); break;
        case VEKT_TOK_COMMA: fits = append1(u','); break;
        case VEKT_TOK_AND:
        case VEKT_TOK_OR:
        case VEKT_TOK_NOT: {
          const VektWchar* op = session->ops[tok == VEKT_TOK_AND ? 0 : tok == VEKT_TOK_OR ? 1 : 2];
          fits = append1(u' ') && append(op, Vekt_wstrlen(op)) && append1(u' ');
          break;
        }
        default: {
          // With a history the parse has made sure that every word is a
          // reference; without one, words are written as they stand.
          const int16_t h = Vekt_histref(session, s, Vekt_lexchars(&L), L.tokLen);
          if (history && h >= 1 && h <= historyCount && history[h - 1].text) {
            const VektWchar* text = history[h - 1].text;
            fits = append1(u'(') && append(text, Vekt_wstrlen2(text)) && append1(u')');
          } else {
            fits = append(s->query + L.tokStart, L.tokEnd - L.tokStart);
          }
          break;
        }
      }
      if (!fits) return VEKT_E_QLONG;
    }
    return 0;
  });
  Vekt_freesrch(s);
  return r;
}
