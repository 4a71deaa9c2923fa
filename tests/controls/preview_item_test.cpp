// The preview item over a recording preview drawer: scale and offset
// arithmetic, zoom steps, the pan, zoom-click and marquee gestures with the
// messages they send, autoscroll and the marquee's animation.  Expected
// scales and offsets are worked out by hand from the item's rules; the
// item's bounds are (top 10, left 10, bottom 168, right 218), 208 by 158,
// and the image is 400 by 300.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ItemsFixture.h"
#include "dialogs/CPreviewItem.h"
#include "foundation/LPeriodical.h"
#include "toolbox/Events.h"
#include "toolbox/OSUtils.h"

namespace {

// Records what the item asks of it.
class FakeDrawer : public IPreviewDrawer {
public:
  bool IsValid() const override { return valid; }
  void GetBoundsRect(CRect& r) const override { r = image; }
  void Draw(CDrawer&, const CRect& content, const CRegion& clip) const override {
    calls.push_back("Draw");
    drawnContent = content;
    clip.GetBoundsRect(drawnClip);
  }
  void DirectDraw(CDrawer&, const CRect& content, const CRect& bounds) const override {
    calls.push_back("DirectDraw");
    drawnContent = content;
    drawnClip = bounds;
  }
  void SetScale(double s) const override { scales.push_back(s); }
  void SetBackgroundColor(const CRGBColor&) const override {}
  void SetDirty() const override { calls.push_back("SetDirty"); }
  bool GetAsynchronousState() const override { return asynchronous; }
  bool DrawsDirect() const override { return direct; }
  bool CanDrawFocusRect() const override { return focus; }
  void DrawFocusRect(const CRect& r) const override { focusRects.push_back(r); }
  void Stop() const override { calls.push_back("Stop"); }
  void Detach() const override { calls.push_back("Detach"); }
  void BeginDrag(const CPoint&) const override { calls.push_back("BeginDrag"); }
  void EndDrag() const override { calls.push_back("EndDrag"); }
  void BeginZoomDrag(const CPoint&) const override { calls.push_back("BeginZoomDrag"); }
  void EndZoomDrag() const override { calls.push_back("EndZoomDrag"); }

  CRect image{0, 0, 300, 400};
  bool valid = true;
  bool asynchronous = false;
  bool direct = false;
  bool focus = false;
  mutable std::vector<std::string> calls;
  mutable std::vector<double> scales;
  mutable std::vector<CRect> focusRects;
  mutable CRect drawnContent;
  mutable CRect drawnClip;
};

// Records messages, with the scale of 111008 and the offset of 111009.
class Messages : public LListener {
public:
  void ListenToMessage(SInt32 message, void* parameter) override {
    codes.push_back(message);
    if (message == kPreviewScaleMessage) scales.push_back(*static_cast<double*>(parameter));
    if (message == kPreviewOffsetMessage) offsets.push_back(*static_cast<Point*>(parameter));
  }
  std::vector<SInt32> codes;
  std::vector<double> scales;
  std::vector<Point> offsets;
};

class PreviewItemTest : public itemtest::ItemsTest {
protected:
  void SetUp() override {
    ItemsTest::SetUp();
    mItem = Add<CPreviewItem>(1, CRect(10, 10, 168, 218));
    mItem->AttachPreviewDrawer(&mDrawer);
    mItem->AddListener(&mMessages);
  }
  void TearDown() override {
    mItem->RemoveListener(&mMessages);
    ItemsTest::TearDown();
  }
  // Feeds the tracker a record at the local point (window content starts
  // at global (100, 100)) and hands it to the item.
  bool Send(CTrackerRef& t, EventKind what, SInt32 h, SInt32 v, EventModifiers modifiers = 0) {
    EventRecord e{};
    e.what = what;
    e.where.h = SInt16(h + 100);
    e.where.v = SInt16(v + 100);
    e.modifiers = modifiers;
    e.when = 1000;
    t(&e);
    return mItem->Track(t);
  }

