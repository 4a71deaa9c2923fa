/*
 * Blurs a layer's mask with a tent filter for effects, and prepares the rectangles and buffers
 * this needs. effectTileRects::Initialize works out which part of the layer reaches a tile and how
 * large the mask buffer must be; CreateConvolutionImage then blurs that buffer in place, rows
 * first into a 16-bit intermediate, then columns back into bytes. Both passes keep running sums,
 * so the cost of each further output does not grow with the radius. The re-seating functions make
 * shifted copies, ConvolutionMask owns an aligned, cleared buffer, and TileBoundsBuilder gathers
 * the extent of non-zero opacity.
 */
#include "compositing/EffectConvolution.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "channels/TImageEngineError.h"
#include "foundation/CException.h"
#include "foundation/CRect.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"

// Holds the radius between 2 and kMaxTentRadius, so 0, 1 and negative values become 2.
void AdaptBlurValue(SInt32& radius) {
  if (radius <= 1) radius = 2;
  if (radius > kMaxTentRadius) radius = kMaxTentRadius;
}

SInt32 EffectRadius(double blur) {
  double r = std::trunc(blur + 0.5);
  // NaN is the one value unequal to itself; it becomes 0 and so ends as radius 2. The clamp comes
  // before the cast because converting a double outside the integer's range is undefined. A blur
  // of 3.5 gives 4.
  if (!(r == r)) r = 0.0;
  r = std::clamp(r, -1.0, double(kMaxTentRadius));
  SInt32 radius = SInt32(r);
  AdaptBlurValue(radius);
  return radius;
}

// Counts the bits needed to hold n, with a minimum of 1: 0 gives 1, 255 gives 8 and 256 gives 9.
// Negative input gives 32, as its sign bit is set.
SInt32 getShiftFactor(SInt32 n) {
  if (n < 0) return 32;
  SInt32 bits = 0;
  for (UInt32 v = UInt32(n); v != 0; v >>= 1) ++bits;
  return std::max<SInt32>(bits, 1);
}

// ---------------------------------------------------------------------------
// Stretch plans

convolutionLoopOffsets::convolutionLoopOffsets(SInt32 srcStart, SInt32 srcEnd, SInt32 dstStart, SInt32 dstEnd,
                                               SInt32 radius, SInt64 gain) {
  const SInt64 r = std::max<SInt32>(radius, 1);
  const SInt64 length = SInt64(srcEnd) - srcStart;
  sourceLength = SInt32(std::clamp<SInt64>(length, INT32_MIN, INT32_MAX));
  // gain has 16 fraction bits and the factor 16 adds four more, so scale has 20; dividing by r * r
  // takes out the tent's total weight. Unit gain at radius 2 gives 16 * 65536 / 4 = 262144.
  const double s = std::trunc(16.0 * double(gain) / double(r * r) + 0.5);
  scale = SInt32(std::clamp(s, double(INT32_MIN), double(INT32_MAX)));
  narrow = length < 2 * r ? 1 : 0;
  auto clamp32 = [](SInt64 v) { return SInt32(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX)); };
  SInt64 enter = 0, before = 0, lead = 0, run = 0;
  // For a source that starts 4 before the output and ends 3 after it, radius 4 and 10 outputs,
  // this gives lead 4, run 3 and enter 1; leave is then 0.
  if (dstStart > srcStart) {
    lead = r;
    run = SInt64(dstStart) - srcStart - 1;
    enter = SInt64(srcStart) + r - dstStart + 1;
  } else {
    lead = std::max<SInt64>(0, r + dstStart - srcStart - 1);
    before = SInt64(srcStart) - dstStart + 1;
    enter = r;
  }
  const SInt64 leave = dstEnd < srcEnd ? r + dstEnd - srcEnd - 1 : r - 1;
  const SInt64 after = dstEnd > srcEnd ? SInt64(dstEnd) - srcEnd - 1 : 0;
  // What the other stretches leave over, 9 in that example, so entering, beforeSource, full,
  // leaving and afterSource add up to the output length. leadIn and runIn stand outside that sum.
  const SInt64 rest = (SInt64(dstEnd) - dstStart) - enter - before - leave - after;
  leadIn = clamp32(lead);
  runIn = clamp32(run);
  entering = clamp32(enter);
  beforeSource = clamp32(before);
  leaving = clamp32(leave);
  afterSource = clamp32(after);
  full = clamp32(rest);
}

