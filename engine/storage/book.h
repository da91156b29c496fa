// book.h - the open book record and the book-file helpers every reading
// module shares: header values, chained tables, text pages, word ids.
//
// A VektBook lives at the start of its handle page (a 4096-byte pool buffer
// whose slot is the book's id). Everything large or variable hangs off it in
// blocks of its own (the fields marked "owned"); Vekt_bookblocksfree is the
// one place that gives them back, so a new block is freed there. Pool pages
// the book holds go back in Vekt_bookclose, in close order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/bookformat.h"
#include "storage/frame.h"
#include "storage/session.h"
#include "vekt.h"

constexpr unsigned kVektBookMapSlots = 100;  // direct page-map slots of a book
constexpr unsigned kVektMaxN1 = 240;         // most 1-byte token codes a book may have
constexpr unsigned kVektWordMax = 128;       // longest word, in characters
constexpr unsigned kVektTokens = 256;        // token array of the line under work
constexpr unsigned kVektLineCache = 2096;    // bytes of each line cache

// Line classes of the first word of a line.
enum VektLineClass : uint8_t {
  VEKT_CLASS_CONTROL = 0,
  VEKT_CLASS_INDEX = 1,       // "SI"
  VEKT_CLASS_TITLE = 3,       // "ST"
  VEKT_CLASS_TEXT = 8,        // " "
  VEKT_CLASS_REFERENCE = 12,  // "SR"
  VEKT_CLASS_HEADING = 16,    // "SH"
  VEKT_CLASS_SENTENCE = 252,  // ".", "?", "!"
  VEKT_CLASS_MARKER2 = 253,
  VEKT_CLASS_MARKER1 = 254,
  VEKT_CLASS_MARKER0 = 255,
};

// Indexes of the tag prefixes in the tag-range arrays.
enum VektTag { VEKT_TAG_TEXT, VEKT_TAG_SI, VEKT_TAG_ST, VEKT_TAG_SR, VEKT_TAG_SH, VEKT_TAGS };

// Reading position inside the book (copied whole by save and restore).
struct VektPosition {
  uint16_t topic = 0;
  uint16_t line = 0;        // 1 + lines of the topic read so far
  uint16_t textLine = 0;    // 1 + text lines of the topic read so far
  uint8_t cls = 0;          // class of the line read or decoded last
  uint8_t lineMatched = 0;  // set by phrase matching
  uint32_t posOffset = 0;   // version 3: position offset of the decoded line
  int16_t hitTokens = 0;
  uint16_t record = 0;     // 0 = none
  uint16_t textPage = 0;   // page holding the record; 0 = none
  uint16_t cursor = 0;     // next line's length prefix inside the record
  uint16_t recordEnd = 0;  // end of the record's bytes
};

// One decoded token of the line under work.
struct VektToken {
  uint8_t id[3] = {};
  uint8_t charOffset = 0;  // where the word starts in the rendered line
  int16_t idIndex = -1;    // matching id-list entry, -1 = not a hit
  uint8_t charLength = 0;  // word length in the rendered line
  uint8_t termWord = 255;
};

// Word-list cursor: where the last seek, decode or skip left the walk.
struct VektWordCursor {
  uint16_t page = 0;                          // page of the current leaf entry
  uint16_t offset = 0;                        // next unread byte of the entry
  uint16_t entryEnd = 0;                      // end of the current leaf entry
  uint32_t wordNumber = 0;                    // number of the current word
  uint32_t base = 0;                          // number of the current family's base word
  VektWchar word[1 + kVektWordMax + 1] = {};  // counted: count, up to 129 units
  uint16_t idWidth = 2;                       // width of the list last descended: 2 or 3
};

// One block of the value store: a link and 1024 bytes of texts.
struct VektValueBlock {
  VektValueBlock* next;
  char text[1024];
};

struct VektSearch;

// A chained 16-bit table (T1, T2) read once per open book: the entries the
// chain yields from entry 1 on, up to its end or its first fault.
struct VektChainCache {
  uint16_t headerOffset = 0;
  bool loaded = false;
  uint32_t count = 0;
  uint16_t* entries = nullptr;  // owned (malloc)
};

struct VektBook {
  VektHandle h;  // must stay first: session, slot, file, path, offset, N, P, map

