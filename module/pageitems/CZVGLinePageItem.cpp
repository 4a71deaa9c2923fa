// The line view: end points from the box record mapped through the box's
// matrix, angle and length, and the look of the line, which is the frame's.

#include <cmath>

#include "foundation/CException.h"
#include "host/QZCall.h"
#include "host/QZHelpers.h"
#include "module/pageitems/ILinePageItem.h"
#include "module/pageitems/IGenericPageItem.h"
#include "module/pageitems/PageItemRecord.h"

using pageitems::CLocalBoxRecord;
using pageitems::DoubleToFixed;

namespace {

// The scratch box record of this unit.
BOX gLocalBox;

constexpr double kDegreesToRadians = 0.017453292;
// One point in 16.16 fixed point.
constexpr Fixed kOnePoint = 0x10000;

// Adds as unsigned so that an overflow wraps around; signed overflow would be undefined in C++.
Fixed Add(Fixed a, Fixed b) { return Fixed(UInt32(a) + UInt32(b)); }

// The box matrix of the item (identity when the host has none).
xform BoxMatrix(SInt32 id) {
  // Returns a copy, so a matrix fetched before the box is rewritten keeps its old rotation.
  // SetStartPoint relies on that.
  const xform* m = QZCall<qzslot::geometry13_boxmatrix>(id);
  if (m == nullptr) return xform{kQZXformGeneral, 0x10000, 0, 0, 0x10000, 0, 0};
  return *m;
}

// Maps a point of the record through a matrix (which works on page
// coordinates: one point added before, taken away after).
fixedpoint Map(const xform& m, fixedpoint p) {
  // The sums bracket the host call: 10 points go in as 11, and an identity matrix brings them back
  // as 10.
  p.h = Add(p.h, kOnePoint);
  p.v = Add(p.v, kOnePoint);
  QZCall<qzslot::geometry23_mappoint>(&p, &m, &p);
  p.h = Add(p.h, -kOnePoint);
  p.v = Add(p.v, -kOnePoint);
  return p;
}

xform Translation(Fixed dh, Fixed dv) { return xform{kQZXformGeneral, 0x10000, 0, 0, 0x10000, dh, dv}; }

// m followed by a translation (the coefficients stay in 16.16).
xform ThenTranslate(const xform& m, Fixed dh, Fixed dv) {
  // Only the offsets change, so the shift is applied after the rotation and is not itself rotated.
  xform out = m;
  out.h = Add(m.h, dh);
  out.v = Add(m.v, dv);
  return out;
}

// The two kinds whose outline holds a pair of end points; the setters refuse the others.
bool StraightLine(UInt8 kind) { return kind == kQZShapeStraightLine || kind == kQZShapeOrthogonalLine; }

// Both end points, the start being the left end.
void EndPoints(const IGenericPageItem& item, bool page, fixedpoint* start, fixedpoint* end) {
  const SInt32 id = item.GetID();
  // A Bezier line has no stored end points, so the top left and bottom right corners of its
  // bounding box stand in for them. Note that fixedpoint lists v before h.
  if (item.IsBezier()) {
    fixedrect b{0, 0, 0, 0};
    QZCall<qzslot::box64_bbox>(id, &b, UInt8(0), SInt16(0));
    *start = fixedpoint{Add(b.top, -kOnePoint), Add(b.left, -kOnePoint)};
    *end = fixedpoint{Add(b.bottom, -kOnePoint), Add(b.right, -kOnePoint)};
  } else {
    fixedpoint s{0, 0}, e{0, 0};
    {
      // The inner block lets go of the shared scratch record as soon as the two points are copied
      // out.
      CLocalBoxRecord r(gLocalBox, id);
      s = r->outline.line.start;
      e = r->outline.line.end;
    }
    const xform m = BoxMatrix(id);
    // The record keeps the points unrotated; the box matrix brings them to where they are seen.
    s = Map(m, s);
    e = Map(m, e);
    // Compares the mapped points, so the order follows the line as seen: 200 and 50 are swapped. A
    // vertical line, with equal h, keeps the order of the record.
    if (e.h < s.h) std::swap(s, e);
    *start = s;
    *end = e;
  }
  if (page) {
    // The host converts a rectangle, so the two points travel as its corners and are unpacked the
    // same way. The end may lie above the start, so this need not be a proper rectangle.
    fixedrect r{start->v, start->h, end->v, end->h};
    sprdfrect2page(&r);
    *start = fixedpoint{r.top, r.left};
    *end = fixedpoint{r.bottom, r.right};
  }
}

// The way back from EndPoints: turns a caller's point into fixed spread coordinates, using the
// page the box lies on when the point is relative to a page.
fixedpoint Target(SInt32 id, const CPoint& point, bool page) {
  fixedpoint t{DoubleToFixed(point.y), DoubleToFixed(point.x)};
  if (page) {
    pagenumdata pn{};
    QZCall<qzslot::qzbox7_pagerec>(id, 0, &pn);
    pagept2sprd(&pn, &t.h, &t.v);
  }
  return t;
}

}  // namespace

