// The inverse colour map and the median-cut quantiser, judged by a numpy
// script written from their description (quantise_ref.py) and by cases
// worked by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "colour/ColorDithers.h"
#include "common/OutsideTools.h"

namespace quantise_test {

namespace {

using Bytes = std::vector<unsigned char>;

bool HaveNumpy() {
  const std::string py = testsupport::SystemPython();
  if (py.empty()) return false;
  int status = 0;
  testsupport::RunCapture(py + " -c 'import numpy' 2>/dev/null", &status);
  return status == 0;
}

std::string TempName(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
  const int fd = mkstemp(pattern.data());
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  return pattern;
}

// Runs the judge with `args` around an input file of `input`; answers its output file's bytes.
Bytes Judge(const std::string& mode, const std::string& extra, const Bytes& input) {
  const std::string in = TempName("quant_in"), out = TempName("quant_out");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
  const std::string cmd = testsupport::SystemPython() + " " + KELVANE_QUANTISE_SCRIPT + " " + mode + " " + extra +
                          (extra.empty() ? "" : " ") + in + " " + out;
  int status = 0;
  testsupport::RunCapture(cmd, &status);
  EXPECT_EQ(0, status) << cmd;
  std::ifstream result(out, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  std::remove(in.c_str());
  std::remove(out.c_str());
  return bytes;
}

// A histogram of smooth, clustered colours (three blobs) and some noise.
std::vector<UInt16> Histogram(UInt32 seed, SInt32 pixels) {
  std::vector<UInt16> h(32768, 0);
  std::mt19937 rng(seed);
  std::normal_distribution<double> spread(0.0, 3.0);
  const SInt32 centres[3][3] = {{5, 20, 28}, {25, 8, 4}, {15, 15, 15}};
  for (SInt32 i = 0; i < pixels; ++i) {
    const SInt32* c = centres[rng() % 3];
    SInt32 v[3];
    for (SInt32 a = 0; a < 3; ++a) v[a] = std::clamp(SInt32(c[a] + spread(rng)), 0, 31);
    if (rng() % 10 == 0)
      for (SInt32& x : v) x = SInt32(rng() % 32);
    UInt16& slot = h[size_t(v[0] | (v[1] << 5) | (v[2] << 10))];
    if (slot < 65535) ++slot;
  }
  return h;
}

}  // namespace

TEST(InverseColorMap, NearestEntryOfEveryCellByHand) {
  // A palette of black, white and pure red, the rest copies of black:
  // cell (0, 0, 0) centre (16, 16, 16) is nearest black (entry 0, the first
  // of the copies); cell (7, 7, 7) white; cell (7, 0, 0) centre (240, 16, 16)
  // red.
  unsigned char r[256] = {}, g[256] = {}, b[256] = {};
  r[1] = g[1] = b[1] = 255;
  r[2] = 255;
  const InverseColorMap map(r, g, b);
  EXPECT_EQ(0, map.Map()[0]);
  EXPECT_EQ(1, map.Map()[511]);
  EXPECT_EQ(2, map.Map()[7 * 64]);
  EXPECT_EQ(2, map.Lookup(250, 10, 20));
  EXPECT_EQ(1, map.Lookup(200, 200, 200));
}

TEST(InverseColorMap, EqualsTheNumpyJudge) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  std::mt19937 rng(7);
  for (SInt32 round = 0; round < 3; ++round) {
    Bytes pal(768);
    for (auto& v : pal) v = static_cast<unsigned char>(rng());
    if (round == 1) {
      // The system palette, whose entries repeat levels (ties decided by order).
      const auto* clut = MacSystemClutDither::SystemClut();
      for (SInt32 i = 0; i < 256; ++i)
        for (SInt32 a = 0; a < 3; ++a) pal[size_t(a * 256 + i)] = clut[i][a];
    }
    const InverseColorMap map(pal.data(), pal.data() + 256, pal.data() + 512);
    const Bytes expected = Judge("icm", "", pal);
    ASSERT_EQ(512u, expected.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), map.Map(), 512)) << "round " << round;
  }
}

