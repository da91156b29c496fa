// Helpers the fuzz targets share: faults, the engine's documented codes,
// sessions, and scratch files the engine and the host can open by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vekt.h"

namespace fuzz {

// Reports a fault of the code under test and aborts, so that libFuzzer keeps
// the input. Printed on the standard output: long runs close stderr
// (-close_fd_mask=2) to silence the engine's error lines.
[[noreturn]] void fault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 0, 1, or a code of the engine (raised ones negative).
bool documented(int result);
// What Vekt_Search may return (vekt.h).
bool searchResult(int result);
// Fails unless the result is documented.
void expectDocumented(int result, const char* entry);

// A session of the plug-in's kind (200 KB pool) in code page 850 or 932,
// with "&", "|" and "!" as operator words; null when it cannot be opened.
VektSession* openSession(int codePage);

// A file of its own for this process, rewritten for each input. Lives in
// memory where the system allows (/dev/shm), else in the temporary folder;
// removed when the object goes.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  void write(const void* data, std::size_t size) { writeAt(path_, data, size); }
  const std::string& path() const { return path_; }
  // Writes a file of the given path whole.
  static void writeAt(const std::string& path, const void* data, std::size_t size);

 private:
  std::string path_;
};

// A folder of its own for this process (removed with the object).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& stem);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads option bytes off the front of an input; zeros once it runs out.
struct Options {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
};

}  // namespace fuzz
