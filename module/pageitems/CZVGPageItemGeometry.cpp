// The geometry of the page item: size, bounding and clipping boxes, origin
// and top-left position, moving, placing into a rectangle, and the box's
// matrices.

#include <cstring>

#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/PageItemRecord.h"
#include "module/pageitems/PageItemViews.h"

using pageitems::CLocalBoxRecord;
using pageitems::DoubleToFixed;

namespace {

// The scratch box record of this unit.
BOX gLocalBox;

// One point in 16.16 fixed point: 65536 units, so 0x8000 would be half a point.
constexpr Fixed kOnePoint = 0x10000;

// Fixed-point sums wrap as the host's 32-bit arithmetic does.
Fixed Add(Fixed a, Fixed b) { return Fixed(UInt32(a) + UInt32(b)); }

// Converts 16.16 to double edge by edge. The rectangles here run top, left, bottom, right and a
// fixedpoint is built v first, but CPoint takes x first, so a swapped pair compiles without
// complaint.
CRect ToCRect(const fixedrect& f) {
  return CRect(Fix2X(f.top), Fix2X(f.left), Fix2X(f.bottom), Fix2X(f.right));
}

// Where a point of the box lies after the box's matrix: one point is added
// before the mapping and taken away after it (the matrix works on page
// coordinates).
fixedpoint MapThroughBox(SInt32 id, fixedpoint p) {
  // Without a matrix the added and removed points cancel, and the caller gets back exactly the
  // point it passed in.
  const xform* m = QZCall<qzslot::geometry13_boxmatrix>(id);
  p.h = Add(p.h, kOnePoint);
  p.v = Add(p.v, kOnePoint);
  if (m != nullptr) {
    // The mapping works from a local copy, so it does not lean on the host's pointer during the
    // call. Source and destination are both p, which was passed by value and is free to be
    // overwritten.
    const xform copy = *m;
    QZCall<qzslot::geometry23_mappoint>(&p, &copy, &p);
  }
  p.h = Add(p.h, -kOnePoint);
  p.v = Add(p.v, -kOnePoint);
  return p;
}

// The caller owns the result and never gets null: a missing host matrix becomes a default CMatrix.
std::unique_ptr<CMatrix> MatrixOf(const xform* m) {
  if (m == nullptr) return std::make_unique<CMatrix>();
  return std::make_unique<CMatrix>(Fix2X(m->a), Fix2X(m->b), Fix2X(m->c),
                                   Fix2X(m->d), Fix2X(m->h), Fix2X(m->v));
}

}  // namespace

// ---- size -------------------------------------------------------------------------

double CZVGPageItem::GetWidth() const {
  if (!IsValid()) return 0.0;
  fixedrect frame{0, 0, 0, 0};
  // The frame starts as all zeros, so if the helper writes nothing the width comes out as 0.
  qzutil::getitemframe(mID, &frame);
  return Fix2X(frame.right) - Fix2X(frame.left);
}

double CZVGPageItem::GetHeight() const {
  if (!IsValid()) return 0.0;
  fixedrect frame{0, 0, 0, 0};
  qzutil::getitemframe(mID, &frame);
  return Fix2X(frame.bottom) - Fix2X(frame.top);
}

// The host takes both dimensions at once, so the present height is read and passed along, first in
// the pair. The comparison is in doubles: 100.5 can match a stored width, while 100.1 has no exact
// 16.16 value and is always written. An invalid item or an equal width answers 0.
SInt16 CZVGPageItem::SetWidth(double width, bool redraw) const {
  if (!IsValid()) return 0;
  if (GetWidth() == width) return 0;
  fixedpoint size{DoubleToFixed(GetHeight()), DoubleToFixed(width)};
  return qzutil::setitemsize(mID, &size, redraw);
}

SInt16 CZVGPageItem::SetHeight(double height, bool redraw) const {
  if (!IsValid()) return 0;
  if (GetHeight() == height) return 0;
  // The mirror of SetWidth: the new height goes first and the present width is carried over
  // unchanged.
  fixedpoint size{DoubleToFixed(height), DoubleToFixed(GetWidth())};
  return qzutil::setitemsize(mID, &size, redraw);
}

// ---- bounds ------------------------------------------------------------------------

CRect CZVGPageItem::GetBoundingBox(bool page) const {
  if (!IsValid()) return CRect();
  fixedrect r{0, 0, 0, 0};
  qzutil::getitembbox(mID, &r, 0, 0);
  // The box arrives in spread coordinates and is converted in place, before the change to doubles.
  if (page) sprdfrect2page(&r);
  return ToCRect(r);
}

CRect CZVGPageItem::GetClippingBoundingBox(bool page) const {
  if (!IsValid()) return CRect();
  fixedrect r{0, 0, 0, 0};
  QZCall<qzslot::box64_bbox>(mID, &r, UInt8(0), SInt16(2));
  // The host's box is grown by one point on each side while still in spread coordinates, so left
  // 36 and right 136 become 35 and 137. Move tests this larger box against the spread.
  r.top = Add(r.top, -kOnePoint);
  r.left = Add(r.left, -kOnePoint);
  r.bottom = Add(r.bottom, kOnePoint);
  r.right = Add(r.right, kOnePoint);
  if (page) sprdfrect2page(&r);
  return ToCRect(r);
}

