// Display compositing of tiles: the chequerboard and replace-white showing
// of opacity maps, CMYK and Lab to RGB, duotone inks, and the composition of
// tiles of each mode into display tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "pixels/DisplayCompositing.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/PixelKernels.h"
#include "toolbox/testing.h"

using enginetest::Describe;
using enginetest::Interleaved;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

// Clears the toolbox test state around each test and sets its block limit to 64 MB. The limit is
// set after the reset, so the reset cannot undo it.
class DisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetMaxBlock(64 * 1024 * 1024);
  }
  void TearDown() override { tbtest::Reset(); }
};

// Returns a reference, so tests both set and read samples with it. The products are formed in 64
// bits and cannot overflow; p counts from the first plane held, and no range is checked.
unsigned char& At(CTile& tile, SInt32 x, SInt32 y, SInt32 p) {
  return tile.buffer()[SInt64(p) * tile.planeBytes() + SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes()];
}

// The map holds one byte per pixel and has its own row stride, independent of the tile's. The tile
// must already have a map.
unsigned char& MapAt(CTile& tile, SInt32 x, SInt32 y) {
  return tile.opacityMap()[SInt64(y) * tile.getOpacityMapRowbytes() + x];
}

// Makes a tile that allocates its own buffer and fills all of it, row padding included, so that a
// kernel reading or writing past the width works on defined bytes.
std::unique_ptr<CTile> NewTile(const SPixelInfo& s, unsigned char fill) {
  std::unique_ptr<CTile> tile(new CTile(s, nullptr));
  std::memset(tile->buffer(), fill, size_t(tile->bytes()));
  return tile;
}

// ---- Chequerboard ----

TEST_F(DisplayTest, ChequerboardShowsThroughTransparentPixels) {
  // A 16 x 16 tile holds exactly four squares of 8 pixels. The default colours are grey 204 at the
  // origin and white, and an opacity of 0 shows them in full.
  TestEngine engine(Planar(kImageModeRGBColor, 3, 16, 16));
  auto tile = NewTile(Planar(kImageModeRGBColor, 3, 16, 16), 0);
  for (SInt32 p = 0; p < 3; ++p) At(*tile, 1, 1, p) = static_cast<unsigned char>(10 + p);
  tile->makeOpacityMap(false);
  MapAt(*tile, 1, 1) = 255;
  engine.BlendBackground(*tile);
  for (SInt32 p = 0; p < 3; ++p) {
    EXPECT_EQ(At(*tile, 0, 0, p), 204);
    EXPECT_EQ(At(*tile, 8, 0, p), 255);
    EXPECT_EQ(At(*tile, 0, 8, p), 255);
    EXPECT_EQ(At(*tile, 8, 8, p), 204);
    EXPECT_EQ(At(*tile, 1, 1, p), 10 + p) << "opaque pixels keep their value";
  }
}

// Blends eleven columns of rising opacity over two different colours, with one plane hidden. The
// width reaches into the second square, which ends after three columns, so a partial square is
// covered too.
TEST_F(DisplayTest, ChequerboardBlendsPartialOpacityPerPlane) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 11, 3));
  engine.SetCheckerboardColor(10, 100, 200);
  engine.SetAltCheckerboardColor(250, 50, 0);
  engine.HideChannel(ChannelID(-5));  // unknown: nothing changes
  auto tile = NewTile(Planar(kImageModeRGBColor, 3, 11, 3), 0);
  unsigned char* map = tile->makeOpacityMap(false);
  for (SInt32 y = 0; y < 3; ++y) {
    for (SInt32 x = 0; x < 11; ++x) {
      // At most 10 * 23 = 230, and the samples reach 200 + 14 = 214, so nothing wraps.
      map[y * tile->getOpacityMapRowbytes() + x] = static_cast<unsigned char>(x * 23);
      for (SInt32 p = 0; p < 3; ++p) At(*tile, x, y, p) = static_cast<unsigned char>(x * 20 + p * 7);
    }
  }
  // Blue hidden: it counts as 0.
  engine.SetVisibleChannels(0xC0000000u);
  engine.BlendBackground(*tile);
  const int first[3] = {10, 100, 200}, second[3] = {250, 50, 0};
  for (SInt32 x = 0; x < 11; ++x) {
    const int a = x * 23;
    for (SInt32 p = 0; p < 3; ++p) {
      const int bg = (x / 8) % 2 == 0 ? first[p] : second[p];
      const int s = p == 2 ? 0 : x * 20 + p * 7;
      // The division truncates towards zero in both directions. Column 4, plane 0 has opacity 92,
      // sample 80 over 10, and gives 10 + 25 = 35; column 1, plane 1 has opacity 23, sample 27
      // over 100, and gives 100 - 6 = 94.
      EXPECT_EQ(At(*tile, x, 2, p), bg + (s - bg) * a / 255) << x << " plane " << p;
    }
  }
}

