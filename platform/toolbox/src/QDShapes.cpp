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

// Left inset of every row of the oval inscribed in a w × h box: row i
// covers [inset[i], w - inset[i]).  A pixel belongs when its centre lies in
// the ellipse: ((2c+1-w)/w)² + ((2i+1-h)/h)² ≤ 1, decided in integers.
std::vector<int32_t> OvalInsets(int64_t w, int64_t h) {
  std::vector<int32_t> inset(size_t(h), 0);
  const u128 w2 = u128(w) * u128(w), h2 = u128(h) * u128(h);
  const u128 total = w2 * h2;
  for (int64_t i = 0; i < (h + 1) / 2; ++i) {
    int64_t yy = 2 * i + 1 - h;
    u128 a = u128(yy * yy) * w2;
    int32_t l;
    if (a > total) {
      l = int32_t((w + 1) / 2);  // nothing on this row
    } else {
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
      l = int32_t(c);
    }
    inset[size_t(i)] = l;
    inset[size_t(h - 1 - i)] = l;
  }
  return inset;
}

}  // namespace

BandRegion OvalRegion(const IRect& r) {
  BandRegion out;
  if (r.Empty()) return out;
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  std::vector<int32_t> inset = OvalInsets(w, h);
  for (int64_t i = 0; i < h; ++i) {
    int32_t l = inset[size_t(i)];
    if (2 * int64_t(l) >= w) continue;
    out.Append(int32_t(r.top + i), int32_t(r.top + i + 1), {int32_t(r.left + l), int32_t(r.right - l)});
  }
  return out;
}

BandRegion RoundRectRegion(const IRect& r, int32_t ovalWidth, int32_t ovalHeight) {
  if (r.Empty()) return BandRegion();
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  int64_t ow = std::min<int64_t>(ovalWidth, w), oh = std::min<int64_t>(ovalHeight, h);
  if (ow <= 1 || oh <= 1) return BandRegion::FromRect(r);
  std::vector<int32_t> inset = OvalInsets(ow, oh);
  BandRegion out;
  const int64_t half = oh / 2;
  for (int64_t i = 0; i < h; ++i) {
    int64_t l = 0;
    if (i < half)
      l = inset[size_t(i)];
    else if (h - 1 - i < half)
      l = inset[size_t(oh - h + i)];
    if (2 * l >= w) continue;
    out.Append(int32_t(r.top + i), int32_t(r.top + i + 1), {int32_t(r.left + l), int32_t(r.right - l)});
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

BandRegion LineRegion(Point from, Point to, Point penSize) {
  BandRegion out;
  if (penSize.h <= 0 || penSize.v <= 0) return out;
  const int32_t x0 = from.h, y0 = from.v, x1 = to.h, y1 = to.v;
  const int32_t top = std::min(y0, y1), rows = std::abs(y1 - y0) + penSize.v;
  std::vector<int32_t> lo(size_t(rows), INT32_MAX), hi(size_t(rows), INT32_MIN);
  auto plot = [&](int32_t x, int32_t y) {
    for (int32_t k = 0; k < penSize.v; ++k) {
      size_t row = size_t(y - top + k);
      lo[row] = std::min(lo[row], x);
      hi[row] = std::max(hi[row], x + penSize.h);
    }
  };
  // Bresenham from the start point to the end point, both included.
  int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int32_t err = dx + dy, x = x0, y = y0;
  for (;;) {
    plot(x, y);
    if (x == x1 && y == y1) break;
    int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  for (int32_t i = 0; i < rows; ++i)
    if (lo[size_t(i)] < hi[size_t(i)]) out.Append(top + i, top + i + 1, {lo[size_t(i)], hi[size_t(i)]});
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
  BandRegion shape = OvalRegion(ir);
  DrawVerb(port, verb, shape, pat, [&] {
    IRect in{ir.left + port->pnSize.h, ir.top + port->pnSize.v, ir.right - port->pnSize.h,
             ir.bottom - port->pnSize.v};
    return BandRegion::Combine(shape, OvalRegion(in), RgnOp::Diff);
  });
}

void DoRRect(GrafVerb verb, const Rect* r, SInt16 ow, SInt16 oh, const Pattern* pat) {
  if (!r) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnRRect(port, verb, *r, ow, oh);
  IRect ir = ToIRect(*r);
  BandRegion shape = RoundRectRegion(ir, ow, oh);
  DrawVerb(port, verb, shape, pat, [&] {
    const int32_t ph = port->pnSize.h, pv = port->pnSize.v;
    IRect in{ir.left + ph, ir.top + pv, ir.right - ph, ir.bottom - pv};
    return BandRegion::Combine(shape, RoundRectRegion(in, ow - 2 * ph, oh - 2 * pv), RgnOp::Diff);
  });
}

void DoArc(GrafVerb verb, const Rect* r, SInt16 start, SInt16 arc, const Pattern* pat) {
  if (!r) return;
  GrafPtr port = CurrentPort();
  if (verb == kQDGrafVerbFill && pat) port->fillPat = *pat;
  if (Recording(port, verb)) port->picRecorder->OnArc(port, verb, *r, start, arc);
  IRect ir = ToIRect(*r);
  BandRegion oval = OvalRegion(ir);
  BandRegion shape = ArcRegion(oval, ir, start, arc);
  if (verb == kQDGrafVerbFrame) {
    // A framed arc adds nothing to an open region (it has no closed outline).
    if (port->pnVis < 0) return;
    IRect in{ir.left + port->pnSize.h, ir.top + port->pnSize.v, ir.right - port->pnSize.h,
             ir.bottom - port->pnSize.v};
    BandRegion ring = BandRegion::Combine(oval, OvalRegion(in), RgnOp::Diff);
    PaintBands(port, ArcRegion(ring, ir, start, arc), port->pnPat, port->pnMode);
    return;
  }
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

BandRegion PolyFrame(const std::vector<Point>& pts, Point pen) {
  BandRegion out;
  if (pts.size() == 1) return LineRegion(pts[0], pts[0], pen);
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    out = BandRegion::Combine(out, LineRegion(pts[i], pts[i + 1], pen), RgnOp::Union);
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
    PaintBands(port, PolyFrame(pts, port->pnSize), port->pnPat, port->pnMode);
    return;
  }
  DrawVerb(port, verb, PolygonRegion(pts), pat, [&] { return BandRegion(); });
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
  if (port->pnVis >= 0) qd::PaintBands(port, qd::LineRegion(from, to, port->pnSize), port->pnPat, port->pnMode);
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
