// Fixed-point conversions, rectangle arithmetic and box geometry: the
// arithmetic on its own, the host's rectangle services through the live host
// stand-in, and the position and size of boxes against its document model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "HostTestSupport.h"
#include "LiveHost.h"
#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "hostapi/QZSlots.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

using namespace hostapp;
using namespace testdocs;

namespace {

// Scales points to 16.16 fixed point; the cast drops what lies below 1/65536. F(5.5) is 360448.
// Arguments must stay below 32768, or the product no longer fits the 32-bit value.
constexpr Fixed F(double v) { return Fixed(v * 65536.0); }
constexpr Fixed kOne = 0x10000;

bool Same(const fixedrect& a, const fixedrect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

::testing::AssertionResult Near(const fixedrect& r, double top, double left, double bottom, double right,
                                double tolerance = 2.0 / 65536) {
  // Compares in points, so the tolerance is in points too; the default allows two units of 1/65536
  // for rounding in transforms. The test below is strictly greater, so a tolerance of 0 demands
  // exact equality.
  const double got[4] = {r.top / 65536.0, r.left / 65536.0, r.bottom / 65536.0, r.right / 65536.0};
  const double want[4] = {top, left, bottom, right};
  for (int i = 0; i < 4; ++i)
    if (std::fabs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
                                           << got[3] << "), want (" << top << ", " << left << ", " << bottom
                                           << ", " << right << ")";
  return ::testing::AssertionSuccess();
}

// ---- conversions and arithmetic --------------------------------------------------

TEST(FixedGeometry, CRectToFixedTruncatesTowardZero) {
  struct Case {
    CRect in;
    fixedrect out;
  };
  const double huge = 1e12;
  // Edges are top, left, bottom, right. -1.99999 * 65536 is about -131071.34 and must give
  // -131071, where rounding down would give -131072. In the saturating row only the two huge edges
  // are out of range: 32767.99999 truncates to the largest value by itself and -32768 is exactly
  // the smallest. NaN becomes 0.
  const Case cases[] = {
      {CRect(0.5, -0.5, 1.00001, 2), {32768, -32768, 65536, 131072}},
      {CRect(-1.99999, 3.99999, -0.00001, 0), {-131071, 262143, 0, 0}},
      // Beyond the 32-bit range the edges saturate instead of wrapping.
      {CRect(huge, -huge, 32767.99999, -32768), {0x7FFFFFFF, SInt32(0x80000000u), 0x7FFFFFFF, SInt32(0x80000000u)}},
      {CRect(std::numeric_limits<double>::quiet_NaN(), 0, 0, 0), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Prefilled with ones, so an edge the conversion leaves unwritten cannot pass for an expected
    // 0.
    fixedrect f{1, 1, 1, 1};
    qzutil::CRectToFixedRect(c.in, f);
    EXPECT_TRUE(Same(f, c.out)) << c.in.top << " " << c.in.left << ": " << f.top << " " << f.left << " "
                                << f.bottom << " " << f.right;
    fixedrect g{1, 1, 1, 1};
    qzutil::qz_rect2frect(c.in, &g);
    EXPECT_TRUE(Same(g, c.out));
  }
}

TEST(FixedGeometry, FixedToCRectDividesExactly) {
  CRect r;
  // Each quotient is a division by a power of two and so exact in a double, which is why the
  // checks need no tolerance. -98304 / 65536 is -1.5.
  qzutil::FixedRectToCRect(fixedrect{32768, -98304, 1, SInt32(0x80000000u)}, r);
  EXPECT_EQ(r.top, 0.5);
  EXPECT_EQ(r.left, -1.5);
  EXPECT_EQ(r.bottom, 1.0 / 65536);
  EXPECT_EQ(r.right, -32768.0);
}

TEST(FixedGeometry, WidthsAndHeights) {
  EXPECT_EQ(qzutil::RectWidth(Rect{10, -20, 50, 30}), 50);
  EXPECT_EQ(qzutil::RectHeight(Rect{10, -20, 50, 30}), 40);
  // 16-bit results wrap as the host's do.
  EXPECT_EQ(qzutil::RectWidth(Rect{0, -32768, 0, 32767}), -1);
  // The fixed rectangle is top, left, bottom, right as well: 3 - (-2.5) gives the width 5.5, and 4
  // - 1 the height 3.
  EXPECT_EQ(qzutil::RectWidth(fixedrect{F(1), F(-2.5), F(4), F(3)}), F(5.5));
  EXPECT_EQ(qzutil::RectHeight(fixedrect{F(1), F(-2.5), F(4), F(3)}), F(3));
  // The 32-bit difference wraps too: the largest value less the smallest is 0xFFFFFFFF, read as
  // -1. Callers cannot take a width to be positive for extreme edges.
  EXPECT_EQ(qzutil::RectWidth(fixedrect{0, SInt32(0x80000000u), 0, 0x7FFFFFFF}), -1);
}

TEST(FixedGeometry, SlamScaleAndFlip) {
  fixedrect r{F(10), F(20), F(30), F(60)};
  // Moves the top left corner to the origin and keeps the size, 20 high and 40 wide; the result is
  // the argument's own pointer, so calls can be nested.
  EXPECT_EQ(qzutil::SlamRect(&r), &r);
  EXPECT_TRUE(Same(r, fixedrect{0, 0, F(20), F(40)}));

  fixedrect s{F(10), F(20), F(30), F(60)};
  // The horizontal factor comes first here, and the top left corner stays put: width 40 * 0.5 = 20
  // puts right at 40, height 20 * 3 = 60 puts bottom at 70.
  qzutil::scalefrect(&s, F(0.5), F(3));
  EXPECT_TRUE(Same(s, fixedrect{F(10), F(20), F(70), F(40)}));
  fixedpoint factors{F(2), F(0.25)};  // vertical first
  fixedrect t{F(10), F(20), F(30), F(60)};
  // With a point the order is reversed: height 20 * 2 = 40 gives bottom 50, width 40 * 0.25 = 10
  // gives right 30.
  qzutil::scalefrect(&t, &factors);
  EXPECT_TRUE(Same(t, fixedrect{F(10), F(20), F(50), F(30)}));

  Rect q{10, 20, 30, 60};
  // Unlike scalefrect, this multiplies all four edges, so the rectangle moves as well as grows:
  // top 10 * 1.5 = 15, right 60 * 1.5 = 90.
  qzutil::scalexrect(&q, F(1.5));
  EXPECT_EQ(q.top, 15);
  EXPECT_EQ(q.left, 30);
  EXPECT_EQ(q.bottom, 45);
  EXPECT_EQ(q.right, 90);

  // Mirroring through (v 50, h 100) keeps the size.
  fixedrect f{F(10), F(20), F(30), F(60)};
  // Each edge becomes twice the centre less the opposite edge, which keeps top above bottom: top
  // is 2 * 50 - 30 = 70, left is 2 * 100 - 60 = 140.
  qzutil::FlipRectAroundPoint(f, fixedpoint{F(50), F(100)});
  EXPECT_TRUE(Same(f, fixedrect{F(70), F(140), F(90), F(180)}));
  CRect c(10, 20, 30, 60);
  // CPoint takes the horizontal coordinate first, fixedpoint the vertical, so this is the same
  // centre as above.
  qzutil::FlipRectAroundPoint(c, CPoint(100, 50));
  EXPECT_EQ(c, CRect(70, 140, 90, 180));
}

// ---- the host's rectangle services ---------------------------------------------------

TEST(FixedGeometry, HostRectangleServices) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());

  CRect r;
  // The negative edge tells truncation from rounding down: -1.75 must become -1, not -2, and 10.99
  // must become 10, not 11.
  const fixedrect f{F(1.75), F(-1.75), F(10.99), F(20)};
  qzutil::qz_frect2rect(&f, r);
  EXPECT_EQ(r, CRect(1, -1, 10, 20));
  Rect q{0, 0, 0, 0};
  qzutil::qz_frect2xrect(&f, &q);
  EXPECT_EQ(q.top, 1);
  EXPECT_EQ(q.left, -1);
  EXPECT_EQ(q.bottom, 10);
  EXPECT_EQ(q.right, 20);
  fixedrect back{0, 0, 0, 0};
  const Rect x{-3, 4, 5, 600};
  qzutil::qz_xrect2frect(&x, &back);
  EXPECT_TRUE(Same(back, fixedrect{F(-3), F(4), F(5), F(600)}));
  // Both conversions to whole numbers go through the same host service, the one back to fixed
  // through another, so the counts are two and one.
  EXPECT_EQ(live.Calls("fixedrect.8").size(), 2u);
  EXPECT_EQ(live.Calls("fixedrect.9").size(), 1u);

  // Centring keeps the size.
  fixedrect c{F(0), F(0), F(10), F(30)};
  // Vertical first: the 10 high, 30 wide rectangle lands at 100 - 5 = 95 from the top and 50 - 15
  // = 35 from the left.
  fixedpoint centre{F(100), F(50)};
  qzutil::centerfixedrect(&c, &centre);
  EXPECT_TRUE(Same(c, fixedrect{F(95), F(35), F(105), F(65)}));
}

TEST(FixedGeometry, FitRectIntoRect) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  struct Case {
    Rect src, dst;
    Fixed ratio;
    Rect out;
  };
  // The ratio is the source's width over its height. The result fills the limiting side and sits
  // in the destination's top left corner, not its middle. In the first case 200 wide at ratio 2 is
  // 100 high, so bottom is 10 + 100 = 110; in the second 50 high at ratio 0.5 is 25 wide.
  const Case cases[] = {
      // 100 x 50 into 200 x 200 at (10, 10).
      {{0, 0, 50, 100}, {10, 10, 210, 210}, F(2), {10, 10, 110, 210}},
      // Limited by the height.
      {{5, 5, 105, 55}, {0, 0, 50, 100}, F(0.5), {0, 0, 50, 25}},
      {{0, 0, 30, 30}, {-20, -40, 10, -10}, F(1), {-20, -40, 10, -10}},
  };
  for (const Case& c : cases) {
    Rect src = c.src, dst = c.dst, out{0, 0, 0, 0};
    SInt32 ratio = 0;
    qzutil::FitRectIntoRect(&src, &dst, &out, &ratio);
    EXPECT_EQ(ratio, c.ratio);
    EXPECT_EQ(out.top, c.out.top);
    EXPECT_EQ(out.left, c.out.left);
    EXPECT_EQ(out.bottom, c.out.bottom);
    EXPECT_EQ(out.right, c.out.right);
  }
}

TEST(FixedGeometry, SlamPolygonMovesItsBoundsToTheOrigin) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  // Ones on the diagonal and no offsets, so the polygon is built at exactly the edges passed in.
  const xform identity{kQZXformGeneral, kOne, 0, 0, kOne, 0, 0};
  fixedpolygon** poly = QZCall<qzslot::geometry9_rectpoly>(F(10), F(20), F(30), F(60), &identity);
  ASSERT_NE(poly, nullptr);
  qzutil::slamfpoly(poly);
  EXPECT_TRUE(Same(QZPolygonBounds(*poly), fixedrect{0, 0, F(20), F(40)}));
  fixedpoint first;
  // The points follow the header directly. One is checked besides the bounds, because moving the
  // bounds alone would leave the outline where it was.
  std::memcpy(&first, reinterpret_cast<char*>(*poly) + kQZPolygonHeader, sizeof first);
  EXPECT_EQ(first.v, 0);
  EXPECT_EQ(first.h, 0);
  DisposeHandle(reinterpret_cast<Handle>(poly));
  qzutil::slamfpoly(nullptr);  // nothing to move
  // One call, for the real polygon: the null handle has to be turned away before the host is
  // reached.
  EXPECT_EQ(live.Calls("geometry.5").size(), 1u);
}

