// libsearch.cpp - the library search: index scoring, candidate books,
// addendum books and the final list by weight.
#include "library/libsearch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "library/libindex.h"
#include "query/parser.h"
#include "query/termids.h"
#include "search/combine.h"
#include "search/evalterm3.h"
#include "search/evaluate.h"
#include "search/ranking.h"
#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/handles.h"
#include "storage/occlists.h"
#include "text/headertopic.h"
#include "text/lexicon.h"

namespace {

// Runs one query over a library. Vekt_Libsearch parses the query and walks its tree to gather term
// words, numbering their comma groups over the whole query. It then opens the library index and
// scores each selected member book per comma group by the region weights of its matches
// (Vekt_bkibooks). Vekt_libcands weights each group by how rare its books are and evaluates the
// tree at library level, with books standing for topics. Vekt_libbooks either takes each
// candidate's index score or opens and searches the book. Addendum books are searched one at a
// time, and the final list is mapped to book ids and sorted by weight. The context's running
// number numbers index books and addenda in one sequence, and firstAddendum divides the two.
constexpr unsigned kMatchesWalked = 17;  // the match of a book that may end its walk

// A null path prints as an empty string.
void report(const char* format, const char* path) { std::fprintf(stderr, format, path ? path : ""); }

// Frees a node's results (the library level keeps hit lists only).
void dropResults(VektNode& n) {
  std::free(n.hits);
  std::free(n.hitBits);
  std::free(n.topicBits);
  n.hits = nullptr;
  n.hitBits = nullptr;
  n.topicBits = nullptr;
  // hitCount is cleared along with the pointers, so later loops over the node see no hits.
  n.hitCount = 0;
}

// Closes a book opened for the search, whatever happens after.
struct OpenBook {
  VektBook* b = nullptr;
  ~OpenBook() { close(); }
  // b is cleared before closing, so an explicit close followed by the destructor closes once;
  // errors raised by the close are swallowed.
  void close() {
    if (!b) return;
    VektBook* book = b;
    b = nullptr;
    try {
      Vekt_bookclose(book);
    } catch (const VektRaised&) {
    }
  }
};

// The group's cursor list and the search's group and word records.
struct GroupCursors {
  VektSession* session;
  VektSearch* s;
  unsigned g;
  // Frees group g's cursor list when the loop iteration ends, on continue and on raised errors
  // too, so each group's cursors live only while it is scored.
  ~GroupCursors() { Vekt_cursorfree(&s->groupRecs[g].cursors); }
};

}  // namespace

int Vekt_bkigroupinit(VektSession*, VektBook* b, VektSearch* s, unsigned g) {
  VektGroupRec& gr = s->groupRecs[g];
  // firstWord stays 255 when no term word belongs to g.
  gr = VektGroupRec{};
  gr.window = 1;
  gr.firstWord = 255;
  VektTermWord* tw = s->termWords;
  const unsigned count = s->termWordCount;
  unsigned first = 0;
  while (first < count && tw[first].group != g) ++first;
  if (first >= count) return 1;
  gr.firstWord = static_cast<uint8_t>(first);
  unsigned end = first;
  for (; end < count && tw[end].group == g; ++end) {
    if (tw[end].flags & VEKT_TW_NOIDS) gr.window = 2;
    // Lone wildcards and words without ids count in wordCount but get no cursors and need not
    // occur.
    const bool plain = !(tw[end].flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS));
    if (plain) ++gr.plainWords;
    s->wordRecs[end] = VektWordRec{};
    s->wordRecs[end].usable = plain ? 1 : 0;
    ++gr.wordCount;
  }
  if (gr.plainWords == 0) return 1;
  for (unsigned i = first; i < end; ++i) {
    VektWordRec& wr = s->wordRecs[i];
    if (!wr.usable) continue;
    uint64_t df = 0;
    for (unsigned e = 0; e < s->idCount; ++e) {
      const VektIdEntry& id = s->ids[e];
      // Only ids of this word whose wanted flag is exactly 1 get cursors.
      if (id.wordIndex != i || id.wanted != 1) continue;
      VektOccCursor c{};
      std::memcpy(c.id, id.id, 3);
      // An id without occurrences in the selected books adds no cursor; the
      // word stops the set-up only when none of its ids has any (a case
      // variant that occurs only in books left out must not hide the word).
      uint32_t total = 0, groups = 0;
      if (Vekt_occselsum(b, &c, &total, &groups, false) != 0) continue;
      if (gr.cursors.count >= 0x7FFF) break;  // cursor numbers are 15-bit
      const uint32_t n = Vekt_cursoradd(b, &gr.cursors, c);
      // firstCursor keeps the number of the word's first cursor only.
      if (wr.cursorCount == 0) wr.firstCursor = static_cast<int16_t>(n);
      ++wr.cursorCount;
      df += total;
    }
    // df is the occurrence total of the word's ids, capped for the 16-bit field: 40000 becomes
    // 32767.
    tw[i].df = static_cast<int16_t>(std::min<uint64_t>(df, 0x7FFF));
    if (wr.cursorCount == 0) return 1;
  }
  return 0;
}

