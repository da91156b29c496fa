// Suffix rules read from a hunspell affix file, used to propose the
// inflected forms of a base word (the library checks each proposal against
// the dictionary before it counts as a form).
#pragma once

#include <string>
#include <vector>

namespace morvane {

class SuffixRules {
 public:
  // Throws std::runtime_error when the file cannot be read.
  static SuffixRules load(const std::string& affixPath);

  // Words the rules make from base: strip removed, suffix added, where the
  // rule's condition holds for the end of base. No repeats, base excluded.
  std::vector<std::u32string> propose(const std::u32string& base) const;

  std::size_t size() const { return rules_.size(); }

 private:
  struct CharClass {
    bool any = false;
    bool negate = false;
    std::u32string chars;
    bool matches(char32_t c) const;
  };
  struct Rule {
    std::u32string strip;
    std::u32string add;
    std::vector<CharClass> condition;
  };
  static bool parseCondition(const std::u32string& text, std::vector<CharClass>& out);
  static bool conditionHolds(const std::vector<CharClass>& cond, const std::u32string& word);

  std::vector<Rule> rules_;
};

}  // namespace morvane
