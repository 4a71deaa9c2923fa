// The modes shared with the W3C compositing formulas, judged by pixman's
// operators and by numpy models of each mode's coverage rule; the linear
// modes by ImageMagick's -compose.  Colours are held unpremultiplied beside
// the accumulated alpha, so the peers are compared over opaque destinations.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BlendTestSupport.h"
#include "OracleSupport.h"

using namespace blendtest;

namespace {

// Every (D, S) pair: D along rows, S along columns, one channel, opaque.
std::vector<uint8_t> KernelGrid(LayerBlendProc proc, int m, bool update) {
  LayerCase c(256, 256, 1);
  for (int D = 0; D < 256; ++D)
    for (int S = 0; S < 256; ++S) {
      c.src.at(S, D, 0) = static_cast<uint8_t>(S);
      c.dst.at(S, D, 0) = static_cast<uint8_t>(D);
      c.m(S, D) = static_cast<uint8_t>(m);
    }
  c.Bind(kImageModeGrayScale, 255);
  c.Run(proc, update);
  return std::vector<uint8_t>(c.dst.data.begin(), c.dst.data.begin() + 65536);
}

std::vector<uint8_t> PixmanGrid(pixman_op_t op) {
  std::vector<uint32_t> s(65536), d(65536);
  for (uint32_t D = 0; D < 256; ++D)
    for (uint32_t S = 0; S < 256; ++S) {
      s[D * 256 + S] = 0xFF000000u | S << 16 | S << 8 | S;
      d[D * 256 + S] = 0xFF000000u | D << 16 | D << 8 | D;
    }
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, s.data(), 1024);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, d.data(), 1024);
  pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 256, 256);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  std::vector<uint8_t> out(65536);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((d[i] >> 16) & 0xFF);
  return out;
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

struct Shared {
  const char* name;
  LayerBlendProc proc;
  pixman_op_t op;
  int pixmanTolerance;  // largest difference to pixman at full coverage
  double modelTolerance;  // largest difference to the numpy model, any mask
};

// The largest differences.  At full coverage against pixman: the integer
// formulas truncate where pixman rounds (multiply, screen, dodge, burn, 1);
// exclusion's s + b - 2 floor(sb/255) truncates twice (2); hard light's
// halving divisions truncate and it stores 1 as 0 (3).  Against the numpy
// model under partial coverage the truncated step adds up to one more level;
// colour burn's quotient by the faded source is steep where that source is
// dark (5), and hard light's and exclusion's two truncations meet the
// step's (4 and 3).
const Shared kShared[] = {
    {"multiply", blendmodes::multiply, PIXMAN_OP_MULTIPLY, 1, 1},
    {"screen", blendmodes::screen, PIXMAN_OP_SCREEN, 1, 2},
    {"overlay", blendmodes::overlay, PIXMAN_OP_OVERLAY, 1, 2},
    {"darken", blendmodes::darken, PIXMAN_OP_DARKEN, 0, 1},
    {"lighten", blendmodes::lighten, PIXMAN_OP_LIGHTEN, 0, 1},
    {"colordodge", blendmodes::colordodge, PIXMAN_OP_COLOR_DODGE, 1, 2},
    {"colorburn", blendmodes::colorburn, PIXMAN_OP_COLOR_BURN, 1, 5},
    {"hardlight", blendmodes::hardlight, PIXMAN_OP_HARD_LIGHT, 3, 4},
    {"difference", blendmodes::difference, PIXMAN_OP_DIFFERENCE, 0, 1},
    {"exclusion", blendmodes::exclusion, PIXMAN_OP_EXCLUSION, 2, 3},
};

TEST(PixmanOracle, EveryPairAtFullCoverageOverOpaque) {
  for (const Shared& mode : kShared) {
    const auto peer = PixmanGrid(mode.op);
    for (bool update : {false, true}) {
      const int worst = MaxDiff(KernelGrid(mode.proc, 255, update), peer);
      std::printf("  %-10s largest difference to pixman: %d\n", mode.name, worst);
      EXPECT_LE(worst, mode.pixmanTolerance) << mode.name << " update " << update;
    }
  }
}

TEST(PixmanOracle, SoftLightFollowsItsTablesWithinTwoOfTheFormula) {
  const auto peer = PixmanGrid(PIXMAN_OP_SOFT_LIGHT);
  const int worst = MaxDiff(KernelGrid(blendmodes::softlight, 255, false), peer);
  std::printf("  softlight largest difference to pixman: %d\n", worst);
  EXPECT_LE(worst, 2);
}

