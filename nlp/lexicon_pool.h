// Lexicons kept after their block closes them, for the next open of the same
// dictionary: loading one (hunspell's word list, WordNet's lemma lists)
// takes far longer than the searches that use it, and the engine opens the
// dictionary anew for every search session. A kept lexicon serves one block
// at a time, and only while its manifest is the same and its data files are
// unchanged on disk (size and modification time).
#pragma once

#include "lexicon.h"
#include "manifest.h"

#include <memory>

namespace morvane::pool {

// A kept lexicon of this manifest, now the caller's; null when none is kept.
std::unique_ptr<Lexicon> take(const Manifest& manifest);
// Keeps a lexicon that was made from this manifest (the oldest kept one goes
// when too many are kept). Never throws: a lexicon it cannot keep is freed.
void give(const Manifest& manifest, std::unique_ptr<Lexicon> lexicon) noexcept;

}  // namespace morvane::pool
