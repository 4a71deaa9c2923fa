// Walking a path through callbacks, and the flattening of curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"

namespace {

struct Line {
  double x0, y0, x1, y1;
};

// Gathers what the callbacks below receive. Its address travels through the drawing calls as the
// untyped last argument, and each callback casts it back without a check, so nothing but a
// Recorder may be passed along with them.
struct Recorder {
  int contours = 0;
  std::vector<Line> lines;
  std::vector<std::vector<double>> cubics;
  std::vector<std::vector<double>> quads;
  std::vector<std::pair<SInt32, SInt32>> anchors;
  int knots = 0;
};

void OnContour(void* d) { static_cast<Recorder*>(d)->contours++; }
void OnLine(double x0, double y0, double x1, double y1, void* d) {
  static_cast<Recorder*>(d)->lines.push_back({x0, y0, x1, y1});
}
void OnCubic(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, void* d) {
  static_cast<Recorder*>(d)->cubics.push_back({x0, y0, x1, y1, x2, y2, x3, y3});
}
void OnQuad(double x0, double y0, double cx, double cy, double x1, double y1, void* d) {
  static_cast<Recorder*>(d)->quads.push_back({x0, y0, cx, cy, x1, y1});
}
void OnAnchor(SInt32 h, SInt32 v, void* d) { static_cast<Recorder*>(d)->anchors.push_back({h, v}); }
void OnKnot(double, double, double, double, double, double, double, double, void* d) {
  static_cast<Recorder*>(d)->knots++;
}

// The comparisons are exact, with no tolerance: each line has to start at the very numbers where
// the one before ended. A failed ASSERT here leaves this helper, not the test that called it.
void ExpectJoined(const std::vector<Line>& lines, double x0, double y0, double x1, double y1) {
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().x0, x0);
  EXPECT_EQ(lines.front().y0, y0);
  EXPECT_EQ(lines.back().x1, x1);
  EXPECT_EQ(lines.back().y1, y1);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].x0, lines[i - 1].x1) << i;
    EXPECT_EQ(lines[i].y0, lines[i - 1].y1) << i;
  }
}

// The distance from the point to the cubic: dense sampling, then a finer
// search around the best sample.
double DistanceToCubic(const std::vector<double>& c, double x, double y) {
  auto dist = [&](double t) {
    const double u = 1 - t;
    const double bx = u * u * u * c[0] + 3 * u * u * t * c[2] + 3 * u * t * t * c[4] + t * t * t * c[6];
    const double by = u * u * u * c[1] + 3 * u * u * t * c[3] + 3 * u * t * t * c[5] + t * t * t * c[7];
    return std::hypot(bx - x, by - y);
  };
  // The distance can have several local minima along the curve, so a coarse scan of 4001 values of
  // t first picks the neighbourhood for the finer search.
  const int n = 4000;
  int best = 0;
  for (int i = 1; i <= n; ++i)
    if (dist(double(i) / n) < dist(double(best) / n)) best = i;
  // The bracket reaches one sample to either side of the best one and is clamped so that t stays
  // within 0 and 1.
  double lo = std::max(0.0, (best - 1.0) / n), hi = std::min(1.0, (best + 1.0) / n);
  // Each round drops the third of the bracket beyond the worse of two inner points, which assumes
  // a single minimum inside it. A hundred rounds shrink it far below the precision of a double.
  for (int it = 0; it < 100; ++it) {
    const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (dist(a) < dist(b))
      hi = b;
    else
      lo = a;
  }
  return dist((lo + hi) / 2);
}

TEST(PathDraw, EmptyPathsAndLoneStartPoints) {
  CPath empty;
  Recorder r;
  empty.Draw(CMatrix(), OnContour, OnLine, OnQuad, OnCubic, &r);
  EXPECT_EQ(r.contours, 0);
  CPath lone;
  lone.MoveTo(3, 3);
  // A MoveTo alone counts as a contour although it draws nothing. The count of 1 is this path's
  // own, as the empty one added none to the shared recorder.
  lone.Draw(CMatrix(), OnContour, OnLine, OnQuad, OnCubic, &r);
  EXPECT_EQ(r.contours, 1);
  EXPECT_TRUE(r.lines.empty());
}

