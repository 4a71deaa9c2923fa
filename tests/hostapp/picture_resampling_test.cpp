// The host's resampling of pictures judged against numpy
// (tests/hostapp/mitchell_reference.py): pictures neither turned nor skewed
// (enlarged, reduced, flipped, mirrored, turned by a right angle, with
// transparency) pixel for pixel against the Mitchell cubic, turned and
// skewed pictures by their differences from the cubic's product of the two
// axes' weights, and the ink of line art and grey pictures with the filter
// the module takes for it (the nearest pixel or bilinear without a
// background, the cubic over one).

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "TestTiffs.h"
#include "common/OutsideTools.h"
#include "hostapp/Render.h"

namespace picture_resampling_test {

using namespace hostapp;
using namespace testdocs;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string TempPath(const std::string& name) {
  return "/tmp/hostapp_resampling_" + std::to_string(getpid()) + "_" + name;
}

std::string Script() { return std::string(EXAMPLES_DIR) + "/../tests/hostapp/mitchell_reference.py"; }

bool HaveNumpy() {
  const std::string py = testsupport::SystemPython();
  if (py.empty()) return false;
  int status = 0;
  testsupport::RunCapture(py + " -c 'import numpy, PIL' 2>/dev/null", &status);
  return status == 0;
}

// A picture of w x h pixels at 72 dpi whose samples follow testtiffs'
// SampleAt (noise): RGB, RGB with unassociated alpha, 1-bit or 8-bit grey.
enum class Kind { kRGB, kRGBA, kLineArt, kGrey };
std::string WritePicture(const std::string& name, Kind kind, UInt32 w, UInt32 h) {
  testtiffs::TiffSpec spec;
  switch (kind) {
    case Kind::kRGB:
      spec = testtiffs::Spec(w, h, 8, 3, PHOTOMETRIC_RGB);
      break;
    case Kind::kRGBA:
      spec = testtiffs::Spec(w, h, 8, 4, PHOTOMETRIC_RGB);
      spec.extra = {EXTRASAMPLE_UNASSALPHA};
      break;
    case Kind::kLineArt:
      spec = testtiffs::Spec(w, h, 1, 1, PHOTOMETRIC_MINISBLACK);
      break;
    case Kind::kGrey:
      spec = testtiffs::Spec(w, h, 8, 1, PHOTOMETRIC_MINISBLACK);
      break;
  }
  spec.xres = spec.yres = 72;
  const std::string path = TempPath(name);
  return testtiffs::WriteTiff(path, spec) ? path : "";
}

// The reference's w x h pixels (premultiplied R, G, B, A), or nothing when
// it could not be had.
std::vector<UInt8> Reference(const std::string& kind, const std::string& picture, SInt32 w, SInt32 h,
                             const std::vector<double>& numbers, bool turned = false) {
  const std::string out = TempPath("reference.raw");
  std::ostringstream cmd;
  cmd.precision(17);
  cmd << testsupport::SystemPython() << " " << testsupport::ShellQuote(Script()) << " " << kind << " "
      << testsupport::ShellQuote(picture) << " " << testsupport::ShellQuote(out) << " " << w << " " << h;
  for (double v : numbers) cmd << " " << v;
  if (turned) cmd << " turned";
  int status = 0;
  testsupport::RunCapture(cmd.str() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << cmd.str();
  std::ifstream in(out, std::ios::binary);
  std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  if (bytes.size() != size_t(w) * size_t(h) * 4) return {};
  return bytes;
}

// A drawn pixel's R, G, B and A, premultiplied as the reference has them.
std::array<int, 4> Premultiplied(const PixelMap& map, SInt32 x, SInt32 y) {
  const UInt8* p = map.Pixel(x, y);
  const int a = p[0];
  return {(p[1] * a + 127) / 255, (p[2] * a + 127) / 255, (p[3] * a + 127) / 255, a};
}

// A picture box at (0, 0) of `box` points holding `file`, alone on a page.
Document OneBox(const std::string& file, double width, double height) {
  Document d = Blank();
  Item box = Box(1, ItemKind::Picture, RectD{0, 0, height, width});
  box.picture.file = file;
  d.AddItem(box, 1);
  return d;
}

// The differences of the drawn pixels whose squares lie wholly inside the
// parallelogram of the picture from the reference: the largest and the
// mean per sample, and how many pixels.
struct Differences {
  int largest = 0;
  double mean = 0;
  int pixels = 0;
  std::string where;
};

// `inside(x, y)` tells whether a point of the rendering lies in the
// picture.
template <typename Inside>
Differences Compare(const PixelMap& map, const std::vector<UInt8>& expected, Inside inside, bool premultiplied = true,
                    int samples = 4) {
  Differences d;
  double total = 0;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      if (!(inside(x, y) && inside(x + 1, y) && inside(x, y + 1) && inside(x + 1, y + 1))) continue;
      ++d.pixels;
      const UInt8* p = map.Pixel(x, y);
      const std::array<int, 4> drawn =
          premultiplied ? Premultiplied(map, x, y) : std::array<int, 4>{p[1], p[2], p[3], p[0]};
      const UInt8* e = &expected[(size_t(y) * size_t(map.width) + size_t(x)) * 4];
      for (int c = 0; c < samples; ++c) {
        const int diff = std::abs(drawn[size_t(c)] - int(e[c]));
        total += diff;
        if (diff > d.largest) {
          d.largest = diff;
          d.where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") sample " + std::to_string(c) +
                    ": drawn " + std::to_string(drawn[size_t(c)]) + ", numpy " + std::to_string(e[c]);
        }
      }
    }
  if (d.pixels > 0) d.mean = total / (double(d.pixels) * samples);
  return d;
}

}  // namespace

