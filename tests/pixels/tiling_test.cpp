// Tiling of pixel engines: the tile grid under a memory budget, tile bounds
// and formats, tile-size limits, fetching and storing tiles in every layout
// and depth, transfer curves and sample polarity.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

using enginetest::Describe;
using enginetest::Interleaved;
using enginetest::Pattern;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

// Fixture for the tiling tests. The toolbox test state is reset before and after each test, so a
// block size set in one test cannot leak into the next.
class TilingTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // By the rule checked further down, a 64 MiB block yields a budget of 15 MiB (a quarter, 16
    // MiB, less 1 MiB). That is far more than the small images here need, so the tile limits
    // decide the grid unless a test sets a smaller block.
    tbtest::SetMaxBlock(64 * 1024 * 1024);
  }
  void TearDown() override { tbtest::Reset(); }
};

// With no limits set, the maximum height is 1 while the width is that of the image, so the 50 rows
// become 50 tiles.
TEST_F(TilingTest, InitializedLimitsGiveOneRowTiles) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50));
  EXPECT_EQ(engine.GetMaximumTileHeight(), 1);
  EXPECT_EQ(engine.GetTileCount(), 50);
  EXPECT_EQ(engine.GetExportTileWidth(), 100);
  EXPECT_EQ(engine.GetExportTileHeight(), 1);
  // CRect takes top, left, bottom, right, with bottom and right exclusive: tile 0 is row 0 across
  // all 100 columns.
  EXPECT_EQ(engine.GetTileBounds(0), CRect(0, 0, 1, 100));
  EXPECT_EQ(engine.GetTileBounds(49), CRect(49, 0, 50, 100));
}

TEST_F(TilingTest, ImageSizedLimitsGiveOneTile) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50));
  engine.SetMaximumTileWidth(100);
  engine.SetMaximumTileHeight(50);
  EXPECT_EQ(engine.GetTileCount(), 1);
  EXPECT_EQ(engine.GetTileBounds(0), CRect(0, 0, 50, 100));
}

TEST_F(TilingTest, MaximumWidthCutsColumnsAndLastColumnIsNarrow) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50));
  engine.SetMaximumTileWidth(32);
  engine.SetMaximumTileHeight(50);
  // 100 columns in steps of 32 round up to 4 tiles. The last one runs from 96 to 100 and is cut to
  // 4 columns instead of reaching past the image.
  ASSERT_EQ(engine.GetTileCount(), 4);
  const double lefts[4] = {0, 32, 64, 96};
  const double rights[4] = {32, 64, 96, 100};
  for (SInt32 i = 0; i < 4; ++i) {
    EXPECT_EQ(engine.GetTileBounds(i), CRect(0, lefts[i], 50, rights[i])) << i;
  }
}

TEST_F(TilingTest, BoundsFollowImageOriginAndScaledOrigin) {
  SPixelInfo s = Planar(kImageModeGrayScale, 1, 40, 30);
  s.bounds = CRect(10, 20, 40, 60);
  TestEngine engine(s, false);
  // The first and fourth matrix values are the scaled width and height, the last two the
  // horizontal and vertical origin. Tile 1 starts 10 rows down, so its top is 10 + 7 + 10 = 27 and
  // its left is 20 + 5 = 25.
  engine.SetMatrix(CMatrix(40, 0, 0, 30, 5, 7));
  engine.SetMaximumTileWidth(40);
  engine.SetMaximumTileHeight(10);
  ASSERT_EQ(engine.GetTileCount(), 3);
  // Image top-left (10, 20) plus the scaled origin (7, 5).
  EXPECT_EQ(engine.GetTileBounds(1), CRect(27, 25, 37, 65));
}

