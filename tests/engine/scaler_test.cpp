// The image scalers: the fixed 16.16 weights (positive lobes of the
// Mitchell cubic, no half-pixel offset, at most 16 taps, the largest tap
// taking the excess), the planar and ARGB passes and the tile scaler.
// Expected weights are worked out here from the filter's definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "EngineTestSupport.h"
#include "foundation/TInterfacePtr.h"
#include "pixels/CImageScaler.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace scaler_test {

namespace {

// A scaler whose tables tests can read.
class OpenScaler : public CImageScaler {
public:
  // The tables are built during construction, so a test can read contributions at once. A size
  // that Initialise refuses would throw from here, which is why the failure test uses CImageScaler
  // directly.
  OpenScaler(double xs, double ys, SInt32 dw, SInt32 dh, SInt32 sw, SInt32 sh, const unsigned char* curve = nullptr)
      : CImageScaler(xs, ys, 8, dw, dh, sw, sh, curve) {
    Initialise();
  }
};

// One source sample's share of a destination pixel. The weight is 16.16 fixed point, so 65536
// stands for 1.
struct Tap {
  int index;
  int weight;
};

// The taps of destination d on one axis, from the filter as defined: six
// times the Mitchell cubic at |x|, positions d / s, reach 2 / s when
// reducing, only positive values, first 16 taps, weights truncated to 16.16
// and the largest tap reduced by the excess of the exact total over 1.
std::vector<Tap> Expected(int d, double s, int length, int* candidates = nullptr) {
  auto k = [](double x) {
    x = std::fabs(x);
    // The scaler's constants as written (close to 16 / 3, 7 / 3 and 32 / 3;
    // they leave a sliver of positive kernel just below 2).
    if (x < 1) return 7 * x * x * x - 12 * x * x + 5.333333333333;
    // This piece equals -7/3 (x - 2)^2 (x - 8/7) up to rounding, so it is positive only to about
    // 1.143 and the taps end well inside the reach of 2.
    if (x < 2) return -2.3333333333 * x * x * x + 12 * x * x - 20 * x + 10.666666666666;
    return 0.0;
  };
  const bool reduce = s <= 1;
  // For d = 3 and s = 0.5 the centre is 6 and the reach 4, so e runs from 2 to 10, but only 4 to 8
  // have a positive kernel.
  const double c = d / s, reach = reduce ? 2 / s : 2;
  std::vector<Tap> taps;
  double total = 0;
  int positive = 0;
  size_t largest = 0;
  for (int e = int(std::ceil(c - reach)); e <= int(std::floor(c + reach)); ++e) {
    const double x = reduce ? (c - e) * s : c - e;
    if (std::fabs(x) >= 2 || k(x) <= 0) continue;
    ++positive;
    // Counting goes on past the sixteenth tap so that candidates reports every positive position,
    // while total covers just the taps that are kept.
    if (taps.size() == 16) continue;
    const double w = k(x) * (reduce ? s / 6 : 1.0 / 6);
    // Positions outside the image are clamped and not dropped, so at an edge several taps can
    // share one index. At scale 0.5, destination 0 has three taps on index 0.
    taps.push_back({std::min(std::max(e, 0), length - 1), int(w * 65536)});
    // The strict comparison leaves the first of equal weights as the largest, which decides the
    // tap that takes the correction below.
    if (taps.back().weight > taps[largest].weight) largest = taps.size() - 1;
    total += w;
  }
  // The list cannot be empty here, because some source position lies within half a pixel of the
  // centre. If total is under 1 the excess is negative and the tap grows.
  taps[largest].weight -= int((total - 1) * 65536);
  if (candidates) *candidates = positive;
  return taps;
}

std::vector<Tap> Actual(const ScalerContribution* c) {
  std::vector<Tap> taps;
  for (int i = 0; i < c->count; ++i) taps.push_back({c->index[i], c->weight[i]});
  return taps;
}

// The size assertion returns from this helper before a shorter list could be overrun. Weights may
// differ by one unit because floating-point error can tip the truncation either way.
void ExpectTaps(const std::vector<Tap>& expected, const std::vector<Tap>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].index, actual[i].index) << i;
    EXPECT_NEAR(expected[i].weight, actual[i].weight, 1) << i;
  }
}

class ScalerTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(ScalerTest, HalfAndDoubleScaleWeightsAreTheFilterOwn) {
  OpenScaler half(0.5, 0.5, 10, 10, 20, 20);
  const std::vector<Tap> h = Actual(half.ColumnContribution(3));
  ASSERT_EQ(5u, h.size());
  // The centre tap starts at 29127. The five exact weights add up to about 1.03472, an excess of
  // 2275 units, which leaves 26852.
  const int hi[5] = {4, 5, 6, 7, 8}, hw[5] = {1820, 17521, 26852, 17521, 1820};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(hi[i], h[size_t(i)].index);
    EXPECT_EQ(hw[i], h[size_t(i)].weight);
  }
  // Destination 3 lies at 1.5, half a pixel from sources 1 and 2. Both weigh 35043, and the first
  // of the tie gives up the excess of 4551, leaving 30492.
  OpenScaler twice(2.0, 2.0, 20, 20, 10, 10);
  const std::vector<Tap> t = Actual(twice.RowContribution(3));
  ASSERT_EQ(2u, t.size());
  EXPECT_EQ(1, t[0].index);
  EXPECT_EQ(30492, t[0].weight);
  EXPECT_EQ(2, t[1].index);
  EXPECT_EQ(35043, t[1].weight);
}

TEST_F(ScalerTest, EveryRecordMatchesTheFilterAndSumsToOne) {
  for (double s : {0.128, 0.25, 0.3, 0.5, 0.77, 1.0, 1.5, 2.0, 3.3}) {
    SCOPED_TRACE(s);
    const int length = 37, out = int(length * s);
    OpenScaler scaler(s, s, out, out, length, length);
    for (int d = 0; d < out; ++d) {
      SCOPED_TRACE(d);
      const ScalerContribution* c = scaler.ColumnContribution(d);
      ExpectTaps(Expected(d, s, length), Actual(c));
      int sum = 0;
      for (int i = 0; i < c->count; ++i) {
        EXPECT_GE(c->weight[i], 0);
        EXPECT_GE(c->index[i], 0);
        EXPECT_LT(c->index[i], length);
        sum += c->weight[i];
      }
      // Truncation loses less than one unit per tap, so with at most 16 taps the sum stays within
      // about 16 of 65536.
      EXPECT_NEAR(65536, sum, 16);
      // Entries past count must hold zero weight, so a loop over all 16 slots would give the same
      // sum.
      for (int i = c->count; i < 16; ++i) EXPECT_EQ(0, c->weight[i]);
    }
  }
}

TEST_F(ScalerTest, StrongReductionStopsAtSixteenTapsLeavingTheRightmostOut) {
  // The centre is 46.875 and the positive taps run from 38 to 55, 18 in all. Keeping the first 16
  // ends the list at 53.
  OpenScaler scaler(0.128, 0.128, 12, 12, 100, 100);
  int candidates = 0;
  const std::vector<Tap> expected = Expected(6, 0.128, 100, &candidates);
  ASSERT_GT(candidates, 16);
  const ScalerContribution* c = scaler.ColumnContribution(6);
  EXPECT_EQ(16, c->count);
  // The taps are the leftmost positive ones: the last kept index lies left
  // of the centre's mirror of the first.
  const double centre = 6 / 0.128;
  // With these numbers the right side reaches 6.125 and the left 8.875. Dropping taps evenly from
  // both ends would fail here.
  EXPECT_LT(c->index[15] - centre, centre - c->index[0]);
  ExpectTaps(expected, Actual(c));
}

TEST_F(ScalerTest, FlatImagesStayFlatAndEdgesRepeat) {
  for (double s : {0.3, 0.5, 2.0}) {
    const int w = 23, h = 17, ow = int(w * s), oh = int(h * s);
    OpenScaler scaler(s, s, ow, oh, w, h);
    std::vector<unsigned char> src(size_t(w * h), 173), mid(size_t(ow * h)), out(size_t(ow * oh));
    // The horizontal pass narrows the rows but keeps all h of them, so the intermediate has a row
    // step of ow and a plane step of ow * h, which the vertical pass must be given as its source
    // steps.
    scaler.xscalelines(src.data(), mid.data(), ow, h, w, w * h, ow, ow * h, 1);
    scaler.yscalelines(mid.data(), out.data(), ow, oh, ow, ow * h, ow, ow * oh, 1);
    for (unsigned char v : out) EXPECT_NEAR(173, v, 1) << s;
  }
}

