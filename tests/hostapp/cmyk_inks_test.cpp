// The inks of CMYK pictures as the host reads them to draw them: 8-bit CMYK
// TIFFs in one plane or four, written with libtiff sample by sample, and a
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

TEST(CMYKInks, OtherPicturesAreNotCMYK) {
  struct Case {
    const char* name;
    UInt16 photometric, samples, bits;
    std::vector<UInt16> extra;
  };
  const Case cases[] = {
      {"RGB", PHOTOMETRIC_RGB, 3, 8, {}},
      {"CMYK with an alpha sample", PHOTOMETRIC_SEPARATED, 5, 8, {EXTRASAMPLE_UNASSALPHA}},
      {"16-bit CMYK", PHOTOMETRIC_SEPARATED, 4, 16, {}},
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
