// Dithering: the indexes and palettes of the three kinds, worked out by
// hand from their rules, and the system palette against the QuickDraw
// stand-in's standard 8-bit colour table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ColourTestSupport.h"
#include "colour/ColorDithers.h"
#include "foundation/LDataStream.h"
#include "pixels/ColorDither.h"
#include "toolbox/Quickdraw.h"

using colourtest::ColourTest;

namespace {
// The table's 1024 words, read big-endian as pictures and colour-table
// resources hold them.
std::vector<UInt16> Clut(ColorDither& d) {
  // The table is 256 entries of four 16-bit words, index then red, green and blue, so 256 * 4 * 2
  // = 2048 bytes. Entry i therefore starts at word 4 * i of the answer.
  std::vector<unsigned char> bytes(2048);
  unsigned char* end = d.WriteMac256Clut(bytes.data());
  // The writer answers the position just past its last byte, which shows that it filled the whole
  // table.
  EXPECT_EQ(bytes.data() + 2048, end);
  std::vector<UInt16> t(1024);
  for (size_t k = 0; k < t.size(); ++k) t[k] = UInt16((UInt16(bytes[2 * k]) << 8) | bytes[2 * k + 1]);
  return t;
}
}  // namespace

TEST_F(ColourTest, PrimitiveDither) {
  PrimitiveDither d;
  EXPECT_EQ(255, d.Dither(3, 4, 255, 255, 255));
  EXPECT_EQ(0, d.Dither(3, 4, 0, 0, 0));
  // Red keeps its top three bits in place (0xFF gives 0xE0), green's top three move down by three
  // (0x80 gives 0x10) and blue's top two end at the bottom (0x40 gives 1).
  EXPECT_EQ(0xE0 | 0x10 | 0x1, d.Dither(0, 0, 0xFF, 0x80, 0x40));
  const std::vector<UInt16> t = Clut(d);
  EXPECT_EQ((std::vector<UInt16>{255, 57568, 57568, 49344}), std::vector<UInt16>(t.begin() + 1020, t.end()));
  // Entry 37 is binary 001 001 01: red and green 0x20, blue 0x40. Each byte is doubled into a
  // word, 0x2020 = 8224 and 0x4040 = 16448.
  EXPECT_EQ((std::vector<UInt16>{37, 1 * 8224, 1 * 8224, 1 * 16448}), std::vector<UInt16>(t.begin() + 148, t.begin() + 152));
  // The stream form is the same big-endian bytes, in a stream of either
  // byte order: entry 255 ends FF 00 E0 E0 E0 E0 C0 C0.
  std::vector<unsigned char> bytes(2048);
  d.WriteMac256Clut(bytes.data());
  const unsigned char last[8] = {0x00, 0xFF, 0xE0, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0};
  EXPECT_EQ(0, std::memcmp(bytes.data() + 2040, last, 8));
  for (LStream::Endian order : {LStream::kBigEndian, LStream::kLittleEndian}) {
    LDataStream s(4096, order);
    d.WriteMac256ClutToStream(&s);
    // The marker is checked first, so that the comparison below reads only bytes that were
    // written.
    ASSERT_EQ(2048, s.GetMarker());
    EXPECT_EQ(0, std::memcmp(s.GetBuffer(), bytes.data(), 2048));
  }
}

