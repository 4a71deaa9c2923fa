// Grey and line-art pictures end to end, as a user composites them: a page of
// picture boxes, each showing a grey or one-bit picture (a kind the document
// gives it: 2 grey, 1 line art) over a blue box that lies beneath it, is
// drawn by the host (`zpagora render`) and composited by the module with the
// blue boxes (`zpagora composite --place --page-png`).  Each picture shows
// its ink - its darkness, k = 255 - grey - in the picture's colour at its
// shade over the box's background colour at its shade, or over the blue box
// beneath when the box has no background:
//     bg * (1 - k / 255) + ink * k / 255 per channel,
// a colour at a shade mixed with white, grey being ImageMagick's reading of
// the picture file.  The host's drawing and the placed composite must both
// be that, so that they agree.  The pictures (made here with PIL and
// ImageMagick: 8- and 16-bit grey TIFF, one-bit TIFF, RGB TIFF whose pixels
// are all grey, grey PNG, JPEG and Photoshop document) are at the page
// drawing's 144 dpi, so that every pixel of the page is one of the picture;
// one more, at 72 dpi, is shown enlarged, and there the composite must be as
// smooth as the host's drawing.
//
// A last test is the plain case of a one-bit picture of no given kind in a
// box without a background on a white page: the composite is the picture.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "../hostapp/OutsidePictures.h"
#include "../hostapp/PNGTable.h"
#include "../hostapp/TestDocs.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"

