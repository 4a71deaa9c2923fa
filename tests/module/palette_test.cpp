// The module's floating palette, its two tabs built on a window of their
// own over a live host: the busy indicator, the layer rows and their
// toggles, thumbnail sizes, the blend-mode and opacity items of the layer
// list, its commands (thumbnail sizes, splitting a group, the contextual
// menu), and the preview tab's scales and scroll bars.  Every expected
// figure is worked out by hand from the palette's rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "PaletteFixture.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CScrollbar.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogBoss.h"
#include "foundation/CMemoryDatabase.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/XDialogBoss.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "foundation/LHandleStream.h"
#include "host/QZEntry.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/PageItemData.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "effects/CLayerEffectsCollection.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "module/ui/CNameDialogs.h"
#include "module/ui/CShadowListBox.h"
#include "module/ui/ModuleDialogs.h"
#include "module/ui/CreateTabDialog.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/PreviewTabDialog.h"
#include "toolbox/Controls.h"
#include "toolbox/Events.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"
#include "toolbox/testing_events.h"

namespace {

using namespace hostapp;
using namespace moduletest;

// Box ids of the example poster.
enum : SInt32 { kPosterPicture = 1, kPosterHeadline = 2, kPosterSun = 5, kPosterPanel = 6, kPosterGroup = 7 };

// A boss with no window, so that the event router follows events.
class NullBoss : public CDialogBoss {
public:
  NullBoss() : CDialogBoss(0, "") {}
  UInt32 GetClassID() const override { return 0; }
  SInt32 GetDialogID() const override { return 0; }
};

using TestPreviewTab = WindowPreviewTab;

class PaletteTest : public PaletteFixture {
protected:
  Preferences& prefs() { return obj->GetPreferences(); }
};

// ---------------------------------------------------------------------------
// Palette base

TEST_F(PaletteTest, ATabCannotComeUpWithoutTheController) {
  live.Add(testdocs::Blank());
  obj = std::make_unique<KelvaneObj>();  // no language callback yet: no controller
  TabWindow<CreateTabDialog> w;
  try {
    w.tab->Init();
    FAIL() << "the tab came up without a controller";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CPageItemIEController is nil (KelvanePalette::InitSelf)");
  }
  w.initialised = true;  // the items made before the failure go with Destroy
}

TEST_F(PaletteTest, TheBusyIndicatorShowsOnlyBetweenBeginAndEndAndFollowsTheWidth) {
  StartWithPoster();
  TabWindow<CreateTabDialog> w(240, 200);
  w.Init();
  EXPECT_EQ(w.tab->GetMinWidth(), 208);
  EXPECT_EQ(w.tab->GetMinHeight(), 100);
  EXPECT_EQ(w.tab->GetMaxWidth(), 32000);
  EXPECT_EQ(w.tab->GetMaxHeight(), 32000);

  // A step without a begin: nothing made, the event loop not run.
  w.tab->ListenToMessage(101011, nullptr);
  EXPECT_EQ(w.tab->GetBusyControl(), nullptr);

  w.tab->ListenToMessage(101010, nullptr);
  ControlRef busy = w.tab->GetBusyControl();
  ASSERT_NE(busy, nullptr);
  EXPECT_FALSE(IsControlVisible(busy));
  CRect bounds;
  w.tab->GetBoundsRect(bounds);
  Rect r;
  GetControlBounds(busy, &r);
  // 16 x 16 at the top, its left edge 32 pixels in from the right.
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 16);
  EXPECT_EQ(r.left, SInt16(bounds.Width() - 32));
  EXPECT_EQ(r.right, SInt16(bounds.Width() - 16));

  w.tab->ListenToMessage(101011, nullptr);
  EXPECT_TRUE(IsControlVisible(busy));
  // A second begin keeps the same control.
  w.tab->ListenToMessage(101010, nullptr);
  EXPECT_EQ(w.tab->GetBusyControl(), busy);
  w.tab->ListenToMessage(101012, nullptr);
  EXPECT_FALSE(IsControlVisible(busy));

  // Resizing moves the hidden indicator without showing it.
  SizeWindow(w.window, 300, 200, false);
  w.tab->Size(300, 200);
  w.tab->GetBoundsRect(bounds);
  GetControlBounds(busy, &r);
  EXPECT_EQ(r.left, SInt16(bounds.Width() - 32));
  EXPECT_FALSE(IsControlVisible(busy));

  // A hidden palette ignores the busy messages.
  HideWindow(w.window);
  w.tab->ListenToMessage(101011, nullptr);
  EXPECT_FALSE(IsControlVisible(busy));
}

// ---------------------------------------------------------------------------
// Layer list

TEST_F(PaletteTest, RowsStandForLayersTopmostFirst) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetEntryCount(), 2);
  // Row 1 is the top layer (index 1 of 2), row 2 the bottom one (index 0).
  EXPECT_EQ(w.tab->GetLayerIndex(1), 1);
  EXPECT_EQ(w.tab->GetLayerIndex(2), 0);
  EXPECT_EQ(w.tab->GetLayerID(1), controller()->GetLayerID(1));
  EXPECT_EQ(w.tab->GetLayerID(2), controller()->GetLayerID(0));
  auto* top = dynamic_cast<CShadowListEntry*>(list->GetEntry(1));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetLayerID(), controller()->GetLayerID(1));
  EXPECT_EQ(top->GetControlWidth(), 45);
  EXPECT_EQ(top->GetIndicatorWidth(), 12);

  // The image shrinking to one layer leaves exactly one row.
  controller()->RemoveLayer(kPosterPanel);
  w.tab->HandleImageChangedMsg();
  EXPECT_EQ(list->GetEntryCount(), controller()->GetEntryCount());
}