  FakeDrawer mDrawer;
  Messages mMessages;
  CPreviewItem* mItem = nullptr;
};

TEST_F(PreviewItemTest, NewItemDefaults) {
  CPreviewItem item(mDialog.get(), CRect(0, 0, 50, 50));
  EXPECT_EQ(item.GetScale(), 1.0);
  EXPECT_EQ(item.GetMinScale(), 0.1);
  EXPECT_EQ(item.GetMaxScale(), 16.0);
  EXPECT_EQ(item.GetZoomStep(), 0.25);
  EXPECT_EQ(item.GetOffset(), CPoint(0, 0));
  EXPECT_FALSE(item.GetZoomEnabled());
  EXPECT_FALSE(item.GetDragEnabled());
  EXPECT_EQ(item.GetDragModifiers(), UInt32(kYORMOptionModifier));
  EXPECT_FALSE(item.IsValid());
  CRGBColor colour;
  item.GetRGBColorAttribute(colour);
  EXPECT_EQ(colour, kYORMDisabledColor);
  // Without a drawer nothing is tracked.
  CTrackerRef t;
  EXPECT_FALSE(item.Track(t));
}

TEST_F(PreviewItemTest, AutoFitLeavesFourPointsOnEachSide) {
  mMessages.codes.clear();
  mItem->SetScale(0);
  // min((208 - 8) / 400, (158 - 8) / 300) = min(0.5, 0.5).
  EXPECT_EQ(mItem->GetScale(), 0.5);
  EXPECT_TRUE(mItem->IsScaleAutoFit());
  ASSERT_FALSE(mDrawer.scales.empty());
  EXPECT_EQ(mDrawer.scales.back(), 0.5);
  EXPECT_EQ(mMessages.scales, std::vector<double>{0.5});
  // 200 by 150 centred in the bounds: 4 points in from each edge.
  CRect local;
  EXPECT_TRUE(mItem->GetLocalContentRect(local));
  EXPECT_EQ(local, CRect(14, 14, 164, 214));

  // Drawn, the drawer gets that rectangle and the bounds inset by 1.
  mDrawer.calls.clear();
  mItem->Draw();
  ASSERT_EQ(mDrawer.calls, std::vector<std::string>{"Draw"});
  EXPECT_EQ(mDrawer.drawnContent, CRect(14, 14, 164, 214));
  EXPECT_EQ(mDrawer.drawnClip, CRect(11, 11, 167, 217));
  mDrawer.direct = mDrawer.asynchronous = true;
  mDrawer.calls.clear();
  mItem->Draw();
  EXPECT_EQ(mDrawer.calls, std::vector<std::string>{"DirectDraw"});
  EXPECT_EQ(mDrawer.drawnClip, CRect(11, 11, 167, 217));
}

TEST_F(PreviewItemTest, EmptyContentHasScaleOne) {
  CPreviewItem item(mDialog.get(), CRect(10, 10, 168, 218));
  item.SetScale(3.0);
  EXPECT_EQ(item.GetScale(), 1.0);
  FakeDrawer empty;
  empty.image = CRect();
  item.AttachPreviewDrawer(&empty);
  item.SetScale(0.4);
  EXPECT_EQ(item.GetScale(), 1.0);
  item.AttachPreviewDrawer(nullptr);
}

TEST_F(PreviewItemTest, ZoomInStopsAtTheMaximum) {
  const CPoint at(110, 60);
  EXPECT_FALSE(mItem->ZoomIn(at));  // zoom is disabled
  mItem->SetZoomEnabled(true);
  mItem->SetScale(15.9);
  mMessages.codes.clear();
  EXPECT_TRUE(mItem->ZoomIn(at));
  // min(16, 15.9 + 0.25).
  EXPECT_EQ(mItem->GetScale(), 16.0);
  ASSERT_FALSE(mMessages.codes.empty());
  EXPECT_EQ(mMessages.codes.back(), kPreviewZoomedInMessage);
  mMessages.codes.clear();
  const UInt32 ticks = TickCount();
  EXPECT_FALSE(mItem->ZoomIn(at));
  EXPECT_EQ(mItem->GetScale(), 16.0);
  EXPECT_TRUE(mMessages.codes.empty());
  // No animation either: the animation takes a tick per frame.
  EXPECT_EQ(TickCount(), ticks);

  // And at the bottom the same.
  mItem->SetScale(0.2);
  EXPECT_TRUE(mItem->ZoomOut(at));
  EXPECT_EQ(mItem->GetScale(), 0.1);  // max(0.1, 0.2 - 0.25)
  mMessages.codes.clear();
  EXPECT_FALSE(mItem->ZoomOut(at));
  EXPECT_TRUE(mMessages.codes.empty());
}

TEST_F(PreviewItemTest, OffsetKeepsContentAgainstTheEdges) {
  struct Case {
    double scale;
    CPoint asked;
    CPoint kept;
  };
  const Case cases[] = {
      // 100 by 75 fits: centred, the offset forced to 0.
      {0.25, CPoint(30, 20), CPoint(0, 0)},
      // 400 by 300 is wider and taller than 208 by 158.
      {1.0, CPoint(50, 0), CPoint(0, 0)},          // a gap on the left closes
      {1.0, CPoint(-300, 0), CPoint(-192, 0)},     // one on the right: 208 - 400
      {1.0, CPoint(0, -500), CPoint(0, -142)},     // at the bottom: 158 - 300
      {1.0, CPoint(-100, -60), CPoint(-100, -60)}, // no gap: kept
  };
  for (const Case& c : cases) {
    mItem->SetScale(c.scale);
    mMessages.offsets.clear();
    mItem->SetOffset(c.asked);
    EXPECT_EQ(mItem->GetOffset(), c.kept) << c.asked.x << "," << c.asked.y;
    ASSERT_EQ(mMessages.offsets.size(), 1u);
    EXPECT_EQ(mMessages.offsets[0].h, SInt16(c.kept.x));
    EXPECT_EQ(mMessages.offsets[0].v, SInt16(c.kept.y));
  }
  // The small content centred: left 10 + (208 - 100) / 2, top
  // 10 + (158 - 75) / 2 = 51.5 rounded down, bottom 126.5 rounded up.
  mItem->SetScale(0.25);
  CRect local;
  mItem->GetLocalContentRect(local);
  EXPECT_EQ(local, CRect(51, 64, 127, 164));
}

TEST_F(PreviewItemTest, ScriptedPanSendsBeginMoveEnd) {
  mItem->SetDragEnabled(true);
  mMessages.codes.clear();
  mMessages.offsets.clear();
  CTrackerRef t;
  EXPECT_TRUE(Send(t, mouseDown, 110, 60, optionKey));
  EXPECT_TRUE(mItem->IsDragInProgress());
  EXPECT_TRUE(Send(t, mouseDown, 90, 50, optionKey));
  EXPECT_TRUE(Send(t, mouseUp, 90, 50, optionKey));
  EXPECT_FALSE(mItem->IsDragInProgress());
  EXPECT_EQ(mMessages.codes, (std::vector<SInt32>{111000, 111009, 111001, 111002}));
  EXPECT_EQ(mItem->GetOffset(), CPoint(-20, -10));
  EXPECT_NE(std::find(mDrawer.calls.begin(), mDrawer.calls.end(), "BeginDrag"), mDrawer.calls.end());
  EXPECT_EQ(mDrawer.calls.back(), "EndDrag");

  // Without the modifier, or with dragging off, a press is not a pan.
  CTrackerRef u;
  EXPECT_FALSE(Send(u, mouseDown, 110, 60));
  mItem->SetDragEnabled(false);
  CTrackerRef v;
  EXPECT_FALSE(Send(v, mouseDown, 110, 60, optionKey));
}

// A Control-click zooms in one step at the point, keeping the image point
// under it: image point (100, 50) scaled by 1.25 is (125, 62.5), so the
// offset becomes (110 - 125 - 10, 60 - 62.5 - 10) = (-25, -12.5 rounded
// away from zero to -13).
TEST_F(PreviewItemTest, ControlClickZoomsInAndControlOptionClickZoomsOut) {
  mItem->SetZoomEnabled(true);
  mMessages.codes.clear();
  CTrackerRef t;
  EXPECT_TRUE(Send(t, mouseDown, 110, 60, controlKey));
  EXPECT_TRUE(mItem->IsZoomInProgress());
  EXPECT_TRUE(Send(t, mouseUp, 110, 60, controlKey));
  EXPECT_FALSE(mItem->IsZoomInProgress());
  EXPECT_EQ(mItem->GetScale(), 1.25);
  EXPECT_EQ(mItem->GetOffset(), CPoint(-25, -13));
  EXPECT_EQ(mMessages.codes, (std::vector<SInt32>{111005, 111009, 111008, 111009, 111003}));
  // No marquee was drawn.
  EXPECT_EQ(std::find(mDrawer.calls.begin(), mDrawer.calls.end(), "EndZoomDrag"),
            mDrawer.calls.end());

  // Back to 1.0 and offset 0, then out: image point (100, 50) x 0.75 =
  // (75, 37.5) asks for offset (25, 13), which opens gaps on the left and
  // at the top, so both close to 0.
  mItem->SetScale(1.0);
  mItem->SetOffset(CPoint(0, 0));
  mMessages.codes.clear();
  CTrackerRef u;
  EXPECT_TRUE(Send(u, mouseDown, 110, 60, controlKey | optionKey));
  EXPECT_TRUE(Send(u, mouseUp, 110, 60, controlKey | optionKey));
  EXPECT_EQ(mItem->GetScale(), 0.75);
  EXPECT_EQ(mItem->GetOffset(), CPoint(0, 0));
  EXPECT_EQ(mMessages.codes, (std::vector<SInt32>{111005, 111009, 111008, 111009, 111004}));
}

// A marquee from (60, 40) to (110, 80), 50 by 40, zoomed onto: ratio
// min(208 / 50, 158 / 40) = 3.95.  Its top-left image point (50, 30)
// scaled is (197.5, 118.5); the offset that centres it is
// (-197.5 + (208 - 197.5) / 2, -118.5 + 0) = (-192.25, -118.5), so the local
// content rectangle starts at (-183, -109) (rounded down).  The release
// then plays the zoom-in animation at (110, 80) without a step: image
// point ((110 + 183) / 3.95, (80 + 109) / 3.95) scaled back is (293, 189),
// and the offset becomes (110 - 293 - 10, 80 - 189 - 10) = (-193, -119).
TEST_F(PreviewItemTest, ScriptedMarqueeZoomsOntoTheRectangle) {
  mItem->SetZoomEnabled(true);
  mMessages.codes.clear();
  mMessages.scales.clear();
  CTrackerRef t;
  EXPECT_TRUE(Send(t, mouseDown, 60, 40, controlKey));
  EXPECT_TRUE(Send(t, mouseDown, 110, 80, controlKey));
  EXPECT_TRUE(mItem->IsZoomDragInProgress());
  EXPECT_EQ(mItem->GetZoomRect(), CRect(40, 60, 80, 110));
  EXPECT_TRUE(mItem->IsIdling());
  EXPECT_TRUE(Send(t, mouseUp, 110, 80, controlKey));
  EXPECT_FALSE(mItem->IsIdling());
  EXPECT_FALSE(mItem->IsZoomDragInProgress());
  EXPECT_TRUE(mItem->GetZoomRect().IsEmpty());
  EXPECT_DOUBLE_EQ(mItem->GetScale(), 3.95);
  EXPECT_EQ(mItem->GetOffset(), CPoint(-193, -119));
  EXPECT_EQ(mMessages.codes, (std::vector<SInt32>{111005, 111006, 111009, 111008, 111009, 111007,
                                                  111009, 111009, 111003}));
  ASSERT_EQ(mMessages.scales.size(), 1u);
  EXPECT_DOUBLE_EQ(mMessages.scales[0], 3.95);
  EXPECT_NE(std::find(mDrawer.calls.begin(), mDrawer.calls.end(), "BeginZoomDrag"),
            mDrawer.calls.end());
  EXPECT_EQ(mDrawer.calls.back(), "EndZoomDrag");
}

TEST_F(PreviewItemTest, DrawerThatDrawsTheMarqueeGetsItAndAnEmptyOneAtTheEnd) {
  mDrawer.focus = true;
  mItem->SetZoomEnabled(true);
  CTrackerRef t;
  Send(t, mouseDown, 60, 40, controlKey);
  Send(t, mouseDown, 110, 80, controlKey);
  ASSERT_EQ(mDrawer.focusRects.size(), 1u);
  EXPECT_EQ(mDrawer.focusRects[0], CRect(40, 60, 80, 110));
  Send(t, mouseUp, 110, 80, controlKey);
  ASSERT_GE(mDrawer.focusRects.size(), 3u);
  EXPECT_EQ(mDrawer.focusRects[1], CRect(40, 60, 80, 110));  // taken away
  EXPECT_TRUE(mDrawer.focusRects.back().IsEmpty());
}

// Held 16 points right of the inner edge (217), the content scrolls
// trunc(25 x 16 / 16) = 25 points per event, the mouse-moved event
// included, until the right edge of the content reaches the item's
// (offset 208 - 400 = -192).
TEST_F(PreviewItemTest, HeldOutsideTheMarqueeScrollsTwentyFivePointsPerEvent) {
  mItem->SetZoomEnabled(true);
  CTrackerRef t;
  Send(t, mouseDown, 110, 60, controlKey);
  Send(t, mouseDown, 150, 100, controlKey);
  ASSERT_TRUE(mItem->IsZoomDragInProgress());
  std::vector<SInt32> offsets;
  EXPECT_TRUE(Send(t, mouseDown, 233, 100, controlKey));
  offsets.push_back(SInt32(mItem->GetOffset().x));
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(Send(t, nullEvent, 233, 100, controlKey));
    offsets.push_back(SInt32(mItem->GetOffset().x));
  }
  EXPECT_EQ(offsets, (std::vector<SInt32>{-25, -50, -75, -100, -125, -150, -175, -192, -192}));
  EXPECT_EQ(mItem->GetOffset().y, 0);
  // The marquee's anchor moved with the content: from x 110 to 110 - 192.
  // Its rectangle is clipped to the content, which now ends at 218.
  const CRect z = mItem->GetZoomRect();
  EXPECT_EQ(z.left, -82);
  EXPECT_EQ(z.right, 218);
  EXPECT_EQ(z.top, 60);
  EXPECT_EQ(z.bottom, 100);
  Send(t, mouseUp, 233, 100, controlKey);
}

