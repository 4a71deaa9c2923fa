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

namespace {
// Pixels of the largest region rendered in one piece (16 MB of 32-bit
// pixels); larger regions are rendered band by band into a temporary file,
// from which their tiles are read.
constexpr SInt64 kLargestSingleRendering = SInt64(4) << 20;
}  // namespace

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

  // A region whose rows a host pixel map cannot hold, or so large that one
  // rendering of it (held twice over while it is copied) would take more
  // memory than the rest of the work, is rendered a band at a time into a
  // temporary file, from which its tiles are read.
  SInt32 canvasWidth = 0, canvasHeight = 0;
  if (area != nullptr && RenderedCanvasSize(area, scale, pixelRect, &canvasWidth, &canvasHeight) &&
      (canvasWidth > CHostRegionPixelEngine::kMaxPieceWidth ||
       SInt64(canvasWidth) * canvasHeight > kLargestSingleRendering)) {
    // Grey is made from the rendered colours band by band, except where a
    // transfer curve is to be applied to the colours first.
    const bool grey = mode == kImageModeGrayScale && (antiAlias || curve == nullptr);
    auto inner = std::make_unique<CHostRegionPixelEngine>(box, *area, scale, canvasWidth, canvasHeight, antiAlias,
                                                          factor, grey);
    if (!antiAlias) inner->SetTransferCurves(reinterpret_cast<const unsigned char(*)[256]>(curve), curveAsIs);
    mInner = std::move(inner);
    FinishInner(mode, __PRETTY_FUNCTION__);
    return 0;
  }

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
  FinishInner(mode, __PRETTY_FUNCTION__);
  return 0;
}

void MPageToPictPixelEngine::FinishInner(PixelMode mode, const char* caller) {
  if (mode == kImageModeGrayScale && mInner->mode() == kImageModeRGBColor) {
    CPixelEngine* rgb = mInner.get();
    try {
      auto grey = std::make_unique<CModeSwitchPixelEngine>(rgb, kImageModeGrayScale);
      // The view owns the RGB engine from now on.
      (void)mInner.release();
      mInner = std::move(grey);
    } catch (const CException&) {
      std::printf("%s: Unsupported mode switch\n", caller);
    }
  }
  Init(mInner.get());
}
