// The platform halves of the host box adapters: a page region rendered by
// the host (MPageToPictPixelEngine) and the picture the host keeps for a
// picture box (MPagoraPicPixelEngine).  Each owns an inner engine over the
// host's pixels and serves its tiles from it.
#pragma once

#include <memory>

#include "hostapi/QZSlots.h"
#include "host/pixels/CZVGPixelEngine.h"

class CTile;

class MPageToPictPixelEngine : public CPageToPictPixelEngine {
public:
  MPageToPictPixelEngine();
  // Deletes the inner engine, then disposes of the host pixel map.
  ~MPageToPictPixelEngine() override;

  using CPixelEngine::GetTile;
  // The inner engine's tile (with its transfer curve); unchanged without one.
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}

  // Purges the heap, renders the region once (MakeBoxPreview) or, when that
  // gives nothing, in bands (CreateBandedPixMapEngine), wraps an RGB result
  // in a grey view when grey was asked for, and takes over the inner
  // engine's description.  Nothing rendered throws CException "Not enough
  // memory to render image" (-108).  A region wider than a host pixel map's
  // rows, or of more than 4 Mpx, is not rendered in one piece: its inner
  // engine is a CHostRegionPixelEngine, which renders it band by band into a
  // temporary file when it is made (holding one band's memory at a time)
  // and reads its tiles from that file.
  // Answers 0.
  SInt32 InitializeInternally(SInt32 box, fixedrect* area, Fixed scale, SInt32 flags, PixelMode mode,
                              double factor, SInt32 reserved, SInt16 pixelFormat, Rect* pixelRect,
                              bool antiAlias, const unsigned char* curve, bool curveAsIs) override;

  const CPixelEngine* GetInnerEngine() const { return mInner.get(); }
  // The host pixel map of a single rendering; null when the region was banded.
  SavedPixMapHandle GetHostPixMap() const { return mPixMap; }

private:
  // The grey view when grey was asked for of an RGB inner engine, then the
  // description taken over; `caller` names the operation in the message of
  // a failed grey view.
  void FinishInner(PixelMode mode, const char* caller);

  SavedPixMapHandle mPixMap;
  std::unique_ptr<CPixelEngine> mInner;
};

class MPagoraPicPixelEngine : public CPagoraPicPixelEngine {
public:
  MPagoraPicPixelEngine();
  ~MPagoraPicPixelEngine() override;

  using CPixelEngine::GetTile;
  // The inner engine's tile (with its transfer curve); unchanged without one.
  void GetTile(CTile* tile) const override;

  // Draws the picture offscreen on the box's background (white for boxes
  // without colour, line art, shade 0, white boxes, and unrecognised
  // pictures whose content is bitmap or grey) into the inner engine, and
  // takes over its description.  Answers 0.
  SInt32 InitFromPictureFile() override;

  const CPixelEngine* GetInnerEngine() const { return mInner.get(); }
  // The background chosen by the last InitFromPictureFile.
  const RGBColor& GetChosenBackground() const { return mBackground; }

private:
  std::unique_ptr<CPixelEngine> mInner;
  RGBColor mBackground;
};
