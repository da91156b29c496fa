// assoc.cpp - references and associations: the line of a reference id, and
// the message, gloss, length-reference and index-entry lines that hold a
// word or a phrase, ranked by kind and match quality.
//
//   kind score   "SRLEN" 80 (flag 0x01), "SRMSG" 40 (0x02), "SRGLS" 20
//                (0x04), "SI" 10 (0x08): the first chosen kind the line's
//                first word begins with (exact case)
//   match score  9 - the best class of its marked tokens (id flags 0x01: 1,
//                0x02: 2, else 3)
#include <algorithm>
#include <cstring>

#include "search/assoc.h"
#include "search/candarea.h"
#include "search/evaluate.h"
#include "search/hitwalk.h"
#include "search/searchobj.h"
#include "search/spellaid.h"
#include "search/topicid.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/handles.h"
#include "storage/position.h"
#include "storage/wordlist.h"
#include "text/lines.h"

namespace {

struct Kind {
  uint16_t flag;
  const char* prefix;
  uint16_t score;
};
constexpr Kind kKinds[] = {{0x01, "SRLEN", 80}, {0x02, "SRMSG", 40}, {0x04, "SRGLS", 20}, {0x08, "SI", 10}};

// Kind score of the line in the book's token array (0: none chosen).
unsigned kindOf(VektBook* b, uint16_t flags) {
  if (b->tokenCount <= 0) return 0;
  const VektWchar* w = Vekt_wordbyid(b, b->tokens[0].id);
  for (const Kind& k : kKinds) {
    if (!(flags & k.flag)) continue;
    const size_t n = std::strlen(k.prefix);
    if (w[0] < n) continue;
    bool same = true;
    for (size_t i = 0; i < n && same; ++i) same = w[1 + i] == VektWchar(k.prefix[i]);
    if (same) return k.score;
  }
  return 0;
}

unsigned markedTokens(const VektBook* b) {
  unsigned m = 0;
  for (int i = 0; i < std::min<int>(b->tokenCount, kVektTokens); ++i) m += b->tokens[i].idIndex >= 0 ? 1 : 0;
  return m;
}

struct KeepPosition {
  VektBook* b;
  VektPosition saved;
  ~KeepPosition() { b->pos = saved; }
};

void refuseLibrary(VektBook* b) {
  if (b->libKind) Vekt_raise(b->h.session, VEKT_E_LIBINDEX, b->frame);
}

// Runs the search for a 0-terminated word or phrase: its hit count.
uint16_t runSearch(VektBook* b, VektSearch* s, const VektWchar* text) {
  VektQuery q{};
  q.text = text;
  q.mode = 3;
  q.where = 0x0A;
  q.rank = 1;
  q.combine = 1;
  uint16_t hits = 0;
  const VektTopicFilter none{0, nullptr};
  if (Vekt_runsearch(b->h.session, b, s, &q, &none, 0, &hits) != 0) return 0;
  return hits;
}

// Adds the line decoded last (read from `at`) when its kind is chosen.
bool addLine(VektBook* b, VektSearch* s, const VektPosition& at, uint16_t flags, int16_t* count) {
  const unsigned marked = markedTokens(b);
  if (marked == 0) return true;
  const unsigned kind = kindOf(b, flags);
  if (kind == 0) return true;
  const unsigned score = kind + unsigned(Vekt_assocscore(b, s, unsigned(b->tokenCount), marked));
  if (!Vekt_candadd(b, &at, sizeof at, static_cast<uint16_t>(score), 'L')) return false;  // full
  ++*count;
  return true;
}

}  // namespace

int Vekt_assocscore(VektBook* b, const VektSearch* s, unsigned tokens, unsigned marked) {
  int best = 3;
  unsigned seen = 0;
  for (unsigned i = 0; i < tokens && i < kVektTokens && seen < marked && best > 1; ++i) {
    const int16_t e = b->tokens[i].idIndex;
    if (e < 0 || !s->ids || unsigned(e) >= s->idCount) continue;
    ++seen;
    const uint8_t f = s->ids[e].flags;
    best = std::min(best, (f & 0x01) ? 1 : (f & 0x02) ? 2 : 3);
  }
  return 9 - best;
}

