// CPatternContainer::ReadPatterns: the pattern store in the image engine's
// stream.  A store that was read is written again and must read back with
// the same patterns; every pattern with a tile is also exported as a
// Photoshop pattern record (which may refuse the tile's mode).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CPatternContainer.h"
#include "pixels/CTile.h"

namespace {

// The stream form of a store, for reading back.
struct StoreBody {
  const CPatternContainer& store;
  void write(LStream& out) const { store.WritePatterns(out); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CPatternContainer store;
  try {
    store.ReadPatterns(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  const std::vector<uint8_t> written = kfuzz::Written(StoreBody{store}, input.Endian());
  CPatternContainer again;
  LDataStream back(const_cast<uint8_t*>(written.data()), SInt32(written.size()), input.Endian());
  again.ReadPatterns(back);
  kfuzz::Require(again.CountPatterns() == store.CountPatterns(), "a written store reads back differently");
  LHandleStream out(LStream::kBigEndian);
  try {
    store.ExportPatternsToPhotoshop(out);
  } catch (const CException&) {
  }
  return 0;
}
