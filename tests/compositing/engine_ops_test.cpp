// The engine's own operations around the renderer: pixel sampling, the
// single-tile fetch and transformed rendering (against a numpy inverse
// mapping), the mode change and the scaling of the whole image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "channels/ie_debuggingException.h"
#include "colour/ColorServices.h"
#include "common/OutsideTools.h"
#include "colour/ColorServices.h"
#include "engine/PixelSample.h"
#include "engine/CIEPath.h"
#include "paths/CPath.h"
#include "foundation/CException.h"
#include "toolbox/testing.h"

namespace engine_ops_test {

using namespace rendertest;

namespace {

class EngineOpsTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

template <class F>
std::string Thrown(F body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(EngineOpsTest, PixelSamplesByMode) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 4, 2);
  AddLayer(e, CRect(0, 0, 2, 4), [](int p, int x, int) { return (unsigned char)(x == 0 ? (p == 0 ? 255 : 0) : 255); });
  PixelSample s;
  EXPECT_EQ(0, e.GetPixelSample(-1, 0, s));
  EXPECT_EQ(255, s.black);
  EXPECT_EQ(0, s.red + s.cyan + s.hue + s.saturation + s.lightness + s.grey);
  EXPECT_EQ(0, e.GetPixelSample(4, 0, s));
  EXPECT_EQ(255, s.black);
  e.GetPixelSample(0, 1, s);  // pure red
  EXPECT_EQ(255, s.red);
  EXPECT_EQ(0, s.green);
  EXPECT_EQ(76, s.grey);  // (4915 * 255 + 8192) / 16384
  EXPECT_EQ(0, s.hue);
  EXPECT_EQ(255, s.saturation);
  EXPECT_EQ(128, s.lightness);  // 0.5 * 255 + 0.5
  e.GetPixelSample(2, 0, s);
  EXPECT_EQ(255, s.grey);

  CImageEngine g;
  MakeEngine(g, kImageModeGrayScale, 1, 2, 2);
  SPaletteInfo ramp;
  ramp.mType = kImageModeGrayScale;
  for (int k = 0; k < 256; ++k) ramp.mColorTable[0][k] = (unsigned char)k;
  g.SetColorPalette(ramp);
  AddLayer(g, CRect(0, 0, 2, 2), [](int, int, int) { return (unsigned char)200; });
  g.GetPixelSample(1, 1, s);
  EXPECT_EQ(55, s.black);
  EXPECT_EQ(200, s.grey);
  EXPECT_EQ(200, s.red);
  ramp.mType = kImageModeRGBColor;
  g.SetColorPalette(ramp);
  EXPECT_EQ("GetPixelSample:palette mode expected to be greyscale.", Thrown([&] { g.GetPixelSample(0, 0, s); }));

