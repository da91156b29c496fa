// Shared by the session and pool tests: a scratch folder, a minimal
// character-table file and a page-owning handle record built on a pool
// handle page, like the records of books and table files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "storage/session.h"

namespace poolfix {

// A private folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vektpool-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A single-byte table file of 30 pages whose code-page-to-wide page (7) maps
// every byte to the same value; the other pages are zero. Enough for a
// session to open and for operator words to convert.
inline void writeIdentityTable(const std::string& path, unsigned pages = 30) {
  std::vector<uint8_t> data(size_t(pages) * kVektPageSize);
  if (pages >= 7) {
    uint8_t* p7 = &data[6 * kVektPageSize];
    for (unsigned b = 0; b < 256; ++b) {
      p7[2 * b] = 0;
      p7[2 * b + 1] = static_cast<uint8_t>(b);
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
}

// A file of `pages` 4096-byte pages, sparse except for the listed pages,
// each of which starts with its own page number as four big-endian bytes.
inline void writeMarkedFile(const std::string& path, unsigned pages, const std::vector<unsigned>& marked) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(ftruncate(fileno(f), off_t(pages) * kVektPageSize), 0);
  for (unsigned p : marked) {
    const uint8_t mark[4] = {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    ASSERT_EQ(fseeko(f, off_t(p - 1) * kVektPageSize, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(mark, 1, 4, f), 4u);
  }
  std::fclose(f);
}

inline unsigned markOf(const uint8_t* page) {
  return unsigned(page[0]) << 24 | unsigned(page[1]) << 16 | unsigned(page[2]) << 8 | page[3];
}

// A handle record with 100 direct map slots, as a book has.
struct PageOwner {
  VektHandle h;
  uint16_t direct[100] = {};
  char pathText[1024] = {};  // h.path points here (no block to free)
};

// Builds a PageOwner on a new handle page of the session's pool; null when
// the pool gives none.
inline PageOwner* makeOwner(VektSession* s, const std::string& path, unsigned pageCount) {
  uint16_t code = 0;
  const uint16_t slot = Vekt_bufget(s, VEKT_BUF_HANDLE, &code);
  if (code || !slot) return nullptr;
  static_assert(sizeof(PageOwner) <= kVektPageSize);
  auto* owner = new (s->desc[slot].buffer) PageOwner;
  owner->h.session = s;
  owner->h.slot = static_cast<int16_t>(slot);
  std::strncpy(owner->pathText, path.c_str(), sizeof owner->pathText - 1);
  owner->h.path = owner->pathText;
  owner->h.pageCount = pageCount;
  owner->h.mapDirectCount = 100;
  owner->h.mapDirect = owner->direct;
  return owner;
}

inline void closeOwner(PageOwner* owner) {
  if (owner && owner->h.file) {
    std::fclose(owner->h.file);
    owner->h.file = nullptr;
  }
}

}  // namespace poolfix
