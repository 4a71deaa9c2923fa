// The effects through the image engine's own tile rendering: a layer with
// all five effects (noise included) gives the same bytes from every tiling,
// and the effects change the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "RenderTestSupport.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/RenderThreads.h"
#include "pixels/Ink.h"
#include "toolbox/testing.h"

namespace effect_engine_test {

using namespace rendertest;

namespace {

CLayerEffectsCollection* AllFiveEffects() {
  auto* fx = new CLayerEffectsCollection;
  fx->SetOuterShadowOpacity(75);
  fx->SetOuterShadowAngle(120);
  fx->SetOuterShadowUsersGlobalAngle(false);
  fx->SetOuterShadowDistance(5);
  fx->SetOuterShadowBlur(4);
  fx->SetOuterShadowBlendMode(kMultiplyBlend);
  fx->SetOuterShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
  fx->SetOuterShadowNoise(15);
  fx->SetOuterGlowOpacity(60);
  fx->SetOuterGlowBlur(5);
  fx->SetOuterGlowBlendColor(Ink(65535, 30000, 0, 0, kDisplayRGBColorMode));
  fx->SetOuterGlowNoise(10);
  fx->SetInnerGlowOpacity(70);
  fx->SetInnerGlowBlur(4);
  fx->SetInnerGlowEdge(true);
  fx->SetInnerGlowBlendColor(Ink(65535, 65535, 40000, 0, kDisplayRGBColorMode));
  fx->SetInnerShadowOpacity(60);
  fx->SetInnerShadowAngle(45);
  fx->SetInnerShadowUsersGlobalAngle(false);
  fx->SetInnerShadowDistance(3);
  fx->SetInnerShadowBlur(3);
  fx->SetInnerShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
  fx->SetBevelStyle(kEmboss);
  fx->SetBevelUsesGlobalAngle(false);
  fx->SetBevelAngle(135);
  fx->SetBevelDepth(200);
  fx->SetBevelBlur(3);
  return fx;
}

std::vector<unsigned char> Planes(const CTile& t, SInt32 w, SInt32 h) {
  std::vector<unsigned char> out;
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) out.push_back(t.buffer()[p * t.planeBytes() + y * t.rowBytes() + x]);
  return out;
}

TEST(EffectEngine, AllFiveEffectsGiveTheSameBytesFromEveryTiling) {
  tbtest::Reset();
  const SInt32 w = 44, h = 36;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, w, h);
  TestLayer* layer = AddLayer(
      e, CRect(7, 6, 29, 36), [](int p, int x, int y) { return (unsigned char)(40 + 60 * p + 3 * x + y); },
      [](int x, int y) {
        const double d = std::hypot(x - 15.0, y - 11.0);
        return (unsigned char)std::clamp((9.5 - d) * 255.0, 0.0, 255.0);
      });
  layer->SetLayerEffects(AllFiveEffects());

  auto whole = Tile(e, CRect(0, 0, h, w));
  e.GetTile(whole.get());
  const auto expected = Planes(*whole, w, h);

  e.PrivateSwitchEffectsOff();
  auto plain = Tile(e, CRect(0, 0, h, w));
  e.GetTile(plain.get());
  EXPECT_NE(expected, Planes(*plain, w, h)) << "the effects change the image";
  e.PrivateSwitchEffectsOn();

  const int sizes[][2] = {{1, 1}, {5, 3}, {16, 16}, {23, 9}};
  for (const auto& sz : sizes) {
    for (int ty = 0; ty < h; ty += sz[1])
      for (int tx = 0; tx < w; tx += sz[0]) {
        const int tw = std::min(sz[0], w - tx), th = std::min(sz[1], h - ty);
        auto t = Tile(e, CRect(ty, tx, ty + th, tx + tw));
        e.GetTile(t.get());
        for (int y = 0; y < th; ++y)
          for (int x = 0; x < tw; ++x)
            for (int p = 0; p < 3; ++p)
              ASSERT_EQ(expected[size_t(p * w * h + (ty + y) * w + tx + x)],
                        t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x])
                  << sz[0] << "x" << sz[1] << " at " << tx + x << "," << ty + y << " plane " << p;
      }
  }
}

