/*
 * Registers the plug-in's entry points with the host at load and removes them at unload.
 * PluginInit starts wxWidgets and the viewer frame and resets the shared search record. It then
 * adds an Edit and a Help menu item, a Page context-menu addition with a how-to panel, the
 * document notifications and a File toolbar button, running each step only after the one before it
 * returned 1. The search entry points open the dialog with the search record as client data. The
 * globals keep the created items so that PluginUnload can remove them after it releases the
 * record's engine handles and index copy.
 */
#include "startup.h"

#include <wx/init.h>

#include <cstring>

#include "handlers.h"
#include "host_calls.h"
#include "host_frame.h"
#include "index_location.h"
#include "search_dialog.h"
#include "plugin_app.h"
#include "tool_icon.h"

// These are kept for PluginUnload, which removes only the ones that are non-null. An item stays
// null when initialization stopped before reaching it.
HostMenuItem gEditMenuItem = nullptr;
HostMenuItem gHelpMenuItem = nullptr;
HostMenuItem gContextMenuItem = nullptr;
HostToolButton gToolButton = nullptr;

using namespace hostentry;

namespace {

// This title is shared by the Edit and context menu items, the how-to panel and the tool button's
// help text.
constexpr const char* kItemTitle = "ZARVO Tavik";

// One of the two menu-bar items: where it goes and what it does.
struct MenuPlacement {
  // operation and failure are the name and the message that dovkFramed reports for this placement.
  const char* operation;
  const char* failure;
  const char* title;
  const char* name;
  const char* separatorName;
  const char* menu;
  const char* anchor;
  // This is the callback that runs when the item is chosen, and executeData is the client data it
  // receives.
  HostExecuteFn execute;
  void* executeData;
  // This receives the new item as soon as it is created, before any later step can fail, so that
  // unload can still remove it.
  HostMenuItem* global;
};

// Inserts the item directly after the anchor item and a separator after the item. For example, an
// anchor at index 4 puts the item at 5 and the separator at 6.
HostBool dovkAddToMenu(const MenuPlacement& p, HostMenuBar menuBar, HostBitmap icon) {
  HostMenuItem item = nullptr, separator = nullptr, anchor = nullptr;
  HostMenu menu = nullptr;
  // This runs both on success and as dovkFramed's failure handler. It nulls each handle after
  // releasing it, so a second run releases nothing.
  auto release = [&] {
    if (separator) hostCall<ReleaseMenuItem>(separator);
    if (item) hostCall<ReleaseMenuItem>(item);
    if (menu) hostCall<ReleaseMenu>(menu);
    if (anchor) hostCall<ReleaseMenuItem>(anchor);
    separator = item = anchor = nullptr;
    menu = nullptr;
  };
  return dovkFramed<HostBool>(
      p.operation, 0, p.failure,
      [&]() -> HostBool {
        item = *p.global = hostCall<NewMenuItem>(p.title, p.name, nullptr, 0, 0, 0, icon, gExtensionId);
        hostCall<SetMenuItemExecute>(item, dovkMakeCallback(p.execute), p.executeData);
        // The item is enabled only while there is an active document, the same rule the context
        // item and the tool button use.
        hostCall<SetMenuItemEnabled>(item, dovkMakeCallback(&dovkMenuItemIsEnabled), nullptr);
        menu = hostCall<MenuByName>(menuBar, p.menu);
        anchor = hostCall<MenuItemByName>(menuBar, p.anchor);
        std::int32_t position = hostCall<IndexOfMenuItem>(menu, anchor);
        hostCall<AddMenuItem>(menu, item, position + 1);
        separator = hostCall<NewMenuItem>("-", p.separatorName, nullptr, 1, 0, 0, nullptr, gExtensionId);
        hostCall<AddMenuItem>(menu, separator, position + 2);
        release();
        return 1;
      },
      release);
}

}  // namespace

// The client-data argument is ignored, so the value that the tool button passes here has no
// effect.
HostBool dovkMenuItemIsEnabled(void*) { return hostCall<ActiveDocument>() != nullptr ? 1 : 0; }

// The tool button is never shown as marked.
HostBool dovkToolButtonIsMarked(void*) { return 0; }

HostBool dovkAddToMenuEdit(HostMenuBar menuBar, HostBitmap icon) {
  return dovkAddToMenu({"dovkAddToMenuEdit", "Failed to add ZARVOTAVIK to Edit menu", kItemTitle,
                        "dovk:ZARVOTAVIKSearch", "dovk:endZARVOTAVIKgroup", "Edit", "endFindGroup",
                        &dovkOpenNonModalDialog, &searchInformation, &gEditMenuItem},
                       menuBar, icon);
}

