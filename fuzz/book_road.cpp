/*
 * Drives an opened book through a fixed run of engine calls and faults on any undocumented result
 * or malformed output. Before each call the output buffer is filled with a guard pattern;
 * afterwards the units past the documented size must still hold it, and lines must be
 * length-prefixed and zero-terminated. walkBook runs the rows of kBookRoad in order on one Road.
 * The search step goes through searchAndWalk, which runs a search, walks its hits by topic and
 * line, then forward and backward to the end, and closes the search unless the caller keeps it.
 * Each walk over lines or hits has a cap, so an endless walk faults instead of hanging.
 */
#include "book_road.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

namespace {

// Lines and values are terminated inside their buffers; the guard units
// after them show a write past the documented size.
constexpr VektWchar kGuard = 0xA5A5;

// Unit 0 holds the line's length and the unit after the last character must be zero: a length of 3
// uses units 1 to 3 and needs unit 4 to be zero.
void checkLine(const VektWchar* line, const char* entry) {
  if (line[0] > 255) fault("%s: line length %u", entry, unsigned(line[0]));
  if (line[line[0] + 1] != 0) fault("%s: line of %u units not terminated", entry, unsigned(line[0]));
}

template <std::size_t N>
void checkGuard(const VektWchar (&buffer)[N], std::size_t used, const char* entry) {
  // The first used units are free for the call; any unit from used up to N-1 that lost the guard
  // value faults.
  for (std::size_t i = used; i < N; ++i)
    if (buffer[i] != kGuard) fault("%s writes past its %zu units", entry, used);
}

// Copies the string unit by unit and adds a terminating zero, so an empty string gives a single
// zero unit.
std::vector<VektWchar> wide(const char16_t* s) {
  std::vector<VektWchar> v;
  for (; *s; ++s) v.push_back(*s);
  v.push_back(0);
  return v;
}

void headerTopic(Road& road) {
  const VektBookInfo* info = Vekt_Binfo(road.book);
  if (!info) fault("Vekt_Binfo gave no record for an open book");
  // Null values are skipped; a value longer than 4096 bytes faults.
  for (const char* t : {info->title, info->author, info->version, info->datetime, info->language})
    if (t && std::strlen(t) > 4096) fault("Vekt_Binfo: a value of %zu bytes", std::strlen(t));
  VektWchar date[VEKT_VALUE_UNITS + 8];
  std::fill(std::begin(date), std::end(date), kGuard);
  expectDocumented(Vekt_Datetime(road.book, date), "Vekt_Datetime");
  // The buffer has VEKT_VALUE_UNITS + 8 units, but the date may take only 18 of them.
  checkGuard(date, 18, "Vekt_Datetime");
}

void topicsAndLines(Road& road) {
  VektBook* b = road.book;
  VektWchar value[VEKT_VALUE_UNITS + 8];
  VektWchar line[VEKT_LINE_UNITS + 8];
  // The low three bits of the selector give 1 to 8 topics: a selector of 0x0B reads topics 0 to 3.
  const int topics = 1 + (road.selector & 7);
  for (int t = 0; t < topics; ++t) {
    int r = Vekt_Loctopic(b, uint16_t(t));
    expectDocumented(r, "Vekt_Loctopic");
    // A topic that cannot be located gets no control values and no line walk.
    if (r != 0) continue;
    for (const char* key : {"SH", "ST", "CTITLE="}) {
      std::fill(std::begin(value), std::end(value), kGuard);
      expectDocumented(Vekt_Getctl(b, nullptr, key, value), "Vekt_Getctl");
      checkGuard(value, VEKT_VALUE_UNITS, "Vekt_Getctl");
    }
    // The topic is located again after the three Vekt_Getctl calls, so the line walk starts from a
    // fresh Vekt_Loctopic.
    expectDocumented(Vekt_Loctopic(b, uint16_t(t)), "Vekt_Loctopic");
    int lines = 0;
    for (; lines < 5000; ++lines) {
      std::fill(std::begin(line), std::end(line), kGuard);
      // Topics 2, 5 and so on are read with flag 3, the others with 0.
      r = Vekt_Getln(b, nullptr, line, uint16_t(t % 3 == 2 ? 3 : 0));
      expectDocumented(r, "Vekt_Getln");
      checkGuard(line, VEKT_LINE_UNITS, "Vekt_Getln");
      if (r != 0) break;
      checkLine(line, "Vekt_Getln");
    }
    // lines reaches 5000 only when no call returned non-zero, so the topic never ended.
    if (lines == 5000) fault("Vekt_Getln does not reach the end of topic %d", t);
    expectDocumented(Vekt_Lasttln(b), "Vekt_Lasttln");
    std::fill(std::begin(value), std::end(value), kGuard);
    expectDocumented(Vekt_Gettpcid(b, value), "Vekt_Gettpcid");
    checkGuard(value, VEKT_VALUE_UNITS, "Vekt_Gettpcid");
  }
}

void topicIds(Road& road) {
  for (const char16_t* id : {u"setup", u"1.1", u"last", u"header", u"nosuch", u""}) {
    std::vector<VektWchar> w = wide(id);
    expectDocumented(Vekt_Settpcid(road.book, w.data()), "Vekt_Settpcid");
  }
}

// Queries over the words of the seed books, one of each kind of the language.
const char16_t* const kQueries[] = {u"fox",
                                    u"quick brown",
                                    u"print*",
                                    u"fox & dog",
                                    u"gamma | zeta",
                                    u"printer ! cable",
                                    u"(beta | fox) & d?g",
                                    u"quick, lazy dog",
                                    u"'& fox",
                                    u"*",
                                    u"Section text",
                                    u"chapter",
                                    u"a* & (b* | c?)",
                                    u"reference text"};
const uint8_t kWhere[] = {255, 0x08, 0x04, 0x02 | 0x08};

void searches(Road& road) {
  if (road.lexicon) {
    expectDocumented(Vekt_Setlexpath(road.book, TAVIK_PLUGIN_DIR), "Vekt_Setlexpath");
    expectDocumented(Vekt_Lexopen(road.book), "Vekt_Lexopen");
  }
  // Three searches a run; the selector spreads them over queries and settings.
  unsigned pick = road.selector * 2654435761u;
  for (int i = 0; i < 3; ++i, pick = pick * 1103515245u + 12345u) {
    std::vector<VektWchar> text = wide(kQueries[(pick >> 8) % std::size(kQueries)]);
    VektQuery query{};
    query.text = text.data();
    query.mode = uint8_t(1 + (pick >> 16) % 5);
    query.where = kWhere[(pick >> 20) & 3];
    query.rank = (pick >> 22) & 1;
    query.combine = ((pick >> 23) & 3) != 0;
    query.keepCommon = (pick >> 25) & 1;
    static const uint8_t kTopics[1] = {0x74};
    const bool filtered = ((pick >> 26) & 3) == 0;
    // One search in four on average gets a topic filter of size 8 over kTopics and a hit limit of
    // 10; the others get no filter and a limit of 0.
    VektTopicFilter filter{uint16_t(filtered ? 8 : 0), filtered ? kTopics : nullptr};
    searchAndWalk(road.book, query, filter, filtered ? 10 : 0, 0, nullptr, 0);
  }
}

void walkHits(VektBook* b, VektSearch* s, uint16_t count) {
  VektWchar line[VEKT_LINE_UNITS + 8];
  uint8_t mask[VEKT_MASK_BYTES + 8];
  unsigned topics = 0;
  // Only the first call asks for a restart; later calls continue from the previous topic.
  for (uint16_t restart = 1;; restart = 0) {
    int r = Vekt_Nxtht(b, s, restart, uint16_t(topics & 1));
    expectDocumented(r, "Vekt_Nxtht");
    if (r != 0) break;
    // Walking more topics than the reported count plus two faults.
    if (++topics > count + 2u) fault("Vekt_Nxtht walks past %u hit topics", unsigned(count));
    uint16_t lineKind = 0, matchKind = 0;
    expectDocumented(Vekt_Expln(b, s, uint16_t(topics & 1), &lineKind, &matchKind), "Vekt_Expln");
    unsigned hitLines = 0;
    for (; hitLines < 2000; ++hitLines) {
      r = Vekt_Nxthl(b, s, 1);
      expectDocumented(r, "Vekt_Nxthl");
      if (r != 0) break;
      std::fill(std::begin(line), std::end(line), kGuard);
      r = Vekt_Getln(b, s, line, 0);
      expectDocumented(r, "Vekt_Getln");
      if (r != 0) break;
      checkLine(line, "Vekt_Getln after Vekt_Nxthl");
      std::memset(mask, 0xA5, sizeof mask);
      // Hit lines alternate between flag 2 and flag 0.
      r = Vekt_Htmsk(b, s, mask, hitLines & 1 ? 2 : 0);
      expectDocumented(r, "Vekt_Htmsk");
      // When the call succeeds, the mask's first byte must equal the line's length.
      if (r >= 0 && mask[0] != line[0])
        fault("Vekt_Htmsk: mask of %u for a line of %u", mask[0], unsigned(line[0]));
      for (std::size_t i = VEKT_MASK_BYTES; i < sizeof mask; ++i)
        if (mask[i] != 0xA5) fault("Vekt_Htmsk writes past its %d bytes", VEKT_MASK_BYTES);
    }
    if (hitLines == 2000) fault("Vekt_Nxthl does not leave the topic");
    // The topic walk stops after seven topics, even when more hits remain.
    if (topics > 6) break;
  }
  // The remaining hit lines are then walked forward with flag 0 until a call returns non-zero, and
  // afterwards backward the same way.
  unsigned steps = 0;
  for (; steps < 2000; ++steps) {
    int r = Vekt_Nxthl(b, s, 0);
    expectDocumented(r, "Vekt_Nxthl");
    if (r != 0) break;
    r = Vekt_Getln(b, s, line, 0);
    expectDocumented(r, "Vekt_Getln");
    if (r != 0) break;
  }
  if (steps == 2000) fault("Vekt_Nxthl does not come to an end");
  for (steps = 0; steps < 2000; ++steps) {
    int r = Vekt_Prevhl(b, s, 0);
    expectDocumented(r, "Vekt_Prevhl");
    if (r != 0) break;
  }
  if (steps == 2000) fault("Vekt_Prevhl does not come to an end");
}

}  // namespace