// ---- box geometry against the live host ---------------------------------------------------

class BoxGeometry : public ::testing::Test {
 protected:
  // The tests name these boxes by number, so the ids must stay as they are. RectD lists top, left,
  // bottom, right: box 1 is 50 high and 100 wide. The fixture is built anew for each test, so one
  // test may change the document without touching the next.
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    Document d = Blank();
    d.AddItem(Box(1, ItemKind::Picture, RectD{10, 20, 60, 120}), 1);
    Item text = Box(2, ItemKind::Text, RectD{100, 100, 150, 200});
    // One point on all four sides; the smallest size expected for this box is worked out from it.
    text.text.insets[0] = text.text.insets[1] = text.text.insets[2] = text.text.insets[3] = 1;
    d.AddItem(text, 1);
    d.AddItem(Line(3, PointD{20, 10}, PointD{20, 50}, 4), 1);           // vertical
    d.AddItem(Line(4, PointD{100, 80}, PointD{10, 5}, 2), 1);           // bottom right to top left
    d.AddItem(Line(5, PointD{30, 70}, PointD{90, 70}, 3), 1);           // horizontal
    Item rotated = Box(6, ItemKind::Picture, RectD{0, 0, 50, 100});
    rotated.angle = 90;
    d.AddItem(rotated, 1);
    Item skewed = Box(7, ItemKind::Picture, RectD{0, 0, 50, 100});
    skewed.skew = 45;
    d.AddItem(skewed, 1);
    Item note = Box(8, ItemKind::Picture, RectD{5, 5, 15, 15});
    note.note = true;
    d.AddItem(note, 1);
    Item pictured = Box(9, ItemKind::Picture, RectD{200, 10, 260, 110});
    pictured.picture.file = ExamplePath("sky.tif");
    // Offsets other than zero, so that a move which resets them shows.
    pictured.picture.offsetX = 3;
    pictured.picture.offsetY = 4;
    d.AddItem(pictured, 1);
    live.Add(d);
  }

  // PointD gives the horizontal coordinate first, unlike RectD and fixedpoint. The bounds stay
  // empty, so a line's geometry has to come from its two ends and its width.
  static Item Line(SInt32 id, PointD start, PointD end, double width) {
    Item line = Box(id, ItemKind::Line, RectD{});
    line.shape = Shape::Line;
    line.start = start;
    line.end = end;
    line.frame.width = width;
    return line;
  }

  hosttest::LiveHost live;
};