uint32_t Vekt_bkidocinit(VektSession*, VektBook* b, VektSearch* s, unsigned g, unsigned d) {
  uint8_t e[kVektGroupEntry];
  Vekt_dirent8(b, d, e);
  // The range ends come from member d's directory entry. Vekt_regionweight compares positions
  // against them, so they must be set before the group's matches are walked.
  b->rangeEnd0 = Vekt_getu16(e + kVektGroupEnd0);
  b->rangeEnd1 = Vekt_getu16(e + kVektGroupEnd1);
  b->rangeEnd3 = Vekt_getu32(e + kVektGroupEnd3);
  b->rangeEnd8 = Vekt_getu32(e + kVektGroupEnd8);
  VektGroupRec& gr = s->groupRecs[g];
  gr.nextMatch = 0;
  // Cursor numbers run from 1 to count.
  for (uint32_t n = 1; n <= gr.cursors.count; ++n) Vekt_occinit(b, d, Vekt_cursorat(&gr.cursors, n));
  for (unsigned i = gr.firstWord; i < s->termWordCount && i < unsigned(gr.firstWord) + gr.wordCount; ++i)
    s->wordRecs[i].nextPos = 0;
  // The last-text limit is summed by Vekt_bkibooks into the search statistic.
  return b->rangeEnd8;
}

uint32_t Vekt_bkinext(VektSession* session, VektBook* b, VektSearch* s, uint32_t p, unsigned g) {
  return Vekt_groupnext(session, b, s, p, g);
}

// Within a group, books arrive in rising k order, which keeps each list sorted by book number for
// Vekt_libmerge.
void Vekt_libgrpnode(VektLibCtx* ctx, unsigned g, const VektLibNode& node) { ctx->lists[g].push_back(node); }

void Vekt_libtermrange(const VektLibCtx* ctx, unsigned term, unsigned* first, unsigned* last) {
  *first = ctx->termFirst[term];
  *last = ctx->termLast[term];
}

namespace {

void appendHit(VektLibCtx* ctx, uint32_t book, uint32_t rank) {
  VektSearch* s = ctx->search;
  s->pendingPtr = &s->pendingHit;
  // The rank is clamped: a sum of 70000 is stored as 65535.
  s->pendingHit = VektHit{book, 1, static_cast<uint16_t>(std::min<uint32_t>(rank, 0xFFFF)), 0};
  Vekt_hitadd(ctx->session, s);
}

}  // namespace

void Vekt_libmerge(VektLibCtx* ctx, unsigned first, unsigned last) {
  // at[g] is group g's read position; entries below first are unused.
  std::vector<size_t> at(last + 1, 0);
  for (;;) {
    uint32_t book = UINT32_MAX;
    for (unsigned g = first; g <= last; ++g)
      if (at[g] < ctx->lists[g].size()) book = std::min(book, ctx->lists[g][at[g]].book);
    // The index's books are numbered 1 to the running number, the last
    // considered book being the running number itself.
    if (book == UINT32_MAX || book > ctx->running) break;
    // Every group whose head is the chosen book adds score times group weight and advances. Scores
    // 4 and 2 with weights 10 and 5 give one hit of rank 50.
    uint32_t sum = 0;
    for (unsigned g = first; g <= last; ++g)
      if (at[g] < ctx->lists[g].size() && ctx->lists[g][at[g]].book == book) {
        sum += uint32_t(ctx->lists[g][at[g]].score) * ctx->weights[g];
        ++at[g];
      }
    appendHit(ctx, book, sum);
  }
}

