/*
 * Implements the helpers the fuzz targets share. fault prints to the standard output and aborts.
 * The result checks accept 0, 1 or an engine code, which is either a small fixed set or 12001 to
 * 12307. openSession opens a session over the table files matching a pattern and sets the operator
 * words. Scratch files and folders go under /dev/shm when it is a writable directory, else under
 * the temporary folder, and are removed by their destructors.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace fuzz {

namespace fs = std::filesystem;

void fault(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("\nFUZZ FAULT: ", stdout);
  std::vfprintf(stdout, format, args);
  std::fputs("\n", stdout);
  va_end(args);
  // abort may leave stdio buffers unwritten, so the message is flushed first.
  std::fflush(stdout);
  std::abort();
}

namespace {

bool engineCode(int c) {
  static const std::set<int> small{4, 24, 99, 207, 208, 433, 1013};
  return small.count(c) || (c >= 12001 && c <= 12307);
}

fs::path scratchRoot() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

}  // namespace

// The absolute value lets a code pass with either sign: -12005 and 12005 both count. searchResult
// is narrower: engine codes only when negative, plus the listed positive values.
bool documented(int r) { return r == 0 || r == 1 || engineCode(r < 0 ? -r : r); }

bool searchResult(int r) {
  if (r == 0 || r == 1 || (r < 0 && engineCode(-r))) return true;
  return (r >= 12204 && r <= 12210) || r == 12215 || r == 12216 || r == 12218 || r == 12219 || r == 12222;
}

void expectDocumented(int r, const char* entry) {
  if (!documented(r)) fault("%s returned %d, not one of the engine's codes", entry, r);
}

VektSession* openSession(int codePage) {
  // Code page 850 reads its tables from the plug-in folder and any other code page from the table
  // folder, e.g. 932 gives TAVIK_TABLE_DIR "/oxaw*.tab".
  const std::string pattern =
      std::string(codePage == 850 ? TAVIK_PLUGIN_DIR : TAVIK_TABLE_DIR) + "/oxaw*.tab";
  VektSession* s = nullptr;
  int r = Vekt_Sessopen(200, codePage, pattern.c_str(), 0, &s);
  if (r != 0) {
    // A failed open may still hand back a session, so it is closed before the fault.
    if (s) Vekt_Sessclose(s);
    fault("Vekt_Sessopen %d on %s: %d", codePage, pattern.c_str(), r);
  }
  if (Vekt_Setops(s, "&", "|", "!") != 0) fault("Vekt_Setops failed");
  return s;
}

ScratchFile::ScratchFile(const std::string& name)
    : path_((scratchRoot() / ("tavik-fuzz-" + std::to_string(::getpid()) + "-" + name)).string()) {}

ScratchFile::~ScratchFile() { std::remove(path_.c_str()); }

void ScratchFile::writeAt(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fault("cannot write %s", path.c_str());
  if (size && std::fwrite(data, 1, size, f) != size) fault("short write to %s", path.c_str());
  std::fclose(f);
}

ScratchFolder::ScratchFolder(const std::string& stem) {
  std::string tmpl = (scratchRoot() / ("tavik-fuzz-" + stem + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
  if (!::mkdtemp(tmpl.data())) fault("cannot make a folder like %s", tmpl.c_str());
  path_ = tmpl;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

}  // namespace fuzz
