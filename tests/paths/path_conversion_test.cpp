// Conversions of paths to QuickDraw regions and to and from the host's
// spline shapes (through a shape service made here), and the drawing
// procedures that draw with QuickDraw.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CRegion.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "paths/IShapeService.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace path_conversion_test {

namespace {

// Installed as a port's picRecorder, it collects what is drawn until the pointer is set back to
// null. Lines and framed rectangles are kept in drawing order, and the other shapes are dropped,
// so the counts in the tests cover lines and frames alone.
struct DrawLog : QDPictureRecorder {
  std::vector<std::pair<Point, Point>> lines;
  std::vector<Rect> frames;
  std::vector<RGBColor> lineColors;
  void OnLine(GrafPtr port, Point from, Point to) override {
    lines.push_back({from, to});
    // The colour is read from the port at the moment of drawing, so lineColors[i] belongs to
    // lines[i] even if the caller puts the colour back afterwards.
    lineColors.push_back(port->rgbFgColor);
  }
  void OnRect(GrafPtr, GrafVerb verb, const Rect& r) override {
    if (verb == kQDGrafVerbFrame) frames.push_back(r);
  }
  void OnRRect(GrafPtr, GrafVerb, const Rect&, SInt16, SInt16) override {}
  void OnOval(GrafPtr, GrafVerb, const Rect&) override {}
  void OnArc(GrafPtr, GrafVerb, const Rect&, SInt16, SInt16) override {}
  void OnPoly(GrafPtr, GrafVerb, PolyHandle) override {}
  void OnRgn(GrafPtr, GrafVerb, RgnHandle) override {}
  void OnBits(GrafPtr, const BitMap*, const Rect&, const Rect&, SInt16, RgnHandle) override {}
  void OnComment(GrafPtr, SInt16, SInt16, Handle) override {}
  void OnText(GrafPtr, Point, const char*, SInt16) override {}
};

class QuickDrawPaths : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // The current port and device must be saved before SetGWorld replaces them, or TearDown would
    // have nothing to restore.
    GetGWorld(&savePort_, &saveDevice_);
    Rect r{0, 0, 200, 200};
    ASSERT_EQ(NewGWorld(&world_, 8, &r, nullptr, nullptr, 0), noErr);
    SetGWorld(world_, nullptr);
  }
  void TearDown() override {
    // A failed ASSERT returns from a test before its own reset of picRecorder, and the DrawLog it
    // points to is a local that is gone by now. Clearing it first keeps later drawing from
    // reaching a dead object.
    world_->picRecorder = nullptr;
    // The saved port becomes current again before the world is disposed, so that the current port
    // never refers to freed memory.
    SetGWorld(savePort_, saveDevice_);
    DisposeGWorld(world_);
  }
  bool In(const CRegion& r, double x, double y) { return r.Contains(CPoint(x, y)); }
  GWorldPtr world_ = nullptr;
  CGrafPtr savePort_ = nullptr;
  GDHandle saveDevice_ = nullptr;
};

// Appends one closed contour to whatever the path already holds, which lets a test stack several
// squares. The start point, three lines and the closing line make five segments, the count that
// later tests expect.
CPath* Square(CPath* p, double x0, double y0, double x1, double y1) {
  p->MoveTo(x0, y0);
  p->LineTo(x1, y0);
  p->LineTo(x1, y1);
  p->LineTo(x0, y1);
  p->CloseSubPath();
  return p;
}