// Pictures neither turned nor skewed, at 72 dpi drawn at 72 or 144 dpi:
// every pixel inside the picture is the two-pass cubic resampling within a
// level (premultiplied, so a picture with transparency weighs its colours
// by their opacity).
TEST(PictureResampling, AxisAlignedPicturesAreTheCubicResampling) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "the system's Python with numpy and PIL");
  const UInt32 kW = 61, kH = 47;
  const std::string rgb = WritePicture("noise.tif", Kind::kRGB, kW, kH);
  const std::string rgba = WritePicture("noise-alpha.tif", Kind::kRGBA, kW, kH);
  ASSERT_FALSE(rgb.empty());
  ASSERT_FALSE(rgba.empty());
  const struct {
    const char* name;
    double scaleX, scaleY, offsetX, offsetY;
    bool turned;  // by 90 degrees, counter-clockwise
    bool flipH, flipV;
    double k;  // pixels a point
    bool alpha;
  } cases[] = {
      {"enlarged to 250 %", 2.5, 2.5, 0.3, 0.7, false, false, false, 1, false},
      {"reduced to 40 %", 0.4, 0.4, 1.2, 2.6, false, false, false, 1, false},
      {"enlarged across, reduced down", 1.7, 0.45, 0.5, 0.25, false, false, false, 1, false},
      {"in a box flipped across, 160 %", 1.6, 1.6, 2, 3, false, true, false, 1, false},
      {"in a box flipped down, 55 %", 0.55, 0.55, 4.5, 1.5, false, false, true, 1, false},
      {"mirrored by its own scale, 80 %", -0.8, 0.8, 61 * 0.8 + 1.5, 2, false, false, false, 1, false},
      {"turned by a right angle, 60 %", 0.6, 0.6, 3, 61 * 0.6 + 2, true, false, false, 1, false},
      {"at 144 dpi, 70 %", 0.7, 0.7, 1.1, 0.9, false, false, false, 2, false},
      {"with transparency, 180 %", 1.8, 1.8, 0.6, 0.2, false, false, false, 1, true},
      {"with transparency, 45 %", 0.45, 0.45, 0.6, 0.2, false, false, false, 1, true},
  };
  const double boxW = 170, boxH = 130;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.alpha ? rgba : rgb;
    Document d = OneBox(file, boxW, boxH);
    Item& box = *d.FindItem(1);
    box.flipH = c.flipH;
    box.flipV = c.flipV;
    box.picture.scaleX = c.scaleX;
    box.picture.scaleY = c.scaleY;
    box.picture.offsetX = c.offsetX;
    box.picture.offsetY = c.offsetY;
    box.picture.angle = c.turned ? 90 : 0;
    Renderer r(d);
    RenderOptions options;
    options.whiteBackground = false;
    options.threads = 3;
    const SInt32 w = SInt32(boxW * c.k), h = SInt32(boxH * c.k);
    const PixelMap map = r.RenderArea(1, RectD{0, 0, boxH, boxW}, w, h, options);
    ASSERT_TRUE(r.PictureErrors().empty());
    // Where the picture's pixels lie along the rendering's axes: pixel i
    // at [X0 + LX i, X0 + LX (i + 1)).  Unturned, a picture point (u, v)
    // lies at (offsetX + scaleX u, offsetY + scaleY v) points, mirrored
    // about the box's centre by its flips; turned by a right angle
    // counter-clockwise, at (offsetX + scaleY v, offsetY - scaleX u).
    double x0 = c.k * c.offsetX, lx = c.k * (c.turned ? c.scaleY : c.scaleX);
    double y0 = c.k * c.offsetY, ly = c.k * (c.turned ? -c.scaleX : c.scaleY);
    if (c.flipH) {
      x0 = c.k * boxW - x0;
      lx = -lx;
    }
    if (c.flipV) {
      y0 = c.k * boxH - y0;
      ly = -ly;
    }
    const std::vector<UInt8> expected = Reference("aligned", file, w, h, {x0, lx, y0, ly}, c.turned);
    ASSERT_FALSE(expected.empty());
    const double across = c.turned ? kH : kW, down = c.turned ? kW : kH;
    const auto inside = [&](double x, double y) {
      const double i = (x - x0) / lx, j = (y - y0) / ly;
      return i >= 0 && i <= across && j >= 0 && j <= down;
    };
    const Differences diff = Compare(map, expected, inside);
    EXPECT_GT(diff.pixels, 300);
    EXPECT_LE(diff.largest, 1) << diff.where;
  }
  std::remove(rgb.c_str());
  std::remove(rgba.c_str());
}