  CImageEngine lab;
  MakeEngine(lab, kImageModeLabColor, 3, 2, 2);
  EXPECT_EQ("GetPixelSample:doesn't support kImageModeLabColor", Thrown([&] { lab.GetPixelSample(0, 0, s); }));
}

// A row of 16-bit samples, as the channel store holds them (in the
// processor's order).
std::vector<unsigned char> SixteenBitRow(std::initializer_list<UInt16> samples) {
  std::vector<unsigned char> bytes(samples.size() * 2);
  size_t at = 0;
  for (UInt16 v : samples) {
    std::memcpy(bytes.data() + at, &v, 2);
    at += 2;
  }
  return bytes;
}

TEST_F(EngineOpsTest, SixteenBitPixelsSampleAsTheirHighOrderByte) {
  // Grey: the sample 0xC812 stands for grey 0xC8 = 200 (black 255 - 200).
  CImageEngine g;
  MakeEngine(g, kImageModeGray16, 1, 2, 1, 2);
  auto* grey = new CImageLayer(&g, CRect(0, 0, 1, 2), 0, false);
  g.AddLayer(grey, -1);
  const std::vector<unsigned char> row = SixteenBitRow({0x01FE, 0xC812});
  ASSERT_EQ(0, g.ChannelStore().WriteToChannel((*grey)[0], 0, SInt32(row.size()), row.data()));
  PixelSample s;
  EXPECT_EQ(0, g.GetPixelSample(1, 0, s));
  EXPECT_EQ(200, s.grey);
  EXPECT_EQ(200, s.red);
  EXPECT_EQ(200, s.blue);
  EXPECT_EQ(55, s.black);
  g.GetPixelSample(0, 0, s);
  EXPECT_EQ(1, s.grey);  // 0x01FE: its high byte, never rounded up

  // RGB48: (0xC812, 0x6434, 0x2056) is (200, 100, 32); its grey is
  // (4915 x 200 + 9667 x 100 + 1802 x 32 + 8192) / 16384 = 2015556 / 16384,
  // 123 truncated.
  CImageEngine rgb;
  MakeEngine(rgb, kImageModeRGB48, 3, 2, 1, 2);
  auto* colour = new CImageLayer(&rgb, CRect(0, 0, 1, 2), 0, false);
  rgb.AddLayer(colour, -1);
  const UInt16 planes[3][2] = {{0, 0xC812}, {0, 0x6434}, {0, 0x2056}};
  for (SInt32 p = 0; p < 3; ++p) {
    const std::vector<unsigned char> plane = SixteenBitRow({planes[p][0], planes[p][1]});
    ASSERT_EQ(0, rgb.ChannelStore().WriteToChannel((*colour)[p], 0, SInt32(plane.size()), plane.data()));
  }
  EXPECT_EQ(0, rgb.GetPixelSample(1, 0, s));
  EXPECT_EQ(200, s.red);
  EXPECT_EQ(100, s.green);
  EXPECT_EQ(32, s.blue);
  EXPECT_EQ(123, s.grey);
}

TEST_F(EngineOpsTest, HueSaturationLightnessRoundTrip) {
  // Pure colours in both directions, worked from the conversion's formulas.
  unsigned char h, s, l, r, g, b;
  ColorServices::RGB2HSL(0, 255, 0, h, s, l);
  EXPECT_EQ(85, h);  // 1/3 * 255 + 0.5
  EXPECT_EQ(255, s);
  EXPECT_EQ(128, l);
  // l = 128/255 > 0.5: m2 = l + s - l s = 1, m1 = 2 l - 1, which in doubles
  // is 0.0039215686274509665, a hair under 1/255: floor(m1 x 255) = 0.
  ColorServices::HSL2RGB(0, 255, 128, r, g, b);
  EXPECT_EQ(255, r);
  EXPECT_EQ(0, g);
  EXPECT_EQ(0, b);
  ColorServices::HSL2RGB(0, 0, 77, r, g, b);  // no saturation: grey at l
  EXPECT_EQ(77, r);                    // floor(77 x (1/255) x 255) in doubles
  EXPECT_EQ(r, g);
}

TEST_F(EngineOpsTest, ModeChangeRefusalsAndLayouts) {
  CImageEngine lab;
  MakeEngine(lab, kImageModeLabColor, 3, 10, 4);
  const SPixelInfo before = lab.info();
  EXPECT_EQ("mode:Currently we only support greyscale ->RGB and CMYK->RGB mode switches",
            Thrown([&] { lab.mode(kImageModeRGBColor); }));
  EXPECT_EQ(kImageModeLabColor, lab.mode());
  EXPECT_EQ(before.hiPlane, lab.hiPlane());
  EXPECT_EQ("mode:Currently we only support greyscale -->CMYK mode switches",
            Thrown([&] { lab.mode(kImageModeMultichannel); }));

  CImageEngine rgb;
  MakeEngine(rgb, kImageModeRGBColor, 3, 10, 4);
  rgb.mode(kImageModeRGBColor);  // nothing
  EXPECT_EQ(2, rgb.hiPlane());
  rgb.mode(kImageModeCMYKColor);
  EXPECT_EQ(kImageModeCMYKColor, rgb.mode());
  EXPECT_EQ(3, rgb.hiPlane());
  EXPECT_EQ(16, rgb.rowBytes());
  EXPECT_EQ(16 * 4, rgb.planeBytes());  // whole planes, not overlapping
  EXPECT_EQ(4, rgb.GetChannelIDCount());
  rgb.mode(kImageModeGrayScale);
  EXPECT_EQ(0, rgb.hiPlane());
  EXPECT_EQ(16 * 4, rgb.planeBytes());
  EXPECT_EQ(nullptr, rgb.GetCMM());

  CImageEngine grey;
  MakeEngine(grey, kImageModeGrayScale, 1, 10, 4);
  if (grey.GetChannelIDCount() == 0) grey.AddChannelRecord("Grey", CColorInfo(0, 0, 0), 1.0, false, 0);
  grey.mode(kImageModeCMYKColor);
  EXPECT_EQ(3, grey.hiPlane());
  // Planar like every other switch: whole planes that do not overlap.
  EXPECT_EQ(1, grey.colBytes());
  EXPECT_EQ(16, grey.rowBytes());
  EXPECT_EQ(16 * 4, grey.planeBytes());
  EXPECT_NE(CPixelInfo::kInterleaved, grey.format());
  EXPECT_EQ(4, grey.GetChannelIDCount());
}

// A greyscale image changed to CMYK still composites all its layers: its
// tiles, fetched in the engine's own format, show the top layer where it is
// opaque and the bottom layer where it is clear.
TEST_F(EngineOpsTest, GreyChangedToCMYKKeepsCompositingEveryLayer) {
  const int w = 12, h = 6;
  CImageEngine grey;
  MakeEngine(grey, kImageModeGrayScale, 1, w, h);
  if (grey.GetChannelIDCount() == 0) grey.AddChannelRecord("Grey", CColorInfo(0, 0, 0), 1.0, false, 0);
  TestLayer* bottom = AddLayer(grey, CRect(0, 0, h, w), [](int, int, int) { return (unsigned char)200; });
  TestLayer* top = AddLayer(grey, CRect(0, 0, h, w), [](int, int x, int) { return (unsigned char)(20 + x); },
                            [](int x, int) { return (unsigned char)(x < 6 ? 255 : 0); });
  grey.mode(kImageModeCMYKColor);
  ASSERT_EQ(kImageModeCMYKColor, grey.mode());
  // What each layer holds after the switch, plane by plane.
  auto stored = [&](TestLayer* layer, int p, int x, int y) {
    unsigned char v = 0;
    EXPECT_EQ(0, grey.ChannelStore().GetChannelFromRect(&v, 1, CRect(y, x, y + 1, x + 1), 1, (*layer)[p]));
    return v;
  };
  for (SInt32 i = 0; i < grey.GetTileCount(); ++i) {
    std::unique_ptr<CTile> tile = grey.GetTile(i, SInt32(grey.visibleChannels()));
    ASSERT_TRUE(tile);
    ASSERT_EQ(4, tile->planes());
    const CRect b = tile->bounds();
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < tile->height(); ++y)
        for (int x = 0; x < tile->width(); ++x) {
          const int ix = int(b.left) + x, iy = int(b.top) + y;
          const unsigned char want = ix < 6 ? stored(top, p, ix, iy) : stored(bottom, p, ix, iy);
          const SInt64 at = SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() +
                            (tile->format() == CPixelInfo::kInterleaved ? p : SInt64(p) * tile->planeBytes());
          ASSERT_EQ(want, tile->buffer()[at]) << "plane " << p << " at " << ix << "," << iy;
        }
  }
  // The two layers differ where the top one shows.
  bool differ = false;
  for (int p = 0; p < 4; ++p) differ = differ || stored(top, p, 0, 0) != stored(bottom, p, 0, 0);
  EXPECT_TRUE(differ);
}

