// The page-region adapter: a region of a page rendered by the host through a
// box, in one piece or in bands.

#include <cstdio>
#include <memory>

#include "foundation/CException.h"
#include "host/pixels/HostBoxRendering.h"
#include "host/pixels/MPageToPictPixelEngine.h"
#include "pixels/CMacPixMapEngine.h"
#include "pixels/CModeSwitchPixelEngine.h"
#include "toolbox/Memory.h"

MPageToPictPixelEngine::MPageToPictPixelEngine() : CPageToPictPixelEngine(), mPixMap(nullptr), mInner() {}

MPageToPictPixelEngine::~MPageToPictPixelEngine() {
  // The inner engine may read the host's pixel map: it goes first.
  mInner.reset();
  DisposeSavedPixMap(mPixMap);
  mPixMap = nullptr;
}

void MPageToPictPixelEngine::GetTile(CTile* tile) const {
  if (mInner) CPixelEngine::GetTile(mInner.get(), tile);
}

SInt32 MPageToPictPixelEngine::InitializeInternally(SInt32 box, fixedrect* area, Fixed scale, SInt32 flags,
                                                    PixelMode mode, double factor, SInt32 reserved,
                                                    SInt16 pixelFormat, Rect* pixelRect, bool antiAlias,
                                                    const unsigned char* curve, bool curveAsIs) {
  // A second initialisation starts from nothing.
  mInner.reset();
  DisposeSavedPixMap(mPixMap);
  mPixMap = nullptr;

  PurgeMem(Size(FreeMem()));

  SavedPixMapHandle pixmap = MakeBoxPreview(box, area, scale, pixelRect, flags, pixelFormat);
  if (pixmap != nullptr) {
    mPixMap = pixmap;
    auto inner = std::make_unique<CMacPixMapEngine>(reinterpret_cast<PixMapHandle>(pixmap), false, antiAlias,
                                                    factor, curve);
    if (!antiAlias) inner->SetTransferCurves(reinterpret_cast<const unsigned char(*)[256]>(curve), curveAsIs);
    mInner = std::move(inner);
  } else {
    mInner = CreateBandedPixMapEngine(box, area, scale, pixelRect, flags, pixelFormat, reserved, mode, antiAlias,
                                      factor, curve, curveAsIs);
  }
  if (!mInner) throw CException("Not enough memory to render image", memFullErr);

  if (mode == kImageModeGrayScale && mInner->mode() == kImageModeRGBColor) {
    CPixelEngine* rgb = mInner.get();
    try {
      auto grey = std::make_unique<CModeSwitchPixelEngine>(rgb, kImageModeGrayScale);
      // The view owns the RGB engine from now on.
      (void)mInner.release();
      mInner = std::move(grey);
    } catch (const CException&) {
      std::printf("%s: Unsupported mode switch\n", __PRETTY_FUNCTION__);
    }
  }
  Init(mInner.get());
  return 0;
}
