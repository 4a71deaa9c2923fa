// The Control Manager: parts of a scroll bar by hand-computed geometry,
// tracking that follows the script, control hits through the standard
// window handler, pop-up buttons and edit text.
#include <gtest/gtest.h>

#include <vector>

#include "toolbox/CarbonEvents.h"
#include "toolbox/Controls.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"
#include "toolbox/testing.h"

namespace {

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(0);
    // Content at global (100, 100), 300 x 250.
    const Rect r{100, 100, 350, 400};
    CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &window);
    ShowWindow(window);
    SelectWindow(window);
    SetPortWindowPort(window);
  }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  // A vertical scroll bar 16 wide and 200 long at local (200, 10), value
  // 50 of 0 to 100.
  ControlRef MakeBar(SInt16 procID = kControlScrollBarLiveProc) {
    const Rect b{10, 200, 210, 216};
    return NewControl(window, &b, nullptr, true, 50, 0, 100, procID, 0);
  }
  WindowRef window = nullptr;
};

// Geometry by hand: arrows 16 long at each end (10-26, 194-210), the track
// 26-194 (168 long), the thumb 16 long at 26 + (168 - 16) * 50 / 100 = 102,
// so page up 26-102, thumb 102-118, page down 118-194.
TEST_F(ControlsTest, ScrollBarPartsUnderTheMouse) {
  ControlRef bar = MakeBar();
  const struct {
    SInt16 v;
    ControlPartCode part;
  } cases[] = {{10, kControlUpButtonPart},  {25, kControlUpButtonPart},   {26, kControlPageUpPart},
               {101, kControlPageUpPart},   {102, kControlIndicatorPart}, {117, kControlIndicatorPart},
               {118, kControlPageDownPart}, {193, kControlPageDownPart},  {194, kControlDownButtonPart},
               {209, kControlDownButtonPart}};
  for (const auto& c : cases) {
    ControlPartCode part = -1;
    EXPECT_EQ(FindControlUnderMouse(Point{c.v, 208}, window, &part), bar);
    EXPECT_EQ(part, c.part) << c.v;
    EXPECT_EQ(TestControl(bar, Point{c.v, 208}), c.part) << c.v;
  }
  ControlPartCode part = -1;
  EXPECT_EQ(FindControlUnderMouse(Point{100, 180}, window, &part), nullptr);
  EXPECT_EQ(part, kControlNoPart);
  // An inactive bar is still found, with no part.
  DeactivateControl(bar);
  EXPECT_EQ(FindControlUnderMouse(Point{110, 208}, window, &part), bar);
  EXPECT_EQ(part, kControlNoPart);
  ActivateControl(bar);
  // No range: arrows only.
  SetControl32BitMaximum(bar, 0);
  FindControlUnderMouse(Point{110, 208}, window, &part);
  EXPECT_EQ(part, kControlNoPart);
  FindControlUnderMouse(Point{200, 208}, window, &part);
  EXPECT_EQ(part, kControlDownButtonPart);
}

std::vector<ControlPartCode>* gActions = nullptr;
void RecordAction(ControlRef c, ControlPartCode part) {
  gActions->push_back(part);
  SetControlValue(c, SInt16(GetControlValue(c) + (part == kControlDownButtonPart ? 1 : -1)));
}

TEST_F(ControlsTest, HeldArrowCallsItsActionOncePerStep) {
  ControlRef bar = MakeBar();
  std::vector<ControlPartCode> actions;
  gActions = &actions;
  SetControlAction(bar, RecordAction);
  // Press on the down arrow (global: 100 + (208, 200)), hold over three
  // steps, wander off the arrow for one step and back for one, release.
  tbtest::ScriptMoveMouse(308, 300);
  tbtest::ScriptMouseDown();
  tbtest::ScriptWait(5);
  tbtest::ScriptWait(5);
  tbtest::ScriptMoveMouse(309, 301);
  tbtest::ScriptMoveMouse(250, 301);  // off the bar
  tbtest::ScriptMoveMouse(309, 302);
  tbtest::ScriptMouseUp();
  RunCurrentEventLoop(1.0);
  // The press itself, then one call for each held step on the arrow: the
  // two waits, the first move and the move back (not the step off it).
  EXPECT_EQ(actions, std::vector<ControlPartCode>(5, kControlDownButtonPart));
  EXPECT_EQ(GetControlValue(bar), 55);
  gActions = nullptr;
}