namespace ink_pictures_composite {
namespace {

using namespace hostapp;

constexpr double kDpi = 144;
constexpr SInt16 kBlue = 20, kGreen = 21;

// The pictures, written by the script below into the folder given.
const char* const kPictureScript = R"PY(
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
w, h = 48, 32
y, x = np.mgrid[0:h, 0:w]
grey = (x * 255 // (w - 1)).astype(np.uint8)
grey[(x + 2 * y) % 9 == 0] = 96
grey[4:12, 6:18] = 0
grey[20:28, 30:42] = 255
grey[14:18, 20:26] = 170
dpi = (144, 144)
Image.fromarray(grey, "L").save(folder + "/grey8.tif", dpi=dpi)
sixteen = (grey.astype(np.uint32) * 257 + (x * 37 + y * 11) % 120).clip(0, 65535).astype(np.uint16)
Image.fromarray(sixteen, "I;16").save(folder + "/grey16.tif", dpi=dpi)
Image.fromarray(((grey > 127) * 255).astype(np.uint8), "L").convert("1").save(folder + "/bilevel.tif", dpi=dpi)
Image.fromarray(np.dstack([grey, grey, grey]), "RGB").save(folder + "/rgbgrey.tif", dpi=dpi)
Image.fromarray(grey, "L").save(folder + "/grey.png", dpi=dpi)
Image.fromarray(grey, "L").save(folder + "/grey.jpg", dpi=dpi, quality=95)
Image.fromarray(grey[0:16, 8:32], "L").save(folder + "/grey72.tif", dpi=(72, 72))
)PY";

struct InkPicture {
  const char* file;
  UInt8 kind;  // 2 grey, 1 line art
  double dpi;
  SInt32 width, height;  // pixels
};
const InkPicture kPictures[] = {
    {"grey8.tif", 2, 144, 48, 32},  {"grey16.tif", 2, 144, 48, 32}, {"bilevel.tif", 1, 144, 48, 32},
    {"rgbgrey.tif", 2, 144, 48, 32}, {"grey.png", 2, 144, 48, 32},  {"grey.jpg", 2, 144, 48, 32},
    {"grey.psd", 2, 144, 48, 32},   {"grey72.tif", 2, 72, 24, 16},
};

struct Colour16 {
  UInt16 r, g, b;
};
double Shaded(const Colour16& colour, double shade, int c) {
  const UInt16 v = c == 0 ? colour.r : c == 1 ? colour.g : colour.b;
  return 255.0 - shade * (255.0 - v / 257.0);
}
const Colour16 kBlue16{0, 0, 65535}, kGreen16{0, 40000, 0}, kRed16{65535, 0, 0}, kBlack16{0, 0, 0},
    kWhite16{65535, 65535, 65535};

struct PaintCase {
  const char* name;
  Paint paint;
  Colour16 colour;  // as listed (the blue beneath for a box without background)
};
const PaintCase kBackgrounds[] = {
    {"none", Paint{kColorNone, 1.0}, kBlue16},
    {"white", Paint{kColorWhite, 1.0}, kWhite16},
    {"red at 50 %", Paint{testdocs::kRed, 0.5}, kRed16},
};
const PaintCase kInks[] = {
    {"black", Paint{kColorBlack, 1.0}, kBlack16},
    {"green at 60 %", Paint{kGreen, 0.6}, kGreen16},
};

struct InkCompositeCase {
  const PaintCase* background;
  const PaintCase* ink;
};
void PrintTo(const InkCompositeCase& c, std::ostream* out) {
  *out << "background " << c.background->name << ", ink " << c.ink->name;
}

// Where picture i's box lies on the page (points): four a row.
RectD PictureBox(size_t i, double wide, double high) {
  const double left = 20 + double(i % 4) * 60, top = 20 + double(i / 4) * 50;
  return RectD{top, left, top + high, left + wide};
}

class InkPicturesComposite : public ::testing::TestWithParam<InkCompositeCase> {
 protected:
  static void SetUpTestSuite() {
    shared = new hosttest::TempFolder();
    made = false;
    if (!pngtable::HavePythonModule("PIL") || !pngtable::HavePythonModule("numpy") ||
        !testsupport::HaveTool("convert"))
      return;
    int status = 0;
    const std::string folder = shared->Path();
    testsupport::RunCapture(testsupport::SystemPython() + " -c " + outside::Quote(kPictureScript) + " " +
                                outside::Quote(folder) + " 2>&1",
                            &status);
    if (status != 0) return;
    // The Photoshop document: ImageMagick's, of the 8-bit picture, at 144 dpi.
    testsupport::RunCapture("convert " + outside::Quote(folder + "/grey8.tif") +
                                " -units PixelsPerInch -density 144 " + outside::Quote(folder + "/grey.psd") + " 2>&1",
                            &status);
    made = status == 0;
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  // Runs zpagora with the arguments; answers its exit status.
  static int Zpagora(const std::string& arguments, std::string* output) {
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") +
                                EXAMPLES_DIR + "/../tests/lsan.supp' '" + ZPAGORA_EXE + "' " + arguments + " 2>&1";
    int status = 0;
    *output = testsupport::RunCapture(command, &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The layout: for each picture a blue box, and over it the picture's box,
  // the picture's size, with the background and the picture colour given.
  std::string Layout(const std::string& name, Paint background, Paint ink) {
    Document d = testdocs::Blank();
    d.colours.push_back(Colour{kBlue, "Ink Blue", {0, 0, 65535}, {65535, 65535, 0, 0}, false});
    d.colours.push_back(Colour{kGreen, "Ink Green", {0, 40000, 0}, {65535, 0, 65535, 20000}, false});
    for (size_t i = 0; i < std::size(kPictures); ++i) {
      const InkPicture& p = kPictures[i];
      const RectD r = PictureBox(i, p.width * 72.0 / p.dpi, p.height * 72.0 / p.dpi);
      d.AddItem(testdocs::Box(SInt32(2 * i + 1), ItemKind::Picture, RectD{r.top - 6, r.left - 6, r.bottom + 6,
                                                                          r.right + 6},
                              Paint{kBlue, 1.0}),
                1);
      Item box = testdocs::Box(SInt32(2 * i + 2), ItemKind::Picture, r, background);
      box.picture.file = shared->Path() + "/" + p.file;
      box.picture.imageKind = p.kind;
      box.picture.paint = ink;
      d.AddItem(box, 1);
    }
    const std::string path = folder.Path() + "/" + name + ".json";
    WriteDocument(d, path);
    return path;
  }

  static hosttest::TempFolder* shared;
  static bool made;
  hosttest::TempFolder folder;
};

hosttest::TempFolder* InkPicturesComposite::shared = nullptr;
bool InkPicturesComposite::made = false;

TEST_P(InkPicturesComposite, PageAndPlacedCompositeShowTheInkOverWhatLiesBeneath) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("PIL") && pngtable::HavePythonModule("numpy"),
                       "python3-pil and python3-numpy");
  ASSERT_TRUE(made) << "the pictures could not be made";
  const PaintCase& bg = *GetParam().background;
  const PaintCase& ink = *GetParam().ink;
  const std::string layout = Layout("page", bg.paint, ink.paint);
  const std::string rendered = folder.Path() + "/render.png", placed = folder.Path() + "/placed.png";
  std::string said;
  ASSERT_EQ(Zpagora("render " + outside::Quote(layout) + " --page 1 --dpi 144 --out " + outside::Quote(rendered), &said),
            0)
      << said;
  std::string boxes;
  for (size_t i = 0; i < 2 * std::size(kPictures); ++i) boxes += (i ? "," : "") + std::to_string(i + 1);
  ASSERT_EQ(Zpagora("composite " + outside::Quote(layout) + " --bundle '" + KELVANE_BUNDLE + "' --boxes " + boxes +
                        " --dpi 144 --out " + outside::Quote(folder.Path() + "/composite.tif") +
                        " --place --page-png " + outside::Quote(placed),
                    &said),
            0)
      << said;
  outside::Raw page, composite;
  ASSERT_TRUE(outside::ImageMagick(rendered, "rgb", &page));
  ASSERT_TRUE(outside::ImageMagick(placed, "rgb", &composite));
  ASSERT_EQ(page.width, composite.width);
  ASSERT_EQ(page.height, composite.height);

  for (size_t i = 0; i < std::size(kPictures); ++i) {
    const InkPicture& p = kPictures[i];
    SCOPED_TRACE(p.file);
    const RectD box = PictureBox(i, 0, 0);
    const UInt32 left = UInt32(box.left * kDpi / 72), top = UInt32(box.top * kDpi / 72);
    if (p.dpi != kDpi) {
      // Enlarged: inside the picture (whose edges the host's drawing fades)
      // the composite is as smooth as the host's drawing, a sample differing
      // from it by less than a level on the mean (ink taken pixel by pixel,
      // unsmoothed, differs by one and a half to three).
      const UInt32 w = UInt32(p.width * kDpi / p.dpi), h = UInt32(p.height * kDpi / p.dpi);
      double sum = 0;
      for (UInt32 y = 2; y + 2 < h; ++y)
        for (UInt32 x = 2; x + 2 < w; ++x)
          for (UInt32 c = 0; c < 3; ++c)
            sum += std::abs(int(page.At(left + x, top + y)[c]) - int(composite.At(left + x, top + y)[c]));
      EXPECT_LE(sum / ((w - 4) * (h - 4) * 3), 1.0);
      continue;
    }
    outside::Raw picture;
    ASSERT_TRUE(outside::ImageMagickRounded(shared->Path() + "/" + p.file, "gray", &picture));
    ASSERT_EQ(SInt32(picture.width), p.width);
    ASSERT_EQ(SInt32(picture.height), p.height);
    int largestPage = 0, largestPlaced = 0;
    for (UInt32 y = 0; y < picture.height; ++y)
      for (UInt32 x = 0; x < picture.width; ++x) {
        const double k = (255.0 - picture.At(x, y)[0]) / 255.0;
        for (int c = 0; c < 3; ++c) {
          const double expected =
              Shaded(bg.colour, bg.paint.shade, c) * (1 - k) + Shaded(ink.colour, ink.paint.shade, c) * k;
          largestPage = std::max(largestPage, int(std::lround(std::fabs(page.At(left + x, top + y)[c] - expected))));
          largestPlaced =
              std::max(largestPlaced, int(std::lround(std::fabs(composite.At(left + x, top + y)[c] - expected))));
        }
      }
    EXPECT_LE(largestPage, 2) << "the host's drawing of the page";
    EXPECT_LE(largestPlaced, 2) << "the composite placed on the page";
  }
}

std::vector<InkCompositeCase> CasesOver(const PaintCase& background) {
  std::vector<InkCompositeCase> cases;
  for (const PaintCase& ink : kInks) cases.push_back({&background, &ink});
  return cases;
}
std::string CaseName(const ::testing::TestParamInfo<InkCompositeCase>& info) {
  return info.param.ink == &kInks[0] ? "BlackInk" : "GreenInkAt60";
}

// One suite a background, so that CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(NoBackground, InkPicturesComposite, ::testing::ValuesIn(CasesOver(kBackgrounds[0])),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(WhiteBackground, InkPicturesComposite, ::testing::ValuesIn(CasesOver(kBackgrounds[1])),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(RedBackgroundAt50, InkPicturesComposite, ::testing::ValuesIn(CasesOver(kBackgrounds[2])),
                         CaseName);

// A one-bit picture the document gives no kind, in a box without a
// background on a white page: the module takes it for line art (its screen
// picture has two colours), and its composite placed on the page is the
// picture as ImageMagick reads it and as the host draws it (before, the whole
// box came out black).
TEST_F(InkPicturesComposite, AOneBitPictureOfNoKindInABoxWithoutBackgroundIsThePicture) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("PIL") && pngtable::HavePythonModule("numpy"),
                       "python3-pil and python3-numpy");
  ASSERT_TRUE(made) << "the pictures could not be made";
  Document d = testdocs::Blank();
  Item box = testdocs::Box(1, ItemKind::Picture, RectD{20, 20, 36, 44}, Paint{kColorNone, 1.0});
  box.picture.file = shared->Path() + "/bilevel.tif";
  d.AddItem(box, 1);
  const std::string layout = folder.Path() + "/plain.json";
  WriteDocument(d, layout);
  const std::string rendered = folder.Path() + "/render.png", placed = folder.Path() + "/placed.png";
  std::string said;
  ASSERT_EQ(Zpagora("render " + outside::Quote(layout) + " --page 1 --dpi 144 --out " + outside::Quote(rendered), &said),
            0)
      << said;
  ASSERT_EQ(Zpagora("composite " + outside::Quote(layout) + " --bundle '" + KELVANE_BUNDLE + "' --boxes 1 --dpi 144 --out " +
                        outside::Quote(folder.Path() + "/composite.tif") + " --place --page-png " + outside::Quote(placed),
                    &said),
            0)
      << said;
  outside::Raw page, composite, picture;
  ASSERT_TRUE(outside::ImageMagick(rendered, "gray", &page));
  ASSERT_TRUE(outside::ImageMagick(placed, "gray", &composite));
  ASSERT_TRUE(outside::ImageMagick(shared->Path() + "/bilevel.tif", "gray", &picture));
  int largestPage = 0, largestPlaced = 0;
  for (UInt32 y = 0; y < picture.height; ++y)
    for (UInt32 x = 0; x < picture.width; ++x) {
      const int expected = picture.At(x, y)[0];
      largestPage = std::max(largestPage, std::abs(page.At(40 + x, 40 + y)[0] - expected));
      largestPlaced = std::max(largestPlaced, std::abs(composite.At(40 + x, 40 + y)[0] - expected));
    }
  EXPECT_LE(largestPage, 1) << "the host's drawing of the page";
  EXPECT_LE(largestPlaced, 1) << "the composite placed on the page";
}

}  // namespace
}  // namespace ink_pictures_composite
