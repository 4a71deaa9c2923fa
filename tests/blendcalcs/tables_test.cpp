// Division tables, the dissolve pattern, matte noise and the scratch silo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "BlendCalcs/BlendCalcs.h"
#include "compositing/BufferSilo.h"

namespace {

// The value n selects a row of 256 entries and the alpha a the entry within it. Both must stay
// within 0 to 255, or the index lands in another row.
int W(int n, int a) { return WhiteWorldTable()[(n << 8) | a]; }
// Same layout as W, but the quotient is measured from white: Bk(254, 2) takes 255 * 1 / 2 = 127.5,
// rounds it to 128 and returns 255 - 128 = 127.
int Bk(int n, int a) { return BlackWorldTable()[(n << 8) | a]; }

TEST(BlendTables, NamedEntries) {
  InitCalcs();
  EXPECT_EQ(W(1, 2), 128);
  EXPECT_EQ(Bk(254, 2), 127);
  EXPECT_EQ(W(255, 1), 255);
  EXPECT_EQ(Bk(0, 1), 0);
  // Dividing by full alpha changes nothing, and alpha 0, where no quotient exists, is defined as 0
  // in both tables.
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(W(n, 255), n);
    EXPECT_EQ(Bk(n, 255), n);
    EXPECT_EQ(W(n, 0), 0);
    EXPECT_EQ(Bk(n, 0), 0);
  }
}

TEST(BlendTables, EveryEntryMatchesTheDoubleFormula) {
  for (int n = 0; n < 256; ++n)
    for (int a = 1; a < 256; ++a) {
      // Halves round up and quotients above 255 are capped: W(200, 100) would be 510 and becomes
      // 255. In the black table the cap applies to the distance from white, so Bk(55, 100) ends at
      // 0.
      const double qW = std::floor(255.0 * n / a + 0.5);
      const double qB = std::floor(255.0 * (255 - n) / a + 0.5);
      ASSERT_EQ(W(n, a), static_cast<int>(std::min(255.0, qW))) << n << "," << a;
      ASSERT_EQ(Bk(n, a), 255 - static_cast<int>(std::min(255.0, qB))) << n << "," << a;
    }
}

// These positions agree with the hash written out in NoisyValue, except that the last shift is 3
// and not 2: (0, 0) gives 7270 here and 14541 there. The two indices are not interchangeable.
TEST(DissolvePattern, IndicesOfNamedPositions) {
  EXPECT_EQ(DissolveIndex(0, 0), 7270u);
  EXPECT_EQ(DissolveIndex(1, 0), 4760u);
  EXPECT_EQ(DissolveIndex(2, 0), 2251u);
  EXPECT_EQ(DissolveIndex(3, 0), 16125u);
  EXPECT_EQ(DissolveIndex(-1, 5), 2819u);
}

TEST(DissolvePattern, TableOpensWithItsFixedRunAndIsEven) {
  const signed char head[16] = {-77, 48, -34, 107, 59, 39, -67, 17, 98, -15, 74, 111, 82, -35, -28, 4};
  const signed char* t = DissolveLookupTable();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t[i], head[i]) << i;
  std::map<int, int> count;
  double sum = 0;
  for (int i = 0; i < 16384; ++i) {
    ++count[t[i]];
    sum += t[i];
  }
  // Every signed byte value must occur. An even spread would be 16384 / 256 = 64 of each, and the
  // limits allow about a third either way.
  EXPECT_EQ(count.size(), 256u);
  for (const auto& [v, n] : count) {
    EXPECT_GE(n, 43) << v;
    EXPECT_LE(n, 85) << v;
  }
  // A perfectly even table averages -0.5, since the values run from -128 to 127.
  EXPECT_LT(std::fabs(sum / 16384.0), 1.0);
  // No long ordered run: neighbours differ in most places.
  int same = 0;
  // Chance alone would give about 16383 / 256 = 64 equal neighbours, well under the limit.
  for (int i = 1; i < 16384; ++i) same += t[i] == t[i - 1];
  EXPECT_LT(same, 200);
}

// The noise of one pixel as the matte-noise rule gives it, with the level n
// given directly.
int NoisyValue(int v, int n, int32_t x, int32_t y) {
  // The product is formed unsigned so that it wraps modulo 2^32, then made signed so that the
  // shift carries the sign. Row 0 gives 12345 >> 3 = 1543.
  const int32_t row = static_cast<int32_t>(static_cast<uint32_t>(y) * 1103515245u + 12345u) >> 3;
  const uint32_t i = (((static_cast<uint32_t>(row) ^ static_cast<uint32_t>(x)) * 1103515245u + 12345u) >> 2) & 16383u;
  const int T = DissolveLookupTable()[i];
  // Floor, not truncation, matters for negative entries: T = -77 at level 3 gives -1.8, which
  // becomes -2.
  const int d = static_cast<int>(std::floor(T * n / 128.0));
  // The noise is scaled by the value itself, so 0 stays 0. With v = 100 and d = -77 the step is
  // -30.08, floored to -31, and the result is 69.
  const int v2 = v + static_cast<int>(std::floor(d * v / 256.0));
  return v2 < 0 ? 0 : v2 > 255 ? 255 : v2;
}

