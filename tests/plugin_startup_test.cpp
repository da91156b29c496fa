// Start-up, the procedures the host calls for the plug-in's interface, and
// unload, read from the viewer host's state and logs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host.h"
#include "host_testing.h"
#include "search_record.h"

using tavik::host::ButtonInfo;
using tavik::host::HostConfig;
using tavik::host::ItemInfo;
using tavik::host::RaiseSpec;
using tavik::host::ViewerHost;
namespace ht = tavik::host::testing;

namespace {

// Copies the items' names in menu order, so a test can compare a whole menu with vector equality
// or count one name with std::count.
std::vector<std::string> names(const std::vector<ItemInfo>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name);
  return out;
}

// Index of the item of that name, or -1.
int indexOf(const std::vector<ItemInfo>& items, const std::string& name) {
  // Linear scan that stops at the first match. Callers then read the items at anchor + 1 and
  // anchor + 2, which is why they first assert that anchor + 2 is still inside the menu.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// wxWidgets' application object as wxWidgets itself holds it: the library
// is in the process once the plug-in is loaded.
void* wxAppInstance() {
  // RTLD_NOLOAD only hands back a library already in the process, so this probe never loads
  // wxWidgets itself. If the plug-in has not brought it in, the function returns -1 rather than
  // null, which keeps "library absent" apart from "no application object".
  void* lib = dlopen("libwx_baseu-3.2.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return reinterpret_cast<void*>(-1);
  // dlsym yields the address of the static member, which is itself a pointer variable, so the
  // result is dereferenced to get the application pointer it holds at this moment. A missing
  // symbol also maps to -1.
  auto** instance = static_cast<void**>(dlsym(lib, "_ZN16wxAppConsoleBase14ms_appInstanceE"));
  void* app = instance ? *instance : reinterpret_cast<void*>(-1);
  // The NOLOAD open still raised the library's reference count, and this close gives it back, so
  // the probe leaves wxWidgets loaded for exactly as long as before.
  dlclose(lib);
  return app;
}

// The plug-in passes its search record as the client data of the notifications it registers, so
// the first registration is enough to reach it. With none registered, as when start-up stops
// early, this gives null.
SearchInformation* recordOf(const ViewerHost& host) {
  return host.registrations().empty() ? nullptr
                                      : static_cast<SearchInformation*>(host.registrations()[0].clientData);
}

// Loads the plug-in into a host with the default configuration and checks each piece of interface
// it installs. It also checks where each piece sits relative to the host's own anchors, and that
// one record and one icon are shared across all of them.
TEST(PluginStartUp, AddsTheWholeInterfaceInOrder) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    EXPECT_TRUE(host.alerts().empty());
    EXPECT_EQ(host.frameDepth(), 0);
    std::uint32_t ext = host.plugins()[0].extensionId;

    // Notifications, in their order, all with the search record.
    ASSERT_EQ(host.registrations().size(), 5u);
    const std::int32_t order[] = {89, 59, 4, 7, 103};
    SearchInformation* record = recordOf(host);
    ASSERT_NE(record, nullptr);
    for (std::size_t i = 0; i < 5; ++i) {
      // Compared position by position, so the registrations must arrive in exactly the order of
      // the array, not merely as the same set.
      EXPECT_EQ(host.registrations()[i].notification, order[i]);
      EXPECT_EQ(host.registrations()[i].extensionId, ext);
      // Each notification carries the same record pointer that recordOf read from the first one,
      // so every handler works on one shared state.
      EXPECT_EQ(host.registrations()[i].clientData, record);
      EXPECT_NE(host.registrations()[i].handler, nullptr);
    }

    // Edit: item and separator right after the Find group.
    auto edit = host.menuItems("Edit");
    int anchor = indexOf(edit, "endFindGroup");
    ASSERT_GE(anchor, 0);
    ASSERT_LT(anchor + 2, static_cast<int>(edit.size()));
    const ItemInfo& search = edit[anchor + 1];
    EXPECT_EQ(search.name, "dovk:ZARVOTAVIKSearch");
    EXPECT_EQ(search.title, "ZARVO Tavik");
    EXPECT_TRUE(search.hasIcon);
    EXPECT_TRUE(search.hasExecute);
    EXPECT_TRUE(search.hasEnabled);
    EXPECT_EQ(search.executeData, record);
    EXPECT_EQ(search.enabledData, nullptr);
    EXPECT_EQ(search.extensionId, ext);
    EXPECT_EQ(search.flags, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(edit[anchor + 2].name, "dovk:endZARVOTAVIKgroup");
    EXPECT_EQ(edit[anchor + 2].title, "-");
    EXPECT_FALSE(edit[anchor + 2].hasIcon);
    EXPECT_EQ(edit[anchor + 2].flags, (std::vector<std::int32_t>{0, 1, 0, 0}));

    // Help: after the About Plug-Ins group.
    auto help = host.menuItems("Help");
    int helpAnchor = indexOf(help, "endAboutPlugInGroup");
    ASSERT_GE(helpAnchor, 0);
    ASSERT_LT(helpAnchor + 2, static_cast<int>(help.size()));
    EXPECT_EQ(help[helpAnchor + 1].name, "dovk:ZARVOTAVIKHelp");
    EXPECT_EQ(help[helpAnchor + 1].title, "ZARVO Tavik - Help");
    EXPECT_EQ(help[helpAnchor + 1].executeData, nullptr);
    EXPECT_TRUE(help[helpAnchor + 1].hasEnabled);
    EXPECT_EQ(help[helpAnchor + 2].name, "dovk:endZARVOTAVIKhelp");

    // Context-menu addition and How-To panel.
    ASSERT_EQ(host.contextAdditions().size(), 1u);
    EXPECT_EQ(host.contextAdditions()[0].menuName, "Page");
    EXPECT_EQ(host.contextAdditions()[0].clientData, record);
    ASSERT_EQ(host.howToPanels().size(), 1u);
    EXPECT_EQ(host.howToPanels()[0].name, "dovk:HowToPanel");
    EXPECT_EQ(host.howToPanels()[0].page, "dovkVanto.html");
    EXPECT_EQ(host.howToPanels()[0].title, "ZARVO Tavik");
    EXPECT_TRUE(host.howToPanels()[0].hasIcon);
    EXPECT_EQ(host.howToPanels()[0].flags, (std::vector<std::int32_t>{1, 0, -1}));

    // Tool button on the File tool bar.
    auto buttons = host.toolButtons("File");
    ASSERT_EQ(buttons.size(), 1u);
    const ButtonInfo& b = buttons[0];
    EXPECT_EQ(b.name, "dovkZARVOtavik");
    EXPECT_EQ(b.helpText, "ZARVO Tavik");
    EXPECT_TRUE(b.hasIcon);
    EXPECT_EQ(b.executeData, record);
    EXPECT_EQ(b.enabledData, reinterpret_cast<void*>(8));
    EXPECT_TRUE(b.hasMarked);
    EXPECT_EQ(b.markedData, nullptr);
    EXPECT_EQ(b.labelPriority, 3);

    // One tool icon, 21 x 21 pixels at 24 bits, shared by all that show it.
    HostBitmap icon = search.icon;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 21);
    EXPECT_EQ(icon->height, 21);
    EXPECT_EQ(icon->bitsPerPixel, 24);
    ASSERT_NE(icon->pixels, nullptr);
    EXPECT_EQ(help[helpAnchor + 1].icon, icon);
    EXPECT_EQ(host.howToPanels()[0].icon, icon);
    EXPECT_EQ(b.icon, icon);
    auto page = host.buildContextMenu("Page");
    int contextItem = indexOf(page, "dovk:pgContextZARVOTAVIKSearch");
    ASSERT_GE(contextItem, 0);
    EXPECT_EQ(page[contextItem].icon, icon);

    // Every handle the plug-in acquired it gave back.
    EXPECT_EQ(host.unreleasedItems(), 0);
    EXPECT_EQ(host.unreleasedMenus(), 0);
    host.unloadPlugins();
  });
}

