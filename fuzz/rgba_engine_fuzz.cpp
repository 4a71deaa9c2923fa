// CRGBAPixelEngine::read (the thumbnail engine's stream: the engine stream,
// version, data length and the planes) and DisplayInfo::read (a channel's
// display record), chosen by bit 1 of the selector byte.  An engine that was
// read gives a tile of its whole image without reading outside its buffer,
// and writes itself back to a stream that reads back to the same bytes (the
// channel-id counter apart); a display record reads back the same way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzEngines.h"
#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "imagefiles/Thumbnails.h"
#include "pixels/CTile.h"
#include "pixels/DisplayInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  if (input.Selector() & 2) {
    DisplayInfo info;
    try {
      info.read(input.Stream());
    } catch (const CException&) {
      return 0;
    }
    const std::vector<uint8_t> written = kfuzz::Written(info, input.Endian());
    kfuzz::Require(written.size() == 14, "a display record is not 14 bytes");
    DisplayInfo again;
    kfuzz::ReadBack(again, written, input.Endian());
    kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a display record reads back differently");
    return 0;
  }
  CRGBAPixelEngine engine(nullptr, 0, 1, 1, 16, 16, 3);
  try {
    engine.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(engine.GetBufferSize() <= SInt32(input.Bytes().size()), "a buffer larger than the input was read");
  if (engine.GetBuffer() != nullptr && engine.mode() == kImageModeRGBColor) {
    // A tile of the whole image in the engine's own description.
    const CPixelInfo tileInfo(engine.info());
    if (SInt64(tileInfo.bytes()) <= 8 * SInt64(engine.GetBufferSize()) + 4096) {
      try {
        CTile tile(engine.info(), nullptr);
        engine.GetTile(&tile);
      } catch (const CException&) {
        // A description that no tile can hold is refused by the tile.
      }
    }
  }
  const std::vector<uint8_t> written = kfuzz::Written(engine, input.Endian());
  CRGBAPixelEngine again(nullptr, 0, 1, 1, 16, 16, 3);
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::SameButChannelCounter(written, kfuzz::Written(again, input.Endian()),
                                             engine.GetChannelInfoCount(), input.Endian()),
                 "a written engine reads back differently");
  return 0;
}
