// Procedures registered at start-up whose work arrives with later parts of
// the plug-in. The PD-document notification already takes each opened
// document over and locates its index; its clean-up of a previous document
// and its search requests come with the document notifications.
#include "handlers.h"

#include "host_frame.h"
#include "index_location.h"
#include "search_record.h"

void dovkOpenNonModalDialog(void*) {}
void dovkZarvoTavikHelp(void*) {}

void dovkPDDocDidOpen(HostPDDoc doc, std::int32_t, void* clientData) {
  auto* record = static_cast<SearchInformation*>(clientData);
  if (!record) return;
  const int skip = dovkFramed<int>(
      "dovkPDDocDidOpen", 0, nullptr,
      [&]() -> int {
        HostFile file = hostCall<hostentry::FileOfDocument>(doc);
        return !file || isSpecialFolderFile(file) ? 1 : 0;
      },
      [] { dovkAlert("ZarvoTavik Error \n Error discarding 'special' PDdoc"); });
  if (skip) return;
  dovkFramed<int>(
      "dovkPDDocDidOpen", 0, nullptr,
      [&]() -> int {
        record->pdDoc = doc;
        if (!recoverDiiData(doc, record)) return 0;
        if (record->fixLevel) hostCall<hostentry::HostFree>(static_cast<void*>(record->fixLevel));
        record->fixLevel = recoverDovkFixLevel(doc);
        return 1;
      },
      [] { dovkAlert("ZarvoTavik Error\nFailed to open PDDoc and obtain DII data"); });
}

void dovkAVDocDidOpen(HostAVDoc, std::int32_t, void*) {}
void dovkAVDocWillClose(HostAVDoc, void*) {}
void dovkAVPageViewDidChangeEx(HostPageView, std::int16_t, const std::int32_t*, void*) {}

// The host's notification 59 needs no answer from the plug-in.
void dovkIgnoreNotification(void*) {}
