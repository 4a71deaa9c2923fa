// The colour quantiser: palette limits, the exact palette (cell colours
// worked out by hand), the median cut with dithering judged by what any
// error diffusion must keep (the mean colour, indexes inside the palette),
// and the one-bit converters.
#include <algorithm>
#include <cmath>
#include <set>

#include "EPSTestSupport.h"
#include "eps/CTileQuantizer.h"

using namespace eps_test;

namespace {

// Builds a planar tile by calling colour once for each pixel. The three bytes are zeroed before
// every call, so a callback sets only the channels it needs; for grey only the first counts.
std::unique_ptr<CTile> MakeTile(PixelMode mode, SInt32 w, SInt32 h,
                                const std::function<void(SInt32, SInt32, unsigned char*)>& colour) {
  const SInt32 planes = mode == kImageModeRGBColor ? 3 : 1;
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, h, w);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = 1;
  // Rows are padded to a multiple of 16 bytes (5 pixels take 16, 20 take 32), so the quantisers
  // must step by rowBytes and not by the width.
  s.rowBytes = (w + 15) & ~15;
  s.planeBytes = s.rowBytes * h;
  s.mode = mode;
  s.whiteIsZero = false;
  auto t = std::make_unique<CTile>(s, nullptr);
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      unsigned char c[3] = {0, 0, 0};
      colour(x, y, c);
      for (SInt32 p = 0; p < planes; ++p) t->buffer()[y * t->rowBytes() + x + p * t->planeBytes()] = c[p];
    }
  return t;
}

}  // namespace

// The size asked for is clamped to 2 to 256, the most a one-byte index can address.
TEST(Quantizer, PaletteSizeLimits) {
  auto tile = MakeTile(kImageModeRGBColor, 4, 4, [](SInt32 x, SInt32, unsigned char* c) { c[0] = x * 60; });
  for (const auto& [asked, size] : {std::pair<SInt32, SInt32>{0, 2}, {1, 2}, {2, 2}, {100, 100}, {1000, 256}}) {
    CTileQuantizer q;
    q.Initialize(tile.get(), asked);
    EXPECT_EQ(q.GetPaletteSize(), size) << asked;
  }
  // A grey tile is refused by an exception from Initialize itself, before there is any result to
  // ask for.
  auto grey = MakeTile(kImageModeGrayScale, 4, 4, [](SInt32, SInt32, unsigned char*) {});
  CTileQuantizer q;
  try {
    q.Initialize(grey.get(), 16);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Unquantized greyscale not supported yet");
  }
}

TEST(Quantizer, ExactCellColours) {
  // Pure red: one cell, one entry.
  auto red = MakeTile(kImageModeRGBColor, 5, 3, [](SInt32, SInt32, unsigned char* c) { c[0] = 255; });
  CTileQuantizer q;
  q.Initialize(red.get(), 256);
  ASSERT_TRUE(q.IsExact());
  EXPECT_EQ(q.GetColourCount(), 1);
  auto out = q.GetQuantizedTile();
  EXPECT_EQ(out->mode(), kImageModeIndexedColor);
  SPaletteInfo p;
  out->GetColorPalette(p);
  EXPECT_EQ(p.mColorTable[0][0], 255);
  EXPECT_EQ(p.mColorTable[1][0], 0);
  EXPECT_EQ(p.mColorTable[2][0], 0);
  for (SInt32 y = 0; y < 3; ++y)
    for (SInt32 x = 0; x < 5; ++x) EXPECT_EQ(out->buffer()[y * out->rowBytes() + x], 0);
  // Cell (31, 16, 15): every colour in it becomes (125, 65, 123).
  auto cell = MakeTile(kImageModeRGBColor, 4, 1, [](SInt32 x, SInt32, unsigned char* c) {
    c[0] = static_cast<unsigned char>(124 + x);
    c[1] = static_cast<unsigned char>(64 + x);
    c[2] = static_cast<unsigned char>(120 + 2 * x);
  });
  CTileQuantizer q2;
  q2.Initialize(cell.get(), 8);
  EXPECT_EQ(q2.GetCellCount(), 1);
  EXPECT_EQ(q2.GetPalette().mColorTable[0][0], 125);
  EXPECT_EQ(q2.GetPalette().mColorTable[1][0], 65);
  EXPECT_EQ(q2.GetPalette().mColorTable[2][0], 123);
}

