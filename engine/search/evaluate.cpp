// evaluate.cpp - query evaluation over the node tree, history reuse, node
// copies, hit-list sorting, flattening and the list of parts that found
// nothing.
#include "search/evaluate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "query/parser.h"
#include "query/termids.h"
#include "search/combine.h"
#include "search/evalterm3.h"
#include "search/phrase.h"
#include "search/postings.h"
#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/handles.h"

namespace {

// Deepest chain of history searches that the miss list follows (a caller can
// make a history refer to itself).
constexpr int kHistDepth = 16;

size_t topicBytes(const VektBook* b) { return size_t(b->topicCount) / 8 + 1; }

bool isOperator(uint16_t type) {
  return type == VEKT_NODE_AND || type == VEKT_NODE_OR || type == VEKT_NODE_NOT;
}

bool validNode(const VektSearch* s, int16_t n) { return s->nodes && n >= 0 && n < s->nodeCount; }

bool liveSearch(const VektSearch* s) {
  return s && Vekt_islive(VektKind::Search, s) && s->mark == kVektSearchMark;
}

// Frees every result block the nodes of a search hold (after a failed
// evaluation); pointers the work copy still holds to them are dropped.
void dropNodeResults(VektSearch* s, VektSearch* work) {
  if (!s->nodes) return;
  for (int16_t i = 0; i < s->nodeCount; ++i) {
    VektNode& n = s->nodes[i];
    if (work) {
      if (work->hitBits && work->hitBits == n.hitBits) work->hitBits = nullptr;
      if (work->hits && work->hits == n.hits) {
        work->hits = nullptr;
        work->hitCap = work->hitEnd = 0;
      }
    }
    std::free(n.hitBits);
    n.hitBits = nullptr;
    std::free(n.hits);
    n.hits = nullptr;
    std::free(n.topicBits);
    n.topicBits = nullptr;
  }
}

// The work copy shares the caller's node array and alternative forms; on
// every way out it gives them back and is freed. A failed evaluation also
// frees the results left on the nodes.
class WorkCopy {
 public:
  WorkCopy(VektSearch* search) : search_(search) {}
  WorkCopy(const WorkCopy&) = delete;
  WorkCopy& operator=(const WorkCopy&) = delete;
  ~WorkCopy() {
    if (!work_) return;
    if (!ok_) dropNodeResults(search_, work_);
    work_->nodes = nullptr;
    work_->nodeCount = work_->nodeCap = 0;
    work_->alts = nullptr;
    work_->altCount = work_->altCap = 0;
    Vekt_freesrch(work_);
  }
  VektSearch* work_ = nullptr;
  VektSearch* search_;
  bool ok_ = false;
};

// The node array moved or grew in one of the two searches that share it.
void shareNodes(const VektSearch* from, VektSearch* to) {
  to->nodes = from->nodes;
  to->nodeCount = from->nodeCount;
  to->nodeCap = from->nodeCap;
}

// Grows the search's id list to hold `need` entries (plus the end mark),
// stepping by 1000 entries beyond what is asked.
void growIds(VektSession* session, const VektFrame& frame, VektSearch* s, uint32_t need) {
  if (need + 1 <= s->idCap) return;
  if (need > 0xFFFF) Vekt_raise(session, VEKT_E_NOMEM, frame);  // the count is 16 bits
  const uint32_t cap = need + 1000;
  auto* grown = static_cast<VektIdEntry*>(std::realloc(s->ids, cap * sizeof(VektIdEntry)));
  if (!grown) Vekt_raise(session, VEKT_E_NOMEM, frame);
  std::memset(grown + s->idCap, 0, (cap - s->idCap) * sizeof(VektIdEntry));
  s->ids = grown;
  s->idCap = cap;
}

void appendIds(VektSession* session, const VektFrame& frame, VektSearch* s, const VektIdEntry* ids,
               uint16_t n) {
  if (!n) return;
  growIds(session, frame, s, uint32_t(s->idCount) + n);
  std::memcpy(s->ids + s->idCount, ids, size_t(n) * sizeof(VektIdEntry));
  s->idCount = static_cast<uint16_t>(s->idCount + n);
}

VektHit* copyHits(VektSession* session, const VektFrame& frame, const VektHit* hits, uint32_t n) {
  auto* copy =
      static_cast<VektHit*>(Vekt_alloc(session, frame, size_t(std::max<uint32_t>(n, 1)) * sizeof(VektHit)));
  if (n && hits) std::memcpy(copy, hits, size_t(n) * sizeof(VektHit));
  return copy;
}

// Moves node `from` into node `to` (keeping to's sibling link): to's own
// term words are freed first, and `from` no longer owns anything.
void moveNode(VektSearch* s, int16_t to, int16_t from) {
  VektNode& t = s->nodes[to];
  if (t.type == VEKT_NODE_TERM) std::free(t.words);
  t.words = nullptr;
  std::free(t.hitBits);
  std::free(t.hits);
  std::free(t.topicBits);
  Vekt_nodemove(&t, &s->nodes[from]);
  VektNode& f = s->nodes[from];
  f.words = nullptr;
  f.wordCount = 0;
  f.hitBits = nullptr;
  f.hits = nullptr;
  f.hitCount = 0;
  f.topicBits = nullptr;
  f.child = -1;
}

// Adds the ids of the punctuation words (',' or '.' joined to the text) for
// the term words flagged in map.
void punctIds(VektBook* b, VektSearch* work, const uint8_t* map, const char* word) {
  const uint32_t id = Vekt_wordid(b, word);
  if (!id) return;
  for (unsigned i = 0; i < 64 && i < work->termWordCount; ++i) {
    if (!bitOf(map, i)) continue;
    work->termWordIdx = static_cast<uint16_t>(i);
    work->idWordStart = work->idCount;
    Vekt_idput(b, work, id, 0x81);
  }
}

bool anySet(const uint8_t* map) {
  for (int i = 0; i < 8; ++i)
    if (map[i]) return true;
  return false;
}

}  // namespace

