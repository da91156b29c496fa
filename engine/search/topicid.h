// topicid.h - finding topics by their id and tag lines by their value.
//
// A topic carries its id on its heading line, "SH" + id; other tag lines
// ("SR" + id and the like) name ids too. Each such line is one word of the
// word list, so the records that hold it come from its postings.
#pragma once

#include <cstdint>

#include "storage/book.h"
#include "storage/searchrec.h"

// Longest id that is looked up; the rest of a longer id is ignored.
constexpr unsigned kVektIdMax = 60;

// Body of Vekt_Settpcid: 0 positioned on line 1 of the topic, 1 not found.
int Vekt_topicbyid(VektBook* book, VektSearch* search, const VektWchar* id);
// Positions on the first topic that holds a line "S" + letter + id (the id
// whole, any case; only its first 60 characters count): 0 found, the
// position after that line; 1 none, the position unchanged. Without
// `onwards` a topic's lines are searched up to its first text line, with it
// to its end.
int Vekt_findtag(VektBook* book, VektSearch* search, VektWchar letter, const VektWchar* id, bool onwards);
// Body of Vekt_Gettpcid.
int Vekt_topicid(VektBook* book, VektWchar* out);
