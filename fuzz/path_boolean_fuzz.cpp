// CPath::Combine and operator&=: two paths read one after the other from
// the path stream, combined by every operation.  Whatever the paths hold,
// the combination ends in a path or in the system's exception.  Where both
// paths are of a size the operations are meant for (finite coordinates of
// moderate size, a modest number of segments), the result's inside must
// agree with the operation applied to the operands' insides at sample
// points away from every outline.  The insides are judged here on finely
// flattened outlines by the even-odd rule, not by the operations' own code.
// The intersection in place fails where the intersection fails and holds
// as many contours otherwise.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"

// The judging below is the target's own oracle: it is compiled without the
// fuzzer's coverage tracing (its loops would otherwise cost most of every
// run and steer the fuzzer by the oracle's branches, not the operations').
#if defined(__clang__)
#define PATHFUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define PATHFUZZ_UNTRACED
#endif

namespace {

struct Pt {
  double x, y;
};

// The outline of a path as closed polygons: lines as they are, cubics cut
// into many short chords.  False when the path holds a segment the
// operations do not take (a quadratic) or an undefined one.
constexpr int kSteps = 64;

// `error` grows to the most any chord lies from its curve (an eighth of the
// step squared times the largest second derivative).
PATHFUZZ_UNTRACED bool Outline(const CPath& path, std::vector<std::vector<Pt>>& rings, double& error) {
  for (SInt32 n = 0; n < path.GetNumContours(); ++n) {
    const SInt32 count = path.GetContourSegmentCount(n);
    if (count < 2) continue;
    const Segment* first = path.GetContourSegment(n, 0);
    double ox = 0, oy = 0;
    SInt32 from = 0;
    if (first->Type() == kStartPoint) {
      first->StartPoint(ox, oy);
      from = 1;
    }
    std::vector<Pt> ring{{ox, oy}};
    for (SInt32 i = from; i < count; ++i) {
      const Segment* s = path.GetContourSegment(n, i);
      const Pt p = ring.back();
      switch (s->Type()) {
        case kStartPoint:
          break;
        case kLine:
          ring.push_back({s->X0() + ox, s->Y0() + oy});
          break;
        case kCubicCurve: {
          const Pt c1{s->X0() + ox, s->Y0() + oy}, c2{s->X1() + ox, s->Y1() + oy}, e{s->X2() + ox, s->Y2() + oy};
          // A cubic whose controls lie on its chord, between its ends, is
          // that chord (the combinations write their lines so): one chord
          // instead of many keeps the judging quick.
          const double dx = e.x - p.x, dy = e.y - p.y, l2 = dx * dx + dy * dy;
          auto onChord = [&](Pt c) {
            const double along = ((c.x - p.x) * dx + (c.y - p.y) * dy) / l2;
            return std::fabs((c.x - p.x) * dy - (c.y - p.y) * dx) <= 1e-12 * l2 && along >= 0 && along <= 1;
          };
          if (l2 > 0 && std::isfinite(l2) && onChord(c1) && onChord(c2)) {
            ring.push_back(e);
            break;
          }
          const double second = 6 * std::max(std::hypot(p.x - 2 * c1.x + c2.x, p.y - 2 * c1.y + c2.y),
                                             std::hypot(c1.x - 2 * c2.x + e.x, c1.y - 2 * c2.y + e.y));
          error = std::max(error, second / (8.0 * kSteps * kSteps));
          for (int k = 1; k <= kSteps; ++k) {
            const double t = double(k) / kSteps, u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            ring.push_back({a * p.x + b * c1.x + c * c2.x + d * e.x, a * p.y + b * c1.y + c * c2.y + d * e.y});
          }
          break;
        }
        default:
          return false;
      }
    }
    if (ring.size() >= 2) rings.push_back(std::move(ring));
  }
  return true;
}

// The chords of closed polygons (each ring closed from its last point to
// its first), with their bounding boxes.
struct Chord {
  Pt a, b;
  double xMin, xMax, yMin, yMax;
};

PATHFUZZ_UNTRACED std::vector<Chord> ChordsOf(const std::vector<std::vector<Pt>>& rings) {
  std::vector<Chord> chords;
  for (const auto& r : rings) {
    const size_t n = r.size();
    const Pt* p = r.data();
    for (size_t i = 0; i < n; ++i) {
      const Pt a = p[i], b = p[i + 1 < n ? i + 1 : 0];
      chords.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)});
    }
  }
  return chords;
}

