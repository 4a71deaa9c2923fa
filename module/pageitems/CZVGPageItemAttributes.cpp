// The attribute accessors of the page item: background, frame and gap
// colours and shades, blend, shape and corner, flips, rotation and skew,
// printing, runaround and anchoring.  Each reads the box record, changes
// one field and writes the record back only when the field changed.

#include <cstring>

#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZColours.h"
#include "host/QZGeometry.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/PageItemRecord.h"

using pageitems::CLocalBoxRecord;
using pageitems::DoubleToFixed;
using qzslot::QZBlendRec;

namespace {

// The scratch box record of this unit.
BOX gLocalBox;

// The four letters are packed from the low byte up, giving 0x4243565A. SetBlendType puts this tag
// into a blend whose style is not 10000.
constexpr UInt32 kBlendFamilyTag = UInt32('Z') | (UInt32('V') << 8) | (UInt32('C') << 16) | (UInt32('B') << 24);

// Reads a fixed field, and writes it when the converted value differs.
template <class Field>
double GetFixedField(SInt32 id, Field field) {
  // The record is released when r leaves scope, after the result has been computed. The field
  // argument is a small function that returns a reference into the record, so one template serves
  // nested members such as frame.shade as well. Fixed has 16 fraction bits: a stored 0x18000 comes
  // out as 1.5.
  CLocalBoxRecord r(gLocalBox, id);
  return Fix2X(field(*r));
}

// Compares in Fixed and not in double, so an argument that converts to the stored bits counts as
// unchanged. With 0x8000 stored, setting 0.5 writes nothing, while setting 0.75 stores 0xC000 and
// writes.
template <class Field>
SInt16 SetFixedField(SInt32 id, double value, bool redraw, Field field) {
  const Fixed f = DoubleToFixed(value);
  CLocalBoxRecord r(gLocalBox, id);
  // Has to be a reference: the assignment below must reach the scratch record, because that is
  // what Write sends to the host.
  Fixed& stored = field(*r);
  if (stored == f) return 0;
  stored = f;
  return r.Write(redraw);
}

// The member pointer picks which flag byte of BOX is tested. It can only name a direct member of
// BOX, so the flags inside the nested frame are handled by hand in their own accessors.
bool GetBit(SInt32 id, UInt8 BOX::*byte, UInt8 mask) {
  CLocalBoxRecord r(gLocalBox, id);
  return ((*r).*byte & mask) != 0;
}

// Changes the masked bit and keeps its neighbours, which matters because several properties share
// a byte. With b at 0x05 and a mask of 0x04, switching off gives 0x01; switching on finds the bit
// set and returns 0 without a write.
SInt16 SetBit(SInt32 id, UInt8 BOX::*byte, UInt8 mask, bool on, bool redraw) {
  CLocalBoxRecord r(gLocalBox, id);
  UInt8& b = (*r).*byte;
  if (((b & mask) != 0) == on) return 0;
  b = UInt8(on ? (b | mask) : (b & ~mask));
  return r.Write(redraw);
}

// With the "none" bit set the stored id is not looked up, although it may still hold the last
// colour chosen.
std::string ColourName(SInt16 id, bool none) {
  if (none) return std::string();
  return qzutil::GetColorNameFromColorID(id);
}

// Colour setters: an unknown name changes nothing; choosing a colour always
// clears the colour's "none" bit.
template <class Colour, class Flags>
SInt16 SetColourField(SInt32 id, const std::string& name, bool redraw, UInt8 noneMask, Colour colour, Flags flags) {
  SInt16 colourID = 0;
  // The name is resolved before the record is read, so an unknown name costs no read and leaves
  // colourID unused.
  if (!qzutil::GetColorID(name, &colourID)) return 0;
  CLocalBoxRecord r(gLocalBox, id);
  SInt16& stored = colour(*r);
  UInt8& bits = flags(*r);
  // Both parts have to match before the write is skipped. If the stored id is 7 and "none" is set,
  // choosing colour 7 again still writes, since the colour has to become visible.
  if (stored == colourID && (bits & noneMask) == 0) return 0;
  stored = colourID;
  bits = UInt8(bits & ~noneMask);
  return r.Write(redraw);
}

// True when the host answers 0. The callers take false to mean that there is no blend and fall
// back on their own defaults. Clearing the record first keeps stack leftovers out of fields the
// host doesn't fill.
bool ReadBlend(SInt32 id, QZBlendRec* rec) {
  std::memset(rec, 0, sizeof *rec);
  return QZCall<qzslot::boxfields1_getblend>(id, rec) == 0;
}

// The reverse of the switch in GetBlendType; the two have to change together or a type would not
// read back as it was set. Type 2 and unlisted types end at 10000, while type 1 never gets here
// because SetBlendType deals with it first.
SInt16 StyleForType(SInt16 type) {
  switch (type) {
    case 3: return 27672;
    case 4: return 27673;
    case 5: return 27674;
    case 6: return 27675;
    case 7: return 27676;
    default: return 10000;
  }
}

}  // namespace

