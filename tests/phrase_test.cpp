// Line matcher: phrases and proximity on built books, checked through the
// ranking walk (gains, scores, hit bits) and through the highlight marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_writer.h"
#include "lines_fixture.h"
#include "search/phrase.h"
#include "storage/position.h"
#include "storage/searchrec.h"
#include "text/lines.h"

namespace {

using testkit::Line;
using testkit::Record;
using testkit::Topic;

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// What a ranking walk over some records of one topic left in the search.
struct Ranked {
  int code = 0;
  uint16_t gain1 = 0;  // hit gain of comma group 1
  uint16_t gain2 = 0;
  uint32_t position = 0;   // pending hit: line of the best phrase
  uint16_t rank = 0x7FFF;  // pending hit: its score
  uint16_t bestAvg = 0;
  int phrases = 0;  // phrases completed
  std::vector<unsigned> hitRecords;
};

class PhraseTest : public linefix::LineTest {
 protected:
  void TearDown() override {
    if (s_) {
      s_->termWords = nullptr;
      EXPECT_EQ(Vekt_Srchclose(b_, s_), 0);
    }
    LineTest::TearDown();
  }

  void make(const std::vector<Topic>& topics, std::vector<testkit::Word> extra = {},
            testkit::BookOptions options = {}) {
    testkit::BookModel m;
    m.topics = topics;
    m.extraWords = std::move(extra);
    book_ = testkit::writeBook(m, options);
    b_ = open(book_);
    ASSERT_NE(b_, nullptr);
    ASSERT_EQ(Vekt_Srchinit(b_, &s_), 0);
    s_->hitBits = static_cast<uint8_t*>(std::calloc(b_->recMapBytes, 1));
    // The matcher records hit records only while a term is ranked; these
    // tests run it as the ranking does.
    keep_.assign(b_->recMapBytes, 0);
    s_->keepBits = keep_.data();
  }

  // The term: words separated by blanks, "," starting the next comma group,
  // "*" a lone wildcard. Every looked-up word gets one exact-form entry
  // (flags 0x81, or entryFlags[word] when given); needed counts, multi-word
  // flags and ignored wildcards as the postings pass leaves them.
  void term(unsigned mode, const std::u16string& query, uint8_t termWeight = 1,
            std::vector<uint8_t> entryFlags = {}) {
    texts_.clear();
    std::vector<uint8_t> groups;
    uint8_t g = 1;
    for (const auto& w : testkit::splitWords(query)) {
      if (w == u",") {
        ++g;
        continue;
      }
      texts_.push_back(w);
      groups.push_back(g);
    }
    const size_t n = texts_.size();
    tw_.assign(n, VektTermWord{});
    for (size_t i = 0; i < n; ++i) {
      tw_[i].group = groups[i];
      tw_[i].length = static_cast<uint8_t>(texts_[i].size());
      tw_[i].chars = reinterpret_cast<const VektWchar*>(texts_[i].data());
      tw_[i].hist = -1;
      if (texts_[i] == u"*") tw_[i].flags = VEKT_TW_LONEWILD | VEKT_TW_COMMON;
    }
    for (size_t i = 0; i < n;) {
      size_t e = i;
      unsigned needed = 0;
      while (e < n && groups[e] == groups[i]) {
        if (!(tw_[e].flags & VEKT_TW_COMMON)) ++needed;
        ++e;
      }
      for (size_t k = i; k < e; ++k) {
        if (e - i > 1) tw_[k].flags |= VEKT_TW_GROUP;
        tw_[k].usable = static_cast<uint8_t>(needed);
      }
      tw_[i].weight = termWeight;
      i = e;
    }
    std::vector<VektIdEntry> ids;
    for (size_t i = 0; i < n; ++i) {
      if (texts_[i] == u"*") continue;
      const uint32_t id = book_.id(texts_[i]);
      VektIdEntry e{};
      e.id[0] = uint8_t(id >> 8);
      e.id[1] = uint8_t(id);
      e.wanted = 1;
      e.wordIndex = static_cast<uint8_t>(i);
      e.flags = i < entryFlags.size() ? entryFlags[i] : 0x81;
      ids.push_back(e);
    }
    std::stable_sort(ids.begin(), ids.end(), [](const VektIdEntry& a, const VektIdEntry& c) {
      return std::memcmp(a.id, c.id, 3) < 0;
    });
    std::copy(ids.begin(), ids.end(), s_->ids);
    s_->ids[ids.size()] = VektIdEntry{};
    s_->idCount = static_cast<uint16_t>(ids.size());
    s_->mode = static_cast<uint8_t>(mode);
    s_->termWords = tw_.data();
    s_->termWordCount = static_cast<uint8_t>(n);
    s_->maxGroup = g;
    s_->topicWeight = 1;
    s_->hasUpper = 0;
  }

