// Display conversions of engines that carry a colour transform made the way
// the module makes one (an embedded profile matched to the system profile).
// The expected colours come from LittleCMS's transicc run on the same two
// profile files; without a working transform the display falls back to its
// own conversions (values worked out by hand), never to the buffer's former
// contents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "colour/ColorSyncCMM.h"
#include "colour/ColorTransforms.h"
#include "colour/engine/ColorSyncMatching.h"
#include "common/OutsideTools.h"
#include "display/DisplayConversions.h"
#include "display/DisplayTestSupport.h"
#include "toolbox/testing.h"

using namespace displaytest;

namespace {

const std::string kProfiles = "/usr/share/color/icc";
const std::string kCMYKProfile = kProfiles + "/ghostscript/default_cmyk.icc";
const std::string kLabProfile = kProfiles + "/ghostscript/lab.icc";
const std::string kSystemProfile = kProfiles + "/sRGB.icc";

// The engine's 8-bit table route (a sampled grid, interpolated) against
// LittleCMS's floating-point conversion: each channel within 4 of the
// rounded reference (under 2 %).  Grid interpolation is least exact where
// the display's gamut edge crosses a cell, which is where the CMYK
// primaries lie.
constexpr int kTolerance = 4;

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TransformConversionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // The system profile and the defaults come from the same folder that
    // the reference conversion reads.
    tbtest::SetColorProfileRoot(kProfiles);
    InstallColourManagement();
  }
  void TearDown() override {
    tbtest::SetColorProfileRoot("");
    InstallEngineMatching();
    tbtest::Reset();
  }

  // A transform from the profile file to the system profile, as the module
  // makes it for a chosen or embedded profile; owned by the engine.
  static void GiveTransform(CPixelEngine& engine, const std::string& path, PixelMode mode) {
    const std::vector<char> bytes = ReadAll(path);
    ASSERT_FALSE(bytes.empty()) << path;
    auto* t = new ColorSyncCMM(bytes.data(), SInt32(bytes.size()), mode);
    ASSERT_TRUE(engine.SetCMM(t));
  }

  // transicc's floating-point output for each input line, rounded.
  static std::vector<UInt32> Reference(const std::string& inProfile, const std::vector<std::string>& lines) {
    std::ostringstream cmd;
    cmd << "printf '";
    for (const std::string& l : lines) cmd << l << "\\n";
    cmd << "' | transicc -n -t 0 -i " << inProfile << " -o " << kSystemProfile << " 2>/dev/null";
    int status = 0;
    const std::string out = testsupport::RunCapture(cmd.str(), &status);
    EXPECT_EQ(status, 0) << cmd.str();
    // Every line of numbers is one answer; the banner has no numbers first.
    std::vector<UInt32> answers;
    std::istringstream text(out);
    std::string line;
    while (std::getline(text, line)) {
      double r, g, b;
      if (std::sscanf(line.c_str(), " %lf %lf %lf", &r, &g, &b) != 3) continue;
      auto q = [](double v) { return UInt32(std::lround(std::min(255.0, std::max(0.0, v)))); };
      answers.push_back(RGB(q(r), q(g), q(b)));
    }
    EXPECT_EQ(answers.size(), lines.size()) << out;
    return answers;
  }

  static bool Near(UInt32 got, UInt32 want) {
    for (int shift : {16, 8, 0}) {
      const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
      if (d > kTolerance || d < -kTolerance) return false;
    }
    return true;
  }
};

struct Inks {
  unsigned char c, m, y, k;
};

// Ink amounts of a few colours: the thumbnail's light blue, primaries, a
// rich dark and paper white.
const Inks kInks[] = {
    {0x69, 0x25, 0x00, 0x00}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0},
    {0, 0, 0, 255},           {40, 120, 200, 30}, {0, 0, 0, 0}, {200, 180, 170, 220},
};

std::vector<std::string> InkLines() {
  std::vector<std::string> lines;
  char text[96];
  for (const Inks& i : kInks) {
    std::snprintf(text, sizeof text, "%.6f %.6f %.6f %.6f", i.c * 100.0 / 255.0, i.m * 100.0 / 255.0,
                  i.y * 100.0 / 255.0, i.k * 100.0 / 255.0);
    lines.push_back(text);
  }
  return lines;
}

TEST_F(TransformConversionsTest, CMYKShowsWhatLittleCMSGivesForTheSameProfiles) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("transicc"), "transicc (liblcms2-utils)");
  const std::vector<UInt32> expected = Reference(kCMYKProfile, InkLines());
  ASSERT_EQ(expected.size(), std::size(kInks));
  const SInt32 n = SInt32(std::size(kInks));
  for (SInt32 depth : {1, 2}) {
    TestEngine engine(Planar(kImageModeCMYKColor, 4, n, 1, depth));
    GiveTransform(engine, kCMYKProfile, kImageModeCMYKColor);
    ASSERT_TRUE(engine.GetCMM()->Valid());
    // Stored as ink amounts and stored inverted (as the page items keep them).
    for (bool whiteIsZero : {true, false}) {
      SPixelInfo s = Planar(kImageModeCMYKColor, 4, n, 1, depth);
      s.whiteIsZero = whiteIsZero;
      auto tile = MakeTile(s);
      for (SInt32 x = 0; x < n; ++x) {
        const unsigned char inks[4] = {kInks[x].c, kInks[x].m, kInks[x].y, kInks[x].k};
        for (SInt32 p = 0; p < 4; ++p) {
          const unsigned char v = whiteIsZero ? inks[p] : 255 - inks[p];
          if (depth == 1) Set8(*tile, x, 0, p, v);
          else Set16(*tile, x, 0, p, UInt16(v * 257));
        }
      }
      DisplayBuffer out(n, 1);
      display::PrepareCMYKPixMap(engine, out.data(), tile.get(), 0xF0000000u, 0);
      for (SInt32 x = 0; x < n; ++x)
        EXPECT_PRED2(Near, out.rgb(x, 0), expected[size_t(x)])
            << std::hex << "pixel " << x << " got " << out.rgb(x, 0) << " want " << expected[size_t(x)]
            << " depth " << depth << " whiteIsZero " << whiteIsZero;
    }
  }
}

