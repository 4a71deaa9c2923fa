// Rectangle and point helpers of the QuickDraw stand-in.

#include <algorithm>
#include <cmath>

#include "QDInternal.h"

// Does 16-bit coordinate arithmetic on rectangles and points supplied by the caller: building,
// shifting, combining, testing and mapping them. Nothing here draws or keeps state between calls.
// Rect is laid out top, left, bottom, right and Point v, h, so brace initialisers put the vertical
// value first, unlike the argument lists. Mapping runs from MapRect through MapPt to MapCoord on
// each axis, while ScalePt uses ScaleLen because a size has no origin.
void SetRect(Rect* r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
  if (r) *r = Rect{top, left, bottom, right};
}

void OffsetRect(Rect* r, SInt16 dh, SInt16 dv) {
  if (!r) return;
  r->left = SInt16(r->left + dh);
  r->right = SInt16(r->right + dh);
  r->top = SInt16(r->top + dv);
  r->bottom = SInt16(r->bottom + dv);
}

// Negative amounts grow the rectangle. A width of 10 inset by 5 on each side leaves left equal to
// right, which already counts as empty, so its position is lost too.
void InsetRect(Rect* r, SInt16 dh, SInt16 dv) {
  if (!r) return;
  r->left = SInt16(r->left + dh);
  r->right = SInt16(r->right - dh);
  r->top = SInt16(r->top + dv);
  r->bottom = SInt16(r->bottom - dv);
  // A rectangle inset past itself becomes the empty rectangle (0, 0, 0, 0).
  if (r->left >= r->right || r->top >= r->bottom) *r = Rect{0, 0, 0, 0};
}

// Rectangles that merely share an edge do not intersect. The result is built in a local, so
// dstRect may be one of the sources; a null source leaves dstRect untouched.
Boolean SectRect(const Rect* src1, const Rect* src2, Rect* dstRect) {
  if (!src1 || !src2) return false;
  Rect r{std::max(src1->top, src2->top), std::max(src1->left, src2->left),
         std::min(src1->bottom, src2->bottom), std::min(src1->right, src2->right)};
  bool ok = r.left < r.right && r.top < r.bottom;
  if (!ok) r = Rect{0, 0, 0, 0};
  if (dstRect) *dstRect = r;
  return ok;
}

void UnionRect(const Rect* src1, const Rect* src2, Rect* dstRect) {
  if (!src1 || !src2 || !dstRect) return;
  // As QuickDraw: the smallest rectangle holding both (an empty input still
  // contributes its corners).
  *dstRect = Rect{std::min(src1->top, src2->top), std::min(src1->left, src2->left),
                  std::max(src1->bottom, src2->bottom), std::max(src1->right, src2->right)};
}

Boolean EqualRect(const Rect* a, const Rect* b) {
  if (!a || !b) return false;
  return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

Boolean EmptyRect(const Rect* r) { return !r || r->left >= r->right || r->top >= r->bottom; }

Boolean PtInRect(Point pt, const Rect* r) {
  // Right and bottom are exclusive: a span of 0 to 10 holds 0 but not 10, so adjoining rectangles
  // never both claim a point.
  return r && pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}

void Pt2Rect(Point pt1, Point pt2, Rect* dstRect) {
  if (!dstRect) return;
  *dstRect = Rect{std::min(pt1.v, pt2.v), std::min(pt1.h, pt2.h), std::max(pt1.v, pt2.v),
                  std::max(pt1.h, pt2.h)};
}

void PtToAngle(const Rect* r, Point pt, SInt16* angle) {
  if (!angle) return;
  *angle = 0;
  if (!r) return;
  // Angles are relative to the rectangle: its top-right corner is at 45
  // degrees whatever its proportions.  0 is straight up, clockwise.
  double w = double(r->right) - r->left, h = double(r->bottom) - r->top;
  // A side without positive length counts as 1 to keep the divisions below defined.
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  double dx = (pt.h - (double(r->left) + r->right) / 2) / w;
  double dy = (pt.v - (double(r->top) + r->bottom) / 2) / h;
  if (dx == 0 && dy == 0) return;
  // Passing dx first and negated dy second turns the usual angle into one clockwise from up: the
  // top-right corner gives (0.5, 0.5), hence 45.
  double deg = std::atan2(dx, -dy) * 180.0 / M_PI;
  int a = int(std::lround(deg));
  a %= 360;
  // Points left of centre come out negative; the middle of the left edge gives -90, stored as 270.
  if (a < 0) a += 360;
  *angle = SInt16(a);
}

void SetPt(Point* pt, SInt16 h, SInt16 v) {
  if (pt) *pt = Point{v, h};
}

Boolean EqualPt(Point a, Point b) { return a.h == b.h && a.v == b.v; }

void AddPt(Point src, Point* dst) {
  if (!dst) return;
  dst->h = SInt16(dst->h + src.h);
  dst->v = SInt16(dst->v + src.v);
}

void SubPt(Point src, Point* dst) {
  if (!dst) return;
  dst->h = SInt16(dst->h - src.h);
  dst->v = SInt16(dst->v - src.v);
}

namespace {
SInt16 MapCoord(SInt16 x, SInt16 s0, SInt16 s1, SInt16 d0, SInt16 d1) {
  int64_t sw = int64_t(s1) - s0, dw = int64_t(d1) - d0;
  if (sw == 0) return x;
  int64_t n = (int64_t(x) - s0) * dw;
  int64_t q = n / sw;
  // Division truncates toward zero, so negative inexact quotients step down: mapping -1 from 0..2
  // to 0..1 gives -1, not 0.
  if ((n % sw) != 0 && ((n < 0) != (sw < 0))) --q;  // floor
  return SInt16(d0 + q);
}
SInt16 ScaleLen(SInt16 x, SInt16 s0, SInt16 s1, SInt16 d0, SInt16 d1) {
  int64_t sw = int64_t(s1) - s0, dw = int64_t(d1) - d0;
  if (sw == 0) return x;
  return SInt16((int64_t(x) * dw) / sw);
}
}  // namespace

void MapPt(Point* pt, const Rect* s, const Rect* d) {
  if (!pt || !s || !d) return;
  pt->h = MapCoord(pt->h, s->left, s->right, d->left, d->right);
  pt->v = MapCoord(pt->v, s->top, s->bottom, d->top, d->bottom);
}

void MapRect(Rect* r, const Rect* s, const Rect* d) {
  if (!r || !s || !d) return;
  // Mapping copies of both corners lets r also be s or d.
  Point a{r->top, r->left}, b{r->bottom, r->right};
  MapPt(&a, s, d);
  MapPt(&b, s, d);
  *r = Rect{a.v, a.h, b.v, b.h};
}

void ScalePt(Point* pt, const Rect* s, const Rect* d) {
  if (!pt || !s || !d) return;
  // Scales a size (width h, height v); QuickDraw keeps it at least 1.
  pt->h = ScaleLen(pt->h, s->left, s->right, d->left, d->right);
  pt->v = ScaleLen(pt->v, s->top, s->bottom, d->top, d->bottom);
  // Truncation can lose a small size: 1 scaled from width 10 to 5 gives 0, raised here to 1.
  if (pt->h < 1) pt->h = 1;
  if (pt->v < 1) pt->v = 1;
}
