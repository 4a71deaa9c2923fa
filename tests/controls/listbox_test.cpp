// The list box and its rows: layout, sorting, moving and removing rows,
// selection by mouse and keys, type-ahead, double clicks and disclosure
// triangles.  Positions and rectangles are worked out by hand from the
// list's layout rules (frame inset 3, scroll bar 11 wide, rows 16 high).
#include "ListFixture.h"
#include "dialogs/CScrollbar.h"
#include "foundation/CException.h"
#include "toolbox/Appearance.h"
#include "toolbox/QDPNG.h"

#include <cstdlib>

namespace {

using listtest::ListLog;
using ListBoxTest = listtest::ListTest;

TEST_F(ListBoxTest, ANewListHasItsDefaultsAndLayout) {
  bool reverse = true;
  EXPECT_TRUE(mList->IsInSortedOrder(reverse));
  EXPECT_FALSE(reverse);
  EXPECT_TRUE(mList->AllowsMultipleSelections());
  EXPECT_EQ(mList->GetEntryHeight(), 16);
  EXPECT_EQ(mList->GetFrameInset(), 3);
  EXPECT_EQ(mList->GetValue(), -1);
  CRect view, bar;
  mList->GetViewRect(view);
  mList->GetScrollbar()->GetBoundsRect(bar);
  EXPECT_EQ(bar, CRect(13, 136, 107, 147));
  EXPECT_EQ(view, CRect(13, 13, 107, 136));
  CRect content;
  mList->GetContentRect(content);
  EXPECT_EQ(content, CRect(13, 13, 13, 136)) << content.top << " " << content.bottom;
  // Without a frame the view reaches the bounds and the bar one pixel beyond.
  mList->DrawListFrame(false);
  mList->GetViewRect(view);
  mList->GetScrollbar()->GetBoundsRect(bar);
  EXPECT_EQ(view, CRect(10, 10, 110, 139));
  EXPECT_EQ(bar, CRect(9, 139, 111, 150));
}

TEST_F(ListBoxTest, RowsAreKeptSortedCaseInsensitively) {
  AddRows({"b", "A", "c"});
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A", "b", "c"}));
  mList->KeepInSortedOrder(true, true);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"c", "b", "A"}));
  // Inserting at the top of a sorted, non-empty list still ends sorted.
  mList->KeepInSortedOrder(true, false);
  mList->InsertEntry(new CListEntry(mList, "B0"), 1, false);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A", "b", "B0", "c"}));
}

TEST_F(ListBoxTest, InsertingIntoAnEmptySortedListInsertsAndBoundsFollowTheRow) {
  mList->InsertEntry(new CListEntry(mList, "only"), 5, false);
  ASSERT_EQ(mList->GetEntryCount(), 1);
  mList->KeepInSortedOrder(false, false);
  mList->InsertEntry(new CListEntry(mList, "first"), 1, false);
  mList->InsertEntry(new CListEntry(mList, "last"), 99, false);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "only", "last"}));
  CRect b;
  mList->GetEntry(3)->GetBoundsRect(b);
  // Row 3: top = 13 + 2 * 16.
  EXPECT_EQ(b, CRect(45, 13, 61, 136));
}

TEST_F(ListBoxTest, MoveEntryNamesTheRowBeforeWhichTheEntryGoes) {
  mList->KeepInSortedOrder(false, false);
  AddRows({"r1", "r2", "r3", "r4"});
  CListEntry* e = mList->GetEntry(2);
  EXPECT_FALSE(mList->MoveEntry(3, e));
  EXPECT_FALSE(mList->MoveEntry(2, e));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
  EXPECT_TRUE(mList->MoveEntry(4, e));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r1", "r3", "r2", "r4"}));
  EXPECT_EQ(mList->GetEntryIndex(e), 3);
  // count + 1 is the end; upwards the position is taken as it is.
  EXPECT_TRUE(mList->MoveEntry(5, mList->GetEntry(1)));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r3", "r2", "r4", "r1"}));
  EXPECT_TRUE(mList->MoveEntry(1, mList->GetEntry(3)));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r4", "r3", "r2", "r1"}));
  // A selected row that moves becomes the only selected one.
  mList->SelectEntry(1, true);
  mList->SelectEntry(4, true);
  EXPECT_TRUE(mList->MoveEntry(3, mList->GetEntry(4)));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r4", "r3", "r1", "r2"}));
  EXPECT_EQ(Selected(), (std::vector<SInt32>{3}));
}

