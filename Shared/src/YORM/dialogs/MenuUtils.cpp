/*
 * Adds, finds, marks, copies and removes menu items and submenus. Items are numbered from 1, and 0
 * stands for no item. An item with a submenu keeps the submenu's id in its mark field, so the
 * functions that mark one item and clear the others skip such items. Text is mostly added as a
 * placeholder and then set, because AppendMenu and InsertMenuItem read characters such as / and ;
 * as instructions.
 */
#include "dialogs/MenuUtils.h"

#include "dialogs/StringUtils.h"
#include "toolbox/TextUtils.h"

namespace {

const unsigned char kPlaceholder[] = "\x07REPLACE";
const unsigned char kBlank[] = "\x01 ";

// The command character hMenuCmd says that the mark is a menu id.
bool IsSubmenuItem(MenuRef menu, short item) {
  SInt16 cmd = 0;
  GetItemCmd(menu, item, &cmd);
  return cmd == hMenuCmd;
}

short MenuItems(MenuRef menu) { return short(CountMenuItems(menu)); }

}  // namespace

void SetMenuItemHier(MenuRef menu, short item, short menuID) {
  SetItemCmd(menu, item, hMenuCmd);
  SetItemMark(menu, item, menuID);
}

void SafeAppendMenu(MenuRef menu, ConstStr255Param text) {
  AppendMenu(menu, kPlaceholder);
  SetMenuItemText(menu, MenuItems(menu), text);
}

// The item must be from 1 to one past the last, as the text is set by that number.
void SafeInsertMenuItem(MenuRef menu, ConstStr255Param text, short item) {
  // Inserts after the given item, hence the -1; 0 puts it first.
  InsertMenuItem(menu, kPlaceholder, short(item - 1));
  SetMenuItemText(menu, item, text);
}

// Answers the number of the item already there, or 0 when the text was appended.
short SafeAppendMenuOnce(MenuRef menu, ConstStr255Param text) {
  if (const short found = GetMItemFromName(menu, text, 1); found != 0) return found;
  SafeAppendMenu(menu, text);
  return 0;
}

bool AlphaAppendMenuOnce(MenuRef menu, ConstStr255Param text, short* where) {
  const short count = MenuItems(menu);
  short insertAt = 0;
  Str255 itemText;
  for (short i = 1; i <= count; ++i) {
    if (where != nullptr) *where = i;
    GetMenuItemText(menu, i, itemText);
    const short order = yorm_pstrcmp(text, itemText);
    if (order == 0) return true;
    // Remembers the first item that sorts after the text but goes on looking for an equal one. "B"
    // in a menu of A, C, D goes in as item 2.
    if (order < 0 && insertAt == 0) insertAt = i;
  }
  if (insertAt != 0) {
    InsertMenuItem(menu, text, short(insertAt - 1));
    if (where != nullptr) *where = insertAt;
  } else {
    SafeAppendMenu(menu, text);
    if (where != nullptr) *where = MenuItems(menu);
  }
  return false;
}

// Answers the number of items, not of submenus disposed of; the menu itself stays.
short DisposeHierMenu(MenuRef menu) {
  const short count = MenuItems(menu);
  for (short i = 1; i <= count; ++i) {
    if (!IsSubmenuItem(menu, i)) continue;
    SInt16 id = 0;
    GetItemMark(menu, i, &id);
    if (MenuRef sub = GetMenuHandle(id); sub != nullptr) {
      DeleteMenu(id);
      DisposeMenu(sub);
    }
  }
  return count;
}

void PurgeMItems(MenuRef menu, short first) {
  if (first < 1) first = 1;
  // Backwards, because a deletion renumbers the items after it.
  for (short i = MenuItems(menu); i >= first; --i) DeleteMenuItem(menu, i);
}

void CheckMItemOnly(MenuRef menu, short item) {
  const short count = MenuItems(menu);
  for (short i = 1; i <= count; ++i)
    if (!IsSubmenuItem(menu, i)) CheckMenuItem(menu, i, i == item);
}

bool CheckMItemOnly(MenuRef menu, ConstStr255Param text) {
  const short count = MenuItems(menu);
  bool any = false;
  Str255 itemText;
  for (short i = 1; i <= count; ++i) {
    if (IsSubmenuItem(menu, i)) continue;
    GetMenuItemText(menu, i, itemText);
    // Ignores case and accents, unlike GetMItemFromName; several items can match.
    const bool match = EqualString(itemText, text, false, false);
    CheckMenuItem(menu, i, match);
    any = any || match;
  }
  return any;
}

// The cast keeps marks above 127 positive where char is signed.
void CheckMItemMark(MenuRef menu, short item, char mark) { SetItemMark(menu, item, UInt8(mark)); }

void CheckMItemOnlyMark(MenuRef menu, short item, char mark) {
  const short count = MenuItems(menu);
  for (short i = 1; i <= count; ++i)
    if (!IsSubmenuItem(menu, i)) SetItemMark(menu, i, i == item ? UInt8(mark) : 0);
}

void EnableMItem(MenuRef menu, short item, bool enable) {
  if (enable)
    EnableMenuItem(menu, item);
  else
    DisableMenuItem(menu, item);
}

// No item has number 0, so none receives a mark.
void UncheckAllMItems(MenuRef menu) { CheckMItemOnlyMark(menu, 0, 0); }

SInt32 MakeMenuCommand(short menuID, short item) {
  // Menu 129, item 3 gives 0x00810003.
  return SInt32((UInt32(UInt16(menuID)) << 16) | UInt16(item));
}

short GetMItemFromName(MenuRef menu, ConstStr255Param text, short first) {
  const short count = MenuItems(menu);
  Str255 itemText;
  for (short i = first < 1 ? 1 : first; i <= count; ++i) {
    GetMenuItemText(menu, i, itemText);
    if (EqualString(itemText, text, true, true)) return i;
  }
  return 0;
}

short GetCheckedMItem(MenuRef menu, short first) {
  const short count = MenuItems(menu);
  for (short i = first < 1 ? 1 : first; i <= count; ++i) {
    SInt16 mark = 0;
    GetItemMark(menu, i, &mark);
    if (mark == kCheckMark) return i;
  }
  return 0;
}

// Copies item texts only, and empties the target first, so it must not be the source.
void CopyMenu(MenuRef target, MenuRef source) {
  PurgeMItems(target, 1);
  const short count = MenuItems(source);
  Str255 text;
  for (short i = 1; i <= count; ++i) {
    AppendMenu(target, kBlank);
    GetMenuItemText(source, i, text);
    SetMenuItemText(target, MenuItems(target), text);
  }
}
