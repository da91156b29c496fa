// pool.cpp - the session's page pool: lazily allocated 4096-byte buffers, an
// LRU ring of released buffers, a FIFO that keeps reference pages out of the
// ring for a while, and the page maps of the handles that own file pages.
//
// Pool functions report through a code and never raise; the book entry point
// that called them raises.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/handles.h"
#include "storage/session.h"

namespace {

// Map entries 1..2047 of an overflow page follow its link to the next one.
constexpr unsigned kOverflowEntries = 2047;

// Page numbers are kept in 16 bits in the descriptors.
constexpr unsigned kMaxPage = 0xFFFF;

bool validSlot(const VektSession* s, unsigned slot) { return slot != 0 && slot < s->nextAppend; }

uint16_t* overflowEntries(VektSession* s, uint16_t slot) {
  if (!validSlot(s, slot) || !s->desc[slot].buffer) return nullptr;
  return reinterpret_cast<uint16_t*>(s->desc[slot].buffer);
}

// The handle record whose handle page is `slot`, or null.
VektHandle* handleAt(VektSession* s, int slot) {
  if (slot <= 0 || !validSlot(s, static_cast<unsigned>(slot))) return nullptr;
  const VektBufDesc& d = s->desc[slot];
  if (!d.buffer || d.type != VEKT_BUF_HANDLE) return nullptr;
  return reinterpret_cast<VektHandle*>(d.buffer);
}

void fifoAppend(VektSession* s, uint16_t slot) {
  s->desc[slot].fifoNext = 0;
  if (s->fifoTail)
    s->desc[s->fifoTail].fifoNext = slot;
  else
    s->fifoHead = slot;
  s->fifoTail = slot;
}

// Takes a kept page out of the FIFO wherever it stands.
void fifoRemove(VektSession* s, uint16_t slot) {
  uint16_t prev = 0;
  for (uint16_t cur = s->fifoHead; cur; prev = cur, cur = s->desc[cur].fifoNext) {
    if (cur != slot) continue;
    const uint16_t next = s->desc[cur].fifoNext;
    if (prev)
      s->desc[prev].fifoNext = next;
    else
      s->fifoHead = next;
    if (s->fifoTail == slot) s->fifoTail = prev;
    s->desc[cur].fifoNext = 0;
    return;
  }
}

// Kept pages wait in the FIFO at most a quarter of the pool (at least four) at
// a time; beyond that the oldest joins the ring, so that in a long session
// the ring never runs short of buffers for the text pages.
unsigned keptLimit(const VektSession* s) { return s->bufLimit / 4u > 4u ? s->bufLimit / 4u : 4u; }

// Appends a kept page to the FIFO, moving the oldest to the ring when the
// FIFO then holds more than keptLimit pages. Result: a ring code, or 0.
uint16_t keepPage(VektSession* s, uint16_t slot) {
  fifoAppend(s, slot);
  unsigned n = 0;
  for (uint16_t cur = s->fifoHead; cur; cur = s->desc[cur].fifoNext) ++n;
  uint16_t code = 0;
  if (n > keptLimit(s)) Vekt_fifodrain(s, 1, &code);
  return code;
}

// Gives a buffer that a failed page get obtained back to the pool, so that a
// failing call does not keep it.
void giveBack(VektSession* s, uint16_t slot) {
  VektBufDesc& d = s->desc[slot];
  if (d.type == VEKT_BUF_KEPT) {
    fifoRemove(s, slot);
    d.type = VEKT_BUF_DATA;
  }
  d.owner = 0;
  d.page = 0;
  uint16_t code = 0;
  Vekt_buffree(s, slot, &code);
}

// Allocates a new buffer when the limit allows; 0 when none was made.
uint16_t newBuffer(VektSession* s) {
  uint16_t slot = s->nextAppend;
  for (uint16_t i = 1; i < s->nextAppend; ++i)
    if (!s->desc[i].buffer) {
      slot = i;
      break;
    }
  if (slot > s->bufLimit) return 0;
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, kVektPageSize));
  if (!buffer) {
    s->bufLimit = static_cast<uint16_t>(s->nextAppend - 1);
    return 0;
  }
  s->desc[slot] = VektBufDesc{};
  s->desc[slot].buffer = buffer;
  if (slot == s->nextAppend) ++s->nextAppend;
  return slot;
}

}  // namespace