TEST_F(QuickDrawPaths, NestedSquaresMakeAFrame) {
  CPath p;
  Square(&p, 40, 40, 60, 60);  // the inner one first
  Square(&p, 10, 10, 90, 90);
  CRegion r;
  // Both squares run in the same direction, so the hole at (50, 50) does not depend on opposite
  // windings. The call also reorders the contours of p itself, and the scaled conversion below
  // works on that new order.
  p.PathToRegion(CMatrix(), r);
  EXPECT_TRUE(In(r, 20, 20));
  EXPECT_FALSE(In(r, 50, 50));
  EXPECT_FALSE(In(r, 95, 50));
  CRect b;
  r.GetBoundsRect(b);
  EXPECT_EQ(b, CRect(10, 10, 90, 90));
  // The path's own contours are now largest first.
  EXPECT_EQ(p.GetContourSegment(0, 0)->X0(), 10);

  // Through a matrix.
  CRegion scaled;
  CMatrix m;
  // Doubling takes the outer square's 10 and 90 to 20 and 180. The path itself keeps its unscaled
  // points.
  m.Scale(2, 2);
  p.PathToRegion(m, scaled);
  scaled.GetBoundsRect(b);
  EXPECT_EQ(b, CRect(20, 20, 180, 180));
}

TEST_F(QuickDrawPaths, CurvesOpenContoursAndTinySteps) {
  TInterfacePtr<CPath> circle(CPath::Circle(40));
  // The centre is now (50, 50) with radius 40. The point (85, 50) is 35 away and inside; (15, 15)
  // is about 49.5 away and outside, although it lies within the circle's bounding box.
  circle->Offset(10, 10);
  CRegion r;
  circle->PathToRegion(CMatrix(), r);
  EXPECT_TRUE(In(r, 50, 50));
  EXPECT_TRUE(In(r, 85, 50));
  EXPECT_FALSE(In(r, 15, 15));

  CPath open;
  open.MoveTo(10, 10);
  open.LineTo(60, 10);
  open.QuadTo(60, 60, 10, 60);  // closed back to the start by a line
  CRegion o;
  open.PathToRegion(CMatrix(), o);
  EXPECT_TRUE(In(o, 30, 30));
  EXPECT_FALSE(In(o, 70, 30));

  // A jog of less than a unit in both directions is passed over: the
  // outline is the same as without it.
  CPath jog, plain;
  jog.MoveTo(10, 10);
  // This step is 0.5 across and 0.75 up, under one unit both ways. The next line therefore has to
  // start from (10, 10) again for the two regions to match.
  jog.LineTo(10.5, 9.25);
  jog.LineTo(50, 10);
  jog.LineTo(50, 50);
  jog.CloseSubPath();
  plain.MoveTo(10, 10);
  plain.LineTo(50, 10);
  plain.LineTo(50, 50);
  plain.CloseSubPath();
  CRegion j, k;
  jog.PathToRegion(CMatrix(), j);
  plain.PathToRegion(CMatrix(), k);
  EXPECT_TRUE(EqualRgn(j, k));
  // Two empty regions would also compare equal, so a point known to be inside the triangle shows
  // that there is an outline to compare.
  EXPECT_TRUE(In(j, 40, 20));
}

TEST_F(QuickDrawPaths, DrawWithoutALineProcedureDrawsQuickDrawLines) {
  DrawLog log;
  world_->picRecorder = &log;
  CPath p;
  Square(&p, 5.9, 5, 30, 30);
  // With a null line procedure the path goes straight to QuickDraw, whose whole-number points turn
  // the 5.9 into 5. The fourth line is the one added by CloseSubPath, ending at the start's y of
  // 5.
  p.Draw(CMatrix(), nullptr, nullptr, nullptr, nullptr, nullptr);
  world_->picRecorder = nullptr;
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0].first.h, 5);  // truncated
  EXPECT_EQ(log.lines[0].second.h, 30);
  EXPECT_EQ(log.lines[3].second.v, 5);
}

