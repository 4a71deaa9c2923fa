// The Gaussian blur (its kernel and its clamp-to-edge passes) against a
// plain convolution written here, its progress reporting, the engine's blur
// of a layer channel at 8 and 16 bits, the store's own blur, and the
// convolution filter behind the engine's emboss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "ChannelOpsTestSupport.h"
#include "channels/ChannelBlur.h"
#include "channels/ConvolutionFilter.h"
#include "channels/GBlur.h"
#include "channels/ie_debuggingException.h"
#include "toolbox/testing.h"

namespace {

using chantest::Bytes;
using opstest::FakeEngine;
using opstest::MakeChannel;
using opstest::RandomBytes;

// The kernel by its rules: n taps of one side, shift s, weights summing to
// 2^s with the remainder in the centre.
struct Kernel {
  // The weights cover the centre and one side only. w[0] is the centre and w[m] serves both the
  // sample m before and the one m after, so n taps span 2n - 1 samples.
  SInt32 n = 0, s = 0;
  std::vector<UInt32> w;
};

Kernel ReferenceKernel(double r) {
  Kernel k;
  const double c = 1.0 / std::sqrt(std::numbers::pi * r * r);
  // The shift grows as the bell gets flatter, which keeps the precision. Radius 2 gives c = 0.282
  // with a base-2 logarithm of -1.83; truncated towards zero that is -1, so s = 9 and the peak is
  // 0.282 * 512 = 144.4.
  k.s = 8 - SInt32(std::trunc(std::log(c) / std::log(2.0)));
  const double peak = c * std::ldexp(1.0, k.s);
  const double t = std::log(peak);
  // The taps end about where the bell falls to one unit, at m = r * sqrt(ln(peak)). For radius 2
  // that is 4.46; adding 0.6 and truncating gives 5 side taps, and the centre makes 6.
  k.n = SInt32(std::trunc(std::sqrt(t * r * r) + 0.6)) + 1;
  k.w.assign(size_t(k.n), 0);
  SInt64 sum = 0;
  for (SInt32 m = 1; m < k.n; ++m) {
    k.w[size_t(m)] = UInt32(std::trunc(std::exp(-double(m) * m / (r * r)) * peak + 0.5));
    sum += k.w[size_t(m)];
  }
  // The side weights are rounded one by one, so the centre takes whatever is left of 2^s. For
  // radius 1 that is 256 - 2 * (53 + 3) = 144. With a single tap the centre is 2^s itself.
  k.w[0] = UInt32((SInt64(1) << k.s) - 2 * sum);
  return k;
}

// One clamp-to-edge pass over `count` samples `step` apart.
template <class T>
void ReferencePass(T* line, SInt32 count, SInt64 step, const Kernel& k) {
  // The results wait in a second buffer because a sample is still an input for its neighbours;
  // writing in place would feed blurred values back into the sums.
  std::vector<UInt64> out(static_cast<size_t>(count));
  for (SInt32 x = 0; x < count; ++x) {
    // Half of 2^s goes in ahead of the shift, so the result is rounded to nearest instead of down.
    // This needs a shift of at least 1.
    UInt64 sum = UInt64(1) << (k.s - 1);
    for (SInt32 j = -(k.n - 1); j <= k.n - 1; ++j) {
      // Positions past an end take the end sample, so the weights used still add up to 2^s at the
      // edges, even on a line shorter than the kernel.
      const SInt32 at = std::clamp(x + j, 0, count - 1);
      sum += UInt64(k.w[size_t(std::abs(j))]) * line[at * step];
    }
    out[size_t(x)] = sum >> k.s;
  }
  for (SInt32 x = 0; x < count; ++x) line[x * step] = T(out[size_t(x)]);
}

// Rows go first, then columns. Each pass rounds back to T, so the other order could differ in the
// low bits. rowSamples counts samples of T, while GBlur is given row bytes.
template <class T>
void ReferenceBlur(T* data, SInt32 w, SInt32 h, SInt64 rowSamples, double radius) {
  const Kernel k = ReferenceKernel(radius);
  for (SInt32 y = 0; y < h; ++y) ReferencePass(data + y * rowSamples, w, 1, k);
  for (SInt32 x = 0; x < w; ++x) ReferencePass(data + x, h, rowSamples, k);
}

TEST(GBlurKernel, KernelsOfTheExampleRadii) {
  struct Case {
    double radius;
    SInt32 taps, shift;
    // The leading weights from the centre outwards. A case may list fewer than its taps, as radius
    // 5 does with 6 of 13.
    std::vector<UInt16> weights;
  };
  // Radius -2 has the kernel of 2, since only the square of the radius enters the formula. At 0.1
  // and 0.005 the bell is narrower than a sample and the single tap holds all of 2^shift.
  const Case cases[] = {
      {0.1, 1, 6, {64}},
      {0.5, 2, 8, {246, 5}},
      {1, 3, 8, {144, 53, 3}},
      {2, 6, 9, {146, 112, 53, 15, 3, 0}},
      {-2, 6, 9, {146, 112, 53, 15, 3, 0}},
      {5, 13, 11, {230, 222, 197, 161, 122, 85}},
      {10, 24, 12, {232, 229, 222, 211, 197, 180}},
      {0.005, 1, 2, {4}},
      {250, 560, 16, {246, 148}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius);
    GBlur blur(c.radius, CRect(0, 0, 4, 4), 4);
    ASSERT_TRUE(blur.ok());
    EXPECT_EQ(c.taps, blur.TapCount());
    EXPECT_EQ(c.shift, blur.Shift());
    for (size_t m = 0; m < c.weights.size(); ++m) EXPECT_EQ(c.weights[m], blur.Weight(SInt32(m))) << m;
    // The kernel adds up to 2^shift exactly.
    UInt32 total = blur.Weight(0);
    // A side weight counts twice, once for each side of the centre.
    for (SInt32 m = 1; m < blur.TapCount(); ++m) total += 2u * blur.Weight(m);
    EXPECT_EQ(1u << blur.Shift(), total);
    // Index 1 is asked for only when there is a second tap. For radius 1 the two cumulative values
    // must add up to 256.
    if (blur.TapCount() > 1) {
      EXPECT_EQ(1u << blur.Shift(), blur.Cumulative(0) + blur.Cumulative(1));
    }
    // The table lists a few weights only; this compares every tap with the formula, all 560 of
    // them at radius 250.
    const Kernel k = ReferenceKernel(c.radius);
    for (SInt32 m = 0; m < blur.TapCount(); ++m) EXPECT_EQ(k.w[size_t(m)], blur.Weight(m));
  }
}

TEST(GBlurKernel, RefusedRadiiAndBoundsBlurNothing) {
  // By the reference formula 0.004 comes to shift 1, where the accepted 0.005 comes to 2, and
  // 1.0e6 comes to 28. Zero and NaN give no finite peak at all.
  for (double r : {0.004, 0.0, 1.0e6, std::nan("")}) {
    GBlur blur(r, CRect(0, 0, 3, 3), 3);
    EXPECT_EQ(GBlur::kKernelBadRadius, blur.KernelStatus()) << r;
    EXPECT_FALSE(blur.ok());
    Bytes data = RandomBytes(9, 1);
    const Bytes before = data;
    // The refusal is a return value and not an exception, and it must come before the first byte
    // is written.
    EXPECT_EQ(GBlur::kBlurRefused, blur.blur(data.data(), nullptr));
    EXPECT_EQ(before, data);
  }
  // The radius is good here but the rectangle does not start at 0, so the image status has to
  // report the refusal on its own.
  GBlur offset(2.0, CRect(1, 0, 5, 5), 5);
  EXPECT_EQ(GBlur::kImageBadBounds, offset.ImageStatus());
  Bytes data = RandomBytes(25, 2);
  const Bytes before = data;
  EXPECT_EQ(GBlur::kBlurRefused, offset.blur(data.data(), nullptr));
  EXPECT_EQ(before, data);
}

TEST(GBlurPasses, BlurMatchesTheClampToEdgeConvolution) {
  struct Case {
    SInt32 w, h, rowBytes;
    double radius;
  };
  const Case cases[] = {
      {1, 1, 1, 2.0},  {1, 9, 3, 1.0},   {17, 1, 17, 1.5}, {40, 30, 48, 2.0},
      {5, 4, 8, 5.0},  // narrower than the kernel on both axes
      {64, 3, 64, 0.5}, {33, 21, 40, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " radius " << c.radius);
    // The buffer spans the row bytes, so the padding is random too and a stray write into it would
    // show.
    Bytes data = RandomBytes(size_t(c.rowBytes) * c.h, UInt32(c.w * 31 + c.h));
    Bytes expected = data;
    ReferenceBlur(expected.data(), c.w, c.h, c.rowBytes, c.radius);
    // The height comes before the width in the rectangle.
    GBlur blur(c.radius, CRect(0, 0, c.h, c.w), c.rowBytes);
    ASSERT_TRUE(blur.ok());
    EXPECT_EQ(0, blur.blur(data.data(), nullptr));
    // The bytes between the width and the row bytes are left alone, so the
    // whole buffers compare.
    EXPECT_EQ(expected, data);
  }
  // A constant channel keeps its value; a 1 x 1 one too.
  Bytes flat(30 * 20, 97);
  // With weights adding up to 2^s a flat area comes out exact: (97 * 2^s + 2^(s-1)) >> s is 97.
  GBlur blur(3.0, CRect(0, 0, 20, 30), 30);
  blur.blur(flat.data(), nullptr);
  EXPECT_EQ(Bytes(30 * 20, 97), flat);
}

TEST(GBlurPasses, EdgesMirrorEachOther) {
  const SInt32 w = 12;
  Bytes left(w, 0), right(w, 0);
  left[0] = 255;
  right[w - 1] = 255;
  // Radius 2 reaches 5 samples each way, so each bright end spreads over 6 of the 12. An edge
  // handled differently on one side would break the mirror image.
  GBlur blur(2.0, CRect(0, 0, 1, w), w);
  blur.blur(left.data(), nullptr);
  blur.blur(right.data(), nullptr);
  for (SInt32 x = 0; x < w; ++x) EXPECT_EQ(left[size_t(x)], right[size_t(w - 1 - x)]) << x;
}

TEST(GBlurPasses, SixteenBitSamplesBlurLikeEightBitOnes) {
  const SInt32 w = 19, h = 11;
  std::vector<UInt16> data(size_t(w) * h);
  std::mt19937 rng(4);
  for (auto& v : data) v = UInt16(rng());
  std::vector<UInt16> expected = data;
  ReferenceBlur(expected.data(), w, h, w, 2.5);
  // GBlur takes the row length in bytes, 2 * w here, while the reference steps by w samples.
  GBlur blur(2.5, CRect(0, 0, h, w), w * 2);
  EXPECT_EQ(0, blur.blur16(reinterpret_cast<unsigned char*>(data.data()), nullptr));
  EXPECT_EQ(expected, data);
}

// The progress procedure of the tests.
std::vector<std::pair<SInt32, SInt32>> gCalls;
bool gStop = false;
// Returning true asks the blur to stop. The record and the answer are globals because the
// procedure gets no context argument; SetUp resets both for each test.
bool Progress(SInt32 current, SInt32 total) {
  gCalls.push_back({current, total});
  return gStop;
}

class BlurStoreTest : public chantest::StoreFixture {
protected:
  void SetUp() override {
    chantest::StoreFixture::SetUp();
    engine = std::make_unique<FakeEngine>(*store, opstest::Planar(kImageModeGrayScale, 1, 40, 30));
    gCalls.clear();
    gStop = false;
  }
  std::unique_ptr<FakeEngine> engine;
};

TEST_F(BlurStoreTest, ProgressIsReportedPerLineAndCanStopEachPass) {
  const SInt32 w = 6, h = 4;
  engine->Pixels().SetProgressProc(&Progress);
  Bytes data = RandomBytes(size_t(w) * h, 8);
  GBlur blur(1.0, CRect(0, 0, h, w), w);
  // The second argument carries the progress procedure to the blur; the tests above pass nullptr
  // and get no reports.
  blur.blur(data.data(), &engine->Pixels());
  ASSERT_EQ(size_t(w + h), gCalls.size());
  // Both passes share one count: the rows report 0 to 3, the columns 4 to 9, each with a total of
  // 10.
  for (size_t i = 0; i < gCalls.size(); ++i) {
    EXPECT_EQ(SInt32(i), gCalls[i].first);
    EXPECT_EQ(w + h, gCalls[i].second);
  }

  // Stopping from the first call: only the first row, then only the first
  // column are blurred.
  gCalls.clear();
  gStop = true;
  Bytes stopped = RandomBytes(size_t(w) * h, 9);
  Bytes expected = stopped;
  const Kernel k = ReferenceKernel(1.0);
  ReferencePass(expected.data(), w, 1, k);
  ReferencePass(expected.data(), h, w, k);
  // A stop ends a pass after the line at hand but does not skip the column pass, hence the two
  // calls counted below.
  EXPECT_EQ(GBlur::kBlurStopped, blur.blur(stopped.data(), &engine->Pixels()));
  EXPECT_EQ(expected, stopped);
  EXPECT_EQ(2u, gCalls.size());
}

TEST_F(BlurStoreTest, AStoppedOrRefusedBlurLeavesTheChannelAsItWas) {
  const SInt32 w = 30, h = 20;
  const Bytes bytes = RandomBytes(size_t(w) * h, 12);
  const SInt32 key = MakeChannel(*store, w, h, 8, bytes);
  engine->Pixels().SetProgressProc(&Progress);
  gStop = true;
  // A stopped GBlur leaves its buffer partly blurred, as the test before shows, so PrivateBlur
  // must keep that buffer from reaching the channel.
  channelops::PrivateBlur(*engine, key, 2.0);
  // Without a recorded call the unchanged bytes would prove nothing, as the blur might not have
  // started.
  EXPECT_FALSE(gCalls.empty());
  EXPECT_EQ(bytes, ChannelBytes(key));
  gStop = false;
  channelops::PrivateBlur(*engine, key, 0.004);
  EXPECT_EQ(bytes, ChannelBytes(key));
}

TEST_F(BlurStoreTest, BlurLayerBlursEachPrimaryChannel) {
  const SInt32 w = 14, h = 11;
  FakeEngine rgb(*store, opstest::Planar(kImageModeRGBColor, 3, w, h));
  opstest::FakeLayer& layer = rgb.AddLayer(CRect(0, 0, h, w), 8);
  std::vector<Bytes> bytes;
  for (UInt32 i = 0; i < 4; ++i) {
    bytes.push_back(RandomBytes(size_t(w) * h, 40 + i));
    layer.channels.push_back(MakeChannel(*store, w, h, 8, bytes.back()));
  }
  // This number, and not the count of keys in the layer, decides how many channels are blurred.
  layer.primaries = 3;
  channelops::blurLayer(rgb, &layer, 1.5);
  for (size_t i = 0; i < 4; ++i) {
    Bytes expected = bytes[i];
    // The fourth channel is not a primary one and stays.
    if (i < 3) ReferenceBlur(expected.data(), w, h, w, 1.5);
    EXPECT_EQ(expected, ChannelBytes(layer.channels[i])) << i;
  }
  channelops::blurLayer(rgb, nullptr, 1.5);
}

TEST(GBlurMargin, MarginIsTheTapCountAndRefusalsThrow) {
  EXPECT_EQ(0, channelops::blur_margin(0.0));
  // Zero and negative radii are answered with 0, although GBlur itself takes -2 like 2. Only a
  // positive radius without a usable kernel throws.
  EXPECT_EQ(0, channelops::blur_margin(-3.0));
  // Tap counts of the example kernels worked by hand (n of radius 1 is 3,
  // of radius 2 is 6, of radius 10 is 24).
  EXPECT_EQ(3, channelops::blur_margin(1.0));
  EXPECT_EQ(6, channelops::blur_margin(2.0));
  EXPECT_EQ(24, channelops::blur_margin(10.0));
  try {
    channelops::blur_margin(0.004);
    ADD_FAILURE() << "no exception";
  } catch (const ie_debuggingException& e) {
    EXPECT_STREQ("shiftval out of range", e.what());
    EXPECT_STREQ("CPrivateImageEngine::blur", e.where());
  }
}

TEST_F(BlurStoreTest, TheEngineBlursALayerChannelAtItsOwnDepth) {
  const SInt32 w = 40, h = 30;
  for (SInt32 depth : {8, 16}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    const Bytes bytes = RandomBytes(size_t(w) * h * size_t(depth / 8), UInt32(depth));
    const SInt32 key = MakeChannel(*store, w, h, depth, bytes);
    // The channel leaves memory first, so the blur has to fetch it back before it can work on it.
    store->VirtualiseChannel(key);
    channelops::PrivateBlur(*engine, key, 2.0);
    Bytes expected = bytes;
    if (depth == 8) {
      ReferenceBlur(expected.data(), w, h, w, 2.0);
    } else {
      std::vector<UInt16> samples(size_t(w) * h);
      // The bytes are copied into real 16-bit samples and back, as a byte buffer cannot be read as
      // UInt16 through a cast without alignment and aliasing trouble.
      std::memcpy(samples.data(), expected.data(), expected.size());
      ReferenceBlur(samples.data(), w, h, w, 2.0);
      std::memcpy(expected.data(), samples.data(), expected.size());
    }
    EXPECT_EQ(expected, ChannelBytes(key));
    store->VirtualiseChannel(key);
    EXPECT_EQ(expected, ChannelBytes(key));
  }
  // A bitmap channel has no blurred form and stays as it is.
  const Bytes bits = RandomBytes(size_t((w + 7) / 8) * h, 3);
  const SInt32 bitKey = MakeChannel(*store, w, h, 1, bits);
  channelops::PrivateBlur(*engine, bitKey, 2.0);
  EXPECT_EQ(bits, ChannelBytes(bitKey));
  // An unknown key does nothing.
  channelops::PrivateBlur(*engine, -1, 2.0);
}

TEST_F(BlurStoreTest, WithoutMemoryTheBlurIsRefusedAndTheChannelKept) {
  const Bytes bytes = RandomBytes(200 * 100, 5);
  const SInt32 key = MakeChannel(*store, 200, 100, 8, bytes);
  store->VirtualiseChannel(key);
  // The channel needs 20,000 bytes, well over this limit, and was moved out of memory above, so
  // the blur cannot get its pixels without a large allocation.
  tbtest::FailAllocationsOver(5000);
  EXPECT_EQ("PrivateBlur:The blur function could not find sufficient memory",
            opstest::ThrownText([&] { channelops::PrivateBlur(*engine, key, 2.0); }));
  // The limit has to go before the channel is read back, which needs the same 20,000 bytes.
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ(bytes, ChannelBytes(key));
}

TEST_F(BlurStoreTest, TheStoresBlurKeepsItsResultThroughAPurge) {
  const SInt32 w = 25, h = 18;
  const Bytes bytes = RandomBytes(size_t(w) * h, 6);
  const SInt32 key = MakeChannel(*store, w, h, 8, bytes);
  store->VirtualiseChannel(key);
  ASSERT_EQ(0, store->BlurChannel(key, 1.5));
  Bytes expected = bytes;
  ReferenceBlur(expected.data(), w, h, w, 1.5);
  // The file still holds the bytes from before the blur, so the dirty mark is what tells the two
  // copies apart.
  EXPECT_TRUE(store->FindChannel(key)->IsDirty());
  // Moved out of memory, the blurred bytes are what comes back.
  store->VirtualiseChannel(key);
  EXPECT_EQ(expected, ChannelBytes(key));
  EXPECT_EQ(kIEUnknownChannel, store->BlurChannel(-1, 1.5));
}

TEST_F(BlurStoreTest, ConvolutionAndEmbossLeaveThePixelsAndMarkTheChannels) {
  FakeEngine rgb(*store, opstest::Planar(kImageModeRGBColor, 3, 12, 9));
  opstest::FakeLayer& layer = rgb.AddLayer(CRect(0, 0, 9, 12), 8);
  std::vector<Bytes> bytes;
  for (UInt32 i = 0; i < 3; ++i) {
    bytes.push_back(RandomBytes(12 * 9, 10 + i));
    layer.channels.push_back(MakeChannel(*store, 12, 9, 8, bytes.back()));
    store->VirtualiseChannel(layer.channels.back());
  }
  layer.primaries = 3;
  channelops::emboss(rgb, &layer, 1.0, 3);
  for (size_t i = 0; i < 3; ++i) {
    const SChannelCacheInfo* c = store->FindChannel(layer.channels[i]);
    // The channels were moved out of memory above, so being resident shows that emboss fetched
    // each one.
    EXPECT_TRUE(c->IsResident());
    EXPECT_TRUE(c->IsDirty());
    EXPECT_EQ(bytes[i], ChannelBytes(layer.channels[i]));
  }
  channelops::emboss(rgb, nullptr, 1.0, 3);

  ConvolutionFilter filter(3);
  filter.SetAll(1);
  EXPECT_EQ(3, filter.Size());
  EXPECT_EQ(1, filter.Weight(2, 2));
  EXPECT_EQ(0, store->Convolve(layer.channels[0], filter));
  EXPECT_EQ(bytes[0], ChannelBytes(layer.channels[0]));
  EXPECT_EQ(kIEUnknownChannel, store->Convolve(-1, filter));
  EXPECT_THROW(ConvolutionFilter(-1), CException);
}

}  // namespace
