// Cubic Bezier curves: splitting and the subdivision search for the
// crossings of two curves, and the simple intersection of two paths that
// cuts their cubic segments at their crossings.
#include "paths/Bezier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/CException.h"
#include "paths/CPath.h"

namespace {

// The search gives up subdividing after this many steps: curves that lie
// on one another would otherwise be cut into ever more pieces that all
// overlap.  Ordinary crossings need a few hundred.
constexpr SInt32 kSearchBudget = 200000;

CPoint Mid(const CPoint& a, const CPoint& b) { return CPoint((a.x + b.x) / 2, (a.y + b.y) / 2); }

CPoint Lerp(const CPoint& a, const CPoint& b, double t) {
  return CPoint(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

}  // namespace

IBezier::~IBezier() = default;

// A default curve is a single point at the origin; Recurse makes such curves only as targets for
// Split.
Bezier::Bezier() : P0(0, 0), P1(0, 0), P2(0, 0), P3(0, 0) {}

Bezier::Bezier(const Bezier& other)
    : IBezier(other), P0(other.P0), P1(other.P1), P2(other.P2), P3(other.P3) {}

Bezier::Bezier(const CPoint& p0, const CPoint& p1, const CPoint& p2, const CPoint& p3)
    : P0(p0), P1(p1), P2(p2), P3(p3) {}

Bezier& Bezier::operator=(const Bezier& other) {
  P0 = other.P0;
  P1 = other.P1;
  P2 = other.P2;
  P3 = other.P3;
  return *this;
}

Bezier::~Bezier() = default;

void Bezier::Reset(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                   double y3) {
  P0 = CPoint(x0, y0);
  P1 = CPoint(x1, y1);
  P2 = CPoint(x2, y2);
  P3 = CPoint(x3, y3);
}

// Three rounds of interpolation reduce four points to three, then two, then one.
// ParameterSplitLeft runs the same steps but keeps the intermediate points, because they are the
// controls of the two parts.
CPoint Bezier::PointAt(double t) const {
  const CPoint a = Lerp(P0, P1, t), b = Lerp(P1, P2, t), c = Lerp(P2, P3, t);
  const CPoint d = Lerp(a, b, t), e = Lerp(b, c, t);
  return Lerp(d, e, t);
}

// The intermediate points are worked out before either result is written, but P3 is read after
// left has been assigned, so left must not be this curve. Both halves receive the same m and
// therefore meet exactly.
void Bezier::Split(Bezier& left, Bezier& right) const {
  const CPoint p01 = Mid(P0, P1), p12 = Mid(P1, P2), p23 = Mid(P2, P3);
  const CPoint p012 = Mid(p01, p12), p123 = Mid(p12, p23);
  const CPoint m = Mid(p012, p123);
  left = Bezier(P0, p01, p012, m);
  right = Bezier(m, p123, p23, P3);
}

// The left part takes the first point of each round (P0, a, d, m) and the right part the last ones
// (m, e, c, P3), so P3 needs no change. The curve is altered in place: a later cut takes its
// parameter on the remainder, not on the original curve.
Bezier Bezier::ParameterSplitLeft(double t) {
  const CPoint a = Lerp(P0, P1, t), b = Lerp(P1, P2, t), c = Lerp(P2, P3, t);
  const CPoint d = Lerp(a, b, t), e = Lerp(b, c, t);
  const CPoint m = Lerp(d, e, t);
  Bezier left(P0, a, d, m);
  P0 = m;
  P1 = e;
  P2 = c;
  return left;
}

// A Bezier curve stays inside the hull of its control points, so disjoint boxes prove that there
// is no crossing, while overlapping boxes only allow one. The comparisons include equality because
// a horizontal or vertical straight curve has a box of zero width or height.
bool Bezier::BoundingBoxesIntersect(const Bezier& b1, const Bezier& b2) {
  auto box = [](const Bezier& b, double& x0, double& x1, double& y0, double& y1) {
    x0 = std::min({b.P0.x, b.P1.x, b.P2.x, b.P3.x});
    x1 = std::max({b.P0.x, b.P1.x, b.P2.x, b.P3.x});
    y0 = std::min({b.P0.y, b.P1.y, b.P2.y, b.P3.y});
    y1 = std::max({b.P0.y, b.P1.y, b.P2.y, b.P3.y});
  };
  double ax0, ax1, ay0, ay1, bx0, bx1, by0, by1;
  box(b1, ax0, ax1, ay0, ay1);
  box(b2, bx0, bx1, by0, by1);
  return ax0 <= bx1 && bx0 <= ax1 && ay0 <= by1 && by0 <= ay1;
}

// L is the largest second difference of the control points, a measure of how far the curve is from
// an evenly spaced straight one. Each halving divides these differences by four, so the depth
// grows with the base 4 logarithm of L.
SInt32 Bezier::SubdivisionDepth(const Bezier& b) {
  const double L = std::max({std::fabs(b.P2.x - 2 * b.P1.x + b.P0.x), std::fabs(b.P2.y - 2 * b.P1.y + b.P0.y),
                             std::fabs(b.P3.x - 2 * b.P2.x + b.P1.x), std::fabs(b.P3.y - 2 * b.P2.y + b.P1.y)});
  // When L is so small that adding it to 1 changes nothing, the curve is already its chord and
  // needs no halving. This also keeps a zero out of the logarithm.
  if (L * 0.75 * 1.41421356 + 1 == 1) return 0;
  const double d = std::ceil(log4(L * 8897462.38734336));
  // Written as a negated test so that a NaN depth ends here too, before the conversion to an
  // integer.
  if (!(d > 0)) return 0;
  // The cap is applied before the cast, since an infinite or huge depth has no SInt32 value.
  return d > 40 ? 40 : SInt32(d);
}

namespace {

// One state is shared by a whole search: found belongs to the caller, and budget counts down
// across every branch of the recursion, not per branch.
struct SearchState {
  std::vector<std::pair<double, double>>* found;
  SInt32 budget;
};

// b1 is always the part of the first curve between parameters lo1 and hi1, and b2 likewise for the
// second. While both have depth left, both are halved and the four pairs tested; when one reaches
// depth 0 it stays whole and only the other is halved. Pairs whose boxes are apart are dropped,
// which keeps the search small.
void Recurse(const Bezier& b1, double lo1, double hi1, SInt32 depth1, const Bezier& b2, double lo2,
             double hi2, SInt32 depth2, SearchState& st) {
  // Once the budget is spent, the calls still pending return at once, and the crossings found up
  // to then are the result.
  if (--st.budget < 0) return;
  if (depth1 > 0) {
    Bezier l1, r1;
    b1.Split(l1, r1);
    const double mid1 = (lo1 + hi1) / 2;
    if (depth2 > 0) {
      Bezier l2, r2;
      b2.Split(l2, r2);
      const double mid2 = (lo2 + hi2) / 2;
      if (Bezier::BoundingBoxesIntersect(l1, l2)) Recurse(l1, lo1, mid1, depth1 - 1, l2, lo2, mid2, depth2 - 1, st);
      if (Bezier::BoundingBoxesIntersect(r1, l2)) Recurse(r1, mid1, hi1, depth1 - 1, l2, lo2, mid2, depth2 - 1, st);
      if (Bezier::BoundingBoxesIntersect(l1, r2)) Recurse(l1, lo1, mid1, depth1 - 1, r2, mid2, hi2, depth2 - 1, st);
      if (Bezier::BoundingBoxesIntersect(r1, r2)) Recurse(r1, mid1, hi1, depth1 - 1, r2, mid2, hi2, depth2 - 1, st);
    } else {
      if (Bezier::BoundingBoxesIntersect(l1, b2)) Recurse(l1, lo1, mid1, depth1 - 1, b2, lo2, hi2, depth2, st);
      if (Bezier::BoundingBoxesIntersect(r1, b2)) Recurse(r1, mid1, hi1, depth1 - 1, b2, lo2, hi2, depth2, st);
    }
    return;
  }
  if (depth2 > 0) {
    Bezier l2, r2;
    b2.Split(l2, r2);
    const double mid2 = (lo2 + hi2) / 2;
    if (Bezier::BoundingBoxesIntersect(b1, l2)) Recurse(b1, lo1, hi1, depth1, l2, lo2, mid2, depth2 - 1, st);
    if (Bezier::BoundingBoxesIntersect(b1, r2)) Recurse(b1, lo1, hi1, depth1, r2, mid2, hi2, depth2 - 1, st);
    return;
  }
  // Leaves: the chords stand for the curves.
  const double q1x = b1.P3.x - b1.P0.x, q1y = b1.P3.y - b1.P0.y;
  // The chords are solved as start1 + u1 * q1 = start2 + u2 * q2, with e the vector between the
  // two starts and det the cross product of the chords.
  const double q2x = b2.P3.x - b2.P0.x, q2y = b2.P3.y - b2.P0.y;
  const double ex = b2.P0.x - b1.P0.x, ey = b2.P0.y - b1.P0.y;
  const double det = q1y * q2x - q1x * q2y;
  // Parallel chords, and chords of no length, have a det that vanishes beside 1. They report no
  // crossing, and the divisions below are never made with a zero det.
  if (det + 1 == 1) return;
  const double u1 = (q2x * ey - q2y * ex) / det;
  const double u2 = (q1x * ey - q1y * ex) / det;
  // Both ends count as inside, so a crossing exactly where two neighbouring pieces join can be
  // reported twice, at 1 on one piece and 0 on the next.
  if (!(u1 >= 0 && u1 <= 1 && u2 >= 0 && u2 <= 1)) return;
  // Maps the position on the chord back to the whole curve: for the piece from 0.25 to 0.5, u1 =
  // 0.5 gives 0.375.
  st.found->emplace_back(lo1 + u1 * (hi1 - lo1), lo2 + u2 * (hi2 - lo2));
}

}  // namespace

void Bezier::RecursivelyIntersect(const Bezier& b1, double lo1, double hi1, SInt32 depth1,
                                  const Bezier& b2, double lo2, double hi2, SInt32 depth2,
                                  std::vector<std::pair<double, double>>& found) {
  SearchState st{&found, kSearchBudget};
  Recurse(b1, lo1, hi1, depth1, b2, lo2, hi2, depth2, st);
}

// The result is built from two comparisons because a difference cast to int would lose fractions:
// 0.2 and 0.7 would count as equal.
int compare_doubles(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a);
  const double y = *static_cast<const double*>(b);
  return (x > y) - (x < y);
}

// Since the two rows are sorted separately, a returned pair need not describe one crossing: (0.2,
// 0.9) and (0.8, 0.1) come back as (0.2, 0.1) and (0.8, 0.9).
std::vector<std::pair<double, double>> Bezier::FindIntersections(const Bezier& b1, const Bezier& b2) {
  std::vector<std::pair<double, double>> found;
  if (!BoundingBoxesIntersect(b1, b2)) return found;
  RecursivelyIntersect(b1, 0, 1, SubdivisionDepth(b1), b2, 0, 1, SubdivisionDepth(b2), found);
  // Each row of parameters is sorted on its own, as the cutting walks each
  // curve from its start.
  std::vector<double> first, second;
  first.reserve(found.size());
  second.reserve(found.size());
  for (const auto& f : found) {
    first.push_back(f.first);
    second.push_back(f.second);
  }
  // An empty vector may have a null data pointer, which must not be handed to qsort.
  if (!first.empty()) {
    std::qsort(first.data(), first.size(), sizeof(double), compare_doubles);
    std::qsort(second.data(), second.size(), sizeof(double), compare_doubles);
  }
  for (size_t i = 0; i < found.size(); ++i) found[i] = {first[i], second[i]};
  return found;
}

// Both curves are consumed: each ends as its own last remainder. The pieces are appended, so the
// vectors should arrive empty. With no crossing, each vector gets the uncut curve as its single
// piece.
void Bezier::Intersect(Bezier& b, std::vector<Bezier>& piecesA, std::vector<Bezier>& piecesB) {
  const auto found = FindIntersections(*this, b);
  piecesA.reserve(found.size() + 1);
  piecesB.reserve(found.size() + 1);
  double prevA = 0, prevB = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    const double ta = found[i].first, tb = found[i].second;
    // Each cut is made on what is left of the curve, so the parameter is
    // renormalised to the remaining part.
    if (prevA < 1) piecesA.push_back(ParameterSplitLeft(i == 0 ? ta : (ta - prevA) / (1 - prevA)));
    // For parameters 0.25 and 0.5 the second cut is made at (0.5 - 0.25) / 0.75 = 1/3 of the
    // remainder. A repeated parameter gives 0 and so a piece shrunk to a point. After a cut at 1
    // nothing remains and the divisor would be zero, so that curve is cut no more; the two vectors
    // can thus differ in length.
    if (prevB < 1) piecesB.push_back(b.ParameterSplitLeft(i == 0 ? tb : (tb - prevB) / (1 - prevB)));
    prevA = ta;
    prevB = tb;
  }
  piecesA.push_back(*this);
  piecesB.push_back(b);
}

