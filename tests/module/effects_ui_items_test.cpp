// Effects user interface cases worked out by hand: OK with the preview off,
// the custom colour entry of the shadow and glow tabs, drags on tabs
// without a shadow, what a change of tab repaints, the zoom field's limit
// and the layer list's contextual menu, and an old preferences record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "EffectsDialogFixture.h"
#include "ModuleTestSupport.h"
#include "PageEngineFixture.h"
#include "PaletteFixture.h"
#include "colour/HostColours.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CPreviewItem.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/ControlsHost.h"
#include "dialogs/EventDispatcher.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CSession.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LHandleStream.h"
#include "host/QZColours.h"
#include "host/QZEntry.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/PageItemData.h"
#include "module/styles/CEffectSettings.h"
#include "module/ui/CShadowListBox.h"
#include "module/ui/CreateTabDialog.h"
#include "module/ui/EffectTabs.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/Preferences.h"
#include "module/ui/PreviewTabDialog.h"
#include "toolbox/Events.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

using namespace moduletest;

// Counts what the controller broadcasts.
struct Heard : LListener {
  void ListenToMessage(SInt32 message, void*) override { messages.push_back(message); }
  int Count(SInt32 message) const { return int(std::count(messages.begin(), messages.end(), message)); }
  std::vector<SInt32> messages;
};

class EffectsItems : public EffectsDialogFixture {
protected:
  static CEffectSettings Shadow(double blur, SInt32 opacity, double distance) {
    CEffectSettings s;
    s.GetLayerEffects()->EnableOuterShadow(true);
    s.SetOuterShadowBlur(blur);
    s.SetOuterShadowDistance(distance);
    s.GetLayerEffects()->SetOuterShadowOpacity(opacity);
    return s;
  }
};

// ---------------------------------------------------------------------------
// OK with the preview off

// Preview off: the layers show nothing while the edits collect; OK then
// gives every chosen layer the working settings in one apply, and the
// canvas is fitted to them: a shadow of distance 10 and blur 4 needs room
// round the image that it did not have before, and fitting again finds
// nothing to change.
TEST_F(EffectsItems, OkWithThePreviewOffAppliesOnceWithTheCanvasFitted) {
  const std::vector<CLayerID> ids = AddLayers({kPosterPicture, kPosterPanel});
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  ASSERT_NE(tab, nullptr);
  CDialogItemRef* preview = tab->GetItem(EffectsTabDialog::kPreviewItem);
  ASSERT_NE(preview, nullptr);
  preview->SetValue(0);
  tab->ListenToMessage(kYORMItemHitMessage, preview);
  ASSERT_FALSE(mBoss->GetPreviewState());
  Working() = Shadow(4, 60, 10);
  const CRect before = Controller()->GetCanvasMargin();

  Heard heard;
  Controller()->AddListener(&heard);
  tab->Close(false);
  Controller()->RemoveListener(&heard);
  EXPECT_EQ(heard.Count(CPageItemIEController::kEffectsChanged), 1);
  for (const CLayerID& id : ids) EXPECT_TRUE(*Controller()->GetEffects(id) == Working()) << SInt32(id);

  const CRect after = Controller()->GetCanvasMargin();
  EXPECT_FALSE(after == before) << "the canvas was not fitted to the shadow";
  Controller()->AdjustCanvas();
  EXPECT_TRUE(Controller()->GetCanvasMargin() == after);
}

// ---------------------------------------------------------------------------
// The custom colour entry

TEST_F(EffectsItems, AColourNameTheHostDoesNotKnowShowsInItalics) {
  AddLayers({kPosterPicture});
  Open();
  CEffectSettings s = Shadow(5, 75, 5);
  s.SetOuterShadowColorName("Gone Teal");
  mBoss->SetEffectSettings(s);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  auto* colours = dynamic_cast<CListPopUp*>(tab->GetItem(OuterShadowTabDialog::kColorItem));
  ASSERT_NE(colours, nullptr);
  ASSERT_TRUE(tab->IsCustomColorShown());
  UInt8 style = 0;
  GetItemStyle(colours->GetMenuRef(), 1, &style);
  EXPECT_EQ(style, UInt8(italic));
  // The listed colours are plain.
  GetItemStyle(colours->GetMenuRef(), 3, &style);
  EXPECT_EQ(style, 0);
}