// The hook records wxWidgets' application object at the moment the plug-in makes its AcroView call
// with selector 16, showing wxWidgets is already running then. After start-up, the record's fields
// are read directly to show each begins empty or zero, except rankByImportance, which starts at 1.
TEST(PluginStartUp, ClearsTheSearchRecordAndStartsWxWidgets) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    void* appAtInit = nullptr;
    host.onCall([&](HostTableId t, int sel) {
      // The hook sees every host call, so the last selector-16 call wins. A value of -1 here would
      // mean the wx library was not yet in the process; null would mean it was, but had no
      // application object.
      if (t == HostTableId::AcroView && sel == 16) appAtInit = wxAppInstance();
    });
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    EXPECT_NE(appAtInit, nullptr);
    EXPECT_NE(appAtInit, reinterpret_cast<void*>(-1));
    SearchInformation* r = recordOf(host);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->avDoc, nullptr);
    EXPECT_EQ(r->pdDoc, nullptr);
    EXPECT_EQ(r->selectionType, 0);
    EXPECT_EQ(r->hiliteCount, 0);
    EXPECT_EQ(r->hiliteRows, nullptr);
    EXPECT_EQ(r->indexPath, nullptr);
    EXPECT_EQ(r->indexOffset, 0);
    EXPECT_EQ(r->indexLength, 0);
    EXPECT_EQ(r->fixLevel, nullptr);
    EXPECT_EQ(r->searchTerm, nullptr);
    EXPECT_EQ(r->searchType, 0);
    EXPECT_EQ(r->searchScope, 0);
    EXPECT_EQ(r->rankByImportance, 1);
    EXPECT_EQ(r->requestPending, 0);
    EXPECT_EQ(r->engineSession, nullptr);
    EXPECT_EQ(r->engineBook, nullptr);
    EXPECT_EQ(r->engineSearch, nullptr);
    EXPECT_TRUE(r->results.empty());
    EXPECT_EQ(r->selectedResult, 0);
    EXPECT_EQ(r->dialog, nullptr);
    EXPECT_EQ(r->dialogWindow, nullptr);
    EXPECT_EQ(r->documentTitle, nullptr);
    EXPECT_EQ(r->hiliteIndex, 0);
    host.unloadPlugins();
  });
}

