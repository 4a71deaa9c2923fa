// CRegion: value semantics over a QuickDraw region, and paths recorded
// with moves, lines and cubic curves (flattened by forward differences)
// turned into regions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/DrawingRecorder.h"
#include "foundation/CRegion.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/testing.h"

namespace {

// Collects the lines a port is told to draw.
struct LineLog : testsupport::DrawingRecorder {
  std::vector<Point> ends;  // the end point of every line
  void OnLine(GrafPtr, Point, Point to) override { ends.push_back(to); }
};

class CRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&savePort_, &saveDevice_);
    Rect r{0, 0, 100, 100};
    ASSERT_EQ(NewGWorld(&world_, 8, &r, nullptr, nullptr, 0), noErr);
    SetGWorld(world_, nullptr);
  }
  void TearDown() override {
    world_->picRecorder = nullptr;
    SetGWorld(savePort_, saveDevice_);
    DisposeGWorld(world_);
  }
  GWorldPtr world_ = nullptr;
  CGrafPtr savePort_ = nullptr;
  GDHandle saveDevice_ = nullptr;
};

// The curve points at t = k/n, computed directly from the Bernstein form.
CPoint Bezier(const CPoint& p0, const CPoint& p1, const CPoint& p2, const CPoint& p3, double t) {
  const double u = 1 - t;
  return CPoint(u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y);
}

TEST_F(CRegionTest, CurveFlatteningHitsTheCurveAtEveryStep) {
  LineLog log;
  world_->picRecorder = &log;
  // With n a power of two and integer points every difference is exact, so
  // the points drawn are exactly the truncated curve points.
  const CPoint p0(3, 7), p1(40, 90), p2(85, -20), p3(97, 60);
  for (SInt32 n : {1, 2, 4, 8, 16}) {
    log.ends.clear();
    MoveTo(SInt16(p0.x), SInt16(p0.y));
    CRegion::CRegionCurveTo(n, p1, p2, p3).Execute(world_);
    std::vector<Point> want;
    Point last{SInt16(p0.y), SInt16(p0.x)};
    for (SInt32 k = 1; k <= n; ++k) {
      CPoint q = Bezier(p0, p1, p2, p3, double(k) / n);
      Point pt{SInt16(std::trunc(q.y)), SInt16(std::trunc(q.x))};
      // A point is skipped only when it is exactly the last one drawn.
      if (q.x == last.h && q.y == last.v) continue;
      want.push_back(pt);
      last = pt;
    }
    ASSERT_EQ(log.ends.size(), want.size()) << "n = " << n;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(log.ends[i].h, want[i].h) << "n = " << n << " point " << i;
      EXPECT_EQ(log.ends[i].v, want[i].v) << "n = " << n << " point " << i;
    }
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 97);
    EXPECT_EQ(pen.v, 60);
  }
  // Other step counts accumulate rounding error in the differences; each
  // point stays within one unit of the exact curve point (truncation of a
  // value just below an integer may fall one short, also at the end).
  log.ends.clear();
  MoveTo(SInt16(p0.x), SInt16(p0.y));
  CRegion::CRegionCurveTo(10, p1, p2, p3).Execute(world_);
  ASSERT_EQ(log.ends.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    CPoint q = Bezier(p0, p1, p2, p3, double(i + 1) / 10);
    EXPECT_LE(std::abs(log.ends[i].h - std::trunc(q.x)), 1) << i;
    EXPECT_LE(std::abs(log.ends[i].v - std::trunc(q.y)), 1) << i;
  }
  EXPECT_LE(std::abs(log.ends.back().h - 97), 1);
  EXPECT_LE(std::abs(log.ends.back().v - 60), 1);
}

TEST_F(CRegionTest, DegenerateCurvesDrawNothing) {
  LineLog log;
  world_->picRecorder = &log;
  MoveTo(5, 5);
  for (SInt32 n : {0, -3}) CRegion::CRegionCurveTo(n, CPoint(50, 50), CPoint(60, 60), CPoint(70, 70)).Execute(world_);
  EXPECT_TRUE(log.ends.empty());
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, 5);
  EXPECT_EQ(pen.v, 5);
  // A curve that never leaves its start point draws no line at all.
  CRegion::CRegionCurveTo(8, CPoint(5, 5), CPoint(5, 5), CPoint(5, 5)).Execute(world_);
  EXPECT_TRUE(log.ends.empty());
}

