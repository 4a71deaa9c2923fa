// Path geometry: bounds, offsetting and transforming, areas, winding, the
// nearest point on a path, straightness and rectangle tests, ordering of
// contours and the circle.  Every point of a contour except its start point
// is stored relative to the start point; each routine adds it back where it
// needs absolute positions.
#include <algorithm>
#include <cmath>

#include "foundation/CException.h"
#include "paths/CPath.h"

namespace {

// Both sides of an axis are tested independently, without else, because from the inverted
// rectangle of EmptyBounds the first point has to set left and right, and top and bottom, at once.
void Extend(CRect& r, double x, double y) {
  if (x < r.left) r.left = x;
  if (x > r.right) r.right = x;
  if (y < r.top) r.top = y;
  if (y > r.bottom) r.bottom = y;
}

// The rectangle is inverted on purpose: any ordinary point is below the huge left and above the
// negative huge right, so the first Extend collapses it onto that point. A result with left
// greater than right therefore means that no point was added.
CRect EmptyBounds() { return CRect(kPathHuge, kPathHuge, -kPathHuge, -kPathHuge); }

}  // namespace

// ---------------------------------------------------------------------------
// Bounds

void Segment::AddToBounds(CRect& r) const {
  // Control points are added as well as end points, so the result encloses the control polygon and
  // can be larger than the curve itself. Coordinates stay relative to the contour's start; the
  // start point adds nothing because it is the one absolute point.
  switch (mType) {
    case kLine:
      Extend(r, X0(), Y0());
      break;
    case kCubicCurve:
      Extend(r, X0(), Y0());
      Extend(r, X1(), Y1());
      Extend(r, X2(), Y2());
      break;
    case kQuadCurve:
      Extend(r, X0(), Y0());
      Extend(r, X1(), Y1());
      break;
    case kStartPoint:
      break;
    default:
      throw CException("unsupported segment type", -1);
  }
}

void Segment::Bounds(double x, double y, CRect& r) const {
  r = EmptyBounds();
  // The segment does not store where it begins, so the caller passes that point, in the same frame
  // as the stored points.
  Extend(r, x, y);
  const SInt32 n = (mType == kStartPoint) ? 0 : NumPointsStored();
  for (SInt32 k = 0; k < n; ++k) {
    const CPoint p = (*this)[k];
    Extend(r, p.x, p.y);
  }
}

void Contour::Bounds(CRect& r) const {
  // r is accumulated into, not reset: what it holds on entry counts as contour-relative and is
  // shifted with the rest below. The caller chooses the seed, an inverted rectangle for the
  // segment points alone or a zero rectangle to take in the start point too.
  for (const Segment& s : mSegments) s.AddToBounds(r);
  double sx = 0, sy = 0;
  StartPoint(sx, sy);
  r.left += sx;
  r.right += sx;
  r.top += sy;
  r.bottom += sy;
}

void Contour::GetBounds(CRect& r) const {
  // A closed contour answers from the cached mBounds, an open one walks its segments each time.
  // Code that moves the points of a closed contour must call RecomputeBounds afterwards, as Offset
  // and Transform do, or the old rectangle is returned.
  if (mClosed)
    r = mBounds;
  else
    Bounds(r);
}

void Contour::RecomputeBounds() {
  CRect r = EmptyBounds();
  Bounds(r);
  mBounds = r;
}

void CPath::Bounds(CRect& r) const {
  r = EmptyBounds();
  for (const auto& c : mContours) {
    // The zero rectangle matters for open contours: relative (0, 0) is the start point, so it is
    // included. With the start at (10, 20) and one line to relative (5, -3), the seed grows to x
    // 0..5 and y -3..0, and the shift gives x 10..15 and y 17..20.
    CRect cr(0, 0, 0, 0);
    c->GetBounds(cr);
    r.top = std::min(r.top, cr.top);
    r.left = std::min(r.left, cr.left);
    r.bottom = std::max(r.bottom, cr.bottom);
    r.right = std::max(r.right, cr.right);
  }
}

void CPath::GetBounds(double& top, double& left, double& bottom, double& right) {
  CRect r;
  Bounds(r);
  top = r.top;
  left = r.left;
  bottom = r.bottom;
  right = r.right;
}

