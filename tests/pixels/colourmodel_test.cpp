/*
 * Checks conversion between RGB bytes and hue, saturation and brightness fractions, then the
 * memory estimate for a preview picture. The colour tests pin known values in each direction
 * before chaining the two conversions over a grid. The sizing tests build image descriptions
 * without pixel data and spell out each expected size as packed row times height plus fixed
 * extras, so a changed term shows in the arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "pixels/ColourModel.h"
#include "pixels/PictureSizing.h"

namespace {

std::vector<int> HSB(double h, double s, double b) {
  // Seeded with 1, which no fixed expectation below contains, so a channel left unwritten fails
  // the comparison.
  unsigned char r = 1, g = 1, bl = 1;
  pixels::HSBtoRGB(h, s, b, r, g, bl);
  return {r, g, bl};
}

TEST(HSBtoRGB, PrimariesSectorsAndGreys) {
  EXPECT_EQ((std::vector<int>{255, 0, 0}), HSB(0, 1, 1));
  EXPECT_EQ((std::vector<int>{0, 255, 255}), HSB(0.5, 1, 1));
  EXPECT_EQ((std::vector<int>{0, 255, 0}), HSB(1.0 / 3, 1, 1));
  EXPECT_EQ((std::vector<int>{0, 0, 255}), HSB(2.0 / 3, 1, 1));
  EXPECT_EQ((std::vector<int>{255, 0, 0}), HSB(1.0, 1, 1)) << "the hue wraps";
  // Hue 1/12 is halfway through the first of six sectors, so green is 127.5, truncated to 127. The
  // next case wraps -0.25 to 0.75, halfway through the fifth sector, where red is the rising
  // channel.
  EXPECT_EQ((std::vector<int>{255, 127, 0}), HSB(1.0 / 12, 1, 1));
  EXPECT_EQ((std::vector<int>{127, 0, 255}), HSB(-0.25, 1, 1));
  for (double hue : {0.0, 0.3, 0.99}) EXPECT_EQ((std::vector<int>{127, 127, 127}), HSB(hue, 0, 0.5)) << hue;
  EXPECT_EQ((std::vector<int>{0, 0, 0}), HSB(0.7, 1, 0));
  // Half saturation at full brightness: p = 127.5 truncated.
  EXPECT_EQ((std::vector<int>{255, 127, 127}), HSB(0, 0.5, 1));
}

TEST(RGBtoHSB, KnownColours) {
  double out[3];
  pixels::RGBtoHSB(255, 0, 0, out);
  EXPECT_DOUBLE_EQ(0, out[0]);
  EXPECT_DOUBLE_EQ(1, out[1]);
  EXPECT_DOUBLE_EQ(1, out[2]);
  pixels::RGBtoHSB(0, 0, 255, out);
  EXPECT_DOUBLE_EQ(2.0 / 3, out[0]);
  // Black has neither a spread nor a maximum to divide by, so hue and saturation must come back as
  // 0; the grey after it has only the spread missing.
  pixels::RGBtoHSB(0, 0, 0, out);
  EXPECT_EQ((std::vector<double>{0, 0, 0}), (std::vector<double>{out[0], out[1], out[2]}));
  pixels::RGBtoHSB(128, 128, 128, out);
  EXPECT_DOUBLE_EQ(0, out[0]);
  EXPECT_DOUBLE_EQ(0, out[1]);
  EXPECT_DOUBLE_EQ(128.0 / 255, out[2]);
  pixels::RGBtoHSB(255, 0, 255, out);
  EXPECT_DOUBLE_EQ(5.0 / 6, out[0]) << "a negative hue wraps into 0 to 1";
  // Green is the maximum and the spread is 200, so the hue is (2 + (100 - 0) / 200) / 6 = 2.5 / 6.
  pixels::RGBtoHSB(0, 200, 100, out);
  EXPECT_DOUBLE_EQ((2.0 + 1.0 - 0.5) / 6, out[0]);
  EXPECT_DOUBLE_EQ(1, out[1]);
}

TEST(HSB, RoundTripLosesAtMostOneStepOfTruncation) {
  // The steps 15, 17 and 51 all divide 255, so every channel reaches both ends: 18 x 16 x 6 = 1728
  // colours.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 51) {
        double hsb[3];
        pixels::RGBtoHSB(SInt16(r), SInt16(g), SInt16(b), hsb);
        const std::vector<int> back = HSB(hsb[0], hsb[1], hsb[2]);
        ASSERT_LE(std::abs(back[0] - r), 1) << r << "," << g << "," << b;
        ASSERT_LE(std::abs(back[1] - g), 1) << r << "," << g << "," << b;
        ASSERT_LE(std::abs(back[2] - b), 1) << r << "," << g << "," << b;
      }
}

// ---- Picture sizing ----

CPixelInfo Image(PixelMode mode, SInt32 planes, SInt32 colBytes, SInt32 width, SInt32 height) {
  SPixelInfo s;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = colBytes;
  s.rowBytes = width * colBytes;
  // Planar images pad each plane's rows to a multiple of 16: width 100 and height 10 give 112 x 10
  // = 1120. Otherwise the planes are one byte apart.
  s.planeBytes = colBytes == 1 && planes > 1 ? ((width + 15) / 16 * 16) * height : 1;
  s.mode = mode;
  s.whiteIsZero = false;
  return CPixelInfo(s);
}

TEST(PictureSizing, ColourImageByPreviewDepth) {
  const CPixelInfo rgb = Image(kImageModeRGBColor, 3, 1, 100, 10);
  ASSERT_EQ(100, rgb.width());
  // Row bytes 300, packed row 300 + 3 + 2.
  EXPECT_EQ(305 * 10 + 256, pixels::GetMemRequiredForPictureHandle(rgb, 32, false, -1));
  // Row bytes 200, packed row 200 + 2 + 1.
  EXPECT_EQ(203 * 10 + 256, pixels::GetMemRequiredForPictureHandle(rgb, 16, false, -1));
  // Row bytes 100 and the colour table.
  EXPECT_EQ(102 * 10 + 256 + 2056, pixels::GetMemRequiredForPictureHandle(rgb, 8, false, -1));
  // Caught by hand because the message text is checked too. Depth 24 is refused for this colour
  // image, though the grey image below accepts it.
  try {
    pixels::GetMemRequiredForPictureHandle(rgb, 24, false, -1);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("GetMemRequiredForPictureHandle:Do not understand optimal depth", e.what());
  }
  EXPECT_EQ(305 * 10 + 256, pixels::GetMemRequiredForPictureHandle(rgb, 32, false, 5000))
      << "profiles count for grey images only";
}

TEST(PictureSizing, OneChannelImages) {
  // Grey 10 x 3: row bytes 12, packed 12 + 1 + 1, the colour table at any depth.
  const CPixelInfo grey = Image(kImageModeGrayScale, 1, 1, 10, 3);
  EXPECT_TRUE(pixels::IsOneChannelDisplay(grey, false));
  for (SInt32 depth : {8, 16, 24, 32}) {
    EXPECT_EQ(14 * 3 + 256 + 2056, pixels::GetMemRequiredForPictureHandle(grey, depth, true, -1)) << depth;
  }
  EXPECT_EQ(14 * 3 + 256 + 2056 + 1000 + 16, pixels::GetMemRequiredForPictureHandle(grey, 32, false, 1000));

  CPixelInfo hidden = grey;
  hidden.SetVisibleChannels(0);
  EXPECT_FALSE(pixels::IsOneChannelDisplay(hidden, false));

  const CPixelInfo bitmap = Image(kImageModeBitmap, 1, 1, 20, 5);
  // The description sets no depth itself, and the row size below relies on one bit per pixel.
  ASSERT_EQ(1, bitmap.depth());
  // Row bytes ((20 + 15) / 8) rounded down to even = 4; packed 4 + 1 + 1.
  EXPECT_EQ(6 * 5 + 256 + 2056, pixels::GetMemRequiredForPictureHandle(bitmap, 32, false, -1));

  const CPixelInfo spot = Image(kImageModeSpotColor, 1, 1, 10, 3);
  EXPECT_TRUE(pixels::IsOneChannelDisplay(spot, false));
  EXPECT_FALSE(pixels::IsOneChannelDisplay(spot, true)) << "colourised channels are shown in colour";
  const CPixelInfo multi = Image(kImageModeMultichannel, 1, 1, 10, 3);
  EXPECT_FALSE(pixels::IsOneChannelDisplay(multi, false));
  const CPixelInfo twoPlanes = Image(kImageModeGrayScale, 2, 1, 10, 3);
  EXPECT_FALSE(pixels::IsOneChannelDisplay(twoPlanes, false));
}

TEST(PictureSizing, SizesBeyondThirtyTwoBitsAreRefused) {
  // A multichannel image is sized as colour, three bytes per pixel at depth 32: 180000 x 30000 is
  // 5.4 billion, past 32 bits, whereas one byte per pixel would give only 1.8 billion.
  const CPixelInfo huge = Image(kImageModeMultichannel, 1, 1, 60000, 30000);
  ASSERT_EQ(60000, huge.width());
  EXPECT_THROW(pixels::GetMemRequiredForPictureHandle(huge, 32, false, -1), CLoggingException);
}

}  // namespace