TEST_F(TransformConversionsTest, LabShowsWhatLittleCMSGivesForTheSameProfiles) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("transicc"), "transicc (liblcms2-utils)");
  // 8-bit ICC Lab: L = byte x 100 / 255, a and b = byte - 128.
  // Neutrals and colours inside the display's gamut (LittleCMS clips none
  // of their channels), from weak to strong chroma.
  const unsigned char samples[][3] = {{255, 128, 128}, {0, 128, 128},   {128, 128, 128}, {140, 200, 90},
                                      {128, 148, 128}, {128, 128, 148}, {128, 108, 128}, {128, 128, 108},
                                      {128, 168, 108}, {200, 110, 160}, {90, 140, 100}};
  std::vector<std::string> lines;
  char text[96];
  for (const auto& s : samples) {
    std::snprintf(text, sizeof text, "%.6f %d %d", s[0] * 100.0 / 255.0, int(s[1]) - 128, int(s[2]) - 128);
    lines.push_back(text);
  }
  const std::vector<UInt32> expected = Reference(kLabProfile, lines);
  const SInt32 n = SInt32(std::size(samples));
  ASSERT_EQ(expected.size(), size_t(n));
  TestEngine engine(Planar(kImageModeLabColor, 3, n, 1));
  GiveTransform(engine, kLabProfile, kImageModeLabColor);
  ASSERT_TRUE(engine.GetCMM()->Valid());
  auto tile = MakeTile(Planar(kImageModeLabColor, 3, n, 1));
  for (SInt32 x = 0; x < n; ++x)
    for (SInt32 p = 0; p < 3; ++p) Set8(*tile, x, 0, p, samples[x][p]);
  DisplayBuffer out(n, 1);
  display::PrepareLABPixMap(engine, out.data(), tile.get(), 0xE0000000u, 0);
  for (SInt32 x = 0; x < n; ++x)
    EXPECT_PRED2(Near, out.rgb(x, 0), expected[size_t(x)])
        << std::hex << "pixel " << x << " got " << out.rgb(x, 0) << " want " << expected[size_t(x)];
}

// Without a matching engine the module's transform has no colour world: it
// still carries its profile but cannot convert.  The display then shows the
// built-in conversions instead of the bytes the buffer held (0xAB here).
TEST_F(TransformConversionsTest, ATransformThatCannotConvertFallsBackToTheBuiltInConversions) {
  RemoveEngineMatching();
  {
    TestEngine engine(Planar(kImageModeCMYKColor, 4, 2, 1));
    GiveTransform(engine, kCMYKProfile, kImageModeCMYKColor);
    ASSERT_FALSE(engine.GetCMM()->Valid());
    SPixelInfo s = Planar(kImageModeCMYKColor, 4, 2, 1);
    s.whiteIsZero = false;  // stored inverted
    auto tile = MakeTile(s);
    for (SInt32 p = 0; p < 4; ++p) Set8(*tile, 0, 0, p, 255);  // no ink
    Set8(*tile, 1, 0, 0, 0);                                   // full cyan
    for (SInt32 p = 1; p < 4; ++p) Set8(*tile, 1, 0, p, 255);
    DisplayBuffer out(2, 1);
    display::PrepareCMYKPixMap(engine, out.data(), tile.get(), 0xF0000000u, 0);
    EXPECT_EQ(out.rgb(0, 0), RGB(255, 255, 255));
    // The ink model of full cyan: A = 56950 x 255 >> 16 = 221, B = 23396 x
    // 255 >> 16 = 91, C = 5636 x 255 >> 16 = 21.
    EXPECT_EQ(out.rgb(1, 0), RGB(34, 164, 234));
  }
  {
    TestEngine engine(Planar(kImageModeRGB48, 3, 1, 1, 2));
    GiveTransform(engine, kSystemProfile, kImageModeRGB48);
    ASSERT_FALSE(engine.GetCMM()->Valid());
    auto tile = MakeTile(Planar(kImageModeRGB48, 3, 1, 1, 2));
    Set16(*tile, 0, 0, 0, 0x12AB);
    Set16(*tile, 0, 0, 1, 0x3400);
    Set16(*tile, 0, 0, 2, 0xFFFF);
    DisplayBuffer out(1, 1);
    display::PrepareRGB48PixMap(engine, out.data(), 4, 4, tile.get(), 0xE0000000u);
    EXPECT_EQ(out.rgb(0, 0), RGB(0x12, 0x34, 0xFF));
  }
  {
    // A neutral black Lab pixel shows black, whatever the buffer held.
    TestEngine engine(Planar(kImageModeLabColor, 3, 1, 1));
    GiveTransform(engine, kLabProfile, kImageModeLabColor);
    ASSERT_FALSE(engine.GetCMM()->Valid());
    auto tile = MakeTile(Planar(kImageModeLabColor, 3, 1, 1));
    Set8(*tile, 0, 0, 1, 128);
    Set8(*tile, 0, 0, 2, 128);
    DisplayBuffer out(1, 1);
    display::PrepareLABPixMap(engine, out.data(), tile.get(), 0xE0000000u, 0);
    EXPECT_EQ(out.rgb(0, 0), RGB(0, 0, 0));
  }
}

}  // namespace
