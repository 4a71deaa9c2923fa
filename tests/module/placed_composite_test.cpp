// The composite placed back on the page covers the boxes it was made from
// to the pixel.  The boxes are composited (with the main object's save
// steps: no minimum margin, the canvas fitted to the layers' effects), the
// file is placed with the controller's Place, and the host stand-in draws
// the page before and after (cairo, reading the placed TIFF itself):
// inside the boxes the two drawings agree.  Boxes without effects must
// agree pixel for pixel there; with effects (which change the look inside
// a box too: a bevel) the composite must lie where the boxes are, no
// other place agreeing as well.  The new box goes into the stacking just
// above the topmost composited box: a box that the page draws above the
// composited ones stays above it (so that the page agrees inside the
// boxes there too), one below stays under; where boxes lie between two
// composited ones, the page to agree with is the host's drawing of the
// page with the composited boxes gathered at the topmost one's place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../imagefiles/ImageFileTestSupport.h"
#include "GatherAtTopmost.h"
#include "LiveHost.h"
#include "ModuleTestSupport.h"
#include "foundation/CFileSpec.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/CompositeFile.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "toolbox/testing.h"

namespace placed_composite_test {
namespace {

using namespace hostapp;

enum : SInt32 { kSky = 1, kCream = 2, kBody = 3, kSun = 5, kPanel = 6 };

// RGB of the host's drawing over white.
struct Image {
  SInt32 width = 0;
  SInt32 height = 0;
  std::vector<double> rgb;
  double At(SInt32 x, SInt32 y, int c) const { return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
};

// The loops below run over whole pages (Difference for every shift) and
// are written out flat over the samples: the tests are compiled without
// optimisation.
Image FromPixelMap(const PixelMap& map) {
  Image out;
  out.width = map.width;
  out.height = map.height;
  out.rgb.resize(size_t(map.width) * size_t(map.height) * 3);
  double* to = out.rgb.data();
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = map.Pixel(x, y);
      for (int c = 1; c <= 3; ++c) *to++ = p[c] * (p[0] / 255.0) + 255.0 * (1.0 - p[0] / 255.0);
    }
  return out;
}

// The mean difference per sample of `placed` from `drawn` over the pixels
// of `area` (points at `scale` pixels per point), `placed` read (dx, dy)
// pixels away; huge when that leaves the page.
double Difference(const Image& drawn, const Image& placed, const RectD& area, double scale, SInt32 dx = 0,
                  SInt32 dy = 0) {
  const SInt32 top = SInt32(std::ceil(area.top * scale)), left = SInt32(std::ceil(area.left * scale));
  const SInt32 bottom = SInt32(std::floor(area.bottom * scale)), right = SInt32(std::floor(area.right * scale));
  if (top + dy < 0 || left + dx < 0 || bottom + dy > placed.height || right + dx > placed.width || top < 0 ||
      left < 0 || bottom > drawn.height || right > drawn.width || bottom <= top || right <= left)
    return 1e9;
  double sum = 0;
  const size_t samples = size_t(right - left) * 3;
  for (SInt32 y = top; y < bottom; ++y) {
    // Row y of the area: its samples in order, x by x and channel by channel.
    const double* a = drawn.rgb.data() + (size_t(y) * size_t(drawn.width) + size_t(left)) * 3;
    const double* b = placed.rgb.data() + (size_t(y + dy) * size_t(placed.width) + size_t(left + dx)) * 3;
    for (size_t i = 0; i < samples; ++i) {
      const double d = a[i] - b[i];
      sum += d < 0 ? -d : d;
    }
  }
  return sum / (double(bottom - top) * double(right - left) * 3);
}

RectD Inset(const RectD& r, double d) { return RectD{r.top + d, r.left + d, r.bottom - d, r.right - d}; }

// The largest difference of a sample of `placed` from `drawn` over the
// pixels `area` (points at `scale` pixels a point) reaches, but those
// `skip` passes over, and where it is; `seen` counts the pixels compared
// for which `counted` holds.
struct Worst {
  double off = 0;
  SInt32 x = -1, y = -1, seen = 0;
};
Worst WorstSample(const Image& drawn, const Image& placed, const RectD& area, double scale,
                  const std::function<bool(SInt32, SInt32)>& skip,
                  const std::function<bool(SInt32, SInt32)>& counted) {
  Worst w;
  for (SInt32 y = SInt32(std::floor(area.top * scale)); y < SInt32(std::ceil(area.bottom * scale)); ++y)
    for (SInt32 x = SInt32(std::floor(area.left * scale)); x < SInt32(std::ceil(area.right * scale)); ++x) {
      if (skip(x, y)) continue;
      EXPECT_TRUE(x >= 0 && y >= 0 && x < drawn.width && y < drawn.height && x < placed.width && y < placed.height);
      if (x < 0 || y < 0 || x >= drawn.width || y >= drawn.height || x >= placed.width || y >= placed.height)
        return w;
      if (counted(x, y)) ++w.seen;
      for (int ch = 0; ch < 3; ++ch) {
        const double off = std::fabs(drawn.At(x, y, ch) - placed.At(x, y, ch));
        if (off > w.off) {
          w.off = off;
          w.x = x;
          w.y = y;
        }
      }
    }
  return w;
}

struct Case {
  const char* name;
  double dpi;
  std::vector<SInt32> boxes;
  bool effects;                         // the boxes keep their stored effects
  std::function<void(Document&)> edit;  // of the poster
  bool setMargin = false;               // the canvas margin set before saving
  CRect margin;                         // its four sides (pixels)
  // Boxes whose edges fall between the canvas's pixels (the turned panel's
  // bounds are fractions of a point): the canvas holds their layers at the
  // nearest whole pixel, so they may lie up to half a pixel off.
  std::vector<SInt32> offGrid;
  // The boxes between the composited ones in the stacking lie under the
  // placed picture: the page it must look like is the page with the
  // composited boxes gathered at the topmost one's place.
  bool between = false;
};

void NoFrame(Document& d) { d.FindItem(kSky)->frame.width = 0; }
void Nothing(Document&) {}
// The cream text box over the sky picture, above it in the stacking.
void CreamOverSky(Document& d) { d.FindItem(kCream)->bounds = RectD{120, 150, 270, 294}; }

const Case kCases[] = {
    {"the sky alone, no frame, no effects", 144, {kSky}, false, NoFrame, false, CRect(), {}},
    {"the sky alone, no frame, no effects, 72 dpi", 72, {kSky}, false, NoFrame, false, CRect(), {}},
    {"the sky with its frame, no effects", 144, {kSky}, false, Nothing, false, CRect(), {}},
    {"the sky and the cream box, no effects", 144, {kSky, kCream}, false, Nothing, false, CRect(), {}},
    {"the turned panel, no effects", 144, {kPanel}, false, Nothing, false, CRect(), {}},
    {"the example's boxes, no effects", 144, {kSky, kCream, kSun, kPanel}, false, Nothing, false, CRect(), {kPanel}},
    {"uneven margins", 144, {kSky, kCream}, false, Nothing, true, CRect(3, 17, 9, 5), {}},
    {"odd margins at 100 dpi", 100, {kSky}, false, NoFrame, true, CRect(7, 2, 1, 12), {}},
    {"odd margins at 300 dpi", 300, {kCream}, false, Nothing, true, CRect(5, 11, 2, 8), {}},
    // The sky's dark shadow reaches down and right only: the canvas's
    // margins are uneven.
    {"the sky with its shadow", 144, {kSky}, true, Nothing, false, CRect(), {}},
    {"the example's boxes with their effects", 144, {kSky, kCream, kSun, kPanel}, true, Nothing, false, CRect(),
     {kPanel}},
    // The new box goes just above the topmost composited box: a box that the
    // page draws above it stays above the picture, one below stays under.
    {"the sky under the cream box", 144, {kSky}, false, CreamOverSky, false, CRect(), {}},
    {"the cream box over the sky", 144, {kCream}, false, CreamOverSky, false, CRect(), {}},
    {"the sky and the sun, the cream box between", 144, {kSky, kSun}, false, CreamOverSky, false, CRect(), {}, true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PlacedCompositeFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::EchoNotifications(false);
    ASSERT_NO_FATAL_FAILURE(moduletest::OpenModuleResources());
    main = std::make_unique<KelvaneObj>();
    // The host asks the main object whether to draw a picture, as it asks
    // a loaded module.
    live.host.SetDrawPictureQuery([this](SInt32) { return !main->IsSuppressingPictureDrawing(); });
  }
  void TearDown() override {
    live.host.SetDrawPictureQuery(nullptr);
    main.reset();
  }

  // Composites `box` of the document `doc` (added to the host) without a
  // margin at `dpi` in RGB, saves it as a TIFF and places it: the page
  // drawn before into `drawn`, after into `placed`.
  void CompositeAndPlace(SInt16 doc, SInt32 box, double dpi, const char* file, Image& drawn, Image& placed) {
    main->GetPreferences().SetOutputResolution(SInt32(dpi));
    main->GetPreferences().SetPixelMode(kImageModeRGBColor);
    CPageItemIEController c(false);
    c.AddMultipleLayers({box});
    ASSERT_EQ(c.GetEntryCount(), 1);
    c.SetMinCanvasMargin(0.0);
    c.AdjustCanvas();
    const CFileSpec spec = imagefiles_test::TempDir::Spec(dir.File(file));
    ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));
    drawn = FromPixelMap(live.host.RenderPage(doc, 1, dpi));
    ASSERT_EQ(c.Place(spec), 0);
    placed = FromPixelMap(live.host.RenderPage(doc, 1, dpi));
    ASSERT_EQ(drawn.width, placed.width);
    ASSERT_EQ(drawn.height, placed.height);
  }

