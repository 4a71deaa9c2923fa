/*
 * Computes how much of each unit pixel a four-cornered convex outline covers. RowSpans crosses the
 * outline with a row's top and bottom lines through Across and derives the two spans that settle
 * pixels without clipping; ShareOf clips the outline to a single pixel for the rest. Both read the
 * stored corners, so spans taken before a Move no longer fit the outline.
 */
#include "pixels/OutlineCover.h"

#include <algorithm>
#include <cmath>

COutlineCover::COutlineCover(const Point (&corners)[4]) {
  for (int k = 0; k < 4; ++k) mOutline[k] = corners[k];
}

void COutlineCover::Move(double dx, double dy) {
  for (Point& v : mOutline) v = {v.x + dx, v.y + dy};
}

void COutlineCover::RowSpans(double y0, Span& reach, Span& whole) const {
  const double y1 = y0 + 1;
  const Span top = Across(y0), bottom = Across(y1);
  reach = Span{std::min(top.low, bottom.low), std::max(top.high, bottom.high)};
  // A corner strictly within the row can stick out beyond both crossings, so it widens `reach`.
  for (const Point& v : mOutline)
    if (v.y > y0 && v.y < y1) {
      reach.low = std::min(reach.low, v.x);
      reach.high = std::max(reach.high, v.x);
    }
  // If either line misses the outline, its low of 1e300 wins the max and `whole` is empty.
  whole = Span{std::max(top.low, bottom.low), std::min(top.high, bottom.high)};
}

COutlineCover::Span COutlineCover::Across(double y) const {
  Span s{1e300, -1e300};
  for (int k = 0; k < 4; ++k) {
    const Point& a = mOutline[k];
    const Point& b = mOutline[(k + 1) % 4];
    // An edge that merely touches the line is kept, so a corner lying on it counts.
    if ((a.y < y && b.y < y) || (a.y > y && b.y > y)) continue;
    if (a.y == b.y) {
      s.low = std::min({s.low, a.x, b.x});
      s.high = std::max({s.high, a.x, b.x});
      continue;
    }
    const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
    s.low = std::min(s.low, x);
    s.high = std::max(s.high, x);
  }
  return s;
}

double COutlineCover::ShareOf(double x0, double y0) const {
  Point a[12], b[12];
  SInt32 n = 4;
  for (int k = 0; k < 4; ++k) a[k] = mOutline[k];
  // Keeps the part of polygon `in` (n points) where `inside` holds, cut
  // where `cross` says its edges leave or enter.
  const auto cut = [](const Point* in, SInt32 count, Point* out, const auto& inside, const auto& cross) {
    SInt32 made = 0;
    // Each side adds at most one corner to a convex polygon, so 4 grow to 8 at most; stopping at
    // 10 keeps the two possible writes per turn within 12 points.
    for (SInt32 k = 0; k < count && made < 10; ++k) {
      const Point& p = in[k];
      const Point& q = in[(k + 1) % count];
      const bool pin = inside(p), qin = inside(q);
      if (pin) out[made++] = p;
      if (pin != qin) out[made++] = cross(p, q);
    }
    return made;
  };
  const auto atX = [](double x) {
    return [x](const Point& p, const Point& q) { return Point{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)}; };
  };
  const auto atY = [](double y) {
    return [y](const Point& p, const Point& q) { return Point{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y}; };
  };
  const double x1 = x0 + 1, y1 = y0 + 1;
  n = cut(a, n, b, [x0](const Point& p) { return p.x >= x0; }, atX(x0));
  n = cut(b, n, a, [x1](const Point& p) { return p.x <= x1; }, atX(x1));
  n = cut(a, n, b, [y0](const Point& p) { return p.y >= y0; }, atY(y0));
  n = cut(b, n, a, [y1](const Point& p) { return p.y <= y1; }, atY(y1));
  double twice = 0;
  for (SInt32 k = 0; k < n; ++k) {
    const Point& p = a[k];
    const Point& q = a[(k + 1) % n];
    twice += p.x * q.y - q.x * p.y;
  }
  // The sum's sign depends on which way the corners run, hence fabs; with no points left the area
  // is 0.
  return std::fabs(twice) / 2;
}
