/*
 * Scales a pixel engine by nearest neighbour into 8-bit planes in memory, with an alpha plane
 * after them. PrepareRequiredThumbnail does the work: it sends bitmap, grey and indexed sources
 * through ToRGB and then calls itself on the result, while CMYK is only answered with a code. The
 * planes end up in a CRGBAPixelEngine, which owns the buffer and serves tiles from it, and the
 * caller gets an encapsulated engine made from that. The alpha plane is never part of the plane
 * count, so buffers are sized for one plane more.
 */
#include "imagefiles/Thumbnails.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CTile.h"

// Takes over the buffer, which must come from malloc or calloc because the destructor and read()
// release it with free. The planes argument counts colour planes only; the alpha plane is expected
// right behind them.
CRGBAPixelEngine::CRGBAPixelEngine(unsigned char* buffer, SInt32 bufferSize, SInt32 width, SInt32 height,
                                   SInt32 rowBytes, SInt32 planeBytes, SInt32 planes)
    : mBuffer(buffer), mBufferSize(bufferSize), mPlanes(planes) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = 1;
  s.rowBytes = rowBytes;
  s.planeBytes = planeBytes;
  s.mode = kImageModeRGBColor;
  s.whiteIsZero = false;
  Initialize(s, 0);
  SetMatrix(CMatrix(width, 0, 0, height, 0, 0));
}

CRGBAPixelEngine::~CRGBAPixelEngine() { std::free(mBuffer); }

bool CRGBAPixelEngine::BufferFits() const {
  // Every sample a tile takes, the alpha plane's last one included, lies in
  // the buffer.
  if (!mBuffer || mPlanes < 1 || colBytes() != 1 || rowBytes() < width() || planeBytes() < 0) return false;
  // The alpha plane starts at mPlanes x planeBytes, and its last row needs only width bytes, not a
  // full rowBytes. For 20 x 10 pixels with 3 planes, rowBytes 32 and planeBytes 320 the end is 960
  // + 288 + 20 = 1268.
  const SInt64 last = SInt64(mPlanes) * planeBytes() + SInt64(height() - 1) * rowBytes() + width();
  return last <= SInt64(mBufferSize);
}

// Copies the part of the tile that lies inside the image, colour into its buffer and alpha into
// its opacity map. When modes differ, the buffer is too small or nothing overlaps, the tile is
// zeroed and the problem logged instead of thrown.
void CRGBAPixelEngine::GetTile(CTile* tile) const {
  if (!tile) {
    LOGPROC(" dstTile == NULL");
    return;
  }
  if (tile->mode() != mode()) {
    LOGPROC("differing modes not handled");
    std::memset(tile->buffer(), 0, size_t(tile->bytes()));
    return;
  }
  if (!BufferFits()) {
    LOGPROC("buffer does not hold the image");
    std::memset(tile->buffer(), 0, size_t(tile->bytes()));
    return;
  }
  const CRect tb = tile->bounds();
  // Clipping comes before any copying, because the loops index both buffers without further
  // checks. Tile pixels outside the image are not written by them.
  const SInt32 left = std::max(0, SInt32(tb.left)), top = std::max(0, SInt32(tb.top));
  const SInt32 right = std::min(width(), SInt32(tb.right)), bottom = std::min(height(), SInt32(tb.bottom));
  if (left >= right || top >= bottom) {
    LOGPROC("tile does not intersect");
    std::memset(tile->buffer(), 0, size_t(tile->bytes()));
    return;
  }
  unsigned char* map = tile->makeOpacityMap(false);
  const SInt32 planes = std::min(3, tile->planes());
  for (SInt32 y = top; y < bottom; ++y) {
    // Source positions count from the image's corner, tile positions from the tile's own corner.
    const SInt64 ty = y - SInt32(tb.top);
    for (SInt32 x = left; x < right; ++x) {
      const SInt64 tx = x - SInt32(tb.left);
      const SInt64 src = SInt64(y) * rowBytes() + x;
      for (SInt32 p = 0; p < planes; ++p) {
        tile->buffer()[ty * tile->rowBytes() + tx * tile->colBytes() +
                       (tile->format() == CPixelInfo::kInterleaved ? p : SInt64(p) * tile->planeBytes())] =
            mBuffer[src + SInt64(p) * planeBytes()];
      }
      map[ty * tile->getOpacityMapRowbytes() + tx] = mBuffer[src + SInt64(mPlanes) * planeBytes()];
    }
  }
}

// The order is the base engine, the version tag, the byte count and the raw planes, and read()
// depends on it. An engine without a buffer writes a count of 0.
void CRGBAPixelEngine::write(LStream& out) const {
  CPixelEngine::write(out);
  const SInt32 length = mBuffer ? mBufferSize : 0;
  out << kCRGBPixelEngineVersion << length;
  if (length > 0) out.WriteData(mBuffer, length);
}

