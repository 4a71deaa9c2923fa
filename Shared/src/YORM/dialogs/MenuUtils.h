// Classic Menu Manager helpers: items added without their text being
// interpreted, items added once (in place or in alphabetical order), one
// item checked among many, items found by text or check mark, submenus
// disposed of, and menus copied.  Items are numbered from 1; an item whose
// command character is 0x1B opens the submenu whose id is its mark.
#pragma once

#include "toolbox/MacTypes.h"
#include "toolbox/Menus.h"

enum : SInt16 { hMenuCmd = 0x1B, kCheckMark = 0x12 };

void SetMenuItemHier(MenuRef menu, short item, short menuID);
void SafeAppendMenu(MenuRef menu, ConstStr255Param text);
void SafeInsertMenuItem(MenuRef menu, ConstStr255Param text, short item);
short SafeAppendMenuOnce(MenuRef menu, ConstStr255Param text);
bool AlphaAppendMenuOnce(MenuRef menu, ConstStr255Param text, short* where);
short DisposeHierMenu(MenuRef menu);
void PurgeMItems(MenuRef menu, short first);
void CheckMItemOnly(MenuRef menu, short item);
bool CheckMItemOnly(MenuRef menu, ConstStr255Param text);
void CheckMItemMark(MenuRef menu, short item, char mark);
void CheckMItemOnlyMark(MenuRef menu, short item, char mark);
void EnableMItem(MenuRef menu, short item, bool enable);
void UncheckAllMItems(MenuRef menu);
SInt32 MakeMenuCommand(short menuID, short item);
short GetMItemFromName(MenuRef menu, ConstStr255Param text, short first);
short GetCheckedMItem(MenuRef menu, short first);
void CopyMenu(MenuRef target, MenuRef source);
