// Conversions between paths and the host application's spline shapes, and
// from paths to QuickDraw regions.
#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/CException.h"
#include "foundation/CRegion.h"
#include "foundation/Utilities.h"
#include "paths/CPath.h"
#include "paths/IShapeService.h"
#include "paths/PathKnots.h"

// Converts paths to and from spline shapes through a registered service, and turns paths into
// regions. One file-wide pointer holds the service, so it must be set before either shape
// conversion: without it ShapeToPath gives an empty path and PathToShape gives null. Reading a
// shape rebuilds contours from packed fixed-point positions; writing one goes through a list of
// knots per contour and checks the result before handing it over. The region conversion needs no
// service: it draws each contour into an outline of its own and combines the outlines by exclusive
// or.
IShapeService::~IShapeService() = default;

namespace {

IShapeService* sShapeService = nullptr;

// A fixed-point pair from 64 bits: y in the low, x in the high 32 bits.
void FixedPair(UInt64 v, double& x, double& y) {
  // The cast to a signed type restores negative values: a high half of 0xFFFF8000 is -32768, which
  // gives x = -0.5.
  x = double(SInt32(UInt32(v >> 32))) / 65536.0;
  y = double(SInt32(UInt32(v & 0xFFFFFFFFu))) / 65536.0;
}

// Scales before converting to 16.16 fixed point, so the scaled fraction survives: 1.5 at scale 2
// becomes 3 * 65536 = 196608.
FixedPoint ToFixed(double x, double y, double scale) {
  FixedPoint p;
  p.x = TruncToLong(x * scale * 65536.0);
  p.y = TruncToLong(y * scale * 65536.0);
  return p;
}

// Curve tolerance used as the step count of curves drawn into a region,
// held so that a value read from a stream cannot ask for billions of steps.
constexpr SInt32 kMaxRegionCurveSteps = 4096;

}  // namespace

// Keeps the bare pointer without taking ownership, so the service must outlive its use here; null
// switches the shape conversions off.
void CPath::SetShapeService(IShapeService* service) { sShapeService = service; }

IShapeService* CPath::GetShapeService() { return sShapeService; }

// The caller owns the returned path. Until the release, the unique_ptr frees it if a call throws.
CPath* CPath::ShapeToPath(tag_shape** shape) {
  std::unique_ptr<CPath> path(new CPath());
  IShapeService* svc = sShapeService;
  if (!svc || !shape) return path.release();
  (void)svc->Bounds(shape);
  const SInt32 contours = svc->ContourCount(shape);
  for (SInt32 i = 0; i < contours; ++i) {
    const UInt8 flags = svc->ContourFlags(shape, i);
    const bool allCurves = (flags & kShapeAllCurvePoints) != 0;
    const bool ownKinds = (flags & kShapeOwnPointKinds) != 0;
    SInt32 points = svc->ContourRecordCount(shape, i);
    // Such contours count three records per point, so 9 records make 3 points.
    if (allCurves) points /= 3;
    double outX = 0, outY = 0;
    for (SInt32 j = 0; j < points; ++j) {
      const SInt32 kind = ownKinds ? svc->PointKind(shape, i, j) : 0;
      UInt64 pos[3] = {0, 0, 0};
      svc->PointPositions(shape, i, j, pos);
      double inX, inY, ax, ay, ox, oy;
      FixedPair(pos[0], inX, inY);
      FixedPair(pos[1], ax, ay);
      FixedPair(pos[2], ox, oy);
      if (j == 0) {
        path->MoveTo(ax, ay);
      } else {
        // Per-point kinds, when present, take precedence over the contour-wide flag.
        const bool curve = ownKinds ? (kind == kShapeCurvePoint || kind == kShapeSmoothCurvePoint) : allCurves;
        if (curve)
          path->CurveTo(outX, outY, inX, inY, ax, ay, true);
        else
          path->LineTo(ax, ay);
      }
      // Saved only after the segment is added: a curve needs the outgoing handle of the previous
      // point with the incoming handle of this one.
      outX = ox;
      outY = oy;
    }
    // A contour without points made no MoveTo, so it has no subpath of its own to close.
    if (points > 0 && svc->IsContourClosed(shape, i)) path->CloseSubPath();
  }
  return path.release();
}