// ---- Evaluation ----------------------------------------------------------------

int Vekt_evalquery(VektSession* session, VektBook* b, uint16_t hitLimit, int16_t root, VektSearch* search) {
  WorkCopy guard(search);
  Vekt_newsrch(session, &guard.work_, b->frame);
  VektSearch* work = guard.work_;
  work->book = b;
  shareNodes(search, work);
  work->mode = search->mode;
  work->where = search->where;
  work->filterCount = search->filterCount;
  work->filterBits = search->filterBits;
  work->rank = search->rank;
  work->combine = search->combine;
  work->keepCommon = search->keepCommon;
  work->alts = search->alts;
  work->altCount = search->altCount;
  work->altCap = search->altCap;
  work->library = search->library;
  work->root = search->root;
  work->dbcs = search->dbcs;

  std::free(search->hitBits);
  search->hitBits = nullptr;
  std::free(search->hits);
  search->hits = nullptr;
  search->hitCap = search->hitEnd = 0;
  search->hitCount = 0;
  search->rankCursor = 0;
  search->seqCursor = 0;
  std::memcpy(work->query, search->query, sizeof work->query);
  std::memcpy(work->work, search->work, sizeof work->work);

  if (!validNode(search, root)) return VEKT_E_SYNTAX;
  const int r = Vekt_evalnode(session, b, hitLimit, root, work, search);
  if (r != 0) return r;

  VektNode& top = search->nodes[root];
  if (!search->library && search->rank == 1) {
    Vekt_sorthits(session, b, &top, 0, 1);
    top.hitCount = std::min(top.hitCount, kVektRankedMax);
  }
  if (work->hitBits == top.hitBits) work->hitBits = nullptr;
  if (work->hits == top.hits) {
    work->hits = nullptr;
    work->hitCap = work->hitEnd = 0;
  }
  std::free(top.topicBits);
  top.topicBits = nullptr;
  guard.ok_ = true;
  return 0;
}

