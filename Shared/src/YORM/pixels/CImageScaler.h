// Image scalers: separable resampling of 8-bit sample rows and 32-bit ARGB
// pixels in 16.16 fixed point.  A scaler maps a source of width x height
// samples onto a destination of scaledWidth x scaledHeight; Initialise
// computes, for every destination column and every destination row, the
// source indexes that contribute and their weights, so that a pass over a
// buffer is only multiplications and additions.
//
// The kernel is six times the Mitchell-Netravali cubic (B = C = 1/3) with
// only its positive lobes kept: destination index d sits at source position
// d / scale (no half-pixel offset), a reduction stretches the kernel by
// 1 / scale, at most 16 taps are taken (left to right), and the largest tap
// absorbs the excess of the weights over 1.0.
//
// CImageScaler is the plain scaler that the region-mask and boolean pixel
// engines keep as a private base; IImageScaler is the reference-counted
// interface through which the QuickDraw pixel-map engine reduces a
// supersampled map and the image layer replaces its pixels; TileScaler
// scales one tile (planes and opacity map).
#pragma once

#include <memory>

#include "foundation/IUnknown.h"
#include "foundation/TUnknown.h"
#include "toolbox/MacTypes.h"

// The contributions to one destination sample: `count` (0 to 16) source
// indexes, already clamped to the source, in ascending source position,
// with their weights (16.16), the weights summing to 65536 within a few
// units.  Entries beyond the count are zero.
struct ScalerContribution {
  SInt32 count;
  SInt32 index[16];
  SInt32 weight[16];
};
static_assert(sizeof(ScalerContribution) == 132, "one weight entry is 132 bytes");

class CImageScaler {
public:
  // Depth 8, scales 1.0, every size 1, no weight tables, no lookup table.
  CImageScaler();
  // Stores the values (the lookup table is copied); tables stay null until
  // Initialise.
  CImageScaler(double xScale, double yScale, SInt16 depth, SInt32 scaledWidth, SInt32 scaledHeight,
               SInt32 width, SInt32 height, const unsigned char* curve);
  virtual ~CImageScaler();
  CImageScaler(const CImageScaler&) = delete;
  CImageScaler& operator=(const CImageScaler&) = delete;

  // Computes the column and row weight tables from the scales and sizes
  // (replacing tables made before).  Sizes below 1 and scales that are not
  // positive are refused with CLoggingException "Initialise"; the tables
  // come zero-filled from mem::alloc, whose failure passes on.
  virtual void Initialise();
  bool HasWeights() const { return mColumnWeights != nullptr && mRowWeights != nullptr; }

  // Horizontal pass over planar 8-bit rows: output column x of a row is
  // (sum of source byte * weight + 32768) >> 16 over column x's taps (the
  // source bytes passed through the lookup table when one is set), 0 for a
  // record without taps.  The output is `width` samples wide (at most the
  // destination width).
  virtual void xscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                           SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                           SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                           SInt32 planes) const;
  // Vertical pass: output row r, column x of each plane is the weighted
  // sum over row r's taps of the source rows at index * sourceRowBytes,
  // that offset held inside 0 ... sourcePlaneBytes - sourceRowBytes when the
  // plane bytes cover at least one row.  No lookup table.
  virtual void yscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                           SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                           SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                           SInt32 planes) const;
  // The same passes on 32-bit pixels whose bytes in memory are alpha, red,
  // green, blue: the three colour bytes are filtered on their own, the
  // alpha byte of every output pixel is 0.  No lookup table.
  virtual void argbxscalelines(const UInt32* source, UInt32* destination, SInt32 scaledWidth,
                               SInt32 rows, SInt32 sourceRowBytes, SInt32 destinationRowBytes) const;
  virtual void argbyscalelines(const UInt32* source, UInt32* destination, SInt32 width,
                               SInt32 scaledHeight, SInt32 sourceRowBytes,
                               SInt32 destinationRowBytes) const;

  // Window forms for engines that resample a part of the image: destination
  // columns (rows) from `firstColumn` (`firstRow`) on, the source buffer
  // holding source columns (rows) from `sourceFirst` on, `sourceCount` of
  // them; contributions outside that range take its nearest edge.
  void xscaleWindow(const unsigned char* source, unsigned char* destination, SInt32 firstColumn,
                    SInt32 width, SInt32 sourceFirst, SInt32 sourceCount, SInt32 rows,
                    SInt32 sourceRowBytes, SInt32 destinationRowBytes) const;
  void yscaleWindow(const unsigned char* source, unsigned char* destination, SInt32 firstRow,
                    SInt32 rows, SInt32 sourceFirst, SInt32 sourceCount, SInt32 width,
                    SInt32 sourceRowBytes, SInt32 destinationRowBytes) const;

  // The contributions of destination column x or row y (null outside the
  // destination or without tables).
  const ScalerContribution* ColumnContribution(SInt32 x) const;
  const ScalerContribution* RowContribution(SInt32 y) const;

  // Six times the Mitchell-Netravali cubic (B = C = 1/3) at |x|, 0 at 2 and
  // beyond.
  static double Kernel(double x);
  // Fills `entry` with the taps of destination index `index` on one axis.
  static void MakeWeights(ScalerContribution& entry, SInt32 index, double scale, SInt32 sourceLength);

  SInt16 Depth() const { return mDepth; }