TEST_F(EngineOpsTest, ScaleChecksFactorsAndRescalesTheDescription) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 100, 50);
  e.scale(1, 1);
  EXPECT_EQ(100, e.width());
  EXPECT_EQ("Illegal yscale value", Thrown([&] { e.scale(1, 0); }));
  EXPECT_EQ("Illegal xscale value", Thrown([&] { e.scale(-2, 1); }));
  EXPECT_THROW(e.scale(-2, 1), ie_debuggingException);
  EXPECT_EQ(100, e.width());
  e.scale(0.5, 2);
  EXPECT_EQ(50, e.width());
  EXPECT_EQ(100, e.height());
  EXPECT_EQ(64, e.rowBytes());
  EXPECT_EQ(64 * 100, e.planeBytes());
  double x = 1, y = 1;
  e.GetMatrix().Transform(x, y);
  EXPECT_DOUBLE_EQ(50, x);
  EXPECT_DOUBLE_EQ(100, y);
}

// Scaling reports four steps per layer through the engine's procedure and
// keeps the paths on the pixels they outline.
std::vector<std::pair<SInt32, SInt32>> gScaleProgress;
bool RecordScaleProgress(SInt32 current, SInt32 total) {
  gScaleProgress.emplace_back(current, total);
  return false;
}

