#include "eps/CImagePreviewCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "eps/CTileQuantizer.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "imagefiles/CImageFile.h"
#include "imagefiles/CTIFFImageFile.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

CImagePreviewCache::CImagePreviewCache(PixelMode mode, SInt32 width, SInt32 height, SInt32 depth, double xResolution,
                                       double yResolution, TPreviewType type)
    : mMode(mode), mSourceWidth(width), mSourceHeight(height), mDepth(depth), mType(type) {
  if (mode != kImageModeGrayScale && mode != kImageModeRGBColor && mode != kImageModeLabColor &&
      mode != kImageModeCMYKColor)
    throw CException("CImagePreviewCache does not support this mode", 0);
  const SInt32 pc = type & 0xF0;
  if (pc != 0 && pc != kPCPreview1Bit && pc != kPCPreview8Bit) LOGPROC("Preview type unsupported");
  if (!(xResolution >= 1) || !(yResolution >= 1) || width < 1 || height < 1)
    throw CException("CImagePreviewCache needs a size and a resolution", 0);
  mXStep = SInt32(4718592.0 / xResolution);
  mYStep = SInt32(4718592.0 / yResolution);
  if (mXStep < 1 || mYStep < 1) throw CException("CImagePreviewCache resolution too high", 0);
  mWidth = SInt32((SInt64(width) * mXStep + 0x8000) >> 16);
  mHeight = SInt32((SInt64(height) * mYStep + 0x8000) >> 16);
  mWidth = std::max<SInt32>(mWidth, 1);
  mHeight = std::max<SInt32>(mHeight, 1);
  if (SInt64(mWidth) * mHeight > 64 * 1024 * 1024) throw CException("CImagePreviewCache preview too large", 0);
  mPlanes = mode == kImageModeGrayScale ? 1 : mode == kImageModeCMYKColor ? 4 : 3;
  mBytesPerPixel = mode == kImageModeGrayScale ? 1 : (mode == kImageModeLabColor && (type & 0x0F) == 0) ? 3 : 4;
  mRowBytes = (mBytesPerPixel * mWidth + 31) & ~31;
}

void CImagePreviewCache::Init() {
  mRow.assign(size_t(mRowBytes), 0);
  mCache.clear();
  mCache.reserve(size_t(mRowBytes) * size_t(mHeight));
}

void CImagePreviewCache::WriteLines(const unsigned char* data, SInt32 rowBytes, SInt32 planeStride, SInt32 first,
                                    SInt32 end) {
  for (SInt32 y = first; y < end; ++y) WriteLine(data + SInt64(y - first) * rowBytes, planeStride);
}

void CImagePreviewCache::WriteLine(const unsigned char* row, SInt32 planeStride) {
  if (mRow.empty()) Init();
  if (mSourceRowsSeen >= mSourceHeight) return;  // rows beyond the image
  const SInt32 source = mSourceRowsSeen++;
  // Preview row p shows source row p x 65,536 / y step: above 72 dpi rows
  // are skipped, below it a source row serves several preview rows.
  const SInt64 reciprocal = (SInt64(1) << 24) / mXStep;
  const SInt32 offset = mMode == kImageModeRGBColor ? 1 : 0;
  bool built = false;
  while (mPreviewRowsWritten < mHeight && (SInt64(mPreviewRowsWritten) * 65536) / mYStep == source) {
    if (!built) {
      for (SInt32 c = 0; c < mWidth; ++c) {
        // The column, rounded, held inside the source row.
        const SInt32 sx = std::min<SInt32>(SInt32((SInt64(c) * reciprocal * 256 + 0x8000) >> 16), mSourceWidth - 1);
        for (SInt32 p = 0; p < mPlanes; ++p)
          mRow[size_t(c * mBytesPerPixel + offset + p)] = row[SInt64(p) * planeStride + sx];
      }
      built = true;
    }
    mCache.insert(mCache.end(), mRow.begin(), mRow.end());
    ++mPreviewRowsWritten;
  }
}