void Vekt_libtermlist(VektLibCtx* ctx, unsigned term) {
  unsigned first = 0, last = 0;
  Vekt_libtermrange(ctx, term, &first, &last);
  // A term that contributed no words has first one past last; the merge then finds no list and
  // adds no hits.
  if (first != last) {
    Vekt_libmerge(ctx, first, last);
    return;
  }
  // A single-group term copies its list directly, without the running-number limit the merge
  // applies.
  for (const VektLibNode& n : ctx->lists[first])
    appendHit(ctx, n.book, uint32_t(n.score) * ctx->weights[first]);
}

void Vekt_libnode(VektLibCtx* ctx, VektBook* level, int16_t node) {
  VektSearch* s = ctx->search;
  // An out-of-range node number raises a syntax error.
  if (node < 0 || node >= s->nodeCount) Vekt_raise(ctx->session, VEKT_E_SYNTAX, ctx->frame);
  if (s->nodes[node].type == VEKT_NODE_TERM) {
    Vekt_termreset(s);
    Vekt_hitsinit(ctx->session, s, ctx->frame);
    // Terms are counted in the same depth-first order Vekt_libwalk recorded them, so the counter
    // indexes termFirst. A counter past the recorded terms leaves the node without hits.
    const unsigned term = ctx->term++;
    if (term < ctx->termFirst.size()) Vekt_libtermlist(ctx, term);
    VektNode& n = s->nodes[node];
    // The hit list moves to the node and the search's list is emptied, so the next term starts
    // fresh and dropResults later frees it through the node.
    n.hits = s->hits;
    n.hitCount = s->hitCount;
    s->hits = nullptr;
    s->hitCap = s->hitEnd = 0;
    s->hitCount = 0;
    return;
  }
  for (int16_t c = s->nodes[node].child; c >= 0; c = s->nodes[c].next) Vekt_libnode(ctx, level, c);
  // Children are evaluated first; the combine setting chooses how their lists join into this node.
  if (s->combine == 1)
    Vekt_libcombine(ctx->session, level, s, node, 1, 0);
  else
    Vekt_rankmerge(ctx->session, level, s, node, 1, 0);
}

std::vector<VektLibCand> Vekt_libcands(VektLibCtx* ctx, VektLibIndex* li, int* code) {
  *code = 0;
  std::vector<VektLibCand> out;
  VektSearch* s = ctx->search;
  ctx->weights.assign(ctx->groups + 1, 0);
  ctx->lists.resize(ctx->groups + 1);  // an index search that found no ids left none
  bool any = false;
  for (unsigned g = 1; g <= ctx->groups; ++g)
    if (!ctx->lists[g].empty()) {
      // Rarer groups weigh more. Running 100 with 4 scoring books gives weight 25; with 50 books
      // it gives 2.
      ctx->weights[g] =
          static_cast<uint16_t>(std::min<uint64_t>(ctx->running / ctx->lists[g].size(), 0xFFFF));
      any = true;
    }
  // Without a scored group or a tree, the lists are freed and no candidates come back.
  if (!any || s->root < 0) {
    Vekt_libfree(ctx);
    return out;
  }

  // The books stand for the topics of a book record of the library level.
  const VektBareBook bare = Vekt_barebook(ctx->session, ctx->frame);
  VektBook* level = bare.get();
  // The level book's topic count is the running number, so book numbers can serve as topic numbers
  // in the combine.
  level->topicCount = static_cast<uint16_t>(std::min<uint32_t>(ctx->running, 0xFFFF));
  ctx->term = 0;
  Vekt_libnode(ctx, level, s->root);
  VektNode& root = s->nodes[s->root];
  // Sorting by book number gives candidates in book order.
  std::sort(root.hits, root.hits + root.hitCount,
            [](const VektHit& a, const VektHit& b) { return a.topic < b.topic; });
  Vekt_libfree(ctx);
  const unsigned hits = root.hitCount;
  // More hits than book numbers gives no candidates, only the error code, and the root's results
  // are freed.
  if (hits > ctx->running) {
    dropResults(root);
    *code = VEKT_E_LIBHITS;
    return out;
  }
  for (unsigned i = 0; i < hits; ++i) {
    const VektHit& h = root.hits[i];
    const char* path = nullptr;
    // candTable leads from the book number to a path-table row. Books out of range, or without
    // tables, get a null path and are later taken at their index score.
    if (h.topic >= 1 && h.topic <= li->consider && li->candTable) {
      const unsigned idx = li->candTable[h.topic];
      if (li->pathTable && idx < li->tableSize) path = li->pathTable[idx];
    }
    out.push_back({h.topic, h.rank, h.weight, path});
  }
  dropResults(root);
  return out;
}

