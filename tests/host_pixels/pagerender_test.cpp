// A page region rendered by the host stand-in through a box: one rendering,
// banded renderings and their failures, compared pixel by pixel with the
// stand-in's own renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostPixelsSupport.h"
#include "LiveHost.h"
#include "foundation/CException.h"
#include "host/QZCall.h"
#include "host/pixels/CZVGPixelEngine.h"
#include "host/pixels/HostBoxRendering.h"
#include "host/pixels/MPageToPictPixelEngine.h"
#include "pixels/CModeSwitchPixelEngine.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace hostpixtest;
using namespace qzslot;

namespace {

class PageRender : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(live.SetUp()); }

  // The box's region and its pixel rectangle at `scale`, as the renderer
  // sizes the box.
  void Region(SInt32 box, double scale, fixedrect* region, Rect* pixels) {
    Renderer r(live.Doc());
    SInt32 w = 0, h = 0;
    r.ItemPixelSize(box, scale, &w, &h);
    *region = ToFixedRect(r.ItemArea(box));
    *pixels = Rect{0, 0, SInt16(h), SInt16(w)};
  }

  PixelMap Expected(SInt32 box, double scale) {
    Renderer r(live.Doc());
    return r.RenderItem(box, scale, RenderOptions{});
  }

  size_t Count(const std::string& service) { return live.Calls(service).size(); }

  // Every image, settings object and pixel map the module was given went
  // back to the host.
  void ExpectEverythingReleased() {
    EXPECT_EQ(Count("ltxic.1"), Count("ltxic.2"));
    EXPECT_EQ(Count("picture.92") - FailedRenderings(), Count("imagecontainer.1"));
    EXPECT_EQ(CountMade(), Count("bitmap.2"));
  }
  size_t FailedRenderings() {
    size_t failed = 0;
    for (const std::string& line : live.Calls("picture.92"))
      if (line.size() < 4 || line.compare(line.size() - 4, 4, " = 0") != 0) ++failed;
    return failed;
  }
  size_t CountMade() {
    size_t made = 0;
    for (const std::string& line : live.Calls("bitmap.9"))
      if (line.find("= null") == std::string::npos) ++made;
    return made;
  }

  // The bands asked for, in order: first row and row count.
  std::vector<std::pair<SInt32, SInt32>> BandRows() {
    std::vector<std::pair<SInt32, SInt32>> rows;
    for (const std::string& line : live.Calls("ltxic.14")) {
      int first = -1, count = -1;
      EXPECT_EQ(std::sscanf(line.c_str(), "ltxic.14(ptr, %d, %d)", &first, &count), 2) << line;
      rows.push_back({first, count});
    }
    return rows;
  }

  hosttest::LiveHost live;
};

TEST_F(PageRender, TextBoxMatchesTheHostsOwnRendering) {
  live.Add(TextDocument());
  for (double scale : {1.0, 2.0, 3.0}) {
    live.host.Trace().Clear();
    fixedrect region;
    Rect pixels;
    Region(kTextBox, scale, &region, &pixels);
    auto engine = CreatePixelEngine(kTextBox, &region, Fixed(scale * 65536), &pixels, 0, kImageModeRGBColor, 1.0, 0,
                                    nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->mode(), kImageModeRGBColor);
    const PixelMap expected = Expected(kTextBox, scale);
    const EnginePixels got = ReadEngine(*engine);
    EXPECT_EQ(FirstDifference(got, RGBOf(expected)), "") << "scale " << scale;
    // The rendering holds the text: red and black glyph pixels.
    size_t red = 0, dark = 0;
    for (SInt32 y = 0; y < got.height; ++y)
      for (SInt32 x = 0; x < got.width; ++x) {
        red += got.At(x, y, 0) > 200 && got.At(x, y, 1) < 60;
        dark += got.At(x, y, 0) < 60 && got.At(x, y, 1) < 60;
      }
    EXPECT_GT(red, size_t(40 * scale * scale));
    EXPECT_GT(dark, size_t(40 * scale * scale));
    // One rendering, no bands, at the box's place.
    EXPECT_EQ(Count("picture.92"), 1u);
    EXPECT_EQ(Count("ltxic.14"), 0u);
    ASSERT_EQ(Count("ltxic.12"), 1u);
    EXPECT_NE(live.Calls("ltxic.12")[0].find(", 30, 20)"), std::string::npos) << live.Calls("ltxic.12")[0];
    auto* page = dynamic_cast<MPageToPictPixelEngine*>(engine.get());
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->GetHostPixMap(), nullptr);
    engine.reset();
    ExpectEverythingReleased();
  }
}

