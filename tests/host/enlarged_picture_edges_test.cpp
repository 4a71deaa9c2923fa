// Pictures enlarged in their boxes keep their edges: where the drawing of a
// picture samples beyond the picture's first or last row or column, it
// takes the edge's own pixels, never the white around it.  A plain picture
// of one colour enlarged 150, 200 and 300 % in a frameless box of its own
// size holds that colour in every pixel of the box, on the page (zpagora
// render) and in the composite (zpagora composite), whether the composite
// reads the picture itself (a TIFF) or takes the host's drawing of it (a
// raster EPS with its channels interleaved per pixel, which the module's
// reader does not read).  The colour is the file's as ImageMagick reads the
// TIFF and as Ghostscript draws the EPS.  A picture of sharp steps at 200 %
// composites as the page shows it along the box's edges.

#include <gtest/gtest.h>

#include <sys/wait.h>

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

// The page's drawing of box 1 at 144 dpi, and the composite of it at 144
// dpi in RGB, as ImageMagick reads them.
void PageAndComposite(const std::string& folder, const std::string& layout, outside::Raw* page,
                      outside::Raw* composite) {
  const std::string pagePNG = folder + "/page.png", tif = folder + "/composite.tif";
  int status = 0;
  std::string log = testsupport::RunCapture("'" + std::string(ZPAGORA_EXE) + "' render " + outside::Quote(layout) +
                                                " --box 1 --dpi 144 --out " + outside::Quote(pagePNG) + " 2>&1",
                                            &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  log = testsupport::RunCapture("ASAN_OPTIONS=detect_leaks=0 '" + std::string(ZPAGORA_EXE) + "' composite " +
                                    outside::Quote(layout) + " --bundle '" + KELVANE_BUNDLE +
                                    "' --boxes 1 --dpi 144 --mode rgb --type TIFF --out " + outside::Quote(tif) +
                                    " 2>&1",
                                &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  ASSERT_TRUE(outside::ImageMagick(pagePNG, "rgb", page));
  ASSERT_TRUE(outside::ImageMagick(tif, "rgb", composite));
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
  ASSERT_EQ(composite.width, w);
  ASSERT_EQ(composite.height, h);
  ExpectEveryPixel(page, colour, "the page");
  ExpectEveryPixel(composite, colour, "the composite");
}

INSTANTIATE_TEST_SUITE_P(Host, PlainPictureEnlarged,
                         ::testing::Values(Enlarged{"TIFF150", false, 1.5}, Enlarged{"TIFF200", false, 2.0},
                                           Enlarged{"TIFF300", false, 3.0}, Enlarged{"RasterEPS150", true, 1.5},
                                           Enlarged{"RasterEPS200", true, 2.0}, Enlarged{"RasterEPS300", true, 3.0}),
                         [](const ::testing::TestParamInfo<Enlarged>& i) { return std::string(i.param.name); });

// A picture of sharp steps - 24 x 18 pixels at 72 dpi, blocks of 3 x 3
// pixels of levels 0, 96 and 240 in each channel - enlarged 200 % and
// composited at 144 dpi is, in the two outermost rows and columns of the
// box, what the page shows there: the composite's resampling and the
// page's agree at the picture's edges (to the one level their rounding of
// a blend between two levels may differ by).
TEST(SharpStepsEnlarged, CompositeEqualsThePageAtItsEdges) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  hosttest::TempFolder folder;
  // The steps as a PPM, made here, and turned into a TIFF by ImageMagick.
  constexpr int kW = 24, kH = 18;
  const UInt8 levels[3] = {0, 96, 240};
  std::string ppm = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int ch = 0; ch < 3; ++ch) ppm += char(levels[(x / 3 + 2 * (y / 3) + ch) % 3]);
  const std::string source = folder.Path() + "/steps.ppm", file = folder.Path() + "/steps.tif";
  std::ofstream(source, std::ios::binary) << ppm;
  int status = 0;
  testsupport::RunCapture("convert " + outside::Quote(source) + " -type TrueColor -depth 8 -density 72 -units "
                          "PixelsPerInch -compress none " + outside::Quote("tiff:" + file),
                          &status);
  ASSERT_EQ(status, 0);
  const std::string layout = EdgeLayout(folder.Path(), file, kW * 2.0, kH * 2.0, 2.0);
  ASSERT_FALSE(layout.empty());
  outside::Raw page, composite;
  ASSERT_NO_FATAL_FAILURE(PageAndComposite(folder.Path(), layout, &page, &composite));
  ASSERT_EQ(page.width, UInt32(kW * 4));
  ASSERT_EQ(page.height, UInt32(kH * 4));
  ASSERT_EQ(composite.width, page.width);
  ASSERT_EQ(composite.height, page.height);
  int largest = 0;
  UInt32 where[2] = {0, 0};
  for (UInt32 y = 0; y < page.height; ++y)
    for (UInt32 x = 0; x < page.width; ++x) {
      const bool edge = x < 2 || y < 2 || x + 2 >= page.width || y + 2 >= page.height;
      if (!edge) continue;
      for (int ch = 0; ch < 3; ++ch) {
        const int d = std::abs(int(page.At(x, y)[ch]) - int(composite.At(x, y)[ch]));
        if (d > largest) {
          largest = d;
          where[0] = x;
          where[1] = y;
        }
      }
    }
  EXPECT_LE(largest, 1) << "at pixel (" << where[0] << ", " << where[1] << ")";
}

}  // namespace
}  // namespace enlarged_picture_edges
