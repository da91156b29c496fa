// lines.cpp - the line under the reading position: tokens, hit marks,
// rendering with the spacing markers, line moves and control values.
#include "text/lines.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/position.h"
#include "storage/wordlist.h"

namespace {

// A rendered line: count, up to 255 characters, room for the blank that a
// last word may leave before it is dropped, and the terminator.
using LineBuf = VektWchar[kVektLineUnits + 1];

// The id that the search's id list is sorted by: a one-byte code stands for
// its table id.
void tokenKey(const VektBook* b, const VektToken& t, uint8_t key[3]) {
  if (t.id[0] < b->n1) {
    key[0] = b->codeTab1[2 * t.id[0]];
    key[1] = b->codeTab1[2 * t.id[0] + 1];
    key[2] = 0;
  } else {
    std::memcpy(key, t.id, 3);
  }
}

bool recordHasHits(const VektBook* b, const VektSearch* search) {
  const unsigned r = b->pos.record;
  if (!search || !search->hitBits || r > b->recordCount) return false;
  return bitOf(search->hitBits, r);
}

VektWchar lowerChar(VektBook* b, VektWchar c) {
  uint16_t code = 0;
  const VektWchar l = Vekt_charlower(b->h.session, c, &code);
  if (code) fail(b, code);
  return l;
}

// Lower-cased copy of a 0-terminated key (at most 255 characters count: a
// longer key cannot match a line).
unsigned lowerKey(VektBook* b, const VektWchar* key, VektWchar out[kVektLineUnits]) {
  unsigned n = 0;
  while (key[n] && n < kVektLineChars + 1) {
    out[n] = lowerChar(b, key[n]);
    ++n;
  }
  out[n] = 0;
  return n;
}

// The rendered line starts with the (lower-case) key, compared case-blind.
bool keyMatches(VektBook* b, const VektWchar* key, unsigned keyLen, const VektWchar* line) {
  if (keyLen > line[0]) return false;
  for (unsigned i = 0; i < keyLen; ++i)
    if (lowerChar(b, line[1 + i]) != key[i]) return false;
  return true;
}

// Copies the rendered characters from index `from` on into out, terminated.
void copyRest(const VektWchar* line, unsigned from, VektWchar* out) {
  unsigned n = 0;
  for (unsigned i = from; i < line[0]; ++i) out[n++] = line[1 + i];
  out[n] = 0;
}

// Walks the id-list entries of the token's id; `accept` decides a wanted
// entry by its flags. Marks the token with the first accepted entry.
template <class Accept>
void markWith(VektBook* b, VektSearch* search, VektToken& token, Accept&& accept) {
  if (!search->ids || search->idCount == 0) return;
  uint8_t key[3];
  tokenKey(b, token, key);
  const int first = Vekt_idsearch(b, search->ids, sizeof(VektIdEntry), search->idCount - 1, key);
  if (first < 0) return;
  for (int e = first; e < search->idCount && Vekt_idcmp(b, search->ids[e].id, key) == 0; ++e) {
    const VektIdEntry& entry = search->ids[e];
    if (entry.wanted != 1) continue;
    if (accept(entry.flags) || (entry.flags & 0x20)) {
      token.idIndex = static_cast<int16_t>(e);
      ++b->pos.hitTokens;
      return;
    }
  }
}

// Whether a line matched before carries to `line`; the note, when there is
// one, becomes the newest, so that the line's own note for the line after
// it never pushes it out.
bool carriedTo(VektSearch* s, VektCarryKey line) {
  if (s->lineCarry != 1) return false;
  VektCarryKey* const end = std::end(s->carryAt);
  VektCarryKey* k = std::find_if(std::begin(s->carryAt), end,
                                 [&](const VektCarryKey& c) { return c.topic == line.topic && c.line == line.line; });
  if (k == end) return false;
  std::rotate(k, k + 1, end);
  return true;
}

// Notes that `line` gets a carry; the oldest note makes room.
void carryTo(VektSearch* s, VektCarryKey line) {
  if (s->lineCarry != 1) {
    std::fill(std::begin(s->carryAt), std::end(s->carryAt), VektCarryKey{});
    s->lineCarry = 1;
  }
  if (carriedTo(s, line)) return;
  std::copy(std::begin(s->carryAt) + 1, std::end(s->carryAt), std::begin(s->carryAt));
  *(std::end(s->carryAt) - 1) = line;
}

// Consumes the line at the cursor without decoding it.
void skipLine(VektBook* b) {
  VektRecView v = Vekt_recview(b);
  const VektLineSpan l = Vekt_linespan(b, v.data, b->pos.cursor, b->pos.recordEnd);
  b->pos.cursor = static_cast<uint16_t>(l.end);
  ++b->pos.line;
}

}  // namespace