void CPath::GetContourBounds(SInt32 n, CRect& r) const {
  // An index out of range leaves r untouched. Otherwise r is extended from what the caller put in
  // it, as in Contour::Bounds.
  if (n < 0 || n >= GetNumContours()) return;
  mContours[size_t(n)]->Bounds(r);
}

CRect CPath::AbsoluteBounds() const {
  CRect r;
  Bounds(r);
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// ---------------------------------------------------------------------------
// Moving and transforming

void Segment::Offset(double dx, double dy) {
  // The coordinates live in the contour's vertex array and the segment holds only indices into it,
  // so a segment without a contour has nothing to move.
  if (!mContour) return;
  const SInt32 n = NumPointsStored();
  if (n >= 1) mContour->offsetVertex(mV0, dx, dy);
  if (n >= 2) mContour->offsetVertex(mV1, dx, dy);
  if (n >= 3) mContour->offsetVertex(mV2, dx, dy);
}

// (sx, sy) is the contour's start before the transform and (nx, ny) the start after it. Each point
// is made absolute with the old start, mapped, and made relative again with the new one; control
// points need no special treatment.
void Segment::Transform(const CMatrix& m, double sx, double sy, double nx, double ny) {
  if (!mContour) return;
  const SInt32 n = NumPointsStored();
  const UInt16 idx[3] = {mV0, mV1, mV2};
  for (SInt32 k = 0; k < n; ++k) {
    // Index slots that are unused or point past the vertex array are skipped, so they are never
    // dereferenced.
    if (idx[k] == kNoVertex || idx[k] >= mContour->mVertices.size()) continue;
    CPoint& p = mContour->mVertices[idx[k]];
    double x = p.x + sx, y = p.y + sy;
    m.Transform(x, y);
    p.x = x - nx;
    p.y = y - ny;
  }
}

void Contour::Offset(double dx, double dy) {
  if (mSegments.empty()) return;
  // Moving the start point moves the whole contour, because the other points are relative to it.
  // Offsetting every segment would shift those points twice.
  mSegments.front().Offset(dx, dy);
  RecomputeBounds();
}

void Contour::Transform(const CMatrix& m) {
  if (mSegments.empty()) return;
  double sx = 0, sy = 0;
  // The old start has to be read before the first segment is transformed, since the remaining
  // points are still relative to it.
  StartPoint(sx, sy);
  Segment& first = mSegments.front();
  if (first.Type() == kStartPoint) {
    // The start point is already absolute, so both origins are passed as zero.
    first.Transform(m, 0, 0, 0, 0);
  }
  double nx = 0, ny = 0;
  if (first.Type() == kStartPoint) {
    // This second read gives the start after the mapping, the origin that the remaining points are
    // rebased on.
    StartPoint(nx, ny);
  } else {
    // A contour without a start point has its origin at (0, 0).
    sx = sy = 0;
    m.Transform(nx, ny);
  }
  // The loop begins at 1 when there is a start point, which has been transformed above and must
  // not be mapped a second time.
  for (size_t i = (first.Type() == kStartPoint) ? 1 : 0; i < mSegments.size(); ++i)
    mSegments[i].Transform(m, sx, sy, nx, ny);
  RecomputeBounds();
}

void CPath::Offset(double dx, double dy) {
  mStartX += dx;
  mStartY += dy;
  for (auto& c : mContours) c->Offset(dx, dy);
}

void CPath::Transform(const CMatrix& m) {
  for (auto& c : mContours) c->Transform(m);
}

void CPath::Scale(double sx, double sy) {
  CMatrix m;
  m.Scale(sx, sy);
  Transform(m);
}

void CPath::Rotate(double degrees) {
  CRect r;
  Bounds(r);
  const double cx = r.Width() / 2;
  const double cy = r.Height() / 2;
  CMatrix m;
  m.Translate(-cx, -cy);
  m.Rotate(degrees);
  m.Translate(cx, cy);
  Transform(m);
}

// ---------------------------------------------------------------------------
// Areas and winding

double BezArea(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3, SInt32 n) {
  // The curve is replaced by n chords, and the cross products of successive points are summed. The
  // result is twice the signed area swept as seen from the origin; Contour::Area does the halving.
  if (n < 1) return 0;
  // These are the power-basis coefficients: B(t) = a t^3 + b t^2 + c t + P0.
  const double ax = -x0 + 3 * x1 - 3 * x2 + x3, ay = -y0 + 3 * y1 - 3 * y2 + y3;
  const double bx = 3 * x0 - 6 * x1 + 3 * x2, by = 3 * y0 - 6 * y1 + 3 * y2;
  const double cx = 3 * x1 - 3 * x0, cy = 3 * y1 - 3 * y0;
  const double h = 1.0 / n, h2 = h * h, h3 = h2 * h;
  // Forward differences step the cubic with additions only. For x = t^3 and h = 1 they start as d1
  // = 1, d2 = 6, d3 = 6, and the loop yields 1, 8, 27.
  double d1x = ax * h3 + bx * h2 + cx * h, d1y = ay * h3 + by * h2 + cy * h;
  double d2x = 6 * ax * h3 + 2 * bx * h2, d2y = 6 * ay * h3 + 2 * by * h2;
  const double d3x = 6 * ax * h3, d3y = 6 * ay * h3;
  double px = x0, py = y0;
  double sum = 0;
  for (SInt32 k = 0; k < n; ++k) {
    const double qx = px + d1x, qy = py + d1y;
    sum += px * qy - py * qx;
    px = qx;
    py = qy;
    // The order matters: d1 must take the old d2 before d2 takes d3, or each step would use the
    // difference of the following one.
    d1x += d2x;
    d1y += d2y;
    d2x += d3x;
    d2y += d3y;
  }
  return sum;
}

double Segment::Area(double& px, double& py) const {
  // px and py are the running point, read as the segment's beginning and left at its end for the
  // next call. A segment without points adds 0 and leaves them alone.
  if (mType == kUndefined || NumPointsStored() == 0) return 0;
  double xe = 0, ye = 0;
  EndPoint(xe, ye);
  // Curves are measured by their chord here. The value is twice the signed area of the triangle
  // formed with the contour's start, which is the origin of this frame.
  const double a = px * ye - py * xe;
  px = xe;
  py = ye;
  return a;
}

double Segment::FineArea(double& px, double& py) const {
  // Only cubics are refined, with four chords; quadratics and lines go through Area.
  if (mType != kCubicCurve) return Area(px, py);
  const double a = BezArea(px, py, X0(), Y0(), X1(), Y1(), X2(), Y2(), 4);
  px = X2();
  py = Y2();
  return a;
}

double Contour::Area() const {
  // Relative to itself the start point is (0, 0), so the walk begins there. The side back to the
  // start would have a zero cross product, so an open contour is measured as if it were closed.
  double px = 0, py = 0, sum = 0;
  // With few segments chords can lose the whole area: two curves, one out and one back, have
  // chords that cancel to 0. The count includes the start point, so at most four segments take the
  // finer path.
  const bool fine = mSegments.size() < 5;
  for (size_t i = 1; i < mSegments.size(); ++i) {
    const Segment& s = mSegments[i];
    if (s.Type() == kStartPoint) continue;
    sum += fine ? s.FineArea(px, py) : s.Area(px, py);
  }
  // The sign depends on the direction of travel; SortContours takes the absolute value.
  return sum / 2;
}

double Segment::dx(double x) const {
  if (mType == kStartPoint || mType == kUndefined || NumPointsStored() == 0)
    throw CException("cannot call dx on undefined/starting point", -1);
  double xe = 0, ye = 0;
  EndPoint(xe, ye);
  return xe - x;
}

double Segment::height(double y) const {
  if (mType == kStartPoint || mType == kUndefined || NumPointsStored() == 0)
    throw CException("cannot call height on undefined/starting point", -1);
  double xe = 0, ye = 0;
  EndPoint(xe, ye);
  // This is a sum, not a difference: multiplied by dx it gives twice the area of the trapezoid
  // between the side and the x axis, as CalcWinding needs.
  return ye + y;
}

void Contour::CalcWinding() {
  // Fewer than three segments, the start point included, enclose no polygon and get the separate
  // value 3.
  if (mSegments.size() < 3) {
    mWinding = 3;
    return;
  }
  double px = 0, py = 0, sum = 0;
  for (size_t i = 1; i < mSegments.size(); ++i) {
    const Segment& s = mSegments[i];
    if (s.Type() == kStartPoint || s.Type() == kUndefined) continue;
    // For the square (0,0), (10,0), (10,10), (0,10) and back, the only nonzero term is the third
    // side, -10 * 20 = -200, which gives winding 2. The opposite direction gives +200 and winding
    // 1, and a sum of exactly 0 also counts as 1.
    sum += s.dx(px) * s.height(py);
    s.EndPoint(px, py);
  }
  mWinding = (sum < 0) ? 2 : 1;
}

SInt32 Contour::GetWinding() {
  // Zero means not yet computed. CalcWinding stores 1, 2 or 3, so the work is done once while the
  // value stays set.
  if (mWinding == 0) CalcWinding();
  return mWinding;
}

void CPath::CalcContourWinding() {
  for (auto& c : mContours) c->GetWinding();
}

// ---------------------------------------------------------------------------
// Nearest point on a cubic (the root-finding method of Schneider, Graphics
// Gems 1990): the parameters where (B(t) - P) . B'(t) vanishes are the roots
// of a fifth-degree Bezier polynomial, found by recursive subdivision.

namespace {

constexpr int kMaxDepth = 64;
// After kMaxDepth halvings the parameter interval is 2^-64 wide, and half of that is this
// tolerance, so both ways of ending the search are about equally precise.
const double kEpsilon = std::ldexp(1.0, -(kMaxDepth + 1));

// De Casteljau's construction: row i of the table interpolates row i - 1, and the last entry is
// the point at t. The table limits the degree to 5. left and right may be null; otherwise each
// needs room for degree + 1 points.
CPoint BezierCurve(const CPoint* V, int degree, double t, CPoint* left, CPoint* right) {
  CPoint temp[6][6];
  for (int j = 0; j <= degree; ++j) temp[0][j] = V[j];
  for (int i = 1; i <= degree; ++i) {
    for (int j = 0; j <= degree - i; ++j) {
      temp[i][j].x = (1.0 - t) * temp[i - 1][j].x + t * temp[i - 1][j + 1].x;
      temp[i][j].y = (1.0 - t) * temp[i - 1][j].y + t * temp[i - 1][j + 1].y;
    }
  }
  // The first column of the table holds the control points of the part before t and the diagonal
  // those of the part after it. Both parts share the point at t.
  if (left)
    for (int j = 0; j <= degree; ++j) left[j] = temp[j][0];
  if (right)
    for (int j = 0; j <= degree; ++j) right[j] = temp[degree - j][j];
  return temp[degree][0];
}

void ConvertToBezierForm(double px, double py, const CPoint* V, CPoint* W) {
  // Entry [j][i] is C(2,j) * C(3,i) / C(5,i+j), the weight that arises when a quadratic and a
  // cubic Bernstein polynomial are multiplied; for j = 1, i = 1 it is 2 * 3 / 10 = 0.6.
  static const double z[3][4] = {{1.0, 0.6, 0.3, 0.1}, {0.4, 0.6, 0.6, 0.4}, {0.1, 0.3, 0.6, 1.0}};
  CPoint c[4], d[3];
  // c holds the curve relative to the point P, and d the control points of its derivative, a
  // quadratic. The table below holds all their dot products.
  for (int i = 0; i <= 3; ++i) c[i] = CPoint(V[i].x - px, V[i].y - py);
  for (int i = 0; i <= 2; ++i) d[i] = CPoint((V[i + 1].x - V[i].x) * 3.0, (V[i + 1].y - V[i].y) * 3.0);
  double cdTable[3][4];
  for (int row = 0; row <= 2; ++row)
    for (int column = 0; column <= 3; ++column)
      cdTable[row][column] = d[row].x * c[column].x + d[row].y * c[column].y;
  // Evenly spaced x values make the x coordinate of the polynomial's graph equal to t. Subdivision
  // keeps this, so an x found in any part is directly a parameter of the original curve.
  for (int i = 0; i <= 5; ++i) W[i] = CPoint(double(i) / 5, 0.0);
  const int n = 3, m = 2;
  for (int k = 0; k <= n + m; ++k) {
    // The limits keep i within 0..3 and j = k - i within 0..2. For k = 4, i runs from 2 to 3,
    // paired with j = 2 and 1.
    const int lb = std::max(0, k - m);
    const int ub = std::min(k, n);
    for (int i = lb; i <= ub; ++i) {
      const int j = k - i;
      W[i + j].y += cdTable[j][i] * z[j][i];
    }
  }
}

int CrossingCount(const CPoint* V, int degree) {
  int n = 0;
  // The number of sign changes of the control values is an upper bound for the number of roots.
  // Zero counts as positive, consistently here and in the loop.
  int sign = V[0].y < 0 ? -1 : 1;
  int oldSign = sign;
  for (int i = 1; i <= degree; ++i) {
    sign = V[i].y < 0 ? -1 : 1;
    if (sign != oldSign) ++n;
    oldSign = sign;
  }
  return n;
}

bool ControlPolygonFlatEnough(const CPoint* V, int degree) {
  const double a = V[0].y - V[degree].y;
  const double b = V[degree].x - V[0].x;
  const double c = V[0].x * V[degree].y - V[degree].x * V[0].y;
  const double abSquared = a * a + b * b;
  // The chord has no length, so there is no line to measure against and no division is possible.
  if (abSquared == 0) return true;
  double maxAbove = 0, maxBelow = 0;
  for (int i = 1; i < degree; ++i) {
    double distance = a * V[i].x + b * V[i].y + c;
    // The value is the squared distance from the chord with the side kept as its sign, so the
    // extremes above and below can be tracked separately.
    distance = (distance > 0) ? (distance * distance) / abSquared : -(distance * distance) / abSquared;
    maxAbove = std::max(maxAbove, distance);
    maxBelow = std::min(maxBelow, distance);
  }
  // Intercepts with y = 0 of the lines parallel to the chord through the
  // farthest points above and below.
  const double a1 = 0, b1 = 1, c1 = 0;
  double a2 = a, b2 = b, c2 = c + maxAbove;
  double det = a1 * b2 - a2 * b1;
  // det reduces to -a, which is 0 when the chord is parallel to the x axis and has no single
  // intercept.
  if (det == 0) return true;
  const double intercept1 = (b1 * c2 - b2 * c1) / det;
  a2 = a;
  b2 = b;
  c2 = c + maxBelow;
  det = a1 * b2 - a2 * b1;
  if (det == 0) return true;
  const double intercept2 = (b1 * c2 - b2 * c1) / det;
  const double leftIntercept = std::min(intercept1, intercept2);
  const double rightIntercept = std::max(intercept1, intercept2);
  const double error = 0.5 * (rightIntercept - leftIntercept);
  return error < kEpsilon;
}

double ComputeXIntercept(const CPoint* V, int degree) {
  const double XLK = 1.0, YLK = 0.0;
  // The result is where the line through the first and last control points meets y = 0. From (0.2,
  // -1) to (0.4, 3) that is (-0.2 - 0.8) / -4 = 0.25. A horizontal chord has no such point, and
  // the middle is used.
  const double XNM = V[degree].x - V[0].x, YNM = V[degree].y - V[0].y;
  const double XMK = V[0].x, YMK = V[0].y;
  const double det = XNM * YLK - YNM * XLK;
  if (det == 0) return (V[0].x + V[degree].x) / 2;
  const double S = (XNM * YMK - YNM * XMK) / det;
  return S * XLK;
}

// Roots are appended to t, the left half before the right. A part without a sign change is dropped
// at once, one with a single change is refined until flat enough, and one with several is split
// further.
void FindRoots(const CPoint* W, int degree, std::vector<double>& t, int depth) {
  switch (CrossingCount(W, degree)) {
    case 0:
      return;
    case 1:
      if (depth >= kMaxDepth) {
        // At the depth limit the interval is so narrow that its middle serves as the root.
        t.push_back((W[0].x + W[degree].x) / 2.0);
        return;
      }
      if (ControlPolygonFlatEnough(W, degree)) {
        t.push_back(ComputeXIntercept(W, degree));
        return;
      }
      break;
    default:
      // The depth limit bounds the recursion; a part that still shows several sign changes there
      // adds no root.
      if (depth >= kMaxDepth) return;
      break;
  }
  CPoint left[6], right[6];
  BezierCurve(W, degree, 0.5, left, right);
  FindRoots(left, degree, t, depth + 1);
  FindRoots(right, degree, t, depth + 1);
}

}  // namespace

double Segment::NearestPoint(double px, double py, double& x, double& y, CPoint origin) const {
  CPoint V[4];
  // x and y carry the segment's absolute starting point in and the nearest point out, so the
  // caller must set them first. origin is the contour's start, added to the relative stored
  // points; the return value is the curve parameter.
  V[0] = CPoint(x, y);
  switch (mType) {
    case kLine:
    case kStartPoint:
      // A straight segment as a cubic whose controls sit on its ends.
      V[1] = V[0];
      // With the controls on the ends the parameter is not proportional to length: the fraction
      // covered is 3t^2 - 2t^3, so t = 0.25 lies at 0.15625 of the line.
      V[2] = V[3] = CPoint(X0() + origin.x, Y0() + origin.y);
      break;
    case kQuadCurve: {
      // The quadratic raised to a cubic.
      const CPoint q(X0() + origin.x, Y0() + origin.y);
      const CPoint e(X1() + origin.x, Y1() + origin.y);
      V[1] = CPoint(V[0].x + 2.0 / 3 * (q.x - V[0].x), V[0].y + 2.0 / 3 * (q.y - V[0].y));
      V[2] = CPoint(e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y));
      V[3] = e;
      break;
    }
    default:
      V[1] = CPoint(X0() + origin.x, Y0() + origin.y);
      V[2] = CPoint(X1() + origin.x, Y1() + origin.y);
      V[3] = CPoint(X2() + origin.x, Y2() + origin.y);
      break;
  }
  CPoint W[6];
  ConvertToBezierForm(px, py, V, W);
  std::vector<double> roots;
  FindRoots(W, 5, roots, 0);

  auto dist2 = [&](const CPoint& p) { return (p.x - px) * (p.x - px) + (p.y - py) * (p.y - py); };
  double bestT = 0.0;
  // The roots cover only points where the connection to P is perpendicular to the curve. The
  // nearest point may be an end instead, so the search starts with V[0] and V[3] is compared after
  // the loop.
  double best = dist2(V[0]);
  for (double t : roots) {
    // Written as a negated range test so that NaN is rejected too.
    if (!(t >= 0 && t <= 1)) continue;
    const double d = dist2(BezierCurve(V, 3, t, nullptr, nullptr));
    if (d < best) {
      best = d;
      bestT = t;
    }
  }
  if (dist2(V[3]) < best) bestT = 1.0;
  const CPoint p = BezierCurve(V, 3, bestT, nullptr, nullptr);
  x = p.x;
  y = p.y;
  return bestT;
}

