// hitwalk.h - walking a finished search: hit topics in ranked or book order,
// lines with hits forwards and backwards, the highlight mask of the line read
// last, and the kind of a topic's hit line.
//
// Every step that decides whether a line is a hit line runs the same line
// match over the query tree: each term node re-marks the line's tokens
// against its own ids and runs the phrase matcher on it; AND and OR keep the
// marks of every child that matched, AND-NOT only those of its first child.
//
// Mode 4 of a version 3 book counts a comma group wherever its words lie
// within the window of position offsets, which the phrase matcher (a window
// of tokens, ended by a sentence end, one token per word) need not confirm.
// Each topic is walked one way, decided when the walk first meets it: where
// the matcher finds a hit line of the tree in the topic, by the matcher
// alone (its lines and marks); only a topic that mode 4 listed but in which
// the matcher finds no line marks on each line every word of a term it holds
// (Vekt_markwords). A ranked hit whose offset line shows no hit goes to the
// topic's first hit line.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"
#include "storage/session.h"

// Line kinds of Vekt_Expln.
enum : uint16_t {
  VEKT_LINEKIND_OTHER = 0,
  VEKT_LINEKIND_TEXT = 1,
  VEKT_LINEKIND_TITLE = 2,
  VEKT_LINEKIND_INDEX = 3,
  VEKT_LINEKIND_REFERENCE = 4,
};

// How the lines of a topic are matched in mode 4 of a version 3 book (the
// search's walk kinds).
enum : uint8_t {
  VEKT_WALK_UNDECIDED = 0,
  VEKT_WALK_LINES = 1,  // by the phrase matcher
  VEKT_WALK_WORDS = 2,  // by the term's words (Vekt_markwords)
};

// The walk kind of topic t, decided and kept in the search the first time it
// is asked: VEKT_WALK_LINES when the search is not mode 4 of a version 3
// book, or when a line of a hit record of t matches by the phrase matcher;
// else VEKT_WALK_WORDS. Deciding reads the topic's lines and puts back the
// reading position, the decoded line, the line caches and the matching state.
uint8_t Vekt_walkkind(VektBook* book, VektSearch* search, unsigned topic);

// Matches the book's current (decoded) line against the tree under `root`:
// 1 when it is a hit line, its tokens then carrying term-word marks (255 =
// none); else 0. A line already matched whose tokens carry marks gives 1 at
// once. The search's id list and current term are put back afterwards.
int Vekt_linematch(VektSession* session, VektBook* book, int16_t root, VektSearch* search);
// One node of the line match; `ids` and `idTotal` are the search's whole id
// list, of which each term node owns the slice its id offset and count name.
int Vekt_linematchnode(VektSession* session, VektBook* book, int16_t node, VektSearch* search,
                       VektIdEntry* ids, uint16_t idTotal);

// The book-order walk of Vekt_Nxtht and the body of Vekt_Nxthl.
int Vekt_nxthtseq(VektSession* session, VektBook* book, VektSearch* search, uint16_t restart,
                  uint16_t toFirstHit);
int Vekt_nexthitline(VektSession* session, VektBook* book, VektSearch* search, uint16_t thisTopicOnly);
