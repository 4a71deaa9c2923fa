// The page-item controller over the example poster: queries without an
// image, adding and removing layers with their broadcasts, the settings
// stored on the boxes, attribute changes and what they write, pending
// updates on the stand-in's clock, the anti-alias scale and a layer drag.
// Expected values come from the document and the stored data (written by
// hand in the tests of the stored data).

#include <gtest/gtest.h>

#include <cmath>

#include "../imagefiles/ImageFileTestSupport.h"
#include "ModuleTestSupport.h"
#include "PageEngineFixture.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/CompositeFile.h"
#include "module/controller/PageItemData.h"
#include "module/styles/CEffectSettings.h"
#include "common/GraphicsWorld.h"
#include "display/ScreenDrawing.h"
#include "pixels/CTile.h"
#include "colour/engine/ColorSyncMatching.h"
#include "toolbox/ColorSync.h"
#include "toolbox/testing.h"
#include "toolbox/testing_nav.h"

namespace controller_test {

namespace {

using namespace moduletest;

struct Heard {
  SInt32 message;
  std::vector<SInt32> boxes;
};

class Recorder : public LListener {
public:
  void ListenToMessage(SInt32 message, void* data) override {
    Heard h{message, {}};
    if ((message == 101000 || message == 101001 || message == 101002) && data != nullptr)
      h.boxes = *static_cast<std::vector<SInt32>*>(data);
    heard.push_back(h);
  }
  std::vector<SInt32> Messages() const {
    std::vector<SInt32> m;
    for (const Heard& h : heard) m.push_back(h.message);
    return m;
  }
  std::vector<Heard> heard;
};

class ControllerTest : public PageEngineTest {
protected:
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::SetTicks(10000);
  }
  SlugMap& Slugs(SInt32 box) { return ItemOf(box).slugs; }
};

TEST_F(ControllerTest, WithoutAnImageQueriesAnswerTheirDefaults) {
  CPageItemIEController c(true);
  Recorder r;
  c.AddListener(&r);
  EXPECT_FALSE(c.HasImage());
  EXPECT_EQ(c.GetWidth(), 0);
  EXPECT_EQ(c.GetHeight(), 0);
  EXPECT_EQ(c.GetDPI(), 72.0);
  EXPECT_EQ(c.GetPixelMode(), kImageModeRGBColor);
  EXPECT_EQ(c.GetEntryCount(), 0);
  EXPECT_FALSE(c.GetLayerID(-1).Valid());
  EXPECT_EQ(c.GetOpacity(CLayerID(1)), 1.0);
  EXPECT_EQ(c.GetBlendMode(CLayerID(1)), 0);
  EXPECT_FALSE(c.GetVisibleState(CLayerID(1)));
  EXPECT_EQ(c.Find(SInt32(1)), nullptr);
  c.RemoveImage();
  EXPECT_TRUE(r.heard.empty());
  c.DocumentChanged();
  EXPECT_EQ(r.Messages(), std::vector<SInt32>{101009});
}

TEST_F(ControllerTest, LayersAreAddedLastToFirstWithTheirStoredSettings) {
  CPageItemIEController c(false);  // output resolution: 216 dpi by default
  Recorder r;
  c.AddListener(&r);
  c.AddMultipleLayers({kPosterPicture, kPosterPanel});
  ASSERT_TRUE(c.HasImage());
  EXPECT_EQ(c.GetEntryCount(), 2);
  EXPECT_EQ(c.GetDPI(), 216.0);
  ASSERT_FALSE(r.heard.empty());
  EXPECT_EQ(r.heard.front().message, 101000);
  EXPECT_EQ(r.heard.front().boxes, (std::vector<SInt32>{kPosterPanel, kPosterPicture}));

  // Box 6 stores multiply at 0.85 ('LAYR' 00000007 3FEB333333333333 01 01).
  const CPageItemEntry* panel = c.Find(SInt32(kPosterPanel));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(c.GetBlendMode(panel->GetLayerID()), 7);
  EXPECT_EQ(c.GetOpacity(panel->GetLayerID()), 0.85);
  EXPECT_TRUE(c.GetVisibleState(panel->GetLayerID()));
  // Box 1 stores a shadow of 8 pt distance and 6 pt blur at 72 dpi: in the
  // 216-dpi image they are three times that.
  const CEffectSettings* fx = c.GetEffects(c.Find(SInt32(kPosterPicture))->GetLayerID());
  ASSERT_NE(fx, nullptr);
  EXPECT_DOUBLE_EQ(fx->GetOuterShadowDistance(), 24.0);
  EXPECT_DOUBLE_EQ(fx->GetOuterShadowBlur(), 18.0);
  // Reading the layers wrote nothing new: the stored effects are as they were.
  CEffectSettings stored;
  pageitemdata::ReadEffects(kPosterPicture, stored);
  EXPECT_DOUBLE_EQ(stored.GetOuterShadowBlur(), 6.0);
  // Output mode: a margin of one pixel at least on each side.
  const CRect m = c.GetCanvasMargin();
  EXPECT_GE(m.top, 1.0);
  EXPECT_GE(m.left, 1.0);
}

TEST_F(ControllerTest, AttributeChangesBroadcastAndRewriteLayrOnlyWhenTheyChange) {
  CPageItemIEController c(true);
  c.AddOneLayer(kPosterBody);
  ASSERT_TRUE(c.HasImage());
  const CLayerID id = c.GetLayerID(0);
  Recorder r;
  c.AddListener(&r);
  EXPECT_FALSE(c.SetOpacity(id, 1.0));
  EXPECT_TRUE(r.heard.empty());
  EXPECT_EQ(Slugs(kPosterBody).count(pageitemdata::kLayerSettings), 0u);

  EXPECT_TRUE(c.SetVisibleState(id, false));
  EXPECT_EQ(r.Messages(), std::vector<SInt32>{101006});
  EXPECT_EQ(Slugs(kPosterBody).count(pageitemdata::kLayerSettings), 0u);

  // Mode 7 at 0.5: 'LAYR' now also holds the hidden state.
  EXPECT_TRUE(c.SetBlendMode(id, 7));
  EXPECT_TRUE(c.SetOpacity(id, 0.5));
  EXPECT_EQ(r.Messages(), (std::vector<SInt32>{101006, 101004, 101004}));
  const std::vector<UInt8>& layr = Slugs(kPosterBody).at(pageitemdata::kLayerSettings);
  const std::vector<UInt8> expected = {0, 0, 0, 7, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(layr, expected);

  // A list of three of which one changes: one 101004.
  c.AddOneLayer(kPosterHeadline);
  r.heard.clear();
  const std::vector<CLayerID> ids = {c.GetLayerID(0), c.GetLayerID(1)};
  c.SetOpacity(ids, 0.5);
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.heard[0].message, 101004);
}

TEST_F(ControllerTest, RemovingTheOnlyLayerSaysThereIsNoImage) {
  CPageItemIEController c(true);
  c.AddOneLayer(kPosterBody);
  Recorder r;
  c.AddListener(&r);
  c.RemoveOneLayer(kPosterBody);
  EXPECT_FALSE(c.HasImage());
  EXPECT_EQ(r.Messages(), std::vector<SInt32>{101009});
}

TEST_F(ControllerTest, PendingUpdatesFollowTheClockAndTheKindOfChange) {
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterBody, kPosterHeadline});
  Recorder r;
  c.AddListener(&r);
  // Nothing pending: no message at all, and a new deadline.
  c.DoPendingUpdates(true);
  EXPECT_TRUE(r.heard.empty());
  EXPECT_EQ(c.GetUpdateTime(), 10000u + 90u);

  // Pending, before the deadline: only the begin and end of an update.
  c.SetPendingUpdates(true);
  c.DoPendingUpdates(true);
  EXPECT_EQ(r.Messages(), (std::vector<SInt32>{101010, 101012}));

  // After the deadline, an item only moved on its spread is listed in 101002.
  r.heard.clear();
  ItemOf(kPosterBody).bounds.left += 10;
  ItemOf(kPosterBody).bounds.right += 10;
  tbtest::StepTicks(91);
  c.DoPendingUpdates(true);
  ASSERT_GE(r.heard.size(), 3u);
  EXPECT_EQ(r.heard.front().message, 101010);
  EXPECT_EQ(r.heard.back().message, 101012);
  bool listed = false;
  for (const Heard& h : r.heard)
    if (h.message == 101002) listed = h.boxes == std::vector<SInt32>{kPosterBody};
  EXPECT_TRUE(listed);
  EXPECT_EQ(c.AreUpdatesPending(), nullptr);

  // A deleted item is removed (101001).
  r.heard.clear();
  live.Doc().RemoveItem(kPosterHeadline);
  c.SetPendingUpdates(true);
  c.DoPendingUpdates(false);
  bool removed = false;
  for (const Heard& h : r.heard)
    if (h.message == 101001) removed = h.boxes == std::vector<SInt32>{kPosterHeadline};
  EXPECT_TRUE(removed);
  EXPECT_EQ(c.GetEntryCount(), 1);
}

