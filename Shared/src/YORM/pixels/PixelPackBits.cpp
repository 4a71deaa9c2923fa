#include "pixels/PixelPackBits.h"

#include "toolbox/PackBits.h"

namespace pixels {

// The encoding is the toolbox's; this form answers the length in 32 bits
// for the callers that store it in a 16-bit count and must check it.
SInt32 packbits(const unsigned char* source, unsigned char* destination, SInt32 n) {
  if (!source || !destination || n <= 0) return 0;
  return SInt32(packbits::Pack(source, size_t(n), destination));
}

}  // namespace pixels