// With no menu bar in the configuration, the plug-in adds no menus, notifications, context
// addition, panel or button, and raises no alert. It still reports a loaded plug-in and later
// unloads with status 1.
TEST(PluginStartUp, WithoutMenuBarAddsNothing) {
  TAVIK_IN_FRESH_PROCESS({
    HostConfig config = tavik::host::defaultConfig();
    config.hasMenuBar = false;
    ViewerHost host(config);
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    EXPECT_TRUE(host.menuNames().empty());
    EXPECT_TRUE(host.registrations().empty());
    EXPECT_TRUE(host.contextAdditions().empty());
    EXPECT_TRUE(host.howToPanels().empty());
    EXPECT_TRUE(host.toolButtons("File").empty());
    EXPECT_EQ(host.callCount("AcroView", 90), 0);
    EXPECT_TRUE(host.alerts().empty());
    // The record was still cleared.
    EXPECT_EQ(host.callCount("Core", 2), host.callCount("Core", 3));
    host.unloadPlugins();
    EXPECT_EQ(host.plugins()[0].unloadStatus, 1);
  });
}

// Without the module handle, the plug-in still makes its selector-16 call exactly once. It makes
// none with selector 90 and registers no notifications, yet loading still counts the plug-in as
// loaded.
TEST(PluginStartUp, WithoutModuleHandleHasNoIconAndAddsNothing) {
  TAVIK_IN_FRESH_PROCESS({
    HostConfig config = tavik::host::defaultConfig();
    config.passModuleHandle = false;
    ViewerHost host(config);
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    EXPECT_EQ(host.callCount("AcroView", 16), 1);
    EXPECT_EQ(host.callCount("AcroView", 90), 0);
    EXPECT_TRUE(host.registrations().empty());
    host.unloadPlugins();
  });
}

// A raise in one step of the start-up: its alerts, and the steps before it
// stay while the later ones never run.
struct StepFailure {
  // Name of the row, used both by PrintTo and as the generated test name, so it must stay a valid
  // test-name suffix.
  const char* label;
  // Armed on the host before loading. Its text also becomes the last line of the first alert.
  RaiseSpec raise;
  // Procedure that the first alert names as where the exception was raised. The how_to_panel row
  // shares dovkAddToMenuContext with context_addition.
  const char* operation;
  const char* secondAlert;
  // Whether each of these three items is present exactly once in its menu after the failure.
  bool editItem, editSeparator, helpItem;
  // Sizes expected afterwards. For example, third_watcher keeps the 2 registrations made before
  // the raise, while tool_button keeps all 5 registrations but has no button.
  std::size_t contextAdditions, registrations, buttons;
};

