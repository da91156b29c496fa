// Shared by the query tests: a character-table file with the types and cases
// the lexer needs, a session on it with the operator words "&", "|", "!",
// search objects made directly, and printers for tokens and node trees.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "query/lexer.h"
#include "query/parser.h"
#include "search/searchobj.h"
#include "storage/session.h"
#include "vekt.h"

namespace queryfix {

inline std::u16string u16(const VektWchar* p, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(p), n);
}
inline const VektWchar* w(const std::u16string& s) { return reinterpret_cast<const VektWchar*>(s.c_str()); }

inline std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c == 0xE800)
      out += "{*}";
    else if (c == 0xE801)
      out += "{?}";
    else if (c < 0x80)
      out += static_cast<char>(c);
    else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "<%04X>", unsigned(c));
      out += buf;
    }
  }
  return out;
}

// Character types and lower case for the test's characters: ASCII and
// Latin-1 letters and '#' 0x02 (so that history references such as #1 are
// one word), digits 0x04, blank and tab 0x08, everything else 0x10;
// in a double-byte table also U+3000 0x28, kana and CJK ideographs 0x22
// (letters of double-byte runs).
inline uint16_t typeOf(unsigned v, bool dbcs) {
  if ((v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || v == '#') return 0x02;
  if (v >= 0xC0 && v <= 0xFF && v != 0xD7 && v != 0xF7) return 0x02;
  if (v >= '0' && v <= '9') return 0x04;
  if (v == ' ' || v == '\t') return 0x08;
  if (dbcs) {
    if (v == 0x3000) return 0x28;  // a blank that also carries the double-byte letter bit
    if ((v >= 0x3041 && v <= 0x30FF) || (v >= 0x4E00 && v <= 0x9FFF)) return 0x22;
  }
  return 0x10;
}
inline unsigned lowerOf(unsigned v) {
  if ((v >= 'A' && v <= 'Z') || (v >= 0xC0 && v <= 0xDE && v != 0xD7)) return v + 0x20;
  return v;
}

// Writes a table file for a single-byte (pages 1-30) or double-byte (pages
// 1-192) code page.
inline void writeTable(const std::string& path, bool dbcs) {
  const unsigned pages = dbcs ? 192 : 30;
  const unsigned span = dbcs ? 32 : 6;  // pages per family
  const unsigned wide2cp = 1, cp2wide = dbcs ? 33 : 7, upper = dbcs ? 65 : 13, lower = dbcs ? 97 : 19,
                 type = dbcs ? 129 : 25, nar = 161;
  std::vector<uint8_t> data(size_t(pages) * 4096);
  auto put = [&](unsigned page, unsigned v, unsigned value) {
    uint8_t* p = &data[size_t(page - 1) * 4096 + size_t(v & 0x7FF) * 2];
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
  };
  const unsigned limit = span * 2048;
  for (unsigned v = 0; v < limit; ++v) {
    const unsigned pg = v >> 11;
    put(wide2cp + pg, v, v < 256 ? v : (dbcs ? v : 0x3F));
    put(upper + pg, v, (v >= 'a' && v <= 'z') || (v >= 0xE0 && v <= 0xFE && v != 0xF7) ? v - 0x20 : v);
    put(lower + pg, v, lowerOf(v));
    put(type + pg, v, typeOf(v, dbcs));
    if (dbcs) put(cp2wide + pg, v, v);
    if (dbcs) put(nar + pg, v, v);
  }
  if (!dbcs)
    for (unsigned b = 0; b < 256; ++b) put(cp2wide, b, b);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
}

// A session on a fresh table file, with the operator words "&", "|", "!".
class QuerySession : public ::testing::Test {
 protected:
  void openSession(int codePage) {
    dir_ = std::filesystem::temp_directory_path() /
           ("vektquery-" + std::to_string(getpid()) + "-" + std::to_string(codePage));
    std::filesystem::create_directories(dir_);
    const bool dbcs = codePage == 932;
    writeTable((dir_ / ("oxaw" + std::to_string(codePage) + ".tab")).string(), dbcs);
    const std::string pattern = (dir_ / "oxaw*.tab").string();
    ASSERT_EQ(Vekt_Sessopen(200, codePage, pattern.c_str(), 0, &session_), 0);
    ASSERT_EQ(Vekt_Setops(session_, "&", "|", "!"), 0);
  }
  void SetUp() override { openSession(850); }
  void TearDown() override {
    if (session_) Vekt_Sessclose(session_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  VektSession* session_ = nullptr;
  std::filesystem::path dir_;
};

// A search object made and freed in the test (the parser's own frame).
struct SearchHolder {
  VektSearch* s = nullptr;
  VektFrame frame;
  explicit SearchHolder(VektSession* session) {
    frame.set("test");
    Vekt_newsrch(session, &s, frame);
  }
  ~SearchHolder() { Vekt_freesrch(s); }
  // Caller expansions handed over with the query.
  const VektExpansion* exps = nullptr;
  int16_t expCount = 0;
  void setQuery(const std::u16string& q) {
    VektQuery query{};
    query.text = w(q);
    query.expansions = exps;
    query.expansionCount = expCount;
    query.mode = 3;
    query.where = 255;
    Vekt_setparms(s, &query);
  }
};

inline std::string wordText(const VektTermWord& tw) { return narrow(u16(tw.chars, tw.length)); }

// Node tree as an S-expression: AND(..), OR(..), NOT(..), terms as
// [a b, c] (words of a comma group separated by blanks, groups by ", ").
inline std::string tree(const VektSearch* s, int16_t n) {
  if (n < 0) return "-";
  const VektNode& node = s->nodes[n];
  if (node.type == VEKT_NODE_TERM) {
    std::string out = "[";
    for (unsigned i = 0; i < node.wordCount; ++i) {
      if (i) out += node.words[i].group != node.words[i - 1].group ? ", " : " ";
      out += wordText(node.words[i]);
    }
    return out + "]";
  }
  static const char* names[] = {"?", "AND", "OR", "NOT"};
  std::string out = std::string(node.type <= 3 ? names[node.type] : "?") + "(";
  for (int16_t c = node.child; c >= 0; c = s->nodes[c].next) {
    if (c != node.child) out += ",";
    out += tree(s, c);
  }
  return out + ")";
}

}  // namespace queryfix
