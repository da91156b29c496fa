// phrase.cpp - the line matcher: phrases and proximity within a window of
// tokens, the pending phrase, its completion and the single-word re-marks.
#include "search/phrase.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/position.h"
#include "text/lines.h"

namespace {

constexpr unsigned kMaxWords = 64;       // positions a phrase state keeps
constexpr uint16_t kNoMatchWeight = 32;  // weight of a group word that matched nothing
constexpr uint16_t kGainMax = 4000;

// Tokens of the current line that may be looked at (a negative count: none).
int lineCount(const VektBook* b) { return std::clamp<int>(b->tokenCount, 0, kVektTokens); }
int cacheCount(const VektLineCache* c) { return std::clamp<int>(c->tokenCount, 0, kVektTokens); }

bool samePrefix(const VektIdEntry& a, const VektIdEntry& c) {
  return a.id[0] == c.id[0] && a.id[1] == c.id[1];
}

// Calls f(entry index) for the token's entry and the entries after it with the
// same first two id bytes, never past the id count.
template <class F>
void forEntries(const VektSearch* s, const VektToken& t, F&& f) {
  if (t.idIndex < 0 || !s->ids || t.idIndex >= int(s->idCount)) return;
  const VektIdEntry& first = s->ids[t.idIndex];
  for (unsigned e = unsigned(t.idIndex); e < s->idCount && samePrefix(s->ids[e], first); ++e) f(e);
}

// Records a matching line in the hit bitmap, only while the ranking builds
// it; the ranking keeps such a record even when reading it finds no phrase
// of its own.
void setHitBit(const VektBook* b, VektSearch* s, unsigned record) {
  if (!s->hitBits || !s->keepBits || record == 0 || record > b->recordCount) return;
  setBit(s->hitBits, record);
  setBit(s->keepBits, record);
}

template <class T>
void bump(T& counter) {
  if (counter < std::numeric_limits<T>::max()) ++counter;
}

// Class of the token as a line opening with it would have, with the spacing
// markers and sentence ends told apart for 2- and 3-byte ids as well.
uint8_t tokenClass(VektBook* b, const VektToken& t) {
  if (t.id[0] < b->n1) return b->classes[t.id[0]];
  const uint32_t id = Vekt_getwid(b, t.id);
  if (id == b->firstId2) return VEKT_CLASS_MARKER0;
  if (id == b->marker1) return VEKT_CLASS_MARKER1;
  if (id == b->marker2) return VEKT_CLASS_MARKER2;
  if (id == b->periodId || id == b->questionId || id == b->exclamId) return VEKT_CLASS_SENTENCE;
  return Vekt_idclass(b, t.id);
}

// The reading position with the two record starts, put back on every way out
// (a look-ahead must not leave the record-start positions ahead of the line).
class SavedReading {
 public:
  explicit SavedReading(VektBook* b) : b_(b), pos_(b->pos), prev_(b->prevRecStart), cur_(b->curRecStart) {}
  ~SavedReading() {
    b_->pos = pos_;
    b_->prevRecStart = prev_;
    b_->curRecStart = cur_;
  }
  SavedReading(const SavedReading&) = delete;
  SavedReading& operator=(const SavedReading&) = delete;

 private:
  VektBook* b_;
  VektPosition pos_, prev_, cur_;
};

// The next-line cache holds the text line after the current one of this
// topic, read for the search's current term.
bool holdsNextText(const VektBook* b, const VektSearch* s, const VektLineCache* c) {
  return Vekt_cacheours(c, s) && c->pos.topic == b->pos.topic && c->pos.textLine == b->pos.textLine + 1;
}

// Work state of one phrase attempt.
struct Attempt {
  unsigned u = 0, end = 0, n = 0;  // group words [u, end)
  int16_t pos[kMaxWords] = {};
  uint16_t weight[kMaxWords] = {};
  unsigned matched = 0, needed = 0;
  int p = -1;        // reference word
  int free = -1;     // free wildcard, -1 none
  int16_t last = 0;  // phrase position of the last word placed
  uint16_t wildcard = 0;
};

// Step past the word just placed: words without a token of their own are
// passed over; the last of them is the reference word, the first lone
// wildcard among them the free wildcard.
void expectAfter(const VektSearch* s, Attempt& at, unsigned placed) {
  at.p = int(placed);
  at.free = -1;
  for (unsigned k = placed + 1; k < at.end && at.pos[k] == -1; ++k) {
    at.p = int(k);
    if (at.free < 0 && (s->termWords[k].flags & VEKT_TW_LONEWILD)) at.free = int(k);
  }
}

}  // namespace

