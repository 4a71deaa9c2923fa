// Overlay of alpha and spot channels onto display buffers: every
// destination layout, tint and spot-ink rules against independently
// computed values, hidden channels, and the thrown texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "pixels/AlphaOverlay.h"
#include "pixels/ColorDither.h"
#include "toolbox/testing.h"

using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

// Eight pixels per plane. A pixel index i stands for column i % 4 of row i / 4, so index 5 is
// pixel (1, 1). The two rows differ in contents, which lets a test see whether a layout runs
// top-down or bottom-up.
constexpr SInt32 W = 4, H = 2;

// An RGB engine with its three primary records and the given extra
// channels; a planar 8-bit source of three colour planes and the extra
// planes after them.
class OverlayTest : public ::testing::Test {
protected:
  // The toolbox state is reset before the engine is built, so nothing left by an earlier test
  // reaches it. The three primary records take order positions 0 to 2, which is why extra channels
  // begin at position 3.
  void SetUp() override {
    tbtest::Reset();
    engine = std::make_unique<TestEngine>(Planar(kImageModeRGBColor, 3, W, H));
    for (const char* name : {"Red", "Green", "Blue"}) engine->AddChannelRecord(name, CColorInfo(0, 0, 0), 1.0, false, -1);
    // Eight planes of eight bytes: three for colour and up to five for extra channels. The fill of
    // 255 makes an extra channel fully covering, which leaves the display alone, so a test has to
    // lower a sample before it shows.
    source.assign(size_t(8 * W * H), 255);
    for (SInt32 i = 0; i < W * H; ++i) {
      source[size_t(i)] = static_cast<unsigned char>(20 + i * 10);
      source[size_t(W * H + i)] = static_cast<unsigned char>(100 + i * 5);
      source[size_t(2 * W * H + i)] = static_cast<unsigned char>(200 - i * 7);
    }
  }
  void TearDown() override { tbtest::Reset(); }

  // Call order decides the plane: the first call pairs with Alpha(0, ...) and Record(0), the
  // second with Alpha(1, ...) and Record(1). The records share one name, so tests tell them apart
  // by position.
  void AddChannel(const CColorInfo& colour, double opacity, bool spot) {
    engine->AddChannelRecord("extra", colour, opacity, spot, -1);
  }
  // Alpha sample of extra channel k at pixel i.
  unsigned char& Alpha(SInt32 k, SInt32 i) { return source[size_t((3 + k) * W * H + i)]; }
  const SChannelInfo& Record(SInt32 k) { return *engine->GetIndexedChanInfo(3 + k); }

  // The mask is read from its top bit down: bit 31 shows extra channel 0 and bit 30 shows extra
  // channel 1, so 0xC0000000 shows both and 0x40000000 shows the second alone. The source geometry
  // is fixed here: 8-bit samples one byte apart, rows of W bytes and planes of W * H bytes. The
  // destination strides come from the caller because they depend on the layout.
  void Blend(UInt32 mask, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstColBytes, TAlphaBlendChannelLayout layout,
             bool grey = false, SInt32 bits = 8, ColorDither* dither = nullptr, SInt32 depth = 8) {
    engine->BlendAlphas(SInt32(mask), source.data(), W, H, dst, W, dstRowBytes, W * H, 1, dstColBytes, 3, grey, depth,
                        bits, layout, dither);
  }

  std::unique_ptr<TestEngine> engine;
  std::vector<unsigned char> source;
};

// Moves d toward c by amount / 255. Integer division cuts toward zero, so a move down is cut just
// like a move up: Toward(74, 30, 155) is 74 - 26 = 48. Tests whose layout rounds with a shift
// spell out their own formula, because a shift rounds negative moves down.
int Toward(int d, int c, int amount) { return d + (c - d) * amount / 255; }

// A display buffer of n bytes with distinct values.
std::vector<unsigned char> Display(size_t n) {
  std::vector<unsigned char> d(n);
  // 37 and 200 share no factor, so the values repeat after 200 bytes at the earliest, and the
  // buffers here are shorter than that. Values stay within 30 to 229, so a written 0 or 255 cannot
  // be mistaken for old contents.
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(30 + (i * 37) % 200);
  return d;
}