TEST_F(ColourTest, SystemPaletteIsQuickDrawsStandardTable) {
  MacSystemClutDither d;
  EXPECT_EQ(0, d.Dither(0, 0, 255, 255, 255));
  EXPECT_EQ(255, d.Dither(0, 0, 0, 0, 0));
  // 238 is no multiple of 51, so this red lies outside the 6 * 6 * 6 cube; it heads the red ramp
  // that follows the cube's 215 entries, black being held back for index 255.
  EXPECT_EQ(215, d.Dither(0, 0, 238, 0, 0));
  const std::vector<UInt16> t = Clut(d);
  CTabHandle standard = GetCTable(8);
  ASSERT_NE(nullptr, standard);
  // ctSize is the number of entries less one.
  ASSERT_EQ(255, (*standard)->ctSize);
  for (int i = 0; i < 256; ++i) {
    const RGBColor& c = (*standard)->ctTable[i].rgb;
    EXPECT_EQ(i, t[size_t(i * 4)]);
    EXPECT_EQ(c.red, t[size_t(i * 4 + 1)]) << i;
    EXPECT_EQ(c.green, t[size_t(i * 4 + 2)]) << i;
    EXPECT_EQ(c.blue, t[size_t(i * 4 + 3)]) << i;
  }
  DisposeCTable(standard);
  // Every index is the nearest palette colour to its cell's centre.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 85) {
        const SInt32 i = d.Dither(0, 0, UInt8(r), UInt8(g), UInt8(b));
        // The distance is the squared one from the sampled colour to entry k. Dividing by 257
        // undoes the byte doubling: 61166 / 257 = 238.
        auto dist = [&](int k) {
          const int dr = r - t[size_t(k * 4 + 1)] / 257, dg = g - t[size_t(k * 4 + 2)] / 257,
                    db = b - t[size_t(k * 4 + 3)] / 257;
          return dr * dr + dg * dg + db * db;
        };
        // Less-or-equal lets either of two equally near entries pass.
        for (int k = 0; k < 256; ++k) ASSERT_LE(dist(i), dist(k)) << r << " " << g << " " << b;
      }
}

TEST_F(ColourTest, CubeDither) {
  CubeDither d;
  // The row repeats after eight columns.
  const int firstRow[16] = {0, 44, 9, 41, 2, 46, 11, 43, 0, 44, 9, 41, 2, 46, 11, 43};
  for (int j = 0; j < 16; ++j) EXPECT_EQ(firstRow[j], d.Threshold(0, j)) << j;
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(0, d.Dither(x, y, 0, 0, 0));
      EXPECT_EQ(215, d.Dither(x, y, 255, 255, 255));
      // 254 = 4 * 51 + 50, and the remainder 50 rounds up to level 5 at every position; the green
      // 50 below likewise gives level 1, which weighs 6 in the index.
      EXPECT_EQ(5, d.Dither(x, y, 254, 0, 0));
      EXPECT_EQ(6, d.Dither(x, y, 0, 50, 0));
    }
  // 26 lies above the threshold 0 at (0, 0) and below the 44 at (0, 1), so the same red gives
  // level 1 at one pixel and 0 at the next.
  EXPECT_EQ(1, d.Dither(0, 0, 26, 0, 0));
  EXPECT_EQ(0, d.Dither(0, 1, 26, 0, 0));
  const std::vector<UInt16> t = Clut(d);
  // Red runs fastest in the index, so the first six entries hold its six levels, which are not
  // evenly spaced.
  const int levels[6] = {0, 81, 133, 177, 217, 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(levels[i] * 257, t[size_t(i * 4 + 1)]) << i;
  EXPECT_EQ((std::vector<UInt16>{215, 65535, 65535, 65535}), std::vector<UInt16>(t.begin() + 860, t.begin() + 864));
  // Entry 216, the first past the cube, has the colour of entry 0. The ranges start one word in,
  // to leave out the index words.
  EXPECT_EQ(std::vector<UInt16>(t.begin() + 1, t.begin() + 4), std::vector<UInt16>(t.begin() + 865, t.begin() + 868));
}

TEST_F(ColourTest, EnginesMakeTheirDitherKind) {
  std::unique_ptr<ColorDither> a(MakeDitherObject(kPrimitiveDither)), b(MakeDitherObject(kMacSystemClutDither)),
      c(MakeDitherObject(kCubeDither));
  EXPECT_NE(nullptr, dynamic_cast<PrimitiveDither*>(a.get()));
  EXPECT_NE(nullptr, dynamic_cast<MacSystemClutDither*>(b.get()));
  EXPECT_NE(nullptr, dynamic_cast<CubeDither*>(c.get()));
  EXPECT_EQ(nullptr, MakeDitherObject(3));
}