// A custom colour stored at shade 0 (the host no longer knows its name)
// taken back to full shade is the colour the effect held, on the outer
// shadow's tab and on the outer glow's alike.  The colour has every RGB
// component strictly between 0 and 255, so that a scale by 1 / 0 would show.
TEST_F(EffectsItems, ACustomColourOfShadeZeroKeepsItsColourOnShadowAndGlowTabs) {
  mObj->GetPreferences().SetPixelMode(kImageModeRGBColor);
  AddLayers({kPosterPicture});
  Open();
  const CColorInfo held(200, 100, 50);
  struct Case {
    SInt32 tab;
    SInt32 shadeField;
  };
  for (const Case& c : {Case{0, OuterShadowTabDialog::kShadeField}, Case{2, OuterGlowTabDialog::kShadeField}}) {
    SCOPED_TRACE(c.tab);
    mBoss->ChangeTab(c.tab == 0 ? 1 : 0);  // away, so that the tab is made afresh
    CEffectSettings s;
    CLayerEffectsCollection& e = *s.GetLayerEffects();
    if (c.tab == 0) {
      e.EnableOuterShadow(true);
      e.SetOuterShadowBlendColor(held);
      s.SetOuterShadowColorName("Gone Teal");
      s.SetOuterShadowColorShade(0);
    } else {
      e.EnableOuterGlow(true);
      e.SetOuterGlowBlendColor(held);
      s.SetOuterGlowColorName("Gone Teal");
      s.SetOuterGlowColorShade(0);
    }
    mBoss->SetEffectSettings(s);
    mBoss->ChangeTab(c.tab);
    auto* tab = dynamic_cast<EffectsTabDialog*>(mBoss->GetDialogRef());
    ASSERT_NE(tab, nullptr);
    Type(tab, c.shadeField, 1.0);
    CColorInfo now;
    if (c.tab == 0)
      WorkingSet().GetOuterShadowBlendColor(now);
    else
      WorkingSet().GetOuterGlowBlendColor(now);
    UInt8 r = 0, g = 0, b = 0;
    now.GetRGB(r, g, b);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 100);
    EXPECT_EQ(b, 50);
  }
}

// A listed colour loaded while the glow's custom entry is shown: the entry
// and its separator go first, so the listed colour stands at its own place
// and later choices are not shifted by two.
TEST_F(EffectsItems, AListedColourLoadedOverTheGlowsCustomEntryRemovesIt) {
  AddLayers({kPosterPicture});
  Open();
  const std::string listed = qzutil::GetColorNameFromColorID(1);
  SInt16 listedIndex = -1;
  ASSERT_TRUE(qzutil::GetColorIndex(listed, &listedIndex));
  CEffectSettings s;
  s.GetLayerEffects()->EnableOuterGlow(true);
  s.SetOuterGlowColorName("Gone Teal");
  mBoss->SetEffectSettings(s);
  auto* glow = ShowTab<OuterGlowTabDialog>(2);
  ASSERT_NE(glow, nullptr);
  auto* colours = dynamic_cast<CListPopUp*>(glow->GetItem(OuterGlowTabDialog::kColorItem));
  ASSERT_NE(colours, nullptr);
  ASSERT_TRUE(glow->IsCustomColorShown());
  EXPECT_EQ(colours->GetItemText(1), "Gone Teal");
  EXPECT_FALSE(colours->IsItemEnabled(1));
  EXPECT_EQ(colours->GetItemText(2), "-");
  const SInt32 withEntry = colours->CountItems();
  Working().SetOuterGlowColorName(listed);
  glow->InitSettings();
  EXPECT_FALSE(glow->IsCustomColorShown());
  EXPECT_EQ(colours->CountItems(), withEntry - 2);
  EXPECT_EQ(colours->GetValue(), SInt32(listedIndex) + 1);
  EXPECT_EQ(colours->GetItemText(colours->GetValue()), listed);
  // The next listed colour chosen is the one named at its place.
  const std::string next = colours->GetItemText(SInt32(listedIndex) + 2);
  colours->SetValue(SInt32(listedIndex) + 2);
  glow->ListenToMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(colours));
  EXPECT_EQ(Working().GetOuterGlowColorName(), next);
}

