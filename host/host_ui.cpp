// The host's user interface: alerts, menus and their items, context menus,
// tool bars and buttons, How-To panels and notification registration.
#include <algorithm>

#include "host_objects.h"

namespace tavik::host {

// --- Object store -----------------------------------------------------------------
HostMenu ViewerHost::Impl::newMenu(const std::string& name,
                                   std::vector<std::pair<std::string, std::string>> entries) {
  // The menu record belongs to the menus store and starts with no handles. It is not put on the
  // menu bar, so findMenu and findItem never see it or its items. Each (title, name) pair becomes
  // a new item whose parent is this menu, kept in the given order.
  menus.push_back(std::make_unique<HostMenuRec>());
  HostMenu menu = menus.back().get();
  menu->name = name;
  for (const auto& [title, itemName] : entries) {
    HostMenuItem item = newItem(title, itemName);
    item->parent = menu;
    menu->items.push_back(item);
  }
  return menu;
}

// The item belongs to the items store and starts with no parent and no handles. The caller must
// link it into a menu itself.
HostMenuItem ViewerHost::Impl::newItem(const std::string& title, const std::string& name) {
  items.push_back(std::make_unique<HostMenuItemRec>());
  HostMenuItem item = items.back().get();
  item->title = title;
  item->name = name;
  return item;
}

// Only menus on the menu bar are searched, bar order first and item order second, so the first
// item with a duplicate name wins. Items of context menus and detached items are not found.
HostMenuItem ViewerHost::Impl::findItem(const std::string& name) const {
  for (HostMenu menu : menuBar.menus) {
    for (HostMenuItem item : menu->items) {
      if (item->name == name) return item;
    }
  }
  return nullptr;
}

// Only menus on the menu bar are searched, and the first one with a matching name wins.
HostMenu ViewerHost::Impl::findMenu(const std::string& name) const {
  for (HostMenu menu : menuBar.menus) {
    if (menu->name == name) return menu;
  }
  return nullptr;
}

// Every tool bar record in the store is searched, and the first one with a matching name wins.
HostToolBar ViewerHost::Impl::findToolBar(const std::string& name) const {
  for (const auto& bar : toolBars) {
    if (bar->name == name) return bar.get();
  }
  return nullptr;
}

// Only buttons already added to a bar are searched, so a button made by onNewToolButton but never
// added is not found.
HostToolButton ViewerHost::Impl::findButton(const std::string& name) const {
  for (const auto& bar : toolBars) {
    for (HostToolButton b : bar->buttons) {
      if (b->name == name) return b;
    }
  }
  return nullptr;
}

namespace {

// For example, title Open and name OpenFile give "Open" (OpenFile) with the quotes, for log notes.
std::string itemLabel(HostMenuItem item) { return "\"" + item->title + "\" (" + item->name + ")"; }

// This removes every occurrence of the item from its parent's list and clears the link. An item
// with no parent is left as it is.
void detach(HostMenuItem item) {
  if (!item->parent) return;
  auto& v = item->parent->items;
  v.erase(std::remove(v.begin(), v.end(), item), v.end());
  item->parent = nullptr;
}

// --- AcroView: alerts and the application ---------------------------------------
void onAlertNote(const char* message) { enter<hostentry::AlertNote>().alert(textOf(message)); }
// The host's answer is passed back to the plug-in unchanged.
std::int32_t onAlertWithParams(HostAlertParams* params) {
  return enter<hostentry::AlertWithParams>().alertWithParams(params);
}
HostAVDoc onActiveDocument() { return enter<hostentry::ActiveDocument>().activeDocument(); }
// The answer is null when the configuration has no menu bar. The menu lookups below then return
// null for that null bar.
HostMenuBar onMenuBarOfApp() {
  ViewerHost& host = enter<hostentry::MenuBarOfApp>();
  return host.config().hasMenuBar ? &host.impl().menuBar : nullptr;
}

// Registrations are only appended, so registering the same handler twice makes notify call it
// twice.
void onRegisterNotification(std::int32_t notification, std::uint32_t extensionId, HostProc handler,
                            void* clientData) {
  ViewerHost& host = enter<hostentry::RegisterNotification>();
  host.addRegistration({notification, extensionId, handler, clientData});
  host.note("host: notification " + std::to_string(notification) + " registered");
}

// --- AcroView: menus -------------------------------------------------------------
HostMenu onMenuByName(HostMenuBar bar, const char* name) {
  // A found menu gains one handle, which the caller must give back through onReleaseMenu;
  // unreleasedMenus sums these counts. Nothing is counted when the bar is null or the name is
  // unknown.
  ViewerHost& host = enter<hostentry::MenuByName>();
  if (!bar) return nullptr;
  HostMenu menu = host.impl().findMenu(textOf(name));
  if (menu) ++menu->handles;
  return menu;
}

HostMenuItem onMenuItemByName(HostMenuBar bar, const char* name) {
  // This works like onMenuByName, but for items: each item handed out is counted until
  // onReleaseMenuItem.
  ViewerHost& host = enter<hostentry::MenuItemByName>();
  if (!bar) return nullptr;
  HostMenuItem item = host.impl().findItem(textOf(name));
  if (item) ++item->handles;
  return item;
}

void onReleaseMenu(HostMenu menu) {
  // Releasing a menu too often is only noted. The count stays negative and lowers the sum that
  // unreleasedMenus reports.
  ViewerHost& host = enter<hostentry::ReleaseMenu>();
  if (menu && --menu->handles < 0) host.note("host: menu " + menu->name + " released once too often");
}

std::int32_t onMenuItemCount(HostMenu menu) {
  enter<hostentry::MenuItemCount>();
  // A null menu counts as having no items.
  return menu ? static_cast<std::int32_t>(menu->items.size()) : 0;
}

HostMenuItem onMenuItemByIndex(HostMenu menu, std::int32_t index) {
  enter<hostentry::MenuItemByIndex>();
  // Valid indexes run from 0 to size - 1. Anything outside that, or a null menu, gives null with
  // no handle counted.
  if (!menu || index < 0 || index >= static_cast<std::int32_t>(menu->items.size())) return nullptr;
  HostMenuItem item = menu->items[static_cast<std::size_t>(index)];
  ++item->handles;
  return item;
}

std::int32_t onIndexOfMenuItem(HostMenu menu, HostMenuItem item) {
  enter<hostentry::IndexOfMenuItem>();
  // The answer is the position of the first occurrence, or -1 when the menu or item is null or the
  // item is not in the menu.
  if (!menu || !item) return -1;
  auto it = std::find(menu->items.begin(), menu->items.end(), item);
  return it == menu->items.end() ? -1 : static_cast<std::int32_t>(it - menu->items.begin());
}

void onAddMenuItem(HostMenu menu, HostMenuItem item, std::int32_t position) {
  ViewerHost& host = enter<hostentry::AddMenuItem>();
  if (!menu || !item) return;
  // Detaching before the clamp below means the size no longer counts this item, so an item moved
  // within its own menu is not listed twice. For example, moving the last of three items to
  // position 5 leaves two items, so it goes in at 2; a negative position inserts at 0.
  detach(item);
  // A position past the end appends.
  auto at = std::clamp<std::int32_t>(position, 0, static_cast<std::int32_t>(menu->items.size()));
  menu->items.insert(menu->items.begin() + at, item);
  item->parent = menu;
  host.note("host: menu " + menu->name + ": added " + itemLabel(item) + " at " + std::to_string(at));
}

HostMenuItem onNewMenuItem(const char* title, const char* name, HostMenu subMenu, std::int32_t f4,
                           std::int32_t f5, std::int32_t f6, HostBitmap icon, std::uint32_t extensionId) {
  // The new item starts with one handle, for the caller, and is in no menu until onAddMenuItem
  // links it. Its first flag is 1 when it has a submenu, and f4 to f6 follow unchanged.
  ViewerHost& host = enter<hostentry::NewMenuItem>();
  HostMenuItem item = host.impl().newItem(textOf(title), textOf(name));
  item->subMenu = subMenu;
  item->flags = {subMenu ? 1 : 0, f4, f5, f6};
  item->icon = icon;
  item->extensionId = extensionId;
  item->handles = 1;
  return item;
}

void onReleaseMenuItem(HostMenuItem item) {
  // An item released too often is only noted, as with menus.
  ViewerHost& host = enter<hostentry::ReleaseMenuItem>();
  if (item && --item->handles < 0) host.note("host: item " + itemLabel(item) + " released once too often");
}

void onRemoveMenuItem(HostMenuItem item) {
  // The item only leaves its menu. Its record and handle count stay in the store, and an item that
  // was in no menu is logged as coming from no menu.
  ViewerHost& host = enter<hostentry::RemoveMenuItem>();
  if (!item) return;
  std::string from = item->parent ? item->parent->name : std::string("no menu");
  detach(item);
  host.note("host: removed " + itemLabel(item) + " from " + from);
}

HostAtom onMenuItemName(HostMenuItem item) {
  ViewerHost& host = enter<hostentry::MenuItemName>();
  // A null item gives the null atom.
  return item ? host.atom(item->name) : kHostNullAtom;
}

void onSetMenuItemExecute(HostMenuItem item, HostCallback proc, void* data) {
  enter<hostentry::SetMenuItemExecute>();
  // The comma operator sets both fields together. A null item is ignored, and a null procedure
  // clears the one set before.
  if (item) item->execute = proc, item->executeData = data;
}

void onSetMenuItemEnabled(HostMenuItem item, HostCallback proc, void* data) {
  enter<hostentry::SetMenuItemEnabled>();
  if (item) item->enabled = proc, item->enabledData = data;
}

// With no enabled procedure the command counts as enabled; otherwise any nonzero result means
// enabled.
bool runEnabled(HostCallback proc, void* data) {
  return !proc || reinterpret_cast<HostComputeFn>(proc)(data) != 0;
}

// The note is written even when nothing runs. Here, unlike runCommand, there is no guarded
// wrapper, so a raise from either procedure reaches the caller.
void onExecuteMenuItem(HostMenuItem item) {
  ViewerHost& host = enter<hostentry::ExecuteMenuItem>();
  if (!item) return;
  host.note("host: execute " + itemLabel(item));
  if (item->execute && runEnabled(item->enabled, item->enabledData)) {
    reinterpret_cast<HostExecuteFn>(item->execute)(item->executeData);
  }
}

// --- AcroView: tool bars -----------------------------------------------------------
HostToolBar onToolBarByName(const char* name) {
  // Tool bars have no handle counting; an unknown name gives null.
  return enter<hostentry::ToolBarByName>().impl().findToolBar(textOf(name));
}

HostToolButton onNewToolButton(HostAtom name, HostBitmap icon, std::int32_t f3, std::int32_t f4) {
  // The button goes into the store but onto no bar. Its name is the atom's text, and f3 and f4 are
  // kept unchanged as its flags.
  ViewerHost& host = enter<hostentry::NewToolButton>();
  host.impl().buttons.push_back(std::make_unique<HostToolButtonRec>());
  HostToolButton b = host.impl().buttons.back().get();
  b->name = host.atomText(name);
  b->icon = icon;
  b->flags = {f3, f4};
  return b;
}

void onAddToolButton(HostToolBar bar, HostToolButton button, std::int32_t, std::int32_t) {
  // Both position arguments are ignored and the button is appended. Adding it twice lists it
  // twice, and the note shows the help text set so far.
  ViewerHost& host = enter<hostentry::AddToolButton>();
  if (!bar || !button) return;
  bar->buttons.push_back(button);
  host.note("host: tool bar " + bar->name + ": added button " + button->name + " (help text \"" +
            button->helpText + "\")");
}

void onRemoveToolButton(HostToolButton button) {
  // The button is taken off every bar that lists it, with one note for each bar. Its record stays
  // in the store.
  ViewerHost& host = enter<hostentry::RemoveToolButton>();
  if (!button) return;
  for (const auto& bar : host.impl().toolBars) {
    auto& v = bar->buttons;
    if (std::find(v.begin(), v.end(), button) != v.end()) {
      v.erase(std::remove(v.begin(), v.end(), button), v.end());
      host.note("host: removed button " + button->name + " from tool bar " + bar->name);
    }
  }
}

void onSetButtonExecute(HostToolButton b, HostCallback proc, void* data) {
  enter<hostentry::SetButtonExecute>();
  // Each of these setters ignores a null button and simply replaces the stored value.
  if (b) b->execute = proc, b->executeData = data;
}
void onSetButtonEnabled(HostToolButton b, HostCallback proc, void* data) {
  enter<hostentry::SetButtonEnabled>();
  if (b) b->enabled = proc, b->enabledData = data;
}
void onSetButtonMarked(HostToolButton b, HostCallback proc, void* data) {
  enter<hostentry::SetButtonMarked>();
  if (b) b->marked = proc, b->markedData = data;
}
void onSetButtonHelpText(HostToolButton b, const char* text) {
  enter<hostentry::SetButtonHelpText>();
  if (b) b->helpText = textOf(text);
}
void onSetButtonDisplayValue(HostToolButton b, std::int32_t value) {
  enter<hostentry::SetButtonDisplayValue>();
  // The display value is stored as the button's label priority.
  if (b) b->labelPriority = value;
}

// --- AcroView: panels and context menus ------------------------------------------
void onRegisterHowToPanel(HostAtom panel, const char* page, HostBitmap icon, HostText title, std::int32_t f5,
                          std::int32_t f6, std::int32_t f7) {
  ViewerHost& host = enter<hostentry::RegisterHowToPanel>();
  // The panel's name comes from the atom's text, and its title is empty when no text handle is
  // given. The icon is recorded both as present or absent and as the handle itself, and f5 to f7
  // are kept unchanged.
  PanelInfo p{host.atomText(panel), textOf(page), title ? title->text : std::string(),
              icon != nullptr,      icon,         {f5, f6, f7}};
  host.addPanel(p);
  host.note("host: How-To panel " + p.name + ": page " + p.page + ", title \"" + p.title + "\"");
}

void onRegisterContextMenuAddition(HostAtom menuName, HostContextMenuFn proc, void* data) {
  ViewerHost& host = enter<hostentry::RegisterContextMenuAddition>();
  // Additions are kept by the text of the menu name. buildContextMenu calls only those whose name
  // equals the kind it builds.
  host.addContextAddition({host.atomText(menuName), proc, data});
  host.note("host: context-menu addition registered for the " + host.atomText(menuName) + " menu");
}

// Each item becomes one ItemInfo snapshot, in menu order, with its flags copied.
std::vector<ItemInfo> describe(const std::vector<HostMenuItem>& items) {
  std::vector<ItemInfo> out;
  for (HostMenuItem i : items) {
    out.push_back({i->name, i->title, i->icon != nullptr, i->icon, i->execute != nullptr,
                   i->enabled != nullptr, i->extensionId, i->executeData, i->enabledData, i->flags});
  }
  return out;
}

}  // namespace

// Each entry is written to its own table and selector slot. Slots not listed here keep whatever
// they held.
void installViewEntries(std::vector<std::vector<HostProc>>& tables) {
  using namespace hostentry;
  install<AlertNote>(tables, onAlertNote);
  install<AlertWithParams>(tables, onAlertWithParams);
  install<ActiveDocument>(tables, onActiveDocument);
  install<MenuBarOfApp>(tables, onMenuBarOfApp);
  install<RegisterNotification>(tables, onRegisterNotification);
  install<MenuByName>(tables, onMenuByName);
  install<MenuItemByName>(tables, onMenuItemByName);
  install<ReleaseMenu>(tables, onReleaseMenu);
  install<MenuItemCount>(tables, onMenuItemCount);
  install<MenuItemByIndex>(tables, onMenuItemByIndex);
  install<IndexOfMenuItem>(tables, onIndexOfMenuItem);
  install<AddMenuItem>(tables, onAddMenuItem);
  install<NewMenuItem>(tables, onNewMenuItem);
  install<ReleaseMenuItem>(tables, onReleaseMenuItem);
  install<RemoveMenuItem>(tables, onRemoveMenuItem);
  install<MenuItemName>(tables, onMenuItemName);
  install<SetMenuItemExecute>(tables, onSetMenuItemExecute);
  install<SetMenuItemEnabled>(tables, onSetMenuItemEnabled);
  install<ExecuteMenuItem>(tables, onExecuteMenuItem);
  install<ToolBarByName>(tables, onToolBarByName);
  install<NewToolButton>(tables, onNewToolButton);
  install<AddToolButton>(tables, onAddToolButton);
  install<RemoveToolButton>(tables, onRemoveToolButton);
  install<SetButtonExecute>(tables, onSetButtonExecute);
  install<SetButtonEnabled>(tables, onSetButtonEnabled);
  install<SetButtonMarked>(tables, onSetButtonMarked);
  install<SetButtonHelpText>(tables, onSetButtonHelpText);
  install<SetButtonDisplayValue>(tables, onSetButtonDisplayValue);
  install<RegisterHowToPanel>(tables, onRegisterHowToPanel);
  install<RegisterContextMenuAddition>(tables, onRegisterContextMenuAddition);
}

// --- Scripting: menus, context menus, tool bars, notifications ---------------------
std::vector<std::string> ViewerHost::menuNames() const {
  std::vector<std::string> out;
  // Names come in menu-bar order.
  for (HostMenu m : impl_->menuBar.menus) out.push_back(m->name);
  return out;
}

std::vector<ItemInfo> ViewerHost::menuItems(const std::string& menu) const {
  // An unknown menu, or one not on the menu bar, gives an empty list.
  HostMenu m = impl_->findMenu(menu);
  return m ? describe(m->items) : std::vector<ItemInfo>{};
}

std::optional<bool> ViewerHost::menuItemEnabled(const std::string& itemName) {
  // The answer is empty both for an unknown item and when the enabled procedure raises, because
  // guarded catches the raise before enabled is set.
  HostMenuItem item = impl_->findItem(itemName);
  if (!item) return std::nullopt;
  std::optional<bool> enabled;
  guarded("enabled procedure", [&] { enabled = runEnabled(item->enabled, item->enabledData); });
  return enabled;
}

bool ViewerHost::runCommand(const std::string& label, HostCallback execute, void* executeData,
                            HostCallback enabled, void* enabledData) {
  // The result is false when there is no execute procedure, after unloading, when the command is
  // disabled, or when the enabled procedure raises. ran is set before the execute call, so a raise
  // inside execute still returns true.
  if (!execute || unloaded_) return false;
  bool ran = false;
  guarded(label.c_str(), [&] {
    if (!runEnabled(enabled, enabledData)) {
      note("host: " + label + " is disabled");
      return;
    }
    note("host: execute " + label);
    ran = true;
    reinterpret_cast<HostExecuteFn>(execute)(executeData);
  });
  return ran;
}

bool ViewerHost::executeMenuItem(const std::string& itemName) {
  // An unknown item returns false without calling anything.
  HostMenuItem item = impl_->findItem(itemName);
  return item &&
         runCommand(itemLabel(item), item->execute, item->executeData, item->enabled, item->enabledData);
}

std::vector<ItemInfo> ViewerHost::buildContextMenu(const std::string& kind) {
  // Only the Page kind starts with built-in entries. Other kinds start empty, and only registered
  // additions fill them.
  if (kind != "Page") return buildContextMenu(kind, {});
  return buildContextMenu(kind, {{"Hand Tool", "Hand"},
                                 {"Select Text", "SelectText"},
                                 {"-", "endToolGroup"},
                                 {"Find", "Find"},
                                 {"-", "endFindGroup"},
                                 {"Rotate Clockwise", "RotatePage"},
                                 {"Print...", "Print"}});
}

std::vector<ItemInfo> ViewerHost::buildContextMenu(
    const std::string& kind, const std::vector<std::pair<std::string, std::string>>& items) {
  // Every call makes a fresh menu record that stays in the store, and it replaces lastContextMenu,
  // so executeContextMenuItem acts on the latest build. Additions run only while dispatching; each
  // gets the kind's atom, the menu, null and its client data, and may add items through the menu
  // entries.
  HostMenu menu = impl_->newMenu(kind, items);
  impl_->lastContextMenu = menu;
  if (dispatching()) {
    for (const ContextAddition& a : contextAdditions_) {
      if (a.menuName != kind) continue;
      guarded("context-menu addition", [&] { a.proc(atom(kind), menu, nullptr, a.clientData); });
    }
  }
  std::string titles;
  // The titles are joined by commas, so the Page defaults begin with Hand Tool, Select Text, -.
  for (HostMenuItem i : menu->items) titles += (titles.empty() ? "" : ", ") + i->title;
  note("host: " + kind + " context menu: " + titles);
  return describe(menu->items);
}

bool ViewerHost::executeContextMenuItem(const std::string& itemName) {
  // Only the latest built context menu is searched, and the first item with the name runs. The
  // result is false when no menu has been built or no item matches.
  if (!impl_->lastContextMenu) return false;
  for (HostMenuItem item : impl_->lastContextMenu->items) {
    if (item->name == itemName) {
      return runCommand(itemLabel(item) + " of the context menu", item->execute, item->executeData,
                        item->enabled, item->enabledData);
    }
  }
  return false;
}

int ViewerHost::unreleasedItems() const {
  // Every item record is counted, including detached and context-menu items, and negative counts
  // from over-release reduce the total.
  int n = 0;
  for (const auto& i : impl_->items) n += i->handles;
  return n;
}

int ViewerHost::unreleasedMenus() const {
  int n = 0;
  for (const auto& m : impl_->menus) n += m->handles;
  return n;
}

// One snapshot per button comes back, in bar order, or an empty list for an unknown bar.
std::vector<ButtonInfo> ViewerHost::toolButtons(const std::string& toolbar) const {
  std::vector<ButtonInfo> out;
  HostToolBar bar = impl_->findToolBar(toolbar);
  if (!bar) return out;
  for (HostToolButton b : bar->buttons) {
    out.push_back({b->name, b->helpText, b->icon != nullptr, b->icon, b->execute != nullptr,
                   b->enabled != nullptr, b->marked != nullptr, b->executeData, b->enabledData, b->markedData,
                   b->labelPriority});
  }
  return out;
}

// This behaves like menuItemEnabled: the answer is empty for an unknown button or when the
// procedure raises.
std::optional<bool> ViewerHost::toolButtonEnabled(const std::string& name) {
  HostToolButton b = impl_->findButton(name);
  if (!b) return std::nullopt;
  std::optional<bool> r;
  guarded("enabled procedure", [&] { r = runEnabled(b->enabled, b->enabledData); });
  return r;
}

// A button with no marked procedure reads as false, not empty; only an unknown button or a raise
// gives an empty answer.
std::optional<bool> ViewerHost::toolButtonMarked(const std::string& name) {
  HostToolButton b = impl_->findButton(name);
  if (!b) return std::nullopt;
  std::optional<bool> r;
  guarded("marked procedure",
          [&] { r = b->marked && reinterpret_cast<HostComputeFn>(b->marked)(b->markedData) != 0; });
  return r;
}

bool ViewerHost::pressToolButton(const std::string& name) {
  HostToolButton b = impl_->findButton(name);
  // The label is "button " followed by the name, and an unknown button returns false.
  return b && runCommand("button " + name, b->execute, b->executeData, b->enabled, b->enabledData);
}

void ViewerHost::notify(std::int32_t notification, const std::function<void(HostProc, void*)>& call) {
  if (!dispatching()) return;
  // Copy: a handler may register further handlers.
  std::vector<Registration> regs = registrations_;
  // Handlers registered during this loop are not called in this round. Matching handlers run in
  // registration order, and a raise in one is caught by guarded, so the rest still run.
  for (const Registration& r : regs) {
    if (r.notification != notification) continue;
    guarded("notification handler", [&] { call(r.handler, r.clientData); });
  }
}

}  // namespace tavik::host
