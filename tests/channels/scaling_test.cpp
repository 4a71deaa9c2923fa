// Channel scaling against a plain reference resampler written here from the
// rules (weights per output sample, point sampling, 1-bit nearest pixel and
// majority), at 1, 8 and 16 bits, with the channel in memory, on disk, and
// without memory for the result; sizes, progress and the disk areas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ChannelOpsTestSupport.h"
#include "channels/ChannelScaling.h"
#include "channels/ProgressRate.h"
#include "toolbox/testing.h"

namespace {

using chantest::Bytes;
using opstest::MakeChannel;
using opstest::RandomBytes;

// A channel as a grid of samples (bits as 0/1, 16-bit samples native).
struct Grid {
  // Depth is 1, 8 or 16. Whatever the depth, v holds one UInt32 per sample, row after row without
  // padding, so the resampler can work on samples and leave packing to FromBytes and ToBytes.
  SInt32 width = 0, height = 0, depth = 8;
  std::vector<UInt32> v;
  // Widening y before the multiplication keeps the index from overflowing 32 bits. The coordinates
  // are not checked, so callers must stay inside width and height.
  UInt32& at(SInt32 x, SInt32 y) { return v[size_t(y) * width + x]; }
  UInt32 at(SInt32 x, SInt32 y) const { return v[size_t(y) * width + x]; }
};

// Rounds up to whole bytes: 23 pixels take (23 + 7) / 8 = 3 bytes at 1 bit and 46 bytes at 16
// bits.
SInt32 RowBytes(SInt32 width, SInt32 depth) { return (width * depth + 7) / 8; }

// Padding bits at the end of a 1-bit row are never read, so random source bytes may leave them set
// without changing the reference.
Grid FromBytes(const Bytes& b, SInt32 width, SInt32 height, SInt32 depth) {
  Grid g{width, height, depth, std::vector<UInt32>(size_t(width) * height)};
  const SInt32 rb = RowBytes(width, depth);
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      const UInt8* row = b.data() + y * rb;
      // The leftmost pixel sits in the top bit. Pixel 10, for example, is in byte 1, shifted down
      // by 7 - 2 = 5.
      if (depth == 1) g.at(x, y) = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (depth == 8) g.at(x, y) = row[x];
      if (depth == 16) {
        UInt16 s;
        // Copied instead of read through a UInt16 pointer, because the byte buffer promises no
        // alignment for 16-bit values.
        std::memcpy(&s, row + 2 * x, 2);
        g.at(x, y) = s;
      }
    }
  }
  return g;
}

Bytes ToBytes(const Grid& g) {
  const SInt32 rb = RowBytes(g.width, g.depth);
  // The buffer must start at zero: 1-bit pixels are only ORed in, and the tests compare whole
  // bytes, so the unused bits at the end of a row are expected to be 0 in the store's result too.
  Bytes b(size_t(rb) * g.height, 0);
  for (SInt32 y = 0; y < g.height; ++y) {
    for (SInt32 x = 0; x < g.width; ++x) {
      UInt8* row = b.data() + y * rb;
      if (g.depth == 1 && g.at(x, y)) row[x >> 3] |= UInt8(0x80 >> (x & 7));
      if (g.depth == 8) row[x] = UInt8(g.at(x, y));
      if (g.depth == 16) {
        const UInt16 s = UInt16(g.at(x, y));
        std::memcpy(row + 2 * x, &s, 2);
      }
    }
  }
  return b;
}