TEST(PathDraw, WalkIsAbsoluteTransformedAndLeavesThePathAlone) {
  CPath p;
  p.MoveTo(10, 10);
  p.LineTo(20, 10);
  p.CurveTo(25, 10, 30, 15, 30, 20, false);
  p.QuadTo(30, 30, 20, 30);
  p.MoveTo(0, 0);
  p.LineTo(1, 1);  // an open contour: no line back
  CMatrix m;
  m.Scale(2, 2);
  // The translation is applied after the scaling and is not doubled: x 10 becomes 10 * 2 + 1 = 21,
  // while y 10 becomes 20.
  m.Translate(1, 0);
  Recorder r;
  p.Draw(m, OnContour, OnLine, OnQuad, OnCubic, &r);
  EXPECT_EQ(r.contours, 2);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].x0, 21);
  EXPECT_EQ(r.lines[0].y0, 20);
  EXPECT_EQ(r.lines[0].x1, 41);
  EXPECT_EQ(r.lines[1].x1, 3);
  ASSERT_EQ(r.cubics.size(), 1u);
  EXPECT_EQ(r.cubics[0], (std::vector<double>{41, 20, 51, 20, 61, 30, 61, 40}));
  ASSERT_EQ(r.quads.size(), 1u);
  EXPECT_EQ(r.quads[0], (std::vector<double>{61, 40, 61, 60, 41, 60}));
  // The path's points are as before.
  EXPECT_EQ(p.GetContourSegment(0, 1)->X0(), 10);
  // Stored points are relative to the contour's start at (10, 10), so the curve's end at x 30
  // reads as 20. The callbacks received absolute, transformed values instead.
  EXPECT_EQ(p.GetContourSegment(0, 2)->X2(), 20);
}

TEST(PathDraw, AnchorsAndHandlesWhenAsked) {
  CPath p;
  p.MoveTo(0, 0);
  p.LineTo(10.7, 0);
  p.CurveTo(12, 0, 14, 2, 14, 4, false);
  p.SetDrawAnchors(true);
  p.SetDrawHandles(true);
  p.SetControlPtProc(OnAnchor);
  p.SetKnotPtProc(OnKnot);
  Recorder r;
  p.Draw(CMatrix(), nullptr, OnLine, nullptr, OnCubic, &r);
  // The end of the line and the end of the curve are reported, but not the start point. Anchors
  // are whole numbers, cut from 10.7 to 10, and the line has no handles, so there is one knot
  // call.
  EXPECT_EQ(r.anchors, (std::vector<std::pair<SInt32, SInt32>>{{10, 0}, {14, 4}}));
  EXPECT_EQ(r.knots, 1);
}

