// The viewer program: its transcript of loading the plug-in, the interface
// the plug-in added, and unloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the viewer over the build's plug-ins folder; returns its output and
// exit status.
std::pair<std::string, int> runViewer(const std::string& args) {
  std::string command = std::string(TAVIK_BINARY_DIR) + "/host/tavik-viewer " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = pclose(pipe);
  return {out, status};
}

TEST(HostViewer, PrintsTheHandshakeTheInterfaceAndTheUnload) {
  auto [out, status] = runViewer("--plugins " + std::string(TAVIK_BINARY_DIR) + "/plug_ins");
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
  std::size_t at = 0;
  for (const char* line : expected) {
    std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
    at = found;
  }
}

TEST(HostViewer, EmptyPluginsFolderFails) {
  auto [out, status] = runViewer("--plugins /nonexistent-tavik-folder");
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("0 module(s)"), std::string::npos) << out;
}

}  // namespace