// ---- background ---------------------------------------------------------------

std::string CZVGPageItem::GetColor() const {
  CLocalBoxRecord r(gLocalBox, mID);
  // The flag goes along with the id because the id alone can't tell whether the background is
  // shown.
  return ColourName(r->color, (r->flags & kQZBoxTransparent) != 0);
}

SInt16 CZVGPageItem::SetColor(const std::string& name, bool redraw) const {
  return SetColourField(mID, name, redraw, kQZBoxTransparent, [](BOX& b) -> SInt16& { return b.color; },
                        [](BOX& b) -> UInt8& { return b.flags; });
}

// IsValid is asked first, so an invalid item answers false and its record is not read.
bool CZVGPageItem::GetColorNone() const { return IsValid() && GetBit(mID, &BOX::flags, kQZBoxTransparent); }

SInt16 CZVGPageItem::SetColorNone(bool none, bool redraw) const {
  // Only the flag byte changes. The colour id is kept, and kQZBoxNoPrint, which lives in the same
  // byte, is left as it was.
  return SetBit(mID, &BOX::flags, kQZBoxTransparent, none, redraw);
}

double CZVGPageItem::GetShade() const { return GetFixedField(mID, [](BOX& b) -> Fixed& { return b.shade; }); }

SInt16 CZVGPageItem::SetShade(double shade, bool redraw) const {
  return SetFixedField(mID, shade, redraw, [](BOX& b) -> Fixed& { return b.shade; });
}

// ---- frame -------------------------------------------------------------------------

SInt16 CZVGPageItem::GetFrameStyle() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return r->frame.style;
}

SInt16 CZVGPageItem::SetFrameStyle(SInt16 style, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mID);
  if (r->frame.style == style) return 0;
  r->frame.style = style;
  return r.Write(redraw);
}

std::string CZVGPageItem::GetFrameColor() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return ColourName(r->frame.color, (r->frame.flags & kQZFrameColorNone) != 0);
}

SInt16 CZVGPageItem::SetFrameColor(const std::string& name, bool redraw) const {
  // The "none" bits of the frame colour and of the gap colour share frame.flags. Passing only the
  // frame's own mask leaves the gap's state alone.
  return SetColourField(mID, name, redraw, kQZFrameColorNone, [](BOX& b) -> SInt16& { return b.frame.color; },
                        [](BOX& b) -> UInt8& { return b.frame.flags; });
}

bool CZVGPageItem::GetFrameColorNone() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return (r->frame.flags & kQZFrameColorNone) != 0;
}

SInt16 CZVGPageItem::SetFrameColorNone(bool none, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mID);
  // Turning the masked bit into a bool first lets it be compared with the argument whatever bit
  // position the mask has.
  if (((r->frame.flags & kQZFrameColorNone) != 0) == none) return 0;
  r->frame.flags = UInt8(none ? (r->frame.flags | kQZFrameColorNone) : (r->frame.flags & ~kQZFrameColorNone));
  return r.Write(redraw);
}

