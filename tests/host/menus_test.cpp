// Host menus by identity, menu items added without the Menu Manager reading
// their text, the host alert with its parameters and answer, and the
// localised resource lookup behind it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LiveHost.h"
#include "foundation/CException.h"
#include "foundation/COrvellSession.h"
#include "foundation/CStringTable.h"
#include "host/QZEntry.h"
#include "host/QZMenus.h"
#include "toolbox/Files.h"
#include "toolbox/Menus.h"
#include "toolbox/Resources.h"
#include "toolbox/testing_files.h"
#include "dialogs/CDialogFilterObj.h"
#include "dialogs/ResourceUtils.h"

namespace {

struct P {
  explicit P(const std::string& text) {
    bytes[0] = UInt8(text.size());
    text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
  }
  operator const unsigned char*() const { return bytes; }
  unsigned char bytes[256];
};

std::string ItemText(MenuRef menu, MenuItemIndex item) {
  Str255 text;
  GetMenuItemText(menu, item, text);
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Distinct stand-ins for the menus the host hands out.
QZMenuRef Fake(int n) { return reinterpret_cast<QZMenuRef>(static_cast<uintptr_t>(0x1000 + 16 * n)); }

class SystemMenus : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    ClearMenuBar();
    for (size_t i = 0; i < std::size(kGlobals); ++i) {
      saved[i] = *kGlobals[i];
      *kGlobals[i] = Fake(int(i));
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kGlobals); ++i) *kGlobals[i] = saved[i];
    ClearMenuBar();
  }
  static inline QZMenuRef* const kGlobals[] = {
      &gfilemenu,         &geditmenu,        &gtextstylemenu, &gitemmenu,   &gpagemenu,     &gviewmenu,
      &gutilitiesmenu,    &gwindowmenu,      &gpicturestylemenu, &glinestylemenu, &gcolormenu, &gshademenu,
      &gtypesizemenu,     &gtextfacemenu,    &gnewmenu,       &gexportmenu};
  QZMenuRef saved[16] = {};
};

TEST_F(SystemMenus, HostMenusByIdAndTheMenuManagerForTheRest) {
  const SInt16 ids[] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 33, 34, 35, 36, 140, 12345};
  for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(qzutil::GetSystemMenuHandle(ids[i]), Fake(int(i))) << ids[i];

  // Any other id asks the Menu Manager.
  EXPECT_EQ(qzutil::GetSystemMenuHandle(7), nullptr);
  MenuRef seven = NewMenu(7, P("Seven"));
  InsertMenu(seven, 0);
  EXPECT_EQ(qzutil::GetSystemMenuHandle(7), reinterpret_cast<QZMenuRef>(seven));
  MenuRef help = nullptr;
  HMGetHelpMenu(&help, nullptr);
  EXPECT_EQ(qzutil::GetSystemMenuHandle(-16490), reinterpret_cast<QZMenuRef>(help));
}

class HostMenus : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    ClearMenuBar();
    savedWindow = gwindowmenu;
  }
  void TearDown() override {
    gwindowmenu = savedWindow;
    ClearMenuBar();
  }
  hosttest::LiveHost live;
  QZMenuRef savedWindow = nullptr;
};

TEST_F(HostMenus, EachIdentityHasItsHostMenu) {
  struct Case {
    ZVGMenuID id;
    const char* title;
    const char* service;
  };
  const Case cases[] = {
      {kFileMenuID, "File", "xmenu.19"},           {kNewMenuID, "New", "xmenu.24"},
      {kEditMenuID, "Edit", "xmenu.18"},           {kStyleMenuID, "Style", "xmenu.16"},
      {kTypeSizeMenuID, "Size", "xmenu.28"},       {kTypeStyleMenuID, "Text Style", "xmenu.25"},
      {kColorMenuID, "Colour", "xmenu.26"},        {kShadeMenuID, "Shade", "xmenu.27"},
      {kPictureStyleMenuID, "Picture Style", "xmenu.22"}, {kLineStyleMenuID, "Line Style", "xmenu.23"},
      {kItemMenuID, "Item", "xmenu.21"},           {kPageMenuID, "Page", "xmenu.20"},
      {kViewMenuID, "View", "xmenu.17"},           {kUtilitiesMenuID, "Utilities", "xmenu.15"},
  };
  for (const Case& c : cases) {
    live.host.Trace().Clear();
    EXPECT_EQ(qzutil::GetMenu(c.id), live.host.StandardMenu(c.title)) << c.title;
    EXPECT_EQ(live.Calls(c.service).size(), 1u) << c.title;
  }
  // The Window menu: the host menu of the menu handed out for id 10.
  gwindowmenu = live.host.StandardMenu("Window");
  EXPECT_EQ(qzutil::GetMenu(kWindowMenuID), gwindowmenu);
  // The Help menu is the Menu Manager's: the host has no menu of its own
  // for it.
  live.host.Trace().Clear();
  EXPECT_EQ(qzutil::GetMenu(kHelpMenuID), nullptr);
  EXPECT_EQ(live.Calls("menu.14").size(), 1u);
}