double Contour::NearestPoint(double px, double py, double& x, double& y) const {
  double sx = 0, sy = 0;
  StartPoint(sx, sy);
  const CPoint origin(sx, sy);
  const Segment* best = nullptr;
  double bestStartX = sx, bestStartY = sy;
  double bestDistance = kPathHuge;
  double cx = sx, cy = sy;  // the absolute starting point of each segment
  for (size_t i = 1; i < mSegments.size(); ++i) {
    const Segment& s = mSegments[i];
    if (s.Type() == kStartPoint || s.Type() == kUndefined) continue;
    CRect r;
    // The segment's rectangle: its starting point and its points, absolute.
    r = EmptyBounds();
    Extend(r, cx, cy);
    for (SInt32 k = 0; k < s.NumPointsStored(); ++k) {
      const CPoint p = s[k];
      Extend(r, p.x + sx, p.y + sy);
    }
    // A segment is chosen by the distance from P to the centre of its rectangle, and the curve
    // computation is then done for that segment alone. The returned parameter belongs to it.
    const double mx = r.left + (r.right - r.left) / 2 - px;
    const double my = r.top + (r.bottom - r.top) / 2 - py;
    const double d = std::sqrt(mx * mx + my * my);
    if (d < bestDistance) {
      bestDistance = d;
      best = &s;
      bestStartX = cx;
      bestStartY = cy;
    }
    double ex = 0, ey = 0;
    s.EndPoint(ex, ey);
    // The end point is relative, and the next segment begins there, so the start is added to keep
    // cx and cy absolute.
    cx = ex + sx;
    cy = ey + sy;
  }
  if (!best) {
    x = sx;
    y = sy;
    return 0;
  }
  // Segment::NearestPoint reads its starting point from x and y, so they are loaded here before
  // being overwritten with the answer.
  x = bestStartX;
  y = bestStartY;
  return best->NearestPoint(px, py, x, y, origin);
}