// A Bézier item has its shape mapped onto the target, a plain line is left alone with 0, and other
// boxes are moved and sized one axis at a time. The converted target serves the Bézier branch
// only; the last route passes the caller's rectangle on, because SetOrigin does its own page
// conversion.
SInt16 CZVGPageItem::SetBoundingBox(const CRect& rect, bool page, bool redraw) const {
  if (!IsValid()) return 0;
  fixedrect target{DoubleToFixed(rect.top), DoubleToFixed(rect.left), DoubleToFixed(rect.bottom),
                   DoubleToFixed(rect.right)};
  if (page) {
    pagenumdata pn{};
    QZCall<qzslot::qzbox7_pagerec>(mID, 0, &pn);
    // Each call converts one h and v pair, so the two opposite corners go through separately.
    pagept2sprd(&pn, &target.left, &target.top);
    pagept2sprd(&pn, &target.right, &target.bottom);
  }
  if (IsBezier()) {
    // The shape goes one point inside the target on every side: edges at 100 and 200 give 101 and
    // 199.
    fixedrect inset{Add(target.top, kOnePoint), Add(target.left, kOnePoint), Add(target.bottom, -kOnePoint),
                    Add(target.right, -kOnePoint)};
    CLocalBoxRecord r(gLocalBox, mID);
    QZShapeHandle shape = r->outline.shape;
    if (shape != nullptr && *shape != nullptr) {
      // The old bounds are copied first, since the call receives both the shape and the rectangle
      // it is mapped from.
      const fixedrect from = (*shape)->bounds;
      QZCall<qzslot::shape79_map>(shape, &from, &inset);
    }
    return r.Write(redraw);
  }
  if (IsLine()) return 0;
  // Both coordinates are read now, so the horizontal step can replace x and still pass the old y.
  CPoint origin = GetOrigin(page);
  SInt16 result = 0;
  // Shrinking comes before moving, and moving before growing, to limit how far the box reaches in
  // between. Taking 100 to 300 down to 150 to 250, moving first would pass through 150 to 350. The
  // vertical half follows the same order.
  if (GetWidth() > rect.Width()) {
    result = SetWidth(rect.Width(), redraw);
    if (result == 0) {
      origin.x = rect.left;
      result = SetOrigin(origin, page, redraw);
    }
  } else {
    origin.x = rect.left;
    result = SetOrigin(origin, page, redraw);
    if (result == 0) result = SetWidth(rect.Width(), redraw);
  }
  // A failure in the horizontal half ends the work here; what was already changed stays changed.
  if (result != 0) return result;
  if (GetHeight() > rect.Height()) {
    result = SetHeight(rect.Height(), redraw);
    if (result == 0) {
      origin.y = rect.top;
      result = SetOrigin(origin, page, redraw);
    }
  } else {
    origin.y = rect.top;
    result = SetOrigin(origin, page, redraw);
    if (result == 0) result = SetHeight(rect.Height(), redraw);
  }
  return result;
}

// ---- origin and top-left ------------------------------------------------------------------

CPoint CZVGPageItem::GetOrigin(bool page) const {
  if (!IsValid()) return CPoint(0, 0);
  // A line that is also Bézier is handled like a box; only plain lines go to the line view.
  if (!IsLine() || IsBezier()) {
    fixedpoint o{0, 0};
    qzutil::getitemorigin(mID, &o);
    if (page) {
      // The conversion helper works on rectangles, so the point travels as an empty one with both
      // corners on it, and top and left are read back.
      fixedrect r{o.v, o.h, o.v, o.h};
      sprdfrect2page(&r);
      o = fixedpoint{r.top, r.left};
    }
    return CPoint(Fix2X(o.h), Fix2X(o.v));
  }
  std::unique_ptr<ILinePageItem> line = GetILinePageItem();
  return line ? line->GetStartPoint(page) : CPoint(0, 0);
}

CPoint CZVGPageItem::GetTopLeft(bool page) const {
  if (!IsValid()) return CPoint(0, 0);
  if (!IsLine() || IsBezier()) {
    fixedpoint o{0, 0};
    qzutil::getitemorigin(mID, &o);
    // Here the origin goes through the box's matrix, which GetOrigin does not do. The page
    // conversion has to come after, because the mapping expects the spread position.
    o = MapThroughBox(mID, o);
    if (page) rulersprd2pg(&o.h, &o.v);
    return CPoint(Fix2X(o.h), Fix2X(o.v));
  }
  std::unique_ptr<ILinePageItem> line = GetILinePageItem();
  return line ? line->GetStartPoint(page) : CPoint(0, 0);
}

