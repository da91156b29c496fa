// Lexicons through the linguistic library on real words: the dictionaries the
// build puts into the plug-in's folder, the forms a fuzzy search adds and the
// synonym lists.
#include <algorithm>
#include <fstream>
#include <set>

#include "term_fixture.h"

namespace {

using bookfix::counted;
using bookfix::framed;
using termfix::Id;

class LexReal : public termfix::TermTest {
 public:
  // An English book of the given words whose dictionary folder is the
  // plug-in's folder, its lexicon loaded.
  VektBook* english(const std::vector<testkit::Word>& words) {
    VektBook* b = book(words);
    b->lexName = "QATUS";
    Vekt_Setlexpath(b, TAVIK_PLUGIN_DIR);
    EXPECT_EQ(Vekt_Lexopen(b), 0);
    return b;
  }

  std::vector<uint32_t> forms(VektBook* b, std::u16string_view word) {
    uint32_t list[kVektFormsCap];
    auto w = counted(word);
    EXPECT_EQ(framed(b, [&] { Vekt_fuzzyforms(session_, b, list, kVektFormsCap, w.data()); }), 0);
    std::vector<uint32_t> got;
    for (size_t i = 0; list[i]; ++i) got.push_back(list[i]);
    return got;
  }
};

TEST_F(LexReal, FuzzyFindsIrregularAndInflectedFormsTheBookHas) {
  VektBook* b = english({u"run", u"running", u"mouse", u"walk", u"walked", u"table"});
  // "ran" is not in the book: mode 3 finds run through the library, mode 1 does not.
  EXPECT_EQ(term(b, 1, {u"ran"}), (std::vector<Id>{}));
  const auto fuzzy = term(b, 3, {u"ran"});
  ASSERT_FALSE(fuzzy.empty());
  EXPECT_TRUE(std::find(fuzzy.begin(), fuzzy.end(), Id{id(u"run"), 0x84, 1}) != fuzzy.end());
  for (const Id& e : fuzzy) EXPECT_TRUE(e.id == id(u"run") || e.id == id(u"running")) << e;

  const auto mice = forms(b, u"mice");
  EXPECT_TRUE(std::find(mice.begin(), mice.end(), id(u"mouse")) != mice.end());
  const auto walking = forms(b, u"Walking");
  EXPECT_TRUE(std::find(walking.begin(), walking.end(), id(u"walk")) != walking.end());
  EXPECT_TRUE(std::find(walking.begin(), walking.end(), id(u"walked")) != walking.end());
  // A word the dictionary does not know: no forms and no error.
  EXPECT_TRUE(forms(b, u"qxzvjk").empty());
}

TEST_F(LexReal, SynonymsOfACommonWord) {
  VektBook* b = english({u"happy"});
  std::vector<VektWchar> list(2048, 0xBEEF), copy(8);
  auto w = counted(u"happy");
  ASSERT_EQ(framed(b, [&] { Vekt_synonyms(session_, b, w.data(), list.data(), list.size(), copy.data()); }),
            0);
  std::vector<std::u16string> got;
  for (size_t p = 0; list[p]; p += 1 + list[p]) got.push_back(bookfix::str(list.data() + p));
  ASSERT_GT(got.size(), 2u);
  EXPECT_TRUE(std::find(got.begin(), got.end(), u"glad") != got.end() ||
              std::find(got.begin(), got.end(), u"felicitous") != got.end());
  std::set<std::u16string> seen;
  for (const auto& s : got) {
    EXPECT_EQ(s.find_first_of(u" -"), std::u16string::npos);
    EXPECT_TRUE(seen.insert(s).second) << "repeated";
    EXPECT_EQ(s, testkit::enc::lower(s));
    EXPECT_NE(s, u"happy");
  }
}

TEST_F(LexReal, DictionaryOfTheBooksLanguage) {
  // French is installed by the build; a language without a dictionary is not.
  VektBook* fr = book({u"marcher"});
  fr->lexName = "QATFREN";
  Vekt_Setlexpath(fr, TAVIK_PLUGIN_DIR);
  EXPECT_EQ(Vekt_Lexopen(fr), 0);
  EXPECT_EQ(session_->nlpLanguage, 5);
  VektBook* it = book({u"camminare"});
  it->lexName = "QATITAL";
  Vekt_Setlexpath(it, TAVIK_PLUGIN_DIR);
  EXPECT_EQ(Vekt_Lexopen(it), 1);
  EXPECT_EQ(session_->nlpLanguage, 255);
  // A manifest that is not one is refused by the library.
  std::ofstream(file("qimengl.dic")) << "not a manifest\n";
  VektBook* bad = book({u"walk"});
  bad->lexName = "QATUS";
  Vekt_Setlexpath(bad, dir_.c_str());
  EXPECT_EQ(Vekt_Lexopen(bad), 1);
}

}  // namespace

