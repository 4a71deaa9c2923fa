// Saving the composite and placing it back into the poster, the check of
// the layers' pictures before a save, and the boxes anchored in a text box
// that come along with it.  Sizes of the written files are read by libtiff;
// the places of the new boxes are worked out by hand from the poster's
// boxes and the canvas margins the tests set.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <vector>

#include "../imagefiles/ImageFileTestSupport.h"
#include "PageEngineFixture.h"
#include "dialogs/EventDispatcher.h"
#include "foundation/CFileSpec.h"
#include "hostapi/QZPublished.h"
#include "module/KelvaneObj.h"
#include "ModuleTestSupport.h"
#include "hostapi/QZGroupHandles.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/CompositeFile.h"
#include "module/pageitems/CZVGPageItem.h"
#include "toolbox/Events.h"
#include "toolbox/Menus.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"

namespace {

using namespace moduletest;

struct TiffFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  float xres = 0;
  bool read = false;
};

TiffFacts ReadTiff(const std::string& path) {
  TiffFacts f;
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return f;
  f.read = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width) == 1 && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height) == 1 &&
           TIFFGetField(t, TIFFTAG_XRESOLUTION, &f.xres) == 1;
  TIFFClose(t);
  return f;
}

// The pixels of a TIFF as libtiff's RGBA reader reads them, top row first.
struct TiffPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> abgr;  // TIFFGetR and its kin take the samples apart
  bool read = false;
};

TiffPixels ReadTiffPixels(const std::string& path) {
  TiffPixels p;
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return p;
  if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width) == 1 && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height) == 1 &&
      p.width > 0 && p.height > 0 && uint64_t(p.width) * p.height < (uint64_t(1) << 26)) {
    p.abgr.resize(size_t(p.width) * p.height);
    p.read = TIFFReadRGBAImageOriented(t, p.width, p.height, p.abgr.data(), ORIENTATION_TOPLEFT, 0) == 1;
  }
  TIFFClose(t);
  return p;
}

class ControllerPlaceTest : public PageEngineTest {
protected:
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::SetTicks(5000);
  }
  // The ids of the document's items, to find the one a placing adds.
  std::vector<SInt32> ItemIDs() {
    std::vector<SInt32> ids;
    for (const auto& [id, item] : live.Doc().items) ids.push_back(id);
    return ids;
  }
  SInt32 NewItem(const std::vector<SInt32>& before) {
    for (SInt32 id : ItemIDs())
      if (std::find(before.begin(), before.end(), id) == before.end()) return id;
    return 0;
  }
  // The stacking reference the module handed the host's box installation.
  std::string InstallCall() {
    const std::vector<std::string> calls = live.Calls("box.24");
    return calls.empty() ? std::string() : calls.back();
  }

  imagefiles_test::TempDir dir;
};