SInt32 CImagePreviewCache::ReadLines(unsigned char* dst, SInt32 dstRowBytes, SInt32 lo, SInt32 hi) const {
  if (lo < 0 || lo >= mHeight || hi < 0 || hi >= mHeight || hi < lo) {
    LOGPROC("rows [%d:%d] rangecheck error. Height = %d", int(lo), int(hi), int(mHeight));
    return -1;
  }
  const SInt32 n = std::min(dstRowBytes, mRowBytes);
  for (SInt32 y = lo; y <= hi; ++y) {
    unsigned char* out = dst + SInt64(y - lo) * dstRowBytes;
    const size_t at = size_t(y) * size_t(mRowBytes);
    if (at + size_t(n) <= mCache.size())
      std::memcpy(out, mCache.data() + at, size_t(n));
    else
      std::memset(out, 0, size_t(n));  // rows the source never delivered
  }
  return 0;
}

SInt32 CImagePreviewCache::WritePreview(ColorTransform* transform, LStream& stream) {
  SInt32 result = 0;
  if (GetMacPreviewType() != 0) {
    // Mac previews live in a resource fork, which this system's files have not.
    LOGPROC("WriteMacPreview failed. OSErr %d", -39);
    result = 2;
  }
  const SInt32 pc = GetPCPreviewType();
  if (pc == 0) return result;
  if (pc != kPCPreview1Bit && pc != kPCPreview8Bit) {
    LOGPROC("Unhandled PC preview type %d", int(pc));
    return 3;
  }
  try {
    WriteTIFFPreview(transform, stream, pc == kPCPreview1Bit ? 1 : 8);
  } catch (const std::exception& e) {
    LOGPROC("WriteTIFFPreview failed. Reason=\"%s\"", e.what());
    stream.SetLength(0);
    return 9;
  }
  return result;
}

