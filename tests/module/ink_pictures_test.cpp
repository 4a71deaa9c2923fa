// Grey and line-art pictures as the module takes them: a picture box without
// a background shows such a picture as its ink alone, so its matte is the
// picture's ink (the darkness of each pixel) and not the whole box; a box
// with a background shows the ink in the picture's colour over the
// background's colour.  Pictures are small TIFFs written with libtiff whose
// samples the tests know (tests/hostapp/TestTiffs.h); every expectation is
// worked out by hand from those samples: ink k = 255 - grey, and a pixel of
// the colourised picture is bg * (1 - k / 255) + ink * k / 255 per channel,
// a colour at a shade being mixed with white.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../hostapp/TestTiffs.h"
#include "HostTestSupport.h"
#include "PageEngineFixture.h"
#include "RasterEPSForms.h"
#include "module/pageitems/CPageItemWatcher.h"

namespace moduletest {
namespace {

// The picture's size in pixels, at 72 dpi: the box is exactly as large.
constexpr UInt32 kInkWidth = 9;
constexpr UInt32 kInkHeight = 7;

// Poster colours used here, as their list holds them (16 bits).
constexpr SInt16 kMagenta = 6;    // 58853, 0, 32125
constexpr SInt16 kSkyBlue = 10;   // 20000, 42000, 62000

struct InkCase {
  const char* name;
  UInt16 bits;
  UInt16 photometric;
  UInt8 imageKind;  // the host's kind: 1 line art, 2 grey
};

class InkPictures : public PageEngineTest {
protected:
  // The poster's picture box, the size of the picture (width x height
  // pixels at dpi), without a frame, showing the file at 100 %.
  void Place(const std::string& file, UInt32 width, UInt32 height, double dpi, UInt8 kind, Paint background,
             Paint ink) {
    const double w = width * 72.0 / dpi, h = height * 72.0 / dpi;
    Item& box = ItemOf(kPosterPicture);
    box.bounds = RectD{48, 36, 48.0 + h, 36.0 + w};
    box.frame.width = 0;
    box.background = background;
    box.picture.file = file;
    box.picture.imageKind = kind;
    box.picture.paint = ink;
    box.picture.scaleX = box.picture.scaleY = 1.0;
    box.picture.offsetX = box.picture.offsetY = 0;
    box.picture.angle = box.picture.skew = 0;
    box.slugs.clear();
  }
  // A one-sample TIFF of the case, kInkWidth x kInkHeight pixels at 72 dpi,
  // or twice as many at 144 dpi, in the box.
  void Show(const InkCase& c, Paint background, Paint ink, double dpi = 72) {
    spec = testtiffs::TiffSpec();
    spec.width = kInkWidth * UInt32(dpi / 72);
    spec.height = kInkHeight * UInt32(dpi / 72);
    spec.bits = c.bits;
    spec.samples = 1;
    spec.photometric = c.photometric;
    spec.xres = spec.yres = float(dpi);
    const std::string file = folder.Path() + "/" + c.name + ".tif";
    ASSERT_TRUE(testtiffs::WriteTiff(file, spec));
    Place(file, spec.width, spec.height, dpi, c.imageKind, background, ink);
  }
  // The TIFF's grey at (x, y), 0 black to 255 white, from its samples.
  int Grey(UInt32 x, UInt32 y) const {
    const UInt32 v = testtiffs::SampleAt(spec, x, y, 0);
    int light = 0;
    if (spec.bits == 16) light = int(std::lround(v * 255.0 / 65535.0));
    else if (spec.bits == 1) light = v != 0 ? 255 : 0;
    else light = int(v);
    return spec.photometric == PHOTOMETRIC_MINISWHITE ? 255 - light : light;
  }
  // How far the matte is from the picture's ink (width x height pixels,
  // grey(x, y) its grey) where it matches best, the picture's corner
  // within two pixels of the matte's: the largest difference of coverage
  // over the whole matte, nothing being covered outside the picture.
  template <class GreyOf>
  static int DistanceFromInk(const CPixelEngine& matte, SInt32 width, SInt32 height, GreyOf grey) {
    const std::vector<UInt8> samples = Samples(matte);
    const SInt32 w = matte.width(), h = matte.height();
    auto coverage = [&](SInt32 x, SInt32 y) {
      const int v = samples[size_t(y) * size_t(w) + size_t(x)];
      return matte.whiteIsZero() ? v : 255 - v;
    };
    int best = 1000;
    for (SInt32 oy = 0; oy + height <= h && oy <= 2; ++oy)
      for (SInt32 ox = 0; ox + width <= w && ox <= 2; ++ox) {
        int largest = 0;
        for (SInt32 y = 0; y < h && largest < best; ++y)
          for (SInt32 x = 0; x < w; ++x) {
            const bool inside = x >= ox && y >= oy && x < ox + width && y < oy + height;
            const int ink = inside ? 255 - grey(x - ox, y - oy) : 0;
            largest = std::max(largest, std::abs(coverage(x, y) - ink));
          }
        best = std::min(best, largest);
      }
    return best;
  }
  // A colour of the poster at a shade, 0 to 255 a channel: mixed with white.
  static double Channel(UInt16 value, double shade) { return 255.0 - shade * (255.0 - value / 257.0); }

