// The effects dialog over the example poster: the window's boss stream, its
// tabs and their order, Cancel and OK with several layers chosen, the
// conversions between the fields and the stored values, the blend-mode and
// colour pop-ups, the canvas fitting of finished edits, the drag of a
// shadow in a preview, and the angle dial.  Expected values are worked out
// by hand from the stated rules (resolutions 72 and 216 by default).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EffectsDialogFixture.h"
#include "ModuleTestSupport.h"
#include "PageEngineFixture.h"
#include "UIDialogFixture.h"
#include "colour/HostColours.h"
#include "effects/CLayerEffectsCollection.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CPreviewItem.h"
#include "dialogs/CSliderBar.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/ControlsHost.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/XDialogBoss.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CSession.h"
#include "foundation/DrawingGuards.h"
#include "host/QZColours.h"
#include "host/QZEntry.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "module/ui/CAngleControler.h"
#include "module/ui/EffectTabs.h"
#include "module/ui/EffectsDialogBoss.h"
#include "dialogs/CFrame.h"
#include "host/QZDialogCallbacks.h"
#include "host/qzObj.h"
#include "toolbox/Appearance.h"
#include "toolbox/Events.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/QDText.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_events.h"

namespace {

using namespace moduletest;

// Counts the applies that reach the controller with the canvas fitted.
class SpyEffectsBoss : public EffectsDialogBoss {
public:
  SpyEffectsBoss() : SpyEffectsBoss(std::unique_ptr<LHandleStream>(GetBossStream())) {}
  bool GetUpdateCanvasSize() const override {
    const bool on = EffectsDialogBoss::GetUpdateCanvasSize();
    if (on) ++sFittedReads;
    return on;
  }
  static inline int sFittedReads = 0;

private:
  explicit SpyEffectsBoss(std::unique_ptr<LHandleStream> s) : CDialogBoss(s.get()), EffectsDialogBoss(*s, true) {}
};

class EffectsDialogTest : public EffectsDialogFixture {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EffectsDialogFixture::SetUp());
    SpyEffectsBoss::sFittedReads = 0;
  }
  EffectsDialogBoss* MakeBoss() override { return new SpyEffectsBoss(); }

  static double FieldValue(CDialogRef* tab, SInt32 id) {
    double v = -12345;
    CTextEdit* f = Field(tab, id);
    EXPECT_NE(f, nullptr) << id;
    if (f != nullptr) {
      EXPECT_TRUE(f->GetTextValue(v)) << id;
    }
    return v;
  }
  static SInt32 SliderValue(CDialogRef* tab, SInt32 id) {
    auto* bar = dynamic_cast<CSliderBar*>(tab->GetItem(id));
    EXPECT_NE(bar, nullptr) << id;
    return bar != nullptr ? bar->GetSliderControl(0)->GetValue() : -12345;
  }

  // Settings with an outer shadow of the given blur and opacity.
  static CEffectSettings Shadow(double blur, SInt32 opacity) {
    CEffectSettings s;
    s.GetLayerEffects()->EnableOuterShadow(true);
    s.SetOuterShadowBlur(blur);
    s.GetLayerEffects()->SetOuterShadowOpacity(opacity);
    return s;
  }
};

TEST_F(EffectsDialogTest, TheBossStreamNamesTheFiveTabsInOrderWithTheTitle) {
  std::unique_ptr<LHandleStream> s(EffectsDialogBoss::GetBossStream());
  // Host order (little-endian here): 'oshd', the title "Effects" (string 10
  // of list 20200) as a long length and its bytes, 4, then 'ishd', 'oglw',
  // 'iglw', 'bvem'.
  EXPECT_EQ(Hex(*s),
            "6468736f"
            "07000000" "45666665637473"
            "04000000"
            "64687369" "776c676f" "776c6769" "6d657662");
  EXPECT_EQ(s->GetMarker(), 0);
}

TEST_F(EffectsDialogTest, TabsComeInOrderAndCannotBeTornOff) {
  Open();
  EXPECT_EQ(mBoss->GetTitle(), "Effects");
  ASSERT_EQ(mBoss->GetTabCount(), 5);
  const SInt32 expected[] = {'oshd', 'ishd', 'oglw', 'iglw', 'bvem'};
  for (SInt32 i = 0; i < 5; ++i) EXPECT_EQ(mBoss->GetTabClassID(i), expected[i]) << i;
  ASSERT_NE(mBoss->GetTabDock(), nullptr);
  EXPECT_FALSE(mBoss->GetTabDock()->AllowsTearOff());
  ASSERT_NE(Shown<OuterShadowTabDialog>(), nullptr);
  EXPECT_EQ(Shown<OuterShadowTabDialog>()->GetItemCount(), 30);
  EXPECT_NE(ShowTab<InnerShadowTabDialog>(1), nullptr);
  EXPECT_NE(ShowTab<OuterGlowTabDialog>(2), nullptr);
  EXPECT_NE(ShowTab<InnerGlowTabDialog>(3), nullptr);
  auto* bevel = ShowTab<BevelEmbossTabDialog>(4);
  ASSERT_NE(bevel, nullptr);
  EXPECT_EQ(bevel->GetItemCount(), 37);
  // With KELVANE_SHOT_DIR set, each tab is written as a PNG for a look.
  if (const char* dir = std::getenv("KELVANE_SHOT_DIR")) {
    ShowWindow(mBoss->GetWindowRef());
    for (SInt32 i = 0; i < 5; ++i) {
      mBoss->ChangeTab(i);
      {
        CSavePort port(mBoss->GetWindowRef());
        mBoss->Draw();
      }
      const std::string path = std::string(dir) + "/effects-tab-" + std::to_string(i) + ".png";
      EXPECT_EQ(WriteWindowPNG(mBoss->GetWindowRef(), path.c_str()), noErr) << path;
    }
  }
}

// The five tab titles are readable: the tabs lie side by side, neighbours
// sharing at most their border column, all within the strip (which ends at
// the fly-out button), and each title, as wide as the toolbox measures it in
// the small system font the strip draws titles in, lies whole inside the
// part of its tab that no other tab covers, with the tab's frame beside it.
TEST_F(EffectsDialogTest, TheFiveTabTitlesFitTheirTabs) {
  Open();
  CTabDock* dock = mBoss->GetTabDock();
  ASSERT_NE(dock, nullptr);
  ASSERT_EQ(dock->GetTabCount(), 5);
  const CRect strip = dock->GetBounds();
  SInt16 widths[5] = {};
  {
    CSavePort port(mBoss->GetWindowRef());
    ASSERT_EQ(UseThemeFont(kThemeSmallSystemFont, 0), noErr);
    for (SInt32 i = 0; i < 5; ++i) {
      const std::string title = dock->GetTabTitle(i);
      ASSERT_FALSE(title.empty()) << i;
      widths[i] = TextWidth(title.data(), 0, SInt16(title.size()));
      EXPECT_GT(widths[i], SInt16(5 * title.size())) << title;
    }
  }
  for (SInt32 selected : {0, 2, 4}) {
    mBoss->ChangeTab(selected);
    ASSERT_EQ(dock->GetValue(), selected);
    for (SInt32 i = 0; i < 5; ++i) {
      CRect tab;
      dock->GetTabInfo(i).mShape->GetBoundsRect(tab);
      EXPECT_GE(tab.left, strip.left) << i;
      EXPECT_LE(tab.right, strip.right) << i;
      if (i > 0) {
        CRect left;
        dock->GetTabInfo(i - 1).mShape->GetBoundsRect(left);
        EXPECT_LE(left.right - tab.left, 1) << "tabs " << i - 1 << " and " << i << " overlap, tab " << selected
                                             << " selected";
      }
      // The title centred in the tab, a pixel of room on each side for the
      // frame, over the middle rows of the tab.
      const double centre = (tab.left + tab.right) / 2;
      const CRect title(tab.top + 2, centre - widths[i] / 2.0 - 1, tab.bottom - 2, centre + widths[i] / 2.0 + 1);
      CRegion hidden{title};
      hidden -= *dock->GetTabInfo(i).mVisible;
      EXPECT_TRUE(hidden.IsEmpty()) << "title of tab " << i << " (" << dock->GetTabTitle(i) << ", " << widths[i]
                                    << " wide) is partly hidden in a tab " << tab.Width() << " wide, tab "
                                    << selected << " selected";
    }
  }
}

