// Scan conversion of paths into 8-bit masks: the aliased edge-table
// converter and the anti-aliased coverage converter.
#include "paths/FillObj.h"

#include <algorithm>
#include <cmath>

#include <syslog.h>

#include "foundation/CException.h"
#include "toolbox/OSUtils.h"

namespace {

// +0.5 then truncation toward zero (2.5 gives 3, -0.5 gives 0, -2.7 gives -2),
// safe for values beyond 32 bits and for NaN.
SInt32 RoundHalfUp(double v) { return TruncToLong(v + 0.5); }

}  // namespace

// ---------------------------------------------------------------------------
// vRect

vRect::vRect()
    : mBounds(kPathHuge, kPathHuge, -kPathHuge, -kPathHuge), mX0(0), mY0(0), mX1(0), mY1(0),
      mTopToBottom(0), mLeftToRight(0) {}

vRect::vRect(float x0, float y0, float x1, float y1)
    : mBounds(std::min(y0, y1), std::min(x0, x1), std::max(y0, y1), std::max(x0, x1)), mX0(x0),
      mY0(y0), mX1(x1), mY1(y1), mTopToBottom(y0 <= y1), mLeftToRight(x0 <= x1) {
  if (!(y0 > 0.0f))
    SystemLog(LOG_ERR, "vRect y <= 0.0");
  else if (y1 < 0.0f)
    SystemLog(LOG_ERR, "vRect y1 <= 0.0");
}

void vRect::RoundValues() {
  mBounds.top = RoundHalfUp(mBounds.top);
  mBounds.left = RoundHalfUp(mBounds.left);
  mBounds.bottom = RoundHalfUp(mBounds.bottom);
  mBounds.right = RoundHalfUp(mBounds.right);
  mX0 = RoundHalfUp(mX0);
  mY0 = RoundHalfUp(mY0);
  mX1 = RoundHalfUp(mX1);
  mY1 = RoundHalfUp(mY1);
}

// ---------------------------------------------------------------------------
// ActiveLineList

ActiveLineList::ActiveLineList(TPathLineProc lineProc, TPathPixelProc pixelProc, void* data,
                               bool evenOdd)
    : mLineProc(lineProc ? lineProc : &ActiveLineList::DefaultLineDrawProc),
      mPixelProc(pixelProc), mData(data), mEvenOdd(evenOdd) {
  mLines.reserve(size_t(kCapacity));
}

void ActiveLineList::clear() { mLines.clear(); }

ActiveLineList& ActiveLineList::operator+=(const vRect& edge) {
  if (SInt32(mLines.size()) + 1 > kCapacity) throw CException("List overflow", -1);
  activeline a;
  a.mLine = edge;
  a.mLine.RoundValues();
  const double dx = a.mLine.mX1 - a.mLine.mX0;
  const double dy = a.mLine.mY1 - a.mLine.mY0;
  if (dx == 0 || dy == 0) {
    a.mX = a.mLine.mX0;
    a.mY = a.mLine.mY0;
    a.mSlope = 0;
  } else if (dy > 0) {
    a.mX = a.mLine.mX0;
    a.mY = a.mLine.mY0;
    a.mSlope = dx / dy;
  } else {
    a.mX = a.mLine.mX1;
    a.mY = a.mLine.mY1;
    a.mSlope = dx / dy;
  }
  a.mCurrentX = a.mX;
  mLines.push_back(a);
  return *this;
}

void ActiveLineList::PurgeLines(float y) {
  size_t out = 0;
  for (size_t i = 0; i < mLines.size(); ++i) {
    activeline& a = mLines[i];
    if (double(y) + 0.001 >= double(a.mLine.YMax())) continue;  // the edge ends here
    // The crossing at this row, interpolated from the rounded end points and
    // held within the edge's horizontal extent.
    double x = a.mX + (double(y) - a.mY) * a.mSlope;
    if (x > double(a.mLine.XMax()))
      x = a.mLine.XMax();
    else if (x < double(a.mLine.XMin()))
      x = a.mLine.XMin();
    a.mCurrentX = x;
    if (out != i) mLines[out] = a;
    ++out;
  }
  mLines.resize(out);
}