// Counts can be negative when stretches overlap, hence the floor of 0.
SInt32 convolutionLoopOffsets::LargestCount() const {
  return std::max({leadIn, runIn, entering, beforeSource, full, leaving, afterSource, SInt32(0)});
}

// ---------------------------------------------------------------------------
// Tent passes

namespace {

// Exact floor(n / d) for the sums of the tent passes (n below 2^64 / d) by
// one multiplication: with m = floor((2^64 - 1) / d) + 1, the error of n x m
// / 2^64 against n / d stays below 1 / d.
class ExactDivider {
public:
  // For d = 1 the reciprocal would be 2^64, which does not fit, so that case skips the
  // multiplication. For d = 4 it is 2^62, and 10 * 2^62 / 2^64 gives 2.
  explicit ExactDivider(UInt64 d) : mDivisor(d), mReciprocal(d > 1 ? ~UInt64(0) / d + 1 : 0) {}
  UInt64 operator()(UInt64 n) const {
    if (mDivisor <= 1) return n;
    return UInt64((static_cast<unsigned __int128>(n) * mReciprocal) >> 64);
  }

private:
  UInt64 mDivisor;
  UInt64 mReciprocal;
};

bool RadiusOK(SInt32 radius) { return radius >= 1 && radius <= kMaxTentRadius; }

// The tent sums of one line of `length` samples (zero beyond) for the
// outputs centred on c = offset ... offset + count - 1, by the double running
// sums: T(c + 1) = T(c) + F(c) - G(c), with F the r samples after c and G
// the r samples up to c.  `padded` is scratch of length + 4r + 2 samples.
template <class Sample, class Out>
void TentLine(const Sample* line, SInt64 step, SInt32 length, SInt32 radius, SInt32 offset, SInt32 count,
              Sample* padded, Out&& out) {
  const SInt32 r = radius;
  // Zeros of this width on both sides let the sums run off the line for outputs centred near or
  // past its ends.
  const SInt32 margin = 2 * r + 1;
  std::fill(padded, padded + margin, Sample(0));
  for (SInt32 i = 0; i < length; ++i) padded[margin + i] = line[SInt64(i) * step];
  std::fill(padded + margin + length, padded + margin + length + margin, Sample(0));
  // m(i) for i from -margin up to length + margin - 1; centres outside
  // that range see only zeros.
  auto m = [&](SInt64 i) -> UInt64 {
    if (i < -margin || i >= SInt64(length) + margin) return 0;
    return padded[margin + i];
  };
  const SInt64 c0 = offset;
  UInt64 t = 0, f = 0, g = 0;
  // Weights fall from r at the centre to 1 at distance r - 1 and add up to r * r: radius 2 weighs
  // 1, 2, 1.
  for (SInt64 i = -(r - 1); i <= r - 1; ++i) t += UInt64(r - (i < 0 ? -i : i)) * m(c0 + i);
  for (SInt64 k = 1; k <= r; ++k) f += m(c0 + k);
  for (SInt64 k = -(r - 1); k <= 0; ++k) g += m(c0 + k);
  // The running sums read positions c0 - r + 1 up to c0 + count + r; when
  // the padded line holds them all (the usual case) they are read without
  // the range test.
  if (c0 - r + 1 >= -margin && c0 + count + r < SInt64(length) + margin) {
    const Sample* p = padded + margin;
    for (SInt32 d = 0; d < count; ++d) {
      out(d, t);
      const SInt64 c = c0 + d;
      const UInt64 next = p[c + 1];
      // t must move before f and g, since it needs the sums of the current centre. For samples 0,
      // 0, 10, 0 and radius 2, centre 1 has t = 10, f = 10 and g = 0, so centre 2 gets 20.
      // Unsigned wrap on the way cancels out, as the true sum is never negative.
      t = t + f - g;
      f = f + p[c + r + 1] - next;
      g = g + next - p[c - r + 1];
    }
    return;
  }
  for (SInt32 d = 0; d < count; ++d) {
    out(d, t);
    const SInt64 c = c0 + d;
    // The same step through the range test, for outputs so far out that some reads miss the
    // padding.
    t = t + f - g;
    f = f + m(c + r + 1) - m(c + 1);
    g = g + m(c + 1) - m(c - r + 1);
  }
}

// The vertical form: all columns of a row together.  `rowAt(i)` answers the
// source row i (or null beyond the source); `acc` holds 3 x width sums.
template <class Sample, class Out>
void TentColumns(SInt32 width, SInt32 radius, SInt32 srcRows, SInt32 offset, SInt32 count, const Sample* src,
                 SInt64 srcRowSamples, UInt64* acc, Out&& out) {
  const SInt32 r = radius;
  // Three rows of sums, one entry per column, replace the three scalars of TentLine, so the source
  // is walked row by row rather than column by column.
  UInt64* t = acc;
  UInt64* f = acc + width;
  UInt64* g = acc + 2 * SInt64(width);
  auto row = [&](SInt64 i) -> const Sample* {
    if (i < 0 || i >= srcRows) return nullptr;
    return src + i * srcRowSamples;
  };
  std::fill(acc, acc + 3 * SInt64(width), UInt64(0));
  const SInt64 c0 = offset;
  for (SInt64 i = -(r - 1); i <= r - 1; ++i) {
    if (const Sample* p = row(c0 + i)) {
      const UInt64 w = UInt64(r - (i < 0 ? -i : i));
      for (SInt32 x = 0; x < width; ++x) t[x] += w * p[x];
    }
  }
  for (SInt64 k = 1; k <= r; ++k) {
    if (const Sample* p = row(c0 + k))
      for (SInt32 x = 0; x < width; ++x) f[x] += p[x];
  }
  for (SInt64 k = -(r - 1); k <= 0; ++k) {
    if (const Sample* p = row(c0 + k))
      for (SInt32 x = 0; x < width; ++x) g[x] += p[x];
  }
  // Rows beyond the source read as a row of zeros, so that each step is
  // one pass over the sums.
  const std::vector<Sample> zeros(size_t(std::max<SInt32>(width, 1)), Sample(0));
  for (SInt32 d = 0; d < count; ++d) {
    out(d, t);
    // The sums are not needed past the last output, so the final update is skipped.
    if (d + 1 == count) break;
    const SInt64 c = c0 + d;
    const Sample* ahead = row(c + r + 1);
    const Sample* next = row(c + 1);
    const Sample* behind = row(c - r + 1);
    if (!ahead) ahead = zeros.data();
    if (!next) next = zeros.data();
    if (!behind) behind = zeros.data();
    for (SInt32 x = 0; x < width; ++x) {
      const UInt64 n = next[x];
      t[x] = t[x] + f[x] - g[x];
      f[x] = f[x] + ahead[x] - n;
      g[x] = g[x] + n - behind[x];
    }
  }
}

}  // namespace