TEST_F(TilingTest, PlanarRequestCountsOneMorePlaneInMemoryEstimate) {
  // 1000 pixels of 3 planes: 4000 bytes per row counted; an eighth of an
  // 8,000,000-byte block gives 250 rows (it would give 333 at 3000 bytes).
  TestEngine engine(Planar(kImageModeRGBColor, 3, 1000, 1000));
  engine.SetMaximumTileWidth(1000);
  engine.SetMaximumTileHeight(1000);
  // The budget is read when the tiles are counted, not when the limits are set, so shrinking the
  // block here still takes effect. The height limit of 1000 gives way to 250 rows, and 1000 / 250
  // makes 4 tiles.
  tbtest::SetMaxBlock(8000000);
  EXPECT_EQ(engine.GetTileCount(), 4);
  EXPECT_EQ(engine.GetExportTileHeight(), 250);
}

TEST_F(TilingTest, AboveEightMegabytesAQuarterLessOneMegabyteIsUsed) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 1000, 3000));
  engine.SetMaximumTileWidth(1000);
  engine.SetMaximumTileHeight(3000);
  tbtest::SetMaxBlock(40000000);
  // (10,000,000 - 1,048,576) / 4000 = 2237 rows.
  EXPECT_EQ(engine.GetTileCount(), 2);
  // 8,951,424 / 4000 is 2237.86, and the fraction is dropped because a tile holds whole rows. Tile
  // 1 takes the 763 rows that remain.
  EXPECT_EQ(engine.GetExportTileHeight(), 2237);
  EXPECT_EQ(engine.GetTileBounds(1), CRect(2237, 0, 3000, 1000));
}

TEST_F(TilingTest, NoRoomForOneScanLineThrows) {
  // A scan line of 1,000,000 bytes (one plane counted twice) and an eighth
  // of 4,000,000 bytes.
  TestEngine engine(Planar(kImageModeGrayScale, 1, 500000, 1));
  engine.SetMaximumTileWidth(500000);
  // An eighth of this block is 500,000 bytes, half of what the one scan line is counted at, so not
  // even a single-row tile fits.
  tbtest::SetMaxBlock(4000000);
  EXPECT_EQ(ThrownText([&] { engine.GetTileCount(); }), "GetTileCount:Not enough memory for a single scan line.");
  // A failed count leaves the export height at 0 but has already set the export width, so the two
  // must not be read as a valid pair after the exception.
  EXPECT_EQ(engine.GetExportTileHeight(), 0);
  EXPECT_EQ(engine.GetExportTileWidth(), 500000);
}

TEST_F(TilingTest, DegenerateMatrixDoesNotDivideByZero) {
  // Scaled widths that round to 0: no tiles, no division by zero.
  for (double scaledWidth : {0.0, 0.4, -0.3}) {
    TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50), false);
    engine.SetMatrix(CMatrix(scaledWidth, 0, 0, 50, 0, 0));
    EXPECT_EQ(engine.GetTileCount(), 0) << scaledWidth;
    // The export width is held to at least 1 even when the scaled width rounds to 0. That keeps it
    // usable as a divisor while the tile count still comes out as 0.
    EXPECT_EQ(engine.GetExportTileWidth(), 1) << scaledWidth;
    // With no tiles even index 0 is out of range. ThrownText answers an empty string when nothing
    // is thrown, so any text here proves an exception.
    EXPECT_NE(ThrownText([&] { engine.GetTileBounds(0); }), "");
  }
}

TEST_F(TilingTest, TileIndexOutOfRangeThrowsWithCountAndSize) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50));
  ASSERT_EQ(engine.GetTileCount(), 50);
  // The range in the message is half open: {0:50} allows 0 to 49, and the count itself is refused.
  EXPECT_EQ(ThrownText([&] { engine.GetTileBounds(50); }),
            "GetTileBounds:index [50] out of range {0:50}. Image width[100]height[50].");
  EXPECT_EQ(ThrownText([&] { engine.GetTileBounds(-1); }),
            "GetTileBounds:index [-1] out of range {0:50}. Image width[100]height[50].");
  CPixelInfo format;
  // The format is built from the tile's bounds, so the index check of GetTileBounds does the work
  // here and GetTileFormat puts its own name in front of the message.
  EXPECT_EQ(ThrownText([&] { engine.GetTileFormat(50, format); }),
            "GetTileFormat:GetTileBounds:index [50] out of range {0:50}. Image width[100]height[50].");
}

