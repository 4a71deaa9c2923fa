// The Menu Manager stand-in: menus as objects with their items, a menu list
// in insertion order, and the alert parameters of ParamText.

#include "toolbox/Menus.h"

#include <cstddef>

#include "toolbox/Icons.h"
#include "toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

// A plain record without a destructor: copies share iconHandle, and whoever drops an item for good
// must call DisposeItemIcon first.
struct MenuItemRec {
  std::string text;      // Mac Roman bytes, at most 255
  bool enabled = true;
  bool separator = false;
  UInt8 mark = noMark;
  // 0 means the item has no command key, and nothing is drawn for it.
  UInt8 cmd = 0;
  UInt8 icon = 0;
  UInt8 style = 0;
  TextEncoding encoding = 0;
  UInt8 iconType = 0;     // of iconHandle
  Handle iconHandle = nullptr;  // owned
};

// The object behind a MenuRef. It may exist without being in the menu list, which holds bare
// pointers to such objects.
struct OpaqueMenuRef {
  MenuID id = 0;
  std::string title;
  bool enabled = true;
  std::vector<MenuItemRec> items;
  bool hierarchical = false;  // put among the submenus (InsertMenu with -1)
  // Kept for GetMenuFont; LayOut and DrawOpenMenu measure and draw with the theme's menu item
  // font.
  SInt16 fontID = 0;
  UInt16 fontSize = 0;
  ~OpaqueMenuRef();
};

namespace {

// Disposes of an item's icon handle; a colour icon's table and data go
// with it.
void DisposeItemIcon(MenuItemRec& item) {
  Handle h = item.iconHandle;
  // Cleared before anything is freed, so the item never refers to a disposed handle and a second
  // call does nothing.
  item.iconHandle = nullptr;
  if (h == nullptr || !IsHandleValid(h)) return;
  // The block must reach as far as iconMaskData before the pixel map's table and the data handle
  // can be read from it.
  if (item.iconType == kMenuColorIconType && *h != nullptr &&
      GetHandleSize(h) >= Size(offsetof(CIcon, iconMaskData))) {
    CIconHandle icon = reinterpret_cast<CIconHandle>(h);
    Handle table = reinterpret_cast<Handle>((**icon).iconPMap.pmTable);
    Handle data = (**icon).iconData;
    if (table != nullptr && IsHandleValid(table)) DisposeHandle(table);
    // One handle standing in both fields is disposed of once.
    if (data != nullptr && data != table && IsHandleValid(data)) DisposeHandle(data);
  }
  // Comes last because the table and data handles are read out of this block.
  DisposeHandle(h);
}

}  // namespace

// Runs for each delete of a menu, in DisposeMenu and ClearMenuBar, and is what releases the icons
// of the items still present.
OpaqueMenuRef::~OpaqueMenuRef() {
  for (MenuItemRec& item : items) DisposeItemIcon(item);
}

