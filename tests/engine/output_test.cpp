// An engine's output at another size: OutputTile resamples the current
// image layer's channels, the engine's alpha channels and the layer's
// transparency into a tile, byte for byte as a numpy reference computes
// it, tiles beyond the image included; a layer's colours under its matte
// keep their colour at every opacity; a 16-bit matte gives its high bytes
// as opacity; a non-image current layer leaves the tile alone; the indexed
// path samples nearest neighbours.  Also the memory purge across engines
// through the purge registry, with channels read back unchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/RenderThreads.h"
#include "engine/CImageLayer.h"
#include "foundation/CException.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/PurgeRegistry.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace output_test {

using enginetest::PlanarInfo;

namespace {

class OutputTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override {
    render::SetRenderThreads(0);
    tbtest::Reset();
  }

  // An engine of w x h in `mode` with one image layer over all of it,
  // plane p holding pattern(p, x, y); the layer is current.
  static CImageLayer* Build(CImageEngine& e, PixelMode mode, SInt32 planes, SInt32 w, SInt32 h,
                            unsigned char (*pattern)(int, int, int)) {
    e.ChannelStore().Initialize();
    e.CPixelEngine::Initialize(PlanarInfo(mode, planes, w, h), 0);
    auto* layer = new CImageLayer(&e, CRect(0, 0, h, w), kNormalBlend, false);
    e.AddLayer(layer, -1);
    e.SetCurrentLayer(layer->GetLayerID());
    for (SInt32 p = 0; p < layer->GetNumberOfPrimaryChannels(); ++p) {
      std::vector<unsigned char> data(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) data[size_t(y * w + x)] = pattern(p, x, y);
      EXPECT_EQ(kIENoError, e.ChannelStore().WriteToChannel((*layer)[p], 0, w * h, data.data()));
    }
    return layer;
  }
};

unsigned char Ramp(int p, int x, int y) { return static_cast<unsigned char>((x * 7 + y * 3 + p * 50 + ((x / 5 + y / 4) % 2) * 90) & 255); }

// The numpy reference of `planes` planes of w x h samples (one after the
// other in `image`) resampled into ow x oh at (left, top), likewise.
std::vector<unsigned char> Reference(const std::vector<unsigned char>& image, int w, int h, int ow, int oh, double sx,
                                     double sy, int left, int top, int planes = 1) {
  const std::string python = enginetest::SystemPython();
  // Named by process as well: CTest runs the tests of this file side by side.
  static int n = 0;
  const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(n++);
  const std::string in = ::testing::TempDir() + "output_in_" + tag + ".raw";
  const std::string out = ::testing::TempDir() + "output_out_" + tag + ".raw";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  }
  char args[256];
  std::snprintf(args, sizeof args, " %d %d %d %d %.17g %.17g %d %d %d", w, h, ow, oh, sx, sy, left, top, planes);
  const std::string command = python + " " KELVANE_ENGINE_TEST_DIR "/resample_reference.py " + in + " " + out + args;
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  std::ifstream f(out, std::ios::binary);
  std::vector<unsigned char> expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(in.c_str());
  std::remove(out.c_str());
  return expected;
}

TEST_F(OutputTest, RgbTilesEqualNumpyReference) {
  const std::string python = enginetest::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  const int w = 60, h = 40;
  CImageEngine e;
  Build(e, kImageModeRGBColor, 3, w, h, Ramp);
  struct Case {
    double sx, sy;
    int left, top, ow, oh;
  };
  const Case cases[] = {{0.5, 0.5, 0, 0, 30, 20}, {2.0, 2.0, 40, 16, 32, 24}, {0.5, 1.0, 4, 7, 20, 16}};
  // On one thread, and with both passes shared out as runs of rows.
  for (const SInt32 threads : {1, 4})
  for (const Case& c : cases) {
    render::SetRenderThreads(threads);
    SCOPED_TRACE(std::to_string(threads) + " threads, x " + std::to_string(c.sx));
    SPixelInfo info = PlanarInfo(kImageModeRGBColor, 3, c.ow, c.oh);
    info.bounds = CRect(c.top, c.left, c.top + c.oh, c.left + c.ow);
    CTile tile(info, nullptr);
    e.OutputTile(tile, c.sx, c.sy);
    ASSERT_TRUE(tile.constOpacityMap());
    for (int p = 0; p < 3; ++p) {
      std::vector<unsigned char> image(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image[size_t(y * w + x)] = Ramp(p, x, y);
      const std::vector<unsigned char> expected = Reference(image, w, h, c.ow, c.oh, c.sx, c.sy, c.left, c.top);
      ASSERT_EQ(size_t(c.ow * c.oh), expected.size());
      int differ = 0;
      for (int y = 0; y < c.oh; ++y)
        for (int x = 0; x < c.ow; ++x)
          differ += tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x] != expected[size_t(y * c.ow + x)];
      EXPECT_EQ(0, differ) << "plane " << p;
    }
    // The layer covers the whole image and has no matte: fully opaque.
    for (int y = 0; y < c.oh; ++y)
      for (int x = 0; x < c.ow; ++x) ASSERT_EQ(255, tile.constOpacityMap()[y * tile.getOpacityMapRowbytes() + x]);
  }
}

