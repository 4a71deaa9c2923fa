// The scroll bar's mapping of long lists onto its control, its held arrows,
// and the resize box.
#include "ItemsFixture.h"
#include "dialogs/CButtons.h"
#include "dialogs/CScrollbar.h"

namespace {

using itemtest::Log;
using ScrollbarTest = itemtest::ItemsTest;

TEST_F(ScrollbarTest, InitialValueIsLimitedToTheRange) {
  auto* high = Add<CScrollbar>(1, CRect(10, 280, 190, 296), 50, 10, false);
  ASSERT_NE(high->GetControl(), nullptr);
  EXPECT_EQ(GetControlValue(high->GetControl()), 10);
  auto* low = Add<CScrollbar>(2, CRect(10, 260, 190, 276), -5, 10, true);
  // 0 was passed; the control reads its minimum, 1.
  EXPECT_EQ(GetControlValue(low->GetControl()), 1);
  UInt16 size = 0;
  Size got = 0;
  GetControlData(low->GetControl(), 0, kControlSizeTag, sizeof(size), &size, &got);
  EXPECT_EQ(size, kControlSizeSmall);
  EXPECT_EQ(low->GetLargeIncrement(), 9);
}

TEST_F(ScrollbarTest, LongListsMapOntoTheSixteenBitControl) {
  auto* bar = Add<CScrollbar>(1, CRect(10, 280, 190, 296), 1, 10, false);
  bar->SetNumberOfItems(100000, 10);
  EXPECT_EQ(bar->GetMaxValue(), 99991);
  EXPECT_EQ(GetControlMaximum(bar->GetControl()), 32767);
  bar->SetValue(99991);
  EXPECT_EQ(GetControlValue(bar->GetControl()), 32767);
  EXPECT_EQ(bar->GetValue(), 99991);
  // Half-way: control 16384 of 32767 is item 49,997 (49996.76 rounded).
  SetControlValue(bar->GetControl(), 16384);
  EXPECT_EQ(bar->GetValue(), 49997);
  // Beyond the maximum is the maximum.
  bar->SetValue(500000);
  EXPECT_EQ(GetControlValue(bar->GetControl()), 32767);
  // More visible than there are: the maximum value never falls below 1.
  bar->SetNumberOfItems(5, 10);
  EXPECT_EQ(bar->GetMaxValue(), 1);
}

TEST_F(ScrollbarTest, ShrinkingTheListScrollsToItsNewEnd) {
  auto* bar = Add<CScrollbar>(1, CRect(10, 280, 190, 296), 1, 10, false);
  bar->SetNumberOfItems(100, 10);
  bar->SetValue(80);
  EXPECT_EQ(bar->GetValue(), 80);
  bar->SetNumberOfItems(50, 10);
  EXPECT_EQ(bar->GetMaxValue(), 41);
  EXPECT_EQ(bar->GetValue(), 41);
}

TEST_F(ScrollbarTest, HeldDownArrowAtTheEndSendsOnlyHeldMessages) {
  auto* bar = Add<CScrollbar>(1, CRect(10, 280, 190, 296), 1, 10, false);
  bar->SetNumberOfItems(20, 10);
  bar->SetValue(bar->GetMaxValue());
  Log log;
  bar->AddListener(&log);
  // The down arrow at the bar's bottom: (288, 185) in the window.
  ControlPartCode part = 0;
  ASSERT_EQ(FindControlUnderMouse(Point{185, 288}, mWindow, &part), bar->GetControl());
  ASSERT_EQ(part, kControlDownButtonPart);
  tbtest::SetMouse(388, 285);
  tbtest::SetButton(true);
  tbtest::ScriptWait(20);
  tbtest::ScriptWait(20);
  tbtest::ScriptWait(20);
  tbtest::ScriptMouseUp();
  CTrackerRef t;
  Feed(t, mouseDown, 388, 285);
  EXPECT_TRUE(bar->Track(t));
  ASSERT_FALSE(log.messages.empty());
  for (SInt32 m : log.messages) EXPECT_EQ(m, 1002);

  // Away from the end each step moves and is reported as a change.
  bar->SetValue(1);
  log.messages.clear();
  tbtest::SetMouse(388, 285);
  tbtest::SetButton(true);
  tbtest::ScriptWait(20);
  tbtest::ScriptMouseUp();
  CTrackerRef again;
  Feed(again, mouseDown, 388, 285);
  EXPECT_TRUE(bar->Track(again));
  ASSERT_FALSE(log.messages.empty());
  EXPECT_EQ(log.messages.front(), 1000);
  EXPECT_GT(bar->GetValue(), 1);
}

// The scroll bar of these tests: (10, 280)-(190, 296) in a window whose
// content starts at global (100, 100).
class ScrollbarStepTest : public ScrollbarTest {
protected:
  // A local v on the bar's middle column that lies in `part`, 0 when none.
  SInt16 PointOf(CScrollbar* bar, ControlPartCode part) {
    for (SInt16 v = 11; v < 190; ++v) {
      ControlPartCode found = 0;
      if (FindControlUnderMouse(Point{v, 288}, mWindow, &found) == bar->GetControl() && found == part) return v;
    }
    return 0;
  }
  // One click (the button already up when the tracking starts) at local v.
  bool Click(CScrollbar* bar, SInt16 v) {
    tbtest::SetMouse(388, SInt16(v + 100));
    tbtest::SetButton(false);
    CTrackerRef t;
    Feed(t, mouseDown, 388, SInt16(v + 100));
    return bar->Track(t);
  }
};

// A page click moves by the large increment once per step, in control
// units, and stops at the ends: the step up goes to the minimum unless more
// than the increment lies above.  (At an end the thumb meets the arrow:
// there is no page part left to click.)
TEST_F(ScrollbarStepTest, PageClicksStepByTheLargeIncrementAndStopAtTheEnds) {
  auto* bar = Add<CScrollbar>(1, CRect(10, 280, 190, 296), 1, 10, false);
  bar->SetNumberOfItems(100, 10);  // control 1 to 91
  ASSERT_EQ(GetControlMaximum(bar->GetControl()), 91);
  bar->SetLargeIncrement(20);
  Log log;
  bar->AddListener(&log);
  const SInt16 expectedDown[] = {21, 41, 61, 81, 91};
  for (SInt16 expected : expectedDown) {
    const SInt16 v = PointOf(bar, kControlPageDownPart);
    ASSERT_NE(v, 0);
    EXPECT_TRUE(Click(bar, v));
    EXPECT_EQ(GetControlValue(bar->GetControl()), expected);
  }
  EXPECT_EQ(log.messages, (std::vector<SInt32>{1000, 1000, 1000, 1000, 1000}));
  EXPECT_EQ(PointOf(bar, kControlPageDownPart), 0);
  log.messages.clear();
  // Up from 91: 71, 51, 31, 11; then 11 - 1 is not more than 20: the top.
  const SInt16 expectedUp[] = {71, 51, 31, 11, 1};
  for (SInt16 expected : expectedUp) {
    const SInt16 v = PointOf(bar, kControlPageUpPart);
    ASSERT_NE(v, 0);
    EXPECT_TRUE(Click(bar, v));
    EXPECT_EQ(GetControlValue(bar->GetControl()), expected);
  }
  EXPECT_EQ(log.messages, (std::vector<SInt32>{1000, 1000, 1000, 1000, 1000}));
  EXPECT_EQ(PointOf(bar, kControlPageUpPart), 0);
}

// Dragging the thumb reports each step that moved it, and only those.
TEST_F(ScrollbarStepTest, ThumbStepsAreReportedOnlyWhenTheThumbMoved) {
  auto* bar = Add<CScrollbar>(1, CRect(10, 280, 190, 296), 1, 10, false);
  bar->SetNumberOfItems(100, 10);
  struct Values : LListener {
    explicit Values(CScrollbar* b) : bar(b) {}
    void ListenToMessage(SInt32 message, void*) override {
      messages.push_back(message);
      values.push_back(GetControlValue(bar->GetControl()));
    }
    CScrollbar* bar;
    std::vector<SInt32> messages;
    std::vector<SInt32> values;
  } log(bar);
  bar->AddListener(&log);
  const SInt16 v = PointOf(bar, kControlIndicatorPart);
  ASSERT_NE(v, 0);
  const SInt16 start = GetControlValue(bar->GetControl());
  tbtest::SetMouse(388, SInt16(v + 100));
  tbtest::SetButton(true);
  tbtest::ScriptWait(1);  // held still: nothing to report
  tbtest::ScriptMoveMouse(388, SInt16(v + 130));
  tbtest::ScriptWait(1);
  tbtest::ScriptWait(1);  // held still again
  tbtest::ScriptMoveMouse(388, SInt16(v + 160));
  tbtest::ScriptWait(1);
  tbtest::ScriptMouseUp();
  CTrackerRef t;
  Feed(t, mouseDown, 388, SInt16(v + 100));
  EXPECT_TRUE(bar->Track(t));
  EXPECT_EQ(log.messages, (std::vector<SInt32>{1000, 1000}));
  ASSERT_EQ(log.values.size(), 2u);
  EXPECT_GT(log.values[0], start);
  EXPECT_GT(log.values[1], log.values[0]);
  EXPECT_EQ(GetControlValue(bar->GetControl()), log.values[1]);
  tbtest::SetButton(false);
}

TEST_F(ScrollbarTest, ResizeBoxEndsOneScrollBarWidthSquareAtThePoint) {
  auto* box = Add<CResizeItem>(1, CRect(0, 0, 15, 15));
  SInt32 w = 0;
  ASSERT_EQ(GetThemeMetric(kThemeMetricScrollBarWidth, &w), noErr);
  box->PositionGrowIcon(300, 200);
  const CRect b = box->GetBounds();
  EXPECT_EQ(b.left, 300 - w);
  EXPECT_EQ(b.top, 200 - w);
  // Without a boss there is nothing to resize, but the press is taken.
  CTrackerRef t;
  Feed(t, mouseDown, 395, 295);
  EXPECT_TRUE(box->Track(t));
  box->Enable(0);
  EXPECT_FALSE(box->Track(t));
}

}  // namespace