TEST_F(TilingTest, TileWidthLimits) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50));
  // The maximum is 100 at this point, so 0 counts as a change and reaches the check. The next test
  // shows that 0 passes silently when it is already the maximum.
  EXPECT_EQ(ThrownText([&] { engine.SetMaximumTileWidth(0); }), "SetMaximumTileWidth:called with newmaxtilewidth of 0");
  EXPECT_EQ(ThrownText([&] { engine.SetMinimumTileWidth(0); }),
            "SetMinimumTileWidth:Minimum tile width must be greater than zero.");
  EXPECT_EQ(ThrownText([&] { engine.SetMinimumTileHeight(-3); }),
            "SetMinimumTileHeight:Minimum tile height must be greater than zero.");

  // The minimum is held to the image; a larger minimum raises the maximum.
  engine.SetMinimumTileWidth(500);
  EXPECT_EQ(engine.GetMinimumTileWidth(), 100);
  EXPECT_EQ(engine.GetMaximumTileWidth(), 100);

  // A maximum below the minimum is refused.
  EXPECT_EQ(ThrownText([&] { engine.SetMaximumTileWidth(40); }),
            "SetMaximumTileWidth:candidatevalue [40] < mOutMinTileWidth [100]");
  EXPECT_EQ(engine.GetMaximumTileWidth(), 100);

  // The maximum is held to the scaled width.
  engine.SetMinimumTileWidth(10);
  engine.SetMaximumTileWidth(5000);
  EXPECT_EQ(engine.GetMaximumTileWidth(), 100);
}

TEST_F(TilingTest, SettingTheSameMaximumWidthDoesNothingEvenZero) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50), false);
  // A scaled width of 0.2 rounds to 0, which makes the initial maximum 0. The comparison with the
  // current value comes before the validity checks, so setting 0 returns quietly, while 3 goes on
  // to fail on the empty scaled width.
  engine.SetMatrix(CMatrix(0.2, 0, 0, 50, 0, 0));
  ASSERT_EQ(engine.GetMaximumTileWidth(), 0);
  EXPECT_EQ(ThrownText([&] { engine.SetMaximumTileWidth(0); }), "");
  EXPECT_EQ(ThrownText([&] { engine.SetMaximumTileWidth(3); }), "SetMaximumTileWidth:mScaledBounds.Width() <= 0! [0.20]");
}

TEST_F(TilingTest, TileHeightLimits) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 100, 50));
  engine.SetMaximumTileHeight(1000);
  EXPECT_EQ(engine.GetMaximumTileHeight(), 50);
  engine.SetMaximumTileHeight(1);
  // The new minimum of 20 lies above the maximum of 1, so the maximum is raised with it, keeping
  // minimum <= maximum.
  engine.SetMinimumTileHeight(20);
  EXPECT_EQ(engine.GetMinimumTileHeight(), 20);
  EXPECT_EQ(engine.GetMaximumTileHeight(), 20);
  // Export sizes measure against the engine's own image.
  engine.SetExportTileWidth(101);
  // An export size beyond the image is stored as 0, not cut down to the image as the maximum sizes
  // are. A size equal to the image is still accepted.
  engine.SetExportTileHeight(51);
  EXPECT_EQ(engine.GetExportTileWidth(), 0);
  EXPECT_EQ(engine.GetExportTileHeight(), 0);
  engine.SetExportTileWidth(100);
  engine.SetExportTileHeight(50);
  EXPECT_EQ(engine.GetExportTileWidth(), 100);
  EXPECT_EQ(engine.GetExportTileHeight(), 50);
}

TEST_F(TilingTest, MaskRequestCountsTheMaskedPlanes) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 64, 64));
  engine.SetMaximumTileWidth(64);
  engine.SetMaximumTileHeight(16);
  // Mask bits run from the top, with plane 0 in the highest bit. 0xA0000000 is binary 1010 and so
  // on, which picks planes 0 and 2 of the three.
  ASSERT_EQ(engine.GetTileCount(SInt32(0xA0000000u)), 4);
  EXPECT_EQ(engine.GetExportInfo().planes(), 2);
  EXPECT_EQ(engine.GetExportInfo().visibleChannels(), 0xE0000000u) << "initialised anew from the description";
}