// The reference: one output line of n samples from a line of `extent`.
std::vector<UInt32> ReferenceLine(const std::vector<UInt32>& in, double s, SInt32 depth, ScalingFilter f,
                                  double support) {
  const SInt32 extent = SInt32(in.size());
  std::vector<UInt32> out;
  if (s > 1.0) {
    // An enlargement rounds to the nearest size: 23 * 1.5 + 0.5 = 35 samples, and 17 * 2.25 + 0.5
    // = 38.75 gives 38.
    const SInt32 n = SInt32(std::trunc(extent * s + 0.5));
    if (depth == 1) {
      // The position moves in 16.16 fixed point. Two pixels enlarged to four give a step of 32768,
      // so the outputs read source pixels 0, 0, 1, 1. Truncating the step keeps the last position
      // inside the line.
      const SInt64 step = (SInt64(extent) << 16) / n;
      for (SInt32 k = 0; k < n; ++k) out.push_back(in[size_t((k * step) >> 16)]);
      return out;
    }
    const double top = depth == 16 ? 65535.0 : 255.0;
    double centre = 0.0;
    // The centre is summed up step by step. Computing i / s instead could round differently and
    // change which samples fall within the support near a boundary.
    for (SInt32 i = 0; i < n; ++i, centre += 1.0 / s) {
      std::vector<std::pair<SInt32, double>> taps;
      double sum = 0.0;
      // j may run past either end of the line here. The filter is still evaluated at the true
      // distance, and the index is held at the first or last sample when the tap is stored.
      for (SInt64 j = SInt64(std::ceil(centre - support)); j <= SInt64(std::floor(centre + support)); ++j) {
        double w = f(centre - double(j));
        // The running total may not pass 1, so a later tap gets what is left, possibly nothing.
        // Weights that are zero or negative are dropped below and never reduce the total.
        if (sum + w > 1.0) w = 1.0 - sum;
        if (w > 0.0) {
          taps.push_back({SInt32(std::clamp<SInt64>(j, 0, extent - 1)), w});
          sum += w;
        }
      }
      // What is missing from 1 goes to the middle tap. With the cap above this makes the weights
      // add up to 1, apart from floating-point rounding, which is why a constant line stays
      // constant.
      if (sum < 1.0) taps[taps.size() / 2].second += 1.0 - sum;
      double acc = 0.0;
      for (const auto& t : taps) acc += double(in[size_t(t.first)]) * t.second;
      // Adding 0.5 before truncating rounds to nearest, and the limit is applied before the
      // conversion: 254.7 becomes 255.2 and is held at 255.
      out.push_back(UInt32(std::trunc(std::min(acc + 0.5, top))));
    }
    return out;
  }
  const double v = extent * s + 0.5;
  // A reduction adds 0.5 twice, unlike an enlargement, so it keeps one sample more than the whole
  // part of the product: 100 * 0.5 gives 51 and 23 * 0.4 gives 10. The result is at least 1 for a
  // positive factor, so the division below has a valid divisor.
  const SInt32 n = SInt32(std::trunc(v + 0.5));
  const SInt64 step = (SInt64(extent) << 16) / n;
  for (SInt32 k = 0; k < n; ++k) {
    const SInt64 p = k * step;
    if (depth != 1) {
      // At 8 and 16 bits a reduction picks one source sample and averages nothing, so the filter
      // and its support play no part here.
      out.push_back(in[size_t(p >> 16)]);
      continue;
    }
    const SInt64 a = p >> 16;
    // Output pixel k covers source pixels a up to but not including b. Because n * step never
    // exceeds the extent in fixed point, b stays within the line.
    const SInt64 b = (p + step) >> 16;
    const SInt64 g = b - a;
    SInt64 on = 0;
    for (SInt64 x = a; x < b; ++x) on += in[size_t(x)];
    // Integer division sets the threshold: one lit pixel is enough for a span of two or three, and
    // two are needed for four or five. A span of one is copied.
    out.push_back(g <= 0 ? 0 : (g == 1 ? in[size_t(a)] : (on >= g / 2 ? 1 : 0)));
  }
  return out;
}

