/*
 * Replaces the linguistic library's NlpEntry for tests. Every call is recorded in a process-wide
 * list, together with the block fields it read, and is answered with the status and output bytes
 * set in a shared script. reset clears both the script and the list. The analysis and records
 * functions build answers in the layouts that nlptest::parseAnalysis and parseRecords read.
 */
#include "nlp_fake.h"

#include <algorithm>
#include <cstring>

#include "host_codes.h"

namespace nlpfake {

// A function-local static, so every caller shares one script, kept until reset replaces it.
Script& script() {
  static Script s;
  return s;
}

std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

void reset() {
  script() = Script{};
  calls().clear();
}

std::vector<uint16_t> functions() {
  std::vector<uint16_t> f;
  for (const Call& c : calls()) f.push_back(c.function);
  return f;
}

std::vector<uint8_t> host(const std::string& ascii) {
  return testkit::toHost(500, std::u16string(ascii.begin(), ascii.end()));
}

std::vector<uint8_t> analysis(const std::string& echo, const std::vector<std::vector<std::string>>& entries) {
  std::vector<uint8_t> out;
  auto text = [&](const std::string& s) {
    auto h = host(s);
    out.push_back(static_cast<uint8_t>(h.size()));
    out.insert(out.end(), h.begin(), h.end());
  };
  text(echo);
  out.push_back(static_cast<uint8_t>(entries.size()));
  for (const auto& forms : entries) {
    // Twelve filler bytes go where the reader skips 12. The echo and forms pass through host,
    // while records below keep their text bytes as given.
    out.insert(out.end(), 12, 0xEE);
    out.push_back(static_cast<uint8_t>(forms.size()));
    for (const auto& f : forms) text(f);
    out.push_back(1);  // one skipped item of 4 bytes
    out.insert(out.end(), 4, 0xDD);
  }
  return out;
}

std::vector<uint8_t> records(const std::vector<Record>& recs) {
  std::vector<uint8_t> out;
  for (const Record& r : recs) {
    // For example, {1, "AB"} gives 01 02 00 41 42, then the end byte.
    out.push_back(r.type);
    out.push_back(static_cast<uint8_t>(r.text.size()));
    out.push_back(static_cast<uint8_t>(r.text.size() >> 8));
    out.insert(out.end(), r.text.begin(), r.text.end());
  }
  out.push_back(kNlpRecordEnd);
  return out;
}

namespace {

void answer(NlpBlock& b, const std::vector<uint8_t>& bytes) {
  auto* out = nlpPtr<unsigned char>(b, kNlpOutputPtr);
  if (!out) return;
  // Nothing is written without an output pointer, and at most kNlpOutputSize bytes are written
  // whatever kNlpOutputLen says.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kNlpOutputSize), out);
}

}  // namespace

}  // namespace nlpfake

extern "C" int NlpEntry(NlpBlock* block) {
  using namespace nlpfake;
  Call c;
  NlpBlock& b = *block;
  c.block = block;
  c.function = nlpU16(b, kNlpFunction);
  c.codePage = nlpU16(b, kNlpCodePage);
  c.cleared = nlpU16(b, kNlpCleared);
  uint16_t status = kNlpOk;
  switch (c.function) {
    case kNlpStart: status = script().start; break;
    case kNlpOpen: {
      const char* path = nlpPtr<const char>(b, kNlpPathPtr);
      // strnlen stops at kNlpPathSize, so an unterminated path is recorded cut short.
      if (path) c.path.assign(path, strnlen(path, kNlpPathSize));
      c.outputSize = nlpU32(b, kNlpOutputLen);
      c.outputSet = nlpPtr<unsigned char>(b, kNlpOutputPtr) != nullptr;
      status = script().open;
      if (status == kNlpOk) answer(b, script().openOutput);
      break;
    }
    case kNlpAnalyse:
    case kNlpSynonyms: {
      if (const NlpInput* in = nlpPtr<NlpInput>(b, kNlpInputPtr)) {
        const uint8_t* bytes = nlpPtr<const uint8_t>(in->bytes + kNlpInputBytes);
        const uint16_t n = nlpU16(in->bytes + kNlpInputCount);
        if (bytes) c.input.assign(bytes, bytes + n);
      }
      std::memcpy(c.analyseOptions, b.bytes + kNlpAnalyseOptions, 4);
      c.synonymOption = nlpByte(b, kNlpSynonymOption);
      const auto* out = nlpPtr<const unsigned char>(b, kNlpOutputPtr);
      // This is checked before answering, so tests can see whether the caller cleared the area:
      // synonymsRaw does, analyseRaw does not.
      c.outputZeroed = out && std::all_of(out, out + kNlpOutputSize, [](unsigned char x) { return x == 0; });
      const bool analyse = c.function == kNlpAnalyse;
      status = analyse ? script().analyse : script().synonyms;
      if (status == kNlpOk) answer(b, analyse ? script().analyseOutput : script().synonymOutput);
      break;
    }
    // Other functions are still recorded and answer kNlpOk.
    default: break;
  }
  calls().push_back(c);
  // The status goes both into the block and into the return value, as Caller::call expects them to
  // agree.
  nlpSetU16(b, kNlpStatus, status);
  return status;
}
