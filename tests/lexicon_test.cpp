// Lexicons and the linguistic library, engine side, against a scripted
// NlpEntry (nlp_fake.cpp): language numbers, dictionary names and paths, the
// load and free sequences of the control blocks, and the reading of the
// library's answers.
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "book_fixture.h"
#include "nlp_fake.h"
#include "text/lexicon.h"

namespace {

using bookfix::counted;
using bookfix::framed;

// A book test whose session uses the real code page 850 table.
class LexBase : public bookfix::BookTest {
 public:
  // The base set-up runs first so that the session exists before its code table is replaced by the
  // shipped one; the names, host bytes and case folding checked below go through that table.
  void SetUp() override {
    BookTest::SetUp();
    useShippedTable();
  }
};

// ---- Names and paths (no library calls) ----------------------------------------

class LexNames : public LexBase {};

// The cases show how a lexicon name maps to a language number: a leading QAT, QEL or QIM is
// stripped only when it is upper case, the remainder is matched after upper-casing (so "QATfren"
// gives 5), and a name that matches nothing, an empty name or a bare prefix gives 255.
TEST_F(LexNames, LanguageNumberOfLexiconNames) {
  const struct {
    const char* name;
    unsigned language;
  } cases[] = {
      {"QATUS", 0},    {"QELUS", 0},     {"US", 0},       {"ENGLISH", 0},    {"QELENGLISH", 0},
      {"QATFREN", 5},  {"QIMGERM", 6},   {"QELBDUT", 17}, {"QATKOR", 16},    {"KOR", 16},
      {"QATJAPA", 15}, {"QATJPN", 15},   {"QATCHT", 14},  {"QIMBPORT", 1},   {"QATUKEN", 12},
      {"QATSITA", 22}, {"FREN", 5},      {"QATfren", 5},  // the rest is upper-cased
      {"QATXYZ", 255}, {"qatfren", 255},                  // the prefix is exact
      {"QATus", 255},  {"", 255},        {"QAT", 255},    {"QATENGLX", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(Vekt_langclass(session_, c.name), c.language) << c.name;
  // A null name is accepted and yields the same 255 as an unknown one.
  EXPECT_EQ(Vekt_langclass(session_, nullptr), 255);
}

TEST_F(LexNames, LanguageLookupCopiesTheWord) {
  // The buffer starts as "zzzz" so that each call is seen to overwrite it, both with the matched
  // word and with an empty string when nothing matches.
  char out[kVektLangWordBytes] = "zzzz";
  EXPECT_EQ(Vekt_langlookup(session_, "SITA", out), 22);
  EXPECT_STREQ(out, "SITA");
  EXPECT_EQ(Vekt_langlookup(session_, "JPN", out), 15);
  EXPECT_STREQ(out, "JPN");
  // "ENU" is not in the lookup table, so it returns 255 and the output is cleared rather than left
  // at the previous "JPN".
  EXPECT_EQ(Vekt_langlookup(session_, "ENU", out), 255);  // abbreviations are not looked up
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Vekt_langlookup(session_, "engl", out), 255);
}

// Each dictionary name keeps the "qim" stem: known languages map to a fixed name (both "qatbfre"
// and "qatsfre" become "qimfren"), while an unknown suffix is kept as is, so "qatxyz" becomes
// "qimxyz". Names with a slash, dot, blank or non-ASCII byte, and the empty name, are refused so
// that they can never form a path.
TEST(LexDicName, DictionaryNames) {
  const struct {
    const char* lexicon;
    const char* dictionary;  // null: refused
  } cases[] = {
      {"qatus", "qimengl"},   {"qelus", "qimengl"},    {"us", "qimengl"},      {"english", "qimengl"},
      {"qatfren", "qimfren"}, {"qelbdut", "qimdutc"},  {"qatkor", "qimkore"},  {"qimcht", "qimchin"},
      {"qatjapa", "qimjpn"},  {"qatbport", "qimbpor"}, {"qatnorb", "qimnorw"}, {"qatbfre", "qimfren"},
      {"qatceng", "qimengl"}, {"qatsfre", "qimfren"},  {"qatsita", "qimital"}, {"qatsger", "qimgerm"},
      {"qatxyz", "qimxyz"},   {"fren", "qimfren"},     {"qimengl", "qimengl"}, {"qatusa", "qimusa"},
      {"qat../x", nullptr},   {"qat/etc", nullptr},    {"qat us", nullptr},    {"", nullptr},
      {"qat\xe9t", nullptr},
  };
  for (const auto& c : cases) {
    char out[64] = {};
    const bool ok = Vekt_dicname(c.lexicon, out, sizeof out);
    if (c.dictionary) {
      EXPECT_TRUE(ok) << c.lexicon;
      EXPECT_STREQ(out, c.dictionary) << c.lexicon;
    } else {
      EXPECT_FALSE(ok) << c.lexicon;
    }
  }
  // "qimengl" plus its terminator needs 8 bytes, so a 4-byte buffer is refused rather than
  // truncated.
  char small[4];
  EXPECT_FALSE(Vekt_dicname("qatus", small, sizeof small));
}

// The path is the folder, one slash and the name with ".dic", whether or not the folder already
// ends in a slash. The result is 0 only when the file exists; qimfren.dic is never created here,
// so that call gives 4.
TEST_F(LexNames, DictionaryPath) {
  std::ofstream(file("qimengl.dic")) << "x";
  char path[kVektDicPathBytes];
  EXPECT_EQ(Vekt_dicpath("qimengl", dir_.c_str(), path), 0);
  EXPECT_EQ(std::string(path), dir_ + "/qimengl.dic");
  EXPECT_EQ(Vekt_dicpath("qimengl", (dir_ + "/").c_str(), path), 0);
  EXPECT_EQ(std::string(path), dir_ + "/qimengl.dic");
  EXPECT_EQ(Vekt_dicpath("qimfren", dir_.c_str(), path), 4);

  // No folder: the current working folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Both results and the path are taken while the working folder is dir_, and the old folder is
  // restored before any EXPECT, so a failed check cannot leave later tests running in the
  // temporary folder.
  const int noFolder = Vekt_dicpath("qimengl", nullptr, path);
  const std::string got = path;
  const int emptyFolder = Vekt_dicpath("qimengl", "", path);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(noFolder, 0);
  EXPECT_EQ(emptyFolder, 0);
  // The comparison uses the canonical folder because the engine builds the path from the resolved
  // working folder, which may differ from dir_ through symbolic links.
  EXPECT_EQ(std::filesystem::path(got), std::filesystem::canonical(dir_) / "qimengl.dic");

  // A folder of 260 characters is refused before any file is tried; so is a
  // path that does not fit the library's 257-byte buffer.
  EXPECT_EQ(Vekt_dicpath("qimengl", std::string(260, 'a').c_str(), path), 4);
  // This folder is 251 characters; adding the slash and "qimengl.dic" (11 characters) gives 263
  // characters, 264 with the terminator, which is more than the 257-byte buffer.
  EXPECT_EQ(Vekt_dicpath("qimengl", ("/" + std::string(250, 'a')).c_str(), path), 4);
}

// Judging by the cases, the result is a two-bit mask: 0x60 alone gives 1, 0x40 alone gives 2, both
// give 3, and text with neither, including empty text, gives 0.
TEST(LexSynok, BlankAndHyphen) {
  const struct {
    std::vector<uint8_t> text;
    int expected;
  } cases[] = {
      {{}, 0},
      {{0xC1, 0xC2}, 0},
      {{0xC1, 0x40, 0xC2}, 2},
      {{0x60, 0xC1}, 1},
      {{0xC1, 0xC2, 0x60, 0x40}, 3},
      {{0x20, 0x2D}, 0},  // ASCII blank and hyphen are not the host ones
  };
  for (const auto& c : cases) EXPECT_EQ(Vekt_synok(c.text.data(), c.text.size()), c.expected);
}

TEST(LexWordsig, EveryWordIsSignificant) {
  const VektWchar w[] = {'t', 'h', 'e'};
  // Every word is significant: a null first argument and even an empty word still give 1.
  EXPECT_EQ(Vekt_wordsig(nullptr, w, 3), 1);
  EXPECT_EQ(Vekt_wordsig(nullptr, w, 0), 1);
}

// ---- Load and free with the scripted library ---------------------------------------

class LexFake : public LexBase {
 public:
  void SetUp() override {
    LexBase::SetUp();
    nlpfake::reset();
    // Only the English and French dictionaries exist in the folder, so QATGERM fails on a missing
    // file, while QATUS and QATFREN can load.
    for (const char* d : {"qimengl.dic", "qimfren.dic"}) std::ofstream(file(d)) << "manifest";
    testkit::BookModel m;
    m.extraWords = {u"walk", u"Walk", u"walked", u"walking", u"run", u"stride", u"ran"};
    book_ = testkit::writeBook(m);
  }
  void TearDown() override {
    // Any lexicon is freed while the session still exists; when nothing is held, Vekt_lexfree
    // makes no library calls, so tests that load nothing are unaffected.
    if (session_) Vekt_lexfree(session_);
    BookTest::TearDown();
  }

  // An open book with the given lexicon name and dictionary folder.
  VektBook* lexBook(const char* lexName, const std::string& folder) {
    // Each book is saved under its own file name (b0.bk, b1.bk, and so on) taken from the count of
    // open books, so several books in one test do not overwrite each other.
    VektBook* b = open(save(book_, "b" + std::to_string(open_.size()) + ".bk"));
    b->lexName = lexName;
    // An empty folder leaves the book without a lexicon path, so the dictionary is looked for in
    // the working folder.
    if (!folder.empty()) Vekt_Setlexpath(b, folder.c_str());
    return b;
  }

  testkit::Book book_;
};

TEST_F(LexFake, FirstLoadStartsAndOpensWithTheBlockLaidOut) {
  VektBook* b = lexBook("QATUS", dir_);
  // Byte 0 of the open answer becomes the block's dictionary byte (7), and bytes 4 and 5 are read
  // low byte first as 0x1234.
  nlpfake::script().openOutput = {7, 0, 0, 0, 0x34, 0x12};
  ASSERT_EQ(Vekt_Lexopen(b), 0);
  // A first load makes exactly two calls, 512 and then 9, both on block 0 of the session, and it
  // also allocates the second block.
  EXPECT_EQ(nlpfake::functions(), (std::vector<uint16_t>{512, 9}));
  const auto& calls = nlpfake::calls();
  EXPECT_EQ(calls[0].codePage, 500);
  EXPECT_EQ(calls[0].cleared, 0);
  EXPECT_EQ(calls[1].path, dir_ + "/qimengl.dic");
  EXPECT_EQ(calls[1].outputSize, 4096u);
  EXPECT_TRUE(calls[1].outputSet);
  EXPECT_EQ(calls[0].block, calls[1].block);

  const NlpBlock& blk = *session_->nlpBlock[0];
  EXPECT_EQ(calls[0].block, &blk);
  EXPECT_EQ(session_->nlpLanguage, 0);
  EXPECT_EQ(b->language, 0);
  ASSERT_NE(session_->nlpInput, nullptr);
  EXPECT_EQ(nlpPtr<NlpInput>(blk, kNlpInputPtr), session_->nlpInput);
  EXPECT_EQ(nlpU16(blk, kNlpOption74), 1);
  EXPECT_EQ(nlpU16(blk, kNlpOption78), 1);
  EXPECT_EQ(nlpByte(blk, kNlpDictByte), 7);
  EXPECT_EQ(nlpU16(blk, kNlpDictValue), 0x1234);
  EXPECT_EQ(nlpByte(blk, kNlpOption11A), 1);
  EXPECT_EQ(nlpU16(blk, kNlpCleared), 0);
  EXPECT_NE(session_->nlpBlock[1], nullptr);
}

TEST_F(LexFake, SameLanguageLoadsOnceAnotherLanguageClosesBothBlocksFirst) {
  VektBook* us = lexBook("QATUS", dir_);
  VektBook* us2 = lexBook("QELENGLISH", dir_);
  VektBook* fr = lexBook("QATFREN", dir_);
  ASSERT_EQ(Vekt_Lexopen(us), 0);
  // A second request for the same book, and a load for another book of language 0 under a
  // different name, make no further calls: the session remembers the loaded language.
  ASSERT_EQ(Vekt_Lexopen(us), 0);
  ASSERT_EQ(Vekt_lexload(session_, us2), 0);  // another book of language 0
  EXPECT_EQ(nlpfake::functions(), (std::vector<uint16_t>{512, 9}));
  const NlpBlock* primary = session_->nlpBlock[0];
  const NlpBlock* second = session_->nlpBlock[1];

  nlpfake::calls().clear();
  ASSERT_EQ(Vekt_Lexopen(fr), 0);
  // A change of language sends 10 and 513 to the primary block and then to the second block, each
  // with the cleared field 0, before the usual 512 and 9 start the new dictionary.
  EXPECT_EQ(nlpfake::functions(), (std::vector<uint16_t>{10, 513, 10, 513, 512, 9}));
  const auto& calls = nlpfake::calls();
  EXPECT_EQ(calls[0].block, primary);
  EXPECT_EQ(calls[1].block, primary);
  EXPECT_EQ(calls[2].block, second);
  EXPECT_EQ(calls[3].block, second);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(calls[i].cleared, 0);
  EXPECT_EQ(calls[5].path, dir_ + "/qimfren.dic");
  EXPECT_EQ(session_->nlpLanguage, 5);

  nlpfake::calls().clear();
  Vekt_lexfree(session_);
  // Freeing sends the same four calls and resets every piece of state: language 255, no primary
  // block and no input area.
  EXPECT_EQ(nlpfake::functions(), (std::vector<uint16_t>{10, 513, 10, 513}));
  EXPECT_EQ(session_->nlpLanguage, 255);
  EXPECT_EQ(session_->nlpBlock[0], nullptr);
  EXPECT_EQ(session_->nlpInput, nullptr);
  nlpfake::calls().clear();
  Vekt_lexfree(session_);  // nothing held: nothing called
  EXPECT_TRUE(nlpfake::calls().empty());
}

// The cases show that a start refusal stops before the open call, while a missing file, an unsafe
// or null name, or no folder stops before any start. Each failure still ends with the 10, 513 pair
// for both blocks and leaves no block, no input area and language 255.
TEST_F(LexFake, FailedLoadsKeepNothingAndAreTriedAgain) {
  const struct {
    const char* what;
    const char* lexName;
    bool folder;
    uint16_t start, open;
    std::vector<uint16_t> sequence;
  } cases[] = {
      {"start refused", "QATUS", true, 'X', kNlpOk, {512, 10, 513, 10, 513}},
      {"open refused", "QATUS", true, kNlpOk, 'M', {512, 9, 10, 513, 10, 513}},
      {"file missing", "QATGERM", true, kNlpOk, kNlpOk, {10, 513, 10, 513}},
      {"unsafe name", "QAT../../x", true, kNlpOk, kNlpOk, {10, 513, 10, 513}},
      {"no name", nullptr, true, kNlpOk, kNlpOk, {10, 513, 10, 513}},
      {"not in the working folder", "QATUS", false, kNlpOk, kNlpOk, {10, 513, 10, 513}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nlpfake::reset();
    nlpfake::script().start = c.start;
    nlpfake::script().open = c.open;
    VektBook* b = lexBook(c.lexName, c.folder ? dir_ : "");
    EXPECT_EQ(Vekt_Lexopen(b), 1);
    EXPECT_EQ(nlpfake::functions(), c.sequence);
    EXPECT_EQ(session_->nlpLanguage, 255);
    EXPECT_EQ(session_->nlpBlock[0], nullptr);
    EXPECT_EQ(session_->nlpBlock[1], nullptr);
    EXPECT_EQ(session_->nlpInput, nullptr);
    // Tried again on the next request.
    nlpfake::calls().clear();
    // The failure is not remembered: the next load goes back to the library again and returns 4.
    EXPECT_EQ(Vekt_lexload(session_, b), 4);
    EXPECT_FALSE(nlpfake::calls().empty());
  }
}

// Language 255 also means that nothing is loaded, so a dictionary with no known language is closed
// and loaded again on every request (10, 513, 10, 513, 512, 9), even though its first load
// succeeded.
TEST_F(LexFake, UnknownLanguageWithADictionaryLoadsForEveryRequest) {
  std::ofstream(file("qimxyz.dic")) << "manifest";
  VektBook* b = lexBook("QATXYZ", dir_);
  ASSERT_EQ(Vekt_Lexopen(b), 0);
  EXPECT_EQ(b->language, 255);
  EXPECT_NE(session_->nlpInput, nullptr);
  EXPECT_EQ(nlpfake::calls().back().path, dir_ + "/qimxyz.dic");
  nlpfake::calls().clear();
  ASSERT_EQ(Vekt_Lexopen(b), 0);
  EXPECT_EQ(nlpfake::functions(), (std::vector<uint16_t>{10, 513, 10, 513, 512, 9}));
}

TEST_F(LexFake, DicopenWithFlagZeroDoesNothing) {
  NlpBlock block{};
  NlpInput* input = nullptr;
  // With flag 0 the call returns 1 at once: the library is never called and the input pointer
  // stays null.
  EXPECT_EQ(Vekt_dicopen("qatus", dir_.c_str(), 0, &block, &input, 850), 1);
  EXPECT_TRUE(nlpfake::calls().empty());
  EXPECT_EQ(input, nullptr);
}

// ---- Forms and synonyms with the scripted library ------------------------------------

class LexAsk : public LexFake {
 public:
  void SetUp() override {
    LexFake::SetUp();
    b_ = lexBook("QATUS", dir_);
    ASSERT_EQ(Vekt_Lexopen(b_), 0);
    // The load's own calls are cleared so that each test sees only the calls made by its request.
    nlpfake::calls().clear();
  }

  // Fuzzy forms of a word under the book's frame: the list, or the raised code.
  std::vector<uint32_t> forms(std::u16string_view word, int* result = nullptr, size_t cap = kVektFormsCap) {
    // The list gets one extra slot, preset like every other slot; if that slot changes, the engine
    // wrote past cap. Reading stops at the first 0 or at an untouched slot.
    std::vector<uint32_t> list(cap + 1, 0xDEADBEEF);
    auto w = counted(word);
    const int r = framed(b_, [&] { Vekt_fuzzyforms(session_, b_, list.data(), cap, w.data()); });
    if (result) *result = r;
    EXPECT_EQ(list[cap], 0xDEADBEEF) << "written past the list";
    std::vector<uint32_t> got;
    for (size_t i = 0; i < cap && list[i] != 0xDEADBEEF && list[i]; ++i) got.push_back(list[i]);
    return got;
  }

  // Synonyms as strings, or the raised code.
  std::vector<std::u16string> synonyms(std::u16string_view word, int* result = nullptr, size_t units = 512) {
    std::vector<VektWchar> list(units + 1, 0xBEEF);
    // The copy gets room for a counted word (count plus units) and one more unit, which the engine
    // must set to 0.
    std::vector<VektWchar> copy(word.size() + 2, 0xBEEF);
    auto w = counted(word);
    const int r = framed(b_, [&] { Vekt_synonyms(session_, b_, w.data(), list.data(), units, copy.data()); });
    if (result) *result = r;
    EXPECT_EQ(list[units], 0xBEEF) << "written past the list";
    EXPECT_EQ(bookfix::str(copy.data()), std::u16string(word));
    EXPECT_EQ(copy[word.size() + 1], 0);
    std::vector<std::u16string> got;
    // Each entry is a count unit followed by that many units, so p moves on by 1 plus the count.
    // For example, with {2, 'A', 0x65E5, 1, 0x672C, 0} p goes 0, 3, 5 and stops at the 0 count.
    for (size_t p = 0; p < units && list[p] != 0; p += 1 + list[p])
      got.push_back(bookfix::str(list.data() + p));
    return got;
  }

  VektBook* b_ = nullptr;
};

TEST_F(LexAsk, AnalyseSendsTheUpperCaseHostWordAndListsTheFamiliesFound) {
  nlpfake::script().analyseOutput =
      nlpfake::analysis("WALKS", {{"WALK", "WALKED", "WALKER", "WALKING"}, {"WALK", "RUN"}});
  int r = 0;
  const auto got = forms(u"walks", &r);
  EXPECT_EQ(r, 0);
  // Forms are looked up through the book's code table (host bytes), in the
  // library's order; WALKER is not in the book; a form given twice is listed
  // twice; a case family is listed by its base.
  EXPECT_EQ(got, (std::vector<uint32_t>{book_.id(u"walk"), book_.id(u"walked"), book_.id(u"walking"),
                                        book_.id(u"walk"), book_.id(u"run")}));
  ASSERT_EQ(nlpfake::calls().size(), 1u);
  const auto& c = nlpfake::calls()[0];
  // Analysis is function 17, and the word is sent upper-cased in host bytes: "walks" goes out as
  // "WALKS".
  EXPECT_EQ(c.function, 17);
  EXPECT_EQ(c.input, nlpfake::host("WALKS"));
  for (uint8_t o : c.analyseOptions) EXPECT_EQ(o, 1);
}

TEST_F(LexAsk, AnalyseStatuses) {
  nlpfake::script().analyseOutput = nlpfake::analysis("RUN", {{"RUN"}});
  const struct {
    uint16_t status;
    int result;
    size_t forms;
  } cases[] = {{'I', 0, 1}, {'W', 0, 0}, {'%', 0, 0}, {'X', -12304, 0}, {'S', -12304, 0}};
  for (const auto& c : cases) {
    nlpfake::script().analyse = c.status;
    int r = 1;
    const auto got = forms(u"RUN", &r);
    EXPECT_EQ(r, c.result) << char(c.status);
    EXPECT_EQ(got.size(), c.forms) << char(c.status);
  }
}

TEST_F(LexAsk, FormListCapacityAndDamagedAnswers) {
  // More forms than the list holds: it fills up to its room and ends with 0.
  std::vector<std::string> many(70, "RUN");
  nlpfake::script().analyseOutput = nlpfake::analysis("RUN", {many});
  // The last slot always holds the ending 0, so 70 answers fill a list of kVektFormsCap with
  // kVektFormsCap - 1 ids, and a list of 3 holds only 2.
  EXPECT_EQ(forms(u"run").size(), kVektFormsCap - 1);
  EXPECT_EQ(forms(u"run", nullptr, 3).size(), 2u);

  // Counts that run past the output area stop the walk inside it.
  const std::vector<std::vector<uint8_t>> damaged = {
      std::vector<uint8_t>(4096, 0xFF),
      {0, 255},                                         // 255 entries of zeros
      {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255},  // 255 forms of length 0
  };
  for (const auto& d : damaged) {
    nlpfake::script().analyseOutput = d;
    int r = 1;
    EXPECT_TRUE(forms(u"run", &r).empty());
    // Damaged counts end the walk quietly: no forms, but also no raised error.
    EXPECT_EQ(r, 0);
  }
  // An answer whose last form ends exactly at the end of the area (its item
  // count would lie beyond) still gives that form.
  const auto run = nlpfake::host("RUN");
  std::vector<uint8_t> edge = {0, 17};  // no echo; 16 filler entries and RUN's
  auto entry = [&](const std::vector<uint8_t>& form, bool items) {
    edge.insert(edge.end(), 12, 0);
    edge.push_back(1);
    edge.push_back(static_cast<uint8_t>(form.size()));
    edge.insert(edge.end(), form.begin(), form.end());
    if (items) edge.push_back(0);
  };
  // Fifteen fillers of 240 bytes take 12 + 1 + 1 + 240 + 1 = 255 bytes each (3825), and the
  // 237-byte one takes 252, giving 4077. With the 2 leading bytes that makes 4079, and RUN's entry
  // without an item count adds 12 + 1 + 1 + 3 = 17, reaching exactly 4096.
  for (int i = 0; i < 16; ++i) entry(std::vector<uint8_t>(i < 15 ? 240 : 237, 0xE9), true);
  entry(run, false);
  ASSERT_EQ(edge.size(), 4096u);
  nlpfake::script().analyseOutput = edge;
  EXPECT_EQ(forms(u"run"), (std::vector<uint32_t>{book_.id(u"run")}));
}

TEST_F(LexAsk, NothingLoadedGivesNothing) {
  // After the lexicon is freed, both requests return empty lists without calling the library.
  Vekt_lexfree(session_);
  nlpfake::calls().clear();
  EXPECT_TRUE(forms(u"walk").empty());
  EXPECT_TRUE(synonyms(u"walk").empty());
  EXPECT_TRUE(nlpfake::calls().empty());
}

TEST_F(LexAsk, SynonymsKeepType7RecordsWithoutBlankOrHyphenLowerCased) {
  using nlpfake::host;
  nlpfake::script().synonymOutput = nlpfake::records({
      {1, host("WALK")},
      {2, host("TRAVEL")},
      {7, host("STRIDE")},
      {7, host("GO ON")},
      {7, host("STROLL")},
      {7, host("WALK-ABOUT")},
      {3, host("AMBLE")},
      {7, host("HIKE")},
  });
  int r = 1;
  // Only type 7 records are kept, those with a host blank or hyphen are dropped, and the rest are
  // lower-cased. Unlike analysis, the word is sent as typed ("Walk"), with option 0xFF and an
  // output area zeroed before the call.
  EXPECT_EQ(synonyms(u"Walk", &r), (std::vector<std::u16string>{u"stride", u"stroll", u"hike"}));
  EXPECT_EQ(r, 0);
  const auto& c = nlpfake::calls().at(0);
  EXPECT_EQ(c.function, 5);
  EXPECT_EQ(c.input, host("Walk"));
  EXPECT_EQ(c.synonymOption, 0xFF);
  EXPECT_TRUE(c.outputZeroed);

  // Only what fits the list is given, and the list always ends with a 0 count.
  EXPECT_EQ(synonyms(u"walk", nullptr, 8), (std::vector<std::u16string>{u"stride"}));
  EXPECT_EQ(synonyms(u"walk", nullptr, 1), (std::vector<std::u16string>{}));
}

TEST_F(LexAsk, SynonymStatusesAndEmptyOrDamagedAnswers) {
  using nlpfake::host;
  const struct {
    uint16_t status;
    int result;
  } cases[] = {{'W', 0}, {'>', 0}, {'%', -12305}, {'X', -12305}};
  nlpfake::script().synonymOutput = nlpfake::records({{7, host("STRIDE")}});
  for (const auto& c : cases) {
    nlpfake::script().synonyms = c.status;
    int r = 1;
    EXPECT_TRUE(synonyms(u"walk", &r).empty());
    EXPECT_EQ(r, c.result) << char(c.status);
  }
  nlpfake::script().synonyms = kNlpOk;
  // When the first four bytes are 0 the answer counts as empty, even though a type 7 record
  // follows.
  nlpfake::script().synonymOutput = {0, 0, 0, 0, 7, 1, 0, 0xC1};  // first four bytes 0: none
  EXPECT_TRUE(synonyms(u"walk").empty());
  nlpfake::script().synonymOutput = {7, 0xFF, 0x7F, 0xC1, 0xC2};  // length beyond the area
  EXPECT_TRUE(synonyms(u"walk").empty());
  std::vector<uint8_t> full(4096, 7);  // records to the very end, no end byte
  nlpfake::script().synonymOutput = full;
  int r = 1;
  synonyms(u"walk", &r);
  // Records that run to the end of the area with no end byte still return normally; only the
  // result code is checked.
  EXPECT_EQ(r, 0);
}

// ---- Double-byte session: byte counts of mixed text -----------------------------------

class LexDbcs : public ::testing::Test {
 public:
  void SetUp() override {
    nlpfake::reset();
    const std::string pattern = std::string(TAVIK_TABLE_DIR) + "/oxaw*.tab";
    // The session is opened with code page 932, and the test works in its own temporary folder,
    // named after the process id, which holds qimjpn.dic for QATJAPA.
    ASSERT_EQ(Vekt_Sessopen(200, 932, pattern.c_str(), 0, &session_), 0);
    dir_ = std::filesystem::temp_directory_path() / ("vektlex932-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "qimjpn.dic") << "manifest";
    testkit::BookModel m;
    m.extraWords = {u"word"};
    path_ = (dir_ / "b.bk").string();
    testkit::writeBook(m).save(path_);
    ASSERT_EQ(Vektqbopen(session_, path_.c_str(), &book_, nullptr), 0);
    book_->lexName = "QATJAPA";
    Vekt_Setlexpath(book_, dir_.c_str());
    ASSERT_EQ(Vekt_Lexopen(book_), 0);
    nlpfake::calls().clear();
  }
  void TearDown() override {
    // Teardown runs in this order: the book is closed, the lexicon freed, the session closed, and
    // only then the folder removed.
    if (book_) Vekt_Close(book_);
    if (session_) {
      Vekt_lexfree(session_);
      Vekt_Sessclose(session_);
    }
    std::filesystem::remove_all(dir_);
  }
  VektSession* session_ = nullptr;
  VektBook* book_ = nullptr;
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(LexDbcs, SynonymLengthsCountBytesOfMixedText) {
  EXPECT_EQ(nlpfake::calls().size(), 0u);
  // U+65E5 U+672C in code page 932: 93 FA 96 7B; 'A' one byte.
  const std::vector<uint8_t> word932 = {0x93, 0xFA, 0x96, 0x7B, 0x41};
  // Record lengths in the answer are bytes, while list counts are units after conversion: the
  // 3-byte record 41 93 FA becomes 2 units ('A', U+65E5), and 96 7B becomes 1 unit (U+672C).
  nlpfake::script().synonymOutput = nlpfake::records({{7, {0x41, 0x93, 0xFA}}, {7, {0x96, 0x7B}}});
  std::vector<VektWchar> list(64, 0xBEEF), copy(8);
  const VektWchar word[] = {3, 0x65E5, 0x672C, 'A'};
  // The list holds 64 units but only 63 are offered, so the last one is spare.
  ASSERT_EQ(framed(book_, [&] { Vekt_synonyms(session_, book_, word, list.data(), 63, copy.data()); }), 0);
  ASSERT_EQ(nlpfake::calls().size(), 1u);
  EXPECT_EQ(nlpfake::calls()[0].codePage, 932);
  // The input is sent as 5 bytes: the word's 3 units converted to code page 932, with two
  // double-byte characters and one single byte.
  EXPECT_EQ(nlpfake::calls()[0].input, word932);  // five bytes, not 2 * 3
  const std::vector<VektWchar> expected = {2, 'A', 0x65E5, 1, 0x672C, 0};
  EXPECT_EQ(std::vector<VektWchar>(list.begin(), list.begin() + 6), expected);
}

}  // namespace
