// CopyBits, CopyMask and CopyDeepMask of the QuickDraw stand-in: copies
// between bit and pixel maps of any depth and layout, scaled by pixel
// replication or deletion (each destination pixel takes the source pixel
// its position maps onto), through the transfer modes, clipped to the
// destination, a mask region and, when the destination is the current
// port's pixel map, the port's clip and visible regions.

#include <algorithm>
#include <cstring>

#include "QDInternal.h"

namespace qd {
namespace {

int64_t FloorDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  if ((n % d) != 0 && ((n < 0) != (d < 0))) --q;
  return q;
}

bool IsPortBits(GrafPtr port, const BitMap* bm) {
  if (!port || !port->portPixMap || !*port->portPixMap || !bm) return false;
  const PixMap* pm = *port->portPixMap;
  return reinterpret_cast<const BitMap*>(pm) == bm || (bm->baseAddr && bm->baseAddr == pm->baseAddr);
}

// Maps destination coordinates onto source (or mask) coordinates; -1 marks
// a position that falls outside the source's pixels.
std::vector<int32_t> AxisMap(int32_t d0, int32_t d1, int32_t s0, int32_t s1, int32_t lim0, int32_t lim1,
                             bool& any) {
  std::vector<int32_t> m(size_t(d1 - d0));
  const int64_t dw = int64_t(d1) - d0, sw = int64_t(s1) - s0;
  any = false;
  // Position i maps onto s0 + floor(i * sw / dw).  With both extents
  // positive (the callers' rectangles are not empty) the quotient and its
  // remainder are stepped along instead of divided anew for every position:
  // the same values, without a division per pixel.
  const bool stepped = dw > 0 && sw > 0;
  const int64_t stepQ = stepped ? sw / dw : 0, stepR = stepped ? sw % dw : 0;
  int64_t q = 0, r = 0;
  for (int64_t i = 0; i < dw; ++i) {
    int64_t s;
    if (stepped) {
      s = s0 + q;
      q += stepQ;
      r += stepR;
      if (r >= dw) {
        ++q;
        r -= dw;
      }
    } else {
      s = s0 + FloorDiv(i * sw, dw);
    }
    if (s < lim0 || s >= lim1) {
      m[size_t(i)] = INT32_MIN;
    } else {
      m[size_t(i)] = int32_t(s);
      any = true;
    }
  }
  return m;
}

bool SameLayout(const PixelView& a, const PixelView& b) {
  if (a.depth != b.depth || a.direct != b.direct) return false;
  if (a.direct) {
    if (a.depth == 32) return a.rOff == b.rOff && a.gOff == b.gOff && a.bOff == b.bOff;
    return a.littleEndian16 == b.littleEndian16 && a.rgb565 == b.rgb565;
  }
  if (!a.table || !b.table) return TableEntries(a.table) == 0 && TableEntries(b.table) == 0;
  return SameColors(a.table, b.table);
}

// Source pixels, read from the map or from a snapshot when the source and
// destination share memory (so that overlapping copies read old pixels).
struct SourceReader {
  const PixelView& view;
  std::vector<uint32_t> snap;
  IRect area;
  bool useSnap = false;

  SourceReader(const PixelView& v, const IRect& a, bool snapshot) : view(v), area(a) {
    if (!snapshot || a.Empty()) return;
    useSnap = true;
    const size_t w = size_t(a.right - a.left);
    snap.resize(w * size_t(a.bottom - a.top));
    for (int32_t y = a.top; y < a.bottom; ++y)
      for (int32_t x = a.left; x < a.right; ++x) snap[size_t(y - a.top) * w + size_t(x - a.left)] = v.Get(x, y);
  }
  uint32_t Get(int32_t x, int32_t y) const {
    if (!useSnap) return view.Get(x, y);
    return snap[size_t(y - area.top) * size_t(area.right - area.left) + size_t(x - area.left)];
  }
};

IRect Intersect(const IRect& a, const IRect& b) {
  IRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.Empty()) return IRect{};
  return r;
}

