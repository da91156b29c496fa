// ranking.cpp - the hit list, topic weights and the rank arithmetic of
// version 1/2 terms (the walk over the candidate topics is ranktopics.cpp).
#include "search/ranking.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/position.h"

namespace {

// Grows a hit block of `cap` entries by one step, zeroing the new entries.
// False (block unchanged) when memory is exhausted.
bool growHits(VektHit*& hits, uint32_t& cap) {
  const uint64_t want = uint64_t(cap) + kVektHitStep;
  if (want > SIZE_MAX / sizeof(VektHit)) return false;
  auto* grown = static_cast<VektHit*>(std::realloc(hits, size_t(want) * sizeof(VektHit)));
  if (!grown) return false;
  std::memset(grown + cap, 0, kVektHitStep * sizeof(VektHit));
  hits = grown;
  cap = static_cast<uint32_t>(want);
  return true;
}

}  // namespace

unsigned Vekt_bitlen(uint32_t x) { return x <= 1 ? 1u : unsigned(std::bit_width(x)); }

void Vekt_hitsinit(VektSession* session, VektSearch* s, const VektFrame& frame) {
  if (s->hits) {
    std::memset(s->hits, 0, size_t(s->hitCap) * sizeof(VektHit));
  } else {
    s->hits = static_cast<VektHit*>(Vekt_alloc(session, frame, kVektHitStep * sizeof(VektHit)));
    s->hitCap = kVektHitStep;
  }
  s->hitEnd = 0;
  s->rankCursor = 0;
}

void Vekt_hitadd(VektSession* session, VektSearch* s) {
  if (!s->hits || s->hitEnd >= s->hitCap) {
    if (!s->hits) s->hitCap = s->hitEnd = 0;
    if (!growHits(s->hits, s->hitCap)) {
      VektFrame fallback;
      fallback.set("Vekt_hitadd");
      Vekt_raise(session, VEKT_E_NOMEM, s->book ? s->book->frame : fallback);
    }
  }
  s->hits[s->hitEnd++] = Vekt_pendinghit(s);
  if (s->hitCount < 0xFFFF) ++s->hitCount;
}

int Vekt_hitadd2(VektSession*, VektHitList* list, const VektHit& hit) {
  if (!list->hits) list->cap = list->end = 0;
  if (list->end >= list->cap && !growHits(list->hits, list->cap)) return 1;
  list->hits[list->end++] = hit;
  ++list->count;
  return 0;
}

uint16_t Vekt_rankinit(VektSession* session, VektBook* b, VektSearch* s) {
  for (uint8_t* cache : b->lineCache)
    if (cache) std::memset(cache, 0, kVektLineCache);
  std::memset(s->groupsHit, 0, sizeof s->groupsHit);
  Vekt_hitsinit(session, s, b->frame);
  s->pendingPtr = &s->pendingHit;
  s->pendingHit = VektHit{0, 0, kVektNoRank, 0};
  s->hitCount = 0;
  s->topicWeight = 1;
  s->recPhrases = 0;
  s->topicPhrases = 0;
  // A phrase left pending by an earlier term names that term's words.
  s->phrase.lineClass = 0;
  s->phrasePtr = &s->phrase;

  // Upper-case letters in the query make case variants weigh more.
  VektWchar lower[kVektQueryMax + 2];
  std::copy(std::begin(s->query), std::end(s->query), lower);
  lower[kVektQueryMax + 1] = 0;
  VektWchar asked[kVektQueryMax + 2];
  std::copy(std::begin(lower), std::end(lower), asked);
  Vekt_lowerz(session, lower);
  s->hasUpper = Vekt_wstrcmp(asked, lower) != 0 ? 1 : 0;

  uint16_t best = 0;
  if (s->termWords)
    for (unsigned i = 0; i < s->termWordCount; ++i) best = std::max<uint16_t>(best, s->termWords[i].weight);
  return best;
}

void Vekt_topicweight(VektSession*, VektBook* b, VektSearch* s, uint16_t topic) {
  s->pendingHit = VektHit{topic, 0, kVektNoRank, 0};
  std::fill(std::begin(s->gain), std::end(s->gain), uint16_t(0));
  const unsigned first = Vekt_topicrec(b, topic);
  const unsigned next = Vekt_topicrec(b, unsigned(topic) + 1);
  // A topic the file gives no records (or a damaged T2) counts as one record.
  const unsigned size = next > first ? next - first : 1;
  const unsigned n = uint16_t(b->recordCount / size);
  s->topicWeight = static_cast<uint16_t>(Vekt_bitlen(n));
}

uint16_t Vekt_topicscore(const VektSearch* s) {
  uint32_t sum = 0;
  unsigned w = 0;
  const unsigned last = std::min<unsigned>(s->maxGroup, kVektGroupsMax);
  for (unsigned c = 1; c <= last && w < s->termWordCount; ++c) {
    sum += uint32_t(s->gain[c]) * s->termWords[w].weight;
    while (w < s->termWordCount && s->termWords[w].group == c) ++w;
  }
  return static_cast<uint16_t>(std::min(sum, kVektScoreMax));
}

uint16_t Vekt_scorerank(uint32_t score, uint32_t topicWeight) {
  const uint64_t product = uint64_t(score) * topicWeight;
  if (product == 0) return kVektRankMax;
  return static_cast<uint16_t>(std::min<uint64_t>(kVektRankScale / product, kVektRankMax));
}
