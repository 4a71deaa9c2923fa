// Text drawn at the highest resolutions the command line accepts looks as
// it does at 300 dpi: a small area of a page rendered at 4800 dpi and
// reduced sixteen times by ImageMagick (a box filter: each pixel the mean
// of 16 x 16) matches the same area rendered at 300 dpi.  The cases cover
// fonts that cairo draws from FreeType and glyphs too large for FreeType,
// which are drawn from their outlines; colours, underlines and a rotated
// box come through both.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "common/OutsideTools.h"
#include "hostapp/Render.h"

// In a namespace of its own, without using-directives: the test programs
// are compiled in batches, and what one file makes visible the next sees.
namespace hostapp::text_resolution_test {

struct TextCase {
  const char* name;
  const char16_t* text;
  double size;       // points
  UInt16 face;       // bold 1, italic 2, underline 4
  SInt16 colour;     // a colour of the list
  double angle;      // the box's rotation, degrees
  RectD box;         // top, left, bottom, right (points)
  RectD area;        // what is compared (points): 1/3 of a point is a pixel at 300 dpi
};

// A page of one text box holding one run.
Document TextPage(const TextCase& c) {
  Document d = testdocs::Blank();
  d.pageWidth = 1200;
  d.pageHeight = 1300;
  Item box = testdocs::Box(1, ItemKind::Text, c.box, Paint{kColorWhite, 1.0});
  box.text.story = 1;
  box.angle = c.angle;
  d.AddItem(box, 1);
  Story s;
  s.id = 1;
  s.text = c.text;
  s.runs = {StyleRun{SInt32(s.text.size()), "DejaVu Sans", c.size, Paint{c.colour, 1.0}, c.face}};
  s.boxes = {1};
  d.stories.push_back(s);
  return d;
}

// The area of the page at `dpi`, opaque (white page under the box).
PixelMap RenderAt(const Document& d, const RectD& area, double dpi) {
  Renderer r(d);
  const SInt32 w = SInt32(std::lround(area.Width() * dpi / 72)), h = SInt32(std::lround(area.Height() * dpi / 72));
  return r.RenderArea(1, area, w, h, RenderOptions{});
}

// The map reduced `factor` times by ImageMagick's box filter, as R, G, B bytes.
bool ReduceWithImageMagick(const PixelMap& map, int factor, const std::string& png, std::vector<UInt8>* rgb) {
  if (!WritePNG(map, png)) return false;
  const SInt32 w = map.width / factor, h = map.height / factor;
  const std::string command = "convert '" + png + "' -alpha off -filter box -resize " + std::to_string(w) + "x" +
                              std::to_string(h) + "! -depth 8 rgb:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  rgb->resize(size_t(w) * size_t(h) * 3);
  const size_t n = std::fread(rgb->data(), 1, rgb->size(), pipe);
  const int status = pclose(pipe);
  std::remove(png.c_str());
  return status == 0 && n == rgb->size();
}

class TextResolution : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextResolution, At4800DpiReducedMatches300Dpi) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick's convert");
  const TextCase& c = GetParam();
  const Document d = TextPage(c);
  const PixelMap low = RenderAt(d, c.area, 300);
  const PixelMap high = RenderAt(d, c.area, 4800);
  ASSERT_EQ(high.width, low.width * 16);
  ASSERT_EQ(high.height, low.height * 16);
  std::vector<UInt8> reduced;
  ASSERT_TRUE(ReduceWithImageMagick(high, 16, ::testing::TempDir() + "text_" + c.name + ".png", &reduced));

  // Ink: how far each pixel is from the white paper, summed over the
  // channels; the reference must hold text and paper both.
  double inkLow = 0, inkHigh = 0, difference = 0;
  SInt32 textPixels = 0, paperPixels = 0;
  for (SInt32 y = 0; y < low.height; ++y) {
    for (SInt32 x = 0; x < low.width; ++x) {
      const UInt8* p = low.Pixel(x, y);
      const UInt8* q = &reduced[(size_t(y) * size_t(low.width) + size_t(x)) * 3];
      int darkest = 255;
      for (int k = 0; k < 3; ++k) {
        inkLow += 255 - p[k + 1];
        inkHigh += 255 - q[k];
        difference += std::abs(int(p[k + 1]) - int(q[k]));
        darkest = std::min(darkest, int(p[k + 1]));
      }
      textPixels += darkest < 64;
      paperPixels += darkest == 255;
    }
  }
  const double samples = double(low.width) * double(low.height) * 3;
  ASSERT_GT(textPixels, low.width * low.height / 50) << "the area shows no text at 300 dpi";
  ASSERT_GT(paperPixels, low.width * low.height / 50) << "the area shows no paper at 300 dpi";
  // Glyphs at 300 dpi sit on whole pixels and are antialiased by coverage;
  // reduced from 4800 dpi they sit within 1/16 of a pixel.  Edges differ a
  // little, the amount of ink hardly.
  EXPECT_NEAR(inkHigh / inkLow, 1.0, 0.02) << "ink at 4800 dpi against 300 dpi";
  EXPECT_LT(difference / samples, 4.0) << "mean difference per sample";
}

// Points of the areas compared were read off renderings of the boxes at
// 72 dpi: each crosses edges of the glyphs (or of the underline).
const TextCase kCases[] = {
    // 18-point type: 1200 pixels at 4800 dpi, drawn by cairo from the font.
    {"body", u"Sg", 18, 1, kColorBlack, 0, {0, 0, 24, 36}, {0, 0, 24, 36}},
    {"underlined_red", u"ag", 22, 4, testdocs::kRed, 0, {0, 0, 30, 36}, {0, 0, 30, 36}},
    {"rotated", u"Sg", 18, 1, kColorBlack, 30, {12, 12, 36, 48}, {0, 0, 48, 60}},
    // 1000-point type: 66667 pixels at 4800 dpi, more than FreeType makes,
    // drawn from the outlines.
    {"huge_edge", u"S", 1000, 1, kColorBlack, 0, {0, 0, 1200, 800}, {180, 330, 204, 354}},
    {"huge_underlined_red", u"S", 1000, 4, testdocs::kRed, 0, {0, 0, 1200, 800}, {920, 280, 956, 316}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextResolution, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });


}  // namespace hostapp::text_resolution_test