TEST_F(CRegionTest, RecordedPathsBecomeRegions) {
  CRegion r;
  r.Open();
  r.MoveTo(10, 10);
  r.LineTo(60, 10);
  r.LineTo(10, 50);
  r.LineTo(10, 10);
  r.Close();
  EXPECT_FALSE(r.IsEmpty());
  EXPECT_TRUE(r.Contains(CPoint((10 + 60 + 10) / 3.0, (10 + 10 + 50) / 3.0)));
  EXPECT_FALSE(r.Contains(CPoint(50, 45)));
  CRect b;
  r.GetBoundsRect(b);
  EXPECT_EQ(b, CRect(10, 10, 50, 59));  // the slanted edge leaves column 59 out of row 10
  // The pen is visible again after recording.
  EXPECT_EQ(GetPortPenVisibility(world_), 0);

  // A closed curve: a lens of two curves between (20, 50) and (80, 50).
  CRegion lens;
  lens.Open();
  lens.MoveTo(20, 50);
  lens.CurveTo(CPoint(40, 20), CPoint(60, 20), CPoint(80, 50), 16);
  lens.CurveTo(CPoint(60, 80), CPoint(40, 80), CPoint(20, 50), 16);
  lens.Close();
  EXPECT_TRUE(lens.Contains(CPoint(50, 50)));
  EXPECT_TRUE(lens.Contains(CPoint(50, 30)));
  EXPECT_FALSE(lens.Contains(CPoint(50, 20)));
  EXPECT_FALSE(lens.Contains(CPoint(21, 40)));

  // Close without steps keeps the region; Open then Close empties it.
  lens.Close();
  EXPECT_FALSE(lens.IsEmpty());
  lens.Open();
  lens.Close();
  EXPECT_TRUE(lens.IsEmpty());
}

TEST_F(CRegionTest, ValueSemanticsAndSetOperations) {
  CRegion a(CRect(0, 0, 20, 20));
  CRegion copy(a);
  copy -= CRegion(CRect(5, 5, 10, 10));
  EXPECT_TRUE(a.Contains(CPoint(7, 7)));
  EXPECT_FALSE(copy.Contains(CPoint(7, 7)));
  // From a handle: an independent copy; the caller keeps its handle.
  RgnHandle h = NewRgn();
  SetRectRgn(h, 0, 0, 4, 4);
  {
    CRegion fromHandle(h);
    fromHandle += CRegion(CRect(0, 10, 4, 14));
    EXPECT_TRUE(fromHandle.Contains(CPoint(12, 2)));
  }
  EXPECT_FALSE(PtInRgn(Point{2, 12}, h));
  DisposeRgn(h);
  // Assignment copies.
  CRegion c;
  c = copy;
  CRegion& same = c;
  c = same;  // self-assignment is harmless
  EXPECT_TRUE(EqualRgn(c, copy));
  // The operators against QuickDraw's own calls.
  CRegion x(CRect(0, 0, 10, 10)), y(CRect(5, 5, 15, 15));
  RgnHandle want = NewRgn();
  struct Op {
    void (*qd)(RgnHandle, RgnHandle, RgnHandle);
    void (*cr)(CRegion&, const CRegion&);
  };
  const Op ops[] = {
      {UnionRgn, [](CRegion& l, const CRegion& r) { l += r; }},
      {UnionRgn, [](CRegion& l, const CRegion& r) { l |= r; }},
      {DiffRgn, [](CRegion& l, const CRegion& r) { l -= r; }},
      {SectRgn, [](CRegion& l, const CRegion& r) { l &= r; }},
      {XorRgn, [](CRegion& l, const CRegion& r) { l ^= r; }},
  };
  for (const Op& op : ops) {
    CRegion l(x);
    op.cr(l, y);
    op.qd(x, y, want);
    EXPECT_TRUE(EqualRgn(l, want));
  }
  DisposeRgn(want);
  EXPECT_TRUE(x.Intersects(CRect(9, 9, 12, 12)));
  EXPECT_FALSE(x.Intersects(CRect(10, 10, 12, 12)));
  // A thin rectangle still covers one pixel (the QuickDraw view rules).
  CRegion thin(CRect(0.2, 0.3, 0.9, 0.8));
  EXPECT_DOUBLE_EQ(thin.Width(), 1);
  EXPECT_DOUBLE_EQ(thin.Height(), 1);
}

TEST_F(CRegionTest, OffsetAndBounds) {
  CRegion r(CRect(10, 10, 20, 30));  // top, left, bottom, right
  r.Offset(2.9, -2.9);
  CRect b;
  r.GetBoundsRect(b);
  EXPECT_EQ(b, CRect(8, 12, 18, 32));
  // Same bounds: nothing changes.
  RgnHandle before = NewRgn();
  CopyRgn(r, before);
  r.SetBoundsRect(b);
  EXPECT_TRUE(EqualRgn(r, before));
  DisposeRgn(before);
  // Twice as wide: stretched horizontally.
  CRegion l(CRect(0, 0, 10, 10));
  l -= CRegion(CRect(0, 5, 5, 10));  // an L: top-right quarter cut away
  l.SetBoundsRect(CRect(0, 0, 10, 20));
  l.GetBoundsRect(b);
  EXPECT_EQ(b, CRect(0, 0, 10, 20));
  EXPECT_TRUE(l.Contains(CPoint(9, 2)));
  EXPECT_FALSE(l.Contains(CPoint(10, 2)));
  EXPECT_TRUE(l.Contains(CPoint(19, 7)));
  EXPECT_DOUBLE_EQ(l.Width(), 20);
  EXPECT_DOUBLE_EQ(l.Height(), 10);
}

}  // namespace