// clang-format off
const StepFailure kStepFailures[] = {
    {"edit_item", {"AcroView", 90, 1, 5, "no items"}, "dovkAddToMenuEdit",
     "Failed to add ZARVOTAVIK to Edit menu", false, false, false, 0, 0, 0},
    {"edit_separator", {"AcroView", 89, 2, 5, "menu full"}, "dovkAddToMenuEdit",
     "Failed to add ZARVOTAVIK to Edit menu", true, false, false, 0, 0, 0},
    {"help_item", {"AcroView", 90, 3, 5, "no items"}, "dovkAddToMenuHelp", "Failed to add ZARVOTAVIK to Help menu",
     true, true, false, 0, 0, 0},
    {"context_addition", {"AcroView", 536, 1, 6, "no context"}, "dovkAddToMenuContext",
     "Failed to add ZARVOTAVIK to Context menu", true, true, true, 0, 0, 0},
    {"how_to_panel", {"AcroView", 525, 1, 6, "no panel"}, "dovkAddToMenuContext",
     "Failed to add ZARVOTAVIK to Context menu", true, true, true, 1, 0, 0},
    {"third_watcher", {"AcroView", 41, 3, 7, "no watchers"}, "dovkRegisterDocWatchers",
     "Failed to register Document Watchers", true, true, true, 1, 2, 0},
    {"tool_button", {"AcroView", 169, 1, 8, "no button"}, "dovkAddToolButton", "Failed to load ZarvoTavik tool icon",
     true, true, true, 1, 5, 0},
    {"menu_bar", {"AcroView", 16, 1, 9, "no menu bar"}, "PluginInit", "Fatal error (exception) during Initialization",
     false, false, false, 0, 0, 0},
};
// clang-format on

void PrintTo(const StepFailure& f, std::ostream* os) { *os << f.label; }

// Carries no state of its own; every row builds its own host inside the test body.
class PluginStepFailureTest : public ::testing::TestWithParam<StepFailure> {};

// Every row expects start-up to report failure with initStatus 0 and exactly two alerts. For
// edit_item, the first alert reads "ZarvoTavik Error\nException Raised in dovkAddToMenuEdit\nno
// items". Balanced frames and zero unreleased item or menu handles show the failing path gives
// back everything it took, just as the normal path does.
TEST_P(PluginStepFailureTest, StopsTheStartUpThere) {
  const StepFailure& f = GetParam();
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    host.raiseAt(f.raise);
    EXPECT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 0);
    EXPECT_EQ(host.plugins()[0].initStatus, 0);
    ASSERT_EQ(host.alerts().size(), 2u);
    EXPECT_EQ(host.alerts()[0],
              std::string("ZarvoTavik Error\nException Raised in ") + f.operation + "\n" + f.raise.text);
    EXPECT_EQ(host.alerts()[1], f.secondAlert);
    auto edit = names(host.menuItems("Edit"));
    auto help = names(host.menuItems("Help"));
    auto has = [](const std::vector<std::string>& v, const char* n) {
      // Requires exactly one copy, so an item added twice fails the check just as a missing one
      // does.
      return std::count(v.begin(), v.end(), n) == 1;
    };
    EXPECT_EQ(has(edit, "dovk:ZARVOTAVIKSearch"), f.editItem);
    EXPECT_EQ(has(edit, "dovk:endZARVOTAVIKgroup"), f.editSeparator);
    EXPECT_EQ(has(help, "dovk:ZARVOTAVIKHelp"), f.helpItem);
    EXPECT_EQ(host.contextAdditions().size(), f.contextAdditions);
    EXPECT_EQ(host.registrations().size(), f.registrations);
    EXPECT_EQ(host.toolButtons("File").size(), f.buttons);
    EXPECT_EQ(host.frameDepth(), 0);
    EXPECT_EQ(host.unreleasedItems(), 0);
    EXPECT_EQ(host.unreleasedMenus(), 0);
    host.unloadPlugins();
  });
}