// Records each request as {x, y, r, g, b} and answers an index computed from the colour. A test
// can thus check what was asked for and that the answer reached the buffer: pure red (255, 0, 0)
// gives index 255.
class CountingDither : public ColorDither {
public:
  SInt32 Dither(SInt32 x, SInt32 y, unsigned char r, unsigned char g, unsigned char b) override {
    calls.push_back({x, y, r, g, b});
    return (r + g + b) % 256;
  }
  unsigned char* WriteMac256Clut(unsigned char* t) override { return t; }
  void WriteMac256ClutToStream(LStream*) override {}
  std::vector<std::vector<int>> calls;
};

// Both channels are visible, but their samples keep the 255 from SetUp. One alpha and one spot
// channel are used so that both kinds of blending are covered in each layout.
TEST_F(OverlayTest, FullyCoveringChannelsChangeNothingInAnyLayout) {
  AddChannel(CColorInfo(255, 0, 0), 1.0, false);
  AddChannel(CColorInfo(0, 0, 255), 0.5, true);
  CountingDither dither;
  struct Case {
    TAlphaBlendChannelLayout layout;
    SInt32 rowBytes, colBytes, bits;
  };
  // The bits column is the destination depth. ARGB appears twice, as four-byte pixels with 8 and
  // as two-byte pixels with 4, the latter holding three fields of five bits.
  const Case cases[] = {{kAlphaLayoutDIB, 3 * W, 3, 8},  {kAlphaLayoutRGB, 3 * W, 3, 8},
                        {kAlphaLayoutCMYK, 4 * W, 4, 8}, {kAlphaLayoutARGB, 4 * W, 4, 8},
                        {kAlphaLayoutARGB, 2 * W, 2, 4}, {kAlphaLayoutCLUT, W, 1, 8},
                        {kAlphaLayoutRRGGBB, W, 1, 8},   {kAlphaLayoutCMYKInk, 4 * W, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.layout));
    // Three times the interleaved size, because RRGGBB writes three separate planes of rowBytes *
    // H bytes each. In the other layouts the surplus shows up writes past the image.
    std::vector<unsigned char> dst = Display(size_t(c.rowBytes * H * 3));
    const std::vector<unsigned char> before = dst;
    Blend(0xC0000000u, dst.data(), c.rowBytes, c.colBytes, c.layout, false, c.bits, &dither);
    EXPECT_EQ(dst, before);
  }
  // One dither object serves all the cases, so a single request for a covered pixel fails here
  // even if the index it returned happened to equal the byte already there.
  EXPECT_TRUE(dither.calls.empty());
}

// The mask leaves channel 0 hidden and channel 1 visible. With five bytes per pixel, extra channel
// k has byte 3 + k to itself. The hidden channel's samples are copied there, while the visible one
// is blended instead and leaves its byte alone. For pixel 2 the sample 6 goes to byte 5 * 2 + 3 =
// 13.
TEST_F(OverlayTest, HiddenChannelLandsInItsOwnByte) {
  AddChannel(CColorInfo(255, 0, 0), 1.0, false);
  AddChannel(CColorInfo(0, 255, 0), 1.0, false);
  for (SInt32 i = 0; i < W * H; ++i) {
    // The samples run from 0 to 21, below the lowest value Display produces, so a match cannot
    // come from the buffer's old contents.
    Alpha(0, i) = static_cast<unsigned char>(i * 3);
    Alpha(1, i) = 255;
  }
  std::vector<unsigned char> dst = Display(size_t(5 * W * H));
  const std::vector<unsigned char> before = dst;
  Blend(0x40000000u, dst.data(), 5 * W, 5, kAlphaLayoutRGB);
  for (SInt32 i = 0; i < W * H; ++i) {
    EXPECT_EQ(dst[size_t(5 * i + 3)], i * 3) << i;
    EXPECT_EQ(dst[size_t(5 * i + 4)], before[size_t(5 * i + 4)]);
    EXPECT_EQ(dst[size_t(5 * i)], before[size_t(5 * i)]);
  }
  // A bitmap has no room for it: nothing is written.
  std::vector<unsigned char> bitmap = Display(size_t(3 * W * H));
  const std::vector<unsigned char> plain = bitmap;
  Blend(0x40000000u, bitmap.data(), 3 * W, 3, kAlphaLayoutDIB);
  EXPECT_EQ(bitmap, plain);
}

