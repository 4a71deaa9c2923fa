// Mattes and content images of the example's boxes against the host
// stand-in's own rendering of each box in black on white, pictures read
// from their files against libtiff's decoding, greeked pictures and the
// colours of text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "PageEngineFixture.h"
#include "colour/HostColours.h"
#include "common/OutsideTools.h"
#include "hostapp/Render.h"
#include "module/pageitems/IPicturePageItem.h"
#include "module/pageitems/MatteCombine.h"
#include "pixels/CRasterPixelEngine.h"

namespace pagemattes_test {

using namespace moduletest;

namespace {

// Coverage 0 (white) to 255 (black) of a rendered pixel map.
std::vector<UInt8> Coverage(const PixelMap& map) {
  std::vector<UInt8> out(size_t(map.width) * size_t(map.height));
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = map.Pixel(x, y);
      // Grey of R, G, B (the colours are black or white, so any weighting
      // gives the same).
      const int grey = (p[1] + p[2] + p[3]) / 3;
      out[size_t(y) * size_t(map.width) + size_t(x)] = UInt8(255 - grey);
    }
  return out;
}

class MatteTest : public PageEngineTest {
protected:
  // The document with every colour but white drawn black and every shade of
  // the item's parts at full strength, rendered by the stand-in over the
  // page area from the top-left corner of `box` (the item's clipping box on
  // the pixel grid, where the engine draws the item from) at `scale`, with
  // pictures left out.
  std::vector<UInt8> Reference(SInt32 id, const CRect& box, double scale, SInt32 width, SInt32 height) {
    Document d = live.Doc();
    for (Colour& c : d.colours)
      if (c.id != 0) c.rgb[0] = c.rgb[1] = c.rgb[2] = 0;
    for (auto& [itemID, item] : d.items) {
      if (item.background.color != kColorNone) item.background.shade = 1;
      item.frame.paint.shade = 1;
      item.frame.gap.shade = 1;
    }
    for (Story& s : d.stories)
      for (StyleRun& r : s.runs) r.paint.shade = 1;
    Renderer renderer(d);
    RenderOptions options;
    options.whiteBackground = true;
    options.drawPicture = [](SInt32) { return false; };
    const std::vector<SInt32> only{id};
    const RectD area{box.top, box.left, box.top + height / scale, box.left + width / scale};
    return Coverage(renderer.RenderArea(d.SpreadOf(id), area, width, height, options, 0, -1, &only));
  }
};

// Whether the reference is not uniform within four pixels of (x, y): an
// anti-aliased edge, where the host's shape masks (whole pixels, their
// bounds rounded up) and its cairo drawing may differ.
bool OnEdge(const std::vector<UInt8>& ref, SInt32 w, SInt32 h, SInt32 x, SInt32 y) {
  int lo = 255, hi = 0;
  for (SInt32 dy = -4; dy <= 4; ++dy)
    for (SInt32 dx = -4; dx <= 4; ++dx) {
      const SInt32 xx = x + dx, yy = y + dy;
      if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
      const int v = ref[size_t(yy) * size_t(w) + size_t(xx)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  return hi - lo > 8;
}

// The stated tolerance of a matte against the reference: samples more than
// 8 apart only on anti-aliased edges of the reference, and at most 3 % of
// all samples more than 8 apart.
void ExpectLikeReference(const CPixelEngine& matte, const std::vector<UInt8>& reference, SInt32 id) {
  std::vector<UInt8> samples = Samples(matte);
  if (!matte.whiteIsZero())
    for (UInt8& v : samples) v = UInt8(255 - v);
  ASSERT_EQ(reference.size(), samples.size()) << id;
  const SInt32 w = matte.width(), h = matte.height();
  size_t offEdge = 0, apart = 0;
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const int d = std::abs(int(samples[i]) - int(reference[i]));
      apart += d > 8;
      if (d > 8 && !OnEdge(reference, w, h, x, y)) ++offEdge;
    }
  EXPECT_EQ(0u, offEdge) << "box " << id;
  EXPECT_LE(double(apart), 0.03 * double(samples.size())) << "box " << id;
}

TEST_F(MatteTest, MattesAreTheHostsRenderingInBlackOnWhite) {
  // Kinds the example lacks: a transparent box with a frame and a coloured
  // gap, and an opaque box with a blend background.  The host in this
  // process draws pictures into its renderings (only a loaded module can
  // tell it not to), so the picture boxes show no picture here.
  Item framed = testdocs::Box(60, ItemKind::Picture, RectD{400, 250, 470, 330});
  framed.frame.width = 6;
  framed.frame.style = 3;
  framed.frame.paint = Paint{9, 0.5};
  framed.frame.gap = Paint{10, 1};
  live.Doc().AddItem(framed, 1);
  Item blended = testdocs::Box(61, ItemKind::Picture, RectD{500, 250, 560, 330}, Paint{10, 1});
  blended.blend = Blend{};
  live.Doc().AddItem(blended, 1);
  ItemOf(kPosterPicture).picture.file.clear();
  ItemOf(kPosterSun).picture.file.clear();
  for (double dpi : {144.0, 72.0}) {
    auto e = MakeEngine(dpi);
    for (SInt32 id : std::vector<SInt32>{kPosterPicture, kPosterHeadline, kPosterBody, kPosterLine, kPosterPanel, kPosterSun, 60, 61}) {
      std::unique_ptr<CPixelEngine> matte(e->CreateImageMatte(CPageItem(id)));
      ASSERT_NE(nullptr, matte) << id;
      ExpectLikeReference(*matte, Reference(id, e->GetItemPixelBox(CPageItem(id)), dpi / 72, matte->width(), matte->height()), id);
    }
  }
}

TEST_F(MatteTest, GroupMatteHoldsItsMembers) {
  auto e = MakeEngine();
  std::unique_ptr<CPixelEngine> matte(e->CreateImageMatte(CPageItem(kPosterGroup)));
  ASSERT_NE(nullptr, matte);
  auto* group = dynamic_cast<CPageItemImageEngine*>(matte.get());
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(2, group->GetEntryCount());
  EXPECT_EQ(2, group->GetLayerCount());
  EXPECT_FALSE(e->IsGroupBuilding());
  EXPECT_EQ(nullptr, e->CreateImageMatte(CPageItem(999)));
}

TEST_F(MatteTest, GreekedPicturesAreAQuarterOfColourOne) {
  auto e = MakeEngine();
  e->SetGreekImages(true);
  bool real = true;
  std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real));
  ASSERT_NE(nullptr, image);
  EXPECT_FALSE(real);
  // Colour 1 of the document is black (0, 0, 0); at 25 % it lies a quarter
  // of the way from white: 255 - 0.25 x 255 = 191.25.
  const std::vector<UInt8> rgb = Samples(*image);
  ASSERT_FALSE(rgb.empty());
  for (UInt8 v : rgb) ASSERT_NEAR(191, int(v), 1);
  const CPageItem item(kPosterPicture);
  std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
  const CRect bounds = picture->GetBoundingBox(false);
  EXPECT_EQ(std::lround(bounds.Width()), image->width());
  EXPECT_EQ(std::lround(bounds.Height()), image->height());
}