// ---------------------------------------------------------------------------
// Drags in the preview

// A drag over the preview while the bevel or the inner glow tab is shown
// changes no setting, also when the bevel has an angle of its own.
TEST_F(EffectsItems, ADragOnTheBevelAndInnerGlowTabsChangesNothing) {
  AddLayers({kPosterPicture});
  Open();
  WorkingSet().EnableOuterShadow(true);
  WorkingSet().SetOuterShadowAngle(90);
  Working().SetOuterShadowDistance(10);
  WorkingSet().EnableBevel(true);
  WorkingSet().SetBevelAngle(30);
  WorkingSet().EnableInnerGlow(true);
  for (SInt32 index : {4, 3}) {
    SCOPED_TRACE(index);
    mBoss->ChangeTab(index);
    auto* tab = dynamic_cast<EffectsTabDialog*>(mBoss->GetDialogRef());
    ASSERT_NE(tab, nullptr);
    CPreviewItem* preview = AddPreview(tab);
    CTrackerRef t;
    const TabEvents event(tab, t);
    const CEffectSettings before = Working();
    event(mouseDown, 40, 40);
    tab->EffectTracking(t, preview);
    event(mouseDown, 70, 10);
    tab->EffectTracking(t, preview);
    event(mouseUp, 70, 10);
    tab->EffectTracking(t, preview);
    EXPECT_TRUE(Working() == before);
    double angle = -1;
    WorkingSet().GetBevelAngle(angle);
    EXPECT_EQ(angle, 30);
  }
}

// ---------------------------------------------------------------------------
// Changing tabs

// A mark painted into the window below item 4 and another into the panel
// above it: after a change of tab and the redraw that follows, the panel's
// mark is painted over and the one below item 4 is still there.
TEST_F(EffectsItems, AChangeOfTabRepaintsNothingBelowItemFour) {
  Open();
  WindowRef window = mBoss->GetWindowRef();
  ShowWindow(window);
  auto* tab = Shown<OuterShadowTabDialog>();
  ASSERT_NE(tab, nullptr);
  {
    CSavePort port(window);
    mBoss->Draw();
  }
  CRect edge, panel;
  tab->GetItem(EffectsTabDialog::kRedrawEdgeItem)->GetBoundsRect(edge);
  tab->GetItem(OuterShadowTabDialog::kDistanceField)->GetBoundsRect(panel);
  CRect local;
  tab->GetLocalRect(local);
  ASSERT_LT(panel.bottom, edge.top);
  ASSERT_LT(edge.top + 6, local.bottom);
  // Window-local points: the window's content is the tab's local space.
  const Point below{SInt16(local.bottom - 3), SInt16(local.left + 3)};
  const Point above{SInt16((panel.top + panel.bottom) / 2), SInt16((panel.left + panel.right) / 2)};
  const RGBColor magenta{0xFFFF, 0, 0xFFFF};
  auto paint = [&](Point p) {
    Rect r{SInt16(p.v - 1), SInt16(p.h - 1), SInt16(p.v + 2), SInt16(p.h + 2)};
    PaintRect(&r);
  };
  auto isMagenta = [&](Point p) {
    RGBColor c{};
    GetCPixel(p.h, p.v, &c);
    return c.red == 0xFFFF && c.green == 0 && c.blue == 0xFFFF;
  };
  {
    CSavePort port(window);
    RGBForeColor(&magenta);
    paint(below);
    paint(above);
    ASSERT_TRUE(isMagenta(below));
    ASSERT_TRUE(isMagenta(above));
  }
  mBoss->ChangeTab(2);
  ASSERT_NE(Shown<OuterGlowTabDialog>(), nullptr);
  // The update that the change left behind, drawn as the event loop does.
  RunCurrentEventLoop(0.05);
  {
    CSavePort port(window);
    EXPECT_FALSE(isMagenta(above));
    EXPECT_TRUE(isMagenta(below));
  }
  if (const char* dir = std::getenv("KELVANE_SHOT_DIR")) {
    const std::string path = std::string(dir) + "/effects-tab-change.png";
    EXPECT_EQ(WriteWindowPNG(window, path.c_str()), noErr) << path;
  }
}

