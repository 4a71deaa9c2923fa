// The small picture of one layer by itself that the layers palette shows:
// the engine's output rendered with every other layer hidden and the
// layer's effects off, at the size asked for, kept by the layer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"

namespace {

SInt32 Round16(SInt64 n) { return SInt32((n + 15) & ~SInt64(15)); }

// Puts back, also when an exception passes, what building a preview
// changes: the layer's blend mode, opacity and three visibilities, every
// layer's visibility and the scaled-preview switch.
class PreviewState {
public:
  PreviewState(CPrivateImageEngine& engine, CImageLayer& layer)
      : mEngine(engine), mLayer(layer), mMode(layer.Mode()), mOpacity(layer.Opacity()),
        mContent(layer.GetLayerContentVisible()), mOver(layer.GetOverEffectsVisible()),
        mUnder(layer.GetUnderEffectsVisible()), mUpdate(engine.GetUpdateScaledPreview()) {
    // One entry per layer, as many as the list holds.
    mVisible.reserve(engine.Layers().size());
    for (const CLayer* l : engine.Layers()) mVisible.push_back(l->IsVisible());
  }
  ~PreviewState() {
    size_t i = 0;
    for (CLayer* l : mEngine.Layers()) {
      if (i < mVisible.size() && mVisible[i])
        l->Show();
      else
        l->Hide();
      ++i;
    }
    mLayer.SetMode(mMode);
    mLayer.SetOpacity(mOpacity);
    mLayer.SetLayerContentVisible(mContent);
    mLayer.SetOverEffectsVisible(mOver);
    mLayer.SetUnderEffectsVisible(mUnder);
    mEngine.CPrivateImageEngine::SetUpdateScaledPreview(mUpdate);
  }
  PreviewState(const PreviewState&) = delete;
  PreviewState& operator=(const PreviewState&) = delete;

private:
  CPrivateImageEngine& mEngine;
  CImageLayer& mLayer;
  SInt32 mMode;
  double mOpacity;
  bool mContent, mOver, mUnder, mUpdate;
  std::vector<bool> mVisible;
};

}  // namespace

SInt32 CPrivateImageEngine::CountAlphaChannels() const { return GetChannelInfoCount() - primaryChannelCount(); }

CTile* CPrivateImageEngine::GetLayerPreviewTile(const CLayerID& id, const CRect& requested) {
  auto* layer = dynamic_cast<CImageLayer*>(FindLayer(id));
  if (!layer || !layer->IsImageLayer()) return nullptr;
  const SInt32 w = SInt32(requested.Width()), h = SInt32(requested.Height());
  if (CTile* old = layer->GetPreviewTile()) {
    if (!GetMatchPreviewDimensions()) return old;
    const SInt32 tolerance = GetPreviewRecacheTolerance();
    if (std::abs(w - old->width()) <= tolerance && std::abs(h - old->height()) <= tolerance) return old;
  }
  if (w < 1 || h < 1 || w > 65535 || h > 65535) return nullptr;

  // The description of the preview.
  const PixelMode m = mode();
  const SInt32 d = depth();
  SPixelInfo s;
  s.dpi = 72.0;
  s.bounds = CRect(0, 0, h, w);
  s.loPlane = 0;
  s.colBytes = 1;
  s.whiteIsZero = false;
  if (m == kImageModeMultitone) {
    s.hiPlane = 2, s.mode = kImageModeRGBColor, s.rowBytes = Round16(w);
  } else if (d <= 8) {
    s.hiPlane = m == kImageModeMultichannel ? hiPlane() : primaryChannelCount() - 1;
    s.mode = m;
    s.rowBytes = Round16((SInt64(w) * d + 7) / 8);
  } else {
    s.hiPlane = m == kImageModeMultichannel ? hiPlane() : primaryChannelCount() - 1;
    s.mode = m == kImageModeGray16 ? kImageModeGrayScale : m == kImageModeRGB48 ? kImageModeRGBColor : m;
    s.rowBytes = Round16(w);
  }
  if (s.hiPlane < 0) s.hiPlane = 0;
  s.planeBytes = s.rowBytes * h;
  auto tile = std::make_unique<CTile>(s, nullptr);
  std::memset(tile->buffer(), 255, size_t(tile->bytes()));

  {
    PreviewState restore(*this, *layer);
    layer->SetMode(0);
    layer->SetOpacity(1.0);
    layer->SetLayerContentVisible(true);
    layer->SetOverEffectsVisible(false);
    layer->SetUnderEffectsVisible(false);
    for (CLayer* l : Layers()) {
      if (l == layer)
        l->Show();
      else
        l->Hide();
    }
    CPrivateImageEngine::SetUpdateScaledPreview(false);
    GetScaledTile(tile.get());
  }
  layer->SetPreviewTile(tile.release());
  return layer->GetPreviewTile();
}