// An engine whose samples are interleaved resamples every plane at its own
// place in the pixel, through the vertical pass too.
TEST_F(OutputTest, InterleavedSamplesKeepTheirPlacesThroughBothPasses) {
  const std::string python = enginetest::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  const int w = 60, h = 40;
  CImageEngine e;
  e.ChannelStore().Initialize();
  SPixelInfo s = PlanarInfo(kImageModeRGBColor, 3, w, h);
  s.colBytes = 3;
  s.rowBytes = ((w * 3) + 15) & ~15;
  s.planeBytes = 1;
  e.CPixelEngine::Initialize(s, 0);
  ASSERT_EQ(CPixelInfo::kInterleaved, e.format());
  auto* layer = new CImageLayer(&e, CRect(0, 0, h, w), kNormalBlend, false);
  e.AddLayer(layer, -1);
  e.SetCurrentLayer(layer->GetLayerID());
  for (SInt32 p = 0; p < 3; ++p) {
    std::vector<unsigned char> data(size_t(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data[size_t(y * w + x)] = Ramp(p, x, y);
    ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel((*layer)[p], 0, w * h, data.data()));
  }
  struct Case {
    double sx, sy;
    int left, top, ow, oh;
  };
  for (const SInt32 threads : {1, 4})
  for (const Case& c : {Case{0.5, 0.5, 0, 0, 30, 20}, Case{2.0, 1.5, 10, 6, 24, 18}, Case{0.7, 1.0, 3, 2, 20, 12}}) {
    render::SetRenderThreads(threads);
    SCOPED_TRACE(std::to_string(threads) + " threads, x " + std::to_string(c.sx));
    SPixelInfo t = PlanarInfo(kImageModeRGBColor, 3, c.ow, c.oh);
    t.bounds = CRect(c.top, c.left, c.top + c.oh, c.left + c.ow);
    t.colBytes = 3;
    t.rowBytes = ((c.ow * 3) + 15) & ~15;
    t.planeBytes = 1;
    CTile tile(t, nullptr);
    ASSERT_EQ(CPixelInfo::kInterleaved, tile.format());
    e.OutputTile(tile, c.sx, c.sy);
    for (int p = 0; p < 3; ++p) {
      std::vector<unsigned char> image(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image[size_t(y * w + x)] = Ramp(p, x, y);
      const std::vector<unsigned char> expected = Reference(image, w, h, c.ow, c.oh, c.sx, c.sy, c.left, c.top);
      ASSERT_EQ(size_t(c.ow * c.oh), expected.size());
      int differ = 0;
      for (int y = 0; y < c.oh; ++y)
        for (int x = 0; x < c.ow; ++x)
          differ += tile.buffer()[y * tile.rowBytes() + x * 3 + p] != expected[size_t(y * c.ow + x)];
      EXPECT_EQ(0, differ) << "plane " << p;
    }
  }
}

// Tiles one above the other join without a seam, whichever axis is reduced
// more: the rows of the source area reach as far as the vertical filter.
TEST_F(OutputTest, VerticallyAdjacentTilesJoin) {
  const int w = 64, h = 90;
  CImageEngine e;
  Build(e, kImageModeRGBColor, 3, w, h, Ramp);
  struct Case {
    double sx, sy;
  };
  for (const Case& c : {Case{0.8, 0.3}, Case{1.0, 0.25}, Case{0.5, 0.5}, Case{0.3, 0.8}, Case{2.0, 3.0}}) {
    SCOPED_TRACE(std::to_string(c.sx) + " x " + std::to_string(c.sy));
    const int ow = int(w * c.sx), oh = int(h * c.sy);
    const int split = oh / 2;
    auto render = [&](int top, int bottom) {
      SPixelInfo t = PlanarInfo(kImageModeRGBColor, 3, ow, bottom - top);
      t.bounds = CRect(top, 0, bottom, ow);
      auto tile = std::make_unique<CTile>(t, nullptr);
      e.OutputTile(*tile, c.sx, c.sy);
      return tile;
    };
    const auto whole = render(0, oh), upper = render(0, split), lower = render(split, oh);
    int differ = 0;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
          const CTile& part = y < split ? *upper : *lower;
          const int py = y < split ? y : y - split;
          differ += whole->buffer()[p * whole->planeBytes() + y * whole->rowBytes() + x] !=
                    part.buffer()[p * part.planeBytes() + py * part.rowBytes() + x];
        }
    EXPECT_EQ(0, differ);
  }
}

// A tile reaching beyond the image, or lying wholly beyond it, shows the
// image's nearest edge there, as the weight tables take the area's edge
// for every tap beyond it: rows copied one to one (no vertical scaling)
// included, at the tile's own rows.
TEST_F(OutputTest, TilesBeyondTheImageTakeItsNearestEdge) {
  const std::string python = enginetest::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  const int w = 20, h = 16;
  CImageEngine e;
  Build(e, kImageModeRGBColor, 3, w, h, Ramp);
  struct Case {
    double sx, sy;
    int left, top, ow, oh;
  };
  const Case cases[] = {
      {1.0, 1.0, 30, 2, 6, 8},     // right of the image, beyond the filter's reach
      {1.0, 1.0, -40, 2, 6, 8},    // left of it
      {1.0, 1.0, 3, 40, 8, 5},     // below it
      {1.0, 1.0, 3, -30, 8, 5},    // above it
      {1.0, 1.0, 4, -3, 8, 8},     // across its top edge
      {1.0, 1.0, 4, 12, 8, 8},     // across its bottom edge
      {2.0, 2.0, 60, 10, 6, 6},    // right of it, enlarged
      {2.0, 2.0, 10, 50, 6, 6},    // below it, enlarged
      {0.5, 1.0, 15, 3, 5, 6},     // right of it, reduced across
      {0.5, 0.5, -20, -20, 4, 4},  // above and left of it, reduced
  };
  std::vector<unsigned char> image(size_t(3 * w * h));
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image[size_t((p * h + y) * w + x)] = Ramp(p, x, y);
  for (const Case& c : cases) {
    const std::vector<unsigned char> expected = Reference(image, w, h, c.ow, c.oh, c.sx, c.sy, c.left, c.top, 3);
    ASSERT_EQ(size_t(3 * c.ow * c.oh), expected.size());
    for (const SInt32 threads : {1, 3}) {
      render::SetRenderThreads(threads);
      SCOPED_TRACE(std::to_string(threads) + " threads, tile at " + std::to_string(c.left) + ", " +
                   std::to_string(c.top) + " scales " + std::to_string(c.sx) + " x " + std::to_string(c.sy));
      SPixelInfo info = PlanarInfo(kImageModeRGBColor, 3, c.ow, c.oh);
      info.bounds = CRect(c.top, c.left, c.top + c.oh, c.left + c.ow);
      CTile tile(info, nullptr);
      // Untouched samples would keep 0xEE.
      std::memset(tile.buffer(), 0xEE, size_t(tile.bytes()));
      e.OutputTile(tile, c.sx, c.sy);
      for (int p = 0; p < 3; ++p) {
        int differ = 0;
        for (int y = 0; y < c.oh; ++y)
          for (int x = 0; x < c.ow; ++x)
            differ += tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x] !=
                      expected[size_t((p * c.oh + y) * c.ow + x)];
        EXPECT_EQ(0, differ) << "plane " << p;
      }
      // The layer covers the image with an opaque matte: so is its edge.
      ASSERT_TRUE(tile.constOpacityMap());
      for (int y = 0; y < c.oh; ++y)
        for (int x = 0; x < c.ow; ++x)
          ASSERT_EQ(255, tile.constOpacityMap()[y * tile.getOpacityMapRowbytes() + x]) << x << "," << y;
    }
  }
}

