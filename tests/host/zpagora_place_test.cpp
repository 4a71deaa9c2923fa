// `zpagora composite --place` lays the composite over the boxes it was made
// from: the page drawn with the composite placed on it equals the page as
// the host draws the boxes themselves, inside the boxes, to the pixel.  The
// reference is the host's own drawing of the page (`zpagora render`), the
// area compared the boxes' bounds as the document states them; what is
// checked is how far the two pages differ and that no shift of the placed
// page by a pixel or two brings them closer.  Layouts as a user makes
// them: the example's boxes, one box alone, boxes at fractions of a point,
// a text box over a picture, grey, JPEG and PICT composites (a PICT of
// 144 dpi holds its pixels in its source rectangle), and the example's
// effects at 300 dpi (where only the place is compared: the effects change
// the boxes' pixels).  Boxes above the composited ones stay above the
// picture, which goes into the stacking just above the topmost of them; a
// second test reads that place in the document `--save` wrote.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "GatherAtTopmost.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/PictureFile.h"

namespace zpagora_place_test {

using namespace hostapp;

namespace {

using testsupport::ShellQuote;

constexpr double kPageDpi = 144;

struct Layout {
  const char* name;
  const char* boxes;  // as --boxes takes them
  double dpi;         // of the composite
  const char* type;   // --type
  const char* mode;   // --mode
  bool effects;       // the example's effects kept
  std::function<void(Document&)> change;
  double worstMean;   // the mean difference allowed inside the boxes (0..255)
  // Boxes lie between the composited ones in the stacking: the picture,
  // stacked just above the topmost composited box, lies over them, and the
  // page it must look like is the page with the composited boxes gathered
  // at the topmost one's place.
  bool between = false;
};

void PrintTo(const Layout& k, std::ostream* os) { *os << k.name; }

// The pixels of a page, 8-bit RGB.
struct Page {
  SInt32 width = 0, height = 0;
  std::vector<UInt8> rgb;
};

Page ReadPage(const std::string& path) {
  const PictureImage p = ReadPictureFile(path);
  Page page;
  page.width = SInt32(p.width);
  page.height = SInt32(p.height);
  page.rgb.resize(size_t(p.width) * p.height * 3);
  for (size_t i = 0; i < size_t(p.width) * p.height; ++i)
    for (int c = 0; c < 3; ++c) page.rgb[i * 3 + c] = p.rgba[i * 4 + c];
  return page;
}

// The mean of the largest channel difference between `placed` shifted by
// (dx, dy) and `drawn`, over the pixels of `inside`.
double MeanDifference(const Page& placed, const Page& drawn, const std::vector<std::pair<SInt32, SInt32>>& inside,
                      SInt32 dx, SInt32 dy) {
  double sum = 0;
  for (const auto& [x, y] : inside) {
    const SInt32 px = x - dx, py = y - dy;
    const UInt8* a = &placed.rgb[(size_t(py) * placed.width + px) * 3];
    const UInt8* b = &drawn.rgb[(size_t(y) * drawn.width + x) * 3];
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
    sum += worst;
  }
  return sum / double(inside.size());
}

std::vector<SInt32> BoxIds(const std::string& list) {
  std::vector<SInt32> ids;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    ids.push_back(SInt32(std::stol(list.substr(at, comma - at))));
    at = comma + 1;
  }
  return ids;
}

class ZpagoraRun : public ::testing::Test {
protected:
  hosttest::TempFolder folder;