TEST_F(ControllerPlaceTest, TheSavedFileIsPlacedOverTheItemsWithTheCanvasMargin) {
  CPageItemIEController c(true);  // 72 dpi: a pixel is a point
  c.AddMultipleLayers({kPosterBody});
  ASSERT_TRUE(c.HasImage());
  // The items' area on the page: box 3's clipping box, which holds its
  // outline (36, 222) to (396, 330).
  const CRect items = c.GetPageBounds();
  ASSERT_LE(items.top, 222.0);
  ASSERT_LE(items.left, 36.0);
  ASSERT_GE(items.bottom, 330.0);
  ASSERT_GE(items.right, 396.0);
  // A margin of a different width on every side (10 pixels above, 15 to
  // the left, 20 below, 25 to the right: the image stays within the
  // pasteboard), so that sides taken for one another show, and the canvas
  // sized to it.
  ASSERT_TRUE(c.SetCanvasMargin(CRect(10, 15, 20, 25)));
  c.GetImageEngine()->AdjustCanvas(false);
  const std::string path = dir.File("placed.tif");
  const CFileSpec spec = imagefiles_test::TempDir::Spec(path);
  ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));

  const TiffFacts tiff = ReadTiff(path);
  ASSERT_TRUE(tiff.read);
  EXPECT_EQ(double(tiff.width), items.Width() + 40);
  EXPECT_EQ(double(tiff.height), items.Height() + 30);
  EXPECT_FLOAT_EQ(tiff.xres, 72.0f);

  const std::vector<SInt32> before = ItemIDs();
  live.host.Trace().Clear();
  EXPECT_EQ(c.Place(spec), 0);
  const SInt32 placed = NewItem(before);
  ASSERT_NE(placed, 0);
  const Item& box = ItemOf(placed);
  EXPECT_EQ(box.kind, ItemKind::Picture);
  // The item area of the image over the items, each side's margin on its
  // own side.
  EXPECT_NEAR(box.bounds.top, items.top - 10, 1e-3);
  EXPECT_NEAR(box.bounds.left, items.left - 15, 1e-3);
  EXPECT_NEAR(box.bounds.bottom, items.bottom + 20, 1e-3);
  EXPECT_NEAR(box.bounds.right, items.right + 25, 1e-3);
  EXPECT_NE(box.picture.file.find("placed.tif"), std::string::npos) << box.picture.file;
  EXPECT_EQ(box.picture.offsetX, 0.0);
  EXPECT_EQ(box.picture.offsetY, 0.0);
  EXPECT_EQ(live.Doc().SpreadOf(placed), 1);
  // Installed on spread 1 relative to the layer's own box.
  EXPECT_NE(InstallCall().find(", 1, 3, 0"), std::string::npos) << InstallCall();
}

TEST_F(ControllerPlaceTest, ABoxReachingPastThePasteboardIsClippedAndItsPictureOffset) {
  // Box 3 moved near the spread's top-left corner: (8, 5) to (368, 113).
  ItemOf(kPosterBody).bounds = RectD{5, 8, 113, 368};
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterBody});
  const CRect items = c.GetPageBounds();
  ASSERT_EQ(items.top, 5.0);
  ASSERT_EQ(items.left, 8.0);
  c.SetCanvasMargin(CRect(10, 20, 30, 40));
  c.GetImageEngine()->AdjustCanvas(false);
  const std::string path = dir.File("clipped.tif");
  const CFileSpec spec = imagefiles_test::TempDir::Spec(path);
  ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));
  const std::vector<SInt32> before = ItemIDs();
  EXPECT_EQ(c.Place(spec), 0);
  const SInt32 placed = NewItem(before);
  ASSERT_NE(placed, 0);
  // The image would begin at (8 - 20, 5 - 10) = (-12, -5): its left and top
  // are cut at the pasteboard's 0, and the picture is shifted by the cut.
  const Item& box = ItemOf(placed);
  EXPECT_NEAR(box.bounds.top, 0, 1e-3);
  EXPECT_NEAR(box.bounds.left, 0, 1e-3);
  EXPECT_NEAR(box.bounds.bottom, items.bottom + 30, 1e-3);
  EXPECT_NEAR(box.bounds.right, items.right + 40, 1e-3);
  EXPECT_NEAR(box.picture.offsetX, -12, 1e-3);
  EXPECT_NEAR(box.picture.offsetY, -5, 1e-3);
}