// On each tab the items lie clear of one another: no two items' rectangles
// share a pixel, an edit field counted with the frame and focus ring it
// draws 3 pixels around itself; and every item of the effect (6 up to the
// panel frame) lies inside the panel frame, off its border.
TEST_F(EffectsDialogTest, EachTabsItemsLieApartInsideThePanel) {
  Open();
  for (SInt32 t = 0; t < 5; ++t) {
    mBoss->ChangeTab(t);
    auto* tab = dynamic_cast<EffectsTabDialog*>(mBoss->GetDialogRef());
    ASSERT_NE(tab, nullptr) << t;
    const SInt32 count = tab->GetItemCount();
    struct Box {
      SInt32 id;
      double top, left, bottom, right;
    };
    std::vector<Box> boxes;
    for (SInt32 id = 1; id <= count; ++id) {
      CDialogItemRef* item = tab->GetItem(id);
      if (item == nullptr) continue;
      const CRect r = item->GetBounds();
      if (r.right <= r.left || r.bottom <= r.top) continue;  // a place holder with no room
      const double out = dynamic_cast<CTextEdit*>(item) != nullptr ? 3 : 0;
      boxes.push_back(Box{id, r.top - out, r.left - out, r.bottom + out, r.right + out});
    }
    const CRect frame = tab->GetPanelFrame()->GetBounds();
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& a = boxes[i];
      if (a.id >= 6 && a.id < count) {
        EXPECT_TRUE(a.left > frame.left && a.top > frame.top && a.right < frame.right && a.bottom < frame.bottom)
            << "tab " << t << ": item " << a.id << " reaches the panel frame or beyond";
      }
      if (a.id == count) continue;  // the frame holds the others
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const Box& b = boxes[j];
        if (b.id == count) continue;
        const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        EXPECT_TRUE(apart) << "tab " << t << ": items " << a.id << " and " << b.id << " overlap";
      }
    }
  }
}

TEST_F(EffectsDialogTest, EditingBeginsAndEndsWithTheWindow) {
  struct Heard : LListener {
    void ListenToMessage(SInt32 message, void*) override { messages.push_back(message); }
    std::vector<SInt32> messages;
  } heard;
  Controller()->AddListener(&heard);
  Open();
  EXPECT_EQ(heard.messages, std::vector<SInt32>{101013});
  mBoss->Destroy();
  delete mBoss;
  mBoss = nullptr;
  EXPECT_EQ(heard.messages, (std::vector<SInt32>{101013, 101014}));
  Controller()->RemoveListener(&heard);
}

TEST_F(EffectsDialogTest, WithoutLayersTheDialogStartsFromDefaults) {
  Open();
  EXPECT_TRUE(mBoss->GetOriginalEffects().empty());
  EXPECT_TRUE(Working() == CEffectSettings());
  // Cancel restores nothing and changes nothing.
  Shown<OuterShadowTabDialog>()->Close(true);
  EXPECT_TRUE(Working() == CEffectSettings());
}

TEST_F(EffectsDialogTest, CancelGivesEachLayerItsOwnSettingsBack) {
  const std::vector<CLayerID> ids = AddLayers({kPosterPicture, kPosterPanel, kPosterBody});
  ASSERT_EQ(ids.size(), 3u);
  const CEffectSettings before[3] = {Shadow(4, 30), Shadow(7, 60), Shadow(2, 90)};
  for (int i = 0; i < 3; ++i) Controller()->SetEffects(ids[size_t(i)], before[i], false);
  Open();
  EXPECT_EQ(mBoss->GetOriginalEffects().size(), 3u);
  // The working settings start from the first chosen layer.
  EXPECT_TRUE(Working() == *Controller()->GetEffects(ids[0]));
  auto* tab = Shown<OuterShadowTabDialog>();
  ASSERT_NE(tab, nullptr);
  Type(tab, OuterShadowTabDialog::kOpacityField, 0.25);
  // Preview on: every chosen layer shows the edit at once.
  for (const CLayerID& id : ids) {
    SInt32 opacity = -1;
    Controller()->GetEffects(id)->GetLayerEffects()->GetOuterShadowOpacity(opacity);
    EXPECT_EQ(opacity, 25) << SInt32(id);
  }
  tab->Close(true);
  const SInt32 opacities[3] = {30, 60, 90};
  for (int i = 0; i < 3; ++i) {
    const CEffectSettings* now = Controller()->GetEffects(ids[size_t(i)]);
    ASSERT_NE(now, nullptr);
    SInt32 opacity = -1;
    now->GetLayerEffects()->GetOuterShadowOpacity(opacity);
    EXPECT_EQ(opacity, opacities[i]) << i;
    EXPECT_DOUBLE_EQ(now->GetOuterShadowBlur(), before[i].GetOuterShadowBlur()) << i;
  }
}

TEST_F(EffectsDialogTest, OkWithPreviewOffAppliesTheEditsOnce) {
  const std::vector<CLayerID> ids = AddLayers({kPosterPicture, kPosterPanel});
  Controller()->SetEffects(ids[0], Shadow(4, 30), false);
  Controller()->SetEffects(ids[1], Shadow(7, 60), false);
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  ASSERT_NE(tab, nullptr);
  CDialogItemRef* preview = tab->GetItem(EffectsTabDialog::kPreviewItem);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetValue(), 1);
  preview->SetValue(0);
  tab->ListenToMessage(kYORMItemHitMessage, preview);
  EXPECT_FALSE(mBoss->GetPreviewState());
  // Preview off: the layers show no effects, the working settings keep them.
  for (const CLayerID& id : ids) EXPECT_TRUE(*Controller()->GetEffects(id) == CEffectSettings()) << SInt32(id);
  Type(tab, OuterShadowTabDialog::kOpacityField, 0.45);
  for (const CLayerID& id : ids) EXPECT_TRUE(*Controller()->GetEffects(id) == CEffectSettings()) << SInt32(id);
  SpyEffectsBoss::sFittedReads = 0;
  tab->Close(false);
  for (const CLayerID& id : ids) {
    SInt32 opacity = -1;
    Controller()->GetEffects(id)->GetLayerEffects()->GetOuterShadowOpacity(opacity);
    EXPECT_EQ(opacity, 45) << SInt32(id);
    EXPECT_TRUE(*Controller()->GetEffects(id) == Working()) << SInt32(id);
  }
}

TEST(EffectFieldConversions, SizesShowAtOutputResolutionAndComeBackAsTyped) {
  // No main object: the default record's 72 and 216 dpi.
  struct Case {
    double stored;
    double shown;
  };
  const Case shown[] = {{5, 15}, {16.0 * 72 / 216, 16}, {25.0 * 72 / 216, 25}, {0, 0}, {1.0 / 3, 1}};
  for (const Case& c : shown) EXPECT_EQ(EffectsTabDialog::AdjustValueForUI(c.stored), c.shown) << c.stored;
  EXPECT_DOUBLE_EQ(EffectsTabDialog::NormalizeValue(16), 16.0 * 72 / 216);
  // 15.5 is typed as 16 (half away from zero).
  EXPECT_DOUBLE_EQ(EffectsTabDialog::NormalizeValue(15.5), 16.0 * 72 / 216);
  // Every whole number typed reads back as typed.
  for (int typed = 0; typed <= 750; ++typed)
    EXPECT_EQ(EffectsTabDialog::AdjustValueForUI(EffectsTabDialog::NormalizeValue(typed)), double(typed)) << typed;
}

