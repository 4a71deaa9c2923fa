// Flattening a range of layers, sampling the composite through a sampler
// layer, the histogram of the composite (counted by numpy) and the palette
// entries an indexed image uses.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "compositing/BlendInfo.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CImageLayer.h"
#include "engine/Flatten.h"
#include "pixels/CPaletteInfo.h"
#include "pixels/CTile.h"

namespace flatten_test {

namespace fs = std::filesystem;
using enginetest::Composite;
using enginetest::RecordingEngine;
using enginetest::Render;
using enginetest::ThrownText;

namespace {

class FlattenTest : public ::testing::Test {
protected:
  FlattenTest() : engine(kImageModeRGBColor, 3, 20, 10) {}

  CImageLayer* Add(const CRect& bounds, bool matte, const std::function<unsigned char(int, int, int)>& value) {
    LayerInfo i;
    i.bounds = bounds;
    i.visible = true;
    i.hasTransparencyChannel = matte;
    auto* layer = new CImageLayer(&engine, i, false);
    engine.AddLayer(layer, -1);
    for (SInt32 c = 0; c < layer->Channels(); ++c) {
      const SInt32 key = (*layer)[c];
      ScratchObj& s = engine.ChannelStore();
      const SInt32 w = s.GetChannelWidth(key), h = s.GetChannelHeight(key);
      std::vector<unsigned char> v(static_cast<size_t>(w * h));
      const int channel = key == layer->GetMatteChannel() ? -1 : int(c);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[size_t(y * w + x)] = value(channel, x, y);
      s.WriteToChannel(key, 0, w * h, v.data());
    }
    return layer;
  }

  // Three layers: an opaque bottom, a half-transparent layer with a matte,
  // and a multiply layer of a part of the image.
  void ThreeLayers() {
    Add(CRect(0, 0, 10, 20), false, [](int c, int x, int y) { return static_cast<unsigned char>(30 + 60 * c + 5 * y + x); });
    Add(CRect(2, 3, 9, 15), true, [](int c, int x, int y) {
      return static_cast<unsigned char>(c < 0 ? (x * 20 + y * 7) % 256 : 200 - 40 * c + x);
    });
    CImageLayer* top = Add(CRect(4, 10, 10, 20), false, [](int c, int x, int y) { return static_cast<unsigned char>(255 - 3 * x - 9 * y - c); });
    engine.SetLayerBlendMode(top->GetLayerID(), kMultiplyBlend);
    engine.SetLayerOpacity(top->GetLayerID(), 0.6);
  }

  RecordingEngine engine;
};

}  // namespace

TEST_F(FlattenTest, TheFixtureRendersItsLayersAtTheImagesSize) {
  // An opaque layer over the image and a small one above it: the composite
  // shows the small layer's colour inside its bounds and the bottom layer's
  // pixels elsewhere, opaque everywhere.
  Add(CRect(0, 0, 10, 20), false, [](int c, int x, int y) { return static_cast<unsigned char>(30 + 60 * c + 5 * y + x); });
  Add(CRect(2, 3, 4, 5), false, [](int c, int, int) { return static_cast<unsigned char>(7 + c); });
  Composite want;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        want.planes.push_back(static_cast<unsigned char>(y >= 2 && y < 4 && x >= 3 && x < 5 ? 7 + c : 30 + 60 * c + 5 * y + x));
  want.opacity.assign(200, 255);
  EXPECT_TRUE(want == Render(engine));
}

TEST_F(FlattenTest, Arguments) {
  CLayerID result;
  Add(CRect(0, 0, 10, 20), false, [](int, int, int) { return static_cast<unsigned char>(9); });
  EXPECT_EQ(kIENoError, engine.Flatten(result, -1, -1));
  EXPECT_EQ(engine.GetLayerID(0), result);

  ThreeLayers();  // now four layers
  struct Case {
    SInt32 first, last, answer, index;
  };
  for (const Case& c : std::vector<Case>{{2, 1, kIEBadParameter, -1},
                                         {5, 5, kIEUnknownLayer, -1},
                                         {-2, -2, kIEUnknownLayer, -1},
                                         {4, 4, kIEUnknownLayer, -1},
                                         {-1, 2, kIEBadParameter, -1},
                                         {0, 4, kIEBadParameter, -1},
                                         {4, 5, kIEBadParameter, -1},
                                         {1, 1, kIENoError, 1},
                                         {3, 3, kIENoError, 3}}) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.last));
    CLayerID id;
    EXPECT_EQ(c.answer, engine.Flatten(id, c.first, c.last));
    if (c.index >= 0) {
      EXPECT_EQ(engine.GetLayerID(c.index), id);
    }
    EXPECT_EQ(4, engine.GetLayerCount());
  }
}