namespace {

// Style bits of item styles (QuickDraw's).
constexpr UInt8 kBold = 1, kItalic = 2, kUnderline = 4, kOutline = 8, kShadow = 16;
// Keeps item numbers small enough for the low 16 bits of a menu result, as packed by Answer and
// MenuKey.
constexpr UInt16 kMaxItems = 32767;

struct MenuList {
  std::vector<MenuRef> menus;   // the menu bar, in order, then submenus
  // Also an entry of `menus`; DisposeMenu and ClearMenuBar reset it together with the list so that
  // it does not dangle.
  MenuRef help = nullptr;
};

MenuList& List() {
  static MenuList list;
  return list;
}

// The first byte is the length and the text follows without a terminator; a null pointer counts as
// an empty string.
std::string FromPascal(ConstStr255Param p) {
  if (p == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The length must fit one byte, so longer text is cut at 255 characters. No terminator is written.
void ToPascal(const std::string& s, Str255 out) {
  const size_t n = std::min<size_t>(s.size(), 255);
  out[0] = UInt8(n);
  std::memcpy(out + 1, s.data(), n);
}

// Compares the pointer itself, while GetMenuHandle looks for the ID.
bool InList(MenuRef menu) {
  const auto& menus = List().menus;
  return std::find(menus.begin(), menus.end(), menu) != menus.end();
}

// Items are numbered from 1. Item 0, which some calls use for the menu as a whole, gives null, as
// does a number past the end. The pointer lasts only until items are inserted or removed.
MenuItemRec* Item(MenuRef menu, MenuItemIndex item) {
  if (menu == nullptr || item < 1 || item > menu->items.size()) return nullptr;
  return &menu->items[item - 1];
}

// Splits item text at ';' and Return and reads the metacharacters of each
// item.  A metacharacter that takes a character ('^', '!', '<', '/') at the
// very end of an item takes none.
std::vector<MenuItemRec> ParseItems(ConstStr255Param data) {
  // For example "Open/O;(-;Quit/Q" gives Open with command key O, a disabled separator, and Quit
  // with command key Q.
  std::vector<MenuItemRec> items;
  if (data == nullptr) return items;
  const std::string text = FromPascal(data);
  MenuItemRec current;
  // Closes the current item. One without text is dropped along with its metacharacters, so ";;"
  // adds nothing; the record then starts afresh so that no attribute carries over to the next
  // item.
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
    // A separator does not count as a following character: in "Cut/;Copy" the '/' takes nothing
    // and the ';' still ends the item.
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
        // The character is taken as a digit: "^3" gives icon 3. The increment consumes it, so it
        // does not become part of the text.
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
          // Each '<' adds one style, so "<B<U" gives 1 | 4 = 5. An unknown letter is consumed
          // without effect.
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
  // The last item has no separator after it and is closed here.
  finish();
  return items;
}

// `at` counts the items that stay in front of the new ones, so a one-based "after item" number
// serves unchanged: 2 inserts behind the second item and 0 at the front.
void InsertItems(MenuRef menu, ConstStr255Param data, size_t at) {
  if (menu == nullptr) return;
  std::vector<MenuItemRec> items = ParseItems(data);
  // The comparison keeps the unsigned subtraction from wrapping when the menu is already full.
  const size_t room = kMaxItems > menu->items.size() ? kMaxItems - menu->items.size() : 0;
  // Items that do not fit are dropped from the end of the new batch; those already in the menu
  // stay.
  if (items.size() > room) items.resize(room);
  // A position past the end means appending.
  at = std::min(at, menu->items.size());
  menu->items.insert(menu->items.begin() + std::ptrdiff_t(at), items.begin(), items.end());
}

struct AlertState {
  // A zero length byte makes each parameter an empty Pascal string from the start.
  Str255 params[4] = {{0}, {0}, {0}, {0}};
  // Taken from the front by NextAlertAnswer, in the order they were queued.
  std::deque<SInt16> answers;
};

AlertState& Alerts() {
  static AlertState state;
  return state;
}

}  // namespace

// The new menu is in no list yet. It belongs to the caller until DisposeMenu, or ClearMenuBar once
// it has been inserted.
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
  // The menu leaves the list before it is deleted, so later walks over the list do not meet a
  // freed pointer.
  menus.erase(std::remove(menus.begin(), menus.end(), menu), menus.end());
  if (List().help == menu) List().help = nullptr;
  delete menu;
}

void InsertMenu(MenuRef menu, MenuID beforeID) {
  // Quietly ignores a menu that is already listed, or whose ID another listed menu has, which
  // keeps lookups by ID unambiguous at insertion.
  if (menu == nullptr || InList(menu) || GetMenuHandle(menu->id) != nullptr) return;
  auto& menus = List().menus;
  auto before = menus.end();
  // 0 and -1 both insert at the end, as does an ID that find_if does not find.
  if (beforeID != 0 && beforeID != -1) {
    before = std::find_if(menus.begin(), menus.end(), [&](MenuRef m) { return m->id == beforeID; });
  }
  // Set anew on each insertion; BarMenus leaves such menus out of the bar, while GetMenuHandle
  // still finds them.
  menu->hierarchical = beforeID == -1;
  menus.insert(before, menu);
}

// Only takes the menu out of the list. The object and its items live on and can be inserted again
// or disposed of.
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
  // A null menu writes an empty title, so the caller's buffer is set in either case.
  ToPascal(menu ? menu->title : std::string(), title);
}

void AppendMenu(MenuRef menu, ConstStr255Param data) {
  if (menu != nullptr) InsertItems(menu, data, menu->items.size());
}

void InsertMenuItem(MenuRef menu, ConstStr255Param itemString, MenuItemIndex afterItem) {
  InsertItems(menu, itemString, afterItem);
}

void DeleteMenuItem(MenuRef menu, MenuItemIndex item) {
  if (MenuItemRec* i = Item(menu, item)) {
    // Must come before the erase, which would drop the record and with it the only reference to
    // the icon handle.
    DisposeItemIcon(*i);
    menu->items.erase(menu->items.begin() + (item - 1));
  }
}

void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStr255Param itemString) {
  MenuItemRec* i = Item(menu, item);
  // The text is taken literally: metacharacters such as '/' stay in it, unlike in AppendMenu.
  // Mark, key, style and enabling are left as they were.
  if (i != nullptr) i->text = FromPascal(itemString);
}

void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 itemString) {
  if (itemString == nullptr) return;
  const MenuItemRec* i = Item(menu, item);
  ToPascal(i ? i->text : std::string(), itemString);
}

UInt16 CountMenuItems(MenuRef menu) { return menu ? UInt16(menu->items.size()) : 0; }

void EnableMenuItem(MenuRef menu, MenuItemIndex item) {
  // Item 0 stands for the whole menu; its flag is separate from those of the items, which keep
  // their own state.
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
  // Reports the item's own flag, even when the menu is disabled; Choosable is the test that
  // combines the two.
  const MenuItemRec* i = Item(menu, item);
  return i != nullptr && i->enabled;
}

