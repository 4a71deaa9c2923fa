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
#include "hostapp/Render.h"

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
// (dx, dy) and `drawn`, over the pixels of `inside`.  Flat loops over the
// bytes: the tests are compiled without optimisation, and this runs for
// every shift.
double MeanDifference(const Page& placed, const Page& drawn, const std::vector<std::pair<SInt32, SInt32>>& inside,
                      SInt32 dx, SInt32 dy) {
  const UInt8* pa = placed.rgb.data();
  const UInt8* pb = drawn.rgb.data();
  const std::pair<SInt32, SInt32>* at = inside.data();
  const size_t count = inside.size();
  SInt64 sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const SInt32 x = at[i].first, y = at[i].second;
    const UInt8* a = pa + (size_t(y - dy) * size_t(placed.width) + size_t(x - dx)) * 3;
    const UInt8* b = pb + (size_t(y) * size_t(drawn.width) + size_t(x)) * 3;
    int worst = a[0] > b[0] ? a[0] - b[0] : b[0] - a[0];
    const int g = a[1] > b[1] ? a[1] - b[1] : b[1] - a[1];
    const int bl = a[2] > b[2] ? a[2] - b[2] : b[2] - a[2];
    if (g > worst) worst = g;
    if (bl > worst) worst = bl;
    sum += worst;
  }
  return double(sum) / double(count);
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

// ---- placed where the module lays the image out ----
//
// The picture lies where the module's canvas puts the boxes, whatever the
// image looks like: pale boxes, turned boxes, a shadow thrown far to one
// side (a margin uneven), a box off the page's corner (the picture cut at
// the pasteboard and offset), a group, a picture with transparency, boxes
// of a master page.  The reference is the host's own drawing of the layout
// (`zpagora render`); what is compared is the composited boxes' own pixels
// (where the page drawn with them differs from the page drawn without
// them, two pixels in from every edge, so that the effects round the boxes
// stay out): the placed page read at no shift must match them better than
// at any other shift within 20 pixels, and, where the boxes' effects leave
// their pixels alone, closely.  Every layout is composited at the page's
// 144 dpi; those whose place depends on the most (a margin uneven, the
// picture cut at the pasteboard, the master spread) at 300 dpi as well,
// where a point is no whole number of the image's pixels and an image
// placed as if it were of the page's resolution is found out.  The two
// composites of a layout are judged against one drawing of its page.

struct Placed {
  const char* name;
  const char* boxes;
  bool effects;  // the boxes keep their stored effects (and those `change` gives)
  std::function<void(Document&)> change;
  double worstMean;     // the mean difference allowed at no shift; < 0: the place alone is checked
  bool master = false;  // the boxes lie on the master page
  bool at300 = false;   // composited at 300 dpi too
};

void PrintTo(const Placed& k, std::ostream* os) { *os << k.name; }

enum : SInt32 { kSkyBox = 1, kCreamBox = 2 };

// Removes every item of the page but `keep` (and its members).
void Alone(Document& d, SInt32 keep) {
  std::vector<SInt32> others;
  for (SInt32 id : d.spreads[0].items)
    if (id != keep && d.GroupOf(id) == 0) others.push_back(id);
  for (SInt32 id : others) d.RemoveItem(id);
}

// The example's cream text box of white text made 240 x 140 pt, alone on
// the page, turned `angle` degrees.
void PaleBox(Document& d, double angle) {
  Alone(d, kCreamBox);
  Item& box = *d.FindItem(kCreamBox);
  box.bounds = RectD{218, 96, 358, 336};
  box.angle = angle;
  for (StyleRun& run : d.FindStory(box.text.story)->runs) run.paint = Paint{0, 1.0};  // White
}

// The sky picture's outer shadow (and nothing else) given to the cream box.
void SkyShadowOnCream(Document& d) {
  Item& cream = *d.FindItem(kCreamBox);
  const Item& sky = *d.FindItem(kSkyBox);
  cream.slugs = sky.slugs;
  cream.slugs2 = sky.slugs2;
}

