// ranktopics.cpp - the ranking walk of a version 1/2 term over its candidate
// records, topic by topic, and the closing of a topic into its hit.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "search/phrase.h"
#include "search/ranking.h"
#include "storage/bytes.h"
#include "storage/position.h"

namespace {

// Puts the book's reading position back however the ranking ends.
class PositionKeeper {
 public:
  explicit PositionKeeper(VektBook* b) : b_(b), saved_(b->pos) {}
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;
  ~PositionKeeper() { b_->pos = saved_; }

 private:
  VektBook* b_;
  VektPosition saved_;
};

// Records [first, end) of a topic, kept inside 1 .. record count whatever T2
// says.
struct RecordRange {
  unsigned first;
  unsigned end;
};

RecordRange topicRecords(VektBook* b, unsigned t) {
  const unsigned limit = unsigned(b->recordCount) + 1;
  const unsigned first = std::clamp(Vekt_topicrec(b, t), 1u, limit);
  const unsigned end = std::clamp(Vekt_topicrec(b, t + 1), first, limit);
  return {first, end};
}

// The end of the header topic's records: the first record of the topic
// that starts first.
unsigned headerEnd(VektBook* b) {
  unsigned end = topicRecords(b, 1).first;
  if (!Vekt_topicsordered(b))
    for (unsigned t = 2; t <= b->topicCount; ++t) end = std::min(end, topicRecords(b, t).first);
  return end;
}

// Whether topic t takes part under the search's topic filter.
bool inFilter(const VektSearch* s, unsigned t) {
  if (s->filterCount == 0) return true;
  return t < s->filterCount && s->filterBits && bitOf(s->filterBits, t);
}

// Reads candidate record r of the current topic through the line matcher.
// Result: the record held a phrase.
bool readRecord(VektSession* session, VektBook* b, VektSearch* s, unsigned r) {
  const auto record = static_cast<uint16_t>(r);
  Vekt_loadrec(session, b, s, record);
  Vekt_prevline(session, b, s);
  while (b->tokenCount >= 0) {
    Vekt_matchline(session, b, s);
    // In book order the first line with a phrase is enough. The line goes to
    // the previous-line cache as the next load would have put it there: a
    // phrase pending on it may be dropped for a better one on the next text
    // line, which re-marks it through that cache.
    if (b->pos.hitTokens > 0 && s->recPhrases != 0 && s->rank == 0) {
      Vekt_cachesave(b, Vekt_linecache(b, VEKT_CACHE_PREV), s);
      break;
    }
    Vekt_loadrec(session, b, s, record);
  }
  Vekt_nextline(session, b, s);
  return s->recPhrases != 0;
}

// First record from `from` below `end` whose bit is set, else end; runs of
// clear bits are passed over a word at a time.
unsigned nextBit(const uint8_t* map, unsigned from, unsigned end) {
  unsigned r = from;
  while (r < end) {
    if ((r & 63) == 0 && r + 64 <= end) {
      uint64_t word;
      std::memcpy(&word, map + (r >> 3), sizeof word);
      if (word == 0) {
        r += 64;
        continue;
      }
    }
    if (map[r >> 3] == 0) {
      r = (r | 7) + 1;
      continue;
    }
    if (bitOf(map, r)) return r;
    ++r;
  }
  return end;
}

// The first topic after `after` (0: from the start) that holds a candidate
// record, or topic count + 1. Only for books whose topics are in order
// (Vekt_topicsordered); the header topic's records are never candidates.
unsigned nextCandidateTopic(VektBook* b, const uint8_t* cand, unsigned after) {
  const unsigned end = unsigned(b->recordCount) + 1;
  const unsigned from = after == 0 ? topicRecords(b, 1).first : topicRecords(b, after).end;
  const unsigned r = nextBit(cand, from, end);
  return r < end ? Vekt_rectopic(b, r) : unsigned(b->topicCount) + 1;
}

}  // namespace

