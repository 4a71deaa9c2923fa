// Drawing a path through callbacks, and the flattening of curves into lines.
// The walk hands each contour's start, each line and each curve to the
// caller's procedures in absolute, transformed coordinates; curves without a
// procedure of their own are flattened into line calls.
#include <algorithm>
#include <cmath>

#include "foundation/CException.h"
#include "paths/CPath.h"

namespace {

// Subdivision stops here whatever the size of a curve: 2^16 lines per
// cubic, so that a curve of absurd coordinates cannot hang a walk or fill
// memory with edges.
constexpr SInt32 kMaxCubicDepth = 16;
// A quadratic is drawn as 2^depth lines; the depth comes from a stream and
// is held to this.
constexpr SInt32 kMaxQuadDepth = 16;

// Squared distance, so callers compare it with a squared limit and no square root is needed.
double Dist2(double ax, double ay, double bx, double by) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

void FlattenCubic(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                  double y3, TPathLineProc lineProc, void* data, SInt32 depth, double leg2) {
  for (;;) {
    const double x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2;
    const double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    const double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    const double x012 = (x01 + x12) / 2, y012 = (y01 + y12) / 2;
    const double x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    const double mx = (x012 + x123) / 2, my = (y012 + y123) / 2;
    ++depth;
    const bool deep = depth >= kMaxCubicDepth;
    // Left half: flattened further while either outer leg of its control
    // polygon is longer than 2 units.
    if (!deep && (Dist2(x01, y01, x0, y0) > leg2 || Dist2(mx, my, x012, y012) > leg2))
      FlattenCubic(x0, y0, x01, y01, x012, y012, mx, my, lineProc, data, depth, leg2);
    else if (lineProc)
      lineProc(x0, y0, mx, my, data);
    // Right half: becomes the current curve.
    if (!deep && (Dist2(x123, y123, mx, my) > leg2 || Dist2(x3, y3, x23, y23) > leg2)) {
      // depth keeps its raised value across the loop, so the right half counts as one level deeper
      // just as the recursive left half does.
      x0 = mx;
      y0 = my;
      x1 = x123;
      y1 = y123;
      x2 = x23;
      y2 = y23;
      continue;
    }
    // The last line ends on the given end point itself, not a computed one, so the next segment
    // joins without a rounding gap.
    if (lineProc) lineProc(mx, my, x3, y3, data);
    return;
  }
}

// Each line starts at the pen, not at c.x0, c.y0, and leaves the pen at its end. The left half
// must therefore be drawn before the right. A depth of 2 gives four lines.
void FrameCurveDepth(CPoint& pen, const curve& c, SInt32 depth, TPathLineProc lineProc,
                     void* data) {
  if (depth <= 0) {
    if (lineProc) lineProc(pen.x, pen.y, c.x2, c.y2, data);
    pen.x = c.x2;
    pen.y = c.y2;
    return;
  }
  const double lx1 = (c.x0 + c.x1) / 2, ly1 = (c.y0 + c.y1) / 2;
  const double rx1 = (c.x1 + c.x2) / 2, ry1 = (c.y1 + c.y2) / 2;
  const double mx = (lx1 + rx1) / 2, my = (ly1 + ry1) / 2;
  const curve left{c.x0, c.y0, lx1, ly1, mx, my};
  const curve right{mx, my, rx1, ry1, c.x2, c.y2};
  FrameCurveDepth(pen, left, depth - 1, lineProc, data);
  FrameCurveDepth(pen, right, depth - 1, lineProc, data);
}

// Zero counts as positive here, which is why the callers test zero coefficients separately or
// compare magnitudes as well.
bool SameSign(double a, double b) { return (a >= 0) == (b >= 0); }

// Drops the fraction before magnitudes are compared, so 0.9 counts as 0 and 2.7 equals 2.
// TruncToLong holds huge values to the 32-bit limits.
SInt32 IntMag(double v) { return TruncToLong(std::fabs(v)); }

}  // namespace

// A null curve draws nothing and leaves the pen where it was; a negative depth is drawn as one
// straight line.
void FrameCurve(CPoint& pen, const curve* c, SInt32 depth, TPathLineProc lineProc, void* data) {
  if (!c) return;
  FrameCurveDepth(pen, *c, std::clamp<SInt32>(depth, 0, kMaxQuadDepth), lineProc, data);
}

