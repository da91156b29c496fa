// libindex.cpp - opening a library index: its header page, its lexicon name
// and its two library modes.
#include "library/libindex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "search/searchobj.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/handles.h"
#include "storage/occlists.h"
#include "storage/position.h"
#include "storage/wordlist.h"
#include "text/headertopic.h"
#include "text/lines.h"

namespace {

// Reads a library index's header page into the book and checks it. It checks the version and date
// bytes, sets the character tables, and copies table offsets and counts, each offset checked by
// tableAt to lie inside the page. Vekt_openbki opens the file with the header read in own-library
// mode, then looks up the lexicon line in the header topic and keeps its name. For any option but
// 'N' it then reads the same page again in search mode, which replaces N1, the word-list root and
// the id range derived from them. Vekt_Bkiopen checks the session and option, then runs the open
// inside a frame that turns raised errors into a return code.
constexpr unsigned kLexNameMax = 19;  // longest lexicon name

// An offset into the header page at which `bytes` bytes must lie behind the
// header's fields.
uint16_t tableAt(VektBook* b, unsigned field, unsigned bytes) {
  // An offset of 0 is passed back unchecked. Any other offset must start at or after the header's
  // fields and leave `bytes` bytes before the page end; an offset four bytes short of the page end
  // fails a request for 8 bytes.
  const uint16_t at = Vekt_getu16(b->header + field);
  if (at != 0 && (at < kVektHdrFieldsEnd || at + bytes > kVektPageSize)) fail(b, VEKT_E_SHORT);
  return at;
}

// Keeps the lexicon name in the book's value store. It names a dictionary
// file later, so it must be 1 to 19 ASCII letters and digits (else the index
// is not opened: 12002).
void keepLexName(VektBook* b, const VektWchar* value) {
  static const VektWchar kDefault[] = {'Q', 'I', 'M', 'E', 'N', 'G', 'L', 0};
  // An empty value falls back to the built-in default name.
  if (value[0] == 0) value = kDefault;
  char name[kLexNameMax + 1];
  unsigned n = 0;
  for (; value[n]; ++n) {
    const VektWchar c = value[n];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // The length test comes before the store, so at most 19 characters reach name and index 19 is
    // left for the terminator.
    if (!alnum || n >= kLexNameMax) fail(b, VEKT_E_LANGLINE);
    name[n] = static_cast<char>(c);
  }
  name[n] = 0;
  auto* block = static_cast<VektValueBlock*>(std::calloc(1, sizeof(VektValueBlock)));
  if (!block) fail(b, VEKT_E_POOLMEM);
  // The block goes to the head of the value-block chain; valCur is set only when the chain was
  // empty.
  block->next = b->valFirst;
  b->valFirst = block;
  if (!b->valCur) b->valCur = block;
  std::memcpy(block->text, name, n + 1);
  // lexName points into the block, not into a copy, so it is valid only while that block is.
  b->lexName = block->text;
}

}  // namespace

const uint8_t* Vekt_bkiptr(VektBook* b, unsigned field, unsigned bytes) {
  return b->header + tableAt(b, field, bytes);
}