// ---- Decoding and marking ----------------------------------------------------------

int Vekt_decline(VektBook* b, VektSearch* search, VektToken* tokens, int limit, bool allowMark) {
  if (b->pos.textPage == 0 || Vekt_exhausted(b->pos)) return -1;
  VektRecView v = Vekt_recview(b);
  const VektLineSpan l = Vekt_linespan(b, v.data, b->pos.cursor, b->pos.recordEnd);
  b->pos.hitTokens = 0;
  b->pos.lineMatched = 0;
  b->marksBy = nullptr;
  b->lineRead = false;
  const uint8_t* p = v.data + l.start;
  const unsigned length = l.end - l.start;
  const uint8_t cls = Vekt_lineclass(b, p, length);
  const bool marking = search && allowMark && Vekt_classfits(cls, search->where);

  uint16_t after[kVektTokens];  // line bytes that follow each token
  int count = 0;
  for (unsigned at = 0; at < length; ++count) {
    if (count > limit) fail(b, VEKT_E_TOKENS);
    const unsigned n = Vekt_toklen(b, p + at);
    if (at + n > length) fail(b, VEKT_E_DECODE);
    VektToken& t = tokens[count];
    t = VektToken{};
    std::memcpy(t.id, p + at, n);
    t.idIndex = -1;
    t.termWord = 255;
    at += n;
    after[count] = static_cast<uint16_t>(length - at);
  }
  v.page.release();

  if (cls == VEKT_CLASS_CONTROL) {
    for (int i = 0; i < count; ++i)
      if (Vekt_isreflow(Vekt_wordbyid(b, tokens[i].id))) b->reflowMark = b->pos;
  }
  if (marking) {
    // The line's first token, its tag, is never a hit.
    for (int i = 1; i < count; ++i)
      markWith(b, search, tokens[i], [&](uint8_t f) {
        if (!(f & 0x08)) return true;
        if (f & 0x10) return after[i] == 1;
        return i < 4;
      });
  }
  b->pos.cursor = static_cast<uint16_t>(l.end);
  ++b->pos.line;
  return count;
}

void Vekt_marktoken(VektBook* b, VektSearch* search, bool last, VektToken* token) {
  markWith(b, search, *token, [&](uint8_t f) {
    if (!(f & 0x08)) return true;
    if (f & 0x10) {
      if (!last) return false;
      if (!search->carryHold) carryTo(search, {b->pos.topic, static_cast<uint16_t>(b->pos.line + 1)});
      return true;
    }
    if (search->carryLeft != 1) return false;
    search->carryLeft = 0;
    return true;
  });
}

void Vekt_markhits(VektBook* b, VektSearch* search) {
  const int count = std::clamp<int>(b->tokenCount, 0, kVektTokens);
  for (int i = 0; i < count; ++i) {
    b->tokens[i].idIndex = -1;
    b->tokens[i].termWord = 255;
  }
  // The carry of the line before reaches this line alone, however often and
  // by whatever step it is marked: it is kept, and used once per marking.
  search->carryLeft = carriedTo(search, {b->pos.topic, b->pos.line});
  for (int i = 1; i < count; ++i) Vekt_marktoken(b, search, i >= count - 2, &b->tokens[i]);
}

int Vekt_deccur(VektBook* b, VektSearch* search) {
  if (b->pos.textPage == 0) return 1;
  int n = Vekt_decline(b, search, b->tokens, kVektTokenLimit, recordHasHits(b, search));
  // A used-up record: go on with the next one of the topic (an empty record
  // has no line to show and is passed over).
  while (n < 0) {
    const unsigned next = unsigned(b->pos.record) + 1;
    if (next >= Vekt_topicrec(b, unsigned(b->pos.topic) + 1)) return 1;
    if (Vekt_seekrec(b, next)) return 1;
    n = Vekt_decline(b, search, b->tokens, kVektTokenLimit, recordHasHits(b, search));
  }
  b->tokenCount = static_cast<int16_t>(n);
  return 0;
}

// ---- Rendering -------------------------------------------------------------------------

