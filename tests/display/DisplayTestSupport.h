// Helpers of the screen-drawing tests: tiles filled by hand, display
// pixels read back, and a world that receives drawings.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/GraphicsWorld.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/PixelEngineTestSupport.h"

namespace displaytest {

using enginetest::Describe;
using enginetest::Interleaved;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

// A tile of the description with its own storage, every byte 0.
inline std::unique_ptr<CTile> MakeTile(const SPixelInfo& s) {
  auto tile = std::make_unique<CTile>(s, nullptr);
  std::memset(tile->buffer(), 0, size_t(tile->bytes()));
  return tile;
}

// Sets the 8-bit sample of plane p at (x, y).
inline void Set8(CTile& t, SInt32 x, SInt32 y, SInt32 p, unsigned char v) {
  t.buffer()[SInt64(y) * t.rowBytes() + SInt64(x) * t.colBytes() + SInt64(p) * t.planeBytes()] = v;
}

// Sets the 16-bit sample (host order) of plane p at (x, y).
inline void Set16(CTile& t, SInt32 x, SInt32 y, SInt32 p, UInt16 v) {
  std::memcpy(t.buffer() + SInt64(y) * t.rowBytes() + SInt64(x) * t.colBytes() + SInt64(p) * t.planeBytes(), &v, 2);
}

// A display buffer of a tile's size.
struct DisplayBuffer {
  DisplayBuffer(SInt32 w, SInt32 h) : width(w), height(h), bytes(size_t(4) * size_t(w) * size_t(h), 0xAB) {}
  unsigned char* data() { return bytes.data(); }
  // 0xRRGGBB of the pixel at (x, y).
  UInt32 rgb(SInt32 x, SInt32 y) const {
    const unsigned char* p = &bytes[size_t(4) * size_t(y * width + x)];
    return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
  }
  SInt32 width, height;
  std::vector<unsigned char> bytes;
};

inline UInt32 RGB(UInt32 r, UInt32 g, UInt32 b) { return (r << 16) | (g << 8) | b; }

}  // namespace displaytest
