// evalterm3.cpp - term evaluation and ranking of version 3 books: group
// cursors, the walk over matching positions, hit counting and rank records.
#include "search/evalterm3.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "query/termids.h"
#include "search/phrase.h"
#include "search/ranking.h"
#include "storage/bytes.h"
#include "storage/occlists.h"
#include "storage/offsets.h"
#include "storage/position.h"
#include "text/lines.h"
#include "text/offsetline.h"

namespace {

unsigned groupCount(const VektSearch* s) { return std::min<unsigned>(s->maxGroup, kVektGroupsMax); }

void setRecordBit(const VektBook* b, VektSearch* s, int32_t r) {
  if (s->hitBits && r > 0 && unsigned(r) <= b->recordCount) setBit(s->hitBits, unsigned(r));
}

// Whether hits at a position of range class cls count: index entries need
// where-flag 0x02, titles 0x04, text 0x08; header positions go on.
bool whereCounts(const VektSearch* s, uint8_t cls) {
  return !((cls == 1 && !(s->where & 0x02)) || (cls == 3 && !(s->where & 0x04)) ||
           (cls == 8 && !(s->where & 0x08)));
}

bool inFilter(const VektSearch* s, unsigned t) {
  if (s->filterCount == 0) return true;
  return t < s->filterCount && s->filterBits && bitOf(s->filterBits, t);
}

// Gives back the term's cursor lists and rank list, and points the pending
// hit at the search's own record again, however the evaluation ends.
class TermLists {
 public:
  TermLists(VektSession* session, VektSearch* s) : session_(session), s_(s) {}
  TermLists(const TermLists&) = delete;
  TermLists& operator=(const TermLists&) = delete;
  ~TermLists() {
    freeCursors();
    s_->rankCount = 0;
    s_->pendingRank = nullptr;
    s_->pendingPtr = &s_->pendingHit;
  }
  void freeCursors() {
    if (!s_->groupRecs) return;
    for (unsigned g = 1; g <= groupCount(s_); ++g) Vekt_cursorfree(&s_->groupRecs[g].cursors);
  }

 private:
  VektSession* session_;
  VektSearch* s_;
};

// Puts the book's reading position back however the walk ends.
struct KeepPosition {
  VektBook* b;
  VektPosition saved;
  ~KeepPosition() { b->pos = saved; }
};

// The rank record's copy of the search's hits in topic and gains.
void storeRank(VektSearch* s) {
  VektRankRec* rec = s->pendingRank;
  if (!rec) return;
  rec->hitsInTopic = s->hitsInTopic;
  std::copy(s->gain + 1, s->gain + 1 + kVektGroupsMax, rec->gain);
}

// The rank record of a topic that has one.
VektRankRec* rankOf(VektSearch* s, unsigned t) { return &s->rankRecs[s->rankIndex[t]]; }

// Topics with a hit record, in book order, as hits ranked by topic number.
void bookOrderHits(VektSession* session, VektBook* b, VektSearch* s) {
  for (unsigned t = 1; t <= b->topicCount; ++t) {
    const unsigned first = std::max(1u, Vekt_topicrec(b, t));
    const unsigned end = std::min(Vekt_topicrec(b, t + 1), unsigned(b->recordCount) + 1);
    bool hit = false;
    for (unsigned r = first; r < end && !hit; ++r) hit = bitOf(s->hitBits, r);
    if (!hit) continue;
    uint32_t position = 0;
    if (s->rankIndex && s->rankIndex[t]) {
      position = rankOf(s, t)->hit.position;
    }
    s->pendingPtr = &s->pendingHit;
    s->pendingHit = VektHit{t, position, static_cast<uint16_t>(t), 0};
    Vekt_hitadd(session, s);
  }
}

// Whether a word of this id may be the tag of a line whose words are posted
// in a range of class `range`: index entries in the index-entry range,
// titles and headings in the title range, references in the text range (a
// text line's tag is a blank, which no query word is).
bool tagOfRange(VektBook* b, const uint8_t* id, uint8_t range) {
  switch (Vekt_idclass(b, id)) {
    case VEKT_CLASS_INDEX: return range == VEKT_CLASS_INDEX;
    case VEKT_CLASS_TITLE:
    case VEKT_CLASS_HEADING: return range == VEKT_CLASS_TITLE;
    case VEKT_CLASS_REFERENCE: return range == VEKT_CLASS_TEXT;
    default: return false;
  }
}

// Whether the hit at position p (range class `range`) can be shown on its
// line: a line's first token, its tag, is never a hit, so where every word
// at p may be the tag of its line (a wildcard taking the headings' "sh.N",
// a title word that begins with "st"), the line must hold one of the term's
// words elsewhere. Only those positions read their line.
bool shownAt(VektBook* b, VektSearch* s, uint32_t p, uint8_t range, int32_t r, unsigned t) {
  for (unsigned g = 1; g <= groupCount(s); ++g) {
    const VektGroupRec& gr = s->groupRecs[g];
    if (gr.nextMatch != p || gr.firstWord == 255) continue;
    if (!gr.tagWords) return true;
    const unsigned end = std::min<unsigned>(gr.firstWord + gr.wordCount, s->termWordCount);
    for (unsigned i = gr.firstWord; i < end; ++i) {
      const VektWordRec& wr = s->wordRecs[i];
      if (!wr.usable || wr.nextPos != p) continue;
      for (unsigned k = 0; k < wr.cursorCount; ++k) {
        const VektOccCursor* c = Vekt_cursorat(&gr.cursors, uint32_t(wr.firstCursor) + k);
        if (c && c->position == p && !tagOfRange(b, c->id, range)) return true;
      }
    }
  }
  if (Vekt_offword(b, s, unsigned(r), t, p) != 0) return false;
  Vekt_markhits(b, s);
  return Vekt_markwords(b, s) == 1;
}

}  // namespace