TEST_F(FlattenTest, TheWholeStackBecomesItsComposite) {
  ThreeLayers();
  const Composite before = Render(engine);
  const CLayerID bottom = engine.GetLayerID(0);
  CLayerID result;
  ASSERT_EQ(kIENoError, engine.Flatten(result, -1, -1));
  EXPECT_EQ(bottom, result);
  ASSERT_EQ(1, engine.GetLayerCount());
  EXPECT_EQ(bottom, engine.GetLayerID(0));
  EXPECT_TRUE(before == Render(engine));
}

TEST_F(FlattenTest, TheFlattenedLayerShowsItsPixelsPlainly) {
  // A bottom layer of its own opacity, mode and effects, with a user mask:
  // once they are part of the pixels the layer shows them plainly.
  LayerInfo i;
  i.bounds = CRect(0, 0, 10, 20);
  i.visible = true;
  i.hasTransparencyChannel = true;
  i.hasUserMask = true;
  i.maskEnabled = true;
  i.maskLinked = true;
  i.maskBounds = CRect(0, 0, 10, 10);
  i.opacity = 0.6;
  i.blendMode = kMultiplyBlend;
  engine.SetBackgroundTransparent(true);
  auto* bottom = new CImageLayer(&engine, i, false);
  engine.AddLayer(bottom, -1);
  ScratchObj& s = engine.ChannelStore();
  for (SInt32 c = 0; c < bottom->Channels(); ++c) {
    const SInt32 key = (*bottom)[c];
    const SInt32 n = s.GetChannelWidth(key) * s.GetChannelHeight(key);
    std::vector<unsigned char> v(static_cast<size_t>(n));
    for (SInt32 k = 0; k < n; ++k) v[size_t(k)] = static_cast<unsigned char>(key == bottom->GetMaskChannel() ? 3 * k : 40 * c + k);
    s.WriteToChannel(key, 0, n, v.data());
  }
  auto* effects = new CLayerEffectsCollection();
  effects->EnableOuterShadow(true);
  engine.SetLayerEffects(bottom->GetLayerID(), effects);
  Add(CRect(2, 3, 9, 15), false, [](int c, int x, int y) { return static_cast<unsigned char>(90 + 50 * c + x - y); });
  const Composite before = Render(engine);
  CLayerID result;
  ASSERT_EQ(kIENoError, engine.Flatten(result, -1, -1));
  // Opacity, mode and mask are now part of the pixels.
  EXPECT_EQ(1.0, engine.GetLayerOpacity(result));
  EXPECT_EQ(kNormalBlend, engine.GetLayerBlendMode(result));
  EXPECT_DOUBLE_EQ(1.0, engine.GetLayerFillOpacity(result));
  EXPECT_FALSE(bottom->UserMaskIsVisible());
  EXPECT_EQ(nullptr, bottom->EffectSet());
  EXPECT_TRUE(before == Render(engine));
}