void SetItemMark(MenuRef menu, MenuItemIndex item, SInt16 markChar) {
  // Only the low byte of the mark is kept.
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

void SetItemCmd(MenuRef menu, MenuItemIndex item, SInt16 cmdChar) {
  if (MenuItemRec* i = Item(menu, item)) i->cmd = cmdChar;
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

// Makes the help menu on the first call and hands out the same one afterwards, until it is
// disposed of or the bar is cleared.
OSStatus HMGetHelpMenu(MenuRef* outHelpMenu, MenuItemIndex* outFirstCustomItemIndex) {
  MenuList& list = List();
  if (list.help == nullptr) {
    // The octal escape is the Pascal length byte, 4 for the four letters.
    static const unsigned char kTitle[] = "\4Help";
    MenuRef help = NewMenu(kHMHelpMenuID, kTitle);
    if (help == nullptr) return -108;  // memFullErr
    list.help = help;
    // Put in the list directly, not through InsertMenu. Its place there does not matter, since
    // BarMenus moves it to the end.
    list.menus.push_back(help);
  }
  if (outHelpMenu) *outHelpMenu = list.help;
  // The number the next appended item will get: 1 while the menu is empty.
  if (outFirstCustomItemIndex) *outFirstCustomItemIndex = MenuItemIndex(list.help->items.size() + 1);
  return 0;
}

// Deletes every listed menu, submenus and the help menu included, so MenuRefs to them that callers
// still hold become invalid.
void ClearMenuBar() {
  MenuList& list = List();
  std::vector<MenuRef> menus;
  // Emptying the shared list first means it holds no deleted pointers while the menus go.
  menus.swap(list.menus);
  list.help = nullptr;
  for (MenuRef m : menus) delete m;
}

void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2,
               ConstStr255Param param3) {
  const ConstStr255Param params[4] = {param0, param1, param2, param3};
  // A null parameter leaves the earlier text in place, so a single one can be changed. The copy
  // takes the length byte plus the characters it counts.
  for (int i = 0; i < 4; ++i)
    if (params[i] != nullptr) std::memcpy(Alerts().params[i], params[i], size_t(params[i][0]) + 1);
}

void GetParamText(SInt16 index, Str255 text) {
  if (text == nullptr) return;
  // An index outside 0 to 3 gives an empty string.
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
  // With nothing queued the answer is item 1.
  if (answers.empty()) return 1;
  const SInt16 item = answers.front();
  answers.pop_front();
  return item;
}

void ResetAlertKnobs() {
  Alerts().answers.clear();
  // A zero length is enough to make the string empty; the old characters behind it are not read.
  for (auto& p : Alerts().params) p[0] = 0;
}

}  // namespace tbtest

// ---------------------------------------------------------------------------
// Menus from resources, pop-up menus and the menu bar

#include <deque>

#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/QDText.h"
#include "toolbox/ResourceTemplates.h"
#include "toolbox/Resources.h"
#include "toolbox/testing_events.h"
#include "ThemeInternal.h"

