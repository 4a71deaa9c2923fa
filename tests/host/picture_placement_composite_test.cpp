// Pictures composited as the page shows them.  The module composites picture
// boxes through the function it publishes (the road `zpagora composite`
// takes), with no effects stored on the boxes, so that each box's part of
// the composite is the box as the page has it; the host stand-in's own
// drawing of the same box (cairo, `zpagora render --box`) is the
// reference.  The composite is read back by ImageMagick.
//
// Every format the host imports is placed in eleven ways: at 50 % (in a
// box with and without a background) and 200 %, at unequal scales, moved
// by an offset, turned, skewed, at unequal scales and turned, in a box
// flipped either way, and in a turned box.  The pictures
// (tests/data/pictures, made by make_pictures.py there) are smooth with
// two blocks near opposite corners.
//
// What the table catches is the module's own drawing of a picture going
// astray from the host's: the module turning or skewing the picture another
// way than the picture's matrix says, drawing it at another size, placing it
// three pixels or more out of place in its box, or losing the picture's
// resolution on the way (each shows in some of the placements, for every
// format; a lost resolution, for those not at 72 dpi).  Each box is compared
// sliding by up to two pixels, so a picture one pixel out of place shows only
// where a box without background cuts it.  The table cannot catch a fault of
// the host's map of the picture onto the spread (a wrong angle, offset or
// flip of the picture): the host's drawing and the module's picture matrix
// both come from that map, so page and composite go wrong together.  The map
// is judged on its own by corners worked out by hand
// (tests/module/picture_map_test.cpp) and by ImageMagick's drawing of the
// picture file, and flips and enlargements to the pixel, in
// picture_pixel_placement_test.cpp.
//
// A second test composites JPEG and PNG pictures of fine detail at half
// their resolution: the composite keeps the detail, as the picture itself
// resampled by ImageMagick has it, which a rendering made from the screen
// picture cannot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

