// The Menu Manager stand-in: menus as objects with their items, a menu list
// in insertion order, and the alert parameters of ParamText.

#include "toolbox/Menus.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

struct MenuItemRec {
  std::string text;      // Mac Roman bytes, at most 255
  bool enabled = true;
  bool separator = false;
  UInt8 mark = noMark;
  UInt8 cmd = 0;
  UInt8 icon = 0;
  UInt8 style = 0;
};

struct OpaqueMenuRef {
  MenuID id = 0;
  std::string title;
  bool enabled = true;
  std::vector<MenuItemRec> items;
};

namespace {

// Style bits of item styles (QuickDraw's).
constexpr UInt8 kBold = 1, kItalic = 2, kUnderline = 4, kOutline = 8, kShadow = 16;
constexpr UInt16 kMaxItems = 32767;

struct MenuList {
  std::vector<MenuRef> menus;   // the menu bar, in order, then submenus
  MenuRef help = nullptr;
};

MenuList& List() {
  static MenuList list;
  return list;
}

std::string FromPascal(ConstStr255Param p) {
  if (p == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void ToPascal(const std::string& s, Str255 out) {
  const size_t n = std::min<size_t>(s.size(), 255);
  out[0] = UInt8(n);
  std::memcpy(out + 1, s.data(), n);
}

bool InList(MenuRef menu) {
  const auto& menus = List().menus;
  return std::find(menus.begin(), menus.end(), menu) != menus.end();
}

MenuItemRec* Item(MenuRef menu, MenuItemIndex item) {
  if (menu == nullptr || item < 1 || item > menu->items.size()) return nullptr;
  return &menu->items[item - 1];
}

// Splits item text at ';' and Return and reads the metacharacters of each
// item.  A metacharacter that takes a character ('^', '!', '<', '/') at the
// very end of an item takes none.
std::vector<MenuItemRec> ParseItems(ConstStr255Param data) {
  std::vector<MenuItemRec> items;
  if (data == nullptr) return items;
  const std::string text = FromPascal(data);
  MenuItemRec current;
  auto finish = [&]() {
    if (!current.text.empty()) {
      if (current.text == "-") {
        current.separator = true;
        current.enabled = false;
      }
      items.push_back(current);
    }
    current = MenuItemRec();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hasNext = i + 1 < text.size() && text[i + 1] != ';' && text[i + 1] != '\r';
    switch (c) {
      case ';':
      case '\r':
        finish();
        break;
      case '(':
        current.enabled = false;
        break;
      case '^':
        if (hasNext) current.icon = UInt8(UInt8(text[++i]) - UInt8('0'));
        break;
      case '!':
        if (hasNext) current.mark = UInt8(text[++i]);
        break;
      case '/':
        if (hasNext) current.cmd = UInt8(text[++i]);
        break;
      case '<':
        if (hasNext) {
          switch (text[++i]) {
            case 'B': current.style |= kBold; break;
            case 'I': current.style |= kItalic; break;
            case 'U': current.style |= kUnderline; break;
            case 'O': current.style |= kOutline; break;
            case 'S': current.style |= kShadow; break;
            default: break;
          }
        }
        break;
      default:
        current.text.push_back(c);
        break;
    }
  }
  finish();
  return items;
}

void InsertItems(MenuRef menu, ConstStr255Param data, size_t at) {
  if (menu == nullptr) return;
  std::vector<MenuItemRec> items = ParseItems(data);
  const size_t room = kMaxItems > menu->items.size() ? kMaxItems - menu->items.size() : 0;
  if (items.size() > room) items.resize(room);
  at = std::min(at, menu->items.size());
  menu->items.insert(menu->items.begin() + std::ptrdiff_t(at), items.begin(), items.end());
}

struct AlertState {
  Str255 params[4] = {{0}, {0}, {0}, {0}};
  std::deque<SInt16> answers;
};

AlertState& Alerts() {
  static AlertState state;
  return state;
}

}  // namespace

MenuRef NewMenu(MenuID menuID, ConstStr255Param menuTitle) {
  MenuRef menu = new (std::nothrow) OpaqueMenuRef;
  if (menu == nullptr) return nullptr;
  menu->id = menuID;
  menu->title = FromPascal(menuTitle);
  return menu;
}

void DisposeMenu(MenuRef menu) {
  if (menu == nullptr) return;
  auto& menus = List().menus;
  menus.erase(std::remove(menus.begin(), menus.end(), menu), menus.end());
  if (List().help == menu) List().help = nullptr;
  delete menu;
}

void InsertMenu(MenuRef menu, MenuID beforeID) {
  if (menu == nullptr || InList(menu) || GetMenuHandle(menu->id) != nullptr) return;
  auto& menus = List().menus;
  auto before = menus.end();
  if (beforeID != 0 && beforeID != -1) {
    before = std::find_if(menus.begin(), menus.end(), [&](MenuRef m) { return m->id == beforeID; });
  }
  menus.insert(before, menu);
}

void DeleteMenu(MenuID menuID) {
  auto& menus = List().menus;
  menus.erase(std::remove_if(menus.begin(), menus.end(), [&](MenuRef m) { return m->id == menuID; }),
              menus.end());
}

MenuHandle GetMenuHandle(MenuID menuID) {
  for (MenuRef m : List().menus)
    if (m->id == menuID) return m;
  return nullptr;
}

MenuID GetMenuID(MenuRef menu) { return menu ? menu->id : 0; }

void GetMenuTitle(MenuRef menu, Str255 title) {
  if (title == nullptr) return;
  ToPascal(menu ? menu->title : std::string(), title);
}

void AppendMenu(MenuRef menu, ConstStr255Param data) {
  if (menu != nullptr) InsertItems(menu, data, menu->items.size());
}

void InsertMenuItem(MenuRef menu, ConstStr255Param itemString, MenuItemIndex afterItem) {
  InsertItems(menu, itemString, afterItem);
}

void DeleteMenuItem(MenuRef menu, MenuItemIndex item) {
  if (Item(menu, item) != nullptr) menu->items.erase(menu->items.begin() + (item - 1));
}

void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStr255Param itemString) {
  MenuItemRec* i = Item(menu, item);
  if (i != nullptr) i->text = FromPascal(itemString);
}

void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 itemString) {
  if (itemString == nullptr) return;
  const MenuItemRec* i = Item(menu, item);
  ToPascal(i ? i->text : std::string(), itemString);
}