int Vekt_rdline(VektBook* b, VektSearch* search, VektWchar* line, unsigned maxTokens) {
  if (b->pos.textPage == 0) return 1;
  if (Vekt_deccur(b, search)) return 1;
  int n = std::max<int>(b->tokenCount, 0);
  if (maxTokens != 0 && n != 0) n = std::min<int>(n, static_cast<int>(maxTokens));

  LineBuf buf;
  VektWchar* out = buf + 1;
  unsigned length = 0;
  bool noBlank = false;  // the last word forbade the blank after it
  for (int i = 0; i < n; ++i) {
    VektToken& t = b->tokens[i];
    const VektWchar* w = Vekt_wordbyid(b, t.id);
    const VektWchar* chars = w + 1;
    unsigned wl = w[0];
    int marker = -1;
    if (wl == 0) {
      marker = 3;
    } else if (chars[0] < 4) {
      marker = chars[0];
      ++chars;
      --wl;
    }
    noBlank = false;
    if (length > 0 && (marker == 0 || marker == 1)) {
      --length;  // the blank left by the word before
      noBlank = marker == 0 || wl == 0;
    }
    if (marker == 2) noBlank = true;
    if (length + wl > kVektLineChars) fail(b, VEKT_E_LINELONG);
    t.charOffset = static_cast<uint8_t>(length);
    t.charLength = static_cast<uint8_t>(wl);
    std::copy(chars, chars + wl, out + length);
    length += wl;
    if (b->version == 3 && i == 0 && wl > 2 && out[0] == 's' && out[1] == 'h' && out[2] == '.') {
      std::copy(out + 3, out + length, out + 2);
      --length;
      --t.charLength;
    }
    if (wl > 0 && out[length - 1] == ' ') noBlank = true;
    if (!noBlank) out[length++] = ' ';
  }
  if (length > 1 && !noBlank) --length;
  out[length] = 0;
  buf[0] = static_cast<VektWchar>(length);

  if (length == 0 || out[0] == ' ') {
    ++b->pos.textLine;
    b->pos.cls = VEKT_CLASS_TEXT;
  } else if (out[0] == 'S') {
    if (out[1] == 'T')
      b->pos.cls = VEKT_CLASS_TITLE;
    else if (out[1] == 'I')
      b->pos.cls = VEKT_CLASS_INDEX;
  } else {
    // A control line: its keyword (up to a blank or '=') in upper case.
    for (unsigned k = 0; k < length && out[k] != ' ' && out[k] != '='; ++k) {
      uint16_t code = 0;
      const VektWchar u = Vekt_charupper(b->h.session, out[k], &code);
      if (code) fail(b, code);
      out[k] = u;
    }
    b->pos.hitTokens = 0;
    b->pos.cls = VEKT_CLASS_CONTROL;
  }
  std::copy(buf, buf + length + 2, line);
  return 0;
}

// ---- Going to records and text lines ------------------------------------------------

int Vekt_gorecord(VektBook* b, VektSearch* search, unsigned record, VektPosition* save) {
  auto none = [&] {
    b->pos.hitTokens = 0;
    b->pos.lineMatched = 0;
    return -1;
  };
  if (record == 0 || record > b->recordCount) return none();
  if (record != b->pos.record) {
    const unsigned t = Vekt_rectopic(b, record);
    if (t != b->pos.topic || record < b->pos.record) Vekt_settopic(b, t);
    while (b->pos.record < record)
      if (!Vekt_nextrecx(b)) return none();
  }
  const int c = Vekt_skiprecs(b, 0);
  if (c == 0) return none();
  if (save) *save = b->pos;
  b->pos.cls = static_cast<uint8_t>(c);
  const int n = Vekt_decline(b, search, b->tokens, kVektTokenLimit, true);
  b->tokenCount = static_cast<int16_t>(n);
  if (c == VEKT_CLASS_TEXT) ++b->pos.textLine;
  return n;
}

int Vekt_gotxtline(VektBook* b, VektSearch* search, unsigned n, VektToken* tokens) {
  if (n < b->pos.textLine) {
    if (b->prevRecStart.topic == b->pos.topic && b->prevRecStart.textLine < n)
      b->pos = b->prevRecStart;
    else
      Vekt_settopic(b, b->pos.topic);
  }
  if (b->pos.textPage == 0) return -1;
  while (b->pos.textLine < n)
    if (Vekt_skiprecs(b, 1) == 0 && Vekt_nextrecx(b) == 0) return -1;
  for (;;) {
    const int c = Vekt_skiprecs(b, 0);
    if (c == VEKT_CLASS_TEXT) break;
    if (c != 0) {
      skipLine(b);
      continue;
    }
    const unsigned next = unsigned(b->pos.record) + 1;
    if (next >= Vekt_topicrec(b, unsigned(b->pos.topic) + 1)) return -1;
    if (Vekt_seekrec(b, next)) return -1;
  }
  const int count = Vekt_decline(b, search, tokens, kVektTokenLimit, true);
  ++b->pos.textLine;
  b->pos.cls = VEKT_CLASS_TEXT;
  return count;
}

