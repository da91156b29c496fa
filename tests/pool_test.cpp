// The page pool: reuse order against a reference model, the FIFO of kept
// pages, page maps with overflow pages, page reads and the held-page guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>

#include "pool_fixture.h"
#include "storage/frame.h"
#include "storage/handles.h"
#include "storage/session.h"

namespace {

using namespace poolfix;

std::vector<uint16_t> ringOrder(const VektSession* s) {
  std::vector<uint16_t> order;
  const size_t cap = s->descTable.size();
  for (uint16_t cur = s->ringHead; cur && order.size() <= cap;) {
    order.push_back(cur);
    cur = static_cast<uint16_t>(s->desc[cur].ringNext);
    if (cur == s->ringHead) break;
  }
  return order;
}

std::vector<uint16_t> fifoOrder(const VektSession* s) {
  std::vector<uint16_t> order;
  const size_t cap = s->descTable.size();
  for (uint16_t cur = s->fifoHead; cur && order.size() <= cap; cur = s->desc[cur].fifoNext)
    order.push_back(cur);
  return order;
}

// Structural checks that hold after every pool operation.
::testing::AssertionResult poolConsistent(VektSession* s, VektHandle* h) {
  const size_t cap = s->descTable.size();
  if (s->nextAppend < 1 || s->nextAppend > s->bufLimit + 1)
    return ::testing::AssertionFailure() << "next append " << s->nextAppend;
  for (unsigned i = 1; i < s->nextAppend; ++i)
    if (!s->desc[i].buffer) return ::testing::AssertionFailure() << "slot " << i << " has no buffer";

  // Ring: a closed doubly linked circle of count members, no kept page in it.
  std::set<uint16_t> inRing;
  if (s->ringHead == 0) {
    if (s->ringCount != 0) return ::testing::AssertionFailure() << "count without head";
  } else {
    uint16_t cur = s->ringHead;
    do {
      const VektBufDesc& d = s->desc[cur];
      const auto next = static_cast<uint16_t>(d.ringNext);
      if (next == 0 || s->desc[next].ringPrev != cur)
        return ::testing::AssertionFailure() << "ring link broken at " << cur;
      if (d.type == VEKT_BUF_KEPT) return ::testing::AssertionFailure() << "kept page " << cur << " in ring";
      if (!inRing.insert(cur).second || inRing.size() > cap)
        return ::testing::AssertionFailure() << "ring loops";
      cur = next;
    } while (cur != s->ringHead);
    if (inRing.size() != s->ringCount)
      return ::testing::AssertionFailure()
             << "ring count " << s->ringCount << " but " << inRing.size() << " members";
  }
  for (unsigned i = 1; i < s->nextAppend; ++i)
    if ((s->desc[i].ringNext != 0) != (inRing.count(uint16_t(i)) == 1))
      return ::testing::AssertionFailure() << "slot " << i << " has ring links outside the ring";

  // FIFO: exactly the kept pages, none of them in the ring, tail is last.
  const auto fifo = fifoOrder(s);
  if (fifo.size() > cap) return ::testing::AssertionFailure() << "FIFO loops";
  if ((s->fifoHead == 0) != (s->fifoTail == 0) || (!fifo.empty() && fifo.back() != s->fifoTail))
    return ::testing::AssertionFailure() << "FIFO head/tail disagree";
  std::set<uint16_t> inFifo(fifo.begin(), fifo.end());
  for (unsigned i = 1; i < s->nextAppend; ++i) {
    const bool kept = s->desc[i].type == VEKT_BUF_KEPT;
    if (kept != (inFifo.count(uint16_t(i)) == 1))
      return ::testing::AssertionFailure()
             << "slot " << i << " kept=" << kept << " but FIFO membership differs";
  }

  // Map and descriptors point at each other.
  if (h) {
    for (unsigned p = 1; p <= h->pageCount && p <= 4000; ++p) {
      uint16_t code = 0;
      const uint16_t slot = Vekt_mapget(s, h, p, &code);
      if (code) return ::testing::AssertionFailure() << "mapget " << p << " code " << code;
      if (slot && (s->desc[slot].owner != h->slot || s->desc[slot].page != p))
        return ::testing::AssertionFailure()
               << "page " << p << " maps to slot " << slot << " that records another page";
    }
    for (unsigned i = 1; i < s->nextAppend; ++i) {
      const VektBufDesc& d = s->desc[i];
      if (d.owner != h->slot) continue;
      uint16_t code = 0;
      if (Vekt_mapget(s, h, d.page, &code) != i)
        return ::testing::AssertionFailure()
               << "slot " << i << " records page " << d.page << " not mapped back";
    }
  }
  return ::testing::AssertionSuccess();
}

class Pool : public ::testing::Test {
 protected:
  void SetUp() override { openSession(50); }
  void TearDown() override {
    closeOwner(owner);
    if (s) {
      EXPECT_EQ(Vekt_Sessclose(s), 0);
    }
  }
  void openSession(int kb) {
    writeIdentityTable(dir.file("oxaw850.tab"));
    ASSERT_EQ(Vekt_Sessopen(kb, 850, dir.file("oxaw*.tab").c_str(), 0, &s), 0);
  }
  // A handle on a file of `filePages` pages whose map admits `pageCount`.
  void makeFileOwner(unsigned filePages, unsigned pageCount, const std::vector<unsigned>& marked) {
    writeMarkedFile(dir.file("book.bin"), filePages, marked);
    owner = makeOwner(s, dir.file("book.bin"), pageCount);
    ASSERT_NE(owner, nullptr);
  }
  uint16_t slotOf(unsigned page) {
    uint16_t code = 0;
    const uint16_t slot = Vekt_mapget(s, &owner->h, page, &code);
    EXPECT_EQ(code, 0);
    return slot;
  }
  uint8_t* get(unsigned page, uint8_t type = VEKT_BUF_DATA) {
    uint16_t code = 0;
    uint8_t* data = Vekt_pageget(s, &owner->h, page, type, &code);
    EXPECT_EQ(code, 0) << "page " << page;
    return data;
  }
  void rel(unsigned page) {
    uint16_t code = 0;
    Vekt_pagerel(s, &owner->h, page, &code);
    EXPECT_EQ(code, 0) << "page " << page;
  }