TEST_F(TilingTest, TileFormatRowsAreMultiplesOfSixteen) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 37, 20));
  engine.SetMaximumTileWidth(37);
  engine.SetMaximumTileHeight(7);
  ASSERT_EQ(engine.GetTileCount(), 3);
  CPixelInfo format;
  // Tiles of 7 rows split 20 rows into 7, 7 and 6, so this last tile covers rows 14 to 20. Its
  // plane size is computed from its real 6 rows, and the 37 bytes of a row are rounded up to 48.
  engine.GetTileFormat(2, format);
  EXPECT_EQ(format.bounds(), CRect(14, 0, 20, 37));
  EXPECT_EQ(format.rowBytes(), 48);
  EXPECT_EQ(format.planeBytes(), 48 * 6);
  EXPECT_EQ(format.visibleChannels(), engine.visibleChannels());
}

TEST_F(TilingTest, BuildTileFormatRestrictsToTheMask) {
  TestEngine engine(Interleaved(kImageModeRGBColor, 3, 64, 8));
  CPixelInfo info(Interleaved(kImageModeRGBColor, 3, 64, 8));
  engine.BuildTileFormat(info, SInt32(0xC0000000u));
  EXPECT_EQ(info.planes(), 2);
  EXPECT_EQ(info.colBytes(), 2);
  // 64 bytes is a power of two: 80, times two planes.
  EXPECT_EQ(info.rowBytes(), 160);
  // In an interleaved layout planeBytes is the step from one channel's sample to the next within a
  // pixel, hence 1 at 8 bits. In the planar case below it is the size of a whole plane.
  EXPECT_EQ(info.planeBytes(), 1);
  EXPECT_EQ(info.visibleChannels(), 0xC0000000u);

  // 50 bytes round up to 64, which is a power of two, so another 16 are added. The test for a
  // power of two is thus made on the rounded row, not on the width.
  CPixelInfo planar(Planar(kImageModeRGBColor, 3, 50, 8));
  engine.BuildTileFormat(planar, SInt32(0x80000000u));
  EXPECT_EQ(planar.planes(), 1);
  EXPECT_EQ(planar.rowBytes(), 64 + 16);
  EXPECT_EQ(planar.planeBytes(), 80 * 8);
}

// One layout and depth of a fetch.
struct FetchCase {
  const char* name;
  SPixelInfo description;
};

// The 45 by 23 size is no multiple of the 16 by 10 tile limits used on it, so each layout also
// gets narrow tiles (13 columns) and short ones (3 rows). The name labels failures.
std::vector<FetchCase> FetchCases() {
  return {
      {"grey 8", Planar(kImageModeGrayScale, 1, 45, 23)},
      {"grey 16", Describe(kImageModeGray16, 0, 0, 2, calcRowBytes(90), calcRowBytes(90) * 23, 45, 23)},
      {"RGB planar 8", Planar(kImageModeRGBColor, 3, 45, 23)},
      {"RGB interleaved 8", Interleaved(kImageModeRGBColor, 3, 45, 23)},
      {"RGB48 planar", Describe(kImageModeRGB48, 0, 2, 2, calcRowBytes(90), calcRowBytes(90) * 23, 45, 23)},
      {"RGB48 interleaved", Interleaved(kImageModeRGB48, 3, 45, 23, 2)},
      {"CMYK planar", Planar(kImageModeCMYKColor, 4, 45, 23)},
      {"CMYK interleaved with alpha", Interleaved(kImageModeCMYKColor, 5, 45, 23)},
      {"Lab planar", Planar(kImageModeLabColor, 3, 45, 23)},
      {"multichannel", Planar(kImageModeMultichannel, 2, 45, 23)},
  };
}