TEST(PathDraw, CubicFlattening) {
  CPath p;
  Recorder point;
  p.DrawBezierCurve(5, 5, 5, 5, 5, 5, 5, 5, OnLine, &point);
  ASSERT_EQ(point.lines.size(), 2u);
  EXPECT_EQ(point.lines[0].x0, 5);
  EXPECT_EQ(point.lines[1].x1, 5);

  Recorder small;
  p.DrawBezierCurve(0, 0, 0.3, 0, 0.6, 0, 1, 0, OnLine, &small);
  ASSERT_EQ(small.lines.size(), 2u);
  // The split is at the curve's middle, not the chord's: (0 + 3 * 0.3 + 3 * 0.6 + 1) / 8 = 0.4625.
  EXPECT_DOUBLE_EQ(small.lines[0].x1, 0.4625);
  ExpectJoined(small.lines, 0, 0, 1, 0);

  // A large curve: joined lines whose ends lie on the curve and whose
  // middles stay close to it.
  const std::vector<double> c = {0, 0, 300, -200, 500, 600, 800, 100};
  Recorder big;
  p.DrawBezierCurve(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], OnLine, &big);
  ExpectJoined(big.lines, 0, 0, 800, 100);
  // The chord is about 806 units long and no line may exceed 6, so at least 135 lines are needed
  // to span it.
  EXPECT_GT(big.lines.size(), 100u);
  double worst = 0;
  for (const Line& l : big.lines) {
    EXPECT_LT(DistanceToCubic(c, l.x1, l.y1), 0.01);
    worst = std::max(worst, DistanceToCubic(c, (l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2));
    // Two legs of at most 2 units and a middle leg of about a third of the chord.
    EXPECT_LE(std::hypot(l.x1 - l.x0, l.y1 - l.y0), 6.0 + 1e-9);
  }
  EXPECT_LT(worst, 0.5);  // the flatness of the 2-unit legs

  // Absurd coordinates end in a bounded number of lines.
  Recorder huge;
  p.DrawBezierCurve(0, 0, 1e30, 0, -1e30, 1e30, 1e30, 1e30, OnLine, &huge);
  EXPECT_LE(huge.lines.size(), 65536u);
  Recorder nan;
  p.DrawBezierCurve(0, 0, NAN, 0, 1, 1, 2, 2, OnLine, &nan);
  // A control that is not a number stops the subdivision at once, with the same two lines that a
  // curve shrunk to a point gives.
  EXPECT_EQ(nan.lines.size(), 2u);
}

TEST(PathDraw, QuadraticsGiveTwoToTheDepthLines) {
  for (double size : {0.01, 1.0, 5000.0}) {
    CPath p;
    p.MoveTo(0, 0);
    p.QuadTo(size, size, 2 * size, 0);
    Recorder r;
    p.Draw(CMatrix(), nullptr, OnLine, nullptr, nullptr, &r);
    // Quadratics are halved to a fixed depth of three without looking at their size, so the
    // smallest and the largest curve both give 2 * 2 * 2 = 8 lines. With no quadratic callback,
    // Draw sends these to the line callback.
    EXPECT_EQ(r.lines.size(), 8u) << size;
    ExpectJoined(r.lines, 0, 0, 2 * size, 0);
  }
  CPoint pen(0, 0);
  const curve q{0, 0, 1, 2, 2, 0};
  Recorder r;
  FrameCurve(pen, &q, 5, OnLine, &r);
  EXPECT_EQ(r.lines.size(), 32u);
  // FrameCurve moves the caller's pen to the curve's end.
  EXPECT_EQ(pen.x, 2);
  Recorder capped;
  FrameCurve(pen, &q, 1000000, OnLine, &capped);
  // The depth is limited to 16, since 2 to the 16th is 65536; a million levels could never finish.
  EXPECT_EQ(capped.lines.size(), 65536u);
}

TEST(PathDraw, MonotonicSplitPoints) {
  double t[2];
  // The slope is proportional to 18t² - 18t + 3, which is zero at 0.5 plus or minus 0.2887. The
  // mirrored values below have the same turns, and these too must come out in ascending order.
  ASSERT_EQ(CPath::FindMonotonicSplitPoints(0, 3, -3, 0, t), 2);
  EXPECT_NEAR(t[0], 0.2113248654, 1e-9);
  EXPECT_NEAR(t[1], 0.7886751346, 1e-9);
  ASSERT_EQ(CPath::FindMonotonicSplitPoints(0, -3, 3, 0, t), 2);
  EXPECT_LT(t[0], t[1]);
  EXPECT_NEAR(t[0], 0.2113248654, 1e-9);
  EXPECT_EQ(CPath::FindMonotonicSplitPoints(0, 1, 2, 3, t), 0);
  // The slope here is 30 - 60t, with no squared term. The usual quadratic formula would divide by
  // zero, so this case is solved as a linear equation, giving 0.5.
  ASSERT_EQ(CPath::FindMonotonicSplitPoints(0, 10, 10, 0, t), 1);  // A = 0
  EXPECT_NEAR(t[0], 0.5, 1e-12);
}

