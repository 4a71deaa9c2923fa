// The host's shape group and the document, window, cursor and undo services
// beside it, called through group tables as a module calls them.  Shape
// records are read back here with the record layout the descriptors give,
// so the layout itself is checked too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "TestDocs.h"
#include "foundation/TInterfacePtr.h"
#include "hostapi/QZSlots.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "paths/CPath.h"
#include "toolbox/Appearance.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"

using namespace hostapp;
using namespace testdocs;

namespace {

constexpr Fixed F(double v) { return Fixed(v * 65536.0); }

// A shape record decoded by the documented layout.
struct Decoded {
  UInt16 flags = 0;
  fixedrect bounds{};
  struct Contour {
    UInt8 flags = 0, kind = 0;
    UInt32 count = 0;
    std::vector<QZShapePoint> points;
  };
  std::vector<Contour> contours;
};

Decoded Decode(tag_shape** shape) {
  Decoded d;
  Handle h = reinterpret_cast<Handle>(shape);
  const size_t size = size_t(GetHandleSize(h));
  EXPECT_GE(size, sizeof(tag_shape));
  const UInt8* base = reinterpret_cast<const UInt8*>(*h);
  tag_shape header;
  std::memcpy(&header, base, sizeof header);
  d.flags = header.flags;
  d.bounds = header.bounds;
  for (size_t i = 0; i < header.contourCount; ++i) {
    UInt32 offset = 0;
    std::memcpy(&offset, base + sizeof(tag_shape) + 4 * i, 4);
    QZShapeContour ch;
    EXPECT_LE(offset + sizeof ch, size);
    std::memcpy(&ch, base + offset, sizeof ch);
    Decoded::Contour c;
    c.flags = ch.flags;
    c.kind = ch.kind;
    c.count = ch.count;
    const size_t n = (ch.flags & kQZContourAllCurves) ? ch.count / 3 : ch.count;
    EXPECT_LE(offset + sizeof ch + n * sizeof(QZShapePoint), size);
    c.points.resize(n);
    std::memcpy(c.points.data(), base + offset + sizeof ch, n * sizeof(QZShapePoint));
    d.contours.push_back(c);
  }
  return d;
}

bool SameRect(const fixedrect& a, const fixedrect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::vector<Rect> RegionRects(RgnHandle rgn) {
  std::vector<Rect> out;
  QDRegionToRects(
      rgn, kQDParseRegionFromTopLeft,
      [](UInt16 message, RgnHandle, const Rect* r, void* data) -> OSStatus {
        if (message == kQDRegionToRectsMsgParse) static_cast<std::vector<Rect>*>(data)->push_back(*r);
        return noErr;
      },
      &out);
  return out;
}

// The number of pixels of a region inside the rectangle (0, 0, 200, 200).
int RegionArea(RgnHandle rgn) {
  int area = 0;
  for (const Rect& r : RegionRects(rgn)) area += (r.bottom - r.top) * (r.right - r.left);
  return area;
}

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    setup = host->SetupRecord();
  }
  void TearDown() override {
    for (tag_shape** s : made)
      if (s != nullptr && IsHandleValid(reinterpret_cast<Handle>(s))) DisposeHandle(reinterpret_cast<Handle>(s));
  }

  QZFuncHandle Group(QZGroup group) {
    auto it = groups.find(int(group));
    if (it != groups.end()) return it->second;
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    groups[int(group)] = handle;
    return handle;
  }

  template <class S>
  typename S::Proc Slot() {
    return QZSlotProc<S>(Group(S::group));
  }

  // A shape the test owns (disposed of at the end unless the test did).
  tag_shape** Keep(tag_shape** s) {
    made.push_back(s);
    return s;
  }
  tag_shape** RectShape(double top, double left, double bottom, double right) {
    const fixedrect r{F(top), F(left), F(bottom), F(right)};
    return Keep(Slot<qzslot::shape74_newrect>()(&r));
  }
  fixedrect Bounds(tag_shape** s) {
    fixedrect r{-1, -1, -1, -1};
    EXPECT_EQ(Slot<qzslot::shape26_bbox>()(s, &r), 0);
    return r;
  }
  std::vector<Rect> Region(tag_shape** s) {
    RgnHandle rgn = Slot<qzslot::shape45_toregion>()(s, 0, 0, 1);
    EXPECT_NE(rgn, nullptr);
    if (rgn == nullptr) return {};
    std::vector<Rect> rects = RegionRects(rgn);
    DisposeRgn(rgn);
    return rects;
  }
  int Area(tag_shape** s) {
    RgnHandle rgn = Slot<qzslot::shape45_toregion>()(s, 0, 0, 1);
    const int area = rgn ? RegionArea(rgn) : -1;
    if (rgn) DisposeRgn(rgn);
    return area;
  }

  std::unique_ptr<QZHost> host;
  qzsetuprec setup{};
  std::map<int, QZFuncHandle> groups;
  std::vector<tag_shape**> made;
};

