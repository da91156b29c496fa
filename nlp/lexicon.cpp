#include "lexicon.h"

#include <hunspell/hunspell.hxx>
#include <mythes.hxx>

#include <morvane.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace morvane {

namespace {

void requireReadable(const std::string& path) {
  std::error_code ec;
  std::ifstream f(path, std::ios::binary);
  if (!std::filesystem::is_regular_file(path, ec) || !f) throw DataUnavailable("cannot read " + path);
}

std::u32string trim(const std::u32string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == U' ' || s[b] == U'\t')) ++b;
  while (e > b && (s[e - 1] == U' ' || s[e - 1] == U'\t')) --e;
  return s.substr(b, e - b);
}

template <class T>
void addUnique(std::vector<T>& list, const T& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

}  // namespace

Lexicon::Lexicon(const Manifest& m) : excludeMarks_(m.excludeMarks) {
  requireReadable(m.affix);
  requireReadable(m.words);
  speller_ = std::make_unique<Hunspell>(m.affix.c_str(), m.words.c_str());
  const char* enc = speller_->get_dic_encoding();
  try {
    dicCodec_ = std::make_unique<Codec>(enc && *enc ? enc : "ISO8859-1");
  } catch (const std::runtime_error& e) {
    throw DataUnavailable(e.what());
  }
  try {
    suffixes_ = SuffixRules::load(m.affix);
    for (const auto& path : m.irregular) irregular_.load(path);
    if (!m.wordnet.empty()) english_ = std::make_unique<Inflection>(Inflection::load(m.wordnet));
  } catch (const std::runtime_error& e) {
    throw DataUnavailable(e.what());
  }
  if (!m.thesaurusIndex.empty()) {
    requireReadable(m.thesaurusIndex);
    requireReadable(m.thesaurusData);
    thesaurus_ = std::make_unique<MyThes>(m.thesaurusIndex.c_str(), m.thesaurusData.c_str());
    const char* thEnc = thesaurus_->get_th_encoding();
    try {
      thesCodec_ = std::make_unique<Codec>(thEnc && *thEnc ? thEnc : "ISO8859-1");
    } catch (const std::runtime_error& e) {
      throw DataUnavailable(e.what());
    }
  }
}

Lexicon::~Lexicon() = default;

std::uint16_t Lexicon::features() const {
  std::uint16_t f = kNlpHasAnalysis;
  if (thesaurus_) f |= kNlpHasSynonyms;
  if (!irregular_.empty() || english_) f |= kNlpHasIrregular;
  return f;
}

std::vector<std::u32string> Lexicon::stems(const std::u32string& word) {
  std::vector<std::u32string> out;
  auto enc = dicCodec_->encode(word);
  if (!enc) return out;
  for (const auto& s : speller_->stem(*enc))
    if (auto d = dicCodec_->decode(s)) addUnique(out, *d);
  return out;
}

bool Lexicon::spells(const std::u32string& word) {
  auto enc = dicCodec_->encode(word);
  return enc && speller_->spell(*enc);
}

// Whether the dictionary takes the word for an inflection of a word other
// than base and off its way (bees of bee, not of be; manes of mane, not of
// man). A stem reached through a prefix (port for reports), one on the way
// to base (lead for leaders) or one the word does not inflect (bee for
// being) says nothing.
bool Lexicon::formOfAnother(const std::u32string& word, const std::u32string& base) {
  for (const auto& s : stems(word)) {
    const std::u32string st = lower(s);
    if (st == word || st == base || st.size() < 2) continue;
    const std::u32string core = st.substr(0, st.size() - 1);  // a suffix may replace the last letter
    const bool onTheWay = base.rfind(core, 0) == 0 && base.size() >= st.size();
    if (word.rfind(core, 0) == 0 && !onTheWay && inflects(word, st)) return true;
  }
  return false;
}

bool Lexicon::inflects(const std::u32string& form, const std::u32string& base) const {
  return !english_ || english_->inflects(lower(form), lower(base));
}

// Base forms as the dictionary writes them (case kept: some languages write
// nouns capitalised). A word the dictionary knows in lower case is taken in
// lower case only, so that "IS" is not read as the plural of "I". With
// English inflection, a stem the dictionary gives through a prefix or a
// derivation (dices for indices, tee for teeth) is no base of the word.
std::vector<std::u32string> Lexicon::basesOf(const std::u32string& word) {
  const std::u32string low = lower(word);
  std::vector<std::u32string> bases;
  if (spells(low)) {
    // A stem written with capitals is the base of a capitalised word.
    for (const auto& s : stems(low))
      if (lower(s) == s && inflects(low, s)) addUnique(bases, s);
  } else {
    for (const auto& s : stems(word))
      if (inflects(low, s)) addUnique(bases, s);
  }
  for (const auto& b : irregular_.basesOf(low)) addUnique(bases, b);
  // A word whose every stem was refused is a base of its own (as, us).
  if (bases.empty() && spells(low)) bases.push_back(low);
  if (english_) {
    for (const auto& b : english_->irregular().basesOf(low)) addUnique(bases, b);
    // Regular endings the dictionary does not link (women -> woman).
    for (const auto& b : english_->ruleBases(low))
      if (spells(b) && !formOfAnother(low, b)) addUnique(bases, b);
  }
  return bases;
}

