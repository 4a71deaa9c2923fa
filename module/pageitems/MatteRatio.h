// A matte divided by another: the share of an item's covered area that one
// of its parts covers.
#pragma once

#include <memory>

#include "pixels/CPixelEngine.h"

// The coverage of `part` divided by the coverage of `whole` (both grey
// mattes over the same pixels, taken over): where the whole covers a pixel
// partly (an anti-aliased edge of the item), the part's share of what is
// covered; 1 where the part covers as much as the whole, 0 where the whole
// covers nothing.  A layer with this matte, under the item's own matte
// (the whole), shows its colour over each pixel as much as the part covers.
class CMatteRatioPixelEngine : public CPixelEngine {
public:
  CMatteRatioPixelEngine(CPixelEngine* part, CPixelEngine* whole);
  ~CMatteRatioPixelEngine() override;
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // Throws CException: the matte is made, never written.
  void SetTileContent(CTile& tile) override;

private:
  std::unique_ptr<CPixelEngine> mPart;
  std::unique_ptr<CPixelEngine> mWhole;
};

// The smaller coverage of two grey mattes over the same pixels (taken
// over): what both cover of each pixel where one's edge lies within the
// other's, as the host's clip of one shape by another covers it.  Unlike a
// bitwise AND of the samples it keeps anti-aliased edges as they are.
class CMatteMinimumPixelEngine : public CPixelEngine {
public:
  CMatteMinimumPixelEngine(CPixelEngine* first, CPixelEngine* second);
  ~CMatteMinimumPixelEngine() override;
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // Throws CException: the matte is made, never written.
  void SetTileContent(CTile& tile) override;

private:
  std::unique_ptr<CPixelEngine> mFirst;
  std::unique_ptr<CPixelEngine> mSecond;
};

// The larger (or with `smaller` the smaller) coverage of two grey mattes
// (taken over), over the union of their bounds (nothing covered where a
// matte has no pixels): what either covers of each pixel where one lies
// within the other or their edges lie along each other (a shape and the
// frame drawn along its edge, a picture clipped by the box and the box's
// drawing), or what both cover.  Unlike a bitwise OR or AND of the samples
// it keeps anti-aliased edges as they are (a sample of 0x80 with one of
// 0x7F is half covered, neither whole nor clear).
class CMatteCoveragePixelEngine : public CPixelEngine {
public:
  CMatteCoveragePixelEngine(CPixelEngine* first, CPixelEngine* second, bool smaller);
  ~CMatteCoveragePixelEngine() override;
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // Throws CException: the matte is made, never written.
  void SetTileContent(CTile& tile) override;

private:
  std::unique_ptr<CPixelEngine> mFirst;
  std::unique_ptr<CPixelEngine> mSecond;
  bool mSmaller;
};