void CRGBAPixelEngine::read(LStream& in) {
  CPixelEngine::read(in);
  // The plane count is not stored separately; it comes from the description just read, and
  // BufferFits needs it below.
  mPlanes = planes();
  SInt32 version = 0;
  in >> version;
  if (version != kCRGBPixelEngineVersion) throw CLoggingException("read", "versionTag != kCRGBPixelEngineVersion");
  SInt32 length = 0;
  in >> length;
  if (length < 0) throw CLoggingException("read", "dataLength  < 0");
  if (length == 0) return;
  // The bytes must be in the stream before a buffer is made for them.
  in.CheckReadable(length, "CRGBAPixelEngine::read");
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(size_t(length)));
  if (!buffer) throw CLoggingException("read", "could not allocate buffer of %d bytes.", int(length));
  try {
    in.ReadData(buffer, length);
  } catch (...) {
    // The new buffer has no owner yet, so it is freed by hand. The old one is released only after
    // the read has succeeded.
    std::free(buffer);
    throw;
  }
  std::free(mBuffer);
  mBuffer = buffer;
  mBufferSize = length;
  if (!BufferFits()) {
    // Pixels that the description does not fit are no image of it.
    std::free(mBuffer);
    mBuffer = nullptr;
    mBufferSize = 0;
    throw CLoggingException("read", "%d bytes of pixels do not fit the engine's description", int(length));
  }
}

namespace thumbnails {

namespace {

// An RGB engine (3 planes and opaque alpha) made from a whole bitmap, grey or
// indexed source; null when no memory.
std::unique_ptr<CRGBAPixelEngine> ToRGB(const CPixelEngine& source, SInt32& code) {
  const SInt32 w = source.width(), h = source.height();
  // Rows are padded to a multiple of 16 bytes: a width of 100 takes 112.
  const SInt32 rowBytes = (w + 15) & ~15;
  const SInt64 planeBytes = SInt64(rowBytes) * h;
  // Four planes, three colours and alpha, must fit the signed 32-bit sizes that the engine is
  // given.
  if (planeBytes * 4 > 0x7FFFFFFF) {
    code = kThumbnailNoBuffer;
    return nullptr;
  }
  // The tile has the bounds of the whole source, so the loops can address each row directly.
  CTile tile(source.info(), nullptr);
  CPixelEngine::GetTile(&source, &tile);
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(size_t(planeBytes * 4)));
  if (!buffer) {
    code = kThumbnailNoBuffer;
    return nullptr;
  }
  SPaletteInfo palette;
  source.GetColorPalette(palette);
  const bool bitmap = source.mode() == kImageModeBitmap;
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* row = tile.buffer() + SInt64(y) * tile.rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      unsigned char r, g, b;
      if (bitmap) {
        // The leftmost pixel is the highest bit: pixel 10 is bit 0x20 of byte 1.
        const bool set = row[x >> 3] & (0x80 >> (x & 7));
        const unsigned char v = (set != source.whiteIsZero()) ? 255 : 0;
        r = g = b = v;
      } else {
        const unsigned char v = row[x];
        if (palette.mType == 2) {
          r = g = b = palette.mColorTable[0][v];
        } else {
          r = palette.mColorTable[0][v];
          g = palette.mColorTable[1][v];
          b = palette.mColorTable[2][v];
        }
      }
      const SInt64 at = SInt64(y) * rowBytes + x;
      buffer[at] = r;
      buffer[at + planeBytes] = g;
      buffer[at + 2 * planeBytes] = b;
      buffer[at + 3 * planeBytes] = 255;
    }
  }
  code = kThumbnailDone;
  // The engine owns the buffer from here on. It is told of 3 planes although 4 are filled, since
  // alpha is not counted.
  return std::make_unique<CRGBAPixelEngine>(buffer, SInt32(planeBytes * 4), w, h, rowBytes, SInt32(planeBytes), 3);
}

}  // namespace

// A bad width shares its code with a source that has no tiles, so the code alone does not tell the
// two apart.
SInt32 CheckThumbnailSize(SInt32 width, SInt32 height) {
  if (width < 1) {
    LOGPROC("hdimension is illegal (%d)", int(width));
    return kThumbnailNoTiles;
  }
  if (height < 1) {
    LOGPROC("vdimension is illegal (%d)", int(height));
    return kThumbnailBadHeight;
  }
  return kThumbnailDone;
}

