// combine.cpp - set combination and rank merge of operator nodes.
#include "search/combine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "search/ranking.h"
#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/position.h"

namespace {

// Merge weights of the rank merge.
constexpr double kHeavy = 0.75;
constexpr double kLight = 0.25;

unsigned topicBytes(const VektBook* b) { return unsigned(b->topicCount) / 8 + 1; }

// The children of a node, in order. A broken chain (an index outside the
// array, or more links than nodes) ends the list.
std::vector<int16_t> childrenOf(const VektSearch* s, int16_t node) {
  std::vector<int16_t> out;
  if (node < 0 || node >= s->nodeCount) return out;
  for (int16_t c = s->nodes[node].child; c >= 0 && c < s->nodeCount; c = s->nodes[c].next) {
    if (out.size() >= size_t(s->nodeCount)) break;
    out.push_back(c);
  }
  return out;
}

// A read cursor on a child's hit list.
struct Cursor {
  const VektHit* hits = nullptr;
  unsigned count = 0;
  unsigned at = 0;
  bool done() const { return at >= count; }
  const VektHit& cur() const { return hits[at]; }
};

std::vector<Cursor> cursorsOf(const VektSearch* s, const std::vector<int16_t>& kids) {
  std::vector<Cursor> out;
  out.reserve(kids.size());
  for (int16_t k : kids) {
    const VektNode& n = s->nodes[k];
    out.push_back(Cursor{n.hits, n.hits ? unsigned(n.hitCount) : 0u, 0});
  }
  return out;
}

// Sets topic t in a topic bitmap of the book's size (topics outside it are
// not recorded).
void markTopic(const VektSearch* s, uint8_t* bits, uint32_t t) {
  if (bits && t / 8 < topicBytes(s->book)) setBit(bits, t);
}

// The pending hit goes to the end of the work copy's hit list.
void append(VektSession* session, VektSearch* w, const VektHit& h) {
  w->pendingPtr = &w->pendingHit;
  w->pendingHit = h;
  Vekt_hitadd(session, w);
}

uint8_t* zeroed(VektSession* session, VektBook* b, size_t bytes) {
  return static_cast<uint8_t*>(Vekt_alloc(session, b->frame, bytes));
}

// Records 1 .. record count that are set in a record bitmap, in order.
template <class Visit>
void eachRecord(const VektBook* b, const uint8_t* map, Visit&& visit) {
  if (!map) return;
  const unsigned last = b->recordCount;
  for (unsigned byte = 0; byte < b->recMapBytes; ++byte) {
    if (map[byte] == 0) continue;
    for (unsigned r = byte * 8; r < byte * 8 + 8; ++r)
      if (r >= 1 && r <= last && bitOf(map, r)) visit(r);
  }
}

// Topic of records visited in ascending order, looked up only when a record
// leaves the topic of the one before.
struct TopicWalk {
  VektBook* b;
  unsigned topic = 0;
  unsigned first = 1;  // first record of `topic`
  unsigned next = 0;   // first record of the topic after it
  unsigned of(unsigned r) {
    if (r < first || r >= next) {
      topic = Vekt_rectopic(b, r);
      first = Vekt_topicrec(b, topic);
      next = Vekt_topicrec(b, topic + 1);
      if (next <= r) next = r + 1;  // a damaged table: look up every record
    }
    return topic;
  }
};

// Per-term reset of the work copy and, with hit lists, a new empty list.
void startNode(VektSession* session, VektBook* b, VektSearch* w, bool withHits) {
  Vekt_termreset(w);
  if (withHits) Vekt_hitsinit(session, w, b->frame);
  w->pendingPtr = &w->pendingHit;
  w->hitCount = 0;
}

// The node takes the work copy's hit list; the work copy lets go of it so
// that the block has one owner.
void takeHits(VektSearch* w, VektNode& n) {
  n.hits = w->hits;
  n.hitCount = w->hitCount;
  w->hits = nullptr;
  w->hitCap = w->hitEnd = 0;
  w->rankCursor = 0;
}

// Frees what the children hold: hit lists, topic bitmaps, and hit bitmaps
// that are their own (a borrowed one is only dropped).
void freeChildren(VektSearch* s, const std::vector<int16_t>& kids, bool hits, bool topics, bool bits) {
  for (int16_t k : kids) {
    VektNode& c = s->nodes[k];
    if (hits) {
      std::free(c.hits);
      c.hits = nullptr;
      c.hitCount = 0;
    }
    if (topics) {
      std::free(c.topicBits);
      c.topicBits = nullptr;
    }
    if (bits) {
      if (!c.borrowed) std::free(c.hitBits);
      c.hitBits = nullptr;
    }
  }
}

// A child reused from an earlier search comes without a topic bitmap (that
// search dropped its root's); it gets one from its hit bitmap, so that the
// topic tests see its topics.
void topicsOfBorrowed(VektSession* session, VektBook* b, VektSearch* s, const std::vector<int16_t>& kids) {
  for (size_t i = 0; i < kids.size() && i < 2; ++i) {
    VektNode& c = s->nodes[kids[i]];
    if (c.borrowed && !c.topicBits && c.hitBits) c.topicBits = Vekt_topicmask(session, b, c.hitBits);
  }
}

enum class Flavour { Set, Library };

int combineNode(VektSession* session, VektBook* b, VektSearch* w, int16_t node, bool h, bool bm,
                Flavour flavour) {
  const bool lib = flavour == Flavour::Library;
  const std::vector<int16_t> kids = childrenOf(w, node);
  startNode(session, b, w, h);
  if (bm) w->nodes[node].hitBits = zeroed(session, b, b->recMapBytes);

  const uint16_t bytes = static_cast<uint16_t>(topicBytes(b));
  const uint16_t type = w->nodes[node].type;
  uint8_t* t = nullptr;
  // Frees T if a later step raises.
  struct Owned {
    uint8_t*& p;
    ~Owned() { std::free(p); }
  } guard{t};

  if (!lib) topicsOfBorrowed(session, b, w, kids);

  if (type == VEKT_NODE_AND) {
    if (!lib || bm) t = zeroed(session, b, bytes);
    if (!lib && Vekt_topicsmeet(node, w, bytes) != 0) {
      std::free(t);
      t = nullptr;
    } else {
      if (h) Vekt_andhits(session, w, node, bm ? 1 : 0, t);
      if (bm) {
        Vekt_orlines(b, w, node);
        if (!h) Vekt_andlinesx(session, b, w, node, t);
        Vekt_keeplines(session, b, w, node, t);
      }
    }
    if (lib) {
      std::free(t);
      t = nullptr;
    }
  } else if (type == VEKT_NODE_OR) {
    // A library node keeps no topic bitmap, so it needs none.
    if (!lib) t = zeroed(session, b, bytes);
    if (h) Vekt_orhits(session, w, node, lib ? 0 : (bm ? 1 : 0), t);
    if (bm) Vekt_orlines(b, w, node);
  } else if (type == VEKT_NODE_NOT) {
    if (!lib) t = zeroed(session, b, bytes);
    if (!lib && Vekt_topicsdiff(node, w, bytes) != 0) {
      std::free(t);
      t = nullptr;
    } else {
      if (h) {
        if (lib)
          Vekt_libnothits(session, w, node);
        else
          Vekt_nothits(session, w, node, bm ? 1 : 0, t);
      }
      if (bm) Vekt_notlines(session, b, w, node);
    }
  }

  VektNode& n = w->nodes[node];
  if (h)
    takeHits(w, n);
  else
    n.hitCount = w->hitCount;
  n.topicBits = t;
  t = nullptr;
  // The library's children hold no topic bitmaps of their own; freeing a
  // null one is harmless and keeps any other from leaking.
  freeChildren(w, kids, h, true, bm);
  return 0;
}

}  // namespace