  hosttest::LiveHost live;
  imagefiles_test::TempDir dir;
  std::unique_ptr<KelvaneObj> main;
};

class PlacedComposite : public PlacedCompositeFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(PlacedComposite, ThePlacedCompositeCoversItsBoxesToThePixel) {
  const Case& k = GetParam();
  Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  for (auto& [id, item] : d.items)
    if (!k.effects) item.slugs.clear();
  k.edit(d);
  const SInt16 doc = live.Add(d);
  main->GetPreferences().SetOutputResolution(SInt32(k.dpi));
  main->GetPreferences().SetPixelMode(kImageModeRGBColor);

  // The save command's steps: layers at output resolution, no minimum
  // margin, the canvas fitted; then written and placed.
  CPageItemIEController c(false);
  c.AddMultipleLayers(k.boxes);
  ASSERT_EQ(c.GetEntryCount(), SInt32(k.boxes.size()));
  c.SetMinCanvasMargin(0.0);
  c.AdjustCanvas();
  if (k.setMargin) {
    ASSERT_TRUE(c.SetCanvasMargin(k.margin));
    c.GetImageEngine()->AdjustCanvas(false);
  }
  const CFileSpec spec = imagefiles_test::TempDir::Spec(dir.File("placed.tif"));
  ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));
  const Image drawn = FromPixelMap(live.host.RenderPage(doc, 1, k.dpi));
  ASSERT_EQ(c.Place(spec), 0);
  const Image placed = FromPixelMap(live.host.RenderPage(doc, 1, k.dpi));
  Image expected = drawn;
  if (k.between) {
    Document gathered = live.Doc();
    gathered.RemoveItem(gathered.items.rbegin()->first);  // the placed box
    hosttest::GatherAtTopmost(gathered, k.boxes);
    expected = FromPixelMap(live.host.RenderPage(live.Add(gathered), 1, k.dpi));
  }

  const double scale = k.dpi / 72.0;
  for (SInt32 id : k.boxes) {
    SCOPED_TRACE("box " + std::to_string(id));
    const bool onGrid = std::find(k.offGrid.begin(), k.offGrid.end(), id) == k.offGrid.end();
    const RectD inside = Inset(live.Doc().VisualBounds(id), 2);
    const double here = Difference(expected, placed, inside, scale);
    if (!k.effects && onGrid) {
      // The same pixels, but for the two renderers' resampling of the
      // pictures: a picture one pixel off differs by 10 and more.
      EXPECT_LE(here, 1.5);
    }
    // No place nearby agrees better; for a box between the pixels, none
    // farther than the next pixel.
    double best = here;
    SInt32 bx = 0, by = 0;
    for (SInt32 dy = -6; dy <= 6; ++dy)
      for (SInt32 dx = -6; dx <= 6; ++dx) {
        const double there = Difference(expected, placed, inside, scale, dx, dy);
        if (there < best) {
          best = there;
          bx = dx;
          by = dy;
        }
      }
    const SInt32 slack = onGrid ? 0 : 1;
    EXPECT_LE(std::abs(bx), slack) << "the composite lies " << bx << ", " << by << " pixels off";
    EXPECT_LE(std::abs(by), slack) << "the composite lies " << bx << ", " << by << " pixels off";
  }
}

