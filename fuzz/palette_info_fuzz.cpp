// CPaletteInfo::read and SPaletteInfo::read (versions 1 to 3): a palette
// record in either byte order (selector bit 1 chooses the plain record).  A
// palette that was read survives a round trip, also through the version-2
// form, and answers the questions asked of palettes.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "pixels/CPaletteInfo.h"

namespace {

// Questions asked of any palette; an unknown palette type may refuse the
// comparison with the system's exception.
void Ask(const SPaletteInfo& palette) {
  kfuzz::Require(palette.GetValidIndexCount() >= 0 && palette.GetValidIndexCount() <= 256,
                 "a valid-index count outside 0 to 256");
  (void)SPaletteInfo::TableCount(palette.mType);
  unsigned char index = 0;
  (void)palette.GetTransparencyIndex(index);
  try {
    const SPaletteInfo copy(palette);
    kfuzz::Require(!(copy != palette), "a copied palette differs from its original");
  } catch (const CException&) {
  }
}

template <class T>
void RoundTrip(const T& palette, LStream::Endian endian) {
  const std::vector<uint8_t> written = kfuzz::Written(palette, endian);
  T again;
  kfuzz::ReadBack(again, written, endian);
  kfuzz::Require(kfuzz::Written(again, endian) == written, "a written palette reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  if (input.Selector() & 2) {
    SPaletteInfo palette;
    try {
      palette.read(input.Stream());
    } catch (const CException&) {
      return 0;
    }
    Ask(palette);
    RoundTrip(palette, input.Endian());
    LHandleStream old(input.Endian());
    palette.downsave(old, 2);
    SPaletteInfo fromOld;
    kfuzz::ReadBack(fromOld, kfuzz::StreamBytes(old), input.Endian());
    return 0;
  }
  CPaletteInfo palette;
  try {
    palette.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  Ask(palette);
  RoundTrip(palette, input.Endian());
  return 0;
}
