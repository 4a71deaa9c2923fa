// Boolean operations on paths through the working form of cubic pieces.
#include "paths/TaggedCPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"

namespace {

using Seg = TaggedContour::TaggedSegment;
using P = TaggedPoint;

P Add(const P& a, const P& b) { return P{a.x + b.x, a.y + b.y}; }
P Sub(const P& a, const P& b) { return P{a.x - b.x, a.y - b.y}; }
P Mul(const P& a, double k) { return P{a.x * k, a.y * k}; }
P Lerp(const P& a, const P& b, double t) { return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
double Dot(const P& a, const P& b) { return a.x * b.x + a.y * b.y; }
double Cross(const P& a, const P& b) { return a.x * b.y - a.y * b.x; }
double Len(const P& a) { return std::sqrt(Dot(a, a)); }
double Dist(const P& a, const P& b) { return Len(Sub(a, b)); }
double ChebDist(const P& a, const P& b) { return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)); }

// The tolerances of one operation, in proportion to the size of the
// coordinates involved.
struct Tolerances {
  double scale;  // the largest coordinate magnitude (at least 1)
  double snap;   // points closer than this are one point
  double flat;   // a piece whose controls lie this close to its chord is flat
};

Tolerances MakeTolerances(double scale) {
  scale = std::max(1.0, scale);
  return Tolerances{scale, 1e-7 * scale, 1e-3 * scale};
}

// The key of a point for hashing: its coordinates' bit patterns, with -0
// read as +0 so that points equal under == share a key.
struct PointKey {
  uint64_t x, y;
  bool operator==(const PointKey& o) const { return x == o.x && y == o.y; }
};

uint64_t Bits(double v) {
  v += 0.0;  // -0 becomes +0
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

PointKey KeyOf(const P& p) { return PointKey{Bits(p.x), Bits(p.y)}; }

struct PointKeyHash {
  size_t operator()(const PointKey& k) const {
    return size_t(k.x * 0x9E3779B97F4A7C15ull ^ (k.y + 0x632BE59BD9B4E019ull + (k.x << 6) + (k.x >> 2)));
  }
};

// The key of a piece's two end points, in order.
struct EndsKey {
  PointKey a, b;
  bool operator==(const EndsKey& o) const { return a == o.a && b == o.b; }
};

struct EndsKeyHash {
  size_t operator()(const EndsKey& k) const {
    const PointKeyHash h;
    return h(k.a) * 31 + h(k.b);
  }
};

// The points where pieces meet: every new end point is taken from here, so
// that pieces that meet share exactly the same coordinates.  The points are
// kept in a grid of cells twice the tolerance wide: a point within the
// tolerance of another lies in the same cell or a neighbouring one, so a
// snap looks at nine cells instead of every point.  Among the points within
// the tolerance, the one added first is taken.
class VertexPool {
public:
  explicit VertexPool(double tolerance) : mTolerance(tolerance), mCell(2 * tolerance) {}
  void Add(const P& p) {
    if (!mExact.insert(KeyOf(p)).second) return;
    Insert(p);
  }
  P Snap(const P& p) {
    const SInt64 cx = CellOf(p.x), cy = CellOf(p.y);
    size_t best = mPoints.size();
    for (SInt64 dx = -1; dx <= 1; ++dx)
      for (SInt64 dy = -1; dy <= 1; ++dy) {
        auto it = mCells.find(CellKey{cx + dx, cy + dy});
        if (it == mCells.end()) continue;
        for (size_t i : it->second)
          if (i < best && ChebDist(p, mPoints[i]) <= mTolerance) best = i;
      }
    if (best < mPoints.size()) return mPoints[best];
    mExact.insert(KeyOf(p));
    Insert(p);
    return p;
  }

private:
  struct CellKey {
    SInt64 x, y;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y; }
  };
  struct CellKeyHash {
    size_t operator()(const CellKey& k) const {
      return size_t(uint64_t(k.x) * 0x9E3779B97F4A7C15ull ^ (uint64_t(k.y) + 0x632BE59BD9B4E019ull));
    }
  };

  // The cell of a coordinate; coordinates beyond the grid's range (and NaN)
  // share the cells at its ends, where they are still compared one by one.
  SInt64 CellOf(double v) const {
    constexpr double kLimit = 4.0e18;
    const double c = std::floor(v / mCell);
    if (!(c > -kLimit)) return SInt64(-kLimit);
    if (!(c < kLimit)) return SInt64(kLimit);
    return SInt64(c);
  }
  void Insert(const P& p) {
    mCells[CellKey{CellOf(p.x), CellOf(p.y)}].push_back(mPoints.size());
    mPoints.push_back(p);
  }

  double mTolerance;
  double mCell;
  std::vector<P> mPoints;
  std::unordered_set<PointKey, PointKeyHash> mExact;
  std::unordered_map<CellKey, std::vector<size_t>, CellKeyHash> mCells;
};

// ---------------------------------------------------------------------------
// Geometry of one piece

P SecondDerivative(const Seg& s, double t) {
  const P a = Add(Sub(s.mP2, Mul(s.mP1, 2)), s.mP0);
  const P b = Add(Sub(s.mP3, Mul(s.mP2, 2)), s.mP1);
  return Mul(Add(Mul(a, 1 - t), Mul(b, t)), 6);
}

// The parameter of the point of s nearest to q, and the distance.
double ClosestParam(const Seg& s, const P& q, double& distance) {
  double best = 0;
  if (s.mStraight) {
    const P d = Sub(s.mP3, s.mP0);
    const double l2 = Dot(d, d);
    best = l2 > 0 ? std::clamp(Dot(Sub(q, s.mP0), d) / l2, 0.0, 1.0) : 0.0;
  } else {
    double bestD = Dist(s.PointAt(0), q);
    for (int i = 1; i <= 32; ++i) {
      const double t = i / 32.0;
      const double d = Dist(s.PointAt(t), q);
      if (d < bestD) {
        bestD = d;
        best = t;
      }
    }
    for (int it = 0; it < 12; ++it) {
      const P b = s.PointAt(best), d1 = s.Derivative(best), d2 = SecondDerivative(s, best);
      const P r = Sub(b, q);
      const double g = Dot(r, d1);
      const double gp = Dot(d1, d1) + Dot(r, d2);
      if (gp == 0) break;
      const double next = std::clamp(best - g / gp, 0.0, 1.0);
      if (Dist(s.PointAt(next), q) > Dist(b, q)) break;
      best = next;
    }
  }
  distance = Dist(s.PointAt(best), q);
  return best;
}