TEST_F(PaletteTest, ThumbnailSizesSetRowHeightsAndPreviewSizes) {
  // One box twice as wide as high.
  Document doc = testdocs::Blank();
  // (The canvas keeps a pixel round the box: 202 x 100 gives 204 x 102.)
  doc.AddItem(testdocs::Box(1, ItemKind::Picture, RectD{10, 10, 110, 212}, Paint{testdocs::kRed, 1.0}), 1);
  StartModule(std::move(doc));
  controller()->AddMultipleLayers({1});
  ASSERT_EQ(controller()->GetEntryCount(), 1);
  const SInt32 W = controller()->GetWidth();
  const SInt32 H = controller()->GetHeight();
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  auto* row = dynamic_cast<CShadowListEntry*>(list->GetEntry(1));
  ASSERT_NE(row, nullptr);

  struct Case {
    SInt32 size;
    SInt32 previewW, previewH, rowHeight;
  };
  // N - 6 square below 23; above, the long side N - 6 and the short side
  // scaled, at least 6; rows 7 higher than the thumbnail, at least 22.
  const Case square[] = {{0, 0, 0, 22}, {22, 0, 0, 23}};
  for (const Case& c : square) {
    prefs().SetThumbNailSize(c.size);
    w.tab->SetListPreviewArea();
    EXPECT_EQ(row->GetPreviewWidth(), c.previewW) << c.size;
    EXPECT_EQ(row->GetPreviewHeight(), c.previewH) << c.size;
    EXPECT_EQ(list->GetEntryHeight(), c.rowHeight) << c.size;
  }
  // The image's own proportion: 29 wide, 29 x H / W high (rounded).
  if (W == 2 * H) {
    prefs().SetThumbNailSize(35);
    w.tab->SetListPreviewArea();
    EXPECT_EQ(row->GetPreviewWidth(), 29);
    EXPECT_EQ(row->GetPreviewHeight(), 15);  // 29 x 102 / 204 = 14.5 rounds up
    EXPECT_EQ(list->GetEntryHeight(), 22);   // 15 + 7
  } else {
    ADD_FAILURE() << "the image is " << W << " x " << H << ", not twice as wide as high";
  }
}

TEST_F(PaletteTest, SquareImagesGiveSquareThumbnails) {
  Document doc = testdocs::Blank();
  doc.AddItem(testdocs::Box(1, ItemKind::Picture, RectD{10, 10, 110, 110}, Paint{testdocs::kRed, 1.0}), 1);
  StartModule(std::move(doc));
  controller()->AddMultipleLayers({1});
  ASSERT_EQ(controller()->GetWidth(), controller()->GetHeight());
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  auto* row = dynamic_cast<CShadowListEntry*>(list->GetEntry(1));
  ASSERT_NE(row, nullptr);
  const struct {
    SInt32 size, side, rowHeight;
  } cases[] = {{35, 29, 36}, {85, 79, 86}};
  for (const auto& c : cases) {
    prefs().SetThumbNailSize(c.size);
    w.tab->SetListPreviewArea();
    EXPECT_EQ(row->GetPreviewWidth(), c.side) << c.size;
    EXPECT_EQ(row->GetPreviewHeight(), c.side) << c.size;
    EXPECT_EQ(list->GetEntryHeight(), c.rowHeight) << c.size;
  }
}

TEST_F(PaletteTest, OptionDoublesTheChosenThumbnailSizeAndTheSameSizeChangesNothing) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  TabWindow<CreateTabDialog> w;
  w.Init();
  prefs().SetThumbNailSize(0);
  // The current event carries the Option key (the router follows events
  // only while a boss is registered).
  NullBoss boss;
  EventDispatcher::RegisterDialogBoss(&boss);
  EventRecord e{};
  e.what = nullEvent;
  e.modifiers = optionKey;
  EventDispatcher::EventHook(&e);
  w.tab->SetThumbNailSize(35);
  EXPECT_EQ(prefs().GetThumbNailSize(), 70);
  w.tab->SetThumbNailSize(85);
  EXPECT_EQ(prefs().GetThumbNailSize(), 170);
  e.modifiers = 0;
  EventDispatcher::EventHook(&e);
  w.tab->SetThumbNailSize(85);
  EXPECT_EQ(prefs().GetThumbNailSize(), 85);
  EventDispatcher::UnRegisterDialogBoss(&boss);
}

TEST_F(PaletteTest, MixedBlendModesShowADisabledFirstItemThatPickingAModeRemoves) {
  StartWithPoster();
  // The panel stores multiply (7), the picture normal (0).
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel});
  TabWindow<CreateTabDialog> w;
  w.Init();
  auto* blend = dynamic_cast<CListPopUp*>(w.tab->GetItem(CreateTabDialog::kBlendModeItem));
  auto* opacity = dynamic_cast<CTextEdit*>(w.tab->GetItem(CreateTabDialog::kOpacityItem));
  ASSERT_NE(blend, nullptr);
  ASSERT_NE(opacity, nullptr);
  const SInt32 plainCount = blend->CountItems();
  EXPECT_EQ(plainCount, 21);

  // Nothing selected: item 1, full opacity, both disabled.
  w.tab->SelectAll(false);
  w.tab->UpdatePanel();
  EXPECT_EQ(blend->GetValue(), 1);
  double value = 0;
  ASSERT_TRUE(opacity->GetTextValue(value));
  EXPECT_DOUBLE_EQ(value, 1.0);
  EXPECT_FALSE(blend->IsEnabled());
  EXPECT_FALSE(opacity->IsEnabled());
  EXPECT_FALSE(w.tab->GetRemoveAction()->IsEnabled());
  EXPECT_FALSE(w.tab->GetStylesAction()->IsEnabled());

  // Both selected: the extra item, disabled, shown.
  w.tab->SelectAll(true);
  w.tab->UpdatePanel();
  EXPECT_TRUE(w.tab->IsBlendModeMixed());
  EXPECT_EQ(blend->CountItems(), plainCount + 1);
  EXPECT_EQ(blend->GetItemText(1), "Mixed");
  EXPECT_FALSE(blend->IsItemEnabled(1));
  EXPECT_EQ(blend->GetValue(), 1);
  // Opacities 1.0 and 0.85 differ: an empty field.
  EXPECT_EQ(opacity->GetText(), "");

  // Picking "Screen" (item 10 of the plain menu, 11 with the extra item)
  // applies screen (13) to both and drops the extra item.
  blend->SetValue(11);
  w.tab->HandleBlendMenuItem();
  EXPECT_FALSE(w.tab->IsBlendModeMixed());
  EXPECT_EQ(blend->CountItems(), plainCount);
  EXPECT_EQ(blend->GetValue(), 10);
  for (SInt32 i = 0; i < 2; ++i) EXPECT_EQ(controller()->GetBlendMode(controller()->GetLayerID(i)), 13);
}