TEST_F(ListBoxTest, MoveEntryWithTwoEqualTextsMovesTheOneAskedFor) {
  mList->KeepInSortedOrder(false, false);
  AddRows({"same", "x", "same", "y"});
  CListEntry* second = mList->GetEntry(3);
  EXPECT_TRUE(mList->MoveEntry(1, second));
  EXPECT_EQ(mList->GetEntry(1), second);
  EXPECT_EQ(mList->GetEntryCount(), 4);
}

TEST_F(ListBoxTest, RemovingARowWhileScrolledDownScrollsToTheTop) {
  mList->KeepInSortedOrder(false, false);
  for (int i = 0; i < 20; ++i) AddRow("row" + std::to_string(100 + i));
  // 20 rows of 16 in a 94-pixel view: raw values 1 to 320 - 94 + 1 = 227.
  mList->SetScrollValue(8);
  EXPECT_EQ(mList->GetRawScrollValue(), 113);
  EXPECT_EQ(mList->GetFirstVisibleItemIndex(), 8);
  EXPECT_EQ(mList->GetScrollValue(), 8);
  // first = 112 / 16 = 7, last = (112 + 93) / 16 = 12: six rows show.
  EXPECT_EQ(mList->GetVisibleEntryCount(), 6);
  CRect content;
  mList->GetContentRect(content);
  EXPECT_EQ(content.top, 13 + 1 - 113);
  mList->RemoveEntry(15);
  EXPECT_EQ(mList->GetEntryCount(), 19);
  EXPECT_EQ(mList->GetRawScrollValue(), 1);
  mList->RemoveAllEntries();
  EXPECT_EQ(mList->GetEntryCount(), 0);
}

TEST_F(ListBoxTest, SelectionErrorsCarryTheirTexts) {
  AddRows({"a", "b"});
  mList->AllowMultipleSelections(false);
  try {
    mList->SelectAll(true);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(),
                 "CListBox::SelectAll() -- attempting to select all in a non multi select list");
    EXPECT_EQ(e.error(), 0);
  }
  mList->SelectEntry(1, true);
  EXPECT_EQ(mList->GetSelectedEntryIndex(1), 1);
  try {
    mList->GetSelectedEntry(2);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CListBox::GetSelectedEntry index out of range");
  }
  try {
    mList->GetSelectedEntryIndex(2);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CListBox::GetSelectedEntryIndex index out of range");
  }
  // A single-selection list keeps one row selected.
  mList->SelectEntry(2, true);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2}));
}

TEST_F(ListBoxTest, SwitchingToSingleSelectionKeepsOnlyTheFirstSelectedRow) {
  AddRows({"a", "b", "c", "d"});
  mList->SelectEntry(2, true);
  mList->SelectEntry(3, true);
  mList->SelectEntry(4, true);
  mList->AllowMultipleSelections(false);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2}));
}

TEST_F(ListBoxTest, TypeAheadPicksTheFirstRowNotBelowThePrefix) {
  AddRows({"Apple", "Banana", "Brick", "Cherry"});
  StartTypeAhead();
  Key('b');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2}));
  Key('r');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{3}));
  tbtest::StepTicks(120);
  Key('c');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{4}));
  tbtest::StepTicks(120);
  Key('z');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{4}));
  tbtest::StepTicks(120);
  Key('A');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{1}));
  // A pause of exactly one second keeps the prefix: "br" is Brick, where a
  // lone "r" would pass every row and pick the last.
  tbtest::StepTicks(120);
  Key('b');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2}));
  tbtest::StepTicks(60);
  Key('r');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{3}));
  // Without type-ahead a printable key is left alone.
  mList->AllowTypeAhead(false);
  tbtest::StepTicks(180);
  Key('c');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{3}));
}

