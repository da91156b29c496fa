// session.h - the session record, the pool's buffer descriptors and the common
// prefix of every handle record (book, character-table file) that owns pages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "storage/frame.h"
#include "vekt.h"

constexpr uint16_t kVektSessionMark = 0xABCD;
constexpr unsigned kVektPageSize = 4096;

// Pool buffer types.
enum VektBufType : uint8_t {
  VEKT_BUF_HANDLE = 0,  // record of a book or table file; the slot is its id
  VEKT_BUF_CALLER = 1,  // Vekt_Getbuf
  VEKT_BUF_WORK = 2,    // map overflow pages, header page, caches
  VEKT_BUF_DATA = 3,    // ordinary file pages, released into the ring after use
  VEKT_BUF_KEPT = 4,    // table, word-list and occurrence pages, kept in the FIFO
};

struct VektBufDesc {
  uint8_t* buffer = nullptr;  // 4096 bytes; null = slot never given a buffer
  int16_t owner = 0;          // slot of the owning handle page; 0 = not mapped
  uint16_t page = 0;          // page number in the owner's file (1-based)
  int16_t ringNext = 0;       // LRU ring links; 0 = not in the ring
  int16_t ringPrev = 0;
  uint8_t type = 0;       // VektBufType
  uint16_t fifoNext = 0;  // next slot in the FIFO of kept pages
};

struct NlpBlock;
struct NlpInput;

// Made by `new` (Vekt_Sessopen) and given back by `delete`: the record owns
// the pool's buffers, and its destructor frees them. What lives in those
// buffers (books, the table file) and the linguistic state must be given back
// before.
struct VektSession {
  VektSession() = default;
  VektSession(const VektSession&) = delete;
  VektSession& operator=(const VektSession&) = delete;
  ~VektSession();

  uint16_t mark = 0;            // kVektSessionMark while open
  uint32_t size = 0;            // (pool KB / 4) * 16 + 448, the figure the limit uses
  VektBufDesc* desc = nullptr;  // (pool KB / 4) + 3 entries; entry 0 unused
  uint16_t ringHead = 0;        // next buffer to reuse; 0 = ring empty
  uint16_t nextAppend = 1;      // one more than the highest slot ever given a buffer
  uint16_t bufLimit = 0;        // largest slot that may receive a new buffer
  uint16_t ringCount = 0;
  uint16_t fifoHead = 0;  // FIFO of kept pages
  uint16_t fifoTail = 0;
  uint16_t tableSlot = 0;    // handle page of the character-table file
  char fixedText[258] = {};  // constant name, not read
  // Linguistic state (lexicons).
  NlpInput* nlpInput = nullptr;
  NlpBlock* nlpBlock[2] = {};
  uint8_t nlpLanguage = 255;  // 255 = none loaded
  uint32_t flags = 0;         // kept, not consulted
  int16_t codePage = 0;
  uint16_t substChar = 0;     // 0xFFFD double-byte sessions, 0xFFFF otherwise
  VektWchar ops[3][13] = {};  // AND, OR, NOT operator words
  std::vector<VektBufDesc> descTable;
};

// Common prefix of every record that lives in a handle page and owns file
// pages. `session` must stay the first field: session close clears the first
// pointer-sized field of every buffer it frees.
struct VektHandle {
  VektSession* session = nullptr;
  int16_t slot = 0;               // own handle-page slot
  FILE* file = nullptr;           // null while closed; reopened by path
  char* path = nullptr;           // own copy of the path, any length (freed at close)
  uint64_t offset = 0;            // byte offset of the file's data in its container
  uint32_t blocksBefore = 0;      // N: 4096-byte blocks before page 1
  uint32_t pageCount = 0;         // bounds the page map
  uint8_t writeFlag = 0;          // selects the reopen mode
  uint16_t mapDirectCount = 0;    // 100 for a book, 1498 for the table file
  uint16_t mapOverflow = 0;       // slot of the first overflow map page
  uint16_t* mapDirect = nullptr;  // the record's own array of direct slots
};

