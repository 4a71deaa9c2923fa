// The Dialog Manager over the fixture templates.r: a dialog with every item
// kind, its drawing probed at places computed from the templates, the
// modal loop's filter, keys and clicks, alerts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RezCompiler.h"
#include "toolbox/Appearance.h"
#include "toolbox/Dialogs.h"
#include "toolbox/Files.h"
#include "toolbox/Icons.h"
#include "toolbox/Menus.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = std::string(KELVANE_TEST_DATA) + "/ui/templates.r";
    std::ifstream in(path, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rezc::Compiler compiler;
    std::vector<UInt8> bytes;
    ASSERT_TRUE(compiler.AddSource(source, path));
    ASSERT_TRUE(compiler.Write(&bytes));
    char dir[] = "/tmp/dialogs-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    sFile = std::string(dir) + "/templates.rsrc";
    std::ofstream out(sFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(0);
    FSSpec spec;
    ASSERT_EQ(tbfiles::PathToSpec(sFile, &spec), noErr);
    mRef = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_GT(mRef, 0);
    UseResFile(mRef);
  }
  void TearDown() override {
    tbtest::Reset();
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    CloseResFile(mRef);
    tbtest::UseRealClock();
  }
  static std::string sFile;
  ResFileRefNum mRef = 0;
};

std::string DialogsTest::sFile;

// The colour of a pixel of a window's content (local coordinates).
RGBColor PixelOf(WindowRef w, SInt16 h, SInt16 v) {
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(w);
  RGBColor c;
  GetCPixel(h, v, &c);
  SetPort(saved);
  return c;
}

bool Is(const RGBColor& c, UInt16 r, UInt16 g, UInt16 b) {
  return (c.red >> 8) == (r >> 8) && (c.green >> 8) == (g >> 8) && (c.blue >> 8) == (b >> 8);
}

