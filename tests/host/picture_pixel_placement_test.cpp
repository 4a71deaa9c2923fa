// Pictures composited to the pixel.  The placement table beside this file
// judges each box against the host's drawing after smoothing both and
// letting them slide by two pixels, which hides a picture one pixel or
// half a picture pixel out of place.  Here every composite is read where
// the box lies in it (the box is black on the composite's white canvas)
// and judged against expectations of its own, worked out by hand from how
// the test pictures are made (tests/data/pictures/make_pictures.py): and
// the host's drawing of the same box against the same expectations.
//
// - In a box flipped either way the picture is its mirror image, every
//   column (row) once, from the first to the last, where the box's flip
//   puts it.
// - At 1000 % and 200 % the picture's dark block is centred where the
//   picture's scale and offset put it: pixel centres lie at half-integers
//   in the picture and in the composite alike.
// - Turned, skewed, at unequal scales or in a flipped box, the picture is
//   where ImageMagick draws the picture file through the map worked out by
//   hand from the placement: an outside drawing, blind to the host's map
//   that its drawing and the module's picture matrix share.
//
// The module reads a PICT picture as the host renders it at 72 dpi (its
// screen rendering), the others at their own 144 dpi; the flips are drawn
// at that resolution, so that a pixel read is a pixel drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../hostapp/OutsidePictures.h"
#include "HostTestSupport.h"
#include "hostapi/QZPublished.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace picture_pixel_placement {
namespace {

using namespace hostapp;

std::string PixelTestPicture(const std::string& name) {
  return std::string(KELVANE_TEST_DATA) + "/pictures/" + name;
}

// ---- the test picture, by hand -----------------------------------------------------
//
// placement.* is 48 x 32 pixels at 144 dpi (24 x 16 points at 100 %):
// red grows along x, green down y, blue falls along both, with a dark
// block over columns 30 to 41 of rows 4 to 13 and a light one over
// columns 5 to 14 of rows 20 to 27.
constexpr SInt32 kPictureWidth = 48, kPictureHeight = 32;
constexpr double kPicturePointsPerPixel = 0.5;

struct Colour {
  double r, g, b;
};

Colour PicturePixel(SInt32 x, SInt32 y) {
  if (y >= 4 && y < 14 && x >= 30 && x < 42) return {25, 20, 90};
  if (y >= 20 && y < 28 && x >= 5 && x < 15) return {250, 245, 200};
  return {double(40 + x * 200 / (kPictureWidth - 1)), double(30 + y * 200 / (kPictureHeight - 1)),
          double(200 - (x + y) * 120 / (kPictureWidth + kPictureHeight - 2))};
}

double Sum(const Colour& c) { return c.r + c.g + c.b; }

// The dark block: columns [30, 42), rows [4, 14); its centre (36, 9).
constexpr SInt32 kBlockLeft = 30, kBlockRight = 42, kBlockTop = 4, kBlockBottom = 14;

// ---- images --------------------------------------------------------------------------

// 8-bit RGB over white, rows top to bottom.
struct Picture8 {
  SInt32 width = 0, height = 0;
  std::vector<double> rgb;
  Colour At(SInt32 x, SInt32 y) const {
    const double* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};

double OverWhite8(UInt8 value, UInt8 alpha) { return value * (alpha / 255.0) + 255.0 * (1.0 - alpha / 255.0); }

// The host's drawing: bytes A, R, G, B.
Picture8 FromHost(const PixelMap& map) {
  Picture8 out;
  out.width = map.width;
  out.height = map.height;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = &map.bytes[size_t(y) * size_t(map.rowBytes) + size_t(x) * 4];
      for (int c = 1; c <= 3; ++c) out.rgb.push_back(OverWhite8(p[c], p[0]));
    }
  return out;
}

Picture8 FromOutside(const outside::Raw& raw) {
  Picture8 out;
  out.width = SInt32(raw.width);
  out.height = SInt32(raw.height);
  for (UInt32 y = 0; y < raw.height; ++y)
    for (UInt32 x = 0; x < raw.width; ++x) {
      const UInt8* p = raw.At(x, y);
      const UInt8 alpha = raw.channels == 4 ? p[3] : 255;
      for (int c = 0; c < 3; ++c) out.rgb.push_back(OverWhite8(p[c], alpha));
    }
  return out;
}

// Where the box lies in an image of it: the bounds of every pixel that is
// not near white (the canvas around a box is white, the box black, and the
// test picture has no white).
struct Found {
  SInt32 left = 0, top = 0, width = 0, height = 0;
};

Found FindBox(const Picture8& image) {
  SInt32 l = image.width, t = image.height, r = -1, b = -1;
  for (SInt32 y = 0; y < image.height; ++y)
    for (SInt32 x = 0; x < image.width; ++x)
      if (Sum(image.At(x, y)) < 600) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
  if (r < 0) return {};
  return {l, t, r - l + 1, b - t + 1};
}

// The picture resampled by numpy with the Mitchell cubic as the image
// engine weighs it (tests/hostapp/mitchell_reference.py), `width` x
// `height` pixels whose picture pixel i lies at [x0 + lx i, x0 + lx (i + 1))
// across and likewise down; over white (the picture is opaque).  Empty when
// it cannot be had.
Picture8 MitchellReference(const std::string& picture, const std::string& folder, SInt32 width, SInt32 height,
                           double x0, double lx, double y0, double ly) {
  const std::string out = folder + "/reference.raw";
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, " %d %d %.17g %.17g %.17g %.17g", int(width), int(height), x0, lx, y0, ly);
  int status = 0;
  const std::string log = testsupport::RunCapture(
      testsupport::SystemPython() + " " +
          testsupport::ShellQuote(std::string(EXAMPLES_DIR) + "/../tests/hostapp/mitchell_reference.py") +
          " aligned " + testsupport::ShellQuote(picture) + " " + testsupport::ShellQuote(out) + numbers + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << log;
  std::FILE* f = std::fopen(out.c_str(), "rb");
  if (f == nullptr) return {};
  std::vector<UInt8> bytes(size_t(width) * size_t(height) * 4);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return {};
  Picture8 p;
  p.width = width;
  p.height = height;
  for (size_t i = 0; i < bytes.size(); i += 4)
    for (int c = 0; c < 3; ++c) p.rgb.push_back(OverWhite8(bytes[i + size_t(c)], bytes[i + 3]));
  return p;
}

// ---- the host and the module ---------------------------------------------------------

class PixelPlacement : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetFolderRoot(folder.Path());
    host = std::make_unique<QZHost>();
    host->LoadBundle(KELVANE_BUNDLE);
    ASSERT_EQ(host->Activate(), 0);
    ASSERT_EQ(host->RunSetup(), 0);
    ASSERT_EQ(host->SendLanguage(0), 0);
    ASSERT_EQ(host->PublishedFunctions().size(), 1u);
    std::memcpy(&proc, *host->PublishedFunctions()[0].function, sizeof proc);
    ASSERT_NE(proc, nullptr);
  }
  void TearDown() override {
    if (host != nullptr) host->UnloadBundle();
    host.reset();
    tbtest::Reset();
  }

  // Box 1 of the document composited at `dpi` in RGB into a TIFF, as
  // ImageMagick reads it.
  void Composite(SInt16 doc, double dpi, Picture8* out) {
    const std::string path = folder.Path() + "/composite.tif";
    std::filesystem::remove(path);
    FSSpec spec;
    ASSERT_EQ(tbfiles::PathToSpec(path, &spec), fnfErr);
    // The type as the module keeps it: the bytes in memory spell "TIFF".
    constexpr UInt32 kTIFF = 0x46464954;
    const SInt32 box = 1;
    ASSERT_EQ(proc(&box, 1, doc, kTIFF, SInt32(dpi), 4, &spec, nullptr), 0);
    outside::Raw raw;
    ASSERT_TRUE(outside::ImageMagick(path, "rgba", &raw));
    *out = FromOutside(raw);
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
  QZCompositeBoxesProc proc = nullptr;
};