void ActiveLineList::RenderSpan(float a, float b, float y) {
  if (b > a) mLineProc(a, y, b, y, mData);
}

void ActiveLineList::DrawSpans(SInt32 row) {
  // The active edges ordered by crossing, equal crossings by their left
  // end, equal pairs in insertion order.
  std::vector<const activeline*> order;
  order.reserve(mLines.size());
  for (const activeline& a : mLines) order.push_back(&a);
  std::stable_sort(order.begin(), order.end(), [](const activeline* p, const activeline* q) {
    if (p->mCurrentX != q->mCurrentX) return p->mCurrentX < q->mCurrentX;
    return p->mLine.XMin() < q->mLine.XMin();
  });
  const float y = float(row);
  if (!mEvenOdd) {
    // Non-zero winding: a span runs from where the count leaves 0 to where
    // it comes back.
    SInt32 count = 0;
    float start = 0;
    for (const activeline* a : order) {
      const SInt32 before = count;
      count += a->mLine.TravellingTopToBottom() ? 1 : -1;
      if (before == 0 && count != 0)
        start = float(a->mCurrentX);
      else if (before != 0 && count == 0)
        RenderSpan(start, float(a->mCurrentX), y);
    }
  } else {
    // Even-odd: the crossings pair up in order.
    for (size_t i = 0; i + 1 < order.size(); i += 2)
      RenderSpan(float(order[i]->mCurrentX), float(order[i + 1]->mCurrentX), y);
  }
}

// ---------------------------------------------------------------------------
// FillObj

FillObj::FillObj(bool evenOdd)
    : mEvenOdd(evenOdd), mSubPath(false), mBounds(kPathHuge, kPathHuge, -kPathHuge, -kPathHuge) {}

FillObj& FillObj::operator+=(const vRect& edge) {
  if (edge.Horizontal() && edge.Vertical()) return *this;  // a point
  mBounds.top = std::min(mBounds.top, edge.mBounds.top);
  mBounds.left = std::min(mBounds.left, edge.mBounds.left);
  mBounds.bottom = std::max(mBounds.bottom, edge.mBounds.bottom);
  mBounds.right = std::max(mBounds.right, edge.mBounds.right);
  mEdges.emplace(edge.YMin(), edge);
  return *this;
}

void FillObj::Fill(TPathLineProc lineProc, TPathPixelProc pixelProc, void* data) {
  FillRows(lineProc, pixelProc, data, -2147483647 - 1, 2147483647);
}

void FillObj::FillRows(TPathLineProc lineProc, TPathPixelProc pixelProc, void* data,
                       SInt32 firstRow, SInt32 lastRow) {
  if (mBounds.bottom == -kPathHuge || mBounds.right == -kPathHuge || mBounds.top == kPathHuge ||
      mBounds.left == kPathHuge)
    return;
  ActiveLineList active(lineProc, pixelProc, data, mEvenOdd);
  CRect b = mBounds;
  if (b.left > b.right) std::swap(b.left, b.right);
  if (b.top > b.bottom) std::swap(b.top, b.bottom);
  const SInt32 first = std::max(RoundHalfUp(b.top), firstRow);
  const SInt32 last = std::min(RoundHalfUp(b.bottom), lastRow);
  for (SInt64 y = first; y <= last; ++y) {
    // Rows without active edges are skipped up to the next edge's top, and
    // the scan ends with the last edge.
    if (active.GetActiveLineCount() == 0) {
      if (mEdges.empty()) break;
      const SInt64 next = RoundHalfUp(mEdges.begin()->second.YMin());
      if (next > y) {
        if (next > last) break;
        y = next;
      }
    }
    const float fy = float(y);
    // Edges become active on the row of their rounded top and stay until
    // their rounded bottom row, which they do not cover.  Edges whose
    // rounded top and bottom coincide never become active; so do edges that
    // end above the first row scanned.
    while (!mEdges.empty()) {
      auto it = mEdges.begin();
      const SInt32 t = RoundHalfUp(it->second.YMin());
      const SInt32 bottom = RoundHalfUp(it->second.YMax());
      if (y < t) break;
      if (bottom == t || y >= bottom) {
        mEdges.erase(it);
        continue;
      }
      active += it->second;
      mEdges.erase(it);
    }
    // Drops the edges ending on this row and puts every other crossing on
    // it (also of edges that started above the first row scanned).
    active.PurgeLines(fy);
    if (active.GetActiveLineCount() > 0) active.DrawSpans(SInt32(y));
  }
}