unsigned Vekt_phrasewindow(unsigned mode) {
  if (mode == 3) return 5;
  if (mode == 4) return 4096;
  return 1;
}

uint16_t Vekt_flagweight(const VektSearch* s, uint8_t flags) {
  if (flags & 0x01) return 1;
  if (flags & 0x02) return s->hasUpper ? 4 : 1;
  if (flags & 0x04) return 5;
  return 16;
}

int16_t Vekt_tokkind(VektBook* b, const VektToken* t, const VektToken* end) {
  switch (tokenClass(b, *t)) {
    case VEKT_CLASS_TEXT: return VEKT_KIND_TAG;
    case VEKT_CLASS_MARKER0: return VEKT_KIND_JOINER;
    case VEKT_CLASS_MARKER2: return VEKT_KIND_MARK2;
    case VEKT_CLASS_MARKER1:
      if (t + 1 < end && tokenClass(b, t[1]) == VEKT_CLASS_MARKER0) return VEKT_KIND_MARK1JOIN;
      return VEKT_KIND_SENTENCE;
    case VEKT_CLASS_SENTENCE: return VEKT_KIND_SENTENCE;
    default: return VEKT_KIND_WORD;
  }
}

uint16_t Vekt_splitmatch(VektBook* b, VektSearch* s, const VektToken* t, const VektToken* end, unsigned w) {
  const unsigned count = std::min<unsigned>(s->termWordCount, kMaxWords);
  if (w >= count || !(s->termWords[w].flags & VEKT_TW_FIRST)) return 0;
  VektTermWord* tw = s->termWords;
  for (unsigned k = w + 1;; ++k) {
    if (k >= count || !(tw[k].flags & VEKT_TW_SPLIT) || (tw[k].flags & VEKT_TW_FIRST) ||
        tw[k].group != tw[w].group) {
      tw[w].flags |= VEKT_TW_SPLITDONE;
      return static_cast<uint16_t>(k - 1);
    }
    if (++t >= end) return 0;
    const uint8_t c = tokenClass(b, *t);
    if (c == VEKT_CLASS_MARKER0) {
      if (++t >= end) return 0;
    } else if (c != VEKT_CLASS_MARKER1 && c != VEKT_CLASS_MARKER2) {
      return 0;
    }
    if (tw[k].flags & VEKT_TW_LONEWILD) continue;
    bool found = false;
    forEntries(s, *t, [&](unsigned e) {
      if (s->ids[e].wanted == 1 && s->ids[e].wordIndex == k) found = true;
    });
    if (!found) return 0;
  }
}

int16_t Vekt_phrasepos(VektBook* b, VektSearch* s, int token) {
  const VektPhraseState& ph = s->phrase;
  if (ph.lineClass == 0) return -1;
  if (ph.startTextLine < b->pos.textLine) token += ph.startLineTokens;
  const unsigned end = std::min<unsigned>(unsigned(ph.firstWord) + ph.groupSize, kMaxWords);
  for (unsigned k = ph.firstWord; k < end; ++k)
    if (ph.positions[k] == token) return int16_t(k);
  return -1;
}

void Vekt_marktok(VektBook* b, VektSearch* s, VektToken* token, uint16_t record) {
  if (token->termWord == 255) return;
  token->termWord = 255;
  uint16_t best = kNoMatchWeight;
  unsigned word = 255;
  forEntries(s, *token, [&](unsigned e) {
    const VektIdEntry& entry = s->ids[e];
    if (entry.wanted != 1 || entry.wordIndex >= s->termWordCount) return;
    if (s->termWords[entry.wordIndex].flags & VEKT_TW_GROUP) return;
    const uint16_t w = Vekt_flagweight(s, entry.flags);
    if (w < best) best = w, word = entry.wordIndex;
  });
  if (best >= kNoMatchWeight) return;
  token->termWord = static_cast<uint8_t>(word);
  bump(s->topicPhrases);
  if (record < b->pos.record) setHitBit(b, s, record);
}