double ControlDeviation(const Seg& s) {
  // The largest distance of the control points from the chord (from the
  // start point when the chord is a point).
  const P d = Sub(s.mP3, s.mP0);
  const double l = Len(d);
  if (l == 0) return std::max(Dist(s.mP1, s.mP0), Dist(s.mP2, s.mP0));
  return std::max(std::fabs(Cross(Sub(s.mP1, s.mP0), d)), std::fabs(Cross(Sub(s.mP2, s.mP0), d))) / l;
}

// Whether a cubic is a straight line run once from start to end.
bool IsStraightCubic(const Seg& s, double tolerance) {
  const P d = Sub(s.mP3, s.mP0);
  const double l2 = Dot(d, d);
  if (l2 == 0) return false;
  if (ControlDeviation(s) > tolerance) return false;
  const double t1 = Dot(Sub(s.mP1, s.mP0), d) / l2, t2 = Dot(Sub(s.mP2, s.mP0), d) / l2;
  return t1 >= 0 && t1 <= 1 && t2 >= 0 && t2 <= 1;
}

// Where a cubic passes twice through one point (a loop), the two parameters
// of that point, both inside the piece; false when the piece does not loop.
// With B(t) = a t^3 + b t^2 + c t + P0, B(s) = B(t) for s != t gives
// a (s^2 + st + t^2) + b (s + t) + c = 0: the sum s + t follows from
// crossing that with a, the product from either coordinate.
bool LoopParameters(const Seg& s, double& t1, double& t2) {
  const P a = Add(Sub(s.mP3, s.mP0), Mul(Sub(s.mP1, s.mP2), 3));
  const P b = Mul(Add(Sub(s.mP2, Mul(s.mP1, 2)), s.mP0), 3);
  const P c = Mul(Sub(s.mP1, s.mP0), 3);
  const double ab = Cross(a, b);
  if (ab == 0 || !std::isfinite(ab)) return false;
  const double sum = -Cross(a, c) / ab;
  const bool useX = std::fabs(a.x) >= std::fabs(a.y);
  const double ak = useX ? a.x : a.y, bk = useX ? b.x : b.y, ck = useX ? c.x : c.y;
  if (ak == 0) return false;
  const double product = sum * sum + (bk * sum + ck) / ak;
  const double disc = sum * sum - 4 * product;
  if (!(disc > 0) || !std::isfinite(disc)) return false;
  const double root = std::sqrt(disc);
  t1 = (sum - root) / 2;
  t2 = (sum + root) / 2;
  return t1 > 0 && t2 < 1;
}

bool HullsOverlap(const Seg& a, const Seg& b, double slack) {
  return a.mHull.xMin <= b.mHull.xMax + slack && b.mHull.xMin <= a.mHull.xMax + slack &&
         a.mHull.yMin <= b.mHull.yMax + slack && b.mHull.yMin <= a.mHull.yMax + slack;
}

// ---------------------------------------------------------------------------
// Where two pieces meet

struct Meet {
  double ta;
  double tb;
};

void AddMeet(std::vector<Meet>& meets, double ta, double tb) {
  for (const Meet& m : meets)
    if (std::fabs(m.ta - ta) < 1e-9 && std::fabs(m.tb - tb) < 1e-9) return;
  meets.push_back(Meet{ta, tb});
}

// Straight against straight: the crossing, or the ends of the stretch the
// two share when they lie on one line.
void MeetStraight(const Seg& a, const Seg& b, const Tolerances& tol, std::vector<Meet>& meets) {
  const P d1 = Sub(a.mP3, a.mP0), d2 = Sub(b.mP3, b.mP0);
  const double l1 = Len(d1), l2 = Len(d2);
  if (l1 == 0 || l2 == 0) return;
  const P w = Sub(b.mP0, a.mP0);
  const double den = Cross(d1, d2);
  if (std::fabs(den) > 1e-12 * l1 * l2) {
    const double s = Cross(w, d2) / den, t = Cross(w, d1) / den;
    const double ss = tol.snap / l1, st = tol.snap / l2;
    if (s >= -ss && s <= 1 + ss && t >= -st && t <= 1 + st)
      AddMeet(meets, std::clamp(s, 0.0, 1.0), std::clamp(t, 0.0, 1.0));
    return;
  }
  // Parallel: do they lie on one line?
  if (std::fabs(Cross(w, d1)) / l1 > tol.snap) return;
  auto onA = [&](const P& p) { return Dot(Sub(p, a.mP0), d1) / (l1 * l1); };
  auto onB = [&](const P& p) { return Dot(Sub(p, b.mP0), d2) / (l2 * l2); };
  const double sa = tol.snap / l1, sb = tol.snap / l2;
  const double b0 = onA(b.mP0), b3 = onA(b.mP3);
  if (b0 >= -sa && b0 <= 1 + sa) AddMeet(meets, std::clamp(b0, 0.0, 1.0), 0.0);
  if (b3 >= -sa && b3 <= 1 + sa) AddMeet(meets, std::clamp(b3, 0.0, 1.0), 1.0);
  const double a0 = onB(a.mP0), a3 = onB(a.mP3);
  if (a0 >= -sb && a0 <= 1 + sb) AddMeet(meets, 0.0, std::clamp(a0, 0.0, 1.0));
  if (a3 >= -sb && a3 <= 1 + sb) AddMeet(meets, 1.0, std::clamp(a3, 0.0, 1.0));
}

// Newton's method on A(s) - B(t) = 0 from an estimate.
bool Refine(const Seg& A, const Seg& B, double& s, double& t, const Tolerances& tol) {
  for (int it = 0; it < 40; ++it) {
    const P F = Sub(A.PointAt(s), B.PointAt(t));
    if (std::max(std::fabs(F.x), std::fabs(F.y)) < 1e-13 * tol.scale) break;
    const P da = A.Derivative(s), db = B.Derivative(t);
    const double a = da.x, b = -db.x, c = da.y, d = -db.y;
    const double det = a * d - b * c;
    if (det == 0) break;
    const double ds = (-F.x * d + b * F.y) / det;
    const double dt = (-a * F.y + c * F.x) / det;
    const double ns = std::clamp(s + ds, 0.0, 1.0), nt = std::clamp(t + dt, 0.0, 1.0);
    if (ns == s && nt == t) break;
    s = ns;
    t = nt;
  }
  return Dist(A.PointAt(s), B.PointAt(t)) <= tol.snap;
}