TEST_F(ControlsTest, LiveThumbFollowsTheMouse) {
  ControlRef bar = MakeBar();
  std::vector<ControlPartCode> actions;
  gActions = &actions;
  SetControlAction(bar, [](ControlRef, ControlPartCode part) { gActions->push_back(part); });
  // Grab the thumb (local v 110) and pull it 38 pixels down: 38 of the 152
  // pixels the thumb can travel are a quarter of the range: 50 + 25.
  tbtest::ScriptMoveMouse(308, 210);
  tbtest::ScriptMouseDown();
  tbtest::ScriptMoveMouse(308, 229);
  tbtest::ScriptMoveMouse(308, 248);
  tbtest::ScriptMouseUp();
  RunCurrentEventLoop(1.0);
  EXPECT_EQ(GetControlValue(bar), 75);
  EXPECT_EQ(actions, std::vector<ControlPartCode>(2, kControlIndicatorPart));
  gActions = nullptr;
}

struct HitLog {
  std::vector<ControlPartCode> parts;
};

OSStatus HitHandler(EventHandlerCallRef, EventRef e, void* data) {
  ControlPartCode part = 0;
  GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
  static_cast<HitLog*>(data)->parts.push_back(part);
  return noErr;
}

TEST_F(ControlsTest, ButtonHitOnlyWhenReleasedInside) {
  const Rect b{20, 20, 40, 100};
  ControlRef ok = NewControl(window, &b, reinterpret_cast<const unsigned char*>("\x02OK"), true, 0, 0, 1,
                             pushButProc, 0);
  HitLog log;
  const EventTypeSpec hit{kEventClassControl, kEventControlHit};
  InstallControlEventHandler(ok, HitHandler, 1, &hit, &log, nullptr);
  tbtest::ScriptClick(150, 130);
  RunCurrentEventLoop(0.5);
  EXPECT_EQ(log.parts, std::vector<ControlPartCode>{kControlButtonPart});
  // Pressed, dragged off, released outside: no hit.
  tbtest::ScriptMoveMouse(150, 130);
  tbtest::ScriptMouseDown();
  tbtest::ScriptMoveMouse(150, 200);
  tbtest::ScriptMouseUp();
  RunCurrentEventLoop(0.5);
  EXPECT_EQ(log.parts.size(), 1u);
  // A classic tracking call answers the same.
  tbtest::SetMouse(150, 130);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(151, 131);
  tbtest::ScriptMouseUp();
  EXPECT_EQ(TrackControl(ok, Point{30, 50}, nullptr), kControlButtonPart);
}

TEST_F(ControlsTest, AutoToggleCheckBoxAndRadio) {
  const Rect cb{60, 20, 78, 150}, rb{80, 20, 98, 150};
  ControlRef check = NewControl(window, &cb, reinterpret_cast<const unsigned char*>("\x05" "Check"), true, 0, 0, 2,
                                kControlCheckBoxAutoToggleProc, 0);
  ControlRef plain = NewControl(window, &rb, reinterpret_cast<const unsigned char*>("\x05Radio"), true, 0, 0, 1,
                                kControlRadioButtonProc, 0);
  tbtest::ScriptClick(130, 168);
  tbtest::ScriptClick(130, 188);
  RunCurrentEventLoop(0.5);
  EXPECT_EQ(GetControlValue(check), 1);
  EXPECT_EQ(GetControlValue(plain), 0);  // the plain kind leaves it to its owner
}

TEST_F(ControlsTest, PopUpButtonTakesTheChosenItem) {
  MenuRef m = NewMenu(500, reinterpret_cast<const unsigned char*>("\x04Mode"));
  AppendMenu(m, reinterpret_cast<const unsigned char*>("\x0FOne;Two;-;Four"));
  InsertMenu(m, -1);
  const Rect b{120, 20, 140, 200};
  ControlRef pop = NewControl(window, &b, nullptr, true, 1, 500, 0, kControlPopupButtonProc, 0);
  EXPECT_EQ(GetControlMaximum(pop), 4);
  EXPECT_EQ(GetControlPopupMenuHandle(pop), m);
  tbtest::AnswerNextPopUp(4);
  tbtest::ScriptClick(150, 230);
  RunCurrentEventLoop(0.5);
  EXPECT_EQ(GetControlValue(pop), 4);
  tbtest::AnswerNextPopUp(3);  // the separator: nothing changes
  tbtest::ScriptClick(150, 230);
  RunCurrentEventLoop(0.5);
  EXPECT_EQ(GetControlValue(pop), 4);
  DisposeControl(pop);
  DisposeMenu(m);
}

TEST_F(ControlsTest, EditTextTakesKeysWithTheFocus) {
  const Rect b{150, 20, 170, 200};
  ControlRef edit = NewControl(window, &b, nullptr, true, 0, 0, 0, kControlEditTextProc, 0);
  tbtest::ScriptClick(150, 260);
  RunCurrentEventLoop(0.2);
  ControlRef focus = nullptr;
  GetKeyboardFocus(window, &focus);
  EXPECT_EQ(focus, edit);
  for (char c : std::string("12x")) HandleControlKey(edit, 0, c, 0);
  HandleControlKey(edit, 0x33, 0x08, 0);
  char text[16] = {};
  Size n = 0;
  ASSERT_EQ(GetControlData(edit, 0, kControlEditTextTextTag, sizeof text, text, &n), noErr);
  EXPECT_EQ(std::string(text, size_t(n)), "12");
  EXPECT_EQ(GetControlData(edit, 0, kControlPushButtonDefaultTag, 1, text, &n), errDataNotSupported);
}