int Vekt_markwords(VektBook* b, VektSearch* s) {
  int marked = 0;
  const int count = lineCount(b);
  for (int i = 1; i < count; ++i) {
    VektToken& t = b->tokens[i];
    t.termWord = 255;
    uint16_t best = kNoMatchWeight;
    forEntries(s, t, [&](unsigned e) {
      const VektIdEntry& entry = s->ids[e];
      if (entry.wanted != 1 || entry.wordIndex >= s->termWordCount) return;
      const uint16_t w = Vekt_flagweight(s, entry.flags);
      if (w < best) best = w, t.termWord = entry.wordIndex;
    });
    if (t.termWord != 255) marked = 1;
  }
  b->pos.lineMatched = 1;
  return marked;
}

void Vekt_markspan(VektSession*, VektBook* b, VektSearch* s, uint16_t token) {
  VektPhraseState& ph = s->phrase;
  VektLineCache* prev = Vekt_linecache(b, VEKT_CACHE_PREV);
  const bool onPrev = ph.startTextLine != b->pos.textLine;
  if (onPrev && ph.startTextLine != prev->pos.textLine)
    Vekt_raise(b->h.session, VEKT_E_PHRASESTATE, b->frame);
  if (onPrev) {
    for (int k = std::max<int>(ph.startToken, 0); k < cacheCount(prev); ++k)
      Vekt_marktok(b, s, &prev->tokens[k], ph.startRecord);
  }
  const int upTo = std::min<int>(token, lineCount(b));
  for (int k = onPrev ? 0 : std::max<int>(ph.startToken, 0); k < upTo; ++k)
    Vekt_marktok(b, s, &b->tokens[k], ph.endRecord);
  ph.lineClass = 0;
}

void Vekt_phrasedone(VektBook* b, VektSearch* s) {
  VektPhraseState& ph = s->phrase;
  if (ph.lineClass == 0) return;
  VektHit& hit = Vekt_pendinghit(s);
  if (ph.score < hit.rank) {
    hit.position = ph.startLine;
    hit.rank = ph.score;
    s->bestAvg = ph.avgWeight;
  }
  bump(s->recPhrases);
  if (ph.firstWord < s->termWordCount) bump(s->termWords[ph.firstWord].df);
  // Both records the phrase spans hold a matching line, also the one the
  // reading has moved into when the phrase ended on the next text line.
  setHitBit(b, s, ph.startRecord);
  setHitBit(b, s, ph.endRecord);
  ph.lineClass = 0;
}