// A layer of one colour keeps that colour wherever its resampled opacity
// is above 0, however clear its matte: the colours of a layer with a
// matte are weighted by their opacity, and those outside the layer (0)
// weigh nothing.  The opacity is the plain resampling of the matte.
TEST_F(OutputTest, AUniformColourUnderAGradedMatteKeepsItsColour) {
  const std::string python = enginetest::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  // An image of 20 x 20 and a layer of 16 x 16 at (2, 2) whose matte runs
  // 255, 254, ... 0 along its rows, one row after the other.
  const int w = 20, h = 20, lw = 16, lh = 16, lx = 2, ly = 2;
  std::vector<unsigned char> matte(size_t(lw * lh)), matteImage(size_t(w * h), 0);
  for (int y = 0; y < lh; ++y)
    for (int x = 0; x < lw; ++x) {
      matte[size_t(y * lw + x)] = static_cast<unsigned char>(255 - (y * lw + x));
      matteImage[size_t((y + ly) * w + x + lx)] = matte[size_t(y * lw + x)];
    }
  struct Scale {
    double sx, sy;
  };
  const Scale scales[] = {{1.0, 1.0}, {2.0, 2.0}, {0.5, 0.5}, {2.0, 1.0}, {1.0, 0.5}};
  // The plain resampling of the matte at each scale.
  std::vector<std::vector<unsigned char>> opacities;
  for (const Scale sc : scales)
    opacities.push_back(Reference(matteImage, w, h, int(w * sc.sx), int(h * sc.sy), sc.sx, sc.sy, 0, 0));
  struct Mode {
    PixelMode mode;
    SInt32 planes;
  };
  for (const Mode m : {Mode{kImageModeRGBColor, 3}, Mode{kImageModeGrayScale, 1}}) {
    CImageEngine e;
    e.ChannelStore().Initialize();
    e.CPixelEngine::Initialize(PlanarInfo(m.mode, m.planes, w, h), 0);
    auto* layer = new CImageLayer(&e, CRect(ly, lx, ly + lh, lx + lw), kNormalBlend, false);
    e.AddLayer(layer, -1);
    e.SetCurrentLayer(layer->GetLayerID());
    const std::vector<unsigned char> colour(size_t(lw * lh), 200);
    for (SInt32 p = 0; p < m.planes; ++p)
      ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel((*layer)[p], 0, lw * lh, colour.data()));
    ASSERT_NE(-1, layer->GetMatteChannel());
    ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel(layer->GetMatteChannel(), 0, lw * lh, matte.data()));
    for (size_t s = 0; s < std::size(scales); ++s)
      for (const SInt32 threads : {1, 3}) {
        const Scale sc = scales[s];
        render::SetRenderThreads(threads);
        SCOPED_TRACE(std::to_string(m.planes) + " planes, " + std::to_string(threads) + " threads, scales " +
                     std::to_string(sc.sx) + " x " + std::to_string(sc.sy));
        const int ow = int(w * sc.sx), oh = int(h * sc.sy);
        CTile tile(PlanarInfo(m.mode, m.planes, ow, oh), nullptr);
        e.OutputTile(tile, sc.sx, sc.sy);
        const std::vector<unsigned char>& opacity = opacities[s];
        ASSERT_EQ(size_t(ow * oh), opacity.size());
        ASSERT_TRUE(tile.constOpacityMap());
        int wrongOpacity = 0, drifted = 0, shown = 0;
        for (int y = 0; y < oh; ++y)
          for (int x = 0; x < ow; ++x) {
            const unsigned char a = tile.constOpacityMap()[y * tile.getOpacityMapRowbytes() + x];
            wrongOpacity += a != opacity[size_t(y * ow + x)];
            if (a == 0) continue;
            ++shown;
            for (int p = 0; p < m.planes; ++p) {
              const int v = tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x];
              if (std::abs(v - 200) > 2) {
                ++drifted;
                ADD_FAILURE() << "colour " << v << " at " << x << "," << y << " plane " << p << " opacity " << int(a);
              }
            }
          }
        EXPECT_EQ(0, wrongOpacity);
        EXPECT_EQ(0, drifted);
        // The near-clear end of the matte is shown, not only its opaque end.
        EXPECT_GT(shown, ow * oh / 2);
      }
  }
}

