// The host's menus as the module reaches them.
#pragma once

#include "host/qz.h"
#include "hostapi/QZTypes.h"

namespace qzutil {

// The menu the host handed to the module with the menus callback for a
// system menu id (2 File, 3 Edit, 4 Style, 5 Item, 6 Page, 8 View, 9
// Utilities, 10 Window, 11 Picture Style, 12 Line Style, 33 Colour, 34
// Shade, 35 Size, 36 Type Style, 140 New, 12345 Export); null for any other.
QZMenuRef GetSystemMenuHandle(SInt16 id);

// The host menu of a menu identity; an identity the host has no menu for
// throws CException "qzutil::GetMenu(): Unsupported MenuID" (code 0).
QZMenuRef GetMenu(const ZVGMenuID& id);

}  // namespace qzutil
