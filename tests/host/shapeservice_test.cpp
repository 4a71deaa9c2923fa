// The path conversions over the host's shape group: a path becomes a host
// shape and comes back the same.

#include <gtest/gtest.h>

#include "LiveHost.h"
#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "host/HostShapeService.h"
#include "host/QZCall.h"
#include "host/ZVGShape.h"
#include "paths/CPath.h"
#include "toolbox/Memory.h"

namespace {

// Sends small paths through CPath::PathToShape, inspects the resulting shape handle through
// IShapeService, and turns it back with CPath::ShapeToPath. The service is static state of CPath:
// a test installs it before converting and sets it back to null at the end. The fixture does this
// over a live host. The last two tests install it over fake services, with no slots served or just
// two, to pin down what a failed conversion leaves behind. Shapes are disposed of by hand through
// the service, while returned paths are held by TInterfacePtr.
class ShapeService : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    qzutil::InstallHostShapeService();
  }
  void TearDown() override { CPath::SetShapeService(nullptr); }
  hosttest::LiveHost live;
};

// Takes its edges in rectangle order, while MoveTo and LineTo take x before y. Three lines are
// drawn and the close supplies the fourth side.
void Square(CPath& p, double top, double left, double bottom, double right) {
  p.MoveTo(left, top);
  p.LineTo(right, top);
  p.LineTo(right, bottom);
  p.LineTo(left, bottom);
  p.CloseSubPath();
}

TEST_F(ShapeService, PathToHostShapeAndBack) {
  CPath p;
  Square(p, 10, 20, 30, 40);
  p.MoveTo(50, 60);
  p.CurveTo(55, 50, 65, 50, 70, 60, true);  // open, one curve
  tag_shape** shape = p.PathToShape(2.0, 0);
  ASSERT_NE(shape, nullptr);
  IShapeService* svc = CPath::GetShapeService();
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(svc->ContourCount(shape), 2);
  EXPECT_TRUE(svc->IsWellFormed(shape));
  EXPECT_TRUE(svc->IsContourClosed(shape, 0));
  EXPECT_FALSE(svc->IsContourClosed(shape, 1));
  // Four corners give four records: closing the contour does not repeat the first one.
  EXPECT_EQ(svc->ContourRecordCount(shape, 0), 4);
  EXPECT_EQ(svc->PointKind(shape, 1, 1), kShapeSmoothCurvePoint);  // the curve's flag was set
  // The host's own bounds of the record: scaled by 2, the curve's top at its
  // extreme (y = 50 * 2 + 3/4 of the way up from 120 to 100).
  const FixedRect b = svc->Bounds(shape);
  // Bounds are 16.16 fixed point, hence the factor 65536. Left is the square's 20 * 2; right is
  // the curve's end, 70 * 2.
  EXPECT_EQ(b.left, 40 * 65536);
  EXPECT_EQ(b.top, 20 * 65536);
  EXPECT_EQ(b.right, 140 * 65536);
  EXPECT_EQ(b.bottom, 120 * 65536);

  TInterfacePtr<CPath> back(CPath::ShapeToPath(shape));
  ASSERT_EQ(back->GetNumContours(), 2);
  CRect square;
  back->GetContourBounds(0, square);
  EXPECT_EQ(square, CRect(20, 40, 60, 80));
  EXPECT_TRUE(back->GetContour(0)->IsClosed());
  // Starts at 1 because segment 0 stands for the start point, which is also why the single curve
  // below counts as 2 segments.
  for (SInt32 i = 1; i < back->GetContourSegmentCount(0); ++i)
    EXPECT_EQ(back->GetContourSegment(0, i)->Type(), kLine);
  EXPECT_FALSE(back->GetContour(1)->IsClosed());
  ASSERT_EQ(back->GetContourSegmentCount(1), 2);
  double sx = 0, sy = 0;
  back->GetContour(1)->StartPoint(sx, sy);
  EXPECT_DOUBLE_EQ(sx, 100);
  EXPECT_DOUBLE_EQ(sy, 120);
  const Segment* curve = back->GetContourSegment(1, 1);
  ASSERT_EQ(curve->Type(), kCubicCurve);
  // The curve's coordinates are offsets from the start point: 55 * 2 = 110, so X0 is 10 from the
  // start at 100.
  EXPECT_DOUBLE_EQ(sx + curve->X0(), 110);
  EXPECT_DOUBLE_EQ(sy + curve->Y0(), 100);
  EXPECT_DOUBLE_EQ(sx + curve->X1(), 130);
  EXPECT_DOUBLE_EQ(sy + curve->Y1(), 100);
  EXPECT_DOUBLE_EQ(sx + curve->X2(), 140);
  EXPECT_DOUBLE_EQ(sy + curve->Y2(), 120);

  // The shape is an ordinary host shape: ZVGShape and the region
  // conversion take it.
  ZVGShape copy(shape);
  EXPECT_EQ(copy.bbox(), CRect(20, 40, 120, 140));
  svc->DisposeShape(shape);
  EXPECT_FALSE(IsHandleValid(reinterpret_cast<Handle>(shape)));
}

