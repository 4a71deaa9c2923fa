// Platform bitmaps over display memory and the grey bitmap of adorners.
#include <gtest/gtest.h>

#include <cstring>

#include "display/PlatformBitMaps.h"
#include "foundation/MemoryServices.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cg.h"

namespace {

PixMap XRGBMap(SInt32 width, SInt32 height, unsigned char fill) {
  PixMap pm;
  std::memset(static_cast<void*>(&pm), 0, sizeof pm);
  pm.baseAddr = reinterpret_cast<Ptr>(mem::alloc(4 * width * height));
  std::memset(pm.baseAddr, fill, size_t(4 * width * height));
  pm.rowBytes = static_cast<SInt16>(UInt16(4 * width) | 0x8000);
  pm.bounds = Rect{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
  pm.pixelType = RGBDirect;
  pm.pixelSize = 32;
  pm.cmpCount = 3;
  pm.cmpSize = 8;
  return pm;
}

TEST(PlatformBitMapTest, ImageOverDisplayPixels) {
  tbtest::Reset();
  PixMap pm = XRGBMap(300, 200, 0);
  // One pixel X, R, G, B = 0, 0x11, 0x22, 0x33.
  unsigned char* p = reinterpret_cast<unsigned char*>(pm.baseAddr);
  p[1] = 0x11;
  p[2] = 0x22;
  p[3] = 0x33;
  display::IDisplayBitMap* bitmap = display::CreatePlatformBitMap(pm);
  CRect r;
  bitmap->GetBounds(r);
  EXPECT_EQ(r, CRect(0, 0, 200, 300));
  // The flag bit is not part of the row bytes.
  EXPECT_EQ(bitmap->GetRowBytes(), 1200);
  EXPECT_EQ(bitmap->Size(), 1200 * 200);
  const std::vector<UInt8> rgba = tbtest::CGImageRGBA(bitmap->GetSystemImageRef());
  ASSERT_GE(rgba.size(), 4u);
  EXPECT_EQ(rgba[0], 0x11);
  EXPECT_EQ(rgba[1], 0x22);
  EXPECT_EQ(rgba[2], 0x33);
  EXPECT_EQ(rgba[3], 0xFF);
  // A second Init changes nothing (its memory stays the caller's).
  auto* quartz = static_cast<display::QuartzPlatformBitMap*>(bitmap);
  CGImageRef before = quartz->GetSystemImageRef();
  PixMap other = XRGBMap(5, 5, 7);
  quartz->Init(other);
  EXPECT_EQ(quartz->GetSystemImageRef(), before);
  EXPECT_EQ(quartz->GetBitMap()->baseAddr, pm.baseAddr);
  mem::free(other.baseAddr);
  EXPECT_EQ(bitmap->AddRef(), 2);
  EXPECT_EQ(bitmap->Release(), 1);
  EXPECT_EQ(bitmap->Release(), 0);  // frees the pixels (the sanitizer sees a leak otherwise)
}

TEST(PlatformBitMapTest, GreyBitmapIsMidGreyWithSixteenByteRows) {
  display::IDisplayBitMap* grey = display::CreateGrayscalePlatformBitMap(CRect(0, 0, 3, 10));
  EXPECT_EQ(grey->GetRowBytes(), 16);
  CRect r;
  grey->GetBounds(r);
  EXPECT_EQ(r, CRect(0, 0, 3, 10));
  const std::vector<UInt8> bytes = tbtest::CGImageProviderBytes(grey->GetSystemImageRef());
  ASSERT_EQ(bytes.size(), 48u);
  for (UInt8 b : bytes) EXPECT_EQ(b, 128);
  EXPECT_EQ(grey->Release(), 0);
}

TEST(PlatformBitMapTest, NoImageAnswersZeros) {
  PixMap pm = XRGBMap(1, 1, 0);
  pm.bounds = Rect{0, 0, 0, 0};  // an empty image cannot be made
  display::IDisplayBitMap* bitmap = display::CreatePlatformBitMap(pm);
  EXPECT_EQ(bitmap->GetSystemImageRef(), nullptr);
  EXPECT_EQ(bitmap->Size(), 0);
  EXPECT_EQ(bitmap->GetRowBytes(), 0);
  CRect r(1, 1, 1, 1);
  bitmap->GetBounds(r);
  EXPECT_EQ(r, CRect(0, 0, 0, 0));
  bitmap->Release();  // still frees the memory it was handed
}

}  // namespace
