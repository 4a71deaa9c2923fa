/*
 * Resizes 8-bit samples in two passes, columns then rows, with weights worked out beforehand.
 * Initialise checks the sizes and scales and builds two tables through MakeWeights, one entry per
 * destination column or row, each listing source indices and 16.16 fixed-point weights. The passes
 * only read those tables, so Initialise must run first; without them the line passes return
 * without writing and the window passes write zeros. The reference-counted scaler and the tile
 * scaler both call Initialise in their constructors and run the same line passes.
 */
#include "pixels/CImageScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"

namespace {

// Entries depend on the index, the scale and the source length but not on pixels, so one table
// serves all rows and planes of its axis.
ScalerContribution* MakeTable(SInt32 destinationCount, SInt32 sourceCount, double scale) {
  const SInt64 bytes = SInt64(destinationCount) * SInt64(sizeof(ScalerContribution));
  if (bytes > INT32_MAX - 16) throw CLoggingException("Initialise", "weight table of %lld bytes too large", (long long)bytes);
  auto* table = reinterpret_cast<ScalerContribution*>(mem::alloc(SInt32(bytes)));
  std::memset(static_cast<void*>(table), 0, size_t(bytes));
  for (SInt32 i = 0; i < destinationCount; ++i) CImageScaler::MakeWeights(table[i], i, scale, sourceCount);
  return table;
}

// Adding 32768, one half in 16.16 fixed point, rounds to nearest: 6586368, which is 100.5 times
// 65536, gives 101. The clamp holds the result within a byte.
inline unsigned char Out8(SInt32 sum) {
  const SInt32 v = (sum + 32768) >> 16;
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

CImageScaler::CImageScaler()
    : mDepth(8), mXScale(1.0), mYScale(1.0), mDestinationWidth(1), mDestinationHeight(1), mSourceWidth(1),
      mSourceHeight(1), mColumnWeights(nullptr), mRowWeights(nullptr), mCurve{}, mCurveSet(false) {}

CImageScaler::CImageScaler(double xScale, double yScale, SInt16 depth, SInt32 scaledWidth, SInt32 scaledHeight,
                           SInt32 width, SInt32 height, const unsigned char* curve)
    : mDepth(depth), mXScale(xScale), mYScale(yScale), mDestinationWidth(scaledWidth),
      mDestinationHeight(scaledHeight), mSourceWidth(width), mSourceHeight(height), mColumnWeights(nullptr),
      mRowWeights(nullptr), mCurve{}, mCurveSet(false) {
  SetSampleCurve(curve);
}

CImageScaler::~CImageScaler() { FreeTables(); }

void CImageScaler::FreeTables() {
  mem::free(mColumnWeights);
  mem::free(mRowWeights);
  mColumnWeights = nullptr;
  mRowWeights = nullptr;
}

// A symmetric cubic in two pieces, six times the size of the final weight. It falls from 5.333 at
// 0 to 0.333 at 1, where the pieces meet, crosses zero at 8/7, is slightly negative up to 2 and is
// zero from there on.
double CImageScaler::Kernel(double x) {
  x = std::fabs(x);
  if (x < 1.0) return 7.0 * x * x * x - 12.0 * x * x + 5.333333333333;
  if (x < 2.0) return -2.3333333333 * x * x * x + 12.0 * x * x - 20.0 * x + 10.666666666666;
  return 0.0;
}

// Maps the destination index back to index / scale and weights the source samples around that
// point. When reducing, the kernel is stretched by 1 / scale so that the samples between two
// centres still count. At scale 2, index 1 sits at 0.5: samples 0 and 1 get 35043 each, the
// surplus of 4551 comes off the first, leaving 30492, and the sum is 65535.
void CImageScaler::MakeWeights(ScalerContribution& entry, SInt32 index, double scale, SInt32 sourceLength) {
  std::memset(&entry, 0, sizeof entry);
  const bool reducing = scale <= 1.0;
  // Position of destination index d: d steps of 1 / scale from 0.
  const double step = 1.0 / scale;
  const double centre = double(index) * step;
  const double reach = reducing ? 2.0 / scale : 2.0;
  // Going through float rounds away tiny errors of 1 / scale, so that ceil and floor do not push a
  // bound that should be whole to its neighbour.
  const double first = std::ceil(double(float(centre - reach)));
  const double last = std::floor(double(float(centre + reach)));
  // Both cases divide by the kernel's 6; reducing also multiplies by scale, because the stretched
  // kernel spans more samples. At scale 0.5 the factor is 1/12.
  const double factor = reducing ? 2.0 * scale / 12.0 : 0.16666666666666666;
  double total = 0.0;
  SInt32 count = 0;
  SInt32 largest = 0;
  // The offset array in yscalelines also has 16 places and relies on this limit, so the two must
  // change together.
  for (double e = first; e <= last && count < 16; e += 1.0) {
    const double x = std::fabs(reducing ? (centre - e) * scale : centre - e);
    if (!(x < 2.0)) continue;
    const double k = Kernel(x);
    // The kernel's negative part is dropped, so only samples closer than 8/7 of a kernel unit
    // contribute.
    if (!(k > 0.0)) continue;
    const double w = k * factor;
    // Positions beyond an edge reuse the edge sample, which can then appear twice in an entry: at
    // scale 1, index 0 lists sample 0 for both position -1 and position 0.
    const double clamped = std::clamp(std::trunc(e), 0.0, double(sourceLength - 1));
    entry.index[count] = SInt32(clamped);
    entry.weight[count] = SInt32(std::trunc(w * 65536.0));
    total += w;
    if (entry.weight[count] > entry.weight[largest]) largest = count;
    ++count;
  }
  entry.count = count;
  // The weights must add up to about 65536, or flat areas would change brightness. The largest
  // weight takes the whole correction, as it changes least in proportion; truncation can leave the
  // sum a few units short.
  if (count > 0) entry.weight[largest] -= SInt32(std::trunc((total - 1.0) * 65536.0));
}

void CImageScaler::SetSampleCurve(const unsigned char* curve) {
  mCurveSet = curve != nullptr;
  if (curve) std::memcpy(mCurve, curve, 256);
}

void CImageScaler::Initialise() {
  if (mDestinationWidth < 1 || mDestinationHeight < 1 || mSourceWidth < 1 || mSourceHeight < 1) {
    throw CLoggingException("Initialise", "illegal scaler size %d x %d from %d x %d", int(mDestinationWidth),
                            int(mDestinationHeight), int(mSourceWidth), int(mSourceHeight));
  }
  // The negated comparisons also refuse NaN, for which any comparison with 0 is false.
  if (!(mXScale > 0.0) || !(mYScale > 0.0) || !std::isfinite(mXScale) || !std::isfinite(mYScale)) {
    throw CLoggingException("Initialise", "illegal scale %g x %g", mXScale, mYScale);
  }
  FreeTables();
  mColumnWeights = MakeTable(mDestinationWidth, mSourceWidth, mXScale);
  // If the row table fails, the column table goes too, so that either both tables exist or
  // neither.
  try {
    mRowWeights = MakeTable(mDestinationHeight, mSourceHeight, mYScale);
  } catch (...) {
    FreeTables();
    throw;
  }
}

const ScalerContribution* CImageScaler::ColumnContribution(SInt32 x) const {
  if (!mColumnWeights || x < 0 || x >= mDestinationWidth) return nullptr;
  return &mColumnWeights[x];
}

const ScalerContribution* CImageScaler::RowContribution(SInt32 y) const {
  if (!mRowWeights || y < 0 || y >= mDestinationHeight) return nullptr;
  return &mRowWeights[y];
}

// Horizontal pass, to run before yscalelines: rows take their final width while their number stays
// the same. Adjacent bytes are read as adjacent samples of one plane. Source and destination must
// not overlap, because later columns can still read source samples at positions already written.
void CImageScaler::xscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                               SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                               SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                               SInt32 planes) const {
  if (!source || !destination || !mColumnWeights) return;
  width = std::min(width, mDestinationWidth);
  const unsigned char* curve = SampleCurve();
  for (SInt32 r = 0; r < rows; ++r) {
    for (SInt32 p = 0; p < planes; ++p) {
      const unsigned char* s = source + SInt64(r) * sourceRowBytes + SInt64(p) * sourcePlaneBytes;
      unsigned char* d = destination + SInt64(r) * destinationRowBytes + SInt64(p) * destinationPlaneBytes;
      // The curve maps source samples before they are weighted. yscalelines does not apply it, so
      // a sample that goes through both passes is mapped once.
      if (!curve) {
        for (SInt32 x = 0; x < width; ++x) {
          const ScalerContribution& c = mColumnWeights[x];
          SInt32 sum = 0;
          for (SInt32 k = 0; k < c.count; ++k) sum += SInt32(s[c.index[k]]) * c.weight[k];
          d[x] = c.count ? Out8(sum) : 0;
        }
      } else {
        for (SInt32 x = 0; x < width; ++x) {
          const ScalerContribution& c = mColumnWeights[x];
          SInt32 sum = 0;
          for (SInt32 k = 0; k < c.count; ++k) sum += SInt32(curve[s[c.index[k]]]) * c.weight[k];
          d[x] = c.count ? Out8(sum) : 0;
        }
      }
    }
  }
}

// Vertical pass over rows that already have their final width, so width is used as given and only
// the row count is held to the table.
void CImageScaler::yscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                               SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                               SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                               SInt32 planes) const {
  if (!source || !destination || !mRowWeights) return;
  rows = std::min(rows, mDestinationHeight);
  // The last row offset a plane holds; a plane step below one row (a single
  // plane passed without its size) leaves the offsets as the indices give.
  const bool clampRows = sourceRowBytes > 0 && sourcePlaneBytes >= sourceRowBytes;
  const SInt64 lastOffset = SInt64(sourcePlaneBytes) - sourceRowBytes;
  SInt64 offset[16];
  for (SInt32 y = 0; y < rows; ++y) {
    const ScalerContribution& c = mRowWeights[y];
    // These offsets hold for all planes and columns of the row, so they are worked out once. With
    // 16-byte rows and a 64-byte plane the last offset is 48, and index 5 is held to it instead of
    // reaching into the next plane.
    for (SInt32 k = 0; k < c.count; ++k) {
      offset[k] = SInt64(c.index[k]) * sourceRowBytes;
      if (clampRows) offset[k] = std::clamp<SInt64>(offset[k], 0, lastOffset);
    }
    for (SInt32 p = 0; p < planes; ++p) {
      const unsigned char* s = source + SInt64(p) * sourcePlaneBytes;
      unsigned char* d = destination + SInt64(y) * destinationRowBytes + SInt64(p) * destinationPlaneBytes;
      if (c.count == 0) {
        std::memset(d, 0, size_t(std::max<SInt32>(width, 0)));
        continue;
      }
      for (SInt32 x = 0; x < width; ++x) {
        SInt32 sum = 0;
        for (SInt32 k = 0; k < c.count; ++k) sum += SInt32(s[offset[k] + x]) * c.weight[k];
        d[x] = Out8(sum);
      }
    }
  }
}

