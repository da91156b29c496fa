// position.cpp - the reading position: topics to records, records to text
// pages, and the steps that read, skip and classify lines; the entry points
// that query, save and restore the position.
#include "storage/position.h"

#include <algorithm>
#include <cstring>

#include "storage/bytes.h"
#include "storage/wordlist.h"

namespace {

// Runs a step that changes the position; a raised error puts the position
// back as it was, so that a failed call leaves no half-made move behind.
template <class F>
auto keepOnError(VektBook* b, F&& f) {
  const VektPosition saved = b->pos;
  try {
    return f();
  } catch (...) {
    b->pos = saved;
    throw;
  }
}

// The first token's id as Vekt_wordbyid takes it (three bytes).
void firstTokenId(const VektBook* b, const uint8_t* tokens, uint8_t out[3]) {
  const unsigned n = Vekt_toklen(b, tokens);
  out[0] = tokens[0];
  out[1] = n > 1 ? tokens[1] : 0;
  out[2] = n > 2 ? tokens[2] : 0;
}

}  // namespace

// ---- Pages, lines and classes ----------------------------------------------------

VektRecView Vekt_recview(VektBook* b) {
  VektRecView v;
  v.page = Vekt_textpage(b, b->pos.textPage, &v.used);
  v.data = v.page.data();
  if (b->pos.recordEnd > v.used) fail(b, VEKT_E_RECEND);
  // A record's bytes start after its prefix, at byte 5 or later.
  if (b->pos.cursor < 5 || b->pos.cursor > b->pos.recordEnd) fail(b, VEKT_E_RECWALK);
  return v;
}

VektLineSpan Vekt_linespan(VektBook* b, const uint8_t* page, unsigned at, unsigned recordEnd) {
  const uint8_t* p = page + at;
  unsigned length = 0;
  if (at >= recordEnd || !Vekt_getlen(p, page + recordEnd, length)) fail(b, VEKT_E_DECODE);
  VektLineSpan span;
  span.start = static_cast<unsigned>(p - page);
  span.end = span.start + length;
  if (span.end > recordEnd) fail(b, VEKT_E_DECODE);
  return span;
}

unsigned Vekt_toklen(const VektBook* b, const uint8_t* p) {
  if (p[0] < b->n1) return 1;
  return Vekt_widlen(b, p);
}

uint8_t Vekt_lineclass(VektBook* b, const uint8_t* tokens, unsigned length) {
  if (length == 0) return VEKT_CLASS_TEXT;
  if (tokens[0] < b->n1) return b->classes[tokens[0]];
  if (Vekt_toklen(b, tokens) > length) fail(b, VEKT_E_DECODE);
  return Vekt_idclass(b, tokens);
}

uint8_t Vekt_idclass(VektBook* b, const uint8_t* id) {
  static const uint8_t kClass[VEKT_TAGS] = {VEKT_CLASS_TEXT, VEKT_CLASS_INDEX, VEKT_CLASS_TITLE,
                                            VEKT_CLASS_REFERENCE, VEKT_CLASS_HEADING};
  const uint32_t v = Vekt_toklen(b, id) == 3 ? uint32_t(id[0]) << 16 | uint32_t(id[1]) << 8 | id[2]
                                             : uint32_t(id[0]) << 8 | id[1];
  for (unsigned t = 0; t < VEKT_TAGS; ++t)
    if (b->tagFirst[t] && v >= b->tagFirst[t] && v <= b->tagLast[t]) return kClass[t];
  return VEKT_CLASS_CONTROL;
}

int Vekt_idcmp(const VektBook* b, const uint8_t* a, const uint8_t* c) {
  auto cmp = [](uint8_t x, uint8_t y) { return x < y ? -1 : 1; };
  if (a[0] != c[0]) return cmp(a[0], c[0]);
  if (a[0] < b->n1) return 0;
  if (a[1] != c[1]) return cmp(a[1], c[1]);
  // In a book with 3-byte ids an id's width is its own (its lead byte
  // against N2), not that of the list last descended: 3-byte ids sharing
  // their first two bytes are not equal.
  const unsigned width = b->version == 3 && b->has3 ? (a[0] >= b->n2 ? 3 : 2) : b->wl.idWidth;
  if (width == 2) return 0;
  if (a[2] != c[2]) return cmp(a[2], c[2]);
  return 0;
}

int Vekt_idsearch(const VektBook* b, const void* array, size_t entrySize, int last, const uint8_t* key) {
  const auto* base = static_cast<const uint8_t*>(array);
  auto entry = [&](int i) { return base + static_cast<size_t>(i) * entrySize; };
  int low = 0, high = last, found = -1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const int c = Vekt_idcmp(b, entry(middle), key);
    if (c < 0) {
      low = middle + 1;
    } else if (c > 0) {
      high = middle - 1;
    } else {
      found = middle;
      break;
    }
  }
  while (found > 0 && Vekt_idcmp(b, entry(found - 1), key) == 0) --found;
  return found;
}