// Where the chords cross the horizontal line through y (the crossings of
// the even-odd rule: a chord counts when exactly one of its ends lies at or
// below the line).
PATHFUZZ_UNTRACED std::vector<double> CrossingsAt(const std::vector<Chord>& chords, double y) {
  std::vector<double> xs;
  const Chord* c = chords.data();
  for (size_t i = 0, n = chords.size(); i < n; ++i) {
    const Pt a = c[i].a, b = c[i].b;
    if ((a.y <= y) != (b.y <= y)) xs.push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
  }
  return xs;
}

// Even-odd inside test of a point on that line: an odd number of crossings
// to its right.
PATHFUZZ_UNTRACED bool InsideAt(const std::vector<double>& crossings, double x) {
  bool inside = false;
  for (size_t i = 0, n = crossings.size(); i < n; ++i)
    if (crossings.data()[i] > x) inside = !inside;
  return inside;
}

PATHFUZZ_UNTRACED double ChordDistance(const Chord& c, Pt q) {
  const double dx = c.b.x - c.a.x, dy = c.b.y - c.a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((q.x - c.a.x) * dx + (q.y - c.a.y) * dy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(q.x - c.a.x - t * dx, q.y - c.a.y - t * dy);
}

// How far q lies from a chord's box: no point of the chord lies nearer.
PATHFUZZ_UNTRACED double BoxDistance(const Chord& c, Pt q) {
  double gap = 0;
  if (c.xMin - q.x > gap) gap = c.xMin - q.x;
  if (q.x - c.xMax > gap) gap = q.x - c.xMax;
  if (c.yMin - q.y > gap) gap = c.yMin - q.y;
  if (q.y - c.yMax > gap) gap = q.y - c.yMax;
  return gap;
}

// The distance from q to the nearest chord (chords whose box lies farther
// than the nearest found so far are passed over).
PATHFUZZ_UNTRACED double DistanceToChords(const std::vector<Chord>& chords, Pt q) {
  double best = HUGE_VAL;
  const Chord* c = chords.data();
  for (size_t i = 0, n = chords.size(); i < n; ++i)
    if (BoxDistance(c[i], q) < best) {
      const double d = ChordDistance(c[i], q);
      if (d < best) best = d;
    }
  return best;
}

// The chords that may come within `limit` of a point at height y.
PATHFUZZ_UNTRACED std::vector<Chord> ChordsNearRow(const std::vector<Chord>& chords, double y, double limit) {
  std::vector<Chord> near;
  for (const Chord& c : chords)
    if (c.yMin - y <= limit && y - c.yMax <= limit) near.push_back(c);
  return near;
}

// Whether a chord lies within `limit` of q.
PATHFUZZ_UNTRACED bool WithinOfChords(const std::vector<Chord>& chords, Pt q, double limit) {
  const Chord* c = chords.data();
  for (size_t i = 0, n = chords.size(); i < n; ++i)
    if (BoxDistance(c[i], q) <= limit && ChordDistance(c[i], q) <= limit) return true;
  return false;
}

PATHFUZZ_UNTRACED bool Member(TBooleanOperation op, bool a, bool b) {
  switch (op) {
    case kBooleanUnite: return a || b;
    case kBooleanIntersect: return a && b;
    case kBooleanSubtract: return a && !b;
    case kBooleanSubtractSlave: return b && !a;
    case kBooleanSubtractBoth: return a != b;
    default: return false;
  }
}

// Whether the operands are of the size the agreement is checked for.
constexpr double kLargest = 1.0e4;
constexpr size_t kMostPoints = 64 * kSteps;

PATHFUZZ_UNTRACED bool Checkable(const std::vector<std::vector<Pt>>& rings) {
  size_t points = 0;
  for (const auto& r : rings) {
    points += r.size();
    for (const Pt& p : r)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kLargest || std::fabs(p.y) > kLargest)
        return false;
  }
  return points <= kMostPoints;
}

// The sample points of a pair of operands, each with the operands' insides
// there and its distance to the nearer operand outline, found once for all
// the operations.  The points lie in rows of one y each (`row`), so that
// the even-odd crossings are found once per row.
struct Sample {
  Pt q;
  size_t row;
  bool a, b;
  double distance;
};

struct SampleGrid {
  std::vector<double> rowY;
  std::vector<Sample> samples;
  double extent = 1;
};