TEST_F(QuickDrawPaths, DefaultHandleAndAnchorMarkers) {
  RGBColor red{0xFFFF, 0, 0};
  // Red differs from the handles' cyan in both the red and the green channel, so the checks below
  // can tell the drawing colour from the restored one.
  RGBForeColor(&red);
  PenState before;
  GetPenState(&before);
  DrawLog log;
  world_->picRecorder = &log;
  // The four points are start, first control, second control and end. Each control gets a 4 by 4
  // frame centred on it, so (10, 2) gives left 8, top 0, right 12, bottom 4. The two lines join
  // the controls to their ends of the curve; the third frame comes from the anchor call that
  // follows.
  CPath::defaultKnotPtProc(0, 0, 10, 2, 20, 8, 30, 10, nullptr);
  CPath::defaultControlPtProc(50, 60, nullptr);
  world_->picRecorder = nullptr;
  ASSERT_EQ(log.frames.size(), 3u);
  EXPECT_EQ(log.frames[0].left, 8);
  EXPECT_EQ(log.frames[0].top, 0);
  EXPECT_EQ(log.frames[0].right, 12);
  EXPECT_EQ(log.frames[0].bottom, 4);
  EXPECT_EQ(log.frames[2].left, 48);
  EXPECT_EQ(log.frames[2].bottom, 62);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].second.h, 10);
  EXPECT_EQ(log.lines[1].first.h, 20);
  // Handles are drawn in cyan; the colour and the pen are put back.
  EXPECT_EQ(log.lineColors[0].red, 0);
  EXPECT_EQ(log.lineColors[0].green, 0xFFFF);
  RGBColor after;
  GetForeColor(&after);
  EXPECT_EQ(after.red, 0xFFFF);
  EXPECT_EQ(after.green, 0);
  PenState now;
  GetPenState(&now);
  EXPECT_EQ(now.pnLoc.h, before.pnLoc.h);
  EXPECT_EQ(now.pnLoc.v, before.pnLoc.v);
}

TEST_F(QuickDrawPaths, OlderCurveDrawers) {
  DrawLog log;
  world_->picRecorder = &log;
  // The last number before the null is the count of steps. At t = 1/4 the x is 4.5 + 0.5 = 5 and
  // the y is 13.5 + 4.5 = 18; at t = 1/2 they are 16 and 24.
  DrawCurve(0, 0, 0, 32, 32, 32, 32, 0, 4, nullptr);
  world_->picRecorder = nullptr;
  // The points at t = 1/4, 1/2, 3/4 and 1, then the end again.
  ASSERT_GE(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0].first.h, 0);
  EXPECT_EQ(log.lines[0].second.h, 5);
  EXPECT_EQ(log.lines[0].second.v, 18);
  EXPECT_EQ(log.lines[1].second.h, 16);
  EXPECT_EQ(log.lines[1].second.v, 24);
  EXPECT_EQ(log.lines.back().second.h, 32);
  EXPECT_EQ(log.lines.back().second.v, 0);

  DrawLog rec;
  world_->picRecorder = &rec;
  MoveTo(0, 0);
  CPath p;
  // Here the last argument is a depth, not a step count: two levels of halving give 2 * 2 = 4
  // lines. The second line therefore ends at the curve's middle and the fourth at its end.
  p.DrawRecursiveCurve(0, 0, 0, 32, 32, 32, 32, 0, 2);
  world_->picRecorder = nullptr;
  ASSERT_EQ(rec.lines.size(), 4u);
  EXPECT_EQ(rec.lines[1].second.h, 16);  // the curve's middle
  EXPECT_EQ(rec.lines[1].second.v, 24);
  EXPECT_EQ(rec.lines[3].second.h, 32);
  EXPECT_EQ(rec.lines[3].second.v, 0);
  for (size_t i = 1; i < rec.lines.size(); ++i) EXPECT_EQ(rec.lines[i].first.h, rec.lines[i - 1].second.h);
}

// ---------------------------------------------------------------------------
// Host shapes

// An in-memory shape service standing in for the host's.
class FakeShapes : public IShapeService {
public:
  struct PointRec {
    SInt32 kind;
    FixedPoint in, anchor, out;
  };
  struct ContourRec {
    SInt32 kind = 0;
    UInt8 flags = kShapeOwnPointKinds;
    bool closed = false;
    SInt32 recordCount = -1;  // when set, answered instead of the points' count
    std::vector<PointRec> points;
  };
  struct Shape {
    std::vector<ContourRec> contours;
  };