// ---------------------------------------------------------------------------
// The palette

using PreviewTab = WindowPreviewTab;

class PaletteItems : public PaletteFixture {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PaletteFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartWithPoster());
  }
};

// The layer list's blend pop-up offers hue, saturation, colour and
// luminosity (its last four items) only for an image of pixel mode above 3.
TEST_F(PaletteItems, TheLayerListOffersTheColourBlendModesOnlyAboveMode3) {
  struct Case {
    PixelMode mode;
    bool offered;
  };
  for (const Case& c : {Case{kImageModeGrayScale, false}, Case{kImageModeRGBColor, true},
                        Case{kImageModeCMYKColor, true}}) {
    SCOPED_TRACE(int(c.mode));
    obj->GetPreferences().SetPixelMode(c.mode);
    controller()->AddMultipleLayers({kPosterPicture});
    ASSERT_EQ(controller()->GetPixelMode(), c.mode);
    {
      TabWindow<CreateTabDialog> w;
      w.Init();
      auto* blend = dynamic_cast<CListPopUp*>(w.tab->GetItem(CreateTabDialog::kBlendModeItem));
      ASSERT_NE(blend, nullptr);
      w.tab->UpdatePanel();
      ASSERT_EQ(blend->CountItems(), 21);
      for (SInt32 i = 18; i <= 21; ++i) EXPECT_EQ(blend->IsItemEnabled(i), c.offered) << i;
      EXPECT_TRUE(blend->IsItemEnabled(16));
    }
    controller()->RemoveLayer(kPosterPicture);
  }
}

// A zoom value above 16 is refused with the host's error alert, the field
// stays the target with its text selected, and the scale stays.
TEST_F(PaletteItems, AZoomAboveSixteenShowsTheHostsErrorAndSelectsTheField) {
  controller()->AddMultipleLayers({kPosterPicture});
  TabWindow<PreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  auto* field = dynamic_cast<PreviewTabDialog::CScaleMenu*>(w.tab->GetItem(PreviewTabDialog::kScaleItem));
  ASSERT_NE(field, nullptr);
  const double before = w.tab->GetPreviewItem()->GetScale();
  live.host.Trace().Clear();
  field->SetText("17");
  EXPECT_FALSE(w.tab->Verify(field));
  EXPECT_EQ(live.Calls("error.14").size(), 1u);
  EXPECT_EQ(w.tab->GetTarget(), field);
  SInt32 from = -1, to = -1;
  field->GetSelectionRange(from, to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 2);
  EXPECT_DOUBLE_EQ(w.tab->GetPreviewItem()->GetScale(), before);
  // 16 itself is taken, without an alert.
  field->SetText("16");
  EXPECT_TRUE(w.tab->Verify(field));
  EXPECT_EQ(live.Calls("error.14").size(), 1u);
}

