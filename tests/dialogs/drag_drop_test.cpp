// Drag and drop: the outgoing drag task, the drop areas and the shared
// tracking and receive handlers, driven through the Drag Manager stand-in
// with a scripted mouse.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/CDragTask.h"
#include "dialogs/CDropArea.h"
#include "dialogs/CTrackerRef.h"
#include "foundation/CException.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/Drag.h"
#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"
#include "toolbox/testing_events.h"

namespace {

// Every call the handlers make on an area, in order, with the 'ACPT' byte
// as the sender reads it at that moment.
std::vector<std::string> gLog;

// An area over a local rectangle of its window that accepts drags whose
// item 1 carries 'TEST' (or every drag when told so).
class TestArea : public CDropArea {
public:
  TestArea(WindowRef w, const char* name, Rect local) : CDropArea(w), mName(name), mLocal(local) {}

  bool ItemIsAcceptable(DragRef drag, DragItemRef item) override {
    return acceptAll || FlavorIsInDrag(drag, item, 'TEST');
  }
  bool ReceiveDragItem(DragRef, DragItemRef item, const CRect& bounds) override {
    received.push_back(item);
    receivedBounds.push_back(bounds);
    gLog.push_back(mName + ".receive");
    return true;
  }
  void GetDropRegion(CRegion& region) override { region = CRegion(CRect(mLocal)); }
  void HiliteDropArea(DragRef drag) override {
    gLog.push_back(mName + ".hilite");
    CDropArea::HiliteDropArea(drag);
  }
  void UnhiliteDropArea(DragRef drag) override {
    gLog.push_back(mName + ".unhilite");
    CDropArea::UnhiliteDropArea(drag);
  }
  void InsideDropArea(const CPoint&, DragRef) override { gLog.push_back(mName + ".inside"); }
  void EnterDropArea(const CPoint& p, DragRef drag) override {
    gLog.push_back(mName + ".enter");
    CDropArea::EnterDropArea(p, drag);
  }
  void LeaveDropArea(const CPoint& p, DragRef drag) override {
    gLog.push_back(mName + ".leave");
    CDropArea::LeaveDropArea(p, drag);
  }

  bool acceptAll = false;
  std::vector<DragItemRef> received;
  std::vector<CRect> receivedBounds;

private:
  std::string mName;
  Rect mLocal;
};

// A drag task that records the outline redraws.
class TestTask : public CDragTask {
public:
  bool ModifyDragRegion(const CPoint& mouse, CRegion& region) override {
    mice.push_back(mouse);
    accepted.push_back(PrivatelyAcceptable());
    if (!replaceWith) return false;
    region = CRegion(CRect(*replaceWith));
    return true;
  }
  std::vector<CPoint> mice;
  std::vector<bool> accepted;
  const Rect* replaceWith = nullptr;
};

class DragDropTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    gLog.clear();
  }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
  }

  // A plain window whose content is at (left, top), global.
  static WindowRef MakeWindow(SInt16 left, SInt16 top, SInt16 width, SInt16 height) {
    const Rect r{top, left, SInt16(top + height), SInt16(left + width)};
    const unsigned char title[] = {1, 'w'};
    WindowRef w = NewCWindow(nullptr, &r, title, true, plainDBox, reinterpret_cast<WindowRef>(-1), false, 0);
    EXPECT_NE(w, nullptr);
    return w;
  }

  // The mouse-down that starts a drag at (h, v), global; the button is held.
  static CTrackerRef PressAt(SInt16 h, SInt16 v) {
    tbtest::SetMouse(h, v);
    tbtest::SetButton(true);
    EventRecord e{};
    e.what = mouseDown;
    e.where = Point{v, h};
    return CTrackerRef(e);
  }

  // A task with item 1 carrying 'TEST' and an outline of a 10 x 10 square
  // at (h, v), global.
  static void AddTestItem(CDragTask& task, SInt16 h, SInt16 v) {
    SInt32 payload = 0x01020304;
    ASSERT_TRUE(task.AddFlavor(1, 'TEST', &payload, sizeof(payload), CRegion(CRect(v, h, v + 10, h + 10)), false));
  }

  static int Count(const std::string& entry) {
    int n = 0;
    for (const std::string& s : gLog) n += s == entry;
    return n;
  }
  static std::vector<std::string> Without(const std::string& entry) {
    std::vector<std::string> out;
    for (const std::string& s : gLog)
      if (s != entry) out.push_back(s);
    return out;
  }
};