void HConvolve(SInt32 rows, SInt32 radius, SInt32 srcLength, SInt32 dstOffset, SInt32 dstWidth, UInt16* out,
               SInt32 outRowSamples, const unsigned char* src, SInt32 srcRowBytes) {
  // Bad arguments leave the output untouched, and nothing is reported to the caller.
  if (!RadiusOK(radius) || rows < 1 || dstWidth < 1 || srcLength < 0 || !out || !src) return;
  const ExactDivider divide(UInt64(radius) * UInt64(radius));
  std::vector<unsigned char> padded(size_t(srcLength) + 4 * size_t(radius) + 2);
  for (SInt32 y = 0; y < rows; ++y) {
    UInt16* o = out + SInt64(y) * outRowSamples;
    // dstOffset is the source index on which the first output is centred. Results carry 8 fraction
    // bits: away from the ends, a flat line of value v gives 256 * v, so 255 gives 65280, the
    // largest result.
    TentLine(src + SInt64(y) * srcRowBytes, 1, srcLength, radius, dstOffset, dstWidth, padded.data(),
             [&](SInt32 d, UInt64 t) { o[d] = UInt16(std::min<UInt64>(65280, divide(256 * t))); });
  }
}

void VConvolve(SInt32 width, SInt32 radius, SInt32 srcRows, SInt32 dstOffset, SInt32 dstHeight, SInt64 scale,
               const UInt16* src, SInt32 srcRowSamples, unsigned char* out, SInt32 outRowBytes, UInt64* accumulators) {
  if (!RadiusOK(radius) || width < 1 || dstHeight < 1 || !src || !out || !accumulators) return;
  TentColumns(width, radius, srcRows, dstOffset, dstHeight, src, srcRowSamples, accumulators,
              [&](SInt32 d, const UInt64* t) {
                unsigned char* o = out + SInt64(d) * outRowBytes;
                for (SInt32 x = 0; x < width; ++x) {
                  // The shift drops the 8 fraction bits of the row pass; scale brings 20, and
                  // 524288 is one half in those. A flat 255 at radius 2 and unit gain sums to
                  // 261120, then 1020 * 262144 >> 20 = 255. A larger gain can overshoot and is cut
                  // to 255.
                  const SInt64 v = scale * SInt64(t[x] >> 8) + 524288;
                  o[x] = static_cast<unsigned char>(std::clamp<SInt64>(v >> 20, 0, 255));
                }
              });
}