TEST_F(FlattenTest, APartOfTheStackLeavesTheRestAlone) {
  ThreeLayers();
  const CLayerID topID = engine.GetLayerID(2);
  // The composite of the two lower layers alone.
  engine.HideLayer(topID);
  const Composite lower = Render(engine);
  engine.ShowLayer(topID);
  const Composite whole = Render(engine);

  CLayerID result;
  ASSERT_EQ(kIENoError, engine.Flatten(result, 0, 1));
  ASSERT_EQ(2, engine.GetLayerCount());
  EXPECT_EQ(topID, engine.GetLayerID(1));
  EXPECT_TRUE(engine.IsLayerVisible(topID));
  EXPECT_TRUE(whole == Render(engine));
  engine.HideLayer(topID);
  EXPECT_TRUE(lower == Render(engine));
}

TEST_F(FlattenTest, LayersOutsideTheRangeKeepTheirVisibility) {
  ThreeLayers();
  Add(CRect(0, 0, 3, 3), false, [](int, int, int) { return static_cast<unsigned char>(1); });
  const CLayerID hidden = engine.GetLayerID(3);
  engine.HideLayer(hidden);
  const CLayerID visible = engine.GetLayerID(2);
  CLayerID result;
  ASSERT_EQ(kIENoError, engine.Flatten(result, 0, 1));
  EXPECT_FALSE(engine.IsLayerVisible(hidden));
  EXPECT_TRUE(engine.IsLayerVisible(visible));
}

namespace {

// Flattens everything in a process that may open no further file; 42 when
// the answer is kIEIOError and the stack is as it was.
int FlattenWithoutFiles(CPrivateImageEngine& engine, const Composite& before) {
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 0;
  setrlimit(RLIMIT_NOFILE, &limit);
  CLayerID result;
  const SInt32 answer = engine.PrivateFlatten(result, -1, -1);
  const bool same = engine.GetLayerCount() == 3 && engine.IsLayerVisible(engine.GetLayerID(2)) && before == Render(engine);
  return answer == kIEIOError && same ? 42 : 1;
}

// Flattens everything in a process whose files may not grow past 100
// bytes; 42 when the flatten throws and the stack is as it was.
int FlattenIntoASmallFile(CPrivateImageEngine& engine, const Composite& before) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = 100;
  limit.rlim_max = 100;
  setrlimit(RLIMIT_FSIZE, &limit);
  CLayerID result;
  bool threw = false;
  try {
    engine.PrivateFlatten(result, -1, -1);
  } catch (const std::exception&) {
    threw = true;
  }
  const bool same = engine.GetLayerCount() == 3 && before == Render(engine);
  return threw && same ? 42 : 1;
}

}  // namespace

TEST_F(FlattenTest, NoTemporaryFileAnswersAnErrorAndChangesNothing) {
  ThreeLayers();
  const Composite before = Render(engine);
  EXPECT_EXIT(_exit(FlattenWithoutFiles(engine, before)), ::testing::ExitedWithCode(42), "");
}

TEST_F(FlattenTest, AShortWriteFailsBeforeAnyLayerIsDeleted) {
  ThreeLayers();
  const Composite before = Render(engine);
  EXPECT_EXIT(_exit(FlattenIntoASmallFile(engine, before)), ::testing::ExitedWithCode(42), "");
}

namespace {
int gStopCalls = 0;
bool StopAtFirst(SInt32, SInt32) {
  ++gStopCalls;
  return true;
}

// Every sample of two composites within `tolerance` of each other.
bool Near(const Composite& a, const Composite& b, int tolerance) {
  if (a.planes.size() != b.planes.size() || a.opacity.size() != b.opacity.size()) return false;
  for (size_t i = 0; i < a.planes.size(); ++i)
    if (std::abs(int(a.planes[i]) - int(b.planes[i])) > tolerance) return false;
  for (size_t i = 0; i < a.opacity.size(); ++i)
    if (std::abs(int(a.opacity[i]) - int(b.opacity[i])) > tolerance) return false;
  return true;
}
}  // namespace

