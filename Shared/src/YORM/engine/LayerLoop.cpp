// The layer compositing loop: every visible layer of the engine, bottom
// first, joined into the planes of one output tile together with the tile's
// accumulated alpha; clipping groups composited as one layer; the opacity
// map's accumulation.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "channels/TImageEngineError.h"
#include "compositing/BlendInfo.h"
#include "compositing/BufferSilo.h"
#include "compositing/CompositingMasks.h"
#include "engine/CAliasLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/EffectBurnIn.h"
#include "engine/LayerFacts.h"
#include "engine/PixelDataService.h"
#include "foundation/Utilities.h"

using render::LayerFacts;
using render::ReadLayerFacts;

namespace {

// The 32-bit word with its top n bits set.
UInt32 PrimaryMask(SInt32 n) {
  // A count of zero or less gives an empty mask and also keeps the shift below from getting a
  // negative count, which C++ leaves undefined.
  if (n <= 0) return 0;
  // A shift by 32 or more of a 32-bit word is undefined as well, so a full mask is returned
  // directly. Between the two limits, n = 3 shifts to 0x1FFFFFFF and its complement is 0xE0000000.
  if (n >= 32) return 0xFFFFFFFFu;
  return ~(0xFFFFFFFFu >> n);
}

// Source and destination records placed over a rectangle given in
// tile-relative pixels.
void Place(BlendInfo& record, const CRect& placed) {
  record.top = tolong(placed.top);
  record.left = tolong(placed.left);
  record.width = static_cast<UInt16>(static_cast<SInt32>(placed.Width()));
  // Both edges are rounded before they are subtracted, so the height counts whole rows between
  // rounded edges: 2.4 to 7.6 gives 8 - 2 = 6. The 16-bit cast means a placed rectangle has to
  // stay under 65536 pixels each way.
  record.height = static_cast<UInt16>(static_cast<SInt32>(placed.bottom + 0.5) - static_cast<SInt32>(placed.top + 0.5));
  // The far edges come from the stored whole sizes and not from the rectangle, so right - left and
  // width agree even where the rectangle had fractions.
  record.right = record.left + record.width;
  record.bottom = record.top + record.height;
}

// Hands the composite so far (its primary planes) and the accumulated
// alpha of the tile to a sampling layer, packed as it reads them: rows of
// the tile's width, planes one after another.
void FeedSampler(CLayerSampler& sampler, const CRect& tile, const BlendBufferFields& out, const BlendInfo& first,
                 SInt32 primaries) {
  const SInt32 w = out.width, h = out.height;
  if (w <= 0 || h <= 0 || !out.buffer) return;
  // Between one and four planes are handed over, whatever the mode's primary channel count is.
  const SInt32 planes = std::max<SInt32>(std::min<SInt32>(primaries, 4), 1);
  std::vector<unsigned char> composite(size_t(w) * size_t(h) * size_t(planes));
  // The coverage starts fully painted, so a tile without an alpha plane counts as painted
  // everywhere.
  std::vector<unsigned char> painted(size_t(w) * size_t(h), 255);
  // The copy goes row by row because the output's rows and planes may be spaced wider than the
  // tile, while the sampler gets them packed. With w = 100 and h = 50, row 2 of plane 1 lands at
  // (50 + 2) * 100 = 5200.
  for (SInt32 p = 0; p < planes; ++p)
    for (SInt32 y = 0; y < h; ++y)
      std::memcpy(&composite[(size_t(p) * size_t(h) + size_t(y)) * size_t(w)],
                  out.buffer + static_cast<ptrdiff_t>(p) * out.planeBytes + static_cast<ptrdiff_t>(y) * out.rowBytes,
                  size_t(w));
  if (first.alpha)
    for (SInt32 y = 0; y < h; ++y)
      std::memcpy(&painted[size_t(y) * size_t(w)], first.alpha + static_cast<ptrdiff_t>(y) * first.alphaRowBytes,
                  size_t(w));
  // The rectangle is rebuilt from the output's whole width and height, so it describes exactly the
  // bytes in the two vectors. Both vectors go away when this function returns.
  const CRect area(tile.top, tile.left, tile.top + h, tile.left + w);
  sampler.UpdateSamples(composite.data(), area, painted.data(), area);
}

}  // namespace