// Handles four-byte pixels as bytes in memory order: byte 0 is written as zero and bytes 1 to 3
// are scaled separately. The sample curve is not applied.
void CImageScaler::argbxscalelines(const UInt32* source, UInt32* destination, SInt32 scaledWidth,
                                   SInt32 rows, SInt32 sourceRowBytes, SInt32 destinationRowBytes) const {
  if (!source || !destination || !mColumnWeights) return;
  scaledWidth = std::min(scaledWidth, mDestinationWidth);
  const auto* src = reinterpret_cast<const unsigned char*>(source);
  auto* dst = reinterpret_cast<unsigned char*>(destination);
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = src + SInt64(r) * sourceRowBytes;
    unsigned char* d = dst + SInt64(r) * destinationRowBytes;
    for (SInt32 x = 0; x < scaledWidth; ++x) {
      const ScalerContribution& c = mColumnWeights[x];
      unsigned char* out = d + SInt64(x) * 4;
      out[0] = 0;
      for (int b = 1; b < 4; ++b) {
        SInt32 sum = 0;
        for (SInt32 k = 0; k < c.count; ++k) sum += SInt32(s[SInt64(c.index[k]) * 4 + b]) * c.weight[k];
        out[b] = c.count ? Out8(sum) : 0;
      }
    }
  }
}

