// The installed man pages, read whole: gzip-compressed or plain.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <string>

namespace bench {

// The file's text, uncompressed (zlib reads a plain file as it is); empty
// when it cannot be opened.
inline std::string readManFile(const std::filesystem::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

}  // namespace bench