TEST_F(PageRender, PreviewAsksTheHostInTheDocumentedOrder) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.0, &region, &pixels);
  SavedPixMapHandle pm = MakeBoxPreview(kTextBox, &region, 0x10000, &pixels, 0, 0x1208);
  ASSERT_NE(pm, nullptr);
  // The pixel map is always 32-bit, whatever format was asked for.
  EXPECT_EQ((*pm)->pixmap.pixelSize, 32);
  EXPECT_EQ((*pm)->pixmap.bounds.bottom, pixels.bottom);
  DisposeSavedPixMap(pm);
  // Calls made from the tile callback are traced inside the delivery and
  // are left out here; they are counted below.
  std::vector<std::string> order;
  for (const std::string& line : live.host.Trace().Lines()) {
    const size_t open = line.find('(');
    if (open == std::string::npos) continue;
    const std::string name = line.substr(0, open);
    if (name.rfind("tile.", 0) == 0 || name == "bitmap.3" || name == "bitmap.4") continue;
    order.push_back(name);
  }
  const std::vector<std::string> expected{
      "ltxic.1",  "ltxic.3",  "ltxic.9",  "ltxic.77", "ltxic.62", "ltxic.79", "ltxic.83",
      "ltxic.48", "ltxic.42", "ltxic.46", "ltxic.38", "ltxic.70", "ltxic.30", "ltxic.16",
      "ltxic.18", "ltxic.12", "ltxic.8",  "ltxic.20", "ltxic.22", "ltxic.24", "ltxic.26",
      "picture.92", "bitmap.9", "imagecontainer.3", "imagecontainer.4", "imagecontainer.10",
      "imagecontainer.1", "ltxic.2", "bitmap.2"};
  EXPECT_EQ(order, expected);
  // Each tile is copied with the map locked: several tiles, each asked its
  // size and rows.
  EXPECT_GE(Count("tile.0"), 2u);
  EXPECT_EQ(Count("tile.0"), Count("tile.1"));
  EXPECT_EQ(Count("bitmap.3"), Count("tile.0"));
  EXPECT_EQ(Count("bitmap.3"), Count("bitmap.4"));
  EXPECT_EQ(Count("tile.2"), size_t(pixels.bottom));
  EXPECT_EQ(live.Calls("ltxic.8")[0].find("1347634264") != std::string::npos, true);  // 'PSDX'
  EXPECT_NE(live.Calls("ltxic.62")[0].find(", 1)"), std::string::npos);
  EXPECT_NE(live.Calls("ltxic.42")[0].find(", 0)"), std::string::npos);
}

TEST_F(PageRender, GreyRequestOfAnRGBRenderingYieldsAGreyEngine) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.5, &region, &pixels);
  auto engine = CreatePixelEngine(kTextBox, &region, 0x18000, &pixels, 0, kImageModeGrayScale, 1.0, 0, nullptr);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->mode(), kImageModeGrayScale);
  auto* page = dynamic_cast<MPageToPictPixelEngine*>(engine.get());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(dynamic_cast<const CModeSwitchPixelEngine*>(page->GetInnerEngine()), nullptr);
  const PixelMap expected = Expected(kTextBox, 1.5);
  const EnginePixels got = ReadEngine(*engine);
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  ASSERT_EQ(got.planes, 1);
  for (SInt32 y = 0; y < got.height; ++y)
    for (SInt32 x = 0; x < got.width; ++x) {
      const UInt8* p = expected.Pixel(x, y);
      const unsigned grey = (4915u * p[1] + 9667u * p[2] + 1802u * p[3] + 8192u) >> 14;
      ASSERT_EQ(got.At(x, y, 0), grey) << x << "," << y;
    }
}