TEST_F(DragDropTest, ConstructorAddsThePrivateFlavoursToItemZero) {
  CDragTask task;
  DragRef drag = task.GetDragRef();
  FlavorFlags flags = 0;
  ASSERT_EQ(GetFlavorFlags(drag, 0, 'ACPT', &flags), noErr);
  EXPECT_EQ(flags, FlavorFlags(flavorSenderOnly));
  ASSERT_EQ(GetFlavorFlags(drag, 0, 'THIS', &flags), noErr);
  EXPECT_EQ(flags, FlavorFlags(flavorSenderOnly));
  // 'ACPT' is one byte, initially 1; 'THIS' fits its four bytes.
  Size size = 0;
  ASSERT_EQ(GetFlavorDataSize(drag, 0, 'ACPT', &size), noErr);
  EXPECT_EQ(size, 1);
  ASSERT_EQ(GetFlavorDataSize(drag, 0, 'THIS', &size), noErr);
  EXPECT_EQ(size, 4);
  EXPECT_TRUE(task.PrivatelyAcceptable());
  EXPECT_EQ(CDragTask::GetDragTask(drag), &task);
  // A new drag zooms back when nobody takes it, until told otherwise.
  DragBehaviors behaviors = 0;
  ASSERT_EQ(GetDragBehaviors(drag, &behaviors), noErr);
  EXPECT_EQ(behaviors, DragBehaviors(kDragBehaviorZoomBackAnimation));
  task.SetCanDragNowhere();
  ASSERT_EQ(GetDragBehaviors(drag, &behaviors), noErr);
  EXPECT_EQ(behaviors, DragBehaviors(0));
}

TEST_F(DragDropTest, AddFlavorChoosesTheFlagsAndSetsTheItemBounds) {
  struct Case {
    FlavorType type;
    bool senderOnly;
    FlavorFlags flags;
  };
  const Case cases[] = {
      {'PICT', false, 0}, {'TEXT', false, 0}, {'styl', false, 0},
      {'hfs ', false, flavorSenderTranslated}, {'TEST', false, flavorSenderTranslated},
      {'PICT', true, flavorSenderOnly}, {'priv', true, flavorSenderOnly},
  };
  CDragTask task;
  DragItemRef item = 1;
  for (const Case& c : cases) {
    char data[3] = {'a', 'b', 'c'};
    const SInt16 at = SInt16(10 * item);
    ASSERT_TRUE(task.AddFlavor(SInt32(item), c.type, data, 3, CRegion(CRect(at, at, at + 5, at + 7)), c.senderOnly));
    FlavorFlags flags = 99;
    ASSERT_EQ(GetFlavorFlags(task.GetDragRef(), item, c.type, &flags), noErr);
    EXPECT_EQ(flags, c.flags) << item;
    Rect bounds{};
    ASSERT_EQ(GetDragItemBounds(task.GetDragRef(), item, &bounds), noErr);
    EXPECT_EQ(bounds.top, at);
    EXPECT_EQ(bounds.left, at);
    EXPECT_EQ(bounds.bottom, at + 5);
    EXPECT_EQ(bounds.right, at + 7);
    ++item;
  }
  // A flavour the item already has is refused, yet its outline is kept.
  char more = 'x';
  EXPECT_FALSE(task.AddFlavor(1, 'PICT', &more, 1, CRegion(CRect(200, 200, 210, 210)), false));
  CRect all;
  task.GetDragRegion().GetBoundsRect(all);
  EXPECT_EQ(all, CRect(10, 10, 210, 210));
}