// Where the output is opaque its colours are the plain resampling of the
// layer's, as without a matte: a layer with an opaque matte over part of
// the image, whose edge pixels take a little of the clear pixels beside
// the layer (too little to take their opacity below full).
TEST_F(OutputTest, OpaqueOutputKeepsThePlainColours) {
  const std::string python = enginetest::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  const int w = 20, h = 20, lw = 16, lh = 16, lx = 2, ly = 2;
  CImageEngine e;
  e.ChannelStore().Initialize();
  e.CPixelEngine::Initialize(PlanarInfo(kImageModeRGBColor, 3, w, h), 0);
  auto* layer = new CImageLayer(&e, CRect(ly, lx, ly + lh, lx + lw), kNormalBlend, false);
  e.AddLayer(layer, -1);
  e.SetCurrentLayer(layer->GetLayerID());
  // The colours over the image, 0 beside the layer (as the pass reads
  // what the layer does not cover), and the matte's opacity likewise.
  std::vector<unsigned char> image(size_t(3 * w * h), 0), matteImage(size_t(w * h), 0);
  for (SInt32 p = 0; p < 3; ++p) {
    std::vector<unsigned char> data(size_t(lw * lh));
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) {
        data[size_t(y * lw + x)] = Ramp(p, x, y);
        image[size_t((p * h + y + ly) * w + x + lx)] = Ramp(p, x, y);
        matteImage[size_t((y + ly) * w + x + lx)] = 255;
      }
    ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel((*layer)[p], 0, lw * lh, data.data()));
  }
  const std::vector<unsigned char> opaque(size_t(lw * lh), 255);
  ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel(layer->GetMatteChannel(), 0, lw * lh, opaque.data()));
  struct Scale {
    double sx, sy;
  };
  for (const Scale sc : {Scale{4.0, 0.5}, Scale{2.0, 2.0}, Scale{3.0, 1.0}, Scale{0.5, 0.5}}) {
    SCOPED_TRACE("scales " + std::to_string(sc.sx) + " x " + std::to_string(sc.sy));
    const int ow = int(w * sc.sx), oh = std::max(int(h * sc.sy), 1);
    const std::vector<unsigned char> colours = Reference(image, w, h, ow, oh, sc.sx, sc.sy, 0, 0, 3);
    const std::vector<unsigned char> opacity = Reference(matteImage, w, h, ow, oh, sc.sx, sc.sy, 0, 0);
    ASSERT_EQ(size_t(3 * ow * oh), colours.size());
    CTile tile(PlanarInfo(kImageModeRGBColor, 3, ow, oh), nullptr);
    e.OutputTile(tile, sc.sx, sc.sy);
    ASSERT_TRUE(tile.constOpacityMap());
    int opaquePixels = 0, wrongOpacity = 0, differ = 0;
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        const unsigned char a = tile.constOpacityMap()[y * tile.getOpacityMapRowbytes() + x];
        wrongOpacity += a != opacity[size_t(y * ow + x)];
        if (a != 255) continue;
        ++opaquePixels;
        for (int p = 0; p < 3; ++p) {
          const int got = tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x];
          const int want = colours[size_t((p * oh + y) * ow + x)];
          if (got != want && ++differ <= 3) ADD_FAILURE() << "colour " << got << " for " << want << " at " << x << "," << y;
        }
      }
    EXPECT_EQ(0, wrongOpacity);
    EXPECT_EQ(0, differ);
    EXPECT_GT(opaquePixels, ow * oh / 3);
  }
}

