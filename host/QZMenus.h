// The host's menus as the module reaches them, items added without the Menu
// Manager reading their text, and the host's alerts.
#pragma once

#include "host/qz.h"
#include "hostapi/QZTypes.h"
#include "toolbox/Menus.h"

namespace qzutil {

// The menu the host handed to the module with the menus callback for a
// system menu id (2 File, 3 Edit, 4 Style, 5 Item, 6 Page, 8 View, 9
// Utilities, 10 Window, 11 Picture Style, 12 Line Style, 33 Colour, 34
// Shade, 35 Size, 36 Type Style, 140 New, 12345 Export).  Any other id names
// a menu of the Menu Manager (-16490: the Help menu): the host knows menus of
// both kinds by the same handle type, so such a menu travels as a host menu
// handle too; the host recognises its own and treats any other as no menu of
// its own.
QZMenuRef GetSystemMenuHandle(SInt16 id);

// The host menu of a menu identity; an identity the host has no menu for
// throws CException "qzutil::GetMenu(): Unsupported MenuID" (code 0).
QZMenuRef GetMenu(const ZVGMenuID& id);

// Appends one item.  With `interpret` the Menu Manager reads the text's
// metacharacters; otherwise the item is shown exactly as given.  Answers the
// menu's item count.
SInt16 AppendMenu(MenuRef menu, const unsigned char* text, bool interpret);
// Inserts one item after item `after` likewise; answers after + 1.
SInt16 InsertMenuItem(MenuRef menu, const unsigned char* text, SInt16 after, bool interpret);

// Shows the host alert of resource id `id` (chosen for the session's
// language) with the four parameter texts ^0 to ^3; answers the item the
// user chose.
SInt16 qzalert(SInt16 id, const unsigned char* p0, const unsigned char* p1, const unsigned char* p2,
               const unsigned char* p3);

}  // namespace qzutil