// ---- Control values and prefixes ----------------------------------------------------

int Vekt_ctlvalue(VektBook* b, VektSearch* search, const VektWchar* key, VektWchar* out) {
  VektWchar k[kVektLineUnits];
  const unsigned kl = lowerKey(b, key, k);
  const VektPosition saved = b->pos;
  out[0] = 0;
  Vekt_settopic(b, b->pos.topic);
  LineBuf line;
  for (;;) {
    const VektPosition here = b->pos;
    if (Vekt_rdline(b, search, line, 1)) break;
    const bool match = keyMatches(b, k, kl, line);
    if (b->pos.textLine != 1) break;  // only the lines before the first text line
    if (match) {
      b->pos = here;
      if (Vekt_rdline(b, search, line, 0)) break;
      b->renderedLength = static_cast<int16_t>(line[0]);
      copyRest(line, kl, out);
      return 0;
    }
  }
  b->pos = saved;
  out[0] = 0;
  return 1;
}

int Vekt_prfxline(VektBook* b, VektSearch* search, const VektWchar* key, VektWchar* out, bool onwards) {
  VektWchar k[kVektLineUnits];
  const unsigned kl = lowerKey(b, key, k);
  const VektPosition saved = b->pos;
  const unsigned textLine = b->pos.textLine;
  out[0] = 0;
  LineBuf line;
  for (;;) {
    const VektPosition here = b->pos;
    if (Vekt_rdline(b, search, line, 1)) break;
    if (keyMatches(b, k, kl, line)) {
      b->pos = here;
      if (Vekt_rdline(b, search, line, 0)) break;
      b->renderedLength = static_cast<int16_t>(line[0]);
      copyRest(line, kl, out);
      return 0;
    }
    if (!onwards && b->pos.textLine != textLine) break;
  }
  b->pos = saved;
  out[0] = 0;
  return 1;
}

int Vekt_csumline(VektBook* b, VektSearch* search, const VektWchar* key, VektWchar* out) {
  VektWchar k[kVektLineUnits];
  const unsigned kl = lowerKey(b, key, k);
  const unsigned textLine = b->pos.textLine;
  out[0] = 0;
  LineBuf line;
  bool matched = false;
  for (;;) {
    if (Vekt_rdline(b, search, line, 0)) break;
    b->renderedLength = static_cast<int16_t>(line[0]);
    if (keyMatches(b, k, kl, line)) {
      matched = true;
      break;
    }
    if (b->pos.textLine != textLine) break;
  }
  if (matched && b->pos.textLine == textLine) {
    // The text starts after the first blank behind the key.
    unsigned i = kl;
    while (i < line[0] && line[1 + i] != ' ') ++i;
    if (i < line[0]) {
      copyRest(line, i + 1, out);
      return 0;
    }
  }
  Vekt_settxtline(b, textLine);
  out[0] = 0;
  return 1;
}

// ---- Line moves ---------------------------------------------------------------------------

namespace {

// Reads lines while `more` holds; then proves that one more line follows.
template <class More>
int walkTo(VektBook* b, const VektPosition& saved, More&& more) {
  while (more())
    if (Vekt_nextrec(b)) {
      b->pos = saved;
      return 1;
    }
  const VektPosition here = b->pos;
  if (Vekt_nextrec(b)) {
    b->pos = saved;
    return 1;
  }
  b->pos = here;
  return 0;
}

}  // namespace

int Vekt_setline(VektBook* b, unsigned n) {
  if (n == 0) return 1;
  const VektPosition saved = b->pos;
  if (n < b->pos.line) {
    if (b->prevRecStart.topic == b->pos.topic && b->prevRecStart.line <= n)
      b->pos = b->prevRecStart;
    else
      Vekt_settopic(b, b->pos.topic);
  }
  return walkTo(b, saved, [&] { return b->pos.line < n; });
}

int Vekt_settxtline(VektBook* b, unsigned n) {
  if (n == 0) return 1;
  const VektPosition saved = b->pos;
  if (n <= b->pos.textLine) {
    if (b->prevRecStart.topic == b->pos.topic && b->prevRecStart.textLine < n)
      b->pos = b->prevRecStart;
    else
      Vekt_settopic(b, b->pos.topic);
  }
  return walkTo(b, saved, [&] { return b->pos.textLine < n; });
}

