// Pictures enlarged in their boxes keep their edges: where the drawing of a
// picture samples beyond the picture's first or last row or column, it
// takes the edge's own pixels, never the white around it.  A plain picture
// of one colour enlarged 150, 200 and 300 % in a frameless box of its own
// size holds that colour in every pixel of the box, on the page (zpagora
// render) and in the composite (zpagora composite), whether the composite
// reads the picture itself (a TIFF) or takes the host's drawing of it (a
// raster EPS with its channels interleaved per pixel, which the module's
// reader does not read).  The colour is the file's as ImageMagick reads the
// TIFF and as Ghostscript draws the EPS.  A picture of sharp steps enlarged
// so composites as the page shows it along the box's edges.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "../hostapp/OutsidePictures.h"
#include "HostTestSupport.h"
#include "RasterEPSForms.h"
#include "hostapp/DocumentFile.h"

namespace enlarged_picture_edges {
namespace {

// The example layout's picture box, frameless and without a background,
// at (20, 20) points, `wide` x `high` points, showing `file` at `scale`.
std::string EdgeLayout(const std::string& folder, const std::string& file, double wide, double high, double scale) {
  hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/formats/eps-rgb.json");
  hostapp::Item* item = d.FindItem(1);
  if (item == nullptr) return std::string();
  item->bounds = hostapp::RectD{20, 20, 20 + high, 20 + wide};
  item->picture.file = file;
  item->picture.scaleX = item->picture.scaleY = scale;
  const std::string layout = folder + "/layout.json";
  hostapp::WriteDocument(d, layout);
  return layout;
}

// The composite of box 1 at 144 dpi in RGB, as ImageMagick reads it.
void CompositeOf(const std::string& folder, const std::string& layout, outside::Raw* composite) {
  const std::string tif = folder + "/composite.tif";
  int status = 0;
  const std::string log = testsupport::RunCapture(
      "ASAN_OPTIONS=detect_leaks=0 '" + std::string(ZPAGORA_EXE) + "' composite " + outside::Quote(layout) +
          " --bundle '" + KELVANE_BUNDLE + "' --boxes 1 --dpi 144 --mode rgb --type TIFF --out " +
          outside::Quote(tif) + " 2>&1",
      &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  ASSERT_TRUE(outside::ImageMagick(tif, "rgb", composite));
}

// The page's drawing of box 1 at 144 dpi, and the composite of it at 144
// dpi in RGB, as ImageMagick reads them.
void PageAndComposite(const std::string& folder, const std::string& layout, outside::Raw* page,
                      outside::Raw* composite) {
  const std::string pagePNG = folder + "/page.png";
  int status = 0;
  std::string log = testsupport::RunCapture("ASAN_OPTIONS=detect_leaks=0 '" + std::string(ZPAGORA_EXE) + "' render " +
                                                outside::Quote(layout) +
                                                " --box 1 --dpi 144 --out " + outside::Quote(pagePNG) + " 2>&1",
                                            &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  ASSERT_NO_FATAL_FAILURE(CompositeOf(folder, layout, composite));
  ASSERT_TRUE(outside::ImageMagick(pagePNG, "rgb", page));
}

// A picture of `width` x `height` pixels of one colour.
outside::Raw Plain(UInt32 width, UInt32 height, const UInt8 colour[3]) {
  outside::Raw plain;
  plain.width = width;
  plain.height = height;
  plain.channels = 3;
  for (UInt32 i = 0; i < width * height; ++i) plain.bytes.insert(plain.bytes.end(), colour, colour + 3);
  return plain;
}

// Every pixel of the image is `colour`; the first that is not is named.
void ExpectEveryPixel(const outside::Raw& image, const UInt8 colour[3], const char* what) {
  for (UInt32 y = 0; y < image.height; ++y)
    for (UInt32 x = 0; x < image.width; ++x) {
      const UInt8* p = image.At(x, y);
      if (p[0] != colour[0] || p[1] != colour[1] || p[2] != colour[2]) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " "
                      << int(p[2]) << ", the picture " << int(colour[0]) << " " << int(colour[1]) << " "
                      << int(colour[2]);
        return;
      }
    }
}

struct Enlarged {
  const char* name;
  bool eps;      // a raster EPS the host draws, else a TIFF the module reads
  double scale;  // 1.5 for 150 %
};

void PrintTo(const Enlarged& c, std::ostream* out) { *out << c.name; }

class PlainPictureEnlarged : public ::testing::TestWithParam<Enlarged> {};

// The picture: 20 x 16 pixels at 72 dpi, every pixel red 0, green 0, blue
// 200.
TEST_P(PlainPictureEnlarged, KeepsItsColourInEveryPixelOfTheBox) {
  const Enlarged& c = GetParam();
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  hosttest::TempFolder folder;
  constexpr int kW = 20, kH = 16;
  std::string file;
  UInt8 colour[3] = {0, 0, 0};
  if (c.eps) {
    rasterepsforms::Form f;
    f.channels = 3;
    f.encoding = 1;
    f.blockSize = 1;
    f.width = f.pointsWide = kW;
    f.height = f.pointsHigh = kH;
    f.sample = [](int, int, int channel) { return static_cast<unsigned char>(channel == 2 ? 200 : 0); };
    file = folder.Path() + "/plain.eps";
    std::ofstream(file, std::ios::binary) << rasterepsforms::Text(f);
    // Ghostscript's drawing of the file, one colour.
    outside::Raw drawn;
    ASSERT_TRUE(outside::Ghostscript(file, "ppmraw", 72, &drawn));
    ASSERT_EQ(drawn.width, UInt32(kW));
    ASSERT_EQ(drawn.height, UInt32(kH));
    for (int i = 0; i < 3; ++i) colour[i] = drawn.At(0, 0)[i];
    ExpectEveryPixel(drawn, colour, "Ghostscript's drawing");
  } else {
    file = folder.Path() + "/plain.tif";
    int status = 0;
    testsupport::RunCapture("convert -size 20x16 'xc:rgb(0,0,200)' -type TrueColor -depth 8 -density 72 -units "
                            "PixelsPerInch -compress none " + outside::Quote("tiff:" + file),
                            &status);
    ASSERT_EQ(status, 0);
    outside::Raw read;
    ASSERT_TRUE(outside::ImageMagick(file, "rgb", &read));
    for (int i = 0; i < 3; ++i) colour[i] = read.At(0, 0)[i];
    ExpectEveryPixel(read, colour, "ImageMagick's reading");
  }
  ASSERT_EQ(colour[2], 200);
  // The box is the enlarged picture: every pixel of the page's drawing of
  // it and of its composite lies wholly inside it.
  const std::string layout = EdgeLayout(folder.Path(), file, kW * c.scale, kH * c.scale, c.scale);
  ASSERT_FALSE(layout.empty());
  outside::Raw page, composite;
  ASSERT_NO_FATAL_FAILURE(PageAndComposite(folder.Path(), layout, &page, &composite));
  const UInt32 w = UInt32(kW * c.scale * 2), h = UInt32(kH * c.scale * 2);
  ASSERT_EQ(page.width, w);
  ASSERT_EQ(page.height, h);
  ExpectEveryPixel(page, colour, "the page");
  // The composite holds the box with a margin around it.
  const outside::Placed box = outside::PlaceIn(composite, Plain(w, h, colour));
  EXPECT_EQ(box.largest, 0) << "the composite's pixel (" << box.atX << ", " << box.atY << ") of the box, sample "
                            << box.sample;
}

INSTANTIATE_TEST_SUITE_P(Host, PlainPictureEnlarged,
                         ::testing::Values(Enlarged{"TIFF150", false, 1.5}, Enlarged{"TIFF200", false, 2.0},
                                           Enlarged{"TIFF300", false, 3.0}, Enlarged{"RasterEPS150", true, 1.5},
                                           Enlarged{"RasterEPS200", true, 2.0}, Enlarged{"RasterEPS300", true, 3.0}),
                         [](const ::testing::TestParamInfo<Enlarged>& i) { return std::string(i.param.name); });

// A plain picture of one colour enlarged in a box smaller than it, whose
// right and bottom edges fall inside a pixel of the composite: where the
// composite takes the host's drawing of the picture (a raster EPS with its
// channels interleaved per pixel), the pixels the box covers in part show
// the picture by the box's share of them, over the white round the
// composite's box, never whole.  The picture, 20 x 16 pixels at 72 dpi of
// red 0, green 0, blue 200, is enlarged 150 % (30 x 24 points) in a
// frameless box without a background at (20, 20) points, 28.625 points wide
// and 23.375 high: at 144 dpi 57.25 x 46.75 pixels.  The composite's pixels
// lie on the boxes' top-left corner, so the box covers 57 columns and 46
// rows whole, a quarter of column 57, three quarters of row 46 and 3/16 of
// the pixel where they meet.  A pixel covered by a share a is the
// picture's colour c by a over white: 255 (1 - a) + c a, computed here, not
// taken from the page.  (The module's own drawing of a box, anti-aliasing
// being off in its preferences, takes a pixel the box covers in part
// whole.)
TEST(PlainPictureCutMidPixel, PixelsTheBoxCoversInPartTakeTheBoxsShare) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  hosttest::TempFolder folder;
  rasterepsforms::Form f;
  f.channels = 3;
  f.encoding = 1;
  f.blockSize = 1;
  f.width = f.pointsWide = 20;
  f.height = f.pointsHigh = 16;
  f.sample = [](int, int, int channel) { return static_cast<unsigned char>(channel == 2 ? 200 : 0); };
  const std::string file = folder.Path() + "/plain.eps";
  std::ofstream(file, std::ios::binary) << rasterepsforms::Text(f);
  const std::string layout = EdgeLayout(folder.Path(), file, 28.625, 23.375, 1.5);
  ASSERT_FALSE(layout.empty());
  outside::Raw composite;
  ASSERT_NO_FATAL_FAILURE(CompositeOf(folder.Path(), layout, &composite));
  ASSERT_EQ(composite.channels, 3u);
  // The box's first column and row: the first that are not white.
  const auto white = [&](UInt32 x, UInt32 y) {
    const UInt8* p = composite.At(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  UInt32 x0 = composite.width, y0 = composite.height;
  for (UInt32 y = 0; y < composite.height; ++y)
    for (UInt32 x = 0; x < composite.width; ++x)
      if (!white(x, y)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
      }
  // The box and a column and a row beyond it lie in the composite.
  ASSERT_LE(x0 + 59, composite.width) << "no box in the composite";
  ASSERT_LE(y0 + 48, composite.height) << "no box in the composite";
  // The box's share of each of those pixels, and what it makes of them.
  const auto share = [](UInt32 i, UInt32 whole, double part) { return i < whole ? 1.0 : i == whole ? part : 0.0; };
  const double colour[3] = {0, 0, 200};
  int largest = 0;
  std::string where;
  for (UInt32 y = 0; y < 48; ++y)
    for (UInt32 x = 0; x < 59; ++x) {
      const double a = share(x, 57, 0.25) * share(y, 46, 0.75);
      const UInt8* p = composite.At(x0 + x, y0 + y);
      for (int k = 0; k < 3; ++k) {
        const double expected = 255 * (1 - a) + colour[k] * a;
        const int d = int(std::lround(std::fabs(p[k] - expected)));
        if (d > largest) {
          largest = d;
          where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of the box, sample " +
                  std::to_string(k) + ": " + std::to_string(p[k]) + " for " + std::to_string(expected) +
                  " (a share of " + std::to_string(a) + ")";
        }
      }
    }
  EXPECT_LE(largest, 3) << where;
}

// A picture of sharp steps - 32 x 24 pixels at 72 dpi, blocks of 8 x 8
// pixels of levels 0, 96 and 240 in each channel - enlarged 150, 200 and
// 300 % and composited at 144 dpi is, in the two outermost rows and
// columns of the box, what the page shows there.  The composite resamples
// a picture it reads with a kernel of its own, so the two are judged where
// the picture is flat along the edge: more than 2.5 of its pixels from a
// step between blocks (the picture's own edges are no steps).
class SharpStepsEnlarged : public ::testing::TestWithParam<double> {};

// The distance of `at` (picture pixels) from the nearest step between
// blocks of `block` pixels inside a picture `size` pixels long.
double FromStep(double at, int block, int size) {
  double nearest = 1e9;
  for (int step = block; step < size; step += block) nearest = std::min(nearest, std::abs(at - step));
  return nearest;
}

TEST_P(SharpStepsEnlarged, CompositeEqualsThePageAtItsEdges) {
  const double scale = GetParam();
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  hosttest::TempFolder folder;
  // The steps as a PPM, made here, and turned into a TIFF by ImageMagick.
  constexpr int kW = 32, kH = 24, kBlock = 8;
  const UInt8 levels[3] = {0, 96, 240};
  std::string ppm = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int ch = 0; ch < 3; ++ch) ppm += char(levels[(x / kBlock + 2 * (y / kBlock) + ch) % 3]);
  const std::string source = folder.Path() + "/steps.ppm", file = folder.Path() + "/steps.tif";
  std::ofstream(source, std::ios::binary) << ppm;
  int status = 0;
  testsupport::RunCapture("convert " + outside::Quote(source) + " -type TrueColor -depth 8 -density 72 -units "
                          "PixelsPerInch -compress none " + outside::Quote("tiff:" + file),
                          &status);
  ASSERT_EQ(status, 0);
  const std::string layout = EdgeLayout(folder.Path(), file, kW * scale, kH * scale, scale);
  ASSERT_FALSE(layout.empty());
  outside::Raw page, composite;
  ASSERT_NO_FATAL_FAILURE(PageAndComposite(folder.Path(), layout, &page, &composite));
  const UInt32 w = UInt32(kW * scale * 2), h = UInt32(kH * scale * 2);
  ASSERT_EQ(page.width, w);
  ASSERT_EQ(page.height, h);
  // Pixels of the page to a pixel of the picture.
  const double m = 2 * scale;
  const auto judged = [&](UInt32 x, UInt32 y) {
    const bool across = y < 2 || y + 2 >= h, down = x < 2 || x + 2 >= w;
    if (!across && !down) return false;
    if (across && FromStep((x + 0.5) / m, kBlock, kW) <= 2.5) return false;
    if (down && FromStep((y + 0.5) / m, kBlock, kH) <= 2.5) return false;
    return true;
  };
  // The page's drawing of the box, placed where it lies in the composite.
  const outside::Placed box = outside::PlaceIn(composite, page, judged);
  EXPECT_EQ(box.largest, 0) << "at pixel (" << box.atX << ", " << box.atY << ") of the box, sample " << box.sample
                            << ": the page " << int(page.At(box.atX, box.atY)[box.sample]) << ", the composite "
                            << int(composite.At(box.x + box.atX, box.y + box.atY)[box.sample]);
}

INSTANTIATE_TEST_SUITE_P(Host, SharpStepsEnlarged, ::testing::Values(1.5, 2.0, 3.0),
                         [](const ::testing::TestParamInfo<double>& i) {
                           return "Percent" + std::to_string(int(i.param * 100));
                         });

}  // namespace
}  // namespace enlarged_picture_edges