// The frame of a picture box without a background round a picture smaller
// than the box, pixel by pixel: every pixel of the frame's ring (the box's
// outline to a point inside the frame) on the placed page as on the page
// drawn before.  The frame is the host's drawing in both, so a pixel may
// differ by the rounding of the frame's share of it and of the blend alone
// (a frame whose inner part went clear where no picture lies under it
// differs there by the frame's whole darkness).  At 150 dpi the box's last
// rows and columns fall inside a pixel.
TEST_F(PlacedCompositeFixture, AFrameRoundAPictureSmallerThanItsBoxIsDrawnPixelForPixel) {
  for (const double dpi : {144.0, 150.0}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
    for (auto& [id, item] : d.items) item.slugs.clear();
    Item& sky = *d.FindItem(kSky);
    sky.background = Paint{kColorNone, 1.0};
    sky.frame.width = 4;
    sky.picture.scaleX = sky.picture.scaleY = 0.5;
    sky.picture.offsetX = 20;
    sky.picture.offsetY = 30;
    Image drawn, placed;
    ASSERT_NO_FATAL_FAILURE(CompositeAndPlace(live.Add(d), kSky, dpi, "frame.tif", drawn, placed));
    const double scale = dpi / 72.0;
    const RectD outer = live.Doc().VisualBounds(kSky);
    const RectD inner = Inset(outer, sky.frame.width + 1);
    // Pixels wholly inside the inner rectangle are not the frame's.
    const Worst w = WorstSample(
        drawn, placed, outer, scale,
        [&](SInt32 x, SInt32 y) {
          return x >= inner.left * scale && x + 1 <= inner.right * scale && y >= inner.top * scale &&
                 y + 1 <= inner.bottom * scale;
        },
        [](SInt32, SInt32) { return true; });
    EXPECT_GT(w.seen, 0);
    EXPECT_LE(w.off, 3.0) << "at pixel (" << w.x << ", " << w.y << ")";
  }
}