// Each touched pixel is uncovered in just one of the two channels, so the tints do not build on
// each other and each can be worked out from the original bytes.
TEST_F(OverlayTest, ARGBTint) {
  AddChannel(CColorInfo(250, 10, 128), 1.0, false);
  AddChannel(CColorInfo(0, 100, 200), 0.6, false);
  Alpha(0, 0) = 0;
  Alpha(1, 1) = 100;
  std::vector<unsigned char> dst = Display(size_t(4 * W * H));
  const std::vector<unsigned char> before = dst;
  Blend(0xC0000000u, dst.data(), 4 * W, 4, kAlphaLayoutARGB);
  // Full opacity, alpha 0: the channel colour, A 0.
  EXPECT_EQ((std::vector<int>{dst[0], dst[1], dst[2], dst[3]}), (std::vector<int>{0, 250, 10, 128}));
  // Opacity 0.6, alpha 100.
  const int amount = int((SInt64(0.6 * 65536) * (255 - 100)) >> 16);
  const int colour[3] = {0, 100, 200};
  EXPECT_EQ(dst[4], 0);
  // Red at byte 5 starts as 215 and is drawn toward 0 by 92 / 255, which takes off 77 and leaves
  // 138.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[size_t(5 + c)], Toward(before[size_t(5 + c)], colour[c], amount)) << c;
  // Byte A becomes 0 in the touched pixels above, but the covered pixels keep all four bytes, A
  // included.
  EXPECT_EQ(std::vector<unsigned char>(dst.begin() + 8, dst.end()), std::vector<unsigned char>(before.begin() + 8, before.end()));
}

// These layouts treat coverage as a switch: 255 leaves the pixel alone and a lower sample applies
// the full opacity. The sample 254 is the sharpest test of that, since scaling by coverage as in
// ARGB would hardly move the pixel.
TEST_F(OverlayTest, RGBAndCMYKTints) {
  AddChannel(CColorInfo(255, 0, 0, 0, true), 0.5, false);  // full cyan ink
  Alpha(0, 2) = 254;
  std::vector<unsigned char> rgb = Display(size_t(3 * W * H));
  const std::vector<unsigned char> rgbBefore = rgb;
  Blend(0x80000000u, rgb.data(), 3 * W, 3, kAlphaLayoutRGB);
  unsigned char r, g, b;
  // The ink colour is converted by the record itself, so the expected RGB follows the library's
  // conversion and this test checks the blending alone.
  Record(0).GetColor().GetRGB(r, g, b);
  const int colour[3] = {r, g, b};
  const SInt64 o16 = SInt64(0.5 * 65536);
  for (int c = 0; c < 3; ++c) {
    // Any alpha other than 255 gets the whole opacity.
    const int d = rgbBefore[size_t(6 + c)];
    // The shift rounds toward minus infinity, so Toward would be one too high for some downward
    // moves.
    EXPECT_EQ(rgb[size_t(6 + c)], d + int(((SInt64(colour[c]) - d) * o16) >> 16));
  }
  EXPECT_EQ(rgb[0], rgbBefore[0]);

  // CMYK bytes in the stored form (255 no ink) and as ink amounts.
  for (bool ink : {false, true}) {
    std::vector<unsigned char> cmyk = Display(size_t(4 * W * H));
    const std::vector<unsigned char> before = cmyk;
    Blend(0x80000000u, cmyk.data(), 4 * W, 4, ink ? kAlphaLayoutCMYKInk : kAlphaLayoutCMYK);
    const int stored[4] = {0, 255, 255, 255}, amounts[4] = {255, 0, 0, 0};
    for (int c = 0; c < 4; ++c) {
      const int target = ink ? amounts[c] : stored[c];
      const int d = before[size_t(8 + c)];
      // In the ink layout the second component goes from 163 toward 0 at half opacity: -81.5
      // rounds down to -82 and leaves 81. Cutting toward zero would give 82.
      EXPECT_EQ(cmyk[size_t(8 + c)], d + int(((SInt64(target) - d) * o16) >> 16)) << ink << " " << c;
    }
  }
}