// The source's maximum tile size is changed here and not restored, so the caller must set it again
// if it matters.
SInt32 PrepareRequiredThumbnail(CPixelEngine* source, SInt32 maxWidth, SInt32 maxHeight,
                                CEncapsulatedPixelEngine** result) {
  if (result) *result = nullptr;
  if (!source) {
    LOGPROC("inPixelEngine == NULL");
    return kThumbnailNoSource;
  }
  switch (source->mode()) {
    case kImageModeCMYKColor: return kThumbnailCMYK;
    case kImageModeBitmap: case kImageModeGrayScale: case kImageModeIndexedColor: {
      if (source->mode() != kImageModeBitmap) {
        SPaletteInfo palette;
        source->GetColorPalette(palette);
        if (palette.mType < 2 || palette.mType > 4) return kThumbnailBadPalette;
      }
      SInt32 code = 0;
      auto rgb = ToRGB(*source, code);
      if (!rgb) return code;
      // The converted engine is in RGB mode, so the second call goes straight to the scaling and
      // the recursion ends there. It is freed when this case returns.
      return PrepareRequiredThumbnail(rgb.get(), maxWidth, maxHeight, result);
    }
    default: break;
  }
  const SInt32 w = source->width(), h = source->height();
  // Limits below 1 are taken as 1, so no side is ever 0.
  const double s = std::min(double(std::max(maxWidth, 1)) / w, double(std::max(maxHeight, 1)) / h);
  const SInt32 W = std::max<SInt32>(1, SInt32(s * w + 0.5));
  const SInt32 H = std::max<SInt32>(1, SInt32(s * h + 0.5));
  source->SetMaximumTileWidth(w);
  // Tiles one row high and as wide as the image make the tile index equal to the source row, which
  // the loop below relies on.
  source->SetMaximumTileHeight(1);
  // Steps are in 16.16 fixed point: 640 columns onto 128 give 5.0, so column 3 reads source column
  // 15. Rounding the step down keeps the last position inside the source.
  const SInt64 dx = (SInt64(w) * 65536) / W;
  const SInt64 dy = (SInt64(h) * 65536) / H;
  const SInt32 n = source->planes();
  // The thumbnail holds 8-bit samples (the high byte of 16-bit ones).
  const SInt32 R = (W + 15) & ~15;
  const SInt64 Q = SInt64(H) * R;
  if ((n + 1) * Q > 0x7FFFFFFF) return kThumbnailNoBuffer;
  // Owned here until the thumbnail engine takes it, also when a tile of the
  // source throws.
  std::unique_ptr<unsigned char, void (*)(void*)> owned(
      static_cast<unsigned char*>(std::calloc(size_t((n + 1) * Q), 1)), &std::free);
  unsigned char* buffer = owned.get();
  if (!buffer) {
    LOGPROC("unable to create linebuffer of %d bytes", int((n + 1) * Q));
    return kThumbnailNoBuffer;
  }
  const SInt32 tiles = source->GetTileCount();
  if (tiles < 1) return kThumbnailNoTiles;
  const SInt32 bytesPerSample = source->depth() == 16 ? 2 : 1;
  for (SInt32 y = 0; y < H; ++y) {
    const SInt32 row = SInt32((y * dy) >> 16);
    // A row without a tile keeps the zeros from calloc, alpha included.
    if (row >= tiles) continue;
    std::unique_ptr<CTile> tile = source->GetTile(row);
    if (!tile) continue;
    const bool interleaved = tile->format() == CPixelInfo::kInterleaved;
    for (SInt32 x = 0; x < W; ++x) {
      const SInt64 sx = (x * dx) >> 16;
      // Planes that the tile lacks stay zero as well.
      for (SInt32 p = 0; p < n && p < tile->planes(); ++p) {
        const SInt64 at = interleaved ? sx * tile->colBytes() + SInt64(p) * bytesPerSample
                                      : sx * tile->colBytes() + SInt64(p) * tile->planeBytes();
        // For 16-bit samples this picks the second byte. In an interleaved tile with 6 bytes a
        // pixel, plane 1 of column 2 starts at byte 14 and byte 15 is taken.
        buffer[SInt64(p) * Q + SInt64(y) * R + x] = tile->buffer()[at + bytesPerSample - 1];
      }
      // The alpha plane: opaque (no plane beyond the tile is read).
      buffer[SInt64(n) * Q + SInt64(y) * R + x] = 255;
    }
  }
  // Ownership moves to this local engine, which frees the buffer when the function returns.
  CRGBAPixelEngine rgba(owned.release(), SInt32((n + 1) * Q), W, H, R, SInt32(Q), n);
  // Allows a single tile to span the whole thumbnail.
  rgba.SetMaximumTileWidth(W);
  rgba.SetMaximumTileHeight(H);
  if (result) *result = CreateCEncapsulatedPixelEngine(rgba);
  return kThumbnailDone;
}

}  // namespace thumbnails
