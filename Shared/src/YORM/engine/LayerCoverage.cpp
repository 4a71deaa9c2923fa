// A layer's coverage of a tile: matte, user mask and opacity folded into
// the silo's transparency mask, one byte per pixel, before the layer (or an
// effect that depends on its shape) is joined.
#include <algorithm>
#include <cstring>

#include "channels/TImageEngineError.h"
#include "compositing/BlendInfo.h"
#include "compositing/BufferSilo.h"
#include "compositing/CompositingMasks.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/LayerFacts.h"
#include "engine/PixelDataService.h"
#include "foundation/Utilities.h"

using compositing::kNoOpacity;

namespace {

// Builds one coverage byte per pixel in the silo's transparency mask, using its user mask as a
// work area. GetMatteAndMask finds the part of the tile that the layer covers, decides how much
// opacity to fold in and hands over to GetMask or GetAdjustmentMask. Both read channels in
// coordinates relative to the channel's own bounds and write them relative to the covered
// rectangle. Opacity must enter the mask once, so each path either passes it to the merge or
// applies it afterwards. The pixel data service at the end offers these steps through the engine
// it holds.
CRect Relative(const CRect& r, const CRect& origin) {
  return CRect(r.top - origin.top, r.left - origin.left, r.bottom - origin.top, r.right - origin.left);
}

bool HasArea(const CRect& r) { return r.Width() > 0 && r.Height() > 0; }

// v * opacity / 255 truncated, unless the opacity is the no-opacity marker.
unsigned char Scaled(unsigned char v, SInt32 opacity) {
  // Tested before the clamp, which would turn the marker into an ordinary opacity.
  if (opacity == kNoOpacity) return v;
  const UInt32 o = static_cast<UInt32>(std::clamp<SInt32>(opacity, 0, 255));
  // A value of 200 at opacity 128 gives 25600 / 255 = 100.
  return static_cast<unsigned char>(v * o / 255u);
}

// The transparency mask (covered rows, silo layout) times the accumulated
// alpha of the same image pixels, times f: the dissolve coverage.
void DissolveCoverage(BufferSilo& silo, const BlendInfo& info, const CRect& covered, unsigned char f) {
  // Limited to the silo's size, so a larger covered rectangle cannot write outside the mask.
  const SInt32 rows = std::min<SInt32>(tolong(covered.Height()), silo.mHeight);
  const SInt32 cols = std::min<SInt32>(tolong(covered.Width()), silo.mWidth);
  const SInt32 dy = tolong(covered.top) - info.top, dx = tolong(covered.left) - info.left;
  // A covered area that starts above or left of the accumulated pixels has no alpha at that
  // position, and the mask is left unchanged.
  if (dy < 0 || dx < 0) return;
  for (SInt32 r = 0; r < rows; ++r) {
    unsigned char* m = silo.mTransparencyMask + static_cast<ptrdiff_t>(r) * silo.mRowBytes;
    const unsigned char* a = info.alpha + static_cast<ptrdiff_t>(dy + r) * info.alphaRowBytes + dx;
    // Each product is brought back to a byte before the next factor: a mask of 255 with alpha 128
    // and f 128 gives 128 and then 64.
    for (SInt32 c = 0; c < cols; ++c) m[c] = static_cast<unsigned char>((m[c] * UInt32(a[c]) / 255u) * f / 255u);
  }
}

}  // namespace

// Four blend modes get the marker instead of a number, so the mask built for them carries no layer
// opacity. The others get their opacity as a byte.
UInt32 CPrivateImageEngine::DecideOpacity(LayerIterator layer) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  switch (f.blendMode) {
    case 10:
    case 11:
    case 12:
    case 20:
      return kNoOpacity;
    default:
      return static_cast<UInt32>(render::OpacityByte(f.opacity));
  }
}