void VRectLineDrawProc(double x0, double y0, double x1, double y1, void* fill) {
  *static_cast<FillObj*>(fill) += vRect(float(x0), float(y0), float(x1), float(y1));
}

// ---------------------------------------------------------------------------
// TempFillSurface

TempFillSurface::TempFillSurface(unsigned char* mask, SInt32 width, SInt32 height,
                                 SInt32 rowBytes)
    : mData(mask), mWidth(width), mHeight(height), mRowBytes(rowBytes) {}

void TempFillSurface::plot(SInt32 x, SInt32 y) {
  if (!mData || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
  mData[size_t(y) * size_t(mRowBytes) + size_t(x)] = 255;
}

void TempFillSurface::LineDraw(double x0, double y0, double x1, double y1, void* data) {
  TempFillSurface* s = static_cast<TempFillSurface*>(data);
  if (!s || !s->mData || s->mWidth <= 0 || s->mHeight <= 0) return;
  // Clip the line to the mask (with a margin of a pixel) before stepping, so
  // that the work is bounded by the mask and not by the coordinates.
  const double xmin = -1, ymin = -1, xmax = double(s->mWidth), ymax = double(s->mHeight);
  double t0 = 0, t1 = 1;
  const double dxl = x1 - x0, dyl = y1 - y0;
  auto clip = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  if (!(clip(-dxl, x0 - xmin) && clip(dxl, xmax - x0) && clip(-dyl, y0 - ymin) &&
        clip(dyl, ymax - y0)))
    return;
  const double cx0 = (t0 > 0) ? x0 + t0 * dxl : x0, cy0 = (t0 > 0) ? y0 + t0 * dyl : y0;
  const double cx1 = (t1 < 1) ? x0 + t1 * dxl : x1, cy1 = (t1 < 1) ? y0 + t1 * dyl : y1;

  SInt32 ax = RoundHalfUp(cx0), ay = RoundHalfUp(cy0);
  const SInt32 bx = RoundHalfUp(cx1), by = RoundHalfUp(cy1);
  const SInt32 dx = bx - ax, dy = by - ay;
  const SInt32 adx = std::abs(dx), ady = std::abs(dy);
  const SInt32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  if (2 * adx > 2 * ady) {
    SInt32 e = 2 * ady - adx;
    for (SInt32 i = 0; i <= adx; ++i) {
      s->plot(ax, ay);
      if (e >= 0) {
        ay += sy;
        e -= 2 * adx;
      }
      e += 2 * ady;
      ax += sx;
    }
  } else {
    SInt32 e = 2 * adx - ady;
    for (SInt32 i = 0; i <= ady; ++i) {
      s->plot(ax, ay);
      if (e >= 0) {
        ax += sx;
        e -= 2 * ady;
      }
      e += 2 * adx;
      ay += sy;
    }
  }
}

// ---------------------------------------------------------------------------
// AAFillObj

AAFillObj::AAFillObj(bool evenOdd) : mEvenOdd(evenOdd) {}

void AAFillObj::AddEdgeProc(double x0, double y0, double x1, double y1, void* fill) {
  static_cast<AAFillObj*>(fill)->AddEdge(x0, y0, x1, y1);
}

void AAFillObj::AddEdge(double x0, double y0, double x1, double y1) {
  // Edges that cannot cross a sample row, and edges of coordinates that are
  // not numbers, add nothing.
  if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
  if (y0 == y1) return;
  Edge e;
  if (y0 < y1) {
    e = Edge{x0, y0, x1, y1, 0, 1};
  } else {
    e = Edge{x1, y1, x0, y0, 0, -1};
  }
  e.slope = (e.x1 - e.x0) / (e.y1 - e.y0);
  mEdges.push_back(e);
}

void AAFillObj::Fill(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes) {
  if (!mask || width <= 0 || height <= 0 || rowBytes < width || mEdges.empty()) return;
  std::sort(mEdges.begin(), mEdges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

  // Coverage of one pixel row: partial cells, and a difference array for
  // the runs of whole pixels.
  std::vector<double> cover(size_t(width) + 1, 0.0);
  std::vector<double> run(size_t(width) + 1, 0.0);
  std::vector<const Edge*> active;
  std::vector<std::pair<double, SInt32>> crossings;
  size_t next = 0;
  const double w = double(width);
  const double sampleWeight = 1.0 / kSubRows;

  auto addSpan = [&](double a, double b) {
    // Adds [a, b) of one sample row to the row's coverage, clipped to the mask.
    a = std::max(a, 0.0);
    b = std::min(b, w);
    if (!(b > a)) return;
    const SInt32 ia = SInt32(a), ib = SInt32(b);  // cells holding the ends
    if (ia == ib) {
      cover[size_t(ia)] += (b - a) * sampleWeight;
      return;
    }
    cover[size_t(ia)] += (double(ia + 1) - a) * sampleWeight;
    if (ib < width) cover[size_t(ib)] += (b - double(ib)) * sampleWeight;
    if (ia + 1 < ib) {
      run[size_t(ia + 1)] += sampleWeight;
      run[size_t(ib)] -= sampleWeight;
    }
  };

  // Rows above the first edge and below the last hold nothing.
  double top = mEdges.front().y0, bottom = top;
  for (const Edge& e : mEdges) bottom = std::max(bottom, e.y1);
  const SInt32 firstRow = std::max<SInt32>(0, SInt32(std::floor(std::max(top, -1.0))));
  const SInt32 lastRow = std::min<SInt32>(height - 1, SInt32(std::floor(std::min(bottom, double(height)))));

  for (SInt32 row = firstRow; row <= lastRow; ++row) {
    std::fill(cover.begin(), cover.end(), 0.0);
    std::fill(run.begin(), run.end(), 0.0);
    bool any = false;
    for (SInt32 k = 0; k < kSubRows; ++k) {
      const double y = row + (k + 0.5) / kSubRows;
      // Edges cover the sample rows y with y0 <= y < y1.
      while (next < mEdges.size() && mEdges[next].y0 <= y) active.push_back(&mEdges[next++]);
      active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->y1 <= y; }),
                   active.end());
      crossings.clear();
      for (const Edge* e : active)
        if (e->y0 <= y) crossings.emplace_back(e->x0 + (y - e->y0) * e->slope, e->direction);
      if (crossings.size() < 2) continue;
      std::sort(crossings.begin(), crossings.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      if (mEvenOdd) {
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) addSpan(crossings[i].first, crossings[i + 1].first);
      } else {
        SInt32 count = 0;
        double start = 0;
        for (const auto& c : crossings) {
          const SInt32 before = count;
          count += c.second;
          if (before == 0 && count != 0)
            start = c.first;
          else if (before != 0 && count == 0)
            addSpan(start, c.first);
        }
      }
      any = true;
    }
    if (!any) continue;
    unsigned char* line = mask + size_t(row) * size_t(rowBytes);
    double runLevel = 0;
    for (SInt32 x = 0; x < width; ++x) {
      runLevel += run[size_t(x)];
      const double c = std::clamp(cover[size_t(x)] + runLevel, 0.0, 1.0);
      const SInt32 v = SInt32(c * 255.0 + 0.5);
      if (v > line[x]) line[x] = (unsigned char)v;
    }
  }
}