struct CrossSearch {
  const Seg* A;
  const Seg* B;
  const Tolerances* tol;
  std::vector<Meet>* meets;
  SInt32 budget;
};

void CrossRecurse(const Seg& a, double a0, double a1, const Seg& b, double b0, double b1, int depth,
                  CrossSearch& cs) {
  if (--cs.budget < 0) return;
  if (!HullsOverlap(a, b, cs.tol->snap)) return;
  const bool fa = ControlDeviation(a) <= cs.tol->flat * 1e-3 || a.Extent() <= cs.tol->flat * 1e-3;
  const bool fb = ControlDeviation(b) <= cs.tol->flat * 1e-3 || b.Extent() <= cs.tol->flat * 1e-3;
  if ((fa && fb) || depth > 48) {
    // The chords stand for the pieces; Newton's method on the whole pieces
    // finishes the crossing.
    const P d1 = Sub(a.mP3, a.mP0), d2 = Sub(b.mP3, b.mP0);
    const double den = Cross(d1, d2);
    double u = 0.5, v = 0.5;
    if (den != 0) {
      const P w = Sub(b.mP0, a.mP0);
      u = Cross(w, d2) / den;
      v = Cross(w, d1) / den;
      if (u < -0.5 || u > 1.5 || v < -0.5 || v > 1.5) return;
      u = std::clamp(u, 0.0, 1.0);
      v = std::clamp(v, 0.0, 1.0);
    }
    double s = a0 + u * (a1 - a0), t = b0 + v * (b1 - b0);
    if (Refine(*cs.A, *cs.B, s, t, *cs.tol)) AddMeet(*cs.meets, s, t);
    return;
  }
  const double am = (a0 + a1) / 2, bm = (b0 + b1) / 2;
  if (!fa && !fb) {
    Seg al, ar, bl, br;
    a.Split(al, ar);
    b.Split(bl, br);
    CrossRecurse(al, a0, am, bl, b0, bm, depth + 1, cs);
    CrossRecurse(ar, am, a1, bl, b0, bm, depth + 1, cs);
    CrossRecurse(al, a0, am, br, bm, b1, depth + 1, cs);
    CrossRecurse(ar, am, a1, br, bm, b1, depth + 1, cs);
  } else if (!fa) {
    Seg al, ar;
    a.Split(al, ar);
    CrossRecurse(al, a0, am, b, b0, b1, depth + 1, cs);
    CrossRecurse(ar, am, a1, b, b0, b1, depth + 1, cs);
  } else {
    Seg bl, br;
    b.Split(bl, br);
    CrossRecurse(a, a0, a1, bl, b0, bm, depth + 1, cs);
    CrossRecurse(a, a0, a1, br, bm, b1, depth + 1, cs);
  }
}

// Every place where two pieces meet, as parameter pairs.
void MeetPieces(const Seg& a, const Seg& b, const Tolerances& tol, std::vector<Meet>& meets) {
  if (!HullsOverlap(a, b, tol.snap)) return;
  if (a.mStraight && b.mStraight) {
    MeetStraight(a, b, tol, meets);
    return;
  }
  // The ends of each lying on the other: corners touching a piece, and the
  // ends of a stretch where the two run along each other.
  std::vector<Meet> ends;
  double d = 0;
  for (int k = 0; k < 2; ++k) {
    const P& e = k ? a.mP3 : a.mP0;
    const double t = ClosestParam(b, e, d);
    if (d <= tol.snap) AddMeet(ends, k ? 1.0 : 0.0, t);
    const P& f = k ? b.mP3 : b.mP0;
    const double s = ClosestParam(a, f, d);
    if (d <= tol.snap) AddMeet(ends, s, k ? 1.0 : 0.0);
  }
  // Two such places with the stretch between them lying on both pieces:
  // the pieces overlap there, and those places are all that matters.
  bool overlap = false;
  if (ends.size() >= 2) {
    std::sort(ends.begin(), ends.end(), [](const Meet& x, const Meet& y) { return x.ta < y.ta; });
    for (size_t i = 0; i + 1 < ends.size() && !overlap; ++i) {
      if (ends[i + 1].ta - ends[i].ta < 1e-6) continue;
      bool along = true;
      for (int k = 1; k <= 3 && along; ++k) {
        const double s = ends[i].ta + (ends[i + 1].ta - ends[i].ta) * k / 4;
        ClosestParam(b, a.PointAt(s), d);
        along = d <= tol.snap * 10;
      }
      overlap = along;
    }
  }
  for (const Meet& m : ends) AddMeet(meets, m.ta, m.tb);
  if (overlap) return;
  CrossSearch cs{&a, &b, &tol, &meets, 200000};
  CrossRecurse(a, 0, 1, b, 0, 1, 0, cs);
}

// ---------------------------------------------------------------------------
// Cutting pieces

struct Cut {
  double t;
  P point;
};

// Cuts a piece at the given places; the cut points become the ends of the
// new pieces exactly.
void CutPiece(const Seg& s, std::vector<Cut> cuts, std::vector<Seg>& out) {
  std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.t < y.t; });
  Seg rest = s;
  double done = 0;
  P last = s.mP0;
  for (const Cut& c : cuts) {
    if (c.point == last || c.point == s.mP3 || c.point == s.mP0) continue;
    if (!(c.t > done) || !(c.t < 1)) continue;
    if (s.mStraight) {
      Seg piece = Seg::Line(last, c.point);
      piece.mLabel = s.mLabel;
      out.push_back(piece);
    } else {
      Seg left, right;
      rest.SplitAt((c.t - done) / (1 - done), left, right);
      left.mP3 = c.point;
      right.mP0 = c.point;
      left.CalcHull();
      right.CalcHull();
      out.push_back(left);
      rest = right;
    }
    last = c.point;
    done = c.t;
  }
  if (s.mStraight) {
    Seg piece = Seg::Line(last, s.mP3);
    out.push_back(piece);
  } else {
    rest.mP0 = last;
    rest.CalcHull();
    out.push_back(rest);
  }
}

