// PNG pictures drawn as their files hold them: the host's picture reader
// over a table of PNG files (tests/hostapp/png_table.py: grey of 1 to 16
// bits, grey with alpha, RGB, RGBA, palettes of 1 to 8 bits with and
// without transparency, interlaced or not, with and without gamma, sRGB
// and ICC profile chunks), each judged sample by sample against an outside
// reading of the same file:
// - ImageMagick's samples read at 16 bits and rounded to 8 by hand (its
//   own reduction to 8 bits drops the fraction, where the host rounds);
//   exact for stored samples, within 1 level where a gamma is applied
//   (ImageMagick's arithmetic at 16 bits and the host's in double part at
//   the rounding);
// - PIL where ImageMagick does not honour what the file says: an ICC
//   profile beside a gamma chunk (ImageMagick applies the gamma, PIL and
//   the host the profile's stored values);
// - the script's own working by hand for a gamma that is neither sRGB's
//   nor linear light (ImageMagick takes every gamma from about 0.75 up as
//   linear light and the rest as sRGB; PIL applies no gamma), within 1
//   level.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OutsidePictures.h"
#include "PNGTable.h"
#include "TestDocs.h"
#include "hostapp/PictureFile.h"
#include "hostapp/Render.h"

namespace png_pictures_test {
namespace {

using hostapp::PictureError;
using hostapp::PictureImage;
using hostapp::ReadPictureFile;

// An ICC profile that is not sRGB's (Debian's icc-profiles-free).
const char* const kAdobeRGBProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

class PNGPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pngpictures-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
};

enum class Judge { kImageMagick, kPIL, kByHand };

// The picture as the host draws it, as samples.
outside::Raw Drawn(const PictureImage& img) {
  outside::Raw raw;
  raw.width = img.width;
  raw.height = img.height;
  raw.channels = 4;
  raw.bytes = img.rgba;
  return raw;
}

TEST_F(PNGPictures, DrawnWithTheSamplesTheirFilesHold) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("numpy"), "python3-numpy");
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("PIL"), "python3-pil");
  KELVANE_REQUIRE_TOOL(std::filesystem::exists(kAdobeRGBProfile), "icc-profiles-free");
  const std::string icc = std::string("iccp=") + kAdobeRGBProfile;
  const struct {
    std::string spec;
    Judge judge;
    int tolerance;
  } cases[] = {
      // Stored samples: grey.
      {"grey1,grey,1,0,-", Judge::kImageMagick, 0},
      {"grey2-interlaced,grey,2,1,-", Judge::kImageMagick, 0},
      {"grey4-transparent,grey,4,0,trns", Judge::kImageMagick, 0},
      {"grey8,grey,8,0,-", Judge::kImageMagick, 0},
      {"grey16,grey,16,0,-", Judge::kImageMagick, 0},
      {"grey16-interlaced-transparent,grey,16,1,trns", Judge::kImageMagick, 0},
      // Grey with alpha.
      {"greyalpha8,greyalpha,8,0,-", Judge::kImageMagick, 0},
      {"greyalpha8-interlaced,greyalpha,8,1,-", Judge::kImageMagick, 0},
      {"greyalpha16,greyalpha,16,0,-", Judge::kImageMagick, 0},
      {"greyalpha16-interlaced,greyalpha,16,1,-", Judge::kImageMagick, 0},
      // RGB and RGBA.
      {"rgb8-transparent,rgb,8,0,trns", Judge::kImageMagick, 0},
      {"rgb8-interlaced,rgb,8,1,-", Judge::kImageMagick, 0},
      {"rgb16,rgb,16,0,-", Judge::kImageMagick, 0},
      {"rgb16-interlaced-transparent,rgb,16,1,trns", Judge::kImageMagick, 0},
      {"rgba8,rgba,8,0,-", Judge::kImageMagick, 0},
      {"rgba8-interlaced,rgba,8,1,-", Judge::kImageMagick, 0},
      {"rgba16,rgba,16,0,-", Judge::kImageMagick, 0},
      {"rgba16-interlaced,rgba,16,1,-", Judge::kImageMagick, 0},
      // Interlaced pictures so small that passes are empty.
      {"rgba16-interlaced-3x2,rgba,16,1,width=3+height=2", Judge::kImageMagick, 0},
      {"greyalpha16-interlaced-1x1,greyalpha,16,1,width=1+height=1", Judge::kImageMagick, 0},
      {"rgb16-interlaced-9x1,rgb,16,1,width=9+height=1", Judge::kImageMagick, 0},
      // Palettes, with their transparency.
      {"palette1-transparent,palette,1,0,trns", Judge::kImageMagick, 0},
      {"palette2-interlaced-transparent,palette,2,1,trns", Judge::kImageMagick, 0},
      {"palette4-transparent,palette,4,0,trns", Judge::kImageMagick, 0},
      {"palette8,palette,8,0,-", Judge::kImageMagick, 0},
      {"palette8-interlaced-transparent,palette,8,1,trns", Judge::kImageMagick, 0},
      // Colour chunks that say the samples are sRGB's or a profile's.
      {"rgb16-gamma-srgb,rgb,16,0,gamma=0.45455", Judge::kImageMagick, 0},
      {"rgb16-srgb,rgb,16,0,srgb", Judge::kImageMagick, 0},
      {"rgb8-srgb-and-gamma1,rgb,8,0,srgb+gamma=1", Judge::kImageMagick, 0},
      {"rgb16-iccp,rgb,16,0," + icc, Judge::kImageMagick, 0},
      {"rgb8-iccp-and-gamma1,rgb,8,0,gamma=1+" + icc, Judge::kPIL, 0},
      // Linear light (gamma 1).
      {"rgb8-gamma1,rgb,8,0,gamma=1", Judge::kImageMagick, 1},
      {"grey8-gamma1,grey,8,0,gamma=1", Judge::kImageMagick, 1},
      {"palette8-transparent-gamma1,palette,8,0,trns+gamma=1", Judge::kImageMagick, 1},
      {"greyalpha16-gamma1,greyalpha,16,0,gamma=1", Judge::kImageMagick, 1},
      {"rgba16-interlaced-gamma1,rgba,16,1,gamma=1", Judge::kImageMagick, 1},
      // Other gammas.
      {"rgb8-gamma08,rgb,8,0,gamma=0.8", Judge::kByHand, 1},
      {"grey16-gamma035,grey,16,0,gamma=0.35", Judge::kByHand, 1},
  };
  std::vector<std::string> specs;
  for (const auto& c : cases) specs.push_back(c.spec);
  std::string said;
  ASSERT_TRUE(pngtable::Write(dir, specs, &said)) << said;
  for (const auto& c : cases) {
    const std::string name = pngtable::Name(c.spec);
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name + ".png";
    PictureImage img;
    try {
      img = ReadPictureFile(path);
    } catch (const PictureError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(img.format, "PNG");
    outside::Raw expected;
    switch (c.judge) {
      case Judge::kImageMagick: ASSERT_TRUE(outside::ImageMagickRounded(path, "rgba", &expected)); break;
      case Judge::kPIL: ASSERT_TRUE(outside::Pillow(path, "RGBA", &expected)); break;
      case Judge::kByHand: ASSERT_TRUE(pngtable::ByHand(dir, name, img.width, img.height, &expected)); break;
    }
    ASSERT_EQ(img.width, expected.width);
    ASSERT_EQ(img.height, expected.height);
    ASSERT_EQ(expected.channels, 4u);
    const outside::Raw drawn = Drawn(img);
    size_t differing = 0, first = 0;
    int largest = 0;
    for (size_t i = 0; i < drawn.bytes.size(); ++i) {
      const int d = std::abs(int(drawn.bytes[i]) - int(expected.bytes[i]));
      if (d > c.tolerance && differing++ == 0) first = i;
      largest = std::max(largest, d);
    }
    EXPECT_EQ(differing, 0u) << "largest difference " << largest << "; first at pixel " << first / 4 << " sample "
                             << first % 4 << ": " << int(drawn.bytes[first]) << " drawn, "
                             << int(expected.bytes[first]) << " expected";
  }
}