namespace {

// The visible-channel mask with its top n bits set: n is the primary
// channel count, or the plane count when the mode has none.
UInt32 PrimaryChannelsMask(const CPrivateImageEngine& engine) {
  SInt32 n = engine.primaryChannelCount();
  if (n <= 0) n = engine.hiPlane() - engine.loPlane() + 1;
  if (n <= 0) return 0;
  if (n >= 32) return 0xFFFFFFFFu;
  return UInt32(SInt32(0x80000000u) >> (n - 1));
}

// Puts the engine's visible-channel mask back on the way out.
class VisibleChannelsKeeper {
public:
  explicit VisibleChannelsKeeper(CPrivateImageEngine& engine) : mEngine(engine), mMask(engine.visibleChannels()) {}
  ~VisibleChannelsKeeper() { mEngine.SetVisibleChannels(mMask); }
  VisibleChannelsKeeper(const VisibleChannelsKeeper&) = delete;
  VisibleChannelsKeeper& operator=(const VisibleChannelsKeeper&) = delete;

private:
  CPrivateImageEngine& mEngine;
  UInt32 mMask;
};

// Puts the engine's chequerboard size back on the way out.
class ChequerboardKeeper {
public:
  explicit ChequerboardKeeper(CPrivateImageEngine& engine) : mEngine(engine), mSize(engine.GetCheckerboardSize()) {}
  ~ChequerboardKeeper() { mEngine.SetCheckerboardSize(mSize); }
  ChequerboardKeeper(const ChequerboardKeeper&) = delete;
  ChequerboardKeeper& operator=(const ChequerboardKeeper&) = delete;

private:
  CPrivateImageEngine& mEngine;
  SInt32 mSize;
};

// QuickDraw's dither copy, and the options the palette's thumbnails are
// drawn with.
constexpr SInt16 kDitherCopy = 64;
constexpr UInt32 kPreviewDrawOptions = 0x10004;

}  // namespace

void CPrivateImageEngine::PrivateDrawLayerPreview(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where,
                                                  const CRegion*) {
  VisibleChannelsKeeper channels(*this);
  SetVisibleChannels(PrimaryChannelsMask(*this));
  ChequerboardKeeper keepChequerboard(*this);
  CTile* tile = GetLayerPreviewTile(id, CRect(0, 0, where.Height(), where.Width()));
  SetCheckerboardSize(4);
  if (tile) DrawTile(port, tile, where, kDitherCopy, false, kPreviewDrawOptions);
}

void CPrivateImageEngine::PrivatePreloadLayerPreview(const CLayerID& id, const CRect& where) {
  VisibleChannelsKeeper channels(*this);
  SetVisibleChannels(PrimaryChannelsMask(*this));
  GetLayerPreviewTile(id, where);
}

void CPrivateImageEngine::DrawCompositePreview(OpaqueGrafPtr* port, const CRect& rect, const CRegion*,
                                               SInt32 options) {
  VisibleChannelsKeeper channels(*this);
  SetVisibleChannels(PrimaryChannelsMask(*this));
  ChequerboardKeeper keepChequerboard(*this);
  SetCheckerboardSize(4);
  std::unique_ptr<CTile> tile(GetCompositePreviewTile(rect));
  if (tile) DrawTile(port, tile.get(), rect, kDitherCopy, false, UInt32(options) | kPreviewDrawOptions);
}