int16_t Vekt_evalnode(VektSession* session, VektBook* b, uint16_t hitLimit, int16_t n, VektSearch* work,
                      VektSearch* search) {
  if (!validNode(search, n)) return VEKT_E_SYNTAX;
  {
    VektNode& node = search->nodes[n];
    node.idCount = 0;
    node.idOffset = -1;
  }
  const uint16_t type = search->nodes[n].type;

  if (isOperator(type)) {
    // The children are evaluated in order; the array may move meanwhile, so
    // nodes are fetched by index after every step.
    int guard = search->nodeCount + 1;
    for (int16_t c = search->nodes[n].child; validNode(search, c) && guard-- > 0; c = search->nodes[c].next) {
      const int16_t r = Vekt_evalnode(session, b, hitLimit, c, work, search);
      search->nodes[n].idCount = static_cast<uint16_t>(search->nodes[n].idCount + search->nodes[c].idCount);
      if (r != 0) {
        // A term over the hit limit hands its candidate total up to the root.
        if (r == VEKT_E_HITLIMIT) search->nodes[n].hitCount = search->nodes[c].hitCount;
        return r;
      }
    }
    // A history node's hit bitmap is its own copy; combining leaves a
    // borrowed bitmap alone, so it is freed here once combining is done.
    // The children's hit counts outlive their lists: the miss list reads
    // them after combining has consumed the lists.
    std::vector<uint8_t*> borrowed;
    std::vector<std::pair<int16_t, uint16_t>> counts;
    guard = search->nodeCount + 1;
    for (int16_t c = search->nodes[n].child; validNode(search, c) && guard-- > 0; c = search->nodes[c].next) {
      if (search->nodes[c].borrowed && search->nodes[c].hitBits) borrowed.push_back(search->nodes[c].hitBits);
      counts.push_back({c, search->nodes[c].hitCount});
    }
    shareNodes(search, work);
    try {
      if (search->combine == 1)
        Vekt_combine(session, b, work, n, 1, 1);
      else
        Vekt_rankmerge(session, b, work, n, 1, 1);
    } catch (...) {
      // Copies that combining dropped from their nodes are freed here; the
      // rest go with the nodes' results.
      for (uint8_t* p : borrowed) {
        bool held = false;
        for (const auto& kid : counts) held = held || search->nodes[kid.first].hitBits == p;
        if (!held) std::free(p);
      }
      throw;
    }
    guard = search->nodeCount + 1;
    for (int16_t c = search->nodes[n].child; validNode(search, c) && guard-- > 0; c = search->nodes[c].next)
      if (search->nodes[c].borrowed) search->nodes[c].hitBits = nullptr;
    for (uint8_t* p : borrowed) std::free(p);
    for (const auto& [c, count] : counts)
      if (!search->nodes[c].hits) search->nodes[c].hitCount = count;
    VektNode& node = search->nodes[n];
    if (work->hits == node.hits) {
      work->hits = nullptr;
      work->hitCap = work->hitEnd = 0;
    }
    if (work->hitBits == node.hitBits) work->hitBits = nullptr;
    node.idOffset = validNode(search, node.child) ? search->nodes[node.child].idOffset : -1;
    return 0;
  }

  if (type != VEKT_NODE_TERM) return VEKT_E_SYNTAX;

  // 1. A history reference.
  {
    VektNode& node = search->nodes[n];
    if (node.wordCount == 1 && node.words && node.words[0].hist > 0) {
      const int16_t h = node.words[0].hist;
      if (!search->hist || h > search->histCount) return VEKT_E_HISTNUM;
      const VektHistEntry& e = search->hist[h - 1];
      if (Vekt_histmatch(e.search, b, search)) {
        Vekt_histreuse(session, b, n, e.search, search);
        shareNodes(search, work);  // the copy may have moved the array
        return 0;
      }
      // Run the entry's query text again, parsed into the shared array.
      if (!e.text) return VEKT_E_HISTREF;
      unsigned len = 0;
      while (len < kVektQueryMax + 1 && e.text[len]) ++len;
      std::memset(work->query, 0, sizeof work->query);
      std::memcpy(work->query, e.text, len * sizeof(VektWchar));
      const int16_t before = search->nodeCount;
      work->root = -1;
      int r;
      try {
        r = Vekt_parse(session, b->frame, work, b->version);
      } catch (...) {
        shareNodes(work, search);
        throw;
      }
      shareNodes(work, search);
      if (r != 0) return static_cast<int16_t>(r);
      // The new words point into the work copy's texts, which go with it.
      for (int16_t i = before; i < search->nodeCount; ++i)
        if (search->nodes[i].type == VEKT_NODE_TERM) Vekt_ownwords(session, b->frame, &search->nodes[i]);
      const uint8_t start = search->nodes[n].start;
      const uint8_t length = search->nodes[n].length;
      moveNode(search, n, work->root);
      VektNode& moved = search->nodes[n];
      moved.start = start;
      moved.length = length;
      moved.borrowed = 1;
      if (isOperator(moved.type)) return Vekt_evalnode(session, b, hitLimit, n, work, search);
      if (moved.type != VEKT_NODE_TERM) return VEKT_E_SYNTAX;
    }
  }

  // 2. Per-term reset and the current term.
  Vekt_termreset(work);
  VektNode& node = search->nodes[n];
  work->termWords = node.words;
  work->termWordCount = node.wordCount;
  work->maxGroup = node.wordCount && node.words ? node.words[node.wordCount - 1].group : 0;

  // 3. The node's topic bitmap.
  std::free(node.topicBits);
  node.topicBits = nullptr;
  node.topicBits = static_cast<uint8_t*>(Vekt_alloc(session, b->frame, topicBytes(b)));

  // 4. Punctuation words: a ',' or '.' of the query matches the text's
  //    joined punctuation token.
  if (anySet(node.commaMap)) punctIds(b, work, node.commaMap, "\x01,");
  if (anySet(node.periodMap)) punctIds(b, work, node.periodMap, "\x01.");

  // 5. The term itself.
  uint16_t hits = 0;
  int r;
  if (b->version == 3) {
    r = Vekt_evalterm3(session, b, work, hitLimit, &hits);
    // The topics of the term's hit records, as the version 1/2 ranking marks them.
    if (r == 0) {
      uint8_t* topics = Vekt_topicmask(session, b, work->hitBits);
      std::free(search->nodes[n].topicBits);
      search->nodes[n].topicBits = topics;
    }
  } else {
    r = Vekt_evalterm(session, b, work, hitLimit, &hits, node.topicBits);
  }
  search->nodes[n].hitCount = hits;
  if (r == 0) Vekt_nodeset(session, b, work, search, n);
  return static_cast<int16_t>(r);
}