void Vekt_lastline(VektBook* b) {
  Vekt_settopic(b, b->pos.topic);
  VektPosition before = b->pos;
  for (;;) {
    const VektPosition current = b->pos;
    if (Vekt_nextrec(b)) break;
    before = current;
  }
  b->pos = before;
}

void Vekt_lasttxtline(VektBook* b) {
  Vekt_settopic(b, b->pos.topic);
  VektPosition older = b->pos, newer = b->pos;
  unsigned largest = 0;
  for (;;) {
    if (b->pos.textLine > largest) {
      older = newer;
      newer = b->pos;
      largest = b->pos.textLine;
    }
    if (Vekt_nextrec(b)) break;
  }
  b->pos = older;
}

// ---- Entry points ------------------------------------------------------------------------

namespace {

// A caller's key (session code page) as wide text.
void wideKey(VektBook* b, const char* key, VektWchar out[kVektLineUnits]) {
  if (!key) {
    out[0] = 0;
    return;
  }
  if (const uint16_t code = Vekt_cp2uni(b->h.session, out, kVektLineUnits, key)) fail(b, code);
}

}  // namespace

int Vekt_Getln(VektBook* book, VektSearch* search, VektWchar* line, uint16_t maxTokens) {
  return Vekt_framed(book->frame, "Vekt_Getln", [&] {
    if (search) search->carryHold = 0;
    line[0] = 0;
    line[1] = 0;
    LineBuf buf;
    if (Vekt_rdline(book, search, buf, maxTokens)) return 1;
    std::copy(buf, buf + buf[0] + 2, line);
    book->renderedLength = static_cast<int16_t>(buf[0]);
    book->lineRead = true;
    book->readEnd = book->pos;
    return 0;
  });
}

int Vekt_Setln(VektBook* book, uint16_t line) {
  return Vekt_framed(book->frame, "Vekt_Setln", [&] { return Vekt_setline(book, line); });
}

int Vekt_Stxtln(VektBook* book, uint16_t textLine) {
  return Vekt_framed(book->frame, "Vekt_Stxtln", [&] { return Vekt_settxtline(book, textLine); });
}

int Vekt_Lastln(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Lastln", [&] {
    Vekt_lastline(book);
    return 0;
  });
}

int Vekt_Lasttln(VektBook* book) {
  return Vekt_framed(book->frame, "Vekt_Lasttln", [&] {
    Vekt_lasttxtline(book);
    return 0;
  });
}

int Vekt_Getctl(VektBook* book, VektSearch* search, const char* key, VektWchar* out) {
  return Vekt_framed(book->frame, "Vekt_Getctl", [&] {
    out[0] = 0;
    VektWchar k[kVektLineUnits];
    wideKey(book, key, k);
    return Vekt_ctlvalue(book, search, k, out);
  });
}

int Vekt_Getprfx(VektBook* book, VektSearch* search, const char* key, VektWchar* out, uint16_t onwards) {
  return Vekt_framed(book->frame, "Vekt_Getprfx", [&] {
    out[0] = 0;
    VektWchar k[kVektLineUnits];
    wideKey(book, key, k);
    return Vekt_prfxline(book, search, k, out, onwards != 0);
  });
}

int Vekt_Getcsum(VektBook* book, VektSearch* search, const char* key, VektWchar* out) {
  return Vekt_framed(book->frame, "Vekt_Getcsum", [&] {
    out[0] = 0;
    VektWchar k[kVektLineUnits];
    wideKey(book, key, k);
    return Vekt_csumline(book, search, k, out);
  });
}

int Vekt_nxtspcl(VektBook* book, VektSearch* search, uint16_t n, VektWchar* out, uint16_t mode) {
  (void)mode;  // every list is looked up by its ids' own width
  return Vekt_framed(book->frame, "Vekt_nxtspcl", [&] {
    out[0] = 0;
    if (!search || n >= search->idCount) return 1;
    const VektWchar* w = Vekt_wordbyid(book, search->ids[n].id);
    const unsigned count = std::min<unsigned>(w[0], kVektWordMax + 1);
    std::copy(w + 1, w + 1 + count, out);
    out[count] = 0;
    return 0;
  });
}

bool Vekt_classfits(uint8_t cls, uint8_t where) {
  switch (cls) {
    case VEKT_CLASS_INDEX: return where & 0x02;
    case VEKT_CLASS_TITLE: return where & 0x04;
    case VEKT_CLASS_TEXT:
    case VEKT_CLASS_REFERENCE: return where & 0x08;
    default: return true;
  }
}
