// Buttons and static items in a window: the check box's three values, the
// icon push button that tracks the mouse itself, the push button's click,
// static text placement and ellipsis, statics that report a press.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ItemsFixture.h"
#include "../dialogs/TestResources.h"
#include "dialogs/CButtons.h"
#include "dialogs/CDialogRef.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LListener.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

using itemtest::Log;
using ButtonsTest = itemtest::ItemsTest;

TEST_F(ButtonsTest, CheckBoxCyclesItsValuesAndReportsEachHit) {
  auto* box = Add<CTextCheckBox>(1, CRect(10, 10, 30, 150), std::string("Shadow"), false);
  ASSERT_NE(box->GetControl(), nullptr);
  EXPECT_EQ(GetControlMaximum(box->GetControl()), 2);
  Log log;
  box->AddListener(&log);
  box->SetValue(2);
  box->Hit();
  EXPECT_EQ(box->GetValue(), 1);  // mixed becomes on
  box->Hit();
  EXPECT_EQ(box->GetValue(), 0);
  box->Hit();
  EXPECT_EQ(box->GetValue(), 1);
  ASSERT_EQ(log.messages.size(), 3u);
  EXPECT_EQ(log.messages[0], 1000);
  EXPECT_EQ(log.parameters[2], box);
}

TEST_F(ButtonsTest, IconButtonWithoutControlTracksPressDragAndRelease) {
  for (SInt32 id : {-16480, -16481, 17136}) {
    auto* button = Add<CPicturePushButton>(1, CRect(20, 20, 44, 44), id, false);
    EXPECT_EQ(button->GetControl(), nullptr);
    Log log;
    button->AddListener(&log);
    CTrackerRef t;
    Feed(t, mouseDown, 130, 130);  // (30, 30): inside
    EXPECT_FALSE(button->Track(t));
    EXPECT_EQ(button->GetValue(), 1);
    EXPECT_EQ(t.GetMouseState(), 1);
    Feed(t, mouseDown, 170, 130);  // dragged out
    EXPECT_FALSE(button->Track(t));
    EXPECT_EQ(button->GetValue(), 0);
    Feed(t, mouseDown, 131, 131);  // back in
    button->Track(t);
    EXPECT_EQ(button->GetValue(), 1);
    Feed(t, mouseUp, 131, 131);
    EXPECT_TRUE(button->Track(t));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], 1000);
    EXPECT_EQ(log.values[0], 1);  // pressed during the broadcast
    EXPECT_EQ(button->GetValue(), 0);
    EXPECT_EQ(t.GetMouseState(), 2);
    // Released outside: nothing counts.
    Feed(t, mouseDown, 130, 130);
    button->Track(t);
    Feed(t, mouseUp, 190, 190);
    EXPECT_FALSE(button->Track(t));
    EXPECT_EQ(log.messages.size(), 1u);
    // Disabled: nothing at all.
    button->Enable(0);
    Feed(t, mouseDown, 130, 130);
    EXPECT_FALSE(button->Track(t));
    EXPECT_EQ(button->GetValue(), 0);
  }
}

TEST_F(ButtonsTest, IconButtonWithControlShowsTheIconTenThousandOn) {
  auto* button = Add<CPicturePushButton>(1, CRect(20, 20, 44, 44), 5, false);
  ASSERT_NE(button->GetControl(), nullptr);
  EXPECT_EQ(button->GetIconID(), 5);
  SInt16 content = 0;
  Size got = 0;
  ASSERT_EQ(GetControlData(button->GetControl(), 0, kControlBevelButtonContentTag, sizeof(content),
                           &content, &got),
            noErr);
  EXPECT_EQ(content, kControlContentCIconHandle);
  EXPECT_EQ(GetControlMinimum(button->GetControl()), kControlContentCIconRes);
}

