#include "inflection.h"

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvane {

namespace {

bool endsWith(const std::u32string& s, const std::u32string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// WordNet's lists are ASCII; a word with any other character is in none.
bool narrow(const std::u32string& w, std::string& out) {
  out.clear();
  for (char32_t c : w) {
    if (c == 0 || c > 0x7E) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

// A single character is a letter, a symbol or a numeral; its plural is not
// written by the rules (the plural of "i" is not "is").
constexpr std::size_t kShortest = 2;
// A word outside WordNet goes by the shape of the rules only from four
// letters on: the short ones are function words (thing is not "the" + ing).
constexpr std::size_t kShortestUnlisted = 4;

void addUnique(std::vector<std::u32string>& list, const std::u32string& w) {
  if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
}

// A base ending in a hissing sound takes "es", never a bare "s" (the plural
// of "as" is not "ass"); a bare "es" follows only such a base or an "o"
// (passes, goes).
bool fits(const std::u32string& ending, const std::u32string& replaced, const std::u32string& base) {
  if (!replaced.empty() || (ending != U"s" && ending != U"es")) return true;
  const bool hissing = endsWith(base, U"s") || endsWith(base, U"x") || endsWith(base, U"z") ||
                       endsWith(base, U"ch") || endsWith(base, U"sh");
  return ending == U"s" ? !hissing : hissing || endsWith(base, U"o");
}

}  // namespace

const std::vector<Inflection::Rule>& Inflection::rules() {
  // WordNet's detachment rules, then the regular y -> i spellings of the
  // past and of comparisons, which WordNet lists as exceptions but which
  // words outside WordNet need as rules.
  static const std::vector<Rule> r = {
      {kNoun, Kind::Plural, U"s", U""},
      {kNoun, Kind::Plural, U"ses", U"s"},
      {kNoun, Kind::Plural, U"xes", U"x"},
      {kNoun, Kind::Plural, U"zes", U"z"},
      {kNoun, Kind::Plural, U"ches", U"ch"},
      {kNoun, Kind::Plural, U"shes", U"sh"},
      {kNoun, Kind::Plural, U"men", U"man"},
      {kNoun, Kind::Plural, U"ies", U"y"},
      {kVerb, Kind::Third, U"s", U""},
      {kVerb, Kind::Third, U"ies", U"y"},
      {kVerb, Kind::Third, U"es", U"e"},
      {kVerb, Kind::Third, U"es", U""},
      {kVerb, Kind::Past, U"ed", U"e"},
      {kVerb, Kind::Past, U"ed", U""},
      {kVerb, Kind::Gerund, U"ing", U"e"},
      {kVerb, Kind::Gerund, U"ing", U""},
      {kAdj, Kind::Comparison, U"er", U""},
      {kAdj, Kind::Comparison, U"est", U""},
      {kAdj, Kind::Comparison, U"er", U"e"},
      {kAdj, Kind::Comparison, U"est", U"e"},
      {kVerb, Kind::Past, U"ied", U"y"},
      {kAdj, Kind::Comparison, U"ier", U"y"},
      {kAdj, Kind::Comparison, U"iest", U"y"},
      {Pos(kNoun | kVerb | kAdj | kAdv), Kind::Possessive, U"'s", U""},
  };
  return r;
}

Inflection Inflection::load(const std::string& folder) {
  Inflection inf;
  inf.folder_ = folder;
  const struct {
    const char* name;
    Pos pos;
    IrregularForms* list;
  } parts[] = {{"noun", kNoun, &inf.nouns_},
               {"verb", kVerb, &inf.verbs_},
               {"adj", kAdj, &inf.adjectives_},
               {"adv", kAdv, &inf.adverbs_}};
  for (const auto& [name, pos, list] : parts) {
    const std::string index = folder + "/index." + name;
    std::error_code ec;
    std::ifstream in(index, std::ios::binary);
    if (!std::filesystem::is_regular_file(index, ec) || !in) throw std::runtime_error("cannot read " + index);
    // "lemma pos ..." a line; the licence lines at the top begin with blanks.
    std::uint32_t at = 0;
    for (std::string line; std::getline(in, line); at += static_cast<std::uint32_t>(line.size() + 1)) {
      if (line.empty() || line[0] == ' ') continue;
      std::string lemma = line.substr(0, line.find(' '));
      if (lemma.find('_') != std::string::npos) continue;
      Lemma& l = inf.lemmas_[lemma];
      l.pos |= pos;
      if (pos == kNoun) l.nounLine = at;
    }
    const std::string exc = folder + "/" + name + ".exc";
    inf.irregular_.load(exc);
    list->load(exc);
  }
  return inf;
}

const IrregularForms& Inflection::listOf(Pos pos) const {
  switch (pos) {
    case kNoun: return nouns_;
    case kVerb: return verbs_;
    case kAdj: return adjectives_;
    default: return adverbs_;
  }
}

std::uint8_t Inflection::lemmaOf(const std::u32string& word) const {
  std::string key;
  if (!narrow(word, key)) return 0;
  auto it = lemmas_.find(key);
  return it == lemmas_.end() ? 0 : it->second.pos;
}

// A noun of two letters that WordNet writes only with capitals is a symbol
// or an abbreviation ("Be", beryllium; "As", arsenic): it takes no plural
// ending. Longer names do (Americans, Goths).
bool Inflection::takesPlural(const std::u32string& noun) const { return noun.size() > 2 || commonNoun(noun); }

// Whether some sense of a noun writes it in lower case.
bool Inflection::commonNoun(const std::u32string& word) const {
  std::string key;
  if (!narrow(word, key)) return false;
  auto it = lemmas_.find(key);
  if (it == lemmas_.end() || !(it->second.pos & kNoun)) return false;
  auto known = common_.find(key);
  if (known != common_.end()) return known->second;
  bool common = false;
  // index.noun: "lemma n synsets pointers [symbols] senses tagged offset..."
  std::ifstream index(folder_ + "/index.noun", std::ios::binary);
  std::ifstream data(folder_ + "/data.noun", std::ios::binary);
  std::string line;
  index.seekg(it->second.nounLine);
  if (data && std::getline(index, line)) {
    std::istringstream fields(line);
    std::string lemma, pos;
    unsigned synsets = 0, pointers = 0;
    fields >> lemma >> pos >> synsets >> pointers;
    std::string skip;
    for (unsigned i = 0; i < pointers + 2 && fields; ++i) fields >> skip;
    for (unsigned i = 0; i < synsets && !common; ++i) {
      std::uint32_t offset = 0;
      if (!(fields >> offset)) break;
      // data.noun at that byte: "offset file type count(hex) word id ..."
      data.clear();
      data.seekg(offset);
      std::string synset;
      if (!std::getline(data, synset)) break;
      std::istringstream words(synset);
      std::string off, file, type, count;
      words >> off >> file >> type >> count;
      const unsigned n = static_cast<unsigned>(std::strtoul(count.c_str(), nullptr, 16));
      for (unsigned w = 0; w < n && words; ++w) {
        std::string text, id;
        words >> text >> id;
        if (text == key) common = true;
      }
    }
  }
  common_.emplace(key, common);
  return common;
}

// A listed past that is more than the doubled last letter (was, went; not
// stopped, travelled).
bool Inflection::irregularPast(const std::u32string& base) const {
  const std::u32string doubled = base + base.back() + U"ed";
  for (const auto& f : verbs_.formsOf(base))
    if (!endsWith(f, U"ing") && !endsWith(f, U"s") && f != doubled) return true;
  return false;
}

// A form that is a lemma of its own may still be an inflection: plurals
// (glasses), third persons and gerunds (going) are; a past that is a verb of
// its own (bed) or that belongs to a verb with an irregular past (be: was,
// been) is not, nor is a comparison that is only a noun (goer).
bool Inflection::ownWord(const std::u32string& form, const std::u32string& base, const Rule& rule) const {
  const std::uint8_t own = lemmaOf(form);
  if (!own) return false;
  switch (rule.kind) {
    case Kind::Past: return (own & kVerb) || irregularPast(base);
    case Kind::Comparison: return own == kNoun;
    default: return false;
  }
}

bool Inflection::listedFor(const std::u32string& form, const Rule& rule) const {
  for (Pos p : {kNoun, kVerb, kAdj, kAdv})
    if ((rule.pos & p) && listOf(p).lists(form)) return true;
  return false;
}

// Where the exception list gives a verb's form of a kind, the rule makes
// none of that kind: a verb whose listed forms double its last letter
// (manned, stopping) has no undoubled ones (maned is no past of man), one
// with a listed third person (is, has) no regular one (bes).
bool Inflection::listedInstead(const std::u32string& base, const Rule& rule) const {
  const auto& listed = verbs_.formsOf(base);
  if (rule.kind == Kind::Third)
    return std::any_of(listed.begin(), listed.end(), [](const auto& f) { return endsWith(f, U"s"); });
  // A final "l" doubles in one spelling and not in another (levelled, leveled).
  if (!rule.base.empty() || (rule.kind != Kind::Past && rule.kind != Kind::Gerund) || base.back() == U'l')
    return false;
  const std::u32string doubled = base + base.back() + rule.ending;
  return std::find(listed.begin(), listed.end(), doubled) != listed.end();
}

bool Inflection::inflects(const std::u32string& form, const std::u32string& base) const {
  if (form == base) return true;
  const auto& listed = irregular_.basesOf(form);
  if (std::find(listed.begin(), listed.end(), base) != listed.end()) return true;
  const std::uint8_t pos = lemmaOf(base);
  if (base.size() < (pos ? kShortest : kShortestUnlisted)) return false;
  for (const Rule& r : rules()) {
    if (form.size() <= r.ending.size() || !endsWith(form, r.ending)) continue;
    if (form.substr(0, form.size() - r.ending.size()) + r.base != base || !fits(r.ending, r.base, base))
      continue;
    // A word WordNet lacks goes by the shape of the rule alone.
    if (pos && !(pos & r.pos)) continue;
    if (pos && r.kind == Kind::Plural && !takesPlural(base)) continue;
    // A form with an entry of the exception list takes no rule of that part
    // of speech (homer is no comparison of home).
    if (listedFor(form, r) || ownWord(form, base, r) || listedInstead(base, r)) continue;
    return true;
  }
  return false;
}

std::vector<std::u32string> Inflection::ruleBases(const std::u32string& word) const {
  std::vector<std::u32string> out;
  for (const Rule& r : rules()) {
    if (word.size() <= r.ending.size() || !endsWith(word, r.ending)) continue;
    std::u32string base = word.substr(0, word.size() - r.ending.size()) + r.base;
    if (base.size() >= kShortest && fits(r.ending, r.base, base) && (lemmaOf(base) & r.pos) &&
        (r.kind != Kind::Plural || takesPlural(base)) && !listedFor(word, r) && !ownWord(word, base, r) &&
        !listedInstead(base, r))
      addUnique(out, base);
  }
  return out;
}

std::vector<std::u32string> Inflection::ruleForms(const std::u32string& base) const {
  std::vector<std::u32string> out;
  const std::uint8_t pos = base.size() < kShortest ? 0 : lemmaOf(base);
  for (const Rule& r : rules()) {
    if (!(pos & r.pos) || r.kind == Kind::Possessive || !endsWith(base, r.base) ||
        !fits(r.ending, r.base, base))
      continue;
    if (r.kind == Kind::Plural && !takesPlural(base)) continue;
    std::u32string form = base.substr(0, base.size() - r.base.size()) + r.ending;
    if (listedFor(form, r) || listedInstead(base, r)) continue;
    if (form != base && !ownWord(form, base, r)) addUnique(out, form);
  }
  return out;
}

}  // namespace morvane