double CZVGPageItem::GetFrameShade() const {
  return GetFixedField(mID, [](BOX& b) -> Fixed& { return b.frame.shade; });
}

SInt16 CZVGPageItem::SetFrameShade(double shade, bool redraw) const {
  return SetFixedField(mID, shade, redraw, [](BOX& b) -> Fixed& { return b.frame.shade; });
}

double CZVGPageItem::GetFrameWeight() const {
  return GetFixedField(mID, [](BOX& b) -> Fixed& { return b.frame.width; });
}

SInt16 CZVGPageItem::SetFrameWeight(double weight, bool redraw) const {
  // The weight is the record's frame.width, converted and compared like the shades.
  return SetFixedField(mID, weight, redraw, [](BOX& b) -> Fixed& { return b.frame.width; });
}

std::string CZVGPageItem::GetFrameGapColor() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return ColourName(r->frame.gapcolor, (r->frame.flags & kQZFrameGapNone) != 0);
}

SInt16 CZVGPageItem::SetFrameGapColor(const std::string& name, bool redraw) const {
  return SetColourField(mID, name, redraw, kQZFrameGapNone, [](BOX& b) -> SInt16& { return b.frame.gapcolor; },
                        [](BOX& b) -> UInt8& { return b.frame.flags; });
}

bool CZVGPageItem::GetFrameGapColorNone() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return (r->frame.flags & kQZFrameGapNone) != 0;
}

SInt16 CZVGPageItem::SetFrameGapColorNone(bool none, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mID);
  if (((r->frame.flags & kQZFrameGapNone) != 0) == none) return 0;
  // The same byte as for the frame colour, with the other mask, so hiding the gap doesn't hide the
  // frame.
  r->frame.flags = UInt8(none ? (r->frame.flags | kQZFrameGapNone) : (r->frame.flags & ~kQZFrameGapNone));
  return r.Write(redraw);
}

double CZVGPageItem::GetFrameGapShade() const {
  return GetFixedField(mID, [](BOX& b) -> Fixed& { return b.frame.gapshade; });
}

SInt16 CZVGPageItem::SetFrameGapShade(double shade, bool redraw) const {
  return SetFixedField(mID, shade, redraw, [](BOX& b) -> Fixed& { return b.frame.gapshade; });
}

// Opacities are not kept by the host: always full, and setting them does
// nothing.
double CZVGPageItem::GetFrameOpacity() const { return 1.0; }
SInt16 CZVGPageItem::SetFrameOpacity(double, bool) const { return 0; }
double CZVGPageItem::GetFrameGapOpacity() const { return 1.0; }
SInt16 CZVGPageItem::SetFrameGapOpacity(double, bool) const { return 0; }
double CZVGPageItem::GetBlendOpacity() const { return 1.0; }
SInt16 CZVGPageItem::SetBlendOpacity(double, bool) const { return 0; }
double CZVGPageItem::GetBoxOpacity() const { return 1.0; }
SInt16 CZVGPageItem::SetBoxOpacity(double, bool) const { return 0; }

// ---- angle and skew -----------------------------------------------------------------

double CZVGPageItem::GetAngle() const {
  // An invalid item reads as 0.0, which a caller can't tell from a box that isn't rotated.
  if (!IsValid()) return 0.0;
  return GetFixedField(mID, [](BOX& b) -> Fixed& { return b.angle; });
}

SInt16 CZVGPageItem::SetAngle(double degrees, bool redraw) const {
  // Returns the same 0 as an angle that is set already; the host is not asked to write anything.
  if (!IsValid()) return 0;
  return SetFixedField(mID, degrees, redraw, [](BOX& b) -> Fixed& { return b.angle; });
}

