// hitwalk.cpp - hit topics, hit lines and highlight masks of a finished
// search.
#include "search/hitwalk.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "search/evaluate.h"
#include "search/phrase.h"
#include "storage/bytes.h"
#include "storage/handles.h"
#include "storage/offsets.h"
#include "storage/position.h"
#include "text/lines.h"
#include "text/offsetline.h"

namespace {

// A search that can be walked on this book: live, of this book. Anything
// else walks as a search without hits.
bool walkable(const VektBook* b, const VektSearch* s) {
  return s && Vekt_islive(VektKind::Search, s) && s->book == b;
}

bool hitBit(const VektBook* b, const VektSearch* s, unsigned record) {
  if (!s->hitBits || record == 0 || record > b->recordCount) return false;
  return bitOf(s->hitBits, record);
}

// The first record from `from` on whose hit bit is set; record count + 1
// when there is none.
unsigned nextHitRecord(const VektBook* b, const VektSearch* s, unsigned from) {
  for (unsigned r = std::max(from, 1u); r <= b->recordCount; ++r)
    if (hitBit(b, s, r)) return r;
  return unsigned(b->recordCount) + 1;
}

// The sequential cursor runs to record count + 1, past the last record; it is
// 32 bits wide so that a book of 65535 records still ends its walk.
unsigned seqCursor(const VektBook*, const VektSearch* s) { return s->seqCursor; }
void setSeqCursor(VektSearch* s, unsigned value) { s->seqCursor = value; }

// Whether the search's topic filter lets topic t take part.
bool topicAdmitted(const VektSearch* s, unsigned t) {
  if (s->filterCount == 0 || !s->filterBits) return true;
  return t < s->filterCount && bitOf(s->filterBits, t);
}

// Class of the book's decoded line, from its first token: 8 for an empty line.
uint8_t decodedClass(VektBook* b) {
  if (b->tokenCount <= 0) return VEKT_CLASS_TEXT;
  const VektToken& t = b->tokens[0];
  if (t.id[0] < b->n1) return b->classes[t.id[0]];
  return Vekt_idclass(b, t.id);
}

bool validNode(const VektSearch* s, int16_t n) { return n >= 0 && n < s->nodeCount && s->nodes; }

int tokenCount(const VektBook* b) { return std::clamp<int>(b->tokenCount, 0, kVektTokens); }

// A ranked hit of mode 4 in a version 3 book names a position offset, and
// mode 4 counted the term's words by their offsets, not as phrases.
bool byOffsets(const VektBook* b, const VektSearch* s) { return s->mode == 4 && b->version == 3; }

// Matches the book's decoded line against the search's tree.
bool lineHits(VektBook* b, VektSearch* s) { return Vekt_linematch(b->h.session, b, s->root, s) == 1; }

// Whether the book's current topic shows the term's words (mode 4 listed it,
// the phrase matcher finds no line in it).
bool wordsTopic(const VektBook* b, const VektSearch* s) {
  const unsigned t = b->pos.topic;
  return byOffsets(b, s) && s->walkKinds && t >= 1 && t <= b->topicCount &&
         s->walkKinds[t] == VEKT_WALK_WORDS;
}

// Reads the content lines of record r from the position on, until one
// matches: true with *before the position before that line and *cls its
// class; false when the record has none left.
bool findInRecord(VektBook* b, VektSearch* s, unsigned r, VektPosition* before, uint8_t* cls = nullptr) {
  while (Vekt_gorecord(b, s, r, before) >= 0) {
    const uint8_t c = b->pos.cls;
    if (lineHits(b, s)) {
      if (cls) *cls = c;
      return true;
    }
  }
  return false;
}

// The first line of topic t, the book positioned on it, that matches, in the
// records whose hit bit is set: true with *before the position before it and
// *cls its class.
bool firstHitLine(VektBook* b, VektSearch* s, unsigned t, VektPosition* before, uint8_t* cls) {
  const unsigned end = Vekt_topicrec(b, t + 1);
  for (unsigned r = Vekt_topicrec(b, t); r < end; ++r)
    if (hitBit(b, s, r) && findInRecord(b, s, r, before, cls)) return true;
  return false;
}

// Decodes the next content line of the current record, or when it has none
// left the first of the topic's next record, and matches it; result its
// class.
// Raises 12202 when there is no such line or it does not match.
uint8_t matchHitLine(VektBook* b, VektSearch* s) {
  const unsigned record = b->pos.record;
  if (record == 0) fail(b, VEKT_E_HITLOST);  // a topic without records
  int n = Vekt_gorecord(b, s, record, nullptr);
  if (n < 0 && record + 1 < Vekt_topicrec(b, unsigned(b->pos.topic) + 1))
    n = Vekt_gorecord(b, s, record + 1, nullptr);
  const uint8_t cls = b->pos.cls;
  if (n < 0 || !lineHits(b, s)) fail(b, VEKT_E_HITLOST);
  return cls;
}

// Goes to the line of a ranked hit in the current topic and matches it
// (12202 when it is gone or no longer matches); *before receives the
// position before it, *cls its class. A mode 4 hit of a version 3 book names
// a position offset: its record, topic, line and token; where that line
// shows no hit (the best offset of mode 4 need not lie in a phrase), the
// topic's first hit line stands for it.
int toHitLine(VektBook* b, VektSearch* s, const VektHit& hit, VektPosition* before, uint8_t* cls) {
  if (byOffsets(b, s)) {
    uint8_t range = 0;
    if (Vekt_offclass(b, hit.position, &range) != 0) fail(b, VEKT_E_HITLOST);
    const int32_t r = Vekt_offrec(b, s, hit.position);
    if (r <= 0) fail(b, VEKT_E_HITLOST);
    if (Vekt_offword(b, s, unsigned(r), Vekt_rectopic(b, unsigned(r)), hit.position) != 0)
      fail(b, VEKT_E_HITLOST);
    *cls = b->pos.cls;
    if (lineHits(b, s)) {
      Vekt_setline(b, unsigned(b->pos.line) - 1);
      *before = b->pos;
      return 0;
    }
    const unsigned t = hit.topic & 0xFFFF;
    if (Vekt_settopic(b, t) != 0 || !firstHitLine(b, s, t, before, cls)) fail(b, VEKT_E_HITLOST);
    return 0;
  }
  // A line the topic does not have leaves the position as it is; the match
  // below then tells whether the hit is still there.
  Vekt_setline(b, hit.position);
  *before = b->pos;
  *cls = matchHitLine(b, s);
  return 0;
}

// Everything a line match writes, put back afterwards however it ends: the
// reading position, the decoded line with its marks, both line caches, the
// search's matching state and the flags it keeps in its term words. Deciding
// a topic's kind and a highlight mask both match lines that the caller's walk
// has not come to, or has read already; neither may change what the walk
// meets next. Only what is in use is kept (the tokens of the line and of each
// cache, the one flag a match sets in a term word), and nothing is allocated
// unless the query holds more term words than kKeptWords.
class MatchState {
 public:
  MatchState(VektBook* b, VektSearch* s) : b_(b), s_(s) {
    each([](auto& live, auto& kept) { put(kept, live); });
    keepTokens(b->tokens, b->tokenCount, tokens_);
    for (int k = 0; k < 2; ++k) {
      const VektLineCache& c = *Vekt_linecache(b, k);
      caches_[k].head = Head{c.pos, c.tokenCount, c.owner, c.term};
      keepTokens(c.tokens, c.tokenCount, caches_[k].tokens);
    }
    size_t k = 0;
    forWords([&](VektTermWord& w) {
      const bool done = w.flags & VEKT_TW_SPLITDONE;
      if (k < kKeptWords)
        splitDone_[k / 64] |= uint64_t(done) << (k % 64);
      else
        more_.push_back(done);
      ++k;
    });
  }
  ~MatchState() {
    each([](auto& live, auto& kept) { put(live, kept); });
    putTokens(b_->tokens, b_->tokenCount, tokens_);
    for (int k = 0; k < 2; ++k) {
      VektLineCache& c = *Vekt_linecache(b_, k);
      const Head& h = caches_[k].head;
      c.pos = h.pos, c.tokenCount = h.tokenCount, c.owner = h.owner, c.term = h.term;
      putTokens(c.tokens, c.tokenCount, caches_[k].tokens);
    }
    // Matching changes no node of the tree: the term words come back in the
    // order they were kept.
    size_t k = 0;
    forWords([&](VektTermWord& w) {
      const bool done = k < kKeptWords ? (splitDone_[k / 64] >> (k % 64)) & 1 : k - kKeptWords < more_.size() &&
                                                                                   more_[k - kKeptWords];
      w.flags = uint8_t((w.flags & ~VEKT_TW_SPLITDONE) | (done ? VEKT_TW_SPLITDONE : 0));
      ++k;
    });
  }
  MatchState(const MatchState&) = delete;
  MatchState& operator=(const MatchState&) = delete;

