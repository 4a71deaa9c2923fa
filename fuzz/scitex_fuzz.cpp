// Scitex CT files: the input is a whole file, written to a temporary file
// and opened through CScitexCTImageFile; a few full-width bands are read.
// Refusals must be the system's own exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "imagefiles/CScitexImageFile.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x1000000) return 0;
  const FSSpec spec = kfuzz::WriteTempFile("input.sct", data, size);
  {
    CScitexCTImageFile file{CFileSpec(spec)};
    try {
      file.Open();
    } catch (const CException&) {
      return 0;
    }
    kfuzz::Require(file.width() >= 1 && file.height() >= 1, "an image without pixels was opened");
    file.SetMaximumTileHeight(16);
    const SInt32 tiles = file.GetTileCount();
    for (SInt32 n = 0; n < tiles && n < 4; ++n) {
      try {
        std::unique_ptr<CTile> tile = file.GetTile(n);
      } catch (const CException&) {
      }
    }
  }
  kfuzz::RemoveTempFile("input.sct");
  return 0;
}