TEST_F(MatteTest, APictureReadFromItsFileIsLibtiffsDecoding) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string raw = ::testing::TempDir() + "/sky.rgb";
  int status = 0;
  testsupport::RunCapture("convert '" + testdocs::ExamplePath("sky.tif") + "' -depth 8 'rgb:" + raw + "'", &status);
  ASSERT_EQ(0, status);
  std::ifstream in(raw, std::ios::binary);
  const std::vector<UInt8> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(200u * 150u * 3u, expected.size());
  auto e = MakeEngine();
  e->SetPreviewMode(false);
  bool real = false;
  std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real));
  ASSERT_NE(nullptr, image);
  EXPECT_TRUE(real);
  ASSERT_EQ(200, image->width());
  ASSERT_EQ(150, image->height());
  const std::vector<UInt8> planes = Samples(*image);
  const size_t n = 200u * 150u;
  size_t differ = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) differ += planes[c * n + i] != expected[i * 3 + c];
  EXPECT_EQ(0u, differ);
  // In preview mode the same picture is the host's screen rendering.
  e->SetPreviewMode(true);
  std::unique_ptr<CImageEngine> screen(e->GetImage(CPageItem(kPosterPicture), real));
  ASSERT_NE(nullptr, screen);
  EXPECT_FALSE(real);
}

