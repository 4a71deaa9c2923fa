// Big-endian reads and writes of 16-, 24- and 32-bit values in byte buffers:
// the byte order of every file, resource and stream of the platform.  The
// caller checks that the bytes are there.
#pragma once

#include <cstddef>
#include <vector>

#include "toolbox/MacTypes.h"

namespace bigendian {

constexpr UInt16 Get16(const UInt8* p) { return UInt16((UInt16(p[0]) << 8) | p[1]); }
constexpr UInt32 Get24(const UInt8* p) { return (UInt32(p[0]) << 16) | (UInt32(p[1]) << 8) | p[2]; }
constexpr UInt32 Get32(const UInt8* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}
constexpr SInt16 GetS16(const UInt8* p) { return SInt16(Get16(p)); }
constexpr SInt32 GetS32(const UInt8* p) { return SInt32(Get32(p)); }

constexpr void Put16(UInt8* p, UInt16 v) {
  p[0] = UInt8(v >> 8);
  p[1] = UInt8(v);
}
constexpr void Put32(UInt8* p, UInt32 v) {
  p[0] = UInt8(v >> 24);
  p[1] = UInt8(v >> 16);
  p[2] = UInt8(v >> 8);
  p[3] = UInt8(v);
}

inline void Append16(std::vector<UInt8>& out, UInt16 v) {
  out.push_back(UInt8(v >> 8));
  out.push_back(UInt8(v));
}
inline void Append32(std::vector<UInt8>& out, UInt32 v) {
  Append16(out, UInt16(v >> 16));
  Append16(out, UInt16(v));
}

}  // namespace bigendian