// A drop in the trash: the drop location names the trash folder of the
// system disk (its name compared without regard to case).
TEST_F(DragDropTest, DropLocationIsFinderTrash) {
  CDragTask task;
  EXPECT_FALSE(task.DropLocationIsFinderTrash());  // no location at all
  SInt16 volume = 0;
  SInt32 folder = 0;
  ASSERT_EQ(FindFolder(kOnSystemDisk, kTrashFolderType, true, &volume, &folder), noErr);
  FSSpec trash{};
  const unsigned char empty[1] = {0};
  ASSERT_EQ(FSMakeFSSpec(volume, folder, empty, &trash), noErr);
  auto dropAt = [&](const FSSpec& spec) {
    AEDesc desc{typeNull, nullptr};
    EXPECT_EQ(AECreateDesc(typeFSS, &spec, sizeof(spec), &desc), noErr);
    EXPECT_EQ(SetDropLocation(task.GetDragRef(), &desc), noErr);
    AEDisposeDesc(&desc);
  };
  dropAt(trash);
  EXPECT_TRUE(task.DropLocationIsFinderTrash());
  FSSpec shouted = trash;
  for (int i = 1; i <= shouted.name[0]; ++i)
    if (shouted.name[i] >= 'a' && shouted.name[i] <= 'z') shouted.name[i] = UInt8(shouted.name[i] - 32);
  dropAt(shouted);
  EXPECT_TRUE(task.DropLocationIsFinderTrash());
  FSSpec elsewhere = trash;
  elsewhere.name[0] = 1;
  elsewhere.name[1] = 'x';
  dropAt(elsewhere);
  EXPECT_FALSE(task.DropLocationIsFinderTrash());
  FSSpec otherParent = trash;
  otherParent.parID += 1;
  dropAt(otherParent);
  EXPECT_FALSE(task.DropLocationIsFinderTrash());
}

TEST_F(DragDropTest, GetDragTaskIsNullForForeignOrDeadDrags) {
  DragRef foreign = nullptr;
  ASSERT_EQ(NewDrag(&foreign), noErr);
  EXPECT_EQ(CDragTask::GetDragTask(foreign), nullptr);
  // A foreign drag with a 'THIS' of some other id: still no task.
  const UInt32 bogus = 0x7FFFFFF0;
  ASSERT_EQ(AddDragItemFlavor(foreign, 0, 'THIS', &bogus, 4, flavorSenderOnly), noErr);
  EXPECT_EQ(CDragTask::GetDragTask(foreign), nullptr);
  // Even the id of a live task on another drag does not name that task.
  CDragTask live;
  UInt32 id = 0;
  Size size = 4;
  ASSERT_EQ(GetFlavorData(live.GetDragRef(), 0, 'THIS', &id, &size, 0), noErr);
  DragRef copy = nullptr;
  ASSERT_EQ(NewDrag(&copy), noErr);
  ASSERT_EQ(AddDragItemFlavor(copy, 0, 'THIS', &id, 4, flavorSenderOnly), noErr);
  EXPECT_EQ(CDragTask::GetDragTask(copy), nullptr);
  DisposeDrag(copy);
  DisposeDrag(foreign);
}

TEST_F(DragDropTest, CopyDataFromDragNeedsTheExactSize) {
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  const UInt8 two[2] = {1, 2};
  const UInt8 four[4] = {0x11, 0x22, 0x33, 0x44};
  const UInt8 eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(AddDragItemFlavor(drag, 1, 'two ', two, 2, 0), noErr);
  ASSERT_EQ(AddDragItemFlavor(drag, 1, 'four', four, 4, 0), noErr);
  ASSERT_EQ(AddDragItemFlavor(drag, 1, 'eigh', eight, 8, 0), noErr);
  SInt32 value = -7;
  EXPECT_FALSE(CDropArea::CopyDataFromDrag(drag, 1, 'two ', value));
  EXPECT_EQ(value, -7);
  EXPECT_FALSE(CDropArea::CopyDataFromDrag(drag, 1, 'eigh', value));
  EXPECT_EQ(value, -7);
  EXPECT_FALSE(CDropArea::CopyDataFromDrag(drag, 1, 'none', value));
  EXPECT_FALSE(CDropArea::CopyDataFromDrag(drag, 9, 'four', value));
  EXPECT_EQ(value, -7);
  ASSERT_TRUE(CDropArea::CopyDataFromDrag(drag, 1, 'four', value));
  SInt32 expected;
  std::memcpy(&expected, four, 4);
  EXPECT_EQ(value, expected);

  // The data handle is exactly the flavour's size; empty or missing: null.
  Handle h = CDropArea::CreateDataHandleFromDrag(drag, 1, 'eigh');
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 8);
  EXPECT_EQ(std::memcmp(*h, eight, 8), 0);
  DisposeHandle(h);
  ASSERT_EQ(AddDragItemFlavor(drag, 1, 'empt', nullptr, 0, 0), noErr);
  EXPECT_EQ(CDropArea::CreateDataHandleFromDrag(drag, 1, 'empt'), nullptr);
  EXPECT_EQ(CDropArea::CreateDataHandleFromDrag(drag, 1, 'none'), nullptr);
  DisposeDrag(drag);
}

