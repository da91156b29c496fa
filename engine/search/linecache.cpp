// linecache.cpp - the book's two line caches and the steps that read lines
// through them: the next content line of a candidate record, the text lines
// before and after the current one that a phrase may cross into, and the
// marks of a line for highlighting.
#include <algorithm>
#include <cstring>

#include "search/phrase.h"
#include "storage/position.h"
#include "text/lines.h"

namespace {

int clampCount(int16_t n) { return std::clamp<int>(n, 0, kVektTokens); }

// The record-start positions are moved by a read that goes back or ahead;
// put them back with the current line.
struct RecordStarts {
  explicit RecordStarts(VektBook* b) : b_(b), prev_(b->prevRecStart), cur_(b->curRecStart) {}
  ~RecordStarts() {
    b_->prevRecStart = prev_;
    b_->curRecStart = cur_;
  }
  RecordStarts(const RecordStarts&) = delete;
  RecordStarts& operator=(const RecordStarts&) = delete;
  VektBook* b_;
  VektPosition prev_, cur_;
};

}  // namespace

void Vekt_cachesave(VektBook* b, VektLineCache* c, const VektSearch* s) {
  Vekt_cacheown(c, s);
  c->pos = b->pos;
  c->tokenCount = b->tokenCount;
  const int n = clampCount(b->tokenCount);
  if (n > 0) std::copy(b->tokens, b->tokens + n, c->tokens);
}

void Vekt_cacherest(VektBook* b, const VektLineCache* c) {
  b->pos = c->pos;
  b->tokenCount = c->tokenCount;
  const int n = clampCount(c->tokenCount);
  if (n > 0) std::copy(c->tokens, c->tokens + n, b->tokens);
}

void Vekt_loadrec(VektSession*, VektBook* b, VektSearch* s, uint16_t record) {
  Vekt_cachesave(b, Vekt_linecache(b, VEKT_CACHE_PREV), s);
  const VektLineCache* next = Vekt_linecache(b, VEKT_CACHE_NEXT);
  if (Vekt_cacheours(next, s) && next->pos.topic == b->pos.topic &&
      next->pos.textLine == b->pos.textLine + 1) {
    if (next->pos.record == record) {
      Vekt_cacherest(b, next);
      return;
    }
    if (next->pos.record > record) {
      // The line read ahead lies in a later record: this one is used up.
      b->tokenCount = -1;
      return;
    }
  }
  b->tokenCount = static_cast<int16_t>(Vekt_gorecord(b, s, record, nullptr));
}

void Vekt_prevline(VektSession* session, VektBook* b, VektSearch* s) {
  const VektLineCache* prev = Vekt_linecache(b, VEKT_CACHE_PREV);
  if (Vekt_cacheours(prev, s) && prev->pos.topic == b->pos.topic &&
      prev->pos.textLine + 1 == b->pos.textLine && prev->pos.cls == VEKT_CLASS_TEXT)
    return;  // matched just before for this term: the pending phrase still holds
  s->phrase.lineClass = 0;
  if (b->pos.hitTokens == 0 || b->pos.cls != VEKT_CLASS_TEXT || b->pos.textLine <= 2) return;

  VektLineCache* next = Vekt_linecache(b, VEKT_CACHE_NEXT);
  Vekt_cachesave(b, next, s);
  {
    RecordStarts keep(b);
    const int n = Vekt_gotxtline(b, s, b->pos.textLine - 2u, b->tokens);
    b->tokenCount = static_cast<int16_t>(n);
    if (n >= 0) Vekt_matchline(session, b, s);
    Vekt_cachesave(b, Vekt_linecache(b, VEKT_CACHE_PREV), s);
  }
  Vekt_cacherest(b, next);
}

void Vekt_nextline(VektSession* session, VektBook* b, VektSearch* s) {
  if (s->phrase.lineClass != VEKT_CLASS_TEXT) return;
  const VektLineCache* next = Vekt_linecache(b, VEKT_CACHE_NEXT);
  if (Vekt_cacheours(next, s) && next->pos.topic == b->pos.topic &&
      next->pos.textLine == b->pos.textLine + 1) {
    Vekt_cacherest(b, next);
  } else {
    const VektPosition here = b->pos, prevStart = b->prevRecStart, curStart = b->curRecStart;
    const int n = Vekt_gotxtline(b, s, b->pos.textLine, b->tokens);
    if (n < 0) {
      // No text line follows: stay on the line; the topic's close completes
      // the phrase.
      b->pos = here;
      b->prevRecStart = prevStart;
      b->curRecStart = curStart;
      return;
    }
    b->tokenCount = static_cast<int16_t>(n);
  }
  Vekt_matchline(session, b, s);
}

int Vekt_cachemarks(VektSession* session, VektBook* b, VektSearch* s) {
  // A cache that matched this very line gives its position and marks. The
  // line is the same only where the reading stands at the same place: a line
  // matched while the position stood before it (a mask asked after a hit-line
  // step, before the line is read) is cached under the line before, and
  // taking that cache's position for the line before would send a walk over
  // the record back to where it came from, without end.
  for (int which : {VEKT_CACHE_NEXT, VEKT_CACHE_PREV}) {
    const VektLineCache* c = Vekt_linecache(b, which);
    if (!Vekt_cacheours(c, s) || c->pos.topic != b->pos.topic || c->pos.line != b->pos.line ||
        c->pos.record != b->pos.record || c->pos.cursor != b->pos.cursor || !c->pos.lineMatched)
      continue;
    b->pos = c->pos;
    const int n = std::min(clampCount(b->tokenCount), clampCount(c->tokenCount));
    for (int i = 0; i < n; ++i) b->tokens[i].termWord = c->tokens[i].termWord;
    break;
  }
  if (!b->pos.lineMatched) {
    Vekt_pendinghit(s).rank = 0x7FFF;
    Vekt_prevline(session, b, s);
    Vekt_matchline(session, b, s);
  }
  VektLineCache* prev = Vekt_linecache(b, VEKT_CACHE_PREV);
  Vekt_cachesave(b, prev, s);
  const uint16_t topic = b->pos.topic, line = b->pos.line;
  Vekt_nextline(session, b, s);
  if (b->pos.topic != topic || b->pos.line != line) {
    // Keep the line read ahead for the next call, and come back.
    Vekt_cachesave(b, Vekt_linecache(b, VEKT_CACHE_NEXT), s);
    Vekt_cacherest(b, prev);
  }
  const int n = clampCount(b->tokenCount);
  for (int i = 0; i < n; ++i)
    if (b->tokens[i].termWord != 255) return 1;
  return 0;
}
