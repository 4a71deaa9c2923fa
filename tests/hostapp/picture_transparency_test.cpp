// The transparency of pictures as the page draws it, judged by outside
// programs: TIFFs with alpha in the forms libtiff's RGBA reader gets wrong
// (grey with alpha, 16 bits, tiles, alpha after another extra sample),
// composited over the box's background by PIL from the samples the test
// wrote; a Photoshop document whose composite holds its transparency, as
// psd-tools composites it (and as the picture reader serves it); a vector
// EPS over the box's background, as Ghostscript draws it with its coverage.

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OutsidePictures.h"
#include "TestDocs.h"
#include "TestTiffs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "hostapp/Render.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace picture_transparency_test {
using namespace hostapp;
using namespace testdocs;

namespace {

// The box background the pictures lie over: Sky Blue.
constexpr SInt16 kSkyBlue = 11;
constexpr UInt8 kSky[3] = {135, 206, 235};

Document WithSkyBlue() {
  Document d = Blank();
  d.colours.push_back(Colour{kSkyBlue, "Sky Blue", {UInt16(kSky[0] * 257), UInt16(kSky[1] * 257), UInt16(kSky[2] * 257)},
                             {30000, 12000, 0, 0}, false});
  return d;
}

// The page's drawing of `box` at 72 dpi as RGB samples.
outside::Raw PageRGB(const Document& d, SInt32 box, double scale = 1) {
  Renderer r(d);
  const PixelMap map = r.RenderItem(box, scale, RenderOptions{});
  outside::Raw out;
  out.width = UInt32(map.width);
  out.height = UInt32(map.height);
  out.channels = 3;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = map.Pixel(x, y);
      out.bytes.insert(out.bytes.end(), {p[1], p[2], p[3]});
    }
  return out;
}

// The largest and the mean difference of two pictures' samples (256 when
// their sizes differ); the first sample that differs most is described.
struct Compared {
  int largest = 0;
  double mean = 0;
  std::string where;
};
Compared Compare(const outside::Raw& got, const outside::Raw& expected) {
  Compared c;
  if (got.width != expected.width || got.height != expected.height || got.channels != expected.channels ||
      got.bytes.size() != expected.bytes.size() || got.bytes.empty()) {
    c.largest = 256;
    c.where = "sizes differ: " + std::to_string(got.width) + "x" + std::to_string(got.height) + " against " +
              std::to_string(expected.width) + "x" + std::to_string(expected.height);
    return c;
  }
  double sum = 0;
  for (size_t i = 0; i < got.bytes.size(); ++i) {
    const int d = std::abs(int(got.bytes[i]) - int(expected.bytes[i]));
    sum += d;
    if (d > c.largest) {
      c.largest = d;
      const size_t pixel = i / got.channels;
      c.where = "pixel (" + std::to_string(pixel % got.width) + ", " + std::to_string(pixel / got.width) + ") sample " +
                std::to_string(i % got.channels) + ": " + std::to_string(got.bytes[i]) + " against " +
                std::to_string(expected.bytes[i]);
    }
  }
  c.mean = sum / double(got.bytes.size());
  return c;
}

class PictureTransparency : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/picturetransparency-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
};

// ---- TIFF ----------------------------------------------------------------------------------

// The picture a TIFF written by testtiffs holds, as its file says it: RGBA,
// straight, 8 bits (16-bit samples rounded), its transparency the first
// extra sample marked as alpha, associated alpha divided out.
outside::Raw StraightPicture(const testtiffs::TiffSpec& t) {
  const bool grey = t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE;
  const UInt32 colours = grey ? 1 : 3;
  int alphaAt = -1;
  bool associated = false;
  for (size_t i = 0; i < t.extra.size(); ++i)
    if (t.extra[i] == EXTRASAMPLE_ASSOCALPHA || t.extra[i] == EXTRASAMPLE_UNASSALPHA) {
      alphaAt = int(colours + i);
      associated = t.extra[i] == EXTRASAMPLE_ASSOCALPHA;
      break;
    }
  const auto eight = [&](UInt32 x, UInt32 y, UInt32 s) {
    const UInt32 v = testtiffs::SampleAt(t, x, y, s);
    return t.bits == 16 ? (v * 255 + 32767) / 65535 : v;
  };
  outside::Raw out;
  out.width = t.width;
  out.height = t.height;
  out.channels = 4;
  for (UInt32 y = 0; y < t.height; ++y)
    for (UInt32 x = 0; x < t.width; ++x) {
      UInt32 c[3];
      for (UInt32 k = 0; k < 3; ++k) c[k] = eight(x, y, grey ? 0 : k);
      if (t.photometric == PHOTOMETRIC_MINISWHITE) c[0] = c[1] = c[2] = 255 - c[0];
      const UInt32 a = alphaAt >= 0 ? eight(x, y, UInt32(alphaAt)) : 255;
      if (associated && a != 0 && a != 255)
        for (UInt32& v : c) v = std::min<UInt32>(255, (v * 255 + a / 2) / a);
      out.bytes.insert(out.bytes.end(), {UInt8(c[0]), UInt8(c[1]), UInt8(c[2]), UInt8(a)});
    }
  return out;
}