TEST_F(ControlsTest, ValuesClampAndDisposalWithTheWindow) {
  ControlRef bar = MakeBar(scrollBarProc);
  SetControlValue(bar, 500);
  EXPECT_EQ(GetControlValue(bar), 100);
  SetControl32BitMinimum(bar, 200);
  EXPECT_EQ(GetControl32BitMaximum(bar), 200);
  EXPECT_EQ(GetControl32BitValue(bar), 200);
  ControlKind kind{};
  GetControlKind(bar, &kind);
  EXPECT_EQ(kind.kind, kControlKindScrollBar);
  DisposeWindow(window);
  window = nullptr;
  EXPECT_FALSE(IsValidControlHandle(bar));
}


// What controls leave on their window.  The window's background is the
// port's background colour (a dialog's theme background sets it); the test
// paints a colour of its own so it can tell it from anything a control
// draws.
class ControlPixelsTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    UseBackground(window);
  }
  static constexpr RGBColor kBackground{0x2020, 0x8080, 0x4040};
  static void UseBackground(WindowRef w) {
    SetPortWindowPort(w);
    RGBBackColor(&kBackground);
    Rect all{0, 0, 250, 300};
    EraseRect(&all);
  }
  // The window's pixel at a local point, 0xRRGGBB.
  static UInt32 PixelAt(WindowRef w, SInt32 h, SInt32 v) {
    const PixMap& m = **GetPortPixMap(GetWindowPort(w));
    const UInt8* p = reinterpret_cast<const UInt8*>(m.baseAddr) + size_t(v - m.bounds.top) * size_t(m.rowBytes & 0x3FFF) +
                     size_t(h - m.bounds.left) * 4;
    return UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | UInt32(p[3]);
  }
  // How many pixels of the rows from `top` to `bottom` (exclusive), across
  // the whole window, are not the background.
  static SInt32 InkInRows(WindowRef w, SInt32 top, SInt32 bottom) {
    SInt32 n = 0;
    for (SInt32 v = top; v < bottom; ++v)
      for (SInt32 h = 0; h < 300; ++h) n += PixelAt(w, h, v) != 0x208040;
    return n;
  }
  static bool InUpdate(WindowRef w, SInt16 h, SInt16 v) {
    RgnHandle update = NewRgn();
    GetWindowRegion(w, kWindowUpdateRgn, update);
    // Content at global (100, 100).
    const bool in = PtInRgn(Point{SInt16(v + 100), SInt16(h + 100)}, update);
    DisposeRgn(update);
    return in;
  }
  static const unsigned char* Title(const char* pascal) { return reinterpret_cast<const unsigned char*>(pascal); }
};

// A control hidden, moved away, made smaller or disposed of leaves only the
// window's background where it was: a default button's ring (3 pixels
// out) and a check box title that runs on past the box's bounds included.
// What it uncovered waits for the window's update.
TEST_F(ControlPixelsTest, AControlLeavingItsPlaceLeavesTheBackground) {
  enum Action { kHide, kMove, kSize, kDispose };
  struct Case {
    const char* name;
    Action action;
    bool check;  // a check box with a long title, else a default push button
  };
  const Case cases[] = {{"hidden button", kHide, false},     {"moved button", kMove, false},
                        {"sized button", kSize, false},      {"disposed button", kDispose, false},
                        {"hidden check box", kHide, true},   {"moved check box", kMove, true},
                        {"disposed check box", kDispose, true}};
  for (const Case& c : cases) {
    UseBackground(window);
    // Rows 40 to 60 (the button's ring reaches 37 to 63).
    const Rect b = c.check ? Rect{42, 20, 58, 60} : Rect{40, 20, 60, 100};
    ControlRef control =
        c.check ? NewControl(window, &b, Title("\x1A" "A title longer than its box"), true, 1, 0, 1,
                             kControlCheckBoxProc, 0)
                : NewControl(window, &b, Title("\x02OK"), true, 0, 0, 1, pushButProc, 0);
    ASSERT_NE(control, nullptr) << c.name;
    if (!c.check) {
      const Boolean on = true;
      ASSERT_EQ(SetControlData(control, 0, kControlPushButtonDefaultTag, 1, &on), noErr);
    }
    if (c.check) {
      // The title runs on to the right of the box's bounds.
      SInt32 beyond = 0;
      for (SInt32 v = 42; v < 58; ++v)
        for (SInt32 h = 60; h < 300; ++h) beyond += PixelAt(window, h, v) != 0x208040;
      EXPECT_GT(beyond, 0) << c.name;
    }
    ASSERT_GT(InkInRows(window, 37, 63), 0) << c.name;
    Rect all{0, 0, 250, 300};
    ValidWindowRect(window, &all);
    switch (c.action) {
      case kHide: HideControl(control); break;
      case kMove: MoveControl(control, 20, 150); break;
      case kSize: SizeControl(control, 40, 10); break;
      case kDispose: DisposeControl(control); break;
    }
    if (c.action == kSize) {
      // Only what the smaller button covers (and its ring) is drawn there.
      SInt32 n = 0;
      for (SInt32 v = 37; v < 63; ++v)
        for (SInt32 h = 0; h < 300; ++h) {
          const bool covered = v >= 37 && v < 53 && h >= 17 && h < 63;
          if (!covered) n += PixelAt(window, h, v) != 0x208040;
        }
      EXPECT_EQ(n, 0) << c.name;
    } else {
      EXPECT_EQ(InkInRows(window, 37, 63), 0) << c.name;
    }
    if (c.action == kMove) {
      EXPECT_GT(InkInRows(window, 147, 173), 0) << c.name;
    }
    EXPECT_TRUE(InUpdate(window, 30, 50)) << c.name;
    if (c.action != kDispose) DisposeControl(control);
  }
}

