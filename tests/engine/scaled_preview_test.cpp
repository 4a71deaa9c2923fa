// The engine's scaled composite preview: its size from the canvas, point
// sampling of rendered tiles, opacity, discarding on a canvas change and the
// resampled copy.
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "engine/ScaledPreview.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

using enginetest::PlanarInfo;
using enginetest::ThrownText;

namespace {

// A planar RGB tile at (top, left), sample = (x + 3y + 50p) & 255 counted
// from the tile's corner.
std::unique_ptr<CTile> Rendered(SInt32 top, SInt32 left, SInt32 w, SInt32 h, bool opacity) {
  SPixelInfo s = PlanarInfo(kImageModeRGBColor, 3, w, h);
  s.bounds = CRect(top, left, top + h, left + w);
  auto t = std::make_unique<CTile>(s, nullptr);
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x)
        t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x] = static_cast<unsigned char>((x + 3 * y + 50 * p) & 255);
  if (opacity) {
    unsigned char* map = t->makeOpacityMap(false);
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) map[y * t->getOpacityMapRowbytes() + x] = static_cast<unsigned char>(x & 255);
  }
  return t;
}

struct CanvasCase {
  SInt32 w, h, pw, ph;
};

}  // namespace

TEST(ScaledPreview, SizeFollowsTheLongerSide) {
  for (const CanvasCase& c : {CanvasCase{1000, 500, 128, 64}, CanvasCase{500, 1000, 64, 128}, CanvasCase{300, 300, 128, 128},
                        CanvasCase{1000, 10, 128, 1}}) {
    CPreviewService service;
    service.SetPreviewCanvasSize(c.w, c.h);
    EXPECT_FALSE(service.HasCachedTile());
    auto tile = Rendered(0, 0, 16, 16, false);
    service.UpdateScaledPreview(tile.get());
    ASSERT_TRUE(service.HasCachedTile());
    EXPECT_EQ(c.pw, service.PreviewTile()->width()) << c.w << "x" << c.h;
    EXPECT_EQ(c.ph, service.PreviewTile()->height()) << c.w << "x" << c.h;
  }
  CPreviewService service;
  service.SetPreviewCanvasSize(1000, 500);
  service.UpdateScaledPreview(Rendered(0, 0, 8, 8, false).get());
  EXPECT_DOUBLE_EQ(0.128, service.GetPreviewScale());
}

TEST(ScaledPreview, PointSamplesAndOpacity) {
  CPreviewService service;
  service.SetPreviewCanvasSize(1000, 500);
  auto tile = Rendered(0, 0, 256, 256, false);
  service.UpdateScaledPreview(tile.get());
  const CTile& p = *service.PreviewTile();
  // 256 pixels scaled by 0.128 cover preview pixels 0 to 31; the step is
  // trunc(65536 / 0.128) = 512000, so preview column j samples column
  // (j x 512000) >> 16: 1 -> 7, 3 -> 23, 31 -> 242.
  const struct {
    SInt32 j, i, x, y;
  } picks[] = {{0, 0, 0, 0}, {1, 0, 7, 0}, {3, 2, 23, 15}, {31, 31, 242, 242}};
  for (const auto& k : picks) {
    for (SInt32 plane = 0; plane < 3; ++plane) {
      EXPECT_EQ((k.x + 3 * k.y + 50 * plane) & 255, p.buffer()[plane * p.planeBytes() + k.i * p.rowBytes() + k.j]);
    }
    EXPECT_EQ(255, p.constOpacityMap()[k.i * p.getOpacityMapRowbytes() + k.j]);
  }
  // Never rendered: transparent.
  EXPECT_EQ(0, p.constOpacityMap()[40 * p.getOpacityMapRowbytes() + 40]);
  EXPECT_EQ(0, p.constOpacityMap()[32]);

  // A tile with an opacity map carries it: a tile at (0, 512) of 256 x 256
  // covers preview columns 65 to 97; preview column 66 samples column 7.
  service.UpdateScaledPreview(Rendered(0, 512, 256, 256, true).get());
  EXPECT_EQ(7, p.constOpacityMap()[66]);
  EXPECT_EQ(0, p.constOpacityMap()[65]);
}

TEST(ScaledPreview, CanvasChangesAndRefusals) {
  CPreviewService service;
  EXPECT_EQ("UpdateScaledPreview:uninitialised canvas dimension. Remember to call SetPreviewCanvasSize",
            ThrownText([&] { service.UpdateScaledPreview(Rendered(0, 0, 4, 4, false).get()); }));
  EXPECT_FALSE(service.HasCachedTile());
  EXPECT_EQ("SetPreviewCanvasSize:width < 1 (0)", ThrownText([&] { service.SetPreviewCanvasSize(0, 5); }));
  EXPECT_EQ("SetPreviewCanvasSize:height < 1 (-3)", ThrownText([&] { service.SetPreviewCanvasSize(5, -3); }));
  EXPECT_EQ(nullptr, service.GetCompositePreviewTile(CRect(0, 0, 10, 10)));
  service.SetPreviewCanvasSize(1000, 500);
  service.UpdateScaledPreview(Rendered(0, 0, 4, 4, false).get());
  service.SetPreviewCanvasSize(1000, 500);
  EXPECT_TRUE(service.HasCachedTile());
  service.SetPreviewCanvasSize(1000, 501);
  EXPECT_FALSE(service.HasCachedTile());

  service.UpdateScaledPreview(Rendered(0, 0, 64, 64, false).get());
  std::unique_ptr<CTile> big(service.GetCompositePreviewTile(CRect(0, 0, 128, 256)));
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(256, big->width());
  EXPECT_EQ(128, big->height());
  EXPECT_NE(nullptr, big->constOpacityMap());
}
