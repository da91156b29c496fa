// Irregular forms (ran -> run, mice -> mouse) from word lists of the form
// "form base [base...]", one entry a line; the affix rules cannot make them.
#pragma once

#include <string>
#include <unordered_map>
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

  bool empty() const { return bases_.empty(); }

private:
  std::unordered_map<std::u32string, std::vector<std::u32string>> bases_;
  std::unordered_map<std::u32string, std::vector<std::u32string>> forms_;
};

} // namespace morvane