// A 16-bit engine's matte is a channel of 16-bit samples at full scale: a
// tile's opacity is the plain resampling of their high-order bytes, 0
// outside the layer.  A new layer's matte is opaque.
TEST_F(OutputTest, SixteenBitMattesGiveTheirHighByteAsOpacity) {
  const std::string python = enginetest::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (enginetest::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  // An image of 8 x 6 and a layer of 7 x 4 at row 1: the image's last
  // column and its first and last rows lie outside the layer.
  const int w = 8, h = 6, lw = 7, lh = 4, ly = 1;
  // A new layer's matte: opaque over the layer, clear beside it.  Then
  // samples whose two bytes differ: the high one counts.
  std::vector<unsigned char> opaque(size_t(w * h), 0), written(size_t(w * h), 0);
  std::vector<UInt16> samples(size_t(lw * lh));
  for (int y = 0; y < lh; ++y)
    for (int x = 0; x < lw; ++x) {
      const int high = (37 * x + 53 * y + 11) & 0xFF, low = (255 - high) ^ 0x5A;
      samples[size_t(y * lw + x)] = UInt16(high << 8 | low);
      written[size_t((y + ly) * w + x)] = static_cast<unsigned char>(high);
      opaque[size_t((y + ly) * w + x)] = 255;
    }
  struct Scale {
    double sx, sy;
  };
  const Scale scales[] = {{1.0, 1.0}, {2.0, 2.0}, {0.5, 0.5}, {2.0, 1.0}};
  std::vector<std::vector<unsigned char>> expectedOpaque, expectedWritten;
  for (const Scale sc : scales) {
    const int ow = int(w * sc.sx), oh = int(h * sc.sy);
    expectedOpaque.push_back(Reference(opaque, w, h, ow, oh, sc.sx, sc.sy, 0, 0));
    expectedWritten.push_back(Reference(written, w, h, ow, oh, sc.sx, sc.sy, 0, 0));
  }
  struct Mode {
    PixelMode mode;
    SInt32 planes;
  };
  for (const Mode m : {Mode{kImageModeGray16, 1}, Mode{kImageModeRGB48, 3}}) {
    CImageEngine e;
    e.ChannelStore().Initialize();
    e.CPixelEngine::Initialize(PlanarInfo(m.mode, m.planes, w, h, 2), 0);
    ASSERT_EQ(16, e.depth());
    auto* layer = new CImageLayer(&e, CRect(ly, 0, ly + lh, lw), kNormalBlend, false);
    e.AddLayer(layer, -1);
    e.SetCurrentLayer(layer->GetLayerID());
    const SInt32 key = layer->GetMatteChannel();
    ASSERT_NE(-1, key);
    auto check = [&](const std::vector<std::vector<unsigned char>>& expected, const std::string& what) {
      for (size_t s = 0; s < std::size(scales); ++s) {
        const Scale sc = scales[s];
        SCOPED_TRACE(what + ", " + std::to_string(m.planes) + " planes, scales " + std::to_string(sc.sx) + " x " +
                     std::to_string(sc.sy));
        const int ow = int(w * sc.sx), oh = int(h * sc.sy);
        CTile tile(PlanarInfo(m.mode, m.planes, ow, oh, 2), nullptr);
        e.OutputTile(tile, sc.sx, sc.sy);
        ASSERT_EQ(size_t(ow * oh), expected[s].size());
        ASSERT_TRUE(tile.constOpacityMap());
        int differ = 0;
        for (int y = 0; y < oh; ++y)
          for (int x = 0; x < ow; ++x) {
            const int got = tile.constOpacityMap()[y * tile.getOpacityMapRowbytes() + x];
            const int want = expected[s][size_t(y * ow + x)];
            if (got != want && ++differ <= 3) ADD_FAILURE() << "opacity " << got << " for " << want << " at " << x << "," << y;
          }
        EXPECT_EQ(0, differ);
      }
    };
    check(expectedOpaque, "a new layer");
    ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel(key, 0, SInt32(samples.size() * 2),
                                                          reinterpret_cast<const unsigned char*>(samples.data())));
    check(expectedWritten, "a matte written whole");
  }
}