// ---------------------------------------------------------------------------
// The simple intersection of two paths

void Segment::Intersect(double x0, double y0, double x02, double y02, const Segment& other,
                        SInt32 contourA, SInt32 segA, SInt32 contourB, SInt32 segB, CPath& pathA,
                        CPath& pathB) const {
  const TSegmentType a = Type(), b = other.Type();
  if (a == kStartPoint || b == kStartPoint || a == kUndefined || b == kUndefined) return;
  const char* refusal = nullptr;
  if (a == kCubicCurve && b == kQuadCurve) refusal = "Intersection of cubic and quad curves not yet supported";
  if (a == kCubicCurve && b == kLine) refusal = "Intersection of cubic curve and line not yet supported";
  if (a == kQuadCurve && b == kCubicCurve) refusal = "Intersection of quad and cubic curves not yet supported";
  if (a == kQuadCurve && b == kQuadCurve) refusal = "Intersection of quad and quad curves not yet supported";
  if (a == kQuadCurve && b == kLine) refusal = "Intersection of quad curves and lines not yet supported";
  if (a == kLine && b == kCubicCurve) refusal = "Intersection of line and cubic curve not yet supported";
  if (a == kLine && b == kQuadCurve) refusal = "Intersection of line and quad curve not yet supported";
  if (a == kLine && b == kLine) refusal = "Intersection of line and line not yet supported";
  // Only two cubics get past this point. The exception also leaves CPath::Intersect before it
  // assigns its copies back, so both paths stay as they were.
  if (refusal) throw CException(refusal, -1);

  // Segment points are relative to the start of their contour, so GetBezier needs that start as an
  // offset; x0, y0 and x02, y02 are absolute already.
  double ox = 0, oy = 0, ox2 = 0, oy2 = 0;
  if (mContour) mContour->StartPoint(ox, oy);
  if (other.mContour) other.mContour->StartPoint(ox2, oy2);
  Bezier ba, bb;
  GetBezier(ba, ox, oy, x0, y0);
  other.GetBezier(bb, ox2, oy2, x02, y02);
  std::vector<Bezier> piecesA, piecesB;
  ba.Intersect(bb, piecesA, piecesB);
  pathA.SplitSegment(contourA, segA, piecesA);
  pathB.SplitSegment(contourB, segB, piecesB);
}

