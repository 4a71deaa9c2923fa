// CopyBits of the QuickDraw stand-in scaled by odd ratios: destination
// column i of a w-wide destination takes source column floor(i x sw / dw)
// (rows alike), worked out here for every pixel of every ratio.

#include <gtest/gtest.h>

#include "common/GraphicsWorld.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"

namespace {

using testsupport::World;

TEST(CopyBitsScalingTest, EveryDestinationPixelTakesTheSourcePixelItsPositionMapsOnto) {
  struct Ratio {
    SInt16 sw, sh, dw, dh;
  } ratios[] = {{7, 5, 3, 2}, {3, 2, 7, 5}, {13, 11, 17, 4}, {100, 3, 37, 9}, {5, 5, 5, 5}, {1, 1, 9, 3},
                {64, 48, 129, 97}};
  for (const Ratio& r : ratios) {
    World src(32, Rect{0, 0, r.sh, r.sw}, nullptr, 0, false);
    World dst(32, Rect{0, 0, r.dh, r.dw}, nullptr, 0, false);
    ASSERT_TRUE(src.ok());
    ASSERT_TRUE(dst.ok());
    // Source pixels carry an alpha byte of 0x12; what CopyBits writes is opaque.
    for (int y = 0; y < r.sh; ++y)
      for (int x = 0; x < r.sw; ++x) src.setRGB(x, y, UInt32(x * 0x010203 + y * 0x300000 + 7) & 0xFFFFFF, 0x12);
    // Where the alpha byte lies: the one byte of a pixel that is 0x12 in a
    // black pixel.
    src.setRGB(0, 0, 0x000000, 0x12);
    int alphaAt = -1;
    for (int i = 0; i < 4; ++i)
      if (src.row(0)[i] == 0x12) alphaAt = i;
    ASSERT_GE(alphaAt, 0);
    const Rect s{0, 0, r.sh, r.sw}, d{0, 0, r.dh, r.dw};
    dst.Use();
    CopyBits(src.bits(), dst.bits(), &s, &d, srcCopy, nullptr);
    for (int y = 0; y < r.dh; ++y)
      for (int x = 0; x < r.dw; ++x) {
        const int sx = x * r.sw / r.dw, sy = y * r.sh / r.dh;
        ASSERT_EQ(dst.rgb(x, y), src.rgb(sx, sy)) << r.sw << "->" << r.dw << " at " << x << "," << y;
        ASSERT_EQ(dst.row(y)[4 * x + alphaAt], 0xFF) << r.sw << "->" << r.dw << " at " << x << "," << y;
      }
  }
}

}  // namespace