namespace {

// Moves the box so that its unrotated top-left corner is the target and,
// with `rotatedCorner`, then so that its rotated top-left corner is.
SInt16 PlaceBox(const CZVGPageItem& item, const CPoint& point, bool page, bool redraw, bool rotatedCorner) {
  const SInt32 id = item.GetID();
  if (item.IsLine()) {
    std::unique_ptr<ILinePageItem> line = item.GetILinePageItem();
    return line ? line->SetStartPoint(point, page, redraw, true) : SInt16(0);
  }
  fixedpoint target{DoubleToFixed(point.y), DoubleToFixed(point.x)};
  if (page) {
    pagenumdata pn{};
    QZCall<qzslot::qzbox7_pagerec>(id, 0, &pn);
    pagept2sprd(&pn, &target.h, &target.v);
  }
  fixedpoint size{0, 0};
  // The size is read before the record is opened; the rectangle branch needs it to set the far
  // corner without resizing the box.
  qzutil::getitemsize(id, &size);
  const bool picture = item.IsPicture();
  Fixed offseth = 0, offsetv = 0;
  SInt16 result = 0;
  {
    CLocalBoxRecord r(gLocalBox, id);
    // Polygon and Bézier outlines live in a shape handle and are shifted by the distance from
    // their present corner: a left of 100 and a target of 150 give 50. The other kinds have their
    // bounds rebuilt from target and size. The unsigned subtraction wraps instead of overflowing a
    // signed value.
    const UInt8 kind = r->shapekind;
    if (kind == kQZShapePolygon || kind == kQZShapeBezier) {
      QZShapeHandle shape = r->outline.shape;
      if (shape != nullptr && *shape != nullptr) {
        const fixedrect b = (*shape)->bounds;
        QZCall<qzslot::shape65_offset>(shape, Fixed(UInt32(target.h) - UInt32(b.left)),
                                       Fixed(UInt32(target.v) - UInt32(b.top)));
      }
    } else {
      r->outline.bounds = fixedrect{target.v, target.h, Add(target.v, size.v), Add(target.h, size.h)};
    }
    // Kept from before the write, so that the last step can put the picture back at the same
    // offset in its box.
    offseth = r->picture.offseth;
    offsetv = r->picture.offsetv;
    result = r.Write(redraw);
  }
  if (rotatedCorner && result == 0) {
    // Asks where the new corner lies after rotation and moves the box by the difference. With a
    // target of 100, 100 and a mapped corner at 120, 90, the move is -20, 10.
    const fixedpoint now = MapThroughBox(id, target);
    if (now.h != target.h || now.v != target.v)
      qzmovebox(id, Fixed(UInt32(target.h) - UInt32(now.h)), Fixed(UInt32(target.v) - UInt32(now.v)), 1);
  }
  if (picture && result == 0) {
    // Opened afresh after the move, because the earlier record still holds the bounds from before
    // it.
    CLocalBoxRecord r(gLocalBox, id);
    r->picture.offseth = offseth;
    r->picture.offsetv = offsetv;
    result = r.Write(redraw);
  }
  return result;
}

}  // namespace

SInt16 CZVGPageItem::SetOrigin(const CPoint& point, bool page, bool redraw) const {
  if (!IsValid()) return 0;
  return PlaceBox(*this, point, page, redraw, false);
}

SInt16 CZVGPageItem::SetTopLeft(const CPoint& point, bool page, bool redraw) const {
  if (!IsValid()) return 0;
  // The last argument adds the correction for rotation, so this pairs with GetTopLeft as SetOrigin
  // does with GetOrigin.
  return PlaceBox(*this, point, page, redraw, true);
}

// ---- moving ---------------------------------------------------------------------------

SInt16 CZVGPageItem::Move(double dx, double dy, bool redraw) const {
  if (dx == 0 && dy == 0) return 0;
  // Invalid and anchored items answer 0 without moving, the same value as a completed move.
  if (!IsValid() || IsAnchored()) return 0;
  fixedpoint spread{0, 0};
  qzutil::getspreadsize(&spread);
  const double width = Fix2X(spread.h);
  const double height = Fix2X(spread.v);
  // Taken in spread coordinates to match the spread size. On a spread 600 wide, a box with its
  // left edge at 500 may move right by 90 but not by 91.
  const CRect b = GetClippingBoundingBox(false);
  // At least 10 points of the box stay on the spread each way.
  if (b.left + dx > width - 10 || b.right + dx < 10 || b.top + dy > height - 10 || b.bottom + dy < 10) {
    // The refusal is raised through the host and also returned as the same code, with the item
    // still in place.
    QZCall<qzslot::xerr1_seterror>(SInt32(37), SInt32(0));
    QZCall<qzslot::xerr3_signal>();
    return 37;
  }
  qzmovebox(mID, DoubleToFixed(dx), DoubleToFixed(dy), 1);
  if (redraw) Invalidate(true);
  return 0;
}

// ---- matrices ---------------------------------------------------------------------------

std::unique_ptr<CMatrix> CZVGPageItem::GetMatrix() const {
  return MatrixOf(QZCall<qzslot::geometry13_boxmatrix>(mID));
}

std::unique_ptr<CMatrix> CZVGPageItem::GetInverseMatrix() const {
  // The host supplies the inverse itself; nothing is inverted here.
  return MatrixOf(QZCall<qzslot::geometry14_inverseboxmatrix>(mID));
}
