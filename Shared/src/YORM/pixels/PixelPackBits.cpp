#include "pixels/PixelPackBits.h"

#include <cstring>

namespace pixels {

SInt32 packbits(const unsigned char* source, unsigned char* destination, SInt32 n) {
  if (!source || !destination || n <= 0) return 0;
  SInt32 out = 0;
  SInt32 literalStart = 0;  // first byte of the pending literal packet
  SInt32 i = 0;

  auto flushLiterals = [&](SInt32 end) {
    while (literalStart < end) {
      const SInt32 count = (end - literalStart > 128) ? 128 : end - literalStart;
      destination[out++] = static_cast<unsigned char>(count - 1);
      std::memcpy(destination + out, source + literalStart, size_t(count));
      out += count;
      literalStart += count;
    }
  };

  while (i < n) {
    SInt32 run = 1;
    while (i + run < n && source[i + run] == source[i] && run < 128) ++run;
    if (run >= 3) {
      flushLiterals(i);
      destination[out++] = static_cast<unsigned char>(257 - run);
      destination[out++] = source[i];
      i += run;
      literalStart = i;
    } else {
      i += run;
      // A literal packet is written as soon as it holds 128 bytes.
      if (i - literalStart >= 128) flushLiterals(literalStart + 128);
    }
  }
  flushLiterals(n);
  return out;
}

}  // namespace pixels
