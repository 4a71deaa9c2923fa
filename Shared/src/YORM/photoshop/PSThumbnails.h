// The thumbnail image resources of a Photoshop document (1036, and the older
// 1033): a 28-byte header (format, width, height, row bytes, total size,
// compressed size, bits per pixel, planes) and the data, raw RGB rows
// (format 0) or JPEG data (format 1).
#pragma once

#include <memory>

#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

// A pixel engine over the raw RGB bytes of a thumbnail (not owned): three
// interleaved samples per pixel, rows `sourceRowBytes` apart in the data.
// Pixels whose bytes lie beyond the data read as 0.
class CPShopRawImagePixelEngine : public CPixelEngine {
public:
  // Null data or a length below 1 throws CLoggingException
  // "CPShopRawImagePixelEngine" / "Trying to instantiate
  // CPShopRawImagePixelEngine will bad params"; sizes below 1 or beyond
  // what a thumbnail holds are refused the same way.
  CPShopRawImagePixelEngine(const unsigned char* data, SInt32 length, SInt32 width, SInt32 height,
                            SInt32 sourceRowBytes);
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}

private:
  const unsigned char* mData;
  SInt32 mLength;
  SInt32 mSourceRowBytes;
};

namespace ps {

// The largest thumbnail side accepted, in pixels.
constexpr SInt32 kMaxThumbnailSide = 4096;

// What a thumbnail resource holds.
struct ThumbnailHeader {
  SInt32 format = 0;
  SInt32 width = 0;
  SInt32 height = 0;
  SInt32 rowBytes = 0;
  SInt32 totalSize = 0;
  SInt32 compressedSize = 0;
  SInt16 bitsPerPixel = 0;
  SInt16 planes = 0;
};

// Reads the header of a thumbnail resource of `length` bytes; false when
// the resource is shorter than the header.
bool ReadThumbnailHeader(const unsigned char* data, SInt32 length, ThumbnailHeader& header);

}  // namespace ps