TEST(EffectBlendMenu, ItemsMapToTheBlendModes) {
  const SInt32 expected[22] = {0, 0, 9, 17, 7, 8, 10, 12, 11, 17, 13, 14, 17, 1, 2, 15, 16, 17, 3, 4, 5, 6};
  for (int i = 1; i <= 21; ++i) EXPECT_EQ(SInt32(gBlendMenuMap[i]), expected[i]) << i;
  TBlendMode m = TBlendMode(-1);
  EXPECT_FALSE(effecttabs::BlendOfItem(0, m));
  EXPECT_FALSE(effecttabs::BlendOfItem(22, m));
  EXPECT_EQ(SInt32(m), -1);
}

TEST_F(EffectsDialogTest, StoredSizesShowTripledAndTypedSizesStoreAThird) {
  AddLayers({kPosterPicture});
  Open();
  CEffectSettings s = Shadow(5, 75);
  mBoss->SetEffectSettings(s);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kSizeField), 15);
  EXPECT_EQ(SliderValue(tab, OuterShadowTabDialog::kSizeSlider), 15);
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kOpacityField), 0.75);
  EXPECT_EQ(SliderValue(tab, OuterShadowTabDialog::kOpacitySlider), 75);
  Type(tab, OuterShadowTabDialog::kSizeField, 16);
  EXPECT_DOUBLE_EQ(Working().GetOuterShadowBlur(), 16.0 * 72 / 216);
  EXPECT_EQ(SliderValue(tab, OuterShadowTabDialog::kSizeSlider), 16);
  Type(tab, OuterShadowTabDialog::kSizeField, 25);
  tab->InitSettings();
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kSizeField), 25);
}

TEST_F(EffectsDialogTest, ShadowAnglesFollowBetweenFieldDialAndStore) {
  AddLayers({kPosterPicture});
  Open();
  CEffectSettings s = Shadow(5, 75);
  s.GetLayerEffects()->SetOuterShadowAngle(120);
  mBoss->SetEffectSettings(s);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  CDialogItemRef* dial = tab->GetItem(OuterShadowTabDialog::kDialItem);
  ASSERT_NE(dynamic_cast<CAngleControler*>(dial), nullptr);
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kAngleField), 120);
  EXPECT_EQ(dial->GetValue(), 240);
  double angle = 0;
  Type(tab, OuterShadowTabDialog::kAngleField, -30);
  WorkingSet().GetOuterShadowAngle(angle);
  EXPECT_EQ(angle, 330);
  EXPECT_EQ(dial->GetValue(), 30);
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kAngleField), -30);
  dial->SetValue(90);
  tab->ListenToMessage(kYORMItemHitMessage, dial);
  WorkingSet().GetOuterShadowAngle(angle);
  EXPECT_EQ(angle, 270);
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kAngleField), -90);
}

TEST_F(EffectsDialogTest, SpreadIsStoredInSixHundredthsAndShownTruncated) {
  AddLayers({kPosterPicture});
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  WorkingSet().EnableOuterShadow(true);
  Type(tab, OuterShadowTabDialog::kSpreadField, 0.5);
  SInt32 intensity = 0;
  WorkingSet().GetOuterShadowIntensity(intensity);
  EXPECT_EQ(intensity, 300);
  struct Case {
    SInt32 stored;
    double field;
    SInt32 slider;
  };
  // 599 / 6 = 99 (truncated), 600 / 6 = 100, 5 / 6 = 0.
  for (const Case& c : {Case{599, 0.99, 99}, Case{600, 1.0, 100}, Case{5, 0.0, 0}}) {
    WorkingSet().SetOuterShadowIntensity(c.stored);
    tab->InitSettings();
    EXPECT_DOUBLE_EQ(FieldValue(tab, OuterShadowTabDialog::kSpreadField), c.field) << c.stored;
    EXPECT_EQ(SliderValue(tab, OuterShadowTabDialog::kSpreadSlider), c.slider) << c.stored;
  }
}

TEST_F(EffectsDialogTest, BevelAnglesDepthAndInnerShadowWholeDegrees) {
  AddLayers({kPosterPicture});
  Open();
  WorkingSet().EnableBevel(true);
  WorkingSet().SetBevelAngle(30);
  WorkingSet().SetBevelDepth(2500);
  auto* bevel = ShowTab<BevelEmbossTabDialog>(4);
  ASSERT_NE(bevel, nullptr);
  EXPECT_EQ(bevel->GetItem(BevelEmbossTabDialog::kDialItem)->GetValue(), 330);
  EXPECT_EQ(FieldValue(bevel, BevelEmbossTabDialog::kAngleField), 30);
  EXPECT_DOUBLE_EQ(FieldValue(bevel, BevelEmbossTabDialog::kDepthField), 10.0);
  EXPECT_EQ(SliderValue(bevel, BevelEmbossTabDialog::kDepthSlider), 1000);
  SInt32 depth = 0;
  WorkingSet().GetBevelDepth(depth);
  EXPECT_EQ(depth, 2500);
  // Typing 200 stores 200, puts the dial at 160 and the field at -160.
  Type(bevel, BevelEmbossTabDialog::kAngleField, 200);
  double angle = 0;
  WorkingSet().GetBevelAngle(angle);
  EXPECT_EQ(angle, 200);
  EXPECT_EQ(bevel->GetItem(BevelEmbossTabDialog::kDialItem)->GetValue(), 160);
  EXPECT_EQ(FieldValue(bevel, BevelEmbossTabDialog::kAngleField), -160);

  WorkingSet().EnableInnerShadow(true);
  auto* inner = ShowTab<InnerShadowTabDialog>(1);
  ASSERT_NE(inner, nullptr);
  Type(inner, InnerShadowTabDialog::kAngleField, 45.6);
  WorkingSet().GetInnerShadowAngle(angle);
  EXPECT_EQ(angle, 46);
}

TEST_F(EffectsDialogTest, TheLastFourBlendModesNeedAColourImage) {
  AddLayers({kPosterPicture});
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  auto* blend = dynamic_cast<CListPopUp*>(tab->GetItem(OuterShadowTabDialog::kBlendItem));
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(blend->CountItems(), 21);
  ASSERT_GT(SInt32(Controller()->GetPixelMode()), 3);
  for (SInt32 i = 18; i <= 21; ++i) EXPECT_TRUE(blend->IsItemEnabled(i)) << i;
  for (SInt32 mode : {1, 2, 3}) {
    effecttabs::SetUpBlendPopUp(*tab, OuterShadowTabDialog::kBlendItem, PixelMode(mode));
    for (SInt32 i = 18; i <= 21; ++i) EXPECT_FALSE(blend->IsItemEnabled(i)) << mode << " " << i;
    EXPECT_TRUE(blend->IsItemEnabled(16)) << mode;
  }
  // Choosing the mode the shadow has applies nothing; another mode is stored.
  WorkingSet().SetOuterShadowBlendMode(TBlendMode(7));
  blend->SetValue(4);  // multiply: 7
  tab->ListenToMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(blend));
  blend->SetValue(5);  // screen: 8
  tab->ListenToMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(blend));
  TBlendMode mode = TBlendMode(0);
  WorkingSet().GetOuterShadowBlendMode(mode);
  EXPECT_EQ(SInt32(mode), 8);
}