namespace {

TEST_F(LexReal, LexiconNamedByTheHeaderTopic) {
  // The header topic's first word "LXYZFREN" names the lexicon QATFREN.
  testkit::BookModel m;
  m.header = testkit::headerTopic({}, u"LXYZFREN");
  m.extraWords = {u"marcher"};
  const std::string path = save(testkit::writeBook(m), "fr.bk");
  VektBook* b = nullptr;
  ASSERT_EQ(Vekt_Bopen(session_, path.c_str(), &b, nullptr), 0);
  ASSERT_STREQ(b->lexName, "QATFREN");
  Vekt_Setlexpath(b, TAVIK_PLUGIN_DIR);
  EXPECT_EQ(Vekt_Lexopen(b), 0);
  EXPECT_EQ(b->language, 5);
  EXPECT_EQ(session_->nlpLanguage, 5);
  EXPECT_EQ(Vekt_Close(b), 0);
}

}  // namespace

namespace {

// Only the fuzzy modes ask the library: in the exact modes a word the book
// lacks gets no forms at all, not even unwanted entries.
TEST_F(LexReal, LinguisticFormsOnlyInTheFuzzyModes) {
  VektBook* b = english({u"run", u"running", u"table"});
  const struct {
    unsigned mode;
    bool forms;
  } cases[] = {{1, false}, {2, false}, {3, true}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto got = term(b, c.mode, {u"ran"});
    if (c.forms) {
      EXPECT_TRUE(std::find(got.begin(), got.end(), Id{id(u"run"), 0x84, 1}) != got.end());
    } else {
      EXPECT_EQ(got, std::vector<Id>{});
    }
  }
}

}  // namespace

// ---- leak checking --------------------------------------------------------
// The linguistic block keeps the pointers of its input, path and output
// buffers at offsets that are not 8-byte aligned (nlp/morvane.h); the leak
// checker sees them only with LSAN_OPTIONS use_unaligned=1, which ./tavik
// sets for every sanitizer run. These check that setting both ways: a loaded
// lexicon counts as reachable, and a block that is lost is still reported.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <thread>

#include "morvane.h"

namespace {

// A block as the engine fills it, whose address is then kept only in a form
// the leak checker cannot read as a pointer (so that the test can free it
// after the check). Made on a thread that ends, so that no copy stays in a
// register or stack the checker scans.
constexpr std::uintptr_t kHide = 0x5A5A5A5A5A5A5A5Au;
std::uintptr_t gHiddenBlock = 0;

void loseBlock() {
  auto* block = static_cast<NlpBlock*>(std::calloc(1, sizeof(NlpBlock)));
  nlpSetPtr(*block, kNlpPathPtr, std::calloc(1, 257));
  nlpSetPtr(*block, kNlpInputPtr, std::calloc(1, sizeof(NlpInput)));
  gHiddenBlock = reinterpret_cast<std::uintptr_t>(block) ^ kHide;
}

void freeLostBlock() {
  auto* block = reinterpret_cast<NlpBlock*>(gHiddenBlock ^ kHide);
  std::free(nlpPtr<char>(*block, kNlpPathPtr));
  std::free(nlpPtr<NlpInput>(*block, kNlpInputPtr));
  std::free(block);
}

}  // namespace

TEST_F(LexReal, LeakCheckerSeesTheLinguisticBlocksBuffers) {
  english({u"run", u"running"});
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0)
      << "a loaded lexicon reads as leaked: run with LSAN_OPTIONS=use_unaligned=1 (./tavik sets it)";
}

TEST(LeakCheck, LostLinguisticBlockIsStillReported) {
  // The report is expected here; it goes to the standard error stream.
  std::thread(loseBlock).join();
  EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
  freeLostBlock();
}
#endif
