// The inks of CMYK pictures as the host reads them to draw them: CMYK TIFFs
// (8- and 16-bit, with or without an alpha sample) in one plane or one a
// sample, written with libtiff sample by sample, and a
// CMYK JPEG against ImageMagick's decoding of it; other pictures are not
// CMYK.  The host draws those inks through the system's profiles, as
// LittleCMS matches them (tests/host/picture_cmyk_composite_test.cpp).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "OutsidePictures.h"
#include "TestTiffs.h"
#include "hostapp/PictureFile.h"

namespace cmykinks {
namespace {

using namespace hostapp;

std::string Scratch(const std::string& name) { return ::testing::TempDir() + "cmyk_inks_" + name; }

TEST(CMYKInks, TIFFsInOnePlaneOrFourGiveTheirInks) {
  for (const UInt16 planar : {UInt16(PLANARCONFIG_CONTIG), UInt16(PLANARCONFIG_SEPARATE)}) {
    SCOPED_TRACE(planar == PLANARCONFIG_CONTIG ? "one plane" : "four planes");
    testtiffs::TiffSpec t;
    t.samples = 4;
    t.photometric = PHOTOMETRIC_SEPARATED;
    t.planar = planar;
    t.xres = t.yres = 150;
    const std::string path = Scratch("inks.tif");
    ASSERT_TRUE(testtiffs::WriteTiff(path, t));
    PictureSamples inks;
    ASSERT_TRUE(ReadCMYKSamples(path, &inks));
    EXPECT_EQ(inks.model, SampleModel::kCMYK);
    ASSERT_EQ(inks.width, t.width);
    ASSERT_EQ(inks.height, t.height);
    EXPECT_EQ(inks.xdpi, 150);
    ASSERT_EQ(inks.samples.size(), size_t(t.width) * t.height * 4);
    for (UInt32 y = 0; y < t.height; ++y)
      for (UInt32 x = 0; x < t.width; ++x)
        for (UInt32 s = 0; s < 4; ++s)
          ASSERT_EQ(inks.samples[(size_t(y) * t.width + x) * 4 + s], testtiffs::SampleAt(t, x, y, s))
              << x << "," << y << " ink " << s;
  }
}

// The inks of 16-bit CMYK, rounded to 8 bits, and of CMYK with an alpha
// sample (which the drawing leaves out: a picture's own channels are not
// its transparency), in one plane and in one a sample.
TEST(CMYKInks, SixteenBitInksAndInksWithAnAlphaSample) {
  const struct {
    const char* name;
    UInt16 samples, bits, planar;
    std::vector<UInt16> extra;
  } cases[] = {
      {"16-bit, one plane", 4, 16, PLANARCONFIG_CONTIG, {}},
      {"16-bit, four planes", 4, 16, PLANARCONFIG_SEPARATE, {}},
      {"with alpha, one plane", 5, 8, PLANARCONFIG_CONTIG, {EXTRASAMPLE_UNASSALPHA}},
      {"16-bit with alpha, five planes", 5, 16, PLANARCONFIG_SEPARATE, {EXTRASAMPLE_ASSOCALPHA}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testtiffs::TiffSpec t;
    t.photometric = PHOTOMETRIC_SEPARATED;
    t.samples = c.samples;
    t.bits = c.bits;
    t.planar = c.planar;
    t.extra = c.extra;
    const std::string path = Scratch("inks16.tif");
    ASSERT_TRUE(testtiffs::WriteTiff(path, t));
    PictureSamples inks;
    ASSERT_TRUE(ReadCMYKSamples(path, &inks));
    ASSERT_EQ(inks.samples.size(), size_t(t.width) * t.height * 4);
    for (UInt32 y = 0; y < t.height; ++y)
      for (UInt32 x = 0; x < t.width; ++x)
        for (UInt32 s = 0; s < 4; ++s) {
          const UInt32 v = testtiffs::SampleAt(t, x, y, s);
          const UInt32 want = c.bits == 16 ? (v + 128) / 257 : v;
          ASSERT_EQ(inks.samples[(size_t(y) * t.width + x) * 4 + s], want) << x << "," << y << " ink " << s;
        }
  }
}

TEST(CMYKInks, OtherPicturesAreNotCMYK) {
  struct Case {
    const char* name;
    UInt16 photometric, samples, bits;
    std::vector<UInt16> extra;
  };
  const Case cases[] = {
      {"RGB", PHOTOMETRIC_RGB, 3, 8, {}},
      {"grey", PHOTOMETRIC_MINISBLACK, 1, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testtiffs::TiffSpec t;
    t.photometric = c.photometric;
    t.samples = c.samples;
    t.bits = c.bits;
    t.extra = c.extra;
    const std::string path = Scratch("other.tif");
    ASSERT_TRUE(testtiffs::WriteTiff(path, t));
    PictureSamples inks;
    inks.width = 77;
    EXPECT_FALSE(ReadCMYKSamples(path, &inks));
    EXPECT_EQ(inks.width, 77u);  // left as it was
  }
  PictureSamples inks;
  EXPECT_FALSE(ReadCMYKSamples(std::string(KELVANE_TEST_DATA) + "/pictures/placement.jpg", &inks));
  EXPECT_FALSE(ReadCMYKSamples(std::string(KELVANE_TEST_DATA) + "/pictures/placement.png", &inks));
}

// A CMYK JPEG stores 255 minus each ink (as Adobe writes it); the host
// gives the inks, as ImageMagick decodes them.
TEST(CMYKInks, AJPEGGivesItsInksAsImageMagickDecodesThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string path = std::string(KELVANE_TEST_DATA) + "/pictures/cmyk.jpg";
  PictureSamples inks;
  ASSERT_TRUE(ReadCMYKSamples(path, &inks));
  outside::Raw raw;
  ASSERT_TRUE(outside::ImageMagick(path, "cmyk", &raw));
  ASSERT_EQ(inks.width, raw.width);
  ASSERT_EQ(inks.height, raw.height);
  ASSERT_EQ(inks.samples.size(), raw.bytes.size());
  int most = 0;
  for (size_t i = 0; i < raw.bytes.size(); ++i) most = std::max(most, std::abs(int(inks.samples[i]) - int(raw.bytes[i])));
  // Two decoders of one JPEG agree to within their rounding.
  EXPECT_LE(most, 2);
}

}  // namespace
}  // namespace cmykinks