  void Run(const std::string& arguments) {
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 TMPDIR=" + ShellQuote(folder.Path()) + " " +
                                ShellQuote(ZPAGORA_EXE) + " " + arguments + " 2>&1";
    int status = 0;
    const std::string out = testsupport::RunCapture(command, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  }
};

class ZpagoraPlace : public ZpagoraRun, public ::testing::WithParamInterface<Layout> {};

TEST_P(ZpagoraPlace, ThePlacedCompositeCoversItsBoxesToThePixel) {
  const Layout& k = GetParam();
  // The example, its pictures named by their whole paths, so that the
  // changed layout can live in a folder of its own.
  Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  for (auto& [id, item] : d.items) {
    if (!item.picture.file.empty() && item.picture.file.front() != '/')
      item.picture.file = std::string(EXAMPLES_DIR) + "/" + item.picture.file;
    if (!k.effects) {
      item.slugs.clear();
      item.slugs2.clear();
    }
  }
  if (k.change) k.change(d);
  const std::string layout = folder.Path() + "/layout.json";
  WriteDocument(d, layout);

  const std::string placed = folder.Path() + "/placed.png", drawn = folder.Path() + "/drawn.png";
  const std::string type = k.type;
  const std::string extension = type == "JPEG" ? "jpg" : type == "PICT" ? "pict" : "tif";
  ASSERT_NO_FATAL_FAILURE(Run("composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) +
                              " --boxes " + k.boxes + " --dpi " + std::to_string(int(k.dpi)) + " --mode " + k.mode +
                              " --type " + k.type + " --out " + ShellQuote(folder.Path() + "/composite." + extension) +
                              " --place --page-png " + ShellQuote(placed)));
  std::string expected = layout;
  if (k.between) {
    Document gathered = d;
    hosttest::GatherAtTopmost(gathered, BoxIds(k.boxes));
    expected = folder.Path() + "/gathered.json";
    WriteDocument(gathered, expected);
  }
  ASSERT_NO_FATAL_FAILURE(Run("render " + ShellQuote(expected) + " --page 1 --dpi " + std::to_string(int(kPageDpi)) +
                              " --out " + ShellQuote(drawn)));
  const Page a = ReadPage(placed), b = ReadPage(drawn);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);

