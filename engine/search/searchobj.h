// searchobj.h - the search object's life cycle: create, give a book, fill with
// a query's parameters, reset between terms and books, free.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/frame.h"
#include "storage/searchrec.h"
#include "vekt.h"

// ---- Life cycle ---------------------------------------------------------------

// Creates a zeroed search object with its id list; raises 1013 on the frame.
int Vekt_newsrch(VektSession* session, VektSearch** out, const VektFrame& frame);
// Gives the search its book; the search then belongs to the book (closing
// the book retires it, and later frees answer 1 without touching it).
void Vekt_srchbook(VektSearch* search, VektBook* book);
// Copies the caller's parameters and query text (at most 256 units are kept,
// so a longer text is still refused by the parser).
int Vekt_setparms(VektSearch* search, const VektQuery* query);
void Vekt_clrsrch(VektSearch* search);
// 0, or 1 for an object whose mark is wrong.
int Vekt_resetsrch(VektSearch* search);
// Frees the object, its id list and result blocks, and the node array with
// the words of every term node in it (reachable from the root or not: a node
// that hands its words to another must leave its own pointer null).
int Vekt_freesrch(VektSearch* search);
// As Vekt_freesrch for a search whose node array belongs to another search:
// the array stays; the root's result pointers are dropped.
int Vekt_freesrch2(VektSearch* search);
// Frees the term-word arrays of the tree under `node`.
void Vekt_freenodes(VektSearch* search, int16_t node);

// A temporary search object, freed with the holder (Vekt_freesrch).
struct VektTempSearch {
  VektSearch* s = nullptr;
  VektTempSearch() = default;
  VektTempSearch(const VektTempSearch&) = delete;
  VektTempSearch& operator=(const VektTempSearch&) = delete;
  ~VektTempSearch() { Vekt_freesrch(s); }
};
void Vekt_termreset(VektSearch* search);
