// The plug-in's entry: the module's load-time initialisation, PlugInMain, the
// set-up callback that obtains the host tables, and the hand-shake.
#include <dlfcn.h>

#include "host_calls.h"
#include "host_frame.h"
#include "startup.h"

// Declared ahead so that ModuleEntry can take PlugInMain's address during static initialisation,
// before the definition further down.
extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion,
                                                                  std::uint32_t* outVersion,
                                                                  HostProc* outSetup,
                                                                  HostPlatformRecord* platform);

// Set at load time from dladdr, then replaced by the platform record's handle if PlugInMain
// receives one.
void* gModuleHandle = nullptr;
void* gHostMainWindow = nullptr;
std::uint32_t gExtensionId = 0;

HostTable gCoreTable = nullptr, gAcroSupportTable = nullptr, gCosTable = nullptr, gPDModelTable = nullptr,
          gPDFEditWriteTable = nullptr, gPDFEditReadTable = nullptr, gPDSysFontTable = nullptr,
          gPagePDEContentTable = nullptr, gAcroViewTable = nullptr, gPDSWriteTable = nullptr,
          gPDSReadTable = nullptr, gWinTable = nullptr, gASExtraTable = nullptr, gPDMetadataTable = nullptr;
// A version of 0 means the table was not obtained, since requestHostTable writes 0 whenever no
// lookup succeeds.
std::uint32_t gCoreVersion = 0, gAcroSupportVersion = 0, gCosVersion = 0, gPDModelVersion = 0,
              gPDFEditWriteVersion = 0, gPDFEditReadVersion = 0, gPDSysFontVersion = 0,
              gPagePDEContentVersion = 0, gAcroViewVersion = 0, gPDSWriteVersion = 0, gPDSReadVersion = 0,
              gWinVersion = 0, gASExtraVersion = 0, gPDMetadataVersion = 0;

namespace {

// PlugInMain offers at most this version, and PluginSetupHost and PIHandshake reject any version
// other than this exact one.
constexpr std::uint32_t kHandshakeVersion = 0x20000;
constexpr const char* kExtensionName = "dovk:dovkZARVOTAVIK";

// A nonzero optional lets PluginSetupHost go on when this table is missing; every entry below sets
// it to 0.
struct HostTableRequest {
  const char* name;
  std::uint32_t wanted;
  std::uint32_t* version;
  HostTable* table;
  std::uint16_t optional;
};

// Every table the plug-in needs, in the order they are requested; all are
// required, also those it never calls.
const HostTableRequest hostTableRequests[] = {
    {"Core", 0x50000, &gCoreVersion, &gCoreTable, 0},
    {"Cos", 0x60000, &gCosVersion, &gCosTable, 0},
    {"PDModel", 0x60000, &gPDModelVersion, &gPDModelTable, 0},
    {"PDFEditWrite", 0x60000, &gPDFEditWriteVersion, &gPDFEditWriteTable, 0},
    {"PDFEditRead", 0x60000, &gPDFEditReadVersion, &gPDFEditReadTable, 0},
    {"PDSysFont", 0x40000, &gPDSysFontVersion, &gPDSysFontTable, 0},
    {"PagePDEContent", 0x60000, &gPagePDEContentVersion, &gPagePDEContentTable, 0},
    {"AcroView", 0x60000, &gAcroViewVersion, &gAcroViewTable, 0},
    {"PDSWrite", 0x60000, &gPDSWriteVersion, &gPDSWriteTable, 0},
    {"PDSRead", 0x60000, &gPDSReadVersion, &gPDSReadTable, 0},
    {"Win", 0x50000, &gWinVersion, &gWinTable, 0},
    {"ASExtra", 0x60000, &gASExtraVersion, &gASExtraTable, 0},
    {"PDMetadata", 0x60000, &gPDMetadataVersion, &gPDMetadataTable, 0},
};

// Versions tried, highest first, when a table is not handed out directly.
const std::uint32_t hostTableVersions[] = {0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001};
// This must equal the number of entries in hostTableVersions, because the fallback loop uses it as
// its only bound.
constexpr int hostTableVersionCount = 7;

// Stands in for the module entry of the platform: keeps the module's handle.
struct ModuleEntry {
  ModuleEntry() {
    Dl_info info{};
    // dli_fbase is the load address of the module that contains PlugInMain. A failed dladdr leaves
    // the handle null.
    if (dladdr(reinterpret_cast<void*>(&PlugInMain), &info) != 0) gModuleHandle = info.dli_fbase;
  }
} gModuleEntry;

// With AcroSupport at version 0x60000 or higher, the table is asked for at the wanted version and
// its real version is read back. Otherwise, or if that lookup fails, the fallback list is tried
// from the highest version down, stopping once versions drop below wanted. For example, wanted
// 0x50000 tries 0x50001, then 0x50000. Wanted 0x60000 tries nothing, because the list starts at
// 0x50001, so the request fails.
bool requestHostTable(const char* name, std::uint32_t wanted, std::uint32_t* outVersion,
                      HostTable* outTable) {
  HostAtom atom = hostCall<hostentry::AtomFromString>(name);
  std::uint32_t version = 0xFFFFFFFF;
  HostTable table = nullptr;
  // This reads the AcroSupport version already stored, so AcroSupport has to be resolved before
  // any other table.
  if (gAcroSupportVersion >= 0x60000) {
    table = hostCall<hostentry::TableByName>(atom, wanted);
    if (table) version = hostCallIn<hostentry::TableVersion>(gAcroSupportTable, table);
  }
  if (version == 0xFFFFFFFF) {
    version = 0;
    for (int i = 0; i < hostTableVersionCount && hostTableVersions[i] >= wanted; ++i) {
      table = hostCall<hostentry::TableByName>(atom, hostTableVersions[i]);
      if (table) {
        version = hostTableVersions[i];
        break;
      }
    }
  }
  *outTable = table;
  *outVersion = version;
  return version != 0;
}

// Both export and import report success without exchanging any tables.
HostBool PluginExportTables() { return 1; }
HostBool PluginImportTables() { return 1; }

HostAtom PluginExtensionName() { return hostCall<hostentry::AtomFromString>(kExtensionName); }

HostBool PIHandshake(std::uint32_t version, HostHandshakeRecord* record) {
  return dovkFramed<HostBool>("PIHandshake", 0, nullptr, [&]() -> HostBool {
    // If the version is wrong or the record is null, no callbacks are filled in and 0 is returned.
    if (version != kHandshakeVersion || !record) return 0;
    record->extensionName = PluginExtensionName();
    record->exportTables = dovkMakeCallback(&PluginExportTables);
    record->importTables = dovkMakeCallback(&PluginImportTables);
    record->init = dovkMakeCallback(&PluginInit);
    record->unload = dovkMakeCallback(&PluginUnload);
    return 1;
  });
}

// The core table and extension id come straight from the record. AcroSupport is then probed at
// 0x60000 to learn its real version, which decides how requestHostTable looks up tables. After
// that it is requested again with wanted 0x80000, which overwrites the probed table and version.
HostBool PluginSetupHost(std::uint32_t version, HostSetupRecord* record) {
  if (version != kHandshakeVersion || !record || record->handshakeVersion != kHandshakeVersion) return 0;
  gExtensionId = record->extensionId;
  gCoreTable = record->coreTable;
  gCoreVersion = 0x20000;

  HostTable support =
      hostCall<hostentry::TableByName>(hostCall<hostentry::AtomFromString>("AcroSupport"), 0x60000);
  gAcroSupportTable = support;
  if (support) {
    gAcroSupportVersion = 0x60000;
    gAcroSupportVersion = hostCallIn<hostentry::TableVersion>(support, support);
  }
  // If the direct lookup at 0x80000 fails, the fallback list cannot help, since its highest
  // version, 0x50001, is below the wanted one. Setup then fails.
  if (!requestHostTable("AcroSupport", 0x80000, &gAcroSupportVersion, &gAcroSupportTable)) return 0;

  for (const HostTableRequest& r : hostTableRequests) {
    // The first required table that cannot be obtained aborts setup. The tables fetched before it
    // stay stored.
    if (!requestHostTable(r.name, r.wanted, r.version, r.table) && r.optional == 0) return 0;
  }
  // The handshake is handed over only after every table has been obtained.
  record->handshake = dovkMakeCallback(&PIHandshake);
  return 1;
}

}  // namespace