TEST_F(PageRender, TransferCurveAppliesToTheRenderedSamples) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.0, &region, &pixels);
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(i / 2);
  auto engine = CreatePixelEngine(kTextBox, &region, 0x10000, &pixels, 0, kImageModeRGBColor, 1.0, 0, curve);
  ASSERT_NE(engine, nullptr);
  const EnginePixels got = ReadEngine(*engine);
  const EnginePixels plain = RGBOf(Expected(kTextBox, 1.0));
  ASSERT_EQ(got.samples.size(), plain.samples.size());
  for (size_t i = 0; i < got.samples.size(); ++i) ASSERT_EQ(got.samples[i], plain.samples[i] / 2) << i;
}

TEST_F(PageRender, SupersampledRenderingIsReducedToTheAskedSize) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.0, &region, &pixels);
  auto engine = CreatePixelEngine(kTextBox, &region, 0x10000, &pixels, 0, kImageModeGrayScale, 2.0, 0, nullptr);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->width(), pixels.right);
  EXPECT_EQ(engine->height(), pixels.bottom);
  // The host rendered twice the size at twice the scale.
  ASSERT_EQ(Count("ltxic.16"), 1u);
  EXPECT_NE(live.Calls("ltxic.16")[0].find(", " + std::to_string(2 * pixels.right) + ")"), std::string::npos);
  EXPECT_NE(live.Calls("ltxic.24")[0].find(", 2)"), std::string::npos);
  // Reduced, the frame's corner is still dark and the white inside white.
  const EnginePixels got = ReadEngine(*engine);
  EXPECT_LT(got.At(0, 0, 0), 128);
  EXPECT_GT(got.At(got.width - 10, got.height - 5, 0), 240);
}

// ---- bands ---------------------------------------------------------------------------

struct BandCase {
  RectD bounds;      // the text box
  double scale;
};

TEST_F(PageRender, BandedRenderingGivesTheSamePixelsAsOneRendering) {
  // Heights (pixels) that are and are not multiples of the band count.
  const std::vector<BandCase> cases{
      {{20, 30, 80, 150}, 2.0},   // 120 rows
      {{20, 30, 80.5, 150}, 2.0}, // 121 rows
      {{20, 30, 81.5, 150}, 2.0}, // 123 rows
      {{20.5, 30.25, 77.25, 149}, 3.0},
  };
  for (const BandCase& c : cases) {
    live.host.CloseDocument(live.host.CurrentDocumentID());
    live.Add(TextDocument(c.bounds));
    live.host.Trace().Clear();
    fixedrect region;
    Rect pixels;
    Region(kTextBox, c.scale, &region, &pixels);
    const UInt64 whole = UInt64(pixels.right) * UInt64(pixels.bottom);
    // One rendering of the whole region is too much; a quarter is not.
    live.host.Options().renderPixelLimit = whole - 1;
    auto engine = CreatePixelEngine(kTextBox, &region, Fixed(c.scale * 65536), &pixels, 0, kImageModeRGBColor, 1.0, 0,
                                    nullptr);
    live.host.Options().renderPixelLimit = 0;
    ASSERT_NE(engine, nullptr);
    auto* page = dynamic_cast<MPageToPictPixelEngine*>(engine.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetHostPixMap(), nullptr) << "banded";
    EXPECT_EQ(FirstDifference(ReadEngine(*engine), RGBOf(Expected(kTextBox, c.scale))), "")
        << c.bounds.bottom << " at " << c.scale;
    // Four bands, the last one taking the rows left over.
    const SInt32 h = pixels.bottom, q = h / 4;
    const std::vector<std::pair<SInt32, SInt32>> rows = BandRows();
    ASSERT_EQ(rows.size(), 4u);
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(rows[size_t(b)].first, b * q);
      EXPECT_EQ(rows[size_t(b)].second, b == 3 ? h - 3 * q : q);
    }
    engine.reset();
    ExpectEverythingReleased();
  }
}

// ---- regions wider than a host pixel map -------------------------------------------

// The canvas widths the host was asked for, in order.
std::vector<SInt32> CanvasWidths(hosttest::LiveHost& live) {
  std::vector<SInt32> widths;
  for (const std::string& line : live.Calls("ltxic.16")) {
    int w = -1;
    EXPECT_EQ(std::sscanf(line.c_str(), "ltxic.16(ptr, %d)", &w), 1) << line;
    widths.push_back(w);
  }
  return widths;
}

