// librelated.cpp - the relation directory of a library index.
#include "storage/librelated.h"

#include <algorithm>

#include "storage/bytes.h"
#include "storage/occlists.h"

namespace {

constexpr unsigned kEntry = kVektBkiRelEntry;
constexpr unsigned kPerPage = (kVektPageSize - kVektPartEntries) / kEntry;

}  // namespace

unsigned Vekt_bkirelated(VektBook* b, uint32_t* list, unsigned cap, uint32_t id) {
  if (cap == 0) return 0;
  list[0] = 0;
  if (!b->libHeader) return 0;
  const uint16_t dir = Vekt_getu16(b->libHeader + kVektBkiRelDir);
  const uint16_t firstLeaf = Vekt_getu16(b->libHeader + kVektBkiRelLeaf);
  if (dir == 0) return 0;
  if (Vekt_dirfind(b, id, dir) < 0) return 0;
  // A run of one id may fill a page and go on into the next, whose key is
  // then the id itself: start on the page of the last key below the id, so
  // that the run is read from its first entry.
  const int k = id > 0 ? std::max(Vekt_dirfind(b, id - 1, dir), 0) : 0;
  unsigned page = unsigned(firstLeaf) + unsigned(k), n = 0, walked = 0;
  bool first = true;
  while (page != 0) {
    if (firstLeaf == 0 || page > b->h.pageCount || ++walked > b->h.pageCount) fail(b, VEKT_E_CHAIN);
    VektPageHold leaf = Vekt_holdpage(b->h.session, &b->h, page, b->frame);
    const uint8_t* p = leaf.data();
    const unsigned count = Vekt_getu16(p + kVektPartCount);
    if (count > kPerPage) fail(b, VEKT_E_CHAIN);
    auto wordAt = [&](unsigned i) { return Vekt_getwid(b, p + kVektPartEntries + kEntry * i); };
    // The first entry with the id: a binary search on the first page, entry 0
    // on the pages the run continues into.
    unsigned i = 0;
    if (first) {
      unsigned low = 0, high = count;
      while (low < high) {
        const unsigned mid = low + (high - low) / 2;
        if (wordAt(mid) < id)
          low = mid + 1;
        else
          high = mid;
      }
      i = low;
      first = false;
    }
    for (; i < count && wordAt(i) == id; ++i)
      if (n + 1 < cap) list[n++] = Vekt_getwid(b, p + kVektPartEntries + kEntry * i + kVektKeyBytes);
    list[n] = 0;
    if (i < count || count == 0) break;  // the run ended inside this page
    page = Vekt_getu16(p + kVektPartNext);
  }
  return n;
}
