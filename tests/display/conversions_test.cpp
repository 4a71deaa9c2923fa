// Tile-to-display conversions, checked against values worked out by hand.
#include <gtest/gtest.h>

#include "colour/ColorServices.h"
#include "display/DisplayConversions.h"
#include "display/DisplayTestSupport.h"

using namespace displaytest;

namespace {

// Small tiles get known samples, go through one display conversion, and the pixels that come out
// are compared with expected colours. The engine supplies the colour table and chequerboard
// colours, while the tile holds the samples and, where a test adds one, the opacity map. Channel
// masks count from the top bit: 0x80000000 is channel 0 and 0xE0000000 is channels 0 to 2. The
// flags argument selects grey display of a single channel or the chequerboard behind transparent
// pixels. Output buffers start filled with 0xAB, so a byte the conversion skips does not pass for
// black or white.
class ConversionsTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(ConversionsTest, PlanarRGBShowsOnlyVisibleChannelsOrOneAsGrey) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 2, 1));
  auto tile = MakeTile(Planar(kImageModeRGBColor, 3, 2, 1));
  for (SInt32 x = 0; x < 2; ++x) {
    Set8(*tile, x, 0, 0, 10);
    Set8(*tile, x, 0, 1, 20);
    Set8(*tile, x, 0, 2, 30);
  }
  // The three planes hold different values, so each result shows which channels were used. Mask
  // 0xA0000000 keeps channels 0 and 2 and leaves green at 0, while the grey flag copies the one
  // visible sample to all three components, as in 20 to (20, 20, 20).
  struct Case {
    UInt32 mask, flags, expected;
  } cases[] = {
      {0xE0000000u, 0, RGB(10, 20, 30)},
      {0x40000000u, 0, RGB(0, 20, 0)},
      {0x40000000u, display::kDisplaySingleAsGrey, RGB(20, 20, 20)},
      {0x20000000u, display::kDisplaySingleAsGrey, RGB(30, 30, 30)},
      {0xA0000000u, 0, RGB(10, 0, 30)},
  };
  for (const Case& c : cases) {
    // A new buffer for each case brings back the 0xAB fill, without which the X byte check could
    // pass on a 0 left by the case before.
    DisplayBuffer out(2, 1);
    display::PrepareRGBPixMap(engine, out.data(), tile.get(), c.mask, c.flags);
    EXPECT_EQ(out.rgb(0, 0), c.expected) << std::hex << c.mask << " " << c.flags;
    EXPECT_EQ(out.rgb(1, 0), c.expected);
    EXPECT_EQ(out.bytes[0], 0) << "the X byte is written 0";
  }
}

TEST_F(ConversionsTest, Gray16ShowsTheHighByte) {
  TestEngine engine(Planar(kImageModeGray16, 1, 2, 1, 2));
  auto tile = MakeTile(Planar(kImageModeGray16, 1, 2, 1, 2));
  // 0x1234 shows as 0x12 and 0xFF01 as 0xFF; the low byte is dropped.
  Set16(*tile, 0, 0, 0, 0x1234);
  Set16(*tile, 1, 0, 0, 0xFF01);
  DisplayBuffer out(2, 1);
  display::PrepareGray16PixMap(engine, out.data(), tile.get(), 0);
  EXPECT_EQ(out.rgb(0, 0), RGB(0x12, 0x12, 0x12));
  EXPECT_EQ(out.rgb(1, 0), RGB(0xFF, 0xFF, 0xFF));
}