TEST_F(EffectsDialogTest, AnUnknownColourShowsAsADisabledCustomEntry) {
  AddLayers({kPosterPicture});
  Open();
  const std::string listed = qzutil::GetColorNameFromColorID(1);
  ASSERT_FALSE(listed.empty());
  SInt16 listedIndex = -1;
  ASSERT_TRUE(qzutil::GetColorIndex(listed, &listedIndex));
  CEffectSettings s = Shadow(5, 75);
  s.SetOuterShadowColorName("Gone Teal");
  s.SetOuterShadowColorShade(0.5);
  mBoss->SetEffectSettings(s);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  auto* colours = dynamic_cast<CListPopUp*>(tab->GetItem(OuterShadowTabDialog::kColorItem));
  ASSERT_NE(colours, nullptr);
  EXPECT_TRUE(tab->IsCustomColorShown());
  EXPECT_EQ(colours->GetItemText(1), "Gone Teal");
  EXPECT_FALSE(colours->IsItemEnabled(1));
  EXPECT_EQ(colours->GetValue(), 1);
  EXPECT_EQ(colours->GetItemText(2), "-");
  const SInt32 withEntry = colours->CountItems();
  // The entry and its separator are no choice.
  for (SInt32 v : {1, 2}) {
    colours->SetValue(v);
    tab->ListenToMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(colours));
    EXPECT_EQ(Working().GetOuterShadowColorName(), "Gone Teal") << v;
    EXPECT_EQ(colours->CountItems(), withEntry) << v;
  }
  // A listed colour removes both and stands at its plain place.
  colours->SetValue(SInt32(listedIndex) + 1 + 2);
  tab->ListenToMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(colours));
  EXPECT_FALSE(tab->IsCustomColorShown());
  EXPECT_EQ(Working().GetOuterShadowColorName(), listed);
  EXPECT_EQ(colours->CountItems(), withEntry - 2);
  EXPECT_EQ(colours->GetValue(), SInt32(listedIndex) + 1);
}

TEST_F(EffectsDialogTest, AListedColourLoadedOverTheCustomEntryRemovesIt) {
  AddLayers({kPosterPicture});
  Open();
  const std::string listed = qzutil::GetColorNameFromColorID(1);
  SInt16 listedIndex = -1;
  ASSERT_TRUE(qzutil::GetColorIndex(listed, &listedIndex));
  CEffectSettings s = Shadow(5, 75);
  s.SetOuterShadowColorName("Gone Teal");
  mBoss->SetEffectSettings(s);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  auto* colours = dynamic_cast<CListPopUp*>(tab->GetItem(OuterShadowTabDialog::kColorItem));
  ASSERT_TRUE(tab->IsCustomColorShown());
  const SInt32 withEntry = colours->CountItems();
  Working().SetOuterShadowColorName(listed);
  tab->InitSettings();
  EXPECT_FALSE(tab->IsCustomColorShown());
  EXPECT_EQ(colours->CountItems(), withEntry - 2);
  EXPECT_EQ(colours->GetValue(), SInt32(listedIndex) + 1);
  EXPECT_EQ(colours->GetItemText(colours->GetValue()), listed);
}

TEST_F(EffectsDialogTest, ACustomColourOfShadeZeroKeepsItsColour) {
  // Colours are matched in RGB here.
  mObj->GetPreferences().SetPixelMode(kImageModeRGBColor);
  AddLayers({kPosterPicture});
  Open();
  CEffectSettings s = Shadow(5, 75);
  CColorInfo red;
  GetColorInfo(qzutil::GetColorNameFromColorID(1), 1.0, &red, kImageModeRGBColor);
  s.GetLayerEffects()->SetOuterShadowBlendColor(red);
  s.SetOuterShadowColorName("Gone Teal");
  s.SetOuterShadowColorShade(0);
  mBoss->SetEffectSettings(s);
  CColorInfo held;
  s.GetLayerEffects()->GetOuterShadowBlendColor(held);
  UInt8 r0 = 0, g0 = 0, b0 = 0;
  held.GetRGB(r0, g0, b0);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  ASSERT_TRUE(tab->IsCustomColorShown());
  // Full shade again: the colour the effect held, not a colour scaled by 1 / 0.
  Type(tab, OuterShadowTabDialog::kShadeField, 1.0);
  CColorInfo now;
  WorkingSet().GetOuterShadowBlendColor(now);
  UInt8 r = 0, g = 0, b = 0;
  now.GetRGB(r, g, b);
  EXPECT_EQ(r, r0);
  EXPECT_EQ(g, g0);
  EXPECT_EQ(b, b0);
}

TEST_F(EffectsDialogTest, ShadeItemsAreDisabledForTheColourWithIdZero) {
  AddLayers({kPosterPicture});
  Open();
  const std::string white = qzutil::GetColorNameFromColorID(0);
  const std::string other = qzutil::GetColorNameFromColorID(1);
  ASSERT_FALSE(white.empty());
  CEffectSettings s = Shadow(5, 75);
  s.SetOuterShadowColorName(white);
  mBoss->SetEffectSettings(s);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  EXPECT_FALSE(tab->GetItem(OuterShadowTabDialog::kShadeField)->IsEnabled());
  EXPECT_FALSE(tab->GetItem(OuterShadowTabDialog::kShadeSlider)->IsEnabled());
  EXPECT_TRUE(tab->GetItem(OuterShadowTabDialog::kDistanceField)->IsEnabled());
  Working().SetOuterShadowColorName(other);
  tab->InitSettings();
  EXPECT_TRUE(tab->GetItem(OuterShadowTabDialog::kShadeField)->IsEnabled());
  // Switching the shadow off disables 6 to 29 and leaves the frame alone.
  CDialogItemRef* enable = tab->GetItem(EffectsTabDialog::kEnableItem);
  enable->SetValue(0);
  tab->ListenToMessage(kYORMItemHitMessage, enable);
  for (SInt32 id = 6; id <= 29; ++id) EXPECT_FALSE(tab->GetItem(id)->IsEnabled()) << id;
  bool on = true;
  WorkingSet().IsOuterShadowEnabled(on);
  EXPECT_FALSE(on);
}

TEST_F(EffectsDialogTest, ReleasingASliderFitsTheCanvasOnlyWhereTheTabSaysSo) {
  AddLayers({kPosterPicture});
  Open();
  WorkingSet().EnableOuterShadow(true);
  WorkingSet().EnableInnerShadow(true);
  WorkingSet().EnableOuterGlow(true);
  WorkingSet().EnableInnerGlow(true);
  WorkingSet().EnableBevel(true);
  struct Case {
    SInt32 tab;
    SInt32 slider;
    bool fits;
  };
  const Case cases[] = {
      {0, OuterShadowTabDialog::kSizeSlider, true},  {0, OuterShadowTabDialog::kDistanceSlider, true},
      {0, OuterShadowTabDialog::kDialItem, true},    {1, InnerShadowTabDialog::kSizeSlider, false},
      {1, InnerShadowTabDialog::kDialItem, false},   {2, OuterGlowTabDialog::kSizeSlider, true},
      {3, InnerGlowTabDialog::kSizeSlider, false},   {4, BevelEmbossTabDialog::kSizeSlider, true},
      {4, BevelEmbossTabDialog::kDialItem, true},
  };
  for (const Case& c : cases) {
    mBoss->ChangeTab(c.tab);
    auto* tab = dynamic_cast<EffectsTabDialog*>(mBoss->GetDialogRef());
    ASSERT_NE(tab, nullptr);
    CDialogItemRef* item = tab->GetItem(c.slider);
    ASSERT_NE(item, nullptr);
    // Moving applies without fitting.
    SpyEffectsBoss::sFittedReads = 0;
    tab->ListenToMessage(kYORMItemHitMessage, item);
    EXPECT_EQ(SpyEffectsBoss::sFittedReads, 0) << c.tab << " " << c.slider;
    SpyEffectsBoss::sFittedReads = 0;
    tab->ListenToMessage(1001, item);
    EXPECT_EQ(SpyEffectsBoss::sFittedReads > 0, c.fits) << c.tab << " " << c.slider;
    EXPECT_FALSE(mBoss->GetUpdateCanvasSize());
  }
}

