// The host's menus in the screen's menu bar: every host menu that holds
// items (the module's commands among them) shows as a menu of the bar, with
// its separators, disabled items and check marks; choosing an item there
// sends the module the item's menu command.

#include <string>

#include "HostState.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"

namespace hostapp {

namespace {

// What the bar shows of the host menus, as text: a change of any title,
// item, mark or state changes it.
std::string Signature(const std::vector<std::pair<std::string, QZHostMenu*>>& menus) {
  std::string s;
  for (const auto& [title, menu] : menus) {
    s += title;
    s += '\x01';
    for (const HostMenuItem& i : menu->items) {
      s += std::to_string(i.item) + (i.separator ? "-" : "") + (i.enabled ? "e" : "d") + (i.checked ? "c" : "") +
           i.title + '\x02';
    }
    s += '\x03';
  }
  return s;
}

OSStatus MenuBarClick(EventHandlerCallRef, EventRef event, void*) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return eventNotHandledErr;
  Point where{};
  if (GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where) != noErr)
    return eventNotHandledErr;
  WindowRef window = nullptr;
  if (FindWindow(where, &window) != inMenuBar) return eventNotHandledErr;
  host->SyncMenuBar();
  const SInt32 choice = MenuSelect(where);
  host->ChooseMenuBarItem(MenuID(SInt16(UInt32(choice) >> 16)), MenuItemIndex(choice & 0xFFFF));
  return noErr;
}

}  // namespace

void QZHost::SyncMenuBar() {
  State& s = *mState;
  std::vector<std::pair<std::string, QZHostMenu*>> shown;
  for (const std::string& title : StandardMenuTitles()) {
    QZHostMenu* m = StandardMenu(title);
    if (m != nullptr && !m->items.empty()) shown.emplace_back(title, m);
  }
  const std::string signature = Signature(shown);
  if (signature == s.menuBarSignature) return;
  s.menuBarSignature = signature;
  DropMenuBar();
  MenuID id = kHostMenuBarFirstID;
  for (const auto& [title, hostMenu] : shown) {
    unsigned char text[256];
    UTF8ToPascal(title, text, 255);
    MenuRef menu = ::NewMenu(id, text);
    if (menu == nullptr) continue;
    MenuItemIndex n = 0;
    for (const HostMenuItem& i : hostMenu->items) {
      ++n;
      if (i.separator) {
        static const unsigned char kSeparator[] = {2, '(', '-'};
        AppendMenu(menu, kSeparator);
        continue;
      }
      // The text is set apart from AppendMenu, which would read characters
      // of the title as item attributes.
      static const unsigned char kBlank[] = {1, ' '};
      AppendMenu(menu, kBlank);
      UTF8ToPascal(i.title, text, 255);
      SetMenuItemText(menu, n, text);
      if (!i.enabled) DisableMenuItem(menu, n);
      CheckMenuItem(menu, n, i.checked);
    }
    InsertMenu(menu, 0);
    s.menuBar.emplace_back(menu, hostMenu);
    ++id;
  }
  DrawMenuBar();
}

void QZHost::DropMenuBar() {
  State& s = *mState;
  MenuID id = kHostMenuBarFirstID;
  for (const auto& entry : s.menuBar) {
    // A menu that someone took out of the bar with ClearMenuBar is gone.
    if (GetMenuHandle(id) == entry.first) {
      DeleteMenu(id);
      ::DisposeMenu(entry.first);
    }
    ++id;
  }
  s.menuBar.clear();
}

bool QZHost::ChooseMenuBarItem(MenuID menu, MenuItemIndex item) {
  State& s = *mState;
  const SInt32 index = SInt32(menu) - kHostMenuBarFirstID;
  if (index < 0 || index >= SInt32(s.menuBar.size()) || item < 1) return false;
  QZHostMenu* hostMenu = s.menuBar[size_t(index)].second;
  if (!IsMenu(hostMenu) || item > hostMenu->items.size()) return false;
  const HostMenuItem chosen = hostMenu->items[item - 1];
  if (chosen.separator || !chosen.enabled) return false;
  SendCommand(UInt16(chosen.item));
  return true;
}

void QZHost::InstallMenuBarHandler() {
  static const EventTypeSpec kDown[] = {{kEventClassMouse, kEventMouseDown}};
  InstallApplicationEventHandler(MenuBarClick, 1, kDown, nullptr, nullptr);
}

}  // namespace hostapp