TEST_F(ListBoxTest, TypeAheadBroadcastsAndScrollsToAHiddenRow) {
  mList->KeepInSortedOrder(false, false);
  for (int i = 0; i < 12; ++i) AddRow(std::string(1, char('a' + i)) + "row");
  ListLog log(mList);
  mList->AddListener(&log);
  StartTypeAhead();
  Key('k');
  EXPECT_EQ(Selected(), (std::vector<SInt32>{11}));
  // Row 11 lies below the view: the list scrolls to it, as far as the
  // last raw value, 12 x 16 - 94 + 1 = 99.
  EXPECT_EQ(mList->GetRawScrollValue(), 99);
  EXPECT_TRUE(mList->GetEntry(11)->IsVisible());
  EXPECT_EQ(log.Count(1000), 1);
}

TEST_F(ListBoxTest, ShiftClicksSelectRanges) {
  mList->KeepInSortedOrder(false, false);
  AddRows({"r1", "r2", "r3", "r4", "r5", "r6"});
  ClickRow(5);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{5}));
  // Above a single selection: from the click to it.
  ClickRow(2, shiftKey);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2, 3, 4, 5}));
  // Below the first selected row: from it to the click, later rows dropped.
  ClickRow(4, shiftKey);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2, 3, 4}));
  ClickRow(6, shiftKey);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2, 3, 4, 5, 6}));
  // Command toggles one row; a plain click on an unselected row keeps only it.
  ClickRow(3, cmdKey);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2, 4, 5, 6}));
  ClickRow(1);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{1}));
  // A click below the rows, in the view, deselects everything: with five
  // rows, at 13 + 5 x 16 + 4 in the window.
  mList->RemoveEntry(6);
  ClickAt(TextH(), kOrigin + 97);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ListBoxTest, ArrowKeysMoveAndNarrowTheSelection) {
  mList->KeepInSortedOrder(false, false);
  AddRows({"r1", "r2", "r3", "r4", "r5"});
  Key(31);  // down arrow without a selection: the last row
  EXPECT_EQ(Selected(), (std::vector<SInt32>{5}));
  Key(30);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{4}));
  Key(30);
  Key(30);
  Key(30);
  Key(30);  // at the top it stays
  EXPECT_EQ(Selected(), (std::vector<SInt32>{1}));
  Key(31);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2}));
  mList->SelectEntry(3, true);
  mList->SelectEntry(4, true);
  Key(30);  // three selected: only the first is kept
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2}));
  mList->SelectEntry(3, true);
  mList->SelectEntry(5, true);
  Key(31);  // only the last is kept
  EXPECT_EQ(Selected(), (std::vector<SInt32>{5}));
  // Command-A and Command-D select and deselect all.
  Key('a', cmdKey);
  EXPECT_EQ(Selected().size(), 5u);
  Key('d', cmdKey);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ListBoxTest, ArrowsAndNavigationKeysScrollTheView) {
  mList->KeepInSortedOrder(false, false);
  for (int i = 0; i < 20; ++i) AddRow("row" + std::to_string(10 + i));
  // 20 rows of 16 in a 94-pixel view: raw values 1 to 320 - 94 + 1 = 227;
  // a page is 94 - (94 mod 16 + 16) = 64 pixels.
  mList->SelectEntry(5, true);
  Key(31);
  // Row 6 is partly shown (5 x 16 + 14 = 94) and counts as visible.
  EXPECT_EQ(Selected(), (std::vector<SInt32>{6}));
  EXPECT_EQ(mList->GetRawScrollValue(), 1);
  Key(31);
  // Row 7 is hidden: the list scrolls it to the top, raw = 6 x 16 + 1.
  EXPECT_EQ(Selected(), (std::vector<SInt32>{7}));
  EXPECT_EQ(mList->GetRawScrollValue(), 97);
  EXPECT_EQ(mList->GetFirstVisibleItemIndex(), 7);
  Key(1);  // Home
  EXPECT_EQ(mList->GetRawScrollValue(), 1);
  Key(4);  // End
  EXPECT_EQ(mList->GetRawScrollValue(), 227);
  Key(11);  // Page Up
  EXPECT_EQ(mList->GetRawScrollValue(), 227 - 64);
  Key(12);  // Page Down
  EXPECT_EQ(mList->GetRawScrollValue(), 227);
  // Up from row 7 to row 6, above the first shown row (15): scrolled to it.
  Key(30);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{6}));
  EXPECT_EQ(mList->GetRawScrollValue(), 5 * 16 + 1);
  // Home at the top is not handled: nothing is broadcast.
  ListLog log(mList);
  mList->AddListener(&log);
  Key(1);
  Key(1);
  EXPECT_EQ(log.Count(1000), 1);
}

