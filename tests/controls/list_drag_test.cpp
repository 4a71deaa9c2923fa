// Dragging list rows: the insertion mark over upper and lower halves of
// rows, the outline where a drop would change nothing, edge scrolling, the
// drop that moves the row, drops refused for positions that name no row of
// the list, and the drop cell of the action bar.  Marks are worked out by
// hand from the rows' bounds (view top 13, rows 16 high).
#include <cstdio>

#include "ListFixture.h"
#include "dialogs/CResizableListBox.h"
#include "dialogs/CListDropArea.h"
#include "dialogs/CDropArea.h"
#include "toolbox/Drag.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDPNG.h"

namespace {

using listtest::ListLog;

constexpr FlavorType kRowFlavour = 'LROW';

// A drag made with the Drag Manager, carrying `position` on item 1 (or a
// value of another size).
class ManualDrag {
public:
  template <class T>
  explicit ManualDrag(T position, FlavorType flavour = kRowFlavour) {
    NewDrag(&mDrag);
    AddDragItemFlavor(mDrag, 1, flavour, &position, sizeof position, 0);
  }
  ~ManualDrag() { DisposeDrag(mDrag); }
  ManualDrag(const ManualDrag&) = delete;
  ManualDrag& operator=(const ManualDrag&) = delete;
  operator DragRef() const { return mDrag; }

private:
  DragRef mDrag = nullptr;
};

// A row that refuses marks above it.
class NoAboveRow : public CListEntry {
public:
  using CListEntry::CListEntry;
  bool CanInsertAbove() const override { return false; }
};

class ListDragTest : public listtest::ListTest {
protected:
  void SetUp() override {
    ListTest::SetUp();
    mList->KeepInSortedOrder(false, false);
    AddRows({"r1", "r2", "r3", "r4", "r5"});
    mList->EnableDragAndDrop(true, kRowFlavour, true);
    ASSERT_NE(mList->GetDropArea(), nullptr);
  }
  CListDropArea* Area() const { return mList->GetDropArea(); }
  // Global point at `dy` pixels below the top of row `row` (list at the top).
  static CPoint At(SInt32 row, SInt32 dy) {
    return CPoint(kOrigin + 60, kOrigin + kViewTop + (row - 1) * 16 + dy);
  }
  CRect MarkBounds() const {
    CRect r;
    Area()->GetInsertionMark().GetBoundsRect(r);
    return r;
  }
};

TEST_F(ListDragTest, MarksBetweenRowsAndAtTheEnds) {
  // Dragging row 1 over the lower half of row 2: a line over the 2 pixels
  // above and the pixel below the edge at 45.
  ManualDrag drag(SInt32(1));
  Area()->EnterDropArea(At(2, 12), drag);
  EXPECT_EQ(Area()->GetInsertionIndex(), 3);
  EXPECT_EQ(MarkBounds(), CRect(43, 13, 46, 136));
  // Over the lower half of the last row: 3 pixels ending at its bottom, 93.
  Area()->InsideDropArea(At(5, 12), drag);
  EXPECT_EQ(Area()->GetInsertionIndex(), 6);
  EXPECT_EQ(MarkBounds(), CRect(90, 13, 93, 136));
  // Over the upper half of row 4: the line at its top edge, 61.
  Area()->InsideDropArea(At(4, 2), drag);
  EXPECT_EQ(Area()->GetInsertionIndex(), 4);
  EXPECT_EQ(MarkBounds(), CRect(59, 13, 62, 136));
  // Dropping row 1 there: it goes before row 4, so to row 3.
  EXPECT_TRUE(Area()->ReceiveDragItem(drag, 1, CRect()));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r2", "r3", "r1", "r4", "r5"}));
}

TEST_F(ListDragTest, WhereTheRowWouldStayItIsOutlined) {
  ManualDrag drag(SInt32(3));
  // Row 3 is (45, 13)-(61, 136): its outline is (45..60) one pixel wide.
  const std::vector<CPoint> stays = {At(2, 12), At(3, 2), At(3, 12), At(4, 2)};
  for (const CPoint& p : stays) {
    Area()->EnterDropArea(p, drag);
    EXPECT_EQ(MarkBounds(), CRect(45, 13, 60, 136)) << p.y;
    EXPECT_TRUE(Area()->GetInsertionMark().Contains(CPoint(50, 45)));
    EXPECT_FALSE(Area()->GetInsertionMark().Contains(CPoint(50, 52)));
    // Such a drop leaves the order alone.
    Area()->ReceiveDragItem(drag, 1, CRect());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"})) << p.y;
  }
}

TEST_F(ListDragTest, ARowMayRefuseTheMarkAboveIt) {
  mList->RemoveAllEntries();
  AddRow("a");
  mList->AddEntry(new NoAboveRow(mList, "b"), false);
  AddRow("c");
  ManualDrag drag(SInt32(3));
  Area()->EnterDropArea(At(2, 2), drag);
  EXPECT_EQ(Area()->GetInsertionIndex(), 0);
  EXPECT_TRUE(Area()->GetInsertionMark().IsEmpty());
  Area()->InsideDropArea(At(2, 12), drag);
  EXPECT_EQ(Area()->GetInsertionIndex(), 3);
}

TEST_F(ListDragTest, DropsNameOnlyRowsOfThisList) {
  ManualDrag drag(SInt32(1));
  Area()->EnterDropArea(At(4, 2), drag);
  ASSERT_EQ(Area()->GetInsertionIndex(), 4);
  // Positions from another list sharing the flavour: past the count, zero
  // or negative are refused before anything moves.
  for (SInt32 position : {99, 6, 0, -3}) {
    ManualDrag foreign(position);
    EXPECT_FALSE(Area()->ReceiveDragItem(foreign, 1, CRect())) << position;
  }
  // A value of another size, or another flavour, is not a row.
  ManualDrag wide(SInt64(2));
  EXPECT_FALSE(Area()->ReceiveDragItem(wide, 1, CRect()));
  ManualDrag other(SInt32(2), 'TEXT');
  EXPECT_FALSE(Area()->ReceiveDragItem(other, 1, CRect()));
  EXPECT_FALSE(Area()->ItemIsAcceptable(other, 1));
  // The position of the insertion itself is refused too.
  ManualDrag same(SInt32(4));
  EXPECT_FALSE(Area()->ReceiveDragItem(same, 1, CRect()));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"}));
  ManualDrag good(SInt32(5));
  EXPECT_TRUE(Area()->ReceiveDragItem(good, 1, CRect()));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r1", "r2", "r3", "r5", "r4"}));
}

TEST_F(ListDragTest, AListOfOneRowTakesNoDrop) {
  ManualDrag drag(SInt32(1));
  EXPECT_TRUE(Area()->PointInDropArea(At(1, 8), drag));
  while (mList->GetEntryCount() > 1) mList->RemoveEntry(2);
  EXPECT_FALSE(Area()->PointInDropArea(At(1, 8), drag));
  // Reordering off: no drag is acceptable; internal-only then drops the area.
  mList->EnableDragAndDrop(false, kRowFlavour, false);
  ASSERT_NE(Area(), nullptr);
  EXPECT_FALSE(Area()->ItemIsAcceptable(drag, 1));
  mList->EnableDragAndDrop(false, kRowFlavour, true);
  EXPECT_EQ(Area(), nullptr);
}

TEST_F(ListDragTest, TheTopEdgeScrollsARowPerCallAfterRemovingTheMark) {
  for (int i = 6; i <= 20; ++i) AddRow("r" + std::to_string(i));
  mList->SetScrollValue(8);
  ASSERT_EQ(mList->GetFirstVisibleItemIndex(), 8);
  ManualDrag drag(SInt32(12));
  // In the middle of the view a mark shows.
  const CPoint middle(kOrigin + 60, kOrigin + kViewTop + 40);
  Area()->EnterDropArea(middle, drag);
  ASSERT_NE(Area()->GetInsertionIndex(), 0);
  // Within half a row of the top: the first call only removes the mark.
  const CPoint edge(kOrigin + 60, kOrigin + kViewTop + 3);
  const UInt32 ticks = TickCount();
  Area()->InsideDropArea(edge, drag);
  EXPECT_EQ(Area()->GetInsertionIndex(), 0);
  EXPECT_EQ(mList->GetFirstVisibleItemIndex(), 8);
  EXPECT_EQ(TickCount(), ticks);
  // Then each call scrolls up one row and waits 5 ticks.
  Area()->InsideDropArea(edge, drag);
  EXPECT_EQ(mList->GetFirstVisibleItemIndex(), 7);
  EXPECT_EQ(TickCount(), ticks + 5);
  Area()->InsideDropArea(edge, drag);
  EXPECT_EQ(mList->GetFirstVisibleItemIndex(), 6);
  EXPECT_EQ(TickCount(), ticks + 10);
}

TEST_F(ListDragTest, AScriptedDragShowsItsMarkAndMovesTheRow) {
  mList->Draw();
  // The mark below row 3 covers rows 59 to 61 of the window; row 56 stays.
  RGBColor before{}, beside{};
  {
    CSavePort port(mWindow);
    GetCPixel(60, 60, &before);
    GetCPixel(60, 56, &beside);
  }
  bool sawMark = false;
  const SInt16 h = kOrigin + 60;
  tbtest::SetMouse(h, RowV(1));
  tbtest::SetButton(true);
  Send(mouseDown, h, RowV(1));
  ASSERT_EQ(Selected(), (std::vector<SInt32>{1}));
  // Each look at the live button plays one step of the script: the list
  // and the drop area ask a few times whether the press became a drag
  // before the Drag Manager tracks the rest.
  for (int i = 0; i < 6; ++i) tbtest::ScriptMoveMouse(h, RowV(2));
  tbtest::ScriptMoveMouse(h, SInt16(kOrigin + kViewTop + 2 * 16 + 12));  // lower half of row 3
  tbtest::ScriptCall([&] {
    EXPECT_EQ(Area()->GetInsertionIndex(), 4);
    EXPECT_EQ(MarkBounds(), CRect(59, 13, 62, 136));
    CSavePort port(mWindow);
    RGBColor now{}, still{};
    GetCPixel(60, 60, &now);
    GetCPixel(60, 56, &still);
    sawMark = now.red != before.red || now.green != before.green || now.blue != before.blue;
    EXPECT_EQ(still.red, beside.red);
    EXPECT_EQ(still.blue, beside.blue);
    // The shot for a person to look at.
    const char* dir = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
    const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/list-drag-mark.png";
    QDWritePNG(GetWindowPort(mWindow), path.c_str());
  });
  tbtest::ScriptMouseUp();
  // The press goes on with the mouse moving: the list starts the drag.
  Send(mouseDown, h, SInt16(RowV(1) + 3));
  EXPECT_TRUE(sawMark);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"r2", "r3", "r1", "r4", "r5"}));
  EXPECT_EQ(Selected(), (std::vector<SInt32>{3}));
  tbtest::SetButton(false);
}

