// The memory a QuickDraw picture of a whole pixel engine may need, reserved
// by the picture writer before it allocates the picture's handle.
#pragma once

#include "pixels/CPixelInfo.h"
#include "toolbox/MacTypes.h"

namespace pixels {

// Bytes to reserve for a picture of an image with description `info` at
// previewDepth 8, 16 or 32: worst-case PackBits rows, a colour table when
// the picture has one, 256 bytes of header, and for grey images with a
// profile the profile's bytes + 16.  `colourised` tells whether the
// channels are shown in colour; `profileSize` is the size of the colour
// transform's profile, or a negative value when there is none.  Throws
// CLoggingException "GetMemRequiredForPictureHandle" for depths it cannot
// handle and for a result beyond 32 bits.
SInt32 GetMemRequiredForPictureHandle(const CPixelInfo& info, SInt32 previewDepth, bool colourised,
                                      SInt32 profileSize);

// Whether the picture shows one channel only (grey picture with a colour
// table): one plane, and either a grey, indexed or 16-bit grey image whose
// visible mask is exactly channel 0, or another mode, not colourised, not
// multichannel, with exactly one visible channel.
bool IsOneChannelDisplay(const CPixelInfo& info, bool colourised);

}  // namespace pixels
