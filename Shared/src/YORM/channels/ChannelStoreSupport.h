// Small helpers shared by the sources of the channel store: rounding of
// cache-file positions, floor division for byte positions, and the
// translation of exceptions from outside the system's family.
#pragma once

#include <utility>

#include "foundation/CException.h"
#include "toolbox/MacTypes.h"

namespace channelstore {

// The largest position a cache file may reach: its offsets are 32-bit.
constexpr SInt64 kMaxCacheFileLength = 0x7FFFFFFF;
// Areas of the cache file start at multiples of this.
constexpr SInt64 kAreaAlignment = 512;

constexpr SInt64 RoundUp512(SInt64 n) { return (n + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment; }

// Division rounding toward minus infinity (byte positions of pixels left of
// a channel are negative).
constexpr SInt64 FloorDiv(SInt64 a, SInt64 b) {
  const SInt64 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A double truncated toward zero, kept within the 32-bit range; NaN gives 0.
constexpr SInt64 Truncate(double x) {
  if (x != x) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return SInt64(x);
}

// Row bytes of a channel: (width * depth + 7) / 8, in 64 bits.
constexpr SInt64 RowBytesOf(SInt64 width, SInt64 depth) { return (width * depth + 7) / 8; }

// Called inside a catch block: rethrows an exception of the system's family
// unchanged and turns anything else (std::bad_alloc, other standard
// exceptions, bare integers) into a CLoggingException of `where`.
[[noreturn]] void RethrowInFamily(const char* where);

// Runs f, letting only exceptions of the system's family out.
template <class F>
decltype(auto) InFamily(const char* where, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    RethrowInFamily(where);
  }
}

}  // namespace channelstore