// The same column pass as VConvolve but without a gain. The output keeps the 8 fraction bits, so t
// is divided by r * r and not shifted down first.
void VEmbossConvolve(SInt32 width, SInt32 radius, SInt32 srcRows, SInt32 dstOffset, SInt32 dstHeight,
                     const UInt16* src, SInt32 srcRowSamples, UInt16* out, SInt32 outRowSamples,
                     UInt64* accumulators) {
  if (!RadiusOK(radius) || width < 1 || dstHeight < 1 || !src || !out || !accumulators) return;
  const ExactDivider divide(UInt64(radius) * UInt64(radius));
  TentColumns(width, radius, srcRows, dstOffset, dstHeight, src, srcRowSamples, accumulators,
              [&](SInt32 d, const UInt64* t) {
                UInt16* o = out + SInt64(d) * outRowSamples;
                for (SInt32 x = 0; x < width; ++x) o[x] = UInt16(std::min<UInt64>(65280, divide(t[x])));
              });
}

// ---------------------------------------------------------------------------
// The rectangles of a pass

namespace {

// Rectangles that do not meet give an inverted result, which IsEmpty recognises.
LongRect Clipped(const LongRect& r, const LongRect& to) {
  return LongRect(std::max(r.top, to.top), std::max(r.left, to.left), std::min(r.bottom, to.bottom),
                  std::min(r.right, to.right));
}

bool IsEmpty(const LongRect& r) { return r.bottom <= r.top || r.right <= r.left; }

// Values of the rectangles stay well inside 32 bits: coordinates beyond
// this are refused.
constexpr SInt64 kCoordinateLimit = SInt64(1) << 28;

bool InRange(SInt64 v) { return v > -kCoordinateLimit && v < kCoordinateLimit; }

}  // namespace