TEST(ControllerAntiAlias, ScaleByResolution) {
  EXPECT_DOUBLE_EQ(CPageItemIEController::AntiAliasScale(true, 72), 2.0);
  EXPECT_NEAR(CPageItemIEController::AntiAliasScale(true, 216), 288.0 / 216.0, 1e-12);
  EXPECT_DOUBLE_EQ(CPageItemIEController::AntiAliasScale(true, 300), 1.25);
  EXPECT_DOUBLE_EQ(CPageItemIEController::AntiAliasScale(true, 36), 2.0);
  EXPECT_DOUBLE_EQ(CPageItemIEController::AntiAliasScale(false, 72), 1.0);
}

TEST_F(ControllerTest, ADragOf30PixelsAt216DpiMovesTheItem10Points) {
  CPageItemIEController c(false);
  c.AddMultipleLayers({kPosterBody, kPosterHeadline});
  ASSERT_EQ(c.GetDPI(), 216.0);
  const CLayerID body = c.Find(SInt32(kPosterBody))->GetLayerID();
  c.SetActiveLayers({body});
  const double left = ItemOf(kPosterBody).bounds.left;
  ASSERT_TRUE(c.StartDragLayer(CPoint(100, 100)));
  EXPECT_TRUE(c.DragLayer(CPoint(130, 100)));
  EXPECT_TRUE(c.EndDragLayer());
  EXPECT_NEAR(ItemOf(kPosterBody).bounds.left, left + 10.0, 1e-3);
  // Every layer active: nothing can be dragged.
  c.SetActiveLayers({c.GetLayerID(0), c.GetLayerID(1)});
  EXPECT_FALSE(c.StartDragLayer(CPoint(0, 0)));
}

