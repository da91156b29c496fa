// offsets.cpp - version 3 position offsets: range classes and the offset
// table's two lookups (offset to record, record to first offset).
#include "storage/offsets.h"

#include "storage/bytes.h"
#include "storage/searchrec.h"

namespace {

constexpr unsigned kEntrySize = kVektOffEntry;
constexpr unsigned kEntriesMax = (kVektPageSize - kVektPartEntries) / kEntrySize;

// Byte of the column inside an entry.
unsigned columnOf(uint8_t cls) { return cls == 3 ? kVektOffTitle : cls == 1 ? kVektOffIndex : kVektOffText; }

// A table page held for the call, its count checked against the page.
VektPageHold tablePage(VektBook* b, unsigned page, unsigned* count, unsigned* next) {
  if (page == 0 || page > b->h.pageCount) fail(b, VEKT_E_CHAIN);
  VektPageHold held = Vekt_holdpage(b->h.session, &b->h, page, b->frame);
  *count = Vekt_getu16(held.data() + kVektPartCount);
  *next = Vekt_getu16(held.data() + kVektPartNext);
  if (*count > kEntriesMax) fail(b, VEKT_E_CHAIN);
  return held;
}

}  // namespace

int Vekt_offclass(const VektBook* b, uint32_t offset, uint8_t* cls) {
  if (offset <= b->rangeEnd0)
    *cls = 32;
  else if (offset <= b->rangeEnd1)
    *cls = 1;
  else if (offset <= b->rangeEnd3)
    *cls = 3;
  else if (offset <= b->rangeEnd8)
    *cls = 8;
  else
    return VEKT_E_OFFTOPIC;
  return 0;
}

int32_t Vekt_offrec(VektBook* b, VektSearch* s, uint32_t a) {
  uint8_t cls = 0;
  if (Vekt_offclass(b, a, &cls) != 0) fail(b, VEKT_E_OFFRANGE);
  if (cls == 32) return 0;
  if (s->offPage == 0 || s->offColumn != cls || a < s->offLast) {
    s->offPage = b->offTablePage;
    s->offNext = 0;
    s->offEntry = 0;
    s->offRecord = 1;
    s->offColumn = cls;
  }
  s->offLast = a;
  const unsigned column = columnOf(cls);
  uint32_t record = s->offRecord;
  unsigned walked = 0;
  for (;;) {
    unsigned count = 0, next = 0;
    VektPageHold held = tablePage(b, s->offPage, &count, &next);
    s->offNext = static_cast<uint16_t>(next);
    for (unsigned i = s->offEntry; i < count && record <= b->recordCount; ++i, ++record) {
      s->offEntry = static_cast<uint16_t>(i);
      s->offRecord = record;
      if (Vekt_getu32(held.data() + kVektPartEntries + i * kEntrySize + column) >= a)
        return int32_t(record) - 1;
    }
    // Past the page (or past the last record the book has).
    s->offEntry = static_cast<uint16_t>(count);
    if (next == 0 || record > b->recordCount) break;
    if (++walked > b->h.pageCount) fail(b, VEKT_E_CHAIN);
    s->offPage = static_cast<uint16_t>(next);
    s->offEntry = 0;
  }
  // End of the table: every value lay below a, so the last record holds it.
  // The walk stays past it (record count + 1, beyond 16 bits for a book of
  // 65535 records), so that a resumed call gives the same record.
  s->offRecord = record;
  return record > 1 ? int32_t(record) - 1 : -1;
}

uint32_t Vekt_recoffset(VektBook* b, unsigned record, uint8_t cls) {
  if (cls != 1 && cls != 3 && cls != 8) fail(b, VEKT_E_NORECOFFSET);
  if (record == 0 || record > b->recordCount) return kVektNoOffset;
  unsigned page = b->offTablePage, walked = 0;
  for (;;) {
    unsigned count = 0, next = 0;
    VektPageHold held = tablePage(b, page, &count, &next);
    if (record <= count)
      return Vekt_getu32(held.data() + kVektPartEntries + (record - 1) * kEntrySize + columnOf(cls));
    record -= count;
    if (++walked > b->h.pageCount) fail(b, VEKT_E_CHAIN);
    page = next;
  }
}