TEST_F(ListBoxTest, ADoubleClickBroadcastsItOnce) {
  mList->KeepInSortedOrder(false, false);
  AddRows({"r1", "r2", "r3"});
  ListLog log(mList);
  mList->AddListener(&log);
  mStep = 5;  // clicks 5 ticks apart pair up (the double-click time is 30)
  ClickRow(2);
  ClickRow(2);
  EXPECT_EQ(log.Count(1000), 2);
  SInt32 doubles = 0;
  for (bool d : log.doubleClicks) doubles += d ? 1 : 0;
  EXPECT_EQ(doubles, 1);
  EXPECT_TRUE(log.doubleClicks.back());
  EXPECT_FALSE(mList->GetDoubleClick());
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2}));
  // The second click on another row is no double click.
  log.doubleClicks.clear();
  mStep = 100;
  ClickRow(1);
  mStep = 5;
  ClickRow(3);
  for (bool d : log.doubleClicks) EXPECT_FALSE(d);
}

TEST_F(ListBoxTest, AScrollBarClickScrollsTheRowsAndIsReportedByTheList) {
  mList->KeepInSortedOrder(false, false);
  for (int i = 0; i < 20; ++i) AddRow("row" + std::to_string(10 + i));
  ListLog log(mList);
  mList->AddListener(&log);
  // The bar's down arrow at (141, 103) in the window.
  ControlPartCode part = 0;
  ASSERT_EQ(FindControlUnderMouse(Point{103, 141}, mWindow, &part),
            mList->GetScrollbar()->GetControl());
  ASSERT_EQ(part, kControlDownButtonPart);
  tbtest::SetMouse(kOrigin + 141, kOrigin + 103);
  tbtest::SetButton(true);
  tbtest::ScriptWait(10);
  tbtest::ScriptMouseUp();
  Send(mouseDown, kOrigin + 141, kOrigin + 103);
  const SInt32 raw = mList->GetRawScrollValue();
  // Each step of the arrow is one row, 16 pixels.
  EXPECT_GT(raw, 1);
  EXPECT_EQ((raw - 1) % 16, 0);
  CRect content;
  mList->GetContentRect(content);
  EXPECT_EQ(content.top, 13 + 1 - raw);
  ASSERT_FALSE(log.messages.empty());
  EXPECT_EQ(log.messages.back(), 1000);
  EXPECT_EQ(log.parameters.back(), mList);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ListBoxTest, DraggingBelowTheViewSelectsOnAndScrollsARowAtATime) {
  mList->KeepInSortedOrder(false, false);
  for (int i = 0; i < 20; ++i) AddRow("row" + std::to_string(10 + i));
  tbtest::SetButton(true);
  Send(mouseDown, TextH(), RowV(2));
  ASSERT_EQ(Selected(), (std::vector<SInt32>{2}));
  const SInt16 below = kOrigin + 120;
  for (int step = 0; step < 4; ++step) {
    tbtest::ScriptWait(1);  // the button stays down for one more look
    Send(mouseDown, TextH(), below);
  }
  // Rows 3 to 6 followed; row 6 is the partly shown one: no scrolling yet.
  EXPECT_EQ(Selected(), (std::vector<SInt32>{6}));
  EXPECT_EQ(mList->GetRawScrollValue(), 1);
  tbtest::ScriptWait(1);
  Send(mouseDown, TextH(), below);
  // Row 7 lies below the shown rows: one row of scrolling that aligns its
  // bottom with the view's, raw = 1 x 16 + (16 - 94 mod 16) + 1.
  EXPECT_EQ(Selected(), (std::vector<SInt32>{7}));
  EXPECT_EQ(mList->GetRawScrollValue(), 19);
  CRect row7;
  mList->GetEntry(7)->GetBoundsRect(row7);
  EXPECT_EQ(row7.bottom, 107);
  tbtest::SetButton(false);
  Send(mouseUp, TextH(), below);
}