VektSession::~VektSession() {
  // Buffers go in slot order. A book or table-file record still in one loses
  // its session first: the first pointer-sized field of a handle record is
  // its session.
  for (unsigned slot = 1; slot < nextAppend && slot < descTable.size(); ++slot) {
    uint8_t* buffer = descTable[slot].buffer;
    if (!buffer) continue;
    std::memset(buffer, 0, sizeof(void*));
    std::free(buffer);
    descTable[slot].buffer = nullptr;
  }
}

uint8_t* Vekt_bufaddr(VektSession* s, uint16_t slot, uint16_t* code) {
  *code = 0;
  if (!validSlot(s, slot) || !s->desc[slot].buffer) {
    *code = VEKT_E_OWNERMISSING;
    return nullptr;
  }
  return s->desc[slot].buffer;
}

uint16_t Vekt_ringput(VektSession* s, uint16_t slot) {
  VektBufDesc* d = s->desc;
  if (d[slot].type == VEKT_BUF_KEPT) return VEKT_E_KEPTRING;
  if (d[slot].ringNext != 0) {
    if (uint16_t code = Vekt_ringout(s, slot)) return code;
  }
  if (s->ringHead) {
    const uint16_t head = s->ringHead;
    const uint16_t last = static_cast<uint16_t>(d[head].ringPrev);
    d[slot].ringNext = static_cast<int16_t>(head);
    d[slot].ringPrev = static_cast<int16_t>(last);
    d[last].ringNext = static_cast<int16_t>(slot);
    d[head].ringPrev = static_cast<int16_t>(slot);
  } else {
    s->ringHead = slot;
    d[slot].ringNext = d[slot].ringPrev = static_cast<int16_t>(slot);
  }
  ++s->ringCount;
  return 0;
}

uint16_t Vekt_ringout(VektSession* s, uint16_t slot) {
  VektBufDesc* d = s->desc;
  if (slot == 0 || d[slot].ringNext == 0) return 0;
  const uint16_t next = static_cast<uint16_t>(d[slot].ringNext);
  const uint16_t prev = static_cast<uint16_t>(d[slot].ringPrev);
  if (s->ringHead == slot) s->ringHead = next;
  d[prev].ringNext = static_cast<int16_t>(next);
  d[next].ringPrev = static_cast<int16_t>(prev);
  d[slot].ringNext = d[slot].ringPrev = 0;
  --s->ringCount;
  if (next == slot) {
    s->ringHead = 0;
    if (s->ringCount != 0) return VEKT_E_RINGHEADOUT;
  } else if (s->ringCount == 0) {
    return VEKT_E_RINGZERO;
  }
  return 0;
}

void Vekt_fifodrain(VektSession* s, int n, uint16_t* code) {
  *code = 0;
  while (n != 0 && s->fifoHead) {
    const uint16_t slot = s->fifoHead;
    s->fifoHead = s->desc[slot].fifoNext;
    if (!s->fifoHead) s->fifoTail = 0;
    s->desc[slot].fifoNext = 0;
    s->desc[slot].type = VEKT_BUF_DATA;
    if ((*code = Vekt_ringput(s, slot))) return;
    if (n > 0) --n;
  }
}

namespace {

// Vekt_bufget without the zeroing, for a buffer that a page read fills.
uint16_t takeBuffer(VektSession* s, uint8_t type, uint16_t* code) {
  *code = 0;
  if (s->ringCount == 0 && s->ringHead != 0) {
    *code = VEKT_E_RINGHEAD;
    return 0;
  }
  if (s->ringCount != 0 && s->ringHead == 0) {
    *code = VEKT_E_RINGCOUNT;
    return 0;
  }
  uint16_t slot = 0;
  // A freed (unmapped) head is reused before a new buffer is made.
  if (s->ringHead == 0 || s->desc[s->ringHead].owner != 0) slot = newBuffer(s);
  if (!slot) {
    if (s->ringCount < 4) {
      Vekt_fifodrain(s, 4, code);
      if (*code) return 0;
    }
    slot = s->ringHead;
    if (!slot) {
      *code = VEKT_E_POOLMEM;
      return 0;
    }
    if ((*code = Vekt_ringout(s, slot))) return 0;
  }
  VektBufDesc& d = s->desc[slot];
  if (d.owner != 0 || d.page != 0) {
    if ((*code = Vekt_bufunmap(s, slot))) return 0;
  }
  d.type = type;
  d.fifoNext = 0;
  if (type == VEKT_BUF_KEPT && (*code = keepPage(s, slot))) return 0;
  return slot;
}

}  // namespace