// ---- Pool internals (pool.cpp). Codes come back through `code` (0 = fine);
// these functions never raise: the calling book entry raises.

// A zeroed buffer of `type`; result its slot (0 on failure).
uint16_t Vekt_bufget(VektSession* s, uint8_t type, uint16_t* code);
// Unmap, release into the ring and make it the ring head (the next reused).
void Vekt_buffree(VektSession* s, uint16_t slot, uint16_t* code);
uint16_t Vekt_ringput(VektSession* s, uint16_t slot);
uint16_t Vekt_ringout(VektSession* s, uint16_t slot);
// Moves up to n kept pages (all for n = -1) from the FIFO into the ring.
void Vekt_fifodrain(VektSession* s, int n, uint16_t* code);
// The buffer holding page `page` of the handle's file, read on a miss into a
// new buffer of `type`. A cached data page is taken out of the ring; asked for
// as a kept page it goes back to the FIFO. A failed read gives its buffer back.
uint8_t* Vekt_pageget(VektSession* s, VektHandle* h, unsigned page, uint8_t type, uint16_t* code);
// Releases a data page into the ring (newest end); other types, and pages not
// cached, are left alone. There is no use count.
void Vekt_pagerel(VektSession* s, VektHandle* h, unsigned page, uint16_t* code);
// Reads page `page` of the handle's file (at (blocksBefore + page - 1) * 4096
// + offset), reopening the file by its path when it is closed.
uint16_t Vekt_pageread(VektSession* s, VektHandle* h, unsigned page, uint16_t slot);
uint16_t Vekt_mapget(VektSession* s, VektHandle* h, unsigned page, uint16_t* code);
void Vekt_mapset(VektSession* s, VektHandle* h, unsigned page, uint16_t slot, uint16_t* code);
// Clears the map entry that points at the buffer and its owner and page.
uint16_t Vekt_bufunmap(VektSession* s, uint16_t slot);
// Mode 0 releases the handle's cached data pages into the ring (the map stays
// usable); mode 1 frees every mapped page and then the overflow map pages.
void Vekt_pagesrel(VektSession* s, VektHandle* h, int mode, uint16_t* code);
// The buffer of a slot; 12110 for a slot without one.
uint8_t* Vekt_bufaddr(VektSession* s, uint16_t slot, uint16_t* code);

// Holds a page obtained from the pool for the length of a call and releases it
// on every way out, a raised error included, unless keep() hands it on.
class VektPageHold {
 public:
  VektPageHold() = default;
  VektPageHold(VektSession* s, VektHandle* h, unsigned page, uint8_t* data)
      : s_(s), h_(h), page_(page), data_(data) {}
  VektPageHold(const VektPageHold&) = delete;
  VektPageHold& operator=(const VektPageHold&) = delete;
  VektPageHold(VektPageHold&& o) noexcept { *this = std::move(o); }
  VektPageHold& operator=(VektPageHold&& o) noexcept {
    if (this != &o) {
      release();
      s_ = o.s_, h_ = o.h_, page_ = o.page_, data_ = o.data_;
      o.data_ = nullptr;
    }
    return *this;
  }
  ~VektPageHold() { release(); }
  uint8_t* data() const { return data_; }
  unsigned page() const { return page_; }
  // Releases the page now.
  void release() {
    if (data_) {
      uint16_t code = 0;
      data_ = nullptr;
      Vekt_pagerel(s_, h_, page_, &code);
    }
  }
  // Gives up ownership: the page stays held by the caller's own bookkeeping.
  uint8_t* keep() {
    uint8_t* d = data_;
    data_ = nullptr;
    return d;
  }

 private:
  VektSession* s_ = nullptr;
  VektHandle* h_ = nullptr;
  unsigned page_ = 0;
  uint8_t* data_ = nullptr;
};

// A data page of the handle's file, held for the call; a pool code is raised
// on the frame.
VektPageHold Vekt_holdpage(VektSession* s, VektHandle* h, unsigned page, const VektFrame& frame);
