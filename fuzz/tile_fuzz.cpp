// CTile::read: a tile record (description, palette, pixel block, opacity
// map) in either byte order.  A tile that was read is written; the written
// record must read back into a tile that writes the same bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CTile tile;
  try {
    tile.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(tile.IsConsistent(), "a tile was read with an inconsistent description");
  const std::vector<uint8_t> written = kfuzz::Written(tile, input.Endian());
  CTile again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a written tile reads back differently");
  return 0;
}