// A wide band and a tall one with effects reaching far around their layer
// are cut, on several threads, into columns and into strips of rows: every
// piece gives the bytes that the band composited in one piece gives.
TEST(EffectEngine, PiecesOfAWideOrTallTileGiveTheBytesOfOnePiece) {
  tbtest::Reset();
  struct Case {
    const char* name;
    SInt32 w, h;
    CRect layer;
  };
  const Case cases[] = {{"wide band", 520, 48, CRect(10, 30, 40, 480)}, {"tall band", 72, 400, CRect(30, 12, 370, 60)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImageEngine e;
    MakeEngine(e, kImageModeRGBColor, 3, c.w, c.h);
    const double cx = (c.layer.left + c.layer.right) / 2 - c.layer.left;
    TestLayer* layer = AddLayer(
        e, c.layer, [](int p, int x, int y) { return (unsigned char)(30 + 70 * p + 5 * x + 3 * y); },
        [cx](int x, int y) { return (unsigned char)((int(std::fabs(x - cx)) + y) % 97 < 60 ? 255 : 40); });
    CLayerEffectsCollection* fx = AllFiveEffects();
    // Blurs and an offset reaching well past a strip of a few rows.
    fx->SetOuterShadowBlur(30);
    fx->SetOuterShadowDistance(12);
    fx->SetOuterGlowBlur(24);
    layer->SetLayerEffects(fx);
    std::unique_ptr<CTile> one;
    {
      render::SetRenderThreads(1);
      const render::WholeTiles whole;
      one = Tile(e, CRect(0, 0, c.h, c.w));
      e.GetTile(one.get());
    }
    render::SetRenderThreads(4);
    auto pieces = Tile(e, CRect(0, 0, c.h, c.w));
    e.GetTile(pieces.get());
    render::SetRenderThreads(0);
    EXPECT_EQ(Planes(*one, c.w, c.h), Planes(*pieces, c.w, c.h));
    for (SInt32 y = 0; y < c.h; ++y)
      ASSERT_EQ(0, std::memcmp(one->constOpacityMap() + y * one->getOpacityMapRowbytes(),
                               pieces->constOpacityMap() + y * pieces->getOpacityMapRowbytes(), size_t(c.w)))
          << "opacity row " << y;
  }
}

TEST(EffectEngine, StripsOnSeveralThreadsGiveTheBytesOfTheWholeTile) {
  // A tile is composited in strips of rows, cut into columns as well when
  // the strips are few or wide, shared among the render threads, each piece
  // on scratch of its own whose size follows the thread count; whatever the
  // count, the bytes are those of the tile composited in one piece.  A
  // square tile (strips only) and a wide shallow one (strips and columns).
  struct Case {
    SInt32 w, h;
  };
  for (const Case c : {Case{300, 260}, Case{1100, 120}}) {
    SCOPED_TRACE(c.w);
    tbtest::Reset();
    const SInt32 w = c.w, h = c.h;
    CImageEngine e;
    MakeEngine(e, kImageModeRGBColor, 3, w, h);
    const double cx = w / 2.0, cy = h / 2.0, radius = h / 2.0 - 20;
    TestLayer* layer = AddLayer(
        e, CRect(10, 10, h - 10, w - 10), [](int p, int x, int y) { return (unsigned char)(30 + 50 * p + x + 2 * y); },
        [=](int x, int y) {
          const double d = std::hypot((x + 10 - cx) / 4.0, y + 10 - cy);
          return (unsigned char)std::clamp((radius + 0.5 - d) * 255.0, 0.0, 255.0);
        });
    layer->SetLayerEffects(AllFiveEffects());
    std::vector<unsigned char> expected;
    {
      render::WholeTiles whole;
      auto t = Tile(e, CRect(0, 0, h, w));
      e.GetTile(t.get());
      expected = Planes(*t, w, h);
    }
    for (SInt32 threads : {1, 3, 8}) {
      render::SetRenderThreads(threads);
      auto t = Tile(e, CRect(0, 0, h, w));
      e.GetTile(t.get());
      EXPECT_TRUE(expected == Planes(*t, w, h)) << threads << " threads";
    }
    render::SetRenderThreads(0);
  }
}

}  // namespace

}  // namespace effect_engine_test