void Vekt_nodeset(VektSession* session, VektBook* b, VektSearch* work, VektSearch* search, int16_t n) {
  VektNode& node = search->nodes[n];
  std::free(node.hitBits);
  std::free(node.hits);
  node.hitBits = work->hitBits;
  node.hits = work->hits;
  node.hitCount = work->hitCount;
  node.idCount = work->idCount;
  std::memcpy(node.groupsHit, work->groupsHit, sizeof node.groupsHit);
  // The blocks now belong to the node.
  work->hitBits = nullptr;
  work->hits = nullptr;
  work->hitCap = work->hitEnd = 0;
  node.idOffset = static_cast<int16_t>(search->idCount);
  appendIds(session, b->frame, search, work->ids, work->idCount);
}

// ---- History -------------------------------------------------------------------

bool Vekt_histmatch(const VektSearch* h, const VektBook* b, const VektSearch* s) {
  // A search never stands for itself, nor does its work copy, which shares
  // its node array (a freed entry's address can come back as either).
  if (h == s || !liveSearch(h) || (s->nodes && h->nodes == s->nodes)) return false;
  return h->book == b && h->expCount == 0 && h->filterCount == 0 && h->mode == s->mode &&
         h->combine == s->combine && h->keepCommon == s->keepCommon && h->where == s->where &&
         h->rank == s->rank;
}

