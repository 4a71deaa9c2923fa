/*
 * Converts the tiles of a pixel engine to 32-bit images and puts them into a QuickDraw port. Draw
 * raises the drawing flag, purges the tile cache and runs DrawTilesCooperatively, which fetches
 * tiles in index order and scales their bounds into the destination. DrawTile turns channel and
 * cache state into draw flags; PlatformDrawTile converts the pixels by mode, overlays the
 * remaining channels and draws through CopyBits or Core Graphics. The threaded tile count inside
 * the engine is the stop signal: the loop reads it again around each fetch, and 0 ends it.
 * InstallScreenDrawing must run before engines can reach this code through their hooks.
 */
#include "display/ScreenDrawing.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "display/DisplayConversions.h"
#include "display/PictWriter.h"
#include "display/PlatformBitMaps.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/CRegion.h"
#include "foundation/DrawingGuards.h"
#include "foundation/MemoryServices.h"
#include "foundation/TInterfacePtr.h"
#include "foundation/Utilities.h"
#include "foundation/auto_data.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/CTileCache.h"
#include "toolbox/CoreGraphics.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Quickdraw.h"

namespace display {

namespace {

// The engine's threaded tile count and drawing flag are state of the
// engine that its drawing half sets; they are reached through member
// pointers taken inside a class derived from the engine.
struct EngineState : CPixelEngine {
  // Naming the member through EngineState gives access to it, but the resulting pointer belongs to
  // the base class. It therefore works on any engine, and no engine has to be, or is cast to, an
  // EngineState. The const is cast away because the count changes while an engine passed as const
  // is drawn.
  static protectedValue& TileCount(const CPixelEngine& e) {
    return const_cast<CPixelEngine&>(e).*(&EngineState::mThreadTileCount);
  }
  static bool& Drawing(CPixelEngine& e) { return e.*(&EngineState::mDrawing); }
  // The result may be null; both callers test it before they touch a field.
  static TileCacheObject* Cache(const CPixelEngine& e) {
    return reinterpret_cast<TileCacheObject*>(e.QueryInterface(kTileCacheServiceID));
  }
};

// A display image record of a tile: 32-bit X, R, G, B pixels at 72 dpi.
PixMap DisplayImage(unsigned char* buffer, SInt32 width, SInt32 height) {
  // The record only points at `buffer` and owns nothing, so the memory must outlive every use of
  // the record.
  PixMap pm;
  std::memset(static_cast<void*>(&pm), 0, sizeof pm);
  pm.baseAddr = reinterpret_cast<Ptr>(buffer);
  // The flag marks the record as a PixMap, and 14 bits remain for the row bytes. A width of 4095
  // gives 16380, which fits; 4096 would give 16384 and need a fifteenth bit. PlatformDrawTile cuts
  // wider converted images into strips for this reason.
  pm.rowBytes = static_cast<SInt16>(UInt16(4 * width) | kPixMapRowBytesFlag);
  pm.bounds = Rect{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
  pm.pmVersion = 4;
  // Resolutions are 16.16 fixed point: 0x0048 in the upper half is 72, with no fraction.
  pm.hRes = pm.vRes = 0x00480000;
  pm.pixelType = RGBDirect;
  pm.pixelSize = 32;
  // Three components of 8 bits in a 32-bit pixel: the leading X byte is not counted as one.
  pm.cmpCount = 3;
  pm.cmpSize = 8;
  return pm;
}

// CopyBits of a whole image into `dest` of the port, black on white.
void CopyImage(OpaqueGrafPtr* port, const PixMap& image, const CRect& dest) {
  CSavePort savePort(port);
  CSaveColor saveColor;
  // CopyBits colourises by the foreground and background colours of the port. With black on white
  // the pixels arrive unaltered, and the guard above brings the former colours back at the end of
  // the scope.
  ForeColor(blackColor);
  BackColor(whiteColor);
  const Rect src = image.bounds;
  const Rect dst = static_cast<const Rect&>(dest);
  // CopyBits takes a BitMap pointer for both kinds of record and tells them apart by the top bits
  // of the row bytes. It scales when the two rectangles differ in size.
  CopyBits(reinterpret_cast<const BitMap*>(&image), GetPortBitMapForCopyBits(port), &src, &dst,
           srcCopy, nullptr);
}

// The part of `dest` that columns [x0, x1) of a w-pixel-wide image cover.
CRect StripDestination(const CRect& dest, SInt32 x0, SInt32 x1, SInt32 w) {
  // Both edges are computed from `dest` and rounded the same way, so neighbouring strips meet
  // without gap or overlap. For an image 10000 wide and a `dest` 5000 wide at left 0, columns 4095
  // to 8190 give 2047.5 to 4095, rounded to 2048 to 4095; the strip before them ends at 2048 too.
  const double scale = dest.Width() / double(w);
  CRect r(dest.top, dest.left + x0 * scale, dest.bottom, dest.left + x1 * scale);
  r.Round();
  return r;
}

// Mode by mode: the number of primary mask bits the conversion used.
SInt32 ConvertTile(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                   UInt32 mask, UInt32& displayFlags, SInt32 width, SInt32 height) {
  // The returned number tells PlatformDrawTile how many leading mask bits are already in the
  // image, so that only the channels behind them are overlaid. A new mode must return a number
  // that matches what its conversion draws.
  switch (engine.mode()) {
    case kImageModeGrayScale:
    case kImageModeMultitone:
      PrepareLUTPixMap(engine, buffer, tile, mask, displayFlags);
      return 1;
    case kImageModeIndexedColor:
      // The flag is a reference to the caller's variable, so clearing it here also sends the
      // finished tile through Core Graphics instead of CopyBits in PlatformDrawTile.
      displayFlags &= ~UInt32(kDisplayUseCopyBits);
      PrepareLUTPixMap(engine, buffer, tile, mask, displayFlags);
      return 1;
    case kImageModeRGBColor:
      PrepareRGBPixMap(engine, buffer, tile, mask, displayFlags);
      return 3;
    case kImageModeCMYKColor:
      PrepareCMYKPixMap(engine, buffer, tile, mask, displayFlags);
      return 4;
    case kImageModeMultichannel:
      // Multichannel has no primaries to convert: the image starts all white, and with 0 bits
      // dropped every visible channel is laid over it by the overlay step.
      std::memset(buffer, 0xFF, size_t(4) * size_t(width) * size_t(height));
      return 0;
    case kImageModeLabColor:
      PrepareLABPixMap(engine, buffer, tile, mask, displayFlags);
      return 3;
    case kImageModeGray16:
      PrepareGray16PixMap(engine, buffer, tile, displayFlags);
      return 1;
    case kImageModeRGB48:
      PrepareRGB48PixMap(engine, buffer, 4 * width, 4 * width * height, tile, mask);
      return 3;
    default:
      throw CLoggingException("PlatformDrawTile", "mode not supported");
  }
}

// Draws a 1-bit tile with CopyBits, black where the image is set.  The
// tile's bits are inverted around the drawing when white is not zero.
void DrawBitmapTile(const CPixelEngine& engine, OpaqueGrafPtr* port, const CTile* tile,
                    SInt32 width, SInt32 height, const CRect& dest) {
  const SInt32 tileRowBytes = tile->rowBytes();
  // Strips of at most kMaxTileRowBytes bytes a row.
  const SInt32 maxPixels = kMaxTileRowBytes * 8;
  const bool invert = !engine.whiteIsZero();
  // A full strip has 16382 * 8 = 131056 pixels. As that is a multiple of 8, each strip starts on a
  // byte boundary and x0 / 8 finds its first byte without shifting bits.
  for (SInt32 x0 = 0; x0 < width; x0 += maxPixels) {
    const SInt32 x1 = std::min(width, x0 + maxPixels);
    const SInt32 bytes = (x1 - x0 + 7) / 8;
    // QuickDraw needs even row bytes: 17 pixels take 3 bytes and get rows of 4, the last byte
    // being zeroed below.
    const SInt32 rowBytes = (bytes + 1) & ~1;
    auto_data<unsigned char> strip(mem::alloc(rowBytes * height));
    for (SInt32 y = 0; y < height; ++y) {
      const unsigned char* s = tile->buffer() + SInt64(y) * tileRowBytes + x0 / 8;
      unsigned char* d = strip.get() + SInt64(y) * rowBytes;
      std::memcpy(d, s, size_t(bytes));
      std::memset(d + bytes, 0, size_t(rowBytes - bytes));
      if (invert) {
        // Only the copy is inverted; the tile itself stays as it was. The padding byte is left
        // out.
        for (SInt32 i = 0; i < bytes; ++i) d[i] = static_cast<unsigned char>(~d[i]);
      }
    }
    // DisplayImage describes 32-bit pixels, so the depth fields and the row bytes are replaced for
    // one bit per pixel.
    PixMap pm = DisplayImage(strip.get(), x1 - x0, height);
    pm.rowBytes = static_cast<SInt16>(rowBytes);
    pm.pixelType = 0;
    pm.pixelSize = 1;
    pm.cmpCount = 1;
    pm.cmpSize = 1;
    // A plain BitMap (row bytes without the pixel-map flag): CopyBits reads
    // set bits as the foreground colour.
    CopyImage(port, pm, x0 == 0 && x1 == width ? dest : StripDestination(dest, x0, x1, width));
  }
}

}  // namespace

// Opens the loop of DrawTilesCooperatively: a tile index may be drawn as long as it is below this
// count.
bool InitThreadTileCount(const CPixelEngine& engine) {
  return EngineState::TileCount(engine).SetValue(engine.GetTileCount());
}

// With the count at 0 no index is below it, so a running loop stops at its next test. The loop
// also calls this itself when it is done.
bool KillThreadTileCount(const CPixelEngine& engine) {
  return EngineState::TileCount(engine).SetValue(0);
}

SInt32 GetThreadedTileCount(const CPixelEngine& engine) {
  return EngineState::TileCount(engine).GetValue();
}

bool IsDrawing(const CPixelEngine& engine) {
  return EngineState::Drawing(const_cast<CPixelEngine&>(engine));
}

UInt32 LoopDisplayFlags(const CPixelEngine& engine) { return engine.GetChequerboardOn() ? 8u : 0u; }

// Grey display needs exactly one visible channel and colourised channels switched off. Indexed
// mode is left out because its pixel values are palette indices, not levels.
bool LoopSingleAsGrey(const CPixelEngine& engine) {
  return !engine.GetChannelColorizedState() && engine.mode() != kImageModeIndexedColor &&
         CPixelEngine::CountVisibleChannels(SInt32(engine.visibleChannels())) == 1;
}

// Only the size of `engineBounds` counts, not its origin. Scaling comes before the offset, so
// `dest.left` is not scaled itself: with an engine 1000 wide and a `dest` 500 wide at left 20, a
// tile from 256 to 512 becomes 148 to 276. Tiles that share an edge round it to the same value and
// leave no seam. An engine of zero size gets scale 0 instead of a division by zero.
CRect TileDestination(const CRect& tileBounds, const CRect& engineBounds, const CRect& dest) {
  const double sx = engineBounds.Width() != 0 ? dest.Width() / engineBounds.Width() : 0;
  const double sy = engineBounds.Height() != 0 ? dest.Height() / engineBounds.Height() : 0;
  CRect r = tileBounds;
  r.Scale(sx, sy);
  r.Offset(dest.left, dest.top);
  r.Round();
  return r;
}

// EraseRect paints with the background colour, so that is made white for the call and then
// restored by the guard.
void ErasePortToWhite(const CRect& rect) {
  const Rect r = static_cast<const Rect&>(rect);
  CSaveColor saveColor;
  BackColor(whiteColor);
  EraseRect(&r);
}

void LineDraw(double x0, double y0, double x1, double y1, void*) {
  // Truncation toward zero, kept in 16 bits.
  auto qd = [](double v) { return static_cast<SInt16>(static_cast<SInt32>(v)); };
  MoveTo(qd(x0), qd(y0));
  LineTo(qd(x1), qd(y1));
}

// The key is the tile's bounds in engine coordinates as whole numbers, not the place where it was
// drawn, so it does not depend on the destination.
void CacheBitMap(const CPixelEngine& engine, IPlatformBitMap* bitmap, const CRect& tileBounds) {
  TileCacheObject* cache = EngineState::Cache(engine);
  if (!cache || !cache->enabled) return;
  const LongRect key(tolong(tileBounds.top), tolong(tileBounds.left), tolong(tileBounds.bottom),
                     tolong(tileBounds.right));
  engine.ReplenishCache(key, bitmap);
}

void DrawPlatformBitMap(OpaqueGrafPtr* port, const IPlatformBitMap* bitmap, const CRect& dest,
                        CRegion* region, UInt32 displayFlags) {
  // The CopyBits case draws nothing here and only takes `dest` out of the caller's region.
  if (displayFlags & kDisplayUseCopyBits) {
    if (region) *region -= CRegion(dest);
    return;
  }
  const auto* drawable = dynamic_cast<const IDisplayBitMap*>(bitmap);
  if (!drawable || !port) return;
  CGContextRef ctx = nullptr;
  if (CreateCGContextForPort(port, &ctx) != noErr || !ctx) return;
  Rect portBounds;
  GetPortBounds(port, &portBounds);
  const double H = double(portBounds.bottom - portBounds.top);
  // Core Graphics counts y upward from the bottom of the port, QuickDraw downward from the top. In
  // a port 600 high, a `dest` from top 100 to bottom 150 gets y = 450 with height 50.
  const CGRect imageRect = CGRectMake(CGFloat(dest.left), CGFloat(H - dest.bottom),
                                      CGFloat(dest.Width()), CGFloat(dest.Height()));
  Rect clip;
  if (region) {
    CRect bounds;
    region->GetBoundsRect(bounds);
    clip = static_cast<const Rect&>(bounds);
  } else {
    RgnHandle rgn = NewRgn();
    // GetClip reads the clip of the current port, not of `port`, so `port` should be the current
    // one when no region is passed.
    GetClip(rgn);
    GetRegionBounds(rgn, &clip);
    DisposeRgn(rgn);
  }
  // Clipping is by bounding box in both cases; a region of another shape does not mask the image
  // exactly.
  CGContextClipToRect(ctx, CGRectMake(clip.left, CGFloat(H - clip.bottom), clip.right - clip.left,
                                      clip.bottom - clip.top));
  CGContextClearRect(ctx, imageRect);
  CGContextSetAlpha(ctx, 1.0);
  CGContextDrawImage(ctx, imageRect, drawable->GetSystemImageRef());
  CGContextFlush(ctx);
  CGContextRelease(ctx);
}

void PlatformDrawTile(const CPixelEngine& engine, SInt32 width, SInt32 height, UInt32 drawFlags,
                      UInt32 displayFlags, UInt32 visibleMask, const CRect& dest,
                      OpaqueGrafPtr* port, const CTile* tile) {
  // Empty tiles end here, before any buffer is sized from their dimensions.
  if (width <= 0 || height <= 0) return;
  if (engine.mode() == kImageModeBitmap) {
    // The tile's own 1-bit image, drawn by CopyBits only, never cached and
    // without overlays.
    DrawBitmapTile(engine, port, tile, width, height, dest);
    return;
  }
  const SInt32 rowBytes = 4 * width;
  auto_data<unsigned char> buffer(mem::alloc(rowBytes * height));
  if (visibleMask == 0) {
    // No channel visible: an 8-bit indexed image of index 255 (white in the
    // palettes that have a white last entry), drawn by CopyBits.
    PixMap image = DisplayImage(buffer.get(), width, height);
    auto_data<unsigned char> pixels;
    const SInt32 indexRowBytes = (width + 3) & ~3;
    // `pixels` is declared outside the call so that the index buffer lives until CopyImage is
    // done. The colour table, if one was made, is disposed by hand afterwards.
    PrepareGScalePixMap(engine, image, tile->buffer(), width, height, indexRowBytes,
                        tile->planeBytes(), tile->colBytes(), 0, pixels, false);
    if (indexRowBytes <= kMaxTileRowBytes) CopyImage(port, image, dest);
    if (image.pmTable) DisposeCTable(image.pmTable);
    return;
  }
  // `displayFlags` can change in this call, so the choice between CopyBits and Core Graphics must
  // be made after it.
  const SInt32 dropped = ConvertTile(engine, buffer.get(), tile, visibleMask, displayFlags, width, height);
  // Overlay of the channels after the primaries.
  const UInt32 m = dropped >= 32 ? 0u : visibleMask << dropped;
  // The first channel sits in the top bit of the mask, and the shift drops the primaries. RGB with
  // one alpha visible has 0xF0000000; shifted by 3 it is 0x80000000, so the alpha now leads. Zero
  // means that nothing is left to overlay.
  if (m != 0) {
    if (drawFlags & kDrawOneChannel) {
      engine.SingleAlpha(SInt32(m), tile->buffer(), width, height, buffer.get(), tile->rowBytes(),
                         rowBytes, tile->planeBytes(), engine.primaryChannelCount(), tile->depth(),
                         (drawFlags & kDrawSingleAsGrey) != 0, kAlphaLayoutARGB);
    } else {
      engine.BlendAlphas(SInt32(m), tile->buffer(), width, height, buffer.get(), tile->rowBytes(),
                         rowBytes, tile->planeBytes(), tile->colBytes(), 4,
                         engine.primaryChannelCount(), (drawFlags & kDrawSingleAsGrey) != 0,
                         tile->depth(), 8, kAlphaLayoutARGB, nullptr);
    }
  }
  // Images wider than QuickDraw's row bytes allow are drawn in strips of
  // columns, each a display image of its own.
  const SInt32 maxPixels = kMaxTileRowBytes / 4;
  // 16382 / 4 gives 4095 pixels a strip. A tile 10000 wide is cut at 4095 and 8190, leaving 1810
  // columns for the last strip. Tiles drawn this way are not put into the cache.
  if (width > maxPixels) {
    for (SInt32 x0 = 0; x0 < width; x0 += maxPixels) {
      const SInt32 x1 = std::min(width, x0 + maxPixels);
      const SInt32 w = x1 - x0;
      auto_data<unsigned char> strip(mem::alloc(4 * w * height));
      for (SInt32 y = 0; y < height; ++y) {
        std::memcpy(strip.get() + SInt64(y) * 4 * w, buffer.get() + SInt64(y) * rowBytes + 4 * SInt64(x0),
                    size_t(4 * w));
      }
      PixMap image = DisplayImage(strip.get(), w, height);
      const CRect part = StripDestination(dest, x0, x1, width);
      if (displayFlags & kDisplayUseCopyBits) {
        CopyImage(port, image, part);
      } else {
        TInterfacePtr<IDisplayBitMap> bitmap(CreatePlatformBitMap(image));
        strip.release();  // the bitmap owns it now
        DrawPlatformBitMap(port, bitmap.get(), part, nullptr, displayFlags);
      }
    }
    return;
  }
  PixMap image = DisplayImage(buffer.get(), width, height);
  if (displayFlags & kDisplayUseCopyBits) {
    CopyImage(port, image, dest);
    return;
  }
  TInterfacePtr<IDisplayBitMap> bitmap(CreatePlatformBitMap(image));
  // Must follow the creation directly: until then the local buffer would free the memory if
  // creation threw, and afterwards only the bitmap may free it.
  buffer.release();  // the bitmap owns it now
  if (drawFlags & kDrawCacheBitMap) CacheBitMap(engine, bitmap.get(), tile->bounds());
  DrawPlatformBitMap(port, bitmap.get(), dest, nullptr, displayFlags);
}

void DrawTile(const CPixelEngine& engine, OpaqueGrafPtr* port, const CTile* tile, const CRect& dest,
              bool singleAsGrey, UInt32 displayFlags) {
  if (!tile) return;
  const UInt32 mask = engine.visibleChannels();
  UInt32 drawFlags = CPixelEngine::CountVisibleChannels(SInt32(mask)) == 1 ? kDrawOneChannel : 0u;
  if (TileCacheObject* cache = EngineState::Cache(engine)) {
    // Caching is requested only for a cache that is switched on, has its storage and is not
    // locked.
    if (cache->enabled && cache->cache && !cache->locked) drawFlags |= kDrawCacheBitMap;
  }
  // The choice goes into both flag words because the conversions look at the display flags and the
  // overlay looks at the draw flags.
  if (singleAsGrey) {
    drawFlags |= kDrawSingleAsGrey;
    displayFlags |= kDisplaySingleAsGrey;
  }
  PlatformDrawTile(engine, tile->width(), tile->height(), drawFlags, displayFlags, mask, dest, port,
                   tile);
}

void DrawTile(const CPixelEngine& engine, SInt32 index, OpaqueGrafPtr* port, const CMatrix& matrix,
              const CRegion* clip) {
  CRect r = engine.GetTileBounds(index);
  matrix.Transform(r);
  r.Round();
  // The clip test uses the bounds alone and comes before GetTile, so a tile out of sight is not
  // fetched.
  if (clip && !clip->Intersects(r)) return;
  std::unique_ptr<CTile> tile = engine.GetTile(index);
  DrawTile(engine, port, tile.get(), r, LoopSingleAsGrey(engine), LoopDisplayFlags(engine));
}

void DrawTilesCooperatively(const CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& dest,
                            const CRegion* clip) {
  CRegion region;
  if (clip) region = *clip;
  const CRect bounds = engine.bounds();
  InitThreadTileCount(engine);
  const bool singleAsGrey = LoopSingleAsGrey(engine);
  const UInt32 displayFlags = LoopDisplayFlags(engine);
  // One tile is held while the next is fetched, so that at most two tiles
  // are in memory; the held one is drawn once its successor is in.
  std::unique_ptr<CTile> held;
  SInt32 count = 0;
  // The count is read anew for each tile. With three tiles, tile 0 is drawn once 1 is fetched and
  // 1 once 2 is fetched; the loop then ends with count 3, and tile 2 is drawn below. After a kill,
  // count is 0 and the held tile is dropped undrawn.
  for (SInt32 i = 0; i < (count = GetThreadedTileCount(engine)); ++i) {
    const CRect r = TileDestination(engine.GetTileBounds(i), bounds, dest);
    if (clip && !region.Intersects(r)) continue;
    std::unique_ptr<CTile> fetched = engine.GetTile(i);
    // A fetch may run the event loop: a kill meanwhile ends the loop here.
    if (GetThreadedTileCount(engine) <= i) {
      count = 0;
      break;
    }
    if (held) {
      DrawTile(engine, port, held.get(), TileDestination(held->bounds(), bounds, dest), singleAsGrey,
               displayFlags);
    }
    held = std::move(fetched);
    // Lets other cooperative threads run; one of them may set the count to 0, which the loop
    // condition sees next.
    YieldToAnyThread();
  }
  if (count > 0 && held) {
    DrawTile(engine, port, held.get(), TileDestination(held->bounds(), bounds, dest), singleAsGrey,
             displayFlags);
  }
  // Frees the last tile before the adorners start to draw.
  held.reset();
  if (engine.GetAdornerCount() > 0) {
    CMatrix matrix;
    matrix.Scale(dest.Width() / double(engine.width()), dest.Height() / double(engine.height()));
    matrix.Translate(dest.left, dest.top);
    engine.TellAdornersToDraw(port, matrix, clip, 4);
  }
  KillThreadTileCount(engine);
}

void Draw(CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& dest, const CRegion* clip) {
  CSavePort savePort(port);
  if (engine.visibleChannels() == 0) {
    ErasePortToWhite(dest);
    return;
  }
  // A reference into the engine, so the assignments below are what IsDrawing reports. The flag is
  // lowered on both ways out, and an exception travels on to the caller.
  bool& drawing = EngineState::Drawing(engine);
  drawing = true;
  try {
    engine.PurgeTileCache();
    DrawTilesCooperatively(engine, port, dest, clip);
  } catch (...) {
    drawing = false;
    throw;
  }
  drawing = false;
}

namespace {

void DrawHook(CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& dest, const CRegion* clip) {
  Draw(engine, port, dest, clip);
}

char** PictureHook(CPixelEngine& engine, SInt16 transferMode, char** picture, TPreferredDepth depth,
                   CRegion* maskRegion) {
  return GetPicture(engine, transferMode, picture, depth, maskRegion);
}

// Adapts DrawTile to the hook's signature; the SInt16 argument is ignored.
void TileHook(const CPixelEngine& engine, OpaqueGrafPtr* port, const CTile* tile, const CRect& dest, SInt16,
              bool singleAsGrey, UInt32 options) {
  DrawTile(engine, port, tile, dest, singleAsGrey, options);
}

IPlatformBitMap* GreyFactory(const CRect& bounds) { return display::CreateGrayscalePlatformBitMap(bounds); }

}  // namespace

void InstallScreenDrawing() {
  // The tables are static because the engines receive their addresses and use them after this
  // function has returned.
  static const PixelEngineDrawingHooks hooks{&PictureHook, &DrawHook, &TileHook};
  CPixelEngine::SetDrawingHooks(&hooks);
  static const PixelEnginePictureHooks pictureHooks{&PictureBytes, &WritePICTHeaderToBlock, &WritePICTTileToBlock};
  CPixelEngine::SetPictureHooks(&pictureHooks);
  SetGrayscalePlatformBitMapFactory(&GreyFactory);
}

}  // namespace display
