// Typed descriptors of the host services over the document's colour list:
// new colours and their names, attributes and component values, multi-ink
// colours and their inks, and the host's own RGB-to-CMYK conversion
// (included by QZSlots.h after its macros).
#pragma once

// A colour's component values (color55_getvalue, color56_setvalue), its
// ink kind (color72_inkkind) and the packing of a record into a value
// (cc40_makevalue) are the descriptors of QZSlotsMattes.h.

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

namespace qzslot {

// The host's conversion of an RGB record to a CMYK record of ink amounts
// (0 no ink, 0xFFFF full).
QZ_SLOT(color2_rgb2cmyk, color, 2, SInt32(const RGBColor* rgb, UInt16* cmyk))
// Sets a colour's name (length-prefixed); 0 on success.
QZ_SLOT(color54_setname, color, 54, SInt32(colordbrec** db, SInt16 id, SInt32 zero, const unsigned char* name))
// Sets an attribute (kQZColourAttributeSpot ...) of a colour; 0 on success.
QZ_SLOT(color67_setattribute, color, 67, SInt32(colordbrec** db, SInt16 id, SInt32 attribute, SInt32 value))
// The first ink entry of a multi-ink colour and the next one after an
// entry; 0 when there is none.
QZ_SLOT(color74_firstink, color, 74, SInt32(colordbrec** db, SInt16 id))
QZ_SLOT(color75_nextink, color, 75, SInt32(colordbrec** db, SInt32 entry))
// Fills an ink record from an ink entry; 0 on success.
QZ_SLOT(color77_ink, color, 77, SInt32(colordbrec** db, SInt32 entry, QZInkRecord* record))
// Readies the ink entries of a colour for walking; 0 on success.
QZ_SLOT(color82_prepareinks, color, 82, SInt32(colordbrec** db, SInt16 id))

}  // namespace qzslot
