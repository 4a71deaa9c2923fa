// The effects beside other programs: a drop shadow's structure (where its
// darkening lies and how far it reaches) against ImageMagick's -shadow and
// libvips' gaussblur of the same shape at the same offset; glows reach the
// tent's radius; and a poster of all five effects written as PNG to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "EffectBurnInTestSupport.h"
#include "common/OutsideTools.h"
#include "effects/LayerEffects.h"
#include "pixels/Ink.h"

namespace effect_peers_test {

namespace {

using burntest::Bytes;
using burntest::Layer;
using burntest::Render;
using burntest::Steps;

constexpr SInt32 kW = 220, kH = 180;

effectburnin::EffectEngine RGB() { return effectburnin::EffectEngine{kImageModeRGBColor, 3, 120}; }

// The darkening of a grey image over white (255 - v), as doubles.
struct Darkening {
  std::vector<double> d;
  double At(SInt32 x, SInt32 y) const { return d[size_t(y) * kW + size_t(x)]; }
  double Peak() const { return *std::max_element(d.begin(), d.end()); }
  void Centroid(double& cx, double& cy) const {
    double s = 0, sx = 0, sy = 0;
    for (SInt32 y = 0; y < kH; ++y)
      for (SInt32 x = 0; x < kW; ++x) {
        s += At(x, y);
        sx += At(x, y) * (x + 0.5);
        sy += At(x, y) * (y + 0.5);
      }
    cx = sx / s;
    cy = sy / s;
  }
  // First and last column on row y (or row on column x) where the darkening
  // is at least 5 % of the peak.
  void ExtentOnRow(SInt32 y, SInt32& first, SInt32& last) const {
    const double limit = 0.05 * Peak();
    first = kW, last = -1;
    for (SInt32 x = 0; x < kW; ++x)
      if (At(x, y) >= limit) first = std::min(first, x), last = std::max(last, x);
  }
  void ExtentOnColumn(SInt32 x, SInt32& first, SInt32& last) const {
    const double limit = 0.05 * Peak();
    first = kH, last = -1;
    for (SInt32 y = 0; y < kH; ++y)
      if (At(x, y) >= limit) first = std::min(first, y), last = std::max(last, y);
  }
};

// The layer of the comparison: an opaque 70 x 50 rectangle at (60, 50).
void RectangleLayer(Layer& layer) {
  layer.bounds = LongRect(0, 0, kH, kW);
  layer.matte.assign(size_t(kW) * kH, 0);
  for (SInt32 y = 50; y < 100; ++y)
    for (SInt32 x = 60; x < 130; ++x) layer.matte[size_t(y) * kW + size_t(x)] = 255;
}

std::string TempName(const char* stem) {
  char name[64];
  std::snprintf(name, sizeof name, "/tmp/%sXXXXXX", stem);
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(EffectPeers, DropShadowStructureMatchesImageMagickAndLibvips) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("vips"), "libvips-tools (vips)");
  // Ours: blur 25 (a tent of sigma 25 / sqrt 6, about 10 px), distance 15
  // at 120 degrees (dx 7, dy 13), black, multiply, 75 %.
  Layer layer;
  RectangleLayer(layer);
  EffectsSettings& fx = layer.effects;
  fx.SetOuterShadowOpacity(75);
  fx.SetOuterShadowAngle(120);
  fx.SetOuterShadowUsersGlobalAngle(false);
  fx.SetOuterShadowDistance(15);
  fx.SetOuterShadowBlur(25);
  fx.SetOuterShadowIntensity(0);
  fx.SetOuterShadowBlendMode(kMultiplyBlend);
  fx.SetOuterShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
  // Only the shadow is drawn.
  layer.contentVisible = false;
  Steps shadow;
  shadow.outerShadow = true;
  const Bytes image = Render(layer, shadow, kW, kH, 64, 64, RGB());
  Darkening ours;
  for (SInt32 i = 0; i < kW * kH; ++i) ours.d.push_back(255.0 - image[size_t(i)]);