 private:
  static constexpr size_t kKeptWords = 256;
  struct Head {
    VektPosition pos;
    int16_t tokenCount;
    const VektSearch* owner;
    const VektTermWord* term;
  };
  // Room for a token array, left uninitialised: a VektToken array would set
  // every entry up at each mask.
  using TokenRoom = unsigned char[sizeof(VektToken) * kVektTokens];
  static_assert(std::is_trivially_copyable_v<VektToken>);
  struct Cache {
    Head head;
    alignas(VektToken) TokenRoom tokens;
  };

  template <class T>
  static void put(T& to, const T& from) {
    to = from;
  }
  template <class T, size_t N>
  static void put(T (&to)[N], const T (&from)[N]) {
    std::copy(from, from + N, to);
  }

  // The tokens in use: as many as the count says (none when negative).
  static void keepTokens(const VektToken* from, int16_t count, TokenRoom& to) {
    std::memcpy(to, from, sizeof(VektToken) * size_t(std::clamp<int>(count, 0, kVektTokens)));
  }
  static void putTokens(VektToken* to, int16_t count, const TokenRoom& from) {
    std::memcpy(to, from, sizeof(VektToken) * size_t(std::clamp<int>(count, 0, kVektTokens)));
  }

  template <class F>
  void forWords(F f) {
    for (int n = 0; s_->nodes && n < s_->nodeCount; ++n) {
      VektNode& node = s_->nodes[n];
      for (unsigned i = 0; node.words && i < node.wordCount; ++i) f(node.words[i]);
    }
  }