// Scales horizontally first and then vertically. The order matters, because the first pass already
// rounds its samples to whole values and the second pass works on those.
Grid ReferenceScale(const Grid& g, double sx, double sy, ScalingFilter f, double support) {
  Grid x = g;
  // A factor of 1 has to skip the pass. ReferenceLine would treat it as a reduction and return
  // extent + 1 samples.
  if (sx != 1.0) {
    Grid out;
    for (SInt32 y = 0; y < g.height; ++y) {
      std::vector<UInt32> line(g.v.begin() + size_t(y) * g.width, g.v.begin() + size_t(y + 1) * g.width);
      const std::vector<UInt32> r = ReferenceLine(line, sx, g.depth, f, support);
      out.width = SInt32(r.size());
      out.v.insert(out.v.end(), r.begin(), r.end());
    }
    out.height = g.height;
    out.depth = g.depth;
    x = out;
  }
  if (sy == 1.0) return x;
  Grid out{x.width, 0, x.depth, {}};
  // Holds the result turned on its side, one vector per column. The loop at the end turns it back
  // into rows.
  std::vector<std::vector<UInt32>> columns;
  for (SInt32 c = 0; c < x.width; ++c) {
    std::vector<UInt32> line;
    for (SInt32 y = 0; y < x.height; ++y) line.push_back(x.at(c, y));
    // Whole rows move together in a vertical reduction, so a 1-bit
    // reduction takes rows by point sampling, not by majority.
    if (sy < 1.0 && x.depth == 1) {
      // This repeats the size rule of ReferenceLine's reduction and must stay in step with it: 17
      // rows at 0.7 give 11.9 + 1, so 12 rows.
      const SInt32 n = SInt32(std::trunc(x.height * sy + 0.5 + 0.5));
      const SInt64 step = (SInt64(x.height) << 16) / n;
      std::vector<UInt32> r;
      for (SInt32 k = 0; k < n; ++k) r.push_back(line[size_t((k * step) >> 16)]);
      columns.push_back(r);
    } else {
      columns.push_back(ReferenceLine(line, sy, x.depth, f, support));
    }
  }
  // The height is taken from the first column, so the grid needs a width of at least one. The
  // columns all have the same length because they share extent and factor.
  out.height = SInt32(columns.front().size());
  out.v.resize(size_t(out.width) * out.height);
  for (SInt32 c = 0; c < out.width; ++c) {
    for (SInt32 y = 0; y < out.height; ++y) out.at(c, y) = columns[size_t(c)][size_t(y)];
  }
  return out;
}

class ScalingTest : public chantest::StoreFixture {};

TEST_F(ScalingTest, SizesFollowTheRoundingRules) {
  const SInt32 key = MakeChannel(*store, 100, 3, 8, RandomBytes(300, 1));
  ASSERT_EQ(0, store->ScaleChannel(key, 0.5, 1.0, box_filter, 0.5, nullptr));
  EXPECT_EQ(51, store->GetChannelWidth(key));
  const SInt32 other = MakeChannel(*store, 100, 3, 8, RandomBytes(300, 2));
  ASSERT_EQ(0, store->ScaleChannel(other, 1.5, 1.0, Mitchell_filter, 2.0, nullptr));
  EXPECT_EQ(150, store->GetChannelWidth(other));
  EXPECT_EQ(3, store->GetChannelHeight(other));
  EXPECT_EQ(450, store->GetChannelSize(other));

  // A factor of exactly 1 does nothing at all: no resampling, no new area.
  const Bytes before = ChannelBytes(key);
  // Position and file length are noted before the call, so that a scale by 1 that moved the
  // channel or reserved a new area would show even if the bytes were equal.
  const SInt32 offset = store->GetChannelPositionInStream(key);
  const SInt64 length = FileLength();
  ASSERT_EQ(0, store->ScaleChannel(key, 1.0, 1.0, Mitchell_filter, 2.0, nullptr));
  EXPECT_EQ(before, ChannelBytes(key));
  EXPECT_EQ(offset, store->GetChannelPositionInStream(key));
  EXPECT_EQ(length, FileLength());
  EXPECT_EQ(kIEUnknownChannel, store->ScaleChannel(-1, 2.0, 2.0, box_filter, 0.5, nullptr));
}