TEST_F(EngineOpsTest, ScaleReportsFourStepsPerLayerAndScalesThePaths) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 40, 20);
  AddLayer(e, CRect(0, 0, 20, 40), [](int, int x, int) { return (unsigned char)x; });
  AddLayer(e, CRect(2, 4, 12, 24), [](int, int, int y) { return (unsigned char)y; });
  auto* outline = new CPath();
  outline->MoveTo(4, 2);
  outline->LineTo(24, 2);
  outline->LineTo(24, 12);
  outline->LineTo(4, 12);
  outline->CloseSubPath();
  e.AddClippingPath(outline, "Outline");
  gScaleProgress.clear();
  e.SetProgressProc(RecordScaleProgress);
  e.scale(0.5, 2);
  // Each layer has four of the eight steps and splits them over its two
  // channels (grey and matte), two steps each; a channel's horizontal pass
  // reports the first of its steps and its vertical pass the second.
  std::vector<std::pair<SInt32, SInt32>> expected;
  for (SInt32 step = 0; step < 8; ++step) expected.emplace_back(step, 8);
  EXPECT_EQ(expected, gScaleProgress);
  CRect r;
  e.GetClippingPathRecord(0)->GetPath()->Bounds(r);
  EXPECT_DOUBLE_EQ(2, r.left);
  EXPECT_DOUBLE_EQ(4, r.top);
  EXPECT_DOUBLE_EQ(12, r.right);
  EXPECT_DOUBLE_EQ(24, r.bottom);
}

TEST_F(EngineOpsTest, FetchOfAnEngineWithoutLayersIsWhite) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 20, 10);
  ASSERT_GT(e.GetTileCount(), 0);
  auto t = e.GetTile(0, SInt32(e.visibleChannels()));
  ASSERT_TRUE(t);
  for (int i = 0; i < t->bytes(); ++i) ASSERT_EQ(255, t->buffer()[i]);
}

TEST_F(EngineOpsTest, ScaledAndMovedMatrixRendersThroughTheDriver) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 8, 8);
  AddLayer(e, CRect(0, 0, 8, 8), [](int, int x, int y) { return (unsigned char)(x + 8 * y); });
  CMatrix m;
  m.Scale(16, 16);
  m.Translate(10, 5);
  e.SetMatrix(m);
  // Not rotated: the tile comes from the driver (here through resampling
  // at scale 2), not from the scan conversion.
  ASSERT_GT(e.GetTileCount(), 0);
  auto fetched = e.GetTile(0, SInt32(e.visibleChannels()));
  auto direct = std::make_unique<CTile>(fetched->info(), nullptr);
  direct->SetVisibleChannels(fetched->visibleChannels());
  e.GetTile(direct.get());
  EXPECT_EQ(0, std::memcmp(fetched->buffer(), direct->buffer(), size_t(direct->bytes())));
}

