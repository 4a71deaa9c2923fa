// One CMYK picture, one colour.  The same inks as an uncompressed TIFF and
// as a JPEG (tests/data/pictures/cmyk.{tif,jpg}, ImageMagick's separation of
// one RGB picture) are composited in RGB by the module: both go through the
// conversion the module gives CMYK pictures, the system's default CMYK
// profile (Ghostscript's default_cmyk.icc) to the composite's RGB profile
// (sRGB), perceptually, as that profile's header asks.  The outside
// reference is LittleCMS applying the same two profiles to each file
// (tificc, jpgicc); the host's drawing of either picture is judged against
// the same reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "../hostapp/OutsidePictures.h"
#include "HostTestSupport.h"
#include "hostapi/QZPublished.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace picture_cmyk_composite {
namespace {

using namespace hostapp;

std::string CmykTestPicture(const std::string& name) { return std::string(KELVANE_TEST_DATA) + "/pictures/" + name; }

// The profiles the system answers for CMYK and RGB.
const char* const kCMYKProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kRGBProfile = "/usr/share/color/icc/sRGB.icc";

// The picture: 48 x 32 pixels at 144 dpi, a pixel of the composite at 144
// dpi.  Its box is black, 40 x 30 points at (20, 20), the picture 4 and 3
// points (8 and 6 pixels) from the box's corner.
constexpr SInt32 kWidth = 48, kHeight = 32, kLeft = 8, kTop = 6;
constexpr double kDpi = 144;

// 8-bit RGB, rows top to bottom.
struct Rgb {
  SInt32 width = 0, height = 0;
  std::vector<double> v;
  const double* At(SInt32 x, SInt32 y) const { return &v[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Rgb FromRaw(const outside::Raw& raw) {
  Rgb out;
  out.width = SInt32(raw.width);
  out.height = SInt32(raw.height);
  for (UInt32 y = 0; y < raw.height; ++y)
    for (UInt32 x = 0; x < raw.width; ++x)
      for (UInt32 c = 0; c < 3; ++c) out.v.push_back(raw.At(x, y)[c]);
  return out;
}

// The host's drawing (bytes A R G B), over white.
Rgb FromHost(const PixelMap& map) {
  Rgb out;
  out.width = map.width;
  out.height = map.height;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = &map.bytes[size_t(y) * size_t(map.rowBytes) + size_t(x) * 4];
      for (int c = 1; c <= 3; ++c) out.v.push_back(p[c] * (p[0] / 255.0) + 255.0 * (1 - p[0] / 255.0));
    }
  return out;
}

// The picture's part of an image of its box: the box is found as the
// bounds of the pixels that are not near white (the canvas around it is
// white, its edges black).
bool PictureOf(const Rgb& image, Rgb* out) {
  SInt32 l = image.width, t = image.height;
  for (SInt32 y = 0; y < image.height; ++y)
    for (SInt32 x = 0; x < image.width; ++x) {
      const double* p = image.At(x, y);
      if (p[0] + p[1] + p[2] < 600) {
        l = std::min(l, x);
        t = std::min(t, y);
      }
    }
  if (l + kLeft + kWidth > image.width || t + kTop + kHeight > image.height) return false;
  out->width = kWidth;
  out->height = kHeight;
  out->v.clear();
  for (SInt32 y = 0; y < kHeight; ++y)
    for (SInt32 x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) out->v.push_back(image.At(l + kLeft + x, t + kTop + y)[c]);
  return true;
}

// Mean difference per sample, and the largest.
struct Difference {
  double mean = 1e9, most = 1e9;
};

Difference Compare(const Rgb& a, const Rgb& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.v.size() != b.v.size()) return d;
  double sum = 0, most = 0;
  for (size_t i = 0; i < a.v.size(); ++i) {
    const double e = std::fabs(a.v[i] - b.v[i]);
    sum += e;
    most = std::max(most, e);
  }
  d.mean = sum / double(a.v.size());
  d.most = most;
  return d;
}

std::ostream& operator<<(std::ostream& out, const Difference& d) {
  return out << "mean " << d.mean << ", most " << d.most;
}

class CmykPictures : public ::testing::Test {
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