TEST_F(PaletteTest, OnlyColourImagesOfferHueSaturationColourAndLuminosity) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  TabWindow<CreateTabDialog> w;
  w.Init();
  auto* blend = dynamic_cast<CListPopUp*>(w.tab->GetItem(CreateTabDialog::kBlendModeItem));
  ASSERT_NE(blend, nullptr);
  w.tab->UpdatePanel();
  const bool colour = controller()->GetPixelMode() > PixelMode(3);
  for (SInt32 i = 18; i <= 21; ++i) EXPECT_EQ(blend->IsItemEnabled(i), colour) << i;
  for (SInt32 i = 1; i <= 2; ++i) EXPECT_TRUE(blend->IsItemEnabled(i)) << i;
}

TEST_F(PaletteTest, AddedLayersBecomeTheOnlySelectedRowsAndTheActiveLayers) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  w.tab->SelectAll(true);
  ASSERT_EQ(list->GetSelectedEntryCount(), 1);
  // The tab hears the controller's 101000 for the new boxes.
  controller()->AddMultipleLayers({kPosterPanel, kPosterHeadline});
  ASSERT_EQ(list->GetEntryCount(), 3);
  std::vector<SInt32> selectedBoxes;
  for (SInt32 n = 1; n <= list->GetSelectedEntryCount(); ++n) {
    const CPageItemEntry* e = controller()->Find(w.tab->GetLayerID(list->GetSelectedEntryIndex(n)));
    ASSERT_NE(e, nullptr);
    selectedBoxes.push_back(e->GetPageItem()->GetID());
  }
  std::sort(selectedBoxes.begin(), selectedBoxes.end());
  EXPECT_EQ(selectedBoxes, (std::vector<SInt32>{kPosterHeadline, kPosterPanel}));
  std::vector<CLayerID> active = controller()->GetActiveLayers();
  std::vector<CLayerID> expected = {controller()->Find(SInt32(kPosterPanel))->GetLayerID(),
                                    controller()->Find(SInt32(kPosterHeadline))->GetLayerID()};
  std::sort(active.begin(), active.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(active, expected);
}

TEST_F(PaletteTest, HostNotificationsReachAShownPaletteOnly) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  controller()->SetPendingUpdates(false);
  TabWindow<CreateTabDialog> w;
  w.Init();
  controller()->SetPendingUpdates(false);
  TNotificationRec rec{};
  rec.kind = kCurboxNotification;
  HideWindow(w.window);
  w.tab->ListenToMessage(kHostChangedMessage, &rec);
  EXPECT_EQ(controller()->AreUpdatesPending(), nullptr);
  ShowWindow(w.window);
  // Showing the palette does not replay it.
  EXPECT_EQ(controller()->AreUpdatesPending(), nullptr);
  w.tab->ListenToMessage(kHostChangedMessage, &rec);
  EXPECT_NE(controller()->AreUpdatesPending(), nullptr);
}

// Hears the controller's messages.
class Heard : public LListener {
public:
  void ListenToMessage(SInt32 message, void* data) override {
    if (message == 101015 && data != nullptr) drawn.push_back(*static_cast<SInt32*>(data));
  }
  std::vector<SInt32> drawn;
};

TEST_F(PaletteTest, RowsDrawTheirThumbnailsThroughTheController) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel});
  TabWindow<CreateTabDialog> w;
  w.Init();
  Heard heard;
  controller()->AddListener(&heard);
  prefs().SetThumbNailSize(35);
  w.tab->SetListPreviewArea();
  w.tab->GetListBox()->Draw();
  // One thumbnail a row, each for its own layer.
  std::vector<SInt32> expected = {w.tab->GetLayerID(1).Value(), w.tab->GetLayerID(2).Value()};
  std::sort(expected.begin(), expected.end());
  std::sort(heard.drawn.begin(), heard.drawn.end());
  EXPECT_EQ(heard.drawn, expected);
  // Without thumbnails nothing is asked for.
  heard.drawn.clear();
  prefs().SetThumbNailSize(0);
  w.tab->SetListPreviewArea();
  w.tab->GetListBox()->Draw();
  EXPECT_TRUE(heard.drawn.empty());
  controller()->RemoveListener(&heard);
}

// ---------------------------------------------------------------------------
// Rows: toggles

TEST_F(PaletteTest, TheEyeAndBrushZonesShareNoColumn) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  auto* row = dynamic_cast<CShadowListEntry*>(list->GetEntry(1));
  ASSERT_NE(row, nullptr);
  const CLayerID id = row->GetLayerID();
  ASSERT_TRUE(id.Valid());
  CRect a;
  row->GetAdjustedBoundsRect(a);
  const double y = (a.top + a.bottom) / 2;

  struct Case {
    double dx;  // from the control area's left edge
    bool visible, content;  // states after the click
  };
  // Both start on.  Eye: columns 0 to 21; brush: 22 to 43; 44 and 45 nothing.
  const Case cases[] = {
      {0, false, true},    // eye off
      {21, true, true},    // eye on again
      {22, true, false},   // the shared column: only the brush
      {43, true, true},    // brush on again
      {44, true, true},    // right of the brush zone: nothing
      {45, true, true},
  };
  for (const Case& c : cases) {
    EventRecord e = Click(w.window, a.left + c.dx, y);
    CTrackerRef tracker(e);
    EXPECT_FALSE(row->Track(tracker)) << c.dx;
    EXPECT_EQ(controller()->GetVisibleState(id), c.visible) << c.dx;
    EXPECT_EQ(controller()->GetContentVisibleState(id), c.content) << c.dx;
    EXPECT_EQ(list->GetSelectedEntryCount(), 0) << c.dx;
  }
}

TEST_F(PaletteTest, OptionClickOnOneEyeSetsEveryRowToTheOppositeOfThatRow) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel, kPosterHeadline});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  ASSERT_EQ(list->GetEntryCount(), 3);
  // Row 3 hidden, the others shown.
  controller()->SetVisibleState(w.tab->GetLayerID(3), false);
  auto* first = dynamic_cast<CShadowListEntry*>(list->GetEntry(1));
  CRect a;
  first->GetAdjustedBoundsRect(a);
  EventRecord e = Click(w.window, a.left + 5, (a.top + a.bottom) / 2, optionKey);
  CTrackerRef tracker(e);
  first->Track(tracker);
  for (SInt32 r = 1; r <= 3; ++r) EXPECT_FALSE(controller()->GetVisibleState(w.tab->GetLayerID(r))) << r;
  // Option-click on the hidden first row shows them all.
  CTrackerRef again(Click(w.window, a.left + 5, (a.top + a.bottom) / 2, optionKey));
  first->Track(again);
  for (SInt32 r = 1; r <= 3; ++r) EXPECT_TRUE(controller()->GetVisibleState(w.tab->GetLayerID(r))) << r;
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(PaletteTest, RemovingWithEveryRowSelectedDropsTheWholeImage) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel});
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(true);
  w.tab->RemoveLayer();
  EXPECT_FALSE(controller()->HasImage());
}

