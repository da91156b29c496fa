// chartab.cpp - the session's character-table file: naming, opening, pages
// through the pool, closing.
#include "storage/chartab.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

uint16_t Vekt_tabpath(VektSession* s, int codePage, const char* pattern) {
  s->codePage = static_cast<int16_t>(codePage);
  s->substChar = Vekt_isdbcs(codePage) ? 0xFFFD : 0xFFFF;
  if (!pattern) return VEKT_E_TABOPEN;

  // The pattern is text, never a format: '*' is the only place the number goes.
  const std::string number = std::to_string(codePage);
  std::string path(pattern);
  const size_t star = path.find('*');
  if (star == std::string::npos)
    path += number;
  else
    path.replace(star, 1, number);

  // The working folder is asked for and not used; only a failure shows.
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) std::perror("_getcwd error");

  return Vekt_tabopen(s, path.c_str());
}

uint16_t Vekt_tabopen(VektSession* s, const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return VEKT_E_TABOPEN;
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || fseeko(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return VEKT_E_TABOPEN;
  }
  const off_t size = ftello(file);
  if (size < 0) {
    std::fclose(file);
    return VEKT_E_TABOPEN;
  }

  // The file is opened again by this path later: keep a copy of any length.
  char* copy = strdup(path);
  if (!copy) {
    std::fclose(file);
    return VEKT_E_POOLMEM;
  }
  uint16_t code = 0;
  const uint16_t slot = Vekt_bufget(s, VEKT_BUF_HANDLE, &code);
  uint8_t* buffer = code ? nullptr : Vekt_bufaddr(s, slot, &code);
  if (code) {
    std::free(copy);
    std::fclose(file);
    return code;
  }
  static_assert(sizeof(VektTableFile) <= kVektPageSize, "the table-file record fits its handle page");
  auto* tf = new (buffer) VektTableFile;
  tf->h.session = s;
  tf->h.slot = static_cast<int16_t>(slot);
  tf->h.file = file;
  tf->h.path = copy;
  tf->h.offset = 0;
  tf->h.blocksBefore = 0;
  tf->fileSize = static_cast<uint64_t>(size);
  // Page numbers are 16-bit in the pool; a table never has that many.
  const uint64_t pages = tf->fileSize / kVektPageSize;
  tf->h.pageCount = static_cast<uint32_t>(pages > 0xFFFF ? 0xFFFF : pages);
  tf->h.mapDirectCount = kVektTabDirect;
  tf->h.mapOverflow = 0;
  tf->h.mapDirect = tf->direct;
  s->tableSlot = slot;
  return 0;
}

namespace {

VektTableFile* tableOf(VektSession* s) {
  if (!s->tableSlot) return nullptr;
  uint16_t code = 0;
  uint8_t* buffer = Vekt_bufaddr(s, s->tableSlot, &code);
  return code ? nullptr : reinterpret_cast<VektTableFile*>(buffer);
}

}  // namespace

const uint8_t* Vekt_tabpage(VektSession* s, unsigned k, uint16_t* code) {
  *code = 0;
  VektTableFile* tf = tableOf(s);
  if (!tf) {
    *code = VEKT_E_TABNOTOPEN;
    return nullptr;
  }
  // A kept page; one that was drained into the ring goes back to the FIFO
  // (the pool does that for kept pages), since the reader never releases it.
  const uint8_t* page = Vekt_pageget(s, &tf->h, k, VEKT_BUF_KEPT, code);
  return *code ? nullptr : page;
}

uint16_t Vekt_tabclose(VektSession* s) {
  VektTableFile* tf = tableOf(s);
  if (!tf) return VEKT_E_TABNOTOPEN;
  uint16_t code = 0;
  Vekt_fifodrain(s, -1, &code);
  if (!code) Vekt_pagesrel(s, &tf->h, 1, &code);
  // The file is closed whatever the pool reported.
  if (tf->h.file) std::fclose(tf->h.file);
  tf->h.file = nullptr;
  std::free(tf->h.path);
  tf->h.path = nullptr;
  s->tableSlot = 0;
  return code;
}
