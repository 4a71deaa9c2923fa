// Rendering of items and pages: exact pixels of simple boxes, pictures
// against the files decoded by an outside tool, bands against one piece,
// text flowing through linked boxes, and damaged picture files.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

#include "TestDocs.h"
#include "common/OutsideTools.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/PictureFile.h"
#include "hostapp/Render.h"

namespace render_test {

using namespace hostapp;
using namespace testdocs;

namespace {

std::string TempPath(const std::string& name) {
  return "/tmp/hostapp_render_" + std::to_string(getpid()) + "_" + name;
}

UInt32 Argb(int a, int r, int g, int b) { return (UInt32(a) << 24) | (UInt32(r) << 16) | (UInt32(g) << 8) | UInt32(b); }

TEST(Render, FilledRectangleCoversEveryPixelAtEveryScale) {
  Document d = Blank();
  d.AddItem(Box(1, ItemKind::Picture, {20, 30, 70, 130}, Paint{kRed, 1.0}), 1);
  for (double dpi : {72.0, 144.0, 36.0}) {
    Renderer r(d);
    const PixelMap map = r.RenderItem(1, dpi / 72, RenderOptions{});
    ASSERT_EQ(map.width, SInt32(100 * dpi / 72));
    ASSERT_EQ(map.height, SInt32(50 * dpi / 72));
    for (SInt32 y = 0; y < map.height; ++y)
      for (SInt32 x = 0; x < map.width; ++x) ASSERT_EQ(map.ARGB(x, y), Argb(255, 255, 0, 0)) << x << "," << y;
  }
}

TEST(Render, ShadeMixesTheColourWithWhite) {
  Document d = Blank();
  d.AddItem(Box(1, ItemKind::Picture, {0, 0, 10, 10}, Paint{kRed, 0.5}), 1);
  Renderer r(d);
  const PixelMap map = r.RenderItem(1, 1, RenderOptions{});
  const UInt8* p = map.Pixel(5, 5);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 255);
  EXPECT_NEAR(p[2], 128, 1);
  EXPECT_NEAR(p[3], 128, 1);
}

TEST(Render, FrameLiesInsideTheOutline) {
  Document d = Blank();
  Item box = Box(1, ItemKind::Text, {0, 0, 100, 100}, Paint{kColorWhite, 1.0});
  box.frame.width = 4;
  box.frame.paint = Paint{kColorBlack, 1.0};
  d.AddItem(box, 1);
  Renderer r(d);
  const PixelMap map = r.RenderItem(1, 1, RenderOptions{});
  ASSERT_EQ(map.width, 100);
  const UInt32 black = Argb(255, 0, 0, 0), white = Argb(255, 255, 255, 255);
  EXPECT_EQ(map.ARGB(0, 0), black);
  EXPECT_EQ(map.ARGB(3, 50), black);
  EXPECT_EQ(map.ARGB(50, 96), black);
  EXPECT_EQ(map.ARGB(4, 50), white);
  EXPECT_EQ(map.ARGB(50, 50), white);
}

TEST(Render, OvalLeavesItsCornersUnpaintedWithoutBackground) {
  Document d = Blank();
  Item oval = Box(1, ItemKind::Picture, {0, 0, 60, 60}, Paint{kRed, 1.0});
  oval.shape = Shape::Oval;
  d.AddItem(oval, 1);
  Renderer r(d);
  RenderOptions transparent;
  transparent.whiteBackground = false;
  const PixelMap map = r.RenderItem(1, 1, transparent);
  EXPECT_EQ(map.ARGB(0, 0), 0u);
  EXPECT_EQ(map.ARGB(30, 30), Argb(255, 255, 0, 0));
  // On a white background the corner is white.
  const PixelMap onWhite = r.RenderItem(1, 1, RenderOptions{});
  EXPECT_EQ(onWhite.ARGB(0, 0), Argb(255, 255, 255, 255));
}

TEST(Render, RotatedBoxRendersItsTurnedBounds) {
  Document d = Blank();
  Item box = Box(1, ItemKind::Picture, {0, 0, 50, 100}, Paint{kRed, 1.0});
  box.angle = 90;
  d.AddItem(box, 1);
  Renderer r(d);
  const PixelMap map = r.RenderItem(1, 1, RenderOptions{});
  EXPECT_EQ(map.width, 50);
  EXPECT_EQ(map.height, 100);
  EXPECT_EQ(map.ARGB(25, 50), Argb(255, 255, 0, 0));
}

// The pixels of a picture file as RGBA, decoded by ImageMagick.
bool DecodeWithImageMagick(const std::string& path, size_t pixels, std::vector<UInt8>* rgba) {
  const std::string command = "convert '" + path + "' -depth 8 rgba:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  rgba->resize(pixels * 4);
  const size_t n = std::fread(rgba->data(), 1, rgba->size(), pipe);
  const int status = pclose(pipe);
  return status == 0 && n == rgba->size();
}

TEST(Render, PictureBoxShowsThePictureFilePixelForPixel) {
  Document d = Blank();
  Item box = Box(1, ItemKind::Picture, {0, 0, 150, 200});
  box.picture.file = ExamplePath("sky.tif");
  d.AddItem(box, 1);
  Renderer r(d);
  std::vector<UInt8> expected;
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick's convert");
  ASSERT_TRUE(DecodeWithImageMagick(box.picture.file, 200 * 150, &expected));
  // On one thread, and with the picture's rows shared out among several.
  for (const int threads : {1, 4}) {
    RenderOptions options;
    options.threads = threads;
    const PixelMap map = r.RenderItem(1, 1, options);
    ASSERT_EQ(map.width, 200);
    ASSERT_EQ(map.height, 150);
    for (SInt32 y = 0; y < 150; ++y) {
      for (SInt32 x = 0; x < 200; ++x) {
        const UInt8* e = &expected[(size_t(y) * 200 + size_t(x)) * 4];
        ASSERT_EQ(map.ARGB(x, y), Argb(255, e[0], e[1], e[2])) << x << "," << y << " on " << threads << " threads";
      }
    }
  }
  EXPECT_TRUE(r.PictureErrors().empty());
}

TEST(Render, JpegPicturesReadAsTheOutsideDecoderReadsThem) {
  const std::string rgb = TempPath("sky.jpg"), cmyk = TempPath("sky-cmyk.jpg");
  const std::string sky = ExamplePath("sky.tif");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick's convert");
  ASSERT_EQ(0, std::system(("convert '" + sky + "' -quality 92 '" + rgb + "' 2>/dev/null").c_str()));
  ASSERT_EQ(0, std::system(("convert '" + sky + "' -colorspace CMYK -quality 92 '" + cmyk + "' 2>/dev/null").c_str()));
  const PictureImage img = ReadPictureFile(rgb);
  EXPECT_EQ(img.format, "JPEG");
  ASSERT_EQ(img.width, 200u);
  ASSERT_EQ(img.height, 150u);
  std::vector<UInt8> expected;
  ASSERT_TRUE(DecodeWithImageMagick(rgb, 200 * 150, &expected));
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(img.rgba[i], expected[i], 2) << i;
  // A CMYK JPEG comes out as RGB close to the picture it was made from.
  const PictureImage fromCMYK = ReadPictureFile(cmyk);
  ASSERT_EQ(fromCMYK.width, 200u);
  const PictureImage original = ReadPictureFile(sky);
  for (size_t i : {size_t(0), size_t(4 * (75 * 200 + 100)), size_t(4 * (140 * 200 + 20))})
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(fromCMYK.rgba[i + c], original.rgba[i + c], 40) << i << " " << c;
  std::remove(rgb.c_str());
  std::remove(cmyk.c_str());
}

TEST(Render, PicturesAreSizedByTheirResolution) {
  // sun.png is 120 pixels at 144 dpi: 60 points at 100 %.
  const PictureImage img = ReadPictureFile(ExamplePath("sun.png"));
  EXPECT_EQ(img.width, 120u);
  EXPECT_NEAR(img.WidthPoints(), 60, 0.1);
  Document d = Blank();
  Item box = Box(1, ItemKind::Picture, {0, 0, 60, 60});
  box.picture.file = ExamplePath("sun.png");
  d.AddItem(box, 1);
  Renderer r(d);
  RenderOptions transparent;
  transparent.whiteBackground = false;
  transparent.threads = 3;
  // At 144 dpi every picture pixel lands on one pixel of the rendering.
  const PixelMap map = r.RenderItem(1, 2, transparent);
  ASSERT_EQ(map.width, 120);
  std::vector<UInt8> expected;
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick's convert");
  ASSERT_TRUE(DecodeWithImageMagick(box.picture.file, 120 * 120, &expected));
  for (SInt32 y = 0; y < 120; ++y) {
    for (SInt32 x = 0; x < 120; ++x) {
      const UInt8* e = &expected[(size_t(y) * 120 + size_t(x)) * 4];
      const UInt8* p = map.Pixel(x, y);
      ASSERT_EQ(p[0], e[3]) << x << "," << y;
      // Colours of partly covered pixels pass through premultiplied alpha.
      if (e[3] == 255) {
        ASSERT_EQ(p[1], e[0]);
        ASSERT_EQ(p[2], e[1]);
        ASSERT_EQ(p[3], e[2]);
      } else if (e[3] > 32) {
        ASSERT_NEAR(p[1], e[0], 8);
      }
    }
  }
}

TEST(Render, BandsStackToTheSamePixelsAsOnePiece) {
  const Document d = ReadDocument(ExamplePath("poster.json"));
  Renderer r(d);
  for (SInt32 item : {1, 2, 3, 7}) {
    const PixelMap whole = r.RenderItem(item, 100.0 / 72, RenderOptions{});
    for (int bands : {2, 3, 7}) {
      int calls = 0;
      const PixelMap banded = r.RenderItemBanded(item, 100.0 / 72, bands, RenderOptions{},
                                                 [&calls](int done, int total) { calls = done == total ? total : calls; });
      EXPECT_EQ(calls, bands);
      ASSERT_EQ(banded.height, whole.height);
      int differ = 0, worst = 0;
      for (size_t i = 0; i < whole.bytes.size(); ++i) {
        const int diff = std::abs(int(whole.bytes[i]) - int(banded.bytes[i]));
        differ += diff != 0;
        worst = std::max(worst, diff);
      }
      EXPECT_TRUE(banded == whole) << "item " << item << " in " << bands << " bands: " << differ << " bytes differ, worst " << worst;
    }
  }
}

TEST(Render, PageRowsRenderedAtTheirOwnOffset) {
  const Document d = ReadDocument(ExamplePath("poster.json"));
  Renderer r(d);
  const RectD page{0, 0, d.pageHeight, d.pageWidth};
  const PixelMap whole = r.RenderArea(1, page, 300, 400, RenderOptions{});
  // Rows 101 to 250 rendered alone are the same rows of the whole.
  const PixelMap band = r.RenderArea(1, page, 300, 400, RenderOptions{}, 101, 150);
  ASSERT_EQ(band.height, 150);
  for (SInt32 y = 0; y < 150; ++y)
    ASSERT_EQ(0, std::memcmp(band.Row(y), whole.Row(y + 101), size_t(whole.rowBytes))) << y;
  EXPECT_THROW(r.RenderArea(1, page, 300, 400, RenderOptions{}, 350, 51), DocumentError);
}

TEST(Render, StoryFlowsThroughItsLinkedBoxes) {
  const Document d = ReadDocument(ExamplePath("poster.json"));
  Renderer r(d);
  const auto spans = r.FlowStory(1);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].box, 2);
  EXPECT_EQ(spans[0].first, 0);
  EXPECT_GT(spans[0].end, 14);  // more than the title fits in the first box
  EXPECT_LT(spans[0].end, SInt32(d.stories[0].text.size()));
  EXPECT_EQ(spans[1].first, spans[0].end);
  EXPECT_EQ(spans[1].end, SInt32(d.stories[0].text.size()));
}

