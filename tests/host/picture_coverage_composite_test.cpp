// Pictures the host draws for the composite paint what they paint, in the
// composite as on the page: a vector EPS is opaque where Ghostscript paints
// (white included) and clear where it paints nothing; a TIFF whose pixels
// the host draws (32-bit float or integer samples, 16-bit CIE Lab, pixels
// twice as high as wide) is clear where its alpha is.  The layout, its
// pictures and every judgement are made by picture_coverage.py (numpy,
// PIL, Ghostscript, ImageMagick), which composites the layout with zpagora
// and draws its page; the figures it prints are held to the limits here:
//
// - per box, the composite against the page the host draws over the
//   composite's own rectangle at the composite's resolution (144 and 300
//   dpi; two of the boxes grouped), and the page with the composite placed
//   against the page as drawn: the mean difference per sample, and the
//   worst 8 x 8 block;
// - against outside references, the largest difference of one sample: the
//   logo at 100 % as PIL composites Ghostscript's drawing with its
//   coverage over the background or over the box beneath; Ghostscript's
//   CMYK (tiff32nc) and grey (pnggray) drawings where it paints and the
//   inks of what lies beneath where it paints nothing; a TIFF as PIL
//   composites its samples over the blue box beneath, the blue where it is
//   clear; a yellow background's own inks under a clear picture in CMYK;
//   the layered TIFF's layer holding Ghostscript's coverage and the TIFF's
//   alpha as its transparency.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../hostapp/OutsidePictures.h"
#include "../hostapp/PNGTable.h"
#include "HostTestSupport.h"

namespace picture_coverage_composite {
namespace {

// Two right drawings differ by their anti-aliasing and resampling: a box's
// mean by a fraction of a level, a block along a turned edge by a few.
constexpr double kMeanLimit = 1.0;
constexpr double kBlockLimit = 16.0;
// Drawings of the same pixels from the same samples: rounding apart.
constexpr double kSampleLimit = 1.0;

const std::vector<int> kLogoBoxes = {1, 2, 3, 4, 5, 6};
const std::vector<int> kTIFFBoxes = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};
const std::vector<std::string> kTIFFs = {"float.tif", "int32.tif", "lab16.tif", "tall.tif"};

class PictureCoverage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder = new hosttest::TempFolder();
    figures.clear();
    said.clear();
    ran = false;
    available = testsupport::HaveTool("gs") && testsupport::HaveTool("convert") &&
                pngtable::HavePythonModule("numpy") && pngtable::HavePythonModule("PIL");
    if (!available) return;
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") + EXAMPLES_DIR +
                                "/../tests/lsan.supp' " + testsupport::SystemPython() + " " +
                                outside::Quote(std::string(EXAMPLES_DIR) + "/../tests/host/picture_coverage.py") +
                                " " + outside::Quote(folder->Path()) + " " + outside::Quote(ZPAGORA_EXE) + " " +
                                outside::Quote(KELVANE_BUNDLE) + " 2>&1";
    int status = 0;
    said = testsupport::RunCapture(command, &status);
    ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind, name;
      double value = 0;
      if (words >> kind >> name >> value && kind == "figure") figures[name] = value;
    }
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }

  void SetUp() override {
    KELVANE_REQUIRE_TOOL(available, "Ghostscript, ImageMagick or the system's Python with numpy and PIL");
    ASSERT_TRUE(ran) << said;
  }

  // The figure is there and at most `limit`.
  static void Within(const std::string& name, double limit) {
    const auto found = figures.find(name);
    if (found == figures.end()) {
      ADD_FAILURE() << name << ": not measured\n" << said;
      return;
    }
    EXPECT_LE(found->second, limit) << name;
  }
  // Each box's mean and worst block of one comparison.
  static void BoxesWithin(const std::string& comparison, const std::vector<int>& boxes) {
    for (int box : boxes) {
      const std::string name = comparison + ".box" + std::to_string(box);
      Within(name + ".mean", kMeanLimit);
      Within(name + ".block", kBlockLimit);
    }
  }

  static hosttest::TempFolder* folder;
  static std::map<std::string, double> figures;
  static std::string said;
  static bool ran;
  static bool available;
};

