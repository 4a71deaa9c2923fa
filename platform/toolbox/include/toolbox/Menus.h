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


#include <vector>

#include <string>

#include "toolbox/CoreFoundation.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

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
// The command character: a key equivalent, or hMenuCmd (0x1B) for an item
// that opens the submenu whose id is the item's mark.
void SetItemCmd(MenuRef menu, MenuItemIndex item, SInt16 cmdChar);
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

// ---------------------------------------------------------------------------
// Menus from resources, pop-up menus and the menu bar (MenuTracking.cpp)

// A new menu from the 'MENU' resource of the resource chain (not in the
// menu list); null when it is missing or malformed.  Items keep their icon
// number, key equivalent, mark and style; the enable flags enable items 1
// to 31 (later items are enabled).
MenuRef GetMenu(SInt16 resourceID);
void SetMenuID(MenuRef menu, MenuID menuID);
// The menu's own enabled state (bit 0 of its enable flags).
void EnableMenu(MenuRef menu, Boolean enable);
// Item 0 addresses the menu itself.
void SetItemStyle(MenuRef menu, MenuItemIndex item, SInt16 chStyle);

// ---------------------------------------------------------------------------
// Item encodings, icon handles, the menu's font, items from strings

typedef UInt32 MenuItemAttributes;
typedef UInt32 MenuCommand;
// Icon handle types of SetMenuItemIconHandle.
enum : UInt8 { kMenuNoIcon = 0, kMenuIconType = 1, kMenuShrinkIconType = 2, kMenuIconSuiteType = 3,
               kMenuColorIconType = 4 };

// The text encoding of an item's text (kept; the stand-in shows Mac Roman).
OSStatus SetMenuItemTextEncoding(MenuRef menu, MenuItemIndex item, TextEncoding encoding);
OSStatus GetMenuItemTextEncoding(MenuRef menu, MenuItemIndex item, TextEncoding* encoding);
// Gives the item an icon handle; the menu owns it from then on and disposes
// of it when the item or the menu goes or another icon replaces it.  A
// colour icon (kMenuColorIconType) is a CIconHandle whose pixel map's
// colour table and icon data handles go with it.  The open menu draws a
// colour icon's pixels before the item's text.
OSErr SetMenuItemIconHandle(MenuRef menu, MenuItemIndex item, UInt8 iconType, Handle iconHandle);
OSErr GetMenuItemIconHandle(MenuRef menu, MenuItemIndex item, UInt8* iconType, Handle* iconHandle);
// The font and size the open menu draws its items in (0 and 0: the theme's).
OSStatus SetMenuFont(MenuRef menu, SInt16 inFontID, UInt16 inFontSize);
OSStatus GetMenuFont(MenuRef menu, SInt16* outFontID, UInt16* outFontSize);
// Inserts one item whose text is the string as given (no metacharacters)
// after item afterItem (past the last: at the end).
OSStatus InsertMenuItemTextWithCFString(MenuRef menu, CFStringRef inString, MenuItemIndex afterItem,
                                        MenuItemAttributes inAttributes, MenuCommand inCommandID);

// Shows `menu` as a pop-up whose item `popUpItem` lies at (left, top)
// (global) and tracks the scripted mouse: a press held from before follows
// the mouse until the button goes up; without one, the next click chooses.
// Answers the menu's id in the high word and the item chosen in the low
// word; 0 when the mouse ends outside, over a separator, over a disabled
// item or in a disabled menu.  The menu is drawn in a window of its own
// while it is open, so the screen shows it.  A queued answer
// (tbtest::AnswerNextPopUp) is taken without tracking.
SInt32 PopUpMenuSelect(MenuRef menu, SInt16 top, SInt16 left, SInt16 popUpItem);
// The menu bar: the menus of the menu list before the submenus, titles from
// the left, drawn at the top of the main screen (ComposeScreen draws it).
// MenuSelect tracks a press in it as PopUpMenuSelect does, the menu under
// the mouse opening below its title; MenuKey finds the enabled item with
// that command key.
SInt32 MenuSelect(Point startPt);
SInt32 MenuKey(SInt16 ch);
void DrawMenuBar();
void InvalMenuBar();
// The menu whose title is highlighted (0: none).
void HiliteMenu(MenuID menuID);

// ---------------------------------------------------------------------------
// The menu being tracked

// The menu asked about is not open (GetMenuTrackingData).
enum : OSStatus { menuNotFoundErr = -5623 };

// An open menu as GetMenuTrackingData tells of it, at the moment it is
// asked: the menu; the item under the mouse (0: none; a separator or a
// disabled item is named too); the item the menu highlights (the one under
// the mouse when it can be chosen, else 0) and that item's rectangle
// (global; empty without one); the top and bottom of the whole menu
// (global: every item is shown, the menu never scrolls).
struct MenuTrackingData {
  MenuRef menu;
  MenuItemIndex itemSelected;
  MenuItemIndex itemUnderMouse;
  Rect itemRect;
  SInt32 virtualMenuTop;
  SInt32 virtualMenuBottom;
};

// While MenuSelect or PopUpMenuSelect tracks an open menu (a menu of the
// menu bar, a pop-up menu or pop-up button, a contextual menu), fills
// *outData for it and answers noErr: for `menu` when that menu is open, for
// the innermost open menu when `menu` is null.  Answers menuNotFoundErr when
// no such menu is open (a selection taken from a queued answer opens none),
// paramErr when outData is null.
OSStatus GetMenuTrackingData(MenuRef menu, MenuTrackingData* outData);

namespace tbmenus {
// Draws the menu bar into the current port (the screen's), at the top of
// `screen`.
void DrawMenuBarInto(const Rect& screen);
}  // namespace tbmenus

namespace tbtest {

// The item the next pop-up or menu-bar selection answers without tracking
// (0: none chosen), in order.
void AnswerNextPopUp(MenuItemIndex item);
// Pop-ups shown since the last reset: the menu id and what was answered.
struct PopUpRecord {
  MenuID menuID;
  SInt32 answer;
  // Where the pop-up was asked to open (global), the item put under the
  // mouse, and the item texts while it was open.
  SInt16 top = 0;
  SInt16 left = 0;
  SInt16 popUpItem = 0;
  std::vector<std::string> items;
};
const std::vector<PopUpRecord>& PopUpsShown();
void ResetMenuKnobs();

// The items the user picks in the alerts that the stand-ins show, in order.
// Without a queued answer an alert answers item 1, its first button.
void QueueAlertAnswer(SInt16 item);
// Takes the next answer (1 when none is queued); the stand-ins that show
// alerts call it.
SInt16 NextAlertAnswer();
// Forgets queued answers and the ParamText texts.
void ResetAlertKnobs();

}  // namespace tbtest