TEST_F(PaletteTest, RemovingSomeRowsRemovesExactlyTheirLayers) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel, kPosterHeadline});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  ASSERT_EQ(list->GetEntryCount(), 3);
  // The rows showing the panel and the headline.
  w.tab->SelectAll(false);
  for (SInt32 r = 1; r <= 3; ++r) {
    const CPageItemEntry* e = controller()->Find(w.tab->GetLayerID(r));
    ASSERT_NE(e, nullptr);
    if (e->GetPageItem()->GetID() != kPosterPicture) list->SelectEntry(r, true);
  }
  ASSERT_EQ(list->GetSelectedEntryCount(), 2);
  w.tab->RemoveLayer();
  EXPECT_TRUE(controller()->HasImage());
  EXPECT_NE(controller()->Find(SInt32(kPosterPicture)), nullptr);
  EXPECT_EQ(controller()->Find(SInt32(kPosterPanel)), nullptr);
  EXPECT_EQ(controller()->Find(SInt32(kPosterHeadline)), nullptr);
  EXPECT_EQ(list->GetEntryCount(), 1);
}

TEST_F(PaletteTest, SplittingAGroupCopiesItsRecordsToEveryMember) {
  StartWithPoster();
  // The group carries the panel's layer settings (multiply at 0.85) and the
  // picture's effects (an outer shadow of distance 8 and blur 6 at 72 dpi);
  // the sun has an 'EFCT' of its own that the newer record replaces.
  auto& doc = live.Doc();
  const std::vector<UInt8> layr = doc.FindItem(kPosterPanel)->slugs[pageitemdata::kLayerSettings];
  const std::vector<UInt8> efxs = doc.FindItem(kPosterPicture)->slugs[pageitemdata::kEffects];
  ASSERT_FALSE(layr.empty());
  ASSERT_FALSE(efxs.empty());
  doc.FindItem(kPosterGroup)->slugs[pageitemdata::kLayerSettings] = layr;
  doc.FindItem(kPosterGroup)->slugs[pageitemdata::kEffects] = efxs;
  doc.FindItem(kPosterSun)->slugs[pageitemdata::kOldestEffects] = {9, 9, 9};
  controller()->AddOneLayer(kPosterGroup);
  ASSERT_EQ(controller()->GetEntryCount(), 1);
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(true);
  w.tab->SplitItem();
  // The group's layer is gone, one layer per member instead, each with the
  // group's settings and effects.
  EXPECT_EQ(controller()->Find(SInt32(kPosterGroup)), nullptr);
  for (SInt32 m : {kPosterSun, kPosterPanel}) {
    const CPageItemEntry* entry = controller()->Find(m);
    ASSERT_NE(entry, nullptr) << m;
    EXPECT_EQ(controller()->GetBlendMode(entry->GetLayerID()), 7) << m;
    EXPECT_DOUBLE_EQ(controller()->GetOpacity(entry->GetLayerID()), 0.85) << m;
    CEffectSettings stored;
    pageitemdata::ReadEffects(m, stored);
    EXPECT_DOUBLE_EQ(stored.GetOuterShadowDistance(), 8.0) << m;
    EXPECT_DOUBLE_EQ(stored.GetOuterShadowBlur(), 6.0) << m;
    EXPECT_EQ(doc.FindItem(m)->slugs.count(pageitemdata::kOldestEffects), 0u) << m;
  }
}

TEST_F(PaletteTest, AGroupWithOnlyTheOldestEffectsRecordGivesThatAndRemovesTheMembersNewerOne) {
  StartWithPoster();
  auto& doc = live.Doc();
  const std::vector<UInt8> efct = {7, 7, 7, 7};
  const std::vector<UInt8> efxs = {1, 1};
  doc.FindItem(kPosterGroup)->slugs.erase(pageitemdata::kEffects);
  doc.FindItem(kPosterGroup)->slugs[pageitemdata::kOldestEffects] = efct;
  doc.FindItem(kPosterPanel)->slugs[pageitemdata::kEffects] = efxs;
  controller()->AddOneLayer(kPosterGroup);
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(true);
  w.tab->SplitItem();
  // The members took the group's old record in place of their own newer
  // one; adding them as layers then stores their effects in the newer form
  // again: the same for both, and no longer the panel's own.
  auto& sun = doc.FindItem(kPosterSun)->slugs;
  auto& panel = doc.FindItem(kPosterPanel)->slugs;
  EXPECT_EQ(sun.count(pageitemdata::kOldestEffects), 0u);
  EXPECT_EQ(panel.count(pageitemdata::kOldestEffects), 0u);
  EXPECT_NE(panel[pageitemdata::kEffects], efxs);
  EXPECT_EQ(panel[pageitemdata::kEffects], sun[pageitemdata::kEffects]);
}

// The row of the list that shows the box's layer, 0 when none.
SInt32 RowOf(CreateTabDialog& tab, CPageItemIEController& c, SInt32 box) {
  for (SInt32 r = 1; r <= tab.GetListBox()->GetEntryCount(); ++r) {
    const CPageItemEntry* e = c.Find(tab.GetLayerID(r));
    if (e != nullptr && e->GetPageItem() != nullptr && e->GetPageItem()->GetID() == box) return r;
  }
  return 0;
}