// The component modes work in integers: the luminosity is rounded to a
// whole level (14-bit weights), the set saturation truncates the middle
// channel, and the clip pivots on that whole-level luminosity with
// truncated quotients.  The clip scales a channel's distance from the pivot
// by up to 255 / (x - L), so the half level lost in the luminosity and the
// truncations grow: pixman's float operators differ by up to 4 levels (hue,
// colour, luminosity) and 7 (saturation, which also truncates the middle
// channel of the backdrop before it clips) on this sample.  The integer
// model itself gives these values: NumpyOracle.ComponentModes below checks
// the kernels against it byte for byte and measures the same spread against
// the float formulas.
TEST(PixmanOracle, ComponentModesOverOpaque) {
  const struct {
    LayerBlendProc proc;
    pixman_op_t op;
    const char* name;
    int tolerance;
  } modes[] = {{blendmodes::hue, PIXMAN_OP_HSL_HUE, "hue", 4},
               {blendmodes::saturation, PIXMAN_OP_HSL_SATURATION, "saturation", 7},
               {blendmodes::colour, PIXMAN_OP_HSL_COLOR, "colour", 4},
               {blendmodes::luminosity, PIXMAN_OP_HSL_LUMINOSITY, "luminosity", 4}};
  const int n = 8192;
  std::mt19937 rng(20261214);
  std::vector<uint32_t> s(static_cast<size_t>(n)), d(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    s[static_cast<size_t>(i)] = 0xFF000000u | (rng() & 0xFFFFFFu);
    d[static_cast<size_t>(i)] = 0xFF000000u | (rng() & 0xFFFFFFu);
  }
  for (const auto& mode : modes) {
    std::vector<uint32_t> out = d;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, 1, s.data(), n * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, 1, out.data(), n * 4);
    pixman_image_composite32(mode.op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, n, 1);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    LayerCase c(n, 1, 3);
    for (int i = 0; i < n; ++i) {
      for (int ch = 0; ch < 3; ++ch) {
        c.src.at(i, 0, ch) = static_cast<uint8_t>(s[static_cast<size_t>(i)] >> (16 - 8 * ch));
        c.dst.at(i, 0, ch) = static_cast<uint8_t>(d[static_cast<size_t>(i)] >> (16 - 8 * ch));
      }
      c.m(i, 0) = 255;
    }
    c.Bind(kImageModeRGBColor);
    c.Run(mode.proc, false);
    int worst = 0;
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < 3; ++ch)
        worst = std::max(worst, std::abs(c.dst.at(i, 0, ch) -
                                         static_cast<int>((out[static_cast<size_t>(i)] >> (16 - 8 * ch)) & 0xFF)));
    std::printf("  %-10s largest difference to pixman: %d\n", mode.name, worst);
    EXPECT_LE(worst, mode.tolerance) << mode.name;
  }
}

TEST(NumpyOracle, CoverageSweepOfEachModeRule) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  const std::vector<int> masks = {255, 1, 64, 128, 200, 254};
  for (const Shared& mode : kShared) {
    const auto expected = RunModel(mode.name, masks);
    ASSERT_EQ(expected.size(), 65536u * masks.size()) << mode.name;
    for (size_t k = 0; k < masks.size(); ++k) {
      const auto got = KernelGrid(mode.proc, masks[k], false);
      double worst = 0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[k * 65536 + i]));
      EXPECT_LE(worst, mode.modelTolerance) << mode.name << " mask " << masks[k];
      std::printf("  %-10s mask %3d largest difference to numpy: %.2f\n", mode.name, masks[k], worst);
    }
  }
}

// The component modes against a numpy model of their integer colour model,
// byte for byte, at full and partial coverage; and at full coverage against
// the W3C float formulas, within the spread the integer model itself has
// (measured with the same script over 200,000 random pairs: 6 levels for
// hue, colour and luminosity, 10 for saturation).
TEST(NumpyOracle, ComponentModes) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  const int w = 192, h = 128, n = w * h;
  std::mt19937 rng(0x48534C43u);
  std::vector<uint8_t> records(static_cast<size_t>(n) * 7);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 6; ++j) records[static_cast<size_t>(i * 7 + j)] = static_cast<uint8_t>(rng());
    // Two thirds at full coverage, the rest anywhere from 1 to 255.
    records[static_cast<size_t>(i * 7 + 6)] = i % 3 != 2 ? 255 : static_cast<uint8_t>(1 + rng() % 255);
  }
  const std::string in = ::testing::TempDir() + "/hslc_pairs.bin";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
  }
  const std::string cmd = std::string(Python()) + " " KELVANE_BLEND_SCRIPTS "/hslc_model.py < " + in;
  std::vector<uint8_t> model(static_cast<size_t>(n) * 3 * 8);
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  const size_t got = std::fread(model.data(), 1, model.size(), p);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(got, model.size());
  const struct {
    LayerBlendProc proc;
    const char* name;
    int floatSpread;
  } modes[] = {{blendmodes::hue, "hue", 6},
               {blendmodes::saturation, "saturation", 10},
               {blendmodes::colour, "colour", 6},
               {blendmodes::luminosity, "luminosity", 6}};
  for (int mode = 0; mode < 4; ++mode)
    for (bool update : {false, true}) {
      LayerCase c(w, h, 3);
      for (int i = 0; i < n; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
          c.dst.at(i % w, i / w, ch) = records[static_cast<size_t>(i * 7 + ch)];
          c.src.at(i % w, i / w, ch) = records[static_cast<size_t>(i * 7 + 3 + ch)];
        }
        c.m(i % w, i / w) = records[static_cast<size_t>(i * 7 + 6)];
      }
      c.Bind(kImageModeRGBColor);
      c.Run(modes[mode].proc, update);
      int worst = 0;
      for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 3; ++ch) {
          const int kernel = c.dst.at(i % w, i / w, ch);
          const size_t at = static_cast<size_t>(i) * 3 + static_cast<size_t>(ch);
          ASSERT_EQ(kernel, model[static_cast<size_t>(mode) * n * 3 + at])
              << modes[mode].name << " pair " << i << " channel " << ch << " update " << update;
          if (records[static_cast<size_t>(i * 7 + 6)] == 255)
            worst = std::max(worst, std::abs(kernel - model[static_cast<size_t>(4 + mode) * n * 3 + at]));
        }
      if (!update) std::printf("  %-10s largest difference to the float formulas: %d\n", modes[mode].name, worst);
      EXPECT_LE(worst, modes[mode].floatSpread) << modes[mode].name;
    }
}

