/*
 * Copies another engine's tiles into one block of planar samples plus an opacity plane, hands
 * rectangles of it back as tiles, and streams the block. Init sets the description first, because
 * StoreGeometry derives the layout from it, then allocates the block and passes the source tiles
 * to SetTileContent. SetTileContent and GetTile check mode and depth and share CopyTileSamples,
 * which runs in either direction. The block pointer, its size and its row bytes change together:
 * FreeStore clears all three, and Init and read set them once a new block is in hand.
 */
#include "pixels/CEncapsulatedPixelEngine.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"

namespace {

// The guard written after the opacity plane of a store made by Init.
constexpr unsigned char kGuard[4] = {0xBA, 0xDB, 0xEA, 0xD1};

}  // namespace

// The three samples of a pixel go to the same offset in three planes: with planeBytes 1000, pixel
// 5 lands at 5, 1005 and 2005. Opacity is copied only when both masks are given, one byte per
// pixel whatever sourceStep is.
void InlineSetLineContent(SInt32 count, const unsigned char* source, unsigned char* destination, SInt32 planeBytes,
                          unsigned char* destinationMask, const unsigned char* sourceMask, SInt32 sourceStep) {
  if (!source || !destination) return;
  for (SInt32 i = 0; i < count; ++i) {
    if (destinationMask && sourceMask) destinationMask[i] = sourceMask[i];
    destination[i] = source[0];
    destination[i + SInt64(planeBytes)] = source[1];
    destination[i + 2 * SInt64(planeBytes)] = source[2];
    source += sourceStep;
  }
}

CEncapsulatedPixelEngine::CEncapsulatedPixelEngine()
    : CPixelEngine(), mStorageBuffer(nullptr), mStoreSize(0), mRowBytes(0) {}

CEncapsulatedPixelEngine::~CEncapsulatedPixelEngine() { FreeStore(); }

void CEncapsulatedPixelEngine::FreeStore() {
  if (mStorageBuffer) DisposePtr(reinterpret_cast<Ptr>(mStorageBuffer));
  mStorageBuffer = nullptr;
  mStoreSize = 0;
  mRowBytes = 0;
}

// Computes in 64 bits so that a large image is refused instead of wrapping. Ten 1-bit pixels need
// (10 + 7) / 8 = 2 bytes before calcRowBytes; the factor n + 1 adds the opacity plane, which uses
// the sample planes' row length even at 16 bits. Both outputs are 0 on failure.
bool CEncapsulatedPixelEngine::StoreGeometry(SInt32& rowBytes, SInt32& storeSize) const {
  const SInt64 w = width(), h = height(), d = depth(), n = planes();
  rowBytes = 0;
  storeSize = 0;
  if (w < 1 || h < 1 || n < 1) return false;
  const SInt64 rowLength = (w * d + 7) / 8;
  if (rowLength > INT32_MAX - 32) return false;
  const SInt64 row = calcRowBytes(SInt32(rowLength));
  const SInt64 size = (n + 1) * row * h;
  // The margin below the 32-bit limit leaves room for the 8 bytes Init adds to the block.
  if (size > INT32_MAX - 16) return false;
  rowBytes = SInt32(row);
  storeSize = SInt32(size);
  return true;
}

CEncapsulatedPixelEngine* CreateCEncapsulatedPixelEngine(const CPixelEngine& source) {
  std::unique_ptr<CEncapsulatedPixelEngine> engine(new CEncapsulatedPixelEngine());
  engine->Init(source);
  return engine.release();
}

void CEncapsulatedPixelEngine::Init(const CPixelEngine& source) {
  SPixelInfo s = source.info();
  // White-is-zero samples of 8 and 16 bits are complemented on the way in, so the copy's
  // description must carry the flag as false.
  s.whiteIsZero = false;
  Initialize(s, GetMemoryAllowance());
  mMatrix.Scale(bounds().Width(), bounds().Height());
  CalcBounds();
  SetMaximumTileHeight(height());

  FreeStore();
  SInt32 rowBytes = 0, size = 0;
  if (!StoreGeometry(rowBytes, size)) {
    throw CLoggingException("Init", "insufficient resources to allocate %" PRId64 " bytes of memory.",
                            SInt64(planes() + 1) * width() * height());
  }
  // The extra bytes hold the four guard bytes and four zeros; mStoreSize leaves them out, so write
  // does not stream them.
  Ptr store = NewPtr(Size(size) + 8);
  if (!store) throw CLoggingException("Init", "insufficient resources to allocate %" PRId32 " bytes of memory.", size);
  // Pixels that no source tile covers stay zero, in the samples and in the opacity plane.
  std::memset(store, 0, size_t(size) + 8);
  std::memcpy(store + size, kGuard, sizeof kGuard);
  mStorageBuffer = reinterpret_cast<unsigned char*>(store);
  mStoreSize = size;
  mRowBytes = rowBytes;

  const SInt32 count = CPixelEngine::GetTileCount(&source);
  for (SInt32 n = 0; n < count; ++n) {
    std::unique_ptr<CTile> tile = CPixelEngine::GetTile(&source, n);
    if (!tile) continue;
    // The engine has one palette, so the first tile's stands for the whole copy and later tiles
    // are not asked.
    if (n == 0 && (mode() == kImageModeGrayScale || mode() == kImageModeIndexedColor)) {
      SPaletteInfo palette;
      tile->GetColorPalette(palette);
      SetColorPalette(palette);
    }
    SetTileContent(*tile);
  }
}