TEST(Render, TextIsDrawnInTheRunsColour) {
  Document d = Blank();
  Item box = Box(1, ItemKind::Text, {0, 0, 60, 200}, Paint{kColorWhite, 1.0});
  box.text.story = 1;
  d.AddItem(box, 1);
  Story s;
  s.id = 1;
  s.text = u"\u2588\u2588\u2588";  // full blocks: solid glyphs
  s.runs = {StyleRun{3, "DejaVu Sans", 40, Paint{kRed, 1.0}, 0}};
  s.boxes = {1};
  d.stories.push_back(s);
  ASSERT_NO_THROW(d.Validate());
  Renderer r(d);
  const PixelMap map = r.RenderItem(1, 1, RenderOptions{});
  int red = 0;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) red += map.ARGB(x, y) == Argb(255, 255, 0, 0);
  EXPECT_GT(red, 500);
}

TEST(Render, DamagedPictureFilesShowAPlaceholderAndAreReported) {
  const std::string dir = TempPath("");
  std::vector<std::pair<std::string, std::string>> files;
  // A TIFF cut in half, a PNG signature over noise, a JPEG header only.
  {
    std::ifstream in(ExamplePath("sky.tif"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.push_back({"cut.tif", bytes.substr(0, bytes.size() / 2)});
    files.push_back({"noise.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x55')});
    files.push_back({"header.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)});
  }
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + name;
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_THROW(ReadPictureFile(path), PictureError) << name;
    Document d = Blank();
    Item box = Box(1, ItemKind::Picture, {0, 0, 40, 40});
    box.picture.file = path;
    d.AddItem(box, 1);
    Renderer r(d);
    const PixelMap map = r.RenderItem(1, 1, RenderOptions{});
    EXPECT_EQ(r.PictureErrors().count(path), 1u) << name;
    EXPECT_EQ(map.ARGB(20, 5), Argb(255, 204, 204, 204)) << name;  // the grey placeholder
    std::remove(path.c_str());
  }
}

TEST(Render, ForgedPictureSizeIsRefusedBeforeAllocating) {
  // A little-endian TIFF whose only directory claims 100000 x 100000 pixels.
  std::string tiff("II*\0\x08\0\0\0", 8);
  auto put16 = [&tiff](unsigned v) { tiff.push_back(char(v & 255)); tiff.push_back(char(v >> 8)); };
  auto put32 = [&tiff](unsigned v) { for (int i = 0; i < 4; ++i) tiff.push_back(char((v >> (8 * i)) & 255)); };
  put16(7);
  put16(256); put16(4); put32(1); put32(100000);  // width
  put16(257); put16(4); put32(1); put32(100000);  // length
  put16(258); put16(3); put32(1); put32(8);       // bits per sample
  put16(262); put16(3); put32(1); put32(1);       // grey
  put16(273); put16(4); put32(1); put32(8);       // strip offset
  put16(278); put16(4); put32(1); put32(100000);  // rows per strip
  put16(279); put16(4); put32(1); put32(16);      // strip bytes
  put32(0);
  const std::string path = TempPath("huge.tif");
  std::ofstream(path, std::ios::binary) << tiff;
  try {
    ReadPictureFile(path);
    ADD_FAILURE() << "a forged size was accepted";
  } catch (const PictureError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
  std::remove(path.c_str());
}

// A picture of one colour, w x h pixels, as an RGB TIFF without a
// resolution (72 dpi).
bool WriteSolidTiff(const std::string& path, UInt32 w, UInt32 h, const UInt8 rgb[3]) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<UInt8> row(size_t(w) * 3);
  for (UInt32 x = 0; x < w; ++x) std::memcpy(&row[size_t(x) * 3], rgb, 3);
  bool ok = true;
  for (UInt32 y = 0; y < h && ok; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  TIFFClose(tif);
  return ok;
}

// The share of the square pixel (x, y) of side 1 that `inside` holds,
// counted on a grid of 64 x 64 points.
double Covered(SInt32 x, SInt32 y, const std::function<bool(PointD)>& inside) {
  int n = 0;
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) n += inside(PointD{x + (i + 0.5) / 64, y + (j + 0.5) / 64}) ? 1 : 0;
  return n / 4096.0;
}

// A picture box's edge pixels, where the box's outline, the picture's edge
// or both cross them, show the picture by the share of each pixel inside
// both, once: a pixel 0.4 covered by a box that its picture of colour C
// fills is 255 - 0.4 (255 - C) on white, never 255 - 0.16 (255 - C).  The
// shares are counted here on a grid of points of each pixel: boxes whose
// picture fills them, pictures lying inside their box, a picture larger
// than its box, within rounding; a turned box within the 1/15 of a pixel
// by which cairo's antialiasing draws a slanted edge.  An oval box, whose
// curve cairo draws within a tenth of a pixel, shows its picture as cairo
// fills the box's outline with the picture's colour.
TEST(Render, APictureIsCoveredOnceWhereItsEdgeAndItsBoxsMeet) {
  const UInt8 colour[3] = {200, 60, 30};
  const std::string file = TempPath("solid.tif");
  ASSERT_TRUE(WriteSolidTiff(file, 10, 10, colour));
  const struct {
    const char* name;
    RectD bounds;
    Shape shape;
    double angle;
    double offsetX, offsetY;
    bool filled;    // judged against cairo's fill of the outline
    int tolerance;  // levels
  } cases[] = {
      {"picture filling its box", {0.6, 0.6, 10.6, 10.6}, Shape::Rectangle, 0, 0, 0, false, 3},
      {"picture filling its box, edges across pixels", {2.3, 1.8, 12.3, 11.8}, Shape::Rectangle, 0, 0, 0, false, 3},
      {"picture inside its box", {0, 0, 14, 14}, Shape::Rectangle, 0, 0.6, 1.3, false, 3},
      {"picture larger than its box", {0.6, 0.6, 8.2, 9.4}, Shape::Rectangle, 0, -0.5, -0.5, false, 3},
      {"turned box filled by its picture", {4, 4, 14, 14}, Shape::Rectangle, 30, 0, 0, false, 15},
      {"oval box filled by its picture", {0.6, 0.6, 10.6, 10.6}, Shape::Oval, 0, 0, 0, true, 2},
  };
  Document fills = Blank();
  fills.colours.push_back(Colour{11, "Picture's", {UInt16(colour[0] * 257), UInt16(colour[1] * 257), UInt16(colour[2] * 257)},
                                 {0, 0, 0, 0}, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = Blank();
    Item box = Box(1, ItemKind::Picture, c.bounds);
    box.shape = c.shape;
    box.angle = c.angle;
    Item filled = box;
    filled.background = Paint{11, 1.0};
    box.picture.file = file;
    box.picture.offsetX = c.offsetX;
    box.picture.offsetY = c.offsetY;
    d.AddItem(box, 1);
    Renderer r(d);
    const PixelMap map = r.RenderArea(1, RectD{0, 0, 20, 20}, 20, 20, RenderOptions{});
    ASSERT_TRUE(r.PictureErrors().empty());
    Document f = fills;
    f.AddItem(filled, 1);
    const PixelMap fill = Renderer(f).RenderArea(1, RectD{0, 0, 20, 20}, 20, 20, RenderOptions{});
    // Points of the spread back in the box before it is turned.
    const Affine m = ItemMatrix(*d.FindItem(1));
    const double det = m.a * m.d - m.b * m.c;
    const auto unturned = [&](PointD p) {
      const double x = p.x - m.tx, y = p.y - m.ty;
      return PointD{(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det};
    };
    const RectD& b = c.bounds;
    const auto inside = [&](PointD p) {
      const PointD q = unturned(p);
      const bool inBox = c.shape == Shape::Oval
                             ? std::pow((q.x - (b.left + b.right) / 2) / (b.Width() / 2), 2) +
                                       std::pow((q.y - (b.top + b.bottom) / 2) / (b.Height() / 2), 2) <=
                                   1
                             : q.x >= b.left && q.x < b.right && q.y >= b.top && q.y < b.bottom;
      const double px = q.x - b.left - c.offsetX, py = q.y - b.top - c.offsetY;
      return inBox && px >= 0 && px < 10 && py >= 0 && py < 10;
    };
    int largest = 0, edges = 0;
    std::string where;
    for (SInt32 y = 0; y < 20; ++y)
      for (SInt32 x = 0; x < 20; ++x) {
        const double share = Covered(x, y, inside);
        edges += share > 0.01 && share < 0.99 ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
          const int expected =
              c.filled ? int(fill.Pixel(x, y)[1 + k]) : int(std::lround(255 - share * (255 - colour[k])));
          const int d = std::abs(int(map.Pixel(x, y)[1 + k]) - expected);
          if (d > largest) {
            largest = d;
            where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") sample " + std::to_string(k) +
                    ": " + std::to_string(map.Pixel(x, y)[1 + k]) + " where a share of " + std::to_string(share) +
                    " gives " + std::to_string(expected);
          }
        }
      }
    EXPECT_GT(edges, 20);
    EXPECT_LE(largest, c.tolerance) << where;
  }
  std::remove(file.c_str());
}

TEST(Render, PngOfARenderingReadsBack) {
  Document d = Blank();
  d.AddItem(Box(1, ItemKind::Picture, {0, 0, 30, 40}, Paint{kRed, 1.0}), 1);
  Renderer r(d);
  const PixelMap map = r.RenderItem(1, 1, RenderOptions{});
  const std::string path = TempPath("out.png");
  ASSERT_TRUE(WritePNG(map, path));
  const PictureImage back = ReadPictureFile(path);
  EXPECT_EQ(back.width, 40u);
  EXPECT_EQ(back.height, 30u);
  EXPECT_EQ(back.rgba[0], 255);
  EXPECT_EQ(back.rgba[1], 0);
  std::remove(path.c_str());
}

}  // namespace

}  // namespace render_test