// Over white: t = a (c - 255) + 128, c' = 255 + ((t + (t >> 8)) >> 8) on the
// palette path; c' = 255 + a (c - 255) / 255 (truncated) on the planar path.
TEST_F(ConversionsTest, TransparencyOverWhiteOnBothPaths) {
  const unsigned char samples[4] = {0, 0, 0, 200};
  const unsigned char alphas[4] = {0, 128, 254, 128};
  {
    TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 1));
    auto tile = MakeTile(Planar(kImageModeGrayScale, 1, 4, 1));
    unsigned char* map = tile->makeOpacityMap(true);
    for (SInt32 x = 0; x < 4; ++x) {
      Set8(*tile, x, 0, 0, samples[x]);
      map[x] = alphas[x];
    }
    DisplayBuffer out(4, 1);
    display::PrepareLUTPixMap(engine, out.data(), tile.get(), 0x80000000u, 0);
    // For sample 200 at alpha 128, t = 128 * -55 + 128 = -6912 and t >> 8 = -27. Their sum -6939
    // shifted by 8 floors to -28, which gives 227.
    const UInt32 expected[4] = {255, 127, 1, 227};
    for (SInt32 x = 0; x < 4; ++x) EXPECT_EQ(out.rgb(x, 0), RGB(expected[x], expected[x], expected[x])) << x;
  }
  {
    TestEngine engine(Planar(kImageModeRGBColor, 3, 4, 1));
    auto tile = MakeTile(Planar(kImageModeRGBColor, 3, 4, 1));
    unsigned char* map = tile->makeOpacityMap(true);
    for (SInt32 x = 0; x < 4; ++x) {
      for (SInt32 p = 0; p < 3; ++p) Set8(*tile, x, 0, p, samples[x]);
      map[x] = alphas[x];
    }
    DisplayBuffer out(4, 1);
    display::PrepareRGBPixMap(engine, out.data(), tile.get(), 0xE0000000u, 0);
    // The last value is one higher than on the palette path: 128 * -55 / 255 is -27.6, which
    // truncates to -27 and gives 228. The other three samples agree on both paths.
    const UInt32 expected[4] = {255, 127, 1, 228};
    for (SInt32 x = 0; x < 4; ++x) EXPECT_EQ(out.rgb(x, 0), RGB(expected[x], expected[x], expected[x])) << x;
  }
}

TEST_F(ConversionsTest, PlanarRGBWithOpacityAndNoPrimaryVisibleIsWhite) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 3, 2));
  auto tile = MakeTile(Planar(kImageModeRGBColor, 3, 3, 2));
  tile->makeOpacityMap(false);
  DisplayBuffer out(3, 2);
  // The mask names only channel 3, which a three-plane tile does not have, so no colour plane is
  // left to blend and the result is plain white.
  display::PrepareRGBPixMap(engine, out.data(), tile.get(), 0x10000000u, 0);
  for (SInt32 y = 0; y < 2; ++y)
    for (SInt32 x = 0; x < 3; ++x) EXPECT_EQ(out.rgb(x, y), 0xFFFFFFu);
}

