// A layer's preview drawn by the screen drawing into a real port: it lands
// in the destination rectangle, pixel for pixel, and nothing outside it
// changes.  The port is written as a PNG for a person to look at.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "common/GraphicsWorld.h"
#include "display/ScreenDrawing.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/QDPNG.h"
#include "toolbox/testing.h"

namespace preview_port_test {

using namespace rendertest;

namespace {

unsigned char RampValue(int p, int x, int y) { return (unsigned char)((x * 6 + y * 8 + p * 70) & 255); }

class PreviewPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    display::InstallScreenDrawing();
  }
  void TearDown() override {
    CPixelEngine::SetDrawingHooks(nullptr);
    tbtest::Reset();
  }
};

TEST_F(PreviewPortTest, LayerPreviewLandsInItsRectangle) {
  const int W = 40, H = 30;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), [](int, int, int) { return (unsigned char)30; });
  TestLayer* layer = AddLayer(e, CRect(0, 0, H, W), [](int p, int x, int y) { return RampValue(p, x, y); });

  const int PW = 100, PH = 80;
  testsupport::World port(32, Rect{0, 0, SInt16(PH), SInt16(PW)});
  for (int y = 0; y < PH; ++y)
    for (int x = 0; x < PW; ++x) port.setRGB(x, y, 0x123456);
  // The image's own size at (20, 10): preview pixel (c, r) is image pixel
  // ((2c + 1) x 40 / 80, (2r + 1) x 30 / 60) = (c, r).
  const CRect where(10, 20, 10 + H, 20 + W);
  e.DrawLayerPreview(layer->GetLayerID(), port.get(), where, nullptr);
  EXPECT_EQ(noErr, QDWritePNG(port.get(), (::testing::TempDir() + "layer_preview_port.png").c_str()));

  for (int y = 0; y < PH; ++y)
    for (int x = 0; x < PW; ++x) {
      const bool inside = x >= 20 && x < 20 + W && y >= 10 && y < 10 + H;
      const UInt32 expected = inside ? (UInt32(RampValue(0, x - 20, y - 10)) << 16) |
                                           (UInt32(RampValue(1, x - 20, y - 10)) << 8) | RampValue(2, x - 20, y - 10)
                                     : 0x123456u;
      ASSERT_EQ(expected, port.rgb(x, y) & 0xFFFFFFu) << x << "," << y;
    }
}

}  // namespace

}  // namespace preview_port_test
