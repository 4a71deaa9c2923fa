// Path geometry: bounds, moves and transforms, areas and winding, the
// nearest point, the rectangle and monotonic tests, ordering and the circle.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"

namespace {

// These tests hold CPath's geometry against figures worked out by hand. Square builds one closed
// four-corner contour on the heap, and its callers hand the result to a TInterfacePtr. With the
// corners in the default order the area is positive, and reverse makes it negative. A start point
// is stored in absolute coordinates and later points as offsets from it, so segment checks expect
// offsets where bounds checks expect absolute positions. CRect takes its values as top, left,
// bottom, right.
CPath* Square(double x0, double y0, double x1, double y1, bool reverse = false) {
  CPath* p = new CPath();
  p->MoveTo(x0, y0);
  if (!reverse) {
    p->LineTo(x1, y0);
    p->LineTo(x1, y1);
    p->LineTo(x0, y1);
  } else {
    p->LineTo(x0, y1);
    p->LineTo(x1, y1);
    p->LineTo(x1, y0);
  }
  p->CloseSubPath();
  return p;
}

TEST(PathGeometry, BoundsOfOpenAndClosedContours) {
  CPath open;
  open.MoveTo(10, 20);
  open.LineTo(30, 20);
  EXPECT_EQ(open.AbsoluteBounds(), CRect(20, 10, 20, 30));

  // The whole square lies below zero, so a maximum that started from 0 instead of a hugely
  // negative value would wrongly report 0 for b and r.
  TInterfacePtr<CPath> negative(Square(-30, -30, -10, -10));
  double t, l, b, r;
  negative->GetBounds(t, l, b, r);
  EXPECT_EQ(t, -30);
  EXPECT_EQ(l, -30);
  EXPECT_EQ(b, -10);
  EXPECT_EQ(r, -10);

  CPath arch;
  arch.MoveTo(0, 0);
  // The curve itself peaks at y = 75, halfway along, while both of its controls lie at 100.
  arch.CurveTo(0, 100, 10, 100, 10, 0, false);
  CRect rb;
  arch.Bounds(rb);
  EXPECT_EQ(rb.bottom, 100);  // the control points count

  CPath empty;
  CRect re;
  // With no points, Bounds yields an inverted rectangle (top huge, right hugely negative), while
  // AbsoluteBounds yields one that spans everything. Callers can't treat the two results alike.
  empty.Bounds(re);
  EXPECT_EQ(re.top, kPathHuge);
  EXPECT_EQ(re.right, -kPathHuge);
  const CRect abs = empty.AbsoluteBounds();
  EXPECT_EQ(abs.top, -kPathHuge);
  EXPECT_EQ(abs.bottom, kPathHuge);

  CPath undefined;
  undefined.MoveTo(0, 0);
  // Appending a segment that has no type is accepted; the exception comes only when Bounds has to
  // measure it.
  undefined += Segment();
  EXPECT_THROW(undefined.Bounds(re), CException);
}

TEST(PathGeometry, OffsetMovesOnlyTheStartPoints) {
  TInterfacePtr<CPath> sq(Square(0, 0, 10, 10));
  sq->Offset(5, 5);
  EXPECT_EQ(sq->GetContourSegment(0, 0)->X0(), 5);
  EXPECT_EQ(sq->GetContourSegment(0, 1)->X0(), 10);  // relative, unchanged
  EXPECT_EQ(sq->GetContourSegment(0, 1)->Y0(), 0);
  EXPECT_EQ(sq->AbsoluteBounds(), CRect(5, 5, 15, 15));
  double sx, sy;
  sq->GetStartPoint(sx, sy);
  EXPECT_EQ(sx, 5);
}

TEST(PathGeometry, ScaleTransformAndRotate) {
  TInterfacePtr<CPath> sq(Square(0, 0, 10, 10));
  sq->Scale(2, 2);
  // Offsets of the four sides' ends from the start point. The closing line is the fourth and ends
  // at (0, 0).
  const double expected[4][2] = {{20, 0}, {20, 20}, {0, 20}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sq->GetContourSegment(0, i + 1)->X0(), expected[i][0]);
    EXPECT_EQ(sq->GetContourSegment(0, i + 1)->Y0(), expected[i][1]);
  }
  EXPECT_EQ(sq->AbsoluteBounds(), CRect(0, 0, 20, 20));

