// Typed descriptors of the host services of colours, text, strings, menus, alerts and host dialog controls
// (included by QZSlots.h after its macros).
#pragma once

// ---------------------------------------------------------------------------
// Records and references of these services.

// A meta list of the host dialog manager: the content of a list row or of a
// control (text entries with a style, icon entries), a number the host hands
// out, 0 for none.
typedef SInt32 QZMetaListRef;

// Flag passed with every entry the module adds to a meta list.
constexpr UInt32 kQZMetaEntryFlag = 0x40000000;
// Kinds of meta-list entry: text, and colour icon.
enum : SInt32 {
  kQZMetaEntryText = 0,
  kQZMetaEntryColorIcon = 3,
};

// One entry of a meta list as the host keeps it.
struct QZMetaListEntry {
  UInt32 flags;
  SInt32 kind;            // kQZMetaEntryText or kQZMetaEntryColorIcon
  SInt32 style;           // text entries: the text style
  SInt16 icon;            // icon entries: the icon's resource id
  unsigned char text[256];  // text entries: length-prefixed text
};

// Kinds of row of a host dialog list: a separator line, and a row of text.
enum : SInt32 {
  kQZListRowSeparator = 0,
  kQZListRowText = 1,
};

// Kinds of control of a host dialog.
enum : SInt32 {
  kQZControlList = 1,
  kQZControlPictureButton = 2,
  kQZControlStaticIcon = 3,
  kQZControlCheckBox = 4,
};

// Size codes of a control's icon.
enum : SInt16 {
  kQZControlIconSmall = 2,
  kQZControlIconLarge = 4,
};

// A control as the host dialog manager keeps it.
struct QZHostControlInfo {
  SInt32 dialog;
  SInt32 kind;            // kQZControlList ...
  SInt16 item;            // its item number in the dialog
  Rect bounds;
  SInt16 iconSize;        // 0 until set, else kQZControlIconSmall or kQZControlIconLarge
  SInt32 redraws;         // times it was redrawn on request
  QZMetaListRef content;  // picture buttons and static icons: their content, 0 for none
  SInt16 value;           // check boxes: 0 or 1
};

// What a colour conversion of the host works on: the colour model and
// colour space codes asked for, and the values in that model.
struct QZColourValues {
  UInt32 model;           // four-character code, bytes in memory spell it ("ZCMK")
  UInt32 space;           // four-character code ("VNON": no colour space)
  UInt16 components[4];   // CMYK: cyan, magenta, yellow, black, 0xFFFF full ink
  Fixed shade;
};