int Vekt_cmpbookwt(uint16_t a, uint16_t b) { return a < b ? 1 : a == b ? 0 : -1; }

namespace {

// A term's words, their comma groups renumbered after the `groups` already
// collected; the comma and period demands go to the maps when given.
unsigned collectTerm(const VektNode& n, unsigned groups, std::vector<VektTermWord>* into, uint8_t* commaMap,
                     uint8_t* periodMap, bool* simple) {
  unsigned top = groups;
  // At most 64 words are kept over the whole query; later words are dropped.
  for (unsigned i = 0; i < n.wordCount && into->size() < 64; ++i) {
    VektTermWord w = n.words[i];
    const unsigned index = static_cast<unsigned>(into->size());
    // Comma and period bits move from the word's place in the node to its place in the combined
    // list.
    if (commaMap && bitOf(n.commaMap, i)) setBit(commaMap, index);
    if (periodMap && bitOf(n.periodMap, i)) setBit(periodMap, index);
    // Groups are shifted past those already collected and capped at kVektGroupsMax: with 3 groups
    // before, a word of group 2 gets 5.
    w.group = static_cast<uint8_t>(std::min<unsigned>(groups + w.group, kVektGroupsMax));
    // Two neighbouring words sharing a group make a comma group of several words, which ends the
    // simple case.
    if (simple && i > 0 && n.words[i - 1].group == n.words[i].group) *simple = false;
    top = std::max<unsigned>(top, w.group);
    into->push_back(w);
  }
  return top;
}

}  // namespace

void Vekt_libterm(VektLibCtx* ctx, int16_t node) {
  const unsigned base = ctx->groups;
  const unsigned top =
      collectTerm(ctx->search->nodes[node], base, &ctx->words, ctx->commaMap, ctx->periodMap, &ctx->simple);
  ctx->termFirst.push_back(static_cast<uint16_t>(base + 1));
  ctx->termLast.push_back(static_cast<uint16_t>(top));
  // The next term's groups follow the highest group seen here.
  ctx->groups = top;
}

void Vekt_libwalk(VektLibCtx* ctx, int16_t node) {
  VektSearch* s = ctx->search;
  // Bad node numbers are skipped here, whereas Vekt_libnode raises for them.
  if (node < 0 || node >= s->nodeCount) return;
  const VektNode& n = s->nodes[node];
  if (n.type != VEKT_NODE_TERM) {
    // Any non-term node marks the query as having an operator, which rules out taking candidates
    // unverified on the simple path.
    ctx->hasOperator = true;
    for (int16_t c = n.child; c >= 0; c = s->nodes[c].next) Vekt_libwalk(ctx, c);
    return;
  }
  Vekt_libterm(ctx, node);
}

void Vekt_libterm2(VektLibCtx* ctx, int16_t node) {
  ctx->bookGroups =
      collectTerm(ctx->search->nodes[node], ctx->bookGroups, &ctx->bookWords, nullptr, nullptr, nullptr);
}

void Vekt_libwalk2(VektLibCtx* ctx, int16_t node) {
  VektSearch* s = ctx->search;
  if (node < 0 || node >= s->nodeCount) return;
  const VektNode& n = s->nodes[node];
  if (n.type != VEKT_NODE_TERM) {
    for (int16_t c = n.child; c >= 0; c = s->nodes[c].next) Vekt_libwalk2(ctx, c);
    return;
  }
  Vekt_libterm2(ctx, node);
}