TEST_F(Shapes, RecordsFollowTheDocumentedLayout) {
  tag_shape** empty = Keep(Slot<qzslot::shape66_new>()());
  ASSERT_NE(empty, nullptr);
  Decoded d = Decode(empty);
  EXPECT_TRUE(d.contours.empty());
  EXPECT_TRUE(SameRect(d.bounds, fixedrect{0, 0, 0, 0}));
  EXPECT_EQ(Slot<qzslot::shape61_isempty>()(empty) & 0xFF, 1);

  tag_shape** r = RectShape(10, 20, 30, 45.5);
  d = Decode(r);
  ASSERT_EQ(d.contours.size(), 1u);
  EXPECT_EQ(d.contours[0].count, 4u);
  EXPECT_TRUE(d.contours[0].flags & kQZContourClosed);
  EXPECT_TRUE(SameRect(d.bounds, fixedrect{F(10), F(20), F(30), F(45.5)}));
  EXPECT_TRUE(SameRect(Bounds(r), d.bounds));
  // The contour count is the record's second 16-bit field.
  UInt16 second = 0;
  std::memcpy(&second, *reinterpret_cast<Handle>(r) + 2, 2);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(Slot<qzslot::shape61_isempty>()(r) & 0xFF, 0);
  // A rectangle given bottom-up still has its corners in order.
  const fixedrect upside{F(30), F(45), F(10), F(20)};
  tag_shape** u = Keep(Slot<qzslot::shape74_newrect>()(&upside));
  EXPECT_TRUE(SameRect(Bounds(u), fixedrect{F(10), F(20), F(30), F(45)}));
  const fixedrect flat{F(5), F(5), F(5), F(50)};
  EXPECT_EQ(Slot<qzslot::shape61_isempty>()(Keep(Slot<qzslot::shape74_newrect>()(&flat))) & 0xFF, 1);
}

TEST_F(Shapes, SplinePointsBuildAContourPointByPoint) {
  tag_shape** s = Keep(Slot<qzslot::shape66_new>()());
  EXPECT_EQ(Slot<qzslot::shape1_newcontour>()(s, 32), 0);
  EXPECT_EQ(Slot<qzslot::shape1_newcontour>()(s, 32), 1);
  const fixedpoint a{F(0), F(0)}, b{F(0), F(100)}, c{F(50), F(100)};
  const fixedpoint cin{F(40), F(110)}, cout{F(60), F(90)};
  auto insert = Slot<qzslot::shape2_insertpoint>();
  EXPECT_EQ(insert(s, 0, 0, kQZPointCorner, &a, &a, &a), 0);
  EXPECT_EQ(insert(s, 0, 1, kQZPointCorner, &c, &c, &c), 1);
  // Inserted between the two: the order of the points follows the indices.
  EXPECT_EQ(insert(s, 0, 1, kQZPointCurve, &cin, &b, &cout), 1);
  EXPECT_EQ(insert(s, 0, 5, kQZPointCorner, &a, &a, &a), -1);  // past the end
  EXPECT_EQ(insert(s, 7, 0, kQZPointCorner, &a, &a, &a), -1);  // no such contour
  EXPECT_EQ(insert(s, 0, 0, kQZPointCorner, nullptr, &a, &a), -1);
  EXPECT_EQ(Slot<qzslot::shape3_closecontour>()(s, 0), 0);

  EXPECT_EQ(Slot<qzslot::shape5_contourcount>()(s, 0), 3);
  EXPECT_EQ(Slot<qzslot::shape4_contourflags>()(s, 0) & (kQZContourOwnKinds | kQZContourAllCurves),
            kQZContourOwnKinds);
  EXPECT_EQ(Slot<qzslot::shape6_pointkind>()(s, 0, 1), kQZPointCurve);
  EXPECT_EQ(Slot<qzslot::shape8_isclosed>()(s, 0), 1);
  EXPECT_EQ(Slot<qzslot::shape8_isclosed>()(s, 1), 0);
  UInt64 pos[3] = {0, 0, 0};
  EXPECT_EQ(Slot<qzslot::shape7_pointpositions>()(s, 0, 1, pos), 0);
  EXPECT_EQ(pos[0], (UInt64(UInt32(F(110))) << 32) | UInt32(F(40)));  // x high, y low
  EXPECT_EQ(pos[1], (UInt64(UInt32(F(100))) << 32) | UInt32(F(0)));
  EXPECT_EQ(pos[2], (UInt64(UInt32(F(90))) << 32) | UInt32(F(60)));
  UInt64 untouched[3] = {7, 7, 7};
  EXPECT_NE(Slot<qzslot::shape7_pointpositions>()(s, 0, 3, untouched), 0);
  EXPECT_EQ(untouched[0], 7u);

  // The empty second contour makes the shape ill formed until normalised.
  EXPECT_EQ(Slot<qzslot::shape9_iswellformed>()(s), 0);
  EXPECT_EQ(Slot<qzslot::shape10_normalize>()(s), 0);
  EXPECT_EQ(Slot<qzslot::shape9_iswellformed>()(s), 1);
  EXPECT_EQ(Decode(s).contours.size(), 1u);
  // The curve into the middle point bulges past x = 100: the bounds follow
  // the curve (its extreme lies at 100 + 10 * 0.75 * ... < 110).
  const fixedrect b0 = Bounds(s);
  EXPECT_GT(b0.right, F(100));
  EXPECT_LT(b0.right, F(110));
  EXPECT_EQ(b0.top, F(0));
}