TEST_F(ShapeService, CirclesKeepTheirKnots) {
  TInterfacePtr<CPath> circle(CPath::Circle(10));
  circle->Offset(50, 50);
  tag_shape** shape = circle->PathToShape(1.0, 0);
  ASSERT_NE(shape, nullptr);
  IShapeService* svc = CPath::GetShapeService();
  ASSERT_EQ(svc->ContourCount(shape), 1);
  // Four curves need four knots, since the last curve ends on the first knot.
  ASSERT_EQ(svc->ContourRecordCount(shape, 0), 4);
  for (SInt32 j = 0; j < 4; ++j) EXPECT_EQ(svc->PointKind(shape, 0, j), kShapeSmoothCurvePoint);
  // The host measures the whole circle, closing curve included.
  const CRect want = circle->AbsoluteBounds();
  EXPECT_NEAR(want.Width(), 20, 1e-9);
  const FixedRect b = svc->Bounds(shape);
  EXPECT_NEAR(b.left / 65536.0, want.left, 1e-3);
  EXPECT_NEAR(b.right / 65536.0, want.right, 1e-3);
  EXPECT_NEAR(b.top / 65536.0, want.top, 1e-3);
  EXPECT_NEAR(b.bottom / 65536.0, want.bottom, 1e-3);
  TInterfacePtr<CPath> back(CPath::ShapeToPath(shape));
  ASSERT_EQ(back->GetNumContours(), 1);
  EXPECT_EQ(back->GetContourSegment(0, 1)->Type(), kCubicCurve);
  EXPECT_EQ(back->GetContourSegment(0, 3)->Type(), kCubicCurve);
  svc->DisposeShape(shape);
}

TEST_F(ShapeService, PositionsOfAPointTheHostCannotFindStayAsTheyWere) {
  CPath p;
  Square(p, 0, 0, 5, 5);
  tag_shape** shape = p.PathToShape(1.0, 0);
  ASSERT_NE(shape, nullptr);
  IShapeService* svc = CPath::GetShapeService();
  UInt64 pos[3] = {1, 2, 3};
  // Record 9 is past the square's four, so the marker values must survive.
  svc->PointPositions(shape, 0, 9, pos);
  EXPECT_EQ(pos[0], 1u);
  EXPECT_EQ(pos[2], 3u);
  svc->PointPositions(shape, 0, 1, pos);
  // 5.0 in 16.16 is 5 << 16; another 32 bits up puts x in the high half.
  EXPECT_EQ(pos[1], UInt64(5) << 48);  // x = 5.0 high, y = 0 low
  EXPECT_EQ(svc->ContourCount(nullptr), 0);
  svc->DisposeShape(shape);
  svc->DisposeShape(nullptr);
}

TEST(ShapeServiceWithoutHost, ConversionsHaveNoShapes) {
  tbtest::Reset();
  // With no slot served, the conversion answers null instead of throwing.
  hosttest::FakeServices none;
  qzutil::InstallHostShapeService();
  CPath p;
  Square(p, 0, 0, 5, 5);
  EXPECT_EQ(p.PathToShape(1.0, 0), nullptr);
  IShapeService* svc = CPath::GetShapeService();
  EXPECT_EQ(svc->NewContour(nullptr, kShapeSplineContour), -1);
  EXPECT_NE(svc->Normalize(nullptr), 0);
  CPath::SetShapeService(nullptr);
}

tag_shape** NewShapeOnly() { return reinterpret_cast<tag_shape**>(NewHandleClear(sizeof(tag_shape))); }
int gDisposed = 0;
// Takes the handle's address so that the caller's copy becomes null too.
SInt32 DisposeOnly(tag_shape*** shape) {
  ++gDisposed;
  DisposeHandle(reinterpret_cast<Handle>(*shape));
  *shape = nullptr;
  return 0;
}

TEST(ShapeServiceOfAHostWithoutContours, TheHalfMadeShapeIsDisposedOf) {
  tbtest::Reset();
  hosttest::FakeServices fake;
  // A shape can be created and disposed of, but no contour service is there, so the conversion
  // fails midway and throws.
  fake.Serve<qzslot::shape66_new>(&NewShapeOnly);
  fake.Serve<qzslot::shape60_dispose>(&DisposeOnly);
  qzutil::InstallHostShapeService();
  gDisposed = 0;
  CPath p;
  Square(p, 0, 0, 5, 5);
  EXPECT_THROW(p.PathToShape(1.0, 0), CException);
  // Exactly one: 0 would mean a leaked shape, 2 a double disposal.
  EXPECT_EQ(gDisposed, 1);
  CPath::SetShapeService(nullptr);
}

}  // namespace
