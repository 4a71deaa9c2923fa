// The edit field: numbers shown in a unit with a precision and read back,
// nudging inside a range, the length limit, the clipboard, checking the
// text, and the keys a floating palette's field handles itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "TextEditFixture.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/ControlsHost.h"
#include "toolbox/testing.h"

namespace {

using ctltest::Recorder;

class TextEditTest : public ctltest::TextEditFixture {};

// Expected texts worked out by hand from the rounding rules: whole numbers
// round halves up in 16.16 fixed point, tenths are cut toward the lower
// tenth, and unit 101 rounds to hundredths; the neutral host writes up to
// three decimals and drops trailing zeros.
struct Shown {
  SInt32 units;
  SInt32 precision;
  bool plus;
  double value;
  const char* text;
};

TEST_F(TextEditTest, NumbersAreShownInTheUnitAndPrecision) {
  const Shown cases[] = {
      {5, 0, false, 2.5, "3"},        {5, 0, false, -2.5, "-2"},
      {5, 1, false, 2.57, "2.5"},     {5, 1, false, 2.99, "2.9"},
      {101, 0, false, 0.125, "0.13"}, {101, -1, false, 0.125, "0.13"},
      {101, 1, false, 0.1234, "0.123"}, {5, -1, false, 1.25, "1.25"},
      {5, 2, false, 1.5, "1.50"},     {5, 3, false, 1.5, "1.500"},
      {5, -1, true, 0.0, "+0"},       {5, -1, true, -1.0, "-1"},
      {5, 0, true, 7.0, "+7"},
  };
  for (const Shown& c : cases) {
    mField->SetUnits(c.units);
    mField->SetPrecision(c.precision);
    mField->SetDisplayPlusSign(c.plus);
    mField->SetTextValue(c.value);
    EXPECT_EQ(mField->GetText(), c.text) << c.units << " " << c.precision << " " << c.value;
    EXPECT_TRUE(*mField == c.value);
  }
}

TEST_F(TextEditTest, TheLastValueSetIsAnsweredUntilTheTextChanges) {
  mField->SetUnits(5);
  mField->SetPrecision(0);
  mField->SetTextValue(2.5);
  ASSERT_EQ(mField->GetText(), "3");
  double v = 0;
  ASSERT_TRUE(mField->GetTextValue(v));
  EXPECT_EQ(v, 2.5);  // not 3: the shortcut
  SInt32 fixed = 0;
  ASSERT_TRUE(mField->GetTextFixedValue(fixed));
  EXPECT_EQ(fixed, 163840);  // 2.5 x 65536
  mField->EnableTextValueShortcut(false);
  ASSERT_TRUE(mField->GetTextValue(v));
  EXPECT_EQ(v, 3.0);
  mField->EnableTextValueShortcut(true);
  mField->SetText("4.5");
  ASSERT_TRUE(mField->GetTextValue(v));
  EXPECT_EQ(v, 4.5);
  mField->SetText("four");
  EXPECT_FALSE(mField->GetTextValue(v));
  EXPECT_EQ(v, 0.0);
  // The item value is not the number.
  mField->SetValue(9);
  EXPECT_EQ(mField->GetValue(), 0);
}

struct NudgeCase {
  double start;
  UInt8 key;  // character of the arrow, Home or End
  bool rollOver;
  double expected;
};

TEST_F(TextEditTest, NudgingStaysInsideTheRangeOrRollsOver) {
  const NudgeCase cases[] = {
      {95, 30, false, 100}, {95, 30, true, 0},  {5, 31, false, 0},   {5, 31, true, 100},
      {40, 30, false, 50},  {40, 31, true, 30}, {100, 30, false, 100}, {40, 1, false, 0},
      {40, 4, false, 100},
  };
  mField->SetUnits(5);
  mField->SetRange(0, 100);
  mField->SetNudgeValue(10);
  Recorder log;
  mField->AddListener(&log);
  for (const NudgeCase& c : cases) {
    mField->SetNudgeRollOver(c.rollOver);
    mField->SetTextValue(c.start);
    log.messages.clear();
    EXPECT_TRUE(Type(c.key));
    double v = -1;
    ASSERT_TRUE(mField->GetTextValue(v));
    EXPECT_EQ(v, c.expected) << c.start << " key " << int(c.key);
    // Each step is reported, also one that stays at the end.
    EXPECT_EQ(log.messages, std::vector<SInt32>{1000}) << c.start << " key " << int(c.key);
  }
  // Home at the lower end changes nothing and says nothing.
  mField->SetTextValue(0);
  log.messages.clear();
  EXPECT_TRUE(Type(1));
  EXPECT_TRUE(log.messages.empty());
}

class TypingProbe : public LListener {
public:
  explicit TypingProbe(CTextEdit* field) : mField(field) {}
  void ListenToMessage(SInt32, void*) override { typing.push_back(mField->IsUserTyping()); }
  CTextEdit* mField;
  std::vector<bool> typing;
};

TEST_F(TextEditTest, WithoutNudgingTheArrowsMoveTheCaretAndReport) {
  mField->SetText("abc");
  mField->SetSelectionRange(3, 3);
  TypingProbe probe(mField);
  mField->AddListener(&probe);
  EXPECT_TRUE(Type(30));
  EXPECT_TRUE(Type(28));
  SInt32 a = -1, b = -1;
  mField->GetSelectionRange(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(probe.typing, (std::vector<bool>{true, true}));
  EXPECT_FALSE(mField->IsUserTyping());
  EXPECT_EQ(mField->GetText(), "abc");
}

TEST_F(TextEditTest, TheLengthLimitBeepsButBackspaceStillWorks) {
  const std::string full(255, 'a');
  mField->SetText(full);
  mField->SetSelectionRange(255, 255);
  const SInt32 beeps = tbtest::BeepCount();
  EXPECT_TRUE(Type('x'));
  EXPECT_EQ(mField->GetText(), full);
  EXPECT_EQ(tbtest::BeepCount(), beeps + 1);
  EXPECT_TRUE(Type(' ', 0x31));
  EXPECT_EQ(tbtest::BeepCount(), beeps + 2);
  // A paste that would pass the limit beeps and changes nothing.
  ctltest::SetClipboardText("zz");
  EXPECT_TRUE(Type('v', 0x09, cmdKey));
  EXPECT_EQ(mField->GetText(), full);
  EXPECT_EQ(tbtest::BeepCount(), beeps + 3);
  EXPECT_TRUE(Type(8, 0x33));
  EXPECT_EQ(mField->GetText(), std::string(254, 'a'));
  EXPECT_EQ(tbtest::BeepCount(), beeps + 3);
  EXPECT_TRUE(Type('y'));
  EXPECT_EQ(mField->GetText(), std::string(254, 'a') + "y");
  // A shorter limit cuts the text.
  mField->SetMaximumTextLength(4);
  EXPECT_EQ(mField->GetText(), "aaaa");
  // A key without a use beeps (Help).
  EXPECT_TRUE(Type(5, 0x72));
  EXPECT_EQ(tbtest::BeepCount(), beeps + 4);
}

TEST_F(TextEditTest, CutCopyAndPasteGoThroughTheClipboard) {
  mField->SetText("shadow");
  mField->SetSelectionRange(0, 3);
  ctltest::SetClipboardText("old");
  EXPECT_TRUE(Type('c', 0x08, cmdKey));
  EXPECT_EQ(ctltest::ClipboardText(), "sha");
  EXPECT_EQ(mField->GetText(), "shadow");
  EXPECT_TRUE(Type('x', 0x07, cmdKey));
  EXPECT_EQ(ctltest::ClipboardText(), "sha");
  EXPECT_EQ(mField->GetText(), "dow");
  mField->SetSelectionRange(3, 3);
  EXPECT_TRUE(Type('v', 0x09, cmdKey));
  EXPECT_EQ(mField->GetText(), "dowsha");
  // F2, F3 and F4 are cut, copy and paste too.
  mField->SetSelectionRange(0, 3);
  EXPECT_TRUE(Type(16, 0x63));  // F3: copy
  EXPECT_EQ(ctltest::ClipboardText(), "dow");
  EXPECT_TRUE(Type(16, 0x78));  // F2: cut
  EXPECT_EQ(mField->GetText(), "sha");
  EXPECT_TRUE(Type(16, 0x76));  // F4: paste
  EXPECT_EQ(mField->GetText(), "dowsha");
  // Command-A selects everything; Clear removes it.
  EXPECT_TRUE(Type('a', 0x00, cmdKey));
  SInt32 a = -1, b = -1;
  mField->GetSelectionRange(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 6);
  EXPECT_TRUE(Type(27, 0x47));
  EXPECT_TRUE(mField->IsEmpty());
  // Another command key is not the field's.
  EXPECT_FALSE(Type('q', 0x0C, cmdKey));
}

TEST_F(TextEditTest, ForwardDeleteAndKeysTheFieldLeavesAlone) {
  mField->SetText("abc");
  mField->SetSelectionRange(1, 1);
  EXPECT_TRUE(Type(127, 0x75));
  EXPECT_EQ(mField->GetText(), "ac");
  mField->SetSelectionRange(2, 2);
  EXPECT_FALSE(Type(127, 0x75));  // at the end
  EXPECT_FALSE(Type(16, 0x7A));   // F1
  EXPECT_TRUE(Type(16, 0x60));    // F5
  EXPECT_TRUE(Type(11, 0x74));    // Page Up
  EXPECT_FALSE(Type(27, 0x35));   // Escape outside a floating palette
  EXPECT_FALSE(Type(13, 0x24));   // Return
  // Control held: taken, nothing typed.
  EXPECT_TRUE(Type('z', 0x06, controlKey));
  EXPECT_EQ(mField->GetText(), "ac");
  // A disabled field takes no key.
  mField->Enable(0);
  EXPECT_FALSE(Type('z'));
  EXPECT_EQ(mField->GetText(), "ac");
}

TEST_F(TextEditTest, VerifyReportsNotANumberAndOutOfRange) {
  mField->SetUnits(5);
  mField->SetRange(0, 100);
  mField->SetText("abc");
  try {
    mField->Verify();
    ADD_FAILURE() << "no error";
  } catch (const CTextEditError& e) {
    EXPECT_EQ(e.GetError(), 24);
    EXPECT_EQ(e.GetItemID(), 10);
    EXPECT_TRUE(e.GetText().empty());
  }
  mField->SetText("150");
  try {
    mField->Verify();
    ADD_FAILURE() << "no error";
  } catch (const CTextEditError& e) {
    EXPECT_EQ(e.GetError(), 26);
  }
  mField->SetText("100");
  EXPECT_NO_THROW(mField->Verify());
  // Letters only.
  mField->SetUnits(kTextEditUnitLetters);
  mField->SetText("ab1");
  EXPECT_THROW(mField->Verify(), CTextEditError);
  mField->SetText("");
  EXPECT_NO_THROW(mField->Verify());
  // Free text takes anything.
  mField->SetUnits(kTextEditUnitFreeText);
  mField->SetText("?!");
  EXPECT_NO_THROW(mField->Verify());
}

TEST_F(TextEditTest, AFailedVerifyKeepsTheOriginalTextForTheNextFocus) {
  mField->SetUnits(5);
  mField->SetText("12");
  mDialog->SetTarget(mField, false);
  EXPECT_EQ(mField->GetOriginalText(), "12");
  EXPECT_TRUE(mField->IsIdling());
  mField->SetText("x");
  EXPECT_THROW(mField->Verify(), CTextEditError);
  mDialog->SetTarget(nullptr, false);
  EXPECT_FALSE(mField->IsIdling());
  mDialog->SetTarget(mField, false);
  EXPECT_EQ(mField->GetOriginalText(), "12");
  mDialog->SetTarget(nullptr, false);
  mDialog->SetTarget(mField, false);
  EXPECT_EQ(mField->GetOriginalText(), "x");
}

TEST_F(TextEditTest, LosingTheFocusRewritesANumberInItsFormat) {
  mField->SetUnits(5);
  mField->SetPrecision(2);
  mField->SetText("3.14159");
  mDialog->SetTarget(mField, false);
  SInt32 a = -1, b = -1;
  mField->GetSelectionRange(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 7);  // all selected on focus
  mDialog->SetTarget(nullptr, false);
  EXPECT_EQ(mField->GetText(), "3.14");
}

class FloatingEditTest : public ctltest::ResourceTest {};

TEST_F(FloatingEditTest, EscapeRestoresTheTextFromTheFocusAndLeaves) {
  auto* boss = Open<ctltest::FloatingBoss>();
  CDialogRef* dialog = boss->GetDialogRef();
  auto* field = new CTextEdit(dialog, CRect(20, 20, 36, 120), "", true);
  dialog->SetItem(field, 11);
  field->SetText("before");
  dialog->SetTarget(field, false);
  field->SetText("after");
  CTrackerRef t;
  Key(t, 27, 0x35);
  EXPECT_TRUE(field->Track(t));
  EXPECT_EQ(field->GetText(), "before");
  EXPECT_EQ(dialog->GetTarget(), nullptr);
  // F8 does the same; with no target left it answers false.
  dialog->SetTarget(field, false);
  field->SetText("again");
  Key(t, 16, 0x64);
  EXPECT_FALSE(field->Track(t));
  EXPECT_EQ(field->GetText(), "before");
}

TEST_F(FloatingEditTest, TheFieldIsATargetOnlyWhileVisibleAndEnabled) {
  auto* boss = Open<ctltest::FloatingBoss>();
  CDialogRef* dialog = boss->GetDialogRef();
  auto* a = new CTextEdit(dialog, CRect(20, 20, 36, 120), "", true);
  auto* b = new CTextEdit(dialog, CRect(50, 20, 66, 120), "", true);
  dialog->SetItem(a, 11);
  dialog->SetItem(b, 12);
  dialog->SetTarget(a, false);
  ASSERT_EQ(dialog->GetTarget(), a);
  a->Hide();
  EXPECT_EQ(dialog->GetTarget(), b);
  EXPECT_FALSE(a->AllowBeTarget());
  a->Show();
  dialog->SetTarget(a, false);
  a->Enable(0);
  EXPECT_EQ(dialog->GetTarget(), b);
  a->Enable(2);
  EXPECT_TRUE(a->AllowBeTarget());
}

}  // namespace

#include "dialogs/DialogHost.h"
#include "foundation/LPeriodical.h"

namespace {

// A host that manages the keyboard focus of every window and records where
// it puts it.
class FocusHost : public IDialogHost {
public:
  bool ManagesKeyboardFocus(OpaqueWindowPtr*) const override { return true; }
  OpaqueWindowPtr* GetWindowWithKeyboardFocus() const override { return focus; }
  void SetWindowWithKeyboardFocus(OpaqueWindowPtr* window) override {
    focus = window;
    ++sets;
  }
  OpaqueWindowPtr* focus = nullptr;
  int sets = 0;
};

TEST_F(TextEditTest, TheFocusedFieldTakesTheUserAndHostFocusInItsIdleTime) {
  FocusHost host;
  SetDialogHost(&host);
  ShowWindow(mBoss->GetWindowRef());
  mDialog->SetTarget(mField, false);
  host.focus = nullptr;
  host.sets = 0;
  SetUserFocusWindow(nullptr);
  CTrackerRef t;
  LPeriodical::DevoteTimeToIdlers(t);
  EXPECT_EQ(GetUserFocusWindow(), mBoss->GetWindowRef());
  EXPECT_EQ(host.focus, mBoss->GetWindowRef());
  EXPECT_EQ(host.sets, 1);
  LPeriodical::DevoteTimeToIdlers(t);
  EXPECT_EQ(host.sets, 1);  // already there
  // Without the focus the field has no idle time.
  mDialog->SetTarget(nullptr, false);
  host.focus = nullptr;
  LPeriodical::DevoteTimeToIdlers(t);
  EXPECT_EQ(host.focus, nullptr);
  SetDialogHost(nullptr);
}

}  // namespace

namespace {

// A floating boss bound to the host, whose host may refuse to let the key
// focus go.
class HostFloatingBoss : public ctltest::TestBossOf<CDialogBoss>, public CFloatingDialog {
public:
  using TestBossOf::TestBossOf;
  bool IsHostBound() const override { return true; }
  bool KeySwitchOut() override {
    ++asked;
    return allow;
  }
  bool allow = true;
  int asked = 0;
};

class HostModalBoss : public ctltest::TestBossOf<CDialogBoss>, public CModalDialog {
public:
  using TestBossOf::TestBossOf;
  bool IsHostBound() const override { return true; }
};

TEST_F(FloatingEditTest, ReturnInAHostBoundPaletteLeavesTheFieldWhenTheHostAgrees) {
  auto* boss = Open<HostFloatingBoss>();
  CDialogRef* dialog = boss->GetDialogRef();
  auto* field = new CTextEdit(dialog, CRect(100, 20, 116, 120), "", true);
  dialog->SetItem(field, 11);
  dialog->SetTarget(field, false);
  CTrackerRef t;
  boss->allow = false;
  Key(t, 13, 0x24);
  EXPECT_TRUE(field->Track(t));
  EXPECT_EQ(boss->asked, 1);
  EXPECT_EQ(dialog->GetTarget(), field);
  boss->allow = true;
  Key(t, 3, 0x4C);  // Enter
  EXPECT_TRUE(field->Track(t));
  EXPECT_EQ(dialog->GetTarget(), nullptr);
}

TEST_F(FloatingEditTest, ReturnInAHostBoundModalDialogIsNotTheFields) {
  auto* boss = Open<HostModalBoss>();
  CDialogRef* dialog = boss->GetDialogRef();
  auto* field = new CTextEdit(dialog, CRect(100, 20, 116, 120), "", true);
  dialog->SetItem(field, 11);
  dialog->SetTarget(field, false);
  CTrackerRef t;
  Key(t, 13, 0x24);
  EXPECT_FALSE(field->Track(t));
  EXPECT_EQ(dialog->GetTarget(), field);
  // Escape is not the field's either outside a palette.
  Key(t, 27, 0x35);
  EXPECT_FALSE(field->Track(t));
}

}  // namespace