// The new picture box goes just above the item of the topmost layer (for a
// group the member the page draws on top, whichever order the group lists
// its members in), so that the boxes the page draws above the composited
// ones stay above it; the host is told that item as the stacking reference.
// The references are worked out by hand from the spread's stacking.
TEST_F(ControllerPlaceTest, TheNewBoxGoesJustAboveTheTopmostLayersItem) {
  struct Case {
    const char* name;
    std::vector<SInt32> stacking;  // the spread's items, bottom first
    std::vector<SInt32> members;   // of the group
    std::vector<SInt32> boxes;     // made layers (the group as one layer)
    SInt32 reference;
  };
  const Case cases[] = {
      {"two boxes", {1, 2, 3, 4, 5, 6, 7}, {5, 6}, {kPosterPicture, kPosterBody}, kPosterBody},
      {"two boxes added top first", {1, 2, 3, 4, 5, 6, 7}, {5, 6}, {kPosterBody, kPosterPicture}, kPosterBody},
      {"a box under another", {3, 2, 1, 4, 5, 6, 7}, {5, 6}, {kPosterPicture, kPosterBody}, kPosterPicture},
      {"a group apart, over a box", {5, 1, 2, 6, 3, 4, 7}, {5, 6}, {kPosterPicture, kPosterGroup}, kPosterPanel},
      {"a group apart, its members listed top first",
       {5, 1, 2, 6, 3, 4, 7},
       {6, 5},
       {kPosterPicture, kPosterGroup},
       kPosterPanel},
      {"a group under a box", {5, 6, 7, 2, 3, 1, 4}, {6, 5}, {kPosterGroup, kPosterPicture}, kPosterPicture},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    live.Doc().spreads[0].items = k.stacking;
    ItemOf(kPosterGroup).members = k.members;
    CPageItemIEController c(true);
    c.AddMultipleLayers(k.boxes);
    ASSERT_EQ(c.GetEntryCount(), SInt32(k.boxes.size()));
    const CFileSpec spec = imagefiles_test::TempDir::Spec(dir.File("stacked.tif"));
    ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));
    const std::vector<SInt32> before = ItemIDs();
    live.host.Trace().Clear();
    EXPECT_EQ(c.Place(spec), 0);
    const SInt32 placed = NewItem(before);
    ASSERT_NE(placed, 0);
    EXPECT_NE(InstallCall().find(", 1, " + std::to_string(k.reference) + ", 0"), std::string::npos) << InstallCall();
    std::vector<SInt32> want = k.stacking;
    want.insert(std::find(want.begin(), want.end(), k.reference) + 1, placed);
    EXPECT_EQ(live.Doc().StackingOrder(1), want);
    live.Doc().RemoveItem(placed);
  }
}

// When the item of the topmost layer went away before the image is placed,
// there is no stacking reference: the new box goes on top of the spread.
TEST_F(ControllerPlaceTest, WithoutAReferenceTheNewBoxGoesOnTop) {
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterPicture, kPosterBody});
  const CFileSpec spec = imagefiles_test::TempDir::Spec(dir.File("gone.tif"));
  ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));
  live.Doc().RemoveItem(kPosterBody);
  const std::vector<SInt32> before = ItemIDs();
  live.host.Trace().Clear();
  EXPECT_EQ(c.Place(spec), 0);
  const SInt32 placed = NewItem(before);
  ASSERT_NE(placed, 0);
  EXPECT_NE(InstallCall().find(", 1, 0, 0"), std::string::npos) << InstallCall();
  EXPECT_EQ(live.Doc().StackingOrder(1), (std::vector<SInt32>{1, 2, 4, 5, 6, 7, placed}));
}