TEST_F(EffectsDialogTest, APreviewDragMovesAShadowAndNothingElse) {
  AddLayers({kPosterPicture});
  Open();
  WorkingSet().EnableOuterShadow(true);
  WorkingSet().SetOuterShadowAngle(90);
  Working().SetOuterShadowDistance(10);
  auto* tab = Shown<OuterShadowTabDialog>();
  tab->InitSettings();
  // A preview item on the tab, at scale 1 without an image: its content
  // points are its own local points.
  CPreviewItem* preview = AddPreview(tab);
  const double scale = preview->GetScale();
  ASSERT_GT(scale, 0);
  CTrackerRef t;
  const TabEvents event(tab, t);
  event(mouseDown, 40, 40);
  EXPECT_FALSE(tab->EffectTracking(t, preview));
  EXPECT_EQ(tab->GetDragOffsetX(), 0);
  EXPECT_EQ(tab->GetDragOffsetY(), 10);
  // Straight down by 5 more content pixels: dx = 0, dy = 15.
  CPoint start = preview->GetContentPoint(CPoint(40, 40));
  CPoint moved = preview->GetContentPoint(CPoint(40, 40 + 5 * scale));
  ASSERT_DOUBLE_EQ(moved.y - start.y, 5) << scale << " " << start.y << " " << moved.y;
  event(mouseDown, 40, 40 + 5 * scale);
  EXPECT_FALSE(tab->EffectTracking(t, preview));
  double angle = -1;
  WorkingSet().GetOuterShadowAngle(angle);
  EXPECT_NEAR(angle, 90, 1e-9);
  EXPECT_NEAR(Working().GetOuterShadowDistance(), 15, 1e-9);
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kDistanceField), 45);

  // A glow tab keeps its settings through a drag.
  auto* glow = ShowTab<OuterGlowTabDialog>(2);
  ASSERT_NE(glow, nullptr);
  auto* glowPreview = new CPreviewItem(glow, CRect(0, 0, 100, 100));
  glow->SetItem(glowPreview, 900);
  const CEffectSettings before = Working();
  event(mouseDown, 40, 40);
  glow->EffectTracking(t, glowPreview);
  event(mouseDown, 70, 20);
  glow->EffectTracking(t, glowPreview);
  EXPECT_TRUE(Working() == before);
}

TEST_F(EffectsDialogTest, ChangingTabsLeavesWhatLiesBelowItemFourAlone) {
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  ASSERT_NE(tab, nullptr);
  CRect edge, ok, panelItem;
  tab->GetItem(EffectsTabDialog::kRedrawEdgeItem)->GetBoundsRect(edge);
  tab->GetItem(EffectsTabDialog::kOKItem)->GetBoundsRect(ok);
  tab->GetItem(OuterShadowTabDialog::kDistanceField)->GetBoundsRect(panelItem);
  ASSERT_GE(ok.top, edge.top);
  ASSERT_LT(panelItem.bottom, edge.top);
  WindowRef window = mBoss->GetWindowRef();
  Rect all{-1000, -1000, 2000, 2000};
  ValidWindowRect(window, &all);
  mBoss->ChangeTab(2);
  ASSERT_NE(Shown<OuterGlowTabDialog>(), nullptr);
  RgnHandle update = NewRgn();
  ASSERT_EQ(GetWindowRegion(window, kWindowUpdateRgn, update), noErr);
  auto globalPoint = [&](double x, double y) {
    CPoint p(x, y);
    Shown<OuterGlowTabDialog>()->LocalToScreenPoint(p);
    Point q;
    q.h = SInt16(p.x);
    q.v = SInt16(p.y);
    return q;
  };
  // The buttons below item 4 wait for no redraw; the panel above does.
  EXPECT_FALSE(PtInRgn(globalPoint((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2), update));
  EXPECT_FALSE(PtInRgn(globalPoint(ok.left - 30, edge.top + 2), update));
  EXPECT_TRUE(PtInRgn(globalPoint((panelItem.left + panelItem.right) / 2, (panelItem.top + panelItem.bottom) / 2),
                      update));
  DisposeRgn(update);
}

TEST_F(EffectsDialogTest, TheDialBroadcastsOnEachNewDegreeAndOnRelease) {
  AddLayers({kPosterPicture});
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  auto* dial = dynamic_cast<CAngleControler*>(tab->GetItem(OuterShadowTabDialog::kDialItem));
  ASSERT_NE(dial, nullptr);
  dial->Enable(1);
  dial->SetValue(45);
  struct Heard : LListener {
    void ListenToMessage(SInt32 message, void*) override { messages.push_back(message); }
    std::vector<SInt32> messages;
  } heard;
  dial->AddListener(&heard);
  CRect b;
  dial->GetBoundsRect(b);
  const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  CTrackerRef t;
  auto mouse = [&](EventKind what, double x, double y) {
    CPoint p(x, y);
    tab->LocalToScreenPoint(p);
    EventRecord e{};
    e.what = what;
    e.where.h = SInt16(p.x);
    e.where.v = SInt16(p.y);
    e.when = 1000;
    t(&e);
    dial->Track(t);
  };
  mouse(mouseDown, b.right - 2, cy);  // right of the centre: 0
  EXPECT_EQ(dial->GetValue(), 0);
  mouse(mouseDown, b.right - 3, cy);  // moved, still 0: nothing new
  mouse(mouseDown, cx, b.bottom - 2);  // below: 90
  EXPECT_EQ(dial->GetValue(), 90);
  mouse(mouseUp, cx, b.bottom - 2);
  EXPECT_EQ(heard.messages, (std::vector<SInt32>{1000, 1000, 1001}));
  dial->RemoveListener(&heard);

  // Disabled, it ignores the mouse.
  dial->Enable(0);
  Heard quiet;
  dial->AddListener(&quiet);
  CTrackerRef t2;
  t = t2;
  mouse(mouseDown, cx, b.top + 2);
  mouse(mouseUp, cx, b.top + 2);
  EXPECT_EQ(dial->GetValue(), 90);
  EXPECT_TRUE(quiet.messages.empty());
  dial->RemoveListener(&quiet);
}

TEST_F(EffectsDialogTest, TheFlyOutListsTheStylesAndLoadsTheOneChosen) {
  AddLayers({kPosterPicture});
  TStyleObj<CEffectSettings>* styles = mObj->GetStyles();
  ASSERT_NE(styles, nullptr);
  CEffectSettings style = Shadow(2, 40);
  style.SetName("Soft Test");
  styles->SetStyle(style);
  SInt32 index = -1;
  for (SInt32 i = 0; i < styles->GetStyleCount(); ++i)
    if (styles->GetStyle(i).GetName() == "Soft Test") index = i;
  ASSERT_GE(index, 0);
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  CFlyOutPopUp* menu = tab->GetFlyOutMenu();
  ASSERT_NE(menu, nullptr);
  // Two fixed items, a separator, then the styles.
  EXPECT_EQ(menu->CountItems(), 3 + styles->GetStyleCount());
  EXPECT_EQ(menu->GetItemText(3), "-");
  EXPECT_EQ(menu->GetItemText(4 + index), "Soft Test");
  menu->SetValue(4 + index);
  SpyEffectsBoss::sFittedReads = 0;
  tab->ListenToMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(menu));
  SInt32 opacity = 0;
  WorkingSet().GetOuterShadowOpacity(opacity);
  EXPECT_EQ(opacity, 40);
  EXPECT_DOUBLE_EQ(Working().GetOuterShadowBlur(), 2);
  EXPECT_EQ(FieldValue(tab, OuterShadowTabDialog::kOpacityField), 0.4);
  EXPECT_FALSE(menu->IsItemChecked(4 + index));
  EXPECT_GT(SpyEffectsBoss::sFittedReads, 0);
}

TEST_F(EffectsDialogTest, ABadFieldFailsVerificationAndKeepsTheFocus) {
  AddLayers({kPosterPicture});
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  WorkingSet().EnableOuterShadow(true);
  tab->InitSettings();
  CTextEdit* size = Field(tab, OuterShadowTabDialog::kSizeField);
  ASSERT_NE(size, nullptr);
  const double blur = Working().GetOuterShadowBlur();
  tab->SetTarget(size, false);
  size->SetText("abc");
  live.host.Trace().Clear();
  EXPECT_FALSE(tab->Verify());
  EXPECT_EQ(tab->GetTarget(), size);
  // The host was asked to show its error for the field.
  EXPECT_EQ(live.Calls("error.14").size(), 1u);
  EXPECT_EQ(Working().GetOuterShadowBlur(), blur);
  // Out of range (1 to 250) fails too; a good value is applied, with the
  // canvas fitted.
  size->SetTextValue(900);
  EXPECT_FALSE(tab->Verify());
  size->SetTextValue(30);
  SpyEffectsBoss::sFittedReads = 0;
  EXPECT_TRUE(tab->Verify());
  EXPECT_DOUBLE_EQ(Working().GetOuterShadowBlur(), 10);
  EXPECT_GT(SpyEffectsBoss::sFittedReads, 0);
  EXPECT_FALSE(mBoss->GetUpdateCanvasSize());
}

