/*
 * Reads exception lists into three tables: every form seen, each form's bases, and each base's
 * forms. Each line is a form followed by its bases, decoded from UTF-8 and lower-cased. Words
 * holding an underscore, words that fail to decode and a base equal to its form are skipped.
 * Lookups of unknown words return a shared empty vector.
 */
#include "irregular_forms.h"

#include "codec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvane {

namespace {
const std::vector<std::u32string> kNone;

void addUnique(std::vector<std::u32string>& list, const std::u32string& word) {
  if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(word);
}
}  // namespace

void IrregularForms::load(const std::string& path) {
  std::error_code ec;
  std::ifstream in(path, std::ios::binary);
  // Throws when the path is no regular file or cannot be opened.
  if (!std::filesystem::is_regular_file(path, ec) || !in) throw std::runtime_error("cannot read " + path);
  Codec utf8("UTF-8");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string formText;
    if (!(words >> formText) || formText.find('_') != std::string::npos) continue;
    auto form = utf8.decode(formText);
    if (!form) continue;
    std::u32string f = lower(*form);
    // The form is recorded even when none of its bases survives.
    listed_.insert(f);
    for (std::string baseText; words >> baseText;) {
      if (baseText.find('_') != std::string::npos) continue;
      auto base = utf8.decode(baseText);
      if (!base) continue;
      std::u32string b = lower(*base);
      if (b == f) continue;
      // Repeated loads add to the same tables, so addUnique keeps both directions free of
      // duplicates.
      addUnique(bases_[f], b);
      addUnique(forms_[b], f);
    }
  }
}

const std::vector<std::u32string>& IrregularForms::basesOf(const std::u32string& form) const {
  auto it = bases_.find(form);
  // kNone is a namespace-scope object, so the returned reference stays valid.
  return it == bases_.end() ? kNone : it->second;
}

const std::vector<std::u32string>& IrregularForms::formsOf(const std::u32string& base) const {
  auto it = forms_.find(base);
  return it == forms_.end() ? kNone : it->second;
}

}  // namespace morvane
