// Term word ids: the id list of a term in the three modes, with case
// families, relation tables, linguistic forms (scripted library), variant
// parts, partners and wildcards; the tables themselves; the final sort.
#include <fstream>

#include "nlp_fake.h"
#include "term_fixture.h"

namespace {

using bookfix::framed;
using termfix::Id;

class TermIds : public termfix::TermTest {
 public:
  void SetUp() override {
    TermTest::SetUp();
    nlpfake::reset();
  }
};

// ---- Modes and case families --------------------------------------------------------

TEST_F(TermIds, ModeAndAskedCase) {
  VektBook* b = book({u"walk", u"Walk", u"WALK", u"stride"});
  const uint32_t walk = id(u"walk"), Walk = id(u"Walk"), WALK = id(u"WALK");
  ASSERT_LT(walk, Walk);
  ASSERT_LT(Walk, WALK);
  const struct {
    unsigned mode;
    std::u16string asked;
    std::vector<Id> expected;
  } cases[] = {
      {1, u"walk", {{walk, 0x81, 1}}},
      {1, u"Walk", {{walk, 0x82, 0}, {Walk, 0x01, 1}}},
      {1, u"WALK", {{walk, 0x82, 0}, {WALK, 0x01, 1}}},
      {1, u"wALK", {}},  // a case the book does not have
      {1, u"walks", {}},
      {2, u"walk", {{walk, 0x83, 1}, {Walk, 0x02, 1}, {WALK, 0x02, 1}}},
      {2, u"Walk", {{walk, 0x82, 1}, {Walk, 0x03, 1}, {WALK, 0x02, 1}}},
      {2, u"wALK", {{walk, 0x82, 1}, {Walk, 0x02, 1}, {WALK, 0x02, 1}}},
      {3, u"WALK", {{walk, 0x82, 1}, {Walk, 0x02, 1}, {WALK, 0x03, 1}}},
      {3, u"walks", {}},  // no lexicon loaded: no forms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asked.begin(), c.asked.end()) + " mode " + std::to_string(c.mode));
    int r = 1;
    EXPECT_EQ(term(b, c.mode, {c.asked}, &r), c.expected);
    EXPECT_EQ(r, 0);
  }
}

TEST_F(TermIds, OneIdPerTermWordAndMergedFlags) {
  VektBook* b = book({u"walk", u"Walk"});
  const uint32_t walk = id(u"walk"), Walk = id(u"Walk");
  // The same id under two term words gives two entries.
  EXPECT_EQ(term(b, 1, {u"walk", u"walk"}), (std::vector<Id>{{walk, 0x81, 1, 0}, {walk, 0x81, 1, 1}}));
  // An expansion of the same word adds its flags to the word's entries.
  EXPECT_EQ(term(b, 1, {u"walk"}, nullptr, {{0, u"Walk"}}),
            (std::vector<Id>{{walk, 0x83, 1}, {Walk, 0x01, 1}}));
}

TEST_F(TermIds, ExpansionsOfTheWordInTheirRun) {
  VektBook* b = book({u"walk", u"stroll", u"amble", u"hike", u"run"});
  // Alternatives of the word at offset 0, then one of another word (offset 9),
  // then one more of offset 0 after the run: the lookup stops at the first
  // alternative that is not the word's after its run.
  const auto got =
      term(b, 1, {u"walk"}, nullptr, {{9, u"run"}, {0, u"stroll"}, {0, u"amble"}, {9, u"run"}, {0, u"hike"}});
  EXPECT_EQ(got,
            (std::vector<Id>{{id(u"amble"), 0x81, 1}, {id(u"stroll"), 0x81, 1}, {id(u"walk"), 0x81, 1}}));
}

// ---- Relation tables ---------------------------------------------------------------------

TEST_F(TermIds, ForwardAndReverseRelationsByMode) {
  testkit::BookTables t;
  t.relations = {{u"walk", u"walked"}, {u"walk", u"walking"}, {u"walks", u"walk"}};
  VektBook* b = book({u"walk", u"Walk", u"walked", u"walking", u"walks"}, t);
  const uint32_t walk = id(u"walk"), Walk = id(u"Walk"), walked = id(u"walked"), walking = id(u"walking"),
                 walks = id(u"walks");
  // Modes 1 and 2 add only the first forward relation, as 0x84.
  EXPECT_EQ(term(b, 1, {u"walk"}), (std::vector<Id>{{walk, 0x81, 1}, {walked, 0x84, 0}}));
  EXPECT_EQ(term(b, 2, {u"walk"}), (std::vector<Id>{{walk, 0x83, 1}, {Walk, 0x02, 1}, {walked, 0x84, 0}}));
  // Mode 3: reverse relations as families, forward ones with their own
  // reverse relations (which lead back to walk's family).
  EXPECT_EQ(term(b, 3, {u"walk"}),
            (std::vector<Id>{
                {walk, 0x87, 1}, {Walk, 0x06, 1}, {walked, 0x84, 1}, {walking, 0x84, 1}, {walks, 0x04, 1}}));
}

TEST_F(TermIds, RelationTableAcrossParts) {
  testkit::BookTables t;
  t.relations = {{u"run", u"ran"},    {u"walk", u"walked"}, {u"walk", u"walking"},
                 {u"walk", u"walks"}, {u"walks", u"walk"},  {u"zoom", u"ran"}};
  for (unsigned cap : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE("part entries " + std::to_string(cap));
    t.partEntries = cap;
    VektBook* b = book({u"ran", u"run", u"walk", u"walked", u"walking", u"walks", u"zoom", u"alone"}, t);
    EXPECT_EQ(layout_.relation.pages.at(0), 1);
    if (cap) {
      EXPECT_GT(layout_.relation.pages.size(), 1u);
    }
    auto fwd = [&](std::u16string_view w) {
      std::vector<uint32_t> list(kVektRelList + 1, 0xBAD);
      int r = -1;
      EXPECT_EQ(framed(b, [&] { r = Vekt_relfwd(b, list.data(), id(w)); }), 0);
      std::vector<uint32_t> got;
      for (size_t i = 0; list[i]; ++i) got.push_back(list[i]);
      EXPECT_EQ(r, got.empty() ? 1 : 0);
      return got;
    };
    auto rev = [&](std::u16string_view w) {
      std::vector<uint32_t> list(kVektRelList + 1, 0xBAD);
      EXPECT_EQ(framed(b, [&] { Vekt_relrev(b, list.data(), id(w)); }), 0);
      std::vector<uint32_t> got;
      for (size_t i = 0; list[i]; ++i) got.push_back(list[i]);
      return got;
    };
    EXPECT_EQ(fwd(u"walk"), (std::vector<uint32_t>{id(u"walked"), id(u"walking"), id(u"walks")}));
    EXPECT_EQ(fwd(u"run"), (std::vector<uint32_t>{id(u"ran")}));
    EXPECT_EQ(fwd(u"zoom"), (std::vector<uint32_t>{id(u"ran")}));
    EXPECT_EQ(fwd(u"walks"), (std::vector<uint32_t>{id(u"walk")}));
    EXPECT_TRUE(fwd(u"alone").empty());
    EXPECT_TRUE(fwd(u"ran").empty());
    EXPECT_EQ(rev(u"ran"), (std::vector<uint32_t>{id(u"run"), id(u"zoom")}));
    EXPECT_EQ(rev(u"walk"), (std::vector<uint32_t>{id(u"walks")}));
    EXPECT_TRUE(rev(u"alone").empty());
    close(b);
  }
}

TEST_F(TermIds, EmptyMissingAndDamagedRelationTables) {
  testkit::BookTables empty;
  empty.emptyRelationTable = true;
  testkit::BookTables looped;
  looped.relations = {{u"walk", u"walked"}, {u"walks", u"walk"}, {u"zoom", u"walk"}};
  looped.partEntries = 1;
  const std::vector<testkit::Word> words = {u"walk", u"walked", u"walks", u"zoom"};

  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(variant);
    VektBook* b = book(words, variant == 0 ? testkit::BookTables{} : variant == 1 ? empty : looped);
    std::vector<uint32_t> want = {};
    if (variant == 2) {
      // The last part's next page points back at an earlier part.
      const auto& rel = layout_.relation;
      ASSERT_EQ(rel.pages.size(), 3u);
      book_.putU16(rel.pages[2], rel.offsets[2] + 2, rel.pages[1]);
      close(b);
      b = open(save(book_, "looped.bk"));
      want = {id(u"walks"), id(u"zoom")};
    } else if (variant == 3) {
      // A part count far beyond its page.
      const auto& rel = layout_.relation;
      book_.putU16(rel.pages[1], rel.offsets[1], 0xFFFF);
      close(b);
      b = open(save(book_, "counted.bk"));
    }
    std::vector<uint32_t> list(kVektRelList, 0xBAD);
    int r = -1;
    EXPECT_EQ(framed(b, [&] { r = Vekt_relrev(b, list.data(), id(u"walk")); }), 0);
    if (variant < 3) {
      std::vector<uint32_t> got;
      for (size_t i = 0; list[i]; ++i) got.push_back(list[i]);
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(framed(b, [&] { r = Vekt_relfwd(b, list.data(), id(u"walked")); }), 0);
    EXPECT_EQ(r, 1);
    // Not a version 3 book: no version 3 relations.
    EXPECT_EQ(framed(b, [&] { r = Vekt_rel3ids(b, list.data(), kVektRelMax, id(u"walk")); }), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(list[0], 0u);
    if (variant == 0 || variant == 1) {
      EXPECT_EQ(term(b, 3, {u"walk"}).size(), 1u);
    }
  }
}

TEST_F(TermIds, RelatedListsHoldAtMost49) {
  testkit::BookTables t;
  std::vector<testkit::Word> words = {u"hub"};
  for (int i = 0; i < 60; ++i) {
    testkit::Word w =
        u"spoke" + testkit::Word(1, char16_t(u'a' + i / 26)) + testkit::Word(1, char16_t(u'a' + i % 26));
    words.push_back(w);
    t.relations.push_back({u"hub", w});
    t.relations.push_back({w, u"hub"});
  }
  VektBook* b = book(words, t);
  std::vector<uint32_t> list(kVektRelList + 5, 0xBAD);
  EXPECT_EQ(framed(b, [&] { Vekt_relfwd(b, list.data(), id(u"hub")); }), 0);
  EXPECT_EQ(list[kVektRelMax], 0u);
  EXPECT_EQ(list[kVektRelMax + 1], 0xBADu);
  EXPECT_EQ(framed(b, [&] { Vekt_relrev(b, list.data(), id(u"hub")); }), 0);
  EXPECT_EQ(list[kVektRelMax], 0u);
  EXPECT_EQ(list[kVektRelMax + 1], 0xBADu);
}

TEST_F(TermIds, Version3RelationsCountForOneWordTerms) {
  testkit::BookTables t;
  t.relations = {{u"walk", u"walked"}};
  t.v3Relations = {{u"walk", u"stroll"}, {u"walk", u"amble"}};
  // 2-byte ids, then "lqatus" (the header topic's word) and all after it
  // with 3-byte ids: the relations hold 3-byte ids in their 3-byte fields.
  for (bool three : {false, true}) {
    SCOPED_TRACE(three);
    testkit::BookOptions o;
    o.version = testkit::BookVersion::v1_3;
    const std::vector<testkit::Word> words = {u"walk", u"walked", u"stroll", u"Stroll", u"amble", u"other"};
    if (three) {
      testkit::BookModel probe;
      probe.extraWords = words;
      const testkit::Book written = testkit::writeBook(probe, o);
      o.twoByteIds = written.id(u"lqatus") - written.layout.firstId;
    }
    VektBook* b = book(words, t, o);
    if (three) {
      ASSERT_LE(id(u"amble"), 0xFFFFu);
      ASSERT_GT(id(u"stroll"), 0xFFFFu);
    }
    const uint32_t walk = id(u"walk"), walked = id(u"walked"), stroll = id(u"stroll"), Stroll = id(u"Stroll"),
                   amble = id(u"amble"), other = id(u"other");
    // Mode 1, one word: the version 3 relations' families as asked words.
    EXPECT_EQ(term(b, 1, {u"walk"}),
              (std::vector<Id>{{amble, 0x81, 1}, {stroll, 0x81, 1}, {walk, 0x81, 1}, {walked, 0x84, 0}}));
    // Two words in mode 1: not looked up.
    EXPECT_EQ(term(b, 1, {u"walk", u"other"}),
              (std::vector<Id>{{other, 0x81, 1, 1}, {walk, 0x81, 1, 0}, {walked, 0x84, 0, 0}}));
    // Mode 3: families in full.
    EXPECT_EQ(term(b, 3, {u"walk", u"other"}), (std::vector<Id>{{amble, 0x83, 1, 0},
                                                                {other, 0x83, 1, 1},
                                                                {stroll, 0x83, 1, 0},
                                                                {Stroll, 0x02, 1, 0},
                                                                {walk, 0x87, 1, 0},
                                                                {walked, 0x84, 1, 0}}));
  }
}

// ---- Variant and partner tables -------------------------------------------------------------

TEST_F(TermIds, VariantParts) {
  testkit::BookTables t;
  t.variants = {{u"football", u"foot", u"ball"}, {u"handball", u"hand", u"ball"}};
  t.relations = {{u"football", u"foot"}};
  VektBook* b = book({u"football", u"foot", u"ball", u"handball", u"hand"}, t);
  const uint32_t football = id(u"football"), foot = id(u"foot"), ball = id(u"ball");
  // Line-end part 0x18, line-start part 0x08, with the flags of the id.
  EXPECT_EQ(term(b, 1, {u"handball"}),
            (std::vector<Id>{{ball, 0x89, 1}, {id(u"hand"), 0x99, 1}, {id(u"handball"), 0x81, 1}}));
  // foot comes as a variant part and as football's relation: 0x20.
  EXPECT_EQ(term(b, 1, {u"football"}),
            (std::vector<Id>{{ball, 0x89, 1}, {foot, 0xBD, 1}, {football, 0x81, 1}}));
  // A part alone is a plain word.
  EXPECT_EQ(term(b, 1, {u"foot"}), (std::vector<Id>{{foot, 0x81, 1}}));
}

TEST_F(TermIds, VariantBufferIsChecked) {
  testkit::BookTables t;
  std::vector<testkit::Word> words = {u"key"};
  for (int i = 0; i < 17; ++i) {
    testkit::Word a = u"pa" + testkit::Word(1, char16_t(u'a' + i)),
                  c = u"pc" + testkit::Word(1, char16_t(u'a' + i));
    words.push_back(a);
    words.push_back(c);
    t.variants.push_back({u"key", a, c});
  }
  VektBook* b = book(words, t);
  int r = 0;
  EXPECT_EQ(term(b, 1, {u"key"}, &r).size(), 35u);  // 17 entries fit the buffer
  EXPECT_EQ(r, 0);
  term(b, 1, {u"key", u"key"}, &r);  // 34 entries in one term do not
  EXPECT_EQ(r, -VEKT_E_VARIANTS);
}

TEST_F(TermIds, PartnerFamilies) {
  testkit::BookTables t;
  t.partners = {{u"grey", u"gray"}, {u"colour", u"Color"}};
  VektBook* b = book({u"colour", u"color", u"Color", u"grey", u"gray"}, t);
  const uint32_t colour = id(u"colour"), color = id(u"color"), Color = id(u"Color");
  EXPECT_EQ(term(b, 1, {u"colour"}),
            (std::vector<Id>{{color, 0x82, 0}, {Color, 0x01, 1}, {colour, 0x81, 1}}));
  EXPECT_EQ(term(b, 1, {u"gray"}), (std::vector<Id>{{id(u"gray"), 0x81, 1}, {id(u"grey"), 0x81, 1}}));
  EXPECT_EQ(term(b, 2, {u"colour"}),
            (std::vector<Id>{{color, 0x83, 1}, {Color, 0x83, 1}, {colour, 0x83, 1}}));
}

TEST_F(TermIds, DamagedVariantAndPartnerChains) {
  testkit::BookTables t;
  t.variants = {{u"football", u"foot", u"ball"}};
  t.partners = {{u"grey", u"gray"}};
  book({u"football", u"foot", u"ball", u"grey", u"gray"}, t);
  // The variant part's next page is its own page, its count runs past the
  // page; the partner table lies beyond the book.
  const uint16_t vp = layout_.variant.pages.at(0);
  book_.putU16(vp, 0, 0xFFFF);
  book_.putU16(vp, 2, vp);
  VektBook* looped = open(save(book_, "looped.bk"));
  int r = 1;
  EXPECT_EQ(term(looped, 1, {u"football"}, &r).size(), 3u);  // the part is walked once
  EXPECT_EQ(r, 0);
  book_.putU16(1, 88, 0xFFF0);
  VektBook* far = open(save(book_, "far.bk"));
  term(far, 1, {u"grey"}, &r);
  EXPECT_LT(r, 0);
}

TEST_F(TermIds, FamilyOfAnIdThatIsNotAWord) {
  VektBook* b = book({u"walk"});
  VektWordRef r;
  EXPECT_EQ(framed(b, [&] { Vekt_caserun(b, &r, 5); }), -VEKT_E_CASERUN);
  EXPECT_EQ(framed(b, [&] { Vekt_caserun(b, &r, id(u"walk")); }), 0);
  EXPECT_EQ(r.first, id(u"walk"));
  EXPECT_EQ(r.count, 1u);
}

// ---- Wildcards --------------------------------------------------------------------------------

TEST_F(TermIds, WildcardFamiliesInOrder) {
  testkit::BookTables t;
  t.relations = {{u"wall", u"fence"}};
  VektBook* b = book({u"wade", u"walk", u"Walk", u"wall", u"want", u"warm", u"fence", u"ball", u"swan"}, t);
  const uint32_t fence = id(u"fence"), wade = id(u"wade"), walk = id(u"walk"), Walk = id(u"Walk"),
                 wall = id(u"wall"), want = id(u"want"), warm = id(u"warm");
  EXPECT_EQ(term(b, 1, {u"wa*"}), (std::vector<Id>{{fence, 0x84, 0},
                                                   {wade, 0x81, 1},
                                                   {walk, 0x81, 1},
                                                   {wall, 0x81, 1},
                                                   {want, 0x81, 1},
                                                   {warm, 0x81, 1}}));
  // Asked in another case: only members that match as asked count; wall's
  // relation still comes with wall's family, which the scan visits.
  EXPECT_EQ(term(b, 1, {u"Wa*"}), (std::vector<Id>{{fence, 0x84, 0}, {walk, 0x80, 0}, {Walk, 0x81, 1}}));
  EXPECT_EQ(term(b, 3, {u"wa*"}), (std::vector<Id>{{fence, 0x84, 1},
                                                   {wade, 0x83, 1},
                                                   {walk, 0x83, 1},
                                                   {Walk, 0x02, 1},
                                                   {wall, 0x87, 1},
                                                   {want, 0x83, 1},
                                                   {warm, 0x83, 1}}));
  // A leading wildcard takes every relation as related.
  EXPECT_EQ(term(b, 1, {u"*all"}),
            (std::vector<Id>{{id(u"ball"), 0x81, 1}, {fence, 0x82, 0}, {wall, 0x83, 1}}));
  // The flag of a leading wildcard stays with its word: an exact word after
  // it is found as in any other term.
  EXPECT_EQ(term(b, 1, {u"*all", u"walk"}),
            (std::vector<Id>{
                {id(u"ball"), 0x81, 1, 0}, {fence, 0x82, 0, 0}, {walk, 0x81, 1, 1}, {wall, 0x83, 1, 0}}));
}

TEST_F(TermIds, WildcardOverMoreThanAThousandIds) {
  std::vector<testkit::Word> words;
  for (int i = 0; i < 1300; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "wa%04d", i);
    words.push_back(testkit::Word(buf, buf + 6));
  }
  words.push_back(u"zebra");
  VektBook* b = book(words);
  int r = 1;
  const auto got = term(b, 2, {u"wa*"}, &r);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(got.size(), 1300u);
  for (int i = 0; i < 1300; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "wa%04d", i);
    ASSERT_EQ(got[i], (Id{id(testkit::Word(buf, buf + 6)), 0x83, 1})) << i;
  }
}