double ScaleOf(const std::vector<TaggedContour*>& contours) {
  double m = 1;
  for (const TaggedContour* c : contours)
    for (const Seg& s : c->mPieces)
      m = std::max({m, std::fabs(s.mHull.xMin), std::fabs(s.mHull.xMax), std::fabs(s.mHull.yMin),
                    std::fabs(s.mHull.yMax)});
  return m;
}

// A place where two contours meet.
struct Meeting {
  size_t contourA;
  size_t contourB;
  P point;
};

// Cuts every piece of the given contours where it meets a piece of another
// contour (or, with `sameContour`, a piece of its own contour that is not
// its neighbour at that place).  Notes each place with the two contours.
void CutWhereMeeting(const std::vector<TaggedContour*>& contours, bool sameContour,
                     std::vector<Meeting>* meetings) {
  const Tolerances tol = MakeTolerances(ScaleOf(contours));
  VertexPool pool(tol.snap);
  struct Ref {
    size_t contour;
    size_t piece;
  };
  std::vector<Ref> refs;
  for (size_t c = 0; c < contours.size(); ++c)
    for (size_t i = 0; i < contours[c]->mPieces.size(); ++i) {
      refs.push_back(Ref{c, i});
      if (sameContour) {
        pool.Add(contours[c]->mPieces[i].mP0);
        pool.Add(contours[c]->mPieces[i].mP3);
      }
    }
  if (!sameContour) {
    // Corners closer than the tolerance are one point: each end is moved
    // onto the first corner within the tolerance of it.  Otherwise a side
    // two paths share in all but rounding is cut into twins whose ends
    // differ by that rounding; they are not recognised as one side, and
    // both end up in the result, where they cancel.  An end and the start
    // of the next piece are the same point and move alike, so contours stay
    // closed.
    for (TaggedContour* contour : contours) {
      bool moved = false;
      for (Seg& s : contour->mPieces) {
        const P p0 = pool.Snap(s.mP0), p3 = pool.Snap(s.mP3);
        if (p0 == s.mP0 && p3 == s.mP3) continue;
        if (s.mStraight) {
          const SInt32 label = s.mLabel;
          s = Seg::Line(p0, p3);
          s.mLabel = label;
        } else {
          s.mP1 = Add(s.mP1, Sub(p0, s.mP0));
          s.mP2 = Add(s.mP2, Sub(p3, s.mP3));
          s.mP0 = p0;
          s.mP3 = p3;
          s.CalcHull();
        }
        moved = true;
      }
      if (moved) {
        contour->CalcBounds();
        contour->CalcArea();
      }
    }
  }
  std::vector<std::vector<std::vector<Cut>>> cuts(contours.size());
  for (size_t c = 0; c < contours.size(); ++c) cuts[c].resize(contours[c]->mPieces.size());

  // The pairs of pieces whose hulls overlap, found by a sweep along x over
  // the pieces ordered by their left edges; they are then taken in the
  // order of the pieces, so that the points the pool hands out do not
  // depend on the sweep.  Pieces whose hulls are not numbers meet nothing.
  auto hullOf = [&](const Ref& r) -> const Seg::Hull& { return contours[r.contour]->mPieces[r.piece].mHull; };
  std::vector<size_t> order;
  order.reserve(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    const Seg::Hull& h = hullOf(refs[i]);
    if (!std::isnan(h.xMin) && !std::isnan(h.xMax) && !std::isnan(h.yMin) && !std::isnan(h.yMax))
      order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const double ax = hullOf(refs[x]).xMin, bx = hullOf(refs[y]).xMin;
    return ax < bx || (ax == bx && x < y);
  });
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t u = 0; u < order.size(); ++u) {
    const Seg::Hull& a = hullOf(refs[order[u]]);
    for (size_t v = u + 1; v < order.size(); ++v) {
      const Seg::Hull& b = hullOf(refs[order[v]]);
      if (!(b.xMin <= a.xMax + tol.snap)) break;
      if ((refs[order[u]].contour == refs[order[v]].contour) != sameContour) continue;
      if (!(a.yMin <= b.yMax + tol.snap && b.yMin <= a.yMax + tol.snap)) continue;
      pairs.emplace_back(std::min(order[u], order[v]), std::max(order[u], order[v]));
    }
  }
  std::sort(pairs.begin(), pairs.end());

  std::vector<Meet> meets;
  for (const auto& [i, j] : pairs) {
    {
      const Ref& ra = refs[i];
      const Ref& rb = refs[j];
      const Seg& a = contours[ra.contour]->mPieces[ra.piece];
      const Seg& b = contours[rb.contour]->mPieces[rb.piece];
      meets.clear();
      MeetPieces(a, b, tol, meets);
      for (const Meet& m : meets) {
        const P pa = a.PointAt(m.ta), pb = b.PointAt(m.tb);
        const P x = pool.Snap(P{(pa.x + pb.x) / 2, (pa.y + pb.y) / 2});
        const bool endA = (x == a.mP0 || x == a.mP3), endB = (x == b.mP0 || x == b.mP3);
        // Neighbours on one contour meet at their shared end: no place.
        if (endA && endB && sameContour && ((x == a.mP3 && x == b.mP0) || (x == a.mP0 && x == b.mP3)))
          continue;
        if (!endA) cuts[ra.contour][ra.piece].push_back(Cut{m.ta, x});
        if (!endB) cuts[rb.contour][rb.piece].push_back(Cut{m.tb, x});
        if (meetings) meetings->push_back(Meeting{ra.contour, rb.contour, x});
      }
    }
  }
  for (size_t c = 0; c < contours.size(); ++c) {
    std::vector<Seg> pieces;
    pieces.reserve(contours[c]->mPieces.size());
    for (size_t i = 0; i < contours[c]->mPieces.size(); ++i) {
      if (cuts[c][i].empty())
        pieces.push_back(contours[c]->mPieces[i]);
      else
        CutPiece(contours[c]->mPieces[i], cuts[c][i], pieces);
    }
    contours[c]->mPieces.swap(pieces);
    contours[c]->CalcBounds();
    contours[c]->CalcArea();
  }
}

// ---------------------------------------------------------------------------
// Inside and outside

