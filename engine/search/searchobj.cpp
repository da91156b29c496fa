// searchobj.cpp - search objects: create, fill with a query's parameters,
// reset between books, free.
#include <cstdlib>
#include <cstring>

#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/handles.h"

namespace {

constexpr uint32_t kIdBlockEntries = 6000 / sizeof(VektIdEntry);

// Version 3 lists and the per-term counters of the ranking.
void clearV3(VektSearch* s) {
  std::free(s->groupRecs);
  s->groupRecs = nullptr;
  std::free(s->wordRecs);
  s->wordRecs = nullptr;
  s->positions = 0;
  s->hitsInTopic = 0;
  s->matchKind = 0;
  s->region = 0;
  // The offset walks belong to the book the search last ran on.
  s->offPage = 0;
  s->offLine = VektPosition{};
}

// The result blocks that a search owns besides its id list and nodes.
void freeResults(VektSearch* s) {
  std::free(s->rankIndex);
  s->rankIndex = nullptr;
  std::free(s->rankRecs);
  s->rankRecs = nullptr;
  s->rankCount = s->rankCap = 0;
  s->pendingRank = nullptr;
  std::free(s->hitBits);
  s->hitBits = nullptr;
  std::free(s->hits);
  s->hits = nullptr;
  s->hitCap = s->hitEnd = 0;
  std::free(s->walkKinds);
  s->walkKinds = nullptr;
  clearV3(s);
}

// What a release leaves in place.
enum Keep : unsigned {
  kKeepNothing = 0,
  kKeepIds = 1,    // the id list block
  kKeepNodes = 2,  // the node array and the words of its term nodes
  kKeepAlts = 4,   // the expansion alternatives
};

// The one list of the blocks a search owns: the results always, the rest
// unless kept. A new block of the search is given back here.
void releaseBlocks(VektSearch* s, unsigned keep) {
  if (!(keep & kKeepIds)) {
    std::free(s->ids);
    s->ids = nullptr;
    s->idCap = 0;
  }
  freeResults(s);
  if (!(keep & kKeepNodes) && s->nodes) {
    // Every term node owns its words, whether or not it is still in the tree
    // (a failed parse leaves nodes that no root reaches).
    for (int16_t i = 0; i < s->nodeCount; ++i)
      if (s->nodes[i].type == VEKT_NODE_TERM) {
        std::free(s->nodes[i].words);
        s->nodes[i].words = nullptr;
      }
    std::free(s->nodes);
    s->nodes = nullptr;
  }
  if (!(keep & kKeepAlts)) {
    std::free(s->alts);
    s->alts = nullptr;
  }
}

// Gives back the object itself, once its blocks are gone.
void destroy(VektSearch* s) {
  s->mark = 0;
  Vekt_liveforget(s);
  std::free(s);
}

bool alive(const VektSearch* s) {
  return s && Vekt_islive(VektKind::Search, s) && s->mark == kVektSearchMark;
}

}  // namespace

int Vekt_newsrch(VektSession* session, VektSearch** out, const VektFrame& frame) {
  auto* s = static_cast<VektSearch*>(Vekt_alloc(session, frame, sizeof(VektSearch)));
  auto* ids = static_cast<VektIdEntry*>(std::calloc(kIdBlockEntries, sizeof(VektIdEntry)));
  if (!ids) {
    std::free(s);
    Vekt_raise(session, VEKT_E_NOMEM, frame);
  }
  s->mark = kVektSearchMark;
  s->mode = 3;
  s->where = 255;
  s->filterCount = 0;
  s->filterBits = nullptr;
  s->root = -1;
  s->idCount = 0;
  s->ids = ids;
  s->idCap = kIdBlockEntries;
  s->idWordStart = 0;
  s->histMarker = -1;
  Vekt_clrsrch(s);
  Vekt_liveadd(VektKind::Search, s, nullptr);
  *out = s;
  return 0;
}