  // Calls f(live field, kept copy) for every field kept whole.
  template <class F>
  void each(F f) {
    f(b_->pos, pos_);
    f(b_->prevRecStart, prevStart_);
    f(b_->curRecStart, curStart_);
    f(b_->reflowMark, reflow_);
    f(b_->tokenCount, tokenCount_);
    f(b_->renderedLength, rendered_);
    f(b_->marksBy, marksBy_);
    f(b_->lineRead, lineRead_);
    f(s_->phrase, phrase_);
    f(s_->pendingHit, pendingHit_);
    f(s_->pendingPtr, pendingPtr_);
    f(s_->bestAvg, bestAvg_);
    f(s_->topicPhrases, topicPhrases_);
    f(s_->recPhrases, recPhrases_);
    f(s_->hitsInTopic, hitsInTopic_);
    f(s_->topicWeight, topicWeight_);
    f(s_->lineCarry, lineCarry_);
    f(s_->carryHold, carryHold_);
    f(s_->carryAt, carryAt_);
    f(s_->carryLeft, carryLeft_);
    f(s_->gain, gain_);
    f(s_->groupsHit, groupsHit_);
  }

  VektBook* b_;
  VektSearch* s_;
  VektPosition pos_, prevStart_, curStart_, reflow_;
  int16_t tokenCount_, rendered_;
  const VektSearch* marksBy_;
  bool lineRead_;
  alignas(VektToken) TokenRoom tokens_;
  Cache caches_[2];
  VektPhraseState phrase_;
  VektHit pendingHit_;
  VektHit* pendingPtr_;
  uint16_t bestAvg_;
  int16_t topicPhrases_, recPhrases_;
  uint16_t hitsInTopic_, topicWeight_;
  int16_t lineCarry_, carryHold_;
  decltype(VektSearch::carryAt) carryAt_;
  int16_t carryLeft_;
  decltype(VektSearch::gain) gain_;
  decltype(VektSearch::groupsHit) groupsHit_;
  uint64_t splitDone_[kKeptWords / 64] = {};
  std::vector<bool> more_;
};

}  // namespace

