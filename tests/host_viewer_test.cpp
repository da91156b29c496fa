// The viewer program: its transcript of loading the plug-in, the interface
// the plug-in added, and unloading; its exit status and the alerts it counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_testing.h"

namespace fs = std::filesystem;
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

// A document that cannot be opened (missing, empty, cut short) makes the
// viewer exit non-zero, after it went on with the next document; a PDF
// without a book opens, and the alert with buttons that the search command
// shows on it is counted.
TEST(HostViewer, ExitStatusAndAlertCount) {
  std::string made = (fs::temp_directory_path() / "tavik-viewer-XXXXXX").string();
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const fs::path folder = made;
  const std::string bookless = (folder / "bookless.pdf").string();
  ht::writePdf(bookless, ht::PdfSpec{.pages = 2});
  const std::string empty = (folder / "empty.pdf").string();
  std::ofstream{empty};
  const std::string truncated = (folder / "truncated.pdf").string();
  ht::writePdf(truncated, ht::PdfSpec{.pages = 2});
  fs::resize_file(truncated, fs::file_size(truncated) / 2);

  struct Case {
    const char* name;
    std::string file;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"no book", bookless, true},
      {"missing", (folder / "missing.pdf").string(), false},
      {"empty", empty, false},
      {"truncated", truncated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, status] = ht::runViewer("--search warranty -- '" + c.file + "' '" + bookless + "'");
    if (c.opens) {
      EXPECT_EQ(status, 0) << out;
    } else {
      EXPECT_NE(status, 0) << out;
      EXPECT_NE(out.find("host: cannot open " + c.file + ": "), std::string::npos) << out;
    }
    // Each opened bookless PDF shows the no-index alert, whose buttons the
    // count must not pass over.
    const int alerts = c.opens ? 2 : 1;
    ht::expectInOrder(out, {"== document " + c.file, "== document " + bookless,
                            "ZARVO Tavik cannot locate an Index in this PDF [Viewer Search]",
                            "== alerts shown: " + std::to_string(alerts) + "\n"});
  }
  fs::remove_all(folder);
}

// A pictures folder that cannot be written (not even by root): the search
// goes on, and the transcript names the picture that could not be written.
TEST(HostViewer, UnwritablePicturesFolderNamesThePicture) {
  std::string made = (fs::temp_directory_path() / "tavik-viewer-XXXXXX").string();
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const fs::path folder = made;
  const fs::path file = folder / "file";
  std::ofstream(file) << "a file, no folder";
  const std::string sample = std::string(TAVIK_BINARY_DIR) + "/samples/gpl3.pdf";
  struct Case {
    fs::path pictures;
    const char* why;
  };
  const Case cases[] = {
      {file / "pictures", "Not a directory"},                 // under a regular file
      {file, "Not a directory"},                              // a regular file itself
      {"/proc/tavik-pictures", "No such file or directory"},  // not to be made
      {"/proc", "No such file or directory"},                 // there, but takes no file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pictures.string());
    auto [out, status] =
        ht::runViewer("--pictures '" + c.pictures.string() + "' --search warranty -- '" + sample + "'");
    EXPECT_EQ(status, 0) << out;
    ht::expectInOrder(out, {"highlighted on page 10: Warranty. WARRANTY WARRANTY WARRANTIES\n",
                            "the page could not be rendered: cannot write " +
                                (c.pictures / "gpl3-page-10.png").string() + ": " + c.why + "\n",
                            "== alerts shown: 0"});
  }
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_FALSE(fs::exists("/proc/tavik-pictures"));
  fs::remove_all(folder);
}

}  // namespace