TEST_F(ListBoxTest, ShiftDraggingExtendsFromTheAnchorAndBackTracks) {
  mList->KeepInSortedOrder(false, false);
  AddRows({"r1", "r2", "r3", "r4", "r5"});
  tbtest::SetButton(true);
  Send(mouseDown, TextH(), RowV(2), shiftKey);
  const SInt16 below = kOrigin + 120;
  for (int step = 0; step < 3; ++step) {
    tbtest::ScriptWait(1);
    Send(mouseDown, TextH(), below, shiftKey);
  }
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2, 3, 4, 5}));
  tbtest::ScriptWait(1);
  Send(mouseDown, TextH(), kOrigin + 5, shiftKey);  // above the current row
  EXPECT_EQ(Selected(), (std::vector<SInt32>{2, 3, 4}));
  tbtest::SetButton(false);
  Send(mouseUp, TextH(), kOrigin + 5, shiftKey);
}

TEST_F(ListBoxTest, DisablingTheListDisablesItsRowsAndItsTargeting) {
  AddRows({"a", "b"});
  EXPECT_TRUE(mList->AllowBeTarget());
  mList->Enable(0);
  EXPECT_FALSE(mList->GetEntry(1)->IsEnabled());
  EXPECT_FALSE(mList->AllowBeTarget());
  // A disabled row is not hit and cannot be selected.
  EXPECT_EQ(mList->PointInEntry(CPoint(60, 20)), 0);
  mList->SelectEntry(1, true);
  EXPECT_TRUE(Selected().empty());
  mList->Enable(1);
  EXPECT_TRUE(mList->GetEntry(2)->IsEnabled());
  EXPECT_EQ(mList->PointInEntry(CPoint(60, 20)), 1);
  mList->CanBeTargeted(false);
  EXPECT_FALSE(mList->AllowBeTarget());
}

TEST_F(ListBoxTest, HiddenListDrawingHidesThePenUntilEnabledOrDeleted) {
  CGrafPtr port = GetWindowPort(mWindow);
  ASSERT_GE(GetPortPenVisibility(port), 0);
  mList->DisableListDrawing();
  mList->DisableListDrawing();  // once only
  EXPECT_TRUE(mList->IsListDrawingDisabled());
  EXPECT_LT(GetPortPenVisibility(port), 0);
  mList->EnableListDrawing(false);
  EXPECT_FALSE(mList->IsListDrawingDisabled());
  EXPECT_GE(GetPortPenVisibility(port), 0);
  // A list deleted while its drawing is off gives the pen back.
  mList->DisableListDrawing();
  mDialog->RemoveDialogItem(1);
  EXPECT_GE(GetPortPenVisibility(port), 0);
}

TEST_F(ListBoxTest, ScrollStepsAndRowHeights) {
  AddRows({"a", "b", "c"});
  EXPECT_EQ(mList->GetScrollbar()->GetSmallIncrement(), 16);
  mList->UseIncrementalScrolling(false);
  EXPECT_EQ(mList->GetScrollbar()->GetSmallIncrement(), 1);
  mList->UseIncrementalScrolling(true);
  EXPECT_EQ(mList->GetScrollbar()->GetSmallIncrement(), 16);
  // A page is the view less one row, at least a row: 94 - (14 + 16) = 64.
  EXPECT_EQ(mList->GetScrollbar()->GetLargeIncrement(), 64);
  mList->SetEntryHeight(40);
  EXPECT_EQ(mList->GetScrollbar()->GetSmallIncrement(), 40);
  // 94 - (94 mod 40 + 40) = 40.
  EXPECT_EQ(mList->GetScrollbar()->GetLargeIncrement(), 40);
  CRect b;
  mList->GetEntry(3)->GetBoundsRect(b);
  EXPECT_EQ(b.top, 13 + 80);
  // A height below one pixel would divide by zero everywhere: refused.
  try {
    mList->SetEntryHeight(0);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.error(), -50);
  }
  EXPECT_EQ(mList->GetEntryHeight(), 40);
}