TEST_F(DialogsTest, DialogWithEveryItemKind) {
  DialogRef d = GetNewDialog(128, nullptr, reinterpret_cast<WindowRef>(-1));
  ASSERT_NE(d, nullptr);
  WindowRef w = GetDialogWindow(d);
  EXPECT_EQ(GetDialogFromWindow(w), d);
  // 'DLOG' 128: 400 x 280, movable modal, centred on the 1024 x 768 screen
  // below the 22-pixel menu bar: the structure (1 + 400 + 1 wide, 22 + 280
  // + 1 high) at ((1024 - 402) / 2, 22 + (746 - 303) / 2).
  Rect s{};
  GetWindowBounds(w, kWindowStructureRgn, &s);
  EXPECT_EQ(s.left, (1024 - 402) / 2);
  EXPECT_EQ(s.top, 22 + (746 - 303) / 2);
  EXPECT_EQ(s.right - s.left, 402);
  WindowClass c = 0;
  GetWindowClass(w, &c);
  EXPECT_EQ(c, kMovableModalWindowClass);
  ASSERT_EQ(CountDITL(d), 10);
  DialogItemType type = 0;
  Handle h = nullptr;
  Rect r{};
  GetDialogItem(d, 5, &type, &h, &r);
  EXPECT_EQ(type, kStaticTextDialogItem | kItemDisableBit);
  Str255 text;
  GetDialogItemText(h, text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Static text");
  // Buttons, check box, radio, edit text and the resource control are
  // controls; the pop-up takes 'MENU' 128 (four items).
  const SInt16 controlItems[] = {1, 2, 3, 4, 6, 7};
  for (SInt16 n : controlItems) {
    ControlRef ctl = nullptr;
    EXPECT_EQ(GetDialogItemAsControl(d, n, &ctl), noErr) << n;
  }
  ControlRef pop = nullptr;
  GetDialogItemAsControl(d, 7, &pop);
  ControlKind kind{};
  GetControlKind(pop, &kind);
  EXPECT_EQ(kind.kind, kControlKindPopupButton);
  EXPECT_EQ(GetControlMaximum(pop), 4);
  Rect pb{};
  GetControlBounds(pop, &pb);
  EXPECT_EQ(pb.top, 120);  // the item's rectangle, not the template's
  EXPECT_EQ(GetDialogDefaultItem(d), 1);
  EXPECT_EQ(GetDialogCancelItem(d), 2);
  EXPECT_EQ(GetDialogKeyboardFocusItem(d), 6);

  // Probes of the drawing.  The OK button (item 1) at (300, 240)-(380, 260):
  // its frame's top-left pixel is the frame grey, its middle the face grey,
  // and 2 pixels outside it the default ring's accent blue.
  EXPECT_TRUE(Is(PixelOf(w, 300, 240), 0x5555, 0x5555, 0x5555));
  EXPECT_TRUE(Is(PixelOf(w, 302, 242), 0xEEEE, 0xEEEE, 0xEEEE));
  EXPECT_TRUE(Is(PixelOf(w, 297, 237), 0x3333, 0x6666, 0xCCCC));
  // The Cancel button has no ring: the dialog background there.
  RGBColor bg;
  GetThemeBrushAsColor(kThemeBrushDialogBackgroundActive, 32, true, &bg);
  EXPECT_TRUE(Is(PixelOf(w, 197, 237), bg.red, bg.green, bg.blue));
  // The check box (20, 20)-(200, 38): a 12-pixel box centred in 18 rows at
  // the left, top-left corner at (20, 23), white inside.
  EXPECT_TRUE(Is(PixelOf(w, 20, 23), 0x5555, 0x5555, 0x5555));
  EXPECT_TRUE(Is(PixelOf(w, 25, 28), 0xFFFF, 0xFFFF, 0xFFFF));
  // The edit text (20, 94)-(200, 110): white inside a frame one pixel out.
  EXPECT_TRUE(Is(PixelOf(w, 19, 93), 0x5555, 0x5555, 0x5555));
  EXPECT_TRUE(Is(PixelOf(w, 190, 100), 0xFFFF, 0xFFFF, 0xFFFF));
  // The icon item (240, 20)-(272, 52) shows 'cicn' 128 scaled 4 times: its
  // top-left pixel is index 0 (red) under the mask, its 4th pixel of the
  // top row index 1 (blue); the mask covers all 8 columns, and just right
  // of the item lies the background.
  EXPECT_TRUE(Is(PixelOf(w, 240, 20), 0xFFFF, 0, 0));
  EXPECT_TRUE(Is(PixelOf(w, 244, 20), 0, 0, 0xFFFF));
  EXPECT_TRUE(Is(PixelOf(w, 271, 20), 0, 0, 0xFFFF));
  EXPECT_TRUE(Is(PixelOf(w, 272, 20), bg.red, bg.green, bg.blue));
  const std::string png = std::string(::testing::TempDir()) + "/every-item-dialog.png";
  EXPECT_EQ(WriteWindowPNG(w, png.c_str()), noErr);
  DisposeDialog(d);
  EXPECT_FALSE(IsValidWindowPtr(w));
}

struct FilterLog {
  std::vector<EventKind> kinds;
  std::vector<UInt32> messages;
};
FilterLog* gFilter = nullptr;

Boolean LoggingFilter(DialogRef, EventRecord* e, DialogItemIndex*) {
  if (e->what != nullEvent) {
    gFilter->kinds.push_back(e->what);
    gFilter->messages.push_back(e->what == keyDown || e->what == keyUp ? e->message & charCodeMask : 0);
  }
  return false;
}

TEST_F(DialogsTest, ModalDialogFilterSeesEveryScriptedEvent) {
  DialogRef d = GetNewDialog(128, nullptr, reinterpret_cast<WindowRef>(-1));
  ASSERT_NE(d, nullptr);
  Rect s{};
  GetWindowBounds(GetDialogWindow(d), kWindowContentRgn, &s);
  // Drain the opening update and activate events first.
  FilterLog log;
  gFilter = &log;
  DialogItemIndex hit = -1;
  ModalDialog(LoggingFilter, &hit);  // nothing scripted: the cancel item
  EXPECT_EQ(hit, 2);
  log = FilterLog{};
  // A click on the check box, a wait, the keys 'a' and 'b' into the edit
  // text, then Return.
  tbtest::ScriptClick(SInt16(s.left + 30), SInt16(s.top + 29));
  tbtest::ScriptWait(20);
  tbtest::ScriptKey('a', 0);
  tbtest::ScriptKey('b', 11);
  tbtest::ScriptKey('\r', 36);
  std::vector<DialogItemIndex> hits;
  for (int i = 0; i < 10; ++i) {
    ModalDialog(LoggingFilter, &hit);
    hits.push_back(hit);
    if (hit == 1) break;
  }
  // Item 3 (the check box), the edit text (6) twice, then OK.
  EXPECT_EQ(hits, (std::vector<DialogItemIndex>{3, 6, 6, 1}));
  EXPECT_EQ(log.kinds, (std::vector<EventKind>{mouseDown, mouseUp, keyDown, keyUp, keyDown, keyUp, keyDown}));
  EXPECT_EQ(log.messages, (std::vector<UInt32>{0, 0, 'a', 'a', 'b', 'b', '\r'}));
  ControlRef edit = nullptr;
  GetDialogItemAsControl(d, 6, &edit);
  Str255 text;
  GetDialogItemText(reinterpret_cast<Handle>(edit), text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Editab");
  gFilter = nullptr;
  DisposeDialog(d);
}

TEST_F(DialogsTest, FilterCanAnswerAndEscapeCancels) {
  DialogRef d = GetNewDialog(128, nullptr, reinterpret_cast<WindowRef>(-1));
  ASSERT_NE(d, nullptr);
  tbtest::ScriptKey(0x1B, 0x35);
  DialogItemIndex hit = 0;
  ModalDialog(nullptr, &hit);
  EXPECT_EQ(hit, 2);
  tbtest::ScriptKey('z', 6);
  ModalDialog([](DialogRef, EventRecord* e, DialogItemIndex* item) -> Boolean {
    if (e->what != keyDown) return false;
    *item = 9;
    return true;
  }, &hit);
  EXPECT_EQ(hit, 9);
  DisposeDialog(d);
}

TEST_F(DialogsTest, AlertsSubstituteParamTextAndTakeAnswers) {
  ParamText(reinterpret_cast<const unsigned char*>("\x0Bthe picture"), nullptr, nullptr, nullptr);
  // Nothing scripted: the queued answer.
  tbtest::QueueAlertAnswer(1);
  EXPECT_EQ(Alert(130, nullptr), 1);
  ASSERT_EQ(tbtest::AlertsShown().size(), 1u);
  EXPECT_EQ(tbtest::AlertsShown()[0].texts, std::vector<std::string>{"the picture"});
  // A scripted Return hits the default button; the filter sees it first.
  int seen = 0;
  static int* sSeen = &seen;
  sSeen = &seen;
  tbtest::ScriptKey('\r', 36);
  EXPECT_EQ(Alert(130, [](DialogRef, EventRecord* e, DialogItemIndex*) -> Boolean {
              if (e->what == keyDown) ++*sSeen;
              return false;
            }),
            1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(Alert(999, nullptr), -1);
  SInt16 item = 0;
  AlertStdAlertParamRec p{false, false, nullptr, nullptr, reinterpret_cast<const unsigned char*>("\x06" "Cancel"),
                          nullptr, 1, 2, 0};
  tbtest::ScriptKey(0x1B, 0x35);
  EXPECT_EQ(StandardAlert(kAlertStopAlert, reinterpret_cast<const unsigned char*>("\x05Oops."), nullptr, &p, &item),
            noErr);
  EXPECT_EQ(item, 2);
}

TEST_F(DialogsTest, MenusAndControlsFromResources) {
  MenuRef m = GetMenu(128);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(CountMenuItems(m), 4);
  EXPECT_TRUE(IsMenuItemEnabled(m, 1));
  EXPECT_FALSE(IsMenuItemEnabled(m, 3));  // the separator, and bit 3 clear
  SInt16 mark = 0;
  GetItemMark(m, 2, &mark);
  EXPECT_EQ(mark, checkMark);
  DisposeMenu(m);
  EXPECT_EQ(GetMenu(999), nullptr);
  CIconHandle ci = GetCIcon(128);
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ((*ci)->iconPMap.bounds.right, 8);
  DisposeCIcon(ci);
  EXPECT_NE(GetIcon(128), nullptr);
}

// A bevel button shows the colour icon of its content, at the icon's own
// size centred on the face: 'cicn' 128 (8 x 8) on a button 40 wide and 30
// high at (20, 20) starts at (20 + 16, 20 + 11).  Its first row runs red,
// blue, red...; its second starts blue.  Inactive, each icon pixel lies half
// way to the face grey 0xEEEE: red becomes (0xF7, 0x77, 0x77).
TEST_F(DialogsTest, BevelButtonShowsItsColourIcon) {
  const Rect wr{100, 100, 300, 300};
  WindowRef w = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &wr, &w), noErr);
  ShowWindow(w);
  SelectWindow(w);
  const Rect b{20, 20, 50, 60};
  ControlRef button = NewControl(w, &b, nullptr, true, 0, kControlContentCIconRes, 0,
                                 kControlBevelButtonSmallBevelProc, 0);
  ASSERT_NE(button, nullptr);
  CIconHandle icon = GetCIcon(128);
  ASSERT_NE(icon, nullptr);
  ControlButtonContentInfo content{};
  content.contentType = kControlContentCIconHandle;
  content.u.cIconHandle = icon;
  ASSERT_EQ(SetBevelButtonContentInfo(button, &content), noErr);
  Draw1Control(button);
  EXPECT_TRUE(Is(PixelOf(w, 36, 31), 0xFFFF, 0, 0));
  EXPECT_TRUE(Is(PixelOf(w, 37, 31), 0, 0, 0xFFFF));
  EXPECT_TRUE(Is(PixelOf(w, 36, 32), 0, 0, 0xFFFF));
  EXPECT_TRUE(Is(PixelOf(w, 43, 38), 0xFFFF, 0, 0));  // (7, 7): row 7 starts blue, so column 7 is red
  EXPECT_TRUE(Is(PixelOf(w, 35, 31), 0xEEEE, 0xEEEE, 0xEEEE));  // the face beside it
  EXPECT_TRUE(Is(PixelOf(w, 44, 31), 0xEEEE, 0xEEEE, 0xEEEE));
  // The content reads back whole.
  ControlButtonContentInfo back{};
  Size got = 0;
  ASSERT_EQ(GetControlData(button, 0, kControlBevelButtonContentTag, sizeof back, &back, &got), noErr);
  EXPECT_EQ(got, Size(sizeof back));
  EXPECT_EQ(back.contentType, kControlContentCIconHandle);
  EXPECT_EQ(back.u.cIconHandle, icon);
  DeactivateControl(button);
  Draw1Control(button);
  const RGBColor dim = PixelOf(w, 36, 31);
  EXPECT_EQ(dim.red >> 8, 0xF7);
  EXPECT_EQ(dim.green >> 8, 0x77);
  EXPECT_EQ(dim.blue >> 8, 0x77);
  DisposeControl(button);
  DisposeCIcon(icon);
  DisposeWindow(w);
}

}  // namespace