void CPath::DrawBezierCurveRecursively(double x0, double y0, double x1, double y1, double x2,
                                       double y2, double x3, double y3, TPathLineProc lineProc,
                                       void* data) const {
  // 4.0 is the square of the 2 unit leg limit.
  FlattenCubic(x0, y0, x1, y1, x2, y2, x3, y3, lineProc, data, 0, 4.0);
}

void CPath::FlattenCubicFinely(double x0, double y0, double x1, double y1, double x2, double y2,
                               double x3, double y3, double maxLeg, TPathLineProc lineProc,
                               void* data) {
  FlattenCubic(x0, y0, x1, y1, x2, y2, x3, y3, lineProc, data, 0, maxLeg * maxLeg);
}

void CPath::DrawBezierCurve(double x0, double y0, double x1, double y1, double x2, double y2,
                            double x3, double y3, TPathLineProc lineProc, void* data) const {
  DrawBezierCurveRecursively(x0, y0, x1, y1, x2, y2, x3, y3, lineProc, data);
}

void CPath::Draw(const CMatrix& m, TPathContourProc contourProc, TPathLineProc lineProc,
                 TPathQuadProc quadProc, TPathCubicProc cubicProc, void* data) const {
  // Set before the walk because flattened curves go through lineProc too.
  if (!lineProc) lineProc = &systemLineDrawProc;
  for (const auto& cp : mContours) {
    const Contour& c = *cp;
    if (contourProc) contourProc(data);
    if (c.mSegments.empty()) continue;

    // The walk works on a copy of the points: made absolute (the start
    // point added to every other point) and transformed; the path itself
    // is never touched.
    std::vector<CPoint> pts = c.mVertices;
    const Segment& s0 = c.mSegments.front();
    // Without a usable start point the stored points are taken as already absolute, with (0, 0) as
    // origin.
    const bool hasStart = s0.Type() == kStartPoint && s0.mV0 < pts.size();
    CPoint origin(0, 0);
    if (hasStart) {
      origin = pts[s0.mV0];
      // The start point is skipped because adding it to itself would double it. With start (10,
      // 20), a stored (5, 0) becomes (15, 20). This must come before the transform: a matrix that
      // also moves points would otherwise apply its move to both the offset and the origin.
      for (size_t j = 0; j < pts.size(); ++j)
        if (j != s0.mV0) pts[j].Offset(origin.x, origin.y);
    }
    m.Transform(pts);
    CPoint transformedOrigin = origin;
    m.Transform(transformedOrigin);
    // A point the segment does not have stands for relative (0, 0): the start.
    auto at = [&](UInt16 index) -> CPoint {
      // kNoVertex fails this test too, since a contour holds at most 65,535 points.
      return index < pts.size() ? pts[index] : transformedOrigin;
    };

    CPoint cur = hasStart ? pts[s0.mV0] : transformedOrigin;
    for (size_t i = hasStart ? 1 : 0; i < c.mSegments.size(); ++i) {
      const Segment& s = c.mSegments[i];
      switch (s.Type()) {
        case kLine: {
          const CPoint p = at(s.mV0);
          lineProc(cur.x, cur.y, p.x, p.y, data);
          if (mDrawAnchors && mControlPtProc)
            mControlPtProc(TruncToLong(p.x), TruncToLong(p.y), data);
          cur = p;
          break;
        }
        case kQuadCurve: {
          const CPoint p = at(s.mV0), e = at(s.mV1);
          if (quadProc) {
            quadProc(cur.x, cur.y, p.x, p.y, e.x, e.y, data);
          } else {
            // FrameCurve moves the pen it is given, so it gets a copy.
            CPoint pen = cur;
            const curve q{cur.x, cur.y, p.x, p.y, e.x, e.y};
            FrameCurve(pen, &q, mQuadDepth, lineProc, data);
          }
          cur = e;
          break;
        }
        case kCubicCurve: {
          const CPoint p = at(s.mV0), c2 = at(s.mV1), e = at(s.mV2);
          if (cubicProc)
            cubicProc(cur.x, cur.y, p.x, p.y, c2.x, c2.y, e.x, e.y, data);
          else
            DrawBezierCurve(cur.x, cur.y, p.x, p.y, c2.x, c2.y, e.x, e.y, lineProc, data);
          if (mDrawAnchors && mControlPtProc)
            mControlPtProc(TruncToLong(e.x), TruncToLong(e.y), data);
          if (mDrawHandles && mKnotPtProc)
            mKnotPtProc(cur.x, cur.y, p.x, p.y, c2.x, c2.y, e.x, e.y, data);
          // Updated last, because the procedures above still need the point where the curve began.
          cur = e;
          break;
        }
        default:
          break;  // start points inside a contour and undefined segments
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Monotonic splitting

SInt32 CPath::FindMonotonicSplitPoints(double p0, double p1, double p2, double p3, double* t) {
  // Coefficients of p(t) = At^3 + Bt^2 + Ct + p0, whose slope is 3At^2 + 2Bt + C. The values put
  // in t are roots of that slope in ascending order, and t needs room for two. Values 0, 10, -10,
  // 0 give C = 30, B = -90, A = 60 and roots near 0.211 and 0.789.
  const double C = 3 * (p1 - p0);
  const double B = 3 * (p2 - p1) - C;
  const double A = p3 - B - C - p0;
  SInt32 n = 0;
  // The ends are excluded because a split at 0 or 1 would leave a piece of no length.
  auto put = [&](double v) {
    if (v > 0 && v < 1) t[n++] = v;
  };
  // The slope is linear, with its root at -C / 2B. Values 0, 1, 1, 0 give C = 3, B = -3 and a
  // split at 0.5.
  if (A == 0) {
    if (C == 0 || SameSign(B, C) || IntMag(2 * B) <= IntMag(C)) return 0;
    put(-C / (2 * B));
    return n;
  }
  // One root is t = 0, which is no split, so only the other is tried.
  if (C == 0) {
    if (B == 0 || SameSign(A, B) || IntMag(3 * A) <= IntMag(2 * B)) return 0;
    put(-2 * B / (3 * A));
    return n;
  }
  // The slope is zero at t = 1, so only the other root can split the curve. The test on a3 and b2
  // places it between 0 and 1, and doubling in 64 bits cannot overflow.
  if (2 * B + 3 * A + C == 0) {
    if (SameSign(A, B)) return 0;
    const SInt32 a3 = IntMag(3 * A), b2 = IntMag(2 * B);
    if (!(a3 < b2 && b2 < 2 * SInt64(a3))) return 0;
    put((-2 * B - 3 * A) / (3 * A));
    return n;
  }
  if (!SameSign(C, 2 * B + 3 * A + C) || SameSign(A, B) || IntMag(B) >= IntMag(3 * A) ||
      B * B - 3 * A * C < 0)
    return 0;
  const double s = std::sqrt(B * B - 3 * A * C);
  // A negative A makes r1 the larger root, hence the swap; MonotizeSegment relies on t[0] being
  // the smaller. A double root (s = 0) is put once.
  double r1 = (-B - s) / (3 * A);
  double r2 = (s - B) / (3 * A);
  if (s != 0 && r2 < r1) std::swap(r1, r2);
  put(r1);
  if (s != 0) put(r2);
  return n;
}

// Works in coordinates relative to the contour's start point and appends to the last contour,
// cutting at the y turns first.
void CPath::MonotizeSegment(const Segment& s, double x0, double y0) {
  EnsureContour();
  Contour& c = *mContours.back();
  double t[2];
  const SInt32 ySplits = FindMonotonicSplitPoints(y0, s.Y0(), s.Y1(), s.Y2(), t);
  if (ySplits == 0) {
    c += Segment(&c, s);
  } else {
    Segment first(&c), second(&c);
    SplitCurve(x0, y0, s, t[0], first, second);
    c += first;
    if (ySplits == 2) {
      Segment a(&c), b(&c);
      // t[1] refers to the whole curve, so it is rescaled to the second piece: splits at 0.25 and
      // 0.75 make this 0.5 / 0.75, or 2/3.
      SplitCurve(first.X2(), first.Y2(), second, (t[1] - t[0]) / (1 - t[0]), a, b);
      c += a;
      c += b;
    } else {
      c += second;
    }
  }
  // The x values of the last piece, split likewise.
  for (SInt32 k = 0; k < 9 - ySplits; ++k) {
    if (c.size() < 1 || !c.back().isCubicCurve()) break;
    // A copy, because the pop_back below destroys the original.
    const Segment last = c.back();
    double sx = 0, sy = 0;
    if (c.size() >= 2) {
      const Segment& before = c.mSegments[c.mSegments.size() - 2];
      // A start point is stored absolute, so a piece right after it begins at relative (0, 0)
      // instead.
      if (before.Type() != kStartPoint) before.EndPoint(sx, sy);
    }
    const SInt32 xSplits = FindMonotonicSplitPoints(sx, last.X0(), last.X1(), last.X2(), t);
    if (xSplits == 0) break;
    c.mSegments.pop_back();
    // The pop goes straight to the vector, so the curve count is corrected by hand.
    --c.mCurveCount;
    Segment first(&c), second(&c);
    SplitCurve(sx, sy, last, t[0], first, second);
    c += first;
    c += second;
  }
}

SInt32 CPath::HowManyPts2SampleAtGivenFlatness(double x0, double y0, const Segment& s, SInt32) {
  const double c1x = s.X0(), c1y = s.Y0(), c2x = s.X1(), c2y = s.Y1(), ex = s.X2(), ey = s.Y2();
  // The halved tolerance is stored in the path and stays in force for later curves. Integer
  // halving can bring it to 0, which selects the extent method below.
  if (std::fabs(ex - x0) < 16 && std::fabs(ey - y0) < 16) mCurveTolerance /= 2;
  const SInt32 T = mCurveTolerance;
  SInt32 result = 0;
  if (T != 0) {
    // Second differences of the control points: they are zero for evenly spaced points on a line
    // and grow with the bend.
    const double dxm = std::max(IntMag(x0 - 2 * c1x + c2x), IntMag(c1x - 2 * c2x + ex));
    const double dym = std::max(IntMag(y0 - 2 * c1y + c2y), IntMag(c1y - 2 * c2y + ey));
    const double D = dxm + dym;
    double q = std::floor((0.75 * D + T - 1) / T);
    // Written this way to catch NaN as well; with the cap below it keeps the conversion to UInt64
    // defined.
    if (!(q >= 0)) q = 0;
    if (q > 4294967295.0) q = 4294967295.0;
    UInt64 n = UInt64(q);
    // Counts divisions by 4, rounded up, until 1 is left: 17 goes to 5, 2, 1 and gives 3.
    while (n > 1) {
      n = (n + 3) / 4;
      ++result;
    }
    return result;
  }
  double d = std::max(std::fabs(ex - x0), std::fabs(ey - y0));
  result = 1;
  // Halves the larger extent down to 1 or less: 10 takes four halvings and gives 5. The guard ends
  // the loop for an infinite extent.
  for (SInt32 guard = 0; guard < 1100 && d > 1; ++guard) {
    d /= 2;
    ++result;
  }
  return result;
}

CPath* CPath::FlattenCurvesForTrapezoids(bool monotize, bool addLines) {
  // Held by unique_ptr so that the throw on a quadratic frees the partly built path; on success
  // the caller receives it.
  std::unique_ptr<CPath> out(new CPath());
  for (const auto& cp : mContours) {
    const Contour& c = *cp;
    double sx = 0, sy = 0;
    double px = 0, py = 0;  // end of the previous segment, relative
    for (const Segment& s : c.mSegments) {
      switch (s.Type()) {
        case kStartPoint:
          s.StartPoint(sx, sy);
          out->MoveTo(sx, sy);
          px = py = 0;
          break;
        case kLine:
          out->LineTo(s.X0() + sx, s.Y0() + sy);
          s.EndPoint(px, py);
          break;
        case kQuadCurve:
          throw CException("Don't know how to flatten quads yet", -1);
        case kCubicCurve:
          if (!mSpareFlag) {
            (void)HowManyPts2SampleAtGivenFlatness(px, py, s, 0);
            if (addLines) out->LineTo(px + sx, py + sy);
          } else if (monotize) {
            // MonotizeSegment takes the relative position, unlike LineTo and CurveTo, which get
            // the start point added.
            out->MonotizeSegment(s, px, py);
          } else {
            out->CurveTo(s.X0() + sx, s.Y0() + sy, s.X1() + sx, s.Y1() + sy, s.X2() + sx,
                         s.Y2() + sy, s.is2ndDegree());
          }
          // Taken from the source segment, so the position is right for the next one whichever
          // branch ran.
          s.EndPoint(px, py);
          break;
        default:
          break;
      }
    }
  }
  return out.release();
}