// Lays the background, then walks the layers once. For a layer to be drawn, its coverage is first
// made in the silo's transparency mask, the outer effects are burned into the output, and
// BlendTile or GroupTile then joins the content using that mask. The silo is shared by these
// steps, so their order matters. A coverage error does not end the walk; the latest such code is
// returned.
SInt32 CPrivateImageEngine::BlendLayers(const CRect& tile, BlendBufferFields& out, BlendInfo& first,
                                        BlendInfo& second, const IPixelDataService* service) const {
  const SInt32 primaries = primaryChannelCount();
  BufferSilo* silo = first.silo;
  const size_t planeRows = static_cast<size_t>(out.rowBytes) * out.height;
  const size_t alphaRows = static_cast<size_t>(first.alphaRowBytes) * out.height;

  // Background.
  if (GetBackgroundTransparent()) {
    // A transparent background is zero in colour and in alpha, so the first layer is joined onto
    // nothing painted.
    for (SInt32 p = 0; p < primaries; ++p) std::memset(out.buffer + static_cast<ptrdiff_t>(p) * out.planeBytes, 0, planeRows);
    if (first.alpha) std::memset(first.alpha, 0, alphaRows);
  } else {
    if (GetWhiteBackground()) {
      for (SInt32 p = 0; p < primaries; ++p)
        std::memset(out.buffer + static_cast<ptrdiff_t>(p) * out.planeBytes, 255, planeRows);
    } else {
      // The colour's sample of each plane, then the output's rows of each
      // plane: the output may be some rows of a larger tile, whose planes
      // reach past its last row.
      unsigned char sample[4] = {0, 0, 0, 0};
      SetPlanarBufferToBackgroundColor(sample, 1);
      // The sample array holds four bytes, which is why the loop has a second limit.
      for (SInt32 p = 0; p < primaries && p < 4; ++p)
        std::memset(out.buffer + static_cast<ptrdiff_t>(p) * out.planeBytes, sample[p], planeRows);
    }
    // An opaque background counts as painted everywhere, so the accumulated alpha starts at its
    // maximum.
    if (first.alpha) std::memset(first.alpha, 255, alphaRows);
  }

  const UInt32 primaryMask = PrimaryMask(primaries);
  // The last argument of the service's GetMatteAndMask is a sum of flags: 2 asks for coverage with
  // the opacity already folded in, 1 is passed for adjustment layers. An adjustment layer with
  // precalculated opacity thus passes 1 + 2 = 3.
  const UInt32 precalc = IsOpacityPrecalcedInAlphaBeforeBlending() ? 2u : 0u;
  const LayerList& layers = Layers();
  const auto end = layers.cend();
  SInt32 answer = kIENoError;

  // Passes over the layers after `from` that are clipped to it.
  auto afterGroup = [&](LayerIterator from) {
    // With a base at position 2, clipped layers at 3 and 4 and an ordinary layer at 5, the answer
    // for 2 is 5. Without clipped layers it is simply the next layer.
    LayerIterator next = std::next(from);
    while (next != end && ReadLayerFacts(**next).groupWithPrevious) ++next;
    return next;
  };

  for (LayerIterator it = layers.cbegin(); it != end;) {
    LayerIterator next = std::next(it);
    const LayerFacts f = ReadLayerFacts(**it);
    // A sampling layer sees the composite of the layers below it, where
    // anything has been painted; the layers above it are not composited.
    if (f.sample) {
      // The flag ends the walk, while the cast merely decides whether there is a sampler to feed.
      // An error met by a lower layer is still reported.
      if (auto* sampler = dynamic_cast<CLayerSampler*>(*it)) FeedSampler(*sampler, tile, out, first, primaries);
      return answer;
    }
    const bool adjustment = f.imageLayer && f.adjustment;
    CRect layerBounds = f.bounds;
    // An adjustment or fill layer without bounds of its own applies to the whole image. Left
    // empty, its rectangle would fail the intersection test further down and the layer would be
    // dropped.
    if ((adjustment || f.dynamicFill) && layerBounds.IsEmpty()) layerBounds = bounds();

    if (!f.visible) {
      // Hiding a base also hides the layers clipped to it, so the walk jumps past the group. An
      // adjustment layer is not treated as a base in this loop, so it alone is skipped.
      it = adjustment ? next : afterGroup(it);
      continue;
    }
    // Set before the coverage calls and the burns, because those take these records and would
    // otherwise see the previous layer's opacities.
    first.opacity = second.opacity = render::OpacityByte(f.opacity);
    first.fillOpacity = second.fillOpacity = f.fillOpacity;

    CRect covered;
    SInt32 code = kIENoError;
    if (EffectsOn()) {
      bool cleared = false;
      // The inner shadow's 255 wins when a layer also has an inner glow. The fill with 0 alone
      // counts as cleared, which decides whether the outer shadow's call below adds the flag 4.
      if (f.innerShadow) {
        silo->ClearTransparencyMask(255);
      } else if (f.innerGlow || f.overEffectsVisible) {
        silo->ClearTransparencyMask(0);
        cleared = true;
      }
      if (f.underEffectsVisible) {
        const UInt32 kind = adjustment ? 1u : 0u;
        // An outer effect whose coverage cannot be had is left out; the
        // layer itself and the layers above are still composited.
        bool haveCoverage = false;
        if (f.outerShadow) {
          code = service->GetMatteAndMask(it, first, tile, covered, kind + (cleared ? 0u : 4u));
          if (code == kIENoError) {
            haveCoverage = true;
            effectburnin::Burn_OuterShadow(*this, it, out, first.alpha, silo->mTransparencyMask, silo->mRowBytes);
          } else {
            answer = code;
          }
        }
        if (f.outerGlow) {
          // The glow reuses the coverage made for the shadow and asks for its own when the layer
          // has no shadow or the shadow's call failed.
          if (!haveCoverage) code = service->GetMatteAndMask(it, first, tile, covered, kind);
          if (haveCoverage || code == kIENoError)
            effectburnin::Burn_OuterGlow(*this, it, out, first.alpha, silo->mTransparencyMask, silo->mRowBytes);
          else
            answer = code;
        }
        // The content's coverage is made afresh, now with the precalculated opacity flag that the
        // outer effects' calls leave out. Its code replaces theirs, so a failed shadow or glow
        // lives on in answer while the check after these branches concerns the content itself.
        code = service->GetMatteAndMask(it, first, tile, covered, kind + precalc);
        if (code == kIENoError && f.bevel)
          effectburnin::Burn_UnderBevel(*this, it, out, first.alpha, static_cast<UInt32>(second.opacity));
      } else {
        code = service->GetMatteAndMask(it, first, tile, covered, (adjustment ? 1u : 0u) + precalc);
      }
    } else {
      // With effects off a dynamic fill passes the flag 1 as an adjustment layer does.
      code = service->GetMatteAndMask(it, first, tile, covered, ((adjustment || f.dynamicFill) ? 1u : 0u) + precalc);
    }
    if (code != kIENoError) {
      // The content's coverage could not be had: the layer is left out (its
      // clipped layers then composite as ordinary layers).
      answer = code;
      LOGPROC("GetMatteAndMask returned ieError %d", static_cast<int>(code));
      it = next;
      continue;
    }

    // A mask default of 255 means the adjustment also acts outside its mask's rectangle, so the
    // whole tile is covered whatever the layer's bounds are.
    if (adjustment && f.maskDefault == 255) {
      covered = tile;
    } else if (!layerBounds.Intersects(tile, covered)) {
      // The clipped layers show only where their base does, so a base that misses the tile takes
      // them along.
      it = afterGroup(it);
      continue;
    }
    // The same area is now expressed twice: local counts from the layer's corner, x and y from the
    // tile's. A layer from column 100 to 300 on a tile from 80 to 180 is covered from 100 to 180,
    // giving local columns 0 to 80 and x = 20.
    CRect local(covered.top - layerBounds.top, covered.left - layerBounds.left, covered.bottom - layerBounds.top,
                covered.right - layerBounds.left);
    const SInt32 x = tolong(covered.left - tile.left), y = tolong(covered.top - tile.top);

    // When the content is hidden, the outer effects burned above stay in the output and the
    // layer's own pixels are not joined.
    if (f.contentVisible) {
      if (!adjustment && next != end && ReadLayerFacts(**next).groupWithPrevious) {
        // GroupTile consumes the base and its clipped layers and returns where to go on, so the
        // step to next at the bottom must be skipped; otherwise clipped layers would be drawn a
        // second time.
        it = GroupTile(it, end, x, y, local, covered, out, first, second, service, primaryMask);
        continue;
      }
      // A spot layer is not joined into the output, nor is an ordinary one while none of the
      // primary channels is visible. Adjustment layers are joined in either case. With three
      // primaries the test looks at the bits 0xE0000000.
      if (f.spot) {
        silo->ColorBuffer(0, 255);
      } else if (adjustment || (visibleChannels() & primaryMask) != 0) {
        BlendTile(it, x, y, local, out, first, second, service, adjustment);
      } else {
        silo->ColorBuffer(0, 255);
      }
    }
    it = next;
  }
  return answer;
}