SInt32 CPrivateImageEngine::GetMatteAndMask(LayerIterator layer, const BlendInfo& info, const CRect& rect,
                                            CRect& covered, UInt32 flags) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  BufferSilo* silo = info.silo;
  CRect b = f.bounds;
  // An adjustment or dynamic fill without bounds of its own, or with a mask default of 255, also
  // acts outside its stored rectangle, so the engine's whole area is used.
  if (((flags & 1u) || f.dynamicFill) && (b.IsEmpty() || f.maskDefault == 255)) b = bounds();
  // Without overlap the result is no error, and flag 4 or 8 decides the fill, with 4 taking
  // precedence. With neither set the mask keeps its former content, so the caller has to go by
  // covered.
  if (!b.Intersects(rect, covered)) {
    if (flags & 4u)
      silo->ClearTransparencyMask(0);
    else if (flags & 8u)
      silo->ClearTransparencyMask(255);
    return kIENoError;
  }
  // Without flag 2 the opacity stays at 255 and the mask describes the shape alone.
  const SInt32 opacity = (flags & 2u) ? static_cast<SInt32>(DecideOpacity(layer)) : 255;
  if (!f.imageLayer) {
    LOGPROC("called when non-image layer");
    return kIEGetMatteAndMaskForNonImageLayer;
  }
  if (flags & 1u) return GetAdjustmentMask(layer, info, covered, opacity);
  return GetMask(layer, silo, covered, opacity);
}

SInt32 CPrivateImageEngine::GetMask(LayerIterator layer, BufferSilo* silo, const CRect& covered,
                                    SInt32 opacity) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  // A hidden, absent or empty user mask is ignored, and the matte and opacity alone decide.
  const bool maskShown = f.userMaskVisible && f.userMask >= 0 && HasArea(f.userMaskBounds);
  SInt32 code = kIENoError;
  if (f.matte >= 0) {
    code = ScratchObj::GetChannelFromRect(silo->mTransparencyMask, silo->mPlaneBytes, Relative(covered, f.bounds),
                                          silo->mRowBytes, f.matte);
    if (code != kIENoError) {
      LOGPROC("GetChannelFromRect failed[%d]", static_cast<int>(code));
      return code;
    }
  } else if (maskShown) {
    // A layer without transparency channel is opaque over its bounds: its
    // user mask alone shapes it (some writers leave that channel out of
    // layers that have a mask).
    silo->ClearTransparencyMask(255);
  } else {
    // With neither matte nor mask the coverage is one constant that already includes the opacity,
    // hence the early return. The marker becomes 255 here.
    silo->ClearTransparencyMask(opacity == kNoOpacity ? 255 : static_cast<unsigned char>(std::clamp(opacity, 0, 255)));
    return kIENoError;
  }
  if (maskShown) {
    CRect inside;
    if (covered.Intersects(f.userMaskBounds, inside)) {
      // The whole work area takes the default first, because the read below fills only the part
      // that the mask reaches.
      silo->ClearUserMask(f.maskDefault);
      // Bytes from the start of the mask to the first pixel read: 4 rows down and 3 columns in at
      // 64 bytes per row is 259. The capacity passed on shrinks by the same amount.
      const SInt32 offset =
          tolong(inside.top - covered.top) * silo->mRowBytes + tolong(inside.left - covered.left);
      code = ScratchObj::GetChannelFromRect(silo->mUserMask + offset, silo->mPlaneBytes - offset,
                                            Relative(inside, f.userMaskBounds), silo->mRowBytes, f.userMask);
      if (code != kIENoError) {
        LOGPROC("Error %d fetching the usermask", static_cast<int>(code));
        return code;
      }
      // The merge receives the opacity too, so the function returns here and does not reach the
      // final opacity step, which would apply it twice.
      compositing::mergemasks(silo->mUserMask, silo->mTransparencyMask, opacity, silo->mPlaneBytes);
      return kIENoError;
    }
    // The mask does not reach the covered pixels: its default colour
    // stands for it there, as where it is read.
    if (f.maskDefault == 0) {
      silo->ClearTransparencyMask(0);
      return kIENoError;
    }
    // A default of 255 changes nothing and falls through to the opacity step; values in between
    // still have to be multiplied in.
    if (f.maskDefault != 255) {
      silo->ClearUserMask(f.maskDefault);
      compositing::mergemasks(silo->mUserMask, silo->mTransparencyMask, opacity, silo->mPlaneBytes);
      return kIENoError;
    }
  }
  if (opacity != 255 && opacity != kNoOpacity) silo->ApplyOpacityToTransparencyMask(opacity);
  return kIENoError;
}

