// NlpEntry: the library's one entry. Keeps the state of every started block
// in a registry keyed by an id stored in the block, so that a block whose
// bytes were never started (or were overwritten) is never taken for one.
#include <morvane.h>

#include "codec.h"
#include "lexicon.h"
#include "lexicon_pool.h"
#include "manifest.h"
#include "output_area.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvane {
namespace {

struct BlockState {
  std::unique_ptr<Codec> host;  // the block's host code page
  std::unique_ptr<Lexicon> lexicon;
  Manifest manifest;  // the lexicon's

  // The lexicon, if any, goes to the pool for the next open.
  void dropLexicon() noexcept {
    if (lexicon) pool::give(manifest, std::move(lexicon));
  }
  ~BlockState() { dropLexicon(); }
};

class Registry {
 public:
  std::uint64_t add(std::unique_ptr<BlockState> s) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = ++lastId_;
    states_.emplace(id, std::move(s));
    return id;
  }
  BlockState* find(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = states_.find(id);
    return it == states_.end() ? nullptr : it->second.get();
  }
  void remove(std::uint64_t id) {
    std::unique_ptr<BlockState> gone;
    std::lock_guard lock(mutex_);
    auto it = states_.find(id);
    if (it == states_.end()) return;
    gone = std::move(it->second);
    states_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;
  std::unordered_map<std::uint64_t, std::unique_ptr<BlockState>> states_;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::uint64_t handleOf(const NlpBlock& b) {
  if (nlpU32(b, kNlpHandleCheck) != kNlpHandleMark) return 0;
  std::uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = (id << 8) | b.bytes[kNlpHandle + i];
  return id;
}

void setHandle(NlpBlock& b, std::uint64_t id) {
  for (int i = 0; i < 8; ++i) b.bytes[kNlpHandle + i] = static_cast<unsigned char>(id >> (8 * i));
  nlpSetU32(b, kNlpHandleCheck, id ? kNlpHandleMark : 0);
}

BlockState* stateOf(const NlpBlock& b) {
  std::uint64_t id = handleOf(b);
  return id ? registry().find(id) : nullptr;
}

void end(NlpBlock& b) {
  if (std::uint64_t id = handleOf(b)) registry().remove(id);
  setHandle(b, 0);
}

std::uint16_t start(NlpBlock& b) {
  end(b);  // a block started twice drops its first state
  std::string charset = charsetOfCodePage(nlpU16(b, kNlpCodePage));
  if (charset.empty()) return kNlpCodePageRefused;
  auto state = std::make_unique<BlockState>();
  state->host = std::make_unique<Codec>(charset);
  setHandle(b, registry().add(std::move(state)));
  return kNlpOk;
}

std::uint16_t open(NlpBlock& b) {
  BlockState* s = stateOf(b);
  if (!s) return kNlpOutOfOrder;
  s->dropLexicon();

  auto* out = nlpPtr<unsigned char>(b, kNlpOutputPtr);
  std::uint32_t outSize = nlpU32(b, kNlpOutputLen);
  if (!out || outSize < 6) return kNlpNoOutput;

  const char* pathBuf = nlpPtr<const char>(b, kNlpPathPtr);
  if (!pathBuf) return kNlpNoDictionary;
  std::size_t len = strnlen(pathBuf, kNlpPathSize);
  if (len == 0 || len == kNlpPathSize) return kNlpNoDictionary;
  const std::string path(pathBuf, len);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return kNlpNoDictionary;
  std::ifstream file(path, std::ios::binary);
  if (!file) return kNlpNoDictionary;
  std::string text;
  text.resize(kMaxManifestSize + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));

  Manifest manifest;
  try {
    manifest = parseManifest(text);
  } catch (const BadManifest&) {
    return kNlpBadManifest;
  }
  try {
    s->lexicon = pool::take(manifest);
    if (!s->lexicon) s->lexicon = std::make_unique<Lexicon>(manifest);
    s->manifest = manifest;
  } catch (const DataUnavailable&) {
    return kNlpDataFailed;
  }
  OutputArea area(out, outSize);
  area.put(static_cast<unsigned char>(manifest.version));
  area.zeros(3);
  std::uint16_t f = s->lexicon->features();
  area.put(static_cast<unsigned char>(f & 0xFF));
  area.put(static_cast<unsigned char>(f >> 8));
  return kNlpOk;
}

void close(NlpBlock& b) {
  if (BlockState* s = stateOf(b)) s->dropLexicon();
}

// One analyse or synonym request as the block describes it.
struct Request {
  std::uint16_t status = kNlpOk;
  BlockState* state = nullptr;
  std::optional<OutputArea> area;  // set whenever the output area is usable
  std::string_view bytes;          // the word as received, host code
  std::u32string word;             // the word, upper case
};

Request readRequest(const NlpBlock& b, std::uint16_t notAWord) {
  Request r;
  r.state = stateOf(b);
  if (!r.state || !r.state->lexicon) {
    r.status = kNlpOutOfOrder;
    return r;
  }
  const auto* in = nlpPtr<const NlpInput>(b, kNlpInputPtr);
  const auto* bytes = in ? nlpPtr<const char>(in->bytes + kNlpInputBytes) : nullptr;
  std::uint16_t count = in ? nlpU16(in->bytes + kNlpInputCount) : 0;
  if (!in || (count > 0 && !bytes)) {
    r.status = kNlpNoInput;
    return r;
  }
  auto* out = nlpPtr<unsigned char>(b, kNlpOutputPtr);
  std::uint32_t outSize = nlpU32(b, kNlpOutputLen);
  if (!out || outSize < 4) {
    r.status = kNlpNoOutput;
    return r;
  }
  r.area.emplace(out, outSize);
  r.status = notAWord;
  if (count == 0 || count > kNlpMaxWord) return r;
  r.bytes = std::string_view(bytes, count);
  auto w = r.state->host->decode(r.bytes);
  if (!w || w->empty()) return r;
  for (char32_t c : *w)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return r;
  r.word = upper(*w);
  r.status = kNlpOk;
  return r;
}

std::uint16_t analyse(NlpBlock& b) {
  Request r = readRequest(b, kNlpNotAWord);
  OutputArea* area = r.area ? &*r.area : nullptr;
  if (r.status != kNlpOk) {
    if (area) {  // leave an empty, well-formed answer behind
      area->put(0);
      area->put(0);
    }
    return r.status;
  }
  BlockState* s = r.state;
  auto entries = s->lexicon->analyse(r.word);
  if (entries.empty()) {
    area->put(0);
    area->put(0);
    return kNlpUnknownWord;
  }
  // Echo of the word as received; cut to what leaves room for the count.
  std::size_t echo = std::min(r.bytes.size(), area->left() - 2);
  area->put(static_cast<unsigned char>(echo));
  area->put(r.bytes.substr(0, echo));
  std::size_t countAt = area->put(0);
  unsigned entryCount = 0;
  for (const auto& e : entries) {
    // 12 reserved bytes, the form count, at least the trailing item count.
    if (entryCount == 255 || !area->fits(kNlpEntryReserved + 2)) break;
    area->zeros(kNlpEntryReserved);
    std::size_t formsAt = area->put(0);
    unsigned formCount = 0;
    for (const auto& form : e.forms) {
      auto enc = s->host->encode(form);
      if (!enc || enc->empty() || enc->size() > kNlpMaxForm) continue;  // not expressible in the host code
      if (formCount == 255 || !area->fits(1 + enc->size() + 1)) break;
      area->put(static_cast<unsigned char>(enc->size()));
      area->put(*enc);
      ++formCount;
    }
    area->patch(formsAt, static_cast<unsigned char>(formCount));
    area->put(0);  // no 4-byte items
    ++entryCount;
  }
  area->patch(countAt, static_cast<unsigned char>(entryCount));
  return kNlpOk;
}

bool putRecord(OutputArea& area, unsigned char type, Codec& host, const std::u32string& text) {
  auto enc = host.encode(text);
  if (!enc || enc->empty() || enc->size() > 0xFFFF) return true;  // skipped, not full
  if (!area.fits(3 + enc->size() + 1)) return false;              // keep room for the end byte
  area.put(type);
  area.put(static_cast<unsigned char>(enc->size() & 0xFF));
  area.put(static_cast<unsigned char>(enc->size() >> 8));
  area.put(*enc);
  return true;
}

std::uint16_t synonyms(NlpBlock& b) {
  Request r = readRequest(b, kNlpNoSynonymWord);
  OutputArea* area = r.area ? &*r.area : nullptr;
  if (r.status != kNlpOk) {
    if (area) area->zeros(4);  // no records
    return r.status;
  }
  BlockState* s = r.state;
  auto answer = s->lexicon->synonyms(r.word);
  if (!answer) {
    area->zeros(4);
    return kNlpUnknownWord;
  }
  bool room = putRecord(*area, kNlpRecordHeadword, *s->host, answer->headword);
  for (const auto& m : answer->meanings) {
    if (!room) break;
    room = putRecord(*area, kNlpRecordMeaning, *s->host, m.head);
    for (const auto& syn : m.synonyms) {
      if (!room) break;
      room = putRecord(*area, kNlpRecordSynonym, *s->host, syn);
    }
  }
  area->put(kNlpRecordEnd);
  // A caller tells "no records" by four zero bytes; make sure they are there.
  if (area->used() < 4) area->zeros(std::min<std::size_t>(4 - area->used(), area->left()));
  return kNlpOk;
}

std::uint16_t dispatch(NlpBlock& b) {
  switch (nlpU16(b, kNlpFunction)) {
    case kNlpStart: return start(b);
    case kNlpOpen: return open(b);
    case kNlpAnalyse: return analyse(b);
    case kNlpSynonyms: return synonyms(b);
    case kNlpClose: close(b); return kNlpOk;
    case kNlpEnd: end(b); return kNlpOk;
    default: return kNlpUnknownFunction;
  }
}

}  // namespace
}  // namespace morvane

extern "C" __attribute__((visibility("default"))) int NlpEntry(NlpBlock* block) {
  if (!block) return kNlpOutOfOrder;
  std::uint16_t status;
  try {
    status = morvane::dispatch(*block);
  } catch (...) {  // nothing may cross the C boundary
    status = kNlpInternal;
  }
  nlpSetU16(*block, kNlpStatus, status);
  return status;
}
