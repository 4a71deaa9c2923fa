// The tile rendering driver: the background of an engine without layers,
// rows and columns of a tile outside the image, the copy roads (indexed,
// interleaved, multichannel, 16-bit), the grey tile's colourised palette,
// the bitmap road's refusals and the road to resampled output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RenderTestSupport.h"
#include "foundation/CException.h"
#include "toolbox/testing.h"

using namespace rendertest;

namespace {

// Resets the tbtest state before and after each test, so that none sees what another has left.
class DriverTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// Reads one sample at tile coordinates, not image coordinates. It steps by rows and planes with
// one byte per column, so it suits planar 8-bit tiles only; the interleaved and 16-bit tests work
// out their own addresses.
unsigned char At(const CTile& t, int plane, int x, int y) {
  return t.buffer()[plane * t.planeBytes() + y * t.rowBytes() + x];
}
unsigned char AlphaAt(const CTile& t, int x, int y) { return t.opacityMap()[y * t.getOpacityMapRowbytes() + x]; }

TEST_F(DriverTest, NoLayersGiveTheBackground) {
  for (bool transparent : {false, true}) {
    CImageEngine e;
    MakeEngine(e, kImageModeRGBColor, 3, 20, 10);
    e.PrivateSetBackgroundTransparent(transparent);
    auto t = Tile(e, CRect(0, 0, 10, 20));
    // A filler that is neither 0 nor 255, so a byte the driver fails to write is noticed.
    std::memset(t->buffer(), 99, size_t(t->bytes()));
    e.GetTile(t.get());
    // One value serves for colour and opacity: the background is either all 0 or all 255.
    const unsigned char v = transparent ? 0 : 255;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(v, At(*t, p, x, y)) << p << " " << x << " " << y;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(v, AlphaAt(*t, x, y));
  }
}

TEST_F(DriverTest, RowsAndColumnsOutsideTheImageAreClearedOnEveryPlane) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 16, 8);
  // The largest value is 20 + 15 + 140 = 175, so nothing wraps and each plane differs from the
  // others at every pixel.
  AddLayer(e, CRect(0, 0, 8, 16), [](int p, int x, int y) { return (unsigned char)(10 * p + x + 20 * y); });
  // 3 rows above, 2 columns left, 2 rows below and 4 columns right.
  auto t = Tile(e, CRect(-3, -2, 10, 20));
  std::memset(t->buffer(), 99, size_t(t->bytes()));
  e.GetTile(t.get());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 22; ++x) {
        // Tile column 0 is image column -2 and tile row 0 is image row -3, so image pixel (0, 0)
        // lies at (2, 3) in the tile.
        const int ix = x - 2, iy = y - 3;
        const bool inside = ix >= 0 && ix < 16 && iy >= 0 && iy < 8;
        const unsigned char expected = inside ? (unsigned char)(10 * p + ix + 20 * iy) : 0;
        ASSERT_EQ(expected, At(*t, p, x, y)) << "plane " << p << " at " << x << "," << y;
        // The opacity map is shared by the planes, so one pass over it is enough.
        if (p == 0) {
          ASSERT_EQ(inside ? 255 : 0, AlphaAt(*t, x, y)) << x << "," << y;
        }
      }
}