// ---------------------------------------------------------------------------
// The path's side

void CPath::BuildEdges(const CMatrix& m, TPathLineProc edgeProc, void* sink, double maxLeg) const {
  for (const auto& cp : mContours)
    for (const Segment& s : cp->mSegments)
      if (s.Type() == kQuadCurve) throw CException("CPath::Fill does not yet support quadratic curves", 0);

  for (const auto& cp : mContours) {
    const Contour& c = *cp;
    // The current point starts at the origin transformed; the offset added
    // to the contour's relative points is the start point.
    double cx = 0, cy = 0;
    m.Transform(cx, cy);
    double ox = 0, oy = 0;
    for (const Segment& s : c.mSegments) {
      switch (s.Type()) {
        case kStartPoint:
          ox = s.X0();
          oy = s.Y0();
          cx = ox;
          cy = oy;
          m.Transform(cx, cy);
          break;
        case kLine: {
          double px = s.X0() + ox, py = s.Y0() + oy;
          m.Transform(px, py);
          edgeProc(cx, cy, px, py, sink);
          cx = px;
          cy = py;
          break;
        }
        case kCubicCurve: {
          double c1x = s.X0() + ox, c1y = s.Y0() + oy;
          double c2x = s.X1() + ox, c2y = s.Y1() + oy;
          double ex = s.X2() + ox, ey = s.Y2() + oy;
          m.Transform(c1x, c1y);
          m.Transform(c2x, c2y);
          m.Transform(ex, ey);
          if (maxLeg > 0)
            FlattenCubicFinely(cx, cy, c1x, c1y, c2x, c2y, ex, ey, maxLeg, edgeProc, sink);
          else
            DrawBezierCurve(cx, cy, c1x, c1y, c2x, c2y, ex, ey, edgeProc, sink);
          cx = ex;
          cy = ey;
          break;
        }
        default:
          break;
      }
    }
  }
}