TEST_F(Shapes, AllCurveContoursCountThreeEntriesAPoint) {
  // Two points, written as a contour that carries its own kinds, then
  // marked in the record as an all-curve contour.
  tag_shape** s = Keep(Slot<qzslot::shape66_new>()());
  ASSERT_EQ(Slot<qzslot::shape1_newcontour>()(s, 32), 0);
  const fixedpoint a{F(0), F(0)}, aOut{F(-20), F(10)}, b{F(0), F(40)}, bIn{F(-20), F(30)};
  auto insert = Slot<qzslot::shape2_insertpoint>();
  ASSERT_EQ(insert(s, 0, 0, kQZPointCorner, &a, &a, &aOut), 0);
  ASSERT_EQ(insert(s, 0, 1, kQZPointCorner, &bIn, &b, &b), 1);
  EXPECT_EQ(Bounds(s).top, 0);  // straight: the control points do not count
  Handle h = reinterpret_cast<Handle>(s);
  UInt32 offset = 0;
  std::memcpy(&offset, *h + sizeof(tag_shape), 4);
  QZShapeContour ch;
  std::memcpy(&ch, *h + offset, sizeof ch);
  ch.flags = kQZContourAllCurves;
  ch.count = 6;
  std::memcpy(*h + offset, &ch, sizeof ch);

  EXPECT_EQ(Slot<qzslot::shape5_contourcount>()(s, 0), 6);
  EXPECT_EQ(Slot<qzslot::shape6_pointkind>()(s, 0, 1), kQZPointCurve);
  // Now the side is a curve: it rises to 3/4 of its control points' height,
  // and the bounds kept in the record no longer match until normalised.
  EXPECT_EQ(Bounds(s).top, F(-15));
  EXPECT_EQ(Slot<qzslot::shape9_iswellformed>()(s), 0);
  EXPECT_EQ(Slot<qzslot::shape10_normalize>()(s), 0);
  EXPECT_EQ(Slot<qzslot::shape9_iswellformed>()(s), 1);
  EXPECT_EQ(Decode(s).bounds.top, F(-15));

  // A count that is not three a point is no record of the host's.
  std::memcpy(&offset, *h + sizeof(tag_shape), 4);
  std::memcpy(&ch, *h + offset, sizeof ch);
  ch.count = 5;
  std::memcpy(*h + offset, &ch, sizeof ch);
  EXPECT_EQ(Slot<qzslot::shape9_iswellformed>()(s), 0);
  EXPECT_EQ(Slot<qzslot::shape5_contourcount>()(s, 0), 0);
}

TEST_F(Shapes, ForeignHandlesAreRefusedNotRead) {
  // A handle too short for a header, one whose offsets point past its end,
  // one whose point count runs past it: all refused by every service.
  Handle shortOne = NewHandleClear(6);
  Handle badOffset = NewHandleClear(40);
  UInt16 count = 1;
  std::memcpy(*badOffset + 2, &count, 2);
  const UInt32 offset = 1000;
  std::memcpy(*badOffset + 20, &offset, 4);
  tag_shape** good = RectShape(0, 0, 10, 10);
  Handle badCount = reinterpret_cast<Handle>(good);
  ASSERT_EQ(HandToHand(&badCount), noErr);
  QZShapeContour ch;
  std::memcpy(&ch, *badCount + 24, sizeof ch);
  ch.count = 0x10000000;
  std::memcpy(*badCount + 24, &ch, sizeof ch);
  for (Handle h : {shortOne, badOffset, badCount}) {
    tag_shape** s = reinterpret_cast<tag_shape**>(h);
    fixedrect r{1, 2, 3, 4};
    EXPECT_NE(Slot<qzslot::shape26_bbox>()(s, &r), 0);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(Slot<qzslot::shape61_isempty>()(s) & 0xFF, 1);
    EXPECT_EQ(Slot<qzslot::shape45_toregion>()(s, 0, 0, 1), nullptr);
    EXPECT_EQ(Slot<qzslot::shape1_newcontour>()(s, 32), -1);
    EXPECT_NE(Slot<qzslot::shape65_offset>()(s, F(1), F(1)), 0);
    tag_shape** copy = s;
    EXPECT_NE(Slot<qzslot::shape55_copy>()(&copy), 0);
    EXPECT_EQ(copy, s);
    tag_shape** disposed = s;
    EXPECT_NE(Slot<qzslot::shape60_dispose>()(&disposed), 0);
    EXPECT_TRUE(IsHandleValid(h));
    DisposeHandle(h);
  }
  EXPECT_EQ(Slot<qzslot::shape26_bbox>()(nullptr, nullptr), -50);
}

TEST_F(Shapes, CopyOffsetMapAndTransform) {
  tag_shape** r = RectShape(10, 20, 30, 40);
  tag_shape** copy = r;
  ASSERT_EQ(Slot<qzslot::shape55_copy>()(&copy), 0);
  Keep(copy);
  ASSERT_NE(copy, r);
  EXPECT_EQ(Slot<qzslot::shape65_offset>()(copy, F(5), F(-2.5)), 0);
  EXPECT_TRUE(SameRect(Bounds(copy), fixedrect{F(7.5), F(25), F(27.5), F(45)}));
  EXPECT_TRUE(SameRect(Bounds(r), fixedrect{F(10), F(20), F(30), F(40)}));  // the original stays

  const fixedrect from{F(10), F(20), F(30), F(40)}, to{F(0), F(0), F(40), F(10)};
  EXPECT_EQ(Slot<qzslot::shape79_map>()(r, &from, &to), 0);
  EXPECT_TRUE(SameRect(Bounds(r), to));

  // A quarter turn about the origin: x' = -y, y' = x.
  xform m{kQZXformGeneral, 0, 0x10000, -0x10000, 0, F(100), 0};
  EXPECT_EQ(Slot<qzslot::shape47_transform>()(r, &m), 0);
  EXPECT_TRUE(SameRect(Bounds(r), fixedrect{F(0), F(60), F(10), F(100)}));
  EXPECT_NE(Slot<qzslot::shape47_transform>()(r, nullptr), 0);

  const fixedrect rect{F(1), F(2), F(3), F(4)};
  EXPECT_EQ(Slot<qzslot::shape73_setrect>()(r, &rect), 0);
  EXPECT_TRUE(SameRect(Bounds(r), rect));

  // A flat shape keeps its extent along the flat axis and is only moved.
  const fixedrect line{F(5), F(0), F(5), F(10)};
  tag_shape** flat = Keep(Slot<qzslot::shape74_newrect>()(&line));
  const fixedrect onto{F(8), F(0), F(20), F(20)};
  EXPECT_EQ(Slot<qzslot::shape79_map>()(flat, &line, &onto), 0);
  EXPECT_TRUE(SameRect(Bounds(flat), fixedrect{F(8), F(0), F(8), F(20)}));
}

