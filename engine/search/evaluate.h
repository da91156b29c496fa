// evaluate.h - query evaluation: walks a parsed node tree depth first,
// evaluates every term node against the book, combines the children of every
// operator node, and at the root sorts a ranked result and cuts it to the 400
// best topics. Also the hit-list sort orders, node copy and move, history
// reuse, the flattening of nested operators and the list of query parts that
// found nothing, and the search entry's inner steps.
//
// Ownership: every result block on a node (hit bitmap, hit list, topic bitmap)
// is owned by that node until combining consumes it or the root hands it to
// the search (Vekt_setcursor). A history reference never shares a block with
// the earlier search: its hit bitmap, hit list and term words are copied, so
// the two searches can be freed in either order. The borrowed flag marks a
// node whose results came from history (an earlier search, or its query text
// run again); its hit bitmap is still its own copy and is freed once
// combining is done with it.
#pragma once

#include <cstdint>

#include "search/searchobj.h"
#include "storage/book.h"
#include "storage/session.h"
#include "vekt.h"

// Topics a ranked search keeps.
constexpr uint16_t kVektRankedMax = 400;

// One query part that found nothing.
struct VektMiss {
  const VektWchar* text;  // into a query text (not terminated)
  uint16_t length;        // characters
  uint16_t kind;          // 1 a word, 2 a phrase (comma group), 3 a sub-expression
                          // or a history reference
};
enum : uint16_t { VEKT_MISS_WORD = 1, VEKT_MISS_GROUP = 2, VEKT_MISS_EXPR = 3 };

// ---- Evaluation ----------------------------------------------------------------

// Evaluates the tree under `root` into the root node: hit bitmap, hit list
// (a ranked search outside library mode: sorted by importance and cut to 400
// entries) and hit count. Former results of the search are freed first.
// Result 0, or the first returned code of a term (12215, 12218, 12222; a
// version 3 term also 12216 and 12219) or of a history re-parse (12204 to
// 12210). With 12215 the term's candidate total is the hit count of its node
// and of every operator node above it up to the root.
// On a returned code or a raise every node's results are freed; the search
// keeps its node array. Raises 1013 and the codes of the layers below.
int Vekt_evalquery(VektSession* session, VektBook* book, uint16_t hitLimit, int16_t root, VektSearch* search);
// Evaluates one node (recursively) with the work copy `work`, which shares
// the node array of `search`. Result as Vekt_evalquery.
int16_t Vekt_evalnode(VektSession* session, VektBook* book, uint16_t hitLimit, int16_t node, VektSearch* work,
                      VektSearch* search);
// Moves the work copy's term results into the node and appends its ids to
// the search's id list (the node's id offset and count say where).
void Vekt_nodeset(VektSession* session, VektBook* book, VektSearch* work, VektSearch* search, int16_t node);

// ---- History -------------------------------------------------------------------

// Whether an earlier search's results can stand for a history reference of
// `search`: it is a live search object of the same book, without expansions
// or topic filter, with the same mode, combine flag, keep-common-words option,
// where-flags and rank flag. Never reads a freed object.
bool Vekt_histmatch(const VektSearch* earlier, const VektBook* book, const VektSearch* search);
// Replaces term node `node` of `search` by a copy of the earlier search's
// tree with copies of its results (hit bitmap, hit list - sorted by topic
// when `search` is ranked - and a topic bitmap made from the hit list) and
// appends its ids. Raises 1013.
void Vekt_histreuse(VektSession* session, VektBook* book, int16_t node, const VektSearch* earlier,
                    VektSearch* search);

// ---- Nodes ---------------------------------------------------------------------

// Appends a copy of the source tree under `index` to the target's node array,
// each node's id offset shifted by idShift; result the copy's index (0 for
// index -1 or a node of an unknown type). Term words are copied with their
// characters; result pointers of the copies are null. Raises 1013.
int16_t Vekt_nodecopy(VektSession* session, VektBook* book, int16_t index, const VektSearch* source,
                      VektSearch* target, uint16_t idShift);
// Makes target a copy of source, keeping target's next-sibling link. The
// blocks source points to now belong to target too: the caller clears one.
void Vekt_nodemove(VektNode* target, const VektNode* source);
// Gives the term words of a node their own block, the words' characters in
// it (they may point into a search's query texts). Raises 1013.
void Vekt_ownwords(VektSession* session, const VektFrame& frame, VektNode* node);

// Sorts the node's hit list by topic (byTopic 1) or by importance: rank
// ascending, then topic. With inPlace 0 the node first gets a copy of its
// list (the old block is left to its owner). Raises 1013.
void Vekt_sorthits(VektSession* session, VektBook* book, VektNode* node, uint16_t byTopic, uint16_t inPlace);
// Comparators of the two orders: -1, 0, 1.
int Vekt_cmprank(const VektHit& a, const VektHit& b);
int Vekt_cmptopic(const VektHit& a, const VektHit& b);

// Whether every term node under `node` refers to a history entry whose
// search is live and ranked (a term that is no history reference is not).
bool Vekt_allranked(int16_t node, const VektSearch* search);
// Merges nested AND and OR operators of the same type into one level under
// `index` (AND-NOT: its first two children are flattened).
void Vekt_flatten(VektSearch* search, int16_t index);

// Appends to list (room for `capacity` entries; further ones are dropped) at
// *count the parts of the query under `node` that found nothing. Result 0,
// or 1 for a node of an unknown type.
int16_t Vekt_misses(VektSession* session, const VektSearch* search, VektMiss* list, uint16_t capacity,
                    uint16_t* count, int16_t node);

// Frees the block *holder points to, then the holder itself (both from the
// C allocator). A null holder does nothing.
void Vekt_freeheld(void** holder);

// ---- Search entry steps -----------------------------------------------------------

// The search after its object exists: parameters, lexicon, mode fix-ups,
// topic filter (null or count 0: none), double-byte rewrite, parse,
// evaluation, cursors. Result 0 (*hitCount = hit topics), 12204 for a mode
// outside 1 to 5, the parse's 12204 to 12210, the evaluation's codes (12215:
// *hitCount = the candidate total of the term over the limit).
int Vekt_runsearch(VektSession* session, VektBook* book, VektSearch* search, const VektQuery* query,
                   const VektTopicFilter* filter, uint16_t hitLimit, uint16_t* hitCount);
// Hands the root node's results to the search and sets the walk cursors
// before the first hit; both line caches are cleared.
void Vekt_setcursor(VektSession* session, VektSearch* search);
// Quick search of a query made of history references joined by operators
// (inside the caller's frame). The search object is created into *out and
// stays the caller's in every case (free it with Vekt_freesrch). The quick
// search takes mode, where-flags and keep-common-words option from the first
// referenced live search of this book, combines by set rules, and is ranked
// when every reference is to a live ranked search (*rankOut). A reference
// reuses the earlier search's results when Vekt_histmatch accepts it (so
// never a list in the other order); otherwise its query text runs again.
// Result 0; 12223 no history; 12224 a single word; parse and evaluation
// codes.
int Vekt_qsearch(VektBook* book, const VektWchar* query, uint8_t* rankOut, uint16_t* hitCount,
                 VektSearch** out, uint16_t historyCount, const VektHistEntry* history, uint16_t marker);