CZVGLinePageItem::~CZVGLinePageItem() = default;

// ---- end points ------------------------------------------------------------------

CPoint CZVGLinePageItem::GetStartPoint(bool page) const {
  fixedpoint s{0, 0}, e{0, 0};
  EndPoints(*mPageItem, page, &s, &e);
  return CPoint(Fix2X(s.h), Fix2X(s.v));
}

CPoint CZVGLinePageItem::GetEndPoint(bool page) const {
  fixedpoint s{0, 0}, e{0, 0};
  EndPoints(*mPageItem, page, &s, &e);
  return CPoint(Fix2X(e.h), Fix2X(e.v));
}

// Moves the start and holds the end still. The result is stored as an unrotated line, so both
// points in the record are then the places where they are seen.
SInt16 CZVGLinePageItem::SetStartPoint(const CPoint& point, bool page, bool redraw, bool reorder) {
  const SInt32 id = mPageItem->GetID();
  const fixedpoint target = Target(id, point, page);
  // Fetched while the box still has its rotation; the end is mapped with it further down.
  const xform m = BoxMatrix(id);
  CLocalBoxRecord r(gLocalBox, id);
  if (!StraightLine(r->shapekind))
    throw CException("CZVGLinePageItem::SetStartPoint does not support bezier lines", 0);
  // The stored points already include the rotation from here on; keeping the angle would turn them
  // a second time.
  r->angle = 0;
  r->outline.line.start = target;
  r->shapekind = kQZShapeStraightLine;
  // The end stays where it is seen, now that the rotation is gone.
  r->outline.line.end = Map(m, r->outline.line.end);
  fixedpoint& s = r->outline.line.start;
  fixedpoint& e = r->outline.line.end;
  // With a start at h 100 and an end at h 80 the two change roles. An end higher up than the start
  // is swapped as well.
  if (reorder && (e.h < s.h || e.v < s.v)) std::swap(s, e);
  return r.Write(redraw);
}

// Works in two passes. The first folds the rotation and writes it back if it changed; the second
// reads the record afresh, places the end, and maps the start to where it is seen before dropping
// the angle.
SInt16 CZVGLinePageItem::SetEndPoint(const CPoint& point, bool page, bool redraw) {
  const SInt32 id = mPageItem->GetID();
  const fixedpoint target = Target(id, point, page);
  xform m = BoxMatrix(id);
  CLocalBoxRecord r(gLocalBox, id);
  if (!StraightLine(r->shapekind)) throw CException("CZVGLinePageItem::SetEndPoint does not support bezier lines", 0);
  // The rotation into -90 to 90 degrees first.
  const double angle = Fix2X(r->angle);
  // A half turn leaves a line looking the same, so angles fold by 180: 120 becomes -60, -120
  // becomes 60 and 200 becomes 20. From 270 on a full turn is taken off, so 270 becomes -90.
  double folded = angle;
  if (folded < -90) folded += 180;
  else if (folded >= 270) folded -= 360;
  else if (folded > 90) folded -= 180;
  if (folded != angle) {
    // An intermediate state, hence written without redraw. The matrix has to be fetched again
    // because the old one belongs to the unfolded angle.
    r->angle = DoubleToFixed(folded);
    r.Write(false);
    r.Release();
    m = BoxMatrix(id);
  }
  // The next record uses the same gLocalBox, so this one must let go of it first.
  r.Release();
  CLocalBoxRecord again(gLocalBox, id);
  const fixedpoint s = again->outline.line.start;
  const fixedpoint e = again->outline.line.end;
  // The shift from end to start added here is taken back by the Translation below: with s.h at 10
  // points and e.h at 110, -100 goes in and 100 is added again.
  const xform moved = ThenTranslate(m, Fixed(UInt32(s.h) - UInt32(e.h)), Fixed(UInt32(s.v) - UInt32(e.v)));
  again->angle = 0;
  again->outline.line.end = target;
  again->shapekind = kQZShapeStraightLine;
  fixedpoint start = Map(moved, s);
  start = Map(Translation(Fixed(UInt32(e.h) - UInt32(s.h)), Fixed(UInt32(e.v) - UInt32(s.v))), start);
  again->outline.line.start = start;
  return again.Write(redraw);
}

