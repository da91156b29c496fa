// candarea.cpp - the candidate area of the spelling aid, the synonym aid and
// the associations.
#include "search/candarea.h"

#include <cstdlib>
#include <cstring>

#include "search/evaluate.h"
#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/chartab.h"

namespace {

// Entry i (1 to 255) sits at 3584 + 6 i, so entry 255 takes bytes 5114 to 5119, the last six of
// the area.
uint8_t* area(const VektBook* b) { return b->cand->bytes; }
uint8_t* entry(const VektBook* b, unsigned i) { return area(b) + kVektCandTable + 6 * i; }
// Numbers in the area are big-endian 16-bit values.
uint16_t u16at(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The counted word of an 'S' entry, bounded by the text space.
const uint8_t* textOf(const VektBook* b, unsigned i) { return area(b) + u16at(entry(b, i) + 4); }
// A word whose count would carry it past the text space reads as length 0. For example, offset
// 3580 with count 2 needs 3580 + 2 + 4 = 3586 > 3584 bytes, so the result is 0.
unsigned wordLength(const VektBook* b, unsigned i) {
  const unsigned offset = u16at(entry(b, i) + 4);
  const unsigned n = u16at(area(b) + offset);
  return offset + 2 + 2 * n <= kVektCandTable ? n : 0;
}

bool sameWord(const VektBook* b, unsigned i, const VektWchar* text, unsigned length) {
  if (wordLength(b, i) != length) return false;
  const uint8_t* t = textOf(b, i) + 2;
  for (unsigned k = 0; k < length; ++k)
    if (u16at(t + 2 * k) != text[k]) return false;
  return true;
}

}  // namespace

// A newly allocated area is always made fresh. Fresh means the next free entry is 255 and texts
// start at offset 10.
void Vekt_candinit(VektSession* session, VektBook* b, uint8_t kind, bool fresh) {
  if (!b->cand) {
    b->cand = static_cast<VektCandPage*>(Vekt_alloc(session, b->frame, sizeof(VektCandPage)));
    fresh = true;
  }
  if (!fresh) return;
  std::memset(b->cand, 0, sizeof(VektCandPage));
  uint8_t* a = area(b);
  a[0] = kind;
  a[3] = 255;
  put16(a + 7, 10);
}

// For 'S', a word already in the list is refused. The walk is capped at 255 steps so that a
// damaged chain cannot loop.
int Vekt_candadd(VektBook* b, const void* text, unsigned length, uint16_t score, uint8_t kind) {
  uint8_t* a = area(b);
  if (kind == 'S') {
    for (unsigned i = a[1], walked = 0; i != 0 && walked < 255; i = entry(b, i)[1], ++walked)
      if (sameWord(b, i, static_cast<const VektWchar*>(text), length)) return 0;
  }
  // An 'S' text takes its count, its units and a 0 unit. Other kinds reserve two bytes more than
  // they copy.
  const unsigned size = kind == 'S' ? 2 * length + 4 : length + 2;
  const unsigned e = a[3];
  if (e == 0) return 0;
  const unsigned free = u16at(a + 7);
  // The text must end below the slot of the entry it will use. With a fresh area (e = 255, slot at
  // 5114), a 5-unit word of 14 bytes at offset 10 fits easily.
  if (free + size >= kVektCandTable + 6 * e) return 0;
  uint8_t* t = a + free;
  if (kind == 'S') {
    const auto* w = static_cast<const VektWchar*>(text);
    put16(t, length);
    for (unsigned k = 0; k < length; ++k) put16(t + 2 + 2 * k, w[k]);
    put16(t + 2 + 2 * length, 0);
  } else {
    std::memcpy(t, text, length);
  }
  put16(a + 7, free + size);
  // Entries are handed out downward. Once byte 3 reaches 0, the check above refuses every further
  // add.
  a[3] = static_cast<uint8_t>(e - 1);
  ++b->cand->added;
  uint8_t* me = entry(b, e);
  put16(me + 2, score);
  put16(me + 4, free);
  // The comparison is strict, so the best entry is the earliest one holding the top score.
  if (a[4] == 0 || score > u16at(a + 5)) {
    a[4] = static_cast<uint8_t>(e);
    put16(a + 5, score);
  }
  // Before the first entry whose score is below its own, else at the tail.
  unsigned at = a[1];
  while (at != 0 && u16at(entry(b, at) + 2) >= score) at = entry(b, at)[1];
  // The walk found no lower score, so the entry joins at the tail. It links to the old tail, or
  // becomes the head of an empty list.
  if (at == 0) {
    me[0] = a[2];
    me[1] = 0;
    if (a[2])
      entry(b, a[2])[1] = static_cast<uint8_t>(e);
    else
      a[1] = static_cast<uint8_t>(e);
    a[2] = static_cast<uint8_t>(e);
  } else {
    // The entry goes in just before the first lower-scored entry `at`. For scores 90, 50, 50, a 60
    // lands between 90 and the first 50, while a new 50 goes to the tail.
    uint8_t* next = entry(b, at);
    me[0] = next[0];
    me[1] = static_cast<uint8_t>(at);
    if (next[0])
      entry(b, next[0])[1] = static_cast<uint8_t>(e);
    else
      a[1] = static_cast<uint8_t>(e);
    next[0] = static_cast<uint8_t>(e);
  }
  return 1;
}

// The read cursor reuses byte 3 and starts at the head.
void Vekt_candrewind(VektBook* b) {
  if (b->cand) area(b)[3] = area(b)[1];
}

// The head moves past the entry returned. Repeated calls with n = 0 therefore hand out the list in
// order, and each entry they return leaves the list.
int Vekt_candnext(VektBook* b, unsigned n, VektWchar* out) {
  if (!b->cand || area(b)[1] == 0) return 1;
  uint8_t* a = area(b);
  unsigned i = n == 0 ? a[1] : a[3];
  for (unsigned k = 1; k < n && i != 0; ++k) i = entry(b, i)[1];
  if (i == 0) return 1;
  a[1] = entry(b, i)[1];
  if (a[0] == 'L') {
    // A saved reading position becomes the book's.
    const unsigned offset = u16at(entry(b, i) + 4);
    // A position is copied only when it lies wholly inside the text space.
    if (offset + sizeof(VektPosition) <= kVektCandTable)
      std::memcpy(&b->pos, area(b) + offset, sizeof(VektPosition));
  } else if (out) {
    // A word longer than kVektWordMax comes back empty.
    const unsigned len = wordLength(b, i) <= kVektWordMax ? wordLength(b, i) : 0;
    out[0] = static_cast<VektWchar>(len);
    for (unsigned k = 0; k < len; ++k) out[1 + k] = u16at(textOf(b, i) + 2 + 2 * k);
    out[1 + len] = 0;
  }
  return 0;
}

// Each word takes len + 2 units. With outUnits 10 and words of 3 and 5 units, the first uses 5,
// the second would need 12 in all, so 1 word is copied.
unsigned Vekt_candcopy(const VektBook* b, VektWchar* out, size_t outUnits, unsigned n) {
  if (!b->cand || !out) return 0;
  unsigned copied = 0;
  size_t at = 0;
  for (unsigned i = area(b)[1], walked = 0; i != 0 && copied < n && walked < 255;
       i = entry(b, i)[1], ++walked) {
    const unsigned len = wordLength(b, i);
    if (at + len + 2 > outUnits) break;
    out[at] = static_cast<VektWchar>(len);
    for (unsigned k = 0; k < len; ++k) out[at + 1 + k] = u16at(textOf(b, i) + 2 + 2 * k);
    out[at + 1 + len] = 0;
    at += len + 2;
    ++copied;
  }
  return copied;
}

// An empty word, or one longer than kVektWordMax, counts as not found without any search.
int Vekt_candtest(VektSession* session, VektBook* b, uint8_t mode, const VektWchar* word) {
  const unsigned n = word[0];
  VektWchar text[kVektWordMax + 1];
  if (n == 0 || n > kVektWordMax) return 0;
  std::memcpy(text, word + 1, n * sizeof(VektWchar));
  text[n] = 0;
  auto found = [&]() {
    VektTempSearch t;
    Vekt_newsrch(session, &t.s, b->frame);
    VektSearch* s = t.s;
    VektQuery q{};
    q.text = text;
    q.mode = mode;
    q.where = 0x0E;
    q.keepCommon = 1;
    uint16_t hits = 0;
    return Vekt_runsearch(session, b, s, &q, nullptr, 0, &hits) == 0 && hits > 0;
  };
  if (found()) return 1;
  uint16_t code = 0;
  const VektWchar first = text[0];
  text[0] = Vekt_charupper(session, first, &code);
  // The retry runs only when upper-casing changed the first letter.
  if (text[0] != first && found()) return 1;
  text[0] = first;
  VektWchar upper[kVektWordMax + 1];
  std::memcpy(upper, text, sizeof upper);
  Vekt_upperz(session, upper);
  // The comparison includes the 0 terminator. An all-upper word that already matches is not
  // searched again.
  if (std::memcmp(upper, text, (n + 1) * sizeof(VektWchar)) == 0) return 0;
  std::memcpy(text, upper, sizeof upper);
  return found() ? 1 : 0;
}

// Kept entries are relinked in their old order, starting from an empty head.
unsigned Vekt_candfilter(VektSession* session, VektBook* b, uint8_t mode, int keepFirst, uint16_t best) {
  if (!b->cand) return 0;
  uint8_t* a = area(b);
  unsigned kept = 0, last = 0;
  unsigned i = a[1];
  a[1] = 0;
  if (keepFirst == 2 && i != 0) {
    a[1] = static_cast<uint8_t>(i);
    last = i;
    ++kept;
    i = entry(b, i)[1];
  }
  VektWchar word[kVektWordMax + 2];
  for (unsigned walked = 0; i != 0 && walked < 255; ++walked) {
    const unsigned next = entry(b, i)[1];
    // The list is in descending score order, so every later entry is also out of the window. With
    // best 2000 and window 1792, a score of 208 stops the walk, while 209 is still tested.
    if (uint32_t(u16at(entry(b, i) + 2)) + kVektCandWindow <= best) break;
    const unsigned len = wordLength(b, i) <= kVektWordMax ? wordLength(b, i) : 0;
    word[0] = static_cast<VektWchar>(len);
    for (unsigned k = 0; k < len; ++k) word[1 + k] = u16at(textOf(b, i) + 2 + 2 * k);
    word[1 + len] = 0;
    if (Vekt_candtest(session, b, mode, word)) {
      entry(b, i)[0] = static_cast<uint8_t>(last);
      if (last)
        entry(b, last)[1] = static_cast<uint8_t>(i);
      else
        a[1] = static_cast<uint8_t>(i);
      last = i;
      ++kept;
    }
    i = next;
  }
  // Whatever follows the last kept entry is cut off.
  if (last) entry(b, last)[1] = 0;
  a[2] = static_cast<uint8_t>(last);
  return kept;
}