// Returns 0 when the rectangles and buffer size are set, or -1 when a value is out of range, the
// radius is below 1, the source or destination is empty, or the buffer would pass INT32_MAX bytes.
// layer and clippedTile are set before these checks, so they hold values on failure too.
SInt32 effectTileRects::Initialize(SInt32 dx, SInt32 dy, SInt32 radius, SInt32 tileTop, SInt32 tileLeft,
                                   SInt32 tileBottom, SInt32 tileRight, const CRect& layerBounds) {
  const SInt64 r = radius;
  layer = LongRect(tolong(layerBounds.top), tolong(layerBounds.left), tolong(layerBounds.bottom),
                   tolong(layerBounds.right));
  const SInt64 values[] = {dx, dy, r, tileTop, tileLeft, tileBottom, tileRight,
                           layer.top, layer.left, layer.bottom, layer.right};
  const LongRect tile(tileTop, tileLeft, tileBottom, tileRight);
  clippedTile = Clipped(tile, layer);
  for (SInt64 v : values) {
    if (!InRange(v)) return -1;
  }
  if (r < 1) return -1;
  // Going back by the offset and out by the radius gives the pixels that can influence the tile.
  // For tile columns 0 to 256, no offset and radius 4, columns -4 to 259 are requested; a layer
  // from 100 to 200 cuts them to 100 to 200.
  const LongRect requested(SInt32(tileTop - SInt64(dy) - r), SInt32(tileLeft - SInt64(dx) - r),
                           SInt32(tileBottom - SInt64(dy) + r), SInt32(tileRight - SInt64(dx) + r - 1));
  source = Clipped(requested, layer);
  if (IsEmpty(source)) return -1;
  // The opposite move finds the outputs this source can reach, columns 97 to 204 in the same
  // example.
  destination = Clipped(LongRect(SInt32(dy + SInt64(source.top) - r + 1), SInt32(dx + SInt64(source.left) - r + 1),
                                 SInt32(dy + SInt64(source.bottom) + r), SInt32(dx + SInt64(source.right) + r)),
                        tile);
  if (IsEmpty(destination)) {
    destination = LongRect(0, 0, 0, 0);
    return -1;
  }
  // The span the passes read for these outputs, 2r - 1 wider and taller than destination: here 93
  // to 207, so 114 columns for 107 outputs. CreateConvolutionImage checks the buffer against the
  // same size.
  convolution = LongRect(SInt32(destination.top - r), SInt32(destination.left - r),
                         SInt32(destination.bottom + r - 1), SInt32(destination.right + r - 1));
  maskOffsetX = -1;
  maskOffsetY = -1;
  CalcEffectsMaskOffsets(SInt32(2 * r - 1), requested, source, layer, maskOffsetX, maskOffsetY);
  // Adding 16 rather than 15 before masking leaves at least one byte beyond the columns and
  // offset: 114 + 7 + 16 = 137 becomes 128.
  const SInt64 rowBytes = (SInt64(convolution.right) - convolution.left + maskOffsetX + 16) & ~SInt64(15);
  const SInt64 size = rowBytes * (SInt64(convolution.bottom) - convolution.top + maskOffsetY + 1);
  if (size > INT32_MAX) return -1;
  imageRowBytes = SInt32(rowBytes);
  imageSize = SInt32(size);
  return 0;
}

void CalcEffectsMaskOffsets(SInt32 size, const LongRect& tile, const LongRect& source, const LongRect& bounds,
                            SInt32& dx, SInt32& dy) {
  auto edge = [size](SInt32 tileEdge, SInt32 sourceEdge, SInt32 boundsEdge, SInt32& value) {
    // Where the bounds cut the tile, the offset is the distance lost, at most size: edges -4, 100
    // and 100 with size 7 give 7. With tile and source both at 103 the sum is 7 - 3 - 7, raised to
    // 0. A source edge outside the bounds keeps the caller's value, also raised to 0.
    if (sourceEdge >= boundsEdge) {
      const SInt64 distance = std::abs(SInt64(tileEdge) - sourceEdge);
      const SInt64 v = SInt64(size) - (SInt64(sourceEdge) - boundsEdge) - std::max<SInt64>(0, size - distance);
      value = SInt32(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX));
    }
    value = std::max(value, SInt32(0));
  };
  edge(tile.left, source.left, bounds.left, dx);
  edge(tile.top, source.top, bounds.top, dy);
}

// ---------------------------------------------------------------------------
// The effect convolution