unsigned Vekt_regionweight(const VektBook* b, uint8_t where, uint32_t p) {
  // Range ends are tested in rising order, so a position counts in the first class whose end it
  // does not pass. With ends 10, 50, 80, 1000 and where 0x05, p 30 scores 0 and p 70 scores 5;
  // positions past the last end score 0.
  if (p <= b->rangeEnd0) return (where & 0x01) ? 32 : 0;
  if (p <= b->rangeEnd1) return (where & 0x02) ? 8 : 0;
  if (p <= b->rangeEnd3) return (where & 0x04) ? 5 : 0;
  if (p <= b->rangeEnd8) return (where & 0x08) ? 1 : 0;
  return 0;
}

uint32_t Vekt_bkibooks(VektSession* session, VektBook* b, VektLibCtx* ctx, VektSearch* s, VektLibIndex* li) {
  const unsigned groups = ctx->groups;
  std::free(s->groupRecs);
  s->groupRecs = nullptr;
  // Group records are indexed from 1, word records from 0, each with one spare entry.
  s->groupRecs =
      static_cast<VektGroupRec*>(Vekt_alloc(session, b->frame, (groups + 1) * sizeof(VektGroupRec)));
  std::free(s->wordRecs);
  s->wordRecs = nullptr;
  s->wordRecs = static_cast<VektWordRec*>(
      Vekt_alloc(session, b->frame, (size_t(s->termWordCount) + 1) * sizeof(VektWordRec)));
  ctx->lists.assign(groups + 1, {});
  uint64_t result = 0;
  for (unsigned g = 1; g <= groups; ++g) {
    GroupCursors cursors{session, s, g};
    if (Vekt_bkigroupinit(session, b, s, g) != 0) continue;
    unsigned k = 0;
    // k counts selected books in directory order, so at most `consider` books per group are
    // started.
    for (unsigned d = 1; d <= b->docCount && k < li->consider; ++d) {
      if (!bitOf(b->docBitmap, d)) continue;
      ++k;
      result += Vekt_bkidocinit(session, b, s, g, d);
      // The walk ends early only where the 17th match adds a weight: matches
      // in classes the where-flags leave out never cut the others short.
      unsigned score = 0, walked = 0;
      // Each call is given the previous match and returns the next.
      for (uint32_t p = 0; (p = Vekt_bkinext(session, b, s, p, g)) != kVektOccEnd;) {
        ++walked;
        const unsigned w = Vekt_regionweight(b, s->where, p);
        score += w;
        // Once walked passes 17 without a break, the walk runs to the end of the book's matches.
        if (w && walked == kMatchesWalked) break;
      }
      // Books that scored nothing stay out of the group's list.
      if (score == 0) continue;
      // The book number k + running puts index books after the numbers already handed out; the
      // score is clamped to 0xFFFF.
      Vekt_libgrpnode(
          ctx, g,
          {k + ctx->running, static_cast<uint16_t>(d), static_cast<uint16_t>(std::min(score, 0xFFFFu))});
      // This link from k to member d's group-table row is what Vekt_libcands and Vekt_libmapidx
      // follow back to a path and an id.
      if (li->candTable && li->groupTable && d < li->groupSize) li->candTable[k] = li->groupTable[d];
    }
  }
  // running advances by consider, not by the books that scored, so the addenda's numbers begin
  // after the whole index range.
  ctx->running += li->consider;
  return static_cast<uint32_t>(std::min<uint64_t>(result, 0xFFFFFFFF));
}

int Vekt_Bkisearch(VektSession* session, VektBook* b, VektLibCtx* ctx, VektSearch* s, VektLibIndex* li) {
  b->frame.set("Vekt_Bkisearch");
  // The context's word vector is lent to the search; Vekt_Libsearch clears termWords afterwards.
  s->termWords = ctx->words.data();
  s->termWordCount = static_cast<uint8_t>(ctx->words.size());
  s->maxGroup = static_cast<uint8_t>(ctx->groups);
  // A term word that must be a comma or a period is looked up as the index
  // keeps punctuation: the control byte 1 and the character.
  for (unsigned i = 0; i < ctx->words.size(); ++i) {
    const bool comma = bitOf(ctx->commaMap, i), period = bitOf(ctx->periodMap, i);
    if (!comma && !period) continue;
    // Punctuation words with no entry in the index add no id.
    const uint32_t id = Vekt_wordid(b, comma ? "\x01," : "\x01.");
    if (!id) continue;
    s->termWordIdx = static_cast<uint16_t>(i);
    s->idWordStart = s->idCount;
    Vekt_addid(b, s, id, 0x81);
  }
  Vekt_termids(b, s);
  if (s->idCount == 0) return VEKT_E_NOTFOUND;
  Vekt_sortids(b, s);
  const uint32_t sum = Vekt_bkibooks(session, b, ctx, s, li);
  // A zero sum, meaning no book was started for any group or all last positions were zero, counts
  // as not found.
  if (sum == 0) return VEKT_E_NOTFOUND;
  ctx->statistic += sum;
  return 0;
}

