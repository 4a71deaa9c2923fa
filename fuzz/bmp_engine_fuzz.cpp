// Bitmaps held in memory: the input is a packed bitmap (info header, masks or
// colour table, pixels), given to CBMPEngine with its exact size.  Every band
// of a small image is read from tile 0 (the bottom band) up; where the
// stored rows take tiles, the first band is written back and read again.
// Refusals must be the system's own exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "imagefiles/CBMPImageFile.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x1000000) return 0;
  // A copy of its own: the engine may write into the bitmap.
  std::vector<unsigned char> dib(data, data + size);
  std::unique_ptr<CBMPEngine> engine;
  try {
    engine = std::make_unique<CBMPEngine>(reinterpret_cast<tagBITMAPINFO*>(dib.data()), SInt32(dib.size()));
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(engine->width() >= 1 && engine->height() >= 1, "a bitmap without pixels was opened");
  if (SInt64(engine->width()) * engine->height() > 4096 * 64) return 0;
  engine->SetMaximumTileHeight(8);
  const SInt32 tiles = engine->GetTileCount();
  for (SInt32 n = 0; n < tiles; ++n) {
    try {
      std::unique_ptr<CTile> tile = engine->GetTile(n);
      if (n == 0) engine->SetTileContent(*tile);
    } catch (const CException&) {
    }
  }
  try {
    std::unique_ptr<CTile> tile = engine->GetTile(0);
  } catch (const CException&) {
  }
  return 0;
}
