// bookopen.cpp - opening a book file into its handle page and giving it all
// back at close; the tag ranges, special word ids and line classes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/book.h"
#include "storage/bookformat.h"
#include "storage/bytes.h"
#include "storage/chartab.h"
#include "storage/handles.h"
#include "storage/searchrec.h"
#include "storage/wordlist.h"

namespace {

// Frees a pool buffer held by slot, keeping the first failure in `first`.
void freeSlot(VektSession* s, uint16_t& slot, uint16_t& first) {
  // A zero slot means nothing is held, so the call does nothing. After freeing, the field is
  // zeroed so that releasing the same field again does nothing.
  if (!slot) return;
  uint16_t code = 0;
  Vekt_buffree(s, slot, &code);
  if (code && !first) first = code;
  slot = 0;
}

// Gives back everything the record holds, in close order, and returns the
// first pool code met; every step runs even after a failure, so that a close
// never leaves a file or a block behind.
uint16_t releaseAll(VektBook* b) {
  // Each pool call reports into `code`. The `keep` lambda below moves the first non-zero code into
  // `first` and resets `code`, so a later call is never blamed for an earlier failure.
  VektSession* s = b->h.session;
  uint16_t first = 0, code = 0;
  auto keep = [&] {
    if (code && !first) first = code;
    code = 0;
  };
  // A library index can use one page as both its library header and its book header. Clearing
  // libHeader in that case makes the loop below map and free page 1 once, not twice.
  if (b->libHeader == b->header) b->libHeader = nullptr;  // one page held once
  for (uint8_t** held : {&b->libHeader, &b->header}) {
    if (!*held) continue;
    // Page 1's pool slot is looked up again through the page map, and that slot is what gets
    // freed. The held pointer is only cleared afterwards.
    uint16_t slot = Vekt_mapget(s, &b->h, 1, &code);
    keep();
    freeSlot(s, slot, first);
    *held = nullptr;
  }
  Vekt_fifodrain(s, -1, &code);
  keep();
  Vekt_pagesrel(s, &b->h, 1, &code);
  keep();
  // cachePage points into the cacheSlot buffer, so it is cleared together with that slot.
  freeSlot(s, b->cacheSlot, first);
  b->cachePage = nullptr;
  freeSlot(s, b->relDescSlot, first);
  freeSlot(s, b->candSlot, first);
  freeSlot(s, b->v3RelDescSlot, first);
  // The file is closed before Vekt_bookblocksfree runs, because that call frees h.path.
  if (b->h.file) std::fclose(b->h.file);
  b->h.file = nullptr;
  Vekt_bookblocksfree(b);
  // The record itself lives in the pool buffer h.slot, where Vekt_bopenfile built it. Its slot
  // number is copied to a local and the session cleared before that buffer is freed; after that
  // free, `b` must not be read.
  uint16_t own = static_cast<uint16_t>(b->h.slot);
  b->h.session = nullptr;
  freeSlot(s, own, first);
  return first;
}

// Releases a half-built book when the open fails.
struct OpenGuard {
  VektBook* book = nullptr;
  // If the open leaves while `book` is still set, this destructor releases everything acquired so
  // far. Vekt_bopenfile clears `book` only after readHeader succeeds.
  ~OpenGuard() {
    if (book) releaseAll(book);
  }
};

uint64_t fileSize(FILE* f) {
  // Returns 0 when the seek fails or the end position is not positive, so callers see an empty
  // file rather than an error. It leaves the file position at the end.
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(f);
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

}  // namespace

// Frees only heap blocks, never pool slots. Every pointer is nulled, so a second call frees
// nothing twice. The value blocks form a linked list, so `next` is saved before each block is
// freed.
void Vekt_bookblocksfree(VektBook* b) {
  std::free(b->docBitmap);
  b->docBitmap = nullptr;
  std::free(b->cand);
  b->cand = nullptr;
  for (uint8_t*& cache : b->lineCache) {
    std::free(cache);
    cache = nullptr;
  }
  std::free(b->tokens);
  b->tokens = nullptr;
  for (VektChainCache& c : b->chains) {
    std::free(c.entries);
    c = {};
  }
  for (VektValueBlock* v = b->valFirst; v;) {
    VektValueBlock* next = v->next;
    std::free(v);
    v = next;
  }
  b->valFirst = b->valCur = nullptr;
  std::free(b->lexPath);
  b->lexPath = nullptr;
  std::free(b->h.path);
  b->h.path = nullptr;
}

// Deleter for books made by Vekt_barebook with plain `new`. Pooled books are placed into a buffer
// instead and go through releaseAll.
void VektBareBookFree::operator()(VektBook* b) const {
  Vekt_bookblocksfree(b);
  delete b;
}

// A bare book has no file, pool slot or header. Only the session and frame are set; everything
// else keeps its default value.
VektBareBook Vekt_barebook(VektSession* s, const VektFrame& frame) {
  VektBareBook b(new VektBook());
  b->h.session = s;
  b->frame = frame;
  return b;
}

// Builds a book record inside a pooled handle buffer. It then copies the path, opens the file,
// finds the header page after block 0 and checks the file size against the page count. Next it
// allocates the working blocks and finally calls readHeader. `pageField` is the offset of the u16
// page count inside the header page; it differs between a book and a library index.
VektBook* Vekt_bopenfile(VektSession* s, const char* path, const uint32_t* range, VektFrame& frame,
                         unsigned pageField, void (*readHeader)(VektBook*)) {
  uint16_t code = 0;
  const uint16_t slot = Vekt_bufget(s, VEKT_BUF_HANDLE, &code);
  if (code || !slot) Vekt_raise(s, code ? code : unsigned(VEKT_E_POOLMEM), frame);
  uint8_t* page = Vekt_bufaddr(s, slot, &code);
  if (code) Vekt_raise(s, code, frame);

  // The record is constructed in place in the pool buffer, so it lives exactly as long as that
  // slot.
  VektBook* b = new (page) VektBook;
  OpenGuard guard{b};
  b->h.session = s;
  b->h.slot = static_cast<int16_t>(slot);
  b->frame = frame;
  // The page map's direct slots are the mapSlots array inside the record itself.
  b->h.mapDirectCount = kVektBookMapSlots;
  b->h.mapDirect = b->mapSlots;
  b->h.pageCount = 1;
  b->h.writeFlag = 0;

  // The file is opened again by this path later: the book keeps its own copy,
  // whatever its length.
  if (!path) fail(b, VEKT_E_OPEN);
  // The +1 copies the terminator as well.
  const size_t pathBytes = std::strlen(path) + 1;
  b->h.path = static_cast<char*>(Vekt_alloc(s, frame, pathBytes));
  std::memcpy(b->h.path, path, pathBytes);
  // range[0] is the byte offset of the book inside the file and range[1] its length. h.offset
  // shifts every later seek by that offset.
  if (range) {
    b->rangeOffset = range[0];
    b->rangeLength = range[1];
    b->h.offset = range[0];
  }

  FILE* f = std::fopen(path, "rb");
  if (!f) fail(b, VEKT_E_OPEN);
  b->h.file = f;

  uint8_t head[kVektHdrRead];
  if (fseeko(f, static_cast<off_t>(b->h.offset), SEEK_SET) != 0 || std::fread(head, 1, 2, f) != 2)
    fail(b, VEKT_E_SHORT);
  // The first u16 of block 0 is n, the number of pages before the header page. The header
  // therefore starts n pages past the offset.
  const unsigned n = Vekt_getu16(head);
  b->h.blocksBefore = n;
  // A short read is accepted as long as it covers the page-count field, i.e. pageField + 2 bytes.
  if (fseeko(f, static_cast<off_t>(b->h.offset + uint64_t(n) * kVektPageSize), SEEK_SET) != 0 ||
      std::fread(head, 1, sizeof head, f) < pageField + 2)
    fail(b, VEKT_E_SHORT);
  const unsigned pages = Vekt_getu16(head + pageField);
  // The book spans the n pages before the header plus the header's page count. For example, n = 1
  // and pages = 10 give 11 pages.
  b->expectedSize = (n + pages) * kVektPageSize;
  if (pages == 0) fail(b, VEKT_E_SHORT);

  if (b->rangeOffset == 0) {
    // A book at the start of its file ends exactly with its last page.
    uint8_t probe[2];
    // The probe asks for 2 bytes starting at the expected last byte, and exactly 1 must come back.
    // 0 means the file is shorter than expected, 2 means it is longer. On a mismatch, Vekt_chkxfer
    // judges the actual size to tell a text-mode transfer from a short file.
    if (fseeko(f, static_cast<off_t>(b->expectedSize) - 1, SEEK_SET) != 0 ||
        std::fread(probe, 1, 2, f) != 1) {
      const uint64_t size = b->rangeLength ? b->rangeLength : fileSize(f);
      const unsigned why = Vekt_chkxfer(b, size) ? VEKT_E_TEXTMODE : VEKT_E_SHORT;
      std::fclose(f);
      b->h.file = nullptr;
      fail(b, why);
    }
  }
  // A book inside a range keeps its pages within the range.
  if (b->rangeLength && b->expectedSize > b->rangeLength) fail(b, VEKT_E_SHORT);

  // Until readHeader says otherwise, the book counts as a single document: a one-byte bitmap with
  // every bit set.
  b->libKind = b->libBooks = 0;
  b->docCount = 1;
  b->docBitmap = static_cast<uint8_t*>(Vekt_alloc(s, b->frame, 1));
  b->docBitmap[0] = 0xFF;
  b->lineCache[0] = static_cast<uint8_t*>(Vekt_alloc(s, b->frame, kVektLineCache));
  b->lineCache[1] = static_cast<uint8_t*>(Vekt_alloc(s, b->frame, kVektLineCache));
  b->tokens = static_cast<VektToken*>(Vekt_alloc(s, b->frame, kVektTokens * sizeof(VektToken)));
  b->cacheSlot = Vekt_bufget(s, VEKT_BUF_WORK, &code);
  if (code || !b->cacheSlot) fail(b, code ? code : unsigned(VEKT_E_POOLMEM));
  b->cachePage = reinterpret_cast<uint16_t*>(Vekt_bufaddr(s, b->cacheSlot, &code));
  if (code) fail(b, code);
  // The first word of the cache page marks it as empty.
  b->cachePage[0] = kVektCacheEmpty;
  // Topic 0xFFFF marks that no position or record start has been set yet.
  b->pos.topic = 0xFFFF;
  b->prevRecStart.topic = 0xFFFF;
  b->curRecStart.topic = 0xFFFF;
  b->language = 255;

  // readHeader runs last so it can use every block allocated above. If it fails, the guard still
  // releases them all; only after it succeeds is the guard disarmed.
  readHeader(b);
  guard.book = nullptr;
  return b;
}

// The book is dropped from the live list first, so the handle stops counting as open before its
// memory goes. The frame is copied out because `b` sits in the buffer that releaseAll frees. A
// release failure is raised only after every step has run.
void Vekt_bookclose(VektBook* b) {
  VektSession* s = b->h.session;
  const VektFrame frame = b->frame;
  Vekt_liveforget(b);
  if (const uint16_t code = releaseAll(b)) Vekt_raise(s, code, frame);
}

int Vektqbopen(VektSession* session, const char* path, VektBook** out, const uint32_t* range) {
  // *out is cleared before anything can fail, so a failed open leaves the caller holding null.
  if (out) *out = nullptr;
  VektFrame frame;
  return Vekt_framed(frame, "Vektqbopen", [&] {
    if (!out) Vekt_raise(session, VEKT_E_OPEN, frame);
    if (!session || !Vekt_islive(VektKind::Session, session) || session->mark != kVektSessionMark)
      Vekt_raise(session, VEKT_E_SESSION, frame);
    VektBook* b = Vekt_bopenfile(session, path, range, frame);
    Vekt_liveadd(VektKind::Book, b, session);
    *out = b;
    return 0;
  });
}

// The new copy is made before the old one is freed. A null folder clears the stored path.
int Vekt_Setlexpath(VektBook* book, const char* folder) {
  char* copy = folder ? strdup(folder) : nullptr;
  if (folder && !copy) return 0;
  std::free(book->lexPath);
  book->lexPath = copy;
  return 0;
}

int Vekt_Close(VektBook* book) {
  // A handle that is not an open book (closed already, or its session gone)
  // must not be read.
  if (Vekt_chkbook(book) != 0) return -VEKT_E_NOSESSION;
  // Vekt_chkbook has already accepted the handle here, so reading book->frame is allowed.
  return Vekt_framed(book->frame, "Vekt_Close", [&] {
    Vekt_bookclose(book);
    return 0;
  });
}

int Vekt_BKIDate(VektBook* book, VektWchar* out) {
  return Vekt_framed(book->frame, "Vekt_BKIDate", [&] {
    // Page 1 is fetched through the book's page map. Its date and time fields are read at the
    // library-index offsets.
    VektPageHold page = Vekt_holdpage(book->h.session, &book->h, 1, book->frame);
    Vekt_fmtdatetime(book, page.data() + kVektBkiDate, page.data() + kVektBkiTime, out);
    return 0;
  });
}

// ---- Tag ranges, special ids and line classes ------------------------------------

void Vekt_tagrange(VektBook* b, VektSearch* search, const VektWchar* prefix, unsigned len, uint32_t* first,
                   uint32_t* last) {
  *first = *last = 0;
  // The pattern is a counted string: unit 0 holds the length, followed by at most 8 prefix units.
  VektWchar pattern[1 + 8];
  if (len > 8) len = 8;
  pattern[0] = static_cast<VektWchar>(len);
  std::memcpy(pattern + 1, prefix, len * sizeof(VektWchar));
  VektScan scan;
  VektWordRef ref;
  // Prefix matching is switched on only for this scan; the caller's mode is restored at the end.
  const uint16_t oldPrefixMode = search->prefixMode;
  search->prefixMode = 1;
  search->scanOn = 0;
  int r = Vekt_wordscan(b, search, pattern, &ref, true, &scan);
  // Each match (r == 0) widens the range. `first` is taken from the first match only, `last` from
  // the latest one. For example, ref.first = 500 and ref.count = 3 give last = 502. The loop stops
  // on a non-zero result when the scan has not asked to continue. An id of 0 counts as unset, so a
  // range never starts at 0.
  for (;;) {
    if (r == 0) {
      if (!*first) *first = ref.first;
      *last = ref.first + ref.count - 1;
    } else if (!search->scanOn) {
      break;
    }
    search->scanOn = 0;
    r = Vekt_wordscan(b, search, nullptr, &ref, true, &scan);
  }
  search->prefixMode = oldPrefixMode;
}

// Builds a counted wide string from a code-page word and looks it up. It returns the exact id, or
// 0 when the word is not found.
uint32_t Vekt_wordid(VektBook* b, const char* word) {
  VektWchar w[1 + kVektWordMax + 2] = {};
  unsigned n = 0;
  const auto first = static_cast<unsigned char>(word[0]);
  // A first byte from 1 to 3 is taken as it is, without code-page conversion, and the rest of the
  // word follows it.
  if (first != 0 && first < 4) {
    // A spacing marker is kept as the raw first character.
    w[1] = first;
    n = 1;
    ++word;
  }
  VektWchar rest[kVektWordMax + 1];
  if (const uint16_t code = Vekt_cp2uni(b->h.session, rest, kVektWordMax + 1, word)) fail(b, code);
  // Converted units beyond kVektWordMax are dropped, together with the raw first unit if there was
  // one.
  for (unsigned i = 0; rest[i] && n < kVektWordMax; ++i) w[1 + n++] = rest[i];
  w[0] = static_cast<VektWchar>(n);
  VektWordRef ref;
  return Vekt_wordfind(b, w, &ref) == 0 ? ref.exact : 0;
}

void Vekt_initclass(VektBook* b, VektSearch* search) {
  static const VektWchar kTags[VEKT_TAGS][2] = {{' ', 0}, {'S', 'I'}, {'S', 'T'}, {'S', 'R'}, {'S', 'H'}};
  // Version 3 stores five {first, last} id pairs in the header. Older versions get the same ranges
  // by scanning the word list for the prefixes " ", "SI", "ST", "SR" and "SH".
  if (b->version == 3) {
    for (unsigned t = 0; t < VEKT_TAGS; ++t) {
      const uint8_t* range = b->header + kVektHdrTagRanges + kVektHdrTagRangeSize * t;
      b->tagFirst[t] = Vekt_getu32(range);
      b->tagLast[t] = Vekt_getu32(range + 4);
    }
  } else {
    for (unsigned t = 0; t < VEKT_TAGS; ++t)
      Vekt_tagrange(b, search, kTags[t], t == 0 ? 1 : 2, &b->tagFirst[t], &b->tagLast[t]);
  }

  // The first 2-byte id is n1 << 8; for example, n1 = 16 gives 4096. Version 3 swaps the two
  // markers: marker1 = 4098 and marker2 = 4097 there, while other versions use 4097 and 4098.
  b->firstId2 = uint32_t(b->n1) << 8;
  b->marker1 = b->firstId2 + (b->version == 3 ? 2 : 1);
  b->marker2 = b->firstId2 + (b->version == 3 ? 1 : 2);

  b->periodId = Vekt_wordid(b, ".");
  b->questionId = Vekt_wordid(b, "?");
  // For code page 500 sessions the word is looked up by byte 0x4F rather than '!'.
  b->exclamId = Vekt_wordid(b, b->h.session->codePage == 500 ? "\x4F" : "!");

  static const uint8_t kTagClass[VEKT_TAGS] = {VEKT_CLASS_TEXT, VEKT_CLASS_INDEX, VEKT_CLASS_TITLE,
                                               VEKT_CLASS_REFERENCE, VEKT_CLASS_HEADING};
  // Each 1-byte code gets a class from its u16 id in codeTab1. The tests run in order: the three
  // markers, then sentence-ending punctuation (only for a found, non-zero id), then the first tag
  // range holding the id. Anything left over counts as control.
  for (unsigned c = 0; c < b->n1; ++c) {
    const uint32_t id = Vekt_getu16(b->codeTab1 + 2 * c);
    uint8_t cls = VEKT_CLASS_CONTROL;
    if (id == b->firstId2) {
      cls = VEKT_CLASS_MARKER0;
    } else if (id == b->marker1) {
      cls = VEKT_CLASS_MARKER1;
    } else if (id == b->marker2) {
      cls = VEKT_CLASS_MARKER2;
    } else if (id && (id == b->periodId || id == b->questionId || id == b->exclamId)) {
      cls = VEKT_CLASS_SENTENCE;
    } else {
      for (unsigned t = 0; t < VEKT_TAGS; ++t)
        if (b->tagFirst[t] && id >= b->tagFirst[t] && id <= b->tagLast[t]) {
          cls = kTagClass[t];
          break;
        }
    }
    b->classes[c] = cls;
  }
}
