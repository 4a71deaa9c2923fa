// BMP files: the input is a whole file held in a stream.  CBMPImageFile
// reads its headers; the bands of a small image are read from tile 0 (the
// bottom band) up, and once more from the top down.  Refusals must be the
// system's own exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "imagefiles/CBMPImageFile.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x1000000) return 0;
  LDataStream stream(const_cast<uint8_t*>(data), SInt32(size), LStream::kLittleEndian);
  CBMPImageFile file(&stream);
  try {
    file.Open();
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(file.width() >= 1 && file.height() >= 1, "an image without pixels was opened");
  if (SInt64(file.width()) * file.height() > 4096 * 64) return 0;
  file.SetMaximumTileHeight(8);
  const SInt32 tiles = file.GetTileCount();
  for (SInt32 n = 0; n < tiles; ++n) {
    try {
      std::unique_ptr<CTile> tile = file.GetTile(n);
    } catch (const CException&) {
    }
  }
  for (SInt32 n = tiles - 1; n >= 0 && n >= tiles - 3; --n) {
    try {
      std::unique_ptr<CTile> tile = file.GetTile(n);
    } catch (const CException&) {
    }
  }
  return 0;
}
