// The effect styles dialog opened from the module's resources: the list
// from the store, which buttons each selection enables, the sample picture's
// geometry, deleting with the selection that follows, renaming through the
// style name dialog, and OK saving while Cancel reverts.  Expected figures
// are worked out by hand from the dialog's layout and rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "HostTestSupport.h"
#include "UIDialogFixture.h"
#include "toolbox/testing_nav.h"
#include "effects/CLayerEffectsCollection.h"
#include "dialogs/CListBox.h"
#include "dialogs/CListEntry.h"
#include "dialogs/CPreviewItem.h"
#include "dialogs/CTextEdit.h"
#include "engine/CPrivateImageEngine.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"

namespace {

using namespace uitest;

class StyleDialog : public UIDialogTest {
protected:
  void SetUp() override {
    UIDialogTest::SetUp();
    Styles().DeleteAllStyles();
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
      CEffectSettings s;
      s.SetName(name);
      Styles().SetStyle(s);
    }
    Styles().Save();
  }
  TStyleObj<CEffectSettings>& Styles() { return *obj->GetStyles(); }
  static std::vector<std::string> Texts(const CListBox* list) {
    std::vector<std::string> out;
    for (SInt32 i = 1; i <= list->GetEntryCount(); ++i) out.push_back(list->GetEntry(i)->GetText());
    return out;
  }
  static std::vector<SInt32> Selected(const CListBox* list) {
    std::vector<SInt32> out;
    for (SInt32 i = 1; i <= list->GetEntryCount(); ++i)
      if (list->GetEntry(i)->IsSelected()) out.push_back(i);
    return out;
  }
  std::vector<std::string> StoreNames() {
    std::vector<std::string> out;
    for (SInt32 i = 0; i < Styles().GetStyleCount(); ++i) out.push_back(Styles().GetStyle(i).GetName());
    return out;
  }
  static bool Enabled(CDialogRef* d, SInt32 id) { return d->GetItem(id)->IsEnabled(); }
  static void Select(CStyleDialog* d, std::initializer_list<SInt32> entries) {
    d->GetList()->SelectAll(false);
    for (SInt32 e : entries) d->GetList()->SelectEntry(e, true);
    Hit(d->GetList());
  }
};

TEST_F(StyleDialog, TheListShowsTheStoreAndTheButtonsFollowTheSelection) {
  CStyleDialog* d = Open<CStyleDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetDialogBoss()->GetTitle(), "Effect Styles");
  EXPECT_EQ(Texts(d->GetList()), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  EXPECT_FALSE(d->GetItem(CStyleDialog::kApplyItem)->IsVisible());

  struct Case {
    std::vector<SInt32> selection;
    bool del, exp, rename, apply, sample;
  };
  const Case cases[] = {
      {{}, false, false, false, false, false},
      {{2}, true, true, true, true, true},
      {{2, 4}, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection.size());
    d->GetList()->SelectAll(false);
    for (SInt32 e : c.selection) d->GetList()->SelectEntry(e, true);
    Hit(d->GetList());
    EXPECT_EQ(Enabled(d, CStyleDialog::kDeleteItem), c.del);
    EXPECT_EQ(Enabled(d, CStyleDialog::kExportItem), c.exp);
    EXPECT_EQ(Enabled(d, CStyleDialog::kRenameItem), c.rename);
    EXPECT_EQ(Enabled(d, CStyleDialog::kApplyItem), c.apply);
    EXPECT_EQ(d->GetSampleEngine() != nullptr, c.sample);
  }
}

TEST_F(StyleDialog, UnderTheEffectsDialogApplyShows) {
  EffectsParent parent;
  EffectsDialogBoss& effects = parent.Boss();
  CStyleDialog* d = Open<CStyleDialog>(&effects);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->HasEffectsDialog());
  EXPECT_TRUE(d->GetItem(CStyleDialog::kApplyItem)->IsVisible());
}

TEST_F(StyleDialog, ASampleOf202By122IsA200By120ImageWithA101By61LayerAt50And30) {
  CStyleDialog* d = Open<CStyleDialog>();
  ASSERT_NE(d, nullptr);
  CRect sample;
  d->GetSample()->GetBoundsRect(sample);
  ASSERT_EQ(sample.Width(), 202);
  ASSERT_EQ(sample.Height(), 122);
  Select(d, {3});
  const CImageEngine* engine = d->GetSampleEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetExportInfo().width(), 200);
  EXPECT_EQ(engine->GetExportInfo().height(), 120);
  EXPECT_EQ(engine->GetExportInfo().mode(), kImageModeRGBColor);
  ASSERT_EQ(engine->GetLayerCount(), 2);
  const CRect layer = engine->GetLayerBounds(engine->GetLayerID(1));
  // 202 x 0.5 = 101 wide, 122 x 0.5 = 61 high, at trunc(202 / 4) = 50 and
  // trunc(122 / 4) = 30.
  EXPECT_EQ(layer.left, 50);
  EXPECT_EQ(layer.top, 30);
  EXPECT_EQ(layer.Width(), 101);
  EXPECT_EQ(layer.Height(), 61);
  EXPECT_TRUE(d->GetSample()->IsValid());
  // No selection: no sample.
  Select(d, {});
  EXPECT_EQ(d->GetSampleEngine(), nullptr);
  EXPECT_FALSE(d->GetSample()->IsValid());
}