// ---- Topic tests ------------------------------------------------------------

int Vekt_topicsmeet(int16_t node, const VektSearch* s, uint16_t bytes) {
  const std::vector<int16_t> kids = childrenOf(s, node);
  if (kids.size() < 2) return -1;
  const uint8_t* a = s->nodes[kids[0]].topicBits;
  const uint8_t* c = s->nodes[kids[1]].topicBits;
  if (!a || !c) return -1;
  const unsigned last = std::min<unsigned>(s->book->topicCount, unsigned(bytes) * 8 - 1);
  for (unsigned t = 1; t <= last; ++t)
    if (bitOf(a, t) && bitOf(c, t)) return 0;
  return -1;
}

int Vekt_topicsdiff(int16_t node, const VektSearch* s, uint16_t bytes) {
  const std::vector<int16_t> kids = childrenOf(s, node);
  if (kids.empty()) return -1;
  const uint8_t* a = s->nodes[kids[0]].topicBits;
  if (!a) return -1;
  const uint8_t* c = kids.size() > 1 ? s->nodes[kids[1]].topicBits : nullptr;
  if (!c) return 0;
  const unsigned last = std::min<unsigned>(s->book->topicCount, unsigned(bytes) * 8 - 1);
  for (unsigned t = 1; t <= last; ++t)
    if (bitOf(a, t) && !bitOf(c, t)) return 0;
  return -1;
}