TEST_F(Shapes, SetOperationsAgainstTheirExpectedAreas) {
  struct Case {
    const char* name;
    qzslot::shape58_union::Proc op;
    int area;
    fixedrect bounds;
  };
  const Case cases[] = {
      {"union", Slot<qzslot::shape58_union>(), 100 * 100 + 100 * 100 - 50 * 50, {F(0), F(0), F(150), F(150)}},
      {"intersection", Slot<qzslot::shape57_intersection>(), 50 * 50, {F(50), F(50), F(100), F(100)}},
      {"difference", Slot<qzslot::shape56_difference>(), 100 * 100 - 50 * 50, {F(0), F(0), F(100), F(100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tag_shape** a = RectShape(0, 0, 100, 100);
    tag_shape** b = RectShape(50, 50, 150, 150);
    tag_shape** result = Keep(Slot<qzslot::shape66_new>()());
    EXPECT_EQ(c.op(a, b, result) & 0xFF, 1);
    EXPECT_EQ(Area(result), c.area);
    EXPECT_TRUE(SameRect(Bounds(result), c.bounds));
    // The operands are left as they were.
    EXPECT_EQ(Area(a), 100 * 100);
  }
  // Disjoint shapes: nothing in common, a union of two pieces.
  tag_shape** a = RectShape(0, 0, 10, 10);
  tag_shape** b = RectShape(20, 20, 30, 30);
  tag_shape** result = Keep(Slot<qzslot::shape66_new>()());
  EXPECT_EQ(Slot<qzslot::shape57_intersection>()(a, b, result) & 0xFF, 1);
  EXPECT_EQ(Slot<qzslot::shape61_isempty>()(result) & 0xFF, 1);
  EXPECT_EQ(Slot<qzslot::shape58_union>()(a, b, result) & 0xFF, 1);
  EXPECT_EQ(Area(result), 200);
  EXPECT_EQ(Decode(result).contours.size(), 2u);
  // A result handle that is no shape: failure, nothing written.
  Handle notShape = NewHandleClear(4);
  EXPECT_EQ(Slot<qzslot::shape58_union>()(a, b, reinterpret_cast<tag_shape**>(notShape)) & 0xFF, 0);
  EXPECT_EQ(GetHandleSize(notShape), 4);
  DisposeHandle(notShape);
}

// ---------------------------------------------------------------------------
// The host's set operations beside the module's path booleans: the same
// operands, given to each, must cover the same area away from the outlines.
// Each result is judged by its own outline, flattened finely here and read
// by the even-odd rule; the expected coverage comes from the operands.

namespace outline {

struct Pt {
  double x, y;
};
// One point of an operand: the control entering it, the point, the control
// leaving it, and whether the side into it is a curve.
struct Knot {
  Pt in, at, out;
  bool curveIn;
};
using Ring = std::vector<Knot>;
using Polygon = std::vector<Pt>;

constexpr int kSteps = 64;

double Unfixed(Fixed f) { return f / 65536.0; }

void AddCubic(Polygon& poly, Pt p0, Pt c1, Pt c2, Pt p3) {
  for (int k = 1; k <= kSteps; ++k) {
    const double t = double(k) / kSteps, u = 1 - t;
    poly.push_back({u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                    u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y});
  }
}

// A closed ring of knots as a polygon.
Polygon Flatten(const Ring& r) {
  Polygon poly{r[0].at};
  for (size_t i = 0; i < r.size(); ++i) {
    const Knot& a = r[i];
    const Knot& b = r[(i + 1) % r.size()];
    if (b.curveIn)
      AddCubic(poly, a.at, a.out, b.in, b.at);
    else
      poly.push_back(b.at);
  }
  return poly;
}

bool Inside(const std::vector<Polygon>& polys, Pt q) {
  bool in = false;
  for (const Polygon& p : polys)
    for (size_t i = 0; i < p.size(); ++i) {
      const Pt& a = p[i];
      const Pt& b = p[(i + 1) % p.size()];
      if ((a.y <= q.y) != (b.y <= q.y) && a.x + (b.x - a.x) * (q.y - a.y) / (b.y - a.y) > q.x) in = !in;
    }
  return in;
}

double Distance(const std::vector<Polygon>& polys, Pt q) {
  double best = 1e300;
  for (const Polygon& p : polys)
    for (size_t i = 0; i < p.size(); ++i) {
      const Pt& a = p[i];
      const Pt& b = p[(i + 1) % p.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
      const double t = l2 > 0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy));
    }
  return best;
}

Ring Rectangle(double l, double t, double r, double b) {
  Ring ring;
  for (Pt p : {Pt{l, t}, Pt{r, t}, Pt{r, b}, Pt{l, b}}) ring.push_back(Knot{p, p, p, false});
  return ring;
}

Ring Circle(double cx, double cy, double radius) {
  const double k = 0.5522847498307936 * radius;
  return Ring{Knot{{cx + radius, cy - k}, {cx + radius, cy}, {cx + radius, cy + k}, true},
              Knot{{cx + k, cy + radius}, {cx, cy + radius}, {cx - k, cy + radius}, true},
              Knot{{cx - radius, cy + k}, {cx - radius, cy}, {cx - radius, cy - k}, true},
              Knot{{cx - k, cy - radius}, {cx, cy - radius}, {cx + k, cy - radius}, true}};
}

// The outline of a path the module made: start points and lines and cubics
// relative to them.
std::vector<Polygon> OfPath(const CPath& path) {
  std::vector<Polygon> out;
  for (SInt32 n = 0; n < path.GetNumContours(); ++n) {
    const Contour& c = *path.GetContour(n);
    if (c.size() == 0) continue;
    double sx = 0, sy = 0;
    c.StartPoint(sx, sy);
    Polygon poly{{sx, sy}};
    for (SInt32 i = 1; i < c.size(); ++i) {
      const Segment& s = *c[i];
      if (s.Type() == kLine) {
        poly.push_back({s.X0() + sx, s.Y0() + sy});
      } else if (s.Type() == kCubicCurve) {
        AddCubic(poly, poly.back(), {s.X0() + sx, s.Y0() + sy}, {s.X1() + sx, s.Y1() + sy},
                 {s.X2() + sx, s.Y2() + sy});
      } else {
        ADD_FAILURE() << "a segment of kind " << int(s.Type()) << " in a combined path";
      }
    }
    out.push_back(std::move(poly));
  }
  return out;
}

}  // namespace outline

TEST_F(Shapes, SetOperationsAgreeWithThePathBooleans) {
  using namespace outline;
  // A frame (a rectangle with a rectangular hole) against a circle that
  // crosses its outer and inner sides, and a triangle with a side along
  // the frame's top.
  const std::vector<Ring> frame = {Rectangle(10, 10, 110, 90), Rectangle(40, 30, 70, 60)};
  std::vector<Ring> other = {Circle(100, 50, 35)};
  {
    Ring triangle;
    for (Pt p : {Pt{20, 10}, Pt{60, 10}, Pt{40, -20}}) triangle.push_back(Knot{p, p, p, false});
    other.push_back(triangle);
  }

  auto hostShape = [&](const std::vector<Ring>& rings) {
    tag_shape** s = Keep(Slot<qzslot::shape66_new>()());
    auto insert = Slot<qzslot::shape2_insertpoint>();
    for (const Ring& r : rings) {
      const SInt32 n = Slot<qzslot::shape1_newcontour>()(s, 32);
      for (size_t i = 0; i < r.size(); ++i) {
        const fixedpoint in{F(r[i].in.y), F(r[i].in.x)}, at{F(r[i].at.y), F(r[i].at.x)},
            out{F(r[i].out.y), F(r[i].out.x)};
        EXPECT_EQ(insert(s, n, SInt32(i), r[i].curveIn ? kQZPointSmooth : kQZPointCorner, &in, &at, &out), SInt32(i));
      }
      EXPECT_EQ(Slot<qzslot::shape3_closecontour>()(s, n), 0);
    }
    return s;
  };
  auto modulePath = [&](const std::vector<Ring>& rings) {
    auto p = std::make_unique<CPath>();
    p->SetEvenOdd(true);
    for (const Ring& r : rings) {
      p->MoveTo(r[0].at.x, r[0].at.y);
      for (size_t i = 1; i <= r.size(); ++i) {
        const Knot& a = r[i - 1];
        const Knot& b = r[i % r.size()];
        if (b.curveIn)
          p->CurveTo(a.out.x, a.out.y, b.in.x, b.in.y, b.at.x, b.at.y, false);
        else if (i < r.size())
          p->LineTo(b.at.x, b.at.y);
      }
      p->CloseSubPath();
    }
    return p;
  };
  // The host's answer, decoded from its record.
  auto hostOutline = [&](tag_shape** s) {
    std::vector<Polygon> out;
    for (const Decoded::Contour& c : Decode(s).contours) {
      Ring r;
      for (const QZShapePoint& p : c.points)
        r.push_back(Knot{{Unfixed(p.incoming.h), Unfixed(p.incoming.v)},
                         {Unfixed(p.anchor.h), Unfixed(p.anchor.v)},
                         {Unfixed(p.outgoing.h), Unfixed(p.outgoing.v)},
                         p.kind == kQZPointCurve || p.kind == kQZPointSmooth});
      if (!r.empty()) out.push_back(Flatten(r));
    }
    return out;
  };

  std::vector<Polygon> pa, pb;
  for (const Ring& r : frame) pa.push_back(Flatten(r));
  for (const Ring& r : other) pb.push_back(Flatten(r));
  tag_shape** ha = hostShape(frame);
  tag_shape** hb = hostShape(other);
  const std::unique_ptr<CPath> ma = modulePath(frame), mb = modulePath(other);

  struct Case {
    const char* name;
    qzslot::shape58_union::Proc host;
    TBooleanOperation module;
    bool (*member)(bool, bool);
  };
  const Case cases[] = {
      {"union", Slot<qzslot::shape58_union>(), kBooleanUnite, [](bool a, bool b) { return a || b; }},
      {"intersection", Slot<qzslot::shape57_intersection>(), kBooleanIntersect, [](bool a, bool b) { return a && b; }},
      {"difference", Slot<qzslot::shape56_difference>(), kBooleanSubtract, [](bool a, bool b) { return a && !b; }},
  };
  // Points nearer an operand's outline than this are not judged: the host
  // flattens curves into 16 sides each and keeps points in 16.16.
  const double margin = 0.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tag_shape** result = Keep(Slot<qzslot::shape66_new>()());
    ASSERT_EQ(c.host(ha, hb, result) & 0xFF, 1);
    const std::vector<Polygon> hostResult = hostOutline(result);
    TInterfacePtr<CPath> combined(ma->Combine(*mb, c.module));
    ASSERT_NE(combined.get(), nullptr);
    const std::vector<Polygon> moduleResult = OfPath(*combined);
    int judged = 0, inside = 0, disagreements = 0;
    for (double y = -25.3; y < 95; y += 1.1)
      for (double x = 5.1; x < 140; x += 1.1) {
        const Pt q{x, y};
        if (Distance(pa, q) <= margin || Distance(pb, q) <= margin) continue;
        ++judged;
        const bool expected = c.member(Inside(pa, q), Inside(pb, q));
        inside += expected ? 1 : 0;
        const bool byHost = Inside(hostResult, q), byModule = Inside(moduleResult, q);
        if (byHost != expected || byModule != expected) {
          if (++disagreements <= 5)
            ADD_FAILURE() << "at (" << x << ", " << y << ") expected " << expected << ", host " << byHost
                          << ", module " << byModule;
        }
      }
    EXPECT_EQ(disagreements, 0);
    // The sample covers both the inside and the outside of every result.
    EXPECT_GT(inside, 100);
    EXPECT_GT(judged - inside, 100);
  }
}

TEST_F(Shapes, RegionsBothWays) {
  tag_shape** r = RectShape(10.6, 20.4, 30.9, 40.9);
  std::vector<::Rect> rects = Region(r);
  ASSERT_EQ(rects.size(), 1u);
  // Corners truncated toward zero, as QuickDraw draws them.
  EXPECT_EQ(rects[0].top, 10);
  EXPECT_EQ(rects[0].left, 20);
  EXPECT_EQ(rects[0].bottom, 30);
  EXPECT_EQ(rects[0].right, 40);

  // A ring: a square with a square hole (even-odd).
  RgnHandle outer = NewRgn(), inner = NewRgn();
  SetRectRgn(outer, 0, 0, 60, 60);
  SetRectRgn(inner, 20, 20, 40, 40);
  DiffRgn(outer, inner, outer);
  tag_shape** ring = Keep(Slot<qzslot::shape46_fromregion>()(outer, 0x3333, 0x10000, 0));
  ASSERT_NE(ring, nullptr);
  // The band above, the two sides, the band below: runs merged into four.
  EXPECT_EQ(Decode(ring).contours.size(), 4u);
  EXPECT_TRUE(SameRect(Bounds(ring), fixedrect{0, 0, F(60), F(60)}));
  RgnHandle back = Slot<qzslot::shape45_toregion>()(ring, 0, 0, 1);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(EqualRgn(back, outer));
  DisposeRgn(back);
  DisposeRgn(outer);
  DisposeRgn(inner);
  EXPECT_EQ(Slot<qzslot::shape46_fromregion>()(nullptr, 0x3333, 0x10000, 0), nullptr);

  // The module's port and pen are not touched by the conversion.
  GrafPtr before = nullptr;
  GetPort(&before);
  Point pen{0, 0};
  MoveTo(3, 4);
  RgnHandle again = Slot<qzslot::shape45_toregion>()(r, 0, 0, 1);
  GrafPtr after = nullptr;
  GetPort(&after);
  GetPen(&pen);
  EXPECT_EQ(before, after);
  EXPECT_EQ(pen.h, 3);
  EXPECT_EQ(pen.v, 4);
  DisposeRgn(again);
}

TEST_F(Shapes, DisposeClearsTheCallersVariable) {
  tag_shape** r = Slot<qzslot::shape66_new>()();
  tag_shape** var = r;
  EXPECT_EQ(Slot<qzslot::shape60_dispose>()(&var), 0);
  EXPECT_EQ(var, nullptr);
  EXPECT_FALSE(IsHandleValid(reinterpret_cast<Handle>(r)));
  EXPECT_EQ(Slot<qzslot::shape60_dispose>()(&var), 0);  // nothing left: nothing done
  EXPECT_NE(Slot<qzslot::shape60_dispose>()(nullptr), 0);
}

class ShapesOfItems : public Shapes {
 protected:
  void SetUp() override {
    Shapes::SetUp();
    Document d = Blank();
    Item rect = Box(1, ItemKind::Picture, RectD{10, 20, 50, 100});
    Item oval = Box(2, ItemKind::Picture, RectD{100, 100, 140, 200});
    oval.shape = Shape::Oval;
    Item poly = Box(3, ItemKind::Picture, RectD{0, 0, 40, 40});
    poly.shape = Shape::Polygon;
    for (PointD p : {PointD{0, 0}, PointD{40, 0}, PointD{0, 40}}) poly.points.push_back(PathPoint{p, p, p});
    Item turned = Box(4, ItemKind::Picture, RectD{0, 0, 20, 40});
    turned.angle = 90;
    d.AddItem(rect, 1);
    d.AddItem(oval, 1);
    d.AddItem(poly, 1);
    d.AddItem(turned, 1);
    Item group = Box(5, ItemKind::Group, RectD{});
    group.members = {1, 2};
    d.AddItem(group, 1);
    doc = host->AddDocument(d);
  }
  QZShapeAnswer Outline(SInt32 box, double inset = 0) {
    QZShapeAnswer a = Slot<qzslot::shape88_boxshape>()(box, F(inset), 2);
    Keep(a.shape);
    return a;
  }
  SInt16 doc = -1;
};

TEST_F(ShapesOfItems, BoxOutlinesLieOnePointOffTheSpread) {
  QZShapeAnswer a = Outline(1);
  ASSERT_EQ(a.result, 0);
  ASSERT_NE(a.shape, nullptr);
  EXPECT_TRUE(SameRect(Bounds(a.shape), fixedrect{F(11), F(21), F(51), F(101)}));
  a = Outline(1, 2.5);
  EXPECT_TRUE(SameRect(Bounds(a.shape), fixedrect{F(13.5), F(23.5), F(48.5), F(98.5)}));
  // An inset that swallows the box leaves nothing.
  a = Outline(1, 30);
  ASSERT_NE(a.shape, nullptr);
  EXPECT_EQ(Slot<qzslot::shape61_isempty>()(a.shape) & 0xFF, 1);
  // The oval: its curves reach the bounds exactly.
  a = Outline(2);
  EXPECT_TRUE(SameRect(Bounds(a.shape), fixedrect{F(101), F(101), F(141), F(201)}));
  const int area = Area(a.shape);
  EXPECT_NEAR(area, 3.14159265 * 50 * 20, 60);
  // The triangle: half its square.
  a = Outline(3);
  EXPECT_NEAR(Area(a.shape), 800, 45);
  // Turned a quarter about its centre (20, 10): 20 wide, 40 high.
  a = Outline(4);
  EXPECT_TRUE(SameRect(Bounds(a.shape), fixedrect{F(-9), F(11), F(31), F(31)}));
  // A group: the union of its members.
  a = Outline(5);
  EXPECT_TRUE(SameRect(Bounds(a.shape), fixedrect{F(11), F(21), F(141), F(201)}));
  // No such box.
  a = Outline(99);
  EXPECT_NE(a.result, 0);
  EXPECT_EQ(a.shape, nullptr);
}

TEST_F(ShapesOfItems, BoxRecordOutlinesAreShapeRecords) {
  Document& d = *host->DocumentByID(doc);
  Item& poly = *d.FindItem(3);
  poly.shape = Shape::Bezier;
  poly.points[1].in = PointD{40, -10};  // the side into the second point curves
  BOX record;
  std::memset(&record, 0, sizeof record);
  ASSERT_NE(Slot<qzslot::qzbox4_read>()(&record, 3, 0), 0);
  ASSERT_NE(record.outline.shape, nullptr);
  const Decoded dec = Decode(record.outline.shape);
  ASSERT_EQ(dec.contours.size(), 1u);
  ASSERT_EQ(dec.contours[0].points.size(), 3u);
  EXPECT_EQ(dec.contours[0].points[1].kind, kQZPointCurve);
  EXPECT_EQ(dec.contours[0].points[2].kind, kQZPointCorner);
  // In the host's page coordinates, one point right of and below the
  // spread's.
  EXPECT_EQ(dec.contours[0].points[1].incoming.v, F(-9));
  EXPECT_EQ(dec.contours[0].points[1].incoming.h, F(41));
  // The shape group works on it like on its own shapes.
  EXPECT_TRUE(SameRect(Bounds(record.outline.shape), dec.bounds));
  EXPECT_LT(dec.bounds.top, 0);
  Slot<qzslot::qzbox2_dispose>()(&record, 0);
}

// ---------------------------------------------------------------------------
// Documents, windows and view.

TEST_F(Shapes, WindowsNameTheirDocuments) {
  const SInt16 first = host->AddDocument(Blank());
  const SInt16 second = host->AddDocument(Blank());
  auto nth = Slot<qzslot::getsetdoc10_nthdoc>();
  EXPECT_EQ(nth(0), first);
  EXPECT_EQ(nth(1), second);
  EXPECT_EQ(nth(2), -1);
  EXPECT_EQ(nth(-1), -1);

  QZWindowRef window = nullptr;
  ASSERT_EQ(Slot<qzslot::doc12_docwindow>()(&window), 0);  // the second, current
  SInt32 value = -1;
  EXPECT_EQ(Slot<qzslot::project23_windowdoc>()(window, 0, &value), 0);
  EXPECT_EQ(Slot<qzslot::doc87_docofvalue>()(value), second);
  value = -1;
  int local = 0;
  EXPECT_NE(Slot<qzslot::project23_windowdoc>()(&local, 0, &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(Slot<qzslot::doc87_docofvalue>()(-1), -1);
  host->CloseDocument(first);
  EXPECT_EQ(nth(0), second);
}

TEST_F(Shapes, DocumentFilesAndTheirDates) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "shapes-docfile";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "doc.json").string();
  std::ofstream(path) << "{}";
  Document saved = Blank();
  saved.file.path = path;
  saved.isNew = false;
  const SInt16 id = host->AddDocument(saved);
  SInt16 refNum = 0;
  ASSERT_EQ(Slot<qzslot::file10_docrefnum>()(&refNum), 0);
  EXPECT_NE(refNum, 0);
  SInt16 again = 0;
  ASSERT_EQ(Slot<qzslot::file10_docrefnum>()(&again), 0);
  EXPECT_EQ(again, refNum);  // held open, not opened twice
  FCBPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  Str255 name;
  pb.ioNamePtr = name;
  pb.ioRefNum = refNum;
  ASSERT_EQ(PBGetFCBInfoSync(&pb), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "doc.json");

  UInt32 modified = 0, created = 0;
  FInfo info;
  EXPECT_EQ(Slot<qzslot::file2_getinfo>()(pb.ioFCBVRefNum, pb.ioFCBParID, name, &created, &modified, &info, 0), 0);
  EXPECT_NE(modified, 0u);
  UInt32 untouched = 5;
  const unsigned char missing[] = {12, 'm', 'i', 's', 's', 'i', 'n', 'g', '.', 'j', 's', 'o', 'n'};
  EXPECT_NE(Slot<qzslot::file2_getinfo>()(pb.ioFCBVRefNum, pb.ioFCBParID, missing, nullptr, &untouched, nullptr, 0),
            0);
  EXPECT_EQ(untouched, 5u);

  // A new document has no file; closing the document lets its file go.
  host->AddDocument(Blank());
  EXPECT_NE(Slot<qzslot::file10_docrefnum>()(&again), 0);
  host->CloseDocument(id);
  EXPECT_NE(Slot<qzslot::file10_docrefnum>()(&again), 0);
  std::memset(&pb, 0, sizeof pb);
  pb.ioRefNum = refNum;
  EXPECT_NE(PBGetFCBInfoSync(&pb), noErr);
  std::filesystem::remove_all(dir);
}

TEST_F(Shapes, PreferencesFolderIntoAFileReference) {
  QZFileRef ref = 0;
  ASSERT_EQ(Slot<qzslot::file44_newref>()(&ref), 0);
  EXPECT_EQ(Slot<qzslot::doc64_prefsfolder>()(ref), 0);
  FSSpec spec;
  ASSERT_EQ(Slot<qzslot::file52_tospec>()(ref, &spec), 0);
  std::string path;
  ASSERT_EQ(tbfiles::SpecToPath(spec, &path), noErr);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(std::filesystem::path(path).filename(), "Preferences");
  EXPECT_NE(Slot<qzslot::doc64_prefsfolder>()(0x12345), 0);
  Slot<qzslot::file45_release>()(ref);
}

TEST_F(Shapes, KeyboardFocusCursorAndUndo) {
  const Rect bounds{50, 50, 250, 350};
  const unsigned char title[] = {5, 'F', 'o', 'c', 'u', 's'};
  WindowRef w = NewCWindow(nullptr, &bounds, title, true, 0, kFirstWindowOfClass, false, 0);
  ASSERT_NE(w, nullptr);
  int notAWindow = 0;
  EXPECT_NE(Slot<qzslot::screen17_setfocus>()(&notAWindow), 0);
  EXPECT_EQ(Slot<qzslot::screen17_setfocus>()(w), 0);
  QZWindowRef focus = nullptr;
  EXPECT_EQ(Slot<qzslot::screen16_focuswindow>()(&focus), 0);
  EXPECT_EQ(focus, w);
  DisposeWindow(w);

  EXPECT_EQ(Slot<qzslot::cursor1_setcursor>()(-1), 0);
  EXPECT_EQ(tbtest::CurrentCursor().kind, tbtest::CursorKind::kTheme);
  EXPECT_EQ(tbtest::CurrentCursor().themeCursor, kThemeWatchCursor);
  EXPECT_EQ(Slot<qzslot::cursor1_setcursor>()(0), 0);
  EXPECT_EQ(tbtest::CurrentCursor().kind, tbtest::CursorKind::kArrow);
  EXPECT_NE(Slot<qzslot::cursor1_setcursor>()(77), 0);

  auto freeze = Slot<qzslot::undo14_freeze>();
  EXPECT_NE(freeze(1), 0);  // no document
  const SInt16 id = host->AddDocument(Blank());
  EXPECT_EQ(freeze(1), 0);
  EXPECT_EQ(freeze(1), 0);
  EXPECT_EQ(host->DocumentByID(id)->undoFreezes, 2);
  EXPECT_EQ(freeze(0), 0);
  EXPECT_EQ(freeze(0), 0);
  EXPECT_NE(freeze(0), 0);  // never below none
  EXPECT_EQ(host->DocumentByID(id)->undoFreezes, 0);
}

TEST_F(Shapes, WindowPositionsToTheSpread) {
  fixedpoint p{F(30), F(40)};
  EXPECT_NE(Slot<qzslot::geometry22_window2spread>()(&p, &p), 0);  // no document
  EXPECT_EQ(p.v, F(30));
  Document d = Blank();
  d.view.scale = 2.0;
  host->AddDocument(d);
  EXPECT_EQ(Slot<qzslot::geometry22_window2spread>()(&p, &p), 0);
  EXPECT_EQ(p.v, F(16));  // 30 pixels at 200 % are 15 points, one point off
  EXPECT_EQ(p.h, F(21));
}

}  // namespace
