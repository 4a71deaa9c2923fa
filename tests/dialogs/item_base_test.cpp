// The item base itself: what moving a control-less item invalidates and
// erases (its old bounds grown by 6 when it is the target, else by 4),
// values beyond 16 bits with a control, showing and enabling an item that
// already is so, the control event handler of an item that is not
// initialised, and the drawing context without a drawer.  Rectangles are
// worked out by hand from the item's bounds.
#include "BossFixture.h"
#include "dialogs/CDrawer.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Controls.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"

namespace dlgtest {
namespace {

// An item with a push button of its own, made as item classes make theirs,
// and a view of the stored value.
class ItemBaseControlItem : public CDialogItemRef {
public:
  ItemBaseControlItem(CDialogRef* dialog, const CRect& bounds) : CDialogItemRef(dialog, bounds, "OK") {
    const Rect r{SInt16(bounds.top), SInt16(bounds.left), SInt16(bounds.bottom), SInt16(bounds.right)};
    const unsigned char title[] = {2, 'O', 'K'};
    mControl = NewControl(GetWindowRef(), &r, title, true, 0, 0, 100, pushButProc, 0);
  }
  SInt32 StoredValue() const { return mValue; }
};

// An item whose container has not finished with it, counting what its
// control event handler would have it do.
class ItemBaseUnreadyItem : public CDialogItemRef {
public:
  ItemBaseUnreadyItem(CDialogRef* dialog, const CRect& bounds) : CDialogItemRef(dialog, bounds, "") {
    mInitialized = false;
  }
  bool PreDrawControl(CDrawer*) override {
    ++preDraws;
    return true;
  }
  CDrawer* CreateDrawer(bool& flag) const override {
    ++drawers;
    return CDialogItemRef::CreateDrawer(flag);
  }
  int preDraws = 0;
  mutable int drawers = 0;
};

// An item that has no drawer to give.
class ItemBaseDrawerlessItem : public CDialogItemRef {
public:
  using CDialogItemRef::CDialogItemRef;
  CDrawer* CreateDrawer(bool& flag) const override {
    flag = false;
    return nullptr;
  }
};

class ItemBaseTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    mBoss = Open<PlainBoss>();
    mDialog = mBoss->GetDialogRef();
    mWindow = mBoss->GetWindowRef();
    ShowWindow(mWindow);
  }
  template <class Item, class... Args>
  Item* Add(SInt32 id, Args&&... args) {
    auto* item = new Item(mDialog, std::forward<Args>(args)...);
    mDialog->SetItem(item, id);
    return item;
  }
  // The window's update region in its local coordinates, emptied.
  RgnHandle TakeUpdateRegion() {
    RgnHandle r = NewRgn();
    GetWindowRegion(mWindow, kWindowUpdateRgn, r);
    Rect content{};
    GetWindowBounds(mWindow, kWindowContentRgn, &content);
    OffsetRgn(r, SInt16(-content.left), SInt16(-content.top));
    Rect all{-1000, -1000, 1000, 1000};
    ValidWindowRect(mWindow, &all);
    return r;
  }
  static RgnHandle RectsRegion(const std::vector<Rect>& rects) {
    RgnHandle out = NewRgn();
    for (const Rect& r : rects) {
      RgnHandle one = NewRgn();
      RectRgn(one, &r);
      UnionRgn(out, one, out);
      DisposeRgn(one);
    }
    return out;
  }
  // Paints the window's content in pure red.
  void PaintRed() {
    CSavePort port(mWindow);
    const RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    Rect all{0, 0, 200, 300};
    PaintRect(&all);
  }
  bool IsRed(SInt16 h, SInt16 v) {
    CSavePort port(mWindow);
    RGBColor c{};
    GetCPixel(h, v, &c);
    return c.red == 0xFFFF && c.green == 0 && c.blue == 0;
  }

  PlainBoss* mBoss = nullptr;
  CDialogRef* mDialog = nullptr;
  WindowRef mWindow = nullptr;
};