  tag_shape** NewShape() override {
    if (refuseShape) return nullptr;
    auto s = std::make_unique<Shape>();
    // The allocated cell serves purely as a unique address, the key into shapes; its content is
    // never read here. The real data lives in the map, and the cell is freed by DisposeShape or
    // the destructor.
    tag_shape** h = reinterpret_cast<tag_shape**>(new char*);
    shapes[h] = std::move(s);
    return h;
  }
  SInt32 NewContour(tag_shape** h, SInt32 kind) override {
    // A refusal is reported as -1, which can't be mistaken for a contour because real indices
    // start at 0.
    if (refuseContour) return -1;
    ContourRec c;
    c.kind = kind;
    shapes.at(h)->contours.push_back(c);
    return SInt32(shapes.at(h)->contours.size() - 1);
  }
  SInt32 InsertPoint(tag_shape** h, SInt32 contour, SInt32 index, SInt32 kind, const FixedPoint& in,
                     const FixedPoint& anchor, const FixedPoint& out) override {
    auto& pts = shapes.at(h)->contours.at(size_t(contour)).points;
    // Inserting moves later points up by one. The index has to lie between 0 and the current
    // number of points, the latter meaning append.
    pts.insert(pts.begin() + index, PointRec{kind, in, anchor, out});
    return index;
  }
  void CloseContour(tag_shape** h, SInt32 contour) override { shapes.at(h)->contours.at(size_t(contour)).closed = true; }
  SInt32 ContourCount(tag_shape** h) override { return SInt32(shapes.at(h)->contours.size()); }
  SInt32 ContourRecordCount(tag_shape** h, SInt32 contour) override {
    // The lookups use at(), so an unknown handle or an index out of range throws instead of
    // quietly reading other memory.
    const ContourRec& c = shapes.at(h)->contours.at(size_t(contour));
    return c.recordCount >= 0 ? c.recordCount : SInt32(c.points.size());
  }
  UInt8 ContourFlags(tag_shape** h, SInt32 contour) override { return shapes.at(h)->contours.at(size_t(contour)).flags; }
  SInt32 PointKind(tag_shape** h, SInt32 contour, SInt32 point) override {
    return shapes.at(h)->contours.at(size_t(contour)).points.at(size_t(point)).kind;
  }
  void PointPositions(tag_shape** h, SInt32 contour, SInt32 point, UInt64 positions[3]) override {
    const PointRec& p = shapes.at(h)->contours.at(size_t(contour)).points.at(size_t(point));
    // x fills the upper 32 bits and y the lower. Going through UInt32 first matters for negative
    // values: a y of -1.0 is 0xFFFF0000 and stays in the lower half, where widening it with its
    // sign would overwrite x with ones.
    auto pack = [](const FixedPoint& f) { return (UInt64(UInt32(f.x)) << 32) | UInt64(UInt32(f.y)); };
    positions[0] = pack(p.in);
    positions[1] = pack(p.anchor);
    positions[2] = pack(p.out);
  }
  bool IsContourClosed(tag_shape** h, SInt32 contour) override { return shapes.at(h)->contours.at(size_t(contour)).closed; }
  bool IsWellFormed(tag_shape**) override { return wellFormed; }
  SInt32 Normalize(tag_shape**) override {
    // The shape is left unchanged and the call is merely counted, so with wellFormed false a
    // second check after normalizing still fails.
    ++normalized;
    return 0;
  }
  void DisposeShape(tag_shape** h) override {
    // The handle must come from NewShape and be disposed once. After the erase, any further use of
    // it fails in at().
    shapes.erase(h);
    delete reinterpret_cast<char**>(h);
    ++disposed;
  }
  FixedRect Bounds(tag_shape**) override { return FixedRect{0, 0, 0, 0}; }

  ~FakeShapes() override {
    // Frees the handles of shapes that a test did not dispose, for instance after a failed ASSERT.
    // These are not added to disposed.
    for (auto& s : shapes) delete reinterpret_cast<char**>(s.first);
  }

  std::map<tag_shape**, std::unique_ptr<Shape>> shapes;
  bool refuseShape = false;
  bool refuseContour = false;
  bool wellFormed = true;
  int normalized = 0;
  int disposed = 0;
};