TEST_F(DriverTest, GreyTilePaletteFollowsTheFirstChannelColour) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 4, 4);
  SPaletteInfo ramp;
  ramp.mType = kImageModeGrayScale;
  // An identity ramp, so each entry of the resulting palette shows directly how it was scaled by
  // the channel colour.
  for (int k = 0; k < 256; ++k) ramp.mColorTable[0][k] = (unsigned char)k;
  e.SetColorPalette(ramp);
  // The colour is set on channel 0, so a record has to exist; one is added only if the engine has
  // none yet.
  if (e.GetChannelIDCount() == 0) e.AddChannelRecord("Grey", CColorInfo(0, 0, 0), 1.0, false, 0);
  e.SetChannelColor(e.GetChannelID(0), CColorInfo(255, 0, 0));
  auto t = Tile(e, CRect(0, 0, 4, 4));
  e.GetTile(t.get());
  SPaletteInfo got;
  t->GetColorPalette(got);
  // A colourised ramp no longer fits a grey palette, so its type changes to RGB and all three
  // tables are filled.
  EXPECT_EQ(kImageModeRGBColor, got.mType);
  EXPECT_EQ(254, got.mColorTable[0][255]);  // 255 * 255 >> 8
  EXPECT_EQ(0, got.mColorTable[1][255]);
  EXPECT_EQ(0, got.mColorTable[2][255]);
  EXPECT_EQ(0, got.mColorTable[0][0]);
  EXPECT_EQ(127, got.mColorTable[0][128]);  // 128 * 255 >> 8

  // A black channel colour keeps the engine's palette as it is.
  e.SetChannelColor(e.GetChannelID(0), CColorInfo(0, 0, 0));
  auto u = Tile(e, CRect(0, 0, 4, 4));
  e.GetTile(u.get());
  u->GetColorPalette(got);
  EXPECT_EQ(kImageModeGrayScale, got.mType);
  EXPECT_EQ(200, got.mColorTable[0][200]);
}

TEST_F(DriverTest, IndexedPlanarTileWithFirstChannelHiddenIsWhite) {
  CImageEngine e;
  MakeEngine(e, kImageModeIndexedColor, 1, 8, 4);
  AddLayer(e, CRect(0, 0, 4, 8), [](int, int x, int) { return (unsigned char)x; });
  auto t = Tile(e, CRect(0, 0, 4, 8));
  // The first channel is the highest bit of the mask, so clearing that bit hides it and leaves the
  // others as they were.
  e.SetVisibleChannels(e.visibleChannels() & ~0x80000000u);
  e.GetTile(t.get());
  for (int i = 0; i < t->bytes(); ++i) ASSERT_EQ(255, t->buffer()[i]);
  // Shown, the stored indexes come through unchanged.
  e.SetVisibleChannels(e.visibleChannels() | 0x80000000u);
  // The same tile is rendered again, so the stored indexes must replace the white of the first
  // pass.
  e.GetTile(t.get());
  EXPECT_EQ(5, At(*t, 0, 5, 2));
}

TEST_F(DriverTest, BitmapEngineRefusesOtherTileModes) {
  CImageEngine e;
  MakeEngine(e, kImageModeBitmap, 1, 8, 8);
  struct Case {
    PixelMode mode;
    const char* text;
  } cases[] = {{kImageModeRGBColor, "bmp->RGB unimplemented"},
               {kImageModeGrayScale, "bmp->greyscale unimplemented"},
               {kImageModeMultichannel, "bmp->mutlichannel unimplemented"},
               {kImageModeLabColor, "bmp->Lab unimplemented"}};
  for (const Case& c : cases) {
    // Only the mode changes between the cases; each tile has a single plane and the bounds of the
    // image.
    CTile t(Planar(c.mode, 1, CRect(0, 0, 8, 8)), nullptr);
    try {
      e.GetTile(&t);
      ADD_FAILURE() << c.text << " not thrown";
    } catch (const CException& x) {
      // The text is searched for within the message, so anything the exception puts around it does
      // not matter.
      EXPECT_NE(std::string::npos, std::string(x.what()).find(c.text)) << x.what();
    }
  }
}

TEST_F(DriverTest, ScaledOutputGoesThroughTheResampler) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 16, 8);
  auto* layer = AddLayer(e, CRect(0, 0, 8, 16), [](int p, int x, int y) { return (unsigned char)(30 * p + 9 * x + 5 * y); });
  e.SetCurrentLayer(layer->GetLayerID());
  CMatrix m;
  // The arguments are the size of the output: 32 over 16 columns gives 2, 8 over 8 rows gives 1.
  // One scaled axis is enough to leave the compositing road.
  m.Scale(32, 8);  // 2 in x, exactly 1 in y
  e.SetMatrix(m);
  auto viaDriver = Tile(e, CRect(0, 0, 8, 32));
  auto direct = Tile(e, CRect(0, 0, 8, 32));
  e.GetTile(viaDriver.get());
  e.OutputTile(*direct, 2.0, 1.0);
  // Both tiles have the same geometry, so the buffers can be compared whole.
  EXPECT_EQ(0, std::memcmp(viaDriver->buffer(), direct->buffer(), size_t(direct->bytes())));
  // At 1:1 the driver composites: the pixel is the layer's own.
  CMatrix one;
  one.Scale(16, 8);
  e.SetMatrix(one);
  auto t = Tile(e, CRect(0, 0, 8, 16));
  e.GetTile(t.get());
  EXPECT_EQ(30 + 9 * 3 + 5 * 2, At(*t, 1, 3, 2));
}