TEST_F(ListDragTest, ADropCellAnnouncesTheDroppedRow) {
  auto* resizable = Add<CResizableListBox>(2, CRect(120, 10, 190, 150));
  for (const char* text : {"a1", "a2", "a3", "a4", "a5"}) resizable->AddEntry(new CListEntry(resizable, text), false);
  auto* cell = new CDropListAction(resizable, 20, 0, kRowFlavour);
  resizable->AddAction(cell);
  // Records the last position while 1101 is broadcast.
  struct DropLog : LListener {
    explicit DropLog(CDropListAction* c) : cell(c) {}
    void ListenToMessage(SInt32 message, void* parameter) override {
      messages.push_back(message);
      parameters.push_back(parameter);
      positions.push_back(cell->GetLastItemDragged());
    }
    CDropListAction* cell;
    std::vector<SInt32> messages;
    std::vector<void*> parameters;
    std::vector<SInt32> positions;
  } log(cell);
  cell->AddListener(&log);
  ManualDrag drag(SInt32(4));
  EXPECT_TRUE(cell->ItemIsAcceptable(drag, 1));
  EXPECT_TRUE(cell->ReceiveDragItem(drag, 1, CRect()));
  ASSERT_EQ(log.messages, (std::vector<SInt32>{1101}));
  EXPECT_EQ(log.positions, (std::vector<SInt32>{4}));
  EXPECT_EQ(log.parameters[0], static_cast<CListAction*>(cell));
  // A drag without the flavour is refused; a position that names no row
  // is not announced.
  ManualDrag other(SInt32(2), 'TEXT');
  EXPECT_FALSE(cell->ItemIsAcceptable(other, 1));
  EXPECT_FALSE(cell->ReceiveDragItem(other, 1, CRect()));
  ManualDrag negative(SInt32(-1));
  EXPECT_FALSE(cell->ReceiveDragItem(negative, 1, CRect()));
  // Another list's drag of the same flavour: its row 6 is none of this
  // list's five; the last row is.
  ManualDrag beyond(SInt32(6));
  EXPECT_FALSE(cell->ReceiveDragItem(beyond, 1, CRect()));
  EXPECT_EQ(cell->GetLastItemDragged(), 0);
  EXPECT_EQ(log.messages.size(), 1u);
  ManualDrag last(SInt32(5));
  EXPECT_TRUE(cell->ReceiveDragItem(last, 1, CRect()));
  EXPECT_EQ(log.positions, (std::vector<SInt32>{4, 5}));
  cell->Enable(false);
  EXPECT_FALSE(cell->ItemIsAcceptable(drag, 1));
  // The drop region is the cell inset by 1.
  CRegion region;
  cell->GetDropRegion(region);
  CRect cellBounds, regionBounds;
  cell->GetBoundsRect(cellBounds);
  region.GetBoundsRect(regionBounds);
  cellBounds.Inset(1, 1);
  EXPECT_EQ(regionBounds, cellBounds);
}

}  // namespace