  void resetState(unsigned topic) {
    std::memset(b_->lineCache[0], 0, kVektLineCache);
    std::memset(b_->lineCache[1], 0, kVektLineCache);
    s_->phrase = VektPhraseState{};
    s_->phrasePtr = &s_->phrase;
    s_->pendingHit = VektHit{topic, 0, 0x7FFF, 0};
    s_->pendingPtr = &s_->pendingHit;
    std::fill(std::begin(s_->gain), std::end(s_->gain), 0);
    std::memset(s_->groupsHit, 0, sizeof s_->groupsHit);
    std::memset(s_->hitBits, 0, b_->recMapBytes);
    s_->recPhrases = 0;
    s_->topicPhrases = 0;
    s_->bestAvg = 0;
  }

  // Records of a topic, from the writer's layout.
  std::vector<uint16_t> records(unsigned topic) const {
    std::vector<uint16_t> r;
    for (size_t i = 0; i < book_.layout.records.size(); ++i)
      if (book_.layout.records[i].topic == topic) r.push_back(static_cast<uint16_t>(i + 1));
    return r;
  }

  // The ranking's walk over candidate records of one topic: each record's
  // content lines matched with the text line before the first and after the
  // last, the topic closed at the end.
  Ranked rank(unsigned topic, std::vector<uint16_t> candidates = {}) {
    if (candidates.empty()) candidates = records(topic);
    resetState(topic);
    Ranked out;
    out.code = bookfix::framed(b_, [&] {
      Vekt_settopic(b_, topic);
      for (uint16_t r : candidates) {
        Vekt_loadrec(session_, b_, s_, r);
        Vekt_prevline(session_, b_, s_);
        while (b_->tokenCount >= 0) {
          Vekt_matchline(session_, b_, s_);
          Vekt_loadrec(session_, b_, s_, r);
        }
        Vekt_nextline(session_, b_, s_);
        out.phrases += s_->recPhrases;
        s_->recPhrases = 0;
      }
      Vekt_phrasedone(b_, s_);
      out.phrases += s_->recPhrases;
    });
    out.gain1 = s_->gain[1];
    out.gain2 = s_->gain[2];
    out.position = s_->pendingHit.position;
    out.rank = s_->pendingHit.rank;
    out.bestAvg = s_->bestAvg;
    for (unsigned r = 1; r <= b_->recordCount; ++r)
      if (s_->hitBits[r / 8] & (0x80 >> (r & 7))) out.hitRecords.push_back(r);
    return out;
  }

  // The highlight walk: every line of the topic read, re-marked and given
  // its marks, as "word=term word" for each marked token; lines without
  // marks are left out. *code gets the first failure.
  std::vector<std::u16string> marks(unsigned topic, int* code = nullptr) {
    resetState(topic);
    std::memset(s_->hitBits, 0xFF, b_->recMapBytes);
    std::vector<std::u16string> out;
    EXPECT_EQ(Vekt_Loctopic(b_, static_cast<uint16_t>(topic)), 0);
    for (int guard = 0; guard < 100; ++guard) {
      VektWchar line[VEKT_LINE_UNITS + 2] = {};
      if (Vekt_Getln(b_, s_, line, 0) != 0) break;
      int marked = 0;
      const int r = bookfix::framed(b_, [&] {
        Vekt_markhits(b_, s_);
        b_->pos.lineMatched = 0;
        marked = Vekt_cachemarks(session_, b_, s_);
      });
      if (r != 0) {
        if (code) *code = r;
        ADD_FAILURE() << "highlight matching failed: " << r;
        break;
      }
      std::u16string text;
      for (int i = 0; i < b_->tokenCount; ++i) {
        const VektToken& t = b_->tokens[i];
        if (t.termWord == 255) continue;
        if (!text.empty()) text += u' ';
        text += std::u16string(reinterpret_cast<const char16_t*>(line + 1 + t.charOffset), t.charLength);
        text += u'=' + u16(std::to_string(t.termWord));
      }
      EXPECT_EQ(marked, text.empty() ? 0 : 1) << "cachemarks result";
      if (!text.empty()) out.push_back(text);
    }
    return out;
  }