TEST_F(PreviewItemTest, MarqueePhaseCyclesEverySevenTicks) {
  mItem->SetZoomEnabled(true);
  CTrackerRef t;
  Send(t, mouseDown, 60, 40, controlKey);
  Send(t, mouseDown, 110, 80, controlKey);
  ASSERT_TRUE(mItem->IsIdling());
  CTrackerRef idle;
  std::vector<SInt32> phases;
  for (int i = 0; i < 9; ++i) {
    tbtest::StepTicks(7);
    LPeriodical::DevoteTimeToIdlers(idle);
    phases.push_back(mItem->GetMarqueePhase());
  }
  EXPECT_EQ(phases, (std::vector<SInt32>{1, 2, 3, 4, 5, 6, 7, 0, 1}));
  // Six ticks are not enough.
  tbtest::StepTicks(6);
  LPeriodical::DevoteTimeToIdlers(idle);
  EXPECT_EQ(mItem->GetMarqueePhase(), 1);
  Send(t, mouseUp, 110, 80, controlKey);
}

TEST_F(PreviewItemTest, DrawerLetGoIsStoppedOrDetached) {
  FakeDrawer first, second;
  {
    CPreviewItem item(mDialog.get(), CRect(10, 10, 168, 218));
    item.SetScale(0);  // auto-fit, applied when a drawer comes
    item.AttachPreviewDrawer(&first);
    EXPECT_EQ(item.GetScale(), 0.5);
    item.AttachPreviewDrawer(&second);
    EXPECT_NE(std::find(first.calls.begin(), first.calls.end(), "Stop"), first.calls.end());
    item.AttachPreviewDrawer(nullptr);
    EXPECT_EQ(second.calls.back(), "Detach");
    item.AttachPreviewDrawer(&first);
    first.calls.clear();
  }
  EXPECT_EQ(first.calls, std::vector<std::string>{"Detach"});
  // An invalid drawer tracks nothing.
  mDrawer.valid = false;
  CTrackerRef t;
  EXPECT_FALSE(Send(t, mouseDown, 110, 60, controlKey));
}

}  // namespace