// The three planes lie W * H bytes apart, so one pixel's components are at i, 8 + i and 16 + i.
// Pixel 0 tests the full-opacity case and pixel 1 the case that goes through the tables.
TEST_F(OverlayTest, SpotInkOnRGBPlanes) {
  AddChannel(CColorInfo(200, 40, 90), 1.0, true);
  AddChannel(CColorInfo(10, 220, 60), 0.4, true);
  Alpha(0, 0) = 0;
  Alpha(1, 1) = 60;
  std::vector<unsigned char> dst = Display(size_t(3 * W * H));
  const std::vector<unsigned char> before = dst;
  Blend(0xC0000000u, dst.data(), W, 1, kAlphaLayoutRRGGBB);
  // Opacity 1, alpha 0: the ink colour.
  EXPECT_EQ(dst[0], 200);
  EXPECT_EQ(dst[size_t(W * H)], 40);
  EXPECT_EQ(dst[size_t(2 * W * H)], 90);
  // Opacity 0.4, alpha 60, through the solidity tables.
  const UInt16* tables[3] = {Record(1).RedSolidityLUT(), Record(1).GreenSolidityLUT(), Record(1).BlueSolidityLUT()};
  for (int c = 0; c < 3; ++c) {
    const int d = before[size_t(c * W * H + 1)];
    // The tables hold 16-bit results indexed by the display byte, and the high byte is the 8-bit
    // target. Opacity is already worked into them when they are built, so the blend below uses the
    // coverage 255 - 60 = 195 with no further opacity factor.
    const int t = tables[c][d] >> 8;
    EXPECT_EQ(dst[size_t(c * W * H + 1)], std::min(255, d + (t - d) * (255 - 60) / 255)) << c;
  }
}

TEST_F(OverlayTest, SpotInkOnCMYKPixels) {
  AddChannel(CColorInfo(0, 255, 0, 0, true), 1.0, true);  // full magenta
  AddChannel(CColorInfo(0, 0, 128, 0, true), 0.5, true);
  Alpha(0, 0) = 0;
  Alpha(1, 1) = 40;
  for (bool ink : {false, true}) {
    SCOPED_TRACE(ink);
    std::vector<unsigned char> dst = Display(size_t(4 * W * H));
    const std::vector<unsigned char> before = dst;
    Blend(0xC0000000u, dst.data(), 4 * W, 4, ink ? kAlphaLayoutCMYKInk : kAlphaLayoutCMYK);
    // Opacity 1, alpha 0: the ink, stored (255 no ink) or as amounts.
    const int stored[4] = {255, 0, 255, 255};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst[size_t(c)], ink ? 255 - stored[c] : stored[c]) << c;

    // Opacity 0.5: tables from the spot gamma, the ink bent by the opacity.
    UInt16 X[4];
    // Passing false asks for the stored form in 16 bits, where 65535 means no ink, and the
    // arithmetic below stays in that form.
    Record(1).GetCMYK(X[0], X[1], X[2], X[3], false);
    const UInt16* gamma = engine->GetSpotGamma();
    // Opacity as a 15-bit fraction: 0.5 gives 16384, with 32768 standing for 1.
    const SInt64 o = SInt64(0.5 * 8388608.0) >> 8;
    // A gamma entry of 32768 would shift to 256, so the weight is capped at 255.
    const int f = std::min(255, gamma[255 - 40] >> 7);
    for (int c = 0; c < 4; ++c) {
      const int d = before[size_t(4 + c)];
      // Ink amounts are inverted to the stored form on the way in and back on the way out, so one
      // formula serves both layouts.
      const int v = ink ? 255 - d : d;
      const SInt64 h = gamma[v] > 32767 ? 32767 : gamma[v];
      const SInt64 t = (X[c] * h + 16384) >> 15;
      // At opacity 0 the target is t, the component scaled by gamma, and at opacity 1 it is the
      // component itself. With X = 65535, h = 16384 and o = 16384, t is 32768 and T is 49152,
      // halfway between.
      const SInt64 T = t + ((o * (SInt64(X[c]) - t) + 16384) >> 15);
      const int x = f * (int(T >> 8) - v) + 128;
      // Adding 128 and folding in x >> 8 divides by 255 with rounding, without a division. A
      // weight of 255 and a difference of 10 give x = 2678 and then exactly 10.
      const int r = v + ((x + (x >> 8)) >> 8);
      EXPECT_EQ(dst[size_t(4 + c)], ink ? 255 - r : r) << c;
    }
  }
}