// ---- Walk kinds -------------------------------------------------------------------------

uint8_t Vekt_walkkind(VektBook* b, VektSearch* s, unsigned t) {
  if (!byOffsets(b, s) || t == 0 || t > b->topicCount) return VEKT_WALK_LINES;
  if (!s->walkKinds)
    s->walkKinds = static_cast<uint8_t*>(Vekt_alloc(b->h.session, b->frame, size_t(b->topicCount) + 1));
  uint8_t& kind = s->walkKinds[t];
  if (kind != VEKT_WALK_UNDECIDED) return kind;
  // The probe matches the topic's lines as the phrase matcher does.
  kind = VEKT_WALK_LINES;
  bool lines = true;
  try {
    const MatchState keep(b, s);
    VektPosition before{};
    uint8_t cls = 0;
    // A topic that cannot be positioned is walked as the matcher walks it.
    lines = Vekt_settopic(b, t) != 0 || firstHitLine(b, s, t, &before, &cls);
  } catch (...) {
    kind = VEKT_WALK_UNDECIDED;
    throw;
  }
  kind = lines ? VEKT_WALK_LINES : VEKT_WALK_WORDS;
  return kind;
}

// ---- Line match -----------------------------------------------------------------------

int Vekt_linematchnode(VektSession* session, VektBook* b, int16_t n, VektSearch* s, VektIdEntry* ids,
                       uint16_t idTotal) {
  if (!validNode(s, n)) return 0;
  const VektNode node = s->nodes[n];  // the array is not touched below, but stay safe
  switch (node.type) {
    case VEKT_NODE_NOT:
      // The excluded part is never highlighted.
      return Vekt_linematchnode(session, b, node.child, s, ids, idTotal);

    case VEKT_NODE_TERM: {
      if (node.idOffset < 0 || !ids) return 0;
      if (unsigned(node.idOffset) + node.idCount > idTotal) return 0;
      // A line of a class the search does not look at holds no hits.
      if (!Vekt_classfits(decodedClass(b), s->where)) return 0;
      s->ids = ids + node.idOffset;
      s->idCount = node.idCount;
      Vekt_markhits(b, s);
      const int count = tokenCount(b);
      bool marked = false;
      for (int i = 0; i < count && !marked; ++i) marked = b->tokens[i].idIndex >= 0;
      if (!marked) return 0;
      b->pos.lineMatched = 0;
      s->termWords = node.words;
      s->termWordCount = node.wordCount;
      s->maxGroup = (node.words && node.wordCount) ? node.words[node.wordCount - 1].group : 0;
      // A topic that mode 4 listed but the matcher cannot reach shows every
      // word of the term a line holds.
      if (wordsTopic(b, s)) return Vekt_markwords(b, s);
      return Vekt_cachemarks(session, b, s);
    }

    case VEKT_NODE_AND:
    case VEKT_NODE_OR: {
      uint8_t marks[kVektTokens];
      std::memset(marks, 255, sizeof marks);
      bool any = false;
      int guard = s->nodeCount;  // a sibling chain is never longer than the array
      for (int16_t c = node.child; validNode(s, c) && guard-- > 0; c = s->nodes[c].next) {
        if (Vekt_linematchnode(session, b, c, s, ids, idTotal)) {
          any = true;
          const int count = tokenCount(b);
          for (int i = 0; i < count; ++i) marks[i] = std::min(marks[i], b->tokens[i].termWord);
        }
        // The next child is matched afresh: the caches name the term they
        // were filled for, so it never takes this child's lines or marks.
      }
      if (!any) return 0;
      const int count = tokenCount(b);
      for (int i = 0; i < count; ++i) b->tokens[i].termWord = marks[i];
      return 1;
    }

    default: return 0;
  }
}

