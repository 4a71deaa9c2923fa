/*
 * Lets one borrowed tile be read as an engine and copies the part of it that a requested tile
 * overlaps. GetTile finds the overlap, chooses one of four copy routines from the layouts of the
 * two tiles, and then copies the opacity, whatever the sample copy did. The copy routines take
 * addresses from two local helpers that turn image coordinates into byte offsets. DumpTile wraps a
 * tile in a short-lived engine and hands it to the writer held in a global pointer, so
 * SetTileDumpWriter has to run before a dump can produce a file.
 */
#include "pixels/CTilePixelEngine.h"
#include "pixels/PixelKernels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "toolbox/Folders.h"

namespace {

using pixelkernels::Load16;
using pixelkernels::Store16;

TileDumpWriter gTileDumpWriter = nullptr;

// Bytes a pixel steps in a tile: the pixel size when interleaved, the
// sample size when planar.
SInt32 PixelStep(const CTile& tile) {
  // Planar depths are rounded up to whole bytes: a 1-bit sample gives 1, a 16-bit sample gives 2.
  return tile.format() == CPixelInfo::kInterleaved ? tile.colBytes() : (tile.depth() + 7) / 8;
}

// Address of the overlap's first pixel in a tile, for byte-addressed depths.
unsigned char* OverlapStart(const CTile& tile, const CRect& r) {
  const CRect b = tile.bounds();
  // The row difference is widened before it is multiplied, so a large tile cannot overflow 32
  // bits. With 768 bytes a row and 3 a pixel, an overlap 10 rows down and 20 pixels in starts at
  // byte 7740.
  return tile.buffer() + SInt64(tolong(r.top - b.top)) * tile.rowBytes() +
         SInt64(tolong(r.left - b.left)) * PixelStep(tile);
}

}  // namespace

// A null tile leaves the engine as its base class built it, and GetTile then returns without
// touching the destination.
CTilePixelEngine::CTilePixelEngine(const CTile* tile) : CPixelEngine(), mTile(tile) {
  if (!mTile) return;
  CPixelInfo::Initialize(mTile->info());
  mMatrix.ResetToIdentity();
  mMatrix.Scale(mTile->bounds().Width(), mTile->bounds().Height());
  // Limits as for an engine made for an image of the tile's size.
  mOutMinTileWidth = mOutMaxTileWidth = width();
  mOutMinTileHeight = mOutMaxTileHeight = height();
  CalcBounds();
  if (mTile->mode() == kImageModeGrayScale || mTile->mode() == kImageModeIndexedColor) {
    // The qualified call assigns just the palette part of the engine, so the description and
    // limits set above stay as they are.
    CPaletteInfo::operator=(*mTile);
  }
}

CTilePixelEngine::~CTilePixelEngine() = default;

void CTilePixelEngine::SetTileContent(CTile&) {}

void CTilePixelEngine::GetTile(CTile* destination) const {
  if (!destination) {
    LOGPROC("dstTile == NULL");
    return;
  }
  // Without pixels on either side the destination keeps what it held, unlike the two cases below,
  // which clear it.
  if (!mTile || !mTile->buffer() || !destination->buffer()) return;
  const CRect destinationBounds = destination->bounds();
  CRect r;
  // From here on r is the overlap in image coordinates; each routine converts it to offsets in its
  // own two tiles.
  if (!destinationBounds.Intersects(mTile->bounds(), r)) {
    std::memset(destination->buffer(), 0, size_t(destination->bytes()));
    return;
  }
  if (mode() != destination->mode()) {
    LOGPROC("mode mismatch not supported");
    std::memset(destination->buffer(), 0, size_t(destination->bytes()));
    return;
  }
  const bool sourceInterleaved = mTile->format() == kInterleaved;
  const bool destinationInterleaved = destination->format() == kInterleaved;
  // The copies write inside r only, so destination samples outside the overlap keep their former
  // values.
  if (sourceInterleaved && destinationInterleaved) {
    CopyInterleavedToInterleaved(destination, destinationBounds, r);
  } else if (!sourceInterleaved && !destinationInterleaved) {
    CopyPlanarToPlanar(destination, destinationBounds, r);
  } else if (!sourceInterleaved) {
    CopyTilePlanarToInterleaved(destination, destinationBounds, r);
  } else {
    CopyTileInterleavedToPlanar(destination, destinationBounds, r);
  }
  // Runs after every branch above, also where a copy routine logged an unsupported depth and
  // returned early.
  CopyMatte(mTile, destination, r);
}