  // The layer's matte as a grey image for both peers.
  const std::string matte = TempName("peer_matte");
  WriteAll(matte, layer.matte);

  SInt32 dx = 0, dy = 0;
  effectburnin::ShadowOffset(120, 15, dx, dy);
  // ImageMagick: the shape's shadow at 75 % with sigma 10 at the same
  // offset, flattened onto a white canvas of the image's size.
  const std::string im = TempName("peer_im");
  std::ostringstream imCommand;
  imCommand << "convert -size " << kW << "x" << kH << " xc:white \\( -size " << kW << "x" << kH << " -depth 8 gray:"
            << matte << " -alpha copy -fill black -colorize 100 -background black -shadow 75x10+" << dx << "+" << dy << " \\)"
            << " -flatten -colorspace Gray -depth 8 gray:" << im;
  int status = 0;
  testsupport::RunCapture(imCommand.str() + " 2>&1", &status);
  ASSERT_EQ(0, status) << imCommand.str();
  const Bytes imBytes = ReadAll(im);
  ASSERT_EQ(size_t(kW) * kH, imBytes.size());
  Darkening magick;
  for (unsigned char v : imBytes) magick.d.push_back(255.0 - v);

  // libvips: gaussblur sigma 10 of the matte, moved by the same offset, at
  // 75 %.
  const std::string blurred = TempName("peer_vips");
  std::ostringstream vipsCommand;
  vipsCommand << "vips rawload " << matte << " " << blurred << ".v " << kW << " " << kH << " 1 && vips gaussblur "
              << blurred << ".v " << blurred << "2.v 10 --precision float --min-ampl 0.001 && vips rawsave " << blurred << "2.v "
              << blurred;
  testsupport::RunCapture(vipsCommand.str() + " 2>&1", &status);
  ASSERT_EQ(0, status) << vipsCommand.str();
  const Bytes vipsBytes = ReadAll(blurred);
  std::remove((blurred + ".v").c_str());
  std::remove((blurred + "2.v").c_str());
  ASSERT_EQ(size_t(kW) * kH * 4, vipsBytes.size());
  Darkening vips;
  vips.d.assign(size_t(kW) * kH, 0.0);
  for (SInt32 y = 0; y < kH; ++y)
    for (SInt32 x = 0; x < kW; ++x) {
      const SInt32 sx = x - dx, sy = y - dy;
      if (sx < 0 || sy < 0 || sx >= kW || sy >= kH) continue;
      float v = 0;
      std::memcpy(&v, &vipsBytes[(size_t(sy) * kW + size_t(sx)) * 4], 4);
      vips.d[size_t(y) * kW + size_t(x)] = 0.75 * v;
    }
  std::remove(matte.c_str());
  std::remove(im.c_str());
  std::remove(blurred.c_str());