// The published compositing function hands back where its image lies, as
// the save command's Place would put it: the picture box over the boxes'
// clipping bounds (worked out by hand here: the host's bounding box of a
// box is its outline moved by the host's page shift of a point down and
// right, and the clipping bounds grow that by a point each way, so they
// begin at the outline's corner and end two points past its other corner)
// with the canvas margin round them, cut at the
// pasteboard's corner (the spread's origin) with the picture offset by the
// cut, and the item of the topmost layer as the stacking reference.  The
// image's size is read from the written file by libtiff.
TEST_F(ControllerPlaceTest, ThePublishedCompositeHandsBackWhereItsImageLies) {
  tbtest::EchoNotifications(false);
  ASSERT_NO_FATAL_FAILURE(OpenModuleResources());
  const auto main = std::make_unique<KelvaneObj>();
  const SInt16 doc = live.host.CurrentDocumentID();
  struct Case {
    const char* name;
    std::function<void(Document&)> change;
    std::vector<SInt32> boxes;
    SInt32 dpi;
    CRect items;       // the clipping bounds' union, by hand
    SInt32 reference;  // by hand, from the stacking
  };
  const auto noEffects = [](Document& d) {
    for (auto& [id, item] : d.items) item.slugs.clear();
  };
  const Case cases[] = {
      // The body text box, outline (36, 222) to (396, 330).
      {"the body text box", noEffects, {kPosterBody}, 72, CRect(222, 36, 332, 398), kPosterBody},
      {"the body text box at 150 dpi", noEffects, {kPosterBody}, 150, CRect(222, 36, 332, 398), kPosterBody},
      // Moved past the spread's top-left corner to (-12, -10) and given
      // the sky's outer shadow.
      {"the body text box at the corner, with a shadow",
       [](Document& d) {
         d.FindItem(kPosterBody)->bounds = RectD{-10, -12, 98, 348};
         d.FindItem(kPosterBody)->slugs = d.FindItem(kPosterPicture)->slugs;
       },
       {kPosterBody},
       144,
       CRect(-10, -12, 100, 350),
       kPosterBody},
      // The sky (36, 48) to (236, 198) and the group of the sun, (60, 360)
      // to (180, 480), and the turned panel, whose member the page draws on
      // top is the panel: the stacking puts 6 above 5.
      {"the sky and the group",
       [&](Document& d) {
         noEffects(d);
         d.spreads[0].items = {5, 1, 2, 6, 3, 4, 7};
         d.FindItem(kPosterGroup)->members = {6, 5};
       },
       {kPosterPicture, kPosterGroup},
       72,
       CRect(),
       kPosterPanel},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Document kept = live.Doc();
    k.change(live.Doc());
    const std::string path = dir.File("published.tif");
    QZCompositePlacement where{};
    ASSERT_EQ(KelvaneObj::CompositeBoxes(k.boxes, doc, compositefile::kTIFF, k.dpi, kImageModeRGBColor,
                                         imagefiles_test::TempDir::Spec(path), &where),
              0);
    const TiffFacts tiff = ReadTiff(path);
    ASSERT_TRUE(tiff.read);
    EXPECT_EQ(where.width, SInt32(tiff.width));
    EXPECT_EQ(where.height, SInt32(tiff.height));
    EXPECT_EQ(where.resolution, k.dpi);
    EXPECT_EQ(where.reference, k.reference);
    const auto points = [](Fixed v) { return double(v) / 65536.0; };
    const double s = 72.0 / k.dpi;
    if (!k.items.IsEmpty()) {
      // The items are laid on the page's pixel grid at the composite's
      // resolution: the bounds moved out to whole pixels (16.16 numbers,
      // truncated, on the way).
      const double top = std::floor(k.items.top / s + 1e-7) * s, left = std::floor(k.items.left / s + 1e-7) * s;
      const double bottom = std::ceil(k.items.bottom / s - 1e-7) * s, right = std::ceil(k.items.right / s - 1e-7) * s;
      EXPECT_NEAR(points(where.items.top), top, 2.0 / 65536);
      EXPECT_NEAR(points(where.items.left), left, 2.0 / 65536);
      EXPECT_NEAR(points(where.items.bottom), bottom, 2.0 / 65536);
      EXPECT_NEAR(points(where.items.right), right, 2.0 / 65536);
      // The canvas: the items' pixels and the margin round them.
      EXPECT_NEAR(where.marginLeft + where.marginRight, tiff.width - (right - left) / s, 1e-6);
      EXPECT_NEAR(where.marginTop + where.marginBottom, tiff.height - (bottom - top) / s, 1e-6);
    }
    // The image's corner the margin above and left of the items: on the
    // spread, or cut at its top-left corner with the picture offset.
    const double top = points(where.items.top) - where.marginTop * s;
    const double left = points(where.items.left) - where.marginLeft * s;
    EXPECT_NEAR(points(where.bounds.top), std::max(top, 0.0), 1e-4);
    EXPECT_NEAR(points(where.bounds.left), std::max(left, 0.0), 1e-4);
    EXPECT_NEAR(points(where.offsetv), std::min(top, 0.0), 1e-4);
    EXPECT_NEAR(points(where.offseth), std::min(left, 0.0), 1e-4);
    EXPECT_NEAR(points(where.bounds.bottom), top + tiff.height * s, 1e-4);
    EXPECT_NEAR(points(where.bounds.right), left + tiff.width * s, 1e-4);
    if (std::string(k.name).find("corner") != std::string::npos) {
      EXPECT_LT(top, 0);
      EXPECT_LT(left, 0);
    }
    live.Doc() = kept;
  }

  // Nothing written (no box of the document): the placement is left as it
  // was.
  QZCompositePlacement untouched{};
  untouched.reference = 4242;
  untouched.marginLeft = 17;
  ASSERT_EQ(KelvaneObj::CompositeBoxes({99991}, doc, compositefile::kTIFF, 72, kImageModeRGBColor,
                                       imagefiles_test::TempDir::Spec(dir.File("none.tif")), &untouched),
            kQZCompositeNothingWritten);
  EXPECT_EQ(untouched.reference, 4242);
  EXPECT_EQ(untouched.marginLeft, 17);
  EXPECT_EQ(untouched.width, 0);
}