namespace {

struct MenuKnobs {
  // Shared by PopUpMenuSelect and MenuSelect: each takes one entry when there is one and then
  // opens no menu.
  std::deque<MenuItemIndex> answers;
  // One record for each menu answered, added by Answer; PopUpMenuSelect fills in the position and
  // item texts.
  std::vector<tbtest::PopUpRecord> shown;
  MenuID hilited = 0;
};

MenuKnobs& MKnobs() {
  // Never destroyed, so it stays usable while static destructors run.
  static auto* k = new MenuKnobs;
  return *k;
}

constexpr SInt16 kItemHeight = 18;
constexpr SInt16 kSeparatorHeight = 8;
constexpr SInt16 kMenuBarHeight = 22;

SInt16 ItemHeight(const MenuItemRec& item) { return item.separator ? kSeparatorHeight : kItemHeight; }

// The open menu's geometry: its frame (global) and each item's top.
struct MenuLayout {
  Rect frame{};
  // Runs parallel to the menu's items, so the items must not be added or removed while the layout
  // is in use.
  std::vector<SInt16> tops;  // global
};

// The width a colour icon of the item takes before its text (with the gap
// after it), 0 without one.
SInt16 ItemIconSpace(const MenuItemRec& item) {
  if (item.iconType != kMenuColorIconType || !item.iconHandle || !IsHandleValid(item.iconHandle) ||
      !*item.iconHandle || GetHandleSize(item.iconHandle) < Size(offsetof(CIcon, iconMaskData)))
    return 0;
  const Rect& b = (**reinterpret_cast<CIconHandle>(item.iconHandle)).iconPMap.bounds;
  const SInt32 w = SInt32(b.right) - b.left;
  // A 16 pixel wide icon takes 20. Widths outside 1 to 256 count as no icon, the same limits
  // PlotItemColorIcon applies.
  return w > 0 && w <= 256 ? SInt16(w + 4) : SInt16(0);
}

// Works out where the menu opens: wide enough for its widest item, and placed so that popUpItem
// lies at `top` unless the screen edges push it away.
MenuLayout LayOut(MenuRef menu, SInt16 top, SInt16 left, SInt16 popUpItem) {
  tbtheme::SavedPortState saved;
  tbtheme::UseFont(kThemeMenuItemFont);
  SInt16 width = 60;
  for (const MenuItemRec& item : menu->items) {
    const SInt16 w = TextWidth(item.text.data(), 0, SInt16(item.text.size()));
    // Adds the margins, the icon and, for a command key, 30 pixels: a 50 pixel text with a key and
    // no icon needs 50 + 24 + 30 = 104. The menu is at least 60 wide.
    width = std::max<SInt16>(width, SInt16(w + 24 + ItemIconSpace(item) + (item.cmd ? 30 : 0)));
  }
  SInt32 offset = 0;
  // Sums the heights above popUpItem: for item 3 below two ordinary items it is 36, and the frame
  // starts that much higher. Items 0 and 1 both give 0.
  for (size_t i = 0; i + 1 < size_t(std::max<SInt16>(popUpItem, 1)) && i < menu->items.size(); ++i)
    offset += ItemHeight(menu->items[i]);
  SInt32 height = 0;
  for (const MenuItemRec& item : menu->items) height += ItemHeight(item);
  // A menu without items still gets a frame of some height.
  height = std::max<SInt32>(height, 4);
  SInt32 t = SInt32(top) - offset, l = left;
  // Kept on the main screen, below the menu bar.
  const Rect screen = (*GetMainDevice())->gdRect;
  // The order matters: the bottom edge is fitted first and the top last, so a menu taller than the
  // screen starts right below the menu bar and runs off the bottom. The left edge wins over the
  // right in the same way.
  if (t + height > screen.bottom) t = screen.bottom - height;
  if (t < kMenuBarHeight) t = kMenuBarHeight;
  if (l + width > screen.right) l = screen.right - width;
  if (l < screen.left) l = screen.left;
  MenuLayout m;
  m.frame = Rect{SInt16(t), SInt16(l), SInt16(t + height), SInt16(l + width)};
  SInt32 y = t;
  for (const MenuItemRec& item : menu->items) {
    m.tops.push_back(SInt16(y));
    y += ItemHeight(item);
  }
  return m;
}

// The item under the global point, 0 outside.
MenuItemIndex ItemAt(MenuRef menu, const MenuLayout& m, Point p) {
  // The frame also bounds the point horizontally; the loop below compares only vertical positions.
  if (!PtInRect(p, &m.frame)) return 0;
  for (size_t i = 0; i < m.tops.size(); ++i)
    if (p.v >= m.tops[i] && p.v < m.tops[i] + ItemHeight(menu->items[i])) return MenuItemIndex(i + 1);
  return 0;
}

// Tells whether letting go over an item chooses it. Item 0 is refused by the first test, before
// the index is used.
bool Choosable(MenuRef menu, MenuItemIndex item) {
  return item >= 1 && item <= menu->items.size() && menu->enabled && menu->items[item - 1].enabled &&
         !menu->items[item - 1].separator;
}

// A menu open on the screen while it is tracked: what GetMenuTrackingData
// reports.
struct OpenMenu {
  MenuRef menu;
  // Borrowed from the caller of TrackOpenMenu, whose layout outlives the tracking.
  const MenuLayout* layout;
};

// The menus open now, the innermost last.
std::vector<OpenMenu>& OpenMenus() {
  static auto* open = new std::vector<OpenMenu>;
  return *open;
}

// Keeps a menu among the open menus for as long as it is tracked.
class TrackedMenu {
public:
  // Remembers the length before the push. The destructor cuts the list back to it, which removes
  // this entry on each way out of TrackOpenMenu.
  TrackedMenu(MenuRef menu, const MenuLayout& m) : mIndex(OpenMenus().size()) {
    OpenMenus().push_back(OpenMenu{menu, &m});
  }
  ~TrackedMenu() { OpenMenus().resize(mIndex); }
  // A copy's destructor would cut the list back a second time, so copying is ruled out.
  TrackedMenu(const TrackedMenu&) = delete;
  TrackedMenu& operator=(const TrackedMenu&) = delete;

private:
  size_t mIndex;
};

// Plots an item's colour icon with its top-left at (left, top) in the
// current port: the pixels under the mask, each in the colour-table entry of
// its value (a value without an entry is not drawn).  Answers the icon's
// width, 0 when the item has none or its record does not hold together.
SInt16 PlotItemColorIcon(const MenuItemRec& item, SInt16 left, SInt16 top) {
  if (item.iconType != kMenuColorIconType || !item.iconHandle || !IsHandleValid(item.iconHandle) ||
      !*item.iconHandle)
    return 0;
  const Size headerSize = Size(offsetof(CIcon, iconMaskData));
  const Size have = GetHandleSize(item.iconHandle);
  if (have < headerSize) return 0;
  const CIcon& icon = **reinterpret_cast<CIconHandle>(item.iconHandle);
  const PixMap& pm = icon.iconPMap;
  const SInt32 w = SInt32(pm.bounds.right) - pm.bounds.left, h = SInt32(pm.bounds.bottom) - pm.bounds.top;
  const SInt32 depth = pm.pixelSize;
  const SInt32 rowBytes = pm.rowBytes & kRowBytesMask, maskRow = icon.iconMask.rowBytes;
  if (w <= 0 || h <= 0 || w > 256 || h > 256 || (depth != 1 && depth != 2 && depth != 4 && depth != 8))
    return 0;
  // A row must hold all its pixels: 16 pixels of 4 bits need 64 bits, or 8 bytes. The mask has one
  // bit per pixel.
  if (rowBytes * 8 < w * depth || maskRow * 8 < w) return 0;
  // The mask's rows follow the fixed part within the same handle, so its size must cover both.
  if (have < headerSize + Size(maskRow) * h) return 0;
  Handle data = icon.iconData;
  Handle tableHandle = reinterpret_cast<Handle>(pm.pmTable);
  if (!data || !IsHandleValid(data) || !*data || GetHandleSize(data) < Size(rowBytes) * h) return 0;
  // Room for one entry is required before ctSize is read; the full size is checked once the number
  // of entries is known.
  if (!tableHandle || !IsHandleValid(tableHandle) || !*tableHandle ||
      GetHandleSize(tableHandle) < ColorTableSize(1))
    return 0;
  const ColorTable& table = **pm.pmTable;
  // ctSize is the index of the last entry, hence the one added.
  const SInt32 entries = SInt32(table.ctSize) + 1;
  if (entries < 1 || GetHandleSize(tableHandle) < ColorTableSize(entries)) return 0;
  const UInt8* mask = reinterpret_cast<const UInt8*>(icon.iconMaskData);
  const UInt8* pixels = reinterpret_cast<const UInt8*>(*data);
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit of its byte; a clear mask bit leaves the background
      // as it is.
      if (!(mask[y * maskRow + x / 8] & (0x80 >> (x % 8)))) continue;
      const SInt32 bit = x * depth;
      const UInt8 byte = pixels[y * rowBytes + bit / 8];
      // Shifts the pixel down to the lowest bits. With depth 4 and x 3, bit is 12, so byte 1 is
      // shifted by 8 - 4 - 4 = 0 and its low four bits are the value.
      const SInt32 value = (byte >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
      for (SInt32 e = 0; e < entries; ++e) {
        // Entries are matched by their value field, not by position, and the first match wins.
        if (table.ctTable[e].value != value) continue;
        SetCPixel(SInt16(left + x), SInt16(top + y), &table.ctTable[e].rgb);
        break;
      }
    }
  return SInt16(w);
}

// Draws the open menu into its window's port (local coordinates).
void DrawOpenMenu(WindowRef w, MenuRef menu, const MenuLayout& m, MenuItemIndex hilite) {
  CGrafPtr savedPort = nullptr;
  // The caller's port is remembered here and put back at the end. The inner block closes before
  // that, so `saved` is destroyed while the menu's port is still current.
  GetPort(&savedPort);
  SetPortWindowPort(w);
  {
    tbtheme::SavedPortState saved;
    tbtheme::UseFont(kThemeMenuItemFont);
    const Rect all = w->portRect;
    tbtheme::Fill(all, tbtheme::Face());
    tbtheme::Outline(all, tbtheme::Frame());
    for (size_t i = 0; i < menu->items.size(); ++i) {
      const MenuItemRec& item = menu->items[i];
      // The layout is in global coordinates; taking off the frame's top gives the row within the
      // window.
      const SInt16 top = SInt16(m.tops[i] - m.frame.top);
      Rect r{top, 1, SInt16(top + ItemHeight(item)), SInt16(all.right - 1)};
      if (item.separator) {
        Rect line{SInt16(top + 3), SInt16(r.left + 4), SInt16(top + 5), SInt16(r.right - 4)};
        DrawThemeSeparator(&line, kThemeStateActive);
        continue;
      }
      // `hilite` counts from 1, so 0 matches no row. An item that cannot be chosen is not
      // highlighted even under the mouse.
      const bool on = hilite == i + 1 && Choosable(menu, MenuItemIndex(i + 1));
      if (on) tbtheme::Fill(r, tbtheme::Accent());
      const bool active = menu->enabled && item.enabled;
      RGBColor c = on ? RGBColor{0xFFFF, 0xFFFF, 0xFFFF} : active ? tbtheme::Text() : tbtheme::InactiveText();
      RGBForeColor(&c);
      TextFace(item.style);
      FontInfo fi;
      GetFontInfo(&fi);
      // Centres the text line in the row: with ascent 12 and descent 4 the baseline is (18 - 16) /
      // 2 + 12 = 13 below the row's top.
      const SInt16 base = SInt16(top + (kItemHeight - (fi.ascent + fi.descent)) / 2 + fi.ascent);
      if (item.mark) {
        MoveTo(5, base);
        // The check mark is drawn as the letter v; other marks are drawn as their own character.
        const char mark = item.mark == checkMark ? 'v' : char(item.mark);
        DrawText(&mark, 0, 1);
      }
      SInt16 textLeft = 18;
      const SInt16 iconWidth = PlotItemColorIcon(item, 18, SInt16(top + 2));
      // Moves the text past the icon and its gap: a 16 pixel icon puts it at 18 + 16 + 4 = 38.
      if (iconWidth > 0) textLeft = SInt16(textLeft + iconWidth + 4);
      MoveTo(textLeft, base);
      DrawText(item.text.data(), 0, SInt16(item.text.size()));
      if (item.cmd) {
        const char key[2] = {'^', char(item.cmd)};
        MoveTo(SInt16(all.right - 24), base);
        DrawText(key, 0, 2);
      }
      // Returns to the plain face so that one item's style does not reach the next.
      TextFace(normal);
    }
  }
  SetPort(savedPort);
}

// Tracks the scripted mouse over an open menu; answers the item chosen.
MenuItemIndex TrackOpenMenu(MenuRef menu, const MenuLayout& m) {
  WindowRef w = nullptr;
  // Without a window nothing can be tracked, which counts as no choice.
  if (CreateNewWindow(kPlainWindowClass, kWindowNoAttributes, &m.frame, &w) != noErr) return 0;
  // An open menu lies above every window, modal dialogs included.
  SetWindowGroup(w, GetWindowGroupOfClass(kOverlayWindowClass));
  // Plain windows have a one-pixel frame: the menu fills the content.
  ShowWindow(w);
  BringToFront(w);
  // From here until the function returns, GetMenuTrackingData can find this menu.
  const TrackedMenu tracked(menu, m);
  MenuItemIndex under = 0;
  DrawOpenMenu(w, menu, m, under);
  Point p;
  if (!Button()) {
    // Opened by a click that is over: the next press chooses.
    EventRecord e;
    bool pressed = false;
    for (;;) {
      if (WaitNextEvent(mDownMask, &e, 60, nullptr)) {
        pressed = true;
        break;
      }
      // Ends the wait once the script has no steps left; without this the loop would never finish
      // when no press comes.
      if (tbtest::ScriptStepsLeft() == 0) break;
    }
    if (!pressed) {
      DisposeWindow(w);
      return 0;
    }
  }
  while (StillDown()) {
    GetGlobalMouse(&p);
    const MenuItemIndex now = ItemAt(menu, m, p);
    // Redraws only when the mouse reaches another item, not on each pass of the loop.
    if (now != under) {
      under = now;
      DrawOpenMenu(w, menu, m, under);
    }
  }
  // The position is read again after the release, because the mouse may have moved since the
  // loop's last reading.
  GetGlobalMouse(&p);
  under = ItemAt(menu, m, p);
  DisposeWindow(w);
  // Letting go outside the menu, on a separator or on a disabled item chooses nothing.
  return Choosable(menu, under) ? under : MenuItemIndex(0);
}

SInt32 Answer(MenuRef menu, MenuItemIndex item) {
  // The menu ID goes in the high word and the item in the low one: ID 129 and item 3 give
  // 0x00810003. The cast to UInt16 keeps a negative ID from spreading beyond its word. No item
  // gives 0, without the ID.
  const SInt32 result = item ? SInt32((UInt32(UInt16(menu->id)) << 16) | item) : 0;
  tbtest::PopUpRecord record;
  record.menuID = menu->id;
  record.answer = result;
  MKnobs().shown.push_back(record);
  return result;
}

// The menus shown in the bar, left to right: list order without the submenus, and the help menu
// last wherever it stands in the list.
std::vector<MenuRef> BarMenus() {
  std::vector<MenuRef> bar;
  for (MenuRef m : List().menus)
    if (!m->hierarchical && m != List().help) bar.push_back(m);
  if (List().help) bar.push_back(List().help);
  return bar;
}

// The menu bar's title rectangles (global), in the order of BarMenus.
std::vector<Rect> TitleRects(const std::vector<MenuRef>& bar) {
  tbtheme::SavedPortState saved;
  tbtheme::UseFont(kThemeMenuTitleFont);
  std::vector<Rect> out;
  SInt16 h = 10;
  for (MenuRef m : bar) {
    // Each title gets 16 pixels beyond its text and they stand side by side from 10: texts of 30
    // and 40 give 10 to 56 and 56 to 112.
    const SInt16 w = SInt16(TextWidth(m->title.data(), 0, SInt16(m->title.size())) + 16);
    out.push_back(Rect{0, h, kMenuBarHeight, SInt16(h + w)});
    h = SInt16(h + w);
  }
  return out;
}

}  // namespace

