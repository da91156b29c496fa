// headertopic.cpp - the open that reads the book's header topic: its lexicon
// name and its descriptive control lines ("CTITLE=..."), kept in the book's
// value store and handed out by Vekt_Binfo.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "storage/book.h"
#include "storage/chartab.h"
#include "storage/frame.h"
#include "storage/handles.h"
#include "storage/position.h"
#include "storage/searchrec.h"
#include "text/headertopic.h"
#include "text/lines.h"

namespace {

constexpr unsigned kAuthorMax = 512;  // joined author values stay within this
constexpr unsigned kLexNameMax = 19;  // longest lexicon name

// ---- Value store: texts one after the other in 1024-byte blocks; a text
// never spans two blocks. Sizes are bytes of the code-page form.

// The write pointer, with at least `need` bytes of room behind it.
char* storeRoom(VektBook* b, size_t need) {
  if (!b->valCur || b->valRoom < need) {
    auto* block = static_cast<VektValueBlock*>(std::calloc(1, sizeof(VektValueBlock)));
    if (!block) fail(b, VEKT_E_POOLMEM);
    if (b->valCur)
      b->valCur->next = block;
    else
      b->valFirst = block;
    b->valCur = block;
    b->valWrite = block->text;
    b->valRoom = sizeof block->text;
  }
  return b->valWrite;
}

// Keeps the text at the write pointer (its terminator included).
const char* storeKeep(VektBook* b) {
  const char* text = b->valWrite;
  const size_t n = std::strlen(text) + 1;
  b->valWrite += n;
  b->valRoom = static_cast<uint16_t>(b->valRoom - n);
  return text;
}

// Writes a wide text's code-page form at the write pointer (not yet kept).
char* storeWide(VektBook* b, const VektWchar* wide) {
  char conv[3 * kVektLineUnits + 2];
  if (const uint16_t code = Vekt_uni2cp(b->h.session, conv, sizeof conv, wide)) fail(b, code);
  const size_t n = std::strlen(conv) + 1;
  char* at = storeRoom(b, n);
  std::memcpy(at, conv, n);
  return at;
}

bool startsWith(const char* text, std::string_view key) {
  return std::strncmp(text, key.data(), key.size()) == 0;
}

// The lexicon name from the rest of the header topic's first word: it later
// names a dictionary file, so it is kept to letters and digits and to the
// longest name the linguistic library takes.
void readLexName(VektBook* b, const VektWchar* line) {
  const unsigned n = line[0] - 1u;
  if (n > kLexNameMax) fail(b, VEKT_E_LANGLINE);
  VektWchar name[kLexNameMax + 1];
  for (unsigned i = 0; i < n; ++i) {
    const VektWchar c = line[2 + i];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) fail(b, VEKT_E_LANGLINE);
    name[i] = c;
  }
  // The first three characters become "QAT" whatever the length, so a short
  // name ("LUS", "L") names the same dictionary as any other: "QAT".
  const unsigned length = std::max(n, 3u);
  name[0] = 'Q';
  name[1] = 'A';
  name[2] = 'T';
  name[length] = 0;
  storeWide(b, name);
  b->lexName = storeKeep(b);
}

// One "CAUTHOR=" value: the first is kept, further ones are joined to it with
// two blanks while the whole stays within 512 bytes.
void addAuthor(VektBook* b, const char* line) {
  const char* value = line + std::strlen("CAUTHOR=");
  if (!b->info.author) {
    b->info.author = value;
    storeKeep(b);
    return;
  }
  const size_t have = std::strlen(b->info.author);
  if (have + std::strlen(line) + 3 > kAuthorMax) return;
  char joined[kAuthorMax + 1];
  std::memcpy(joined, b->info.author, have);
  std::memcpy(joined + have, "  ", 2);
  std::strcpy(joined + have + 2, value);
  const size_t n = std::strlen(joined) + 1;
  char* at = storeRoom(b, n);
  std::memcpy(at, joined, n);
  b->info.author = storeKeep(b);
}

}  // namespace