// Copies pixel by pixel, converting between 8 and 16 bits where the depths differ. Channels the
// destination has beyond the source's are set to 0.
void CTilePixelEngine::CopyInterleavedToInterleaved(CTile* destination, const CRect&, const CRect& r) const {
  const SInt32 w = tolong(r.Width()), h = tolong(r.Height());
  const SInt32 sd = mTile->depth(), dd = destination->depth();
  if (sd != 8 && sd != 16) {
    LOGPROC("srcDepth of %d not supported for interleaved operations", sd);
    return;
  }
  if (sd == dd) {
    // Fall through to the copies below.
  } else if (dd != (sd == 8 ? 16 : 8)) {
    LOGPROC("dstDepth of %d not supported for interleaved operations", dd);
    return;
  }
  const SInt32 ss = sd / 8, ds = dd / 8;
  // The channel count comes from the pixel size, not from the description: 6 bytes a pixel at 16
  // bits makes 3 channels.
  const SInt32 sc = mTile->colBytes() / ss, dc = destination->colBytes() / ds;
  const SInt32 common = std::min(sc, dc);
  const unsigned char* source = OverlapStart(*mTile, r);
  unsigned char* target = OverlapStart(*destination, r);
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* s = source + SInt64(y) * mTile->rowBytes();
    unsigned char* d = target + SInt64(y) * destination->rowBytes();
    // Equal depth and pixel size allow a whole row in one copy. Rows still go one at a time,
    // because the row strides may differ and the overlap may be narrower than either tile.
    if (sd == dd && mTile->colBytes() == destination->colBytes()) {
      std::memcpy(d, s, size_t(SInt64(w) * mTile->colBytes()));
      continue;
    }
    for (SInt32 x = 0; x < w; ++x) {
      const unsigned char* sp = s + SInt64(x) * mTile->colBytes();
      unsigned char* dp = d + SInt64(x) * destination->colBytes();
      for (SInt32 k = 0; k < dc; ++k) {
        if (k >= common) {
          std::memset(dp + SInt64(k) * ds, 0, size_t(ds));
        } else if (sd == dd) {
          std::memcpy(dp + SInt64(k) * ds, sp + SInt64(k) * ss, size_t(ss));
        } else if (sd == 8) {
          // Multiplying by 257 repeats the byte in both halves, so the full range is reached: 255
          // becomes 65535 and 128 becomes 32896.
          Store16(dp + SInt64(k) * 2, UInt16(sp[k] * 257));
        } else {
          // Keeping the high byte exactly undoes the widening above: 32896 gives 128 again.
          dp[k] = static_cast<unsigned char>(Load16(sp + SInt64(k) * 2) >> 8);
        }
      }
    }
  }
}