  // A transform moves the start point absolutely and keeps the rest relative.
  TInterfacePtr<CPath> moved(Square(10, 10, 20, 20));
  CMatrix m;
  // Scaling applies before the translation: the start (10, 10) becomes (10 * 2 + 1, 10 * 3 - 1) =
  // (21, 29). The opposite corner's offset (10, 10) is only scaled, to (20, 30), since adding the
  // translation there would count it twice.
  m.Scale(2, 3);
  m.Translate(1, -1);
  moved->Transform(m);
  EXPECT_EQ(moved->GetContourSegment(0, 0)->X0(), 21);
  EXPECT_EQ(moved->GetContourSegment(0, 0)->Y0(), 29);
  EXPECT_EQ(moved->GetContourSegment(0, 2)->X0(), 20);
  EXPECT_EQ(moved->GetContourSegment(0, 2)->Y0(), 30);
  EXPECT_EQ(moved->AbsoluteBounds(), CRect(29, 21, 59, 41));

  // A quarter turn about the middle of the bounds' size.
  TInterfacePtr<CPath> r(Square(0, 0, 20, 10));
  r->Rotate(90);
  const CRect rb = r->AbsoluteBounds();
  // (The rotation uses the host's value of pi.)
  EXPECT_NEAR(rb.Width(), 10, 1e-4);
  EXPECT_NEAR(rb.Height(), 20, 1e-4);
  // Width and height swap, but the centre (10, 5) stays where it was.
  EXPECT_NEAR(rb.left + rb.Width() / 2, 10, 1e-4);
  EXPECT_NEAR(rb.top + rb.Height() / 2, 5, 1e-4);
}

TEST(PathGeometry, AreaAndWindingFollowTheDirection) {
  TInterfacePtr<CPath> ccw(Square(0, 0, 10, 10));
  TInterfacePtr<CPath> cw(Square(0, 0, 10, 10, true));
  EXPECT_DOUBLE_EQ(ccw->GetContour(0)->Area(), 100);
  EXPECT_DOUBLE_EQ(cw->GetContour(0)->Area(), -100);
  // GetWinding returns 2 for a positive area and 1 for a negative one. The single line further
  // down encloses nothing and gets 3.
  EXPECT_EQ(ccw->GetContour(0)->GetWinding(), 2);
  EXPECT_EQ(cw->GetContour(0)->GetWinding(), 1);

  CPath two;
  two.MoveTo(0, 0);
  two.LineTo(5, 5);
  EXPECT_EQ(two.GetContour(0)->GetWinding(), 3);

  // Five segments or more: only the end points count (the circle's four
  // quadrant ends make a diamond).
  TInterfacePtr<CPath> circle(CPath::Circle(10));
  // Both diagonals of the diamond are 20, so the area is 20 * 20 / 2 = 200, well short of the
  // disc's 314.
  EXPECT_DOUBLE_EQ(circle->GetContour(0)->Area(), 200);
  // Fewer: each curve is sampled at five points.
  CPath arch;
  arch.MoveTo(0, 0);
  arch.CurveTo(0, 10, 10, 10, 10, 0, false);
  arch.CloseSubPath();
  // Shoelace sum over the samples at t = 0.25, 0.5, 0.75 and 1. The sample at t = 0 and the
  // closing line both touch the origin and add nothing.
  double twice = 0, px = 0, py = 0;
  for (int k = 1; k <= 4; ++k) {
    const double t = k / 4.0, u = 1 - t;
    const double x = 3 * u * t * t * 10 + t * t * t * 10, y = 3 * u * u * t * 10 + 3 * u * t * t * 10;
    twice += px * y - py * x;
    px = x;
    py = y;
  }
  EXPECT_NEAR(arch.GetContour(0)->Area(), twice / 2, 1e-9);
  EXPECT_LT(arch.GetContour(0)->Area(), 0);
  EXPECT_NEAR(BezArea(0, 0, 0, 0, 10, 0, 10, 0, 4), 0, 1e-12);
  EXPECT_EQ(BezArea(0, 0, 1, 1, 2, 2, 3, 3, 0), 0);

  // A start point has no extent, so asking for its dx or height throws instead of returning 0.
  EXPECT_THROW(ccw->GetContourSegment(0, 0)->dx(0), CException);
  EXPECT_THROW(ccw->GetContourSegment(0, 0)->height(0), CException);
}

