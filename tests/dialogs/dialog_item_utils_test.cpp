// Item functions over a dialog made from an item list written by hand:
//  1 OK button, 2 check box, 3 radio, 4 radio, 5 edit text, 6 static
//  text, 7 edit text, 8 disabled edit text, 9 user item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogFixture.h"
#include "dialogs/DialogItemUtils.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace {

using dlgtest::PStr;
using dlgtest::Text;

// Each test gets a fresh nine-item dialog, so changes made by one test never reach another. Items
// are numbered from 1 in list order, so inserting an entry would shift the numbers the tests use.
// The type is 4 for a button, 5 check box, 6 radio, 8 static text, 16 edit text and 0 user item,
// plus 128 when disabled. Rectangles are written top, left, bottom, right.
class DialogItemUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(0);
    dialog = dlgtest::MakeDialog({{{160, 230, 180, 290}, 4, "OK"},
                             {{10, 10, 26, 100}, 5, "Check"},
                             {{30, 10, 46, 100}, 6, "One"},
                             {{50, 10, 66, 100}, 6, "Two"},
                             {{10, 150, 26, 250}, 16, "12"},
                             {{40, 150, 56, 250}, 8, "Label"},
                             {{70, 150, 86, 250}, 16, "x"},
                             {{100, 150, 116, 250}, 16 + 128, "off"},
                             {{120, 10, 150, 100}, 0, ""}});
    ASSERT_NE(dialog, nullptr);
    // Text is measured in the current port, so the dialog's port has to be the current one.
    SetPortDialogPort(dialog);
  }
  void TearDown() override {
    // TearDown also runs when the ASSERT in SetUp fails, and then there is no dialog to dispose.
    if (dialog != nullptr) DisposeDialog(dialog);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  DialogRef dialog = nullptr;
};

TEST_F(DialogItemUtilsTest, RectanglesMoveAndSize) {
  EXPECT_EQ(GetDCount(dialog), 9);
  Rect r;
  GetDRect(dialog, 6, &r);
  EXPECT_EQ(r.left, 150);
  // Both sides move in: left 150 + 5 = 155, right 250 - 5 = 245, top 40 + 2 = 42, bottom 56 - 2 =
  // 54.
  InsetDRect(dialog, 6, 5, 2);
  GetDRect(dialog, 6, &r);
  EXPECT_EQ(r.left, 155);
  EXPECT_EQ(r.top, 42);
  EXPECT_EQ(r.right, 245);
  // The width is counted from the current left, 155 + 30 = 185. A height of 0 leaves the bottom at
  // 54 instead of collapsing the item.
  SizeDItem(dialog, 6, 30, 0);
  GetDRect(dialog, 6, &r);
  EXPECT_EQ(r.right, 185);
  EXPECT_EQ(r.bottom, 54);
  // A control item moves its control too.
  MoveDItem(dialog, 2, 20, 40);
  GetDRect(dialog, 2, &r);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right, 110);
  Rect cb;
  GetControlBounds(GetDControl(dialog, 2), &cb);
  EXPECT_EQ(cb.left, 20);
  EXPECT_EQ(cb.top, 40);
  // Offsets are relative to the place MoveDItem left the item: 20 - 10 = 10 and 40 + 5 = 45.
  OffsetDItem(dialog, 2, -10, 5);
  GetDRect(dialog, 2, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 45);
  // The region belongs to the caller, which disposes of it below.
  RgnHandle rgn = GetDRgn(dialog, 9);
  ASSERT_NE(rgn, nullptr);
  Rect rb;
  GetRegionBounds(rgn, &rb);
  EXPECT_EQ(rb.bottom, 150);
  DisposeRgn(rgn);
}