// The step 37 is odd, so any 256 consecutive bytes hold each value once, starting 11, 48, 85.
std::vector<uint8_t> Ramp(int w, int h) {
  std::vector<uint8_t> m(static_cast<size_t>(w * h));
  for (int i = 0; i < w * h; ++i) m[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 37 + 11) % 256);
  return m;
}

TEST(MatteNoise, LevelsOfOneFiftyAndHundredPercent) {
  const int w = 40, h = 9, top = -3, left = 1000;
  // Levels are percent * 255 / 100 rounded, so 1 gives 2.55 and then 3, and 50 gives 127.5 and
  // then 128. A percentage above 100 counts as 100.
  const std::pair<int, int> cases[] = {{1, 3}, {50, 128}, {100, 255}, {120, 255}};
  for (const auto& [percent, level] : cases) {
    auto m = Ramp(w, h);
    const auto before = m;
    // The rectangle is passed as top, left, bottom, right, and the data pointer addresses its top
    // left pixel, not the origin of the coordinates.
    AddNoiseTo8BitMatte(m.data(), w, top, left, top + h, left + w, static_cast<signed char>(percent), false);
    int changed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = before[static_cast<size_t>(y * w + x)];
        ASSERT_EQ(m[static_cast<size_t>(y * w + x)], NoisyValue(v, level, left + x, top + y)) << percent;
        changed += m[static_cast<size_t>(y * w + x)] != v;
      }
    EXPECT_GT(changed, 0);
  }
}

TEST(MatteNoise, InvertedMatteAndUntouchedCases) {
  const int w = 20, h = 4;
  auto m = Ramp(w, h);
  auto before = m;
  // Zero and negative percentages and an empty rectangle must leave the matte alone. The inverted
  // check further down relies on this, because it still compares m with the original ramp.
  AddNoiseTo8BitMatte(m.data(), w, 0, 0, h, w, 0, false);
  EXPECT_EQ(m, before);
  AddNoiseTo8BitMatte(m.data(), w, 0, 0, h, w, -20, true);
  EXPECT_EQ(m, before);
  AddNoiseTo8BitMatte(m.data(), w, 0, 5, h, 5, 100, false);  // empty
  EXPECT_EQ(m, before);
  // A meaningful value of 0 takes no noise; in an inverted matte that is the byte 255.
  std::vector<uint8_t> zeros(80, 0), full(80, 255);
  AddNoiseTo8BitMatte(zeros.data(), 20, 0, 0, 4, 20, 100, false);
  AddNoiseTo8BitMatte(full.data(), 20, 0, 0, 4, 20, 100, true);
  EXPECT_EQ(zeros, std::vector<uint8_t>(80, 0));
  EXPECT_EQ(full, std::vector<uint8_t>(80, 255));
  // Inverted: the meaningful value is 255 minus the byte.
  AddNoiseTo8BitMatte(m.data(), w, 7, 3, 7 + h, 3 + w, 60, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = 255 - before[static_cast<size_t>(y * w + x)];
      // 60 percent is level 153.
      EXPECT_EQ(255 - m[static_cast<size_t>(y * w + x)], NoisyValue(v, 153, 3 + x, 7 + y));
    }
}

TEST(MatteNoise, TwoHalvesEqualTheWhole) {
  const int w = 37, h = 11;
  auto whole = Ramp(w, h);
  auto halves = whole;
  AddNoiseTo8BitMatte(whole.data(), w, 50, -20, 50 + h, -20 + w, 77, false);
  // Noise depends on absolute position alone, so a matte may be processed in pieces. The second
  // piece moves the pointer by 13 and left from -20 to -7 together, while the row stride stays at
  // the full width.
  AddNoiseTo8BitMatte(halves.data(), w, 50, -20, 50 + h, -20 + 13, 77, false);
  AddNoiseTo8BitMatte(halves.data() + 13, w, 50, -7, 50 + h, -20 + w, 77, false);
  EXPECT_EQ(whole, halves);
  auto rows = Ramp(w, h);
  AddNoiseTo8BitMatte(rows.data(), w, 50, -20, 55, -20 + w, 77, false);
  AddNoiseTo8BitMatte(rows.data() + 5 * w, w, 55, -20, 50 + h, -20 + w, 77, false);
  EXPECT_EQ(whole, rows);
}