uint16_t Vekt_bufget(VektSession* s, uint8_t type, uint16_t* code) {
  const uint16_t slot = takeBuffer(s, type, code);
  if (slot) std::memset(s->desc[slot].buffer, 0, kVektPageSize);
  return slot;
}

void Vekt_buffree(VektSession* s, uint16_t slot, uint16_t* code) {
  if ((*code = Vekt_bufunmap(s, slot))) return;
  if ((*code = Vekt_ringput(s, slot))) return;
  s->ringHead = slot;
}

uint16_t Vekt_mapget(VektSession* s, VektHandle* h, unsigned page, uint16_t* code) {
  *code = 0;
  if (page == 0) {
    *code = VEKT_E_MAPZERO;
    return 0;
  }
  if (page > h->pageCount || page > kMaxPage) {
    *code = VEKT_E_MAPHIGH;
    return 0;
  }
  if (page <= h->mapDirectCount) return h->mapDirect[page - 1];
  unsigned p = page - h->mapDirectCount;
  for (uint16_t* ov = overflowEntries(s, h->mapOverflow); ov; ov = overflowEntries(s, ov[0])) {
    if (p <= kOverflowEntries) return ov[p];
    p -= kOverflowEntries;
  }
  return 0;
}

void Vekt_mapset(VektSession* s, VektHandle* h, unsigned page, uint16_t slot, uint16_t* code) {
  *code = 0;
  if (page == 0) {
    *code = VEKT_E_MAPSETZERO;
    return;
  }
  if (page > h->pageCount || page > kMaxPage) {
    *code = VEKT_E_MAPSETHIGH;
    return;
  }
  if (page <= h->mapDirectCount) {
    h->mapDirect[page - 1] = slot;
    return;
  }
  unsigned p = page - h->mapDirectCount;
  uint16_t* link = &h->mapOverflow;  // where the next overflow page's slot is kept
  for (;;) {
    uint16_t* ov = overflowEntries(s, *link);
    if (!ov) {
      if (slot == 0) return;  // clearing an entry that was never mapped
      // The new page may move other buffers; the link lives in the handle
      // record or in a work page, neither of which is reused.
      const uint16_t fresh = Vekt_bufget(s, VEKT_BUF_WORK, code);
      if (*code) return;
      *link = fresh;
      ov = overflowEntries(s, fresh);
    }
    if (p <= kOverflowEntries) {
      ov[p] = slot;
      return;
    }
    p -= kOverflowEntries;
    link = &ov[0];
  }
}

uint16_t Vekt_bufunmap(VektSession* s, uint16_t slot) {
  if (slot == 0) return VEKT_E_UNMAP0;
  VektBufDesc& d = s->desc[slot];
  if (d.owner == 0 && d.page == 0) return 0;
  if (d.page == 0) return VEKT_E_OWNERNOPAGE;
  if (d.owner == 0) return VEKT_E_PAGENOOWNER;
  VektHandle* h = handleAt(s, d.owner);
  if (!h) return VEKT_E_OWNERMISSING;
  uint16_t code = 0;
  if (Vekt_mapget(s, h, d.page, &code) != slot || code) return VEKT_E_MAPBACK;
  Vekt_mapset(s, h, d.page, 0, &code);
  if (code) return code;
  d.owner = 0;
  d.page = 0;
  return 0;
}

