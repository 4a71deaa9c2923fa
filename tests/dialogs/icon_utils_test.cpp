// Icons by id, mask regions, shadows, icon cells, alerts with a message and
// sounds, over the resources of tests/data/dialogs/icons.r.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "DialogFixture.h"
#include "TestResources.h"
#include "dialogs/DrawUtils.h"
#include "dialogs/IconUtils.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Sound.h"
#include "toolbox/testing.h"

namespace {

class IconUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    resources = std::make_unique<dlgtest::OpenResources>("dialogs/icons.r");
    GetGWorld(&savedPort, &savedDevice);
    const Rect r{0, 0, 20, 20};
    ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), noErr);
    SetGWorld(world, nullptr);
  }
  void TearDown() override {
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    resources.reset();
    tbtest::Reset();
  }
  UInt32 Pixel(SInt32 x, SInt32 y) const {
    PixMapHandle pm = GetGWorldPixMap(world);
    const UInt8* row = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm)) + y * ((*pm)->rowBytes & 0x3FFF);
    return UInt32(row[4 * x + 1]) << 16 | UInt32(row[4 * x + 2]) << 8 | row[4 * x + 3];
  }
  std::unique_ptr<dlgtest::OpenResources> resources;
  GWorldPtr world = nullptr;
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
};

TEST_F(IconUtilsTest, MaskRegionsAndRects) {
  Rect r{9, 9, 9, 9};
  GetCIconRect(200, r);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.bottom, 7);
  EXPECT_EQ(r.right, 6);
  GetCIconRect(201, r);
  EXPECT_TRUE(EmptyRect(&r));
  Rect untouched{1, 2, 3, 4};
  GetCIconRect(999, untouched);
  EXPECT_EQ(untouched.right, 4);
  CIconHandle icon = myGetCIcon(200);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(GetCIconBitMapWidth(icon), 4);
  myDisposeCIcon(icon);
  myDisposeCIcon(nullptr);
  DialogRef d = dlgtest::MakeDialog({{{10, 10, 26, 26}, 0, ""}});
  RgnHandle rgn = CIconRgn(d, 1, 200);
  ASSERT_NE(rgn, nullptr);
  Rect b;
  GetRegionBounds(rgn, &b);
  // Mapped from 8 x 8 onto 16 x 16 at (10, 10).
  EXPECT_EQ(b.top, 12);
  EXPECT_EQ(b.left, 14);
  EXPECT_EQ(b.bottom, 24);
  EXPECT_EQ(b.right, 22);
  DisposeRgn(rgn);
  EXPECT_EQ(CIconRgn(d, 1, 999), nullptr);
  DisposeDialog(d);
}

TEST_F(IconUtilsTest, ShadowFallsBelowAndRight) {
  DrawCIconShaded(200, Point{5, 5}, 2, 2, false);
  // The icon (blue) at (5, 5) draws where its mask is set: columns 7-10,
  // rows 6-11.  The mask's shadow, moved by (2, 2), covers columns 9-12 and
  // rows 8-13 and shows where the icon does not.
  EXPECT_EQ(Pixel(8, 8), 0x0000FFu);
  EXPECT_EQ(Pixel(6, 6), 0xFFFFFFu);
  EXPECT_EQ(Pixel(9, 13), 0xDFDFDFu);
  EXPECT_EQ(Pixel(11, 8), 0xDFDFDFu);
  EXPECT_EQ(Pixel(12, 13), 0xDFDFDFu);
  EXPECT_EQ(Pixel(13, 13), 0xFFFFFFu);  // right of the mask's shadow
  EXPECT_EQ(Pixel(9, 14), 0xFFFFFFu);
  // One bit: the icon's one-bit image (all black) in place of its colours.
  DrawCIconShaded(200, Point{0, 0}, 0, 0, true);
  EXPECT_EQ(Pixel(0, 0), 0x000000u);
}

// Inverting in the highlight mode swaps white and the highlight colour
// (0xB5D5FF until set).
TEST_F(IconUtilsTest, PlainCellsInvertWhilePressed) {
  Rect cell{5, 5, 10, 10};
  FrameIcon(&cell, false, true, true);
  EXPECT_EQ(cell.left, 5);  // back to its size after the inversion
  EXPECT_EQ(Pixel(6, 6), 0xB5D5FFu);
  FrameIcon(&cell, false, true, false);  // twice: back to white
  EXPECT_EQ(Pixel(6, 6), 0xFFFFFFu);
  FrameIcon(&cell, false, false, false);  // released after a press: inverted once more
  EXPECT_EQ(Pixel(6, 6), 0xB5D5FFu);
  FrameIcon(&cell, false, false, false);  // nothing pressed: left alone
  EXPECT_EQ(Pixel(6, 6), 0xB5D5FFu);
  EXPECT_EQ(Pixel(4, 4), 0x000000u);  // the frame
  Rect raised{12, 12, 18, 18};
  FrameIcon(&raised, true, false, false);
  EXPECT_EQ(raised.left, 11);  // outset
  EXPECT_EQ(Pixel(11, 16), 0xFFFFFFu);  // top and left in white
  EXPECT_EQ(Pixel(18, 16), 0x000000u);  // bottom and right in black
}

TEST_F(IconUtilsTest, SoundsStopWhenTheNextStarts) {
  EXPECT_EQ(PlaySoundResource(300, true), noErr);
  EXPECT_EQ(tbtest::OpenSoundChannels(), 1);
  EXPECT_EQ(PlaySoundResource(300, true), noErr);
  EXPECT_EQ(tbtest::OpenSoundChannels(), 1);  // the first channel went
  ASSERT_EQ(tbtest::SoundsPlayed().size(), 2u);
  EXPECT_TRUE(tbtest::SoundsPlayed()[1].async);
  EXPECT_EQ(PlaySoundResource(300, false), noErr);
  EXPECT_EQ(tbtest::OpenSoundChannels(), 0);
  EXPECT_FALSE(tbtest::SoundsPlayed()[2].onChannel);
  EXPECT_EQ(PlaySoundResource(301, false), resNotFound);
}

TEST_F(IconUtilsTest, AlertsShowTheMessage) {
  EXPECT_EQ(ResourceToAlert(300, 300, 2), 1);
  ASSERT_EQ(tbtest::AlertsShown().size(), 1u);
  EXPECT_EQ(tbtest::AlertsShown()[0].alertID, 300);
  auto shows = [](size_t n, const std::string& text) {
    const auto& texts = tbtest::AlertsShown()[n].texts;
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(shows(0, "Second message"));
  StringToAlert(300, dlgtest::PStr("Given"));
  ASSERT_EQ(tbtest::AlertsShown().size(), 2u);
  EXPECT_TRUE(shows(1, "Given"));
  // The template was placed on the screen: centred across, a third down.
  Handle tmpl = GetResource('ALRT', 300);
  ASSERT_NE(tmpl, nullptr);
  const UInt8* b = reinterpret_cast<UInt8*>(*tmpl);
  const SInt16 left = SInt16(b[2] << 8 | b[3]);
  EXPECT_EQ(left, (1024 - 300) / 2);
}

}  // namespace