TEST_F(MatteTest, TextColoursAreListedInOrder) {
  Colour three;
  three.id = 3;
  three.name = "Three";
  three.rgb[0] = 40000;
  live.Doc().colours.push_back(three);
  Story& story = live.Doc().stories[0];
  StyleRun a = story.runs[1], b = story.runs[1], c = story.runs[1];
  a.length = 30;
  a.paint = Paint{3, 0.5};
  b.length = 30;
  b.paint = Paint{3, 1.0};
  c.length = SInt32(story.text.size()) - 60;
  c.paint = Paint{0, 0.4};
  story.runs = {a, b, c};
  auto e = MakeEngine();
  TContentColors colors{{9, 1}};
  e->GetContentColorsUsedByItem(CPageItem(kPosterBody), colors);
  SInt16 id = -1;
  SInt32 shade = -1;
  std::vector<std::pair<SInt16, SInt32>> order;
  while (e->GetNextContentColor(colors, id, shade)) order.emplace_back(id, shade);
  EXPECT_EQ((std::vector<std::pair<SInt16, SInt32>>{{0, 65536}, {3, 32768}, {3, 65536}}), order);
  EXPECT_FALSE(e->GetNextContentColor(colors, id, shade));
  EXPECT_EQ(3, id);
  // The content image: one layer per colour on the transparent box's
  // colour-0 background.
  bool real = false;
  std::unique_ptr<CImageEngine> image(e->CreateImage(CPageItem(kPosterBody), real));
  ASSERT_NE(nullptr, image);
  EXPECT_TRUE(real);
  EXPECT_EQ(4, image->GetLayerCount());
  // Pictures, lines and boxes without text have no content colours.
  for (SInt32 other : std::vector<SInt32>{kPosterPicture, kPosterLine, kPosterPanel}) {
    e->GetContentColorsUsedByItem(CPageItem(other), colors);
    EXPECT_TRUE(colors.empty()) << other;
  }
}

TEST_F(MatteTest, ATextBoxOfManyColoursKeepsAtMostFifteenLayers) {
  // Twenty runs, each of a colour of its own: the background layer and one
  // layer per colour, the stack made its composite whenever it holds more
  // than 15.  After the 15th colour 16 layers become one; the five colours
  // after it make six.
  Story& story = live.Doc().stories[0];
  const SInt32 total = SInt32(story.text.size());
  ASSERT_GE(total, 20);
  StyleRun model = story.runs[0];
  story.runs.clear();
  for (SInt16 k = 0; k < 20; ++k) {
    Colour c;
    c.id = SInt16(40 + k);
    c.name = "Colour " + std::to_string(k);
    c.rgb[0] = UInt16(3000 * k);
    c.rgb[2] = UInt16(60000 - 3000 * k);
    live.Doc().colours.push_back(c);
    StyleRun run = model;
    run.length = k < 19 ? total / 20 : total - 19 * (total / 20);
    run.paint = Paint{c.id, 1.0};
    story.runs.push_back(run);
  }
  auto e = MakeEngine();
  TContentColors colors;
  e->GetContentColorsUsedByItem(CPageItem(kPosterBody), colors);
  ASSERT_EQ(20u, colors.size());
  bool real = false;
  std::unique_ptr<CImageEngine> image(e->CreateImage(CPageItem(kPosterBody), real));
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(6, image->GetLayerCount());
}

TEST_F(MatteTest, ContentImagesOfSingleItems) {
  auto e = MakeEngine();
  bool real = false;
  // A transparent box without frame: one layer of host colour 0.
  live.Doc().AddItem(testdocs::Box(70, ItemKind::Picture, RectD{10, 10, 40, 60}), 1);
  std::unique_ptr<CImageEngine> plain(e->CreateImage(CPageItem(70), real));
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(1, plain->GetLayerCount());
  for (UInt8 v : Samples(*plain)) ASSERT_EQ(255, v);
  // The picture box with its frame: background, picture, frame.
  std::unique_ptr<CImageEngine> picture(e->CreateImage(CPageItem(kPosterPicture), real));
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(3, picture->GetLayerCount());
  EXPECT_FALSE(real);
  // The line: its frame colour only.
  std::unique_ptr<CImageEngine> line(e->CreateImage(CPageItem(kPosterLine), real));
  ASSERT_NE(nullptr, line);
  EXPECT_EQ(1, line->GetLayerCount());
  // Invalid items answer null and leave the flag true.
  real = false;
  EXPECT_EQ(nullptr, e->CreateImage(CPageItem(999), real));
  EXPECT_TRUE(real);
  // A group: a nested engine of its members, with one group message.
  MessageCounter counter;
  e->AddListener(&counter);
  std::unique_ptr<CImageEngine> group(e->CreateImage(CPageItem(kPosterGroup), real));
  ASSERT_NE(nullptr, dynamic_cast<CPageItemImageEngine*>(group.get()));
  EXPECT_EQ(1, counter.Count(CPageItemImageEngine::kPageItemGroupMessage));
  EXPECT_EQ(2, static_cast<CPageItemImageEngine*>(group.get())->GetEntryCount());
  EXPECT_FALSE(e->IsGroupBuilding());
  e->RemoveListener(&counter);
}

