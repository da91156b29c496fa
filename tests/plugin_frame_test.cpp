// The exception alert: its text, and its bound of 570 bytes.
#include <gtest/gtest.h>

#include <string>

#include "host.h"
#include "host_testing.h"

using tavik::host::RaiseSpec;
using tavik::host::ViewerHost;

namespace {

const std::string kPrefix = "ZarvoTavik Error\nException Raised in dovkAVContextMenuAdditionProc\n";

struct AlertCase {
  const char* label;
  std::string hostText;
  std::string expectedText;  // what follows the prefix
};

const std::string k511(511, 'e');
const std::string k700(700, 'x');

const AlertCase kAlertCases[] = {
    {"short_text", "disk gone", "disk gone"},
    {"empty_text", "", ""},
    // 569 characters and the terminating zero: the host's text is cut.
    {"text_of_511", k511, k511.substr(0, 569 - kPrefix.size())},
    // The host's text is fetched into 512 bytes before the message is built.
    {"text_of_700", k700, k700.substr(0, 569 - kPrefix.size())},
};

void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.label; }

class PluginExceptionAlertTest : public ::testing::TestWithParam<AlertCase> {};

TEST_P(PluginExceptionAlertTest, FitsItsBuffer) {
  const AlertCase& c = GetParam();
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    host.raiseAt(RaiseSpec{"AcroView", 84, 1, 42, c.hostText});
    host.buildContextMenu("Page");
    ASSERT_EQ(host.alerts().size(), 2u);
    EXPECT_EQ(host.alerts()[0], kPrefix + c.expectedText);
    EXPECT_LE(host.alerts()[0].size(), 569u);
    EXPECT_EQ(host.frameDepth(), 0);
    host.unloadPlugins();
  });
}

INSTANTIATE_TEST_SUITE_P(PluginAlertTexts, PluginExceptionAlertTest, ::testing::ValuesIn(kAlertCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PluginExceptionFrames, NestAndAreAllPopped) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    // PluginInit holds its frame around each step's own.
    EXPECT_EQ(host.maxFrameDepth(), 2);
    EXPECT_EQ(host.frameDepth(), 0);
    EXPECT_EQ(host.callCount("Core", 2), host.callCount("Core", 3));
    host.unloadPlugins();
    EXPECT_EQ(host.callCount("Core", 2), host.callCount("Core", 3));
  });
}

// A raise of the innermost step is handled there: the outer operation goes
// on and reports only what its Part says.
TEST(PluginExceptionFrames, InnermostFrameHandlesTheRaise) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    host.raiseAt(RaiseSpec{"AcroView", 214, 1, 13, "no help text"});
    EXPECT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 0);
    ASSERT_EQ(host.alerts().size(), 2u);
    EXPECT_EQ(host.alerts()[0], "ZarvoTavik Error\nException Raised in dovkAddToolButton\nno help text");
    EXPECT_EQ(host.alerts()[1], "Failed to load ZarvoTavik tool icon");
    EXPECT_EQ(host.frameDepth(), 0);
    host.unloadPlugins();
  });
}

}  // namespace