// ---- Hit lists --------------------------------------------------------------

void Vekt_andhits(VektSession* session, VektSearch* w, int16_t node, uint8_t setBits, uint8_t* topicBits) {
  const std::vector<int16_t> kids = childrenOf(w, node);
  std::vector<Cursor> cur = cursorsOf(w, kids);
  if (cur.empty()) return;
  Cursor& first = cur[0];
  while (!first.done()) {
    const VektHit& e = first.cur();
    const uint32_t t = e.topic;
    bool common = true;
    for (size_t i = 1; i < cur.size(); ++i) {
      Cursor& c = cur[i];
      while (!c.done() && c.cur().topic < t) ++c.at;
      if (c.done()) return;  // no later topic can be common
      if (c.cur().topic > t) common = false;
    }
    if (common) {
      VektHit out{t, e.position, e.rank, e.weight};
      uint16_t best = e.rank;
      for (size_t i = 1; i < cur.size(); ++i) {
        const VektHit& o = cur[i].cur();
        if (o.rank > out.rank) {
          out.rank = o.rank;
          out.weight = o.weight;
        }
        if (o.rank < best) {
          best = o.rank;
          out.position = o.position;
        }
      }
      append(session, w, out);
      if (setBits) markTopic(w, topicBits, t);
    }
    ++first.at;
  }
}

void Vekt_orhits(VektSession* session, VektSearch* w, int16_t node, uint8_t setBits, uint8_t* topicBits) {
  const std::vector<int16_t> kids = childrenOf(w, node);
  std::vector<Cursor> cur = cursorsOf(w, kids);
  for (;;) {
    bool any = false;
    uint32_t t = 0;
    for (const Cursor& c : cur)
      if (!c.done() && (!any || c.cur().topic < t)) {
        t = c.cur().topic;
        any = true;
      }
    if (!any) return;
    uint32_t best = kVektBestStart;
    uint16_t weight = 0;
    bool placed = false;
    VektHit out{t, 0, 0, 0};
    for (Cursor& c : cur) {
      if (c.done() || c.cur().topic != t) continue;
      const VektHit& e = c.cur();
      // The position always comes from a child that has the topic.
      if (!placed) {
        out.position = e.position;
        placed = true;
      }
      if (e.rank < best) {
        best = e.rank;
        weight = static_cast<uint16_t>(weight + e.weight);
        out.position = e.position;
      }
      ++c.at;
    }
    out.rank = static_cast<uint16_t>(best);
    out.weight = weight;
    append(session, w, out);
    if (setBits) markTopic(w, topicBits, t);
  }
}

