// What a picture the host draws paints, as the host tells it: the coverage
// of a box's drawing (the host's image kind 'COVR') over a region of the
// page, and the host's drawing of the region over white taken back to the
// colours it was painted with, the coverage as its opacity.
//
// A picture the host draws for the module (an EPS picture the raster reader
// does not read, a picture whose pixels the picture reader does not serve)
// comes as the host's drawing of a region of the page through its box, over
// white.  What the picture leaves unpainted is white there, and a pixel it
// paints in part is its colour mixed with white.  The coverage of the same
// region says how much of each pixel the box paints: what an EPS file
// paints (white included) and leaves unpainted as Ghostscript draws it, a
// picture's own transparency, the frame.  With it the drawing's colours are
// made straight again (the ink of each pixel divided by its coverage) and
// the coverage becomes the picture's opacity, in the picture's layer and in
// the box's matte alike, so that what lies beneath shows where the picture
// paints nothing, on the page and in the composite.
#pragma once

#include <memory>
#include <vector>

#include "foundation/CRect.h"
#include "hostapi/QZTypes.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

class CPageItemImageEngine;
class IGenericPageItem;
class IPicturePageItem;

// The coverage of `box`'s drawing over the page region `region` (16.16
// points) at `scale` (16.16 pixels per point), `width` x `height` pixels
// whose top-left is the region's, as the host renders it: an 8-bit grey
// engine whose samples are the coverage, white-is-zero (a matte: 255 where
// the box paints the whole pixel, 0 where it paints nothing).  Rendered in
// bands of rows when it is made, and kept.  Sizes below 1, beyond 32767 or
// of more than 1 GiB of samples throw CException (paramErr); a band the
// host does not render or deliver whole throws CLoggingException: no
// coverage is made from a partial rendering.
class CHostCoveragePixelEngine : public CPixelEngine {
public:
  CHostCoveragePixelEngine(SInt32 box, const fixedrect& region, Fixed scale, SInt32 width, SInt32 height);

  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // The engine is read-only.
  void SetTileContent(CTile&) override {}

  // The coverage of pixel (x, y) of the rendering (0 to 255); 0 outside it.
  UInt8 CoverageAt(SInt32 x, SInt32 y) const;

private:
  std::vector<unsigned char> mSamples;  // rows of `width` samples
};

// The host's drawing of a region over white (`drawing`, taken over: grey,
// RGB or CMYK inks) with the coverage of the same region (`coverage`,
// shared, the same size): each pixel's colour as it was painted, its ink
// (the complement of a grey or RGB sample, a CMYK sample as it is) divided
// by the pixel's coverage, and with `opacity` the coverage as the tile's
// opacity.  A pixel the box paints nothing of is white (and clear).  A
// drawing of another size than the coverage throws CException (paramErr).
class CStraightDrawingPixelEngine : public CPixelEngine {
public:
  CStraightDrawingPixelEngine(CPixelEngine* drawing, std::shared_ptr<const CHostCoveragePixelEngine> coverage,
                              bool opacity);
  ~CStraightDrawingPixelEngine() override;

  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // The engine is read-only.
  void SetTileContent(CTile&) override {}
  // Moves this engine's origin, and the drawing's with it.
  void origin(const CPoint& p) override;

private:
  std::unique_ptr<CPixelEngine> mDrawing;
  std::shared_ptr<const CHostCoveragePixelEngine> mCoverage;
  bool mOpacity;
};

// Where a picture the host draws lies on an item's content canvas (the
// item's clipping box at the engine's scale, its top-left corner at pixel
// (0, 0)): `pixels` its extent in whole canvas pixels (the picture's frame
// at 100 % placed by the picture's matrix, within the canvas), `area` the
// page region those pixels cover (16.16 points) and `scale` the engine's
// pixels per point (16.16).  False when the picture shows nowhere on the
// canvas; an extent beyond 32767 pixels throws CException.
struct HostPictureRegion {
  CRect pixels;
  fixedrect area{};
  Fixed scale = 0;
};
bool GetHostPictureRegion(const CPageItemImageEngine& engine, const IGenericPageItem& item,
                          const IPicturePageItem& picture, HostPictureRegion& out);

// The coverage of the box's drawing over the picture's region, placed on
// the item's content canvas at the region's pixels (one pixel a unit, as
// the mattes lie): the picture's opacity as the host draws it (the frame's
// coverage where the frame lies over the region).  Null when the picture
// shows nowhere on the canvas.  A failure of the host's rendering passes
// on as an exception.
CPixelEngine* HostPictureCoverage(const CPageItemImageEngine& engine, const IGenericPageItem& item,
                                  const IPicturePageItem& picture);

// The coverage of the box's drawing over the item's whole content canvas,
// placed as the mattes lie (one pixel a unit): what the host paints of each
// pixel for the box as it stands, its edges anti-aliased as the page's
// are.  Null when the canvas is empty.  A failure of the host's rendering
// passes on as an exception.
CPixelEngine* HostCanvasCoverage(const CPageItemImageEngine& engine, const IGenericPageItem& item);

// While it lives, a box with a background is drawn by the host without it
// (its background set to none), so that the host's drawing of the box's
// picture, and its coverage, are the picture's (and the frame's) alone; the
// content image lays the picture over its own background layer by that
// coverage.  The background is set again when the scope ends.  A box
// without a background, or a line, is left as it is.
class CPictureBackgroundLeftOut {
public:
  explicit CPictureBackgroundLeftOut(const IGenericPageItem& item);
  ~CPictureBackgroundLeftOut();
  CPictureBackgroundLeftOut(const CPictureBackgroundLeftOut&) = delete;
  CPictureBackgroundLeftOut& operator=(const CPictureBackgroundLeftOut&) = delete;

private:
  SInt32 mBox = 0;
  bool mOn = false;
};

// While it lives, a box without a background is drawn by the host with one
// (its own colour, whatever it is), so that the coverage of its drawing
// holds the box's whole shape, anti-aliased as the host draws it; the box
// is left without one again when the scope ends.  A box with a background,
// or a line, is left as it is.
class CPictureBackgroundGiven {
public:
  explicit CPictureBackgroundGiven(const IGenericPageItem& item);
  ~CPictureBackgroundGiven();
  CPictureBackgroundGiven(const CPictureBackgroundGiven&) = delete;
  CPictureBackgroundGiven& operator=(const CPictureBackgroundGiven&) = delete;

private:
  SInt32 mBox = 0;
  bool mOn = false;
};