UInt16 CountMenuItems(MenuRef menu) { return menu ? UInt16(menu->items.size()) : 0; }

void EnableMenuItem(MenuRef menu, MenuItemIndex item) {
  if (item == 0) {
    if (menu) menu->enabled = true;
  } else if (MenuItemRec* i = Item(menu, item)) {
    i->enabled = true;
  }
}

void DisableMenuItem(MenuRef menu, MenuItemIndex item) {
  if (item == 0) {
    if (menu) menu->enabled = false;
  } else if (MenuItemRec* i = Item(menu, item)) {
    i->enabled = false;
  }
}

Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item) {
  if (item == 0) return menu && menu->enabled;
  const MenuItemRec* i = Item(menu, item);
  return i != nullptr && i->enabled;
}

void SetItemMark(MenuRef menu, MenuItemIndex item, SInt16 markChar) {
  if (MenuItemRec* i = Item(menu, item)) i->mark = UInt8(markChar);
}

void GetItemMark(MenuRef menu, MenuItemIndex item, SInt16* markChar) {
  if (markChar == nullptr) return;
  const MenuItemRec* i = Item(menu, item);
  *markChar = i ? i->mark : 0;
}

void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked) {
  SetItemMark(menu, item, checked ? checkMark : noMark);
}

void GetItemCmd(MenuRef menu, MenuItemIndex item, SInt16* cmdChar) {
  if (cmdChar == nullptr) return;
  const MenuItemRec* i = Item(menu, item);
  *cmdChar = i ? i->cmd : 0;
}

void GetItemIcon(MenuRef menu, MenuItemIndex item, SInt16* iconIndex) {
  if (iconIndex == nullptr) return;
  const MenuItemRec* i = Item(menu, item);
  *iconIndex = i ? i->icon : 0;
}

void GetItemStyle(MenuRef menu, MenuItemIndex item, UInt8* style) {
  if (style == nullptr) return;
  const MenuItemRec* i = Item(menu, item);
  *style = i ? i->style : 0;
}

Boolean IsMenuItemSeparator(MenuRef menu, MenuItemIndex item) {
  const MenuItemRec* i = Item(menu, item);
  return i != nullptr && i->separator;
}

OSStatus HMGetHelpMenu(MenuRef* outHelpMenu, MenuItemIndex* outFirstCustomItemIndex) {
  MenuList& list = List();
  if (list.help == nullptr) {
    static const unsigned char kTitle[] = "\4Help";
    MenuRef help = NewMenu(kHMHelpMenuID, kTitle);
    if (help == nullptr) return -108;  // memFullErr
    list.help = help;
    list.menus.push_back(help);
  }
  if (outHelpMenu) *outHelpMenu = list.help;
  if (outFirstCustomItemIndex) *outFirstCustomItemIndex = MenuItemIndex(list.help->items.size() + 1);
  return 0;
}

void ClearMenuBar() {
  MenuList& list = List();
  std::vector<MenuRef> menus;
  menus.swap(list.menus);
  list.help = nullptr;
  for (MenuRef m : menus) delete m;
}

void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2,
               ConstStr255Param param3) {
  const ConstStr255Param params[4] = {param0, param1, param2, param3};
  for (int i = 0; i < 4; ++i)
    if (params[i] != nullptr) std::memcpy(Alerts().params[i], params[i], size_t(params[i][0]) + 1);
}

void GetParamText(SInt16 index, Str255 text) {
  if (text == nullptr) return;
  if (index < 0 || index > 3) {
    text[0] = 0;
    return;
  }
  const unsigned char* p = Alerts().params[index];
  std::memcpy(text, p, size_t(p[0]) + 1);
}

namespace tbtest {

void QueueAlertAnswer(SInt16 item) { Alerts().answers.push_back(item); }

SInt16 NextAlertAnswer() {
  auto& answers = Alerts().answers;
  if (answers.empty()) return 1;
  const SInt16 item = answers.front();
  answers.pop_front();
  return item;
}

void ResetAlertKnobs() {
  Alerts().answers.clear();
  for (auto& p : Alerts().params) p[0] = 0;
}

}  // namespace tbtest