// The icon shows on the button's face: icon number 5 draws 'cicn' 10005
// (8 x 8, centred on the 24 x 24 button at (20, 20), so from (28, 28)),
// whose first row runs red, blue, ... and second row starts blue; 'cicn' 5
// (green) never shows.  Number 0 leaves the face empty; disabled, the icon
// lies half way to the face grey 0xEEEE, red becoming (0xF7, 0x77, 0x77).
TEST_F(ButtonsTest, IconButtonDrawsItsColourIconOnItsFace) {
  dlgtest::OpenResources resources("controls/icon_button.r");
  auto* button = Add<CPicturePushButton>(1, CRect(20, 20, 44, 44), 5, false);
  ASSERT_NE(button->GetControl(), nullptr);
  button->Draw();
  CSavePort port(mWindow);
  auto pixel = [](SInt16 h, SInt16 v) {
    RGBColor c;
    GetCPixel(h, v, &c);
    return std::vector<int>{c.red >> 8, c.green >> 8, c.blue >> 8};
  };
  const std::vector<int> red{0xFF, 0, 0}, blue{0, 0, 0xFF}, face{0xEE, 0xEE, 0xEE};
  EXPECT_EQ(pixel(28, 28), red);
  EXPECT_EQ(pixel(29, 28), blue);
  EXPECT_EQ(pixel(28, 29), blue);
  EXPECT_EQ(pixel(35, 35), red);
  EXPECT_EQ(pixel(27, 28), face);
  EXPECT_EQ(pixel(36, 35), face);
  for (SInt16 v = 21; v < 43; ++v)
    for (SInt16 h = 21; h < 43; ++h) EXPECT_NE(pixel(h, v), (std::vector<int>{0, 0xFF, 0})) << h << "," << v;
  button->Enable(0);
  button->Draw();
  EXPECT_EQ(pixel(28, 28), (std::vector<int>{0xF7, 0x77, 0x77}));
  button->Enable(1);
  button->SetIconID(0);
  button->Draw();
  EXPECT_EQ(pixel(28, 28), face);
  EXPECT_EQ(pixel(29, 28), face);
}

TEST_F(ButtonsTest, PushButtonClickedAndReleasedInsideBroadcastsOnce) {
  auto* button = Add<CTextPushButton>(1, CRect(150, 200, 170, 280), std::string("OK"), false);
  ASSERT_NE(button->GetControl(), nullptr);
  Log log;
  button->AddListener(&log);
  tbtest::SetMouse(340, 260);
  tbtest::SetButton(true);
  tbtest::ScriptMouseUp();
  CTrackerRef t;
  Feed(t, mouseDown, 340, 260);  // (240, 160) in the window: on the button
  EXPECT_TRUE(button->Track(t));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], 1000);
  // Anything but a press is not the button's.
  Feed(t, mouseUp, 340, 260);
  EXPECT_FALSE(button->Track(t));
  EXPECT_EQ(log.messages.size(), 1u);
}

TEST_F(ButtonsTest, SelfDrawnStaticTextCentresAndShortensItsText) {
  auto* centred = Add<CTextStatic>(1, CRect(10, 50, 30, 250), std::string("Centre"), -1);
  EXPECT_EQ(centred->GetControl(), nullptr);
  centred->SetValue(1);
  centred->Draw();
  const auto [first, last] = InkColumns(10, 30);
  ASSERT_GE(first, 50);
  ASSERT_LE(last, 250);
  // As much room left of the ink as right of it, within a pixel or two of
  // the glyphs' side bearings.
  const int leftRoom = first - 50, rightRoom = 250 - 1 - last;
  EXPECT_LE(std::abs(leftRoom - rightRoom), 3) << leftRoom << " " << rightRoom;

  auto* shortened = Add<CTextStatic>(2, CRect(40, 50, 60, 110),
                                     std::string("A text far wider than its bounds"), -1);
  shortened->SetTextEllipsis(true);
  shortened->Draw();
  const auto [from, to] = InkColumns(40, 60);
  ASSERT_GE(from, 50);
  EXPECT_LT(to, 110);
  // Without the ellipsis the same text runs to the bounds' edge.
  auto* clipped = Add<CTextStatic>(3, CRect(70, 50, 90, 110),
                                   std::string("A text far wider than its bounds"), -1);
  clipped->Draw();
  EXPECT_GE(InkColumns(70, 90).second, to);
}

TEST_F(ButtonsTest, IconAndPictureStaticsReportPressesInsideWhileEnabled) {
  auto* icon = Add<CIconStatic>(1, CRect(10, 10, 42, 42), 4321);  // no such icon
  auto* picture = Add<CPictureStatic>(2, CRect(50, 10, 90, 60), 4321);
  for (CDialogItemRef* item : {static_cast<CDialogItemRef*>(icon), static_cast<CDialogItemRef*>(picture)}) {
    Log log;
    item->AddListener(&log);
    const CRect b = item->GetBounds();
    CTrackerRef t;
    Feed(t, mouseDown, SInt16(100 + b.left + 2), SInt16(100 + b.top + 2));
    EXPECT_TRUE(item->Track(t));
    CTrackerRef outside;
    Feed(outside, mouseDown, 390, 290);
    EXPECT_FALSE(item->Track(outside));
    item->Enable(0);
    CTrackerRef again;
    Feed(again, mouseDown, SInt16(100 + b.left + 2), SInt16(100 + b.top + 2));
    EXPECT_FALSE(item->Track(again));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.parameters[0], item);
    // Drawing a missing image draws nothing and does not fail.
    item->Draw();
  }
}

}  // namespace
