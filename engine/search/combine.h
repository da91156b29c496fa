// combine.h - combining the results of an operator node's children.
//
// When every child of an AND, OR or AND-NOT node has been evaluated, their
// results become the node's: a hit list (one VektHit per topic, in ascending
// topic order), a hit bitmap (one bit per record, (record count + 8) / 8
// bytes) and a topic bitmap (topic count / 8 + 1 bytes). Bitmaps number
// their bits most significant bit first: item n is byte n / 8 under mask
// 0x80 >> (n & 7).
//
// Two ways exist, chosen by the search's combine flag:
//   set combination (flag 1)  AND keeps the topics every child found (rank:
//                             the largest of the children's), OR those any
//                             child found (rank: the smallest), AND-NOT those
//                             of the first child that the second lacks (its
//                             entries unchanged);
//   rank merge (other values) keeps every topic of every child (of the first
//                             child for AND-NOT) and mixes the ranks:
//                               a = (sum of the children's ranks, 0x7FFF for
//                                    a child without the topic) / children
//                               AND, AND-NOT: a x 0.75 + worst x 0.25
//                               OR:           a x 0.25 + best x 0.75
//                             where an AND-NOT's second child counts with
//                             0x7FFF - its rank, and adds nothing when it
//                             lacks the topic.
//
// Nodes are addressed by their index in the work copy's node array (shared
// with the caller's search). Combining consumes the children's hit lists,
// hit bitmaps and topic bitmaps, freeing them and clearing the pointers,
// except a borrowed hit bitmap (it belongs to an earlier search), which is
// only dropped from the child. The node's new hit list comes from the work
// copy's hit list, which the work copy then no longer holds. 1013 (no
// memory) is raised on the book's frame.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"
#include "storage/session.h"

// Rank of a child that lacks a topic in the rank merge (and the complement
// base of an AND-NOT's second child).
constexpr uint16_t kVektMissRank = 0x7FFF;
// Start value when the smallest rank is sought: above every stored rank.
constexpr uint32_t kVektBestStart = 0x8000;

// Set combination of the node's children. `withHits`: build the node's hit
// list; `withBits`: build its hit bitmap and topic bitmap. AND and AND-NOT
// whose children cannot meet leave the node an empty hit list, a zeroed hit
// bitmap and no topic bitmap. Result 0.
int Vekt_combine(VektSession* session, VektBook* book, VektSearch* work, int16_t node, uint8_t withHits,
                 uint8_t withBits);

// Weighted rank merge of the node's children (see above). Without `withHits`
// the node keeps no hit list; the node never gets a topic bitmap (the
// children's are freed). Result 0.
int Vekt_rankmerge(VektSession* session, VektBook* book, VektSearch* work, int16_t node, uint8_t withHits,
                   uint8_t withBits);

// Library-level variant of Vekt_combine: no early "cannot meet" tests, an
// AND-NOT takes every hit of its first child (Vekt_libnothits), and the node
// keeps no topic bitmap. Result 0.
int Vekt_libcombine(VektSession* session, VektBook* book, VektSearch* work, int16_t node, uint8_t withHits,
                    uint8_t withBits);
// Appends every hit of the node's first child to the work copy's hit list,
// its hit weight set to its rank.
void Vekt_libnothits(VektSession* session, VektSearch* work, int16_t node);

// 0 when the first two children's topic bitmaps (`bytes` bytes each) share a
// topic from 1 to the book's topic count; -1 otherwise, also when either
// bitmap is missing.
int Vekt_topicsmeet(int16_t node, const VektSearch* search, uint16_t bytes);
// 0 when the first child's topic bitmap holds a topic that the second
// child's lacks, or the second child has none; -1 otherwise, also when the
// first is missing.
int Vekt_topicsdiff(int16_t node, const VektSearch* search, uint16_t bytes);

// Hit lists of the node's children into the work copy's hit list (through
// its pending hit). With `setBits`, every topic appended is set in topicBits.
//   AND: topics every child has; rank the largest, hit weight of the child
//        with the largest rank, position of the child with the smallest.
//   OR:  topics any child has; rank the smallest, position of the child
//        with the smallest rank (of the first child that has the topic when
//        no rank is below 0x8000).
//   AND-NOT: entries of the first child whose topic the second lacks.
void Vekt_andhits(VektSession* session, VektSearch* work, int16_t node, uint8_t setBits, uint8_t* topicBits);
void Vekt_orhits(VektSession* session, VektSearch* work, int16_t node, uint8_t setBits, uint8_t* topicBits);
void Vekt_nothits(VektSession* session, VektSearch* work, int16_t node, uint8_t setBits, uint8_t* topicBits);

// The node's hit bitmap ORed with every child's.
void Vekt_orlines(VektBook* book, VektSearch* search, int16_t node);
// Clears the node's hit-bitmap bits of records whose topic is not in topicBits.
void Vekt_keeplines(VektSession* session, VektBook* book, VektSearch* search, int16_t node,
                    const uint8_t* topicBits);
// Sets in topicBits every topic in which each child has a hit record.
void Vekt_andlinesx(VektSession* session, VektBook* book, VektSearch* search, int16_t node,
                    uint8_t* topicBits);
// Sets in the node's hit bitmap the first child's hit records whose topic
// holds no hit record of the second child.
void Vekt_notlines(VektSession* session, VektBook* book, VektSearch* search, int16_t node);
// A new zeroed topic bitmap (free() it) with every topic that holds a record
// set in hitBits (null: none).
uint8_t* Vekt_topicmask(VektSession* session, VektBook* book, const uint8_t* hitBits);