TEST_F(DialogItemUtilsTest, ControlsRadiosAndTitles) {
  SetDCheckBox(dialog, 2, true);
  EXPECT_TRUE(GetDCheckBox(dialog, 2));
  ToggleDCheckBox(dialog, 2);
  EXPECT_FALSE(GetDCheckBox(dialog, 2));
  SetDRadio(dialog, 3, 4, 4);
  EXPECT_EQ(GetDControlValue(dialog, 3), 0);
  EXPECT_EQ(GetDRadio(dialog, 3, 4), 4);
  SetDControlValue(dialog, 3, 1);  // both set: the later one
  EXPECT_EQ(GetDRadio(dialog, 3, 4), 4);
  // Choosing item 0 turns off the whole group, and GetDRadio then answers 0 for "none".
  SetDRadio(dialog, 3, 4, 0);
  EXPECT_EQ(GetDRadio(dialog, 3, 4), 0);
  // The arguments are minimum 0, maximum 5 and value 3; the range has to reach 3, because a
  // control's value is held within its limits.
  SetDControlValues(dialog, 2, 0, 5, 3);
  short v = 0;
  EXPECT_EQ(GetDControlValue(dialog, 2, &v), 3);
  EXPECT_EQ(v, 3);
  SetDControlRefCon(dialog, 2, 77);
  SInt32 refCon = 0;
  GetDControlRefCon(dialog, 2, &refCon);
  EXPECT_EQ(refCon, 77);
  SetDControlEnable(dialog, 2, false);
  EXPECT_FALSE(GetDControlEnable(dialog, 2));
  SetDControlEnable(dialog, 2, true);
  // A push button keeps its rectangle; a check box widens to the title + 20.
  Rect before, after;
  GetDRect(dialog, 1, &before);
  SetDControlTitle(dialog, 1, PStr("A much longer title"));
  GetDRect(dialog, 1, &after);
  EXPECT_EQ(after.right, before.right);
  Str255 title;
  GetDControlTitle(dialog, 1, title);
  EXPECT_EQ(Text(title), "A much longer title");
  const unsigned char* checkTitle = PStr("Check me");
  Str255 saved;
  memcpy(saved, checkTitle, 256);
  SetDControlTitle(dialog, 2, saved);
  GetDRect(dialog, 2, &after);
  // The expected width must be measured in the system font at its default size, font 0 and size 0,
  // or it would not match the title's width.
  SetPortDialogPort(dialog);
  TextFont(0);
  TextSize(0);
  const SInt16 width = StringWidth(saved);
  EXPECT_EQ(after.right, 10 + width + 20);
  Rect cb;
  GetControlBounds(GetDControl(dialog, 2), &cb);
  // The control has to be widened along with its item rectangle, or the two would disagree.
  EXPECT_EQ(cb.right, cb.left + width + 20);
}

TEST_F(DialogItemUtilsTest, EditFocusWrapsAndSkipsDisabledFields) {
  EXPECT_EQ(NextDEdit(dialog, 5), 7);
  EXPECT_EQ(NextDEdit(dialog, 7), 5);  // wraps; 8 is disabled
  EXPECT_EQ(PreviousDEdit(dialog, 5), 7);
  EXPECT_EQ(PreviousDEdit(dialog, 7), 5);
  // Starting from 0, before the first item, finds the first enabled edit field.
  EXPECT_EQ(NextDEdit(dialog, 0), 5);
  SelDText(dialog, 5);
  EXPECT_EQ(GetDTextItem(dialog), 5);
  EXPECT_EQ(SelectNextDEdit(dialog), 7);
  EXPECT_EQ(GetDTextItem(dialog), 7);
  EXPECT_EQ(SelectPreviousDEdit(dialog), 5);
  // One edit field left: it answers itself, and selecting it is no move.
  SetDEditToStatic(dialog, 7);
  EXPECT_EQ(NextDEdit(dialog, 5), 5);
  // 0 means the focus did not move, although NextDEdit still names item 5.
  EXPECT_EQ(SelectNextDEdit(dialog), 0);
  SetDEditToStatic(dialog, 5);
  EXPECT_EQ(NextDEdit(dialog, 5), 0);
}