void Vekt_rdbkihdr(VektBook* b) {
  VektSession* s = b->h.session;
  // The page is fetched only on the first call, so the search-mode pass re-reads the same bytes
  // the own-mode pass checked; header and libHeader start as one pointer.
  if (!b->header) {
    uint16_t code = 0;
    uint8_t* hp = Vekt_pageget(s, &b->h, 1, VEKT_BUF_WORK, &code);
    if (code) fail(b, code);
    b->header = b->libHeader = hp;
  }
  const uint8_t* hp = b->header;
  const uint8_t* version = hp + kVektBkiVersion;
  if (version[0] != kVektVersionOne || version[1] != kVektVersionDot ||
      (version[2] != 0xF2 && version[2] != 0xF3))
    fail(b, VEKT_E_LIBVERSION);
  const uint8_t sep1 = hp[kVektBkiDateSep1], sep2 = hp[kVektBkiDateSep2];
  // Only the pair of alternative separators gets its own code; any other mismatch gets the general
  // date code.
  if (sep1 != kVektDateSep || sep2 != kVektDateSep)
    fail(b, sep1 == kVektDateSepPc && sep2 == kVektDateSepPc ? VEKT_E_LIBDATESLASH : VEKT_E_LIBDATE);

  // Index version 2 rules for the word list and the records.
  b->version = 2;
  unsigned encoding = 1;
  // The newer version byte keeps encoding 1; the older one takes the header's code page in a
  // double-byte session, else 500.
  if (version[2] == 0xF2) encoding = Vekt_isdbcs(s->codePage) ? Vekt_getu16(hp + kVektBkiCodePage) : 500;
  Vekt_setcodetab(b, encoding, s->codePage);
  b->encoding = static_cast<uint16_t>(encoding);

  const bool search = b->libKind == VEKT_LIB_SEARCH;
  // Search mode fixes n1 at 128 whatever the header says; own mode takes the header's count.
  b->n1 = search ? 128 : hp[kVektBkiN1];
  if (b->n1 > kVektMaxN1) fail(b, VEKT_E_SHORT);
  b->n2 = 0;
  b->codeTab1 = Vekt_bkiptr(b, kVektBkiCodeTab1, 2u * hp[kVektBkiN1]);
  // The code table is sized from the header's count before this test, so search mode rejects a
  // header count such as 130 while own mode accepts any count up to kVektMaxN1.
  if (hp[kVektBkiN1] > b->n1) fail(b, VEKT_E_SHORT);  // the table holds no more codes than the mode has
  b->maxCacheCode = Vekt_getu16(hp + kVektBkiMaxCacheCode);
  b->rootOffset = tableAt(b, search ? kVektBkiWordRoot3 : kVektBkiWordRoot, kVektNodeEntries);
  b->x = Vekt_getu16(hp + kVektBkiX);
  // With x = 10 and n1 = 2, lastId2 is 10 + 512 - 1 = 521, while firstId2 below is 512.
  b->lastId2 = uint32_t(b->x) + uint32_t(b->n1) * 256 - 1;
  b->t1Offset = tableAt(b, kVektBkiT1Offset, kVektPartEntries);
  b->recordCount = Vekt_getu16(hp + kVektBkiRecordCount);
  b->firstTextPage = Vekt_getu16(hp + kVektBkiFirstTextPage);
  b->t1Count = Vekt_getu16(hp + kVektBkiT1Count);
  b->t2Offset = tableAt(b, kVektBkiT2Offset, kVektPartEntries);
  b->topicCount = Vekt_getu16(hp + kVektBkiTopicCount);
  // One bit per record plus a spare byte's worth of rounding: 16 records give 3 bytes, 15 give 2.
  b->recMapBytes = static_cast<uint16_t>((uint32_t(b->recordCount) + 8) / 8);
  b->firstId2 = uint32_t(b->n1) << 8;
  // The library's own relation directory replaces a book's relation tables.
  b->relChainOffset = 0;
  b->variantPage = b->partnerPage = b->compoundPage = 0;
  b->postDirOffset = b->postDirPage = 0;
  b->v3RelPage = Vekt_getu16(hp + kVektBkiV3RelPage);
  b->groupDirOffset = tableAt(b, kVektBkiGroupDir, kVektPartEntries);
  b->keyDirOffset = tableAt(b, kVektBkiKeyDir, kVektPartEntries);
  b->keyDirPage = Vekt_getu16(hp + kVektBkiKeyLeaf);
  b->h.pageCount = Vekt_getu16(hp + kVektBkiPageCount);
  b->h.writeFlag = 0;

  // D books need entries 0 to D in the group directory.
  const unsigned field = Vekt_getu16(hp + kVektBkiBooks);
  // The field holds books + 1, so zero is rejected before docCount would wrap below zero.
  if (field == 0) fail(b, VEKT_E_DIRCHAIN);
  b->docCount = static_cast<uint16_t>(field - 1);
  uint8_t entry[kVektGroupEntry];
  // The entry's bytes are not used further; reading it is the check.
  Vekt_dirent8(b, b->docCount, entry);
  b->libBooks = 0;
  // A bitmap left from the own-mode pass is freed first. The new one holds docCount / 8 + 1 bytes,
  // so bit docCount always fits: 16 books give 3 bytes.
  std::free(b->docBitmap);
  b->docBitmap = nullptr;
  b->docBitmap = static_cast<uint8_t*>(Vekt_alloc(s, b->frame, b->docCount / 8u + 1));
}

