// Whether the engine can render a layered document with all its layers, and
// the reason when it cannot: the refusals by mode, depth and layer count,
// then the checks every other document goes through, in their order (the
// default mode among them).
#include <gtest/gtest.h>

#include <memory>

#include "common/PixelDescriptions.h"
#include "engine/CPrivateImageEngine.h"
#include "photoshop/CLayeredImageFile.h"
#include "toolbox/testing.h"

namespace {

// A document of a mode and depth with `layers` empty layer records and the
// summaries the checks read.
class Summary : public CLayeredImageFile {
public:
  Summary(PixelMode mode, SInt32 depth, SInt32 layers) {
    SPixelInfo s = testsupport::Planar(mode, 1, 4, 4, depth / 8);
    CPixelInfo::operator()(s);
    for (SInt32 i = 0; i < layers; ++i) mLayers.push_back(std::make_unique<CLayerInfo>(depth));
    SetChannelCount(3);
  }
  void ReadHeader(SPixelInfo&) override {}
  void WriteHeader() override {}
  void WriteTrailer() override {}
  void ReadLines(char*, SInt32, SInt32, SInt32) const override {}
  void ReadLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) const override {}
  void WriteLines(char*, SInt32, SInt32, SInt32) override {}
  void WriteLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) override {}

  Summary& Channels(SInt16 n) {
    SetChannelCount(n);
    return *this;
  }
  Summary& Blends(UInt32 bits) {
    mBlendModeMapping = bits;
    return *this;
  }
  Summary& Effects(UInt32 bits, SInt32 largest) {
    mEffectsMapping = bits;
    mMaximumEffectSize = largest;
    return *this;
  }
  Summary& Fills() {
    mDynamicFills = true;
    return *this;
  }
  Summary& Adjustments(UInt32 bits) {
    mAdjustmentMapping = bits;
    return *this;
  }
};

struct Answer {
  bool yes;
  SInt32 reason;
};

Answer Ask(const CLayeredImageFile& file) {
  SInt32 reason = -7;
  const bool yes = CPrivateImageEngine::CanRenderPhotoshopDocument(file, &reason);
  return {yes, reason};
}

#define EXPECT_ANSWER(file, want_yes, want_reason)       \
  do {                                                    \
    const Answer a = Ask(file);                           \
    EXPECT_EQ(want_yes, a.yes);                           \
    EXPECT_EQ(want_reason, a.reason);                     \
  } while (0)

class RenderCheckTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(RenderCheckTest, RefusalsByModeDepthAndLayerCount) {
  EXPECT_ANSWER(Summary(kImageModeBitmap, 8, 1), false, 1);
  // (Descriptions of these modes are 8 bits a sample here: the 16-bit
  // reason 256 has no description to come from.)
  for (PixelMode m : {kImageModeHSLColor, kImageModeHSBColor, kImageModeMultitone, kImageModeLabColor}) {
    SCOPED_TRACE(int(m));
    EXPECT_ANSWER(Summary(m, 8, 1), false, 1);
    EXPECT_ANSWER(Summary(m, 8, 4), false, 1);
  }
  // 16-bit CMYK: one layer goes through the checks, two are refused.
  EXPECT_ANSWER(Summary(kImageModeCMYKColor, 16, 1), true, 0);
  EXPECT_ANSWER(Summary(kImageModeCMYKColor, 16, 2), false, 128);
  EXPECT_ANSWER(Summary(kImageModeCMYKColor, 8, 2), true, 0);
  EXPECT_ANSWER(Summary(kImageModeGray16, 16, 1), true, 0);
  EXPECT_ANSWER(Summary(kImageModeGray16, 16, 2), false, 2048);
  EXPECT_ANSWER(Summary(kImageModeRGB48, 16, 1), true, 0);
  EXPECT_ANSWER(Summary(kImageModeRGB48, 16, 2), false, 64);
  EXPECT_ANSWER(Summary(kImageModeHexachrome, 8, 1), false, 0);
  EXPECT_ANSWER(Summary(kImageModeSpotColor, 8, 1), false, 0);
  EXPECT_ANSWER(Summary(PixelMode(15), 8, 1), false, 0);
  // No reason asked for: the answer alone.
  EXPECT_FALSE(CPrivateImageEngine::CanRenderPhotoshopDocument(Summary(kImageModeBitmap, 8, 1), nullptr));
  EXPECT_TRUE(CPrivateImageEngine::CanRenderPhotoshopDocument(Summary(kImageModeRGBColor, 8, 3), nullptr));
}

// The default mode is not refused: it goes through the checks like RGB.
TEST_F(RenderCheckTest, TheChecksInTheirOrder) {
  for (PixelMode m : {kImageModeDefault, kImageModeGrayScale, kImageModeIndexedColor, kImageModeRGBColor,
                      kImageModeMultichannel}) {
    SCOPED_TRACE(int(m));
    EXPECT_ANSWER(Summary(m, 8, 3), true, 0);
    EXPECT_ANSWER(Summary(m, 8, 3).Channels(33), false, 512);
    EXPECT_ANSWER(Summary(m, 8, 3).Channels(32), true, 0);
    // A blend mode outside the supported set (bits 23 to 31).
    EXPECT_ANSWER(Summary(m, 8, 3).Blends(1u << 23), false, 8);
    EXPECT_ANSWER(Summary(m, 8, 3).Blends(0x007FFFFFu), true, 0);
    EXPECT_ANSWER(Summary(m, 8, 3).Channels(33).Blends(1u << 31), false, 512);
    // Effects: kinds other than bits 0, 1, 2 and 4 refuse (40 with bit 5
    // among them), then an effect larger than 50.
    EXPECT_ANSWER(Summary(m, 8, 3).Effects(0x17, 50), true, 0);
    EXPECT_ANSWER(Summary(m, 8, 3).Effects(0x08, 10), false, 32);
    EXPECT_ANSWER(Summary(m, 8, 3).Effects(0x21, 10), false, 40);
    EXPECT_ANSWER(Summary(m, 8, 3).Effects(0x01, 51), false, 1024);
    // With effects or fills the adjustment layers do not count; without,
    // they refuse.
    EXPECT_ANSWER(Summary(m, 8, 3).Effects(0x01, 5).Adjustments(0x10), true, 0);
    EXPECT_ANSWER(Summary(m, 8, 3).Fills().Adjustments(0x10), true, 0);
    EXPECT_ANSWER(Summary(m, 8, 3).Adjustments(0x10), false, 2);
  }
}

}  // namespace