// A check box whose title is drawn again in another font shows the title
// once: the same pixels as a box drawn only in that font.
TEST_F(ControlPixelsTest, ATitleDrawnAgainInAnotherFontShowsOnce) {
  const Rect b{100, 20, 116, 280};
  ControlFontStyleRec small{};
  small.flags = kControlUseFontMask;
  small.font = kControlFontSmallBoldSystemFont;
  ControlRef twice = NewControl(window, &b, Title("\x07Preview"), true, 1, 0, 1, kControlCheckBoxProc, 0);
  ASSERT_EQ(SetControlFontStyle(twice, &small), noErr);
  const UInt16 smallSize = kControlSizeSmall;
  ASSERT_EQ(SetControlData(twice, 0, kControlSizeTag, sizeof smallSize, &smallSize), noErr);
  SetControlValue(twice, 0);

  WindowRef other = nullptr;
  const Rect r{100, 100, 350, 400};
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &other), noErr);
  // Front and active, as the first window was while its box was drawn.
  SelectWindow(other);
  UseBackground(other);
  ControlRef once = NewControl(other, &b, Title("\x07Preview"), false, 0, 0, 1, kControlCheckBoxProc, 0);
  ASSERT_EQ(SetControlFontStyle(once, &small), noErr);
  ASSERT_EQ(SetControlData(once, 0, kControlSizeTag, sizeof smallSize, &smallSize), noErr);
  ShowControl(once);

  ASSERT_GT(InkInRows(other, 100, 116), 0);
  SInt32 differing = 0;
  for (SInt32 v = 96; v < 120; ++v)
    for (SInt32 h = 0; h < 300; ++h) differing += PixelAt(window, h, v) != PixelAt(other, h, v);
  EXPECT_EQ(differing, 0);
}

// Small check boxes and radio buttons, like the others, show their title
// right after the mark, not centred in what is left of their bounds.
TEST_F(ControlPixelsTest, SmallMarksHaveTheirTitleRightAfterThem) {
  for (const SInt16 procID : {SInt16(kControlCheckBoxProc), SInt16(kControlRadioButtonProc)}) {
    UseBackground(window);
    const Rect b{100, 20, 116, 280};
    ControlRef c = NewControl(window, &b, nullptr, false, 0, 0, 1, procID, 0);
    const UInt16 smallSize = kControlSizeSmall;
    ASSERT_EQ(SetControlData(c, 0, kControlSizeTag, sizeof smallSize, &smallSize), noErr);
    SetControlTitle(c, Title("\x02Up"));
    ShowControl(c);
    // Columns with ink: the mark's run from the left, a gap, the title.
    std::vector<bool> ink(300, false);
    for (SInt32 h = 0; h < 300; ++h)
      for (SInt32 v = 100; v < 116; ++v) ink[size_t(h)] = ink[size_t(h)] || PixelAt(window, h, v) != 0x208040;
    SInt32 h = 20;
    while (h < 300 && !ink[size_t(h)]) ++h;
    while (h < 300 && ink[size_t(h)]) ++h;
    const SInt32 markEnd = h;
    while (h < 300 && !ink[size_t(h)]) ++h;
    ASSERT_LT(h, 300) << procID;
    EXPECT_LE(h - markEnd, 8) << procID;
    DisposeControl(c);
  }
}

}  // namespace
