// Typed descriptors of the host services that the mattes and content images
// of page items use: colour tables (taking, copying, enumerating and
// restoring the colours of a document), a colour's model and value, ink
// kinds, the conversion of components into a colour value, the EPS
// information of a picture and the contrast curve of a picture (included by
// QZSlots.h after its macros).
#pragma once

// Colour models as the module passes them: bytes in memory spell the code.
constexpr UInt32 kQZModelRGB = QZSlugType("ZRGB");
constexpr UInt32 kQZModelCMYK = QZSlugType("ZCMK");
constexpr UInt32 kQZModelHSB = QZSlugType("ZHSB");
constexpr UInt32 kQZModelLab = QZSlugType("ZLAB");

// Ink kinds of a colour: one ink, or a colour made of several inks.
enum : SInt32 {
  kQZInkKindSingle = 1,
  kQZInkKindMulti = 2,
};

// The enumeration selector that lists every colour of a table, and the
// attribute of the registration colour.
constexpr SInt16 kQZColorEnumAll = 4;
constexpr SInt32 kQZColorAttributeRegistration = 107;

// Size of the EPS information record the host fills for request 8.
constexpr SInt32 kQZEPSInfoSize = 600;
constexpr SInt32 kQZEPSInfoRequest = 8;

namespace qzslot {

// ---- colour tables -------------------------------------------------------------
// A colour table is a number the host hands out; null stands for the
// current document's table (color28_curdb answers that table's number).
// A copy of a table (null: the current document's), owned by the caller;
// null on failure.
QZ_SLOT(color29_copytable, color, 29, colordbrec**(colordbrec** table))
// Disposes of a copy; 0 on success.  The tables of documents are refused.
QZ_SLOT(color30_disposetable, color, 30, SInt32(colordbrec** table))
// First colour of a table for a selector, and the next after `after`; -4 at
// the end.  Copies are listed as well as documents' tables.
QZ_SLOT(color31_tablefirst, color, 31, SInt32(colordbrec** table, SInt16 selector))
QZ_SLOT(color32_tablenext, color, 32, SInt32(colordbrec** table, SInt16 selector, SInt16 after))
// Copies the definition of colour `id` from one table into another (the
// options the module passes: 2, 0, 0); 0 on success.
QZ_SLOT(color33_copycolor, color, 33,
        SInt32(colordbrec** from, colordbrec** to, SInt16 id, SInt32 option1, SInt32 option2, SInt32 option3))
// A colour's model and value of component `index` (the module asks for 1);
// 0 on success.
QZ_SLOT(color55_getvalue, color, 55,
        SInt32(colordbrec** table, SInt16 id, SInt32 index, UInt32* model, QZColourValues* value))
// Sets a colour's model and value of component `index`; 0 on success.
QZ_SLOT(color56_setvalue, color, 56,
        SInt32(colordbrec** table, SInt16 id, SInt32 index, UInt32 model, const QZColourValues* value))
// The ink kind of a colour (kQZInkKindSingle, kQZInkKindMulti); 0 unknown.
QZ_SLOT(color72_inkkind, color, 72, SInt32(colordbrec** table, SInt16 id))
// Sets the ink kind of a colour; 0 on success.
QZ_SLOT(color73_setinkkind, color, 73, SInt32(colordbrec** table, SInt16 id, SInt32 kind))

// ---- colour conversion ----------------------------------------------------------
// Turns 16-bit components of a model into a host colour value; 0 on
// success.  RGB: red, green, blue; HSB: hue, saturation, brightness; Lab:
// L, a, b (a and b centred on 0x8000); CMYK: four inks.
QZ_SLOT(cc40_makevalue, cc, 40, SInt32(UInt32 model, const UInt16* components, QZColourValues* value))

// ---- pictures ---------------------------------------------------------------------
// The EPS information of a box's picture for a request (8) into a record of
// `size` bytes; 0 on success, a host error otherwise.
QZ_SLOT(eps2_info, eps, 2, SInt32(SInt32 box, SInt32 request, UInt8* info, SInt32 size))
// The contrast of a box's picture: *curve receives a new handle of 256 bytes
// (the caller disposes of it) or null, *negative whether the picture is
// shown negative; 0 on success.
QZ_SLOT(picture150_contrast, picture, 150, SInt32(SInt32 box, Handle* curve, SInt16* unused, SInt16* negative))

// ---- text of a box ---------------------------------------------------------------
// The ids of the visible boxes anchored in the text a box shows: at most
// `capacity` into ids, *count receives how many there are; 0 on success.
QZ_SLOT(getsettext63_anchoredboxes, getsettext, 63, SInt32(SInt32 box, SInt32 capacity, SInt32* ids, SInt32* count))
// Sets the shade of the characters [start, end) of the story a box shows;
// 0 on success.
QZ_SLOT(getsettext64_settextshade, getsettext, 64, SInt32(SInt32 box, SInt32 start, SInt32 end, Fixed shade))
// Sets the shade of the rule above (which 0) or below (which 1) of the
// paragraphs of [start, end); 0 on success.
QZ_SLOT(getsettext65_setruleshade, getsettext, 65,
        SInt32(SInt32 box, SInt32 start, SInt32 end, SInt16 which, Fixed shade))

}  // namespace qzslot