  // File and range.
  uint32_t rangeOffset = 0;       // byte offset of the book in its file (0 = none given)
  uint32_t rangeLength = 0;       // byte length of that range (0 = none given)
  uint32_t expectedSize = 0;      // (N + P) * 4096; 0 when page 1 could not be reached
  const char* lexName = nullptr;  // lexicon name, in the value store
  char* lexPath = nullptr;        // dictionary folder, owned (strdup)
  uint16_t mapSlots[kVektBookMapSlots] = {};

  uint16_t version = 0;  // 1, 2, 3
  uint16_t libKind = 0;  // library-index fields, 0 for a book
  uint16_t libBooks = 0;
  uint16_t encoding = 0;   // 351, 500, or 1 (UCS-2)
  uint16_t cacheSlot = 0;  // word-number cache page (work page)

  // Reading position and the line under work.
  VektPosition pos;
  VektPosition prevRecStart;
  VektPosition curRecStart;
  VektPosition reflowMark;
  VektToken* tokens = nullptr;  // kVektTokens entries, owned
  int16_t tokenCount = 0;
  int16_t renderedLength = 0;
  // The search whose marks the current line and the line caches hold; null
  // when they come from reading or ranking rather than a mask request.
  const VektSearch* marksBy = nullptr;
  // Set by Vekt_Getln, cleared by every other decode: the decoded line is the
  // one the caller read last, and readEnd the position just after it.
  bool lineRead = false;
  VektPosition readEnd;

  VektWordCursor wl;

  uint8_t* lineCache[2] = {};  // kVektLineCache bytes each, owned
  uint16_t relDescSlot = 0;    // created on demand
  uint16_t candSlot = 0;
  struct VektCandPage* cand = nullptr;  // candidate area of the aids, owned

  // Header values.
  uint8_t n1 = 0;                     // 1-byte token codes 0 .. n1 - 1
  uint8_t n2 = 0;                     // first lead byte of 3-byte ids (version 3)
  uint32_t lastId2 = 0;               // last 2-byte word id
  const uint8_t* codeTab1 = nullptr;  // n1 big-endian u16 ids, in the header page
  uint16_t maxCacheCode = 0;          // highest 1-byte code the cache may hold
  uint16_t* cachePage = nullptr;      // word-number cache (u16 0: next free byte, 514 empty)
  uint16_t rootOffset = 0;            // word-list root node in page 1
  uint16_t postDirPage = 0;
  uint16_t postDirOffset = 0;
  uint16_t relChainOffset = 0;
  uint16_t variantPage = 0;
  uint16_t partnerPage = 0;
  uint16_t compoundPage = 0;
  uint16_t firstTextPage = 0;
  uint16_t t1Offset = 0;  // first part of T1, in page 1
  uint16_t recordCount = 0;
  uint16_t t1Count = 0;
  uint16_t recMapBytes = 0;  // (records + 8) / 8
  uint16_t t2Offset = 0;
  uint16_t topicCount = 0;
  VektChainCache chains[2];   // T1 and T2 in memory, loaded on first use
  uint8_t topicsOrdered = 0;  // Vekt_topicsordered: 0 not known yet, 1 yes, 2 no

  // Tag ranges, special ids and line classes (set up with the header topic).
  uint32_t tagFirst[VEKT_TAGS] = {};
  uint32_t tagLast[VEKT_TAGS] = {};
  uint32_t firstId2 = 0;  // n1 * 256, the first spacing marker
  uint32_t marker1 = 0;
  uint32_t marker2 = 0;
  uint32_t periodId = 0;
  uint32_t questionId = 0;
  uint32_t exclamId = 0;
  uint8_t classes[kVektMaxN1] = {};

  // Version 3 values.
  uint16_t x = 0;
  uint16_t offTablePage = 0;
  uint16_t rangeEnd0 = 0;  // header range
  uint16_t rangeEnd1 = 0;  // index entries
  uint32_t rangeEnd3 = 0;  // titles
  uint32_t rangeEnd8 = 0;  // text
  uint16_t docCount = 0;
  uint32_t has3 = 0;       // 3-byte ids in use
  uint16_t root3Page = 0;  // root of the 3-byte-id list
  uint16_t groupDirOffset = 0;
  uint16_t keyDirOffset = 0;
  uint16_t keyDirPage = 0;
  VektWchar first3[kVektWordMax + 2] = {};  // word of id n2 * 65536, 0-terminated

  const uint16_t* codeTable = nullptr;  // stored byte -> wide character
  VektFrame frame;

