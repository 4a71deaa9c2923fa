// Resampling of a channel in place, one direction at a time: enlargements
// weigh the source samples through a filter, reductions sample points.  The
// passes read and write through streams, so the channel's memory block, the
// disk cache or both can be source and destination; SChannelCacheInfo's
// scaling members pick the combination by the memory they can get.
//
// Sizes.  Enlarging by s gives trunc(size * s + 0.5) samples; reducing
// gives size * s + 0.5 rounded half away from zero, one more than plain
// rounding would give (100 x 0.5 gives 51).
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

class LStream;

typedef double (*ScalingFilter)(double);

// The engine's interpolation filters: 1 for -0.5 < x <= 0.5, else 0; the
// cubic B-spline; the Mitchell-Netravali cubic with B = C = 1/3.
double box_filter(double x);
double B_spline_filter(double x);
double Mitchell_filter(double x);
// The filter and support (half width) of an interpolation method: 0
// Mitchell (2.0), 1 B-spline (2.0), any other the box filter (0.5).
void InterpolationFilterFor(SInt32 method, ScalingFilter& filter, double& support);

// The contributors of one output sample: source indices and weights.
struct pixelWeights {
  struct Contributor {
    SInt32 index;
    double weight;
  };
  std::vector<Contributor> contributors;
  SInt32 count() const { return SInt32(contributors.size()); }
};

// One pixelWeights per output sample of an enlargement of `extent` source
// samples to `n` by factor s.  Weights are positive and add up to 1.0; the
// negative lobes of the cubic filters are dropped and the middle contributor
// takes up any shortfall.  Indices beyond the source are held at its edges.
std::vector<pixelWeights> BuildEnlargementWeights(SInt32 n, double s, ScalingFilter filter, double support,
                                                  SInt32 extent);

// New sizes of a direction.
SInt32 EnlargedSize(SInt32 size, double s);
SInt32 ReducedSize(SInt32 size, double s);

// Line kernels.  The 8- and 16-bit enlargements weigh their contributors
// and clamp at the largest sample; the 1-bit one takes the nearest source
// pixel.  The reductions sample points: output k takes the sample at the
// 16.16 position k x step, except that a 1-bit output covering several
// source pixels is on when at least half of them (rounded down) are on.
void upsizeX8BitLine(SInt32 n, const unsigned char* src, unsigned char* dst, const pixelWeights* weights);
void upsizeX16BitLine(SInt32 n, const UInt16* src, UInt16* dst, const pixelWeights* weights);
void upsizeX1BitLine(SInt32 newWidth, SInt32 oldWidth, const unsigned char* src, unsigned char* dst);
void downsizeX8BitLine(SInt32 n, SInt64 step, const unsigned char* src, unsigned char* dst);
void downsizeX16BitLine(SInt32 n, SInt64 step, const UInt16* src, UInt16* dst);
void downsizeX1BitLine(SInt32 n, SInt64 step, const unsigned char* src, unsigned char* dst);

// A cache of source rows for the vertical enlargement: up to `capacity`
// rows of a stream, refilled by replacing the row with the smallest index.
class LineCache {
public:
  // Rows are `rowBytes` long from `offset` of the stream; at most `rows` of
  // them exist (rows that end beyond the stream's length are not read).
  LineCache(LStream& stream, SInt64 offset, SInt32 rowBytes, SInt32 rows, SInt32 capacity);
  LineCache(const LineCache&) = delete;
  LineCache& operator=(const LineCache&) = delete;

  // The bytes of a source row.  A negative row answers the smallest row
  // held; a row that cannot be read answers the largest row held.
  const unsigned char* operator[](SInt32 row);
  SInt32 Capacity() const { return mCapacity; }

private:
  void ReadRow(SInt32 row, SInt32 slot);

  LStream& mStream;
  SInt64 mOffset;
  SInt32 mRowBytes;
  SInt32 mRows;
  std::vector<SInt32> mSlots;
  std::vector<unsigned char> mBuffer;
  SInt32 mCapacity;
};

// The vertical enlargement of one output row of 8-bit samples: every column
// x is the weighted sum of the contributing rows, clamped at 255.
void upsizeY8BitLine(SInt32 width, LineCache& cache, unsigned char* dst, const pixelWeights* weights);

// The pass bodies.  Source rows lie at srcOffset of `src`, result rows are
// written from dstOffset of `dst`, each pass row by row.  `depth` is 1, 8 or
// 16; the vertical enlargement of 16-bit rows weighs like the 8-bit one
// (clamped at 65,535) and that of 1-bit rows takes the nearest source row.
void upsizex(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 oldWidth, SInt32 height,
             SInt32 depth, SInt32 newWidth, double s, ScalingFilter filter, double support);
void upsizey(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 width, SInt32 oldHeight,
             SInt32 depth, SInt32 newHeight, double s, ScalingFilter filter, double support);
void downsizex(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 oldWidth, SInt32 height,
               SInt32 depth, SInt32 newWidth);
void downsizey(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 width, SInt32 oldHeight,
               SInt32 depth, SInt32 newHeight);
