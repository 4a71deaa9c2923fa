// TIFF files: the input is a whole TIFF file.  It is opened through a
// stream-based CTIFFImageFile; every full-width band the engine tiles it
// into is read (with its opacity map when the file has alpha samples) with
// its alpha tile, a narrower rectangle once, and the clipping paths listed.
// Refusals must be the system's own exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x1000000) return 0;
  LDataStream stream(const_cast<uint8_t*>(data), SInt32(size), LStream::kBigEndian);
  CTIFFImageFile file(&stream);
  try {
    file.Open();
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(file.width() >= 1 && file.height() >= 1, "an image without pixels was opened");
  // Keep the work per input small: a few bands of at most 64 rows.
  file.SetMaximumTileHeight(64);
  const SInt32 tiles = file.GetTileCount();
  kfuzz::Require(tiles >= 1, "an opened image has no tiles");
  for (SInt32 n = 0; n < tiles && n < 4; ++n) {
    CPixelInfo format;
    file.GetTileFormat(n, format);
    SPixelInfo info = format.info();
    info.bounds = file.GetTileBounds(n);
    std::unique_ptr<CTile> tile;
    try {
      tile = std::make_unique<CTile>(info, nullptr);
    } catch (const CException&) {
      return 0;
    }
    try {
      file.GetTile(tile.get());
    } catch (const CException&) {
    }
    // The extra channels of the band as separate planes.
    try {
      std::unique_ptr<CTile> extra(file.GetAlphaTile(n));
      kfuzz::Require(extra != nullptr, "no alpha tile");
    } catch (const CException&) {
    }
  }
  // The clipping paths read with the header.
  for (SInt32 i = 0; i < file.GetClippingPathCount(); ++i) {
    std::string name;
    kfuzz::Require(file.GetClippingPathName(i, name) == 0, "a listed clipping path has no name");
    kfuzz::Require(file.GetClippingPath(i) != nullptr, "a listed clipping path has no path");
  }
  // A rectangle narrower than the image.
  if (file.width() > 2) {
    SPixelInfo info = file.info();
    info.bounds = CRect(0, 1, std::min(4, file.height()), file.width() - 1);
    try {
      CTile part(info, nullptr);
      file.GetTile(&part);
    } catch (const CException&) {
    }
  }
  return 0;
}