double CPath::NearestPoint(double px, double py, double& x, double& y) const {
  const Contour* best = nullptr;
  double bestDistance = kPathHuge;
  for (const auto& c : mContours) {
    CRect r(0, 0, 0, 0);
    c->GetBounds(r);
    const double mx = r.left + (r.right - r.left) / 2 - px;
    const double my = r.top + (r.bottom - r.top) / 2 - py;
    const double d = std::sqrt(mx * mx + my * my);
    if (d < bestDistance) {
      bestDistance = d;
      best = c.get();
    }
  }
  // A path without contours returns 0 and leaves x and y as they were.
  if (!best) return 0;
  return best->NearestPoint(px, py, x, y);
}

// ---------------------------------------------------------------------------
// Tests

bool Segment::IsStraight(double x0, double y0, double ox, double oy, double tol) const {
  // Straight here means along an axis: a curve lying on a slanted line gives false. (x0, y0) is
  // the absolute beginning of the segment, while the stored points get the contour's start (ox,
  // oy) added. Lines pass whatever their direction.
  switch (mType) {
    case kLine:
    case kStartPoint:
      return true;
    case kCubicCurve:
      if (std::fabs(X0() + ox - x0) <= tol && std::fabs(X1() + ox - x0) <= tol &&
          std::fabs(X2() + ox - x0) <= tol)
        return true;
      return std::fabs(Y0() + oy - y0) <= tol && std::fabs(Y1() + oy - y0) <= tol &&
             std::fabs(Y2() + oy - y0) <= tol;
    case kQuadCurve:
      // Quadratics are compared exactly; tol applies to cubics only.
      return (X0() + ox == x0 && X1() + ox == x0) || (Y0() + oy == y0 && Y1() + oy == y0);
    default:
      return false;
  }
}