void Vekt_histreuse(VektSession* session, VektBook* b, int16_t n, const VektSearch* h, VektSearch* s) {
  const VektFrame& frame = b->frame;
  const uint16_t shift = s->idCount;
  appendIds(session, frame, s, h->ids, h->idCount);
  int16_t copy = -1;
  if (validNode(h, h->root)) {
    copy = Vekt_nodecopy(session, b, h->root, h, s, shift);
  } else {
    copy = Vekt_addnode(session, frame, s);
    s->nodes[copy].type = VEKT_NODE_OR;  // an empty result without children
  }
  VektNode& c = s->nodes[copy];
  c.borrowed = 1;
  // Results are copied: the earlier search keeps its own blocks.
  const uint32_t count = std::min<uint32_t>(h->hitCount, h->hits ? h->hitEnd : 0);
  c.hits = copyHits(session, frame, h->hits, count);
  c.hitCount = static_cast<uint16_t>(count);
  if (s->rank == 1)
    std::sort(c.hits, c.hits + count,
              [](const VektHit& x, const VektHit& y) { return Vekt_cmptopic(x, y) < 0; });
  c.hitBits = static_cast<uint8_t*>(Vekt_alloc(session, frame, b->recMapBytes));
  if (h->hitBits) std::memcpy(c.hitBits, h->hitBits, b->recMapBytes);
  c.topicBits = static_cast<uint8_t*>(Vekt_alloc(session, frame, topicBytes(b)));
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned t = c.hits[i].topic & 0xFFFF;
    if (t <= b->topicCount) setBit(c.topicBits, t);
  }
  c.start = s->nodes[n].start;
  c.length = s->nodes[n].length;
  moveNode(s, n, copy);
}

// ---- Nodes ---------------------------------------------------------------------

void Vekt_ownwords(VektSession* session, const VektFrame& frame, VektNode* node) {
  if (!node->words || !node->wordCount) return;
  const size_t n = node->wordCount;
  size_t chars = 0;
  for (size_t i = 0; i < n; ++i)
    if (node->words[i].chars) chars += node->words[i].length;
  auto* block = static_cast<VektTermWord*>(
      Vekt_alloc(session, frame, n * sizeof(VektTermWord) + chars * sizeof(VektWchar)));
  auto* text = reinterpret_cast<VektWchar*>(block + n);
  for (size_t i = 0; i < n; ++i) {
    block[i] = node->words[i];
    if (!node->words[i].chars) continue;
    std::memcpy(text, node->words[i].chars, node->words[i].length * sizeof(VektWchar));
    block[i].chars = text;
    text += node->words[i].length;
  }
  std::free(node->words);
  node->words = block;
}

// A new node of dst holding src's node i without its links and results; its
// id offset moves by shift.
static int16_t copyShell(VektSession* session, const VektFrame& frame, const VektSearch* src, int16_t i,
                         VektSearch* dst, uint16_t shift) {
  const int16_t k = Vekt_addnode(session, frame, dst);
  VektNode& to = dst->nodes[k];
  to = src->nodes[i];
  to.child = -1;
  to.next = -1;
  to.hitBits = nullptr;
  to.hits = nullptr;
  to.hitCount = 0;
  to.borrowed = 0;
  to.topicBits = nullptr;
  if (to.idOffset >= 0) to.idOffset = static_cast<int16_t>(to.idOffset + shift);
  return k;
}

int16_t Vekt_nodecopy(VektSession* session, VektBook* b, int16_t i, const VektSearch* src, VektSearch* dst,
                      uint16_t shift) {
  if (i == -1 || !validNode(src, i)) return 0;
  const VektNode& from = src->nodes[i];
  const VektFrame& frame = b->frame;
  if (isOperator(from.type)) {
    int16_t first = -1, last = -1;
    int guard = src->nodeCount + 1;
    for (int16_t c = from.child; validNode(src, c) && guard-- > 0; c = src->nodes[c].next) {
      const int16_t k = Vekt_nodecopy(session, b, c, src, dst, shift);
      if (last >= 0) dst->nodes[last].next = k;
      if (first < 0) first = k;
      last = k;
    }
    const int16_t k = copyShell(session, frame, src, i, dst, shift);
    VektNode& to = dst->nodes[k];
    to.child = first;
    to.words = nullptr;
    to.wordCount = 0;
    return k;
  }
  if (from.type != VEKT_NODE_TERM) return 0;
  const int16_t k = copyShell(session, frame, src, i, dst, shift);
  VektNode& to = dst->nodes[k];
  // The words (and their characters, which live in the source's texts) are
  // the copy's own.
  const VektTermWord* words = to.words;
  to.words = nullptr;
  if (words && to.wordCount) {
    to.words =
        static_cast<VektTermWord*>(Vekt_alloc(session, frame, size_t(to.wordCount) * sizeof(VektTermWord)));
    std::memcpy(to.words, words, size_t(to.wordCount) * sizeof(VektTermWord));
    Vekt_ownwords(session, frame, &dst->nodes[k]);
  } else {
    to.wordCount = 0;
  }
  return k;
}

