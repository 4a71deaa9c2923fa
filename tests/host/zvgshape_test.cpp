// ZVGShape over the live host's shape group: ownership of the handle, set
// operations and regions compared with the geometry they should have.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "foundation/CRegion.h"
#include "host/QZCall.h"
#include "host/ZVGShape.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

namespace zvgshape_test {

using namespace testdocs;

namespace {

constexpr Fixed F(double v) { return Fixed(v * 65536.0); }

std::vector<Rect> Rects(const CRegion& region) {
  std::vector<Rect> out;
  RgnHandle rgn = region;
  QDRegionToRects(
      rgn, kQDParseRegionFromTopLeft,
      [](UInt16 message, RgnHandle, const Rect* r, void* data) -> OSStatus {
        if (message == kQDRegionToRectsMsgParse) static_cast<std::vector<Rect>*>(data)->push_back(*r);
        return noErr;
      },
      &out);
  return out;
}

int Area(const CRegion& region) {
  int area = 0;
  for (const Rect& r : Rects(region)) area += (r.bottom - r.top) * (r.right - r.left);
  return area;
}

void ExpectRect(const CRect& r, double top, double left, double bottom, double right) {
  EXPECT_DOUBLE_EQ(r.top, top);
  EXPECT_DOUBLE_EQ(r.left, left);
  EXPECT_DOUBLE_EQ(r.bottom, bottom);
  EXPECT_DOUBLE_EQ(r.right, right);
}

class ZVGShapes : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(live.SetUp()); }
  hosttest::LiveHost live;
};

TEST_F(ZVGShapes, ConstructorsEachHoldAHandleOfTheirOwn) {
  ZVGShape empty;
  ASSERT_NE(empty.GetShape(), nullptr);
  EXPECT_TRUE(empty.IsEmpty());
  ExpectRect(empty.bbox(), 0, 0, 0, 0);

  fixedrect fr{F(1), F(2), F(3), F(4)};
  ZVGShape fromFixed(fr);
  ExpectRect(fromFixed.bbox(), 1, 2, 3, 4);
  EXPECT_FALSE(fromFixed.IsEmpty());

  // A CRect's edges become 16.16 truncated toward zero.
  CRect cr(10.6, -20.4, 30.9, 40.9);
  ZVGShape fromRect(cr);
  fixedrect got{0, 0, 0, 0};
  fromRect.bbox(got);
  EXPECT_EQ(got.top, Fixed(std::trunc(10.6 * 65536)));
  EXPECT_EQ(got.left, Fixed(std::trunc(-20.4 * 65536)));
  EXPECT_EQ(got.right, Fixed(std::trunc(40.9 * 65536)));

  // A copy is independent of the handle it was made from.
  tag_shape** original = fromFixed.GetShape();
  ZVGShape copy(original);
  EXPECT_NE(copy.GetShape(), original);
  fromFixed.Offset(F(100), 0);
  ExpectRect(copy.bbox(), 1, 2, 3, 4);
  ZVGShape fromNull(static_cast<tag_shape**>(nullptr));
  ASSERT_NE(fromNull.GetShape(), nullptr);
  EXPECT_TRUE(fromNull.IsEmpty());
}

TEST_F(ZVGShapes, TheDestructorDisposesOfTheHandle) {
  tag_shape** held = nullptr;
  {
    ZVGShape s;
    held = s.GetShape();
    ASSERT_TRUE(IsHandleValid(reinterpret_cast<Handle>(held)));
    live.host.Trace().Clear();
  }
  EXPECT_EQ(live.Calls("shape.60").size(), 1u);
  EXPECT_FALSE(IsHandleValid(reinterpret_cast<Handle>(held)));
}

TEST_F(ZVGShapes, AssignmentsReplaceOrChangeInPlace) {
  fixedrect fr{F(0), F(0), F(10), F(10)};
  ZVGShape s(fr);
  tag_shape** before = s.GetShape();
  // A rectangle is set in place.
  s = CRect(5, 6, 7, 8);
  EXPECT_EQ(s.GetShape(), before);
  ExpectRect(s.bbox(), 5, 6, 7, 8);
  s = fixedrect{F(1), F(1), F(2), F(2)};
  EXPECT_EQ(s.GetShape(), before);

  // A host handle: the old one goes, a copy comes.
  ZVGShape other(fr);
  live.host.Trace().Clear();
  s = other.GetShape();
  EXPECT_EQ(live.Calls("shape.60").size(), 1u);
  EXPECT_EQ(live.Calls("shape.55").size(), 1u);
  EXPECT_NE(s.GetShape(), other.GetShape());
  ExpectRect(s.bbox(), 0, 0, 10, 10);
  // Assigning its own handle changes nothing.
  tag_shape** own = s.GetShape();
  s = own;
  EXPECT_EQ(s.GetShape(), own);
  ExpectRect(s.bbox(), 0, 0, 10, 10);

  // A region: the outline of its rectangles.
  CRegion ring(CRect(0, 0, 60, 60));
  ring -= CRegion(CRect(20, 20, 40, 40));
  live.host.Trace().Clear();
  s = ring;
  EXPECT_EQ(live.Calls("shape.46").size(), 1u);
  EXPECT_NE(live.Calls("shape.46")[0].find(", 13107, 65536, 0)"), std::string::npos);
  ExpectRect(s.bbox(), 0, 0, 60, 60);
  EXPECT_EQ(Area(s.GetRegion(false)), 60 * 60 - 20 * 20);
}

