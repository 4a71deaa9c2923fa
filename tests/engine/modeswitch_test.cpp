// Mode switching of incoming tiles: every supported pair against values
// worked out here (grey, indexed, bitmap, 16-bit input), alpha planes and
// opacity maps carried across, every refusal with its text, and the 1-bit
// dither bit for bit against a numpy Floyd-Steinberg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/ModeSwitch.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

using namespace modeswitch;
using enginetest::PlanarInfo;
using enginetest::ThrownText;

namespace {

// Counts the colour planes of a mode without its alpha. Planes are numbered from 0, so the result
// is also the index of the alpha plane in a converted tile. Modes not listed fall to one plane.
SInt32 Primaries(PixelMode m) {
  switch (m) {
    case kImageModeRGBColor:
    case kImageModeLabColor:
    case kImageModeRGB48:
    case kImageModeHSBColor:
    case kImageModeHSLColor: return 3;
    case kImageModeCMYKColor: return 4;
    default: return 1;
  }
}

EngineTarget Target(PixelMode m) {
  return EngineTarget{m, (m == kImageModeGray16 || m == kImageModeRGB48) ? 16 : 8, Primaries(m), nullptr};
}

// A 4 x 2 grey tile holding `values` (row by row), with one alpha plane.
std::unique_ptr<CTile> GreyTile(const std::vector<int>& values, bool alpha) {
  auto tile = std::make_unique<CTile>(PlanarInfo(kImageModeGrayScale, alpha ? 2 : 1, 4, 2), nullptr);
  // Samples are placed through rowBytes() because a stored row can be longer than its four pixels:
  // i = 5 goes to row 1, column 1.
  for (int i = 0; i < 8; ++i) tile->buffer()[(i / 4) * tile->rowBytes() + i % 4] = static_cast<unsigned char>(values[size_t(i)]);
  if (alpha)
    for (int i = 0; i < 8; ++i) tile->buffer()[tile->planeBytes() + (i / 4) * tile->rowBytes() + i % 4] = static_cast<unsigned char>(10 * i);
  return tile;
}

// Finds a sample by its byte offset from the tile's own strides, so it reads 8-bit and 16-bit
// tiles alike and returns both as a plain int. For two-byte samples x = 1 is two bytes into the
// row.
int Sample(const CTile& t, int plane, int x, int y) {
  const unsigned char* p = t.buffer() + plane * t.planeBytes() + y * t.rowBytes() + x * t.colBytes();
  if (t.colBytes() == 2) {
    UInt16 v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return *p;
}

TEST(ModeSwitch, SameModeNeedsNothing) {
  for (PixelMode m : {kImageModeGrayScale, kImageModeRGBColor, kImageModeCMYKColor}) {
    CTile tile(PlanarInfo(m, Primaries(m), 3, 3), nullptr);
    // Null means that the tile can be stored as it is; refusals throw instead, so a null result is
    // not an error.
    EXPECT_EQ(nullptr, ModeSwitch(tile, Target(m), nullptr)) << m;
  }
}

TEST(ModeSwitch, GreyIntoEveryEngineMode) {
  const std::vector<int> v = {0, 1, 77, 128, 200, 254, 255, 9};
  auto tile = GreyTile(v, true);
  struct Case {
    PixelMode mode;
    std::vector<int> (*expect)(int);
  };
  // Grey goes into CMYK as black alone: stored values are inverted, so 255 in the first three
  // planes means no ink. Lab puts the grey into the first plane and 128, the neutral value, into
  // the other two. Multiplying by 257 repeats the byte in both halves of a 16-bit sample, so 255
  // becomes 65535 and 77 (0x4D) becomes 0x4D4D.
  const Case cases[] = {
      {kImageModeRGBColor, [](int g) { return std::vector<int>{g, g, g}; }},
      {kImageModeCMYKColor, [](int g) { return std::vector<int>{255, 255, 255, g}; }},
      {kImageModeLabColor, [](int g) { return std::vector<int>{g, 128, 128}; }},
      {kImageModeGray16, [](int g) { return std::vector<int>{g * 257}; }},
      {kImageModeRGB48, [](int g) { return std::vector<int>{g * 257, g * 257, g * 257}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unique_ptr<CTile> out = ModeSwitch(*tile, Target(c.mode), nullptr);
    ASSERT_TRUE(out);
    EXPECT_EQ(c.mode, out->mode());
    EXPECT_FALSE(out->whiteIsZero());
    EXPECT_EQ(Primaries(c.mode) + 1, out->planes());
    // Output rows are padded to a multiple of 16 bytes, so even a row of four 8-bit pixels takes
    // at least 16.
    EXPECT_EQ(0, out->rowBytes() % 16);
    for (int i = 0; i < 8; ++i) {
      const std::vector<int> e = c.expect(v[size_t(i)]);
      for (size_t p = 0; p < e.size(); ++p) EXPECT_EQ(e[p], Sample(*out, int(p), i % 4, i / 4)) << i << " plane " << p;
    }
    // The alpha plane follows the primaries unchanged (at the engine's depth).
    const int alphaPlane = Primaries(c.mode);
    if (out->colBytes() == 1) {
      for (int i = 0; i < 8; ++i) EXPECT_EQ(10 * i, Sample(*out, alphaPlane, i % 4, i / 4));
    }
  }
}

TEST(ModeSwitch, GreyPaletteModesAndTheirErrors) {
  auto tile = GreyTile({0, 1, 2, 3, 4, 5, 6, 7}, false);
  // An RGB palette: grey v maps to (v, 2v, 3v); luminance weights 4915, 9667, 1802.
  tile->mType = 4;
  // The casts wrap for larger i (2 * 200 becomes 144), which does not matter here: the tile holds
  // only the levels 0 to 7, whose largest entry is 3 * 7 = 21.
  for (int i = 0; i < 256; ++i) {
    tile->mColorTable[0][i] = static_cast<unsigned char>(i);
    tile->mColorTable[1][i] = static_cast<unsigned char>(2 * i);
    tile->mColorTable[2][i] = static_cast<unsigned char>(3 * i);
  }
  std::unique_ptr<CTile> rgb = ModeSwitch(*tile, Target(kImageModeRGBColor), nullptr);
  // Pixel (1, 1) is the sixth of the tile and holds 5, so it looks up entry 5, which is (5, 10,
  // 15).
  EXPECT_EQ(5, Sample(*rgb, 0, 1, 1));
  EXPECT_EQ(10, Sample(*rgb, 1, 1, 1));
  EXPECT_EQ(15, Sample(*rgb, 2, 1, 1));
  std::unique_ptr<CTile> cmyk = ModeSwitch(*tile, Target(kImageModeCMYKColor), nullptr);
  // Pixel (3, 1) holds 7, so the entry is (7, 14, 21). The weights add up to 16384, or 1 << 14,
  // and 8192 is the half that rounds: (207585 + 8192) >> 14 = 13. The grey result goes into the
  // black plane.
  EXPECT_EQ((4915 * 7 + 9667 * 14 + 1802 * 21 + 8192) >> 14, Sample(*cmyk, 3, 3, 1));
  // Type 5 also uses the fourth column, which is filled before the switch. The first three columns
  // keep their values from above, so pixel (2, 1), holding 6, gives (6, 12, 18) and 255 - 6 = 249.
  tile->mType = 5;
  for (int i = 0; i < 256; ++i) tile->mColorTable[3][i] = static_cast<unsigned char>(255 - i);
  cmyk = ModeSwitch(*tile, Target(kImageModeCMYKColor), nullptr);
  EXPECT_EQ(6, Sample(*cmyk, 0, 2, 1));
  EXPECT_EQ(12, Sample(*cmyk, 1, 2, 1));
  EXPECT_EQ(18, Sample(*cmyk, 2, 2, 1));
  EXPECT_EQ(249, Sample(*cmyk, 3, 2, 1));
  // The tile still has type 5 here. CMYK accepted that palette; these four modes refuse it with a
  // text that names the conversion.
  EXPECT_EQ("Gray8ToRGB:Gray8ToRGB palette mode not supported",
            ThrownText([&] { ModeSwitch(*tile, Target(kImageModeRGBColor), nullptr); }));
  EXPECT_EQ("Gray8ToLab:Gray8ToLab palette mode not supported",
            ThrownText([&] { ModeSwitch(*tile, Target(kImageModeLabColor), nullptr); }));
  EXPECT_EQ("Gray8ToGray16:Gray8ToGray16 palette mode not supported",
            ThrownText([&] { ModeSwitch(*tile, Target(kImageModeGray16), nullptr); }));
  EXPECT_EQ("Gray8ToRGB48:Gray8ToRGB48 palette mode not supported",
            ThrownText([&] { ModeSwitch(*tile, Target(kImageModeRGB48), nullptr); }));
  tile->mType = 3;
  EXPECT_EQ("Gray8ToCMYK:Gray8ToCMYK palette mode not supported",
            ThrownText([&] { ModeSwitch(*tile, Target(kImageModeCMYKColor), nullptr); }));
  // With type 2 the rows vary only the output mode, and the expected texts are about that mode and
  // no longer about the palette.
  tile->mType = 2;
  const struct {
    PixelMode mode;
    const char* text;
  } refusals[] = {
      {kImageModeDefault, "Gray8ModeSwitch:Gray8ModeSwitch was not expecting kImageModeDefault outmode"},
      {kImageModeHSLColor, "Gray8ModeSwitch:Gray8ModeSwitch does not support kImageModeHSLColor outmode"},
      {kImageModeHSBColor, "Gray8ModeSwitch:Gray8ModeSwitch does not support kImageModeHSBColor outmode"},
      {kImageModeMultichannel, "Gray8ModeSwitch:Gray8ModeSwitch does not support kImageModeMultichannel outmode"},
      {kImageModeMultitone, "Gray8ModeSwitch:Gray8ModeSwitch does not support kImageModeMultitone outmode"},
      {kImageModeHexachrome, "Gray8ModeSwitch:Gray8ModeSwitch does not support kImageModeHexachrome outmode"},
      {kImageModeSpotColor, "Gray8ModeSwitch:Gray8ModeSwitch unhandled image mode"},
  };
  for (const auto& r : refusals) EXPECT_EQ(r.text, ThrownText([&] { ModeSwitch(*tile, Target(r.mode), nullptr); }));
}

TEST(ModeSwitch, GreyIntoIndexedCopiesAlphaAndOpacityAndIndexesTheLevels) {
  auto tile = GreyTile({1, 2, 3, 100, 5, 6, 7, 8}, true);
  unsigned char* map = tile->makeOpacityMap(false);
  // The values run from 0 to 181 and combine column and row, so swapped axes or a wrong stride
  // give a mismatch.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) map[y * tile->getOpacityMapRowbytes() + x] = static_cast<unsigned char>(x * 60 + y);
  std::unique_ptr<CTile> out = ModeSwitch(*tile, Target(kImageModeIndexedColor), nullptr);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->constOpacityMap());
  const int levels[8] = {1, 2, 3, 100, 5, 6, 7, 8};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(x * 60 + y, out->constOpacityMap()[y * out->getOpacityMapRowbytes() + x]);
      EXPECT_EQ(10 * (y * 4 + x), Sample(*out, 1, x, y));
      // Without an engine palette each level is its own index.
      EXPECT_EQ(levels[y * 4 + x], Sample(*out, 0, x, y));
    }
}

TEST(ModeSwitch, GreyIntoIndexedTakesTheNearestEntryOfTheEnginePalette) {
  // Four valid RGB entries: black, white, grey 96 and red.  By squared RGB
  // distance grey 100 is nearest to 96 (3 x 16), 200 to white (3 x 55^2
  // against 3 x 104^2), 40 to black (3 x 40^2 against 3 x 56^2), 48 lies
  // as far from black as from 96 (3 x 48^2 each) and takes the lower
  // index; red is nearest to nothing grey.
  SPaletteInfo palette;
  palette.mType = kImageModeIndexedColor;
  // The palette is invalidated before the loop marks entries 0 to 3 as valid. In the other order
  // the marks would be lost.
  palette.Invalidate();
  // Red cannot win for any grey g. It is (255 - g)^2 + 2g^2 away, which beats black's 3g^2 only
  // when g is above 127.5 and beats white's 3(255 - g)^2 only when g is below it.
  const unsigned char entries[4][3] = {{0, 0, 0}, {255, 255, 255}, {96, 96, 96}, {255, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    for (int n = 0; n < 3; ++n) palette.mColorTable[n][i] = entries[i][n];
    palette.SetIndexValid(static_cast<unsigned char>(i), true);
  }
  // Entry 9 matches 100 exactly but is not valid.
  palette.mColorTable[0][9] = palette.mColorTable[1][9] = palette.mColorTable[2][9] = 100;
  EngineTarget target = Target(kImageModeIndexedColor);
  target.palette = &palette;
  auto tile = GreyTile({100, 200, 40, 48, 255, 0, 97, 150}, false);
  std::unique_ptr<CTile> out = ModeSwitch(*tile, target, nullptr);
  ASSERT_TRUE(out);
  // 255 -> white, 0 -> black, 97 -> 96, 150: to 96 3 x 54^2, to white
  // 3 x 105^2 -> 96.
  const int expected[8] = {2, 1, 0, 0, 1, 0, 2, 2};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(expected[y * 4 + x], Sample(*out, 0, x, y)) << x << "," << y;
}

// Both pixels hold index 5, so entry 5 is the only one the conversions look up. Its four values
// all differ, which shows from the result which column was read; the fourth counts only for a
// palette of four columns.
std::unique_ptr<CTile> IndexedTile(int paletteMode) {
  auto tile = std::make_unique<CTile>(PlanarInfo(kImageModeIndexedColor, 1, 2, 1), nullptr);
  tile->mType = paletteMode;
  tile->mColorTable[0][5] = 10;
  tile->mColorTable[1][5] = 200;
  tile->mColorTable[2][5] = 30;
  tile->mColorTable[3][5] = 99;
  tile->buffer()[0] = 5;
  tile->buffer()[1] = 5;
  return tile;
}

TEST(ModeSwitch, IndexedEntries) {
  auto rgb = IndexedTile(4);
  // From an RGB palette the grey result is the first column, 10, and not the luminance, which
  // would be 124 for (10, 200, 30).
  EXPECT_EQ(10, Sample(*ModeSwitch(*rgb, Target(kImageModeGrayScale), nullptr), 0, 1, 0));
  std::unique_ptr<CTile> out = ModeSwitch(*rgb, Target(kImageModeRGBColor), nullptr);
  EXPECT_EQ((std::vector<int>{10, 200, 30}), (std::vector<int>{Sample(*out, 0, 0, 0), Sample(*out, 1, 0, 0), Sample(*out, 2, 0, 0)}));
  // The first three columns are passed on as they stand and black is the largest of them, 200.
  // They are not scaled by that maximum, which would turn 10 into about 13.
  out = ModeSwitch(*rgb, Target(kImageModeCMYKColor), nullptr);
  EXPECT_EQ((std::vector<int>{10, 200, 30, 200}),
            (std::vector<int>{Sample(*out, 0, 1, 0), Sample(*out, 1, 1, 0), Sample(*out, 2, 1, 0), Sample(*out, 3, 1, 0)}));
  EXPECT_EQ(10 * 257, Sample(*ModeSwitch(*rgb, Target(kImageModeGray16), nullptr), 0, 0, 0));
  out = ModeSwitch(*rgb, Target(kImageModeRGB48), nullptr);
  EXPECT_EQ(200 * 257, Sample(*out, 1, 0, 0));
  out = ModeSwitch(*rgb, Target(kImageModeHSBColor), nullptr);
  EXPECT_EQ(200, Sample(*out, 2, 0, 0));  // brightness = max / 255, stored as a byte
  auto cmyk = IndexedTile(5);
  out = ModeSwitch(*cmyk, Target(kImageModeCMYKColor), nullptr);
  EXPECT_EQ(99, Sample(*out, 3, 0, 0));
  auto grey = IndexedTile(2);
  // With type 2 the first column fills the third plane too: it reads 10 although the third column
  // holds 30.
  out = ModeSwitch(*grey, Target(kImageModeRGBColor), nullptr);
  EXPECT_EQ(10, Sample(*out, 2, 0, 0));
}

TEST(ModeSwitch, IndexedRefusals) {
  // Each row combines a palette type with an output mode, because some modes are refused outright
  // and others only for certain palettes: CMYK takes types 4 and 5 above but not 3. The texts are
  // compared whole, spaces and prefixes included, so rewording a message means changing its row.
  const struct {
    int palette;
    PixelMode mode;
    const char* text;
  } cases[] = {
      {4, kImageModeBitmap, "CPrivateImageEngine::ModeSwitch: Indexed->bitmap not yet supported"},
      {5, kImageModeGrayScale, "CPrivateImageEngine::ModeSwitch:inTile.mPalette.mMode not supported"},
      {5, kImageModeRGBColor, "ModeSwitch:mMode not supported"},
      {3, kImageModeCMYKColor, "ModeSwitch:mMode not supported[2]"},
      {2, kImageModeHSLColor, "ModeSwitch:Cannot handle kImageModeHSBColor conversions unless palette is rgb/indexed"},
      {4, kImageModeMultichannel, "ModeSwitch:Indexed->Multichannel not yet supported"},
      {4, kImageModeMultitone, "ModeSwitch:Indexed->duotone not yet supported"},
      {5, kImageModeGray16, "ModeSwitch: cannot convert kImageModeGray16 unless palette is either rgb or greyscale"},
      {3, kImageModeRGB48, "ModeSwitch:ModeSwitchdoes not support this palette mode for RGB48 conversion"},
      {4, kImageModeLabColor, "ModeSwitch:outmode unsupported"},
      {4, kImageModeSpotColor, "ModeSwitch:outmode unsupported"},
  };
  for (const auto& c : cases) {
    auto tile = IndexedTile(c.palette);
    EXPECT_EQ(c.text, ThrownText([&] { ModeSwitch(*tile, Target(c.mode), nullptr); })) << c.mode;
  }
  // Indexed into an indexed engine is the same mode: stored as it is.
  auto tile = IndexedTile(4);
  EXPECT_EQ(nullptr, ModeSwitch(*tile, Target(kImageModeIndexedColor), nullptr));
  // The codes of the plain exceptions.
  try {
    ModeSwitch(*tile, Target(kImageModeBitmap), nullptr);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_EQ(-1, e.error());
  }
}

TEST(ModeSwitch, BitmapsBothSenses) {
  SPixelInfo info = PlanarInfo(kImageModeBitmap, 1, 8, 1);
  for (bool whiteIsZero : {true, false}) {
    info.whiteIsZero = whiteIsZero;
    CTile tile(info, nullptr);
    tile.buffer()[0] = 0xA0;  // pixels 0 and 2 set
    // With whiteIsZero a set bit is black (0) and a clear bit white (255); otherwise the two
    // change places. The highest bit of the byte is pixel 0.
    const int set = whiteIsZero ? 0 : 255, clear = 255 - set;
    std::unique_ptr<CTile> grey = ModeSwitch(tile, Target(kImageModeGrayScale), nullptr);
    EXPECT_EQ(set, Sample(*grey, 0, 0, 0));
    EXPECT_EQ(clear, Sample(*grey, 0, 1, 0));
    EXPECT_EQ(set, Sample(*grey, 0, 2, 0));
    std::unique_ptr<CTile> rgb = ModeSwitch(tile, Target(kImageModeRGBColor), nullptr);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(set, Sample(*rgb, p, 0, 0));
    std::unique_ptr<CTile> cmyk = ModeSwitch(tile, Target(kImageModeCMYKColor), nullptr);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(255, Sample(*cmyk, p, 0, 0));
    EXPECT_EQ(set, Sample(*cmyk, 3, 0, 0));
    EXPECT_EQ("ModeSwitch:Mode switch not yet supported for this layer mode",
              ThrownText([&] { ModeSwitch(tile, Target(kImageModeLabColor), nullptr); }));
  }
}

TEST(ModeSwitch, SixteenBitInput) {
  CTile grey(PlanarInfo(kImageModeGray16, 1, 2, 1, 2), nullptr);
  // 0xFE01 tells taking the high byte from scaling: its high byte is 254, whereas 65025 / 257 is
  // 253. 0x1234 would give 0x12 either way.
  const UInt16 samples[2] = {0x1234, 0xFE01};
  std::memcpy(grey.buffer(), samples, 4);
  EXPECT_EQ(0xFE, Sample(*ModeSwitch(grey, Target(kImageModeGrayScale), nullptr), 0, 1, 0));
  std::unique_ptr<CTile> out = ModeSwitch(grey, Target(kImageModeCMYKColor), nullptr);
  EXPECT_EQ(255, Sample(*out, 0, 0, 0));
  EXPECT_EQ(0x12, Sample(*out, 3, 0, 0));
  out = ModeSwitch(grey, Target(kImageModeLabColor), nullptr);
  EXPECT_EQ(0x12, Sample(*out, 0, 0, 0));
  EXPECT_EQ(128, Sample(*out, 2, 0, 0));
  out = ModeSwitch(grey, Target(kImageModeRGB48), nullptr);
  EXPECT_EQ(0xFE01, Sample(*out, 2, 1, 0));
  EXPECT_EQ("Gray16ModeSwitch:Gray16ModeSwitch  does not support kImageModeSpotColor outmode",
            ThrownText([&] { ModeSwitch(grey, Target(kImageModeSpotColor), nullptr); }));
  EXPECT_EQ("Gray16ModeSwitch:Gray16ModeSwitch does not support kImageModeBitmap outmode",
            ThrownText([&] { ModeSwitch(grey, Target(kImageModeBitmap), nullptr); }));
  // 16-bit CMYK into an 8-bit CMYK engine keeps the high bytes.
  CTile wide(PlanarInfo(kImageModeCMYKColor, 4, 2, 2, 2), nullptr);
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 4; ++i) {
      // The sixteen samples are the multiples 0 to 15 of 0x0F0F. The largest is 0xE1E1, which
      // still fits 16 bits, and the high bytes are n * 15, all different, so mixed-up planes or
      // pixels are noticed.
      const UInt16 v = UInt16((p * 4 + i) * 0x0F0F);
      std::memcpy(wide.buffer() + p * wide.planeBytes() + (i / 2) * wide.rowBytes() + (i % 2) * 2, &v, 2);
    }
  // The mode is the same on both sides, but the depth differs, so here a tile is returned where
  // equal depth would give null.
  out = ModeSwitch(wide, Target(kImageModeCMYKColor), nullptr);
  ASSERT_TRUE(out);
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(((p * 4 + i) * 0x0F0F) >> 8, Sample(*out, p, i % 2, i / 2));
}

TEST(ModeSwitch, OtherInputRefusals) {
  const struct {
    PixelMode in, out;
    const char* text;
  } cases[] = {
      {kImageModeRGBColor, kImageModeBitmap, "CPrivateImageEngine::ModeSwitch: RGB->bitmap not yet supported"},
      {kImageModeRGBColor, kImageModeIndexedColor, "CPrivateImageEngine::ModeSwitch: RGB->indexed not yet supported"},
      {kImageModeRGBColor, kImageModeLabColor, "ModeSwitch:this outmode unsupported for incoming RGB"},
      {kImageModeCMYKColor, kImageModeLabColor, "ModeSwitch:this outmode unsupported for incoming CMYK"},
      {kImageModeCMYKColor, kImageModeIndexedColor, "CPrivateImageEngine::ModeSwitch: CMYK->indexed not yet supported"},
      {kImageModeHSLColor, kImageModeRGBColor, "ModeSwitch:HSL not yet supported"},
      {kImageModeHSBColor, kImageModeRGBColor, "ModeSwitch:HSB not yet supported"},
      {kImageModeMultichannel, kImageModeRGBColor, "ModeSwitch:multichannel not yet supported"},
      {kImageModeMultitone, kImageModeRGBColor, "ModeSwitch:duotone not yet supported"},
      {kImageModeLabColor, kImageModeBitmap, "CPrivateImageEngine::ModeSwitch: Lab->bitmap not yet supported"},
      {kImageModeLabColor, kImageModeGray16, "ModeSwitch:Lab->? not yet supported"},
      {kImageModeRGB48, kImageModeIndexedColor, "CPrivateImageEngine::ModeSwitch: RGB48->indexed not yet supported"},
      {kImageModeRGB48, kImageModeLabColor, "ModeSwitch:RGB48->? not yet supported"},
      {kImageModeSpotColor, kImageModeRGBColor, "ModeSwitchinmode unsupported"},
      {kImageModeHexachrome, kImageModeRGBColor, "ModeSwitch inmode unsupported"},
  };
  for (const auto& c : cases) {
    // The samples are left unset because the refusal depends on the pair of modes. No row pairs a
    // mode with itself, since that would return null instead of throwing.
    CTile tile(PlanarInfo(c.in, Primaries(c.in), 2, 2, c.in == kImageModeRGB48 ? 2 : 1), nullptr);
    EXPECT_EQ(c.text, ThrownText([&] { ModeSwitch(tile, Target(c.out), nullptr); })) << c.in << "->" << c.out;
  }
  CTile spot(PlanarInfo(kImageModeSpotColor, 1, 2, 2), nullptr);
  try {
    ModeSwitch(spot, Target(kImageModeRGBColor), nullptr);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_EQ(-50, e.error());
  }
}

TEST(ModeSwitch, ColourConversionsOfPrimaries) {
  // RGB into grey by luminance; pure colours into stored (inverted) CMYK.
  CTile rgb(PlanarInfo(kImageModeRGBColor, 3, 2, 1), nullptr);
  const unsigned char px[2][3] = {{255, 0, 0}, {40, 40, 40}};
  for (int x = 0; x < 2; ++x)
    for (int p = 0; p < 3; ++p) rgb.buffer()[p * rgb.planeBytes() + x] = px[x][p];
  EXPECT_EQ((4915 * 255 + 8192) >> 14, Sample(*ModeSwitch(rgb, Target(kImageModeGrayScale), nullptr), 0, 0, 0));
  // In stored CMYK 0 is full ink. Red therefore needs magenta and yellow at 0 and no black, while
  // the neutral 40 goes into black alone.
  std::unique_ptr<CTile> cmyk = ModeSwitch(rgb, Target(kImageModeCMYKColor), nullptr);
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}),
            (std::vector<int>{Sample(*cmyk, 0, 0, 0), Sample(*cmyk, 1, 0, 0), Sample(*cmyk, 2, 0, 0), Sample(*cmyk, 3, 0, 0)}));
  EXPECT_EQ((std::vector<int>{255, 255, 255, 40}),
            (std::vector<int>{Sample(*cmyk, 0, 1, 0), Sample(*cmyk, 1, 1, 0), Sample(*cmyk, 2, 1, 0), Sample(*cmyk, 3, 1, 0)}));
  // And back: stored CMYK into RGB by the density formula (no colour
  // management here).  Magenta and yellow at full ink: dR = 43 + 7 = 50,
  // dG = dB = 255, so (205, 0, 0); black at 215 alone: kd = 215, so 40.
  std::unique_ptr<CTile> back = ModeSwitch(*cmyk, Target(kImageModeRGBColor), nullptr);
  EXPECT_EQ(205, Sample(*back, 0, 0, 0));
  EXPECT_EQ(0, Sample(*back, 1, 0, 0));
  EXPECT_EQ(40, Sample(*back, 2, 1, 0));
  // Lab needs a profile: without a transform the switch is refused.
  CTile lab(PlanarInfo(kImageModeLabColor, 3, 2, 1), nullptr);
  lab.buffer()[0] = 255;
  lab.buffer()[1] = 0;
  for (int x = 0; x < 2; ++x) lab.buffer()[lab.planeBytes() + x] = lab.buffer()[2 * lab.planeBytes() + x] = 128;
  try {
    ModeSwitch(lab, Target(kImageModeRGBColor), nullptr);
    ADD_FAILURE() << "a Lab tile switched without a profile";
  } catch (const CException& e) {
    EXPECT_STREQ("ColorServices::LabToRGB really needs a profile to get its job done", e.what());
    EXPECT_EQ(-1, e.error());
  }
}