namespace {

// What the item draws itself: the content area white, the ground around it
// in the bevel's light brush, a black frame round the bounds and one round
// the content; and the marquee in XOR with its dashed pattern.
class PreviewLookTest : public PreviewItemTest {
protected:
  bool Dark(SInt16 h, SInt16 v) {
    CSavePort port(mWindow);
    RGBColor c;
    GetCPixel(h, v, &c);
    return c.red < 0x6000 && c.green < 0x6000 && c.blue < 0x6000;
  }
  bool White(SInt16 h, SInt16 v) {
    CSavePort port(mWindow);
    RGBColor c;
    GetCPixel(h, v, &c);
    return c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF;
  }
  void PaintGround() {
    CSavePort port(mWindow);
    const RGBColor grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(&grey);
    const Rect r{0, 0, 200, 300};
    PaintRect(&r);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
  }
};

// At scale 0.25 the 100 by 75 content is centred: (top 51, left 64,
// bottom 127, right 164).
TEST_F(PreviewLookTest, FramesAroundTheBoundsAndTheContent) {
  mItem->SetScale(0.25);
  PaintGround();
  mItem->Draw();
  // The item's frame.
  EXPECT_TRUE(Dark(10, 50));
  EXPECT_TRUE(Dark(217, 50));
  EXPECT_TRUE(Dark(50, 10));
  EXPECT_TRUE(Dark(50, 167));
  // The content's frame, one point outside it.
  EXPECT_TRUE(Dark(63, 80));
  EXPECT_TRUE(Dark(164, 80));
  EXPECT_TRUE(Dark(100, 50));
  EXPECT_TRUE(Dark(100, 127));
  // The ground between and the content itself.
  EXPECT_TRUE(White(30, 80));
  EXPECT_TRUE(White(100, 80));
  EXPECT_TRUE(White(64, 51));
  // Nothing outside the bounds.
  EXPECT_FALSE(Dark(9, 50));
  EXPECT_FALSE(White(9, 50));

  // Disabled, everything inside the frame is dimmed; the frame itself,
  // outside the dimmed rectangle, is not.
  mItem->Enable(0);
  PaintGround();
  mItem->Draw();
  EXPECT_TRUE(Dark(10, 50));
  EXPECT_FALSE(Dark(63, 80));
}

// Phase 0 takes the pattern bytes 7 to 14: 7C F8 F1 E3 C7 8F 1F 3E, row v
// of the window using byte v mod 8 and column h its bit 7 - h mod 8.
TEST_F(PreviewLookTest, MarqueeIsAnXorPatternThatASecondDrawRemoves) {
  PaintGround();
  mItem->Draw();  // at scale 1 the content covers the whole item
  const UInt8 rows[8] = {0x7C, 0xF8, 0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E};
  auto inked = [&](SInt16 h, SInt16 v) { return ((rows[v % 8] >> (7 - h % 8)) & 1) != 0; };
  // A marquee that runs out of the item on the right (x 259 > 218).
  const CRect r(40, 60, 80, 260);
  mItem->DoZoomMarquee(r);
  for (SInt16 h = 60; h < 217; ++h) {
    EXPECT_EQ(Dark(h, 40), inked(h, 40)) << "top at " << h;
    EXPECT_EQ(Dark(h, 79), inked(h, 79)) << "bottom at " << h;
  }
  // Over the item's black frame (x 217) the pattern turns it white.
  EXPECT_EQ(Dark(217, 40), !inked(217, 40));
  EXPECT_EQ(Dark(217, 79), !inked(217, 79));
  for (SInt16 v = 40; v < 80; ++v) EXPECT_EQ(Dark(60, v), inked(60, v)) << "left at " << v;
  // Beyond the item's frame nothing is drawn.
  for (SInt16 h = 218; h < 262; ++h) EXPECT_FALSE(Dark(h, 40)) << h;
  mItem->DoZoomMarquee(r);
  for (SInt16 h = 61; h < 217; ++h) {
    EXPECT_TRUE(White(h, 40)) << h;
    EXPECT_TRUE(White(h, 79)) << h;
  }
  for (SInt16 v = 40; v < 80; ++v) EXPECT_TRUE(White(60, v)) << v;
}

}  // namespace