SInt32 CreateConvolutionImage(const effectTileRects& rects, unsigned char* mask, SInt32 radius, SInt32 spread,
                              SInt32 flags) {
  // On success the blurred mask fills the first height rows and width columns of the buffer at its
  // original row bytes; bytes beyond them are not blurred. Every error code is returned before the
  // mask is changed, and an empty destination counts as success.
  if (!RadiusOK(radius)) return kIEBadParameter;
  const LongRect& d = rects.destination;
  const SInt64 width = SInt64(d.right) - d.left;
  const SInt64 height = SInt64(d.bottom) - d.top;
  if (width <= 0 || height <= 0 || !mask) return kIENoError;
  const SInt64 r = radius;
  const SInt64 srcWidth = width + 2 * r - 1;
  const SInt64 srcRows = height + 2 * r - 1;
  const SInt64 rowBytes = rects.imageRowBytes;
  // The buffer must hold the whole source of the destination.
  if (rowBytes < srcWidth || rowBytes <= 0 || rects.imageSize / rowBytes < srcRows) return kIEBadParameter;

  // The intermediate holds all source rows but only the output columns, since the row pass has
  // already narrowed them: 17 rows of 10 take 340 bytes.
  const SInt64 interBytes = srcRows * width * SInt64(sizeof(UInt16));
  if (interBytes > INT32_MAX) return kIEInsufficientMemory;
  Ptr inter = NewPtr(Size(interBytes));
  if (!inter) return kIEInsufficientMemory;
  Ptr accumulators = NewPtr(Size(3 * width * SInt64(sizeof(UInt64))));
  if (!accumulators) {
    DisposePtr(inter);
    return kIEInsufficientMemory;
  }

  // Inverting before the blur makes the area outside the shape spread inwards, instead of the
  // shape outwards. The whole buffer is inverted, so zero margins count as full.
  if ((flags & kPassInner) && (flags & (kPassEdgeGlow | kPassInnerShadow))) {
    for (SInt32 i = 0; i < rects.imageSize; ++i) mask[i] = static_cast<unsigned char>(255 - mask[i]);
  }

  UInt16* h = reinterpret_cast<UInt16*>(inter);
  // The first output sits radius samples into the source on both axes, as convolution starts that
  // far before destination. This pass must finish before the column pass, which writes over mask.
  HConvolve(SInt32(srcRows), radius, SInt32(srcWidth), radius, SInt32(width), h, SInt32(width), mask,
            SInt32(rowBytes));

  // The gain of the spread: 1 + spread / 100, in 16 fraction bits; a spread
  // below -100 gives nothing, and very large ones are held where the result
  // is 255 anyway.
  const double g = std::trunc(double(spread) * 65536.0 / 100.0) + 65536.0;
  // Spread 50 gives 32768 + 65536 = 98304, a gain of 1.5, and -100 gives 0.
  const SInt64 gain = SInt64(std::clamp(g, 0.0, double(SInt64(1) << 30)));
  // Only scale is taken from this plan; VConvolve counts its rows itself.
  const convolutionLoopOffsets vertical(d.top - radius, d.bottom + radius - 1, d.top, d.bottom, radius, gain);
  VConvolve(SInt32(width), radius, SInt32(srcRows), radius, SInt32(height), vertical.scale, h, SInt32(width), mask,
            SInt32(rowBytes), reinterpret_cast<UInt64*>(accumulators));
  DisposePtr(accumulators);
  DisposePtr(inter);
  return kIENoError;
}

// ---------------------------------------------------------------------------
// Re-seating