// ---- Linguistic forms -----------------------------------------------------------------------------

TEST_F(TermIds, FormsFromTheLexiconForAbsentWordsInFuzzyModes) {
  std::ofstream(file("qimengl.dic")) << "manifest";
  testkit::BookTables t;
  t.relations = {{u"run", u"running"}};
  VektBook* b = book({u"run", u"Run", u"running", u"walk"}, t);
  b->lexName = "QATUS";
  Vekt_Setlexpath(b, dir_.c_str());
  ASSERT_EQ(Vekt_Lexopen(b), 0);
  nlpfake::script().analyseOutput = nlpfake::analysis("RAN", {{"RUN", "RUNS"}, {"RUNNING"}});
  nlpfake::calls().clear();
  // Mode 1 does not ask the library.
  EXPECT_TRUE(term(b, 1, {u"ran"}).empty());
  EXPECT_TRUE(nlpfake::calls().empty());
  // Mode 3: RUNS is not in the book; run's family and its forward relation;
  // running's family and its reverse relation (run again).
  EXPECT_EQ(term(b, 3, {u"ran"}),
            (std::vector<Id>{{id(u"run"), 0x84, 1}, {id(u"Run"), 0x04, 1}, {id(u"running"), 0x84, 1}}));
  ASSERT_EQ(nlpfake::calls().size(), 1u);
  EXPECT_EQ(nlpfake::calls()[0].input, nlpfake::host("RAN"));
  // A refused analysis fails the term.
  nlpfake::script().analyse = 'X';
  int r = 0;
  term(b, 3, {u"ran"}, &r);
  EXPECT_EQ(r, -VEKT_E_NLPANALYSE);
}