  // The pixels inside the composited boxes' bounds, two pixels in from
  // their edges (where anti-aliasing may differ), and in grey the page is
  // compared in grey.
  const double s = kPageDpi / 72.0;
  std::vector<std::pair<SInt32, SInt32>> inside;
  std::vector<UInt8> seen(size_t(b.width) * b.height, 0);
  for (SInt32 id : BoxIds(k.boxes)) {
    const RectD r = d.VisualBounds(id);
    for (SInt32 y = SInt32(std::ceil(r.top * s)) + 2; y < SInt32(std::floor(r.bottom * s)) - 2; ++y)
      for (SInt32 x = SInt32(std::ceil(r.left * s)) + 2; x < SInt32(std::floor(r.right * s)) - 2; ++x)
        if (x >= 3 && y >= 3 && x < b.width - 3 && y < b.height - 3 && !seen[size_t(y) * b.width + x]) {
          seen[size_t(y) * b.width + x] = 1;
          inside.emplace_back(x, y);
        }
  }
  ASSERT_GT(inside.size(), 1000u);
  Page drawnInMode = b;
  if (std::string(k.mode) == "gray")
    for (size_t i = 0; i < drawnInMode.rgb.size(); i += 3) {
      const UInt8* p = &b.rgb[i];
      const UInt8 grey = UInt8(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
      std::fill_n(&drawnInMode.rgb[i], 3, grey);
    }

  const double here = MeanDifference(a, drawnInMode, inside, 0, 0);
  if (!k.effects) {
    EXPECT_LE(here, k.worstMean) << k.name;
  }
  for (SInt32 dy = -2; dy <= 2; ++dy) {
    for (SInt32 dx = -2; dx <= 2; ++dx) {
      if (dx == 0 && dy == 0) continue;
      EXPECT_LT(here, MeanDifference(a, drawnInMode, inside, dx, dy)) << k.name << ": shifted " << dx << ", " << dy;
    }
  }
}

// Moves every box by a fraction of a point.
void Fractions(Document& d) {
  for (auto& [id, item] : d.items) {
    item.bounds = RectD{item.bounds.top + 0.37, item.bounds.left + 0.61, item.bounds.bottom + 0.37,
                        item.bounds.right + 0.61};
  }
}

// The cream text box over the sky picture, clear of the text box and the
// rule that lie above it.
void TextOverPicture(Document& d) { d.FindItem(2)->bounds = RectD{110, 150, 204, 294}; }
// The cream text box over the sky picture, above it in the stacking; the
// text box and the rule, above both, cross it.
void CreamOverSky(Document& d) { d.FindItem(2)->bounds = RectD{120, 150, 270, 294}; }

const Layout kLayouts[] = {
    {"example", "1,2,5,6", 144, "TIFF", "rgb", false, nullptr, 1.5},
    {"box1", "1", 144, "TIFF", "rgb", false, nullptr, 0.5},
    {"turned", "6", 144, "TIFF", "rgb", false, nullptr, 2.5},
    {"fractions", "1,2,5,6", 144, "TIFF", "rgb", false, Fractions, 4},
    {"overlap", "1,2", 144, "TIFF", "rgb", false, TextOverPicture, 1.5},
    {"grey", "1,2,5,6", 144, "TIFF", "gray", false, nullptr, 2},
    {"jpeg", "1,2,5,6", 144, "JPEG", "rgb", false, nullptr, 6},
    {"pict", "1,2,5,6", 144, "PICT", "rgb", false, nullptr, 1.5},
    {"effects300", "1,2,5,6", 300, "TIFF", "rgb", true, nullptr, 0},
    // The picture goes just above the topmost composited box: the boxes the
    // page draws above it stay above the picture (the cream box over the
    // sky; the text box and the rule over the cream box), a box below stays
    // under it, and the boxes between two composited ones lie under it.
    {"boxAbove", "1", 144, "TIFF", "rgb", false, CreamOverSky, 1.5},
    {"boxesAbove", "1,2", 144, "TIFF", "rgb", false, CreamOverSky, 1.5},
    {"boxBelow", "2", 144, "TIFF", "rgb", false, CreamOverSky, 1.5},
    {"boxBetween", "1,5", 144, "TIFF", "rgb", false, CreamOverSky, 1.5, true},
};

// `--save` keeps the placed picture where the page was drawn with it:
// just above the topmost composited box (for a group the member that the
// page draws on top) in the saved spread's stacking, worked out by hand
// from the layout; and `zpagora render` of the saved document draws the
// page that `--page-png` wrote, to the pixel.
TEST_F(ZpagoraRun, TheSavedDocumentStacksThePictureJustAboveTheTopmostBox) {
  struct Case {
    const char* name;
    const char* boxes;
    std::vector<SInt32> stacking;  // the spread's items, bottom first
    std::vector<SInt32> members;   // of the group 7
    SInt32 reference;              // the box the picture goes just above
  };
  const Case cases[] = {
      {"a box under the cream box", "1", {1, 2, 3, 4, 5, 6, 7}, {5, 6}, 1},
      {"two boxes, others between", "1,5", {1, 2, 3, 4, 5, 6, 7}, {5, 6}, 5},
      {"a group apart, on top", "1,7", {5, 1, 2, 6, 3, 4, 7}, {6, 5}, 6},
      {"a group under a box", "7,2", {5, 6, 7, 1, 2, 3, 4}, {6, 5}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
    for (auto& [id, item] : d.items)
      if (!item.picture.file.empty() && item.picture.file.front() != '/')
        item.picture.file = std::string(EXAMPLES_DIR) + "/" + item.picture.file;
    CreamOverSky(d);
    d.spreads[0].items = k.stacking;
    d.FindItem(7)->members = k.members;
    const std::string layout = folder.Path() + "/layout.json", saved = folder.Path() + "/saved.json";
    const std::string placed = folder.Path() + "/placed.png", again = folder.Path() + "/again.png";
    WriteDocument(d, layout);
    ASSERT_NO_FATAL_FAILURE(Run("composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) +
                                " --boxes " + k.boxes + " --dpi 72 --out " +
                                ShellQuote(folder.Path() + "/composite.tif") + " --place --page-png " +
                                ShellQuote(placed) + " --save " + ShellQuote(saved)));
    const Document s = ReadDocument(saved);
    SInt32 picture = 0;
    for (const auto& [id, item] : s.items)
      if (d.FindItem(id) == nullptr) picture = id;
    ASSERT_NE(picture, 0);
    std::vector<SInt32> want = k.stacking;
    want.insert(std::find(want.begin(), want.end(), k.reference) + 1, picture);
    EXPECT_EQ(s.StackingOrder(1), want);
    ASSERT_NO_FATAL_FAILURE(Run("render " + ShellQuote(saved) + " --page 1 --dpi 144 --out " + ShellQuote(again)));
    const Page a = ReadPage(placed), b = ReadPage(again);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.rgb == b.rgb) << "the saved document draws another page";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZpagoraPlace, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zpagora_place_test
