// Loading the real plug-in module: PlugInMain, the set-up's table requests
// over host configurations, and the hand-shake.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "host_testing.h"

using tavik::host::HostConfig;
using tavik::host::PluginInfo;
using tavik::host::RaiseSpec;
using tavik::host::TableRequest;
using tavik::host::ViewerHost;

namespace {

// Joins the host's table requests into one string, each as the name, "@", the version in
// upper-case hex without leading zeros, and "-" when no table was handed out. A refused Win
// request at 0x50000 reads "Win@50000- ". Every entry, the last included, ends in a blank, so the
// expected strings end in one too.
std::string describe(const std::vector<TableRequest>& requests) {
  std::string out;
  for (const TableRequest& r : requests) {
    char buf[64];
    // snprintf cuts an entry that would not fit in 64 bytes, so an overlong name would only show
    // up as a mismatch with the expected string.
    std::snprintf(buf, sizeof buf, "%s@%X%s ", r.name.c_str(), r.version, r.found ? "" : "-");
    out += buf;
  }
  return out;
}

// Holds one host configuration and the outcome the set-up must reach under it. configure edits a
// copy of the default configuration, answered is the version PlugInMain must answer, and setupOk
// decides the set-up, the hand-shake and the started count together.
struct SetupCase {
  const char* label;
  std::function<void(HostConfig&)> configure;
  std::uint32_t answered;
  bool setupOk;
  // The table requests of the set-up, "Name@VERSION" with "-" for none
  // handed out; only checked when not empty.
  std::string requests;
  // A request that must appear in this order within the list.
  std::string contains;
};

// The default host's full request list, in the order the set-up asks. AcroSupport is asked at
// 0x60000 and again at 0x80000, and every request is met.
const std::string kAllTables =
    "AcroSupport@60000 AcroSupport@80000 Core@50000 Cos@60000 PDModel@60000 PDFEditWrite@60000 "
    "PDFEditRead@60000 PDSysFont@40000 PagePDEContent@60000 AcroView@60000 PDSWrite@60000 PDSRead@60000 "
    "Win@50000 ASExtra@60000 PDMetadata@60000 ";

// The cases with neither requests nor contains are the ones that must stop before any table
// request. The Win case shows a refused request at 0x50000 being retried at 0x50001, after which
// the set-up goes on. The PDSysFont case asks at five versions, all refused, and then fails.
const SetupCase kSetupCases[] = {
    {"current host", [](HostConfig&) {}, 0x20000, true, kAllTables, ""},
    {"hand-shake 0x10000", [](HostConfig& c) { c.handshakeVersion = 0x10000; }, 0x10000, false, "", ""},
    {"hand-shake 0x30000", [](HostConfig& c) { c.handshakeVersion = 0x30000; }, 0x20000, true, kAllTables,
     ""},
    {"set-up record of 0x10000", [](HostConfig& c) { c.setupRecordVersion = 0x10000; }, 0x20000, false, "",
     ""},
    {"AcroSupport only at 0x60000", [](HostConfig& c) { c.tableVersions["AcroSupport"] = {0x60000}; },
     0x20000, false, "AcroSupport@60000 AcroSupport@80000- ", ""},
    {"no AcroSupport at 0x60000", [](HostConfig& c) { c.tableVersions["AcroSupport"] = {0x80000}; }, 0x20000,
     false, "AcroSupport@60000- ", ""},
    {"Win only at 0x50001", [](HostConfig& c) { c.tableVersions["Win"] = {0x50001}; }, 0x20000, true, "",
     "PDSRead@60000 Win@50000- Win@50001 ASExtra@60000 "},
    {"no PagePDEContent", [](HostConfig& c) { c.tableVersions.erase("PagePDEContent"); }, 0x20000, false,
     "AcroSupport@60000 AcroSupport@80000 Core@50000 Cos@60000 PDModel@60000 PDFEditWrite@60000 "
     "PDFEditRead@60000 PDSysFont@40000 PagePDEContent@60000- ",
     ""},
    {"PDSysFont below 0x40000", [](HostConfig& c) { c.tableVersions["PDSysFont"] = {0x20003}; }, 0x20000,
     false, "", "PDSysFont@40000- PDSysFont@50001- PDSysFont@50000- PDSysFont@40005- PDSysFont@40000- "},
};

// gtest finds this PrintTo through the parameter's namespace, so failure messages show the label
// rather than the bytes of the std::function.
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.label; }

class PluginSetupTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(PluginSetupTest, AnswersAndRequestsTables) {
  const SetupCase& c = GetParam();
  // The configuration starts from defaultConfig and is changed only by the case's configure, so
  // each case differs from the default host in one setting. The plug-in folder must hold exactly
  // one module.
  TAVIK_IN_FRESH_PROCESS({
    HostConfig config = tavik::host::defaultConfig();
    c.configure(config);
    ViewerHost host(config);
    int started = host.loadPlugins(TAVIK_PLUGIN_DIR);
    ASSERT_EQ(host.plugins().size(), 1u);
    const PluginInfo& p = host.plugins()[0];
    EXPECT_TRUE(p.mainCalled);
    EXPECT_EQ(p.answeredVersion, c.answered);
    EXPECT_EQ(p.setupOk, c.setupOk);
    EXPECT_EQ(p.handshakeOk, c.setupOk);
    EXPECT_EQ(started, c.setupOk ? 1 : 0);
    std::string requests = describe(host.tableRequests());
    if (!c.requests.empty()) {
      // The exact comparison fixes the order and the "-" mark of every request.
      EXPECT_EQ(requests, c.requests);
    }
    if (!c.contains.empty()) {
      // Checks only that this run of entries appears contiguously somewhere in the list; a failure
      // prints the whole list.
      EXPECT_NE(requests.find(c.contains), std::string::npos) << requests;
    }
    if (!c.setupOk) {
      // A failed set-up leaves the plug-in without a hand-shake: nothing
      // was registered and no start-up ran.
      EXPECT_FALSE(p.initStatus.has_value());
      // A failed set-up must also leave no registrations and no call at AcroView selector 90.
      EXPECT_TRUE(host.registrations().empty());
      EXPECT_EQ(host.callCount("AcroView", 90), 0);
    }
    if (c.requests.empty() && c.contains.empty()) {
      // A wrong version stops the set-up before it asks the host anything.
      EXPECT_EQ(host.callCount("Core", 5), 0);
      // Neither Core selector 5 nor 10 may have been called in these cases.
      EXPECT_EQ(host.callCount("Core", 10), 0);
    }
    host.unloadPlugins();
  });
}