// Sets the angle and distance of the outer shadow stored on box `id`: in
// its effects data, the record after the key "8BIMdsdw" and its 4-byte
// size holds the version (4 bytes), the blur (2) and the intensity (4),
// then the angle and the distance, each 4 bytes, most significant first.
void ThrowShadow(Document& d, SInt32 id, SInt32 angle, SInt32 distance) {
  auto it = d.FindItem(id)->slugs.find(SlugType("EFXS"));
  ASSERT_NE(it, d.FindItem(id)->slugs.end());
  std::vector<UInt8>& data = it->second;
  static const UInt8 kKey[] = {'8', 'B', 'I', 'M', 'd', 's', 'd', 'w'};
  const auto at = std::search(data.begin(), data.end(), std::begin(kKey), std::end(kKey));
  ASSERT_NE(at, data.end());
  const size_t record = size_t(at - data.begin()) + sizeof kKey + 4;
  ASSERT_LE(record + 18, data.size());
  const auto put = [&](size_t offset, SInt32 value) {
    for (int b = 0; b < 4; ++b) data[record + offset + size_t(b)] = UInt8(UInt32(value) >> (24 - 8 * b));
  };
  put(10, angle);
  put(14, distance);
}

void Pale45(Document& d) { PaleBox(d, 45); }
void Pale30(Document& d) { PaleBox(d, 30); }
// Turned 45 degrees, the shadow 60 pixels to the left.
void Pale45FarShadow(Document& d) {
  SkyShadowOnCream(d);
  PaleBox(d, 45);
  ThrowShadow(d, kCreamBox, 0, 60);
}
void Pale45Shadow(Document& d) {
  SkyShadowOnCream(d);
  PaleBox(d, 45);
}
void Pale30Shadow(Document& d) {
  SkyShadowOnCream(d);
  PaleBox(d, 30);
}
// The shadow 60 pixels to the left of the unturned box (an angle of 0).
void FarShadow(Document& d) {
  SkyShadowOnCream(d);
  PaleBox(d, 0);
  ThrowShadow(d, kCreamBox, 0, 60);
}
// The sky picture, its frame and its shadow running off the page's
// top-left corner.
void OffTheCorner(Document& d) { d.FindItem(kSkyBox)->bounds = RectD{-30, -40, 120, 160}; }

// A picture with transparency in the sky's box: a disc, its colour shading
// across and down, opaque to 30 pixels from its centre and fading out over
// the next 25, on nothing (alpha 0), over the box's pale yellow
// background.
std::string gTransparentPicture;
void TransparentPicture(Document& d) {
  Item& sky = *d.FindItem(kSkyBox);
  sky.picture.file = gTransparentPicture;
  sky.background = Paint{7, 0.3};
}

// The boxes moved to the master page.
void OnMaster(Document& d, const std::vector<SInt32>& ids) {
  for (SInt32 id : ids) {
    std::vector<SInt32>& page = d.spreads[0].items;
    page.erase(std::remove(page.begin(), page.end(), id), page.end());
    d.masters[0].items.push_back(id);
  }
}
void Pale45ShadowOnMaster(Document& d) {
  Pale45Shadow(d);
  OnMaster(d, {kCreamBox});
}

// The master page's items drawn on page 1, under the page's own items (as
// the host would show the master page under its page).
void MasterOnPage(Document& d) {
  std::vector<SInt32>& page = d.spreads[0].items;
  page.insert(page.begin(), d.masters[0].items.begin(), d.masters[0].items.end());
  d.masters[0].items.clear();
}

// The mean differences allowed: a composite of 300 dpi is drawn down to
// the page's 144, and the host draws a turned picture's edges otherwise
// than a turned box's; the effects of the example's boxes (a bevel, a
// layer's opacity and blend mode) and a picture's transparency (read as an
// alpha channel, not as transparency) change the boxes' own pixels, and
// there the place alone is checked.
const Placed kPlaced[] = {
    {"pale45", "2", false, Pale45, 1},
    {"pale45Shadow", "2", true, Pale45Shadow, 1},
    {"pale30", "2", false, Pale30, 1},
    {"pale30Shadow", "2", true, Pale30Shadow, 1},
    {"farShadow", "2", true, FarShadow, 1, false, true},
    {"pale45FarShadow", "2", true, Pale45FarShadow, 1},
    {"offTheCorner", "1", true, OffTheCorner, 1, false, true},
    {"group", "7", false, nullptr, 2},
    {"transparency", "1", true, TransparentPicture, -1},
    {"master", "2", true, Pale45ShadowOnMaster, 1, true, true},
    {"example", "1,2,5,6", false, nullptr, 2.5},
    {"exampleEffects", "1,2,5,6", true, nullptr, -1},
};