int Vekt_linematch(VektSession* session, VektBook* b, int16_t root, VektSearch* s) {
  // Marks another search left on this line are not ours (the caches name
  // the search and term they hold).
  if (b->marksBy != s) b->pos.lineMatched = 0;
  if (b->pos.lineMatched) {
    const int count = tokenCount(b);
    for (int i = 0; i < count; ++i)
      if (b->tokens[i].termWord != 255) return 1;
  }
  Vekt_walkkind(b, s, b->pos.topic);
  VektIdEntry* const ids = s->ids;
  const uint16_t idCount = s->idCount;
  VektTermWord* const words = s->termWords;
  const uint8_t wordCount = s->termWordCount;
  const uint8_t maxGroup = s->maxGroup;
  s->topicWeight = 1;
  int r = 0;
  try {
    r = Vekt_linematchnode(session, b, root, s, ids, idCount);
  } catch (...) {
    s->ids = ids, s->idCount = idCount;
    s->termWords = words, s->termWordCount = wordCount, s->maxGroup = maxGroup;
    throw;
  }
  s->ids = ids, s->idCount = idCount;
  s->termWords = words, s->termWordCount = wordCount, s->maxGroup = maxGroup;
  b->marksBy = s;
  return r;
}

// ---- Hit topics ---------------------------------------------------------------------

int Vekt_nxthtseq(VektSession*, VektBook* b, VektSearch* s, uint16_t restart, uint16_t toFirstHit) {
  if (!s->hitBits) return 1;
  if (restart) setSeqCursor(s, 0);
  unsigned cursor = seqCursor(b, s);
  if (cursor == 0) cursor = nextHitRecord(b, s, 1);
  if (cursor > b->recordCount) {
    setSeqCursor(s, 0);
    return 1;
  }
  const unsigned t = Vekt_rectopic(b, cursor);
  if (Vekt_settopic(b, t) != 0) {
    setSeqCursor(s, cursor);
    return VEKT_E_NOPOS;
  }
  const unsigned end = Vekt_topicrec(b, t + 1);
  if (toFirstHit) {
    VektPosition before{};
    bool found = false;
    for (unsigned r = cursor; r < end && !found; ++r)
      if (hitBit(b, s, r)) found = findInRecord(b, s, r, &before);
    if (found) b->pos = before;
  }
  setSeqCursor(s, nextHitRecord(b, s, end));
  return 0;
}

