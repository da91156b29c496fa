// searchrec.h - the search record and the records of a parsed query, which
// every layer from the word list up reads and writes (the object's life cycle
// is in search/searchobj.h).
//
// A VektSearch holds one query against one open book: the query text, its
// parameters, the node tree, the id list of the term being evaluated, the
// result bitmaps and hit list, the cursors that walk the hits, and the scratch
// state of the evaluation and ranking steps. Nodes live in one array that grows
// (and may move), so nodes refer to each other by index, never by pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/book.h"
#include "storage/frame.h"
#include "vekt.h"

constexpr uint32_t kVektSearchMark = 0xFEDCBA98;

// Longest query and work text, in units (each field has one more unit for its
// terminator; the query field keeps one unit beyond that so that an over-long
// query is still recognised as such by the parser).
constexpr unsigned kVektQueryMax = 255;

// Term-word flags.
enum : uint8_t {
  VEKT_TW_WILD = 0x01,      // holds a wildcard: looked up by pattern
  VEKT_TW_GROUP = 0x02,     // word of a multi-word group
  VEKT_TW_LONEWILD = 0x04,  // a lone wildcard: no ids looked up
  VEKT_TW_NOIDS = 0x08,     // no ids looked up (never set by the parser)
  VEKT_TW_COMMON = 0x10,    // ignored as too common
  VEKT_TW_SPLIT = 0x20,     // part of a split word
  VEKT_TW_FIRST = 0x40,     // first part of a split word
};

// Node types.
enum : uint16_t { VEKT_NODE_AND = 1, VEKT_NODE_OR = 2, VEKT_NODE_NOT = 3, VEKT_NODE_TERM = 4 };

// One word of a query term.
struct VektTermWord {
  uint8_t group;           // comma group, from 1
  uint8_t flags;           // VEKT_TW_*
  uint8_t start;           // offset of the word's token in the query
  uint8_t end;             // offset just behind the token
  uint8_t plain;           // 1: chars are the query text itself; 0: the work-text copy
  uint8_t length;          // characters of the word
  uint8_t inLength;        // query characters the token took (first part of a split word)
  uint8_t usable;          // ranking: usable words of the group
  uint8_t weight;          // ranking: term weight
  int16_t df;              // document frequency
  const VektWchar* chars;  // not terminated; `length` units
  int16_t hist;            // history reference number, -1 none
};

// A line of a topic: its topic and its line counter once it is decoded.
struct VektCarryKey {
  uint16_t topic;
  uint16_t line;
};

// One node of the query tree.
struct VektNode {
  uint16_t type;         // VEKT_NODE_*
  int16_t next;          // next sibling, -1 none
  int16_t child;         // first child, -1 none
  uint8_t start;         // offset of the node's first character in the query
  uint8_t length;        // query characters covered, operators and parentheses included
  uint8_t wordCount;     // term nodes
  VektTermWord* words;   // term nodes: own array, freed with the tree
  uint8_t groupsHit[8];  // comma groups (or term words) with hits
  uint16_t idCount;
  int16_t idOffset;
  uint8_t commaMap[8];   // term words that are a single ','
  uint8_t periodMap[8];  // term words that are a single '.'
  uint8_t* hitBits;      // one bit per record
  struct VektHit* hits;
  uint16_t hitCount;
  uint8_t borrowed;    // hitBits belongs to an earlier search
  uint8_t* topicBits;  // one bit per topic
};

// One entry of the id list.
struct VektIdEntry {
  uint8_t id[3];  // big-endian; a 2-byte id leaves the third byte 0
  uint8_t wanted;
  uint8_t wordIndex;
  uint8_t flags;
};
static_assert(sizeof(VektIdEntry) == 6);

// One entry of a hit list.
struct VektHit {
  uint32_t topic;
  uint32_t position;  // v1/2: line of the best phrase; v3 mode 4: a position offset
  uint16_t rank;      // lower is more important; 0x7FFF = none yet
  uint16_t weight;
};

// The pending phrase of the line matcher.
struct VektPhraseState {
  uint16_t topic;
  uint8_t lineClass;  // 0 = no phrase pending
  uint16_t startLine;
  uint16_t startTextLine;
  int16_t startLineTokens;
  int16_t startToken;
  uint16_t startRecord;
  uint16_t endTextLine;
  int16_t endToken;
  uint16_t endRecord;
  uint16_t firstWord;
  uint16_t group;
  uint16_t groupSize;
  int16_t positions[64];
  uint16_t wildcard;
  uint16_t avgWeight;
  uint16_t score;
  uint16_t gain;
};

struct VektOccCursor;

// The occurrence cursors of one comma group, numbered from 1, in one heap
// block: a wide wildcard opens one for each of thousands of words, more than
// the page pool's work pages hold.
struct VektCursorList {
  VektOccCursor* items;  // owned
  uint32_t count;
  uint32_t cap;
};

// Version 3 evaluation: one record per comma group of the current term.
struct VektGroupRec {
  uint8_t wordCount;
  uint8_t firstWord;  // 255 until found
  uint8_t plainWords;
  uint8_t tagWords;  // 1: a word of the group has an id that may open a line as its tag
  VektCursorList cursors;
  uint16_t window;
  uint32_t nextMatch;
};

// Version 3 evaluation: one record per term word.
struct VektWordRec {
  uint32_t nextPos;
  int16_t usable;
  int16_t firstCursor;
  uint16_t cursorCount;
};

struct VektRankRec;