// Where the published compositing function says its image lies, the
// image's own pixels lie over the boxes the page draws: the poster's cream
// box (its background 65000, 62000, 54000 of 65535: 253, 241, 210 at 8
// bits), given the sky's outer shadow alone, which reaches further right
// and down than left and up (the canvas margin uneven), is found in the
// written image by its colour, and its first and last cream columns and
// rows, put on the page as the returned picture box puts them, must fall
// on the box as the host's page draws it: on its outline, (252, 48) to
// (396, 198), within a pixel of the image (its edge pixels mix the box
// with the shadow where the pixel grid does not meet the outline).  This
// holds whatever margin the module chose, so the record's own margins do
// not judge themselves.
TEST_F(ControllerPlaceTest, ThePublishedCompositesPixelsLieOnTheirBoxes) {
  tbtest::EchoNotifications(false);
  ASSERT_NO_FATAL_FAILURE(OpenModuleResources());
  const auto main = std::make_unique<KelvaneObj>();
  const SInt16 doc = live.host.CurrentDocumentID();
  struct Case {
    const char* name;
    SInt32 dpi;
    double shiftH, shiftV;  // the box moved by, points
  };
  const Case cases[] = {
      {"at 72 dpi", 72, 0, 0},
      {"at 150 dpi", 150, 0, 0},
      // Moved past the spread's top-left corner: the picture box cut there
      // and the picture offset in it.
      {"at the corner, at 144 dpi", 144, -262, -58},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Document kept = live.Doc();
    Item& cream = ItemOf(kPosterHeadline);
    cream.slugs = ItemOf(kPosterPicture).slugs;
    cream.slugs2 = ItemOf(kPosterPicture).slugs2;
    cream.bounds = RectD{48 + k.shiftV, 252 + k.shiftH, 198 + k.shiftV, 396 + k.shiftH};
    const std::string path = dir.File("drawn.tif");
    QZCompositePlacement where{};
    ASSERT_EQ(KelvaneObj::CompositeBoxes({kPosterHeadline}, doc, compositefile::kTIFF, k.dpi, kImageModeRGBColor,
                                         imagefiles_test::TempDir::Spec(path), &where),
              0);
    live.Doc() = kept;
    const TiffPixels image = ReadTiffPixels(path);
    ASSERT_TRUE(image.read);
    // The cream pixels' extent in the image, within 3 levels of the colour.
    uint32_t x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t p = image.abgr[size_t(y) * image.width + x];
        if (std::abs(int(TIFFGetR(p)) - 253) <= 3 && std::abs(int(TIFFGetG(p)) - 241) <= 3 &&
            std::abs(int(TIFFGetB(p)) - 210) <= 3) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x + 1);
          y1 = std::max(y1, y + 1);
        }
      }
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    // The shadow reaches further right and down: the margins are uneven.
    EXPECT_GT(image.width - x1, x0 + 2);
    EXPECT_GT(image.height - y1, y0 + 2);
    // Image pixel x lies on the page at the picture's left edge plus its
    // offset, plus x pixels.
    const auto points = [](Fixed v) { return double(v) / 65536.0; };
    const double s = 72.0 / k.dpi;
    const double left = points(where.bounds.left) + points(where.offseth);
    const double top = points(where.bounds.top) + points(where.offsetv);
    const double tolerance = s + 1e-6;
    EXPECT_NEAR(left + x0 * s, 252 + k.shiftH, tolerance);
    EXPECT_NEAR(left + x1 * s, 396 + k.shiftH, tolerance);
    EXPECT_NEAR(top + y0 * s, 48 + k.shiftV, tolerance);
    EXPECT_NEAR(top + y1 * s, 198 + k.shiftV, tolerance);
  }
}