TEST_F(PageRender, ARegionWiderThanAHostPixelMapIsRenderedInPiecesWithTheSamePixels) {
  // A text box 420 pt wide and 12 pt high at 10 pixels a point: 4200 pixels
  // a row, more than the 4095 32-bit pixels a host pixel map's row holds.
  live.Add(TextDocument({20, 30, 32, 450}));
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 10.0, &region, &pixels);
  ASSERT_GT(pixels.right, 4095);
  live.host.Trace().Clear();
  std::unique_ptr<CPageToPictPixelEngine> engine;
  ASSERT_NO_THROW(engine = CreatePixelEngine(kTextBox, &region, 10 << 16, &pixels, 0, kImageModeRGBColor, 1.0, 0,
                                             nullptr));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->width(), pixels.right);
  EXPECT_EQ(engine->height(), pixels.bottom);
  EXPECT_EQ(FirstDifference(ReadEngine(*engine), RGBOf(Expected(kTextBox, 10.0))), "");
  // No piece the host was asked for is wider than a pixel map's row.
  const std::vector<SInt32> widths = CanvasWidths(live);
  ASSERT_GE(widths.size(), 2u);
  for (SInt32 w : widths) EXPECT_LE(w, 4095);
  engine.reset();
  ExpectEverythingReleased();
}

TEST_F(PageRender, PiecesTheHostRefusesAreHalvedUntilItTakesThem) {
  live.Add(TextDocument({20, 30, 32, 450}));
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 10.0, &region, &pixels);
  // Host pixel maps of at most 20000 pixels: a piece 4095 pixels wide may
  // have 4 rows, one 2048 wide 9.
  live.host.Options().pixmapPixelLimit = 20000;
  live.host.Trace().Clear();
  auto engine = CreatePixelEngine(kTextBox, &region, 10 << 16, &pixels, 0, kImageModeRGBColor, 1.0, 0, nullptr);
  live.host.Options().pixmapPixelLimit = 0;
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(FirstDifference(ReadEngine(*engine), RGBOf(Expected(kTextBox, 10.0))), "");
  const auto* page = dynamic_cast<const MPageToPictPixelEngine*>(engine.get());
  ASSERT_NE(page, nullptr);
  const auto* pieces = dynamic_cast<const CHostRegionPixelEngine*>(page->GetInnerEngine());
  ASSERT_NE(pieces, nullptr);
  EXPECT_LE(SInt64(pieces->PieceWidth()) * pieces->PieceRows(), 20000);
  // Every row of the 120 was rendered, in pieces of at most 4 rows.
  EXPECT_GE(pieces->PiecesRendered(), 2 * 120 / 4);
  engine.reset();
  ExpectEverythingReleased();
}

TEST_F(PageRender, AWideGreyRegionIsReducedByTheAntiAliasFactor) {
  // The same text box for a grey matte, supersampled by 2: the host renders
  // 8400 pixels a row at 20 pixels a point and the engine holds 4200.
  live.Add(TextDocument({20, 30, 32, 450}));
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 10.0, &region, &pixels);
  auto engine = CreatePixelEngine(kTextBox, &region, 10 << 16, &pixels, 0, kImageModeGrayScale, 2.0, 0, nullptr);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->mode(), kImageModeGrayScale);
  EXPECT_EQ(engine->width(), pixels.right);
  EXPECT_EQ(engine->height(), pixels.bottom);
  // Against the rendering at 10 pixels a point made grey with the weights
  // of the grey view (0.3, 0.59, 0.11): a reduction of a rendering at
  // twice the scale differs from it only at the edges of shapes and type.
  const PixelMap plain = Expected(kTextBox, 10.0);
  const EnginePixels got = ReadEngine(*engine);
  ASSERT_EQ(got.planes, 1);
  double sum = 0;
  for (SInt32 y = 0; y < got.height; ++y)
    for (SInt32 x = 0; x < got.width; ++x) {
      const UInt8* p = plain.Pixel(x, y);
      const double grey = 0.3 * p[1] + 0.59 * p[2] + 0.11 * p[3];
      sum += std::abs(grey - got.At(x, y, 0));
    }
  EXPECT_LT(sum / double(got.width) / double(got.height), 4.0);
  // The frame's corner is dark; inside the box, 4 pt clear of its right
  // frame (the words end far to the left), it is white.
  EXPECT_LT(got.At(0, 0, 0), 128);
  EXPECT_GT(got.At(got.width - 40, got.height / 2, 0), 240);
  engine.reset();
  ExpectEverythingReleased();
}