TEST_F(PaletteTest, JoiningAMemberMakesItsGroupOneLayerWithTheMembersSettings) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterSun, kPosterHeadline});
  const CLayerID sun = controller()->Find(SInt32(kPosterSun))->GetLayerID();
  ASSERT_TRUE(controller()->SetOpacity(sun, 0.4));
  ASSERT_TRUE(controller()->SetBlendMode(sun, 15));  // difference
  CEffectSettings shadow;
  shadow.GetLayerEffects()->EnableOuterShadow(true);
  shadow.SetOuterShadowDistance(7);
  shadow.SetOuterShadowBlur(3);
  controller()->SetEffects(sun, shadow, false);
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(false);
  const SInt32 row = RowOf(*w.tab, *controller(), kPosterSun);
  ASSERT_NE(row, 0);
  w.tab->GetListBox()->SelectEntry(row, true);
  w.tab->JoinItem();
  // The sun's own layer went; the group is one layer (the one the sun is
  // now found in) with the sun's opacity, blend mode and effects.
  EXPECT_EQ(controller()->GetEntryCount(), 2);
  const CPageItemEntry* group = controller()->Find(SInt32(kPosterGroup));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetPageItem()->GetID(), kPosterGroup);
  EXPECT_EQ(controller()->Find(SInt32(kPosterSun)), group);
  const CLayerID id = group->GetLayerID();
  EXPECT_DOUBLE_EQ(controller()->GetOpacity(id), 0.4);
  EXPECT_EQ(controller()->GetBlendMode(id), 15);
  const CEffectSettings* effects = controller()->GetEffects(id);
  ASSERT_NE(effects, nullptr);
  EXPECT_TRUE(controller()->HasLayerEffect(id));
  EXPECT_DOUBLE_EQ(effects->GetOuterShadowDistance(), 7);
  EXPECT_DOUBLE_EQ(effects->GetOuterShadowBlur(), 3);
  EXPECT_NE(controller()->Find(SInt32(kPosterHeadline)), nullptr);
  // A box of no group has nothing to join.
  w.tab->SelectAll(false);
  w.tab->GetListBox()->SelectEntry(RowOf(*w.tab, *controller(), kPosterHeadline), true);
  const SInt32 layers = controller()->GetEntryCount();
  w.tab->JoinItem();
  EXPECT_EQ(controller()->GetEntryCount(), layers);
}

TEST_F(PaletteTest, GoToSelectsTheLayersBoxAndBeepsWhenItIsGone) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterHeadline});
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(false);
  w.tab->GetListBox()->SelectEntry(RowOf(*w.tab, *controller(), kPosterHeadline), true);
  live.Doc().selection.clear();
  const SInt32 beeps = tbtest::BeepCount();
  w.tab->GotoItem();
  EXPECT_EQ(live.Doc().selection, std::vector<SInt32>{kPosterHeadline});
  EXPECT_EQ(tbtest::BeepCount(), beeps);
  // The box was deleted from the layout since: a beep, no selection.
  live.Doc().selection.clear();
  live.Doc().RemoveItem(kPosterHeadline);
  w.tab->GotoItem();
  EXPECT_EQ(tbtest::BeepCount(), beeps + 1);
  EXPECT_TRUE(live.Doc().selection.empty());
}

// The name dialog's boss, as the module opens it under the palette.
class NameBoss : public CDialogBoss, public CModalDialog {
public:
  NameBoss() : CDialogBoss(CNameDialog::kClassID, "Name") {}
  UInt32 GetClassID() const override { return 'xbs1'; }
  SInt32 GetDialogID() const override { return CNameDialog::kDialogID; }
};

TEST_F(PaletteTest, AConfirmedNameDialogRenamesTheOneSelectedLayer) {
  StartWithPoster();
  RegisterModuleDialogs();
  controller()->AddMultipleLayers({kPosterPicture, kPosterHeadline});
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(false);
  const SInt32 row = RowOf(*w.tab, *controller(), kPosterPicture);
  w.tab->GetListBox()->SelectEntry(row, true);
  const CLayerID id = w.tab->GetLayerID(row);
  const std::string other = controller()->GetLayerName(w.tab->GetLayerID(row == 1 ? 2 : 1));
  NameBoss boss;
  boss.Init();
  auto* field = dynamic_cast<CTextEdit*>(boss.GetDialogRef()->GetItem(4));
  ASSERT_NE(field, nullptr);
  field->SetText("Blue sky");
  w.tab->ChildDialogBossIsClosing(&boss);
  EXPECT_EQ(controller()->GetLayerName(id), "Blue sky");
  EXPECT_EQ(controller()->GetLayerName(w.tab->GetLayerID(row == 1 ? 2 : 1)), other);
  // With two rows selected no layer is renamed.
  w.tab->SelectAll(true);
  field->SetText("Both");
  w.tab->ChildDialogBossIsClosing(&boss);
  EXPECT_EQ(controller()->GetLayerName(id), "Blue sky");
  boss.Destroy();
}

// The styles menu applies the chosen style to every active layer at the
// image's resolution (the store keeps it at 72 dpi) and keeps no check
// mark.
TEST_F(PaletteTest, TheStylesMenuAppliesAStyleScaledToTheImage) {
  StartWithPoster();
  prefs().SetPreviewResolution(144);
  controller()->AddMultipleLayers({kPosterPicture, kPosterHeadline});
  ASSERT_EQ(controller()->GetDPI(), 144);
  TStyleObj<CEffectSettings>* styles = obj->GetStyles();
  CEffectSettings style;
  style.SetName("Palette test glow");
  style.GetLayerEffects()->EnableOuterShadow(true);
  style.SetOuterShadowBlur(5);
  style.SetOuterShadowDistance(4);
  styles->SetStyle(style);
  SInt32 index = -1;
  for (SInt32 i = 0; i < styles->GetStyleCount(); ++i)
    if (styles->GetStyle(i).GetName() == "Palette test glow") index = i;
  ASSERT_GE(index, 0);
  TabWindow<CreateTabDialog> w;
  w.Init();
  w.tab->SelectAll(true);
  CPopUpListAction* menu = w.tab->GetStylesAction();
  ASSERT_NE(menu, nullptr);
  const SInt32 item = index + 3;
  menu->SetValue(item);
  w.tab->HandleListActionMenu(menu);
  EXPECT_FALSE(menu->IsItemChecked(item));
  for (SInt32 box : {kPosterPicture, kPosterHeadline}) {
    const CEffectSettings* effects = controller()->GetEffects(controller()->Find(box)->GetLayerID());
    ASSERT_NE(effects, nullptr) << box;
    EXPECT_DOUBLE_EQ(effects->GetOuterShadowBlur(), 10) << box;
    EXPECT_DOUBLE_EQ(effects->GetOuterShadowDistance(), 8) << box;
  }
  styles->DeleteStyle("Palette test glow");
}

// ---------------------------------------------------------------------------
// Preview