class ZpagoraPlacedByModule : public ZpagoraRun, public ::testing::WithParamInterface<Placed> {
protected:
  std::string RunSaying(const std::string& arguments) {
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 TMPDIR=" + ShellQuote(folder.Path()) + " " +
                                ShellQuote(ZPAGORA_EXE) + " " + arguments + " 2>&1";
    int status = 0;
    const std::string out = testsupport::RunCapture(command, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
    return out;
  }
  void Render(Document d, const std::string& name, const std::string& png) {
    const std::string path = folder.Path() + "/" + name + ".json";
    WriteDocument(d, path);
    ASSERT_NO_FATAL_FAILURE(Run("render " + ShellQuote(path) + " --page 1 --dpi " + std::to_string(int(kPageDpi)) +
                                " --out " + ShellQuote(png)));
  }
};

TEST_P(ZpagoraPlacedByModule, ThePictureLiesWhereTheModuleLaidTheImageOut) {
  const Placed& k = GetParam();
  // The picture with transparency, written by the host's PNG writer: 160
  // x 120 pixels (points: no resolution is stated), non-premultiplied.
  gTransparentPicture = folder.Path() + "/transparent.png";
  {
    PixelMap map;
    map.width = 160;
    map.height = 120;
    map.rowBytes = map.width * 4;
    map.bytes.resize(size_t(map.rowBytes) * size_t(map.height));
    for (SInt32 y = 0; y < map.height; ++y)
      for (SInt32 x = 0; x < map.width; ++x) {
        const double r = std::hypot(x - 80.0, y - 60.0);
        UInt8* p = &map.bytes[size_t(y) * size_t(map.rowBytes) + size_t(x) * 4];
        p[0] = UInt8(std::lround(255 * std::clamp((55.0 - r) / 25.0, 0.0, 1.0)));
        p[1] = 240;
        p[2] = UInt8(40 + x);
        p[3] = UInt8(2 * y);
      }
    ASSERT_TRUE(WritePNG(map, gTransparentPicture));
  }
  Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  for (auto& [id, item] : d.items) {
    if (!item.picture.file.empty() && item.picture.file.front() != '/')
      item.picture.file = std::string(EXAMPLES_DIR) + "/" + item.picture.file;
  }
  if (k.change) k.change(d);
  if (!k.effects)
    for (auto& [id, item] : d.items) {
      item.slugs.clear();
      item.slugs2.clear();
    }
  const std::string layout = folder.Path() + "/layout.json";
  WriteDocument(d, layout);

  // The layout as the host draws it, and without the composited boxes.
  const std::string drawn = folder.Path() + "/drawn.png", without = folder.Path() + "/without.png";
  Document reference = d;
  if (k.master) MasterOnPage(reference);
  ASSERT_NO_FATAL_FAILURE(Render(reference, "reference", drawn));
  Document bare = reference;
  for (SInt32 id : BoxIds(k.boxes)) bare.RemoveItem(id);
  // A group whose members all went goes too.
  for (SInt32 group : std::vector<SInt32>(bare.spreads[0].items))
    if (bare.FindItem(group)->kind == ItemKind::Group && bare.FindItem(group)->members.empty()) bare.RemoveItem(group);
  ASSERT_NO_FATAL_FAILURE(Render(bare, "without", without));
  const Page b = ReadPage(drawn), c = ReadPage(without);
  ASSERT_EQ(c.width, b.width);
  ASSERT_EQ(c.height, b.height);

  // The boxes' own pixels, two pixels in from every edge of them: the
  // pixels whose 5 x 5 neighbourhood the boxes change throughout, found
  // as the pixels whose row of five does (the rows), then those whose
  // column of five rows does.  Flat loops over the bytes: the tests are
  // compiled without optimisation, and this runs over the whole page.
  const SInt32 w = b.width, h = b.height;
  const size_t n = size_t(w) * size_t(h);
  std::vector<UInt8> theirs(n, 0), rows(n, 0);
  {
    const UInt8* pb = b.rgb.data();
    const UInt8* pc = c.rgb.data();
    UInt8* t = theirs.data();
    for (size_t i = 0; i < n; ++i)
      t[i] = pb[3 * i] != pc[3 * i] || pb[3 * i + 1] != pc[3 * i + 1] || pb[3 * i + 2] != pc[3 * i + 2];
    UInt8* r = rows.data();
    for (SInt32 y = 0; y < h; ++y) {
      const UInt8* line = t + size_t(y) * size_t(w);
      for (SInt32 x = 2; x < w - 2; ++x)
        r[size_t(y) * size_t(w) + size_t(x)] = line[x - 2] && line[x - 1] && line[x] && line[x + 1] && line[x + 2];
    }
  }
  std::vector<std::pair<SInt32, SInt32>> inside;
  {
    const UInt8* r = rows.data();
    const size_t stride = size_t(w);
    for (SInt32 y = 2; y < h - 2; ++y) {
      const UInt8* r0 = r + size_t(y - 2) * stride;
      const UInt8* r1 = r0 + stride;
      const UInt8* r2 = r1 + stride;
      const UInt8* r3 = r2 + stride;
      const UInt8* r4 = r3 + stride;
      for (SInt32 x = 2; x < w - 2; ++x)
        if (r0[x] && r1[x] && r2[x] && r3[x] && r4[x]) inside.emplace_back(x, y);
    }
  }
  ASSERT_GT(inside.size(), 2000u);

  std::vector<int> resolutions{144};
  if (k.at300) resolutions.push_back(300);
  for (const int dpi : resolutions) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    const std::string placed = folder.Path() + "/placed-" + std::to_string(dpi) + ".png",
                      saved = folder.Path() + "/saved-" + std::to_string(dpi) + ".json";
    // The host draws a page without its master page's boxes: the placed
    // master page is drawn from the saved document, its master items moved
    // onto the page.
    const std::string said = RunSaying(
        "composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) + " --boxes " + k.boxes +
        " --dpi " + std::to_string(dpi) + " --out " + ShellQuote(folder.Path() + "/composite.tif") + " --place " +
        (k.master ? "--save " + ShellQuote(saved) : "--page-png " + ShellQuote(placed)));
    if (HasFailure()) return;
    EXPECT_NE(said.find("placed where the module laid the image out"), std::string::npos) << said;
    EXPECT_EQ(said.find("centred"), std::string::npos) << said;
    if (k.master) {
      Document s = ReadDocument(saved);
      // The picture lies on the master spread, with the boxes.
      SInt32 picture = 0;
      for (const auto& [id, item] : s.items)
        if (d.FindItem(id) == nullptr) picture = id;
      EXPECT_EQ(s.SpreadOf(picture), d.SpreadOf(kCreamBox));
      EXPECT_LT(s.SpreadOf(picture), 0);
      MasterOnPage(s);
      ASSERT_NO_FATAL_FAILURE(Render(s, "savedOnPage", placed));
    }
    const Page a = ReadPage(placed);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);

