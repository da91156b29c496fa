// The linguistic library on real dictionary data, called as the engine calls it.
#include "nlp_caller.h"

#include <gmock/gmock.h>
#include <libstemmer.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace nlptest;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

class English : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    caller_ = new Caller();
    ASSERT_EQ(caller_->start(), kNlpOk);
    ASSERT_EQ(caller_->openLanguage("qimengl.dic"), kNlpOk);
  }
  static void TearDownTestSuite() {
    delete caller_;
    caller_ = nullptr;
  }
  static Caller* caller_;
};
Caller* English::caller_ = nullptr;

struct AnalyseCase {
  const char* word;
  const char* base;                // must be among the entries' bases
  std::vector<std::string> forms;  // must be among that entry's forms
};

TEST_F(English, AnalyseGivesBasesAndTheirForms) {
  const AnalyseCase cases[] = {
      {"RAN", "RUN", {"RUN", "RUNS", "RUNNING", "RAN"}},  // irregular verb
      {"MICE", "MOUSE", {"MOUSE", "MICE"}},               // irregular plural
      {"WALK", "WALK", {"WALK", "WALKED", "WALKING", "WALKS"}},
      {"WALKED", "WALK", {"WALKED", "WALKING", "WALKS"}},
      {"CITIES", "CITY", {"CITY", "CITIES"}},                // y -> ies
      {"STOPPED", "STOP", {"STOP", "STOPPED", "STOPPING"}},  // doubled consonant
      {"GEESE", "GOOSE", {"GOOSE", "GEESE"}},
      {"BETTER", "GOOD", {"GOOD", "BETTER"}},  // irregular comparative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(caller_->analyse(c.word), kNlpOk);
    auto a = caller_->analysis();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->echo, c.word);
    const Entry* found = nullptr;
    for (const auto& e : a->entries)
      if (!e.forms.empty() && e.forms.front() == c.base) found = &e;
    ASSERT_NE(found, nullptr) << "no entry with base " << c.base;
    EXPECT_THAT(found->forms, IsSupersetOf(c.forms));
    std::set<std::string> unique(found->forms.begin(), found->forms.end());
    EXPECT_EQ(unique.size(), found->forms.size()) << "a form is repeated";
  }
}

TEST_F(English, FormsLeaveUpperCaseInEbcdic) {
  ASSERT_EQ(caller_->analyse("RAN"), kNlpOk);
  // "RUN" in code page 500: R = D9, U = E4, N = D5; a lower-case or ASCII
  // answer would not match.
  const std::string run("\xD9\xE4\xD5", 3);
  const auto& out = caller_->output();
  std::string area(out.begin(), out.end());
  EXPECT_NE(area.find(std::string("\x03", 1) + run), std::string::npos);
  auto a = caller_->analysis();
  ASSERT_TRUE(a);
  for (const auto& f : allForms(*a))
    for (char ch : f) EXPECT_FALSE(ch >= 'a' && ch <= 'z') << f;
}

TEST_F(English, LowerCaseInputIsAnalysedToo) {
  // The engine sends upper case; the library does not depend on it.
  ASSERT_EQ(caller_->analyse("walked"), kNlpOk);
  auto a = caller_->analysis();
  ASSERT_TRUE(a);
  EXPECT_THAT(bases(*a), Contains("WALK"));
}

TEST_F(English, UnknownWordGivesStatusWAndNoEntries) {
  for (const char* w : {"QXZVWK", "ZZZZZZZZZZZZ"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(caller_->analyse(w), kNlpUnknownWord);
    auto a = caller_->analysis();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->entries.empty());
  }
}

