// Shared by the term-id and lexicon tests: a session with the real code page
// 850 table, books with tables written by the test kit, and one term run
// through the id lookup and the sort.
#pragma once

#include <cstdlib>
#include <ostream>

#include "book_fixture.h"
#include "book_tables.h"
#include "query/termids.h"
#include "search/searchobj.h"
#include "text/lexicon.h"

namespace termfix {

using bookfix::framed;

// One id-list entry in the form the tests compare; word defaults to 0, so a three-value brace list
// means word index 0.
struct Id {
  uint32_t id;
  uint8_t flags;
  uint8_t wanted;
  uint8_t word = 0;
  bool operator==(const Id&) const = default;
};

// Prints id and flags in hex and the rest in decimal, switching back to decimal after flags, so a
// failing EXPECT_EQ on Id lists reads clearly.
inline std::ostream& operator<<(std::ostream& os, const Id& e) {
  return os << "{" << std::hex << e.id << " flags " << unsigned(e.flags) << std::dec << " wanted "
            << unsigned(e.wanted) << " word " << unsigned(e.word) << "}";
}

// A nonzero third byte marks a 3-byte id, read most significant byte first; otherwise the first
// two bytes form the id. For example {2,5,0} gives 0x0205, and {1,2,3} gives 0x010203.
inline uint32_t idOf(const VektIdEntry& e) {
  return e.id[2] ? uint32_t(e.id[0]) << 16 | uint32_t(e.id[1]) << 8 | e.id[2]
                 : uint32_t(e.id[0]) << 8 | e.id[1];
}

class TermTest : public bookfix::BookTest {
 public:
  void SetUp() override {
    BookTest::SetUp();
    useShippedTable();
  }
  void TearDown() override {
    if (session_) Vekt_lexfree(session_);
    BookTest::TearDown();
  }

  // Each call writes a new book whose file name is numbered by how many books are open, so earlier
  // books stay valid; layout_ records where the tables went, so tests can patch pages in book_ and
  // reopen.
  VektBook* book(const std::vector<testkit::Word>& words, const testkit::BookTables& tables = {},
                 testkit::BookOptions options = {}) {
    testkit::BookModel m;
    m.extraWords = words;
    book_ = testkit::writeBook(m, options);
    layout_ = testkit::addTables(book_, tables);
    return open(save(book_, "t" + std::to_string(open_.size()) + ".bk"));
  }

  uint32_t id(std::u16string_view w) const { return book_.id(w); }

  // Runs one term of the given words ('*' and '?' are wildcards) in a mode and
  // returns the sorted list; *result gets the raised code, if any.
  std::vector<Id> term(VektBook* b, unsigned mode, const std::vector<std::u16string>& words,
                       int* result = nullptr,
                       const std::vector<std::pair<uint8_t, std::u16string>>& alts = {}) {
    VektSearch* s = nullptr;
    EXPECT_EQ(Vekt_Srchinit(b, &s), 0);
    // Wildcards are replaced in this copy, and tw points into it, so texts must live until the
    // lookup and sort are done.
    std::vector<std::u16string> texts = words;
    std::vector<VektTermWord> tw(words.size());
    uint8_t start = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      for (auto& c : texts[i]) {
        if (c == u'*') c = kVektWildRun;
        if (c == u'?') c = kVektWildOne;
      }
      tw[i] = VektTermWord{};
      tw[i].group = 1;
      tw[i].start = start;
      tw[i].length = static_cast<uint8_t>(texts[i].size());
      tw[i].chars = reinterpret_cast<const VektWchar*>(texts[i].data());
      tw[i].hist = -1;
      if (texts[i].find_first_of(u"\uE800\uE801") != std::u16string::npos) tw[i].flags |= VEKT_TW_WILD;
      // Offsets assume one separator after each word: for "walk" then "run", walk starts at 0 and
      // run at 5. Alternatives name their word by this offset.
      start = static_cast<uint8_t>(start + words[i].size() + 1);
    }
    Vekt_termreset(s);
    s->mode = static_cast<uint8_t>(mode);
    s->termWords = tw.data();
    s->termWordCount = static_cast<uint8_t>(tw.size());
    if (!alts.empty()) {
      // The alternative chars point into the caller's strings, which outlive this call.
      s->alts = static_cast<VektAltWord*>(std::calloc(alts.size(), sizeof(VektAltWord)));
      s->altCount = s->altCap = static_cast<uint16_t>(alts.size());
      for (size_t i = 0; i < alts.size(); ++i) {
        s->alts[i].start = alts[i].first;
        s->alts[i].length = static_cast<uint8_t>(alts[i].second.size());
        s->alts[i].chars = reinterpret_cast<const VektWchar*>(alts[i].second.data());
      }
    }
    // framed returns the code raised inside either call; whatever ids were gathered are still read
    // below.
    const int r = framed(b, [&] {
      Vekt_termids(b, s);
      Vekt_sortids(b, s);
    });
    if (result) *result = r;
    std::vector<Id> got;
    for (unsigned i = 0; i < s->idCount; ++i) {
      const VektIdEntry& e = s->ids[i];
      got.push_back({idOf(e), e.flags, e.wanted, e.wordIndex});
    }
    // On success the slot after the last entry is an end mark with a zero first id byte and zero
    // wanted.
    if (r == 0) {
      EXPECT_EQ(s->ids[s->idCount].id[0], 0) << "end mark";
      EXPECT_EQ(s->ids[s->idCount].wanted, 0) << "end mark";
    }
    // Cleared before closing because it points at the local vector tw.
    s->termWords = nullptr;
    Vekt_Srchclose(b, s);
    return got;
  }

  testkit::Book book_;
  testkit::TablesLayout layout_;
};

}  // namespace termfix
