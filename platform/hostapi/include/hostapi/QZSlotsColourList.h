// Typed descriptors of the host services over the document's colour list:
// new colours and their names, attributes and component values, multi-ink
// colours and their inks, and the host's own RGB-to-CMYK conversion
// (included by QZSlots.h after its macros).
#pragma once

// Kinds of colour the colour list reports: a plain colour, and a colour
// mixed from inks of other colours.
enum : SInt32 {
  kQZColourKindPlain = 1,
  kQZColourKindMultiInk = 2,
};

// Attributes of a colour set through color67_setattribute: 1 spot colour
// (also the property color66_property answers for 1); 101 and 104 are kept
// for the host as given.
enum : SInt32 {
  kQZColourAttributeSpot = 1,
  kQZColourAttribute101 = 101,
  kQZColourAttribute104 = 104,
};

// One ink of a multi-ink colour as the host fills it: bytes 2 and 3 the
// ink's colour id, bytes 4 to 7 its shade (16.16, bits 8 to 15 the step of
// its tint ramp).
struct QZInkRecord {
  SInt16 reserved;
  SInt16 colour;
  UInt32 shade;
};

// A packed colour value of one component of a colour: the model code and
// the model's 16-bit values (RGB: 3, CMYK: 4).
struct QZColourBuffer {
  UInt32 model;
  UInt16 values[4];
};

namespace qzslot {

// The host's conversion of an RGB record to a CMYK record of ink amounts
// (0 no ink, 0xFFFF full).
QZ_SLOT(color2_rgb2cmyk, color, 2, SInt32(const RGBColor* rgb, UInt16* cmyk))
// Sets a colour's name (length-prefixed); 0 on success.
QZ_SLOT(color54_setname, color, 54, SInt32(colordbrec** db, SInt16 id, SInt32 zero, const unsigned char* name))
// The colour model of component 1 or 2 of a colour into *model, and its
// packed value into buffer; 0 on success.
QZ_SLOT(color55_component, color, 55,
        SInt32(colordbrec** db, SInt16 id, SInt16 component, UInt32* model, QZColourBuffer* buffer))
// Sets component 1 or 2 of a colour from a packed value of a model; 0 on success.
QZ_SLOT(color56_setcomponent, color, 56,
        SInt32(colordbrec** db, SInt16 id, SInt16 component, UInt32 model, const QZColourBuffer* buffer))
// Sets an attribute (kQZColourAttributeSpot ...) of a colour; 0 on success.
QZ_SLOT(color67_setattribute, color, 67, SInt32(colordbrec** db, SInt16 id, SInt32 attribute, SInt32 value))
// The colour's kind (kQZColourKindPlain, kQZColourKindMultiInk); 0 for an
// unknown colour.
QZ_SLOT(color72_kind, color, 72, SInt32(colordbrec** db, SInt16 id))
// The first ink entry of a multi-ink colour and the next one after an
// entry; 0 when there is none.
QZ_SLOT(color74_firstink, color, 74, SInt32(colordbrec** db, SInt16 id))
QZ_SLOT(color75_nextink, color, 75, SInt32(colordbrec** db, SInt32 entry))
// Fills an ink record from an ink entry; 0 on success.
QZ_SLOT(color77_ink, color, 77, SInt32(colordbrec** db, SInt32 entry, QZInkRecord* record))
// Readies the ink entries of a colour for walking; 0 on success.
QZ_SLOT(color82_prepareinks, color, 82, SInt32(colordbrec** db, SInt16 id))
// Packs an RGB ('ZRGB', an RGBColor) or CMYK ('ZCMK', four 16-bit ink
// amounts) record into a colour buffer; 0 on success.
QZ_SLOT(cc40_pack, cc, 40, SInt32(UInt32 model, const void* record, QZColourBuffer* buffer))

}  // namespace qzslot