// Without memory for the whole source area at once, the channels are read
// and resampled in bands of fewer rows: the same bytes come out.
TEST_F(OutputTest, BandsWhenTheWholeAreaCannotBeHeld) {
  const int w = 80, h = 80;
  CImageEngine e;
  CImageLayer* layer = Build(e, kImageModeGrayScale, 1, w, h, Ramp);
  const SInt32 matte = layer->MakeMatteChannel(255);
  std::vector<unsigned char> m(size_t(w * h));
  for (int i = 0; i < w * h; ++i) m[size_t(i)] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel(matte, 0, w * h, m.data()));
  auto render = [&](double sx, double sy) {
    SPixelInfo t = PlanarInfo(kImageModeGrayScale, 1, int(w * sx), int(h * sy));
    auto tile = std::make_unique<CTile>(t, nullptr);
    e.OutputTile(*tile, sx, sy);
    return tile;
  };
  for (double sy : {0.5, 1.0}) {
    SCOPED_TRACE(sy);
    const auto plain = render(0.5, sy);
    // The source area is 80 x 80 (6,400 bytes for the whole); every other
    // buffer of the pass is at most 40 x 80.
    tbtest::FailAllocationsOver(5000);
    const auto banded = render(0.5, sy);
    tbtest::FailAllocationsOver(-1);
    ASSERT_EQ(plain->bytes(), banded->bytes());
    EXPECT_EQ(0, std::memcmp(plain->buffer(), banded->buffer(), size_t(plain->bytes())));
    ASSERT_TRUE(banded->constOpacityMap());
    for (int y = 0; y < plain->height(); ++y)
      EXPECT_EQ(0, std::memcmp(plain->constOpacityMap() + y * plain->getOpacityMapRowbytes(),
                               banded->constOpacityMap() + y * banded->getOpacityMapRowbytes(), size_t(plain->width())))
          << y;
  }
  // Not even one row (80 bytes) of the area: the failure reaches the caller.
  CTile tile(PlanarInfo(kImageModeGrayScale, 1, 40, 80), nullptr);
  tile.makeOpacityMap(false);
  tbtest::FailAllocationsOver(79);
  EXPECT_THROW(e.OutputTile(tile, 0.5, 1.0), CException);
  tbtest::FailAllocationsOver(-1);
}