TEST_F(FlattenTest, AStopWhileTheCompositeGoesInDeletesNothing) {
  ThreeLayers();
  const Composite before = Render(engine);
  std::vector<std::vector<unsigned char>> bottom;
  auto* layer = dynamic_cast<CImageLayer*>(engine.FindLayer(engine.GetLayerID(0)));
  ASSERT_TRUE(layer);
  for (SInt32 c = 0; c < layer->Channels(); ++c) bottom.push_back(enginetest::ChannelBytes(engine, (*layer)[c]));
  const SInt32 channels = engine.ChannelStore().ChannelCount();
  engine.SetProgressProc(StopAtFirst);
  gStopCalls = 0;
  CLayerID result;
  EXPECT_THROW(engine.Flatten(result, -1, -1), userCancelledException);
  EXPECT_EQ(1, gStopCalls);
  engine.SetProgressProc(nullptr);
  // The stack, the bottom layer's pixels and the composite are as they were;
  // no channel is left behind.
  EXPECT_EQ(3, engine.GetLayerCount());
  for (SInt32 c = 0; c < layer->Channels(); ++c)
    EXPECT_EQ(bottom[size_t(c)], enginetest::ChannelBytes(engine, (*layer)[c])) << c;
  EXPECT_EQ(channels, engine.ChannelStore().ChannelCount());
  EXPECT_TRUE(before == Render(engine));
}

TEST_F(FlattenTest, ABottomLayerAwayFromTheOriginTakesTheWholeComposite) {
  // The bottom layer as large as the image but moved by (3, 2): the
  // flattened layer lies where the image does.
  Add(CRect(2, 3, 12, 23), false, [](int c, int x, int y) { return static_cast<unsigned char>(20 + 30 * c + 7 * y + x); });
  Add(CRect(1, 1, 6, 8), false, [](int c, int x, int y) { return static_cast<unsigned char>(200 - 20 * c - y - x); });
  const Composite before = Render(engine);
  CLayerID result;
  ASSERT_EQ(kIENoError, engine.Flatten(result, -1, -1));
  ASSERT_EQ(1, engine.GetLayerCount());
  EXPECT_EQ(CRect(0, 0, 10, 20), engine.FindLayer(result)->Bounds());
  EXPECT_TRUE(before == Render(engine));
}

// ---- Merging ------------------------------------------------------------------------------

using MergeTest = FlattenTest;

TEST_F(MergeTest, APlainLayerCombinesIntoTheOneBelow) {
  // The layers' opacity is part of their coverage when they are rendered,
  // as in the module's images: without it the engine composites every
  // layer of the normal mode as if opaque.
  engine.SetOpacityPrecalcedInAlphaBeforeBlending(true);
  // An opaque bottom, and above it a layer with a matte at 60 % opacity.
  CImageLayer* bottom =
      Add(CRect(0, 0, 10, 20), false, [](int c, int x, int y) { return static_cast<unsigned char>(30 + 60 * c + 5 * y + x); });
  CImageLayer* top = Add(CRect(2, 3, 9, 15), true, [](int c, int x, int y) {
    return static_cast<unsigned char>(c < 0 ? (x * 20 + y * 7) % 256 : 200 - 40 * c + x);
  });
  engine.SetLayerOpacity(top->GetLayerID(), 0.6);
  const Composite before = Render(engine);
  const CLayerID bottomID = bottom->GetLayerID();
  EXPECT_EQ(1, engine.MergeLayers(bottomID, top->GetLayerID()));
  ASSERT_EQ(1, engine.GetLayerCount());
  EXPECT_EQ(CRect(0, 0, 10, 20), bottom->Bounds());
  // The composite stays what it was, to the rounding of one step.
  EXPECT_TRUE(Near(before, Render(engine), 1));
  // By hand at image (x, y) = (5, 4), the top layer's (2, 2): its matte
  // 2 x 20 + 2 x 7 = 54 at opacity 0.6 (153 of 255) covers
  // (54 x 153 + 128 + ...) >> 8 = 32; red 30 + 20 + 5 = 55 below, 200 + 2 =
  // 202 above: (202 x 32 + 55 x 223) / 255 = 73.4 -> 73.
  const std::vector<unsigned char> red = enginetest::ChannelBytes(engine, bottom->GetPrimaryChannel(0));
  EXPECT_EQ(73, red[4 * 20 + 5]);
  for (unsigned char v : enginetest::ChannelBytes(engine, bottom->GetMatteChannel())) ASSERT_EQ(255, v);
}