TEST_F(DragDropTest, HandlersLiveAsLongAsAnyArea) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  EXPECT_FALSE(CDropArea::HandlersInstalled());
  {
    TestArea a(w, "a", Rect{0, 0, 50, 50});
    EXPECT_TRUE(CDropArea::HandlersInstalled());
    // The handlers serve every window: installing them again for no window
    // is a duplicate.
    EXPECT_EQ(InstallTrackingHandler(&CDropArea::HandleDragTracking, nullptr, nullptr), duplicateHandlerErr);
    EXPECT_EQ(InstallReceiveHandler(&CDropArea::HandleDragReceive, nullptr, nullptr), duplicateHandlerErr);
    {
      TestArea b(w, "b", Rect{0, 0, 50, 50});
    }
    EXPECT_TRUE(CDropArea::HandlersInstalled());
  }
  EXPECT_FALSE(CDropArea::HandlersInstalled());
  EXPECT_EQ(RemoveTrackingHandler(&CDropArea::HandleDragTracking, nullptr), handlerNotFoundErr);
  EXPECT_EQ(RemoveReceiveHandler(&CDropArea::HandleDragReceive, nullptr), handlerNotFoundErr);
  TestArea again(w, "c", Rect{0, 0, 50, 50});
  EXPECT_TRUE(CDropArea::HandlersInstalled());
}

TEST_F(DragDropTest, NoDragManagerRefusesAreas) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  tbtest::SetGestaltAnswer('drag', 0);
  try {
    TestArea a(w, "a", Rect{0, 0, 50, 50});
    FAIL() << "made an area without a Drag Manager";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Drag and drop is not supported on this machine.");
    EXPECT_EQ(e.error(), 0);
  }
  tbtest::SetGestaltError('drag', -5551);
  EXPECT_FALSE(CDropArea::DragAndDropIsPresent());
  EXPECT_FALSE(CDropArea::HandlersInstalled());
  tbtest::SetGestaltAnswer('drag', 1);
  EXPECT_TRUE(CDropArea::DragAndDropIsPresent());
}

// A drag that starts over an accepting area and ends there without leaving
// the window: the area becomes current without highlight and still gets the
// drop.
TEST_F(DragDropTest, DropInTheSenderAreaNeedsNoHighlight) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  TestArea area(w, "a", Rect{10, 10, 60, 90});
  CTrackerRef tracker = PressAt(130, 130);
  TestTask task;
  AddTestItem(task, 125, 125);
  tbtest::ScriptMoveMouse(140, 135);
  tbtest::ScriptCall([&] {
    // The 'ACPT' flavour was not written: still its initial 1, and the area
    // is current and accepting.
    EXPECT_EQ(CDropArea::GetCurrentDropArea(), &area);
    EXPECT_TRUE(area.IsAcceptable());
    EXPECT_FALSE(area.IsHilited());
  });
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(task.DoDrag(tracker));
  EXPECT_EQ(task.GetOwnerWindow(), w);
  EXPECT_EQ(Count("a.hilite"), 0);
  EXPECT_EQ(Count("a.enter"), 0);
  ASSERT_EQ(area.received.size(), 2u);  // item 0 (private flavours) and item 1
  EXPECT_EQ(area.received[0], DragItemRef(0));
  EXPECT_EQ(area.received[1], DragItemRef(1));
  // Item 1's bounds moved with the mouse: 125 + (140 - 130), 125 + (135 - 130).
  EXPECT_EQ(area.receivedBounds[1], CRect(130, 135, 140, 145));
  // The drop went to the window the drag started in.
  EXPECT_TRUE(task.DropLocationIsOwnerWindow());
  EXPECT_EQ(task.GetDragPosition(), CPoint(140, 135));
  // The outline was redrawn at every step with the mouse.
  ASSERT_FALSE(task.mice.empty());
  EXPECT_EQ(task.mice.back(), CPoint(140, 135));
  // The drag has ended: no area is current.
  EXPECT_EQ(CDropArea::GetCurrentDropArea(), nullptr);
}