TEST_F(ScalingTest, ResamplingMatchesTheReferenceAtEveryDepthAndFilter) {
  struct Factors {
    double sx, sy;
  };
  // The pairs cover both directions growing, both shrinking, each mix of the two, and a horizontal
  // pass alone.
  const Factors factors[] = {{1.5, 2.25}, {0.4, 0.7}, {2.0, 0.5}, {0.75, 3.0}, {3.3, 1.0}};
  for (SInt32 depth : {8, 16, 1}) {
    for (SInt32 method : {0, 1, 2}) {
      ScalingFilter f = nullptr;
      double support = 0;
      // Sets both the filter and its support. The two belong together and go unchanged to the
      // store and to the reference.
      InterpolationFilterFor(method, f, support);
      for (const Factors& k : factors) {
        for (bool onDisk : {false, true}) {
          SCOPED_TRACE(testing::Message() << "depth " << depth << " method " << method << " sx " << k.sx << " sy "
                                          << k.sy << " disk " << onDisk);
          // At 1 bit a width of 23 leaves one unused bit per row, so the padding is checked as
          // well.
          const SInt32 w = 23, h = 17;
          // The seed depends on depth and method alone, so the runs in memory and on disk scale
          // the same source.
          const Bytes bytes = RandomBytes(size_t(RowBytes(w, depth)) * h, UInt32(depth * 100 + method * 10));
          const SInt32 key = MakeChannel(*store, w, h, depth, bytes);
          if (onDisk) store->VirtualiseChannel(key);
          ASSERT_EQ(0, store->ScaleChannel(key, k.sx, k.sy, f, support, nullptr));
          const Grid expected = ReferenceScale(FromBytes(bytes, w, h, depth), k.sx, k.sy, f, support);
          ASSERT_EQ(expected.width, store->GetChannelWidth(key));
          ASSERT_EQ(expected.height, store->GetChannelHeight(key));
          EXPECT_EQ(ToBytes(expected), ChannelBytes(key));
          // The result survives a trip to disk and back.
          store->VirtualiseChannel(key);
          EXPECT_EQ(ToBytes(expected), ChannelBytes(key, true));
          store->DeleteChannel(key);
        }
      }
    }
  }
}

TEST_F(ScalingTest, BoxEnlargementRepeatsSamplesAndConstantsStayConstant) {
  const Bytes row = {10, 200, 30, 255, 0};
  const SInt32 key = MakeChannel(*store, 5, 1, 8, row);
  ASSERT_EQ(0, store->ScaleChannel(key, 2.0, 1.0, box_filter, 0.5, nullptr));
  // Output 1 is centred at 0.5, halfway between the samples 10 and 200, and the expected row gives
  // that tie to the left sample.
  EXPECT_EQ((Bytes{10, 10, 200, 200, 30, 30, 255, 255, 0, 0}), ChannelBytes(key));

  for (SInt32 method : {0, 1, 2}) {
    ScalingFilter f = nullptr;
    double support = 0;
    InterpolationFilterFor(method, f, support);
    const SInt32 grey = MakeChannel(*store, 9, 7, 8, Bytes(63, 173));
    ASSERT_EQ(0, store->ScaleChannel(grey, 2.7, 3.1, f, support, nullptr));
    EXPECT_EQ(Bytes(size_t(store->GetChannelSize(grey)), 173), ChannelBytes(grey));

    Bytes wide(9 * 7 * 2);
    for (size_t i = 0; i < wide.size(); i += 2) {
      // 54321 is 0xD431. Its two bytes differ, so swapped or separately filtered bytes would not
      // pass unnoticed.
      const UInt16 v = 54321;
      std::memcpy(&wide[i], &v, 2);
    }
    const SInt32 deep = MakeChannel(*store, 9, 7, 16, wide);
    ASSERT_EQ(0, store->ScaleChannel(deep, 2.7, 3.1, f, support, nullptr));
    const Bytes out = ChannelBytes(deep);
    for (size_t i = 0; i < out.size(); i += 2) {
      UInt16 v;
      std::memcpy(&v, &out[i], 2);
      ASSERT_EQ(54321, v) << "method " << method << " byte " << i;
    }
  }
}