// Adds the crossings of the ray from q towards +x with the piece s: the
// piece is taken in stretches that are monotonic in y, each counted for the
// rows from its lower end up to (not including) its upper end.
SInt32 RayCrossings(const Seg& s, const P& q) {
  if (q.y < s.mHull.yMin || q.y > s.mHull.yMax || s.mHull.xMax < q.x) return 0;
  double ts[4] = {0, 1, 1, 1};
  int n = 1;
  if (!s.mStraight) {
    // y'(t)/3 = A t^2 + B t + C
    const double A = -s.mP0.y + 3 * s.mP1.y - 3 * s.mP2.y + s.mP3.y;
    const double B = 2 * (s.mP0.y - 2 * s.mP1.y + s.mP2.y);
    const double C = s.mP1.y - s.mP0.y;
    double roots[2];
    int r = 0;
    if (std::fabs(A) < 1e-14 * (std::fabs(B) + std::fabs(C) + 1e-300)) {
      if (B != 0) roots[r++] = -C / B;
    } else {
      const double disc = B * B - 4 * A * C;
      if (disc >= 0) {
        const double sq = std::sqrt(disc);
        roots[r++] = (-B - sq) / (2 * A);
        roots[r++] = (-B + sq) / (2 * A);
      }
    }
    if (r == 2 && roots[1] < roots[0]) std::swap(roots[0], roots[1]);
    for (int k = 0; k < r; ++k)
      if (roots[k] > 0 && roots[k] < 1) ts[n++] = roots[k];
  }
  ts[n++] = 1;
  SInt32 winding = 0;
  for (int k = 0; k + 1 < n; ++k) {
    const double ta = ts[k], tb = ts[k + 1];
    const double ya = (k == 0) ? s.mP0.y : s.PointAt(ta).y;
    const double yb = (k + 2 == n) ? s.mP3.y : s.PointAt(tb).y;
    bool up;
    if (ya <= q.y && q.y < yb)
      up = false;
    else if (yb <= q.y && q.y < ya)
      up = true;
    else
      continue;
    double x;
    if (s.mStraight) {
      const double u = (q.y - s.mP0.y) / (s.mP3.y - s.mP0.y);
      x = s.mP0.x + (s.mP3.x - s.mP0.x) * u;
    } else {
      double lo = ta, hi = tb;
      const bool increasing = yb > ya;
      for (int it = 0; it < 64; ++it) {
        const double mid = (lo + hi) / 2;
        const double y = s.PointAt(mid).y;
        if ((y < q.y) == increasing)
          lo = mid;
        else
          hi = mid;
      }
      x = s.PointAt((lo + hi) / 2).x;
    }
    if (x > q.x) winding += up ? -1 : 1;
  }
  return winding;
}

bool InsideContours(const std::vector<std::unique_ptr<TaggedContour>>& contours, const P& q) {
  SInt32 crossings = 0;
  for (const auto& c : contours) {
    if (q.x > c->mBounds.xMax || q.y < c->mBounds.yMin || q.y > c->mBounds.yMax) continue;
    for (const Seg& s : c->mPieces) crossings += std::abs(RayCrossings(s, q));
  }
  return (crossings & 1) != 0;
}

bool Coincident(const Seg& a, const Seg& b, double tolerance) {
  const bool same = (a.mP0 == b.mP0 && a.mP3 == b.mP3), reversed = (a.mP0 == b.mP3 && a.mP3 == b.mP0);
  if (!same && !reversed) return false;
  const P ma = a.PointAt(0.5);
  double d = 0;
  ClosestParam(b, ma, d);
  return d <= tolerance;
}

// How far to either side of the point m of piece s its sides are tested:
// `eps`, or less where another outline passes nearer than twice that, so
// that a test point never lies beyond a neighbouring outline (a sliver
// between two outlines narrower than `eps` would otherwise be judged from
// points outside it).  Pieces that run along s are not counted.
double SideDistance(const Seg& s, const P& m, const std::vector<const Seg*>& pieces, double eps,
                    const Tolerances& tol) {
  double reach = 2 * eps;
  for (const Seg* o : pieces) {
    if (o == &s) continue;
    const Seg::Hull& h = o->mHull;
    if (h.xMin - m.x >= reach || m.x - h.xMax >= reach || h.yMin - m.y >= reach || m.y - h.yMax >= reach) continue;
    if (Coincident(s, *o, tol.snap * 10)) continue;
    double d = 0;
    ClosestParam(*o, m, d);
    if (d > 0 && d < reach) reach = d;
  }
  return std::min(eps, reach / 2);
}