char* Vekt_prefixline(char* line, size_t length, const char* prefix, FILE* file) {
  if (!line || length < 2 || !prefix || !file) return nullptr;
  const size_t n = std::strlen(prefix);
  // fgets takes an int count, so the length is clamped to 0x7FFFFFFF.
  while (std::fgets(line, static_cast<int>(std::min<size_t>(length, 0x7FFFFFFF)), file)) {
    if (std::strncmp(line, prefix, n) != 0) continue;
    char* rest = line + n;
    size_t end = std::strlen(rest);
    while (end > 0 && (rest[end - 1] == ' ' || rest[end - 1] == '\n' || rest[end - 1] == '\r')) --end;
    // With prefix "KEY=", the line "KEY=abc \r\n" gives "abc".
    rest[end] = 0;
    return rest;
  }
  return nullptr;
}

unsigned Vekt_bkicount(const VektBook* b, unsigned selector) {
  if (selector == 0) return b->docCount;
  if (selector == 1) return b->libBooks;
  return 0;
}

int Vekt_openbki(VektSession* s, const char* path, VektBook** out, uint8_t option, VektFrame& frame) {
  *out = nullptr;
  // The open callback reads the header in own-library mode as part of opening the file.
  VektBook* b = Vekt_bopenfile(s, path, nullptr, frame, kVektBkiPageCount, [](VektBook* book) {
    book->libKind = VEKT_LIB_OWN;
    Vekt_rdbkihdr(book);
  });
  Vekt_liveadd(VektKind::Book, b, s);
  bool keep = false;
  struct Closer {
    VektBook* b;
    bool& keep;
    // Closes the book on every way out, the early return and raised errors included, unless keep
    // was set; errors raised while closing are swallowed so the first error is the one that
    // propagates.
    ~Closer() {
      if (keep) return;
      try {
        Vekt_bookclose(b);
      } catch (const VektRaised&) {
      }
    }
  } closer{b, keep};

  VektTempSearch t;
  Vekt_newsrch(s, &t.s, b->frame);
  VektSearch* search = t.s;
  Vekt_initclass(b, search);
  Vekt_settopic(b, 0);
  static const VektWchar kKey[] = {'B', 'K', 'I', 'L', 'E', 'X', 'I', 'S', '=', 0};
  VektWchar value[kVektLineUnits];
  // A missing lexicon line ends the open with 1, and Closer then closes the book.
  if (Vekt_ctlvalue(b, search, kKey, value) != 0) return 1;
  keepLexName(b, value);
  b->language = 255;

  // A second header read in search mode overwrites the mode-dependent fields and reallocates the
  // document bitmap.
  if (option != 'N') {
    b->libKind = VEKT_LIB_SEARCH;
    Vekt_rdbkihdr(b);
  }
  keep = true;
  *out = b;
  return 0;
}

int Vekt_Bkiopen(VektSession* session, const char* path, uint8_t option, VektBook** out) {
  if (out) *out = nullptr;
  if (!out || option == 0) return 1;  // option 0 names no library mode
  if (!session || !Vekt_islive(VektKind::Session, session) || session->mark != kVektSessionMark) return 1;
  VektFrame frame;
  const int r =
      Vekt_framed(frame, "Vekt_Bkiopen", [&] { return Vekt_openbki(session, path, out, option, frame); });
  // Every non-zero result, raised codes included, becomes 1.
  return r == 0 ? 0 : 1;
}