// ---- The sort --------------------------------------------------------------------------------------

TEST_F(TermIds, ShellSortOrderAmongEqualIdsAndMarks) {
  VektBook* b = book({u"walk"});
  VektSearch* s = nullptr;
  ASSERT_EQ(Vekt_Srchinit(b, &s), 0);
  // Ids 5, 3, 5, 1, 3 (as 0x0205 ...) labelled a..e by their word index.
  const uint8_t lows[] = {5, 3, 5, 1, 3};
  const uint8_t flags[] = {0x04, 0x02, 0x01, 0x80, 0x10};
  for (int i = 0; i < 5; ++i) s->ids[i] = VektIdEntry{{2, lows[i], 0}, 0, uint8_t(i), flags[i]};
  s->idCount = 5;
  s->mode = 2;
  ASSERT_EQ(framed(b, [&] { Vekt_sortids(b, s); }), 0);
  // Worked by hand: gaps 2 then 1 give d, e, b, a, c.
  const uint8_t order[] = {3, 4, 1, 0, 2};
  const uint8_t wanted[] = {0, 0, 1, 0, 1};  // mode 2 wants 0x03
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s->ids[i].wordIndex, order[i]) << i;
    EXPECT_EQ(s->ids[i].wanted, wanted[i]) << i;
  }
  Vekt_Srchclose(b, s);
}

}  // namespace