TEST_F(ScalingTest, MitchellOvershootIsClampedAtTheSampleRange) {
  // A hard edge: the cubic's negative lobes are dropped, so nothing rings
  // below 0 or above 255.
  Bytes edge(16, 0);
  std::fill(edge.begin() + 8, edge.end(), 255);
  const SInt32 key = MakeChannel(*store, 16, 1, 8, edge);
  ASSERT_EQ(0, store->ScaleChannel(key, 3.0, 1.0, Mitchell_filter, 2.0, nullptr));
  const Bytes out = ChannelBytes(key);
  EXPECT_EQ(0, out.front());
  EXPECT_EQ(255, out.back());
  // The end values alone would miss a ripple beside the edge. A dip after the first 255, or a bump
  // before the rise, breaks the sorted order.
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

TEST_F(ScalingTest, OneBitRowsEnlargeByNearestPixelAndReduceByMajority) {
  // 1 0 enlarged by 2: 1 1 0 0.
  const SInt32 two = MakeChannel(*store, 2, 1, 1, Bytes{0x80});
  ASSERT_EQ(0, store->ScaleChannel(two, 2.0, 1.0, box_filter, 0.5, nullptr));
  EXPECT_EQ(4, store->GetChannelWidth(two));
  EXPECT_EQ((Bytes{0xC0}), ChannelBytes(two));

  struct Case {
    SInt32 width;
    double s;
    UInt8 bits;
    UInt8 expected;
  };
  // Output pixels covering 2, 3 and 4 source pixels: on with one of two,
  // one of three, two of four.
  const Case cases[] = {
      {8, 0.4, 0x40, 0x80},   // 8 -> 4 (2 each): 01 00 00 00 -> 1 0 0 0
      {6, 0.2, 0x20, 0x80},   // 6 -> 2 (3 each): 001 000 -> 1 0
      {8, 0.15, 0x50, 0x80},  // 8 -> 2 (4 each): 0101 0000 -> 1 0
      {8, 0.15, 0x40, 0x00},  // one of four: off
  };
  // The last two cases differ by one bit. With four source pixels the threshold is 4 / 2 = 2, so
  // 0101 turns the output pixel on and 0100 leaves it off.
  for (const Case& k : cases) {
    const SInt32 key = MakeChannel(*store, k.width, 1, 1, Bytes{k.bits});
    ASSERT_EQ(0, store->ScaleChannel(key, k.s, 1.0, box_filter, 0.5, nullptr));
    EXPECT_EQ((Bytes{k.expected}), ChannelBytes(key)) << "width " << k.width << " s " << k.s;
  }
}

TEST_F(ScalingTest, VerticalEnlargementComputesEveryRowAtOneAndSixteenBits) {
  // Every output row is determined by the source: two channels that differ
  // only in memory garbage would differ; the reference pins each row.
  const Bytes bits = {0x80, 0x40, 0x20};
  const SInt32 key = MakeChannel(*store, 3, 3, 1, bits);
  ASSERT_EQ(0, store->ScaleChannel(key, 1.0, 2.0, box_filter, 0.5, nullptr));
  EXPECT_EQ((Bytes{0x80, 0x80, 0x40, 0x40, 0x20, 0x20}), ChannelBytes(key));

  Bytes deep(2 * 2 * 2);
  const UInt16 values[4] = {0, 65535, 1000, 3000};
  std::memcpy(deep.data(), values, sizeof(values));
  const SInt32 wide = MakeChannel(*store, 2, 2, 16, deep);
  ASSERT_EQ(0, store->ScaleChannel(wide, 1.0, 2.0, box_filter, 0.5, nullptr));
  UInt16 out[8];
  const Bytes result = ChannelBytes(wide);
  // The size is asserted first because the copy below reads sizeof(out) = 16 bytes: two columns by
  // four rows of 16-bit samples.
  ASSERT_EQ(sizeof(out), result.size());
  std::memcpy(out, result.data(), sizeof(out));
  const UInt16 expected[8] = {0, 65535, 0, 65535, 1000, 3000, 1000, 3000};
  EXPECT_TRUE(std::equal(std::begin(out), std::end(out), std::begin(expected)));
}

TEST_F(ScalingTest, WithoutMemoryForTheResultTheChannelEndsOnDisk) {
  const SInt32 w = 200, h = 50;
  const Bytes bytes = RandomBytes(size_t(w) * h, 77);
  for (bool enlarge : {true, false}) {
    SCOPED_TRACE(enlarge ? "enlarge" : "reduce");
    const SInt32 key = MakeChannel(*store, w, h, 8, bytes);
    ASSERT_TRUE(store->FindChannel(key)->IsResident());
    const SInt32 offset = store->GetChannelPositionInStream(key);
    // The end of the file rounded up to the next multiple of 512, so 1000 would become 1024. It
    // must be taken before the scale, which can lengthen the file.
    const SInt64 end = (FileLength() + 511) / 512 * 512;
    const double s = enlarge ? 1.6 : 0.6;
    // The limit lies below both results, 320 * 50 = 16000 bytes enlarged and 121 * 50 = 6050
    // reduced, but well above a single row.
    tbtest::FailAllocationsOver(4096);
    ASSERT_EQ(0, store->ScaleChannel(key, s, 1.0, Mitchell_filter, 2.0, nullptr));
    tbtest::FailAllocationsOver(-1);
    const SChannelCacheInfo* c = store->FindChannel(key);
    EXPECT_FALSE(c->IsResident());
    EXPECT_FALSE(c->IsDirty());
    // The enlarged channel outgrows its 10000 bytes and is expected in a new area at the end of
    // the file. The reduced one fits where it was and keeps its offset.
    if (enlarge) {
      EXPECT_EQ(end, c->GetOffset());
    } else {
      EXPECT_EQ(offset, c->GetOffset());
    }
    const Grid expected = ReferenceScale(FromBytes(bytes, w, h, 8), s, 1.0, Mitchell_filter, 2.0);
    EXPECT_EQ(ToBytes(expected), ChannelBytes(key));
    store->DeleteChannel(key);
  }
}

TEST_F(ScalingTest, AreasLeftBehindAreGivenBack) {
  const SInt32 a = MakeChannel(*store, 64, 8, 8, RandomBytes(512, 1));
  const SInt32 b = MakeChannel(*store, 64, 8, 8, RandomBytes(512, 2));
  // Enlarging and reducing by 2 does not restore the size, since a reduction keeps one extra
  // sample: 64 x 8 becomes 128 x 16, then 65 x 9, and after three rounds 67 x 11. The channel
  // therefore asks for different amounts of room in every round.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(0, store->ScaleChannel(a, 2.0, 2.0, box_filter, 0.5, nullptr));
    ASSERT_EQ(0, store->ScaleChannel(a, 0.5, 0.5, box_filter, 0.5, nullptr));
    store->VirtualiseChannel(a);
  }
  // One area per channel, each starting where its channel lives.
  ASSERT_EQ(2u, store->ScratchAreas().size());
  EXPECT_EQ(1u, store->ScratchAreas().count(store->GetChannelPositionInStream(a)));
  EXPECT_EQ(1u, store->ScratchAreas().count(store->GetChannelPositionInStream(b)));
}