// Row indices are used without a further clamp, so source must hold mSourceHeight rows of
// sourceRowBytes each.
void CImageScaler::argbyscalelines(const UInt32* source, UInt32* destination, SInt32 width,
                                   SInt32 scaledHeight, SInt32 sourceRowBytes,
                                   SInt32 destinationRowBytes) const {
  if (!source || !destination || !mRowWeights) return;
  scaledHeight = std::min(scaledHeight, mDestinationHeight);
  const auto* src = reinterpret_cast<const unsigned char*>(source);
  auto* dst = reinterpret_cast<unsigned char*>(destination);
  for (SInt32 r = 0; r < scaledHeight; ++r) {
    const ScalerContribution& c = mRowWeights[r];
    unsigned char* d = dst + SInt64(r) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      unsigned char* out = d + SInt64(x) * 4;
      out[0] = 0;
      for (int b = 1; b < 4; ++b) {
        SInt32 sum = 0;
        for (SInt32 k = 0; k < c.count; ++k) {
          sum += SInt32(src[SInt64(c.index[k]) * sourceRowBytes + SInt64(x) * 4 + b]) * c.weight[k];
        }
        out[b] = c.count ? Out8(sum) : 0;
      }
    }
  }
}

// Scales a stretch of columns from a part of the source: source begins at column sourceFirst and
// holds sourceCount columns, while the weights keep whole-image indices. With sourceFirst 100,
// index 103 reads byte 3 and index 99 is held to byte 0. The samples match a whole-image pass
// without a curve when the window includes each contributing column.
void CImageScaler::xscaleWindow(const unsigned char* source, unsigned char* destination, SInt32 firstColumn,
                                SInt32 width, SInt32 sourceFirst, SInt32 sourceCount, SInt32 rows,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes) const {
  if (!source || !destination || sourceCount < 1) return;
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = source + SInt64(r) * sourceRowBytes;
    unsigned char* d = destination + SInt64(r) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      const ScalerContribution* c = ColumnContribution(firstColumn + x);
      if (!c) {
        d[x] = 0;
        continue;
      }
      SInt32 sum = 0;
      for (SInt32 k = 0; k < c->count; ++k) {
        const SInt32 j = std::clamp<SInt32>(c->index[k] - sourceFirst, 0, sourceCount - 1);
        sum += SInt32(s[j]) * c->weight[k];
      }
      d[x] = Out8(sum);
    }
  }
}