// A contextual click on a row that is not selected selects it, and the
// menu that opens is the layer list's menu 22300.
TEST_F(PaletteItems, AContextualClickOpensMenu22300OverTheClickedRow) {
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel, kPosterHeadline});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  ASSERT_EQ(list->GetEntryCount(), 3);
  w.tab->SelectAll(false);
  list->SelectEntry(1, true);
  auto* row = dynamic_cast<CShadowListEntry*>(list->GetEntry(3));
  ASSERT_NE(row, nullptr);
  CRect a;
  row->GetAdjustedBoundsRect(a);
  const size_t shown = tbtest::PopUpsShown().size();
  tbtest::AnswerNextPopUp(0);
  CTrackerRef click(Click(w.window, a.right - 20, (a.top + a.bottom) / 2, controlKey));
  ASSERT_TRUE(click.IsContextualMenu());
  EXPECT_TRUE(w.tab->Track(click));
  ASSERT_EQ(tbtest::PopUpsShown().size(), shown + 1);
  EXPECT_EQ(tbtest::PopUpsShown().back().menuID, 22300);
  EXPECT_EQ(list->GetSelectedEntryCount(), 1);
  EXPECT_EQ(list->GetSelectedEntryIndex(1), 3);
}

// While the effects dialog is open, a drag in the palette's preview moves
// the outer shadow by the content offset of the drag: from angle 120 and
// distance 10 the drag starts at the truncated offset (5, 8); the end
// point's offset gives the distance (its length) and the angle (atan2 with
// 0 to the left and 90 below), stored in whole degrees.  The layer stays
// where it was.
TEST_F(PaletteItems, APreviewDragUnderTheEffectsDialogMovesTheShadowByTheDraggedOffset) {
  CMemoryDatabase database;
  database.Open(CDatabase::kReadWrite);
  SetBossStreamDatabase(&database);
  qzobj = obj.get();
  obj->XRequestForCommands(0);
  ChooseLayer(kPosterPicture);
  const CRect layerBefore = controller()->GetPageBounds();

  TabWindow<PreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  KelvanePreviewItem* preview = w.tab->GetPreviewItem();
  ASSERT_TRUE(preview->IsValid());
  preview->Enable(1);

  auto* boss = new EffectsDialogBoss(nullptr);
  ASSERT_NO_FATAL_FAILURE(OpenEffectsDialog(boss));
  CEffectSettings start;
  start.GetLayerEffects()->EnableOuterShadow(true);
  start.GetLayerEffects()->SetOuterShadowAngle(120);
  start.SetOuterShadowDistance(10);
  boss->SetEffectSettings(start);

  CRect b;
  preview->GetBoundsRect(b);
  const double x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  const CPoint from = preview->GetContentPoint(CPoint(x, y));
  const CPoint to = preview->GetContentPoint(CPoint(x + 23, y + 31));
  // -cos 120 x 10 = 5 and sin 120 x 10 = 8.66 truncate to 5 and 8.
  const double dx = 5 + (to.x - from.x), dy = 8 + (to.y - from.y);
  const double distance = std::sqrt(dx * dx + dy * dy);
  double angle = std::atan2(dy, -dx) * 180 / M_PI;
  if (angle < 0) angle += 360;
  ASSERT_GT(std::fabs(angle - std::round(angle)), 0.01) << "choose a drag away from a whole degree";

  EventRecord down = Click(w.window, x, y);
  CTrackerRef tracker(down);
  EXPECT_TRUE(w.tab->Track(tracker));
  EventRecord drag = Click(w.window, x + 23, y + 31);
  tracker(&drag);
  EXPECT_TRUE(w.tab->Track(tracker));
  EXPECT_NEAR(boss->GetEffectSettings()->GetOuterShadowDistance(), distance, 1e-9);
  double stored = -1;
  boss->GetEffectSettings()->GetLayerEffects()->GetOuterShadowAngle(stored);
  EXPECT_EQ(stored, std::trunc(angle));
  EventRecord up = drag;
  up.what = mouseUp;
  tracker(&up);
  EXPECT_TRUE(w.tab->Track(tracker));
  const CRect layerAfter = controller()->GetPageBounds();
  EXPECT_EQ(layerAfter.left, layerBefore.left);
  EXPECT_EQ(layerAfter.top, layerBefore.top);

  CloseEffectsDialog(boss);
  qzobj = nullptr;
  SetBossStreamDatabase(nullptr);
}