// Interleaved RGB uses neither the solidity tables nor the spot gamma. One strength is derived
// from the ink's brightness and opacity and applied to all three components.
TEST_F(OverlayTest, SpotInkOnRGBPixels) {
  AddChannel(CColorInfo(40, 160, 220), 0.7, true);
  Alpha(0, 3) = 90;
  std::vector<unsigned char> dst = Display(size_t(3 * W * H));
  const std::vector<unsigned char> before = dst;
  Blend(0x80000000u, dst.data(), 3 * W, 3, kAlphaLayoutRGB);
  // Rounded division by 255: 127 gives 0 and 128 gives 1. It is also used for negative
  // differences, where it relies on the right shift keeping the sign.
  auto div = [](int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
  // The weights add up to 16384, so the shift by 14 gives a weighted mean, and 8192 rounds it.
  // Here L is 131.
  const int L = (4915 * 40 + 9667 * 160 + 1802 * 220 + 8192) >> 14;
  const int p = int(0.7 * 255);
  // Raises the brightness toward 255 by the opacity: p is 178, and 131 + (124 * 178 >> 8) is 217.
  // A light or opaque ink therefore covers more strongly than a dark, thin one.
  const int t = L + (((255 - L) * p) >> 8);
  const int colour[3] = {40, 160, 220};
  // All pixels are checked with the same formula. Alpha 255 gives v = 0 and no change, while pixel
  // 3 with alpha 90 gives v = 140, which takes its red from 163 to 95.
  for (SInt32 i = 0; i < W * H; ++i) {
    const int a = Alpha(0, i);
    const int v = div((255 - a) * t);
    for (int c = 0; c < 3; ++c) {
      const int d = before[size_t(3 * i + c)];
      EXPECT_EQ(dst[size_t(3 * i + c)], d + div(v * (colour[c] - d))) << i << " " << c;
    }
  }
}

// The grey flag changes the target alone: the three table results are merged into one brightness
// and written to R, G and B. Coverage is weighted the same way in both runs.
TEST_F(OverlayTest, SpotInkOnARGBPixels) {
  AddChannel(CColorInfo(100, 50, 250), 0.8, true);
  Alpha(0, 0) = 0;
  Alpha(0, 1) = 128;
  const UInt16* T[3] = {Record(0).RedSolidityLUT(), Record(0).GreenSolidityLUT(), Record(0).BlueSolidityLUT()};
  const UInt16* gamma = engine->GetSpotGamma();
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey);
    std::vector<unsigned char> dst = Display(size_t(4 * W * H));
    const std::vector<unsigned char> before = dst;
    Blend(0x80000000u, dst.data(), 4 * W, 4, kAlphaLayoutARGB, grey);
    for (SInt32 i = 0; i < 2; ++i) {
      const int a = Alpha(0, i);
      const int f = gamma[255 - a] >> 7;
      const unsigned char* d = before.data() + 4 * i;
      const int g = (4915 * (T[0][d[1]] >> 8) + 9667 * (T[1][d[2]] >> 8) + 1802 * (T[2][d[3]] >> 8) + 8192) >> 14;
      for (int c = 0; c < 3; ++c) {
        const int target = grey ? g : T[c][d[1 + c]] >> 8;
        // Alpha 0 takes the target directly instead of going through the gamma weight, so full
        // coverage is exact whatever the last gamma entry is.
        const int expected = a == 0 ? target : Toward(d[1 + c], target, f);
        EXPECT_EQ(dst[size_t(4 * i + 1 + c)], expected) << i << " " << c;
      }
    }
    EXPECT_EQ(std::vector<unsigned char>(dst.begin() + 8, dst.end()), std::vector<unsigned char>(before.begin() + 8, before.end()));
  }
}

// Two-byte pixels are stored high byte first on any host, so they are put together byte by byte
// and not read as a UInt16. Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4.
UInt32 Load555(const unsigned char* p) { return (UInt32(p[0]) << 8) | p[1]; }