// Builds a new menu from a 'MENU' resource at each call; it is not put in the menu list. Null when
// the resource is absent, has no data or does not parse.
MenuRef GetMenu(SInt16 resourceID) {
  Handle h = GetResource('MENU', resourceID);
  if (!h || !*h) return nullptr;
  restmpl::MenuTemplate t;
  const bool ok = restmpl::ParseMENU(reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h)), &t);
  if (!ok) return nullptr;
  MenuRef menu = new (std::nothrow) OpaqueMenuRef;
  if (!menu) return nullptr;
  menu->id = t.menuID;
  menu->title = t.title;
  // Bit 0 is the flag of the menu itself and bit n that of item n: flags of 5 enable the menu and
  // item 2 but not item 1.
  menu->enabled = (t.enableFlags & 1u) != 0;
  for (size_t i = 0; i < t.items.size() && i < kMaxItems; ++i) {
    const auto& src = t.items[i];
    MenuItemRec item;
    item.text = src.text;
    item.icon = src.icon;
    item.cmd = src.key;
    item.mark = src.mark;
    item.style = src.style;
    item.separator = src.text == "-";
    // The 32 flag bits reach only to item 31. Later items are enabled, and testing the index first
    // also avoids a shift by 32 or more. A separator is disabled whatever its bit says.
    item.enabled = !item.separator && (i >= 31 || (t.enableFlags & (1u << (i + 1))) != 0);
    menu->items.push_back(item);
  }
  return menu;
}