// Reads the layer's channels into the silo, burns the inner effects and the bevel into that copy,
// and joins the copy with the output. The silo's transparency mask must already hold this layer's
// coverage, as BlendLayers leaves it.
SInt32 CPrivateImageEngine::BlendTile(LayerIterator layer, SInt32 x, SInt32 y, const CRect& local,
                                      BlendBufferFields& out, const BlendInfo& first, const BlendInfo& second,
                                      const IPixelDataService* service, bool adjustment) const {
  const LayerFacts f = ReadLayerFacts(**layer);
  BufferSilo* silo = first.silo;
  // Working copies: the buffers and rectangles set below must not leak into the caller's records,
  // which serve the following layers too.
  BlendInfo source = first;
  BlendInfo destination = second;
  CRect placed;
  if (adjustment) {
    // An adjustment layer has no channels read here, so the placed rectangle, which otherwise
    // comes with the channel read, is computed separately.
    service->CalcFinalBounds(silo, local, x, y, &placed);
  } else {
    const SInt32 primaries = primaryChannelCount();
    for (SInt32 c = 0; c < primaries; ++c) {
      const SInt32 code = service->GetChannelFromRect(silo, silo->GetChannelBuffer(c), silo->mPlaneBytes, x, y, local,
                                                      silo->mRowBytes, (**layer)[c], &placed);
      // The output is written after the last plane has been read, so a failed read leaves it as
      // this call found it.
      if (code != kIENoError) return code;
    }
  }
  // The layer's channels lie in the silo, in its geometry.
  source.buffer = silo->GetChannelBuffer(0);
  source.rowBytes = silo->mRowBytes;
  source.planeBytes = silo->mPlaneBytes;
  source.bytes = silo->mChannelBytes;
  source.opacity = render::OpacityByte(f.opacity);
  source.fillOpacity = f.fillOpacity;

  if (EffectsOn() && f.overEffectsVisible && (f.innerGlow || f.innerShadow || f.bevel)) {
    CRect inside;
    const CRect outRect(out.top, out.left, out.bottom, out.right);
    f.bounds.Intersects(outRect, inside);
    // The burns work over the part of the layer inside the output. This rectangle is temporary:
    // Place overwrites it before the join.
    source.top = tolong(inside.top);
    source.left = tolong(inside.left);
    source.bottom = tolong(inside.bottom);
    source.right = tolong(inside.right);
    CRect covered;
    bool made = false;
    auto coverage = [&]() {
      // Coverage is made for the first effect that needs it and shared by the later ones; after a
      // failure the next effect tries again. The flags are 0 here, so the opacity is not folded
      // in.
      if (!made) made = service->GetMatteAndMask(layer, source, inside, covered, 0) == kIENoError;
      return made;
    };
    if (f.innerGlow && coverage()) effectburnin::Burn_InnerGlow(*this, layer, source);
    if (f.innerShadow && coverage())
      effectburnin::Burn_InnerShadow(*this, layer, source, source.alpha, silo->mTransparencyMask, silo->mRowBytes);
    if (f.bevel && coverage())
      effectburnin::Burn_OverBevel(*this, layer, source, source.alpha, static_cast<UInt32>(destination.opacity),
                                   silo->mTransparencyMask, silo->mRowBytes);
    // The burns used the mask: the content's coverage with the opacity
    // goes back in before the join.
    CRect again;
    if (service->GetMatteAndMask(layer, first, inside, again, 2) != kIENoError) return kIENoError;
  }

  Place(source, placed);
  // The offset leads to the placed corner within the first plane: with 256-byte rows, top 3 and
  // left 20 it is 788. The other planes need no offset of their own because planeBytes is
  // unchanged.
  const SInt32 offset = out.rowBytes * source.top + source.left;
  destination.buffer = out.buffer + offset;
  // The byte count shrinks by the same offset, so it still ends where the output buffer ends.
  destination.bytes = out.bytes - offset;
  destination.rowBytes = out.rowBytes;
  destination.planeBytes = out.planeBytes;
  // The last argument lets the join widen the accumulated alpha. An adjustment layer adds no
  // coverage, and over an opaque background the alpha already stands at 255.
  render::JoinLayer(**layer, f, source, destination, silo->mTransparencyMask,
                    adjustment ? false : GetBackgroundTransparent());
  return kIENoError;
}

