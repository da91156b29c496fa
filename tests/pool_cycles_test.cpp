// A book opened, searched, walked and closed again and again gives the page
// pool back exactly as it found it: every page a search takes (relation
// descriptors, partner and posting pages, text pages, line caches) goes back
// at close. The plug-in's pool has 49 buffers, so one page lost per document
// would soon stop every search.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "book_postings.h"
#include "storage/session.h"
#include "term_fixture.h"

namespace {

// What the pool holds: how many buffers it has given out, how many wait in
// its ring and in the FIFO of kept pages, and every buffer's type and the
// file page it holds. The order in which free buffers are reused may change
// from cycle to cycle; the buffers may not.
using SlotState = std::tuple<bool, uint8_t, int16_t, uint16_t>;  // buffer, type, owner, page
struct PoolState {
  uint16_t nextAppend, ringCount, fifoCount;
  std::vector<SlotState> slots;  // sorted
  bool operator==(const PoolState&) const = default;
};

void PrintTo(const PoolState& p, std::ostream* os) {
  *os << "buffers " << p.nextAppend - 1 << ", ring " << p.ringCount << ", fifo " << p.fifoCount << ", slots "
      << testing::PrintToString(p.slots);
}

PoolState poolOf(const VektSession* s) {
  PoolState p{s->nextAppend, s->ringCount, 0, {}};
  for (uint16_t at = s->fifoHead; at && p.fifoCount <= s->descTable.size(); at = s->descTable[at].fifoNext)
    ++p.fifoCount;
  for (const VektBufDesc& d : s->descTable)
    p.slots.emplace_back(d.buffer != nullptr, d.type, d.owner, d.page);
  std::sort(p.slots.begin(), p.slots.end());
  return p;
}

class PoolCycles : public termfix::TermTest {};

TEST_F(PoolCycles, OpenSearchCloseTwentyTimesLeavesThePoolAsItWas) {
  ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  testkit::BookModel m;
  const char16_t* texts[] = {u"walk the dog", u"we walked far", u"walking home", u"a stroll", u"the dog"};
  for (unsigned t = 0; t < std::size(texts); ++t)
    m.topics.push_back(testkit::makeTopic(std::u16string(1, char16_t(u'1' + t)), u"t", {texts[t]}));
  testkit::Book written = testkit::writeBook(m);
  testkit::BookTables tables;
  tables.relations = {{u"walk", u"walked"}, {u"walking", u"walk"}};
  tables.partners = {{u"walk", u"stroll"}};
  testkit::addTables(written, tables);
  testkit::addPostings(written);
  const std::string path = save(written, "cycles.bk");

  const std::u16string queries[] = {u"walk", u"walk & dog", u"walked | stroll"};
  auto cycle = [&] {
    VektBook* b = nullptr;
    ASSERT_EQ(Vekt_Bopen(session_, path.c_str(), &b, nullptr), 0);
    for (const auto& q : queries) {
      for (uint8_t rank : {0, 1}) {
        VektQuery query{};
        query.text = reinterpret_cast<const VektWchar*>(q.c_str());
        query.mode = 3;  // relations and partners are looked up
        query.where = 255;
        query.rank = rank;
        query.combine = 1;
        uint16_t count = 0, extra1 = 0;
        uint32_t extra2 = 0;
        VektSearch* s = nullptr;
        ASSERT_EQ(Vekt_Search(b, &query, nullptr, 0, &count, &s, 0, nullptr, u'h', &extra1, &extra2), 0);
        ASSERT_NE(s, nullptr);
        ASSERT_GT(count, 0);
        // Walk every hit topic and its hit lines, as the viewer does to
        // highlight them.
        int lines = 0;
        for (uint16_t restart = 1; Vekt_Nxtht(b, s, restart, 1) == 0 && lines < 50; restart = 0) {
          while (Vekt_Nxthl(b, s, 1) == 0 && lines < 50) {
            VektWchar line[VEKT_LINE_UNITS];
            uint8_t mask[VEKT_MASK_BYTES];
            ASSERT_EQ(Vekt_Getln(b, s, line, 0), 0);
            EXPECT_EQ(Vekt_Htmsk(b, s, mask, 0), 0);
            ++lines;
          }
        }
        EXPECT_EQ(lines, count);  // one hit line in each topic
        ASSERT_EQ(Vekt_Srchclose(b, s), 0);
      }
    }
    ASSERT_EQ(Vekt_Close(b), 0);
  };

  cycle();  // the first cycle brings the buffers a cycle needs into the pool
  const PoolState before = poolOf(session_);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    cycle();
    ASSERT_EQ(poolOf(session_), before);
  }
}

}  // namespace
