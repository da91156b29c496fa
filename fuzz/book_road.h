// The plug-in's road over an opened book, as a table of steps: header topic,
// topics and lines, topic ids, searches with their hit walks and masks. Every
// result must be one of the engine's documented codes, every line and mask
// well formed, every walk must end. Version 3 books take the same road (the
// engine decides by the book's header); further steps (a library search, the
// first result's display) are added as rows of kBookRoad.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekt.h"

namespace fuzz {

struct Road {
  VektBook* book;
  std::uint8_t selector;  // picks the searches of this run (and their settings)
  bool lexicon;           // the session may load the book's lexicon
};

struct RoadStep {
  const char* name;
  void (*run)(Road&);
};

extern const RoadStep kBookRoad[];

// Every step in turn.
void walkBook(Road& road);

// Runs one search and, when it has hits, walks them (topics, hit lines,
// masks, explanations, backwards); frees the search unless keep is given,
// where it is handed over instead (null when there is none).
int searchAndWalk(VektBook* book, const VektQuery& query, const VektTopicFilter& filter,
                  std::uint16_t hitLimit, std::uint16_t historyCount, const VektHistEntry* history,
                  std::uint16_t marker, VektSearch** keep = nullptr);

}  // namespace fuzz