class DisclosureTest : public listtest::ListTest {
protected:
  void SetUp() override {
    ListTest::SetUp();
    mList->KeepInSortedOrder(false, false);
    mFolder = AddRow("folder");
    AddRow("zeta");
    mFolder->AddSubEntry(new CListEntry(mList, "child1"));
    mFolder->AddSubEntry(new CListEntry(mList, "child2"));
  }
  CListEntry* mFolder = nullptr;
};

TEST_F(DisclosureTest, CommandArrowsOpenAndCloseASelectedRow) {
  ASSERT_TRUE(mFolder->SubEntriesAreAllowed());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "zeta"}));
  ListLog log(mList);
  mList->AddListener(&log);
  mList->SelectEntry(1, true);
  Key(29, cmdKey);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "child1", "child2", "zeta"}));
  ASSERT_EQ(log.Count(1103), 1);
  EXPECT_EQ(log.parameters.front(), mFolder);
  EXPECT_TRUE(mFolder->SubListIsOpen());
  EXPECT_TRUE(mList->GetEntry(2)->IsSubListEntry());
  Key(28, cmdKey);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "zeta"}));
  EXPECT_EQ(log.Count(1103), 2);
  EXPECT_EQ(mFolder->GetSubEntryCount(), 2);
}

TEST_F(DisclosureTest, ClickingTheTriangleOpensTheRowAndLeavingItDoesNot) {
  ListLog log(mList);
  mList->AddListener(&log);
  // The triangle cell of a top-level row: x from 13 to 13 + 16 + 4.
  const SInt16 inside = kOrigin + 20;
  // Pressed, dragged out and released outside: nothing changes.
  Send(mouseDown, inside, RowV(1));
  EXPECT_TRUE(mFolder->GetTriangle()->IsSelected());
  // The button is held while the script still has a step to play.
  tbtest::SetButton(true);
  tbtest::ScriptWait(1);
  Send(mouseDown, kOrigin + 60, RowV(1));  // moved out with the button down
  EXPECT_FALSE(mFolder->GetTriangle()->IsSelected());
  EXPECT_TRUE(mFolder->GetTriangle()->IsBeingTracked());
  tbtest::SetButton(false);
  Send(mouseUp, kOrigin + 60, RowV(1));
  EXPECT_FALSE(mFolder->GetTriangle()->IsSelected());
  EXPECT_FALSE(mFolder->SubListIsOpen());
  EXPECT_EQ(log.Count(1103), 0);
  Send(mouseDown, inside, RowV(1));
  Send(mouseUp, inside, RowV(1));
  EXPECT_TRUE(mFolder->SubListIsOpen());
  EXPECT_EQ(log.Count(1103), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "child1", "child2", "zeta"}));
}

TEST_F(DisclosureTest, TriangleCellsAndIndentationFollowTheDepth) {
  mFolder->OpenSubEntries();
  CListEntry* child = mList->GetEntry(2);
  auto* grandchild = new CListEntry(mList, "grand");
  child->AddSubEntry(grandchild);
  child->OpenSubEntries();
  ASSERT_EQ(Texts(), (std::vector<std::string>{"folder", "child1", "grand", "child2", "zeta"}));
  grandchild->AddSubEntry(new CListEntry(mList, "leaf"));
  grandchild->OpenSubEntries();
  CRect b, cell;
  grandchild->GetBoundsRect(b);
  grandchild->GetTriangleBounds(b, cell);
  // Depth 2 with sub-entries: the 20-pixel cell moves 2 cells right.
  EXPECT_EQ(cell.left, 13 + 40);
  EXPECT_EQ(cell.right, 13 + 60);
  CListEntry* leaf = mList->GetEntry(4);
  ASSERT_EQ(leaf->GetText(), "leaf");
  // child2 at depth 1 without sub-entries indents by 2 x (16 + 4).
  CListEntry* child2 = mList->GetEntry(5);
  ASSERT_EQ(child2->GetText(), "child2");
  child2->GetBoundsRect(b);
  child2->GetTriangleBounds(b, cell);
  EXPECT_EQ(cell.left, 13);
  EXPECT_EQ(cell.right, 13 + 40);
  CRegion drag;
  child2->GetDragRegion(drag);
  CRect dragBounds;
  drag.GetBoundsRect(dragBounds);
  EXPECT_EQ(dragBounds.left, 53);
  SInt32 depth = 0;
  EXPECT_EQ(leaf->GetRootParentEntry(depth), mFolder);
  EXPECT_EQ(depth, 3);
}

