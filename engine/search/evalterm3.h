// evalterm3.h - term evaluation and ranking of version 3 books.
//
// Each comma group of a term opens one occurrence cursor per wanted id of
// its words. A group matches at position m when every usable word of it
// occurs within m .. m + window (window 1, or 2 with a word flagged 0x08).
// The walk visits the positions where some group matches, in ascending
// order; each is counted as a hit of its record and topic, through the line
// matcher (a phrase confirmed on the line of the offset) or, in mode 4, by
// region weight. One rank record per topic keeps its hits and gains.
//
//   group weight  T - L(rarest usable word's total), or 1;  T = L(N / 8)
//   final rank    ((4000 / s) x 16) / topic weight, divided by the groups
//                 with a gain;  s = min(4000, sum of w[g] x gain[g]),
//                 w[g] = L(topic count) - L(topics with gain g) + 1
//   mode 4        region weight of a match: index entries (and the header
//                 range) 8, titles 5, text 1; gains stop at 4000
//
// L(x) is the bit length of x, with L(0) = L(1) = 1.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"
#include "storage/session.h"

// A topic's rank record (144 bytes), kept in the search's rank array and
// found through its rank index by topic.
struct VektRankRec {
  VektHit hit;  // topic, best position (0 = none), rank (0x7FFF new)
  uint16_t hitsInTopic;
  uint16_t topicWeight;
  uint16_t gain[64];  // comma group g at index g - 1
};
static_assert(sizeof(VektRankRec) == 144, "28 rank records fill a list page");

// Evaluates the current term of a version 3 book into the search's hit
// bitmap and, ranked, its hit list (unranked: its hit topics in book order,
// each with its topic number as rank). Result: 0; 12215 (a filtered term with
// more occurrences than hitLimit x 5 / 8; *hits the total); 12216, 12218,
// 12219 a position error (*hits the hits so far). Raises page, directory
// and list codes.
int Vekt_evalterm3(VektSession* session, VektBook* b, VektSearch* s, uint16_t hitLimit, uint16_t* hits);
// Sets up comma group g: 0 with the lowest total of its usable words; 1 when
// a usable word has no occurrence.
int Vekt_groupinit(VektSession* session, VektBook* b, VektSearch* s, unsigned g, uint32_t* lowest);
// The smallest match position above p over all groups (kVektOccEnd: none).
uint32_t Vekt_nextcand(VektSession* session, VektBook* b, VektSearch* s, uint32_t p);
uint32_t Vekt_groupnext(VektSession* session, VektBook* b, VektSearch* s, uint32_t p, unsigned g);
// Counts position p as a hit (modes other than 4): 0 or a position error.
int Vekt_scoretopic(VektSession* session, VektBook* b, VektSearch* s, uint32_t p, uint16_t* lineHit);
// Counts position p by region weight (mode 4).
void Vekt_scoretopic4(VektSession* session, VektBook* b, VektSearch* s, uint32_t p);
// The topic's rank record (created when missing) made the pending hit, its
// hits and gains loaded into the search.
VektRankRec* Vekt_rankrec(VektSession* session, VektBook* b, VektSearch* s, unsigned topic);
void Vekt_rankreset(VektSession* session, VektBook* b, VektSearch* s);
// Final ranks of every topic with a rank record, appended to the hit list.
void Vekt_rankweights(VektSession* session, VektBook* b, VektSearch* s);
// Topics with at least one hit record.
unsigned Vekt_hittopics(VektBook* b, const VektSearch* s);