uint16_t Vekt_pageread(VektSession* s, VektHandle* h, unsigned page, uint16_t slot) {
  if (page == 0) return VEKT_E_PAGE0;
  if (page > h->pageCount) return VEKT_E_PAGEHIGH;
  uint16_t code = 0;
  uint8_t* buffer = Vekt_bufaddr(s, slot, &code);
  if (code) return code;
  if (!h->file) {
    h->file = std::fopen(h->path, h->writeFlag ? "r+b" : "rb");
    if (!h->file) return VEKT_E_REOPEN;
  }
  const uint64_t at = (uint64_t(h->blocksBefore) + page - 1) * kVektPageSize + h->offset;
  if (at > uint64_t(INT64_MAX) || fseeko(h->file, static_cast<off_t>(at), SEEK_SET) != 0)
    return VEKT_E_SHORTREAD;
  if (std::fread(buffer, 1, kVektPageSize, h->file) != kVektPageSize) return VEKT_E_SHORTREAD;
  return 0;
}

uint8_t* Vekt_pageget(VektSession* s, VektHandle* h, unsigned page, uint8_t type, uint16_t* code) {
  uint16_t slot = Vekt_mapget(s, h, page, code);
  if (*code) return nullptr;
  if (!slot) {
    slot = takeBuffer(s, type, code);  // the read fills all of it
    if (*code) return nullptr;
    if ((*code = Vekt_pageread(s, h, page, slot))) {
      giveBack(s, slot);
      return nullptr;
    }
    s->desc[slot].owner = h->slot;
    s->desc[slot].page = static_cast<uint16_t>(page);
    Vekt_mapset(s, h, page, slot, code);
    if (*code) {
      giveBack(s, slot);
      return nullptr;
    }
    return s->desc[slot].buffer;
  }
  VektBufDesc& d = s->desc[slot];
  if (d.type == VEKT_BUF_DATA) {
    // In use again: out of the ring. A reference page that had been drained
    // into the ring goes back to the FIFO, since its reader never releases it.
    if ((*code = Vekt_ringout(s, slot))) return nullptr;
    if (type == VEKT_BUF_KEPT) {
      d.type = VEKT_BUF_KEPT;
      if ((*code = keepPage(s, slot))) return nullptr;
    }
  }
  return d.buffer;
}

void Vekt_pagerel(VektSession* s, VektHandle* h, unsigned page, uint16_t* code) {
  const uint16_t slot = Vekt_mapget(s, h, page, code);
  if (*code || !slot) return;
  // Work, kept and handle pages stay with their holders.
  if (s->desc[slot].type != VEKT_BUF_DATA) return;
  *code = Vekt_ringput(s, slot);
}

void Vekt_pagesrel(VektSession* s, VektHandle* h, int mode, uint16_t* code) {
  *code = 0;
  auto release = [&](uint16_t slot) {
    if (!slot) return true;
    if (mode == 1)
      Vekt_buffree(s, slot, code);
    else if (s->desc[slot].type == VEKT_BUF_DATA)
      *code = Vekt_ringput(s, slot);
    return *code == 0;
  };
  // Unused entries are 0, so every slot of the map can be visited.
  for (unsigned i = 0; i < h->mapDirectCount; ++i)
    if (!release(h->mapDirect[i])) return;
  for (uint16_t* ov = overflowEntries(s, h->mapOverflow); ov; ov = overflowEntries(s, ov[0]))
    for (unsigned e = 1; e <= kOverflowEntries; ++e)
      if (!release(ov[e])) return;
  // The overflow pages themselves hold the map, so they go only when the
  // whole map is given up.
  if (mode != 1) return;
  while (h->mapOverflow) {
    const uint16_t slot = h->mapOverflow;
    uint16_t* ov = overflowEntries(s, slot);
    h->mapOverflow = ov ? ov[0] : 0;
    if (!ov) break;
    Vekt_buffree(s, slot, code);
    if (*code) return;
  }
}

VektPageHold Vekt_holdpage(VektSession* s, VektHandle* h, unsigned page, const VektFrame& frame) {
  uint16_t code = 0;
  uint8_t* data = Vekt_pageget(s, h, page, VEKT_BUF_DATA, &code);
  if (code) Vekt_raise(s, code, frame);
  return VektPageHold(s, h, page, data);
}