// Builds the group inside the silo: the base's channels first, then each visible clipped layer
// joined onto them by BlendGroupedTile, and at the end the result joined once with the output. The
// silo's mask must hold the base's coverage on entry. Returns the layer at which BlendLayers goes
// on.
CPrivateImageEngine::LayerIterator CPrivateImageEngine::GroupTile(LayerIterator base, LayerIterator end, SInt32 x,
                                                                  SInt32 y, const CRect& local, const CRect& covered,
                                                                  BlendBufferFields& out, BlendInfo& group,
                                                                  BlendInfo& target, const IPixelDataService* service,
                                                                  UInt32 channelMask) const {
  BufferSilo* silo = group.silo;
  const SInt32 primaries = primaryChannelCount();
  CRect placed;
  for (SInt32 p = 0; p < primaries; ++p) {
    const SInt32 code = service->GetChannelFromRect(silo, silo->GetChannelBuffer(p), silo->mPlaneBytes, x, y, local,
                                                    silo->mRowBytes, (**base)[p], &placed);
    // Nothing has been joined yet, so the walk simply continues with the layer after the base.
    if (code != kIENoError) return std::next(base);
  }
  // The group is built in the silo's geometry: the base's pixels in the
  // channel buffer, its coverage (the transparency mask) as the group's
  // accumulated alpha, the clipped layers' pixels in the secondary buffer.
  BlendInfo groupRecord = group;
  BlendInfo targetRecord = target;
  groupRecord.alpha = silo->mTransparencyMask;
  groupRecord.alphaRowBytes = silo->mRowBytes;
  groupRecord.alphaBounds = CRect(0, 0, silo->mHeight, silo->mWidth);
  groupRecord.buffer = silo->GetChannelBuffer(0);
  groupRecord.rowBytes = silo->mRowBytes;
  groupRecord.planeBytes = silo->mPlaneBytes;

  groupRecord.top = tolong(covered.top);
  groupRecord.left = tolong(covered.left);
  // Each clipped layer's own coverage is made in the margin plane, which is
  // the current mask while it is joined; the base's coverage stays aside.
  unsigned char* const baseMask = silo->mTransparencyMask;
  // The mask pointer belongs to the shared silo. The destructor puts it back on an exception too,
  // so that later layers do not write their coverage into the margin plane.
  struct Restore {
    BufferSilo* silo;
    unsigned char* mask;
    ~Restore() { silo->mTransparencyMask = mask; }
  } restore{silo, baseMask};
  const CRect groupRect(covered.top, covered.left, covered.bottom, covered.right);
  LayerIterator it = std::next(base);
  for (; it != end; ++it) {
    const LayerFacts f = ReadLayerFacts(**it);
    // Tested before visibility, so an unclipped layer ends the group even when it is hidden, while
    // a hidden clipped layer is passed over and the group goes on.
    if (!f.groupWithPrevious) break;
    if (!f.visible) continue;
    const bool a = f.imageLayer && f.adjustment;
    const bool fill = f.imageLayer && f.dynamicFill;
    CRect b = f.bounds;
    // A mask default of 255 makes the adjustment or fill act beyond its own rectangle, so it gets
    // the image's bounds just as one without bounds does.
    if ((a || fill) && (b.IsEmpty() || f.maskDefault == 255)) b = bounds();
    CRect inside;
    if (!b.Intersects(groupRect, inside)) continue;
    silo->mTransparencyMask = silo->mMarginMask;
    CRect got;
    // Clipped layers ask for their opacity inside the coverage whatever the engine's
    // precalculation setting is; 3 is that flag plus the one for adjustments.
    SInt32 code = service->GetMatteAndMask(it, groupRecord, groupRect, got, a ? 3u : 2u);
    if (code == kIENoError && (a || (channelMask & visibleChannels()) != 0)) {
      // As in BlendLayers, the area is given from the layer's corner, but x and y count from the
      // group's rectangle, because the destination is the silo and not the tile.
      const CRect r(inside.top - b.top, inside.left - b.left, inside.bottom - b.top, inside.right - b.left);
      code = BlendGroupedTile(it, tolong(inside.left - groupRect.left), tolong(inside.top - groupRect.top), r,
                              groupRecord, targetRecord, service, a);
    }
    // Put back before the error is tested, since the final join also runs after a break and needs
    // the base's coverage.
    silo->mTransparencyMask = baseMask;
    if (code != kIENoError) break;
  }

  // The group as one layer with the base's mode, ranges and opacities.
  const LayerFacts baseFacts = ReadLayerFacts(**base);
  // Starts from the caller's record and not from groupRecord: here the accumulated alpha must be
  // the tile's again, not the base's coverage.
  BlendInfo finalGroup = group;
  finalGroup.opacity = render::OpacityByte(baseFacts.opacity);
  finalGroup.fillOpacity = baseFacts.fillOpacity;
  finalGroup.buffer = silo->GetChannelBuffer(0);
  finalGroup.rowBytes = silo->mRowBytes;
  finalGroup.planeBytes = silo->mPlaneBytes;
  finalGroup.bytes = silo->mChannelBytes;
  Place(finalGroup, placed);
  BlendInfo finalTarget = target;
  const SInt32 offset = finalGroup.left + finalGroup.top * out.rowBytes;
  finalTarget.buffer = out.buffer + offset;
  finalTarget.bytes = out.bytes - offset;
  finalTarget.rowBytes = out.rowBytes;
  finalTarget.planeBytes = out.planeBytes;
  render::JoinLayer(**base, baseFacts, finalGroup, finalTarget, silo->mTransparencyMask, GetBackgroundTransparent());
  return it;
}