TEST(BandCount, StartsFromTheRegionsHeightInWholePoints) {
  struct Case {
    double points;
    SInt32 bands;
  };
  // Under half a point still gets one band.
  for (const Case& c : std::vector<Case>{{0.0, 1}, {0.3, 1}, {0.49, 1}, {0.6, 1}, {1.4, 1}, {1.5, 2}, {2.2, 2},
                                         {2.6, 3}, {3.4, 3}, {3.5, 4}, {4.0, 4}, {500.0, 4}, {-3.0, 1}}) {
    EXPECT_EQ(InitialBandCount(ToFixed(c.points)), c.bands) << c.points;
  }
}

TEST_F(PageRender, RegionHeightChoosesTheFirstBandCount) {
  struct Case {
    double points;   // region height
    SInt32 rows;     // pixel height
    size_t bands;
  };
  // A 2.2 point region starts with 2 bands, 0.6 and 0.4 points with 1, 3.5
  // points with 4.
  for (const Case& c : std::vector<Case>{{2.2, 22, 2}, {0.6, 6, 1}, {0.4, 4, 1}, {3.5, 35, 4}}) {
    live.host.CloseDocument(live.host.CurrentDocumentID());
    live.Add(TextDocument({20, 30, 20 + c.points, 150}));
    live.host.Trace().Clear();
    fixedrect region = ToFixedRect({20, 30, 20 + c.points, 150});
    Rect pixels{0, 0, SInt16(c.rows), 1200};
    std::unique_ptr<CMacPixMapEngine> engine;
    ASSERT_NO_THROW(engine = CreateBandedPixMapEngine(kTextBox, &region, 10 << 16, &pixels, 0, 0x1060, 0,
                                                      kImageModeRGBColor, false, 1.0, nullptr, true))
        << c.points;
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->height(), c.rows);
    EXPECT_EQ(engine->width(), 1200);
    EXPECT_EQ(BandRows().size(), c.bands) << c.points;
    engine.reset();
    ExpectEverythingReleased();
  }
}

TEST_F(PageRender, FailedAttemptsDoubleTheBandsUntilTheImageIsTooBig) {
  live.Add(TextDocument({20, 30, 300, 40}));  // 280 rows at scale 1
  fixedrect region = ToFixedRect({20, 30, 300, 40});
  Rect pixels{0, 0, 280, 10};
  // No rendering succeeds.
  live.host.Options().renderPixelLimit = 1;
  try {
    CreateBandedPixMapEngine(kTextBox, &region, 0x10000, &pixels, 0, 0x1060, 0, kImageModeRGBColor, false, 1.0,
                             nullptr, true);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CreateBandedPixMapEngine:Looks like this image is too big for Pagora to handle");
  }
  // Each attempt stopped at its first band: 4, 8, 16 ... 256 bands.
  const std::vector<std::pair<SInt32, SInt32>> rows = BandRows();
  ASSERT_EQ(rows.size(), 7u);
  SInt32 bands = 4;
  for (const auto& [first, count] : rows) {
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 280 / bands) << bands;
    bands *= 2;
  }
  ExpectEverythingReleased();
}

TEST_F(PageRender, OutOfMemoryBandsAreRetriedWithMoreBands) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 2.0, &region, &pixels);
  const UInt64 whole = UInt64(pixels.right) * UInt64(pixels.bottom);
  // A quarter of the region is still too much, an eighth is not.
  live.host.Options().renderPixelLimit = whole / 4 - 1;
  auto engine = CreatePixelEngine(kTextBox, &region, 0x20000, &pixels, 0, kImageModeRGBColor, 1.0, 0, nullptr);
  live.host.Options().renderPixelLimit = 0;
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(FirstDifference(ReadEngine(*engine), RGBOf(Expected(kTextBox, 2.0))), "");
  const std::vector<std::pair<SInt32, SInt32>> rows = BandRows();
  // The first attempt failed at its first band of four, the second made eight.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].second, pixels.bottom / 4);
  for (size_t b = 1; b < 9; ++b) EXPECT_EQ(rows[b].first, SInt32(b - 1) * (pixels.bottom / 8));
  engine.reset();
  ExpectEverythingReleased();
}

