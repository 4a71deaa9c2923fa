// The small records of a Photoshop document read from a stream: the
// arbitrary-map record (two 16-bit values, a 32-bit value, a count and that
// many 256-byte tables) or, selector bit 1, the global layer mask record.
// What was read is written; the written record must read back the same
// bytes, and a record never holds more tables than its input could.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "photoshop/PSArbitraryCurve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  if ((input.Selector() >> 1) & 1) {
    globalLayerMaskInfo mask;
    try {
      mask.read(input.Stream());
    } catch (const CException&) {
      return 0;
    }
    const std::vector<uint8_t> written = kfuzz::Written(mask, input.Endian());
    kfuzz::Require(written.size() == 14, "a global layer mask of other than 14 bytes");
    globalLayerMaskInfo again;
    kfuzz::ReadBack(again, written, input.Endian());
    kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a global layer mask reads back differently");
    return 0;
  }
  arbitraryCurve curve;
  try {
    curve.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(curve.tables.size() * 256 <= size, "more tables than the input holds");
  if (curve.tables.empty()) return 0;
  const std::vector<uint8_t> written = kfuzz::Written(curve, input.Endian());
  arbitraryCurve again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "an arbitrary map reads back differently");
  return 0;
}
