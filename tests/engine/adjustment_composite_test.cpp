// Adjustment, fill, shape and photo-filter layers keep settings but change
// no pixels: compositing an image with one layer of every kind above it
// gives the same tile as without them.
#include <gtest/gtest.h>

#include <vector>

#include "compositing/RenderTestSupport.h"
#include "engine/CFillLayer.h"

using namespace rendertest;

namespace {

// Renders the image through a tile and returns the pixel bytes followed by the opacity bytes, so
// one vector comparison covers both. The rectangle gives top, left, bottom, right, hence 8 rows of
// 16 pixels.
std::vector<unsigned char> Composite(const CImageEngine& e) {
  auto t = Tile(e, CRect(0, 0, 8, 16));
  e.GetTile(t.get());
  std::vector<unsigned char> out(t->buffer(), t->buffer() + t->bytes());
  // Opacity rows are read through their own row stride, so bytes beyond the 16 pixels of a row
  // stay out of the comparison.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) out.push_back(t->opacityMap()[y * t->getOpacityMapRowbytes() + x]);
  return out;
}

TEST(AdjustmentComposite, EveryKindLeavesThePixelsBelow) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 16, 8);
  // Colours peak at 60 + 135 + 35 = 230, so no byte wraps, and opacity climbs from 0 to 240 across
  // the row.
  TestLayer* base = AddLayer(
      e, CRect(0, 0, 8, 16), [](int p, int x, int y) { return (unsigned char)(30 * p + 9 * x + 5 * y); },
      [](int x, int) { return (unsigned char)(x * 16); });
  const std::vector<unsigned char> before = Composite(e);

  const CLayerID after = base->GetLayerID();
  CLayerID id;
  ASSERT_EQ(kIENoError, e.AddLevelsLayer(after, id));
  levelRecordArray levels;
  // Far from neutral: applying this record would visibly change the pixels.
  levels.records[0] = levelRecord{30, 200, 10, 240, 160};
  e.SetLayerLevels(id, &levels);
  ASSERT_EQ(kIENoError, e.AddCurveLayer(after, id));
  ASSERT_EQ(kIENoError, e.AddBrightnessContrastLayer(after, id, 40, 50));
  ASSERT_EQ(kIENoError, e.AddColorBalanceLayer(after, id));
  ASSERT_EQ(kIENoError, e.AddHueLayer(after, id));
  CHueSettings hue;
  hue.SetMaster(90, 40, 20);
  e.SetLayerHueSaturationAdjustment(id, hue);
  ASSERT_EQ(kIENoError, e.AddColorMixingLayer(after, id));
  ASSERT_EQ(kIENoError, e.AddSelectiveColorLayer(after, id));
  ASSERT_EQ(kIENoError, e.AddThreshholdLayer(after, id, 100));
  ASSERT_EQ(kIENoError, e.AddInvertLayer(after, id));
  ASSERT_EQ(kIENoError, e.AddPosterizeLayer(after, id, 3));
  ASSERT_EQ(kIENoError, e.AddSolidColorLayer(after, id, Ink(65535, 0, 0, 0, kDisplayRGBColorMode)));
  auto* pattern = new CPatternAdjustmentLayer(&e);
  pattern->Show();
  e.AppendLayer(pattern);
  auto* gradient = new CGradientAdjustmentLayer(&e);
  gradient->Show();
  e.AppendLayer(gradient);
  auto* filter = new CPhotoFilterAdjustmentLayer(&e);
  filter->Show();
  e.AppendLayer(filter);
  // The base, eleven layers from the factories and three appended by hand make 15; a missing layer
  // would weaken the comparison that follows.
  ASSERT_EQ(15, e.GetLayerCount());

  EXPECT_EQ(before, Composite(e));
}

}  // namespace
