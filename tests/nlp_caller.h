// Test side of the linguistic library: drives NlpEntry with the same call
// sequences the engine uses, and reads the output areas with bounds checks.
#pragma once

#include <morvane.h>

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nlptest {

inline std::string pluginDir() { return TAVIK_PLUGIN_DIR; }

// Text <-> a host code page, through iconv (independent of the library).
inline std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Four output bytes per input byte plus eight: "RAN" gets 20. If iconv cannot be opened or
  // cannot finish the conversion, the result is an empty string.
  std::string out(text.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(text.data());
  std::size_t srcLeft = text.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - dstLeft);
  return out;
}
inline std::string ebcdic(const std::string& utf8) { return convert(utf8, "IBM500", "UTF-8"); }
inline std::string utf8(const std::string& ebcdic) { return convert(ebcdic, "UTF-8", "IBM500"); }

struct Entry {
  std::vector<std::string> forms;  // UTF-8; forms[0] is the base
};

struct Analysis {
  std::string echo;  // UTF-8
  std::vector<Entry> entries;
};

struct Record {
  int type;
  std::string text;  // UTF-8
};

// Walks an analyse answer; fails the test when it runs past `size`.
inline std::optional<Analysis> parseAnalysis(const unsigned char* out, std::size_t size) {
  // The layout read here is a length byte and the echoed word, then an entry count byte. Each
  // entry then has 12 skipped bytes, a form count byte, each form with its own length byte, and a
  // count j followed by 4*j skipped bytes. Bytes after the last entry are ignored.
  std::size_t p = 0;
  // need guards every read, so p never passes size.
  auto need = [&](std::size_t n) { return p + n <= size; };
  Analysis a;
  if (!need(1)) return std::nullopt;
  std::size_t l = out[p++];
  if (!need(l)) return std::nullopt;
  a.echo = utf8(std::string(reinterpret_cast<const char*>(out + p), l));
  p += l;
  if (!need(1)) return std::nullopt;
  std::size_t n = out[p++];
  for (std::size_t i = 0; i < n; ++i) {
    // Thirteen covers the 12 skipped bytes and the form count byte.
    if (!need(13)) return std::nullopt;
    p += 12;
    std::size_t m = out[p++];
    Entry e;
    for (std::size_t k = 0; k < m; ++k) {
      if (!need(1)) return std::nullopt;
      std::size_t len = out[p++];
      if (!need(len)) return std::nullopt;
      e.forms.push_back(utf8(std::string(reinterpret_cast<const char*>(out + p), len)));
      p += len;
    }
    if (!need(1)) return std::nullopt;
    std::size_t j = out[p++];
    if (!need(4 * j)) return std::nullopt;
    p += 4 * j;
    a.entries.push_back(std::move(e));
  }
  return a;
}

// Walks a synonym answer up to its end byte; nothing when it runs past `size`.
inline std::optional<std::vector<Record>> parseRecords(const unsigned char* out, std::size_t size) {
  std::vector<Record> records;
  if (size >= 4 && out[0] == 0 && out[1] == 0 && out[2] == 0 && out[3] == 0) return records;
  // A record is a type byte, a little-endian two-byte length (05 01 is 261) and that many text
  // bytes. Type 0 ends the list, and running out of bytes before it gives nothing.
  std::size_t p = 0;
  for (;;) {
    if (p >= size) return std::nullopt;
    int type = out[p++];
    if (type == 0) return records;
    if (p + 2 > size) return std::nullopt;
    std::size_t len = out[p] | (out[p + 1] << 8);
    p += 2;
    if (p + len > size) return std::nullopt;
    records.push_back({type, utf8(std::string(reinterpret_cast<const char*>(out + p), len))});
    p += len;
  }
}

