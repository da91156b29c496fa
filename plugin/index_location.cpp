/*
 * Locates the index stream that a document's catalog names under kIndexKey and makes it readable
 * from a file. A local document whose stream is stored plain is read in place at the stream's
 * offset. Otherwise the decoded bytes are copied to a new file at the path the host's file system
 * proposes, falling back to a random name in the working folder. SearchInformation carries the
 * result in indexPath, indexOffset and indexLength, and an offset of zero marks a copy that
 * dovkDeleteTemporaryCopy removes. Other helpers read the catalog's fix-level string as UTF-8,
 * resolve the plug-in, working and cache folders, and test files against the host's special
 * folders.
 */
#include "index_location.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QUtil.hh>

#include "host_frame.h"

namespace {

constexpr const char* kIndexKey = "dovkTessarinIndex";
constexpr const char* kLevelKey = "dovkFIXLEVEL";
constexpr const char* kPluginFile = "dovkZARVOTAVIK/dovkZARVOTAVIK.api";
constexpr const char* kPluginMarker = "/dovkZARVOTAVIK.api";
constexpr const char* kWorkingSubfolder = "/ZARVO/dovkZarvoTavik";
// A copy's name in the working folder when the proposed path cannot be
// created: a random part that mkstemps fills in, then "pdf".
constexpr const char* kSpareName = "/tmpXXXXXX.pdf";
// This is the length of ".pdf", the fixed tail of kSpareName that mkostemps leaves untouched while
// it fills in the X characters.
constexpr int kSpareSuffixLength = 4;
constexpr std::size_t kCopyPiece = 64 * 1024;

// Shown when the host proposes no temporary path: fifteen lines, the last
// without a line end. The lines that would name a particular browser or
// viewer speak of them in general.
constexpr const char* kNoTempPathAlert =
    "ZarvoTavik Error\n"
    "Failed to generate temporary file for Index\n"
    "\n"
    "If you are using a Web Browser with Reader as a Plugin, you may need to:\n"
    "Browser: Change the browser settings to open PDF documents in the viewer\n"
    "         (i.e. use as a stand-alone application)\n"
    "     Browser->Settings->Applications->PDF Document\n"
    "     or\n"
    "     Browser->Settings->Applications->application/pdf\n"
    "or\n"
    "Reader: disable Protected mode\n"
    "     Edit->Preferences->Security(Advanced)\n"
    "     ->uncheck 'Enable Protected Mode at startup'\n"
    "     (see the viewer's help on protected mode:\n"
    "      reader/using/protected-mode)";

// Frees the path and zeroes the offset and length. A record with no path therefore also reports no
// index, and either condition keeps dovkDeleteTemporaryCopy from unlinking anything.
void forgetIndex(SearchInformation* record) {
  std::free(record->indexPath);
  record->indexPath = nullptr;
  record->indexOffset = 0;
  record->indexLength = 0;
}

// $VAR when it holds an absolute path, else $HOME/fallback.
std::optional<std::string> xdgHome(const char* var, const char* fallback) {
  const char* value = std::getenv(var);
  if (value && value[0] == kPathSeparator) return std::string(value);
  const char* home = std::getenv("HOME");
  // A HOME that is unset or relative gives no folder, rather than a path relative to the current
  // directory.
  if (!home || home[0] != kPathSeparator) return std::nullopt;
  return std::string(home) + kPathSeparator + fallback;
}

// The host's display string of a path, taken out of host memory.
std::string displayString(HostFileSys fileSys, HostPath path) {
  char* text = hostCall<hostentry::DisplayStringOfPath>(fileSys, path);
  // The text is copied out before the host frees it. A null result becomes an empty string.
  std::string out = text ? text : "";
  hostCall<hostentry::HostFree>(static_cast<void*>(text));
  return out;
}

// Splits on kPathSeparator and drops empty parts, so "/a//b/" gives {"a","b"}. The loop runs while
// start is at most the size, so a last part with no trailing separator is still kept.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kPathSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Repeats short writes until every byte is out and retries after EINTR. Any other error, or a
// write of zero bytes, gives false.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A new file only this user can use; fails when anything exists there,
// a symbolic link included.
int createExclusive(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Whether the stream's bytes in the file differ from its data.
bool storedEncoded(HostCosObj stream) {
  // With a Filter entry or an encrypted document, the stored bytes are not the data. The index
  // then cannot be read in place, and its length in the file does not bound the copy.
  return hostCall<hostentry::DictHasKey>(stream, "Filter") ||
         hostCall<hostentry::CosDocIsEncrypted>(hostCall<hostentry::CosDocOfObject>(stream));
}

}  // namespace

// Tests whether the folder's components appear as a consecutive run anywhere in the path's
// components. For example, /home/u/Docs/a.pdf and /u/Docs match at position 1, while /u/Doc does
// not match, because whole components are compared. An empty folder never matches.
bool dovkPathHasFolder(const std::string& path, const std::string& folder) {
  const std::vector<std::string> p = components(path), f = components(folder);
  if (f.empty() || f.size() > p.size()) return false;
  for (std::size_t at = 0; at + f.size() <= p.size(); ++at) {
    if (std::equal(f.begin(), f.end(), p.begin() + static_cast<std::ptrdiff_t>(at))) return true;
  }
  return false;
}

// Copies the stream into a new file at record->indexPath and points the record at that file with
// offset zero. It returns 1 on success. On any failure or host raise it returns 0, removes the
// file once it has been opened, and leaves the record with no index.
std::int32_t dovkWriteIndexToTempFile(SearchInformation* record, HostCosObj stream) {
  int fd = -1;
  char* piece = nullptr;
  // Whatever was made of the copy goes again; the record keeps no index.
  auto discard = [&] {
    if (fd >= 0) {
      ::close(fd);
      if (record->indexPath) ::unlink(record->indexPath);
      fd = -1;
    }
    std::free(piece);
    piece = nullptr;
    forgetIndex(record);
  };
  auto fail = [&](const char* alert) -> std::int32_t {
    discard();
    if (alert) dovkAlert(alert);
    return 0;
  };
  return dovkFramed<std::int32_t>(
      "dovkWriteIndexToTempFile", 0, nullptr,
      [&]() -> std::int32_t {
        // A proposed path that cannot be created exclusively is given up for a random name in the
        // working folder. If the working folder cannot be resolved, the path stays null, and the
        // check below shows kNoTempPathAlert.
        if (record->indexPath) {
          fd = createExclusive(record->indexPath);
          if (fd < 0) {
            std::free(record->indexPath);
            record->indexPath = fullyQualifiedFileName(2, kSpareName);
            if (record->indexPath) {
              // mkostemps rewrites the six X characters in the path buffer itself, so indexPath
              // ends up naming the file that was actually created.
              fd = ::mkostemps(record->indexPath, kSpareSuffixLength, O_CLOEXEC);
              if (fd < 0) {
                std::free(record->indexPath);
                record->indexPath = nullptr;
                return fail("ZarvoTavik Error\n Failed to load temporary IndexFile");
              }
            }
          }
        }
        if (!record->indexPath) return fail(kNoTempPathAlert);

        piece = static_cast<char*>(std::malloc(kCopyPiece));
        if (!piece) return fail("ZarvoTavik Error\n Failed to create buffer for Index");

        // A filtered or encrypted stream is copied as decoded, to its end;
        // a plain one is exactly its length.
        const bool decoded = storedEncoded(stream);
        HostStream in = hostCall<hostentry::OpenStream>(stream, kCosOpenDecoded);
        std::int64_t copied = 0;
        for (;;) {
          std::int64_t want = static_cast<std::int64_t>(kCopyPiece);
          // A plain stream stops at the recorded length. For example, with indexLength 100000 the
          // first read asks for 65536 bytes and the second for 34464. A decoded stream asks for
          // full pieces until a read returns nothing.
          if (!decoded) want = std::min<std::int64_t>(want, record->indexLength - copied);
          if (want <= 0) break;
          std::int32_t n = hostCall<hostentry::ReadStream>(static_cast<void*>(piece), 1,
                                                           static_cast<std::int32_t>(want), in);
          // A short or failed read only ends the loop. Whether the copy is complete is judged
          // after it.
          if (n <= 0) break;
          // The total must fit the record's 32-bit length.
          if (copied + n > INT32_MAX) return fail("ZarvoTavik Error\n Failed to load Index buffer");
          if (!writeAll(fd, piece, static_cast<std::size_t>(n))) {
            return fail("ZarvoTavik Error\n Failed to load temporary IndexFile");
          }
          copied += n;
        }
        // An empty copy always fails. A plain copy must match the recorded length exactly, so an
        // early end of the stream is not taken for the whole index.
        if (copied < 1 || (!decoded && copied != record->indexLength)) {
          return fail("ZarvoTavik Error\n Failed to load Index buffer");
        }
        std::free(piece);
        piece = nullptr;
        // fd is cleared before close so that discard never closes it a second time. Because
        // discard unlinks only while fd is open, this path unlinks the file itself.
        int closing = fd;
        fd = -1;
        if (::close(closing) != 0) {
          ::unlink(record->indexPath);
          return fail("ZarvoTavik Error\n Failed to load temporary IndexFile");
        }
        // For a decoded copy, the length becomes the decoded size rather than the size stored in
        // the document.
        record->indexLength = static_cast<std::int32_t>(copied);
        record->indexOffset = 0;
        return 1;
      },
      discard);
}

void dovkDeleteTemporaryCopy(const SearchInformation* record) {
  // Only a copy (offset zero) with some length is removed. An index read in place has an offset of
  // at least 1, so the document is never unlinked.
  if (record->indexOffset == 0 && record->indexLength != 0 && record->indexPath) ::unlink(record->indexPath);
}

// The outer frame guards the whole search, the inner frame reads the catalog entry, and the last
// frame settles which file the index is read from. The result is 1 when the record names that
// file, else 0.
std::int32_t recoverDiiData(HostPDDoc doc, SearchInformation* record) {
  return dovkFramed<std::int32_t>("recoverDiiData", 0, nullptr, [&]() -> std::int32_t {
    // Starts from an empty record, so a path left by an earlier search is freed and not reused.
    forgetIndex(record);
    if (!doc) return 0;
    HostCosObj cosDoc = hostCall<hostentry::CosDocOfDocument>(doc);
    HostCosObj catalog = hostCall<hostentry::CatalogOfCosDoc>(cosDoc);

    HostCosObj stream{};
    bool copy = false;
    std::int32_t found = dovkFramed<std::int32_t>("recoverDiiData", 0, nullptr, [&]() -> std::int32_t {
      if (!hostCall<hostentry::DictHasKey>(catalog, kIndexKey)) return 0;
      HostCosObj value = hostCall<hostentry::DictGet>(catalog, kIndexKey);
      // Only an indirect reference carries an object number by which to look up the stream.
      if (!hostCall<hostentry::CosIsIndirect>(value)) {
        dovkAlert("ZarvoTavik Error \n dii obj ref is not indirect");
        return 0;
      }
      stream = hostCall<hostentry::CosObjectById>(cosDoc, hostCall<hostentry::CosObjectId>(value));
      if (hostCall<hostentry::CosType>(stream) != kCosStream) {
        dovkAlert("ZarvoTavik Error \n dovkTessarinIndex not recognised as stream");
        return 0;
      }
      record->indexOffset = hostCall<hostentry::StreamDataPosition>(stream);
      record->indexLength = hostCall<hostentry::StreamLength>(stream);
      // A read in place needs a positive offset; an offset of zero is left to mean a temporary
      // copy.
      if (record->indexOffset < 1 || record->indexLength < 1) {
        dovkAlert("ZarvoTavik Error \n ZarvoTAVIK failed to locate Index in PDF");
        return 0;
      }
      copy = storedEncoded(stream);
      return 1;
    });
    if (!found) return 0;

    HostFileSys fileSys = nullptr;
    HostText docText = nullptr, tempText = nullptr;
    HostPath docPath = nullptr, tempPath = nullptr;
    bool madeCopy = false;
    // Each handle is forgotten before its release: when a release raises,
    // the clean-up that follows must not release the earlier ones again.
    auto release = [&] {
      if (HostPath p = std::exchange(tempPath, nullptr)) hostCall<hostentry::ReleasePath>(nullptr, p);
      if (HostPath p = std::exchange(docPath, nullptr)) hostCall<hostentry::ReleasePath>(nullptr, p);
      if (HostText t = std::exchange(tempText, nullptr)) hostCall<hostentry::DestroyText>(t);
      if (HostText t = std::exchange(docText, nullptr)) hostCall<hostentry::DestroyText>(t);
    };
    return dovkFramed<std::int32_t>(
        "recoverDiiData", 0, nullptr,
        [&]() -> std::int32_t {
          std::int32_t result = 1;
          fileSys = hostCall<hostentry::FileSystemByName>(hostCall<hostentry::AtomFromString>("CString"), 0);
          docText = hostCall<hostentry::NewText>();
          HostFile file = hostCall<hostentry::FileOfDocument>(doc);
          docPath = hostCall<hostentry::PathOfFile>(file);
          hostCall<hostentry::PathAsText>(fileSys, docPath, docText);
          const char* local = hostCall<hostentry::StringOfText>(docText, 0);
          // An empty local path or an encoded stream sends the index to a copy. Only a plain
          // stream in a local file is read where it lies.
          if (local && local[0] && !copy) {
            // A local file: the book is read where it lies.
            record->indexPath = strdup(local);
            if (!record->indexPath) result = 0;
          } else {
            // The file system's temporary-path procedure proposes where the copy goes.
            const auto* procs = reinterpret_cast<const HostFileSysProcs*>(fileSys);
            // The file system handle is read as its procedure table. If the procedure is missing,
            // tempPath, the proposal and indexPath all stay null, and dovkWriteIndexToTempFile
            // answers with kNoTempPathAlert.
            tempPath = procs && procs->tempPath ? procs->tempPath(docPath) : nullptr;
            tempText = hostCall<hostentry::NewText>();
            if (tempPath) hostCall<hostentry::PathAsText>(fileSys, tempPath, tempText);
            const char* proposed = hostCall<hostentry::StringOfText>(tempText, 0);
            record->indexPath = proposed && proposed[0] ? strdup(proposed) : nullptr;
            result = dovkWriteIndexToTempFile(record, stream);
            // madeCopy tells the raise handler whether there is a copy of its own to remove.
            madeCopy = result == 1;
          }
          // On success the handles are released here. After a raise the handler releases them, and
          // the exchanges stop a handle from being released twice.
          release();
          return result;
        },
        [&] {
          release();
          if (madeCopy && record->indexPath) ::unlink(record->indexPath);
          forgetIndex(record);
        });
  });
}

// Chooses the decoding by the leading bytes. FE FF or FF FE is read as UTF-16, a leading EF BB BF
// is dropped and the rest kept as UTF-8, and anything else is taken as PDFDocEncoding.
std::string dovkPdfTextToUtf8(std::string_view bytes) {
  const std::string text(bytes);
  if (text.size() >= 2 &&
      ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE'))) {
    return QUtil::utf16_to_utf8(text);
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return text.substr(3);
  return QUtil::pdf_doc_to_utf8(text);
}

// Returns the catalog's kLevelKey string as UTF-8 in zero-terminated memory from HostAlloc. It
// gives null when the entry is absent, is not a string, has no bytes, or cannot be allocated.
char* recoverDovkFixLevel(HostPDDoc doc) {
  return dovkFramed<char*>("recoverDovkFixLevel", nullptr, nullptr, [&]() -> char* {
    if (!doc) return nullptr;
    HostCosObj cosDoc = hostCall<hostentry::CosDocOfDocument>(doc);
    HostCosObj catalog = hostCall<hostentry::CatalogOfCosDoc>(cosDoc);
    return dovkFramed<char*>("recoverDovkFixLevel", nullptr, nullptr, [&]() -> char* {
      if (!hostCall<hostentry::DictHasKey>(catalog, kLevelKey)) return nullptr;
      HostCosObj value = hostCall<hostentry::DictGet>(catalog, kLevelKey);
      if (hostCall<hostentry::CosType>(value) != kCosString) return nullptr;
      std::int32_t length = 0;
      char* bytes = hostCall<hostentry::StringBytes>(value, &length);
      if (!bytes) return nullptr;
      const std::string text =
          dovkPdfTextToUtf8(std::string_view(bytes, static_cast<std::size_t>(std::max(0, length))));
      hostCall<hostentry::HostFree>(static_cast<void*>(bytes));
      auto* level = static_cast<char*>(hostCall<hostentry::HostAlloc>(text.size() + 1));
      if (!level) return nullptr;
      std::memcpy(level, text.c_str(), text.size() + 1);
      return level;
    });
  });
}

// Asks the host where kPluginFile lies and keeps what comes before the first kPluginMarker. For
// example, /p/dovkZARVOTAVIK/dovkZARVOTAVIK.api gives /p/dovkZARVOTAVIK, because the folder's own
// name is followed by a separator, not ".api".
std::optional<std::string> getPluginDirectory() {
  HostText relative = nullptr;
  HostFileSys fileSys = nullptr;
  HostPath path = nullptr;
  auto release = [&] {
    if (HostPath p = std::exchange(path, nullptr)) hostCall<hostentry::ReleasePath>(fileSys, p);
    if (HostText t = std::exchange(relative, nullptr)) hostCall<hostentry::DestroyText>(t);
  };
  std::string folder;
  const int found = dovkFramed<int>(
      "getPluginDirectory", 0, nullptr,
      [&]() -> int {
        fileSys = hostCall<hostentry::DefaultFileSystem>();
        relative = hostCall<hostentry::TextFromString>(kPluginFile, 0);
        int result = 0;
        // Zero means the lookup succeeded. The call may replace fileSys, which is why the path is
        // displayed and released through the value the call leaves.
        if (hostCall<hostentry::SpecialFilePath>(1, 8, relative, &fileSys, &path) == 0 && path) {
          // Cut before the module's name; a path without it gives no folder.
          std::string module = displayString(fileSys, path);
          std::size_t cut = module.find(kPluginMarker);
          if (cut != std::string::npos) {
            folder = module.substr(0, cut);
            result = 1;
          }
        }
        release();
        return result;
      },
      release);
  if (!found) return std::nullopt;
  return folder;
}

std::optional<std::string> getWorkingDirectory() {
  std::optional<std::string> data = xdgHome("XDG_DATA_HOME", ".local/share");
  if (!data) return std::nullopt;
  // For example, with XDG_DATA_HOME unset and HOME at /home/u, the result is
  // /home/u/.local/share/ZARVO/dovkZarvoTavik.
  return *data + kWorkingSubfolder;
}

std::optional<std::string> getInternetDirectory() { return xdgHome("XDG_CACHE_HOME", ".cache"); }

// Joins a folder chosen by kind (1 plug-in, 2 working, 3 cache) with name into memory from malloc.
// The name is appended as is, so it carries its own leading separator. Any other kind, or a folder
// that cannot be resolved, gives null.
char* fullyQualifiedFileName(std::int32_t kind, const char* name) {
  return dovkFramed<char*>("fullyQualifiedFileName", nullptr, nullptr, [&]() -> char* {
    std::optional<std::string> folder;
    switch (kind) {
      case 1: folder = getPluginDirectory(); break;
      case 2: folder = getWorkingDirectory(); break;
      case 3: folder = getInternetDirectory(); break;
      default: return nullptr;
    }
    if (!folder) return nullptr;
    std::string joined = *folder + (name ? name : "");
    char* out = static_cast<char*>(std::malloc(joined.size() + 1));
    if (out) std::memcpy(out, joined.c_str(), joined.size() + 1);
    return out;
  });
}

// Returns 1 when the file's path contains, as a run of components, any special folder the host
// reports for the nine (i, j) pairs tried, and 0 otherwise.
std::int32_t isSpecialFolderFile(HostFile file) {
  HostPath folderPath = nullptr, documentPath = nullptr;
  HostFileSys folderSys = nullptr, fileSys = nullptr;
  // Each handle is forgotten before its release, so that a release the host
  // refuses is not tried again.
  auto release = [&] {
    if (HostPath p = std::exchange(documentPath, nullptr)) hostCall<hostentry::ReleasePath>(fileSys, p);
    if (HostPath p = std::exchange(folderPath, nullptr)) hostCall<hostentry::ReleasePath>(folderSys, p);
  };
  return dovkFramed<std::int32_t>(
      "isSpecialFolderFile", 0, nullptr,
      [&]() -> std::int32_t {
        fileSys = hostCall<hostentry::DefaultFileSystem>();
        std::optional<std::string> document;  // read at the first folder the host has
        for (std::int32_t i = 0; i < 3; ++i) {
          for (std::int32_t j = 0; j < 3; ++j) {
            // Reset on each turn, because a successful lookup may replace it with the folder's own
            // file system.
            folderSys = fileSys;
            if (hostCall<hostentry::SpecialFolderPath>(i, j, 0, &folderSys, &folderPath) != 0) continue;
            if (!document) {
              documentPath = hostCall<hostentry::PathOfFile>(file);
              document = displayString(fileSys, documentPath);
            }
            std::string folder = displayString(folderSys, folderPath);
            // Both paths are released on each turn once their text has been taken, so the next
            // lookup can fill folderPath again. document keeps its text, so documentPath is not
            // fetched again.
            release();
            if (dovkPathHasFolder(*document, folder)) return 1;
          }
        }
        return 0;
      },
      release);
}