TEST(ModeSwitch, DitherEqualsNumpyFloydSteinberg) {
  const std::string python = enginetest::SystemPython();
  // The reference needs both an interpreter and numpy; the import is tried in a separate process.
  // Elsewhere their absence skips the test, but in CI it fails, so the comparison cannot silently
  // drop out there. FAIL() and GTEST_SKIP() both return from the test.
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  // 45 pixels take five full bytes and five bits of a sixth, and the row stride of 16 leaves ten
  // more bytes, so the partial byte and the padding are both exercised.
  const int w = 45, h = 13, rb = 16;
  std::mt19937 rng(3);
  std::vector<unsigned char> grey(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[size_t(y * w + x)] = static_cast<unsigned char>(y < 3 ? x * 255 / (w - 1) : rng());
  // The buffer starts out non-zero, and the whole of it is compared with the reference below. Bits
  // and bytes past the 45 pixels therefore count as well.
  std::vector<unsigned char> bits(size_t(rb * h), 0xEE);
  Gray8To1Bit(grey.data(), w, bits.data(), rb, w, h);
  const std::string in = ::testing::TempDir() + "fs_in.raw", out = ::testing::TempDir() + "fs_out.raw";
  {
    // The inner block closes the stream, and so flushes it, before the Python process opens the
    // file.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(grey.data()), std::streamsize(grey.size()));
  }
  // The script receives the input path, the output path, width, height and stride in that order.
  // The directory macro must expand to a string literal, as it is joined to the literals beside
  // it.
  const std::string command = python + " " KELVANE_ENGINE_TEST_DIR "/fs_reference.py " + in + " " + out + " " +
                              std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(rb);
  ASSERT_EQ(0, std::system(command.c_str()));
  std::ifstream f(out, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<unsigned char> expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(expected, bits);
  std::remove(in.c_str());
  std::remove(out.c_str());
  // Flat extremes and the first pixel of mid grey.
  std::vector<unsigned char> flat(size_t(w * h), 255);
  Gray8To1Bit(flat.data(), w, bits.data(), rb, w, h);
  // A set bit is white, with the highest bit leftmost. White input leaves no error to spread, so
  // each pixel must be set.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_TRUE(bits[size_t(y * rb + x / 8)] & (0x80 >> (x % 8)));
  std::fill(flat.begin(), flat.end(), 128);
  Gray8To1Bit(flat.data(), w, bits.data(), rb, w, h);
  // No error has reached the first pixel yet, so it shows the threshold itself: 128 counts as
  // white.
  EXPECT_TRUE(bits[0] & 0x80);
}

}  // namespace
