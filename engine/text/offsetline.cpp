// offsetline.cpp - from a version 3 position offset to its line and token.
#include "text/offsetline.h"

#include "storage/offsets.h"
#include "storage/position.h"
#include "text/lines.h"

namespace {

uint8_t tokenClass(const VektBook* b, const VektToken& t) {
  if (t.id[0] < b->n1) return b->classes[t.id[0]];
  const uint32_t id = Vekt_getwid(b, t.id);
  if (id == b->periodId || id == b->questionId || id == b->exclamId) return VEKT_CLASS_SENTENCE;
  if (id == b->firstId2) return VEKT_CLASS_MARKER0;
  if (id == b->marker1) return VEKT_CLASS_MARKER1;
  return VEKT_CLASS_CONTROL;
}

// Step of a line of class h in the range of class d (before its token gaps);
// -1 for a class that takes no offsets.
int lineStep(uint8_t d, uint8_t h) {
  switch (h) {
    case VEKT_CLASS_INDEX: return d == VEKT_CLASS_INDEX ? 3 : 0;
    case VEKT_CLASS_TITLE:
    case VEKT_CLASS_HEADING: return d == VEKT_CLASS_TITLE ? 3 : d == VEKT_CLASS_TEXT ? 2 : 0;
    case VEKT_CLASS_TEXT: return d == VEKT_CLASS_TEXT ? 1 : 0;
    case VEKT_CLASS_REFERENCE: return d == VEKT_CLASS_TEXT ? 3 : 0;
    default: return -1;
  }
}

}  // namespace

int Vekt_tokgap(const VektBook* b, int token) {
  if (token < 0 || token >= b->tokenCount) return 0;
  const uint8_t c = tokenClass(b, b->tokens[token]);
  if (c != VEKT_CLASS_SENTENCE && c != VEKT_CLASS_MARKER1) return 0;
  if (token + 1 == b->tokenCount) return 1;
  return tokenClass(b, b->tokens[token + 1]) == VEKT_CLASS_MARKER0 ? 0 : 2;
}

int Vekt_offword(VektBook* b, VektSearch* s, unsigned record, unsigned topic, uint32_t c) {
  uint8_t d = 0;
  if (Vekt_offclass(b, c, &d) != 0 || d == 32) return VEKT_E_OFFTOPIC;
  uint32_t f = 0;
  const VektPosition& kept = s->offLine;
  if (kept.record != 0 && kept.topic == topic && kept.record == record && kept.cls == d &&
      kept.posOffset < c) {
    b->pos = kept;
    f = kept.posOffset;
  } else {
    if (Vekt_settopic(b, topic) != 0) return VEKT_E_NOPOS;
    // Walk record by record so that the topic's line counters stay right.
    while (b->pos.record != record)
      if (b->pos.record == 0 || b->pos.record > record || Vekt_nextrecx(b) == 0) return VEKT_E_OFFREC;
    f = Vekt_recoffset(b, record, d);
    if (f == kVektNoOffset) return VEKT_E_OFFREC;
  }

  bool found = false;
  uint8_t h = 0;
  do {
    h = static_cast<uint8_t>(Vekt_skiprecs(b, 0));
    if (h == 0) return VEKT_E_OFFTOPIC;
    const int step = lineStep(d, h);
    const uint32_t start = d == VEKT_CLASS_TEXT ? 1 : 3;
    const bool mark = h == VEKT_CLASS_TEXT || (c - f == start && c > f && h == d) ||
                      (d == VEKT_CLASS_TEXT && h == VEKT_CLASS_REFERENCE);
    const int n = Vekt_decline(b, s, b->tokens, kVektTokenLimit, mark);
    b->tokenCount = static_cast<int16_t>(n < 0 ? 0 : n);
    // A text line decoded is a text line read, as for every other decode:
    // the phrase matcher takes the counter for the line after it.
    if (h == VEKT_CLASS_TEXT) ++b->pos.textLine;
    if (f < c) {
      if (step < 0) return VEKT_E_OFFTOPIC;
      f += static_cast<uint32_t>(step);
      if (d == VEKT_CLASS_TEXT && h == VEKT_CLASS_TEXT) {
        for (int i = 0; i < b->tokenCount; ++i) {
          if (f == c) found = true;
          f += static_cast<uint32_t>(Vekt_tokgap(b, i));
        }
        if (found) break;
      }
    }
    if (f == c && (h == d || (d == VEKT_CLASS_TITLE && h == VEKT_CLASS_HEADING) ||
                   (d == VEKT_CLASS_TEXT && h == VEKT_CLASS_REFERENCE)))
      found = true;
  } while (f <= c && !found);
  if (!found && f != c) return VEKT_E_OFFTOPIC;
  b->pos.cls = h;
  b->pos.posOffset = f;
  s->offLine = b->pos;
  return 0;
}