// Moving between two areas after the drag has left the sender's window:
// A is left and unhighlighted, B entered, 'ACPT' = 1 and B's inside
// called, in that order; then off every area: B left, 'ACPT' = 0, and a
// drop there is refused.
TEST_F(DragDropTest, MovingBetweenAreasAndOffThem) {
  WindowRef source = MakeWindow(400, 100, 100, 100);
  WindowRef target = MakeWindow(100, 100, 200, 100);
  TestArea a(target, "a", Rect{0, 0, 40, 90});
  TestArea b(target, "b", Rect{50, 0, 90, 90});
  TestArea src(source, "src", Rect{0, 0, 100, 100});
  src.acceptAll = false;  // the source's area accepts nothing of this drag
  CTrackerRef tracker = PressAt(450, 150);
  TestTask task;
  DragRef drag = task.GetDragRef();
  AddTestItem(task, 445, 145);
  auto acpt = [&] {
    UInt8 byte = 0xEE;
    Size size = 1;
    GetFlavorData(drag, 0, 'ACPT', &byte, &size, 0);
    return int(byte);
  };
  tbtest::ScriptMoveMouse(120, 120);  // area a (local 20, 20)
  tbtest::ScriptCall([&] {
    EXPECT_EQ(CDropArea::GetCurrentDropArea(), &a);
    EXPECT_TRUE(a.IsHilited());
    EXPECT_EQ(acpt(), 1);
    gLog.clear();
  });
  tbtest::ScriptMoveMouse(120, 170);  // area b (local 20, 70)
  tbtest::ScriptCall([&] {
    // (The script's steps may repeat a's "inside" before the move.)
    const std::vector<std::string> expected = {"a.leave", "a.unhilite", "b.enter", "b.hilite", "b.inside"};
    EXPECT_EQ(Without("a.inside"), expected);
    EXPECT_EQ(CDropArea::GetCurrentDropArea(), &b);
    EXPECT_EQ(acpt(), 1);
    gLog.clear();
  });
  tbtest::ScriptMoveMouse(250, 145);  // in the window, between and right of the areas
  tbtest::ScriptCall([&] {
    const std::vector<std::string> expected = {"b.leave", "b.unhilite"};
    EXPECT_EQ(Without("b.inside"), expected);
    EXPECT_EQ(CDropArea::GetCurrentDropArea(), nullptr);
    EXPECT_FALSE(b.IsAcceptable());
    EXPECT_EQ(acpt(), 0);
    EXPECT_FALSE(task.PrivatelyAcceptable());
  });
  tbtest::ScriptMouseUp();
  EXPECT_FALSE(task.DoDrag(tracker));
  EXPECT_TRUE(a.received.empty());
  EXPECT_TRUE(b.received.empty());
  EXPECT_FALSE(task.DropLocationIsOwnerWindow());
  // The outline's redraws saw the 'ACPT' byte change: accepted over a and
  // b, refused at the end.
  ASSERT_FALSE(task.accepted.empty());
  EXPECT_FALSE(task.accepted.back());
}

TEST_F(DragDropTest, OverlappingAreasTheFirstMadeWins) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  TestArea first(w, "first", Rect{0, 0, 100, 200});
  TestArea second(w, "second", Rect{0, 0, 100, 200});
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  ASSERT_EQ(AddDragItemFlavor(drag, 1, 'TEST', nullptr, 0, 0), noErr);
  EXPECT_EQ(CDropArea::FindDropArea(w, CPoint(150, 150), drag), &first);
  // One that does not accept is passed over.
  DragRef other = nullptr;
  ASSERT_EQ(NewDrag(&other), noErr);
  ASSERT_EQ(AddDragItemFlavor(other, 1, 'ELSE', nullptr, 0, 0), noErr);
  second.acceptAll = true;
  EXPECT_EQ(CDropArea::FindDropArea(w, CPoint(150, 150), other), &second);
  // Outside the window's areas, or another window: nothing.
  EXPECT_EQ(CDropArea::FindDropArea(w, CPoint(50, 50), drag), nullptr);
  EXPECT_EQ(CDropArea::FindDropArea(nullptr, CPoint(150, 150), drag), nullptr);
  DisposeDrag(other);
  DisposeDrag(drag);
}