TEST(MatteNoise, SixteenBitIsAdditiveAndCapped) {
  std::vector<unsigned short> m(8, 0x8000), z(8, 0);
  // The stride is in bytes: 8 samples of 2 bytes make 16.
  AddNoiseTo16BitMatte(m.data(), 16, 0, 0, 1, 8, 100, false);
  AddNoiseTo16BitMatte(z.data(), 16, 0, 0, 1, 8, 100, false);
  for (int x = 0; x < 8; ++x) {
    const uint32_t r0 = static_cast<uint32_t>(static_cast<int32_t>(12345u) >> 3);
    const uint32_t i = (((r0 ^ static_cast<uint32_t>(x)) * 1103515245u + 12345u) >> 2) & 16383u;
    // Unlike the 8-bit noise, the step is not scaled by the value. From 0x8000 the sum runs from
    // 128 to 65153.
    int v = 0x8000 + DissolveLookupTable()[i] * 255;
    v = v < 0 ? 0 : v > 0xFF00 ? 0xFF00 : v;
    EXPECT_EQ(m[static_cast<size_t>(x)], v);
    // Zero is exempt from the additive step and stays zero.
    EXPECT_EQ(z[static_cast<size_t>(x)], 0);
  }
}

TEST(BufferSilo, RowsPlanesAndAlignment) {
  const struct {
    UInt16 w;
    SInt32 row;
  } cases[] = {{1, 16}, {16, 16}, {17, 32}};
  // Row strides round up to a multiple of 16, so 17 pixels take 32 bytes.
  for (const auto& c : cases) {
    BufferSilo silo(c.w, 3, 4, 0);
    EXPECT_EQ(silo.mRowBytes, c.row);
    EXPECT_EQ(silo.mPlaneBytes, c.row * 3);
    EXPECT_EQ(silo.mChannelBytes, 4 * c.row * 3);
    EXPECT_EQ(silo.mMarginBytes, silo.mPlaneBytes);  // margin 0
    for (auto* p : {silo.mTransparencyMask, silo.mUserMask, silo.mMarginMask, silo.mChannelBuffer,
                    silo.mSecondaryChannelBuffer})
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(silo.GetChannelBuffer(2), silo.mChannelBuffer + 2 * silo.mPlaneBytes);
    EXPECT_EQ(silo.GetSecondaryChannelBuffer(3), silo.mSecondaryChannelBuffer + 3 * silo.mPlaneBytes);
  }
  BufferSilo margin(10, 5, 1, 4);
  // The margin counts on all sides: 10 + 8 = 18 pixels round up to 32 bytes, and 5 + 8 = 13 rows.
  EXPECT_EQ(margin.mMarginBytes, 32 * 13);
  // The first argument picks the secondary buffer (1) or the primary one (0). The primary fill
  // comes second, so the check on 7 also shows that it left the other buffer alone.
  margin.ColorBuffer(1, 7);
  margin.ColorBuffer(0, 9);
  EXPECT_EQ(margin.mSecondaryChannelBuffer[margin.mChannelBytes - 1], 7);
  EXPECT_EQ(margin.mChannelBuffer[0], 9);
}

TEST(BufferSilo, OpacityOnTheMaskAndBusyBits) {
  BufferSilo silo(16, 1, 1, 0);
  // Steps of 17 span 0 to 255 exactly over 16 pixels.
  for (int i = 0; i < 16; ++i) silo.mTransparencyMask[i] = static_cast<unsigned char>(i * 17);
  silo.ApplyOpacityToTransparencyMask(255);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(silo.mTransparencyMask[i], i * 17);
  silo.mTransparencyMask[0] = 1;
  silo.mTransparencyMask[1] = 255;
  // Opacity is applied in place, so calls compound. The result is rounded: 1 * 128 / 255 = 0.502
  // stays 1 rather than dropping to 0.
  silo.ApplyOpacityToTransparencyMask(128);
  EXPECT_EQ(silo.mTransparencyMask[0], 1);
  EXPECT_EQ(silo.mTransparencyMask[1], 128);
  for (int i = 2; i < 16; ++i) EXPECT_EQ(silo.mTransparencyMask[i], std::lround(i * 17 * 128 / 255.0));
  silo.ApplyOpacityToTransparencyMask(0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(silo.mTransparencyMask[i], 0);
  // Numbers 33 and 1 share one busy bit, so setting or clearing either affects both.
  silo.SetBusy(33);
  EXPECT_TRUE(silo.GetBusy(1));
  EXPECT_FALSE(silo.GetBusy(0));
  silo.ClearBusy(1);
  EXPECT_FALSE(silo.GetBusy(33));
}

}  // namespace