TEST_F(DisplayTest, ChequerboardOfCMYKAndGreyTiles) {
  TestEngine cmykEngine(Planar(kImageModeCMYKColor, 4, 13, 2));
  cmykEngine.SetCheckerboardColor(1, 2, 3);
  cmykEngine.SetAltCheckerboardColor(4, 5, 6);
  auto cmyk = NewTile(Planar(kImageModeCMYKColor, 4, 13, 2), 100);
  cmyk->makeOpacityMap(false);  // all transparent
  cmykEngine.BlendBackground(*cmyk);
  // C, M, Y, K take red, green, blue, red; the last pixels as the others.
  for (SInt32 x : {0, 7, 8, 12}) {
    // The columns tested are the first and last of each square; the second square is cut to five
    // columns by the width of 13.
    const bool onFirst = x < 8;
    EXPECT_EQ(At(*cmyk, x, 0, 0), onFirst ? 1 : 4);
    EXPECT_EQ(At(*cmyk, x, 0, 1), onFirst ? 2 : 5);
    EXPECT_EQ(At(*cmyk, x, 0, 2), onFirst ? 3 : 6);
    EXPECT_EQ(At(*cmyk, x, 0, 3), onFirst ? 1 : 4);
  }

  TestEngine greyEngine(Planar(kImageModeGrayScale, 1, 9, 1));
  greyEngine.SetCheckerboardColor(255, 0, 0);
  auto grey = NewTile(Planar(kImageModeGrayScale, 1, 9, 1), 0);
  grey->makeOpacityMap(false);
  greyEngine.BlendBackground(*grey);
  // Red contributes 4915 / 16384, about 0.3, to the grey value: (4915 * 255 + 8192) >> 14 is 76.
  // Column 8 lies on the alternate colour, still the default white.
  EXPECT_EQ(At(*grey, 0, 0, 0), (4915 * 255 + 8192) >> 14);
  EXPECT_EQ(At(*grey, 8, 0, 0), 255);
}

TEST_F(DisplayTest, ChequerboardOfLabTilesInLabColours) {
  TestEngine engine(Planar(kImageModeLabColor, 3, 9, 1));
  auto tile = NewTile(Planar(kImageModeLabColor, 3, 9, 1), 0);
  tile->makeOpacityMap(false);
  engine.BlendBackground(*tile);
  unsigned char L, a, b;
  // The default grey of 204 must reach a Lab tile as Lab values, so the expectation is computed
  // with the same conversion instead of being written as 204.
  RGB2LAB(204, 204, 204, &L, &a, &b);
  EXPECT_EQ(At(*tile, 0, 0, 0), L);
  EXPECT_EQ(At(*tile, 0, 0, 1), a);
  EXPECT_EQ(At(*tile, 0, 0, 2), b);
}

// ---- Replace white ----

TEST_F(DisplayTest, ReplaceWhiteKernels) {
  // Two pixels: transparent and a third opaque; three planes, the middle one
  // hidden.
  unsigned char map[2] = {0, 85};
  unsigned char buffer[6] = {10, 200, 30, 40, 50, 60};
  // The mask is right-aligned here, unlike the engine's masks: 0x5 shows planes 0 and 2 and hides
  // plane 1, which is filled with the last argument, 7, whatever the opacity.
  replacewhite3channels(2, 1, map, 2, buffer, 2, 2, 0x5, 7);
  EXPECT_EQ(buffer[0], 255);
  // Visible samples move towards white by the transparent share, 255 - 85 = 170, and the quotient
  // is truncated: 55 * 170 / 255 = 36, giving 236.
  EXPECT_EQ(buffer[1], 200 + (55 * 170) / 255);
  EXPECT_EQ(buffer[2], 7);
  EXPECT_EQ(buffer[3], 7);
  EXPECT_EQ(buffer[4], 255);
  EXPECT_EQ(buffer[5], 60 + (195 * 170) / 255);

  unsigned char one[1] = {100};
  unsigned char half[1] = {128};
  replacewhite1channel(1, 1, half, 1, one, 1, 0x1, 9);
  // Opacity 128 leaves a share of 127: 155 * 127 / 255 = 77, so the sample becomes 177.
  EXPECT_EQ(one[0], 100 + (155 * 127) / 255);
  // A mask of 0 hides the only channel, and the fill value replaces it without any blending.
  replacewhite1channel(1, 1, half, 1, one, 1, 0x0, 9);
  EXPECT_EQ(one[0], 9);
}

TEST_F(DisplayTest, FourChannelReplaceWhiteRoundsWhenAllAreVisible) {
  unsigned char map[1] = {100};
  unsigned char all[4] = {10, 20, 30, 40};
  replacewhite4channels1(1, 1, map, 1, all, 1, 1, 0xF);
  for (int p = 0; p < 4; ++p) {
    const int v = 10 * (p + 1);
    const int x = (255 - v) * 155;
    // A rounded division by 255 without a divide. For v = 10, x = 245 * 155 = 37975 gives 149, so
    // the sample is 159, where truncation would give 158.
    EXPECT_EQ(all[p], v + ((x + 128 + ((x + 128) >> 8)) >> 8)) << p;
  }
  unsigned char some[4] = {10, 20, 30, 40};
  replacewhite4channels1(1, 1, map, 1, some, 1, 1, 0xA);
  // With a channel hidden the kernel truncates, so the same sample, 10 at opacity 100, becomes 158
  // and not 159. Planes 1 and 3, clear in 0xA, become 1.
  EXPECT_EQ(some[0], 10 + (245 * 155) / 255);
  EXPECT_EQ(some[1], 1);
  EXPECT_EQ(some[3], 1);

  // Only the last plane hidden: its whole plane becomes 255 first.
  std::vector<unsigned char> planes(4 * 8, 3);
  unsigned char opaque[2] = {255, 255};
  // The lowest mask bit belongs to the last plane. Although the area is only two pixels wide, all
  // 8 bytes of that plane's stride are set, which is why the count below is 8.
  replacewhite4channels255(2, 1, opaque, 2, planes.data(), 8, 8, 0xE);
  EXPECT_EQ(planes[0], 3);
  EXPECT_EQ(std::count(planes.begin() + 24, planes.end(), 255), 8);
}