TEST_F(OverlayTest, FiveBitPixels) {
  AddChannel(CColorInfo(255, 128, 8), 1.0, false);
  AddChannel(CColorInfo(0, 0, 0), 1.0, true);
  Alpha(0, 0) = 0;
  Alpha(1, 1) = 0;
  std::vector<unsigned char> dst(size_t(2 * W * H));
  for (SInt32 i = 0; i < W * H; ++i) {
    // The fields differ from pixel to pixel and stay below 32, so none spills into its neighbour
    // and the top bit stays clear.
    const UInt32 v = (UInt32(i + 3) << 10) | (UInt32(i + 9) << 5) | UInt32(31 - i);
    dst[size_t(2 * i)] = static_cast<unsigned char>(v >> 8);
    dst[size_t(2 * i + 1)] = static_cast<unsigned char>(v);
  }
  const std::vector<unsigned char> before = dst;
  Blend(0xC0000000u, dst.data(), 2 * W, 2, kAlphaLayoutARGB, false, 4);
  // The tint at full opacity gives the colour in 5 bits.
  EXPECT_EQ(Load555(dst.data()), (31u << 10) | (16u << 5) | 1u);
  // The black spot ink at full opacity gives black.
  EXPECT_EQ(Load555(dst.data() + 2), 0u);
  EXPECT_EQ(std::vector<unsigned char>(dst.begin() + 4, dst.end()), std::vector<unsigned char>(before.begin() + 4, before.end()));
}

// In this layout the colour comes from the source planes and not from the display. Covered pixels
// are written too, so the 0xAA fill must be gone from the whole buffer.
TEST_F(OverlayTest, PlanarRowWrittenAsFiveBitPixels) {
  AddChannel(CColorInfo(0, 255, 0), 1.0, false);
  Alpha(0, 2) = 0;
  std::vector<unsigned char> dst(size_t(2 * W * H), 0xAA);
  Blend(0x80000000u, dst.data(), 2 * W, 2, kAlphaLayoutRGB16);
  for (SInt32 i = 0; i < W * H; ++i) {
    int rgb[3] = {source[size_t(i)], source[size_t(W * H + i)], source[size_t(2 * W * H + i)]};
    if (i == 2) rgb[0] = 0, rgb[1] = 255, rgb[2] = 0;
    // Components are cut to five bits without rounding. Pixel 0 is (20, 100, 200), which becomes
    // (2, 12, 25) and packs to 0x0999.
    EXPECT_EQ(Load555(dst.data() + 2 * i), (UInt32(rgb[0] >> 3) << 10) | (UInt32(rgb[1] >> 3) << 5) | UInt32(rgb[2] >> 3))
        << i;
  }
}

TEST_F(OverlayTest, PaletteIndexesThroughTheDitherObject) {
  AddChannel(CColorInfo(255, 0, 0), 1.0, false);
  AddChannel(CColorInfo(0, 0, 255), 1.0, true);
  Alpha(0, 5) = 0;  // pixel (1, 1)
  Alpha(1, 2) = 0;  // pixel (2, 0)
  std::vector<unsigned char> dst(size_t(W * H), 7);
  // Channel 0 has an uncovered pixel here, so an index has to be worked out and the absent dither
  // object is reported by name.
  EXPECT_EQ(ThrownText([&] { Blend(0x80000000u, dst.data(), W, 1, kAlphaLayoutCLUT); }),
            "BlendAlphas:BlendAlphaCLUT:called in layout CLUT mode but no ditherObj supplied");
  CountingDither dither;
  Blend(0xC0000000u, dst.data(), W, 1, kAlphaLayoutCLUT, false, 8, &dither);
  // One request for each uncovered pixel. The tint's comes first and the spot's second, as the
  // indexed checks below rely on.
  ASSERT_EQ(dither.calls.size(), 2u);
  // Tint: the channel's red, with the row counted from the bottom.
  EXPECT_EQ(dither.calls[0], (std::vector<int>{1, 0, 255, 0, 0}));
  EXPECT_EQ(dst[5], 255);
  // Spot ink: each component in ink terms, max(255 - c, r * i / 255).
  const int colour[3] = {source[2], source[W * H + 2], source[2 * W * H + 2]};
  const int ink[3] = {255, 255, 0};  // 255 minus the spot's blue
  std::vector<int> expected = {2, 1};
  for (int c = 0; c < 3; ++c) {
    const int i = 255 - colour[c];
    // The second operand is 0 here, so the larger value is the ink itself. The covered ink (255,
    // 255, 0) turns back into the colour (0, 0, 255), and the expected call is {2, 1, 0, 0, 255}.
    const int covered = std::max(ink[c], 0 * i / 255);
    expected.push_back(255 - (i + (covered - i) * 255 / 255));
  }
  EXPECT_EQ(dither.calls[1], expected);
  EXPECT_EQ(dst[0], 7);
}