TEST_F(ConversionsTest, ChequerboardSquaresFollowTheEngineGridOrTheTileCorner) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 20, 1));
  engine.SetCheckerboardColor(204, 204, 204);
  engine.SetAltCheckerboardColor(10, 20, 30);
  // A fully transparent tile 16 wide whose left edge is engine column 2.
  SPixelInfo s = Planar(kImageModeRGBColor, 3, 16, 1);
  // The bounds must be set before MakeTile, because the tile is built from this description. The
  // width stays 16, from column 2 to column 18.
  s.bounds = CRect(0, 2, 1, 18);
  auto tile = MakeTile(s);
  tile->makeOpacityMap(true);
  // With every opacity 0 the samples contribute nothing, so the output is the backdrop alone.
  std::memset(tile->opacityMap(), 0, tile->getOpacityMapSize());
  const UInt32 alt = RGB(10, 20, 30), chequer = RGB(204, 204, 204);
  {
    // Squares of 8 from the engine grid: tile x = 0 is column 2.
    DisplayBuffer out(16, 1);
    // The flags value 8 is the square size. Even-numbered squares take the alternate colour: x = 5
    // is column 7, still in square 0, and x = 6 is column 8, the start of square 1.
    display::PrepareRGBPixMap(engine, out.data(), tile.get(), 0xE0000000u, 8);
    EXPECT_EQ(out.rgb(0, 0), alt);
    EXPECT_EQ(out.rgb(5, 0), alt);
    EXPECT_EQ(out.rgb(6, 0), chequer);  // column 8
    EXPECT_EQ(out.rgb(13, 0), chequer);
    EXPECT_EQ(out.rgb(14, 0), alt);  // column 16
  }
  {
    // Squares of 4 from the tile's own corner.
    DisplayBuffer out(16, 1);
    // The low part, 4, is the square size, and 0x10000 moves the origin to the tile's corner.
    // Column 2 no longer matters, so the colour changes at x = 4 and again at x = 8.
    display::PrepareRGBPixMap(engine, out.data(), tile.get(), 0xE0000000u, 0x10004);
    EXPECT_EQ(out.rgb(0, 0), alt);
    EXPECT_EQ(out.rgb(3, 0), alt);
    EXPECT_EQ(out.rgb(4, 0), chequer);
    EXPECT_EQ(out.rgb(8, 0), alt);
  }
  {
    // The palette path blends over the same squares.
    TestEngine grey(Planar(kImageModeGrayScale, 1, 16, 1));
    grey.SetAltCheckerboardColor(10, 20, 30);
    grey.SetCheckerboardColor(204, 204, 204);
    // This tile starts at engine column 0, so here the second square begins at x = 8 rather than x
    // = 6.
    SPixelInfo g = Planar(kImageModeGrayScale, 1, 16, 1);
    auto gt = MakeTile(g);
    gt->makeOpacityMap(true);
    std::memset(gt->opacityMap(), 0, gt->getOpacityMapSize());
    DisplayBuffer out(16, 1);
    display::PrepareLUTPixMap(grey, out.data(), gt.get(), 0x80000000u, 8);
    EXPECT_EQ(out.rgb(0, 0), alt);
    EXPECT_EQ(out.rgb(8, 0), chequer);
  }
}

TEST_F(ConversionsTest, PaletteModes) {
  TestEngine engine(Planar(kImageModeIndexedColor, 1, 2, 1));
  // Red rises with the index, green falls and blue is constant, so swapped tables or a wrong index
  // would show. Index 3 gives (3, 252, 7).
  for (int i = 0; i < 256; ++i) {
    engine.mColorTable[0][i] = static_cast<unsigned char>(i);
    engine.mColorTable[1][i] = static_cast<unsigned char>(255 - i);
    engine.mColorTable[2][i] = 7;
  }
  auto tile = MakeTile(Planar(kImageModeIndexedColor, 1, 2, 1));
  Set8(*tile, 0, 0, 0, 3);
  Set8(*tile, 1, 0, 0, 250);
  engine.mType = kImageModeIndexedColor;
  DisplayBuffer out(2, 1);
  display::PrepareLUTPixMap(engine, out.data(), tile.get(), 0x80000000u, 0);
  EXPECT_EQ(out.rgb(0, 0), RGB(3, 252, 7));
  EXPECT_EQ(out.rgb(1, 0), RGB(250, 5, 7));

  // Channel 0 hidden: white.
  display::PrepareLUTPixMap(engine, out.data(), tile.get(), 0x40000000u, 0);
  EXPECT_EQ(out.rgb(0, 0), 0xFFFFFFu);

  // The engine's mType selects how the palette is read, so changing it alone, with the same tile,
  // is enough to reach each error.
  engine.mType = kImageModeMultitone;
  EXPECT_EQ(ThrownText([&] { display::PrepareLUTPixMap(engine, out.data(), tile.get(), 0x80000000u, 0); }),
            "Do not yet honour a duotone palette.");
  engine.mType = kImageModeLabColor;
  EXPECT_EQ(ThrownText([&] { display::PrepareLUTPixMap(engine, out.data(), tile.get(), 0x80000000u, 0); }),
            "Cannot honour this palette mode");
}

