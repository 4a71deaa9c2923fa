// The resizable list's bottom strip: the resize box, cells laid out right
// to left, their clicks (1100), pop-up choices (1104) and the fall-through
// of presses a cell does not take.  Rectangles are worked out by hand from
// the strip's layout rules.
#include "../dialogs/TestResources.h"
#include "ListFixture.h"
#include "dialogs/CResizableListBox.h"
#include "dialogs/CScrollbar.h"
#include "dialogs/CToolTips.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Menus.h"

namespace {

using listtest::ListLog;

class ListActionTest : public itemtest::ItemsTest {
protected:
  void SetUp() override {
    ItemsTest::SetUp();
    // Bounds (10, 10)-(150, 110): the list's own scroll bar rectangle would
    // be (136, 13)-(147, 107); the resize box is its bottom 16 x 16 square
    // grown 5 to the left: (131, 91)-(147, 107).
    mList = Add<CResizableListBox>(1, CRect(10, 10, 110, 150));
  }
  void Send(EventKind what, SInt16 h, SInt16 v) {
    EventRecord e{};
    e.what = what;
    e.where = Point{v, h};
    e.when = mWhen += 100;
    mTracker(&e);
    mList->Track(mTracker);
  }
  CResizableListBox* mList = nullptr;
  CTrackerRef mTracker;
  UInt32 mWhen = 1000;
};

// Records the cell messages with the pop-up cell's value during each.
class CellLog : public LListener {
public:
  void ListenToMessage(SInt32 message, void* parameter) override {
    messages.push_back(message);
    parameters.push_back(parameter);
    if (message == 1104) values.push_back(static_cast<CPopUpListAction*>(parameter)->GetValue());
  }
  std::vector<SInt32> messages;
  std::vector<void*> parameters;
  std::vector<SInt32> values;
};

TEST_F(ListActionTest, TheStripLaysCellsOutRightToLeft) {
  CRect r;
  mList->CalculateResizeRect(r);
  EXPECT_EQ(r, CRect(91, 131, 107, 147));
  EXPECT_EQ(mList->GetResizeItem()->GetBounds(), r);
  // The scroll bar ends above the resize box: top + 1, bottom - 16.
  mList->GetScrollbar()->GetBoundsRect(r);
  EXPECT_EQ(r, CRect(14, 136, 91, 147));
  auto* first = new CListAction(mList, 20, 0);
  auto* second = new CListAction(mList, 20, 0);
  mList->AddAction(first);
  mList->AddAction(second);
  first->GetBoundsRect(r);
  EXPECT_EQ(r, CRect(90, 110, 106, 130));
  second->GetBoundsRect(r);
  EXPECT_EQ(r, CRect(90, 90, 106, 110));
  // The view shrinks by 16 + 1 only at the next Size.
  CRect view;
  mList->GetViewRect(view);
  EXPECT_EQ(view.bottom, 107);
  mList->Size(140, 100);
  mList->GetViewRect(view);
  EXPECT_EQ(view.bottom, 90);
  // Growing the list moves the box and the cells with the corner.
  mList->Size(160, 120);
  EXPECT_EQ(mList->GetResizeItem()->GetBounds(), CRect(111, 151, 127, 167));
  first->GetBoundsRect(r);
  EXPECT_EQ(r, CRect(110, 130, 126, 150));
  mList->Move(5, 0);
  first->GetBoundsRect(r);
  EXPECT_EQ(r, CRect(110, 135, 126, 155));
  // Removing a cell closes the gap.
  mList->RemoveAction(first);
  second->GetBoundsRect(r);
  EXPECT_EQ(r, CRect(110, 135, 126, 155));
  EXPECT_EQ(mList->GetActionCount(), 1);
}

TEST_F(ListActionTest, ACompletedClickSends1100AndALeftPressNothing) {
  auto* cell = new CListAction(mList, 20, 0);
  mList->AddAction(cell);
  CellLog log;
  cell->AddListener(&log);
  // The cell is (110, 90)-(130, 106) in the window, at (100, 100) global.
  Send(mouseDown, 220, 198);
  Send(mouseDown, 260, 198);  // out
  Send(mouseDown, 222, 197);  // back in
  Send(mouseDown, 260, 150);  // out again
  Send(mouseUp, 260, 150);
  EXPECT_TRUE(log.messages.empty());
  Send(mouseDown, 220, 198);
  Send(mouseUp, 221, 199);
  ASSERT_EQ(log.messages, (std::vector<SInt32>{1100}));
  EXPECT_EQ(log.parameters[0], cell);
  // The cell's top and left lines are shared with its neighbours: a press
  // on them is the cell's, but a release there is outside.
  Send(mouseDown, 220, 198);
  Send(mouseUp, 210, 198);
  EXPECT_EQ(log.messages.size(), 1u);
}

TEST_F(ListActionTest, DisabledCellsLetPressesThroughAndHiddenOnesStillTakeThem) {
  auto* cell = new CListAction(mList, 20, 0);
  mList->AddAction(cell);
  CellLog log;
  cell->AddListener(&log);
  cell->Enable(false);
  Send(mouseDown, 220, 198);
  Send(mouseUp, 220, 198);
  EXPECT_TRUE(log.messages.empty());
  cell->Enable(true);
  cell->SetVisible(false);
  Send(mouseDown, 220, 198);
  Send(mouseUp, 220, 198);
  EXPECT_EQ(log.messages, (std::vector<SInt32>{1100}));
}

TEST_F(ListActionTest, TextCellsTakeNoPressesAndKeepTheirText) {
  auto* cell = new CStaticListAction(mList, 40, 0);
  mList->AddAction(cell);
  // The view leaves the strip to the cells from the next Size on.
  mList->Size(140, 100);
  CellLog log;
  cell->AddListener(&log);
  mList->Draw();
  auto shot = [this]() {
    CSavePort port(mWindow);
    std::vector<UInt16> reds;
    for (SInt16 v = 85; v < 110; ++v)
      for (SInt16 h = 0; h < 300; ++h) {
        RGBColor c{};
        GetCPixel(h, v, &c);
        reds.push_back(c.red);
      }
    return reds;
  };
  const auto before = shot();
  cell->SetText("3 layers");
  mList->Draw();
  const auto after = shot();
  // The text changes pixels, all of them inside the cell (90, 90)-(130, 106).
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    const int h = int(i % 300), v = 85 + int(i / 300);
    EXPECT_TRUE(h >= 90 && h <= 130 && v >= 90 && v <= 106) << h << "," << v;
  }
  EXPECT_GT(changed, 0);
  Send(mouseDown, 100 + 110, 198);
  Send(mouseUp, 100 + 110, 198);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(ListActionTest, CellToolTipsLiveInTheListsDialog) {
  auto* cell = new CListAction(mList, 20, 0);
  mList->AddAction(cell);
  cell->AddToolTip("Add a row");
  CToolTips* tips = mDialog->GetToolTips();
  ASSERT_NE(tips, nullptr);
  ASSERT_EQ(tips->GetTips().size(), 1u);
  EXPECT_EQ(tips->GetTips()[0].mAction, cell);
  EXPECT_EQ(tips->GetTips()[0].mItem, mList);
  // The tip's hot rectangle is the cell's.
  CRect hot, bounds;
  tips->GetTips()[0].GetBoundsRect(hot);
  cell->GetBoundsRect(bounds);
  EXPECT_EQ(hot, bounds);
  cell->SetToolTipText("Add a new row");
  ASSERT_EQ(tips->GetTips().size(), 1u);
  EXPECT_EQ(tips->GetTips()[0].mAction, cell);
  cell->RemoveToolTip();
  EXPECT_TRUE(tips->GetTips().empty());
}

class PopUpCellTest : public ListActionTest {
protected:
  void SetUp() override {
    ListActionTest::SetUp();
    mResources = std::make_unique<dlgtest::OpenResources>("controls/lists.r");
  }
  void TearDown() override {
    ListActionTest::TearDown();
    mResources.reset();
  }
  std::unique_ptr<dlgtest::OpenResources> mResources;
};

TEST_F(PopUpCellTest, AChoiceSends1104WithTheItemAndADismissalNothing) {
  auto* cell = new CPopUpListAction(mList, 20, 0, 21300);
  mList->AddAction(cell);
  CellLog log;
  cell->CListAction::AddListener(&log);
  tbtest::AnswerNextPopUp(2);
  Send(mouseDown, 220, 198);
  ASSERT_EQ(log.messages, (std::vector<SInt32>{1104}));
  EXPECT_EQ(log.values, (std::vector<SInt32>{2}));
  EXPECT_EQ(log.parameters[0], cell);
  EXPECT_EQ(cell->GetValue(), 0);
  EXPECT_TRUE(cell->IsItemChecked(2));
  // The menu opened below the hit rectangle: left 111, top 106 + 1 in the
  // window, item 1 under the mouse.
  ASSERT_FALSE(tbtest::PopUpsShown().empty());
  const auto& shown = tbtest::PopUpsShown().back();
  EXPECT_EQ(shown.menuID, 21300);
  EXPECT_EQ(shown.left, 211);
  EXPECT_EQ(shown.top, 207);
  EXPECT_EQ(shown.popUpItem, 1);
  EXPECT_EQ(cell->GetItemText(3), "Delete row");
  // Dismissed without a choice: nothing is sent.
  tbtest::AnswerNextPopUp(0);
  Send(mouseDown, 220, 198);
  EXPECT_EQ(log.messages.size(), 1u);
  // A press outside the hit rectangle opens nothing.
  const size_t opened = tbtest::PopUpsShown().size();
  Send(mouseDown, 200, 150);
  EXPECT_EQ(tbtest::PopUpsShown().size(), opened);
}

}  // namespace