// The bitmap holds its last image row first and its bytes in the order blue, green, red. Grey mode
// is on, yet the alpha channel still tints in colour; the flag affects the spot channel alone.
TEST_F(OverlayTest, BottomUpBitmap) {
  AddChannel(CColorInfo(10, 20, 30), 1.0, false);
  AddChannel(CColorInfo(0, 0, 0), 1.0, true);
  Alpha(0, 0) = 100;  // source row 0 shows in the bitmap's last row
  Alpha(1, 5) = 77;   // source row 1, pixel 1: first bitmap row
  std::vector<unsigned char> dst = Display(size_t(3 * W * H));
  const std::vector<unsigned char> before = dst;
  engine->BlendAlphas(SInt32(0xC0000000u), source.data(), W, H, dst.data(), W, 3 * W, W * H, 1, 3, 3, true, 8, 8,
                      kAlphaLayoutDIB, nullptr);
  const int bgr[3] = {30, 20, 10};
  for (int c = 0; c < 3; ++c) {
    // Alpha 100 gives the amount 155. Blue at byte 12 goes from 74 toward 30 and ends at 48.
    EXPECT_EQ(dst[size_t(3 * W + c)], Toward(before[size_t(3 * W + c)], bgr[c], 155)) << c;
    EXPECT_EQ(dst[size_t(3 + c)], 77) << "a grey spot shows its samples";
  }
  EXPECT_EQ(dst[0], before[0]);
}

TEST_F(OverlayTest, SixteenBitAlphaGivesItsHighByte) {
  AddChannel(CColorInfo(0, 0, 0), 1.0, false);
  std::vector<unsigned char> wide(size_t(2 * W * H * 4), 0xFF);
  std::vector<unsigned char> dst = Display(size_t(3 * W * H));
  const std::vector<unsigned char> before = dst;
  // The low byte is 0xFF on purpose: reading the wrong half would look fully covering and change
  // nothing. Copying the sample in host order keeps 0x40 the high half by value on any machine. It
  // goes to plane 3, byte 3 * 16 = 48.
  const UInt16 sample = 0x40FF;  // high byte 0x40
  std::memcpy(wide.data() + 3 * 2 * W * H, &sample, 2);
  engine->BlendAlphas(SInt32(0x80000000u), wide.data(), W, H, dst.data(), 2 * W, W, 2 * W * H, 2, 1, 3, false, 16, 8,
                      kAlphaLayoutRRGGBB, nullptr);
  const int amount = (65536 * (255 - 0x40)) >> 16;
  EXPECT_EQ(dst[0], Toward(before[0], 0, amount));
  EXPECT_EQ(dst[1], before[1]);
  EXPECT_EQ(ThrownText([&] {
              engine->BlendAlphas(SInt32(0x80000000u), wide.data(), W, H, dst.data(), 2 * W, W, 2 * W * H, 2, 1, 3,
                                  false, 4, 8, kAlphaLayoutRRGGBB, nullptr);
            }),
            "BlendAlphas:BlendAlphaRRGGBB:unsupported source depth (4)");
}

TEST_F(OverlayTest, LayoutErrors) {
  AddChannel(CColorInfo(0, 0, 0), 1.0, false);
  Alpha(0, 0) = 0;
  std::vector<unsigned char> dst = Display(size_t(8 * W * H));
  EXPECT_EQ(ThrownText([&] { Blend(0x80000000u, dst.data(), 4 * W, 4, kAlphaLayoutARGB, false, 16); }),
            "BlendAlphas:BlendAlphas:Unexpected dstbitsPerChannel[16]");
  EXPECT_EQ(ThrownText([&] { Blend(0x80000000u, dst.data(), 4 * W, 4, TAlphaBlendChannelLayout(8)); }),
            "BlendAlphas:BlendAlphas:Blend alphas does not understand this layout mode");
}

