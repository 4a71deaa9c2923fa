// CPath::Combine and operator&=: two paths read one after the other from
// the path stream, combined by every operation.  Whatever the paths hold,
// the combination ends in a path or in the system's exception.  Where both
// paths are of a size the operations are meant for (finite coordinates of
// moderate size, a modest number of segments), the result's inside must
// agree with the operation applied to the operands' insides at sample
// points away from every outline.  The insides are judged here on finely
// flattened outlines by the even-odd rule, not by the operations' own code.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"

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
bool Outline(const CPath& path, std::vector<std::vector<Pt>>& rings, double& error) {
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

// Even-odd inside test of a point against closed polygons.
bool InsideRings(const std::vector<std::vector<Pt>>& rings, Pt q) {
  bool inside = false;
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const Pt& a = r[i];
      const Pt& b = r[(i + 1) % r.size()];
      if ((a.y <= q.y) != (b.y <= q.y)) {
        const double x = a.x + (b.x - a.x) * (q.y - a.y) / (b.y - a.y);
        if (x > q.x) inside = !inside;
      }
    }
  return inside;
}

// The distance from q to the nearest chord of the rings.
double DistanceToRings(const std::vector<std::vector<Pt>>& rings, Pt q) {
  double best = HUGE_VAL;
  for (const auto& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const Pt& a = r[i];
      const Pt& b = r[(i + 1) % r.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
      double t = l2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      best = std::min(best, std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy));
    }
  return best;
}

bool Member(TBooleanOperation op, bool a, bool b) {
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

bool Checkable(const std::vector<std::vector<Pt>>& rings) {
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
// the operations.
struct Sample {
  Pt q;
  bool a, b;
  double distance;
};

std::vector<Sample> Samples(const std::vector<std::vector<Pt>>& ra, const std::vector<std::vector<Pt>>& rb,
                            double& extent) {
  double xMin = HUGE_VAL, xMax = -HUGE_VAL, yMin = HUGE_VAL, yMax = -HUGE_VAL;
  for (const auto* rings : {&ra, &rb})
    for (const auto& r : *rings)
      for (const Pt& p : r) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
      }
  std::vector<Sample> samples;
  if (!(xMin <= xMax) || !(yMin <= yMax)) return samples;
  extent = std::max({xMax - xMin, yMax - yMin, 1.0});
  constexpr int kGrid = 24;
  for (int i = 0; i <= kGrid; ++i)
    for (int j = 0; j <= kGrid; ++j) {
      // Off the regular lattice, so that sample rows do not run along
      // axis-parallel sides.
      const Pt q{xMin + (xMax - xMin) * (i + 0.3183) / kGrid, yMin + (yMax - yMin) * (j + 0.2718) / kGrid};
      samples.push_back(
          Sample{q, InsideRings(ra, q), InsideRings(rb, q), std::min(DistanceToRings(ra, q), DistanceToRings(rb, q))});
    }
  return samples;
}

void CheckAgreement(TBooleanOperation op, const CPath& result, const std::vector<Sample>& samples, double extent,
                    double error) {
  std::vector<std::vector<Pt>> rr;
  kfuzz::Require(Outline(result, rr, error), "a combination holds a segment of a kind the operations do not make");
  // Points this close to an operand's outline are not judged: the result's
  // outline runs along the operands' within the flattening, the snapping of
  // meeting points and the closing of contours whose ends lie within 0.001.
  const double margin = 2e-3 * extent + 2 * error + 0.01;
  for (const Sample& s : samples) {
    if (s.distance <= margin) continue;
    if (DistanceToRings(rr, s.q) <= margin / 2) {
      kfuzz::Require(false, "the outline of a combination runs away from its operands' outlines");
    }
    const bool expected = Member(op, s.a, s.b);
    kfuzz::Require(InsideRings(rr, s.q) == expected, "a combination's inside disagrees with its operands'");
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
  double extent = 1;
  const std::vector<Sample> samples = checkable ? Samples(ra, rb, extent) : std::vector<Sample>();

  constexpr TBooleanOperation kOperations[] = {kBooleanUnite, kBooleanIntersect, kBooleanSubtract,
                                               kBooleanSubtractSlave, kBooleanSubtractBoth};
  for (TBooleanOperation op : kOperations) {
    try {
      TInterfacePtr<CPath> result(a.Combine(b, op));
      kfuzz::Require(result.get() != nullptr, "a combination answered no path");
      if (checkable) CheckAgreement(op, *result, samples, extent, error);
    } catch (const CException&) {
    }
  }

  // operator&= leaves the path as it was when the intersection fails, and
  // holds the intersection otherwise.
  CPath target(a);
  try {
    TInterfacePtr<CPath> expected(a.Combine(b, kBooleanIntersect));
    target &= b;
    kfuzz::Require(target.GetNumContours() == expected->GetNumContours(),
                   "an intersection in place differs from the intersection made apart");
  } catch (const CException&) {
    kfuzz::Require(target.GetNumContours() == a.GetNumContours(), "a failed intersection changed the path");
  }
  return 0;
}