void CTilePixelEngine::CopyPlanarToPlanar(CTile* destination, const CRect&, const CRect& r) const {
  const SInt32 w = tolong(r.Width()), h = tolong(r.Height());
  const SInt32 sd = mTile->depth(), dd = destination->depth();
  // Only planes present in both tiles are copied; further destination planes are left as they
  // were, where the interleaved copies would clear them.
  const SInt32 planes = std::min(mTile->planes(), destination->planes());
  if (sd == dd && sd == 1) {
    const CRect sb = mTile->bounds(), db = destination->bounds();
    // One-bit samples need offsets counted in pixels, since the overlap may begin in the middle of
    // a byte in either tile, where OverlapStart cannot point.
    const SInt64 sx0 = tolong(r.left - sb.left), dx0 = tolong(r.left - db.left);
    const SInt64 sy0 = tolong(r.top - sb.top), dy0 = tolong(r.top - db.top);
    for (SInt32 y = 0; y < h; ++y) {
      const unsigned char* s = mTile->buffer() + (sy0 + y) * mTile->rowBytes();
      unsigned char* d = destination->buffer() + (dy0 + y) * destination->rowBytes();
      for (SInt32 x = 0; x < w; ++x) {
        const SInt64 si = sx0 + x, di = dx0 + x;
        // The leftmost pixel is the highest bit of a byte: pixel 10 is in byte 1, read by shifting
        // right by 5.
        const bool bit = (s[si >> 3] >> (7 - (si & 7))) & 1;
        const unsigned char m = static_cast<unsigned char>(0x80u >> (di & 7));
        // Changes one bit and keeps the other seven, which may belong to pixels outside the
        // overlap.
        d[di >> 3] = static_cast<unsigned char>(bit ? (d[di >> 3] | m) : (d[di >> 3] & ~m));
      }
    }
    return;
  }
  if (sd == dd && sd != 8 && sd != 16) {
    LOGPROC("Depth of %d not supported for this operation", sd);
    return;
  }
  if (sd != dd) {
    if (sd != 8 && sd != 16) {
      LOGPROC("Depth of %d not supported for mismatched depths", sd);
      return;
    }
    // Different depths are accepted only as the pair 8 and 16, in either direction.
    if (dd != (sd == 8 ? 16 : 8)) {
      LOGPROC("dstDepth of %d not supported for mismatched depths", dd);
      return;
    }
  }
  const unsigned char* source = OverlapStart(*mTile, r);
  unsigned char* target = OverlapStart(*destination, r);
  for (SInt32 p = 0; p < planes; ++p) {
    for (SInt32 y = 0; y < h; ++y) {
      // A plane's samples lie planeBytes after those of the plane before, so the overlap's start
      // is worked out once and serves every plane.
      const unsigned char* s = source + SInt64(p) * mTile->planeBytes() + SInt64(y) * mTile->rowBytes();
      unsigned char* d = target + SInt64(p) * destination->planeBytes() + SInt64(y) * destination->rowBytes();
      if (sd == dd) {
        std::memcpy(d, s, size_t(SInt64(w) * (sd / 8)));
      } else if (sd == 8) {
        for (SInt32 x = 0; x < w; ++x) Store16(d + SInt64(x) * 2, UInt16(s[x] * 257));
      } else {
        for (SInt32 x = 0; x < w; ++x) d[x] = static_cast<unsigned char>(Load16(s + SInt64(x) * 2) >> 8);
      }
    }
  }
}

// Gathers the samples of each pixel from the separate planes into neighbouring positions. It does
// not convert depths, so both tiles must have the same one.
void CTilePixelEngine::CopyTilePlanarToInterleaved(CTile* destination, const CRect&, const CRect& r) const {
  const SInt32 w = tolong(r.Width()), h = tolong(r.Height());
  const SInt32 depth = mTile->depth();
  if (depth != destination->depth()) {
    LOGPROC("mismatched depths not supported");
    return;
  }
  if (depth != 8 && depth != 16) {
    LOGPROC("srcDepth of %d not supported for interleaved operations", depth);
    return;
  }
  const SInt32 size = depth / 8;
  const SInt32 sp = mTile->planes();
  const SInt32 dc = destination->colBytes() / size;
  const SInt32 common = std::min(sp, dc);
  const unsigned char* source = OverlapStart(*mTile, r);
  unsigned char* target = OverlapStart(*destination, r);
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* s = source + SInt64(y) * mTile->rowBytes();
    unsigned char* d = target + SInt64(y) * destination->rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      unsigned char* dp = d + SInt64(x) * destination->colBytes();
      // With depth 8 or 16 the rounding changes nothing: pixel 3 at 16 bits lies at byte 6.
      const unsigned char* column = s + (SInt64(x) * depth + 7) / 8;
      for (SInt32 k = 0; k < dc; ++k) {
        if (k < common) {
          std::memcpy(dp + SInt64(k) * size, column + SInt64(k) * mTile->planeBytes(), size_t(size));
        } else {
          std::memset(dp + SInt64(k) * size, 0, size_t(size));
        }
      }
    }
  }
}

