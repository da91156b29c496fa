// The dictionary file the engine opens is a small text manifest naming the
// data files of one language (format in nlp/README.md).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

struct Manifest {
  int version = 0;
  std::string affix;                         // hunspell .aff
  std::string words;                         // hunspell .dic
  std::string thesaurusIndex;                // thesaurus .idx (empty: no synonyms)
  std::string thesaurusData;                 // thesaurus .dat
  std::vector<std::string> irregular;        // lists of irregular forms: "form base [base...]"
  std::string wordnet;                       // WordNet database folder (empty: none)
  std::vector<std::u32string> excludeMarks;  // thesaurus marks whose entries are left out
};

class BadManifest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxManifestSize = 64 * 1024;

// Throws BadManifest when the text breaks the format.
Manifest parseManifest(std::string_view text);

}  // namespace morvane
