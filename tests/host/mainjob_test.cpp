// The main job end to end: zpagora has the module composite the example
// poster's boxes, with the effects stored on them, into a TIFF that the
// libtiff tools judge, places it and saves the document; unusable box ids
// are skipped, and a list of only unusable ids writes nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/PictureFile.h"

using namespace hostapp;

namespace {

class MainJob : public ::testing::Test {
protected:
  // Runs zpagora composite with the arguments; answers its exit status.
  int Composite(const std::string& arguments, std::string* output = nullptr) {
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") +
                                EXAMPLES_DIR + "/../tests/lsan.supp' '" + ZPAGORA_EXE + "' composite '" +
                                EXAMPLES_DIR + "/poster.json' --bundle '" + KELVANE_BUNDLE + "' " + arguments +
                                " 2>&1";
    int status = 0;
    const std::string out = testsupport::RunCapture(command, &status);
    if (output != nullptr) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string File(const std::string& name) const { return folder.Path() + "/" + name; }

  hosttest::TempFolder folder;
};

// Whether the pixel is grey (equal components) and darker than `limit`.
bool DarkGrey(const PictureImage& p, UInt32 x, UInt32 y, int limit) {
  const UInt8* px = &p.rgba[(size_t(y) * p.width + x) * 4];
  return std::abs(int(px[0]) - int(px[1])) <= 2 && std::abs(int(px[1]) - int(px[2])) <= 2 && px[0] < limit;
}

TEST_F(MainJob, TheCompositeIsAValidTIFFWithTheStoredShadowAndIsPlacedInTheDocument) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffinfo"), "tiffinfo");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffcp"), "tiffcp");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffcmp"), "tiffcmp");
  const std::string tif = File("effects.tif"), saved = File("placed.json");
  std::string log;
  ASSERT_EQ(Composite("--boxes 1,2,5,6 --dpi 72 --mode rgb --type TIFF --out '" + tif + "' --place --save '" +
                          saved + "'",
                      &log),
            0)
      << log;

  // The canvas holds the boxes' area at 72 dpi (36..401.7 x 48..498.3 pt,
  // worked out from the document) with margins for the effects, at most
  // 25 pt on each side.
  const std::string info = testsupport::RunCapture("tiffinfo '" + tif + "'");
  unsigned width = 0, height = 0;
  const size_t at = info.find("Image Width: ");
  ASSERT_NE(at, std::string::npos) << info;
  ASSERT_EQ(std::sscanf(info.c_str() + at, "Image Width: %u Image Length: %u", &width, &height), 2);
  EXPECT_GE(width, 366u);
  EXPECT_LE(width, 366u + 50u);
  EXPECT_GE(height, 451u);
  EXPECT_LE(height, 451u + 50u);
  EXPECT_NE(info.find("Resolution: 72, 72 pixels/inch"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
  EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("RGB color"), std::string::npos) << info;

  // libtiff's own rewrite of the file holds the same image.
  const std::string copy = File("copy.tif");
  int status = 0;
  testsupport::RunCapture("tiffcp '" + tif + "' '" + copy + "'", &status);
  ASSERT_EQ(status, 0);
  testsupport::RunCapture("tiffcmp '" + tif + "' '" + copy + "'", &status);
  EXPECT_EQ(status, 0);

  // The sky picture's shadow: below its bottom frame, a band of dark grey
  // (the stored colour is black) where the plain page is white.
  const PictureImage p = ReadPictureFile(tif);
  bool shadow = false;
  for (UInt32 x = p.width / 5; x < p.width * 2 / 5 && !shadow; ++x) {
    for (UInt32 y = 1; y + 8 < p.height / 2 && !shadow; ++y) {
      const UInt8* frame = &p.rgba[(size_t(y) * p.width + x) * 4];
      const bool coloured = !(frame[0] == frame[1] && frame[1] == frame[2]) || frame[0] < 100;
      if (!coloured) continue;
      int band = 0;
      for (UInt32 d = 2; d <= 8; ++d) band += DarkGrey(p, x, y + d, 235) ? 1 : 0;
      shadow = band >= 4;
    }
  }
  EXPECT_TRUE(shadow);

  // The saved document holds a new picture box showing the file.
  const Document d = ReadDocument(saved);
  bool placed = false;
  for (const auto& [id, item] : d.items)
    if (item.kind == ItemKind::Picture && item.picture.file == tif) placed = true;
  EXPECT_TRUE(placed);
}

// The mean difference of the sky picture (200 x 150 px at 72 dpi, decoded by
// libtiff) from the composite at `dpi` placed with its top-left at (ox, oy),
// over the picture's inside (4 pt clear of the frame), sampled at the centre
// of every picture pixel.
double PictureDifference(const PictureImage& sky, const PictureImage& c, double dpi, UInt32 ox, UInt32 oy) {
  const double k = dpi / 72.0;
  double sum = 0;
  SInt64 n = 0;
  for (UInt32 y = 4; y + 4 < sky.height; ++y)
    for (UInt32 x = 4; x + 4 < sky.width; ++x) {
      const UInt32 cx = ox + UInt32((x + 0.5) * k), cy = oy + UInt32((y + 0.5) * k);
      if (cx >= c.width || cy >= c.height) return 1e9;
      const UInt8* a = &sky.rgba[(size_t(y) * sky.width + x) * 4];
      const UInt8* b = &c.rgba[(size_t(cy) * c.width + cx) * 4];
      for (int i = 0; i < 3; ++i) sum += std::abs(int(a[i]) - int(b[i]));
      n += 3;
    }
  return sum / double(n);
}

