// A layer whose record names a colour channel the tile has no place for:
// the tile readers pass over such a channel (as over the user mask) and
// write nothing outside the tile.  The tile's buffer is lent from a larger
// block whose bytes around the tile are a sentinel, so that a write outside
// shows as a changed byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "common/PixelDescriptions.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace {

constexpr int kGuardW = 4, kGuardH = 3;    // the layer's and the document's size
constexpr unsigned char kUntouched = 0xEE;  // the sentinel

// Sample (x, y) of the channel of Photoshop id `id`.
unsigned char GuardSample(int id, int x, int y) {
  if (id == -1) return static_cast<unsigned char>(200 + 4 * y + x);
  return static_cast<unsigned char>(10 * id + 4 * y + x + 1);
}

// An RGB document of three channels with one layer over the whole image
// whose channels have the ids given, each raw; a raw composite.
pstest::Bytes GuardDocument(const std::vector<int>& ids) {
  pstest::Bytes records, data;
  records.u16(1);
  std::vector<pstest::Channel> channels;
  for (int id : ids) {
    pstest::Bytes raw;
    raw.u16(0);
    for (int y = 0; y < kGuardH; ++y)
      for (int x = 0; x < kGuardW; ++x) raw.u8(GuardSample(id, x, y));
    channels.push_back({SInt16(id), UInt32(raw.size())});
    data.raw(raw);
  }
  records.raw(pstest::Record(0, 0, kGuardH, kGuardW, channels, "norm", 255, 0, 0, pstest::Extra("L")));
  pstest::Bytes info;
  info.raw(records).raw(data);
  if (info.size() % 2) info.u8(0);
  pstest::Bytes section;
  section.u32(UInt32(info.size())).raw(info).u32(0);
  pstest::Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(3).u32(kGuardH).u32(kGuardW).u16(8).u16(3);
  d.u32(0).u32(0);
  d.u32(UInt32(section.size())).raw(section);
  d.u16(0).fill(size_t(3) * kGuardW * kGuardH, 128);
  return d;
}

// A block of sentinel bytes that lends a tile of description `s` its
// buffer, with room of `margin` bytes before and after it.
struct LentTile {
  LentTile(const SPixelInfo& s, size_t margin) : block(margin + size_t(CPixelInfo(s).bytes()) + margin + 16, kUntouched) {
    unsigned char* start = block.data() + margin;
    start += (16 - reinterpret_cast<std::uintptr_t>(start) % 16) % 16;
    tile = std::make_unique<CTile>(s, start);
    offset = size_t(start - block.data());
  }
  // Whether every byte of the block outside the tile's bytes is the sentinel.
  bool OutsideUntouched() const {
    for (size_t i = 0; i < block.size(); ++i)
      if ((i < offset || i >= offset + size_t(tile->bytes())) && block[i] != kUntouched) return false;
    return true;
  }
  std::vector<unsigned char> block;
  std::unique_ptr<CTile> tile;
  size_t offset = 0;
};

class LayerTileGuardTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(LayerTileGuardTest, APlanarTileHasNoPlaneForAnIdPastItsLast) {
  // Six planes: the ids 0 to 5 have a plane, 6 has none.  Each channel
  // looked at counts down the planes still to fill: channel 6 is passed
  // over and counted, the transparency goes to the last plane (5), colour
  // k to plane k; planes 3 and 4 stay as they were.
  pstest::Source src(GuardDocument({6, -1, 0, 1, 2}));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(1, file.GetLayerCount());
  file.SetCurrentLayer(0);
  const SPixelInfo s = testsupport::Planar(kImageModeRGBColor, 6, kGuardW, kGuardH);
  LentTile lent(s, size_t(8 * CPixelInfo(s).planeBytes()));
  const CTile& t = *lent.tile;
  file.GetCurrentLayerTile(*lent.tile);
  EXPECT_TRUE(lent.OutsideUntouched()) << "a byte outside the tile was written";
  for (int y = 0; y < kGuardH; ++y)
    for (int x = 0; x < kGuardW; ++x) {
      for (int p = 0; p < 3; ++p) EXPECT_EQ(GuardSample(p, x, y), t.buffer()[p * t.planeBytes() + y * t.rowBytes() + x]) << p;
      EXPECT_EQ(GuardSample(-1, x, y), t.buffer()[5 * t.planeBytes() + y * t.rowBytes() + x]);
      for (int p = 3; p < 5; ++p) EXPECT_EQ(kUntouched, t.buffer()[p * t.planeBytes() + y * t.rowBytes() + x]) << p;
    }
}

TEST_F(LayerTileGuardTest, AnInterleavedTileHasNoByteForAnIdPastItsPixel) {
  // Four bytes a pixel: the ids 0 to 3 have a byte, 6 has none.  Channel 6
  // is passed over without being counted: colour 0 to 2 fill bytes 0 to 2
  // and the transparency byte 3 of every pixel.
  pstest::Source src(GuardDocument({6, -1, 0, 1, 2}));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(1, file.GetLayerCount());
  file.SetCurrentLayer(0);
  SPixelInfo s = testsupport::Planar(kImageModeRGBColor, 4, kGuardW, kGuardH);
  s.colBytes = 4;
  s.rowBytes = 4 * kGuardW;
  s.planeBytes = 1;
  LentTile lent(s, 64);
  const CTile& t = *lent.tile;
  ASSERT_EQ(CPixelInfo::kInterleaved, t.format());
  file.GetCurrentLayerTile(*lent.tile);
  EXPECT_TRUE(lent.OutsideUntouched()) << "a byte outside the tile was written";
  for (int y = 0; y < kGuardH; ++y)
    for (int x = 0; x < kGuardW; ++x) {
      for (int p = 0; p < 3; ++p) EXPECT_EQ(GuardSample(p, x, y), t.buffer()[y * t.rowBytes() + x * 4 + p]) << p;
      EXPECT_EQ(GuardSample(-1, x, y), t.buffer()[y * t.rowBytes() + x * 4 + 3]);
    }
}

}  // namespace
