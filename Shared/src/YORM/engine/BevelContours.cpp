/*
 * Turns the points of a contour into a 256-entry table, draws that table as a graph into tiles,
 * and streams lists of contours. The constructor and switchContour both end in reset, which
 * samples a spline through the points into mTable. GetTile reads only mTable, never the points, so
 * any other change to the points needs a reset before it shows. CBevelContourList is separate from
 * the drawing and owns the contours it reads.
 */
#include "engine/BevelContours.h"

#include <algorithm>
#include <cstdint>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"

// ---- PSContourSpline ----

SInt32 PSContourSpline::AddSplinePoint(double x, double y) { return InsertSplinePoint(x, y); }

// ---- PSContourPixelEngine ----

PSContourPixelEngine::PSContourPixelEngine(const SPixelInfo& info, const PSContour& contour)
    : CPixelEngine(info, 0x100000), PSContour(contour) {
  CMatrix m = GetMatrix();
  m.Scale(double(width()), double(height()));
  SetMatrix(m);
  // Needed before any drawing, since mTable has no initial values.
  reset();
}

PSContourPixelEngine::~PSContourPixelEngine() = default;

void PSContourPixelEngine::reset() {
  // Without points there is no curve to sample, so the table maps each level to itself.
  if (CountPoints() == 0) {
    for (int i = 0; i < 256; ++i) mTable[i] = static_cast<unsigned char>(i);
    return;
  }
  PSContourSpline spline;
  for (SInt32 i = 0; i < CountPoints(); ++i) {
    const PSContourPoint& p = (*this)[i];
    spline.AddSplinePoint(double(p.GetX()), double(p.GetY()));
  }
  for (int i = 255; i >= 0; --i) {
    const SInt32 v = spline.GetSplineYValue(double(i));
    // A curve through points within 0 to 255 may still overshoot between them; without the clamp
    // the cast would wrap to the opposite end.
    mTable[i] = static_cast<unsigned char>(std::clamp<SInt32>(v, 0, 255));
  }
}

// The contour passed in must be a different object, because this engine's own points are removed
// before it is read.
void PSContourPixelEngine::switchContour(const PSContour& contour) {
  while (CountPoints() > 0) RemovePoint(CountPoints() - 1);
  assign(contour);
  reset();
}

void PSContourPixelEngine::GetTile(CTile* tile) const {
  const PixelMode mode = tile->mode();
  SInt32 planes = 0;
  switch (mode) {
    case kImageModeRGBColor: planes = 3; break;
    case kImageModeCMYKColor: planes = 4; break;
    case kImageModeGrayScale: planes = 1; break;
    default: throw CLoggingException("GetTile", "does not yet support this mode");
  }
  const SPixelInfo& t = tile->info();
  // Extra planes are accepted and left as they are; too few would make the writes below leave the
  // tile's planes.
  if (t.colBytes != 1 || t.hiPlane - t.loPlane + 1 < planes)
    throw CLoggingException("GetTile", "does not yet support this mode");

  const CRect own = bounds();
  const SInt32 W = SInt32(own.Width());
  const SInt32 H = SInt32(own.Height());
  // An engine without area has no graph (and no column step to divide by).
  if (W <= 0 || H <= 0) return;

  const CRect tb = tile->bounds();
  // From here rows and columns count from the engine's top-left corner, not the tile's.
  const SInt32 r0 = tolong(tb.top - own.top);
  const SInt32 c0 = tolong(tb.left - own.left);
  // Rows and columns are bounded by the tile's own buffer as well.
  const SInt32 r1 = std::min(tolong(tb.bottom - own.top), r0 + tile->height());
  const SInt32 c1 = std::min(tolong(tb.right - own.left), c0 + tile->width());
  if (r1 <= r0 || c1 <= c0) return;

  // Every tile measures the curve from the engine's bottom edge, so that the
  // graph does not depend on how the engine is tiled.
  const SInt32 baseline = H;
  // Spreads the 256 entries over the width in 16-bit fixed point: a width of 512 gives 32768, so
  // each entry serves two columns.
  const int64_t step = int64_t(0x1000000) / W;
  std::vector<SInt32> above(size_t(c1 - c0));
  // Starting at c0 * step makes neighbouring tiles continue the same curve. Columns outside the
  // engine take the first or last entry through the clamp below.
  int64_t acc = int64_t(c0) * step;
  for (SInt32 c = c0; c < c1; ++c, acc += step) {
    const int64_t index = std::clamp<int64_t>(acc >> 16, 0, 255);
    // Scales a level to rows as level * H / 256. With H = 100, level 128 rises 50 rows, and level
    // 255 rises 99, leaving row 0 above the curve.
    const int64_t curve = (int64_t(mTable[index]) * (int64_t(H) * 256)) >> 16;
    above[size_t(c - c0)] = SInt32(std::clamp<int64_t>(baseline - curve, INT32_MIN, INT32_MAX));
  }

  unsigned char* const base = tile->buffer();
  for (SInt32 r = r0; r < r1; ++r) {
    unsigned char* row = base + int64_t(r - r0) * t.rowBytes;
    for (SInt32 c = c0; c < c1; ++c) {
      const bool isAbove = r < above[size_t(c - c0)];
      unsigned char* s = row + (c - c0);
      switch (mode) {
        case kImageModeRGBColor:
          // Samples of one pixel lie planeBytes apart, so s addresses plane 0 and the others are
          // reached by stride.
          for (int p = 0; p < 3; ++p) s[int64_t(p) * t.planeBytes] = isAbove ? 255 : 128;
          break;
        case kImageModeCMYKColor:
          for (int p = 0; p < 3; ++p) s[int64_t(p) * t.planeBytes] = 255;
          s[int64_t(3) * t.planeBytes] = isAbove ? 255 : 128;
          break;
        default:
          s[0] = isAbove ? 128 : 0;
          break;
      }
    }
  }
}

void PSContourPixelEngine::SetTileContent(CTile& tile) { (void)tile; }

// ---- CBevelContourList ----

CBevelContourList::CBevelContourList(LStream& in) { read(in); }

CBevelContourList::~CBevelContourList() { clear(); }

// The reference belongs to the list and ends with clear or the list itself; a later read that
// appends contours does not move it.
const PSContour& CBevelContourList::GetContour(SInt32 index) const {
  if (index < 0 || index >= ContourCount())
    throw CLoggingException("GetContour", "contour %d of %d", int(index), int(ContourCount()));
  return *mContours[size_t(index)];
}

void CBevelContourList::read(LStream& in) {
  UInt32 signature = 0;
  in >> signature;
  if (signature != kSignature) return;
  SInt16 version = 0;
  in >> version;
  if (version != 1) return;
  mVersion = version;
  SInt32 count = 0;
  in >> count;
  // The smallest contour (no name, no points) takes 20 bytes.
  if (count < 0) throw CLoggingException("CBevelContourList::read", "contour count %d", int(count));
  // Checked before the loop so that a false count fails before any contour is allocated: 1000
  // contours need at least 20000 bytes. The 64-bit product cannot overflow.
  in.CheckReadable(SInt64(count) * 20, "CBevelContourList contours");
  for (SInt32 i = 0; i < count; ++i) {
    auto contour = std::make_unique<PSContour>();
    contour->read(in);
    // Added only after a full read, so a contour that throws is freed and never enters the list.
    mContours.push_back(std::move(contour));
  }
}

void CBevelContourList::write(LStream& out) const {
  // Must keep the order and widths that read expects. mVersion can only be 1, as read stores no
  // other value.
  out << kSignature << mVersion << ContourCount();
  for (const auto& c : mContours) c->write(out);
}