TEST_F(DragDropTest, AnEmptyAreaIsNeverFoundNorHighlighted) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  TestArea empty(w, "e", Rect{10, 10, 10, 10});
  empty.acceptAll = true;
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  EXPECT_FALSE(empty.PointInDropArea(CPoint(110, 110), drag));
  EXPECT_EQ(CDropArea::FindDropArea(w, CPoint(110, 110), drag), nullptr);
  DisposeDrag(drag);
}

TEST_F(DragDropTest, TheDefaultRegionIsThePortInsetByOne) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  struct Plain : CDropArea {
    using CDropArea::CDropArea;
    bool ItemIsAcceptable(DragRef, DragItemRef) override { return true; }
    bool ReceiveDragItem(DragRef, DragItemRef, const CRect&) override { return true; }
  } plain(w);
  CRegion region;
  plain.GetDropRegion(region);
  CRect bounds;
  region.GetBoundsRect(bounds);
  EXPECT_EQ(bounds, CRect(1, 1, 99, 199));
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  EXPECT_TRUE(plain.PointInDropArea(CPoint(101, 101), drag));
  EXPECT_FALSE(plain.PointInDropArea(CPoint(100, 100), drag));
  EXPECT_FALSE(plain.PointInDropArea(CPoint(299, 150), drag));
  EXPECT_TRUE(plain.PointInDropArea(CPoint(298, 198), drag));
  DisposeDrag(drag);
}

// A drag from another application: no 'THIS', no 'ACPT'; acceptance rests on
// the items alone and the handlers' writes into 'ACPT' fail silently.
TEST_F(DragDropTest, AForeignDragIsJudgedByItsItems) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  TestArea area(w, "a", Rect{0, 0, 100, 200});
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  ASSERT_EQ(AddDragItemFlavor(drag, 1, 'TEST', "x", 1, 0), noErr);
  tbtest::SetMouse(600, 600);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(150, 150);
  tbtest::ScriptMouseUp();
  EventRecord e{};
  e.what = mouseDown;
  e.where = Point{600, 600};
  EXPECT_EQ(TrackDrag(drag, &e, nullptr), noErr);
  EXPECT_EQ(Count("a.enter"), 1);
  ASSERT_EQ(area.received.size(), 1u);
  FlavorFlags flags = 0;
  EXPECT_NE(GetFlavorFlags(drag, 0, 'ACPT', &flags), noErr);
  EXPECT_EQ(CDragTask::GetDragTask(drag), nullptr);
  DisposeDrag(drag);
}

// An area destroyed while it is the current one (its window closed during
// the drag) is no longer current, so the receive handler never calls it.
TEST_F(DragDropTest, ADestroyedAreaNeverStaysCurrent) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  TestArea keeper(w, "k", Rect{0, 150, 10, 160});  // keeps the handlers installed
  auto doomed = std::make_unique<TestArea>(w, "d", Rect{0, 0, 100, 100});
  CTrackerRef tracker = PressAt(150, 150);
  TestTask task;
  AddTestItem(task, 150, 150);
  tbtest::ScriptMoveMouse(152, 152);
  tbtest::ScriptCall([&] {
    ASSERT_EQ(CDropArea::GetCurrentDropArea(), doomed.get());
    doomed.reset();
    EXPECT_EQ(CDropArea::GetCurrentDropArea(), nullptr);
  });
  tbtest::ScriptMouseUp();
  EXPECT_FALSE(task.DoDrag(tracker));
  EXPECT_TRUE(keeper.received.empty());
}

// Exceptions never reach the Drag Manager: a CException answers its code,
// anything else dragNotAcceptedErr.
TEST_F(DragDropTest, CallbacksTurnExceptionsIntoCodes) {
  struct Throwing : TestArea {
    using TestArea::TestArea;
    bool ReceiveDragItem(DragRef, DragItemRef, const CRect&) override {
      if (throwOther) throw 42;
      throw CException("boom", -1234);
    }
    bool throwOther = false;
  };
  WindowRef w = MakeWindow(100, 100, 200, 100);
  Throwing area(w, "t", Rect{0, 0, 100, 200});
  area.acceptAll = true;
  for (const bool other : {false, true}) {
    area.throwOther = other;
    CTrackerRef tracker = PressAt(150, 150);
    TestTask task;
    AddTestItem(task, 150, 150);
    tbtest::ScriptMoveMouse(151, 151);
    tbtest::ScriptCall([&] {
      EXPECT_EQ(CDropArea::HandleDragReceive(w, nullptr, task.GetDragRef()), other ? -1857 : -1234);
    });
    tbtest::ScriptMouseUp();
    EXPECT_FALSE(task.DoDrag(tracker));
  }
}