TEST_F(DisplayTest, ReplaceWhiteFillsByTileKind) {
  TestEngine rgbEngine(Planar(kImageModeRGBColor, 3, 2, 1));
  // 0xA in the top bits hides plane 1. In an RGB tile a hidden plane is filled with 1, while the
  // visible ones turn white because a tile without a map is treated as transparent.
  rgbEngine.SetVisibleChannels(0xA0000000u);
  auto rgb = NewTile(Planar(kImageModeRGBColor, 3, 2, 1), 50);
  rgbEngine.ReplaceWhite(*rgb);  // no map: made transparent
  EXPECT_EQ(At(*rgb, 0, 0, 0), 255);
  EXPECT_EQ(At(*rgb, 0, 0, 1), 1);

  TestEngine cmykEngine(Planar(kImageModeCMYKColor, 4, 2, 1));
  // 0xD is binary 1101, so plane 2 is the hidden one; it must read 255 in a CMYK tile.
  cmykEngine.SetVisibleChannels(0xD0000000u);
  auto cmyk = NewTile(Planar(kImageModeCMYKColor, 4, 2, 1), 50);
  cmykEngine.ReplaceWhite(*cmyk);
  EXPECT_EQ(At(*cmyk, 1, 0, 2), 255);
}

// Walks through the settings in order: with both off the samples stay, replace-white turns them to
// 255, and the chequerboard wins over replace-white while both are on.
TEST_F(DisplayTest, OpacityMapIsShownByTheEngineSettings) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 2, 1));
  auto tile = NewTile(Planar(kImageModeGrayScale, 1, 2, 1), 50);
  tile->makeOpacityMap(false);
  engine.SetReplaceWhite(false);
  engine.BlendOpacityMap(*tile);
  EXPECT_EQ(At(*tile, 0, 0, 0), 50);
  engine.SetReplaceWhite(true);
  engine.BlendOpacityMap(*tile);
  EXPECT_EQ(At(*tile, 0, 0, 0), 255);
  engine.SetChequerboardOn(true);
  // The previous blend wrote into the tile itself, so the samples are set again before the next
  // setting is tried.
  std::memset(tile->buffer(), 50, size_t(tile->bytes()));
  engine.BlendOpacityMap(*tile);
  EXPECT_EQ(At(*tile, 0, 0, 0), 204);
}

// ---- CMYK and Lab to RGB ----