TEST(Quantizer, ThreeHundredColoursInOneHundredAndEightyCells) {
  // 180 cells (r cell 5k, g cell k, b cell k mod 32 for k < 180, all distinct),
  // 300 colours: the first 120 cells hold a second colour differing in the
  // low bits.
  auto colourOf = [](SInt32 i, unsigned char* c) {
    // Pixels 180 to 299 repeat k = 0 to 119 with 1 added to each channel. The base values are
    // multiples of 4 or 8, so the 1 never leaves the cell. Red fixes k modulo 64 and green fixes k
    // / 3, so no two k share a cell.
    const SInt32 k = i % 180, extra = i >= 180 ? 1 : 0;
    c[0] = static_cast<unsigned char>(((k * 5) % 64) * 4 + extra);
    c[1] = static_cast<unsigned char>((k / 3 % 64) * 4 + extra);
    c[2] = static_cast<unsigned char>((k % 32) * 8 + extra);
  };
  auto tile = MakeTile(kImageModeRGBColor, 30, 10, [&](SInt32 x, SInt32 y, unsigned char* c) { colourOf(y * 30 + x, c); });
  std::set<SInt32> cells;
  double mean[3] = {0, 0, 0};
  for (SInt32 i = 0; i < 300; ++i) {
    unsigned char c[3];
    colourOf(i, c);
    cells.insert(CTileQuantizer::CellIndex(c[0], c[1], c[2]));
    for (SInt32 a = 0; a < 3; ++a) mean[a] += c[a] / 300.0;
  }
  // Guards the test's own data: the checks below mean nothing unless there really are 180 cells.
  ASSERT_EQ(cells.size(), 180u);
  CTileQuantizer exact;
  exact.Initialize(tile.get(), 256);
  ASSERT_TRUE(exact.IsExact());
  ASSERT_EQ(exact.GetColourCount(), 180);
  SInt32 i = 0;
  // The set runs in ascending order, which is the order the exact palette is expected to have, so
  // i counts palette entries. A cell index packs red above bit 11, green in bits 5 to 10 and blue
  // in bits 0 to 4.
  for (const SInt32 cell : cells) {  // in cell order
    const SInt32 r = cell >> 11, g = (cell >> 5) & 63, b = cell & 31;
    EXPECT_EQ(exact.GetPalette().mColorTable[0][i], (r << 2) | (r >> 4));
    EXPECT_EQ(exact.GetPalette().mColorTable[1][i], (g << 2) | (g >> 4));
    EXPECT_EQ(exact.GetPalette().mColorTable[2][i], (b << 3) | (b >> 2));
    ++i;
  }

  CTileQuantizer cut;
  // 128 entries are fewer than the 180 cells, so the exact palette is impossible and the median
  // cut has to run.
  cut.Initialize(tile.get(), 128);
  EXPECT_FALSE(cut.IsExact());
  EXPECT_GT(cut.GetColourCount(), 1);
  EXPECT_LE(cut.GetColourCount(), 128);
  auto out = cut.GetQuantizedTile();
  SPaletteInfo p;
  out->GetColorPalette(p);
  double got[3] = {0, 0, 0};
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < 30; ++x) {
      const SInt32 index = out->buffer()[y * out->rowBytes() + x];
      // The index must be checked before it picks a palette entry; one past the colour count would
      // bring unused entries into the mean.
      ASSERT_LT(index, cut.GetColourCount());
      for (SInt32 a = 0; a < 3; ++a) got[a] += p.mColorTable[a][index] / 300.0;
    }
  // Error diffusion keeps the mean colour (up to what falls off the edges).
  for (SInt32 a = 0; a < 3; ++a) EXPECT_NEAR(got[a], mean[a], 4.0) << a;
}

TEST(Quantizer, OneBitGreysAndLevels) {
  // The single channels add up to only 254 (76 + 150 + 28), so white gets a check of its own: it
  // must reach the full 255.
  EXPECT_EQ(OneBitGrey(255, 0, 0), 76);
  EXPECT_EQ(OneBitGrey(0, 255, 0), 150);
  EXPECT_EQ(OneBitGrey(0, 0, 255), 28);
  EXPECT_EQ(OneBitGrey(255, 255, 255), 255);
  // 20 pixels need 3 bytes and 130 need 17; rounded up to a multiple of 16 these are 16 and 32.
  for (const auto& [width, rowBytes] : {std::pair<SInt32, SInt32>{20, 16}, {130, 32}}) {
    for (const unsigned char level : {0, 128, 255}) {
      auto grey = MakeTile(kImageModeGrayScale, width, 8, [&](SInt32, SInt32, unsigned char* c) { c[0] = level; });
      CGSTo1BitTileQuantizer q;
      q.Initialize(grey.get());
      auto out = q.GetQuantizedTile();
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->mode(), kImageModeBitmap);
      EXPECT_EQ(out->rowBytes(), rowBytes);
      // Counts the set bits, highest bit leftmost, and only up to the width, so padding bits do
      // not matter. A set bit is white.
      SInt32 set = 0;
      for (SInt32 y = 0; y < 8; ++y)
        for (SInt32 x = 0; x < width; ++x) set += (out->buffer()[y * out->rowBytes() + x / 8] >> (7 - x % 8)) & 1;
      if (level == 0) {
        EXPECT_EQ(set, 0);
      } else if (level == 255) {
        EXPECT_EQ(set, width * 8);  // white stays white
      } else {
        // The dither pattern is left open and only the share of white is checked: about 80 of the
        // 160 pixels at width 20, give or take 8.
        EXPECT_NEAR(double(set) / (width * 8), 128.0 / 255.0, 0.05);
      }
    }
  }
  // The RGB converter weighs the channels as above: pure green (150) sets
  // about 150/255 of the bits, pure white every bit.
  auto green = MakeTile(kImageModeRGBColor, 64, 16, [](SInt32, SInt32, unsigned char* c) { c[1] = 255; });
  CRGBTo1BitTileQuantizer q;
  q.Initialize(green.get());
  auto out = q.GetQuantizedTile();
  SInt32 set = 0;
  for (SInt32 y = 0; y < 16; ++y)
    for (SInt32 x = 0; x < 64; ++x) set += (out->buffer()[y * out->rowBytes() + x / 8] >> (7 - x % 8)) & 1;
  // About 602 of the 1024 pixels should be white, give or take 31.
  EXPECT_NEAR(double(set) / (64 * 16), 150.0 / 255.0, 0.03);
  CRGBTo1BitTileQuantizer none;
  // Unlike CTileQuantizer, this converter does not throw for a grey tile: the refusal shows only
  // as a null result.
  none.Initialize(MakeTile(kImageModeGrayScale, 2, 2, [](SInt32, SInt32, unsigned char*) {}).get());
  EXPECT_EQ(none.GetQuantizedTile(), nullptr);
}