const RoadStep kBookRoad[] = {
    {"header topic", headerTopic},
    {"topics and lines", topicsAndLines},
    {"topic ids", topicIds},
    {"searches and hit walks", searches},
};

void walkBook(Road& road) {
  for (const RoadStep& step : kBookRoad) step.run(road);
}

int searchAndWalk(VektBook* book, const VektQuery& query, const VektTopicFilter& filter, uint16_t hitLimit,
                  uint16_t historyCount, const VektHistEntry* history, uint16_t marker, VektSearch** keep) {
  uint16_t count = 0, e1 = 0;
  uint32_t e2 = 0;
  VektSearch* s = nullptr;
  // Outputs start at zero or null, so a failing call leaves them in a known state.
  int r = Vekt_Search(book, &query, &filter, hitLimit, &count, &s, historyCount, history, marker, &e1, &e2);
  if (!searchResult(r)) fault("Vekt_Search returned %d", r);
  // Hits are walked only on a zero result with a search handle; searchResult decides which other
  // codes are accepted.
  if (r == 0 && s) walkHits(book, s, count);
  // With keep, the handle goes to the caller whatever the result, null included, and the caller
  // must close it.
  if (keep) {
    *keep = s;
  } else if (s) {
    int c = Vekt_Srchclose(book, s);
    if (c != 0) fault("Vekt_Srchclose of a live search returned %d", c);
  }
  return r;
}

}  // namespace fuzz
