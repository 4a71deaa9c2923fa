// A pattern tiled over an area of planar rows: the pattern's row and column
// start at the area's top and left modulo its size and wrap round; only a
// pattern of the destination's mode is copied, the other known modes are
// passed over, and a grey destination refuses the rest.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"
#include "engine/CFillLayer.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

using enginetest::PlanarInfo;

namespace {

class PatternCopyTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// A pattern of `planes` planes, 3 wide and 2 high: sample (p, x, y) is
// 60 p + 10 y + x.
std::unique_ptr<CTile> Pattern(PixelMode mode, SInt32 planes) {
  auto tile = std::make_unique<CTile>(PlanarInfo(mode, planes, 3, 2), nullptr);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        tile->buffer()[p * tile->planeBytes() + y * tile->rowBytes() + x] = static_cast<unsigned char>(60 * p + 10 * y + x);
  return tile;
}

TEST_F(PatternCopyTest, EachModeTilesItsPlanesFromTheAreasCorner) {
  struct Case {
    PixelMode mode;
    SInt32 planes;
  };
  for (const Case& c : {Case{kImageModeRGBColor, 3}, Case{kImageModeCMYKColor, 4}, Case{kImageModeGrayScale, 1}}) {
    SCOPED_TRACE(int(c.mode));
    const auto pattern = Pattern(c.mode, c.planes);
    // Rows 5 to 8, columns 7 to 13 (also the area above and left of the
    // origin, where the modulo counts from 0 upward).
    for (const LongRect& area : {LongRect(5, 7, 9, 14), LongRect(-3, -4, 1, 2)}) {
      const SInt32 rows = area.bottom - area.top, cols = area.right - area.left;
      const SInt32 rowBytes = 16, planeBytes = rowBytes * rows;
      std::vector<unsigned char> out(size_t(planeBytes * (c.planes + 1)), 7);
      CPatternAdjustmentLayer::CopyPatternTile(area, out.data(), rowBytes, planeBytes, nullptr, pattern.get(), c.mode);
      for (int p = 0; p <= c.planes; ++p)
        for (int r = 0; r < rows; ++r)
          for (int x = 0; x < rowBytes; ++x) {
            const int sy = ((area.top + r) % 2 + 2) % 2, sx = ((area.left + x) % 3 + 3) % 3;
            const int want = (p < c.planes && x < cols) ? 60 * p + 10 * sy + sx : 7;
            ASSERT_EQ(want, out[size_t(p * planeBytes + r * rowBytes + x)]) << p << " " << x << "," << r;
          }
    }
  }
}

TEST_F(PatternCopyTest, OtherModesArePassedOverOrRefused) {
  const LongRect area(0, 0, 2, 3);
  std::vector<unsigned char> out(64, 7);
  auto untouched = [&] {
    for (unsigned char b : out)
      if (b != 7) return false;
    return true;
  };
  // An RGB destination passes over grey, indexed, CMYK, multitone and Lab
  // patterns, and (after a debug line) any other.
  for (PixelMode m : {kImageModeGrayScale, kImageModeIndexedColor, kImageModeCMYKColor, kImageModeMultitone,
                      kImageModeLabColor, kImageModeMultichannel}) {
    const auto pattern = Pattern(m, 1);
    CPatternAdjustmentLayer::CopyPatternTile(area, out.data(), 16, 32, nullptr, pattern.get(), kImageModeRGBColor);
    EXPECT_TRUE(untouched()) << int(m);
    CPatternAdjustmentLayer::CopyPatternTile(area, out.data(), 16, 32, nullptr, pattern.get(), kImageModeCMYKColor);
    EXPECT_TRUE(untouched()) << int(m);
  }
  // A grey destination passes over indexed, RGB, CMYK, multitone and Lab,
  // and refuses the rest.
  for (PixelMode m : {kImageModeIndexedColor, kImageModeRGBColor, kImageModeCMYKColor, kImageModeMultitone,
                      kImageModeLabColor}) {
    const auto pattern = Pattern(m, 1);
    CPatternAdjustmentLayer::CopyPatternTile(area, out.data(), 16, 32, nullptr, pattern.get(), kImageModeGrayScale);
    EXPECT_TRUE(untouched()) << int(m);
  }
  const auto multichannel = Pattern(kImageModeMultichannel, 1);
  EXPECT_EQ("CopyPatternTile:Pattern mode not handled", enginetest::ThrownText([&] {
              CPatternAdjustmentLayer::CopyPatternTile(area, out.data(), 16, 32, nullptr, multichannel.get(),
                                                       kImageModeGrayScale);
            }));
  // Other destinations copy nothing; neither does a missing pattern.
  const auto lab = Pattern(kImageModeLabColor, 3);
  CPatternAdjustmentLayer::CopyPatternTile(area, out.data(), 16, 32, nullptr, lab.get(), kImageModeLabColor);
  CPatternAdjustmentLayer::CopyPatternTile(area, out.data(), 16, 32, nullptr, nullptr, kImageModeRGBColor);
  EXPECT_TRUE(untouched());
}

}  // namespace