// The sample of plane p at tile pixel (x, y), by the tile's own strides.
unsigned SampleOf(const CTile& tile, SInt32 x, SInt32 y, SInt32 p) {
  // Only depths of 8 and 16 are handled. One-bit tiles pack eight pixels to a byte and are read
  // directly in the bitmap test.
  const SInt32 sampleBytes = tile.depth() == 16 ? 2 : 1;
  const unsigned char* row = tile.buffer() + SInt64(y) * tile.rowBytes();
  // Interleaved tiles step by colBytes per pixel and by one sample per plane; planar tiles step by
  // one sample per pixel and by planeBytes per plane. The products are taken in 64 bits so that
  // large strides cannot overflow.
  const unsigned char* s = tile.format() == CPixelInfo::kInterleaved
                               ? row + SInt64(x) * tile.colBytes() + SInt64(p) * sampleBytes
                               : row + SInt64(x) * sampleBytes + SInt64(p) * tile.planeBytes();
  if (sampleBytes == 2) {
    UInt16 v;
    // Copying the two bytes avoids reading a UInt16 through a pointer that may not be aligned for
    // it.
    std::memcpy(&v, s, 2);
    return v;
  }
  return *s;
}

TEST_F(TilingTest, FetchedTilesHoldTheImageInEveryLayoutAndDepth) {
  for (const FetchCase& c : FetchCases()) {
    SCOPED_TRACE(c.name);
    TestEngine engine(c.description);
    const SInt32 planes = CPixelInfo(c.description).planes();
    // Every plane shown, the extra channels too.
    engine.SetVisibleChannels(~(0xFFFFFFFFu >> planes));
    engine.SetMaximumTileWidth(16);
    engine.SetMaximumTileHeight(10);
    const SInt32 count = engine.GetTileCount();
    ASSERT_EQ(count, 9);
    for (SInt32 n = 0; n < count; ++n) {
      std::unique_ptr<CTile> tile = engine.GetTile(n);
      ASSERT_TRUE(tile);
      ASSERT_EQ(tile->bounds(), engine.GetTileBounds(n));
      ASSERT_EQ(tile->format(), CPixelInfo(c.description).format());
      ASSERT_EQ(tile->depth(), CPixelInfo(c.description).depth());
      ASSERT_EQ(tile->planes(), planes);
      EXPECT_EQ(tile->rowBytes() % 16, 0);
      const SInt32 left = SInt32(tile->bounds().left), top = SInt32(tile->bounds().top);
      for (SInt32 y = 0; y < tile->height(); ++y) {
        for (SInt32 x = 0; x < tile->width(); ++x) {
          for (SInt32 p = 0; p < planes; ++p) {
            // Tile coordinates are moved by the tile's corner to get image coordinates. At 16 bits
            // the pattern byte is repeated in both halves (0x12 * 257 = 0x1212), so the expected
            // value does not depend on byte order.
            const unsigned expected = Pattern(left + x, top + y, p) * (tile->depth() == 16 ? 257u : 1u);
            ASSERT_EQ(SampleOf(*tile, x, y, p), expected) << "tile " << n << " pixel " << x << "," << y << " plane " << p;
          }
        }
      }
    }
  }
}

TEST_F(TilingTest, BitmapTilesHoldTheImageBits) {
  SPixelInfo s = Describe(kImageModeBitmap, 0, 0, 1, 16, 16 * 9, 70, 9);
  TestEngine engine(s);
  engine.SetMaximumTileWidth(70);
  engine.SetMaximumTileHeight(4);
  ASSERT_EQ(engine.GetTileCount(), 3);
  std::unique_ptr<CTile> tile = engine.GetTile(1);
  ASSERT_EQ(tile->depth(), 1);
  ASSERT_GE(tile->rowBytes() * 8, 70);
  for (SInt32 y = 0; y < tile->height(); ++y) {
    for (SInt32 x = 0; x < 70; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, shifted right by 5.
      // Tile 1 begins at image row 4, which is why the pattern is taken at 4 + y.
      const bool bit = (tile->buffer()[SInt64(y) * tile->rowBytes() + (x >> 3)] >> (7 - (x & 7))) & 1;
      ASSERT_EQ(bit, bool(Pattern(x, 4 + y, 0) & 1)) << x << "," << y;
    }
  }
}