    // The mean, over every `step`th pixel of `inside`, of the largest
    // channel difference between the drawn page's pixel and the placed
    // page's pixel (dx, dy) away from it (255 off the placed page);
    // written out flat, as it runs for every shift below.
    const auto mean = [&](SInt32 dx, SInt32 dy, size_t step) {
      const UInt8* pa = a.rgb.data();
      const UInt8* pb = b.rgb.data();
      const std::pair<SInt32, SInt32>* at = inside.data();
      const size_t count = inside.size();
      const SInt32 aw = a.width, ah = a.height, bw = b.width;
      SInt64 sum = 0;
      size_t taken = 0;
      for (size_t i = 0; i < count; i += step, ++taken) {
        const SInt32 x = at[i].first, y = at[i].second, px = x - dx, py = y - dy;
        if (px < 0 || py < 0 || px >= aw || py >= ah) {
          sum += 255;
          continue;
        }
        const UInt8* q = pa + (size_t(py) * size_t(aw) + size_t(px)) * 3;
        const UInt8* r = pb + (size_t(y) * size_t(bw) + size_t(x)) * 3;
        int worst = q[0] > r[0] ? q[0] - r[0] : r[0] - q[0];
        const int g = q[1] > r[1] ? q[1] - r[1] : r[1] - q[1];
        const int bl = q[2] > r[2] ? q[2] - r[2] : r[2] - q[2];
        if (g > worst) worst = g;
        if (bl > worst) worst = bl;
        sum += worst;
      }
      return double(sum) / double(taken);
    };
    if (k.worstMean >= 0) {
      EXPECT_LE(mean(0, 0, 1), k.worstMean);
    }
    // Every shift within 20 pixels, over every seventh of those pixels.
    constexpr size_t kStep = 7;
    const double here = mean(0, 0, kStep);
    double best = 1e9;
    SInt32 bestX = 0, bestY = 0;
    for (SInt32 dy = -20; dy <= 20; ++dy)
      for (SInt32 dx = -20; dx <= 20; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const double there = mean(dx, dy, kStep);
        if (there < best) {
          best = there;
          bestX = dx;
          bestY = dy;
        }
      }
    EXPECT_LT(here, best) << "the placed page matches the drawn page better shifted " << bestX << ", " << bestY
                          << " pixels (" << best << " against " << here << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZpagoraPlacedByModule, ::testing::ValuesIn(kPlaced),
                         [](const ::testing::TestParamInfo<Placed>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Layouts, ZpagoraPlace, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zpagora_place_test