// One control block with its buffers, called as the engine calls it.
class Caller {
 public:
  // The path and output buffers live as long as the Caller, since the block keeps pointers into
  // them from open onward.
  Caller() : block_(std::make_unique<NlpBlock>()), path_(kNlpPathSize, '\0'), out_(kNlpOutputSize, 0) {}
  // Close then end, so a block in any state is torn down in the engine's order.
  ~Caller() {
    close();
    end();
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  NlpBlock& block() { return *block_; }
  std::vector<unsigned char>& output() { return out_; }
  std::uint16_t status() const { return nlpU16(*block_, kNlpStatus); }

  std::uint16_t call(std::uint16_t function) {
    nlpSetU16(*block_, kNlpFunction, function);
    int rc = NlpEntry(block_.get());
    // The library reports its result twice, as the return value and in the block's status field;
    // call checks that they agree and returns the field.
    EXPECT_EQ(rc, status()) << "result and status differ";
    return status();
  }

  std::uint16_t start(std::uint16_t codePage = 500) {
    // Clearing the whole block first drops handles and pointers from an earlier run, so a block
    // restarted after end works as new.
    std::memset(block_->bytes, 0, kNlpBlockSize);
    nlpSetU16(*block_, kNlpCleared, 0);
    nlpSetU16(*block_, kNlpCodePage, codePage);
    return call(kNlpStart);
  }

  std::uint16_t open(const std::string& path) {
    nlpSetU16(*block_, kNlpCleared, 0);
    std::fill(path_.begin(), path_.end(), '\0');
    // At most kNlpPathSize - 1 bytes are copied into the zeroed buffer, so the path the block
    // points at always ends in a NUL.
    std::memcpy(path_.data(), path.data(), std::min(path.size(), kNlpPathSize - 1));
    nlpSetPtr(*block_, kNlpPathPtr, path_.data());
    std::fill(out_.begin(), out_.end(), 0);
    nlpSetPtr(*block_, kNlpOutputPtr, out_.data());
    nlpSetU32(*block_, kNlpOutputLen, static_cast<std::uint32_t>(out_.size()));
    std::uint16_t st = call(kNlpOpen);
    if (st != kNlpOk) return st;
    // This runs only after a successful open: byte 0 and the little-endian u16 at bytes 4 and 5 of
    // the open output go back into the block, and a fresh input descriptor is made, which setInput
    // needs.
    nlpSetU16(*block_, kNlpOption74, 1);
    nlpSetByte(*block_, kNlpDictByte, out_[0]);
    nlpSetU16(*block_, kNlpDictValue, static_cast<std::uint16_t>(out_[4] | (out_[5] << 8)));
    nlpSetByte(*block_, kNlpOptionCE, 0);
    nlpSetByte(*block_, kNlpOption130, 0);
    input_ = std::make_unique<NlpInput>();
    nlpSetPtr(*block_, kNlpInputPtr, input_.get());
    nlpSetU16(*block_, kNlpOption78, 1);
    nlpSetU16(*block_, kNlpCleared, 0);
    nlpSetByte(*block_, kNlpOption11A, 1);
    return st;
  }

  std::uint16_t openLanguage(const std::string& name) { return open(pluginDir() + "/" + name); }

  // Points the descriptor at raw bytes with any count (the bytes must live).
  void setInput(const unsigned char* bytes, std::uint16_t count) {
    // ASSERT_NE returns from this void method, so it fails the test when no open has yet made
    // input_.
    ASSERT_NE(input_, nullptr);
    nlpSetPtr(input_->bytes + kNlpInputBytes, bytes);
    nlpSetU16(input_->bytes + kNlpInputCount, count);
  }

  std::uint16_t analyseRaw() {
    for (std::size_t i = 0; i < 4; ++i) nlpSetByte(*block_, kNlpAnalyseOptions + i, 1);
    return call(kNlpAnalyse);
  }

  std::uint16_t synonymsRaw() {
    // Only synonyms clear the output area first; analyseRaw writes over whatever is left, as the
    // engine does.
    std::fill(out_.begin(), out_.end(), 0);
    nlpSetByte(*block_, kNlpSynonymOption, 0xFF);
    return call(kNlpSynonyms);
  }

  // Word given in UTF-8, sent upper case in EBCDIC 500 as the engine sends it.
  std::uint16_t analyse(const std::string& word) {
    // word_ keeps the converted bytes alive while the descriptor points at them.
    word_ = ebcdic(word);
    setInput(reinterpret_cast<const unsigned char*>(word_.data()), static_cast<std::uint16_t>(word_.size()));
    return analyseRaw();
  }
  std::uint16_t synonyms(const std::string& word) {
    word_ = ebcdic(word);
    setInput(reinterpret_cast<const unsigned char*>(word_.data()), static_cast<std::uint16_t>(word_.size()));
    return synonymsRaw();
  }

  // Both read the whole area; only the answer's own counts and end byte bound them.
  std::optional<Analysis> analysis() const { return parseAnalysis(out_.data(), out_.size()); }
  std::optional<std::vector<Record>> records() const { return parseRecords(out_.data(), out_.size()); }

  void close() {
    nlpSetU16(*block_, kNlpCleared, 0);
    call(kNlpClose);
  }
  void end() {
    nlpSetU16(*block_, kNlpCleared, 0);
    call(kNlpEnd);
  }

 private:
  std::unique_ptr<NlpBlock> block_;
  std::vector<char> path_;
  std::vector<unsigned char> out_;
  std::unique_ptr<NlpInput> input_;
  std::string word_;
};

// Every form of every entry, and the bases.
inline std::vector<std::string> allForms(const Analysis& a) {
  std::vector<std::string> v;
  for (const auto& e : a.entries) v.insert(v.end(), e.forms.begin(), e.forms.end());
  return v;
}
inline std::vector<std::string> bases(const Analysis& a) {
  std::vector<std::string> v;
  for (const auto& e : a.entries)
    if (!e.forms.empty()) v.push_back(e.forms.front());
  return v;
}

}  // namespace nlptest