TEST_F(ScalerTest, PlanarPassesAreTheWeightedSums) {
  // Two planes, a table on the horizontal pass only.
  const int w = 31, h = 9, ow = 15, oh = 20;
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(255 - i / 2);
  // The width shrinks from 31 to 15 while the height grows from 9 to 20, so one scaler exercises
  // both the reducing and the enlarging weights.
  OpenScaler scaler(ow / double(w), oh / double(h), ow, oh, w, h, table);
  std::mt19937 rng(7);
  std::vector<unsigned char> src(size_t(2 * w * h));
  for (auto& v : src) v = static_cast<unsigned char>(rng());
  std::vector<unsigned char> mid(size_t(2 * ow * h)), out(size_t(2 * ow * oh));
  scaler.xscalelines(src.data(), mid.data(), ow, h, w, w * h, ow, ow * h, 2);
  scaler.yscalelines(mid.data(), out.data(), ow, oh, ow, ow * h, ow, ow * oh, 2);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < ow; ++x) {
        int sum = 0;
        // The table is applied to each source sample before weighting. The weights come from the
        // scaler itself, so this checks the pass's arithmetic exactly, apart from whether the
        // weights are right.
        for (const Tap& t : Actual(scaler.ColumnContribution(x))) sum += table[src[size_t(p * w * h + y * w + t.index)]] * t.weight;
        // Adding 32768, half of 65536, rounds to nearest before the shift, and the result is
        // capped at 255.
        ASSERT_EQ(std::min(255, (sum + 32768) >> 16), mid[size_t(p * ow * h + y * ow + x)]);
      }
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        int sum = 0;
        // The samples of mid enter as they are; looking them up again would apply the table twice.
        for (const Tap& t : Actual(scaler.RowContribution(y))) sum += mid[size_t(p * ow * h + t.index * ow + x)] * t.weight;
        ASSERT_EQ(std::min(255, (sum + 32768) >> 16), out[size_t(p * ow * oh + y * ow + x)]);
      }
}

TEST_F(ScalerTest, ArgbPassesFilterColourAndZeroAlpha) {
  const int w = 12, h = 6, ow = 6, oh = 3;
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = 0;  // would blacken everything if applied
  // No Initialise call follows, so the factory has to return a scaler whose passes can run
  // straight away.
  TInterfacePtr<IImageScaler> scaler(IImageScaler::NewImageScaler(0.5, 0.5, 8, ow, oh, w, h, table));
  std::vector<UInt32> src(size_t(w * h)), mid(size_t(ow * h)), out(size_t(ow * oh));
  for (int i = 0; i < w * h; ++i) {
    // Pixels are written and read byte by byte in memory order, so the test does not depend on the
    // byte order of UInt32.
    unsigned char* b = reinterpret_cast<unsigned char*>(&src[size_t(i)]);
    b[0] = 0xFF;
    b[1] = 200;
    b[2] = 100;
    b[3] = 7;
  }
  // Row steps are in bytes here, hence the factor of 4, although the buffers are arrays of UInt32.
  scaler->argbxscalelines(src.data(), mid.data(), ow, h, w * 4, ow * 4);
  scaler->argbyscalelines(mid.data(), out.data(), ow, oh, ow * 4, ow * 4);
  for (UInt32 px : out) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&px);
    EXPECT_EQ(0, b[0]);
    EXPECT_NEAR(200, b[1], 1);
    EXPECT_NEAR(100, b[2], 1);
    EXPECT_NEAR(7, b[3], 1);
  }
}

TEST_F(ScalerTest, BadSizesAndFailedTablesThrow) {
  // A width of 0 is accepted by the constructor and refused only by Initialise.
  CImageScaler none(0.5, 0.5, 8, 0, 4, 8, 8, nullptr);
  EXPECT_THROW(none.Initialise(), CException);
  CImageScaler fine(0.5, 0.5, 8, 4, 4, 8, 8, nullptr);
  // The failure is armed after both scalers exist, so it strikes in Initialise; afterwards no
  // weights may be reported.
  tbtest::FailNthAllocation(1);
  EXPECT_THROW(fine.Initialise(), CException);
  EXPECT_FALSE(fine.HasWeights());
}

TEST_F(ScalerTest, ScaleTileScalesPlanesAndOpacityMap) {
  for (bool withMap : {false, true}) {
    SCOPED_TRACE(withMap);
    CTile tile(enginetest::PlanarInfo(kImageModeRGBColor, 3, 40, 20), nullptr);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 20; ++y) std::memset(tile.buffer() + p * tile.planeBytes() + y * tile.rowBytes(), 60 + 40 * p, 40);
    if (withMap) std::memset(tile.makeOpacityMap(true), 255, tile.getOpacityMapSize());
    // The two scales differ, so swapped axes would show: 40 x 0.5 gives a width of 20 and 20 x
    // 0.25 a height of 5.
    TileScaler scaler(0.5, 0.25, &tile);
    std::unique_ptr<CTile> out = scaler.ScaleTile();
    EXPECT_EQ(20, out->width());
    EXPECT_EQ(5, out->height());
    // Output rows are padded to a multiple of 16 bytes, so 20 pixels need at least 32, and samples
    // must be addressed through rowBytes, not width.
    EXPECT_EQ(0, out->rowBytes() % 16);
    EXPECT_EQ(out->rowBytes() * 5, out->planeBytes());
    EXPECT_EQ(withMap, out->constOpacityMap() != nullptr);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_NEAR(60 + 40 * p, out->buffer()[p * out->planeBytes() + y * out->rowBytes() + x], 1);
    if (withMap) {
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_NEAR(255, out->constOpacityMap()[y * out->getOpacityMapRowbytes() + x], 1);
    }
  }
}

}  // namespace

}  // namespace scaler_test
