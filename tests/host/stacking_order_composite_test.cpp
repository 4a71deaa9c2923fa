// Boxes that overlap are composited in the page's stacking order.  Layouts
// made from the example poster (a picture box over a picture box, a text
// box over a picture box, a group, boxes with their stored effects), each
// with its items in both orders in the spread's item list, are composited
// through the function the module publishes (the road `zpagora composite`
// takes), with the box list in both orders; the composite is compared, in
// the area where the overlap decides what shows, with the host stand-in's
// own drawing of the page (cairo, in the spread's item order).  The
// layered TIFF's layer records are read by ImageMagick, bottom first, and
// must run as the spread's items do.  A group is one layer: where another
// box lies between its members, the composite is compared with the host's
// drawing of the page with the group's members gathered at its topmost
// member's place.  One layout also goes through the command line, against
// `zpagora render`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../hostapp/OutsidePictures.h"
#include "GatherAtTopmost.h"
#include "HostTestSupport.h"
#include "hostapi/QZPublished.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace stacking_order_composite_test {
namespace {

using namespace hostapp;

constexpr UInt32 kTIFFType = 0x46464954;     // 'TIFF' as the module keeps it
constexpr UInt32 kLayeredType = 0x32464954;  // 'TIF2'
constexpr double kDpi = 72;                  // a pixel is a point

// Box ids of the example poster.
enum : SInt32 { kSky = 1, kCream = 2, kBody = 3, kRule = 4, kSun = 5, kPanel = 6, kGroup = 7 };

// RGB samples over white (0 to 255), rows top to bottom.
struct Image {
  SInt32 width = 0;
  SInt32 height = 0;
  std::vector<double> rgb;
  double At(SInt32 x, SInt32 y, int c) const { return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
};

double OverWhite(UInt8 value, UInt8 alpha) { return value * (alpha / 255.0) + 255.0 * (1.0 - alpha / 255.0); }

// The host's drawing: bytes A, R, G, B.
Image FromPixelMap(const PixelMap& map) {
  Image out;
  out.width = map.width;
  out.height = map.height;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = map.Pixel(x, y);
      for (int c = 1; c <= 3; ++c) out.rgb.push_back(OverWhite(p[c], p[0]));
    }
  return out;
}

// ImageMagick's samples, RGBA.
bool ReadWithImageMagick(const std::string& path, Image* out) {
  outside::Raw raw;
  if (!outside::ImageMagick(path, "rgba", &raw)) return false;
  out->width = SInt32(raw.width);
  out->height = SInt32(raw.height);
  out->rgb.clear();
  for (UInt32 y = 0; y < raw.height; ++y)
    for (UInt32 x = 0; x < raw.width; ++x) {
      const UInt8* p = raw.At(x, y);
      for (int c = 0; c < 3; ++c) out->rgb.push_back(OverWhite(p[c], p[3]));
    }
  return true;
}

// The mean of each 3 x 3 neighbourhood: the two renderers' edges differ
// less after it; a box drawn in the wrong order no less.
Image Smoothed(const Image& in) {
  Image out = in;
  for (SInt32 y = 0; y < in.height; ++y)
    for (SInt32 x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (SInt32 dy = -1; dy <= 1; ++dy)
          for (SInt32 dx = -1; dx <= 1; ++dx)
            sum += in.At(std::clamp(x + dx, 0, in.width - 1), std::clamp(y + dy, 0, in.height - 1), c);
        out.rgb[(size_t(y) * size_t(in.width) + size_t(x)) * 3 + size_t(c)] = sum / 9;
      }
  return out;
}

// The mean difference per sample between the page's pixels of `area`
// (points, = pixels here) and the composite's, the composite's pixel (0, 0)
// lying over the page's (ox, oy), every `step`th pixel each way; a huge
// value when the area is not all inside both.
double AreaDifference(const Image& page, const Image& composite, const RectD& area, SInt32 ox, SInt32 oy,
                      SInt32 step = 1) {
  const SInt32 top = SInt32(std::ceil(area.top)), left = SInt32(std::ceil(area.left));
  const SInt32 bottom = SInt32(std::floor(area.bottom)), right = SInt32(std::floor(area.right));
  if (bottom <= top || right <= left) return 1e9;
  if (top < 0 || left < 0 || bottom > page.height || right > page.width) return 1e9;
  if (top - oy < 0 || left - ox < 0 || bottom - oy > composite.height || right - ox > composite.width) return 1e9;
  double sum = 0;
  SInt64 n = 0;
  for (SInt32 y = top; y < bottom; y += step)
    for (SInt32 x = left; x < right; x += step) {
      for (int c = 0; c < 3; ++c) sum += std::fabs(page.At(x, y, c) - composite.At(x - ox, y - oy, c));
      n += 3;
    }
  return sum / double(n);
}

RectD Inset(const RectD& r, double d) { return RectD{r.top + d, r.left + d, r.bottom - d, r.right - d}; }

// Where the composite's pixel (0, 0) lies on the page: the place, up to
// `reach` pixels above and left of the boxes' area (the canvas's margin),
// where the composite and the page agree best over the insides of the
// boxes (most of which no overlap decides).
void FindOrigin(const Document& d, const std::vector<SInt32>& boxes, const Image& page, const Image& composite,
                SInt32 reach, SInt32* ox, SInt32* oy) {
  RectD all = d.VisualBounds(boxes[0]);
  for (SInt32 id : boxes) {
    const RectD b = d.VisualBounds(id);
    all = RectD{std::min(all.top, b.top), std::min(all.left, b.left), std::max(all.bottom, b.bottom),
                std::max(all.right, b.right)};
  }
  double best = 1e18;
  for (SInt32 dy = -reach; dy <= 2; ++dy)
    for (SInt32 dx = -reach; dx <= 2; ++dx) {
      const SInt32 x = SInt32(std::floor(all.left)) + dx, y = SInt32(std::floor(all.top)) + dy;
      double sum = 0;
      for (SInt32 id : boxes) sum += AreaDifference(page, composite, Inset(d.VisualBounds(id), 2), x, y, 2);
      if (sum < best) {
        best = sum;
        *ox = x;
        *oy = y;
      }
    }
}

// The example poster without the effects stored on its boxes (unless
// asked), its pictures found beside it.
Document Poster(bool effects) {
  Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  for (auto& [id, item] : d.items) {
    if (!effects) item.slugs.clear();
    if (!item.picture.file.empty()) item.picture.file = d.ResolvePicturePath(item.picture.file);
  }
  return d;
}

// Puts `id` directly above `below` in the spread's item list.
void PutAbove(Document& d, SInt32 id, SInt32 below) {
  std::vector<SInt32>& items = d.spreads[0].items;
  items.erase(std::find(items.begin(), items.end(), id));
  items.insert(std::find(items.begin(), items.end(), below) + 1, id);
}

// Dissolves the poster's group: the sun and the panel become boxes of
// their own.
void Ungroup(Document& d) {
  d.items.erase(kGroup);
  std::vector<SInt32>& items = d.spreads[0].items;
  items.erase(std::find(items.begin(), items.end(), kGroup));
}

// Takes every item out of the document but the boxes composited (with the
// members of those that are groups, and the groups that hold them): the
// page then shows what the composite holds.
void KeepOnly(Document& d, const std::vector<SInt32>& boxes) {
  std::set<SInt32> keep(boxes.begin(), boxes.end());
  for (SInt32 id : boxes)
    if (const Item* item = d.FindItem(id); item != nullptr) keep.insert(item->members.begin(), item->members.end());
  for (const auto& [id, item] : d.items)
    for (SInt32 m : item.members)
      if (keep.count(m) != 0) keep.insert(id);
  std::vector<SInt32> gone;
  for (const auto& [id, item] : d.items)
    if (keep.count(id) == 0) gone.push_back(id);
  for (SInt32 id : gone)
    if (d.FindItem(id) != nullptr) d.RemoveItem(id);
}

struct Layout {
  const char* name;
  bool effects;                            // the boxes keep their stored effects
  std::function<void(Document&)> arrange;  // from the poster
  std::vector<SInt32> boxes;               // composited
  RectD probe;                             // where the overlap decides what shows (points)
  std::vector<SInt32> bottomUp;            // the composited boxes (or their groups) as the layers stack them
  // The page as the composite shows it, when the page itself cannot be
  // matched: a group is one layer, where its topmost member lies.
  std::function<void(Document&)> asComposited = nullptr;
};

// Orders the spread's items as `order` lists them (the items it leaves out
// keep their places after them).
void Stack(Document& d, const std::vector<SInt32>& order) {
  std::vector<SInt32>& items = d.spreads[0].items;
  std::vector<SInt32> rest;
  for (SInt32 id : items)
    if (std::find(order.begin(), order.end(), id) == order.end()) rest.push_back(id);
  items = order;
  items.insert(items.end(), rest.begin(), rest.end());
}

// The cream text box moved over the sky picture's lower right part.
void CreamOverSky(Document& d) { d.FindItem(kCream)->bounds = RectD{120, 150, 270, 294}; }
// The sun's oval moved over the sky picture's lower right corner.
void SunOverSky(Document& d) {
  Ungroup(d);
  d.FindItem(kSun)->bounds = RectD{110, 150, 230, 270};
}
// The group's two boxes moved over each other and over the sky picture.
void GroupOverSky(Document& d) {
  d.FindItem(kSun)->bounds = RectD{110, 150, 230, 270};
  d.FindItem(kPanel)->bounds = RectD{150, 190, 290, 386};
}

// The group's boxes apart in the stacking, the cream text box and the sky
// picture between them, over each other: the group's members listed in
// either order.
void GroupApart(Document& d, const std::vector<SInt32>& order, const std::vector<SInt32>& members) {
  GroupOverSky(d);
  CreamOverSky(d);
  Stack(d, order);
  d.FindItem(kGroup)->members = members;
}

const RectD kCreamOverSkyArea{136, 166, 182, 220};  // inside both, 16 pt clear of the cream box's edges
const RectD kSunOverSkyArea{150, 190, 190, 230};    // the middle of the oval, inside the sky
const RectD kPanelOverSunArea{178, 212, 210, 240};  // inside the oval and the panel
const RectD kGroupOverSkyArea{150, 190, 192, 232};  // the oval over the sky
const RectD kPanelOverCreamArea{236, 240, 266, 290};  // inside the panel and the cream box, below the oval

const Layout kLayouts[] = {
    {"text box over picture", false, CreamOverSky, {kSky, kCream}, kCreamOverSkyArea, {kSky, kCream}},
    {"picture over text box",
     false,
     [](Document& d) {
       CreamOverSky(d);
       PutAbove(d, kSky, kCream);
     },
     {kSky, kCream},
     kCreamOverSkyArea,
     {kCream, kSky}},
    {"picture over picture", false, SunOverSky, {kSky, kSun}, kSunOverSkyArea, {kSky, kSun}},
    {"picture under picture",
     false,
     [](Document& d) {
       SunOverSky(d);
       PutAbove(d, kSky, kSun);
     },
     {kSky, kSun},
     kSunOverSkyArea,
     {kSun, kSky}},
    // The group's boxes are members: the host's chain of next boxes passes
    // over them.
    {"members of a group over a picture", false, GroupOverSky, {kSky, kSun, kPanel}, kGroupOverSkyArea,
     {kSky, kSun, kPanel}},
    {"members of a group over each other", false, GroupOverSky, {kSun, kPanel}, kPanelOverSunArea, {kSun, kPanel}},
    {"members of a group under a picture",
     false,
     [](Document& d) {
       GroupOverSky(d);
       PutAbove(d, kSky, kGroup);
     },
     {kSky, kSun, kPanel},
     kGroupOverSkyArea,
     {kSun, kPanel, kSky}},
    {"a group over a picture", false, GroupOverSky, {kSky, kGroup}, kGroupOverSkyArea, {kSky, kGroup}},
    {"a group under a picture",
     false,
     [](Document& d) {
       GroupOverSky(d);
       PutAbove(d, kSky, kGroup);
     },
     {kSky, kGroup},
     kGroupOverSkyArea,
     {kGroup, kSky}},
    // Inside the group the page stacks the members by the spread's item
    // list, whatever order the group lists them in.
    {"a group whose members are listed top first",
     false,
     [](Document& d) {
       GroupOverSky(d);
       d.FindItem(kGroup)->members = {kPanel, kSun};
     },
     {kGroup},
     kPanelOverSunArea,
     {kGroup}},
    {"a group whose members stack the other way",
     false,
     [](Document& d) {
       GroupOverSky(d);
       PutAbove(d, kSun, kPanel);
     },
     {kGroup},
     kPanelOverSunArea,
     {kGroup}},
    // A group is one layer: where another box lies between its members in
    // the stacking, the page cannot be matched.  The group's layer goes
    // where the page draws its topmost member, whichever order the group
    // lists its members in: the panel at the bottom comes up over the cream
    // box and the sky, under the sun; the sun at the bottom comes up to the
    // panel, over the sky and the cream box.
    {"a group apart, its topmost member on top",
     false,
     [](Document& d) { GroupApart(d, {kPanel, kCream, kSky, kSun, kGroup}, {kSun, kPanel}); },
     {kSky, kCream, kGroup},
     kPanelOverCreamArea,
     {kCream, kSky, kGroup},
     [](Document& d) { hosttest::GatherAtTopmost(d, {kGroup}); }},
    {"a group apart, its topmost member on top, listed last",
     false,
     [](Document& d) { GroupApart(d, {kPanel, kCream, kSky, kSun, kGroup}, {kPanel, kSun}); },
     {kSky, kCream, kGroup},
     kPanelOverCreamArea,
     {kCream, kSky, kGroup},
     [](Document& d) { hosttest::GatherAtTopmost(d, {kGroup}); }},
    {"a group apart, its lowest member at the bottom",
     false,
     [](Document& d) { GroupApart(d, {kSun, kSky, kCream, kPanel, kGroup}, {kSun, kPanel}); },
     {kSky, kCream, kGroup},
     kGroupOverSkyArea,
     {kSky, kCream, kGroup},
     [](Document& d) { hosttest::GatherAtTopmost(d, {kGroup}); }},
    {"a group apart, its lowest member at the bottom, listed last",
     false,
     [](Document& d) { GroupApart(d, {kSun, kSky, kCream, kPanel, kGroup}, {kPanel, kSun}); },
     {kSky, kCream, kGroup},
     kGroupOverSkyArea,
     {kSky, kCream, kGroup},
     [](Document& d) { hosttest::GatherAtTopmost(d, {kGroup}); }},
    // The sky's dark shadow and the cream box's bevel: the probe lies where
    // neither reaches.
    {"text box over picture, with effects", true, CreamOverSky, {kSky, kCream}, kCreamOverSkyArea, {kSky, kCream}},
    {"picture over text box, with effects",
     true,
     [](Document& d) {
       CreamOverSky(d);
       PutAbove(d, kSky, kCream);
     },
     {kSky, kCream},
     kCreamOverSkyArea,
     {kCream, kSky}},
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class StackingOrder : public ::testing::Test {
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

  // Composites the boxes into a file of `type`; answers its path.
  std::string Composite(SInt16 doc, const std::vector<SInt32>& boxes, UInt32 type, const std::string& name) {
    const std::string path = folder.Path() + "/" + name;
    std::filesystem::remove(path);
    FSSpec spec;
    EXPECT_EQ(tbfiles::PathToSpec(path, &spec), fnfErr);
    EXPECT_EQ(proc(boxes.data(), SInt32(boxes.size()), doc, type, SInt32(kDpi), 4, &spec, nullptr), 0);
    return path;
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
  QZCompositeBoxesProc proc = nullptr;
};

class StackingOrderComposite : public StackingOrder, public ::testing::WithParamInterface<Layout> {};

TEST_P(StackingOrderComposite, TheCompositeStacksAsThePageDoes) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const Layout& layout = GetParam();
  Document d = Poster(layout.effects);
  layout.arrange(d);
  KeepOnly(d, layout.boxes);
  const SInt16 doc = host->AddDocument(d);
  const Document& live = *host->DocumentByID(doc);
  SInt16 shown = doc;
  if (layout.asComposited) {
    Document composited = d;
    layout.asComposited(composited);
    shown = host->AddDocument(composited);
  }
  const Image page = Smoothed(FromPixelMap(host->RenderPage(shown, 1, kDpi)));
  host->SetCurrentDocument(doc);
  std::vector<SInt32> reversed(layout.boxes.rbegin(), layout.boxes.rend());
  for (const std::vector<SInt32>& boxes : {layout.boxes, reversed}) {
    SCOPED_TRACE(::testing::PrintToString(boxes));
    Image composite;
    ASSERT_TRUE(ReadWithImageMagick(Composite(doc, boxes, kTIFFType, "flat.tif"), &composite));
    composite = Smoothed(composite);
    SInt32 ox = 0, oy = 0;
    FindOrigin(live, boxes, page, composite, layout.effects ? 30 : 6, &ox, &oy);
    // Where the overlap decides, the composite shows what the page shows.
    // The wrong box on top differs there by 40 and more.
    EXPECT_LE(AreaDifference(page, composite, layout.probe, ox, oy), 6.0) << "origin " << ox << ", " << oy;
    if (!layout.effects) {
      // Without effects every box's inside matches too.
      for (SInt32 id : boxes)
        EXPECT_LE(AreaDifference(page, composite, Inset(live.VisualBounds(id), 3), ox, oy), 6.0) << "box " << id;
    }
  }
}

// The layer records of a layered TIFF as ImageMagick lists them after the
// composite, bottom first: for each, the rectangle of its opaque pixels on
// the canvas.
struct Frame {
  int w = 0, h = 0, x = 0, y = 0;
};

std::vector<Frame> LayerFrames(const std::string& tif, const std::string& folder) {
  const std::string pattern = folder + "/layer-%d.png";
  int status = 0;
  testsupport::RunCapture("rm -f " + outside::Quote(folder) + "/layer-*.png; convert " + outside::Quote(tif) +
                              " -delete 0 +adjoin " + outside::Quote(pattern) + " 2>&1",
                          &status);
  EXPECT_EQ(status, 0);
  std::string layers;
  int count = 0;
  while (std::filesystem::exists(folder + "/layer-" + std::to_string(count) + ".png"))
    layers += " " + outside::Quote(folder + "/layer-" + std::to_string(count++) + ".png");
  if (count == 0) return {};
  // Every layer's place, then the box round its alpha above one half (a
  // border of one transparent pixel keeps a layer opaque to its edges
  // from being trimmed away whole): one line each, in the layers' order,
  // each command reading all the layers (ImageMagick applies the same
  // operations to every image of its list, one by one).
  const std::string places = testsupport::RunCapture("identify -format '%X %Y\\n'" + layers, &status);
  EXPECT_EQ(status, 0) << places;
  const std::string trims = testsupport::RunCapture(
      "convert" + layers + " -alpha extract -threshold 50% -bordercolor black -border 1 -format '%@\\n' info:",
      &status);
  EXPECT_EQ(status, 0) << trims;
  std::istringstream placeLines(places), trimLines(trims);
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i) {
    std::string place, trim;
    std::getline(placeLines, place);
    std::getline(trimLines, trim);
    int px = 0, py = 0, w = 0, h = 0, tx = 0, ty = 0;
    EXPECT_EQ(std::sscanf(place.c_str(), "%d %d", &px, &py), 2) << "layer " << i << ": " << places;
    EXPECT_EQ(std::sscanf(trim.c_str(), "%dx%d+%d+%d", &w, &h, &tx, &ty), 4) << "layer " << i << ": " << trims;
    frames.push_back(Frame{w, h, px + tx - 1, py + ty - 1});
  }
  return frames;
}

// Which box each layer is: each layer holds its box's area (give or take
// the pixels of its margin), and the layers' places less their boxes'
// places are all the same (the canvas's origin).  Of every assignment of
// the boxes to the layers, the one that fits best; the boxes in the
// layers' order.
std::vector<SInt32> BoxesOfFrames(const Document& d, std::vector<SInt32> boxes, const std::vector<Frame>& frames) {
  if (frames.size() != boxes.size() || boxes.empty()) return {};
  std::sort(boxes.begin(), boxes.end());
  std::vector<SInt32> best;
  double bestScore = 1e18;
  do {
    const RectD first = d.VisualBounds(boxes[0]);
    double score = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const RectD b = d.VisualBounds(boxes[i]);
      score += std::fabs(frames[i].w - b.Width()) + std::fabs(frames[i].h - b.Height());
      score += std::fabs((frames[i].x - b.left) - (frames[0].x - first.left));
      score += std::fabs((frames[i].y - b.top) - (frames[0].y - first.top));
    }
    if (score < bestScore) {
      bestScore = score;
      best = boxes;
    }
  } while (std::next_permutation(boxes.begin(), boxes.end()));
  // A few pixels a layer: the margins and the rounding of the places.
  EXPECT_LE(bestScore, 8.0 * double(boxes.size()));
  return best;
}

