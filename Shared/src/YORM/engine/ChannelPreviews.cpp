// Views of single channels for a port: one channel of the composite shown
// as grey, and a layer's matte or mask drawn as a grey picture scaled into
// a rectangle (with the layer's clipping path over the mask).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/CAdjustmentLayer.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CRegion.h"
#include "foundation/DrawingGuards.h"
#include "paths/CPath.h"
#include "pixels/CTile.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"

namespace {

constexpr SInt16 kDitherCopy = 64;
constexpr UInt32 kPreviewDrawOptions = 0x10004;
// The system's 256-level grey ramp (entry 0 white, 255 black).
constexpr SInt16 kGreyRampTable = 40;

// Bit of channel i in a visible-channel mask (channel 0 is the top bit).
bool ChannelShown(UInt32 mask, SInt32 i) { return i >= 0 && i < 32 && (mask & (0x80000000u >> i)) != 0; }

// Saves the visible-channel mask when constructed and puts it back in its destructor, so a caller
// can change which channels show and still restore them on an early return or an exception.
class VisibleMaskKeeper {
public:
  explicit VisibleMaskKeeper(CPrivateImageEngine& engine) : mEngine(engine), mMask(engine.visibleChannels()) {}
  ~VisibleMaskKeeper() { mEngine.SetVisibleChannels(mMask); }
  // Copying is barred because a second keeper would write the saved mask back a second time, at a
  // moment of its own.
  VisibleMaskKeeper(const VisibleMaskKeeper&) = delete;
  VisibleMaskKeeper& operator=(const VisibleMaskKeeper&) = delete;

private:
  CPrivateImageEngine& mEngine;
  UInt32 mMask;
};

// An offscreen picture of the destination's size, freed on the way out.
struct OffscreenPicture {
  // Null means there is nothing to dispose. NewGWorld writes straight into this field, so
  // ownership starts as soon as the call succeeds.
  GWorldPtr world = nullptr;
  ~OffscreenPicture() {
    if (world) DisposeGWorld(world);
  }
};

// Copies a picture into the port's rectangle with black foreground and
// white background, the port's own colours put back after.
void CopyToPort(GWorldPtr picture, OpaqueGrafPtr* port, const Rect& source, const Rect& destination,
                const CRegion* clip) {
  CSaveGWorld saved;
  // The port must be current before the colours are read, since the QuickDraw colour calls act on
  // the current port. CopyBits tints its result with those colours, hence plain black and white
  // during the copy.
  SetGWorld(port, nullptr);
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  ForeColor(blackColor);
  BackColor(whiteColor);
  // Without a clip region the mask is null, and CopyBits then fills the whole destination
  // rectangle.
  RgnHandle mask = clip ? static_cast<RgnHandle>(*clip) : nullptr;
  CopyBits(GetPortBitMapForCopyBits(picture), GetPortBitMapForCopyBits(port), &source, &destination, srcCopy,
           mask);
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

}  // namespace

// Renders the composite, then spreads the first visible primary channel over the colour planes of
// a copy. The caller owns the returned tile; null means the composite could not be made.
CTile* CPrivateImageEngine::GetCompositeChannelPreviewTile(const CRect& size) const {
  std::unique_ptr<CTile> composite(GetCompositePreviewTile(size));
  if (!composite) return nullptr;
  auto out = std::make_unique<CTile>(composite->info(), nullptr);
  std::memcpy(out->buffer(), composite->buffer(), size_t(composite->bytes()));

  const UInt32 mask = visibleChannels();
  const SInt32 primaries = primaryChannelCount();
  SInt32 shown = -1;
  // Stops at the lowest visible index: a mask of 0x60000000 shows channels 1 and 2, and channel 1
  // is taken.
  for (SInt32 i = 0; i < primaries && shown < 0; ++i)
    if (ChannelShown(mask, i)) shown = i;
  // With no primary channel visible, the unchanged copy of the composite is returned.
  if (shown < 0 || shown >= out->planes()) return out.release();

  const PixelMode m = mode();
  const SInt32 w = out->width(), h = out->height();
  const SInt64 rowBytes = out->rowBytes(), planeBytes = out->planeBytes();
  // Read from the composite and not from the copy, because the copy's planes are overwritten while
  // this one is still needed.
  const unsigned char* src = composite->buffer() + SInt64(shown) * planeBytes;
  // Works row by row on the visible width, leaving any row padding as copied. Planes the tile does
  // not have are skipped.
  auto fill = [&](SInt32 plane, bool fromSource) {
    if (plane >= out->planes()) return;
    unsigned char* dst = out->buffer() + SInt64(plane) * planeBytes;
    for (SInt32 y = 0; y < h; ++y) {
      if (fromSource)
        std::memcpy(dst + y * rowBytes, src + y * rowBytes, size_t(w));
      else
        std::memset(dst + y * rowBytes, 255, size_t(w));
    }
  };
  if (m == kImageModeCMYKColor) {
    // Black carries the channel; no ink elsewhere.
    for (SInt32 p = 0; p < 3; ++p) fill(p, false);
    fill(3, true);
  } else if (m == kImageModeRGBColor || m == kImageModeLabColor || m == kImageModeRGB48) {
    for (SInt32 p = 0; p < 3; ++p) fill(p, true);
  }
  return out.release();
}

void CPrivateImageEngine::DrawChannelPreview(const ChannelID& id, OpaqueGrafPtr* port, const CRect& where) {
  // Must come before the mask is cleared below, or the keeper would save the cleared mask.
  VisibleMaskKeeper keep(*this);
  SetVisibleChannels(0);
  ShowChannel(id);
  // Same size as the target but with its origin at zero, in top, left, bottom, right order: a
  // target 60 wide and 40 high gives (0, 0, 40, 60).
  const CRect size(0, 0, where.Height(), where.Width());
  std::unique_ptr<CTile> tile;
  bool singleAsGrey = true;
  const PixelMode m = mode();
  // Colourized channels keep the composite's own colours, so the single-channel grey drawing is
  // turned off.
  if (GetChannelColorizedState()) {
    tile.reset(GetCompositePreviewTile(size));
    singleAsGrey = false;
  } else if (m == kImageModeRGBColor || m == kImageModeCMYKColor || m == kImageModeLabColor ||
             m == kImageModeRGB48) {
    tile.reset(GetCompositeChannelPreviewTile(size));
  } else {
    tile.reset(GetCompositePreviewTile(size));
    // In the remaining modes a visible primary channel is drawn as the composite renders it. Other
    // channels, and every channel of a multichannel image, are drawn as grey.
    bool primaryShown = false;
    for (SInt32 i = 0; i < primaryChannelCount(); ++i) primaryShown = primaryShown || ChannelShown(visibleChannels(), i);
    if (primaryShown && m != kImageModeMultichannel) singleAsGrey = false;
  }
  if (tile) DrawTile(port, tile.get(), where, kDitherCopy, singleAsGrey, kPreviewDrawOptions);
}

// Builds an offscreen picture of the whole target, filled with the default colour, then writes
// nearest samples where the channel overlaps the image, and copies it to the port in one go.
void CPrivateImageEngine::DrawChannel(const CRect& channelBounds, SInt32 key, OpaqueGrafPtr* port,
                                      const CRect& where, const CRegion* clip, unsigned char defaultColour,
                                      bool) {
  const SInt32 w = SInt32(where.Width()), h = SInt32(where.Height());
  // QuickDraw rectangles hold 16-bit coordinates, so larger sizes could not be represented.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return;
  const SInt32 depth = GetChannelDepth(key);
  if (depth != 8 && depth != 16) throw CLoggingException("DrawChannel", "Cannot handle this mask depth");

  const CRect image = bounds();
  const SInt32 W = SInt32(image.Width()), H = SInt32(image.Height());
  const SInt32 channelWidth = GetChannelWidth(key), channelHeight = GetChannelHeight(key);
  if (W <= 0 || H <= 0) return;

  // 16.16 steps from destination to image pixels and back.
  const SInt64 stepX = (SInt64(W) << 16) / w, stepY = (SInt64(H) << 16) / h;
  // For an image 200 wide drawn 100 wide, stepX is 0x20000 (2.0) and scaleX is 0x8000 (0.5).
  const SInt64 scaleX = (SInt64(w) << 16) / W, scaleY = (SInt64(h) << 16) / H;
  CRect area;
  const bool meets = channelBounds.Intersects(image, area) && !area.IsEmpty();
  SInt32 dTop = 0, dLeft = 0, dBottom = 0, dRight = 0;
  if (meets) {
    // Adding 0x8000 rounds to the nearest pixel: at scale 0.5, an edge 51 pixels into the image
    // lands on 26. The far edges are also capped at the picture's size so that the loops cannot
    // write past it.
    dTop = SInt32(((SInt64(area.top - image.top) * scaleY) + 0x8000) >> 16);
    dLeft = SInt32(((SInt64(area.left - image.left) * scaleX) + 0x8000) >> 16);
    dBottom = std::min<SInt32>(h, SInt32(((SInt64(area.bottom - image.top) * scaleY) + 0x8000) >> 16));
    dRight = std::min<SInt32>(w, SInt32(((SInt64(area.right - image.left) * scaleX) + 0x8000) >> 16));
  }
  // The channel's block, pinned while it is drawn.
  const auto held = meets ? GetChannel(key) : nullptr;
  // Stays null when the channel misses the image or has no block; the drawing loops then do
  // nothing and only the background is copied.
  const unsigned char* channel = held ? held->address() : nullptr;
  const SInt32 sampleBytes = depth / 8;
  const SInt64 channelRowBytes = SInt64(channelWidth) * sampleBytes;
  // The nearest channel sample for a destination pixel, or -1 off the
  // channel.
  auto sampleAt = [&](SInt32 dx, SInt32 dy, SInt32 offset) -> SInt32 {
    const SInt32 ex = SInt32((SInt64(dx) * stepX) >> 16) + SInt32(image.left);
    const SInt32 ey = SInt32((SInt64(dy) * stepY) >> 16) + SInt32(image.top);
    // The offset picks a horizontal neighbour in channel pixels. Clamping repeats the edge sample
    // there, whereas a row outside the channel gives -1.
    const SInt32 cx = std::clamp<SInt32>(ex - SInt32(channelBounds.left) + offset, 0, channelWidth - 1);
    const SInt32 cy = ey - SInt32(channelBounds.top);
    if (cy < 0 || cy >= channelHeight || channelWidth <= 0) return -1;
    // 16-bit samples are shown by their high byte.
    return channel[SInt64(cy) * channelRowBytes + SInt64(cx) * sampleBytes];
  };
  // True from one image pixel per destination pixel upwards, so a 1:1 drawing is smoothed too.
  const bool shrink = stepX > 0xFFFF && W >= 2;
  const Rect source = {0, 0, SInt16(h), SInt16(w)};
  const Rect destination = {SInt16(where.top), SInt16(where.left), SInt16(where.top + h), SInt16(where.left + w)};

  // The grey picture; when it cannot be made, a one-bit picture of where
  // the channel is not 0.
  OffscreenPicture grey;
  if (NewGWorld(&grey.world, 8, &source, GetCTable(kGreyRampTable), nullptr, 0) == noErr && grey.world) {
    PixMapHandle pm = GetGWorldPixMap(grey.world);
    // The pixels are locked before their base address is taken, since an unlocked buffer may move.
    LockPixels(pm);
    auto* base = reinterpret_cast<unsigned char*>(GetPixBaseAddr(pm));
    const SInt32 rowBytes = GetPixRowBytes(pm);
    // Values are inverted because the ramp runs from white to black: a channel value of 255
    // becomes entry 0, white.
    for (SInt32 y = 0; y < h; ++y) std::memset(base + SInt64(y) * rowBytes, 255 - defaultColour, size_t(w));
    for (SInt32 y = dTop; channel && y < dBottom; ++y)
      for (SInt32 x = dLeft; x < dRight; ++x) {
        const SInt32 s = sampleAt(x, y, 0);
        if (s < 0) continue;
        SInt32 v = s;
        // Blends half the sample with a quarter of each horizontal neighbour, for 8-bit channels
        // only. A sample of 200 between 100 and 40 gives 100 + 25 + 10 = 135, stored as 120.
        if (shrink && sampleBytes == 1) v = s / 2 + std::max<SInt32>(sampleAt(x, y, -1), 0) / 4 +
                                            std::max<SInt32>(sampleAt(x, y, 1), 0) / 4;
        base[SInt64(y) * rowBytes + x] = static_cast<unsigned char>(255 - v);
      }
    CopyToPort(grey.world, port, source, destination, clip);
    return;
  }
  OffscreenPicture bits;
  if (NewGWorld(&bits.world, 1, &source, nullptr, nullptr, 0) != noErr || !bits.world) return;
  PixMapHandle pm = GetGWorldPixMap(bits.world);
  LockPixels(pm);
  auto* base = reinterpret_cast<unsigned char*>(GetPixBaseAddr(pm));
  const SInt32 rowBytes = GetPixRowBytes(pm);
  // Set bits are black in a one-bit picture, so it starts all black. The byte count rounds up: 10
  // pixels need 2 bytes.
  for (SInt32 y = 0; y < h; ++y) std::memset(base + SInt64(y) * rowBytes, 255, size_t((w + 7) / 8));
  // Each nonzero sample clears its bit to white, the leftmost pixel being the top bit: x = 10
  // clears 0x20 in byte 1.
  for (SInt32 y = dTop; channel && y < dBottom; ++y)
    for (SInt32 x = dLeft; x < dRight; ++x)
      if (sampleAt(x, y, 0) > 0) base[SInt64(y) * rowBytes + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x & 7)));
  CopyToPort(bits.world, port, source, destination, clip);
}