TEST(NumpyOracle, LinearAndVividLight) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  const std::vector<int> masks = {255, 30, 128, 200};
  const struct {
    const char* name;
    LayerBlendProc proc;
    double tolerance;
    bool fullOnly;
  } modes[] = {{"linearburn", blendmodes::linearburn, 1.0, false},
               {"lineardodge", blendmodes::lineardodge, 1.0, false},
               {"linearlight", blendmodes::linearlight, 1.0, false},
               {"vividlight", blendmodes::vividlight, 3.0, true}};
  for (const auto& mode : modes) {
    const auto expected = RunModel(mode.name, masks);
    ASSERT_EQ(expected.size(), 65536u * masks.size()) << mode.name;
    for (size_t k = 0; k < (mode.fullOnly ? 1 : masks.size()); ++k) {
      const auto got = KernelGrid(mode.proc, masks[k], false);
      double worst = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        // The Part pins vivid light's ends: 255 for a white and 0 for a
        // black blend value over every destination, where the formula
        // keeps black and white destinations.
        const int S = static_cast<int>(i % 256);
        if (std::string(mode.name) == "vividlight" && (S == 0 || S == 255)) continue;
        worst = std::max(worst, std::fabs(got[i] - expected[k * 65536 + i]));
      }
      EXPECT_LE(worst, mode.tolerance) << mode.name << " mask " << masks[k];
      if (k == 0) std::printf("  %-11s largest difference to numpy: %.2f\n", mode.name, worst);
    }
  }
}

// ImageMagick composes a source over a destination of every (D, S) pair.
std::vector<uint8_t> ImageMagickGrid(const std::string& compose) {
  const std::string dir = ::testing::TempDir();
  const std::string dstPath = dir + "/blend_dst.pgm", srcPath = dir + "/blend_src.pgm", outPath = dir + "/blend_out.pgm";
  std::vector<uint8_t> dst(65536), src(65536);
  for (int D = 0; D < 256; ++D)
    for (int S = 0; S < 256; ++S) {
      dst[static_cast<size_t>(D * 256 + S)] = static_cast<uint8_t>(D);
      src[static_cast<size_t>(D * 256 + S)] = static_cast<uint8_t>(S);
    }
  for (const auto& [path, data] : {std::pair{dstPath, &dst}, std::pair{srcPath, &src}}) {
    std::ofstream f(path, std::ios::binary);
    f << "P5\n256 256\n255\n";
    f.write(reinterpret_cast<const char*>(data->data()), 65536);
  }
  const std::string cmd = std::string(Convert()) + " " + dstPath + " " + srcPath + " -compose " + compose +
                          " -composite -depth 8 " + outPath;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(outPath, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (magic != "P5" || w != 256 || h != 256 || maxval != 255) return {};
  std::vector<uint8_t> out(65536);
  f.read(reinterpret_cast<char*>(out.data()), 65536);
  return f ? out : std::vector<uint8_t>{};
}

TEST(ImageMagickOracle, LinearModesAndPinLightAtFullCoverage) {
  KELVANE_REQUIRE_TOOL(HaveConvert(), "ImageMagick");
  const struct {
    const char* compose;
    LayerBlendProc proc;
    int tolerance;
  } modes[] = {{"LinearBurn", blendmodes::linearburn, 1},
               {"LinearDodge", blendmodes::lineardodge, 1},
               {"LinearLight", blendmodes::linearlight, 1},
               {"PinLight", blendmodes::pinlight, 2}};
  for (const auto& mode : modes) {
    const auto peer = ImageMagickGrid(mode.compose);
    ASSERT_EQ(peer.size(), 65536u) << mode.compose;
    const int worst = MaxDiff(KernelGrid(mode.proc, 255, false), peer);
    std::printf("  %-11s largest difference to ImageMagick: %d\n", mode.compose, worst);
    EXPECT_LE(worst, mode.tolerance) << mode.compose;
  }
}

}  // namespace