TEST_F(DialogItemUtilsTest, NumbersInTextItems) {
  struct Case { const char* text; bool ok; SInt32 value; };
  // Spaces are skipped even between digits, so " 1 2 " reads as 12, and empty text counts as a
  // valid 0. A lone minus sign, a trailing letter or a decimal point is refused.
  const Case cases[] = {{" 1 2 ", true, 12}, {"-", false, 99}, {"12a", false, 99}, {"-40", true, -40},
                        {"", true, 0},        {"1.5", false, 99}};
  for (const Case& c : cases) {
    SetDText(dialog, 5, PStr(c.text));
    // 99 is a marker: a refused text must leave the caller's value untouched.
    SInt32 value = 99;
    EXPECT_EQ(GetDTextValue(dialog, 5, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  SetDTextValue(dialog, 5, -123);
  Str255 text;
  GetDText(dialog, 5, text);
  EXPECT_EQ(Text(text), "-123");
  // A Fixed holds 16 fraction bits, so 0x18000 is 1.5 and one decimal is enough to read back the
  // same value.
  SetDTextFixed(dialog, 5, 0x18000, 1);
  Fixed f = 0;
  EXPECT_TRUE(GetDTextFixed(dialog, 5, &f));
  EXPECT_EQ(f, 0x18000);
  SetDTextFloat(dialog, 5, 2.25, 2);
  double d = 0;
  EXPECT_TRUE(GetDTextFloat(dialog, 5, &d));
  // 2.25 is exact in binary, so comparing for equality works here.
  EXPECT_EQ(d, 2.25);
}

TEST_F(DialogItemUtilsTest, DeactivateAndActivateAgain) {
  SelDText(dialog, 5);
  DeActivateDItems(dialog, 1, 6, true);
  // Disabling adds 128 to an edit field, 16 + 128 = 136, while the static text in the same range
  // stays 8.
  EXPECT_TRUE(EqualDItem(dialog, 5, 136));
  EXPECT_TRUE(EqualDItem(dialog, 6, 8));
  EXPECT_FALSE(GetDControlEnable(dialog, 1));
  EXPECT_EQ(GetDTextItem(dialog), 7);  // the focus left the range
  ActivateDItems(dialog, 1, 6);
  EXPECT_TRUE(EqualDItem(dialog, 5, 16));
  EXPECT_TRUE(GetDControlEnable(dialog, 1));
  // Every edit field inside the range: the focus search ends.
  DeActivateDItems(dialog, 1, 9, false);
  EXPECT_TRUE(EqualDItem(dialog, 7, 136));
  ActivateDItems(dialog, 5, 4);  // last < first: nothing
  EXPECT_TRUE(EqualDItem(dialog, 7, 136));
}

TEST_F(DialogItemUtilsTest, TypesOfItems) {
  EnableDUserItem(dialog, 9, false);
  EXPECT_TRUE(EqualDItem(dialog, 9, 128));
  EnableDUserItem(dialog, 9, true);
  EXPECT_TRUE(EqualDItem(dialog, 9, 0));
  EnableDUserItem(dialog, 6, false);  // not a user item
  EXPECT_TRUE(EqualDItem(dialog, 6, 8));
  SetDStaticToEdit(dialog, 6);
  EXPECT_TRUE(EqualDItem(dialog, 6, 16));
  // Made static: answers whether it had the focus.
  SelDText(dialog, 5);
  EXPECT_FALSE(SetDTextStatic(dialog, 6));
  // The item becomes a disabled edit field, 136, and not static text of type 8; SetDTextEdit below
  // turns it back into 16.
  EXPECT_TRUE(EqualDItem(dialog, 6, 136));
  EXPECT_TRUE(SetDTextStatic(dialog, 5));
  EXPECT_TRUE(EqualDItem(dialog, 5, 136));
  // Back to an edit field: answers whether the focus item shows in the port.
  SelDText(dialog, 7);
  EXPECT_TRUE(SetDTextEdit(dialog, 6));
  EXPECT_TRUE(EqualDItem(dialog, 6, 16));
}

TEST_F(DialogItemUtilsTest, ToggleTracksTheInsetRectangle) {
  // Item 9 is (120, 10, 150, 100) local, (220, 110, 250, 200) global.
  // With -9 the rectangle is inset by 1: a release on its old left edge is
  // outside.
  tbtest::SetMouse(120, 230);
  // The press, move and release are queued before the call, because ToggleDItem follows the mouse
  // until the button goes up.
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(110, 230);
  tbtest::ScriptWait(1);
  tbtest::ScriptMouseUp();
  // The inset moves the left edge from 110 to 111 global, so the release at 110 falls outside. The
  // start point {130, 20} is the local form of global (120, 230).
  EXPECT_FALSE(ToggleDItem(dialog, -9, Point{130, 20}, true));
  tbtest::SetMouse(120, 230);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(110, 230);
  tbtest::ScriptWait(1);
  tbtest::ScriptMouseUp();
  // A positive item number uses the full rectangle, whose left edge 110 counts as inside, so the
  // same release now succeeds.
  EXPECT_TRUE(ToggleDItem(dialog, 9, Point{130, 20}, false));
}

TEST_F(DialogItemUtilsTest, CentredTextItem) {
  CenterTextItem(dialog, 6, PStr("Centre"));
  Rect r;
  GetDRect(dialog, 6, &r);
  SetPortDialogPort(dialog);
  const SInt16 w = SInt16(StringWidth(PStr("Centre")) + 4);
  // The item is centred on 150, not on its own old middle of 200. Halving drops the remainder: for
  // w = 51 the left is 150 - 25 = 125 and the right 125 + 51 = 176.
  EXPECT_EQ(r.left, 150 - w / 2);
  EXPECT_EQ(r.right, r.left + w);
  EXPECT_EQ(r.top, 0);
  // The item moves up from 40 to 0 but keeps its height, 56 - 40 = 16.
  EXPECT_EQ(r.bottom, 16);
  Str255 text;
  GetDText(dialog, 6, text);
  EXPECT_EQ(Text(text), "Centre");
}

}  // namespace
