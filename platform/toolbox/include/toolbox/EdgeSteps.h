// The steps of a straight edge of a region's outline through the rows it
// crosses.
//
// A region's outline is decoded row by row: an edge crosses each row it
// spans where it passes the row's centre, the crossing taken at the nearest
// pixel edge (halves to the left), and each crossing toggles the rest of
// its row.  Inside a window, the edge thus steps down the window's rows at
// one column per run of rows (the column held to the window's columns);
// neighbouring rows that cross at the same column form one step, found by
// halving, as the column moves one way only along the edge.  An edge costs
// the columns it steps through in the window, however many rows it spans.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qd {

// Calls step(v, end, x) for each run of rows [v, end) of the window
// [top, bottom) x [left, right] that the edge from (h1, v1) to (h2, v2)
// crosses at column x, from the top down; nothing for a horizontal edge.
template <class Step>
void ForEachEdgeStep(int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t top, int32_t left, int32_t bottom,
                     int32_t right, Step&& step) {
  if (v1 == v2) return;
  if (v1 > v2) {
    std::swap(v1, v2);
    std::swap(h1, h2);
  }
  const int64_t dv = int64_t(v2) - v1, dh = int64_t(h2) - h1, d = 2 * dv;
  const int64_t first = std::max<int64_t>(v1, top), last = std::min<int64_t>(v2, bottom);
  // x at the row's centre, minus a half, rounded up: the first pixel whose
  // centre is right of the edge.
  const auto column = [&](int64_t v) {
    const int64_t n = 2 * int64_t(h1) * dv + (2 * (v - v1) + 1) * dh - dv;
    const int64_t up = n / d + (n % d > 0 ? 1 : 0);
    return int32_t(std::clamp<int64_t>(up, left, right));
  };
  for (int64_t v = first; v < last;) {
    const int32_t x = column(v);
    int64_t end = v + 1;
    if (end < last && column(end) == x) {
      int64_t lo = end, hi = last - 1;  // column(lo) == x
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (column(mid) == x)
          lo = mid;
        else
          hi = mid - 1;
      }
      end = lo + 1;
    }
    step(int32_t(v), int32_t(end), x);
    v = end;
  }
}

}  // namespace qd
