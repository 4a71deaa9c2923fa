// 16-bit grey pixels stored into an indexed engine take the index of the
// engine palette's entry nearest to their level, as 8-bit grey does: at the
// mode switch itself and through a layer added from a 16-bit source.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/ModeSwitch.h"
#include "foundation/CMatrix.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace grey16indexed {

// Four valid RGB entries: black, white, grey 96 and red; entry 9 is grey
// 100 but not valid.
SPaletteInfo FourEntries() {
  SPaletteInfo palette;
  palette.mType = kImageModeIndexedColor;
  palette.Invalidate();
  const unsigned char entries[4][3] = {{0, 0, 0}, {255, 255, 255}, {96, 96, 96}, {255, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    for (int n = 0; n < 3; ++n) palette.mColorTable[n][i] = entries[i][n];
    palette.SetIndexValid(static_cast<unsigned char>(i), true);
  }
  palette.mColorTable[0][9] = palette.mColorTable[1][9] = palette.mColorTable[2][9] = 100;
  return palette;
}

// Samples and the index each takes, worked out by hand from the level (the
// high-order byte) and the squared RGB distance to each valid entry:
// 100 -> 96 (3 x 4^2), 200 -> white (3 x 55^2 against 3 x 104^2), 40 ->
// black (3 x 40^2 against 3 x 56^2), 48 lies as far from black as from 96
// and takes the lower index, 97 -> 96, 150 -> 96 (3 x 54^2 against
// 3 x 105^2); the low byte plays no part (0x64FF is level 100).
struct Case {
  UInt16 sample;
  int index;
};
const Case kCases[8] = {{0x6400, 2}, {0xC8FF, 1}, {0x2880, 0}, {0x3000, 0},
                        {0xFFFF, 1}, {0x0000, 0}, {0x6100, 2}, {0x96FF, 2}};

std::vector<UInt16> Samples() {
  std::vector<UInt16> s;
  for (const Case& c : kCases) s.push_back(c.sample);
  return s;
}

// A planar 16-bit grey source of 4 x 2 pixels holding the cases row by row.
class Grey16Source : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  Grey16Source() : CPixelEngine(enginetest::PlanarInfo(kImageModeGray16, 1, 4, 2, 2), 0) {
    SetMatrix(CMatrix(4, 0, 0, 2, 0, 0));
  }
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    const std::vector<UInt16> s = Samples();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x) {
        const SInt32 i = (SInt32(b.top) + y) * 4 + SInt32(b.left) + x;
        const UInt16 v = (i >= 0 && i < 8) ? s[size_t(i)] : 0;
        std::memcpy(tile->buffer() + y * tile->rowBytes() + x * tile->colBytes(), &v, 2);
      }
  }
  void SetTileContent(CTile&) override {}
};

TEST(Grey16IntoIndexed, TheModeSwitchTakesTheNearestEntry) {
  const SPaletteInfo palette = FourEntries();
  CTile tile(enginetest::PlanarInfo(kImageModeGray16, 1, 4, 2, 2), nullptr);
  const std::vector<UInt16> s = Samples();
  for (int i = 0; i < 8; ++i) std::memcpy(tile.buffer() + (i / 4) * tile.rowBytes() + (i % 4) * 2, &s[size_t(i)], 2);
  modeswitch::EngineTarget target{kImageModeIndexedColor, 8, 1, nullptr, &palette};
  std::unique_ptr<CTile> out = modeswitch::ModeSwitch(tile, target, nullptr);
  ASSERT_TRUE(out);
  ASSERT_EQ(1, out->colBytes());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(kCases[i].index, out->buffer()[(i / 4) * out->rowBytes() + i % 4]) << std::hex << kCases[i].sample;

  // Without an engine palette each sample keeps its level, as before.
  target.palette = nullptr;
  out = modeswitch::ModeSwitch(tile, target, nullptr);
  ASSERT_TRUE(out);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kCases[i].sample >> 8, out->buffer()[(i / 4) * out->rowBytes() + i % 4]);
}

TEST(Grey16IntoIndexed, ALayerFromA16BitSourceIndexesThePalette) {
  tbtest::Reset();
  {
    CImageEngine e;
    e.Initialise(enginetest::PlanarInfo(kImageModeIndexedColor, 1, 4, 2), 0);
    e.SetColorPalette(FourEntries());
    Grey16Source grey;
    CMatrix identity;
    const CLayerID id = e.AddLayer(&grey, identity, 0, nullptr);
    auto* layer = dynamic_cast<CImageLayer*>(e.FindLayer(id));
    ASSERT_TRUE(layer);
    std::vector<unsigned char> stored(8, 0xEE);
    ASSERT_EQ(kIENoError, e.ChannelStore().GetChannelFromRect(stored.data(), 8, CRect(0, 0, 2, 4), 4, (*layer)[0]));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kCases[i].index, stored[size_t(i)]) << std::hex << kCases[i].sample;
  }
  tbtest::Reset();
}

}  // namespace grey16indexed