  double ox, oy;
  ours.Centroid(ox, oy);
  // The rectangle's centre is (95, 75): ours lies at (+7, +13).
  EXPECT_NEAR(95 + 7, ox, 0.5);
  EXPECT_NEAR(75 + 13, oy, 0.5);
  for (const Darkening* peer : {&magick, &vips}) {
    SCOPED_TRACE(peer == &magick ? "ImageMagick" : "libvips");
    double px, py;
    peer->Centroid(px, py);
    EXPECT_NEAR(px, ox, 1.0);
    EXPECT_NEAR(py, oy, 1.0);
    EXPECT_NEAR(peer->Peak(), ours.Peak(), 0.05 * 255);
    SInt32 a0, a1, b0, b1;
    ours.ExtentOnRow(88, a0, a1);
    peer->ExtentOnRow(88, b0, b1);
    EXPECT_NEAR(a0, b0, 2);
    EXPECT_NEAR(a1, b1, 2);
    ours.ExtentOnColumn(102, a0, a1);
    peer->ExtentOnColumn(102, b0, b1);
    EXPECT_NEAR(a0, b0, 2);
    EXPECT_NEAR(a1, b1, 2);
  }
}

TEST(EffectPeers, GlowsReachTheTentsRadius) {
  Layer layer;
  RectangleLayer(layer);
  layer.effects.SetOuterGlowOpacity(100);
  layer.effects.SetOuterGlowBlur(12);
  layer.effects.SetOuterGlowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
  layer.contentVisible = false;
  Steps glow;
  glow.outerGlow = true;
  const Bytes image = Render(layer, glow, kW, kH, 50, 40, RGB());
  // Radius 12: the tent spans 11 pixels either side of a matte pixel, so
  // the glow reaches from x 49 to x 140 on the middle row and no further.
  const SInt32 row = 75;
  EXPECT_LT(image[size_t(row) * kW + 49], 255);
  EXPECT_EQ(255, image[size_t(row) * kW + 48]);
  EXPECT_LT(image[size_t(row) * kW + 140], 255);
  EXPECT_EQ(255, image[size_t(row) * kW + 141]);
}

TEST(EffectPeers, PosterOfAllFiveEffects) {
  Layer layer;
  layer.bounds = LongRect(30, 30, 150, 190);
  burntest::DiscMatte(layer, 50.0);
  EffectsSettings& fx = layer.effects;
  fx.SetOuterShadowOpacity(75);
  fx.SetOuterShadowAngle(120);
  fx.SetOuterShadowUsersGlobalAngle(false);
  fx.SetOuterShadowDistance(10);
  fx.SetOuterShadowBlur(12);
  fx.SetOuterShadowBlendMode(kMultiplyBlend);
  fx.SetOuterShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
  fx.SetOuterShadowNoise(10);
  fx.SetOuterGlowOpacity(60);
  fx.SetOuterGlowBlur(10);
  fx.SetOuterGlowBlendMode(kScreenBlend);
  fx.SetOuterGlowBlendColor(Ink(65535, 52000, 0, 0, kDisplayRGBColorMode));
  fx.SetInnerGlowOpacity(70);
  fx.SetInnerGlowBlur(10);
  fx.SetInnerGlowEdge(true);
  fx.SetInnerGlowBlendColor(Ink(65535, 65535, 45000, 0, kDisplayRGBColorMode));
  fx.SetInnerShadowOpacity(60);
  fx.SetInnerShadowAngle(120);
  fx.SetInnerShadowUsersGlobalAngle(false);
  fx.SetInnerShadowDistance(6);
  fx.SetInnerShadowBlur(6);
  fx.SetInnerShadowBlendMode(kMultiplyBlend);
  fx.SetInnerShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
  fx.SetBevelStyle(kEmboss);
  fx.SetBevelUsesGlobalAngle(false);
  fx.SetBevelAngle(120);
  fx.SetBevelDepth(300);
  fx.SetBevelBlur(6);
  Steps all;
  all.outerShadow = all.outerGlow = all.underBevel = all.innerGlow = all.innerShadow = all.overBevel = true;
  const Bytes planes = Render(layer, all, kW, kH, 64, 64, RGB());
  std::ostringstream ppm;
  ppm << "P6\n" << kW << " " << kH << "\n255\n";
  std::string bytes = ppm.str();
  for (SInt32 i = 0; i < kW * kH; ++i)
    for (SInt32 p = 0; p < 3; ++p) bytes.push_back(char(planes[size_t(p) * kW * kH + size_t(i)]));
  // In the test's own temporary folder, never where the program was started.
  const std::string ppmPath = ::testing::TempDir() + "effects_poster.ppm";
  const std::string pngPath = ::testing::TempDir() + "effects_poster.png";
  std::ofstream(ppmPath, std::ios::binary) << bytes;
  // The layer's colour shows inside, the shadow below right of it.
  EXPECT_NE(planes[size_t(90) * kW + 110], 255);
  if (testsupport::UseTool("convert")) {
    int status = 0;
    testsupport::RunCapture("convert '" + ppmPath + "' '" + pngPath + "' 2>&1", &status);
    EXPECT_EQ(0, status);
    std::remove(ppmPath.c_str());
  }
}

}  // namespace

}  // namespace effect_peers_test