struct Format {
  const char* name;
  const char* file;
  // The resolution of the pixels the module reads: the picture's own, but
  // for a PICT picture the host's rendering of it at 72 dpi.
  double moduleDpi;
  // The most mean difference per sample (of 255) of a picture drawn
  // pixel for pixel from the picture as made: 0 but for rounding, and for
  // the JPEG picture its compression.
  double tolerance;
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

const Format kFormats[] = {
    {"TIFF", "placement.tif", 144, 0.5},      {"JPEG", "placement.jpg", 144, 1.5},
    {"PNG", "placement.png", 144, 0.5},       {"Photoshop", "placement.psd", 144, 0.5},
    {"BMP", "placement.bmp", 144, 0.5},       {"PICT", "placement.pict", 72, 0.5},
    {"EPS", "placement.eps", 144, 0.5},       {"ScitexCT", "placement.sct", 144, 0.5},
};

std::string FormatName(const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

// A page with one picture box, black, without a frame, showing the
// format's picture.
Item PictureBox(const Format& format, const RectD& bounds) {
  Item item;
  item.id = 1;
  item.kind = ItemKind::Picture;
  item.bounds = bounds;
  item.background = Paint{kColorBlack, 1.0};
  item.frame.width = 0;
  item.picture.file = PixelTestPicture(format.file);
  return item;
}

SInt16 AddPage(QZHost& host, const Item& item) {
  Document d;
  d.pageWidth = 300;
  d.pageHeight = 240;
  d.AddItem(item, 1);
  return host.AddDocument(d);
}

// ---- flips ---------------------------------------------------------------------------

// The picture as drawn at `dpi` (144 or 72) at 100 %, by hand: at 144 dpi a
// picture pixel is a pixel of the drawing.  At 72 dpi the host's screen
// rendering of a PICT picture, which the module reads, keeps the top-left
// one of each four picture pixels, as QuickDraw does when it draws a
// picture smaller.  (The host's drawing of the page reduces it with the
// cubic: numpy's reference judges it.)
Colour PictureAt(double dpi, SInt32 x, SInt32 y) {
  if (dpi == 144) return PicturePixel(x, y);
  return PicturePixel(2 * x, 2 * y);
}

// The box, 50 x 36 points at (20, 20), is drawn at the resolution the
// module reads the picture at, so that a picture pixel it reads is a pixel
// of the composite.  The picture's offset (4, 3) points puts its top-left
// corner (4, 3) points right of and below the box's corner, and a flip
// mirrors that about the box's centre.  At 144 dpi (k = 2 pixels a point)
// the box is 100 x 72 pixels and the picture 48 x 32: flipped left to
// right, picture column j lands in box column 100 - 8 - 1 - j (91 down to
// 44), rows in place (6 to 37); flipped top to bottom, picture row i lands
// in box row 72 - 6 - 1 - i (65 down to 34), columns in place (8 to 55).
// At 72 dpi every figure is halved.
struct FlipCheck {
  double mean = 1e9;       // over the whole picture
  double worstLine = 1e9;  // the worst column (flipped left to right) or row
  double outside = 1e9;    // the brightest sample of the lines just beyond the picture
};

// Judges the box as found in `image`, drawn at `dpi`, against the mirrored
// picture (as PictureAt), or where `reference` is given against it (the
// box's pixels).
FlipCheck CheckFlip(const Picture8& image, double dpi, bool acrossX, const Picture8* reference = nullptr) {
  FlipCheck check;
  const SInt32 k = SInt32(dpi / 72);
  const SInt32 boxWidth = 50 * k, boxHeight = 36 * k, offsetX = 4 * k, offsetY = 3 * k;
  const SInt32 width = kPictureWidth * k / 2, height = kPictureHeight * k / 2;
  const Found box = FindBox(image);
  if (box.width != boxWidth || box.height != boxHeight) {
    ADD_FAILURE() << "box found " << box.width << " x " << box.height << " at " << box.left << ", " << box.top;
    return check;
  }
  auto place = [&](SInt32 j, SInt32 i, SInt32* x, SInt32* y) {
    *x = box.left + (acrossX ? boxWidth - offsetX - 1 - j : offsetX + j);
    *y = box.top + (acrossX ? offsetY + i : boxHeight - offsetY - 1 - i);
  };
  const SInt32 lines = acrossX ? width : height;
  const SInt32 along = acrossX ? height : width;
  double total = 0;
  check.worstLine = 0;
  for (SInt32 line = 0; line < lines; ++line) {
    double sum = 0;
    for (SInt32 n = 0; n < along; ++n) {
      const SInt32 j = acrossX ? line : n, i = acrossX ? n : line;
      SInt32 x, y;
      place(j, i, &x, &y);
      const Colour want = reference != nullptr ? reference->At(x - box.left, y - box.top) : PictureAt(dpi, j, i),
                   got = image.At(x, y);
      sum += std::fabs(want.r - got.r) + std::fabs(want.g - got.g) + std::fabs(want.b - got.b);
    }
    total += sum;
    check.worstLine = std::max(check.worstLine, sum / (3.0 * along));
  }
  check.mean = total / (3.0 * lines * along);
  // Just beyond the picture's first and last line: the box's black.
  check.outside = 0;
  for (SInt32 n = 0; n < along; ++n) {
    for (SInt32 beyond : {SInt32(-1), lines}) {
      SInt32 x, y;
      place(acrossX ? beyond : n, acrossX ? n : beyond, &x, &y);
      const Colour c = image.At(x, y);
      check.outside = std::max({check.outside, c.r, c.g, c.b});
    }
  }
  return check;
}

class FlippedBoxes : public PixelPlacement, public ::testing::WithParamInterface<Format> {};

TEST_P(FlippedBoxes, ShowTheMirroredPictureEveryLineOnce) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const Format& format = GetParam();
  const double dpi = format.moduleDpi;
  for (const bool acrossX : {true, false}) {
    SCOPED_TRACE(acrossX ? "flipped left to right" : "flipped top to bottom");
    Item item = PictureBox(format, RectD{20, 20, 56, 70});
    item.flipH = acrossX;
    item.flipV = !acrossX;
    item.picture.offsetX = 4;
    item.picture.offsetY = 3;
    const SInt16 doc = AddPage(*host, item);
    Picture8 composite;
    ASSERT_NO_FATAL_FAILURE(Composite(doc, dpi, &composite));
    const Picture8 page = FromHost(host->RenderItem(doc, 1, dpi));
    // Drawn at half its size, the page's picture is the cubic's reduction
    // of its pixels (those of placement.tif, which PIL reads), as placed:
    // a flipped axis's pixels from the box's far side on, half a pixel each.
    Picture8 reduced;
    if (dpi != 144) {
      KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3 with numpy and PIL");
      const double k = dpi / 72;
      const double x0 = acrossX ? 50 * k - 4 * k : 4 * k, y0 = acrossX ? 3 * k : 36 * k - 3 * k;
      const double step = kPicturePointsPerPixel * k;
      reduced = MitchellReference(PixelTestPicture("placement.tif"), folder.Path(), SInt32(50 * k), SInt32(36 * k), x0,
                                  acrossX ? -step : step, y0, acrossX ? step : -step);
      ASSERT_EQ(reduced.width, SInt32(50 * k));
    }
    for (const bool module : {true, false}) {
      SCOPED_TRACE(module ? "the module's composite" : "the host's drawing");
      const FlipCheck c = CheckFlip(module ? composite : page, dpi, acrossX,
                                    !module && dpi != 144 ? &reduced : nullptr);
      EXPECT_LE(c.mean, format.tolerance);
      // A line out of place differs by a step of the picture's ramp (4 to
      // 6 per sample in one channel) and more at the blocks' edges.
      EXPECT_LE(c.worstLine, 2 * format.tolerance + 0.5);
      // No picture spills past its first or last line.
      EXPECT_LE(c.outside, 8.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FlippedBoxes, ::testing::ValuesIn(kFormats), FormatName);

// ---- enlarged pictures ---------------------------------------------------------------

// Where a level is crossed along a line of samples, in pixel coordinates
// (pixel k's centre at k + 0.5): walking from `from` towards `to`, the
// first pair of neighbours whose sums lie either side of `level`, the
// place between their centres found by linear interpolation.  -1e9 when
// none.
double Crossing(const Picture8& image, bool alongX, SInt32 fixed, SInt32 from, SInt32 to, double level) {
  const SInt32 step = to > from ? 1 : -1;
  auto value = [&](SInt32 k) { return Sum(alongX ? image.At(k, fixed) : image.At(fixed, k)); };
  for (SInt32 k = from; k != to; k += step) {
    const double a = value(k), b = value(k + step);
    if ((a - level) * (b - level) <= 0 && a != b) return k + 0.5 + step * (a - level) / (a - b);
  }
  return -1e9;
}

// The centre of the dark block in `image`, in pixels from the box's
// top-left corner: the middle between the places where the block's edges
// cross halfway from the block's sum to its neighbours', along the box
// row and column through `near` (pixels from the box's corner).
bool BlockCentre(const Picture8& image, double nearX, double nearY, double* cx, double* cy) {
  const Found box = FindBox(image);
  if (box.width == 0) return false;
  const SInt32 x0 = box.left + SInt32(nearX), y0 = box.top + SInt32(nearY);
  const double block = Sum(PicturePixel(36, 9));
  // The block's neighbours in the picture, on the row and column through
  // its middle (between rows 8 and 9, between columns 35 and 36).
  auto halfway = [&](SInt32 x, SInt32 y, bool alongX) {
    const Colour a = PicturePixel(x, y), b = alongX ? PicturePixel(x, y + 1) : PicturePixel(x + 1, y);
    return (block + (Sum(a) + Sum(b)) / 2) / 2;
  };
  const double left = Crossing(image, true, y0, x0, box.left, halfway(kBlockLeft - 1, 8, true));
  const double right = Crossing(image, true, y0, x0, box.left + box.width - 1, halfway(kBlockRight, 8, true));
  const double top = Crossing(image, false, x0, y0, box.top, halfway(35, kBlockTop - 1, false));
  const double bottom = Crossing(image, false, x0, y0, box.top + box.height - 1, halfway(35, kBlockBottom, false));
  if (left < -1e8 || right < -1e8 || top < -1e8 || bottom < -1e8) return false;
  *cx = (left + right) / 2 - box.left;
  *cy = (top + bottom) / 2 - box.top;
  return true;
}

class EnlargedPictures : public PixelPlacement, public ::testing::WithParamInterface<Format> {};

// The box, 160 x 140 points at (20, 20), is 320 x 280 pixels at 144 dpi.
// The picture's offset puts the middle of its dark block (36, 9), at
// (18, 4.5) points times the scale from the picture's corner, at the box's
// point (80, 70): pixel (160, 140) of the box.  The old sampler centred
// pixels at their corners and put it 4.5 pixels up and left at 1000 %,
// half a pixel at 200 % (a PICT picture, read at 72 dpi, twice that).
TEST_P(EnlargedPictures, CentreTheirMarksWhereThePageHasThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const Format& format = GetParam();
  constexpr double kDpi = 144, kWantX = 160, kWantY = 140;
  for (const double scale : {10.0, 2.0}) {
    SCOPED_TRACE(std::to_string(int(scale * 100)) + " %");
    Item item = PictureBox(format, RectD{20, 20, 160, 180});
    item.picture.scaleX = item.picture.scaleY = scale;
    item.picture.offsetX = 80 - 36 * kPicturePointsPerPixel * scale;
    item.picture.offsetY = 70 - 9 * kPicturePointsPerPixel * scale;
    const SInt16 doc = AddPage(*host, item);
    Picture8 composite;
    ASSERT_NO_FATAL_FAILURE(Composite(doc, kDpi, &composite));
    const Picture8 page = FromHost(host->RenderItem(doc, 1, kDpi));
    double mx = 0, my = 0, hx = 0, hy = 0;
    ASSERT_TRUE(BlockCentre(composite, kWantX, kWantY, &mx, &my)) << "no block in the composite";
    ASSERT_TRUE(BlockCentre(page, kWantX, kWantY, &hx, &hy)) << "no block in the host's drawing";
    // The module and the host enlarge with the positive part of a
    // Mitchell filter whose last tap is cut so that the weights sum to 1:
    // that leans an edge right (down) by up to 3 % of a pixel read, which
    // is `scale * 144 / moduleDpi` pixels of the composite (the host reads
    // the picture at its own 144 dpi, no coarser than the module).
    const double read = scale * kDpi / format.moduleDpi;
    const double lean = 0.04 * read + 0.1;
    EXPECT_NEAR(hx, kWantX, lean);
    EXPECT_NEAR(hy, kWantY, lean);
    EXPECT_NEAR(mx, kWantX, lean);
    EXPECT_NEAR(my, kWantY, lean);
    EXPECT_NEAR(mx, hx, lean);
    EXPECT_NEAR(my, hy, lean);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EnlargedPictures, ::testing::ValuesIn(kFormats), FormatName);

// ---- placed at a fraction of a pixel: numpy ------------------------------------------

struct Placed {
  const char* name;
  double scale;
  bool flipH;
};

const Placed kPlaced[] = {
    {"enlarged to 130 %", 1.3, false},
    {"reduced to 77 %", 0.77, false},
    {"enlarged to 130 %, box flipped left to right", 1.3, true},
};

class ExactPlacement : public PixelPlacement, public ::testing::WithParamInterface<Placed> {};

void PrintTo(const Placed& placed, std::ostream* out) { *out << placed.name; }

// The box, 50 x 36 points at (20, 20), is 100 x 72 pixels at 144 dpi and
// lies on whole pixels; the picture's offset (4.25, 3.25) points puts its
// corner half a pixel into pixel (8, 6) of the box, and at 130 % a picture
// pixel (half a point) is 1.3 pixels: the picture is 62.4 pixels across.
// Rounded to whole pixels (a picture 62 pixels across from pixel 9 on),
// the dark block's edges lie up to a pixel from where the scale puts them
// and differ from numpy by tens of levels; placed exactly, the composite
// and the page are numpy's pixel for pixel but for a level of rounding.
TEST_P(ExactPlacement, ThePictureIsResampledAtItsOwnScaleAndPlace) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3 with numpy and PIL");
  const Placed& placed = GetParam();
  const Format& format = kFormats[0];
  constexpr double kDpi = 144, kOffsetX = 4.25, kOffsetY = 3.25;
  constexpr SInt32 kBoxWidth = 100, kBoxHeight = 72;
  Item item = PictureBox(format, RectD{20, 20, 56, 70});
  item.picture.scaleX = item.picture.scaleY = placed.scale;
  item.picture.offsetX = kOffsetX;
  item.picture.offsetY = kOffsetY;
  item.flipH = placed.flipH;
  const SInt16 doc = AddPage(*host, item);
  // A picture pixel in the box's pixels, and where the picture's first
  // pixel starts (a flipped box mirrors the picture about its middle).
  const double step = placed.scale * kPicturePointsPerPixel * kDpi / 72;
  const double x0 = placed.flipH ? kBoxWidth - 2 * kOffsetX : 2 * kOffsetX, lx = placed.flipH ? -step : step;
  const double y0 = 2 * kOffsetY, ly = step;
  const Picture8 expected =
      MitchellReference(PixelTestPicture(format.file), folder.Path(), kBoxWidth, kBoxHeight, x0, lx, y0, ly);
  ASSERT_EQ(expected.width, kBoxWidth);
  // The box's pixels wholly inside the picture.
  const double left = std::min(x0, x0 + lx * kPictureWidth), right = std::max(x0, x0 + lx * kPictureWidth);
  const SInt32 x1 = SInt32(std::ceil(left)), x2 = SInt32(std::floor(right));
  const SInt32 y1 = SInt32(std::ceil(y0)), y2 = SInt32(std::floor(y0 + ly * kPictureHeight));
  Picture8 composite;
  ASSERT_NO_FATAL_FAILURE(Composite(doc, kDpi, &composite));
  const Picture8 page = FromHost(host->RenderItem(doc, 1, kDpi));
  for (const bool module : {true, false}) {
    SCOPED_TRACE(module ? "the module's composite" : "the host's drawing");
    const Picture8& image = module ? composite : page;
    const Found box = FindBox(image);
    ASSERT_EQ(box.width, kBoxWidth);
    ASSERT_EQ(box.height, kBoxHeight);
    double largest = 0, total = 0;
    SInt32 samples = 0, worstX = 0, worstY = 0;
    for (SInt32 y = y1; y < y2; ++y)
      for (SInt32 x = x1; x < x2; ++x) {
        const Colour want = expected.At(x, y), got = image.At(box.left + x, box.top + y);
        for (const double d : {want.r - got.r, want.g - got.g, want.b - got.b}) {
          total += std::fabs(d);
          ++samples;
          if (std::fabs(d) > largest) {
            largest = std::fabs(d);
            worstX = x;
            worstY = y;
          }
        }
      }
    ASSERT_GT(samples, 0);
    EXPECT_LE(largest, 2.0) << "at box pixel " << worstX << ", " << worstY;
    EXPECT_LE(total / samples, 0.25);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ExactPlacement, ::testing::ValuesIn(kPlaced),
                         [](const ::testing::TestParamInfo<Placed>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// ---- turned, skewed, scaled and flipped: an outside drawing --------------------------

// The mean of each 3 x 3 neighbourhood (edges repeated): two resampling
// filters differ less after it at a sharp edge, a picture out of place no
// less.
Picture8 Smoothed(const Picture8& in) {
  Picture8 out = in;
  for (SInt32 y = 0; y < in.height; ++y)
    for (SInt32 x = 0; x < in.width; ++x) {
      Colour sum{0, 0, 0};
      for (SInt32 dy = -1; dy <= 1; ++dy)
        for (SInt32 dx = -1; dx <= 1; ++dx) {
          const Colour c = in.At(std::clamp(x + dx, 0, in.width - 1), std::clamp(y + dy, 0, in.height - 1));
          sum = {sum.r + c.r / 9, sum.g + c.g / 9, sum.b + c.b / 9};
        }
      double* o = &out.rgb[(size_t(y) * size_t(in.width) + size_t(x)) * 3];
      o[0] = sum.r;
      o[1] = sum.g;
      o[2] = sum.b;
    }
  return out;
}

// The box's part of `image` (found as FindBox finds it) against `drawing`,
// which is the box alone: the mean difference per sample; none (a huge
// value) when the box is not the drawing's size.
double BoxDifference(const Picture8& image, const Picture8& drawing) {
  const Found box = FindBox(image);
  if (box.width != drawing.width || box.height != drawing.height) {
    ADD_FAILURE() << "box found " << box.width << " x " << box.height << ", drawn " << drawing.width << " x "
                  << drawing.height;
    return 1e9;
  }
  Picture8 part;
  part.width = box.width;
  part.height = box.height;
  for (SInt32 y = 0; y < box.height; ++y)
    for (SInt32 x = 0; x < box.width; ++x) {
      const Colour c = image.At(box.left + x, box.top + y);
      part.rgb.insert(part.rgb.end(), {c.r, c.g, c.b});
    }
  const Picture8 a = Smoothed(part), b = Smoothed(drawing);
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::fabs(a.rgb[i] - b.rgb[i]);
  return sum / double(a.rgb.size());
}

// How the picture sits in its box, and the map from the picture's pixels
// to the box's pixels at 144 dpi that follows from it by hand.  A picture
// pixel is half a point, a point two pixels: at 100 % the map's linear part
// is the picture's own turn, skew and scale, its translation twice the
// offset.  Turns are counter-clockwise on a page whose y axis points down:
// a point (x, y) turned by t goes to (x cos t + y sin t, -x sin t + y cos t);
// a skew by k moves it to (x - y tan k, y).  A box flipped left to right
// mirrors x about the box's middle (x becomes width - x).
struct Drawn {
  const char* name;
  double scaleX = 1, scaleY = 1, angle = 0, skew = 0, offsetX = 0, offsetY = 0;
  bool flipH = false;
};

const Drawn kDrawn[] = {
    {.name = "turned 25 degrees", .angle = 25, .offsetX = 16, .offsetY = 20},
    {.name = "skewed 20 degrees", .skew = 20, .offsetX = 20, .offsetY = 12},
    {.name = "unequal scales, turned -30 degrees", .scaleX = 0.8, .scaleY = 1.5, .angle = -30, .offsetX = 14,
     .offsetY = 6},
    {.name = "at 150 % by 75 %, box flipped left to right", .scaleX = 1.5, .scaleY = 0.75, .offsetX = 10,
     .offsetY = 14, .flipH = true},
};

// The box: 60 x 50 points at (20, 20), 120 x 100 pixels at 144 dpi.
constexpr SInt32 kDrawnWidth = 120, kDrawnHeight = 100;

Affine DrawnMap(const Drawn& d) {
  constexpr double kDegrees = 3.14159265358979323846 / 180;
  const double c = std::cos(d.angle * kDegrees), s = std::sin(d.angle * kDegrees), t = std::tan(d.skew * kDegrees);
  // Scale, then skew, then turn: (x, y) -> (sx x - t sy y, sy y) -> turned.
  const double ax = d.scaleX, cx = -t * d.scaleY, by = 0, dy = d.scaleY;
  Affine m;
  m.a = c * ax + s * by;
  m.b = -s * ax + c * by;
  m.c = c * cx + s * dy;
  m.d = -s * cx + c * dy;
  m.tx = 2 * d.offsetX;
  m.ty = 2 * d.offsetY;
  if (d.flipH) {
    m.a = -m.a;
    m.c = -m.c;
    m.tx = kDrawnWidth - m.tx;
  }
  return m;
}

class OutsideDrawings : public PixelPlacement {};

// The picture file drawn by ImageMagick through the map worked out by hand
// onto the black box; the module's composite and the host's drawing of the
// box match it, both smoothed, to within what their filters make differ
// (the module samples a turned picture by its nearest pixel, ImageMagick
// with an elliptical filter): under 1 on average here.  A map that leaves
// out the scale or turns the other way differs by 15 and more.
TEST_F(OutsideDrawings, TheModuleAndTheHostDrawThePictureWhereItsMapPutsIt) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const Format& format = kFormats[0];
  for (const Drawn& d : kDrawn) {
    SCOPED_TRACE(d.name);
    const Affine m = DrawnMap(d);
    const std::string drawn = folder.Path() + "/drawn.png";
    char affine[256];
    std::snprintf(affine, sizeof affine, "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g", m.a, m.b, m.c, m.d, m.tx, m.ty);
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(PixelTestPicture(format.file)) +
                                " -background black -virtual-pixel background -define distort:viewport=" +
                                std::to_string(kDrawnWidth) + "x" + std::to_string(kDrawnHeight) +
                                "+0+0 -distort AffineProjection " + affine + " -alpha off " + outside::Quote(drawn) +
                                " 2>&1",
                            &status);
    ASSERT_EQ(status, 0);
    outside::Raw raw;
    ASSERT_TRUE(outside::ImageMagick(drawn, "rgb", &raw));
    const Picture8 expected = FromOutside(raw);

    Item item = PictureBox(format, RectD{20, 20, 70, 80});
    item.picture.scaleX = d.scaleX;
    item.picture.scaleY = d.scaleY;
    item.picture.angle = d.angle;
    item.picture.skew = d.skew;
    item.picture.offsetX = d.offsetX;
    item.picture.offsetY = d.offsetY;
    item.flipH = d.flipH;
    const SInt16 doc = AddPage(*host, item);
    Picture8 composite;
    ASSERT_NO_FATAL_FAILURE(Composite(doc, 144, &composite));
    EXPECT_LE(BoxDifference(composite, expected), 2.0) << "the module's composite";
    EXPECT_LE(BoxDifference(FromHost(host->RenderItem(doc, 1, 144)), expected), 2.0) << "the host's drawing";
  }
}

}  // namespace
}  // namespace picture_pixel_placement