void CPath::Fill(const CMatrix& m, TPathLineProc lineProc, TPathPixelProc pixelProc, void* data) {
  FillObj fill(mEvenOdd);
  BuildEdges(m, &VRectLineDrawProc, &fill);
  fill.Fill(lineProc, pixelProc, data);
}

namespace {

// Puts the path's fill rule and flattening method back when a fill ends,
// also when it ends by an exception.
class FillSettingsSaver {
public:
  FillSettingsSaver(bool& evenOdd, SInt32& method)
      : mEvenOddRef(evenOdd), mMethodRef(method), mEvenOdd(evenOdd), mMethod(method) {}
  ~FillSettingsSaver() {
    mEvenOddRef = mEvenOdd;
    mMethodRef = mMethod;
  }
  FillSettingsSaver(const FillSettingsSaver&) = delete;
  FillSettingsSaver& operator=(const FillSettingsSaver&) = delete;

private:
  bool& mEvenOddRef;
  SInt32& mMethodRef;
  bool mEvenOdd;
  SInt32 mMethod;
};

}  // namespace

void CPath::DrawFill(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes,
                     bool evenOdd) {
  FillSettingsSaver saver(mEvenOdd, mFlattenMethod);
  mEvenOdd = evenOdd;
  mFlattenMethod = 1;
  TempFillSurface surface(mask, width, height, rowBytes);
  FillObj fill(mEvenOdd);
  BuildEdges(CMatrix(), &VRectLineDrawProc, &fill);
  // Rows outside the mask are not scanned: they could set no pixel.  A
  // mask whose rows are shorter than its width is not written at all.
  if (mask && width > 0 && height > 0 && rowBytes >= width)
    fill.FillRows(&TempFillSurface::LineDraw, &TempFillSurface::PixelDraw, &surface, 0, height - 1);
}

void CPath::DrawAntiAliasedFill(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes,
                                bool evenOdd) {
  AAFillObj fill(evenOdd);
  // Curves are flattened finely enough (legs of a quarter unit, chords
  // within a few thousandths of a pixel of the curve) for coverage values.
  BuildEdges(CMatrix(), &AAFillObj::AddEdgeProc, &fill, 0.25);
  fill.Fill(mask, width, height, rowBytes);
}