TEST_F(MainJob, ThePictureOfABoxIsInTheCompositeAtEveryResolution) {
  // The sky picture lies in the composite at its place, inside its frame, at
  // 72 dpi alone and at 144 dpi (where a point is more than a pixel) beside
  // a second box (which makes the canvas wider than the picture's box).
  const PictureImage sky = ReadPictureFile(std::string(EXAMPLES_DIR) + "/sky.tif");
  ASSERT_EQ(sky.width, 200u);
  ASSERT_EQ(sky.height, 150u);
  const struct {
    const char* boxes;
    double dpi;
  } cases[] = {{"1", 72}, {"1,2", 144}};
  for (const auto& c : cases) {
    const std::string tif = File("picture.tif");
    std::string log;
    ASSERT_EQ(Composite(std::string("--boxes ") + c.boxes + " --dpi " + std::to_string(int(c.dpi)) +
                            " --mode rgb --type TIFF --out '" + tif + "'",
                        &log),
              0)
        << log;
    const PictureImage image = ReadPictureFile(tif);
    // Box 1 is the top-left box of each set: its picture starts within the
    // margins of the canvas, at most 30 pt from the top-left corner.
    double best = 1e9;
    const UInt32 reach = UInt32(30 * c.dpi / 72.0);
    for (UInt32 oy = 0; oy <= reach; ++oy)
      for (UInt32 ox = 0; ox <= reach; ++ox) best = std::min(best, PictureDifference(sky, image, c.dpi, ox, oy));
    EXPECT_LT(best, 3.0) << c.boxes << " at " << c.dpi << " dpi";
  }
}

TEST_F(MainJob, ALayeredTIFFCarriesOneLayerPerBox) {
  // Boxes 1 (the framed sky, 200 x 150 pt at (36, 48)) and 5 (the sun's
  // oval, 120 x 120 pt at (60, 360)) as a layered TIFF at 72 dpi: ImageMagick
  // reads the composite and one layer per box from tag 37724; the sun's
  // layer is its box with a pixel of margin on each side, placed 24 pt right
  // of and 312 pt below the sky's.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "identify");
  const std::string tif = File("layers.tif");
  std::string log;
  ASSERT_EQ(Composite("--boxes 1,5 --dpi 72 --mode rgb --type TIF2 --out '" + tif + "'", &log), 0) << log;
  const std::string listing = testsupport::RunCapture("identify -format '%w %h %X %Y\\n' '" + tif + "'");
  struct Frame {
    int w, h, x, y;
  };
  std::vector<Frame> frames;
  std::istringstream in(listing);
  Frame f{};
  while (in >> f.w >> f.h >> f.x >> f.y) frames.push_back(f);
  ASSERT_EQ(frames.size(), 3u) << listing;
  const Frame& sky = frames[1];
  const Frame& sun = frames[2];
  EXPECT_EQ(sun.w, 122);
  EXPECT_EQ(sun.h, 122);
  EXPECT_EQ(sun.x - sky.x, 24) << listing;
  EXPECT_EQ(sun.y - sky.y, 312) << listing;
  // The composite covers both boxes.
  EXPECT_GE(frames[0].w, 200);
  EXPECT_GE(frames[0].h, 432);
}

TEST_F(MainJob, UnusableIdsAreSkippedAndOnlyUnusableIdsWriteNothing) {
  const std::string good = File("good.tif"), none = File("none.tif");
  std::string log;
  EXPECT_EQ(Composite("--boxes 99999,1 --dpi 36 --out '" + good + "'", &log), 0) << log;
  EXPECT_TRUE(std::filesystem::exists(good));
  EXPECT_NE(Composite("--boxes 99999,99998 --dpi 36 --out '" + none + "'", &log), 0) << log;
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace

namespace {

TEST_F(MainJob, ACMYKPICTIsRefusedWithTheReason) {
  const std::string pict = File("cmyk.pict");
  std::string log;
  EXPECT_NE(Composite("--boxes 1 --dpi 36 --mode cmyk --type PICT --out '" + pict + "'", &log), 0) << log;
  EXPECT_NE(log.find("PICT"), std::string::npos) << log;
  EXPECT_NE(log.find("CMYK"), std::string::npos) << log;
  EXPECT_EQ(log.find("no image was written"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(pict));
  // Grey is one of the two a PICT holds.
  const std::string grey = File("grey.pict");
  EXPECT_EQ(Composite("--boxes 1 --dpi 36 --mode grey --type PICT --out '" + grey + "'", &log), 0) << log;
  EXPECT_TRUE(std::filesystem::exists(grey));
}

}  // namespace