TEST_F(StyleDialog, DeletingSelectsTheEntryAboveTheTopmostDeletedOne) {
  struct Case {
    std::vector<SInt32> deleted;
    std::vector<std::string> left;
    std::vector<SInt32> selected;
  };
  const Case cases[] = {
      {{3, 5}, {"A", "B", "D", "F"}, {2}},
      {{1}, {"B", "C", "D", "E", "F"}, {1}},
      {{6}, {"A", "B", "C", "D", "E"}, {5}},
      {{1, 2, 3, 4, 5, 6}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted.size());
    Styles().Revert();
    CStyleDialog* d = Open<CStyleDialog>();
    ASSERT_NE(d, nullptr);
    d->GetList()->SelectAll(false);
    for (SInt32 e : c.deleted) d->GetList()->SelectEntry(e, true);
    Hit(d->GetList());
    Hit(d->GetItem(CStyleDialog::kDeleteItem));
    EXPECT_EQ(Texts(d->GetList()), c.left);
    EXPECT_EQ(Selected(d->GetList()), c.selected);
    EXPECT_EQ(StoreNames(), c.left);
    EXPECT_EQ(Enabled(d, CStyleDialog::kDeleteItem), !c.selected.empty());
  }
}

TEST_F(StyleDialog, RenamingGoesThroughTheStyleNameDialog) {
  CStyleDialog* d = Open<CStyleDialog>();
  ASSERT_NE(d, nullptr);
  Select(d, {2});
  Hit(d->GetItem(CStyleDialog::kRenameItem));
  CNameStyleDialog* names = Youngest<CNameStyleDialog>();
  ASSERT_NE(names, nullptr);
  EXPECT_TRUE(names->IsRenaming());
  auto* field = dynamic_cast<CTextEdit*>(names->GetItem(kNameFieldItem));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetText(), "B");
  // Another style's name is refused and nothing is renamed.
  field->SetText("D");
  EXPECT_FALSE(names->GetDialogBoss()->Verify());
  EXPECT_EQ(Texts(d->GetList()), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  // A new name renames the style and its entry, which stays selected in
  // its sorted place.
  field->SetText("Z");
  EXPECT_TRUE(names->GetDialogBoss()->Verify());
  EXPECT_EQ(Texts(d->GetList()), (std::vector<std::string>{"A", "C", "D", "E", "F", "Z"}));
  EXPECT_EQ(Selected(d->GetList()), (std::vector<SInt32>{6}));
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"A", "C", "D", "E", "F", "Z"}));
}