// The drawing procedure of a drag is told to begin, to draw at every step
// (showing the new outline and hiding the one shown before), to hide the
// outline and to end, with a port over the screen current.
TEST_F(DragDropTest, TheDrawingProcedureFollowsTheDrag) {
  struct Log {
    std::vector<SInt16> messages;
    std::vector<Rect> shown, hidden;
  } log;
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  ASSERT_EQ(AddDragItemFlavor(drag, 1, 'TEST', "x", 1, 0), noErr);
  ASSERT_EQ(SetDragDrawingProc(
                drag,
                [](SInt16 message, RgnHandle show, Point, RgnHandle hide, Point, void* refCon, DragRef) -> OSErr {
                  auto* l = static_cast<Log*>(refCon);
                  l->messages.push_back(message);
                  Rect r{0, 0, 0, 0};
                  if (show) GetRegionBounds(show, &r);
                  l->shown.push_back(r);
                  r = Rect{0, 0, 0, 0};
                  if (hide) GetRegionBounds(hide, &r);
                  l->hidden.push_back(r);
                  return noErr;
                },
                &log),
            noErr);
  RgnHandle outline = NewRgn();
  const Rect square{50, 50, 60, 60};
  RectRgn(outline, &square);
  tbtest::SetMouse(55, 55);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(65, 55);
  tbtest::ScriptMouseUp();
  EventRecord e{};
  e.what = mouseDown;
  e.where = Point{55, 55};
  TrackDrag(drag, &e, outline);
  ASSERT_GE(log.messages.size(), 4u);
  EXPECT_EQ(log.messages.front(), kDragRegionBegin);
  EXPECT_EQ(log.messages[log.messages.size() - 2], kDragRegionHide);
  EXPECT_EQ(log.messages.back(), kDragRegionEnd);
  // The first draw shows the outline where it started and hides nothing;
  // the draw after the move shows it 10 to the right and hides the old one.
  ASSERT_EQ(log.messages[1], kDragRegionDraw);
  EXPECT_EQ(log.shown[1].left, 50);
  EXPECT_EQ(log.hidden[1].right, 0);
  bool moved = false;
  for (size_t i = 2; i + 2 < log.messages.size(); ++i)
    if (log.messages[i] == kDragRegionDraw && log.shown[i].left == 60) {
      moved = true;
      EXPECT_EQ(log.hidden[i].left, 50);
    }
  EXPECT_TRUE(moved);
  EXPECT_EQ(log.hidden[log.messages.size() - 2].left, 60);
  DisposeRgn(outline);
  DisposeDrag(drag);
}

// The outline a ModifyDragRegion hands back is the one shown.
TEST_F(DragDropTest, ModifyDragRegionReplacesTheOutline) {
  WindowRef w = MakeWindow(100, 100, 200, 100);
  TestArea area(w, "a", Rect{0, 0, 100, 200});
  CTrackerRef tracker = PressAt(150, 150);
  TestTask task;
  const Rect replacement{300, 300, 340, 360};
  task.replaceWith = &replacement;
  AddTestItem(task, 150, 150);
  tbtest::ScriptMoveMouse(160, 160);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(task.DoDrag(tracker));
  // Asked at the start and at each move, with the global mouse.
  ASSERT_GE(task.mice.size(), 2u);
  EXPECT_EQ(task.mice.front(), CPoint(150, 150));
  EXPECT_EQ(task.mice.back(), CPoint(160, 160));
  // A redraw hands the replacement back in the shown region.
  RgnHandle show = NewRgn();
  const Rect small{0, 0, 5, 5};
  RectRgn(show, &small);
  EXPECT_EQ(task.DoDragDrawing(kDragRegionDraw, show, nullptr), noErr);
  Rect got{};
  GetRegionBounds(show, &got);
  EXPECT_EQ(got.top, 300);
  EXPECT_EQ(got.left, 300);
  EXPECT_EQ(got.bottom, 340);
  EXPECT_EQ(got.right, 360);
  DisposeRgn(show);
}

}  // namespace