TEST_F(English, SynonymsOfACommonWord) {
  ASSERT_EQ(caller_->synonyms("HAPPY"), kNlpOk);
  auto recs = caller_->records();
  ASSERT_TRUE(recs);
  std::vector<std::string> syn;
  for (const auto& r : *recs)
    if (r.type == kNlpRecordSynonym) syn.push_back(r.text);
  EXPECT_THAT(syn, IsSupersetOf({"GLAD", "FELICITOUS", "BLISSFUL"}));
  EXPECT_THAT(syn, Not(Contains("HAPPY")));    // never the word itself
  EXPECT_THAT(syn, Not(Contains("UNHAPPY")));  // antonyms are left out
  std::set<std::string> unique(syn.begin(), syn.end());
  EXPECT_EQ(unique.size(), syn.size()) << "a synonym is repeated";
  for (const auto& s : syn) EXPECT_EQ(s.find('('), std::string::npos) << "mark left in " << s;
  // Records other than synonyms are there for the caller to skip.
  ASSERT_FALSE(recs->empty());
  EXPECT_EQ(recs->front().type, kNlpRecordHeadword);
  EXPECT_EQ(recs->front().text, "HAPPY");
}

TEST_F(English, SynonymsLeaveOutGenericTerms) {
  ASSERT_EQ(caller_->synonyms("WALK"), kNlpOk);
  auto recs = caller_->records();
  ASSERT_TRUE(recs);
  std::vector<std::string> syn;
  for (const auto& r : *recs)
    if (r.type == kNlpRecordSynonym) syn.push_back(r.text);
  EXPECT_THAT(syn, Contains("WALKWAY"));
  EXPECT_THAT(syn, Not(Contains("LOCOMOTION")));  // "(generic term)" in the thesaurus
  EXPECT_THAT(syn, Not(Contains("RIDE")));        // "(antonym)"
}

TEST_F(English, SynonymsOfAnInflectedWordComeFromItsBase) {
  ASSERT_EQ(caller_->synonyms("WALKED"), kNlpOk);
  auto recs = caller_->records();
  ASSERT_TRUE(recs);
  ASSERT_FALSE(recs->empty());
  EXPECT_EQ(recs->front().text, "WALK");
}

TEST_F(English, SynonymsOfAnUnknownWord) {
  EXPECT_EQ(caller_->synonyms("QXZVWK"), kNlpUnknownWord);
  const auto& out = caller_->output();
  EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0) << "an answer without records starts with four zeros";
}

TEST_F(English, WordOutsideTheHostCodeIsNotAWord) {
  // Control characters in the word: not a word, for either function.
  const unsigned char bytes[] = {0xC1, 0x05, 0xC2};
  caller_->setInput(bytes, sizeof bytes);
  EXPECT_EQ(caller_->analyseRaw(), kNlpNotAWord);
  caller_->setInput(bytes, sizeof bytes);
  EXPECT_EQ(caller_->synonymsRaw(), kNlpNoSynonymWord);
}

struct FormsCase {
  const char* word;
  std::vector<std::string> expected;   // among the forms of some entry
  std::vector<std::string> forbidden;  // in no entry, as a base or a form
};

