// CPixelEngine::read: the engine stream ('PE02', also 'PE01', with the
// optional chequerboard block after it) in either byte order, read into an
// engine over a tile, which keeps no data of its own after the stream.  An
// engine that was read is written, read back into a new engine and written
// again to the same bytes (the channel-id counter apart, which moves on
// with every record read).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzEngines.h"
#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"
#include "pixels/CTilePixelEngine.h"

namespace {

// The tile the engines stand on; an engine borrows it for its life.
const CTile& BaseTile() {
  static const CTile tile;
  return tile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CTilePixelEngine engine(&BaseTile());
  try {
    engine.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  // Each channel record takes bytes of the stream.
  kfuzz::Require(SInt64(engine.GetChannelInfoCount()) <= SInt64(input.Bytes().size()),
                 "more channel records than the stream can hold");

  const std::vector<uint8_t> written = kfuzz::Written(engine, input.Endian());
  CTilePixelEngine again(&BaseTile());
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::SameButChannelCounter(written, kfuzz::Written(again, input.Endian()),
                                             engine.GetChannelInfoCount(), input.Endian()),
                 "a written engine reads back differently");
  return 0;
}