TEST_F(TilingTest, MaskedFetchDeliversTheMaskedChannelsAndRestoresTheMask) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 20, 10));
  const UInt32 before = engine.visibleChannels();
  ASSERT_EQ(engine.GetTileCount(SInt32(0x60000000u)), 10);
  // The mask 0x60000000 selects planes 1 and 2, which become planes 0 and 1 of the tile. No height
  // limit was set, so tile 3 is image row 3 and its row 0 is compared with pattern row 3.
  std::unique_ptr<CTile> tile = engine.GetTile(3, SInt32(0x60000000u));
  EXPECT_EQ(engine.seenMask, 0x60000000u);
  EXPECT_EQ(engine.visibleChannels(), before);
  ASSERT_EQ(tile->planes(), 2);
  EXPECT_EQ(SampleOf(*tile, 5, 0, 0), Pattern(5, 3, 1));
  EXPECT_EQ(SampleOf(*tile, 5, 0, 1), Pattern(5, 3, 2));

  // A failing fetch passes its exception on unchanged and restores the mask.
  engine.throwOnFetch = true;
  try {
    engine.GetTile(0, SInt32(0x20000000u));
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "fetch failed");
    EXPECT_EQ(e.error(), 7);
  }
  EXPECT_EQ(engine.visibleChannels(), before);
}

TEST_F(TilingTest, TransferCurveIsAppliedToFetchedTiles) {
  unsigned char curve[256];
  // This curve gives different results depending on whether inversion comes before or after the
  // lookup, so a wrong order cannot go unnoticed.
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>((i * 3 + 11) & 0xFF);
  for (bool whiteIsZero : {false, true}) {
    SCOPED_TRACE(whiteIsZero);
    SPixelInfo s = Planar(kImageModeGrayScale, 1, 20, 5);
    s.whiteIsZero = whiteIsZero;
    TestEngine engine(s);
    engine.SetTransferCurves(&curve, true);
    engine.SetMaximumTileWidth(20);
    engine.SetMaximumTileHeight(5);
    ASSERT_EQ(engine.GetTileCount(), 1);
    std::unique_ptr<CTile> tile = engine.GetTile(0);
    ASSERT_EQ(tile->whiteIsZero(), whiteIsZero);
    for (SInt32 x = 0; x < 20; ++x) {
      const unsigned char b = Pattern(x, 2, 0);
      // The lookup comes first, then the inversion for a tile whose white is zero. For b = 0 that
      // is 255 - 11 = 244; inverting first would give curve[255] = 8.
      const unsigned expected = whiteIsZero ? 255u - curve[b] : curve[b];
      EXPECT_EQ(SampleOf(*tile, x, 2, 0), expected) << x;
    }

    // The static fetch of a caller's tile applies it too.
    // Only the visible samples are compared: the bytes of a row past the
    // width are padding that no fetch writes.
    CTile own(tile->info(), nullptr);
    CPixelEngine::GetTile(&engine, &own);
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x) ASSERT_EQ(SampleOf(own, x, y, 0), SampleOf(*tile, x, y, 0)) << x << "," << y;
  }
}

TEST_F(TilingTest, TransferCurveStorage) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  unsigned char out[256];
  EXPECT_FALSE(engine.GetTransferCurves(out));
  EXPECT_EQ(engine.GetTransferCurves(), nullptr);
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(i / 2);
  engine.SetTransferCurves(&curve, false);
  ASSERT_TRUE(engine.GetTransferCurves(out));
  // Passing false stores the curve with its outputs inverted: entry 100 goes in as 50 and comes
  // back as 205. Passing a null curve afterwards removes it.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], 255 - i / 2);
  engine.SetTransferCurves(nullptr, true);
  EXPECT_FALSE(engine.GetTransferCurves(out));
}