namespace {

// A double-byte session: a full-width query word is looked up in its
// half-width form when the book lacks it as asked.
class TermIdsDbcs : public termfix::TermTest {
 public:
  void SetUp() override {
    TermTest::SetUp();
    Vekt_Sessclose(session_);
    session_ = nullptr;
    const std::string pattern = std::string(TAVIK_TABLE_DIR) + "/oxaw*.tab";
    ASSERT_EQ(Vekt_Sessopen(200, 932, pattern.c_str(), 0, &session_), 0);
  }
};

TEST_F(TermIdsDbcs, FullWidthWordsFallBackToHalfWidth) {
  testkit::BookOptions o;
  o.version = testkit::BookVersion::v1_3;
  VektBook* b = book({u"\uFF71\uFF72", u"\u30A6"}, {}, o);
  // Full-width A I is not in the book; its half-width form is.
  EXPECT_EQ(term(b, 1, {u"\u30A2\u30A4"}), (std::vector<Id>{{id(u"\uFF71\uFF72"), 0x81, 1}}));
  // A word that is in the book as asked is taken as it is.
  EXPECT_EQ(term(b, 1, {u"\u30A6"}), (std::vector<Id>{{id(u"\u30A6"), 0x81, 1}}));
  // Neither form present: nothing.
  EXPECT_TRUE(term(b, 1, {u"\u30A8"}).empty());
}

}  // namespace