class HostShapes : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    CPath::SetShapeService(&fake);
  }
  // CPath keeps the service for the whole class, not per path, and the pointer leads to this
  // fixture's member. It is cleared before the fixture, and fake with it, is destroyed.
  void TearDown() override { CPath::SetShapeService(nullptr); }
  FakeShapes fake;
};

TEST_F(HostShapes, PathToShapeAndBack) {
  CPath p;
  Square(&p, 10, 20, 30, 40);
  TInterfacePtr<CPath> circle(CPath::Circle(5));
  circle->Offset(50, 50);
  p += *circle;
  p.MoveTo(1, 1);
  p.CurveTo(2, 0, 3, 0, 4, 1, false);  // open
  tag_shape** shape = p.PathToShape(2.0, 0);
  ASSERT_TRUE(shape);
  const auto& contours = fake.shapes.at(shape)->contours;
  ASSERT_EQ(contours.size(), 3u);
  EXPECT_EQ(contours[0].kind, kShapeSplineContour);
  EXPECT_TRUE(contours[0].closed);
  EXPECT_FALSE(contours[2].closed);
  // The square has five segments but yields four points: its closing line leads back to the first
  // point, and the closed flag stands for it.
  ASSERT_EQ(contours[0].points.size(), 4u);
  EXPECT_EQ(contours[0].points[0].kind, kShapeCornerPoint);
  // Coordinates are scaled first and then stored with 16 fraction bits, so x 30 becomes 60 * 65536
  // = 3932160.
  EXPECT_EQ(contours[0].points[1].anchor.x, 30 * 2 * 65536);
  EXPECT_EQ(contours[0].points[1].anchor.y, 20 * 2 * 65536);
  EXPECT_EQ(contours[0].points[1].in.x, contours[0].points[1].anchor.x);
  ASSERT_EQ(contours[1].points.size(), 4u);
  for (const auto& pt : contours[1].points) EXPECT_EQ(pt.kind, kShapeSmoothCurvePoint);
  // The circle's first knot takes the incoming control of its last curve.
  const double k = 5 * 0.5522847498;
  // The circle's centre is at x 55 and k is about 2.7614, so the control lies at 52.2386 and
  // becomes about 104.4772 after doubling.
  EXPECT_EQ(contours[1].points[0].in.x, SInt32((50 + 5 - k) * 2 * 65536));
  ASSERT_EQ(contours[2].points.size(), 2u);
  EXPECT_EQ(contours[2].points[1].kind, kShapeCurvePoint);

  TInterfacePtr<CPath> back(CPath::ShapeToPath(shape));
  ASSERT_EQ(back->GetNumContours(), 3);
  // The open curve starts at x 1, doubled to 2, and has controls at y 0, the lowest y in the
  // shape. The circle ends at 60 both ways, doubled to 120.
  EXPECT_EQ(back->AbsoluteBounds(), CRect(0, 2, 120, 120));
  EXPECT_EQ(back->GetContourSegmentCount(0), 5);  // four corners, closed by a line
  EXPECT_EQ(back->GetContourSegment(0, 1)->Type(), kLine);
  EXPECT_EQ(back->GetContourSegment(1, 1)->Type(), kCubicCurve);
  EXPECT_TRUE(back->GetContour(1)->IsClosed());
  EXPECT_FALSE(back->GetContour(2)->IsClosed());
  // Segment coordinates are relative to the contour's start, unlike the absolute bounds above. The
  // tolerance leaves room for the fixed-point step of 1/65536, about 0.000015.
  EXPECT_NEAR(back->GetContourSegment(2, 1)->X1(), 4, 1e-4);  // (3 - 1) * 2
  fake.DisposeShape(shape);
}

