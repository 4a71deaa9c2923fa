// The preferences, styles and name dialogs opened as the module opens them
// in the host: the main object's window commands, the host stand-in's
// dialog manager making the window, the host interface building the
// host-bound modal boss from the command and the boss the dialog.

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "LiveHost.h"
#include "ModuleTestSupport.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/XDialogBoss.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CSession.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "host/qzObj.h"
#include "module/KelvaneObj.h"
#include "module/ui/CNameDialogs.h"
#include "module/ui/CPrefsDialog.h"
#include "module/ui/CStyleDialog.h"
#include "dialogs/CListBox.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "toolbox/testing_events.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

class HostOpenedDialogs : public ::testing::Test {
protected:
  static void SetUpTestSuite() { moduletest::OpenModuleResources(); }
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    CSession::Instance()->SetLanguageID(0);
    mSavedModuleFile = myqzresfnum;
    myqzresfnum = initialqzresfnum;
    obj = new KelvaneObj;
    mSavedObj = qzobj;
    qzobj = obj;
    ASSERT_NO_FATAL_FAILURE(live.ConnectDialogs(*obj, database));
    obj->XSwitchLanguage(0);
    obj->XRequestForCommands(0);
  }
  void TearDown() override {
    live.host.CloseModuleWindows();
    delete obj;
    qzobj = mSavedObj;
    RemoveDialogToolkitHost();
    SetBossStreamDatabase(nullptr);
    myqzresfnum = mSavedModuleFile;
  }
  TCommandID Command(UInt32 dialogClass) {
    return obj->GetDialogBossCommandID(SInt32('xbs1'), SInt32(dialogClass));
  }
  // The dialog the command's window holds now, as a Dialog.
  template <class Dialog>
  Dialog* Shown(UInt32 dialogClass) {
    XDialogBoss* boss = obj->GetDialogBoss(Command(dialogClass));
    return boss != nullptr ? dynamic_cast<Dialog*>(boss->GetDialogRef()) : nullptr;
  }
  static void TypeKey(UInt8 c, UInt8 keyCode = 0) { tbtest::ScriptKey(c, keyCode); }
  static void Type(const std::string& text) {
    for (char c : text) TypeKey(UInt8(c));
  }

  hosttest::LiveHost live;
  KelvaneObj* obj = nullptr;
  qzObj* mSavedObj = nullptr;
  CMemoryDatabase database;
  SInt16 mSavedModuleFile = 0;
};

// The user opens the preferences, tabs to the output resolution, types 300
// and presses Return: the dialog runs in the host's modal loop and OK
// installs the new resolution (no rebuild is needed for it).
TEST_F(HostOpenedDialogs, ThePreferencesDialogRunsInTheHostsModalLoop) {
  obj->GetPreferences().SetPixelMode(kImageModeBitmap);
  bool seen = false;
  tbtest::ScriptCall([&] {
    CPrefsDialog* d = Shown<CPrefsDialog>(CPrefsDialog::kClassID);
    ASSERT_NE(d, nullptr);
    seen = true;
    EXPECT_TRUE(d->GetDialogBoss()->IsHostBound());
    EXPECT_EQ(d->GetDialogBoss()->GetTitle(), "Kelvane Preferences");
    EXPECT_EQ(d->GetItem(CPrefsDialog::kModeItem)->GetValue(), 3);
    EXPECT_EQ(d->GetTarget(), d->GetItem(CPrefsDialog::kPreviewResolutionItem));
  });
  TypeKey(9, 0x30);  // Tab
  Type("300");
  TypeKey(13, 0x24);  // Return
  obj->qz::XProcessCommand(Command(CPrefsDialog::kClassID));
  EXPECT_TRUE(seen);
  EXPECT_EQ(obj->GetPreferences().GetOutputResolution(), 300);
  EXPECT_EQ(obj->GetPreferences().GetPreviewResolution(), 72);
  EXPECT_EQ(obj->GetPreferences().GetPixelMode(), kImageModeBitmap);
}

// Escape cancels: nothing typed is installed.
TEST_F(HostOpenedDialogs, EscapeLeavesThePreferencesAsTheyWere) {
  bool seen = false;
  tbtest::ScriptCall([&] { seen = Shown<CPrefsDialog>(CPrefsDialog::kClassID) != nullptr; });
  TypeKey(9, 0x30);
  Type("400");
  TypeKey(27, 0x35);  // Escape
  obj->qz::XProcessCommand(Command(CPrefsDialog::kClassID));
  EXPECT_TRUE(seen);
  EXPECT_EQ(obj->GetPreferences().GetOutputResolution(), 216);
}

// A style is renamed in the styles dialog through the style name dialog,
// both in the host's modal loop.
TEST_F(HostOpenedDialogs, AStyleIsRenamedThroughTheHost) {
  TStyleObj<CEffectSettings>& styles = *obj->GetStyles();
  styles.DeleteAllStyles();
  for (const char* name : {"Soft", "Hard"}) {
    CEffectSettings s;
    s.SetName(name);
    styles.SetStyle(s);
  }
  styles.Save();
  bool renamed = false;
  tbtest::ScriptCall([&] {
    CStyleDialog* d = Shown<CStyleDialog>(CStyleDialog::kClassID);
    ASSERT_NE(d, nullptr);
    d->GetList()->SelectEntry(2, true);  // "Soft" (the list is sorted)
    d->GetList()->BroadcastMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(d->GetList()));
    // Rename opens the style name dialog, whose own loop plays the keys
    // below: the new name over the selected old one, and Return.
    d->GetItem(CStyleDialog::kRenameItem)->BroadcastMessage(kYORMItemHitMessage, d->GetItem(CStyleDialog::kRenameItem));
    ASSERT_EQ(d->GetList()->GetSelectedEntryCount(), 1);
    EXPECT_EQ(d->GetList()->GetSelectedEntry(1)->GetText(), "Gentle");
    EXPECT_TRUE(styles.IsStylePresent("Gentle"));
    EXPECT_FALSE(styles.IsStylePresent("Soft"));
    renamed = true;
  });
  Type("Gentle");
  TypeKey(13, 0x24);
  obj->qz::XProcessCommand(Command(CStyleDialog::kClassID));
  EXPECT_TRUE(renamed);
}

}  // namespace
