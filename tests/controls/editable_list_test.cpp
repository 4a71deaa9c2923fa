// The editable list pop-up: the typed text shown as a temporary first item
// while the preset menu is open, choices that replace the text, and the
// arrow button beside the field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "dialogs/CEditableListPopUp.h"
#include "dialogs/EventDispatcher.h"
#include "toolbox/Events.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Menus.h"
#include "toolbox/testing.h"

namespace {

using ctltest::Recorder;
using Items = std::vector<std::string>;

// Each test works on a dialog opened for it alone. Window coordinates become global ones by adding
// mOrigin, the window's content rectangle, because mouse events carry global points.
class EditableListTest : public ctltest::ResourceTest {
protected:
  void SetUp() override {
    ResourceTest::SetUp();
    mBoss = Open<ctltest::ModalBoss>();
    mDialog = mBoss->GetDialogRef();
    ASSERT_NE(mDialog, nullptr);
    Rect content{};
    ASSERT_EQ(GetWindowBounds(mBoss->GetWindowRef(), kWindowContentRgn, &content), noErr);
    mOrigin = content;
  }
  // CRect takes top, left, bottom, right, so the field spans 20 to 120 across and 100 to 116 down.
  CEditableListPopUp* Make(SInt32 menuID = 21200, const std::string& text = "") {
    auto* field = new CEditableListPopUp(mDialog, CRect(100, 20, 116, 120), menuID, text, 0);
    mDialog->SetItem(field, 12);
    return field;
  }
  Items Presets(CEditableListPopUp* field) {
    Items out;
    for (SInt32 i = 1; i <= field->GetListMenu()->CountItems(); ++i) out.push_back(field->GetItemText(i));
    return out;
  }
  // Presses the arrow button with a scripted menu answer; answers Track's.
  bool PressArrow(CEditableListPopUp* field, MenuItemIndex answer) {
    // The answer must be queued before Track runs, since the menu opens and closes inside that
    // call. Item numbers count the menu as shown, temporary items included, and 0 dismisses it.
    tbtest::AnswerNextPopUp(answer);
    CTrackerRef t;
    Mouse(t, mouseDown, SInt16(mOrigin.left + 115), SInt16(mOrigin.top + 108));
    return field->Track(t);
  }
  // Valid only once a menu has opened in the test, because back() on an empty list is undefined.
  const tbtest::PopUpRecord& LastPopUp() { return tbtest::PopUpsShown().back(); }