SInt32 CPrivateImageEngine::GetAdjustmentMask(LayerIterator layer, const BlendInfo& info, const CRect& covered,
                                              SInt32 opacity) const {
  const render::LayerFacts f = render::ReadLayerFacts(**layer);
  BufferSilo* silo = info.silo;
  const unsigned char c = f.maskDefault;
  const bool dissolve = f.blendMode == 9 && info.alpha != nullptr;
  const unsigned char factor = opacity == 255 ? c : Scaled(c, opacity);
  // Without a usable mask area the default stands for the whole tile, already scaled by the
  // opacity.
  if (!f.userMaskVisible || !HasArea(f.userMaskBounds)) {
    silo->ClearTransparencyMask(Scaled(c, opacity));
    return kIENoError;
  }
  // Laid down before the channel is read, so pixels beyond the mask's bounds keep the default.
  silo->ClearTransparencyMask(c);
  if (f.userMask < 0) {
    silo->ClearTransparencyMask(Scaled(c, opacity));
    return kIENoError;
  }
  CRect inside;
  if (covered.Intersects(f.userMaskBounds, inside)) {
    const SInt32 offset = tolong(inside.top - covered.top) * silo->mRowBytes + tolong(inside.left - covered.left);
    const SInt32 code = ScratchObj::GetChannelFromRect(silo->mTransparencyMask + offset, silo->mPlaneBytes - offset,
                                                       Relative(inside, f.userMaskBounds), silo->mRowBytes,
                                                       f.userMask);
    if (code != kIENoError) return code;
    if (dissolve)
      DissolveCoverage(*silo, info, covered, factor);
    else if (opacity != 255 && opacity != kNoOpacity)
      silo->ApplyOpacityToTransparencyMask(opacity);
    return kIENoError;
  }
  if (dissolve)
    DissolveCoverage(*silo, info, covered, factor);
  else if (opacity != 255 && opacity != kNoOpacity)
    silo->ClearTransparencyMask(Scaled(c, opacity));
  return kIENoError;
}

// ---- The engine's pixel data service ----

SInt32 LayerPixelDataService::GetChannelFromRect(const BufferSilo* silo, unsigned char* dst, SInt32 dstBytes, SInt32 x,
                                                 SInt32 y, const CRect& rect, SInt32 dstRowBytes, SInt32 key,
                                                 CRect* placed) const {
  // The placement is reported before the size test, so the caller gets it even for an empty
  // rectangle, when nothing is read.
  CalcFinalBounds(silo, rect, x, y, placed);
  if (rect.Width() <= 0 || rect.Height() <= 0 || dstBytes <= 0) return kIENoError;
  return mEngine->ScratchObj::GetChannelFromRect(dst, dstBytes, rect, dstRowBytes, key);
}

SInt32 LayerPixelDataService::GetMatteAndMask(LayerIterator layer, const BlendInfo& info, const CRect& rect,
                                              CRect& covered, UInt32 flags) const {
  return mEngine->GetMatteAndMask(layer, info, rect, covered, flags);
}

SInt32 LayerPixelDataService::UpdateOpacityMap(LayerIterator layer, const BlendInfo& info, const CRect& rect,
                                               bool applyOpacity) const {
  return mEngine->UpdateOpacityMap(layer, info, rect, applyOpacity);
}

SInt32 LayerPixelDataService::CalcFinalBounds(const BufferSilo*, const CRect& rect, SInt32 x, SInt32 y,
                                              CRect* placed) const {
  // Keeps the size and moves the top left corner to (x, y): a rectangle 30 wide and 20 high at x
  // 5, y 7 becomes top 7, left 5, bottom 27, right 35.
  if (placed) *placed = CRect(y, x, y + rect.Height(), x + rect.Width());
  return kIENoError;
}