void SetMenuID(MenuRef menu, MenuID menuID) {
  if (menu) menu->id = menuID;
}

void EnableMenu(MenuRef menu, Boolean enable) {
  if (menu) menu->enabled = enable;
}

void SetItemStyle(MenuRef menu, MenuItemIndex item, SInt16 chStyle) {
  if (MenuItemRec* i = Item(menu, item)) i->style = UInt8(chStyle);
}

SInt32 PopUpMenuSelect(MenuRef menu, SInt16 top, SInt16 left, SInt16 popUpItem) {
  if (!menu) return 0;
  SInt32 result = 0;
  // A queued answer stands in for the mouse. It is still checked with Choosable, so a disabled
  // item, a separator or a number out of range answers 0.
  if (!MKnobs().answers.empty()) {
    const MenuItemIndex item = MKnobs().answers.front();
    MKnobs().answers.pop_front();
    result = Answer(menu, Choosable(menu, item) ? item : MenuItemIndex(0));
  } else {
    const MenuLayout m = LayOut(menu, top, left, popUpItem);
    result = Answer(menu, TrackOpenMenu(menu, m));
  }
  // Answer has just added this record on either path, so it must run before the details are filled
  // in here.
  tbtest::PopUpRecord& record = MKnobs().shown.back();
  record.top = top;
  record.left = left;
  record.popUpItem = popUpItem;
  for (const MenuItemRec& item : menu->items) record.items.push_back(item.text);
  return result;
}

