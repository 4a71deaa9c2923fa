// Shapes of the QuickDraw stand-in: rectangles, ovals, round rectangles,
// arcs, polygons, regions and pen lines, turned into bands and drawn with
// the pen, the background, a fill pattern or inversion; and ScrollRect.
//
// Frames follow QuickDraw's rule: the frame of a shape lies inside the
// shape, as wide as the pen (the shape minus the shape inset by the pen
// size).  Painted shapes cover the pixels whose centres lie inside them.
// A pen line covers the pen rectangle at every point of the line, both
// ends included, hanging below and to the right of the line.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QDInternal.h"

namespace qd {

namespace {

using u128 = unsigned __int128;

// Left inset of row i of the oval inscribed in a w × h box: the row covers
// [inset, w - inset).  A pixel belongs when its centre lies in the ellipse:
// ((2c+1-w)/w)² + ((2i+1-h)/h)² ≤ 1, decided in integers.  Each row is
// found on its own, so a caller pays only for the rows it asks for.
int32_t OvalInset(int64_t w, int64_t h, int64_t i) {
  if (i >= h - i) i = h - 1 - i;  // the lower half mirrors the upper one
  const u128 w2 = u128(w) * u128(w), h2 = u128(h) * u128(h);
  const u128 total = w2 * h2;
  int64_t yy = 2 * i + 1 - h;
  u128 a = u128(yy * yy) * w2;
  if (a > total) return int32_t((w + 1) / 2);  // nothing on this row
  u128 room = total - a;  // (2c+1-w)² h² ≤ room
  // Estimate the first column, then settle it exactly.
  double frac = std::sqrt(double(room) / double(total));
  int64_t c = int64_t(std::floor((double(w) - double(w) * frac - 1) / 2));
  if (c < 0) c = 0;
  auto inside = [&](int64_t col) {
    int64_t xx = 2 * col + 1 - w;
    return u128(xx * xx) * h2 <= room;
  };
  while (c > 0 && inside(c - 1)) --c;
  while (c < (w + 1) / 2 && !inside(c)) ++c;
  return int32_t(c);
}

// The largest t with t * t <= n.
uint64_t SquareRootFloor(uint64_t n) {
  uint64_t t = uint64_t(std::sqrt(double(n)));
  while (t > 0 && t * t > n) --t;
  while ((t + 1) * (t + 1) <= n) ++t;
  return t;
}

// The row after the run of rows of the w × h oval that begins at row i
// with left inset l, no further than `end` (the end of i's half or of the
// rows asked for).  A row's inset is the first column whose pixel centre
// lies in the ellipse (OvalInset), so in the upper half, where the inset
// falls, the run ends at the first row where column l - 1 is inside, and
// in the lower half, where it rises, at the first row where column l is no
// longer inside; both rows follow from the ellipse's equation in integers.
int64_t OvalRunEnd(int64_t w, int64_t h, int64_t i, int64_t l, bool upper, int64_t end) {
  const u128 w2 = u128(w) * u128(w), h2 = u128(h) * u128(h), total = w2 * h2;
  const int64_t c = upper ? l - 1 : l;
  if (c < 0 || 2 * c >= w) return end;  // no column on either side to reach
  const int64_t xx = 2 * c + 1 - w;
  const u128 used = u128(xx * xx) * h2;
  if (used > total) return end;
  // The rows whose centres lie within reach of column c:
  // (2 * row + 1 - h)^2 <= reach^2, reach = floor(sqrt((total - used) / w^2)).
  const int64_t reach = int64_t(SquareRootFloor(uint64_t((total - used) / w2)));
  const int64_t next = upper ? (h - reach) / 2 : (reach + h - 1) / 2 + 1;
  return std::clamp<int64_t>(next, i + 1, end);
}

// Appends the span [l, r) of row v cut to the window's columns.
void AppendRow(BandRegion& out, int64_t v, int64_t l, int64_t r, const IRect& window) {
  l = std::max<int64_t>(l, window.left);
  r = std::min<int64_t>(r, window.right);
  if (l < r) out.Append(int32_t(v), int32_t(v + 1), {int32_t(l), int32_t(r)});
}

// Appends the span [l, r) of rows v0 to v1 - 1, cut to the window's columns.
void AppendRows(BandRegion& out, int64_t v0, int64_t v1, int64_t l, int64_t r, const IRect& window) {
  l = std::max<int64_t>(l, window.left);
  r = std::min<int64_t>(r, window.right);
  if (l < r && v0 < v1) out.Append(int32_t(v0), int32_t(v1), {int32_t(l), int32_t(r)});
}

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// A line's walk, counted in steps: i along its x, j along its y, from
// (0, 0) to (run, rise).  At (i, j) the stepping error is
// run (1 + j) - rise (1 + i); x steps when twice the error is at least
// -rise, y steps when it is at most run (both may step at once).  For a
// walk no steeper than the diagonal (run >= rise) this puts the last
// point of row j (j < rise) at i = leave(j) below, and the first point of
// row j + 1 one past it when x steps there too.  Answers the first point
// of the walk with i >= iLo and j >= jLo (0 <= iLo <= run, 0 <= jLo <= rise).
void FirstPointOfShallowWalk(int64_t run, int64_t rise, int64_t iLo, int64_t jLo, int64_t& i, int64_t& j) {
  if (rise == 0) {  // a single row: every i is on it
    i = iLo;
    j = 0;
    return;
  }
  auto leave = [&](int64_t row) { return CeilDiv(run * (2 * row + 1) - 2 * rise, 2 * rise); };
  int64_t enter = 0;  // first point of row jLo
  if (jLo > 0) {
    const int64_t l = leave(jLo - 1);
    enter = l + ((2 * run * (jLo - 1) - 2 * rise * l >= rise - 2 * run) ? 1 : 0);
  }
  if (enter >= iLo) {
    i = enter;
    j = jLo;
    return;
  }
  // Every i is visited once the walk moves right by at most one a step; i =
  // iLo lies on the first row whose last point reaches it.
  i = iLo;
  j = std::min(rise, FloorDiv(2 * rise * iLo - run, 2 * run) + 1);
}

// The first point of the walk from (0, 0) to (run, rise) with i >= iLo and
// j >= jLo; false when there is none.  The stepping rule treats x and y
// alike, so a steep walk is the shallow one with the axes swapped.
bool FirstWalkPoint(int64_t run, int64_t rise, int64_t iLo, int64_t jLo, int64_t& i, int64_t& j) {
  iLo = std::max<int64_t>(iLo, 0);
  jLo = std::max<int64_t>(jLo, 0);
  if (iLo > run || jLo > rise) return false;
  if (run >= rise)
    FirstPointOfShallowWalk(run, rise, iLo, jLo, i, j);
  else
    FirstPointOfShallowWalk(rise, run, jLo, iLo, j, i);
  return true;
}

}  // namespace

BandRegion OvalRegion(const IRect& r, const IRect& window) {
  BandRegion out;
  if (r.Empty() || window.Empty()) return out;
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  const int64_t first = std::max<int64_t>(r.top, window.top) - r.top;
  const int64_t last = std::min<int64_t>(r.bottom, window.bottom) - r.top;
  // Rows of equal inset lie together: the inset falls to the middle row
  // and rises after it.  A run of them is found at once, so the work
  // follows the spans the oval has, not its height.
  const int64_t upper = (h + 1) / 2;  // rows of the upper half
  for (int64_t i = first; i < last;) {
    const int64_t l = OvalInset(w, h, i);
    const int64_t end = OvalRunEnd(w, h, i, l, i < upper, i < upper ? std::min(upper, last) : last);
    if (2 * l < w) AppendRows(out, r.top + i, r.top + end, r.left + l, r.right - l, window);
    i = end;
  }
  return out;
}

BandRegion RoundRectRegion(const IRect& r, int32_t ovalWidth, int32_t ovalHeight, const IRect& window) {
  if (r.Empty() || window.Empty()) return BandRegion();
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  int64_t ow = std::min<int64_t>(ovalWidth, w), oh = std::min<int64_t>(ovalHeight, h);
  if (ow <= 1 || oh <= 1) {
    IRect cut{std::max(r.left, window.left), std::max(r.top, window.top), std::min(r.right, window.right),
              std::min(r.bottom, window.bottom)};
    return BandRegion::FromRect(cut);
  }
  BandRegion out;
  const int64_t half = oh / 2;
  const int64_t first = std::max<int64_t>(r.top, window.top) - r.top;
  const int64_t last = std::min<int64_t>(r.bottom, window.bottom) - r.top;
  for (int64_t i = first; i < last; ++i) {
    int64_t l = 0;
    if (i < half)
      l = OvalInset(ow, oh, i);
    else if (h - 1 - i < half)
      l = OvalInset(ow, oh, oh - h + i);
    if (2 * l >= w) continue;
    AppendRow(out, r.top + i, r.left + l, r.right - l, window);
  }
  return out;
}

BandRegion ArcRegion(const BandRegion& shape, const IRect& r, int32_t startAngle, int32_t arcAngle) {
  if (arcAngle == 0 || r.Empty()) return BandRegion();
  if (arcAngle >= 360 || arcAngle <= -360) return shape;
  if (arcAngle < 0) {
    startAngle += arcAngle;
    arcAngle = -arcAngle;
  }
  startAngle %= 360;
  if (startAngle < 0) startAngle += 360;
  const double w = double(r.right) - r.left, h = double(r.bottom) - r.top;
  const double cx = (double(r.left) + r.right) / 2, cy = (double(r.top) + r.bottom) / 2;
  BandRegion out;
  for (const Band& b : shape.bands) {
    for (int32_t v = b.top; v < b.bottom; ++v) {
      std::vector<int32_t> x;
      bool in = false;
      for (size_t k = 0; k + 1 < b.x.size(); k += 2) {
        for (int32_t c = b.x[k]; c < b.x[k + 1]; ++c) {
          double dx = (c + 0.5 - cx) / w, dy = (v + 0.5 - cy) / h;
          bool take;
          if (dx == 0 && dy == 0) {
            take = true;
          } else {
            double a = std::atan2(dx, -dy) * 180.0 / M_PI;
            if (a < 0) a += 360;
            double rel = a - startAngle;
            if (rel < 0) rel += 360;
            take = rel <= arcAngle;
          }
          if (take != in) {
            x.push_back(c);
            in = take;
          }
        }
        if (in) {
          x.push_back(b.x[k + 1]);
          in = false;
        }
      }
      // Spans that met at a boundary of the shape's own spans merge.
      std::vector<int32_t> merged;
      for (size_t k = 0; k < x.size(); ++k) {
        if (!merged.empty() && (k & 1) == 0 && merged.back() == x[k]) {
          merged.pop_back();
          continue;
        }
        merged.push_back(x[k]);
      }
      out.Append(v, v + 1, std::move(merged));
    }
  }
  return out;
}

BandRegion LineRegion(Point from, Point to, Point penSize, const IRect& window) {
  BandRegion out;
  if (penSize.h <= 0 || penSize.v <= 0 || window.Empty()) return out;
  const int64_t x0 = from.h, y0 = from.v, x1 = to.h, y1 = to.v;
  const int64_t ph = penSize.h, pv = penSize.v;
  const int64_t ymin = std::min(y0, y1), ymax = std::max(y0, y1);
  // Rows of the result inside the window, and the line's rows that reach
  // them (the pen hangs pv - 1 rows below each point).
  const int64_t rowFirst = std::max<int64_t>(ymin, window.top);
  const int64_t rowLast = std::min<int64_t>(ymax + pv, window.bottom);  // exclusive
  if (rowFirst >= rowLast) return out;
  if (std::max(x0, x1) + ph <= window.left || std::min(x0, x1) >= window.right) return out;
  const int64_t needFirst = std::max<int64_t>(ymin, rowFirst - pv + 1);
  const int64_t needLast = std::min<int64_t>(ymax, rowLast - 1);  // inclusive
  // Columns of the line whose pen reaches the window.
  const int64_t colFirst = int64_t(window.left) - ph + 1, colLast = int64_t(window.right) - 1;
  // The leftmost and rightmost point of the line on each of those rows.
  const size_t n = size_t(needLast - needFirst + 1);
  std::vector<int32_t> lo(n, INT32_MAX), hi(n, INT32_MIN);
  // Bresenham from the start point to the end point, both included.  The
  // walk starts at its first point on the needed rows and columns (found
  // from the stepping arithmetic itself, so the points are those of the
  // whole walk) and stops after its last: a line across the whole plane
  // costs only the steps that can reach the window.
  int64_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t i0 = 0, j0 = 0;
  if (!FirstWalkPoint(dx, -dy, sx > 0 ? colFirst - x0 : x0 - colLast, sy > 0 ? needFirst - y0 : y0 - needLast,
                      i0, j0))
    return out;
  int64_t err = dx * (1 + j0) + dy * (1 + i0), x = x0 + sx * i0, y = y0 + sy * j0;
  int64_t walkFirst = INT64_MAX, walkLast = INT64_MIN;  // needed rows holding walked points
  for (;;) {
    if ((sy > 0 && y > needLast) || (sy < 0 && y < needFirst)) break;  // later rows are not needed
    if ((sx > 0 && x > colLast) || (sx < 0 && x < colFirst)) break;    // nor later columns
    if (y >= needFirst && y <= needLast) {
      size_t k = size_t(y - needFirst);
      lo[k] = std::min(lo[k], int32_t(x));
      hi[k] = std::max(hi[k], int32_t(x));
      walkFirst = std::min(walkFirst, y);
      walkLast = std::max(walkLast, y);
    }
    if (x == x1 && y == y1) break;
    int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  if (walkFirst > walkLast) return out;
  // Row v is covered by the pen at the points of rows v - pv + 1 .. v.  The
  // walked points are one unbroken run whose rows follow each other and
  // whose x moves one way only, so the extremes over those rows lie on the
  // first or the last of them that holds walked points.
  for (int64_t v = rowFirst; v < rowLast; ++v) {
    const int64_t a = std::max({needFirst, v - pv + 1, walkFirst}), b = std::min({needLast, v, walkLast});
    if (a > b) continue;
    const size_t ka = size_t(a - needFirst), kb = size_t(b - needFirst);
    const int32_t l = std::min(lo[ka], lo[kb]), r = std::max(hi[ka], hi[kb]);
    if (l > r) continue;
    AppendRow(out, v, l, int64_t(r) + ph, window);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Painting bands

namespace {

bool PatternIs(const Pattern& p, uint8_t v) {
  for (uint8_t b : p.pat)
    if (b != v) return false;
  return true;
}

ModeContext PortModeContext(GrafPtr port, int16_t mode, const PixelView& pv) {
  ModeContext mc;
  mc.mode = mode;
  mc.fg = port->rgbFgColor;
  mc.bk = port->rgbBkColor;
  mc.op = port->rgbOpColor;
  mc.hilite = port->rgbHiliteColor;
  mc.colorize = true;
  mc.compareShift = pv.depth == 16 ? 11 : 8;
  return mc;
}

}  // namespace

void PaintBands(GrafPtr port, const BandRegion& shape, const Pattern& pat, int16_t mode) {
  if (!port || shape.Empty()) return;
  PixelView pv;
  if (!pv.Init(port->portPixMap)) return;
  BandRegion area = BandRegion::Combine(shape, DrawingClip(port), RgnOp::Sect);
  if (area.Empty()) return;
  int16_t m = mode;
  if (m >= srcCopy && m <= notSrcBic) m = int16_t(m + 8);  // source modes act as pattern modes
  const bool solidBlack = PatternIs(pat, 0xFF), solidWhite = PatternIs(pat, 0x00);
  auto bit = [&](int32_t h, int32_t v) -> bool {
    if (solidBlack) return true;
    if (solidWhite) return false;
    uint8_t row = pat.pat[(v - pv.bounds.top) & 7];
    return (row >> (7 - ((h - pv.bounds.left) & 7))) & 1;
  };
  if (m >= patCopy && m <= notPatBic) {
    const uint32_t fgRaw = pv.FromRGB(port->rgbFgColor), bkRaw = pv.FromRGB(port->rgbBkColor);
    const bool invertPat = (m & 4) != 0;
    const int op = m & 3;
    if ((solidBlack || solidWhite) && op != 2) {
      // Every pixel of a solid pattern is on or every one is off: the copy,
      // or, and bic modes set whole runs to one value, or leave them.
      const bool on = solidBlack != invertPat;
      const bool write = op == 0 || on;
      const uint32_t value = op == 0 ? (on ? fgRaw : bkRaw) : (op == 1 ? fgRaw : bkRaw);
      if (!write) return;
      for (const Band& b : area.bands)
        for (int32_t v = b.top; v < b.bottom; ++v)
          for (size_t k = 0; k + 1 < b.x.size(); k += 2) pv.Fill(b.x[k], b.x[k + 1], v, value);
      return;
    }
    for (const Band& b : area.bands) {
      for (int32_t v = b.top; v < b.bottom; ++v) {
        for (size_t k = 0; k + 1 < b.x.size(); k += 2) {
          for (int32_t h = b.x[k]; h < b.x[k + 1]; ++h) {
            bool on = bit(h, v) != invertPat;
            switch (op) {
              case 0: pv.Set(h, v, on ? fgRaw : bkRaw); break;
              case 1: if (on) pv.Set(h, v, fgRaw); break;
              case 2: if (on) pv.Set(h, v, pv.Invert(pv.Get(h, v))); break;
              default: if (on) pv.Set(h, v, bkRaw); break;
            }
          }
        }
      }
    }
    return;
  }
  // Arithmetic modes and hilite: the pattern picks the foreground or the
  // background colour as the source of each pixel.
  ModeContext mc = PortModeContext(port, m, pv);
  for (const Band& b : area.bands) {
    for (int32_t v = b.top; v < b.bottom; ++v) {
      for (size_t k = 0; k + 1 < b.x.size(); k += 2) {
        for (int32_t h = b.x[k]; h < b.x[k + 1]; ++h) {
          bool on = bit(h, v);
          RGBColor src = on ? port->rgbFgColor : port->rgbBkColor;
          if (m == hilite && !on) continue;
          if (m == hilite) src = RGBColor{0, 0, 0};
          bool write;
          RGBColor out = ApplyMode(mc, src, pv.ToRGB(pv.Get(h, v)), write);
          if (write) pv.Set(h, v, pv.FromRGB(out));
        }
      }
    }
  }
}

void InvertBands(GrafPtr port, const BandRegion& shape) {
  if (!port || shape.Empty()) return;
  if (TakeHiliteMode()) {
    // A highlight: background and highlight colours trade places.
    Pattern black;
    std::memset(black.pat, 0xFF, 8);
    PaintBands(port, shape, black, hilite);
    return;
  }
  PixelView pv;
  if (!pv.Init(port->portPixMap)) return;
  BandRegion area = BandRegion::Combine(shape, DrawingClip(port), RgnOp::Sect);
  for (const Band& b : area.bands)
    for (int32_t v = b.top; v < b.bottom; ++v)
      for (size_t k = 0; k + 1 < b.x.size(); k += 2)
        for (int32_t h = b.x[k]; h < b.x[k + 1]; ++h) pv.Set(h, v, pv.Invert(pv.Get(h, v)));
}

void PaintShape(GrafPtr port, RgnHandle shape, const Pattern& pat, SInt16 mode) {
  if (shape) PaintBands(port ? port : CurrentPort(), ReadRgn(shape), pat, mode);
}

void InvertShape(GrafPtr port, RgnHandle shape) {
  if (shape) InvertBands(port ? port : CurrentPort(), ReadRgn(shape));
}

RgnHandle NewLineShape(Point from, Point to, Point penSize) {
  RgnHandle r = NewRgn();
  if (r) WriteRgn(r, LineRegion(from, to, penSize));
  return r;
}

// ---------------------------------------------------------------------------
// The verbs

namespace {

// Whether an open picture hears a shape call: frames that outline an open
// region build the region, not the picture.
bool Recording(GrafPtr port, GrafVerb verb) {
  return port->picRecorder && !(verb == kQDGrafVerbFrame && port->rgnSave);
}

// The part of the plane a shape call can change: the bounding box of the
// port's drawing clip.  Shapes are built cut to it, so that drawing costs
// what is visible.  A frame that outlines an open region needs the whole
// shape.
IRect ShapeWindow(GrafPtr port, GrafVerb verb) {
  if (verb == kQDGrafVerbFrame && port->rgnSave) return kWholePlane;
  return DrawingClip(port).Bounds();
}

// Draws a shape with a verb in the current port: the region outline is
// recorded for a frame while a region is open, and nothing is drawn while
// the pen is hidden.  `frame` gives the frame's pixels (computed only when
// needed).
template <typename FrameFn>
void DrawVerb(GrafPtr port, GrafVerb verb, const BandRegion& shape, const Pattern* pat, FrameFn frame) {
  if (verb == kQDGrafVerbFrame && port->rgnSave) ToInversionPoints(shape, port->rgnSave->points);
  if (port->pnVis < 0) return;
  switch (verb) {
    case kQDGrafVerbFrame: PaintBands(port, frame(), port->pnPat, port->pnMode); break;
    case kQDGrafVerbPaint: PaintBands(port, shape, port->pnPat, port->pnMode); break;
    case kQDGrafVerbErase: PaintBands(port, shape, port->bkPat, patCopy); break;
    case kQDGrafVerbInvert: InvertBands(port, shape); break;
    case kQDGrafVerbFill:
      if (pat) PaintBands(port, shape, *pat, patCopy);
      break;
  }
}

void DoRect(GrafVerb verb, const Rect* r, const Pattern* pat) {
  if (!r) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnRect(port, verb, *r);
  BandRegion shape = BandRegion::FromRect(ToIRect(*r));
  DrawVerb(port, verb, shape, pat, [&] { return FrameOf(shape, port->pnSize); });
}

void DoOval(GrafVerb verb, const Rect* r, const Pattern* pat) {
  if (!r) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnOval(port, verb, *r);
  IRect ir = ToIRect(*r);
  const IRect win = ShapeWindow(port, verb);
  BandRegion shape = OvalRegion(ir, win);
  DrawVerb(port, verb, shape, pat, [&] {
    IRect in{ir.left + port->pnSize.h, ir.top + port->pnSize.v, ir.right - port->pnSize.h,
             ir.bottom - port->pnSize.v};
    return BandRegion::Combine(shape, OvalRegion(in, win), RgnOp::Diff);
  });
}

void DoRRect(GrafVerb verb, const Rect* r, SInt16 ow, SInt16 oh, const Pattern* pat) {
  if (!r) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnRRect(port, verb, *r, ow, oh);
  IRect ir = ToIRect(*r);
  const IRect win = ShapeWindow(port, verb);
  BandRegion shape = RoundRectRegion(ir, ow, oh, win);
  DrawVerb(port, verb, shape, pat, [&] {
    const int32_t ph = port->pnSize.h, pv = port->pnSize.v;
    IRect in{ir.left + ph, ir.top + pv, ir.right - ph, ir.bottom - pv};
    return BandRegion::Combine(shape, RoundRectRegion(in, ow - 2 * ph, oh - 2 * pv, win), RgnOp::Diff);
  });
}

void DoArc(GrafVerb verb, const Rect* r, SInt16 start, SInt16 arc, const Pattern* pat) {
  if (!r) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnArc(port, verb, *r, start, arc);
  IRect ir = ToIRect(*r);
  if (verb == kQDGrafVerbFrame) {
    // A framed arc adds nothing to an open region (it has no closed outline).
    if (port->pnVis < 0) return;
    const IRect win = DrawingClip(port).Bounds();
    IRect in{ir.left + port->pnSize.h, ir.top + port->pnSize.v, ir.right - port->pnSize.h,
             ir.bottom - port->pnSize.v};
    BandRegion ring = BandRegion::Combine(OvalRegion(ir, win), OvalRegion(in, win), RgnOp::Diff);
    PaintBands(port, ArcRegion(ring, ir, start, arc), port->pnPat, port->pnMode);
    return;
  }
  // Only a frame needs the whole arc (for an open region), and a frame
  // records nothing there, so the arc is built inside the clip.
  BandRegion shape = ArcRegion(OvalRegion(ir, DrawingClip(port).Bounds()), ir, start, arc);
  DrawVerb(port, verb, shape, pat, [&] { return BandRegion(); });
}

void DoRgn(GrafVerb verb, RgnHandle rgn, const Pattern* pat) {
  if (!rgn) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnRgn(port, verb, rgn);
  BandRegion shape = ReadRgn(rgn);
  DrawVerb(port, verb, shape, pat, [&] { return FrameOf(shape, port->pnSize); });
}

// The points of a polygon handle, checked against its block.
std::vector<Point> PolyPoints(PolyHandle poly) {
  std::vector<Point> pts;
  if (!poly || !*poly) return pts;
  Size size = GetHandleSize(reinterpret_cast<Handle>(poly));
  if (size < 10) return pts;
  Size declared = (*poly)->polySize;
  if (declared < 10) return pts;
  Size n = (std::min(size, declared) - 10) / Size(sizeof(Point));
  pts.assign((*poly)->polyPoints, (*poly)->polyPoints + n);
  return pts;
}

BandRegion PolyFrame(const std::vector<Point>& pts, Point pen, const IRect& window) {
  BandRegion out;
  if (pts.size() == 1) return LineRegion(pts[0], pts[0], pen, window);
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    out = BandRegion::Combine(out, LineRegion(pts[i], pts[i + 1], pen, window), RgnOp::Union);
  return out;
}

void DoPoly(GrafVerb verb, PolyHandle poly, const Pattern* pat) {
  if (!poly) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnPoly(port, verb, poly);
  std::vector<Point> pts = PolyPoints(poly);
  if (pts.empty()) return;
  if (verb == kQDGrafVerbFrame) {
    if (port->rgnSave)
      for (size_t i = 0; i + 1 < pts.size(); ++i)
        AddEdge(port->rgnSave->points, pts[i].h, pts[i].v, pts[i + 1].h, pts[i + 1].v);
    if (port->pnVis < 0) return;
    PaintBands(port, PolyFrame(pts, port->pnSize, DrawingClip(port).Bounds()), port->pnPat, port->pnMode);
    return;
  }
  DrawVerb(port, verb, PolygonRegion(pts, ShapeWindow(port, verb)), pat, [&] { return BandRegion(); });
}

void SetPolyBounds(Polygon* p, Size count) {
  if (count == 0) {
    p->polyBBox = Rect{0, 0, 0, 0};
    return;
  }
  Rect b{p->polyPoints[0].v, p->polyPoints[0].h, p->polyPoints[0].v, p->polyPoints[0].h};
  for (Size i = 1; i < count; ++i) {
    const Point& q = p->polyPoints[i];
    b.top = std::min(b.top, q.v);
    b.left = std::min(b.left, q.h);
    b.bottom = std::max(b.bottom, q.v);
    b.right = std::max(b.right, q.h);
  }
  p->polyBBox = b;
}

void AppendPolyPoint(PolyHandle poly, Point pt) {
  Handle h = reinterpret_cast<Handle>(poly);
  Size size = GetHandleSize(h);
  if (size < 10 || size + Size(sizeof(Point)) > 0x7FFF) {
    qd::SetError(rgnOverflowErr);
    return;
  }
  SetHandleSize(h, size + Size(sizeof(Point)));
  if (MemError() != noErr) {
    qd::SetError(MemError());
    return;
  }
  Polygon* p = *poly;
  Size count = (size - 10) / Size(sizeof(Point));
  p->polyPoints[count] = pt;
  p->polySize = SInt16(size + Size(sizeof(Point)));
  SetPolyBounds(p, count + 1);
}

}  // namespace
}  // namespace qd

using qd::BandRegion;
using qd::CurrentPort;

// ---------------------------------------------------------------------------
// Lines

void LineTo(SInt16 h, SInt16 v) {
  GrafPtr port = CurrentPort();
  Point from = port->pnLoc, to{v, h};
  if (port->picRecorder && !port->rgnSave && !port->polySave) port->picRecorder->OnLine(port, from, to);
  if (port->rgnSave) qd::RecordRegionLine(port, from, to);
  if (port->polySave) {
    Size size = GetHandleSize(reinterpret_cast<Handle>(port->polySave));
    if (size <= 10) qd::AppendPolyPoint(port->polySave, from);
    qd::AppendPolyPoint(port->polySave, to);
  }
  port->pnLoc = to;
  if (port->pnVis >= 0)
    qd::PaintBands(port, qd::LineRegion(from, to, port->pnSize, qd::DrawingClip(port).Bounds()), port->pnPat,
                   port->pnMode);
}

// ---------------------------------------------------------------------------
// Shape calls

void FrameRect(const Rect* r) { qd::DoRect(kQDGrafVerbFrame, r, nullptr); }
void PaintRect(const Rect* r) { qd::DoRect(kQDGrafVerbPaint, r, nullptr); }
void EraseRect(const Rect* r) { qd::DoRect(kQDGrafVerbErase, r, nullptr); }
void InvertRect(const Rect* r) { qd::DoRect(kQDGrafVerbInvert, r, nullptr); }
void FillRect(const Rect* r, const Pattern* pat) { qd::DoRect(kQDGrafVerbFill, r, pat); }

void FrameOval(const Rect* r) { qd::DoOval(kQDGrafVerbFrame, r, nullptr); }
void PaintOval(const Rect* r) { qd::DoOval(kQDGrafVerbPaint, r, nullptr); }
void EraseOval(const Rect* r) { qd::DoOval(kQDGrafVerbErase, r, nullptr); }
void InvertOval(const Rect* r) { qd::DoOval(kQDGrafVerbInvert, r, nullptr); }
void FillOval(const Rect* r, const Pattern* pat) { qd::DoOval(kQDGrafVerbFill, r, pat); }

void FrameRoundRect(const Rect* r, SInt16 w, SInt16 h) { qd::DoRRect(kQDGrafVerbFrame, r, w, h, nullptr); }
void PaintRoundRect(const Rect* r, SInt16 w, SInt16 h) { qd::DoRRect(kQDGrafVerbPaint, r, w, h, nullptr); }
void EraseRoundRect(const Rect* r, SInt16 w, SInt16 h) { qd::DoRRect(kQDGrafVerbErase, r, w, h, nullptr); }
void InvertRoundRect(const Rect* r, SInt16 w, SInt16 h) { qd::DoRRect(kQDGrafVerbInvert, r, w, h, nullptr); }
void FillRoundRect(const Rect* r, SInt16 w, SInt16 h, const Pattern* pat) {
  qd::DoRRect(kQDGrafVerbFill, r, w, h, pat);
}

void FrameArc(const Rect* r, SInt16 s, SInt16 a) { qd::DoArc(kQDGrafVerbFrame, r, s, a, nullptr); }
void PaintArc(const Rect* r, SInt16 s, SInt16 a) { qd::DoArc(kQDGrafVerbPaint, r, s, a, nullptr); }
void EraseArc(const Rect* r, SInt16 s, SInt16 a) { qd::DoArc(kQDGrafVerbErase, r, s, a, nullptr); }
void InvertArc(const Rect* r, SInt16 s, SInt16 a) { qd::DoArc(kQDGrafVerbInvert, r, s, a, nullptr); }
void FillArc(const Rect* r, SInt16 s, SInt16 a, const Pattern* pat) { qd::DoArc(kQDGrafVerbFill, r, s, a, pat); }

void FrameRgn(RgnHandle rgn) { qd::DoRgn(kQDGrafVerbFrame, rgn, nullptr); }
void PaintRgn(RgnHandle rgn) { qd::DoRgn(kQDGrafVerbPaint, rgn, nullptr); }
void EraseRgn(RgnHandle rgn) { qd::DoRgn(kQDGrafVerbErase, rgn, nullptr); }
void InvertRgn(RgnHandle rgn) { qd::DoRgn(kQDGrafVerbInvert, rgn, nullptr); }
void FillRgn(RgnHandle rgn, const Pattern* pat) { qd::DoRgn(kQDGrafVerbFill, rgn, pat); }

void FramePoly(PolyHandle poly) { qd::DoPoly(kQDGrafVerbFrame, poly, nullptr); }
void PaintPoly(PolyHandle poly) { qd::DoPoly(kQDGrafVerbPaint, poly, nullptr); }
void ErasePoly(PolyHandle poly) { qd::DoPoly(kQDGrafVerbErase, poly, nullptr); }
void InvertPoly(PolyHandle poly) { qd::DoPoly(kQDGrafVerbInvert, poly, nullptr); }
void FillPoly(PolyHandle poly, const Pattern* pat) { qd::DoPoly(kQDGrafVerbFill, poly, pat); }

// ---------------------------------------------------------------------------
// Polygons

PolyHandle OpenPoly() {
  GrafPtr port = CurrentPort();
  Handle h = NewHandleClear(10);
  if (!h) {
    qd::SetError(memFullErr);
    return nullptr;
  }
  reinterpret_cast<Polygon*>(*h)->polySize = 10;
  PolyHandle poly = reinterpret_cast<PolyHandle>(h);
  port->polySave = poly;
  HidePen();
  qd::SetError(noErr);
  return poly;
}

void ClosePoly() {
  GrafPtr port = CurrentPort();
  if (!port->polySave) return;
  port->polySave = nullptr;
  ShowPen();
}

void KillPoly(PolyHandle poly) {
  if (!poly) return;
  GrafPtr port = CurrentPort();
  if (port->polySave == poly) {
    port->polySave = nullptr;
    ShowPen();
  }
  DisposeHandle(reinterpret_cast<Handle>(poly));
}

void OffsetPoly(PolyHandle poly, SInt16 dh, SInt16 dv) {
  std::vector<Point> pts = qd::PolyPoints(poly);
  if (pts.empty()) return;
  for (size_t i = 0; i < pts.size(); ++i) {
    (*poly)->polyPoints[i].h = SInt16(pts[i].h + dh);
    (*poly)->polyPoints[i].v = SInt16(pts[i].v + dv);
  }
  qd::SetPolyBounds(*poly, Size(pts.size()));
}

void MapPoly(PolyHandle poly, const Rect* srcRect, const Rect* dstRect) {
  std::vector<Point> pts = qd::PolyPoints(poly);
  if (pts.empty() || !srcRect || !dstRect) return;
  for (size_t i = 0; i < pts.size(); ++i) {
    Point p = pts[i];
    MapPt(&p, srcRect, dstRect);
    (*poly)->polyPoints[i] = p;
  }
  qd::SetPolyBounds(*poly, Size(pts.size()));
}

// ---------------------------------------------------------------------------
// Scrolling

void ScrollRect(const Rect* r, SInt16 dh, SInt16 dv, RgnHandle updateRgn) {
  GrafPtr port = CurrentPort();
  if (updateRgn) SetEmptyRgn(updateRgn);
  if (!r) return;
  qd::PixelView pv;
  if (!pv.Init(port->portPixMap)) return;
  BandRegion area =
      BandRegion::Combine(BandRegion::FromRect(qd::ToIRect(*r)), qd::DrawingClip(port), qd::RgnOp::Sect);
  if (area.Empty()) return;
  BandRegion moved = area;
  moved.Offset(dh, dv);
  BandRegion dest = BandRegion::Combine(moved, area, qd::RgnOp::Sect);
  BandRegion vacated = BandRegion::Combine(area, dest, qd::RgnOp::Diff);
  // Copy through a buffer of the source pixels so overlapping moves work.
  qd::IRect bb = area.Bounds();
  const int32_t bw = bb.right - bb.left, bh = bb.bottom - bb.top;
  std::vector<uint32_t> buf(size_t(bw) * size_t(bh));
  for (int32_t v = bb.top; v < bb.bottom; ++v)
    for (int32_t h = bb.left; h < bb.right; ++h)
      if (h >= pv.bounds.left && h < pv.bounds.right && v >= pv.bounds.top && v < pv.bounds.bottom)
        buf[size_t(v - bb.top) * size_t(bw) + size_t(h - bb.left)] = pv.Get(h, v);
  for (const qd::Band& b : dest.bands)
    for (int32_t v = b.top; v < b.bottom; ++v)
      for (size_t k = 0; k + 1 < b.x.size(); k += 2)
        for (int32_t h = b.x[k]; h < b.x[k + 1]; ++h)
          pv.Set(h, v, buf[size_t(v - dv - bb.top) * size_t(bw) + size_t(h - dh - bb.left)]);
  qd::PaintBands(port, vacated, port->bkPat, patCopy);
  if (updateRgn) qd::WriteRgn(updateRgn, vacated);
}