TEST_F(ControllerPlaceTest, WithoutAnImageNothingIsPlaced) {
  CPageItemIEController c(true);
  const std::vector<SInt32> before = ItemIDs();
  EXPECT_EQ(c.Place(imagefiles_test::TempDir::Spec(dir.File("none.tif"))), -1);
  EXPECT_EQ(ItemIDs(), before);
}

// An item anchored at character 20 of the poster's story, shown by the
// headline's box.
SInt32 AnchorInHeadline(Document& doc) {
  Item anchored = testdocs::Box(50, ItemKind::Picture, RectD{0, 0, 20, 30}, Paint{kColorBlack, 1});
  anchored.anchored = 1;
  doc.AddItem(anchored, 1);
  doc.stories[0].anchors.push_back(Anchor{20, 50, kPosterHeadline});
  return 50;
}

TEST_F(ControllerPlaceTest, AVisibleAnchoredBoxComesWithItsTextBoxAndPlacesByIt) {
  const SInt32 anchored = AnchorInHeadline(live.Doc());
  ASSERT_EQ(CPageItem(anchored).IsAnchored(), true);
  CPageItemIEController c(true);
  struct Added : LListener {
    std::vector<SInt32> boxes;
    void ListenToMessage(SInt32 message, void* data) override {
      if (message == 101000) boxes = *static_cast<std::vector<SInt32>*>(data);
    }
  } added;
  c.AddListener(&added);
  c.AddLayer(CPageItem(kPosterHeadline));
  // Both become layers in one message, the list added from its end.
  EXPECT_EQ(added.boxes, (std::vector<SInt32>{anchored, kPosterHeadline}));
  ASSERT_EQ(c.GetEntryCount(), 2);

  // Only the anchored box's layer left: the new picture box is installed
  // relative to the text box that holds it.
  c.RemoveOneLayer(kPosterHeadline);
  ASSERT_EQ(c.GetEntryCount(), 1);
  const CFileSpec spec = imagefiles_test::TempDir::Spec(dir.File("anchored.tif"));
  ASSERT_TRUE(c.Save(spec, compositefile::kTIFF));
  live.host.Trace().Clear();
  EXPECT_EQ(c.Place(spec), 0);
  EXPECT_NE(InstallCall().find(", 2, 0"), std::string::npos) << InstallCall();
}

TEST_F(ControllerPlaceTest, AHiddenAnchoredBoxStaysOut) {
  const SInt32 anchored = AnchorInHeadline(live.Doc());
  ItemOf(anchored).note = true;  // a hidden box
  CPageItemIEController c(true);
  c.AddLayer(CPageItem(kPosterHeadline));
  EXPECT_EQ(c.GetEntryCount(), 1);
  EXPECT_EQ(c.Find(anchored), nullptr);
}