// The callback is a plain function without a context argument, so its calls are collected in a
// global, which the test must clear before it scales.
std::vector<std::pair<SInt32, SInt32>> gSteps;
bool RecordStep(SInt32 step, SInt32 value) {
  gSteps.push_back({step, value});
  return true;  // asks to stop: a scale goes on all the same
}

TEST_F(ScalingTest, ProgressIsSharedBetweenTheTwoPasses) {
  const SInt32 key = MakeChannel(*store, 10, 10, 8, RandomBytes(100, 5));
  ProgressRate rate;
  rate.value = 7;
  rate.current = 0;
  rate.last = 10;
  rate.callback = &RecordStep;
  gSteps.clear();
  ASSERT_EQ(0, store->ScaleChannel(key, 2.0, 0.5, box_filter, 0.5, &rate));
  // The progress value 7 comes back unchanged as the second argument. The range from 0 to 10 is
  // split in half, so the horizontal pass reports 0 and the vertical pass 5.
  const std::vector<std::pair<SInt32, SInt32>> expected = {{0, 7}, {5, 7}};
  EXPECT_EQ(expected, gSteps);
  // Both passes ran although the callback asked to stop: 10 x 2 = 20 wide,
  // a reduction of 10 rows by 0.5 keeps floor(5) + 1 = 6.
  EXPECT_EQ(20, store->GetChannelWidth(key));
  EXPECT_EQ(6, store->GetChannelHeight(key));
}

}  // namespace