// The host's drawing of a picture box showing a 16-bit or an interlaced
// PNG at 100 %, at 72 dpi (a pixel a point, the file stating no
// resolution): every pixel is the picture's as ImageMagick reads the file
// (at 16 bits, rounded here), put over the white page by hand where the
// picture is transparent (within 1 level: the drawing composes
// premultiplied 8-bit samples).
TEST_F(PNGPictures, PictureBoxesDrawTheSamplesTheirFilesHold) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("numpy"), "python3-numpy");
  const std::vector<std::string> specs = {"rgb16,rgb,16,0,width=40+height=30",
                                          "greyalpha16-interlaced,greyalpha,16,1,width=40+height=30",
                                          "rgba16-interlaced,rgba,16,1,width=40+height=30"};
  std::string said;
  ASSERT_TRUE(pngtable::Write(dir, specs, &said)) << said;
  for (const std::string& spec : specs) {
    const std::string path = dir + "/" + pngtable::Name(spec) + ".png";
    SCOPED_TRACE(path);
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagickRounded(path, "rgba", &expected));
    ASSERT_EQ(expected.width, 40u);
    ASSERT_EQ(expected.height, 30u);
    hostapp::Document d = testdocs::Blank();
    hostapp::Item box = testdocs::Box(1, hostapp::ItemKind::Picture, hostapp::RectD{0, 0, 30, 40});
    box.picture.file = path;
    d.AddItem(box, 1);
    hostapp::Renderer renderer(d);
    const hostapp::PixelMap map = renderer.RenderItem(1, 1.0, hostapp::RenderOptions{});
    ASSERT_EQ(map.width, 40);
    ASSERT_EQ(map.height, 30);
    EXPECT_TRUE(renderer.PictureErrors().empty());
    size_t differing = 0;
    for (UInt32 y = 0; y < 30; ++y)
      for (UInt32 x = 0; x < 40; ++x) {
        const UInt8* p = expected.At(x, y);
        const UInt32 argb = map.ARGB(SInt32(x), SInt32(y));
        for (int c = 0; c < 3; ++c) {
          const double over = (p[c] * p[3] + 255.0 * (255 - p[3])) / 255.0;
          const int drawn = int((argb >> (16 - 8 * c)) & 0xFF);
          if (std::fabs(drawn - over) > 1.5) ++differing;
        }
      }
    EXPECT_EQ(differing, 0u);
  }
}

// A PNG header that claims a size beyond the host's limits (or libpng's)
// is refused as such before any pixel is made.
TEST_F(PNGPictures, ForgedSizesAreRefusedBeforeTheirPixelsAreMade) {
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("numpy"), "python3-numpy");
  const struct {
    const char* what;
    const char* size;
    const char* reason;
  } cases[] = {
      {"a side beyond the host's limit", "width=30001+height=1", "too large"},
      {"more pixels than the host draws", "width=20000+height=20000", "too large"},
      {"a side beyond libpng's limit", "width=2000000+height=1", "cannot read PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script writes the header as stated and image data for a picture
    // of one pixel; the file is refused before the data are looked at.
    const std::string spec = std::string("forged,rgba,16,0,") + c.size + "+forge";
    std::string said;
    ASSERT_TRUE(pngtable::Write(dir, {spec}, &said)) << said;
    try {
      (void)ReadPictureFile(dir + "/forged.png");
      ADD_FAILURE() << "a forged size was accepted";
    } catch (const PictureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace png_pictures_test
