/*
 * Reads the suffix rules of a hunspell affix file and applies them to a base word. load gathers
 * the SET encoding and every SFX line in one pass, then decodes each rule's strip, add and
 * condition with a Codec for that encoding, drops repeats and rules whose condition does not
 * parse, and keeps the rest in file order. parseCondition turns a condition into one CharClass per
 * character position, and conditionHolds lines those classes up with the end of a word. propose
 * walks the rules in that order, so its output follows the file's rule order.
 */
#include "suffix_rules.h"

#include "codec.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace morvane {

namespace {

// Splits on whitespace; an empty or blank line gives an empty vector.
std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

}  // namespace

bool SuffixRules::CharClass::matches(char32_t c) const {
  if (any) return true;
  bool in = chars.find(c) != std::u32string::npos;
  return negate ? !in : in;
}

// An unclosed bracket returns false, and out may already hold classes for earlier positions, which
// load discards along with the rule. Example: "[^aeiou]y" gives two classes, the negated set aeiou
// and then the single character y.
bool SuffixRules::parseCondition(const std::u32string& text, std::vector<CharClass>& out) {
  // A lone dot leaves out empty, and conditionHolds accepts an empty condition for every word.
  if (text == U".") return true;  // no condition
  for (std::size_t i = 0; i < text.size(); ++i) {
    CharClass cc;
    if (text[i] == U'.') {
      cc.any = true;
    } else if (text[i] == U'[') {
      auto close = text.find(U']', i + 1);
      if (close == std::u32string::npos) return false;
      std::size_t from = i + 1;
      if (from < close && text[from] == U'^') {
        cc.negate = true;
        ++from;
      }
      cc.chars = text.substr(from, close - from);
      i = close;
    } else {
      cc.chars = text.substr(i, 1);
    }
    out.push_back(std::move(cc));
  }
  return true;
}

// The classes are matched against the last cond.size() characters of word. Example: "[^aeiou]y" on
// "try" starts at 1; 'r' is not a vowel and 'y' matches, so it holds. On "y" the condition is
// longer than the word and fails.
bool SuffixRules::conditionHolds(const std::vector<CharClass>& cond, const std::u32string& word) {
  if (cond.size() > word.size()) return false;
  std::size_t start = word.size() - cond.size();
  for (std::size_t i = 0; i < cond.size(); ++i)
    if (!cond[i].matches(word[start + i])) return false;
  return true;
}

SuffixRules SuffixRules::load(const std::string& affixPath) {
  std::ifstream in(affixPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + affixPath);
  std::vector<std::string> lines;
  std::string encoding = "ISO8859-1";  // hunspell's default when SET is absent
  // Lines are kept until the file ends, so the encoding is known before any rule is decoded,
  // wherever SET stands in the file.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("SET", 0) == 0) {
      auto t = tokens(line);
      if (t.size() >= 2 && t[0] == "SET") encoding = t[1];
    } else if (line.rfind("SFX", 0) == 0) {
      lines.push_back(std::move(line));
    }
  }
  std::unique_ptr<Codec> codec;
  try {
    // An encoding the Codec rejects falls back to the same default that applies when SET is
    // absent.
    codec = std::make_unique<Codec>(encoding);
  } catch (const std::runtime_error&) {
    codec = std::make_unique<Codec>("ISO8859-1");
  }

  SuffixRules rules;
  std::set<std::tuple<std::u32string, std::u32string, std::u32string>> seen;
  for (const auto& line : lines) {
    auto t = tokens(line);
    // A rule line is "SFX flag strip add condition [morphology...]"; the
    // header "SFX flag Y|N count" has four tokens.
    if (t.size() < 5 || t[0] != "SFX") continue;
    std::string add = t[3].substr(0, t[3].find('/'));  // drop continuation flags
    std::string strip = t[2];
    if (add == "0") add.clear();
    if (strip == "0") strip.clear();
    auto a = codec->decode(add);
    auto s = codec->decode(strip);
    auto c = codec->decode(t[4]);
    if (!a || !s || !c) continue;
    // A rule repeated under other flags is kept once, keyed by strip, add and condition text.
    if (!seen.emplace(*s, *a, *c).second) continue;
    Rule rule{*s, *a, {}};
    if (!parseCondition(*c, rule.condition)) continue;
    rules.rules_.push_back(std::move(rule));
  }
  return rules;
}

std::vector<std::u32string> SuffixRules::propose(const std::u32string& base) const {
  std::vector<std::u32string> out;
  std::set<std::u32string> seen{base};
  for (const auto& r : rules_) {
    // Example: base "try", strip "y", add "ies". "y" ends the base and the condition holds, so
    // "tr" + "ies" gives "tries".
    if (r.strip.size() > base.size()) continue;
    if (base.compare(base.size() - r.strip.size(), r.strip.size(), r.strip) != 0) continue;
    if (!conditionHolds(r.condition, base)) continue;
    std::u32string word = base.substr(0, base.size() - r.strip.size()) + r.add;
    // A rule that strips the whole base and adds nothing gives an empty word, which is skipped.
    // seen starts with base, so base itself is never proposed.
    if (word.empty() || !seen.insert(word).second) continue;
    out.push_back(std::move(word));
  }
  return out;
}

}  // namespace morvane