// Both glow tabs show and store their own glow through the items they
// share: opacity in percent, size tripled (preview 72, output 216),
// intensity shown as a sixth of the stored value, noise in percent.
TEST_F(EffectsDialogTest, EachGlowTabShowsAndStoresItsOwnGlow) {
  AddLayers({kPosterPicture});
  Open();
  struct Glow {
    SInt32 index;
    bool outer;
  };
  for (const Glow g : {Glow{2, true}, Glow{3, false}}) {
    SCOPED_TRACE(g.index);
    CLayerEffectsCollection& x = WorkingSet();
    if (g.outer) {
      x.EnableOuterGlow(true);
      x.SetOuterGlowOpacity(40);
      x.SetOuterGlowIntensity(300);
      Working().SetOuterGlowBlur(5);
      Working().SetOuterGlowNoise(12);
    } else {
      x.EnableInnerGlow(true);
      x.SetInnerGlowOpacity(40);
      x.SetInnerGlowIntensity(300);
      Working().SetInnerGlowBlur(5);
      Working().SetInnerGlowNoise(12);
    }
    mBoss->ChangeTab(g.index);
    auto* tab = dynamic_cast<EffectsTabDialog*>(mBoss->GetDialogRef());
    ASSERT_NE(tab, nullptr);
    tab->InitSettings();
    // The two tabs number the shared items alike.
    EXPECT_EQ(FieldValue(tab, OuterGlowTabDialog::kOpacityField), 0.40);
    EXPECT_EQ(SliderValue(tab, OuterGlowTabDialog::kOpacitySlider), 40);
    EXPECT_EQ(FieldValue(tab, OuterGlowTabDialog::kSizeField), 15);
    EXPECT_EQ(SliderValue(tab, OuterGlowTabDialog::kIntensitySlider), 50);  // 300 / 6
    EXPECT_EQ(SliderValue(tab, OuterGlowTabDialog::kNoiseSlider), 12);

    Type(tab, OuterGlowTabDialog::kOpacityField, 0.65);
    Type(tab, OuterGlowTabDialog::kIntensityField, 0.20);
    Type(tab, OuterGlowTabDialog::kNoiseField, 0.30);
    Type(tab, OuterGlowTabDialog::kSizeField, 9);
    SInt32 opacity = -1, intensity = -1;
    if (g.outer) {
      x.GetOuterGlowOpacity(opacity);
      x.GetOuterGlowIntensity(intensity);
      EXPECT_EQ(Working().GetOuterGlowNoise(), 30);
      EXPECT_DOUBLE_EQ(Working().GetOuterGlowBlur(), 3.0);  // 9 at 216 dpi is 3 at 72
      // The other glow is left as it was.
      SInt32 other = -1;
      x.GetInnerGlowOpacity(other);
      EXPECT_NE(other, 65);
    } else {
      x.GetInnerGlowOpacity(opacity);
      x.GetInnerGlowIntensity(intensity);
      EXPECT_EQ(Working().GetInnerGlowNoise(), 30);
      EXPECT_DOUBLE_EQ(Working().GetInnerGlowBlur(), 3.0);
      SInt32 other = -1;
      x.GetOuterGlowOpacity(other);
      EXPECT_EQ(other, 65);  // the outer glow kept what its tab stored
    }
    EXPECT_EQ(opacity, 65);
    EXPECT_EQ(intensity, 120);  // 6 x 20 %
  }
}

// Each shadow tab shows and stores its own shadow through its own item
// numbers, and leaves the other shadow alone: opacity in percent, size and
// distance tripled (preview 72, output 216), intensity shown as a sixth of
// the stored value, noise in percent; a typed angle of 45.6 is kept as 45
// by the outer shadow (the effect keeps whole degrees, cut off) and as 46
// by the inner one (which rounds the typed angle first).
TEST_F(EffectsDialogTest, EachShadowTabShowsAndStoresOnlyItsOwnShadow) {
  AddLayers({kPosterPicture});
  Open();
  struct Values {
    SInt32 opacity, intensity, noise;
    double blur, distance, angle;
  };
  struct Items {
    SInt32 opacityField, opacitySlider, sizeField, intensityField, intensitySlider, distanceField, distanceSlider,
        angleField, noiseField, noiseSlider;
  };
  struct Shadow {
    SInt32 index;
    bool outer;
    Items items;
    double typedAngleKept;
  };
  using O = OuterShadowTabDialog;
  using I = InnerShadowTabDialog;
  const Shadow shadows[] = {
      {0, true,
       {O::kOpacityField, O::kOpacitySlider, O::kSizeField, O::kSpreadField, O::kSpreadSlider, O::kDistanceField,
        O::kDistanceSlider, O::kAngleField, O::kNoiseField, O::kNoiseSlider},
       45},
      {1, false,
       {I::kOpacityField, I::kOpacitySlider, I::kSizeField, I::kChokeField, I::kChokeSlider, I::kDistanceField,
        I::kDistanceSlider, I::kAngleField, I::kNoiseField, I::kNoiseSlider},
       46},
  };
  CLayerEffectsCollection& x = WorkingSet();
  auto read = [&](bool outer) {
    Values v{-1, -1, -1, -1, -1, -1};
    if (outer) {
      x.GetOuterShadowOpacity(v.opacity);
      x.GetOuterShadowIntensity(v.intensity);
      x.GetOuterShadowAngle(v.angle);
      v.noise = Working().GetOuterShadowNoise();
      v.blur = Working().GetOuterShadowBlur();
      v.distance = Working().GetOuterShadowDistance();
    } else {
      x.GetInnerShadowOpacity(v.opacity);
      x.GetInnerShadowIntensity(v.intensity);
      x.GetInnerShadowAngle(v.angle);
      v.noise = Working().GetInnerShadowNoise();
      v.blur = Working().GetInnerShadowBlur();
      v.distance = Working().GetInnerShadowDistance();
    }
    return v;
  };
  // Both shadows on, each with its own values.
  x.EnableOuterShadow(true);
  x.SetOuterShadowOpacity(40);
  x.SetOuterShadowIntensity(300);
  x.SetOuterShadowAngle(120);
  Working().SetOuterShadowBlur(5);
  Working().SetOuterShadowDistance(4);
  Working().SetOuterShadowNoise(12);
  x.EnableInnerShadow(true);
  x.SetInnerShadowOpacity(40);
  x.SetInnerShadowIntensity(300);
  x.SetInnerShadowAngle(120);
  Working().SetInnerShadowBlur(5);
  Working().SetInnerShadowDistance(4);
  Working().SetInnerShadowNoise(12);

  for (const Shadow& sh : shadows) {
    SCOPED_TRACE(sh.index);
    mBoss->ChangeTab(sh.index);
    auto* tab = dynamic_cast<EffectsTabDialog*>(mBoss->GetDialogRef());
    ASSERT_NE(tab, nullptr);
    tab->InitSettings();
    const Items& it = sh.items;
    EXPECT_EQ(FieldValue(tab, it.opacityField), 0.40);
    EXPECT_EQ(SliderValue(tab, it.opacitySlider), 40);
    EXPECT_EQ(FieldValue(tab, it.sizeField), 15);
    EXPECT_EQ(SliderValue(tab, it.intensitySlider), 50);  // 300 / 6
    EXPECT_EQ(FieldValue(tab, it.distanceField), 12);
    EXPECT_EQ(SliderValue(tab, it.distanceSlider), 12);
    EXPECT_EQ(FieldValue(tab, it.angleField), 120);
    EXPECT_EQ(SliderValue(tab, it.noiseSlider), 12);

    const Values otherBefore = read(!sh.outer);
    Type(tab, it.opacityField, 0.65);
    Type(tab, it.intensityField, 0.20);
    Type(tab, it.noiseField, 0.30);
    Type(tab, it.sizeField, 9);
    Type(tab, it.distanceField, 18);
    Type(tab, it.angleField, 45.6);
    const Values own = read(sh.outer);
    EXPECT_EQ(own.opacity, 65);
    EXPECT_EQ(own.intensity, 120);  // 6 x 20 %
    EXPECT_EQ(own.noise, 30);
    EXPECT_DOUBLE_EQ(own.blur, 3.0);      // 9 at 216 dpi is 3 at 72
    EXPECT_DOUBLE_EQ(own.distance, 6.0);  // 18 at 216 dpi
    EXPECT_EQ(own.angle, sh.typedAngleKept);
    // The other shadow is as it was.
    const Values other = read(!sh.outer);
    EXPECT_EQ(other.opacity, otherBefore.opacity);
    EXPECT_EQ(other.intensity, otherBefore.intensity);
    EXPECT_EQ(other.noise, otherBefore.noise);
    EXPECT_EQ(other.blur, otherBefore.blur);
    EXPECT_EQ(other.distance, otherBefore.distance);
    EXPECT_EQ(other.angle, otherBefore.angle);
  }
  // The outer shadow kept what its tab stored while the inner tab was shown.
  const Values outer = read(true);
  EXPECT_EQ(outer.opacity, 65);
  EXPECT_EQ(outer.angle, 45);
}