// Anti-aliased edges, pixel by pixel: a box composited without effects and
// placed back shows every pixel of its area as the page drawn before, both
// the host's drawing of the same boxes, where a pixel is only partly
// covered by one of the box's parts too.
struct EdgeCase {
  const char* name;
  SInt32 box;
  std::function<void(Document&)> edit;
  // What the case is about shows in the box: a check that the page has it.
  std::function<bool(const Document&)> holds;
  // The resolutions the box is composited at.
  std::vector<double> dpis = {72.0, 144.0};
  // The most a sample may differ.  The page fills a turned picture's
  // outline through cairo's rasteriser, which samples each pixel in rows
  // within it; the composite has the outline's exact share of the pixel:
  // they differ by up to about a fifteenth of the pixel where an edge
  // crosses it, and by up to 21 levels in a pixel a corner lies in.  A
  // picture's edge in steps, or a pixel off, differs by a hundred and more.
  double limit = 3.0;
};

// The poster's body text and its rule, grouped.
enum : SInt32 { kRule = 4, kBodyAndRule = 20 };
void GroupBodyAndRule(Document& d) {
  Item group;
  group.id = kBodyAndRule;
  group.kind = ItemKind::Group;
  group.members = {kBody, kRule};
  d.AddItem(group, 1);
}