// ---- Topics and records ----------------------------------------------------------

unsigned Vekt_topicrec(VektBook* b, unsigned topic) {
  if (topic == 0) return 1;
  if (topic > b->topicCount) return unsigned(b->recordCount) + 1;
  return Vekt_tblget(b, b->t2Offset, topic);
}

unsigned Vekt_rectopic(VektBook* b, unsigned record) {
  unsigned t = Vekt_tblfind(b, b->t2Offset, b->topicCount, record);
  // An empty topic shares its first record with the topic after it; the
  // record belongs to the last topic that starts at or before it.
  while (t < b->topicCount && Vekt_topicrec(b, t + 1) <= record) ++t;
  return t;
}

bool Vekt_topicsordered(VektBook* b) {
  if (b->topicsOrdered == 0) {
    bool ordered = false;
    if (b->topicCount > 0) {
      Vekt_topicrec(b, 1);  // reads T2 into the book on first use
      for (const VektChainCache& c : b->chains) {
        if (!c.loaded || c.headerOffset != b->t2Offset || c.count < b->topicCount) continue;
        ordered = std::is_sorted(c.entries, c.entries + b->topicCount);
        break;
      }
    }
    b->topicsOrdered = ordered ? 1 : 2;
  }
  return b->topicsOrdered == 1;
}

int Vekt_recpage(VektBook* b, unsigned record) {
  b->pos.textPage = 0;
  b->pos.record = 0;
  if (record == 0 || record > b->recordCount) return 1;
  const unsigned i = Vekt_tblfind(b, b->t1Offset, b->t1Count, record);
  const unsigned first = Vekt_tblget(b, b->t1Offset, i);  // i = 0 raises 12016
  b->pos.textPage = static_cast<uint16_t>(i + b->firstTextPage - 1);
  b->pos.record = static_cast<uint16_t>(first);
  return 0;
}

int Vekt_seekrec(VektBook* b, unsigned record) {
  return keepOnError(b, [&] {
    if (Vekt_recpage(b, record)) return 1;
    unsigned used = 0;
    VektPageHold held = Vekt_textpage(b, b->pos.textPage, &used);
    const uint8_t* d = held.data();
    unsigned at = kVektTextRecords;
    unsigned current = b->pos.record;
    while (current < record) {
      const uint8_t* p = d + at;
      unsigned length = 0;
      if (at >= used || !Vekt_getlen(p, d + used, length)) fail(b, VEKT_E_RECWALK);
      at = static_cast<unsigned>(p - d) + length;
      if (at > used) fail(b, VEKT_E_RECWALK);
      ++current;
    }
    if (at >= used) fail(b, VEKT_E_RECWALK);
    const uint8_t* p = d + at;
    unsigned length = 0;
    if (!Vekt_getlen(p, d + used, length)) fail(b, VEKT_E_RECEND);
    const unsigned cursor = static_cast<unsigned>(p - d);
    if (cursor + length > used) fail(b, VEKT_E_RECEND);
    b->pos.record = static_cast<uint16_t>(current);
    b->pos.cursor = static_cast<uint16_t>(cursor);
    b->pos.recordEnd = static_cast<uint16_t>(cursor + length);
    return 0;
  });
}

int Vekt_settopic(VektBook* b, unsigned topic) {
  if (topic >= 0x8000) return 1;
  if (topic == b->pos.topic && b->pos.line == 1) return 0;
  return keepOnError(b, [&] {
    const VektPosition saved = b->pos;
    b->pos.topic = static_cast<uint16_t>(topic);
    b->pos.line = 1;
    b->pos.textLine = 1;
    // A topic whose first record is that of the topic after it has none of
    // its own: it must not show the next topic's record.
    const unsigned first = Vekt_topicrec(b, topic);
    const bool empty = topic <= b->topicCount && first >= Vekt_topicrec(b, topic + 1);
    if (!empty && Vekt_seekrec(b, first) == 0) return 0;
    if (topic > b->topicCount) {
      b->pos = saved;
      return 1;
    }
    // A topic without records: nothing to read.
    b->pos.record = 0;
    b->pos.textPage = 0;
    b->pos.cursor = 0;
    b->pos.recordEnd = 0;
    return 0;
  });
}

// ---- Lines -----------------------------------------------------------------------

int Vekt_skiprecs(VektBook* b, int n) {
  if (b->pos.textPage == 0) return 0;
  VektRecView v = Vekt_recview(b);
  while (!Vekt_exhausted(b->pos)) {
    const VektLineSpan l = Vekt_linespan(b, v.data, b->pos.cursor, b->pos.recordEnd);
    const uint8_t cls = Vekt_lineclass(b, v.data + l.start, l.end - l.start);
    bool skipped = cls == VEKT_CLASS_CONTROL;
    if (n != 0 && cls > 0) {
      if (cls == VEKT_CLASS_TEXT) ++b->pos.textLine;
      --n;
      skipped = true;
    }
    if (!skipped) return cls;
    b->pos.cursor = static_cast<uint16_t>(l.end);
    ++b->pos.line;
  }
  return 0;
}

