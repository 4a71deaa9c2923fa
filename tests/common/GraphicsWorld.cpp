/*
 * Builds an offscreen world for a test, reads and writes its pixels directly in the pixel map's
 * memory, and plays pictures into such a world. Pixel addresses start from row(), and points are
 * given in the world's own coordinates, so the left edge is subtracted before a column is used.
 * Points must lie inside the bounds, and the depth must suit the accessor.
 */
#include "common/GraphicsWorld.h"

#include <gtest/gtest.h>

namespace testsupport {

World::World(int depth, const Rect& bounds, CTabHandle table, GWorldFlags flags, bool makeCurrent) {
  GetGWorld(&mSavedPort, &mSavedDevice);
  mError = NewGWorld(&mWorld, SInt16(depth), &bounds, table, nullptr, flags);
  if (mWorld != nullptr && makeCurrent) {
    SetGWorld(mWorld, nullptr);
    mRestore = true;
  }
}

World::~World() {
  // The saved port comes back first, so the world is no longer current when it is disposed of.
  if (mRestore) SetGWorld(mSavedPort, mSavedDevice);
  if (mWorld != nullptr) DisposeGWorld(mWorld);
}

void World::Use() const { SetGWorld(mWorld, nullptr); }

UInt8* World::row(int v) const {
  // The mask drops the top two bits of rowBytes, which are flags and not part of the row's length.
  return reinterpret_cast<UInt8*>(pm().baseAddr) + size_t(v - pm().bounds.top) * size_t(pm().rowBytes & 0x3FFF);
}

UInt32 World::rgb(int h, int v) const {
  const UInt8* p = row(v) + 4 * (h - pm().bounds.left);
  return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

void World::setRGB(int h, int v, UInt32 colour, UInt8 alpha) {
  UInt8* p = row(v) + 4 * (h - pm().bounds.left);
  p[0] = alpha;
  p[1] = UInt8(colour >> 16);
  p[2] = UInt8(colour >> 8);
  p[3] = UInt8(colour);
}

UInt32 World::index(int h, int v) const {
  const int d = depth(), c = h - pm().bounds.left;
  const UInt8 byte = row(v)[(c * d) >> 3];
  // Leftmost pixels sit in the high bits: at depth 4, column 3 starts at bit 12, so byte 1 is
  // shifted by 8 - 4 - 4 = 0.
  return (byte >> (8 - d - ((c * d) & 7))) & ((1u << d) - 1);
}

void World::setIndex(int h, int v, UInt32 value) {
  const int d = depth(), c = h - pm().bounds.left;
  UInt8& byte = row(v)[(c * d) >> 3];
  const int shift = 8 - d - ((c * d) & 7);
  const UInt8 mask = UInt8(((1u << d) - 1) << shift);
  byte = UInt8((byte & ~mask) | ((value << shift) & mask));
}

std::vector<UInt32> PlayPicture(PicHandle picture, const Rect& frame) {
  World world(32, frame);
  EXPECT_TRUE(world.ok()) << "NewGWorld answered " << world.error();
  if (!world.ok()) return {};
  DrawPicture(picture, &frame);
  EXPECT_EQ(noErr, QDError());
  std::vector<UInt32> pixels;
  for (int v = frame.top; v < frame.bottom; ++v)
    for (int h = frame.left; h < frame.right; ++h) pixels.push_back(world.rgb(h, v));
  return pixels;
}

}  // namespace testsupport
