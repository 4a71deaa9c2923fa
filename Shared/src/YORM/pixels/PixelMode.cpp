#include "pixels/PixelMode.h"

#include <bit>

#include "foundation/Utilities.h"

namespace {

// Primary channels of modes 0 to 14, then one entry 0.
constexpr SInt32 kPrimaryCounts[16] = {0, 1, 1, 1, 3, 4, 3, 3, 0, 1, 3, 1, 3, 6, 0, 0};

}  // namespace

SInt32 getPrimaryCount(SInt32 mode) {
  if (UInt32(mode) > UInt32(kMaxPixelModeValue)) {
    LOGPROC("inMode (%d) breaks bounds of primary map.", mode);
    return 0;
  }
  // Modes 15 to 59 pass the description check but have no table entry of
  // their own: they have no primaries.
  if (UInt32(mode) >= sizeof kPrimaryCounts / sizeof kPrimaryCounts[0]) return 0;
  return kPrimaryCounts[mode];
}

SInt32 countChannels(SInt32 mask) { return std::popcount(UInt32(mask)); }