double CZVGPageItem::GetSkew() const {
  if (!IsValid()) return 0.0;
  return GetFixedField(mID, [](BOX& b) -> Fixed& { return b.skew; });
}

SInt16 CZVGPageItem::SetSkew(double degrees, bool redraw) const {
  if (!IsValid()) return 0;
  return SetFixedField(mID, degrees, redraw, [](BOX& b) -> Fixed& { return b.skew; });
}

// ---- shape and corner -----------------------------------------------------------------

SInt16 CZVGPageItem::GetShape() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return r->shapekind;
}

// Ends in one of three ways: -1 for a Bezier kind, 0 when the kind is set already or a Bezier box
// has no outline, and otherwise the result of Write. Leaving a Bezier kind takes the longer
// branch, since the outline made by the read must still be freed after the record has been
// rewritten.
SInt16 CZVGPageItem::SetShape(SInt16 kind, bool redraw) const {
  // Bezier outlines are drawn, not chosen.
  if (kind == kQZShapeBezierLine || kind == kQZShapeBezier) return -1;
  CLocalBoxRecord r(gLocalBox, mID);
  if (r->shapekind == kind) return 0;
  if (r->shapekind == kQZShapeBezierLine || r->shapekind == kQZShapeBezier) {
    // Kept aside before the bounds are stored in outline: the handle is needed for measuring the
    // shape now and for the release at the end.
    QZShapeHandle shape = r->outline.shape;
    if (shape == nullptr) return 0;
    // The outline gives way to its bounding rectangle.
    fixedrect bounds{0, 0, 0, 0};
    QZCall<qzslot::shape26_bbox>(shape, &bounds);
    // Remembered along with the handle, because the record must describe a Bezier box again when
    // it is released.
    const UInt8 oldKind = r->shapekind;
    r->outline.bounds = bounds;
    // A corner value left from before would otherwise go along to the new shape.
    r->cornerdiameter = 0;
    r->shapekind = UInt8(kind);
    // The result is held back so that the old kind and handle can be restored first. The release
    // runs when r goes out of scope at the return, and so finds the record as the read left it.
    const SInt16 result = r.Write(redraw);
    // The release frees the outline that the read made.
    r->shapekind = oldKind;
    r->outline.shape = shape;
    return result;
  }
  // Neither the old nor the new kind is a Bezier here, so no outline has to be replaced and the
  // kind alone changes.
  r->shapekind = UInt8(kind);
  return r.Write(redraw);
}

double CZVGPageItem::GetCornerDiameter() const {
  if (!IsValid()) return 0.0;
  return GetFixedField(mID, [](BOX& b) -> Fixed& { return b.cornerdiameter; });
}

SInt16 CZVGPageItem::SetCornerDiameter(double diameter, bool redraw) const {
  // An invalid item is turned away before a record is read or written.
  if (!IsValid()) return 0;
  return SetFixedField(mID, diameter, redraw, [](BOX& b) -> Fixed& { return b.cornerdiameter; });
}

// ---- flips and printing -----------------------------------------------------------------

bool CZVGPageItem::GetVerticalFlip() const { return GetBit(mID, &BOX::flags39, kQZFlipVertical); }
// Lives in flags38, the byte that also holds kQZAnchorAligned; the vertical flip is in flags39.
bool CZVGPageItem::GetHorizontalFlip() const { return GetBit(mID, &BOX::flags38, kQZFlipHorizontal); }