// The counterpart of BlendTile for a clipped layer: its channels go to the secondary buffer and
// are joined onto the group in the silo's channel buffer. GroupTile must have made the layer's
// coverage the current mask beforehand.
SInt32 CPrivateImageEngine::BlendGroupedTile(LayerIterator layer, SInt32 x, SInt32 y, const CRect& local,
                                             BlendInfo& group, BlendInfo& target, const IPixelDataService* service,
                                             bool adjustment) const {
  const LayerFacts f = ReadLayerFacts(**layer);
  BufferSilo* silo = group.silo;
  CRect placed;
  if (adjustment) {
    service->CalcFinalBounds(silo, local, x, y, &placed);
  } else {
    const SInt32 primaries = primaryChannelCount();
    for (SInt32 q = 0; q < primaries; ++q) {
      const SInt32 code = service->GetChannelFromRect(silo, silo->GetSecondaryChannelBuffer(q), silo->mPlaneBytes, x,
                                                      y, local, silo->mRowBytes, (**layer)[q], &placed);
      if (code != kIENoError) return code;
    }
  }
  // The copy brings along the group's alpha, which is the base's coverage; the layer's own
  // coverage reaches the join through the silo's mask.
  BlendInfo source = group;
  source.buffer = silo->GetSecondaryChannelBuffer(0);
  // Marked after the reads that can return early, so a failed read does not leave the mark set.
  // ClearBusy below must stay paired with it.
  silo->SetBusy(1);
  source.opacity = render::OpacityByte(f.opacity);
  source.fillOpacity = f.fillOpacity;
  Place(source, placed);
  BlendInfo destination = target;
  // Rows are counted in the silo's row bytes because the destination lies in the silo; the output
  // tile's spacing plays no part until the final join.
  const SInt32 offset = source.left + source.top * silo->mRowBytes;
  destination.buffer = silo->GetChannelBuffer(0) + offset;
  destination.rowBytes = silo->mRowBytes;
  destination.planeBytes = silo->mPlaneBytes;
  destination.bytes = silo->mChannelBytes - offset;
  // The clipped layer's coverage is the current mask; the group's alpha
  // (the base's coverage) is not widened by it: clipped layers show only
  // where the base does.
  render::JoinLayer(**layer, f, source, destination, silo->mTransparencyMask, false);
  silo->ClearBusy(1);
  return kIENoError;
}