void Vekt_topicdone(VektSession* session, VektBook* b, VektSearch* s) {
  if (s->phrasePtr && s->phrasePtr->lineClass != 0) Vekt_phrasedone(b, s);
  VektHit& hit = Vekt_pendinghit(s);
  if (hit.position == 0) return;
  const unsigned last = std::min<unsigned>(s->termWordCount, kVektGroupsMax);
  unsigned groups = 0;
  for (unsigned g = 1; g <= last; ++g)
    if (s->gain[g] != 0) ++groups;
  // No group with a gain (gains taken back by dropped phrases): the rank
  // stays undivided rather than divided by zero.
  if (groups > 1) hit.rank = static_cast<uint16_t>(hit.rank / groups);
  Vekt_hitadd(session, s);
}

int Vekt_ranktopics(VektSession* session, VektBook* b, VektSearch* s, uint8_t* topicBits) {
  PositionKeeper keeper(b);
  b->pos.topic = 0;  // the first candidate topic is positioned afresh
  uint8_t* cand = s->hitBits;
  if (!cand) return 0;
  // Records that hold part of a phrase completed while another record was
  // read (its end line, or a first line read ahead) keep their bit.
  std::vector<uint8_t> keep(b->recMapBytes);
  struct KeepBits {
    VektSearch* s;
    ~KeepBits() { s->keepBits = nullptr; }
  } keeping{s};
  s->keepBits = keep.data();
  // The header topic is never a hit topic: its records (the header's words
  // are indexed too) are no candidates, so that no walk stops there.
  for (unsigned r = 1, end = headerEnd(b); r < end; ++r) clearBit(cand, r);

  // Books whose topics are in order: only the topics that hold a candidate
  // record; otherwise every topic in turn.
  const bool ordered = Vekt_topicsordered(b);
  for (unsigned t = ordered ? nextCandidateTopic(b, cand, 0) : 1; t <= b->topicCount;
       t = ordered ? nextCandidateTopic(b, cand, t) : t + 1) {
    const RecordRange range = topicRecords(b, t);
    if (!inFilter(s, t)) {
      for (unsigned r = range.first; r < range.end; ++r) clearBit(cand, r);
      continue;
    }
    s->pendingHit.position = 0;
    s->topicPhrases = 0;
    // The phrase that closing the last topic completed was counted for it.
    s->recPhrases = 0;
    bool closed = false;
    for (unsigned r = range.first; r < range.end && !closed; ++r) {
      if (!bitOf(cand, r)) continue;
      if (t != b->pos.topic) {
        if (Vekt_settopic(b, t) != 0) return VEKT_E_NOPOS;
        Vekt_topicweight(session, b, s, static_cast<uint16_t>(t));
      }
      if (!readRecord(session, b, s, r)) {
        if (!bitOf(keep.data(), r)) clearBit(cand, r);
        continue;
      }
      s->topicPhrases = static_cast<int16_t>(std::min<int>(int(s->topicPhrases) + s->recPhrases, INT16_MAX));
      s->recPhrases = 0;
      if (s->rank == 0) {
        s->pendingHit.rank = static_cast<uint16_t>(t);
        Vekt_topicdone(session, b, s);
        setBit(topicBits, t);
        closed = true;
      }
    }
    if (closed || s->rank == 0 || s->topicPhrases == 0) continue;

    const uint16_t score = Vekt_topicscore(s);
    if (score == 0) continue;
    if (s->topicWeight == 0) return VEKT_E_WEIGHT0;
    setBit(topicBits, t);
    s->pendingHit.rank = Vekt_scorerank(score, s->topicWeight);
    s->pendingHit.weight =
        static_cast<uint16_t>(std::min<uint32_t>(uint32_t(score) * s->topicWeight, 0xFFFF));
    Vekt_topicdone(session, b, s);
  }
  return 0;
}