struct Rgb {
  int r, g, b;
  // Lets EXPECT_EQ compare all three components at once; the operator below makes a failure print
  // the colour.
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// Converts a single pixel with the engine. inkAmounts sets whiteIsZero, which tells the conversion
// whether 255 means full ink or none, and flags shows all four inks by default.
Rgb ConvertCMYK(TestEngine& engine, int c, int m, int y, int k, bool inkAmounts, UInt32 flags = 0xF0000000u) {
  SPixelInfo s = Planar(kImageModeCMYKColor, 4, 1, 1);
  s.whiteIsZero = inkAmounts;
  auto tile = NewTile(s, 0);
  const int values[4] = {c, m, y, k};
  for (int p = 0; p < 4; ++p) At(*tile, 0, 0, p) = static_cast<unsigned char>(values[p]);
  unsigned char out[3] = {0, 0, 0};
  // A row stride of 1 for a 1 x 1 tile makes each plane one byte, so out holds r, g and b in
  // sequence.
  engine.CMYK2PlanarRGB(out, tile.get(), 1, flags);
  return Rgb{out[0], out[1], out[2]};
}

TEST_F(DisplayTest, BuiltInCMYKToRGB) {
  TestEngine engine(Planar(kImageModeCMYKColor, 4, 1, 1));
  // Ink amounts (white is zero).
  EXPECT_EQ(ConvertCMYK(engine, 0, 0, 0, 0, true), (Rgb{255, 255, 255}));
  EXPECT_EQ(ConvertCMYK(engine, 0, 0, 0, 255, true), (Rgb{0, 0, 0}));
  // Each component is 255 minus its share of the cyan: 56951 * 255 >> 16 = 221, 23396 * 255 >> 16
  // = 91 and 1409 * 255 >> 14 = 21 give 34, 164 and 234.
  EXPECT_EQ(ConvertCMYK(engine, 255, 0, 0, 0, true), (Rgb{34, 164, 234}));
  // The stored form (255 no ink) is inverted first.
  EXPECT_EQ(ConvertCMYK(engine, 0, 255, 255, 255, false), (Rgb{34, 164, 234}));
  // Magenta and yellow: r = 2769*255>>14 + 2032*255>>16 = 43 + 7, g = 255,
  // b = 255.
  EXPECT_EQ(ConvertCMYK(engine, 0, 255, 255, 0, true), (Rgb{205, 0, 0}));
  // A hidden black counts as no ink.
  EXPECT_EQ(ConvertCMYK(engine, 0, 0, 0, 255, true, 0xE0000000u), (Rgb{255, 255, 255}));
  // Half black over half cyan: k = truncate(128 * (1 - min / 255)).
  const int r = (56951 * 128) >> 16, g = (23396 * 128) >> 16, b = (1409 * 128) >> 14;
  // The cyan shares are 111, 45 and 11. With a minimum of 11, k is 128 * (1 - 11 / 255) truncated,
  // 122, and the sums 233, 167 and 133 give (22, 88, 122).
  const int k = int(128 * (1.0 - std::min({r, g, b}) / 255.0));
  EXPECT_EQ(ConvertCMYK(engine, 128, 0, 0, 128, true), (Rgb{255 - std::min(r + k, 255), 255 - std::min(g + k, 255),
                                                            255 - std::min(b + k, 255)}));
}

TEST_F(DisplayTest, BuiltInLabToRGB) {
  auto convert = [](int L, int a, int b, UInt32 flags = 0xE0000000u) {
    const unsigned char lab[3] = {static_cast<unsigned char>(L), static_cast<unsigned char>(a),
                                  static_cast<unsigned char>(b)};
    unsigned char out[3];
    // One pixel with planes one byte apart on both sides, so lab and out are plain triples.
    LAB2RGB(1, 1, lab, out, 1, 1, 8, 1, 1, 8, flags);
    return Rgb{out[0], out[1], out[2]};
  };
  EXPECT_EQ(convert(255, 128, 128), (Rgb{255, 255, 255}));
  EXPECT_EQ(convert(0, 128, 128), (Rgb{0, 0, 0}));
  // sRGB red is L* 53.24, a* 80.09, b* 67.20.
  const Rgb red = convert(136, 128 + 103, 128 + 86);
  // The bytes are rounded: 53.24 * 2.55 is 136, and 103 and 86 are 80.09 and 67.20 times 1.28 on
  // top of the neutral 128. Hence limits instead of exact values.
  EXPECT_GE(red.r, 250);
  EXPECT_LE(red.g, 12);
  EXPECT_LE(red.b, 12);
  // Hidden a and b read as neutral.
  EXPECT_EQ(convert(255, 0, 255, 0x80000000u), (Rgb{255, 255, 255}));
}

// A transform that records what it is asked to convert and paints the
// destination with a marker.
class RecordingTransform : public ColorTransform {
public:
  // Validity is fixed at construction, so a test can check both that a usable transform is called
  // and that an unusable one is passed over.
  RecordingTransform(PixelMode mode, bool valid) : ColorTransform(mode), mValid(valid) {}
  bool Valid() const override { return mValid; }
  // Copies both parameter blocks for later inspection, then writes 77 over width bytes of each row
  // in three planes, using the destination's own strides. Bytes between width and the row stride
  // stay as they were.
  SInt32 Convert(const ColorXFormParamBlock& src, ColorXFormParamBlock& dst) const override {
    source = src;
    destination = dst;
    for (SInt32 p = 0; p < 3; ++p) {
      for (SInt32 y = 0; y < dst.height; ++y) std::memset(dst.buffer + p * dst.planeBytes + y * dst.rowBytes, 77, size_t(dst.width));
    }
    return 0;
  }
  // Mutable because Convert is const. The blocks keep their initial state until the first call,
  // which is how a test sees that no call was made.
  mutable ColorXFormParamBlock source, destination;

private:
  bool mValid;
};

// Checks the choice between the built-in formulas and an installed transform, and the strides,
// packing and mask handed to the transform, first for Lab and then for CMYK.
TEST_F(DisplayTest, InstalledTransformConvertsLabAndCMYK) {
  TestEngine lab(Planar(kImageModeLabColor, 3, 5, 2));
  auto labTile = NewTile(Planar(kImageModeLabColor, 3, 5, 2), 128);
  std::vector<unsigned char> out(3 * 5 * 2, 0);
  lab.ConvertLabTile2PlanarRGB(out.data(), labTile.get(), 0xE0000000u);
  const unsigned char grey[3] = {128, 128, 128};
  unsigned char reference[3];
  LAB2RGB(1, 1, grey, reference, 1, 1, 8, 1, 1, 8, 0xE0000000u);
  EXPECT_EQ(out[0], reference[0]) << "without a transform the built-in formula";
  // The output is packed: rows of 5 bytes and 2 rows per plane, so offset 10 is the first sample
  // of the second plane.
  EXPECT_EQ(out[10], reference[1]);
  EXPECT_GT(reference[0], 100);
  EXPECT_LT(reference[0], 140);

  // The pointer goes to the engine and the test does not delete it; it is kept only to read the
  // recorded blocks.
  auto* transform = new RecordingTransform(kImageModeLabColor, true);
  ASSERT_TRUE(lab.SetCMM(transform));
  lab.ConvertLabTile2PlanarRGB(out.data(), labTile.get(), 0xC0000000u);
  EXPECT_EQ(transform->source.packing, kLabPlanarPacking);
  EXPECT_EQ(transform->source.rowBytes, labTile->rowBytes());
  EXPECT_EQ(transform->source.planeBytes, labTile->planeBytes());
  EXPECT_EQ(transform->source.channelMask, 0xC0000000u);
  EXPECT_EQ(transform->destination.packing, kRGBPlanarPacking);
  EXPECT_EQ(transform->destination.rowBytes, 5);
  EXPECT_EQ(transform->destination.planeBytes, 10);
  // 3 planes * 2 rows * 5 pixels: the marker covers the whole packed buffer.
  EXPECT_EQ(std::count(out.begin(), out.end(), 77), 30);

  TestEngine cmyk(Planar(kImageModeCMYKColor, 4, 5, 2));
  auto cmykTile = NewTile(Planar(kImageModeCMYKColor, 4, 5, 2), 255);
  auto* invalid = new RecordingTransform(kImageModeCMYKColor, false);
  ASSERT_TRUE(cmyk.SetCMM(invalid));
  // Rows of 8 bytes for 5 pixels, so the planes start at 0, 16 and 32; the CMYK call takes the row
  // stride as an argument, unlike the Lab call.
  std::vector<unsigned char> rgb(3 * 8 * 2, 0);
  cmyk.ConvertCMYKTile2PlanarRGB(rgb.data(), cmykTile.get(), 8, 0xF0000000u);
  // Read before the second SetCMM, since the engine may not keep a transform once another has
  // replaced it. The 255 samples mean no ink, so the built-in conversion gives white.
  EXPECT_EQ(invalid->source.packing, kUndefinedPacking) << "a transform that cannot convert is not asked";
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[16], 255);
  auto* valid = new RecordingTransform(kImageModeCMYKColor, true);
  ASSERT_TRUE(cmyk.SetCMM(valid));
  cmyk.ConvertCMYKTile2PlanarRGB(rgb.data(), cmykTile.get(), 8, 0xF0000000u);
  EXPECT_EQ(valid->source.packing, kCMYKPlanarPacking);
  EXPECT_EQ(valid->destination.rowBytes, 8);
  EXPECT_EQ(valid->destination.planeBytes, 16);
  EXPECT_EQ(rgb[16], 77);
}