TEST_F(EffectsDialogTest, TheInnerGlowSourceFollowsTheEdgeFlag) {
  AddLayers({kPosterPicture});
  Open();
  WorkingSet().EnableInnerGlow(true);
  WorkingSet().SetInnerGlowEdge(true);
  auto* tab = ShowTab<InnerGlowTabDialog>(3);
  ASSERT_NE(tab, nullptr);
  CDialogItemRef* centre = tab->GetItem(InnerGlowTabDialog::kCentreItem);
  CDialogItemRef* edge = tab->GetItem(InnerGlowTabDialog::kEdgeItem);
  ASSERT_NE(centre, nullptr);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->GetValue(), 1);
  EXPECT_EQ(centre->GetValue(), 0);
  centre->SetValue(1);
  tab->ListenToMessage(kYORMItemHitMessage, centre);
  bool fromEdge = true;
  WorkingSet().GetInnerGlowEdge(fromEdge);
  EXPECT_FALSE(fromEdge);
  // Loading again turns the radios with the flag.
  tab->InitSettings();
  EXPECT_EQ(centre->GetValue(), 1);
  EXPECT_EQ(edge->GetValue(), 0);
}

TEST_F(EffectsDialogTest, ANamedStyleIsStoredAtSeventyTwoDpiAndListed) {
  URegistrar::RegisterClass(uitest::ModalBoss::kClassID,
                            [](LStream* s) -> void* { return static_cast<CDialogBoss*>(new uitest::ModalBoss(s)); });
  RegisterModuleDialogs();
  // A live image at 144 dpi: the stored style has half the sizes.
  mObj->GetPreferences().SetPreviewResolution(144);
  AddLayers({kPosterPicture});
  Open();
  auto* tab = Shown<OuterShadowTabDialog>();
  WorkingSet().EnableOuterShadow(true);
  Working().SetOuterShadowBlur(12);
  const double dpi = Controller()->GetDPI();
  ASSERT_EQ(dpi, 144);
  CFlyOutPopUp* menu = tab->GetFlyOutMenu();
  ASSERT_NE(menu, nullptr);
  TStyleObj<CEffectSettings>* styles = mObj->GetStyles();
  ASSERT_FALSE(styles->IsStylePresent("Deep Test Shadow"));
  const SInt32 itemsBefore = menu->CountItems();
  const SInt32 stylesBefore = styles->GetStyleCount();

  auto* child = new uitest::ModalBoss(CNameStyleDialog::kClassID, "Style Name");
  child->Init();
  CDialogItemRef* name = child->GetDialogRef() != nullptr ? child->GetDialogRef()->GetItem(kNameFieldItem) : nullptr;
  ASSERT_NE(name, nullptr);
  name->SetText("Deep Test Shadow");
  tab->ChildDialogBossIsClosing(child);
  child->Destroy();
  delete child;

  ASSERT_TRUE(styles->IsStylePresent("Deep Test Shadow"));
  EXPECT_DOUBLE_EQ(styles->GetStyle("Deep Test Shadow").GetOuterShadowBlur(), 6);
  EXPECT_EQ(styles->GetStyleCount(), stylesBefore + 1);
  // The menu lists it (after a separator when it is the first style).
  EXPECT_EQ(menu->CountItems(), itemsBefore + (stylesBefore == 0 ? 2 : 1));
  bool listed = false;
  for (SInt32 i = 4; i <= menu->CountItems(); ++i) listed = listed || menu->GetItemText(i) == "Deep Test Shadow";
  EXPECT_TRUE(listed);
  styles->DeleteStyle("Deep Test Shadow");
  styles->Save();
}

TEST(EffectDrag, OffsetsTurnIntoAnglesAndDistances) {
  // (dx, dy) = (-cos a * d, sin a * d): 0 lies left, 90 below, 180 right,
  // 270 above.
  struct Case {
    double dx, dy, angle, distance;
  };
  const Case cases[] = {
      {-10, 0, 0, 10}, {0, 10, 90, 10}, {10, 0, 180, 10}, {0, -10, 270, 10}, {-3, 4, 53.13010235415598, 5},
      {3, -4, 233.13010235415598, 5}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    double a = -1, d = -1;
    EffectsTabDialog::DragToAngleAndDistance(c.dx, c.dy, a, d);
    EXPECT_NEAR(a, c.angle, 1e-9) << c.dx << "," << c.dy;
    EXPECT_NEAR(d, c.distance, 1e-12) << c.dx << "," << c.dy;
  }
}

TEST(AngleDial, PointsAroundTheCentreGiveQuarterAngles) {
  CAngleControler dial(nullptr, CRect(0, 0, 40, 40));
  const CRect b(0, 0, 40, 40);
  EXPECT_EQ(dial.PointToAngle(b, CPoint(35, 20)), 0);
  EXPECT_EQ(dial.PointToAngle(b, CPoint(20, 35)), 90);
  EXPECT_EQ(dial.PointToAngle(b, CPoint(5, 20)), 180);
  EXPECT_EQ(dial.PointToAngle(b, CPoint(20, 5)), -90);
}

TEST(AngleDial, TheHandFollowsSineAndCosine) {
  // Content 40 x 40: inset by 4.5, radius 15.5, centre (20, 20); the
  // offsets round half away from zero (15.5 -> 16).
  struct Case {
    SInt32 degrees, endH, endV;
  };
  for (const Case& c : {Case{0, 36, 20}, Case{90, 20, 36}, Case{450, 20, 36}, Case{180, 4, 20}, Case{-90, 20, 4}}) {
    SInt32 ch = 0, cv = 0, eh = 0, ev = 0;
    CAngleControler::HandGeometry(CRect(0, 0, 40, 40), c.degrees, ch, cv, eh, ev);
    EXPECT_EQ(ch, 20) << c.degrees;
    EXPECT_EQ(cv, 20) << c.degrees;
    EXPECT_EQ(eh, c.endH) << c.degrees;
    EXPECT_EQ(ev, c.endV) << c.degrees;
  }
}


