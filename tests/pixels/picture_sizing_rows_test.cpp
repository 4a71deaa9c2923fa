// The picture reserve of 1-bit images: rows are counted at the row bytes
// the 1-bit pixel record declares, ((width + 31) >> 3) rounded down to a
// multiple of 4, never fewer.
#include <gtest/gtest.h>

#include "pixels/CPixelInfo.h"
#include "pixels/PictureSizing.h"

namespace {

CPixelInfo Bitmap(SInt32 width, SInt32 height) {
  SPixelInfo s;
  s.bounds = CRect(0, 0, height, width);
  s.loPlane = 0;
  s.hiPlane = 0;
  s.colBytes = 1;
  s.rowBytes = width;
  s.planeBytes = 1;
  s.mode = kImageModeBitmap;
  s.whiteIsZero = false;
  return CPixelInfo(s);
}

TEST(PictureSizingRows, OneBitRowsTakeTheirDeclaredRowBytes) {
  struct Case {
    SInt32 width;
    // Declared row bytes by hand, and the worst PackBits row with its
    // one-byte count: D + ceil(D / 127) + 1.
    SInt32 packedRow;
  };
  const Case cases[] = {
      {1, 4 + 1 + 1},    // declared 4 (a 2-byte reckoning would fall short)
      {17, 4 + 1 + 1},   // declared 4, not 2
      {33, 8 + 1 + 1},   // declared 8, not 6
      {100, 16 + 1 + 1}, // declared 16, not 14
      {129, 20 + 1 + 1}, // declared 20, not 18
  };
  for (const Case& c : cases) {
    const CPixelInfo info = Bitmap(c.width, 3);
    ASSERT_EQ(1, info.depth());
    // A colour table (one channel shown) and 256 bytes of header.
    EXPECT_EQ(3 * c.packedRow + 256 + 2056, pixels::GetMemRequiredForPictureHandle(info, 32, false, -1))
        << "width " << c.width;
  }
}

}  // namespace