TEST_F(ConversionsTest, NoVisibleChannelImageIsIndex255OfAWhiteEndedTable) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 3, 2));
  auto tile = MakeTile(Planar(kImageModeGrayScale, 1, 3, 2));
  PixMap image{};
  auto_data<unsigned char> holder;
  // The mask is 0, so the tile's zero samples must not appear in the image. Its rows are 4 bytes
  // for 3 pixels, and the bytes are kept in holder.
  display::PrepareGScalePixMap(engine, image, tile->buffer(), 3, 2, 4, tile->planeBytes(), 1, 0, holder, false);
  ASSERT_NE(image.pmTable, nullptr);
  EXPECT_EQ(image.pixelSize, 8);
  // The high bit of rowBytes marks a PixMap, so 0x8004 means rows of 4 bytes.
  EXPECT_EQ(UInt16(image.rowBytes), 0x8004);
  // Two rows of 4 bytes make 8, so the padding byte at the end of each row is checked too.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(holder.get()[i], 0xFF);
  // ctTable is declared with a single element, so entry 255 is reached through a pointer to the
  // first.
  const ColorSpec& last = (&(**image.pmTable).ctTable[0])[255];
  EXPECT_EQ(last.rgb.red, 0xFFFF);
  EXPECT_EQ(last.rgb.blue, 0xFFFF);
  // ctSize holds the number of entries less one.
  EXPECT_EQ((**image.pmTable).ctSize, 255);
  // The colour table is a separate allocation that holder does not cover, so the test disposes of
  // it.
  DisposeCTable(image.pmTable);
}

// The ink model worked by hand: cyan 255 gives A = 56950 * 255 >> 16 = 221,
// B = 23396 * 255 >> 16 = 91, C = 5636 * 255 >> 16 = 21, no black.
TEST_F(ConversionsTest, CMYKInkModel) {
  struct Case {
    unsigned char c, m, y, k;
    UInt32 expected;
  } cases[] = {
      {0, 0, 0, 0, RGB(255, 255, 255)},
      {0, 0, 0, 255, RGB(0, 0, 0)},
      {255, 0, 0, 0, RGB(34, 164, 234)},
  };
  TestEngine engine(Planar(kImageModeCMYKColor, 4, 1, 1));
  for (const Case& c : cases) {
    // Stored as ink amounts (white is zero) and stored inverted.
    for (bool whiteIsZero : {true, false}) {
      // Both storage forms must give the same colour: cyan 255 is stored as 255 when white is zero
      // and as 0 when it is not.
      SPixelInfo s = Planar(kImageModeCMYKColor, 4, 1, 1);
      s.whiteIsZero = whiteIsZero;
      auto tile = MakeTile(s);
      const unsigned char inks[4] = {c.c, c.m, c.y, c.k};
      for (SInt32 p = 0; p < 4; ++p) Set8(*tile, 0, 0, p, whiteIsZero ? inks[p] : 255 - inks[p]);
      DisplayBuffer out(1, 1);
      display::PrepareCMYKPixMap(engine, out.data(), tile.get(), 0xF0000000u, 0);
      EXPECT_EQ(out.rgb(0, 0), c.expected) << int(c.c) << "," << int(c.k) << " wiz " << whiteIsZero;
    }
  }
  // Hiding black makes the black plate count as no ink.
  SPixelInfo s = Planar(kImageModeCMYKColor, 4, 1, 1);
  s.whiteIsZero = true;
  auto tile = MakeTile(s);
  // Only black has ink here, since MakeTile zeroed the other planes and zero means no ink in this
  // form. With channel 3 out of the mask, nothing darkens the pixel.
  Set8(*tile, 0, 0, 3, 255);
  DisplayBuffer out(1, 1);
  display::PrepareCMYKPixMap(engine, out.data(), tile.get(), 0xE0000000u, 0);
  EXPECT_EQ(out.rgb(0, 0), RGB(255, 255, 255));
  // No ink visible: white.
  display::PrepareCMYKPixMap(engine, out.data(), tile.get(), 0x08000000u, 0);
  EXPECT_EQ(out.rgb(0, 0), RGB(255, 255, 255));
}