void CPrivateImageEngine::DrawMatte(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where, const CRegion* clip) {
  // The cast gives null both for an unknown id and for a layer of another kind; either way nothing
  // is drawn.
  auto* layer = dynamic_cast<CImageLayer*>(FindLayer(id));
  if (!layer) return;
  const SInt32 matte = layer->GetMatteChannel();
  // A missing matte is an error here, whereas DrawMask passes over a missing mask and goes on to
  // the clipping path.
  if (matte == 0 || !HasChannel(matte)) throw CLoggingException("DrawMatte", "no user mask on this layer");
  DrawChannel(layer->Bounds(), matte, port, where, clip, layer->GetMaskDefaultColor(), false);
}

void CPrivateImageEngine::DrawMask(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where, const CRegion* clip) {
  auto* layer = dynamic_cast<CImageLayer*>(FindLayer(id));
  if (!layer) return;
  const SInt32 mask = layer->GetMaskChannel();
  // The mask is placed by its own bounds, which can differ from the layer's.
  if (mask != 0 && HasChannel(mask))
    DrawChannel(layer->GetMaskChannelBounds(), mask, port, where, clip, layer->GetMaskDefaultColor(),
                layer->InvertLayerMaskForBlending() || dynamic_cast<CAdjustmentLayer*>(FindLayer(id)) != nullptr);
  CPath* path = layer->GetCurrentClippingPath();
  if (!path) return;
  CRect pathBounds;
  path->Bounds(pathBounds);
  // An empty path is dropped here because its width and height are the divisors of the scale
  // below.
  if (pathBounds.Width() <= 0 || pathBounds.Height() <= 0) return;
  CMatrix m;
  m.Scale(where.Width() / pathBounds.Width(), where.Height() / pathBounds.Height());
  m.Translate(where.left, where.top);
  CSaveGWorld saved;
  // Drawn after the mask so that the path lies on top of the grey picture.
  SetGWorld(port, nullptr);
  path->Draw(m, nullptr, nullptr, nullptr, nullptr, port);
}