HostBool dovkAddToMenuHelp(HostMenuBar menuBar, HostBitmap icon) {
  return dovkAddToMenu({"dovkAddToMenuHelp", "Failed to add ZARVOTAVIK to Help menu", "ZARVO Tavik - Help",
                        "dovk:ZARVOTAVIKHelp", "dovk:endZARVOTAVIKhelp", "Help", "endAboutPlugInGroup",
                        &dovkZarvoTavikHelp, nullptr, &gHelpMenuItem},
                       menuBar, icon);
}

// Registers dovkAVContextMenuAdditionProc for the "Page" context menu, with the search record as
// its client data, and registers the how-to panel under the shared title.
HostBool dovkAddToMenuContext(HostBitmap icon) {
  return dovkFramed<HostBool>("dovkAddToMenuContext", 0, "Failed to add ZARVOTAVIK to Context menu",
                              [&]() -> HostBool {
                                hostCall<RegisterContextMenuAddition>(hostCall<AtomFromString>("Page"),
                                                                      &dovkAVContextMenuAdditionProc,
                                                                      static_cast<void*>(&searchInformation));
                                HostText title = hostCall<TextFromString>(kItemTitle, 0);
                                hostCall<RegisterHowToPanel>(hostCall<AtomFromString>("dovk:HowToPanel"),
                                                             "dovkVanto.html", icon, title, 1, 0, -1);
                                return 1;
                              });
}

// Places the search entry right after the item named "endFindGroup" by walking the menu index by
// index. For example, with 10 items and the anchor at index 3, the entry goes to 4 and the
// separator to 5.
void dovkAVContextMenuAdditionProc(HostAtom, HostMenu menu, void*, void* clientData) {
  HostMenuItem inHand = nullptr, newItem = nullptr, separator = nullptr;
  dovkFramed<int>(
      "dovkAVContextMenuAdditionProc", 0,
      "failed to insert ZARVOTAVIK-Search menu entry in Page context menu",
      [&]() -> int {
        std::int32_t count = hostCall<MenuItemCount>(menu);
        std::int32_t position = 0;
        inHand = hostCall<MenuItemByIndex>(menu, 0);
        // Each item is released before the next one is fetched. inHand is nulled in between so
        // that the failure handler cannot release the same item twice.
        while (position < count) {
          const char* name = hostCall<AtomText>(hostCall<MenuItemName>(inHand));
          if (name && std::strcmp(name, "endFindGroup") == 0) break;
          ++position;
          hostCall<ReleaseMenuItem>(inHand);
          inHand = nullptr;
          inHand = hostCall<MenuItemByIndex>(menu, position);
        }
        // This releases the anchor, or whatever was fetched at index count when no anchor was
        // found.
        if (inHand) hostCall<ReleaseMenuItem>(inHand);
        inHand = nullptr;
        // Without the anchor the entry goes at the end of the menu.
        if (position >= count) position = count - 1;

        // The global is overwritten with the newest context item each time this proc runs, and the
        // icon is loaded anew for it.
        newItem = gContextMenuItem = hostCall<NewMenuItem>(
            kItemTitle, "dovk:pgContextZARVOTAVIKSearch", nullptr, 0, 0, 0, dovkLoadToolIcon(), gExtensionId);
        hostCall<SetMenuItemExecute>(newItem, dovkMakeCallback(&dovkOpenNonModalDialog), clientData);
        hostCall<SetMenuItemEnabled>(newItem, dovkMakeCallback(&dovkMenuItemIsEnabled), nullptr);
        hostCall<AddMenuItem>(menu, newItem, position + 1);
        // Handles are nulled right after they are released, so the failure handler releases only
        // what this call still holds.
        hostCall<ReleaseMenuItem>(newItem);
        newItem = nullptr;

        separator = hostCall<NewMenuItem>("-", "dovk:endContextZARVOTAVIKgroup", nullptr, 1, 0, 0, nullptr,
                                          gExtensionId);
        hostCall<AddMenuItem>(menu, separator, position + 2);
        hostCall<ReleaseMenuItem>(separator);
        separator = nullptr;
        return 1;
      },
      [&] {
        // Only what this call holds: an item of an earlier menu was released there.
        if (newItem) hostCall<ReleaseMenuItem>(newItem);
        if (inHand) hostCall<ReleaseMenuItem>(inHand);
        if (separator) hostCall<ReleaseMenuItem>(separator);
      });
}

