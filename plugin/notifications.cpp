// Document notifications: the record follows the opened documents, takes in
// their search requests (request file or URL), opens the dialog for a pending
// request when the document's window opens, and is cleaned up when a
// document window closes while the dialog is open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "handlers.h"
#include "host_calls.h"
#include "host_frame.h"
#include "index_location.h"
#include "native_window.h"
#include "search_dialog.h"
#include "search_requests.h"

using namespace hostentry;

namespace {

// Larger request files are not requests.
constexpr off_t kMaxRequestFile = 64 * 1024;
constexpr std::int32_t kFileNameSize = 256;

// The request file's bytes in host memory, followed by two zero bytes; an
// empty text (one zero byte) when there is no readable regular file of at
// most kMaxRequestFile bytes at path.
char* dovkReadRequestFile(const char* path) {
  std::string bytes;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRequestFile) {
      bytes.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got != bytes.size()) bytes.clear();
    }
    ::close(fd);
  }
  const std::size_t size = bytes.empty() ? 1 : bytes.size() + 2;
  auto* text = static_cast<char*>(hostCall<HostAlloc>(size));
  if (!text) return nullptr;
  std::memset(text, 0, size);
  std::memcpy(text, bytes.data(), bytes.size());
  return text;
}

}  // namespace

namespace {

// The record takes over `doc`: its index and its level. A request pending
// for the previous document is not this one's. False when the document
// carries no index.
bool takeDocument(HostPDDoc doc, SearchInformation* record) {
  record->pdDoc = doc;
  record->requestPending = 0;
  if (!recoverDiiData(doc, record)) return false;
  if (char* held = std::exchange(record->fixLevel, nullptr)) hostCall<HostFree>(static_cast<void*>(held));
  record->fixLevel = recoverDovkFixLevel(doc);
  return true;
}

}  // namespace

void dovkPDDocDidOpen(HostPDDoc doc, std::int32_t, void* clientData) {
  auto* record = static_cast<SearchInformation*>(clientData);
  if (!record) return;
  const int skip = dovkFramed<int>(
      "dovkPDDocDidOpen", 0, nullptr,
      [&]() -> int {
        HostFile file = hostCall<FileOfDocument>(doc);
        return !file || isSpecialFolderFile(file) ? 1 : 0;
      },
      [] { dovkAlert("ZarvoTavik Error \n Error discarding 'special' PDdoc"); });
  if (skip) return;
  char* text = nullptr;
  auto freeText = [&] {
    if (text) {
      char* held = text;
      text = nullptr;
      hostCall<HostFree>(static_cast<void*>(held));
    }
  };
  // The document's path is held where the failure path can give it back
  // when a host call raises while it is held.
  HostFileSys fileSys = nullptr;
  HostPath path = nullptr;
  auto releasePath = [&] {
    if (HostPath p = std::exchange(path, nullptr)) hostCall<ReleasePath>(fileSys, p);
  };
  dovkFramed<int>(
      "dovkPDDocDidOpen", 0, nullptr,
      [&]() -> int {
        if (record->avDoc) dovkAVDocWillClose(record->avDoc, record);
        // The previous document's copy of its index is not used again.
        dovkDeleteTemporaryCopy(record);
        if (!takeDocument(doc, record)) return 0;

        char name[kFileNameSize] = {};
        fileSys = hostCall<DefaultFileSystem>();
        path = hostCall<PathOfFile>(hostCall<FileOfDocument>(doc));
        hostCall<FileNameOfPath>(fileSys, path, name, kFileNameSize);
        releasePath();
        name[kFileNameSize - 1] = '\0';
        if (name[0] != '\0') {
          std::string stem = name;
          const std::size_t dot = stem.rfind('.');
          if (dot != std::string::npos) stem.resize(dot);
          std::unique_ptr<char, void (*)(void*)> requestPath(
              fullyQualifiedFileName(2, (std::string(1, kPathSeparator) + stem + ".dovk").c_str()),
              &std::free);
          if (requestPath) {
            text = dovkReadRequestFile(requestPath.get());
            // unlink: a folder of that name is never removed.
            ::unlink(requestPath.get());
          } else {
            text = static_cast<char*>(hostCall<HostAlloc>(1));
            if (text) text[0] = '\0';
          }
        } else {
          text = hostCall<UrlOfFile>(hostCall<FileOfDocument>(doc));
        }
        record->requestPending = dovkUrlSearch(text, record);
        if (record->requestPending == 1) record->avDoc = hostCall<ViewOfDocument>(record->pdDoc);
        freeText();
        return 1;
      },
      [&] {
        dovkAlert("ZarvoTavik Error\nFailed to open PDDoc and obtain DII data");
        freeText();
        releasePath();
      });
}

void dovkAVDocDidOpen(HostAVDoc doc, std::int32_t error, void* clientData) {
  auto* record = static_cast<SearchInformation*>(clientData);
  if (!record) return;
  dovkFramed<int>("dovkAVDocDidOpen", 0, nullptr, [&]() -> int {
    if (error != 0) {
      dovkAlert("Error when opening AVdoc");
      return 0;
    }
    if (!record->requestPending) return 0;
    HostWindow window = hostCall<WindowOfView>(doc);
    dovkRestoreMinimised(hostCall<NativeHandleOfWindow>(window));
    record->avDoc = doc;
    dovkOpenNonModalDialog(record);
    return 1;
  });
}

void dovkForgetDocument(SearchInformation* record) {
  // The search, book and session of the document end with it.
  dovkReleaseEngine(record);
  dovkDeleteTemporaryCopy(record);
  record->indexOffset = 0;
  record->indexLength = 0;
  std::free(record->indexPath);
  record->indexPath = nullptr;
  record->avDoc = nullptr;
  if (record->fixLevel) {
    char* held = record->fixLevel;
    record->fixLevel = nullptr;
    hostCall<HostFree>(static_cast<void*>(held));
  }
  record->pdDoc = nullptr;
  dovkClearQuery(record);
}

void dovkAVDocWillClose(HostAVDoc doc, void* clientData) {
  auto* record = static_cast<SearchInformation*>(clientData);
  if (!record) return;
  dovkFramed<int>("dovkAVDocWillClose", 0, nullptr, [&]() -> int {
    if (!record->dialog) {
      // Without a dialog the record forgets only its own document, so that
      // it never describes one that has closed.
      if (!doc || !record->pdDoc || hostCall<DocumentOfView>(doc) != record->pdDoc) return 0;
      dovkForgetDocument(record);
      return 1;
    }
    dovkForgetDocument(record);
    dovkCloseNonModalDialog(record);
    return 1;
  });
}

void dovkAdoptDocument(HostPDDoc doc, SearchInformation* record) {
  if (!record || !doc) return;
  dovkFramed<int>("dovkAdoptDocument", 0, nullptr, [&]() -> int {
    HostFile file = hostCall<FileOfDocument>(doc);
    if (!file || isSpecialFolderFile(file)) return 0;
    return takeDocument(doc, record) ? 1 : 0;
  });
}

// The host's notification 59 needs no answer from the plug-in.
void dovkIgnoreNotification(void*) {}