TEST_F(ControllerTest, AFailedMoveShowsTheHostsAlertForItsCodeAndPutsTheLayerBack) {
  tbtest::EchoNotifications(false);
  tbtest::ClearCapturedNotifications();
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterBody, kPosterHeadline});
  const CLayerID body = c.Find(SInt32(kPosterBody))->GetLayerID();
  c.SetActiveLayers({body});
  const RectD before = ItemOf(kPosterBody).bounds;
  const CRect layer = c.GetImageEngine()->GetLayerBounds(body);
  // Far beyond the spread: the host refuses the move with its error 37.
  ASSERT_TRUE(c.StartDragLayer(CPoint(10, 10)));
  EXPECT_TRUE(c.DragLayer(CPoint(100010, 10)));
  live.host.Trace().Clear();
  EXPECT_TRUE(c.EndDragLayer());
  EXPECT_EQ(ItemOf(kPosterBody).bounds.left, before.left);
  EXPECT_EQ(c.GetImageEngine()->GetLayerBounds(body), layer);
  // The host's alert for the code, and no text of the module's own.
  const std::vector<std::string> shown = live.Calls("error.14");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("(37)"), std::string::npos) << shown[0];
  EXPECT_TRUE(tbtest::CapturedNotifications().empty());
}

TEST_F(ControllerTest, TheSaveDialogOffersTheImagesFormatsAndAnswersTheChosenOne) {
  imagefiles_test::TempDir dir;
  CPageItemIEController c(true);
  std::string name = "Effects Image 3";
  CFileSpec spec;
  UInt32 type = 0;
  // Without an image of its own, the other controller's image stands in.
  CPageItemIEController other(true);
  other.AddMultipleLayers({kPosterPicture});
  ASSERT_TRUE(other.HasImage());

  tbtest::QueueNavSave(dir.File(""), "chosen.tif", 3);
  ASSERT_TRUE(c.SelectSaveLocation(name, &other, spec, &type));
  EXPECT_EQ(compositefile::kLayeredTIFF, type);
  EXPECT_EQ("chosen.tif", spec.GetFileName());
  const std::vector<tbtest::NavDialogRecord> ran = tbtest::NavDialogLog();
  ASSERT_EQ(1u, ran.size());
  EXPECT_EQ(tbtest::NavDialogRecord::kPutFile, ran[0].kind);
  EXPECT_EQ("Effects Image 3", ran[0].savedFileName);
  // TIFF, Scitex CT and layered TIFF, in that order; no JPEG without the
  // host's JPEG module; no PICT for the preferences' CMYK image.
  std::vector<OSType> offered;
  for (const auto& item : ran[0].formatMenu) offered.push_back(item.type);
  EXPECT_EQ((std::vector<OSType>{compositefile::kTIFF, compositefile::kScitexCT, compositefile::kLayeredTIFF}),
            offered);

  // Cancelled: false, and the type is left alone.
  tbtest::QueueNavCancel();
  type = 0;
  EXPECT_FALSE(c.SelectSaveLocation(name, &other, spec, &type));
  EXPECT_EQ(0u, type);
}