// Planar samples rearranged into the tile's own interleaved layout, with a
// copy in memory or, without one, through the disk cache.
TEST_F(OutputTest, PlanarSamplesBecomeInterleaved) {
  CImageEngine e;
  Build(e, kImageModeRGBColor, 3, 8, 8, Ramp);
  const int w = 5, h = 3;
  SPixelInfo t = PlanarInfo(kImageModeRGBColor, 3, w, h);
  t.colBytes = 3;
  t.rowBytes = 48;
  t.planeBytes = 1;
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "in memory" : "through the disk cache");
    CTile tile(t, nullptr);
    ASSERT_GE(tile.bytes(), 3 * 16 * h);
    // Planar: rows of 16 samples (5 rounded up), planes of 48 bytes.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) tile.buffer()[p * 48 + y * 16 + x] = static_cast<unsigned char>(100 * p + 10 * y + x);
    if (!memory) tbtest::FailTempAllocations(true), tbtest::FailAllocationsOver(tile.bytes() - 1);
    e.ConvertToInterleaved(tile);
    tbtest::FailTempAllocations(false);
    tbtest::FailAllocationsOver(-1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int p = 0; p < 3; ++p)
          ASSERT_EQ(100 * p + 10 * y + x, tile.buffer()[y * 48 + x * 3 + p]) << p << " " << x << "," << y;
  }
}

TEST_F(OutputTest, AlphaPlanesAsTheTileHasRoomAndNonImageLayersLeaveTheTile) {
  CImageEngine e;
  Build(e, kImageModeGrayScale, 1, 16, 16, [](int, int x, int) { return static_cast<unsigned char>(x * 16); });
  for (int k = 0; k < 3; ++k) {
    const SInt32 key = e.AddAlphaChannel();
    std::vector<unsigned char> v(256, static_cast<unsigned char>(40 + 50 * k));
    e.ChannelStore().WriteToChannel(key, 0, 256, v.data());
  }
  SPixelInfo info = PlanarInfo(kImageModeGrayScale, 2, 8, 8);
  CTile tile(info, nullptr);
  std::memset(tile.buffer(), 7, size_t(tile.planeBytes() * 2));
  e.OutputTile(tile, 0.5, 0.5);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(40, tile.buffer()[tile.planeBytes() + y * tile.rowBytes() + x]);
  // An adjustment-like current layer (no pixels): nothing written, no map.
  auto* other = new enginetest::BareLayer(&e);
  e.AddLayer(other, -1);
  e.SetCurrentLayer(other->GetLayerID());
  CTile untouched(info, nullptr);
  std::memset(untouched.buffer(), 7, size_t(untouched.planeBytes() * 2));
  e.OutputTile(untouched, 0.5, 0.5);
  EXPECT_EQ(nullptr, untouched.constOpacityMap());
  for (int i = 0; i < untouched.planeBytes() * 2; ++i) ASSERT_EQ(7, untouched.buffer()[i]);
  e.OutputTile(untouched, 0.0, 1.0);
  EXPECT_EQ(nullptr, untouched.constOpacityMap());
  // An adjustment layer has no pixels either: the tile stays as it was.
  auto* adjustment = new CImageLayer(&e, true);
  e.AddLayer(adjustment, -1);
  e.SetCurrentLayer(adjustment->GetLayerID());
  e.OutputTile(untouched, 0.5, 0.5);
  EXPECT_EQ(nullptr, untouched.constOpacityMap());
  for (int i = 0; i < untouched.planeBytes() * 2; ++i) ASSERT_EQ(7, untouched.buffer()[i]);
}