  static Topic topic(const std::vector<Line>& lines) {
    Topic t;
    Record r;
    r.lines.push_back(testkit::headingLine(u"9"));
    r.lines.push_back(testkit::titleLine(u"Heading"));
    for (const auto& l : lines) r.lines.push_back(l);
    t.records.push_back(r);
    return t;
  }

  testkit::Book book_;
  VektBook* b_ = nullptr;
  VektSearch* s_ = nullptr;
  std::vector<uint8_t> keep_;
  std::vector<VektTermWord> tw_;
  std::vector<std::u16string> texts_;
};

// ---- Phrases within one line ------------------------------------------------------

struct LineCase {
  const char* name;
  unsigned mode;
  std::u16string line;  // text line (" " tag added)
  std::u16string query;
  uint8_t termWeight;
  uint16_t gain;  // 0: no phrase
  uint16_t score;
  uint16_t bestAvg;
  std::vector<std::u16string> marks;
};

class PhraseLineTest : public PhraseTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PhraseLineTest, GainScoreAndMarks) {
  const LineCase& c = GetParam();
  make({topic({testkit::textLine(c.line)})});
  term(c.mode, c.query, c.termWeight);
  const Ranked r = rank(1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.gain1, c.gain);
  if (c.gain) {
    EXPECT_EQ(r.rank, c.score);
    EXPECT_EQ(r.position, 3u) << "line 3 of the topic: heading, title, text";
    EXPECT_EQ(r.bestAvg, c.bestAvg);
    EXPECT_EQ(r.hitRecords, std::vector<unsigned>{2});
  } else {
    EXPECT_EQ(r.rank, 0x7FFF);
    EXPECT_EQ(r.position, 0u);
    EXPECT_EQ(r.phrases, 0);
  }
  EXPECT_EQ(marks(1), c.marks);
}