// ---- Composite tiles ----

TEST_F(DisplayTest, UnsupportedModesComposeToNoTile) {
  TestEngine multitone(Planar(kImageModeMultitone, 1, 4, 4));
  auto tone = NewTile(Planar(kImageModeMultitone, 1, 4, 4), 0);
  // Multitone and HSL tiles yield a null pointer rather than an exception, so a caller has to test
  // the result.
  EXPECT_EQ(multitone.CompositeTile(tone.get(), -1, false), nullptr);
  TestEngine hsl(Planar(kImageModeHSLColor, 3, 4, 4));
  auto hslTile = NewTile(Planar(kImageModeHSLColor, 3, 4, 4), 0);
  EXPECT_EQ(hsl.CompositeTile(hslTile.get(), -1, false), nullptr);
}

TEST_F(DisplayTest, GreyTileComposesAsBlackInk) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 3, 2));
  auto tile = NewTile(Planar(kImageModeGrayScale, 1, 3, 2), 0);
  At(*tile, 2, 1, 0) = 200;
  std::unique_ptr<CTile> out = engine.CompositeTile(tile.get(), 0, false);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->mode(), kImageModeCMYKColor);
  EXPECT_TRUE(out->whiteIsZero());
  EXPECT_EQ(out->colBytes(), 4);
  // Pixel (2, 1) at four bytes per pixel. Grey 200 becomes the black ink 255 - 200 = 55, with the
  // other inks at 0.
  const unsigned char* p = out->buffer() + out->rowBytes() + 2 * 4;
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 0, 55})) << "one plane: K whatever the mask";

  // The direct call without inks gives three bytes per pixel, with the grey value repeated.
  std::unique_ptr<CTile> rgb = engine.CompositeGreyscaleTile(tile.get(), SInt32(0x80000000u), false);
  ASSERT_TRUE(rgb);
  const unsigned char* q = rgb->buffer() + rgb->rowBytes() + 2 * 3;
  EXPECT_EQ((std::vector<int>{q[0], q[1], q[2]}), (std::vector<int>{200, 200, 200}));
}

TEST_F(DisplayTest, GreyTileWithAlphaOverlaysInInkAmounts) {
  TestEngine engine(Planar(kImageModeGrayScale, 2, 2, 1));
  engine.AddChannelRecord("Base", CColorInfo(0, 0, 0), 1.0, false, -1);
  // The alpha channel shows pure cyan ink at full opacity.
  engine.AddChannelRecord("Alpha 1", CColorInfo(255, 0, 0, 0, true), 1.0, false, -1);
  auto tile = NewTile(Planar(kImageModeGrayScale, 2, 2, 1), 255);
  At(*tile, 0, 0, 1) = 0;  // pixel 0 not covered
  std::unique_ptr<CTile> out = engine.CompositeGreyscaleTile(tile.get(), SInt32(0xC0000000u), true);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->colBytes(), 5);
  const unsigned char* p0 = out->buffer();
  const unsigned char* p1 = out->buffer() + 5;
  // An alpha sample of 0 applies the channel's ink in full and 255 applies none, so pixel 0 is
  // pure cyan. The base samples of 255 give no black, and the fifth byte carries the alpha sample
  // unchanged.
  EXPECT_EQ((std::vector<int>{p0[0], p0[1], p0[2], p0[3]}), (std::vector<int>{255, 0, 0, 0}));
  EXPECT_EQ((std::vector<int>{p1[0], p1[1], p1[2], p1[3]}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(p0[4], 0);
  EXPECT_EQ(p1[4], 255);
}

TEST_F(DisplayTest, RGBTileCompositionByMask) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 2, 1));
  auto tile = NewTile(Planar(kImageModeRGBColor, 3, 2, 1), 0);
  for (int p = 0; p < 3; ++p) At(*tile, 1, 0, p) = static_cast<unsigned char>(10 * (p + 1));
  std::unique_ptr<CTile> visible = engine.CompositeTile(tile.get(), SInt32(0xE0000000u), false);
  ASSERT_TRUE(visible);
  EXPECT_EQ(visible->colBytes(), 3);
  EXPECT_EQ((std::vector<int>{visible->buffer()[3], visible->buffer()[4], visible->buffer()[5]}),
            (std::vector<int>{10, 20, 30}));
  std::unique_ptr<CTile> none = engine.CompositeRGBTile(tile.get(), 0);
  // A mask of 0 converts no channel and inverts the result.
  EXPECT_EQ(std::count(none->buffer(), none->buffer() + none->bytes(), 255), none->bytes());
  // The mask of the overlay only (no primary visible): white.
  std::unique_ptr<CTile> extrasOnly = engine.CompositeRGBTile(tile.get(), 0x10000000);
  EXPECT_EQ((std::vector<int>{extrasOnly->buffer()[3], extrasOnly->buffer()[4], extrasOnly->buffer()[5]}),
            (std::vector<int>{255, 255, 255}));
}

