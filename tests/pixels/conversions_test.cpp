/*
 * Checks the pixel kernels and the CTile conversions built on them against small tiles whose
 * expected bytes can be worked out by hand. A test usually fills a tile from its coordinates, runs
 * one conversion, and reads the samples back through the tile's own strides, so one coordinate
 * formula serves both the interleaved and the planar layout. Visibility masks put channel 0 in the
 * highest bit of a 32-bit word. The fixture resets the toolbox test state around its tests because
 * one of them makes allocations fail; tests of bare kernels do without it and work on local
 * arrays.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "common/PixelDescriptions.h"
#include "pixels/CTile.h"
#include "pixels/PixelKernels.h"
#include "toolbox/testing.h"

namespace {

using testsupport::Describe;

// Runs body and returns the text of the CException it throws, or an empty string when it returns
// normally. Comparing the result with a message therefore fails both for a missing exception and
// for a different text. An exception of another type is not caught here and passes on to the test
// framework.
template <class F>
std::string ThrownText(F body) {
  try {
    body();
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

// Reads a 16-bit sample in the machine's own byte order. Going through memcpy avoids the alignment
// and aliasing rules that a cast of the byte pointer to UInt16* would have to meet.
UInt16 Get16(const unsigned char* p) {
  UInt16 v;
  std::memcpy(&v, p, 2);
  return v;
}

// Counterpart of Get16: it writes two bytes in native order, so a value stored by one and read by
// the other is unchanged on either endianness.
void Put16(unsigned char* p, UInt16 v) { std::memcpy(p, &v, 2); }

// Sample of plane p at (x, y) by the addressing rule of the description.
unsigned char* At(const CTile& t, int x, int y, int p) {
  // The strides come from the tile at the time of the call, so the same (x, y, p) finds a sample
  // before and after a conversion. For pixel (2, 1), plane 1, the interleaved layout 3/30/1 gives
  // 30 + 6 + 1 = 37, and the planar layout 1/32/64 gives 32 + 2 + 64 = 98. p counts from the first
  // plane held, and nothing checks the range.
  return t.buffer() + y * t.rowBytes() + x * t.colBytes() + p * t.planeBytes();
}

// Resets the toolbox test state on both sides of a test, so an allocation failure armed in one
// test cannot reach the next, even when an assertion ends the test early.
class ConversionTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// ---- Interleaved to planar ----

TEST(Swizzle, InterleavedToPlanar) {
  const unsigned char row[] = {'R', 'G', 'B', 'r', 'g', 'b'};
  unsigned char planes[3][4] = {};
  // The destination steps 4 bytes per row and per plane, which makes planes[p] the start of plane
  // p. Only two bytes of each are written for the two pixels, hence the comparisons of length 2.
  swizzle8bit(row, 2, 1, 6, &planes[0][0], 4, 4, 3);
  EXPECT_EQ(0, std::memcmp(planes[0], "Rr", 2));
  EXPECT_EQ(0, std::memcmp(planes[1], "Gg", 2));
  EXPECT_EQ(0, std::memcmp(planes[2], "Bb", 2));

  const UInt16 wide[] = {0x1122, 0x3344, 0x5566, 0x7788};  // two pixels of two samples
  UInt16 out[2][2] = {};
  // Strides are in bytes even for 16-bit samples: a source row is 2 pixels * 2 samples * 2 bytes =
  // 8, and a destination plane is 2 samples * 2 bytes = 4, the size of out[p].
  swizzle16bit(reinterpret_cast<const unsigned char*>(wide), 2, 1, 8, reinterpret_cast<unsigned char*>(out), 4, 4,
               2);
  EXPECT_EQ(0x1122, out[0][0]);
  EXPECT_EQ(0x5566, out[0][1]);
  EXPECT_EQ(0x3344, out[1][0]);
  EXPECT_EQ(0x7788, out[1][1]);
}

// Follows an interleaved 10 x 2 tile through the conversion: layout first, then each sample, then
// the opacity map, which must come through with its size, row bytes and contents unchanged.
TEST_F(ConversionTest, ConvertToPlanarRGB8) {
  // A column step of 3 with a plane step of 1 puts the three samples of a pixel side by side,
  // which is what makes the tile interleaved; the assertion below confirms it before the
  // conversion is tried.
  CTile tile(Describe(kImageModeRGBColor, 0, 2, 3, 30, 1, 10, 2), nullptr);
  ASSERT_EQ(CPixelInfo::kInterleaved, tile.format());
  // The largest value is 200 + 10 + 9 = 219, so each sample fits a byte and no two coordinates
  // share a value within a plane.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x)
      for (int p = 0; p < 3; ++p) *At(tile, x, y, p) = static_cast<unsigned char>(100 * p + 10 * y + x);
  unsigned char* map = tile.makeOpacityMap(false);
  for (UInt32 i = 0; i < tile.getOpacityMapSize(); ++i) map[i] = static_cast<unsigned char>(i * 7);
  // Kept as a copy, so the later comparison does not rely on the map pointer staying valid across
  // the conversion.
  const std::vector<unsigned char> mapBefore(map, map + tile.getOpacityMapSize());
  const SInt32 mapRowBytes = tile.getOpacityMapRowbytes();

  tile.ConvertToPlanar();
  EXPECT_EQ(CPixelInfo::kPlanar, tile.format());
  EXPECT_EQ(1, tile.colBytes());
  // The 10 sample bytes of a row occupy 32 in the new layout. The rest follows: 2 rows * 32 = 64
  // bytes per plane and 3 * 64 = 192 in all.
  EXPECT_EQ(32, tile.rowBytes());
  EXPECT_EQ(64, tile.planeBytes());
  EXPECT_EQ(192, tile.bytes());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x)
      for (int p = 0; p < 3; ++p) ASSERT_EQ(100 * p + 10 * y + x, *At(tile, x, y, p)) << x << y << p;
  ASSERT_EQ(mapBefore.size(), tile.getOpacityMapSize());
  EXPECT_EQ(mapRowBytes, tile.getOpacityMapRowbytes());
  EXPECT_EQ(0, std::memcmp(mapBefore.data(), tile.opacityMap(), mapBefore.size()));
}

TEST_F(ConversionTest, ConvertToPlanar16KeepsNativeSamples) {
  CTile tile(Describe(kImageModeRGB48, 0, 2, 6, 30, 2, 5, 3), nullptr);
  // The two bytes of a sample differ, so a swap or a mix-up of halves would show: plane 1 at (3,
  // 2) holds 0x2000 + 0x20 + 3 = 0x2023.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int p = 0; p < 3; ++p) Put16(At(tile, x, y, p), UInt16(0x1000 * (p + 1) + 0x10 * y + x));
  tile.ConvertToPlanar();
  EXPECT_EQ(2, tile.colBytes());
  // Five samples of two bytes need 10 bytes, and the row again takes 32; three rows make a plane
  // of 96.
  EXPECT_EQ(32, tile.rowBytes());
  EXPECT_EQ(96, tile.planeBytes());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int p = 0; p < 3; ++p) ASSERT_EQ(0x1000 * (p + 1) + 0x10 * y + x, Get16(At(tile, x, y, p)));
}

// Covers one case with nothing to do and two refusals. A planar tile keeps its very buffer; a tile
// on a lent buffer and a bitmap tile throw, and the lent one must keep its format and pointer
// afterwards.
TEST_F(ConversionTest, ConvertToPlanarLeavesPlanarTilesAndRefusesWhatItCannotDo) {
  CTile planar(Describe(kImageModeRGBColor, 0, 2, 1, 16, 32, 10, 2), nullptr);
  unsigned char* before = planar.buffer();
  planar.ConvertToPlanar();
  EXPECT_EQ(before, planar.buffer());

  // The tile needs two rows of 30 bytes, which these 64 hold. The array is declared before the
  // tile and so outlives it.
  alignas(16) unsigned char lent[64] = {1, 2, 3};
  CTile borrowed(Describe(kImageModeRGBColor, 0, 2, 3, 30, 1, 10, 2), lent);
  EXPECT_EQ("Cannot convert tile if buffer is supplied", ThrownText([&] { borrowed.ConvertToPlanar(); }));
  EXPECT_EQ(CPixelInfo::kInterleaved, borrowed.format());
  EXPECT_EQ(lent, borrowed.buffer());

  CTile bits(Describe(kImageModeBitmap, 0, 1, 2, 4, 1, 8, 2), nullptr);
  ASSERT_EQ(CPixelInfo::kInterleaved, bits.format());
  EXPECT_EQ("Incompatible depth in ConvertToPlanar", ThrownText([&] { bits.ConvertToPlanar(); }));
}

// Lets the first and then the second allocation of the conversion fail. The two failures are told
// apart by their messages, and after either one the tile must still be interleaved and own the
// same buffer.
TEST_F(ConversionTest, ConvertToPlanarWithoutMemoryLeavesTheTileAsItWas) {
  for (SInt32 failing : {1, 2}) {
    CTile tile(Describe(kImageModeRGBColor, 0, 2, 3, 30, 1, 10, 2), nullptr);
    for (int i = 0; i < tile.bytes(); ++i) tile.buffer()[i] = static_cast<unsigned char>(i);
    unsigned char* before = tile.buffer();
    // Armed only after the tile has been built and filled, so the count starts with the
    // allocations made inside ConvertToPlanar.
    tbtest::FailNthAllocation(failing);
    const std::string text = ThrownText([&] { tile.ConvertToPlanar(); });
    // Must come before the next pass of the loop, whose tile needs working allocations again.
    tbtest::Reset();
    EXPECT_EQ(failing == 1 ? "memory depletion converting tile to planar" : "Insufficient memory to create a tile.",
              text);
    EXPECT_EQ(CPixelInfo::kInterleaved, tile.format());
    EXPECT_EQ(before, tile.buffer());
    EXPECT_EQ(60, tile.buffer()[60]) << "pixels untouched";
  }
}

TEST_F(ConversionTest, CopyTbufferByRowsAndPlanes) {
  CTile tile(Describe(kImageModeRGBColor, 0, 2, 1, 16, 32, 4, 2), nullptr);
  std::memset(tile.buffer(), 0, 96);
  unsigned char source[3][2][8];
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) source[p][y][x] = static_cast<unsigned char>(p * 16 + y * 8 + x);
  // Copies 4 bytes from each of 2 rows in 3 planes, stepping 8 bytes per source row and 16 per
  // source plane. Source rows are wider than the copy, so source[0][0][4] = 4 must not arrive; the
  // tile byte there keeps the 0 set above.
  copyTbuffer(&source[0][0][0], 4, 2, 8, 16, &tile);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(p * 16 + y * 8 + x, *At(tile, x, y, p));
  EXPECT_EQ(0, *At(tile, 4, 0, 0)) << "only rowLength bytes a row";
}

// ---- Planar to 8-bit interleaved ----

TEST_F(ConversionTest, EightBitInterleavedFromGrey16TakesHighBytes) {
  CTile grey(Describe(kImageModeGray16, 0, 0, 2, 8, 8, 4, 2), nullptr);
  // The wanted value sits in the high byte and 0xAB below it. Pixel (3, 1) holds 0x07AB and must
  // become 7; rounding to the nearest byte would give 8.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) Put16(At(grey, x, y, 0), UInt16(((x + 4 * y) << 8) | 0xAB));
  grey.makeOpacityMap(false)[1] = 77;
  // Only the top bit is set, which selects channel 0, the one channel of this tile.
  auto out = CTile::ConvertTileTo8BitInterleaved(&grey, SInt32(0x80000000u), false);
  ASSERT_TRUE(out);
  EXPECT_EQ(kImageModeGrayScale, out->mode());
  EXPECT_EQ(8, out->depth());
  EXPECT_FALSE(out->whiteIsZero());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(x + 4 * y, out->buffer()[y * out->rowBytes() + x]);
  ASSERT_NE(nullptr, out->opacityMap());
  EXPECT_EQ(77, out->opacityMap()[1]);

  // With no channel selected a grey copy is filled with 0, whereas the CMYK copy in the next test
  // is filled with 255.
  auto none = CTile::ConvertTileTo8BitInterleaved(&grey, 0, false);
  for (int i = 0; i < none->bytes(); ++i) ASSERT_EQ(0, none->buffer()[i]);
}

TEST_F(ConversionTest, EightBitInterleavedFromPlanarCMYKByMask) {
  CTile cmyk(Describe(kImageModeCMYKColor, 0, 3, 1, 16, 32, 3, 2), nullptr);
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) *At(cmyk, x, y, p) = static_cast<unsigned char>(10 * p + 3 * y + x);
  // 0xA is binary 1010, so channels 0 and 2 are copied and channels 1 and 3 keep the 255 fill.
  // Pixel (2, 1) becomes 5, 255, 25, 255.
  auto out = CTile::ConvertTileTo8BitInterleaved(&cmyk, SInt32(0xA0000000u), false);
  ASSERT_EQ(4, out->colBytes());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const unsigned char* px = out->buffer() + y * out->rowBytes() + 4 * x;
      EXPECT_EQ(3 * y + x, px[0]);
      EXPECT_EQ(255, px[1]);
      EXPECT_EQ(20 + 3 * y + x, px[2]);
      EXPECT_EQ(255, px[3]);
    }
  auto none = CTile::ConvertTileTo8BitInterleaved(&cmyk, 0, false);
  for (int i = 0; i < none->bytes(); ++i) ASSERT_EQ(255, none->buffer()[i]);
}

TEST_F(ConversionTest, EightBitInterleavedReadsOnlyThePlanesTheSourceHolds) {
  // Planes 2 to 3 only: channels 0 and 1 of the copy come from the two
  // planes held; channels 2 and 3 keep the fill.
  CTile part(Describe(kImageModeMultichannel, 2, 3, 1, 4, 4, 4, 1), nullptr);
  std::memset(part.buffer(), 9, size_t(part.bytes()));
  // -1 sets every mask bit, so visibility hides nothing here and the zeros checked below come only
  // from planes the source lacks.
  auto out = CTile::ConvertTileTo8BitInterleaved(&part, -1, false);
  ASSERT_EQ(4, out->colBytes());
  EXPECT_EQ(9, out->buffer()[0]);
  EXPECT_EQ(9, out->buffer()[1]);
  EXPECT_EQ(0, out->buffer()[2]);
  EXPECT_EQ(0, out->buffer()[3]);
}

// Exercises three kernels on the same pattern: mask handling for six channels, inversion for five,
// and inversion with 16-bit input for a channel count given as an argument.
TEST(Swizzle, PlanarToInterleavedHonoursTheMask) {
  unsigned char planes[6][2];
  for (int p = 0; p < 6; ++p) planes[p][0] = planes[p][1] = static_cast<unsigned char>(10 + p);
  unsigned char out[12];
  std::memset(out, 0xEE, sizeof out);
  // 0xC selects channels 0 and 1. The four others are written as 0 rather than skipped, which the
  // 0xEE prefill would reveal.
  swizzle6c8d(2, 1, &planes[0][0], out, 2, 2, 12, SInt32(0xC0000000u));
  const unsigned char expected[12] = {10, 11, 0, 0, 0, 0, 10, 11, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, out, 12));

  // The flip inverts the first four channels only: 10 becomes 245, and so on to 13, which becomes
  // 242, while the fifth stays 14.
  swizzle5c8dflip(2, 1, &planes[0][0], out, 2, 2, 10, -1);
  const unsigned char flipped[10] = {245, 244, 243, 242, 14, 245, 244, 243, 242, 14};
  EXPECT_EQ(0, std::memcmp(flipped, out, 10));

  UInt16 wide[7];
  for (int p = 0; p < 7; ++p) wide[p] = UInt16((0x20 + p) << 8 | 0xFF);
  // 0xFE000000 has its seven top bits set, one per channel. The high byte counts and the 0xFF
  // below it is dropped: 0x20FF gives 255 - 0x20 = 0xDF, and the fifth channel, 0x24FF, gives 0x24
  // uninverted.
  swizzleNc16dflip(1, 1, reinterpret_cast<unsigned char*>(wide), out, 2, 2, 7, SInt32(0xFE000000u), 7);
  const unsigned char highBytes[7] = {0xDF, 0xDE, 0xDD, 0xDC, 0x24, 0x25, 0x26};
  EXPECT_EQ(0, std::memcmp(highBytes, out, 7));
}

TEST_F(ConversionTest, CMYKInterleavingWithFlip) {
  CTile five(Describe(kImageModeCMYKColor, 0, 4, 1, 16, 32, 2, 2), nullptr);
  for (int p = 0; p < 5; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) *At(five, x, y, p) = static_cast<unsigned char>(10 * p + 2 * y + x);
  // The flip turns stored CMYK into ink amounts and marks the result as white-is-zero. At (1, 1)
  // plane 1 holds 13 and gives 242, while plane 4 holds 43 and stays 43 because extra channels are
  // not inverted.
  auto out = CTile::ConvertCMYKPlanarTileToInterleaved(&five, -1, true);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->whiteIsZero());
  EXPECT_EQ(5, out->colBytes());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int p = 0; p < 5; ++p) {
        const int v = 10 * p + 2 * y + x;
        EXPECT_EQ(p < 4 ? 255 - v : v, out->buffer()[y * out->rowBytes() + 5 * x + p]);
      }
  auto plain = CTile::ConvertCMYKPlanarTileToInterleaved(&five, SInt32(0x80000000u), false);
  EXPECT_FALSE(plain->whiteIsZero());
  EXPECT_EQ(0, plain->buffer()[0]);
  EXPECT_EQ(0, plain->buffer()[1]) << "a hidden channel is written as 0";
}

TEST_F(ConversionTest, CMYKInterleavingOfOtherPlaneCounts) {
  CTile three(Describe(kImageModeCMYKColor, 0, 2, 1, 16, 32, 2, 2), nullptr);
  std::memset(three.buffer(), 1, size_t(three.bytes()));
  // With fewer than four planes there is no full CMYK pixel to interleave: the source samples of 1
  // are ignored and the whole result is 255, even with every mask bit set.
  auto filled = CTile::ConvertCMYKPlanarTileToInterleaved(&three, -1, false);
  for (int i = 0; i < filled->bytes(); ++i) ASSERT_EQ(255, filled->buffer()[i]);

  CTile seven(Describe(kImageModeCMYKColor, 0, 6, 1, 16, 16, 1, 1), nullptr);
  for (int p = 0; p < 7; ++p) *At(seven, 0, 0, p) = static_cast<unsigned char>(p + 1);
  auto out = CTile::ConvertCMYKPlanarTileToInterleaved(&seven, -1, false);
  for (int p = 0; p < 7; ++p) EXPECT_EQ(p + 1, out->buffer()[p]);

  CTile wide(Describe(kImageModeCMYKColor, 0, 3, 2, 16, 16, 2, 1), nullptr);
  ASSERT_EQ(16, wide.depth());
  // Pixel 0 has clear low bytes and pixel 1 has them at 0xFF. Both must give just the high byte,
  // so 0x05FF becomes 5 and not 6.
  for (int p = 0; p < 4; ++p) {
    Put16(At(wide, 0, 0, p), UInt16((p + 1) << 8));
    Put16(At(wide, 1, 0, p), UInt16((p + 5) << 8 | 0xFF));
  }
  auto narrow = CTile::ConvertCMYKPlanarTileToInterleaved(&wide, -1, false);
  EXPECT_EQ(8, narrow->depth());
  const unsigned char expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0, std::memcmp(expected, narrow->buffer(), 8));
}

// ---- Overlap copy ----

TEST_F(ConversionTest, CopySubSetTileSingleColumnEveryPlane) {
  // The last two arguments are top and left. The source covers image rows 0 to 3 and columns 0 to
  // 3; the target starts at row 1, column 3, so they share rows 1 to 3 of column 3 alone.
  CTile source(Describe(kImageModeRGBColor, 0, 2, 1, 16, 64, 4, 4, 0, 0), nullptr);
  CTile target(Describe(kImageModeRGBColor, 0, 2, 1, 16, 64, 4, 4, 1, 3), nullptr);
  for (int i = 0; i < source.bytes(); ++i) source.buffer()[i] = static_cast<unsigned char>(i);
  // The samples copied from the source come from offsets below 192, so 0xEE (238) cannot be
  // mistaken for a copied value.
  std::memset(target.buffer(), 0xEE, size_t(target.bytes()));
  CTile::CopySubSetTile(&source, &target);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // Target pixel (0, y) is image pixel (3, y + 1), which gives the source coordinates used
        // below. Target row 3 is image row 4, outside the source.
        const bool inside = x == 0 && y < 3;
        EXPECT_EQ(inside ? *At(source, 3, y + 1, p) : 0xEE, *At(target, x, y, p)) << x << y << p;
      }
}

TEST_F(ConversionTest, CopySubSetTileInterleavedMovesWholePixels) {
  CTile source(Describe(kImageModeRGBColor, 0, 2, 3, 12, 1, 4, 2, 0, 0), nullptr);
  // Starts at column 2, so target columns 0 and 1 take source columns 2 and 3, three bytes per
  // pixel.
  CTile target(Describe(kImageModeRGBColor, 0, 2, 3, 12, 1, 4, 2, 0, 2), nullptr);
  for (int i = 0; i < source.bytes(); ++i) source.buffer()[i] = static_cast<unsigned char>(i);
  std::memset(target.buffer(), 0xEE, size_t(target.bytes()));
  CTile::CopySubSetTile(&source, &target);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(x < 2 ? *At(source, x + 2, y, p) : 0xEE, *At(target, x, y, p)) << x << y << p;
}

TEST_F(ConversionTest, CopySubSetTileBits) {
  CTile source(Describe(kImageModeBitmap, 0, 0, 1, 2, 2, 16, 1, 0, 3), nullptr);
  CTile target(Describe(kImageModeBitmap, 0, 0, 1, 2, 2, 16, 1, 0, 0), nullptr);
  source.buffer()[0] = 0xA5;
  source.buffer()[1] = 0x0F;
  target.buffer()[0] = 0xFF;
  target.buffer()[1] = 0x00;
  CTile::CopySubSetTile(&source, &target);
  // Source pixel k lands on destination pixel k + 3; pixels 0 to 2 stay.
  const UInt32 sourceBits = 0xA50F;
  // 0xE000 stands for the three leading ones that the target keeps from its 0xFF. 0xA50F >> 3 is
  // 0x14A1, so the result is 0xF4A1: bytes 0xF4 and 0xA1. The last three source bits fall beyond
  // the target.
  const UInt32 expected = 0xE000u | (sourceBits >> 3);
  EXPECT_EQ(expected >> 8, target.buffer()[0]);
  EXPECT_EQ(expected & 0xFF, target.buffer()[1]);
}

TEST_F(ConversionTest, CopySubSetTileRefusals) {
  CTile a(Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 4, 4, 0, 0), nullptr);
  // Begins at column 4, where the first tile ends. A shared edge is an empty intersection and
  // counts as no overlap.
  CTile touching(Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 4, 4, 0, 4), nullptr);
  EXPECT_EQ("CopySubSetTile called when tiles do not overlap!", ThrownText([&] { CTile::CopySubSetTile(&a, &touching); }));
  CTile wide(Describe(kImageModeGray16, 0, 0, 2, 16, 16, 4, 4), nullptr);
  CTile wide2(Describe(kImageModeGray16, 0, 0, 2, 16, 16, 4, 4), nullptr);
  EXPECT_EQ("CopySubSetTile does not yet support this depth", ThrownText([&] { CTile::CopySubSetTile(&wide, &wide2); }));
  // Both tiles start at the origin and do overlap, so it is the 16-bit depth of the second one
  // alone that causes the refusal.
  EXPECT_EQ("CopySubSetTile does not yet support this depth", ThrownText([&] { CTile::CopySubSetTile(&a, &wide); }));
}

// ---- Lab ----

TEST_F(ConversionTest, PhaseshiftLabFlipsChromaTwiceBackToTheStart) {
  CTile lab(Describe(kImageModeLabColor, 0, 2, 1, 16, 32, 5, 2), nullptr);
  for (int i = 0; i < lab.bytes(); ++i) lab.buffer()[i] = static_cast<unsigned char>(i * 3);
  const std::vector<unsigned char> start(lab.buffer(), lab.buffer() + lab.bytes());
  // Adds 128 modulo 256 to the second and third planes and leaves the first alone. Two shifts add
  // 256, which is 0 in a byte, so the second call restores the start.
  CTile::PhaseshiftLabTile(&lab);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(start[y * 16 + x], *At(lab, x, y, 0));
      EXPECT_EQ((start[32 + y * 16 + x] + 128) & 0xFF, *At(lab, x, y, 1));
      EXPECT_EQ((start[64 + y * 16 + x] + 128) & 0xFF, *At(lab, x, y, 2));
    }
  CTile::PhaseshiftLabTile(&lab);
  EXPECT_EQ(0, std::memcmp(start.data(), lab.buffer(), start.size()));

  CTile grey(Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 4, 1), nullptr);
  grey.buffer()[0] = 5;
  // A tile that is not Lab and a null pointer are both accepted and change nothing.
  CTile::PhaseshiftLabTile(&grey);
  CTile::PhaseshiftLabTile(nullptr);
  EXPECT_EQ(5, grey.buffer()[0]);
}

TEST_F(ConversionTest, PhaseshiftLabInterleaved) {
  CTile lab(Describe(kImageModeLabColor, 0, 2, 3, 6, 1, 2, 1), nullptr);
  ASSERT_EQ(CPixelInfo::kInterleaved, lab.format());
  const unsigned char pixels[6] = {10, 20, 30, 40, 200, 128};
  std::memcpy(lab.buffer(), pixels, 6);
  CTile::PhaseshiftLabTile(&lab);
  // 20 + 128 = 148 and 30 + 128 = 158; 200 + 128 = 328 wraps to 72 and 128 wraps to 0. The bytes
  // 10 and 40 are lightness and stay.
  const unsigned char shifted[6] = {10, 148, 158, 40, 72, 0};
  EXPECT_EQ(0, std::memcmp(shifted, lab.buffer(), 6));
}

TEST_F(ConversionTest, LabToCMYKMakesAnEmptyTwin) {
  CTile lab(Describe(kImageModeLabColor, 0, 2, 1, 16, 48, 10, 3, 4, 5), nullptr);
  // The new tile takes over bounds and strides and gains a fourth plane. A null pointer comes
  // back, without an exception, when the source is null or not Lab.
  auto cmyk = CTile::ConvertLabTileToCMYK(&lab, 0);
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(kImageModeCMYKColor, cmyk->mode());
  EXPECT_EQ(lab.bounds(), cmyk->bounds());
  EXPECT_EQ(3, cmyk->hiPlane());
  EXPECT_EQ(1, cmyk->colBytes());
  EXPECT_EQ(16, cmyk->rowBytes());
  EXPECT_EQ(48, cmyk->planeBytes());
  EXPECT_FALSE(cmyk->whiteIsZero());
  CTile grey(Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 4, 1), nullptr);
  EXPECT_EQ(nullptr, CTile::ConvertLabTileToCMYK(&grey, 0));
  EXPECT_EQ(nullptr, CTile::ConvertLabTileToCMYK(nullptr, 0));
}

// ---- Resolution reduction ----

TEST_F(ConversionTest, ReformatToHalfKeepsEverySecondPixelFromPixelOne) {
  SPixelInfo s = Describe(kImageModeGrayScale, 0, 0, 1, 256, 256 * 256, 256, 256);
  s.dpi = 144;
  CTile tile(s, nullptr);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) tile.buffer()[y * 256 + x] = static_cast<unsigned char>(x ^ (y * 7));
  SPixelInfo target = s;
  target.dpi = 72;
  // The size of the result does not come from these bounds: the tile still ends up 128 x 128, from
  // its own 256 pixels and the ratio 72 / 144.
  target.bounds = CRect(0, 0, 1, 1);
  tile.reformat(target, 512, 512);
  EXPECT_EQ(72, tile.dpi());
  EXPECT_EQ(128, tile.width());
  EXPECT_EQ(128, tile.height());
  EXPECT_EQ(128, tile.rowBytes());
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(static_cast<unsigned char>((2 * x + 1) ^ ((2 * y + 1) * 7)), tile.buffer()[y * 128 + x]) << x << "," << y;
}

TEST_F(ConversionTest, ReformatPlanar16KeepsWholeSamples) {
  SPixelInfo s = Describe(kImageModeGray16, 0, 0, 2, 16, 64, 8, 4);
  s.dpi = 100;
  CTile tile(s, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) Put16(At(tile, x, y, 0), UInt16(0x100 * y + x + 0x8000));
  SPixelInfo target = s;
  target.dpi = 50;
  tile.reformat(target, 100, 100);
  ASSERT_EQ(4, tile.width());
  ASSERT_EQ(2, tile.height());
  EXPECT_GE(tile.rowBytes(), 8) << "a row holds four 2-byte samples";
  // The source position is again (2x + 1, 2y + 1), but whole 2-byte samples move: pixel (1, 0)
  // comes from (3, 1) and is 0x8103.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(0x100 * (2 * y + 1) + 2 * x + 1 + 0x8000, Get16(At(tile, x, y, 0)));
}

TEST_F(ConversionTest, ReformatSameOrHigherResolution) {
  SPixelInfo s = Describe(kImageModeGrayScale, 0, 0, 1, 16, 64, 8, 4);
  CTile tile(s, nullptr);
  tile.reformat(s, 8, 4);
  EXPECT_EQ(8, tile.width());
  SPixelInfo higher = s;
  higher.dpi = 144;
  // The refusal must come before any change, so the width is checked again afterwards.
  EXPECT_EQ("CTile::reformat does not yet support up-sizing", ThrownText([&] { tile.reformat(higher, 8, 4); }));
  EXPECT_EQ(8, tile.width());
}

TEST_F(ConversionTest, ReformatRightEdgeTileRounds) {
  // A 3-pixel tile at the right edge of a 3-pixel image at a third of the
  // resolution keeps one pixel.
  SPixelInfo s = Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 3, 1);
  s.dpi = 300;
  CTile tile(s, nullptr);
  tile.buffer()[0] = 1, tile.buffer()[1] = 2, tile.buffer()[2] = 3;
  SPixelInfo target = s;
  target.dpi = 100;
  // The image size is that of the tile, which puts it at the edge. A third of a one-pixel height
  // would round to 0, yet one row must remain.
  tile.reformat(target, 3, 1);
  EXPECT_EQ(1, tile.width());
  EXPECT_EQ(1, tile.height());
}

// ---- Chequerboards ----

TEST(Checquer, GreyAnchoredToTheImageOrigin) {
  unsigned char buffer[16 * 16];
  // The square at the image origin takes the second value, its neighbours to the right and below
  // the first, and the diagonal one the second again.
  ApplyGreyscaleChecquerPattern(1, 2, 8, buffer, 1, 16, CRect(0, 0, 16, 16));
  EXPECT_EQ(1, buffer[8]);
  EXPECT_EQ(1, buffer[8 * 16]);
  EXPECT_EQ(2, buffer[0]);
  EXPECT_EQ(2, buffer[8 * 16 + 8]);

  std::memset(buffer, 0xEE, sizeof buffer);
  // A square size of 5 is not a power of two, and the kernel then writes nothing.
  ApplyGreyscaleChecquerPattern(1, 2, 5, buffer, 1, 16, CRect(0, 0, 16, 16));
  for (unsigned char b : buffer) ASSERT_EQ(0xEE, b);

  // An area starting at (4, 4) continues the same pattern: its first pixel
  // has both bits set and is an even square.
  ApplyGreyscaleChecquerPattern(1, 2, 4, buffer, 1, 16, CRect(4, 4, 8, 8));
  EXPECT_EQ(2, buffer[0]);
  EXPECT_EQ(0xEE, buffer[4]) << "only the area's columns";
}

TEST(Checquer, SixteenBitAndColourForms) {
  UInt16 grey[4];
  // As in the 8-bit grey form, the origin takes the second value. It is stored as 100, not scaled
  // to 16 bits.
  ApplyG16ChecquerPattern(200, 100, 4, reinterpret_cast<unsigned char*>(grey), 2, 8, CRect(0, 0, 1, 4));
  EXPECT_EQ(100, grey[0]) << "the byte widened unchanged";

  UInt16 rgb[3][8];
  // Here the origin takes the first colour, unlike the grey forms, and each byte is scaled by 257,
  // which maps 255 to 65535. The second colour starts at column 4, the square size.
  ApplyRGB16ChecquerPattern(1, 2, 3, 4, 5, 6, 4, reinterpret_cast<unsigned char*>(rgb), 2, 16, 16,
                            CRect(0, 0, 1, 8));
  EXPECT_EQ(257, rgb[0][0]);
  EXPECT_EQ(3 * 257, rgb[2][0]);
  EXPECT_EQ(4 * 257, rgb[0][4]);
  EXPECT_EQ(6 * 257, rgb[2][4]);

  unsigned char cmyk[4][8];
  const unsigned char first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
  ApplyCMYKChecquerPattern(first, second, 4, &cmyk[0][0], 1, 8, 8, CRect(0, 0, 1, 8));
  EXPECT_EQ(4, cmyk[3][0]);
  EXPECT_EQ(8, cmyk[3][4]);

  unsigned char bits[2] = {0, 0};
  // The second flag belongs to the origin square, so columns 0 to 3 stay clear and columns 4 to 7
  // are set, giving 0x0F.
  ApplyBitMapChecquerPattern(true, false, 4, bits, 2, CRect(0, 0, 1, 16));
  EXPECT_EQ(0x0F, bits[0]);
  EXPECT_EQ(0x0F, bits[1]);
  // Row 4 starts on an odd square, which takes the first flag, here false. Since earlier bits are
  // never cleared, a wrong phase would add 0xF0 and show as 0xFF.
  ApplyBitMapChecquerPattern(false, true, 4, bits, 2, CRect(4, 0, 5, 16));
  EXPECT_EQ(0x0F, bits[0]) << "row 4 alternates, and bits are only set";
}

// ---- Display kernels ----

TEST(DisplayKernels, RGBToLab) {
  unsigned char L, a, b;
  RGB2LAB(255, 255, 255, &L, &a, &b);
  EXPECT_EQ(255, L);
  RGB2LAB(0, 0, 0, &L, &a, &b);
  EXPECT_EQ(0, L);
  EXPECT_EQ(127, a);  // (0 * 500 + 128) / 256 = 0.5
  // Mid grey: X, Y and Z all about 128 / 255, L = (116 * Y^0.3333 - 16) / 100
  // = 0.7619 of 255, neutral chroma.
  unsigned char r = 128, g = 128, bl = 128;
  RGB2LAB(r, g, bl, &r, &g, &bl);  // outputs may alias the inputs
  EXPECT_EQ(194, r);
  EXPECT_NEAR(127.5, g, 0.5);
  EXPECT_NEAR(127.5, bl, 0.5);
}

TEST(DisplayKernels, AlphaGammaTables) {
  UInt16 gamma[256];
  for (int i = 0; i < 256; ++i) gamma[i] = UInt16(i * 128);
  gamma[10] = 0x9000;  // negative as a signed value: counts as 0x7FFF
  UInt16 c[256], m[256], y[256], k[256];
  // With a last argument of 1.0 the gamma curve has no influence and each table holds its colour
  // throughout.
  BuildAlphaGammaTable(gamma, c, m, y, k, 65535, 32768, 0, 1000, 1.0);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(65535, c[i]);
    ASSERT_EQ(32768, m[i]);
    ASSERT_EQ(0, y[i]);
    ASSERT_EQ(1000, k[i]);
  }
  BuildAlphaGammaTable(gamma, c, m, y, k, 65535, 32768, 0, 1000, 0.0);
  // With 0.0 an entry is colour * gamma in 1.15 fixed point, rounded by 0x4000: 65535 * 128 gives
  // 256. For the entry clamped to 0x7FFF the result is 65533, and the product still fits a signed
  // 32-bit int.
  EXPECT_EQ((65535 * 128 + 0x4000) >> 15, c[1]);
  EXPECT_EQ((65535 * 0x7FFF + 0x4000) >> 15, c[10]);
}

TEST(DisplayKernels, CMYKOverlayLine) {
  UInt16 table[256], weights[256];
  for (int i = 0; i < 256; ++i) {
    table[i] = 200 << 8;
    weights[i] = UInt16(i << 7);  // weight 255 - a
  }
  const unsigned char alpha[3] = {255, 0, 128};
  unsigned char c[3] = {100, 100, 100}, m[3] = {100, 100, 100}, y[3] = {100, 100, 100}, k[3] = {100, 100, 100};
  calcAlphaCMYKLine(3, alpha, c, m, y, k, table, table, table, table, weights, 1, 1, false);
  EXPECT_EQ(100, c[0]) << "alpha 255 leaves the pixel alone";
  EXPECT_EQ(200, c[1]) << "full weight gives the table value";
  // Alpha 128 leaves a weight of 127 for the difference 200 - 100. The expression is the rounded
  // division 12700 / 255 = 50, so the pixel becomes 150.
  EXPECT_EQ(100 + (127 * 100 + 128 + ((127 * 100 + 128) >> 8)) / 256, k[2]);

  unsigned char inv[1] = {155};
  const unsigned char a0[1] = {0};
  // The last argument marks samples stored inverted: 155 is ink 100, the overlay makes it 200, and
  // 55 is stored. Full weight replaces whatever is there, so one byte can serve as all four inks.
  calcAlphaCMYKLine(1, a0, inv, inv, inv, inv, table, table, table, table, weights, 1, 0, true);
  EXPECT_EQ(255 - 200, inv[0]);
}

TEST(DisplayKernels, SingleAlphaIntoBitmaps) {
  const unsigned char source[2][2] = {{0, 255}, {10, 20}};
  unsigned char dib[2][6];
  // The DIB form writes rows bottom-up with the value repeated in three bytes; the ARGB form
  // further down keeps the row order and puts a 0 byte before the three.
  copySingleAlphaDIB(2, 2, &source[0][0], 2, &dib[0][0], 6, 8);
  const unsigned char bottomUp[2][6] = {{10, 10, 10, 20, 20, 20}, {0, 0, 0, 255, 255, 255}};
  EXPECT_EQ(0, std::memcmp(bottomUp, dib, sizeof dib));

  unsigned char argb[2][8];
  copySingleAlphaARGB(2, 2, &source[0][0], 2, &argb[0][0], 8, 8);
  const unsigned char words[2][8] = {{0, 0, 0, 0, 0, 255, 255, 255}, {0, 10, 10, 10, 0, 20, 20, 20}};
  EXPECT_EQ(0, std::memcmp(words, argb, sizeof argb));

  copySingleAlphaDIBColour(2, 2, &source[0][0], 2, &dib[0][0], 6, 10, 20, 30, 8);
  const unsigned char colour[6] = {30, 20, 10, 255, 255, 255};  // v = 0 colour, v = 255 white, b g r order
  EXPECT_EQ(0, std::memcmp(colour, dib[1], 6));

  copySingleAlphaARGBColour(2, 2, &source[0][0], 2, &argb[0][0], 8, 10, 20, 30, 8);
  const unsigned char colourWords[8] = {0, 10, 20, 30, 0, 255, 255, 255};
  EXPECT_EQ(0, std::memcmp(colourWords, argb[0], 8));

  // 16-bit channels give their most significant byte.
  const UInt16 wide[2] = {0x40FF, 0xC001};
  unsigned char grey[2][3];
  // One row of two 16-bit pixels, so grey[1] is the second pixel and not a second row.
  copySingleAlphaDIB(2, 1, reinterpret_cast<const unsigned char*>(wide), 4, &grey[0][0], 6, 16);
  EXPECT_EQ(0x40, grey[0][0]);
  EXPECT_EQ(0xC0, grey[1][0]);

  std::memset(argb, 0xEE, sizeof argb);
  copySingleAlphaARGBColour(2, 2, &source[0][0], 2, &argb[0][0], 8, 10, 20, 30, 4);
  EXPECT_EQ(0xEE, argb[0][0]) << "other depths write nothing";
}

}  // namespace
