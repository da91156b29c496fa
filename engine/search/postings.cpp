// postings.cpp - postings, comma-group filter and the version 1/2 term
// evaluation that ties them to the topic ranking.
#include "search/postings.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "query/termids.h"
#include "search/ranking.h"
#include "storage/bytes.h"
#include "storage/frame.h"
#include "storage/position.h"

namespace {

using Bitmap = std::unique_ptr<uint8_t, FreeDeleter>;

// Document frequencies are int16_t, so every sum made by addDf stops here.
constexpr int16_t kDfMax = 0x7FFF;

// The map is allocated on the book's frame with the record map's size, and the unique_ptr releases
// it with FreeDeleter when the caller's scope ends.
Bitmap newMap(VektBook* b) {
  return Bitmap(static_cast<uint8_t*>(Vekt_alloc(b->h.session, b->frame, b->recMapBytes)));
}

// A negative df counts as 0 and the sum is capped, so 32000 + 1000 gives 32767 rather than
// wrapping to a negative int16_t.
int16_t addDf(int16_t df, uint32_t n) {
  const uint32_t sum = uint32_t(df < 0 ? 0 : df) + n;
  return static_cast<int16_t>(sum > uint32_t(kDfMax) ? kDfMax : sum);
}

// One directory entry: where the id's posting page is and the id its records
// count from.
struct DirEntry {
  uint16_t page = 0;
  uint16_t firstId = 0;
  bool found = false;
};

// Result has found false when the book has no directory or an empty one; otherwise it is the last
// entry whose first id is at most id, or entry 0 when every first id is larger.
DirEntry findEntry(VektBook* b, uint16_t id) {
  VektSession* s = b->h.session;
  VektPageHold hold;
  const uint8_t* dir;
  unsigned room;
  DirEntry none;
  // A book without postings has neither a page nor an offset; the header
  // bytes an offset of 0 would name are never read.
  if (b->postDirPage == 0 && b->postDirOffset == 0) return none;
  if (b->postDirPage == 0) {
    // The two bytes of the entry count must still lie inside the header page.
    if (b->postDirOffset > kVektPageSize - 2) fail(b, VEKT_E_CHAIN);
    dir = b->header + b->postDirOffset;
    room = kVektPageSize - b->postDirOffset;
  } else {
    hold = Vekt_holdpage(s, &b->h, b->postDirPage, b->frame);
    dir = hold.data();
    room = kVektPageSize;
  }
  const unsigned n = Vekt_getu16(dir + kVektPostDirCount);
  DirEntry e;
  if (n == 0) return e;
  // Every entry's page and first id must lie in the page (its last byte is
  // not read).
  if (kVektPostDirEntries + kVektPostDirEntry * n - 1 > room) fail(b, VEKT_E_CHAIN);
  auto entry = [&](unsigned i) { return dir + kVektPostDirEntries + kVektPostDirEntry * i; };
  unsigned k = 0;
  // Entries are sorted by first id, so the scan stops at the first entry that starts above id. If
  // entry 0 already starts above id, Vekt_postings walks no record and returns 0.
  for (unsigned i = 1; i < n && Vekt_getu16(entry(i) + kVektPostDirFirstId) <= id; ++i) k = i;
  e.page = Vekt_getu16(entry(k));
  e.firstId = Vekt_getu16(entry(k) + kVektPostDirFirstId);
  e.found = true;
  return e;
}

// Walks the values of a gap list in [p, end), calling take(record) for each.
template <class Take>
void gapValues(VektBook* b, const uint8_t* p, const uint8_t* end, Take&& take) {
  // Record numbers accumulate from 0. For example, the bytes 253 then a gap of 5 give record 3333,
  // the one value taken.
  uint32_t record = 0;
  while (p < end) {
    if (*p == 253) {
      record += kVektGapStep;
      ++p;
      continue;
    }
    unsigned gap = 0;
    // On this path p moves only through Vekt_getlen.
    if (!Vekt_getlen(p, end, gap)) fail(b, VEKT_E_DECODE);
    record += gap;
    if (record > b->recordCount) fail(b, VEKT_E_DECODE);
    take(record);
  }
}

unsigned bitsSet(uint8_t v) { return static_cast<unsigned>(__builtin_popcount(v)); }

// Dispatches on the first byte of the posting (255 bitmap, 254 exclusion list, anything else a
// plain gap list). Each form ORs into bitmap and returns the number of records the posting names.
uint16_t decodePosting(VektBook* b, const uint8_t* p, const uint8_t* end, uint8_t* bitmap) {
  const unsigned mapBytes = b->recMapBytes;
  const unsigned records = b->recordCount;
  if (p < end && *p == 255) {
    ++p;
    const size_t len = static_cast<size_t>(end - p);
    // A shorter bitmap leaves the remaining map bytes untouched.
    if (len > mapBytes) fail(b, VEKT_E_DECODE);
    unsigned count = 0;
    for (size_t k = 0; k < len; ++k) {
      uint8_t v = p[k];
      // Bits of records beyond the record count (in the map's last byte).
      const uint32_t firstRec = uint32_t(k) * 8;
      // Byte k holds records 8k to 8k+7. With 10 records, byte 1 keeps (uint8_t)(0xFF00 >> 3) =
      // 0xE0 (records 8 to 10), and any other bit there fails.
      if (firstRec + 7 > records) {
        const unsigned valid = firstRec > records ? 0 : records - firstRec + 1;
        const uint8_t keep = static_cast<uint8_t>(0xFF00u >> valid);
        if (v & ~keep) fail(b, VEKT_E_DECODE);
      }
      bitmap[k] |= v;
      // The count is per posting, so bits that other ids already set are counted again.
      count += bitsSet(v);
    }
    return static_cast<uint16_t>(count);
  }
  if (p < end && *p == 254) {
    ++p;
    Bitmap listed = newMap(b);
    uint8_t* l = listed.get();
    unsigned excluded = 0;
    gapValues(b, p, end, [&](uint32_t r) {
      // Record 0 and repeated values are skipped, so excluded counts distinct listed records in 1
      // to R.
      if (r == 0 || bitOf(l, r)) return;
      setBit(l, r);
      ++excluded;
    });
    // Records 1 .. record count that are not listed.
    for (unsigned k = 0; k < mapBytes; ++k) {
      uint8_t all = 0xFF;
      // Bit 0x80 of byte 0 is record 0, which is never a record.
      if (k == 0) all &= 0x7F;
      const uint32_t firstRec = k * 8;
      // Because mapBytes is (R + 8) / 8, firstRec never exceeds R and the shift is 1 to 8. With R
      // = 16, byte 2 keeps only 0x80 (record 16).
      if (firstRec + 7 > records) all &= static_cast<uint8_t>(0xFF00u >> (records - firstRec + 1));
      bitmap[k] |= static_cast<uint8_t>(all & ~l[k]);
    }
    return static_cast<uint16_t>(records - excluded);
  }
  // In the plain form a zero gap repeats a record and is counted again; the count is capped at
  // 0xFFFF.
  unsigned count = 0;
  gapValues(b, p, end, [&](uint32_t r) {
    setBit(bitmap, r);
    ++count;
  });
  return static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
}

// Whether records r - 1 and r lie in one topic.
bool sameTopic(VektBook* b, unsigned r) {
  // Record r shares the topic when it lies before the first record of the topic that follows the
  // topic of r - 1.
  const unsigned t = Vekt_rectopic(b, r - 1);
  return r < Vekt_topicrec(b, t + 1);
}

}  // namespace

