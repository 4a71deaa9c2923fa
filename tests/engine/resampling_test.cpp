// Output resampling: the filters, the weight tables (sum 1, no negative
// weight, reach), the 8-bit and 16-bit passes and their rounding, the
// source area of a tile, the nearest-neighbour copy kernels, the
// alpha-plane copies, and whole planes resampled by the engine byte for
// byte against a numpy reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/OutputResampling.h"
#include "pixels/CTile.h"

namespace resampling_test {

using namespace outputresampling;

namespace {

TEST(Filters, ValuesAtTheirEdges) {
  EXPECT_EQ(0.0, box_filter(-0.5));
  EXPECT_EQ(1.0, box_filter(0.5));
  EXPECT_EQ(1.0, box_filter(0.0));
  EXPECT_EQ(0.0, box_filter(0.51));
  EXPECT_DOUBLE_EQ(2.0 / 3.0, B_spline_filter(0));
  EXPECT_DOUBLE_EQ(1.0 / 6.0, B_spline_filter(1));
  EXPECT_EQ(0.0, B_spline_filter(2));
  EXPECT_DOUBLE_EQ(8.0 / 9.0, Mitchell_filter(0));
  EXPECT_NEAR(1.0 / 18.0, Mitchell_filter(1), 1e-14);
  EXPECT_NEAR(1.0 / 18.0, Mitchell_filter(-1), 1e-14);
  EXPECT_EQ(0.0, Mitchell_filter(2));
  EXPECT_LT(Mitchell_filter(1.5), 0.0);  // the negative lobe
  FilterProc f = nullptr;
  double support = 0;
  SelectFilter(7, f, support);
  EXPECT_EQ(f, &box_filter);
  EXPECT_EQ(0.5, support);
  SelectFilter(1, f, support);
  EXPECT_EQ(f, &B_spline_filter);
  EXPECT_EQ(2.0, support);
  SelectFilter(0, f, support);
  EXPECT_EQ(f, &Mitchell_filter);
  EXPECT_EQ(2.0, support);
}

TEST(WeightTables, SumToOneWithoutNegativeWeights) {
  for (double s : {0.25, 0.5, 0.77, 1.0, 1.3, 2.0, 3.0}) {
    for (FilterProc f : {&Mitchell_filter, &B_spline_filter}) {
      const std::vector<pixelWeights> t = MakeWeightTable(40, 3, s, f, 2.0, 0, 60);
      for (const pixelWeights& w : t) {
        double sum = 0;
        ASSERT_GT(w.count(), 0);
        for (const pixelContribution& c : w.contributions) {
          EXPECT_GT(c.weight, 0.0) << s;
          EXPECT_GE(c.index, 0);
          EXPECT_LT(c.index, 60);
          sum += c.weight;
        }
        EXPECT_NEAR(1.0, sum, 1e-12) << s;
      }
    }
  }
}

TEST(WeightTables, CentresAndReach) {
  // Pixel centres lie at half-integers on both sides.  Enlarging by 3:
  // output 7's centre, 7.5, lies at 2.5 in the source: the centre of
  // source pixel 2 exactly.  Taps 1, 2, 3 (the Mitchell value at 2 is 0).
  const std::vector<pixelWeights> up = MakeWeightTable(1, 7, 3.0, Mitchell_filter, 2.0, 0, 100);
  ASSERT_EQ(3, up[0].count());
  EXPECT_EQ(1, up[0].contributions[0].index);
  EXPECT_EQ(2, up[0].contributions[1].index);
  EXPECT_EQ(3, up[0].contributions[2].index);
  EXPECT_NEAR(1.0 / 18.0, up[0].contributions[0].weight, 1e-12);
  EXPECT_NEAR(1.0 - 2.0 / 18.0, up[0].contributions[1].weight, 1e-12);
  // Enlarging by 2: output 0's centre, 0.5, lies at 0.25 in the source, a
  // quarter of a pixel before source pixel 0's centre (0.5): position
  // -0.25 counted in centres.  Source 0 weighs Mitchell(0.25), source 1
  // Mitchell(1.25), which is negative and left out; source -1 (Mitchell
  // 0.75) is the edge, source 0 again.
  const std::vector<pixelWeights> edge2 = MakeWeightTable(1, 0, 2.0, Mitchell_filter, 2.0, 0, 100);
  double onZero = 0;
  for (const pixelContribution& c : edge2[0].contributions) {
    EXPECT_EQ(0, c.index);
    onZero += c.weight;
  }
  EXPECT_NEAR(1.0, onZero, 1e-12);
  // Reducing by 0.5: output 10's centre, 10.5, lies at 21 in the source,
  // between source 20 and 21 (position 20.5 counted in centres); reach 4.
  // Source 19 and 22 lie 1.5 source pixels away (x = 0.75, positive),
  // 18 and 23 at x = 1.25 (the negative lobe): left out.  Source 19, 20
  // and 21 sum to less than 1, source 22 gets what is left.
  const std::vector<pixelWeights> down = MakeWeightTable(20, 0, 0.5, Mitchell_filter, 2.0, 0, 100);
  int lo = 1000, hi = -1;
  for (const pixelContribution& c : down[10].contributions) {
    lo = std::min(lo, c.index);
    hi = std::max(hi, c.index);
  }
  EXPECT_EQ(19, lo);
  EXPECT_EQ(22, hi);
  ASSERT_EQ(4, down[10].count());
  EXPECT_NEAR(Mitchell_filter(0.75) * 0.5, down[10].contributions[0].weight, 1e-12);
  EXPECT_NEAR(Mitchell_filter(0.25) * 0.5, down[10].contributions[2].weight, 1e-12);
  // Indices outside the span take its edges.
  const std::vector<pixelWeights> edge = MakeWeightTable(1, 0, 1.0, Mitchell_filter, 2.0, 5, 9);
  for (const pixelContribution& c : edge[0].contributions) EXPECT_EQ(0, c.index);
  const std::vector<pixelWeights> far = MakeWeightTable(1, 20, 1.0, Mitchell_filter, 2.0, 5, 9);
  for (const pixelContribution& c : far[0].contributions) EXPECT_EQ(3, c.index);
}

TEST(Passes, RoundingAndSingleSampleWeights) {
  struct Case {
    double weight;
    unsigned char value;
    int expected;
  };
  // Two contributions over samples 255 and 0: the sum is 255 * weight.
  const Case cases[] = {{254.5 / 255, 255, 255}, {254.4 / 255, 255, 254}, {254.6 / 255, 255, 255},
                        {10.5 / 255, 255, 11}, {10.49 / 255, 255, 10}};
  for (const Case& c : cases) {
    std::vector<pixelWeights> w(1);
    w[0].contributions = {{0, c.weight}, {1, 1 - c.weight}};
    const unsigned char src[2] = {c.value, 0};
    unsigned char out = 0;
    ScaleXDirection(w.data(), 1, 1, src, &out, 1, 2, 1);
    EXPECT_EQ(c.expected, out) << c.weight;
    unsigned char col[2] = {c.value, 0};
    ScaleYDirection(w.data(), &out, 1, 1, col, 1, 1, 1);
    EXPECT_EQ(c.expected, out) << c.weight;
  }
  // All the weight on one sample gives it back in every pass.
  std::vector<pixelWeights> one(1);
  one[0].contributions = {{1, 1.0}};
  for (int v : {0, 1, 127, 254, 255}) {
    const unsigned char src[3] = {9, static_cast<unsigned char>(v), 9};
    unsigned char out = 0;
    ScaleXDirection(one.data(), 1, 1, src, &out, 1, 3, 1);
    EXPECT_EQ(v, out);
    const UInt16 wide[3] = {0x0909, UInt16(v * 256 + 0x37), 0x0909};
    UInt16 out16 = 0;
    Scale16Bit(1, 1, reinterpret_cast<const unsigned char*>(wide), 6, reinterpret_cast<unsigned char*>(&out16), 2, 2,
               one.data());
    EXPECT_EQ(v * 256, out16);
    ScaleYDirection16(one.data(), reinterpret_cast<unsigned char*>(&out16), 1, 1,
                      reinterpret_cast<const unsigned char*>(wide), 2, 2, 2);
    EXPECT_EQ(v * 256 + 0x37, out16);  // the vertical 16-bit pass keeps all 16 bits
  }
  // 16-bit alpha sums are capped at 65535.
  std::vector<pixelWeights> over(1);
  over[0].contributions = {{0, 0.6}, {1, 0.6}};
  const UInt16 full[2] = {65535, 65535};
  UInt16 out16 = 0;
  ScaleXPlain(over.data(), 1, 1, reinterpret_cast<const unsigned char*>(full), 4,
              reinterpret_cast<unsigned char*>(&out16), 2, 2, 16);
  EXPECT_EQ(65535, out16);
}

TEST(SourceArea, ClampedAndNeverEmpty) {
  CRect area;
  CPoint origin;
  CalcSrcImageArea(0, 1.0, 1.0, CRect(0, 7, 4, 7), 20, 20, area, origin);
  EXPECT_EQ(7, area.left);
  EXPECT_EQ(8, area.right);
  CalcSrcImageArea(4, 0.5, 0.5, CRect(0, 0, 10, 10), 100, 30, area, origin);
  EXPECT_EQ(0, area.left);
  EXPECT_EQ(24, area.right);
  EXPECT_EQ(0, area.top);
  EXPECT_EQ(24, area.bottom);
  EXPECT_EQ(0, origin.y);  // 4 + (-4)
  CalcSrcImageArea(2, 2.0, 2.0, CRect(10, 10, 20, 21), 8, 8, area, origin);
  EXPECT_EQ(3, area.left);
  EXPECT_EQ(8, area.right);  // ceil(10.5 + 2) clamped to the width
  EXPECT_EQ(3, area.top);
  EXPECT_EQ(8, area.bottom);
  EXPECT_EQ(5, origin.x);
  EXPECT_EQ(5, origin.y);
  // Rectangles wholly beyond a side of a 4 x 4 image, margin 2: the area is
  // the image's nearest column or row, never a span ending before it starts.
  struct Beyond {
    CRect output;
    double scale;
    double top, left, bottom, right;
  };
  for (const Beyond& b : {Beyond{CRect(0, 20, 4, 24), 1.0, 0, 3, 4, 4},      // right: 18 .. 26
                          Beyond{CRect(0, -30, 4, -20), 1.0, 0, 0, 4, 1},    // left: -32 .. -18
                          Beyond{CRect(20, 0, 24, 4), 1.0, 3, 0, 4, 4},      // below: 18 .. 26
                          Beyond{CRect(-30, 0, -20, 4), 1.0, 0, 0, 1, 4},    // above: -32 .. -18
                          Beyond{CRect(12, 12, 14, 14), 2.0, 3, 3, 4, 4}}) {  // past the corner: 4 .. 9
    CalcSrcImageArea(2, b.scale, b.scale, b.output, 4, 4, area, origin);
    EXPECT_EQ(b.top, area.top);
    EXPECT_EQ(b.left, area.left);
    EXPECT_EQ(b.bottom, area.bottom);
    EXPECT_EQ(b.right, area.right);
  }
}

TEST(NearestNeighbour, ScaleOneCopiesAndHalfTakesEverySecond) {
  const int w = 8, h = 6;
  std::vector<unsigned char> src(size_t(3 * w * h)), op(size_t(w * h));
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7);
  for (size_t i = 0; i < op.size(); ++i) op[i] = static_cast<unsigned char>(255 - i);
  std::vector<unsigned char> dst(src.size()), dop(op.size());
  ScalePlanesWithOpacity(3, 0, w, h, src.data(), w, w * h, dst.data(), w, w * h, op.data(), w, dop.data(), w, 65536,
                         65536);
  EXPECT_EQ(src, dst);
  EXPECT_EQ(op, dop);
  std::vector<unsigned char> half(size_t(3 * 4 * 3)), hop(12);
  ScalePlanesWithOpacity(3, 0, 4, 3, src.data(), w, w * h, half.data(), 4, 12, op.data(), w, hop.data(), 4, 131072,
                         131072);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(src[size_t(p * w * h + 2 * y * w + 2 * x)], half[size_t(p * 12 + y * 4 + x)]);
        EXPECT_EQ(op[size_t(2 * y * w + 2 * x)], hop[size_t(y * 4 + x)]);
      }
}

