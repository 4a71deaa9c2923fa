// The soft masks of shadows and glows: the layer's 8-bit matte around one
// output tile, spread by a separable tent (triangle) filter whose radius is
// the effect's size, amplified by the effect's spread and clipped to 255;
// with the rectangles of one effect pass over one tile, the re-seating of a
// mask into another rectangle, the aligned mask buffers of the bevel passes
// and the bounds of the opaque pixels of tiles.
//
// The tent of radius r weighs the sample at distance i by r - |i| (|i| < r),
// so it spans 2r - 1 samples; in two dimensions the weights are
// (r - |i|)(r - |j|), which add up to r^4.  Each pass keeps running sums, so
// its cost per sample does not grow with the radius.
#pragma once

#include "pixels/LongRect.h"
#include "toolbox/MacTypes.h"

class CRect;
class CTile;

// Largest radius the tent passes accept: far beyond what an effect asks for
// (the effect set stops at 250), and small enough that every sum and every
// exact division by r^2 stays within 64 bits.
constexpr SInt32 kMaxTentRadius = 4096;

// A radius of 1 or less becomes 2; larger radii stay (up to kMaxTentRadius,
// where they stop).
void AdaptBlurValue(SInt32& radius);
// The radius of an effect of blur size `blur` (pixels): blur + 0.5
// truncated toward zero, then AdaptBlurValue.  A blur that is not a number
// counts as 0.
SInt32 EffectRadius(double blur);
// 1 for 0; for n above 0 the number of binary digits of n, at least 1; 32
// for a negative n.
SInt32 getShiftFactor(SInt32 n);

// The stretch plan of one axis of a tent pass: how the walk over the
// destination splits by which of the tent's three second-difference taps
// (ahead, centre, behind) lie inside the source.  With the rectangles of an
// effect pass (source = destination widened by r before and r - 1 after)
// it is: lead-in r, run-in r - 1, entering 1, full = destination length - 1.
struct convolutionLoopOffsets {
  SInt32 leadIn = 0;
  SInt32 unused1 = 0;
  SInt32 runIn = 0;
  SInt32 unused3 = 0;
  SInt32 unused4 = 0;
  SInt32 entering = 0;
  SInt32 beforeSource = 0;
  SInt32 unused7 = 0;
  SInt32 full = 0;
  SInt32 unused9 = 0;
  SInt32 leaving = 0;
  SInt32 afterSource = 0;
  SInt32 sourceLength = 0;
  // 16 x gain / r^2, rounded: the factor of the vertical pass, with 20
  // fraction bits after the 8 of the horizontal pass are dropped.
  SInt32 scale = 0;
  SInt32 reserved1 = 0;
  // Set when the source is shorter than twice the radius.
  SInt32 narrow = 0;
  SInt32 reserved2 = 0;

  convolutionLoopOffsets(SInt32 srcStart, SInt32 srcEnd, SInt32 dstStart, SInt32 dstEnd, SInt32 radius,
                         SInt64 gain);
  // The largest of the seven counts that a pass walks.
  SInt32 LargestCount() const;
};

// Horizontal tent pass: for each of `rows` rows of 8-bit samples (srcLength
// samples each, zero beyond), destination sample d (0 <= d < dstWidth) is
// centred on source sample d + dstOffset and becomes
// min(65280, floor(256 x tent sum / r^2)), an unsigned 16-bit value.
// Nothing for a radius outside 1 ... kMaxTentRadius.
void HConvolve(SInt32 rows, SInt32 radius, SInt32 srcLength, SInt32 dstOffset, SInt32 dstWidth, UInt16* out,
               SInt32 outRowSamples, const unsigned char* src, SInt32 srcRowBytes);
// Vertical tent pass over 16-bit samples (srcRows rows, zero beyond):
// destination row d is centred on source row d + dstOffset; each of the
// `width` columns of it becomes min(255, (scale x floor(v / 256) + 2^19) >> 20)
// with v the tent sum of the column, and never below 0.  `accumulators`
// holds 3 x width running sums (the caller's memory).
void VConvolve(SInt32 width, SInt32 radius, SInt32 srcRows, SInt32 dstOffset, SInt32 dstHeight, SInt64 scale,
               const UInt16* src, SInt32 srcRowSamples, unsigned char* out, SInt32 outRowBytes, UInt64* accumulators);
// Vertical tent pass from 16-bit samples to 16-bit samples:
// min(65280, floor(v / r^2)).
void VEmbossConvolve(SInt32 width, SInt32 radius, SInt32 srcRows, SInt32 dstOffset, SInt32 dstHeight,
                     const UInt16* src, SInt32 srcRowSamples, UInt16* out, SInt32 outRowSamples,
                     UInt64* accumulators);

