/*
 * Turns rectangles, regions and host handles into one host shape kept in mShape, and passes
 * geometry to the host through QZCall. Rectangles in points go through ToFixedRect on the way in
 * and are divided by 65536 on the way out. Replacing the shape goes through Dispose, which clears
 * mShape so that a handle is not released twice. mShape can be null after a failed copy or a null
 * assignment.
 */
#include "host/ZVGShape.h"

#include <cmath>

#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "toolbox/Quickdraw.h"

namespace {

// A value in points as 16.16, truncated toward zero (held inside the 32-bit
// range so that no edge reaches an undefined conversion).
Fixed TruncFixed(double v) {
  const double f = std::trunc(v * 65536.0);
  // NaN is the one value unequal to itself; it fails both range tests below, so it must be caught
  // here.
  if (!(f == f)) return 0;
  if (f >= 2147483647.0) return 2147483647;
  if (f <= -2147483648.0) return -2147483647 - 1;
  return Fixed(f);
}

fixedrect ToFixedRect(const CRect& r) {
  return fixedrect{TruncFixed(r.top), TruncFixed(r.left), TruncFixed(r.bottom), TruncFixed(r.right)};
}

tag_shape** NewRectShape(const fixedrect& r) { return QZCall<qzslot::shape74_newrect>(&r); }

}  // namespace

ZVGShape::ZVGShape() : mShape(QZCall<qzslot::shape66_new>()) {}

ZVGShape::ZVGShape(fixedrect& r) : mShape(NewRectShape(r)) {}

ZVGShape::ZVGShape(CRect& r) : mShape(NewRectShape(ToFixedRect(r))) {}

ZVGShape::ZVGShape(tag_shape** shape) : mShape(nullptr) {
  if (shape == nullptr) {
    mShape = QZCall<qzslot::shape66_new>();
    return;
  }
  // The copy call works in place: mShape goes in as the caller's handle and should come back as a
  // new one. An unchanged handle counts as failure, or the destructor would dispose of the
  // caller's shape.
  mShape = shape;
  if (QZCall<qzslot::shape55_copy>(&mShape) != 0 || mShape == shape) {
    // The caller's handle is never ours: without a copy the object holds none.
    mShape = nullptr;
  }
}

ZVGShape::~ZVGShape() { Dispose(); }

void ZVGShape::Dispose() {
  if (mShape != nullptr) QZCall<qzslot::shape60_dispose>(&mShape);
  mShape = nullptr;
}

ZVGShape& ZVGShape::operator=(tag_shape** const& shape) {
  // Assigning the object's own handle must stop here, since Dispose would release the source
  // before it is copied. A null source leaves no shape, whereas the constructor makes an empty
  // one.
  if (shape == mShape) return *this;
  Dispose();
  if (shape == nullptr) return *this;
  mShape = shape;
  if (QZCall<qzslot::shape55_copy>(&mShape) != 0 || mShape == shape) mShape = nullptr;
  return *this;
}

ZVGShape& ZVGShape::operator=(fixedrect const& r) {
  if (mShape == nullptr)
    mShape = NewRectShape(r);
  else
    QZCall<qzslot::shape73_setrect>(mShape, &r);
  return *this;
}

ZVGShape& ZVGShape::operator=(CRect const& r) { return *this = ToFixedRect(r); }

ZVGShape& ZVGShape::operator=(CRegion const& region) {
  // The old shape goes first, so if the host makes none the object ends up holding null.
  Dispose();
  RgnHandle rgn = region;
  mShape = QZCall<qzslot::shape46_fromregion>(rgn, 0x3333, 0x10000, 0);
  return *this;
}

template <class Op>
ZVGShape& ZVGShape::Combine(ZVGShape const& other) {
  // The result gets its own shape, and mShape is disposed of only after the host succeeds; this
  // also keeps a shape combined with itself valid during the call.
  tag_shape** result = QZCall<qzslot::shape66_new>();
  if (result == nullptr) return *this;
  // Only the low byte of the answer counts: 0x0101 is success, 0x0100 is refusal.
  if ((UInt32(QZCall<Op>(mShape, other.mShape, result)) & 0xFFu) == 1) {
    Dispose();
    mShape = result;
  } else {
    QZCall<qzslot::shape60_dispose>(&result);
  }
  return *this;
}

ZVGShape& ZVGShape::operator+=(ZVGShape const& other) { return Combine<qzslot::shape58_union>(other); }
ZVGShape& ZVGShape::operator&=(ZVGShape const& other) { return Combine<qzslot::shape57_intersection>(other); }
ZVGShape& ZVGShape::operator-=(ZVGShape const& other) { return Combine<qzslot::shape56_difference>(other); }

bool ZVGShape::IsEmpty() const { return (UInt32(QZCall<qzslot::shape61_isempty>(mShape)) & 0xFFu) == 1; }

void ZVGShape::bbox(fixedrect& r) const { QZCall<qzslot::shape26_bbox>(mShape, &r); }

void ZVGShape::bbox(CRect& r) const {
  fixedrect f{0, 0, 0, 0};
  bbox(f);
  r = CRect(f.top / 65536.0, f.left / 65536.0, f.bottom / 65536.0, f.right / 65536.0);
}

CRect ZVGShape::bbox() const {
  CRect r;
  bbox(r);
  return r;
}

void ZVGShape::Offset(SInt32 dx, SInt32 dy) { QZCall<qzslot::shape65_offset>(mShape, dx, dy); }

void ZVGShape::Map(CRect& target) {
  fixedrect from{0, 0, 0, 0};
  bbox(from);
  const fixedrect to = ToFixedRect(target);
  QZCall<qzslot::shape79_map>(mShape, &from, &to);
}

void ZVGShape::Transform(xform m) { QZCall<qzslot::shape47_transform>(mShape, &m); }

CRegion ZVGShape::GetRegion(bool snap) {
  if (snap) {
    CRect r = bbox();
    r.top = tolong(r.top);
    r.left = tolong(r.left);
    r.bottom = std::trunc(r.bottom);
    r.right = std::trunc(r.right);
    // Map changes mShape itself, so the snapped edges stay after the call: a bottom of 20.7
    // remains 20.
    Map(r);
  }
  RgnHandle rgn = QZCall<qzslot::shape45_toregion>(mShape, 0, 0, 1);
  if (rgn == nullptr) return CRegion();
  CRegion region(rgn);
  DisposeRgn(rgn);
  return region;
}