int Vekt_setparms(VektSearch* s, const VektQuery* q) {
  s->mode = q->mode;
  s->expCount = q->expansionCount > 0 ? static_cast<uint16_t>(q->expansionCount) : 0;
  s->exps = q->expansions;
  s->libOption = q->library;
  s->where = q->where;
  s->keepCommon = q->keepCommon;
  s->rank = q->rank;
  s->combine = q->combine;
  // Keep one unit more than a query may have, so that the parser still sees
  // an over-long text as too long; never copy past the field.
  unsigned n = 0;
  if (q->text)
    while (n < kVektQueryMax + 1 && q->text[n]) ++n;
  if (n) std::memcpy(s->query, q->text, n * sizeof(VektWchar));
  s->query[n] = 0;
  return 0;
}

void Vekt_clrsrch(VektSearch* s) {
  clearV3(s);
  s->lineCarry = 0;
  s->pendingRank = nullptr;
  s->hitBits = nullptr;
  s->libOption = 0;
  s->variantsOk = 1;
  s->partnersOk = 1;
}

void Vekt_freenodes(VektSearch* s, int16_t n) {
  // Bounded walk: a node index outside the array ends it, and a tree never
  // holds more links than nodes.
  int guard = s->nodeCount;
  while (n >= 0 && n < s->nodeCount && guard-- > 0) {
    VektNode& node = s->nodes[n];
    if (node.type == VEKT_NODE_TERM) {
      std::free(node.words);
      node.words = nullptr;
      return;
    }
    for (int16_t c = node.child; c >= 0 && c < s->nodeCount && guard-- > 0; c = s->nodes[c].next)
      Vekt_freenodes(s, c);
    return;
  }
}

int Vekt_freesrch(VektSearch* s) {
  if (!alive(s)) return 1;
  releaseBlocks(s, kKeepNothing);
  destroy(s);
  return 0;
}

int Vekt_resetsrch(VektSearch* s) {
  if (!alive(s)) return 1;
  s->idCount = 0;
  releaseBlocks(s, kKeepIds | kKeepNodes | kKeepAlts);
  Vekt_clrsrch(s);
  return 0;
}

int Vekt_freesrch2(VektSearch* s) {
  if (!alive(s)) return 1;
  // The node array is the other search's; only its root's results, which
  // this search made, are dropped here.
  if (s->nodes && s->root >= 0 && s->root < s->nodeCount) {
    VektNode& root = s->nodes[s->root];
    root.hitBits = nullptr;
    root.hits = nullptr;
    std::free(root.topicBits);
    root.topicBits = nullptr;
  }
  releaseBlocks(s, kKeepNodes);
  destroy(s);
  return 0;
}

void Vekt_termreset(VektSearch* s) {
  s->hitBits = nullptr;
  s->hits = nullptr;
  s->hitCap = s->hitEnd = 0;
  s->idCount = 0;
  s->idWordStart = 0;
  s->lineCarry = 0;
  clearV3(s);
  s->variantsOk = s->dbcs ? 0 : 1;
  s->partnersOk = 1;
  s->hitCount = 0;
}

namespace {
// Closing a book frees the searches still open on it.
void releaseSearch(void* s) { Vekt_freesrch(static_cast<VektSearch*>(s)); }
}  // namespace

void Vekt_srchbook(VektSearch* s, VektBook* book) {
  s->book = book;
  Vekt_liveadd(VektKind::Search, s, book, releaseSearch);
}

int Vekt_Srchinit(VektBook* book, VektSearch** out) {
  return Vekt_framed(book->frame, "Vekt_Srchinit", [&] {
    VektSearch* s = nullptr;
    Vekt_newsrch(book->h.session, &s, book->frame);
    Vekt_srchbook(s, book);
    *out = s;
    return 0;
  });
}

int Vekt_Srchclose(VektBook* book, VektSearch* search) {
  // A search freed already (also by closing its book) answers 1; neither it
  // nor the book, which may be closed, is read.
  if (!search || !Vekt_islive(VektKind::Search, search)) return 1;
  if (!Vekt_islive(VektKind::Book, book)) book = search->book;
  return Vekt_framed(book->frame, "Vekt_Srchclose", [&] { return Vekt_freesrch(search); });
}