TEST_F(ControllerPlaceTest, TheCurrentGroupIsAddedBoxByBoxOrWithOptionAsOneLayer) {
  live.Doc().selection = {kPosterGroup};
  EventRecord plain{};
  plain.what = nullEvent;
  EventDispatcher::HandleNullEvent(&plain);
  CPageItemIEController c(true);
  c.AddLayer();
  // The sun and the panel, each a layer.
  EXPECT_EQ(c.GetEntryCount(), 2);
  EXPECT_NE(c.Find(SInt32(kPosterSun)), nullptr);
  EXPECT_NE(c.Find(SInt32(kPosterPanel)), nullptr);

  // Option held at the last event: the group becomes one layer in place of
  // its members' layers.
  EventRecord option{};
  option.what = nullEvent;
  option.modifiers = optionKey;
  EventDispatcher::HandleNullEvent(&option);
  c.AddLayer();
  EventDispatcher::HandleNullEvent(&plain);
  ASSERT_EQ(c.GetEntryCount(), 1);
  const CPageItemEntry* group = c.GetPageEntryByIndex(0);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->GetPageItem(), nullptr);
  EXPECT_EQ(group->GetPageItem()->GetID(), kPosterGroup);
}

TEST_F(ControllerPlaceTest, AnImageCanBePlacedWhileOneOfItsLayersIsVisible) {
  CPageItemIEController c(true);
  EXPECT_FALSE(c.CanPlaceImage());
  c.AddMultipleLayers({kPosterBody, kPosterLine});
  EXPECT_TRUE(c.CanPlaceImage());
  const CLayerID body = c.Find(SInt32(kPosterBody))->GetLayerID();
  const CLayerID line = c.Find(SInt32(kPosterLine))->GetLayerID();
  c.SetVisibleState(body, false);
  EXPECT_TRUE(c.CanPlaceImage());
  c.SetVisibleState(line, false);
  EXPECT_FALSE(c.CanPlaceImage());
  c.SetVisibleState(body, true);
  EXPECT_TRUE(c.CanPlaceImage());
}

TEST_F(ControllerPlaceTest, SavingALayeredTIFFKeepsTheScaledPreviewFlagAlsoWhenItFails) {
  tbtest::EchoNotifications(false);
  CPageItemIEController c(true);
  // Without an image nothing is written.
  EXPECT_FALSE(c.Save(imagefiles_test::TempDir::Spec(dir.File("none.tif")), compositefile::kLayeredTIFF));
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.tif")));

  c.AddMultipleLayers({kPosterBody});
  for (const bool flag : {false, true}) {
    c.GetImageEngine()->SetUpdateScaledPreview(flag);
    const std::string path = dir.File(flag ? "layers1.tif" : "layers0.tif");
    EXPECT_TRUE(c.Save(imagefiles_test::TempDir::Spec(path), compositefile::kLayeredTIFF));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(c.GetImageEngine()->GetUpdateScaledPreview(), flag);
    // A folder that is not there: the write fails and says so.
    const size_t alerts = live.host.Alerts().size();
    const std::string nowhere = dir.File("missing/layers.tif");
    EXPECT_FALSE(c.Save(imagefiles_test::TempDir::Spec(nowhere), compositefile::kLayeredTIFF));
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_EQ(live.host.Alerts().size(), alerts + 1);
    EXPECT_EQ(c.GetImageEngine()->GetUpdateScaledPreview(), flag);
  }
}

TEST_F(ControllerPlaceTest, AFailedSaveShowsTheHostsAlertForTheCodeAndTheTextOnlyWithoutOne) {
  tbtest::EchoNotifications(false);
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterBody});
  ASSERT_TRUE(c.HasImage());
  // The folder is missing: the File Manager's code (dirNFErr) goes to the
  // host, which shows its own alert for it; the module adds nothing.
  tbtest::ClearCapturedNotifications();
  live.host.Trace().Clear();
  EXPECT_FALSE(c.Save(imagefiles_test::TempDir::Spec(dir.File("missing/image.tif")), compositefile::kTIFF));
  const std::vector<std::string> shown = live.Calls("error.14");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("-120"), std::string::npos) << shown[0];
  ASSERT_EQ(live.host.Alerts().size(), 1u);
  EXPECT_EQ(live.host.Alerts()[0].number, -120);
  EXPECT_TRUE(tbtest::CapturedNotifications().empty());

  // A host with no alert for the code (its error service answers that it
  // showed nothing): the failure's own text is shown in its place.
  QZHostProc* errorTable = *qzerror_funchndl;
  ASSERT_NE(errorTable, nullptr);
  const QZHostProc hostShows = errorTable[14];
  errorTable[14] = reinterpret_cast<QZHostProc>(+[](SInt16) -> SInt32 { return -1; });
  EXPECT_FALSE(c.Save(imagefiles_test::TempDir::Spec(dir.File("missing/image.tif")), compositefile::kTIFF));
  errorTable[14] = hostShows;
  EXPECT_EQ(live.host.Alerts().size(), 1u);
  ASSERT_EQ(tbtest::CapturedNotifications().size(), 1u);
  EXPECT_EQ(tbtest::CapturedNotifications()[0].message, "The folder of the image file does not exist.");
}