TEST_F(EngineOpsTest, RotatedImageMatchesNumpyInverseMapping) {
  const std::string python = testsupport::SystemPython();
  if (python.empty() || std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) {
    if (testsupport::InCI()) FAIL() << "python3-numpy is required";
    GTEST_SKIP() << "python3-numpy is not installed";
  }
  const int W = 40, H = 30;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  const Pattern pattern = [](int p, int x, int y) { return (unsigned char)((x * 5 + y * 3 + p * 70) & 255); };
  AddLayer(e, CRect(0, 0, H, W), pattern);
  CMatrix m;
  m.Scale(W, H);
  m.Rotate(1.0);
  m.Translate(3, 4);
  e.SetMatrix(m);
  CMatrix inverse = m;
  ASSERT_TRUE(inverse.Invert());
  double a = 1, b = 0, c = 0, d = 1, ex = 0, f = 0;
  inverse.Transform(ex, f);
  inverse.Transform(a, b);
  inverse.Transform(c, d);
  a -= ex, b -= f, c -= ex, d -= f;

  const CRect tb(-2, -1, 40, 50);
  CTile tile(Planar(kImageModeRGBColor, 3, tb), nullptr);
  std::memset(tile.buffer(), 0, size_t(tile.bytes()));
  e.TransformPixWorldWithGoodInversion(inverse, &tile);

  const std::string in = ::testing::TempDir() + "rot_in.raw", out = ::testing::TempDir() + "rot_out.raw";
  {
    std::ofstream fsrc(in, std::ios::binary);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) fsrc.put(char(pattern(p, x, y)));
  }
  char args[512];
  std::snprintf(args, sizeof args, " %d %d 3 %.17g %.17g %.17g %.17g %.17g %.17g %d %d %d %d", W, H, a, b, c, d, ex, f,
                int(tb.top), int(tb.left), int(tb.bottom), int(tb.right));
  const std::string command = python + " " KELVANE_COMPOSITING_TEST_DIR "/transform_reference.py " + in + " " + out + args;
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  std::ifstream fref(out, std::ios::binary);
  const std::vector<unsigned char> ref((std::istreambuf_iterator<char>(fref)), std::istreambuf_iterator<char>());
  const int tw = int(tb.Width()), th = int(tb.Height());
  ASSERT_EQ(size_t(4 * tw * th), ref.size());
  int inside = 0, outside = 0;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      const unsigned char kind = ref[size_t(3 * tw * th + y * tw + x)];
      if (kind == 0) continue;
      (kind == 1 ? inside : outside)++;
      for (int p = 0; p < 3; ++p)
        ASSERT_EQ(ref[size_t(p * tw * th + y * tw + x)], tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x])
            << "plane " << p << " at " << x << "," << y;
    }
  EXPECT_GT(inside, 500);
  EXPECT_GT(outside, 100);
  std::remove(in.c_str());
  std::remove(out.c_str());

  // The fetch takes this road for a rotated matrix: every pixel that the
  // scan conversion writes (the same whatever the tile held before) is the
  // fetched tile's.
  ASSERT_GT(e.GetTileCount(), 0);
  auto fetched = e.GetTile(0, SInt32(e.visibleChannels()));
  CTile zeros(fetched->info(), nullptr), ones(fetched->info(), nullptr);
  std::memset(zeros.buffer(), 0, size_t(zeros.bytes()));
  std::memset(ones.buffer(), 255, size_t(ones.bytes()));
  CMatrix inv2 = m;
  ASSERT_TRUE(inv2.Invert());
  e.TransformPixWorldWithGoodInversion(inv2, &zeros);
  e.TransformPixWorldWithGoodInversion(inv2, &ones);
  int written = 0;
  for (int i = 0; i < zeros.bytes(); ++i)
    if (zeros.buffer()[i] == ones.buffer()[i]) {
      ++written;
      ASSERT_EQ(zeros.buffer()[i], fetched->buffer()[i]) << i;
    }
  EXPECT_GT(written, 100);
}

TEST_F(EngineOpsTest, SpanNarrowerThanAPixelWritesNothing) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 8, 8);
  AddLayer(e, CRect(0, 0, 8, 8), [](int, int, int) { return (unsigned char)7; });
  // A sliver: 0.3 pixels wide, 8 tall, rotated a little.
  CMatrix m;
  m.Scale(0.3, 8);
  m.Rotate(0.5);
  m.Translate(4, 0);
  e.SetMatrix(m);
  CMatrix inverse = m;
  ASSERT_TRUE(inverse.Invert());
  CTile tile(Planar(kImageModeGrayScale, 1, CRect(0, 0, 8, 8)), nullptr);
  std::memset(tile.buffer(), 99, size_t(tile.bytes()));
  e.TransformPixWorldWithGoodInversion(inverse, &tile);
  for (int i = 0; i < tile.bytes(); ++i) ASSERT_EQ(99, tile.buffer()[i]) << i;
}

}  // namespace

}  // namespace engine_ops_test
