// CXFormPixelEngine: another pixel engine seen through an affine matrix.
// Its image is the source image mapped by the matrix and moved so that the
// mapped image starts at (0, 0).  It holds no pixels: each tile is made by
// mapping the tile's pixels back into the source through the inverse
// matrix and sampling the source there.  Pixels that map outside the source
// get the fill colour and zero opacity.
//
// Sampling is by nearest neighbour at pixel centres: pixel k of a row
// covers [k, k + 1), so pixel (x, y) of the view is the source pixel under
// the mapped point (x + 0.5, y + 0.5), and it lies outside the source when
// that point does.  A mirrored or turned view thus holds every source
// pixel once, up to its edges.  Another interpolation kind may be asked
// for: 1 blends the 2 x 2 samples around each mapped pixel centre
// (bilinear), 3 convolves the 4 x 4 around it with a cubic kernel, 2
// resamples with the Mitchell-Netravali cubic (B = C = 1/3) along the
// source's own two axes, each at its own scale (the length of a source
// pixel along it in view pixels): at its own width where the axis is
// enlarged, widened by the reduction (its weights scaled by it) where it is
// reduced, the weight of a pixel the product of its two axes' weights.
// Along an axis only positive weights are kept, none beyond what brings
// their sum to 1, and the middle one takes what is left (an axis at its own
// size whose centres fall on the source's takes each pixel as it is).  The
// taps along an axis grow as the inverse of its scale: the view is meant
// for pictures drawn at a quarter of their size or more.  The Mitchell
// kind's opacity is the share of each pixel the mapped source's outline
// covers (times the source's own opacity there), as a page fills a
// picture's outline anti-aliased: a pixel the outline crosses is sampled
// at its centre also where the centre lies just beyond the source.
#pragma once

#include <memory>

#include "foundation/CMatrix.h"
#include "pixels/CColorInfo.h"
#include "pixels/CPixelEngine.h"
#include "pixels/LongRect.h"
#include "pixels/OutlineCover.h"

class CTile;

enum TXFormInterpolation : SInt32 {
  kXFormNearestNeighbour = 0,
  kXFormBilinear = 1,
  kXFormMitchell = 2,
  kXFormBicubic = 3
};

class CXFormPixelEngine : public CPixelEngine {
public:
  // The view of `source` through `matrix`, `fill` outside the source.  The
  // source's channel records, palette (one primary channel) and colour
  // transform are taken over.  With ownsSource the source is the engine's,
  // also when construction fails.  `secondFlag` is kept and not used.
  CXFormPixelEngine(CPixelEngine* source, const CVectorMatrix& matrix, const CColorInfo& fill, bool ownsSource,
                    bool secondFlag, TXFormInterpolation interpolation = kXFormNearestNeighbour);
  ~CXFormPixelEngine() override;

  using CPixelEngine::GetTile;
  // Samples the source under the tile (see above).  A tile whose area maps
  // outside the source only gets an opacity map of zeros.
  void GetTile(CTile* tile) const override;
  // Throws CException "CXFormPixelEngine::SetTileContent unimplemented".
  void SetTileContent(CTile& tile) override;

  // Moves the mapped image (dx, dy) into the view's pixels (each in
  // [0, 1)): the mapped source's top-left corner then lies that far into
  // the view's first pixel, and the view grows to every pixel the mapped
  // source reaches.  A view laid at a whole pixel of a canvas thus shows
  // the source at a fraction of a pixel without being resampled again.
  void ShiftOrigin(double dx, double dy);

  const CVectorMatrix& GetForwardMatrix() const { return *mForward; }
  const CVectorMatrix& GetInverseMatrix() const { return *mInverse; }
  // Fill component i (0 ... 3; 0 beyond): 8-bit values for engines of at
  // most 8 bits per sample, 16-bit values otherwise.
  UInt16 GetFillComponent(SInt32 i) const { return (i >= 0 && i < 4) ? mFill[i] : 0; }
  TXFormInterpolation GetInterpolation() const { return mInterpolation; }

private:
  void SampleNearest(CTile& tile, CTile& fetched, SInt32 tileLeft, SInt32 tileTop) const;
  // `opacity` (may be null): the fetched tile's opacity map, `mapRowBytes`
  // a row of it, `grownBy` how far the samples tile's repeated edges reach
  // beyond it (left, top).
  void SampleInterpolated(CTile& tile, const CTile& fetched, const CRect& area, const unsigned char* opacity = nullptr,
                          SInt64 mapRowBytes = 0, SInt32 mapWidth = 0, SInt32 mapHeight = 0, SInt32 grownLeft = 0,
                          SInt32 grownTop = 0) const;

  CPixelEngine* mSource;
  // The source when the engine owns it (else empty).
  std::unique_ptr<CPixelEngine> mOwnedSource;
  std::unique_ptr<CVectorMatrix> mForward;
  std::unique_ptr<CVectorMatrix> mInverse;
  // Kept as given; nothing reads it.
  [[maybe_unused]] bool mSecondFlag;
  UInt16 mFill[4];
  TXFormInterpolation mInterpolation;
  // Source pixels the samples of a view pixel reach beyond its mapped area.
  SInt32 mMargin = 0;
  // The length of a source pixel along the source's x and y axes, in view
  // pixels (the Mitchell kind's scales).
  double mAxisScale[2] = {1.0, 1.0};
  // The mapped source's outline, in view pixels (the Mitchell kind's
  // opacity).
  COutlineCover mCover;
  void SetCover();
};

// The cubic convolution kernel with a = -0.6: cubic01 for |t| <= 1,
// cubic12 for 1 < |t| < 2.
double cubic01(double t);
double cubic12(double t);

// A new tile grown by the amounts (top, left, bottom, right) whose added
// rows and columns repeat the nearest edge sample (corners the corner
// sample), for every plane and the opacity map; null when every amount is
// 0 (the tile serves as it is).  8- and 16-bit samples.
std::unique_ptr<CTile> RealignTile(const CTile* tile, const LongRect& amounts);