// Moving a control-less item: the old bounds grown by 6 (target) or 4
// (not) are invalidated and erased, the new bounds grown alike invalidated.
TEST_F(ItemBaseTest, MovingAControlLessItemInvalidatesAndErasesItsGrownBounds) {
  struct Case {
    bool target;
    SInt16 grow;
  };
  for (const Case c : {Case{true, 6}, Case{false, 4}}) {
    SCOPED_TRACE(c.grow);
    auto* item = Add<ProbeItem>(1, CRect(40, 30, 60, 90), true);
    mDialog->SetTarget(c.target ? item : nullptr, false);
    ASSERT_EQ(item->IsTarget(), c.target);
    PaintRed();
    DisposeRgn(TakeUpdateRegion());
    item->SetBoundsRect(CRect(120, 150, 140, 210));
    RgnHandle update = TakeUpdateRegion();
    const SInt16 g = c.grow;
    RgnHandle expected = RectsRegion({Rect{SInt16(40 - g), SInt16(30 - g), SInt16(60 + g), SInt16(90 + g)},
                                      Rect{SInt16(120 - g), SInt16(150 - g), SInt16(140 + g), SInt16(210 + g)}});
    EXPECT_TRUE(EqualRgn(update, expected));
    DisposeRgn(update);
    DisposeRgn(expected);
    // Erased just inside the grown old bounds, red just outside them; the
    // new place is not erased.
    EXPECT_FALSE(IsRed(SInt16(30 - g), 50));
    EXPECT_TRUE(IsRed(SInt16(30 - g - 1), 50));
    EXPECT_FALSE(IsRed(SInt16(89 + g), 50));
    EXPECT_TRUE(IsRed(SInt16(90 + g), 50));
    EXPECT_TRUE(IsRed(180, 130));
    mDialog->SetTarget(nullptr, false);
    mDialog->SetItem(nullptr, 1);
  }
}

TEST_F(ItemBaseTest, AValueBeyondSixteenBitsGoesToTheControlAsItsLowBits) {
  auto* item = Add<ItemBaseControlItem>(1, CRect(20, 20, 40, 100));
  ASSERT_NE(item->GetControl(), nullptr);
  SetControlMaximum(item->GetControl(), 32767);
  item->SetValue(70000);
  EXPECT_EQ(item->StoredValue(), 70000);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(GetControlValue(item->GetControl()), 4464);
  EXPECT_EQ(item->GetValue(), 4464);
}

TEST_F(ItemBaseTest, ShowingOrEnablingAnItemThatAlreadyIsSoTouchesNothing) {
  auto* item = Add<ItemBaseControlItem>(1, CRect(20, 20, 40, 100));
  ControlRef control = item->GetControl();
  ASSERT_NE(control, nullptr);
  // Behind the item's back: its control hidden and inactive.
  HideControl(control);
  DeactivateControl(control);
  DisposeRgn(TakeUpdateRegion());
  item->Show(true);
  item->Enable(1);
  EXPECT_FALSE(IsControlVisible(control));
  EXPECT_FALSE(IsControlActive(control));
  RgnHandle update = TakeUpdateRegion();
  EXPECT_TRUE(EmptyRgn(update));
  DisposeRgn(update);
  // A change does reach the control and the window.
  item->Enable(0);
  item->Enable(1);
  EXPECT_TRUE(IsControlActive(control));
  update = TakeUpdateRegion();
  EXPECT_FALSE(EmptyRgn(update));
  DisposeRgn(update);
  item->Show(false);
  item->Show(true);
  EXPECT_TRUE(IsControlVisible(control));
}

TEST_F(ItemBaseTest, TheControlHandlerLeavesAnItemThatIsNotInitialisedAlone) {
  auto* item = Add<ItemBaseUnreadyItem>(1, CRect(20, 20, 40, 100));
  EventRef draw = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassControl, kEventControlDraw, 0, 0, &draw), noErr);
  EXPECT_EQ(CDialogItemRef::MyControlEventHandler(nullptr, draw, item), -9874);
  EXPECT_EQ(item->preDraws, 0);
  EXPECT_EQ(item->drawers, 0);
  // Once initialised the same event reaches it.
  item->SetInitializationFlag();
  CDialogItemRef::MyControlEventHandler(nullptr, draw, item);
  EXPECT_EQ(item->preDraws, 1);
  ReleaseEvent(draw);
}

TEST_F(ItemBaseTest, TheDrawingContextWithoutADrawerThrowsItsTwoTexts) {
  auto* item = Add<ItemBaseDrawerlessItem>(1, CRect(20, 20, 40, 100), std::string());
  CDialogItemDrawer drawer(item);
  try {
    drawer->SaveGraphicState();
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CDialogItemDrawer::operator -> () - mDrawer is nil");
    EXPECT_EQ(e.error(), 0);
  }
  try {
    CDrawer* d = drawer;
    ADD_FAILURE() << "no exception " << d;
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CDialogItemDrawer::operator CDrawer*() - mDrawer is nil");
    EXPECT_EQ(e.error(), 0);
  }
}

}  // namespace
}  // namespace dlgtest
