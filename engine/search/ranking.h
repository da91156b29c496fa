// ranking.h - the hit list and the topic ranking of version 1/2 terms.
//
// The ranking is the second pass of a term evaluation: the candidate records
// (the search's hit bitmap) are read topic by topic, the line matcher finds
// the term's comma groups in them, and every topic with a phrase becomes one
// hit {topic, line of its best phrase, rank, hit weight}. Lower ranks are
// more important; in book order a topic ends at its first phrase and the rank
// word carries no meaning.
//
//   rank = 640000 / (score x topic weight) / (groups with hits)
//   score = min(4000, sum over groups of hit gain x group term weight)
//   topic weight = L(record count / records of the topic)
//
// L(x) is the bit length of x, with L(0) = L(1) = 1.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/frame.h"
#include "storage/searchrec.h"
#include "storage/session.h"

constexpr uint32_t kVektHitStep = 400;       // hit-list entries allocated at a time
constexpr uint16_t kVektNoRank = 0x7FFF;     // rank of a hit not ranked yet
constexpr uint16_t kVektRankMax = 0x7FFE;    // worst rank a hit can get
constexpr uint32_t kVektScoreMax = 4000;     // cap of a topic's score
constexpr uint32_t kVektRankScale = 640000;  // rank numerator
constexpr unsigned kVektGroupsMax = 64;      // comma groups of a term, numbered from 1

// A hit list outside a search (the library search's final list). The block
// comes from the C allocator; free it with free().
struct VektHitList {
  VektHit* hits = nullptr;
  uint32_t cap = 0;    // entries the block holds
  uint32_t end = 0;    // entries written
  uint32_t count = 0;  // entries appended
};

// Bit length: the number of binary digits of x, 1 for 0 and 1.
unsigned Vekt_bitlen(uint32_t x);

// Gives the search an empty hit list: 400 zeroed entries, or its existing
// block zeroed. Write end and ranked cursor back to the start. Raises 1013 on
// the frame.
void Vekt_hitsinit(VektSession* session, VektSearch* search, const VektFrame& frame);
// Appends the pending hit, growing the list by 400 entries when it is full;
// raises 1013 on the book's frame when it cannot grow. The hit count stops at
// 65535; the write end keeps counting.
void Vekt_hitadd(VektSession* session, VektSearch* search);
// Appends a hit to a library hit list: 0, or 1 when the list cannot grow
// (the list is then unchanged).
int Vekt_hitadd2(VektSession* session, VektHitList* list, const VektHit& hit);

// Resets the ranking state for the search's current term: line caches,
// groups with hits, hit list, pending hit and phrase, topic weight 1, the
// query-has-upper-case flag. Result: the largest term weight among the
// term's words (0 when none has one). Raises 1013.
uint16_t Vekt_rankinit(VektSession* session, VektBook* book, VektSearch* search);
// Starts topic t: pending hit {t, position 0, no rank}, no group gains, and
// the topic weight from the share of the book's records the topic holds.
void Vekt_topicweight(VektSession* session, VektBook* book, VektSearch* search, uint16_t topic);
// Ranks every candidate topic. The search's hit bitmap holds the candidate
// records on entry and only records with a phrase on return; topicBits
// ((topic count) / 8 + 1 bytes) receives a bit per topic with a hit. The
// reading position is restored on every way out. Result: 0, 12218 (a topic
// cannot be positioned) or 12222 (topic weight 0); line and page errors are
// raised.
int Vekt_ranktopics(VektSession* session, VektBook* book, VektSearch* search, uint8_t* topicBits);
// Closes the current topic: completes a pending phrase, and when the topic
// has a phrase position, divides the rank by the number of groups with hits
// and appends the pending hit.
void Vekt_topicdone(VektSession* session, VektBook* book, VektSearch* search);

// A topic's score: the groups' hit gains times their term weights, summed and
// capped at 4000 (groups walked by their first words in term order).
uint16_t Vekt_topicscore(const VektSearch* search);
// 640000 / (score x topic weight), at most 0x7FFE so that a ranked topic is
// never taken for "no rank"; 0x7FFE for a product of 0.
uint16_t Vekt_scorerank(uint32_t score, uint32_t topicWeight);