int Vekt_groupinit(VektSession*, VektBook* b, VektSearch* s, unsigned g, uint32_t* lowest) {
  VektGroupRec& gr = s->groupRecs[g];
  gr.window = 1;
  gr.firstWord = 255;
  gr.nextMatch = 0;
  gr.wordCount = 0;
  gr.plainWords = 0;
  gr.tagWords = 0;
  *lowest = 0xFFFF;
  VektTermWord* tw = s->termWords;
  const unsigned count = s->termWordCount;
  unsigned first = 0;
  while (first < count && tw[first].group != g) ++first;
  if (first >= count) return 1;
  gr.firstWord = static_cast<uint8_t>(first);
  const unsigned T = Vekt_bitlen(s->positions / 8);

  unsigned end = first;
  for (; end < count && tw[end].group == g; ++end) {
    if (tw[end].flags & VEKT_TW_NOIDS) gr.window = 2;
    if (!(tw[end].flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS))) {
      ++gr.plainWords;
    } else {
      tw[end].flags |= VEKT_TW_COMMON;
      tw[end].df = static_cast<int16_t>(std::min<unsigned>(unsigned(b->recordCount) + 1, 0x7FFF));
    }
    ++gr.wordCount;
  }
  // Every word of a multi-word group is significant here (the linguistic
  // library's test always answers so).
  const unsigned usable = gr.plainWords;
  for (unsigned i = first; i < end; ++i) {
    if (gr.wordCount > 1) tw[i].flags |= VEKT_TW_GROUP;
    s->wordRecs[i].usable = (tw[i].flags & VEKT_TW_COMMON) ? 0 : 1;
  }

  for (unsigned i = first; i < end; ++i) {
    VektWordRec& wr = s->wordRecs[i];
    tw[i].usable = static_cast<uint8_t>(usable);
    wr.firstCursor = 0;
    wr.cursorCount = 0;
    wr.nextPos = 0;
    if (!wr.usable) continue;
    uint64_t total = 0;
    for (unsigned e = 0; e < s->idCount; ++e) {
      const VektIdEntry& id = s->ids[e];
      if (id.wordIndex != i || id.wanted != 1) continue;
      VektOccCursor c{};
      std::memcpy(c.id, id.id, 3);
      uint32_t length = 0;
      if (Vekt_occlocate(b, &c, &length) != 0) continue;
      if (gr.cursors.count >= 0x7FFF) break;  // cursor numbers are 15-bit
      const uint32_t n = Vekt_cursoradd(b, &gr.cursors, c);
      if (Vekt_idclass(b, c.id) != VEKT_CLASS_CONTROL) gr.tagWords = 1;
      if (wr.cursorCount == 0) wr.firstCursor = static_cast<int16_t>(n);
      total += length;
      ++wr.cursorCount;
    }
    tw[i].df = static_cast<int16_t>(std::min<uint64_t>(total, 0x7FFF));
    *lowest = static_cast<uint32_t>(std::min<uint64_t>(*lowest, total));
    if (total == 0) return 1;
  }
  const unsigned j = Vekt_bitlen(*lowest);
  tw[first].weight = static_cast<uint8_t>(j < T ? T - j : 1);
  return 0;
}