int Vekt_Nxtht(VektBook* book, VektSearch* search, uint16_t restart, uint16_t toFirstHit) {
  return Vekt_framed(book->frame, "Vekt_Nxtht", [&]() -> int {
    if (!walkable(book, search)) return 1;
    VektSession* session = book->h.session;
    if (search->rank == 0) return Vekt_nxthtseq(session, book, search, restart, toFirstHit);
    if (!search->hits || !search->hitBits) return 1;
    if (restart) search->rankCursor = 0;
    const uint32_t end = std::min(search->hitEnd, search->hitCap);
    if (search->rankCursor >= end) return 1;
    // The walk moves past the topic whatever comes of it: a topic that
    // cannot be positioned, or whose hit line cannot be found again, is
    // reported once and the next call goes on with the next topic.
    const VektHit hit = search->hits[search->rankCursor++];
    if (Vekt_settopic(book, hit.topic & 0xFFFF) != 0) return VEKT_E_NOPOS;
    if (toFirstHit) {
      VektPosition before{};
      uint8_t cls = 0;
      if (const int r = toHitLine(book, search, hit, &before, &cls)) return r;
      book->pos = before;
    }
    return 0;
  });
}

// ---- Hit lines ------------------------------------------------------------------------

int Vekt_nexthitline(VektSession*, VektBook* b, VektSearch* s, uint16_t thisTopicOnly) {
  if (!s->hitBits) return 1;
  const VektPosition start = b->pos;
  if (b->pos.topic > b->topicCount) return 1;
  const unsigned topic = b->pos.topic;
  unsigned last = b->recordCount;
  if (thisTopicOnly) last = std::min(last, Vekt_topicrec(b, topic + 1) - 1);
  unsigned r = b->pos.record ? b->pos.record : Vekt_topicrec(b, topic);
  try {
    VektPosition before{};
    for (; r <= last; ++r) {
      if (!hitBit(b, s, r)) continue;
      if (findInRecord(b, s, r, &before)) {
        b->pos = before;
        return 0;
      }
    }
  } catch (...) {
    b->pos = start;
    throw;
  }
  b->pos = start;
  return 1;
}

int Vekt_Nxthl(VektBook* book, VektSearch* search, uint16_t thisTopicOnly) {
  return Vekt_framed(book->frame, "Vekt_Nxthl", [&]() -> int {
    if (!walkable(book, search)) return 1;
    return Vekt_nexthitline(book->h.session, book, search, thisTopicOnly);
  });
}

int Vekt_Prevhl(VektBook* book, VektSearch* search, uint16_t thisTopicOnly) {
  return Vekt_framed(book->frame, "Vekt_Prevhl", [&]() -> int {
    if (!walkable(book, search) || !search->hits || !search->hitBits) return 1;
    VektBook* b = book;
    const VektPosition start = b->pos;
    if (start.topic > b->topicCount) return 1;
    search->carryHold = 1;
    const unsigned lowest = thisTopicOnly ? start.topic : 1;
    for (unsigned t = start.topic; t >= lowest && t >= 1; --t) {
      if (!topicAdmitted(search, t)) continue;
      const unsigned first = Vekt_topicrec(b, t);
      const unsigned next = Vekt_topicrec(b, t + 1);
      if (first >= next) continue;  // a topic without records
      const unsigned from = (t == start.topic && start.record) ? start.record : next - 1;
      for (unsigned r = from; r >= first && r >= 1; --r) {
        if (!hitBit(b, search, r)) continue;
        if (Vekt_settopic(b, t) != 0) {
          b->pos = start;
          return VEKT_E_NOPOS;
        }
        while (b->pos.record < r)
          if (!Vekt_nextrecx(b)) break;
        if (b->pos.record != r) continue;
        bool found = false;
        VektPosition best{}, before{};
        while (Vekt_gorecord(b, search, r, &before) >= 0) {
          if (!lineHits(b, search)) continue;
          const bool earlier = t < start.topic || before.textLine < start.textLine;
          if (!earlier) break;
          best = before;
          found = true;
        }
        if (found) {
          b->pos = best;
          return 0;
        }
      }
    }
    b->pos = start;
    return 1;
  });
}

// ---- Highlight mask and explanation ----------------------------------------------------