  CDialogBoss* mBoss = nullptr;
  CDialogRef* mDialog = nullptr;
  Rect mOrigin{};
  const Items kPresets{"25%", "50%", "100%", "  200%"};
};

TEST_F(EditableListTest, TheArrowButtonSitsAtTheRightEndOfTheField) {
  CEditableListPopUp* field = Make();
  // left = 120 - 9 = 111, then grown by 3.
  EXPECT_EQ(field->GetListMenu()->GetBounds(), CRect(97, 108, 119, 123));
  EXPECT_EQ(field->GetListMenu()->GetArrowWidth(), 4);
  EXPECT_EQ(field->GetListMenu()->GetArrowKind(), 17136);
  const TERec& te = **field->GetTEHandle();
  EXPECT_EQ(te.viewRect.right, 107);  // one left of the button
  EXPECT_EQ(te.viewRect.left, 19);
  EXPECT_EQ(te.destRect.right, te.viewRect.right);
  // Move takes the horizontal distance first: the button's left goes from 108 to 118 and its top
  // from 97 to 102.
  field->Move(10, 5);
  EXPECT_EQ(field->GetListMenu()->GetBounds(), CRect(102, 118, 124, 133));
  EXPECT_EQ((**field->GetTEHandle()).viewRect.right, 117);
  EXPECT_EQ((**field->GetTEHandle()).viewRect.top, 105);
}

TEST_F(EditableListTest, ATextEqualToAPresetIsCheckedAndNothingIsAdded) {
  CEditableListPopUp* field = Make(21200, "50%");
  field->SetText("50%");
  Recorder log;
  field->AddListener(&log);
  EXPECT_TRUE(PressArrow(field, 2));
  EXPECT_EQ(LastPopUp().items, kPresets);
  EXPECT_EQ(LastPopUp().popUpItem, 2);
  EXPECT_EQ(Presets(field), kPresets);
  // The same preset again: text set, field targeted and selected, silence.
  EXPECT_EQ(field->GetText(), "50%");
  EXPECT_EQ(mDialog->GetTarget(), field);
  // Starting at -1 proves that the call writes both ends; the expected 0 to 3 covers the whole of
  // "50%".
  SInt32 a = -1, b = -1;
  field->GetSelectionRange(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 3);
  EXPECT_TRUE(log.messages.empty());
  // Another preset is reported and its text taken without leading spaces.
  EXPECT_TRUE(PressArrow(field, 4));
  EXPECT_EQ(field->GetText(), "200%");
  EXPECT_EQ(field->GetValue(), 4);
  EXPECT_EQ(log.messages, std::vector<SInt32>{1000});
}

TEST_F(EditableListTest, ATypedTextShowsAsATemporaryItemWhileTheMenuIsOpen) {
  CEditableListPopUp* field = Make();
  field->SetText("12%");
  Recorder log;
  field->AddListener(&log);
  EXPECT_TRUE(PressArrow(field, 4));  // "50%" once the two are taken out
  EXPECT_EQ(LastPopUp().items, (Items{"12%", "-", "25%", "50%", "100%", "  200%"}));
  EXPECT_EQ(LastPopUp().popUpItem, 1);
  EXPECT_EQ(Presets(field), kPresets);
  EXPECT_EQ(field->GetText(), "50%");
  // The shown menu had "12%" and the separator above the presets, so answer 4 becomes preset 4 - 2
  // = 2.
  EXPECT_EQ(field->GetValue(), 2);
  EXPECT_EQ(log.messages, std::vector<SInt32>{1000});
}

TEST_F(EditableListTest, ADismissedMenuDropsTheTemporaryItemsAndReports) {
  CEditableListPopUp* field = Make();
  field->SetText("12%");
  Recorder log;
  field->AddListener(&log);
  EXPECT_FALSE(PressArrow(field, 0));
  EXPECT_EQ(Presets(field), kPresets);
  EXPECT_EQ(field->GetText(), "12%");
  // A dismissal sends 1000 although the text stays "12%", so a listener cannot take the message as
  // proof of a change.
  EXPECT_EQ(log.messages, std::vector<SInt32>{1000});
}

TEST_F(EditableListTest, ChoosingTheTemporaryItemKeepsTheText) {
  CEditableListPopUp* field = Make();
  field->SetText("12%");
  Recorder log;
  field->AddListener(&log);
  EXPECT_TRUE(PressArrow(field, 1));
  EXPECT_EQ(field->GetText(), "12%");
  EXPECT_EQ(Presets(field), kPresets);
  // Unlike a dismissal, picking the temporary item makes Track return true but sends nothing.
  EXPECT_TRUE(log.messages.empty());
  EXPECT_EQ(mDialog->GetTarget(), field);
}

TEST_F(EditableListTest, AMinusSignIsNotASeparator) {
  CEditableListPopUp* field = Make();
  field->SetText("-5");
  PressArrow(field, 0);
  // The Menu Manager draws an item whose text starts with a hyphen as a dividing line. The space
  // put before "-5" keeps it a readable item, and only the menu's copy has it.
  EXPECT_EQ(LastPopUp().items, (Items{" -5", "-", "25%", "50%", "100%", "  200%"}));
  EXPECT_FALSE(IsMenuItemSeparator(field->GetListMenu()->GetMenuRef(), 1));
  EXPECT_EQ(Presets(field), kPresets);
}

TEST_F(EditableListTest, AnEmptyFieldAndAMenuWithoutPresets) {
  CEditableListPopUp* field = Make();
  PressArrow(field, 0);
  // With no text there is nothing to add, so neither a temporary item nor a separator appears.
  EXPECT_EQ(LastPopUp().items, kPresets);
  EXPECT_EQ(Presets(field), kPresets);
  CEditableListPopUp* bare = Make(21400);
  bare->SetText("abc");
  PressArrow(bare, 0);
  // The separator is left out too when no presets follow it.
  EXPECT_EQ(LastPopUp().items, Items{"abc"});
  EXPECT_EQ(bare->GetListMenu()->CountItems(), 0);
}

TEST_F(EditableListTest, SetValueShowsTheItemWithoutLeadingSpaces) {
  CEditableListPopUp* field = Make();
  field->SetValue(1);
  field->SetValue(4);
  EXPECT_EQ(field->GetText(), "200%");
  EXPECT_EQ(field->GetValue(), 4);
  for (SInt32 i = 1; i <= 4; ++i) EXPECT_EQ(field->GetListMenu()->IsItemChecked(i), i == 4) << i;
  // 0 names no item, so the text, the value and the check mark on item 4 should outlast it;
  // setting 1 before 4 has already shown that the old mark is cleared.
  field->SetValue(0);
  EXPECT_EQ(field->GetText(), "200%");
  EXPECT_EQ(field->GetValue(), 4);
}

TEST_F(EditableListTest, ClicksBesideTheArrowGoToTheText) {
  CEditableListPopUp* field = Make();
  field->SetText("hello");
  CTrackerRef t;
  // 22 is far left of the button, which starts at 108, so the press belongs to the text: Track
  // returns true while the button is held and false on release.
  Mouse(t, mouseDown, SInt16(mOrigin.left + 22), SInt16(mOrigin.top + 108));
  EXPECT_TRUE(field->Track(t));
  EXPECT_TRUE(tbtest::PopUpsShown().empty());
  Mouse(t, mouseUp, SInt16(mOrigin.left + 22), SInt16(mOrigin.top + 108));
  EXPECT_FALSE(field->Track(t));
}

}  // namespace

