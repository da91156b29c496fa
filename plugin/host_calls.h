// The host function tables the plug-in obtained at set-up, and the typed call
// through them: hostCall<hostentry::Name>(arguments).
#pragma once

#include <cstdint>
#include <utility>

#include "host_api.h"

extern void* gModuleHandle;
extern void* gHostMainWindow;
extern std::uint32_t gExtensionId;

extern HostTable gCoreTable, gAcroSupportTable, gCosTable, gPDModelTable, gPDFEditWriteTable,
    gPDFEditReadTable, gPDSysFontTable, gPagePDEContentTable, gAcroViewTable, gPDSWriteTable, gPDSReadTable,
    gWinTable, gASExtraTable, gPDMetadataTable;
extern std::uint32_t gCoreVersion, gAcroSupportVersion, gCosVersion, gPDModelVersion, gPDFEditWriteVersion,
    gPDFEditReadVersion, gPDSysFontVersion, gPagePDEContentVersion, gAcroViewVersion, gPDSWriteVersion,
    gPDSReadVersion, gWinVersion, gASExtraVersion, gPDMetadataVersion;

// The table the plug-in holds under a table's name (null for tables that are
// looked up at each use, such as another plug-in's).
HostTable heldHostTable(HostTableId id);

template <class Entry, class... Args>
auto hostCallIn(HostTable table, Args&&... args) {
  auto fn = reinterpret_cast<typename Entry::Fn>(table[Entry::selector]);
  return fn(std::forward<Args>(args)...);
}

template <class Entry, class... Args>
auto hostCall(Args&&... args) {
  return hostCallIn<Entry>(heldHostTable(Entry::table), std::forward<Args>(args)...);
}

// A procedure as the host stores it.
template <class Fn>
HostProc hostProc(Fn fn) {
  return reinterpret_cast<HostProc>(fn);
}

// Core selector 8: a callback the host accepts in its records and registrations.
template <class Fn>
HostCallback dovkMakeCallback(Fn fn) {
  return hostCall<hostentry::MakeCallback>(gExtensionId, hostProc(fn));
}