void Vekt_nodemove(VektNode* target, const VektNode* source) {
  const int16_t next = target->next;
  *target = *source;
  target->next = next;
}

int Vekt_cmprank(const VektHit& a, const VektHit& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  return Vekt_cmptopic(a, b);
}

int Vekt_cmptopic(const VektHit& a, const VektHit& b) {
  if (a.topic != b.topic) return a.topic < b.topic ? -1 : 1;
  return 0;
}

void Vekt_sorthits(VektSession* session, VektBook* b, VektNode* node, uint16_t byTopic, uint16_t inPlace) {
  if (!inPlace) node->hits = copyHits(session, b->frame, node->hits, node->hitCount);
  if (!node->hits) return;
  if (byTopic)
    std::sort(node->hits, node->hits + node->hitCount,
              [](const VektHit& x, const VektHit& y) { return Vekt_cmptopic(x, y) < 0; });
  else
    std::sort(node->hits, node->hits + node->hitCount,
              [](const VektHit& x, const VektHit& y) { return Vekt_cmprank(x, y) < 0; });
}

bool Vekt_allranked(int16_t n, const VektSearch* s) {
  // Depth-first over the tree, bounded by the node count.
  std::vector<int16_t> todo{n};
  int guard = s->nodeCount + 1;
  while (!todo.empty()) {
    const int16_t k = todo.back();
    todo.pop_back();
    if (!validNode(s, k) || guard-- <= 0) return false;
    const VektNode& node = s->nodes[k];
    if (isOperator(node.type)) {
      if (!validNode(s, node.child)) return false;
      int links = s->nodeCount + 1;
      for (int16_t c = node.child; c >= 0; c = validNode(s, c) ? s->nodes[c].next : -1) {
        if (links-- <= 0) return false;
        todo.push_back(c);
      }
      continue;
    }
    if (node.type != VEKT_NODE_TERM || !node.wordCount || !node.words) return false;
    const int16_t h = node.words[0].hist;
    if (h <= 0 || !s->hist || h > s->histCount) return false;
    const VektSearch* e = s->hist[h - 1].search;
    if (e == s || !liveSearch(e) || e->rank != 1) return false;
  }
  return true;
}

void Vekt_flatten(VektSearch* s, int16_t index) {
  if (!validNode(s, index)) return;
  const uint16_t type = s->nodes[index].type;
  if (!isOperator(type)) return;
  const int16_t r = s->nodes[index].child;
  if (!validNode(s, r)) return;
  const int16_t sib = s->nodes[r].next;
  Vekt_flatten(s, r);
  if (validNode(s, sib)) Vekt_flatten(s, sib);
  if (type == VEKT_NODE_NOT || !validNode(s, sib)) return;

  // Children of R and S, in order, as the flattened list.
  auto childrenOf = [s](int16_t k, std::vector<int16_t>& out) {
    int guard = s->nodeCount + 1;
    for (int16_t c = s->nodes[k].child; validNode(s, c) && guard-- > 0; c = s->nodes[c].next)
      out.push_back(c);
  };
  const bool rSame = s->nodes[r].type == type;
  const bool sSame = s->nodes[sib].type == type;
  if (!rSame && !sSame) return;
  std::vector<int16_t> list;
  if (rSame && !sSame) {
    list.push_back(sib);
    childrenOf(r, list);
  } else if (!rSame && sSame) {
    list.push_back(r);
    childrenOf(sib, list);
  } else {
    childrenOf(r, list);
    childrenOf(sib, list);
  }
  s->nodes[index].child = list.empty() ? -1 : list[0];
  for (size_t i = 0; i < list.size(); ++i) s->nodes[list[i]].next = i + 1 < list.size() ? list[i + 1] : -1;
}