  ScratchDir dir;
  VektSession* s = nullptr;
  PageOwner* owner = nullptr;
};

std::vector<unsigned> allPages(unsigned n) {
  std::vector<unsigned> v;
  for (unsigned p = 1; p <= n; ++p) v.push_back(p);
  return v;
}

// ---- Reuse order, worked by hand on a 50 KB pool ----------------------------
// Slot 1 is the table file's handle page, slot 2 the test's handle page, and
// slots 3 to 11 are the nine buffers left for pages.

TEST_F(Pool, ReleasedPagesAreReusedOldestFirstAndFreedOnesAtOnce) {
  makeFileOwner(20, 20, allPages(20));
  for (unsigned p = 1; p <= 9; ++p) {
    uint8_t* data = get(p);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(markOf(data), p);
    EXPECT_EQ(slotOf(p), p + 2);
  }
  rel(3);
  rel(1);
  rel(2);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{5, 3, 4}));

  // No buffer left to allocate: the oldest released page (3) makes room.
  EXPECT_EQ(markOf(get(10)), 10u);
  EXPECT_EQ(slotOf(10), 5);
  EXPECT_EQ(slotOf(3), 0);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{3, 4}));

  // A cache hit takes the page out of the ring; releasing it makes it newest.
  EXPECT_EQ(markOf(get(1)), 1u);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{4}));
  rel(1);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{4, 3}));

  // A freed buffer is the very next one reused, ahead of older ones.
  uint16_t code = 0;
  Vekt_buffree(s, slotOf(1), &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(slotOf(1), 0);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{3, 4}));
  EXPECT_EQ(markOf(get(11)), 11u);
  EXPECT_EQ(slotOf(11), 3);
  EXPECT_EQ(slotOf(2), 4);  // still cached
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