TEST_F(DisplayTest, IndexedTileGoesThroughThePalette) {
  TestEngine engine(Planar(kImageModeIndexedColor, 1, 3, 1));
  auto tile = NewTile(Planar(kImageModeIndexedColor, 1, 3, 1), 0);
  At(*tile, 1, 0, 0) = 9;
  // The table is indexed by component and then by palette index. Only entry 9 is set, so only
  // pixel 1, which uses it, is compared.
  tile->mColorTable[0][9] = 90;
  tile->mColorTable[1][9] = 91;
  tile->mColorTable[2][9] = 92;
  unsigned char* map = tile->makeOpacityMap(true);
  map[1] = 17;
  std::unique_ptr<CTile> out = engine.CompositeTile(tile.get(), SInt32(0x80000000u), false);
  ASSERT_TRUE(out);
  EXPECT_EQ((std::vector<int>{out->buffer()[3], out->buffer()[4], out->buffer()[5]}), (std::vector<int>{90, 91, 92}));
  ASSERT_NE(out->opacityMap(), nullptr);
  EXPECT_EQ(out->opacityMap()[1], 17);
  std::unique_ptr<CTile> hidden = engine.CompositeIndexedTile(tile.get(), 0);
  EXPECT_EQ(std::count(hidden->buffer(), hidden->buffer() + hidden->bytes(), 255), hidden->bytes());
}

TEST_F(DisplayTest, CMYKTileIsInvertedForDisplay) {
  TestEngine engine(Planar(kImageModeCMYKColor, 4, 2, 1));
  auto tile = NewTile(Planar(kImageModeCMYKColor, 4, 2, 1), 255);
  At(*tile, 0, 0, 0) = 0;  // full cyan, stored form
  // The last argument asks for ink amounts. With false the stored cyan stays 0; with true each
  // byte is inverted, so 0 becomes 255 and the three inkless channels become 0.
  std::unique_ptr<CTile> stored = engine.CompositeTile(tile.get(), SInt32(0xF0000000u), false);
  EXPECT_EQ(stored->buffer()[0], 0);
  std::unique_ptr<CTile> inks = engine.CompositeTile(tile.get(), SInt32(0xF0000000u), true);
  EXPECT_EQ((std::vector<int>{inks->buffer()[0], inks->buffer()[1], inks->buffer()[2], inks->buffer()[3]}),
            (std::vector<int>{255, 0, 0, 0}));
}

TEST_F(DisplayTest, LabTileIsInvertedAfterConversion) {
  TestEngine engine(Planar(kImageModeLabColor, 3, 1, 1));
  auto tile = NewTile(Planar(kImageModeLabColor, 3, 1, 1), 0);
  At(*tile, 0, 0, 0) = 200;
  At(*tile, 0, 0, 1) = 100;
  At(*tile, 0, 0, 2) = 50;
  std::unique_ptr<CTile> out = engine.CompositeTile(tile.get(), SInt32(0xE0000000u), false);
  ASSERT_TRUE(out);
  // No transform is installed and the components are simply inverted: 255 - 200, 255 - 100 and 255
  // - 50.
  EXPECT_EQ((std::vector<int>{out->buffer()[0], out->buffer()[1], out->buffer()[2]}), (std::vector<int>{55, 155, 205}));
  std::unique_ptr<CTile> hidden = engine.CompositeLabTile(tile.get(), 0);
  EXPECT_EQ(hidden->buffer()[0], 0) << "a mask of 0 ends before the inversion";
}

