// English inflection after WordNet: its lemma lists (index.noun, index.verb,
// index.adj, index.adv), its exception lists (*.exc) and its detachment
// rules, the regular endings of plurals, verb forms and comparisons. It
// tells whether a word is an inflection of a base, so that words which a
// dictionary merely builds from a shorter one (bed, best and beth from be)
// are not taken for its forms.
#pragma once

#include "irregular_forms.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvane {

class Inflection {
 public:
  // Reads the lemma and exception lists of a WordNet database folder.
  // Throws std::runtime_error when one cannot be read.
  static Inflection load(const std::string& folder);

  // All four exception lists together ("form base" pairs).
  const IrregularForms& irregular() const { return irregular_; }

  // Words and bases are lower case.
  // Bases that the detachment rules give for a word: lemmas of the rule's
  // part of speech of which the word is an inflection.
  std::vector<std::u32string> ruleBases(const std::u32string& word) const;
  // Words that the rules make from a base; candidates for the caller to
  // check against its dictionary.
  std::vector<std::u32string> ruleForms(const std::u32string& base) const;
  // Whether form is base itself, one of its listed irregular forms, or made
  // from it by a rule of a part of speech that base has, without being a
  // word of its own of another meaning.
  bool inflects(const std::u32string& form, const std::u32string& base) const;

 private:
  enum Pos : std::uint8_t { kNoun = 1, kVerb = 2, kAdj = 4, kAdv = 8 };
  enum class Kind { Plural, Third, Past, Gerund, Comparison, Possessive };
  struct Rule {
    Pos pos;
    Kind kind;
    std::u32string ending;  // of the inflected form
    std::u32string base;    // what takes its place in the base
  };
  static const std::vector<Rule>& rules();

  std::uint8_t lemmaOf(const std::u32string& word) const;
  bool ownWord(const std::u32string& form, const std::u32string& base, const Rule& rule) const;
  bool irregularPast(const std::u32string& base) const;
  bool listedFor(const std::u32string& form, const Rule& rule) const;
  bool listedInstead(const std::u32string& base, const Rule& rule) const;

  const IrregularForms& listOf(Pos pos) const;

  bool takesPlural(const std::u32string& noun) const;
  bool commonNoun(const std::u32string& word) const;

  struct Lemma {
    std::uint8_t pos = 0;        // parts of speech
    std::uint32_t nounLine = 0;  // where its line of index.noun starts
  };
  std::string folder_;
  std::unordered_map<std::string, Lemma> lemmas_;
  mutable std::unordered_map<std::string, bool> common_;  // nouns looked up so far
  IrregularForms irregular_;                              // the four lists together
  IrregularForms nouns_, verbs_, adjectives_, adverbs_;
};

}  // namespace morvane
