// sessionentry.cpp - opening and closing a session, its operator words and the
// caller-facing wrappers of the page pool.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "storage/chartab.h"
#include "storage/handles.h"
#include "storage/session.h"
#include "text/lexicon.h"

namespace {

// Largest pool the 16-bit size argument can express.
constexpr int kMaxPoolKb = 32767;
// Longest operator word, in characters.
constexpr unsigned kOpChars = 12;

bool liveSession(const VektSession* s) {
  return s && Vekt_islive(VektKind::Session, s) && s->mark == kVektSessionMark;
}

// The book's record when it is live and belongs to `session`; otherwise the
// book check's report (12001) and null.
VektHandle* bookOf(VektSession* session, VektBook* book) {
  if (Vekt_chkbook(book) != 0) return nullptr;
  if (Vekt_liveowner(book) != session) {
    Vekt_errprint(nullptr, VEKT_E_NOSESSION, "");
    return nullptr;
  }
  return reinterpret_cast<VektHandle*>(book);
}

int sessopen(int poolKb, int codePage, const char* tablePattern, uint32_t flags, VektSession** out) {
  *out = nullptr;
  if (poolKb < 50 || poolKb > kMaxPoolKb) return -VEKT_E_POOLSMALL;

  const unsigned buffers = static_cast<unsigned>(poolKb) / 4;
  // The figure the buffer limit is worked out from: the session block's size
  // in the pool's own accounting.
  const uint32_t blockSize = buffers * 16 + 448;
  std::unique_ptr<VektSession> owned(new VektSession);
  VektSession* s = owned.get();
  s->descTable.resize(buffers + 3);
  s->size = blockSize;
  s->desc = s->descTable.data();
  s->bufLimit = static_cast<uint16_t>(buffers - (blockSize + kVektPageSize - 1) / kVektPageSize);
  s->nextAppend = 1;
  s->ringCount = 0;
  s->ringHead = 0;
  s->codePage = 0;
  s->substChar = 0;
  s->flags = flags;
  std::strncpy(s->fixedText, "VEKT search session", sizeof s->fixedText - 1);
  s->nlpBlock[0] = s->nlpBlock[1] = nullptr;
  s->nlpLanguage = 255;
  s->mark = kVektSessionMark;
  Vekt_liveadd(VektKind::Session, s, nullptr);
  *out = owned.release();

  // The session is the caller's from here on, even when its table file fails.
  return -static_cast<int>(Vekt_tabpath(s, codePage, tablePattern));
}

}  // namespace

int Vekt_Sessopen(int poolKb, int codePage, const char* tablePattern, uint32_t flags, VektSession** out) {
  if (!out) return -VEKT_E_POOLMEM;
  try {
    return sessopen(poolKb, codePage, tablePattern, flags, out);
  } catch (const std::bad_alloc&) {
    return -VEKT_E_POOLMEM;  // *out holds the session if it was made
  }
}

int Vekt_Setops(VektSession* session, const char* andWord, const char* orWord, const char* notWord) {
  if (const int bad = Vekt_chksess(session)) return bad;
  const char* words[3] = {andWord, orWord, notWord};
  for (int i = 0; i < 3; ++i) {
    const char* word = words[i];
    // Every character takes at least one byte, so a word that fits the
    // conversion buffer by bytes cannot overflow it in characters.
    VektWchar wide[258];
    if (!word || !*word || std::strlen(word) >= sizeof wide / sizeof wide[0]) return -VEKT_E_QWORDLONG;
    if (const uint16_t code = Vekt_cp2uni(session, wide, sizeof wide / sizeof wide[0], word))
      return -static_cast<int>(code);
    unsigned len = 0;
    while (wide[len]) ++len;
    if (len == 0 || len > kOpChars) return -VEKT_E_QWORDLONG;
    std::memcpy(session->ops[i], wide, (len + 1) * sizeof(VektWchar));
  }
  return 0;
}

int Vekt_Sessclose(VektSession* session) {
  if (Vekt_chksess(session) != 0) return -VEKT_E_SESSION;
  VektSession* s = session;
  // Everything is given back even when a step reports a damaged pool or a
  // missing table file; the first code is the result. The linguistic state
  // is freed first: a failed or unknown-language load may still hold blocks.
  Vekt_lexfree(s);
  uint16_t code = Vekt_tabclose(s);

  // Books still open lose their session: their records live in the buffers
  // freed below, and the live registry forgets them with the session.
  Vekt_liveforget(s);
  s->mark = 0;
  delete s;  // and with it every pool buffer
  return -static_cast<int>(code);
}

int Vekt_Getbuf(VektSession* session) {
  if (!liveSession(session)) return -VEKT_E_NULLSESS;
  uint16_t code = 0;
  const uint16_t slot = Vekt_bufget(session, VEKT_BUF_CALLER, &code);
  return code ? -static_cast<int>(code) : slot;
}

int Vekt_Freebuf(VektSession* session, int slot) {
  if (!liveSession(session)) return -VEKT_E_NULLSESS;
  // Only caller buffers may be freed here: any other slot belongs to a book,
  // the table file or a page map.
  if (slot <= 0 || slot >= session->nextAppend || !session->desc[slot].buffer ||
      session->desc[slot].type != VEKT_BUF_CALLER)
    return -VEKT_E_UNMAP0;
  uint16_t code = 0;
  Vekt_buffree(session, static_cast<uint16_t>(slot), &code);
  return -static_cast<int>(code);
}

uint8_t* Vekt_Getpage(VektSession* session, VektBook* book, unsigned page) {
  VektHandle* h = bookOf(session, book);
  if (!h) return nullptr;
  uint16_t code = 0;
  uint8_t* data = Vekt_pageget(session, h, page, VEKT_BUF_DATA, &code);
  return code ? nullptr : data;
}

int Vekt_Relpage(VektSession* session, VektBook* book, unsigned page) {
  VektHandle* h = bookOf(session, book);
  if (!h) return -VEKT_E_NOSESSION;
  uint16_t code = 0;
  Vekt_pagerel(session, h, page, &code);
  return -static_cast<int>(code);
}