TEST_F(OverlayTest, ChannelWithoutRecordIsSkipped) {
  AddChannel(CColorInfo(0, 0, 0), 1.0, false);
  // Position 3 names an id without a record; the real record follows.
  engine->Order().insert(engine->Order().begin() + 3, 123456789);
  Alpha(0, 0) = 0;
  Alpha(1, 1) = 0;
  std::vector<unsigned char> dst = Display(size_t(3 * W * H));
  const std::vector<unsigned char> before = dst;
  Blend(0xC0000000u, dst.data(), 3 * W, 3, kAlphaLayoutRGB);
  EXPECT_EQ(dst[0], before[0]);
  EXPECT_EQ((std::vector<int>{dst[3], dst[4], dst[5]}), (std::vector<int>{0, 0, 0}));
  // Takes the id out again, so that the engine is torn down with an order that matches its
  // records.
  engine->Order().erase(engine->Order().begin() + 3);
}

TEST_F(OverlayTest, SingleChannelAlone) {
  AddChannel(CColorInfo(0, 0, 0), 1.0, false);
  AddChannel(CColorInfo(255, 0, 0), 1.0, true);
  // The samples rise by 30 per pixel, so each position can be recognised in the output: pixel 1
  // holds 30 and pixel 4 holds 120.
  for (SInt32 i = 0; i < W * H; ++i) Alpha(1, i) = static_cast<unsigned char>(i * 30);
  std::vector<unsigned char> dst(size_t(4 * W * H), 1);
  // Grey: the first visible channel's plane as grey ARGB pixels.
  engine->SingleAlpha(SInt32(0x40000000u), source.data(), W, H, dst.data(), W, 4 * W, W * H, 3, 8, true,
                      kAlphaLayoutARGB);
  EXPECT_EQ((std::vector<int>{dst[4], dst[5], dst[6], dst[7]}), (std::vector<int>{0, 30, 30, 30}));
  // In colour, the spot channel tints from white.
  engine->SingleAlpha(SInt32(0x40000000u), source.data(), W, H, dst.data(), W, 4 * W, W * H, 3, 8, false,
                      kAlphaLayoutARGB);
  const int v = 30;
  // White moves toward the channel colour as the sample falls. For the red ink and sample 30, red
  // stays 255 while green and blue become 255 - 225 = 30.
  auto tint = [&](int c) { return 255 - int(std::lround((255 - c) * (255 - v) / 255.0)); };
  EXPECT_EQ((std::vector<int>{dst[5], dst[6], dst[7]}), (std::vector<int>{tint(255), tint(0), tint(0)}));
  // Bottom-up grey bitmap.
  std::vector<unsigned char> bitmap(size_t(3 * W * H), 1);
  engine->SingleAlpha(SInt32(0x40000000u), source.data(), W, H, bitmap.data(), W, 3 * W, W * H, 3, 8, true,
                      kAlphaLayoutDIB);
  // The first bitmap row is the last source row, so byte 0 is sample 4 of the plane, 120.
  EXPECT_EQ(bitmap[0], Alpha(1, W));
  EXPECT_EQ(ThrownText([&] {
              engine->SingleAlpha(SInt32(0x40000000u), source.data(), W, H, dst.data(), W, 4 * W, W * H, 3, 8, true,
                                  kAlphaLayoutRGB);
            }),
            "SingleAlpha:layout type unhandled.");
  EXPECT_EQ(ThrownText([&] {
              engine->SingleAlpha(SInt32(0x40000000u), source.data(), W, H, dst.data(), W, 4 * W, W * H, 3, 8, false,
                                  kAlphaLayoutCMYK);
            }),
            "SingleAlpha:colour layout type unhandled.");
  std::vector<unsigned char> untouched(size_t(4 * W * H), 9);
  // With no channel visible the call returns without an error and leaves all 32 bytes at 9.
  engine->SingleAlpha(0, source.data(), W, H, untouched.data(), W, 4 * W, W * H, 3, 8, true, kAlphaLayoutARGB);
  EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 9), 4 * W * H);
}

}  // namespace