// Composes two ink channels into C, M, Y and K followed by the two samples themselves, six bytes
// per pixel, and compares them with a separate calculation that applies the channels in order.
TEST_F(DisplayTest, MultichannelInksAccumulateIntoCMYK) {
  TestEngine engine(Planar(kImageModeMultichannel, 2, 3, 1));
  engine.AddChannelRecord("cyan", CColorInfo(255, 0, 0, 0, true), 1.0, false, -1);
  engine.AddChannelRecord("magenta", CColorInfo(0, 200, 0, 0, true), 0.5, false, -1);
  auto tile = NewTile(Planar(kImageModeMultichannel, 2, 3, 1), 255);
  At(*tile, 0, 0, 0) = 0;    // full cyan
  At(*tile, 1, 0, 1) = 55;   // magenta channel at 200 of 255
  At(*tile, 2, 0, 0) = 100;  // both
  At(*tile, 2, 0, 1) = 100;
  std::unique_ptr<CTile> out = engine.CompositeTile(tile.get(), SInt32(0xC0000000u), false);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->colBytes(), 6);
  // Independent computation of the accumulation.
  auto accumulate = [](int x, int ink, int s, double opacity) {
    // A sample of 255 means no ink and leaves the sum alone. Otherwise the ink is added in
    // proportion to 255 - s, and opacity only decides how much of the earlier ink is covered.
    if (s == 255) return x;
    const SInt64 o = std::llround(opacity * 65536.0);
    const SInt64 g = 255 - s;
    const SInt64 h = 255 - ((g * o) >> 16);
    return int(std::min<SInt64>(255, ink * g / 255 + x * h / 255));
  };
  const int cyan[4] = {255, 0, 0, 0}, magenta[4] = {0, 200, 0, 0};
  const int samples[3][2] = {{0, 255}, {255, 55}, {100, 100}};
  for (int x = 0; x < 3; ++x) {
    for (int c = 0; c < 4; ++c) {
      // For the third pixel cyan is first 155. The magenta channel at half opacity keeps 178 / 255
      // of it, 108, and adds 200 * 155 / 255 = 121 to M. The order matters, since the later
      // channel covers the earlier one.
      int v = accumulate(0, cyan[c], samples[x][0], 1.0);
      v = accumulate(v, magenta[c], samples[x][1], 0.5);
      EXPECT_EQ(out->buffer()[x * 6 + c], v) << "pixel " << x << " ink " << c;
    }
    EXPECT_EQ(out->buffer()[x * 6 + 4], samples[x][0]);
    EXPECT_EQ(out->buffer()[x * 6 + 5], samples[x][1]);
  }
  // Hidden channels add no ink.
  std::unique_ptr<CTile> hidden = engine.CompositeMultichannelTile(tile.get(), 0);
  EXPECT_EQ(hidden->buffer()[0], 0);
}

// The tile size equals the image size in each case, so tile 0 holds the whole picture and a byte
// offset can be mapped straight to a pixel.
TEST_F(DisplayTest, CompositeTileOfTheEngineWithOnlyPrimaries) {
  TestEngine grey(Planar(kImageModeGrayScale, 1, 4, 2));
  grey.SetMaximumTileWidth(4);
  grey.SetMaximumTileHeight(2);
  ASSERT_EQ(grey.GetTileCount(), 1);
  std::unique_ptr<CTile> g = grey.GetCompositeTile(0, -1, false);
  // Through GetCompositeTile a grey image without extra channels stays grey, although
  // CompositeTile turns a grey tile into CMYK.
  EXPECT_EQ(g->mode(), kImageModeGrayScale);
  EXPECT_EQ(g->buffer()[1], enginetest::Pattern(1, 0, 0));

  TestEngine rgb(Planar(kImageModeRGBColor, 3, 4, 2));
  rgb.SetMaximumTileWidth(4);
  rgb.SetMaximumTileHeight(2);
  ASSERT_EQ(rgb.GetTileCount(), 1);
  std::unique_ptr<CTile> r = rgb.GetCompositeTile(0, SInt32(0xE0000000u), false);
  EXPECT_EQ(r->format(), CPixelInfo::kInterleaved);
  // Pixel 1, channel 2 of an interleaved row with three bytes per pixel.
  EXPECT_EQ(r->buffer()[3 + 2], enginetest::Pattern(1, 0, 2));

  TestEngine cmyk(Planar(kImageModeCMYKColor, 4, 4, 2));
  cmyk.SetMaximumTileWidth(4);
  cmyk.SetMaximumTileHeight(2);
  ASSERT_EQ(cmyk.GetTileCount(), 1);
  std::unique_ptr<CTile> c = cmyk.GetCompositeTile(0, SInt32(0xF0000000u), false);
  EXPECT_EQ(c->buffer()[4 + 1], 255 - enginetest::Pattern(1, 0, 1)) << "a CMYK result is inverted";
}

TEST_F(DisplayTest, CompositeTileWithExtraChannelsInvertsTheirBytes) {
  TestEngine engine(Planar(kImageModeRGBColor, 4, 2, 1));
  for (const char* name : {"Red", "Green", "Blue"}) engine.AddChannelRecord(name, CColorInfo(0, 0, 0), 1.0, false, -1);
  engine.AddChannelRecord("Alpha 1", CColorInfo(0, 0, 0), 1.0, false, -1);
  // The alpha channel is 255 everywhere and the colours are 40 * x + c, so green of pixel 1 is 41
  // and cannot be confused with an alpha byte.
  engine.value = [](SInt32 x, SInt32, SInt32 c) { return static_cast<unsigned char>(c == 3 ? 255 : 40 * x + c); };
  engine.SetVisibleChannels(0xF0000000u);
  engine.SetMaximumTileWidth(2);
  ASSERT_EQ(engine.GetTileCount(), 1);
  // Fetched with all four channels, composed with the alpha hidden.
  std::unique_ptr<CTile> out = engine.GetCompositeTile(0, SInt32(0xE0000000u), false);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->colBytes(), 4);
  // The colour bytes arrive as they were read, while the byte of the alpha channel is still
  // present, though hidden, and goes from 255 to 0.
  EXPECT_EQ(out->buffer()[4 + 1], 41);
  EXPECT_EQ(out->buffer()[4 + 3], 0) << "the extra channel's byte is inverted";
}

