// One opened dictionary: analysis (base forms and their inflected forms)
// from hunspell plus the irregular-form lists, synonyms from the thesaurus.
// All words in and out are UTF-32; words out are upper case.
#pragma once

#include "codec.h"
#include "inflection.h"
#include "irregular_forms.h"
#include "manifest.h"
#include "suffix_rules.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class Hunspell;
class MyThes;

namespace morvane {

// A data file that the manifest names cannot be read.
class DataUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AnalysisEntry {
  std::u32string base;                // upper case
  std::vector<std::u32string> forms;  // upper case, forms[0] == base, no repeats
};

struct Meaning {
  std::u32string head;                   // upper case
  std::vector<std::u32string> synonyms;  // upper case
};

struct SynonymAnswer {
  std::u32string headword;  // the thesaurus entry that answered, upper case
  std::vector<Meaning> meanings;
};

class Lexicon {
 public:
  explicit Lexicon(const Manifest& manifest);  // throws DataUnavailable
  ~Lexicon();
  Lexicon(const Lexicon&) = delete;
  Lexicon& operator=(const Lexicon&) = delete;

  std::uint16_t features() const;

  // Empty when the dictionary does not know the word.
  std::vector<AnalysisEntry> analyse(const std::u32string& word);

  // Nothing when there is no thesaurus or it has no entry for the word or
  // its base forms. Synonyms are unique over the whole answer and never
  // repeat the word asked or the headword.
  std::optional<SynonymAnswer> synonyms(const std::u32string& word);

 private:
  std::vector<std::u32string> stems(const std::u32string& word);
  std::vector<std::u32string> basesOf(const std::u32string& word);
  std::vector<std::u32string> formsOf(const std::u32string& base);
  bool spells(const std::u32string& word);
  bool formOfAnother(const std::u32string& word, const std::u32string& base);
  bool inflects(const std::u32string& form, const std::u32string& base) const;
  std::u32string cleanEntry(const std::u32string& text, bool& excluded) const;

  std::unique_ptr<Hunspell> speller_;
  std::unique_ptr<Codec> dicCodec_;
  SuffixRules suffixes_;
  IrregularForms irregular_;
  std::unique_ptr<Inflection> english_;  // WordNet's rules and lists, when given
  std::unique_ptr<MyThes> thesaurus_;
  std::unique_ptr<Codec> thesCodec_;
  std::vector<std::u32string> excludeMarks_;
};

}  // namespace morvane
