// JPEG data: the input is a JPEG held in memory.  CJPEGImageFile scans its
// markers and starts libjpeg through the codec bridge (temporary copy
// included); every band of a small image is decoded, in order.  Refusals
// must be the system's own exceptions; libjpeg's errors must come back as
// exceptions, never end the process.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "imagefiles/CJPEGImageFile.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x400000) return 0;
  std::vector<unsigned char> copy(data, data + size);
  CJPEGImageFile file(copy.data(), SInt32(copy.size()), 0.75);
  try {
    file.Open();
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(file.width() >= 1 && file.height() >= 1, "an image without pixels was opened");
  // Keep the work per input small.
  if (SInt64(file.width()) * file.height() > 4096 * 64) return 0;
  file.SetMaximumTileHeight(16);
  const SInt32 tiles = file.GetTileCount();
  for (SInt32 n = 0; n < tiles; ++n) {
    try {
      std::unique_ptr<CTile> tile = file.GetTile(n);
    } catch (const CException&) {
      break;
    }
  }
  return 0;
}