// The rectangles of one effect pass over one tile, in image pixels; each
// rectangle is top, left, bottom, right with bottom and right exclusive,
// except the convolution rectangle whose bottom and right are inclusive.
struct effectTileRects {
  LongRect layer;        // the layer's bounds, rounded half away from zero
  LongRect source;       // the matte that can reach the tile, clipped to the layer
  LongRect clippedTile;  // the tile clipped to the layer
  LongRect destination;  // the part of the tile the effect can touch
  LongRect convolution;  // the destination widened by the radius (inclusive)
  // Columns and rows by which the matte's content starts right of and below
  // the effect buffer's origin, where the wanted source runs past the
  // layer's left or top edge.
  SInt32 maskOffsetX = 0;
  SInt32 maskOffsetY = 0;
  // Bytes of the effect buffer and its row stride (a multiple of 16).
  SInt32 imageSize = 0;
  SInt32 imageRowBytes = 0;

  // The rectangles for an effect moved (dx, dy) with radius r over the tile;
  // answers 0, or -1 when the effect cannot reach the tile (or the buffer
  // would not fit 32 bits).
  SInt32 Initialize(SInt32 dx, SInt32 dy, SInt32 radius, SInt32 tileTop, SInt32 tileLeft, SInt32 tileBottom,
                    SInt32 tileRight, const CRect& layerBounds);
};

// Flags of an effect pass.
enum : SInt32 {
  kPassInner = 1,
  kPassKnockOut = 2,
  kPassEdgeGlow = 4,
  kPassInnerShadow = 8,
  kPassContentVisible = 16,
};

// Convolves the effect buffer `mask` (rects.imageSize bytes, rows
// rects.imageRowBytes apart, its first row and column at the convolution
// rectangle's top-left) in place: inverted first when flags has bit 0 with
// bit 2 or 3, then the tent of radius r times (1 + spread / 100), clipped to
// 255, written from the buffer's first byte on, one row of destination width
// per row.  Answers 0, 9 (kIEInsufficientMemory) when a work buffer cannot
// be had (the mask then as it was, or inverted), or 3 (kIEBadParameter) for
// a radius outside 1 ... kMaxTentRadius.
SInt32 CreateConvolutionImage(const effectTileRects& rects, unsigned char* mask, SInt32 radius, SInt32 spread,
                              SInt32 flags);

// A new mask from mem::alloc (the caller frees it with mem::free) of
// dstRowBytes x dstHeight bytes filled with `fill`, into which src is copied
// at (dx, dy), as 255 - v when `invert` is set.  Null when dstWidth <= 0 or
// the mask would be empty.
unsigned char* ReSeatTransparencyMask(SInt32 dx, SInt32 dy, const unsigned char* src, SInt32 srcRowBytes,
                                      SInt32 srcWidth, SInt32 srcHeight, SInt32 dstWidth, SInt32 dstHeight,
                                      SInt32 dstRowBytes, bool invert, unsigned char fill);
// A new zeroed rowBytes x height block from mem::alloc holding src (same
// geometry) shifted by (dx, dy).
unsigned char* ReSeatTransparencyMask1(SInt32 dx, SInt32 dy, const unsigned char* src, SInt32 rowBytes,
                                       SInt32 width, SInt32 height);

// Where the wanted source (`tile`) runs past the left or top of `bounds`,
// how far the matte starts into the buffer: for each axis, when
// source.left >= bounds.left, size - (source.left - bounds.left) -
// max(0, size - |tile.left - source.left|); otherwise the incoming value;
// never below 0.
void CalcEffectsMaskOffsets(SInt32 size, const LongRect& tile, const LongRect& source, const LongRect& bounds,
                            SInt32& dx, SInt32& dy);

// A zeroed buffer over a rectangle, `bytesPerPixel` per sample, rows padded
// to multiples of 16 bytes and 16-byte aligned: from the aligned allocator
// when Multiprocessing Services are up, else from a temporary-memory handle
// and then an application-heap handle, locked high.  Throws CException
// "ConvolutionMask could not find sufficient spare memory" (code 0) when
// none is found.
class ConvolutionMask {
public:
  ConvolutionMask(const LongRect& rect, SInt32 bytesPerPixel);
  ~ConvolutionMask();
  ConvolutionMask(const ConvolutionMask&) = delete;
  ConvolutionMask& operator=(const ConvolutionMask&) = delete;

  SInt32 RowBytes() const { return mRowBytes; }
  SInt32 Length() const { return mLength; }
  unsigned char* Buffer() const { return mBuffer; }
  const LongRect& Rect() const { return mRect; }
  // True when the buffer lives in a handle (not the aligned allocator).
  bool InHandle() const { return mHandle != nullptr; }

private:
  void InitBuffer();

  SInt32 mRowBytes;
  SInt32 mLength;
  Handle mHandle;
  unsigned char* mBuffer;
  void* mAligned;
  LongRect mRect;
};

// The bounds (inclusive) of every opaque pixel of the tiles added.
class TileBoundsBuilder {
public:
  TileBoundsBuilder();
  // Nothing for a null tile or one without an opacity map.
  void AddTile(CTile* tile);
  // Top, left, bottom, right as they stand (empty: the largest and smallest
  // values).
  void GetBounds(CRect& bounds) const;

  SInt32 top, left, bottom, right;
};