TEST_F(DisplayTest, ModeSwitchOfTilesToRGB) {
  TestEngine rgb(Planar(kImageModeRGBColor, 3, 4, 2));
  rgb.SetMaximumTileWidth(4);
  rgb.SetMaximumTileHeight(2);
  ASSERT_EQ(rgb.GetTileCount(), 1);
  // Only RGB is accepted as a target, whatever the source. An RGB source then returns a planar
  // tile, and a grey source is refused with a different message.
  EXPECT_EQ(ThrownText([&] { rgb.GetTile(0, kImageModeCMYKColor); }),
            "GetTile:cannot mode switch to modes other than RGB at present");
  std::unique_ptr<CTile> same = rgb.GetTile(0, kImageModeRGBColor);
  EXPECT_EQ(same->format(), CPixelInfo::kPlanar);

  TestEngine grey(Planar(kImageModeGrayScale, 1, 4, 2));
  grey.SetMaximumTileHeight(2);
  ASSERT_EQ(grey.GetTileCount(), 1);
  EXPECT_EQ(ThrownText([&] { grey.GetTile(0, kImageModeRGBColor); }),
            "GetTile:does not handle this type of mode switch at present");

  // Multichannel: the channels are overlaid on white in their colours.
  TestEngine multi(Planar(kImageModeMultichannel, 2, 2, 1));
  multi.AddChannelRecord("red", CColorInfo(255, 0, 0), 1.0, false, -1);
  multi.AddChannelRecord("blue", CColorInfo(0, 0, 255), 1.0, false, -1);
  // A sample of 0 is full colour, so pixel 0 shows only the first channel and pixel 1 only the
  // second.
  multi.value = [](SInt32 x, SInt32, SInt32 c) { return static_cast<unsigned char>(x == c ? 0 : 255); };
  multi.SetMaximumTileWidth(2);
  ASSERT_EQ(multi.GetTileCount(), 1);
  std::unique_ptr<CTile> shown = multi.GetTile(0, kImageModeRGBColor);
  ASSERT_EQ(shown->colBytes(), 3);
  EXPECT_EQ((std::vector<int>{shown->buffer()[0], shown->buffer()[1], shown->buffer()[2]}),
            (std::vector<int>{255, 0, 0}));
  EXPECT_EQ((std::vector<int>{shown->buffer()[3], shown->buffer()[4], shown->buffer()[5]}),
            (std::vector<int>{0, 0, 255}));
  // A hidden channel shows nothing and does not paste its samples.
  multi.HideChannel(multi.GetChannelID(1));
  std::unique_ptr<CTile> one = multi.GetTile(0, kImageModeRGBColor);
  EXPECT_EQ((std::vector<int>{one->buffer()[3], one->buffer()[4], one->buffer()[5]}), (std::vector<int>{255, 255, 255}));
}

TEST_F(DisplayTest, DuotoneInks) {
  TestEngine engine(Planar(kImageModeMultitone, 1, 2, 2));
  // Called with null buffers, the function still reports its ink count: 0 while the engine has no
  // duotone description and 3 further down.
  EXPECT_EQ(engine.Duotone2RGB32(nullptr, nullptr, 2, 2), 0);
  DuotoneInfo* info = new DuotoneInfo();
  // The engine holds the description from here on, and the test goes on changing it through the
  // same pointer; each later call sees the current inks.
  engine.GiveDuotone(info);
  info->SetInkCount(3);
  info->SetInk(0, Ink(65535, 0, 0, 0, kDisplayRGBColorMode), "red");
  info->SetInk(1, Ink(0, 65535, 65535, 65535, kDisplayCMYKColorMode), "cyan");
  info->SetInk(2, Ink(32768, 0, 0, 0, kDisplayGreyColorMode), "grey");
  EXPECT_EQ(engine.Duotone2RGB32(nullptr, nullptr, 2, 2), 3);
  // Only ink 1 is replaced, by one refused kind after another, while inks 0 and 2 stay valid. Each
  // refusal has its own text, which is compared word for word.
  info->SetInk(1, Ink(0, 0, 0, 0, kDisplayPantoneMetalicCoated), "metal");
  EXPECT_EQ(ThrownText([&] { engine.Duotone2RGB32(nullptr, nullptr, 2, 2); }),
            "Duotone2RGB32:Pantone metallic specification not supported for metalic coated ink");
  info->SetInk(1, Ink(0, 0, 0, 0, kDisplayPantonePastelCoated), "pastel");
  EXPECT_EQ(ThrownText([&] { engine.Duotone2RGB32(nullptr, nullptr, 2, 2); }),
            "Duotone2RGB32:Pantone metallic specification not supported for Pantone pastel coated ink");
  info->SetInk(1, Ink(0, 0, 0, 0, kDisplayLabColorMode), "lab");
  EXPECT_EQ(ThrownText([&] { engine.Duotone2RGB32(nullptr, nullptr, 2, 2); }), "Duotone2RGB32:Not supported for duotone ink");
  std::unique_ptr<CTile> tile(new CTile(Planar(kImageModeMultitone, 1, 2, 2), nullptr));
  // Returns a null pointer even though a duotone description is present.
  EXPECT_EQ(engine.ConvertMultitoneTileToCMYK(tile.get(), -1), nullptr);
}

}  // namespace