namespace {

struct MissList {
  VektMiss* list;
  uint16_t cap;
  uint16_t* count;
  void add(const VektWchar* text, unsigned length, uint16_t kind) {
    if (*count >= cap) return;
    list[(*count)++] = VektMiss{text, static_cast<uint16_t>(length), kind};
  }
};

// The query text of a node, limited to the query field.
unsigned spanLength(unsigned start, unsigned length) {
  if (start > kVektQueryMax) return 0;
  return std::min<unsigned>(length, kVektQueryMax + 1 - start);
}

int16_t misses(VektSession* session, const VektSearch* s, MissList& out, int16_t n, int depth) {
  if (!validNode(s, n)) return 1;
  const VektNode& node = s->nodes[n];
  if (node.hitCount != 0) return 0;

  if (node.borrowed) {
    if (depth >= kHistDepth) return 0;
    const unsigned len = spanLength(node.start, node.length);
    const int16_t h = len ? Vekt_histref(session, s, s->query + node.start, len) : -1;
    if (h <= 0 || !s->hist || h > s->histCount) return 0;
    const VektHistEntry& e = s->hist[h - 1];
    if (e.search != s && liveSearch(e.search))
      return misses(session, e.search, out, e.search->root, depth + 1);
    unsigned elen = 0;
    while (e.text && elen < kVektQueryMax && e.text[elen]) ++elen;
    out.add(e.text, elen, VEKT_MISS_EXPR);
    return 0;
  }

  const auto children = [&](auto&& visit) {
    int guard = s->nodeCount + 1;
    for (int16_t c = node.child; validNode(s, c) && guard-- > 0; c = s->nodes[c].next)
      if (!visit(c)) return;
  };
  const auto span = [&] {
    out.add(s->query + std::min<unsigned>(node.start, kVektQueryMax), spanLength(node.start, node.length),
            VEKT_MISS_EXPR);
  };

  switch (node.type) {
    case VEKT_NODE_AND:
    case VEKT_NODE_OR: {
      int16_t r = 0;
      bool anyEmpty = false;
      children([&](int16_t c) {
        if (s->nodes[c].hitCount != 0) return true;
        anyEmpty = true;
        r = misses(session, s, out, c, depth);
        return r == 0;
      });
      if (node.type == VEKT_NODE_AND && !anyEmpty) span();
      return r;
    }
    case VEKT_NODE_NOT: {
      const int16_t first = node.child;
      if (validNode(s, first) && s->nodes[first].hitCount == 0) return misses(session, s, out, first, depth);
      span();
      return 0;
    }
    case VEKT_NODE_TERM: {
      if (!node.words) return 0;
      unsigned i = 0;
      while (i < node.wordCount) {
        const uint8_t g = node.words[i].group;
        unsigned end = i;
        while (end < node.wordCount && node.words[end].group == g) ++end;
        if (!(g < 64 && bitOf(node.groupsHit, g))) {
          bool appended = false;
          for (unsigned k = i; k < end; ++k) {
            const VektTermWord& w = node.words[k];
            const bool split = w.flags & VEKT_TW_SPLIT;
            const bool missing =
                (!split && w.df == 0) || ((w.flags & VEKT_TW_FIRST) && !(w.flags & VEKT_TW_SPLITDONE));
            if (!missing) continue;
            const unsigned typed = w.end > w.start ? w.end - w.start : w.length;
            out.add(s->query + std::min<unsigned>(w.start, kVektQueryMax), spanLength(w.start, typed),
                    VEKT_MISS_WORD);
            appended = true;
          }
          if (!appended) {
            const unsigned from = node.words[i].start;
            const unsigned to = std::max<unsigned>(node.words[end - 1].end, from);
            out.add(s->query + std::min<unsigned>(from, kVektQueryMax), spanLength(from, to - from),
                    VEKT_MISS_GROUP);
          }
        }
        i = end;
      }
      return 0;
    }
    default: return 1;
  }
}

}  // namespace

int16_t Vekt_misses(VektSession* session, const VektSearch* s, VektMiss* list, uint16_t capacity,
                    uint16_t* count, int16_t n) {
  MissList out{list, capacity, count};
  return misses(session, s, out, n, 0);
}

void Vekt_freeheld(void** holder) {
  if (!holder) return;
  std::free(*holder);
  std::free(holder);
}
