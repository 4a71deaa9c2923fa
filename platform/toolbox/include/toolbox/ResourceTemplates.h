// Readers of the user-interface resources: dialog and alert templates,
// dialog extensions, item lists, control templates, menus, icons, colour
// icons and cursors.
//
// The bytes come from resource files that other hands made (localised
// copies among them), so every count, length and offset is checked against
// the resource's size: a reader answers false for anything that does not
// fit, and never reads outside the bytes given.  What a reader answers true
// for is whole: every item, string and pixel it reports was in the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

namespace restmpl {

// 'DLOG': bounds, window definition, visibility, close box, reference
// constant, the item list's id, the title and (optionally) a position code.
struct DialogTemplate {
  Rect bounds{};
  SInt16 procID = 0;
  bool visible = false;
  bool goAwayFlag = false;
  SInt32 refCon = 0;
  SInt16 itemsID = 0;
  std::string title;  // Mac Roman
  bool hasPosition = false;
  UInt16 position = 0;
};
bool ParseDLOG(const UInt8* data, size_t size, DialogTemplate* out);

// 'ALRT': bounds, the item list's id, the four stages (a word) and an
// optional position code.
struct AlertTemplate {
  Rect bounds{};
  SInt16 itemsID = 0;
  UInt16 stages = 0;
  bool hasPosition = false;
  UInt16 position = 0;
};
bool ParseALRT(const UInt8* data, size_t size, AlertTemplate* out);

// 'dlgx': version and the dialog's flags.
enum : UInt32 {
  kDialogFlagsUseThemeBackground = 1u << 0,
  kDialogFlagsUseControlHierarchy = 1u << 1,
  kDialogFlagsHandleMovableModal = 1u << 2,
  kDialogFlagsUseThemeControls = 1u << 3,
};
struct DialogExtension {
  SInt16 version = 0;
  UInt32 flags = 0;
};
bool ParseDlgx(const UInt8* data, size_t size, DialogExtension* out);

// Item kinds of an item list (the low 7 bits; bit 7 disables the item).
enum : UInt8 {
  kUserDialogItem = 0,
  kHelpDialogItem = 1,
  kButtonDialogItem = 4,
  kCheckBoxDialogItem = 5,
  kRadioButtonDialogItem = 6,
  kResourceControlDialogItem = 7,
  kStaticTextDialogItem = 8,
  kEditTextDialogItem = 16,
  kIconDialogItem = 32,
  kPictureDialogItem = 64,
  kItemDisableBit = 128,
};
// 'DITL': one entry per item: its rectangle, kind (disable bit included)
// and data: the text of buttons, check boxes, radio buttons, static and
// edit texts; the resource id of control, icon and picture items (and the
// help item's id).
struct DialogItemTemplate {
  Rect bounds{};
  UInt8 type = 0;
  std::string text;
  SInt16 resourceID = 0;
  std::string data;  // the raw data bytes
};
bool ParseDITL(const UInt8* data, size_t size, std::vector<DialogItemTemplate>* out);

// 'CNTL': bounds, value, visibility, maximum, minimum, definition id,
// reference constant and title.
struct ControlTemplate {
  Rect bounds{};
  SInt16 value = 0;
  bool visible = false;
  SInt16 max = 0;
  SInt16 min = 0;
  SInt16 procID = 0;
  SInt32 refCon = 0;
  std::string title;
};
bool ParseCNTL(const UInt8* data, size_t size, ControlTemplate* out);

// 'MENU': id, definition id, enable flags (bit 0: the menu, bit n: item n),
// title and items with icon number, key equivalent, mark and style.
struct MenuItemTemplate {
  std::string text;
  UInt8 icon = 0;
  UInt8 key = 0;
  UInt8 mark = 0;
  UInt8 style = 0;
};
struct MenuTemplate {
  SInt16 menuID = 0;
  SInt16 procID = 0;
  UInt32 enableFlags = 0;
  std::string title;
  std::vector<MenuItemTemplate> items;
};
bool ParseMENU(const UInt8* data, size_t size, MenuTemplate* out);

// 'ICON': 32 x 32 pixels of one bit, 4 bytes a row, the leftmost pixel in
// the high bit.
struct IconBits {
  UInt8 bits[128];
};
bool ParseICON(const UInt8* data, size_t size, IconBits* out);

// 'cicn': an indexed colour image with its colour table, a mask and a
// one-bit image.  Pixels are expanded to one colour index per pixel, the
// mask and the one-bit image to one byte (0 or 1) per pixel.
struct ColorIconTemplate {
  SInt16 width = 0;
  SInt16 height = 0;
  SInt16 pixelSize = 0;            // 1, 2, 4 or 8
  std::vector<RGBColor> colors;    // by index; missing entries are black
  std::vector<UInt8> indices;      // width * height
  std::vector<UInt8> mask;         // width * height
  std::vector<UInt8> bw;           // width * height (empty when the icon has none)
};
bool ParseCicn(const UInt8* data, size_t size, ColorIconTemplate* out);

// 'CURS': 16 rows of image, 16 of mask, the hot spot (68 bytes).
struct CursorBits {
  UInt16 data[16];
  UInt16 mask[16];
  Point hotSpot;
};
bool ParseCURS(const UInt8* data, size_t size, CursorBits* out);

// 'crsr': the colour cursor's header (type, offsets of its pixel map and
// pixel data, the one-bit image, mask and hot spot) and, when the offsets
// point inside the resource at a pixel map of 16 x 16 pixels of 1 to 8
// bits with a colour table, its colour image as RGB colours (row by row).
struct ColorCursorTemplate {
  SInt16 type = 0;
  CursorBits bits{};
  bool hasColor = false;
  std::vector<RGBColor> pixels;  // 256 when hasColor
};
bool ParseCrsr(const UInt8* data, size_t size, ColorCursorTemplate* out);

}  // namespace restmpl
