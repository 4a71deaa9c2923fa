// CEncapsulatedPixelEngine::read: the engine stream ('PE02' or 'PE01')
// followed by the version, data length, row bytes and the stored planes, in
// either byte order.  An engine that was read holds exactly the store its
// description needs (or none); the whole image is taken out of it as one
// tile and put back, which leaves the store as it was; the engine is
// written, read back and written again to the same bytes (the channel-id
// counter apart, which moves on with every record read).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzEngines.h"
#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CTile.h"

namespace {

std::vector<uint8_t> StoreBytes(const CEncapsulatedPixelEngine& engine) {
  if (!engine.GetStore() || engine.GetStoreSize() <= 0) return {};
  return std::vector<uint8_t>(engine.GetStore(), engine.GetStore() + engine.GetStoreSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CEncapsulatedPixelEngine engine;
  try {
    engine.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(!engine.whiteIsZero(), "an engine was read with white-is-zero samples");

  if (engine.GetStore()) {
    SInt32 rowBytes = 0, storeSize = 0;
    kfuzz::Require(engine.StoreGeometry(rowBytes, storeSize), "a store was read for a description without one");
    kfuzz::Require(storeSize == engine.GetStoreSize() && rowBytes == engine.GetStoreRowBytes(),
                   "a store was read that does not fit the description");
    kfuzz::Require(SInt64(storeSize) <= SInt64(input.Bytes().size()), "a store larger than the input was read");

    // A tile of the whole image, in the engine's own format.
    const std::vector<uint8_t> before = StoreBytes(engine);
    // The description's own row bytes may be larger than the store's (the
    // store is laid out afresh); a tile of such a description is not made.
    const CPixelInfo tileInfo(engine.info());
    if (SInt64(tileInfo.bytes()) <= 8 * SInt64(storeSize) + 4096) {
      try {
        CTile tile(engine.info(), nullptr);
        engine.GetTile(&tile);
        engine.SetTileContent(tile);
        kfuzz::Require(StoreBytes(engine) == before, "a tile taken out and put back changed the store");
      } catch (const CException&) {
        // A description that no tile can hold is refused by the tile.
      }
    }
  } else {
    kfuzz::Require(engine.GetStoreSize() == 0, "an engine without a store has a store size");
  }

  const std::vector<uint8_t> written = kfuzz::Written(engine, input.Endian());
  CEncapsulatedPixelEngine again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::SameButChannelCounter(written, kfuzz::Written(again, input.Endian()),
                                             engine.GetChannelInfoCount(), input.Endian()),
                 "a written engine reads back differently");
  return 0;
}