void Vekt_nothits(VektSession* session, VektSearch* w, int16_t node, uint8_t setBits, uint8_t* topicBits) {
  const std::vector<int16_t> kids = childrenOf(w, node);
  std::vector<Cursor> cur = cursorsOf(w, kids);
  if (cur.empty()) return;
  Cursor none;
  Cursor& first = cur[0];
  Cursor& second = cur.size() > 1 ? cur[1] : none;
  for (; !first.done(); ++first.at) {
    const VektHit e = first.cur();
    while (!second.done() && second.cur().topic < e.topic) ++second.at;
    if (!second.done() && second.cur().topic == e.topic) continue;
    append(session, w, e);
    if (setBits) markTopic(w, topicBits, e.topic);
  }
}

void Vekt_libnothits(VektSession* session, VektSearch* w, int16_t node) {
  const std::vector<int16_t> kids = childrenOf(w, node);
  if (kids.empty()) return;
  const VektNode& first = w->nodes[kids[0]];
  if (!first.hits) return;
  for (unsigned i = 0; i < first.hitCount; ++i) {
    VektHit e = first.hits[i];
    e.weight = e.rank;
    append(session, w, e);
  }
}

// ---- Hit bitmaps ------------------------------------------------------------

void Vekt_orlines(VektBook* b, VektSearch* s, int16_t node) {
  uint8_t* out = s->nodes[node].hitBits;
  if (!out) return;
  for (int16_t k : childrenOf(s, node)) {
    const uint8_t* in = s->nodes[k].hitBits;
    if (!in) continue;
    for (unsigned i = 0; i < b->recMapBytes; ++i) out[i] |= in[i];
  }
}

void Vekt_keeplines(VektSession*, VektBook* b, VektSearch* s, int16_t node, const uint8_t* topicBits) {
  uint8_t* map = s->nodes[node].hitBits;
  if (!map) return;
  const unsigned bytes = topicBytes(b);
  TopicWalk walk{b};
  eachRecord(b, map, [&](unsigned r) {
    const unsigned t = walk.of(r);
    if (!topicBits || t / 8 >= bytes || !bitOf(topicBits, t)) clearBit(map, r);
  });
}

void Vekt_andlinesx(VektSession*, VektBook* b, VektSearch* s, int16_t node, uint8_t* topicBits) {
  if (!topicBits) return;
  const std::vector<int16_t> kids = childrenOf(s, node);
  if (kids.empty()) return;
  for (unsigned t = 1; t <= b->topicCount; ++t) {
    const unsigned first = Vekt_topicrec(b, t);
    const unsigned end = std::min<unsigned>(Vekt_topicrec(b, t + 1), unsigned(b->recordCount) + 1);
    bool all = true;
    for (int16_t k : kids) {
      const uint8_t* map = s->nodes[k].hitBits;
      bool any = false;
      for (unsigned r = first; map && r < end && !any; ++r) any = bitOf(map, r);
      if (!any) {
        all = false;
        break;
      }
    }
    if (all) setBit(topicBits, t);
  }
}

void Vekt_notlines(VektSession* session, VektBook* b, VektSearch* s, int16_t node) {
  uint8_t* out = s->nodes[node].hitBits;
  const std::vector<int16_t> kids = childrenOf(s, node);
  if (!out || kids.empty()) return;
  const uint8_t* first = s->nodes[kids[0]].hitBits;
  const uint8_t* second = kids.size() > 1 ? s->nodes[kids[1]].hitBits : nullptr;
  uint8_t* m = Vekt_topicmask(session, b, second);
  TopicWalk walk{b};
  eachRecord(b, first, [&](unsigned r) {
    if (!bitOf(m, walk.of(r))) setBit(out, r);
  });
  std::free(m);
}

uint8_t* Vekt_topicmask(VektSession* session, VektBook* b, const uint8_t* hitBits) {
  uint8_t* m = zeroed(session, b, topicBytes(b));
  TopicWalk walk{b};
  eachRecord(b, hitBits, [&](unsigned r) { setBit(m, walk.of(r)); });
  return m;
}

