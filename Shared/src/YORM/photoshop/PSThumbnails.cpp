// Thumbnails of a Photoshop document from its thumbnail resources.
#include "photoshop/PSThumbnails.h"

#include <algorithm>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "imagefiles/CJPEGImageFile.h"
#include "imagefiles/Thumbnails.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "pixels/CPicturePixelEngine.h"
#include "pixels/CTile.h"

CPShopRawImagePixelEngine::CPShopRawImagePixelEngine(const unsigned char* data, SInt32 length, SInt32 width,
                                                     SInt32 height, SInt32 sourceRowBytes)
    : mData(data), mLength(length), mSourceRowBytes(sourceRowBytes) {
  if (!data || length < 1 || width < 1 || height < 1 || width > ps::kMaxThumbnailSide ||
      height > ps::kMaxThumbnailSide || sourceRowBytes < 1)
    throw CLoggingException("CPShopRawImagePixelEngine", "Trying to instantiate CPShopRawImagePixelEngine will bad params");
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 3;
  s.rowBytes = width * 3;
  s.planeBytes = 1;
  s.mode = kImageModeRGBColor;
  s.whiteIsZero = false;
  Initialize(s, 0);
  SetMatrix(CMatrix(width, 0, 0, height, 0, 0));
}

void CPShopRawImagePixelEngine::GetTile(CTile* tile) const {
  if (!tile) return;
  std::memset(tile->buffer(), 0, size_t(tile->bytes()));
  const CRect tb = tile->bounds();
  const SInt32 left = std::max(0, SInt32(tb.left)), top = std::max(0, SInt32(tb.top));
  const SInt32 right = std::min(width(), SInt32(tb.right)), bottom = std::min(height(), SInt32(tb.bottom));
  const SInt32 planes = std::min(3, tile->planes());
  const bool interleaved = tile->format() == CPixelInfo::kInterleaved;
  for (SInt32 y = top; y < bottom; ++y) {
    const SInt64 ty = y - SInt32(tb.top);
    for (SInt32 x = left; x < right; ++x) {
      const SInt64 tx = x - SInt32(tb.left);
      const SInt64 src = SInt64(y) * mSourceRowBytes + SInt64(x) * 3;
      for (SInt32 p = 0; p < planes; ++p) {
        // The data's own length bounds every sample: a short thumbnail
        // reads as black where its bytes are missing.
        if (src + p >= mLength) continue;
        tile->buffer()[ty * tile->rowBytes() + tx * tile->colBytes() + (interleaved ? p : SInt64(p) * tile->planeBytes())] =
            mData[src + p];
      }
    }
  }
}

namespace ps {

bool ReadThumbnailHeader(const unsigned char* data, SInt32 length, ThumbnailHeader& header) {
  if (!data || length < 28) return false;
  LDataStream in(const_cast<unsigned char*>(data), 28, LStream::kBigEndian);
  in >> header.format >> header.width >> header.height >> header.rowBytes >> header.totalSize >> header.compressedSize >>
      header.bitsPerPixel >> header.planes;
  return true;
}

}  // namespace ps

namespace {

// One thumbnail resource taken out of the file, with the engine over it.
struct Thumbnail {
  auto_data<char> data;
  SInt32 length = 0;
  bool older = false;  // resource 1033
  std::unique_ptr<CPixelEngine> engine;
  std::unique_ptr<CJPEGImageFile> jpeg;
};

// The engine of resource 1036, else 1033; false when neither is there or
// its format is neither raw nor JPEG.
bool OpenThumbnail(const CPhotoshopImageFile& file, Thumbnail& t) {
  SInt32 length = 0;
  t.data.reset(file.GetResource(1036, length));
  if (!t.data.get()) {
    t.data.reset(file.GetResource(1033, length));
    t.older = true;
  }
  if (!t.data.get()) return false;
  t.length = length;
  const auto* bytes = reinterpret_cast<const unsigned char*>(t.data.get());
  ps::ThumbnailHeader h;
  if (!ps::ReadThumbnailHeader(bytes, length, h)) return false;
  const unsigned char* pixels = bytes + 28;
  const SInt32 remaining = length - 28;
  if (remaining < 1 || h.width < 1 || h.height < 1 || h.width > ps::kMaxThumbnailSide ||
      h.height > ps::kMaxThumbnailSide)
    return false;
  if (h.format == 0) {
    const SInt32 rowBytes = h.rowBytes > 0 ? h.rowBytes : h.width * 3;
    // A short thumbnail reads as black where its bytes are missing, but one
    // whose data cannot hold half its rows (of at least three bytes a
    // pixel) is not pictured: the picture would cost far more than the
    // bytes it comes from.
    const SInt64 stride = std::max<SInt64>(rowBytes, SInt64(h.width) * 3);
    if (stride * ((SInt64(h.height) + 1) / 2) > remaining) return false;
    t.engine = std::make_unique<CPShopRawImagePixelEngine>(pixels, remaining, h.width, h.height, rowBytes);
    return true;
  }
  if (h.format == 1) {
    t.jpeg = std::make_unique<CJPEGImageFile>(const_cast<unsigned char*>(pixels), remaining, 0.75);
    t.jpeg->Open();
    // The picture is as large as the JPEG data's own size: one beyond what a
    // thumbnail may be is not pictured.
    if (t.jpeg->width() > ps::kMaxThumbnailSide || t.jpeg->height() > ps::kMaxThumbnailSide) return false;
    t.jpeg->SetMaximumTileWidth(h.width);
    t.jpeg->SetMaximumTileHeight(h.height);
    return true;
  }
  return false;
}

const CPixelEngine& EngineOf(const Thumbnail& t) {
  return t.engine ? *t.engine : static_cast<const CPixelEngine&>(*t.jpeg);
}

}  // namespace

PicHandle CPhotoshopImageFile::GetThumbnail() const {
  if (PicHandle preview = GetPreview()) return preview;
  Thumbnail t;
  if (!OpenThumbnail(*this, t)) return nullptr;
  CPicturePixelEngine picture(EngineOf(t), t.older);
  return reinterpret_cast<PicHandle>(picture.GetPicture(0, nullptr, kPreferredDepth32, nullptr));
}

SInt32 CPhotoshopImageFile::GetThumbnail(SInt32 width, SInt32 height, CEncapsulatedPixelEngine** out) const {
  SInt32 result = CImageFile::GetThumbnail(width, height, out);
  if (result == 0 && out && *out) return result;
  Thumbnail t;
  if (!OpenThumbnail(*this, t)) return result;
  return thumbnails::PrepareRequiredThumbnail(const_cast<CPixelEngine*>(&EngineOf(t)), width, height, out);
}
