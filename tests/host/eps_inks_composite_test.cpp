// EPS pictures the host draws itself keep their inks in a CMYK composite,
// and their greys in a grey one: a vector EPS of three rectangles - 100 %
// black, 100 % cyan and a tint of all four inks - and a CMYK raster EPS
// with its channels interleaved per pixel (which the module's EPS reader
// does not read), each in a frameless box of its own size, composited by
// zpagora at 144 dpi, are Ghostscript's own CMYK drawing of the file at
// 144 dpi (its tiff32nc device) in the CMYK composite and its grey drawing
// (pnggray) in the grey composite, pixel for pixel.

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

namespace eps_inks_composite {
namespace {

// 60 x 20 points: black, cyan and the tint C 20 % M 40 % Y 60 % K 20 %
// side by side, each 20 points square.
const char* const kVectorInks =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 20\n%%EndComments\n"
    "0 0 0 1 setcmykcolor 0 0 20 20 rectfill\n"
    "1 0 0 0 setcmykcolor 20 0 20 20 rectfill\n"
    "0.2 0.4 0.6 0.2 setcmykcolor 40 0 20 20 rectfill\n"
    "showpage\n%%EOF\n";

struct InkCase {
  const char* name;
  bool raster;      // the CMYK raster EPS, else the vector one
  const char* mode;  // "cmyk" or "grey"
};

void PrintTo(const InkCase& c, std::ostream* out) { *out << c.name; }

class EPSInksComposite : public ::testing::TestWithParam<InkCase> {};

TEST_P(EPSInksComposite, AreGhostscriptsOwnDrawingInTheCompositesInks) {
  const InkCase& c = GetParam();
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  hosttest::TempFolder folder;
  const std::string eps = folder.Path() + "/inks.eps";
  double wide = 60, high = 20;
  if (c.raster) {
    rasterepsforms::Form f;
    f.channels = 4;
    f.encoding = 1;
    f.blockSize = 1;
    f.beginBinary = true;
    std::ofstream(eps, std::ios::binary) << rasterepsforms::Text(f);
    wide = rasterepsforms::kPointsWide;
    high = rasterepsforms::kPointsHigh;
  } else {
    std::ofstream(eps, std::ios::binary) << kVectorInks;
  }
  const bool cmyk = std::string(c.mode) == "cmyk";

  // Ghostscript's drawing in the composite's inks.
  outside::Raw expected;
  if (cmyk) {
    ASSERT_TRUE(outside::GhostscriptRead(eps, "tiff32nc", 144, "cmyk", &expected));
  } else {
    ASSERT_TRUE(outside::GhostscriptRead(eps, "pnggray", 144, "gray", &expected));
  }
  ASSERT_EQ(expected.width, UInt32(wide * 2));
  ASSERT_EQ(expected.height, UInt32(high * 2));
  if (!c.raster && cmyk) {
    // The rectangles' inks, as the file paints them.
    const UInt8 black[4] = {0, 0, 0, 255}, cyan[4] = {255, 0, 0, 0}, tint[4] = {51, 102, 153, 51};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(expected.At(20, 20)[i], black[i]);
      ASSERT_EQ(expected.At(60, 20)[i], cyan[i]);
      ASSERT_EQ(expected.At(100, 20)[i], tint[i]);
    }
  }

  hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/formats/eps-rgb.json");
  hostapp::Item* item = d.FindItem(1);
  ASSERT_NE(item, nullptr);
  item->bounds = hostapp::RectD{20, 20, 20 + high, 20 + wide};
  item->picture.file = eps;
  const std::string layout = folder.Path() + "/layout.json", tif = folder.Path() + "/composite.tif";
  hostapp::WriteDocument(d, layout);
  int status = 0;
  const std::string log = testsupport::RunCapture(
      "ASAN_OPTIONS=detect_leaks=0 '" + std::string(ZPAGORA_EXE) + "' composite " + outside::Quote(layout) +
          " --bundle '" + KELVANE_BUNDLE + "' --boxes 1 --dpi 144 --mode " + c.mode + " --type TIFF --out " +
          outside::Quote(tif) + " 2>&1",
      &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  outside::Raw composite;
  ASSERT_TRUE(outside::ImageMagick(tif, cmyk ? "cmyk" : "gray", &composite));
  ASSERT_EQ(composite.channels, expected.channels);
  // The composite holds the box with a margin around it.
  const outside::Placed box = outside::PlaceIn(composite, expected);
  EXPECT_EQ(box.largest, 0) << "at pixel (" << box.atX << ", " << box.atY << ") of the box, sample " << box.sample
                            << ": Ghostscript " << int(expected.At(box.atX, box.atY)[box.sample]) << ", the composite "
                            << int(composite.At(box.x + box.atX, box.y + box.atY)[box.sample]);
}

INSTANTIATE_TEST_SUITE_P(Host, EPSInksComposite,
                         ::testing::Values(InkCase{"VectorCMYK", false, "cmyk"}, InkCase{"VectorGrey", false, "grey"},
                                           InkCase{"RasterPerPixelCMYK", true, "cmyk"},
                                           InkCase{"RasterPerPixelGrey", true, "grey"}),
                         [](const ::testing::TestParamInfo<InkCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace eps_inks_composite