int Vekt_nextrecx(VektBook* b) {
  if (b->pos.textPage == 0) return 0;
  b->prevRecStart = b->curRecStart;
  Vekt_skiprecs(b, -1);
  const unsigned next = unsigned(b->pos.record) + 1;
  if (next >= Vekt_topicrec(b, unsigned(b->pos.topic) + 1)) return 0;
  VektRecView v = Vekt_recview(b);
  if (b->pos.recordEnd < v.used) {
    // The next record follows in the same page.
    const uint8_t* p = v.data + b->pos.recordEnd;
    unsigned length = 0;
    if (!Vekt_getlen(p, v.data + v.used, length)) fail(b, VEKT_E_RECEND);
    const unsigned cursor = static_cast<unsigned>(p - v.data);
    if (cursor + length > v.used) fail(b, VEKT_E_RECEND);
    b->pos.record = static_cast<uint16_t>(next);
    b->pos.cursor = static_cast<uint16_t>(cursor);
    b->pos.recordEnd = static_cast<uint16_t>(cursor + length);
  } else {
    v.page.release();
    const VektPosition keep = b->pos;
    if (Vekt_seekrec(b, next)) {
      b->pos = keep;
      return 0;
    }
  }
  b->curRecStart = b->pos;
  return 1;
}

int Vekt_nextrec(VektBook* b) {
  if (b->pos.textPage == 0) return 1;
  bool changed = false;
  VektPosition before;
  if (Vekt_exhausted(b->pos)) {
    before = b->pos;
    if (!Vekt_nextrecx(b)) return 1;
    changed = true;
  }
  VektRecView v = Vekt_recview(b);
  const VektLineSpan l = Vekt_linespan(b, v.data, b->pos.cursor, b->pos.recordEnd);
  const uint8_t cls = Vekt_lineclass(b, v.data + l.start, l.end - l.start);
  uint8_t id[3] = {};
  if (cls == VEKT_CLASS_CONTROL) firstTokenId(b, v.data + l.start, id);
  v.page.release();

  bool textLine = cls == VEKT_CLASS_TEXT;
  if (cls == VEKT_CLASS_CONTROL) {
    const VektWchar* w = Vekt_wordbyid(b, id);
    if (Vekt_isreflow(w)) b->reflowMark = changed ? before : b->pos;
    if (w[0] >= 1 && w[1] == ' ') textLine = true;
  }
  if (textLine) ++b->pos.textLine;
  b->pos.cls = cls;
  b->pos.cursor = static_cast<uint16_t>(l.end);
  ++b->pos.line;
  return 0;
}

// ---- Entry points ----------------------------------------------------------------

int Vekt_Loctopic(VektBook* book, uint16_t topic) {
  return Vekt_framed(book->frame, "Vekt_Loctopic", [&] { return Vekt_settopic(book, topic); });
}

int Vekt_Qrytopic(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Qrytopic", [&] { return int(book->pos.topic); });
}

int Vekt_Qryline(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Qryline", [&] { return int(book->pos.line); });
}

int Vekt_Qtxtline(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Qtxtline", [&] { return int(book->pos.textLine); });
}

int Vekt_Szbook(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Szbook", [&] { return int(book->recordCount); });
}

int Vekt_Sztopic(VektBook* book, uint16_t topic) {
  return Vekt_framed(book->frame, "Vekt_Sztopic", [&] {
    return int(uint16_t(Vekt_topicrec(book, topic + 1) - Vekt_topicrec(book, topic)));
  });
}

int Vekt_Szpos(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Szpos", [&] { return int(book->pos.record); });
}

int Vekt_Szqrytpc(VektBook* book, uint16_t record) {
  return Vekt_framed(book->frame, "Vekt_Szqrytpc",
                     [&] { return int(uint16_t(Vekt_rectopic(book, record))); });
}

int Vekt_Savpos(VektBook* book, VektPosition* out) {
  return Vekt_framed(book->frame, "Vekt_Savpos", [&] {
    Vekt_posget(book, out);
    return 0;
  });
}

int Vekt_Respos(VektBook* book, const VektPosition* in) {
  return Vekt_framed(book->frame, "Vekt_Respos", [&] {
    // The copy comes from the caller: it must place the cursor inside a
    // record of a text page before anything reads through it.
    return keepOnError(book, [&] {
      Vekt_posset(book, in);
      if (book->pos.textPage != 0) Vekt_recview(book);
      return 0;
    });
  });
}

int Vekt_Reflow(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Reflow", [&] {
    if (book->reflowMark.record == 0) return 1;
    book->pos = book->reflowMark;
    book->reflowMark = VektPosition{};
    return 0;
  });
}