namespace qzslot {

// ---- colours -------------------------------------------------------------------
// Colour ids are 16-bit; -4 is the host's end of list and not found.  A null
// colour database is the current document's.
// The current document's colour database (a number the host hands out,
// null without a document).
QZ_SLOT(color28_curdb, color, 28, colordbrec**())
// First colour of a filter, and the next one after `after`; -4 at the end.
QZ_SLOT(color41_first, color, 41, SInt32(colordbrec** db, SInt16 filter))
QZ_SLOT(color44_next, color, 44, SInt32(colordbrec** db, SInt16 filter, SInt16 after))
// The id of a colour by its length-prefixed name; -4 when none has it.
QZ_SLOT(color46_idbyname, color, 46, SInt32(colordbrec** db, const unsigned char* name, SInt32 zero))
// Writes the colour's name (length-prefixed, cut at capacity); non-zero when
// written.
QZ_SLOT(color52_name, color, 52,
        SInt32(colordbrec** db, SInt16 id, SInt32 zero, SInt16 capacity, unsigned char* name))
// The colour's RGB at a shade (0x10000 full); non-zero when written.
QZ_SLOT(color60_rgb, color, 60, SInt32(colordbrec** db, SInt16 id, Fixed shade, RGBColor* rgb))
// A property of a colour: 0 when the colour has none of it.  107: the
// registration colour; 4: a colour without a name; 108: not a colour of the
// list.  An unknown colour answers non-zero for every property.
QZ_SLOT(color66_property, color, 66, SInt32(colordbrec** db, SInt16 id, SInt32 property))
// A colour's values in a colour model ("ZCMK") and space ("VNON") into
// *values at a shade; 0 on success.
QZ_SLOT(cx2_convert, cx, 2,
        SInt32(colordbrec** db, SInt16 id, UInt32 model, UInt32 space, QZColourValues* values, Fixed shade,
               SInt32 zero))
// The components of converted values in a model: four 16-bit values into
// components; non-zero on success.
QZ_SLOT(cc41_components, cc, 41, SInt32(UInt32 model, const QZColourValues* values, UInt16* components))

// ---- output ----------------------------------------------------------------------
// The PostScript comments of the current output (the document colour lines
// of the current document): with null, their length; otherwise *comments
// receives their address, a zero-terminated text the host keeps until the
// next call.
QZ_SLOT(print54_pscomments, print, 54, SInt32(const char** comments))
// Adds a length-prefixed PostScript text to the current output.
QZ_SLOT(utility5_postscript, utility, 5, SInt32(const unsigned char* text))

// ---- alerts ------------------------------------------------------------------------
// Shows the alert of resource id `id` with the texts of ParamText, the
// dialog filter procedure given; answers the item the user chose.
QZ_SLOT(error1_alert, error, 1, SInt16(SInt32 zero, SInt16 id, ProcPtr filter))

// ---- host strings ---------------------------------------------------------------------
// Copies count UTF-16 units from unit `first` into units; 0 on success.
QZ_LIBSLOT(str12_getchars, accessorstring, 12,
           SInt32(QZStringRef text, SInt32 first, SInt32 count, UniChar* units, SInt32 zero))

// ---- host dialog manager ---------------------------------------------------------------
// Dialogs and controls are numbers the host hands out, 0 for none.  The
// module finds its controls in dialogs the host built from resources; the
// stand-in's own services below (marked "stand-in") build such dialogs.
// A new dialog of a resource id; it becomes the front dialog (stand-in).
QZ_SLOT(hzcore1_newdialog, hzcore, 1, SInt32(SInt16 resourceID, SInt32* dialog))
// Closes a dialog with its controls (stand-in).
QZ_SLOT(hzcore7_disposedialog, hzcore, 7, SInt32(SInt32 dialog))
// Adds a control of a kind (kQZControlList ...) as item `item` (stand-in).
QZ_SLOT(hzcore8_newcontrol, hzcore, 8,
        SInt32(SInt32 dialog, SInt16 item, SInt32 kind, const Rect* bounds, SInt32* control))
// What the host keeps of a control (stand-in).
QZ_SLOT(hzcore9_controlinfo, hzcore, 9, SInt32(SInt32 control, QZHostControlInfo* info))
// Sets the size code of a control's icon (kQZControlIconSmall, ...Large).
QZ_SLOT(hzcore48_setsize, hzcore, 48, SInt32(SInt32 control, SInt16 size))
// Redraws a control.
QZ_SLOT(hzdev11_redraw, hzdev, 11, SInt32(SInt32 control))
// The rectangle of item `item` of the front dialog.
QZ_SLOT(hzdev41_itemrect, hzdev, 41, SInt32(SInt16 item, Rect* rect))
// Check boxes: set (stand-in) and read the value.
QZ_SLOT(hzctlbtn8_setvalue, hzctlbtn, 8, SInt32(SInt32 control, SInt16 value))
QZ_SLOT(hzctlbtn9_value, hzctlbtn, 9, SInt32(SInt32 control, SInt16* value))
// Lists: rows numbered from 0.
QZ_SLOT(hzctllst10_count, hzctllst, 10, SInt32(SInt32 list, SInt32* count))
// Inserts a row of a kind (kQZListRowSeparator, kQZListRowText) before row
// `row` (at the end when row is the count).
QZ_SLOT(hzctllst13_insertrow, hzctllst, 13, SInt32(SInt32 list, SInt32 row, SInt32 kind))
QZ_SLOT(hzctllst14_removerow, hzctllst, 14, SInt32(SInt32 list, SInt32 row))
// The row's text (its meta list's first text entry) as a length-prefixed
// text cut at capacity characters; empty for a separator.
QZ_SLOT(hzctllst16_rowtext, hzctllst, 16, SInt32(SInt32 list, SInt32 row, SInt32 capacity, unsigned char* text))
// The row's meta list (kept by the row).
QZ_SLOT(hzctllst18_rowmetalist, hzctllst, 18, SInt32(SInt32 list, SInt32 row, QZMetaListRef* meta))
// Selects or deselects a row (stand-in).
QZ_SLOT(hzctllst23_select, hzctllst, 23, SInt32(SInt32 list, SInt32 row, UInt8 selected))
// The first selected row, and the next selected one after `after`; -1 when
// there is none.
QZ_SLOT(hzctllst24_firstselected, hzctllst, 24, SInt32(SInt32 list, SInt32* row))
QZ_SLOT(hzctllst25_nextselected, hzctllst, 25, SInt32(SInt32 list, SInt32 after, SInt32* row))
// Gives a picture button or a static icon a meta list as its content; the
// control keeps the list from then on.
QZ_SLOT(hzctlpcb10_setcontent, hzctlpcb, 10, SInt32(SInt32 control, QZMetaListRef meta, SInt32 zero))
QZ_SLOT(hzctlssi2_setcontent, hzctlssi, 2, SInt32(SInt32 control, QZMetaListRef meta))
// Meta lists: a new, empty one; its entries (stand-in); empty it; add an
// icon or a text entry; read the text or the style of entry `index`.
QZ_SLOT(xmetalist1_new, xmetalist, 1, SInt32(QZMetaListRef* meta))
QZ_SLOT(xmetalist3_count, xmetalist, 3, SInt32(QZMetaListRef meta, SInt32* count))
QZ_SLOT(xmetalist4_entry, xmetalist, 4, SInt32(QZMetaListRef meta, SInt32 index, QZMetaListEntry* entry))
QZ_SLOT(xmetalist12_empty, xmetalist, 12, SInt32(QZMetaListRef meta))
QZ_SLOT(xmetalist22_addicon, xmetalist, 22, SInt32(QZMetaListRef meta, UInt32 flags, SInt32 kind, SInt16 icon))
QZ_SLOT(xmetalist23_addtext, xmetalist, 23,
        SInt32(QZMetaListRef meta, UInt32 flags, SInt32 zero, SInt32 style, SInt32 zero2,
               const unsigned char* text))
// With a text buffer: the entry's text, length-prefixed, cut at capacity;
// with a style address: the entry's style.
QZ_SLOT(xmetalist30_first, xmetalist, 30,
        SInt32(QZMetaListRef meta, SInt32 index, SInt32 capacity, SInt32* style, unsigned char* text))

}  // namespace qzslot