void Vekt_libparse(VektLibCtx* ctx, VektBook* book) {
  VektSession* session = ctx->session;
  // Single-byte sessions keep the tree parsed once for the whole library.
  if (!Vekt_isdbcs(session->codePage)) return;
  VektSearch* s = ctx->search;
  // The query as first asked is restored, since a previous book's rewrite may have changed
  // s->query.
  std::memcpy(s->query, ctx->query, sizeof ctx->query);
  if (const int code = Vekt_dbcsquery(session, book, s, 0))
    Vekt_raise(session, static_cast<unsigned>(code), ctx->frame);
  // The tree of the last parse gives way to the book's.
  if (s->root >= 0) dropResults(s->nodes[s->root]);
  Vekt_freenodes(s, s->root);
  s->nodeCount = 0;
  s->root = -1;
  // Version 3 books are parsed by version 3 rules, all others by version 2.
  if (Vekt_parse(session, ctx->frame, s, book->version == 3 ? 3 : 2) != 0)
    Vekt_raise(session, VEKT_E_SYNTAX, ctx->frame);
  ctx->bookWords.clear();
  ctx->bookGroups = 0;
  Vekt_libwalk2(ctx, s->root);
}

int Vekt_libsearch1(VektSession* session, VektBook* book, VektLibCtx* ctx, uint32_t bookNumber) {
  VektSearch* s = ctx->search;
  const uint8_t mode = s->mode;
  // Single-byte sessions search in mode 3 with the book's lexicon; the caller's mode is restored
  // after evaluation.
  if (!Vekt_isdbcs(session->codePage)) {
    s->mode = 3;
    Vekt_lexload(session, book);  // a missing lexicon is no error
  }
  // Mode 4 is kept only for version 3 books.
  if (s->mode == 4 && book->version != 3) s->mode = 3;
  const int r = Vekt_evalquery(session, book, 0, s->root, s);
  s->mode = mode;
  if (r != 0) return r;
  VektNode& root = s->nodes[s->root];
  if (root.hitCount > 0 && root.hits) {
    uint64_t sum = 0;
    for (unsigned i = 0; i < root.hitCount; ++i) sum += root.hits[i].weight;
    // Hits weighing 100, 300 and 400 sum to 800 and give weight 5. A book without hits adds
    // nothing to the final list.
    const auto w = static_cast<uint16_t>(std::min<uint64_t>(sum / 160, 0xFFFF));
    ctx->final.push_back({bookNumber, 1, w, w});
  }
  dropResults(root);
  ctx->statistic += 5u * book->recordCount;
  return 0;
}

void Vekt_libbooks(VektSession* session, VektLibCtx* ctx, VektLibIndex* li, uint8_t option) {
  std::vector<VektLibCand> cands;
  if (ctx->groups != 0 || ctx->running != 1) {
    int code = 0;
    cands = Vekt_libcands(ctx, li, &code);
    if (code) Vekt_raise(session, static_cast<unsigned>(code), ctx->frame);
  }
  const bool simple = ctx->simple && !ctx->hasOperator;
  for (const VektLibCand& c : cands) {
    // A candidate keeps its index score when it has no file, when option 0 meets a one-word query,
    // or when the query is simple and has no operator; otherwise its book is opened and searched.
    bool direct = !c.path || (option == 0 && ctx->words.size() == 1) || simple;
    if (!direct) {
      OpenBook open;
      try {
        open.b = Vekt_bookopen(session, c.path, nullptr, ctx->frame);
      } catch (const VektRaised&) {
        // A book that fails to open falls back to its index score.
        direct = true;
      }
      if (open.b) {
        Vekt_libparse(ctx, open.b);
        const int r = Vekt_libsearch1(session, open.b, ctx, c.book);
        // A search error raises. The index phase catches it and reports it, and only the hit-count
        // and memory codes go further.
        if (r != 0) Vekt_raise(session, static_cast<unsigned>(r), ctx->frame);
      }
    }
    if (direct) ctx->final.push_back({c.book, 1, c.rank, c.weight});
    // Option 9 stops once the final list holds any entry.
    if (option == 9 && !ctx->final.empty()) break;
  }
}