TEST_F(HostMenus, AnUnsupportedIdentityThrows) {
  try {
    qzutil::GetMenu(ZVGMenuID(77));
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "qzutil::GetMenu(): Unsupported MenuID");
    EXPECT_EQ(e.error(), 0);
  }
  // The value is compared whole: the same low 16 bits do not make File.
  EXPECT_THROW(qzutil::GetMenu(ZVGMenuID(0x10002)), CException);
}

class ModuleMenus : public ::testing::Test {
protected:
  void SetUp() override {
    ClearMenuBar();
    menu = NewMenu(400, P("Effects"));
    ASSERT_NE(menu, nullptr);
  }
  void TearDown() override {
    DisposeMenu(menu);
    ClearMenuBar();
  }
  MenuRef menu = nullptr;
};

TEST_F(ModuleMenus, TextIsShownAsGivenUnlessInterpreted) {
  EXPECT_EQ(qzutil::AppendMenu(menu, P("Drop Shadow (Soft); Outer/G"), false), 1);
  ASSERT_EQ(CountMenuItems(menu), 1);
  EXPECT_EQ(ItemText(menu, 1), "Drop Shadow (Soft); Outer/G");
  EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
  SInt16 cmd = 0;
  GetItemCmd(menu, 1, &cmd);
  EXPECT_EQ(cmd, 0);

  EXPECT_EQ(qzutil::AppendMenu(menu, P("Bevel/B;(Glow"), true), 3);
  EXPECT_EQ(ItemText(menu, 2), "Bevel");
  GetItemCmd(menu, 2, &cmd);
  EXPECT_EQ(cmd, 'B');
  EXPECT_FALSE(IsMenuItemEnabled(menu, 3));
}

TEST_F(ModuleMenus, InsertedItemsGoAfterTheItemGiven) {
  qzutil::AppendMenu(menu, P("First"), false);
  qzutil::AppendMenu(menu, P("Last"), false);
  EXPECT_EQ(qzutil::InsertMenuItem(menu, P("-"), 1, false), 2);
  EXPECT_EQ(ItemText(menu, 2), "-");
  EXPECT_FALSE(IsMenuItemSeparator(menu, 2));  // a dash as text, not a line
  EXPECT_EQ(qzutil::InsertMenuItem(menu, P("(Top"), 0, true), 1);
  EXPECT_EQ(ItemText(menu, 1), "Top");
  EXPECT_FALSE(IsMenuItemEnabled(menu, 1));
  // Past the end the item lands at the end, with its text.
  EXPECT_EQ(qzutil::InsertMenuItem(menu, P("End;x"), 40, false), 5);
  ASSERT_EQ(CountMenuItems(menu), 5);
  EXPECT_EQ(ItemText(menu, 5), "End;x");
  for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) EXPECT_NE(ItemText(menu, i), "REPLACE") << i;
}

class Alerts : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::ResetAlertKnobs();
  }
  void TearDown() override { tbtest::ResetAlertKnobs(); }
  hosttest::LiveHost live;
};

TEST_F(Alerts, TheHostShowsTheParametersAndAnswersTheChosenItem) {
  const SInt16 before = CurResFile();
  tbtest::QueueAlertAnswer(2);
  EXPECT_EQ(qzutil::qzalert(28000, P("picture.tif"), P("missing"), P(""), P("3")), 2);
  ASSERT_FALSE(live.host.Alerts().empty());
  EXPECT_EQ(live.host.Alerts().back().number, 28000);
  EXPECT_EQ(live.host.Alerts().back().text, "picture.tif\nmissing\n\n3");
  ASSERT_EQ(live.Calls("error.1").size(), 1u);
  EXPECT_EQ(live.Calls("error.1")[0], "error.1(0, 28000, ptr) = 2");
  EXPECT_EQ(CurResFile(), before);
  // Without a scripted answer the user takes the first button.
  EXPECT_EQ(qzutil::qzalert(28001, P(""), P(""), P(""), P("")), 1);
}

