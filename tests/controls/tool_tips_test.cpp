// Tool tips: a help tag after the pointer rests 50 ticks on an item, gone
// 400 ticks after it entered; the host's preference, the mouse button and
// the process in the background stop the wait; tips of the container.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/CToolTips.h"
#include "dialogs/ControlsHost.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDialogRef.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/MacHelp.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"
#include "toolbox/testing_events.h"

namespace {

// Sits in the fixture as mHost, and tests change `preference` between steps. It starts at 1, the
// value under which tags appear; 0 keeps them away.
class PreferenceHost : public IControlsHost {
public:
  UInt8 ToolTipPreference() const override { return preference; }
  UInt8 preference = 1;
};

class ToolTipsTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(1000);
    // Rect is top, left, bottom, right, so the content is 300 wide and 200 high.
    const Rect r{100, 100, 300, 400};  // content at (100, 100)
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &mWindow), noErr);
    ShowWindow(mWindow);
    SelectWindow(mWindow);
    SetPortWindowPort(mWindow);
    mDialog = std::make_unique<CEmptyDialogRef>(mWindow);
    // CRect takes top, left, bottom, right: mA covers h 10 to 110 and mB h 120 to 220, both at v
    // 10 to 30. The gap between them belongs to no item.
    mA = Add(1, CRect(10, 10, 30, 110));
    mB = Add(2, CRect(10, 120, 30, 220));
    SetControlsHost(&mHost);
  }
  void TearDown() override {
    // mHost is a member of the fixture, so the global pointer to it is cleared before the fixture
    // goes away.
    SetControlsHost(nullptr);
    mDialog->Destroy();
    mDialog.reset();
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  CDialogItemRef* Add(SInt32 id, const CRect& r) {
    auto* item = new CDialogItemRef(mDialog.get(), r, "");
    mDialog->SetItem(item, id);
    return item;
  }
  // One idle step at tick `ticks` with the pointer at the window-local
  // point.
  void Step(UInt32 ticks, SInt16 h, SInt16 v) {
    tbtest::SetTicks(ticks);
    EventRecord e{};
    e.what = nullEvent;
    // The event carries a global point, hence the window's origin of 100 added to each coordinate.
    // Arguments come as h then v, the reverse of CRect's order.
    e.where.h = SInt16(100 + h);
    e.where.v = SInt16(100 + v);
    e.when = ticks;
    CTrackerRef t;
    t(&e);
    ASSERT_NE(mDialog->GetToolTips(), nullptr);
    mDialog->GetToolTips()->SpendTime(t);
  }
  bool Visible() { return tbtest::HelpTagVisible(); }
  // The button held down for the next few looks at it (a held button is
  // let go when the script runs out).
  static void HoldButton() {
    tbtest::SetButton(true);
    for (int i = 0; i < 4; ++i) tbtest::ScriptWait(1);
  }
  // A running list of the tags put up since the last Reset. Hiding a tag does not take it off, so
  // tests use this for what appeared and Visible() for what is up now.
  const std::vector<std::string>& Shown() { return tbtest::HelpTagsShown(); }

  WindowRef mWindow = nullptr;
  std::unique_ptr<CEmptyDialogRef> mDialog;
  CDialogItemRef* mA = nullptr;
  CDialogItemRef* mB = nullptr;
  PreferenceHost mHost;
};

