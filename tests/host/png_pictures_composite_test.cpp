// PNG pictures in a box, end to end: zpagora has the module composite a
// picture box showing a 16-bit or an interlaced PNG (written by
// tests/hostapp/png_table.py) at the picture's own resolution and in its
// own colour mode, and the composite holds the samples the file stores
// (16 bits rounded to 8) as ImageMagick reads them at 16 bits, rounded
// here: not a picture made lighter, nor one whose interlaced passes are
// out of place.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "../hostapp/OutsidePictures.h"
#include "../hostapp/PNGTable.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"

namespace png_pictures_composite {
namespace {

class PNGPicturesComposite : public ::testing::Test {
 protected:
  // Runs zpagora composite over the layout; answers its exit status.
  int Composite(const std::string& layout, const std::string& arguments, std::string* output) {
    return hosttest::RunComposite(layout, arguments, output);
  }

  // A layout of one picture box showing `picture` at 100 %, the box the
  // picture's size in points (72 dpi: the file states no resolution).
  std::string Layout(const std::string& picture, UInt32 width, UInt32 height) {
    hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/formats/sct-rgb.json");
    hostapp::Item* item = d.FindItem(1);
    EXPECT_NE(item, nullptr);
    if (item == nullptr) return "";
    item->bounds = hostapp::RectD{20, 20, 20.0 + height, 20.0 + width};
    item->picture.file = picture;
    const std::string layout = picture + ".json";
    hostapp::WriteDocument(d, layout);
    return layout;
  }

  hosttest::TempFolder folder;
};

// The largest difference of one sample between the picture and the
// composite with the picture's top-left pixel at (ox, oy).
int LargestDifference(const outside::Raw& picture, const outside::Raw& composite, UInt32 ox, UInt32 oy) {
  if (ox + picture.width > composite.width || oy + picture.height > composite.height) return 1000;
  int largest = 0;
  for (UInt32 y = 0; y < picture.height; ++y)
    for (UInt32 x = 0; x < picture.width; ++x)
      for (UInt32 c = 0; c < picture.channels; ++c)
        largest = std::max(largest, std::abs(int(picture.At(x, y)[c]) - int(composite.At(ox + x, oy + y)[c])));
  return largest;
}

// An opaque 16-bit RGB picture, an interlaced 16-bit grey one and an
// interlaced 16-bit RGB one, each composited in its own mode: the
// composite holds every sample of the picture, to the level.
TEST_F(PNGPicturesComposite, SixteenBitAndInterlacedPicturesAreCompositedAsTheirFilesHoldThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("numpy"), "python3-numpy");
  const struct {
    const char* spec;
    const char* mode;
    const char* map;
  } cases[] = {
      {"rgb16,rgb,16,0,width=40+height=30", "rgb", "rgb"},
      {"grey16-interlaced,grey,16,1,width=40+height=30", "grey", "gray"},
      {"rgb16-interlaced,rgb,16,1,width=41+height=27", "rgb", "rgb"},
  };
  std::vector<std::string> specs;
  for (const auto& c : cases) specs.push_back(c.spec);
  std::string said;
  ASSERT_TRUE(pngtable::Write(folder.Path(), specs, &said)) << said;
  for (const auto& c : cases) {
    const std::string picture = folder.Path() + "/" + pngtable::Name(c.spec) + ".png";
    SCOPED_TRACE(picture);
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagickRounded(picture, c.map, &expected));
    const std::string layout = Layout(picture, expected.width, expected.height);
    const std::string tif = picture + ".composite.tif";
    std::string log;
    ASSERT_EQ(Composite(layout, std::string("--boxes 1 --dpi 72 --mode ") + c.mode + " --type TIFF --out " +
                                    outside::Quote(tif),
                        &log),
              0)
        << log;
    outside::Raw composite;
    ASSERT_TRUE(outside::ImageMagick(tif, c.map, &composite));
    ASSERT_EQ(composite.channels, expected.channels);
    // The picture lies within a few pixels of the composite's corner.
    int best = 1000;
    for (UInt32 oy = 0; oy <= 4; ++oy)
      for (UInt32 ox = 0; ox <= 4; ++ox) best = std::min(best, LargestDifference(expected, composite, ox, oy));
    EXPECT_EQ(best, 0) << "composite " << composite.width << " x " << composite.height;
  }
}

}  // namespace
}  // namespace png_pictures_composite