// Hand-worked: weight 1 per exact word; a word k tokens late costs
// 1 + |x - p - 1| + 2k; f = average + 8 on a text line; gain 192 / f;
// score f x 256 / term weight.
INSTANTIATE_TEST_SUITE_P(
    Table, PhraseLineTest,
    ::testing::Values(
        // "black" costs 1 against a window of 1.
        LineCase{"Mode1Gap", 1, u"the big black cat", u"big cat", 1, 0, 0, 0, {}},
        // cat one token late: 1 + 0 + 2 = 3; average 2; f 10; gain 19.
        LineCase{"Mode3Gap", 3, u"the big black cat", u"big cat", 2, 19, 1280, 2, {u"big=0 cat=1"}},
        LineCase{"Mode1Adjacent", 1, u"the big cat", u"big cat", 1, 21, 2304, 1, {u"big=0 cat=1"}},
        // Query order: cat expected after big, found before it.
        LineCase{"Mode1Order", 1, u"big cat", u"cat big", 1, 0, 0, 0, {}},
        LineCase{"Mode2Order", 2, u"big cat", u"cat big", 1, 0, 0, 0, {}},
        // Mode 3: cat costs 1 + |0 - 1 - 1| = 3.
        LineCase{"Mode3Order", 3, u"big cat", u"cat big", 1, 19, 2560, 2, {u"big=1 cat=0"}},
        // Mode 5 keeps query order like mode 1.
        LineCase{"Mode5Order", 5, u"big cat", u"cat big", 1, 0, 0, 0, {}},
        // Gap 4 is the last one a mode 3 window takes: 1 + 8 = 9.
        LineCase{"Mode3Far", 3, u"big a b c d cat", u"big cat", 1, 192 / 13, 13 * 256, 5, {u"big=0 cat=1"}},
        LineCase{"Mode3TooFar", 3, u"big a b c d e cat", u"big cat", 1, 0, 0, 0, {}},
        // A lone wildcard takes the word between; weights 1, 1, 1.
        LineCase{"Wildcard", 1, u"the big black cat", u"big * cat", 1, 21, 2304, 1, {u"big=0 black=1 cat=2"}},
        LineCase{"WildcardTwoWords", 1, u"big black white cat", u"big * cat", 1, 0, 0, 0, {}},
        // Two groups: each completes on its own.
        LineCase{"SingleWordGroups", 1, u"a cat dog", u"dog , cat", 1, 21, 2304, 1, {u"cat=1 dog=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Weights, kinds, the cheaper phrase --------------------------------------------

TEST_F(PhraseTest, SecondGroupGainGoesToItsOwnGroup) {
  make({topic({testkit::textLine(u"a cat")})}, {u"dog"});
  term(1, u"dog , cat");
  const Ranked r = rank(1);
  EXPECT_EQ(r.gain1, 0);
  EXPECT_EQ(r.gain2, 21);  // single word, weight 1: f 9
}

TEST_F(PhraseTest, FlagWeights) {
  make({topic({testkit::textLine(u"x")})});
  struct Case {
    uint8_t flags;
    uint16_t lower, upper;  // query without and with upper case
  } cases[] = {{0x01, 1, 1}, {0x81, 1, 1}, {0x03, 1, 1},   {0x02, 1, 4},   {0x06, 1, 4},
               {0x04, 5, 5}, {0x0C, 5, 5}, {0x00, 16, 16}, {0x80, 16, 16}, {0x38, 16, 16}};
  for (const Case& c : cases) {
    s_->hasUpper = 0;
    EXPECT_EQ(Vekt_flagweight(s_, c.flags), c.lower) << int(c.flags);
    s_->hasUpper = 1;
    EXPECT_EQ(Vekt_flagweight(s_, c.flags), c.upper) << int(c.flags);
  }
}

TEST_F(PhraseTest, RelatedFormCostsItsWeight) {
  // cat found only as a related form (0x04): weight 5 next to big.
  make({topic({testkit::textLine(u"big cat")})});
  term(3, u"big cat", 1, {0x81, 0x04});
  const Ranked r = rank(1);
  EXPECT_EQ(r.gain1, 192 / 11);  // average (1 + 5) / 2 = 3, f 11
  EXPECT_EQ(r.rank, 11 * 256);
}

TEST_F(PhraseTest, TokenKinds) {
  // Marker words: U+0001 joiner (255), U+0001 U+0001 (254), three (253).
  make({topic(
      {testkit::textLine(u"a \u0001 b \u0001\u0001 \u0001 c \u0001\u0001 d \u0001\u0001\u0001 . ? ! e")})});
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  VektWchar line[VEKT_LINE_UNITS + 2];
  ASSERT_EQ(Vekt_Getln(b_, nullptr, line, 0), 0);
  ASSERT_EQ(Vekt_Getln(b_, nullptr, line, 0), 0);
  ASSERT_EQ(Vekt_Getln(b_, nullptr, line, 0), 0);
  ASSERT_EQ(b_->tokenCount, 14);
  const std::vector<int16_t> want = {0, 1, -1, 1, 3, -1, 1, 8, 1, 2, 8, 8, 8, 1};
  std::vector<int16_t> got;
  for (int i = 0; i < 14; ++i) got.push_back(Vekt_tokkind(b_, b_->tokens + i, b_->tokens + b_->tokenCount));
  EXPECT_EQ(got, want);
  // A 254 marker that ends the line is a sentence end.
  EXPECT_EQ(Vekt_tokkind(b_, b_->tokens + 4, b_->tokens + 5), 8);
}

TEST_F(PhraseTest, OneByteSentenceEnd) {
  testkit::BookOptions o;
  o.oneByteWords = {u" ", u"."};
  make({topic({testkit::textLine(u"big . cat")})}, {}, o);
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  VektWchar line[VEKT_LINE_UNITS + 2];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Vekt_Getln(b_, nullptr, line, 0), 0);
  ASSERT_EQ(b_->tokenCount, 4);
  EXPECT_EQ(b_->tokens[2].id[0], 1) << "the full stop is a one-byte code";
  EXPECT_EQ(Vekt_tokkind(b_, b_->tokens + 2, b_->tokens + 4), 8);
  EXPECT_EQ(Vekt_tokkind(b_, b_->tokens + 0, b_->tokens + 4), 0);
}

struct KindCase {
  const char* name;
  bool indexEntry;  // the words on an "SI" line, else a text line
  std::u16string words;
  unsigned mode;
  uint16_t gain;
};

class SentenceTest : public PhraseTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SentenceTest, Gain) {
  const KindCase& c = GetParam();
  Line l = testkit::textLine(c.words);
  if (c.indexEntry) {
    std::vector<testkit::Word> w = testkit::splitWords(c.words);
    w.insert(w.begin(), u"SIentry");
    l = testkit::taggedLine(w);
  }
  make({topic({l})});
  term(c.mode, u"big cat");
  const Ranked r = rank(1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.gain1, c.gain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SentenceTest,
    ::testing::Values(
        // A sentence end costs 8 in a text line: past the window of 5.
        KindCase{"TextLine", false, u"big . cat", 3, 0},
        KindCase{"TextLineQuestion", false, u"big ? cat", 3, 0},
        // In an index entry it costs 1: cat costs 1 + 2 = 3; f = 2 + 1.
        KindCase{"IndexEntry", true, u"big . cat", 3, 192 / 3},
        KindCase{"IndexEntryAdjacent", true, u"big cat", 1, 192 / 2},
        // Mode 4 (run as a wide window): a sentence end in a text line ends it.
        KindCase{"Mode4TextLine", false, u"big . cat", 4, 0},
        KindCase{"Mode4Words", false, u"big a b c d e f g cat", 4, 192 / 16},
        // A joined word counts as one: x, joiner, y cost 1 + 0 + 0.
        KindCase{"Joined", false, u"big x \u0001 y cat", 3, 192 / 10},
        KindCase{"NotJoined", false, u"big x y cat", 3, 192 / 11},
        KindCase{"JoinedExact", false, u"big x \u0001 y cat", 1, 0},
        // A 253 marker after a joiner lowers the gap by one, never below 0.
        KindCase{"MarkerAfterJoinerAtGapZero", false, u"big \u0001 \u0001\u0001\u0001 cat", 1, 192 / 9},
        KindCase{"MarkerAfterJoinerLowersGap", false, u"big x \u0001 \u0001\u0001\u0001 cat", 3, 192 / 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhraseTest, MarkerCostsByVersion) {
  // A 253 marker costs nothing in a version 1/2 book and 2 in a version 3
  // book (where it is the first marker word after the joiner).
  struct Case {
    testkit::BookVersion version;
    std::u16string marker;
    uint16_t gain;
  } cases[] = {{testkit::BookVersion::v1_2, u"\u0001\u0001\u0001", 192 / 9},
               {testkit::BookVersion::v1_3, u"\u0001\u0001", 192 / 11}};
  for (const Case& c : cases) {
    testkit::BookOptions o;
    o.version = c.version;
    make({topic({testkit::textLine(u"big " + c.marker + u" cat")})}, {}, o);
    term(3, u"big cat");
    const Ranked r = rank(1);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.gain1, c.gain) << int(c.version);
    s_->termWords = nullptr;
    EXPECT_EQ(Vekt_Srchclose(b_, s_), 0);
    s_ = nullptr;
  }
}

TEST_F(PhraseTest, WildcardTakesJoinedWord) {
  // The wildcard re-arms over a joiner and holds the word's last part.
  make({topic({testkit::textLine(u"big x \u0001 y cat")})});
  term(1, u"big * cat");
  const Ranked r = rank(1);
  EXPECT_EQ(r.gain1, 21);
  EXPECT_EQ(marks(1), std::vector<std::u16string>{u"big=0 y=1 cat=2"});
}

TEST_F(PhraseTest, CheaperPhraseReplacesPendingOne) {
  // big(1) .. cat(4) costs 5 for cat: f 11, score 2816, gain 17. The phrase
  // big(3) cat(4) scores 2304 and replaces it: the first big is re-marked as
  // a single word (none: big is in a multi-word group) and its gain taken back.
  make({topic({testkit::textLine(u"big dog big cat")})});
  term(3, u"big cat");
  const Ranked r = rank(1);
  EXPECT_EQ(r.gain1, 21);
  EXPECT_EQ(r.rank, 2304);
  EXPECT_EQ(r.phrases, 1);
  EXPECT_EQ(marks(1), std::vector<std::u16string>{u"big=0 cat=1"});
}

TEST_F(PhraseTest, EqualScoreKeepsFirstPhraseAndCountsBoth) {
  // big(1)-cat(3) then cat(3)-big(4): both score 2560, the second does not
  // replace the first; big(4)-cat(5) scores 2304.
  make({topic({testkit::textLine(u"big dog cat big cat")})});
  term(3, u"big cat");
  const Ranked r = rank(1);
  EXPECT_EQ(r.gain1, 19 + 19 + 21);
  EXPECT_EQ(r.rank, 2304);
  EXPECT_EQ(r.phrases, 2);
  EXPECT_EQ(marks(1), std::vector<std::u16string>{u"big=0 cat=1 big=0 cat=1"});
}

// ---- Across a line end ---------------------------------------------------------------------

struct CrossCase {
  const char* name;
  bool oneRecord;                    // both text lines in one record
  std::vector<unsigned> candidates;  // indexes into the topic's records
};

class CrossTest : public PhraseTest, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(CrossTest, PhraseEndsOnNextTextLine) {
  const CrossCase& c = GetParam();
  Topic t = topic({testkit::textLine(u"the big")});
  if (c.oneRecord)
    t.records[0].lines.push_back(testkit::textLine(u"cat sat"));
  else
    t.records.push_back(Record{{testkit::textLine(u"cat sat")}});
  make({t});
  term(1, u"big cat");
  const std::vector<uint16_t> recs = records(1);
  std::vector<uint16_t> cand;
  for (unsigned i : c.candidates) cand.push_back(recs.at(i));
  const Ranked r = rank(1, cand);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.gain1, 21);
  EXPECT_EQ(r.rank, 2304);
  EXPECT_EQ(r.position, 3u) << "the phrase starts on line 3";
  EXPECT_EQ(r.phrases, 1);
  std::vector<unsigned> bits(recs.begin(), recs.end());
  EXPECT_EQ(r.hitRecords, bits) << "both records of the phrase";
  EXPECT_EQ(marks(1), (std::vector<std::u16string>{u"big=0", u"cat=1"}));
}

INSTANTIATE_TEST_SUITE_P(Table, CrossTest,
                         ::testing::Values(CrossCase{"TwoRecordsFirst", false, {0}},
                                           CrossCase{"TwoRecordsSecond", false, {1}},
                                           CrossCase{"TwoRecordsBoth", false, {0, 1}},
                                           CrossCase{"OneRecord", true, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhraseTest, NoCrossingOutOfIndexEntry) {
  make({topic({testkit::taggedLine({u"SIentry", u"big"}), testkit::taggedLine({u"SIentry", u"cat"})})});
  term(1, u"big cat");
  EXPECT_EQ(rank(1).gain1, 0);
}

TEST_F(PhraseTest, NoCrossingPastNextTextLine) {
  // The phrase may cross one line end only.
  Topic t = topic({testkit::textLine(u"big")});
  t.records.push_back(Record{{testkit::textLine(u"dog")}});
  t.records.push_back(Record{{testkit::textLine(u"cat")}});
  make({t});
  term(4, u"big cat");
  EXPECT_EQ(rank(1).gain1, 0);
}

// ---- Split words ----------------------------------------------------------------------

TEST_F(PhraseTest, SplitWord) {
  make({topic({testkit::textLine(u"foot \u0001 ball"), testkit::textLine(u"foot ball"),
               testkit::textLine(u"foot \u0001")})});
  term(1, u"foot ball");
  tw_[0].flags |= VEKT_TW_SPLIT | VEKT_TW_FIRST;
  tw_[1].flags |= VEKT_TW_SPLIT;
  ASSERT_EQ(Vekt_Loctopic(b_, 1), 0);
  VektWchar line[VEKT_LINE_UNITS + 2];
  auto next = [&] {
    ASSERT_EQ(Vekt_Getln(b_, s_, line, 0), 0);
    ASSERT_EQ(bookfix::framed(b_, [&] { Vekt_markhits(b_, s_); }), 0);
  };
  next();
  next();
  next();  // " foot \1 ball"
  ASSERT_EQ(b_->tokenCount, 4);
  const VektToken* t = b_->tokens;
  const VektToken* end = t + b_->tokenCount;
  EXPECT_EQ(Vekt_splitmatch(b_, s_, t + 1, end, 1), 0) << "not a first part";
  EXPECT_EQ(tw_[0].flags & VEKT_TW_SPLITDONE, 0);
  EXPECT_EQ(Vekt_splitmatch(b_, s_, t + 1, end, 0), 1);
  EXPECT_NE(tw_[0].flags & VEKT_TW_SPLITDONE, 0);
  tw_[0].flags &= ~VEKT_TW_SPLITDONE;
  next();  // " foot ball": the parts must be joined
  EXPECT_EQ(Vekt_splitmatch(b_, s_, b_->tokens + 1, b_->tokens + b_->tokenCount, 0), 0);
  next();  // " foot \1": the line ends after the joiner
  EXPECT_EQ(Vekt_splitmatch(b_, s_, b_->tokens + 1, b_->tokens + b_->tokenCount, 0), 0);
  EXPECT_EQ(Vekt_splitmatch(b_, s_, b_->tokens + 1, b_->tokens + 2, 0), 0);

  // As a phrase: found on the joined line only, both parts marked.
  const Ranked r = rank(1);
  EXPECT_EQ(r.gain1, 21);
  EXPECT_EQ(r.phrases, 1);
  EXPECT_EQ(marks(1), std::vector<std::u16string>{u"foot=0 ball=1"});
}

// ---- Completion and dropping ----------------------------------------------------------

TEST_F(PhraseTest, LineWithoutHitsCompletesPendingPhrase) {
  make({topic({testkit::textLine(u"dog")})}, {u"cat"});
  term(1, u"cat");
  resetState(1);
  const uint16_t rec = records(1).at(0);
  ASSERT_EQ(bookfix::framed(b_,
                            [&] {
                              Vekt_settopic(b_, 1);
                              Vekt_loadrec(session_, b_, s_, rec);  // heading: no hit tokens
                              s_->phrase.lineClass = VEKT_CLASS_TEXT;
                              s_->phrase.startLine = 7;
                              s_->phrase.score = 900;
                              s_->phrase.avgWeight = 4;
                              s_->phrase.startRecord = s_->phrase.endRecord = rec;
                              Vekt_matchline(session_, b_, s_);
                            }),
            0);
  EXPECT_EQ(s_->phrase.lineClass, 0);
  EXPECT_EQ(s_->pendingHit.position, 7u);
  EXPECT_EQ(s_->pendingHit.rank, 900);
  EXPECT_EQ(s_->bestAvg, 4);
  EXPECT_EQ(s_->recPhrases, 1);
  for (int i = 0; i < b_->tokenCount; ++i) EXPECT_EQ(b_->tokens[i].termWord, 255);
  // A worse phrase does not displace the pending hit's line.
  ASSERT_EQ(bookfix::framed(b_,
                            [&] {
                              s_->phrase.lineClass = VEKT_CLASS_TEXT;
                              s_->phrase.startLine = 8;
                              s_->phrase.score = 901;
                              b_->pos.lineMatched = 0;
                              Vekt_matchline(session_, b_, s_);
                            }),
            0);
  EXPECT_EQ(s_->pendingHit.position, 7u);
  EXPECT_EQ(s_->recPhrases, 2);
}

TEST_F(PhraseTest, DroppingPhraseFromUnknownLineRaises12201) {
  make({topic({testkit::textLine(u"big cat")})});
  term(1, u"big cat");
  resetState(1);
  const uint16_t rec = records(1).at(0);
  const int r = bookfix::framed(b_, [&] {
    Vekt_settopic(b_, 1);
    Vekt_loadrec(session_, b_, s_, rec);
    s_->phrase.lineClass = VEKT_CLASS_TEXT;
    s_->phrase.startTextLine = 40;
    Vekt_markspan(session_, b_, s_, 1);
  });
  EXPECT_EQ(r, -VEKT_E_PHRASESTATE);
}

TEST_F(PhraseTest, LineMatchedOnce) {
  make({topic({testkit::textLine(u"big cat")})});
  term(1, u"big cat");
  resetState(1);
  const uint16_t rec = records(1).at(0);
  ASSERT_EQ(bookfix::framed(b_,
                            [&] {
                              Vekt_settopic(b_, 1);
                              for (int i = 0; i < 3; ++i) Vekt_loadrec(session_, b_, s_, rec);
                              Vekt_matchline(session_, b_, s_);
                              Vekt_matchline(session_, b_, s_);
                            }),
            0);
  EXPECT_EQ(s_->gain[1], 21);
  EXPECT_EQ(s_->recPhrases, 1);
}

TEST_F(PhraseTest, HighlightingTheSameLineAgainUsesTheCache) {
  make({topic({testkit::textLine(u"the big black cat")})});
  term(3, u"big cat");
  ASSERT_EQ(marks(1), std::vector<std::u16string>{u"big=0 cat=1"});
  ASSERT_EQ(s_->gain[1], 19);
  // The line is re-marked as Vekt_Htmsk does; its marks come from the
  // previous-line cache and it is not matched (nor counted) again.
  int marked = -1;
  ASSERT_EQ(bookfix::framed(b_,
                            [&] {
                              ASSERT_EQ(Vekt_setline(b_, 3), 0);
                              ASSERT_EQ(Vekt_deccur(b_, s_), 0);
                              Vekt_markhits(b_, s_);
                              b_->pos.lineMatched = 0;
                              marked = Vekt_cachemarks(session_, b_, s_);
                            }),
            0);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(s_->gain[1], 19);
  EXPECT_EQ(b_->tokens[2].termWord, 0);
  EXPECT_EQ(b_->tokens[3].termWord, 255);
  EXPECT_EQ(b_->tokens[4].termWord, 1);
}

TEST_F(PhraseTest, SingleWordReMark) {
  // Re-marking a token of a dropped phrase: the cheapest wanted entry whose
  // word is not in a multi-word group; weights 5 (0x04) and 1 (0x01).
  Topic t = topic({testkit::textLine(u"big")});
  t.records.push_back(Record{{testkit::textLine(u"big cat")}});
  make({t});
  term(3, u"cat , cat , big cat", 1, {0x04, 0x01, 0x81, 0x81});
  resetState(1);
  const std::vector<uint16_t> recs = records(1);
  ASSERT_EQ(bookfix::framed(b_,
                            [&] {
                              Vekt_settopic(b_, 1);
                              Vekt_loadrec(session_, b_, s_, recs[1]);
                            }),
            0);
  ASSERT_EQ(b_->tokenCount, 3);
  VektToken& big = b_->tokens[1];
  VektToken& cat = b_->tokens[2];

  cat.termWord = 3;
  Vekt_marktok(b_, s_, &cat, recs[0]);
  EXPECT_EQ(cat.termWord, 1) << "cheapest single word";
  EXPECT_EQ(s_->topicPhrases, 1);
  EXPECT_TRUE(s_->hitBits[recs[0] / 8] & (0x80 >> (recs[0] & 7))) << "earlier record";

  big.termWord = 2;
  Vekt_marktok(b_, s_, &big, recs[1]);
  EXPECT_EQ(big.termWord, 255) << "big is only a group word";
  EXPECT_EQ(s_->topicPhrases, 1);
  EXPECT_FALSE(s_->hitBits[recs[1] / 8] & (0x80 >> (recs[1] & 7)));

  cat.termWord = 255;
  Vekt_marktok(b_, s_, &cat, recs[0]);
  EXPECT_EQ(cat.termWord, 255) << "an unmarked token is left alone";
  EXPECT_EQ(s_->topicPhrases, 1);
}

// ---- Outside input -------------------------------------------------------------------------

TEST_F(PhraseTest, IdListWalkStopsAtCount) {
  // An entry past the count with the same id is not the term's: the single
  // word is matched once.
  make({topic({testkit::textLine(u"big cat")})});
  term(1, u"cat");
  s_->ids[1] = s_->ids[0];
  const Ranked r = rank(1);
  EXPECT_EQ(r.gain1, 21);
  EXPECT_EQ(r.phrases, 1);
  EXPECT_EQ(marks(1), std::vector<std::u16string>{u"cat=0"});
}

TEST_F(PhraseTest, FullLineAndCostCeiling) {
  // A line of 255 tokens; in mode 4 a word is taken while its cost stays
  // below 32: 15 words late costs 1 + 30 (average 16, f 24), 16 words late
  // is too far although the window is wider.
  struct Case {
    int late;
    uint16_t gain, score;
  } cases[] = {{15, 192 / 24, 24 * 256}, {16, 0, 0x7FFF}};
  for (const Case& c : cases) {
    std::u16string text = u"big";
    for (int i = 0; i < c.late; ++i) text += u" w";
    text += u" cat";
    for (int i = c.late + 2; i < 254; ++i) text += u" w";
    make({topic({testkit::textLine(text)})});
    term(4, u"big cat");
    const Ranked r = rank(1);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.gain1, c.gain) << c.late;
    EXPECT_EQ(r.rank, c.score) << c.late;
    s_->termWords = nullptr;
    EXPECT_EQ(Vekt_Srchclose(b_, s_), 0);
    s_ = nullptr;
  }
}

}  // namespace
