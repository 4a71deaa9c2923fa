// The window list's layers (modal dialogs and alerts above floating
// windows, floating windows above documents), what a click finds where
// windows of two layers overlap, and the activation and key focus that pass
// to the window behind when the active one is hidden or disposed of.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"

namespace window_layers_test {

namespace {

Rect Box(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) { return Rect{top, left, bottom, right}; }

class WindowLayers : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override {
    for (WindowRef w : made) DisposeWindow(w);
    tbtest::Reset();
  }
  WindowRef Make(WindowClass c, const Rect& r, bool visible = true) {
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(c, kWindowNoAttributes, &r, &w), noErr);
    if (w != nullptr) {
      made.push_back(w);
      if (visible) ShowWindow(w);
    }
    return w;
  }
  void Dispose(WindowRef w) {
    DisposeWindow(w);
    std::erase(made, w);
  }
  // The activate and deactivate events waiting, in order: the window and
  // whether it is told it is active.
  struct Activation {
    WindowRef window;
    bool active;
    bool operator==(const Activation&) const = default;
  };
  static std::vector<Activation> TakeActivations() {
    std::vector<Activation> out;
    EventRecord e{};
    while (GetNextEvent(activMask, &e))
      out.push_back({static_cast<WindowRef>(e.window), (e.modifiers & activeFlag) != 0});
    return out;
  }
  // This test's windows in the order of the window list, front to back.
  std::vector<WindowRef> List() const {
    std::vector<WindowRef> out;
    for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
      if (std::find(made.begin(), made.end(), w) != made.end()) out.push_back(w);
    return out;
  }
  std::vector<WindowRef> made;
};

TEST_F(WindowLayers, ModalWindowsLieAboveFloatingWindowsWhichLieAboveDocuments) {
  WindowRef doc = Make(kDocumentWindowClass, Box(10, 40, 400, 300));
  WindowRef palette = Make(kFloatingWindowClass, Box(300, 40, 500, 300));
  WindowRef dialog = Make(kMovableModalWindowClass, Box(200, 100, 450, 250));
  WindowRef alert = Make(kAlertWindowClass, Box(600, 100, 700, 200));
  ASSERT_TRUE(doc && palette && dialog && alert);
  EXPECT_EQ(List(), (std::vector<WindowRef>{alert, dialog, palette, doc}));

  // No window leaves its layer, whatever is brought forward or sent back.
  SelectWindow(doc);
  BringToFront(palette);
  EXPECT_EQ(List(), (std::vector<WindowRef>{alert, dialog, palette, doc}));
  SendBehind(dialog, nullptr);
  EXPECT_EQ(List(), (std::vector<WindowRef>{alert, dialog, palette, doc}));
  SendBehind(alert, dialog);
  EXPECT_EQ(List(), (std::vector<WindowRef>{dialog, alert, palette, doc}));
  EXPECT_EQ(FrontWindow(), dialog);

  // Where the dialog covers the palette, a click finds the dialog.
  WindowRef hit = nullptr;
  EXPECT_EQ(FindWindow(Point{180, 350}, &hit), inContent);
  EXPECT_EQ(hit, dialog);
  // Beside the dialog, the palette above the document.
  EXPECT_EQ(FindWindow(Point{280, 480}, &hit), inContent);
  EXPECT_EQ(hit, palette);

  // A help tag, and a plain window put into the overlay group (as an open
  // menu is), lie above the modal windows.
  WindowRef tag = Make(kHelpWindowClass, Box(220, 120, 300, 140));
  WindowRef menu = Make(kPlainWindowClass, Box(210, 110, 260, 200));
  ASSERT_TRUE(tag && menu);
  EXPECT_EQ(List(), (std::vector<WindowRef>{tag, dialog, alert, palette, menu, doc}));
  ASSERT_EQ(SetWindowGroup(menu, GetWindowGroupOfClass(kOverlayWindowClass)), noErr);
  BringToFront(menu);
  EXPECT_EQ(List(), (std::vector<WindowRef>{menu, tag, dialog, alert, palette, doc}));
  EXPECT_EQ(FindWindow(Point{150, 230}, &hit), inContent);
  EXPECT_EQ(hit, menu);
}