void CTilePixelEngine::CopyTileInterleavedToPlanar(CTile* destination, const CRect&, const CRect&) const {
  // No conversion is made here; the opacity map is still copied.
  if (mTile->depth() != destination->depth()) LOGPROC("mismatched depths not supported");
}

void CTilePixelEngine::CopyMatte(const CTile* source, CTile* destination, const CRect& r) const {
  if (!source || !destination) return;
  // The destination's map is requested before the source's is examined, so a source without a map
  // still leaves the destination with one.
  unsigned char* target = destination->makeOpacityMap(true);
  const unsigned char* map = source->opacityMap();
  if (!map || !target) return;
  const SInt32 w = tolong(r.Width()), h = tolong(r.Height());
  const SInt32 sourceRowBytes = source->getOpacityMapRowbytes();
  const SInt32 targetRowBytes = destination->getOpacityMapRowbytes();
  const CRect sb = source->bounds(), db = destination->bounds();
  // A single block copy is right only if both tiles cover exactly r and their map rows are equally
  // long; otherwise it would shift rows or write outside the overlap.
  if (sb == db && sb == r && sourceRowBytes == targetRowBytes) {
    std::memcpy(target, map, size_t(SInt64(sourceRowBytes) * h));
    return;
  }
  const unsigned char* s =
      map + SInt64(tolong(r.top - sb.top)) * sourceRowBytes + tolong(r.left - sb.left);
  // The map holds one byte a pixel, so the column offset is added without a pixel size.
  unsigned char* d = target + SInt64(tolong(r.top - db.top)) * targetRowBytes + tolong(r.left - db.left);
  for (SInt32 y = 0; y < h; ++y) {
    // A negative width would turn into an enormous size_t, so it is raised to 0.
    std::memcpy(d + SInt64(y) * targetRowBytes, s + SInt64(y) * sourceRowBytes, size_t(std::max(w, 0)));
  }
}

// Replaces the writer installed before; passing null turns dumping off again.
void SetTileDumpWriter(TileDumpWriter writer) { gTileDumpWriter = writer; }

void DumpTile(const char* name, const CTile* tile, UInt32) {
  if (!tile) return;
  SInt16 volume = 0;
  SInt32 directory = 0;
  if (FindFolder(kOnSystemDisk, kDesktopFolderType, kCreateFolder, &volume, &directory) != noErr) {
    LOGPROC("DumpTile: no desktop folder");
    return;
  }
  char text[256];
  const int length = std::snprintf(text, sizeof text, "%s.tif", name ? name : "");
  // File names are at most 31 characters.
  Str255 fileName;
  // snprintf returns the length the whole text would have had, or a negative value on failure, so
  // the result is brought into 0 to 31 before it serves as a length.
  const SInt32 count = std::min<SInt32>(std::max(length, 0), 31);
  // A Pascal string keeps its length in the first byte and has no terminating zero.
  fileName[0] = static_cast<unsigned char>(count);
  std::memcpy(fileName + 1, text, size_t(count));
  FSSpec spec;
  const OSErr err = FSMakeFSSpec(volume, directory, fileName, &spec);
  // fnfErr only says that no such file exists yet; the spec is filled in all the same and can be
  // used to create it.
  if (err != noErr && err != fnfErr) {
    LOGPROC("DumpTile: FSMakeFSSpec failed (%i)", err);
    return;
  }
  if (!gTileDumpWriter) {
    LOGPROC("DumpTile: no TIFF writer installed");
    return;
  }
  // The engine lives on the stack and borrows the tile, so the writer must not keep a reference to
  // it after returning.
  const CTilePixelEngine engine(tile);
  gTileDumpWriter(spec, engine);
}
