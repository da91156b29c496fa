// Shared by the book, word-list and wildcard tests: a scratch folder with a
// minimal character table, a session, and books written by the test kit.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "book_writer.h"
#include "storage/book.h"
#include "storage/searchrec.h"
#include "storage/wordlist.h"
#include "vekt.h"

namespace bookfix {

// A new, empty folder under the system's temporary folder.
inline std::string makeScratchDir(const char* stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

inline std::u16string str(const VektWchar* counted) {
  return std::u16string(reinterpret_cast<const char16_t*>(counted + 1), counted[0]);
}

// A 0-terminated wide text.
inline std::vector<VektWchar> wide(std::u16string_view s) {
  std::vector<VektWchar> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

inline std::vector<VektWchar> counted(std::u16string_view w) {
  std::vector<VektWchar> v{static_cast<VektWchar>(w.size())};
  for (char16_t c : w) v.push_back(c);
  v.push_back(0);
  return v;
}

// Runs an engine step under the book's frame, as an entry point would: the
// result, or the negative code it raised.
template <class F>
int framed(VektBook* b, F&& f) {
  return Vekt_framed(b->frame, "Test", [&] {
    f();
    return 0;
  });
}

class BookTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = makeScratchDir("vektbook");
    ASSERT_FALSE(dir_.empty());
    writeTable(dir_ + "/oxaw850.tab");
    ASSERT_EQ(Vekt_Sessopen(200, 850, (dir_ + "/oxaw*.tab").c_str(), 0, &session_), 0);
  }

  void TearDown() override {
    for (VektBook* b : open_) Vekt_Close(b);
    if (session_) Vekt_Sessclose(session_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A single-byte table of 30 pages: code page byte b is U+00bb; case pages
  // empty (the tests keep to characters whose case needs no table).
  static void writeTable(const std::string& path) {
    std::vector<uint8_t> data(30 * 4096);
    for (unsigned c = 0; c < 256; ++c) data[6 * 4096 + 2 * c + 1] = static_cast<uint8_t>(c);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }

  // Reopens the session on the build's shipped code page 850 table, for
  // tests that need its case and type pages.
  void useShippedTable() {
    Vekt_Sessclose(session_);
    session_ = nullptr;
    const std::string pattern = std::string(TAVIK_PLUGIN_DIR) + "/oxaw*.tab";
    ASSERT_EQ(Vekt_Sessopen(200, 850, pattern.c_str(), 0, &session_), 0);
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  std::string save(const testkit::Book& book, const std::string& name = "book.bk") {
    const std::string path = file(name);
    book.save(path);
    return path;
  }

  // Opens a book that must open; closed at tear-down.
  VektBook* open(const std::string& path, const uint32_t* range = nullptr) {
    VektBook* b = nullptr;
    EXPECT_EQ(Vektqbopen(session_, path.c_str(), &b, range), 0);
    if (b) open_.push_back(b);
    return b;
  }

  VektBook* open(const testkit::Book& book) { return open(save(book)); }

  // Opens a book with its header topic read (Vekt_Bopen: tag ranges, line
  // classes and the special word ids set up); closed at tear-down.
  VektBook* openWithHeader(const testkit::Book& book) {
    VektBook* b = nullptr;
    EXPECT_EQ(
        Vekt_Bopen(session_, save(book, "full" + std::to_string(saved_++) + ".bk").c_str(), &b, nullptr), 0);
    if (b) open_.push_back(b);
    return b;
  }

  void close(VektBook* b) {
    std::erase(open_, b);
    EXPECT_EQ(Vekt_Close(b), 0);
  }

  // A zeroed search object for the word-list scans.
  VektSearch* scanState() {
    search_.assign(sizeof(VektSearch), 0);
    return reinterpret_cast<VektSearch*>(search_.data());
  }

  std::string dir_;
  VektSession* session_ = nullptr;
  std::vector<VektBook*> open_;
  std::vector<uint8_t> search_;
  unsigned saved_ = 0;
};

}  // namespace bookfix