// The lambda turns each row's label into the test's name, so failures show as, for example,
// PluginStartUpSteps/PluginStepFailureTest.StopsTheStartUpThere/help_item.
INSTANTIATE_TEST_SUITE_P(PluginStartUpSteps, PluginStepFailureTest, ::testing::ValuesIn(kStepFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// Commands are checked as disabled with no document, enabled and runnable once a document is open,
// and disabled again after it closes, with no alert along the way. The PDF is written before the
// fresh-process block.
TEST(PluginCommands, EnabledOnlyWithAnActiveDocument) {
  ht::TempFile pdf(ht::tempPdfPath("tavik-enabled"));
  ht::writePdf(pdf.path, {});
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    host.buildContextMenu("Page");
    for (const char* item : {"dovk:ZARVOTAVIKSearch", "dovk:ZARVOTAVIKHelp"}) {
      // Each item is checked both ways: it reports as disabled, and executing it reports false.
      EXPECT_EQ(host.menuItemEnabled(item), false) << item;
      EXPECT_FALSE(host.executeMenuItem(item)) << item;
    }
    EXPECT_EQ(host.toolButtonEnabled("dovkZARVOtavik"), false);
    EXPECT_FALSE(host.pressToolButton("dovkZARVOtavik"));
    EXPECT_FALSE(host.executeContextMenuItem("dovk:pgContextZARVOTAVIKSearch"));

    HostAVDoc doc = host.openDocument(pdf.path);
    ASSERT_NE(doc, nullptr);
    host.buildContextMenu("Page");
    for (const char* item : {"dovk:ZARVOTAVIKSearch", "dovk:ZARVOTAVIKHelp"}) {
      // With a document open, the same items report enabled and run. The Page context menu is
      // built again after opening, before its item is run.
      EXPECT_EQ(host.menuItemEnabled(item), true) << item;
      EXPECT_TRUE(host.executeMenuItem(item)) << item;
    }
    EXPECT_EQ(host.toolButtonEnabled("dovkZARVOtavik"), true);
    EXPECT_EQ(host.toolButtonMarked("dovkZARVOtavik"), false);
    EXPECT_TRUE(host.pressToolButton("dovkZARVOtavik"));
    EXPECT_TRUE(host.executeContextMenuItem("dovk:pgContextZARVOTAVIKSearch"));

    host.closeDocument(doc);
    EXPECT_EQ(host.menuItemEnabled("dovk:ZARVOTAVIKSearch"), false);
    EXPECT_EQ(host.toolButtonEnabled("dovkZARVOtavik"), false);
    EXPECT_TRUE(host.alerts().empty());
    host.unloadPlugins();
  });
}

// Builds the Page context menu twice. Each build must contain its own item right after
// endFindGroup, exactly once, so items do not pile up across builds. The selector-90 count is 4
// from start-up plus 2 for each of the 2 builds, 8 in all.
TEST(PluginContextMenu, EachMenuGetsItsOwnItemAfterTheFindGroup) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    SearchInformation* record = recordOf(host);
    for (int round = 0; round < 2; ++round) {
      auto items = host.buildContextMenu("Page");
      int anchor = indexOf(items, "endFindGroup");
      ASSERT_GE(anchor, 0);
      ASSERT_LT(anchor + 2, static_cast<int>(items.size()));
      EXPECT_EQ(items[anchor + 1].name, "dovk:pgContextZARVOTAVIKSearch");
      EXPECT_EQ(items[anchor + 1].title, "ZARVO Tavik");
      EXPECT_TRUE(items[anchor + 1].hasIcon);
      EXPECT_EQ(items[anchor + 1].executeData, record);
      EXPECT_EQ(items[anchor + 1].enabledData, nullptr);
      EXPECT_EQ(items[anchor + 2].name, "dovk:endContextZARVOTAVIKgroup");
      // Counting across the whole menu catches a duplicate placed anywhere, not only one next to
      // the anchor.
      EXPECT_EQ(std::count_if(items.begin(), items.end(),
                              [](const ItemInfo& i) { return i.name == "dovk:pgContextZARVOTAVIKSearch"; }),
                1);
    }
    EXPECT_EQ(host.callCount("AcroView", 90), 4 + 2 * 2);
    EXPECT_EQ(host.unreleasedItems(), 0);
    // Unload removes the item of the last context menu only.
    host.unloadPlugins();
    EXPECT_EQ(host.callCount("AcroView", 93), 3);
  });
}

// With no endFindGroup in the menu, the item and its separator are appended after the host's own
// items. An empty menu gets just that pair.
TEST(PluginContextMenu, WithoutTheAnchorTheItemGoesAtTheEnd) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    auto items = host.buildContextMenu("Page", {{"Hand Tool", "Hand"}, {"Print...", "Print"}});
    EXPECT_EQ(names(items), (std::vector<std::string>{"Hand", "Print", "dovk:pgContextZARVOTAVIKSearch",
                                                      "dovk:endContextZARVOTAVIKgroup"}));
    auto empty = host.buildContextMenu("Page", {});
    EXPECT_EQ(names(empty),
              (std::vector<std::string>{"dovk:pgContextZARVOTAVIKSearch", "dovk:endContextZARVOTAVIKgroup"}));
    EXPECT_EQ(host.unreleasedItems(), 0);
    EXPECT_TRUE(host.alerts().empty());
    host.unloadPlugins();
  });
}

