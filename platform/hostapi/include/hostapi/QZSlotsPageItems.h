// Typed descriptors of the host services the page items use beyond those of
// the other areas: the blend record of a box, further kind tests, bringing
// a box up to date, making it current, the menu refresh and the box's
// inverse matrix (included by QZSlots.h after its macros).
#pragma once

#include <cstddef>

namespace qzslot {

// The colour blend of a box as the host's box-fields group reads and writes
// it (42 bytes, 2-byte aligned, offsets as the host's).
#pragma pack(push, 2)
struct QZBlendRec {
  UInt32 tag;        // @0: 0 for the plain style 10000, else "ZVCB" in memory order
  SInt16 style;      // @4: 10000, or 27672 to 27676
  SInt16 variant;    // @6
  SInt16 word8;      // @8
  Fixed angle;       // @10: degrees
  SInt32 long14;     // @14
  Fixed shade;       // @18: 1.0 is full strength
  Fixed fixed22;     // @22
  SInt16 color;      // @26: colour id
  SInt16 word28;     // @28
  UInt8 host[12];    // @30: the host's
};
#pragma pack(pop)
static_assert(sizeof(QZBlendRec) == 42);
static_assert(offsetof(QZBlendRec, angle) == 10 && offsetof(QZBlendRec, shade) == 18 &&
              offsetof(QZBlendRec, color) == 26 && offsetof(QZBlendRec, host) == 30);

// The blend record of a box: fills *rec and answers 0, or answers -1 when
// the box has no blend (the record is then untouched).
QZ_SLOT(boxfields1_getblend, boxfields, 1, SInt32(SInt32 box, QZBlendRec* rec))
// Stores *rec as the box's blend; a null record removes the blend.  0 on
// success.
QZ_SLOT(boxfields2_setblend, boxfields, 2, SInt32(SInt32 box, const QZBlendRec* rec))

// Non-zero for a box made by another module (a user box), and for a graphic
// box (a box whose content is neither text nor picture).
QZ_SLOT(info8_isuserbox, info, 8, SInt32(SInt32 box))
QZ_SLOT(info9_isgraphicbox, info, 9, SInt32(SInt32 box))
// Non-zero when the walk down the stacking order must not go past the box.
QZ_SLOT(info14_stopbackward, info, 14, SInt32(SInt32 box))

// Brings the box's look up to date with its record.
QZ_SLOT(qzbox20_updatebox, qzbox, 20, SInt32(SInt32 box))
// Makes the box the current box of its document (the selection follows).
QZ_SLOT(box3_makecurrent, box, 3, SInt32(SInt32 box))
// The host brings its menus up to date (the module passes 0).
QZ_SLOT(menu3_refresh, menu, 3, SInt32(SInt32 zero))
// The inverse of the box's matrix (geometry13_boxmatrix), kept as that one
// is; null for an unknown box or a matrix without inverse.
QZ_SLOT(geometry14_inverseboxmatrix, geometry, 14, xform*(SInt32 box))

// Colours and shades of the picture shown through a picture view
// (picture89_boxview): the picture's colour id and shade, and the box
// background's colour id, shade and opacity.  Getters write into *out and
// answer 0; setters answer 0 on success.  -1 for an unknown view.
QZ_SLOT(picture140_color, picture, 140, SInt32(PictureViewRef view, SInt16* out))
QZ_SLOT(picture141_setcolor, picture, 141, SInt32(PictureViewRef view, SInt16 color))
QZ_SLOT(picture142_shade, picture, 142, SInt32(PictureViewRef view, Fixed* out))
QZ_SLOT(picture143_setshade, picture, 143, SInt32(PictureViewRef view, Fixed shade))
QZ_SLOT(picture144_bgcolor, picture, 144, SInt32(PictureViewRef view, SInt16* out))
QZ_SLOT(picture145_setbgcolor, picture, 145, SInt32(PictureViewRef view, SInt16 color))
QZ_SLOT(picture146_bgshade, picture, 146, SInt32(PictureViewRef view, Fixed* out))
QZ_SLOT(picture147_setbgshade, picture, 147, SInt32(PictureViewRef view, Fixed shade))
QZ_SLOT(picture148_bgopacity, picture, 148, SInt32(PictureViewRef view, Fixed* out))
QZ_SLOT(picture149_setbgopacity, picture, 149, SInt32(PictureViewRef view, Fixed opacity))

}  // namespace qzslot
