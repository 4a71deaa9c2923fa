// The host menus in the screen's menu bar: the module's commands show in
// their host menus with separators, disabled items and check marks, and a
// click in the bar that chooses an item sends the module its command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeModule.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Menus.h"
#include "toolbox/testing.h"

using namespace hostapp;

namespace {

std::string ItemText(MenuRef menu, MenuItemIndex item) {
  Str255 text;
  GetMenuItemText(menu, item, text);
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

TEST(MenuBar, TheModulesCommandsShowWithCheckMarksAndAreChosenInTheBar) {
  tbtest::Reset();
  tbtest::SetTicks(0);
  QZHost host;
  host.LoadBundle(FAKE_BUNDLE);
  FakeModuleLog* log = reinterpret_cast<FakeModuleLog* (*)()>(host.BundleSymbol("FakeModuleGetLog"))();
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(host.Activate(), 0);
  ASSERT_EQ(host.RunSetup(), 0);
  host.SendMenus();
  EXPECT_EQ(GetMenuHandle(kHostMenuBarFirstID), nullptr);  // no host menu holds an item yet

  // The module's commands, as it adds them through the host's menu group.
  const qzsetuprec& setup = host.SetupRecord();
  const QZGroupInfo& info = QZGetGroupInfo(QZGroup::xmenu);
  std::vector<SInt32> list{kQZRequestListTag};
  list.insert(list.end(), info.ordinals, info.ordinals + info.count);
  QZFuncHandle xmenu = nullptr;
  ASSERT_EQ(setup.requestgroup(info.tag(), &xmenu, list.data(), SInt32(list.size())), 0);
  QZMenuRef utilities = nullptr;
  ASSERT_EQ(QZSlotProc<qzslot::xmenu15_utilities>(xmenu)(&utilities), 0);
  SInt16 palette = 0, separator = 0, styles = 0;
  QZSlotProc<qzslot::xmenu3_newcommandid>(xmenu)(&palette);
  QZSlotProc<qzslot::xmenu3_newcommandid>(xmenu)(&separator);
  QZSlotProc<qzslot::xmenu3_newcommandid>(xmenu)(&styles);
  const unsigned char paletteTitle[] = {15, 'E', 'f', 'f', 'e', 'c', 't', 's', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e'};
  const unsigned char stylesTitle[] = {11, 'S', 't', 'y', 'l', 'e', 's', '/', 'N', 'a', 'm', 'e'};
  ASSERT_EQ(QZSlotProc<qzslot::xmenu4_additem>(xmenu)(utilities, palette, paletteTitle), 0);
  ASSERT_EQ(QZSlotProc<qzslot::xmenu5_addseparator>(xmenu)(utilities, separator), 0);
  ASSERT_EQ(QZSlotProc<qzslot::xmenu4_additem>(xmenu)(utilities, styles, stylesTitle), 0);
  ASSERT_EQ(QZSlotProc<qzslot::xmenu8_setcheck>(xmenu)(utilities, palette, 1), 0);
  ASSERT_EQ(QZSlotProc<qzslot::xmenu11_disable>(xmenu)(utilities, styles), 0);
  host.Idle();

  MenuRef bar = GetMenuHandle(kHostMenuBarFirstID);
  ASSERT_NE(bar, nullptr);
  Str255 title;
  GetMenuTitle(bar, title);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), "Utilities");
  ASSERT_EQ(CountMenuItems(bar), 3);
  EXPECT_EQ(ItemText(bar, 1), "Effects Palette");
  SInt16 mark = 0;
  GetItemMark(bar, 1, &mark);
  EXPECT_NE(mark, 0);
  EXPECT_TRUE(IsMenuItemSeparator(bar, 2));
  EXPECT_EQ(ItemText(bar, 3), "Styles/Name");  // the slash is text, not a key
  EXPECT_FALSE(IsMenuItemEnabled(bar, 3));
  GetItemMark(bar, 3, &mark);
  EXPECT_EQ(mark, 0);

  // The check mark follows the host menu.
  QZSlotProc<qzslot::xmenu8_setcheck>(xmenu)(utilities, palette, 0);
  host.Idle();
  bar = GetMenuHandle(kHostMenuBarFirstID);
  ASSERT_NE(bar, nullptr);
  GetItemMark(bar, 1, &mark);
  EXPECT_EQ(mark, 0);

  // A click on the bar's first title, the palette item chosen: the module
  // hears its command; the disabled item sends nothing.
  host.InstallMenuBarHandler();
  log->lastCommand = 0;
  tbtest::AnswerNextPopUp(1);
  tbtest::ScriptClick(12, 10);
  while (tbtest::ScriptStepsLeft() > 0) RunCurrentEventLoop(0.05);
  EXPECT_EQ(log->lastCommand, UInt16(palette));
  log->lastCommand = 0;
  EXPECT_FALSE(host.ChooseMenuBarItem(kHostMenuBarFirstID, 3));
  EXPECT_FALSE(host.ChooseMenuBarItem(kHostMenuBarFirstID, 2));
  EXPECT_FALSE(host.ChooseMenuBarItem(kHostMenuBarFirstID + 1, 1));
  EXPECT_EQ(log->lastCommand, 0);
  tbtest::Reset();
}

}  // namespace
