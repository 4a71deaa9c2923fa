// The canvas of the page-item image: pixel descriptions, snapping, canvas
// sizing with effect margins, and the frame insets and effect margins the
// canvas relies on.  Expected values are worked out by hand in comments.

#include <gtest/gtest.h>

#include <cmath>

#include "PageEngineFixture.h"
#include "effects/CLayerEffectsCollection.h"
#include "module/styles/CEffectSettings.h"

using namespace moduletest;

namespace {

TEST_F(PageEngineTest, PixelInfoByMode) {
  auto e = MakeEngine(144);
  // 10 x 20 points at 144 dpi: 20 rows of 40 pixels.
  const CRect rect(5, 7, 15, 27);
  const struct {
    PixelMode mode;
    SInt32 lo, hi, col, plane, row;
    bool whiteIsZero;
  } cases[] = {
      {kImageModeRGBColor, 0, 2, 3, 1, 120, false},
      {kImageModeCMYKColor, 0, 3, 4, 1, 160, true},
      {kImageModeGrayScale, 0, 0, 1, 800, 40, true},
  };
  for (const auto& c : cases) {
    SPixelInfo s;
    e->CreatePixelInfo(rect, s, c.mode, 0);
    EXPECT_EQ(144, s.dpi);
    EXPECT_EQ(40, s.width()) << c.mode;
    EXPECT_EQ(20, s.height()) << c.mode;
    EXPECT_EQ(c.lo, s.loPlane) << c.mode;
    EXPECT_EQ(c.hi, s.hiPlane) << c.mode;
    EXPECT_EQ(c.col, s.colBytes) << c.mode;
    EXPECT_EQ(c.plane, s.planeBytes) << c.mode;
    EXPECT_EQ(c.row, s.rowBytes) << c.mode;
    EXPECT_EQ(c.whiteIsZero, s.whiteIsZero) << c.mode;
    EXPECT_EQ(c.mode, s.mode);
  }
  // Another mode keeps planes, strides and mode, but size and row stride
  // are set (2 column bytes x 40).
  SPixelInfo lab;
  lab.loPlane = 0;
  lab.hiPlane = 2;
  lab.colBytes = 2;
  lab.planeBytes = 77;
  lab.mode = kImageModeGrayScale;
  e->CreatePixelInfo(rect, lab, kImageModeLabColor, 0);
  EXPECT_EQ(kImageModeGrayScale, lab.mode);
  EXPECT_EQ(77, lab.planeBytes);
  EXPECT_EQ(80, lab.rowBytes);
  EXPECT_EQ(40, lab.width());
  // Mode 0 and resolution 0 are the engine's (RGB, 144 dpi); a hairline is
  // at least one pixel.
  SPixelInfo hair;
  e->CreatePixelInfo(CRect(0, 0, 0.1, 30), hair, kImageModeDefault, 72);
  EXPECT_EQ(72, hair.dpi);
  EXPECT_EQ(kImageModeRGBColor, hair.mode);
  EXPECT_EQ(1, hair.height());
  EXPECT_EQ(30, hair.width());
}

TEST_F(PageEngineTest, SnapsRectanglesToTheAntiAliasScale) {
  auto e = MakeEngine();
  CRect r(0, 0, 5, 10.3);
  e->OptimizeRectForAntiAliasScale(r);
  EXPECT_EQ(CRect(0, 0, 5, 10.3), r);
  // 10.3 x 1.25 = 12.875, rounded 13 units of 0.8: 10.4 points.
  e->SetAntiAliasScale(1.25);
  e->OptimizeRectForAntiAliasScale(r);
  EXPECT_NEAR(10.4, r.Width(), 1e-12);
  EXPECT_NEAR(4.8, r.Height(), 1e-12);  // 6.25 rounded 6 units
  EXPECT_EQ(0, r.left);
}

TEST_F(PageEngineTest, CanvasOfNoItemsIsEmpty) {
  auto e = MakeEngine();
  EXPECT_TRUE(e->AdjustCanvas(false).IsNull());
  const CLayerID layer = e->AddLayer(new CPageItemWatcher(kPosterLine), nullptr);
  ASSERT_TRUE(layer.Valid());
  const SInt32 w = e->width(), h = e->height();
  // The line's box goes away: nothing is placed and the canvas stays.
  live.Doc().RemoveItem(kPosterLine);
  EXPECT_TRUE(e->AdjustCanvas(false).IsNull());
  EXPECT_EQ(w, e->width());
  EXPECT_EQ(h, e->height());
}

TEST_F(PageEngineTest, CanvasStartsFromTheFirstItem) {
  // Both boxes above and left of the page origin.
  live.Doc().AddItem(testdocs::Box(40, ItemKind::Picture, RectD{-60, -80, -20, -30}, Paint{kColorBlack, 1}), 1);
  live.Doc().AddItem(testdocs::Box(41, ItemKind::Picture, RectD{-50, -70, -35, -10}, Paint{kColorBlack, 1}), 1);
  auto e = MakeEngine(144);
  ASSERT_TRUE(e->AddLayer(new CPageItemWatcher(40), nullptr).Valid());
  ASSERT_TRUE(e->AddLayer(new CPageItemWatcher(41), nullptr).Valid());
  const CRect a = CPageItem(40).GetClippingBoundingBox(false);
  const CRect b = CPageItem(41).GetClippingBoundingBox(false);
  const double top = std::min(a.top, b.top), left = std::min(a.left, b.left);
  const double bottom = std::max(a.bottom, b.bottom), right = std::max(a.right, b.right);
  ASSERT_LT(bottom, 0);
  ASSERT_LT(right, 0);
  const CRect canvas = e->AdjustCanvas(false);
  EXPECT_EQ(CRect(0, 0, std::round((bottom - top) * 2), std::round((right - left) * 2)), canvas);
  EXPECT_EQ(SInt32(canvas.right), e->width());
  EXPECT_EQ(SInt32(canvas.bottom), e->height());
  // Each layer at its box's place.
  for (SInt32 i = 0; i < e->GetEntryCount(); ++i) {
    CPageItemEntry* entry = e->GetPageEntryByIndex(i);
    const CRect box = entry->GetPageItem()->GetClippingBoundingBox(false);
    const CRect bounds = entry->GetLayerBounds();
    EXPECT_EQ(std::round((box.left - left) * 2), bounds.left);
    EXPECT_EQ(std::round((box.top - top) * 2), bounds.top);
    EXPECT_EQ(bounds.left, e->GetLayerBounds(entry->GetLayerID()).left);
    EXPECT_EQ(bounds.top, e->GetLayerBounds(entry->GetLayerID()).top);
  }
}

// Effect settings with an outer shadow.
CEffectSettings ShadowSettings(double angle, double blur, double distance) {
  CLayerEffectsCollection* set = new CLayerEffectsCollection();
  set->EnableOuterShadow(true);
  set->SetOuterShadowAngle(angle);
  CEffectSettings s;
  s.SetLayerEffects(*set);
  set->Release();
  s.SetOuterShadowBlur(blur);
  s.SetOuterShadowDistance(distance);
  return s;
}

TEST_F(PageEngineTest, EffectsMargins) {
  auto e = MakeEngine();
  // Blur 4, distance 10.  At 90 degrees: dx = trunc(-cos 90 x 10) = 0,
  // dy = 10: top 4 - 10 (below 0, so 0), left 4, bottom 14, right 4.  At 0
  // degrees: dx = -10, dy = 0: top 4, left 14, bottom 4, right -6 (0).
  CEffectSettings ninety = ShadowSettings(90, 4, 10);
  EXPECT_EQ(CRect(0, 4, 14, 4), e->GetEffectsMargin(&ninety));
  CEffectSettings zero = ShadowSettings(0, 4, 10);
  EXPECT_EQ(CRect(4, 14, 4, 0), e->GetEffectsMargin(&zero));
  EXPECT_EQ(CRect(), e->GetEffectsMargin(nullptr));
  // Inner effects and a bevel of style 2 add nothing; an outer glow its blur.
  CLayerEffectsCollection* set = new CLayerEffectsCollection();
  set->EnableInnerShadow(true);
  set->EnableInnerGlow(true);
  set->EnableBevel(true);
  set->SetBevelStyle(TBevelStyle(2));
  CEffectSettings inner;
  inner.SetLayerEffects(*set);
  inner.SetBevelBlur(9);
  EXPECT_EQ(CRect(), e->GetEffectsMargin(&inner));
  set->EnableOuterGlow(true);
  inner.SetLayerEffects(*set);
  inner.SetOuterGlowBlur(6);
  EXPECT_EQ(CRect(6, 6, 6, 6), e->GetEffectsMargin(&inner));
  set->Release();
}

TEST_F(PageEngineTest, OptimizeCanvasMakesRoomForEffects) {
  auto e = MakeEngine();
  const CLayerID layer = e->AddLayer(new CPageItemWatcher(kPosterLine), nullptr);
  ASSERT_TRUE(layer.Valid());
  e->Find(layer)->SetEffects(new CEffectSettings(ShadowSettings(90, 4, 10)));
  e->SetMinCanvasMargin(2.9);  // truncated: 2
  EXPECT_EQ(2, e->GetMinCanvasMargin());
  e->OptimizeCanvas();
  // One item: the margin is the larger of 2 and the shadow's reach.
  EXPECT_EQ(CRect(2, 4, 14, 4), e->GetCanvasMargin());
  // The item's clipping box moved out to whole pixels (points at 72 dpi).
  const CRect raw = CPageItem(kPosterLine).GetClippingBoundingBox(false);
  const CRect box = e->GetItemPixelBox(CPageItem(kPosterLine));
  EXPECT_EQ(std::floor(raw.left), box.left);
  EXPECT_EQ(std::floor(raw.top), box.top);
  EXPECT_EQ(std::ceil(raw.right), box.right);
  EXPECT_EQ(std::ceil(raw.bottom), box.bottom);
  EXPECT_EQ(box.Width() + 8, e->width());
  EXPECT_EQ(box.Height() + 16, e->height());
  // The item's pixels begin at (4, 2); its layer, the bottom one, is the
  // canvas.
  EXPECT_EQ(4, e->Find(layer)->GetLayerBounds().left);
  EXPECT_EQ(2, e->Find(layer)->GetLayerBounds().top);
  EXPECT_EQ(4, e->Find(layer)->GetContentLeft());
  EXPECT_EQ(2, e->Find(layer)->GetContentTop());
  EXPECT_EQ(CRect(0, 0, e->height(), e->width()), e->GetLayerBounds(layer));
}

// The bottom layer takes the canvas's size: it is the canvas's rectangle,
// at its corner, and the other layers lie inside the canvas, however often
// the canvas's margins change and whichever layer is at the bottom; the
// items' pixels stay where the items lie.  The composite after the changes
// is that of an image built at once with the last margins and stacking
// (its layers placed once, from their items).
TEST_F(PageEngineTest, TheBottomLayerIsTheCanvasAndKeepsItsItemInPlace) {
  // Each step: the sky's effects, and whether the line is put at the bottom.
  struct Step {
    CEffectSettings effects;
    bool lineAtBottom;
  };
  auto build = [&](const std::vector<Step>& steps) {
    auto e = MakeEngine();
    const CLayerID sky = e->AddLayer(new CPageItemWatcher(kPosterPicture), nullptr);
    const CLayerID line = e->AddLayer(new CPageItemWatcher(kPosterLine), nullptr);
    EXPECT_TRUE(sky.Valid() && line.Valid());
    e->SetMinCanvasMargin(1);
    for (const Step& s : steps) {
      e->Sort();
      e->StackLayers();
      if (s.lineAtBottom) e->MoveLayerToBottom(line);
      e->Find(sky)->SetEffects(new CEffectSettings(s.effects));
      e->OptimizeCanvas();
    }
    return e;
  };
  // A shadow below, then to the left and far below, then none; the line
  // put at the bottom under a shadow above, and back on top.
  const std::vector<Step> steps = {{ShadowSettings(90, 4, 10), false}, {ShadowSettings(0, 6, 30), false},
                                   {ShadowSettings(270, 2, 40), false}, {CEffectSettings(), false},
                                   {ShadowSettings(270, 3, 20), true},  {ShadowSettings(180, 5, 25), true},
                                   {CEffectSettings(), false}};
  for (size_t n = 1; n <= steps.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<Step> some(steps.begin(), steps.begin() + SInt32(n));
    auto changed = build(some);
    auto once = build({some.back()});
    ASSERT_EQ(changed->width(), once->width());
    ASSERT_EQ(changed->height(), once->height());
    const CRect canvas(0, 0, changed->height(), changed->width());
    ASSERT_EQ(changed->GetLayerCount(), 2);
    EXPECT_EQ(canvas, changed->GetLayerBounds(changed->GetLayerID(0)));
    const CRect top = changed->GetLayerBounds(changed->GetLayerID(1));
    EXPECT_GE(top.left, 0);
    EXPECT_GE(top.top, 0);
    EXPECT_LE(top.right, canvas.right);
    EXPECT_LE(top.bottom, canvas.bottom);
    // Where the bottom item's pixels begin is where its box lies.
    const CPageItemEntry* bottom = changed->Find(changed->GetLayerID(0));
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->GetLayerBounds().left, bottom->GetContentLeft());
    EXPECT_EQ(bottom->GetLayerBounds().top, bottom->GetContentTop());
    EXPECT_TRUE(Samples(*changed) == Samples(*once));
  }
}

TEST_F(PageEngineTest, FrameInsetsForMattes) {
  auto e = MakeEngine();
  e->SetAntiAliasScale(2);
  // Anti-alias scale 2: a weight w >= 2 is inset by w - 2, a smaller one by
  // w - w / 2.
  const struct {
    double weight;
    double inset;
  } cases[] = {{3, 1}, {2, 0}, {0.5, 0.25}, {0, 0}};
  for (const auto& c : cases) {
    ItemOf(kPosterPanel).frame.width = c.weight;
    EXPECT_DOUBLE_EQ(c.inset, e->GetFrameInsetForMatte(CPageItem(kPosterPanel), true)) << c.weight;
    EXPECT_DOUBLE_EQ(c.weight, e->GetFrameInsetForMatte(CPageItem(kPosterPanel), false)) << c.weight;
  }
  EXPECT_EQ(0, e->GetFrameInsetForMatte(CPageItem(kPosterLine), false));
  e->SetIncludeFrames(false);
  EXPECT_EQ(0, e->GetFrameInsetForMatte(CPageItem(kPosterPanel), false));
}

}  // namespace
