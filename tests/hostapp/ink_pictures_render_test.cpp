// The host's drawing of grey and line-art pictures (the kinds 2 and 1 a
// document gives them): each pixel shows the picture's ink - its darkness,
// k = 255 - grey - in the picture's colour at its shade over what lies
// beneath: the box's background colour at its shade, or, in a box without
// a background, whatever is under the box (here a blue box).  A colour
// picture (kind 0) is drawn as its file holds it.  The pictures are TIFFs
// written with libtiff whose samples the tests know (TestTiffs.h); each
// expected pixel is worked out by hand: bg * (1 - k / 255) + ink * k / 255
// per channel, a colour at a shade being mixed with white.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "TestDocs.h"
#include "TestTiffs.h"
#include "hostapp/Render.h"

namespace ink_pictures_render {
namespace {

using namespace hostapp;

constexpr SInt16 kInkBlue = 20;
constexpr SInt16 kInkGreen = 21;
constexpr UInt32 kPicWidth = 12, kPicHeight = 8;

struct Colour16 {
  UInt16 r, g, b;
};
// The colours of the document as its list holds them.
const Colour16 kBlue16{0, 0, 65535}, kGreen16{0, 40000, 0}, kRed16{65535, 0, 0}, kBlack16{0, 0, 0},
    kWhite16{65535, 65535, 65535};

// Channel c (0 red, 1 green, 2 blue) of a colour at a shade, 0 to 255.
double Shaded(const Colour16& colour, double shade, int c) {
  const UInt16 v = c == 0 ? colour.r : c == 1 ? colour.g : colour.b;
  return 255.0 - shade * (255.0 - v / 257.0);
}

struct PictureCase {
  const char* name;
  UInt16 bits;
  UInt16 photometric;
  UInt8 kind;
};

struct PaintCase {
  const char* name;
  Paint paint;
  Colour16 colour;  // the paint's colour as listed (unused for none)
};

class InkPicturesRender : public ::testing::Test {
 protected:
  // A document with a blue box and, over it, a box of the picture's size
  // showing the TIFF at 72 dpi at 100 %.
  Document Layout(const std::string& file, UInt8 kind, Paint background, Paint ink) {
    Document d = testdocs::Blank();
    d.colours.push_back(Colour{kInkBlue, "Ink Test Blue", {0, 0, 65535}, {65535, 65535, 0, 0}, false});
    d.colours.push_back(Colour{kInkGreen, "Ink Test Green", {0, 40000, 0}, {65535, 0, 65535, 20000}, false});
    d.AddItem(testdocs::Box(1, ItemKind::Picture, RectD{10, 20, 40, 60}, Paint{kInkBlue, 1.0}), 1);
    Item box = testdocs::Box(2, ItemKind::Picture, RectD{20, 30, 20.0 + kPicHeight, 30.0 + kPicWidth}, background);
    box.picture.file = file;
    box.picture.imageKind = kind;
    box.picture.paint = ink;
    d.AddItem(box, 1);
    return d;
  }
  // The picture's grey at (x, y), 0 black to 255 white.
  static double Grey(const testtiffs::TiffSpec& spec, UInt32 x, UInt32 y) {
    const UInt32 v = testtiffs::SampleAt(spec, x, y, 0);
    double light = v;
    if (spec.bits == 16) light = v * 255.0 / 65535.0;
    else if (spec.bits == 1) light = v != 0 ? 255 : 0;
    return spec.photometric == PHOTOMETRIC_MINISWHITE ? 255 - light : light;
  }
};

TEST_F(InkPicturesRender, GreyAndLineArtPicturesAreTheirInkInThePicturesColourOverWhatLiesBeneath) {
  const PictureCase pictures[] = {
      {"grey8", 8, PHOTOMETRIC_MINISBLACK, 2},
      {"grey16", 16, PHOTOMETRIC_MINISBLACK, 2},
      {"lineart", 1, PHOTOMETRIC_MINISBLACK, 1},
      {"lineart-miniswhite", 1, PHOTOMETRIC_MINISWHITE, 1},
  };
  const PaintCase backgrounds[] = {
      {"none", Paint{kColorNone, 1.0}, kBlue16},  // the blue box beneath shows
      {"white", Paint{kColorWhite, 1.0}, kWhite16},
      {"red at 50 %", Paint{testdocs::kRed, 0.5}, kRed16},
  };
  const PaintCase inks[] = {
      {"black", Paint{kColorBlack, 1.0}, kBlack16},
      {"green at 60 %", Paint{kInkGreen, 0.6}, kGreen16},
  };
  for (const PictureCase& p : pictures) {
    testtiffs::TiffSpec spec;
    spec.width = kPicWidth;
    spec.height = kPicHeight;
    spec.bits = p.bits;
    spec.samples = 1;
    spec.photometric = p.photometric;
    spec.xres = spec.yres = 72;
    const std::string file = ::testing::TempDir() + "ink_render_" + p.name + ".tif";
    ASSERT_TRUE(testtiffs::WriteTiff(file, spec));
    for (const PaintCase& bg : backgrounds)
      for (const PaintCase& ink : inks) {
        SCOPED_TRACE(std::string(p.name) + ", background " + bg.name + ", ink " + ink.name);
        const Document d = Layout(file, p.kind, bg.paint, ink.paint);
        Renderer r(d);
        const PixelMap map = r.RenderArea(1, RectD{20, 30, 20.0 + kPicHeight, 30.0 + kPicWidth}, SInt32(kPicWidth),
                                          SInt32(kPicHeight), RenderOptions{});
        ASSERT_TRUE(r.PictureErrors().empty());
        ASSERT_EQ(map.width, SInt32(kPicWidth));
        int largest = 0;
        for (UInt32 y = 0; y < kPicHeight; ++y)
          for (UInt32 x = 0; x < kPicWidth; ++x) {
            const double k = (255.0 - Grey(spec, x, y)) / 255.0;
            const UInt8* px = map.Pixel(SInt32(x), SInt32(y));
            ASSERT_EQ(px[0], 255);
            for (int c = 0; c < 3; ++c) {
              const double expected =
                  Shaded(bg.colour, bg.paint.shade, c) * (1 - k) + Shaded(ink.colour, ink.paint.shade, c) * k;
              largest = std::max(largest, int(std::lround(std::fabs(px[1 + c] - expected))));
            }
          }
        EXPECT_LE(largest, 1);
      }
  }
}

// A colour picture (kind 0) is drawn as its file holds it, whatever the
// picture's colour: the picture's own grey, opaque over the blue box.
TEST_F(InkPicturesRender, AColourPictureIsDrawnAsItsFileHoldsIt) {
  testtiffs::TiffSpec spec;
  spec.width = kPicWidth;
  spec.height = kPicHeight;
  spec.bits = 8;
  spec.samples = 1;
  spec.photometric = PHOTOMETRIC_MINISBLACK;
  spec.xres = spec.yres = 72;
  const std::string file = ::testing::TempDir() + "ink_render_colour.tif";
  ASSERT_TRUE(testtiffs::WriteTiff(file, spec));
  const Document d = Layout(file, 0, Paint{kColorNone, 1.0}, Paint{kInkGreen, 0.6});
  Renderer r(d);
  const PixelMap map = r.RenderArea(1, RectD{20, 30, 20.0 + kPicHeight, 30.0 + kPicWidth}, SInt32(kPicWidth),
                                    SInt32(kPicHeight), RenderOptions{});
  for (UInt32 y = 0; y < kPicHeight; ++y)
    for (UInt32 x = 0; x < kPicWidth; ++x) {
      const UInt8* px = map.Pixel(SInt32(x), SInt32(y));
      for (int c = 1; c <= 3; ++c) ASSERT_NEAR(px[c], Grey(spec, x, y), 1) << x << "," << y;
    }
}

}  // namespace
}  // namespace ink_pictures_render
