// A help tag shows above every window, yet the program's front window stays
// the one under it: a palette clicked while a tag shows keeps the click, and
// the host's front non-floating window is still its document.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "toolbox/MacHelp.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"

namespace {

Rect Box(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) { return Rect{top, left, bottom, right}; }

class HelpTagFront : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override {
    HMHideTag();
    for (WindowRef w : made) DisposeWindow(w);
    tbtest::Reset();
  }
  WindowRef Make(WindowClass c, const Rect& r) {
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(c, kWindowNoAttributes, &r, &w), noErr);
    if (w != nullptr) {
      made.push_back(w);
      ShowWindow(w);
    }
    return w;
  }
  // Shows a tag below the hot rectangle.
  static void ShowTag(const Rect& hot) {
    HMHelpContentRec rec{};
    rec.version = kMacHelpVersion;
    rec.absHotRect = hot;
    rec.tagSide = kHMDefaultSide;
    rec.content[kHMMinimumContentIndex].contentType = kHMPascalStrContent;
    const unsigned char text[] = "\x0DPreview scale";
    std::memcpy(rec.content[kHMMinimumContentIndex].u.tagString, text, sizeof text);
    ASSERT_EQ(HMDisplayTag(&rec), noErr);
    ASSERT_TRUE(tbtest::HelpTagVisible());
  }
  std::vector<WindowRef> made;
};

TEST_F(HelpTagFront, TheWindowsUnderATagStayInFront) {
  WindowRef doc = Make(kDocumentWindowClass, Box(10, 40, 400, 400));
  WindowRef palette = Make(kFloatingWindowClass, Box(500, 40, 700, 300));
  ASSERT_TRUE(doc && palette);
  SelectWindow(doc);
  ASSERT_EQ(FrontWindow(), palette);
  ASSERT_EQ(FrontNonFloatingWindow(), doc);

  // A tag for an item at the palette's bottom: it lies above the palette
  // in the list, and a point on it finds it.
  ShowTag(Box(510, 270, 560, 285));
  WindowRef tag = GetWindowList();
  ASSERT_NE(tag, nullptr);
  WindowClass tagClass = 0;
  ASSERT_EQ(GetWindowClass(tag, &tagClass), noErr);
  EXPECT_EQ(tagClass, WindowClass(kHelpWindowClass));
  EXPECT_EQ(GetNextWindow(tag), palette);

  // Neither the front window nor the front non-floating one is the tag.
  EXPECT_EQ(FrontWindow(), palette);
  EXPECT_EQ(FrontNonFloatingWindow(), doc);

  // The same with no palette: the document is in front of everything but
  // the tag.
  HideWindow(palette);
  EXPECT_EQ(FrontWindow(), doc);
  EXPECT_EQ(FrontNonFloatingWindow(), doc);

  // With no window but the tag, nothing is in front.
  HideWindow(doc);
  EXPECT_EQ(FrontWindow(), nullptr);
  EXPECT_EQ(FrontNonFloatingWindow(), nullptr);

  HMHideTag();
  EXPECT_FALSE(tbtest::HelpTagVisible());
}

}  // namespace