// Every notification gets the search record as its client data. They are registered in the order
// of the table.
HostBool dovkRegisterDocWatchers() {
  struct Watcher {
    std::int32_t notification;
    HostProc handler;
  };
  const Watcher watchers[] = {
      {kNotifyPDDocDidOpen, hostProc(&dovkPDDocDidOpen)},
      {kNotifyUnnamed59, hostProc(&dovkIgnoreNotification)},
      {kNotifyAVDocDidOpen, hostProc(&dovkAVDocDidOpen)},
      {kNotifyAVDocWillClose, hostProc(&dovkAVDocWillClose)},
      {kNotifyAVPageViewDidChangeEx, hostProc(&dovkAVPageViewDidChangeEx)},
  };
  return dovkFramed<HostBool>("dovkRegisterDocWatchers", 0, "Failed to register Document Watchers",
                              [&]() -> HostBool {
                                for (const Watcher& w : watchers) {
                                  hostCall<RegisterNotification>(w.notification, gExtensionId, w.handler,
                                                                 static_cast<void*>(&searchInformation));
                                }
                                return 1;
                              });
}

// The enabled callback is dovkMenuItemIsEnabled, which ignores the 8 it is given. The button is
// therefore enabled exactly when there is an active document.
HostBool dovkAddToolButton(SearchInformation* record) {
  return dovkFramed<HostBool>(
      "dovkAddToolButton", 0, "Failed to load ZarvoTavik tool icon", [&]() -> HostBool {
        HostBitmap icon = dovkLoadToolIcon();
        HostToolBar toolBar = hostCall<ToolBarByName>("File");
        // gToolButton is set before it is configured, so that unload can remove it even if a later
        // call here fails.
        gToolButton = hostCall<NewToolButton>(hostCall<AtomFromString>("dovkZARVOtavik"), icon, 1, 0);
        hostCall<SetButtonExecute>(gToolButton, dovkMakeCallback(&dovkOpenNonModalDialog),
                                   static_cast<void*>(record));
        hostCall<SetButtonEnabled>(gToolButton, dovkMakeCallback(&dovkMenuItemIsEnabled),
                                   reinterpret_cast<void*>(std::uintptr_t{8}));
        hostCall<SetButtonMarked>(gToolButton, dovkMakeCallback(&dovkToolButtonIsMarked), nullptr);
        hostCall<SetButtonHelpText>(gToolButton, kItemTitle);
        hostCall<SetButtonDisplayValue>(gToolButton, 3);
        hostCall<AddToolButton>(toolBar, gToolButton, 0, 0);
        return 1;
      });
}

// The record is reset before any registration, because every registered callback receives it as
// client data.
HostBool PluginInit() {
  return dovkFramed<HostBool>("PluginInit", 0, "Fatal error (exception) during Initialization",
                              []() -> HostBool {
                                // wxWidgets makes the PluginApp through the factory; its main loop never
                                // runs.
                                bool wxStarted = wxInitialize();
                                // Without a running wxWidgets (no display) no window can be made.
                                gViewerFrame = wxStarted ? new ViewerFrame : nullptr;
                                if (gViewerFrame) wxTheApp->SetTopWindow(gViewerFrame);

                                HostBool status = dovkInitializeSearchInfo(&searchInformation);
                                HostBitmap icon = dovkLoadToolIcon();
                                HostMenuBar menuBar = hostCall<MenuBarOfApp>();
                                // When the icon or the menu bar is missing, nothing is registered
                                // and the status of the record reset is returned.
                                if (status == 1 && icon && menuBar) {
                                  // Each step runs only if every step before it returned 1, so the
                                  // first failure leaves the later entries unregistered.
                                  status = dovkAddToMenuEdit(menuBar, icon);
                                  if (status == 1) status = dovkAddToMenuHelp(menuBar, icon);
                                  if (status == 1) status = dovkAddToMenuContext(icon);
                                  if (status == 1) status = dovkRegisterDocWatchers();
                                  if (status == 1) status = dovkAddToolButton(&searchInformation);
                                }
                                return status;
                              });
}

HostBool PluginUnload() {
  return dovkFramed<HostBool>("PluginUnload", 0, "Failed to cleanly unload ZarvoTavik plugin",
                              []() -> HostBool {
                                // What the last document left: its engine handles and its index copy.
                                dovkReleaseEngine(&searchInformation);
                                dovkDeleteTemporaryCopy(&searchInformation);
                                if (wxTheApp) wxUninitialize();
                                // gContextMenuItem holds only the latest item made by the
                                // context-menu proc, and stays null if the proc never ran.
                                for (HostMenuItem item : {gEditMenuItem, gHelpMenuItem, gContextMenuItem}) {
                                  if (item) hostCall<RemoveMenuItem>(item);
                                }
                                if (gToolButton) hostCall<RemoveToolButton>(gToolButton);
                                return 1;
                              });
}
