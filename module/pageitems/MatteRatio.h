// Two grey mattes over the same pixels made one, sample by sample, by the
// coverage each gives the pixel: the share of an item's covered area that
// one of its parts covers, or the smaller of two coverages.
#pragma once

#include <memory>

#include "pixels/CPixelEngine.h"

// Two grey mattes (taken over) read tile by tile and made one by
// `Rule::Combine` of the two coverages of each pixel (0 to 255), in the
// tile's sense of white.  Made, never written.
template <class Rule>
class CTwoMattesPixelEngine : public CPixelEngine {
public:
  CTwoMattesPixelEngine(CPixelEngine* first, CPixelEngine* second);
  ~CTwoMattesPixelEngine() override;
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // Throws CException: the matte is made, never written.
  void SetTileContent(CTile& tile) override;

private:
  std::unique_ptr<CPixelEngine> mFirst;
  std::unique_ptr<CPixelEngine> mSecond;
};

// The coverage of the part divided by the coverage of the whole: where the
// whole covers a pixel partly (an anti-aliased edge of the item), the
// part's share of what is covered; 1 where the part covers as much as the
// whole, 0 where the whole covers nothing.  A layer with this matte, under
// the item's own matte (the whole), shows its colour over each pixel as
// much as the part covers.
struct CoverageRatio {
  static constexpr const char* kName = "CMatteRatioPixelEngine";
  static UInt32 Combine(UInt32 part, UInt32 whole) {
    // Nothing of the part, or all the whole: no division (a whole pixel's
    // share is the part itself).
    return part == 0 || whole == 0 ? 0 : part >= whole ? 255 : whole == 255 ? part : (part * 255 + whole / 2) / whole;
  }
};

// The smaller of two coverages: what both cover of each pixel where one's
// edge lies within the other's, as the host's clip of one shape by another
// covers it.  Unlike a bitwise AND of the samples it keeps anti-aliased
// edges as they are.
struct CoverageMinimum {
  static constexpr const char* kName = "CMatteMinimumPixelEngine";
  static UInt32 Combine(UInt32 first, UInt32 second) { return first < second ? first : second; }
};

// CMatteRatioPixelEngine(part, whole); CMatteMinimumPixelEngine(first, second).
using CMatteRatioPixelEngine = CTwoMattesPixelEngine<CoverageRatio>;
using CMatteMinimumPixelEngine = CTwoMattesPixelEngine<CoverageMinimum>;

extern template class CTwoMattesPixelEngine<CoverageRatio>;
extern template class CTwoMattesPixelEngine<CoverageMinimum>;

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

// A view of a matte kept elsewhere (shared, never written): the matte an
// item's build made once, handed to each of its users (the frame's share,
// the layer's matte) as an engine of its own.  The view takes the matte's
// description; moved to another origin it reads the matte's pixels that
// far away.
class CSharedMattePixelEngine : public CPixelEngine {
public:
  explicit CSharedMattePixelEngine(std::shared_ptr<const CPixelEngine> matte);
  ~CSharedMattePixelEngine() override;
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // Throws CException: the matte is shared, never written.
  void SetTileContent(CTile& tile) override;

private:
  std::shared_ptr<const CPixelEngine> mMatte;
};