TEST_F(TilingTest, ApplyTransferCurvesMapsEveryByte) {
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(255 - i);
  std::vector<unsigned char> bytes = {0, 1, 128, 254, 255};
  CPixelEngine::ApplyTransferCurves(curve, bytes.data(), SInt32(bytes.size()), false);
  EXPECT_EQ(bytes, (std::vector<unsigned char>{255, 254, 127, 1, 0}));
  // With the last argument true each result is inverted after the lookup. This curve is itself an
  // inversion, so the two cancel (255 becomes 0, then 255 again) and the bytes stay as they were.
  CPixelEngine::ApplyTransferCurves(curve, bytes.data(), SInt32(bytes.size()), true);
  EXPECT_EQ(bytes, (std::vector<unsigned char>{255, 254, 127, 1, 0}));
}

TEST_F(TilingTest, InvertBufferOverUnalignedRanges) {
  std::vector<unsigned char> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 5);
  // These starts and lengths make ranges that begin and end off word boundaries, along with empty
  // ones. Bytes on both sides are compared too, so a write outside the range shows up.
  for (SInt32 start : {0, 1, 3, 7}) {
    for (SInt32 length : {0, 1, 9, 17, 40}) {
      std::vector<unsigned char> copy = bytes;
      CPixelEngine::invertBuffer(copy.data() + start, length);
      for (SInt32 i = 0; i < 64; ++i) {
        const bool inside = i >= start && i < start + length;
        ASSERT_EQ(copy[size_t(i)], inside ? 255 - bytes[size_t(i)] : bytes[size_t(i)]) << start << " " << length;
      }
    }
  }
  std::vector<unsigned char> copy = bytes;
  // A negative length counts as empty and must leave the buffer untouched.
  CPixelEngine::invertBuffer(copy.data(), -5);
  EXPECT_EQ(copy, bytes);
}

TEST_F(TilingTest, SetTileMatchesPolarityBeforeStoringInEveryLayout) {
  for (const FetchCase& c : FetchCases()) {
    SCOPED_TRACE(c.name);
    TestEngine engine(c.description);
    SPixelInfo tileDescription = c.description;
    tileDescription.whiteIsZero = true;
    CTile tile(tileDescription, nullptr);
    // The whole buffer is filled, row padding included, because the comparison below covers all of
    // tile.bytes().
    for (SInt32 i = 0; i < tile.bytes(); ++i) tile.buffer()[i] = static_cast<unsigned char>(i * 3);
    engine.SetTile(tile);
    ASSERT_EQ(engine.stores, 1);
    EXPECT_FALSE(engine.storedWhiteIsZero);
    // The polarity is matched in the caller's own tile: its bytes are inverted in place and its
    // flag is changed, so the caller does not get the tile back as it was passed in.
    EXPECT_FALSE(tile.whiteIsZero());
    ASSERT_EQ(engine.stored.size(), size_t(tile.bytes()));
    for (SInt32 i = 0; i < tile.bytes(); ++i) {
      ASSERT_EQ(engine.stored[size_t(i)], 255 - ((i * 3) & 0xFF)) << i;
    }
    // A tile of the engine's polarity is stored as it is.
    CPixelEngine::SetTile(&engine, tile);
    // Byte 5 was filled with 15 and the first store turned it into 240. The tile's flag now agrees
    // with the engine, so the second store keeps 240; another inversion would bring back 15.
    EXPECT_EQ(engine.stored[5], 255 - 15);
  }
}

TEST_F(TilingTest, ScaleResolution) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 100, 40));
  engine.ScaleResolution(0.5);
  EXPECT_DOUBLE_EQ(engine.dpi(), 36.0);
  EXPECT_EQ(engine.bounds(), CRect(0, 0, 20, 50));
  // The 50 bytes of a row are rounded up to 64 and stay there, without the extra 16 that
  // BuildTileFormat adds to powers of two.
  EXPECT_EQ(engine.rowBytes(), 64);
  EXPECT_EQ(engine.planeBytes(), 64 * 20);

  TestEngine bitmap(Describe(kImageModeBitmap, 0, 0, 1, 16, 16 * 10, 100, 10));
  bitmap.ScaleResolution(2.0);
  EXPECT_EQ(bitmap.width(), 200);
  // At one bit per pixel 200 pixels take 25 bytes, rounded up to 32.
  EXPECT_EQ(bitmap.rowBytes(), 32);
}

}  // namespace