TEST_F(PageRender, NothingRenderedAtAllIsReportedAsTooBig) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.0, &region, &pixels);
  live.host.Options().pixmapPixelLimit = 1;
  try {
    CreatePixelEngine(kTextBox, &region, 0x10000, &pixels, 0, kImageModeRGBColor, 1.0, 0, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CreateBandedPixMapEngine:Looks like this image is too big for Pagora to handle");
  }
  ExpectEverythingReleased();
}

TEST_F(PageRender, PartialDeliveryIsNoPreview) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 2.0, &region, &pixels);
  // The host stops after one tile and says so.
  live.host.Options().tileDeliveryLimit = 1;
  EXPECT_EQ(MakeBoxPreview(kTextBox, &region, 0x20000, &pixels, 0, 0x1060), nullptr);
  live.host.Options().tileDeliveryLimit = -1;
  ExpectEverythingReleased();
}

// Delivery of the real host that leaves out the image's last rows and
// answers success all the same.
QZHostProc gRealDelivery = nullptr;
SInt32 ShortDelivery(QZImageRef image, double x, double y, double w, double h, VQTileProc proc, void* refcon) {
  return reinterpret_cast<vqic10_settiledata::Proc>(gRealDelivery)(image, x, y, w, h - 3, proc, refcon);
}

TEST_F(PageRender, SilentlyShortDeliveryIsNoPreviewEither) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.0, &region, &pixels);
  gRealDelivery = QZLibraryEntry(QZLibraryTableID::imagecontainer, 10);
  ASSERT_NE(gRealDelivery, nullptr);
  *QZLibraryEntryAddress(QZLibraryTableID::imagecontainer, 10) = reinterpret_cast<QZHostProc>(&ShortDelivery);
  SavedPixMapHandle pm = MakeBoxPreview(kTextBox, &region, 0x10000, &pixels, 0, 0x1060);
  *QZLibraryEntryAddress(QZLibraryTableID::imagecontainer, 10) = gRealDelivery;
  EXPECT_EQ(pm, nullptr);
  ExpectEverythingReleased();
  // With the whole delivery the same request succeeds.
  pm = MakeBoxPreview(kTextBox, &region, 0x10000, &pixels, 0, 0x1060);
  EXPECT_NE(pm, nullptr);
  DisposeSavedPixMap(pm);
}

TEST_F(PageRender, FailuresBeforeTheRenderingAnswerNull) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.0, &region, &pixels);
  // An item the host does not know, an empty pixel rectangle, neither
  // region nor rectangle.
  EXPECT_EQ(MakeBoxPreview(99, &region, 0x10000, &pixels, 0, 0x1060), nullptr);
  Rect empty{0, 0, 0, 10};
  EXPECT_EQ(MakeBoxPreview(kTextBox, &region, 0x10000, &empty, 0, 0x1060), nullptr);
  EXPECT_EQ(MakeBoxPreview(kTextBox, nullptr, 0x10000, nullptr, 0, 0x1060), nullptr);
  // Without a rectangle the region at the scale gives the size.
  SavedPixMapHandle pm = MakeBoxPreview(kTextBox, &region, 0x10000, nullptr, 0, 0x1060);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ((*pm)->pixmap.bounds.right, pixels.right);
  EXPECT_EQ((*pm)->pixmap.bounds.bottom, pixels.bottom);
  DisposeSavedPixMap(pm);
  ExpectEverythingReleased();
}

TEST_F(PageRender, WithoutTheHostNothingIsRendered) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 1.0, &region, &pixels);
  hosttest::FakeServices none;  // every group and table empty
  EXPECT_EQ(MakeBoxPreview(kTextBox, &region, 0x10000, &pixels, 0, 0x1060), nullptr);
  try {
    CreatePixelEngine(kTextBox, &region, 0x10000, &pixels, 0, kImageModeRGBColor, 1.0, 0, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CreateBandedPixMapEngine:Looks like this image is too big for Pagora to handle");
  }
}

