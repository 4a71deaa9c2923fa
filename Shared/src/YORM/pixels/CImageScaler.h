// Image scalers: resampling of 8-bit sample rows and 32-bit pixels by the
// Mitchell-Netravali cubic filter (B = C = 1/3).  A scaler maps a source of
// width x height samples onto a destination of scaledWidth x scaledHeight;
// it precomputes, for every destination column and every destination row,
// the source indexes that contribute and their 16.16 fixed-point weights
// (at most 16 taps, summing to 65536), so that a pass over a buffer is only
// multiplications and additions.
//
// CImageScaler is the plain scaler that the region-mask and boolean pixel
// engines keep as a private base; IImageScaler is the reference-counted
// interface through which the QuickDraw pixel-map engine reduces a
// supersampled map.  Both belong with the image engine's scalers; they live
// here until that subsystem takes them over.
#pragma once

#include "foundation/IUnknown.h"
#include "foundation/TUnknown.h"
#include "toolbox/MacTypes.h"

// The contributions to one destination sample: `count` source indexes with
// their weights (16.16), the weights summing to 65536.
struct ScalerContribution {
  SInt32 count;
  SInt32 index[16];
  SInt32 weight[16];
};
static_assert(sizeof(ScalerContribution) == 132, "one weight entry is 132 bytes");

class CImageScaler {
public:
  // The Mitchell-Netravali filter, the only one the scalers use.
  static constexpr SInt16 kMitchellFilter = 8;

  // Filter 8, scales 1.0, every size 1, no weight tables.
  CImageScaler();
  virtual ~CImageScaler();
  CImageScaler(const CImageScaler&) = delete;
  CImageScaler& operator=(const CImageScaler&) = delete;

  // Computes the column and row weight tables from the scales and sizes
  // (replacing tables made before).  Sizes below 1 are refused with
  // CLoggingException "Initialise"; the tables come from mem::alloc.
  void Initialise();
  bool HasWeights() const { return mColumnWeights != nullptr && mRowWeights != nullptr; }

  // Reduces `rows` rows of each of `planes` planes horizontally: output
  // column x of a row is (sum of source byte * weight + 32768) >> 16 over
  // column x's contributions, held to 0 ... 255.  The output is `width`
  // samples wide (at most the destination width).
  virtual void xscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                           SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                           SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                           SInt32 planes) const;
  // Resamples vertically: output row r, column x of each plane is the
  // weighted sum over row r's contributions of the source rows (index *
  // sourceRowBytes, the index held inside the rows the source plane has).
  virtual void yscalelines(const unsigned char* source, unsigned char* destination, SInt32 width,
                           SInt32 rows, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                           SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                           SInt32 planes) const;
  // The same passes on 32-bit pixels, each of the four bytes on its own.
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

  // The Mitchell-Netravali kernel with B = C = 1/3, support 2.
  static double Mitchell(double x);

protected:
  // Applied to each source sample before it is weighed (null: none).
  const unsigned char* SampleCurve() const { return mCurveSet ? mCurve : nullptr; }
  void SetSampleCurve(const unsigned char* curve);

  SInt16 mFilter;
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
