// The tile rendering driver: every consumer of a layered image gets its
// pixels here, one output tile at a time.  Bitmap engines, resampled output,
// indexed, interleaved, multichannel and 16-bit tiles are copied from the
// bottom layer's channels as stored; every other tile is composited from
// the visible layers.
#include <algorithm>
#include <exception>
#include <cstring>
#include <memory>
#include <vector>

#include "channels/BufferInfo.h"
#include "channels/TImageEngineError.h"
#include "compositing/BlendInfo.h"
#include "compositing/BufferSilo.h"
#include "compositing/CompositingMasks.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/EffectBurnIn.h"
#include "engine/LayerFacts.h"
#include "engine/PixelDataService.h"
#include "engine/RenderThreads.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"

namespace {

// The part of a tile that lies over the image, in tile rows and columns.
struct Region {
  SInt32 top = 0, left = 0, rows = 0, cols = 0;
  bool Empty() const { return rows <= 0 || cols <= 0; }
};

// Clears every byte of the tile's planes (and of its opacity map, when it
// has one) that lies outside the region: rows above and below it, columns
// left and right of it.
void ClearOutside(CTile& tile, const Region& r) {
  unsigned char* base = tile.buffer();
  if (!base) return;
  const SInt32 rowBytes = tile.rowBytes(), height = tile.height(), width = tile.width();
  const bool planar = tile.format() != CPixelInfo::kInterleaved;
  const SInt32 planes = planar ? tile.planes() : 1;
  const SInt32 col = planar ? std::max<SInt32>(tile.colBytes(), 1) : std::max<SInt32>(tile.colBytes(), 1);
  const SInt64 limit = tile.bytes();
  auto clearRows = [&](unsigned char* plane, SInt32 rb, SInt32 step, SInt64 room) {
    for (SInt32 y = 0; y < height; ++y) {
      const SInt64 at = SInt64(y) * rb;
      if (at >= room) break;
      unsigned char* row = plane + at;
      const SInt64 rowRoom = std::min<SInt64>(rb, room - at);
      if (y < r.top || y >= r.top + r.rows || r.cols <= 0) {
        std::memset(row, 0, size_t(std::min<SInt64>(SInt64(width) * step, rowRoom)));
        continue;
      }
      std::memset(row, 0, size_t(std::min<SInt64>(SInt64(r.left) * step, rowRoom)));
      const SInt64 rightStart = SInt64(r.left + r.cols) * step;
      if (rightStart < rowRoom)
        std::memset(row + rightStart, 0, size_t(std::min<SInt64>(SInt64(width) * step, rowRoom) - rightStart));
    }
  };
  for (SInt32 p = 0; p < planes; ++p) {
    const SInt64 start = SInt64(p) * tile.planeBytes();
    if (start >= limit) break;
    clearRows(base + start, rowBytes, col, limit - start);
  }
  if (unsigned char* map = tile.opacityMap())
    clearRows(map, tile.getOpacityMapRowbytes(), 1, tile.getOpacityMapSize());
}

CRect Relative(const CRect& r, const CRect& origin) {
  return CRect(r.top - origin.top, r.left - origin.left, r.bottom - origin.top, r.right - origin.left);
}

// A scratch block from the allocator, freed on every exit.
struct Scratch {
  explicit Scratch(SInt64 bytes) {
    if (bytes > INT32_MAX - 16) throw CLoggingException("GetTile", "tile of %lld bytes too large", (long long)bytes);
    raw = mem::alloc(SInt32(std::max<SInt64>(bytes, 1) + 15));
    p = raw + ((16 - (reinterpret_cast<std::uintptr_t>(raw) & 15)) & 15);
  }
  ~Scratch() { mem::free(raw); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  unsigned char* raw;
  unsigned char* p;
};

// An engine whose canvas size was never recorded has no preview to feed;
// rendering its tiles must not fail for that.
bool FeedsScaledPreview(const CPrivateImageEngine& engine) {
  return engine.GetUpdateScaledPreview() && engine.GetPreviewCanvasWidth() >= 1 && engine.GetPreviewCanvasHeight() >= 1;
}

// The small copy is a by-product of rendering: a tile that was rendered
// whole is delivered even when the copy cannot be updated (its first
// update makes a tile of its own, which may fail for want of memory).
void FeedScaledPreview(const CPrivateImageEngine& engine, const CTile& tile) {
  try {
    engine.UpdateScaledPreview(&tile);
  } catch (const std::exception& x) {
    LOGPROC("scaled preview not updated: %s", x.what());
  } catch (...) {
    LOGPROC("scaled preview not updated: undetermined exception");
  }
}

}  // namespace

void CPrivateImageEngine::GetBitMapTile(CTile& tile) const {
  static const char* const kMessages[14] = {"mode not handled",
                                            nullptr,
                                            "bmp->greyscale unimplemented",
                                            "bmp->clut unimplemented",
                                            "bmp->RGB unimplemented",
                                            "bmp->cmyk unimplemented",
                                            "bmp->hsl unimplemented",
                                            "bmp->hsb unimplemented",
                                            "bmp->mutlichannel unimplemented",
                                            "bmp->duotone unimplemented",
                                            "bmp->Lab unimplemented",
                                            "bmp->gray16 unimplemented",
                                            "bmp->rgb48 unimplemented",
                                            "bmp->hexachrome unimplemented"};
  const SInt32 m = tile.mode();
  if (m == kImageModeBitmap) {
    BMapGetBMapTile(tile);
    return;
  }
  throw CLoggingException("GetBitMapTile", "%s", (m > 0 && m < 14) ? kMessages[m] : kMessages[0]);
}

SInt32 CPrivateImageEngine::BMapGetBMapTile(CTile& tile) const {
  const CLayer* layer = FindLayer(GetCurrentLayer());
  if (!layer || !layer->IsImageLayer() || !tile.buffer()) return kIEUnknownLayer;
  return ScratchObj::GetChannelFromRect(tile.buffer(), tile.bytes(), Relative(tile.bounds(), layer->Bounds()),
                                        tile.rowBytes(), (*layer)[0]);
}

void CPrivateImageEngine::GetTile(CTile* tilePtr) const {
  if (!tilePtr) throw CLoggingException("GetTile", "no tile");
  CTile& tile = *tilePtr;
  if (mode() == kImageModeBitmap) {
    GetBitMapTile(tile);
    if (FeedsScaledPreview(*this)) FeedScaledPreview(*this, tile);
    return;
  }
  const CRect S = GetScaledBounds();
  const CRect whole = tile.bounds();
  const double xs = S.Width() / double(width());
  const double ys = S.Height() / double(height());
  if (xs != 1.0 || ys != 1.0) {
    OutputTile(tile, xs, ys);
  } else if (tile.buffer()) {
    // The part of the tile over the image; what lies outside is cleared.
    Region region;
    region.top = std::max<SInt32>(tolong(S.top - whole.top), 0);
    region.left = std::max<SInt32>(tolong(S.left - whole.left), 0);
    region.rows = std::min<SInt32>(tolong(S.bottom - whole.top), tile.height()) - region.top;
    region.cols = std::min<SInt32>(tolong(S.right - whole.left), tile.width()) - region.left;
    ClearOutside(tile, region);
    if (!region.Empty()) RenderRegion(tile, region.top, region.left, region.rows, region.cols);
  }
  FixTilePalette(tile);
  // The finished tile feeds the engine's small copy of its composite.  A
  // resampled tile is left out: its bounds are in output pixels, not in the
  // canvas pixels the copy is laid out in.
  if (FeedsScaledPreview(*this) && xs == 1.0 && ys == 1.0) FeedScaledPreview(*this, tile);
}

void CPrivateImageEngine::RenderRegion(CTile& tile, SInt32 top0, SInt32 left0, SInt32 rows, SInt32 cols) const {
  const CRect whole = tile.bounds();
  const CRect T(whole.top + top0, whole.left + left0, whole.top + top0 + rows, whole.left + left0 + cols);
  const SInt32 R = tile.rowBytes();
  const bool interleaved = tile.format() == CPixelInfo::kInterleaved;
  const SInt32 colBytes = std::max<SInt32>(tile.colBytes(), 1);
  const SInt32 offset0 = top0 * R + left0 * (interleaved ? colBytes : (depth() == 16 ? 2 : 1));
  unsigned char* const B = tile.buffer() + offset0;
  const SInt32 primaries = primaryChannelCount();
  const SInt32 alphas = GetAlphaCount();
  const UInt32 V = visibleChannels();
  const CLayer* bottom = Layers().empty() ? nullptr : Layers().front();
  const CRect Lb = bottom ? bottom->Bounds() : CRect();
  const SInt32 tilePlanes = tile.planes();

  // Reads `rect` (image pixels) of a layer channel into dst, rows R apart.
  auto readLayer = [&](SInt32 key, unsigned char* dst, const CRect& rect) -> SInt32 {
    const SInt32 capacity = tile.bytes() - SInt32(dst - tile.buffer());
    if (capacity <= 0) return kIENoError;
    return ScratchObj::GetChannelFromRect(dst, capacity, Relative(rect, Lb), R, key);
  };
  auto readAlpha = [&](SInt32 j, unsigned char* dst) -> SInt32 {
    const SInt32 capacity = tile.bytes() - SInt32(dst - tile.buffer());
    if (capacity <= 0) return kIENoError;
    return ScratchObj::GetChannelFromRect(dst, capacity, T, R, GetAlphaChannelKey(j));
  };
  auto interleavedRead = [&](const BufferInfo& info, SInt32 plane, SInt32 key) {
    return GetInterleavedChannelFromRect(info, plane, key);
  };
  auto interleavedInfo = [&](const CRect& origin) {
    BufferInfo info;
    info.top = tolong(T.top - origin.top);
    info.left = tolong(T.left - origin.left);
    info.colBytes = colBytes;
    info.rowBytes = R;
    info.planeBytes = 1;
    info.buffer = B;
    info.width = UInt16(cols);
    info.height = UInt16(rows);
    return info;
  };

  // ---- Copy roads ----
  if (tile.mode() == kImageModeIndexedColor && interleaved) {
    if ((V & 0x80000000u) && bottom) {
      interleavedRead(interleavedInfo(Lb), 0, (*bottom)[0]);
    } else {
      std::memset(tile.buffer(), 255, size_t(tile.bytes()));
    }
    for (SInt32 j = 0; j < alphas && j + 1 < colBytes; ++j)
      interleavedRead(interleavedInfo(bounds()), j + 1, GetAlphaChannelKey(j));
    return;
  }
  if (tile.mode() == kImageModeIndexedColor) {
    if ((V & 0x80000000u) && bottom) {
      readLayer((*bottom)[0], B, T);
      unsigned char index = 0;
      SPaletteInfo palette;
      GetColorPalette(palette);
      if (palette.GetTransparencyIndex(index)) tile.CreateAlphaChannelFromPalette(index);
    } else {
      std::memset(tile.buffer(), 255, size_t(tile.bytes()));
    }
    if (alphas > 0 && tilePlanes > 1)
      for (SInt32 j = 0; j < alphas && j + 1 < tilePlanes; ++j) readAlpha(j, B + SInt64(j + 1) * tile.planeBytes());
    return;
  }
  if (interleaved) {
    if (bottom)
      for (SInt32 c = 0; c < primaries && c < colBytes; ++c)
        interleavedRead(interleavedInfo(Lb), c, (*bottom)[c]);
    for (SInt32 j = 0; j < alphas && primaries + j < colBytes; ++j)
      interleavedRead(interleavedInfo(bounds()), primaries + j, GetAlphaChannelKey(j));
    return;
  }
  if (tile.mode() == kImageModeMultichannel) {
    if (bottom)
      for (SInt32 p = tile.loPlane(); p <= tile.hiPlane() && p < bottom->Channels(); ++p)
        readLayer((*bottom)[p], B + SInt64(p) * tile.planeBytes(), T);
    return;
  }
  if (depth() == 16) {
    CRect inside;
    const bool meets = bottom && Lb.Intersects(T, inside);
    if (!meets || inside != T) {
      for (SInt32 p = 0; p < tilePlanes; ++p) {
        unsigned char* plane = B + SInt64(p) * tile.planeBytes();
        for (SInt32 y = 0; y < rows; ++y) std::memset(plane + SInt64(y) * R, 0, size_t(cols) * 2);
      }
    }
    if (meets) {
      const SInt32 shift = tolong(inside.top - T.top) * R + tolong(inside.left - T.left) * 2;
      for (SInt32 c = tile.loPlane(); c < primaries; ++c)
        readLayer((*bottom)[c], B + SInt64(c) * tile.planeBytes() + shift, inside);
    }
    if (alphas > 0) {
      if (tilePlanes == primaries + alphas) {
        for (SInt32 j = 0; j < alphas; ++j)
          if (readAlpha(j, B + SInt64(primaries + j) * tile.planeBytes()) != kIENoError) break;
      } else {
        LOGPROC("outgoing Tile has no provision for spot/alpha channels");
      }
    }
    return;
  }

  // ---- Composited tile ----
  // The tile is composited as strips of rows, each on scratch planes of its
  // own, so that the scratch memory follows the strip and not the tile, and
  // the strips are shared out among the renderer's threads.  Every strip
  // writes only its own rows of the tile and of its opacity map.
  unsigned char* const map = tile.makeOpacityMap(false);
  const SInt32 mapRowBytes = tile.getOpacityMapRowbytes();
  if (alphas > 0 && tilePlanes == primaries + alphas)
    for (SInt32 j = 0; j < alphas; ++j) readAlpha(j, B + SInt64(primaries + j) * tile.planeBytes());

  // Rows [first, first + count) and columns [column, column + width) of the
  // region.
  auto compositePiece = [&](SInt32 first, SInt32 count, SInt32 column, SInt32 width) {
    const SInt32 top = top0 + first, left = left0 + column;
    const CRect Ts(whole.top + top, whole.left + left, whole.top + top + count, whole.left + left + width);
    const SInt32 offset = top * R + left * (interleaved ? colBytes : (depth() == 16 ? 2 : 1));
    unsigned char* const Bs = tile.buffer() + offset;
    const SInt32 roomS = tile.bytes() - offset;
    BufferSilo silo(UInt16(width), UInt16(count), SInt16(std::min<SInt32>(tilePlanes, 32767)), GetMaxBlurMargin());
    // The kernels walk the mask, the layer and the output with one row
    // step: the piece is composited in place when its rows are laid out as
    // the silo's, else in scratch planes that are copied in after.
    const bool inPlace = R == silo.mRowBytes && mapRowBytes == R && left == 0 && width == tile.width();
    std::unique_ptr<Scratch> scratch;
    BlendBufferFields out;
    out.top = tolong(Ts.top);
    out.left = tolong(Ts.left);
    out.bottom = tolong(Ts.bottom);
    out.right = tolong(Ts.right);
    out.width = UInt16(width);
    out.height = UInt16(count);
    out.channels = tilePlanes;
    unsigned char* alpha;
    if (inPlace) {
      out.rowBytes = R;
      out.planeBytes = tile.planeBytes();
      out.buffer = Bs;
      out.bytes = roomS;
      alpha = map + SInt64(top) * mapRowBytes;
    } else {
      scratch = std::make_unique<Scratch>(SInt64(silo.mPlaneBytes) * (primaries + 1));
      out.rowBytes = silo.mRowBytes;
      out.planeBytes = silo.mPlaneBytes;
      out.buffer = scratch->p;
      out.bytes = silo.mPlaneBytes * primaries;
      alpha = scratch->p + SInt64(silo.mPlaneBytes) * primaries;
    }
    out.mode = mode();
    out.visibleChannels = V;
    out.cmm = GetCMM();

    BlendInfo firstInfo;
    static_cast<BlendBufferFields&>(firstInfo) = out;
    firstInfo.channels = primaries;
    firstInfo.silo = &silo;
    firstInfo.alphaBounds = CRect(0, 0, count, width);
    BlendInfo second = firstInfo;
    firstInfo.blankValue = mode() == kImageModeCMYKColor ? 255 : 0;
    firstInfo.alpha = alpha;
    firstInfo.alphaRowBytes = out.rowBytes;

    LayerPixelDataService service(this);
    BlendLayers(Ts, out, firstInfo, second, &service);

    if (!inPlace) {
      for (SInt32 p = 0; p < primaries && p < tilePlanes; ++p)
        for (SInt32 y = 0; y < count; ++y)
          std::memcpy(Bs + SInt64(p) * tile.planeBytes() + SInt64(y) * R,
                      out.buffer + SInt64(p) * out.planeBytes + SInt64(y) * out.rowBytes, size_t(width));
      for (SInt32 y = 0; y < count; ++y)
        std::memcpy(map + SInt64(top + y) * mapRowBytes + left, alpha + SInt64(y) * out.rowBytes, size_t(width));
    }
  };

  // The region is cut into a grid of pieces, rows by columns, shared out
  // among the renderer's threads.  Each piece reads again the margin its
  // layers' effects reach around it (the engine's blur margin, and at least
  // a nominal 64 pixels), so the grid chosen is the one of as many pieces
  // as there are threads (fewer when the region is too small) that covers
  // the least area margins included: a wide band is cut into columns, a
  // tall one into rows.  A piece is at least 16 rows high and 64 columns
  // wide unless the region is smaller.  The scratch of all the pieces
  // composited at once (each thread holds its own) stays near 32 MB: a
  // piece's share is 32 MB over the threads.
  const SInt32 threads = render::RenderThreads();
  const SInt64 share = std::max<SInt64>(1, (SInt64(32) << 20) / threads);
  SInt64 reach = std::max<SInt64>(GetMaxBlurMargin(), 64);
  for (const CLayer* layer : Layers())
    if (layer) reach = std::max<SInt64>(reach, effectburnin::EffectReach(*layer));
  const SInt64 perPixel = 2 * SInt64(std::max<SInt32>(tilePlanes, 1)) + 3;
  const SInt64 mostRows = std::max<SInt64>(rows / 16, 1), mostColumns = std::max<SInt64>(cols / 64, 1);
  const SInt64 wanted = std::min<SInt64>(threads, mostRows * mostColumns);
  SInt32 strips = 0, columns = 0;
  SInt64 best = 0;
  // For a rows of pieces the area is a (height + 2 reach) (cols + 2 reach b):
  // the fewest columns that fit are the best, and once whole-width strips
  // fit, more rows only add margins.
  bool wholeWidth = false;
  for (SInt64 a = 1; a <= mostRows && !wholeWidth; ++a) {
    const SInt64 height = (rows + a - 1) / a;
    for (SInt64 b = 1; b <= mostColumns && b <= SInt64(4) * threads; ++b) {
      const SInt64 width = (cols + b - 1) / b;
      const bool fits = height <= std::max<SInt64>(16, share / (width * perPixel));
      if (a * b < wanted || !fits) continue;
      // Pieces narrower than the tile are composited in scratch planes held
      // beside their silos and copied in after: counted three quarters more,
      // so that the tile is cut into columns only where the margins of
      // strips would cost far more.
      SInt64 cost = a * b * (height + 2 * reach) * (width + 2 * reach);
      if (b > 1) cost += cost / 4 * 3;
      if (strips == 0 || cost < best) {
        strips = SInt32(a);
        columns = SInt32(b);
        best = cost;
      }
      wholeWidth = b == 1;
      break;
    }
  }
  if (strips == 0) {
    // Nothing fits: strips of the rows the scratch allows, full width.
    const SInt64 byMemory = std::max<SInt64>(16, share / (SInt64(std::max<SInt32>(cols, 1)) * perPixel));
    strips = SInt32((rows + std::min<SInt64>(byMemory, rows) - 1) / std::min<SInt64>(byMemory, rows));
    columns = 1;
  }
  const SInt32 strip = (rows + strips - 1) / strips;
  strips = (rows + strip - 1) / strip;
  const SInt32 columnWidth = (cols + columns - 1) / columns;
  columns = (cols + columnWidth - 1) / columnWidth;
  if (render::WholeTilesOnly()) {
    compositePiece(0, rows, 0, cols);
    if (tile.whiteIsZero()) CPixelEngine::invertBuffer(tile.buffer(), tile.bytes());
    return;
  }
  render::ParallelFor(strips * columns, [&](SInt32 i) {
    const SInt32 first = (i / columns) * strip, column = (i % columns) * columnWidth;
    // With many columns the last may start at the right edge: nothing is left for it.
    if (column < cols) compositePiece(first, std::min(strip, rows - first), column, std::min(columnWidth, cols - column));
  });
  if (tile.whiteIsZero()) CPixelEngine::invertBuffer(tile.buffer(), tile.bytes());
}

void CPrivateImageEngine::FixTilePalette(CTile& tile) const {
  const SInt32 m = tile.mode();
  if (m == kImageModeIndexedColor || m == kImageModeMultitone) {
    SPaletteInfo palette;
    GetColorPalette(palette);
    tile.SetColorPalette(palette);
    return;
  }
  if (m != kImageModeGrayScale || GetChannelIDCount() == 0) return;
  const CColorInfo colour = GetChannelColor(GetChannelID(0));
  SPaletteInfo engine;
  GetColorPalette(engine);
  tile.SetColorPalette(engine);
  const SInt32 colourMode = colour.mode();
  if (colourMode == kDisplayRGBColorMode) {
    unsigned char r, g, b;
    colour.GetRGB(r, g, b);
    if ((r == 0 && g == 0 && b == 0) || (r == 1 && g == 1 && b == 1)) return;
    SPaletteInfo out = engine;
    out.mType = kImageModeRGBColor;
    const unsigned char rgb[3] = {r, g, b};
    if (engine.mType == kImageModeGrayScale) {
      for (SInt32 k = 0; k < 256; ++k)
        for (SInt32 i = 0; i < 3; ++i) out.mColorTable[i][k] = (unsigned char)((engine.mColorTable[0][k] * UInt32(rgb[i])) >> 8);
    } else if (engine.mType == kImageModeIndexedColor || engine.mType == kImageModeRGBColor) {
      for (SInt32 k = 0; k < 256; ++k)
        for (SInt32 i = 0; i < 3; ++i) out.mColorTable[i][k] = (unsigned char)(UInt32(rgb[i]) * UInt32(k) / 255u);
    } else {
      throw CLoggingException("GetTile", "cannot colorize to this spec");
    }
    tile.SetColorPalette(out);
  } else if (colourMode == kDisplayCMYKColorMode) {
    if (engine.mType != kImageModeGrayScale)
      throw CLoggingException("GetTile", "Expected this greyscale to have a greyscale palette");
    unsigned char c, mm, y, k;
    colour.GetCMYK(c, mm, y, k, true);
    SPaletteInfo out = engine;
    out.mType = kImageModeCMYKColor;
    const unsigned char ink[4] = {c, mm, y, k};
    for (SInt32 e = 0; e < 256; ++e)
      for (SInt32 i = 0; i < 4; ++i) out.mColorTable[i][e] = (unsigned char)(255u - UInt32(ink[i]) * UInt32(255 - e) / 255u);
    tile.SetColorPalette(out);
  }
}

void CPrivateImageEngine::SetPlanarBufferToBackgroundColor(unsigned char* buffer, SInt32 planeBytes) const {
  compositing::FillPlanesWithColour(buffer, planeBytes, mode(), GetBackgroundColor());
}

void CPrivateImageEngine::MakeChequerBoard(unsigned char* buffer, CRect& area, SInt32 planeBytes,
                                           SInt32 planes) const {
  compositing::MakeChequerBoard(buffer, SInt32(area.left), SInt32(area.top), SInt32(area.right), SInt32(area.bottom),
                                planeBytes, planes, depth(), mode());
}

void CPrivateImageEngine::Make4BitChequerBoard(unsigned char* buffer, CRect& area, SInt32 rowBytes,
                                               SInt32 planeBytes, SInt32 planes, bool fromOrigin) const {
  compositing::Make4BitChequerBoard(buffer, SInt32(area.left), SInt32(area.top), SInt32(area.right),
                                    SInt32(area.bottom), rowBytes, planeBytes, planes, fromOrigin, mode());
}