TEST(PathGeometry, CircleAndSorting) {
  TInterfacePtr<CPath> c(CPath::Circle(10));
  // The circle touches both axes: its centre is at (10, 10), not at the origin. Its five segments
  // are the start point and four quadrant curves.
  EXPECT_EQ(c->AbsoluteBounds(), CRect(0, 0, 20, 20));
  EXPECT_EQ(c->GetContourSegmentCount(0), 5);
  EXPECT_TRUE(c->GetContourSegment(0, 1)->is2ndDegree());

  CPath p;
  p.MoveTo(0, 0);
  p.LineTo(2, 0);
  p.LineTo(2, 2);
  p.CloseSubPath();  // area 2
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 10);
  p.CloseSubPath();  // area 50
  p.MoveTo(0, 0);
  p.LineTo(0, 4);
  p.LineTo(4, 4);
  p.CloseSubPath();  // area -8
  // Sorting goes by the size of the area, ignoring its sign: 50, -8, 2. A signed sort would put -8
  // last.
  p.SortContours(true);
  EXPECT_DOUBLE_EQ(std::fabs(p.GetContour(0)->Area()), 50);
  EXPECT_DOUBLE_EQ(std::fabs(p.GetContour(1)->Area()), 8);
  p.SortContours(false);
  EXPECT_DOUBLE_EQ(std::fabs(p.GetContour(0)->Area()), 2);
}

TEST(PathGeometry, NearestPoint) {
  CPath p;
  p.MoveTo(0, 0);
  p.LineTo(100, 0);
  double x = 0, y = 0;
  // The foot of the perpendicular from (30, 20) lies inside the line, so t must fall strictly
  // between 0 and 1.
  const double t = p.NearestPoint(30, 20, x, y);
  EXPECT_NEAR(x, 30, 1e-6);
  EXPECT_NEAR(y, 0, 1e-6);
  EXPECT_GT(t, 0);
  EXPECT_LT(t, 1);

  TInterfacePtr<CPath> c(CPath::Circle(50));
  c->NearestPoint(50 + 80, 50, x, y);  // right of the circle
  EXPECT_NEAR(x, 100, 0.05);
  EXPECT_NEAR(y, 50, 0.05);
  c->NearestPoint(50, 50 - 70, x, y);  // above it
  EXPECT_NEAR(x, 50, 0.05);
  EXPECT_NEAR(y, 0, 0.05);
}

TEST(PathGeometry, RectangleTest) {
  TInterfacePtr<CPath> sq(Square(0, 0, 10, 10));
  EXPECT_TRUE(sq->IsContourARectangle(0));
  // A contour index past the end answers false here, whereas GetContourSegment throws for one.
  EXPECT_FALSE(sq->IsContourARectangle(1));

  // Starting in the middle of a side, with a repeated point and straight
  // curves along the sides.
  CPath mid;
  mid.MoveTo(5, 0);
  mid.LineTo(10, 0);
  mid.LineTo(10, 0.0);
  // The second control sits half a unit off the side x = 10, so the curve strays by up to about
  // 0.22 (at t = 2/3). The rectangle test must tolerate that much.
  mid.CurveTo(10, 3, 10.5, 6, 10, 10, false);
  mid.LineTo(0, 10);
  mid.LineTo(0, 0);
  mid.CloseSubPath();
  EXPECT_TRUE(mid.IsContourARectangle(0));

  CPath tri;
  tri.MoveTo(0, 0);
  tri.LineTo(10, 0);
  tri.LineTo(10, 10);
  tri.CloseSubPath();
  // A right angle isn't enough; three corners never make a rectangle.
  EXPECT_FALSE(tri.IsContourARectangle(0));

  TInterfacePtr<CPath> circle(CPath::Circle(5));
  EXPECT_FALSE(circle->IsContourARectangle(0));
}

TEST(PathGeometry, MonotonicTest) {
  CPath straight;
  straight.MoveTo(0, 0);
  straight.CurveTo(1, 1, 2, 2, 3, 3, false);
  EXPECT_TRUE(straight.IsMonotonic());
  CPath wave;
  wave.MoveTo(0, 0);
  // With controls at y = 30 and y = -30, the height rises, falls below zero and rises again.
  wave.CurveTo(10, 30, 20, -30, 30, 0, false);
  EXPECT_FALSE(wave.IsMonotonic());
}

}  // namespace