// Flips the box and moves the picture offset by the box height. With a frame from 100 to 150 and
// an offset of 10, flipping makes the offset 60, and flipping back makes it 10 again.
SInt16 CZVGPageItem::SetVerticalFlip(bool flip, bool redraw) const {
  const bool picture = QZCall<qzslot::info7_ispicture>(mID) != 0;
  fixedrect frame{0, 0, 0, 0};
  // The frame is fetched before r fills the scratch record, and only for pictures, as no other box
  // needs the height.
  if (picture) qzutil::getitemframe(mID, &frame);
  CLocalBoxRecord r(gLocalBox, mID);
  // This return also protects the offset: asking twice for the same flip must not add the height
  // twice.
  if (((r->flags39 & kQZFlipVertical) != 0) == flip) return 0;
  r->flags39 = UInt8(flip ? (r->flags39 | kQZFlipVertical) : (r->flags39 & ~kQZFlipVertical));
  // The picture stays where it is shown: its offset counts from the other
  // edge now.
  if (picture) {
    // The arithmetic is done unsigned, where overflow wraps, since overflow in signed Fixed values
    // would be undefined in C++.
    const UInt32 height = UInt32(frame.bottom) - UInt32(frame.top);
    r->picture.offsetv = Fixed(flip ? UInt32(r->picture.offsetv) + height : UInt32(r->picture.offsetv) - height);
  }
  return r.Write(redraw);
}

// Works like the vertical flip, with the width and offseth. For a frame from 20 to 100 and an
// offset of 5, the offset becomes 85 when flipped and 5 again when flipped back.
SInt16 CZVGPageItem::SetHorizontalFlip(bool flip, bool redraw) const {
  const bool picture = QZCall<qzslot::info7_ispicture>(mID) != 0;
  fixedrect frame{0, 0, 0, 0};
  if (picture) qzutil::getitemframe(mID, &frame);
  CLocalBoxRecord r(gLocalBox, mID);
  if (((r->flags38 & kQZFlipHorizontal) != 0) == flip) return 0;
  r->flags38 = UInt8(flip ? (r->flags38 | kQZFlipHorizontal) : (r->flags38 & ~kQZFlipHorizontal));
  if (picture) {
    const UInt32 width = UInt32(frame.right) - UInt32(frame.left);
    r->picture.offseth = Fixed(flip ? UInt32(r->picture.offseth) + width : UInt32(r->picture.offseth) - width);
  }
  return r.Write(redraw);
}

bool CZVGPageItem::GetSuppressPrintout() const { return GetBit(mID, &BOX::flags, kQZBoxNoPrint); }

SInt16 CZVGPageItem::SetSuppressPrintout(bool suppress, bool redraw) const {
  // Shares flags with the transparent bit, so it must go through the mask and not overwrite the
  // byte.
  return SetBit(mID, &BOX::flags, kQZBoxNoPrint, suppress, redraw);
}

// ---- runaround -------------------------------------------------------------------------

SInt16 CZVGPageItem::GetRunaroundMode() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return r->runaround.mode;
}

SInt16 CZVGPageItem::SetRunaroundMode(SInt16 mode, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mID);
  // The stored byte is widened to SInt16 so that both sides are compared as the same type.
  if (SInt16(r->runaround.mode) == mode) return 0;
  r->runaround.mode = UInt8(mode);
  return r.Write(redraw);
}

bool CZVGPageItem::GetRunaroundOutsets(CRect& outsets) const {
  {
    // The inner block ends the record's life before the shape is asked for below, so that call
    // runs with the record released.
    CLocalBoxRecord r(gLocalBox, mID);
    qzutil::FixedRectToCRect(r->runaround.outsets, outsets);
  }
  return qzutil::getitemshape(mID) == kQZShapeRectangle;
}

void CZVGPageItem::SetRunaroundOutsets(const CRect& outsets, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mID);
  CRect stored;
  qzutil::FixedRectToCRect(r->runaround.outsets, stored);
  // The comparison is made on CRects, with the stored outsets converted, and not on Fixed values
  // as in SetFixedField.
  if (!(stored != outsets)) return;
  qzutil::CRectToFixedRect(outsets, r->runaround.outsets);
  r.Write(redraw);
}

bool CZVGPageItem::GetRunRestrictToBox() const {
  CLocalBoxRecord r(gLocalBox, mID);
  // The bit has the opposite sense to the property: a clear bit means restricted.
  return (r->runaround.flags & kQZRunaroundNotRestricted) == 0;
}