// Only inflections of the same word: not words that the dictionary's affix
// flags build from a short one (be/DHT gives bed, best and beth), not words
// it reaches through a prefix (in-dices) or a derivation (walker), and the
// regular forms that WordNet's exception lists leave to its rules (women).
TEST_F(English, FormsAreInflectionsOfTheSameWord) {
  const FormsCase cases[] = {
      {"BE", {"BE", "AM", "IS", "WAS", "WERE", "BEEN", "BEING"}, {"BED", "BEST", "BETH", "BES"}},
      {"GO", {"GO", "GOES", "GOING", "WENT", "GONE"}, {"GOTH", "GOER", "GOERS", "GOINGS"}},
      {"WENT", {"GO", "GOING", "WENT"}, {"GOTH"}},
      {"GONE", {"GO", "GONE"}, {"GONION", "GONER", "GONENESS"}},
      {"TEETH", {"TOOTH", "TEETH"}, {"TEE", "TEED", "TEES"}},
      {"INDICES", {"INDEX", "INDEXES", "INDICES"}, {"DICES", "DICE", "INDEXER"}},
      {"IS", {"BE", "IS", "WAS"}, {"I", "IER", "ISTH"}},
      {"WOMEN", {"WOMAN", "WOMEN"}, {}},
      {"WOMAN", {"WOMAN", "WOMEN"}, {}},
      {"WALK", {"WALK", "WALKS", "WALKED", "WALKING"}, {"WALKER", "WALKERS", "WALKABLE"}},
      {"HAPPY", {"HAPPY", "HAPPIER", "HAPPIEST"}, {"HAPPINESS", "HAPPILY"}},
      {"BEES", {"BEE", "BEES"}, {"BE", "BEING"}},  // the plural of bee, not a form of be
      {"MAN", {"MAN", "MEN", "MANNED", "MANNING"}, {"MANED", "MANES", "MANLY"}},
      {"GLASSES", {"GLASS", "GLASSES"}, {"GLASSING'S"}},  // a plural that is a word of its own
      {"BUILDING", {"BUILD", "BUILT", "BUILDING", "BUILDINGS"}, {}},
      {"REPORT", {"REPORTS", "REPORTED", "REPORTING"}, {"PORT", "PORTS"}},  // the dictionary reads re-port-s
      {"HOME", {"HOMES", "HOMED"}, {"HOMER"}},                              // listed as no form of home
      {"AS", {"AS"}, {"ASS", "A"}},
      {"STAR", {"STARS", "STARRED", "STARRING"}, {"STARED", "STARING"}},  // those belong to stare
      {"TRAVEL", {"TRAVELED", "TRAVELLED", "TRAVELING", "TRAVELLING"}, {}},
      {"AMERICANS", {"AMERICAN", "AMERICANS"}, {}},
      {"ADS", {"AD", "ADS"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(caller_->analyse(c.word), kNlpOk);
    auto a = caller_->analysis();
    ASSERT_TRUE(a);
    const auto forms = allForms(*a);
    EXPECT_THAT(forms, IsSupersetOf(c.expected));
    for (const auto& f : c.forbidden) EXPECT_THAT(forms, Not(Contains(f)));
  }
}

// WordNet's irregular forms ("form base" a line), upper case: form -> bases.
std::multimap<std::string, std::string> wordnetExceptions() {
  std::multimap<std::string, std::string> out;
  for (const char* pos : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(std::string("/usr/share/wordnet/") + pos + ".exc");
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string form, base;
      words >> form;
      while (words >> base) {
        for (auto* w : {&form, &base})
          for (char& ch : *w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out.emplace(form, base);
      }
    }
  }
  return out;
}

// Cross-check with an independent stemmer (Snowball's English): every
// regular form the library gives shares its base's stem. Irregular forms
// (WordNet's lists, the -men plurals) and comparisons, which Snowball does
// not stem, are left out.
TEST_F(English, RegularFormsShareTheBasesSnowballStem) {
  sb_stemmer* stemmer = sb_stemmer_new("english", "UTF_8");
  ASSERT_NE(stemmer, nullptr);
  auto stem = [&](std::string w) {
    for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const sb_symbol* s =
        sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(w.data()), static_cast<int>(w.size()));
    return std::string(reinterpret_cast<const char*>(s),
                       static_cast<std::size_t>(sb_stemmer_length(stemmer)));
  };
  const auto exceptions = wordnetExceptions();
  auto listed = [&](const std::string& form, const std::string& base) {
    auto [from, to] = exceptions.equal_range(form);
    return std::any_of(from, to, [&](const auto& e) { return e.second == base; });
  };
  auto endsWith = [](const std::string& w, const char* end) {
    return w.size() > std::strlen(end) && w.ends_with(end);
  };
  const char* words[] = {"BE",    "GO",    "HAVE",   "DO",     "MAKE",   "SEE",      "USE",   "TEE",
                         "TEETH", "INDEX", "IS",     "MAN",    "WOMEN",  "BED",      "BEES",  "BEST",
                         "GONE",  "WENT",  "WALK",   "CITY",   "BOX",    "HERO",     "GLASS", "TRY",
                         "STOP",  "PLAN",  "REPORT", "RECORD", "LEADER", "BUILDING", "GOING", "BEING",
                         "HOME",  "GAME",  "LIGHT",  "GROUND", "MATTER", "NUMBER",   "FEE",   "AS",
                         "THING", "DICE",  "ACCUSED"};
  for (const char* w : words) {
    SCOPED_TRACE(w);
    ASSERT_EQ(caller_->analyse(w), kNlpOk);
    auto a = caller_->analysis();
    ASSERT_TRUE(a);
    for (const auto& e : a->entries) {
      const std::string& base = e.forms.front();
      for (const auto& f : e.forms) {
        if (f == base || listed(f, base) || listed(base, f)) continue;
        if (endsWith(f, "MEN") && endsWith(base, "MAN")) continue;
        if (endsWith(f, "ER") || endsWith(f, "EST")) continue;
        // Snowball leaves short words as they are: "s" after a lone final
        // vowel (dos), "ed" after "ee" in three letters (teed).
        if (f == base + "S" &&
            std::count_if(base.begin(), base.end(),
                          [](char ch) { return std::strchr("AEIOUY", ch) != nullptr; }) == 1 &&
            std::strchr("AEIOUY", base.back()))
          continue;
        if (f == base + "D" && base.size() == 3 && base.ends_with("EE")) continue;
        EXPECT_EQ(stem(f), stem(base)) << f << " as a form of " << base;
      }
    }
  }
  sb_stemmer_delete(stemmer);
}

// The British dictionary's flags build other words from short ones too.
TEST(British, FormsAreInflectionsOfTheSameWord) {
  const FormsCase cases[] = {
      {"BE", {"BE", "IS", "BEEN", "BEING"}, {"BES", "BED", "BEST"}},
      {"TEETH", {"TOOTH", "TEETH"}, {"TEE"}},
      {"COLOURS", {"COLOUR", "COLOURED"}, {}},
  };
  Caller caller;
  ASSERT_EQ(caller.start(), kNlpOk);
  ASSERT_EQ(caller.openLanguage("qimuken.dic"), kNlpOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(caller.analyse(c.word), kNlpOk);
    auto a = caller.analysis();
    ASSERT_TRUE(a);
    const auto forms = allForms(*a);
    EXPECT_THAT(forms, IsSupersetOf(c.expected));
    for (const auto& f : c.forbidden) EXPECT_THAT(forms, Not(Contains(f)));
  }
}

struct LanguageCase {
  const char* dictionary;
  const char* word;
  const char* base;
  const char* synonymOf;  // a word with synonyms in that language
  const char* synonym;
};

TEST(OtherLanguages, AnalyseAndSynonyms) {
  const LanguageCase cases[] = {
      {"qimgerm.dic", "HÄUSER", "HAUS", "HAUS", "BEHAUSUNG"},
      {"qimfren.dic", "CHEVAUX", "CHEVAL", "MAISON", "DEMEURE"},
      {"qimuken.dic", "COLOURS", "COLOUR", "HAPPY", "GLAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionary);
    Caller caller;
    ASSERT_EQ(caller.start(), kNlpOk);
    ASSERT_EQ(caller.openLanguage(c.dictionary), kNlpOk);
    ASSERT_EQ(caller.analyse(c.word), kNlpOk);
    auto a = caller.analysis();
    ASSERT_TRUE(a);
    EXPECT_THAT(bases(*a), Contains(c.base));
    EXPECT_THAT(allForms(*a), Contains(c.word));
    for (const auto& f : allForms(*a)) EXPECT_NE(f.back(), '-') << "compound part given as a form";
    ASSERT_EQ(caller.synonyms(c.synonymOf), kNlpOk);
    auto recs = caller.records();
    ASSERT_TRUE(recs);
    std::vector<std::string> syn;
    for (const auto& r : *recs)
      if (r.type == kNlpRecordSynonym) syn.push_back(r.text);
    EXPECT_THAT(syn, Contains(c.synonym));
  }
}

}  // namespace