// Every layout of more than one layer.
TEST_F(StackingOrder, TheLayeredTIFFListsItsLayersAsThePageStacksThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "identify");
  for (const Layout& layout : kLayouts) {
    if (layout.bottomUp.size() < 2) continue;
    SCOPED_TRACE(layout.name);
    Document d = Poster(layout.effects);
    layout.arrange(d);
    KeepOnly(d, layout.boxes);
    const SInt16 doc = host->AddDocument(d);
    std::vector<SInt32> reversed(layout.boxes.rbegin(), layout.boxes.rend());
    for (const std::vector<SInt32>& boxes : {layout.boxes, reversed}) {
      SCOPED_TRACE(::testing::PrintToString(boxes));
      const std::vector<Frame> frames =
          LayerFrames(Composite(doc, boxes, kLayeredType, "layers.tif"), folder.Path());
      EXPECT_EQ(BoxesOfFrames(*host->DocumentByID(doc), layout.bottomUp, frames), layout.bottomUp);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StackingOrderComposite, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The example's boxes 1, 2, 5 and 6 (none overlapping) as a layered TIFF:
// the layers run bottom first as the spread lists the boxes, the sky first.
TEST_F(StackingOrder, TheExamplesLayersRunFromTheSkyUp) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "identify");
  const SInt16 doc = host->AddDocument(Poster(true));
  const std::vector<SInt32> boxes = {kSky, kCream, kSun, kPanel};
  const std::vector<Frame> frames = LayerFrames(Composite(doc, boxes, kLayeredType, "poster.tif"), folder.Path());
  EXPECT_EQ(BoxesOfFrames(*host->DocumentByID(doc), boxes, frames), boxes);
}

