// The angle dial's look in a window: a round bevelled disc (not a filled
// square) with its hand in the theme's button-frame pen, dimmed when the
// dial is disabled.  Probes are placed by the dial's geometry worked out by
// hand for a 40 x 40 dial.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dialogs/CDialogRef.h"
#include "foundation/DrawingGuards.h"
#include "module/ui/CAngleControler.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

class AngleDialLook : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    const Rect r{100, 100, 300, 400};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &mWindow), noErr);
    ShowWindow(mWindow);
    SelectWindow(mWindow);
    SetPortWindowPort(mWindow);
    mDialog = std::make_unique<CEmptyDialogRef>(mWindow);
    // Bounds (20, 20)-(60, 60): the disc fills them.
    mDial = new CAngleControler(mDialog.get(), CRect(20, 20, 60, 60));
    mDialog->SetItem(mDial, 1);
  }
  void TearDown() override {
    mDialog->Destroy();
    mDialog.reset();
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
  }
  std::vector<int> At(SInt16 h, SInt16 v) const {
    CSavePort port(mWindow);
    RGBColor c;
    GetCPixel(h, v, &c);
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
  }
  static std::vector<int> Brush(ThemeBrush b) {
    RGBColor c;
    EXPECT_EQ(GetThemeBrushAsColor(b, 32, true, &c), noErr);
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
  }
  static std::vector<int> Grey(int g) { return {g, g, g}; }
  WindowRef mWindow = nullptr;
  std::unique_ptr<CEmptyDialogRef> mDialog;
  CAngleControler* mDial = nullptr;
};

// The content lies 2 pixels inside the disc, (22, 22)-(58, 58); inset by
// 4.5 it is 26.5 to 53.5, radius 13.5, centre (40, 40).  At 0 degrees the
// hand runs right from the centre to (54, 40), so (50, 40) is on it; (40, 30)
// above the centre is face.  The four corners of the bounds lie outside the
// disc and keep what the dial erased them to; the top of the circle
// (40, 20) is the frame.
TEST_F(AngleDialLook, ADiscWithItsHandActiveAndDimmed) {
  struct Case {
    bool enabled;
    std::vector<int> frame, face;
    ThemeBrush pen;
  } cases[] = {{true, Grey(0x55), Grey(0xEE), kThemeBrushButtonFrameActive},
               {false, Grey(0xAA), Grey(0xE8), kThemeBrushButtonFrameInactive}};
  for (const Case& c : cases) {
    mDial->Enable(c.enabled ? 1 : 0);
    mDial->SetValue(0);
    // The corners show the ground the dial erased, the same at all four,
    // and neither the accent blue of a filled square nor the frame; the
    // disabled face (the window grey) differs from that ground too.
    const std::vector<int> erased = At(20, 20);
    for (const auto& [h, v] : std::vector<std::pair<SInt16, SInt16>>{{20, 20}, {59, 20}, {20, 59}, {59, 59}}) {
      EXPECT_EQ(At(h, v), erased) << "corner " << h << "," << v << " enabled " << c.enabled;
      EXPECT_NE(At(h, v), (std::vector<int>{0x33, 0x66, 0xCC})) << "corner " << h << "," << v;
      EXPECT_NE(At(h, v), c.frame) << "corner " << h << "," << v;
    }
    if (!c.enabled) {
      EXPECT_NE(erased, c.face);
    }
    EXPECT_EQ(At(40, 20), c.frame) << c.enabled;
    EXPECT_EQ(At(20, 40), c.frame) << c.enabled;
    EXPECT_EQ(At(40, 30), c.face) << c.enabled;
    EXPECT_EQ(At(50, 40), Brush(c.pen)) << c.enabled;
    // At 90 degrees the hand points down instead: (40, 50) is on it and
    // (50, 40) is face again.
    mDial->SetValue(90);
    EXPECT_EQ(At(40, 50), Brush(c.pen)) << c.enabled;
    EXPECT_EQ(At(50, 40), c.face) << c.enabled;
  }
}

}  // namespace
