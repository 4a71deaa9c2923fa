// The Menu Manager, in the least form the module uses: menus made by id and
// title, a menu list to find them by id, items appended or inserted with the
// classic metacharacters, item texts set and read as given, and the Help
// menu.  Also the four alert parameters of ParamText, which the stand-ins
// that show alerts read.
//
// Metacharacters of AppendMenu and InsertMenuItem (never of
// SetMenuItemText): ';' and Return separate items; '(' disables the item;
// '^' followed by a character gives the item an icon (the character's code
// minus '0'); '!' followed by a character marks the item with that
// character; '<' followed by B, I, U, O or S adds bold, italic, underline,
// outline or shadow to its style; '/' followed by a character gives it a
// Command-key equivalent.  None of these characters is shown.  An item whose
// text is "-" alone is a separator line, always disabled.  Empty items are
// not added.
#pragma once


#include "toolbox/MacTypes.h"

struct OpaqueMenuRef;
typedef OpaqueMenuRef* MenuRef;
typedef MenuRef MenuHandle;
typedef SInt16 MenuID;
typedef UInt16 MenuItemIndex;

// The id of the Help menu.
constexpr MenuID kHMHelpMenuID = -16490;

// Characters of item marks.
constexpr UInt8 noMark = 0;
constexpr UInt8 checkMark = 0x12;

// A new, empty menu (not yet in the menu list); null when there is no memory.
MenuRef NewMenu(MenuID menuID, ConstStr255Param menuTitle);
// Disposes of a menu; it leaves the menu list first.  Null does nothing.
void DisposeMenu(MenuRef menu);
// Puts a menu in the menu list before the menu of id beforeID (0, or an id
// not in the list: at the end; -1: among the submenus).  A menu already in
// the list, or one whose id another menu of the list has, is not inserted
// again.
void InsertMenu(MenuRef menu, MenuID beforeID);
// Takes the menu of that id out of the list (it is not disposed of).
void DeleteMenu(MenuID menuID);
// The menu of that id in the menu list, or null.
MenuHandle GetMenuHandle(MenuID menuID);
MenuID GetMenuID(MenuRef menu);
void GetMenuTitle(MenuRef menu, Str255 title);

// Appends the items of `data`, metacharacters interpreted.
void AppendMenu(MenuRef menu, ConstStr255Param data);
// Inserts the items of `itemString` after item afterItem (0: at the top;
// past the last item: at the end), metacharacters interpreted.
void InsertMenuItem(MenuRef menu, ConstStr255Param itemString, MenuItemIndex afterItem);
void DeleteMenuItem(MenuRef menu, MenuItemIndex item);
// Sets and reads an item's text as given: no character is interpreted.  An
// item that does not exist is left alone (its text reads empty).
void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStr255Param itemString);
void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 itemString);
UInt16 CountMenuItems(MenuRef menu);

// Item attributes.
void EnableMenuItem(MenuRef menu, MenuItemIndex item);
void DisableMenuItem(MenuRef menu, MenuItemIndex item);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
void SetItemMark(MenuRef menu, MenuItemIndex item, SInt16 markChar);
void GetItemMark(MenuRef menu, MenuItemIndex item, SInt16* markChar);
void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked);
void GetItemCmd(MenuRef menu, MenuItemIndex item, SInt16* cmdChar);
void GetItemIcon(MenuRef menu, MenuItemIndex item, SInt16* iconIndex);
void GetItemStyle(MenuRef menu, MenuItemIndex item, UInt8* style);
// Whether the item is a separator line (text "-" given through AppendMenu or
// InsertMenuItem).
Boolean IsMenuItemSeparator(MenuRef menu, MenuItemIndex item);

// The Help menu, made (id kHMHelpMenuID, title "Help") and put in the menu
// list on first use; *outFirstCustomItemIndex (when given) is the index the
// first item added by a program would have.
OSStatus HMGetHelpMenu(MenuRef* outHelpMenu, MenuItemIndex* outFirstCustomItemIndex);

// Disposes of every menu of the menu list, the Help menu included (for the
// stand-in's tests and for a host that shuts down).
void ClearMenuBar();

// The alert parameters ^0 to ^3: ParamText keeps copies of the four texts
// (a null text keeps the one set before).
void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2,
               ConstStr255Param param3);

// The stand-in's own: what ParamText holds for ^index (0 to 3) as
// length-prefixed text, empty for another index.
void GetParamText(SInt16 index, Str255 text);

namespace tbtest {

// The items the user picks in the alerts that the stand-ins show, in order.
// Without a queued answer an alert answers item 1, its first button.
void QueueAlertAnswer(SInt16 item);
// Takes the next answer (1 when none is queued); the stand-ins that show
// alerts call it.
SInt16 NextAlertAnswer();
// Forgets queued answers and the ParamText texts.
void ResetAlertKnobs();

}  // namespace tbtest
