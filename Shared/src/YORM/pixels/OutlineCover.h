// The share of each pixel a convex four-sided outline covers (a picture's
// rectangle mapped by an affine matrix: a parallelogram), as a page fills
// such an outline anti-aliased: the pixel's area within it, worked out only
// for the pixels its edges cross; those wholly within it are whole.
#pragma once

#include "toolbox/MacTypes.h"

class COutlineCover {
public:
  struct Point {
    double x, y;
  };
  // An interval of x; empty when low > high.
  struct Span {
    double low, high;
  };

  COutlineCover() = default;
  // The outline's corners, in order round it.
  explicit COutlineCover(const Point (&corners)[4]);

  const Point& Corner(int k) const { return mOutline[k & 3]; }
  // Moves the outline by (dx, dy).
  void Move(double dx, double dy);

  // Where the outline lies across the row [y0, y0 + 1): `reach` its extent
  // within the row, `whole` the common part of where it crosses the row's
  // top and bottom lines.  The pixels within `whole` are wholly inside it
  // (it is convex), those beyond `reach` outside it; the others are crossed
  // by its edges.
  void RowSpans(double y0, Span& reach, Span& whole) const;

  // The share (0 to 1) of pixel [x0, x0 + 1) x [y0, y0 + 1) the outline
  // covers, the row's `reach` and `whole` spans (see RowSpans) deciding the
  // pixels wholly outside or inside it.  (Inline: it runs for every pixel
  // of a picture's extent, and most are wholly inside or outside it.)
  double Share(double x0, double y0, const Span& reach, const Span& whole) const {
    if (x0 + 1 <= reach.low || x0 >= reach.high) return 0;
    if (x0 >= whole.low && x0 + 1 <= whole.high) return 1;
    const double share = ShareOf(x0, y0);
    return share < 0 ? 0 : share > 1 ? 1 : share;
  }

  // The same share, 0 to 255, rounded (halves up).
  SInt32 Cover(double x0, double y0, const Span& reach, const Span& whole) const {
    return SInt32(Share(x0, y0, reach, whole) * 255 + 0.5);
  }

private:
  // Where the outline meets the line at height y: the x its edges cross
  // the line at (an edge along the line with both its ends).
  Span Across(double y) const;
  // The area of the pixel within the outline: the outline cut by the
  // pixel's four sides in turn, its area.
  double ShareOf(double x0, double y0) const;

  Point mOutline[4] = {};
};