namespace {

// Sends whole clicks through the dispatcher instead of calling Track, because the targeting
// depends on the dialog's state when the click arrives.
TEST_F(EditableListTest, AClickOnTheArrowTargetsTheFieldOnlyWhenTheDialogHasATarget) {
  CEditableListPopUp* field = Make();
  field->SetText("50%");
  auto* other = new CTextEdit(mDialog, CRect(140, 20, 156, 120), "", true);
  mDialog->SetItem(other, 13);
  WindowRef window = mBoss->GetWindowRef();
  // The events name no window, only a global point, so this window has to be visible and in front
  // there.
  ShowWindow(window);
  SelectWindow(window);
  auto click = [&](SInt16 h, SInt16 v) {
    tbtest::AnswerNextPopUp(0);
    EventRecord e{};
    e.what = mouseDown;
    e.where.h = SInt16(mOrigin.left + h);
    e.where.v = SInt16(mOrigin.top + v);
    e.when = TickCount();
    EventDispatcher::EventHook(&e);
    e.what = mouseUp;
    EventDispatcher::EventHook(&e);
  };
  ASSERT_EQ(mDialog->GetTarget(), nullptr);
  click(115, 108);
  // Without this check, a click that missed the arrow would also leave the target null and pass.
  ASSERT_FALSE(tbtest::PopUpsShown().empty());  // the menu did open
  EXPECT_EQ(mDialog->GetTarget(), nullptr);
  mDialog->SetTarget(other, false);
  // 120 ticks are two seconds, which keeps the second press at the same spot from counting as a
  // double-click.
  tbtest::StepTicks(120);
  click(115, 108);
  EXPECT_EQ(mDialog->GetTarget(), field);
}

}  // namespace