  testtiffs::TiffSpec spec;
  hosttest::TempFolder folder;
};

const InkCase kInkCases[] = {
    {"grey8", 8, PHOTOMETRIC_MINISBLACK, 2},
    {"grey16", 16, PHOTOMETRIC_MINISBLACK, 2},
    {"lineart", 1, PHOTOMETRIC_MINISBLACK, 1},
    {"lineart-miniswhite", 1, PHOTOMETRIC_MINISWHITE, 1},
    {"lineart16", 16, PHOTOMETRIC_MINISBLACK, 1},
};

// In a box without a background the matte of a grey or line-art picture is
// its ink: full where the picture is black, none where it is white, and in
// between as dark as the picture is; nothing outside the picture.  (Before,
// the host's rendering of the box, white as it is, took white for full
// coverage in the combination and every matte was the whole box; a 16-bit
// picture gave no matte at all.)
TEST_F(InkPictures, TheMatteOfABoxWithoutBackgroundIsThePicturesInk) {
  for (const InkCase& c : kInkCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Show(c, Paint{kColorNone, 1.0}, Paint{kSkyBlue, 0.6}));
    auto e = MakeEngine(72, kImageModeRGBColor);
    e->SetPreviewMode(false);
    std::unique_ptr<CPixelEngine> matte(e->CreateImageMatte(CPageItem(kPosterPicture)));
    ASSERT_NE(matte, nullptr);
    const int best = DistanceFromInk(*matte, SInt32(kInkWidth), SInt32(kInkHeight),
                                     [&](SInt32 x, SInt32 y) { return Grey(UInt32(x), UInt32(y)); });
    EXPECT_LE(best, 1) << "matte " << matte->width() << " x " << matte->height();
    // The picture's ink is not flat: the comparison tells ink from a box.
    int darkest = 255, lightest = 0;
    for (UInt32 y = 0; y < kInkHeight; ++y)
      for (UInt32 x = 0; x < kInkWidth; ++x) {
        darkest = std::min(darkest, Grey(x, y));
        lightest = std::max(lightest, Grey(x, y));
      }
    EXPECT_GT(lightest - darkest, 200);
  }
}

// The ink matte takes the picture pixel for pixel whatever its resolution:
// a 144-dpi grey TIFF and grey or line-art raster EPS data at 144 dpi, in an
// engine of 144 dpi, give a matte equal to their ink, sample for sample.
// (Before, a picture not at 72 dpi was resampled twice on its way into the
// matte, its sharp steps blurred, and an EPS picture's ink came from the
// host's screen picture at 72 dpi.)
TEST_F(InkPictures, TheMatteTakesThePicturePixelForPixelAtAnyResolution) {
  for (const InkCase& c : {kInkCases[0], kInkCases[2]}) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Show(c, Paint{kColorNone, 1.0}, Paint{kColorBlack, 1.0}, 144));
    auto e = MakeEngine(144, kImageModeRGBColor);
    e->SetPreviewMode(false);
    std::unique_ptr<CPixelEngine> matte(e->CreateImageMatte(CPageItem(kPosterPicture)));
    ASSERT_NE(matte, nullptr);
    EXPECT_LE(DistanceFromInk(*matte, SInt32(spec.width), SInt32(spec.height),
                              [&](SInt32 x, SInt32 y) { return Grey(UInt32(x), UInt32(y)); }),
              1);
  }
  rasterepsforms::Form grey;
  grey.channels = 1;
  grey.encoding = 1;
  grey.blockSize = rasterepsforms::kWidth;
  const std::string eps = folder.Path() + "/grey.eps";
  std::ofstream(eps, std::ios::binary) << rasterepsforms::Text(grey);
  for (const UInt8 kind : {2, 1}) {
    SCOPED_TRACE(int(kind));
    Place(eps, rasterepsforms::kWidth, rasterepsforms::kHeight, 144, kind, Paint{kColorNone, 1.0},
          Paint{kColorBlack, 1.0});
    auto e = MakeEngine(144, kImageModeRGBColor);
    e->SetPreviewMode(false);
    std::unique_ptr<CPixelEngine> matte(e->CreateImageMatte(CPageItem(kPosterPicture)));
    ASSERT_NE(matte, nullptr);
    EXPECT_LE(DistanceFromInk(*matte, rasterepsforms::kWidth, rasterepsforms::kHeight,
                              [](SInt32 x, SInt32 y) { return int(rasterepsforms::Sample(x, y, 0)); }),
              1);
  }
}