  uint8_t* libHeader = nullptr;  // header page of a library index
  uint8_t* header = nullptr;     // page 1, a work page held while open
  uint8_t* docBitmap = nullptr;  // owned; one bit per document
  uint16_t v3RelPage = 0;
  uint16_t v3RelDescSlot = 0;
  uint8_t language = 255;

  VektBookInfo info{};

  // Value store: a chain of owned blocks.
  VektValueBlock* valFirst = nullptr;
  VektValueBlock* valCur = nullptr;
  char* valWrite = nullptr;
  uint16_t valRoom = 0;
};

static_assert(sizeof(VektBook) <= kVektPageSize, "a book record must fit its handle page");
static_assert(offsetof(VektBook, h) == 0, "the handle prefix must come first");

// Raises `code` on the book's frame: how every step that reads the book gives
// up on a damaged file or a failed page.
[[noreturn]] inline void fail(VektBook* b, unsigned code) { Vekt_raise(b->h.session, code, b->frame); }

// ---- Header page and file layout (bookfile.cpp) ------------------------------

// Reads and decodes the header page into the book; raises 12021, 12020,
// 12012, 12004 and pool codes.
void Vekt_rdhdr(VektBook* b);

// Text-mode transfer test over `size` bytes (0: the whole file): true when the
// file looks like a text-mode copy of a book (every 4096-byte block followed
// by a line end, '/' in its PC form).
bool Vekt_chkxfer(VektBook* b, uint64_t size);

// Entry n (from 1) of a chained 16-bit table whose first part starts at
// `headerOffset` in page 1; raises 12016 for entry 0, a missing part, a part
// that leaves its page, or a chain that revisits a page. The first lookups
// of two tables read them whole into the book (chains); an entry past what
// that read yielded walks the chain as stored, and raises as above.
uint16_t Vekt_tblget(VektBook* b, uint16_t headerOffset, unsigned n);
// Largest index 1..count whose entry is not above key (exact match: its
// index); 0 when key lies below entry 1 or count is 0.
unsigned Vekt_tblfind(VektBook* b, uint16_t headerOffset, unsigned count, unsigned key);

// A text page held for the call, its used length checked (12013).
VektPageHold Vekt_textpage(VektBook* b, unsigned page, unsigned* used);

// Word id at a token position: 2 or 3 bytes as the book uses them there.
uint32_t Vekt_getwid(const VektBook* b, const uint8_t* p);
// Bytes the id at p takes.
unsigned Vekt_widlen(const VektBook* b, const uint8_t* p);

// Date and time text "mm/dd/yy hh:mm:ss" (17 units and a terminator) from
// eight host bytes of date and eight of time.
void Vekt_fmtdatetime(const VektBook* b, const uint8_t* date, const uint8_t* time, VektWchar out[18]);

// ---- Open and close (bookopen.cpp) -------------------------------------------

// Opens the book under the caller's frame: the record, the file checks and the
// header page. A failure gives back everything it took and raises. A library
// index names its page count at another header byte and reads its own header.
VektBook* Vekt_bopenfile(VektSession* s, const char* path, const uint32_t* range, VektFrame& frame,
                         unsigned pageField = kVektHdrPageCount, void (*readHeader)(VektBook*) = Vekt_rdhdr);
// Gives back everything the book holds; raises pool codes.
void Vekt_bookclose(VektBook* b);
// Frees every heap block the record owns (its path included) and clears the
// fields that held them; pool pages and the file are not touched.
void Vekt_bookblocksfree(VektBook* b);

// A book record on the heap, with no file and no handle page (the library's
// level record, the synonyms of a language without a book); its blocks go
// with the holder.
struct VektBareBookFree {
  void operator()(VektBook* b) const;
};
using VektBareBook = std::unique_ptr<VektBook, VektBareBookFree>;
// A zeroed bare book with its session and frame.
VektBareBook Vekt_barebook(VektSession* s, const VektFrame& frame);

// Tag ranges, special ids and the class table; `search` carries the scan.
void Vekt_initclass(VektBook* b, VektSearch* search);
// First and last word id of the words that begin with prefix (0/0: none).
void Vekt_tagrange(VektBook* b, VektSearch* search, const VektWchar* prefix, unsigned len, uint32_t* first,
                   uint32_t* last);
// Id of the word given in the session code page, exact case; 0 when absent.
uint32_t Vekt_wordid(VektBook* b, const char* word);