// A flat blue picture of 90 x 60 pixels at 72 dpi in the format `format`
// (TIFF or PICT, written by ImageMagick), made once: its path.  Flat, so
// that what the page and the composite show of it differs by its edges
// alone, not by how each resamples its pixels.
std::string FlatPicture(const std::string& format) {
  static const imagefiles_test::TempDir folder;
  const std::string path = folder.File("flat." + format);
  if (::access(path.c_str(), R_OK) == 0) return path;
  std::string out;
  std::vector<std::string> args = {"convert", "-size", "90x60", "xc:#3366cc", "-depth", "8", "-density", "72"};
  if (format == "tif") args.insert(args.end(), {"-type", "TrueColor"});
  args.push_back(format + ":" + path);
  if (!imagefiles_test::HaveTool("convert") || imagefiles_test::RunTool(args, &out) != 0)
    ADD_FAILURE() << "the flat picture was not made: " << out;
  return path;
}

// The sky box without a background or frame, holding the flat picture in
// `format`, enlarged by 1.1, turned 20 degrees and lying wholly within the
// box at a fraction of a point: the picture's own edges show, crossing the
// pixels aslant.
void TurnedPictureInAClearBox(Document& d, const std::string& format) {
  Item* sky = d.FindItem(kSky);
  sky->background = Paint{kColorNone, 1.0};
  sky->frame.width = 0;
  sky->picture.file = FlatPicture(format);
  sky->picture.scaleX = sky->picture.scaleY = 1.1;
  sky->picture.offsetX = 60.3;
  sky->picture.offsetY = 20.6;
  sky->picture.angle = 20;
}
bool TurnedWithinAClearBox(const Document& d) {
  const Item* sky = d.FindItem(kSky);
  return sky->background.color == kColorNone && sky->frame.width == 0 && sky->picture.angle != 0;
}

