// Shared by the position, lines and header-topic tests: a scratch folder
// with a character table that converts code page bytes 0-255 to U+0000-U+00FF
// and back, a session on it, books written by the test kit and opened with
// their header topic, and helpers that read lines as UTF-16 strings.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_writer.h"
#include "storage/book.h"
#include "vekt.h"

namespace linefix {

inline std::u16string wide(const VektWchar* z) {
  std::u16string s;
  while (*z) s += static_cast<char16_t>(*z++);
  return s;
}

class LineTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = bookfix::makeScratchDir("vektline");
    ASSERT_FALSE(dir_.empty());
    writeTable(dir_ + "/oxaw850.tab");
    ASSERT_EQ(Vekt_Sessopen(200, 850, (dir_ + "/oxaw*.tab").c_str(), 0, &session_), 0);
  }

  void TearDown() override {
    for (VektBook* b : open_) EXPECT_EQ(Vekt_Close(b), 0);
    if (session_) {
      EXPECT_EQ(Vekt_Sessclose(session_), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Single-byte table of 30 pages: wide to code page (page 1) and code page to
  // wide (page 7) are the identity for 0-255; the case pages stay empty, so the
  // tests keep to characters whose case needs no table (ASCII).
  static void writeTable(const std::string& path) {
    std::vector<uint8_t> data(30 * 4096);
    for (unsigned c = 0; c < 256; ++c) {
      data[0 * 4096 + 2 * c + 1] = static_cast<uint8_t>(c);
      data[6 * 4096 + 2 * c + 1] = static_cast<uint8_t>(c);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }

  std::string save(const testkit::Book& book) {
    const std::string path = dir_ + "/book" + std::to_string(saved_++) + ".bk";
    book.save(path);
    return path;
  }

  // Vekt_Bopen's result; the book (if any) is closed at tear-down.
  int tryOpen(const testkit::Book& book, VektBook** out) {
    const int r = Vekt_Bopen(session_, save(book).c_str(), out, nullptr);
    if (*out) open_.push_back(*out);
    return r;
  }

  VektBook* open(const testkit::Book& book) {
    VektBook* b = nullptr;
    EXPECT_EQ(tryOpen(book, &b), 0);
    return b;
  }

  // The next line as text; an end of topic or an error as "<r>".
  static std::u16string getln(VektBook* b, unsigned maxTokens = 0, VektSearch* search = nullptr) {
    VektWchar line[VEKT_LINE_UNITS + 8];
    std::fill(std::begin(line), std::end(line), VektWchar(0xBEEF));
    const int r = Vekt_Getln(b, search, line, static_cast<uint16_t>(maxTokens));
    if (r != 0) return u"<" + toU16(std::to_string(r)) + u">";
    EXPECT_LE(line[0], 255);
    EXPECT_EQ(line[line[0] + 1], 0) << "counted line not terminated";
    EXPECT_EQ(line[VEKT_LINE_UNITS], 0xBEEF) << "written past the line buffer";
    return std::u16string(reinterpret_cast<const char16_t*>(line + 1), line[0]);
  }

  // Every remaining line of the topic, in order.
  static std::vector<std::u16string> rest(VektBook* b, unsigned cap = 300) {
    std::vector<std::u16string> out;
    for (unsigned i = 0; i < cap; ++i) {
      std::u16string l = getln(b);
      if (l == u"<1>") return out;
      out.push_back(l);
    }
    ADD_FAILURE() << "topic does not end";
    return out;
  }

  static std::u16string toU16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  static VektPosition savpos(VektBook* b) {
    VektPosition p{};
    EXPECT_EQ(Vekt_Savpos(b, &p), 0);
    return p;
  }

  static bool samePos(const VektPosition& a, const VektPosition& c) {
    return a.topic == c.topic && a.line == c.line && a.textLine == c.textLine && a.record == c.record &&
           a.textPage == c.textPage && a.cursor == c.cursor && a.recordEnd == c.recordEnd;
  }

  std::string dir_;
  VektSession* session_ = nullptr;
  std::vector<VektBook*> open_;
  unsigned saved_ = 0;
};

}  // namespace linefix