void CImagePreviewCache::WriteTIFFPreview(ColorTransform* transform, LStream& stream, SInt32 depth) {
  CFileSpec spec;
  CImageFile::CreateTempFile(spec);
  std::string path;
  tbfiles::SpecToPath(spec, &path);
  try {
    {
      CDCSCachePixelEngine engine(this, transform, depth);
      engine.Init();
      CTIFFImageFile tiff(spec);
      tiff.SetEmbedProfiles(false);
      tiff.Create(engine);
      tiff.Close();
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw CException("WriteTIFFPreview could not read its TIFF", -43);
    std::vector<unsigned char> tiffBytes;
    unsigned char piece[16384];
    size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) tiffBytes.insert(tiffBytes.end(), piece, piece + got);
    std::fclose(f);
    const UInt32 length = UInt32(tiffBytes.size());
    unsigned char header[30];
    auto put = [&](SInt32 at, UInt32 v) {
      for (SInt32 i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    header[0] = 0xC5, header[1] = 0xD0, header[2] = 0xD3, header[3] = 0xC6;
    put(4, 30 + length);
    put(8, 0);
    put(12, 0);
    put(16, 0);
    put(20, 30);
    put(24, length);
    header[28] = 0xFF, header[29] = 0xFF;
    mHeaderPosition = stream.GetMarker();
    stream.WriteData(header, 30);
    stream.WriteData(tiffBytes.data(), SInt32(length));
    mHeaderWritten = true;
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
  std::remove(path.c_str());
}

void CImagePreviewCache::FulfillHeaderPromises(LStream& stream, SInt32 end) const {
  if (!mHeaderWritten || (GetPCPreviewType() != kPCPreview1Bit && GetPCPreviewType() != kPCPreview8Bit)) return;
  LStreamMarkSaver saver(&stream);
  unsigned char offset[4];
  stream.SetMarker(mHeaderPosition + 4, LStream::kFromStart);
  stream.ReadData(offset, 4);
  const UInt32 ps = UInt32(offset[0]) | (UInt32(offset[1]) << 8) | (UInt32(offset[2]) << 16) | (UInt32(offset[3]) << 24);
  const UInt32 length = UInt32(end) - ps;
  unsigned char bytes[4];
  for (SInt32 i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(length >> (8 * i));
  stream.SetMarker(mHeaderPosition + 8, LStream::kFromStart);
  stream.WriteData(bytes, 4);
}

// ---------------------------------------------------------------------------

namespace {

SPixelInfo EngineInfo(SInt32 width, SInt32 height, SInt32 depth, PixelMode mode) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = s.hiPlane = 0;
  s.colBytes = 1;
  s.rowBytes = ((width * depth + 7) / 8 + 3) & ~3;
  s.planeBytes = s.rowBytes * height;
  s.mode = mode;
  s.whiteIsZero = false;
  return s;
}

}  // namespace

CDCSCachePixelEngine::CDCSCachePixelEngine(CImagePreviewCache* cache, ColorTransform* transform, SInt32 depth)
    : CPixelEngine(), mTransform(transform), mPreviewDepth(depth), mCImagePreviewCache(cache) {
  if (depth != 1 && depth != 8) throw CException("CDCSCachePixelEngine supports only 1 and 8 bit depths", 0);
  if (cache == nullptr) throw CLoggingException("LoadPrivateTile", "called with nil mCImagePreviewCache");
  const PixelMode mode =
      depth == 1 ? kImageModeBitmap : cache->GetMode() == kImageModeGrayScale ? kImageModeGrayScale : kImageModeIndexedColor;
  Initialize(EngineInfo(cache->width(), cache->height(), depth, mode), 0);
  SetMatrix(CMatrix(double(cache->width()), 0, 0, double(cache->height()), 0, 0));
  SetMinimumTileWidth(cache->width());
}

CDCSCachePixelEngine::~CDCSCachePixelEngine() = default;

void CDCSCachePixelEngine::Init() {
  CImagePreviewCache& cache = *mCImagePreviewCache;
  const SInt32 w = cache.width(), h = cache.height();
  const PixelMode mode = cache.GetMode();
  if (mode != kImageModeGrayScale && mode != kImageModeRGBColor) {
    if (mTransform == nullptr)
      throw CLoggingException("ConvertPrivateTileToRGB", "was expecting a colour transform object");
    // No caller hands the writer a transform; CMYK and Lab previews are
    // not converted.
    throw CLoggingException("ConvertPrivateTileToRGB", "CMYK and Lab previews are not converted");
  }
  // The cache as a planar tile of its mode.
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, h, w);
  s.loPlane = 0;
  s.hiPlane = cache.planes() - 1;
  s.colBytes = 1;
  s.rowBytes = (w + 15) & ~15;
  s.planeBytes = s.rowBytes * h;
  s.mode = mode;
  s.whiteIsZero = false;
  auto source = std::make_unique<CTile>(s, nullptr);
  std::vector<unsigned char> row(size_t(cache.rowBytes()));
  const SInt32 offset = mode == kImageModeRGBColor ? 1 : 0;
  for (SInt32 y = 0; y < h; ++y) {
    if (cache.ReadLines(row.data(), cache.rowBytes(), y, y) != 0) throw CException("cache rows missing", -1);
    for (SInt32 x = 0; x < w; ++x)
      for (SInt32 p = 0; p < cache.planes(); ++p)
        source->buffer()[SInt64(y) * source->rowBytes() + x + SInt64(p) * source->planeBytes()] =
            row[size_t(x * cache.bytesPerPixel() + offset + p)];
  }
  if (mPreviewDepth == 1) {
    if (mode == kImageModeRGBColor) {
      CRGBTo1BitTileQuantizer q;
      q.Initialize(source.get());
      mTile = q.GetQuantizedTile();
    } else {
      CGSTo1BitTileQuantizer q;
      q.Initialize(source.get());
      mTile = q.GetQuantizedTile();
    }
  } else if (mode == kImageModeRGBColor) {
    CTileQuantizer q;
    q.Initialize(source.get(), 256);
    mTile = q.GetQuantizedTile();
    SPaletteInfo palette;
    mTile->GetColorPalette(palette);
    SetColorPalette(palette);
  } else {
    mTile = std::move(source);
  }
}

void CDCSCachePixelEngine::GetTile(CTile* tile) const {
  if (tile == nullptr || !mTile) return;
  const SInt32 top = tolong(tile->bounds().top);
  const SInt32 n = std::min(tile->rowBytes(), mTile->rowBytes());
  for (SInt32 y = 0; y < tile->height(); ++y) {
    if (top + y < 0 || top + y >= mTile->height()) continue;
    std::memcpy(tile->buffer() + SInt64(y) * tile->rowBytes(), mTile->buffer() + SInt64(top + y) * mTile->rowBytes(),
                size_t(n));
  }
  if (tile->mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    mTile->GetColorPalette(palette);
    tile->SetColorPalette(palette);
  }
}
