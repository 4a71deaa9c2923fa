// The modal-dialog keyboard filter over a dialog of buttons and edit fields:
//  1 "Save", 2 "Cancel", 3 "Stop" (buttons), 4 and 5 edit texts.
#include <gtest/gtest.h>

#include "DialogFixture.h"
#include "dialogs/CDialogFilterObj.h"
#include "dialogs/DialogItemUtils.h"
#include "dialogs/ZelvoFilterObj.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace {

class DialogFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(1000);
    dialog = dlgtest::MakeDialog({{{160, 230, 180, 290}, 4, "Save"},
                                  {{160, 150, 180, 210}, 4, "Cancel"},
                                  {{160, 70, 180, 130}, 4, "Stop"},
                                  {{10, 10, 26, 100}, 16, "a"},
                                  {{40, 10, 56, 100}, 16, "b"}});
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    DisposeDialog(dialog);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  // Runs a key through the current filter: whether it was handled, and the
  // item reported (0 when none), and whether a button blinked (5 ticks).
  bool Key(UInt8 c, UInt16 modifiers, short* item, bool* blinked = nullptr) {
    EventRecord e{};
    e.what = keyDown;
    e.message = c;
    e.modifiers = modifiers;
    DialogItemIndex hit = 0;
    const UInt32 before = TickCount();
    const bool handled = CDialogFilterObj::ModalFilterProc(dialog, &e, &hit);
    *item = hit;
    if (blinked != nullptr) *blinked = TickCount() - before >= 5;
    return handled;
  }
  DialogRef dialog = nullptr;
};

constexpr UInt16 kCmd = 0x0100, kShift = 0x0200;

TEST_F(DialogFilterTest, CommandLettersPressAttachedButtons) {
  CDialogFilterObj filter;
  filter.AttachCommmandKeyShortCut(1);
  filter.AttachCommmandKeyShortCut(3);  // "Stop" starts with S too
  short item = 0;
  bool blinked = false;
  EXPECT_TRUE(Key('s', kCmd, &item, &blinked));
  EXPECT_EQ(item, 1);  // the first attached wins
  EXPECT_TRUE(blinked);
  EXPECT_EQ(filter.GetShortCut(0).key, 'S');
  EXPECT_EQ(filter.GetShortCut(0).type, 4);
  // Learned once: a new title is not read again.
  SetDControlTitle(dialog, 1, dlgtest::PStr("Keep"));
  EXPECT_TRUE(Key('S', kCmd, &item));
  EXPECT_EQ(item, 1);
  EXPECT_FALSE(Key('k', kCmd, &item));
  // A disabled button matches nothing; Command-period still cancels.
  SetDControlEnable(dialog, 1, false);
  EXPECT_TRUE(Key('s', kCmd, &item));
  EXPECT_EQ(item, 3);
  SetDControlEnable(dialog, 3, false);
  item = 0;
  EXPECT_FALSE(Key('s', kCmd, &item));
  EXPECT_TRUE(Key('.', kCmd, &item, &blinked));
  EXPECT_EQ(item, 2);
  EXPECT_TRUE(blinked);
  // Without attaching, letters do nothing.
  EXPECT_FALSE(Key('c', kCmd, &item));
}

TEST_F(DialogFilterTest, ReturnEscapeAndTab) {
  CDialogFilterObj filter;
  short item = 0;
  bool blinked = false;
  EXPECT_TRUE(Key(13, 0, &item, &blinked));
  EXPECT_EQ(item, 1);
  EXPECT_TRUE(blinked);
  EXPECT_TRUE(Key(3, 0, &item));
  EXPECT_EQ(item, 1);
  // Item 1 disabled: Return is eaten, nothing reported.
  SetDControlEnable(dialog, 1, false);
  EXPECT_TRUE(Key(13, 0, &item, &blinked));
  EXPECT_EQ(item, 0);
  EXPECT_FALSE(blinked);
  // Escape presses item 2 even when it is disabled.
  SetDControlEnable(dialog, 2, false);
  EXPECT_TRUE(Key(27, 0, &item));
  EXPECT_EQ(item, 2);
  // Tab and Shift-Tab move between the fields.
  SelDText(dialog, 4);
  EXPECT_TRUE(Key(9, 0, &item));
  EXPECT_EQ(item, 5);
  EXPECT_EQ(GetDTextItem(dialog), 5);
  EXPECT_TRUE(Key(9, kShift, &item));
  EXPECT_EQ(item, 4);
  EXPECT_FALSE(Key('x', 0, &item));
  // Other events pass.
  EventRecord e{};
  e.what = mouseDown;
  DialogItemIndex hit = 0;
  EXPECT_FALSE(CDialogFilterObj::ModalFilterProc(dialog, &e, &hit));
}

TEST_F(DialogFilterTest, TabWithoutEditFieldsIsNotHandled) {
  DialogRef plain = dlgtest::MakeDialog({{{10, 10, 30, 80}, 4, "OK"}});
  CDialogFilterObj filter;
  EventRecord e{};
  e.what = keyDown;
  e.message = 9;
  DialogItemIndex hit = 0;
  EXPECT_FALSE(CDialogFilterObj::ModalFilterProc(plain, &e, &hit));
  DisposeDialog(plain);
}

TEST_F(DialogFilterTest, NoFilterLetsEverythingPass) {
  EventRecord e{};
  e.what = keyDown;
  e.message = 13;
  DialogItemIndex hit = 0;
  EXPECT_FALSE(CDialogFilterObj::ModalFilterProc(dialog, &e, &hit));
  EXPECT_EQ(hit, 0);
}

std::vector<WindowRef> gUpdated;
void Record(WindowRef w) { gUpdated.push_back(w); }

TEST_F(DialogFilterTest, AlertFilterHasTheHostRedrawOtherWindows) {
  ZelvoFilterObj::SetWindowUpdater(&Record);
  ZelvoFilterObj filter;
  const Rect r{50, 50, 100, 100};
  WindowRef other = nullptr;
  CreateNewWindow(kDocumentWindowClass, 0, &r, &other);
  EventRecord e{};
  e.what = updateEvt;
  e.window = other;
  DialogItemIndex hit = 0;
  gUpdated.clear();
  EXPECT_FALSE(CDialogFilterObj::ModalFilterProc(dialog, &e, &hit));
  ASSERT_EQ(gUpdated.size(), 1u);
  EXPECT_EQ(gUpdated[0], other);
  // Its own window is the Dialog Manager's.
  e.window = GetDialogWindow(dialog);
  EXPECT_FALSE(CDialogFilterObj::ModalFilterProc(dialog, &e, &hit));
  EXPECT_EQ(gUpdated.size(), 1u);
  // Keys still go through the base filter.
  e.what = keyDown;
  e.message = 13;
  EXPECT_TRUE(CDialogFilterObj::ModalFilterProc(dialog, &e, &hit));
  EXPECT_EQ(hit, 1);
  DisposeWindow(other);
  ZelvoFilterObj::SetWindowUpdater(nullptr);
}

}  // namespace