TEST_F(PaletteTest, NothingScrollsWhenTheContentIsNoWiderThanTheView) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  TabWindow<TestPreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  KelvanePreviewItem* preview = w.tab->GetPreviewItem();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->IsValid());
  auto* horizontal = dynamic_cast<CScrollbar*>(w.tab->GetItem(PreviewTabDialog::kHorizontalScrollItem));
  auto* vertical = dynamic_cast<CScrollbar*>(w.tab->GetItem(PreviewTabDialog::kVerticalScrollItem));
  ASSERT_NE(horizontal, nullptr);
  ASSERT_NE(vertical, nullptr);
  // Fitted: the image lies inside the view.
  w.tab->ScaleImage(0);
  EXPECT_TRUE(w.tab->IsImageFitToWindow());
  CRect view, content;
  preview->GetBoundsRect(view);
  preview->GetContentRect(content);
  ASSERT_LE(content.Width(), view.Width());
  EXPECT_EQ(horizontal->GetNumberOfItems(), 0);
  // A view exactly as wide as the image at scale 1: still nothing to
  // scroll, and no division by the zero difference.
  const CRect keep = view;
  preview->SetBoundsRect(CRect(view.top, view.left, view.bottom, view.left + controller()->GetWidth()));
  w.tab->ScaleImage(1.0);
  preview->GetContentRect(content);
  preview->GetBoundsRect(view);
  ASSERT_EQ(content.Width(), view.Width());
  EXPECT_EQ(horizontal->GetNumberOfItems(), 0);
  preview->SetBoundsRect(keep);
  // Larger: w = C / 10 items, V / 10 - 1 visible.
  w.tab->ScaleImage(4 * view.Width() / double(controller()->GetWidth()));
  preview->GetContentRect(content);
  preview->GetBoundsRect(view);
  ASSERT_GT(content.Width(), view.Width());
  EXPECT_EQ(horizontal->GetNumberOfItems(), SInt32(content.Width() / 10));
  EXPECT_FALSE(w.tab->IsImageFitToWindow());
}

TEST_F(PaletteTest, ZoomFieldValuesAreScreenScales) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  const double R = controller()->GetDPI();
  TabWindow<TestPreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  KelvanePreviewItem* preview = w.tab->GetPreviewItem();
  ASSERT_TRUE(preview->IsValid());
  EXPECT_DOUBLE_EQ(w.tab->Screen2ImageScale(2.5), 2.5 * 72 / R);
  EXPECT_DOUBLE_EQ(w.tab->Image2ScreenScale(2.5 * 72 / R), 2.5);
  auto* field = dynamic_cast<PreviewTabDialog::CScaleMenu*>(w.tab->GetItem(PreviewTabDialog::kScaleItem));
  ASSERT_NE(field, nullptr);
  // 2.5 typed (the host's percent unit shows the scale as it is): the
  // preview's scale becomes 2.5 x 72 / R.
  field->SetText("2.5");
  EXPECT_TRUE(w.tab->Verify(field));
  EXPECT_NEAR(preview->GetScale(), 2.5 * 72 / R, 1e-9);
  // Above 16: refused with the host's alert, the scale unchanged.
  const double before = preview->GetScale();
  field->SetText("17");
  EXPECT_FALSE(w.tab->Verify(field));
  EXPECT_DOUBLE_EQ(preview->GetScale(), before);
  // The menu's first item, not a number, fits the image.
  field->SetText(field->GetItemText(1));
  EXPECT_TRUE(w.tab->Verify(field));
  EXPECT_TRUE(w.tab->IsImageFitToWindow());
}

TEST_F(PaletteTest, ClosingAndReopeningKeepsTheScaleAndTheScroll) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel, kPosterHeadline});
  const double R = controller()->GetDPI();
  double scale = 0;
  SInt32 hMax = 0, hValue = 0;
  {
    TabWindow<TestPreviewTab> w;
    w.Init();
    w.tab->Size(240, 260);
    w.tab->SetFirstSizeCall(false);  // as the boss does after the first size
    w.tab->ScaleImage(w.tab->Screen2ImageScale(2));
    scale = w.tab->GetPreviewItem()->GetScale();
    EXPECT_NEAR(scale, 2 * 72 / R, 1e-9);
    // Scrolled to the middle of the horizontal range.
    auto* horizontal = dynamic_cast<CScrollbar*>(w.tab->GetItem(PreviewTabDialog::kHorizontalScrollItem));
    hMax = horizontal->GetMaxValue();
    ASSERT_GT(hMax, 2);
    hValue = hMax / 2;
    horizontal->SetValue(hValue);
    w.tab->HandleHorizontalScrollBar();
  }
  EXPECT_NEAR(gPreviewScale, scale, 1e-9);
  EXPECT_DOUBLE_EQ(gScrollRatio.x, double(hValue) / hMax);
  TabWindow<TestPreviewTab> again;
  again.Init();
  again.tab->Size(240, 260);
  EXPECT_FALSE(again.tab->IsImageFitToWindow());
  EXPECT_NEAR(again.tab->GetPreviewItem()->GetScale(), scale, 1e-9);
  // The same window and scale: the same place.
  auto* horizontal = dynamic_cast<CScrollbar*>(again.tab->GetItem(PreviewTabDialog::kHorizontalScrollItem));
  EXPECT_EQ(horizontal->GetMaxValue(), hMax);
  EXPECT_EQ(horizontal->GetValue(), hValue);
  EXPECT_DOUBLE_EQ(again.tab->GetPreviewItem()->GetOffset().x, double(1 - hValue) * 10);
}

TEST_F(PaletteTest, ScrollStepsAreTenPixels) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel, kPosterHeadline});
  TabWindow<TestPreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  w.tab->SetFirstSizeCall(false);
  KelvanePreviewItem* preview = w.tab->GetPreviewItem();
  ASSERT_TRUE(preview->IsValid());
  // Large enough to scroll both ways.
  w.tab->ScaleImage(w.tab->Screen2ImageScale(4));
  auto* horizontal = dynamic_cast<CScrollbar*>(w.tab->GetItem(PreviewTabDialog::kHorizontalScrollItem));
  auto* vertical = dynamic_cast<CScrollbar*>(w.tab->GetItem(PreviewTabDialog::kVerticalScrollItem));
  ASSERT_GT(horizontal->GetMaxValue(), 3);
  ASSERT_GT(vertical->GetMaxValue(), 3);
  // The whole tab draws (zoom field with its bevel, action buttons, preview).
  w.tab->Draw();
  horizontal->SetValue(3);
  w.tab->HandleHorizontalScrollBar();
  EXPECT_DOUBLE_EQ(preview->GetOffset().x, -20.0);  // (1 - 3) x 10
  vertical->SetValue(2);
  w.tab->HandleVerticalScrollBar();
  EXPECT_DOUBLE_EQ(preview->GetOffset().y, -10.0);  // (1 - 2) x 10
  EXPECT_DOUBLE_EQ(preview->GetOffset().x, -20.0);
}

