/*
 * Holds the one search record that the plug-in shares with every host callback. Resets that
 * record's document and query fields through the host frame, which returns 0 instead of 1 when the
 * host raises an exception.
 */
#include "search_record.h"

#include "host_frame.h"

// This is built statically with the member defaults, so rankByImportance stays 0 until PluginInit
// runs dovkInitializeSearchInfo on it.
SearchInformation searchInformation;

HostBool dovkInitializeSearchInfo(SearchInformation* record) {
  return dovkFramed<HostBool>("dovkInitializeSearchInfo", 0, "Failed to initialize searchInformation",
                              [&]() -> HostBool {
                                // Only these fields are reset. results, dialog, dialogWindow,
                                // documentTitle and hiliteIndex keep whatever they held before the
                                // call.
                                record->avDoc = nullptr;
                                record->pdDoc = nullptr;
                                record->selectionType = 0;
                                record->hiliteCount = 0;
                                record->hiliteRows = nullptr;
                                record->indexPath = nullptr;
                                record->indexOffset = 0;
                                record->indexLength = 0;
                                record->fixLevel = nullptr;
                                record->searchTerm = nullptr;
                                record->searchType = 0;
                                record->searchScope = 0;
                                record->rankByImportance = 1;
                                record->requestPending = 0;
                                record->engineSession = nullptr;
                                record->engineBook = nullptr;
                                record->engineSearch = nullptr;
                                record->selectedResult = 0;
                                return 1;
                              });
}