// Grey and RGB TIFFs with transparency in a box with a Sky Blue
// background, at 72 dpi (a picture pixel to a page pixel): the page shows
// each picture as PIL's alpha compositing shows it over the background,
// within a level of rounding.
TEST_F(PictureTransparency, TIFFTransparencyIsDrawnAsTheFileSaysIt) {
  const std::string python = testsupport::SystemPython();
  KELVANE_REQUIRE_TOOL(!python.empty(), "the system's Python with PIL");
  using testtiffs::Spec;
  const auto with = [](testtiffs::TiffSpec t, std::vector<UInt16> extra) {
    t.extra = std::move(extra);
    return t;
  };
  const auto tiled = [](testtiffs::TiffSpec t) {
    t.tileWidth = 16;
    t.tileLength = 16;
    return t;
  };
  const auto planes = [](testtiffs::TiffSpec t) {
    t.planar = PLANARCONFIG_SEPARATE;
    t.compression = COMPRESSION_LZW;
    return t;
  };
  const UInt16 kUnassociated = EXTRASAMPLE_UNASSALPHA, kAssociated = EXTRASAMPLE_ASSOCALPHA,
               kUnspecified = EXTRASAMPLE_UNSPECIFIED;
  const struct {
    const char* name;
    testtiffs::TiffSpec spec;
  } cases[] = {
      {"8-bit grey, unassociated alpha", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated})},
      {"8-bit grey, associated alpha", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kAssociated})},
      {"8-bit grey white-is-zero, unassociated alpha", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISWHITE), {kUnassociated})},
      {"16-bit grey, unassociated alpha", with(Spec(23, 13, 16, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated})},
      {"16-bit grey, associated alpha", with(Spec(23, 13, 16, 2, PHOTOMETRIC_MINISBLACK), {kAssociated})},
      {"tiled 8-bit grey, unassociated alpha", tiled(with(Spec(37, 21, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated}))},
      {"tiled 16-bit grey, associated alpha", tiled(with(Spec(37, 21, 16, 2, PHOTOMETRIC_MINISBLACK), {kAssociated}))},
      {"grey, alpha in the second extra sample",
       with(Spec(23, 13, 8, 3, PHOTOMETRIC_MINISBLACK), {kUnspecified, kUnassociated})},
      {"RGB, alpha in the second extra sample", with(Spec(23, 13, 8, 5, PHOTOMETRIC_RGB), {kUnspecified, kAssociated})},
      {"tiled RGB, alpha in the second extra sample",
       tiled(with(Spec(37, 21, 8, 5, PHOTOMETRIC_RGB), {kUnspecified, kUnassociated}))},
      {"8-bit RGB, unassociated alpha", with(Spec(23, 13, 8, 4, PHOTOMETRIC_RGB), {kUnassociated})},
      {"16-bit RGB, associated alpha", with(Spec(23, 13, 16, 4, PHOTOMETRIC_RGB), {kAssociated})},
      {"grey with alpha in planes of LZW strips", planes(with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated}))},
      // An extra sample of no given kind is a channel: opaque.
      {"grey with an extra sample of no kind", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnspecified})},
      {"RGB with two extra samples of no kind", with(Spec(23, 13, 16, 5, PHOTOMETRIC_RGB), {kUnspecified, kUnspecified})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".tif";
    ASSERT_TRUE(testtiffs::WriteTiff(file, c.spec));
    Document d = WithSkyBlue();
    Item box = Box(1, ItemKind::Picture, RectD{0, 0, double(c.spec.height), double(c.spec.width)},
                   Paint{kSkyBlue, 1.0});
    box.picture.file = file;
    d.AddItem(box, 1);
    outside::Raw expected;
    ASSERT_TRUE(outside::PillowOver(StraightPicture(c.spec), kSky[0], kSky[1], kSky[2], &expected));
    const Compared got = Compare(PageRGB(d, 1), expected);
    EXPECT_LE(got.largest, 1) << got.where << "; mean difference " << got.mean;
  }
}

}  // namespace
}  // namespace picture_transparency_test