namespace picture_placement_composite {
namespace {

using namespace hostapp;

std::string TestPicture(const std::string& name) { return std::string(KELVANE_TEST_DATA) + "/pictures/" + name; }

// An image as RGB samples over white (0 to 255, as doubles), rows top to
// bottom.
struct Image {
  SInt32 width = 0;
  SInt32 height = 0;
  std::vector<double> rgb;
  double At(SInt32 x, SInt32 y, int c) const { return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
};

// Straight alpha composited over white.
double OverWhite(UInt8 value, UInt8 alpha) { return value * (alpha / 255.0) + 255.0 * (1.0 - alpha / 255.0); }

// The host's drawing: bytes A, R, G, B.
Image FromPixelMap(const PixelMap& map) {
  Image out;
  out.width = map.width;
  out.height = map.height;
  out.rgb.reserve(size_t(map.width) * size_t(map.height) * 3);
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = &map.bytes[size_t(y) * size_t(map.rowBytes) + size_t(x) * 4];
      for (int c = 1; c <= 3; ++c) out.rgb.push_back(OverWhite(p[c], p[0]));
    }
  return out;
}

// ImageMagick's samples: RGB, or RGBA.
Image FromRaw(const outside::Raw& raw) {
  Image out;
  out.width = SInt32(raw.width);
  out.height = SInt32(raw.height);
  out.rgb.reserve(size_t(raw.width) * raw.height * 3);
  for (UInt32 y = 0; y < raw.height; ++y)
    for (UInt32 x = 0; x < raw.width; ++x) {
      const UInt8* p = raw.At(x, y);
      const UInt8 alpha = raw.channels == 4 ? p[3] : 255;
      for (int c = 0; c < 3; ++c) out.rgb.push_back(OverWhite(p[c], alpha));
    }
  return out;
}

// The mean of each 3 x 3 neighbourhood (edges repeated): what two
// resampling filters make of a sharp edge differs less after it, a picture
// in the wrong place no less.
Image Smoothed(const Image& in) {
  Image out = in;
  for (SInt32 y = 0; y < in.height; ++y)
    for (SInt32 x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (SInt32 dy = -1; dy <= 1; ++dy)
          for (SInt32 dx = -1; dx <= 1; ++dx)
            sum += in.At(std::clamp(x + dx, 0, in.width - 1), std::clamp(y + dy, 0, in.height - 1), c);
        out.rgb[(size_t(y) * size_t(in.width) + size_t(x)) * 3 + size_t(c)] = sum / 9;
      }
  return out;
}

// The mean difference per sample of `page` from the part of `composite`
// whose top-left pixel is (ox, oy); none (a huge value) when that part is
// not all inside the composite.
double MeanDifference(const Image& page, const Image& composite, SInt32 ox, SInt32 oy) {
  if (ox < 0 || oy < 0 || ox + page.width > composite.width || oy + page.height > composite.height) return 1e9;
  double sum = 0;
  for (SInt32 y = 0; y < page.height; ++y)
    for (SInt32 x = 0; x < page.width; ++x)
      for (int c = 0; c < 3; ++c) sum += std::fabs(page.At(x, y, c) - composite.At(ox + x, oy + y, c));
  return sum / (double(page.width) * page.height * 3);
}

// How a picture sits in its box.
struct Placement {
  const char* name;
  double scaleX = 1, scaleY = 1;
  double offsetX = 0, offsetY = 0;
  double angle = 0, skew = 0;         // of the picture, degrees
  bool flipH = false, flipV = false;  // of the box
  double boxAngle = 0;                // of the box, degrees
  bool transparent = false;           // the box has no background
  double boxWidth = 50, boxHeight = 36;
};

const Placement kPlacements[] = {
    {.name = "50 %", .scaleX = 0.5, .scaleY = 0.5, .offsetX = 3, .offsetY = 2},
    // The picture's outline cuts the layer of a box without background.
    {.name = "50 %, in a small box without background", .scaleX = 0.5, .scaleY = 0.5, .offsetX = 2, .offsetY = 1,
     .transparent = true, .boxWidth = 28, .boxHeight = 20},
    {.name = "200 %", .scaleX = 2, .scaleY = 2, .offsetX = -4, .offsetY = -3},
    {.name = "unequal scales", .scaleX = 1.5, .scaleY = 0.75, .offsetX = 2, .offsetY = 4},
    {.name = "offset", .offsetX = 7, .offsetY = 5},
    {.name = "turned", .offsetX = 8, .offsetY = 2, .angle = 25},
    {.name = "skewed", .offsetX = 5, .offsetY = 3, .skew = 20},
    {.name = "unequal scales, turned", .scaleX = 0.6, .scaleY = 1.5, .offsetX = 8, .offsetY = -4, .angle = -30},
    {.name = "box flipped horizontally", .offsetX = 4, .offsetY = 3, .flipH = true},
    {.name = "box flipped vertically", .offsetX = 4, .offsetY = 3, .flipV = true},
    {.name = "turned box", .offsetX = 2, .offsetY = 2, .boxAngle = -35},
};
constexpr SInt32 kPlacementCount = SInt32(std::size(kPlacements));

struct Format {
  const char* name;
  const char* file;
  // The most mean difference per sample (of 255) of a box's part of the
  // composite from the page, both smoothed.  Two right renderings differ
  // by their filters (the module samples a turned picture by nearest
  // neighbour and scales it with a Mitchell filter, the host draws it
  // bilinearly): by up to 2 for these pictures, which the composite at
  // 72 dpi reduces, and 3.6 for the PICT (72 dpi), which it does not.
  // Faults put into the module's drawing by hand, where they showed, gave
  // 10 to 25 (the picture turned or skewed the other way), 6 to 12 (10 %
  // too large), 3.2 to 12 (three pixels out of place) and 9 to 46 (the
  // picture's resolution lost).
  double tolerance;
};

const Format kFormats[] = {
    {"TIFF", "placement.tif", 3.0},       {"JPEG", "placement.jpg", 3.0},
    {"PNG", "placement.png", 3.0},        {"Photoshop", "placement.psd", 3.0},
    {"BMP", "placement.bmp", 3.0},        {"PICT", "placement.pict", 4.5},
    {"EPS", "placement.eps", 3.0},        {"ScitexCT", "placement.sct", 3.0},
};

// How gtest names a format in its messages.
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// The composite's resolution.
constexpr double kDpi = 72;

class CompositeFixture {
public:
  void SetUp() {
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
  void TearDown() {
    if (host != nullptr) host->UnloadBundle();
    host.reset();
    tbtest::Reset();
  }

  // Composites the boxes of the document at `dpi` in RGB into a TIFF;
  // answers it as ImageMagick reads it.
  void Composite(SInt16 doc, const std::vector<SInt32>& boxes, double dpi, Image* out) {
    const std::string path = folder.Path() + "/composite.tif";
    std::filesystem::remove(path);
    FSSpec spec;
    ASSERT_EQ(tbfiles::PathToSpec(path, &spec), fnfErr);
    // The type as the module keeps it: the bytes in memory spell "TIFF".
    constexpr UInt32 kTIFF = 0x46464954;
    ASSERT_EQ(proc(boxes.data(), SInt32(boxes.size()), doc, kTIFF, SInt32(dpi), 4, &spec, nullptr), 0);
    outside::Raw raw;
    ASSERT_TRUE(outside::ImageMagick(path, "rgba", &raw));
    *out = FromRaw(raw);
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
  QZCompositeBoxesProc proc = nullptr;
};

class PicturePlacementComposite : public ::testing::TestWithParam<Format>, protected CompositeFixture {
protected:
  void SetUp() override { CompositeFixture::SetUp(); }
  void TearDown() override { CompositeFixture::TearDown(); }
};

// A page of a box for each placement, 50 x 36 pt and white unless the
// placement says otherwise, each showing the picture in its placement; box
// i has id i + 1.
Document PlacementsPage(const std::string& picture) {
  Document d;
  d.pageWidth = 500;
  d.pageHeight = 220;
  for (SInt32 i = 0; i < kPlacementCount; ++i) {
    const Placement& p = kPlacements[i];
    Item item;
    item.id = i + 1;
    item.kind = ItemKind::Picture;
    const double left = 20 + (i % 6) * 78, top = 20 + (i / 6) * 90;
    item.bounds = RectD{top, left, top + p.boxHeight, left + p.boxWidth};
    item.background = Paint{p.transparent ? kColorNone : kColorWhite, 1.0};
    item.frame.width = 0;
    item.flipH = p.flipH;
    item.flipV = p.flipV;
    item.angle = p.boxAngle;
    item.picture.file = picture;
    item.picture.scaleX = p.scaleX;
    item.picture.scaleY = p.scaleY;
    item.picture.offsetX = p.offsetX;
    item.picture.offsetY = p.offsetY;
    item.picture.angle = p.angle;
    item.picture.skew = p.skew;
    d.AddItem(item, 1);
  }
  return d;
}

TEST_P(PicturePlacementComposite, EveryBoxAsThePageShowsIt) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const Format& format = GetParam();
  const SInt16 doc = host->AddDocument(PlacementsPage(TestPicture(format.file)));
  std::vector<SInt32> boxes;
  for (SInt32 i = 0; i < kPlacementCount; ++i) boxes.push_back(i + 1);
  Image composite;
  ASSERT_NO_FATAL_FAILURE(Composite(doc, boxes, kDpi, &composite));
  const Image smoothComposite = Smoothed(composite);
  const Document& d = *host->DocumentByID(doc);
  // The canvas begins at the leftmost and the topmost box (as drawn); each
  // box lies where the page has it from there, give or take 2 pixels (the
  // canvas's margin and the rounding of the boxes' places).
  double left = 1e9, top = 1e9;
  for (SInt32 id : boxes) {
    left = std::min(left, d.VisualBounds(id).left);
    top = std::min(top, d.VisualBounds(id).top);
  }
  for (SInt32 i = 0; i < kPlacementCount; ++i) {
    SCOPED_TRACE(std::string(format.name) + ", " + kPlacements[i].name);
    const Image page = Smoothed(FromPixelMap(host->RenderItem(doc, i + 1, kDpi)));
    const RectD b = d.VisualBounds(i + 1);
    const SInt32 nx = SInt32(std::lround((b.left - left) * kDpi / 72)) + 1;
    const SInt32 ny = SInt32(std::lround((b.top - top) * kDpi / 72)) + 1;
    double best = 1e9;
    for (SInt32 oy = ny - 2; oy <= ny + 2; ++oy)
      for (SInt32 ox = nx - 2; ox <= nx + 2; ++ox) best = std::min(best, MeanDifference(page, smoothComposite, ox, oy));
    EXPECT_LE(best, format.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PicturePlacementComposite, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// ---- full resolution ------------------------------------------------------------------------

class FullResolutionComposite : public ::testing::Test, protected CompositeFixture {
protected:
  void SetUp() override { CompositeFixture::SetUp(); }
  void TearDown() override { CompositeFixture::TearDown(); }
};

// The mean difference of neighbouring samples along a row, over the columns
// [x0, x1): how much of the stripes is left.
double RowContrast(const Image& image, SInt32 ox, SInt32 oy, SInt32 width, SInt32 height, SInt32 x0, SInt32 x1) {
  double sum = 0;
  SInt64 n = 0;
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = x0; x + 1 < std::min(x1, width); ++x)
      for (int c = 0; c < 3; ++c) {
        sum += std::fabs(image.At(ox + x + 1, oy + y, c) - image.At(ox + x, oy + y, c));
        ++n;
      }
  return n > 0 ? sum / double(n) : 0;
}

// A picture of 288 dpi whose stripes are two pixels wide, composited at
// 144 dpi: each stripe is one pixel of the composite.  The composite is
// compared with the picture as ImageMagick reduces it to half its size
// with a Mitchell filter (the module's filter for reductions; phases and
// edges of the two differ by about 15 per sample); and the stripes of its
// left half must keep at least half the contrast from one column to the
// next that ImageMagick's have.  Made from the screen picture (72 dpi,
// then enlarged) the stripes are gone: a contrast near 0, a mean
// difference near 100.
TEST_F(FullResolutionComposite, JPEGAndPNGPicturesKeepTheirDetail) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  for (const char* name : {"detail.jpg", "detail.png"}) {
    SCOPED_TRACE(name);
    Document d;
    Item item;
    item.id = 1;
    item.kind = ItemKind::Picture;
    // The picture's size at 100 %: 96 x 64 pixels at 288 dpi.
    item.bounds = RectD{20, 20, 36, 44};
    item.background = Paint{kColorNone, 1.0};
    item.frame.width = 0;
    item.picture.file = TestPicture(name);
    d.AddItem(item, 1);
    const SInt16 doc = host->AddDocument(d);
    Image composite;
    ASSERT_NO_FATAL_FAILURE(Composite(doc, {1}, 144, &composite));
    const std::string reduced = folder.Path() + "/reduced.png";
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(TestPicture(name)) + " -filter Mitchell -resize 50% " +
                                outside::Quote(reduced) + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0);
    outside::Raw raw;
    ASSERT_TRUE(outside::ImageMagick(reduced, "rgb", &raw));
    const Image expected = FromRaw(raw);
    ASSERT_EQ(expected.width, 48);
    ASSERT_EQ(expected.height, 32);
    // The picture starts at the canvas's corner, give or take a pixel.
    double best = 1e9;
    SInt32 bx = 0, by = 0;
    for (SInt32 oy = 0; oy <= 3; ++oy)
      for (SInt32 ox = 0; ox <= 3; ++ox) {
        const double m = MeanDifference(expected, composite, ox, oy);
        if (m < best) {
          best = m;
          bx = ox;
          by = oy;
        }
      }
    EXPECT_LE(best, 25.0);
    if (best >= 1e9) continue;
    const double want = RowContrast(expected, 0, 0, 48, 32, 0, 24);
    const double got = RowContrast(composite, bx, by, 48, 32, 0, 24);
    EXPECT_GT(want, 80.0);
    EXPECT_GE(got, want / 2) << "expected contrast " << want;
  }
}

}  // namespace
}  // namespace picture_placement_composite