// Turned and skewed pictures: the product of the cubic's weights along the
// picture's two axes at each pixel.  Enlarged or reduced to a quarter, the
// host weighs as numpy does, within a level; reduced further, it first
// averages blocks of the picture, which leaves the pixels of a picture of
// noise (the hardest case) within a few levels of the full filter's, about
// a level apart on the whole.
TEST(PictureResampling, TurnedPicturesAreTheCubicOfTheirOwnAxes) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "the system's Python with numpy and PIL");
  const std::string small = WritePicture("turned-small.tif", Kind::kRGB, 41, 29);
  const std::string large = WritePicture("turned-large.tif", Kind::kRGB, 181, 143);
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());
  const struct {
    const char* name;
    bool large;
    double scale, angle, skew;
    double offsetX, offsetY;
    int largest;    // levels
    double mean;    // levels, per sample
  } cases[] = {
      {"turned 30 degrees, enlarged to 180 %", false, 1.8, 30, 0, 30, 40, 1, 0.05},
      {"turned -20 and skewed 15 degrees, 130 %", false, 1.3, -20, 15, 20, 30, 1, 0.05},
      {"turned 15 degrees, 70 %", true, 0.7, 15, 0, 10, 40, 1, 0.05},
      {"turned -25 and skewed 10 degrees, reduced to 35 %", true, 0.35, -25, 10, 20, 30, 1, 0.05},
      {"turned 45 degrees, reduced to 15 %", true, 0.15, 45, 0, 40, 10, 8, 1.2},
      {"skewed 20 degrees, reduced to 10 %", true, 0.1, 0, 20, 30, 20, 8, 1.2},
  };
  const double boxW = 140, boxH = 110;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.large ? large : small;
    const double pw = c.large ? 181 : 41, ph = c.large ? 143 : 29;
    Document d = OneBox(file, boxW, boxH);
    Item& box = *d.FindItem(1);
    box.picture.scaleX = box.picture.scaleY = c.scale;
    box.picture.angle = c.angle;
    box.picture.skew = c.skew;
    box.picture.offsetX = c.offsetX;
    box.picture.offsetY = c.offsetY;
    Renderer r(d);
    RenderOptions options;
    options.whiteBackground = false;
    options.threads = 2;
    const SInt32 w = SInt32(boxW), h = SInt32(boxH);
    const PixelMap map = r.RenderArea(1, RectD{0, 0, boxH, boxW}, w, h, options);
    ASSERT_TRUE(r.PictureErrors().empty());
    // A picture point (u, v) at 72 dpi, scaled, skewed (its top leant
    // right by tan(skew)) and turned counter-clockwise on a page whose y
    // axis points down, lies at offset + F (u, v).
    const double t = std::tan(c.skew * kPi / 180), cs = std::cos(c.angle * kPi / 180),
                 sn = std::sin(c.angle * kPi / 180);
    const double fa = cs * c.scale, fb = -sn * c.scale;                          // F (1, 0)
    const double fc = cs * (-t * c.scale) + sn * c.scale, fd = -sn * (-t * c.scale) + cs * c.scale;  // F (0, 1)
    const double det = fa * fd - fb * fc;
    const double ia = fd / det, ib = -fb / det, ic = -fc / det, id = fa / det;
    const double itx = -(ia * c.offsetX + ic * c.offsetY), ity = -(ib * c.offsetX + id * c.offsetY);
    const std::vector<UInt8> expected = Reference("general", file, w, h, {ia, ib, ic, id, itx, ity});
    ASSERT_FALSE(expected.empty());
    const auto inside = [&](double x, double y) {
      const double u = ia * x + ic * y + itx, v = ib * x + id * y + ity;
      return u >= 0 && u <= pw && v >= 0 && v <= ph;
    };
    const Differences diff = Compare(map, expected, inside);
    EXPECT_GT(diff.pixels, 80);
    EXPECT_LE(diff.largest, c.largest) << diff.where;
    EXPECT_LE(diff.mean, c.mean) << "over " << diff.pixels << " pixels";
  }
  std::remove(small.c_str());
  std::remove(large.c_str());
}