TEST_F(ZVGShapes, SetOperationsMatchTheirGeometry) {
  CRect ra(0, 0, 100, 100), rb(50, 50, 150, 150);
  struct Case {
    const char* name;
    int op;
    int area;
    CRect bounds;
  };
  const Case cases[] = {
      {"union", 0, 17500, CRect(0, 0, 150, 150)},
      {"intersection", 1, 2500, CRect(50, 50, 100, 100)},
      {"difference", 2, 7500, CRect(0, 0, 100, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZVGShape a(ra), b(rb);
    tag_shape** old = a.GetShape();
    ZVGShape& result = c.op == 0 ? (a += b) : c.op == 1 ? (a &= b) : (a -= b);
    EXPECT_EQ(&result, &a);
    EXPECT_NE(a.GetShape(), old);  // the result became the object's handle
    EXPECT_FALSE(IsHandleValid(reinterpret_cast<Handle>(old)));
    EXPECT_EQ(Area(a.GetRegion(false)), c.area);
    EXPECT_EQ(a.bbox(), c.bounds);
    ExpectRect(b.bbox(), 50, 50, 150, 150);
  }
  // Apart: the intersection is empty.
  ZVGShape a(ra);
  CRect far(500, 500, 510, 510);
  ZVGShape b(far);
  a &= b;
  EXPECT_TRUE(a.IsEmpty());
}

TEST_F(ZVGShapes, GeometryOffsetMapTransform) {
  CRect r(10, 20, 30, 40);
  ZVGShape s(r);
  s.Offset(F(-1), F(2.5));  // dx, then dy
  ExpectRect(s.bbox(), 12.5, 19, 32.5, 39);
  CRect target(0, 0, 100, 50);
  s.Map(target);
  ExpectRect(s.bbox(), 0, 0, 100, 50);
  // A quarter turn about the origin, then right by 200.
  xform m{kQZXformGeneral, 0, 0x10000, -0x10000, 0, F(200), 0};
  s.Transform(m);
  ExpectRect(s.bbox(), 0, 100, 50, 200);
}

TEST_F(ZVGShapes, SnappedRegionsMapTheShapeOntoWholePoints) {
  CRect r(10.6, 20.4, 30.9, 40.9);
  ZVGShape s(r);
  live.host.Trace().Clear();
  const CRegion region = s.GetRegion(true);
  EXPECT_EQ(live.Calls("shape.79").size(), 1u);
  // Top and left rounded, bottom and right truncated; the shape keeps it.
  ExpectRect(s.bbox(), 11, 20, 30, 40);
  const std::vector<Rect> rects = Rects(region);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].top, 11);
  EXPECT_EQ(rects[0].left, 20);
  EXPECT_EQ(rects[0].bottom, 30);
  EXPECT_EQ(rects[0].right, 40);
  // The host's region was disposed of: only the CRegion's own remains.
  EXPECT_EQ(live.Calls("shape.45").size(), 1u);

  // Without snapping nothing is mapped.
  ZVGShape t(r);
  live.host.Trace().Clear();
  (void)t.GetRegion(false);
  EXPECT_TRUE(live.Calls("shape.79").empty());
}

// A host whose set operations fail.
tag_shape** gMade = nullptr;
int gDisposed = 0;
tag_shape** NewEmpty() {
  gMade = reinterpret_cast<tag_shape**>(NewHandleClear(sizeof(tag_shape)));
  return gMade;
}
SInt32 Refuse(tag_shape**, tag_shape**, tag_shape**) { return 0x100; }  // low byte 0
SInt32 DisposeShape(tag_shape*** shape) {
  ++gDisposed;
  DisposeHandle(reinterpret_cast<Handle>(*shape));
  *shape = nullptr;
  return 0;
}
SInt32 CopyRefused(tag_shape***) { return -108; }

TEST(ZVGShapeOfAFailingHost, AFailedOperationLeavesTheShapeAlone) {
  tbtest::Reset();
  hosttest::FakeServices fake;
  fake.Serve<qzslot::shape66_new>(&NewEmpty);
  fake.Serve<qzslot::shape58_union>(&Refuse);
  fake.Serve<qzslot::shape60_dispose>(&DisposeShape);
  fake.Serve<qzslot::shape55_copy>(&CopyRefused);
  gDisposed = 0;
  {
    ZVGShape a, b;
    tag_shape** held = a.GetShape();
    a += b;
    EXPECT_EQ(a.GetShape(), held);
    EXPECT_EQ(gDisposed, 1);  // the unused result
    EXPECT_FALSE(IsHandleValid(reinterpret_cast<Handle>(gMade)));

    // A copy the host refuses: the object never holds the caller's handle.
    Handle callers = NewHandleClear(sizeof(tag_shape));
    {
      ZVGShape c(reinterpret_cast<tag_shape**>(callers));
      EXPECT_EQ(c.GetShape(), nullptr);
    }
    EXPECT_TRUE(IsHandleValid(callers));
    DisposeHandle(callers);
  }
  EXPECT_EQ(gDisposed, 3);  // a and b
}

TEST(ZVGShapeWithoutHost, NothingIsCalledThroughEmptyHandles) {
  tbtest::Reset();
  hosttest::FakeServices none;
  ZVGShape s;
  EXPECT_EQ(s.GetShape(), nullptr);
  EXPECT_FALSE(s.IsEmpty());  // the neutral answer 0 is not "empty"
  s.Offset(1, 1);
  ExpectRect(s.bbox(), 0, 0, 0, 0);
  EXPECT_TRUE(s.GetRegion(true).IsEmpty());
}

}  // namespace

}  // namespace zvgshape_test