TEST(AlphaCopies, DepthsAndRefusal) {
  const unsigned char src[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  unsigned char dst[12] = {};
  copyalphachannels(src, 3, 1, dst, 3, 1, 3, 2, 2, 8);
  EXPECT_EQ(0, std::memcmp(src, dst, 12));
  unsigned char none[12] = {};
  copyalphachannels(src, 3, 1, none, 3, 1, 3, 2, 0, 8);
  for (unsigned char b : none) EXPECT_EQ(0, b);
  const UInt16 wide[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
  UInt16 out[4] = {};
  copyalphachannels(reinterpret_cast<const unsigned char*>(wide), 4, 2, reinterpret_cast<unsigned char*>(out), 4, 2,
                    2, 2, 1, 16);
  EXPECT_EQ(0, std::memcmp(wide, out, 8));
  EXPECT_EQ("copyalphachannels:copyalphachannels-- don't support this depth for copying channels",
            enginetest::ThrownText([&] { copyalphachannels(src, 3, 1, dst, 3, 1, 3, 2, 1, 1); }));
}

// A whole plane resampled by the engine's output path, against numpy.
TEST(Resample, PlanesEqualNumpyReference) {
  const std::string python = enginetest::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  struct Case {
    int w, h;
    double sx, sy;
    int left, top, ow, oh;
  };
  const Case cases[] = {{64, 48, 0.5, 0.5, 0, 0, 32, 24},   {64, 48, 2.0, 2.0, 16, 8, 40, 30},
                        {50, 40, 0.5, 1.0, 5, 3, 20, 20},   {37, 29, 0.3, 0.7, 2, 4, 9, 12},
                        {30, 30, 1.5, 3.0, 0, 10, 45, 40}};
  std::mt19937 rng(11);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> image(size_t(c.w * c.h));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // Smooth ramps with noise and a hard edge.
        const int v = (x * 255 / c.w + y * 3) % 256 + int(rng() % 20) - 10 + (x > c.w / 2 ? 60 : 0);
        image[size_t(y * c.w + x)] = static_cast<unsigned char>(std::min(255, std::max(0, v)));
      }
    const std::string in = ::testing::TempDir() + "resample_in_" + std::to_string(n) + ".raw";
    const std::string out = ::testing::TempDir() + "resample_out_" + std::to_string(n) + ".raw";
    {
      std::ofstream f(in, std::ios::binary);
      f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    char args[256];
    std::snprintf(args, sizeof args, " %d %d %d %d %.17g %.17g %d %d", c.w, c.h, c.ow, c.oh, c.sx, c.sy, c.left, c.top);
    const std::string command =
        python + " " + KELVANE_ENGINE_TEST_DIR "/resample_reference.py " + in + " " + out + args;
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    std::ifstream f(out, std::ios::binary);
    std::vector<unsigned char> expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(size_t(c.ow * c.oh), expected.size());
    // The engine's own output of a grey image holding the plane.
    CImageEngine e;
    e.ChannelStore().Initialize();
    e.CPixelEngine::Initialize(enginetest::PlanarInfo(kImageModeGrayScale, 1, c.w, c.h), 0);
    auto* layer = new CImageLayer(&e, CRect(0, 0, c.h, c.w), kNormalBlend, false);
    e.AddLayer(layer, -1);
    e.SetCurrentLayer(layer->GetLayerID());
    ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel((*layer)[0], 0, c.w * c.h, image.data()));
    SPixelInfo t = enginetest::PlanarInfo(kImageModeGrayScale, 1, c.ow, c.oh);
    t.bounds = CRect(c.top, c.left, c.top + c.oh, c.left + c.ow);
    CTile tile(t, nullptr);
    e.OutputTile(tile, c.sx, c.sy);
    std::vector<unsigned char> actual(size_t(c.ow * c.oh));
    for (int y = 0; y < c.oh; ++y)
      for (int x = 0; x < c.ow; ++x) actual[size_t(y * c.ow + x)] = tile.buffer()[y * tile.rowBytes() + x];
    int differ = 0;
    for (size_t i = 0; i < actual.size(); ++i) differ += actual[i] != expected[i];
    EXPECT_EQ(0, differ);
    for (size_t i = 0; i < actual.size() && differ; ++i)
      if (actual[i] != expected[i]) {
        ADD_FAILURE() << "first difference at " << i % size_t(c.ow) << "," << i / size_t(c.ow) << ": "
                      << int(actual[i]) << " vs " << int(expected[i]);
        break;
      }
    std::remove(in.c_str());
    std::remove(out.c_str());
    ++n;
  }
}

}  // namespace

}  // namespace resampling_test