uint32_t Vekt_groupnext(VektSession*, VektBook* b, VektSearch* s, uint32_t p, unsigned g) {
  VektGroupRec& gr = s->groupRecs[g];
  if (p < gr.nextMatch) return gr.nextMatch;
  gr.nextMatch = kVektOccEnd;
  if (gr.firstWord == 255) return gr.nextMatch;
  const unsigned first = gr.firstWord, end = std::min<unsigned>(first + gr.wordCount, s->termWordCount);
  uint32_t x = p;
  while (x != kVektOccEnd) {
    uint32_t m = kVektOccEnd;
    for (unsigned i = first; i < end; ++i) {
      if (!s->wordRecs[i].usable) continue;
      s->wordRecs[i].nextPos = Vekt_occseek(b, s, i, x, &gr.cursors);
      m = std::min(m, s->wordRecs[i].nextPos);
    }
    if (m == kVektOccEnd) break;
    bool all = true;
    for (unsigned i = first; i < end && all; ++i)
      if (s->wordRecs[i].usable && s->wordRecs[i].nextPos - m > gr.window) all = false;
    if (all) {
      gr.nextMatch = m;
      break;
    }
    x = m;
  }
  return gr.nextMatch;
}

uint32_t Vekt_nextcand(VektSession* session, VektBook* b, VektSearch* s, uint32_t p) {
  uint32_t best = kVektOccEnd;
  for (unsigned g = 1; g <= groupCount(s); ++g) best = std::min(best, Vekt_groupnext(session, b, s, p, g));
  return best;
}

VektRankRec* Vekt_rankrec(VektSession* session, VektBook* b, VektSearch* s, unsigned t) {
  // The index holds the record's number less one (the placeholder is record
  // 1), so that 65535 topics still fit 16 bits; 0 means none.
  if (s->rankIndex[t] == 0) {
    Vekt_topicweight(session, b, s, static_cast<uint16_t>(t));
    if (s->rankCount >= s->rankCap) {
      const uint32_t cap = s->rankCap + 256;
      auto* grown = static_cast<VektRankRec*>(std::realloc(s->rankRecs, size_t(cap) * sizeof(VektRankRec)));
      if (!grown) Vekt_raise(session, VEKT_E_NOMEM, b->frame);
      s->rankRecs = grown;
      s->rankCap = cap;
    }
    VektRankRec& rec = s->rankRecs[s->rankCount];
    rec = VektRankRec{};
    rec.hit = s->pendingHit;
    rec.topicWeight = s->topicWeight;
    s->rankIndex[t] = static_cast<uint16_t>(s->rankCount++);
  }
  VektRankRec* rec = rankOf(s, t);
  s->pendingRank = rec;
  s->pendingPtr = &rec->hit;
  s->hitsInTopic = rec->hitsInTopic;
  s->topicWeight = rec->topicWeight;
  std::copy(rec->gain, rec->gain + kVektGroupsMax, s->gain + 1);
  return rec;
}

void Vekt_rankreset(VektSession* session, VektBook* b, VektSearch* s) {
  const size_t bytes = (size_t(b->topicCount) + 1) * sizeof(uint16_t);
  if (!s->rankIndex)
    s->rankIndex = static_cast<uint16_t*>(Vekt_alloc(session, b->frame, bytes));
  else
    std::memset(s->rankIndex, 0, bytes);
  s->rankCount = 1;  // the placeholder, so that 0 in the index means none
}

