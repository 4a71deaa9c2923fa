// Boolean operations on paths, checked by rasterising: each operand and
// the result are sampled by cairo at the centres of a fine grid (four
// samples per unit each way, the geometry nudged off the grid so that no
// sample lies on an outline), and the result's samples must equal the
// operation applied to the operands' samples (both read even-odd).  A
// handful of samples next to an outline may differ through rounding; none
// away from the outlines.  The working form's own steps are checked on the
// cases its description names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "paths/TaggedCPath.h"
#include "PathRaster.h"
#include "toolbox/testing.h"

namespace path_boolean_test {

namespace {

using pathtest::Mask;

constexpr int kScale = 4;
constexpr int kSize = 100;  // units each way
const double kNudgeX = 0.01234, kNudgeY = 0.02718;

CPath* Rect(CPath* p, double x0, double y0, double x1, double y1, bool reverse = false) {
  p->MoveTo(x0, y0);
  if (reverse) {
    p->LineTo(x0, y1);
    p->LineTo(x1, y1);
    p->LineTo(x1, y0);
  } else {
    p->LineTo(x1, y0);
    p->LineTo(x1, y1);
    p->LineTo(x0, y1);
  }
  p->CloseSubPath();
  return p;
}

CPath* Rect(double x0, double y0, double x1, double y1, bool reverse = false) {
  return Rect(new CPath(), x0, y0, x1, y1, reverse);
}

CPath* Circle(double cx, double cy, double r) {
  CPath* c = CPath::Circle(r);
  c->Offset(cx - r, cy - r);
  return c;
}

CPath* Polygon(std::initializer_list<std::pair<double, double>> pts) {
  CPath* p = new CPath();
  bool first = true;
  for (const auto& q : pts) {
    if (first)
      p->MoveTo(q.first, q.second);
    else
      p->LineTo(q.first, q.second);
    first = false;
  }
  p->CloseSubPath();
  return p;
}

Mask Sample(const CPath& p, bool evenOdd) {
  CPath scaled(p);
  CMatrix m;
  m.Translate(kNudgeX, kNudgeY);
  m.Scale(kScale);
  CMatrix s;
  s.Scale(kScale, kScale);
  s.Translate(kNudgeX * kScale, kNudgeY * kScale);
  scaled.Transform(s);
  return pathtest::CairoMask(scaled, kSize * kScale, kSize * kScale, evenOdd, CAIRO_ANTIALIAS_NONE);
}

Mask Outline(const CPath& a, const CPath& b) {
  CPath both(a);
  CPath other(b);
  both += other;
  CPath scaled(both);
  CMatrix s;
  s.Scale(kScale, kScale);
  s.Translate(kNudgeX * kScale, kNudgeY * kScale);
  scaled.Transform(s);
  // Samples within about one sample of either outline.
  return pathtest::CairoMask(scaled, kSize * kScale, kSize * kScale, true, CAIRO_ANTIALIAS_NONE, 0, 0, 3.0);
}

bool Apply(TBooleanOperation op, bool a, bool b) {
  switch (op) {
    case kBooleanUnite:
      return a || b;
    case kBooleanIntersect:
      return a && b;
    case kBooleanSubtract:
      return a && !b;
    case kBooleanSubtractSlave:
      return b && !a;
    case kBooleanSubtractBoth:
      return a != b;
    default:
      return false;
  }
}

const char* OpName(TBooleanOperation op) {
  switch (op) {
    case kBooleanUnite:
      return "union";
    case kBooleanIntersect:
      return "intersection";
    case kBooleanSubtract:
      return "difference";
    case kBooleanSubtractSlave:
      return "reverse difference";
    case kBooleanSubtractBoth:
      return "exclusive or";
    default:
      return "?";
  }
}

struct Case {
  std::string name;
  std::function<CPath*()> a;
  std::function<CPath*()> b;
};

std::vector<Case> Cases() {
  return {
      {"overlapping squares", [] { return Rect(10, 10, 60, 60); }, [] { return Rect(35, 30, 85, 80); }},
      {"separate squares", [] { return Rect(10, 10, 40, 40); }, [] { return Rect(50, 50, 90, 90); }},
      {"squares sharing an edge", [] { return Rect(10, 10, 50, 60); }, [] { return Rect(50, 10, 90, 60); }},
      {"squares sharing part of an edge, opposite ways", [] { return Rect(10, 10, 50, 60); },
       [] { return Rect(50, 30, 80, 90, true); }},
      {"squares touching at a corner", [] { return Rect(10, 10, 50, 50); }, [] { return Rect(50, 50, 90, 90); }},
      {"nested squares", [] { return Rect(10, 10, 90, 90); }, [] { return Rect(30, 30, 60, 70); }},
      {"nested square on the outer edge", [] { return Rect(10, 10, 90, 90); }, [] { return Rect(10, 30, 40, 60); }},
      {"identical squares", [] { return Rect(20, 20, 70, 70); }, [] { return Rect(20, 20, 70, 70, true); }},
      {"corner on an edge", [] { return Rect(10, 10, 50, 90); },
       [] { return Polygon({{50, 40}, {90, 20}, {90, 80}}); }},
      {"circle and square", [] { return Circle(45, 45, 30); }, [] { return Rect(40, 40, 90, 85); }},
      {"two circles", [] { return Circle(38, 50, 28); }, [] { return Circle(62, 45, 25); }},
      {"concentric circles", [] { return Circle(50, 50, 40); }, [] { return Circle(50, 50, 20.5); }},
      {"the same circle", [] { return Circle(50, 50, 30); }, [] { return Circle(50, 50, 30); }},
      {"bow tie and bar", [] { return Polygon({{10, 10}, {90, 70}, {90, 10}, {10, 70}}); },
       [] { return Rect(30, 30, 70, 90); }},
      {"pentagram and circle",
       [] { return Polygon({{50, 5}, {78, 90}, {8, 35}, {92, 35}, {22, 90}}); },
       [] { return Circle(50, 50, 25); }},
      {"frame and bar through its hole",
       [] {
         CPath* f = Rect(10, 10, 90, 90);
         Rect(f, 30, 30, 70, 70, true);
         return f;
       },
       [] { return Rect(45, 0, 55, 100); }},
      // The second square lies a few billionths to the right of the first,
      // well within the distance at which points count as one, so the two
      // share their side x = 50 in all but rounding; the triangle, in the
      // same path as that square, crosses the shared side at (50, 40).
      // Where the triangle overlaps the second square is a hole (even-odd),
      // so stretches of the shared side bound the union, the intersection
      // and both differences.
      {"squares all but sharing an edge, a triangle across it", [] { return Rect(0, 0, 50, 50); },
       [] {
         const double shift = 4.190952e-9;
         CPath* p = Rect(50 + shift, 0, 100 + shift, 50);
         p->MoveTo(20, 40);
         p->LineTo(80, 40);
         p->LineTo(50, 90);
         p->CloseSubPath();
         return p;
       }},
      {"curved blob and triangle",
       [] {
         CPath* p = new CPath();
         p->MoveTo(20, 50);
         p->CurveTo(20, 0, 90, 10, 80, 50, true);
         p->CurveTo(70, 90, 20, 95, 20, 50, false);
         p->CloseSubPath();
         return p;
       },
       [] { return Polygon({{5, 60}, {95, 40}, {60, 95}}); }},
      // Two slivers: the diagonal out to (100, 100) and back to 0.0015 from
      // where it began, then up the left side and back.  Where they cross
      // the two overlapping discs, the pieces of the diagonal lie less than
      // a thousandth apart, closer than the point at which a piece's sides
      // would be tested for a long piece: the sides must be tested nearer.
      {"slivers thinner than a thousandth across two discs",
       [] { return Polygon({{0, 0}, {100, 100}, {0.0015, 0}, {0, 100}}); },
       [] {
         CPath* p = Circle(30, 50, 25);
         TInterfacePtr<CPath> second(Circle(70, 50, 25));
         *p += *second;
         return p;
       }},
      // The second curve of the disc crosses itself, at about (54.81, 54.38)
      // inside the rectangle: one curve that loops.
      {"rectangle and a disc whose curve loops", [] { return Rect(5, 5, 60, 80); },
       [] {
         CPath* p = new CPath();
         p->MoveTo(90, 40);
         p->CurveTo(90, 56.568542, 76.568542, 70, 59.999054, 40, true);
         p->CurveTo(43.431458, 70, 76, 56.568542, 30, 40, false);
         p->CurveTo(30, 23.431458, 43.431458, 10, 60, 10, false);
         p->CurveTo(76.568542, 10, 90, 23.431458, 90, 40, false);
         p->CloseSubPath();
         return p;
       }},
  };
}

class BooleanOperations : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(BooleanOperations, ResultsMatchTheOperandsSampleBySample) {
  const TBooleanOperation ops[] = {kBooleanUnite, kBooleanIntersect, kBooleanSubtract, kBooleanSubtractSlave,
                                   kBooleanSubtractBoth};
  for (const Case& c : Cases()) {
    TInterfacePtr<CPath> a(c.a());
    TInterfacePtr<CPath> b(c.b());
    const Mask ma = Sample(*a, true), mb = Sample(*b, true);
    const Mask outline = Outline(*a, *b);
    for (TBooleanOperation op : ops) {
      SCOPED_TRACE(c.name + ": " + OpName(op));
      TInterfacePtr<CPath> r(a->Combine(*b, op));
      ASSERT_TRUE(r.get());
      const Mask evenOdd = Sample(*r, true), nonZero = Sample(*r, false);
      int wrong = 0, stray = 0, expectedSet = 0, ruleDiffers = 0;
      for (size_t i = 0; i < ma.pixels.size(); ++i) {
        const bool want = Apply(op, ma.pixels[i] != 0, mb.pixels[i] != 0);
        expectedSet += want;
        const bool got = evenOdd.pixels[i] != 0;
        ruleDiffers += got != (nonZero.pixels[i] != 0);
        if (want != got) {
          ++wrong;
          if (outline.pixels[i] == 0) ++stray;
        }
      }
      EXPECT_EQ(stray, 0) << "samples wrong away from the outlines";
      EXPECT_LE(wrong, 8) << "of " << expectedSet;
      // The result's contours run consistently (holes against their
      // containers), so both fill rules read it alike.
      EXPECT_LE(ruleDiffers, 8);
      for (SInt32 i = 0; i < r->GetNumContours(); ++i) EXPECT_TRUE(r->GetContour(i)->IsClosed());
    }
  }
}

TEST_F(BooleanOperations, IntersectionThroughThePathInterface) {
  TInterfacePtr<CPath> a(Rect(0, 0, 20, 20));
  TInterfacePtr<CPath> b(Rect(10, 5, 30, 15));
  IPath& ia = *a;
  TInterfacePtr<CPath> r(ia & *b);
  ASSERT_EQ(r->GetNumContours(), 1);
  EXPECT_EQ(r->AbsoluteBounds(), CRect(5, 10, 15, 20));
  EXPECT_NEAR(r->GetContour(0)->Area(), -100, 1e-9);  // runs with the area on its right
  for (SInt32 i = 1; i < r->GetContourSegmentCount(0); ++i)
    EXPECT_EQ(r->GetContourSegment(0, i)->Type(), kCubicCurve);

  a->operator&=(*b);
  EXPECT_EQ(a->AbsoluteBounds(), CRect(5, 10, 15, 20));
  EXPECT_EQ(a->GetNumContours(), 1);
}

TEST_F(BooleanOperations, EqualPathsGiveTheSameOutlineAsCubics) {
  TInterfacePtr<CPath> a(Circle(40, 40, 20));
  TInterfacePtr<CPath> b(Circle(40, 40, 20));
  TInterfacePtr<CPath> r(a->Combine(*b, kBooleanIntersect));
  ASSERT_EQ(r->GetNumContours(), 1);
  ASSERT_EQ(r->GetContourSegmentCount(0), 5);
  CRect ra = a->AbsoluteBounds(), rr = r->AbsoluteBounds();
  EXPECT_NEAR(ra.left, rr.left, 1e-12);
  EXPECT_NEAR(ra.bottom, rr.bottom, 1e-12);
  TInterfacePtr<CPath> sq(Rect(0, 0, 10, 10));
  TInterfacePtr<CPath> sq2(Rect(0, 0, 10, 10));
  TInterfacePtr<CPath> rs(sq->Combine(*sq2, kBooleanIntersect));
  ASSERT_EQ(rs->GetContourSegmentCount(0), 5);
  for (SInt32 i = 1; i < 5; ++i) EXPECT_EQ(rs->GetContourSegment(0, i)->Type(), kCubicCurve);
}

TEST_F(BooleanOperations, WorkingFormLabels) {
  // Separate squares: nothing crosses, both lie outside each other.
  {
    TInterfacePtr<CPath> a(Rect(0, 0, 10, 10)), b(Rect(20, 20, 30, 30));
    TaggedCPath ta(*a), tb(*b);
    EXPECT_EQ(ta.IntersectTest(tb), 0);
    ta.Label(tb);
    tb.Label(ta);
    EXPECT_EQ(ta[0]->mLabel, 1);
    EXPECT_EQ(tb[0]->mLabel, 1);
    ta &= tb;
    EXPECT_EQ(ta.size(), 0);
  }
  // A small square inside a large one.
  {
    TInterfacePtr<CPath> big(Rect(0, 0, 100, 100)), small(Rect(40, 40, 60, 60));
    TaggedCPath ta(*big), tb(*small);
    ta.IntersectTest(tb);
    ta.Label(tb);
    tb.Label(ta);
    EXPECT_EQ(tb[0]->mLabel, 2);
    EXPECT_EQ(ta[0]->mLabel, 1);
    ta &= tb;
    ASSERT_EQ(ta.size(), 1);
    TInterfacePtr<CPath> r(ta.GetPath());
    EXPECT_EQ(r->AbsoluteBounds(), CRect(40, 40, 60, 60));
  }
  // Overlapping at a corner: one side of each square is cut at each of the
  // two crossings, and both contours are marked as crossing.
  {
    TInterfacePtr<CPath> a(Rect(0, 0, 10, 10)), b(Rect(5, 5, 15, 15));
    TaggedCPath ta(*a), tb(*b);
    EXPECT_EQ(ta[0]->size(), 4);
    EXPECT_EQ(ta.IntersectTest(tb), 2);
    EXPECT_EQ(ta[0]->size(), 6);
    EXPECT_EQ(tb[0]->size(), 6);
    EXPECT_TRUE(ta[0]->mCrosses);
    EXPECT_TRUE(tb[0]->mCrosses);
    ta.Label(tb);
    int inside = 0, outside = 0;
    for (SInt32 i = 0; i < ta[0]->size(); ++i) {
      inside += (*ta[0])[i].mLabel == 2;
      outside += (*ta[0])[i].mLabel == 1;
    }
    EXPECT_EQ(inside, 2);
    EXPECT_EQ(outside, 4);
  }
  // A shared edge is labelled "on".
  {
    TInterfacePtr<CPath> a(Rect(0, 0, 10, 10)), b(Rect(10, 0, 20, 10));
    TaggedCPath ta(*a), tb(*b);
    ta.IntersectTest(tb);
    ta.Label(tb);
    int on = 0;
    for (SInt32 i = 0; i < ta[0]->size(); ++i) on += (*ta[0])[i].mLabel == 3;
    EXPECT_EQ(on, 1);
  }
}

// The thin wedge from (8, 5) pokes through the square's right side x = 10
// at y = 5.001 and y = 5.003, two crossings 0.002 apart.  Each is a place
// of its own, however close the two lie: the side is cut at both (the
// square grows from 4 to 6 pieces, the wedge from 3 to 5), and the
// intersection is the wedge's tip inside the square, the triangle (8, 5),
// (10, 5.001), (10, 5.003): 2 long and 0.002 across at its base, area 0.002.
TEST_F(BooleanOperations, CrossingsCloseTogetherAreEachAPlaceOfTheirOwn) {
  TInterfacePtr<CPath> square(Rect(0, 0, 10, 10));
  TInterfacePtr<CPath> wedge(Polygon({{8, 5}, {12, 5.002}, {12, 5.006}}));
  {
    TaggedCPath ta(*square), tb(*wedge);
    EXPECT_EQ(ta.IntersectTest(tb), 2);
    EXPECT_EQ(ta[0]->size(), 6);
    EXPECT_EQ(tb[0]->size(), 5);
  }
  TInterfacePtr<CPath> r(square->Combine(*wedge, kBooleanIntersect));
  ASSERT_EQ(r->GetNumContours(), 1);
  EXPECT_NEAR(r->GetContour(0)->Area(), -0.002, 1e-9);
  const CRect b = r->AbsoluteBounds();
  EXPECT_NEAR(b.left, 8, 1e-9);
  EXPECT_NEAR(b.right, 10, 1e-9);
  EXPECT_NEAR(b.top, 5, 1e-9);
  EXPECT_NEAR(b.bottom, 5.003, 1e-9);
}

// The triangle's corner (10, 5) touches the square's right side from
// outside.  The side is cut exactly there: the corner becomes the end of
// one of its pieces and the start of the next.  The triangle's sides end
// at the corner already and are not cut at all (none is cut short of the
// corner).  The two shapes meet at that point only: their intersection is
// empty and their union holds both areas, 10 x 10 + 5 x 6 / 2 = 115.
TEST_F(BooleanOperations, ContoursThatTouchAreCutAtTheirMeetingPoint) {
  TInterfacePtr<CPath> square(Rect(0, 0, 10, 10));
  TInterfacePtr<CPath> triangle(Polygon({{10, 5}, {15, 2}, {15, 8}}));
  {
    TaggedCPath ta(*square), tb(*triangle);
    EXPECT_EQ(ta.IntersectTest(tb), 1);
    ASSERT_EQ(ta[0]->size(), 5);
    ASSERT_EQ(tb[0]->size(), 3);
    const TaggedPoint corner{10, 5};
    int ending = 0, starting = 0;
    for (SInt32 i = 0; i < ta[0]->size(); ++i) {
      ending += (*ta[0])[i].mP3 == corner;
      starting += (*ta[0])[i].mP0 == corner;
    }
    EXPECT_EQ(ending, 1);
    EXPECT_EQ(starting, 1);
    const TaggedPoint corners[] = {{10, 5}, {15, 2}, {15, 8}};
    for (SInt32 i = 0; i < tb[0]->size(); ++i)
      for (const TaggedPoint& end : {(*tb[0])[i].mP0, (*tb[0])[i].mP3})
        EXPECT_TRUE(end == corners[0] || end == corners[1] || end == corners[2]) << end.x << " " << end.y;
  }
  TInterfacePtr<CPath> meet(square->Combine(*triangle, kBooleanIntersect));
  EXPECT_EQ(meet->GetNumContours(), 0);
  TInterfacePtr<CPath> both(square->Combine(*triangle, kBooleanUnite));
  double area = 0;
  for (SInt32 i = 0; i < both->GetNumContours(); ++i) area += both->GetContour(i)->Area();
  EXPECT_NEAR(area, -115, 1e-9);
}

TEST_F(BooleanOperations, WorkingFormOfSelfIntersectingAndDegenerateContours) {
  // A figure eight becomes two loops.
  TInterfacePtr<CPath> eight(Polygon({{0, 0}, {20, 20}, {20, 0}, {0, 20}}));
  TaggedCPath te(*eight);
  ASSERT_EQ(te.size(), 2);
  EXPECT_NEAR(std::fabs(te[0]->Area()), 100, 1e-9);
  EXPECT_NEAR(std::fabs(te[1]->Area()), 100, 1e-9);
  EXPECT_TRUE(te.Inside(3, 10));
  EXPECT_TRUE(te.Inside(17, 10));
  EXPECT_FALSE(te.Inside(10, 3));

  // A contour of a lone start point contributes nothing; a contour at
  // negative coordinates keeps its bounds.
  CPath p;
  p.MoveTo(5, 5);
  Rect(&p, -30, -30, -10, -10);
  TaggedCPath tp(p);
  ASSERT_EQ(tp.size(), 1);
  EXPECT_EQ(tp[0]->mBounds.xMin, -30);
  EXPECT_EQ(tp[0]->mBounds.yMax, -10);
  EXPECT_LT(tp[0]->Area(), 0);  // outer contours run with negative area

  // Quadratics are refused.
  CPath q;
  q.MoveTo(0, 0);
  q.QuadTo(5, 5, 10, 0);
  EXPECT_THROW(TaggedCPath tq(q), CException);
}

TEST_F(BooleanOperations, IntersectionInPlaceLeavesThePathWhenItFails) {
  TInterfacePtr<CPath> a(Rect(0, 0, 20, 20));
  CPath q;
  q.MoveTo(0, 0);
  q.QuadTo(5, 5, 10, 0);
  q.LineTo(10, 10);
  q.CloseSubPath();
  const CRect before = a->AbsoluteBounds();
  EXPECT_THROW(*a &= q, CException);
  EXPECT_EQ(a->GetNumContours(), 1);
  EXPECT_EQ(a->AbsoluteBounds(), before);
  EXPECT_EQ(a->GetContourSegmentCount(0), 5);  // the start point and four sides
}

// Two regular polygons of many sides: every side meets its neighbours at
// shared corners, and the sides crossing the other polygon are cut.  The
// union's area is that of the two polygons less their common part, worked
// out here from the geometry of two discs (within the polygons' shortfall).
TEST_F(BooleanOperations, ManySidedPolygonsUnite) {
  const int n = 720;
  const double r = 100, d = 120;
  const double pi = 3.14159265358979323846;
  auto polygon = [&](double cx, double cy) {
    CPath* p = new CPath();
    p->MoveTo(cx + r, cy);
    for (int i = 1; i < n; ++i) p->LineTo(cx + r * std::cos(2 * pi * i / n), cy + r * std::sin(2 * pi * i / n));
    p->CloseSubPath();
    return p;
  };
  TInterfacePtr<CPath> a(polygon(0, 0)), b(polygon(d, 0));
  TInterfacePtr<CPath> u(a->Combine(*b, kBooleanUnite));
  ASSERT_EQ(u->GetNumContours(), 1);
  const double lens = 2 * r * r * std::acos(d / (2 * r)) - d / 2 * std::sqrt(4 * r * r - d * d);
  const double discs = 2 * pi * r * r - lens;
  EXPECT_NEAR(std::fabs(u->GetContour(0)->Area()), discs, discs * 1e-3);
  const CRect bounds = u->AbsoluteBounds();
  EXPECT_NEAR(bounds.left, -r, 1e-9);
  EXPECT_NEAR(bounds.right, d + r, 1e-9);
  EXPECT_NEAR(bounds.top, -r, 1e-9);
  EXPECT_NEAR(bounds.bottom, r, 1e-9);
}

TEST_F(BooleanOperations, HolesTurnAgainstTheirContainers) {
  CPath p;
  Rect(&p, 0, 0, 100, 100);
  Rect(&p, 20, 20, 40, 40);  // same direction as the outer one
  TaggedCPath t(p);
  ASSERT_EQ(t.size(), 2);
  EXPECT_LT(t[1]->Area(), 0);  // outer (larger, sorted last)
  EXPECT_GT(t[0]->Area(), 0);  // hole
  EXPECT_EQ(t[0]->mParent, t[1]);
  TaggedCPath copy(t);
  EXPECT_EQ(copy[0]->mParent, copy[1]);
  EXPECT_TRUE(copy == t);
}

TEST_F(BooleanOperations, SimpleIntersectOfCubicsAndItsRefusals) {
  TInterfacePtr<CPath> lines(Rect(0, 0, 10, 10)), other(Rect(5, 5, 15, 15));
  try {
    lines->Intersect(*other);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Intersection of line and line not yet supported");
    EXPECT_EQ(e.error(), -1);
  }
  TInterfacePtr<CPath> c1(Circle(10, 10, 8)), c2(Circle(16, 10, 8));
  const CRect before = c1->AbsoluteBounds();
  c1->Intersect(*c2);  // cuts nothing into the paths themselves
  EXPECT_EQ(c1->AbsoluteBounds(), before);
  EXPECT_EQ(c1->GetContourSegmentCount(0), 5);
}

TEST_F(BooleanOperations, CurveCrossingsAreNotLimitedInNumber) {
  // A flat curve and a wave crossing it three times.
  Bezier flat(CPoint(0, 0), CPoint(33, 0), CPoint(66, 0), CPoint(100, 0));
  Bezier wave(CPoint(0, -10), CPoint(30, 60), CPoint(70, -60), CPoint(100, 10));
  const auto found = Bezier::FindIntersections(flat, wave);
  ASSERT_GE(found.size(), 3u);
  for (size_t i = 1; i < found.size(); ++i) {
    EXPECT_LE(found[i - 1].first, found[i].first);
    EXPECT_LE(found[i - 1].second, found[i].second);
  }
  // Curves lying on one another meet everywhere: far more than nine
  // places, all reported, in order.
  Bezier same(CPoint(0, 0), CPoint(10, 40), CPoint(60, -30), CPoint(80, 10));
  Bezier twin(CPoint(0, 0), CPoint(10, 40), CPoint(60, -30), CPoint(80, 10));
  const auto many = Bezier::FindIntersections(same, twin);
  EXPECT_GT(many.size(), 9u);
  for (size_t i = 1; i < many.size(); ++i) EXPECT_LE(many[i - 1].first, many[i].first);
  // Cutting at all of them gives one more piece than places.
  std::vector<Bezier> pa, pb;
  Bezier wa = flat, wb = wave;
  wa.Intersect(wb, pa, pb);
  EXPECT_EQ(pa.size(), found.size() + 1);
  EXPECT_EQ(pb.size(), found.size() + 1);
  EXPECT_NEAR(pa.back().P3.x, 100, 1e-9);
  for (size_t i = 0; i + 1 < pa.size(); ++i) EXPECT_NEAR(std::fabs(pa[i].P3.y), 0, 1e-6);
}

}  // namespace

}  // namespace path_boolean_test