// Adds the coverage in the silo's mask to the accumulated alpha where the given rectangle meets
// the record's. No overlap is not an error and changes nothing.
SInt32 CPrivateImageEngine::UpdateOpacityMap(LayerIterator layer, const BlendInfo& info, const CRect& rect,
                                             bool applyOpacity) const {
  const LayerFacts f = ReadLayerFacts(**layer);
  // Layers of mode 9 leave the accumulated alpha untouched.
  if (f.blendMode == 9) return kIENoError;
  const CRect recordRect(info.top, info.left, info.bottom, info.right);
  CRect inside;
  if (!rect.Intersects(recordRect, inside)) return kIENoError;
  const SInt32 width = static_cast<SInt32>(inside.right - inside.left + 0.5);
  const SInt32 height = static_cast<SInt32>(inside.bottom - inside.top + 0.5);
  BufferSilo* silo = info.silo;
  unsigned char* alpha = info.alpha + tolong(inside.top) * info.alphaRowBytes + tolong(inside.left);
  const SInt32 opacity = render::OpacityByte(f.opacity);
  // Modes 10 to 12 use the truncating update and apply the opacity whatever applyOpacity says.
  switch (f.blendMode) {
    case 10:
    case 11:
    case 12:
      compositing::UpdateAccumulatedAlphaTruncated(width, height, silo->mTransparencyMask, alpha, silo->mRowBytes,
                                                   static_cast<UInt32>(opacity));
      break;
    default:
      // Pass false when the mask already contains the opacity, or it would count twice: a full 255
      // at opacity 128 would come down to about 64 instead of 128.
      if (applyOpacity)
        compositing::UpdateAccumulatedAlpha_withOpacity(width, height, silo->mTransparencyMask, alpha,
                                                        silo->mRowBytes, static_cast<UInt32>(opacity));
      else
        compositing::UpdateAccumulatedAlpha(width, height, silo->mTransparencyMask, alpha, silo->mRowBytes);
  }
  return kIENoError;
}