TEST_F(Pool, KeptPagesWaitInTheFifoUntilTheRingRunsLow) {
  makeFileOwner(20, 20, allPages(20));
  for (unsigned p = 1; p <= 4; ++p) ASSERT_NE(get(p, VEKT_BUF_KEPT), nullptr);
  EXPECT_EQ(fifoOrder(s), (std::vector<uint16_t>{3, 4, 5, 6}));
  for (unsigned p = 5; p <= 9; ++p) ASSERT_NE(get(p), nullptr);
  rel(5);  // slot 7
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{7}));

  // One buffer in the ring: four kept pages move behind it first, then the
  // oldest (page 5) is reused.
  EXPECT_EQ(markOf(get(10)), 10u);
  EXPECT_EQ(slotOf(10), 7);
  EXPECT_TRUE(fifoOrder(s).empty());
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{3, 4, 5, 6}));
  for (uint16_t slot = 3; slot <= 6; ++slot) EXPECT_EQ(s->desc[slot].type, VEKT_BUF_DATA);
  EXPECT_EQ(slotOf(1), 3);  // still cached

  // Read again as a kept page, a drained page goes back to the FIFO: its
  // reader never releases it, so it must not stay out of both lists.
  EXPECT_EQ(markOf(get(1, VEKT_BUF_KEPT)), 1u);
  EXPECT_EQ(fifoOrder(s), (std::vector<uint16_t>{3}));
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{4, 5, 6}));
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

TEST_F(Pool, KeptPagesBeyondAQuarterOfThePoolJoinTheRing) {
  makeFileOwner(20, 20, allPages(20));
  ASSERT_EQ(s->bufLimit, 11u);  // a quarter is 2: the FIFO keeps four
  for (unsigned p = 1; p <= 4; ++p) ASSERT_NE(get(p, VEKT_BUF_KEPT), nullptr);
  EXPECT_TRUE(ringOrder(s).empty());
  // A fifth kept page sends the oldest (page 1) to the ring, still cached.
  ASSERT_NE(get(5, VEKT_BUF_KEPT), nullptr);
  EXPECT_EQ(fifoOrder(s), (std::vector<uint16_t>{4, 5, 6, 7}));
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{3}));
  EXPECT_EQ(s->desc[3].type, VEKT_BUF_DATA);
  EXPECT_EQ(slotOf(1), 3);
  // Read again as a kept page, it comes back to the FIFO's end and the
  // oldest kept page goes in its place.
  EXPECT_EQ(markOf(get(1, VEKT_BUF_KEPT)), 1u);
  EXPECT_EQ(fifoOrder(s), (std::vector<uint16_t>{5, 6, 7, 3}));
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{4}));
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