SInt16 CZVGPageItem::SetRunRestrictToBox(bool restrict, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, GetID());
  const bool notRestricted = (r->runaround.flags & kQZRunaroundNotRestricted) != 0;
  // Writes only when property and bit disagree. With restrict true and the bit set, the bit is
  // cleared; with restrict false and the bit clear, it is set; the other two pairs already agree
  // and return 0.
  if (restrict && notRestricted) {
    r->runaround.flags = UInt16(r->runaround.flags & ~kQZRunaroundNotRestricted);
  } else if (!restrict && !notRestricted) {
    r->runaround.flags = UInt16(r->runaround.flags | kQZRunaroundNotRestricted);
  } else {
    return 0;
  }
  return r.Write(redraw);
}

bool CZVGPageItem::GetRunOutsideEdgeOnly() const {
  CLocalBoxRecord r(gLocalBox, mID);
  // The byte is inverted against the property: 0 reads as true and 1 as false.
  return r->runaround.edge == 0;
}

SInt16 CZVGPageItem::SetRunOutsideEdgeOnly(bool outside, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mID);
  // The byte is 0 for "outside edge only": it changes when it equals the
  // argument taken as 0 or 1.
  if (r->runaround.edge != UInt8(outside ? 1 : 0)) return 0;
  // Stores the reverse of the argument: true puts in 0, false puts in 1.
  r->runaround.edge = UInt8(outside ? 0 : 1);
  return r.Write(redraw);
}

bool CZVGPageItem::GetRunInvert() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return r->runaround.invert != 0;
}

SInt16 CZVGPageItem::SetRunInvert(bool invert, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mID);
  const UInt8 value = invert ? 1 : 0;
  // Compares the byte itself and not its truth value, so a stored 2, which the getter reads as
  // true, is still rewritten as 1 when invert is true.
  if (r->runaround.invert == value) return 0;
  r->runaround.invert = value;
  return r.Write(redraw);
}

// ---- anchoring ------------------------------------------------------------------------

bool CZVGPageItem::GetAnchoredAlignment() const { return GetBit(mID, &BOX::flags38, kQZAnchorAligned); }

SInt16 CZVGPageItem::SetAnchoredAlignment(bool aligned, bool redraw) const {
  return SetBit(mID, &BOX::flags38, kQZAnchorAligned, aligned, redraw);
}

double CZVGPageItem::GetAnchoredBaselineOffset() const {
  CLocalBoxRecord r(gLocalBox, mID);
  // The sign is turned round: a stored 3.0 is reported as -3.0.
  return -Fix2X(r->anchoroffset);
}

SInt16 CZVGPageItem::SetAnchoredBaselineOffset(double offset, bool redraw) const {
  // The sign is changed before the conversion, so the comparison is made on stored values. An
  // offset of 2.5 goes in as -2.5, which is 0xFFFD8000.
  return SetFixedField(mID, -offset, redraw, [](BOX& b) -> Fixed& { return b.anchoroffset; });
}

// ---- blend ---------------------------------------------------------------------------

SInt16 CZVGPageItem::GetBlendType() const {
  QZBlendRec rec;
  // Type 1 stands for no blend. A style missing from the list below is reported the same way.
  if (!ReadBlend(mID, &rec)) return 1;
  switch (rec.style) {
    case 10000: return 2;
    case 27672: return 3;
    case 27673: return 4;
    case 27674: return 5;
    case 27675: return 6;
    case 27676: return 7;
    default: return 1;
  }
}