TEST_F(BoxGeometry, FramesOfBoxesAndLines) {
  struct Case {
    SInt32 box;
    double top, left, bottom, right;
  };
  const Case cases[] = {
      {1, 10, 20, 60, 120},
      {3, 10, 18, 50, 22},   // a vertical line widened by half its width each side
      {4, 5, 10, 80, 100},   // edges put in order
      {5, 68.5, 30, 71.5, 90},
      {6, 0, 0, 50, 100},    // the frame is the unrotated outline
  };
  for (const Case& c : cases) {
    fixedrect r{0, 0, 0, 0};
    qzutil::getitemframe(c.box, &r);
    EXPECT_TRUE(Near(r, c.top, c.left, c.bottom, c.right, 0)) << "box " << c.box;
    fixedpoint size{0, 0};
    qzutil::getitemsize(c.box, &size);
    EXPECT_EQ(size.h, F(c.right - c.left)) << "box " << c.box;
    EXPECT_EQ(size.v, F(c.bottom - c.top)) << "box " << c.box;
  }
  // Every read of the record is released.
  EXPECT_EQ(live.Calls("qzbox.4").size(), live.Calls("qzbox.2").size());
}

TEST_F(BoxGeometry, Origins) {
  struct Case {
    SInt32 box;
    double v, h;
  };
  const Case cases[] = {{1, 10, 20}, {3, 10, 20}, {4, 80, 100}, {6, 0, 0}};
  for (const Case& c : cases) {
    // Starts at -1, so box 6's expected zeros prove that the origin was written.
    fixedpoint o{-1, -1};
    EXPECT_TRUE(qzutil::getitemorigin(c.box, &o));
    EXPECT_EQ(o.v, F(c.v)) << "box " << c.box;
    EXPECT_EQ(o.h, F(c.h)) << "box " << c.box;
  }
  // A line's start goes through the box's transform.
  EXPECT_FALSE(live.Calls("geometry.12").empty());
  EXPECT_FALSE(live.Calls("geometry.23").empty());
}

