// A camera photograph in a box, end to end through zpagora: the composite of
// the box is the page's drawing of it, though the module reads the photo at
// the size the box shows it (the host averages its pixels to that size)
// and the page draws it from every pixel of the file; and a job decodes
// each picture once, whatever reads it (the picture's check, its screen
// picture, the content and the matte of its box, its shadow), as the
// host's count of decodings by file, written when zpagora ends, shows.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../hostapp/OutsidePictures.h"
#include "../hostapp/TestTiffs.h"
#include "HostTestSupport.h"
#include "RasterEPSForms.h"
#include "hostapp/DocumentFile.h"

namespace photo_box_composite {
namespace {

// Runs `zpagora ARGUMENTS` (leaks unchecked) with the host's counts of
// decodings written to `counts`; answers whether it ended well.
bool RunZPagora(const std::string& arguments, const std::string& counts, std::string* log) {
  int status = 0;
  *log = testsupport::RunCapture("ASAN_OPTIONS=detect_leaks=0 ZPAGORA_PICTURE_DECODINGS=" + outside::Quote(counts) +
                                     " '" + std::string(ZPAGORA_EXE) + "' " + arguments + " 2>&1",
                                 &status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The counts a run wrote, by path.
std::map<std::string, int> Counts(const std::string& file) {
  std::map<std::string, int> counts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) counts[line.substr(tab + 1)] = std::atoi(line.substr(0, tab).c_str());
  }
  return counts;
}

// The layout `base` with its box 1 showing `picture` at `scale`, turned by
// `angle` degrees, its bounds `bounds` when given.
std::string Layout(const std::string& base, const std::string& picture, double scale, double angle,
                   const hostapp::RectD* bounds = nullptr) {
  hostapp::Document d = hostapp::ReadDocument(base);
  for (auto& [id, item] : d.items)
    if (item.kind == hostapp::ItemKind::Picture && !item.picture.file.empty())
      item.picture.file = d.ResolvePicturePath(item.picture.file);
  hostapp::Item* item = d.FindItem(1);
  if (item == nullptr) return std::string();
  if (bounds != nullptr) item->bounds = *bounds;
  item->picture.file = picture;
  item->picture.scaleX = item->picture.scaleY = scale;
  item->picture.offsetX = item->picture.offsetY = 0;
  item->picture.angle = angle;
  const std::string layout = picture + ".json";
  hostapp::WriteDocument(d, layout);
  return layout;
}

// A photograph-like picture made by ImageMagick: smooth plasma of a fixed
// seed, `width` x `height` pixels at 300 dpi.
bool Photo(const std::string& path, int width, int height) {
  int status = 0;
  testsupport::RunCapture("convert -seed 11 -size " + std::to_string(width) + "x" + std::to_string(height) +
                              " plasma:navy-gold -blur 0x3 -density 300 -units PixelsPerInch -quality 92 " +
                              outside::Quote(path) + " 2>&1",
                          &status);
  return status == 0;
}

// A 1600 x 1200 photograph at 300 dpi shown at 30 % in a box of 216 x 288
// points without a background, composited at 72 dpi (the module reads it
// five times smaller each way, twice the pixels the box shows, and the
// engine reduces that): inside the box the composite is the page's drawing
// at 72 dpi, placed where it matches best within 24 pixels of the
// composite's corner.  The two resample the photo differently (the module
// its pixels averaged 5 x 5, then with the engine's filter; the page every
// pixel of the file with cairo's), so they agree within a level or two on
// the whole (mean difference at most 2) and every 8 x 8 block within 40
// levels on average (a shifted or wrongly sized picture differs by far
// more on this photo's structure).
TEST(PhotoBoxComposite, APhotoBoxCompositesAsThePageDrawsIt) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  hosttest::TempFolder folder;
  const std::string photo = folder.Path() + "/photo.jpg";
  ASSERT_TRUE(Photo(photo, 1600, 1200));
  const hostapp::RectD box{20, 20, 308, 236};
  const std::string layout =
      Layout(std::string(EXAMPLES_DIR) + "/formats/eps-rgb.json", photo, 0.3, 0, &box);
  ASSERT_FALSE(layout.empty());
  const std::string page = folder.Path() + "/page.png", tif = folder.Path() + "/composite.tif";
  const std::string counts = folder.Path() + "/counts.txt";
  std::string log;
  ASSERT_TRUE(RunZPagora("render " + outside::Quote(layout) + " --box 1 --dpi 72 --out " + outside::Quote(page),
                         counts, &log))
      << log;
  ASSERT_TRUE(RunZPagora("composite " + outside::Quote(layout) + " --bundle '" + KELVANE_BUNDLE +
                             "' --boxes 1 --dpi 72 --mode rgb --type TIFF --out " + outside::Quote(tif),
                         counts, &log))
      << log;
  EXPECT_EQ(Counts(counts)[photo], 1) << "the composite's decodings of the photo";
  outside::Raw drawn, composite;
  ASSERT_TRUE(outside::ImageMagick(page, "rgb", &drawn));
  ASSERT_TRUE(outside::ImageMagick(tif, "rgb", &composite));
  // The box's inside, two pixels in from its edges (where the two draw
  // the box's outline each its own way).
  ASSERT_GE(drawn.width, 216u);
  ASSERT_GE(drawn.height, 288u);
  const UInt32 x0 = (drawn.width - 216) / 2 + 2, y0 = (drawn.height - 288) / 2 + 2, w = 212, h = 284;
  double best = 1e9;
  UInt32 bx = 0, by = 0;
  for (UInt32 oy = 0; oy <= 24; ++oy)
    for (UInt32 ox = 0; ox <= 24; ++ox) {
      if (ox + w > composite.width || oy + h > composite.height) continue;
      double sum = 0;
      for (UInt32 y = 0; y < h; y += 4)
        for (UInt32 x = 0; x < w; x += 4)
          for (UInt32 c = 0; c < 3; ++c)
            sum += std::abs(int(composite.At(ox + x, oy + y)[c]) - int(drawn.At(x0 + x, y0 + y)[c]));
      if (sum < best) {
        best = sum;
        bx = ox;
        by = oy;
      }
    }
  ASSERT_LT(best, 1e9) << "the composite is smaller than the box";
  double total = 0, worst = 0;
  for (UInt32 y = 0; y + 8 <= h; y += 8)
    for (UInt32 x = 0; x + 8 <= w; x += 8) {
      double block = 0;
      for (UInt32 j = 0; j < 8; ++j)
        for (UInt32 i = 0; i < 8; ++i)
          for (UInt32 c = 0; c < 3; ++c)
            block += std::abs(int(composite.At(bx + x + i, by + y + j)[c]) - int(drawn.At(x0 + x + i, y0 + y + j)[c]));
      total += block;
      worst = std::max(worst, block / (8 * 8 * 3));
    }
  const double mean = total / ((w / 8) * (h / 8) * 8 * 8 * 3);
  EXPECT_LE(mean, 2.0) << "placed at " << bx << ", " << by;
  EXPECT_LE(worst, 40.0) << "placed at " << bx << ", " << by;
}

// Pictures of each kind in the example's sky box, which has no background
// and a shadow: a JPEG photograph turned 30 degrees, an LZW TIFF at 70 %,
// a PNG with transparency and a raster EPS (which the host draws once with
// Ghostscript to check it, and the module reads itself): each is decoded
// once in the job.
TEST(PhotoBoxComposite, AJobDecodesEachPictureOnce) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  hosttest::TempFolder folder;
  const std::string jpeg = folder.Path() + "/photo.jpg", png = folder.Path() + "/clear.png";
  const std::string tiff = folder.Path() + "/photo.tif", eps = folder.Path() + "/photo.eps";
  ASSERT_TRUE(Photo(jpeg, 800, 600));
  int status = 0;
  testsupport::RunCapture("convert -size 240x160 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel " +
                              outside::Quote(png) + " 2>&1",
                          &status);
  ASSERT_EQ(status, 0);
  testtiffs::TiffSpec t;
  t.width = 300;
  t.height = 200;
  t.compression = COMPRESSION_LZW;
  t.xres = 150;
  ASSERT_TRUE(testtiffs::WriteTiff(tiff, t));
  {
    std::ofstream out(eps, std::ios::binary);
    out << rasterepsforms::Text(rasterepsforms::Form{});
  }
  const struct {
    std::string picture;
    double scale, angle;
  } cases[] = {{jpeg, 0.3, 30}, {tiff, 0.7, 0}, {png, 1, 0}, {eps, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string layout =
        Layout(std::string(EXAMPLES_DIR) + "/poster.json", c.picture, c.scale, c.angle);
    ASSERT_FALSE(layout.empty());
    const std::string counts = c.picture + ".counts", tif = c.picture + ".composite.tif";
    std::string log;
    ASSERT_TRUE(RunZPagora("composite " + outside::Quote(layout) + " --bundle '" + KELVANE_BUNDLE +
                               "' --boxes 1 --dpi 72 --type TIFF --out " + outside::Quote(tif),
                           counts, &log))
        << log;
    EXPECT_EQ(Counts(counts)[c.picture], 1);
  }
}

}  // namespace
}  // namespace photo_box_composite
