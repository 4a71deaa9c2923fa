// DCS plates folded into the raster EPS writer's preview cache, then the
// preview engine made from the cache.  The input chooses the image and
// plate layout in its first five bytes; the rest is the plates' data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "eps/CImagePreviewCache.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "pixels/CColorInfo.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 5 || size > 0x40000) return 0;
  // Byte 0: mode (bits 0-1), one-bit plates (bit 2), resolution (bits 3-4),
  // hex encoding (bit 5); bytes 1 and 2: image width and height (1 to 64);
  // byte 3: plate row length; byte 4: plate count (0 to 7).
  static const PixelMode kModes[4] = {kImageModeGrayScale, kImageModeRGBColor, kImageModeCMYKColor,
                                      kImageModeLabColor};
  static const double kResolutions[4] = {36, 72, 144, 300};
  const PixelMode mode = kModes[data[0] & 3];
  const SInt32 depth = (data[0] & 4) ? 1 : 8;
  const double dpi = kResolutions[(data[0] >> 3) & 3];
  const SInt32 encoding = (data[0] & 32) ? 2 : 1;
  const SInt32 width = 1 + (data[1] & 63), height = 1 + (data[2] & 63);
  const SInt32 rowLength = data[3];
  const SInt32 plates = data[4] & 7;

  std::string copy(reinterpret_cast<const char*>(data + 5), size - 5);
  LDataStream stream(copy.data(), SInt32(copy.size()), LStream::kBigEndian);
  try {
    CImagePreviewCache cache(mode, width, height, 8, dpi, dpi, depth == 1 ? kPCPreview1Bit : kPCPreview8Bit);
    cache.Init();
    const CColorInfo spot(static_cast<unsigned char>(200), 30, 90);
    for (SInt32 p = 0; p < plates; ++p) {
      const SInt32 total = rowLength * height;
      try {
        cache.WritePlate(stream, total, depth, rowLength, p, spot, encoding);
      } catch (const CException&) {
      }
      kfuzz::Require(cache.CacheSize() <= cache.height() * cache.rowBytes(), "the cache grew beyond the preview");
    }
    if (cache.CacheSize() == cache.height() * cache.rowBytes()) {
      for (const SInt32 d : {1, 8}) {
        CDCSCachePixelEngine engine(&cache, nullptr, d);
        try {
          engine.Init();
        } catch (const CException&) {
          continue;
        }
        const SInt32 n = engine.GetTileCount();
        for (SInt32 i = 0; i < n && i < 4; ++i) engine.GetTile(i);
      }
    }
  } catch (const CException&) {
  }
  return 0;
}
