// The host's tables without a plug-in: unoffered entries, raising through
// frames, atoms, alerts and menus as the host keeps them.
#include <gtest/gtest.h>

#include <string>

#include "host.h"

using tavik::host::HostConfig;
using tavik::host::RaiseSpec;
using tavik::host::ViewerHost;
using namespace hostentry;

namespace {

// Carries the frame that the restore function was called with, so a test can tell which pushed
// frame received the raise.
struct Raised {
  void* frame;
};

// Given as a frame's restore function. Throwing carries control out of the host entry and into the
// test's catch block.
void throwingRestore(void* frame) { throw Raised{frame}; }

template <class Entry, class... Args>
auto call(const ViewerHost& host, Args... args) {
  // Calls a host entry as a plug-in would: Entry gives the table, the slot and the function type.
  // The reinterpret_cast means a wrong Fn for a slot is not caught by the compiler.
  return reinterpret_cast<typename Entry::Fn>(host.table(Entry::table)[Entry::selector])(args...);
}

TEST(HostTables, UnofferedEntryRaisesNamingTableAndSelector) {
  ViewerHost host;
  const struct {
    HostTableId table;
    int selector;
    const char* text;
  } cases[] = {
      {HostTableId::AcroView, 300, "AcroView selector 300 is not offered by this host"},
      {HostTableId::Cos, 0, "Cos selector 0 is not offered by this host"},
      {HostTableId::PDSysFont, 15, "PDSysFont selector 15 is not offered by this host"},
  };
  for (const auto& c : cases) {
    int frame = 0;
    // A frame must be pushed first, because a raise with no frame is reported as UnhandledRaise
    // instead.
    call<PushExceptionFrame>(host, static_cast<void*>(&frame), &throwingRestore);
    try {
      // The slot is called with no arguments through a void() cast. An unoffered slot must raise
      // whatever the signature.
      reinterpret_cast<void (*)()>(host.table(c.table)[c.selector])();
      ADD_FAILURE() << c.text << ": no raise";
    } catch (const Raised& r) {
      EXPECT_EQ(r.frame, &frame);
    }
    // The frame is popped after the catch so the depth returns to 0. The error code of the raise
    // is still readable afterwards.
    call<PopExceptionFrame>(host);
    char text[512] = {};
    call<ErrorText>(host, call<ExceptionErrorCode>(host), text, 512);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(host.frameDepth(), 0);
  }
}

TEST(HostTables, RaiseWithoutFrameIsReportedToTheHost) {
  ViewerHost host;
  // The third field picks which call raises; here it is the first call, so the raise is one-shot.
  host.raiseAt(RaiseSpec{"Core", 5, 1, 9, "no atoms"});
  EXPECT_THROW(call<AtomFromString>(host, "x"), tavik::host::UnhandledRaise);
  // Only the first call raises.
  EXPECT_NE(call<AtomFromString>(host, "x"), 0);
}

TEST(HostTables, RaiseGoesToTheInnermostFrame) {
  ViewerHost host;
  // The third field is 2, so the first ActiveDocument call returns normally with nullptr and the
  // second one raises with code 21.
  host.raiseAt(RaiseSpec{"AcroView", 12, 2, 21, "busy"});
  int outer = 0, inner = 0;
  call<PushExceptionFrame>(host, static_cast<void*>(&outer), &throwingRestore);
  call<PushExceptionFrame>(host, static_cast<void*>(&inner), &throwingRestore);
  EXPECT_EQ(host.frameDepth(), 2);
  EXPECT_EQ(call<ActiveDocument>(host), nullptr);
  try {
    call<ActiveDocument>(host);
    ADD_FAILURE() << "no raise";
  } catch (const Raised& r) {
    // The raise must reach the inner frame, not the outer one.
    EXPECT_EQ(r.frame, &inner);
  }
  EXPECT_EQ(call<ExceptionErrorCode>(host), 21);
  // A short buffer gets the text cut, with its zero.
  char text[3] = {'?', '?', '?'};
  call<ErrorText>(host, 21, text, 3);
  // A buffer of size 3 gets two characters and the terminating zero.
  EXPECT_STREQ(text, "bu");
  call<PopExceptionFrame>(host);
  call<PopExceptionFrame>(host);
  EXPECT_EQ(host.frameDepth(), 0);
  // Both calls count, the one that raised included.
  EXPECT_EQ(host.callCount("AcroView", 12), 2);
}

TEST(HostTables, TablesAtTheVersionsConfigured) {
  HostConfig config = tavik::host::defaultConfig();
  // A table request is met only at a version the configuration lists. Win listed only at 0x50001
  // is refused at 0x50000, and an erased table is refused at every version.
  config.tableVersions["Win"] = {0x50001};
  config.tableVersions.erase("PDMetadata");
  ViewerHost host(config);
  HostAtom win = call<AtomFromString>(host, "Win");
  EXPECT_EQ(call<TableByName>(host, win, 0x50000u), nullptr);
  EXPECT_EQ(call<TableByName>(host, win, 0x50001u), host.table(HostTableId::Win));
  EXPECT_EQ(call<TableByName>(host, call<AtomFromString>(host, "PDMetadata"), 0x60000u), nullptr);
  EXPECT_EQ(call<TableByName>(host, call<AtomFromString>(host, "WebLink"), 2u),
            host.table(HostTableId::WebLink));
  EXPECT_EQ(call<TableVersion>(host, host.table(HostTableId::Win)), 0x50001u);
  // The default AcroSupport table reports 0x80000.
  EXPECT_EQ(call<TableVersion>(host, host.table(HostTableId::AcroSupport)), 0x80000u);
}

// Atoms are shared by text: asking twice for "Page" gives the same non-null atom, a different text
// gives another, and AtomText returns the text.
TEST(HostAtoms, SameTextSameAtom) {
  ViewerHost host;
  HostAtom a = call<AtomFromString>(host, "Page");
  HostAtom b = call<AtomFromString>(host, "Text");
  EXPECT_NE(a, kHostNullAtom);
  EXPECT_NE(a, b);
  EXPECT_EQ(call<AtomFromString>(host, "Page"), a);
  EXPECT_STREQ(call<AtomText>(host, b), "Text");
}

TEST(HostAlerts, ParameterisedAlertTakesQueuedAnswers) {
  ViewerHost host;
  auto text = [&](const char* s) { return call<TextFromString>(host, s, 0); };
  // size must be set to the struct's size before the call.
  HostAlertParams p{};
  p.size = sizeof p;
  p.windowTitle = text("Title");
  p.message = text("Message");
  p.button1Shown = 1;
  p.button1Title = text("One");
  p.button2Shown = 1;
  p.button2Title = text("Two");
  p.button3Shown = 0;
  p.button3Title = text("Three");
  host.queueAlertAnswer(2);
  // The one queued answer is used first; with none left the answer is 1.
  EXPECT_EQ(call<AlertWithParams>(host, &p), 2);
  EXPECT_EQ(call<AlertWithParams>(host, &p), 1);  // none queued
  ASSERT_EQ(host.paramAlerts().size(), 2u);
  // Only shown buttons are recorded, so the third title is left out.
  EXPECT_EQ(host.paramAlerts()[0], (std::vector<std::string>{"Title", "Message", "One", "Two"}));
  // AlertNote goes to alerts(), a separate list from paramAlerts().
  call<AlertNote>(host, "plain\ntext");
  ASSERT_EQ(host.alerts().size(), 1u);
  EXPECT_EQ(host.alerts()[0], "plain\ntext");
}

TEST(HostMenus, ItemsGoWhereAskedAndPastTheEndAppend) {
  ViewerHost host;
  HostMenuBar bar = call<MenuBarOfApp>(host);
  ASSERT_NE(bar, nullptr);
  HostMenu view = call<MenuByName>(host, bar, "View");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(call<MenuByName>(host, bar, "Nope"), nullptr);
  // View starts with two items, ZoomIn and ZoomOut.
  EXPECT_EQ(call<MenuItemCount>(host, view), 2);
  HostMenuItem first = call<NewMenuItem>(host, "First", "t:first", nullptr, 0, 0, 0, nullptr, 1u);
  HostMenuItem last = call<NewMenuItem>(host, "Last", "t:last", nullptr, 0, 0, 0, nullptr, 1u);
  call<AddMenuItem>(host, view, first, 0);
  // Index 0 inserts at the front, and 99, past the end, appends.
  call<AddMenuItem>(host, view, last, 99);
  std::vector<std::string> names;
  for (const auto& i : host.menuItems("View")) names.push_back(i.name);
  // Items are listed by their second argument, not by their title.
  EXPECT_EQ(names, (std::vector<std::string>{"t:first", "ZoomIn", "ZoomOut", "t:last"}));
  HostMenuItem byName = call<MenuItemByName>(host, bar, "t:last");
  EXPECT_EQ(byName, last);
  EXPECT_EQ(call<IndexOfMenuItem>(host, view, byName), 3);
  EXPECT_EQ(call<IndexOfMenuItem>(host, view, nullptr), -1);
  // Each handle counts until it is released: the two new items plus the one returned by
  // MenuItemByName make 3, and MenuByName's menu makes 1.
  EXPECT_EQ(host.unreleasedItems(), 3);
  EXPECT_EQ(host.unreleasedMenus(), 1);
  call<ReleaseMenuItem>(host, byName);
  call<ReleaseMenuItem>(host, first);
  call<ReleaseMenuItem>(host, last);
  call<ReleaseMenu>(host, view);
  EXPECT_EQ(host.unreleasedItems(), 0);
  EXPECT_EQ(host.unreleasedMenus(), 0);
  // Removing an item after its handle was released still takes it out of View, leaving 3.
  call<RemoveMenuItem>(host, first);
  EXPECT_EQ(host.menuItems("View").size(), 3u);
}

TEST(HostMenus, NoMenuBarWhenConfigured) {
  HostConfig config = tavik::host::defaultConfig();
  // Without a menu bar, MenuBarOfApp returns null and the host keeps no menu names.
  config.hasMenuBar = false;
  ViewerHost host(config);
  EXPECT_EQ(call<MenuBarOfApp>(host), nullptr);
  EXPECT_TRUE(host.menuNames().empty());
}

}  // namespace

namespace {

TEST(HostWebLink, OpensUrlsWhenThePlugInIsThere) {
  {
    ViewerHost host;
    HostTable web = call<TableByName>(host, call<AtomFromString>(host, "WebLink"), 2u);
    ASSERT_NE(web, nullptr);
    auto open = reinterpret_cast<OpenUrl::Fn>(web[OpenUrl::selector]);
    // OpenUrl returns 1 and records the address in openedUrls.
    EXPECT_EQ(open(nullptr, "https://help.example/tavik", nullptr), 1);
    EXPECT_EQ(host.openedUrls(), (std::vector<std::string>{"https://help.example/tavik"}));
  }
  HostConfig config = tavik::host::defaultConfig();
  config.tableVersions.erase("WebLink");
  ViewerHost host(config);
  // With WebLink erased from the configuration, the table is refused even at version 2.
  EXPECT_EQ(call<TableByName>(host, call<AtomFromString>(host, "WebLink"), 2u), nullptr);
}

}  // namespace