OSStatus SetMenuItemTextEncoding(MenuRef menu, MenuItemIndex item, TextEncoding encoding) {
  MenuItemRec* i = Item(menu, item);
  if (!i) return paramErr;
  i->encoding = encoding;
  return noErr;
}

OSStatus GetMenuItemTextEncoding(MenuRef menu, MenuItemIndex item, TextEncoding* encoding) {
  MenuItemRec* i = Item(menu, item);
  if (!i || !encoding) return paramErr;
  *encoding = i->encoding;
  return noErr;
}

// The item takes over the handle and will dispose of it, so the caller must not do so after
// success. On paramErr it stays with the caller.
OSErr SetMenuItemIconHandle(MenuRef menu, MenuItemIndex item, UInt8 iconType, Handle iconHandle) {
  MenuItemRec* i = Item(menu, item);
  if (!i) return paramErr;
  // Setting the handle the item already has must not dispose of it, since it is stored again
  // below.
  if (i->iconHandle != iconHandle) DisposeItemIcon(*i);
  i->iconType = iconHandle ? iconType : UInt8(kMenuNoIcon);
  i->iconHandle = iconHandle;
  return noErr;
}

OSErr GetMenuItemIconHandle(MenuRef menu, MenuItemIndex item, UInt8* iconType, Handle* iconHandle) {
  MenuItemRec* i = Item(menu, item);
  if (!i) return paramErr;
  if (iconType) *iconType = i->iconType;
  // The handle still belongs to the item; it lasts until the item's icon is replaced or the item
  // goes.
  if (iconHandle) *iconHandle = i->iconHandle;
  return noErr;
}

OSStatus SetMenuFont(MenuRef menu, SInt16 inFontID, UInt16 inFontSize) {
  if (!menu) return paramErr;
  menu->fontID = inFontID;
  menu->fontSize = inFontSize;
  return noErr;
}

OSStatus GetMenuFont(MenuRef menu, SInt16* outFontID, UInt16* outFontSize) {
  if (!menu) return paramErr;
  if (outFontID) *outFontID = menu->fontID;
  if (outFontSize) *outFontSize = menu->fontSize;
  return noErr;
}

OSStatus InsertMenuItemTextWithCFString(MenuRef menu, CFStringRef inString, MenuItemIndex afterItem,
                                        MenuItemAttributes, MenuCommand) {
  if (!menu || !inString) return paramErr;
  if (menu->items.size() >= kMaxItems) return memFullErr;
  MenuItemRec item;
  item.text = tbtheme::MacText(inString);
  // Keeps the text within the length a Pascal string can carry.
  if (item.text.size() > 255) item.text.resize(255);
  // "-" alone is a separator line, as with the other ways of adding items.
  item.separator = item.text == "-";
  item.enabled = !item.separator;
  // An afterItem of 0 puts the item first; one past the end appends it.
  const size_t at = std::min<size_t>(afterItem, menu->items.size());
  menu->items.insert(menu->items.begin() + at, item);
  return noErr;
}