TEST_F(ConversionsTest, CMYK16TakesTheHighBytes) {
  TestEngine engine(Planar(kImageModeCMYKColor, 4, 1, 1, 2));
  SPixelInfo s = Planar(kImageModeCMYKColor, 4, 1, 1, 2);
  s.whiteIsZero = true;
  auto tile = MakeTile(s);
  // The high byte 0xFF is full cyan, so the result equals the 8-bit cyan case above; 0x12 has no
  // effect.
  Set16(*tile, 0, 0, 0, 0xFF12);
  DisplayBuffer out(1, 1);
  display::PrepareCMYKPixMap(engine, out.data(), tile.get(), 0xF0000000u, 0);
  EXPECT_EQ(out.rgb(0, 0), RGB(34, 164, 234));
}

TEST_F(ConversionsTest, RGB48ShowsHighBytes) {
  TestEngine engine(Planar(kImageModeRGB48, 3, 1, 1, 2));
  auto tile = MakeTile(Planar(kImageModeRGB48, 3, 1, 1, 2));
  // 0x12AB tells truncation from rounding, since rounding to 8 bits would give 0x13.
  Set16(*tile, 0, 0, 0, 0x12AB);
  Set16(*tile, 0, 0, 1, 0x3400);
  Set16(*tile, 0, 0, 2, 0xFFFF);
  DisplayBuffer out(1, 1);
  display::PrepareRGB48PixMap(engine, out.data(), 4, 4, tile.get(), 0xE0000000u);
  EXPECT_EQ(out.rgb(0, 0), RGB(0x12, 0x34, 0xFF));
  // An empty mask has to overwrite the colour just drawn with white.
  display::PrepareRGB48PixMap(engine, out.data(), 4, 4, tile.get(), 0);
  EXPECT_EQ(out.rgb(0, 0), RGB(0xFF, 0xFF, 0xFF));
  // Interleaved samples: plane bytes 2, column bytes 6.
  auto inter = MakeTile(Interleaved(kImageModeRGB48, 3, 1, 1, 2));
  Set16(*inter, 0, 0, 0, 0x12AB);
  Set16(*inter, 0, 0, 1, 0x3400);
  Set16(*inter, 0, 0, 2, 0xFFFF);
  display::PrepareRGB48PixMap(engine, out.data(), 4, 4, inter.get(), 0xE0000000u);
  EXPECT_EQ(out.rgb(0, 0), RGB(0x12, 0x34, 0xFF));
}

TEST_F(ConversionsTest, LabWithOnlyLightnessIsNeutralAndNoneIsWhite) {
  TestEngine engine(Planar(kImageModeLabColor, 3, 1, 1));
  auto tile = MakeTile(Planar(kImageModeLabColor, 3, 1, 1));
  // The second and third samples lie far from the neutral 128, so either one leaking into the
  // result would tint it.
  Set8(*tile, 0, 0, 0, 140);
  Set8(*tile, 0, 0, 1, 20);
  Set8(*tile, 0, 0, 2, 230);
  DisplayBuffer out(1, 1);
  display::PrepareLABPixMap(engine, out.data(), tile.get(), 0x80000000u, 0);
  unsigned char r, g, b;
  // The expected colour uses the same lightness with 128 in place of both hidden channels.
  ColorServices::LAB2RGB(140, 128, 128, &r, &g, &b);
  EXPECT_EQ(out.rgb(0, 0), RGB(r, g, b));
  EXPECT_NEAR(int(r), int(g), 1) << "a neutral colour";
  // Channel 3 lies outside the three Lab planes, so not even lightness is visible.
  display::PrepareLABPixMap(engine, out.data(), tile.get(), 0x10000000u, 0);
  EXPECT_EQ(out.rgb(0, 0), 0xFFFFFFu);
}

}  // namespace