// The failed build shows the host's menu without the item, gives two alerts, and leaves no item
// handle or frame behind. The next build includes the item again, so a single failure does not
// switch the addition off.
TEST(PluginContextMenu, HostExceptionShowsTheMenuWithoutTheItem) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    // Raise while walking the menu for the anchor, with an item in hand.
    host.raiseAt(RaiseSpec{"AcroView", 94, 2, 11, "name lost"});
    auto items = host.buildContextMenu("Page");
    EXPECT_EQ(indexOf(items, "dovk:pgContextZARVOTAVIKSearch"), -1);
    ASSERT_EQ(host.alerts().size(), 2u);
    EXPECT_EQ(host.alerts()[0],
              "ZarvoTavik Error\nException Raised in dovkAVContextMenuAdditionProc\nname lost");
    EXPECT_EQ(host.alerts()[1], "failed to insert ZARVOTAVIK-Search menu entry in Page context menu");
    EXPECT_EQ(host.unreleasedItems(), 0);
    EXPECT_EQ(host.frameDepth(), 0);
    // The next menu works again.
    EXPECT_GE(indexOf(host.buildContextMenu("Page"), "dovk:pgContextZARVOTAVIKSearch"), 0);
    host.unloadPlugins();
  });
}

// The hook is installed only after loading and building a menu, so it sees just the unload's calls
// with selector 93 or 170. All four must find no wx application object, showing wxWidgets is shut
// down before any of them. Edit, Help and tool-button entries go away, while notifications and the
// context addition stay registered but no longer add the item.
TEST(PluginUnloading, ShutsWxWidgetsDownBeforeRemovingTheInterface) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    host.buildContextMenu("Page");
    std::vector<void*> appAtRemoval;
    host.onCall([&](HostTableId t, int sel) {
      if (t == HostTableId::AcroView && (sel == 93 || sel == 170)) appAtRemoval.push_back(wxAppInstance());
    });
    host.unloadPlugins();
    EXPECT_EQ(host.plugins()[0].unloadStatus, 1);
    ASSERT_EQ(appAtRemoval.size(), 4u);
    for (void* app : appAtRemoval) EXPECT_EQ(app, nullptr);
    auto edit = names(host.menuItems("Edit"));
    auto help = names(host.menuItems("Help"));
    EXPECT_EQ(std::count(edit.begin(), edit.end(), "dovk:ZARVOTAVIKSearch"), 0);
    EXPECT_EQ(std::count(help.begin(), help.end(), "dovk:ZARVOTAVIKHelp"), 0);
    EXPECT_TRUE(host.toolButtons("File").empty());
    // Notifications and the context addition stay registered, but the host
    // no longer calls into the plug-in.
    EXPECT_EQ(host.registrations().size(), 5u);
    EXPECT_EQ(host.contextAdditions().size(), 1u);
    EXPECT_EQ(indexOf(host.buildContextMenu("Page"), "dovk:pgContextZARVOTAVIKSearch"), -1);
    EXPECT_TRUE(host.alerts().empty());
    EXPECT_EQ(host.frameDepth(), 0);
  });
}

// A raise during unload makes it report status 0 and give two alerts. What was removed before the
// raise stays removed, and what came after stays in place, with frames still balanced.
TEST(PluginUnloading, HostExceptionGivesItsAlerts) {
  TAVIK_IN_FRESH_PROCESS({
    ViewerHost host;
    ASSERT_EQ(host.loadPlugins(TAVIK_PLUGIN_DIR), 1);
    host.raiseAt(RaiseSpec{"AcroView", 93, 2, 3, "item busy"});
    host.unloadPlugins();
    EXPECT_EQ(host.plugins()[0].unloadStatus, 0);
    ASSERT_EQ(host.alerts().size(), 2u);
    EXPECT_EQ(host.alerts()[0], "ZarvoTavik Error\nException Raised in PluginUnload\nitem busy");
    EXPECT_EQ(host.alerts()[1], "Failed to cleanly unload ZarvoTavik plugin");
    // The Edit item went before the raise; the Help item stays.
    auto help = names(host.menuItems("Help"));
    EXPECT_EQ(std::count(help.begin(), help.end(), "dovk:ZARVOTAVIKHelp"), 1);
    EXPECT_EQ(host.frameDepth(), 0);
  });
}

}  // namespace