int Vekt_followref(VektBook* b, VektSearch* s, const VektWchar* id) {
  if (Vekt_findtag(b, s, 'R', id, true) != 0) return 1;
  Vekt_setline(b, b->pos.line > 0 ? b->pos.line - 1u : 0u);
  return 0;
}

void Vekt_assocwords(VektBook* b, VektSearch* s, const VektWchar* word, uint16_t flags, int16_t* count) {
  *count = 0;
  if (runSearch(b, s, word) == 0 || !s->hitBits) return;
  for (unsigned r = 1; r <= b->recordCount; ++r) {
    if (!bitOf(s->hitBits, r)) continue;
    for (;;) {
      VektPosition at;
      if (Vekt_gorecord(b, s, r, &at) < 0) break;
      if (!addLine(b, s, at, flags, count)) return;
    }
  }
}

void Vekt_assocphrase(VektBook* b, VektSearch* s, const VektWchar* phrase, uint16_t flags, int16_t* count) {
  *count = 0;
  if (runSearch(b, s, phrase) == 0) return;
  Vekt_settopic(b, 1);
  VektWchar line[kVektLineUnits];
  while (Vekt_nexthitline(b->h.session, b, s, 0) == 0) {
    const VektPosition at = b->pos;
    if (Vekt_rdline(b, s, line, 1) != 0) break;
    if (!addLine(b, s, at, flags, count)) return;
  }
}

namespace {

template <class Body>
int assocEntry(VektBook* book, const char* name, Body&& body) {
  if (Vekt_chkbook(book) != 0) return -VEKT_E_NOSESSION;
  return Vekt_framed(book->frame, name, [&]() -> int {
    refuseLibrary(book);
    return body();
  });
}

// Collects the associations of the first n units of a text, lower-cased,
// into a fresh candidate area with `collect` (Vekt_assocwords or
// Vekt_assocphrase): 0 with *count the lines, or 1 none.
int collectFor(VektBook* book, const VektWchar* text, unsigned n, uint16_t flags, int16_t* count,
               void (*collect)(VektBook*, VektSearch*, const VektWchar*, uint16_t, int16_t*)) {
  VektSession* session = book->h.session;
  VektTempSearch t;
  Vekt_newsrch(session, &t.s, book->frame);
  VektWchar lower[kVektQueryMax + 1];
  std::memcpy(lower, text, n * sizeof(VektWchar));
  lower[n] = 0;
  Vekt_lowerz(session, lower);
  Vekt_candinit(session, book, 'L', true);
  int16_t found = 0;
  collect(book, t.s, lower, flags, &found);
  Vekt_candrewind(book);
  if (count) *count = found;
  return found ? 0 : 1;
}

}  // namespace

int Vekt_Reflink(VektBook* book, const VektWchar* id) {
  return assocEntry(book, "Vekt_Reflink", [&] {
    VektTempSearch t;
    Vekt_newsrch(book->h.session, &t.s, book->frame);
    return Vekt_followref(book, t.s, id);
  });
}

int Vekt_Associate(VektBook* book, const VektWchar* text, int16_t cursor, uint16_t flags, int16_t* count,
                   uint8_t* mark) {
  if (count) *count = 0;
  return assocEntry(book, "Vekt_Associate", [&] {
    VektSession* session = book->h.session;
    const KeepPosition keep{book, book->pos};
    VektWchar word[kVektAidWordMax + 2];
    int wild = 0, code = 0;
    const unsigned n = Vekt_wordat(session, text, cursor, &wild, &code, word, mark);
    if (n == 0) return code ? code : 1;
    if (wild) return 1;
    return collectFor(book, word + 1, n, flags, count, Vekt_assocwords);
  });
}

int Vekt_Assocmw(VektBook* book, const VektWchar* phrase, uint16_t flags, int16_t* count) {
  if (count) *count = 0;
  return assocEntry(book, "Vekt_Assocmw", [&] {
    const KeepPosition keep{book, book->pos};
    unsigned n = 0;
    while (phrase && phrase[n] && n < kVektQueryMax) ++n;
    if (n == 0) return 1;
    return collectFor(book, phrase, n, flags, count, Vekt_assocphrase);
  });
}

int Vekt_Nxtassoc(VektBook* book, uint16_t n) {
  return assocEntry(book, "Vekt_Nxtassoc", [&] {
    if (!book->cand || book->cand->bytes[0] != 'L') return 1;
    return Vekt_candnext(book, n, nullptr);
  });
}