hosttest::TempFolder* PictureCoverage::folder = nullptr;
std::map<std::string, double> PictureCoverage::figures;
std::string PictureCoverage::said;
bool PictureCoverage::ran = false;
bool PictureCoverage::available = false;

// The logo shows what lies beneath it where it paints nothing and keeps
// the white it paints: in a box with a background and without one over an
// orange box, framed and turned with and without a background, the RGB
// composite is the page, at 144 and at 300 dpi; at 100 % it is PIL's
// compositing of Ghostscript's drawing with its coverage.
TEST_F(PictureCoverage, AVectorEPSIsClearWhereItPaintsNothingAndOpaqueWhereItPaints) {
  BoxesWithin("rgb144", kLogoBoxes);
  BoxesWithin("rgb300", kLogoBoxes);
  Within("rgb.logo1.largest", kSampleLimit);
  Within("rgb.logo3.largest", kSampleLimit);
}

// In CMYK and grey the logo is Ghostscript's own inks where it paints, and
// the background's or the box beneath's inks where it paints nothing: no
// ring of no ink round its shapes, no inks matched back from colour.
TEST_F(PictureCoverage, AVectorEPSKeepsGhostscriptsInksAndWhatLiesBeneathInCMYKAndGrey) {
  for (const char* mode : {"cmyk", "grey"})
    for (const char* box : {"logo1", "logo3"}) Within(std::string(mode) + "." + box + ".largest", kSampleLimit);
}

// A TIFF the host draws with alpha, in a box without a background over a
// blue box, shows the blue where it is clear and lies over it by its alpha
// (PIL's alpha compositing); in a yellow box it lies over the yellow; the
// composite is the page for each.
TEST_F(PictureCoverage, HostDrawnPicturesWithAlphaAreClearWhereTheirAlphaIs) {
  BoxesWithin("rgb144", kTIFFBoxes);
  Within("rgb.float.tif.largest", kSampleLimit);
  Within("rgb.int32.tif.largest", kSampleLimit);
  for (const std::string& name : kTIFFs) Within("rgb.clear." + name + ".largest", kSampleLimit);
}

// In a CMYK composite the background under a clear pixel of a picture the
// host draws keeps its own inks (pure yellow stays 0, 0, 255, 0).
TEST_F(PictureCoverage, TheBackgroundUnderAClearPixelKeepsItsInksInCMYK) {
  for (const std::string& name : kTIFFs) Within("cmyk.yellow." + name + ".largest", kSampleLimit);
}

// The layered TIFF's layer of a box without a background holds what the
// picture paints as its transparency: Ghostscript's coverage of the logo
// (its colours where it paints), the TIFF's alpha.
TEST_F(PictureCoverage, TheLayeredTIFFsLayerHoldsWhatThePicturePaints) {
  Within("layer.logo.alpha.largest", kSampleLimit);
  Within("layer.logo.colour.largest", kSampleLimit);
  Within("layer.float.tif.alpha.largest", kSampleLimit);
  Within("layer.int32.tif.alpha.largest", kSampleLimit);
}

// An oval box without a background round an opaque picture read from its
// file: each pixel its edge crosses shows the picture by the share of it
// the oval covers (numpy's coverage of the ellipse), as the page's
// anti-aliased edge does - not the whole colour or none, as the box's
// shape in whole pixels would make it.  Within the oval, the colour.
TEST_F(PictureCoverage, ABoxsEdgeShowsAPictureReadFromItsFileByTheShareItCovers) {
  Within("edge.oval.mean", 8.0);
  Within("edge.oval.largest", 40.0);
  Within("edge.oval.inside", 4.0);
}

// Placed back on the page, the composite is the page as drawn.
TEST_F(PictureCoverage, PlacedOnThePageTheCompositeIsThePage) {
  BoxesWithin("placed", kLogoBoxes);
  BoxesWithin("placed", kTIFFBoxes);
}

}  // namespace
}  // namespace picture_coverage_composite