// Both limits count from the entry at tick 1000: the tag is due at 1000 + 50 = 1050 and goes at
// 1000 + 400 = 1400, not 400 ticks after it appeared. Moving a pixel or two within the item does
// not restart the wait.
TEST_F(ToolTipsTest, ATagShowsAfterFiftyTicksAndGoesFourHundredAfterEntry) {
  mDialog->AddToolTip(mA, "Shadow angle");
  EXPECT_TRUE(mDialog->AreToolTipsEnabled());
  Step(1000, 50, 20);  // enters: the wait starts
  EXPECT_EQ(mDialog->GetToolTips()->GetStartTicks(), 1000u);
  Step(1049, 50, 20);
  EXPECT_FALSE(Visible());
  Step(1050, 51, 20);
  EXPECT_TRUE(Visible());
  ASSERT_EQ(Shown(), std::vector<std::string>{"Shadow angle"});
  Step(1399, 52, 20);
  EXPECT_TRUE(Visible());
  EXPECT_EQ(Shown().size(), 1u);  // shown once
  Step(1400, 52, 20);
  EXPECT_FALSE(Visible());
  Step(1800, 52, 21);  // still inside: it does not come back
  EXPECT_FALSE(Visible());
  EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(ToolTipsTest, ATagOfADisabledItemNeverShows) {
  mDialog->AddToolTip(mA, "Disabled");
  mA->Enable(0);
  // 21 steps over 200 ticks, four times the normal delay.
  for (UInt32 t = 1000; t <= 1200; t += 10) Step(t, 50, 20);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(ToolTipsTest, TheTipRegisteredFirstWins) {
  CDialogItemRef* c = Add(3, CRect(5, 5, 40, 60));  // overlaps A
  mDialog->AddToolTip(c, "first");
  mDialog->AddToolTip(mA, "second");
  // The point h 30, v 20 lies in both items, so only the order of registration can decide.
  Step(1000, 30, 20);
  Step(1060, 30, 20);
  EXPECT_EQ(Shown(), std::vector<std::string>{"first"});
}

TEST_F(ToolTipsTest, MovingToAnotherItemShowsItsTagAtTheNextStep) {
  mDialog->AddToolTip(mA, "A");
  mDialog->AddToolTip(mB, "B");
  Step(1000, 50, 20);
  Step(1050, 50, 20);
  ASSERT_TRUE(Visible());
  // The change of item takes two steps: the one that finds the pointer on B only hides A's tag,
  // and the following one puts B's up. A single step after the move would show nothing.
  Step(1060, 150, 20);  // onto B: A's tag goes
  EXPECT_FALSE(Visible());
  Step(1061, 151, 20);  // B's shows without a new wait
  EXPECT_TRUE(Visible());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ToolTipsTest, LeavingWithoutATagStartsANewWait) {
  mDialog->AddToolTip(mA, "A");
  mDialog->AddToolTip(mB, "B");
  Step(1000, 50, 20);
  // With no tag up yet, the move only clears the start tick to 0. The wait for B begins at the
  // next step, 1030, so its tag is due at 1080 and not 50 ticks after the pointer arrived at 1020.
  Step(1020, 150, 20);  // onto B before A showed
  EXPECT_EQ(mDialog->GetToolTips()->GetStartTicks(), 0u);
  Step(1030, 150, 20);
  Step(1079, 150, 20);
  EXPECT_FALSE(Visible());
  Step(1080, 150, 20);
  EXPECT_EQ(Shown(), std::vector<std::string>{"B"});
}

TEST_F(ToolTipsTest, TheButtonStopsTheWaitButHidesNothing) {
  mDialog->AddToolTip(mA, "A");
  Step(1000, 50, 20);
  HoldButton();
  // Tick 1060 is past the due time of 1050, yet the held button cancels the wait instead of
  // postponing it: the start tick returns to 0, and the step at 1070 sets a new due time of 1120.
  Step(1060, 50, 20);
  EXPECT_EQ(mDialog->GetToolTips()->GetStartTicks(), 0u);
  EXPECT_FALSE(Visible());
  tbtest::SetButton(false);
  Step(1070, 50, 20);  // a new wait
  Step(1119, 50, 20);
  EXPECT_FALSE(Visible());
  Step(1120, 50, 20);
  EXPECT_TRUE(Visible());
  HoldButton();
  Step(1130, 50, 20);
  EXPECT_TRUE(Visible());  // on screen when the button went down: stays
  tbtest::SetButton(false);
}

TEST_F(ToolTipsTest, NoTagWhileThePreferenceIsOffOrTheProcessIsBehind) {
  mDialog->AddToolTip(mA, "A");
  mHost.preference = 0;
  // The pointer rests on the item for 100 ticks, twice the delay; the background case below does
  // the same.
  for (UInt32 t = 1000; t <= 1100; t += 10) Step(t, 50, 20);
  EXPECT_TRUE(Shown().empty());
  mHost.preference = 1;
  tbtest::SetProcessInFront(false);
  for (UInt32 t = 1200; t <= 1300; t += 10) Step(t, 50, 20);
  EXPECT_TRUE(Shown().empty());
  tbtest::SetProcessInFront(true);
  Step(1400, 50, 20);
  Step(1450, 50, 20);
  EXPECT_EQ(Shown(), std::vector<std::string>{"A"});
}

TEST_F(ToolTipsTest, ATallItemsTagSitsInsideItsRightEdge) {
  CDialogItemRef* tall = Add(3, CRect(50, 10, 150, 60));  // 100 high
  mDialog->AddToolTip(tall, "tall");
  // h 30, v 100 is inside the tall item, which spans v 50 to 150, and clear of mA, which ends at v
  // 30.
  Step(1000, 30, 100);
  Step(1050, 30, 100);
  EXPECT_TRUE(Visible());
}

TEST_F(ToolTipsTest, RemovingTakesTheFirstTipOfAnItemOnly) {
  mDialog->AddToolTip(mA, "one");
  mDialog->AddToolTip(mA, "two");
  // One call removes one tip, so an item with two tips needs two calls, or RemoveAllToolTips.
  mDialog->RemoveToolTip(mA);
  ASSERT_EQ(mDialog->GetToolTips()->GetTips().size(), 1u);
  EXPECT_EQ(mDialog->GetToolTips()->GetTips()[0].mText, "two");
  Step(1000, 50, 20);
  Step(1050, 50, 20);
  EXPECT_EQ(Shown(), std::vector<std::string>{"two"});
  mDialog->RemoveAllToolTips();
  EXPECT_TRUE(mDialog->GetToolTips()->GetTips().empty());
}

TEST_F(ToolTipsTest, ADeletedItemTakesItsTipsWithIt) {
  mDialog->AddToolTip(mA, "one");
  mDialog->AddToolTip(mB, "two");
  mDialog->AddToolTip(mA, "three");
  Step(1000, 50, 20);
  // 1 is the id SetUp gave mA. Unlike RemoveToolTip, removing the item drops both of its tips,
  // "one" and "three", even with a wait already running on it.
  mDialog->RemoveDialogItem(1);
  ASSERT_EQ(mDialog->GetToolTips()->GetTips().size(), 1u);
  EXPECT_EQ(mDialog->GetToolTips()->GetTips()[0].mText, "two");
  // The pointer still where the item was: nothing to show, nothing touched.
  Step(1010, 50, 20);
  Step(1100, 50, 20);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(ToolTipsTest, DisablingStopsTheIdleStepsAndATrackedEventHidesTheTag) {
  mDialog->AddToolTip(mA, "A");
  mDialog->DisableToolTips();
  EXPECT_FALSE(mDialog->AreToolTipsEnabled());
  EXPECT_FALSE(mDialog->GetToolTips()->IsIdling());
  mDialog->EnableToolTips(true);
  EXPECT_TRUE(mDialog->GetToolTips()->IsIdling());
  // With the delay cut to 10 ticks, the tag is due at 1010.
  mDialog->GetToolTips()->SetToolTipDelay(10, 100);
  Step(1000, 50, 20);
  Step(1010, 50, 20);
  ASSERT_TRUE(Visible());
  CTrackerRef t;
  // Tracking goes through the dialog, not through SpendTime, and must both take the tag down and
  // clear the start tick.
  mDialog->Track(t);
  EXPECT_FALSE(Visible());
  EXPECT_EQ(mDialog->GetToolTips()->GetStartTicks(), 0u);
}

TEST_F(ToolTipsTest, ATipRectangleIsMovedBackOntoTheScreen) {
  mDialog->AddToolTip(mA, "A");
  Rect screen = (*GetMainDevice())->gdRect;
  CRect r(100, screen.right - 50, 120, screen.right + 50);  // 50 past the right edge
  mDialog->GetToolTips()->MoveRectOnDesktop(r);
  // The rectangle slides left by 58, from 50 past the edge to 8 short of it. The left side moves
  // by the same amount, from -50 to -108, so the width stays 100.
  EXPECT_EQ(r.right, screen.right - 8);
  EXPECT_EQ(r.left, screen.right - 108);
  CRect inside(100, 100, 120, 200);
  mDialog->GetToolTips()->MoveRectOnDesktop(inside);
  EXPECT_EQ(inside, CRect(100, 100, 120, 200));
}

}  // namespace

#include "dialogs/CListAction.h"
#include "dialogs/CListBox.h"

namespace {

TEST_F(ToolTipsTest, ACellsTipCoversTheCellOnly) {
  auto* list = new CListBox(mDialog.get(), CRect(60, 10, 180, 210));
  mDialog->SetItem(list, 5);
  // The cell is a local and dies before TearDown destroys the dialog, so its tip is removed within
  // the test.
  CListAction cell(list, 20, 0);
  // The cell covers h 10 to 30, v 160 to 176 in the list's lower left. The point (100, 100) is on
  // the list but off the cell, while (20, 168) is on both.
  CRect cellBounds(160, 10, 176, 30);
  cell.SetBoundsRect(cellBounds);
  mDialog->AddToolTip(list, &cell, "Add a row");
  // Elsewhere on the list: no tip.
  Step(1000, 100, 100);
  Step(1100, 100, 100);
  EXPECT_TRUE(Shown().empty());
  // On the cell.
  Step(1200, 20, 168);
  Step(1250, 20, 168);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Add a row"});
  mDialog->RemoveToolTip(&cell);
  EXPECT_TRUE(mDialog->GetToolTips()->GetTips().empty());
  // Removing the tip takes its tag down at once, with no further idle step.
  EXPECT_FALSE(Visible());
}

}  // namespace