// The directory gives the page and starting id. Each record's id delta is added to the running id
// until the id is reached or passed.
uint16_t Vekt_postings(VektSession* session, VektBook* b, uint16_t id, uint8_t* bitmap) {
  const DirEntry e = findEntry(b, id);
  if (!e.found) return 0;
  VektPageHold page = Vekt_holdpage(session, &b->h, e.page, b->frame);
  const uint8_t* data = page.data();
  const unsigned used = Vekt_getu16(data + kVektPostUsed);
  if (used > kVektPageSize) fail(b, VEKT_E_PAGELEN);
  const uint8_t* const usedEnd = data + used;
  const uint8_t* cursor = data + kVektPostRecords;
  uint16_t running = e.firstId;
  // Records are in increasing id order, so once the running id passes id the posting is absent, 0
  // is returned and bitmap is left untouched.
  while (cursor < usedEnd && running <= id) {
    unsigned length = 0;
    if (!Vekt_getlen(cursor, usedEnd, length)) fail(b, VEKT_E_RECWALK);
    // The record must end within the page's used length before its contents are decoded.
    if (length > static_cast<size_t>(usedEnd - cursor)) fail(b, VEKT_E_RECWALK);
    const uint8_t* const recEnd = cursor + length;
    unsigned delta = 0;
    if (!Vekt_getlen(cursor, recEnd, delta)) fail(b, VEKT_E_DECODE);
    running = static_cast<uint16_t>(running + delta);
    // The delta has been consumed, so decodePosting reads only the posting up to the record's end.
    if (running == id) return decodePosting(b, cursor, recEnd, bitmap);
    cursor = recEnd;
  }
  return 0;
}

// The word's df is not reset here; Vekt_prefilter zeroes it first. It sums each id's count, so a
// record named by two ids counts twice.
void Vekt_termlines(VektSession* session, VektBook* b, VektSearch* search, unsigned word, uint8_t* bitmap) {
  std::memset(bitmap, 0, b->recMapBytes);
  VektTermWord& tw = search->termWords[word];
  for (unsigned j = 0; j < search->idCount; ++j) {
    const VektIdEntry& e = search->ids[j];
    // Only ids of this word flagged base or part contribute postings.
    if (e.wordIndex != word || !(e.flags & (VEKT_ID_BASE | VEKT_ID_PART))) continue;
    const uint16_t n = Vekt_postings(session, b, Vekt_getu16(e.id), bitmap);
    tw.df = addDf(tw.df, n);
  }
}

uint16_t Vekt_groupfilter(VektSession* session, VektBook* b, VektSearch* search, uint8_t* const* wordBitmaps,
                          unsigned first, unsigned end, uint8_t* groupBitmap) {
  (void)session;
  const unsigned mapBytes = b->recMapBytes;
  const unsigned records = b->recordCount;
  std::memset(groupBitmap, 0, mapBytes);
  // An empty range clears groupBitmap and returns 0 without touching any word's flags or weight.
  if (end <= first) return 0;
  const unsigned n = end - first;
  if (n > kVektGroupWords) fail(b, VEKT_E_QWORDS);
  VektTermWord* w = search->termWords + first;

  // Words without ids never count toward the words a record must hold.
  unsigned needed = n;
  for (unsigned i = 0; i < n; ++i) {
    if (w[i].flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS)) {
      w[i].flags |= VEKT_TW_COMMON;
      --needed;
    } else {
      w[i].flags &= static_cast<uint8_t>(~VEKT_TW_COMMON);
    }
    if (n > 1) w[i].flags |= VEKT_TW_GROUP;
  }
  // The parts of a split word count as rare as their rarest part.
  for (unsigned i = 0; i < n;) {
    if (!(w[i].flags & VEKT_TW_SPLIT)) {
      ++i;
      continue;
    }
    unsigned j = i + 1;
    while (j < n && (w[j].flags & VEKT_TW_SPLIT) && !(w[j].flags & VEKT_TW_FIRST)) ++j;
    int16_t low = w[i].df;
    for (unsigned k = i + 1; k < j; ++k)
      if (w[k].df < low) low = w[k].df;
    for (unsigned k = i; k < j; ++k) w[k].df = low;
    i = j;
  }

  // Rarity order (stable). A word without ids sorts after every word that has
  // them, whatever their counts.
  uint32_t key[kVektGroupWords];
  unsigned order[kVektGroupWords];
  for (unsigned i = 0; i < n; ++i) {
    key[i] =
        (w[i].flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS)) ? UINT32_MAX : uint32_t(w[i].df < 0 ? 0 : w[i].df);
    order[i] = i;
  }
  // The insertion sort moves only on a strictly greater key, so it is stable. Keys {50, 7, MAX, 7}
  // give order {1, 3, 0, 2}.
  for (unsigned i = 1; i < n; ++i) {
    const unsigned o = order[i];
    unsigned j = i;
    for (; j > 0 && key[order[j - 1]] > key[o]; --j) order[j] = order[j - 1];
    order[j] = o;
  }

  // Common words: more than four times as frequent as the rarest word and in
  // more than an eighth of the records.
  uint32_t m = key[order[0]] == UINT32_MAX ? uint32_t(records) + 1 : key[order[0]];
  if (m == 0) m = 1;
  // With R = 800 and m = 10, the limit is max(40, 100) = 100, so a word with df 150 becomes
  // common.
  uint32_t limit = 4 * m;
  if (records / 8 > limit) limit = records / 8;
  const unsigned mode = search->mode;
  if ((mode == 3 || mode == 4 || mode == 5) && search->keepCommon == 0) {
    for (unsigned i = 0; i < n; ++i) {
      // Words already common, including every word without ids, are skipped so that needed drops
      // only once per word.
      if (w[i].flags & VEKT_TW_COMMON) continue;
      if (key[i] > limit) {
        w[i].flags |= VEKT_TW_COMMON;
        --needed;
      }
    }
  }
  for (unsigned i = 0; i < n; ++i) w[i].usable = static_cast<uint8_t>(needed);

  // Scan the bytes in which the rarest word occurs, and the first record of a
  // byte whose predecessor ends with the rarest word (a pair across the byte
  // boundary).
  const uint8_t* rare = wordBitmaps[order[0]];
  uint32_t count = 0;
  for (unsigned k = 0; k < mapBytes; ++k) {
    const bool whole = rare[k] != 0;
    if (!whole && !(k > 0 && (rare[k - 1] & 0x01))) continue;
    // A byte without the rarest word is scanned only at its bit 0, for a pair across the byte
    // boundary.
    const unsigned last = whole ? 7 : 0;
    for (unsigned bit = 0; bit <= last; ++bit) {
      const unsigned r = k * 8 + bit;
      if (r == 0) continue;
      if (r > records) break;
      unsigned l = 0, before = 0;
      // l counts the group's words in r, common ones included. before counts the words missing
      // from r but present in r - 1.
      for (unsigned i = 0; i < n; ++i) {
        if (bitOf(wordBitmaps[i], r))
          ++l;
        else if (bitOf(wordBitmaps[i], r - 1))
          ++before;
      }
      if (l >= needed) {
        setBit(groupBitmap, r);
        ++count;
      } else if (l > 0 && !bitOf(groupBitmap, r - 1) && l + before >= needed && sameTopic(b, r)) {
        // Words are checked rarest first, and the first word found in r - 1 or r decides which
        // record is marked. If that word lies only in r - 1, r - 1 becomes the candidate.
        unsigned pick = r;
        for (unsigned i = 0; i < n; ++i) {
          const uint8_t* bm = wordBitmaps[order[i]];
          if (bitOf(bm, r - 1)) {
            pick = r - 1;
            break;
          }
          if (bitOf(bm, r)) break;
        }
        setBit(groupBitmap, pick);
        ++count;
      }
    }
  }

  // Only the group's first word gets a weight, which Vekt_topicscore reads per group. With R =
  // 1000 and 30 candidates, q = 33 and the weight is 6.
  const uint32_t q = count ? records / count : 0;
  w[0].weight = static_cast<uint8_t>(count ? Vekt_bitlen(q) : 1);
  return static_cast<uint16_t>(count);
}

uint16_t Vekt_prefilter(VektSession* session, VektBook* b, VektSearch* search) {
  const unsigned mapBytes = b->recMapBytes;
  std::free(search->hitBits);
  search->hitBits = nullptr;
  search->hitBits = static_cast<uint8_t*>(Vekt_alloc(session, b->frame, mapBytes));
  Bitmap group = newMap(b);
  Bitmap words[kVektGroupWords];
  uint8_t* maps[kVektGroupWords] = {};

  uint32_t total = 0;
  unsigned start = 0;
  const unsigned count = search->termWordCount;
  for (unsigned i = 0; i < count; ++i) {
    // Positions are relative to the group's first word, so maps[0..] line up with the group's
    // words as Vekt_groupfilter expects. The word bitmaps are allocated once and reused by later
    // groups.
    const unsigned pos = i - start;
    if (pos >= kVektGroupWords) fail(b, VEKT_E_QWORDS);
    if (!words[pos]) {
      words[pos] = newMap(b);
      maps[pos] = words[pos].get();
    }
    std::memset(maps[pos], 0, mapBytes);
    VektTermWord& tw = search->termWords[i];
    tw.df = 0;
    if (tw.flags & (VEKT_TW_LONEWILD | VEKT_TW_NOIDS)) {
      tw.flags |= VEKT_TW_COMMON;
      // A word without ids gets a df of R + 1, capped at 0x7FFF, and no bitmap bits.
      tw.df = addDf(0, uint32_t(b->recordCount) + 1);
    } else {
      Vekt_termlines(session, b, search, i, maps[pos]);
    }
    // The group closes at the last word or when the next word belongs to another group.
    if (i + 1 == count || search->termWords[i + 1].group != tw.group) {
      total += Vekt_groupfilter(session, b, search, maps, start, i + 1, group.get());
      for (unsigned k = 0; k < mapBytes; ++k) search->hitBits[k] |= group.get()[k];
      start = i + 1;
    }
  }
  return static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
}

int Vekt_evalterm(VektSession* session, VektBook* b, VektSearch* search, uint16_t hitLimit, uint16_t* hitsOut,
                  uint8_t* topicBits) {
  Vekt_termids(b, search);
  // With no ids, the ranking state and hit bitmap are still reset, so later ranking reads no hits
  // from an earlier term.
  if (search->idCount == 0) {
    std::free(search->hitBits);
    search->hitBits = nullptr;
    search->hitBits = static_cast<uint8_t*>(Vekt_alloc(session, b->frame, b->recMapBytes));
    Vekt_rankinit(session, b, search);
    *hitsOut = 0;
    return 0;
  }
  Vekt_sortids(b, search);
  const uint16_t candidates = Vekt_prefilter(session, b, search);
  // The ranking is reset before the early return, so the hit list is empty while *hitsOut reports
  // the candidate count.
  if (search->filterCount != 0 && hitLimit != 0 && hitLimit < candidates && !search->library) {
    Vekt_rankinit(session, b, search);
    *hitsOut = candidates;
    return VEKT_E_HITLIMIT;
  }
  // The result is the largest term weight. Every group's first word was given a weight of at least
  // 1, so 0 means no term word carries one.
  if (Vekt_rankinit(session, b, search) == 0) {
    *hitsOut = 0;
    return 0;
  }
  const int r = Vekt_ranktopics(session, b, search, topicBits);
  if (r != 0) {
    *hitsOut = 0;
    return r;
  }
  *hitsOut = search->hitCount;
  return 0;
}