uint16_t Vekt_libmapidx(const VektLibCtx* ctx, const VektLibIndex* li, uint32_t book) {
  (void)ctx;
  // Numbers outside 1 to consider, or a missing candidate table, map to id 0.
  if (!li || !li->candTable || book < 1 || book > li->consider) return 0;
  const unsigned idx = li->candTable[book];
  return li->idTable && idx < li->tableSize ? li->idTable[idx] : 0;
}

uint16_t Vekt_libmapbook(const VektLibCtx* ctx, const VektLibrary* library, uint32_t book) {
  const VektLibBook* e = library->addenda;
  // One addendum per running number from firstAddendum: with firstAddendum 11, book 13 takes the
  // third entry; numbers past the chain give 0.
  for (uint32_t i = ctx->firstAddendum; e && i < book; ++i) e = e->next;
  return e ? e->bookId : 0;
}

void Vekt_libfree(VektLibCtx* ctx) {
  ctx->lists.clear();
  ctx->weights.clear();
}

void Vekt_libclose(VektLibCtx* ctx) {
  ctx->final.clear();
  if (VektSearch* s = ctx->search) {
    // The root's results go before the search is freed.
    if (s->root >= 0 && s->root < s->nodeCount) dropResults(s->nodes[s->root]);
    // The term words handed to the index search belong to the context.
    s->termWords = nullptr;
    Vekt_freesrch(s);
    ctx->search = nullptr;
  }
  // ctx is gone after this; callers must not touch it.
  delete ctx;
}

void Vekt_libabort(VektLibCtx* ctx) {
  // Drops the group lists, then takes the normal close path.
  Vekt_libfree(ctx);
  Vekt_libclose(ctx);
}