// ---- angle and length --------------------------------------------------------------

void CZVGLinePageItem::GetNewEndPoint(const CPoint& start, double angle, double length, CPoint& end) const {
  // The special cases go by whole degrees, so 90.4 counts as vertical and 0.9 as horizontal. The
  // incoming end matters: it tells on which side of the start the new one goes.
  const SInt16 a = SInt16(std::trunc(angle));
  if (a == 0 || a == 180 || a == -180) {
    end = CPoint(end.x > start.x ? start.x + length : start.x - length, start.y);
  } else if (a == 90 || a == 270 || a == -90 || a == -270) {
    end = CPoint(start.x, end.y > start.y ? start.y + length : start.y - length);
  } else {
    // Positive angles point up while y grows downward. For 30 degrees and length 100, dy is 50 and
    // dx about 86.6: from a start at 0, 0 the end becomes 86.6, -50, or -86.6, 50 if it lay to the
    // left.
    const double dy = std::sin(angle * kDegreesToRadians) * length;
    const double dx = std::sqrt(length * length - dy * dy);
    if (!(start.x > end.x)) end = CPoint(start.x + dx, start.y - dy);
    else end = CPoint(start.x - dx, start.y + dy);
  }
}

// Gives the slope without a direction, above -90 and up to 90 degrees. For dx 100 and dy -100,
// atan2 gives 135, less 90 is 45; with both signs reversed the steps run -135, 225, 45. A vertical
// line gives 90, and so do two equal points, with length 0.
void CZVGLinePageItem::GetLineAngleLength(const CPoint& p1, const CPoint& p2, double& angle, double& length) const {
  const double dx = p2.x - p1.x;
  const double dy = p2.y - p1.y;
  length = std::sqrt(dx * dx + dy * dy);
  if (dx != 0) {
    angle = dy == 0 ? 0.0 : std::atan2(dx, dy) / kDegreesToRadians - 90;
    if (angle < 0) angle += 360;
    if (angle > 360) angle -= 360;
    if (angle > 180) angle -= 180;
    if (angle < -90 || angle > 90) angle -= 180;
  } else {
    angle = 90;
  }
}

double CZVGLinePageItem::GetAngle() const {
  double angle = 0, length = 0;
  GetLineAngleLength(GetStartPoint(true), GetEndPoint(true), angle, length);
  return angle;
}

double CZVGLinePageItem::GetLength() const {
  double angle = 0, length = 0;
  GetLineAngleLength(GetStartPoint(true), GetEndPoint(true), angle, length);
  return length;
}

// Turns the line about its start and keeps its length. An angle exactly equal to the present one
// returns 0 with no write; otherwise SetEndPoint does the work, which throws for Bezier lines.
SInt16 CZVGLinePageItem::SetAngle(double angle, bool redraw) {
  CPoint end = GetEndPoint(false);
  const CPoint start = GetStartPoint(false);
  double current = 0, length = 0;
  GetLineAngleLength(start, end, current, length);
  if (angle == current) return 0;
  GetNewEndPoint(start, angle, length, end);
  return SetEndPoint(end, false, redraw);
}