// Finds the title under the press and opens its menu below the bar, or takes a queued answer
// instead. The title is highlighted for the duration and cleared again before returning.
SInt32 MenuSelect(Point startPt) {
  const std::vector<MenuRef> bar = BarMenus();
  const std::vector<Rect> titles = TitleRects(bar);
  for (size_t i = 0; i < bar.size(); ++i) {
    if (!PtInRect(startPt, &titles[i])) continue;
    MenuRef menu = bar[i];
    HiliteMenu(menu->id);
    SInt32 result;
    if (!MKnobs().answers.empty()) {
      const MenuItemIndex item = MKnobs().answers.front();
      MKnobs().answers.pop_front();
      result = Answer(menu, Choosable(menu, item) ? item : MenuItemIndex(0));
    } else {
      // The menu hangs from the bar's lower edge, aligned with its title; item 0 means it is not
      // shifted upwards.
      const MenuLayout m = LayOut(menu, kMenuBarHeight, titles[i].left, 0);
      result = Answer(menu, TrackOpenMenu(menu, m));
    }
    HiliteMenu(0);
    return result;
  }
  // Let the button go up.
  while (StillDown()) {
  }
  return 0;
}

SInt32 MenuKey(SInt16 ch) {
  // Letters are compared as capitals on both sides, so 'q' finds an item whose key is 'Q'.
  const UInt8 key = UInt8(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  // Searches in bar order and returns the first match. Submenus are not in BarMenus, so their keys
  // are not found here.
  for (MenuRef m : BarMenus()) {
    if (!m->enabled) continue;
    for (size_t i = 0; i < m->items.size(); ++i) {
      UInt8 c = m->items[i].cmd;
      if (c >= 'a' && c <= 'z') c = UInt8(c - 'a' + 'A');
      if (c == key && m->items[i].enabled) return SInt32((UInt32(UInt16(m->id)) << 16) | UInt32(i + 1));
    }
  }
  return 0;
}

OSStatus GetMenuTrackingData(MenuRef menu, MenuTrackingData* outData) {
  if (outData == nullptr) return paramErr;
  const std::vector<OpenMenu>& open = OpenMenus();
  // Walks from the innermost open menu outwards; a null `menu` takes the innermost one.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (menu != nullptr && it->menu != menu) continue;
    const MenuLayout& m = *it->layout;
    Point mouse{};
    GetGlobalMouse(&mouse);
    MenuTrackingData data{};
    data.menu = it->menu;
    // Computed from the present mouse position, not from the item last drawn as highlighted.
    data.itemUnderMouse = ItemAt(it->menu, m, mouse);
    // The open menu highlights the item under the mouse when it can be
    // chosen.
    data.itemSelected = Choosable(it->menu, data.itemUnderMouse) ? data.itemUnderMouse : MenuItemIndex(0);
    const size_t selected = data.itemSelected;
    // Without a selected item itemRect keeps its zero value.
    if (selected != 0 && selected <= m.tops.size() && selected <= it->menu->items.size()) {
      const SInt16 top = m.tops[selected - 1];
      data.itemRect = Rect{top, m.frame.left, SInt16(top + ItemHeight(it->menu->items[selected - 1])), m.frame.right};
    }
    data.virtualMenuTop = m.frame.top;
    data.virtualMenuBottom = m.frame.bottom;
    *outData = data;
    return noErr;
  }
  return menuNotFoundErr;
}

// Does nothing: DrawMenuBarInto paints the bar from the menu list and the highlight as they stand
// when it is called.
void DrawMenuBar() {}
void InvalMenuBar() {}
void HiliteMenu(MenuID menuID) { MKnobs().hilited = menuID; }

namespace tbmenus {

void DrawMenuBarInto(const Rect& screen) {
  tbtheme::SavedPortState saved;
  const Rect bar{screen.top, screen.left, SInt16(screen.top + kMenuBarHeight), screen.right};
  tbtheme::Fill(bar, tbtheme::Face());
  RGBColor line = tbtheme::Frame();
  RGBForeColor(&line);
  PenNormal();
  // The line takes the bar's last pixel row: with the screen's top at 0 the bar covers rows 0 to
  // 21 and the line is on row 21.
  MoveTo(bar.left, SInt16(bar.bottom - 1));
  LineTo(SInt16(bar.right - 1), SInt16(bar.bottom - 1));
  const std::vector<MenuRef> menus = BarMenus();
  const std::vector<Rect> titles = TitleRects(menus);
  tbtheme::UseFont(kThemeMenuTitleFont);
  for (size_t i = 0; i < menus.size(); ++i) {
    Rect t = titles[i];
    // Ends the title one row early so that the highlight does not cover the line below the bar.
    t.bottom = SInt16(t.bottom - 1);
    const bool on = menus[i]->id == MKnobs().hilited;
    if (on) tbtheme::Fill(t, tbtheme::Accent());
    Rect label = t;
    // Half of the 16 pixels TitleRects adds to each title, so the text sits in the middle.
    label.left = SInt16(label.left + 8);
    tbtheme::DrawLabel(menus[i]->title, label, 0, menus[i]->enabled);
  }
}

}  // namespace tbmenus

namespace tbtest {

void AnswerNextPopUp(MenuItemIndex item) { MKnobs().answers.push_back(item); }

// Refers to the live list: it grows with each further answer and is emptied by ResetMenuKnobs.
const std::vector<PopUpRecord>& PopUpsShown() { return MKnobs().shown; }

void ResetMenuKnobs() {
  MKnobs().answers.clear();
  MKnobs().shown.clear();
  MKnobs().hilited = 0;
}

}  // namespace tbtest