TEST_F(DisclosureTest, ClosingARowHidesItsWholeOpenSubTree) {
  mFolder->OpenSubEntries();
  CListEntry* child1 = mList->GetEntry(2);
  child1->AddSubEntry(new CListEntry(mList, "grand"));
  child1->OpenSubEntries();
  ASSERT_EQ(Texts(), (std::vector<std::string>{"folder", "child1", "grand", "child2", "zeta"}));
  mFolder->CloseSubEntries();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "zeta"}));
  // child1 stays open: reopening the folder shows its row again.
  EXPECT_TRUE(child1->SubListIsOpen());
  mFolder->OpenSubEntries();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "child1", "grand", "child2", "zeta"}));
}

TEST_F(DisclosureTest, RowsDrawTheirTrianglesAndIndentTheirTexts) {
  mFolder->OpenSubEntries();
  mList->Draw();
  const char* dir = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
  const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/list-disclosure.png";
  QDWritePNG(GetWindowPort(mWindow), path.c_str());
  // Rows: folder (13..29), child1, child2 (sub-entries), zeta (61..77).
  // folder's triangle lies in its cell (13..33); a sub-entry without
  // sub-entries at depth 1 starts its text after 2 x (16 + 4) = 40 pixels,
  // x = 53; zeta's text 4 pixels in, from x = 17.  The first dark column
  // inside the view (13..136) of each row:
  auto firstInk = [this](int top, int bottom) {
    CSavePort port(mWindow);
    for (SInt16 h = 13; h < 136; ++h)
      for (SInt16 v = SInt16(top); v < bottom; ++v) {
        RGBColor c{};
        GetCPixel(h, v, &c);
        if (c.red < 0x6000 && c.green < 0x6000 && c.blue < 0x6000) return int(h);
      }
    return -1;
  };
  const int folder = firstInk(15, 28);
  EXPECT_GE(folder, 13);
  EXPECT_LT(folder, 33);
  EXPECT_GE(firstInk(31, 44), 53);
  EXPECT_GE(firstInk(47, 60), 53);
  const int zeta = firstInk(63, 76);
  EXPECT_GE(zeta, 17);
  EXPECT_LT(zeta, 33);
}

TEST_F(DisclosureTest, SubEntriesSortUnderTheirParents) {
  mFolder->OpenSubEntries();
  AddRow("apple");
  mList->KeepInSortedOrder(true, false);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"apple", "folder", "child1", "child2", "zeta"}));
  mList->KeepInSortedOrder(true, true);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"zeta", "folder", "child2", "child1", "apple"}));
  // A sub-entry is never before its own parent, and sorts by its root's
  // text against rows of other parents.
  EXPECT_FALSE(*mList->GetEntry(3) < *mFolder);
  EXPECT_TRUE(*mList->GetEntry(4) < *mList->GetEntry(1));
}

TEST_F(DisclosureTest, AddSubEntryRefusesNullAndRemovalKeepsTheListSound) {
  try {
    mFolder->AddSubEntry(nullptr);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CListEntry::AddSubEntry - Bad parameter");
    EXPECT_EQ(e.error(), -50);
  }
  EXPECT_EQ(mFolder->GetSubEntryCount(), 2);
  mFolder->OpenSubEntries();
  // Removing a shown sub-entry through the list deletes it from its parent.
  mList->RemoveEntry(2);
  EXPECT_EQ(mFolder->GetSubEntryCount(), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "child2", "zeta"}));
  mFolder->RemoveSubEntry(7);  // out of range: nothing
  mFolder->RemoveSubEntry(1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "zeta"}));
  // A top-level row of the same text as a sub-entry survives the removal
  // of its parent's sub-entries.
  auto* twin = AddRow("twin");
  mFolder->AddSubEntry(new CListEntry(mList, "twin"));
  mFolder->AllowSubEntries(false);
  EXPECT_EQ(mList->GetEntryIndex(twin), 3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"folder", "zeta", "twin"}));
  // Deleting a list with open rows deletes every row once (ASan checks).
  mList->RemoveEntry(mFolder);
}