INSTANTIATE_TEST_SUITE_P(PluginSetupHosts, PluginSetupTest, ::testing::ValuesIn(kSetupCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* s = info.param.label; *s; ++s) {
                             // Each character that is not a letter or digit becomes "_", so
                             // "hand-shake 0x10000" names the test hand_shake_0x10000. gtest
                             // rejects duplicate names, so labels must stay distinct after this
                             // mapping. The cast to unsigned char avoids passing a negative char
                             // to isalnum.
                             name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                           }
                           return name;
                         });

// With the default host the module loads and starts. The record's size and hostFlags must come
// back as the host wrote them, all four callbacks must be filled, and the export, import, init and
// unload statuses must each be 1. A frame depth of 0 afterwards means every exception frame that
// was pushed was also popped.
TEST(PluginHandshake, NamesTheExtensionAndHandsOverItsCallbacks) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    EXPECT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    ASSERT_EQ(host.plugins().size(), 1u);
    const PluginInfo& p = host.plugins()[0];
    EXPECT_EQ(p.extensionName, "dovk:dovkZARVOTAVIK");
    // Bytes 0-5 are the host's.
    EXPECT_EQ(p.handshake.size, sizeof(HostHandshakeRecord));
    EXPECT_EQ(p.handshake.hostFlags, 0x5A5A);
    ASSERT_NE(p.handshake.exportTables, nullptr);
    ASSERT_NE(p.handshake.importTables, nullptr);
    ASSERT_NE(p.handshake.init, nullptr);
    ASSERT_NE(p.handshake.unload, nullptr);
    EXPECT_NE(p.handshake.exportTables, p.handshake.init);
    EXPECT_EQ(p.exportStatus, 1);
    EXPECT_EQ(p.importStatus, 1);
    EXPECT_EQ(p.initStatus, 1);
    // The callbacks were made through the host, with the hand-shake's own.
    EXPECT_EQ(host.callCount("Core", 8) >= 5, true);
    EXPECT_EQ(host.frameDepth(), 0);
    host.unloadPlugins();
    EXPECT_EQ(host.plugins()[0].unloadStatus, 1);
  });
}

// Calling the hand-shake at 0x10000 lets the set-up succeed but the hand-shake fail silently. The
// record keeps only its host-written fields, the plug-in's fields stay zero or null, and no alert
// is shown.
TEST(PluginHandshake, WrongVersionLeavesTheRecordUntouched) {
  TAVIK_IN_FRESH_PROCESS({
    HostConfig config = tavik::host::defaultConfig();
    config.handshakeCallVersion = 0x10000;
    ViewerHost host(config);
    EXPECT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 0);
    ASSERT_EQ(host.plugins().size(), 1u);
    const PluginInfo& p = host.plugins()[0];
    EXPECT_TRUE(p.setupOk);
    EXPECT_FALSE(p.handshakeOk);
    EXPECT_EQ(p.handshake.size, sizeof(HostHandshakeRecord));
    EXPECT_EQ(p.handshake.hostFlags, 0x5A5A);
    EXPECT_EQ(p.handshake.extensionName, 0);
    EXPECT_EQ(p.handshake.exportTables, nullptr);
    EXPECT_EQ(p.handshake.unload, nullptr);
    EXPECT_TRUE(host.alerts().empty());
    EXPECT_EQ(host.frameDepth(), 0);
  });
}

// The raise on the second Core selector 8 call lands inside the hand-shake. It must produce
// exactly one alert of three lines (a title, where it was raised, and the raise's text), and it
// must leave no frame open.
TEST(PluginHandshake, HostExceptionGivesTheAlertAndFails) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    // Core selector 8: the set-up's first call makes the hand-shake
    // callback; the second is inside the hand-shake.
    host.raiseAt(RaiseSpec{"Core", 8, 2, 77, "callbacks exhausted"});
    EXPECT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 0);
    ASSERT_EQ(host.plugins().size(), 1u);
    EXPECT_FALSE(host.plugins()[0].handshakeOk);
    ASSERT_EQ(host.alerts().size(), 1u);
    EXPECT_EQ(host.alerts()[0], "ZarvoTavik Error\nException Raised in PIHandshake\ncallbacks exhausted");
    EXPECT_EQ(host.frameDepth(), 0);
  });
}

TEST(HostLoading, FolderWithoutModulesLoadsNothing) {
  ViewerHost host;
  // The process id in the folder name keeps concurrent runs from sharing the folder. It is removed
  // after the check.
  std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("tavik-empty-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  EXPECT_EQ(host.loadPlugins(empty.string()), 0);
  EXPECT_TRUE(host.plugins().empty());
  std::filesystem::remove_all(empty);
}

}  // namespace