TEST_F(HostShapes, OpenContourInstructions) {
  CPath p;
  Square(&p, 0, 0, 5, 5);
  p.MoveTo(10, 10);
  p.LineTo(20, 10);
  tag_shape** skip = p.PathToShape(1.0, kSkipOpenContours);
  ASSERT_TRUE(skip);
  EXPECT_EQ(fake.shapes.at(skip)->contours.size(), 1u);
  // Closing happens in the shape that is made. The skip call above drops the two-point contour
  // instead and leaves the square alone.
  tag_shape** close = p.PathToShape(1.0, kCloseOpenContours);
  ASSERT_TRUE(close);
  ASSERT_EQ(fake.shapes.at(close)->contours.size(), 2u);
  EXPECT_TRUE(fake.shapes.at(close)->contours[1].closed);
  fake.DisposeShape(skip);
  fake.DisposeShape(close);
}

TEST_F(HostShapes, FailuresOfTheHost) {
  CPath p;
  Square(&p, 0, 0, 5, 5);
  // A host that makes no shape gives a null result, while a refused contour, tried next, throws.
  fake.refuseShape = true;
  EXPECT_EQ(p.PathToShape(1.0, 0), nullptr);
  fake.refuseShape = false;

  fake.refuseContour = true;
  try {
    p.PathToShape(1.0, 0);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "failed to create new contour");
    EXPECT_EQ(e.error(), 0);
  }
  EXPECT_EQ(fake.disposed, 1);  // the half-made shape is not lost
  fake.refuseContour = false;

  fake.wellFormed = false;
  // A shape that stays malformed is normalized once, disposed and answered with null. The disposed
  // count of 2 includes the shape from the exception case above.
  EXPECT_EQ(p.PathToShape(1.0, 0), nullptr);
  EXPECT_EQ(fake.normalized, 1);
  EXPECT_EQ(fake.disposed, 2);
  EXPECT_TRUE(fake.shapes.empty());

  CPath::SetShapeService(nullptr);
  EXPECT_EQ(p.PathToShape(1.0, 0), nullptr);
  // Even without a shape the result is a path object, an empty one, so callers need no null check.
  TInterfacePtr<CPath> none(CPath::ShapeToPath(nullptr));
  EXPECT_EQ(none->GetNumContours(), 0);
}

TEST_F(HostShapes, AllCurvePointContoursCountThreeEntriesPerPoint) {
  tag_shape** shape = fake.NewShape();
  fake.NewContour(shape, kShapeSplineContour);
  auto& c = fake.shapes.at(shape)->contours[0];
  c.flags = kShapeAllCurvePoints;
  // Twelve entries stand for four points of three entries each. The points vector holds just four,
  // so taking 12 as the number of points would make at() throw.
  c.recordCount = 12;
  auto fx = [](double x, double y) { return FixedPoint{SInt32(x * 65536), SInt32(y * 65536)}; };
  for (int i = 0; i < 4; ++i)
    c.points.push_back({0, fx(i * 10 - 2, -1), fx(i * 10, 0), fx(i * 10 + 2, 1)});
  TInterfacePtr<CPath> p(CPath::ShapeToPath(shape));
  ASSERT_EQ(p->GetNumContours(), 1);
  ASSERT_EQ(p->GetContourSegmentCount(0), 4);
  for (int i = 1; i < 4; ++i) {
    const Segment* s = p->GetContourSegment(0, i);
    EXPECT_EQ(s->Type(), kCubicCurve);
    EXPECT_TRUE(s->is2ndDegree());
  }
  // Point 0 has its outgoing control at (2, 1) and point 1 its incoming one at (8, -1). The
  // contour starts at (0, 0), so relative and absolute coordinates agree here.
  EXPECT_EQ(p->GetContourSegment(0, 1)->X0(), 2);   // the previous outgoing control
  EXPECT_EQ(p->GetContourSegment(0, 1)->Y1(), -1);  // this incoming control
  EXPECT_FALSE(p->GetContour(0)->IsClosed());
  fake.DisposeShape(shape);
}

TEST_F(HostShapes, NothingHappensForTheEmptyOperations) {
  CPath p;
  Square(&p, 0, 0, 5, 5);
  CPoint where(2, 2);
  p.SelectNearestContour(where);
  p.SetBoxRunAround(3);
  EXPECT_EQ(p.GetContourSegmentCount(0), 5);
  EXPECT_EQ(where.x, 2);
}

}  // namespace

}  // namespace path_conversion_test
