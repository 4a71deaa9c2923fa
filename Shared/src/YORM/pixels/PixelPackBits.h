// The PackBits row encoder of the picture writers, the Photoshop channel
// export and the channel compression of the image engine.
#pragma once

#include "toolbox/MacTypes.h"

namespace pixels {

// Room the encoding of n bytes may need: n + ceil(n / 128).
constexpr SInt64 PackBitsBound(SInt64 n) { return n <= 0 ? 0 : n + (n + 127) / 128; }

// Encodes n bytes of source into destination (room PackBitsBound(n)) and
// answers the number of bytes written, counted in 32 bits: callers that
// store the length in a 16-bit count must check that it fits.  Runs of three
// or more equal bytes become run packets (1 - count, byte) of at most 128;
// two equal bytes stay literal; literal packets (count - 1, bytes) hold at
// most 128 bytes.  n <= 0 writes nothing and answers 0.
SInt32 packbits(const unsigned char* source, unsigned char* destination, SInt32 n);

}  // namespace pixels