int Vekt_Htmsk(VektBook* book, VektSearch* search, uint8_t* mask, uint16_t marker) {
  return Vekt_framed(book->frame, "Vekt_Htmsk", [&]() -> int {
    const bool usable = walkable(book, search);
    const unsigned length = uint8_t(book->renderedLength);
    mask[0] = uint8_t(length);
    if (marker == 0) {
      marker = 1;
      std::memset(mask + 1, 0, length);
    }
    if (!usable || !hitBit(book, search, book->pos.record)) return 1;
    // The mask of the line just read (nothing decoded and the position not
    // moved since) passes on the line-end carry its match leaves: a line that
    // ends in the first part of a word broken at the line end lets the mask
    // of the next line mark the second part.
    const VektPosition& at = book->pos;
    const VektPosition& end = book->readEnd;
    const bool justRead = book->lineRead && at.topic == end.topic && at.line == end.line &&
                          at.record == end.record && at.cursor == end.cursor;
    bool hits = false;
    int16_t carry = 0;
    decltype(VektSearch::carryAt) carryAt;
    {
      // The line is matched where the walk stands, and everything else the
      // match writes is put back after it: a mask asked at any time, also
      // before its line is read, leaves every later answer as it would be
      // without it.
      const MatchState keep(book, search);
      search->carryHold = 0;
      hits = lineHits(book, search);
      carry = search->lineCarry;
      std::copy(std::begin(search->carryAt), std::end(search->carryAt), std::begin(carryAt));
      const int count = tokenCount(book);
      for (int i = 0; hits && i < count; ++i) {
        const VektToken& t = book->tokens[i];
        if (t.termWord == 255) continue;
        const unsigned from = unsigned(t.charOffset) + 1;
        const unsigned to = std::min(unsigned(t.charOffset) + t.charLength, kVektLineChars);
        for (unsigned k = from; k <= to; ++k) mask[k] = uint8_t(marker);
      }
    }
    if (justRead) {
      search->lineCarry = carry;
      std::copy(std::begin(carryAt), std::end(carryAt), std::begin(search->carryAt));
    }
    return hits ? 0 : 1;
  });
}

int Vekt_Expln(VektBook* book, VektSearch* search, uint16_t sequential, uint16_t* lineKind,
               uint16_t* matchKind) {
  return Vekt_framed(book->frame, "Vekt_Expln", [&]() -> int {
    if (!walkable(book, search) || !search->hitBits) return 1;
    VektBook* b = book;
    const VektPosition start = b->pos;
    VektPosition before{};
    uint8_t cls = 0;
    try {
      if (search->hits && search->hitCount && sequential == 0 && search->rank == 1) {
        const uint32_t end = std::min(search->hitEnd, search->hitCap);
        uint32_t i = 0;
        while (i < end && (search->hits[i].topic & 0xFFFF) != start.topic) ++i;
        if (i == end) {
          b->pos = start;
          return 1;
        }
        if (const int r = toHitLine(b, search, search->hits[i], &before, &cls)) {
          b->pos = start;
          return r;
        }
      } else {
        if (Vekt_settopic(b, start.topic) != 0) {
          b->pos = start;
          return VEKT_E_NOPOS;
        }
        if (!firstHitLine(b, search, b->pos.topic, &before, &cls)) {
          b->pos = start;
          return 1;
        }
      }
    } catch (...) {
      b->pos = start;
      throw;
    }
    switch (cls) {
      case VEKT_CLASS_TEXT: *lineKind = VEKT_LINEKIND_TEXT; break;
      case VEKT_CLASS_TITLE: *lineKind = VEKT_LINEKIND_TITLE; break;
      case VEKT_CLASS_INDEX: *lineKind = VEKT_LINEKIND_INDEX; break;
      case VEKT_CLASS_REFERENCE: *lineKind = VEKT_LINEKIND_REFERENCE; break;
      default: *lineKind = VEKT_LINEKIND_OTHER; break;
    }
    *matchKind = search->bestAvg == 1 ? 1 : 3;
    b->pos = start;
    return 0;
  });
}
