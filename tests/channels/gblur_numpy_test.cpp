// The Gaussian blur judged from outside: its kernels against values worked
// by hand, its passes byte for byte against a numpy clamp-to-edge
// convolution with the same integer kernel; and the table-driven symmetric
// convolution against sums worked by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "channels/ConvolutionFilter.h"
#include "channels/GBlur.h"
#include "common/OutsideTools.h"
#include "foundation/CRect.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Random(size_t n, UInt32 seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<unsigned char>(rng());
  return b;
}

bool HaveNumpy() {
  const std::string py = testsupport::SystemPython();
  if (py.empty()) return false;
  int status = 0;
  testsupport::RunCapture(py + " -c 'import numpy' 2>/dev/null", &status);
  return status == 0;
}

// The blur of `data` (h rows of rowBytes) by the numpy judge with the kernel
// of `blur`.
Bytes NumpyBlur(const Bytes& data, SInt32 w, SInt32 h, SInt32 rowBytes, const GBlur& blur) {
  char in[] = "/tmp/gblur_inXXXXXX";
  char out[] = "/tmp/gblur_outXXXXXX";
  const int fi = mkstemp(in);
  const int fo = mkstemp(out);
  EXPECT_TRUE(fi >= 0 && fo >= 0);
  if (fi >= 0) close(fi);
  if (fo >= 0) close(fo);
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  std::ostringstream cmd;
  cmd << testsupport::SystemPython() << " " << KELVANE_GBLUR_SCRIPT << " " << in << " " << out << " " << w << " "
      << h << " " << rowBytes << " " << blur.Shift();
  for (SInt32 m = 0; m < blur.TapCount(); ++m) cmd << " " << blur.Weight(m);
  int status = 0;
  testsupport::RunCapture(cmd.str(), &status);
  EXPECT_EQ(0, status) << cmd.str();
  std::ifstream result(out, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  std::remove(in);
  std::remove(out);
  return bytes;
}

TEST(GBlurKernels, TheExampleRadii) {
  struct Case {
    double radius;
    SInt32 taps, shift;
    std::vector<UInt16> weights;
  };
  // Worked by hand from the kernel rules (peak 1 / sqrt(pi r^2) scaled by
  // 2^shift, outer weights rounded, the remainder in the centre).
  const Case cases[] = {
      {0.005, 1, 2, {4}},
      {0.5, 2, 8, {246, 5}},
      {1.0, 3, 8, {144, 53, 3}},
      {2.0, 6, 9, {146, 112, 53, 15, 3, 0}},
      {-2.0, 6, 9, {146, 112, 53, 15, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    GBlur blur(c.radius, CRect(0, 0, 1, 1), 1);
    ASSERT_TRUE(blur.ok());
    EXPECT_EQ(c.taps, blur.TapCount());
    EXPECT_EQ(c.shift, blur.Shift());
    for (size_t m = 0; m < c.weights.size(); ++m) EXPECT_EQ(c.weights[m], blur.Weight(SInt32(m))) << m;
  }
  GBlur wide(250.0, CRect(0, 0, 1, 1), 1);
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(560, wide.TapCount());
  EXPECT_EQ(16, wide.Shift());
  EXPECT_EQ(246, wide.Weight(0));
  EXPECT_EQ(148, wide.Weight(1));
  GBlur refused(0.004, CRect(0, 0, 1, 1), 1);
  EXPECT_EQ(GBlur::kKernelBadRadius, refused.KernelStatus());
  EXPECT_FALSE(refused.ok());
}

TEST(GBlurNumpy, PassesEqualTheClampToEdgeConvolution) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  struct Case {
    SInt32 w, h, rowBytes;
    double radius;
    bool constant;
  };
  const Case cases[] = {
      {1, 1, 1, 2.0, false},    {1, 23, 4, 1.0, false},  {29, 1, 32, 3.0, false}, {37, 26, 48, 2.0, false},
      {45, 33, 45, 14.14, false}, {8, 5, 16, 6.0, false}, {64, 40, 80, 0.5, false}, {30, 20, 32, 5.0, true},
      {130, 70, 144, 25.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " radius " << c.radius);
    Bytes data = Random(size_t(c.rowBytes) * size_t(c.h), UInt32(c.w * 131 + c.h));
    if (c.constant) {
      for (SInt32 y = 0; y < c.h; ++y)
        for (SInt32 x = 0; x < c.w; ++x) data[size_t(y * c.rowBytes + x)] = 173;
    }
    GBlur blur(c.radius, CRect(0, 0, c.h, c.w), c.rowBytes);
    ASSERT_TRUE(blur.ok());
    const Bytes expected = NumpyBlur(data, c.w, c.h, c.rowBytes, blur);
    EXPECT_EQ(GBlur::kBlurDone, blur.blur(data.data(), nullptr));
    // The whole buffers compare: the padding after each row is untouched.
    EXPECT_EQ(expected, data);
  }
}

TEST(SymmetricConvolution, TablesBiasAndSumsWorkedByHand) {
  // Coefficients 0.5 (centre), 0.25, -0.125, 0.0625: two groups.  The
  // centre is halved in its table (both sides add it); the negative one adds
  // 1024 x 0.125 = 128 to its lane and 2 x 128 to the bias.
  const double weights[] = {0.5, 0.25, -0.125, 0.0625};
  SymmetricConvolutionKernel k(weights, 4);
  EXPECT_EQ(2, k.Groups());
  EXPECT_EQ(5, k.Reach());
  EXPECT_EQ(256, k.Bias());
  // Entry 100 of group 0: lanes 100 x 0.25 (the halved centre) x 4 = 100,
  // 100 x 0.25 x 4 = 100, 128 - 100 x 0.125 x 4 = 78.
  EXPECT_EQ(100u | (100u << 10) | (78u << 20), k.Entry(0, 100));
  // Group 1: 100 x 0.0625 x 4 = 25 in lane 0, nothing else.
  EXPECT_EQ(25u, k.Entry(1, 100));

  // A constant line of 100: the sum is 4 x 100 x (0.5 + 2 x 0.25 - 2 x 0.125
  // + 2 x 0.0625) = 350, so each result is 350 >> 2 = 87.
  const Bytes line(11 + 10, 100);
  Bytes out(11, 0);
  k.Convolve(line.data(), 11, out.data(), 1);
  EXPECT_EQ(Bytes(11, 87), out);

  // One bright pixel: the result at distance d holds 4 x 255 x w(d) >> 2.
  Bytes spike(21, 0);
  spike[10] = 255;
  Bytes spikeOut(11, 0);
  k.Convolve(spike.data(), 11, spikeOut.data(), 1);
  // Centre: 2 x 510 / 2 = 510 -> 127; distance 1: 255 -> 63; distance 2:
  // 2 x 128 - 128 - (0 + ...) leaves the bias short by 128 -> negative -> 0;
  // distance 3: 64 -> 16.
  EXPECT_EQ((Bytes{0, 0, 16, 0, 63, 127, 63, 0, 16, 0, 0}), spikeOut);

  // A whole image keeps a constant value through both passes (100 -> 87 ->
  // 87 x 3.5 / 4 = 76).
  Bytes image(6 * 4, 100);
  k.Convolve(image.data(), 6, 4, 6);
  EXPECT_EQ(Bytes(6 * 4, 76), image);

  // Outside 1 ... 12 coefficients: no groups, nothing written.
  SymmetricConvolutionKernel none(weights, 0);
  EXPECT_EQ(0, none.Groups());
  Bytes untouched(5, 9);
  none.Convolve(line.data(), 5, untouched.data(), 1);
  EXPECT_EQ(Bytes(5, 9), untouched);
}

TEST(ConvolutionFilterStub, LeavesEveryByteAndGBlurOkFollowsBothStatuses) {
  ConvolutionFilter f(5);
  f.SetAll(3);
  for (SInt32 height : {0, 1, 7}) {
    Bytes data = Random(size_t(9) * 7, UInt32(height + 1));
    const Bytes before = data;
    f.Convolve(data.data(), 9, height, 8);
    EXPECT_EQ(before, data) << height;
  }
  EXPECT_FALSE(GBlur(0.004, CRect(0, 0, 2, 2), 2).ok());
  EXPECT_FALSE(GBlur(1.0, CRect(0, 1, 2, 2), 2).ok());
  EXPECT_TRUE(GBlur(1.0, CRect(0, 0, 2, 2), 2).ok());
}

}  // namespace
