/*
 * Maps points, boxes and coordinate arrays through six affine coefficients, and edits, inverts and
 * combines those coefficients. The edits accumulate, so order matters: Translate then Rotate turns
 * the offset too, Rotate then Translate does not. Points and boxes all end in the scalar
 * Transform, called by its class name so that no override steps in; only the float-array form
 * repeats the arithmetic itself. Comparisons are exact, with no tolerance for rounding.
 */
#include "foundation/CMatrix.h"

#include <algorithm>
#include <cmath>

#include "foundation/CException.h"
#include "foundation/LStream.h"

extern "C" {
double pi = 3.14159265358979323846;
}

namespace {

// Degrees to radians as rotation and skew do it: 3.141592 / 180, a
// shortened pi, kept so that stored transforms give the same results.
constexpr double kDegreeFactor = 0.01745328888888889;

// Skew factors are held at the tangent of a little over 88 degrees.
constexpr double kSkewLimitDegrees = 88.0;
constexpr double kSkewLimitFactor = 28.63625328;

// Past 90 degrees the tangent changes sign, so without the limits a skew of 100 would give about
// -5.67 instead of 28.636.
double SkewFactor(double degrees) {
  if (degrees < -kSkewLimitDegrees) return -kSkewLimitFactor;
  if (degrees > kSkewLimitDegrees) return kSkewLimitFactor;
  return std::tan(degrees * kDegreeFactor);
}

}  // namespace

CMatrix::CMatrix() : a(1), b(0), c(0), d(1), tx(0), ty(0) {}

CMatrix::CMatrix(double inA, double inB, double inC, double inD, double inTx, double inTy)
    : a(inA), b(inB), c(inC), d(inD), tx(inTx), ty(inTy) {}

CMatrix::~CMatrix() = default;

void CMatrix::read(LStream& in) { in >> a >> b >> c >> d >> tx >> ty; }

void CMatrix::write(LStream& out) const { out << a << b << c << d << tx << ty; }

void CMatrix::Scale(double s) { Scale(s, s); }

// The translation is scaled by output axis, not by the linear part: tx = 5 with sx = 2 becomes 10,
// even in a rotated matrix.
void CMatrix::Scale(double sx, double sy) {
  a *= sx;
  b *= sx;
  c *= sy;
  d *= sy;
  tx *= sx;
  ty *= sy;
}

bool CMatrix::Invert() {
  // Without cross terms each axis inverts alone: a = 2, tx = 6 gives a = 0.5, tx = -3.
  if (b == 0 && c == 0) {
    if (a == 0 || d == 0) return false;
    const double ia = 1 / a;
    const double id = 1 / d;
    a = ia;
    b = 0;
    c = 0;
    d = id;
    tx = -ia * tx;
    ty = -id * ty;
    return true;
  }
  const double det = a * d - c * b;
  if (det == 0) return false;
  const double na = d / det;
  const double nb = -b / det;
  const double nc = -c / det;
  const double nd = a / det;
  // The new translation needs the inverted linear part but the old tx and ty, hence the locals.
  const double ntx = -(tx * na + ty * nc);
  const double nty = -(tx * nb + ty * nd);
  a = na;
  b = nb;
  c = nc;
  d = nd;
  tx = ntx;
  ty = nty;
  return true;
}

// Positive angles take (1, 0) towards (0, -1). Because of the shortened factor, a turn of 360
// degrees leaves tiny cross terms, and IsIdentity then answers false.
void CMatrix::Rotate(double degrees) {
  const double theta = degrees * kDegreeFactor;
  const double cs = std::cos(theta);
  const double sn = std::sin(theta);
  auto rotate = [cs, sn](double& p, double& q) {
    const double np = cs * p + sn * q;
    const double nq = -sn * p + cs * q;
    p = np;
    q = nq;
  };
  rotate(a, b);
  rotate(c, d);
  rotate(tx, ty);
}

void CMatrix::Skew(double hDegrees, double vDegrees) {
  if (hDegrees != 0) {
    const double t = SkewFactor(hDegrees);
    a += t * c;
    b += t * d;
  }
  if (vDegrees != 0) {
    // Reads the a and b that the horizontal part produced.
    const double u = SkewFactor(vDegrees);
    // From the identity, 45 and 45 degrees give about a = 1, b = 1, then c = 1, d = 2.
    c += u * a;
    d += u * b;
  }
}

void CMatrix::Translate(double dx, double dy) {
  tx += dx;
  ty += dy;
}

void CMatrix::Transform(double& x, double& y) const {
  // Both results are computed before either is stored, since ny still needs the old x.
  const double nx = a * x + c * y + tx;
  const double ny = b * x + d * y + ty;
  x = nx;
  y = ny;
}

void CMatrix::Transform(CPoint& p) const { CMatrix::Transform(p.x, p.y); }

void CMatrix::Transform(std::vector<CPoint>& points) const {
  for (CPoint& p : points) CMatrix::Transform(p.x, p.y);
}

void CMatrix::Transform(CRect& r) const {
  double xs[4] = {r.left, r.right, r.left, r.right};
  double ys[4] = {r.top, r.top, r.bottom, r.bottom};
  for (int i = 0; i < 4; ++i) CMatrix::Transform(xs[i], ys[i]);
  // Taking extremes keeps the edges ordered even when a negative scale or a rotation swaps
  // corners.
  r.left = *std::min_element(xs, xs + 4);
  r.right = *std::max_element(xs, xs + 4);
  r.top = *std::min_element(ys, ys + 4);
  r.bottom = *std::max_element(ys, ys + 4);
}

bool CMatrix::IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }

void CMatrix::ResetToIdentity() {
  a = 1;
  b = 0;
  c = 0;
  d = 1;
  tx = 0;
  ty = 0;
}

double& CMatrix::operator[](SInt32 i) {
  return const_cast<double&>(static_cast<const CMatrix&>(*this)[i]);
}

const double& CMatrix::operator[](SInt32 i) const {
  switch (i) {
    case 0: return a;
    case 1: return b;
    case 2: return c;
    case 3: return d;
    case 4: return tx;
    case 5: return ty;
    default: throw CException("CMatrix::operator [] index out of range", 0);
  }
}

bool CMatrix::operator==(const CMatrix& m) const {
  return a == m.a && b == m.b && c == m.c && d == m.d && tx == m.tx && ty == m.ty;
}

CMatrix CMatrix::operator*(const CMatrix& m) const {
  // With this doubling and m moving x by 3, tx becomes 6; with the operands exchanged it is 3.
  return CMatrix(m.a * a + m.b * c, m.a * b + m.b * d, m.c * a + m.d * c, m.c * b + m.d * d,
                 m.tx * a + m.ty * c + tx, m.tx * b + m.ty * d + ty);
}

CMatrix& CMatrix::operator*=(const CMatrix& m) {
  // The whole product exists before any member changes, so m may be this matrix itself.
  const CMatrix product = *this * m;
  a = product.a;
  b = product.b;
  c = product.c;
  d = product.d;
  tx = product.tx;
  ty = product.ty;
  return *this;
}

CVectorMatrix::~CVectorMatrix() = default;

void CVectorMatrix::Transform(CRect& r) const { CMatrix::Transform(r); }

void CVectorMatrix::Transform(CPoint& p) const { CMatrix::Transform(p); }

void CVectorMatrix::Transform(double& x, double& y) const { CMatrix::Transform(x, y); }

void CVectorMatrix::Transform(std::vector<CPoint>& points) const { CMatrix::Transform(points); }

void CVectorMatrix::Transform(float* xs, float* ys, float* xOut, float* yOut, SInt32 n) const {
  for (SInt32 i = 0; i < n; ++i) {
    const double x = xs[i];
    const double y = ys[i];
    xOut[i] = static_cast<float>(a * x + c * y + tx);
    yOut[i] = static_cast<float>(b * x + d * y + ty);
  }
}

bool CVectorMatrix::AffineTransformationIsPresent() const { return !(a == 1 && b == 0 && c == 0 && d == 1); }

// Changing pi affects this function only; Rotate and Skew use their own constant.
double DegreesToRadians(SInt32 degrees) { return degrees * pi / 180; }