// Splitting a group gives every member the group's layer settings and
// effects records, as the saved document shows: written out and read back,
// each member holds the group's 'LAYR' bytes and an 'EFXS' record with the
// group's effects, and the older 'EFCT' of a member is gone.
TEST_F(PaletteItems, SplittingAGroupIsSeenInTheSavedDocument) {
  auto& doc = live.Doc();
  const std::vector<UInt8> layr = doc.FindItem(kPosterPanel)->slugs[pageitemdata::kLayerSettings];
  const std::vector<UInt8> efxs = doc.FindItem(kPosterPicture)->slugs[pageitemdata::kEffects];
  ASSERT_FALSE(layr.empty());
  ASSERT_FALSE(efxs.empty());
  doc.FindItem(kPosterGroup)->slugs[pageitemdata::kLayerSettings] = layr;
  doc.FindItem(kPosterGroup)->slugs[pageitemdata::kEffects] = efxs;
  doc.FindItem(kPosterSun)->slugs[pageitemdata::kOldestEffects] = {9, 9, 9};
  controller()->AddOneLayer(kPosterGroup);
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(true);
  w.tab->SplitItem();

  const hostapp::Document saved = hostapp::ParseDocument(hostapp::FormatDocument(doc), "saved.json");
  for (SInt32 m : {kPosterSun, kPosterPanel}) {
    SCOPED_TRACE(m);
    const hostapp::Item* item = saved.FindItem(m);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->slugs.count(pageitemdata::kLayerSettings), 1u);
    ASSERT_EQ(item->slugs.count(pageitemdata::kEffects), 1u);
    EXPECT_EQ(item->slugs.at(pageitemdata::kLayerSettings), layr);
    EXPECT_EQ(item->slugs.count(pageitemdata::kOldestEffects), 0u);
  }
  // The saved document opened again: each member's effects record reads as
  // the picture's outer shadow (distance 8, blur 6 at 72 dpi).
  live.Add(saved);
  for (SInt32 m : {kPosterSun, kPosterPanel}) {
    SCOPED_TRACE(m);
    CEffectSettings stored;
    pageitemdata::ReadEffects(m, stored);
    EXPECT_DOUBLE_EQ(stored.GetOuterShadowDistance(), 8.0);
    EXPECT_DOUBLE_EQ(stored.GetOuterShadowBlur(), 6.0);
  }
}

// ---------------------------------------------------------------------------
// An old preferences record

// Version 4 has neither the embed-profile nor the include-frames flag: both
// keep what the record held, and the flag after anti-aliasing is already
// the high-resolution preview.  Bytes written by hand from the layout.
TEST(PreferencesItems, Version4KeepsTheTwoLaterFlagsAndReadsOnFromTheRightByte) {
  const std::string record =
      "00000004"                  // version
      "0000005a"                  // delay 90
      "00000004"                  // RGB
      "00000048"                  // preview 72 dpi
      "000000d8"                  // output 216 dpi
      "00000000"                  // no profile name
      "00000055"                  // thumbnails 85
      "01"                        // auto update
      "00"                        // anti-alias off
      "01"                        // high-resolution preview on
      "00"                        // RGB layers off
      "00000006" "566965776572"   // creator name "Viewer"
      "3842494d"                  // creator '8BIM'
      "54494646"                  // type 'TIFF'
      "00000002"                  // location method
      "00000000";                 // empty location path
  Preferences p;
  p.SetEmbedProfile(false);
  p.SetIncludeFrames(true);
  p.SetPreviewHiResData(false);
  p.SetBuildRGBLayers(true);
  LHandleStream s(LStream::kBigEndian);
  FillHex(s, record);
  s >> p;
  EXPECT_FALSE(p.GetEmbedProfile());
  EXPECT_TRUE(p.GetIncludeFrames());
  EXPECT_TRUE(p.GetPreviewHiResData());
  EXPECT_FALSE(p.GetBuildRGBLayers());
  EXPECT_EQ(p.GetPixelMode(), kImageModeRGBColor);
  EXPECT_EQ(p.GetCreatorName(), "Viewer");
  EXPECT_EQ(p.GetLocationMethod(), 2);
}

}  // namespace