int Vekt_scoretopic(VektSession* session, VektBook* b, VektSearch* s, uint32_t p, uint16_t* lineHit) {
  *lineHit = 0;
  uint8_t cls = 0;
  if (Vekt_offclass(b, p, &cls) != 0) return VEKT_E_OFFTOPIC;
  if (!whereCounts(s, cls)) return 0;
  s->phrase.lineClass = 0;
  const int32_t r = Vekt_offrec(b, s, p);
  if (r <= 0) return 0;
  const unsigned t = Vekt_rectopic(b, unsigned(r));
  if (t == 0 || t > b->topicCount || !inFilter(s, t)) return 0;
  Vekt_rankrec(session, b, s, t);
  if (!s->rank && s->hitsInTopic > 0) {
    setRecordBit(b, s, r);
    return 0;
  }
  const int e = Vekt_offword(b, s, unsigned(r), t, p);
  if (e != 0) return e;
  Vekt_matchline(session, b, s);
  Vekt_cachesave(b, Vekt_linecache(b, VEKT_CACHE_PREV), s);
  Vekt_nextline(session, b, s);
  if (s->recPhrases != 0) {
    s->hitsInTopic =
        static_cast<uint16_t>(std::min<uint32_t>(uint32_t(s->hitsInTopic) + uint16_t(s->recPhrases), 0xFFFF));
    s->recPhrases = 0;
    setRecordBit(b, s, r);
    *lineHit = 1;
  }
  storeRank(s);
  return 0;
}

void Vekt_scoretopic4(VektSession* session, VektBook* b, VektSearch* s, uint32_t p) {
  // Region weights rank the ranges the where-flags let in, as the other modes
  // count them: a topic whose best position lay in a range left out would be
  // listed with a hit line that the walk and the masks never show.
  uint8_t cls = 0;
  if (Vekt_offclass(b, p, &cls) == 0 && !whereCounts(s, cls)) return;
  s->phrase.lineClass = 0;
  const int32_t r = Vekt_offrec(b, s, p);
  if (r <= 0) return;
  const unsigned t = Vekt_rectopic(b, unsigned(r));
  if (t == 0 || t > b->topicCount || !inFilter(s, t)) return;
  if (!shownAt(b, s, p, cls, r, t)) return;
  if (!s->rank) {
    setRecordBit(b, s, r);
    return;
  }
  VektRankRec* rec = Vekt_rankrec(session, b, s, t);
  const unsigned w = p <= b->rangeEnd1 ? 8 : p <= b->rangeEnd3 ? 5 : p <= b->rangeEnd8 ? 1 : 32;
  for (unsigned g = 1; g <= groupCount(s); ++g) {
    if (s->groupRecs[g].nextMatch != p) continue;
    setRecordBit(b, s, r);
    s->gain[g] = static_cast<uint16_t>(std::min<unsigned>(s->gain[g] + w, kVektScoreMax));
    if (g < kVektGroupsMax) setBit(s->groupsHit, g);
    if (s->hitsInTopic < 0xFFFF) ++s->hitsInTopic;
    const uint16_t q = static_cast<uint16_t>(32 / w);
    if (q < rec->hit.rank) {
      rec->hit.rank = q;
      rec->hit.position = p;
      s->matchKind = 3;
    }
  }
  storeRank(s);
}

void Vekt_rankweights(VektSession* session, VektBook* b, VektSearch* s) {
  const unsigned groups = groupCount(s);
  unsigned c[kVektGroupsMax + 1] = {};
  for (unsigned t = 1; t <= b->topicCount; ++t) {
    if (!s->rankIndex[t]) continue;
    const VektRankRec* rec = rankOf(s, t);
    for (unsigned g = 1; g <= groups; ++g)
      if (rec->gain[g - 1] != 0) ++c[g];
  }
  const unsigned W = Vekt_bitlen(b->topicCount);
  unsigned w[kVektGroupsMax + 1] = {};
  for (unsigned g = 1; g <= groups; ++g) w[g] = W + 1 - Vekt_bitlen(c[g]);
  for (unsigned t = 1; t <= b->topicCount; ++t) {
    if (!s->rankIndex[t]) continue;
    VektRankRec* rec = Vekt_rankrec(session, b, s, t);
    uint64_t sum = 0;
    for (unsigned g = 1; g <= groups; ++g) sum += uint64_t(w[g]) * s->gain[g];
    const unsigned score = static_cast<unsigned>(std::min<uint64_t>(sum, kVektScoreMax));
    if (score == 0) continue;
    rec->hit.rank =
        static_cast<uint16_t>((kVektScoreMax / score) * 16 / std::max<unsigned>(rec->topicWeight, 1));
    s->phrase.lineClass = 0;
    Vekt_topicdone(session, b, s);
  }
}