// Both rectangles share one coordinate system and are intersected first: an engine spanning 0 to
// 100 and a tile spanning 64 to 128 share columns 64 to 99, which are columns 0 to 35 of the tile.
// Only planes that both sides have are copied.
void CEncapsulatedPixelEngine::CopyTileSamples(CTile& tile, bool intoStore) const {
  unsigned char* buffer = tile.buffer();
  if (!buffer || !mStorageBuffer) return;
  const CRect eb = bounds(), tb = tile.bounds();
  const SInt32 engineLeft = tolong(eb.left), engineTop = tolong(eb.top);
  const SInt32 tileLeft = tolong(tb.left), tileTop = tolong(tb.top);
  const SInt32 x0 = std::max(engineLeft, tileLeft), y0 = std::max(engineTop, tileTop);
  const SInt32 x1 = std::min(engineLeft + width(), tileLeft + tile.width());
  const SInt32 y1 = std::min(engineTop + height(), tileTop + tile.height());
  if (x1 <= x0 || y1 <= y0) return;

  const SInt32 d = depth();
  const SInt64 planeSize = SInt64(mRowBytes) * height();
  const SInt32 n = std::min(planes(), tile.planes());
  const bool complement = intoStore && tile.whiteIsZero();
  const SInt64 tRow = tile.rowBytes(), tCol = tile.colBytes(), tPlane = tile.planeBytes();

  // One-bit rows go bit by bit because a column can have different bit positions in the tile and
  // in the store. The high bit comes first: column 10 is byte 1, mask 0x20. Each target bit is set
  // or cleared alone, so neighbours outside the overlap keep their values.
  if (d == 1) {
    for (SInt32 y = y0; y < y1; ++y) {
      unsigned char* t = buffer + SInt64(y - tileTop) * tRow;
      unsigned char* s = mStorageBuffer + SInt64(y - engineTop) * mRowBytes;
      for (SInt32 x = x0; x < x1; ++x) {
        const SInt64 tx = x - tileLeft, sx = x - engineLeft;
        unsigned char* from = intoStore ? t : s;
        unsigned char* to = intoStore ? s : t;
        const SInt64 fx = intoStore ? tx : sx, dx = intoStore ? sx : tx;
        const bool bit = (from[fx >> 3] & (0x80u >> (fx & 7))) != 0;
        const unsigned char m = static_cast<unsigned char>(0x80u >> (dx & 7));
        if (bit) {
          to[dx >> 3] |= m;
        } else {
          to[dx >> 3] &= static_cast<unsigned char>(~m);
        }
      }
    }
    return;
  }
  if (d != 8 && d != 16) {
    LOGPROC(" this depth (%d) not handled", d);
    return;
  }

  // The opacity plane; a tile's map is addressed within its own size.
  unsigned char* storeMask = mStorageBuffer + SInt64(planes()) * planeSize;
  unsigned char* tileMask = tile.opacityMap();
  const SInt64 mapRow = tile.getOpacityMapRowbytes();
  const SInt64 mapSize = tile.getOpacityMapSize();

  // Interleaved three-sample tiles are split a row at a time.
  if (intoStore && d == 8 && !complement && n == 3 && planes() == 3 && tile.format() == kInterleaved &&
      tPlane == 1 && tCol >= 3) {
    for (SInt32 y = y0; y < y1; ++y) {
      const SInt64 ty = y - tileTop, sy = y - engineTop;
      const SInt64 tx = x0 - tileLeft, sx = x0 - engineLeft;
      // The row's opacity is taken only when its whole stretch lies inside the map; the general
      // loop below decides pixel by pixel.
      const bool maskFits = tileMask && ty * mapRow + tx + (x1 - x0) <= mapSize;
      InlineSetLineContent(x1 - x0, buffer + ty * tRow + tx * tCol, mStorageBuffer + sy * mRowBytes + sx,
                           SInt32(planeSize), storeMask + sy * mRowBytes + sx,
                           maskFits ? tileMask + ty * mapRow + tx : nullptr, SInt32(tCol));
    }
    return;
  }

  const SInt32 sampleBytes = d / 8;
  for (SInt32 y = y0; y < y1; ++y) {
    const SInt64 ty = y - tileTop, sy = y - engineTop;
    for (SInt32 x = x0; x < x1; ++x) {
      const SInt64 tx = x - tileLeft, sx = x - engineLeft;
      for (SInt32 p = 0; p < n; ++p) {
        // Stepping by the tile's own column and plane bytes covers interleaved and planar tiles
        // alike; the store side is always planar.
        unsigned char* t = buffer + ty * tRow + tx * tCol + p * tPlane;
        unsigned char* s = mStorageBuffer + p * planeSize + sy * mRowBytes + sx * sampleBytes;
        if (!intoStore) {
          std::memcpy(t, s, size_t(sampleBytes));
        } else if (!complement) {
          std::memcpy(s, t, size_t(sampleBytes));
        } else if (sampleBytes == 1) {
          s[0] = static_cast<unsigned char>(255 - t[0]);
        } else {
          UInt16 v;
          std::memcpy(&v, t, 2);
          v = static_cast<UInt16>(65535 - v);
          std::memcpy(s, &v, 2);
        }
      }
      if (tileMask && ty * mapRow + tx < mapSize) {
        unsigned char& t = tileMask[ty * mapRow + tx];
        unsigned char& s = storeMask[sy * mRowBytes + sx];
        if (intoStore) {
          s = t;
        } else {
          t = s;
        }
      }
    }
  }
}