// The unnamed redraw argument is ignored. Type 1 passes the host a null record; other types change
// the style of the present blend or build a new record, so colour, shade and angle survive a
// change of type.
SInt16 CZVGPageItem::SetBlendType(SInt16 type, bool) const {
  if (type == 1) {
    QZCall<qzslot::boxfields2_setblend>(mID, static_cast<const QZBlendRec*>(nullptr));
    return 0;
  }
  const SInt16 style = StyleForType(type);
  QZBlendRec rec;
  if (!ReadBlend(mID, &rec)) {
    // A fresh record.
    std::memset(&rec, 0, sizeof rec);
    // No style from StyleForType is -1, so the comparison below can't take a fresh record for
    // unchanged and it is sure to be sent.
    rec.style = -1;
    rec.word8 = 2;
    rec.angle = 0;
    rec.long14 = 0;
    // 1.0 in Fixed.
    rec.shade = 0x10000;
    rec.fixed22 = 0x10000;
    rec.color = 1;
    rec.word28 = 0;
  }
  // When the style is the same the host is not called, and the tag and variant keep their present
  // values.
  if (rec.style == style) return 0;
  rec.style = style;
  if (style == 10000) {
    // Style 10000 goes with an empty tag and variant 3; the other styles carry the family tag.
    // Type 5, for example, gives style 27674, the family tag and variant 4, while type 3 gives
    // style 27672 and variant 0.
    rec.tag = 0;
    rec.variant = 3;
  } else {
    rec.tag = kBlendFamilyTag;
    rec.variant = style == 27672 ? 0 : 4;
  }
  QZCall<qzslot::boxfields2_setblend>(mID, static_cast<const QZBlendRec*>(&rec));
  return 0;
}

std::string CZVGPageItem::GetBlendColor() const {
  QZBlendRec rec;
  // A missing blend is reported by this word and not by the empty string that the background and
  // frame colours use for "none".
  if (!ReadBlend(mID, &rec)) return "Unknown";
  return qzutil::GetColorNameFromColorID(rec.color);
}

SInt16 CZVGPageItem::SetBlendColor(const std::string& name, bool) const {
  SInt16 colourID = 0;
  if (!qzutil::GetColorID(name, &colourID)) return 0;
  QZBlendRec rec;
  // ReadBlend has to come first, since rec.color means something only after a successful read.
  // Without a blend the colour is dropped, not kept for later.
  if (!ReadBlend(mID, &rec) || rec.color == colourID) return 0;
  rec.color = colourID;
  QZCall<qzslot::boxfields2_setblend>(mID, static_cast<const QZBlendRec*>(&rec));
  return 0;
}

double CZVGPageItem::GetBlendShade() const {
  QZBlendRec rec;
  // Without a blend the answer is 1.0, the same as the shade SetBlendType gives a fresh record.
  if (!ReadBlend(mID, &rec)) return 1.0;
  return Fix2X(rec.shade);
}

SInt16 CZVGPageItem::SetBlendShade(double shade, bool) const {
  QZBlendRec rec;
  const Fixed f = DoubleToFixed(shade);
  // Compared as Fixed, like the box's own shades. The rest of the record goes back as it was read,
  // so style, colour and angle are kept.
  if (!ReadBlend(mID, &rec) || rec.shade == f) return 0;
  rec.shade = f;
  QZCall<qzslot::boxfields2_setblend>(mID, static_cast<const QZBlendRec*>(&rec));
  return 0;
}

double CZVGPageItem::GetBlendAngle() const {
  QZBlendRec rec;
  if (!ReadBlend(mID, &rec)) return 1.0;
  return Fix2X(rec.angle);
}

SInt16 CZVGPageItem::SetBlendAngle(double degrees, bool) const {
  QZBlendRec rec;
  const Fixed f = DoubleToFixed(degrees);
  // Without a blend the angle is dropped. With one, 45 degrees becomes 0x2D0000, and the host is
  // called only if rec.angle held something else.
  if (!ReadBlend(mID, &rec) || rec.angle == f) return 0;
  rec.angle = f;
  QZCall<qzslot::boxfields2_setblend>(mID, static_cast<const QZBlendRec*>(&rec));
  return 0;
}