TEST_F(BoxGeometry, BoundingBoxesOfRotatedAndSkewedBoxes) {
  fixedrect r{0, 0, 0, 0};
  qzutil::getitembbox(1, &r, 0, 0);
  EXPECT_TRUE(Near(r, 10, 20, 60, 120));
  // 100 x 50 turned a quarter about its centre (50, 25).
  qzutil::getitembbox(6, &r, 0, 0);
  // The half sizes 50 and 25 change places: 25 - 50 = -25 to 75 vertically, 50 - 25 = 25 to 75
  // horizontally.
  EXPECT_TRUE(Near(r, -25, 25, 75, 75));
  // Skewed by 45 degrees the box leans by its height.
  qzutil::getitembbox(7, &r, 0, 0);
  // A lean of 50 is shared between the two sides, 25 each, while the height stays the same.
  EXPECT_TRUE(Near(r, 0, -25, 50, 125));
  // A line with its frame.
  qzutil::getitembbox(3, &r, 0, 0);
  // Here the width counts at the ends too, giving 10 - 2 = 8 and 50 + 2 = 52, where getitemframe
  // leaves them at 10 and 50.
  EXPECT_TRUE(Near(r, 8, 18, 52, 22));

  fixedpoint c{0, 0};
  qzutil::getitemcenter(6, &c);
  EXPECT_NEAR(c.v / 65536.0, 25, 2.0 / 65536);
  EXPECT_NEAR(c.h / 65536.0, 50, 2.0 / 65536);
  ASSERT_FALSE(live.Calls("box.64").empty());
  EXPECT_NE(live.Calls("box.64")[0].find("(1, ptr, 0, 0)"), std::string::npos) << live.Calls("box.64")[0];
}