bool Contour::IsARectangle() const {
  if (mSegments.empty()) return false;
  double sx = 0, sy = 0;
  StartPoint(sx, sy);
  std::vector<CPoint> pts;
  pts.emplace_back(sx, sy);
  double px = sx, py = sy;
  for (size_t i = 1; i < mSegments.size(); ++i) {
    const Segment& s = mSegments[i];
    if (s.Type() == kUndefined || s.Type() == kStartPoint) continue;
    // A curve is accepted as a side when its points stay within 1.0 of an axis line through its
    // beginning. From there on only its end point counts.
    if (s.isCurve() && !s.IsStraight(px, py, sx, sy, 1.0)) return false;
    double ex = 0, ey = 0;
    s.EndPoint(ex, ey);
    px = ex + sx;
    py = ey + sy;
    pts.emplace_back(px, py);
  }
  // Only corners remain: equal neighbours are dropped and runs along one
  // axis merged, also across the seam where the walk closes.
  std::vector<CPoint> corners;
  for (const CPoint& p : pts)
    if (corners.empty() || corners.back() != p) corners.push_back(p);
  // A contour that returns to its start lists that corner twice, and the second copy would spoil
  // the count of four.
  if (corners.size() > 1 && corners.front() == corners.back()) corners.pop_back();
  auto collinear = [](const CPoint& a, const CPoint& b, const CPoint& c) {
    return (a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y);
  };
  bool changed = true;
  while (changed && corners.size() >= 3) {
    changed = false;
    const size_t n = corners.size();
    for (size_t i = 0; i < n; ++i) {
      // The modulo makes neighbours wrap around, so a start in the middle of a side is removed as
      // well. With (5,0), (10,0), (10,10), (0,10), (0,0), the first point lies between (0,0) and
      // (10,0) and is erased, leaving four.
      const CPoint& a = corners[(i + n - 1) % n];
      const CPoint& b = corners[i];
      const CPoint& c = corners[(i + 1) % n];
      if (collinear(a, b, c)) {
        corners.erase(corners.begin() + std::ptrdiff_t(i));
        changed = true;
        // Erasing shifts the indices and makes n stale, so the scan starts over; it ends because
        // each round removes one corner.
        break;
      }
    }
  }
  if (corners.size() != 4) return false;
  // Each corner differs from the next in exactly one coordinate, the axis
  // alternating.
  int previousAxis = -1;
  for (size_t i = 0; i < 4; ++i) {
    const CPoint& a = corners[i];
    const CPoint& b = corners[(i + 1) % 4];
    const bool sameX = a.x == b.x, sameY = a.y == b.y;
    // Equal flags mean either a repeated point or a slanted side; neither belongs to an upright
    // rectangle.
    if (sameX == sameY) return false;
    const int axis = sameX ? 1 : 0;
    if (axis == previousAxis) return false;
    previousAxis = axis;
  }
  return true;
}

