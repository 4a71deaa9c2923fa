// The drawing procedures of the path subsystem that draw with QuickDraw on
// the current port: the default handle and anchor markers, the default line
// procedures, and the older integer curve drawers.
#include <algorithm>

#include "paths/CPath.h"
#include "paths/FillObj.h"
#include "toolbox/Quickdraw.h"

namespace {

// Saves the foreground colour and the pen state of the current port and
// puts them back when the scope ends.
class PenAndColorSaver {
public:
  PenAndColorSaver() {
    GetForeColor(&mColor);
    // The saved state includes the pen position as well as size, mode and pattern, so a MoveTo or
    // LineTo made within the scope does not shift the caller's pen.
    GetPenState(&mPen);
  }
  ~PenAndColorSaver() {
    SetPenState(&mPen);
    RGBForeColor(&mColor);
  }
  PenAndColorSaver(const PenAndColorSaver&) = delete;
  PenAndColorSaver& operator=(const PenAndColorSaver&) = delete;

private:
  RGBColor mColor;
  PenState mPen;
};

// Frames a square reaching 2 units each way from the point: (10, 20) gives top 18, left 8, bottom
// 22, right 12. It uses whatever pen and colour are current.
void FrameMarker(double x, double y) {
  Rect r;
  r.top = TruncToShort(y - 2);
  r.left = TruncToShort(x - 2);
  r.bottom = TruncToShort(y + 2);
  r.right = TruncToShort(x + 2);
  FrameRect(&r);
}

void QDLine(double x0, double y0, double x1, double y1) {
  MoveTo(TruncToShort(x0), TruncToShort(y0));
  LineTo(TruncToShort(x1), TruncToShort(y1));
}

}  // namespace

void CPath::defaultKnotPtProc(double x0, double y0, double x1, double y1, double x2, double y2,
                              double x3, double y3, void*) {
  PenAndColorSaver saver;
  ForeColor(magentaColor);
  // Must follow the saver, which has kept the caller's pen; otherwise a wide or patterned pen
  // would distort the markers.
  PenNormal();
  FrameMarker(x1, y1);
  FrameMarker(x2, y2);
  ForeColor(cyanColor);
  QDLine(x0, y0, x1, y1);
  QDLine(x2, y2, x3, y3);
}

void CPath::defaultControlPtProc(SInt32 h, SInt32 v, void*) { FrameMarker(h, v); }

void systemLineDrawProc(double x0, double y0, double x1, double y1, void*) { QDLine(x0, y0, x1, y1); }

void ActiveLineList::DefaultLineDrawProc(double x0, double y0, double x1, double y1, void*) {
  QDLine(x0, y0, x1, y1);
}

// The global qualifier is needed: an unqualified LineTo would find the path's own method and
// extend the path instead of drawing.
void CPath::DrawLine(double x, double y) { ::LineTo(TruncToShort(x), TruncToShort(y)); }

void CPath::DrawRecursiveCurve(SInt32 x0, SInt32 y0, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2,
                               SInt32 x3, SInt32 y3, SInt32 depth) {
  // Integer midpoints, the divisions done as arithmetic shifts in 64 bits.
  auto half = [](SInt64 a, SInt64 b) { return SInt32((a + b) >> 1); };
  // The added 2 rounds to nearest where half rounds down: quarter(0, 1, 1) is 5 >> 2 = 1, while
  // half(3, 4) is 3.
  auto quarter = [](SInt64 a, SInt64 b, SInt64 c) { return SInt32((a + 2 * b + c + 2) >> 2); };
  auto eighth = [](SInt64 a, SInt64 b, SInt64 c, SInt64 d) {
    return SInt32((a + 3 * b + 3 * c + d + 4) >> 3);
  };
  if (depth >= 2) {
    const SInt32 mx = eighth(x0, x1, x2, x3), my = eighth(y0, y1, y2, y3);
    // The left half goes first because the lines continue from the current pen, which the caller
    // must have placed at (x0, y0).
    DrawRecursiveCurve(x0, y0, half(x0, x1), half(y0, y1), quarter(x0, x1, x2), quarter(y0, y1, y2), mx,
                       my, depth - 1);
    // Only the right half remains.
    const SInt32 r1x = quarter(x1, x2, x3), r1y = quarter(y1, y2, y3);
    const SInt32 r2x = half(x2, x3), r2y = half(y2, y3);
    x0 = mx;
    y0 = my;
    x1 = r1x;
    y1 = r1y;
    x2 = r2x;
    y2 = r2y;
  }
  // Two chords, through the curve's midpoint to its end.
  DrawLine(eighth(x0, x1, x2, x3), eighth(y0, y1, y2, y3));
  DrawLine(x3, y3);
}

void DrawCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3, SInt32 n, void*) {
  MoveTo(TruncToShort(x0), TruncToShort(y0));
  // A count of 0 or less leaves just the straight line to the end point.
  n = std::clamp<SInt32>(n, 0, 65536);
  if (n > 0) {
    const double ax = -x0 + 3 * x1 - 3 * x2 + x3, ay = -y0 + 3 * y1 - 3 * y2 + y3;
    const double bx = 3 * x0 - 6 * x1 + 3 * x2, by = 3 * y0 - 6 * y1 + 3 * y2;
    const double cx = 3 * x1 - 3 * x0, cy = 3 * y1 - 3 * y0;
    const double h = 1.0 / n, h2 = h * h, h3 = h2 * h;
    // Forward differences replace evaluating the cubic at each step. For x values 0, 0, 3, 3 and n
    // = 2, d1x is 1.5 and d2x is 0, so px runs 1.5, 3.
    double d1x = ax * h3 + bx * h2 + cx * h, d1y = ay * h3 + by * h2 + cy * h;
    double d2x = 6 * ax * h3 + 2 * bx * h2, d2y = 6 * ay * h3 + 2 * by * h2;
    const double d3x = 6 * ax * h3, d3y = 6 * ay * h3;
    double px = x0, py = y0;
    SInt16 lastX = TruncToShort(x0), lastY = TruncToShort(y0);
    for (SInt32 k = 0; k < n; ++k) {
      // Each difference is added before it is itself advanced; another order would leave the
      // curve.
      px += d1x;
      py += d1y;
      d1x += d2x;
      d1y += d2y;
      d2x += d3x;
      d2y += d3y;
      const SInt16 ix = TruncToShort(px), iy = TruncToShort(py);
      // Steps that stay on the same pixel draw nothing.
      if (ix != lastX || iy != lastY) {
        LineTo(ix, iy);
        lastX = ix;
        lastY = iy;
      }
    }
  }
  // Ends exactly on the given point, whatever rounding error the sums have gathered.
  LineTo(TruncToShort(x3), TruncToShort(y3));
}