namespace fake {

SInt32 gShortCuts = -1;
short gFirst = 0, gSecond = 0;
SInt16 gResFileInAlert = -1;
ProcPtr gFilter = nullptr;

SInt16 Alert(SInt32, SInt16, ProcPtr filter) {
  const CDialogFilterObj* current = CDialogFilterObj::Current();
  gShortCuts = current ? current->CountShortCuts() : -1;
  gFirst = current ? current->GetShortCutItem(0) : 0;
  gSecond = current ? current->GetShortCutItem(1) : 0;
  gFilter = filter;
  gResFileInAlert = CurResFile();
  return current && filter == current->GetFilterProc() ? 7 : -7;
}

}  // namespace fake

TEST(AlertFilter, TheAlertGetsAFilterWithShortcutsForTheFirstTwoItems) {
  tbtest::Reset();
  hosttest::FakeServices services;
  services.Serve<qzslot::error1_alert>(fake::Alert);
  const SInt16 before = CurResFile();
  EXPECT_EQ(qzutil::qzalert(12345, P("a"), P("b"), P("c"), P("d")), 7);
  EXPECT_EQ(fake::gShortCuts, 2);
  EXPECT_EQ(fake::gFirst, 1);
  EXPECT_EQ(fake::gSecond, 2);
  EXPECT_NE(fake::gFilter, nullptr);
  // No localised alert of that id: the current file stays.
  EXPECT_EQ(fake::gResFileInAlert, before);
  // The filter lives only for the alert.
  EXPECT_EQ(CDialogFilterObj::Current(), nullptr);
  Str255 text;
  GetParamText(3, text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "d");
}

TEST(FilterObjects, ShortcutEntriesAndNesting) {
  CDialogFilterObj outer;
  EXPECT_EQ(outer.CountShortCuts(), 0);
  outer.AttachCommmandKeyShortCut(4);
  {
    CDialogFilterObj inner;
    EXPECT_EQ(CDialogFilterObj::Current(), &inner);
    inner.AttachCommmandKeyShortCut(1);
    inner.AttachCommmandKeyShortCut(-2);
    EXPECT_EQ(inner.CountShortCuts(), 2);
    EXPECT_EQ(inner.GetShortCutItem(1), -2);
    EXPECT_EQ(inner.GetShortCutItem(2), 0);
  }
  EXPECT_EQ(CDialogFilterObj::Current(), &outer);
  EXPECT_EQ(outer.GetShortCutItem(0), 4);
  // The procedure handles no event itself.
  auto proc = reinterpret_cast<ModalFilterProcPtr>(reinterpret_cast<void (*)()>(outer.GetFilterProc()));
  DialogItemIndex item = 0;
  EXPECT_FALSE(proc(nullptr, nullptr, &item));
  EXPECT_EQ(item, 0);
}

TEST(LocalizedResources, LanguageCopiesStandInForTheirBaseResource) {
  tbtest::Reset();
  // The module's resources, found through the resource file that was
  // current when the module was loaded.
  const SInt16 before = CurResFile();
  ASSERT_NO_FATAL_FAILURE(hosttest::OpenBuiltResources());
  CSession* session = CSession::Instance();
  session->SetLanguageID(3);
  const auto* orvell = dynamic_cast<const COrvellSession*>(session);
  ASSERT_NE(orvell, nullptr);

  constexpr UInt32 kSTRList = 'STR#';
  SInt32 id = 20000;
  const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining(kSTRList, id);
  ASSERT_NE(orvell->GetResourceFileDatabase(), nullptr);
  EXPECT_EQ(file, orvell->GetResourceFileDatabase()->GetResFileRef());
  EXPECT_EQ(id, 20003);
  EXPECT_EQ(CurResFile(), before);

  // Without a localised copy the base id is kept.
  id = 20100;
  session->SetLanguageID(0);
  EXPECT_EQ(ResourceUtils::FindLocalizedResourceRefContaining(kSTRList, id), file);
  EXPECT_EQ(id, 20100);
  // A resource the module does not have: 0, and the id stays.
  id = 28000;
  EXPECT_EQ(ResourceUtils::FindLocalizedResourceRefContaining(0x414C5254, id), 0);  // 'ALRT'
  EXPECT_EQ(id, 28000);
  EXPECT_EQ(CurResFile(), before);
  // The session keeps the file open for the rest of the process.
  initialqzresfnum = 0;
}

}  // namespace