bool CPath::IsContourARectangle(SInt32 n) const {
  if (n < 0 || n >= GetNumContours()) return false;
  return mContours[size_t(n)]->IsARectangle();
}

bool CPath::IsMonotonic() {
  double t[2];
  for (const auto& c : mContours) {
    if (!c->ContainsCurves()) continue;
    // The running point stays relative to the contour's start, because shifting a curve does not
    // change whether it is monotonic.
    double px = 0, py = 0;
    for (size_t i = 1; i < c->mSegments.size(); ++i) {
      const Segment& s = c->mSegments[i];
      if (s.Type() == kUndefined || s.Type() == kStartPoint) continue;
      if (s.isCubicCurve()) {
        // A positive count of split points means the curve turns back in that coordinate. The
        // values in t are not used, only the count.
        if (FindMonotonicSplitPoints(py, s.Y0(), s.Y1(), s.Y2(), t) > 0) return false;
        if (FindMonotonicSplitPoints(px, s.X0(), s.X1(), s.X2(), t) > 0) return false;
      } else if (s.Type() == kQuadCurve) {
        // The quadratic raised to a cubic.
        const double c1y = py + 2.0 / 3 * (s.Y0() - py), c2y = s.Y1() + 2.0 / 3 * (s.Y0() - s.Y1());
        const double c1x = px + 2.0 / 3 * (s.X0() - px), c2x = s.X1() + 2.0 / 3 * (s.X0() - s.X1());
        if (FindMonotonicSplitPoints(py, c1y, c2y, s.Y1(), t) > 0) return false;
        if (FindMonotonicSplitPoints(px, c1x, c2x, s.X1(), t) > 0) return false;
      }
      s.EndPoint(px, py);
    }
  }
  return true;
}

