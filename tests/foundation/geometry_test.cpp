/*
 * Checks floating-point points and rectangles in three respects: their conversion to 16-bit
 * QuickDraw structures, their arithmetic, and their form in a data stream. The conversion tests
 * bind a QuickDraw reference or pointer straight to the object and compare fields, while the
 * arithmetic tests compare whole objects exactly, with inputs that doubles represent exactly.
 * Argument order matters throughout: rectangles are given as top, left, bottom, right, but points
 * and the two-argument operations take the horizontal value first. The stream tests build the
 * expected bytes independently of the stream code, so both sides cannot share a byte-order
 * mistake.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/LDataStream.h"

namespace {

// One row of the conversion table: in is the floating-point rectangle, out the 16-bit view
// expected from it. Both list top, left, bottom, right.
struct QDRectCase {
  const char* name;
  CRect in;
  Rect out;
};

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The bytes of a double as a big-endian stream holds them.
std::vector<unsigned char> BigEndianBytes(double v) {
  // Copying the bits into an integer lets the shifts below pick bytes by significance, so the
  // result does not depend on the byte order of the machine running the test.
  UInt64 bits;
  std::memcpy(&bits, &v, 8);
  std::vector<unsigned char> out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(bits >> shift));
  return out;
}

// Takes the bytes from the start up to the marker, which is what has been written so far. Using
// the length instead would add the unused tail: a 64-byte stream holding one point has 48 further
// bytes.
std::vector<unsigned char> StreamBytes(LDataStream& s) {
  const unsigned char* p = static_cast<const unsigned char*>(s.GetBuffer());
  return std::vector<unsigned char>(p, p + s.GetMarker());
}

}  // namespace

// Readable failure messages (found by argument-dependent lookup).
static std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
}
static void PrintTo(const CPoint& p, std::ostream* os) { *os << "CPoint(" << p.x << ", " << p.y << ")"; }

// A failed comparison of rectangles names their edges, not their bytes or
// addresses, so that the failure says which edge is off.
TEST(CRectPrinting, AFailedComparisonShowsBothRectangles) {
  EXPECT_EQ("(top 1, left 2.5, bottom -3, right 40)", ::testing::PrintToString(CRect(1, 2.5, -3, 40)));
  // The macro passes if the inner comparison fails exactly once and its message contains the text.
  // Two checks are needed to see both operands: this one looks for the second rectangle (right 5),
  // the next for the first (right 4).
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(CRect(1, 2, 3, 4), CRect(1, 2, 3, 5)), "(top 1, left 2, bottom 3, right 5)");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(CRect(1, 2, 3, 4), CRect(1, 2, 3, 5)), "(top 1, left 2, bottom 3, right 4)");
}

TEST(CRectQuickDraw, ConvertsByTruncationKeepingOnePixel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each edge is truncated toward zero and cut to its low 16 bits. If the floating-point rectangle
  // was not empty but a side collapsed, the far edge becomes the near edge plus one: left -2.9 and
  // right -2.1 both give -2, so right becomes -1. Rectangles that were already empty get no such
  // correction. For the wrapped row, 70000 - 65536 = 4464, and 65543.9 becomes 65543, then 7.
  const QDRectCase cases[] = {
      {"thin but not empty", CRect(0.2, 0.3, 0.9, 0.8), {0, 0, 1, 1}},
      {"empty keeps its values", CRect(5, 5, 5, 9), {5, 5, 5, 9}},
      {"inverted keeps its values", CRect(9.7, 8.2, 3.1, 2.9), {9, 8, 3, 2}},
      {"toward zero for negatives", CRect(-0.7, -1.5, 3.2, 4.9), {0, -1, 3, 4}},
      {"only the height collapses", CRect(10.1, 0.5, 10.6, 5.5), {10, 0, 11, 5}},
      {"only the width collapses", CRect(0, -2.9, 4, -2.1), {0, -2, 4, -1}},
      {"integral values unchanged", CRect(-3, -4, 30, 40), {-3, -4, 30, 40}},
      {"low 16 bits beyond the range", CRect(70000, -70000, 70001, 65536 + 7.9), {4464, -4464, 4465, 7}},
      {"huge and non-finite give 0", CRect(nan, inf, -inf, 1e300), {0, 0, 0, 0}},
      {"non-finite but not empty", CRect(-inf, nan, 1e300, inf), {0, 0, 1, 1}},
  };
  for (const QDRectCase& c : cases) {
    const Rect& view = c.in;
    EXPECT_TRUE(SameRect(c.out, view)) << c.name << ": got " << view << " expected " << c.out;
    // The pointer conversion is a separate operator from the reference one above, so each row goes
    // through both.
    const Rect* viewPtr = c.in;
    EXPECT_TRUE(SameRect(c.out, *viewPtr)) << c.name;
  }
}

TEST(CRectQuickDraw, ViewFollowsTheLatestValue) {
  CRect r(1.5, 2.5, 3.5, 4.5);
  // The view is a converted copy, not a live window on the doubles: it is brought up to date when
  // a conversion runs. Code that keeps this pointer will see its contents change at the next
  // conversion of r.
  const Rect* view = r;
  EXPECT_TRUE(SameRect(Rect{1, 2, 3, 4}, *view));
  r.Offset(10, 20);
  const Rect& again = r;
  EXPECT_TRUE(SameRect(Rect{21, 12, 23, 14}, again));
  // The QuickDraw view given back earlier is the same storage, rewritten.
  EXPECT_EQ(view, &again);
}

TEST(CRectQuickDraw, FromQuickDrawRectAndMeasures) {
  const Rect qd{-3, 7, 12, 40};
  CRect r(qd);
  EXPECT_EQ(CRect(-3, 7, 12, 40), r);
  EXPECT_EQ(33, RectWidth(qd));
  EXPECT_EQ(15, RectHeight(qd));
  // 16-bit arithmetic, sign-extended: the full 16-bit span wraps to -1.
  const Rect wide{-32768, -32768, 32767, 32767};
  // 32767 - (-32768) is 65535, whose low 16 bits read as a signed value are -1.
  EXPECT_EQ(-1, RectWidth(wide));
  EXPECT_EQ(-1, RectHeight(wide));
  // Inverted rectangles give negative measures rather than 0: 2 - 10 = -8 and 4 - 10 = -6.
  const Rect inverted{10, 10, 4, 2};
  EXPECT_EQ(-8, RectWidth(inverted));
  EXPECT_EQ(-6, RectHeight(inverted));
}

TEST(CPointQuickDraw, ConvertsByTruncation) {
  struct Case {
    double x, y;
    SInt16 h, v;
  } const cases[] = {
      {0.9, -0.7, 0, 0},
      {-1.5, 2.99, -1, 2},
      {32767.9, -32768.9, 32767, -32768},
      {32768, 65537, -32768, 1},
      {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 0, 0},
  };
  // Coordinates follow the same rule as rectangle edges: truncate, then keep the low 16 bits, so
  // 32768 turns into -32768 and 65537 into 1. Non-finite values give 0.
  for (const Case& c : cases) {
    const CPoint p(c.x, c.y);
    const Point& view = p;
    EXPECT_EQ(c.h, view.h) << c.x;
    EXPECT_EQ(c.v, view.v) << c.y;
    const Point* viewPtr = p;
    EXPECT_EQ(c.h, viewPtr->h);
    EXPECT_EQ(c.v, viewPtr->v);
  }
  // From QuickDraw: x from h, y from v.
  const CPoint fromQD(Point{-4, 9});
  // The QuickDraw point lists v before h, the reverse of the x, y order of CPoint, so {-4, 9}
  // yields x 9 and y -4.
  EXPECT_EQ(9, fromQD.x);
  EXPECT_EQ(-4, fromQD.y);
}

TEST(CPointTest, RoundScaleOffsetAssign) {
  CPoint p(-1.5, 2.5);
  // Halves round away from zero: -1.5 goes to -2 and 2.5 to 3.
  p.Round();
  EXPECT_EQ(CPoint(-2, 3), p);
  CPoint q(-0.4, 0.49);
  q.Round();
  // Rounding -0.4 may leave a negative zero, which still compares equal to zero and so counts as
  // null.
  EXPECT_TRUE(q.IsNull());

  CPoint s(2, -3);
  s.Scale(1.5, -2);
  EXPECT_EQ(CPoint(3, 6), s);
  s.Offset(-3, 0.25);
  EXPECT_EQ(CPoint(0, 6.25), s);
  EXPECT_FALSE(s.IsNull());
  // The call operator assigns both coordinates at once.
  s(7, 8);
  EXPECT_EQ(7, s.x);
  EXPECT_EQ(8, s.y);
  // Equality is exact, with no tolerance: a difference of 0.0000001 already makes two points
  // unequal.
  EXPECT_NE(CPoint(7, 8.0000001), s);
  EXPECT_TRUE(CPoint().IsNull());
}

TEST(CRectTest, TruncationAndRoundDiffer) {
  // -1.5 becomes -1 in the QuickDraw view but -2 through Round.
  CRect r(-1.5, -1.5, 2.5, 2.5);
  const Rect& view = r;
  EXPECT_TRUE(SameRect(Rect{-1, -1, 2, 2}, view));
  r.Round();
  EXPECT_EQ(CRect(-2, -2, 3, 3), r);
}

TEST(CRectTest, SizeAndMovement) {
  CRect r(1, 1, 2, 2);
  // The first factor is horizontal, so left and right are doubled while top and bottom are
  // tripled. The corner moves too, from (1, 1) to x 2, y 3.
  r.Scale(2, 3);  // about the origin
  EXPECT_EQ(CRect(3, 2, 6, 4), r);

  r.Inset(-1, 0.5);  // grows horizontally, shrinks vertically
  EXPECT_EQ(CRect(3.5, 1, 5.5, 5), r);
  r.Offset(10, -1);
  EXPECT_EQ(CRect(2.5, 11, 4.5, 15), r);
  // Moves the top left corner to x -1, y 7 and keeps the size of 4 by 2, hence bottom 9 and right
  // 3.
  r.MoveTo(-1, 7);
  EXPECT_EQ(CRect(7, -1, 9, 3), r);
  EXPECT_EQ(4, r.Width());
  EXPECT_EQ(2, r.Height());
  // The setters move the far edge and leave top and left alone: right becomes -1 - 2 = -3, and
  // bottom 7 + 5 = 12.
  r.SetWidth(-2);  // allowed: the rectangle is then empty
  r.SetHeight(5);
  EXPECT_EQ(CRect(7, -1, 12, -3), r);
  EXPECT_TRUE(r.IsEmpty());
  r(0, 0, 0, 0);
  EXPECT_TRUE(r.IsNull());
  EXPECT_TRUE(r.IsEmpty());
  // Null means that all four edges are zero, which is stricter than empty: this rectangle has no
  // height, yet it is not null.
  EXPECT_FALSE(CRect(0, 0, 0, 1).IsNull());
  EXPECT_FALSE(CRect(0, 0, 1, 1).IsEmpty());
}

TEST(CRectTest, ContainsIncludesEveryEdge) {
  const CRect r(10, 20, 30, 60);
  struct Case {
    double x, y;
    bool in;
  } const cases[] = {
      {40, 20, true},   {20, 10, true},     {60, 30, true},  {60, 10, true},    {20, 30, true},
      {19.999, 20, false}, {60.001, 20, false}, {40, 9.999, false}, {40, 30.001, false},
  };
  // The points are x, y while r is top 10, left 20, bottom 30, right 60, so x may run from 20 to
  // 60 and y from 10 to 30, both ends included.
  for (const Case& c : cases) EXPECT_EQ(c.in, r.Contains(CPoint(c.x, c.y))) << c.x << "," << c.y;

  // Nothing, not even a corner, lies in an empty rectangle.
  const CRect flat(5, 5, 5, 9);
  EXPECT_FALSE(flat.Contains(CPoint(5, 5)));
  EXPECT_FALSE(flat.Contains(CPoint(7, 5)));
  const CRect inverted(9, 9, 1, 1);
  EXPECT_FALSE(inverted.Contains(CPoint(5, 5)));
}

// The overlap takes the larger top and left and the smaller bottom and right, and the result is
// true if that rectangle is not empty. For the rectangles set apart this gives an inverted (20,
// 30, 10, 10), so callers must check the result before using the overlap.
TEST(CRectTest, IntersectsWritesTheOverlapAlways) {
  struct Case {
    const char* name;
    CRect a, b;
    bool hit;
    CRect overlap;
  } const cases[] = {
      {"overlap", CRect(0, 0, 10, 10), CRect(5, 6, 20, 8), true, CRect(5, 6, 10, 8)},
      {"inside", CRect(0, 0, 10, 10), CRect(2, 3, 4, 5), true, CRect(2, 3, 4, 5)},
      {"shared vertical edge", CRect(0, 0, 10, 10), CRect(0, 10, 10, 20), false, CRect(0, 10, 10, 10)},
      {"shared horizontal edge", CRect(0, 0, 10, 10), CRect(10, 0, 20, 10), false, CRect(10, 0, 10, 10)},
      {"apart", CRect(0, 0, 10, 10), CRect(20, 30, 25, 40), false, CRect(20, 30, 10, 10)},
  };
  for (const Case& c : cases) {
    // Values that no row expects, so an output left unwritten on a miss would show up.
    CRect out(-99, -99, -99, -99);
    EXPECT_EQ(c.hit, c.a.Intersects(c.b, out)) << c.name;
    EXPECT_EQ(c.overlap, out) << c.name;
    EXPECT_EQ(c.hit, c.a.Intersects(c.b)) << c.name;
    EXPECT_EQ(c.hit, c.b.Intersects(c.a)) << c.name;
  }
}

TEST(CRectTest, CentreAndCentring) {
  CRect r(10, 20, 30, 60);
  EXPECT_EQ(CPoint(40, 20), r.GetCenter());
  r.CenterOn(CPoint(0, 0));
  EXPECT_EQ(CRect(-10, -20, 10, 20), r);
  // Just the centre of the other rectangle counts; r keeps its 40 by 20 size. Top is 102 - 10 = 92
  // and left 105 - 20 = 85.
  r.CenterOn(CRect(100, 100, 104, 110));  // centre (105, 102)
  EXPECT_EQ(CRect(92, 85, 112, 125), r);
}

TEST(CRectTest, FitToKeepsTheTopLeftCorner) {
  // Width ratio 2, height ratio 0.5: the smaller one wins.
  CRect r(10, 20, 30, 60);
  // With true the proportions are kept: r is 40 wide and 20 high, the factor 0.5 makes it 20 by
  // 10, and the target's position plays no part.
  r.FitTo(CRect(0, 0, 10, 80), true);
  EXPECT_EQ(CRect(10, 20, 20, 40), r);

  // Width ratio 3, height ratio 5: the width decides.
  CRect s(10, 20, 30, 60);
  s.FitTo(CRect(0, 0, 100, 120), true);
  EXPECT_EQ(CRect(10, 20, 70, 140), s);

  CRect t(10, 20, 30, 60);
  // With false the rectangle simply takes over all four edges of the target, position included.
  t.FitTo(CRect(-1, -2, 3, 4), false);
  EXPECT_EQ(CRect(-1, -2, 3, 4), t);
}

TEST(CRectTest, ScaleToFitsAndCentresOnTheOther) {
  // A 40 x 20 rectangle into a 100 x 100 one: factor 2.5, result 100 x 50
  // centred on (50, 150).
  CRect r(10, 20, 30, 60);
  const CRect target(100, 0, 200, 100);
  r.ScaleTo(target);
  EXPECT_EQ(CRect(125, 0, 175, 100), r);
  EXPECT_EQ(target.GetCenter(), r.GetCenter());

  // A tall one into a wide one: the height decides.
  CRect tall(0, 0, 40, 10);
  // The ratios are 10 for the width and 0.5 for the height. The smaller gives a 5 by 20 rectangle,
  // centred on x 50, y 10.
  tall.ScaleTo(CRect(0, 0, 20, 100));
  EXPECT_EQ(CRect(0, 47.5, 20, 52.5), tall);
}

TEST(GeometryStreams, PointAndRectBigEndianBytes) {
  LDataStream s(64, LStream::kBigEndian);
  s << CPoint(1.5, -2);
  std::vector<unsigned char> expected;
  // A point is stored as x, then y, eight bytes each.
  for (double v : {1.5, -2.0}) {
    auto b = BigEndianBytes(v);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  ASSERT_EQ(16, s.GetMarker());
  EXPECT_EQ(expected, StreamBytes(s));
  EXPECT_EQ((std::vector<unsigned char>{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}),
            std::vector<unsigned char>(expected.begin(), expected.begin() + 8));

  LDataStream r(64, LStream::kBigEndian);
  r << CRect(1, 2, 3, -0.5);
  ASSERT_EQ(32, r.GetMarker());
  std::vector<unsigned char> rectBytes;
  for (double v : {1.0, 2.0, 3.0, -0.5}) {  // top, left, bottom, right
    auto b = BigEndianBytes(v);
    rectBytes.insert(rectBytes.end(), b.begin(), b.end());
  }
  EXPECT_EQ(rectBytes, StreamBytes(r));
}

TEST(GeometryStreams, LittleEndianIsReversedPerValue) {
  LDataStream s(32, LStream::kLittleEndian);
  s << CPoint(1.5, -2);
  std::vector<unsigned char> expected;
  for (double v : {1.5, -2.0}) {
    auto b = BigEndianBytes(v);
    // Each double is reversed on its own; the order of the values stays x, then y.
    expected.insert(expected.end(), b.rbegin(), b.rend());
  }
  EXPECT_EQ(expected, StreamBytes(s));
}

TEST(GeometryStreams, RoundTripAndShortInput) {
  for (LStream::Endian order : {LStream::kBigEndian, LStream::kLittleEndian}) {
    // The buffer is sized to the byte, 32 for the rectangle and 16 for the point, so that AtEnd
    // below proves nothing was left unread.
    LDataStream s(48, order);
    const CRect rect(-1.25, 3e10, 7, 1.0 / 3);
    const CPoint point(-0.0625, 12345.5);
    s << rect << point;
    s.SetMarker(0, LStream::kFromStart);
    CRect rectIn;
    CPoint pointIn;
    s >> rectIn >> pointIn;
    EXPECT_EQ(rect, rectIn);
    EXPECT_EQ(point, pointIn);
    EXPECT_TRUE(s.AtEnd());
  }
  // Three bytes short of a rectangle: the read fails with the stream's read
  // exception.
  LDataStream shortStream(29, LStream::kBigEndian);
  CRect r;
  EXPECT_THROW(shortStream >> r, LStream::ReadDataException);
}