const EdgeCase kEdgeCases[] = {
    // The turned panel's 1 pt frame round its rounded corners: every pixel
    // of its inner edge takes the frame by its share (a region keeping the
    // frame out of the box's inside, made of whole pixels, once cut the
    // inner edge's pixels on the top and left sides and at the corners).
    {"a turned frame's inner edge", kPanel, Nothing,
     [](const Document& d) { return d.FindItem(kPanel)->angle != 0 && d.FindItem(kPanel)->frame.width > 0; }},
    // A group is one layer whose colour is its members' own and whose
    // matte is their union: type in a group takes its colour by its share
    // of each pixel once (the members drawn over white lightened every
    // such pixel again by the group's matte: type came out thinner).
    {"type in a group", kBodyAndRule, GroupBodyAndRule,
     [](const Document& d) { return d.FindItem(kBodyAndRule) != nullptr; }},
    // A frame wider than the text's inset lies over the first letters of
    // the lines: where its anti-aliased inner edge (inside the pixels at 72
    // and 144 dpi) covers part of a character's pixel, the rest shows the
    // character, as on the page (the text's drawing with the frame in it
    // took the frame's share out of the type a second time).
    {"type under a frame's inner edge", kBody,
     [](Document& d) {
       d.FindItem(kBody)->frame.width = 5.25;
       d.FindItem(kBody)->frame.paint = d.FindItem(kRule)->frame.paint;
     },
     [](const Document& d) { return d.FindItem(kBody)->frame.width > 4; }},
    // A wide frame whose edges fall within pixels, over the picture of a
    // box without a background that fills the box: on both its edges a
    // pixel shows the frame by its share and the picture for the rest (the
    // frame's share was taken of the box's drawing without its picture,
    // all of it at the inner edge; the picture's opacity and the frame
    // were joined bit by bit, more than either covers at the outer edge).
    {"a frame's edges over a picture in a box without a background", kSky,
     [](Document& d) {
       Item* sky = d.FindItem(kSky);
       // The picture stays where it was, on whole points (at 72 dpi each of
       // its pixels is one of the page's), and fills the box.
       sky->bounds = RectD{48.4, 36.45, 197.6, 235.7};
       sky->picture.offsetX = -0.45;
       sky->picture.offsetY = -0.4;
       sky->frame.width = 4.5;
     },
     [](const Document& d) {
       const Item* sky = d.FindItem(kSky);
       return sky->background.color == kColorNone && sky->frame.width > 4 &&
              sky->picture.scaleX * 200 > sky->bounds.right - sky->bounds.left;
     },
     // The picture's own pixels are enlarged at 144 dpi (a matter of its
     // resampling, not of the frame's edges).
     {72.0}},
    // An opaque picture turned in a box without a background: every pixel
    // its edges cross shows the picture by the share of it the picture
    // covers, at the picture's exact place (its extent in the matte took a
    // pixel whole or not at all by its centre, and lost the picture's place
    // within a pixel: the edge came out in steps, up to a pixel off).
    {"a turned picture's edges in a box without a background", kSky,
     [](Document& d) { TurnedPictureInAClearBox(d, "tif"); }, TurnedWithinAClearBox, {72.0, 144.0}, 24.0},
    // The same of a PICT picture, which the module knows by its screen
    // picture alone (its extent was the region of its shape, whole pixels).
    {"a turned PICT picture's edges in a box without a background", kSky,
     [](Document& d) { TurnedPictureInAClearBox(d, "pict"); }, TurnedWithinAClearBox, {72.0, 144.0}, 24.0},
    // The turned panel made a long oval (196 x 50 pt) with a 6 pt frame:
    // the frame's inner edge is the oval's inner parallel curve, as the
    // frame's stroke clipped to the oval leaves it, all round (the area
    // deeper than the frame was an ellipse of semi-axes shortened by the
    // frame's width, which between the axes lies within the frame and cut
    // its inner edge away there).
    {"a wide frame's inner edge on a long turned oval", kPanel,
     [](Document& d) {
       Item* panel = d.FindItem(kPanel);
       panel->shape = Shape::Oval;
       panel->bounds.bottom = panel->bounds.top + 50;
       panel->frame.width = 6;
     },
     [](const Document& d) {
       const Item* panel = d.FindItem(kPanel);
       return panel->shape == Shape::Oval && panel->angle != 0 && panel->frame.width >= 6 &&
              panel->bounds.right - panel->bounds.left > 3 * (panel->bounds.bottom - panel->bounds.top);
     }},
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class EdgesPlaced : public PlacedCompositeFixture, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgesPlaced, EveryPixelOfTheBoxAsOnThePage) {
  const EdgeCase& k = GetParam();
  for (const double dpi : k.dpis) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
    for (auto& [id, item] : d.items) item.slugs.clear();
    k.edit(d);
    ASSERT_TRUE(k.holds(d));
    Image drawn, placed;
    ASSERT_NO_FATAL_FAILURE(CompositeAndPlace(live.Add(d), k.box, dpi, "edges.tif", drawn, placed));
    const double scale = dpi / 72.0;
    const RectD area = live.Doc().VisualBounds(k.box);
    // Partly covered pixels: between paper and full ink.
    const Worst w = WorstSample(
        drawn, placed, area, scale, [](SInt32, SInt32) { return false; },
        [&](SInt32 x, SInt32 y) { return drawn.At(x, y, 1) > 40 && drawn.At(x, y, 1) < 215; });
    EXPECT_GT(w.seen, 50);
    EXPECT_LE(w.off, k.limit) << "at pixel (" << w.x << ", " << w.y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgesPlaced, ::testing::ValuesIn(kEdgeCases));