// Pixel maps of the host whose first few carry a colour table too large to
// copy while large allocations fail.
struct BigTables {
  static inline QZHostProc realAlloc = nullptr;
  static inline QZHostProc realDispose = nullptr;
  static inline Handle big = nullptr;
  static inline int remaining = 0;
  static inline std::vector<std::pair<SavedPixMapHandle, CTabHandle>> swapped;

  static SavedPixMapHandle Alloc(SInt16 f, const Rect* r, SInt16 a, SInt32 b, SInt32 c, SInt16 d, SInt32 e) {
    SavedPixMapHandle pm = reinterpret_cast<bitmap9_allocpixmap::Proc>(realAlloc)(f, r, a, b, c, d, e);
    if (pm != nullptr && remaining > 0) {
      --remaining;
      swapped.push_back({pm, (*pm)->pixmap.pmTable});
      (*pm)->pixmap.pmTable = reinterpret_cast<CTabHandle>(big);
    }
    return pm;
  }
  static SInt32 Dispose(SavedPixMapHandle pm) {
    for (auto& [handle, table] : swapped)
      if (handle == pm) (*pm)->pixmap.pmTable = table;
    return reinterpret_cast<bitmap2_dispose::Proc>(realDispose)(pm);
  }
};

TEST_F(PageRender, ABandWhoseColourTableCannotBeCopiedIsRetriedWithMoreBands) {
  live.Add(TextDocument());
  fixedrect region;
  Rect pixels;
  Region(kTextBox, 2.0, &region, &pixels);
  QZHostProc* table = *QZGroupHandle(QZGroup::bitmap);
  BigTables::realAlloc = table[9];
  BigTables::realDispose = table[2];
  BigTables::big = NewHandleClear(4 << 20);
  ASSERT_NE(BigTables::big, nullptr);
  BigTables::remaining = 1;  // the first band of the first attempt
  table[9] = reinterpret_cast<QZHostProc>(&BigTables::Alloc);
  table[2] = reinterpret_cast<QZHostProc>(&BigTables::Dispose);
  tbtest::FailAllocationsOver(2 << 20);
  std::unique_ptr<CMacPixMapEngine> engine;
  EXPECT_NO_THROW(engine = CreateBandedPixMapEngine(kTextBox, &region, 0x20000, &pixels, 0, 0x1060, 0,
                                                    kImageModeRGBColor, false, 1.0, nullptr, true));
  tbtest::FailAllocationsOver(-1);
  table[9] = BigTables::realAlloc;
  table[2] = BigTables::realDispose;
  DisposeHandle(BigTables::big);
  BigTables::swapped.clear();
  ASSERT_NE(engine, nullptr);
  // Four bands were asked for and the first one could not be stored; then
  // eight, all stored, give exactly one rendering's pixels.
  const std::vector<std::pair<SInt32, SInt32>> rows = BandRows();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].second, pixels.bottom / 4);
  EXPECT_EQ(rows[1].second, pixels.bottom / 8);
  EXPECT_EQ(FirstDifference(ReadEngine(*engine), RGBOf(Expected(kTextBox, 2.0))), "");
  engine.reset();
  ExpectEverythingReleased();
}

// ---- the tile copy ----------------------------------------------------------------------

class TileCopy : public PageRender {
protected:
  // An image of the text box rendered by the host, `width` x `height`.
  QZImageRef Image(SInt32 width, SInt32 height) {
    QZXImageInfoRef info = nullptr;
    EXPECT_EQ(QZCall<ltxic1_retaininfo>(&info), 0);
    QZXCanvasRef canvas = nullptr;
    EXPECT_EQ(QZCall<ltxic3_getcanvas>(info, &canvas), 0);
    QZCall<ltxic16_setcanvaswidth>(canvas, double(width));
    QZCall<ltxic18_setcanvasheight>(canvas, double(height));
    QZImageRef image = nullptr;
    EXPECT_EQ(QZCall<picture92_layouttoimage>(kTextBox, info, &image), 0);
    QZCall<ltxic2_releaseinfo>(info);
    return image;
  }

  SavedPixMapHandle Map(SInt32 width, SInt32 height) {
    Rect bounds{0, 0, SInt16(height), SInt16(width)};
    return QZCall<bitmap9_allocpixmap>(kQZPixMapDirect32, &bounds, SInt16(2), SInt32(0), SInt32(0), SInt16(-1),
                                       SInt32(0));
  }