PATHFUZZ_UNTRACED SampleGrid Samples(const std::vector<std::vector<Pt>>& ra, const std::vector<std::vector<Pt>>& rb) {
  double xMin = HUGE_VAL, xMax = -HUGE_VAL, yMin = HUGE_VAL, yMax = -HUGE_VAL;
  for (const auto* rings : {&ra, &rb})
    for (const auto& r : *rings)
      for (const Pt& p : r) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
      }
  SampleGrid grid;
  if (!(xMin <= xMax) || !(yMin <= yMax)) return grid;
  grid.extent = std::max({xMax - xMin, yMax - yMin, 1.0});
  const std::vector<Chord> ca = ChordsOf(ra), cb = ChordsOf(rb);
  constexpr int kGrid = 24;
  for (int j = 0; j <= kGrid; ++j) {
    // Off the regular lattice, so that sample rows do not run along
    // axis-parallel sides.
    const double y = yMin + (yMax - yMin) * (j + 0.2718) / kGrid;
    const std::vector<double> xa = CrossingsAt(ca, y), xb = CrossingsAt(cb, y);
    grid.rowY.push_back(y);
    for (int i = 0; i <= kGrid; ++i) {
      const Pt q{xMin + (xMax - xMin) * (i + 0.3183) / kGrid, y};
      grid.samples.push_back(Sample{q, size_t(j), InsideAt(xa, q.x), InsideAt(xb, q.x),
                                    std::min(DistanceToChords(ca, q), DistanceToChords(cb, q))});
    }
  }
  return grid;
}

PATHFUZZ_UNTRACED void CheckAgreement(TBooleanOperation op, const CPath& result, const SampleGrid& grid,
                                      double error) {
  std::vector<std::vector<Pt>> rr;
  kfuzz::Require(Outline(result, rr, error), "a combination holds a segment of a kind the operations do not make");
  // Points this close to an operand's outline are not judged: the result's
  // outline runs along the operands' within the flattening, the snapping of
  // meeting points and the closing of contours whose ends lie within 0.001.
  const double margin = 2e-3 * grid.extent + 2 * error + 0.01;
  const std::vector<Chord> chords = ChordsOf(rr);
  std::vector<std::vector<double>> crossings;
  std::vector<std::vector<Chord>> nearRow;
  for (double y : grid.rowY) {
    crossings.push_back(CrossingsAt(chords, y));
    nearRow.push_back(ChordsNearRow(chords, y, margin / 2));
  }
  for (const Sample& s : grid.samples) {
    if (s.distance <= margin) continue;
    if (WithinOfChords(nearRow[s.row], s.q, margin / 2)) {
      kfuzz::Require(false, "the outline of a combination runs away from its operands' outlines");
    }
    const bool expected = Member(op, s.a, s.b);
    kfuzz::Require(InsideAt(crossings[s.row], s.q.x) == expected, "a combination's inside disagrees with its operands'");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CPath a, b;
  try {
    a.read(&input.Stream());
    b.read(&input.Stream());
  } catch (const CException&) {
    return 0;
  }
  std::vector<std::vector<Pt>> ra, rb;
  double error = 0;
  const bool checkable = Outline(a, ra, error) && Outline(b, rb, error) && Checkable(ra) && Checkable(rb);
  const SampleGrid grid = checkable ? Samples(ra, rb) : SampleGrid();

  constexpr TBooleanOperation kOperations[] = {kBooleanUnite, kBooleanIntersect, kBooleanSubtract,
                                               kBooleanSubtractSlave, kBooleanSubtractBoth};
  SInt32 intersectionContours = -1;  // the intersection's contours; -1 when it failed
  for (TBooleanOperation op : kOperations) {
    try {
      TInterfacePtr<CPath> result(a.Combine(b, op));
      kfuzz::Require(result.get() != nullptr, "a combination answered no path");
      if (op == kBooleanIntersect) intersectionContours = result->GetNumContours();
      if (checkable) CheckAgreement(op, *result, grid, error);
    } catch (const CException&) {
    }
  }

  // operator&= leaves the path as it was when the intersection fails, and
  // holds the intersection made above otherwise.
  CPath target(a);
  try {
    target &= b;
    kfuzz::Require(intersectionContours >= 0 && target.GetNumContours() == intersectionContours,
                   "an intersection in place differs from the intersection made apart");
  } catch (const CException&) {
    kfuzz::Require(target.GetNumContours() == a.GetNumContours(), "a failed intersection changed the path");
  }
  return 0;
}