// The counterpart of SetAngle: the angle is kept and the end moves along it. Both points are in
// spread coordinates, matching the false given to SetEndPoint.
SInt16 CZVGLinePageItem::SetLength(double length, bool redraw) {
  CPoint end = GetEndPoint(false);
  const CPoint start = GetStartPoint(false);
  double angle = 0, current = 0;
  GetLineAngleLength(start, end, angle, current);
  if (length == current) return 0;
  GetNewEndPoint(start, angle, length, end);
  return SetEndPoint(end, false, redraw);
}

// ---- look ------------------------------------------------------------------------------

SInt16 CZVGLinePageItem::GetEndCaps() const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  // The caps sit in bits 2 to 5 of the frame flags: 0x14 gives 5.
  return SInt16((r->frame.flags >> 2) & 0x0F);
}

SInt16 CZVGLinePageItem::SetEndCaps(SInt16 caps, bool redraw) const {
  CLocalBoxRecord r(gLocalBox, mPageItem->GetID());
  if (SInt16((r->frame.flags >> 2) & 0x0F) == caps) return 0;
  // 0xC3 keeps the four neighbouring bits, which hold other frame settings: flags 0x41 with caps 3
  // become 0x4D. Caps above 15 lose their high bits.
  r->frame.flags = UInt8((r->frame.flags & 0xC3) | ((caps & 0x0F) << 2));
  return r.Write(redraw);
}

SInt16 CZVGLinePageItem::GetStyle() const { return mPageItem->GetFrameStyle(); }
SInt16 CZVGLinePageItem::SetStyle(SInt16 style, bool redraw) const { return mPageItem->SetFrameStyle(style, redraw); }
std::string CZVGLinePageItem::GetColor() const { return mPageItem->GetFrameColor(); }
SInt16 CZVGLinePageItem::SetColor(const std::string& name, bool redraw) const {
  return mPageItem->SetFrameColor(name, redraw);
}
bool CZVGLinePageItem::GetColorNone() const { return mPageItem->GetFrameColorNone(); }
SInt16 CZVGLinePageItem::SetColorNone(bool none, bool redraw) const {
  return mPageItem->SetFrameColorNone(none, redraw);
}
double CZVGLinePageItem::GetShade() const { return mPageItem->GetFrameShade(); }
SInt16 CZVGLinePageItem::SetShade(double shade, bool redraw) const { return mPageItem->SetFrameShade(shade, redraw); }
double CZVGLinePageItem::GetOpacity() const { return mPageItem->GetFrameOpacity(); }
SInt16 CZVGLinePageItem::SetOpacity(double opacity, bool redraw) const {
  return mPageItem->SetFrameOpacity(opacity, redraw);
}
std::string CZVGLinePageItem::GetGapColor() const { return mPageItem->GetFrameGapColor(); }
SInt16 CZVGLinePageItem::SetGapColor(const std::string& name, bool redraw) const {
  return mPageItem->SetFrameGapColor(name, redraw);
}
bool CZVGLinePageItem::GetGapColorNone() const { return mPageItem->GetFrameGapColorNone(); }
// There is no redraw parameter here, so the change is always passed on with redraw on.
SInt16 CZVGLinePageItem::SetGapColorNone(bool none) const { return mPageItem->SetFrameGapColorNone(none, true); }
double CZVGLinePageItem::GetGapShade() const { return mPageItem->GetFrameGapShade(); }
SInt16 CZVGLinePageItem::SetGapShade(double shade, bool redraw) const {
  return mPageItem->SetFrameGapShade(shade, redraw);
}
double CZVGLinePageItem::GetGapOpacity() const { return mPageItem->GetFrameGapOpacity(); }
SInt16 CZVGLinePageItem::SetGapOpacity(double opacity, bool redraw) const {
  return mPageItem->SetFrameGapOpacity(opacity, redraw);
}
double CZVGLinePageItem::GetWeight() const { return mPageItem->GetFrameWeight(); }
SInt16 CZVGLinePageItem::SetWeight(double weight, bool redraw) { return mPageItem->SetFrameWeight(weight, redraw); }
// Unlike the colours and weights above, this is a setting of the whole item and not of its frame.
bool CZVGLinePageItem::GetSuppressPrintout() const { return mPageItem->GetSuppressPrintout(); }
SInt16 CZVGLinePageItem::SetSuppressPrintout(bool suppress, bool redraw) const {
  return mPageItem->SetSuppressPrintout(suppress, redraw);
}