TEST_F(WindowLayers, AWindowThatBecomesModalMovesToTheModalLayer) {
  WindowRef doc = Make(kDocumentWindowClass, Box(10, 40, 200, 200));
  WindowRef palette = Make(kFloatingWindowClass, Box(300, 40, 500, 300));
  WindowRef dialog = Make(kDocumentWindowClass, Box(50, 60, 250, 260));
  ASSERT_TRUE(doc && palette && dialog);
  EXPECT_EQ(List(), (std::vector<WindowRef>{palette, dialog, doc}));
  ASSERT_EQ(HIWindowChangeClass(dialog, kMovableModalWindowClass), noErr);
  EXPECT_EQ(List(), (std::vector<WindowRef>{dialog, palette, doc}));
  // And back: behind the floating windows again.
  ASSERT_EQ(HIWindowChangeClass(dialog, kDocumentWindowClass), noErr);
  EXPECT_EQ(List().front(), palette);
}

TEST_F(WindowLayers, DisposingOfTheActiveWindowActivatesTheOneBehindIt) {
  WindowRef doc = Make(kDocumentWindowClass, Box(10, 40, 400, 300));
  WindowRef palette = Make(kFloatingWindowClass, Box(420, 40, 600, 300));
  WindowRef parent = Make(kMovableModalWindowClass, Box(100, 80, 350, 280));
  ASSERT_TRUE(doc && palette && parent);
  SelectWindow(doc);
  SelectWindow(parent);
  WindowRef child = Make(kMovableModalWindowClass, Box(150, 120, 300, 200));
  SelectWindow(child);
  EXPECT_FALSE(IsWindowHilited(parent));
  TakeActivations();

  // The child goes: its parent is active again and hears so, before any
  // click that comes after.
  Dispose(child);
  EXPECT_TRUE(IsWindowHilited(parent));
  EXPECT_EQ(TakeActivations(), (std::vector<Activation>{{parent, true}}));

  // An inactive window goes without a word to anyone.
  WindowRef other = Make(kDocumentWindowClass, Box(20, 50, 100, 100));
  Dispose(other);
  EXPECT_TRUE(TakeActivations().empty());
  EXPECT_TRUE(IsWindowHilited(parent));

  // A floating window is never the one activated.
  Dispose(parent);
  EXPECT_TRUE(IsWindowHilited(doc));
  EXPECT_EQ(TakeActivations(), (std::vector<Activation>{{doc, true}}));
}

TEST_F(WindowLayers, HidingTheActiveWindowDeactivatesItAndActivatesTheNext) {
  WindowRef back = Make(kDocumentWindowClass, Box(10, 40, 200, 200));
  WindowRef hiddenAlready = Make(kDocumentWindowClass, Box(20, 50, 210, 210), false);
  WindowRef front = Make(kDocumentWindowClass, Box(30, 60, 220, 220));
  ASSERT_TRUE(back && hiddenAlready && front);
  SelectWindow(front);
  TakeActivations();
  HideWindow(front);
  EXPECT_FALSE(IsWindowHilited(front));
  EXPECT_TRUE(IsWindowHilited(back)) << "the invisible window between is passed over";
  EXPECT_EQ(TakeActivations(), (std::vector<Activation>{{front, false}, {back, true}}));
  // Hiding it again changes nothing.
  HideWindow(front);
  EXPECT_TRUE(TakeActivations().empty());
}

TEST_F(WindowLayers, TheActivatedWindowTakesTheKeys) {
  WindowRef doc = Make(kDocumentWindowClass, Box(10, 40, 400, 300));
  WindowRef palette = Make(kFloatingWindowClass, Box(420, 40, 600, 300));
  ASSERT_TRUE(doc && palette);
  SelectWindow(doc);
  // A palette's field takes the keys.
  ASSERT_EQ(SetUserFocusWindow(palette), noErr);
  EXPECT_EQ(GetUserFocusWindow(), palette);
  // A dialog opens: typing goes to it, not to the palette.
  WindowRef dialog = Make(kMovableModalWindowClass, Box(100, 80, 350, 280));
  SelectWindow(dialog);
  EXPECT_EQ(GetUserFocusWindow(), dialog);
  // Bringing a palette forward does not take the keys from the dialog.
  SelectWindow(palette);
  EXPECT_EQ(GetUserFocusWindow(), dialog);
  // The dialog goes: the document is active and takes the keys.
  Dispose(dialog);
  EXPECT_EQ(GetUserFocusWindow(), doc);
}

}  // namespace

}  // namespace window_layers_test