int Vekt_Libsearch(VektSession* session, const VektQuery* query, VektLibrary* library, uint16_t* bookCount,
                   uint16_t* bookIds, uint16_t idCap, uint16_t* out3, uint32_t* out4) {
  // Outputs are cleared first so that every early return leaves them defined.
  if (bookCount) *bookCount = 0;
  if (out3) *out3 = 0;
  if (out4) *out4 = 0;
  if (!session || !Vekt_islive(VektKind::Session, session) || session->mark != kVektSessionMark)
    return VEKT_E_SESSION;
  if (!query || !library || !bookCount) return VEKT_E_SYNTAX;
  // nothrow new lets a failed allocation come back as a code.
  auto* ctx = new (std::nothrow) VektLibCtx;
  if (!ctx) return VEKT_E_NOMEM;
  ctx->session = session;
  const int r = Vekt_framed(ctx->frame, "Vekt_Libsearch", [&]() -> int {
    const VektFrame& frame = ctx->frame;
    Vekt_newsrch(session, &ctx->search, frame);
    VektSearch* s = ctx->search;
    if (int code = Vekt_setparms(s, query)) return code;
    // The parsed query text is saved before any book's rewrite can change it.
    std::memcpy(ctx->query, s->query, sizeof ctx->query);
    if (int code = Vekt_parse(session, frame, s, 2)) return code;
    s->rank = 1;
    ctx->simple = true;

    // The index phase.
    VektLibIndex* li = library->indexCount ? library->index : nullptr;
    if (li) {
      // Term words are collected before the index opens so that Vekt_Bkisearch can look them up.
      Vekt_libwalk(ctx, s->root);
      OpenBook index;
      bool opened = false;
      try {
        // Option 1 is not 'N', so the index is read in search mode.
        opened = Vekt_openbki(session, li->path, &index.b, 1, ctx->frame) == 0;
      } catch (const VektRaised&) {
      }
      if (!opened) {
        // A failed open marks the index, and the search goes on with the addenda.
        report("Error processing search index %s -- xopen failed\n", li->path);
        li->status = VEKT_E_LIBBOOK;
      } else {
        try {
          VektBook* b = index.b;
          // A lexicon load failure marks the index, but the index search still runs.
          if (Vekt_lexload(session, b) != 0) li->status = VEKT_E_LIBLEX;
          const unsigned bytes = b->docCount / 8u + 1;
          // The selection is copied over the book's bitmap at its allocated size; without a
          // selection, every book is selected.
          if (li->selection)
            std::memcpy(b->docBitmap, li->selection, bytes);
          else
            std::memset(b->docBitmap, 0xFF, bytes);
          s->idCount = 0;
          const int code = Vekt_Bkisearch(session, b, ctx, s, li);
          // Not found is no error at the library level.
          if (code != 0 && code != VEKT_E_NOTFOUND) li->status = static_cast<uint16_t>(code);
          // The borrowed words are detached and the index closed before candidate books are
          // opened.
          s->termWords = nullptr;
          s->termWordCount = 0;
          index.close();
          Vekt_libbooks(session, ctx, li, s->libOption);
        } catch (const VektRaised& raised) {
          report("Error processing search index %s -- open or search failed\n", li->path);
          // More library hits than books stop the search with their code.
          if (-raised.value == VEKT_E_LIBHITS || -raised.value == VEKT_E_NOMEM) throw;
        }
      }
    }
    // One number is skipped after the index range: with consider 50, index books take 1 to 50 and
    // addenda start at 51.
    ctx->running += 1;
    ctx->firstAddendum = ctx->running;

    // The addendum books, one at a time.
    s->library = 1;
    unsigned n = 0;
    // At most addCount entries of the chain are taken.
    for (VektLibBook* e = library->addenda; e && n < library->addCount; e = e->next, ++n) {
      OpenBook book;
      try {
        book.b = Vekt_bookopen(session, e->path, nullptr, ctx->frame);
      } catch (const VektRaised&) {
        // A book that fails to open still uses up a number, keeping numbers aligned with chain
        // positions for Vekt_libmapbook.
        e->status = VEKT_E_OPEN;
        ++ctx->running;
        continue;
      }
      try {
        Vekt_libparse(ctx, book.b);
        const int code = Vekt_libsearch1(session, book.b, ctx, ctx->running);
        if (code != 0) Vekt_raise(session, static_cast<unsigned>(code), ctx->frame);
      } catch (const VektRaised&) {
        report("Error processing search index %s -- addenda search  failed\n", e->path);
        // Unlike an index book's error, a failed addendum search ends the whole library search.
        throw;
      }
      ++ctx->running;
    }

    // The final list, by weight.
    try {
      std::vector<VektLibPair> pairs;
      pairs.reserve(ctx->final.size());
      // Numbers below firstAddendum are index books and map through the index tables; the rest map
      // through the addendum chain. Each pair carries the hit's rank as its weight.
      for (const VektHit& h : ctx->final)
        pairs.push_back({h.topic < ctx->firstAddendum ? Vekt_libmapidx(ctx, li, h.topic)
                                                      : Vekt_libmapbook(ctx, library, h.topic),
                         h.rank});
      // Heaviest first; stable_sort keeps the final list's order among equal weights.
      std::stable_sort(pairs.begin(), pairs.end(), [](const VektLibPair& a, const VektLibPair& b) {
        return Vekt_cmpbookwt(a.weight, b.weight) < 0;
      });
      unsigned written = 0;
      for (const VektLibPair& p : pairs) {
        // Without an output array, or once idCap ids are written, the rest are dropped, and the
        // count gives how many were written.
        if (!bookIds || written >= idCap) break;
        bookIds[written++] = p.id;
      }
      *bookCount = static_cast<uint16_t>(written);
    } catch (...) {
      report("Error ranking book hits? %s -- failed\n", li ? li->path : nullptr);
      throw;
    }
    return 0;
  });
  // A finished search closes the context; a stopped one also frees the group lists.
  if (r == 0)
    Vekt_libclose(ctx);
  else
    Vekt_libabort(ctx);
  // A negative result carries a raised code and is made positive; a positive one is a code the
  // body returned.
  if (r < 0) return -r;
  return r;
}