// ---- Entries of the evaluation --------------------------------------------

int Vekt_combine(VektSession* session, VektBook* b, VektSearch* w, int16_t node, uint8_t withHits,
                 uint8_t withBits) {
  return combineNode(session, b, w, node, withHits != 0, withBits != 0, Flavour::Set);
}

int Vekt_libcombine(VektSession* session, VektBook* b, VektSearch* w, int16_t node, uint8_t withHits,
                    uint8_t withBits) {
  return combineNode(session, b, w, node, withHits != 0, withBits != 0, Flavour::Library);
}

int Vekt_rankmerge(VektSession* session, VektBook* b, VektSearch* w, int16_t node, uint8_t withHits,
                   uint8_t withBits) {
  const std::vector<int16_t> kids = childrenOf(w, node);
  const uint16_t type = w->nodes[node].type;
  const bool andNot = type == VEKT_NODE_NOT;
  Vekt_termreset(w);
  w->pendingPtr = &w->pendingHit;

  if (withBits) {
    uint8_t* map = zeroed(session, b, b->recMapBytes);
    w->nodes[node].hitBits = map;
    if (andNot) {
      const uint8_t* first = kids.empty() ? nullptr : w->nodes[kids[0]].hitBits;
      if (first) std::memcpy(map, first, b->recMapBytes);
    } else {
      Vekt_orlines(b, w, node);
    }
    freeChildren(w, kids, false, false, true);
  }

  VektNode& n0 = w->nodes[node];
  n0.hitCount = 0;
  if (!withHits) {
    // The children's lists and topic bitmaps are consumed all the same.
    freeChildren(w, kids, true, true, false);
    return 0;
  }

  Vekt_hitsinit(session, w, b->frame);
  w->hitCount = 0;
  std::vector<Cursor> cur = cursorsOf(w, kids);
  const uint32_t children = uint32_t(cur.size());
  if (children == 0) {
    takeHits(w, w->nodes[node]);
    return 0;
  }

  for (;;) {
    uint32_t t = 0;
    if (andNot) {
      if (cur[0].done()) break;
      t = cur[0].cur().topic;
      if (cur.size() > 1) {
        Cursor& second = cur[1];
        while (!second.done() && second.cur().topic < t) ++second.at;
      }
    } else {
      bool any = false;
      for (const Cursor& c : cur)
        if (!c.done() && (!any || c.cur().topic < t)) {
          t = c.cur().topic;
          any = true;
        }
      if (!any) break;
    }

    // The sum of up to 65535 children's 16-bit terms needs 32 bits.
    uint32_t worst = 0, best = kVektBestStart, sum = 0;
    uint32_t position = 0;
    bool placed = false;
    for (size_t i = 0; i < cur.size(); ++i) {
      Cursor& c = cur[i];
      if (!c.done() && c.cur().topic == t) {
        const VektHit& e = c.cur();
        if (andNot && i == 1) {
          // Ranks above 0x7FFF have no complement.
          const uint32_t comp = e.rank < kVektMissRank ? kVektMissRank - e.rank : 0;
          worst = std::max(worst, comp);
          sum += comp;
        } else {
          if (!placed) {
            position = e.position;
            placed = true;
          }
          worst = std::max<uint32_t>(worst, e.rank);
          if (e.rank < best) {
            best = e.rank;
            position = e.position;
          }
          sum += e.rank;
        }
        ++c.at;
      } else if (!andNot) {
        sum += kVektMissRank;
      }
    }
    const double a = double(sum / children);
    const double r =
        (type == VEKT_NODE_OR) ? a * kLight + double(best) * kHeavy : a * kHeavy + double(worst) * kLight;
    // a and worst are at most 0xFFFF, so r is too; best stays at 0x8000 only
    // for an OR topic no child had, which cannot happen.
    append(session, w, VektHit{t, position, static_cast<uint16_t>(r), 0});
  }

  takeHits(w, w->nodes[node]);
  freeChildren(w, kids, true, true, false);
  return 0;
}
