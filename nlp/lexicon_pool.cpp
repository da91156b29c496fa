#include "lexicon_pool.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

namespace morvane::pool {
namespace {

// Dictionaries of different languages may be in use one after another.
constexpr std::size_t kKept = 4;

void stamp(std::string& key, const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    key += "?\n";
    return;
  }
  const auto time = std::filesystem::last_write_time(path, ec);
  key += std::to_string(size) + ' ' + std::to_string(ec ? 0 : time.time_since_epoch().count()) + '\n';
}

void file(std::string& key, const std::string& path) {
  key += path;
  key += '\t';
  stamp(key, path);
}

// The manifest and the state of every file the lexicon reads, then or later.
std::string keyOf(const Manifest& m) {
  std::string key = std::to_string(m.version) + '\n';
  for (const std::string* path : {&m.affix, &m.words, &m.thesaurusIndex, &m.thesaurusData})
    if (!path->empty()) file(key, *path);
  for (const std::string& path : m.irregular) file(key, path);
  if (!m.wordnet.empty()) {
    key += "wordnet " + m.wordnet + '\n';
    for (const char* part : {"noun", "verb", "adj", "adv"}) {
      file(key, m.wordnet + "/index." + part);
      file(key, m.wordnet + "/" + part + ".exc");
    }
    file(key, m.wordnet + "/data.noun");  // read when asked, after the open
  }
  for (const std::u32string& mark : m.excludeMarks) {
    key += "exclude ";
    for (char32_t c : mark) key += std::to_string(static_cast<std::uint32_t>(c)) + ',';
    key += '\n';
  }
  return key;
}

struct Kept {
  std::string key;
  std::unique_ptr<Lexicon> lexicon;
};

std::mutex gMutex;
// Never destroyed: blocks that are still started at exit give theirs back
// while the library's statics go.
std::deque<Kept>& kept() {
  static auto* lexicons = new std::deque<Kept>;
  return *lexicons;
}

}  // namespace

std::unique_ptr<Lexicon> take(const Manifest& manifest) {
  const std::string key = keyOf(manifest);
  std::lock_guard lock(gMutex);
  for (auto it = kept().begin(); it != kept().end(); ++it) {
    if (it->key != key) continue;
    std::unique_ptr<Lexicon> found = std::move(it->lexicon);
    kept().erase(it);
    return found;
  }
  return nullptr;
}

void give(const Manifest& manifest, std::unique_ptr<Lexicon> lexicon) noexcept {
  if (!lexicon) return;
  std::unique_ptr<Lexicon> dropped;  // freed outside the lock
  try {
    std::string key = keyOf(manifest);
    std::lock_guard lock(gMutex);
    if (kept().size() >= kKept) {
      dropped = std::move(kept().front().lexicon);
      kept().pop_front();
    }
    kept().push_back({std::move(key), std::move(lexicon)});
  } catch (...) {
    // Not kept: the lexicon is freed here.
  }
}

}  // namespace morvane::pool