// Inflected forms of a base: words the affix rules (and, for English, the
// inflection rules) make from it that the dictionary accepts, and the
// irregular forms of the lists.
std::vector<std::u32string> Lexicon::formsOf(const std::u32string& base) {
  const std::u32string baseLow = lower(base);
  std::vector<std::u32string> forms;
  // A proposed form counts when the dictionary accepts it and gives this
  // base back as one of its stems.
  for (const auto& form : suffixes_.propose(base)) {
    // Compound parts such as German "Haus-" are accepted words but no forms.
    if (form.front() == U'-' || form.back() == U'-') continue;
    if (!spells(form) || !inflects(form, base)) continue;
    auto back = stems(form);
    if (std::none_of(back.begin(), back.end(), [&](const auto& s) { return lower(s) == baseLow; })) continue;
    addUnique(forms, form);
  }
  for (const auto& form : irregular_.formsOf(baseLow)) addUnique(forms, form);
  if (english_) {
    // Forms the dictionary does not link to the base (women, being,
    // reports: it reads the last as re-port-s).
    for (const auto& form : english_->ruleForms(baseLow))
      if (spells(form) && !formOfAnother(form, baseLow)) addUnique(forms, form);
    for (const auto& form : english_->irregular().formsOf(baseLow)) addUnique(forms, form);
  }
  return forms;
}

std::vector<AnalysisEntry> Lexicon::analyse(const std::u32string& word) {
  std::vector<AnalysisEntry> entries;
  for (const auto& base : basesOf(word)) {
    const std::u32string key = upper(base);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.base == key; });
    if (it == entries.end()) {
      entries.push_back({key, {key}});
      it = entries.end() - 1;
    }
    for (const auto& form : formsOf(base)) addUnique(it->forms, upper(form));
  }
  return entries;
}

std::u32string Lexicon::cleanEntry(const std::u32string& text, bool& excluded) const {
  // Thesaurus entries carry marks in parentheses: "travel (generic term)".
  std::u32string plain;
  excluded = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != U'(') {
      plain.push_back(text[i++]);
      continue;
    }
    auto close = text.find(U')', i);
    if (close == std::u32string::npos) {
      excluded = true;  // unbalanced: not a usable entry
      return {};
    }
    std::u32string marks = text.substr(i + 1, close - i - 1);
    std::size_t from = 0;
    while (from <= marks.size()) {
      auto comma = marks.find(U',', from);
      if (comma == std::u32string::npos) comma = marks.size();
      std::u32string mark = trim(marks.substr(from, comma - from));
      if (std::find(excludeMarks_.begin(), excludeMarks_.end(), mark) != excludeMarks_.end()) excluded = true;
      from = comma + 1;
    }
    i = close + 1;
  }
  // Collapse the blanks the removed marks leave behind.
  std::u32string out;
  for (char32_t c : trim(plain)) {
    if (c == U' ' && !out.empty() && out.back() == U' ') continue;
    out.push_back(c);
  }
  return out;
}

std::optional<SynonymAnswer> Lexicon::synonyms(const std::u32string& word) {
  if (!thesaurus_) return std::nullopt;
  const std::u32string low = lower(word);
  std::vector<std::u32string> tries{low};
  for (const auto& s : stems(word)) addUnique(tries, lower(s));
  for (const auto& s : irregular_.basesOf(low)) addUnique(tries, s);
  if (english_)
    for (const auto& s : english_->irregular().basesOf(low)) addUnique(tries, s);

  for (const auto& t : tries) {
    auto enc = thesCodec_->encode(t);
    if (!enc || enc->empty()) continue;
    mentry* meanings = nullptr;
    int n = thesaurus_->Lookup(enc->c_str(), static_cast<int>(enc->size()), &meanings);
    if (n <= 0) {
      thesaurus_->CleanUpAfterLookup(&meanings, n);
      continue;
    }
    SynonymAnswer answer;
    answer.headword = upper(t);
    std::set<std::u32string> seen{upper(word), answer.headword};
    for (int k = 0; k < n; ++k) {
      Meaning meaning;
      bool excluded = false;
      if (meanings[k].defn)
        if (auto d = thesCodec_->decode(meanings[k].defn)) {
          // Some thesauri write a meaning's head as "- word".
          std::u32string head = cleanEntry(*d, excluded);
          if (head.rfind(U"- ", 0) == 0) head.erase(0, 2);
          meaning.head = upper(head);
        }
      for (int j = 0; j < meanings[k].count; ++j) {
        if (!meanings[k].psyns || !meanings[k].psyns[j]) continue;
        auto d = thesCodec_->decode(meanings[k].psyns[j]);
        if (!d) continue;
        std::u32string syn = upper(cleanEntry(*d, excluded));
        if (excluded || syn.empty() || syn.find(U"...") != std::u32string::npos ||
            syn.find(U'?') != std::u32string::npos)
          continue;
        if (seen.insert(syn).second) meaning.synonyms.push_back(std::move(syn));
      }
      answer.meanings.push_back(std::move(meaning));
    }
    thesaurus_->CleanUpAfterLookup(&meanings, n);
    return answer;
  }
  return std::nullopt;
}

}  // namespace morvane