void Transfer(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect, SInt16 mode, RgnHandle maskRgn, bool record) {
  if (!srcBits || !dstBits || !srcRect || !dstRect) {
    SetError(qdParamErr);
    return;
  }
  PixelView sv, dv, mv;
  if (!sv.Init(srcBits) || !dv.Init(dstBits) || (maskBits && !mv.Init(maskBits))) {
    SetError(qdParamErr);
    return;
  }
  GrafPtr port = CurrentPort();
  const bool toPort = IsPortBits(port, dstBits);
  if (record && toPort && port->picRecorder) port->picRecorder->OnBits(port, srcBits, *srcRect, *dstRect, mode, maskRgn);
  SetError(noErr);
  const IRect sr = ToIRect(*srcRect), dr = ToIRect(*dstRect);
  if (sr.Empty() || dr.Empty()) return;
  IRect mr = sr;
  if (maskBits) {
    if (!maskRect) return;
    mr = ToIRect(*maskRect);
    if (mr.Empty()) return;
  }

  // Destination area.
  BandRegion area = BandRegion::FromRect(Intersect(dr, dv.bounds));
  if (maskRgn) area = BandRegion::Combine(area, ReadRgn(maskRgn), RgnOp::Sect);
  if (toPort) area = BandRegion::Combine(area, DrawingClip(port), RgnOp::Sect);
  if (area.Empty()) return;

  bool anyX, anyY, anyMX = true, anyMY = true;
  std::vector<int32_t> colMap = AxisMap(dr.left, dr.right, sr.left, sr.right, sv.bounds.left, sv.bounds.right, anyX);
  std::vector<int32_t> rowMap = AxisMap(dr.top, dr.bottom, sr.top, sr.bottom, sv.bounds.top, sv.bounds.bottom, anyY);
  std::vector<int32_t> mColMap, mRowMap;
  if (maskBits) {
    mColMap = AxisMap(dr.left, dr.right, mr.left, mr.right, mv.bounds.left, mv.bounds.right, anyMX);
    mRowMap = AxisMap(dr.top, dr.bottom, mr.top, mr.bottom, mv.bounds.top, mv.bounds.bottom, anyMY);
  }
  if (!anyX || !anyY || !anyMX || !anyMY) return;

  ModeContext mc;
  mc.mode = mode;
  mc.fg = port->rgbFgColor;
  mc.bk = port->rgbBkColor;
  mc.op = port->rgbOpColor;
  mc.hilite = port->rgbHiliteColor;
  mc.compareShift = dv.depth == 16 ? 11 : 8;
  mc.colorize = !(mc.fg.red == 0 && mc.fg.green == 0 && mc.fg.blue == 0 && mc.bk.red == 0xFFFF &&
                  mc.bk.green == 0xFFFF && mc.bk.blue == 0xFFFF);
  const int base = (mode == ditherCopy) ? srcCopy : (mode & ~ditherCopy);
  const bool plainCopy = base == srcCopy && !mc.colorize;

  // Source area actually read, for the overlap snapshot.
  IRect readArea = Intersect(sr, sv.bounds);
  const bool overlap = sv.base == dv.base && sv.base != nullptr;
  SourceReader src(sv, readArea, overlap);

  // Raw conversions for indexed sources (one lookup per source value).
  const bool sameLayout = SameLayout(sv, dv);
  std::vector<uint32_t> lut;
  std::vector<RGBColor> srcColors;
  if (!sv.direct) {
    srcColors.resize(size_t(1) << sv.depth);
    for (size_t i = 0; i < srcColors.size(); ++i) srcColors[i] = sv.ToRGB(uint32_t(i));
    if (plainCopy && !sameLayout) {
      lut.resize(srcColors.size());
      for (size_t i = 0; i < lut.size(); ++i) lut[i] = dv.FromRGB(srcColors[i]);
    }
  }
  auto srcRGB = [&](uint32_t raw) { return sv.direct ? sv.ToRGB(raw) : srcColors[raw]; };

  // Unscaled copies of whole bytes between equal layouts move memory.
  const bool unscaled = (sr.right - sr.left) == (dr.right - dr.left) && (sr.bottom - sr.top) == (dr.bottom - dr.top);
  const bool memMove = plainCopy && sameLayout && unscaled && !maskBits && dv.depth >= 8 && !overlap;
  const int bpp = dv.depth / 8;
  // Scaled plain copies between equal 32-bit layouts take each mapped
  // pixel's four bytes whole (and make it opaque, as Set does).
  const bool scaledMove32 = plainCopy && sameLayout && !maskBits && dv.depth == 32 && !overlap && !memMove;

  for (const Band& b : area.bands) {
    for (int32_t y = b.top; y < b.bottom; ++y) {
      const int32_t sy = rowMap[size_t(y - dr.top)];
      if (sy == INT32_MIN) continue;
      const int32_t my = maskBits ? mRowMap[size_t(y - dr.top)] : 0;
      if (my == INT32_MIN) continue;
      for (size_t k = 0; k + 1 < b.x.size(); k += 2) {
        int32_t x0 = b.x[k], x1 = b.x[k + 1];
        if (memMove) {
          // Trim to the columns that have source pixels (a contiguous run).
          while (x0 < x1 && colMap[size_t(x0 - dr.left)] == INT32_MIN) ++x0;
          while (x1 > x0 && colMap[size_t(x1 - 1 - dr.left)] == INT32_MIN) --x1;
          if (x0 >= x1) continue;
          const int32_t sx = colMap[size_t(x0 - dr.left)];
          const uint8_t* s = sv.base + size_t(sy - sv.bounds.top) * size_t(sv.rowBytes) + size_t(sx - sv.bounds.left) * bpp;
          uint8_t* d = dv.base + size_t(y - dv.bounds.top) * size_t(dv.rowBytes) + size_t(x0 - dv.bounds.left) * bpp;
          std::memcpy(d, s, size_t(x1 - x0) * size_t(bpp));
          if (dv.depth == 32) {
            // Pixels written by QuickDraw are opaque.
            for (int32_t i = 0; i < x1 - x0; ++i) d[size_t(i) * 4 + size_t(dv.aOff)] = 0xFF;
          }
          continue;
        }
        if (scaledMove32) {
          const uint8_t* s = sv.base + size_t(sy - sv.bounds.top) * size_t(sv.rowBytes);
          uint8_t* d = dv.base + size_t(y - dv.bounds.top) * size_t(dv.rowBytes);
          for (int32_t x = x0; x < x1; ++x) {
            const int32_t sx = colMap[size_t(x - dr.left)];
            if (sx == INT32_MIN) continue;
            uint8_t* q = d + size_t(x - dv.bounds.left) * 4;
            std::memcpy(q, s + size_t(sx - sv.bounds.left) * 4, 4);
            q[dv.aOff] = 0xFF;
          }
          continue;
        }
        for (int32_t x = x0; x < x1; ++x) {
          const int32_t sx = colMap[size_t(x - dr.left)];
          if (sx == INT32_MIN) continue;
          uint32_t raw = src.Get(sx, sy);
          RGBColor weight{0xFFFF, 0xFFFF, 0xFFFF};  // how much of the result replaces the destination
          if (maskBits) {
            const int32_t mx = mColMap[size_t(x - dr.left)];
            if (mx == INT32_MIN) continue;
            // Black takes the source, white keeps the destination, greys
            // of a deep mask mix the two per component.
            RGBColor m = mv.ToRGB(mv.Get(mx, my));
            if (m.red == 0xFFFF && m.green == 0xFFFF && m.blue == 0xFFFF) continue;
            weight = RGBColor{UInt16(0xFFFF - m.red), UInt16(0xFFFF - m.green), UInt16(0xFFFF - m.blue)};
          }
          const bool full = weight.red == 0xFFFF && weight.green == 0xFFFF && weight.blue == 0xFFFF;
          if (plainCopy && full) {
            if (sameLayout)
              dv.Set(x, y, raw);
            else if (!lut.empty())
              dv.Set(x, y, lut[raw]);
            else
              dv.Set(x, y, dv.FromRGB(srcRGB(raw)));
            continue;
          }
          RGBColor d = dv.ToRGB(dv.Get(x, y));
          bool write;
          RGBColor out = ApplyMode(mc, srcRGB(raw), d, write);
          if (!write) continue;
          if (!full) {
            auto mix = [](UInt16 from, UInt16 to, UInt16 w) {
              return UInt16((uint32_t(from) * (65535u - w) + uint32_t(to) * w + 32767u) / 65535u);
            };
            out = RGBColor{mix(d.red, out.red, weight.red), mix(d.green, out.green, weight.green),
                           mix(d.blue, out.blue, weight.blue)};
          }
          dv.Set(x, y, dv.FromRGB(out));
        }
      }
    }
  }
}

}  // namespace
}  // namespace qd

void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect, SInt16 mode,
              RgnHandle maskRgn) {
  qd::Transfer(srcBits, nullptr, dstBits, srcRect, nullptr, dstRect, mode, maskRgn, true);
}

void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect) {
  if (!maskBits) {
    qd::Transfer(srcBits, nullptr, dstBits, srcRect, nullptr, dstRect, srcCopy, nullptr, false);
    return;
  }
  qd::Transfer(srcBits, maskBits, dstBits, srcRect, maskRect, dstRect, srcCopy, nullptr, false);
}

void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                  const Rect* maskRect, const Rect* dstRect, SInt16 mode, RgnHandle maskRgn) {
  if (!maskBits) {
    qd::Transfer(srcBits, nullptr, dstBits, srcRect, nullptr, dstRect, mode, maskRgn, false);
    return;
  }
  qd::Transfer(srcBits, maskBits, dstBits, srcRect, maskRect, dstRect, mode, maskRgn, false);
}

void StdBits(const BitMap* srcBits, const Rect* srcRect, const Rect* dstRect, SInt16 mode, RgnHandle maskRgn) {
  CopyBits(srcBits, GetPortBitMapForCopyBits(qd::CurrentPort()), srcRect, dstRect, mode, maskRgn);
}