// Returns null for an unknown id, and also for any table requested before PluginSetupHost has
// filled it in.
HostTable heldHostTable(HostTableId id) {
  switch (id) {
    case HostTableId::Core: return gCoreTable;
    case HostTableId::AcroSupport: return gAcroSupportTable;
    case HostTableId::Cos: return gCosTable;
    case HostTableId::PDModel: return gPDModelTable;
    case HostTableId::PDFEditWrite: return gPDFEditWriteTable;
    case HostTableId::PDFEditRead: return gPDFEditReadTable;
    case HostTableId::PDSysFont: return gPDSysFontTable;
    case HostTableId::PagePDEContent: return gPagePDEContentTable;
    case HostTableId::AcroView: return gAcroViewTable;
    case HostTableId::PDSWrite: return gPDSWriteTable;
    case HostTableId::PDSRead: return gPDSReadTable;
    case HostTableId::Win: return gWinTable;
    case HostTableId::ASExtra: return gASExtraTable;
    case HostTableId::PDMetadata: return gPDMetadataTable;
    default: return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion,
                                                                  std::uint32_t* outVersion,
                                                                  HostProc* outSetup,
                                                                  HostPlatformRecord* platform) {
  // With a null platform record, the handle found by dladdr is kept and no host window is
  // recorded.
  if (platform) {
    gHostMainWindow = platform->hostWindow;
    gModuleHandle = platform->moduleHandle;
  }
  // Reports the lower of the host's version and 0x20000. A host at 0x30000 gets 0x20000, and one
  // at 0x10000 gets 0x10000.
  if (outVersion) *outVersion = hostVersion < kHandshakeVersion ? hostVersion : kHandshakeVersion;
  if (outSetup) *outSetup = hostProc(&PluginSetupHost);
  // Always succeeds here; any failure shows up later, when PluginSetupHost returns 0.
  return true;
}
