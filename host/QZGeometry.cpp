/*
 * Converts rectangles between 16.16 fixed point, the Toolbox's whole-number Rect and the
 * floating-point CRect, does arithmetic on them, and reads or changes where boxes lie and how
 * large they are. The box functions open a CQZBoxRecord and branch on the shape kind: a straight
 * line keeps two end points, an outline kind keeps its bounds inside a shape handle, and other
 * kinds keep four edges. FrameOfRecord brings these three forms to one frame, on which
 * getitemframe, getitemsize and the move in setitemorigin rest. The setters change the record in
 * place and must finish with Write.
 */
#include "host/QZGeometry.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "host/QZBoxLists.h"
#include "host/QZBoxRecord.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

using namespace qzslot;

namespace qzutil {

namespace {

// 1.0 and 2.0 in 16.16. kOne is also the shift between the coordinates of an outline's bounds and
// those of the frame.
constexpr Fixed kOne = 0x10000;
constexpr Fixed kTwo = 0x20000;

// These four go through UInt32 because signed overflow is undefined in C++; a result beyond the
// range wraps around instead.
Fixed Add(Fixed a, Fixed b) { return Fixed(UInt32(a) + UInt32(b)); }
Fixed Sub(Fixed a, Fixed b) { return Fixed(UInt32(a) - UInt32(b)); }
Fixed Neg(Fixed a) { return Fixed(0u - UInt32(a)); }
Fixed Twice(Fixed a) { return Fixed(UInt32(a) << 1); }

// A double as 16.16, truncated toward zero; values beyond the 32-bit range
// saturate and NaN gives 0.
Fixed DoubleToFixed(double v) {
  const double f = std::trunc(v * 65536.0);
  // NaN is the one value unequal to itself. It must be caught before the cast, since both range
  // tests are false for it.
  if (!(f == f)) return 0;
  // For example 40000.0 becomes 2621440000, beyond the 32-bit range, and is held at 0x7FFFFFFF;
  // 1.5 passes through as 0x18000.
  if (f >= 2147483647.0) return 0x7FFFFFFF;
  if (f <= -2147483648.0) return SInt32(0x80000000u);
  return Fixed(f);
}


// Shape kinds whose record holds the outline as a shape handle at @146
// instead of four edges: Bezier lines, polygons and Bezier boxes.
bool HoldsOutline(UInt8 kind) {
  return kind == kQZShapeBezierLine || kind == kQZShapePolygon || kind == kQZShapeBezier;
}

bool IsStraightLine(UInt8 kind) {
  return kind == kQZShapeStraightLine || kind == kQZShapeOrthogonalLine;
}

// The bounds held in an outline's shape record (bytes 4 to 19 of its data);
// false for a missing or short handle.
bool OutlineBounds(QZShapeHandle shape, fixedrect* bounds) {
  Handle h = reinterpret_cast<Handle>(shape);
  // A handle can be valid while its master pointer is null, so both levels are tested before the
  // size is asked for.
  if (h == nullptr || *h == nullptr || GetHandleSize(h) < Size(sizeof(tag_shape))) return false;
  std::memcpy(bounds, *h + offsetof(tag_shape, bounds), sizeof *bounds);
  return true;
}

// The frame of the record in the area (the steps of getitemframe).
fixedrect FrameOfRecord(const BOX& r) {
  fixedrect f{0, 0, 0, 0};
  if (IsStraightLine(r.shapekind)) {
    f = fixedrect{r.outline.line.start.v, r.outline.line.start.h, r.outline.line.end.v, r.outline.line.end.h};
    const Fixed half = r.frame.width / 2;
    // An upright or level line has no extent across its direction, so half the line width is added
    // on both sides: a level line at v 20 with width 4 gets top 18 and bottom 22. A slanting line
    // is not widened.
    if (f.left == f.right) {
      f.left = Sub(f.left, half);
      f.right = Add(f.right, half);
    } else if (f.top == f.bottom) {
      f.top = Sub(f.top, half);
      f.bottom = Add(f.bottom, half);
    }
    // A line may run from right to left or from bottom to top; swapping keeps left <= right and
    // top <= bottom.
    if (f.right < f.left) std::swap(f.left, f.right);
    if (f.bottom < f.top) std::swap(f.top, f.bottom);
  } else if (HoldsOutline(r.shapekind)) {
    if (OutlineBounds(r.outline.shape, &f)) QZCall<fixedrect3_offset>(&f, -kOne, -kOne);
    else f = fixedrect{0, 0, 0, 0};
  } else {
    f = r.outline.bounds;
  }
  return f;
}

}  // namespace

// ---- conversions ------------------------------------------------------------------

void CRectToFixedRect(const CRect& r, fixedrect& f) {
  f.top = DoubleToFixed(r.top);
  f.left = DoubleToFixed(r.left);
  f.bottom = DoubleToFixed(r.bottom);
  f.right = DoubleToFixed(r.right);
}

void qz_rect2frect(const CRect& r, fixedrect* f) {
  if (f != nullptr) CRectToFixedRect(r, *f);
}

void FixedRectToCRect(const fixedrect& f, CRect& r) {
  r.top = Fix2X(f.top);
  r.left = Fix2X(f.left);
  r.bottom = Fix2X(f.bottom);
  r.right = Fix2X(f.right);
}

// Goes through a whole-number Rect, so fractions of a point are lost, unlike in FixedRectToCRect.
void qz_frect2rect(const fixedrect* f, CRect& r) {
  Rect q{0, 0, 0, 0};
  QZCall<fixedrect8_toxrect>(f, &q);
  r = CRect(q);
}

void qz_xrect2frect(const Rect* r, fixedrect* f) { QZCall<fixedrect9_fromxrect>(r, f); }

void qz_frect2xrect(const fixedrect* f, Rect* r) { QZCall<fixedrect8_toxrect>(f, r); }

// ---- rectangle arithmetic -------------------------------------------------------------

SInt16 RectWidth(const Rect& r) { return SInt16(SInt32(r.right) - SInt32(r.left)); }
SInt32 RectWidth(const fixedrect& r) { return Sub(r.right, r.left); }
// The difference is taken in 32 bits and then cut to 16: edges at -20000 and 20000 give 40000,
// which comes out as -25536.
SInt16 RectHeight(const Rect& r) { return SInt16(SInt32(r.bottom) - SInt32(r.top)); }
SInt32 RectHeight(const fixedrect& r) { return Sub(r.bottom, r.top); }

fixedrect* SlamRect(fixedrect* r) {
  if (r == nullptr) return r;
  // Right and bottom come first because they need the old left and top. Left 10 and right 30
  // become 0 and 20.
  r->right = Sub(r->right, r->left);
  r->bottom = Sub(r->bottom, r->top);
  r->left = 0;
  r->top = 0;
  return r;
}

void slamfpoly(fixedpolygon** p) {
  if (p == nullptr || *p == nullptr) return;
  if (GetHandleSize(reinterpret_cast<Handle>(p)) < Size(kQZPolygonHeader)) return;
  // The bounds are copied out before the call, which works on the same polygon; the negated corner
  // then brings its top left to 0, 0.
  const fixedrect bounds = QZPolygonBounds(*p);
  QZCall<geometry5_offsetpoly>(p, Neg(bounds.left), Neg(bounds.top));
}

// The top left corner stays fixed and the factors are 16.16: left 10, right 30 and sh 0x8000 give
// right 20.
void scalefrect(fixedrect* r, SInt32 sh, SInt32 sv) {
  if (r == nullptr) return;
  r->right = Add(r->left, FixMul(Sub(r->right, r->left), sh));
  r->bottom = Add(r->top, FixMul(Sub(r->bottom, r->top), sv));
}

void scalefrect(fixedrect* r, fixedpoint* s) {
  if (s != nullptr) scalefrect(r, s->h, s->v);
}

void scalexrect(Rect* r, SInt32 scale) {
  if (r == nullptr) return;
  CRect c(*r);
  const double factor = scale / 65536.0;
  c.Scale(factor, factor);
  *r = static_cast<const Rect&>(c);
}

void centerfixedrect(fixedrect* r, fixedpoint* c) {
  if (r == nullptr || c == nullptr) return;
  const Fixed halfWidth = FixDiv(qzutil::RectWidth(*r), kTwo);
  const Fixed halfHeight = FixDiv(qzutil::RectHeight(*r), kTwo);
  // The call takes its edges as left, top, right, bottom, while a fixedrect is initialised as top,
  // left, bottom, right.
  QZCall<fixedrect1_set>(r, Sub(c->h, halfWidth), Sub(c->v, halfHeight), Add(c->h, halfWidth),
                         Add(c->v, halfHeight));
}

void FitRectIntoRect(Rect* src, Rect* dst, Rect* out, SInt32* ratio) {
  if (src == nullptr || dst == nullptr) return;
  const Fixed byWidth = FixRatio(qzutil::RectWidth(*dst), qzutil::RectWidth(*src));
  const Fixed byHeight = FixRatio(qzutil::RectHeight(*dst), qzutil::RectHeight(*src));
  // The smaller ratio makes both dimensions fit. A source 200 wide and 100 high in a 100 by 100
  // target gives 0.5 and 1.0, so 0.5 is used and the result is 100 by 50, placed at the target's
  // top left corner and not centred.
  const Fixed r = byWidth < byHeight ? byWidth : byHeight;
  if (ratio != nullptr) *ratio = r;
  // Whole points become 16.16 by a shift of 16, done unsigned because coordinates may be negative.
  const Fixed top = Fixed(UInt32(SInt32(dst->top)) << 16);
  const Fixed left = Fixed(UInt32(SInt32(dst->left)) << 16);
  const Fixed width = FixMul(Fixed(UInt32(SInt32(qzutil::RectWidth(*src))) << 16), r);
  const Fixed height = FixMul(Fixed(UInt32(SInt32(qzutil::RectHeight(*src))) << 16), r);
  const fixedrect f{top, left, Add(top, height), Add(left, width)};
  if (out != nullptr) QZCall<fixedrect8_toxrect>(&f, out);
}

void FlipRectAroundPoint(fixedrect& r, fixedpoint p) {
  // Both dimensions are read before the edges are overwritten. With top 10, bottom 30 and p.v 50,
  // bottom becomes 100 - 10 = 90 and top 90 - 20 = 70, so the edges stay in order.
  const Fixed width = RectWidth(r);
  const Fixed height = RectHeight(r);
  r.bottom = Sub(Twice(p.v), r.top);
  r.top = Sub(r.bottom, height);
  r.right = Sub(Twice(p.h), r.left);
  r.left = Sub(r.right, width);
}

void FlipRectAroundPoint(CRect& r, CPoint p) {
  const double width = r.Width();
  const double height = r.Height();
  r.bottom = 2 * p.y - r.top;
  r.top = r.bottom - height;
  r.right = 2 * p.x - r.left;
  r.left = r.right - width;
}

// ---- box geometry ------------------------------------------------------------------------

void getitemframe(SInt32 box, fixedrect* r) {
  CQZBoxRecord record(box);
  const fixedrect f = FrameOfRecord(*record);
  if (r != nullptr) *r = f;
}

void getitemsize(SInt32 box, fixedpoint* size) {
  fixedrect f{0, 0, 0, 0};
  getitemframe(box, &f);
  // A fixedpoint is initialised with v first, hence height before width.
  if (size != nullptr) *size = fixedpoint{RectHeight(f), RectWidth(f)};
}

bool getitemorigin(SInt32 box, fixedpoint* origin) {
  fixedpoint p{0, 0};
  {
    CQZBoxRecord record(box);
    if (IsStraightLine(record->shapekind)) {
      // A line answers its start point, not the corner of its frame. The point is moved by one
      // point into the coordinates the transform is applied in, and moved back afterwards.
      p = fixedpoint{Add(record->outline.line.start.v, kOne), Add(record->outline.line.start.h, kOne)};
      if (const xform* m = QZCall<geometry12_boxxform>(box)) {
        // The matrix is copied so that the next host call does not depend on the pointer the
        // previous one returned.
        const xform copy = *m;
        QZCall<geometry23_mappoint>(&p, &copy, &p);
      }
      p = fixedpoint{Sub(p.v, kOne), Sub(p.h, kOne)};
    } else if (HoldsOutline(record->shapekind)) {
      fixedrect b{0, 0, 0, 0};
      if (OutlineBounds(record->outline.shape, &b)) p = fixedpoint{Sub(b.top, kOne), Sub(b.left, kOne)};
    } else {
      p = fixedpoint{record->outline.bounds.top, record->outline.bounds.left};
    }
  }
  if (origin != nullptr) *origin = p;
  return true;
}

bool setitemorigin(SInt32 box, fixedpoint* origin, bool redraw) {
  if (origin == nullptr) return false;
  // Lines are refused with a beep. For other boxes the size is measured before the record is
  // opened for the change, so the move can keep it.
  if (isline(box)) {
    SysBeep(0);
    return false;
  }
  fixedpoint size{0, 0};
  getitemsize(box, &size);
  const bool picture = QZCall<info7_ispicture>(box) != 0;
  Fixed offseth = 0, offsetv = 0;
  SInt16 answer = 0;
  {
    CQZBoxRecord record(box);
    if (HoldsOutline(record->shapekind)) {
      // The outline moves by the distance from the frame's corner (the
      // origin getitemorigin answers) to the new origin.
      const fixedrect frame = FrameOfRecord(*record);
      // The frame is already shifted back by one point, so the difference needs no correction:
      // bounds at 11 mean a frame at 10, and a new origin of 25 moves the outline by 15.
      Handle shape = reinterpret_cast<Handle>(record->outline.shape);
      if (shape != nullptr) {
        HLock(shape);
        QZCall<shape65_offset>(record->outline.shape, Sub(origin->h, frame.left), Sub(origin->v, frame.top));
        HUnlock(shape);
      }
    } else {
      record->outline.bounds = fixedrect{origin->v, origin->h, Add(origin->v, size.v), Add(origin->h, size.h)};
    }
    if (picture) {
      offseth = record->picture.offseth;
      offsetv = record->picture.offsetv;
    }
    answer = record.Write(redraw);
  }
  // The picture offsets read before the first write are put back through a fresh record and a
  // second write, so they keep their old values whatever the first write made of them.
  if (picture) {
    CQZBoxRecord record(box);
    record->picture.offseth = offseth;
    record->picture.offsetv = offsetv;
    answer = record.Write(redraw);
  }
  return answer == 0;
}

SInt16 setitemsize(SInt32 box, fixedpoint* size, bool redraw) {
  if (size == nullptr) return 0;
  const bool line = isline(box);
  CQZBoxRecord record(box);
  // Bezier lines can be resized through their outline; other lines are refused with a beep and 0,
  // the same answer setitemorigin takes for a successful write.
  if (line && record->shapekind != kQZShapeBezierLine) {
    SysBeep(0);
    return 0;
  }
  // The frame takes its width from both sides of the box, so at least d plus the minimum must
  // remain. With width 4, d is 8 and the smallest size is 9; text insets of 3 left and 3 right
  // raise the smallest width to 15.
  const Fixed d = FixMul(record->frame.width, kTwo);
  Fixed minWidth = kOne, minHeight = kOne;
  if (QZCall<info3_istext>(box) != 0) {
    // Insets in the order top, left, right, bottom.
    minWidth = Add(Add(record->text.insets[1], record->text.insets[2]), kOne);
    minHeight = Add(Add(record->text.insets[0], record->text.insets[3]), kOne);
  }
  // A size that is too small is raised in the caller's own fixedpoint, which therefore holds the
  // size really used.
  if (Sub(size->h, d) < minWidth) size->h = Add(d, minWidth);
  if (Sub(size->v, d) < minHeight) size->v = Add(d, minHeight);
  if (HoldsOutline(record->shapekind)) {
    Handle shape = reinterpret_cast<Handle>(record->outline.shape);
    fixedrect from{0, 0, 0, 0};
    if (OutlineBounds(record->outline.shape, &from)) {
      const fixedrect to{from.top, from.left, Add(from.top, size->v), Add(from.left, size->h)};
      HLock(shape);
      // This points into the shape's own block, so the handle has to be locked before the address
      // is taken and until the mapping is done.
      const fixedrect* inside = reinterpret_cast<const fixedrect*>(*shape + offsetof(tag_shape, bounds));
      QZCall<shape79_map>(record->outline.shape, inside, &to);
      HUnlock(shape);
    }
  } else {
    record->outline.bounds.right = Add(record->outline.bounds.left, size->h);
    record->outline.bounds.bottom = Add(record->outline.bounds.top, size->v);
  }
  return record.Write(redraw);
}

void getitembbox(SInt32 box, fixedrect* r, UInt8 mode, SInt16 flags) {
  // Unless the caller already passed a flag above 1, the boxes found for this one are searched for
  // text on a path; a single hit sets flag 2 and ends the search.
  if (flags <= 1) {
    SInt16 count = 0;
    SInt32** ids = getboxesfromgroups(box, &count, true);
    if (ids != nullptr) {
      const Size n = GetHandleSize(reinterpret_cast<Handle>(ids)) / Size(sizeof(SInt32));
      for (Size i = 0; i < n && i < count; ++i) {
        SInt32 id = 0;
        // The handle is dereferenced anew in every round, because istextonpath may move memory
        // between rounds. The loop is bounded by both the count and the real size of the handle.
        std::memcpy(&id, reinterpret_cast<const char*>(*ids) + i * Size(sizeof(SInt32)), sizeof id);
        if (istextonpath(id)) {
          flags = SInt16(flags | 2);
          break;
        }
      }
      DisposeHandle(reinterpret_cast<Handle>(ids));
    }
  }
  QZCall<box64_bbox>(box, r, mode, flags);
  // Brings the host's box into the same coordinates as the frames above, one point up and to the
  // left.
  QZCall<fixedrect3_offset>(r, -kOne, -kOne);
}

SInt32 getscreenbboxforitem(SInt32 box, fixedrect* r, bool mode) {
  // A note box answers 1 and leaves the rectangle untouched.
  if (isnotebox(box)) return 1;
  const SInt32 item = box;
  setsprdorigin(getspread(item));
  getitembbox(box, r, UInt8(mode ? 1 : 0), 0);
  // Starts at 1.0, so the rectangle keeps its size if no document scale is stored here.
  Fixed scale = kOne;
  yorm_qzget_docscale(&scale);
  return QZCall<fixedrect10_scale>(r, scale);
}

void getitemcenter(SInt32 box, fixedpoint* c) {
  fixedrect r{0, 0, 0, 0};
  getitembbox(box, &r, 0, 0);
  if (c == nullptr) return;
  // The centre is that of the bounding box, not of the frame: left 10 and width 20 give 20.
  c->h = Add(r.left, FixDiv(RectWidth(r), kTwo));
  c->v = Add(r.top, FixDiv(RectHeight(r), kTwo));
}

// The caller owns the region and must dispose of it; null means that none could be allocated.
RgnHandle getscreenregionforitem(SInt32 box) {
  RgnHandle region = NewRgn();
  if (region == nullptr) return nullptr;
  getscaledcontrgn(box, region);
  return region;
}

}  // namespace qzutil