// A picture of hard stripes, 240 x 240 pixels at 72 dpi: columns five
// pixels wide of two colours far apart; `clear`: a PNG whose rows are clear,
// half clear and opaque in bands seven pixels high, else a TIFF, opaque.
// Written as a PAM, made a PNG or TIFF by ImageMagick, once: its path.
std::string StripedPicture(bool clear) {
  static const imagefiles_test::TempDir folder;
  const std::string path = folder.File(clear ? "stripes.png" : "stripes.tif");
  if (::access(path.c_str(), R_OK) == 0) return path;
  const int side = 240;
  std::string pam = "P7\nWIDTH " + std::to_string(side) + "\nHEIGHT " + std::to_string(side) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool light = (x / 5) % 2 == 0;
      const int band = (y / 7) % 3;
      const char alpha = char(!clear ? 255 : band == 0 ? 0 : band == 1 ? 128 : 255);
      pam += light ? std::string{char(250), char(225), char(60), alpha}
                   : std::string{char(40), char(60), char(160), alpha};
    }
  const std::string raw = folder.File(clear ? "stripes-clear.pam" : "stripes.pam");
  FILE* f = std::fopen(raw.c_str(), "wb");
  if (f == nullptr || std::fwrite(pam.data(), 1, pam.size(), f) != pam.size()) ADD_FAILURE() << "cannot write " << raw;
  if (f != nullptr) std::fclose(f);
  std::vector<std::string> args = {"convert", "pam:" + raw, "-density", "72", "-units", "PixelsPerInch"};
  if (clear)
    args.push_back("png32:" + path);
  else
    args.insert(args.end(), {"-alpha", "off", "-type", "TrueColor", "-depth", "8", "tif:" + path});
  std::string out;
  if (!imagefiles_test::HaveTool("convert") || imagefiles_test::RunTool(args, &out) != 0)
    ADD_FAILURE() << "the striped picture was not made: " << out;
  return path;
}

// The worst mean difference per sample of `placed` from `drawn` over the
// 8 x 8 pixel blocks of `area` (points at `scale` pixels a point).
double WorstBlock(const Image& drawn, const Image& placed, const RectD& area, double scale) {
  double worst = 0;
  const SInt32 top = SInt32(std::ceil(area.top * scale)), left = SInt32(std::ceil(area.left * scale));
  const SInt32 bottom = SInt32(std::floor(area.bottom * scale)), right = SInt32(std::floor(area.right * scale));
  for (SInt32 y = top; y + 8 <= bottom; y += 8)
    for (SInt32 x = left; x + 8 <= right; x += 8)
      worst = std::max(worst, Difference(drawn, placed, RectD{y / scale, x / scale, (y + 8) / scale, (x + 8) / scale},
                                         scale));
  return worst;
}

