// The byte-plane arithmetic of compositing: coverage made of matte, user
// mask and opacity, the dissolve coverage, the accumulation of coverage into
// a tile's alpha, the background fill and the chequerboards.  Expectations
// are worked by hand from the definitions (truncated or rounded division by
// 255 as each step says).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compositing/BufferSilo.h"
#include "compositing/CompositingMasks.h"
#include "foundation/CException.h"
#include "pixels/CColorInfo.h"
#include "toolbox/testing.h"

namespace masks_test {

using namespace compositing;

namespace {

class MasksTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(MasksTest, OpacityOnTransparencyMaskRounds) {
  BufferSilo silo(4, 1, 1, 0);
  silo.ClearTransparencyMask(0);
  silo.mTransparencyMask[0] = 1;
  silo.mTransparencyMask[1] = 255;
  silo.mTransparencyMask[2] = 100;  // 100 * 128 + 128 = 12928; (12928 + 50) >> 8 = 50
  silo.ApplyOpacityToTransparencyMask(128);
  EXPECT_EQ(1, silo.mTransparencyMask[0]);
  EXPECT_EQ(128, silo.mTransparencyMask[1]);
  EXPECT_EQ(50, silo.mTransparencyMask[2]);
  EXPECT_EQ(0, silo.mTransparencyMask[3]);
}

TEST_F(MasksTest, MergeMasksCombinesUserMaskAndOpacity) {
  //                 user 0 kills; mask 0 stays 0; 200*100/255 = 78; 255*255/255 = 255
  const unsigned char user[4] = {0, 200, 200, 255};
  unsigned char mask[4] = {255, 0, 100, 255};
  mergemasks(user, mask, kNoOpacity, 4);
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 78, 255}), std::vector<unsigned char>(mask, mask + 4));
  unsigned char mask2[4] = {255, 0, 100, 255};
  mergemasks(user, mask2, 127, 4);  // then 127 * v / 255: 78 -> 38, 255 -> 127
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 38, 127}), std::vector<unsigned char>(mask2, mask2 + 4));
}

// Every pair of user and mask bytes, with opacities off, at the ends, in
// between and out of range, against the rule written out: user 0 gives 0,
// mask 0 stays 0, else user * mask / 255; then opacity * byte / 255 with
// the opacity held to 0 ... 255; every division truncates.
TEST_F(MasksTest, MergeMasksOverEveryPairOfBytes) {
  std::vector<unsigned char> user(65536), mask(65536);
  for (size_t i = 0; i < 65536; ++i) {
    user[i] = static_cast<unsigned char>(i >> 8);
    mask[i] = static_cast<unsigned char>(i & 0xFF);
  }
  for (SInt32 opacity : {kNoOpacity, 0, 1, 2, 127, 128, 254, 255, -7, 300}) {
    std::vector<unsigned char> got(mask);
    // An odd count and an odd start, so that no run of bytes is left to a
    // whole-block path alone.
    mergemasks(user.data() + 1, got.data() + 1, opacity, 65535);
    for (size_t i = 1; i < 65536; ++i) {
      unsigned u = user[i], m = mask[i];
      unsigned want = u == 0 ? 0 : (m == 0 ? 0 : u * m / 255);
      if (opacity != kNoOpacity) want = unsigned(std::clamp<SInt32>(opacity, 0, 255)) * want / 255;
      ASSERT_EQ(got[i], want) << "user " << u << " mask " << m << " opacity " << opacity;
    }
    EXPECT_EQ(got[0], mask[0]) << "a byte before the run is left alone";
  }
}

TEST_F(MasksTest, MungeAndDissolveTruncate) {
  unsigned char mask[3] = {255, 128, 1};
  mungemasks(mask, 102, 3);  // 102, 128*102/255 = 51, 0
  EXPECT_EQ((std::vector<unsigned char>{102, 51, 0}), std::vector<unsigned char>(mask, mask + 3));
  // Two rows of two bytes: (m * a / 255) * f / 255.
  unsigned char m[4] = {255, 200, 255, 10};
  const unsigned char a[4] = {0, 255, 128, 255};
  calcdissolvetransparency(m, a, 2, 2, 255);
  EXPECT_EQ((std::vector<unsigned char>{0, 200, 128, 10}), std::vector<unsigned char>(m, m + 4));
}

TEST_F(MasksTest, AccumulatedAlphaWithOpacity) {
  struct Case {
    unsigned char coverage, start;
    UInt32 opacity;
    unsigned char expected;
  } cases[] = {
      {255, 0, 255, 255}, {255, 77, 255, 255}, {128, 0, 255, 128}, {255, 0, 128, 128},
      {255, 128, 128, 192},  // a = 128; t = 128 * 127 + 128 = 16384; (16384 + 64) >> 8 = 64
      {255, 40, 0, 40},      // opacity 0 leaves the map
      {10, 0, 254, 9},       // a = 10 * 254 / 255 = 9; t = 9 * 255 + 128 = 2423; (2423 + 9) >> 8 = 9
  };
  for (const Case& c : cases) {
    unsigned char cov[5], acc[5];
    for (int i = 0; i < 5; ++i) cov[i] = c.coverage, acc[i] = c.start;
    UpdateAccumulatedAlpha_withOpacity(5, 1, cov, acc, 5, c.opacity);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.expected, acc[i]) << int(c.coverage) << " " << int(c.start) << " " << c.opacity;
  }
}