// Confirming the style's own name, or a name emptied without the field
// being edited, changes nothing.
TEST_F(StyleDialog, ConfirmingTheSameOrAnEmptyNameRenamesNothing) {
  CStyleDialog* d = Open<CStyleDialog>();
  ASSERT_NE(d, nullptr);
  for (const char* text : {"C", ""}) {
    SCOPED_TRACE(text);
    Select(d, {3});
    Hit(d->GetItem(CStyleDialog::kRenameItem));
    CNameStyleDialog* names = Youngest<CNameStyleDialog>();
    ASSERT_NE(names, nullptr);
    names->GetItem(kNameFieldItem)->SetText(text);
    EXPECT_TRUE(names->GetDialogBoss()->Verify());
    EXPECT_EQ(Texts(d->GetList()), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(StoreNames(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(Selected(d->GetList()), (std::vector<SInt32>{3}));
  }
}

TEST_F(StyleDialog, CancelRevertsTheStoreAndOKSavesIt) {
  CStyleDialog* d = Open<CStyleDialog>();
  ASSERT_NE(d, nullptr);
  Select(d, {1});
  Hit(d->GetItem(CStyleDialog::kDeleteItem));
  Styles().RenameStyle("B", "Q");
  d->Close(true);
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));

  CStyleDialog* again = Open<CStyleDialog>();
  ASSERT_NE(again, nullptr);
  Select(again, {6});
  Hit(again->GetItem(CStyleDialog::kDeleteItem));
  Hit(again->GetItem(CStyleDialog::kOKItem));
  // Saved: a revert keeps the deletion.
  Styles().Revert();
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

}  // namespace

namespace {

using namespace uitest;

class StyleFiles : public StyleDialog {
protected:
  void SetUp() override {
    StyleDialog::SetUp();
    tbtest::ResetNavKnobs();
  }
  void TearDown() override {
    tbtest::ResetNavKnobs();
    StyleDialog::TearDown();
  }
  hosttest::TempFolder folder;
};

// Export writes the selected styles to a file; after they are deleted,
// Import brings them back selected in their sorted places, and importing the
// same file again adds nothing.
TEST_F(StyleFiles, ExportedStylesComeBackSelectedAndAFileOfKnownStylesAddsNothing) {
  CStyleDialog* d = Open<CStyleDialog>();
  ASSERT_NE(d, nullptr);
  Select(d, {2, 4});
  tbtest::QueueNavSave(folder.Path(), "Two.kst");
  Hit(d->GetItem(CStyleDialog::kExportItem));
  const std::string file = folder.Path() + "/Two.kst";
  ASSERT_TRUE(std::filesystem::exists(file));

  Hit(d->GetItem(CStyleDialog::kDeleteItem));
  EXPECT_EQ(Texts(d->GetList()), (std::vector<std::string>{"A", "C", "E", "F"}));

  tbtest::QueueNavChoice(file);
  Hit(d->GetItem(CStyleDialog::kImportItem));
  EXPECT_EQ(Texts(d->GetList()), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(Selected(d->GetList()), (std::vector<SInt32>{2, 4}));
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  // Two selected: Delete and Export, not Rename and Apply.
  EXPECT_TRUE(Enabled(d, CStyleDialog::kDeleteItem));
  EXPECT_FALSE(Enabled(d, CStyleDialog::kRenameItem));

  Select(d, {6});
  tbtest::QueueNavChoice(file);
  Hit(d->GetItem(CStyleDialog::kImportItem));
  EXPECT_EQ(Texts(d->GetList()), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(Selected(d->GetList()), (std::vector<SInt32>{6}));

  // Export without a selection asks for no file.
  Select(d, {});
  const SInt32 queued = tbtest::QueuedNavReplies();
  tbtest::QueueNavSave(folder.Path(), "None.kst");
  Hit(d->GetItem(CStyleDialog::kExportItem));
  EXPECT_EQ(tbtest::QueuedNavReplies(), queued + 1);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/None.kst"));
}

}  // namespace

namespace {

using namespace uitest;

// Apply shows the selected style in the effects dialog's tab with the
// canvas allowed to follow for that one change; Cancel gives the tab back
// the effects dialog's settings from before the first Apply.
TEST_F(StyleDialog, ApplyShowsTheStyleInTheEffectsTabAndCancelPutsTheFirstSettingsBack) {
  EffectsParent parent;
  EffectsDialogBoss& effects = parent.Boss();
  ProbeTab tab(effects);
  effects.SetDialogRef(&tab);
  CEffectSettings working;
  working.SetName("Working");
  working.SetOuterShadowBlur(7);
  effects.SetEffectSettings(working);
  effects.SetUpdateCanvasSize(false);

  CStyleDialog* d = Open<CStyleDialog>(&effects);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->HasEffectsDialog());
  // Without exactly one style chosen, nothing is applied.
  Select(d, {2, 3});
  Hit(d->GetItem(CStyleDialog::kApplyItem));
  EXPECT_TRUE(tab.applied.empty());

  Select(d, {2});
  Hit(d->GetItem(CStyleDialog::kApplyItem));
  // The effects dialog's settings change meanwhile; the first ones are
  // what Cancel restores.
  CEffectSettings later;
  later.SetOuterShadowBlur(3);
  effects.SetEffectSettings(later);
  Select(d, {4});
  Hit(d->GetItem(CStyleDialog::kApplyItem));
  ASSERT_EQ(tab.applied.size(), 2u);
  EXPECT_EQ(tab.applied[0].GetName(), "B");
  EXPECT_EQ(tab.applied[1].GetName(), "D");
  EXPECT_EQ(tab.canvasFlags, (std::vector<bool>{true, true}));
  EXPECT_FALSE(effects.GetUpdateCanvasSize());

  d->Close(true);
  ASSERT_EQ(tab.applied.size(), 3u);
  EXPECT_EQ(tab.applied[2].GetName(), "Working");
  EXPECT_EQ(tab.applied[2].GetOuterShadowBlur(), 7);
  EXPECT_TRUE(tab.canvasFlags[2]);
  EXPECT_FALSE(effects.GetUpdateCanvasSize());
}

// Cancel without an Apply leaves the effects dialog alone.
TEST_F(StyleDialog, CancelWithoutApplyAppliesNothing) {
  EffectsParent parent;
  EffectsDialogBoss& effects = parent.Boss();
  ProbeTab tab(effects);
  effects.SetDialogRef(&tab);
  CStyleDialog* d = Open<CStyleDialog>(&effects);
  ASSERT_NE(d, nullptr);
  Select(d, {1});
  d->Close(true);
  EXPECT_TRUE(tab.applied.empty());
}

}  // namespace
