#include "paths/PathKnots.h"

namespace pathknots {

namespace {

// One segment after the start point, absolute: its controls (its ends for
// a straight one), its end and its flag.
struct Piece {
  bool curve;
  bool flag;
  double c1x, c1y, c2x, c2y, ex, ey;
};

}  // namespace

std::vector<Knot> ContourKnots(const Contour& c) {
  std::vector<Knot> knots;
  if (c.size() == 0) return knots;
  const Segment& first = *c[0];
  const bool hasStart = first.Type() == kStartPoint;
  double sx = 0, sy = 0;
  if (hasStart) first.StartPoint(sx, sy);

  std::vector<Piece> pieces;
  double px = sx, py = sy;
  for (SInt32 i = hasStart ? 1 : 0; i < c.size(); ++i) {
    const Segment& s = *c[i];
    Piece p{};
    p.flag = s.is2ndDegree();
    switch (s.Type()) {
      case kLine:
        p.curve = false;
        p.ex = s.X0() + sx;
        p.ey = s.Y0() + sy;
        p.c1x = px;
        p.c1y = py;
        p.c2x = p.ex;
        p.c2y = p.ey;
        break;
      case kCubicCurve:
        p.curve = true;
        p.c1x = s.X0() + sx;
        p.c1y = s.Y0() + sy;
        p.c2x = s.X1() + sx;
        p.c2y = s.Y1() + sy;
        p.ex = s.X2() + sx;
        p.ey = s.Y2() + sy;
        break;
      case kQuadCurve: {
        const double qx = s.X0() + sx, qy = s.Y0() + sy;
        p.curve = true;
        p.ex = s.X1() + sx;
        p.ey = s.Y1() + sy;
        p.c1x = px + 2.0 / 3 * (qx - px);
        p.c1y = py + 2.0 / 3 * (qy - py);
        p.c2x = p.ex + 2.0 / 3 * (qx - p.ex);
        p.c2y = p.ey + 2.0 / 3 * (qy - p.ey);
        break;
      }
      default:
        continue;
    }
    pieces.push_back(p);
    px = p.ex;
    py = p.ey;
  }

  const bool closed = c.IsClosed();
  const bool endsOnStart = !pieces.empty() && pieces.back().ex == sx && pieces.back().ey == sy;
  const bool wrap = closed && endsOnStart;
  const size_t count = wrap ? pieces.size() : pieces.size() + 1;
  knots.resize(count);
  for (size_t k = 0; k < count; ++k) {
    Knot& kn = knots[k];
    kn.anchorX = (k == 0) ? sx : pieces[k - 1].ex;
    kn.anchorY = (k == 0) ? sy : pieces[k - 1].ey;
    const Piece* entering = (k > 0) ? &pieces[k - 1] : (wrap ? &pieces.back() : nullptr);
    const Piece* leaving = (k < pieces.size()) ? &pieces[k] : nullptr;
    kn.predX = entering && entering->curve ? entering->c2x : kn.anchorX;
    kn.predY = entering && entering->curve ? entering->c2y : kn.anchorY;
    kn.succX = leaving && leaving->curve ? leaving->c1x : kn.anchorX;
    kn.succY = leaving && leaving->curve ? leaving->c1y : kn.anchorY;
    // A closed contour that does not end on its start point is closed by a
    // straight side from its last knot to its first.
    const bool closingIn = k == 0 && closed && !wrap;
    const bool closingOut = k + 1 == count && closed && !wrap;
    kn.curveIn = entering && entering->curve;
    kn.straightIn = closingIn || !kn.curveIn;
    const bool straightOut = closingOut || (leaving && !leaving->curve);
    kn.enteringFlag = entering && entering->flag;
    kn.leavingFlag = leaving && leaving->flag;
    // Linked only between curves (or at a free end) and when the curve
    // leaving the knot has its flag clear; a straight side makes a corner.
    kn.unlinked = closingIn || (entering && !entering->curve) || straightOut || (leaving && leaving->flag);
  }
  return knots;
}

}  // namespace pathknots