TEST_F(DriverTest, SixteenBitTileCopiesTheBottomLayerAndAlphaChannels) {
  CImageEngine e;
  MakeEngine(e, kImageModeGray16, 1, 4, 2, 2);
  auto* layer = new CImageLayer(&e, CRect(0, 0, 2, 2), 0, false);  // covers only part of the tile
  e.AddLayer(layer, -1);
  // Two rows of two pixels at two bytes each: 1 to 4 are row 0, 5 to 8 are row 1.
  std::vector<unsigned char> samples = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(0, e.ChannelStore().WriteToChannel((*layer)[0], 0, 8, samples.data()));
  const SInt32 alpha = e.AddAlphaChannel();
  // The alpha channel covers the whole image, 4 x 2 pixels of two bytes, unlike the layer.
  std::vector<unsigned char> a(16, 0x77);
  ASSERT_EQ(0, e.ChannelStore().WriteToChannel(alpha, 0, 16, a.data()));
  // Two planes, the image's first and the alpha channel's second.
  CTile t(Planar(kImageModeGray16, 2, CRect(0, 0, 2, 4), 2), nullptr);
  // Makes the zeros checked below meaningful: they must have been written by the driver.
  std::memset(t.buffer(), 99, size_t(t.bytes()));
  e.GetTile(&t);
  const unsigned char* b = t.buffer();
  // Row 0: the layer's two samples, then zeros where it does not reach.
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 0, 0, 0, 0}), std::vector<unsigned char>(b, b + 8));
  EXPECT_EQ((std::vector<unsigned char>{5, 6, 7, 8, 0, 0, 0, 0}),
            std::vector<unsigned char>(b + t.rowBytes(), b + t.rowBytes() + 8));
  EXPECT_EQ(0x77, b[t.planeBytes()]);
  // Byte 7 is the last of a row of four 16-bit pixels, so the alpha reaches the far corner where
  // the layer does not.
  EXPECT_EQ(0x77, b[t.planeBytes() + t.rowBytes() + 7]);
}

TEST_F(DriverTest, InterleavedTileCarriesTheBottomLayerAndAlphas) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 4, 2);
  AddLayer(e, CRect(0, 0, 2, 4), [](int p, int x, int y) { return (unsigned char)(100 * p + 10 * y + x); });
  const SInt32 alpha = e.AddAlphaChannel();
  std::vector<unsigned char> a(8, 0x55);
  ASSERT_EQ(0, e.ChannelStore().WriteToChannel(alpha, 0, 8, a.data()));
  SPixelInfo s = Planar(kImageModeRGBColor, 4, CRect(0, 0, 2, 4));
  // Neighbouring pixels are four bytes apart and the planes of one pixel a single byte apart.
  // These strides make the tile interleaved, which the assertion on its format confirms before
  // rendering.
  s.colBytes = 4;
  s.planeBytes = 1;
  // A row holds four pixels of four bytes.
  s.rowBytes = calcRowBytes(16);
  CTile t(s, nullptr);
  ASSERT_EQ(CPixelInfo::kInterleaved, t.format());
  e.GetTile(&t);
  const unsigned char* px = t.buffer() + t.rowBytes() + 4 * 3;  // (3, 1)
  // For x = 3 and y = 1 the planes hold 100 x p + 13, followed by the alpha byte.
  EXPECT_EQ((std::vector<unsigned char>{13, 113, 213, 0x55}), std::vector<unsigned char>(px, px + 4));
}

}  // namespace