TEST_F(ControllerTest, ALayersThumbnailIsDrawnIntoThePortAndAnnounced) {
  display::InstallScreenDrawing();
  // Without a matching engine the page items' colour transform carries its
  // profile but cannot convert, and the screen shows the built-in ink model.
  const bool hadMatching = CMHasMatchingEngine();
  RemoveEngineMatching();
  struct Restore {
    bool on;
    ~Restore() {
      if (on) InstallEngineMatching();
    }
  } restore{hadMatching};
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterPanel});
  ASSERT_TRUE(c.HasImage());
  const CLayerID id = c.Find(SInt32(kPosterPanel))->GetLayerID();
  Recorder r;
  SInt32 announced = -1;
  struct Announced : LListener {
    SInt32* value;
    explicit Announced(SInt32* v) : value(v) {}
    void ListenToMessage(SInt32 message, void* data) override {
      if (message == 101015) *value = *static_cast<SInt32*>(data);
    }
  } listener(&announced);
  c.AddListener(&listener);

  testsupport::World port(32, Rect{0, 0, 40, 50});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) port.setRGB(x, y, 0x123456);
  const CRect where(5, 10, 35, 40);  // 30 x 30 at (10, 5)
  c.DrawLayerPreview(id, port.get(), where, nullptr);
  EXPECT_EQ(id.Value(), announced);

  // The port shows the layer's thumbnail (a tile the engine keeps), as
  // the screen drawing draws that tile by itself, in the rectangle only.
  CTile* thumb = c.GetImageEngine()->GetLayerPreviewTile(id, CRect(0, 0, 30, 30));
  ASSERT_NE(thumb, nullptr);
  ASSERT_EQ(thumb->width(), 30);
  testsupport::World alone(32, Rect{0, 0, 30, 30});
  c.GetImageEngine()->SetCheckerboardSize(4);
  display::DrawTile(*c.GetImageEngine(), alone.get(), thumb, CRect(0, 0, 30, 30), false, 0x10004);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(alone.rgb(x, y), port.rgb(10 + x, 5 + y)) << x << "," << y;
  EXPECT_EQ(0x123456u, port.rgb(5, 2));
  EXPECT_EQ(0x123456u, port.rgb(45, 38));
  // The panel's light blue, stored inverted as (0x96, 0xDA, 0xFF, 0xFF):
  // inks c = 105, m = 37, y = k = 0.  By hand, A = 56950 x 105 >> 16 = 91,
  // B = (23396 x 68 >> 16) + 37 = 61, C = (5636 x 105 >> 16) + (37289 x 37
  // >> 16) = 9 + 21 = 30, no black: (255 - 91, 255 - 61, 255 - 30).
  ASSERT_EQ(thumb->whiteIsZero(), false);
  const unsigned char* centre = thumb->buffer() + 15 * thumb->rowBytes() + 15;
  ASSERT_EQ(centre[0], 0x96);
  ASSERT_EQ(centre[thumb->planeBytes()], 0xDA);
  EXPECT_EQ(0xA4C2E1u, port.rgb(25, 20));

  // Rebuilding drops the cached thumbnails; without an image nothing is drawn.
  c.RebuildLayerPreviews();
  EXPECT_EQ(c.GetImageEngine()->FindLayer(id)->GetPreviewTile(), nullptr);
  announced = -1;
  c.RemoveImage();
  c.DrawLayerPreview(id, port.get(), where, nullptr);
  EXPECT_EQ(-1, announced);
  c.RemoveListener(&listener);
}

}  // namespace

}  // namespace controller_test
