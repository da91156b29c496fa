// Irregular forms (ran -> run, mice -> mouse) from word lists of the form
// "form base [base...]", one entry a line; the affix rules cannot make them.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvane {

class IrregularForms {
 public:
  // Adds the entries of one list. Throws std::runtime_error when the file
  // cannot be read. Entries of several words (joined by '_') are left out.
  void load(const std::string& path);

  // Both take and give lower-case words.
  const std::vector<std::u32string>& basesOf(const std::u32string& form) const;
  const std::vector<std::u32string>& formsOf(const std::u32string& base) const;

  // Whether the form has an entry, one that gives the form itself as its
  // base included (such an entry says that no rule makes the form).
  bool lists(const std::u32string& form) const { return listed_.count(form) != 0; }

  bool empty() const { return bases_.empty(); }

 private:
  std::unordered_map<std::u32string, std::vector<std::u32string>> bases_;
  std::unordered_map<std::u32string, std::vector<std::u32string>> forms_;
  std::unordered_set<std::u32string> listed_;
};

}  // namespace morvane