TEST_F(BoxGeometry, ScreenBoundsAndRegion) {
  // Twofold view scale, so box 1's edges 10, 20, 60, 120 must come back as 20, 40, 120, 240.
  live.Doc().view.scale = 2.0;
  fixedrect r{F(1), F(2), F(3), F(4)};
  // A note box answers at once and leaves the rectangle alone.
  EXPECT_EQ(qzutil::getscreenbboxforitem(8, &r, false), 1);
  EXPECT_TRUE(Same(r, fixedrect{F(1), F(2), F(3), F(4)}));
  // Checked before the next query, so that only the note box's answer is judged.
  EXPECT_TRUE(live.Calls("box.64").empty());

  EXPECT_EQ(qzutil::getscreenbboxforitem(1, &r, false), 0);
  EXPECT_TRUE(Near(r, 20, 40, 120, 240, 4.0 / 65536));

  RgnHandle region = qzutil::getscreenregionforitem(1);
  ASSERT_NE(region, nullptr);
  Rect b;
  GetRegionBounds(region, &b);
  EXPECT_EQ(b.top, 20);
  EXPECT_EQ(b.left, 40);
  EXPECT_EQ(b.bottom, 120);
  EXPECT_EQ(b.right, 240);
  // The region belongs to the caller, who has to dispose of it.
  DisposeRgn(region);
}

TEST_F(BoxGeometry, SetItemOriginMovesTheBoxKeepingItsSize) {
  fixedpoint origin{F(100), F(200)};
  EXPECT_TRUE(qzutil::setitemorigin(1, &origin, true));
  // The origin is vertical first: top 100 and left 200, with the height 50 and width 100 carried
  // over.
  EXPECT_EQ(live.Doc().FindItem(1)->bounds, (RectD{100, 200, 150, 300}));

  // A picture keeps its offsets in the box.
  fixedpoint second{F(50), F(60)};
  EXPECT_TRUE(qzutil::setitemorigin(9, &second, false));
  const Item* pictured = live.Doc().FindItem(9);
  EXPECT_EQ(pictured->bounds, (RectD{50, 60, 110, 160}));
  EXPECT_EQ(pictured->picture.offsetX, 3);
  EXPECT_EQ(pictured->picture.offsetY, 4);
  // Picture boxes are written twice: the move, then their offsets put back.
  EXPECT_EQ(live.Calls("qzbox.5").size(), 4u);
}

TEST_F(BoxGeometry, LinesRefuseOriginAndSizeWithABeep) {
  // A copy, not a pointer, since a pointer would compare the changed line with itself.
  const Item before = *live.Doc().FindItem(3);
  fixedpoint origin{F(1), F(1)};
  EXPECT_FALSE(qzutil::setitemorigin(3, &origin, true));
  EXPECT_EQ(tbtest::BeepCount(), 1);
  fixedpoint size{F(30), F(30)};
  EXPECT_EQ(qzutil::setitemsize(3, &size, true), 0);
  // The count runs on within the test, so the second refusal brings it to two.
  EXPECT_EQ(tbtest::BeepCount(), 2);
  EXPECT_EQ(*live.Doc().FindItem(3), before);
  EXPECT_TRUE(live.Calls("qzbox.5").empty());
}