  SInt16 Page(const std::string& picture) {
    Document d;
    d.pageWidth = 200;
    d.pageHeight = 150;
    Item item;
    item.id = 1;
    item.kind = ItemKind::Picture;
    item.bounds = RectD{20, 20, 50, 60};
    item.background = Paint{kColorBlack, 1.0};
    item.frame.width = 0;
    item.picture.file = picture;
    item.picture.offsetX = 4;
    item.picture.offsetY = 3;
    d.AddItem(item, 1);
    return host->AddDocument(d);
  }

  // The module's composite of the box in RGB, the picture's part of it.
  void Composite(SInt16 doc, Rgb* out) {
    const std::string path = folder.Path() + "/composite.tif";
    std::filesystem::remove(path);
    FSSpec spec;
    ASSERT_EQ(tbfiles::PathToSpec(path, &spec), fnfErr);
    constexpr UInt32 kTIFF = 0x46464954;  // "TIFF" as the module keeps it in memory
    const SInt32 box = 1;
    ASSERT_EQ(proc(&box, 1, doc, kTIFF, SInt32(kDpi), 4, &spec, nullptr), 0);
    outside::Raw raw;
    ASSERT_TRUE(outside::ImageMagick(path, "rgb", &raw));
    ASSERT_TRUE(PictureOf(FromRaw(raw), out));
  }

  // LittleCMS's conversion of the picture file with the system's profiles.
  void Reference(const std::string& picture, Rgb* out) {
    const bool jpeg = picture.size() > 4 && picture.substr(picture.size() - 4) == ".jpg";
    const std::string converted = folder.Path() + (jpeg ? "/reference.jpg" : "/reference.tif");
    std::filesystem::remove(converted);
    // tificc takes a TIFF's chromaticity tags for a profile of the file's
    // own unless told to keep to the one given (-n).
    const std::string command = std::string(jpeg ? "jpgicc -q100" : "tificc -n") + " -t0 -i" + kCMYKProfile + " -o" +
                                kRGBProfile + " " + outside::Quote(picture) + " " + outside::Quote(converted) +
                                " >/dev/null 2>&1";
    int status = 0;
    testsupport::RunCapture(command, &status);
    ASSERT_EQ(status, 0) << command;
    outside::Raw raw;
    ASSERT_TRUE(outside::ImageMagick(converted, "rgb", &raw));
    *out = FromRaw(raw);
    ASSERT_EQ(out->width, kWidth);
    ASSERT_EQ(out->height, kHeight);
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
  QZCompositeBoxesProc proc = nullptr;
};

TEST_F(CmykPictures, TiffAndJpegCompositeAsTheProfilesConvertThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tificc") && testsupport::HaveTool("jpgicc"), "liblcms2-utils");
  ASSERT_TRUE(std::filesystem::exists(kCMYKProfile) && std::filesystem::exists(kRGBProfile));
  Rgb composite[2], page[2], reference[2];
  const char* const files[2] = {"cmyk.tif", "cmyk.jpg"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i]);
    const std::string picture = CmykTestPicture(files[i]);
    const SInt16 doc = Page(picture);
    ASSERT_NO_FATAL_FAILURE(Composite(doc, &composite[i]));
    ASSERT_TRUE(PictureOf(FromHost(host->RenderItem(doc, 1, kDpi)), &page[i]));
    ASSERT_NO_FATAL_FAILURE(Reference(picture, &reference[i]));
    // The module matches with its own colour engine: within rounding of
    // LittleCMS but for a few of the most saturated inks.  The host matches
    // with LittleCMS itself.  A picture whose inks are turned into RGB by
    // the simple formulas (255 - ink) (255 - black) / 255 differs by about
    // 30 on average, by more than 100 at worst.
    const Difference module = Compare(composite[i], reference[i]);
    EXPECT_LE(module.mean, 0.5) << module;
    EXPECT_LE(module.most, 8) << module;
    const Difference drawn = Compare(page[i], reference[i]);
    EXPECT_LE(drawn.mean, 0.25) << drawn;
    EXPECT_LE(drawn.most, 2) << drawn;
  }
  // One picture, one colour: the two files differ by the JPEG's
  // compression alone (their references by 0.4 on average).
  const Difference formats = Compare(reference[0], reference[1]);
  const Difference composites = Compare(composite[0], composite[1]);
  EXPECT_LE(composites.mean, formats.mean + 0.5) << composites;
  const Difference drawings = Compare(page[0], page[1]);
  EXPECT_LE(drawings.mean, formats.mean + 0.5) << drawings;
}

}  // namespace
}  // namespace picture_cmyk_composite