TEST_F(MergeTest, TheCombinedLayerTakesTheUnionOfBothBounds) {
  CImageLayer* bottom = Add(CRect(2, 2, 6, 6), false, [](int c, int, int) { return static_cast<unsigned char>(10 + c); });
  const CLayerID top =
      Add(CRect(4, 5, 9, 11), false, [](int c, int, int) { return static_cast<unsigned char>(100 + c); })->GetLayerID();
  const Composite before = Render(engine);
  EXPECT_EQ(1, engine.MergeLayers(bottom->GetLayerID(), CLayerID()));
  EXPECT_EQ(nullptr, engine.FindLayer(top));
  EXPECT_EQ(CRect(2, 2, 9, 11), bottom->Bounds());
  EXPECT_TRUE(Near(before, Render(engine), 1));
  // Uncovered corners of the union are transparent; each layer's own
  // pixels show where it lies (the top layer opaque over the bottom).
  const std::vector<unsigned char> matte = enginetest::ChannelBytes(engine, bottom->GetMatteChannel());
  const std::vector<unsigned char> red = enginetest::ChannelBytes(engine, bottom->GetPrimaryChannel(0));
  const SInt32 w = 9;
  EXPECT_EQ(0, matte[0 * w + 8]);                  // image (10, 2): neither
  EXPECT_EQ(255, matte[0 * w + 0]);                // image (2, 2): bottom
  EXPECT_EQ(10, red[0 * w + 0]);
  EXPECT_EQ(255, matte[3 * w + 3]);                // image (5, 5): top over bottom
  EXPECT_EQ(100, red[3 * w + 3]);
  EXPECT_EQ(255, matte[2 * w + 8]);                // image (10, 4): top alone
  EXPECT_EQ(100, red[2 * w + 8]);
  EXPECT_EQ(0, matte[6 * w + 0]);                  // image (2, 8): neither
}

TEST_F(MergeTest, ARefusedMergeChangesNothing) {
  // A multiply layer cannot be combined by plain arithmetic; it reaches
  // beyond the bottom layer, whose channels would otherwise have to grow.
  CImageLayer* bottom = Add(CRect(2, 2, 6, 6), true, [](int c, int x, int y) {
    return static_cast<unsigned char>(c < 0 ? 0 : 40 * c + 3 * y + x);
  });
  CImageLayer* top = Add(CRect(0, 0, 9, 9), false, [](int c, int, int) { return static_cast<unsigned char>(90 + c); });
  engine.SetLayerBlendMode(top->GetLayerID(), kMultiplyBlend);
  std::vector<std::vector<unsigned char>> channels;
  for (SInt32 c = 0; c < bottom->Channels(); ++c) channels.push_back(enginetest::ChannelBytes(engine, (*bottom)[c]));
  const Composite before = Render(engine);
  EXPECT_EQ(0, engine.MergeLayers(bottom->GetLayerID(), CLayerID()));
  EXPECT_EQ(2, engine.GetLayerCount());
  EXPECT_EQ(CRect(2, 2, 6, 6), bottom->Bounds());
  for (SInt32 c = 0; c < bottom->Channels(); ++c) {
    EXPECT_EQ(4, engine.ChannelStore().GetChannelWidth((*bottom)[c]));
    EXPECT_EQ(channels[size_t(c)], enginetest::ChannelBytes(engine, (*bottom)[c])) << c;
  }
  EXPECT_TRUE(before == Render(engine));
}

// ---- Sampling -----------------------------------------------------------------------------