// Contours whose bounds are apart return early, so an unsupported pair of segment types raises its
// exception only when the bounds overlap.
void Contour::Intersect(const Contour* other, SInt32 indexThis, SInt32 indexOther, CPath& pathA,
                        CPath& pathB) const {
  if (!other) return;
  CRect ra(0, 0, 0, 0), rb(0, 0, 0, 0), overlap;
  GetBounds(ra);
  other->GetBounds(rb);
  if (!ra.Intersects(rb, overlap)) return;
  double sa = 0, ta = 0, sb = 0, tb = 0;
  StartPoint(sa, ta);
  other->StartPoint(sb, tb);
  // Each segment starts where the previous one ended (absolute).
  double ax = sa, ay = ta;
  // Index 0 is passed over because MoveTo puts the start point there, and its position is already
  // in ax and ay.
  for (size_t i = 1; i < mSegments.size(); ++i) {
    const Segment& s = mSegments[i];
    double bx = sb, by = tb;
    for (size_t j = 1; j < other->mSegments.size(); ++j) {
      const Segment& o = other->mSegments[j];
      s.Intersect(ax, ay, bx, by, o, indexThis, SInt32(i), indexOther, SInt32(j), pathA, pathB);
      // EndPoint throws for an undefined segment, and a start point holds absolute coordinates, so
      // neither may move the running position.
      if (o.Type() != kUndefined && o.Type() != kStartPoint) {
        double ex = 0, ey = 0;
        o.EndPoint(ex, ey);
        bx = ex + sb;
        by = ey + tb;
      }
    }
    if (s.Type() != kUndefined && s.Type() != kStartPoint) {
      double ex = 0, ey = 0;
      s.EndPoint(ex, ey);
      ax = ex + sa;
      ay = ey + ta;
    }
  }
}

void Contour::intersect(const Contour* other) const {
  CRect ra(0, 0, 0, 0), rb(0, 0, 0, 0);
  GetBounds(ra);
  if (other) other->GetBounds(rb);
}

// The loops walk the original contours while the pieces go to the copies, so the indices i and n
// keep their meaning throughout. The results are assigned only after every pair has been handled.
// Assignment replaces the contours of both paths, so Contour and Segment pointers taken earlier
// are no longer valid.
void CPath::Intersect(CPath& other) {
  CPath a(*this), b(other);
  for (SInt32 n = 0; n < other.GetNumContours(); ++n)
    for (SInt32 i = 0; i < GetNumContours(); ++i)
      mContours[size_t(i)]->Intersect(other.mContours[size_t(n)].get(), i, n, a, b);
  *this = a;
  other = b;
}

void CPath::intersect(CPath& other) {
  CRect ra, rb;
  Bounds(ra);
  other.Bounds(rb);
}