TEST_F(DisclosureTest, AMovedSubEntryFindsItsNewParentAbove) {
  mFolder->OpenSubEntries();
  auto* other = AddRow("other");
  other->AllowSubEntries(true);
  ASSERT_EQ(Texts(), (std::vector<std::string>{"folder", "child1", "child2", "zeta", "other"}));
  CListEntry* child1 = mList->GetEntry(2);
  // To the end: the nearest row above that allows sub-entries is "other".
  EXPECT_TRUE(mList->MoveEntry(6, child1));
  EXPECT_EQ(child1->GetParentEntry(), other);
  EXPECT_EQ(mFolder->GetSubEntryCount(), 1);
  EXPECT_EQ(other->GetSubEntryCount(), 1);
  EXPECT_TRUE(other->SubListIsOpen());
  // To the top: no row above, so it becomes a top-level row.
  EXPECT_TRUE(mList->MoveEntry(1, child1));
  EXPECT_EQ(child1->GetParentEntry(), nullptr);
  EXPECT_EQ(other->GetSubEntryCount(), 0);
}

TEST_F(ListBoxTest, ASelectedRowDrawsOnTheHighlightBrush) {
  mList->KeepInSortedOrder(false, false);
  AddRows({"r1", "r2"});
  mList->SelectEntry(2, true);
  mList->Draw();
  RGBColor want{}, got{};
  // The list is not the dialog's target: the secondary highlight.
  ASSERT_EQ(GetThemeBrushAsColor(kThemeBrushSecondaryHighlightColor, 32, true, &want), noErr);
  {
    CSavePort port(mWindow);
    GetCPixel(130, SInt16(kViewTop + 16 + 2), &got);
  }
  EXPECT_EQ(got.red >> 8, want.red >> 8);
  EXPECT_EQ(got.green >> 8, want.green >> 8);
  EXPECT_EQ(got.blue >> 8, want.blue >> 8);
}

// The list's scroll bar, 11 pixels wide at (136, 13)-(147, 107), shows
// whole arrows.  Its up arrow's square is 136-147 by 13-24; the arrow sits
// in the 7-pixel box 138-145 by 15-22 centred on (141, 18): base on row 19
// from 138 to 144, tip at (141, 16).  So (141, 17) and row 18 from 140 to
// 142 are the frame grey 0x55, and the box's upper corners and the row
// below the base keep the bar's ground 0xF8.  The down arrow's square is
// 136-147 by 96-107, its box 138-145 by 98-105 centred on (141, 101): base
// on row 100, tip at (141, 103).
TEST_F(ListBoxTest, ItsScrollBarShowsWholeArrows) {
  AddRows({"Apple", "Banana", "Cherry"});
  mList->Draw();
  CSavePort port(mWindow);
  auto grey = [](SInt16 h, SInt16 v) {
    RGBColor c;
    GetCPixel(h, v, &c);
    EXPECT_EQ(c.red >> 8, c.green >> 8) << h << "," << v;
    EXPECT_EQ(c.red >> 8, c.blue >> 8) << h << "," << v;
    return c.red >> 8;
  };
  for (const auto& [h, v] : std::vector<std::pair<SInt16, SInt16>>{
           {141, 17}, {140, 18}, {141, 18}, {142, 18}, {141, 101}, {140, 100}, {141, 100}, {142, 100}})
    EXPECT_EQ(grey(h, v), 0x55) << "arrow at " << h << "," << v;
  for (const auto& [h, v] :
       std::vector<std::pair<SInt16, SInt16>>{{138, 15}, {144, 15}, {141, 21}, {138, 104}, {144, 104}, {141, 104}})
    EXPECT_EQ(grey(h, v), 0xF8) << "beside an arrow at " << h << "," << v;
}

}  // namespace