TEST(BlendFactors, ByAngle) {
  // A box of 100 x 50 points over a blend picture of 10 x 10 pixels.
  // Worked by hand: 0 degrees takes the plain ratios; 90 and -90 (270) both
  // reduce to 90 with cos 0 and sin 1 and take the second formula
  // (c w + n h, n w + c h); 120 reduces to 30 (cos 0.8660, sin 0.5) with the
  // first formula (n w + c h, c w + n h); 30 takes the second.
  const CRect q(0, 0, 50, 100), p(0, 0, 10, 10);
  const struct {
    double angle, sx, sy, rotation;
  } cases[] = {
      {0, 10, 5, 0},
      {90, 5, 10, 90},
      {-90, 5, 10, -90},
      {120, (50 + 43.30127) / 10, (86.60254 + 25) / 10, 120},
      {30, (86.60254 + 25) / 10, (50 + 43.30127) / 10, 30},
  };
  for (const auto& c : cases) {
    double sx = 0, sy = 0, rotation = 0;
    CPageItemImageEngine::BlendScaleFactors(c.angle, q, p, sx, sy, rotation);
    EXPECT_NEAR(c.sx, sx, 1e-5) << c.angle;
    EXPECT_NEAR(c.sy, sy, 1e-5) << c.angle;
    EXPECT_EQ(c.rotation, rotation) << c.angle;
  }
  double sx = 1, sy = 1, rotation = 1;
  CPageItemImageEngine::BlendScaleFactors(45, q, CRect(), sx, sy, rotation);
  EXPECT_EQ(0, sx);
}

// A flat grey matte of 4 x 4 pixels whose corner is at (`x`, `y`).
std::unique_ptr<CPixelEngine> FlatMatte(unsigned char grey, SInt32 x, SInt32 y) {
  SPixelInfo s = EngineInfo(kImageModeGrayScale, 72);
  s.bounds = CRect(0, 0, 4, 4);
  s.rowBytes = calcRowBytes(4);
  s.planeBytes = s.rowBytes * 4;
  s.whiteIsZero = true;
  CColorInfo colour;
  colour.SetNewGrey(grey);
  auto e = std::make_unique<CRasterPixelEngine>(s, colour);
  e->origin(CPoint(x, y));
  return e;
}

// Two mattes of partial coverage that overlap in part (an anti-aliased
// edge along another): joined, a pixel both cover is covered as much as
// the more (or less) of the two covers it, never by their samples' bits
// (half covered twice is not whole), and a pixel one of them leaves is
// covered by the other alone (or not at all).
TEST(MatteCoverage, PartialCoveragesJoinAsTheLargerOrTheSmaller) {
  const std::vector<UInt8> one = Samples(*FlatMatte(0x80, 0, 0)), other = Samples(*FlatMatte(0x7F, 0, 0));
  const UInt8 a = one[0], b = other[0];
  // The mattes are partly covered and their bits differ.
  ASSERT_TRUE(a > 0 && a < 255 && b > 0 && b < 255);
  ASSERT_NE(a | b, std::max(a, b));
  ASSERT_NE(a & b, std::min(a, b));
  for (const bool larger : {true, false}) {
    SCOPED_TRACE(larger ? "united" : "intersected");
    CPixelEngine* first = FlatMatte(0x80, 0, 0).release();
    CPixelEngine* second = FlatMatte(0x7F, 2, 2).release();
    std::unique_ptr<CPixelEngine> joined(larger ? UniteCoverages(first, second) : IntersectCoverages(first, second));
    ASSERT_EQ(joined->width(), 6);
    ASSERT_EQ(joined->height(), 6);
    ASSERT_TRUE(joined->whiteIsZero());
    const std::vector<UInt8> got = Samples(*joined);
    for (SInt32 y = 0; y < 6; ++y)
      for (SInt32 x = 0; x < 6; ++x) {
        const bool inOne = x < 4 && y < 4, inOther = x >= 2 && y >= 2;
        const UInt8 p = inOne ? a : 0, q = inOther ? b : 0;
        const UInt8 want = larger ? std::max(p, q) : std::min(p, q);
        EXPECT_EQ(got[size_t(y) * 6 + size_t(x)], want) << "at (" << x << ", " << y << ")";
      }
  }
}

}  // namespace

}  // namespace pagemattes_test