// The same for rows: an index outside the rows held takes the nearest one, and destination rows
// beyond the scaled image are zeroed.
void CImageScaler::yscaleWindow(const unsigned char* source, unsigned char* destination, SInt32 firstRow,
                                SInt32 rows, SInt32 sourceFirst, SInt32 sourceCount, SInt32 width,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes) const {
  if (!source || !destination || sourceCount < 1) return;
  for (SInt32 r = 0; r < rows; ++r) {
    const ScalerContribution* c = RowContribution(firstRow + r);
    unsigned char* d = destination + SInt64(r) * destinationRowBytes;
    if (!c) {
      std::memset(d, 0, size_t(std::max<SInt32>(width, 0)));
      continue;
    }
    for (SInt32 x = 0; x < width; ++x) {
      SInt32 sum = 0;
      for (SInt32 k = 0; k < c->count; ++k) {
        const SInt32 j = std::clamp<SInt32>(c->index[k] - sourceFirst, 0, sourceCount - 1);
        sum += SInt32(source[SInt64(j) * sourceRowBytes + x]) * c->weight[k];
      }
      d[x] = Out8(sum);
    }
  }
}

// ---- The reference-counted scaler ----

namespace {

// Puts CImageScaler behind the interface; private inheritance keeps its other methods from
// callers. Initialise runs in the constructor, so a finished object has its tables and an illegal
// size or scale throws out of NewImageScaler.
class CImageScalerObject : public TUnknown<IImageScaler>, private CImageScaler {
public:
  CImageScalerObject(double xScale, double yScale, SInt16 depth, SInt32 scaledWidth, SInt32 scaledHeight,
                     SInt32 width, SInt32 height, const unsigned char* curve)
      : CImageScaler(xScale, yScale, depth, scaledWidth, scaledHeight, width, height, curve) {
    Initialise();
  }

  void xscalelines(const unsigned char* source, unsigned char* destination, SInt32 scaledWidth, SInt32 rows,
                   SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                   SInt32 destinationPlaneBytes, SInt32 planes) const override {
    // The qualified name picks the base class's pass; without it the call would come back to this
    // override.
    CImageScaler::xscalelines(source, destination, scaledWidth, rows, sourceRowBytes, sourcePlaneBytes,
                              destinationRowBytes, destinationPlaneBytes, planes);
  }
  void yscalelines(const unsigned char* source, unsigned char* destination, SInt32 width, SInt32 scaledHeight,
                   SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                   SInt32 destinationPlaneBytes, SInt32 planes) const override {
    CImageScaler::yscalelines(source, destination, width, scaledHeight, sourceRowBytes, sourcePlaneBytes,
                              destinationRowBytes, destinationPlaneBytes, planes);
  }
  void argbxscalelines(const UInt32* source, UInt32* destination, SInt32 scaledWidth, SInt32 rows,
                       SInt32 sourceRowBytes, SInt32 destinationRowBytes) const override {
    CImageScaler::argbxscalelines(source, destination, scaledWidth, rows, sourceRowBytes, destinationRowBytes);
  }
  void argbyscalelines(const UInt32* source, UInt32* destination, SInt32 width, SInt32 scaledHeight,
                       SInt32 sourceRowBytes, SInt32 destinationRowBytes) const override {
    CImageScaler::argbyscalelines(source, destination, width, scaledHeight, sourceRowBytes, destinationRowBytes);
  }
};

}  // namespace