unsigned char* ReSeatTransparencyMask(SInt32 dx, SInt32 dy, const unsigned char* src, SInt32 srcRowBytes,
                                      SInt32 srcWidth, SInt32 srcHeight, SInt32 dstWidth, SInt32 dstHeight,
                                      SInt32 dstRowBytes, bool invert, unsigned char fill) {
  // Returns a new buffer that passes to the caller, or null when the output size is not positive
  // or exceeds INT32_MAX. Pixels the shifted source does not cover hold fill, which invert does
  // not affect.
  if (dstWidth <= 0) return nullptr;
  const SInt64 bytes = SInt64(dstRowBytes) * dstHeight;
  if (dstRowBytes <= 0 || dstHeight <= 0 || bytes > INT32_MAX) return nullptr;
  unsigned char* out = mem::alloc(SInt32(bytes));
  std::memset(out, fill, size_t(bytes));
  if (!src || srcWidth <= 0 || srcHeight <= 0) return out;

  SInt64 srcRow = 0, dstRow = 0;
  if (dy < 0) {
    srcRow = -SInt64(dy);
  } else {
    dstRow = dy;
  }
  SInt64 srcCol = 0, dstCol = 0;
  if (dx < 0) {
    // A negative shift drops columns at the source's start: dx = -3 with 10 source and 8 output
    // columns copies 7 from column 3, and the last output column keeps fill.
    srcCol = -SInt64(dx);
    if (srcCol >= srcWidth) return out;
  } else {
    dstCol = dx;
  }
  // The output columns that lie within both the row bytes and the width.
  const SInt64 outColumns = std::min<SInt64>(dstWidth, dstRowBytes);
  const SInt64 rows = std::min(SInt64(srcHeight) - srcRow, SInt64(dstHeight) - dstRow);
  const SInt64 columns = std::min(SInt64(srcWidth) - srcCol, outColumns - dstCol);
  if (rows <= 0 || columns <= 0) return out;
  for (SInt64 y = 0; y < rows; ++y) {
    const unsigned char* s = src + (srcRow + y) * srcRowBytes + srcCol;
    unsigned char* o = out + (dstRow + y) * dstRowBytes + dstCol;
    if (invert) {
      for (SInt64 x = 0; x < columns; ++x) o[x] = static_cast<unsigned char>(255 - s[x]);
    } else {
      std::memcpy(o, s, size_t(columns));
    }
  }
  return out;
}

unsigned char* ReSeatTransparencyMask1(SInt32 dx, SInt32 dy, const unsigned char* src, SInt32 rowBytes,
                                       SInt32 width, SInt32 height) {
  const SInt64 bytes = SInt64(rowBytes) * height;
  if (rowBytes <= 0 || height <= 0 || bytes > INT32_MAX) return nullptr;
  unsigned char* out = mem::alloc(SInt32(bytes));
  std::memset(out, 0, size_t(bytes));
  if (!src) return out;
  const SInt64 w = std::min<SInt64>(width, rowBytes);
  // Source and result share one size here, so a shift of -30 in 100 columns leaves 70, read from
  // column 30 and written at 0. The rest stays zero.
  const SInt64 rows = SInt64(height) - std::abs(SInt64(dy));
  const SInt64 columns = w - std::abs(SInt64(dx));
  if (rows <= 0 || columns <= 0) return out;
  const SInt64 srcRow = dy < 0 ? -SInt64(dy) : 0;
  const SInt64 dstRow = dy < 0 ? 0 : dy;
  const SInt64 srcCol = dx < 0 ? -SInt64(dx) : 0;
  const SInt64 dstCol = dx < 0 ? 0 : dx;
  for (SInt64 y = 0; y < rows; ++y) {
    std::memcpy(out + (dstRow + y) * rowBytes + dstCol, src + (srcRow + y) * rowBytes + srcCol, size_t(columns));
  }
  return out;
}

// ---------------------------------------------------------------------------
// ConvolutionMask

ConvolutionMask::ConvolutionMask(const LongRect& rect, SInt32 bytesPerPixel)
    : mRowBytes(0), mLength(0), mHandle(nullptr), mBuffer(nullptr), mAligned(nullptr), mRect(rect) {
  // An inverted rectangle counts as empty. The length limit stays 64 below INT32_MAX, which leaves
  // room for the alignment bytes InitBuffer adds.
  const SInt64 width = std::max<SInt64>(0, SInt64(rect.right) - rect.left);
  const SInt64 height = std::max<SInt64>(0, SInt64(rect.bottom) - rect.top);
  const SInt64 rowBytes = (std::max<SInt32>(bytesPerPixel, 1) * width + 15) & ~SInt64(15);
  const SInt64 length = rowBytes * height;
  if (length > INT32_MAX - 64) throw CException("ConvolutionMask could not find sufficient spare memory", 0);
  mRowBytes = SInt32(rowBytes);
  mLength = SInt32(length);
  InitBuffer();
}