// A single-word alternative from a caller's expansion (used by the term-id
// lookup for the term word at `start`); the characters stay the caller's.
struct VektAltWord {
  uint8_t start;
  uint8_t length;
  uint8_t reserved[2];
  const VektWchar* chars;
};

// One zeroed block from the C allocator (Vekt_newsrch). The blocks marked
// "owned" are given back in one place, releaseBlocks in searchobj.cpp, which
// Vekt_freesrch, Vekt_freesrch2 and Vekt_resetsrch call with what they keep.
struct VektSearch {
  // 1. Identity.
  uint32_t mark;  // kVektSearchMark while alive, 0 once freed
  VektBook* book;

  // 2. Query texts.
  VektWchar query[kVektQueryMax + 2];
  VektWchar work[kVektQueryMax + 1];

  // 3. Parameters.
  uint8_t mode;     // 1..5, default 3
  int16_t root;     // -1 = no tree
  VektNode* nodes;  // owned, with the words of its term nodes
  int16_t nodeCount;
  int16_t nodeCap;
  uint8_t where;  // default 255
  uint8_t keepCommon;
  uint16_t filterCount;
  const uint8_t* filterBits;  // the caller's
  uint8_t rank;
  uint8_t combine;
  uint16_t queryWords;  // term words of the whole query (limit 64)

  // 4. Current term.
  uint8_t termWordCount;
  uint8_t maxGroup;
  VektTermWord* termWords;  // owned by the node
  uint16_t termWordIdx;

  // 5. Id list.
  uint16_t idCount;
  VektIdEntry* ids;      // owned
  uint32_t idCap;        // entries the block holds
  uint32_t idWordStart;  // first entry of the current term word

  // 6. Results.
  uint8_t* hitBits;  // owned; (record count + 8) / 8 bytes
  VektHit* hits;     // owned
  uint32_t hitCap;   // entries the block holds
  uint32_t hitEnd;   // entries written
  uint16_t hitCount;

  // 7. Ranking scratch.
  int16_t hasUpper;
  uint16_t topicWeight;
  int16_t recPhrases;
  VektPhraseState phrase;
  VektPhraseState* phrasePtr;
  VektHit pendingHit;
  VektHit* pendingPtr;
  int16_t topicPhrases;
  uint8_t groupsHit[8];
  uint16_t gain[65];  // by comma group number, 1..64
  uint16_t bestAvg;
  uint8_t* keepBits;  // while a term is ranked: records that hold part of
                      // a completed phrase (null otherwise, so that
                      // highlighting never changes the hit bitmap)
  // Words broken at a line end: a line whose last words hold a word's first
  // part carries it to the line right after it in the same topic, where its
  // second part counts. carryAt names the lines that the lines matched so
  // far carry to (the newest last; valid while lineCarry is 1), so that a
  // line matched again, by a step or a mask, gets the carry it had before.
  int16_t lineCarry;
  int16_t carryHold;  // 1: a line's first part carries nothing
  VektCarryKey carryAt[8];
  int16_t carryLeft;  // while a line is marked: the carry it may still use
  int16_t variantsOk;  // 1 = variant ids may be added
  int16_t partnersOk;  // 1 = partner ids may be added
  int16_t dbcs;        // 1 = variants are not added
  int16_t split;       // a double-byte compound was split

  // 8. Library mode.
  int16_t library;

  // 9. Walking cursors.
  uint32_t rankCursor;  // index of the next hit in the hit list
  uint32_t seqCursor;   // next record; 0 = start again
  // Mode 4 of a version 3 book: how the walk matches each topic's lines,
  // decided when it first meets the topic: 0 not yet, 1 by the phrase
  // matcher, 2 by the term's words. One byte per topic 0 to the topic count,
  // allocated then; owned.
  uint8_t* walkKinds;

  // 10. Version 3 evaluation.
  uint32_t positions;       // N
  VektGroupRec* groupRecs;  // owned
  VektWordRec* wordRecs;    // owned
  uint16_t* rankIndex;      // owned; one entry per topic
  VektRankRec* rankRecs;    // owned; the current term's rank records (a
                            // heap block: a pool page each 28 topics would
                            // exhaust the plug-in's 200 KB pool)
  uint32_t rankCount;       // records in use, the placeholder included
  uint32_t rankCap;
  VektRankRec* pendingRank;
  uint16_t hitsInTopic;
  uint16_t matchKind;
  uint16_t region;
  uint8_t libOption;

  // 11. History and expansions.
  uint16_t histCount;
  const VektHistEntry* hist;  // the caller's
  int16_t histMarker;         // lower case
  uint16_t expCount;
  const VektExpansion* exps;  // the caller's
  uint8_t quick;
  VektAltWord* alts;  // owned
  uint16_t altCount;
  uint16_t altCap;

  // 12. Word-list scan state.
  uint16_t scanOn;
  uint16_t prefixMode;
  uint16_t leadWild;
  uint32_t reentry;

  // 13. Variant buffer.
  uint16_t variants[32][3];
  uint16_t variantCount;

  // 14. Version 3 caches.
  uint8_t offColumn;
  uint16_t offPage;
  uint16_t offNext;
  uint16_t offEntry;
  uint32_t offRecord;  // record count + 1 once the walk passes the last
  uint32_t offLast;
  VektPosition offLine;  // position after the line found last
};

// The hit that the ranking is filling: the library search's, when it lends
// one, else the search's own.
inline VektHit& Vekt_pendinghit(VektSearch* s) { return s->pendingPtr ? *s->pendingPtr : s->pendingHit; }