// The command line: the cream text box moved over the sky, composited with
// the boxes' stored effects in both orders of `--boxes`, against
// `zpagora render` of the page.
TEST_F(StackingOrder, TheCommandLineCompositeStacksAsItsRenderingOfThePage) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  Document d = Poster(true);
  CreamOverSky(d);
  const std::string document = folder.Path() + "/moved.json";
  WriteDocument(d, document);
  auto run = [&](const std::string& arguments) {
    int status = 0;
    const std::string out = testsupport::RunCapture(std::string("ASAN_OPTIONS=detect_leaks=0 '") + ZPAGORA_EXE + "' " +
                                                        arguments + " 2>&1",
                                                    &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments << "\n" << out;
  };
  const std::string pagePNG = folder.Path() + "/page.png";
  run("render " + outside::Quote(document) + " --page 1 --dpi 72 --out " + outside::Quote(pagePNG));
  Image page;
  ASSERT_TRUE(ReadWithImageMagick(pagePNG, &page));
  page = Smoothed(page);
  for (const char* list : {"1,2", "2,1"}) {
    SCOPED_TRACE(list);
    const std::string tif = folder.Path() + "/cli.tif";
    std::filesystem::remove(tif);
    run("composite " + outside::Quote(document) + " --bundle " + outside::Quote(KELVANE_BUNDLE) + " --boxes " + list +
        " --dpi 72 --mode rgb --type TIFF --out " + outside::Quote(tif));
    Image composite;
    ASSERT_TRUE(ReadWithImageMagick(tif, &composite));
    composite = Smoothed(composite);
    SInt32 ox = 0, oy = 0;
    FindOrigin(d, {kSky, kCream}, page, composite, 30, &ox, &oy);
    EXPECT_LE(AreaDifference(page, composite, kCreamOverSkyArea, ox, oy), 6.0) << "origin " << ox << ", " << oy;
  }
}

}  // namespace
}  // namespace stacking_order_composite_test