bool Member(TBooleanOperation op, bool inA, bool inB) {
  switch (op) {
    case kBooleanUnite:
      return inA || inB;
    case kBooleanIntersect:
      return inA && inB;
    case kBooleanSubtract:
      return inA && !inB;
    case kBooleanSubtractSlave:
      return inB && !inA;
    case kBooleanSubtractBoth:
      return inA != inB;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TaggedSegment

TaggedContour::TaggedSegment::TaggedSegment()
    : mHull{0, 0, 0, 0}, mLabel(0), mStraight(false), mVisited(false) {}

TaggedContour::TaggedSegment::TaggedSegment(const TaggedPoint& p0, const TaggedPoint& p1,
                                            const TaggedPoint& p2, const TaggedPoint& p3)
    : mP0(p0), mP1(p1), mP2(p2), mP3(p3), mHull{0, 0, 0, 0}, mLabel(0), mStraight(false),
      mVisited(false) {
  CalcHull();
}

TaggedContour::TaggedSegment TaggedContour::TaggedSegment::Line(const TaggedPoint& a, const TaggedPoint& b) {
  TaggedSegment s(a, Lerp(a, b, 1.0 / 3), Lerp(a, b, 2.0 / 3), b);
  s.mStraight = true;
  return s;
}

void TaggedContour::TaggedSegment::CalcHull() {
  mHull.xMin = std::min({mP0.x, mP1.x, mP2.x, mP3.x});
  mHull.xMax = std::max({mP0.x, mP1.x, mP2.x, mP3.x});
  mHull.yMin = std::min({mP0.y, mP1.y, mP2.y, mP3.y});
  mHull.yMax = std::max({mP0.y, mP1.y, mP2.y, mP3.y});
}

void TaggedContour::TaggedSegment::SplitAt(double t, TaggedSegment& left, TaggedSegment& right) const {
  const P a = Lerp(mP0, mP1, t), b = Lerp(mP1, mP2, t), c = Lerp(mP2, mP3, t);
  const P d = Lerp(a, b, t), e = Lerp(b, c, t);
  const P m = Lerp(d, e, t);
  left = TaggedSegment(mP0, a, d, m);
  right = TaggedSegment(m, e, c, mP3);
  left.mStraight = right.mStraight = mStraight;
  left.mLabel = right.mLabel = mLabel;
}

void TaggedContour::TaggedSegment::Split(TaggedSegment& left, TaggedSegment& right) const {
  SplitAt(0.5, left, right);
}

TaggedPoint TaggedContour::TaggedSegment::PointAt(double t) const {
  const P a = Lerp(mP0, mP1, t), b = Lerp(mP1, mP2, t), c = Lerp(mP2, mP3, t);
  return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

TaggedPoint TaggedContour::TaggedSegment::Derivative(double t) const {
  const P a = Sub(mP1, mP0), b = Sub(mP2, mP1), c = Sub(mP3, mP2);
  const double u = 1 - t;
  return Mul(Add(Add(Mul(a, u * u), Mul(b, 2 * u * t)), Mul(c, t * t)), 3);
}

bool TaggedContour::TaggedSegment::equal(const TaggedSegment& o) const {
  return mP0 == o.mP0 && mP1 == o.mP1 && mP2 == o.mP2 && mP3 == o.mP3;
}

void TaggedContour::TaggedSegment::Reverse() {
  std::swap(mP0, mP3);
  std::swap(mP1, mP2);
}

double TaggedContour::TaggedSegment::Extent() const {
  return std::max(mHull.xMax - mHull.xMin, mHull.yMax - mHull.yMin);
}

// ---------------------------------------------------------------------------
// TaggedContour

TaggedContour::TaggedContour()
    : mParent(nullptr), mArea(0), mBounds{kPathHuge, -kPathHuge, kPathHuge, -kPathHuge}, mLabel(0),
      mCrosses(false) {}

TaggedContour& TaggedContour::operator+=(const TaggedSegment& s) {
  mPieces.push_back(s);
  mPieces.back().CalcHull();
  return *this;
}

void TaggedContour::CalcArea() {
  double sum = 0;
  if (mPieces.size() > 4) {
    for (const Seg& s : mPieces) sum += s.mP0.x * s.mP3.y - s.mP0.y * s.mP3.x;
  } else {
    for (const Seg& s : mPieces)
      sum += BezArea(s.mP0.x, s.mP0.y, s.mP1.x, s.mP1.y, s.mP2.x, s.mP2.y, s.mP3.x, s.mP3.y, 4);
  }
  mArea = sum / 2;
}

void TaggedContour::CalcBounds() {
  mBounds = Bounds{kPathHuge, -kPathHuge, kPathHuge, -kPathHuge};
  for (Seg& s : mPieces) {
    s.CalcHull();
    mBounds.xMin = std::min(mBounds.xMin, s.mHull.xMin);
    mBounds.xMax = std::max(mBounds.xMax, s.mHull.xMax);
    mBounds.yMin = std::min(mBounds.yMin, s.mHull.yMin);
    mBounds.yMax = std::max(mBounds.yMax, s.mHull.yMax);
  }
}

void TaggedContour::Reverse() {
  std::reverse(mPieces.begin(), mPieces.end());
  for (Seg& s : mPieces) s.Reverse();
  mArea = -mArea;
  for (TaggedContour* h : mHoles) h->Reverse();
}

void TaggedContour::Close() {
  if (mPieces.empty()) return;
  Seg& last = mPieces.back();
  const P& first = mPieces.front().mP0;
  if (last.mP3 == first) return;
  if (std::fabs(last.mP3.x - first.x) < 0.001 && std::fabs(last.mP3.y - first.y) < 0.001) {
    if (last.mStraight)
      last = Seg::Line(last.mP0, first);
    else
      last.mP3 = first;
    last.CalcHull();
    return;
  }
  *this += Seg::Line(last.mP3, first);
}

bool TaggedContour::operator==(const TaggedContour& other) const {
  if (mPieces.size() != other.mPieces.size()) return false;
  if (mPieces.empty()) return true;
  if (mArea != other.mArea) return false;
  if (mBounds.xMin != other.mBounds.xMin || mBounds.xMax != other.mBounds.xMax ||
      mBounds.yMin != other.mBounds.yMin || mBounds.yMax != other.mBounds.yMax)
    return false;
  const size_t n = mPieces.size();
  for (size_t start = 0; start < n; ++start) {
    if (!other.mPieces[start].equal(mPieces[0])) continue;
    bool all = true;
    for (size_t i = 0; i < n && all; ++i) all = other.mPieces[(start + i) % n].equal(mPieces[i]);
    if (all) return true;
  }
  return false;
}

bool TaggedContour::operator<(const TaggedContour& other) const {
  return std::fabs(mArea) < std::fabs(other.mArea);
}

// ---------------------------------------------------------------------------
// TaggedCPath

TaggedCPath::TaggedCPath() = default;

TaggedCPath::TaggedCPath(const IPath& p) {
  const SInt32 contours = p.GetNumContours();
  std::vector<TaggedContour*> built;
  for (SInt32 n = 0; n < contours; ++n) {
    const SInt32 count = p.GetContourSegmentCount(n);
    if (count < 2) continue;
    const Segment* first = p.GetContourSegment(n, 0);
    double ox = 0, oy = 0;
    SInt32 from = 0;
    if (first->Type() == kStartPoint) {
      first->StartPoint(ox, oy);
      from = 1;
    }
    auto contour = std::make_unique<TaggedContour>();
    double cx = ox, cy = oy;
    for (SInt32 i = from; i < count; ++i) {
      const Segment* s = p.GetContourSegment(n, i);
      if (s->Type() == kStartPoint || s->Type() == kUndefined) continue;
      Bezier b;
      s->GetBezier(b, ox, oy, cx, cy);  // a quadratic throws here
      const P p0{b.P0.x, b.P0.y}, p1{b.P1.x, b.P1.y}, p2{b.P2.x, b.P2.y}, p3{b.P3.x, b.P3.y};
      cx = p3.x;
      cy = p3.y;
      if (p0 == p1 && p1 == p2 && p2 == p3) continue;  // a point
      if (s->Type() == kLine) {
        *contour += Seg::Line(p0, p3);
      } else {
        Seg piece(p0, p1, p2, p3);
        const double extent = std::max({1.0, std::fabs(p0.x), std::fabs(p0.y), std::fabs(p3.x), std::fabs(p3.y)});
        double t1 = 0, t2 = 0;
        if (IsStraightCubic(piece, 1e-12 * extent)) {
          *contour += Seg::Line(p0, p3);
        } else if (LoopParameters(piece, t1, t2)) {
          // A piece that crosses itself is cut between its two passes
          // through the crossing, so that each half crosses only the other,
          // where the cutting of meeting pieces finds it.
          Seg left, right;
          piece.SplitAt((t1 + t2) / 2, left, right);
          *contour += left;
          *contour += right;
        } else {
          *contour += piece;
        }
      }
    }
    if (contour->mPieces.empty()) continue;
    contour->Close();
    contour->CalcBounds();
    TaggedContour* raw = contour.get();
    *this += contour.release();
    built.push_back(raw);
  }
  for (TaggedContour* c : built) RemoveSelfIntersections(c);
  for (auto& c : mContours) {
    c->CalcBounds();
    c->CalcArea();
  }
  BuildHoles(true);
}

TaggedCPath::TaggedCPath(const TaggedCPath& other) { *this = other; }

TaggedCPath& TaggedCPath::operator=(const TaggedCPath& other) {
  if (this == &other) return *this;
  Clear();
  std::map<const TaggedContour*, TaggedContour*> map;
  for (const auto& c : other.mContours) {
    mContours.push_back(std::make_unique<TaggedContour>(*c));
    map[c.get()] = mContours.back().get();
  }
  // The hole links point into the copy.
  for (auto& c : mContours) {
    c->mParent = c->mParent ? map[c->mParent] : nullptr;
    for (TaggedContour*& h : c->mHoles) h = map[h];
  }
  return *this;
}

TaggedCPath::~TaggedCPath() = default;

void TaggedCPath::Clear() { mContours.clear(); }

TaggedCPath& TaggedCPath::operator+=(TaggedContour* contour) {
  mContours.emplace_back(contour);
  return *this;
}

bool TaggedCPath::operator==(const TaggedCPath& other) const {
  if (mContours.size() != other.mContours.size()) return false;
  for (size_t i = 0; i < mContours.size(); ++i)
    if (*mContours[i] != *other.mContours[i]) return false;
  return true;
}

bool TaggedCPath::HoleTest(const TaggedContour* a, const TaggedContour* b) {
  return a->mBounds.xMin >= b->mBounds.xMin && a->mBounds.xMax <= b->mBounds.xMax &&
         a->mBounds.yMin >= b->mBounds.yMin && a->mBounds.yMax <= b->mBounds.yMax;
}

void TaggedCPath::BuildHoles(bool orient) {
  for (auto& c : mContours) {
    c->mParent = nullptr;
    c->mHoles.clear();
  }
  std::stable_sort(mContours.begin(), mContours.end(),
                   [](const auto& a, const auto& b) { return *a < *b; });
  for (size_t i = 0; i < mContours.size(); ++i) {
    TaggedContour* h = mContours[i].get();
    for (size_t j = i + 1; j < mContours.size(); ++j) {
      TaggedContour* c = mContours[j].get();
      if (!HoleTest(h, c)) continue;
      if (orient && (h->mArea >= 0) == (c->mArea >= 0)) h->Reverse();
      h->mParent = c;
      c->mHoles.push_back(h);
    }
  }
  if (!orient) return;
  for (auto& c : mContours)
    if (c->mArea >= 0 && !c->mParent) c->Reverse();
}

SInt32 TaggedCPath::RemoveSelfIntersections(TaggedContour* contour) {
  if (!contour || contour->mPieces.size() < 2) return 0;
  std::vector<TaggedContour*> one{contour};
  CutWhereMeeting(one, true, nullptr);

  // Walk the ring; whenever it comes back to a point it has already passed,
  // the pieces since then form a loop, which is taken out.
  std::vector<Seg> stack;
  std::unordered_map<PointKey, size_t, PointKeyHash> startAt;
  std::vector<std::vector<Seg>> loops;
  for (const Seg& s : contour->mPieces) {
    startAt[KeyOf(s.mP0)] = stack.size();
    stack.push_back(s);
    auto it = startAt.find(KeyOf(s.mP3));
    if (it == startAt.end()) continue;
    const size_t j = it->second;
    std::vector<Seg> loop(stack.begin() + std::ptrdiff_t(j), stack.end());
    for (size_t k = j; k < stack.size(); ++k) startAt.erase(KeyOf(stack[k].mP0));
    stack.resize(j);
    loops.push_back(std::move(loop));
  }
  // What is left when the walk ends (a ring that did not come back to its
  // start) stays in the contour; otherwise the last loop does.
  if (!stack.empty()) {
    loops.push_back(std::move(stack));
  }
  if (loops.size() <= 1) return 0;
  contour->mPieces = std::move(loops.back());
  loops.pop_back();
  contour->Close();
  contour->CalcBounds();
  contour->CalcArea();
  SInt32 cut = 0;
  for (auto& loop : loops) {
    auto k = std::make_unique<TaggedContour>();
    k->mPieces = std::move(loop);
    k->Close();
    k->CalcBounds();
    k->CalcArea();
    *this += k.release();
    ++cut;
  }
  return cut;
}

SInt32 TaggedCPath::IntersectTest(TaggedCPath& other) {
  std::vector<TaggedContour*> all;
  for (auto& c : mContours) all.push_back(c.get());
  const size_t mine = all.size();
  for (auto& c : other.mContours) all.push_back(c.get());
  for (TaggedContour* c : all) c->mCrosses = false;
  std::vector<Meeting> meetings;
  CutWhereMeeting(all, false, &meetings);
  // Places where contours of the same path meet cut the pieces too (the
  // inside of a path is read by the even-odd rule) but are not counted.
  std::unordered_set<PointKey, PointKeyHash> places;
  for (const Meeting& m : meetings) {
    const bool crossPaths = (m.contourA < mine) != (m.contourB < mine);
    if (!crossPaths) continue;
    all[m.contourA]->mCrosses = true;
    all[m.contourB]->mCrosses = true;
    places.insert(KeyOf(m.point));
  }
  return SInt32(places.size());
}

bool TaggedCPath::Inside(double x, double y) const { return InsideContours(mContours, P{x, y}); }

void TaggedCPath::Label(const TaggedCPath& other) {
  std::vector<TaggedContour*> all;
  for (const auto& c : mContours) all.push_back(c.get());
  for (const auto& c : other.mContours) all.push_back(const_cast<TaggedContour*>(c.get()));
  const Tolerances tol = MakeTolerances(ScaleOf(all));
  for (auto& c : mContours) {
    for (Seg& s : c->mPieces) {
      bool on = false;
      for (const auto& oc : other.mContours) {
        for (const Seg& o : oc->mPieces)
          if (Coincident(s, o, tol.snap * 10)) {
            on = true;
            break;
          }
        if (on) break;
      }
      if (on) {
        s.mLabel = 3;
        continue;
      }
      const P m = s.PointAt(0.5);
      s.mLabel = other.Inside(m.x, m.y) ? 2 : 1;
    }
    if (!c->mCrosses && !c->mPieces.empty()) {
      // A contour that does not meet the other path lies wholly inside or
      // outside it; a piece not lying on the other path tells which.
      c->mLabel = 1;
      for (const Seg& s : c->mPieces)
        if (s.mLabel != 3) {
          c->mLabel = s.mLabel;
          break;
        }
    } else {
      c->mLabel = 0;
    }
  }
}

TaggedCPath& TaggedCPath::operator&=(TaggedCPath& other) {
  Combine(other, kBooleanIntersect);
  return *this;
}

void TaggedCPath::Combine(TaggedCPath& other, TBooleanOperation op) {
  if (op == kBooleanIntersect || op == kBooleanUnite) {
    if (*this == other) return;  // a path combined with its equal is itself
  }
  IntersectTest(other);
  Label(other);
  other.Label(*this);

  std::vector<TaggedContour*> all;
  for (auto& c : mContours) all.push_back(c.get());
  for (auto& c : other.mContours) all.push_back(c.get());
  const Tolerances tol = MakeTolerances(ScaleOf(all));

  // The pieces that separate the inside of the result from its outside,
  // each turned so that the result lies on its right.
  std::vector<Seg> kept;
  std::unordered_map<EndsKey, std::vector<size_t>, EndsKeyHash> byEnds;
  std::vector<const Seg*> pieces;
  for (TaggedContour* c : all)
    for (const Seg& s : c->mPieces) pieces.push_back(&s);
  for (TaggedContour* c : all) {
    for (const Seg& s : c->mPieces) {
      if (s.mP0 == s.mP3 && s.Extent() <= tol.snap) continue;
      const P m = s.PointAt(0.5);
      P t = s.Derivative(0.5);
      if (Len(t) == 0) t = Sub(s.mP3, s.mP0);
      const double lt = Len(t);
      if (lt == 0) continue;
      const P n{-t.y / lt, t.x / lt};
      // Far enough from the piece to be clear of rounding, near enough to
      // meet no other outline: in proportion to the piece, within a bound.
      const double chord = std::max(Dist(s.mP0, s.mP3), s.Extent());
      const double eps = SideDistance(s, m, pieces, std::clamp(0.01 * chord, 1e-9 * tol.scale, 1e-5 * tol.scale),
                                      tol);
      const P l = Add(m, Mul(n, eps)), r = Sub(m, Mul(n, eps));
      const bool inL = Member(op, Inside(l.x, l.y), other.Inside(l.x, l.y));
      const bool inR = Member(op, Inside(r.x, r.y), other.Inside(r.x, r.y));
      if (inL == inR) continue;
      Seg piece = s;
      if (inL) piece.Reverse();
      piece.mVisited = false;
      // A piece kept already with the same ends and the same course (the
      // twin of a piece the two paths share) is not kept twice.
      std::vector<size_t>& same = byEnds[EndsKey{KeyOf(piece.mP0), KeyOf(piece.mP3)}];
      bool duplicate = false;
      for (size_t k : same)
        if (kept[k].mP0 == piece.mP0 && kept[k].mP3 == piece.mP3 && Coincident(kept[k], piece, tol.snap * 10)) {
          duplicate = true;
          break;
        }
      if (!duplicate) {
        same.push_back(kept.size());
        kept.push_back(piece);
      }
    }
  }

  // Chain the pieces into rings by their shared end points.
  std::unordered_map<PointKey, std::vector<size_t>, PointKeyHash> starts;
  for (size_t i = 0; i < kept.size(); ++i) starts[KeyOf(kept[i].mP0)].push_back(i);
  std::vector<std::unique_ptr<TaggedContour>> result;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].mVisited) continue;
    auto contour = std::make_unique<TaggedContour>();
    size_t cur = i;
    const P first = kept[i].mP0;
    for (;;) {
      kept[cur].mVisited = true;
      *contour += kept[cur];
      const P e = kept[cur].mP3;
      if (e == first) break;
      size_t next = kept.size();
      auto found = starts.find(KeyOf(e));
      if (found != starts.end())
        for (size_t k : found->second)
          if (!kept[k].mVisited) {
            next = k;
            break;
          }
      if (next == kept.size()) break;  // the ring does not come back: Close finishes it
      cur = next;
    }
    contour->Close();
    contour->CalcBounds();
    contour->CalcArea();
    result.push_back(std::move(contour));
  }
  mContours.swap(result);
  // The rings already run the right way round: only the nesting is noted.
  BuildHoles(false);
}

CPath* TaggedCPath::GetPath() const {
  std::unique_ptr<CPath> path(new CPath());
  for (const auto& c : mContours) {
    if (c->mPieces.empty()) continue;
    const Seg& head = c->mPieces.front();
    path->MoveTo(head.mP0.x, head.mP0.y);
    for (const Seg& s : c->mPieces) path->CurveTo(s.mP1.x, s.mP1.y, s.mP2.x, s.mP2.y, s.mP3.x, s.mP3.y, false);
    path->CloseSubPath();
  }
  return path.release();
}

// ---------------------------------------------------------------------------
// The path's side

CPath* CPath::Combine(const IPath& other, TBooleanOperation op) const {
  TaggedCPath a(*this);
  TaggedCPath b(other);
  a.Combine(b, op);
  return a.GetPath();
}

CPath* CPath::operator&(const IPath& other) { return Combine(other, kBooleanIntersect); }

// The result is held by its owner until it has been copied in, and the copy
// replaces this path only once it is whole: when anything fails, this path
// is left as it was and nothing leaks.
CPath& CPath::operator&=(const CPath& other) {
  TInterfacePtr<CPath> result(Combine(other, kBooleanIntersect));
  if (result.get() != nullptr) *this = *result;
  return *this;
}