TEST_F(Pool, ReleasingLeavesWorkAndKeptPagesWithTheirHolder) {
  makeFileOwner(20, 20, allPages(20));
  ASSERT_NE(get(1, VEKT_BUF_WORK), nullptr);
  ASSERT_NE(get(2, VEKT_BUF_KEPT), nullptr);
  rel(1);
  rel(2);
  rel(3);  // never read: nothing to release
  EXPECT_TRUE(ringOrder(s).empty());
  EXPECT_EQ(fifoOrder(s), (std::vector<uint16_t>{4}));
  // A data-page request for a page held as a work page leaves it held.
  ASSERT_NE(get(1), nullptr);
  rel(1);
  EXPECT_TRUE(ringOrder(s).empty());
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

TEST_F(Pool, ExhaustedPoolReportsNoBufferAndKeepsItsState) {
  makeFileOwner(20, 20, allPages(20));
  for (unsigned p = 1; p <= 9; ++p) ASSERT_NE(get(p), nullptr);
  uint16_t code = 0;
  EXPECT_EQ(Vekt_pageget(s, &owner->h, 10, VEKT_BUF_DATA, &code), nullptr);
  EXPECT_EQ(code, VEKT_E_POOLMEM);
  EXPECT_EQ(slotOf(10), 0);
  EXPECT_EQ(Vekt_bufget(s, VEKT_BUF_CALLER, &code), 0);
  EXPECT_EQ(code, VEKT_E_POOLMEM);
  EXPECT_TRUE(poolConsistent(s, &owner->h));
  rel(4);
  EXPECT_EQ(markOf(get(10)), 10u);
  EXPECT_EQ(slotOf(10), 6);
}

// ---- Reference model ---------------------------------------------------------
// An independent list-based account of the reuse rules: a new buffer while the
// limit allows and the ring's head is still caching a page; a freed head
// first; when the ring runs below four, up to four kept pages join its newest
// end before its oldest member is taken; more kept pages than a quarter of
// the limit (at least four) send the oldest to the ring's newest end.

struct Model {
  struct Buf {
    uint8_t type = 0;
    unsigned page = 0;  // of the test handle; 0 = none
  };
  unsigned limit = 0;
  unsigned nextAppend = 0;
  std::deque<uint16_t> ring;  // front = oldest
  std::deque<uint16_t> fifo;
  std::map<unsigned, uint16_t> map;
  std::map<uint16_t, Buf> bufs;

  void ringPut(uint16_t slot) {
    ring.erase(std::remove(ring.begin(), ring.end(), slot), ring.end());
    ring.push_back(slot);
  }
  void ringOut(uint16_t slot) { ring.erase(std::remove(ring.begin(), ring.end(), slot), ring.end()); }
  void drain(int n) {
    while (n != 0 && !fifo.empty()) {
      const uint16_t slot = fifo.front();
      fifo.pop_front();
      bufs[slot].type = VEKT_BUF_DATA;
      ringPut(slot);
      if (n > 0) --n;
    }
  }
  void keep(uint16_t slot) {
    fifo.push_back(slot);
    if (fifo.size() > std::max(4u, limit / 4)) drain(1);
  }
  // 0 when the pool has nothing to give.
  uint16_t bufget(uint8_t type) {
    uint16_t slot = 0;
    const bool headFree = !ring.empty() && bufs[ring.front()].page == 0;
    if (!headFree && nextAppend <= limit) {
      slot = static_cast<uint16_t>(nextAppend++);
      bufs[slot] = Buf{};
    }
    if (!slot) {
      if (ring.size() < 4) drain(4);
      if (ring.empty()) return 0;
      slot = ring.front();
      ring.pop_front();
    }
    Buf& b = bufs[slot];
    if (b.page) map.erase(b.page);
    b.page = 0;
    b.type = type;
    if (type == VEKT_BUF_KEPT) keep(slot);
    return slot;
  }
  uint16_t getpage(unsigned page, uint8_t type) {
    if (auto it = map.find(page); it != map.end()) {
      Buf& b = bufs[it->second];
      if (b.type == VEKT_BUF_DATA) {
        ringOut(it->second);
        if (type == VEKT_BUF_KEPT) {
          b.type = VEKT_BUF_KEPT;
          keep(it->second);
        }
      }
      return it->second;
    }
    const uint16_t slot = bufget(type);
    if (slot) {
      bufs[slot].page = page;
      map[page] = slot;
    }
    return slot;
  }
  void relpage(unsigned page) {
    if (auto it = map.find(page); it != map.end() && bufs[it->second].type == VEKT_BUF_DATA)
      ringPut(it->second);
  }
  void free(uint16_t slot) {
    Buf& b = bufs[slot];
    if (b.page) map.erase(b.page);
    b.page = 0;
    ringPut(slot);
    ringOut(slot);
    ring.push_front(slot);
  }
};

TEST_F(Pool, RandomCallsFollowTheReferenceModel) {
  constexpr unsigned kPages = 40;
  makeFileOwner(kPages, kPages, allPages(kPages));
  Model m;
  m.limit = s->bufLimit;
  ASSERT_EQ(m.limit, 11u);
  m.nextAppend = s->nextAppend;
  ASSERT_EQ(m.nextAppend, 3u);  // table file and test handle pages
  ASSERT_TRUE(ringOrder(s).empty());
  ASSERT_TRUE(fifoOrder(s).empty());

  std::mt19937 rng(20261212);
  std::vector<uint16_t> callerBufs;
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int step = 0; step < 5000; ++step) {
    const unsigned op = static_cast<unsigned>(pick(100));
    const unsigned page = 1 + static_cast<unsigned>(pick(kPages));
    std::string what;
    uint16_t code = 0;
    if (op < 50) {
      const uint8_t type = op < 35 ? VEKT_BUF_DATA : VEKT_BUF_KEPT;
      what = "get " + std::to_string(page) + " type " + std::to_string(type);
      const uint16_t want = m.getpage(page, type);
      uint8_t* data = Vekt_pageget(s, &owner->h, page, type, &code);
      if (want) {
        ASSERT_EQ(code, 0) << what << " at step " << step;
        ASSERT_EQ(data, s->desc[want].buffer) << what << " at step " << step;
        ASSERT_EQ(markOf(data), page) << what << " at step " << step;
      } else {
        ASSERT_EQ(code, VEKT_E_POOLMEM) << what << " at step " << step;
        ASSERT_EQ(data, nullptr);
      }
    } else if (op < 80) {
      what = "release " + std::to_string(page);
      m.relpage(page);
      Vekt_pagerel(s, &owner->h, page, &code);
      ASSERT_EQ(code, 0) << what << " at step " << step;
    } else if (op < 87) {
      std::vector<uint16_t> data;
      for (const auto& [p, slot] : m.map)
        if (m.bufs[slot].type == VEKT_BUF_DATA) data.push_back(slot);
      if (data.empty()) continue;
      const uint16_t slot = data[pick(data.size())];
      what = "free slot " + std::to_string(slot);
      m.free(slot);
      Vekt_buffree(s, slot, &code);
      ASSERT_EQ(code, 0) << what << " at step " << step;
    } else if (op < 92) {
      if (callerBufs.size() >= 3) continue;
      what = "getbuf";
      const uint16_t want = m.bufget(VEKT_BUF_CALLER);
      const int got = Vekt_Getbuf(s);
      if (want) {
        ASSERT_EQ(got, want) << what << " at step " << step;
        callerBufs.push_back(want);
      } else {
        ASSERT_EQ(got, -VEKT_E_POOLMEM) << what << " at step " << step;
      }
    } else if (op < 98) {
      if (callerBufs.empty()) continue;
      const size_t i = pick(callerBufs.size());
      const uint16_t slot = callerBufs[i];
      callerBufs.erase(callerBufs.begin() + static_cast<long>(i));
      what = "freebuf " + std::to_string(slot);
      m.free(slot);
      ASSERT_EQ(Vekt_Freebuf(s, slot), 0) << what << " at step " << step;
    } else {
      what = "drain";
      m.drain(-1);
      Vekt_fifodrain(s, -1, &code);
      ASSERT_EQ(code, 0);
    }

    ASSERT_TRUE(poolConsistent(s, &owner->h)) << "after " << what << " at step " << step;
    ASSERT_EQ(s->nextAppend, m.nextAppend) << "after " << what << " at step " << step;
    ASSERT_EQ(ringOrder(s), std::vector<uint16_t>(m.ring.begin(), m.ring.end()))
        << "after " << what << " at step " << step;
    ASSERT_EQ(fifoOrder(s), std::vector<uint16_t>(m.fifo.begin(), m.fifo.end()))
        << "after " << what << " at step " << step;
    for (unsigned p = 1; p <= kPages; ++p) {
      auto it = m.map.find(p);
      ASSERT_EQ(slotOf(p), it == m.map.end() ? 0 : it->second)
          << "page " << p << " after " << what << " at step " << step;
    }
    for (const auto& [slot, b] : m.bufs)
      ASSERT_EQ(s->desc[slot].type, b.type) << "slot " << slot << " at step " << step;
  }
}

