// Texels of OpenGL textures worked out by hand, and texture sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "display/DisplayTestSupport.h"
#include "display/OGLTexels.h"

using namespace displaytest;

namespace {

// Here i counts texels, not bytes, so texel 4 is bytes 16 to 19. memcpy reads them in the host's
// byte order without needing the vector's data to be aligned for a UInt32.
UInt32 Texel32(const std::vector<unsigned char>& b, size_t i) {
  UInt32 t;
  std::memcpy(&t, &b[4 * i], 4);
  return t;
}
UInt16 Texel16(const std::vector<unsigned char>& b, size_t i) {
  UInt16 t;
  std::memcpy(&t, &b[2 * i], 2);
  return t;
}

TEST(OGLTexelsTest, GreyAndRGBTexels) {
  auto grey = MakeTile(Planar(kImageModeGrayScale, 1, 1, 1));
  Set8(*grey, 0, 0, 0, 200);
  std::vector<unsigned char> out(8, 0xAA);
  ASSERT_TRUE(display::FlattenTileToAGPBuffer(out.data(), 8, grey.get(), false));
  // 0xC8 is 200 in each of the three colour bytes. The comparison covers the fourth byte too, so
  // the 0xAA fill there must have been replaced by zero.
  EXPECT_EQ(Texel32(out, 0), 0xC8C8C8u);
  ASSERT_TRUE(display::FlattenTileToAGPBuffer(out.data(), 8, grey.get(), true));
  // Five bits a component: 200 >> 3 = 25.
  EXPECT_EQ(Texel16(out, 0), 0x6739);  // 25 << 10 | 25 << 5 | 25

  // Planar and interleaved RGB tiles alike.
  for (bool interleaved : {false, true}) {
    auto rgb = MakeTile(interleaved ? Interleaved(kImageModeRGBColor, 3, 2, 2) : Planar(kImageModeRGBColor, 3, 2, 2));
    Set8(*rgb, 1, 1, 0, 255);
    Set8(*rgb, 1, 1, 1, 128);
    Set8(*rgb, 1, 1, 2, 0);
    // Rows 12 bytes apart: the stride is honoured.
    std::vector<unsigned char> buf(24, 0xAA);
    ASSERT_TRUE(display::FlattenTileToAGPBuffer(buf.data(), 12, rgb.get(), false));
    EXPECT_EQ(Texel32(buf, 4), 0xFF8000u);  // row 1 starts at texel 3, pixel 1 is texel 4
    EXPECT_EQ(Texel32(buf, 0), 0u);
    EXPECT_EQ(buf[8], 0xAA) << "the row's tail is left alone";
    // Two-byte texels at a stride of 6 again make three texels a row, so index 4 is still pixel 1
    // of row 1.
    std::vector<unsigned char> b16(12, 0xAA);
    ASSERT_TRUE(display::FlattenTileToAGPBuffer(b16.data(), 6, rgb.get(), true));
    EXPECT_EQ(Texel16(b16, 4), 0x7E00);  // 31 << 10 | 16 << 5
  }
  // A refused mode must return false before it writes anything, which the 0xAA fill shows.
  auto lab = MakeTile(Planar(kImageModeLabColor, 3, 1, 1));
  std::vector<unsigned char> untouched(4, 0xAA);
  EXPECT_FALSE(display::FlattenTileToAGPBuffer(untouched.data(), 4, lab.get(), false));
  EXPECT_EQ(untouched, std::vector<unsigned char>(4, 0xAA));
}

TEST(OGLTexelsTest, CMYKTexelsFollowTheScreensInkModel) {
  SPixelInfo s = Planar(kImageModeCMYKColor, 4, 1, 1);
  // With white at zero, 255 is full ink, and the three inks not set below stay at 0, no ink.
  s.whiteIsZero = true;
  auto cmyk = MakeTile(s);
  Set8(*cmyk, 0, 0, 0, 255);  // full cyan
  std::vector<unsigned char> out(4);
  ASSERT_TRUE(display::FlattenTileToAGPBuffer(out.data(), 4, cmyk.get(), false));
  EXPECT_EQ(Texel32(out, 0), RGB(34, 164, 234));
}

TEST(OGLTexelsTest, PowersOfTwoAreNotBelowTheSize) {
  EXPECT_EQ(display::GetClosestPowerOf2(0), 0);
  EXPECT_EQ(display::GetClosestPowerOf2(1), 1);
  EXPECT_EQ(display::GetClosestPowerOf2(255), 256);
  EXPECT_EQ(display::GetClosestPowerOf2(256), 256) << "a power of two stays";
  EXPECT_EQ(display::GetClosestPowerOf2(300), 512);
  // A negative size gives 0, as size zero does, not 1.
  EXPECT_EQ(display::GetClosestPowerOf2(-5), 0);
}

// Engines a and b differ in mode and channel count but share 4 x 4 bounds, so they count as equal;
// c is one pixel wider and differs. Two null engines are equal, while an engine and null differ.
TEST(OGLTexelsTest, EnginesDifferByTheirBounds) {
  TestEngine a(Planar(kImageModeRGBColor, 3, 4, 4));
  TestEngine b(Planar(kImageModeGrayScale, 1, 4, 4));
  TestEngine c(Planar(kImageModeRGBColor, 3, 5, 4));
  EXPECT_FALSE(display::PixelEnginesDiffer(nullptr, nullptr));
  EXPECT_TRUE(display::PixelEnginesDiffer(&a, nullptr));
  EXPECT_FALSE(display::PixelEnginesDiffer(&a, &b));
  EXPECT_TRUE(display::PixelEnginesDiffer(&a, &c));
}

}  // namespace