namespace {

using PreviewEdgeTest = PreviewItemTest;

TEST_F(PreviewEdgeTest, AutoFitFollowsTheSize) {
  mItem->SetScale(0);
  ASSERT_EQ(mItem->GetScale(), 0.5);
  mMessages.scales.clear();
  // 108 wide: min((108 - 8) / 400, (158 - 8) / 300) = 0.25.
  mItem->Size(108, 158);
  EXPECT_EQ(mItem->GetScale(), 0.25);
  EXPECT_EQ(mMessages.scales, std::vector<double>{0.25});
  EXPECT_TRUE(mItem->IsScaleAutoFit());
  // A scale asked for ends the auto-fit: sizes no longer change it.
  mItem->SetScale(2.0);
  mItem->Size(208, 158);
  EXPECT_EQ(mItem->GetScale(), 2.0);
}

TEST_F(PreviewEdgeTest, ScalesThatCannotBeShownAreRefused) {
  mItem->SetScale(2.0);
  for (double bad : {-1.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    mItem->SetScale(bad);
    EXPECT_EQ(mItem->GetScale(), 2.0) << bad;
  }
  // An item smaller than the 4-point margins cannot fit the content: it
  // shows it at the smallest scale instead of at none.
  mItem->Size(6, 6);
  mItem->SetScale(0);
  EXPECT_EQ(mItem->GetScale(), 0.1);
  const CPoint p = mItem->GetContentPoint(CPoint(12, 12));
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace
