/*
 * Owns one QuickDraw region handle and changes its contents in place, so the handle stays the same
 * for the object's whole life. Set operations, offsets and mapping go straight to that handle.
 * Path steps only collect in mPath, and Close replays them in order between OpenRgn and CloseRgn,
 * which writes the resulting shape into the handle. Each step relies on the port's pen position
 * left by the step before it.
 */
#include "foundation/CRegion.h"

#include <cmath>

namespace {

// A coordinate truncated toward zero and kept in 16 bits (its low 16 bits
// when outside the 16-bit range; NaN and infinities give 0).
SInt16 To16(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::fmod(std::trunc(v), 65536.0);
  // Brings a negative remainder into the unsigned range before the integer conversion: -1 becomes
  // 65535, which reads back as -1 in 16 bits, while 40000 comes out as -25536.
  if (t < 0) t += 65536.0;
  return SInt16(uint16_t(uint32_t(t)));
}

// Truncated toward zero, for comparisons with the last point drawn.
double Trunc(double v) { return std::isfinite(v) ? std::trunc(v) : 0.0; }

}  // namespace

CRegion::CRegionOpcode::~CRegionOpcode() = default;

void CRegion::CRegionMoveTo::Execute(OpaqueGrafPtr*) const { ::MoveTo(To16(mX), To16(mY)); }

void CRegion::CRegionLineTo::Execute(OpaqueGrafPtr*) const { ::LineTo(To16(mX), To16(mY)); }

void CRegion::CRegionCurveTo::Execute(OpaqueGrafPtr*) const {
  // A count of zero would divide by zero below; such a curve leaves the pen where it is.
  if (mSteps <= 0) return;
  // The start point is read during replay, so it is the whole-number position where the previous
  // step ended.
  Point pen;
  GetPen(&pen);
  const double p0x = pen.h, p0y = pen.v;
  const double p1x = mC1.x, p1y = mC1.y, p2x = mC2.x, p2y = mC2.y, p3x = mEnd.x, p3y = mEnd.y;
  // Polynomial coefficients of the cubic, per coordinate.
  const double a3x = 3 * p1x - p0x - 3 * p2x + p3x, a3y = 3 * p1y - p0y - 3 * p2y + p3y;
  const double a2x = 3 * p0x - 6 * p1x + 3 * p2x, a2y = 3 * p0y - 6 * p1y + 3 * p2y;
  const double a1x = 3 * p1x - 3 * p0x, a1y = 3 * p1y - 3 * p0y;
  const double g = 1.0 / double(mSteps), g2 = g * g, g3 = g2 * g;
  // Forward differences at the parameters 0, g, 2g ... 1.
  double d1x = a3x * g3 + a2x * g2 + a1x * g, d1y = a3y * g3 + a2y * g2 + a1y * g;
  // With one coordinate running 0, 0, 0, 8 in 2 steps, the differences start at 1, 6 and 6, and
  // the points come out as 0, 1 and 8.
  double d2x = 2 * a2x * g2 + 6 * a3x * g3, d2y = 2 * a2y * g2 + 6 * a3y * g3;
  const double d3x = 6 * a3x * g3, d3y = 6 * a3y * g3;
  double qx = p0x, qy = p0y;
  double lx = Trunc(p0x), ly = Trunc(p0y);
  auto drawIfMoved = [&] {
    // The first call draws nothing, because the point still equals the pen position.
    if (qx != lx || qy != ly) {
      ::LineTo(To16(qx), To16(qy));
      lx = Trunc(qx);
      ly = Trunc(qy);
    }
  };
  for (SInt32 i = 0; i < mSteps; ++i) {
    drawIfMoved();
    // Lowest order first: each value must advance by the old value of the next difference.
    qx += d1x;
    qy += d1y;
    d1x += d2x;
    d1y += d2y;
    d2x += d3x;
    d2y += d3y;
  }
  // The loop draws before it advances, so the end point is still due here.
  drawIfMoved();
}

CRegion::CRegion() : mRegion(NewRgn()) {}

// A null handle gives an empty region.
CRegion::CRegion(OpaqueRgnHandle* const& rgn) : mRegion(NewRgn()) {
  if (mRegion && rgn) CopyRgn(rgn, mRegion);
}

CRegion::CRegion(const CRegion& other) : mRegion(NewRgn()) {
  if (mRegion && other.mRegion) CopyRgn(other.mRegion, mRegion);
}

CRegion::CRegion(const CRect& r) : mRegion(NewRgn()) {
  if (mRegion) RectRgn(mRegion, static_cast<const Rect*>(r));
}

CRegion::~CRegion() {
  if (mRegion) DisposeRgn(mRegion);
  ClearPath();
}

// Neither object's recorded path is touched.
CRegion& CRegion::operator=(const CRegion& other) {
  if (this != &other && mRegion && other.mRegion) CopyRgn(other.mRegion, mRegion);
  return *this;
}

CRegion& CRegion::operator+=(const CRegion& other) {
  UnionRgn(mRegion, other.mRegion, mRegion);
  return *this;
}

CRegion& CRegion::operator|=(const CRegion& other) {
  UnionRgn(mRegion, other.mRegion, mRegion);
  return *this;
}

CRegion& CRegion::operator-=(const CRegion& other) {
  DiffRgn(mRegion, other.mRegion, mRegion);
  return *this;
}

CRegion& CRegion::operator&=(const CRegion& other) {
  SectRgn(mRegion, other.mRegion, mRegion);
  return *this;
}

CRegion& CRegion::operator^=(const CRegion& other) {
  XorRgn(mRegion, other.mRegion, mRegion);
  return *this;
}

bool CRegion::IsEmpty() const { return EmptyRgn(mRegion); }

bool CRegion::Contains(const CPoint& p) const { return PtInRgn(static_cast<const Point&>(p), mRegion); }

bool CRegion::Intersects(const CRect& r) const { return RectInRgn(static_cast<const Rect*>(r), mRegion); }

void CRegion::GetBoundsRect(CRect& r) const {
  Rect b;
  GetRegionBounds(mRegion, &b);
  r = CRect(b);
}

double CRegion::Width() const {
  CRect b;
  GetBoundsRect(b);
  return b.Width();
}

double CRegion::Height() const {
  CRect b;
  GetBoundsRect(b);
  return b.Height();
}

void CRegion::Offset(double dx, double dy) { OffsetRgn(mRegion, To16(dx), To16(dy)); }

void CRegion::SetBoundsRect(const CRect& r) {
  CRect current;
  GetBoundsRect(current);
  // Bounds are whole numbers, so an r with a right edge of 10.5 is never equal and goes on to
  // MapRgn.
  if (current == r) return;
  const Rect src = static_cast<const Rect&>(current);
  const Rect dst = static_cast<const Rect&>(r);
  MapRgn(mRegion, &src, &dst);
}

void CRegion::Open() {
  SetEmptyRgn(mRegion);
  ClearPath();
}

void CRegion::MoveTo(double x, double y) { mPath.push_back(std::make_unique<CRegionMoveTo>(x, y)); }

void CRegion::LineTo(double x, double y) { mPath.push_back(std::make_unique<CRegionLineTo>(x, y)); }

void CRegion::CurveTo(const CPoint& c1, const CPoint& c2, const CPoint& end, SInt32 steps) {
  mPath.push_back(std::make_unique<CRegionCurveTo>(steps, c1, c2, end));
}

// Without recorded steps the region keeps its shape, so a second Close in a row changes nothing.
void CRegion::Close() {
  if (mPath.empty()) return;
  GrafPtr port;
  GetPort(&port);
  OpenRgn();
  for (auto& step : mPath) {
    step->Execute(port);
    step.reset();
  }
  CloseRgn(mRegion);
  mPath.clear();
}

void CRegion::ClearPath() { mPath.clear(); }