TEST_F(OutputTest, IndexedEnginesSampleNearestNeighbours) {
  CImageEngine e;
  Build(e, kImageModeIndexedColor, 1, 100, 1, [](int, int x, int) { return static_cast<unsigned char>(x); });
  SPixelInfo info = PlanarInfo(kImageModeIndexedColor, 1, 300, 1);
  CTile tile(info, nullptr);
  e.OutputTile(tile, 3.0, 1.0);
  // Each output pixel takes the source pixel under its centre: three
  // times as wide, output x shows source x / 3.  In 16.16 steps of
  // 100 * 65536 / 300 = 21845 from half a step (10922).
  for (int x = 0; x < 3; ++x) EXPECT_EQ(0, tile.buffer()[x]);
  EXPECT_EQ(1, tile.buffer()[3]);
  for (int x = 0; x < 300; ++x) EXPECT_EQ(x / 3, tile.buffer()[x]) << x;
  EXPECT_EQ(99, tile.buffer()[298]);
  EXPECT_EQ(99, tile.buffer()[299]);
  EXPECT_EQ(nullptr, tile.constOpacityMap());
}

TEST_F(OutputTest, PurgeThroughTheRegistryMovesOneEngineAndKeepsItsBytes) {
  CImageEngine small, big;
  small.ChannelStore().Initialize();
  big.ChannelStore().Initialize();
  std::vector<unsigned char> a(100 * 100), b(300 * 300);
  std::mt19937 rng(5);
  for (auto& v : a) v = static_cast<unsigned char>(rng());
  for (auto& v : b) v = static_cast<unsigned char>(rng());
  const SInt32 ka = small.NewChannel(100, 100, 8, 0, 0, 0, true, false);
  const SInt32 kb = big.NewChannel(300, 300, 8, 0, 0, 0, true, false);
  ASSERT_EQ(kIENoError, small.WriteToChannel(ka, 0, SInt32(a.size()), a.data()));
  ASSERT_EQ(kIENoError, big.WriteToChannel(kb, 0, SInt32(b.size()), b.data()));
  CPixelEngine::PurgeGlobals(0x7FFFFFFF);  // nothing left for the global step
  const SInt32 heldSmall = small.BytesInMemory() + small.GetApproxCacheMemorySize();
  const SInt32 heldBig = big.BytesInMemory() + big.GetApproxCacheMemorySize();
  ASSERT_GT(heldSmall, 8192);
  ASSERT_GT(heldBig, heldSmall + 8192);
  // A need just under the small engine's holding purges it alone.
  const SInt32 before = small.BytesInMemory();
  EXPECT_EQ(10000, before);
  EXPECT_EQ(before, CPurgeRegistry::PurgeMemory(heldSmall - 100, false));
  EXPECT_EQ(0, small.BytesInMemory());
  EXPECT_EQ(heldBig - big.GetApproxCacheMemorySize(), big.BytesInMemory());
  // The moved channel comes back with identical bytes.
  std::vector<unsigned char> back(a.size());
  ASSERT_EQ(kIENoError, small.GetChannelFromRect(back.data(), SInt32(back.size()), CRect(0, 0, 100, 100), 100, ka));
  EXPECT_EQ(a, back);
  // Nothing held anywhere: only the global step, and the engines answer 0.
  small.DeleteChannel(ka);
  big.DeleteChannel(kb);
  EXPECT_EQ(0, CPrivateImageEngine::PurgeMemory(50000, false));
}

}  // namespace

}  // namespace output_test
