#include "pixels/CImageScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"

namespace {

struct Tap {
  SInt32 index;
  double weight;
  double distance;
};

// Fills one contribution entry for the destination sample whose centre
// lies at `centre` in source index space.
void MakeContribution(ScalerContribution& entry, double centre, double scale, SInt32 sourceCount) {
  // Reducing stretches the kernel by 1 / scale; enlarging samples it as is.
  const double stretch = scale < 1.0 ? scale : 1.0;
  const double support = 2.0 / stretch;
  const SInt32 lo = SInt32(std::ceil(centre - support));
  const SInt32 hi = SInt32(std::floor(centre + support));
  std::vector<Tap> taps;
  for (SInt32 j = lo; j <= hi; ++j) {
    const double w = CImageScaler::Mitchell((double(j) - centre) * stretch);
    if (w == 0.0) continue;
    const SInt32 index = std::clamp<SInt32>(j, 0, sourceCount - 1);
    const double distance = std::fabs(double(j) - centre);
    auto same = std::find_if(taps.begin(), taps.end(), [&](const Tap& t) { return t.index == index; });
    if (same != taps.end()) {
      same->weight += w;
      same->distance = std::min(same->distance, distance);
    } else {
      taps.push_back(Tap{index, w, distance});
    }
  }
  // At most 16 taps: the ones nearest the centre.
  if (taps.size() > 16) {
    std::stable_sort(taps.begin(), taps.end(), [](const Tap& a, const Tap& b) { return a.distance < b.distance; });
    taps.resize(16);
  }
  double sum = 0;
  for (const Tap& t : taps) sum += t.weight;
  std::memset(&entry, 0, sizeof entry);
  if (taps.empty() || std::fabs(sum) < 1e-12) {
    entry.count = 1;
    entry.index[0] = std::clamp<SInt32>(SInt32(std::floor(centre + 0.5)), 0, sourceCount - 1);
    entry.weight[0] = 65536;
    return;
  }
  entry.count = SInt32(taps.size());
  SInt32 total = 0;
  SInt32 largest = 0;
  for (SInt32 k = 0; k < entry.count; ++k) {
    entry.index[k] = taps[size_t(k)].index;
    entry.weight[k] = SInt32(std::lround(taps[size_t(k)].weight / sum * 65536.0));
    total += entry.weight[k];
    if (entry.weight[k] > entry.weight[largest]) largest = k;
  }
  // The rounding residue goes to the largest weight.
  entry.weight[largest] += 65536 - total;
}

ScalerContribution* MakeTable(SInt32 destinationCount, SInt32 sourceCount, double scale) {
  const SInt64 bytes = SInt64(destinationCount) * SInt64(sizeof(ScalerContribution));
  if (bytes > INT32_MAX - 16) throw CLoggingException("Initialise", "weight table too large");
  auto* table = reinterpret_cast<ScalerContribution*>(mem::alloc(SInt32(bytes)));
  for (SInt32 i = 0; i < destinationCount; ++i) {
    MakeContribution(table[i], (double(i) + 0.5) / scale - 0.5, scale, sourceCount);
  }
  return table;
}

inline unsigned char Clamp8(SInt64 sum) {
  const SInt64 v = (sum + 32768) >> 16;
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

CImageScaler::CImageScaler()
    : mFilter(kMitchellFilter), mXScale(1.0), mYScale(1.0), mDestinationWidth(1), mDestinationHeight(1),
      mSourceWidth(1), mSourceHeight(1), mColumnWeights(nullptr), mRowWeights(nullptr), mCurve{},
      mCurveSet(false) {}

CImageScaler::~CImageScaler() { FreeTables(); }

void CImageScaler::FreeTables() {
  mem::free(mColumnWeights);
  mem::free(mRowWeights);
  mColumnWeights = nullptr;
  mRowWeights = nullptr;
}

double CImageScaler::Mitchell(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
  if (a < 2.0) return (-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
  return 0.0;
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
  if (!(mXScale > 0.0) || !(mYScale > 0.0)) {
    throw CLoggingException("Initialise", "illegal scale %g x %g", mXScale, mYScale);
  }
  FreeTables();
  mColumnWeights = MakeTable(mDestinationWidth, mSourceWidth, mXScale);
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

void CImageScaler::xscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                               SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                               SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                               SInt32 planes) const {
  if (!source || !destination || !mColumnWeights) return;
  width = std::min(width, mDestinationWidth);
  const unsigned char* curve = SampleCurve();
  for (SInt32 p = 0; p < planes; ++p) {
    for (SInt32 r = 0; r < rows; ++r) {
      const unsigned char* s = source + SInt64(p) * sourcePlaneBytes + SInt64(r) * sourceRowBytes;
      unsigned char* d = destination + SInt64(p) * destinationPlaneBytes + SInt64(r) * destinationRowBytes;
      for (SInt32 x = 0; x < width; ++x) {
        const ScalerContribution& c = mColumnWeights[x];
        SInt64 sum = 0;
        for (SInt32 k = 0; k < c.count; ++k) {
          const unsigned char v = s[c.index[k]];
          sum += SInt64(curve ? curve[v] : v) * c.weight[k];
        }
        d[x] = Clamp8(sum);
      }
    }
  }
}

void CImageScaler::yscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                               SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                               SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                               SInt32 planes) const {
  if (!source || !destination || !mRowWeights) return;
  rows = std::min(rows, mDestinationHeight);
  // Source rows held by one plane.
  SInt32 sourceRows = mSourceHeight;
  if (planes > 1 && sourceRowBytes > 0 && sourcePlaneBytes > 0) {
    sourceRows = std::min(sourceRows, sourcePlaneBytes / sourceRowBytes);
  }
  if (sourceRows < 1) return;
  for (SInt32 p = 0; p < planes; ++p) {
    const unsigned char* s = source + SInt64(p) * sourcePlaneBytes;
    for (SInt32 r = 0; r < rows; ++r) {
      const ScalerContribution& c = mRowWeights[r];
      unsigned char* d = destination + SInt64(p) * destinationPlaneBytes + SInt64(r) * destinationRowBytes;
      for (SInt32 x = 0; x < width; ++x) {
        SInt64 sum = 0;
        for (SInt32 k = 0; k < c.count; ++k) {
          const SInt32 row = std::min(c.index[k], sourceRows - 1);
          sum += SInt64(s[SInt64(row) * sourceRowBytes + x]) * c.weight[k];
        }
        d[x] = Clamp8(sum);
      }
    }
  }
}

void CImageScaler::argbxscalelines(const UInt32* source, UInt32* destination, SInt32 scaledWidth,
                                   SInt32 rows, SInt32 sourceRowBytes, SInt32 destinationRowBytes) const {
  if (!source || !destination || !mColumnWeights) return;
  scaledWidth = std::min(scaledWidth, mDestinationWidth);
  const unsigned char* curve = SampleCurve();
  const auto* src = reinterpret_cast<const unsigned char*>(source);
  auto* dst = reinterpret_cast<unsigned char*>(destination);
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = src + SInt64(r) * sourceRowBytes;
    unsigned char* d = dst + SInt64(r) * destinationRowBytes;
    for (SInt32 x = 0; x < scaledWidth; ++x) {
      const ScalerContribution& c = mColumnWeights[x];
      for (int b = 0; b < 4; ++b) {
        SInt64 sum = 0;
        for (SInt32 k = 0; k < c.count; ++k) {
          const unsigned char v = s[SInt64(c.index[k]) * 4 + b];
          sum += SInt64(curve ? curve[v] : v) * c.weight[k];
        }
        d[SInt64(x) * 4 + b] = Clamp8(sum);
      }
    }
  }
}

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
      for (int b = 0; b < 4; ++b) {
        SInt64 sum = 0;
        for (SInt32 k = 0; k < c.count; ++k) {
          sum += SInt64(src[SInt64(c.index[k]) * sourceRowBytes + SInt64(x) * 4 + b]) * c.weight[k];
        }
        d[SInt64(x) * 4 + b] = Clamp8(sum);
      }
    }
  }
}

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
      SInt64 sum = 0;
      for (SInt32 k = 0; k < c->count; ++k) {
        const SInt32 j = std::clamp<SInt32>(c->index[k] - sourceFirst, 0, sourceCount - 1);
        sum += SInt64(s[j]) * c->weight[k];
      }
      d[x] = Clamp8(sum);
    }
  }
}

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
      SInt64 sum = 0;
      for (SInt32 k = 0; k < c->count; ++k) {
        const SInt32 j = std::clamp<SInt32>(c->index[k] - sourceFirst, 0, sourceCount - 1);
        sum += SInt64(source[SInt64(j) * sourceRowBytes + x]) * c->weight[k];
      }
      d[x] = Clamp8(sum);
    }
  }
}

// ---- The reference-counted scaler ----

namespace {

class CImageScalerObject : public TUnknown<IImageScaler>, private CImageScaler {
public:
  CImageScalerObject(double xScale, double yScale, SInt32 scaledWidth, SInt32 scaledHeight, SInt32 width,
                     SInt32 height, const unsigned char* curve) {
    mXScale = xScale;
    mYScale = yScale;
    mDestinationWidth = scaledWidth;
    mDestinationHeight = scaledHeight;
    mSourceWidth = width;
    mSourceHeight = height;
    SetSampleCurve(curve);
    Initialise();
  }

  void xscalelines(const unsigned char* source, unsigned char* destination, SInt32 scaledWidth, SInt32 rows,
                   SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                   SInt32 destinationPlaneBytes, SInt32 planes) const override {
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
  if (depth != 8) throw CLoggingException("NewImageScaler", "depth %d not supported", int(depth));
  return new CImageScalerObject(xScale, yScale, scaledWidth, scaledHeight, width, height, curve);
}
