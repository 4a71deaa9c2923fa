// CBooleanPixelEngine: combines two pixel engines sample by sample with a
// bitwise operation (or, exclusive-or, and, not-and, and-not), optionally
// mapping the samples through 256-entry curves and resampling the result
// to another scale.  It holds no pixels: each tile is made by fetching the
// same rectangle from both sources and combining them.  The module core
// builds the mattes of page items with it.
#pragma once

#include <memory>

#include "pixels/CImageScaler.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

class CTile;

// How a sample a of source 1 and a sample b of source 2 are combined,
// bitwise on stored bytes.  Channel writes add kPixelBooleanReplace.
enum TPixelBooleanOperation : SInt32 {
  kPixelBooleanOr = 0,
  kPixelBooleanXor = 1,
  kPixelBooleanAnd = 2,
  kPixelBooleanNotAnd = 3,  // (NOT a) AND b
  kPixelBooleanAndNot = 4,  // a AND (NOT b)
  kPixelBooleanReplace = 5
};

// The sense in which samples are combined.  White-is-zero: a sample of a
// tile that is not white-is-zero is complemented before the operation and
// the result complemented when the destination is not white-is-zero; the
// other sense is the mirror image.  Any other value combines as stored.
enum TBooleanRaceFlag : SInt32 {
  kBooleanRaceAsStored = 0,
  kBooleanRaceWhiteIsZero = 1,
  kBooleanRaceWhiteIsNotZero = 2
};

// What the engine covers when its sources' bounds differ.
enum TBooleanBoundsIntersectionBehavior : SInt32 {
  kBooleanBoundsUnion = 0,      // the smallest rectangle holding both
  kBooleanBoundsIntersect = 1   // their overlap; none is an error
};

// The free kernels.  Arguments: source 1 (buffer, row bytes, plane bytes),
// source 2 (the same), destination (the same), width in pixels, rows,
// planes, depth in bits (8 or 1; other depths write nothing) and the
// inversion mask (bit 0 complements source 1, bit 1 source 2 before the
// operation).  Bytes of a row past the width, and bits past the width of
// 1-bit rows, keep their values.
#define KELVANE_BOOLEAN_KERNEL(name)                                                                    \
  void name(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2, \
            SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, \
            SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask)
KELVANE_BOOLEAN_KERNEL(orData);
KELVANE_BOOLEAN_KERNEL(xorData);
KELVANE_BOOLEAN_KERNEL(andData);
KELVANE_BOOLEAN_KERNEL(notAndData);
KELVANE_BOOLEAN_KERNEL(andNotData);
#undef KELVANE_BOOLEAN_KERNEL

// The four forms andData hands its work to, by mask 0, 1, 2 and 3.
#define KELVANE_AND_VARIANT(name)                                                                       \
  void name(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2, \
            SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, \
            SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth)
KELVANE_AND_VARIANT(andDataNoRace);
KELVANE_AND_VARIANT(andDataInvertSource1);
KELVANE_AND_VARIANT(andDataInvertSource2);
KELVANE_AND_VARIANT(andDataInvertSources);
#undef KELVANE_AND_VARIANT

class CBooleanPixelEngine : public CPixelEngine, private CImageScaler {
public:
  enum : UInt32 { kSource1Curve = 1, kSource2Curve = 2, kOutputCurve = 4 };

  // Combines source1 and source2 (owned when ownsSources is true) with
  // `op`, in the sense of `race`, over the union or the overlap of their
  // bounds, resampled by `scale`.  Disjoint sources with
  // kBooleanBoundsIntersect throw CException "CBooleanPixelEngine: source
  // PixelEngines do not intersect!" (the sources stay the caller's).  A
  // source's transfer curve is taken over as that source's curve.
  CBooleanPixelEngine(CPixelEngine* source1, CPixelEngine* source2, bool ownsSources, double scale,
                      TPixelBooleanOperation op, TBooleanRaceFlag race, TBooleanBoundsIntersectionBehavior bounds);
  ~CBooleanPixelEngine() override;

  // Copy a curve (and set its flag); null clears only that flag.
  void SetSource1Curve(const unsigned char* curve);
  void SetSource2Curve(const unsigned char* curve);
  void SetOutPutCurve(const unsigned char* curve);
  UInt32 GetCurveFlags() const { return mCurveFlags; }

  using CPixelEngine::GetTile;
  // Fetches the tile's rectangle from both sources and combines them.  A
  // source curve maps its samples once, in place of the source's own
  // transfer curve, as they are fetched; the inversion mask and the
  // closing complement follow the race flag at every scale and with every
  // curve, and the output curve maps the result before the closing
  // complement.
  void GetTile(CTile* tile) const override;
  // The engine cannot be written to.
  void SetTileContent(CTile&) override {}

  // The combining horizontal pass at another scale: output column x of a
  // row is (sum over its contributions of (a op b) * weight + 32768) >> 16
  // (held to 0 ... 255); an operation outside 0 to 4 throws CException
  // "CBooleanPixelEngine::xscalelinesWithOp.. nobody told me about this
  // operation.".
  virtual void xscalelinesWithOp(const unsigned char* source1, const unsigned char* source2,
                                 unsigned char* destination, SInt32 width, SInt32 rows, SInt32 sourceRowBytes,
                                 SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                                 SInt32 destinationPlaneBytes, SInt32 planes) const;

  // The curve kernels (same arguments as the free kernels): O(C1(a)' op
  // C2(b)'), where C1, C2 and O are the engine's curves whose flags are set
  // (the identity otherwise) and ' the complement of the inversion mask, on
  // every byte of a row below the width.
#define KELVANE_CURVE_KERNEL(name)                                                                      \
  void name(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2, \
            SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, \
            SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask) const
  KELVANE_CURVE_KERNEL(orDataWithCurves);
  KELVANE_CURVE_KERNEL(xorDataWithCurves);
  KELVANE_CURVE_KERNEL(andDataWithCurves);
  KELVANE_CURVE_KERNEL(notAndDataWithCurves);
  KELVANE_CURVE_KERNEL(andNotDataWithCurves);
#undef KELVANE_CURVE_KERNEL

  bool BoundsDiffer() const { return mBoundsDiffer; }
  double GetScale() const { return mXScale; }

private:
  // Fills a scratch tile from a source: the outside value where the source
  // has no pixels, the source's samples (through its curve) elsewhere.
  void FetchSource(const CPixelEngine* source, bool useCurve, const unsigned char* curve, CTile& tile) const;
  void CombineScaled(CTile* tile, SInt32 mask) const;
  void CombineWithCurves(SInt32 op, const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1,
                         const unsigned char* source2, SInt32 rowBytes2, SInt32 planeBytes2,
                         unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, SInt32 width, SInt32 rows,
                         SInt32 planes, SInt32 mask) const;

  TPixelBooleanOperation mOperation;
  TBooleanRaceFlag mRace;
  CPixelEngine* mSource1;
  CPixelEngine* mSource2;
  // The sources when the engine owns them (else empty).  Source 2 is
  // declared first so that source 1 is deleted first.
  std::unique_ptr<CPixelEngine> mOwnedSource2;
  std::unique_ptr<CPixelEngine> mOwnedSource1;
  UInt32 mCurveFlags;
  unsigned char mSource1Curve[256];
  unsigned char mSource2Curve[256];
  unsigned char mOutputCurve[256];
  bool mBoundsDiffer;
  // The combined bounds before scaling (the scaler's source area).
  CRect mSourceBounds;
};
