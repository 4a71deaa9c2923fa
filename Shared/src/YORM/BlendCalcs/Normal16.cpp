// Normal on 16-bit samples: the layer laid over the composite by its
// coverage, with a 16-bit accumulated alpha and the 8-bit mask.  Samples,
// alpha and rows are 16-bit; the mask has one byte per pixel with rows half
// the destination's row bytes apart (the same pixels per row).  The mixed
// value is turned back from white by the new alpha, and the new alpha is
// stored: the 16-bit table holds only this kernel, so it keeps the alpha
// the way the 8-bit kernels do under a transparent background.
#include <algorithm>

#include "BlendCalcs/BlendFrames.h"
#include "foundation/Utilities.h"

void blendmodes::normal16(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool) {
  const int32_t width = source.width, height = source.height, channels = source.channels;
  if (channels <= 0 || !source.alpha) return;
  const double iTop = std::max<double>(source.top, source.alphaBounds.top);
  const double iLeft = std::max<double>(source.left, source.alphaBounds.left);
  const SInt32 alphaOffset =
      tolong((iLeft - source.alphaBounds.left) * 2 + (iTop - source.alphaBounds.top) * destination.rowBytes);
  for (int32_t y = 0; y < height; ++y) {
    const auto* s = reinterpret_cast<const uint16_t*>(source.buffer + y * source.rowBytes);
    auto* d = reinterpret_cast<uint16_t*>(destination.buffer + y * destination.rowBytes);
    auto* a = reinterpret_cast<uint16_t*>(source.alpha + alphaOffset + y * destination.rowBytes);
    const unsigned char* m = mask + y * (destination.rowBytes / 2);
    for (int32_t x = 0; x < width; ++x) {
      if (m[x] == 0) continue;
      const uint32_t k = m[x] * 257u;
      const uint32_t av = a[x];
      const uint32_t a2 = av + static_cast<uint32_t>((uint64_t(65535 - av) * k) / 65535u);
      for (int32_t c = 0; c < channels; ++c) {
        const uint16_t* sc = reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(s) +
                                                               c * source.planeBytes);
        uint16_t* dc = reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(d) + c * destination.planeBytes);
        const uint32_t xw = (65535u - dc[x]) * av;
        const int64_t g = 65535 - ((int64_t(xw) + (xw >> 16) + 1) >> 16);
        const int64_t diff = int64_t(sc[x]) - g;
        const int64_t step = (diff * int64_t(k) + (diff >= 0 ? 32767 : -32767)) / 65535;
        const int64_t r = g + step;
        // Back from white: 65535 - (65535 - r) * 65535 / a', rounded.
        const int64_t back = ((65535 - r) * 65535 + a2 / 2) / a2;
        dc[x] = static_cast<uint16_t>(65535 - std::min<int64_t>(65535, back));
      }
      a[x] = static_cast<uint16_t>(a2);
    }
  }
}
