/*
 * Tests the six-coefficient matrix: its indexing, rotation, skew, inversion, product, scaling,
 * point and rectangle transforms, and its stream form, together with CVectorMatrix and
 * DegreesToRadians. A point is mapped as x' = a x + c y + tx and y' = b x + d y + ty, and the
 * expected values follow from that. Results that must match to the last digit are compared
 * exactly, others with a small tolerance. Rotation and skew use a degree factor slightly below pi
 * / 180, so their expected values are built from that factor and not from DegreesToRadians.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/LDataStream.h"

namespace {

// The degree factor of rotation and skew: 3.141592 / 180.
constexpr double kFactor = 0.01745328888888889;

// EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place, for results whose
// rounding depends on the order of operations.
void ExpectMatrix(const CMatrix& expected, const CMatrix& actual, const char* what) {
  for (SInt32 i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(expected[i], actual[i]) << what << ", coefficient " << i;
}

// Allows no rounding difference, though 0 and -0 still count as equal.
void ExpectExactly(const CMatrix& expected, const CMatrix& actual, const char* what) {
  for (SInt32 i = 0; i < 6; ++i) EXPECT_EQ(expected[i], actual[i]) << what << ", coefficient " << i;
}

// Shifts the bit pattern out from the top byte, so the result doesn't depend on the host's byte
// order: 1.0 is 0x3FF0000000000000 and gives 3F, F0 and six zeros.
std::vector<unsigned char> BigEndianBytes(std::initializer_list<double> values) {
  std::vector<unsigned char> out;
  for (double v : values) {
    UInt64 bits;
    std::memcpy(&bits, &v, 8);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(bits >> shift));
  }
  return out;
}

}  // namespace

TEST(CMatrixTest, DefaultIsIdentityAndIndexesInFieldOrder) {
  CMatrix m;
  EXPECT_TRUE(m.IsIdentity());
  const CMatrix coeffs(1, 2, 3, 4, 5, 6);
  // The order is a, b, c, d, tx, ty, so index 3 reads d = 4 and index 5 reads ty = 6.
  for (SInt32 i = 0; i < 6; ++i) EXPECT_EQ(i + 1, coeffs[i]);
  EXPECT_EQ(1, coeffs.a);
  EXPECT_EQ(4, coeffs.d);
  EXPECT_EQ(6, coeffs.ty);

  m[4] = 7;  // tx
  EXPECT_EQ(7, m.tx);
  EXPECT_FALSE(m.IsIdentity());
  EXPECT_NE(CMatrix(), m);
  m.ResetToIdentity();
  EXPECT_TRUE(m.IsIdentity());
  EXPECT_EQ(CMatrix(), m);
}

TEST(CMatrixTest, IndexOutOfRangeThrows) {
  CMatrix m;
  const CMatrix& cm = m;
  // Covers the first index past the end, the one before the start and the smallest 32-bit value,
  // which is written as a subtraction because 2147483648 doesn't fit a 32-bit int.
  for (SInt32 bad : {6, -1, 100, -2147483647 - 1}) {
    try {
      m[bad] = 1;
      // Reached only if the index was accepted. The failure isn't fatal, so the remaining indexes
      // are still tried.
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const CException& e) {
      EXPECT_STREQ("CMatrix::operator [] index out of range", e.what());
      EXPECT_EQ(0, e.error());
    }
    EXPECT_THROW((void)cm[bad], CException);
  }
  // None of the rejected assignments may have written into the matrix.
  EXPECT_TRUE(m.IsIdentity());
}

TEST(CMatrixTest, RotateUsesTheShortenedDegreeFactor) {
  CMatrix m;
  m.Rotate(90);
  const double theta = 90 * kFactor;
  EXPECT_EQ(std::cos(theta), m.a);
  EXPECT_EQ(-std::sin(theta), m.b);
  EXPECT_EQ(std::sin(theta), m.c);
  EXPECT_EQ(std::cos(theta), m.d);
  // cos(1.570796) is pi/2 - 1.570796 to first order: about 3.27e-7, not 0
  // as the full pi would give.
  EXPECT_NEAR(std::numbers::pi / 2 - 1.570796, m.a, 1e-15);
  EXPECT_GT(m.a, 3e-7);

  // With this sign convention a positive quarter turn sends (1, 0) to about (0, -1). The x that
  // remains is the cosine left over by the shortened factor.
  double x = 1, y = 0;
  m.Transform(x, y);
  EXPECT_NEAR(3.2679e-7, x, 1e-10);
  EXPECT_NEAR(-1, y, 1e-12);
}

TEST(CMatrixTest, RotateActsAfterTheTransform) {
  // A translation by (10, 0) followed by a quarter turn moves the
  // translation too: (p, q) -> (C p + S q, -S p + C q) for every pair.
  CMatrix m(2, 0, 0, 3, 10, 0);
  m.Rotate(30);
  const double C = std::cos(30 * kFactor), S = std::sin(30 * kFactor);
  // Each pair is rotated by itself: (2, 0) gives (2C, -2S), (0, 3) gives (3S, 3C) and the
  // translation (10, 0) gives (10C, -10S).
  ExpectMatrix(CMatrix(2 * C, -2 * S, 3 * S, 3 * C, 10 * C, -10 * S), m, "rotate 30");

  // The point (1, 1) first goes to (12, 3) and is then rotated.
  double x = 1, y = 1;
  m.Transform(x, y);
  EXPECT_DOUBLE_EQ(C * 12 + S * 3, x);
  EXPECT_DOUBLE_EQ(-S * 12 + C * 3, y);
}

// Beyond 88 degrees in either direction the shear factor is held at 28.63625328 with the sign of
// the angle. The limit is exclusive: 88 itself still uses the tangent, while 88.0000001 is already
// clamped.
TEST(CMatrixTest, SkewFactorsAndLimits) {
  struct Case {
    double h;
    double factor;
  } const cases[] = {
      {89, 28.63625328},
      {1000, 28.63625328},
      {88.0000001, 28.63625328},
      {-89, -28.63625328},
      {-1e9, -28.63625328},
      {88, std::tan(88 * kFactor)},
      {-88, std::tan(-88 * kFactor)},
      {45, std::tan(45 * kFactor)},
  };
  for (const Case& c : cases) {
    CMatrix m;
    m.Skew(c.h, 0);
    // On the identity the horizontal shear puts its factor into b.
    ExpectExactly(CMatrix(1, c.factor, 0, 1, 0, 0), m, "horizontal skew");
    CMatrix v;
    v.Skew(0, c.h);
    ExpectExactly(CMatrix(1, 0, c.factor, 1, 0, 0), v, "vertical skew");
  }
  // At exactly 88 degrees the tangent is a little below the clamp value.
  EXPECT_NEAR(28.635990937713128, std::tan(88 * kFactor), 1e-9);
  // The factor steps up slightly at the limit, from about 28.63599 to 28.63625, and doesn't fall
  // back.
  CMatrix at88, at89;
  at88.Skew(88, 0);
  at89.Skew(89, 0);
  EXPECT_LT(at88.b, at89.b);
}

TEST(CMatrixTest, SkewBothPartsInOrder) {
  const CMatrix start(2, 0.5, -1, 3, 4, 5);
  CMatrix none = start;
  none.Skew(0, 0);
  ExpectExactly(start, none, "skew 0, 0");

  CMatrix both = start;
  // The horizontal part has to run first. Since the vertical part reads the changed a and b, the
  // reverse order would give other coefficients.
  both.Skew(20, -35);
  CMatrix steps = start;
  steps.Skew(20, 0);
  steps.Skew(0, -35);
  ExpectExactly(steps, both, "one call and two");

  // Closed form: t and u the two tangents; the vertical part reads the
  // horizontally sheared a and b.
  const double t = std::tan(20 * kFactor), u = std::tan(-35 * kFactor);
  // The horizontal shear adds t times c to a and t times d to b. With t about 0.364, a becomes
  // about 1.636 and b about 1.592, and these are the values that u multiplies below.
  const double a = 2 + t * -1, b = 0.5 + t * 3;
  ExpectMatrix(CMatrix(a, b, -1 + u * a, 3 + u * b, 4, 5), both, "closed form");
}

// Whether an inverse exists depends on a d - b c. The general case has 1 * 4 - 2 * 3 = -2, so its
// new a is 4 / -2 = -2 and its new b is -2 / -2 = 1. The quarter turn has zeros on the diagonal
// but a determinant of 1, so it must succeed.
TEST(CMatrixTest, InvertCases) {
  struct Case {
    const char* name;
    CMatrix in;
    bool ok;
    CMatrix out;
  } const cases[] = {
      {"diagonal", CMatrix(2, 0, 0, 4, 10, 20), true, CMatrix(0.5, 0, 0, 0.25, -5, -5)},
      {"general", CMatrix(1, 2, 3, 4, 5, 6), true, CMatrix(-2, 1, 1.5, -0.5, 1, -2)},
      {"quarter turn", CMatrix(0, 1, -1, 0, 5, 7), true, CMatrix(0, -1, 1, 0, -7, 5)},
      {"zero on the diagonal", CMatrix(0, 0, 0, 4, 10, 20), false, CMatrix(0, 0, 0, 4, 10, 20)},
      {"zero d", CMatrix(3, 0, 0, 0, 1, 1), false, CMatrix(3, 0, 0, 0, 1, 1)},
      {"singular", CMatrix(1, 2, 2, 4, 9, 9), false, CMatrix(1, 2, 2, 4, 9, 9)},
  };
  for (const Case& c : cases) {
    CMatrix m = c.in;
    EXPECT_EQ(c.ok, m.Invert()) << c.name;
    // In the failing rows the expected matrix equals the input: Invert returns false and leaves
    // the coefficients as they were.
    ExpectMatrix(c.out, m, c.name);
    if (c.ok) {
      // Multiplied from either side the inverse must give the identity, translation included.
      ExpectMatrix(CMatrix(), c.in * m, c.name);
      ExpectMatrix(CMatrix(), m * c.in, c.name);
    }
  }
  // Only an exact zero counts: a nearly singular matrix is inverted.
  CMatrix nearly(1, 2, 2, 4 + 1e-12, 0, 0);
  // The determinant is about 1e-12 here, which is small but not zero.
  EXPECT_TRUE(nearly.Invert());
}

TEST(CMatrixTest, ProductAppliesTheRightOperandFirst) {
  const CMatrix shift(1, 0, 0, 1, 10, 0);
  const CMatrix twice(2, 0, 0, 2, 0, 0);
  // shift o twice: (1, 1) -> (2, 2) -> (12, 2).
  const CMatrix p = shift * twice;
  ExpectExactly(CMatrix(2, 0, 0, 2, 10, 0), p, "shift * twice");
  // twice o shift: (1, 1) -> (11, 1) -> (22, 2).
  ExpectExactly(CMatrix(2, 0, 0, 2, 20, 0), twice * shift, "twice * shift");

  // The closed form on general matrices, and the same through *=.
  const CMatrix A(1, 2, 3, 4, 5, 6), M(-1, 0.5, 2, 3, -4, 7);
  // M acts first, so its pairs (a, b), (c, d) and (tx, ty) are each sent through the linear part
  // of A, and A's own translation (5, 6) is added to the last pair only.
  const CMatrix expected(M.a * 1 + M.b * 3, M.a * 2 + M.b * 4, M.c * 1 + M.d * 3, M.c * 2 + M.d * 4,
                         M.tx * 1 + M.ty * 3 + 5, M.tx * 2 + M.ty * 4 + 6);
  ExpectExactly(expected, A * M, "A * M");
  CMatrix inPlace = A;
  inPlace *= M;
  ExpectExactly(expected, inPlace, "A *= M");

  double x1 = 3, y1 = -2, x2 = 3, y2 = -2;
  // Applying M and then A must match the product: (3, -2) goes to (-11, 2.5) and then to (1.5,
  // -6), and A * M takes it there in one step.
  M.Transform(x1, y1);
  A.Transform(x1, y1);
  (A * M).Transform(x2, y2);
  EXPECT_DOUBLE_EQ(x1, x2);
  EXPECT_DOUBLE_EQ(y1, y2);
}

TEST(CMatrixTest, ScaleAndTranslate) {
  CMatrix m(0, 1, -1, 0, 5, 7);
  m.Scale(2, 3);
  ExpectExactly(CMatrix(0, 2, -3, 0, 10, 21), m, "scale 2, 3");
  // Translate adds to tx and ty and leaves the other four alone: 10 - 10 = 0 and 21 + 1 = 22.
  m.Translate(-10, 1);
  ExpectExactly(CMatrix(0, 2, -3, 0, 0, 22), m, "translate");
  // The single factor applies to the translation as well, so ty goes from 22 to 11.
  m.Scale(0.5);
  ExpectExactly(CMatrix(0, 1, -1.5, 0, 0, 11), m, "scale 0.5");
}

// A subclass that overrides only the two-factor Scale must also see uniform scaling. The using
// declaration brings back the one-argument overload, which the override would otherwise hide in
// Counting.
TEST(CMatrixTest, UniformScaleGoesThroughTheVirtualTwoFactorScale) {
  struct Counting : CMatrix {
    int calls = 0;
    void Scale(double sx, double sy) override {
      ++calls;
      CMatrix::Scale(sx, sy);
    }
    using CMatrix::Scale;
  } m;
  CMatrix& base = m;
  // Called through the base, Scale(4) has to reach the override once; writing the coefficients
  // directly would leave calls at 0.
  base.Scale(4);
  EXPECT_EQ(1, m.calls);
  ExpectExactly(CMatrix(4, 0, 0, 4, 0, 0), m, "scale 4");
}

TEST(CMatrixTest, TransformPointsAndRectangles) {
  const CMatrix m(2, 1, -1, 3, 10, 20);  // x' = 2x - y + 10, y' = x + 3y + 20
  CPoint p(1, 2);
  m.Transform(p);
  EXPECT_EQ(CPoint(10, 27), p);

  std::vector<CPoint> points{CPoint(0, 0), CPoint(1, 0), CPoint(0, 1)};
  m.Transform(points);
  EXPECT_EQ(CPoint(10, 20), points[0]);
  EXPECT_EQ(CPoint(12, 21), points[1]);
  EXPECT_EQ(CPoint(9, 23), points[2]);

  // The bounding box of the four corners (left, top) (right, top)
  // (left, bottom) (right, bottom) = (0,0) (4,0) (0,2) (4,2).
  CRect r(0, 0, 2, 4);
  // The arguments of CRect run top, left, bottom, right, so this one is 4 wide and 2 high. All
  // four corners are needed: (0, 0) and (4, 2) alone map to (10, 20) and (16, 30) and would miss
  // the left edge at 8 and the right edge at 18.
  m.Transform(r);
  EXPECT_EQ(8, r.left);    // (0, 2) -> 8
  EXPECT_EQ(18, r.right);  // (4, 0) -> 18
  EXPECT_EQ(20, r.top);    // (0, 0) -> 20
  EXPECT_EQ(30, r.bottom); // (4, 2) -> 30
}

TEST(CMatrixTest, RotatedRectangleGrowsToEncloseIt) {
  CMatrix m;
  m.Rotate(45);
  const double C = std::cos(45 * kFactor), S = std::sin(45 * kFactor);
  // x' = C x + S y, y' = -S x + C y over the corners of a 10 x 10 square.
  CRect r(0, 0, 10, 10);
  // The corner (10, 10) gives the right edge, 10 (C + S), (10, 0) the top at -10 S and (0, 10) the
  // bottom at 10 C. Width and height both grow from 10 to about 14.142, the diagonal of the
  // square.
  m.Transform(r);
  EXPECT_DOUBLE_EQ(0, r.left);
  EXPECT_DOUBLE_EQ(10 * (C + S), r.right);
  EXPECT_DOUBLE_EQ(-10 * S, r.top);
  EXPECT_DOUBLE_EQ(10 * C, r.bottom);
  EXPECT_GT(r.Width(), 14.14);
  EXPECT_GT(r.Height(), 14.14);
}

TEST(CVectorMatrixTest, FloatArraysInPlaceAndApart) {
  const CVectorMatrix m(0, 1, -1, 0, 5, 7);  // x' = -y + 5, y' = x + 7
  float xs[3] = {1, 0, -2.5f};
  float ys[3] = {2, 4, 0.5f};
  float xo[3] = {}, yo[3] = {};
  // The first pair (1, 2) gives x' = -2 + 5 = 3 and y' = 1 + 7 = 8.
  m.Transform(xs, ys, xo, yo, 3);
  EXPECT_EQ(3, xo[0]);
  EXPECT_EQ(8, yo[0]);
  EXPECT_EQ(1, xo[1]);
  EXPECT_EQ(7, yo[1]);
  EXPECT_EQ(4.5f, xo[2]);
  EXPECT_EQ(4.5f, yo[2]);

  // Outputs over the inputs: each element is read before it is written.
  m.Transform(xs, ys, xs, ys, 3);
  // This matrix swaps the axes, so y' needs the original x. If x' were stored before x had been
  // read, the first y' would be 3 + 7 = 10 instead of 8.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(xo[i], xs[i]);
    EXPECT_EQ(yo[i], ys[i]);
  }

  // Computed in double precision, rounded to float once.
  const CVectorMatrix third(1.0 / 3, 0, 0, 1.0 / 3, 0.1, 0.2);
  float x = 1, y = 2;
  third.Transform(&x, &y, &x, &y, 1);
  EXPECT_EQ(static_cast<float>(1.0 / 3 + 0.1), x);
  EXPECT_EQ(static_cast<float>(2.0 / 3 + 0.2), y);

  float keepX = 9, keepY = 9;
  // A count of zero or below touches no element, so both values keep their 9.
  m.Transform(&keepX, &keepY, &keepX, &keepY, 0);
  m.Transform(&keepX, &keepY, &keepX, &keepY, -5);
  EXPECT_EQ(9, keepX);
  EXPECT_EQ(9, keepY);
}

TEST(CVectorMatrixTest, AgreesWithTheMatrixAndDetectsALinearPart) {
  const CMatrix base(1.5, -0.25, 0.75, 2, -3, 4);
  const CVectorMatrix v(base);
  const CMatrix& asBase = v;
  CRect r1(1, 2, 3, 5), r2 = r1;
  // Both copies of the rectangle must agree without tolerance, with CVectorMatrix used through a
  // reference to its base class.
  base.Transform(r1);
  asBase.Transform(r2);
  EXPECT_EQ(r1.top, r2.top);
  EXPECT_EQ(r1.left, r2.left);
  EXPECT_EQ(r1.bottom, r2.bottom);
  EXPECT_EQ(r1.right, r2.right);
  std::vector<CPoint> pts{CPoint(1, 1), CPoint(-2, 3)}, pts2 = pts;
  base.Transform(pts);
  asBase.Transform(pts2);
  EXPECT_EQ(pts[0], pts2[0]);
  EXPECT_EQ(pts[1], pts2[1]);

  struct Case {
    CMatrix m;
    bool present;
  } const cases[] = {
      {CMatrix(), false},
      {CMatrix(1, 0, 0, 1, 100, -50), false},
      {CMatrix(2, 0, 0, 1, 0, 0), true},
      {CMatrix(1, 0.001, 0, 1, 0, 0), true},
      {CMatrix(1, 0, -1, 1, 0, 0), true},
      {CMatrix(1, 0, 0, -1, 0, 0), true},
  };
  // Only a, b, c and d decide: a pure translation counts as having no linear part, while a shear
  // of 0.001 or a mirrored axis counts as one.
  for (const Case& c : cases) EXPECT_EQ(c.present, CVectorMatrix(c.m).AffineTransformationIsPresent());
}

TEST(CMatrixStream, SixDoublesByteForByte) {
  const CMatrix m(1, 0, -2, 0.5, 3.25, -1);
  LDataStream big(48, LStream::kBigEndian);
  big << m;
  // Six doubles of 8 bytes fill the 48 exactly, so nothing else is written around the
  // coefficients.
  ASSERT_EQ(48, big.GetMarker());
  const auto* p = static_cast<const unsigned char*>(big.GetBuffer());
  EXPECT_EQ(BigEndianBytes({1, 0, -2, 0.5, 3.25, -1}), std::vector<unsigned char>(p, p + 48));
  EXPECT_EQ(0x3F, p[0]);
  EXPECT_EQ(0xF0, p[1]);

  LDataStream little(48, LStream::kLittleEndian);
  little << m;
  const auto* q = static_cast<const unsigned char*>(little.GetBuffer());
  // The byte order is reversed within each double, while the coefficients keep their order: p[8],
  // the first byte of b, appears as q[15].
  for (int value = 0; value < 6; ++value)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[value * 8 + i], q[value * 8 + 7 - i]);

  for (LDataStream* s : {&big, &little}) {
    // Writing left the marker at the end, so it must go back to the start before the matrix can be
    // read.
    s->SetMarker(0, LStream::kFromStart);
    CVectorMatrix back;
    *s >> back;
    EXPECT_EQ(m, back);
  }

  LDataStream shortStream(40, LStream::kBigEndian);
  CMatrix lost;
  // Forty bytes hold only five doubles, so the read of the sixth coefficient must throw.
  EXPECT_THROW(shortStream >> lost, LStream::ReadDataException);
}

TEST(DegreesToRadiansTest, UsesTheHostPi) {
  EXPECT_EQ(std::numbers::pi, pi);
  EXPECT_EQ(std::numbers::pi, DegreesToRadians(180));
  EXPECT_EQ(-90 * std::numbers::pi / 180, DegreesToRadians(-90));
  EXPECT_EQ(0, DegreesToRadians(0));
  // The value is read at each call, so a host that exports its own pi is
  // followed (and the shortened factor of Rotate is not used).
  const double saved = pi;
  // pi is a writable global shared by the whole test program, so the saved value has to be put
  // back. The check in between isn't fatal, so a failure there doesn't skip the restore.
  pi = 3;
  EXPECT_EQ(3, DegreesToRadians(180));
  pi = saved;
  // Rotate's factor gives 1.570796 for 90 degrees, while the host value gives about 1.5707963.
  EXPECT_NE(90 * kFactor, DegreesToRadians(90));
}
