// A font without height (the test knob for a damaged font): its metrics
// answer no ascent, descent or leading while its glyphs keep their widths,
// and text set in it still measures and draws.
#include <gtest/gtest.h>

#include <string>

#include "common/GraphicsWorld.h"
#include "toolbox/Appearance.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

using testsupport::World;

class FontMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// A font number no family has: it draws with the application font (DejaVu
// Sans, number 3), so its widths are those of that family.
constexpr SInt16 kDamaged = 77;

TEST_F(FontMetricsTest, AFontWithoutHeightKeepsItsWidths) {
  World w(32, Rect{0, 0, 40, 200});
  TextSize(12);
  TextFont(kFontIDSans);
  FontInfo sans{};
  GetFontInfo(&sans);
  ASSERT_GT(sans.ascent + sans.descent, 0);
  const SInt16 sansWidth = TextWidth("Hello", 0, 5);
  ASSERT_GT(sansWidth, 0);

  // Before the knob the unknown number measures as the application font.
  TextFont(kDamaged);
  FontInfo before{};
  GetFontInfo(&before);
  EXPECT_EQ(before.ascent, sans.ascent);
  EXPECT_EQ(before.descent, sans.descent);

  tbtest::SetFontWithoutHeight(kDamaged);
  FontInfo flat{};
  GetFontInfo(&flat);
  EXPECT_EQ(flat.ascent, 0);
  EXPECT_EQ(flat.descent, 0);
  EXPECT_EQ(flat.leading, 0);
  EXPECT_EQ(flat.widMax, sans.widMax);
  EXPECT_EQ(TextWidth("Hello", 0, 5), sansWidth);
  FMetricRec metrics{};
  FontMetrics(&metrics);
  EXPECT_EQ(metrics.ascent, 0);
  EXPECT_EQ(metrics.descent, 0);
  EXPECT_EQ(metrics.widMax, Fixed(sans.widMax) * 65536);

  // The Appearance measure: as wide as the text, no height; the text box
  // draws without looping on its zero line height.
  CFStringRef text = CFStringCreateWithCString(nullptr, "Hello", kCFStringEncodingMacRoman);
  Point bounds{0, 0};
  SInt16 baseline = -1;
  ASSERT_EQ(GetThemeTextDimensions(text, kThemeCurrentPortFont, kThemeStateActive, false, &bounds, &baseline),
            noErr);
  EXPECT_EQ(bounds.h, sansWidth);
  EXPECT_EQ(bounds.v, 0);
  EXPECT_EQ(baseline, 0);
  const Rect box{5, 5, 35, 195};
  EXPECT_EQ(DrawThemeTextBox(text, kThemeCurrentPortFont, kThemeStateActive, true, &box, -2, nullptr), noErr);
  CFRelease(text);

  // Other fonts are not touched, and a reset brings the height back.
  TextFont(kFontIDSans);
  FontInfo still{};
  GetFontInfo(&still);
  EXPECT_EQ(still.ascent, sans.ascent);
  tbtest::Reset();
  TextFont(kDamaged);
  FontInfo back{};
  GetFontInfo(&back);
  EXPECT_EQ(back.ascent, sans.ascent);
  EXPECT_EQ(back.descent, sans.descent);
}

}  // namespace