// The ink of line art and of a grey picture, black, at 250 % on white: in
// a box without a background (what lies beneath shows through the light
// parts) line art is the ink of the picture pixel under each pixel's
// centre and a grey picture's ink is bilinear; over a box's background
// both are the cubic's.
TEST(PictureResampling, InkIsTakenAsTheModuleTakesIt) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "the system's Python with numpy and PIL");
  const std::string lineArt = WritePicture("lineart.tif", Kind::kLineArt, 37, 23);
  const std::string grey = WritePicture("grey.tif", Kind::kGrey, 37, 23);
  ASSERT_FALSE(lineArt.empty());
  ASSERT_FALSE(grey.empty());
  const struct {
    const char* name;
    bool lineArt, background;
    const char* reference;
    int largest;
  } cases[] = {
      {"line art without a background", true, false, "nearest", 0},
      {"line art over a background", true, true, "aligned", 1},
      {"grey without a background", false, false, "bilinear", 1},
      {"grey over a background", false, true, "aligned", 1},
  };
  const double scale = 2.5, offsetX = 0.4, offsetY = 1.3, boxW = 100, boxH = 64;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.lineArt ? lineArt : grey;
    Document d = OneBox(file, boxW, boxH);
    Item& box = *d.FindItem(1);
    box.picture.imageKind = c.lineArt ? 1 : 2;
    box.picture.scaleX = box.picture.scaleY = scale;
    box.picture.offsetX = offsetX;
    box.picture.offsetY = offsetY;
    if (c.background) box.background = Paint{kColorWhite, 1.0};
    Renderer r(d);
    RenderOptions options;
    options.threads = 1;
    const SInt32 w = SInt32(boxW), h = SInt32(boxH);
    const PixelMap map = r.RenderArea(1, RectD{0, 0, boxH, boxW}, w, h, options);
    ASSERT_TRUE(r.PictureErrors().empty());
    const std::string kind = c.reference;
    const std::vector<UInt8> expected =
        kind == "aligned" ? Reference(kind, file, w, h, {offsetX, scale, offsetY, scale})
                          : Reference(kind, file, w, h, {1 / scale, 0, 0, 1 / scale, -offsetX / scale, -offsetY / scale});
    ASSERT_FALSE(expected.empty());
    const auto inside = [&](double x, double y) {
      const double u = (x - offsetX) / scale, v = (y - offsetY) / scale;
      return u >= 0 && u <= 37 && v >= 0 && v <= 23;
    };
    // On white, black ink shows the picture's greys: judged by R, G and B.
    const Differences diff = Compare(map, expected, inside, false, 3);
    EXPECT_GT(diff.pixels, 2000);
    EXPECT_LE(diff.largest, c.largest) << diff.where;
  }
  std::remove(lineArt.c_str());
  std::remove(grey.c_str());
}

}  // namespace picture_resampling_test
