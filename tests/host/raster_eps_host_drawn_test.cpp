// Raster EPS pictures in forms the module's EPS reader does not read -
// channels interleaved per pixel (block size 1) in binary, hex and ASCII85
// data, with and without a "%%BeginBinary" comment, grey, RGB and CMYK; a
// block that is neither 1 nor a row; an encoding the reader does not know;
// and a DOS EPS whose TIFF preview shows another picture - composited by
// zpagora at the picture's own resolution (144 dpi), placed back and the
// page drawn at 144 dpi: the picture on the page is Ghostscript's drawing
// of the file, exactly where the box puts it (20 points from the page's
// corner, pixel (40, 40)), neither soft nor moved, and never the preview.
// Placed otherwise in the box, the picture shows as the host draws the page.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <ostream>
#include <string>

#include "../hostapp/OutsidePictures.h"
#include "HostTestSupport.h"
#include "RasterEPSForms.h"
#include "hostapp/DocumentFile.h"

namespace raster_eps_host_drawn {
namespace {

using rasterepsforms::Form;

struct Case {
  const char* name;
  Form form;
  bool dosWithPreview;
  const char* mode;  // the composite's mode: "rgb" or "grey"
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The mean and the largest difference of the picture from the page with
// the picture's top-left pixel at (ox, oy), over the picture's samples
// (the first `channels` of each page pixel).
void Differences(const outside::Raw& picture, const outside::Raw& page, UInt32 ox, UInt32 oy, double* mean,
                 int* largest) {
  double sum = 0;
  *largest = 0;
  for (UInt32 y = 0; y < picture.height; ++y)
    for (UInt32 x = 0; x < picture.width; ++x)
      for (UInt32 c = 0; c < picture.channels; ++c) {
        const int d = std::abs(int(picture.At(x, y)[c]) - int(page.At(ox + x, oy + y)[c]));
        sum += d;
        *largest = std::max(*largest, d);
      }
  *mean = sum / (double(picture.width) * picture.height * picture.channels);
}

// The first sample of each pixel.
outside::Raw FirstSamples(const outside::Raw& rgb) {
  outside::Raw out = rgb;
  out.channels = 1;
  out.bytes.clear();
  for (size_t i = 0; i < size_t(rgb.width) * rgb.height; ++i) out.bytes.push_back(rgb.bytes[i * rgb.channels]);
  return out;
}

class RasterEPSTheReaderRefuses : public ::testing::TestWithParam<Case> {
protected:
  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
  hosttest::TempFolder folder;
};

TEST_P(RasterEPSTheReaderRefuses, IsCompositedAsGhostscriptDrawsIt) {
  const Case& c = GetParam();
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  std::string bytes = rasterepsforms::Text(c.form);
  ASSERT_EQ(bytes.find("%%BeginBinary") != std::string::npos, c.form.beginBinary);
  if (c.dosWithPreview) {
    // A preview of another picture (plain red) in the DOS header's TIFF
    // section, made by ImageMagick.
    const std::string preview = Path("preview.tif");
    int status = 0;
    testsupport::RunCapture("convert -size 120x80 xc:red -depth 8 " + outside::Quote("tiff:" + preview), &status);
    ASSERT_EQ(status, 0);
    std::ifstream in(preview, std::ios::binary);
    const std::string tiff((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(tiff.size(), 100u);
    bytes = rasterepsforms::WithDOSHeader(bytes, tiff);
  }
  const std::string eps = Path(std::string(c.name) + ".eps");
  std::ofstream(eps, std::ios::binary) << bytes;

  // The picture box of the example layout, 120 x 80 points at (20, 20),
  // showing the file at 100 %.
  hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/formats/eps-rgb.json");
  hostapp::Item* item = d.FindItem(1);
  ASSERT_NE(item, nullptr);
  item->bounds = hostapp::RectD{20, 20, 100, 140};
  item->picture.file = eps;
  const std::string layout = Path("layout.json");
  hostapp::WriteDocument(d, layout);

  const std::string page = Path("page.png");
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") + EXAMPLES_DIR +
                              "/../tests/lsan.supp' '" + ZPAGORA_EXE + "' composite " + outside::Quote(layout) +
                              " --bundle '" + KELVANE_BUNDLE + "' --boxes 1 --dpi 144 --mode " + c.mode +
                              " --type TIFF --out " + outside::Quote(Path("composite.tif")) +
                              " --place --page-png " + outside::Quote(page) + " 2>&1";
  int status = 0;
  const std::string log = testsupport::RunCapture(command, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;

  // Ghostscript's drawing of the file at 144 dpi, in the colours the host
  // shows a CMYK picture in (the page draws what an EPS paints in CMYK so,
  // as it draws a CMYK picture's inks); a grey picture is judged by one
  // sample of its RGB drawing (whose three samples are equal), as
  // Ghostscript's grey device rounds some levels one apart.
  outside::Raw expected;
  ASSERT_TRUE(outside::Ghostscript(eps, "ppmraw", 144, &expected, outside::GhostscriptHostColours()));
  ASSERT_EQ(expected.width, UInt32(rasterepsforms::kWidth));
  ASSERT_EQ(expected.height, UInt32(rasterepsforms::kHeight));
  outside::Raw shown;
  ASSERT_TRUE(outside::ImageMagick(page, "rgb", &shown));
  ASSERT_GE(shown.width, 40u + expected.width);
  ASSERT_GE(shown.height, 40u + expected.height);
  if (std::string(c.mode) == "grey") {
    for (UInt32 y = 0; y < expected.height; ++y)
      for (UInt32 x = 0; x < expected.width; ++x) ASSERT_EQ(expected.At(x, y)[0], expected.At(x, y)[2]);
    expected = FirstSamples(expected);
    shown = FirstSamples(shown);
  }
  double mean = 0;
  int largest = 0;
  Differences(expected, shown, 40, 40, &mean, &largest);
  EXPECT_LE(mean, 0.5);
  EXPECT_LE(largest, 2);
}

Form Make(int channels, int encoding, int blockSize, bool beginBinary, const char* lineEnd = "\n") {
  Form f;
  f.channels = channels;
  f.encoding = encoding;
  f.blockSize = blockSize;
  f.beginBinary = beginBinary;
  f.lineEnd = lineEnd;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Host, RasterEPSTheReaderRefuses,
    ::testing::Values(Case{"RGBBinaryPerPixel", Make(3, 1, 1, false), false, "rgb"},
                      Case{"RGBBinaryPerPixelBeginBinary", Make(3, 1, 1, true), false, "rgb"},
                      Case{"RGBHexPerPixelBeginBinary", Make(3, 2, 1, true), false, "rgb"},
                      Case{"GreyBinaryBlockOfOne", Make(1, 1, 1, true), false, "grey"},
                      Case{"GreyHexBlockOfOneCRLF", Make(1, 2, 1, false, "\r\n"), false, "grey"},
                      Case{"GreyASCII85BlockOfOne", Make(1, 7, 1, false), false, "grey"},
                      Case{"CMYKBinaryPerPixelBeginBinary", Make(4, 1, 1, true), false, "rgb"},
                      Case{"CMYKHexPerPixel", Make(4, 2, 1, false), false, "rgb"},
                      Case{"RGBBinaryBlockLongerThanARow", Make(3, 1, rasterepsforms::kWidth + 3, false), false, "rgb"},
                      Case{"RGBUnknownEncoding", Make(3, 4, rasterepsforms::kWidth, false), false, "rgb"},
                      Case{"DOSPreviewRGBBinaryPerPixel", Make(3, 1, 1, true), true, "rgb"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// An EPS picture of PostScript alone (no raster data; its own resolution
// is none) is drawn by the host at the resolution of the drawing that
// shows it: composited at 144 dpi it is Ghostscript's drawing of the file
// at 144 dpi, exactly, not a drawing at 72 dpi enlarged.
TEST(PostScriptEPS, IsDrawnAtTheCompositesResolution) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  hosttest::TempFolder folder;
  const std::string eps = folder.Path() + "/shapes.eps";
  std::ofstream(eps, std::ios::binary) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 120 80\n%%EndComments\n"
                                          "1 1 1 setrgbcolor 0 0 120 80 rectfill\n"
                                          "0.8 0.1 0.1 setrgbcolor 10 10 moveto 100 60 lineto 30 70 lineto "
                                          "closepath fill\n"
                                          "0.1 0.3 0.9 setrgbcolor 60 40 25.3 0 360 arc fill\n"
                                          "0 setgray 0.7 setlinewidth 5 5 moveto 115 75 lineto stroke\n"
                                          "showpage\n%%EOF\n";
  hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/formats/eps-rgb.json");
  hostapp::Item* item = d.FindItem(1);
  ASSERT_NE(item, nullptr);
  item->bounds = hostapp::RectD{20, 20, 100, 140};
  item->picture.file = eps;
  const std::string layout = folder.Path() + "/layout.json";
  hostapp::WriteDocument(d, layout);
  const std::string page = folder.Path() + "/page.png";
  int status = 0;
  const std::string log = testsupport::RunCapture(
      std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZPAGORA_EXE + "' composite " + outside::Quote(layout) +
          " --bundle '" + KELVANE_BUNDLE + "' --boxes 1 --dpi 144 --mode rgb --type TIFF --out " +
          outside::Quote(folder.Path() + "/composite.tif") + " --place --page-png " + outside::Quote(page) + " 2>&1",
      &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  outside::Raw expected, shown;
  ASSERT_TRUE(outside::Ghostscript(eps, "ppmraw", 144, &expected));
  ASSERT_EQ(expected.width, 240u);
  ASSERT_EQ(expected.height, 160u);
  ASSERT_TRUE(outside::ImageMagick(page, "rgb", &shown));
  ASSERT_GE(shown.width, 280u);
  ASSERT_GE(shown.height, 200u);
  double mean = 0;
  int largest = 0;
  Differences(expected, shown, 40, 40, &mean, &largest);
  // The module draws a box's content finer than its resolution and reduces
  // it (its anti-aliasing): the thin line's pixels differ a little.
  EXPECT_LE(mean, 1.0);
  // The page drawn by the host at 144 dpi shows the same drawing.
  const std::string own = folder.Path() + "/own.png";
  testsupport::RunCapture(std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZPAGORA_EXE + "' render " +
                              outside::Quote(layout) + " --page 1 --dpi 144 --out " + outside::Quote(own) + " 2>&1",
                          &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  outside::Raw drawn;
  ASSERT_TRUE(outside::ImageMagick(own, "rgb", &drawn));
  Differences(expected, drawn, 40, 40, &mean, &largest);
  EXPECT_LE(mean, 0.5);
}

// The picture placed otherwise than at 100 % in the box's corner - moved
// by fractions of a point, scaled, turned, in a flipped box - is drawn by
// the host where the picture's matrix puts it: the page with the composite
// placed shows the box as the host draws the page itself (its own drawing
// of the document at the same resolution), pixel for pixel.
struct Placement {
  const char* name;
  double offsetX, offsetY, scaleX, scaleY, angle;
  bool flipH;
};

void PrintTo(const Placement& p, std::ostream* out) { *out << p.name; }

class PerPixelEPSPlaced : public ::testing::TestWithParam<Placement> {
protected:
  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
  hosttest::TempFolder folder;
};

TEST_P(PerPixelEPSPlaced, ShowsAsTheHostDrawsThePage) {
  const Placement& p = GetParam();
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string eps = Path("pixels.eps");
  std::ofstream(eps, std::ios::binary) << rasterepsforms::Text(Form());
  hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/formats/eps-rgb.json");
  hostapp::Item* item = d.FindItem(1);
  ASSERT_NE(item, nullptr);
  item->bounds = hostapp::RectD{20, 20, 100, 140};
  item->background = hostapp::Paint{hostapp::kColorWhite, 1.0};
  item->flipH = p.flipH;
  item->picture.file = eps;
  item->picture.offsetX = p.offsetX;
  item->picture.offsetY = p.offsetY;
  item->picture.scaleX = p.scaleX;
  item->picture.scaleY = p.scaleY;
  item->picture.angle = p.angle;
  const std::string layout = Path("layout.json");
  hostapp::WriteDocument(d, layout);

  const std::string zpagora = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") + EXAMPLES_DIR +
                              "/../tests/lsan.supp' '" + ZPAGORA_EXE + "' ";
  int status = 0;
  const std::string drawn = Path("drawn.png");
  std::string log = testsupport::RunCapture(
      zpagora + "render " + outside::Quote(layout) + " --page 1 --dpi 144 --out " + outside::Quote(drawn) + " 2>&1",
      &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  const std::string page = Path("page.png");
  log = testsupport::RunCapture(zpagora + "composite " + outside::Quote(layout) + " --bundle '" + KELVANE_BUNDLE +
                                    "' --boxes 1 --dpi 144 --mode rgb --type TIFF --out " +
                                    outside::Quote(Path("composite.tif")) + " --place --page-png " +
                                    outside::Quote(page) + " 2>&1",
                                &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  outside::Raw host, shown;
  ASSERT_TRUE(outside::ImageMagick(drawn, "rgb", &host));
  ASSERT_TRUE(outside::ImageMagick(page, "rgb", &shown));
  ASSERT_EQ(host.width, shown.width);
  ASSERT_EQ(host.height, shown.height);
  // The box: 120 x 80 points from (20, 20), at 2 pixels a point.
  double sum = 0;
  int largest = 0;
  for (UInt32 y = 40; y < 200; ++y)
    for (UInt32 x = 40; x < 280; ++x)
      for (UInt32 c = 0; c < 3; ++c) {
        const int diff = std::abs(int(host.At(x, y)[c]) - int(shown.At(x, y)[c]));
        sum += diff;
        largest = std::max(largest, diff);
      }
  EXPECT_LE(sum / (240.0 * 160 * 3), 0.5);
  EXPECT_LE(largest, 2);
}

INSTANTIATE_TEST_SUITE_P(Host, PerPixelEPSPlaced,
                         ::testing::Values(Placement{"MovedByFractions", 5.3, 3.7, 1, 1, 0, false},
                                           Placement{"ScaledAndMoved", -7.25, 4.5, 0.75, 0.6, 0, false},
                                           Placement{"Turned", 0, 0, 0.8, 0.8, 30, false},
                                           Placement{"InAFlippedBox", 2.5, 0, 1, 1, 0, true}),
                         [](const ::testing::TestParamInfo<Placement>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace raster_eps_host_drawn