TEST_F(BoxGeometry, SetItemSizeKeepsTheSmallestContent) {
  // Insets of 1 point and no frame: 0.5 x 0.5 becomes 3 x 3.
  fixedpoint size{F(0.5), F(0.5)};
  // The size is also an output: the caller's point is raised to what was really set. The smallest
  // side is 1 point of content plus 1 of inset on either side, 3 in all, and the top left corner
  // stays.
  EXPECT_EQ(qzutil::setitemsize(2, &size, true), 0);
  EXPECT_EQ(size.h, F(3));
  EXPECT_EQ(size.v, F(3));
  EXPECT_EQ(live.Doc().FindItem(2)->bounds, (RectD{100, 100, 103, 103}));

  // A frame of 2 points needs twice its width besides one point of content.
  live.Doc().FindItem(1)->frame.width = 2;
  fixedpoint small{F(1), F(4)};
  // Two frame widths of 2 plus 1 of content make 5, so both the height of 1 and the width of 4 are
  // raised.
  EXPECT_EQ(qzutil::setitemsize(1, &small, false), 0);
  EXPECT_EQ(small.h, F(5));
  EXPECT_EQ(small.v, F(1) + F(4));
  EXPECT_EQ(live.Doc().FindItem(1)->bounds, (RectD{10, 20, 15, 25}));

  // A size that is large enough is taken as it is.
  fixedpoint large{F(40.5), F(80.25)};
  // Vertical first: bottom is 10 + 40.5 = 50.5 and right is 20 + 80.25 = 100.25.
  EXPECT_EQ(qzutil::setitemsize(1, &large, false), 0);
  EXPECT_EQ(live.Doc().FindItem(1)->bounds, (RectD{10, 20, 50.5, 100.25}));
}

// ---- outlines held in shape records, with the test's own services -------------------------

struct ShapeHost {
  // Stored one point further down and right than the frame the tests expect, (11, 21) against (10,
  // 20), so code that forgets the shift is caught. The state is static because the services are
  // plain functions with no object to hold it.
  static inline fixedrect bounds{F(11), F(21), F(51), F(81)};
  static inline UInt8 kind = kQZShapeBezier;
  static inline UInt8 boxtype = kQZBoxTypePicture;
  static inline std::vector<std::string> calls;
  static inline fixedrect mapped{0, 0, 0, 0};
  static inline Fixed moved[2] = {0, 0};
  // -1 means the bounding box service has not been called.
  static inline SInt16 flags = -1;

  static SInt32 Read(BOX* r, SInt32, SInt32) {
    std::memset(r, 0, sizeof *r);
    r->shapekind = kind;
    r->boxtype = boxtype;
    if (kind == kQZShapeBezier || kind == kQZShapePolygon) {
      // Every read allocates a new handle with its own copy of the bounds, so shifting or mapping
      // a record cannot alter the next read. Dispose has to release it.
      Handle h = NewHandleClear(sizeof(tag_shape));
      reinterpret_cast<tag_shape*>(*h)->bounds = bounds;
      r->outline.shape = reinterpret_cast<QZShapeHandle>(h);
    } else {
      r->outline.line.start = fixedpoint{F(5), F(5)};
      r->outline.line.end = fixedpoint{F(5), F(50)};
    }
    return 1;
  }
  static SInt32 Dispose(BOX* r, SInt16) {
    // The kind decides what the outline holds; for a line it is two points, which must not be
    // disposed of as a handle.
    if ((r->shapekind == kQZShapeBezier || r->shapekind == kQZShapePolygon) && r->outline.shape != nullptr)
      DisposeHandle(reinterpret_cast<Handle>(r->outline.shape));
    r->outline.shape = nullptr;
    return 0;
  }
  static SInt16 Write(BOX*, SInt32, SInt32, UInt8) {
    calls.push_back("write");
    return 0;
  }
  static SInt32 Offset(fixedrect* r, Fixed dh, Fixed dv) {
    // Logs the raw fixed values, horizontal first, so one point up and left reads "-65536 -65536".
    calls.push_back("offset " + std::to_string(dh) + " " + std::to_string(dv));
    r->top += dv;
    r->bottom += dv;
    r->left += dh;
    r->right += dh;
    return 0;
  }
  static SInt32 ShapeCode(SInt32, SInt32* code) {
    *code = kind;
    return 0;
  }
  static SInt32 MoveShape(tag_shape**, Fixed dh, Fixed dv) {
    moved[0] = dh;
    moved[1] = dv;
    return 0;
  }
  static SInt32 MapShape(tag_shape** shape, const fixedrect* from, const fixedrect* to) {
    // Compares addresses, not values: the source rectangle has to be the one inside the shape, and
    // an equal copy would be logged as elsewhere.
    calls.push_back(from == &(*shape)->bounds ? "map from its bounds" : "map from elsewhere");
    mapped = *to;
    return 0;
  }
  static SInt32 BBox(SInt32, fixedrect* r, UInt8, SInt16 f) {
    flags = f;
    *r = fixedrect{F(1), F(1), F(2), F(2)};
    return 0;
  }
};