TEST_F(PaletteTest, WhileEffectsAreEditedThePreviewsButtonsAreDisabled) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  // A current box that can become a layer.
  live.Doc().selection = {kPosterPanel};
  TabWindow<TestPreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  CDialogItemRef* add = w.tab->GetItem(PreviewTabDialog::kAddLayerItem);
  CDialogItemRef* place = w.tab->GetItem(PreviewTabDialog::kPlaceItem);
  w.tab->UpdatePanel();
  const bool canAdd = controller()->CanAddLayer(CPageItem());
  const bool canPlace = controller()->CanPlaceImage();
  EXPECT_EQ(add->IsEnabled(), canAdd);
  EXPECT_EQ(place->IsEnabled(), canPlace);
  w.tab->ListenToMessage(101013, nullptr);
  EXPECT_TRUE(w.tab->IsEditingEffects());
  EXPECT_FALSE(add->IsEnabled());
  EXPECT_FALSE(place->IsEnabled());
  w.tab->ListenToMessage(101014, nullptr);
  EXPECT_EQ(add->IsEnabled(), canAdd);
  EXPECT_EQ(place->IsEnabled(), canPlace);
}

TEST_F(PaletteTest, AContextualClickOnAnUnselectedRowSelectsItBeforeTheMenuOpens) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel, kPosterHeadline});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  ASSERT_EQ(list->GetEntryCount(), 3);
  w.tab->SelectAll(false);
  list->SelectEntry(1, true);
  auto* row = dynamic_cast<CShadowListEntry*>(list->GetEntry(2));
  CRect a;
  row->GetAdjustedBoundsRect(a);
  // On the row's name, with Control: the menu opens (its choice answered
  // with nothing), and row 2 alone is selected.
  tbtest::AnswerNextPopUp(0);
  CTrackerRef click(Click(w.window, a.right - 20, (a.top + a.bottom) / 2, controlKey));
  ASSERT_TRUE(click.IsContextualMenu());
  EXPECT_TRUE(w.tab->Track(click));
  EXPECT_EQ(list->GetSelectedEntryCount(), 1);
  EXPECT_EQ(list->GetSelectedEntryIndex(1), 2);
  EXPECT_EQ(controller()->GetActiveLayers(), std::vector<CLayerID>{w.tab->GetLayerID(2)});
  // Item 9 selects every row.
  tbtest::AnswerNextPopUp(9);
  CTrackerRef again(Click(w.window, a.right - 20, (a.top + a.bottom) / 2, controlKey));
  EXPECT_TRUE(w.tab->Track(again));
  EXPECT_EQ(list->GetSelectedEntryCount(), 3);
  // On the eye: no menu, nothing chosen, the selection kept.
  CTrackerRef onEye(Click(w.window, a.left + 5, (a.top + a.bottom) / 2, controlKey));
  EXPECT_TRUE(w.tab->Track(onEye));
  EXPECT_EQ(list->GetSelectedEntryCount(), 3);
}

TEST_F(PaletteTest, TheFlyOutMenuMarksTheThumbnailSizeAndEnablesBySelection) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CFlyOutMenu menu(w.tab.get(), CreateTabDialog::kFlyOutMenuID);
  struct Case {
    SInt32 size;
    bool none, small, large;
  };
  // Option's doubled sizes carry the same marks as the plain ones.
  const Case cases[] = {{0, true, false, false}, {35, false, true, false}, {70, false, true, false},
                        {85, false, false, true}, {170, false, false, true}, {50, false, false, false}};
  for (const Case& c : cases) {
    prefs().SetThumbNailSize(c.size);
    menu.UpdateMenu();
    EXPECT_EQ(menu.IsItemChecked(8), c.none) << c.size;
    EXPECT_EQ(menu.IsItemChecked(9), c.small) << c.size;
    EXPECT_EQ(menu.IsItemChecked(10), c.large) << c.size;
  }
  // Remove and edit need a selection, naming exactly one row.
  w.tab->SelectAll(false);
  menu.UpdateMenu();
  EXPECT_FALSE(menu.IsItemEnabled(3));
  EXPECT_FALSE(menu.IsItemEnabled(5));
  EXPECT_FALSE(menu.IsItemEnabled(6));
  EXPECT_TRUE(menu.IsItemEnabled(13));
  w.tab->SelectAll(true);
  menu.UpdateMenu();
  EXPECT_TRUE(menu.IsItemEnabled(3));
  EXPECT_TRUE(menu.IsItemEnabled(5));
  EXPECT_FALSE(menu.IsItemEnabled(6));
  w.tab->SelectAll(false);
  w.tab->GetListBox()->SelectEntry(1, true);
  menu.UpdateMenu();
  EXPECT_TRUE(menu.IsItemEnabled(6));
}