// ---- Page maps -----------------------------------------------------------------

TEST_F(Pool, PagesBeyondTheDirectSlotsUseOverflowMapPages) {
  // 2148 = 100 direct + 2047 in the first overflow page + 1.
  const std::vector<unsigned> marked = {1, 100, 101, 2147, 2148, 2200};
  makeFileOwner(2200, 2200, marked);
  for (unsigned p : marked) EXPECT_EQ(markOf(get(p)), p);
  VektHandle& h = owner->h;
  EXPECT_EQ(h.mapDirect[0], slotOf(1));
  EXPECT_EQ(h.mapDirect[99], slotOf(100));
  ASSERT_NE(h.mapOverflow, 0);
  const auto* first = reinterpret_cast<const uint16_t*>(s->desc[h.mapOverflow].buffer);
  EXPECT_EQ(s->desc[h.mapOverflow].type, VEKT_BUF_WORK);
  EXPECT_EQ(first[1], slotOf(101));
  EXPECT_EQ(first[2047], slotOf(2147));
  ASSERT_NE(first[0], 0);
  const auto* second = reinterpret_cast<const uint16_t*>(s->desc[first[0]].buffer);
  EXPECT_EQ(second[1], slotOf(2148));
  EXPECT_EQ(second[53], slotOf(2200));
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(slotOf(102), 0);
  EXPECT_TRUE(poolConsistent(s, &h));

  // Freeing the whole map gives back every page and both overflow pages.
  uint16_t code = 0;
  Vekt_pagesrel(s, &h, 1, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(h.mapOverflow, 0);
  for (unsigned p : marked) EXPECT_EQ(slotOf(p), 0);
  EXPECT_EQ(ringOrder(s).size(), marked.size() + 2);
  EXPECT_TRUE(poolConsistent(s, &h));
}

TEST_F(Pool, ReleasingAllPagesKeepsTheMapUsable) {
  makeFileOwner(2200, 2200, {5, 2150});
  ASSERT_NE(get(5), nullptr);
  ASSERT_NE(get(2150), nullptr);
  const uint16_t overflow = owner->h.mapOverflow;
  uint16_t code = 0;
  Vekt_pagesrel(s, &owner->h, 0, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{slotOf(5), slotOf(2150)}));
  EXPECT_EQ(owner->h.mapOverflow, overflow);
  EXPECT_EQ(markOf(get(2150)), 2150u);  // still a cache hit
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

TEST_F(Pool, PageNumbersOutsideTheFileAreRefused) {
  makeFileOwner(2200, 2200, {});
  VektHandle& h = owner->h;
  struct Case {
    unsigned page;
    uint16_t lookup, store, read;
  } cases[] = {
      {0, VEKT_E_MAPZERO, VEKT_E_MAPSETZERO, VEKT_E_PAGE0},
      {2201, VEKT_E_MAPHIGH, VEKT_E_MAPSETHIGH, VEKT_E_PAGEHIGH},
      {70000, VEKT_E_MAPHIGH, VEKT_E_MAPSETHIGH, VEKT_E_PAGEHIGH},
  };
  uint16_t code = 0;
  const uint16_t spare = Vekt_bufget(s, VEKT_BUF_DATA, &code);
  ASSERT_EQ(code, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(Vekt_mapget(s, &h, c.page, &code), 0);
    EXPECT_EQ(code, c.lookup) << c.page;
    Vekt_mapset(s, &h, c.page, spare, &code);
    EXPECT_EQ(code, c.store) << c.page;
    EXPECT_EQ(Vekt_pageread(s, &h, c.page, spare), c.read) << c.page;
    EXPECT_EQ(Vekt_pageget(s, &h, c.page, VEKT_BUF_DATA, &code), nullptr);
    EXPECT_EQ(code, c.lookup) << c.page;
  }
  EXPECT_EQ(h.mapOverflow, 0);
  EXPECT_TRUE(poolConsistent(s, &h));
}

// ---- Page reads ----------------------------------------------------------------

TEST_F(Pool, PagesAreReadAfterTheBlocksBeforePageOneAtTheByteOffset) {
  // Book at byte 1000 of its container, two blocks before page 1: page 3
  // starts at 1000 + (2 + 3 - 1) * 4096.
  const std::string path = dir.file("container.bin");
  {
    std::vector<uint8_t> data(1000 + 8 * 4096);
    const size_t at = 1000 + 4 * 4096;
    data[at + 3] = 3;
    data[at - 1] = 0xEE;  // the byte before must not be read
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    std::fclose(f);
  }
  owner = makeOwner(s, path, 6);
  ASSERT_NE(owner, nullptr);
  owner->h.offset = 1000;
  owner->h.blocksBefore = 2;
  // The file is opened by its path when the first page is read.
  uint8_t* data = get(3);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(markOf(data), 3u);
  EXPECT_NE(owner->h.file, nullptr);
}

TEST_F(Pool, FailedReadsGiveTheirBufferBack) {
  makeFileOwner(5, 10, allPages(5));  // the map admits more pages than the file has
  ASSERT_NE(get(1), nullptr);
  const uint16_t appendBefore = s->nextAppend;
  uint16_t code = 0;
  EXPECT_EQ(Vekt_pageget(s, &owner->h, 7, VEKT_BUF_DATA, &code), nullptr);
  EXPECT_EQ(code, VEKT_E_SHORTREAD);
  EXPECT_EQ(Vekt_pageget(s, &owner->h, 8, VEKT_BUF_KEPT, &code), nullptr);
  EXPECT_EQ(code, VEKT_E_SHORTREAD);
  EXPECT_EQ(slotOf(7), 0);
  EXPECT_EQ(slotOf(8), 0);
  EXPECT_TRUE(fifoOrder(s).empty());
  // The buffer went to the ring as the next to be reused.
  ASSERT_EQ(ringOrder(s).size(), 1u);
  EXPECT_EQ(s->desc[s->ringHead].owner, 0);
  EXPECT_EQ(markOf(get(2)), 2u);
  EXPECT_EQ(s->nextAppend, appendBefore + 1);
  EXPECT_TRUE(poolConsistent(s, &owner->h));

  // A file that cannot be reopened.
  closeOwner(owner);
  std::strncpy(owner->pathText, dir.file("gone.bin").c_str(), sizeof owner->pathText - 1);
  EXPECT_EQ(Vekt_pageget(s, &owner->h, 3, VEKT_BUF_DATA, &code), nullptr);
  EXPECT_EQ(code, VEKT_E_REOPEN);
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

// ---- Damaged bookkeeping is reported, not followed -----------------------------

TEST_F(Pool, DamagedDescriptorsAreReportedByUnmapping) {
  makeFileOwner(20, 20, allPages(20));
  ASSERT_NE(get(1), nullptr);
  uint16_t code = 0;
  const uint16_t caller = Vekt_bufget(s, VEKT_BUF_CALLER, &code);
  ASSERT_EQ(code, 0);
  struct Case {
    int16_t owner;
    uint16_t page;
    uint16_t code;
  } cases[] = {
      {0, 0, 0},
      {0, 4, VEKT_E_PAGENOOWNER},
      {owner->h.slot, 0, VEKT_E_OWNERNOPAGE},
      {static_cast<int16_t>(caller), 4, VEKT_E_OWNERMISSING},  // not a handle page
      {owner->h.slot, 1, VEKT_E_MAPBACK},                      // page 1 is mapped elsewhere
      {owner->h.slot, 2, VEKT_E_MAPBACK},                      // page 2 not mapped
  };
  for (const auto& c : cases) {
    s->desc[caller].owner = c.owner;
    s->desc[caller].page = c.page;
    EXPECT_EQ(Vekt_bufunmap(s, caller), c.code) << c.owner << "/" << c.page;
  }
  s->desc[caller].owner = 0;
  s->desc[caller].page = 0;
  EXPECT_EQ(Vekt_bufunmap(s, 0), VEKT_E_UNMAP0);
  EXPECT_EQ(slotOf(1), 3);
}

TEST_F(Pool, DamagedRingIsReported) {
  makeFileOwner(20, 20, allPages(20));
  ASSERT_NE(get(1), nullptr);
  ASSERT_NE(get(2, VEKT_BUF_KEPT), nullptr);
  uint16_t code = 0;
  EXPECT_EQ(Vekt_ringput(s, slotOf(2)), VEKT_E_KEPTRING);

  rel(1);
  s->ringCount = 0;
  EXPECT_EQ(Vekt_bufget(s, VEKT_BUF_DATA, &code), 0);
  EXPECT_EQ(code, VEKT_E_RINGHEAD);
  s->ringCount = 2;
  EXPECT_EQ(Vekt_ringout(s, slotOf(1)), VEKT_E_RINGHEADOUT);
  s->ringCount = 1;
  s->ringHead = 0;
  EXPECT_EQ(Vekt_bufget(s, VEKT_BUF_DATA, &code), 0);
  EXPECT_EQ(code, VEKT_E_RINGCOUNT);
  s->ringCount = 0;

  rel(1);
  ASSERT_NE(get(3), nullptr);
  rel(3);
  s->ringCount = 1;
  EXPECT_EQ(Vekt_ringout(s, slotOf(3)), VEKT_E_RINGZERO);
  s->ringCount = 1;  // the ring holds page 1's buffer again
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

// ---- Held pages -------------------------------------------------------------------

TEST_F(Pool, HeldPagesAreReleasedWhenACallUnwinds) {
  makeFileOwner(20, 20, allPages(20));
  VektFrame frame;
  ::testing::internal::CaptureStderr();
  const int result = Vekt_framed(frame, "Vekt_Getln", [&] {
    VektPageHold hold = Vekt_holdpage(s, &owner->h, 3, frame);
    EXPECT_EQ(markOf(hold.data()), 3u);
    EXPECT_TRUE(ringOrder(s).empty());
    Vekt_raise(s, VEKT_E_PAGELEN, frame);
    return 0;
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Getln : -12013");
  EXPECT_EQ(result, -VEKT_E_PAGELEN);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{slotOf(3)}));

  // A page that cannot be held raises its pool code on the frame.
  ::testing::internal::CaptureStderr();
  const int beyond = Vekt_framed(frame, "Vekt_Setln", [&] {
    VektPageHold hold = Vekt_holdpage(s, &owner->h, 21, frame);
    ADD_FAILURE() << "page 21 was handed out";
    return 0;
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VEKT Error: Vekt_Setln : -12117");
  EXPECT_EQ(beyond, -VEKT_E_MAPHIGH);

  // keep() hands the page on: it stays out of the ring.
  {
    VektPageHold hold = Vekt_holdpage(s, &owner->h, 4, frame);
    hold.keep();
  }
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{slotOf(3)}));
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

// ---- Book-facing wrappers ----------------------------------------------------------

TEST_F(Pool, GetpageAndRelpageServeOnlyLiveBooksOfTheSession) {
  makeFileOwner(20, 20, allPages(20));
  auto* book = reinterpret_cast<VektBook*>(owner);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Getpage(s, book, 2), nullptr);
  EXPECT_EQ(Vekt_Relpage(s, book, 2), -VEKT_E_NOSESSION);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VEKT Error:  : 12001VEKT Error:  : 12001");

  Vekt_liveadd(VektKind::Book, book, s);
  uint8_t* data = Vekt_Getpage(s, book, 2);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(markOf(data), 2u);
  EXPECT_EQ(Vekt_Relpage(s, book, 2), 0);
  EXPECT_EQ(ringOrder(s), (std::vector<uint16_t>{slotOf(2)}));
  EXPECT_EQ(Vekt_Getpage(s, book, 0), nullptr);
  EXPECT_EQ(Vekt_Getpage(s, book, 21), nullptr);
  EXPECT_EQ(Vekt_Relpage(s, book, 21), -VEKT_E_MAPHIGH);

  // Another session's pool is never used for this book.
  VektSession* other = nullptr;
  ASSERT_EQ(Vekt_Sessopen(50, 850, dir.file("oxaw*.tab").c_str(), 0, &other), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Vekt_Getpage(other, book, 2), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VEKT Error:  : 12001");
  EXPECT_EQ(Vekt_Sessclose(other), 0);
  EXPECT_TRUE(poolConsistent(s, &owner->h));
}

}  // namespace
