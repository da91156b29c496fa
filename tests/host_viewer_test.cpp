// The viewer program: its transcript of loading the plug-in, the interface
// the plug-in added, and unloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "host_testing.h"

namespace ht = tavik::host::testing;

namespace {

TEST(HostViewer, PrintsTheHandshakeTheInterfaceAndTheUnload) {
  auto [out, status] = ht::runViewer("--plugins " + std::string(TAVIK_BINARY_DIR) + "/plug_ins");
  EXPECT_EQ(status, 0) << out;
  const char* expected[] = {
      "PlugInMain(host version 0x20000) answers version 0x20000",
      "host: set-up succeeded",
      "hand-shake done: extension \"dovk:dovkZARVOTAVIK\"",
      "menu Edit: added \"ZARVO Tavik\" (dovk:ZARVOTAVIKSearch)",
      "menu Help: added \"ZARVO Tavik - Help\" (dovk:ZARVOTAVIKHelp)",
      "How-To panel dovk:HowToPanel: page dovkVanto.html, title \"ZARVO Tavik\"",
      "tool bar File: added button dovkZARVOtavik (help text \"ZARVO Tavik\")",
      "init callback of dovk:dovkZARVOTAVIK returned 1",
      "Page context menu: Hand Tool, Select Text, -, Find, -, ZARVO Tavik, -, Rotate Clockwise, Print...",
      "removed \"ZARVO Tavik\" (dovk:ZARVOTAVIKSearch) from Edit",
      "removed button dovkZARVOtavik from tool bar File",
      "unload callback returned 1",
      "== alerts shown: 0",
  };
  ht::expectInOrder(out, {std::begin(expected), std::end(expected)});
}

TEST(HostViewer, EmptyPluginsFolderFails) {
  auto [out, status] = ht::runViewer("--plugins /nonexistent-tavik-folder");
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("0 module(s)"), std::string::npos) << out;
}

}  // namespace