// A picture drawn near its own size, enlarged and reduced, turned and not,
// opaque and with transparency, in a box with a background and in one
// without: its cells as the page shows them.  The page resamples the
// picture once, between its pixels, with the Mitchell cubic along the
// picture's own axes, and fills its outline anti-aliased; so does the
// composite, for its colours and, in a box without a background, for its
// opacity in the box's matte.  (Turned by its nearest pixels at its own
// resolution and resampled again, or turned bilinearly and then moved by a
// fraction of a pixel, the stripes' edges came out ragged or soft, 20 to 50
// levels off along them; the opacity resampled bilinearly at the nearest
// whole pixel showed the clear bands' edges a fraction of a pixel off.)
TEST_F(PlacedCompositeFixture, APictureShowsItsCellsAsOnThePage) {
  struct Drawn {
    bool clear;
    double scale;
    bool background;
    double angle;
    double dpi;
  };
  // The poster's Cream.
  constexpr SInt16 kCreamColour = 11;
  const Drawn cases[] = {
      {false, 0.96, true, 24, 72},  {false, 0.96, false, 24, 144}, {false, 0.6, true, 24, 144},
      {false, 1.7, false, 24, 72},  {true, 0.96, true, 24, 144},   {true, 0.96, false, 24, 72},
      {true, 0.6, false, 24, 144},  {true, 1.7, false, 24, 144},   {true, 0.8, false, 0, 72},
  };
  for (const Drawn& t : cases) {
    SCOPED_TRACE(std::string(t.clear ? "clear bands" : "opaque") + " at " + std::to_string(t.scale) + ", " +
                 std::to_string(t.angle) + " degrees, " + (t.background ? "with" : "without") + " a background, " +
                 std::to_string(t.dpi) + " dpi");
    Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
    for (auto& [id, item] : d.items) item.slugs.clear();
    Item& sky = *d.FindItem(kSky);
    sky.background = t.background ? Paint{kCreamColour, 1.0} : Paint{kColorNone, 1.0};
    sky.frame.width = 0;
    sky.picture.file = StripedPicture(t.clear);
    sky.picture.scaleX = sky.picture.scaleY = t.scale;
    sky.picture.offsetX = -20.3;
    sky.picture.offsetY = -30.6;
    sky.picture.angle = t.angle;
    Image drawn, placed;
    ASSERT_NO_FATAL_FAILURE(CompositeAndPlace(live.Add(d), kSky, t.dpi, "cells.tif", drawn, placed));
    const double scale = t.dpi / 72.0;
    const RectD inside = Inset(live.Doc().VisualBounds(kSky), 2);
    const double mean = Difference(drawn, placed, inside, scale);
    const double block = WorstBlock(drawn, placed, inside, scale);
    EXPECT_LE(mean, 0.25);
    EXPECT_LE(block, 1.5);
  }
}

// The new picture box's corner, worked out from the document: the canvas
// begins its margin (whole pixels, set by the test) above and left of the
// items' area, whose corner is the top-left corner of the boxes' outlines
// (none of them turned) moved out to the page's pixel grid at the
// composite's resolution (the items are drawn from pixel corners).
TEST_F(PlacedCompositeFixture, TheNewBoxBeginsTheMarginAboveAndLeftOfTheItems) {
  for (const Case& k : kCases) {
    if (!k.setMargin) continue;
    SCOPED_TRACE(k.name);
    Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
    for (auto& [id, item] : d.items) item.slugs.clear();
    k.edit(d);
    live.Add(d);
    main->GetPreferences().SetOutputResolution(SInt32(k.dpi));
    CPageItemIEController c(false);
    c.AddMultipleLayers(k.boxes);
    ASSERT_TRUE(c.SetCanvasMargin(k.margin));
    c.GetImageEngine()->AdjustCanvas(false);
    const CFileSpec spec = imagefiles_test::TempDir::Spec(dir.File("corner.tif"));
    ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));
    std::vector<SInt32> before;
    for (const auto& [id, item] : live.Doc().items) before.push_back(id);
    ASSERT_EQ(c.Place(spec), 0);
    const Item* box = nullptr;
    for (const auto& [id, item] : live.Doc().items)
      if (std::find(before.begin(), before.end(), id) == before.end()) box = &item;
    ASSERT_NE(box, nullptr);
    double left = 1e9, top = 1e9;
    for (SInt32 id : k.boxes) {
      left = std::min(left, d.FindItem(id)->bounds.left);
      top = std::min(top, d.FindItem(id)->bounds.top);
    }
    const double pt = 72.0 / k.dpi;
    left = std::floor(left / pt + 1e-7) * pt;
    top = std::floor(top / pt + 1e-7) * pt;
    // The bounds go to the host as 16.16 numbers, truncated.
    EXPECT_NEAR(box->bounds.left, left - k.margin.left * pt, 2.0 / 65536);
    EXPECT_NEAR(box->bounds.top, top - k.margin.top * pt, 2.0 / 65536);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacedComposite, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace placed_composite_test