  // Pixel (x, y) of the host image as bytes A R G B.
  static UInt32 MapPixel(SavedPixMapHandle pm, SInt32 x, SInt32 y) {
    const PixMap& p = (*pm)->pixmap;
    const UInt8* b = reinterpret_cast<const UInt8*>(p.baseAddr) + SInt64(y) * (p.rowBytes & 0x3FFF) + 4 * x;
    return (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
  }

  void SetUp() override {
    PageRender::SetUp();
    live.Add(TextDocument());
    live.host.Options().tileRows = 5;
    expected = Expected(kTextBox, 1.0);
  }

  PixelMap expected;
};

TEST_F(TileCopy, RowsBeyondTheMapsBottomAreDropped) {
  const SInt32 w = expected.width;
  live.host.Options().tileRows = 4;  // the third tile straddles the map's bottom
  QZImageRef image = Image(w, 14);
  SavedPixMapHandle pm = Map(w, 10);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(pm, nullptr);
  PixMapBuilder builder(pm);
  EXPECT_EQ(QZCall<vqic10_settiledata>(image, 0.0, 0.0, double(w), 14.0, &PixMapBuilder::FillPixMapFromTile,
                                       static_cast<void*>(&builder)),
            0);
  // Tiles of four rows and a last one of two: the row moves on by every
  // tile's height, also past the map's bottom.
  EXPECT_EQ(builder.mRow, 14);
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < w; ++x) ASSERT_EQ(MapPixel(pm, x, y), expected.ARGB(x, y)) << x << "," << y;
  QZCall<vqic1_release>(image);
  DisposeSavedPixMap(pm);
}

TEST_F(TileCopy, AMapTallerThanTheTilesKeepsItsUnfilledRows) {
  const SInt32 w = expected.width;
  QZImageRef image = Image(w, 12);
  SavedPixMapHandle pm = Map(w, 20);
  PixMapBuilder builder(pm);
  ASSERT_EQ(QZCall<vqic10_settiledata>(image, 0.0, 0.0, double(w), 12.0, &PixMapBuilder::FillPixMapFromTile,
                                       static_cast<void*>(&builder)),
            0);
  EXPECT_EQ(builder.mRow, 12);
  for (SInt32 x = 0; x < w; ++x) {
    EXPECT_EQ(MapPixel(pm, x, 11), expected.ARGB(x, 11));
    for (SInt32 y = 12; y < 20; ++y) ASSERT_EQ(MapPixel(pm, x, y), 0u) << x << "," << y;
  }
  QZCall<vqic1_release>(image);
  DisposeSavedPixMap(pm);
}

TEST_F(TileCopy, TilesNarrowerThanTheMapAreNotRead) {
  const SInt32 w = expected.width;
  QZImageRef image = Image(w - 8, 10);
  SavedPixMapHandle pm = Map(w, 10);
  PixMapBuilder builder(pm);
  ASSERT_EQ(QZCall<vqic10_settiledata>(image, 0.0, 0.0, double(w - 8), 10.0, &PixMapBuilder::FillPixMapFromTile,
                                       static_cast<void*>(&builder)),
            0);
  // No row was taken: the map counts as unfilled.
  EXPECT_EQ(builder.mRow, 0);
  for (SInt32 x = 0; x < w; ++x) ASSERT_EQ(MapPixel(pm, x, 0), 0u);
  QZCall<vqic1_release>(image);
  DisposeSavedPixMap(pm);
}

TEST_F(TileCopy, TileSizeErrorsLeaveTheRowWhereItWas) {
  testing::internal::CaptureStderr();
  PixMapBuilder builder(Map(4, 4));
  // A tile the host never handed out answers errors.
  PixMapBuilder::FillPixMapFromTile(reinterpret_cast<VQTile*>(&builder), 0, &builder);
  PixMapBuilder::FillPixMapFromTile(nullptr, 0, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(builder.mRow, 0);
  EXPECT_EQ(err, "FillBand:VQGetTileWidth returned error -50\n");
  DisposeSavedPixMap(builder.mPixMap);
}

}  // namespace