void Vekt_rdctl(VektBook* b) {
  // The class ranges are found by word-list scans, which keep their state in
  // a search record; a zeroed one is all they need.
  const std::unique_ptr<VektSearch, FreeDeleter> scan(
      static_cast<VektSearch*>(Vekt_alloc(b->h.session, b->frame, sizeof(VektSearch))));
  Vekt_initclass(b, scan.get());

  VektWchar line[kVektLineUnits];
  Vekt_settopic(b, 0);
  if (Vekt_rdline(b, nullptr, line, 1) || line[0] == 0 || line[1] != 'L') fail(b, VEKT_E_LANGLINE);
  readLexName(b, line);

  VektBookInfo& info = b->info;
  while (Vekt_rdline(b, nullptr, line, 0) == 0) {
    const char* text = storeWide(b, line + 1);
    auto keep = [&](const char*& field, std::string_view key) {
      field = text + key.size();
      storeKeep(b);
    };
    if (startsWith(text, "CLANGUAGE=")) {
      keep(info.language, "CLANGUAGE=");
    } else if (startsWith(text, "CVERSION=")) {
      if (!info.version) keep(info.version, "CVERSION=");
    } else if (startsWith(text, "CBLDVERS=")) {
      keep(info.version, "CBLDVERS=");
    } else if (startsWith(text, "CREFLOW=ON") || startsWith(text, "CREFLOW=on")) {
      info.reflow = 1;
    } else if (startsWith(text, "CTITLE=")) {
      keep(info.title, "CTITLE=");
    } else if (startsWith(text, "CSTITLE=")) {
      keep(info.subtitle, "CSTITLE=");
    } else if (startsWith(text, "CCOPYRIGHT=")) {
      keep(info.copyright, "CCOPYRIGHT=");
    } else if (startsWith(text, "CSECURITY=")) {
      keep(info.security, "CSECURITY=");
    } else if (startsWith(text, "CDATE=")) {
      keep(info.date, "CDATE=");
    } else if (startsWith(text, "CAUTHOR=")) {
      addAuthor(b, text);
    } else if (startsWith(text, "CDOCNUM=")) {
      keep(info.docnum, "CDOCNUM=");
      break;
    }
  }

  VektWchar when[18];
  Vekt_fmtdatetime(b, b->header + kVektHdrDate, b->header + kVektHdrTime, when);
  storeWide(b, when);
  info.datetime = storeKeep(b);
}

VektBook* Vekt_bookopen(VektSession* s, const char* path, const uint32_t* range, VektFrame& frame) {
  VektBook* b = Vekt_bopenfile(s, path, range, frame);
  Vekt_liveadd(VektKind::Book, b, s);
  try {
    Vekt_rdctl(b);
  } catch (...) {
    // A book whose header topic cannot be read is not handed out.
    try {
      Vekt_bookclose(b);
    } catch (const VektRaised&) {
    }
    throw;
  }
  return b;
}

int Vekt_Bopen(VektSession* session, const char* path, VektBook** out, const uint32_t* range) {
  if (out) *out = nullptr;
  VektFrame frame;
  return Vekt_framed(frame, "Vekt_Bopen", [&] {
    if (!out) Vekt_raise(session, VEKT_E_OPEN, frame);
    if (!session || !Vekt_islive(VektKind::Session, session) || session->mark != kVektSessionMark)
      Vekt_raise(session, VEKT_E_SESSION, frame);
    *out = Vekt_bookopen(session, path, range, frame);
    return 0;
  });
}

const VektBookInfo* Vekt_Binfo(VektBook* book) {
  book->frame.set("Vekt_Binfo");
  return &book->info;
}

int Vekt_Datetime(VektBook* book, VektWchar* out) {
  return Vekt_framed(book->frame, "Vekt_Datetime", [&] {
    Vekt_fmtdatetime(book, book->header + kVektHdrDate, book->header + kVektHdrTime, out);
    return 0;
  });
}