TEST_F(PaletteTest, TheContextualMenuFollowsTheSelectedLayersEffectsAndGroups) {
  StartWithPoster();
  // The picture stores an outer shadow; the group is one layer.
  controller()->AddMultipleLayers({kPosterPicture});
  controller()->AddOneLayer(kPosterGroup);
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  ASSERT_EQ(list->GetEntryCount(), 2);
  CPopUpMenu* menu = w.tab->GetContextualMenu();
  ASSERT_NE(menu, nullptr);
  SInt32 picture = 0, group = 0;
  for (SInt32 r = 1; r <= 2; ++r) {
    const CPageItemEntry* e = controller()->Find(w.tab->GetLayerID(r));
    ASSERT_NE(e, nullptr);
    (e->GetPageItem()->GetID() == kPosterPicture ? picture : group) = r;
  }
  ASSERT_TRUE(picture != 0 && group != 0);
  ASSERT_TRUE(controller()->HasLayerEffect(w.tab->GetLayerID(picture)));

  w.tab->SelectAll(false);
  list->SelectEntry(picture, true);
  w.tab->UpdateContextualMenu();
  EXPECT_TRUE(menu->IsItemEnabled(1));   // cut
  EXPECT_TRUE(menu->IsItemEnabled(2));   // copy
  EXPECT_FALSE(menu->IsItemEnabled(3));  // nothing to paste yet
  EXPECT_TRUE(menu->IsItemEnabled(4));   // clear
  EXPECT_FALSE(menu->IsItemEnabled(6));  // not a group
  EXPECT_TRUE(menu->IsItemEnabled(9));
  EXPECT_TRUE(menu->IsItemEnabled(10));

  w.tab->CopyEffect();
  w.tab->SelectAll(false);
  list->SelectEntry(group, true);
  w.tab->UpdateContextualMenu();
  EXPECT_TRUE(menu->IsItemEnabled(3));   // the copied effects can be pasted
  EXPECT_TRUE(menu->IsItemEnabled(6));   // the group can be split
  EXPECT_FALSE(menu->IsItemEnabled(7));  // a group belongs to no group here

  // Two rows: single-row commands off.
  w.tab->SelectAll(true);
  w.tab->UpdateContextualMenu();
  EXPECT_FALSE(menu->IsItemEnabled(1));
  EXPECT_FALSE(menu->IsItemEnabled(6));
  EXPECT_FALSE(menu->IsItemEnabled(10));
  EXPECT_TRUE(menu->IsItemEnabled(4));
}

// The 68 bytes of a module cursor resource.
std::vector<UInt8> CursorBytes(SInt16 id) {
  Handle h = GetResource('CURS', id);
  if (h == nullptr || *h == nullptr) return {};
  std::vector<UInt8> out(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
  return out;
}

TEST_F(PaletteTest, PreviewCursorsFollowTheModifiers) {
  StartWithPoster();
  controller()->AddMultipleLayers({kPosterPicture});
  TabWindow<TestPreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  KelvanePreviewItem* preview = w.tab->GetPreviewItem();
  ASSERT_TRUE(preview->IsValid());
  preview->Enable(1);
  CRect b;
  preview->GetBoundsRect(b);
  const double x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  SInt16 saved = CurResFile();
  UseResFile(initialqzresfnum);
  const std::vector<UInt8> pan = CursorBytes(21000), none = CursorBytes(21100), in = CursorBytes(21200),
                           out = CursorBytes(21300);
  UseResFile(saved);
  ASSERT_EQ(pan.size(), 68u);
  ASSERT_NE(in, out);
  auto cursorFor = [&](EventModifiers modifiers) {
    EventRecord e = Click(w.window, x, y, modifiers);
    e.what = nullEvent;
    CTrackerRef tracker(e);
    w.tab->AdjustCursor(tracker);
    return tbtest::CurrentCursor();
  };
  // A scale between the limits: Control zooms in, Control-Option out.
  w.tab->ScaleImage(w.tab->Screen2ImageScale(1));
  EXPECT_EQ(cursorFor(controlKey).image, in);
  EXPECT_EQ(cursorFor(controlKey | optionKey).image, out);
  EXPECT_EQ(cursorFor(optionKey).image, pan);
  EXPECT_EQ(cursorFor(cmdKey | optionKey).kind, tbtest::CursorKind::kArrow);
  // At the largest scale nothing zooms further in.
  w.tab->ScaleImage(preview->GetMaxScale());
  EXPECT_EQ(cursorFor(controlKey).image, none);
  EXPECT_EQ(cursorFor(controlKey | optionKey).image, out);
}

// The effects dialog, made as the host would from its boss stream.
class OpenedEffectsBoss : public EffectsDialogBoss {
public:
  OpenedEffectsBoss() : OpenedEffectsBoss(std::unique_ptr<LHandleStream>(GetBossStream())) {}

private:
  explicit OpenedEffectsBoss(std::unique_ptr<LHandleStream> s) : CDialogBoss(s.get()), EffectsDialogBoss(*s, true) {}
};

TEST_F(PaletteTest, WhileTheEffectsDialogIsOpenPreviewDragsMoveTheShadowNotTheLayer) {
  CMemoryDatabase database;
  database.Open(CDatabase::kReadWrite);
  SetBossStreamDatabase(&database);
  StartWithPoster();
  qzobj = obj.get();
  obj->XRequestForCommands(0);
  ChooseLayer(kPosterPicture);
  const CRect layerBefore = controller()->GetPageBounds();

  TabWindow<TestPreviewTab> w;
  w.Init();
  w.tab->Size(240, 260);
  KelvanePreviewItem* preview = w.tab->GetPreviewItem();
  ASSERT_TRUE(preview->IsValid());
  preview->Enable(1);

  // The dialog opens: the tab hears the begin of effect editing.
  auto* boss = new OpenedEffectsBoss();
  ASSERT_NO_FATAL_FAILURE(OpenEffectsDialog(boss));
  EXPECT_TRUE(w.tab->IsEditingEffects());
  EXPECT_FALSE(w.tab->GetItem(PreviewTabDialog::kAddLayerItem)->IsEnabled());
  EXPECT_FALSE(w.tab->GetItem(PreviewTabDialog::kPlaceItem)->IsEnabled());

  const double distanceBefore = boss->GetEffectSettings()->GetOuterShadowDistance();
  CRect b;
  preview->GetBoundsRect(b);
  const double x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  EventRecord down = Click(w.window, x, y);
  CTrackerRef tracker(down);
  EXPECT_TRUE(w.tab->Track(tracker));
  EventRecord drag = Click(w.window, x + 20, y + 30);
  tracker(&drag);
  EXPECT_TRUE(w.tab->Track(tracker));
  // The shadow moved; the layer stayed where it was.
  EXPECT_NE(boss->GetEffectSettings()->GetOuterShadowDistance(), distanceBefore);
  const CRect layerAfter = controller()->GetPageBounds();
  EXPECT_EQ(layerAfter.left, layerBefore.left);
  EXPECT_EQ(layerAfter.top, layerBefore.top);
  EventRecord up = drag;
  up.what = mouseUp;
  tracker(&up);
  EXPECT_TRUE(w.tab->Track(tracker));

  CloseEffectsDialog(boss);
  qzobj = nullptr;
  SetBossStreamDatabase(nullptr);
  EXPECT_FALSE(w.tab->IsEditingEffects());
}

}  // namespace