int16_t Vekt_phrasematch(VektSession* session, uint16_t a, int16_t entry, VektBook* b, VektSearch* s) {
  const unsigned count = std::min<unsigned>(s->termWordCount, kMaxWords);
  if (entry < 0 || entry >= int(s->idCount) || !s->termWords) return -1;
  const unsigned w = s->ids[entry].wordIndex;
  if (w >= count || a >= unsigned(lineCount(b))) return -1;
  VektTermWord* tw = s->termWords;

  // 1. The group and its words.
  Attempt at;
  const uint8_t group = tw[w].group;
  at.u = w;
  while (at.u > 0 && tw[at.u - 1].group == group) --at.u;
  at.end = w + 1;
  while (at.end < count && tw[at.end].group == group) ++at.end;
  at.n = at.end - at.u;
  for (unsigned k = at.u; k < at.end; ++k) {
    at.weight[k] = kNoMatchWeight;
    if (tw[k].flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS)) {
      at.pos[k] = -1;
      at.weight[k] = 1;
      ++at.matched;
      if (!(tw[k].flags & VEKT_TW_COMMON)) ++at.needed;
    }
  }

  // 2. A split word starts only at its first part, with all parts in place.
  const VektToken* tokens = b->tokens;
  int tokenEnd = lineCount(b);
  unsigned split = 0;
  if (tw[w].flags & VEKT_TW_SPLIT) {
    split = Vekt_splitmatch(b, s, tokens + a, tokens + tokenEnd, w);
    if (split == 0) return Vekt_phrasepos(b, s, a);
  }

  // 3. The word at the token.
  at.pos[w] = int16_t(a);
  at.last = int16_t(a);
  ++at.matched;
  if (!(tw[w].flags & VEKT_TW_COMMON)) ++at.needed;
  at.weight[w] = Vekt_flagweight(s, s->ids[entry].flags);
  expectAfter(s, at, w);

  // 5. Look ahead within the window.
  const unsigned window = Vekt_phrasewindow(s->mode);
  const bool ordered = s->mode == 1 || s->mode == 2 || s->mode == 5;
  const bool oldFormat = b->version == 1 || b->version == 2;
  const bool singleByte = !Vekt_isdbcs(session ? session->codePage : 0);
  uint8_t lineCls = b->pos.cls;
  VektLineCache* next = Vekt_linecache(b, VEKT_CACHE_NEXT);
  uint32_t gap = 0;
  int crossed = 0;
  bool hasCrossed = false;
  int runMark = -1;
  bool joinerPending = false, joined = false;
  int q = a;
  while (at.matched < at.n && gap < window) {
    if (++q >= tokenEnd) {
      if (lineCls != VEKT_CLASS_TEXT || hasCrossed) break;
      if (!holdsNextText(b, s, next)) {
        SavedReading keep(b);
        Vekt_cacheown(next, s);
        next->tokenCount = static_cast<int16_t>(Vekt_gotxtline(b, s, b->pos.textLine, next->tokens));
        next->pos = b->pos;
      }
      next->pos.lineMatched = 0;
      if (next->tokenCount <= 0 || next->pos.hitTokens == 0) break;
      crossed = tokenEnd;
      hasCrossed = true;
      tokens = next->tokens;
      tokenEnd = cacheCount(next);
      lineCls = VEKT_CLASS_TEXT;
      q = 0;
    }

    // b. The cheapest group word that this token can be.
    const VektToken& tok = tokens[q];
    uint16_t best = kNoMatchWeight;
    int bestWord = -1;
    bool moves = false;
    forEntries(s, tok, [&](unsigned e) {
      const VektIdEntry& ie = s->ids[e];
      const unsigned x = ie.wordIndex;
      if (x < at.u || x >= at.end || ie.wanted != 1) return;
      if (tw[x].flags & VEKT_TW_SPLIT) {
        if (split == 0) {
          const unsigned r = Vekt_splitmatch(b, s, tokens + q, tokens + tokenEnd, x);
          if (r == 0) return;
          split = r;
        }
      }
      const int dist = int(x) - at.p - 1;
      uint32_t cost = Vekt_flagweight(s, ie.flags) + uint32_t(dist < 0 ? -dist : dist) + 2 * gap;
      bool moving = false;
      if (at.pos[x] != 0) {
        cost += 2;
        if (at.pos[x] == int16_t(a) || cost >= at.weight[x]) return;
        moving = true;
      }
      if (cost < best) {
        best = static_cast<uint16_t>(cost);
        bestWord = int(x);
        moves = moving;
      }
    });
    // c. The exact modes keep query order.
    if (ordered && bestWord >= 0 && bestWord != at.p + 1) bestWord = -1;

    bool byWildcard = false;
    if (bestWord < 0) {
      // d. No word here: the token's kind decides what it costs.
      const int16_t kind = Vekt_tokkind(b, &tok, tokens + tokenEnd);
      if (kind != VEKT_KIND_JOINER && !joinerPending) joined = false;
      int cost = kind;
      switch (kind) {
        case VEKT_KIND_TAG:
          cost = 0;
          joined = false;
          runMark = -1;
          break;
        case VEKT_KIND_JOINER:
          if (oldFormat && runMark >= 0) at.free = runMark;
          joinerPending = true;
          cost = 0;
          break;
        case VEKT_KIND_SENTENCE:
          runMark = -1;
          if (lineCls == VEKT_CLASS_TEXT || lineCls == VEKT_CLASS_TITLE)
            cost = s->mode == 4 ? int(window) + 1 : 8;
          else
            cost = 1;
          break;
        default:  // a word, or a spacing marker read as one
          if (kind == VEKT_KIND_MARK2 || kind == VEKT_KIND_MARK1JOIN) {
            if (oldFormat) {
              if (runMark >= 0) at.free = runMark;
              cost = 0;
            }
          }
          if (at.free >= 0) {
            bestWord = at.free;
            byWildcard = true;
            at.wildcard = 1;
            runMark = at.free;
          } else {
            runMark = -1;
            if (joinerPending) {
              if (singleByte) --cost;
              joinerPending = false;
              if (joined)
                cost = 0;
              else
                joined = true;
            }
          }
          break;
      }
      if (bestWord < 0) {
        // The gap never goes below 0 (a marker after a joiner may lower it).
        gap = cost < 0 && uint32_t(-cost) > gap ? 0 : uint32_t(int64_t(gap) + cost);
        continue;
      }
    } else {
      runMark = -1;
    }

    // e. Place the word.
    const int16_t here = int16_t(q + crossed);
    at.pos[bestWord] = here;
    at.last = here;
    if (byWildcard) {
      at.weight[bestWord] = 1;
    } else {
      at.weight[bestWord] = best;
      if (!moves && !(tw[bestWord].flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS))) {
        ++at.matched;
        if (!(tw[bestWord].flags & VEKT_TW_COMMON)) ++at.needed;
      }
    }
    if (split != 0 && unsigned(bestWord) >= split) split = 0;
    expectAfter(s, at, unsigned(bestWord));
    gap = 0;
    joinerPending = joined = false;
  }

  // 6. Completion.
  if (at.needed >= tw[at.u].usable) {
    uint32_t sum = 0;
    for (unsigned k = at.u; k < at.end; ++k) sum += at.weight[k];
    const uint32_t avg = sum / at.n;
    const uint32_t f = std::max<uint32_t>(avg + b->pos.cls, 1);
    const uint16_t gain = static_cast<uint16_t>(192 / f);
    if (group < std::size(s->gain))
      s->gain[group] = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(s->gain[group]) + gain, kGainMax));
    // groups-with-hits has room for groups 0 to 63.
    if (group < 64) setBit(s->groupsHit, group);
    const uint16_t termWeight = tw[at.u].weight;
    if (uint32_t(s->topicWeight) * termWeight == 0) return -1;
    // Weights stay below 33 and classes below 17, so the score fits.
    const uint16_t score = static_cast<uint16_t>(f * 256 / termWeight);

    VektPhraseState& ph = s->phrase;
    if (ph.lineClass != 0 && score < ph.score) {
      const uint8_t oldGroup = static_cast<uint8_t>(ph.group);
      const uint16_t oldGain = ph.gain;
      Vekt_markspan(session, b, s, a);
      if (oldGroup < std::size(s->gain)) s->gain[oldGroup] -= std::min(s->gain[oldGroup], oldGain);
    }
    if (ph.lineClass == 0) {
      ph.topic = b->pos.topic;
      ph.lineClass = b->pos.cls;
      ph.startLine = static_cast<uint16_t>(b->pos.line - 1);
      ph.startTextLine = b->pos.textLine;
      ph.startLineTokens = static_cast<int16_t>(lineCount(b));
      ph.startToken = int16_t(a);
      ph.startRecord = b->pos.record;
      ph.gain = gain;
      if (hasCrossed && at.last >= crossed) {
        ph.endTextLine = next->pos.textLine;
        ph.endRecord = next->pos.record;
        ph.endToken = int16_t(at.last - crossed);
      } else {
        ph.endTextLine = b->pos.textLine;
        ph.endRecord = b->pos.record;
        ph.endToken = at.last;
      }
      ph.firstWord = static_cast<uint16_t>(at.u);
      ph.group = group;
      ph.groupSize = static_cast<uint16_t>(at.n);
      std::copy(std::begin(at.pos), std::end(at.pos), std::begin(ph.positions));
      ph.wildcard = at.wildcard;
      ph.avgWeight = static_cast<uint16_t>(avg);
      ph.score = score;
    }
  }

  // 7. What the token is in the pending phrase.
  return Vekt_phrasepos(b, s, a);
}

void Vekt_matchline(VektSession* session, VektBook* b, VektSearch* s) {
  if (b->pos.lineMatched) return;
  b->pos.lineMatched = 1;
  if (b->pos.hitTokens == 0 || b->tokenCount <= 0) {
    Vekt_phrasedone(b, s);
    return;
  }
  const int count = lineCount(b);
  for (int i = 0; i < count; ++i) {
    VektToken& t = b->tokens[i];
    if (t.idIndex >= 0) {
      t.termWord = 255;
      forEntries(s, t, [&](unsigned e) {
        if (s->ids[e].wanted != 1) return;
        const int16_t r = Vekt_phrasematch(session, uint16_t(i), int16_t(e), b, s);
        if (r >= 0) b->tokens[i].termWord = static_cast<uint8_t>(r);
      });
    } else if (s->phrase.lineClass != 0 && s->phrase.wildcard) {
      const int16_t r = Vekt_phrasepos(b, s, i);
      if (r >= 0) t.termWord = static_cast<uint8_t>(r);
    }
    const VektPhraseState& ph = s->phrase;
    if (ph.lineClass != 0 && ph.endTextLine == b->pos.textLine && i >= ph.endToken) Vekt_phrasedone(b, s);
  }
}
