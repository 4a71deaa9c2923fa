// The preview tab's zoom menu (22200 of the module's resources): its items
// after the fit entry name screen scales in the zoom field's unit, the
// host's percent unit, so the host and the toolkit's own number reader
// both read "100%" as a scale of 1; and choosing an item sets the preview
// to that screen scale, 72 / R image pixels per screen pixel at an image
// resolution of R.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "PaletteFixture.h"
#include "dialogs/ControlsHost.h"
#include "foundation/CSession.h"
#include "foundation/LHandleStream.h"
#include "host/QZControlsHost.h"
#include "host/QZEntry.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/ui/PreviewTabDialog.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace zoom_menu_test {

namespace {

// The host's percent unit: a fraction shown as a percentage.
constexpr SInt16 kPercentUnit = 101;

using PreviewOnWindow = moduletest::WindowPreviewTab;

class ZoomMenu : public moduletest::PaletteFixture {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PaletteFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartWithPoster());
    obj->GetPageItemIEController()->AddMultipleLayers({1});  // the poster's picture box
    const Rect r{60, 60, 320, 300};
    window = NewCWindow(nullptr, &r, reinterpret_cast<ConstStr255Param>("\x07Preview"), true, 0,
                        reinterpret_cast<WindowRef>(-1), false, 0);
    ASSERT_NE(window, nullptr);
    tab = std::make_unique<PreviewOnWindow>(window);
    tab->Init();
    tab->Size(240, 260);
    tab->SetFirstSizeCall(false);
    field = dynamic_cast<PreviewTabDialog::CScaleMenu*>(tab->GetItem(PreviewTabDialog::kScaleItem));
    ASSERT_NE(field, nullptr);
  }
  void TearDown() override {
    if (tab) tab->Destroy();
    tab.reset();
    if (window != nullptr) DisposeWindow(window);
    PaletteFixture::TearDown();
  }

  WindowRef window = nullptr;
  std::unique_ptr<PreviewOnWindow> tab;
  PreviewTabDialog::CScaleMenu* field = nullptr;
};

// Items 2 to 8 are the scales a quarter to sixteen, doubling from one item
// to the next; both readers take each text as that scale in the percent
// unit, and a bare number as hundredths only for the host.
TEST_F(ZoomMenu, TheItemsReadAsTheirScalesForTheHostAndTheToolkit) {
  ASSERT_EQ(field->GetListMenu()->CountItems(), 8);
  const QZControlsHost host;
  const IControlsHost toolkit;
  for (SInt32 item = 2; item <= 8; ++item) {
    const std::string text = field->GetItemText(item);
    SCOPED_TRACE(text);
    const double scale = std::ldexp(1.0, item - 4);  // 0.25, 0.5, 1, ..., 16
    SInt32 fromHost = 0, fromToolkit = 0;
    ASSERT_TRUE(host.TextToValue(kPercentUnit, text, fromHost));
    ASSERT_TRUE(toolkit.TextToValue(kPercentUnit, text, fromToolkit));
    EXPECT_EQ(fromHost, SInt32(scale * 65536));
    EXPECT_EQ(fromToolkit, fromHost);
  }
  // The fit entry is no number for either.
  SInt32 none = 0;
  EXPECT_FALSE(host.TextToValue(kPercentUnit, field->GetItemText(1), none));
  EXPECT_FALSE(toolkit.TextToValue(kPercentUnit, field->GetItemText(1), none));
  // The percent sign means hundredths only in the percent unit.
  EXPECT_FALSE(toolkit.TextToValue(100, "25%", none));
  SInt32 plain = 0;
  ASSERT_TRUE(toolkit.TextToValue(kPercentUnit, " 12.5 % ", plain));
  EXPECT_EQ(plain, 0x2000);  // 0.125
}

// Choosing "100%" shows the image a point to a pixel; "400%" four times
// as large; the fit entry fits it again.
TEST_F(ZoomMenu, ChoosingAnItemScalesThePreviewToIt) {
  const double R = obj->GetPageItemIEController()->GetDPI();
  KelvanePreviewItem* preview = tab->GetPreviewItem();
  ASSERT_TRUE(preview->IsValid());
  for (const auto& [item, screenScale] : {std::pair{4, 1.0}, std::pair{6, 4.0}, std::pair{2, 0.25}}) {
    SCOPED_TRACE(item);
    field->SetValue(item);
    EXPECT_TRUE(tab->Verify(field));
    EXPECT_FALSE(tab->IsImageFitToWindow());
    EXPECT_NEAR(preview->GetScale(), screenScale * 72 / R, 1e-9);
  }
  field->SetValue(1);
  EXPECT_TRUE(tab->Verify(field));
  EXPECT_TRUE(tab->IsImageFitToWindow());
}

}  // namespace

}  // namespace zoom_menu_test
