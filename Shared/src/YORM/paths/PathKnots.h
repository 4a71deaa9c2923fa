// The knots of a contour as the Photoshop path records and the host's
// spline shapes see it: one knot per anchor point with the control point
// of the curve entering it and of the curve leaving it (the anchor itself
// where a straight side enters or leaves, and at the free ends of an open
// contour).  Shared by the record writer and the conversion to host shapes.
#pragma once

#include <vector>

#include "paths/CPath.h"

namespace pathknots {

struct Knot {
  double predX, predY;      // control point of the curve entering the knot
  double anchorX, anchorY;  // the knot itself
  double succX, succY;      // control point of the curve leaving the knot
  bool straightIn;          // a straight side (or nothing) enters the knot
  bool curveIn;             // a curve enters the knot
  bool enteringFlag;        // the flag of the segment entering the knot
  bool leavingFlag;         // the flag of the segment leaving the knot
  bool unlinked;            // the knot's kind in the Photoshop records
};

// The knots of `c`, absolute.  A closed contour whose last segment ends on
// its start point has one knot per segment after the start, the first at
// the start point; otherwise every anchor (the start point and each
// segment's end) is a knot, and a closed one is closed by a straight side.
// Quadratic curves count as the cubics they equal; undefined segments and
// start points inside the contour are passed over.
std::vector<Knot> ContourKnots(const Contour& c);

}  // namespace pathknots