bool CPath::Inside(double, double) const { return false; }

// ---------------------------------------------------------------------------
// Ordering and shapes

void CPath::SortContours(bool descending) {
  std::vector<std::pair<double, std::unique_ptr<Contour>>> keyed;
  keyed.reserve(mContours.size());
  for (auto& c : mContours) {
    // The area is computed once per contour and kept as the key, not recomputed in each
    // comparison. Moving the pointer leaves a null in mContours until the list is cleared and
    // refilled below.
    const double a = std::fabs(c->Area());
    keyed.emplace_back(a, std::move(c));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // Reversing the sorted list also reverses contours of equal area, so in descending order ties
  // come out opposite to their earlier order.
  if (descending) std::reverse(keyed.begin(), keyed.end());
  mContours.clear();
  for (auto& k : keyed) mContours.push_back(std::move(k.second));
}

CPath* CPath::Circle(double r) {
  // The factor is 4/3 * (sqrt(2) - 1), the usual control length for a quarter circle drawn as one
  // cubic. For r = 100, k is about 55.23, and the first curve has controls (155.23, 0) and (200,
  // 44.77) and ends at (200, 100).
  const double k = r * 0.5522847498;
  // The caller owns the returned path and must delete it. The circle is centred on (r, r), so it
  // fills the square from (0, 0) to (2r, 2r).
  CPath* p = new CPath();
  p->MoveTo(r, 0);
  p->CurveTo(r + k, 0, 2 * r, r - k, 2 * r, r, true);
  p->CurveTo(2 * r, r + k, r + k, 2 * r, r, 2 * r, true);
  p->CurveTo(r - k, 2 * r, 0, r + k, 0, r, true);
  p->CurveTo(0, r - k, r - k, 0, r, 0, true);
  p->CloseSubPath();
  return p;
}

// The first factor is 1 / ln 2 and turns the natural logarithm into base 2; halving gives base 4,
// so 16 yields 2. Zero gives minus infinity and a negative x NaN, as std::log does.
double log4(double x) { return std::log(x) * 1.4426950408889634 * 0.5; }