// ---- the pictures of the layers before a save ----

struct PictureCase {
  const char* what;
  UInt8 hostStatus;  // the host's own knowledge of the file
  bool fileGone;
  SInt16 answer;     // the alert's button, 0 for no alert expected
  SInt16 expected;
};

class VerifyPicturesTest : public ControllerPlaceTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(VerifyPicturesTest, TheFirstPictureWithAProblemAsksTheUser) {
  const PictureCase& k = GetParam();
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterPicture, kPosterBody});
  ASSERT_NE(c.Find(SInt32(kPosterPicture)), nullptr);
  ItemOf(kPosterPicture).picture.status = k.hostStatus;
  if (k.fileGone) ItemOf(kPosterPicture).picture.file = dir.File("gone.tif");
  if (k.answer != 0) tbtest::QueueAlertAnswer(k.answer);
  EXPECT_EQ(c.VerifyPictures(), k.expected);
  std::vector<SInt16> alerts;
  for (const HostAlert& a : live.host.Alerts()) alerts.push_back(a.number);
  if (k.answer != 0) EXPECT_EQ(alerts, std::vector<SInt16>{28000});
  else EXPECT_TRUE(alerts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, VerifyPicturesTest,
    ::testing::Values(PictureCase{"current", 0, false, 0, 0},
                      PictureCase{"missing, stop", 0, true, 2, 30001},
                      PictureCase{"modified, stop", 2, false, 2, 30002},
                      PictureCase{"modified, go on", 2, false, 1, 0},
                      PictureCase{"wrong type, stop", 6, false, 2, 30003},
                      PictureCase{"state unknown, stop", 3, false, 2, 30006},
                      PictureCase{"state unknown (8), stop", 8, false, 2, 30006},
                      PictureCase{"no disk file", 7, false, 0, 0}),
    [](const ::testing::TestParamInfo<PictureCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(ControllerPlaceTest, HiddenLayersAndHiddenContentAreNotChecked) {
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterPicture});
  const CLayerID id = c.Find(SInt32(kPosterPicture))->GetLayerID();
  ItemOf(kPosterPicture).picture.status = 2;  // modified

  ASSERT_TRUE(c.SetVisibleState(id, false));
  EXPECT_EQ(c.VerifyPictures(), 0);
  ASSERT_TRUE(c.SetVisibleState(id, true));
  ASSERT_TRUE(c.SetContentVisibleState(id, false));
  EXPECT_EQ(c.VerifyPictures(), 0);
  EXPECT_TRUE(live.host.Alerts().empty());

  // Shown again: the modified picture stops the save.
  ASSERT_TRUE(c.SetContentVisibleState(id, true));
  tbtest::QueueAlertAnswer(2);
  EXPECT_EQ(c.VerifyPictures(), 30002);
}

TEST_F(ControllerPlaceTest, AGroupLayerChecksThePicturesOfItsMembers) {
  CPageItemIEController c(true);
  c.AddOneLayer(kPosterGroup);
  ASSERT_EQ(c.GetEntryCount(), 1);
  EXPECT_EQ(c.VerifyPictures(), 0);
  ItemOf(kPosterSun).picture.status = 3;
  tbtest::QueueAlertAnswer(2);
  EXPECT_EQ(c.VerifyPictures(), 30006);
}

}  // namespace