class OutlineGeometry : public ::testing::Test {
 protected:
  // ShapeHost's static members outlive a test, so the log, kinds and flags are put back here;
  // otherwise the order of the tests would matter.
  void SetUp() override {
    tbtest::Reset();
    ShapeHost::calls.clear();
    ShapeHost::kind = kQZShapeBezier;
    ShapeHost::boxtype = kQZBoxTypePicture;
    ShapeHost::flags = -1;
    using namespace qzslot;
    fake.Serve<qzbox4_read>(&ShapeHost::Read);
    fake.Serve<qzbox2_dispose>(&ShapeHost::Dispose);
    fake.Serve<qzbox5_write>(&ShapeHost::Write);
    fake.Serve<qzbox8_shapecode>(&ShapeHost::ShapeCode);
    fake.Serve<fixedrect3_offset>(&ShapeHost::Offset);
    fake.Serve<shape65_offset>(&ShapeHost::MoveShape);
    fake.Serve<shape79_map>(&ShapeHost::MapShape);
    fake.Serve<box64_bbox>(&ShapeHost::BBox);
  }
  hosttest::FakeServices fake;
};

TEST_F(OutlineGeometry, FrameAndOriginComeFromTheShapesBounds) {
  for (UInt8 kind : {kQZShapeBezier, kQZShapePolygon}) {
    ShapeHost::kind = kind;
    fixedrect r{0, 0, 0, 0};
    qzutil::getitemframe(1, &r);
    EXPECT_TRUE(Same(r, fixedrect{F(10), F(20), F(50), F(80)})) << int(kind);
    fixedpoint o{0, 0};
    qzutil::getitemorigin(1, &o);
    EXPECT_EQ(o.v, F(10));
    EXPECT_EQ(o.h, F(20));
  }
  // The stored corner (11, 21) reaches the expected frame corner (10, 20) by a shift of -1 point
  // both ways.
  EXPECT_EQ(ShapeHost::calls[0], "offset -65536 -65536");
}

TEST_F(OutlineGeometry, MovingAndResizingGoThroughTheShape) {
  fixedpoint origin{F(100), F(200)};
  EXPECT_TRUE(qzutil::setitemorigin(1, &origin, true));
  // From the frame's corner (v 10, h 20) to the new origin.
  EXPECT_EQ(ShapeHost::moved[0], F(180));
  // Horizontally 200 - 20 = 180, vertically 100 - 10 = 90. Measuring from the stored bounds
  // instead would give 179 and 89.
  EXPECT_EQ(ShapeHost::moved[1], F(90));

  ShapeHost::calls.clear();
  fixedpoint size{F(30), F(25)};
  EXPECT_EQ(qzutil::setitemsize(1, &size, true), 0);
  ASSERT_EQ(ShapeHost::calls.size(), 2u);
  // The order matters: the shape is mapped first, so that the write stores the new outline.
  EXPECT_EQ(ShapeHost::calls[0], "map from its bounds");
  EXPECT_EQ(ShapeHost::calls[1], "write");
  // The target keeps the corner of the stored bounds, not of the frame: 11 + 30 = 41 and 21 + 25 =
  // 46.
  EXPECT_TRUE(Same(ShapeHost::mapped, fixedrect{F(11), F(21), F(41), F(46)}));
}

TEST_F(OutlineGeometry, TextOnAPathWidensTheBoundingBox) {
  // A line carrying text: the host is asked to include the text.
  ShapeHost::kind = kQZShapeStraightLine;
  ShapeHost::boxtype = kQZBoxTypeTextPath;
  fixedrect r{0, 0, 0, 0};
  qzutil::getitembbox(1, &r, 1, 0);
  // Flags of 0 were passed in and 2 reaches the host, because the box type says there is text on
  // the path.
  EXPECT_EQ(ShapeHost::flags, 2);
  // The service answers 1, 1, 2, 2; the same shift of one point up and left is applied to its
  // result.
  EXPECT_TRUE(Same(r, fixedrect{0, 0, F(1), F(1)}));
  // Flags above 1 are passed on as they are.
  qzutil::getitembbox(1, &r, 1, 5);
  EXPECT_EQ(ShapeHost::flags, 5);
  // Without text on the path nothing is added.
  ShapeHost::boxtype = kQZBoxTypeNone;
  qzutil::getitembbox(1, &r, 1, 1);
  EXPECT_EQ(ShapeHost::flags, 1);
}

}  // namespace