TEST_F(MasksTest, AccumulationOfModesCarryingTheirOpacity) {
  // Overlay at 0.5: o = 127; coverage 255 over 0 adds 255 * 127 / 255 = 127.
  unsigned char cov[2] = {255, 255}, acc[2] = {0, 100};
  UpdateAccumulatedAlphaTruncated(2, 1, cov, acc, 2, 127);
  EXPECT_EQ(127, acc[0]);
  EXPECT_EQ(100 + 127 * 155 / 255, acc[1]);
}

TEST_F(MasksTest, BackgroundColourFillByMode) {
  std::vector<unsigned char> buffer(4 * 8, 7);
  FillPlanesWithColour(buffer.data(), 8, kImageModeRGBColor, CColorInfo(255, 0, 0));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(255, buffer[size_t(i)]);
    EXPECT_EQ(0, buffer[size_t(8 + i)]);
    EXPECT_EQ(0, buffer[size_t(16 + i)]);
    EXPECT_EQ(7, buffer[size_t(24 + i)]);
  }
  FillPlanesWithColour(buffer.data(), 8, kImageModeCMYKColor, CColorInfo(10, 20, 30, 40, false));
  unsigned char c, m, y, k;
  CColorInfo(10, 20, 30, 40, false).GetCMYK(c, m, y, k, false);
  EXPECT_EQ(c, buffer[0]);
  EXPECT_EQ(m, buffer[8]);
  EXPECT_EQ(y, buffer[16]);
  EXPECT_EQ(k, buffer[24]);
  FillPlanesWithColour(buffer.data(), 8, kImageModeGrayScale, CColorInfo(static_cast<unsigned char>(90)));
  EXPECT_EQ(90, buffer[0]);
  EXPECT_EQ(m, buffer[8]);
  std::vector<unsigned char> before = buffer;
  try {
    FillPlanesWithColour(buffer.data(), 8, kImageModeLabColor, CColorInfo(1, 2, 3));
    FAIL() << "Lab accepted";
  } catch (const CException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("cannot deal with this mode"));
  }
  EXPECT_EQ(before, buffer);
}

TEST_F(MasksTest, ChequerBoardSquaresFollowImageCoordinates) {
  std::vector<unsigned char> b(32 * 2);
  MakeChequerBoard(b.data(), 4, 0, 20, 2, 32, 2, 8, kImageModeRGBColor);
  for (int x = 4; x < 20; ++x) {
    const unsigned char expected = (x >= 8 && x < 16) ? 192 : 255;
    EXPECT_EQ(expected, b[size_t(x - 4)]) << x;
    EXPECT_EQ(expected, b[size_t(32 + x - 4)]) << x;  // second plane
    EXPECT_EQ(expected, b[size_t(16 + x - 4)]) << x;  // row 1 keeps the same squares
  }
  // Row 8 flips the pattern.
  std::vector<unsigned char> r(16);
  MakeChequerBoard(r.data(), 0, 8, 16, 9, 16, 1, 8, kImageModeGrayScale);
  EXPECT_EQ(192, r[0]);
  EXPECT_EQ(255, r[8]);
  // Lab: later planes neutral.
  std::vector<unsigned char> lab(8 * 3);
  MakeChequerBoard(lab.data(), 8, 0, 16, 1, 8, 3, 8, kImageModeLabColor);
  EXPECT_EQ(192, lab[0]);
  EXPECT_EQ(128, lab[8]);
  EXPECT_EQ(128, lab[16]);
  // 16 bits: both bytes of a sample.
  std::vector<unsigned char> deep(2 * 16);
  MakeChequerBoard(deep.data(), 0, 0, 16, 1, 32, 1, 16, kImageModeGrayScale);
  EXPECT_EQ(0xFF, deep[0]);
  EXPECT_EQ(0xFF, deep[1]);
  EXPECT_EQ(0xC0, deep[16]);
  EXPECT_EQ(0xC0, deep[17]);
  // 1 bit: every byte 255.
  std::vector<unsigned char> bits(6, 0);
  MakeChequerBoard(bits.data(), 0, 0, 16, 1, 3, 2, 1, kImageModeBitmap);
  EXPECT_EQ(std::vector<unsigned char>(6, 255), bits);
  try {
    MakeChequerBoard(bits.data(), 0, 0, 16, 1, 3, 2, 4, kImageModeBitmap);
    FAIL() << "depth 4 accepted";
  } catch (const CException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("cannot make such a thing at this depth [4]."));
  }
}

TEST_F(MasksTest, FourPixelChequerBoardFromOriginOrNot) {
  std::vector<unsigned char> b(16, 0);
  Make4BitChequerBoard(b.data(), 6, 0, 14, 1, 16, 16, 1, true, kImageModeRGBColor);
  EXPECT_EQ(255, b[0]);  // x counts from 0
  EXPECT_EQ(204, b[4]);
  Make4BitChequerBoard(b.data(), 6, 0, 14, 1, 16, 16, 1, false, kImageModeRGBColor);
  EXPECT_EQ(204, b[0]);  // x = 6 has bit 2 set
  EXPECT_EQ(255, b[2]);  // x = 8
  // Lab: squares 4 wide and 8 tall on L; a and b neutral.
  std::vector<unsigned char> lab(2 * 9 * 4);
  Make4BitChequerBoard(lab.data(), 0, 0, 4, 9, 4, 36, 2, true, kImageModeLabColor);
  EXPECT_EQ(255, lab[0]);
  EXPECT_EQ(255, lab[4 * 7]);  // row 7 still the first square
  EXPECT_EQ(204, lab[4 * 8]);  // row 8 flips
  EXPECT_EQ(128, lab[36]);
}

}  // namespace

}  // namespace masks_test