// The effects dialog as the host opens it: the main object's effects
// command, the host stand-in's dialog manager making the window and running
// its modal loop, and the scripted user clicking in it.  The loop closes the
// dialog once the script has run out.
class EffectsDialogInTheHost : public EffectsDialogTest {
protected:
  void SetUp() override {
    EffectsDialogTest::SetUp();
    mSavedModuleFile = myqzresfnum;
    myqzresfnum = initialqzresfnum;
    qzhooksrec hooks = live.host.HooksRecord();
    ASSERT_EQ(mObj->qzaddqzhooks(&hooks), 0);
    qzsetupptr->requestopcode(mObj->GetDialogHookID(), hzwmain, kQZEntryKind, kQZDefaultPriority, 0);
    InstallDialogToolkitHost();
    mObj->XSwitchLanguage(0);
    mObj->XRequestForCommands(0);
  }
  void TearDown() override {
    live.host.CloseModuleWindows();
    RemoveDialogToolkitHost();
    myqzresfnum = mSavedModuleFile;
    EffectsDialogTest::TearDown();
  }
  // The open effects dialog, or null.
  EffectsDialogBoss* Opened() const {
    return dynamic_cast<EffectsDialogBoss*>(mObj->GetDialogBoss(mObj->GetEffectsCommand()));
  }
  // Runs the effects command; `during` is played once the dialog has been
  // open and idle for a moment, and may queue further steps.
  void RunDialog(const std::function<void()>& during) {
    tbtest::ScriptWait(60);
    tbtest::ScriptCall(during);
    mObj->qz::XProcessCommand(mObj->GetEffectsCommand());
  }
  // The global centre of the strip's tab.
  static Point TabCentre(EffectsDialogBoss* boss, SInt32 tab) {
    CRect r;
    boss->GetTabDock()->GetTabInfo(tab).mVisible->GetBoundsRect(r);
    CPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    boss->GetTabDock()->LocalToScreenPoint(p);
    return Point{SInt16(p.y), SInt16(p.x)};
  }
  // The window's pixel at a local point, as 0xRRGGBB.
  static UInt32 PixelAt(WindowRef window, SInt32 h, SInt32 v) {
    const PixMap& m = **GetPortPixMap(GetWindowPort(window));
    EXPECT_TRUE(h >= m.bounds.left && h < m.bounds.right && v >= m.bounds.top && v < m.bounds.bottom) << h << "," << v;
    const UInt8* p = reinterpret_cast<const UInt8*>(m.baseAddr) + size_t(v - m.bounds.top) * size_t(m.rowBytes & 0x3FFF) +
                     size_t(h - m.bounds.left) * 4;
    return UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | UInt32(p[3]);
  }
  // The dialog background as the theme gives it.
  static UInt32 Background() {
    RGBColor c{};
    EXPECT_EQ(GetThemeBrushAsColor(kThemeBrushDialogBackgroundActive, 32, true, &c), noErr);
    return UInt32(c.red >> 8) << 16 | UInt32(c.green >> 8) << 8 | UInt32(c.blue >> 8);
  }
  // How many pixels of the local rectangle are not the dialog background.
  static SInt32 Ink(WindowRef window, const CRect& r) {
    const UInt32 background = Background();
    SInt32 n = 0;
    for (SInt32 v = SInt32(r.top); v < SInt32(r.bottom); ++v)
      for (SInt32 h = SInt32(r.left); h < SInt32(r.right); ++h) n += PixelAt(window, h, v) != background;
    return n;
  }
  // What lies between the panel frame and the shared bottom row, across the
  // row's width, with the lower-edge line (two rows: it is etched) and the
  // default button's ring (3 pixels out) left out: nothing is drawn there.
  static SInt32 InkAboveTheBottomRow(EffectsDialogBoss* boss) {
    auto* tab = dynamic_cast<EffectsTabDialog*>(boss->GetDialogRef());
    EXPECT_NE(tab, nullptr);
    if (tab == nullptr) return -1;
    const CRect frame = tab->GetPanelFrame()->GetBounds();
    const CRect edge = tab->GetItem(EffectsTabDialog::kRedrawEdgeItem)->GetBounds();
    const CRect ok = tab->GetItem(EffectsTabDialog::kOKItem)->GetBounds();
    const CRect preview = tab->GetItem(EffectsTabDialog::kPreviewItem)->GetBounds();
    EXPECT_LT(frame.bottom, edge.top);
    EXPECT_LT(edge.bottom + 2, ok.top - 3);
    WindowRef window = boss->GetWindowRef();
    return Ink(window, CRect(frame.bottom + 1, preview.left, edge.top, ok.right)) +
           Ink(window, CRect(edge.bottom + 1, preview.left, ok.top - 3, ok.right));
  }
  SInt16 mSavedModuleFile = 0;
};

// Opened, the dialog shows its shared bottom row (OK, Cancel, Preview) once,
// below the lower edge: above it, between the panel and the edge, there is
// only the dialog's background; so too after a tab has been chosen.
TEST_F(EffectsDialogInTheHost, TheBottomRowIsDrawnOnceBelowTheLowerEdge) {
  bool seen = false;
  SInt32 before = -1, after = -1, okInk = -1;
  RunDialog([&] {
    EffectsDialogBoss* boss = Opened();
    ASSERT_NE(boss, nullptr);
    seen = true;
    before = InkAboveTheBottomRow(boss);
    // The OK button itself is there.
    okInk = Ink(boss->GetWindowRef(), boss->GetDialogRef()->GetItem(EffectsTabDialog::kOKItem)->GetBounds());
    const Point p = TabCentre(boss, 3);
    tbtest::ScriptClick(p.h, p.v);
    tbtest::ScriptWait(60);
    tbtest::ScriptCall([&] {
      EffectsDialogBoss* shown = Opened();
      ASSERT_NE(shown, nullptr);
      EXPECT_NE(dynamic_cast<InnerGlowTabDialog*>(shown->GetDialogRef()), nullptr);
      after = InkAboveTheBottomRow(shown);
    });
  });
  ASSERT_TRUE(seen);
  EXPECT_GT(okInk, 0);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 0);
}

// The opacity row has its label: left of the opacity field, where the other
// rows have theirs, text is drawn.
TEST_F(EffectsDialogInTheHost, TheOpacityRowHasItsLabel) {
  SInt32 labelInk = -1, sizeLabelInk = -1;
  RunDialog([&] {
    EffectsDialogBoss* boss = Opened();
    ASSERT_NE(boss, nullptr);
    CDialogRef* tab = boss->GetDialogRef();
    const CRect field = tab->GetItem(OuterShadowTabDialog::kOpacityField)->GetBounds();
    const CRect size = tab->GetItem(OuterShadowTabDialog::kSizeField)->GetBounds();
    const CRect frame = dynamic_cast<EffectsTabDialog*>(tab)->GetPanelFrame()->GetBounds();
    // Between the panel's left edge and the field (and the focus ring the
    // field has, 3 pixels out), on the field's rows.
    labelInk = Ink(boss->GetWindowRef(), CRect(field.top, frame.left + 2, field.bottom, field.left - 4));
    sizeLabelInk = Ink(boss->GetWindowRef(), CRect(size.top, frame.left + 2, size.bottom, size.left - 4));
  });
  EXPECT_GT(sizeLabelInk, 0);
  EXPECT_GT(labelInk, 0);
}

// Single clicks on the strip, each on another tab, each show that tab: no
// click is taken by what the one before left behind.
TEST_F(EffectsDialogInTheHost, EachSingleClickOnAnotherTabShowsIt) {
  const std::vector<SInt32> clicked{1, 2, 4, 0, 3};
  std::vector<SInt32> shown;
  RunDialog([&] {
    EffectsDialogBoss* boss = Opened();
    ASSERT_NE(boss, nullptr);
    for (SInt32 tab : clicked) {
      const Point p = TabCentre(boss, tab);
      tbtest::ScriptClick(p.h, p.v);
      tbtest::ScriptWait(60);
      tbtest::ScriptCall([&] {
        EffectsDialogBoss* now = Opened();
        shown.push_back(now != nullptr ? now->GetTabDock()->GetValue() : -1);
      });
    }
  });
  EXPECT_EQ(shown, clicked);
}

}  // namespace
