// Start-up and unload: wxWidgets inside the host, the search record, and the
// plug-in's menu items, context-menu entry, How-To panel, notification
// handlers and tool button.
#pragma once

#include "host_api.h"
#include "search_record.h"

extern HostMenuItem gEditMenuItem;
extern HostMenuItem gHelpMenuItem;
extern HostMenuItem gContextMenuItem;
extern HostToolButton gToolButton;

HostBool PluginInit();
HostBool PluginUnload();

HostBool dovkAddToMenuEdit(HostMenuBar menuBar, HostBitmap icon);
HostBool dovkAddToMenuHelp(HostMenuBar menuBar, HostBitmap icon);
HostBool dovkAddToMenuContext(HostBitmap icon);
HostBool dovkRegisterDocWatchers();
HostBool dovkAddToolButton(SearchInformation* record);

HostBool dovkMenuItemIsEnabled(void* clientData);
HostBool dovkToolButtonIsMarked(void* clientData);
void dovkAVContextMenuAdditionProc(HostAtom menuName, HostMenu menu, void* menuData, void* clientData);
