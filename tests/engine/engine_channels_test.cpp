// The engine's whole-channel operations by layer and index: inversion of a
// layer and of the image, curves, fills, copies, spot channels by name and
// the memory figures over the registered engines.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "LayerTestSupport.h"
#include "engine/CImageLayer.h"
#include "foundation/LHandleStream.h"
#include "toolbox/testing.h"

using enginetest::BareLayer;
using enginetest::RecordingEngine;
using enginetest::ThrownText;

using enginetest::ChannelBytes;
using enginetest::Fill;

namespace {

using EngineChannelsTest = enginetest::ToolboxTest;

}  // namespace

TEST_F(EngineChannelsTest, InvertLayerCurvesFillsAndCopies) {
  RecordingEngine e(kImageModeRGBColor, 3, 20, 20);
  auto* l = new CImageLayer(&e, CRect(5, 5, 9, 11), kNormalBlend, false);
  e.AddLayer(l, -1);
  for (SInt32 p = 0; p < 3; ++p) Fill(e, (*l)[p], [p](int x, int y) { return static_cast<unsigned char>(x * 20 + y + p); });
  e.Forget();
  e.InvertLayer(l->ID());
  EXPECT_EQ(1, e.previewDirty);
  EXPECT_FALSE(e.marks.empty());
  for (SInt32 p = 0; p < 3; ++p) {
    const std::vector<unsigned char> got = ChannelBytes(e, (*l)[p]);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(255 - (x * 20 + y + p), got[size_t(y * 6 + x)]);
  }
  // Matte untouched.
  for (unsigned char v : ChannelBytes(e, l->GetMatteChannel())) ASSERT_EQ(255, v);

  // An inverted curve applies t[k] = 255 - curve[255 - k]: with curve[v] =
  // v / 2, t[k] = 255 - (255 - k) / 2.
  unsigned char curve[256];
  for (int v = 0; v < 256; ++v) curve[v] = static_cast<unsigned char>(v / 2);
  Fill(e, (*l)[1], [](int x, int y) { return static_cast<unsigned char>(x * 40 + y); });
  e.ApplyCurveToChannel(l->ID(), 1, &curve, true);
  std::vector<unsigned char> got = ChannelBytes(e, (*l)[1]);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(255 - (255 - (x * 40 + y)) / 2, got[size_t(y * 6 + x)]);
  e.ApplyCurveToChannel(l->ID(), 1, &curve, false);
  got = ChannelBytes(e, (*l)[1]);
  EXPECT_EQ((255 - (255 - 41) / 2) / 2, got[6 + 1]);

  // Fill covers the whole channel, wherever the layer lies.
  EXPECT_EQ(kIEUnknownLayer, e.FillChannel(CLayerID(4242), 0, 9));
  EXPECT_EQ(kIENoError, e.FillChannel(l->ID(), 2, 9));
  for (unsigned char v : ChannelBytes(e, (*l)[2])) ASSERT_EQ(9, v);
  EXPECT_EQ(kIENoError, e.CopyChannel(l->ID(), 2, l->ID(), 0));
  for (unsigned char v : ChannelBytes(e, (*l)[0])) ASSERT_EQ(9, v);
  EXPECT_EQ(kIENoError, e.DupeChannel(l->GetMatteChannel(), (*l)[0]));
  for (unsigned char v : ChannelBytes(e, (*l)[0])) ASSERT_EQ(255, v);
  EXPECT_EQ(l->GetMatteChannel(), e.LayerChannelKey(l->ID(), -2));
  EXPECT_EQ(0, e.LayerChannelKey(CLayerID(4242), 0));
  EXPECT_EQ(kIEUnknownLayer, e.InvertChannel(CLayerID(4242), 0));
}

TEST_F(EngineChannelsTest, InvertingAGreyImageInvertsItsPaletteTablesOnly) {
  RecordingEngine e(kImageModeGrayScale, 1, 4, 4);
  e.mColorTable[0][10] = 10;
  const SInt32 type = e.mType;
  e.invert();
  EXPECT_EQ(245, e.mColorTable[0][10]);
  EXPECT_EQ(type, e.mType);
}

TEST_F(EngineChannelsTest, SpotChannelsByName) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 8);
  LStream* out = nullptr;
  EXPECT_EQ(kIEUnknownLayer, e.GetLayerSpotChannelPixels(CLayerID(99), CRect(0, 0, 1, 1), "a", &out, 0, 0));
  auto* bottom = new CImageLayer(&e, CRect(0, 0, 8, 8), kNormalBlend, false);
  e.AddLayer(bottom, -1);
  EXPECT_EQ(kIEUnknownChannel, e.GetLayerSpotChannelPixels(bottom->ID(), CRect(0, 0, 1, 1), "a", &out, 0, 0));
  auto* bare = new BareLayer(&e);
  e.AddLayer(bare, -1);
  EXPECT_EQ(kIEActivityUnsuitableForNonImageLayer,
            e.GetLayerSpotChannelPixels(bare->ID(), CRect(0, 0, 1, 1), "a", &out, 0, 0));
  auto* above = new CImageLayer(&e, CRect(0, 0, 8, 8), kNormalBlend, false);
  e.AddLayer(above, -1);
  auto* info = new SChannelInfo();
  info->SetName("spot");
  above->AddSpotChannelRecord(info, -1);
  EXPECT_EQ(kIENoError, e.GetLayerSpotChannelPixels(above->ID(), CRect(0, 0, 2, 2), "spot", &out, 2, 0));
  ASSERT_NE(nullptr, out);
  delete out;
}

TEST_F(EngineChannelsTest, MemoryFiguresAndSwitchOut) {
  RecordingEngine e(kImageModeRGBColor, 3, 100, 100);
  auto* l = new CImageLayer(&e, CRect(0, 0, 100, 100), kNormalBlend, false);
  e.AddLayer(l, -1);
  EXPECT_GE(CPrivateImageEngine::MemHeldInHeap(), e.BytesInHeap());
  EXPECT_GE(e.BytesInHeap(), 4 * 100 * 100);
  CPrivateImageEngine::SwitchOut();
  // The channels are still readable afterwards.
  for (unsigned char v : ChannelBytes(e, l->GetMatteChannel())) ASSERT_EQ(255, v);
  // The pixel engine refuses an id it has no record of before the engine looks.
  EXPECT_EQ("SetAlphaChannelCurve:knows not this channelID", ThrownText([&] {
              unsigned char curve[256] = {};
              e.SetAlphaChannelCurve(ChannelID(777), &curve);
            }));
}