unsigned Vekt_hittopics(VektBook* b, const VektSearch* s) {
  if (!s->hitBits) return 0;
  unsigned n = 0;
  for (unsigned t = 1; t <= b->topicCount; ++t) {
    const unsigned end = std::min(Vekt_topicrec(b, t + 1), unsigned(b->recordCount) + 1);
    for (unsigned r = std::max(1u, Vekt_topicrec(b, t)); r < end; ++r)
      if (bitOf(s->hitBits, r)) {
        ++n;
        break;
      }
  }
  return n;
}

int Vekt_evalterm3(VektSession* session, VektBook* b, VektSearch* s, uint16_t hitLimit, uint16_t* hits) {
  Vekt_termids(b, s);
  std::free(s->hitBits);
  s->hitBits = nullptr;
  s->hitBits = static_cast<uint8_t*>(Vekt_alloc(session, b->frame, b->recMapBytes));
  if (s->idCount == 0) {
    Vekt_rankinit(session, b, s);
    *hits = 0;
    return 0;
  }
  Vekt_sortids(b, s);
  // A book without occurrence lists has no statistics either: no word occurs.
  s->positions = 0;
  if (b->keyDirOffset != 0) {
    uint8_t stats[kVektGroupEntry];
    Vekt_dirstats(b, stats);
    s->positions = Vekt_getu32(stats + kVektGroupEnd8);
  }

  const unsigned groups = groupCount(s);
  std::free(s->groupRecs);
  s->groupRecs = nullptr;
  s->groupRecs =
      static_cast<VektGroupRec*>(Vekt_alloc(session, b->frame, (groups + 1) * sizeof(VektGroupRec)));
  std::free(s->wordRecs);
  s->wordRecs = nullptr;
  s->wordRecs = static_cast<VektWordRec*>(
      Vekt_alloc(session, b->frame, (size_t(s->termWordCount) + 1) * sizeof(VektWordRec)));
  TermLists lists(session, s);

  uint64_t total = 0;
  for (unsigned g = 1; g <= groups; ++g) {
    uint32_t lowest = 0;
    if (Vekt_groupinit(session, b, s, g, &lowest) == 0) total += lowest;
  }
  if (s->filterCount != 0 && hitLimit != 0 && total > uint32_t(hitLimit) * 5 / 8 && !s->library) {
    Vekt_rankinit(session, b, s);
    *hits = static_cast<uint16_t>(std::min<uint64_t>(total, 0xFFFF));
    return VEKT_E_HITLIMIT;
  }
  if (Vekt_rankinit(session, b, s) == 0) {
    *hits = 0;
    return 0;
  }
  Vekt_rankreset(session, b, s);
  const KeepPosition keeper{b, b->pos};

  int result = 0;
  for (uint32_t p = 0;;) {
    p = Vekt_nextcand(session, b, s, p);
    if (p == kVektOccEnd) break;
    if (s->mode == 4) {
      if (s->library) {
        // The library search only asks in which region the first match lies.
        if (p <= b->rangeEnd1 && (s->where & 0x02))
          s->region = 8;
        else if (p <= b->rangeEnd3 && (s->where & 0x04))
          s->region = 4;
        else if (p <= b->rangeEnd8 && (s->where & 0x08))
          s->region = 1;
        break;
      }
      Vekt_scoretopic4(session, b, s, p);
    } else {
      uint16_t lineHit = 0;
      result = Vekt_scoretopic(session, b, s, p, &lineHit);
      if (result != 0) break;
    }
  }
  lists.freeCursors();
  if (s->rank)
    Vekt_rankweights(session, b, s);
  else
    bookOrderHits(session, b, s);
  if (!s->library) *hits = s->hitCount;
  return result;
}