protected:
  // Applied to each source sample before it is weighed (null: none).
  const unsigned char* SampleCurve() const { return mCurveSet ? mCurve : nullptr; }
  void SetSampleCurve(const unsigned char* curve);

  SInt16 mDepth;
  double mXScale;
  double mYScale;
  SInt32 mDestinationWidth;
  SInt32 mDestinationHeight;
  SInt32 mSourceWidth;
  SInt32 mSourceHeight;
  ScalerContribution* mColumnWeights;
  ScalerContribution* mRowWeights;

private:
  void FreeTables();
  unsigned char mCurve[256];
  bool mCurveSet;
};

// The reference-counted scaler interface.
class IImageScaler : public IUnknown {
public:
  // A scaler from width x height to scaledWidth x scaledHeight samples of
  // `depth` bits (8; other depths are refused with CLoggingException
  // "NewImageScaler").  The horizontal passes, which come first, pass the
  // source samples through `curve` (256 entries, copied; null for none)
  // before they are weighed.  The caller owns the reference (hold it in a
  // TInterfacePtr).
  static IImageScaler* NewImageScaler(double xScale, double yScale, SInt16 depth,
                                      SInt32 scaledWidth, SInt32 scaledHeight, SInt32 width,
                                      SInt32 height, const unsigned char* curve);

  virtual void xscalelines(const unsigned char* source, unsigned char* destination,
                           SInt32 scaledWidth, SInt32 rows, SInt32 sourceRowBytes,
                           SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                           SInt32 destinationPlaneBytes, SInt32 planes) const = 0;
  virtual void yscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                           SInt32 scaledHeight, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                           SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                           SInt32 planes) const = 0;
  virtual void argbxscalelines(const UInt32* source, UInt32* destination, SInt32 scaledWidth,
                               SInt32 rows, SInt32 sourceRowBytes,
                               SInt32 destinationRowBytes) const = 0;
  virtual void argbyscalelines(const UInt32* source, UInt32* destination, SInt32 width,
                               SInt32 scaledHeight, SInt32 sourceRowBytes,
                               SInt32 destinationRowBytes) const = 0;

protected:
  ~IImageScaler() = default;
};

class CTile;

// A scaler bound to one tile: sizes from the tile and the two factors
// (tolong of the products), depth from the tile, initialised at once.
class TileScaler : public CImageScaler {
public:
  TileScaler(double xScale, double yScale, const void* tile);
  // A new tile, owned by the caller: the source tile's description with
  // its bounds scaled and rounded (at least 1 x 1), its planes resampled
  // through a scratch buffer, and a scaled opacity map exactly when the
  // source has one.
  std::unique_ptr<CTile> ScaleTile() const;

private:
  const CTile* mTile;
};
