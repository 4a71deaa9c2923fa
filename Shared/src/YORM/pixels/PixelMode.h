// The colour modes of pixel buffers and the number of primary (colour)
// channels each mode has.  Channels beyond the primaries of a mode are extra
// channels (alpha and spot channels); a mode with no primaries (default,
// multichannel, spot colour) has only such channels.
#pragma once

#include "toolbox/MacTypes.h"

enum PixelMode : SInt32 {
  kImageModeDefault = 0,
  kImageModeBitmap = 1,
  kImageModeGrayScale = 2,
  kImageModeIndexedColor = 3,
  kImageModeRGBColor = 4,
  kImageModeCMYKColor = 5,
  kImageModeHSLColor = 6,
  kImageModeHSBColor = 7,
  kImageModeMultichannel = 8,
  kImageModeMultitone = 9,
  kImageModeLabColor = 10,
  kImageModeGray16 = 11,
  kImageModeRGB48 = 12,
  kImageModeHexachrome = 13,
  kImageModeSpotColor = 14
};

// The highest mode value that a pixel description accepts.  Modes 15 to 59
// are accepted as descriptions but have no primaries.
constexpr SInt32 kMaxPixelModeValue = 59;

// Primary channels of a mode: the table value for modes 0 to 14, and 0 for
// every other value (modes 15 to 59 included, and negative values).
SInt32 getPrimaryCount(SInt32 mode);

// Number of set bits of a visible-channel mask (bit 31 is channel 0).
SInt32 countChannels(SInt32 mask);