TEST(PathDraw, SampleCounts) {
  CPath p;
  p.MoveTo(0, 0);
  p.CurveTo(0, 100, 100, 100, 100, 0, false);
  const Segment& s = *p.GetContourSegment(0, 1);
  // D = max(|0 - 0 + 100|, |0 - 200 + 100|) + max(|0 - 200 + 100|, |100 - 200 + 0|) = 200;
  // n = floor((150 + 15) / 16) = 10 -> 4 -> 1: two steps.
  EXPECT_EQ(p.HowManyPts2SampleAtGivenFlatness(0, 0, s, 0), 2);
  EXPECT_EQ(p.GetCurveTolerance(), 16);
  // Zero tolerance would mean dividing by zero, so the count comes from halving in whole numbers:
  // 100, 50, 25, 12, 6, 3, 1, 0 is seven steps.
  p.SetCurveTolerance(0);
  EXPECT_EQ(p.HowManyPts2SampleAtGivenFlatness(0, 0, s, 0), 8);  // 1 + 7 halvings of 100
}

TEST(PathDraw, MonotonicPiecesOfACurve) {
  CPath source;
  source.MoveTo(0, 0);
  source.CurveTo(10, 30, 20, -30, 30, 0, false);
  CPath p;
  p.MoveTo(0, 0);
  p.MonotizeSegment(*source.GetContourSegment(0, 1), 0, 0);
  // The y values 0, 30, -30, 0 turn twice, near t = 0.21 and 0.79. That makes three pieces, plus
  // the start point as segment 0.
  ASSERT_EQ(p.GetContourSegmentCount(0), 4);  // cut at both turns in y
  double t[2], px = 0, py = 0;
  for (int i = 1; i < 4; ++i) {
    const Segment& s = *p.GetContourSegment(0, i);
    // A segment does not hold its own start, so px and py carry the end of the previous piece into
    // each check.
    EXPECT_EQ(CPath::FindMonotonicSplitPoints(py, s.Y0(), s.Y1(), s.Y2(), t), 0) << i;
    px = s.X2();
    py = s.Y2();
  }
  EXPECT_NEAR(px, 30, 1e-12);
  EXPECT_NEAR(py, 0, 1e-12);
  EXPECT_TRUE(p.IsMonotonic());
}

TEST(PathDraw, FlatteningForTrapezoids) {
  CPath p;
  p.MoveTo(1, 1);
  p.LineTo(5, 1);
  p.CurveTo(6, 1, 7, 2, 7, 3, false);
  TInterfacePtr<CPath> copied;
  p.SetSpareFlag(true);
  // With the spare flag set the curve is copied as it is, ending at 7 - 1 = 6 relative to the
  // start. The returned path belongs to the caller, and the reset further down releases it.
  copied.reset(p.FlattenCurvesForTrapezoids(false, false));
  ASSERT_EQ(copied->GetContourSegmentCount(0), 3);
  EXPECT_EQ(copied->GetContourSegment(0, 2)->Type(), kCubicCurve);
  EXPECT_EQ(copied->GetContourSegment(0, 2)->X2(), 6);
  p.SetSpareFlag(false);
  copied.reset(p.FlattenCurvesForTrapezoids(false, true));
  // The curve is not copied; a line goes to the end of the segment before it.
  ASSERT_EQ(copied->GetContourSegmentCount(0), 3);
  EXPECT_EQ(copied->GetContourSegment(0, 2)->Type(), kLine);
  // The line ends where the straight segment before it did, at 5 - 1 = 4, and not at the curve's
  // end of 6.
  EXPECT_EQ(copied->GetContourSegment(0, 2)->X0(), 4);
  CPath q;
  q.MoveTo(0, 0);
  q.QuadTo(1, 1, 2, 0);
  try {
    // The call is expected to throw before there is a path to delete; the delete frees the result
    // if it returns one after all.
    delete q.FlattenCurvesForTrapezoids(false, false);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Don't know how to flatten quads yet");
  }
}

}  // namespace