// The caller owns a returned shape. Failure shows in two ways: null when no shape could be made or
// the final check fails, and an exception when a contour cannot be added.
tag_shape** CPath::PathToShape(double scale, TShapeToPathInstruction instruction) const {
  IShapeService* svc = sShapeService;
  tag_shape** shape = svc ? svc->NewShape() : nullptr;
  if (!shape) {
    LOGPROC("NewShape returned nil");
    return nullptr;
  }
  try {
    for (const auto& cp : mContours) {
      const Contour& c = *cp;
      if (!c.IsClosed() && instruction == kSkipOpenContours) continue;
      const SInt32 index = svc->NewContour(shape, kShapeSplineContour);
      if (index == -1) {
        LOGPROC("NewContour SPLINECONTOUR returned -1");
        throw CException("failed to create new contour", 0);
      }
      const std::vector<pathknots::Knot> knots = pathknots::ContourKnots(c);
      SInt32 at = 0;
      for (const pathknots::Knot& k : knots) {
        // A knot reached by a line is a corner; a curve knot takes the kind
        // its entering curve's flag gives.
        const SInt32 kind =
            !k.curveIn ? kShapeCornerPoint : (k.enteringFlag ? kShapeSmoothCurvePoint : kShapeCurvePoint);
        // The position the service returns, plus one, is where the next knot goes, which keeps the
        // knots in path order.
        at = svc->InsertPoint(shape, index, at, kind, ToFixed(k.predX, k.predY, scale),
                              ToFixed(k.anchorX, k.anchorY, scale), ToFixed(k.succX, k.succY, scale)) +
             1;
      }
      if (c.IsClosed() || instruction == kCloseOpenContours) svc->CloseContour(shape, index);
      if (!svc->IsWellFormed(shape)) {
        const SInt32 err = svc->Normalize(shape);
        // A failed normalisation is only logged here; the check after the loop decides whether the
        // shape is returned.
        if (err != 0) LOGPROC("normalizeshape returned %d", err);
      }
    }
  } catch (...) {
    // The shape is the caller's only when it is handed back.
    svc->DisposeShape(shape);
    throw;
  }
  if (!svc->IsWellFormed(shape)) {
    svc->DisposeShape(shape);
    LOGPROC("iswellformedshape returned false");
    return nullptr;
  }
  return shape;
}

// ---------------------------------------------------------------------------
// Regions

void regionLineDrawProc(double x0, double y0, double x1, double y1, void* region) {
  CRegion* r = static_cast<CRegion*>(region);
  // Moves to the start each time, so a line does not depend on where the previous call left the
  // region's pen.
  r->MoveTo(x0, y0);
  r->LineTo(x1, y1);
}

void CPath::PathToRegion(const CMatrix& m, CRegion& region) {
  if (mContours.size() > 1) SortContours(true);
  const SInt32 steps = std::clamp<SInt32>(mCurveTolerance, 0, kMaxRegionCurveSteps);
  for (const auto& cp : mContours) {
    const Contour& c = *cp;
    if (c.size() == 0) continue;
    CRegion outline;
    outline.Open();
    double sx = 0, sy = 0;
    // Without a start point the contour begins at the origin, and its first segment is drawn
    // rather than skipped.
    const bool hasStart = (*c[0]).Type() == kStartPoint;
    if (hasStart) c.StartPoint(sx, sy);
    double tx = sx, ty = sy;
    m.Transform(tx, ty);
    const double firstX = TruncToLong(tx), firstY = TruncToLong(ty);
    outline.MoveTo(firstX, firstY);
    double prevX = firstX, prevY = firstY;  // the last point drawn, truncated
    double curX = firstX, curY = firstY;    // the pen, for curves
    auto absolute = [&](double x, double y) {
      // Points are stored relative to the start point, so the offset must be added before the
      // matrix applies.
      x += sx;
      y += sy;
      m.Transform(x, y);
      return CPoint(x, y);
    };
    auto lineTo = [&](const CPoint& e) {
      // Skips moves of less than one unit on both axes. Since prevX is truncated, small steps
      // still add up: from 10, the points 10.4 and 10.8 are skipped, and 11.2 is drawn.
      if (!(std::fabs(e.x - prevX) < 1 && std::fabs(e.y - prevY) < 1)) outline.LineTo(e.x, e.y);
      prevX = TruncToLong(e.x);
      prevY = TruncToLong(e.y);
      // Curves start from the untruncated position, so truncation does not bend them.
      curX = e.x;
      curY = e.y;
    };
    for (SInt32 i = hasStart ? 1 : 0; i < c.size(); ++i) {
      const Segment& s = *c[i];
      switch (s.Type()) {
        case kLine:
          lineTo(absolute(s.X0(), s.Y0()));
          break;
        case kQuadCurve: {
          const CPoint q = absolute(s.X0(), s.Y0()), e = absolute(s.X1(), s.Y1());
          CPoint pen(curX, curY);
          const curve cv{curX, curY, q.x, q.y, e.x, e.y};
          FrameCurve(pen, &cv, mQuadDepth, &regionLineDrawProc, &outline);
          prevX = TruncToLong(e.x);
          prevY = TruncToLong(e.y);
          curX = e.x;
          curY = e.y;
          break;
        }
        case kCubicCurve: {
          const CPoint c1 = absolute(s.X0(), s.Y0()), c2 = absolute(s.X1(), s.Y1()), e = absolute(s.X2(), s.Y2());
          // Both control points lie on the ends, so the segment can go through lineTo and its
          // short-step test.
          if (c1.x == curX && c1.y == curY && c2 == e) {
            lineTo(e);  // a straight line written as a curve
          } else {
            outline.CurveTo(c1, c2, e, steps);
            prevX = TruncToLong(e.x);
            prevY = TruncToLong(e.y);
            curX = e.x;
            curY = e.y;
          }
          break;
        }
        default:
          break;
      }
    }
    // An open contour is joined back to its first point so that the outline encloses an area.
    if (!c.IsClosed()) outline.LineTo(firstX, firstY);
    outline.Close();
    // Areas covered twice cancel, so an inner contour cuts a hole whatever its direction. What the
    // caller's region already holds takes part too.
    region ^= outline;
  }
}