void CEncapsulatedPixelEngine::SetTileContent(CTile& tile) {
  if (tile.mode() != mode()) {
    LOGPROC("incoming tile is not the same mode. We don't deal with mode switching here");
    return;
  }
  if (tile.depth() != depth()) {
    LOGPROC("incoming tile same mode, but our depth is %d, whereas incoming tile is %d bits depth.", depth(),
            tile.depth());
    return;
  }
  if (!mStorageBuffer) {
    LOGPROC("mStorageBuffer = nil");
    return;
  }
  CRect overlap;
  if (!bounds().Intersects(tile.bounds(), overlap)) return;
  // CopyTileSamples skips opacity when the tile has no map, so one is requested first.
  if (depth() != 1) tile.makeOpacityMap(true);
  CopyTileSamples(tile, true);
}

// A tile that does not meet the engine keeps its samples but still receives the palette in grey
// and indexed modes.
void CEncapsulatedPixelEngine::GetTile(CTile* tile) const {
  if (!tile) {
    LOGPROC("outTile == nil");
    return;
  }
  if (tile->mode() != mode()) {
    LOGPROC("modes differ.");
    return;
  }
  if (tile->depth() != depth()) {
    LOGPROC("depths differ.");
    return;
  }
  CRect overlap;
  if (bounds().Intersects(tile->bounds(), overlap)) {
    if (!mStorageBuffer) {
      LOGPROC("mStorageBuffer == nil");
      if (tile->buffer()) std::memset(tile->buffer(), 0, size_t(std::max<SInt32>(tile->bytes(), 0)));
    } else {
      if (depth() != 1) tile->makeOpacityMap(false);
      CopyTileSamples(*tile, false);
    }
  }
  if (mode() == kImageModeGrayScale || mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    GetColorPalette(palette);
    tile->SetColorPalette(palette);
  }
}

// Without a store, length and row bytes are both written as 0.
void CEncapsulatedPixelEngine::write(LStream& out) const {
  CPixelEngine::write(out);
  out << SInt32(kEncapsulatedPixelEngineVersion);
  const SInt32 length = mStorageBuffer ? mStoreSize : 0;
  out << length << mRowBytes;
  if (length > 0) out.WriteData(mStorageBuffer, length);
}

// The base part comes first because it restores the description that the stored sizes are checked
// against. From that check on, a failure also frees the old store, which belonged to the previous
// description.
void CEncapsulatedPixelEngine::read(LStream& in) {
  CPixelEngine::read(in);
  SetWhiteIsZero(false);
  SInt32 version = 0;
  in >> version;
  if (version != kEncapsulatedPixelEngineVersion) {
    throw CLoggingException("read", "versionTag != kEncapsulatedPixelEngineVersion");
  }
  SInt32 length = 0, rowBytes = 0;
  in >> length >> rowBytes;
  if (length < 0) throw CLoggingException("read", "dataLength  < 0");
  if (length == 0) {
    // No pixels: a store kept from before would not match the description.
    FreeStore();
    return;
  }
  SInt32 wantRowBytes = 0, wantSize = 0;
  const bool fits = StoreGeometry(wantRowBytes, wantSize);
  // The stored bytes must be there before anything is decided about them.
  in.CheckReadable(length, "CEncapsulatedPixelEngine::read");
  if (!fits || length != wantSize || rowBytes != wantRowBytes) {
    // Skipping the data leaves the stream just after this engine, so a caller that catches the
    // exception can go on with what follows.
    in.SetMarker(length, LStream::kFromMarker);
    FreeStore();
    throw CLoggingException("read",
                            "stored length %" PRId32 " and row bytes %" PRId32 " do not fit the description (%" PRId32
                            ", %" PRId32 ")",
                            length, rowBytes, wantSize, wantRowBytes);
  }
  Ptr store = NewPtr(Size(length));
  if (!store) {
    in.SetMarker(length, LStream::kFromMarker);
    FreeStore();
    throw CLoggingException("read", "insufficient resources to allocate %" PRId32 " bytes of memory.", length);
  }
  try {
    in.ReadData(store, length);
  } catch (...) {
    DisposePtr(store);
    FreeStore();
    throw;
  }
  // FreeStore also clears the size and row bytes, so it must run before the new values are set.
  FreeStore();
  mStorageBuffer = reinterpret_cast<unsigned char*>(store);
  mStoreSize = length;
  mRowBytes = rowBytes;
}