// A picture the host calls grey whose raster EPS data are in colour is taken
// as grey, as the host's picture reader's data are, and then colourised: in
// black on white every pixel is a grey (before, the colours were kept and
// the picture's colour and background had no part in it).
TEST_F(InkPictures, AGreyPicturesColourRasterEPSDataAreTakenAsGrey) {
  rasterepsforms::Form rgb;
  rgb.channels = 3;
  rgb.encoding = 1;
  rgb.blockSize = rasterepsforms::kWidth;
  const std::string eps = folder.Path() + "/rgb.eps";
  std::ofstream(eps, std::ios::binary) << rasterepsforms::Text(rgb);
  Place(eps, rasterepsforms::kWidth, rasterepsforms::kHeight, 144, 2, Paint{kColorWhite, 1.0},
        Paint{kColorBlack, 1.0});
  auto e = MakeEngine(144, kImageModeRGBColor);
  e->SetPreviewMode(false);
  bool real = false;
  std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(real);
  ASSERT_EQ(image->width(), rasterepsforms::kWidth);
  const std::vector<UInt8> samples = Samples(*image);
  const size_t plane = size_t(image->width()) * size_t(image->height());
  int darkest = 255, lightest = 0;
  for (size_t i = 0; i < plane; ++i) {
    ASSERT_NEAR(samples[i], samples[plane + i], 1) << i;
    ASSERT_NEAR(samples[i], samples[2 * plane + i], 1) << i;
    darkest = std::min<int>(darkest, samples[i]);
    lightest = std::max<int>(lightest, samples[i]);
  }
  EXPECT_GT(lightest - darkest, 100);
}

// A box without a background shows the picture as a flat layer of the
// picture's colour at its shade over the item's base (the layer's matte,
// above, is the ink); the picture is not drawn over a background of its own.
TEST_F(InkPictures, TheContentOfABoxWithoutBackgroundIsThePicturesColour) {
  for (const InkCase& c : kInkCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Show(c, Paint{kColorNone, 1.0}, Paint{kSkyBlue, 0.6}));
    auto e = MakeEngine(72, kImageModeRGBColor);
    e->SetPreviewMode(false);
    bool real = true;
    std::unique_ptr<CImageEngine> content(e->CreateImage(CPageItem(kPosterPicture), real));
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->GetLayerCount(), 2);
    const std::vector<UInt8> rgb = Samples(*content);
    const size_t plane = size_t(content->width()) * size_t(content->height());
    const double expected[3] = {Channel(20000, 0.6), Channel(42000, 0.6), Channel(62000, 0.6)};
    for (size_t i = 0; i < plane; ++i)
      for (int p = 0; p < 3; ++p) ASSERT_NEAR(rgb[size_t(p) * plane + i], expected[p], 2) << i << " plane " << p;
  }
}

// With a background the picture is its ink in the picture's colour over the
// background's colour, pixel by pixel; a picture of 16 bits a sample, line
// art included, is colourised as one of 8 bits (before, 16-bit line art
// kept its own grey, uncoloured).
TEST_F(InkPictures, WithABackgroundThePictureIsItsInkOverTheBackground) {
  const double bg[3] = {Channel(58853, 0.5), Channel(0, 0.5), Channel(32125, 0.5)};
  const double ink[3] = {Channel(20000, 0.6), Channel(42000, 0.6), Channel(62000, 0.6)};
  for (const InkCase& c : kInkCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Show(c, Paint{kMagenta, 0.5}, Paint{kSkyBlue, 0.6}));
    auto e = MakeEngine(72, kImageModeRGBColor);
    e->SetPreviewMode(false);
    bool real = false;
    std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(real);
    EXPECT_FALSE(image->GetBackgroundTransparent());
    ASSERT_EQ(image->width(), SInt32(kInkWidth));
    ASSERT_EQ(image->height(), SInt32(kInkHeight));
    const std::vector<UInt8> rgb = Samples(*image);
    const size_t plane = size_t(kInkWidth) * kInkHeight;
    for (UInt32 y = 0; y < kInkHeight; ++y)
      for (UInt32 x = 0; x < kInkWidth; ++x) {
        const double k = (255 - Grey(x, y)) / 255.0;
        for (int p = 0; p < 3; ++p)
          ASSERT_NEAR(rgb[size_t(p) * plane + size_t(y) * kInkWidth + x], bg[p] * (1 - k) + ink[p] * k, 2)
              << x << "," << y << " plane " << p;
      }
  }
}

// Without a background the picture's ink lies over nothing: the colourised
// picture's background is clear, never the colour the picture would take
// from an unknown background (before: the picture's own colour, so that its
// light parts came out as dark as its ink).
TEST_F(InkPictures, WithoutABackgroundTheColourisedPictureIsClear) {
  for (const InkCase& c : kInkCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Show(c, Paint{kColorNone, 1.0}, Paint{kSkyBlue, 0.6}));
    auto e = MakeEngine(72, kImageModeRGBColor);
    e->SetPreviewMode(false);
    bool real = false;
    std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->GetBackgroundTransparent());
    // Given a background, the same picture's is not.
    ItemOf(kPosterPicture).background = Paint{kColorWhite, 1.0};
    std::unique_ptr<CImageEngine> opaque(e->GetImage(CPageItem(kPosterPicture), real));
    ASSERT_NE(opaque, nullptr);
    EXPECT_FALSE(opaque->GetBackgroundTransparent());
  }
}

}  // namespace
}  // namespace moduletest