IImageScaler* IImageScaler::NewImageScaler(double xScale, double yScale, SInt16 depth, SInt32 scaledWidth,
                                           SInt32 scaledHeight, SInt32 width, SInt32 height,
                                           const unsigned char* curve) {
  // The depth is kept with the scaler; the passes read 8-bit samples.
  return new CImageScalerObject(xScale, yScale, depth, scaledWidth, scaledHeight, width, height, curve);
}

// ---- Scaling one tile ----

TileScaler::TileScaler(double xScale, double yScale, const void* tile)
    : CImageScaler(xScale, yScale, SInt16(static_cast<const CTile*>(tile)->depth()),
                   tolong(static_cast<const CTile*>(tile)->width() * xScale),
                   tolong(static_cast<const CTile*>(tile)->height() * yScale),
                   static_cast<const CTile*>(tile)->width(), static_cast<const CTile*>(tile)->height(), nullptr),
      mTile(static_cast<const CTile*>(tile)) {
  // The destination size is fixed by now from the tile's size and the scales, and a size below 1
  // throws here. The tile is held by pointer, so it must outlive the scaler.
  Initialise();
}

std::unique_ptr<CTile> TileScaler::ScaleTile() const {
  const CTile& source = *mTile;
  SPixelInfo info = source.info();
  info.bounds.Scale(mXScale, mYScale);
  info.bounds.Round();
  if (info.bounds.Width() < 1.0) info.bounds.right = info.bounds.left + 1.0;
  if (info.bounds.Height() < 1.0) info.bounds.bottom = info.bounds.top + 1.0;
  // The passes use the sizes of the weight tables; the tile takes those
  // sizes too, so that the two never disagree.
  info.bounds.right = info.bounds.left + mDestinationWidth;
  info.bounds.bottom = info.bounds.top + mDestinationHeight;
  // Rows are rounded up to a multiple of 16: 17 bytes become (17 + 15) & ~15 = 32. Scratch rows
  // use the same length but there are mSourceHeight of them, since the first pass changes only the
  // width.
  const SInt64 rowBytes = (SInt64(mDestinationWidth) * source.colBytes() + 15) & ~SInt64(15);
  const SInt64 planeBytes = rowBytes * mDestinationHeight;
  const SInt32 planes = source.planes();
  const SInt64 scratchPlane = rowBytes * mSourceHeight;
  // Checked in 64 bits before the sizes are narrowed to SInt32. The scratch buffer needs its own
  // check because the source can be taller than the result.
  if (planeBytes * planes > INT32_MAX - 64 || scratchPlane * planes > INT32_MAX - 64) {
    throw CLoggingException("ScaleTile", "scaled tile of %d x %d too large", int(mDestinationWidth),
                            int(mDestinationHeight));
  }
  info.rowBytes = SInt32(rowBytes);
  info.planeBytes = SInt32(planeBytes);
  auto result = std::make_unique<CTile>(info, nullptr);
  struct Scratch {
    unsigned char* p;
    ~Scratch() { mem::free(p); }
  } scratch{mem::alloc(SInt32(scratchPlane * planes))};
  const SInt32 sourceRows = std::min(mSourceHeight, source.height());
  xscalelines(source.buffer(), scratch.p, mDestinationWidth, sourceRows, source.rowBytes(), source.planeBytes(),
              SInt32(rowBytes), SInt32(scratchPlane), planes);
  yscalelines(scratch.p, result->buffer(), mDestinationWidth, mDestinationHeight, SInt32(rowBytes),
              SInt32(scratchPlane), SInt32(rowBytes), SInt32(planeBytes), planes);
  // The samples are finished, so the scratch buffer can be used again. The map goes through as a
  // single plane with the same weights, which keeps opacity aligned with the scaled samples.
  if (const unsigned char* map = source.constOpacityMap()) {
    unsigned char* to = result->makeOpacityMap(false);
    const SInt32 mapRowBytes = source.getOpacityMapRowbytes();
    xscalelines(map, scratch.p, mDestinationWidth, sourceRows, mapRowBytes, mapRowBytes * sourceRows,
                SInt32(rowBytes), SInt32(scratchPlane), 1);
    yscalelines(scratch.p, to, mDestinationWidth, mDestinationHeight, SInt32(rowBytes), SInt32(scratchPlane),
                result->getOpacityMapRowbytes(), SInt32(result->getOpacityMapSize()), 1);
  }
  return result;
}