void ConvolutionMask::InitBuffer() {
  // At least one aligned row, so that an empty mask still has a buffer.
  const Size bytes = std::max<Size>(mLength, 16);
  // Aligned memory is tried first and comes cleared. If it cannot be had, the handle path follows,
  // so mAligned and mHandle are never both set.
  if (MPIsFullyInitialized()) {
    mAligned = MPAllocateAligned(ByteCount(bytes), kMPAllocate16ByteAligned, kMPAllocateClearMask);
    if (mAligned) {
      mBuffer = static_cast<unsigned char*>(mAligned);
      return;
    }
  }
  // Handles carry 15 spare bytes so that the buffer can start on a 16-byte
  // boundary inside them.
  const Size handleBytes = bytes + 15;
  mHandle = TempNewHandle(handleBytes, nullptr);
  // On the classic Memory Manager the size query compacts the heap as it measures, so the same
  // request can succeed on a second try.
  if (!mHandle && TempMaxMem(nullptr) >= handleBytes) mHandle = TempNewHandle(handleBytes, nullptr);
  if (!mHandle) mHandle = NewHandle(handleBytes);
  if (!mHandle && MaxMem(nullptr) >= handleBytes) mHandle = NewHandle(handleBytes);
  if (!mHandle) throw CException("ConvolutionMask could not find sufficient spare memory", 0);
  // An unlocked handle's block may move, so the aligned address is taken only after locking. A
  // start ending in hex 5 moves up by 11 bytes, within the 15 spare.
  HLockHi(mHandle);
  const uintptr_t start = reinterpret_cast<uintptr_t>(*mHandle);
  mBuffer = reinterpret_cast<unsigned char*>((start + 15) & ~uintptr_t(15));
  std::memset(mBuffer, 0, size_t(bytes));
}

ConvolutionMask::~ConvolutionMask() {
  // mBuffer may point inside the handle's block, so it is never freed by itself.
  if (mAligned) MPFree(mAligned);
  if (mHandle) {
    HUnlock(mHandle);
    DisposeHandle(mHandle);
  }
  mBuffer = nullptr;
}

// ---------------------------------------------------------------------------
// TileBoundsBuilder

TileBoundsBuilder::TileBoundsBuilder() : top(INT32_MAX), left(INT32_MAX), bottom(INT32_MIN), right(INT32_MIN) {}

// Grows the box to take in each pixel of non-zero opacity; the inverted starting values let the
// first such pixel set all four edges. Results build up over calls, so GetBounds belongs after the
// last tile. A tile without a map, or whose sizes do not fit together, is passed over.
void TileBoundsBuilder::AddTile(CTile* tile) {
  if (!tile) return;
  const unsigned char* map = tile->opacityMap();
  if (!map) return;
  const CRect b = tile->bounds();
  const SInt32 height = tolong(b.Height());
  const SInt32 width = tolong(b.Width());
  const SInt32 rowBytes = tile->getOpacityMapRowbytes();
  const SInt32 x0 = tolong(b.left);
  const SInt32 y0 = tolong(b.top);
  if (height <= 0 || width <= 0 || rowBytes < width) return;
  // A map shorter than its rows claim would be read past its end.
  if (SInt64(rowBytes) * height > SInt64(tile->getOpacityMapSize())) return;
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* row = map + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      if (!row[x]) continue;
      const SInt32 px = SInt32(std::clamp<SInt64>(SInt64(x0) + x, INT32_MIN, INT32_MAX));
      const SInt32 py = SInt32(std::clamp<SInt64>(SInt64(y0) + y, INT32_MIN, INT32_MAX));
      left = std::min(left, px);
      // right and bottom hold the last covered pixel itself: a lone pixel at x = 5 gives left =
      // right = 5.
      right = std::max(right, px);
      top = std::min(top, py);
      bottom = std::max(bottom, py);
    }
  }
}

// If no covered pixel was seen the box is still inverted, with INT32_MAX at top and left and
// INT32_MIN at bottom and right.
void TileBoundsBuilder::GetBounds(CRect& bounds) const {
  bounds = CRect(top, left, bottom, right);
}