TEST(MedianCut, OneColourMapsEveryCodeToZero) {
  // Two codes: red 8 (code 1, count 3) and blue 16 (code 2 << 10, count 1):
  // the one box's mean is (6, 0, 4) — 24 / 4 and 16 / 4 — and both codes map to 0.
  std::vector<UInt16> h(32768, 0);
  h[1] = 3;
  h[2 << 10] = 1;
  unsigned char palette[4][3] = {};
  MedianCut cut;
  EXPECT_EQ(1, cut.Process(h.data(), palette, 1));
  EXPECT_EQ(6, palette[0][0]);
  EXPECT_EQ(0, palette[0][1]);
  EXPECT_EQ(4, palette[0][2]);
  EXPECT_EQ(0, h[1]);
  EXPECT_EQ(0, h[2 << 10]);
  // A maximum below 1 makes one colour too.
  h[1] = 3;
  h[2 << 10] = 1;
  EXPECT_EQ(1, cut.Process(h.data(), palette, 0));
  EXPECT_EQ(6, palette[0][0]);
}

TEST(MedianCut, EmptyHistogramAnswersNoColour) {
  std::vector<UInt16> h(32768, 0);
  unsigned char palette[1][3] = {{9, 9, 9}};
  MedianCut cut;
  EXPECT_EQ(0, cut.Process(h.data(), palette, 16));
  EXPECT_EQ(9, palette[0][0]);
}

TEST(MedianCut, TwoCodesSplitIntoTwoExactColours) {
  // Codes green 31 (0x3E0) and red 31 (0x1F), counts 5 and 7: the green axis
  // and the red axis are both 248 long and blue 0, so green is cut; each box
  // holds one code and its colour exactly.
  std::vector<UInt16> h(32768, 0);
  h[0x3E0] = 5;
  h[0x1F] = 7;
  unsigned char palette[8][3] = {};
  MedianCut cut;
  ASSERT_EQ(2, cut.Process(h.data(), palette, 8));
  // Sorted by green: red (green 0) first.
  EXPECT_EQ(248, palette[0][0]);
  EXPECT_EQ(0, palette[0][1]);
  EXPECT_EQ(0, palette[1][0]);
  EXPECT_EQ(248, palette[1][1]);
  EXPECT_EQ(0, h[0x1F]);
  EXPECT_EQ(1, h[0x3E0]);
}

TEST(MedianCut, EqualsTheNumpyJudge) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  struct Case {
    UInt32 seed;
    SInt32 pixels, maximum;
  } cases[] = {{1, 20000, 16}, {2, 5000, 256}, {3, 300, 7}, {4, 50000, 2}};
  for (const Case& c : cases) {
    std::vector<UInt16> h = Histogram(c.seed, c.pixels);
    Bytes input(h.size() * 2);
    for (size_t i = 0; i < h.size(); ++i) input[2 * i] = UInt8(h[i]), input[2 * i + 1] = UInt8(h[i] >> 8);
    const Bytes expected = Judge("mc", std::to_string(c.maximum), input);
    ASSERT_GE(expected.size(), 4u);
    SInt32 n = 0;
    std::memcpy(&n, expected.data(), 4);
    std::vector<unsigned char> palette(size_t(c.maximum) * 3);
    MedianCut cut;
    const SInt32 answer = cut.Process(h.data(), reinterpret_cast<unsigned char(*)[3]>(palette.data()), c.maximum);
    ASSERT_EQ(n, answer) << "seed " << c.seed;
    ASSERT_EQ(size_t(4 + 3 * n + 65536), expected.size());
    EXPECT_EQ(0, std::memcmp(expected.data() + 4, palette.data(), size_t(3 * n))) << "seed " << c.seed;
    std::vector<UInt16> after(32768);
    for (size_t i = 0; i < after.size(); ++i)
      after[i] = UInt16(expected[4 + 3 * size_t(n) + 2 * i] | (expected[5 + 3 * size_t(n) + 2 * i] << 8));
    EXPECT_EQ(after, h) << "seed " << c.seed;
  }
}

}  // namespace quantise_test
