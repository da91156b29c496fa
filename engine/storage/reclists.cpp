// reclists.cpp - paged record lists in pool work buffers.
#include "storage/reclists.h"

#include <cstring>

#include "storage/bookformat.h"
#include "storage/bytes.h"

namespace {

// Keeps fixed-size records in a chain of pool work pages, each holding a next-page link and an
// entry count in its header with the entries after it. Vekt_listadd walks to the last page and
// appends, chaining a new page when that one is full. Vekt_listget walks page by page to a
// record's 1-based number. Vekt_listfree gives every page back. The caller's head slot is the only
// state, and every call on one list must use the same size.
uint8_t* pageOf(VektSession* s, uint16_t slot) {
  uint16_t code = 0;
  uint8_t* p = Vekt_bufaddr(s, slot, &code);
  return code ? nullptr : p;
}

}  // namespace

uint32_t Vekt_listadd(VektSession* s, const VektFrame& frame, uint16_t* head, const void* record,
                      unsigned size) {
  const unsigned perPage = (kVektPageSize - kVektPartEntries) / size;
  auto newPage = [&]() -> uint16_t {
    uint16_t code = 0;
    const uint16_t slot = Vekt_bufget(s, VEKT_BUF_WORK, &code);
    if (code || slot == 0) Vekt_raise(s, code ? unsigned(code) : unsigned(VEKT_E_POOLMEM), frame);
    std::memset(pageOf(s, slot), 0, kVektPartEntries);
    return slot;
  };
  if (*head == 0) *head = newPage();
  uint32_t before = 0;
  uint8_t* page = pageOf(s, *head);
  // Counts of the earlier, full pages add up so that the result numbers records across the whole
  // list.
  while (uint16_t next = Vekt_getu16(page + kVektPartNext)) {
    before += Vekt_getu16(page + kVektPartCount);
    page = pageOf(s, next);
  }
  unsigned count = Vekt_getu16(page + kVektPartCount);
  if (count + 1 > perPage) {
    const uint16_t slot = newPage();
    Vekt_putu16(page + kVektPartNext, slot);
    before += count;
    page = pageOf(s, slot);
    count = 0;
  }
  std::memcpy(page + kVektPartEntries + count * size, record, size);
  Vekt_putu16(page + kVektPartCount, static_cast<uint16_t>(count + 1));
  // The record's 1-based number in the list, as Vekt_listget takes it.
  return before + count + 1;
}

void* Vekt_listget(VektSession* s, uint16_t head, uint32_t n, unsigned size) {
  if (n == 0 || head == 0) return nullptr;
  const unsigned perPage = (kVektPageSize - kVektPartEntries) / size;
  // For example n = perPage + 1 gives page 1 and index 0, the first entry of the second page.
  uint32_t pageIndex = (n - 1) / perPage;
  uint8_t* page = pageOf(s, head);
  while (page && pageIndex > 0) {
    const uint16_t next = Vekt_getu16(page + kVektPartNext);
    page = next ? pageOf(s, next) : nullptr;
    --pageIndex;
  }
  const unsigned index = (n - 1) % perPage;
  if (!page || index >= Vekt_getu16(page + kVektPartCount)) return nullptr;
  return page + kVektPartEntries + index * size;
}

void Vekt_listfree(VektSession* s, uint16_t* head) {
  uint16_t slot = *head;
  *head = 0;
  while (slot) {
    const uint8_t* page = pageOf(s, slot);
    // The link is read before the page is freed; a failing free is ignored and the walk goes on.
    const uint16_t next = page ? Vekt_getu16(page + kVektPartNext) : 0;
    uint16_t code = 0;
    Vekt_buffree(s, slot, &code);
    slot = next;
  }
}