namespace {

// A sampler: an adjustment-kind layer that changes nothing and records the
// area of every blend it is given.
class RecordingSampler : public CImageLayer {
public:
  explicit RecordingSampler(CPrivateImageEngine* engine) : CImageLayer(engine, true) { Show(); }
  void Blend(SInt32, const BlendInfo&, const BlendInfo& destination, unsigned char*, bool) const override {
    blocks.push_back(CRect(destination.top, destination.left, destination.top + destination.height,
                           destination.left + destination.width));
  }
  mutable std::vector<CRect> blocks;
};

SInt32 gStopAfter = 0;
bool StopAfter(SInt32 current, SInt32) { return current >= gStopAfter; }

}  // namespace

TEST(Sampling, SeesTheWholeImageInBlocks) {
  RecordingEngine engine(kImageModeRGBColor, 3, 600, 300);
  LayerInfo i;
  i.bounds = CRect(0, 0, 300, 600);
  i.visible = true;
  engine.AddLayer(new CImageLayer(&engine, i, false), -1);
  const CLayerID bottom = engine.GetLayerID(0);

  auto* sampler = new RecordingSampler(&engine);
  engine.SampleImage(bottom, sampler);
  EXPECT_EQ(1, engine.GetLayerCount()) << "the sampler is taken out again";
  const std::vector<CRect> want = {CRect(0, 0, 256, 256),   CRect(0, 256, 256, 512),   CRect(0, 512, 256, 600),
                                   CRect(256, 0, 300, 256), CRect(256, 256, 300, 512), CRect(256, 512, 300, 600)};
  ASSERT_EQ(want.size(), sampler->blocks.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_TRUE(want[k] == sampler->blocks[k]) << k;

  // A stop from the progress procedure ends the sampling.
  sampler->blocks.clear();
  gStopAfter = 2;
  engine.SetProgressProc(StopAfter);
  engine.SampleImage(bottom, sampler);
  EXPECT_EQ(2u, sampler->blocks.size());
  EXPECT_EQ(1, engine.GetLayerCount());

  // An unknown layer: nothing happens.
  sampler->blocks.clear();
  engine.SampleImage(CLayerID(), sampler);
  EXPECT_TRUE(sampler->blocks.empty());
  sampler->Release();
}

// ---- Histograms against numpy -------------------------------------------------------------

namespace {

// numpy's per-plane bincount of raw samples in a file (dtype u1 or <u2,
// shifted right by `shift`), one line of 256 counts per plane.
std::vector<std::vector<SInt32>> NumpyCounts(const std::vector<unsigned char>& raw, int planes, const char* dtype,
                                             int shift) {
  const fs::path file = fs::temp_directory_path() / ("kelvane-histogram-" + std::to_string(getpid()) + ".raw");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
  std::ostringstream script;
  script << "import numpy as np\n"
         << "a = np.fromfile('" << file.string() << "', dtype='" << dtype << "').reshape(" << planes << ", -1)\n"
         << "for p in a:\n"
         << "    print(' '.join(str(int(v)) for v in np.bincount((p.astype(np.uint32) >> " << shift
         << "), minlength=256)))\n";
  const std::string out = testsupport::RunCapture(testsupport::SystemPython() + " -c \"" + script.str() + "\"");
  fs::remove(file);
  std::vector<std::vector<SInt32>> counts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream values(line);
    counts.emplace_back();
    for (SInt32 v; values >> v;) counts.back().push_back(v);
  }
  return counts;
}

bool HaveNumpy() {
  const std::string python = testsupport::SystemPython();
  return !python.empty() && std::system((python + " -c 'import numpy' > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(Histogram, EightBitCompositeCountsAgainstNumpy) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  // Large enough for several tiles of the engine's tiling.
  const SInt32 w = 300, h = 170;
  RecordingEngine engine(kImageModeRGBColor, 3, w, h);
  LayerInfo i;
  i.bounds = CRect(0, 0, h, w);
  i.visible = true;
  auto* layer = new CImageLayer(&engine, i, false);
  engine.AddLayer(layer, -1);
  std::vector<unsigned char> raw;
  for (SInt32 c = 0; c < 3; ++c) {
    std::vector<unsigned char> v(size_t(w * h));
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) v[size_t(y * w + x)] = static_cast<unsigned char>((x * (c + 1) + y * y * (3 - c)) % 251);
    engine.ChannelStore().WriteToChannel((*layer)[c], 0, w * h, v.data());
    raw.insert(raw.end(), v.begin(), v.end());
  }
  std::unique_ptr<HistogramInfo> histogram(engine.Histogram());
  ASSERT_EQ(3u, histogram->channels.size());
  const auto want = NumpyCounts(raw, 3, "u1", 0);
  ASSERT_EQ(3u, want.size());
  for (SInt32 c = 0; c < 3; ++c) {
    for (SInt32 v = 0; v < 256; ++v) EXPECT_EQ(want[size_t(c)][size_t(v)], histogram->channels[size_t(c)].mCounts[v]) << c << ":" << v;
  }
}

TEST(Histogram, SixteenBitSamplesCountTheirHighByte) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3-numpy");
  const SInt32 w = 40, h = 30;
  RecordingEngine engine(kImageModeGray16, 1, w, h, 2);
  LayerInfo i;
  i.bounds = CRect(0, 0, h, w);
  i.visible = true;
  auto* layer = new CImageLayer(&engine, i, false);
  engine.AddLayer(layer, -1);
  std::vector<UInt16> v(size_t(w * h));
  for (SInt32 k = 0; k < w * h; ++k) v[size_t(k)] = UInt16((k * 997 + 13) & 0xFFFF);
  std::vector<unsigned char> raw(v.size() * 2);
  std::memcpy(raw.data(), v.data(), raw.size());
  engine.ChannelStore().WriteToChannel((*layer)[0], 0, w * h * 2, raw.data());
  std::unique_ptr<HistogramInfo> histogram(engine.Histogram());
  ASSERT_EQ(1u, histogram->channels.size());
  const auto want = NumpyCounts(raw, 1, "<u2", 8);
  ASSERT_EQ(1u, want.size());
  for (SInt32 b = 0; b < 256; ++b) EXPECT_EQ(want[0][size_t(b)], histogram->channels[0].mCounts[b]) << b;
}

TEST(Histogram, OneBitImagesCountNothing) {
  RecordingEngine engine(kImageModeBitmap, 1, 16, 4);
  std::unique_ptr<HistogramInfo> histogram(engine.Histogram());
  ASSERT_EQ(1u, histogram->channels.size());
  for (SInt32 v = 0; v < 256; ++v) EXPECT_EQ(0, histogram->channels[0].mCounts[v]);
}

// ---- The palette in use -------------------------------------------------------------------

TEST(AccuratePalette, MarksTheIndexesTheBottomLayerUses) {
  RecordingEngine engine(kImageModeIndexedColor, 1, 12, 5);
  EXPECT_EQ("GetAccuratePalette:Called when no information (layer) in ImageEngine", ThrownText([&] {
              SPaletteInfo p;
              engine.GetAccuratePalette(p);
            }));
  LayerInfo i;
  i.bounds = CRect(0, 0, 5, 12);
  i.visible = true;
  auto* layer = new CImageLayer(&engine, i, false);
  engine.AddLayer(layer, -1);
  std::vector<unsigned char> v(60);
  for (size_t k = 0; k < v.size(); ++k) v[k] = k % 3 == 0 ? 0 : (k % 3 == 1 ? 7 : 255);
  engine.ChannelStore().WriteToChannel((*layer)[0], 0, 60, v.data());
  SPaletteInfo palette;
  EXPECT_EQ(3, engine.GetAccuratePalette(palette));
  for (int k = 0; k < 256; ++k) EXPECT_EQ(k == 0 || k == 7 || k == 255, palette.IsIndexValid(static_cast<unsigned char>(k))) << k;

  RecordingEngine grey(kImageModeGrayScale, 1, 4, 4);
  EXPECT_EQ("GetAccuratePalette:Call ONLY for indexed colour mode", ThrownText([&] {
              SPaletteInfo p;
              grey.GetAccuratePalette(p);
            }));
}

}  // namespace flatten_test
